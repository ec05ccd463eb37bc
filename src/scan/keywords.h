// The reserved words of the language with the token kind and value bytes each one yields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Keyword {
    const char* name;
    int token;
    int16_t op = -1;   // -1: the token sets no op byte
    int16_t ext = -1;  // -1: the token sets no ext byte
};

// All the keywords, sorted by name: the mnemonics of every instruction family and the plain words.
extern const Keyword* const keyword_table;
extern const size_t keyword_count;

// Keywords are at most 9 characters (the keyword table checks every name against this); their
// upper-case spelling packed into two words, character i in byte i, is an exact key.
constexpr size_t MAX_KEYWORD = 9;
struct KeywordKey {
    uint64_t lo, hi;
    bool operator==(const KeywordKey&) const = default;
};

// The key of the n characters at s (n at most MAX_KEYWORD), in any case.
KeywordKey keyword_key(const char* s, size_t n);
// The keyword of that key, or null.
const Keyword* keyword_lookup(KeywordKey k);
// The keyword that the n characters at s spell in any case, or null (also for a longer word).
const Keyword* keyword_spelled(const char* s, size_t n);

// What a reserved word is to a reader of the source: the editors' syntax files and the
// playground's highlighting are made from these at build time (the program quarl-words).
enum class WordClass { Mnemonic, Register, Size, Data, Operator, Directive, Prefix };
struct ClassedWord {
    const char* name;
    WordClass word_class;
};
// Every keyword with its class, sorted by name.
std::vector<ClassedWord> keyword_classes();
