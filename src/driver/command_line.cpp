#include "driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exit_status.h"
#include "diag/diag.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "driver/safe_file.h"
#include "output/image_formats.h"
#include "output/pass_output.h"
#include "parse/notes.h"

namespace {

constexpr const char* BANNER = "Vantrel v1.0\n\n";
constexpr const char* USAGE = "Syntax: quarl <assembly source>\n\n";

int usage(Context& cx) {
    std::fputs(USAGE, cx.out);
    return EXIT_USAGE_OR_SYNTAX;
}

// A whole decimal number from lo to hi.
bool parse_count(const char* s, int32_t lo, int32_t hi, int32_t& out) {
    if (!*s) return false;
    long v = 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > hi) return false;
    }
    if (v < lo) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Options come before the source, which is the last argument: quarl [options] source. Any
// argument that is not a known option (or a value after one) makes the command line a usage
// error, so every call that was one before stays one, `quarl a b` included.
bool parse_options(int argc, const char* const* argv, RunOptions& o) {
    o.options_form = true;
    int last = argc - 1;
    for (int i = 1; i < last; i++) {
        const char* a = argv[i];
        // A value is the next argument, never the source; an empty file name names no file.
        auto value = [&]() -> const char* { return i + 1 < last && argv[i + 1][0] ? argv[++i] : nullptr; };
        if (!std::strcmp(a, "-o")) {
            if (!(o.output = value())) return false;
        } else if (!std::strcmp(a, "-f")) {
            const char* v = value();
            if (!v || !(o.format = image_format_named(v))) return false;
        } else if (!std::strcmp(a, "-l")) {
            if (!(o.listing = value())) return false;
        } else if (!std::strcmp(a, "-m")) {
            if (!(o.map = value())) return false;
        } else if (!std::strcmp(a, "-Werror") || !std::strcmp(a, "--fatal-warnings")) {
            o.fatal_warnings = true;
        } else if (!std::strcmp(a, "-p") || !std::strcmp(a, "--passes")) {
            const char* v = value();
            if (!v || !parse_count(v, 2, 100, o.max_passes)) return false;
        } else if (!std::strcmp(a, "-j")) {
            const char* v = value();
            if (!v || !parse_count(v, 0, 1024, o.threads)) return false;
        } else if (!std::strcmp(a, "-q")) {
            o.quiet = true;
        } else if (!std::strcmp(a, "-X")) {
            const char* v = value();
            if (!v || std::strcmp(v, "gnu") != 0) return false;
            o.gnu_diagnostics = true;
        } else {
            return false;
        }
    }
    o.source = argv[last];
    return o.source[0] != '-';
}

// The arguments of the command line on the run `cx`; `memory` set for the library's run.
int run_arguments(Context& cx, int argc, const char* const* argv, MemoryIo* memory) {
    // The library's typed options come first; any of them makes the options form, as its
    // option would on the command line.
    RunOptions o = memory && memory->typed ? *memory->typed : RunOptions{};
    o.memory = memory;
    bool typed_form = o.options_form;
    if ((argc > 2 || (argc == 2 && typed_form)) && parse_options(argc, argv, o)) {
        if (!o.quiet) std::fputs(BANNER, cx.out);
        if (o.quiet) output_set_echo(cx, false);
        if (o.gnu_diagnostics) diag_set_style(cx, DIAG_GNU);
        output_set_format(cx, o.format);
        return assemble_file(cx, o);
    }
    // Nothing is printed before the banner, whatever the arguments say.
    std::fputs(BANNER, cx.out);
    if (argc != 2 || typed_form) return usage(cx);
    o.source = argv[1];
    return assemble_file(cx, o);
}

}  // namespace

int run_command_line(int argc, char** argv, const RunTuning& tuning) {
    safe_file_prepare_process();
    Run run;
    output_allow_replay(run.cx, tuning.replay);
    run.notes.allow(tuning.notes);
    if (tuning.notes_limit) run.notes.set_limit(tuning.notes_limit);
    if (tuning.chunk_bytes) run.driver.parallel = {tuning.chunk_bytes, 0};
    return run_arguments(run.cx, argc, argv, nullptr);
}

int run_command_line(Context& cx, int argc, const char* const* argv, MemoryIo& memory) {
    return run_arguments(cx, argc, argv, &memory);
}
