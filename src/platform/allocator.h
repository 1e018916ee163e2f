#pragma once

// How the C library's allocator treats large blocks and how many heaps it
// keeps, set once at the start of a process, before its first thread.
//
// An import reads every embedded cover into a buffer of a few hundred
// kilobytes and decodes each distinct one into a picture of a few megabytes.
// Left to itself, glibc's allocator gives each such block fresh pages of its
// own and hands them back when freed, so every buffer is paid for again in
// page faults (a 20,000-track library with its covers embedded spent two
// thirds of its import in them). With these settings the blocks are taken
// from, and returned to, the threads' own heaps, which keep a bounded amount
// of free memory for the next one.

#include <cstddef>

namespace allocator {

void keepLargeBlocksInHeaps();

// Hands the pages of freed blocks back to the system, also those inside the
// heaps. A step that builds a large result on many threads leaves the free
// space of its temporaries spread over every thread's heap, where the next
// step's threads seldom reuse it: a 50,000-track start held about 18 MB more
// once it was ready. Takes a few milliseconds; for a worker after such a step.
void giveBackFreed();

// Makes this thread's heap ready for about `bytes` of small blocks at once
// (it grows by twice that, 4 to 8 MB, and the pages of the first half of
// `bytes` are made resident together), ahead of a step that fills it with
// many of them. glibc grows a thread's heap only as far as each block needs,
// with an mprotect each time that holds up the page faults of every other
// thread of the process meanwhile: a 50,000-track start made 8,000 of them.
// A heap keeps the room it was once given; this costs a few system calls.
// Below 256 KB it does nothing: a step that small needs no room made.
void makeRoom(size_t bytes);

// Makes the pages that lie wholly inside [at, at + bytes), memory of this
// process about to be written through, resident in one system call, where
// each would otherwise come with a page fault of its own as it is first
// written (a list of 50,000 tracks is 3,000 pages). Its bytes are not
// changed. Where the system cannot, the pages come with their faults.
void makeResident(void *at, size_t bytes);

// Asks for the memory wholly inside [at, at + bytes) to come in 2 MB pages
// (transparent huge pages) as it is first written, where the system gives
// them: a block of megabytes about to be filled, such as a list of tens of
// thousands of tracks (15 MB at 50,000), then takes a page fault per 2 MB
// instead of one per 4 KB. Page faults were the largest part of a start's
// processor time. Only the whole 2 MB pages inside the range are asked for,
// so that no other block's memory changes how it is paged; a smaller range
// asks for nothing. The bytes are not changed.
void preferHugePages(void *at, size_t bytes);

// A block for one large table that lives as long as a library (the records of
// tens of thousands of tracks: 20 MB at 50,000), and its release with the
// size it was asked for. From 4 MB on it is a mapping of its own in 2 MB
// pages where the system gives them (transparent huge pages), filled with a
// page fault per 2 MB instead of one per 4 KB: page faults were the largest
// part of a start's processor time, and this table a fifth of them. Its last
// part short of 2 MB has the usual pages. Smaller blocks are the usual ones.
// Throws std::bad_alloc when there is no memory.
void *allocateTable(size_t bytes);
void releaseTable(void *block, size_t bytes);

} // namespace allocator
