// A prescan of raw text for the lines that change how the lines after them read or encode: an
// EQU definition (blanks, a name, blanks, the word EQU, and the text after it up to a semicolon
// or the line end) and a change of the default sizes (.USE16, .USE32). A chunk of a parallel
// first reading is read with the macros that the lines before it define and the default sizes
// they leave, as far as this finds them; where it guesses wrong (an EQU that does not define, a
// bare EQU whose text is the next line, a directive that a macro spells), the checks of the walk
// find it: the chunk's lookups against the run's own table, its default sizes against the run's.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct PrescannedEqu {
    std::string name;
    std::string text;  // as the scanner takes it: from right after EQU, CR bytes dropped
};

// What a stretch of text holds.
struct Prescanned {
    std::vector<PrescannedEqu> definitions;  // in order
    int size_32 = -1;                        // the default sizes its last .USE16 (0) or .USE32 (1) sets; -1: none
    size_t line_ends = 0;
};

Prescanned prescan(const char* text, size_t n);
