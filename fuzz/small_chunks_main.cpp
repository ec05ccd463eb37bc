// quarl-small-chunks: quarl whose parallel first reading cuts the text into chunks of 64 bytes,
// whatever its size, so that chunk boundaries fall inside strings, comments, long lines and
// right after EQU lines of small sources. The differential check requires that it prints,
// writes and exits as quarl-reference does.
#include "driver/command_line.h"

int main(int argc, char** argv) {
    RunTuning tuning;
    tuning.chunk_bytes = 64;
    return run_command_line(argc, argv, tuning);
}
