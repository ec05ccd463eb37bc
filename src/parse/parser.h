#pragma once
#include <cstdint>

#include "core/context.h"

// Runs the parser over the input from the scanner's position to the end or to .END.
void parse_source(Context& cx);
// Runs the parser over the lines before `first_noted_line`, where the notes of an earlier pass
// take over (parse/notes.h); returns the line whose end it read last.
int32_t parse_prefix(Context& cx, int32_t first_noted_line);
// Runs the parser from the scanner's position, a line's start, to the end or to .END, where a walk
// of notes stopped; line_pending is the line whose end the walk read last.
void parse_rest(Context& cx, int32_t line_pending);
// The parser of a chunk of a parallel first reading, over the chunk's text, as a first pass parses
// it: it runs the actions and notes what it does (parse/notes.h).
void parse_chunk(Context& cx);
