#include "Core/System/MemoryPoolAllocator.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

constexpr uint32_t kSlot = 24;

int64_t SlotOf(const void* base, const void* slot)
{
    return (static_cast<const uint8_t*>(slot) - static_cast<const uint8_t*>(base)) / static_cast<int64_t>(kSlot);
}

TEST(MemoryPoolAllocatorTest, FreshBlockHandsOutSlotZeroThenFromTheLastDown)
{
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(kSlot, 4);
    EXPECT_EQ(pool->GetNumBlocks(), 0);
    void* first = pool->Alloc();
    ASSERT_NE(first, nullptr);
    const int64_t expected[] = {3, 2, 1};
    for (int64_t slot : expected)
        EXPECT_EQ(SlotOf(first, pool->Alloc()), slot);
    EXPECT_EQ(pool->GetNumBlocks(), 1);

    void* fifth = pool->Alloc();
    EXPECT_EQ(pool->GetNumBlocks(), 2);
    EXPECT_FALSE(SlotOf(first, fifth) >= 0 && SlotOf(first, fifth) < 4);
    EXPECT_EQ(pool->Release(), 0);
}

TEST(MemoryPoolAllocatorTest, SlotsOfALineMultipleSizeStartOnACacheLine)
{
    // Clone slots hold nodes of over-aligned classes.
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(4096, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool->Alloc()) % 64, 0u) << i;
    EXPECT_EQ(pool->Release(), 0);
}

TEST(MemoryPoolAllocatorTest, FreeingIntoAFullBlockPutsItBackAtTheHead)
{
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(kSlot, 4);
    std::vector<void*> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(pool->Alloc());
    void* second = pool->Alloc(); // a second block, now the free list's head
    ASSERT_TRUE(pool->Contains(second));

    pool->Free(first[2]);
    EXPECT_EQ(pool->Alloc(), first[2]);
    // The first block is full again; the second block serves next.
    void* next = pool->Alloc();
    EXPECT_EQ(static_cast<uint8_t*>(next) - static_cast<uint8_t*>(second), 3 * static_cast<int64_t>(kSlot));
    pool->Release();
}

TEST(MemoryPoolAllocatorTest, NewSlotsReadAsTheFillByte)
{
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(kSlot, 1);
    uint8_t* slot = static_cast<uint8_t*>(pool->Alloc());
    for (uint32_t i = 0; i < kSlot; ++i)
        EXPECT_EQ(slot[i], MemoryPoolAllocator::kFillByte);
    // A freed and re-allocated slot is not cleared (one slot per block, so
    // the same slot comes back).
    slot[0] = 7;
    pool->Free(slot);
    EXPECT_EQ(pool->Alloc(), slot);
    EXPECT_EQ(slot[0], 7);
    pool->Release();
}

TEST(MemoryPoolAllocatorTest, MisuseIsReportedAndIgnored)
{
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(kSlot, 2);
    void* a = pool->Alloc();
    int outside = 0;
    {
        TestSupport::ReportCapture capture;
        pool->Free(&outside);
        auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "found");
        EXPECT_EQ(reports[0].severity, Assert);
    }
    {
        // The block is all free after this; a second free of the same slot
        // has no room left and must not write past the index array.
        pool->Free(a);
        TestSupport::ReportCapture capture;
        pool->Free(a);
        auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "block->m_numFree < m_numAllocsPerBlock");
    }
    void* b = pool->Alloc();
    void* c = pool->Alloc();
    EXPECT_NE(b, c);
    EXPECT_EQ(pool->GetNumBlocks(), 1);
    pool->Release();
}

TEST(MemoryPoolAllocatorTest, ZeroSizedPoolAnswersNull)
{
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(0, 16);
    TestSupport::ReportCapture capture;
    EXPECT_EQ(pool->Alloc(), nullptr);
    EXPECT_GT(capture.Count(), 0u);
    pool->Release();
}

TEST(MemoryPoolAllocatorTest, ReleasingThePoolFreesBlocksWithLiveSlots)
{
    // The leak checker fails this test if any block outlives the pool.
    MemoryPoolAllocator* pool = new MemoryPoolAllocator(kSlot, 3);
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(pool->Alloc(), nullptr);
    EXPECT_EQ(pool->GetNumBlocks(), 4);
    EXPECT_EQ(pool->Release(), 0);
}

} // namespace
} // namespace Halvenmark::Core
