#include "Core/System/BaseNode.h"

#include <new>

#include "Base/LogMessage.h"
#include "Core/System/MemoryPoolAllocator.h"

namespace Halvenmark::Core {

NodePools BaseNode::s_pools;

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

MemoryPoolAllocator* const& g_cloneSizePool = BaseNode::s_pools.m_cloneSize;
MemoryPoolAllocator* const& g_smallPool = BaseNode::s_pools.m_small;
MemoryPoolAllocator* const& g_largePool = BaseNode::s_pools.m_large;
MemoryPoolAllocator* const& g_clonePool = BaseNode::s_pools.m_clone;

BaseNode::BaseNode()
{
    AcquirePool(BaseNode::s_pools.m_cloneSize, kCloneSizePoolSlotSize, kCloneSizePoolSlotsPerBlock);
    AcquirePool(BaseNode::s_pools.m_small, kSmallPoolSlotSize, kSmallPoolSlotsPerBlock);
    AcquirePool(BaseNode::s_pools.m_large, kLargePoolSlotSize, kLargePoolSlotsPerBlock);
}

BaseNode::~BaseNode()
{
    // An installed clone pool is the clone-size pool itself; it must not
    // outlive it as a dangling pointer.
    MemoryPoolAllocator* const cloneSizePool = BaseNode::s_pools.m_cloneSize;
    ReleasePool(BaseNode::s_pools.m_cloneSize);
    if (!BaseNode::s_pools.m_cloneSize && BaseNode::s_pools.m_clone == cloneSizePool)
        BaseNode::s_pools.m_clone = nullptr;
    ReleasePool(BaseNode::s_pools.m_small);
    ReleasePool(BaseNode::s_pools.m_large);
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
    BaseNode::s_pools.m_clone = BaseNode::s_pools.m_cloneSize;
}

void BaseNode::RemoveClonePool()
{
    BaseNode::s_pools.m_clone = nullptr;
}

void* BaseNode::AllocateCloneMemory(size_t size)
{
    // A clone larger than a slot would run over its neighbour: the heap
    // takes it instead.
    if (BaseNode::s_pools.m_clone && size <= BaseNode::s_pools.m_clone->GetSlotSize())
    {
        if (void* slot = BaseNode::s_pools.m_clone->Alloc())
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
    if (BaseNode::s_pools.m_cloneSize && BaseNode::s_pools.m_cloneSize->Contains(memory))
        BaseNode::s_pools.m_cloneSize->Free(memory);
    else
        ::operator delete(memory, kCloneHeapAlignment);
}

} // namespace Halvenmark::Core
