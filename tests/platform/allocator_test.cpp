#include "platform/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t megabyte = 1024 * 1024;

// Whether every page of [at, at + bytes) is mapped in this process.
bool mapped(const void *at, size_t bytes)
{
    return ::msync(const_cast<void *>(at), bytes, MS_ASYNC) == 0;
}

// Whether no page of [at, at + bytes) is.
bool unmapped(const unsigned char *at, size_t bytes)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    for (size_t offset = 0; offset < bytes; offset += page) {
        if (mapped(at + offset, page) || errno != ENOMEM)
            return false;
    }
    return true;
}

// Whether the mapping that holds `at` is marked for huge pages ("hg" among
// its flags), and where that mapping begins and ends.
struct Marked {
    bool huge = false;
    uintptr_t begin = 0, end = 0;
};

Marked markedAt(const void *at)
{
    const auto address = reinterpret_cast<uintptr_t>(at);
    Marked found;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        // A mapping's own line begins "begin-end "; the lines of its fields "Name:".
        const std::string first = line.substr(0, line.find(' '));
        unsigned long begin = 0, end = 0;
        if (!first.ends_with(':') && std::sscanf(first.c_str(), "%lx-%lx", &begin, &end) == 2) {
            inside = address >= begin && address < end;
            if (inside)
                found = {false, begin, end};
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.huge = (line + ' ').find(" hg ") != std::string::npos;
            return found;
        }
    }
    return found;
}

} // namespace

// Each table is usable to its last byte; from 4 MB on it is a mapping of its
// own, aligned for 2 MB pages, that its release gives back whole.
TEST(AllocatorTable, ATableIsUsableWholeAndItsReleaseGivesItAllBack)
{
    struct Case {
        size_t bytes;
        bool ownMapping;
    };
    for (const Case c : {Case{1000, false}, Case{4 * megabyte - 1, false}, Case{4 * megabyte, true},
                         Case{20 * megabyte + 5, true}}) {
        SCOPED_TRACE(c.bytes);
        auto *block = static_cast<unsigned char *>(allocator::allocateTable(c.bytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, c.bytes);
        EXPECT_EQ(block[0], 0xA5);
        EXPECT_EQ(block[c.bytes - 1], 0xA5);
        if (c.ownMapping) {
            const size_t hugePage = 2 * megabyte;
            const size_t size = (c.bytes + hugePage - 1) / hugePage * hugePage;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % hugePage, 0u);
            EXPECT_TRUE(mapped(block, size));
            allocator::releaseTable(block, c.bytes);
            EXPECT_TRUE(unmapped(block, size));
        } else {
            allocator::releaseTable(block, c.bytes);
        }
    }
    allocator::releaseTable(nullptr, 20 * megabyte);
}

// The pages wholly inside the range are resident afterwards, those it only
// touches are not, and no byte changes.
TEST(AllocatorResident, ThePagesWhollyInsideTheRangeBecomeResidentUnchanged)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    constexpr size_t pages = 16;
    void *mapping = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto *block = static_cast<unsigned char *>(mapping);
    block[3 * page + 5] = 0x77; // a page written before
    allocator::makeResident(block + 100, pages * page - 200);
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(::mincore(block, pages * page, resident.data()), 0);
    for (size_t p = 0; p < pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ((resident[p] & 1) != 0, p > 0 && p < pages - 1);
    }
    for (size_t at = 0; at < pages * page; ++at) {
        if (block[at] != (at == 3 * page + 5 ? 0x77 : 0)) {
            ADD_FAILURE() << "byte " << at << " changed";
            break;
        }
    }
    ::munmap(mapping, pages * page);
}

// After makeRoom, the small blocks a step makes next on the same thread find
// the pages of the first half of the room resident: filling it takes a few
// page faults, not one per page.
TEST(AllocatorRoom, TheBlocksThatFollowFindTheFirstHalfOfTheRoomResident)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "only the C library's own allocator keeps the room";
#else
    allocator::keepLargeBlocksInHeaps(); // as the application does, for the room to come from a heap
    // The page faults this thread has taken so far.
    const auto threadPageFaults = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    long faults = -1;
    // On a thread of its own, as a step's worker: a heap of its own.
    std::thread([&] {
        constexpr size_t room = 4 * megabyte, blockSize = 200;
        std::vector<char *> blocks;
        blocks.reserve(room / 2 / blockSize);
        allocator::makeRoom(room);
        const long before = threadPageFaults();
        // Short of the half by a few blocks' headers.
        for (size_t made = 0; made < blocks.capacity() * 15 / 16; ++made) {
            blocks.push_back(static_cast<char *>(std::malloc(blockSize)));
            std::memset(blocks.back(), 0x5A, blockSize);
        }
        faults = threadPageFaults() - before;
        for (char *block : blocks)
            std::free(block);
    }).join();
    // The 2 MB filled are 512 pages; without the room made resident each
    // takes a fault of its own.
    EXPECT_GE(faults, 0);
    EXPECT_LT(faults, 32);
