#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "core/names.h"
#include "core/pass.h"
#include "diag/diag.h"
#include "encode/emit.h"
#include "output/pass_output.h"
#include "parse/parser.h"
#include "scan/buffers.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

int32_t max_passes = 8;
bool first_pass_pending = true;
char* input_name = nullptr;
char* output_name = nullptr;
FILE* output_file = nullptr;
FILE* source_file = nullptr;  // the source as opened; the scanner's input follows the current buffer
bool source_unopened = false;

char* join(const char* a, size_t alen, const char* b, const char* what) {
    size_t blen = std::strlen(b);
    char* s = static_cast<char*>(std::malloc(alen + blen + 1));
    if (!s) fatal(MSG_ALLOC_FAILURE, what);
    std::memcpy(s, a, alen);
    std::memcpy(s + alen, b, blen + 1);
    return s;
}

}  // namespace

bool open_files(const char* name) {
    pass_number = 0;
    warning_count = 0;
    size_t len = std::strlen(name);
    if (len >= 4 && name_compare(name + len - 4, ".asm") == 0) {
        input_name = join(name, len, "", "input name");
        output_name = join(name, len - 3, "com", "output name");
    } else {
        input_name = join(name, len, ".asm", "input name");
        output_name = join(name, len, ".com", "output name");
    }
    diag_set_source_name(input_name);
    source_file = source_open(input_name);
    scanner_attach(source_file, input_name);
    if (!source_file) {
        warn(MSG_OPEN_INPUT, input_name, 0);
        source_unopened = true;
        return false;
    }
    output_file = std::fopen(output_name, "wb");
    if (!output_file) {
        warn(MSG_OPEN_OUTPUT, output_name, 0);
        source_unopened = true;
        return false;
    }
    return true;
}

void start_pass(bool is_final) {
    pass_number++;
    scanner_begin_pass();
    labels_begin_pass();
    emit_begin_pass();
    // Every preparatory pass is recorded, in case it turns out to stand for the final one.
    output_begin_pass(is_final ? OUTPUT_WRITE : OUTPUT_RECORD, output_file);
    if (first_pass_pending) {
        first_pass_pending = false;
        return;
    }
    // The source, not scan_input: a pass that ended by .END inside a macro's text left a macro's
    // buffer current.
    scanner_restart(source_file);
    source_rewind(source_file);
}

void print_report() {
    if (warning_count != 0) std::fputs("\n", stdout);
    std::printf(
        "Assembly file:     %s\nOutput file:       %s\nWarning messages:  %d\nPasses:            %d %s\n"
        "Binary size:       %d bytes\n\n",
        input_name, output_name, warning_count, pass_number, labels_stable ? "" : "(still)",
        bytes_emitted);
}

void close_files() {
    diag_set_source_name(nullptr);
    std::free(input_name);
    std::free(output_name);
    input_name = output_name = nullptr;
    bool failed = false;
    if (source_file && source_close(source_file) != 0) failed = true;
    source_file = nullptr;
    scanner_attach(nullptr, nullptr);
    if (output_file && std::fclose(output_file) != 0) failed = true;
    output_file = nullptr;
    scanner_release();
    output_release();
    if (failed) fatal(MSG_IO_ERROR, "closing files");
}

int assemble_file(const char* name) {
    if (open_files(name)) {
        bool replay = false;
        do {
            start_pass(false);
            parse_source();
            // A stable pass stands for the final one, unless the first pass read a text that
            // later passes read differently.
            replay = labels_stable && !(pass_number == 1 && macros_change_first_pass_text()) && output_recorded();
        } while (!replay && pass_number < max_passes - 1 && !labels_stable);
        if (replay) {
            pass_number++;
            output_play();
        } else {
            start_pass(true);
            parse_source();
        }
        output_finish();
    }
    label_release_all();
    macro_release_all();
    print_report();
    bool unopened = source_unopened;
    bool still = !labels_stable;
    close_files();
    // A run that could not open its files assembled nothing; a run whose labels still moved may
    // hold references computed from the previous pass's values. Neither is a success.
    if (unopened) return 1;
    if (still) return 2;
    return 0;
}
