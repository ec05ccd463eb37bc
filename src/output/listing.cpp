#include "output/listing.h"

#include <string>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"

namespace {

FILE* out = nullptr;
FILE* source = nullptr;
int32_t next_line = 1;      // the number of the next source line to read
bool source_ended = false;
int64_t offset = 0;         // bytes of the image before the current row
int64_t row_size = 0;       // bytes of the current row
std::string row_bytes;      // the current row's bytes as listed
std::vector<std::string> row_warnings;

constexpr const char* HEX = "0123456789ABCDEF";

void append_hex(std::string& s, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!s.empty() && s.back() != '(') s.push_back(' ');
        s.push_back(HEX[p[i] >> 4]);
        s.push_back(HEX[p[i] & 15]);
    }
}

// The next line of the source as the scanner reads it: carriage returns dropped, a 0x1A byte
// ends the text.
bool read_source_line(Context& cx, std::string& text) {
    text.clear();
    if (source_ended || !source) return false;
    for (int c; (c = std::fgetc(source)) != EOF;) {
        if (c == 0x1A) break;
        if (c == '\n') return true;
        if (c != '\r') text.push_back(static_cast<char>(c));
    }
    source_ended = true;
    return !text.empty();
}

void put(Context& cx, const std::string& s) {
    if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) fatal(cx, MSG_IO_ERROR, "listing write");
}

void print_row(Context& cx, int32_t line, uint32_t address, const std::string& bytes, const std::string* text,
               const std::vector<std::string>& warnings) {
    char head[48];
    std::snprintf(head, sizeof head, "%6d  %08X  %08llX  ", line, address, static_cast<unsigned long long>(offset));
    std::string row = head;
    row += bytes;
    if (text) {
        if (bytes.size() < 24) row.append(24 - bytes.size(), ' ');
        row += "  ";
        row += *text;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    row += '\n';
    for (const std::string& w : warnings) row.append("        *** ").append(w).append("\n");
    put(cx, row);
}

}  // namespace

void listing_start(Context& cx, FILE* o, FILE* s) {
    out = o;
    source = s;
    next_line = 1;
    source_ended = false;
    offset = row_size = 0;
    row_bytes.clear();
    row_warnings.clear();
}

void listing_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    append_hex(row_bytes, bytes, n);
    row_size += static_cast<int64_t>(n);
}

void listing_repeat(Context& cx, int64_t copies, int n, const uint8_t* item) {
    if (!row_bytes.empty()) row_bytes.push_back(' ');
    row_bytes += std::to_string(copies) + " DUP (";
    append_hex(row_bytes, item, static_cast<size_t>(n));
    row_bytes += ')';
    row_size += copies * n;
}

void listing_warning(Context& cx, const char* printed) { row_warnings.emplace_back(printed); }

void listing_line_end(Context& cx, int32_t line, int32_t address) {
    std::string text;
    uint32_t start = static_cast<uint32_t>(address) - static_cast<uint32_t>(row_size);
    // Lines the scanner passed without a line end of its own (the text after a bare EQU).
    while (next_line < line && read_source_line(cx, text)) print_row(cx, next_line++, start, std::string(), &text, {});
    bool has_text = read_source_line(cx, text);
    next_line = line + 1;
    if (has_text || row_size != 0 || !row_warnings.empty())
        print_row(cx, line, start, row_bytes, has_text ? &text : nullptr, row_warnings);
    offset += row_size;
    row_size = 0;
    row_bytes.clear();
    row_warnings.clear();
}

void listing_finish(Context& cx) {
    if (!out) return;
    // Warnings after the last line: the labels used and never defined.
    for (const std::string& w : row_warnings) put(cx, std::string("        *** ").append(w).append("\n"));
    row_warnings.clear();
    if (std::fflush(out) != 0) fatal(cx, MSG_IO_ERROR, "listing write");
    out = nullptr;
    source = nullptr;
}
