#include "text.h"

#include "quarl.h"

Lines::Lines(const std::string& text) : text_(text) {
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
        if (units + sequence_units(c) > utf16_column) break;
        units += sequence_units(c);
        i += sequence_bytes(c);
    }
    return i < line.size() ? i : line.size();
}

// The assembler's own identifier lexer decides (quarl_identifier): a name starts with c when c
// alone is one, and c continues a name when it makes "A" followed by c one name.
bool is_name_start(char c) { return quarl_identifier(&c, 1) == 1; }
bool is_name_char(char c) {
    const char pair[2] = {'A', c};
    return quarl_identifier(pair, 2) == 2;
}

std::string name_key(std::string_view name) {
    std::string k(name);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}
