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
        char text[32];
        std::snprintf(text, sizeof text, "n%d_x", i * 7919);
        entries[i].text = text;
        entries[i].name = entries[i].text.c_str();
        index.insert(&entries[i]);
    }
    for (int i = 0; i < COUNT; i += 3) index.erase(&entries[i]);
    for (int i = 0; i < COUNT; i++) {
        std::string upper = entries[i].text;
        for (char& c : upper) c = upper_ascii(c);
        EXPECT_EQ(index.find(upper.c_str()), i % 3 ? &entries[i] : nullptr) << upper;
    }
    size_t visited = 0;
    index.for_each([&](Named* e) {
        EXPECT_NE((e - entries.data()) % 3, 0);
        visited++;
    });
    EXPECT_EQ(visited, static_cast<size_t>(COUNT - (COUNT + 2) / 3));
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(entries[1].name), nullptr);
}

}  // namespace
