#include "platform/allocator.h"

#include <malloc.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace allocator {

namespace {

constexpr uintptr_t roundedDown(uintptr_t value, uintptr_t unit)
{
    return value / unit * unit;
}

constexpr uintptr_t roundedUp(uintptr_t value, uintptr_t unit)
{
    return roundedDown(value + unit - 1, unit);
}

constexpr size_t hugePage = 2 * 1024 * 1024;
constexpr size_t smallestTable = 4 * 1024 * 1024;
constexpr size_t smallestRoomAsked = 256 * 1024;
// The most room made at once: below the size that gets pages of its own,
// so that it comes from the heap.
constexpr size_t largestRoom = 8 * 1024 * 1024;

size_t mappedSize(size_t bytes)
{
    return roundedUp(bytes, hugePage);
}

// Gives `advice` for the whole units (pages of one size, aligned to it) that
// lie inside [at, at + bytes); a range holding none gets none.
void adviseWholeUnits(void *at, size_t bytes, uintptr_t unit, int advice)
{
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t first = roundedUp(start, unit);
    const uintptr_t end = roundedDown(start + bytes, unit);
    if (end > first)
        ::madvise(reinterpret_cast<void *>(first), end - first, advice);
}

} // namespace

void keepLargeBlocksInHeaps()
{
#if defined(__GLIBC__)
    // Blocks up to 16 MB (a decoded 2,000-pixel cover) come from the heaps;
    // larger ones still get pages of their own. Each heap keeps up to 4 MB
    // free at its end instead of giving every freed block back at once: as
    // fast for an import of embedded covers as 16 MB, and with several
    // heaps, far less held while nothing needs it (16 MB let a 50,000-track
    // start hold 7 MB more once ready). Both are fixed, which also ends
    // glibc's own adjustment of them.
    constexpr int largeBlock = 16 * 1024 * 1024;
    constexpr int keptAtEnd = 4 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    mallopt(M_TRIM_THRESHOLD, keptAtEnd);
    // A heap for each processor the process may run on (two at least),
    // rather than glibc's eight for each: an import runs the threads of a dozen
    // pools, and a heap for each thread leaves the free space of its
    // temporaries where no other thread takes it. On four processors a
    // 50,000-track import peaked at 137-142 MB with four heaps, 146-149 MB
    // with eight and about 10 MB more with glibc's own count, taking no more
    // processor time with fewer (beside four busy loops, 128-133 MB against
    // 136-148 MB); with no more threads running at once than there are
    // processors, a thread seldom waits for another's heap.
    long processors = 0;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        processors = CPU_COUNT(&allowed);
    if (processors <= 0)
        processors = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, int(std::clamp(processors, 2L, 256L)));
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
    // A step of a few hundred blocks grows the heap a few times at most;
    // room of 4 MB for it, made and given back on every call, costs more
    // than that (a grouping of each of a library's thousands of folders in
    // turn, in a build with AddressSanitizer, took 40 times as long).
    if (bytes < smallestRoomAsked)
        return;
    const size_t size = std::clamp(2 * bytes, largestRoom / 2, largestRoom);
    void *block = malloc(size);
    if (!block)
        return;
    // Where the block lay, kept as an address only once it is freed. Handed
    // through an empty asm, so that the block is not left out as one nothing
    // reads: its growing the heap is the point.
    auto start = reinterpret_cast<uintptr_t>(block);
    asm volatile("" : "+r"(start) : : "memory");
    free(block);
    // The heap has given back the freed block's pages (it keeps the room,
    // not the pages), and the step's small blocks would then come to each
    // page with a page fault of its own. The first half of the room asked
    // for is made resident again in one system call: a 50,000-track start
    // takes 15,000 page faults instead of 22,000, and a twentieth less
    // processor time. Half, because the sizes asked for are generous, and a
    // page made resident that no block comes to is held for nothing. Where
    // the system cannot (before Linux 5.14, or where the heap gave its end
    // back whole, as the main thread's does) the pages come with their
    // faults, as before. The block's bytes are not touched.
    makeResident(reinterpret_cast<void *>(start), std::min(bytes, size) / 2);
#else
    (void)bytes;
#endif
}

void makeResident(void *at, size_t bytes)
{
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    adviseWholeUnits(at, bytes, page, MADV_POPULATE_WRITE);
}

void preferHugePages(void *at, size_t bytes)
{
    // Only a request: a system without huge pages gives the usual ones.
    adviseWholeUnits(at, bytes, hugePage, MADV_HUGEPAGE);
}

void *allocateTable(size_t bytes)
{
    if (bytes < smallestTable)
        return ::operator new(bytes);
    // Huge pages need a mapping aligned to their size: one 2 MB larger is
    // made, and what lies outside the aligned part is given back at once.
    const size_t size = mappedSize(bytes);
    void *mapped = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = roundedUp(start, hugePage);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    // What the head did not take of the extra 2 MB lies after the block.
    if (const uintptr_t tail = start + hugePage - aligned; tail > 0)
        ::munmap(reinterpret_cast<void *>(aligned + size), tail);
    // The part of the last 2 MB that the block does not fill keeps the usual
    // pages, so that no more than the block is ever resident.
    preferHugePages(reinterpret_cast<void *>(aligned), bytes);
    return reinterpret_cast<void *>(aligned);
}

void releaseTable(void *block, size_t bytes)
{
    if (!block)
        return;
    if (bytes < smallestTable)
        ::operator delete(block);
    else
        ::munmap(block, mappedSize(bytes));
}

} // namespace allocator
