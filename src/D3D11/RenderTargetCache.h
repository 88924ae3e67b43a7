#pragma once

#include <cstdint>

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
};

} // namespace Halvenmark::D3D11
