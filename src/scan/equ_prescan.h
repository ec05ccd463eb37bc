// A prescan of raw text for the lines that read as an EQU definition: blanks, a name, blanks,
// the word EQU, and the text after it up to a semicolon or the line end. A chunk of a parallel
// first reading is read with the macros that the lines before it define, as far as this finds
// them; where it guesses wrong (an EQU that does not define, a bare EQU whose text is the next
// line), the check of the chunk's lookups against the run's own table finds it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct PrescannedEqu {
    std::string name;
    std::string text;  // as the scanner takes it: from right after EQU, CR bytes dropped
};

// Appends the definitions in the n bytes at `text`, in order.
void equ_prescan(const char* text, size_t n, std::vector<PrescannedEqu>& found);
