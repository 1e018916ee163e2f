#include "platform/allocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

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
