// The hash index on its own, at a size whose slots take the large-page allocation: every name is
// found whatever its case, a removal keeps the probe chains of the others whole, and the visit
// sees exactly the entries held.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/names.h"
#include "symbols/name_index.h"

namespace {

struct Named {
    std::string text;
    const char* name;
};

TEST(NameIndex, ManyNamesAcrossGrowthAndRemovals) {
    constexpr int COUNT = 200000;  // 512k slots of 16 bytes: past the 2 MiB of a large page
    std::vector<Named> entries(COUNT);
    NameIndex<Named> index;
    for (int i = 0; i < COUNT; i++) {
        char text[48];
        // Short, middling and long names: each length takes another path through the key.
        const char* form = i % 3 == 0 ? "n%d" : i % 3 == 1 ? "name_%d_x" : "a_rather_longer_name_%d_end";
        std::snprintf(text, sizeof text, form, i * 7919);
        entries[i].text = text;
        entries[i].name = entries[i].text.c_str();
        index.insert(&entries[i]);
    }
    for (int i = 0; i < COUNT; i += 5) index.erase(&entries[i]);
    for (int i = 0; i < COUNT; i++) {
        std::string upper = entries[i].text;
        for (char& c : upper) c = upper_ascii(c);
        EXPECT_EQ(index.find(upper.c_str()), i % 5 ? &entries[i] : nullptr) << upper;
    }
    size_t visited = 0;
    index.for_each([&](Named* e) {
        EXPECT_NE((e - entries.data()) % 5, 0);
        visited++;
    });
    EXPECT_EQ(visited, static_cast<size_t>(COUNT - COUNT / 5));
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(entries[1].name), nullptr);
}

// Names of one length that differ in one place only, at every place a word boundary can put it.
TEST(NameIndex, KeysAndComparisonsSeeEveryCharacter) {
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"abc", "ABC", true},          {"abc", "abd", false},
        {"abcde", "ABCDE", true},      {"abcde", "abXde", false},  // a character both halves hold
        {"L000007", "l000007", true},  {"L000007", "L000008", false},
        {"label_01", "LABEL_01", true}, {"label_01", "label_02", false},
        {"label_0001", "Label_0001", true}, {"xabel_0001", "label_0001", false},
        {"a_long_name_of_twenty", "A_LONG_NAME_OF_TWENTY", true},
        {"a_long_name_of_twenty", "a_long_namX_of_twenty", false},  // in the middle word only
        {"a_long_name_of_twenty", "a_long_name_of_twentY", true},
        {"a_long_name_of_twenty", "a_long_name_of_twentz", false},
        {"sixteen_chars_ab", "sixteen_chars_aB", true}, {"sixteen_chars_ab", "sixteen_chars_ac", false},
        {"with@sign[chars]", "WITH@SIGN[CHARS]", true}, {"with@sign[chars]", "with`sign{chars}", false},
    };
    for (const Case& c : cases) {
        NameKey ka = name_key(c.a), kb = name_key(c.b);
        ASSERT_EQ(ka.length, kb.length) << c.a;
        EXPECT_EQ(same_name(c.a, c.b, ka.length), c.same) << c.a << " " << c.b;
        EXPECT_EQ(name_compare(c.a, c.b) == 0, c.same) << c.a << " " << c.b;
        if (c.same) {
            EXPECT_EQ(ka.hash, kb.hash) << c.a;
        }
    }
}

}  // namespace
