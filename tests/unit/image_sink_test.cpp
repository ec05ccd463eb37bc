// The hex sinks where an assembled image cannot take them cheaply: positions near the top of the
// 32-bit addresses, past them, and bytes that do not follow the ones before (a sink is handed
// each piece with its position). The records and checksums are worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/image_formats.h"

namespace {

using Pieces = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;

// The text a format's sink writes for the pieces and the total.
std::string written(const char* format, const Pieces& pieces, uint64_t total) {
    FILE* f = std::tmpfile();
    auto sink = image_format_named(format)->make();
    sink->begin(f);
    for (const auto& [at, bytes] : pieces) EXPECT_TRUE(sink->bytes(at, bytes.data(), bytes.size()));
    EXPECT_TRUE(sink->finish(total));
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

std::vector<uint8_t> counting(int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; i++) v.push_back(static_cast<uint8_t>(i));
    return v;
}

TEST(Ihex, TheLastSixteenBytesOfTheAddresses) {
    EXPECT_EQ(written("ihex", {{0xFFFFFFF0, counting(16)}}, 0x100000000),
              ":02000004FFFFFC\n:10FFF000000102030405060708090A0B0C0D0E0F89\n:00000001FF\n");
}

TEST(Ihex, ARecordEndsAtA64KiBBoundaryAndAGapStartsAnother) {
    EXPECT_EQ(written("ihex", {{0xFFFC, {1, 2, 3, 4, 5, 6}}, {0x20005, {7}}}, 0x20006),
              ":04FFFC0001020304F7\n:020000040001F9\n:020000000506F3\n:020000040002F8\n:0100050007F3\n"
              ":00000001FF\n");
}

TEST(Srec, AGapReadsAsZeros) {
    EXPECT_EQ(written("srec", {{0, {1}}, {4, {2}}}, 5), "S0030000FC\nS10800000100000002F4\nS9030000FC\n");
}

TEST(HexSink, NoAddressPast4GiB) {
    for (const char* format : {"ihex", "srec"})
        EXPECT_EQ(image_format_named(format)->make()->end_limit(), uint64_t{1} << 32);
    EXPECT_EQ(image_format_named("bin")->make()->end_limit(), UINT64_MAX);
}

}  // namespace
