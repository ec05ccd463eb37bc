// The pass output of two runs in one process: each keeps its own mode, record, listing and echo,
// and the echo goes to the run's own standard output, so a caller of the library can take it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diag/diag.h"
#include "driver/run.h"
#include "output/listing.h"
#include "output/pass_output.h"

namespace {

std::string contents(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// A run whose standard output, image and listing are temporary files.
struct Assembly {
    Run run;
    Context& cx = run.cx;
    FILE* out = std::tmpfile();
    FILE* image = std::tmpfile();
    FILE* listing = std::tmpfile();
    Assembly() { cx.out = out; }
    ~Assembly() {
        std::fclose(out);
        std::fclose(image);
        std::fclose(listing);
    }
};

TEST(PassOutput, TwoRunsRecordAndPlayTheirOwnPasses) {
    Assembly a, b;
    output_begin_pass(a.cx, OUTPUT_RECORD, a.image);
    output_begin_pass(b.cx, OUTPUT_RECORD, b.image);
    const uint8_t abc[] = {'a', 'b', 'c'}, z[] = {'z'};
    output_bytes(a.cx, abc, sizeof abc);
    output_echo(b.cx, 'B');
    output_bytes(b.cx, z, sizeof z);
    output_repeated(a.cx, 1000, 1, z);  // long enough to be kept as the item and its count
    output_echo(a.cx, 'A');
    output_repeated(b.cx, 2, 3, abc);
    // Every pass prints its echo; the record prints it again as the final pass would.
    EXPECT_EQ(contents(a.out), "A");
    EXPECT_EQ(contents(b.out), "B");
    ASSERT_TRUE(output_recorded(a.cx));
    ASSERT_TRUE(output_recorded(b.cx));
    output_play(b.cx);
    output_play(a.cx);
    output_finish(a.cx);
    output_finish(b.cx);
    EXPECT_EQ(contents(a.image), "abc" + std::string(1000, 'z'));
    EXPECT_EQ(contents(b.image), "zabcabc");
    EXPECT_EQ(contents(a.out), "AA");
    EXPECT_EQ(contents(b.out), "BB");
}

TEST(PassOutput, OnlyTheListedRunListsItsLines) {
    Assembly listed, plain;
    listing_start(listed.cx, listed.listing, nullptr);
    output_set_listing(listed.cx, true);
    output_begin_pass(listed.cx, OUTPUT_WRITE, listed.image);
    output_begin_pass(plain.cx, OUTPUT_WRITE, plain.image);
    const uint8_t bytes[] = {0xB4, 0x0E};
    for (Assembly* r : {&listed, &plain}) {
        output_bytes(r->cx, bytes, sizeof bytes);
        output_line_end(r->cx, 1, 0x102);
    }
    listing_finish(listed.cx);
    output_finish(listed.cx);
    output_finish(plain.cx);
    EXPECT_EQ(contents(listed.listing), "     1  00000100  00000000  B4 0E\n");
    EXPECT_EQ(contents(plain.listing), "");
    EXPECT_EQ(contents(listed.image), contents(plain.image));
}

TEST(PassOutput, AQuietRunLeavesTheEchoOfAnotherOn) {
    Assembly quiet, loud;
    output_set_echo(quiet.cx, false);
    for (Assembly* r : {&quiet, &loud}) {
        output_begin_pass(r->cx, OUTPUT_DISCARD, nullptr);
        for (char c : std::string("5\n")) output_echo(r->cx, c);
    }
    EXPECT_EQ(contents(quiet.out), "");
    EXPECT_EQ(contents(loud.out), "5\n");
}

// A warning of a recorded pass is played with its whole text, whatever its length.
TEST(PassOutput, ARecordedWarningKeepsItsWholeText) {
    Assembly a;
    FILE* err = std::tmpfile();
    a.cx.err = err;
    diag_set_source_name(a.cx, "t.asm");
    output_begin_pass(a.cx, OUTPUT_RECORD, a.image);
    a.cx.line_number = 7;
    warn_final_pass(a.cx, MSG_UNRESOLVED, "a_rather_long_label_name");
    EXPECT_EQ(contents(err), "");  // a preparatory pass prints none
    ASSERT_TRUE(output_recorded(a.cx));
    output_play(a.cx);
    output_finish(a.cx);
    EXPECT_EQ(contents(err), "Warning: unresolved symbol 'a_rather_long_label_name', t.asm line 7\n");
    std::fclose(err);
}

}  // namespace
