// A parallel first reading. The text is cut at line ends into chunks; each is scanned and parsed
// on a thread of its own, by its own scanner and parser in a run of its own, into notes, without
// the grammar's actions (parse/notes.h). The first pass then walks the chunks' notes in order, as
// later passes walk notes, and keeps them for the later passes.
//
// A chunk is read without the macros that the lines before it define, so the names its scanner
// looked up are checked, line by line as the walk reaches them, against the run's own macro
// table: where one reads otherwise, or where a chunk met anything unusual (a syntax error, a
// fatal error, an EQU text on the next line, a name that an EQU defines after the first token),
// the walk stops at that line's start and the parser reads the rest of the text from there, as
// the sequential reading would have. Nothing after that point has any effect.
#pragma once
#include <cstdint>

#include "core/context.h"

// The cores the run's threads may use (one in a build with a sanitizer's allocator).
int32_t parallel_cores();
// The threads that read the chunks when the run may use that many cores (1: the sequential
// reading).
int32_t reading_threads_for_cores(int32_t cores);
// Runs the first pass from a parallel reading of the text; false when the source is not one to
// read so (a small source, one thread, a source that is not a regular file, notes off), or the
// reading would have to start over at the first line: nothing has run, and the pass parses.
bool parallel_first_pass(Context& cx);
