// Where a number that starts with a digit ends and which rule reads it: the scanner's match and
// the line reader of diagnostics (scan/line_tokens.h) both take it from here, so the two cannot
// cut a token differently.
#pragma once
#include <cstdint>

namespace scan_numbers {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(int c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Longest match among decimal, binary, octal, hexadecimal and real; on equal lengths the rule
// listed first wins (decimal, binary, octal, hexadecimal, real). One walk over the run of
// hexadecimal digits finds where each integer rule's digits end. `peek(i)` is the i-th character
// from the number's start (negative past the text's end); `kind` receives 10, 2, 8, 16, or 0 for
// a real. Returns the length.
template <class Peek>
inline int32_t number_length(Peek&& peek, int& kind) {
    int32_t run = 0, dec = -1, oct = -1, bin = -1;
    for (int c; is_hex_digit(c = peek(run)); run++) {
        if (bin < 0 && c != '0' && c != '1') bin = run;
        if (oct < 0 && (c < '0' || c > '7')) oct = run;
        if (dec < 0 && !is_digit(c)) dec = run;
    }
    if (dec < 0) dec = run;
    if (oct < 0) oct = run;
    if (bin < 0) bin = run;
    int32_t best = dec;
    kind = 10;
    if ((peek(bin) | 0x20) == 'b' && bin + 1 > best) best = bin + 1, kind = 2;
    if ((peek(oct) | 0x20) == 'o' && oct + 1 > best) best = oct + 1, kind = 8;
    if ((peek(run) | 0x20) == 'h' && run + 1 > best) best = run + 1, kind = 16;

    int32_t real = dec;
    if (peek(real) == '.') {
        real++;
        while (is_digit(peek(real))) real++;
    }
    if ((peek(real) | 0x20) == 'e') {
        int32_t e = real + 1;
        if (peek(e) == '+' || peek(e) == '-') e++;
        if (is_digit(peek(e))) {
            while (is_digit(peek(e))) e++;
            real = e;
        }
    }
    if (real > best) best = real, kind = 0;
    return best;
}

}  // namespace scan_numbers
