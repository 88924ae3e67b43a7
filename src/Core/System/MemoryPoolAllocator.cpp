#include "Core/System/MemoryPoolAllocator.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

MemoryPoolAllocator::MemoryPoolAllocator(uint32_t slotSize, uint32_t slotsPerBlock)
    : m_slotSize(slotSize),
      m_numAllocsPerBlock(static_cast<int32_t>(
          slotsPerBlock > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
              ? static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
              : slotsPerBlock))
{
}

MemoryPoolAllocator::~MemoryPoolAllocator()
{
    Block* block = m_blocks;
    while (block)
    {
        Block* next = block->m_next;
        std::free(block->m_memory);
        std::free(block->m_freeIndices);
        delete block;
        block = next;
    }
}

MemoryPoolAllocator::Block* MemoryPoolAllocator::MakeBlock()
{
    const uint64_t bytes = BlockBytes();
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() / 2)
        return nullptr;
    // Blocks start on a cache line: a slot whose size is a multiple of it
    // can hold a node of an over-aligned class (scene-graph envelopes are).
    constexpr uint64_t kBlockAlignment = 64;
    const uint64_t alignedBytes = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    uint8_t* memory = static_cast<uint8_t*>(
        std::aligned_alloc(static_cast<size_t>(kBlockAlignment), static_cast<size_t>(alignedBytes)));
    int32_t* freeIndices = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(m_numAllocsPerBlock)));
    if (!memory || !freeIndices)
    {
        std::free(memory);
        std::free(freeIndices);
        return nullptr;
    }
    std::memset(memory, kFillByte, static_cast<size_t>(bytes));
    for (int32_t i = 0; i < m_numAllocsPerBlock; ++i)
        freeIndices[i] = i;

    Block* block = new Block;
    block->m_memory = memory;
    block->m_freeIndices = freeIndices;
    block->m_numFree = m_numAllocsPerBlock;
    block->m_next = m_blocks;
    m_blocks = block;
    block->m_nextFree = nullptr;
    m_blockFreeList = block;
    return block;
}

void* MemoryPoolAllocator::Alloc()
{
    if (!m_blockFreeList)
        MakeBlock();

    HM_ASSERT(m_blockFreeList) << "m_blockFreeList";
    if (!m_blockFreeList)
        return nullptr;
    Block* block = m_blockFreeList;
    HM_ASSERT(m_blockFreeList->m_numFree) << "m_blockFreeList->m_numFree";
    if (block->m_numFree <= 0)
        return nullptr;

    const int32_t allocIdx = block->m_freeIndices[0];
    HM_ASSERT(allocIdx >= 0 && allocIdx < m_numAllocsPerBlock) << "allocIdx >= 0 && allocIdx < m_numAllocsPerBlock";
    if (allocIdx < 0 || allocIdx >= m_numAllocsPerBlock)
        return nullptr;

    // The free indices stay packed at the front: the last one fills the
    // hole, so a fresh block hands out slot 0, then its slots from the last
    // down to 1.
    block->m_freeIndices[0] = -1;
    --block->m_numFree;
    if (block->m_numFree > 0)
    {
        block->m_freeIndices[0] = block->m_freeIndices[block->m_numFree];
        block->m_freeIndices[block->m_numFree] = -1;
    }
    else
    {
        m_blockFreeList = block->m_nextFree;
        block->m_nextFree = nullptr;
    }

    void* rslt = block->m_memory + static_cast<size_t>(allocIdx) * m_slotSize;
    HM_ASSERT(rslt) << "rslt";
    return rslt;
}

MemoryPoolAllocator::Block* MemoryPoolAllocator::FindBlock(const void* pointer) const
{
    const uint8_t* address = static_cast<const uint8_t*>(pointer);
    const uint64_t bytes = BlockBytes();
    for (Block* block = m_blocks; block; block = block->m_next)
    {
        if (address >= block->m_memory && static_cast<uint64_t>(address - block->m_memory) < bytes)
            return block;
    }
    return nullptr;
}

bool MemoryPoolAllocator::Contains(const void* pointer) const
{
    return pointer && FindBlock(pointer) != nullptr;
}

void MemoryPoolAllocator::Free(void* pointer)
{
    Block* block = FindBlock(pointer);
    const bool found = block != nullptr;
    HM_ASSERT(found) << "found";
    if (!found)
        return;

    const int64_t allocIndex = static_cast<int64_t>(static_cast<uint8_t*>(pointer) - block->m_memory) / m_slotSize;
    HM_ASSERT(allocIndex < m_numAllocsPerBlock) << "allocIndex < m_numAllocsPerBlock";
    HM_ASSERT(block->m_numFree < m_numAllocsPerBlock) << "block->m_numFree < m_numAllocsPerBlock";
    // A block that is already all free has no room for another index: the
    // free (a double free) is reported and dropped rather than written past
    // the index array.
    if (allocIndex >= m_numAllocsPerBlock || block->m_numFree >= m_numAllocsPerBlock)
        return;

    const bool wasFull = block->m_numFree == 0;
    block->m_freeIndices[block->m_numFree] = static_cast<int32_t>(allocIndex);
    ++block->m_numFree;
    if (wasFull && m_blockFreeList != block)
    {
        block->m_nextFree = m_blockFreeList;
        m_blockFreeList = block;
    }
}

int32_t MemoryPoolAllocator::GetNumBlocks() const
{
    int32_t count = 0;
    for (Block* block = m_blocks; block; block = block->m_next)
        ++count;
    return count;
}

} // namespace Halvenmark::Core
