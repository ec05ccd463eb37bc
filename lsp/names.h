// The names of a document as the library finds them (quarl_names), with the protocol's columns
// and the key that compares them, and the reserved words the library lists (quarl_words).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

struct NameAt {
    std::string spelling;  // as written
    std::string key;       // upper case: `Start` and `START` are one name
    int line;              // 0-based
    size_t column, end;    // UTF-16 columns of the line
    int kind;              // QUARL_NAME_...
    bool defines() const;
};

class DocumentNames {
public:
    DocumentNames(const std::string& text, const Lines& lines);
    const std::vector<NameAt>& all() const { return names_; }
    // The name under a position (its end counts, where a cursor stands after typing it).
    const NameAt* at(int line, size_t column) const;
    // The first definition of a key, or null.
    const NameAt* definition(const std::string& key) const;

private:
    std::vector<NameAt> names_;
};

// The class of a reserved word (QUARL_WORD_...), in any case; -1 when the word is not reserved.
int word_class_of(std::string_view word);
// `mnemonic`, `register`, ... for a QUARL_WORD_... class.
const char* word_class_name(int word_class);
