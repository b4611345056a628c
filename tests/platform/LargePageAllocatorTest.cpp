#include "platform/LargePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Tables on either side of the size where blocks are mapped on their own,
// and one that crosses it while growing, keep every value, and their blocks
// are aligned for their entries. Cut to their size, they move into a block
// of the other kind or a smaller one of the same, and still keep them.
TEST(LargePageAllocatorTest, TablesOfEverySizeKeepTheirValues)
{
    const size_t nLarge = LargePages::LargeBlockSize / sizeof(uint64_t);
    for (size_t nCount : {size_t{1}, nLarge - 1, nLarge, 3 * nLarge + 5}) {
        SCOPED_TRACE(nCount);
        std::vector<uint64_t, CLargePageAllocator<uint64_t>> arrTable;
        for (size_t i = 0; i < nCount; ++i)
            arrTable.push_back(i * 2654435761u);
        const auto allKept = [&] {
            bool bKept = arrTable.size() == nCount;
            for (size_t i = 0; bKept && i < nCount; ++i)
                bKept = arrTable[i] == i * 2654435761u;
            return bKept;
        };
        EXPECT_EQ(reinterpret_cast<uintptr_t>(arrTable.data()) % alignof(uint64_t), 0u);
        EXPECT_TRUE(allKept());
        arrTable.shrink_to_fit();
        EXPECT_TRUE(allKept());
    }
}

TEST(LargePageAllocatorTest, ARequestNoMemoryCanHoldIsBadAlloc)
{
    CLargePageAllocator<uint64_t> allocator;
    EXPECT_THROW(allocator.allocate(static_cast<size_t>(-1) / 4), std::bad_alloc);
    EXPECT_THROW(static_cast<void>(LargePages::Allocate(static_cast<size_t>(-1) - 10)), std::bad_alloc);
}

} // namespace
