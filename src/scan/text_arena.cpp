/*
 * Finds copy its next chunk, reusing those kept across resets before allocating another.
 */
#include "scan/text_arena.h"

#include <cstdlib>

#include "diag/diag.h"

TextArena::~TextArena() {
    for (Chunk& c : chunks_) std::free(c.data);
}

void TextArena::next_chunk(Context& cx, size_t need, const char* what) {
    // A kept chunk smaller than need stays unused until the next reset.
    while (!chunks_.empty() && current_ + 1 < chunks_.size()) {
        current_++;
        used_ = 0;
        if (chunks_[current_].size >= need) return;
    }
    // A need of 70000 gets exactly 70000 bytes, a need of 20 gets 65536.
    size_t size = need > CHUNK ? need : CHUNK;
    char* d = static_cast<char*>(std::malloc(size));
    if (!d) fatal(cx, MSG_ALLOC_FAILURE, what);
    chunks_.push_back(Chunk{d, size});
    current_ = chunks_.size() - 1;
    used_ = 0;
}
