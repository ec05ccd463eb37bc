// The classes of the source's characters, as the scanner reads them (and the prescan of raw
// text, scan/prescan.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace scan_chars {

enum CharClass : uint8_t { C_OTHER, C_LETTER, C_DIGIT, C_IDENT, C_BLANK };

constexpr auto make_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 'A'; c <= 'Z'; c++) t[c] = C_LETTER;
    for (int c = 'a'; c <= 'z'; c++) t[c] = C_LETTER;
    for (int c = '0'; c <= '9'; c++) t[c] = C_DIGIT;
    t['$'] = t['@'] = t['_'] = C_IDENT;
    t[' '] = t['\t'] = t['\f'] = C_BLANK;
    return t;
}
constexpr std::array<uint8_t, 256> char_class = make_classes();

inline bool is_ident_start(int c) { return c >= 0 && (char_class[c] == C_LETTER || char_class[c] == C_IDENT); }

// Identifier characters in their upper-case form (the form keywords are compared in); 0 for
// every other byte.
constexpr auto make_ident_fold() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; c++)
        if (char_class[c] != C_OTHER && char_class[c] != C_BLANK)
            t[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return t;
}
constexpr std::array<uint8_t, 256> ident_fold = make_ident_fold();

// The one identifier lexer: the length of the name (label, macro or reserved word) that starts at
// s, of the n bytes there, as the scanner reads it; 0 when none starts there. The scanner's own
// loop reads the same classes from its padded buffer; the names scan, the places of diagnostics
// and the library's quarl_identifier call this.
inline size_t identifier_length(const char* s, size_t n) {
    if (n == 0 || !is_ident_start(static_cast<uint8_t>(s[0]))) return 0;
    size_t i = 1;
    while (i < n && ident_fold[static_cast<uint8_t>(s[i])]) i++;
    return i;
}

}  // namespace scan_chars
