#include "scan/scanner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/context.h"
#include "core/names.h"
#include "core/utf8.h"
#include "diag/diag.h"
#include "grammar.h"
#include "output/line_records.h"
#include "output/pass_output.h"
#include "scan/buffers.h"
#include "scan/char_classes.h"
#include "scan/keywords.h"
#include "scan/number_rule.h"
#include "symbols/macros.h"

namespace {

using namespace scan_chars;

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
using scan_numbers::is_digit;
inline int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The i-th character of the token that starts at the scanner's tok, refilling the buffer when
// the match runs into the end marker (the token then moves to the front of the buffer and tok
// with it); -1 means the input has ended. Out of line: the matching loops keep their registers.
[[gnu::noinline]] int peek_refill(Context& cx, ScanState& s, int32_t i) {
    BufferState& b = *cx.buffers;
    for (;;) {
        char* p = s.tok + i;
        if (*p != 0 || p < b.current_buffer->data + b.scan_count) return static_cast<unsigned char>(*p);
        b.scan_position = p;
        RefillOutcome r = scan_refill(cx, i);
        s.tok = b.current_buffer->data + 1;
        if (r != REFILL_MORE) return -1;
    }
}

// The match of one token. It works on a copy of the scanner's tok, which a register can hold
// while the state is reached through pointers; the two agree again after every refill.
struct Match {
    Context& cx;
    ScanState& s;
    char* tok;

    Match(Context& c, ScanState& st) : cx(c), s(st), tok(st.tok) {}
    int peek(int32_t i) {
        unsigned char c = static_cast<unsigned char>(tok[i]);
        if (c != 0) return c;
        return refill(i);
    }
    int refill(int32_t i) {
        int c = peek_refill(cx, s, i);
        tok = s.tok;
        return c;
    }
    // Consumes the n characters of the token.
    void take(int32_t n) { cx.buffers->scan_position = tok + n; }
};

// A refill while the number is matched moves the token: the scanner's tok says where it is after.
[[gnu::noinline]] int number_token(Context& cx, int32_t& len) {
    ScanState& s = *cx.scan;
    Match m(cx, s);
    int kind = 0;
    int32_t best = scan_numbers::number_length([&m](int32_t i) { return m.peek(i); }, kind);
    len = best;
    if (kind == 0) {
        char text[64];
        std::string long_text;
        const char* digits;
        if (best < static_cast<int32_t>(sizeof text)) {
            std::memcpy(text, m.tok, static_cast<size_t>(best));
            text[best] = 0;
            digits = text;
        } else {
            long_text.assign(m.tok, static_cast<size_t>(best));
            digits = long_text.c_str();
        }
        s.token_value.real = std::strtod(digits, nullptr);
        return FLOAT;
    }
    uint32_t v = 0;
    if (kind == 10) {
        for (int32_t i = 0; i < best; i++) v = v * 10 + static_cast<uint32_t>(m.tok[i] - '0');
    } else {
        int shift = kind == 2 ? 1 : kind == 8 ? 3 : 4;
        for (int32_t i = 0; i < best - 1; i++) v = (v << shift) | static_cast<uint32_t>(hex_value(m.tok[i]));
    }
    s.token_value.num = static_cast<int32_t>(v);
    return NUMBER;
}

[[gnu::noinline]] void illegal(Context& cx, int c) {
    char text[2] = {static_cast<char>(c), 0};
    warn_final_pass(cx, MSG_ILLEGAL_INPUT, text);
}

// A byte that starts no token, taken with the rest of its character where it starts one of
// valid UTF-8: the warning names the character's bytes, which the diagnostics show whole or as
// the first byte (diag.h), and each byte counts as a token of the line, as if the bytes were
// read one by one (a label and a macro's use are found by their place among the tokens; the
// warnings of the later bytes, on the same line, would not be printed).
[[gnu::noinline]] void illegal_character(Context& cx, Match& m, int c) {
    unsigned char bytes[4];
    size_t n = utf8_character_at(c, [&m](int i) { return m.peek(i); }, bytes);
    m.take(static_cast<int32_t>(n));
    cx.scan->line_token_count += static_cast<int32_t>(n) - 1;
    char text[5] = {};
    for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(bytes[i]);
    warn_final_pass(cx, MSG_ILLEGAL_INPUT, text);
}

int line_end(Context& cx, ScanState& s) {
    s.after_line_end = true;
    cx.line_number++;
    s.line_token_count = 0;
    return '\n';
}

}  // namespace

void scanner_begin_pass(Context& cx) {
    cx.line_number = 1;
    cx.scan->line_token_count = -1;  // the first read of the pass raises it to 0
}

