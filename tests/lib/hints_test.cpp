// The hints after a diagnostic, row by row of src/driver/syntax_hints.def: each habit of another
// assembler, assembled through the library, gets its hint in the -X gnu text (a note on the
// diagnostic's line and column) and in the data (a note record), never in the one-argument text;
// the quarl spelling the row names assembles without error and is one of doc/porting.md's
// examples.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarl.h"

namespace {

struct Row {
    const char* id;
    const char* habit;
    const char* quarl;
    const char* advice;
};
const Row rows[] = {
#define HINT(id, habit, quarl, advice) {#id, habit, quarl, advice},
#include "driver/syntax_hints.def"
#undef HINT
};

struct Assembly {
    explicit Assembly(const std::string& text, std::vector<const char*> args = {})
        : r(quarl_assemble(text.data(), text.size(), "t", args.data(), static_cast<int>(args.size()))) {}
    ~Assembly() { quarl_free(r); }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;
    std::string err() const { return quarl_stderr(r, nullptr); }
    std::vector<quarl_diagnostic> records() const {
        size_t n = 0;
        const quarl_diagnostic* d = quarl_diagnostics(r, &n);
        std::vector<quarl_diagnostic> out;
        for (size_t i = 0; i < n; i++) out.push_back(d[i]);
        return out;
    }
    quarl_result* r;
};

std::string porting_guide() {
    std::ifstream in(QUARL_DOC_DIR "/porting.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Hints : public testing::TestWithParam<Row> {};

TEST_P(Hints, TheHabitGetsItsHintInTheGnuFormAndTheData) {
    const Row& row = GetParam();
    Assembly gnu(std::string(row.habit) + "\n", {"-q", "-X", "gnu"});
    // The note follows the diagnostic, on the same line and column: "t.asm:1:C: note: ...ADVICE".
    std::istringstream lines(gnu.err());
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    std::string where = first.substr(0, first.find(": ") + 2);
    EXPECT_EQ(where.rfind("t.asm:1:", 0), 0u) << first;
    EXPECT_EQ(second.rfind(where + "note: ", 0), 0u) << gnu.err();
    EXPECT_NE(second.find(row.advice), std::string::npos) << second;

    bool noted = false;
    for (const quarl_diagnostic& d : gnu.records())
        if (d.severity == QUARL_SEVERITY_NOTE && std::string(d.message).find(row.advice) != std::string::npos) {
            noted = true;
            EXPECT_EQ(d.first_line, 1);
            EXPECT_GE(d.column_start, 0);
            EXPECT_EQ("t.asm:1:" + std::to_string(d.column_start + 1) + ": ", where);
        }
    EXPECT_TRUE(noted) << "no note record with: " << row.advice;

    Assembly plain(std::string(row.habit) + "\n");
    EXPECT_EQ(plain.err().find("note"), std::string::npos) << plain.err();
    bool data_noted = false;
    for (const quarl_diagnostic& d : plain.records()) data_noted = data_noted || d.severity == QUARL_SEVERITY_NOTE;
    EXPECT_TRUE(data_noted) << "the data of the one-argument form has the hint too";
}

TEST_P(Hints, TheQuarlSpellingAssemblesAndIsInThePortingGuide) {
    const Row& row = GetParam();
    Assembly quarl(std::string(row.quarl) + "\n", {"-q", "-X", "gnu"});
    // 3: an example's label may stand unresolved alone (MOV AL,[BX+table]).
    EXPECT_TRUE(quarl_status(quarl.r) == 0 || quarl_status(quarl.r) == 3) << quarl.err();
    for (const quarl_diagnostic& d : quarl.records())
        EXPECT_TRUE(d.severity != QUARL_SEVERITY_ERROR) << d.message;
    EXPECT_NE(porting_guide().find(row.quarl), std::string::npos) << row.quarl;
}

INSTANTIATE_TEST_SUITE_P(Rows, Hints, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.id); });

// Lines without a habit still name the token that could not be read; the line's end too.
TEST(Hints, AnyOtherSyntaxErrorNamesItsToken) {
    Assembly token("MOV AX,)\n", {"-q", "-X", "gnu"});
    EXPECT_EQ(token.err(), "t.asm:1:8: error: bad syntax\nt.asm:1:8: note: unexpected ')'\n");
    Assembly end("NOP\nMOV AX,\n", {"-q", "-X", "gnu"});
    EXPECT_EQ(end.err(), "t.asm:2:8: error: bad syntax\nt.asm:2:8: note: the line ended too early\n");
}

}  // namespace
