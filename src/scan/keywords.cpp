#include "scan/keywords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "isa/family_table.h"
#include "grammar.h"
#include "core/names.h"

// The keyword table: the mnemonics of the instruction families (isa/<family>.def, where each
// family says what its rows' numbers mean) and the plain words below, which carry no numbers.
// To add a mnemonic, add its row to its family's table; this file needs no change.

namespace {

// A mnemonic as its family writes it: op may be two bytes (see isa/family_table.h).
struct FamilyRow {
    const char* name;
    int token;
    int op;
    int ext;
};

constexpr FamilyRow family_rows[] = {
#define MNEMONIC(name, token, op, ext) {name, token, op, ext},
#include "isa/alu.def"
#include "isa/shifts_bits.def"
#include "isa/moves.def"
#include "isa/stack.def"
#include "isa/strings.def"
#include "isa/io.def"
#include "isa/control.def"
#include "isa/system.def"
#include "isa/fpu.def"
#include "isa/mmx.def"
#undef MNEMONIC
};

// Registers, sizes and distances, data and directive words, prefixes: each group one table, so
// that the editors' and the playground's highlighting (keyword_classes) reads the same words.
constexpr Keyword register_words[] = {
    {"AL", AL}, {"CL", CL}, {"DL", DL}, {"BL", BL}, {"AH", AH}, {"CH", CH}, {"DH", DH}, {"BH", BH},
    {"AX", AX}, {"CX", CX}, {"DX", DX}, {"BX", BX}, {"SP", SP}, {"BP", BP}, {"SI", SI}, {"DI", DI},
    {"EAX", EAX}, {"ECX", ECX}, {"EDX", EDX}, {"EBX", EBX},
    {"ESP", ESP}, {"EBP", EBP}, {"ESI", ESI}, {"EDI", EDI},
    {"ES", ES}, {"CS", CS}, {"SS", SS}, {"DS", DS}, {"FS", FS}, {"GS", GS},
    {"CR0", CR0}, {"CR1", CR1}, {"CR2", CR2}, {"CR3", CR3},
    {"CR4", CR4}, {"CR5", CR5}, {"CR6", CR6}, {"CR7", CR7},
    {"DR0", DR0}, {"DR1", DR1}, {"DR2", DR2}, {"DR3", DR3},
    {"DR4", DR4}, {"DR5", DR5}, {"DR6", DR6}, {"DR7", DR7},
    {"TR0", TR0}, {"TR1", TR1}, {"TR2", TR2}, {"TR3", TR3},
    {"TR4", TR4}, {"TR5", TR5}, {"TR6", TR6}, {"TR7", TR7},
    {"MM0", MM0}, {"MM1", MM1}, {"MM2", MM2}, {"MM3", MM3},
    {"MM4", MM4}, {"MM5", MM5}, {"MM6", MM6}, {"MM7", MM7},
    {"ST", ST},
};
constexpr Keyword size_words[] = {
    {"BYTE", BYTE}, {"WORD", WORD}, {"DWORD", DWORD}, {"QWORD", QWORD}, {"TBYTE", TBYTE},
    {"SHORT", SHORT}, {"NEAR", NEAR}, {"FAR", FAR}, {"PTR", PTR},
};
constexpr Keyword data_words[] = {
    {"DB", DB}, {"DW", DW}, {"DD", DD}, {"DQ", DQ}, {"DF", DF}, {"DUP", DUP}, {"EQU", EQU},
};
constexpr Keyword operator_words[] = {{"OFS", OFS}, {"SEG", SEG}};
// Written after a '.', and accepted nowhere else.
constexpr Keyword directive_words[] = {{"USE16", USE16}, {"USE32", USE32}, {"OFFSET", OFFSET}, {"END", END}};
constexpr Keyword prefix_words[] = {
    {"LOCK", LOCK}, {"REP", REP}, {"REPE", REPE}, {"REPZ", REPE}, {"REPNE", REPNE}, {"REPNZ", REPNE},
};

constexpr size_t PLAIN_COUNT = std::size(register_words) + std::size(size_words) + std::size(data_words) +
                               std::size(operator_words) + std::size(directive_words) + std::size(prefix_words);

constexpr size_t KEYWORD_COUNT = std::size(family_rows) + PLAIN_COUNT;

constexpr size_t length(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

constexpr bool name_less(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return static_cast<uint8_t>(*a) < static_cast<uint8_t>(*b);
}

// The token carries one byte of a row's op: the low byte (the high byte of a two-byte op is the
// token's form's to put in front).
constexpr int16_t token_byte(int v) { return static_cast<int16_t>(v < 0 ? v : v & 0xFF); }

// All the words, sorted by name: the order that the lookup table is filled in.
constexpr std::array<Keyword, KEYWORD_COUNT> assemble() {
    std::array<Keyword, KEYWORD_COUNT> all{};
    size_t n = 0;
    for (const FamilyRow& r : family_rows)
        all[n++] = Keyword{r.name, r.token, token_byte(r.op), static_cast<int16_t>(r.ext)};
    auto add = [&](const auto& group) {
        for (const Keyword& w : group) all[n++] = w;
    };
    add(register_words), add(size_words), add(data_words), add(operator_words), add(directive_words), add(prefix_words);
    std::sort(all.begin(), all.end(), [](const Keyword& a, const Keyword& b) { return name_less(a.name, b.name); });
    return all;
}

constexpr std::array<Keyword, KEYWORD_COUNT> sorted_keywords = assemble();

// The scanner packs at most MAX_KEYWORD characters into a key and looks up no longer word: a
// longer name would silently scan as an identifier. Raising MAX_KEYWORD past 9 also means
// widening the scanner's keyword_key, which fills in the ninth character alone.
constexpr bool names_fit() {
    for (const Keyword& k : sorted_keywords)
        if (length(k.name) == 0 || length(k.name) > MAX_KEYWORD) return false;
    return true;
}
static_assert(names_fit(), "a keyword is longer than MAX_KEYWORD");

// Keys are compared in upper case: a name with a lower-case letter (or a character that cannot
// be in an identifier) would never be found.
constexpr bool names_upper_case() {
    for (const Keyword& k : sorted_keywords)
        for (const char* c = k.name; *c; c++)
            if (!((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_')) return false;
    return true;
}
static_assert(names_upper_case(), "a keyword is not written in upper case");

// Sorted, a name that is there twice has its twin next to it.
constexpr bool names_unique() {
    for (size_t i = 1; i < KEYWORD_COUNT; i++)
        if (!name_less(sorted_keywords[i - 1].name, sorted_keywords[i].name)) return false;
    return true;
}
static_assert(names_unique(), "a keyword is in the table twice");

// A row's op is a byte or two bytes, and all the rows of one token agree on the high byte and on
// whether there is an op at all (the token hands only the low byte to the grammar); ext is a
// byte or nothing.
constexpr bool row_values_fit() {
    constexpr int TOKEN_LIMIT = 1024;
    constexpr int UNSEEN = -2;
    int high_byte[TOKEN_LIMIT]{};
    for (int& h : high_byte) h = UNSEEN;
    for (const FamilyRow& r : family_rows) {
        if (r.token < 0 || r.token >= TOKEN_LIMIT) return false;
        if (r.op < -1 || r.op > 0xFFFF || r.ext < -1 || r.ext > 0xFF) return false;
        int high = r.op < 0 ? -1 : r.op >> 8;
        int& seen = high_byte[r.token];
        if (seen != UNSEEN && seen != high) return false;
        seen = high;
    }
    return true;
}
static_assert(row_values_fit(), "a row's op or ext does not fit its token");

// The lookup table below stays at most a quarter full, so that probes stay short.
constexpr size_t TABLE_SIZE = 2048;
static_assert(KEYWORD_COUNT * 4 <= TABLE_SIZE, "the keyword lookup table is too full");

// A small open-addressed table finds a key without string compares.
using Key = KeywordKey;

}  // namespace

KeywordKey keyword_key(const char* s, size_t n) {
    Key k{0, 0};
    for (size_t i = 0; i < n; i++) {
        uint64_t c = static_cast<uint8_t>(upper_ascii(s[i]));
        if (i < 8)
            k.lo |= c << (8 * i);
        else
            k.hi |= c << (8 * (i - 8));
    }
    return k;
}

namespace {

size_t slot_of(const Key& k) {
    uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h >> 53) & (TABLE_SIZE - 1);
}

struct Table {
    Key keys[TABLE_SIZE];
    const Keyword* entries[TABLE_SIZE];
    Table() : keys{}, entries{} {
        for (const Keyword& w : sorted_keywords) {
            const Keyword* kw = &w;
            Key k = keyword_key(kw->name, std::strlen(kw->name));
            size_t s = slot_of(k);
            while (entries[s]) s = (s + 1) & (TABLE_SIZE - 1);
            keys[s] = k;
            entries[s] = kw;
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

const Keyword* const keyword_table = sorted_keywords.data();
const size_t keyword_count = KEYWORD_COUNT;

const Keyword* keyword_spelled(const char* s, size_t n) {
    return n <= MAX_KEYWORD ? keyword_lookup(keyword_key(s, n)) : nullptr;
}

const Keyword* keyword_lookup(KeywordKey k) {
    static const Table& t = table();
    for (size_t i = slot_of(k);; i = (i + 1) & (TABLE_SIZE - 1)) {
        if (!t.entries[i]) return nullptr;
        if (t.keys[i] == k) return t.entries[i];
    }
}

std::vector<ClassedWord> keyword_classes() {
    std::vector<ClassedWord> words;
    for (const FamilyRow& r : family_rows) words.push_back({r.name, WordClass::Mnemonic});
    auto add = [&](const auto& group, WordClass c) {
        for (const Keyword& w : group) words.push_back({w.name, c});
    };
    add(register_words, WordClass::Register);
    add(size_words, WordClass::Size);
    add(data_words, WordClass::Data);
    add(operator_words, WordClass::Operator);
    add(directive_words, WordClass::Directive);
    add(prefix_words, WordClass::Prefix);
    std::sort(words.begin(), words.end(), [](const ClassedWord& a, const ClassedWord& b) { return name_less(a.name, b.name); });
    return words;
}
