#pragma once

#include <cstdint>
#include <memory>

#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "Core/System/Array.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::D3D11 {

class DepthStencil;
class IndexBuffer;
class RawBuffer;
class RenderTarget;
class StructuredBuffer;
class Texture;
class TextureArray;
class VolumeTexture;

template <typename T>
class CacheLease;

// The pool from which every renderer takes scratch GPU resources. A request
// hands out an idle resource of exactly the asked key, or makes one; either
// way it comes back locked until its user unlocks it into the same pool.
// Idle entries count the frames they stay unused and are trimmed to the
// video-memory budget. Pooled objects are not device listeners: the cache
// accounts for their memory itself.
class RenderTargetCache : public Core::RefCounter, public Core::RenderDeviceListener
{
public:
    // Width and height codes resolved against the device's viewport.
    static constexpr uint32_t kViewportSize = 0x80000000u;
    static constexpr uint32_t kViewportHalf = 0xFFFFFFFFu;
    static constexpr uint32_t kViewportQuarter = 0xFFFFFFFEu;
    static constexpr uint32_t kViewportDouble = 0x80000001u;
    // Buffers above this many bytes are reported when they are made.
    static constexpr uint64_t kLargeBufferBytes = 134217728;

    struct CacheEntry
    {
        Core::RefCounter* resource = nullptr; // the reference it was created with
        int32_t lockCount = 0;
        uint32_t keyWidth = 0;
        uint32_t keyHeight = 0;
        uint32_t keyDepth = 0;
        uint32_t idleFrames = 0;
        uint64_t bytes = 0; // what the entry holds, fixed at creation

        bool IsLocked() const { return lockCount != 0; }
    };

    class CacheEntryList
    {
    public:
        CacheEntryList() = default;
        ~CacheEntryList();
        CacheEntryList(const CacheEntryList&) = delete;
        CacheEntryList& operator=(const CacheEntryList&) = delete;

        // Releases every unlocked entry; the locked ones keep their order.
        void ReleaseUnlocked();
        // Releases unlocked entries idle for at least `frames`.
        void ReleaseIdle(uint32_t frames);
        void Clear();
        uint64_t GetBytes() const;
        int32_t GetCount() const { return m_entries.GetCount(); }
        CacheEntry* operator[](int32_t index) const { return m_entries[index]; }
        void Append(CacheEntry* entry) { m_entries.Add(entry); }

    private:
        Core::Array<CacheEntry*> m_entries;
    };

    RenderTargetCache();
    ~RenderTargetCache() override;

