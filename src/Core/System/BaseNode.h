#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {

class Envelope;
class MemoryPoolAllocator;
class NodeInput;

// Pools shared by every engine node: created by the first node constructed,
// destroyed when the last node alive releases them.
constexpr uint32_t kCloneSizePoolSlotSize = 4096;
constexpr uint32_t kCloneSizePoolSlotsPerBlock = 256;
constexpr uint32_t kSmallPoolSlotSize = 68;
constexpr uint32_t kSmallPoolSlotsPerBlock = 8192;
constexpr uint32_t kLargePoolSlotSize = 452;
constexpr uint32_t kLargePoolSlotsPerBlock = 8192;

extern MemoryPoolAllocator* g_cloneSizePool;
extern MemoryPoolAllocator* g_smallPool;
extern MemoryPoolAllocator* g_largePool;
// Either none or the clone-size pool; clones take their memory from it while
// it is installed.
extern MemoryPoolAllocator* g_clonePool;

// Root of every engine node: the transforms, time range, enabled state, flags
// and sort keys that the lowest layers need on any node, and the virtual
// queries through which the engine asks a node what it is and offers.
class BaseNode
{
public:
    // Each derived class has its own type id: its parent's times a prime of
    // its own, so "is a kind of" is a divisibility test.
    static constexpr uint32_t m_nodeTypeId = 1;

    BaseNode();
    virtual ~BaseNode();

    BaseNode(const BaseNode&) = delete;
    BaseNode& operator=(const BaseNode&) = delete;

    virtual bool IsAKindOf(uint32_t typeId) const;
    virtual uint32_t GetNodeTypeId() const;
    virtual Envelope* GetEnvelope(const char* name);
    virtual NodeInput* GetInput(const char* name);
    virtual BaseNode* CreateClone();
    // True only on the scene graph's modifier base and the classes derived
    // from it. Envelopes ask it of every connection every frame, so it stands
    // in for a search of the class tree there.
    virtual bool IsModifierBase() const { return false; }

    // Local time in seconds since the node's start; the node is active from
    // 0 up to, not including, its length. The enabled flag is tested apart.
    // Inline: every envelope input and every modifier asks it each frame.
    bool IsActiveAt(float localTime) const
    {
        // The difference is taken in 64 bits so that extreme times cannot
        // overflow; the length itself is single precision.
        const float length =
            static_cast<float>(static_cast<int64_t>(m_endTime) - static_cast<int64_t>(m_startTime)) * 0.01f;
        return localTime >= 0.0f && length > localTime;
    }

    static void InstallClonePool();
    static void RemoveClonePool();

    // Memory for a clone of the given size: a slot of the clone pool while
    // one is installed and the clone fits in a slot, the heap otherwise.
    // ReleaseCloneMemory gives either kind back after the clone's destructor
    // ran. Pool slots go back while the pool lives: the last node to die
    // frees every block of it.
    static void* AllocateCloneMemory(size_t size);
    static void ReleaseCloneMemory(void* memory);

    // The scalars come first, on the line of the virtual table pointer:
    // every walk of a frame asks each node's time window and flags, and
    // reaches the transforms only on the nodes it evaluates.
    //
    // Hundredths of a second on the timeline.
    int32_t m_startTime = 0;
    int32_t m_endTime = 0;
    // A node that is not enabled is skipped by the scene-graph updates.
    int32_t m_enabled = 1;
    uint32_t m_flags = 0;
    // Owned by the scene-graph layer: the node colour and the rendered mark
    // that each frame's update clears.
    uint32_t m_nodeColour = 0;
    uint32_t m_rendered = 0;
    // Ordering of children and connections: the primary key decides, the
    // secondary breaks ties, both ascending.
    int32_t m_secondarySortKey = 0;
    int32_t m_sortKey = 0;
    // On a 16-byte boundary, so that no row of the two matrices, which every
    // evaluation of the node and of its children reads and writes, straddles
    // two cache lines. Heap blocks are aligned so without asking.
    alignas(16) Matrix m_worldMatrix;
    Matrix m_prevWorldMatrix;
};

} // namespace Halvenmark::Core
