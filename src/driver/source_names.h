// The names a source text defines and uses, found by reading the text alone (no assembly): what
// an editor needs to go to a definition, list the references or rename a name, also in a source
// that does not assemble.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class NameRole : uint8_t {
    Use,        // any other place the name stands
    Label,      // `name:` at the start of a statement
    DataName,   // `name DB ...` (DW, DD, DQ, DF as well)
    MacroName,  // `name EQU text`
};

struct SourceName {
    size_t start;    // byte offset in the text
    size_t length;   // in bytes
    int32_t line;    // 1-based, as the diagnostics count
    int32_t column;  // byte offset in the line, 0-based
    NameRole role;
};

// Every name of the text in the order they stand. Reserved words, numbers, strings and comments
// are left out, and nothing after `.END` is read, as the assembler reads nothing there.
std::vector<SourceName> source_names(const char* text, size_t size);

// Whether a word of the language (a mnemonic, register, directive word...) is spelled by the n
// characters at s, in any case.
bool is_reserved_word(const char* s, size_t n);
