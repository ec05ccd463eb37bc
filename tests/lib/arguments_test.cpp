// The library's calls under arguments a C caller may get wrong, and the typed options against
// the argument vector they stand for: a typed option gives what its option gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outcome.h"
#include "quarl.h"

namespace {

// Runs small programs through the library and compares what comes back. One helper calls it with
// an argument vector alone, the other with typed options and an optional vector; both hand the
// result to outcome_of, so two ways of asking for the same thing can be compared as whole
// outcomes. The source is named "t" throughout, which is why diagnostics speak of t.asm. Tables of
// cases drive most tests, each case starting from fresh default options.
Outcome run(const std::string& source, std::vector<const char*> args) {
    return outcome_of(quarl_assemble(source.data(), source.size(), "t", args.data(), static_cast<int>(args.size())));
}

// With args left out, the call gets an empty vector and a count of 0, so the typed options alone
// decide.
Outcome run_with(const std::string& source, const quarl_options& o, std::vector<const char*> args = {}) {
    return outcome_of(
        quarl_assemble_with(source.data(), source.size(), "t", &o, args.data(), static_cast<int>(args.size())));
}

// Each test changes only the fields it is about. The rest, the version included, must be values
// the library accepts, or an unrelated usage error would hide the result.
quarl_options defaults() {
    quarl_options o;
    quarl_options_init(&o);
    return o;
}

// DB 300 does not fit a byte and draws a warning, so the options that act on diagnostics have
// something to change; the label and the EQU text give the listing and the map some content.
const std::string PROGRAM = "start: MOV AX,1234h\nJMP start\nDB 300\nmsg EQU 'hi'\nDB msg\n";

// The text may stand anywhere in the error output, so a case can give just the telling fragment.
void expect_usage(const Outcome& o, const std::string& said) {
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
    EXPECT_TRUE(o.image.empty());
}

TEST(LibraryArguments, NullEntriesAreUsageErrors) {
    // Here the null stands where another option could begin; in o_null it stands where -o expects
    // its value. Both must be reported by index.
    const char* q_null[] = {"-q", nullptr};
    const char* o_null[] = {"-o", nullptr};
    const char* first_null[] = {nullptr, "-q"};
    struct Case {
        const char* const* args;
        int argc;
        const char* said;
    } cases[] = {{q_null, 2, "args[1] is null"},
                 {o_null, 2, "args[1] is null"},
                 {first_null, 2, "args[0] is null"},
                 {q_null, -1, "argc is negative"},
                 {nullptr, 2, "args is null"}};
    // Valid options, so that an error from the typed call can only come from the vector or the
    // source.
    quarl_options typed = defaults();
    for (const Case& c : cases) {
        expect_usage(outcome_of(quarl_assemble("NOP\n", 4, "t", c.args, c.argc)), c.said);
        expect_usage(outcome_of(quarl_assemble_with("NOP\n", 4, "t", &typed, c.args, c.argc)), c.said);
    }
    // A null source is an error only with a length above 0; with length 0 it is an empty program,
    // as the next test shows.
    expect_usage(outcome_of(quarl_assemble(nullptr, 5, "t", nullptr, 0)), "source is null");
    expect_usage(outcome_of(quarl_assemble_with(nullptr, 5, "t", &typed, nullptr, 0)), "source is null");
}

TEST(LibraryArguments, NoArgumentsAndNoSourceAreFine) {
    Outcome o = outcome_of(quarl_assemble("NOP\n", 4, "t", nullptr, 0));
    EXPECT_EQ(o.status, 0);
    // NOP assembles to the single byte 90h.
    EXPECT_EQ(o.image, "\x90");
    o = outcome_of(quarl_assemble(nullptr, 0, "t", nullptr, 0));
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.image.empty());
    // A null result reads as a fatal error with empty outputs.
    size_t n = 1;
    EXPECT_EQ(quarl_status(nullptr), 254);
    // n starts at 1, so finding 0 afterwards proves that the call wrote the length even for a null
    // result.
    EXPECT_STREQ(quarl_stderr(nullptr, &n), "");
    EXPECT_EQ(n, 0u);
    quarl_free(nullptr);
}

TEST(LibraryArguments, NullOptionsAreTheArgumentVectorsCall) {
    const char* args[] = {"-l", "t.lst", "-m", "t.map"};
    EXPECT_EQ(outcome_of(quarl_assemble_with(PROGRAM.data(), PROGRAM.size(), "t", nullptr, args, 4)), run(PROGRAM, {"-l", "t.lst", "-m", "t.map"}));
}

