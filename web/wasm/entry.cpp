// The playground's entry into the library: quarl_assemble with the options handed over as one
// block of zero-terminated words (ended by an empty word), which JavaScript writes into the
// WebAssembly memory with one copy instead of building an array of pointers.
#include <emscripten/emscripten.h>

#include <cstring>
#include <vector>

#include "quarl.h"

extern "C" EMSCRIPTEN_KEEPALIVE quarl_result* quarl_web_assemble(const char* source, size_t size, const char* name,
                                                                 const char* words) {
    std::vector<const char*> args;
    for (const char* w = words; *w; w += std::strlen(w) + 1) args.push_back(w);
    return quarl_assemble(source, size, name, args.data(), static_cast<int>(args.size()));
}
