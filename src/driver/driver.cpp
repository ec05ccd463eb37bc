#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/names.h"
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

char* join(Context& cx, const char* a, size_t alen, const char* b, const char* what) {
    size_t blen = std::strlen(b);
    char* s = static_cast<char*>(std::malloc(alen + blen + 1));
    if (!s) fatal(cx, MSG_ALLOC_FAILURE, what);
    std::memcpy(s, a, alen);
    std::memcpy(s + alen, b, blen + 1);
    return s;
}

}  // namespace

struct stat source_identity;  // what the source file is: no output may be it

static bool open_source(Context& cx) {
    scanner_attach(cx, nullptr, input_name);  // a failure while reading a stream names it
    source_file = source_open(cx, input_name, &source_identity);
    scanner_attach(cx, source_file, input_name);
    if (!source_file) {
        warn(cx, MSG_OPEN_INPUT, input_name, 0);
        source_unopened = true;
        return false;
    }
    return true;
}

static bool is_source(Context& cx, const struct stat& st) {
    return st.st_dev == source_identity.st_dev && st.st_ino == source_identity.st_ino;
}

// The one-argument form creates its image before the first pass, as it always has, but opens it
// before truncating it: a name that is the source itself (a hard or a symbolic link) is refused
// while the source is still whole, and a FIFO of that name is never waited on.
static FILE* create_image(Context& cx, const char* name) {
    struct stat st;
    if (stat(name, &st) == 0 && is_source(cx, st)) return nullptr;
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || is_source(cx, st) || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

static bool open_files(Context& cx, const char* name, bool open_output);

bool open_files(Context& cx, const char* name) { return open_files(cx, name, true); }

static bool open_files(Context& cx, const char* name, bool open_output) {
    cx.pass_number = 0;
    warning_count = 0;
    size_t len = std::strlen(name);
    if (len >= 4 && name_compare(name + len - 4, ".asm") == 0) {
        input_name = join(cx, name, len, "", "input name");
        output_name = join(cx, name, len - 3, "com", "output name");
    } else {
        input_name = join(cx, name, len, ".asm", "input name");
        output_name = join(cx, name, len, ".com", "output name");
    }
    diag_set_source_name(cx, input_name);
    if (!open_output) return true;
    if (!open_source(cx)) return false;
    output_file = create_image(cx, output_name);
    if (!output_file) {
        warn(cx, MSG_OPEN_OUTPUT, output_name, 0);
        source_unopened = true;
        return false;
    }
    return true;
}

void start_pass(Context& cx, bool is_final) {
    cx.pass_number++;
    scanner_begin_pass(cx);
    labels_begin_pass(cx);
    emit_begin_pass(cx);
    // Every preparatory pass is recorded, in case it turns out to stand for the final one: a
    // replay costs less than a walk of the notes.
    output_begin_pass(cx, is_final ? OUTPUT_WRITE : OUTPUT_RECORD, output_file);
    if (first_pass_pending) {
        first_pass_pending = false;
        return;
    }
    // The source, not scan_input: a pass that ended by .END inside a macro's text left a macro's
    // buffer current.
    scanner_restart(cx, source_file);
    source_rewind(cx, source_file);
}

// A pass parses the text and notes what it did, or parses the lines before an earlier pass's
// notes and walks those.
static void run_pass(Context& cx) {
    if (records_ready(cx)) {
        records_walk(cx, parse_prefix(cx, records_first_line(cx)));
        return;
    }
    records_start(cx);
    parse_source(cx);
    records_stop(cx);
}

static void print_report(Context& cx, const char* output) {
    if (warning_count != 0) std::fputs("\n", stdout);
    std::printf(
        "Assembly file:     %s\nOutput file:       %s\nWarning messages:  %d\nPasses:            %d %s\n"
        "Binary size:       %d bytes\n\n",
        input_name, output, warning_count, cx.pass_number, cx.labels->labels_stable ? "" : "(still)", bytes_emitted);
}

void print_report(Context& cx) { print_report(cx, output_name); }

void close_files(Context& cx) {
    diag_set_source_name(cx, nullptr);
    std::free(input_name);
    std::free(output_name);
    input_name = output_name = nullptr;
    bool failed = false;
    if (source_file && source_close(cx, source_file) != 0) failed = true;
    source_file = nullptr;
    scanner_attach(cx, nullptr, nullptr);
    if (output_file && std::fclose(output_file) != 0) failed = true;
    output_file = nullptr;
    scanner_release(cx);
    output_release(cx);
    if (failed) fatal(cx, MSG_IO_ERROR, "closing files");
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

// Names the same file twice: the same entry when both exist, else the same place, links followed
// (a dangling link names the file it would create). A terminal or /dev/null may take any number
// of outputs.
bool same_file(const char* a, const char* b) {
    std::string ra = safe_file_resolve(a), rb = safe_file_resolve(b);
    struct stat sa, sb;
    if (stat(ra.c_str(), &sa) == 0 && stat(rb.c_str(), &sb) == 0) {
        if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return false;
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return where(ra.c_str()) == where(rb.c_str());
}

// In the options form the outputs are written whole or not at all; each is created before the
// first pass, so that an unwritable path ends the run before any work and leaves nothing behind,
// and none replaces its file before all are complete.
struct Output {
    SafeFile file;
    const char* what;  // the write that fails, in messages
};
Output image{{}, "output file write"}, listing{{}, "listing write"}, map{{}, "map write"};
Output* const outputs[] = {&image, &listing, &map};

bool create_outputs(Context& cx, const RunOptions& o) {
    const char* names[] = {output_name, o.listing, o.map};
    for (int i = 0; i < 3; i++) {
        Output& out = *outputs[i];
        if (!names[i]) continue;
        if (safe_file_create(out.file, names[i])) {
            diag_name_output(cx, out.what, names[i]);
            continue;
        }
        warn_reason(cx, MSG_OPEN_OUTPUT, names[i], std::strerror(errno));
        for (Output* other : outputs) safe_file_discard(other->file);
        return false;
    }
    return true;
}

// All or nothing: every output is complete on disk before the first is renamed into place. A
// failure is fatal, and the exit removes every temporary file, so no earlier file is touched.
void commit_outputs(Context& cx, bool with_image) {
    if (!with_image) safe_file_discard(image.file);
    for (Output* out : outputs)
        if (!safe_file_finish(out->file)) fatal(cx, MSG_IO_ERROR, out->what);
    CleanupSignalsHeld held;
    for (Output* out : outputs)
        if (!safe_file_rename(out->file)) fatal(cx, MSG_IO_ERROR, out->what);
}

// The listing reads the source again for the text of its rows.
void start_listing(Context& cx) {
    const char* why = nullptr;
    listing_text = source_open_again(cx, source_file, input_name, &why);
    if (!listing_text) note_no_listing_text(cx, input_name, why);
    listing_start(cx, listing.file.file, listing_text);
    output_set_listing(cx, true);
}

// The labels that moved in the final pass, when the pass limit stopped the program from settling.
void explain_still(Context& cx, const char* source) {
    std::vector<const Symbol*> moved;
    label_for_each(cx, [](const Symbol& s, void* v) { static_cast<std::vector<const Symbol*>*>(v)->push_back(&s); },
                   &moved);
    std::erase_if(moved, [&](const Symbol* s) { return !s->defined || s->moved_pass != cx.pass_number; });
    std::sort(moved.begin(), moved.end(), [](const Symbol* a, const Symbol* b) {
        return a->def_line != b->def_line ? a->def_line < b->def_line : std::strcmp(a->name, b->name) < 0;
    });
    constexpr size_t SHOWN = 20;
    bool gnu = diag_style(cx) == DIAG_GNU;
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

int assemble_file(Context& cx, const RunOptions& o) {
    max_passes = o.max_passes;
    bool opened = open_files(cx, o.source, !o.options_form);
    if (o.options_form) {
        if (o.output) {
            std::free(output_name);
            output_name = join(cx, o.output, std::strlen(o.output), "", "output name");
        }
        const char* names[] = {input_name, output_name, o.listing, o.map};
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
                if (names[i] && names[j] && same_file(names[i], names[j])) {
                    error_named_twice(cx, names[j]);
                    std::exit(EXIT_USAGE_OR_SYNTAX);
                }
        opened = open_source(cx);
        if (opened) opened = create_outputs(cx, o);
        if (opened) {
            output_file = image.file.file;
            if (listing.file.file) start_listing(cx);
        } else {
            source_unopened = true;
        }
    }
    if (opened) {
        bool replay = false;
        do {
            start_pass(cx, false);
            run_pass(cx);
            // A stable pass stands for the final one, unless the first pass read a text that
            // later passes read differently; then its notes do not stand for them either.
            bool text_changes = cx.pass_number == 1 && macros_change_first_pass_text(cx);
            if (text_changes) records_discard(cx);
            replay = cx.labels->labels_stable && !text_changes && output_recorded(cx);
        } while (!replay && cx.pass_number < max_passes - 1 && !cx.labels->labels_stable);
        if (replay) {
            cx.pass_number++;
            output_play(cx);
        } else {
            start_pass(cx, true);
            run_pass(cx);
        }
        records_release(cx);
        output_finish(cx);
        if (map.file.file) write_map(cx, map.file.file, input_name, bytes_emitted, cx.pass_number);
    }
    bool still = !cx.labels->labels_stable;
    if (still && o.options_form && opened) explain_still(cx, input_name);
    int32_t unresolved = label_release_all(cx);
    listing_finish(cx);
    if (listing_text) std::fclose(listing_text);
    listing_text = nullptr;
    output_set_listing(cx, false);
    macro_release_all(cx);
    bool unopened = source_unopened;
    bool not_written = o.options_form && !unopened && o.fatal_warnings && warning_count > 0;
    if (not_written) error_not_written(cx, output_name);
    if (!o.quiet) print_report(cx, not_written ? "(not written: warnings are errors)" : output_name);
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
        if (unopened)
            for (Output* out : outputs) safe_file_discard(out->file);
        else
            commit_outputs(cx, status != EXIT_FATAL_WARNINGS);
    }
    close_files(cx);
    return status;
}
