#include "Core/System/BaseNode.h"

#include <new>

#include "Base/LogMessage.h"
#include "Core/System/MemoryPoolAllocator.h"

namespace Halvenmark::Core {

MemoryPoolAllocator* g_cloneSizePool = nullptr;
MemoryPoolAllocator* g_smallPool = nullptr;
MemoryPoolAllocator* g_largePool = nullptr;
MemoryPoolAllocator* g_clonePool = nullptr;

namespace {

void AcquirePool(MemoryPoolAllocator*& pool, uint32_t slotSize, uint32_t slotsPerBlock)
{
    if (pool)
        pool->AddRef();
    else
        pool = new (std::nothrow) MemoryPoolAllocator(slotSize, slotsPerBlock);
}

void ReleasePool(MemoryPoolAllocator*& pool)
{
    if (pool && pool->Release() == 0)
        pool = nullptr;
}

constexpr std::align_val_t kCloneHeapAlignment{64};

} // namespace

BaseNode::BaseNode()
{
    AcquirePool(g_cloneSizePool, kCloneSizePoolSlotSize, kCloneSizePoolSlotsPerBlock);
    AcquirePool(g_smallPool, kSmallPoolSlotSize, kSmallPoolSlotsPerBlock);
    AcquirePool(g_largePool, kLargePoolSlotSize, kLargePoolSlotsPerBlock);
}

BaseNode::~BaseNode()
{
    // An installed clone pool is the clone-size pool itself; it must not
    // outlive it as a dangling pointer.
    MemoryPoolAllocator* const cloneSizePool = g_cloneSizePool;
    ReleasePool(g_cloneSizePool);
    if (!g_cloneSizePool && g_clonePool == cloneSizePool)
        g_clonePool = nullptr;
    ReleasePool(g_smallPool);
    ReleasePool(g_largePool);
}

bool BaseNode::IsAKindOf(uint32_t) const
{
    return false;
}

uint32_t BaseNode::GetNodeTypeId() const
{
    return m_nodeTypeId;
}

Envelope* BaseNode::GetEnvelope(const char*)
{
    return nullptr;
}

NodeInput* BaseNode::GetInput(const char*)
{
    return nullptr;
}

BaseNode* BaseNode::CreateClone()
{
    HM_ERROR() << "Error: should never fall through to Core::BaseNode::CreateClone()";
    return nullptr;
}

void BaseNode::InstallClonePool()
{
    g_clonePool = g_cloneSizePool;
}

void BaseNode::RemoveClonePool()
{
    g_clonePool = nullptr;
}

void* BaseNode::AllocateCloneMemory(size_t size)
{
    // A clone larger than a slot would run over its neighbour: the heap
    // takes it instead.
    if (g_clonePool && size <= g_clonePool->GetSlotSize())
    {
        if (void* slot = g_clonePool->Alloc())
            return slot;
    }
    // Transformable nodes are over-aligned (their envelopes start on a cache
    // line), and are too large for a slot: the heap block carries the widest
    // alignment a node class asks for, and is freed with the same.
    return ::operator new(size, kCloneHeapAlignment, std::nothrow);
}

void BaseNode::ReleaseCloneMemory(void* memory)
{
    if (!memory)
        return;
    if (g_cloneSizePool && g_cloneSizePool->Contains(memory))
        g_cloneSizePool->Free(memory);
    else
        ::operator delete(memory, kCloneHeapAlignment);
}

} // namespace Halvenmark::Core
