// Memory for a large hash table. Its slots are reached in the random order of the hashes, so on
// a table of many megabytes nearly every lookup would also miss the address translation cache
// with ordinary pages; where the system offers large pages on request, the table asks for them.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

// `bytes` zeroed bytes for a table, or null; freed with std::free.
inline void* slot_memory(size_t bytes) {
    constexpr size_t LARGE_PAGE = size_t{2} << 20;
    void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= LARGE_PAGE) {
        if (posix_memalign(&p, LARGE_PAGE, bytes) != 0) return nullptr;
        madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without it the table works the same
        std::memset(p, 0, bytes);
        return p;
    }
#endif
    p = std::calloc(bytes, 1);
    (void)LARGE_PAGE;
    return p;
}
