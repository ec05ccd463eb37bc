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
#include "core/exit_status.h"
#include "core/names.h"
#include "diag/diag.h"
#include "driver/map_file.h"
#include "driver/parallel_reading.h"
#include "driver/safe_file.h"
#include "driver/symbol_records.h"
#include "encode/emit.h"
#include "output/line_records.h"
#include "output/listing.h"
#include "output/pass_output.h"
#include "parse/notes.h"
#include "parse/parser.h"
#include "scan/buffers.h"
#include "scan/scanner.h"
#include "symbols/labels.h"
#include "symbols/macros.h"

namespace {

char* join(Context& cx, const char* a, size_t alen, const char* b, const char* what) {
    size_t blen = std::strlen(b);
    char* s = static_cast<char*>(std::malloc(alen + blen + 1));
    if (!s) fatal(cx, MSG_ALLOC_FAILURE, what);
    std::memcpy(s, a, alen);
    std::memcpy(s + alen, b, blen + 1);
    return s;
}

bool open_source(Context& cx) {
    DriverState& d = *cx.driver;
    scanner_attach(cx, nullptr, d.input_name);  // a failure while reading a stream names it
    d.source_file = source_open(cx, d.input_name, &d.source_identity);
    if (d.source_file && S_ISREG(d.source_identity.st_mode)) d.source_size = d.source_identity.st_size;
    scanner_attach(cx, d.source_file, d.input_name);
    if (!d.source_file) {
        warn(cx, MSG_OPEN_INPUT, d.input_name, 0);
        d.source_unopened = true;
        return false;
    }
    return true;
}

bool is_source(Context& cx, const struct stat& st) {
    const struct stat& source = cx.driver->source_identity;
    return st.st_dev == source.st_dev && st.st_ino == source.st_ino;
}

// The one-argument form creates its image before the first pass, as it always has, but opens it
// before truncating it: a name that is the source itself (a hard or a symbolic link) is refused
// while the source is still whole, and a FIFO of that name is never waited on.
FILE* create_image(Context& cx, const char* name) {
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

// The source's name and the image's from the argument: prog and prog.asm both give prog.asm and
// prog.com.
void name_files(Context& cx, const char* name) {
    DriverState& d = *cx.driver;
    cx.pass_number = 0;
    cx.diag->warning_count = 0;
    size_t len = std::strlen(name);
    if (len >= 4 && name_compare(name + len - 4, ".asm") == 0) {
        d.input_name = join(cx, name, len, "", "input name");
        d.output_name = join(cx, name, len - 3, "com", "output name");
    } else {
        d.input_name = join(cx, name, len, ".asm", "input name");
        d.output_name = join(cx, name, len, ".com", "output name");
    }
    diag_set_source_name(cx, d.input_name);
}

bool open_image(Context& cx) {
    DriverState& d = *cx.driver;
    d.output_file = create_image(cx, d.output_name);
    if (!d.output_file) {
        warn(cx, MSG_OPEN_OUTPUT, d.output_name, 0);
        d.source_unopened = true;
        return false;
    }
    return true;
}

}  // namespace

bool open_files(Context& cx, const char* name) {
    name_files(cx, name);
    return open_source(cx) && open_image(cx);
}

void start_pass(Context& cx, bool is_final) {
    DriverState& d = *cx.driver;
    cx.pass_number++;
    scanner_begin_pass(cx);
    labels_begin_pass(cx);
    emit_begin_pass(cx);
    // Every preparatory pass is recorded, in case it turns out to stand for the final one: a
    // replay costs less than a walk of the notes.
    output_begin_pass(cx, is_final ? OUTPUT_WRITE : OUTPUT_RECORD, d.output_file);
    if (d.first_pass_pending) {
        d.first_pass_pending = false;
        return;
    }
    // The source, not scan_input: a pass that ended by .END inside a macro's text left a macro's
    // buffer current.
    scanner_restart(cx, d.source_file);
    source_rewind(cx, d.source_file);
}

namespace {

// A pass parses the text and notes what it did, or parses the lines before an earlier pass's
// notes and walks those.
void run_pass(Context& cx) {
    if (cx.pass_number == 1 && parallel_first_pass(cx)) return;
    Notes& notes = *cx.notes;
    if (notes.ready()) {
        notes.walk(cx, parse_prefix(cx, notes.first_line()));
        return;
    }
    notes.arm();
    parse_source(cx);
    notes.end_of_pass(cx);
}

void print_report(Context& cx, const char* output) {
    if (cx.diag->warning_count != 0) std::fputs("\n", cx.out);
    std::fprintf(cx.out,
                 "Assembly file:     %s\nOutput file:       %s\nWarning messages:  %d\nPasses:            %d %s\n"
                 "Binary size:       %d bytes\n\n",
                 cx.driver->input_name, output, cx.diag->warning_count, cx.pass_number,
                 cx.labels->labels_stable ? "" : "(still)", image_position(cx));
}

}  // namespace

void print_report(Context& cx) { print_report(cx, cx.driver->output_name); }

void close_files(Context& cx) {
    DriverState& d = *cx.driver;
    diag_set_source_name(cx, nullptr);
    std::free(d.input_name);
    std::free(d.output_name);
    d.input_name = d.output_name = nullptr;
    bool failed = false;
    if (d.source_file && source_close(cx, d.source_file) != 0) failed = true;
    d.source_file = nullptr;
    scanner_attach(cx, nullptr, nullptr);
    if (d.output_file && !d.image_borrowed && std::fclose(d.output_file) != 0) failed = true;
    d.output_file = nullptr;
    scanner_release(cx);
    output_release(cx);
    if (failed) fatal(cx, MSG_IO_ERROR, "closing files");
}

namespace {

using Output = DriverState::Output;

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

// The path a name spells, read without the file system: "." parts and repeated slashes are
// dropped, and a part and the ".." after it cancel (`d/../a.x` is `a.x`).
std::string lexical_path(const char* name) {
    bool absolute = name[0] == '/';
    std::vector<std::string> parts;
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        std::string part(p, end);
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part == ".." && !absolute)
            parts.push_back(part);
        else if (!part.empty() && part != "." && part != "..")
            parts.push_back(part);
        p = *end ? end + 1 : end;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "/" : "") + parts[i];
    return out;
}

