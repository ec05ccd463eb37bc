// quarl-small-chunks-notes: chunks of 64 bytes, as quarl-small-chunks reads them, and notes that
// give up after 64 KiB, as quarl-small-notes keeps them: the first pass's walk of the chunks
// stops noting part way, and the later passes read the text from there. The differential check
// requires that it prints, writes and exits as quarl-reference does.
#include "driver/command_line.h"

int main(int argc, char** argv) {
    RunTuning tuning;
    tuning.chunk_bytes = 64;
    tuning.notes_limit = 64 << 10;
    return run_command_line(argc, argv, tuning);
}
