// The C library (include/quarl.h): the command line's run on a text in memory, its outputs and
// what it prints kept in memory streams. Each call makes its own Run, so calls share nothing.
// No exception leaves a call: the C caller could not catch it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "driver/command_line.h"
#include "driver/driver.h"
#include "driver/library_result.h"
#include "driver/run.h"
#include "output/image_formats.h"
#include "quarl.h"

namespace {

// A stream into memory whose text the result takes when it is closed.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    FILE* file() const { return file_; }
    // The text written, or nothing when the run did not write it whole.
    std::string take(bool written) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        std::string text = written && data_ ? std::string(data_, size_) : std::string();
        std::free(data_);
        data_ = nullptr;
        return text;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

const char* text_of(const std::string& s, size_t* size) {
    if (size) *size = s.size();
    return s.c_str();
}

const char* text_of(const quarl_result* r, std::string quarl_result::*text, size_t* size) {
    static const std::string none;
    return text_of(r ? r->*text : none, size);
}

// A call whose arguments cannot be a run: the usage status, and why on standard error.
quarl_result* usage_result(std::string message) {
    auto* result = new quarl_result;
    result->status = EXIT_USAGE_OR_SYNTAX & 0xFF;
    result->err = std::move(message) + "\n";
    return result;
}

// What is wrong with the arguments of a call, or nothing.
std::string argument_fault(const char* call, const char* source, size_t size, const char* const* args, int argc) {
    std::string c = call;
    if (argc < 0) return c + ": argc is negative (" + std::to_string(argc) + ")";
    if (argc > 0 && !args) return c + ": args is null and argc is " + std::to_string(argc);
    for (int i = 0; i < argc; i++)
        if (!args[i]) return c + ": args[" + std::to_string(i) + "] is null";
    if (!source && size > 0) return c + ": source is null and size is " + std::to_string(size);
    return {};
}

// The typed options as the run takes them; what cannot be one gives a message instead.
std::string typed_options(const quarl_options& t, RunOptions& o, MemoryIo& io) {
    const std::string c = "quarl_assemble_with: quarl_options.";
    if (t.version < 2 || t.version > QUARL_API_VERSION)
        return c + "version " + std::to_string(t.version) + " is not one this library knows (2 to " +
               std::to_string(QUARL_API_VERSION) + ")";
    if (t.passes != 0 && (t.passes < 2 || t.passes > 100))
        return c + "passes " + std::to_string(t.passes) + " is neither 0 nor 2 to 100";
    if (t.threads < 0 || t.threads > 1024) return c + "threads " + std::to_string(t.threads) + " is not 0 to 1024";
    static const char* const formats[] = {"bin", "ihex", "srec"};
    if (t.format < QUARL_FORMAT_BIN || t.format > QUARL_FORMAT_SREC)
        return c + "format " + std::to_string(t.format) + " is not a QUARL_FORMAT_...";
    if (t.passes) o.max_passes = t.passes;
    o.fatal_warnings = t.fatal_warnings != 0;
    o.format = t.format == QUARL_FORMAT_BIN ? nullptr : image_format_named(formats[t.format]);
    // A library call reads on one thread unless asked for more: its caller may run many at once.
    o.threads = t.threads ? t.threads : 1;
    o.gnu_diagnostics = t.gnu_diagnostics != 0;
    o.quiet = t.quiet != 0;
    // Any of them, or an output beside the image, is what an option would be on the command line.
    o.options_form = t.passes || o.fatal_warnings || o.format || o.gnu_diagnostics || o.quiet ||
                     (t.outputs & (QUARL_OUTPUT_LISTING | QUARL_OUTPUT_MAP));
    io.outputs_typed = true;
    io.want_lines = (t.outputs & QUARL_OUTPUT_LINES) != 0;
    io.want_symbols = (t.outputs & QUARL_OUTPUT_SYMBOLS) != 0;
    return {};
}

// One run; `typed` null is the argument vector's call, whose -l and -m ask for the outputs.
quarl_result* assemble(const char* source, size_t size, const char* name, const quarl_options* typed,
                       const char* const* args, int argc) {
    std::string fault = argument_fault(typed ? "quarl_assemble_with" : "quarl_assemble", source, size, args, argc);
    RunOptions preset;
    MemoryIo io;
    if (fault.empty() && typed) fault = typed_options(*typed, preset, io);
    if (!fault.empty()) return usage_result(fault);
    unsigned outputs = typed ? typed->outputs : QUARL_OUTPUT_IMAGE | QUARL_OUTPUT_LISTING | QUARL_OUTPUT_MAP;
    auto* result = new quarl_result;
    MemoryStream out, err, image, listing, map;
    auto wanted = [&](unsigned bit, MemoryStream& s) { return outputs & bit ? s.file() : nullptr; };
    io.image = wanted(QUARL_OUTPUT_IMAGE, image);
    io.listing = wanted(QUARL_OUTPUT_LISTING, listing);
    io.map = wanted(QUARL_OUTPUT_MAP, map);
    if (!out.file() || !err.file() || ((outputs & QUARL_OUTPUT_IMAGE) && !io.image) ||
        ((outputs & QUARL_OUTPUT_LISTING) && !io.listing) || ((outputs & QUARL_OUTPUT_MAP) && !io.map)) {
        delete result;
        return nullptr;
    }
    // The arguments as the command line gets them: the program, the options, the source.
    std::vector<const char*> argv{"quarl"};
    for (int i = 0; i < argc; i++) argv.push_back(args[i]);
    argv.push_back(name ? name : "");
    io.text = source;
    io.size = source ? size : 0;
    if (typed) io.typed = &preset;
    {
        Run run;
        run.cx.out = out.file();
        run.cx.err = err.file();
        library_keep_diagnostics(run.cx);
        // The status as the shell sees it: -1 and -2 are 255 and 254.
        result->status = run_command_line(run.cx, static_cast<int>(argv.size()), argv.data(), io) & 0xFF;
        library_take_diagnostics(*result, run.cx);
    }
    result->image = image.take(io.image_written);
    result->listing = listing.take(io.listing_written);
    result->map = map.take(io.map_written);
    result->out = out.take(true);
    result->err = err.take(true);
    library_take_records(*result, io);
    return result;
}

// Every call's way out: memory that ran out is a null result, anything else a fatal error.
quarl_result* guarded(const char* source, size_t size, const char* name, const quarl_options* typed,
                      const char* const* args, int argc) noexcept {
    try {
        return assemble(source, size, name, typed, args, argc);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::exception& e) {
        try {
            quarl_result* r = usage_result(std::string("quarl: fatal error: ") + e.what());
            r->status = EXIT_FATAL & 0xFF;
            return r;
        } catch (...) {
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" quarl_result* quarl_assemble(const char* source, size_t size, const char* name, const char* const* args,
                                        int argc) {
    return guarded(source, size, name, nullptr, args, argc);
}

extern "C" void quarl_options_init(quarl_options* o) {
    if (!o) return;
    *o = quarl_options{};
    o->version = QUARL_API_VERSION;
    o->outputs = QUARL_OUTPUT_IMAGE;
}

extern "C" quarl_result* quarl_assemble_with(const char* source, size_t size, const char* name,
                                             const quarl_options* options, const char* const* args, int argc) {
    return guarded(source, size, name, options, args, argc);
}

extern "C" int quarl_status(const quarl_result* r) { return r ? r->status : EXIT_FATAL & 0xFF; }

extern "C" const unsigned char* quarl_image(const quarl_result* r, size_t* size) {
    return reinterpret_cast<const unsigned char*>(text_of(r, &quarl_result::image, size));
}

extern "C" const char* quarl_listing(const quarl_result* r, size_t* size) { return text_of(r, &quarl_result::listing, size); }
extern "C" const char* quarl_map(const quarl_result* r, size_t* size) { return text_of(r, &quarl_result::map, size); }
extern "C" const char* quarl_stdout(const quarl_result* r, size_t* size) { return text_of(r, &quarl_result::out, size); }
extern "C" const char* quarl_stderr(const quarl_result* r, size_t* size) { return text_of(r, &quarl_result::err, size); }

extern "C" void quarl_free(quarl_result* r) { delete r; }