// The library's test of two names: the same path as written. A device (/dev/null) may take any
// number of outputs, as on the command line.
bool same_name(const char* a, const char* b) {
    if (std::strncmp(a, "/dev/", 5) == 0 && std::strncmp(b, "/dev/", 5) == 0) return false;
    return lexical_path(a) == lexical_path(b);
}

// No two of the source and the outputs may be one file: the run would read what it overwrites,
// or one output would replace another.
// The command line asks the file system (same_file); the library, which opens nothing, compares
// the names as paths (same_name).
void check_named_twice(Context& cx, const RunOptions& o, bool (*same)(const char*, const char*)) {
    const char* names[] = {cx.driver->input_name, cx.driver->output_name, o.listing, o.map};
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            if (names[i] && names[j] && same(names[i], names[j])) {
                error_named_twice(cx, names[j]);
                throw RunEnd{EXIT_USAGE_OR_SYNTAX};
            }
}

void discard_outputs(Context& cx) {
    for (Output* out : cx.driver->outputs) safe_file_discard(out->file);
}

bool create_outputs(Context& cx, const RunOptions& o) {
    DriverState& d = *cx.driver;
    const char* names[] = {d.output_name, o.listing, o.map};
    for (int i = 0; i < 3; i++) {
        Output& out = *d.outputs[i];
        if (!names[i]) continue;
        if (safe_file_create(out.file, names[i])) {
            diag_name_output(cx, out.what, names[i]);
            continue;
        }
        warn_reason(cx, MSG_OPEN_OUTPUT, names[i], std::strerror(errno));
        discard_outputs(cx);
        return false;
    }
    return true;
}

