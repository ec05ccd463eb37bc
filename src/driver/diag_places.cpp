#include "driver/diag_places.h"

#include <cstring>

#include "core/names.h"
#include "driver/driver.h"
#include "driver/syntax_hints.h"
#include "grammar.h"
#include "scan/buffers.h"
#include "scan/line_tokens.h"

namespace {

// The source, at the first diagnostic that needs it: a file is opened again as the listing opens
// it; a text that cannot be had leaves the diagnostics without columns.
bool open(Context& cx, DiagPlaces& p) {
    if (!p.opened && !p.source.ready()) {
        DriverState& d = *cx.driver;
        const char* why = nullptr;
        if (FILE* f = d.source_file ? source_open_again(cx, d.source_file, d.input_name, &why) : nullptr)
            p.source.use_file(f);
    }
    p.opened = true;
    return p.source.ready();
}

// The n-th (from 0) mark or name token of the line that matches.
template <typename T, typename Pred>
const T* nth(const std::vector<T>& all, int n, Pred pred) {
    for (const T& x : all)
        if (pred(x) && n-- == 0) return &x;
    return nullptr;
}

void locate(Context& cx, DiagRecord& r, std::string& hint) {
    DiagPlaces& p = cx.driver->places;
    std::string raw;
    if (!open(cx, p) || !p.source.line(r.place.line, raw)) return;
    // The scanner never sees CR bytes: the line is read without them, and its columns are mapped
    // back to the bytes of the source.
    std::string line;
    std::vector<int32_t> column;
    for (size_t i = 0; i < raw.size(); i++)
        if (raw[i] != '\r') {
            line.push_back(raw[i]);
            column.push_back(static_cast<int32_t>(i));
        }
    column.push_back(static_cast<int32_t>(raw.size()));
    if (!raw.empty() && raw.back() == '\r' && column.size() >= 2) column.back() = column[column.size() - 2] + 1;
    LineTokens tokens = line_tokens(cx, line.data(), line.size());

    int32_t first = -1, last = -1;
    int32_t at = -1;  // the token of the syntax error
    std::string text = r.text ? r.text : "";
    // Only the scanner's reports repeat on a line and are told apart by their order.
    bool counted = r.id == MSG_ILLEGAL_INPUT || r.id == MSG_UNTERMINATED_STRING;
    int n = counted ? p.seen[{r.place.line, r.id, text}]++ : 0;
    auto named = [&](const LineToken& t) { return t.kind == IDENT && name_compare(t.text.c_str(), text.c_str()) == 0; };
    switch (r.id) {
    case MESSAGE_SYNTAX:
        at = r.place.token - 1;
        token_span(tokens, r.place.token, first, last);
        break;
    case MSG_ILLEGAL_INPUT:
        if (const LineMark* m = nth(tokens.marks, n, [&](const LineMark& m) { return m.c == text[0] && m.name == text; }))
            first = m->first, last = m->last;
        break;
    case MSG_UNTERMINATED_STRING:
        if (const LineMark* m = nth(tokens.marks, n, [&](const LineMark& m) { return m.c == '\''; })) first = m->first, last = m->last;
        break;
    case MSG_RECURSIVE_MACRO:
        if (const LineMark* m = nth(tokens.marks, 0, [&](const LineMark& m) { return m.c == 0 && name_compare(m.name.c_str(), text.c_str()) == 0; }))
            first = m->first, last = m->last;
        break;
    case MSG_UNRESOLVED:
    case MSG_ALREADY_DEFINED:
        if (const LineToken* t = nth(tokens.tokens, 0, named)) first = t->first, last = t->last;
        break;
    default:
        if (r.place.token > 0)
            operand_span(tokens, r.place.token, r.id == MSG_CONST8_RANGE || r.id == MSG_CONST16_RANGE, first, last);
        break;
    }
    if (first >= 0) {
        r.column_start = column[static_cast<size_t>(first)];
        r.column_end = column[static_cast<size_t>(last)];
    }
    // A pair of double quotes is one habit: the opening one takes the hint.
    if (r.id != MSG_ILLEGAL_INPUT || text != "\"" || n % 2 == 0) hint = diagnostic_hint(r, tokens, at);
}

}  // namespace

SourceLines::~SourceLines() {
    if (file_) std::fclose(file_);
}

void SourceLines::use_text(const char* text, size_t size) {
    text_ = text ? text : "";
    size_ = text ? size : 0;
}

void SourceLines::use_file(FILE* file) { file_ = file; }

const char* SourceLines::bytes_at(uint64_t at, size_t& n) {
    if (text_) {
        n = at < size_ ? static_cast<size_t>(size_ - at) : 0;
        return text_ + at;
    }
    // The block read last serves while the place is in it: the lines of one pass's diagnostics
    // come mostly in order, a few from one block.
    if (at < block_at_ || at >= block_at_ + block_used_) {
        block_used_ = 0;
        if (std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0) block_used_ = std::fread(block_.data(), 1, block_.size(), file_);
        block_at_ = at;
    }
    n = block_used_ - static_cast<size_t>(at - block_at_);
    return block_.data() + (at - block_at_);
}

bool SourceLines::skip_lines(uint64_t& at, int32_t n) {
    while (n > 0) {
        size_t got = 0;
        const char* b = bytes_at(at, got);
        if (got == 0) return false;
        const char* eof = static_cast<const char*>(std::memchr(b, 0x1A, got));
        const char* end = eof ? eof : b + got;
        const char* p = b;
        for (const char* nl; n > 0 && (nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
            p = nl + 1;
            n--;
        }
        if (n > 0 && eof) return false;
        at += n == 0 ? static_cast<uint64_t>(p - b) : got;
    }
    return true;
}

bool SourceLines::line(int32_t line, std::string& out) {
    if (line < 1) return false;
    // From the line found last, when this one follows it closely; else from the nearest step.
    size_t step = static_cast<size_t>((line - 1) / LINE_STEP);
    uint64_t at;
    if (last_line_ > 0 && line >= last_line_ && line - last_line_ < LINE_STEP) {
        at = last_at_;
        if (!skip_lines(at, line - last_line_)) return false;
    } else {
        while (steps_.size() <= step) {
            uint64_t next = steps_.back();
            if (!skip_lines(next, LINE_STEP)) return false;
            steps_.push_back(next);
        }
        at = steps_[step];
        if (!skip_lines(at, (line - 1) % LINE_STEP)) return false;
    }
    last_line_ = line;
    last_at_ = at;
    out.clear();
    for (size_t got = 0;; at += got) {
        const char* b = bytes_at(at, got);
        if (got == 0) break;
        size_t n = 0;
        while (n < got && b[n] != '\n' && b[n] != 0x1A) n++;
        out.append(b, n);
        if (n < got) break;
    }
    return true;
}

void places_use_text(Context& cx, const char* text, size_t size) { cx.driver->places.source.use_text(text, size); }

void places_attach(Context& cx) { diag_set_locator(cx, locate); }
