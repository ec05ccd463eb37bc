/*
 * Turns a diagnostic and the tokens of its line into a short hint, or an empty string where none
 * applies. For a syntax error, diagnostic_hint() names the unexpected token and asks habit_of()
 * for the first pattern the line matches; a stray double quote and an unresolved name that starts
 * with `$` are handled apart. advice() then joins the table's text with a spelling built from the
 * user's own line, or with the table's example when there is no such spelling.
 */
#include "driver/syntax_hints.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "core/names.h"
#include "grammar.h"

namespace {

struct Hint {
    const char* advice;
    const char* quarl;
};
// advice() indexes this table by HintId, so the rows must stand in the order of those values.
const Hint hints[] = {
#define HINT(id, habit, quarl, advice) {advice, quarl},
#include "driver/syntax_hints.def"
#undef HINT
};

std::string lower(const std::string& s) {
    std::string l = s;
    // The cast is needed because tolower is undefined for a negative char, which a byte above 127
    // can be.
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = upper_ascii(c);
    return u;
}

// A number's digits as written here: one that starts with a letter takes a 0 before it.
std::string leading_digit(const std::string& digits) {
    return std::isdigit(static_cast<unsigned char>(digits[0])) ? digits : "0" + digits;
}

// Compares token codes, so the grammar must number the registers of each size in one unbroken run.
// 0 means a token that is none of these.
int size_of_register(int kind) {
    if (kind >= AL && kind <= BH) return 8;
    if (kind >= AX && kind <= DI) return 16;
    if (kind >= EAX && kind <= EDI) return 32;
    return 0;
}
bool is_segment(int kind) { return kind >= ES && kind <= GS; }
bool is_size(int kind) { return kind == BYTE || kind == WORD || kind == DWORD || kind == QWORD || kind == TBYTE || kind == NEAR || kind == FAR; }

// The number a string stands for in an instruction: its first character is the low byte.
std::string as_number(const std::string& quoted) {
    // Without its quotes the string must hold one to four characters, as many bytes as fit in 32
    // bits; otherwise the result is empty. The loop below runs from the last character to the
    // first: 'AB' gives 42 then 41, so 4241h.
    std::string chars = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
    if (chars.empty() || chars.size() > 4) return {};
    std::string hex;
    char digits[3];
    for (size_t i = chars.size(); i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(chars[i]));
        hex += digits;
    }
    return leading_digit(hex) + "h";
}

// What the line matches, and the spelling of its own value where the hint gives one.
struct Match {
    HintId id = HINT_NONE;
    std::string spelled;
};