TEST(LibraryArguments, TypedOptionsGiveWhatTheirOptionsGive) {
    struct Case {
        const char* what;
        void (*set)(quarl_options&);
        // The threads case leaves this empty: three threads must give exactly the outcome of a
        // plain run.
        std::vector<const char*> args;
    } cases[] = {
        {"passes", [](quarl_options& o) { o.passes = 2; }, {"-p", "2"}},
        {"fatal_warnings", [](quarl_options& o) { o.fatal_warnings = 1; }, {"-Werror"}},
        {"ihex", [](quarl_options& o) { o.format = QUARL_FORMAT_IHEX; }, {"-f", "ihex"}},
        {"srec", [](quarl_options& o) { o.format = QUARL_FORMAT_SREC; }, {"-f", "srec"}},
        {"gnu", [](quarl_options& o) { o.gnu_diagnostics = 1; }, {"-X", "gnu"}},
        {"quiet", [](quarl_options& o) { o.quiet = 1; }, {"-q"}},
        {"threads", [](quarl_options& o) { o.threads = 3; }, {}},
        {"listing", [](quarl_options& o) { o.outputs |= QUARL_OUTPUT_LISTING; }, {"-l", "t.lst"}},
        {"map", [](quarl_options& o) { o.outputs |= QUARL_OUTPUT_MAP; }, {"-m", "t.map"}},
        {"all", [](quarl_options& o) {
             // Or-ed in, because a plain assignment would drop the outputs the defaults already
             // ask for, while -l and -m add to them.
             o.outputs |= QUARL_OUTPUT_LISTING | QUARL_OUTPUT_MAP;
             o.gnu_diagnostics = o.quiet = 1;
             o.passes = 20;
         }, {"-X", "gnu", "-q", "-p", "20", "-l", "t.lst", "-m", "t.map"}},
    };
    for (const Case& c : cases) {
        quarl_options o = defaults();
        c.set(o);
        EXPECT_EQ(run_with(PROGRAM, o), run(PROGRAM, c.args)) << c.what;
    }
    // The typed options come first: an option in the vector overrides one.
    quarl_options o = defaults();
    o.passes = 2;
    EXPECT_EQ(run_with(PROGRAM, o, {"-p", "20"}), run(PROGRAM, {"-p", "20"}));
}

TEST(LibraryArguments, TypedOptionsOutOfRangeAreUsageErrors) {
    // The pass counts lie just outside the accepted range: 1 and 101 are refused, while 2 is
    // accepted in the test above.
    struct Case {
        void (*set)(quarl_options&);
        // The case above the current version gives only the word, since its number moves with
        // QUARL_API_VERSION.
        const char* said;
    } cases[] = {
        {[](quarl_options& o) { o.version = 1; }, "version 1"},
        {[](quarl_options& o) { o.version = QUARL_API_VERSION + 1; }, "version"},
        {[](quarl_options& o) { o.passes = 1; }, "passes 1"},
        {[](quarl_options& o) { o.passes = 101; }, "passes 101"},
        {[](quarl_options& o) { o.threads = -1; }, "threads -1"},
        {[](quarl_options& o) { o.format = 3; }, "format 3"},
    };
    for (const Case& c : cases) {
        quarl_options o = defaults();
        c.set(o);
        expect_usage(run_with(PROGRAM, o), c.said);
    }
}

TEST(LibraryArguments, OnlyTheOutputsAskedForAreProduced) {
    quarl_options o = defaults();
    o.outputs = 0;
    Outcome none = run_with(PROGRAM, o);
    Outcome image = run(PROGRAM, {});
    EXPECT_TRUE(none.image.empty());
    EXPECT_EQ(none.status, image.status);
    EXPECT_EQ(none.out, image.out);  // the report counts the bytes all the same
    // -l and -m only name what the mask asks for.
    o.outputs = QUARL_OUTPUT_MAP;
    // Both files are named but the mask holds only the map, so the listing must stay empty.
    Outcome map = run_with(PROGRAM, o, {"-l", "t.lst", "-m", "t.map"});
    EXPECT_TRUE(map.listing.empty());
    EXPECT_TRUE(map.image.empty());
    EXPECT_EQ(map.map, run(PROGRAM, {"-m", "t.map"}).map);
    // An image nobody asked for costs nothing, of any size; the run is the command line's.
    o.outputs = QUARL_OUTPUT_LISTING;
    o.quiet = 1;
    // 2147483647 doublewords are 8589934588 bytes, about 8 GiB, which shows if the image is built
    // after all. The DB 300 behind them must still be reached and warned about.
    Outcome huge = run_with("DD 2147483647 DUP (0)\nDB 300\n", o);
    EXPECT_EQ(huge.status, 0);
    EXPECT_NE(huge.listing.find("2147483647 DUP (00 00 00 00)"), std::string::npos) << huge.listing.substr(0, 400);
    EXPECT_NE(huge.err.find("8-bit constant out of range"), std::string::npos) << huge.err;
}

