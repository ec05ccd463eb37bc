/*
 * Reads an assembler text once, from left to right, and lists the names in it with their place and
 * role, without assembling anything. NameScan holds one cursor over the text: run() calls line()
 * until the text ends or a directive stops it, and line() steps over strings, numbers, comments
 * and keywords and hands the other identifiers to add(). A name's role comes from what stood
 * before it on the line and from the word after it, so it does not depend on other lines.
 */
#include "driver/source_names.h"

#include <cstring>

#include "core/names.h"
#include "scan/char_classes.h"
#include "scan/keywords.h"

namespace {

bool is_ident_char(char c) { return scan_chars::ident_fold[static_cast<uint8_t>(c)] != 0; }
bool is_blank(char c) { return scan_chars::char_class[static_cast<uint8_t>(c)] == scan_chars::C_BLANK; }

// Only s is folded, so word must be given in upper case. Both must end together: DBX fails against
// DB because characters are left over, and D fails because word is not used up.
bool spells(const char* s, size_t n, const char* word) {
    size_t i = 0;
    for (; i < n && word[i]; i++)
        if (upper_ascii(s[i]) != word[i]) return false;
    return i == n && !word[i];
}

// The scan of one text: a cursor and what the statement under it has seen so far.
class NameScan {
public:
    NameScan(const char* text, size_t size) : p_(text), begin_(text), end_(text + size) {}

    std::vector<SourceName> run() {
        while (p_ < end_ && !ended_) line();
        // Moves the list out, so a scan object serves for one run.
        return std::move(names_);
    }

private:
    void line() {
        line_start_ = p_;
        bool labels_possible = true;  // only labels stood before: another `name:` is a label
        bool first = true;            // no token stood before but labels
        bool macro_text = false;      // after EQU: the text runs to a `;` or the line end
        while (p_ < end_ && *p_ != '\n') {
            char c = *p_;
            if (is_blank(c) || c == '\r') {
                p_++;
            } else if (c == ';') {
                while (p_ < end_ && *p_ != '\n') p_++;
            } else if (c == '\'') {
                // A string left open stops at the line end, and in EQU text also at a `;`, which
                // the next turn then reads as a comment. The newline is left in place so that the
                // line count stays right.
                p_++;
                while (p_ < end_ && *p_ != '\'' && *p_ != '\n' && !(macro_text && *p_ == ';')) p_++;
                if (p_ < end_ && *p_ == '\'') p_++;
                labels_possible = first = false;
            } else if (c >= '0' && c <= '9') {
                // numbers and reals (0FFh, 1010b, 1.5E3): nothing in them is a name
                while (p_ < end_ && (is_ident_char(*p_) || *p_ == '.')) p_++;
                labels_possible = first = false;
            } else if (c == '.' && scan_chars::identifier_length(p_ + 1, rest() - 1) > 0) {
                // The word after a full stop is skipped whole and never listed as a name.
                const char* w = ++p_;
                p_ += scan_chars::identifier_length(p_, rest());
                if (spells(w, static_cast<size_t>(p_ - w), "END")) {
                    ended_ = true;
                    return;
                }
                labels_possible = first = false;
            } else if (size_t n = scan_chars::identifier_length(p_, rest())) {
                const char* w = p_;
                p_ += n;
                if (keyword_spelled(w, n)) {
                    // defining_role() only looks ahead, so the EQU itself is read here on the next
                    // turn. Names inside its text are then listed as plain uses.
                    if (spells(w, n, "EQU")) macro_text = true;
                    labels_possible = first = false;
                    continue;
                }
                NameRole role = NameRole::Use;
                const char* after = p_;
                while (after < end_ && is_blank(*after)) after++;
                if (labels_possible && after < end_ && *after == ':') {
                    role = NameRole::Label;
                    p_ = after + 1;
                } else if (first && !macro_text) {
                    role = defining_role(after);
                }
                // A label leaves both flags set: in `a: b: x DB 1`, a and b are labels and x,
                // still the first of its statement, is a data name.
                if (role != NameRole::Label) labels_possible = first = false;
                add(w, n, role);
            } else {
                p_++;
                labels_possible = first = false;
            }
        }
        if (p_ < end_) p_++;  // the line end
        line_number_++;
    }

    size_t rest() const { return static_cast<size_t>(end_ - p_); }

    // What the word at `after` makes of the name in front of it, the first of its statement.
    NameRole defining_role(const char* after) const {
        // Takes the whole word, so a longer word that merely begins with DB does not match.
        size_t n = scan_chars::identifier_length(after, static_cast<size_t>(end_ - after));
        static const char* const data_words[] = {"DB", "DW", "DD", "DQ", "DF"};
        for (const char* d : data_words)
            if (spells(after, n, d)) return NameRole::DataName;
        if (spells(after, n, "EQU")) return NameRole::MacroName;
        return NameRole::Use;
    }

    void add(const char* w, size_t n, NameRole role) {
        names_.push_back({static_cast<size_t>(w - begin_), n, line_number_, static_cast<int32_t>(w - line_start_), role});
    }

    const char* p_;
    const char* const begin_;
    const char* const end_;
    const char* line_start_ = nullptr;
    int32_t line_number_ = 1;
    bool ended_ = false;
    std::vector<SourceName> names_;
};

}  // namespace

std::vector<SourceName> source_names(const char* text, size_t size) {
    if (!text) return {};
    return NameScan(text, size).run();
}

bool is_reserved_word(const char* s, size_t n) { return keyword_spelled(s, n) != nullptr; }