    RenderTarget* GetRenderTarget(uint32_t width, uint32_t height, Platform::Gpu::Format format, uint32_t sampleCount);
    DepthStencil* GetDepthStencil(uint32_t width, uint32_t height, Platform::Gpu::Format depthFormat,
                                  uint32_t sampleCount);
    Texture* GetTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                        Platform::Gpu::Format viewFormat, uint32_t mipLevels, bool unorderedAccess,
                        Platform::Gpu::Format uavFormat);
    // A volume with unordered access, or a render-target volume; with both
    // (`renderTarget` as well as `unorderedAccess`) every level takes
    // dispatches and draws alike.
    VolumeTexture* GetVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, Platform::Gpu::Format format,
                                    Platform::Gpu::Format viewFormat, uint32_t mipLevels, bool unorderedAccess,
                                    bool renderTarget = false);
    TextureArray* GetTextureArray(uint32_t width, uint32_t height, uint32_t slices, Platform::Gpu::Format format,
                                  Platform::Gpu::Format viewFormat, bool cube, uint32_t mipLevels,
                                  bool unorderedAccess, uint32_t miscFlags, uint32_t bindFlags);
    TextureArray* GetDepthTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                       Platform::Gpu::Format depthViewFormat, Platform::Gpu::Format shaderViewFormat,
                                       Platform::Gpu::Format textureFormat, bool cube, uint32_t sampleCount);
    StructuredBuffer* GetStructuredBuffer(uint32_t count, uint32_t size, bool append, bool counter);
    RawBuffer* GetRawBuffer(uint32_t size);
    IndexBuffer* GetIndexBuffer(uint32_t size);

    // The same requests, lent: the lease unlocks the entry when it ends.
    CacheLease<RenderTarget> LeaseRenderTarget(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                               uint32_t sampleCount);
    CacheLease<DepthStencil> LeaseDepthStencil(uint32_t width, uint32_t height, Platform::Gpu::Format depthFormat,
                                               uint32_t sampleCount);
    CacheLease<Texture> LeaseTexture(uint32_t width, uint32_t height, Platform::Gpu::Format format,
                                     Platform::Gpu::Format viewFormat, uint32_t mipLevels, bool unorderedAccess,
                                     Platform::Gpu::Format uavFormat);
    CacheLease<VolumeTexture> LeaseVolumeTexture(uint32_t width, uint32_t height, uint32_t depth,
                                                 Platform::Gpu::Format format, Platform::Gpu::Format viewFormat,
                                                 uint32_t mipLevels, bool unorderedAccess, bool renderTarget = false);
    CacheLease<TextureArray> LeaseTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                               Platform::Gpu::Format format, Platform::Gpu::Format viewFormat,
                                               bool cube, uint32_t mipLevels, bool unorderedAccess,
                                               uint32_t miscFlags, uint32_t bindFlags);
    CacheLease<TextureArray> LeaseDepthTextureArray(uint32_t width, uint32_t height, uint32_t slices,
                                                    Platform::Gpu::Format depthViewFormat,
                                                    Platform::Gpu::Format shaderViewFormat,
                                                    Platform::Gpu::Format textureFormat, bool cube,
                                                    uint32_t sampleCount);
    CacheLease<StructuredBuffer> LeaseStructuredBuffer(uint32_t count, uint32_t size, bool append, bool counter);
    CacheLease<RawBuffer> LeaseRawBuffer(uint32_t size);
    CacheLease<IndexBuffer> LeaseIndexBuffer(uint32_t size);

    void UnlockEntry(CacheEntryList& pool, Core::RefCounter* resource);
    void UnlockRenderTarget(RenderTarget* target);
    void UnlockTextureArray(TextureArray* array);

    void AgeEntries();
    void ReleaseUnlocked();
    // Kilobytes left in all pools.
    uint64_t ReleaseOlderThan(uint32_t frames);
    void TrimToBudget(uint64_t budgetKilobytes);
    uint64_t GetTotalKilobytes() const;
    void Clear();

    bool OnLostDevice() override;
    bool OnResetDevice() override;

    // A requested size, resolved when it is a viewport-relative code.
    static uint32_t ResolveSize(uint32_t requested, float viewportSize);
    static uint32_t BytesPerPixel(Platform::Gpu::Format format);

    CacheEntryList m_renderTargets;
    CacheEntryList m_depthStencils;
    CacheEntryList m_textures;
    CacheEntryList m_volumeTextures;
    CacheEntryList m_textureArrays;
    CacheEntryList m_depthTextureArrays;
    CacheEntryList m_structuredBuffers;
    CacheEntryList m_spareBuffers;
    CacheEntryList m_indexBuffers;
    CacheEntryList m_rawBuffers;

private:
    template <typename T, typename Matches>
    T* FindIdle(CacheEntryList& pool, Matches matches);
    CacheEntry* AddLocked(CacheEntryList& pool, Core::RefCounter* resource, uint32_t width, uint32_t height,
                          uint32_t depth, uint64_t bytes);
    CacheEntryList* Pools(int32_t index);
    void ResolveViewportSize(uint32_t& width, uint32_t& height) const;
    template <typename T>
    CacheLease<T> Lent(CacheEntryList& pool, T* resource);

    template <typename T>
    friend class CacheLease;
    // Expires with the cache; leases watch it.
    std::shared_ptr<const void> m_alive = std::make_shared<int>(0);
};

