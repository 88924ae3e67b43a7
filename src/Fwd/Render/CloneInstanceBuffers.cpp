/*
 * Leases, lends and returns the GPU buffers that hold a cloner's instances. Create stores each
 * lease in a slot and keeps a plain pointer beside it for users; Release empties the slots and
 * then clears the pointers through Reset. Copies carry matrices and pointers but no leases, so the
 * creating record must hold its leases while a copy is in use.
 */
#include "Fwd/Render/CloneInstanceBuffers.h"

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/DeviceCache.h"

namespace Halvenmark::Fwd {

namespace {

// The slots of the leases, in the order Release gives them back.
enum LeaseSlot : int32_t
{
    // These index m_leases, so kLeaseCount must exceed the last value, 5.
    kTransformLease,
    kInverseTransposeLease,
    kColourLease,
    kCountLease,
    kPreviousTransformLease,
    kIndexLease,
};

} // namespace

bool CloneInstanceBuffers::Create(uint32_t count, bool withColour, bool withPrevious)
{
    // The transform buffer alone marks the record as filled. After a failed Create, call Release
    // before trying again, or a transform buffer already taken makes this return true.
    if (m_transformBuffer)
        return true;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || count == 0)
        return false;
    auto take = [&](LeaseSlot slot, uint32_t elements, uint32_t bytes, bool counter) {
        m_leases[slot] = cache->LeaseStructuredBuffer(elements, bytes, false, counter);
        return m_leases[slot].Get();
    };
    // Only this buffer needs a counter: the culling shader draws a slot from it and writes the
    // other buffers at that same index.
    m_transformBuffer = take(kTransformLease, count, kTransformBytes, true);
    if (m_transformBuffer)
        m_transformBuffer->ResetCounter();
    m_inverseTransposeBuffer = take(kInverseTransposeLease, count, kTransformBytes, false);
    if (withColour)
        m_colourBuffer = take(kColourLease, count, kColourBytes, false);
    if (withPrevious)
        m_previousTransformBuffer = take(kPreviousTransformLease, count, kTransformBytes, false);
    m_indexBuffer = take(kIndexLease, count, kIndexBytes, false);
    // Fixed at 4 elements of 4 bytes, 16 bytes in all, whatever the clone count.
    m_countBuffer = take(kCountLease, kCountElements, 4, false);
    return m_transformBuffer && m_inverseTransposeBuffer && (!withColour || m_colourBuffer) &&
           (!withPrevious || m_previousTransformBuffer) && m_indexBuffer && m_countBuffer;
}

void CloneInstanceBuffers::Release()
{
    // On a copy these slots are empty, so Release there just forgets the borrowed pointers.
    for (D3D11::StructuredBufferLease& lease : m_leases)
        lease.Reset();
    Reset();
}

CloneInstanceBuffers::CloneInstanceBuffers(const CloneInstanceBuffers& other)
{
    *this = other;
}

CloneInstanceBuffers& CloneInstanceBuffers::operator=(const CloneInstanceBuffers& other)
{
    m_transform = other.m_transform;
    m_previousTransform = other.m_previousTransform;
    m_inverseTranspose = other.m_inverseTranspose;
    m_transformBuffer = other.m_transformBuffer;
    m_inverseTransposeBuffer = other.m_inverseTransposeBuffer;
    m_colourBuffer = other.m_colourBuffer;
    m_countBuffer = other.m_countBuffer;
    m_previousTransformBuffer = other.m_previousTransformBuffer;
    m_indexBuffer = other.m_indexBuffer;
    return *this;
}

void CloneInstanceBuffers::Reset()
{
    m_transform.SetIdentity();
    m_previousTransform.SetIdentity();
    m_inverseTranspose.SetIdentity();
    m_transformBuffer = nullptr;
    m_inverseTransposeBuffer = nullptr;
    m_colourBuffer = nullptr;
    m_countBuffer = nullptr;
    m_previousTransformBuffer = nullptr;
    m_indexBuffer = nullptr;
}

} // namespace Halvenmark::Fwd
