/*
 * Rereads one source line by the scanner's rules and works out which columns a token or an operand
 * covers. A recursive reader walks the bytes, expands macros in place and collects tokens and
 * marks; then a line-end token is appended and the index of the statement's head is found. The
 * operand functions work on that finished result alone: they split the tokens after the head at
 * outer commas and turn a 1-based token number into columns. They rely on the end token being
 * last, as it bounds their loops and is the fallback span.
 */
#include "scan/line_tokens.h"

#include <cstring>

#include "core/names.h"
#include "core/utf8.h"
#include "grammar.h"
#include "scan/char_classes.h"
#include "scan/keywords.h"
#include "scan/number_rule.h"
#include "symbols/macros.h"

using namespace scan_chars;

namespace {

// The scanner's walk over a line, the texts of the macros it names included. `count` is the
// scanner's count of the line's tokens (line_token_count): a name is expanded from the second on.
struct LineReader {
    LineReader(Context& c, LineTokens& o) : cx(c), out(o) {}
    Context& cx;
    LineTokens& out;
    int32_t count = 0;
    // Kept across nested reads, as `count` is: an EQU at the end of a macro's text takes its text
    // from what follows the name.
    bool equ_text = false;
    bool ended = false;  // a comment, or an EQU whose text is on the next line
    std::vector<const Macro*> open;  // the macros whose texts are being read

    void token(int kind, int32_t first, int32_t last, const char* s, size_t n) {
        out.tokens.push_back(LineToken{kind, first, last, std::string(s, n)});
    }

    // Reads `n` bytes at `s`; inside a macro's text (`outer`), every token has the columns of
    // the name that stands in the line.
    void read(const char* s, size_t n, bool outer, int32_t name_first, int32_t name_last) {
        size_t i = 0;
        auto at = [&](size_t k) -> int { return k < n ? static_cast<uint8_t>(s[k]) : -1; };
        while (i < n && !ended) {
            int c = at(i);
            // A nested expansion passes on the columns it was given, so tokens at any depth keep
            // those of the outermost name.
            int32_t first = outer ? static_cast<int32_t>(i) : name_first;
            auto last_of = [&](size_t end) { return outer ? static_cast<int32_t>(end) : name_last; };
            // Counted before the kind is known, so blanks take it back below; a macro's name
            // counts as well as the tokens of its text.
            count++;
            // Tested before blanks are skipped, because the text starts right after EQU: `N EQU 5`
            // gives " 5".
            if (equ_text) {
                if (c == ';') {
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < n && s[j] != ';') j++;
                token(EQUTEXT, first, last_of(j), s + i, j - i);
                equ_text = false;
                i = j;
                continue;
            }
            if (char_class[c] == C_BLANK) {
                while (i < n && char_class[at(i)] == C_BLANK) i++;
                count--;
                continue;
            }
            if (size_t len = identifier_length(s + i, n - i)) {
                // Keywords are tried before macros, so a macro with a keyword's spelling is not
                // expanded here.
                const Keyword* kw = len <= MAX_KEYWORD ? keyword_spelled(s + i, len) : nullptr;
                if (kw) {
                    token(kw->token, first, last_of(i + len), s + i, len);
                    if (kw->token == EQU) equ_text = true;
                    i += len;
                    continue;
                }
                std::string name(s + i, len);
                Macro* m = count >= 2 && !macro_table_empty(cx) ? macro_find(cx, name.c_str()) : nullptr;
                int32_t last = last_of(i + len);
                // Step past the name now: `i` must already be behind it when the macro's text has
                // been read.
                i += len;
                if (!m) {
                    token(IDENT, first, last, name.data(), len);
                    continue;
                }
                bool recursive = false;
                for (const Macro* o : open) recursive = recursive || o == m;
                if (recursive) {
                    // The name yields a mark and no token, which ends the recursion. A NUL byte's
                    // mark also has c = 0, but its `name` is empty.
                    out.marks.push_back(LineMark{0, first, last, name});
                    continue;
                }
                open.push_back(m);
                read(m->text, m->text_length, false, first, last);
                open.pop_back();
                continue;
            }
            if (scan_numbers::is_digit(c)) {
                int kind = 0;
                // Past the end `at` gives -1, which no number rule accepts, so a number stops with
                // the text it began in. `10b` comes back as kind 2 and `1e3` as kind 0, a real.
                int32_t len = scan_numbers::number_length([&](int32_t k) { return at(i + static_cast<size_t>(k)); }, kind);
                token(kind == 0 ? FLOAT : NUMBER, first, last_of(i + static_cast<size_t>(len)), s + i, static_cast<size_t>(len));
                i += static_cast<size_t>(len);
                continue;
            }
            switch (c) {
            case ';': ended = true; return;
            case '\'': {
                size_t j = i + 1;
                while (j < n && s[j] != '\'') j++;
                if (j < n) {
                    j++;
                } else {
                    out.marks.push_back(LineMark{'\'', first, last_of(j), {}});
                }
                // An unterminated string is still a token, as in the scanner, but the text here
                // keeps its quotes.
                token(STRING, first, last_of(j), s + i, j - i);
                i = j;
                continue;
            }
            case '?': {
                size_t j = i;
                while (j < n && s[j] == '?') j++;
                token(NUMBER, first, last_of(j), s + i, j - i);
                i = j;
                continue;
            }
            case '<':
            case '>':
                // A doubled sign is one token under the single character's kind; a lone one leaves
                // the switch and is marked as illegal.
                if (at(i + 1) == c) {
                    token(c, first, last_of(i + 2), s + i, 2);
                    i += 2;
                    continue;
                }
                break;
            case '+': case '-': case '~': case '#': case '*': case '/': case '%': case '&':
            case '^': case '.': case ',': case '(': case ')': case '[': case ']':
            case '|':
                token(c, first, last_of(i + 1), s + i, 1);
                i++;
                continue;
            case ':':
                token(':', first, last_of(i + 1), s + i, 1);
                // A colon as second token ends a label and restarts the count, so in `a: b: MOV`
                // each of the three words counts as 1 and is not looked up as a macro.
                if (count == 2) count = 0;
                i++;
                continue;
            default: break;
            }
            // As the scanner takes it: a character of valid UTF-8 whole, each of its bytes counted.
            unsigned char bytes[4];
            size_t len = utf8_character_at(c, [&](int k) { return at(i + static_cast<size_t>(k)); }, bytes);
            // A two-byte character thus counts as 2, and a name after it at the line's start is
            // already the third token and may be expanded.
            count += static_cast<int32_t>(len) - 1;
            // The bytes as the scanner's warning names them (a NUL byte ends its text).
            out.marks.push_back(LineMark{static_cast<char>(c), first, last_of(i + len), c ? std::string(s + i, len) : std::string()});
            i += len;
        }
    }
};

// The first word of the statement after its labels: `a: b: MOV`, `name DB`, `.OFFSET`, `LOCK ADD`.
int32_t head_of(const std::vector<LineToken>& t) {
    // Stopping one short of the size keeps the result on a token: an empty line gives 0, the line
    // end itself. For `a: b: MOV AX,1` the labels take four tokens and the head is 4.
    size_t i = 0;
    while (i + 1 < t.size() && t[i].kind == IDENT && t[i + 1].kind == ':') i += 2;
    if (i + 1 < t.size() && (t[i].kind == '.' || (t[i].kind == IDENT && (is_data_word(t[i + 1].kind) || t[i + 1].kind == EQU))))
        i++;
    while (i + 1 < t.size() && (t[i].kind == LOCK || t[i].kind == REP || t[i].kind == REPE || t[i].kind == REPNE)) i++;
    return static_cast<int32_t>(i);
}

}  // namespace

