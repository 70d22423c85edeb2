// The memory the process has resident, as the system tells it.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace packer {

// The bytes of memory the process has resident now (its pages, the input's and the program's
// among them), or 0 where the system does not tell it (it does through /proc/self/statm).
inline uint64_t ResidentBytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int got = fscanf(f, "%llu %llu", &size, &resident);
    fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return got == 2 && page > 0 ? uint64_t(resident) * uint64_t(page) : 0;
}

// Gives the heaps' free pages back to the system: glibc keeps what threads freed in their
// arenas (the survey's), resident though nothing holds it, unless told.
inline void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace packer
