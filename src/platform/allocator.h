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
// (it grows by twice that, 4 to 8 MB, without touching the pages), ahead of
// a step that fills it with many of them. glibc grows a thread's heap only
// as far as each block needs, with an mprotect each time that holds up the
// page faults of every other thread of the process meanwhile: a
// 50,000-track start made 8,000 of them. A heap keeps the room it was once
// given; this costs one or two system calls.
void makeRoom(size_t bytes);

} // namespace allocator
