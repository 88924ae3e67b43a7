#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/System/Array.h"

namespace Halvenmark::HalvenmarkResource {

// The scope of one LightWave object read: every record the reader makes is
// bump-allocated from large blocks and nothing is given back until the scope
// ends, when all of it goes at once. Exactly one scope may exist at a time;
// the reader reaches it through GetInstance.
class LWLibAllocator
{
public:
    // Words of a block made for requests that fit one: 256 KB.
    static constexpr size_t kBlockWords = 65536;
    // Requests above this many bytes are refused with a report.
    static constexpr size_t kMaxRequest = size_t(1) << 32;

    LWLibAllocator();
    ~LWLibAllocator();
    LWLibAllocator(const LWLibAllocator&) = delete;
    LWLibAllocator& operator=(const LWLibAllocator&) = delete;

    // n bytes (rounded up to whole 32-bit words) of uninitialised memory from
    // the current scope; null, with a report, without one or for a request
    // over kMaxRequest.
    static void* Allocate(size_t bytes);
    // Memory lives until the scope ends; this only checks there is one.
    static void Free(void* memory);
    static LWLibAllocator* GetInstance() { return m_instance; }

    int32_t GetNumBlocks() const { return m_blocks.GetCount(); }
    size_t GetBlockWords(int32_t index) const { return m_blocks[index].capacity; }

private:
    struct Block
    {
        uint32_t* storage = nullptr;
        size_t used = 0;
        size_t capacity = 0;
    };

    void* AllocateWords(size_t words);

    static LWLibAllocator* m_instance;
    Core::Array<Block> m_blocks;
};

} // namespace Halvenmark::HalvenmarkResource
