// The prescan of EQU lines that seeds a chunk's reading with the macros the lines before it
// define. A line it takes wrongly costs a parse from that line on, never a wrong byte (the check
// of the chunk's lookups, tests/differential_check.py); these are the lines it must take as the
// scanner does, so that a chunk reads as the text does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/equ_prescan.h"

namespace {

std::vector<PrescannedEqu> prescan(const std::string& text) {
    std::vector<PrescannedEqu> found;
    equ_prescan(text.data(), text.size(), found);
    return found;
}

TEST(EquPrescan, TakesNameAndTextAsTheScannerDoes) {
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
        std::vector<PrescannedEqu> found = prescan(c.text);
        if (!c.name) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].name, c.name) << c.text;
        EXPECT_EQ(found[0].text, c.value) << c.text;
    }
}

TEST(EquPrescan, FindsEveryDefinitionInOrder) {
    std::vector<PrescannedEqu> found = prescan("A EQU 1\nNOP\nB EQU 2\n\nA EQU 3\n");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name + found[1].name + found[2].name, "ABA");
    EXPECT_EQ(found[2].text, " 3");
}

}  // namespace
