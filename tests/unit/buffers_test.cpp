// Refills of the scanner's buffers: a token matched across a refill boundary must come out as if
// the whole text had been in the buffer at once; the refill outcomes and the buffer layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "grammar.h"
#include "scan/buffers.h"
#include "scan/scanner.h"
#include "symbols/macros.h"
#include "driver/run.h"
#include "run_end.h"
#include "scan_text.h"

namespace {


std::string render(const Context& cx, int kind) {
    const SemValue& token_value = cx.scan->token_value;
    char buf[64];
    switch (kind) {
    case NUMBER: return "N" + std::to_string(token_value.num);
    case FLOAT: std::snprintf(buf, sizeof buf, "F%.17g", token_value.real); return buf;
    case STRING: return "S'" + std::string(token_value.str) + "'";
    case IDENT: return "I" + std::string(token_value.str);
    case EQUTEXT: return "E[" + std::string(token_value.str) + "]";
    case '\n': return "NL";
    case 0: return "END";
    default: break;
    }
    if (kind < 256) return std::string(1, static_cast<char>(kind));
    return "K" + std::to_string(kind);
}

// Scans a whole text as the main source.
std::vector<std::string> scan_all(Context& cx, const std::string& text) {
    FILE* f = start_scan(cx, text);
    std::vector<std::string> out;
    for (int guard = 0; guard < 100000; guard++) {
        int kind = next_token(cx);
        out.push_back(render(cx, kind));
        if (kind == 0) break;
    }
    out.push_back("line " + std::to_string(cx.line_number));
    std::fclose(f);
    return out;
}

// A comment line of n characters after the semicolon. Built by appending: GCC 12 warns falsely
// (-Wrestrict) about `";" + std::string(n, c) + "\n"`.
std::string comment_line(size_t n, char c, const char* end = "\n") {
    std::string s(1, ';');
    s.append(n, c);
    return s.append(end);
}

// Each test scans in a run of its own, one whose first pass defined ONE.
class Refills : public ::testing::Test {
protected:
    void SetUp() override {
        cx.pass_number = 1;
        // The first pass: no warnings printed. A macro table that outlives the run may hold
        // the ONE of an earlier test.
        if (!macro_find(cx, "ONE")) macro_define(cx, "ONE", " 1", false);
    }
    std::vector<std::string> scan_all(const std::string& text) { return ::scan_all(cx, text); }
    ::Run run;
    Context& cx = run.cx;
};

// Lines whose tokens cover every rule of the scanner, including those that look past the token's
// end (numbers, names, blank runs, <<), strings, comments and EQU texts.
const char* const probes[] = {
    "DB 0FFh,1010b,17o,12,1e5h,1.5E-3,2.,???,'abc','',1<<2>>1,ONE,name_1 ; c\nDB 2\n",
    "X EQU 5 ; c\nDB X\n",
    "X EQU;7\n",
    "DB 'ab\nDB 08o,0x10,1.2.3,1e\n",
    "NOP\t\f  NOP\n",
    "lbl: ONE: DB ONE\n",
};

std::vector<std::string> shifted(std::vector<std::string> tokens, int line_ends) {
    int line = std::stoi(tokens.back().substr(5));
    tokens.back() = "line " + std::to_string(line + line_ends);
    tokens.insert(tokens.begin(), static_cast<size_t>(line_ends), "NL");
    return tokens;
}

TEST_F(Refills, TokensAcrossTheFirstRefillBoundaryAtEveryOffset) {
    for (const char* probe : probes) {
        std::vector<std::string> want = shifted(scan_all(probe), 1);
        size_t n = std::strlen(probe);
        for (size_t cut = 0; cut <= n; cut++) {
            // A comment line of 8192 - cut characters puts the boundary before probe[cut].
            std::string pad = comment_line(8190 - cut, 'x');
            EXPECT_EQ(scan_all(pad + probe), want) << "probe " << probe << " cut " << cut;
        }
    }
}

TEST_F(Refills, TokensAcrossTheThirdBoundary) {
    std::string two_refills;
    for (int i = 0; i < 2; i++) two_refills += comment_line(8190, 'y');
    for (const char* probe : probes) {
        std::vector<std::string> want = shifted(scan_all(probe), 3);
        for (size_t cut = 0; cut <= std::strlen(probe); cut++) {
            std::string pad = two_refills + comment_line(8190 - cut, 'z');
            EXPECT_EQ(scan_all(pad + probe), want) << "probe " << probe << " cut " << cut;
        }
    }
}

TEST_F(Refills, TokensAfterABlankRunThatStraddlesTheBoundary) {
    for (const char* probe : probes) {
        std::vector<std::string> want = scan_all(probe);
        for (size_t cut = 0; cut <= std::strlen(probe); cut++)
            EXPECT_EQ(scan_all(std::string(8192 - cut, ' ') + probe), want) << "probe " << probe << " cut " << cut;
    }
}

TEST_F(Refills, CarriageReturnsAreDroppedBeforeTheCount) {
    std::string lf = "DB 1\nDB 0FFh, 'x'\n";
    std::string crlf = "DB 1\r\nDB 0F\rFh, 'x'\r\n";
    EXPECT_EQ(scan_all(crlf), scan_all(lf));
    for (size_t cut = 0; cut <= crlf.size(); cut++) {
        std::string pad = comment_line(8190 - cut, 'x', "\r\n");
        std::string lfpad = comment_line(8190 - cut, 'x');
        EXPECT_EQ(scan_all(pad + crlf), scan_all(lfpad + lf)) << cut;
    }
}

TEST_F(Refills, ByteOneAEndsTheSourceAndAZeroByteDoesNot) {
    std::string db = std::string(1, 'K').append(std::to_string(DB));
    EXPECT_EQ(scan_all(std::string("DB 1\x1a" "DB 2\n")), (std::vector<std::string>{db, "N1", "END", "line 1"}));
    std::vector<std::string> with_zero = scan_all(std::string("DB 1,\0" "2\n", 8));
    EXPECT_EQ(with_zero, (std::vector<std::string>{db, "N1", ",", "N2", "NL", "END", "line 2"}));
}

// The refill itself, on a buffer of its own in a run of its own.
class Refill : public ::testing::Test {
protected:
    void TearDown() override {
        if (buffer) {
            scan_buffer_delete(cx, buffer);
            b.current_buffer = nullptr;
        }
        if (file) std::fclose(file);
    }
    void open(const std::string& text) {
        file = file_with(text);
        source_rewind(cx, file);
        b.current_buffer = nullptr;
        buffer = scan_buffer_create(cx, file, SCAN_BUFFER_SIZE);
        scan_buffer_switch(cx, buffer);
    }
    std::string held() const { return std::string(buffer->data + 1, static_cast<size_t>(b.scan_count - 1)); }
    ::Run run;
    Context& cx = run.cx;
    BufferState& b = run.buffers;
    FILE* file = nullptr;
    ScanBuffer* buffer = nullptr;
};

TEST_F(Refill, FreshBufferLayout) {
    open("abc");
    EXPECT_EQ(buffer->data[0], '\n');
    EXPECT_EQ(b.scan_count, 1);
    EXPECT_EQ(b.scan_position, buffer->data + 1);
    EXPECT_EQ(buffer->eof_state, INPUT_OPEN);
}

TEST_F(Refill, MoreThenLastInsideATokenThenEnd) {
    open("abc");
    EXPECT_EQ(scan_refill(cx, 0), REFILL_MORE);
    EXPECT_EQ(held(), "abc");
    EXPECT_EQ(buffer->data[4], 0);
    EXPECT_EQ(buffer->data[5], 0);
    b.scan_position = buffer->data + 4;  // the match of "abc" met the end marker
    EXPECT_EQ(scan_refill(cx, 3), REFILL_LAST);
    EXPECT_EQ(buffer->eof_state, INPUT_ENDING);
    EXPECT_EQ(held(), "abc");
    EXPECT_EQ(b.scan_position, buffer->data + 4);
    EXPECT_EQ(scan_refill(cx, 0), REFILL_END);
    EXPECT_EQ(buffer->eof_state, INPUT_ENDED);
    EXPECT_EQ(buffer->data[0], 'c');  // the character before what is still needed
    EXPECT_EQ(scan_refill(cx, 0), REFILL_END);
}

TEST_F(Refill, TheUnfinishedTokenMovesToTheFrontWithTheCharacterBeforeIt) {
    open(std::string(8190, ' ') + "xyz tail");
    EXPECT_EQ(scan_refill(cx, 0), REFILL_MORE);
    EXPECT_EQ(b.scan_count, 8193);
    b.scan_position = buffer->data + b.scan_count;
    EXPECT_EQ(scan_refill(cx, 2), REFILL_MORE);  // "xy" was being matched
    EXPECT_EQ(buffer->data[0], ' ');
    EXPECT_EQ(held(), "xyz tail");
}

TEST_F(Refill, AtMost8192CharactersAndNeverMoreThanTheRoom) {
    open(std::string(20000, 'x'));
    EXPECT_EQ(scan_refill(cx, 0), REFILL_MORE);
    EXPECT_EQ(b.scan_count - 1, SCAN_READ_MAX);
    b.scan_position = buffer->data + b.scan_count;
    EXPECT_EQ(scan_refill(cx, 8192), REFILL_MORE);
    EXPECT_EQ(b.scan_count, SCAN_BUFFER_SIZE - 1);  // 8190 read: the room of a 16384 buffer
}

TEST_F(Refill, TheSourceIsReadAsText) {
    open("a\r\nb\r\r\x1a" "cd");
    EXPECT_EQ(scan_refill(cx, 0), REFILL_MORE);
    EXPECT_EQ(held(), "a\nb");
    b.scan_position = buffer->data + b.scan_count;
    EXPECT_EQ(scan_refill(cx, 0), REFILL_END);
}

TEST_F(Refill, ReadCharCrossesRefills) {
    open(std::string(9000, 'q') + "\n");
    int n = 0;
    int c;
    while ((c = scan_read_char(cx)) == 'q') n++;
    EXPECT_EQ(n, 9000);
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(scan_read_char(cx), EOF);
    EXPECT_EQ(scan_read_char(cx), EOF);
}

TEST_F(Refill, ATokenOf16382CharactersOverflows) {
    open(std::string(20000, 'x'));
    scan_refill(cx, 0);
    b.scan_position = buffer->data + b.scan_count;
    scan_refill(cx, 8192);
    b.scan_position = buffer->data + b.scan_count;
    RunEnded e = run_end_of([&] { scan_refill(cx, 16382); });
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(std::regex_match(e.printed, std::regex("fatal error - scanner input buffer overflow, .* line [0-9]+: "
                                                       "a token of 16382 characters or more\n")))
        << e.printed;
}

TEST_F(Refill, ATokenOf16381CharactersStillFits) {
    open(std::string(20000, 'x'));
    scan_refill(cx, 0);
    b.scan_position = buffer->data + b.scan_count;
    scan_refill(cx, 8192);
    b.scan_position = buffer->data + b.scan_count;
    EXPECT_EQ(scan_refill(cx, 16381), REFILL_MORE);
    EXPECT_EQ(b.scan_count, 16383);
}

// A macro's buffer reads its own text from its own place in the macro table, however long the
// texts of nested uses read in between.
TEST(MacroBuffers, ALongTextResumesAfterANestedExpansion) {
    ::Run run;
    Context& cx = run.cx;
    FILE* src = file_with("");
    scanner_attach(cx, src, "t.asm");
    scanner_restart(cx, src);
    std::string outer_text;
    for (int i = 0; outer_text.size() < 12000; i++) outer_text.append("t").append(std::to_string(i)).append(" ");
    std::string inner_text(10000, 'i');
    Macro outer{const_cast<char*>("OUTER"), outer_text.data(), outer_text.size(), 0};
    Macro inner{const_cast<char*>("INNER"), inner_text.data(), inner_text.size(), 0};

    macro_expand(cx, &outer);
    std::string got;
    for (int i = 0; i < 100; i++) got += static_cast<char>(scan_read_char(cx));
    macro_expand(cx, &inner);
    std::string nested;
    for (int c; (c = scan_read_char(cx)) != EOF;) nested += static_cast<char>(c);
    EXPECT_EQ(nested, inner_text);
    ASSERT_TRUE(scan_pop_macro(cx));
    for (int c; (c = scan_read_char(cx)) != EOF;) got += static_cast<char>(c);
    EXPECT_EQ(got, outer_text);
    ASSERT_TRUE(scan_pop_macro(cx));
    EXPECT_FALSE(scan_pop_macro(cx));
    std::fclose(src);
}

TEST(MacroBuffers, ARecursiveUseIsCountedPerFrame) {
    ::Run run;
    Context& cx = run.cx;
    FILE* src = file_with("");
    scanner_attach(cx, src, "t.asm");
    scanner_restart(cx, src);
    cx.pass_number = 2;  // no warning printed
    Macro m{const_cast<char*>("M"), const_cast<char*>("x"), 1, 0};
    macro_expand(cx, &m);
    EXPECT_TRUE(macro_on_stack(cx, "m"));
    macro_expand(cx, &m);  // recursive: an empty text
    EXPECT_EQ(scan_read_char(cx), EOF);
    ASSERT_TRUE(scan_pop_macro(cx));
    EXPECT_EQ(m.frames, 1);  // the outer use is still on the stack
    EXPECT_EQ(scan_read_char(cx), 'x');
    ASSERT_TRUE(scan_pop_macro(cx));
    EXPECT_EQ(m.frames, 0);
    EXPECT_FALSE(macro_on_stack(cx, "M"));
    std::fclose(src);
}

// Two runs scan side by side, a token of one after a token of the other, across refills: each
// gets what it gets alone.
TEST(ScanRuns, TwoRunsScanSideBySide) {
    std::string texts[2] = {comment_line(8180, 'a') + "DB 0FFh,'abc',1.5E-3 ; c\nX EQU 5 ; d\nDB X\n",
                            std::string(8185, ' ') + "lbl: MOV AX,1010b\nDB 'ab\nDW ???\n"};
    ::Run runs[2];
    std::vector<std::string> alone[2], together[2];
    for (int i = 0; i < 2; i++) alone[i] = scan_all(runs[i].cx, texts[i]);

    ::Run side[2];
    FILE* files[2] = {start_scan(side[0].cx, texts[0]), start_scan(side[1].cx, texts[1])};
    for (bool ended[2] = {false, false}; !ended[0] || !ended[1];) {
        for (int i = 0; i < 2; i++) {
            if (ended[i]) continue;
            int kind = next_token(side[i].cx);
            together[i].push_back(render(side[i].cx, kind));
            ended[i] = kind == 0;
        }
    }
    for (int i = 0; i < 2; i++) {
        together[i].push_back("line " + std::to_string(side[i].cx.line_number));
        EXPECT_EQ(together[i], alone[i]) << "run " << i;
        std::fclose(files[i]);
    }
}

// A run that ends inside macro texts (as .END inside one leaves it) frees their buffers with
// its state; the sanitizer build reports any it loses.
TEST(ScanRuns, ARunEndedInsideMacroTextsFreesTheirBuffers) {
    FILE* src = file_with("");
    Macro outer{const_cast<char*>("OUTER"), const_cast<char*>("a b"), 3, 0};
    Macro inner{const_cast<char*>("INNER"), const_cast<char*>("c"), 1, 0};
    {
        ::Run run;
        scanner_attach(run.cx, src, "t.asm");
        scanner_restart(run.cx, src);
        macro_expand(run.cx, &inner);
        EXPECT_EQ(scan_read_char(run.cx), 'c');
        ASSERT_TRUE(scan_pop_macro(run.cx));  // a spare buffer now
        macro_expand(run.cx, &outer);
        macro_expand(run.cx, &inner);
        EXPECT_TRUE(macro_on_stack(run.cx, "OUTER"));
    }
    std::fclose(src);
}

}  // namespace