// All or nothing: every output is complete on disk before the first is renamed into place. A
// failure is fatal, and the end of the run removes every temporary file, so no earlier file is
// touched.
void commit_outputs(Context& cx, bool with_image) {
    DriverState& d = *cx.driver;
    if (!with_image) safe_file_discard(d.image.file);
    for (Output* out : d.outputs)
        if (!safe_file_finish(out->file)) fatal(cx, MSG_IO_ERROR, out->what);
    CleanupSignalsHeld held;
    for (Output* out : d.outputs)
        if (!safe_file_rename(out->file)) fatal(cx, MSG_IO_ERROR, out->what);
}

// The listing goes to `out` and reads the source again, in `text`, for the text of its rows; when
// the source cannot be had again (`why` says why), the rows have no text.
void start_listing(Context& cx, FILE* out, FILE* text, const char* why) {
    DriverState& d = *cx.driver;
    d.listing_text = text;
    if (!text) note_no_listing_text(cx, d.input_name, why);
    listing_start(cx, out, text);
    output_set_listing(cx, true);
}

// The names of the options form: as the one-argument form derives them, and -o for the image.
void name_outputs(Context& cx, const RunOptions& o) {
    DriverState& d = *cx.driver;
    name_files(cx, o.source);
    if (o.output) {
        std::free(d.output_name);
        d.output_name = join(cx, o.output, std::strlen(o.output), "", "output name");
    }
}

// The options form: the names given, the source, then every output before any pass.
bool open_options_form(Context& cx, const RunOptions& o) {
    DriverState& d = *cx.driver;
    name_outputs(cx, o);
    check_named_twice(cx, o, same_file);
    if (!open_source(cx) || !create_outputs(cx, o)) {
        d.source_unopened = true;
        return false;
    }
    d.output_file = d.image.file.file;
    d.map_stream = d.map.file.file;
    if (d.listing.file.file) {
        const char* why = nullptr;
        FILE* text = source_open_again(cx, d.source_file, d.input_name, &why);
        start_listing(cx, d.listing.file.file, text, why);
    }
    return true;
}

// The outputs a library run produces: those the caller's typed outputs name, or those -l and -m
// ask for.
bool memory_listing(const RunOptions& o) { return o.memory->listing && (o.memory->outputs_typed || o.listing); }
bool memory_map(const RunOptions& o) { return o.memory->map && (o.memory->outputs_typed || o.map); }

// The library's run: the names as the command line derives them (they name the source in
// diagnostics and the image in the report), the text and the outputs in memory. Nothing is
// opened by name, so the names are checked as text (source_names.h: same_name).
bool open_in_memory(Context& cx, const RunOptions& o) {
    DriverState& d = *cx.driver;
    MemoryIo& m = *o.memory;
    name_outputs(cx, o);
    if (o.options_form) check_named_twice(cx, o, same_name);
    // A text of no bytes is a valid source; fmemopen wants a buffer all the same.
    static const char nothing[1] = {0};
    const char* text = m.size ? m.text : nothing;
    d.source_file = fmemopen(const_cast<char*>(text), m.size, "rb");
    if (!d.source_file) fatal(cx, MSG_ALLOC_FAILURE, "source text");
    d.source_size = static_cast<int64_t>(m.size);
    places_use_text(cx, m.text, m.size);
    scanner_attach(cx, d.source_file, d.input_name);
    d.output_file = m.image;
    d.image_borrowed = true;
    // The one-argument form's image holds what was written, also when the run ends early; the
    // options form's outputs exist only once the run is complete.
    m.image_written = !o.options_form && m.image;
    d.map_stream = memory_map(o) ? m.map : nullptr;
    if (memory_listing(o)) {
        FILE* again = fmemopen(const_cast<char*>(text), m.size, "rb");
        start_listing(cx, m.listing, again, again ? nullptr : std::strerror(errno));
    }
    // A record of a pass would go to a temporary file: the library plays none, it runs the
    // final pass, which gives the same (the reference build shows it).
    output_forbid_replay(cx);
    if (m.want_lines || m.want_symbols) {
        m.records = std::make_shared<RunRecords>();
        m.records->want_lines = m.want_lines;
        m.records->want_symbols = m.want_symbols;
        d.records = m.records.get();
    }
    return true;
}

