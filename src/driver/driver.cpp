#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "driver/rehearsal.h"
#include "driver/state.h"
#include "encode/emit.h"
#include "parse/parser.h"
#include "scan/buffers.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"
#include "symbols/names.h"

int32_t pass_number = 0;
bool final_pass = false;
int32_t max_passes = 8;
bool first_pass_pending = true;
bool labels_stable = true;
int32_t bytes_emitted = 0;
int32_t location_counter = 0;
bool operand_size_32 = false;
bool address_size_32 = false;
char* input_name = nullptr;
char* output_name = nullptr;
FILE* output_file = nullptr;
FILE* source_file = nullptr;

namespace {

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
    source_file = source_open(input_name);
    scan_input = source_file;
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
    final_pass = is_final;
    line_number = 1;
    line_token_count = -1;
    labels_stable = true;
    bytes_emitted = 0;
    location_counter = 0;
    operand_size_32 = false;
    address_size_32 = false;
    if (first_pass_pending) {
        first_pass_pending = false;
        return;
    }
    // The source, not scan_input: a pass that ended by .END inside a macro's text left the
    // temporary file current.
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
    std::free(input_name);
    std::free(output_name);
    input_name = output_name = nullptr;
    bool failed = false;
    if (source_file && source_close(source_file) != 0) failed = true;
    source_file = nullptr;
    scan_input = nullptr;
    if (output_file && std::fclose(output_file) != 0) failed = true;
    output_file = nullptr;
    scanner_release();
    rehearsal_release();
    if (failed) fatal(MSG_IO_ERROR, "closing files");
}

int assemble_file(const char* name) {
    if (open_files(name)) {
        bool rehearsed = false;
        do {
            start_pass(false);
            rehearsal_begin();
            parse_source();
            rehearsed = labels_stable && rehearsal_stands_in();
        } while (!rehearsed && pass_number < max_passes - 1 && !labels_stable);
        if (rehearsed) {
            rehearsal_perform();
        } else {
            rehearsing = false;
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
