// Memory for a large hash table: zeroed, so that fresh memory is an empty table.
//
// Written, not just allocated zeroed: calloc hands out fresh pages without touching them, the
// table's lookups then read them first (each maps the system's shared zero page), and the first
// write to each page must then take that mapping back from every core the run's threads are on,
// which with a parallel reading took as long as the lookups. Nor on large pages: on the virtual
// machines this runs on, a fresh 2 MiB page costs the kernel far more to zero than the 4 KiB pages
// the table touches (a fifth of the walking thread's time on a 1M-line program).
#pragma once
#include <cstddef>
#include <cstdlib>

// `bytes` zeroed bytes for a table, or null; freed with std::free.
inline void* slot_memory(size_t bytes) {
    void* p = std::calloc(bytes, 1);
    // A write to every page first (a compiler turns malloc and memset into calloc, and drops
    // plain stores of the zeros calloc gave).
    constexpr size_t PAGE = 4096;
    if (p)
        for (size_t at = 0; at < bytes; at += PAGE) static_cast<volatile char*>(p)[at] = 0;
    return p;
}
