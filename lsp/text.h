// Lines of a document and the columns the protocol counts (UTF-16 code units) against the byte
// columns the assembler counts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Lines {
public:
    explicit Lines(const std::string& text);
    size_t count() const { return starts_.size(); }
    // Line i (0-based) without its line end; empty past the last line.
    std::string_view line(size_t i) const;

private:
    std::string_view text_;
    std::vector<size_t> starts_;
};

// The UTF-16 column of a byte column of a line, and back (a column inside a character goes to
// its start; a column past the end to the end).
size_t utf16_column(std::string_view line, size_t byte_column);
size_t byte_column(std::string_view line, size_t utf16_column);

// The text with every byte that is not part of a character of valid UTF-8 written as \xHH, so
// that it can stand in JSON.
std::string valid_utf8(std::string_view text);

// The length of the name (or reserved word) that starts at a byte column of a line, as the
// assembler reads it (quarl_identifier); 0 when none starts there.
size_t identifier_at(std::string_view line, size_t column);
// The byte column where the name that holds or ends at `column` starts, read from the line's
// start; `column` itself when no name is there.
size_t identifier_start(std::string_view line, size_t column);

// The upper-case spelling that compares names as the assembler does (case does not matter).
std::string name_key(std::string_view name);
