// A parallel first reading. The text is cut at line ends into chunks; each is scanned and parsed
// on a thread of its own, by its own scanner and parser in a run of its own, as a first pass
// parses it (the grammar's actions run), into notes (parse/notes.h). The first pass then walks
// the chunks' notes in order, as later passes walk notes, and keeps them for the later passes.
//
// A chunk is read with the macros and default sizes that a prescan of the lines before it finds
// (scan/prescan.h), so the walk checks them: where the chunk starts, the run's default sizes
// against the chunk's; line by line, every name the chunk's scanner looked up against the run's
// own macro table. Where one reads otherwise, or where a chunk met anything unusual (a syntax
// error, a fatal error, a message, an EQU text on the next line, a name that an EQU defines after
// the first token), the walk stops at that line's start and the parser reads the rest of the
// text from there, as the sequential reading would have. Nothing after that point has any effect.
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
