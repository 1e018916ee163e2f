#include "platform/allocator.h"

#include <malloc.h>

namespace allocator {

void keepLargeBlocksInHeaps()
{
#if defined(__GLIBC__)
    // Blocks up to 16 MB (a decoded 2,000-pixel cover) come from the heaps;
    // larger ones still get pages of their own. Each heap keeps up to 16 MB
    // free at its end instead of giving every freed block back at once. Both
    // are fixed, which also ends glibc's own adjustment of them.
    constexpr int largeBlock = 16 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, largeBlock);
    mallopt(M_TRIM_THRESHOLD, largeBlock);
#endif
}

void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace allocator
