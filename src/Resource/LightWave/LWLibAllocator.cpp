/*
 * Hands out whole words of memory from a list of large blocks owned by the one live instance. The
 * static Allocate finds that instance through m_instance, which the constructor sets and the
 * destructor clears, and AllocateWords takes the words from the first block with room or adds a
 * new block.
 */
#include "Resource/LightWave/LWLibAllocator.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

LWLibAllocator* LWLibAllocator::m_instance = nullptr;

LWLibAllocator::LWLibAllocator()
{
    HM_ASSERT(m_instance == 0);
    m_instance = this;
}

LWLibAllocator::~LWLibAllocator()
{
    HM_ASSERT(m_instance == this);
    for (Block& block : m_blocks)
        delete[] block.storage;
    if (m_instance == this)
        m_instance = nullptr;
    m_blocks.Free();
}

void* LWLibAllocator::Allocate(size_t bytes)
{
    if (!m_instance)
    {
        HM_REPORT(Core::Assert, "LWLibAllocator::GetInstance()") << "Error: LightWave allocation outside a scope";
        return nullptr;
    }
    if (bytes > kMaxRequest)
    {
        HM_REPORT(Core::Assert, "bytes <= kMaxRequest") << "Error: LightWave allocation of " << bytes << " bytes";
        return nullptr;
    }
    // Rounds up to words: 5 bytes take 2 words, and so do 8.
    return m_instance->AllocateWords((bytes + 3) / 4);
}

void LWLibAllocator::Free(void* /*memory*/)
{
    if (!m_instance)
        HM_REPORT(Core::Assert, "LWLibAllocator::GetInstance()") << "Error: LightWave free outside a scope";
}

void* LWLibAllocator::AllocateWords(size_t words)
{
    // First fit in creation order: small records fill the gaps that large
    // arrays left in earlier blocks.
    for (Block& block : m_blocks)
    {
        if (block.capacity - block.used >= words)
        {
            uint32_t* memory = block.storage + block.used;
            block.used += words;
            return memory;
        }
    }
    Block block;
    // A request over kBlockWords gets a block of exactly its own size, full from the start: 100000
    // words make a block of 100000.
    block.capacity = std::max(kBlockWords, words);
    block.storage = new uint32_t[block.capacity];
    block.used = words;
    m_blocks.Add(block);
    return block.storage;
}

} // namespace Halvenmark::HalvenmarkResource
