/*
 * Finds EQU definitions in raw text without running the scanner: equ_prescan cuts the text at
 * newlines, and prescan_line appends a definition or silently drops the line.
 */
#include "scan/equ_prescan.h"

#include <cstring>

#include "scan/char_classes.h"

using namespace scan_chars;

namespace {

bool blank(const char* p, const char* end) { return p < end && char_class[static_cast<uint8_t>(*p)] == C_BLANK; }
bool ident(const char* p, const char* end) { return p < end && ident_fold[static_cast<uint8_t>(*p)] != 0; }

// The definition on the line [p, end), if it reads as one.
void prescan_line(const char* p, const char* end, std::vector<PrescannedEqu>& found) {
    while (blank(p, end)) p++;
    if (p == end || !is_ident_start(static_cast<uint8_t>(*p))) return;
    const char* name = p;
    while (ident(p, end)) p++;
    const char* name_end = p;
    if (!blank(p, end)) return;
    while (blank(p, end)) p++;
    // The length test comes first so that p[0] to p[2] stay inside the line. Folding lets equ
    // match, and the last test rejects longer words such as EQUATE.
    if (end - p < 3 || ident_fold[static_cast<uint8_t>(p[0])] != 'E' || ident_fold[static_cast<uint8_t>(p[1])] != 'Q' ||
        ident_fold[static_cast<uint8_t>(p[2])] != 'U' || ident(p + 3, end))
        return;
    p += 3;
    const char* text_end = p;
    while (text_end < end && *text_end != ';') text_end++;
    std::string text;
    // Blanks are kept: "A EQU 5 ; x" gives the text " 5 ", with both spaces.
    for (const char* t = p; t < text_end; t++)
        if (*t != '\r') text += *t;
    if (text.empty()) return;  // a bare EQU takes the next line: left to the check
    found.push_back({std::string(name, name_end), std::move(text)});
}

}  // namespace

void equ_prescan(const char* text, size_t n, std::vector<PrescannedEqu>& found) {
    const char* end = text + n;
    for (const char* p = text; p < end;) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // A last line without a newline is still read, up to end.
        const char* line_end = eol ? eol : end;
        prescan_line(p, line_end, found);
        p = line_end + 1;
    }
}
