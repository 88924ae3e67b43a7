#pragma once

#include <cstdint>

#include "Base/RefCounter.h"

namespace Halvenmark::Core {

// Hands out fixed-size slots from blocks of many slots, so that many equal
// objects come and go without a heap allocation each. The pool grows by whole
// blocks, never shrinks, and frees every block at once when its last
// reference is released, whether slots are still in use or not. No lock: one
// thread uses a pool.
class MemoryPoolAllocator : public RefCounter
{
public:
    // Fresh block memory reads as this byte until a slot is written.
    static constexpr uint8_t kFillByte = 0xBA;

    MemoryPoolAllocator(uint32_t slotSize, uint32_t slotsPerBlock);
    ~MemoryPoolAllocator() override;

    // A slot, not cleared; null (with a report) when no block can be made.
    void* Alloc();
    // Returns a slot to its block; a pointer no block holds is reported.
    void Free(void* pointer);
    // True when the pointer lies inside one of the pool's blocks.
    bool Contains(const void* pointer) const;

    uint32_t GetSlotSize() const { return m_slotSize; }
    int32_t GetNumAllocsPerBlock() const { return m_numAllocsPerBlock; }
    int32_t GetNumBlocks() const;

private:
    struct Block
    {
        uint8_t* m_memory = nullptr;
        int32_t* m_freeIndices = nullptr;
        int32_t m_numFree = 0;
        Block* m_next = nullptr;
        Block* m_nextFree = nullptr;
    };

    Block* MakeBlock();
    Block* FindBlock(const void* pointer) const;
    uint64_t BlockBytes() const { return static_cast<uint64_t>(m_slotSize) * static_cast<uint64_t>(m_numAllocsPerBlock); }

    Block* m_blocks = nullptr;
    Block* m_blockFreeList = nullptr;
    uint32_t m_slotSize = 0;
    int32_t m_numAllocsPerBlock = 0;
};

} // namespace Halvenmark::Core
