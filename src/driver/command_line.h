// The command line: the banner, the argument check, then the run.
#pragma once
#include <cstddef>

#include "core/context.h"

struct MemoryIo;

// The shortcuts a run may take. Off, every pass parses and every final pass runs: the reference
// build of the differential check; the notes may also give up sooner than they would.
struct RunTuning {
    bool replay = true;      // play a recorded pass as the final one
    bool notes = true;       // walk the notes of an earlier pass instead of parsing
    size_t notes_limit = 0;  // the bytes the notes may take (0: as many as they would)
    // The bytes of a chunk of a parallel first reading (0: as a run cuts them); set, a source of
    // any size is read in parallel, so that small sources put chunk boundaries everywhere.
    size_t chunk_bytes = 0;
};

// The process exit status.
int run_command_line(int argc, char** argv, const RunTuning& tuning = {});
// The same on the run `cx` for the library: the arguments as the command line takes them, the
// source and the outputs in memory.
int run_command_line(Context& cx, int argc, const char* const* argv, MemoryIo& memory);
