// The prescan that seeds a chunk's reading with the macros the lines before it define and the
// default sizes they leave. A line it takes wrongly costs a parse from that line on, never a
// wrong byte (the checks of the walk, tests/differential_check.py); these are the lines it must
// take as the scanner does, so that a chunk reads as the text does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/prescan.h"

namespace {

std::vector<PrescannedEqu> definitions(const std::string& text) { return prescan(text.data(), text.size()).definitions; }

// The default sizes after `text`, from `before`.
bool sizes_after(const std::string& text, bool before) {
    int size_32 = prescan(text.data(), text.size()).size_32;
    return size_32 < 0 ? before : size_32 == 1;
}

TEST(Prescan, TakesNameAndTextAsTheScannerDoes) {
    struct Case {
        const char* text;
        const char* name;  // null: no definition
        const char* value;
    } cases[] = {
        {"SEVEN EQU 7\n", "SEVEN", " 7"},
        {"  \tK equ [BX+SI]  ; a comment\n", "K", " [BX+SI]  "},
        {"Mixed_1 EqU 1+2\r\n", "Mixed_1", " 1+2"},
        {"@x EQU 'a;b'\n", "@x", " 'a"},  // a semicolon ends an EQU text, quoted or not
        {"LAST EQU 9", "LAST", " 9"},
        {"BARE EQU\n", nullptr, nullptr},     // the text is the next line: left to the check
        {"X: EQU 5\n", nullptr, nullptr},     // a label, not a name
        {"XEQU 5\n", nullptr, nullptr},       // one identifier
        {"X EQUAL 5\n", nullptr, nullptr},    // another word
        {"; X EQU 5\n", nullptr, nullptr},    // a comment
        {"MOV AX, X EQU\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<PrescannedEqu> found = definitions(c.text);
        if (!c.name) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].name, c.name) << c.text;
        EXPECT_EQ(found[0].text, c.value) << c.text;
    }
}

TEST(Prescan, FindsEveryDefinitionInOrder) {
    std::vector<PrescannedEqu> found = definitions("A EQU 1\nNOP\nB EQU 2\n\nA EQU 3\n");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name + found[1].name + found[2].name, "ABA");
    EXPECT_EQ(found[2].text, " 3");
}

TEST(Prescan, TakesTheLastChangeOfTheDefaultSizes) {
    struct Case {
        const char* text;
        bool before, after;
    } cases[] = {
        {".USE32\n", false, true},
        {"  . use16 ; back\r\n", true, false},
        {".USE32\nNOP\n.USE16\nNOP\n", false, false},
        {".USE16\n.USE32", false, true},  // a last line without its line end
        {"NOP\n", true, true},             // no change
        {".USE32X\n", false, false},        // another word
        {"; .USE32\n", false, false},       // a comment
        {"L: .USE32\n", false, false},      // not where the grammar has a directive
        {".OFFSET 100h\n", true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(sizes_after(c.text, c.before), c.after) << c.text;
}

TEST(Prescan, CountsTheLineEnds) {
    std::string text = "A EQU 1\r\n\nNOP";
    EXPECT_EQ(prescan(text.data(), text.size()).line_ends, 2u);
    EXPECT_EQ(prescan(text.data(), 0).line_ends, 0u);
}

}  // namespace