// The library's records come from the encoders, so the final pass parses every line, as the
// reference build's does (a walk of notes copies a line's kept bytes without encoding it); the
// listing's rows give each line's place, whether or not a listing is written.
void begin_recorded_pass(Context& cx) {
    cx.notes->discard();
    if (!cx.output->output_listing_on) {
        listing_start(cx, nullptr, nullptr);
        output_set_listing(cx, true);
    }
    records_begin(cx, cx.driver->records);
}

// Preparatory passes until the labels settle or only the last pass is left, then the final pass:
// the recording of a pass that settled, played, or one more pass that writes.
void run_passes(Context& cx) {
    bool replay = false;
    do {
        start_pass(cx, false);
        run_pass(cx);
        // A stable pass stands for the final one, unless the first pass read a text that
        // later passes read differently; then its notes do not stand for them either.
        bool text_changes = cx.pass_number == 1 && macros_change_first_pass_text(cx);
        if (text_changes) cx.notes->discard();
        replay = cx.labels->labels_stable && !text_changes && output_recorded(cx);
    } while (!replay && cx.pass_number < cx.driver->max_passes - 1 && !cx.labels->labels_stable);
    if (replay) {
        cx.pass_number++;
        output_play(cx);
    } else {
        if (cx.driver->records) begin_recorded_pass(cx);
        start_pass(cx, true);
        run_pass(cx);
        records_begin(cx, nullptr);
    }
    cx.notes->release();
    output_finish(cx);
}

void write_map_file(Context& cx) {
    DriverState& d = *cx.driver;
    if (d.map_stream) write_map(cx, d.map_stream, d.input_name, image_position(cx), cx.pass_number);
}

// The labels that moved in the final pass, when the pass limit stopped the program from settling.
void explain_still(Context& cx, const char* source) {
    std::vector<const Symbol*> moved = map_labels(cx);
    std::erase_if(moved, [&](const Symbol* s) { return !label_still_moving(cx, *s); });
    std::sort(moved.begin(), moved.end(), [](const Symbol* a, const Symbol* b) {
        return a->def_line != b->def_line ? a->def_line < b->def_line : std::strcmp(a->name, b->name) < 0;
    });
    constexpr size_t SHOWN = 20;
    bool gnu = diag_style(cx) == DIAG_GNU;
    if (!gnu) std::fprintf(cx.err, "Labels still moving in the last pass:\n");
    for (size_t i = 0; i < moved.size() && i < SHOWN; i++) {
        const Symbol* s = moved[i];
        uint32_t before = static_cast<uint32_t>(s->prev_value), after = static_cast<uint32_t>(s->value);
        char moving[64];
        std::snprintf(moving, sizeof moving, "still moving: %08Xh, then %08Xh", before, after);
        diag_keep_note(cx, s->def_line, std::string("label '") + s->name + "' " + moving);
        if (gnu)
            std::fprintf(cx.err, "%s:%d: note: label '%s' still moving: %08Xh, then %08Xh\n", source, s->def_line,
                         s->name, before, after);
        else
            std::fprintf(cx.err, "  %s, %s line %d: %08Xh, then %08Xh\n", s->name, source, s->def_line, before, after);
    }
    if (moved.size() > SHOWN) {
        diag_keep_note(cx, 0, std::to_string(moved.size() - SHOWN) + " more labels still moving");
        if (gnu)
            std::fprintf(cx.err, "%s: note: %zu more labels still moving\n", source, moved.size() - SHOWN);
        else
            std::fprintf(cx.err, "  and %zu more\n", moved.size() - SHOWN);
    }
    const char* advice = "raise the pass limit with -p, or give forward jumps SHORT, WORD or DWORD";
    diag_keep_note(cx, 0, advice);
    if (gnu)
        std::fprintf(cx.err, "%s: note: %s\n", source, advice);
    else
        std::fprintf(cx.err, "To settle it, %s.\n", advice);
}

