// The macro table: what the first pass defines, what it refuses, and what a release or the end of
// the run leaves of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diag.h"
#include "driver/run.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

// The warnings a test has printed.
std::vector<std::string> warned;

// Each test has a run of its own, in its first pass.
class MacroTable : public ::testing::Test {
protected:
    void SetUp() override {
        cx.pass_number = 1;
        warned.clear();
        diag_set_listener(cx, [](Context&, const char* printed) { warned.push_back(printed); });
    }
    void TearDown() override { diag_set_listener(cx, nullptr); }

    // "NAME=text" for every macro, in the order of the visits.
    std::vector<std::string> visited() {
        std::vector<std::string> seen;
        macro_for_each(
            cx,
            [](const Macro& m, void* v) {
                static_cast<std::vector<std::string>*>(v)->push_back(std::string(m.name).append("=").append(m.text));
            },
            &seen);
        return seen;
    }

    ::Run run;  // ::Run, not the Run() of testing::Test
    Context& cx = run.cx;
};

TEST_F(MacroTable, FoundWithoutCaseVisitedInTheOrderOfDefinitionFirstDefinitionKept) {
    macro_define(cx, "B", " 2", false);
    macro_define(cx, "a", " 1", false);
    macro_define(cx, "C", " 3", false);
    macro_define(cx, "b", " 4", false);  // already defined: refused
    ASSERT_NE(macro_find(cx, "A"), nullptr);
    EXPECT_STREQ(macro_find(cx, "A")->text, " 1");
    EXPECT_EQ(macro_find(cx, "A")->text_length, 2u);
    EXPECT_EQ(macro_find(cx, "D"), nullptr);
    EXPECT_EQ(visited(), (std::vector<std::string>{"B= 2", "a= 1", "C= 3"}));
    EXPECT_EQ(warned, (std::vector<std::string>{"Warning: symbol already defined 'b'"}));
    EXPECT_FALSE(macros_change_first_pass_text(cx));
}

TEST_F(MacroTable, OnlyTheFirstPassDefines) {
    cx.pass_number = 2;
    macro_define(cx, "late", " 1", false);
    EXPECT_TRUE(macro_table_empty(cx));
}

// A name only used so far becomes the macro, and the first pass read those uses as a label; a
// defined label keeps its name.
TEST_F(MacroTable, AUsedNameBecomesTheMacroADefinedLabelStays) {
    label_define(cx, "defined", 1, 1);
    macro_define(cx, "DEFINED", " 1", false);
    EXPECT_TRUE(macro_table_empty(cx));
    EXPECT_EQ(warned.size(), 1u);
    EXPECT_FALSE(macros_change_first_pass_text(cx));
    (void)label_value(cx, "used");
    macro_define(cx, "Used", " 2", false);
    EXPECT_EQ(label_find(cx, "used"), nullptr);
    EXPECT_NE(macro_find(cx, "USED"), nullptr);
    EXPECT_TRUE(macros_change_first_pass_text(cx));
    EXPECT_EQ(warned.size(), 1u);
}

TEST_F(MacroTable, ANameAfterTheFirstTokenChangesTheFirstPassText) {
    macro_define(cx, "x", " 1", true);
    EXPECT_TRUE(macros_change_first_pass_text(cx));
}

// A release empties the table for another use of it; the drop of the run frees what a run that
// ends at an error leaves (the sanitizer build reports any macro that stays allocated).
TEST_F(MacroTable, AReleaseEmptiesTheTableTheDropOfTheRunFreesIt) {
    for (int i = 0; i < 100; i++) macro_define(cx, std::string(1, 'm').append(std::to_string(i)).c_str(), " 1", i == 0);
    macro_release_all(cx);
    EXPECT_TRUE(macro_table_empty(cx));
    EXPECT_EQ(macro_find(cx, "m1"), nullptr);
    EXPECT_TRUE(visited().empty());
    EXPECT_FALSE(macros_change_first_pass_text(cx));
    macro_define(cx, "again", " 2", false);
    EXPECT_EQ(visited(), (std::vector<std::string>{"again= 2"}));
}

}  // namespace
