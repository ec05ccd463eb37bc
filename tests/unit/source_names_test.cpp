// The names of a source as quarl_names and source_names find them: definitions and uses, with
// reserved words, numbers, strings, comments and what follows .END left out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/source_names.h"
#include "quarl.h"

namespace {

// Each name as `line:column:role:spelling`, role one of U L D E.
std::string found(const std::string& text) {
    std::string out;
    for (const SourceName& n : source_names(text.data(), text.size())) {
        // The role's numeric value is the index here, so 0 prints U, 1 L, 2 D and 3 E; another
        // order of the enumerators would change the expected strings below.
        static const char roles[] = "ULDE";
        if (!out.empty()) out += ' ';
        // Lines count from 1 and columns from 0. The spelling is cut out of the text by start and
        // length, so a wrong offset shows up even where line and column are right.
        out += std::to_string(n.line) + ":" + std::to_string(n.column) + ":" + roles[static_cast<int>(n.role)] + ":" +
               text.substr(n.start, n.length);
    }
    return out;
}

TEST(SourceNames, Cases) {
    struct Case {
        const char* text;
        const char* names;
    } cases[] = {
        {"start: MOV AX,msg\nmsg DB 'x y', 0\n", "1:0:L:start 1:14:U:msg 2:0:D:msg"},
        {"a: b:c: NOP\n", "1:0:L:a 1:3:L:b 1:5:L:c"},
        {"CR EQU 13\nLF equ CR+1 ; CR in a comment\n", "1:0:E:CR 2:0:E:LF 2:7:U:CR"},
        {"x: tab dw 1\n", "1:0:L:x 1:3:D:tab"},
        {"  JMP SHORT done\ndone:\n", "1:12:U:done 2:0:L:done"},
        {"MOV AX,[BX+SI+off] ; [BX] and AX are registers\n", "1:14:U:off"},
        {"DB 0FFh, 1010b, 1.5E3, 'name', ?\n", ""},
        {"DW #pad - pad\n", "1:4:U:pad 1:10:U:pad"},
        {".OFFSET base+1\n.USE32\n", "1:8:U:base"},
        {"JMP FAR seg1:ofs1\n", "1:8:U:seg1 1:13:U:ofs1"},
        {"MOV ES:[BX],AL\n", ""},
        {"a: .END\nb: DB c\n", "1:0:L:a"},
        {"$x: @y: _z DB 1\n", "1:0:L:$x 1:4:L:@y 1:8:D:_z"},
        {"NOP x: DB 1\n", "1:4:U:x"},
        {"msg EQU 'a;b' c\n", "1:0:E:msg"},
        {"LongerThanNineLetters: mov\n", "1:0:L:LongerThanNineLetters"},
        {"a\r\nb:\r\n", "1:0:U:a 2:0:L:b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << c.text;
}

TEST(SourceNames, CApiAgreesAndCounts) {
    const char* text = "start: JMP start\nCR EQU 13\nt DB CR\n";
    // With no buffer and a capacity of 0 the call only counts: start twice, CR twice and t make 5.
    size_t n = quarl_names(text, std::strlen(text), nullptr, 0);
    ASSERT_EQ(n, 5u);
    // Too small on purpose: the result is still the full count, which tells a caller how much room
    // a second call needs.
    std::vector<quarl_name> names(2);
    EXPECT_EQ(quarl_names(text, std::strlen(text), names.data(), names.size()), 5u);  // only two written
    names.resize(n);
    quarl_names(text, std::strlen(text), names.data(), names.size());
    int kinds[] = {QUARL_NAME_LABEL, QUARL_NAME_USE, QUARL_NAME_EQU, QUARL_NAME_DATA, QUARL_NAME_USE};
    for (size_t i = 0; i < n; i++) EXPECT_EQ(names[i].kind, kinds[i]) << i;
    // The last name is the CR of `t DB CR`. Its column restarts with the line, but its start
    // counts from the beginning of the text: 17 + 10 characters of earlier lines + 5 = 32.
    EXPECT_EQ(names[4].line, 3);
    EXPECT_EQ(names[4].column, 5);
    EXPECT_EQ(std::string(text + names[4].start, names[4].length), "CR");
}

TEST(SourceNames, ReservedWords) {
    for (const char* w : {"mov", "EAX", "use16", "Dup", "short", "lock", "fstp", "cmovnbe"}) EXPECT_TRUE(quarl_reserved(w, std::strlen(w))) << w;
    // A reserved word must match as a whole: movx and cmovnbee1 only begin with one, and an empty
    // word is none.
    for (const char* w : {"start", "movx", "", "cmovnbee1"}) EXPECT_FALSE(quarl_reserved(w, std::strlen(w))) << w;
    const quarl_word* words;
    size_t n = quarl_words(&words);
    ASSERT_GT(n, 100u);
    bool mov = false, eax = false, end = false;
    for (size_t i = 0; i < n; i++) {
        // The order is strict, so a name listed twice fails as well as one out of place; the first
        // word has none before it to compare with.
        if (i) {
            EXPECT_LT(std::strcmp(words[i - 1].name, words[i].name), 0) << words[i].name;
        }
        mov |= !std::strcmp(words[i].name, "MOV") && words[i].word_class == QUARL_WORD_MNEMONIC;
        eax |= !std::strcmp(words[i].name, "EAX") && words[i].word_class == QUARL_WORD_REGISTER;
        end |= !std::strcmp(words[i].name, "END") && words[i].word_class == QUARL_WORD_DIRECTIVE;
    }
    EXPECT_TRUE(mov && eax && end);
}

}  // namespace
