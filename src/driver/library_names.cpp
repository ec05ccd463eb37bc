// The library's calls for editors (include/quarl.h): the names of a source and the reserved words.
#include <new>
#include <vector>

#include "driver/source_names.h"
#include "quarl.h"
#include "scan/char_classes.h"
#include "scan/keywords.h"

// quarl_names passes the role on as its number, which is right only while these pairs match.
static_assert(QUARL_NAME_USE == static_cast<int>(NameRole::Use) && QUARL_NAME_LABEL == static_cast<int>(NameRole::Label) &&
                  QUARL_NAME_DATA == static_cast<int>(NameRole::DataName) &&
                  QUARL_NAME_EQU == static_cast<int>(NameRole::MacroName),
              "quarl.h numbers the name kinds as NameRole does");
static_assert(QUARL_WORD_MNEMONIC == static_cast<int>(WordClass::Mnemonic) &&
                  QUARL_WORD_REGISTER == static_cast<int>(WordClass::Register) &&
                  QUARL_WORD_SIZE == static_cast<int>(WordClass::Size) &&
                  QUARL_WORD_DATA == static_cast<int>(WordClass::Data) &&
                  QUARL_WORD_OPERATOR == static_cast<int>(WordClass::Operator) &&
                  QUARL_WORD_DIRECTIVE == static_cast<int>(WordClass::Directive) &&
                  QUARL_WORD_PREFIX == static_cast<int>(WordClass::Prefix),
              "quarl.h numbers the word classes as WordClass does");

// No exception leaves a call: memory that runs out gives no names (or no words).
extern "C" size_t quarl_names(const char* source, size_t size, quarl_name* names, size_t capacity) {
    // Null with a size of 0 is let through as an empty source.
    if (!source && size) return 0;
    // Without an array the call only counts, so a caller can ask for the size first and call again
    // with room.
    if (!names) capacity = 0;
    try {
        std::vector<SourceName> found = source_names(source, size);
        for (size_t i = 0; i < found.size() && i < capacity; i++) {
            const SourceName& n = found[i];
            names[i] = {n.start, n.length, n.line, n.column, static_cast<int>(n.role)};
        }
        // The full count is returned even when the array was too small: with 10 names and a
        // capacity of 4, four are written and 10 comes back.
        return found.size();
    } catch (...) {
        return 0;
    }
}

extern "C" size_t quarl_identifier(const char* text, size_t size) {
    return text ? scan_chars::identifier_length(text, size) : 0;
}

extern "C" size_t quarl_words(const quarl_word** words) {
    try {
        // Built once, on the first call, and guarded by the language against calls from several
        // threads. The pointer handed out stays good for the rest of the program, since the table
        // is never changed. If building it throws, the next call tries again.
        static const std::vector<quarl_word> table = [] {
            std::vector<quarl_word> t;
            for (const ClassedWord& w : keyword_classes()) t.push_back({w.name, static_cast<int>(w.word_class)});
            return t;
        }();
        if (words) *words = table.data();
        return table.size();
    } catch (...) {
        // The caller's pointer is cleared too, so it never keeps an old value beside a count of 0.
        if (words) *words = nullptr;
        return 0;
    }
}

extern "C" int quarl_reserved(const char* word, size_t length) { return word && is_reserved_word(word, length) ? 1 : 0; }
