/*
 * Builds a document's name list from the library's scan and answers lookups by position or by key,
 * and also classifies reserved words. Lookups walk the list in the library's order, so the first
 * match wins when several fit.
 */
#include "names.h"

#include <map>

#include "quarl.h"

bool NameAt::defines() const { return kind != QUARL_NAME_USE; }

DocumentNames::DocumentNames(const std::string& text, const Lines& lines) {
    // The call returns the total number of names even when the buffer is too small, so a text with
    // more than 64 needs a second call with the exact size.
    std::vector<quarl_name> found(64);
    size_t n = quarl_names(text.data(), text.size(), found.data(), found.size());
    if (n > found.size()) {
        found.resize(n);
        n = quarl_names(text.data(), text.size(), found.data(), found.size());
    }
    found.resize(n);
    names_.reserve(n);
    for (const quarl_name& q : found) {
        // The library counts lines from 1, the protocol from 0; NameAt keeps the protocol's
        // number.
        std::string_view line = lines.line(static_cast<size_t>(q.line - 1));
        std::string spelling = text.substr(q.start, q.length);
        size_t column = utf16_column(line, static_cast<size_t>(q.column));
        size_t end = utf16_column(line, static_cast<size_t>(q.column) + q.length);
        names_.push_back({spelling, name_key(spelling), q.line - 1, column, end, q.kind});
    }
}

const NameAt* DocumentNames::at(int line, size_t column) const {
    for (const NameAt& n : names_)
        if (n.line == line && n.column <= column && column <= n.end) return &n;
    return nullptr;
}

const NameAt* DocumentNames::definition(const std::string& key) const {
    for (const NameAt& n : names_)
        if (n.key == key && n.defines()) return &n;
    return nullptr;
}

int word_class_of(std::string_view word) {
    // The table is built once, on the first call. Its words are stored as listed while the
    // argument goes through name_key, so a lookup relies on the list being in that same case.
    static const std::map<std::string, int, std::less<>> classes = [] {
        std::map<std::string, int, std::less<>> m;
        const quarl_word* words;
        size_t n = quarl_words(&words);
        for (size_t i = 0; i < n; i++) m.emplace(words[i].name, words[i].word_class);
        return m;
    }();
    auto it = classes.find(name_key(word));
    return it == classes.end() ? -1 : it->second;
}

const char* word_class_name(int word_class) {
    // The position in this array is the class number, so its order must follow the QUARL_WORD_...
    // values. Numbers outside it give "word".
    static const char* const names[] = {"mnemonic", "register", "size", "data", "operator", "directive", "prefix"};
    return word_class >= 0 && word_class < static_cast<int>(std::size(names)) ? names[word_class] : "word";
}
