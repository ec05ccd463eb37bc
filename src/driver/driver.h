// The run: file names, the pass loop, the report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/context.h"
#include "driver/diag_places.h"
#include "driver/safe_file.h"

struct ImageFormat;
struct RunRecords;

struct RunOptions;

// The library's run: the source is text in memory and the outputs are streams the caller holds
// (memory streams), so nothing touches the file system. The run says which outputs it wrote
// whole: a run that fails keeps none, -Werror with a warning keeps no image.
struct MemoryIo {
    const char* text = nullptr;
    size_t size = 0;
    // A null image is not produced: its bytes are counted and dropped.
    FILE* image = nullptr;
    FILE* listing = nullptr;
    FILE* map = nullptr;
    // With typed outputs the streams above say which outputs the run produces, and -l and -m only
    // name them; without, -l and -m ask for the listing and the map, as on the command line.
    bool outputs_typed = false;
    // The library's typed options (quarl_options), as if given before the arguments; null: none.
    const RunOptions* typed = nullptr;
    bool image_written = false, listing_written = false, map_written = false;
    // The records as data (quarl_lines, quarl_symbols): asked for, the run makes `records` and
    // gathers them there (library_take_records hands them to the result).
    bool want_lines = false, want_symbols = false;
    std::shared_ptr<RunRecords> records;
};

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
    int32_t threads = -1;           // -j: threads of the first reading (0, or unset: as many as the run's cores want)
    bool quiet = false;             // -q
    bool gnu_diagnostics = false;   // -X gnu
    MemoryIo* memory = nullptr;     // the library's run (null: files)
    bool source_stdin = false;      // the source `-`: standard input, named <stdin>
    bool image_stdout = false;      // -o -: the image on standard output
};

// What one run's driver keeps: the names and files of the run, and the outputs of the options
// form.
struct DriverState {
    int32_t max_passes = 8;
    int32_t threads = 1;
    // How a parallel first reading cuts the text: chunks of about chunk_bytes, and only a source
    // of at least min_bytes (smaller ones read faster on one thread).
    struct Parallel {
        size_t chunk_bytes = size_t{64} << 10;
        size_t min_bytes = size_t{128} << 10;
    } parallel;
    bool first_pass_pending = true;
    char* input_name = nullptr;   // malloc'ed: freed by close_files, or with the state
    char* output_name = nullptr;  // likewise
    FILE* output_file = nullptr;
    FILE* source_file = nullptr;  // the source as opened; the scanner's input follows the current buffer
    bool source_unopened = false;
    bool source_stdin = false, image_stdout = false;  // the options form's `-` and `-o -`
    FILE* listing_text = nullptr;    // the source opened again for the listing's rows
    FILE* map_stream = nullptr;      // where the map goes, if anywhere
    RunRecords* records = nullptr;   // the library's line records and symbols, if asked for
    bool image_borrowed = false;     // output_file is the library caller's, not the run's to close
    FileIdentity source_identity;  // what the source file is: no output may be it
    // The source's bytes, where they are known before it is read (a regular file, the library's
    // text); -1 where not (a pipe, a device).
    int64_t source_size = -1;
    DiagPlaces places;  // the lines of diagnostics, read again for their columns

    // In the options form the outputs are written whole or not at all; each is created before
    // the first pass, so that an unwritable path ends the run before any work and leaves nothing
    // behind, and none replaces its file before all are complete.
    struct Output {
        SafeFile file;
        const char* what;  // the write that fails, in messages
    };
    Output image{{}, "output file write"}, listing{{}, "listing write"}, map{{}, "map write"};
    Output* const outputs[3] = {&image, &listing, &map};

    DriverState() = default;
    DriverState(const DriverState&) = delete;  // the outputs table points into this one
    DriverState& operator=(const DriverState&) = delete;
    ~DriverState() {
        std::free(input_name);
        std::free(output_name);
    }
};

// One assembly; returns the process exit status, also of a run that a syntax or fatal error
// ended early (its outputs of the options form are then discarded).
int assemble_file(Context& cx, const RunOptions& options);
bool open_files(Context& cx, const char* name);
void start_pass(Context& cx, bool is_final);
void print_report(Context& cx);
void close_files(Context& cx);
