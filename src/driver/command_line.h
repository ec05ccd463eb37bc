// The command line: the banner, the argument check, then the run.
#pragma once

// The process exit status.
int run_command_line(int argc, char** argv);
