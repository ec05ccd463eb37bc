// The scanner's store of token texts: identifiers, strings and EQU texts live until the line
// after theirs is scanned; by then the parser has run every action of their line, and the tables
// have copied what they keep. The chunks are kept from line to line, so a run allocates only for
// its longest line.
#pragma once
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/context.h"

class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena();

    // A copy of the n characters at s with a zero after them; `what` names the failure.
    char* copy(Context& cx, const char* s, size_t n, const char* what) {
        if (chunks_.empty() || used_ + n + 1 > chunks_[current_].size) next_chunk(cx, n + 1, what);
        char* p = chunks_[current_].data + used_;
        std::memcpy(p, s, n);
        p[n] = 0;
        used_ += n + 1;
        return p;
    }
    void reset() {
        current_ = 0;
        used_ = 0;
    }

private:
    struct Chunk {
        char* data;
        size_t size;
    };
    void next_chunk(Context& cx, size_t need, const char* what);
    static constexpr size_t CHUNK = 1 << 16;
    std::vector<Chunk> chunks_;
    size_t current_ = 0;
    size_t used_ = 0;
};