// Holds only while grammar.h numbers the register tokens in one run from AL to ST.
bool is_register_token(int kind) { return kind >= AL && kind <= ST; }
bool is_data_word(int kind) { return kind == DB || kind == DW || kind == DD || kind == DQ || kind == DF; }

LineTokens line_tokens(Context& cx, const char* text, size_t n) {
    LineTokens out;
    LineReader r(cx, out);
    r.read(text, n, true, 0, 0);
    // Must come before head_of, which looks one token ahead. Its column is the line's full length,
    // even when a comment ended the reading earlier.
    out.tokens.push_back(LineToken{'\n', static_cast<int32_t>(n), static_cast<int32_t>(n), {}});
    out.head = head_of(out.tokens);
    return out;
}

std::vector<LineOperand> line_operands(const LineTokens& line) {
    std::vector<LineOperand> ops;
    const std::vector<LineToken>& t = line.tokens;
    int32_t end = static_cast<int32_t>(t.size()) - 1;  // the line's end is no operand's
    int32_t depth = 0;
    for (int32_t i = line.head + 1; i < end; i++) {
        int kind = t[static_cast<size_t>(i)].kind;
        if (kind == ',' && depth == 0) {
            // `last` below `first` marks the operand as empty.
            ops.push_back(LineOperand{i + 1, i, false});  // empty until a token joins it
            continue;
        }
        if (ops.empty()) ops.push_back(LineOperand{i, i, false});
        LineOperand& o = ops.back();
        if (o.last < o.first) o.first = i;
        o.last = i;
        if (kind == '(' || kind == '[') depth++;
        // A stray closing bracket must not take the depth below zero, or later commas would no
        // longer split operands.
        if ((kind == ')' || kind == ']') && depth > 0) depth--;
        if (kind == NUMBER || kind == IDENT || kind == FLOAT || kind == STRING) o.has_value = true;
    }
    // Operands left empty, as between two commas or after a final one, are dropped, so positions
    // in the result count only those with tokens.
    std::erase_if(ops, [](const LineOperand& o) { return o.last < o.first; });
    return ops;
}

void token_span(const LineTokens& line, int32_t k, int32_t& first, int32_t& last) {
    const std::vector<LineToken>& t = line.tokens;
    // A `k` below 1 also gets the line end's span.
    const LineToken& tok = k >= 1 && static_cast<size_t>(k) <= t.size() ? t[static_cast<size_t>(k - 1)] : t.back();
    first = tok.first;
    last = tok.last;
}

void operand_span(const LineTokens& line, int32_t k, bool value, int32_t& first, int32_t& last) {
    const std::vector<LineToken>& t = line.tokens;
    int32_t at = k - 1;
    // The head, what stands before it and the line end belong to no operand.
    if (at <= line.head || at >= static_cast<int32_t>(t.size()) - 1) {
        token_span(line, k, first, last);
        return;
    }
    // In `OUT 300,AL` with k = 4, `at` is 3 and falls in the operand AL. If `value` is set, the
    // search goes back to 300, and the columns are 4 to 7.
    std::vector<LineOperand> ops = line_operands(line);
    size_t o = 0;
    while (o + 1 < ops.size() && ops[o + 1].first <= at) o++;
    // A value out of range is never a register's: the operand before it holds the value.
    if (value && !ops.empty() && !ops[o].has_value) {
        // Walks back to the nearest operand with a value; if there is none, the one found first
        // stays.
        for (size_t p = o; p-- > 0;)
            if (ops[p].has_value) {
                o = p;
                break;
            }
    }
    // Happens when only commas follow the head.
    if (ops.empty()) {
        token_span(line, k, first, last);
        return;
    }
    first = t[static_cast<size_t>(ops[o].first)].first;
    last = t[static_cast<size_t>(ops[o].last)].last;
}