int next_token(Context& cx) {
    ScanState& s = *cx.scan;
    if (!cx.buffers->current_buffer) scanner_ensure_started(cx);
    if (s.after_line_end) {
        s.texts.reset();
        s.after_line_end = false;
    }
    if (s.line_token_count < 0) s.line_token_count = 0;
    for (;;) {
        s.tok = cx.buffers->scan_position;
        Match m(cx, s);
        int c = m.peek(0);
        if (c < 0) {
            // The end of the current text: resume the text that named the macro, or end the input.
            if (scan_pop_macro(cx)) continue;
            return 0;
        }
        s.line_token_count++;

        if (s.scan_mode == SCAN_EQU_TEXT) {
            if (c == '\n' || c == ';') {
                // Nothing stands between EQU and the line end: the text is taken from what follows.
                output_echo(cx, static_cast<char>(c));
                m.take(1);
                continue;
            }
            int32_t n = 1;
            for (int d = m.peek(n); d >= 0 && d != '\n' && d != ';'; d = m.peek(++n)) {
            }
            s.token_value.str = s.texts.copy(cx, m.tok, static_cast<size_t>(n), "scanning equ string");
            m.take(n);
            s.scan_mode = SCAN_NORMAL;
            return EQUTEXT;
        }

        if (char_class[c] == C_BLANK) {
            int32_t n = 1;
            for (int d; (d = m.peek(n)) >= 0 && char_class[d] == C_BLANK;) n++;
            m.take(n);
            s.line_token_count--;
            continue;
        }

        if (is_ident_start(c)) {
            int32_t n = 1;
            for (;;) {
                if (!ident_fold[static_cast<uint8_t>(m.tok[n])]) {
                    if (m.tok[n] != 0) break;
                    int d = m.refill(n);  // the end marker: refill, then look again
                    if (d <= 0 || !ident_fold[d]) break;
                }
                n++;
            }
            if (n <= static_cast<int32_t>(MAX_KEYWORD)) {
                if (const Keyword* kw = keyword_lookup(keyword_key(m.tok, n))) {
                    m.take(n);
                    if (kw->op >= 0) s.token_value.op = static_cast<uint8_t>(kw->op);
                    if (kw->ext >= 0) s.token_value.ext = static_cast<uint8_t>(kw->ext);
                    if (kw->token == EQU) s.scan_mode = SCAN_EQU_TEXT;
                    return kw->token;
                }
            }
            char* text = s.texts.copy(cx, m.tok, static_cast<size_t>(n), "scanning identifier");
            m.take(n);
            if (s.line_token_count >= 2 && macros_to_look_up(cx)) {
                if (Macro* macro = macro_read(cx, text)) {
                    records_symbol(cx, macro, false);
                    macro_expand(cx, macro);
                    continue;
                }
            }
            s.token_value.str = text;
            s.last_ident_position = s.line_token_count;
            return IDENT;
        }

        if (is_digit(c)) {
            // Most numbers are plain decimals: digits, then a character that no other number
            // rule could continue with (a letter could make it binary, octal, hexadecimal or
            // a real's exponent, a full stop a real).
            int32_t n = 1;
            uint32_t v = static_cast<uint32_t>(c - '0');
            for (int d; is_digit(d = m.peek(n)); n++) v = v * 10 + static_cast<uint32_t>(d - '0');
            int after = m.peek(n);
            if (after != '.' && (after < 0 || char_class[after] != C_LETTER)) {
                m.take(n);
                s.token_value.num = static_cast<int32_t>(v);
                return NUMBER;
            }
            int kind = number_token(cx, n);
            m.tok = s.tok;
            m.take(n);
            return kind;
        }

        switch (c) {
        case ';':
            m.take(1);
            if (scan_skip_line(cx)) return line_end(cx, s);
            continue;  // the input ended inside the comment
        case '\'': {
            int32_t n = 1;
            int d;
            while ((d = m.peek(n)) >= 0 && d != '\'' && d != '\n') n++;
            bool closed = d == '\'';
            if (closed) {
                n++;
                m.peek(n);  // like every other match, the one after the token must be in view
            } else {
                warn_final_pass(cx, MSG_UNTERMINATED_STRING, nullptr);
            }
            s.token_value.str =
                s.texts.copy(cx, m.tok + 1, static_cast<size_t>(closed ? n - 2 : n - 1), "scanning string");
            m.take(n);
            return STRING;
        }
        case '?': {
            int32_t n = 1;
            while (m.peek(n) == '?') n++;
            m.take(n);
            s.token_value.num = 0;
            return NUMBER;
        }
        case '<':
        case '>':
            if (m.peek(1) == c) {
                m.take(2);
                return c;
            }
            m.take(1);
            illegal(cx, c);
            continue;
        case '+': case '-': case '~': case '#': case '*': case '/': case '%': case '&':
        case '^': case '.': case ',': case '(': case ')': case '[': case ']':
        case '|': m.take(1); return c;
        case ':':
            m.take(1);
            if (s.line_token_count == 2) s.line_token_count = 0;
            return ':';
        case '\n': m.take(1); return line_end(cx, s);
        default:
            break;
        }

        illegal_character(cx, m, c);
    }
}
