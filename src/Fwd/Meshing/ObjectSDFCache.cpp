#include "Fwd/Meshing/ObjectSDFCache.h"

#include "Core/System/Array.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

// Set once the cache itself is gone at exit: a layer destroyed later still
// calls the hook, whose registry may outlive the cache or not. A plain flag,
// so it stays readable after the cache's own end.
bool& CacheGone()
{
    static bool gone = false;
    return gone;
}

struct Cache
{
    // Deletes what is left when the program ends. The hook stays: its
    // registry may already be gone, and it checks CacheGone().
    ~Cache()
    {
        DeleteEntries();
        CacheGone() = true;
    }

    void DeleteEntries()
    {
        for (int32_t i = 0; i < m_entries.GetCount(); ++i)
            delete m_entries[i];
        m_entries.Free();
    }

    // Heard for every destroyed layer from the first entry on.
    void Listen()
    {
        if (m_hook < 0)
            m_hook = ObjectLayer::AddRemovalHook(
                [](void*, ObjectLayer* layer) {
                    if (!CacheGone())
                        ObjectSDFCache::RemoveLayer(layer);
                },
                this);
    }

    Core::Array<ObjectSDFVolume*> m_entries;
    int32_t m_hook = -1;
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

} // namespace

ObjectSDFVolume* ObjectSDFCache::FindOrCreate(ObjectLayer* layer, uint32_t width, uint32_t height, uint32_t depth)
{
    if (!layer || width == 0 || height == 0 || depth == 0)
        return nullptr;
    Cache& cache = TheCache();
    for (int32_t i = 0; i < cache.m_entries.GetCount(); ++i)
    {
        ObjectSDFVolume* entry = cache.m_entries[i];
        if (entry && entry->m_objectLayer == layer && entry->m_width == width && entry->m_height == height &&
            entry->m_depth == depth)
            return entry;
    }
    RenderServices* services = RenderServices::Current();
    D3D11::RenderDevice* device = services ? &services->Device() : nullptr;
    const bool ownFrame = device && !device->m_inFrame && device->BeginFrame();
    auto* entry = new ObjectSDFVolume();
    RenderContext ctx;
    entry->Generate(ctx, layer, width, height, depth, kBand);
    // A field that could not be made still names its layer and size, so the
    // next request answers it instead of trying again every frame.
    entry->m_objectLayer = layer;
    entry->m_width = width;
    entry->m_height = height;
    entry->m_depth = depth;
    if (ownFrame)
        (void)device->EndFrame();
    cache.Listen();
    cache.m_entries.Add(entry);
    return entry;
}

ObjectSDFVolume* ObjectSDFCache::FindAny(const ObjectLayer* layer)
{
    if (!layer)
        return nullptr;
    const Cache& cache = TheCache();
    for (int32_t i = 0; i < cache.m_entries.GetCount(); ++i)
    {
        if (cache.m_entries[i] && cache.m_entries[i]->m_objectLayer == layer)
            return cache.m_entries[i];
    }
    return nullptr;
}

void ObjectSDFCache::RemoveLayer(ObjectLayer* layer)
{
    Cache& cache = TheCache();
    for (int32_t i = 0; i < cache.m_entries.GetCount(); ++i)
    {
        if (cache.m_entries[i] && cache.m_entries[i]->m_objectLayer == layer)
        {
            delete cache.m_entries[i];
            cache.m_entries[i] = nullptr;
        }
    }
}

void ObjectSDFCache::Clear()
{
    TheCache().DeleteEntries();
}

int32_t ObjectSDFCache::GetSlotCount()
{
    return TheCache().m_entries.GetCount();
}

int32_t ObjectSDFCache::GetEntryCount()
{
    const Cache& cache = TheCache();
    int32_t count = 0;
    for (int32_t i = 0; i < cache.m_entries.GetCount(); ++i)
        count += cache.m_entries[i] ? 1 : 0;
    return count;
}

} // namespace Halvenmark::Fwd
