// The key by which the hash index finds a name: its length and a hash that agrees with
// name_compare (names equal under it have equal keys). Names of four characters or more are
// hashed and compared eight bytes at a time, in a fixed number of steps up to sixteen: a byte loop
// ends at another count for every name of another length, which the branch predictor cannot
// follow when names of all lengths come in turn (it cost random names a tenth more time).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/names.h"

struct NameKey {
    uint64_t hash;
    size_t length;
};

inline uint64_t upper_word(const char* p) {  // eight bytes, as upper_ascii sees them
    uint64_t w;
    std::memcpy(&w, p, 8);
    return upper8(w);
}

// Four to seven characters: the first four and the last four bytes, overlapping.
inline uint64_t upper_short(const char* p, size_t n) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return upper8(static_cast<uint64_t>(first) << 32 | last);
}

inline NameKey name_key(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4) return NameKey{name_hash(name), n};
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h;
    if (n < 8) {
        h = (n ^ upper_short(name, n)) * K;
    } else {
        // The first and the last eight bytes (overlapping below sixteen), and what lies between.
        h = (n ^ upper_word(name)) * K;
        for (size_t i = 8; i + 8 < n; i += 8) h = (h ^ upper_word(name + i)) * K;
        h = (h ^ upper_word(name + n - 8)) * K;
    }
    // A product carries only upwards: fold the high half into the low bits that pick the slot.
    h ^= h >> 32;
    return NameKey{h * K, n};
}

// a and b both have `length` characters.
inline bool same_name(const char* a, const char* b, size_t length) {
    if (length < 4) return name_compare(a, b) == 0;
    if (length < 8) return upper_short(a, length) == upper_short(b, length);
    uint64_t differ = (upper_word(a) ^ upper_word(b)) | (upper_word(a + length - 8) ^ upper_word(b + length - 8));
    for (size_t i = 8; differ == 0 && i + 8 < length; i += 8) differ = upper_word(a + i) ^ upper_word(b + i);
    return differ == 0;
}
