// UTF-8 as the diagnostics and the editor server show a source's characters: a character of
// valid UTF-8 whole, any other byte as \xHH.
#pragma once
#include <cstddef>

// The length of the UTF-8 character at p, of which n bytes are in view: 1 to 4, or 0 where
// the bytes are none (a stray continuation byte, an overlong form, a surrogate, a code point
// past U+10FFFF, a sequence cut short).
constexpr size_t utf8_character_length(const unsigned char* p, size_t n) {
    if (n == 0) return 0;
    unsigned c = p[0];
    if (c < 0x80) return 1;
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || n < length) return 0;
    // The second byte's range narrows for the lead bytes whose short forms would be overlong,
    // surrogates or too large.
    unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < length; i++)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// The bytes a byte `c` that starts no token is taken with, as the scanner and the line reader of
// diagnostics take it: the character of valid UTF-8 it starts whole, else the byte alone.
// `peek(i)` is the i-th byte from c's (negative past the text's end); `bytes` receives them.
// Returns their count.
template <class Peek>
constexpr size_t utf8_character_at(int c, Peek&& peek, unsigned char (&bytes)[4]) {
    bytes[0] = static_cast<unsigned char>(c);
    size_t seen = 1;
    if (c >= 0xC2 && c <= 0xF4)  // only these start a character of more than one byte
        for (int d; seen < 4 && (d = peek(static_cast<int>(seen))) >= 0x80 && d <= 0xBF; seen++)
            bytes[seen] = static_cast<unsigned char>(d);
    size_t n = utf8_character_length(bytes, seen);
    return n ? n : 1;
}
