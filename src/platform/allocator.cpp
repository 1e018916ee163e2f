#include "platform/allocator.h"

#include <malloc.h>
#include <stdlib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace allocator {

void keepLargeBlocksInHeaps()
{
#if defined(__GLIBC__)
    // Blocks up to 16 MB (a decoded 2,000-pixel cover) come from the heaps;
    // larger ones still get pages of their own. Each heap keeps up to 4 MB
    // free at its end instead of giving every freed block back at once: as
    // fast for an import of embedded covers as 16 MB, and with a heap for
    // every two processors, far less held while nothing needs it (16 MB let
    // a 50,000-track start hold 7 MB more once ready). Both are fixed, which
    // also ends glibc's own adjustment of them.
    constexpr int largeBlock = 16 * 1024 * 1024;
    constexpr int keptAtEnd = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    mallopt(M_TRIM_THRESHOLD, keptAtEnd);
    // Two heaps for each processor the process may run on, rather than
    // glibc's eight: an import runs the threads of a dozen pools, and a heap
    // for each thread leaves the free space of its temporaries where no other
    // thread takes it (about 10 MB more at the peak of a 50,000-track import
    // on four processors, and no faster).
    long processors = 0;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        processors = CPU_COUNT(&allowed);
    if (processors <= 0)
        processors = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, int(std::clamp(2 * processors, 2L, 256L)));
#endif
}

void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void makeRoom(size_t bytes)
{
#if defined(__GLIBC__)
    // Below the size that gets pages of its own, so that it comes from the heap.
    constexpr size_t largest = 8 * 1024 * 1024;
    void *block = malloc(std::clamp(2 * bytes, largest / 2, largest));
    // Kept, not left out as a block nothing reads: its growing the heap is the point.
    asm volatile("" : : "r"(block) : "memory");
    free(block);
#else
    (void)bytes;
#endif
}

} // namespace allocator
