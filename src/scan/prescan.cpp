#include "scan/prescan.h"

#include <cstring>

#include "scan/char_classes.h"

using namespace scan_chars;

namespace {

bool blank(const char* p, const char* end) { return p < end && char_class[static_cast<uint8_t>(*p)] == C_BLANK; }
bool ident(const char* p, const char* end) { return p < end && ident_fold[static_cast<uint8_t>(*p)] != 0; }

bool word(const char* p, const char* end, const char* w) {
    for (; *w; w++, p++)
        if (p == end || ident_fold[static_cast<uint8_t>(*p)] != *w) return false;
    return !ident(p, end);
}

// A directive that sets the default sizes: blanks, a dot, blanks, USE16 or USE32.
void prescan_directive(const char* p, const char* end, int& size_32) {
    p++;
    while (blank(p, end)) p++;
    if (word(p, end, "USE16"))
        size_32 = 0;
    else if (word(p, end, "USE32"))
        size_32 = 1;
}

// The definition or directive on the line [p, end), if it reads as one.
void prescan_line(const char* p, const char* end, Prescanned& found) {
    while (blank(p, end)) p++;
    if (p < end && *p == '.') return prescan_directive(p, end, found.size_32);
    if (p == end || !is_ident_start(static_cast<uint8_t>(*p))) return;
    const char* name = p;
    while (ident(p, end)) p++;
    const char* name_end = p;
    if (!blank(p, end)) return;
    while (blank(p, end)) p++;
    if (!word(p, end, "EQU")) return;
    p += 3;
    const char* text_end = p;
    while (text_end < end && *text_end != ';') text_end++;
    std::string text;
    for (const char* t = p; t < text_end; t++)
        if (*t != '\r') text += *t;
    if (text.empty()) return;  // a bare EQU takes the next line: left to the check
    found.definitions.push_back({std::string(name, name_end), std::move(text)});
}

}  // namespace

Prescanned prescan(const char* text, size_t n) {
    Prescanned found;
    const char* end = text + n;
    for (const char* p = text; p < end;) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* line_end = eol ? eol : end;
        prescan_line(p, line_end, found);
        if (eol) found.line_ends++;
        p = line_end + 1;
    }
    return found;
}