// The tests run in order and the first match wins, so moving one can change the hint for a line
// that fits several. `at` is the index of the refused token, or negative when the line ended too
// early. kind() and word() give 0 and an empty string outside the line, so tests may look at
// neighbours freely.
Match habit_of(const LineTokens& line, int32_t at) {
    const std::vector<LineToken>& t = line.tokens;
    auto kind = [&](int32_t i) { return i >= 0 && i < static_cast<int32_t>(t.size()) ? t[static_cast<size_t>(i)].kind : 0; };
    auto word = [&](int32_t i) { return i >= 0 && i < static_cast<int32_t>(t.size()) ? lower(t[static_cast<size_t>(i)].text) : std::string(); };
    // True when no blank separates the token from the one before it. Only the lower bound is
    // checked, so i must not lie past the last token.
    auto adjacent = [&](int32_t i) { return i > 0 && t[static_cast<size_t>(i - 1)].last == t[static_cast<size_t>(i)].first; };
    int32_t head = line.head;
    std::string first = word(head);
    if (kind(0) == '%') return {HINT_PREPROCESSOR, {}};
    // USE16 and USE32 are words of the directives, read without their full stop.
    if ((first == "use16" || first == "use32") && kind(head + 1) == '\n') return {HINT_BITS, upper("." + first)};
    if (kind(head) == IDENT) {
        // The line's own operand, where it is one token: `org 7C00h` -> `.OFFSET 7C00h`.
        std::string operand = kind(head + 2) == '\n' ? t[static_cast<size_t>(head + 1)].text : std::string();
        // With no single operand the spelling stays empty, and advice() shows the table's example
        // instead.
        if (first == "org") return {HINT_ORG, operand.empty() ? operand : std::string(".OFFSET ").append(operand)};
        if (first == "times") return {HINT_TIMES, {}};
        if (first == "bits") return {HINT_BITS, operand == "16" || operand == "32" ? upper(".use" + operand) : std::string()};
        if (first.size() == 4 && first.compare(0, 3, "res") == 0) return {HINT_RESERVE, {}};
    }
    // The tests above need only the start of the line; those below need a refused token.
    if (at < 0) return {};
    int k = kind(at), before = kind(at - 1);
    // 0x1F reads as the number 0 and the name x1F; 0b1010 and 0o17 as 0b or 0o and a number.
    if (adjacent(at) && before == NUMBER) {
        std::string prefix = word(at - 1), rest = word(at);
        char base = 0;
        std::string digits;
        // For `0xFF` the prefix is 0 and the rest xff, which gives FF and then 0FFh; `0b1010`
        // gives 1010b. The digits are put in upper case before the base letter is added, so that
        // letter stays small.
        if (prefix == "0" && k == IDENT && rest.size() > 1 && rest[0] == 'x') base = 'h', digits = rest.substr(1);
        if ((prefix == "0b" || prefix == "0o") && k == NUMBER) base = prefix[1] == 'b' ? 'b' : 'o', digits = rest;
        if (base) {
            return {HINT_HEX_PREFIX, leading_digit(upper(digits)) + base};
        }
    }
    if (k == '[' && is_size(before)) return {HINT_SIZE_WITHOUT_PTR, {}};
    if (k == '[' && (before == CALL || before == JMP)) return {HINT_NEAR_PTR, {}};
    if (is_segment(k) && before == '[') return {HINT_SEGMENT_INSIDE, {}};
    if (is_segment(k) && before == PTR) return {HINT_SEGMENT_AFTER_SIZE, {}};
    if (is_register_token(k) && before == '+') {
        // Looks back for a bracket, since a plus sign outside an address is no displacement.
        for (int32_t i = at - 1; i > head; i--)
            if (kind(i) == '[') return {HINT_DISPLACEMENT_FIRST, {}};
    }
    if (before == REP && (word(at).compare(0, 4, "cmps") == 0 || word(at).compare(0, 4, "scas") == 0)) return {HINT_REP_COMPARE, {}};
    // BYTE may be the token just before the refused one or the refused one itself, so both places
    // are tested.
    if ((before == BYTE && k != PTR) || (k == BYTE && kind(at + 1) != PTR && kind(at + 1) != '['))
        return {HINT_BYTE_IMMEDIATE, {}};
    if (k == IDENT && word(at).size() == 3 && word(at).compare(0, 2, "st") == 0 && std::isdigit(static_cast<unsigned char>(word(at)[2])))
        return {HINT_FPU_REGISTER, "ST(" + word(at).substr(2) + ")"};
    if (at == 1 && kind(0) == '.' && k == IDENT) return {HINT_DOT_LABEL, {}};
    // Uses the words as the user typed them: `x: DB 1` gives `x DB ...`.
    if (is_data_word(k) && before == ':' && kind(at - 2) == IDENT)
        return {HINT_DATA_COLON, t[static_cast<size_t>(at - 2)].text + " " + t[static_cast<size_t>(at)].text + " ..."};
    if (k == STRING && !is_data_word(kind(head))) {
        std::string n = as_number(t[static_cast<size_t>(at)].text);
        return {HINT_CHARACTER, n};
    }
    if (int size = size_of_register(k)) {
        // In `MOV EAX, BX` the refused BX is 16 bits wide and the search finds EAX with 32.
        // Registers of other kinds have size 0 and are passed over.
        for (int32_t i = head + 1; i < at; i++)
            if (int other = size_of_register(kind(i)); other && other != size) return {HINT_REGISTER_SIZES, {}};
    }
    return {};
}

std::string advice(const Match& m) {
    if (m.id == HINT_NONE) return {};
    const Hint& h = hints[m.id];
    return std::string(h.advice) + ": " + (m.spelled.empty() ? h.quarl : m.spelled);
}

}  // namespace

std::string diagnostic_hint(const DiagRecord& r, const LineTokens& line, int32_t at) {
    if (r.id == MESSAGE_SYNTAX) {
        const std::vector<LineToken>& t = line.tokens;
        // The last token counts as the line end too, so it is not quoted as unexpected, and
        // habit_of() then gets -1.
        bool end = at < 0 || at + 1 >= static_cast<int32_t>(t.size());
        const LineToken* tok = end ? nullptr : &t[static_cast<size_t>(at)];
        std::string hint = !tok                  ? "the line ended too early"
                           : tok->kind == STRING ? "unexpected string " + tok->text
                                                 : "unexpected '" + tok->text + "'";
        std::string more = advice(habit_of(line, end ? -1 : at));
        return more.empty() ? hint : hint + "; " + more;
    }
    if (r.id == MSG_ILLEGAL_INPUT && r.text && r.text[0] == '"') {
        // What the quotes hold, as quarl writes it: a string in data, a number in an instruction.
        Match m{HINT_DOUBLE_QUOTES, {}};
        // Finds the first two double quotes among the marks. With only one, the spelling stays
        // empty and the table's example is shown.
        const LineMark* open = nullptr;
        for (const LineMark& mark : line.marks) {
            if (mark.c != '"') continue;
            if (!open) {
                open = &mark;
                continue;
            }
            std::string held;
            for (const LineToken& tok : line.tokens)
                if (tok.first >= open->last && tok.last <= mark.first) held += tok.text;
            // `MOV AL, "A"` gives 41h, while a line whose head is a data word gets 'A' in single
            // quotes.
            std::string quoted = "'" + held + "'";
            bool data = line.head < static_cast<int32_t>(line.tokens.size()) && is_data_word(line.tokens[static_cast<size_t>(line.head)].kind);
            m.spelled = data ? quoted : as_number(quoted);
            break;
        }
        return advice(m);
    }
    if (r.id == MSG_UNRESOLVED && r.text && r.text[0] == '$') return advice(Match{HINT_DOLLAR, {}});
    return {};
}
