// How a run ends: the statuses the command line returns (README.md, Exit status), all here, and
// the exception that ends a run early with one of them.
#pragma once

// main returns the status as it is, so -1 and -2 reach the shell as 255 and 254.
enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_FILES = 1,                  // the source or an output file could not be opened
    EXIT_BUFFER_LAYER = EXIT_FILES,  // the buffer layer failed (a read, a token too long): 1 too
    EXIT_STILL = 2,                  // labels still moved in the final pass
    EXIT_UNRESOLVED = 3,             // a label was used and never defined
    EXIT_FATAL_WARNINGS = 4,         // -Werror and a warning
    EXIT_USAGE_OR_SYNTAX = -1,       // a usage error, a syntax error, a file named twice
    EXIT_FATAL = -2,                 // a fatal error: a failed write, an allocation
};

// A syntax error, a fatal error or a file named twice ends the run where it is found: what
// reports it throws this, and the run's entry (assemble_file) catches it, discards the outputs
// and returns the status. Nothing between them catches it.
struct RunEnd {
    int status;
};
