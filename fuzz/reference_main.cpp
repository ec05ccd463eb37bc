// quarl-reference: quarl with every shortcut turned off: each pass parses the text (no walk of
// the first pass's notes) and the final pass always runs (no replay of a recorded one). The
// differential check requires that, whatever the source, the two builds print, write and exit
// alike.
#include "driver/command_line.h"

int main(int argc, char** argv) {
    RunTuning tuning;
    tuning.replay = false;
    tuning.notes = false;
    return run_command_line(argc, argv, tuning);
}
