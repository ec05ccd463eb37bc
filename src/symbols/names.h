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

// Hash of a name that agrees with name_compare: names equal under it hash alike.
inline uint64_t name_hash(const char* s, size_t* len_out = nullptr) {
    uint64_t h = 1469598103934665603ull;
    const char* p = s;
    for (; *p; p++) h = (h ^ static_cast<uint8_t>(upper_ascii(*p))) * 1099511628211ull;
    if (len_out) *len_out = static_cast<size_t>(p - s);
    return h;
}
