// The line reader of diagnostics (scan/line_tokens.h) against the scanner itself: every line of
// the examples, the fuzzing seeds and a few lines that try the scanner's corners must come out as
// the same tokens, macros expanded where the scanner expands them; and the columns, operands and
// marks of some lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "grammar.h"
#include "scan/buffers.h"
#include "scan/line_tokens.h"
#include "scan/scanner.h"
#include "scan_text.h"
#include "symbols/macros.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LineTokens_ : public ::testing::Test {
protected:
    void SetUp() override {
        cx.pass_number = 1;  // the first pass defines the macros
        macro_define(cx, "TWO", "1+1", false);
        macro_define(cx, "PAIR", "TWO,TWO", false);
        macro_define(cx, "SELF", "SELF+1", false);
        macro_define(cx, "QUOTED", "\"a\"", false);
        cx.pass_number = 2;  // and a later pass reads with all of them
    }

    // The kinds of each line's tokens as the scanner returns them, the line's end included.
    std::vector<std::vector<int>> scanned(const std::string& text) {
        FILE* f = start_scan(cx, text);
        std::vector<std::vector<int>> out(1);
        for (int kind; (kind = next_token(cx)) != 0;) {
            out.back().push_back(kind);
            if (kind == '\n') out.emplace_back();
        }
        out.back().push_back('\n');  // the text's end stands for the last line's end
        std::fclose(f);
        scanner_attach(cx, nullptr, nullptr);
        return out;
    }

    std::vector<int> read(const std::string& line) {
        std::vector<int> kinds;
        for (const LineToken& t : line_tokens(cx, line.data(), line.size()).tokens) kinds.push_back(t.kind);
        return kinds;
    }

    void same_as_scanner(const std::string& text, const std::string& where) {
        std::vector<std::string> lines = lines_of(text);
        std::vector<std::vector<int>> want = scanned(text);
        ASSERT_GE(want.size(), lines.size()) << where;
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_EQ(read(lines[i]), want[i]) << where << " line " << i + 1 << ": " << lines[i];
    }

    ::Run run;
    Context& cx = run.cx;
};

TEST_F(LineTokens_, EveryLineOfTheExamplesAndSeedsReadsAsTheScannerReadsIt) {
    for (const char* folder : {QUARL_SOURCE_DIR "/examples", QUARL_SOURCE_DIR "/fuzz/seeds"}) {
        DIR* d = opendir(folder);
        ASSERT_NE(d, nullptr) << folder;
        int files = 0;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() < 4 || name.substr(name.size() - 4) != ".asm") continue;
            std::string text = file_text(std::string(folder) + "/" + name);
            // A bare EQU takes the next line as its text: the scanner's lines are not the source's.
            if (text.find("EQU\n") != std::string::npos) continue;
            same_as_scanner(text, name);
            files++;
        }
        closedir(d);
        EXPECT_GT(files, 0) << folder;
    }
}

TEST_F(LineTokens_, TheScannersCornersReadAlike) {
    same_as_scanner("a: b: MOV AX,TWO*PAIR\n"
                    "TWO: DB TWO\n"               // the first token of a line is never a macro
                    "x: TWO PAIR\n"               // nor the first after the labels
                    "x DB SELF\n"                 // a recursive use reads as nothing more
                    "CMP AL,QUOTED\n"             // the quotes of a macro's text are illegal characters
                    "DB 0x1F,0b101,12ABh,1.5E3,1e,?,??,'it''s',<<,>>\n"
                    "DB 'open\n"
                    "MOV AX,[EBX*4+ESI]  ; comment, TWO\n"
                    "X EQU a;b\n"
                    ".OFFSET 100h\n"
                    "\tNOP\t; tabs\n"
                    "\"@$_ ~#%&^|<>\n",
                    "corners");
}

TEST_F(LineTokens_, ColumnsOperandsAndMarks) {
    std::string line = "l: MOV AX, [BX+2] , TWO ; c";
    LineTokens t = line_tokens(cx, line.data(), line.size());
    ASSERT_EQ(t.tokens.size(), 15u);  // l : MOV AX , [ BX + 2 ] , 1 + 1, the line's end
    EXPECT_EQ(t.head, 2);
    EXPECT_EQ(t.tokens[11].first, 20);  // every token of TWO's text has TWO's columns
    EXPECT_EQ(t.tokens[13].last, 23);
    EXPECT_EQ(t.tokens.back().first, static_cast<int32_t>(line.size()));
    int32_t first = 0, last = 0;
    operand_span(t, 8, false, first, last);  // `+` inside the brackets: the whole memory operand
    EXPECT_EQ(line.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)), "[BX+2]");
    operand_span(t, 14, false, first, last);
    EXPECT_EQ(line.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)), "TWO");
    operand_span(t, 1, false, first, last);  // a label is its own span
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);

    std::string out = "OUT 300,AL";
    t = line_tokens(cx, out.data(), out.size());
    operand_span(t, 4, true, first, last);  // a value out of range is the immediate's, not AL's
    EXPECT_EQ(out.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)), "300");

    std::string marks = "DB \"x\", SELF, 'y";
    t = line_tokens(cx, marks.data(), marks.size());
    ASSERT_EQ(t.marks.size(), 4u);
    EXPECT_EQ(t.marks[0].c, '"');
    EXPECT_EQ(t.marks[0].first, 3);
    EXPECT_EQ(t.marks[1].first, 5);
    EXPECT_EQ(t.marks[2].c, 0);  // SELF inside SELF's own text
    EXPECT_EQ(t.marks[2].first, 8);
    EXPECT_EQ(t.marks[3].c, '\'');  // the string that runs to the line's end
    EXPECT_EQ(t.marks[3].first, 14);
}

}  // namespace
