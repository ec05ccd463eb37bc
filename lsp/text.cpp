/*
 * Splits a text into lines without copying it, converts columns between bytes and UTF-16 units,
 * and finds names in a line. Lines only views its text, so the string has to outlive it. The
 * conversions walk a line from its start and go by lead bytes alone; what counts as a name is left
 * to quarl_identifier.
 */
#include "text.h"

#include <cstdio>

#include "core/utf8.h"
#include "quarl.h"

Lines::Lines(const std::string& text) : text_(text) {
    // The 0 gives even an empty text one line; "a\nb\n" has starts 0, 2 and 4, so its third line
    // is empty.
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') starts_.push_back(i + 1);
}

std::string_view Lines::line(size_t i) const {
    if (i >= starts_.size()) return {};
    size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    std::string_view l = text_.substr(starts_[i], end - starts_[i]);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

namespace {

// The length of the UTF-8 sequence that starts with byte c, and its UTF-16 length.
size_t sequence_bytes(unsigned char c) { return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }
size_t sequence_units(unsigned char c) { return c >= 0xF0 ? 2 : 1; }

}  // namespace

size_t utf16_column(std::string_view line, size_t byte_column) {
    size_t units = 0;
    for (size_t i = 0; i < line.size() && i < byte_column;) {
        auto c = static_cast<unsigned char>(line[i]);
        units += sequence_units(c);
        i += sequence_bytes(c);
    }
    return units;
}

size_t byte_column(std::string_view line, size_t utf16_column) {
    size_t i = 0;
    for (size_t units = 0; i < line.size();) {
        auto c = static_cast<unsigned char>(line[i]);
        // Stops before a character that would pass the column: in "é😀", column 2 is inside the
        // surrogate pair and gives byte 2, where the emoji starts.
        if (units + sequence_units(c) > utf16_column) break;
        units += sequence_units(c);
        i += sequence_bytes(c);
    }
    // A sequence cut short at the line's end can carry i past it.
    return i < line.size() ? i : line.size();
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8_character_length(p + i, text.size() - i);
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i++]);
            out += hex;
        }
    }
    return out;
}

size_t identifier_at(std::string_view line, size_t column) {
    return column < line.size() ? quarl_identifier(line.data() + column, line.size() - column) : 0;
}

size_t identifier_start(std::string_view line, size_t column) {
    // From the start, a name at a time: a name's tail is not itself the start of one
    for (size_t at = 0; at <= column && at < line.size();) {
        size_t n = identifier_at(line, at);
        if (n == 0) {
            at++;
        } else {
            // The end counts as inside: in "mov ax", columns 4 to 6 all give 4.
            if (column <= at + n) return at;
            at += n;
        }
    }
    return column;
}

// Folds a to z alone, as name_compare does, so bytes of other characters stay as they are.
std::string name_key(std::string_view name) {
    std::string k(name);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}
