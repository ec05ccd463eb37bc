// The notes of a parsed pass: where they begin, and what a line costs. That a walk of them
// assembles as a parse does is the differential check's business (tests/differential_check.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/context.h"
#include "core/pass.h"
#include "encode/emit.h"
#include "output/pass_output.h"
#include "parse/line_records.h"
#include "parse/parser.h"
#include "scan/scanner.h"
#include "scan/buffers.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

// Parses `source` as a first pass that notes what it does; releases what the pass left.
class LineRecords : public testing::Test {
protected:
    void first_pass(const std::string& source) {
        source_file = std::tmpfile();
        ASSERT_NE(source_file, nullptr);
        std::fwrite(source.data(), 1, source.size(), source_file);
        std::rewind(source_file);
        scanner_attach(source_file, "t.asm");
        pass_number = 1;
        scanner_begin_pass();
        labels_begin_pass();
        emit_begin_pass();
        output_begin_pass(OUTPUT_DISCARD, nullptr);
        records_start();
        parse_source(context);
        records_stop();
    }
    void TearDown() override {
        records_release();
        label_release_all();
        macro_release_all();
        scanner_attach(nullptr, nullptr);
        scanner_release();
        if (source_file) std::fclose(source_file);
    }
    FILE* source_file = nullptr;
    Context context;
};

std::string repeated(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += line;
    return s;
}

TEST_F(LineRecords, APassWhoseLabelsStayStableNotesNothing) {
    first_pass("back: NOP\nJMP back\nDB 1\n");
    EXPECT_FALSE(records_ready());
}

TEST_F(LineRecords, NotesBeginAtTheLineEndAfterALabelMoved) {
    // `ahead` is used on line 3 and defined on line 5: from there on the pass is not stable.
    first_pass("NOP\nNOP\nJMP ahead\nNOP\nahead: NOP\nNOP\nDB 1\n");
    ASSERT_TRUE(records_ready());
    EXPECT_EQ(records_first_line(), 6);
}

TEST_F(LineRecords, LinesWrittenAlikeCostAFewBytes) {
    const int lines = 20000;
    std::string body = repeated("MOV AX,[BX+SI+4]\nJMP start\nADD CX,7\nDB 1,2,3\nMOV DX,start\n", lines / 5);
    first_pass("JMP start\nstart:\n" + body);
    ASSERT_TRUE(records_ready());
    // Kept bytes included: the fixed lines keep 3 + 3 bytes, the others their values.
    EXPECT_LT(records_size() / lines, 16u);
}

}  // namespace
