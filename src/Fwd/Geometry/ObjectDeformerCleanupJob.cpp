#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/DeviceCache.h"

namespace Halvenmark::Fwd {

namespace {

void UnlockIfLocked(D3D11::RenderTargetCache::CacheEntryList& pool, Core::RefCounter* resource)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || !resource)
        return;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
    {
        if (pool[i]->resource == resource && pool[i]->IsLocked())
        {
            // A lock held for a deformer until its draws are done: the lease
            // made over it gives it back.
            D3D11::CacheLease<Core::RefCounter>(*cache, pool, resource).Reset();
            return;
        }
    }
}

} // namespace

void ObjectDeformerCleanupJob::ReturnToCache(D3D11::StructuredBuffer* buffer)
{
    if (D3D11::RenderTargetCache* cache = RenderCache())
        UnlockIfLocked(cache->m_structuredBuffers, buffer);
}

void ObjectDeformerCleanupJob::ReturnToCache(D3D11::IndexBuffer* buffer)
{
    if (D3D11::RenderTargetCache* cache = RenderCache())
        UnlockIfLocked(cache->m_indexBuffers, buffer);
}

void ObjectDeformerCleanupJob::Unlock(D3D11::StructuredBuffer* buffer)
{
    if (buffer)
        m_structuredBuffers.Add(buffer);
}

void ObjectDeformerCleanupJob::Unlock(D3D11::IndexBuffer* buffer)
{
    if (buffer)
        m_indexBuffers.Add(buffer);
}

void ObjectDeformerCleanupJob::Keep(D3D11::StructuredBuffer** slot, D3D11::StructuredBuffer* buffer)
{
    if (slot)
        m_keepEntries.Add(KeepEntry{slot, buffer});
}

void ObjectDeformerCleanupJob::Clear()
{
    m_structuredBuffers.Clear();
    m_indexBuffers.Clear();
    m_keepEntries.Clear();
}

bool ObjectDeformerCleanupJob::IsEmpty() const
{
    return m_structuredBuffers.GetCount() == 0 && m_indexBuffers.GetCount() == 0 && m_keepEntries.GetCount() == 0;
}

void ObjectDeformerCleanupJob::Execute(RenderContext& /*ctx*/, RenderManager* /*renderManager*/)
{
    for (const KeepEntry& entry : m_keepEntries)
    {
        // The kept buffer may already sit in the slot (a node that kept the
        // same buffer twice): returning it would hand out a buffer in use.
        if (*entry.m_slot && *entry.m_slot != entry.m_buffer)
            ReturnToCache(*entry.m_slot);
        *entry.m_slot = entry.m_buffer;
    }
    for (D3D11::StructuredBuffer* buffer : m_structuredBuffers)
        ReturnToCache(buffer);
    for (D3D11::IndexBuffer* buffer : m_indexBuffers)
        ReturnToCache(buffer);
    Clear();
}

} // namespace Halvenmark::Fwd
