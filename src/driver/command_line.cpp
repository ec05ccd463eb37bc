#include "driver/command_line.h"

#include <cstdio>

#include "diag/diag.h"
#include "driver/driver.h"

int run_command_line(int argc, char** argv) {
    std::fputs("Vantrel v1.0\n\n", stdout);
    if (argc != 2) {
        std::fputs("Syntax: quarl <assembly source>\n\n", stdout);
        return EXIT_USAGE_OR_SYNTAX;
    }
    return assemble_file(argv[1]);
}
