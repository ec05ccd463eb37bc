// Integer and real arithmetic of constant expressions, and name comparison.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "diag/diag.h"
#include "encode/emit.h"
#include "output/pass_output.h"
#include "encode/forms.h"
#include "parse/expr.h"
#include "core/names.h"
#include "driver/run.h"

// The run these tests share; each test sets up what it reads.
static Run test_run;
// Every test here works on this one context, so the pass, line number and warning count one test
// leaves are what the next starts from.
static Context& cx = test_run.cx;

namespace {

TEST(IntegerExpressions, WrapModulo2To32) {
    EXPECT_EQ(expr_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(expr_sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(expr_sub(0, INT32_MIN), INT32_MIN);
    EXPECT_EQ(expr_mul(65536, 65536), 0);
    EXPECT_EQ(expr_mul(-1, -1), 1);
    // The full product is 0x123456780; only its low 32 bits stay.
    EXPECT_EQ(expr_mul(0x12345678, 0x10), 0x23456780);
}

TEST(IntegerExpressions, DivisionTruncatesTowardZero) {
    EXPECT_EQ(expr_div(cx, -7, 2), -3);
    EXPECT_EQ(expr_div(cx, 7, -2), -3);
    EXPECT_EQ(expr_mod(cx, -7, 2), -1);
    EXPECT_EQ(expr_mod(cx, 7, -2), 1);
    // The true quotient, 2147483648, does not fit in 32 bits and plain C++ division would be
    // undefined here, so the result wraps and the remainder is 0.
    EXPECT_EQ(expr_div(cx, INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(expr_mod(cx, INT32_MIN, -1), 0);
    EXPECT_EQ(expr_mod(cx, 5, -1), 0);
}

TEST(IntegerExpressions, AZeroDivisorCountsAsOne) {
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    EXPECT_EQ(expr_div(cx, 12, 0), 12);
    EXPECT_EQ(expr_mod(cx, 12, 0), 0);
    EXPECT_EQ(expr_div(cx, INT32_MIN, 0), INT32_MIN);
}

TEST(IntegerExpressions, ShiftsUseTheLowFiveBits) {
    EXPECT_EQ(expr_shl(1, 33), 2);
    // The low five bits of -1 are 31, so the 1 lands in the sign bit.
    EXPECT_EQ(expr_shl(1, -1), INT32_MIN);
    EXPECT_EQ(expr_shl(1, 32), 1);
    EXPECT_EQ(expr_shl(-1, 31), INT32_MIN);
    EXPECT_EQ(expr_sar(-256, 4), -16);
    EXPECT_EQ(expr_sar(INT32_MIN, 31), -1);
    // 62 & 31 is 30, and 0x40000000 is 1 << 30.
    EXPECT_EQ(expr_sar(0x40000000, 62), 1);
}

TEST(RealExpressions, ZeroAndNotANumberDivisorsCountAsOne) {
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    EXPECT_EQ(real_div(cx, 1.5, 0.0), 1.5);
    EXPECT_EQ(real_div(cx, 1.5, -0.0), 1.5);
    // NaN compares unequal to zero, so a test for zero alone would let it through.
    EXPECT_EQ(real_div(cx, 1.5, std::numeric_limits<double>::quiet_NaN()), 1.5);
    EXPECT_EQ(real_div(cx, 3.0, 2.0), 1.5);
    EXPECT_EQ(real_div(cx, 1.0, std::numeric_limits<double>::infinity()), 0.0);
}

TEST(RealExpressions, TheDivisionWarningIsForTheFinalPassOnly) {
    // Counts are checked relative to this one, since the context is shared.
    int32_t before = cx.diag->warning_count;
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    cx.line_number = 1001;
    real_div(cx, 1.0, 0.0);
    expr_div(cx, 1, 0);
    EXPECT_EQ(cx.diag->warning_count, before);
    output_begin_pass(cx, OUTPUT_WRITE, nullptr);
    real_div(cx, 1.0, 0.0);
    EXPECT_EQ(cx.diag->warning_count, before + 1);
    // The next warning needs a line of its own to be counted: a repeat on one line adds nothing,
    // as the last check shows.
    cx.line_number = 1002;
    expr_mod(cx, 1, 0);
    EXPECT_EQ(cx.diag->warning_count, before + 2);
    expr_div(cx, 1, 0);  // the same line again
    EXPECT_EQ(cx.diag->warning_count, before + 2);
    // Leaves the shared context in a discarding pass for whichever test follows.
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
}

TEST(Names, CompareWithoutCaseAsSignedBytes) {
    EXPECT_EQ(name_compare("abc", "ABC"), 0);
    EXPECT_LT(name_compare("ab", "abc"), 0);
    EXPECT_GT(name_compare("abc", "ab"), 0);
    EXPECT_LT(name_compare("a1", "aA"), 0);   // digits before letters
    EXPECT_GT(name_compare("a_", "aZ"), 0);   // the underscore after them
    // '_' (0x5F) lies between 'Z' (0x5A) and 'z' (0x7A), so folding to lower case would reverse
    // this order.
    EXPECT_GT(name_compare("a_", "az"), 0);   // lower case counts as upper case
    EXPECT_LT(name_compare("$", "@"), 0);
    // As a signed byte 0xE9 is -23, below 'A' at 65.
    EXPECT_LT(name_compare("\xe9", "A"), 0);  // bytes above 0x7F are negative
    EXPECT_EQ(name_compare("x", "x"), 0);
    // Names that compare equal must hash equal, or a hash lookup in another case would miss.
    EXPECT_EQ(name_hash("Label_1"), name_hash("LABEL_1"));
}

}  // namespace
