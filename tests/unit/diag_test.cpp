// The message catalogue, the warning format and the one-warning-per-line rule, and the two ways
// of ending a run.
#include <gtest/gtest.h>

#include <string>

#include "diag/diag.h"
#include "output/pass_output.h"
#include "driver/run.h"
#include "run_end.h"

// The run these tests share; each test sets up what it reads.
static Run test_run;
static Context& cx = test_run.cx;

namespace {

TEST(Catalogue, TextsAreExact) {
    const char* const want[18] = {
        "8-bit constant out of range",
        "16-bit constant out of range",
        "invalid scaling factor, use 2 or 4 or 8",
        "ESP can't be used as index",
        "the operand must be ST(0), review it",
        "invalid ST index, 0 throught 7 are valid",
        "division by zero",
        "negative index, supressing block",
        "illegal input",
        "unterminated string",
        "allocation failure",
        "unresolved symbol",
        "symbol already defined",
        "recursive usage ignored",
        "macro stack overflow",
        "I/O error",
        "unable to open input file",
        "unable to open output file",
    };
    for (int i = 0; i < 18; i++) EXPECT_STREQ(message_table[i], want[i]) << i;
    EXPECT_EQ(MSG_OPEN_OUTPUT, 17);
    EXPECT_EQ(MSG_DIV_ZERO, 6);
}

class Warnings : public ::testing::Test {
protected:
    void SetUp() override {
        diag_set_source_name(cx, "prog.asm");
        last_warning_line = 0;
        warning_count = 0;
    }
    void TearDown() override { diag_set_source_name(cx, nullptr); }
    static std::string captured(void (*f)()) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Warnings, WithAndWithoutTextAndLine) {
    EXPECT_EQ(captured([] { warn(cx, MSG_ALREADY_DEFINED, "start", 12); }),
              "Warning: symbol already defined 'start', prog.asm line 12\n");
    EXPECT_EQ(captured([] { warn(cx, MSG_DIV_ZERO, nullptr, 7); }), "Warning: division by zero, prog.asm line 7\n");
    EXPECT_EQ(captured([] { warn(cx, MSG_OPEN_INPUT, "x.asm", 0); }), "Warning: unable to open input file 'x.asm'\n");
    EXPECT_EQ(warning_count, 3);
    EXPECT_EQ(last_warning_line, 0);
}

TEST_F(Warnings, OncePerLineUnlessAnotherLineCameBetween) {
    std::string out = captured([] {
        for (int line : {3, 3, 4, 3}) warn(cx, MSG_CONST8_RANGE, nullptr, line);
    });
    EXPECT_EQ(out,
              "Warning: 8-bit constant out of range, prog.asm line 3\n"
              "Warning: 8-bit constant out of range, prog.asm line 4\n"
              "Warning: 8-bit constant out of range, prog.asm line 3\n");
    EXPECT_EQ(warning_count, 3);
}

TEST_F(Warnings, LineZeroIsNeverSuppressed) {
    captured([] {
        warn(cx, MSG_OPEN_INPUT, "a", 0);
        warn(cx, MSG_OPEN_OUTPUT, "b", 0);
    });
    EXPECT_EQ(warning_count, 2);
}

TEST_F(Warnings, FilteredByPass) {
    cx.line_number = 40;
    cx.pass_number = 2;
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    EXPECT_EQ(captured([] {
        warn_first_pass(cx, MSG_ALREADY_DEFINED, "a");
        warn_final_pass(cx, MSG_DIV_ZERO, nullptr);
    }), "");
    cx.pass_number = 1;
    EXPECT_EQ(captured([] { warn_first_pass(cx, MSG_RECURSIVE_MACRO, "X"); }),
              "Warning: recursive usage ignored 'X', prog.asm line 40\n");
    output_begin_pass(cx, OUTPUT_WRITE, nullptr);
    cx.line_number = 41;
    EXPECT_EQ(captured([] { warn_final_pass(cx, MSG_NEGATIVE_DUP, nullptr); }),
              "Warning: negative index, supressing block, prog.asm line 41\n");
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
}

TEST(Ending, FatalEndsTheRunWithMinusTwo) {
    RunEnded e = run_end_of([] { fatal(cx, MSG_ALLOC_FAILURE, "symbol table"); });
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, -2);
    EXPECT_EQ(e.printed, "fatal: allocation failure, symbol table\n");
}

TEST(Ending, SyntaxErrorEndsTheRunWithMinusOne) {
    cx.line_number = 9;
    RunEnded e = run_end_of([] { syntax_error(cx); });
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(e.printed, "error: bad syntax, line 9\n");
}

}  // namespace
