#include "driver/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/names.h"
#include "core/pass.h"
#include "diag/diag.h"
#include "driver/map_file.h"
#include "driver/safe_file.h"
#include "encode/emit.h"
#include "output/listing.h"
#include "output/pass_output.h"
#include "parse/line_records.h"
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
FILE* listing_text = nullptr;  // the source opened again for the listing's rows

char* join(const char* a, size_t alen, const char* b, const char* what) {
    size_t blen = std::strlen(b);
    char* s = static_cast<char*>(std::malloc(alen + blen + 1));
    if (!s) fatal(MSG_ALLOC_FAILURE, what);
    std::memcpy(s, a, alen);
    std::memcpy(s + alen, b, blen + 1);
    return s;
}

}  // namespace

static bool open_source() {
    source_file = source_open(input_name);
    scanner_attach(source_file, input_name);
    if (!source_file) {
        warn(MSG_OPEN_INPUT, input_name, 0);
        source_unopened = true;
        return false;
    }
    return true;
}

static bool open_files(const char* name, bool open_output);

bool open_files(const char* name) { return open_files(name, true); }

static bool open_files(const char* name, bool open_output) {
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
    if (!open_output) return true;
    if (!open_source()) return false;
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
    // Every preparatory pass is recorded, in case it turns out to stand for the final one: a
    // replay costs less than a walk of the notes.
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

// A pass parses the text and notes what it did, or parses the lines before an earlier pass's
// notes and walks those.
static void run_pass(Context& context) {
    if (records_ready()) {
        records_walk(parse_prefix(context, records_first_line()));
        return;
    }
    records_start();
    parse_source(context);
    records_stop();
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

namespace {

// The file a name will denote: its folder resolved (links, ".", "..") and its last part.
std::string where(const char* name) {
    const char* slash = std::strrchr(name, '/');
    std::string dir = slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : std::string("./");
    char* real = realpath(dir.c_str(), nullptr);
    std::string out = real ? std::string(real) + "/" : dir;
    std::free(real);
    return out + (slash ? slash + 1 : name);
}

// Names the same file twice: the same entry when both exist, else the same place.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return where(a) == where(b);
}

// In the options form the outputs are written whole or not at all; each is created before the
// first pass, so that an unwritable path ends the run before any work and leaves nothing behind.
SafeFile image, listing, map;

bool create_outputs(const RunOptions& o) {
    struct Wanted {
        SafeFile& file;
        const char* name;
    } wanted[] = {{image, output_name}, {listing, o.listing}, {map, o.map}};
    for (Wanted& w : wanted) {
        if (!w.name || safe_file_create(w.file, w.name)) continue;
        warn_reason(MSG_OPEN_OUTPUT, w.name, std::strerror(errno));
        for (Wanted& other : wanted) safe_file_discard(other.file);
        return false;
    }
    return true;
}

void commit(SafeFile& f) {
    if (!safe_file_commit(f)) fatal(MSG_IO_ERROR, "output file write");
}

// The labels that moved in the final pass, when the pass limit stopped the program from settling.
void explain_still(const char* source) {
    std::vector<const Symbol*> moved;
    label_for_each(
        [](const Symbol& s, void* v) {
            if (s.defined && s.moved_pass == pass_number) static_cast<std::vector<const Symbol*>*>(v)->push_back(&s);
        },
        &moved);
    std::sort(moved.begin(), moved.end(), [](const Symbol* a, const Symbol* b) {
        return a->def_line != b->def_line ? a->def_line < b->def_line : std::strcmp(a->name, b->name) < 0;
    });
    constexpr size_t SHOWN = 20;
    bool gnu = diag_style() == DIAG_GNU;
    if (!gnu) std::fprintf(stderr, "Labels still moving in the last pass:\n");
    for (size_t i = 0; i < moved.size() && i < SHOWN; i++) {
        const Symbol* s = moved[i];
        uint32_t before = static_cast<uint32_t>(s->prev_value), after = static_cast<uint32_t>(s->value);
        if (gnu)
            std::fprintf(stderr, "%s:%d: note: label '%s' still moving: %08Xh, then %08Xh\n", source, s->def_line,
                         s->name, before, after);
        else
            std::fprintf(stderr, "  %s, %s line %d: %08Xh, then %08Xh\n", s->name, source, s->def_line, before, after);
    }
    if (moved.size() > SHOWN) {
        if (gnu)
            std::fprintf(stderr, "%s: note: %zu more labels still moving\n", source, moved.size() - SHOWN);
        else
            std::fprintf(stderr, "  and %zu more\n", moved.size() - SHOWN);
    }
    const char* advice = "raise the pass limit with -p, or give forward jumps SHORT, WORD or DWORD";
    if (gnu)
        std::fprintf(stderr, "%s: note: %s\n", source, advice);
    else
        std::fprintf(stderr, "To settle it, %s.\n", advice);
}

}  // namespace

int assemble_file(const RunOptions& o) {
    max_passes = o.max_passes;
    bool opened = open_files(o.source, !o.options_form);
    if (o.options_form) {
        if (o.output) {
            std::free(output_name);
            output_name = join(o.output, std::strlen(o.output), "", "output name");
        }
        const char* names[] = {input_name, output_name, o.listing, o.map};
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
                if (names[i] && names[j] && same_file(names[i], names[j])) {
                    std::fprintf(stderr, "error: '%s' is named twice\n", names[j]);
                    std::exit(EXIT_USAGE_OR_SYNTAX);
                }
        opened = open_source();
        if (opened) opened = create_outputs(o);
        if (opened) {
            output_file = image.file;
            if (listing.file) {
                FILE* text = std::fopen(input_name, "rb");
                // Without a second handle on the source the rows have no text; the scanner's
                // own handle must not be read from.
                listing_start(listing.file, text);
                listing_text = text;
                output_set_listing(true);
            }
        } else {
            source_unopened = true;
        }
    }
    if (opened) {
        Context context;
        bool replay = false;
        do {
            start_pass(false);
            run_pass(context);
            // A stable pass stands for the final one, unless the first pass read a text that
            // later passes read differently; then its notes do not stand for them either.
            bool text_changes = pass_number == 1 && macros_change_first_pass_text();
            if (text_changes) records_discard();
            replay = labels_stable && !text_changes && output_recorded();
        } while (!replay && pass_number < max_passes - 1 && !labels_stable);
        if (replay) {
            pass_number++;
            output_play();
        } else {
            start_pass(true);
            run_pass(context);
        }
        records_release();
        output_finish();
        if (map.file) write_map(map.file, input_name, bytes_emitted, pass_number);
    }
    bool still = !labels_stable;
    if (still && o.options_form && opened) explain_still(input_name);
    int32_t unresolved = label_release_all();
    listing_finish();
    if (listing_text) std::fclose(listing_text);
    listing_text = nullptr;
    output_set_listing(false);
    macro_release_all();
    if (!o.quiet) print_report();
    bool unopened = source_unopened;
    int status = EXIT_OK;
    // A run that could not open its files assembled nothing; a run whose labels still moved may
    // hold references computed from the previous pass's values; one with an unresolved label
    // holds jumps and addresses that read 0. None of them is a success.
    if (unopened)
        status = EXIT_FILES;
    else if (o.fatal_warnings && warning_count > 0)
        status = EXIT_FATAL_WARNINGS;
    else if (still)
        status = EXIT_STILL;
    else if (unresolved > 0)
        status = EXIT_UNRESOLVED;
    if (o.options_form) {
        output_file = nullptr;  // the safe files close it
        if (status == EXIT_FATAL_WARNINGS || unopened)
            safe_file_discard(image);
        else
            commit(image);
        commit(listing);
        commit(map);
    }
    close_files();
    return status;
}