// A scratch resource lent by the render-target cache: the lease holds the
// entry's lock and hands it back to the pool it came from when it ends, is
// reset or is assigned another. Leases move, never copy, so each lock is
// given back once. A member lease keeps what lives across frames; a local
// one what a single pass needs. A lease that ends after its cache is gone
// has nothing left to unlock and does nothing.
template <typename T>
class CacheLease
{
public:
    CacheLease() = default;
    // Takes over a lock the caller holds on `resource` in `pool`.
    CacheLease(RenderTargetCache& cache, RenderTargetCache::CacheEntryList& pool, T* resource);
    ~CacheLease() { Reset(); }
    // Points at a resource no cache lent, one its owner keeps alive while
    // the lease holds it: ending this lease gives nothing back.
    static CacheLease Unpooled(T* resource);

    CacheLease(CacheLease&& other) noexcept;
    CacheLease& operator=(CacheLease&& other) noexcept;
    CacheLease(const CacheLease&) = delete;
    CacheLease& operator=(const CacheLease&) = delete;

    T* Get() const { return m_resource; }
    T* operator->() const { return m_resource; }
    T& operator*() const { return *m_resource; }
    // Reads as the raw resource wherever one is passed on for the moment.
    operator T*() const { return m_resource; }

    // Hands the resource back now; nothing when the lease holds none.
    void Reset();
    // Forgets the resource without handing it back: for a holder whose
    // lock someone else has already given back.
    T* Detach();

private:
    RenderTargetCache* m_cache = nullptr;
    std::weak_ptr<const void> m_cacheAlive;
    RenderTargetCache::CacheEntryList* m_pool = nullptr;
    // The entry as the pool knows it, taken while T is complete, so that
    // a lease can end where T is only declared.
    Core::RefCounter* m_entry = nullptr;
    T* m_resource = nullptr;
};

using RenderTargetLease = CacheLease<RenderTarget>;
using DepthStencilLease = CacheLease<DepthStencil>;
using TextureLease = CacheLease<Texture>;
using VolumeTextureLease = CacheLease<VolumeTexture>;
using TextureArrayLease = CacheLease<TextureArray>;
using StructuredBufferLease = CacheLease<StructuredBuffer>;
using RawBufferLease = CacheLease<RawBuffer>;
using IndexBufferLease = CacheLease<IndexBuffer>;

template <typename T>
CacheLease<T>::CacheLease(RenderTargetCache& cache, RenderTargetCache::CacheEntryList& pool, T* resource)
{
    if (!resource)
        return;
    m_cache = &cache;
    m_cacheAlive = cache.m_alive;
    m_pool = &pool;
    m_entry = resource;
    m_resource = resource;
}

template <typename T>
CacheLease<T> CacheLease<T>::Unpooled(T* resource)
{
    CacheLease lease;
    lease.m_resource = resource;
    return lease;
}

template <typename T>
CacheLease<T>::CacheLease(CacheLease&& other) noexcept
    : m_cache(other.m_cache)
    , m_cacheAlive(std::move(other.m_cacheAlive))
    , m_pool(other.m_pool)
    , m_entry(other.m_entry)
    , m_resource(other.m_resource)
{
    other.m_cache = nullptr;
    other.m_pool = nullptr;
    other.m_entry = nullptr;
    other.m_resource = nullptr;
}

template <typename T>
CacheLease<T>& CacheLease<T>::operator=(CacheLease&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        m_cache = other.m_cache;
        m_cacheAlive = std::move(other.m_cacheAlive);
        m_pool = other.m_pool;
        m_entry = other.m_entry;
        m_resource = other.m_resource;
        other.m_cache = nullptr;
        other.m_pool = nullptr;
        other.m_entry = nullptr;
        other.m_resource = nullptr;
    }
    return *this;
}

template <typename T>
void CacheLease<T>::Reset()
{
    if (!m_resource)
        return;
    if (!m_cacheAlive.expired())
        m_cache->UnlockEntry(*m_pool, m_entry);
    m_cache = nullptr;
    m_cacheAlive.reset();
    m_pool = nullptr;
    m_entry = nullptr;
    m_resource = nullptr;
}

template <typename T>
T* CacheLease<T>::Detach()
{
    T* resource = m_resource;
    m_cache = nullptr;
    m_cacheAlive.reset();
    m_pool = nullptr;
    m_entry = nullptr;
    m_resource = nullptr;
    return resource;
}

} // namespace Halvenmark::D3D11
