// The text of the hex record formats (Intel HEX, Motorola S-records): one record a line, every
// byte as two uppercase hex digits, a checksum byte last, lines ended by LF alone. The text is
// gathered in a block and written a block at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The checksum byte that ends a record, from the low byte of the sum of the record's bytes.
enum RecordChecksum : uint8_t {
    CHECKSUM_NEGATED,   // Intel HEX: the record's bytes and the checksum add up to 0
    CHECKSUM_INVERTED,  // S-records: the ones' complement of the sum
};

class HexRecords {
public:
    void begin(FILE* file);
    // One record: its lead (":", "S1" ...), then head and data as hex digits, then the
    // checksum of both, then the line end.
    void put(const char* lead, const uint8_t* head, size_t head_n, const uint8_t* data, size_t n, RecordChecksum kind);
    // Writes what is gathered; false when this or an earlier write failed.
    bool flush();
    bool ok() const { return !failed; }

private:
    static constexpr size_t BLOCK = 1 << 16;
    // The longest record: a lead of two characters, a head of at most five bytes (count,
    // address, type), at most 255 bytes of data (the count is one byte), the checksum, LF.
    static constexpr size_t LONGEST = 2 + 2 * (5 + 255 + 1) + 1;
    FILE* file = nullptr;
    bool failed = false;
    size_t used = 0;
    char text[BLOCK];
};

// The hex formats give a byte at most a 32-bit address.
constexpr uint64_t HEX_IMAGE_END = uint64_t{1} << 32;
