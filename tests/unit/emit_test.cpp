// The emission functions: widths, byte order, range checks, prefixes, rounding to single
// precision, and what each pass mode of the pass output does with the bytes.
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
#include "run_end.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test has a run of its own: the location counter, the default sizes and the pass output
// start as a run starts them.
class Emission : public ::testing::Test {
protected:
    ::Run run;  // not testing::Test::Run
    // Refers into run, so it must be declared after it.
    Context& cx = run.cx;

    // Runs the emission in a final pass and returns what reached the output file.
    Bytes emitted(const std::function<void()>& f) {
        // A fresh file for each call, so the result holds just the bytes that f emitted.
        FILE* output_file = std::tmpfile();
        output_begin_pass(cx, OUTPUT_WRITE, output_file);
        f();
        // Leaves the final pass before the file is closed, so that no later emission is aimed at a
        // closed file.
        output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
        std::fflush(output_file);
        std::rewind(output_file);
        Bytes bytes;
        for (int c; (c = std::fgetc(output_file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(output_file);
        return bytes;
    }
};
using EmissionDeath = Emission;

TEST_F(Emission, LittleEndianAndTheLowBytes) {
    EXPECT_EQ(emitted([&] { emit_imm16(cx, 0x1234); }), (Bytes{0x34, 0x12}));
    EXPECT_EQ(emitted([&] { emit_imm32(cx, -1); }), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(emitted([&] { emit_imm32(cx, 0x12345678); }), (Bytes{0x78, 0x56, 0x34, 0x12}));
    // Wider values are cut to their low eight bits without a warning: 0x1FF becomes FF.
    EXPECT_EQ(emitted([&] { emit_byte(cx, 0x1FF); }), (Bytes{0xFF}));
    EXPECT_EQ(emitted([&] { emit_byte_pair(cx, 0x101, 0x202); }), (Bytes{0x01, 0x02}));
    EXPECT_EQ(emitted([&] { emit_0f(cx, 0xA2); }), (Bytes{0x0F, 0xA2}));
    EXPECT_EQ(emitted([&] { emit_byte_pair(cx, 0xD9, 0xE8); }), (Bytes{0xD9, 0xE8}));
    // The three arguments fill the ModRM fields of 2, 3 and 3 bits from the top: 3, 0, 3 is 11 000
    // 011, or C3, and 1, 7, 6 is 01 111 110, or 7E.
    EXPECT_EQ(emitted([&] { emit_modrm(cx, 3, 0, 3); }), (Bytes{0xC3}));
    EXPECT_EQ(emitted([&] { emit_modrm(cx, 1, 7, 6); }), (Bytes{0x7E}));
}

TEST_F(Emission, RangeChecksAcceptTheSignedAndTheUnsignedRange) {
    // A line gives at most one warning in a row, so the line number moves on before each further
    // value out of range; otherwise the count would stay behind.
    cx.line_number = 2001;
    int32_t before = cx.diag->warning_count;
    EXPECT_EQ(emitted([&] {
                  emit_imm8(cx, 255);
                  emit_imm8(cx, -128);
              }),
              (Bytes{0xFF, 0x80}));
    EXPECT_EQ(emitted([&] {
                  emit_imm16(cx, 65535);
                  emit_imm16(cx, -32768);
              }),
              (Bytes{0xFF, 0xFF, 0x00, 0x80}));
    EXPECT_EQ(cx.diag->warning_count, before);
    // A value out of range is still written, cut to its low bytes, so the size of the output does
    // not depend on the check: 256 is 100h and gives 00, and -129 gives 7F.
    EXPECT_EQ(emitted([&] { emit_imm8(cx, 256); }), (Bytes{0x00}));
    EXPECT_EQ(cx.diag->warning_count, before + 1);
    cx.line_number = 2002;
    EXPECT_EQ(emitted([&] { emit_imm8(cx, -129); }), (Bytes{0x7F}));
    cx.line_number = 2003;
    EXPECT_EQ(emitted([&] { emit_imm16(cx, -32769); }), (Bytes{0xFF, 0x7F}));
    cx.line_number = 2004;
    EXPECT_EQ(emitted([&] { emit_imm16(cx, 65536); }), (Bytes{0x00, 0x00}));
    EXPECT_EQ(cx.diag->warning_count, before + 4);
    // Unlike emit_imm8, which takes -128 to 255, this accepts the signed range alone, so 255 does
    // not fit.
    EXPECT_TRUE(fits_int8(127));
    EXPECT_TRUE(fits_int8(-128));
    EXPECT_FALSE(fits_int8(128));
    EXPECT_FALSE(fits_int8(255));
}

TEST_F(Emission, PrefixesFollowTheDefaultSizes) {
    // With 16-bit defaults only the 32-bit form needs the 66 prefix. The W bit turns 88 into 89
    // for both sizes, so the prefix alone tells them apart.
    set_default_size(cx, false);
    EXPECT_EQ(emitted([&] {
                  emit_opcode(cx, SIZE_16, with_w_bit(SIZE_16, 0x88));
                  emit_opcode(cx, SIZE_32, with_w_bit(SIZE_32, 0x88));
              }),
              (Bytes{0x89, 0x66, 0x89}));
    // On x86 a prefix stands before the whole opcode, so 66 must come ahead of the 0F escape and
    // not between the two bytes.
    EXPECT_EQ(emitted([&] {
                  emit_opcode(cx, SIZE_16, OP_0F(0xB7));
                  emit_opcode(cx, SIZE_32, OP_0F(0xB7));
              }),
              (Bytes{0x0F, 0xB7, 0x66, 0x0F, 0xB7}));
    // Only the size that differs from the default needs a prefix, so the two calls together give a
    // single 67.
    EXPECT_EQ(emitted([&] {
                  prefix_address16(cx);
                  prefix_address32(cx);
              }),
              (Bytes{0x67}));
    // The same calls with the defaults turned round: now the 16-bit forms carry the prefix.
    set_default_size(cx, true);
    EXPECT_EQ(emitted([&] {
                  emit_opcode(cx, SIZE_16, with_w_bit(SIZE_16, 0x88));
                  emit_opcode(cx, SIZE_32, with_w_bit(SIZE_32, 0x88));
              }),
              (Bytes{0x66, 0x89, 0x89}));
    EXPECT_EQ(emitted([&] {
                  prefix_operand16(cx);
                  prefix_operand32(cx);
              }),
              (Bytes{0x66}));
    EXPECT_EQ(emitted([&] {
                  prefix_address16(cx);
                  prefix_address32(cx);
              }),
              (Bytes{0x67}));
}

TEST_F(Emission, RealsAndStrings) {
    // As a single, 1.5 is 3FC00000h, written low byte first.
    EXPECT_EQ(emitted([&] { emit_real4(cx, 1.5); }), (Bytes{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(emitted([&] { emit_real8(cx, 1.5); }), (Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    EXPECT_EQ(emitted([&] { emit_string_words(cx, "AB"); }), (Bytes{0x41, 0x00, 0x42, 0x00}));
    // Characters from 80h up must widen with a zero high byte; extending the sign of a signed char
    // would give E9 FF.
    EXPECT_EQ(emitted([&] { emit_string_words(cx, "\xe9"); }), (Bytes{0xE9, 0x00}));
    EXPECT_EQ(emitted([&] {
                  emit_string(cx, "ab");
                  // An empty string adds nothing, not even a terminator.
                  emit_string(cx, "");
              }),
              (Bytes{0x61, 0x62}));
}

TEST_F(Emission, SinglePrecisionRoundsToNearestEven) {
    // Singles near 1 are 2^-23 apart, so 1 + 2^-24 lies midway between the patterns 3F800000 and
    // 3F800001 and goes to the even one.
    EXPECT_EQ(real4_bits(1.0 + std::ldexp(1.0, -24)), 0x3F800000u);      // halfway: down to even
    EXPECT_EQ(real4_bits(1.0 + 3 * std::ldexp(1.0, -24)), 0x3F800002u);  // halfway: up to even
    EXPECT_EQ(real4_bits(0.1), 0x3DCCCCCDu);
    // The smallest single is about 1.4e-45. 1e-45 is more than half of that and rounds up to it,
    // while 1e-50 falls to zero.
    EXPECT_EQ(real4_bits(1e-45), 0x00000001u);  // subnormal
    EXPECT_EQ(real4_bits(1e-50), 0x00000000u);
    EXPECT_EQ(real4_bits(-0.0), 0x80000000u);
    EXPECT_EQ(real4_bits(3.4028234663852886e38), 0x7F7FFFFFu);
    EXPECT_EQ(real4_bits(std::ldexp(0x1.fffffefp0, 127)), 0x7F7FFFFFu);  // below the midpoint to 2^128
    // The largest finite pattern, 7F7FFFFF, is odd, so the tie goes to its even neighbour, which
    // is infinity.
    EXPECT_EQ(real4_bits(std::ldexp(0x1.ffffffp0, 127)), 0x7F800000u);   // the midpoint: to infinity
    EXPECT_EQ(real4_bits(1e100), 0x7F800000u);
    EXPECT_EQ(real4_bits(-1e100), 0xFF800000u);
    EXPECT_EQ(real4_bits(std::numeric_limits<double>::infinity()), 0x7F800000u);
}

TEST_F(Emission, EveryPassCountsButOnlyTheFinalPassWrites) {
    set_location_counter(cx, 0x100);
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    emit_0f(cx, 0x80);
    // The two bytes of emit_0f have moved the location to 102h, and 2 more makes 104h, though
    // nothing was written.
    EXPECT_EQ(here_plus(cx, 2), 0x104);
    EXPECT_EQ(image_position(cx), 2);
    // The count comes before the size of the unit: 5 copies of 4 bytes add 20 to the 2 already
    // there.
    emit_repeated(cx, 5, 4, reinterpret_cast<const uint8_t*>("abcd"));
    EXPECT_EQ(image_position(cx), 22);
    EXPECT_EQ(location_for_noted_event(cx), 0x100 + 22);
    Bytes five = emitted([&] { emit_repeated(cx, 3, 2, reinterpret_cast<const uint8_t*>("xy")); });
    EXPECT_EQ(five, (Bytes{'x', 'y', 'x', 'y', 'x', 'y'}));
    Bytes many = emitted([&] { emit_repeated(cx, 100000, 3, reinterpret_cast<const uint8_t*>("pqr")); });
    ASSERT_EQ(many.size(), 300000u);
    // The last copy starts at 299997, so these two show that no copy was cut short or shifted in a
    // long run.
    EXPECT_EQ(many[299997], 'p');
    EXPECT_EQ(many[299999], 'r');
}

// The notes keep a line's output only if the line made no use of the position: a read of the
// location counter that may differ in the next pass, or a change of it or of the default sizes.
TEST_F(Emission, OnlyTheUsesOfThePositionAreCounted) {
    const uint8_t nop = 0x90;
    struct Case {
        const char* what;
        std::function<void()> f;
        uint32_t uses;
    };
    const Case cases[] = {
        {"emitting",
         [&] {
             emit_bytes(cx, 1, &nop);
             emit_repeated(cx, 3, 1, &nop);
         },
         0},
        {"the noted events' reads",
         [&] {
             (void)location_for_noted_event(cx);
             (void)image_position(cx);
         },
         0},
        {"the default sizes' reads",
         [&] {
             (void)default_operand_32(cx);
             (void)default_address_32(cx);
         },
         0},
        {"prefixes",
         [&] {
             // Prefixes depend on the default sizes yet count as no use: it is the change of those
             // sizes that is counted.
             prefix_operand32(cx);
             prefix_address32(cx);
         },
         0},
        {"here_plus", [&] { (void)here_plus(cx, 0); }, 1},
        {".OFFSET", [&] { set_location_counter(cx, 0x100); }, 1},
        {".USE32", [&] { set_default_size(cx, true); }, 1},
        {"a pass's start, which sets the default sizes", [&] { emit_begin_pass(cx); }, 1},
    };
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    for (const Case& c : cases) {
        // The counter runs on from case to case, so only the difference over one call is compared.
        uint32_t before = position_use_count(cx);
        c.f();
        EXPECT_EQ(position_use_count(cx) - before, c.uses) << c.what;
    }
}

TEST_F(Emission, AShortWriteInTheFinalPassIsFatal) {
    // On Linux this device opens normally, but every write to it fails as if the disk were full.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_TRUE(full);
    RunEnded e = run_end_of([&] {
        output_begin_pass(cx, OUTPUT_WRITE, full);
        // A megabyte is more than a stdio buffer usually holds, so the failure shows during the
        // emission and not only when the file is closed.
        emit_repeated(cx, 1 << 20, 1, reinterpret_cast<const uint8_t*>("z"));
    });
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    std::fclose(full);
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, -2);
    EXPECT_EQ(e.printed, "fatal: I/O error, output file write\n");
}

}  // namespace