TEST(LibraryArguments, NamesGivenTwiceAsOnTheCommandLine) {
    struct Case {
        // Paths clash by what they resolve to, not by spelling: d/../a.x is a.x, and d//a.x is
        // d/a.x. The source t.asm counts as a name too, while /dev/null may be given twice.
        std::vector<const char*> args;
        int status;
    } cases[] = {
        {{"-l", "a.x", "-m", "a.x"}, 255},
        {{"-o", "t.asm"}, 255},
        {{"-l", "t.asm"}, 255},
        {{"-o", "a.x", "-l", "a.x"}, 255},
        {{"-l", "./a.x", "-m", "a.x"}, 255},
        {{"-l", "d/../a.x", "-m", "a.x"}, 255},
        {{"-l", "d//a.x", "-m", "d/a.x"}, 255},
        {{"-o", "t.com"}, 0},
        {{"-l", "a.x", "-m", "b.x"}, 0},
        {{"-l", "d/a.x", "-m", "a.x"}, 0},
        {{"-l", "/dev/null", "-m", "/dev/null"}, 0},
    };
    for (const Case& c : cases) {
        Outcome o = run("NOP\n", c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args[1];
        // Other usage errors also end with 255, so the text ties the status to the clash.
        if (c.status == 255) {
            EXPECT_NE(o.err.find("is named twice"), std::string::npos) << o.err;
        }
    }
}

TEST(LibraryArguments, CharactersShownWholeUnderGnu) {
    // The literals are split after each escape because a hex escape takes in every hex digit that
    // follows: \xA92 would be read as one character. The three inputs are a two-byte UTF-8
    // character, a byte that is never valid UTF-8, and a control character.
    const std::string source = "DB 1,\xC3\xA9" "2\nDB 3,\xFF" "4\nDB 5,\x0B" "6\n";
    quarl_options o = defaults();
    o.gnu_diagnostics = 1;
    // Column 6 follows the five characters of "DB 1,".
    EXPECT_EQ(run_with(source, o).err,
              "t.asm:1:6: warning: illegal input '\xC3\xA9'\nt.asm:2:6: warning: illegal input '\\xFF'\n"
              "t.asm:3:6: warning: illegal input '\\x0B'\n");
    // The command line's own form prints the first byte as it always has.
    EXPECT_EQ(run(source, {}).err,
              "Warning: illegal input '\xC3', t.asm line 1\nWarning: illegal input '\xFF', t.asm line 2\n"
              "Warning: illegal input '\x0B', t.asm line 3\n");
}

TEST(LibraryArguments, RecordsShowCharactersWhole) {
    // Whatever the form of the texts, the diagnostics as data show the character whole or as \xHH.
    const std::string source = "DB 1,\xC3\xA9" "2\nDB 3,\xFF" "4\nDB 5,\x0B" "6\n";
    quarl_options o = defaults();
    quarl_result* r = quarl_assemble_with(source.data(), source.size(), "t", &o, nullptr, 0);
    size_t n = 0;
    const quarl_diagnostic* d = quarl_diagnostics(r, &n);
    std::vector<std::string> messages;
    for (size_t i = 0; i < n; i++) messages.push_back(d[i].message);
    // A record's message is the bare text, without the severity, file or line that the printed
    // forms add.
    EXPECT_EQ(messages, (std::vector<std::string>{"illegal input '\xC3\xA9'", "illegal input '\\xFF'",
                                                  "illegal input '\\x0B'"}));
    // Freed last, since the records were read from this result; the messages compared above are
    // copies.
    quarl_free(r);
}

}  // namespace
