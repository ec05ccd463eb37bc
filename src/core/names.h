#pragma once
#include <cstddef>
#include <cstdint>

// Case-insensitive order of names: lower-case letters count as upper case, and the first differing
// pair decides by the difference of the two characters as signed bytes.
inline int name_compare(const char* a, const char* b) {
    for (;; a++, b++) {
        int8_t ca = static_cast<int8_t>(*a >= 'a' && *a <= 'z' ? *a - 32 : *a);
        int8_t cb = static_cast<int8_t>(*b >= 'a' && *b <= 'z' ? *b - 32 : *b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Upper-cases eight characters at once, as upper_ascii does one by one: bit 5 is cleared in the
// bytes that are a to z, and no other byte changes.
inline uint64_t upper8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    uint64_t low7 = x & (0x7F * ones);
    uint64_t from_a = low7 + (0x80 - 'a') * ones;      // bit 7 set where the low bits are 'a' or more
    uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // bit 7 set where they are past 'z'
    return x ^ (((from_a & ~past_z & ~x) & (0x80 * ones)) >> 2);
}

// Hash of a name that agrees with name_compare: names equal under it hash alike.
inline uint64_t name_hash(const char* s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s; s++) h = (h ^ static_cast<uint8_t>(upper_ascii(*s))) * 1099511628211ull;
    return h;
}