#endif
}

// Threads that all make a block at once get no more heaps among them than
// the process has processors: glibc gives each new thread a heap of its own
// up to the limit, and every heap keeps free space of its own.
TEST(AllocatorHeaps, ThreadsShareNoMoreHeapsThanThereAreProcessors)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "only the C library's own allocator has these heaps";
#else
    allocator::keepLargeBlocksInHeaps();
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The count the allocator keeps to: one heap for each processor, two at least.
    const int limit = std::max(CPU_COUNT(&allowed), 2);
    // Enough threads for glibc to have made twice as many heaps as that,
    // each holding its block until every one has made its own.
    const int count = 3 * limit;
    std::latch made(count), counted(1);
    std::vector<std::thread> threads;
    for (int n = 0; n < count; ++n) {
        threads.emplace_back([&] {
            void *block = std::malloc(64);
            // Handed through an empty asm, so that the compiler keeps a
            // block nothing reads: its being made is the point.
            asm volatile("" : : "r"(block) : "memory");
            made.count_down();
            counted.wait();
            std::free(block);
        });
    }
    made.wait();
    // The heaps are counted while every thread holds its block; the threads
    // are let go and joined before anything is asserted, so that a failed
    // report ends the test rather than the program.
    char *report = nullptr;
    size_t reportSize = 0;
    FILE *out = ::open_memstream(&report, &reportSize);
    const bool reported = out && ::malloc_info(0, out) == 0;
    if (out)
        std::fclose(out);
    counted.count_down();
    for (std::thread &thread : threads)
        thread.join();
    const std::string text = report ? std::string(report, reportSize) : std::string();
    std::free(report);
    ASSERT_TRUE(reported);
    int heaps = 0;
    for (size_t at = text.find("<heap nr="); at != std::string::npos; at = text.find("<heap nr=", at + 1))
        ++heaps;
    EXPECT_GE(heaps, 1);
    EXPECT_LE(heaps, limit);
#endif
}

// Only the whole 2 MB pages inside the range are asked to come as huge pages:
// the memory around it, other blocks' as far as the range is concerned, is
// paged as before, and no byte changes.
TEST(AllocatorHugePages, OnlyTheWholeHugePagesInsideTheRangeAreAskedFor)
{
    if (::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "this system has no transparent huge pages";
    constexpr size_t hugePage = 2 * megabyte;
    struct Case {
        size_t from, to;                     // the range, from the first huge page's start
        size_t markedFrom = 0, markedTo = 0; // the part asked for (none when equal)
    };
    for (const Case c : {Case{100, 6 * hugePage + 50, hugePage, 6 * hugePage},
                         Case{0, 4 * hugePage, 0, 4 * hugePage},
                         Case{100, hugePage + 50, 0, 0},
                         Case{hugePage - 1, 3 * hugePage - 1, hugePage, 2 * hugePage}}) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        const size_t size = 8 * hugePage;
        void *mapping = ::mmap(nullptr, size + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapping) + hugePage - 1) / hugePage * hugePage;
        auto *block = reinterpret_cast<unsigned char *>(aligned);
        for (size_t at = 0; at < size; at += 4096)
            block[at] = static_cast<unsigned char>(at / 4096);
        allocator::preferHugePages(block + c.from, c.to - c.from);
        for (size_t at = 0; at < size; at += hugePage / 4) {
            const Marked marked = markedAt(block + at);
            const bool inside = at >= c.markedFrom && at < c.markedTo;
            EXPECT_EQ(marked.huge, inside) << "at " << at;
            if (inside) {
                EXPECT_EQ(marked.begin, aligned + c.markedFrom);
                EXPECT_EQ(marked.end, aligned + c.markedTo);
            }
        }
        for (size_t at = 0; at < size; at += 4096) {
            if (block[at] != static_cast<unsigned char>(at / 4096)) {
                ADD_FAILURE() << "byte " << at << " changed";
                break;
            }
        }
        ::munmap(mapping, size + hugePage);
    }
}
