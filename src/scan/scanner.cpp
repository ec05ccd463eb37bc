#include "scan/scanner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "diag/diag.h"
#include "grammar.h"
#include "output/pass_output.h"
#include "scan/buffers.h"
#include "scan/keywords.h"
#include "symbols/macros.h"

ScanMode scan_mode = SCAN_NORMAL;
int32_t line_token_count = 0;
SemValue token_value;
int32_t last_ident_position = 0;

namespace {

// Texts of identifiers, strings and EQU texts live until the line after theirs is scanned: by
// then the parser has run every action of their line, and the tables have copied what they keep.
class TextArena {
public:
    char* copy(Context& cx, const char* s, size_t n, const char* what) {
        if (chunks_.empty() || used_ + n + 1 > chunks_[current_].size) next_chunk(cx, n + 1, what);
        char* p = chunks_[current_].data + used_;
        std::memcpy(p, s, n);
        p[n] = 0;
        used_ += n + 1;
        return p;
    }
    void reset() {
        current_ = 0;
        used_ = 0;
    }
    ~TextArena() {
        for (Chunk& c : chunks_) std::free(c.data);
    }

private:
    struct Chunk {
        char* data;
        size_t size;
    };
    void next_chunk(Context& cx, size_t need, const char* what) {
        while (!chunks_.empty() && current_ + 1 < chunks_.size()) {
            current_++;
            used_ = 0;
            if (chunks_[current_].size >= need) return;
        }
        size_t size = need > CHUNK ? need : CHUNK;
        char* d = static_cast<char*>(std::malloc(size));
        if (!d) fatal(cx, MSG_ALLOC_FAILURE, what);
        chunks_.push_back(Chunk{d, size});
        current_ = chunks_.size() - 1;
        used_ = 0;
    }
    static constexpr size_t CHUNK = 1 << 16;
    std::vector<Chunk> chunks_;
    size_t current_ = 0;
    size_t used_ = 0;
};

TextArena texts;
bool after_line_end = true;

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

// The keyword key of the n (at most 9) identifier characters at s; the buffer is padded, so
// the words may be loaded whole.
inline KeywordKey keyword_key(const char* s, int32_t n) {
    uint64_t lo, hi = 0;
    std::memcpy(&lo, s, 8);
    lo = upper8(lo);
    if (n < 8)
        lo &= (1ull << (8 * n)) - 1;
    else if (n == 9)
        hi = ident_fold[static_cast<uint8_t>(s[8])];
    return KeywordKey{lo, hi};
}
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(int c) {
    return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The token being matched starts at `tok`; peek(i) is its i-th character, refilling the buffer
// when the match runs into the end marker (the token then moves to the front of the buffer).
// -1 means the input has ended.
char* tok;

int peek_slow(Context& cx, int32_t i) {
    for (;;) {
        char* p = tok + i;
        if (*p != 0 || p < current_buffer->data + scan_count) return static_cast<unsigned char>(*p);
        scan_position = p;
        RefillOutcome r = scan_refill(cx, i);
        tok = current_buffer->data + 1;
        if (r != REFILL_MORE) return -1;
    }
}

inline int peek(Context& cx, int32_t i) {
    unsigned char c = static_cast<unsigned char>(tok[i]);
    if (c != 0) return c;
    return peek_slow(cx, i);
}

// Consumes the n characters of the token matched at tok.
inline void take(Context& cx, int32_t n) { scan_position = tok + n; }

[[gnu::noinline]] int number_token(Context& cx, int32_t& len) {
    // Longest match among decimal, binary, octal, hexadecimal and real; on equal lengths the
    // rule listed first wins (decimal, binary, octal, hexadecimal, real). One walk over the run
    // of hexadecimal digits finds where each integer rule's digits end.
    int32_t run = 0, dec = -1, oct = -1, bin = -1;
    for (int c; is_hex_digit(c = peek(cx, run)); run++) {
        if (bin < 0 && c != '0' && c != '1') bin = run;
        if (oct < 0 && (c < '0' || c > '7')) oct = run;
        if (dec < 0 && !is_digit(c)) dec = run;
    }
    if (dec < 0) dec = run;
    if (oct < 0) oct = run;
    if (bin < 0) bin = run;
    int32_t best = dec;
    int kind = 10;
    if ((peek(cx, bin) | 0x20) == 'b' && bin + 1 > best) best = bin + 1, kind = 2;
    if ((peek(cx, oct) | 0x20) == 'o' && oct + 1 > best) best = oct + 1, kind = 8;
    if ((peek(cx, run) | 0x20) == 'h' && run + 1 > best) best = run + 1, kind = 16;

    int32_t real = dec;
    if (peek(cx, real) == '.') {
        real++;
        while (is_digit(peek(cx, real))) real++;
    }
    if ((peek(cx, real) | 0x20) == 'e') {
        int32_t e = real + 1;
        if (peek(cx, e) == '+' || peek(cx, e) == '-') e++;
        if (is_digit(peek(cx, e))) {
            while (is_digit(peek(cx, e))) e++;
            real = e;
        }
    }
    if (real > best) best = real, kind = 0;

    len = best;
    if (kind == 0) {
        char text[64];
        std::string long_text;
        const char* s;
        if (best < static_cast<int32_t>(sizeof text)) {
            std::memcpy(text, tok, static_cast<size_t>(best));
            text[best] = 0;
            s = text;
        } else {
            long_text.assign(tok, static_cast<size_t>(best));
            s = long_text.c_str();
        }
        token_value.real = std::strtod(s, nullptr);
        return FLOAT;
    }
    uint32_t v = 0;
    if (kind == 10) {
        for (int32_t i = 0; i < best; i++) v = v * 10 + static_cast<uint32_t>(tok[i] - '0');
    } else {
        int shift = kind == 2 ? 1 : kind == 8 ? 3 : 4;
        for (int32_t i = 0; i < best - 1; i++) v = (v << shift) | static_cast<uint32_t>(hex_value(tok[i]));
    }
    token_value.num = static_cast<int32_t>(v);
    return NUMBER;
}

[[gnu::noinline]] void illegal(Context& cx, int c) {
    char text[2] = {static_cast<char>(c), 0};
    warn_final_pass(cx, MSG_ILLEGAL_INPUT, text);
}

int line_end(Context& cx) {
    after_line_end = true;
    cx.line_number++;
    line_token_count = 0;
    return '\n';
}

}  // namespace

void scanner_begin_pass(Context& cx) {
    cx.line_number = 1;
    line_token_count = -1;  // the first read of the pass raises it to 0
}

int next_token(Context& cx) {
    if (!current_buffer) scanner_ensure_started(cx);
    if (after_line_end) {
        texts.reset();
        after_line_end = false;
    }
    if (line_token_count < 0) line_token_count = 0;
    for (;;) {
        tok = scan_position;
        int c = peek(cx, 0);
        if (c < 0) {
            // The end of the current text: resume the text that named the macro, or end the input.
            if (scan_pop_macro(cx)) continue;
            return 0;
        }
        line_token_count++;

        if (scan_mode == SCAN_EQU_TEXT) {
            if (c == '\n' || c == ';') {
                // Nothing stands between EQU and the line end: the text is taken from what follows.
                output_echo(cx, static_cast<char>(c));
                take(cx, 1);
                continue;
            }
            int32_t n = 1;
            for (int d = peek(cx, n); d >= 0 && d != '\n' && d != ';'; d = peek(cx, ++n)) {
            }
            token_value.str = texts.copy(cx, tok, static_cast<size_t>(n), "scanning equ string");
            take(cx, n);
            scan_mode = SCAN_NORMAL;
            return EQUTEXT;
        }

        if (char_class[c] == C_BLANK) {
            int32_t n = 1;
            for (int d; (d = peek(cx, n)) >= 0 && char_class[d] == C_BLANK;) n++;
            take(cx, n);
            line_token_count--;
            continue;
        }

        if (is_ident_start(c)) {
            int32_t n = 1;
            for (;;) {
                if (!ident_fold[static_cast<uint8_t>(tok[n])]) {
                    if (tok[n] != 0) break;
                    int d = peek_slow(cx, n);  // the end marker: refill, then look again
                    if (d <= 0 || !ident_fold[d]) break;
                }
                n++;
            }
            if (n <= static_cast<int32_t>(MAX_KEYWORD)) {
                if (const Keyword* kw = keyword_lookup(keyword_key(tok, n))) {
                    take(cx, n);
                    if (kw->op >= 0) token_value.op = static_cast<uint8_t>(kw->op);
                    if (kw->ext >= 0) token_value.ext = static_cast<uint8_t>(kw->ext);
                    if (kw->token == EQU) scan_mode = SCAN_EQU_TEXT;
                    return kw->token;
                }
            }
            char* text = texts.copy(cx, tok, static_cast<size_t>(n), "scanning identifier");
            take(cx, n);
            if (line_token_count >= 2 && !macro_table_empty(cx)) {
                if (Macro* m = macro_find(cx, text)) {
                    macro_expand(cx, m);
                    continue;
                }
            }
            token_value.str = text;
            last_ident_position = line_token_count;
            return IDENT;
        }

        if (is_digit(c)) {
            // Most numbers are plain decimals: digits, then a character that no other number
            // rule could continue with (a letter could make it binary, octal, hexadecimal or
            // a real's exponent, a full stop a real).
            int32_t n = 1;
            uint32_t v = static_cast<uint32_t>(c - '0');
            for (int d; is_digit(d = peek(cx, n)); n++) v = v * 10 + static_cast<uint32_t>(d - '0');
            int after = peek(cx, n);
            if (after != '.' && (after < 0 || char_class[after] != C_LETTER)) {
                take(cx, n);
                token_value.num = static_cast<int32_t>(v);
                return NUMBER;
            }
            int kind = number_token(cx, n);
            take(cx, n);
            return kind;
        }

        switch (c) {
        case ';':
            take(cx, 1);
            if (scan_skip_line(cx)) return line_end(cx);
            continue;  // the input ended inside the comment
        case '\'': {
            int32_t n = 1;
            int d;
            while ((d = peek(cx, n)) >= 0 && d != '\'' && d != '\n') n++;
            bool closed = d == '\'';
            if (closed) {
                n++;
                peek(cx, n);  // like every other match, the one after the token must be in view
            } else {
                warn_final_pass(cx, MSG_UNTERMINATED_STRING, nullptr);
            }
            token_value.str = texts.copy(cx, tok + 1, static_cast<size_t>(closed ? n - 2 : n - 1), "scanning string");
            take(cx, n);
            return STRING;
        }
        case '?': {
            int32_t n = 1;
            while (peek(cx, n) == '?') n++;
            take(cx, n);
            token_value.num = 0;
            return NUMBER;
        }
        case '<':
        case '>':
            if (peek(cx, 1) == c) {
                take(cx, 2);
                return c;
            }
            take(cx, 1);
            illegal(cx, c);
            continue;
        case '+': case '-': case '~': case '#': case '*': case '/': case '%': case '&':
        case '^': case '.': case ',': case '(': case ')': case '[': case ']': case '|':
            take(cx, 1);
            return c;
        case ':':
            take(cx, 1);
            if (line_token_count == 2) line_token_count = 0;
            return ':';
        case '\n':
            take(cx, 1);
            return line_end(cx);
        default:
            break;
        }

        take(cx, 1);
        illegal(cx, c);
    }
}
