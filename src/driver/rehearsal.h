// A preparatory pass is a rehearsal of the final one. It keeps what the final pass would put
// out: the bytes, the warnings of the final pass with the byte positions they come at, and the
// characters that EQU-text mode echoes. When the pass leaves every label as it found it, the
// final pass would read the same text with the same label values and do exactly the same, so
// the rehearsal is played instead of running it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "diag/diag.h"

extern bool rehearsing;  // the current pass keeps what it would put out

void rehearsal_begin();  // at the start of every preparatory pass
void rehearsal_write(const uint8_t* bytes, size_t n);
void rehearsal_warning(MessageId id, const char* text, int32_t line);
void rehearsal_echo(char c);
// The first pass read a name as a label that an EQU line later made a macro: from the second
// pass on the text reads differently, so the first pass cannot stand in for the final one.
void rehearsal_text_changes();
bool rehearsal_stands_in();  // after a stable preparatory pass
void rehearsal_perform();    // puts out what the final pass would, through the same functions
void rehearsal_release();
