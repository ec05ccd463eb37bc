// Memory for a large hash table: zeroed, so that fresh memory is an empty table.
//
// Not on large pages: on the virtual machines this runs on, a fresh 2 MiB page costs the kernel
// far more to zero than the 4 KiB pages the table touches (the profile of a 1M-line program
// spent a fifth of the walking thread's time zeroing the index's large pages, against the few
// milliseconds its ordinary pages take), and the lookups they spared the address translation
// misses of measured within the noise.
#pragma once
#include <cstddef>
#include <cstdlib>

// `bytes` zeroed bytes for a table, or null; freed with std::free.
inline void* slot_memory(size_t bytes) { return std::calloc(bytes, 1); }
