#include "output/listing.h"

#include <string>
#include <vector>

#include "core/context.h"
#include "diag/diag.h"
#include "output/line_records.h"

namespace {

constexpr const char* HEX = "0123456789ABCDEF";

void append_hex(std::string& s, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // No space at the start or after an opening bracket, so a repeat reads "3 DUP (00 01)".
        if (!s.empty() && s.back() != '(') s.push_back(' ');
        s.push_back(HEX[p[i] >> 4]);
        s.push_back(HEX[p[i] & 15]);
    }
}

// The next line of the source as the scanner reads it: carriage returns dropped, a 0x1A byte
// ends the text. Kept out of line: inlined into both calls of listing_line_end, its loop over
// the characters runs slower.
[[gnu::noinline]] bool read_source_line(ListingState& s, std::string& text) {
    text.clear();
    if (s.source_ended || !s.source) return false;
    for (int c; (c = std::fgetc(s.source)) != EOF;) {
        if (c == 0x1A) break;
        if (c == '\n') return true;
        if (c != '\r') text.push_back(static_cast<char>(c));
    }
    s.source_ended = true;
    // A last line without a line feed still counts if it has text; an empty line ended by one has
    // already returned true.
    return !text.empty();
}

void put(Context& cx, const std::string& s) {
    if (std::fwrite(s.data(), 1, s.size(), cx.listing->out) != s.size()) fatal(cx, MSG_IO_ERROR, "listing write");
}

void print_row(Context& cx, int32_t line, uint32_t address, const std::string& bytes, const std::string* text,
               const std::vector<std::string>& warnings) {
    // The widest row head takes 41 characters: 11 for the number, 8 and 16 hex digits, 6 spaces.
    char head[48];
    std::snprintf(head, sizeof head, "%6d  %08X  %08llX  ", line, address,
                  static_cast<unsigned long long>(cx.listing->offset));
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

void listing_start(Context& cx, FILE* o, FILE* src) {
    ListingState& s = *cx.listing;
    s.out = o;
    s.source = src;
    s.next_line = 1;
    s.source_ended = false;
    s.offset = s.row_size = 0;
    s.row_bytes.clear();
    s.row_warnings.clear();
}

void listing_bytes(Context& cx, const uint8_t* bytes, size_t n) {
    ListingState& s = *cx.listing;
    if (cx.records) records_bytes(cx, bytes, n);
    if (s.out) append_hex(s.row_bytes, bytes, n);
    s.row_size += static_cast<int64_t>(n);
}

void listing_repeat(Context& cx, int64_t copies, int n, const uint8_t* item) {
    ListingState& s = *cx.listing;
    if (cx.records) records_repeat(cx, copies, n, item);
    s.row_size += copies * n;
    if (!s.out) return;
    if (!s.row_bytes.empty()) s.row_bytes.push_back(' ');
    s.row_bytes += std::to_string(copies) + " DUP (";
    append_hex(s.row_bytes, item, static_cast<size_t>(n));
    s.row_bytes += ')';
}

void listing_warning(Context& cx, const char* printed) { cx.listing->row_warnings.emplace_back(printed); }

void listing_line_end(Context& cx, int32_t line, int32_t address) {
    ListingState& s = *cx.listing;
    std::string text;
    uint32_t start = static_cast<uint32_t>(address) - static_cast<uint32_t>(s.row_size);
    if (cx.records) records_row(cx, line, start, static_cast<uint64_t>(s.offset), static_cast<uint64_t>(s.row_size));
    if (!s.out) {
        // Rows for the records alone: nothing is printed, and no source text is read.
        s.next_line = line + 1;
        s.offset += s.row_size;
        s.row_size = 0;
        s.row_warnings.clear();
        return;
    }
    // Lines the scanner passed without a line end of its own (the text after a bare EQU).
    while (s.next_line < line && read_source_line(s, text))
        print_row(cx, s.next_line++, start, std::string(), &text, {});
    bool has_text = read_source_line(s, text);
    s.next_line = line + 1;
    if (has_text || s.row_size != 0 || !s.row_warnings.empty())
        print_row(cx, line, start, s.row_bytes, has_text ? &text : nullptr, s.row_warnings);
    s.offset += s.row_size;
    s.row_size = 0;
    s.row_bytes.clear();
    s.row_warnings.clear();
}

void listing_finish(Context& cx) {
    ListingState& s = *cx.listing;
    // With no listing started, or after an earlier finish cleared the pointer, there is nothing to
    // do.
    if (!s.out) return;
    // Warnings after the last line: the labels used and never defined.
    for (const std::string& w : s.row_warnings) put(cx, std::string("        *** ").append(w).append("\n"));
    s.row_warnings.clear();
    if (std::fflush(s.out) != 0) fatal(cx, MSG_IO_ERROR, "listing write");
    s.out = nullptr;
    s.source = nullptr;
}
