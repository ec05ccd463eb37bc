// The message catalogue, the warning format and the one-warning-per-line rule, and the two ways
// of ending a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "diag/diag.h"
#include "output/pass_output.h"
#include "driver/run.h"
#include "run_end.h"

namespace {

// What f wrote to a stream in place of a run's standard error.
std::string written(FILE*& stream, const std::function<void()>& f) {
    // The stream is taken by reference, so the run itself writes to the temporary file while f
    // runs; the old stream is put back before the file is read.
    FILE* saved = stream;
    FILE* file = std::tmpfile();
    stream = file;
    f();
    stream = saved;
    // A stream open for both must be repositioned between writing and reading; this also goes back
    // to the first byte.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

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
    // The comparison is letter by letter, spelling included, so a changed text in the table has to
    // be changed here too.
    for (int i = 0; i < 18; i++) EXPECT_STREQ(message_table[i], want[i]) << i;
    // The message constants are indexes into the table, so an entry inserted or moved must shift
    // both together. The last of the 18 texts has index 17.
    EXPECT_EQ(MSG_OPEN_OUTPUT, 17);
    EXPECT_EQ(MSG_DIV_ZERO, 6);
}

// Each test has a run of its own, so that no count or line is left from another.
class Warnings : public ::testing::Test {
protected:
    ::Run run;
    // Refers into run, which must stay declared above it because members are initialized in the
    // order of their declaration.
    Context& cx = run.cx;
    void SetUp() override { diag_set_source_name(cx, "prog.asm"); }
    // Takes what reaches the process's standard error while f runs, which is where a run's
    // messages go unless cx.err is replaced.
    static std::string captured(const std::function<void()>& f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Warnings, WithAndWithoutTextAndLine) {
    EXPECT_EQ(captured([&] { warn(cx, MSG_ALREADY_DEFINED, "start", 12); }),
              "Warning: symbol already defined 'start', prog.asm line 12\n");
    EXPECT_EQ(captured([&] { warn(cx, MSG_DIV_ZERO, nullptr, 7); }), "Warning: division by zero, prog.asm line 7\n");
    EXPECT_EQ(captured([&] { warn(cx, MSG_OPEN_INPUT, "x.asm", 0); }), "Warning: unable to open input file 'x.asm'\n");
    EXPECT_EQ(cx.diag->warning_count, 3);
    EXPECT_EQ(cx.diag->last_warning_line, 0);
}

TEST_F(Warnings, OncePerLineUnlessAnotherLineCameBetween) {
    std::string out = captured([&] {
        for (int line : {3, 3, 4, 3}) warn(cx, MSG_CONST8_RANGE, nullptr, line);
    });
    EXPECT_EQ(out,
              "Warning: 8-bit constant out of range, prog.asm line 3\n"
              "Warning: 8-bit constant out of range, prog.asm line 4\n"
              "Warning: 8-bit constant out of range, prog.asm line 3\n");
    EXPECT_EQ(cx.diag->warning_count, 3);
}

TEST_F(Warnings, LineZeroIsNeverSuppressed) {
    captured([&] {
        warn(cx, MSG_OPEN_INPUT, "a", 0);
        warn(cx, MSG_OPEN_OUTPUT, "b", 0);
    });
    EXPECT_EQ(cx.diag->warning_count, 2);
}

TEST_F(Warnings, FilteredByPass) {
    cx.line_number = 40;
    cx.pass_number = 2;
    // Pass 2 with its output discarded is neither the first pass nor the final one, so both kinds
    // of warning stay silent.
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
    EXPECT_EQ(captured([&] {
                  warn_first_pass(cx, MSG_ALREADY_DEFINED, "a");
                  warn_final_pass(cx, MSG_DIV_ZERO, nullptr);
              }),
              "");
    cx.pass_number = 1;
    EXPECT_EQ(captured([&] { warn_first_pass(cx, MSG_RECURSIVE_MACRO, "X"); }),
              "Warning: recursive usage ignored 'X', prog.asm line 40\n");
    // What makes a pass final is the write mode and not its number: pass_number is still 1 here.
    output_begin_pass(cx, OUTPUT_WRITE, nullptr);
    cx.line_number = 41;
    EXPECT_EQ(captured([&] { warn_final_pass(cx, MSG_NEGATIVE_DUP, nullptr); }),
              "Warning: negative index, supressing block, prog.asm line 41\n");
    output_begin_pass(cx, OUTPUT_DISCARD, nullptr);
}

// Every line goes to the run's error stream, in either style, and standard error sees none of it.
TEST_F(Warnings, EveryLineGoesToTheRunsErrorStream) {
    std::string lines;
    std::string on_stderr = captured([&] {
        // Replacing cx.err reroutes the warnings, errors and notes alike. The two warnings with a
        // line use different ones, 5 and 6, so that the second is not suppressed, and the style
        // changes halfway to cover both formats.
        lines = written(cx.err, [&] {
            warn(cx, MSG_DIV_ZERO, nullptr, 5);
            error_named_twice(cx, "a.com");
            diag_set_style(cx, DIAG_GNU);
            warn(cx, MSG_UNRESOLVED, "x", 6);
            warn_reason(cx, MSG_OPEN_OUTPUT, "b.com", "Permission denied");
            error_not_written(cx, "c.com");
            note_no_listing_text(cx, "prog.asm", "No such file or directory");
        });
    });
    EXPECT_EQ(on_stderr, "");
    EXPECT_EQ(lines,
              "Warning: division by zero, prog.asm line 5\n"
              "error: 'a.com' is named twice\n"
              "prog.asm:6: warning: unresolved symbol 'x'\n"
              "b.com: warning: unable to open output file 'b.com': Permission denied\n"
              "c.com: error: not written: warnings are errors\n"
              "prog.asm: note: the listing shows no source text: No such file or directory\n");
}

// Two runs at once: the style, the source name and the counts of one are not the other's.
TEST_F(Warnings, RunsKeepTheirOwnState) {
    ::Run other;
    diag_set_style(other.cx, DIAG_GNU);
    diag_set_source_name(other.cx, "other.asm");
    std::string out = captured([&] {
        warn(other.cx, MSG_DIV_ZERO, nullptr, 3);
        warn(cx, MSG_DIV_ZERO, nullptr, 3);
        warn(other.cx, MSG_DIV_ZERO, nullptr, 3);
    });
    EXPECT_EQ(out,
              "other.asm:3: warning: division by zero\n"
              "Warning: division by zero, prog.asm line 3\n");
    EXPECT_EQ(other.cx.diag->warning_count, 1);
    EXPECT_EQ(cx.diag->warning_count, 1);
    EXPECT_EQ(diag_style(cx), DIAG_QUARL);
}

TEST(Ending, FatalEndsTheRunWithMinusTwo) {
    ::Run run;
    Context& cx = run.cx;
    // run_end_of calls the function and reports whether it ended the run, with which status and
    // what was printed. The status is looked at only once ended is known to be true.
    RunEnded e = run_end_of([&] { fatal(cx, MSG_ALLOC_FAILURE, "symbol table"); });
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, -2);
    EXPECT_EQ(e.printed, "fatal: allocation failure, symbol table\n");
}

TEST(Ending, SyntaxErrorEndsTheRunWithMinusOne) {
    ::Run run;
    Context& cx = run.cx;
    // The syntax error takes its line from the context, not from an argument, so it has to be set
    // before the call. Its message names no source file.
    cx.line_number = 9;
    RunEnded e = run_end_of([&] { syntax_error(cx); });
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(e.printed, "error: bad syntax, line 9\n");
}

}  // namespace
