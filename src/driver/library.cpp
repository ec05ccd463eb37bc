// The C library (include/quarl.h): the command line's run on a text in memory, its outputs and
// what it prints kept in memory streams. Each call makes its own Run, so calls share nothing.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "driver/library_result.h"
#include "driver/run.h"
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

}  // namespace

extern "C" quarl_result* quarl_assemble(const char* source, size_t size, const char* name, const char* const* args,
                                        int argc) {
    try {
        auto* result = new quarl_result;
        MemoryStream out, err, image, listing, map;
        if (!out.file() || !err.file() || !image.file() || !listing.file() || !map.file()) {
            delete result;
            return nullptr;
        }
        // The arguments as the command line gets them: the program, the options, the source.
        std::vector<const char*> argv{"quarl"};
        for (int i = 0; i < argc; i++) argv.push_back(args[i]);
        argv.push_back(name ? name : "");
        MemoryIo io;
        io.text = source;
        io.size = source ? size : 0;
        io.image = image.file();
        io.listing = listing.file();
        io.map = map.file();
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
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" void quarl_options_init(quarl_options* o) {
    if (!o) return;
    *o = quarl_options{};
    o->version = QUARL_API_VERSION;
    o->outputs = QUARL_OUTPUT_IMAGE;
}

// Until the typed options are read, a call with them is the argument vector's.
extern "C" quarl_result* quarl_assemble_with(const char* source, size_t size, const char* name,
                                             const quarl_options*, const char* const* args, int argc) {
    return quarl_assemble(source, size, name, args, argc);
}

extern "C" int quarl_status(const quarl_result* r) { return r->status; }

extern "C" const unsigned char* quarl_image(const quarl_result* r, size_t* size) {
    if (size) *size = r->image.size();
    return reinterpret_cast<const unsigned char*>(r->image.c_str());
}

extern "C" const char* quarl_listing(const quarl_result* r, size_t* size) { return text_of(r->listing, size); }
extern "C" const char* quarl_map(const quarl_result* r, size_t* size) { return text_of(r->map, size); }
extern "C" const char* quarl_stdout(const quarl_result* r, size_t* size) { return text_of(r->out, size); }
extern "C" const char* quarl_stderr(const quarl_result* r, size_t* size) { return text_of(r->err, size); }

extern "C" void quarl_free(quarl_result* r) { delete r; }