// What the passes leave behind: the tables, the listing and its text. Returns the count of
// unresolved labels, which the exit status reads.
int32_t release_tables(Context& cx) {
    DriverState& d = *cx.driver;
    int32_t unresolved = label_release_all(cx);
    listing_finish(cx);
    if (d.listing_text) std::fclose(d.listing_text);
    d.listing_text = nullptr;
    output_set_listing(cx, false);
    macro_release_all(cx);
    return unresolved;
}

// A run that could not open its files assembled nothing; a run whose labels still moved may
// hold references computed from the previous pass's values; one with an unresolved label holds
// jumps and addresses that read 0. None of them is a success. When several hold, the first
// counts.
ExitStatus exit_status(bool unopened, bool warnings_are_errors, bool still, int32_t unresolved) {
    if (unopened) return EXIT_FILES;
    if (warnings_are_errors) return EXIT_FATAL_WARNINGS;
    if (still) return EXIT_STILL;
    if (unresolved > 0) return EXIT_UNRESOLVED;
    return EXIT_OK;
}

int assemble(Context& cx, const RunOptions& o) {
    DriverState& d = *cx.driver;
    d.max_passes = o.max_passes;
    d.threads = o.threads > 0 ? o.threads : reading_threads_for_cores(parallel_cores());
    places_attach(cx);
    bool opened = o.memory         ? open_in_memory(cx, o)
                  : o.options_form ? open_options_form(cx, o)
                                   : open_files(cx, o.source);
    if (opened) {
        run_passes(cx);
        write_map_file(cx);
        if (d.records && d.records->want_symbols) gather_symbols(cx, *d.records);
    }
    bool still = !cx.labels->labels_stable;
    if (still && o.options_form && opened) explain_still(cx, d.input_name);
    int32_t unresolved = release_tables(cx);
    bool unopened = d.source_unopened;
    bool warnings_are_errors = o.fatal_warnings && cx.diag->warning_count > 0;
    bool not_written = o.options_form && !unopened && warnings_are_errors;
    if (not_written) error_not_written(cx, d.output_name);
    if (!o.quiet) print_report(cx, not_written ? "(not written: warnings are errors)" : d.output_name);
    ExitStatus status = exit_status(unopened, warnings_are_errors, still, unresolved);
    if (o.memory) {
        o.memory->image_written = o.memory->image && status != EXIT_FATAL_WARNINGS;
        o.memory->listing_written = memory_listing(o);
        o.memory->map_written = memory_map(o);
    } else if (o.options_form) {
        d.output_file = nullptr;  // the safe files close it
        if (unopened)
            discard_outputs(cx);
        else
            commit_outputs(cx, status != EXIT_FATAL_WARNINGS);
    }
    close_files(cx);
    return status;
}

// A run ended early: the outputs of the options form are removed and never replace their files;
// the one-argument form's image keeps the bytes written so far. The files the run opened are
// closed.
void abandon(Context& cx) {
    DriverState& d = *cx.driver;
    if (d.output_file && d.output_file != d.image.file.file && !d.image_borrowed) std::fclose(d.output_file);
    d.output_file = nullptr;
    discard_outputs(cx);
    if (d.listing_text) std::fclose(d.listing_text);
    d.listing_text = nullptr;
    if (d.source_file) source_close(cx, d.source_file);
    d.source_file = nullptr;
}

}  // namespace

int assemble_file(Context& cx, const RunOptions& o) {
    try {
        return assemble(cx, o);
    } catch (const RunEnd& end) {
        abandon(cx);
        return end.status;
    }
}
