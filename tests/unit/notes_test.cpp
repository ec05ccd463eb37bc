// The notes of a parsed pass: where they begin, and what a line costs. That a walk of them
// assembles as a parse does is the differential check's business (tests/differential_check.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encode/emit.h"
#include "output/pass_output.h"
#include "parse/notes.h"
#include "parse/parser.h"
#include "scan/scanner.h"
#include "scan/buffers.h"
#include "symbols/labels.h"
#include "symbols/macros.h"
#include "driver/run.h"

namespace {

// Parses `source` as a first pass that notes what it does, in a run of the test's own (or the
// second run, for a test of two); releases what the passes left.
class NotesOfAPass : public testing::Test {
protected:
    ::Run run, second;  // (testing::Test has a Run of its own)
    Context& cx = run.cx;
    void first_pass(const std::string& source) { first_pass(cx, source); }
    void first_pass(Context& in, const std::string& source) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        source_files.push_back(f);
        std::fwrite(source.data(), 1, source.size(), f);
        std::rewind(f);
        scanner_attach(in, f, "t.asm");
        in.pass_number = 1;
        scanner_begin_pass(in);
        labels_begin_pass(in);
        emit_begin_pass(in);
        output_begin_pass(in, OUTPUT_DISCARD, nullptr);
        in.notes->arm();
        parse_source(in);
        in.notes->end_of_pass(in);
        // The notes are what the tests read: the text is done with.
        scanner_attach(in, nullptr, nullptr);
        scanner_release(in);
    }
    void TearDown() override {
        for (Context* in : {&run.cx, &second.cx}) {
            in->notes->release();
            label_release_all(*in);
            macro_release_all(*in);
        }
        for (FILE* f : source_files) std::fclose(f);
    }
    std::vector<FILE*> source_files;
};

std::string repeated(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += line;
    return s;
}

TEST_F(NotesOfAPass, APassWhoseLabelsStayStableNotesNothing) {
    first_pass("back: NOP\nJMP back\nDB 1\n");
    EXPECT_FALSE(cx.notes->ready());
}

TEST_F(NotesOfAPass, NotesBeginAtTheLineEndAfterALabelMoved) {
    // `ahead` is used on line 3 and defined on line 5: from there on the pass is not stable.
    first_pass("NOP\nNOP\nJMP ahead\nNOP\nahead: NOP\nNOP\nDB 1\n");
    ASSERT_TRUE(cx.notes->ready());
    EXPECT_EQ(cx.notes->first_line(), 6);
}

TEST_F(NotesOfAPass, EachRunKeepsNotesOfItsOwn) {
    first_pass("NOP\nNOP\nJMP ahead\nNOP\nahead: NOP\nNOP\nDB 1\n");
    ASSERT_TRUE(cx.notes->ready());
    size_t size = cx.notes->size();
    // A second run notes from another line, and what it notes leaves the first run's notes alone.
    first_pass(second.cx, "JMP next\nnext: NOP\nDB 1,2\nNOP\n");
    ASSERT_TRUE(second.cx.notes->ready());
    EXPECT_EQ(second.cx.notes->first_line(), 3);
    EXPECT_EQ(cx.notes->first_line(), 6);
    EXPECT_EQ(cx.notes->size(), size);
    second.cx.notes->release();
    EXPECT_TRUE(cx.notes->ready());
    EXPECT_EQ(cx.notes->size(), size);
}

TEST_F(NotesOfAPass, LinesWrittenAlikeCostAFewBytes) {
    const int lines = 20000;
    std::string body = repeated("MOV AX,[BX+SI+4]\nJMP start\nADD CX,7\nDB 1,2,3\nMOV DX,start\n", lines / 5);
    first_pass("JMP start\nstart:\n" + body);
    ASSERT_TRUE(cx.notes->ready());
    // Kept bytes included: the fixed lines keep 3 + 3 bytes, the others their values.
    EXPECT_LT(cx.notes->size() / lines, 16u);
}

}  // namespace
