// Storage for table entries that live until the whole table is released: records are cut one
// after the other from large blocks, so entries lie in memory in the order they were made (the
// order of the source, whatever their names), and the release frees a few blocks instead of
// one allocation per entry, which at the end of a large program walked the heap in the random
// order of the hash slots.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <vector>

class EntryArena {
public:
    EntryArena() = default;
    EntryArena(const EntryArena&) = delete;
    EntryArena& operator=(const EntryArena&) = delete;
    ~EntryArena() { release(); }

    // `bytes` bytes aligned for any entry, or null when memory runs out.
    void* allocate(size_t bytes) {
        bytes = (bytes + ALIGN - 1) & ~(ALIGN - 1);
        if (bytes > left_) {
            // A record too large for a fresh block's share gets a block of its own, so that the
            // block being filled keeps its room for the small ones.
            size_t size = bytes > BLOCK / 4 ? bytes : BLOCK;
            char* block = static_cast<char*>(std::malloc(size));
            if (!block) return nullptr;
            blocks_.push_back(block);
            if (size != BLOCK) return block;
            next_ = block;
            left_ = BLOCK;
        }
        void* p = next_;
        next_ += bytes;
        left_ -= bytes;
        return p;
    }

    void release() {
        for (char* b : blocks_) std::free(b);
        std::vector<char*>().swap(blocks_);
        next_ = nullptr;
        left_ = 0;
    }

private:
    static constexpr size_t ALIGN = alignof(std::max_align_t);
    static constexpr size_t BLOCK = size_t{1} << 18;

    std::vector<char*> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};
