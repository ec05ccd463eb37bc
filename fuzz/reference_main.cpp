// quarl-reference: quarl with the replay of a recorded preparatory pass turned off, so that the
// final pass always runs. The differential check requires that, whatever the source, the two
// builds print, write and exit alike.
#include "driver/command_line.h"
#include "output/pass_output.h"

int main(int argc, char** argv) {
    output_allow_replay(false);
    return run_command_line(argc, argv);
}
