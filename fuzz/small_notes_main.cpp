// quarl-small-notes: quarl whose notes of a pass give up after 64 KiB, as they do past
// their limit on a very large source. The differential check requires that it prints, writes
// and exits as quarl-reference does.
#include "driver/command_line.h"

int main(int argc, char** argv) {
    RunTuning tuning;
    tuning.notes_limit = 64 << 10;
    return run_command_line(argc, argv, tuning);
}
