// The run: file names, the pass loop, the report.
#pragma once
#include <cstdint>

#include "core/context.h"

struct ImageFormat;

// What the command line asks for. The one-argument form sets only `source`.
struct RunOptions {
    const char* source = nullptr;   // the argument naming the source (prog or prog.asm)
    bool options_form = false;      // two or more arguments: outputs appear whole or not at all
    const char* output = nullptr;   // -o: the image's name instead of the derived one
    const ImageFormat* format = nullptr;  // -f: the image's format (null: the flat image)
    const char* listing = nullptr;  // -l
    const char* map = nullptr;      // -m
    bool fatal_warnings = false;    // -Werror
    int32_t max_passes = 8;         // -p
    bool quiet = false;             // -q
    bool gnu_diagnostics = false;   // -X gnu
};

// Exit statuses of a run that got past the command line.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FILES = 1;           // a file could not be opened
constexpr int EXIT_STILL = 2;           // labels still moved in the final pass
constexpr int EXIT_UNRESOLVED = 3;      // a label was used and never defined
constexpr int EXIT_FATAL_WARNINGS = 4;  // -Werror and a warning

// The process exit status for a run that reached its report.
int assemble_file(Context& cx, const RunOptions& options);
bool open_files(Context& cx, const char* name);
void start_pass(Context& cx, bool is_final);
void print_report(Context& cx);
void close_files(Context& cx);
