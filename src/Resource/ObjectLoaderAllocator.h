#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "Base/RefCounter.h"
#include "Core/System/Array.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

// A pool of fixed blocks of kBlockSize elements. Element n lives in block
// n / kBlockSize; blocks never move, so elements may point at one another, and
// are kept when the pool is reset, so the next import reuses them. Every
// element is handed out freshly constructed.
template <typename T>
class TemporaryBlockPool
{
    static_assert(std::is_trivially_destructible_v<T>, "pool elements are dropped without destruction");

public:
    static constexpr uint32_t kBlockSize = 1024;

    TemporaryBlockPool() = default;
    ~TemporaryBlockPool() { FreeBlocks(); }
    TemporaryBlockPool(const TemporaryBlockPool&) = delete;
    TemporaryBlockPool& operator=(const TemporaryBlockPool&) = delete;

    T* Allocate() { return new (NextSlot()) T(); }
    // For records every member of which has its own initialiser: those alone
    // construct it, without zeroing the whole record first and then writing
    // the initialised members again.
    T* AllocateByInitialisers() { return new (NextSlot()) T; }
    // A copy of the value, constructed in place.
    T* Allocate(const T& value) { return new (NextSlot()) T(value); }

    uint32_t GetNumItems() const { return m_numItems; }
    uint32_t GetNumBlocks() const { return static_cast<uint32_t>(m_blocks.size()); }
    // The element at the number, which must be below GetNumItems.
    T* Get(uint32_t number) const { return m_blocks[number / kBlockSize] + number % kBlockSize; }
    // The element's number, searching the newest blocks first; -1 when no
    // block holds it.
    int64_t FindNumber(const T* item) const
    {
        const auto address = reinterpret_cast<uintptr_t>(item);
        for (size_t b = m_blocks.size(); b-- > 0;)
        {
            const auto first = reinterpret_cast<uintptr_t>(m_blocks[b]);
            if (address >= first && address < first + sizeof(T) * kBlockSize)
                return static_cast<int64_t>(b * kBlockSize + (address - first) / sizeof(T));
        }
        return -1;
    }
    void Reset() { m_numItems = 0; }
    uint64_t GetReservedBytes() const { return static_cast<uint64_t>(m_blocks.size()) * kBlockSize * sizeof(T); }

private:
    void* NextSlot()
    {
        const uint32_t block = m_numItems / kBlockSize;
        if (block == m_blocks.size())
            m_blocks.push_back(static_cast<T*>(::operator new(sizeof(T) * kBlockSize, std::align_val_t(alignof(T)))));
        T* item = m_blocks[block] + m_numItems % kBlockSize;
        ++m_numItems;
        return item;
    }

    void FreeBlocks()
    {
        for (T* block : m_blocks)
            ::operator delete(block, std::align_val_t(alignof(T)));
        m_blocks.clear();
        m_numItems = 0;
    }

    std::vector<T*> m_blocks;
    uint32_t m_numItems = 0;
};

// The one shared set of import scratch pools. Imports run on the main thread
// one at a time, so nothing here is locked; the memory stays from one import
// to the next and grows to the largest object imported since.
class ObjectLoadTemporaryBuffers : public Core::RefCounter
{
public:
    ObjectLoadTemporaryBuffers();
    ~ObjectLoadTemporaryBuffers() override;

    // Drops every record of the current import at once.
    void Reset();

    // The instance at the number; null, with a report, past the used count.
    VertexInstance* GetVertexInstance(uint32_t number) const;
    // The instance's number, or -1 when the pool does not hold it.
    int64_t GetVertexInstanceNumber(const VertexInstance* instance) const;
    // A fresh instance, or a copy of `from`, whose m_number is its position
    // in the pool. A copy's texture sets past the first and colour, when it
    // has any, go into a record of its own in the extras pool, so `from` may
    // point at storage that does not outlive it.
    VertexInstance* NewVertexInstance();
    VertexInstance* NewVertexInstance(const VertexInstance& from);

    // Bytes held by the blocks of all pools and the flood queue.
    uint64_t GetReservedBytes() const;

    static ObjectLoadTemporaryBuffers* m_instance;

    TemporaryBlockPool<VertexMapLink> m_vertexMapLinkBuffer;
    TemporaryBlockPool<VertexMapLists> m_vertexMapListBuffer;
    TemporaryBlockPool<PolygonCorner> m_cornerBuffer;
    TemporaryBlockPool<VertexInstance> m_vertexInstanceBuffer;
    TemporaryBlockPool<VertexInstanceExtras> m_instanceExtrasBuffer;
    TemporaryBlockPool<VertexNeighbourLink> m_neighbourBuffer;
    TemporaryBlockPool<BoneWeightBucket> m_boneWeightBuffer;
    Core::Array<ObjectLoadVertex*> m_floodQueue;
    // A polygon list's storage between lists.
    ImportListStorage m_spareListStorage;
    // The vertex-stream step's renumbering tables (each instance's number
    // in its chunk, each chunk number's instance) between imports.
    std::vector<uint32_t> m_instanceRemap;
    std::vector<uint32_t> m_chunkInstances;
};

// The shared buffers with one reference for the caller, created when none
// exist. Give the reference back with Release.
ObjectLoadTemporaryBuffers* AcquireTemporaryBuffers();

} // namespace Halvenmark::HalvenmarkResource
