#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using TestSupport::ReportCapture;
using Cache = RenderTargetCache;

class RenderTargetCacheGLTest : public Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_cache = m_renderDevice->m_renderTargetCache.Get();
        ASSERT_NE(m_cache, nullptr);
        m_renderDevice->m_viewport.width = 64;
        m_renderDevice->m_viewport.height = 32;
    }
    void Age(uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
            m_cache->AgeEntries();
    }

    RenderTargetCache* m_cache = nullptr;
};

TEST(RenderTargetCacheSizes, ViewportRelativeCodes)
{
    struct Case
    {
        uint32_t requested;
        float viewport;
        uint32_t expected;
    };
    const Case cases[] = {
        {Cache::kViewportSize, 1920, 1920}, {Cache::kViewportHalf, 1920, 960},
        {Cache::kViewportQuarter, 1080, 270}, {Cache::kViewportDouble, 1080, 2160},
        {640, 1920, 640},                    // plain sizes pass through
        {0x800000E0u, 1920, 0},              // a shift past 32 bits: nothing left
        {0x80000020u, 1920, 0},
        {Cache::kViewportSize, -5.0f, 0},    // a negative viewport is no size
        {Cache::kViewportSize, 1e20f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cache::ResolveSize(c.requested, c.viewport), c.expected) << std::hex << c.requested;
}

TEST_F(RenderTargetCacheGLTest, RenderTargetsResolvedReusedInPoolOrderAndUnlocked)
{
    struct Case
    {
        uint32_t code;
        uint32_t width, height;
    };
    for (const Case& c : {Case{Cache::kViewportSize, 64, 32}, Case{Cache::kViewportHalf, 32, 16},
                          Case{Cache::kViewportQuarter, 16, 8}, Case{Cache::kViewportDouble, 128, 64}})
    {
        RenderTarget* target = m_cache->GetRenderTarget(c.code, c.code, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->m_desc.width, c.width);
        EXPECT_EQ(target->m_desc.height, c.height);
        m_cache->UnlockRenderTarget(target);
    }
    // Entries record the codes, not the sizes.
    ASSERT_EQ(m_cache->m_renderTargets.GetCount(), 4);
    EXPECT_EQ(m_cache->m_renderTargets[1]->keyWidth, Cache::kViewportHalf);
    EXPECT_EQ(m_cache->m_renderTargets[1]->keyDepth, 0u);
    // Pooled objects are not device listeners: only the device's own are.
    EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners);

    // A changed viewport resolves to a new size: the old entries stop matching.
    m_renderDevice->m_viewport.width = 32;
    RenderTarget* smaller = m_cache->GetRenderTarget(Cache::kViewportSize, 16, Format::R8G8B8A8_Unorm, 1);
    EXPECT_EQ(smaller, static_cast<RenderTarget*>(m_cache->m_renderTargets[1]->resource));
    m_cache->UnlockRenderTarget(smaller);

    // Same key twice without an unlock: two targets; afterwards the first
    // serves again.
    RenderTarget* a = m_cache->GetRenderTarget(8, 8, Format::R16G16B16A16_Float, 1);
    RenderTarget* b = m_cache->GetRenderTarget(8, 8, Format::R16G16B16A16_Float, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    m_cache->UnlockRenderTarget(b);
    m_cache->UnlockRenderTarget(a);
    EXPECT_EQ(m_cache->GetRenderTarget(8, 8, Format::R16G16B16A16_Float, 1), a);
    EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 6);
    // Another sample count or format is another key.
    RenderTarget* msaa = m_cache->GetRenderTarget(8, 8, Format::R16G16B16A16_Float, 4);
    EXPECT_NE(msaa, b);
    m_cache->UnlockRenderTarget(msaa);

    {
        ReportCapture reports;
        m_cache->UnlockRenderTarget(a);
        m_cache->UnlockRenderTarget(a);
        auto taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].condition, "cacheEntryList[i]->IsLocked()");
        EXPECT_FALSE(m_cache->m_renderTargets[4]->IsLocked());

        Texture* texture = m_cache->GetTexture(4, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 1, false,
                                               Format::Unknown);
        reports.Take();
        m_cache->UnlockEntry(m_cache->m_renderTargets, texture);
        taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].text, "Error: trying to unlock a cache entry that is not managed by the cache");
        EXPECT_TRUE(m_cache->m_textures[0]->IsLocked());
        m_cache->UnlockEntry(m_cache->m_textures, texture);
    }

    // A target that cannot be made is null, reported, and not pooled.
    {
        ReportCapture reports;
        EXPECT_EQ(m_cache->GetRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 0), nullptr);
        EXPECT_TRUE(reports.Contains("Creating new render target in cache, width = 8, height = 8, format = 28"));
    }
    EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 7);
}

TEST_F(RenderTargetCacheGLTest, LeasesUnlockOnceWhenTheyEndMoveOrReset)
{
    RenderTarget* first = nullptr;
    {
        RenderTargetLease lease = m_cache->LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(lease);
        first = lease.Get();
        EXPECT_TRUE(m_cache->m_renderTargets[0]->IsLocked());

        // Moving hands the one lock on: the moved-from lease gives nothing back.
        RenderTargetLease moved = std::move(lease);
        EXPECT_FALSE(lease);
        EXPECT_EQ(moved.Get(), first);
        EXPECT_EQ(m_cache->m_renderTargets[0]->lockCount, 1);

        // Assigning another gives back the one held before, but only once
        // the new one is taken: to be served the same entry again, reset first.
        moved = m_cache->LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(moved.Get(), first);
        EXPECT_FALSE(m_cache->m_renderTargets[0]->IsLocked());
        moved.Reset();
        moved = m_cache->LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
        EXPECT_EQ(moved.Get(), first);
        EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 2);
    }
    EXPECT_FALSE(m_cache->m_renderTargets[0]->IsLocked());
    EXPECT_FALSE(m_cache->m_renderTargets[1]->IsLocked());

    // Every pool lends, and each lease unlocks in the pool it came from.
    {
        TextureLease texture = m_cache->LeaseTexture(4, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 1, false,
                                                     Format::Unknown);
        StructuredBufferLease buffer = m_cache->LeaseStructuredBuffer(16, 4, false, false);
        DepthStencilLease depth = m_cache->LeaseDepthStencil(8, 8, Format::D24_Unorm_S8_Uint, 1);
        VolumeTextureLease volume = m_cache->LeaseVolumeTexture(4, 4, 4, Format::R32_Float, Format::Unknown, 1,
                                                                true);
        ASSERT_TRUE(texture && buffer && depth && volume);
        EXPECT_TRUE(m_cache->m_textures[0]->IsLocked());
        EXPECT_TRUE(m_cache->m_structuredBuffers[0]->IsLocked());
        buffer.Reset();
        EXPECT_FALSE(m_cache->m_structuredBuffers[0]->IsLocked());
        buffer.Reset(); // nothing held: nothing given back twice
    }
    EXPECT_FALSE(m_cache->m_textures[0]->IsLocked());
    EXPECT_FALSE(m_cache->m_depthStencils[0]->IsLocked());
    EXPECT_FALSE(m_cache->m_volumeTextures[0]->IsLocked());

    // A request the cache cannot serve is an empty lease.
    {
        ReportCapture reports;
        EXPECT_FALSE(m_cache->LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 0));
    }

    // A lease that outlives its cache has nothing left to unlock.
    Core::Ref<RenderTargetCache> own = Core::MakeRefAdopted(new RenderTargetCache);
    RenderTargetLease late = own->LeaseRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(late);
    own = nullptr;
    ReportCapture reports;
    late.Reset();
    EXPECT_TRUE(reports.Take().empty());
}

TEST_F(RenderTargetCacheGLTest, AnUnpooledLeasePointsAndGivesNothingBack)
{
    if (NoDevice())
        GTEST_SKIP();
    // One target the cache never saw and one it lent: an unpooled lease over
    // either reads as the target and unlocks nothing when it moves or ends.
    Core::Ref<RenderTarget> outside = Core::MakeRefAdopted(new RenderTarget);
    ASSERT_TRUE(outside->Create(4, 4, Format::R8G8B8A8_Unorm, 1));
    RenderTargetLease lent = m_cache->LeaseRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(lent);
    ReportCapture reports;
    {
        RenderTargetLease foreign = RenderTargetLease::Unpooled(outside.Get());
        EXPECT_EQ(foreign.Get(), outside.Get());
        RenderTargetLease borrowed = RenderTargetLease::Unpooled(lent.Get());
        RenderTargetLease moved = std::move(borrowed);
        EXPECT_FALSE(borrowed);
        EXPECT_EQ(moved.Get(), lent.Get());
        moved.Reset();
        EXPECT_FALSE(moved);
    }
    EXPECT_TRUE(reports.Take().empty());
    int32_t lockCount = -1;
    for (int32_t i = 0; i < m_cache->m_renderTargets.GetCount(); ++i)
        if (m_cache->m_renderTargets[i]->resource == lent.Get())
            lockCount = m_cache->m_renderTargets[i]->lockCount;
    EXPECT_EQ(lockCount, 1) << "only the lender's lock, untouched";
}

TEST_F(RenderTargetCacheGLTest, KeysOfTexturesVolumesArraysDepthAndBuffers)
{
    // Depth: 16-bit depth is kept as 32-bit float, and still found again.
    DepthStencil* depth = m_cache->GetDepthStencil(Cache::kViewportSize, Cache::kViewportSize, Format::D16_Unorm, 1);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->m_desc.width, 64u);
    m_cache->UnlockEntry(m_cache->m_depthStencils, depth);
    EXPECT_EQ(m_cache->GetDepthStencil(64, 32, Format::D16_Unorm, 1), depth);
    m_cache->UnlockEntry(m_cache->m_depthStencils, depth);
    EXPECT_NE(m_cache->GetDepthStencil(64, 32, Format::D24_Unorm_S8_Uint, 1), depth);

    // Textures: view format 0 takes any; a given one only its own.
    Texture* plain = m_cache->GetTexture(8, 8, Format::R16G16B16A16_Float, Format::Unknown, 2, false, Format::Unknown);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_levelRenderTargetViews.size(), 2u); // render-targetable
    m_cache->UnlockEntry(m_cache->m_textures, plain);
    EXPECT_EQ(m_cache->GetTexture(8, 8, Format::R16G16B16A16_Float, Format::Unknown, 2, false, Format::Unknown), plain);
    m_cache->UnlockEntry(m_cache->m_textures, plain);
    EXPECT_EQ(m_cache->GetTexture(8, 8, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 2, false,
                                  Format::Unknown),
              plain);
    m_cache->UnlockEntry(m_cache->m_textures, plain);
    Texture* typed = m_cache->GetTexture(8, 8, Format::R32_Typeless, Format::R32_Float, 1, true, Format::R32_Uint);
    ASSERT_NE(typed, nullptr);
    m_cache->UnlockEntry(m_cache->m_textures, typed);
    Texture* otherView = m_cache->GetTexture(8, 8, Format::R32_Typeless, Format::R32_Uint, 1, true, Format::R32_Uint);
    ASSERT_NE(otherView, nullptr);
    EXPECT_NE(otherView, typed);
    m_cache->UnlockEntry(m_cache->m_textures, otherView);
    // Unordered-access format 0 takes any; a given one only its own.
    EXPECT_EQ(m_cache->GetTexture(8, 8, Format::R32_Typeless, Format::R32_Float, 1, true, Format::Unknown), typed);
    EXPECT_NE(m_cache->GetTexture(8, 8, Format::R32_Typeless, Format::R32_Float, 1, true, Format::R32_Float), typed);
    // Zero levels ask for the full chain and find it again.
    Texture* chain = m_cache->GetTexture(16, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 0, false, Format::Unknown);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->m_desc.mipLevels, 5u);
    m_cache->UnlockEntry(m_cache->m_textures, chain);
    EXPECT_EQ(m_cache->GetTexture(16, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 0, false, Format::Unknown), chain);
    // Block-compressed textures are plain ones.
    Texture* compressed = m_cache->GetTexture(8, 8, Format::BC1_Unorm, Format::Unknown, 1, false, Format::Unknown);
    ASSERT_NE(compressed, nullptr);
    EXPECT_TRUE(compressed->m_levelRenderTargetViews.empty());
    EXPECT_EQ(compressed->m_desc.bindFlags & BindFlag::RenderTarget, 0u);
    // Unordered access is part of the key.
    Texture* writable = m_cache->GetTexture(8, 8, Format::R16G16B16A16_Float, Format::Unknown, 2, true,
                                            Format::Unknown);
    EXPECT_NE(writable, plain);
    EXPECT_TRUE(writable->m_unorderedAccessView);

    // Volumes: the view format is not compared.
    VolumeTexture* volume = m_cache->GetVolumeTexture(4, 4, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 1, false);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->m_renderTarget);
    m_cache->UnlockEntry(m_cache->m_volumeTextures, volume);
    EXPECT_EQ(m_cache->GetVolumeTexture(4, 4, 4, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false), volume);
    VolumeTexture* volumeUav = m_cache->GetVolumeTexture(4, 4, 4, Format::R8G8B8A8_Unorm, Format::Unknown, 1, true);
    EXPECT_NE(volumeUav, volume);
    EXPECT_EQ(m_cache->m_volumeTextures[1]->keyDepth, 4u);
    EXPECT_FALSE(volumeUav->m_renderTarget);
    // Both: one level that takes dispatches and draws, its own entry.
    m_cache->UnlockEntry(m_cache->m_volumeTextures, volumeUav);
    VolumeTexture* both =
        m_cache->GetVolumeTexture(4, 4, 4, Format::R32G32B32A32_Float, Format::Unknown, 1, true, true);
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->m_renderTarget);
    EXPECT_TRUE(both->m_unorderedAccessView);
    m_cache->UnlockEntry(m_cache->m_volumeTextures, both);
    EXPECT_NE(m_cache->GetVolumeTexture(4, 4, 4, Format::R32G32B32A32_Float, Format::Unknown, 1, true), both);
    EXPECT_EQ(m_cache->GetVolumeTexture(4, 4, 4, Format::R32G32B32A32_Float, Format::Unknown, 1, true, true), both);

    // Arrays: resolved sizes recorded; unlocked into the pool of their kind.
    TextureArray* colour = m_cache->GetTextureArray(Cache::kViewportHalf, Cache::kViewportHalf, 2,
                                                    Format::R8G8B8A8_Unorm, Format::Unknown, false, 1, false, 0, 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(m_cache->m_textureArrays[0]->keyWidth, 32u);
    EXPECT_EQ(m_cache->m_textureArrays[0]->keyDepth, 2u);
    m_cache->UnlockTextureArray(colour);
    EXPECT_EQ(m_cache->GetTextureArray(32, 16, 2, Format::R8G8B8A8_Unorm, Format::Unknown, false, 1, false, 0, 0),
              colour);
    m_cache->UnlockTextureArray(colour);
    EXPECT_NE(m_cache->GetTextureArray(32, 16, 2, Format::R8G8B8A8_Unorm, Format::Unknown, true, 1, false, 0, 0),
              colour); // a cube is another key (and needs 6 slices: null)
    TextureArray* shadows = m_cache->GetDepthTextureArray(16, 16, 4, Format::D32_Float, Format::R32_Float,
                                                          Format::R32_Typeless, false, 1);
    ASSERT_NE(shadows, nullptr);
    m_cache->UnlockTextureArray(shadows);
    EXPECT_FALSE(m_cache->m_depthTextureArrays[0]->IsLocked());
    EXPECT_EQ(m_cache->GetDepthTextureArray(16, 16, 4, Format::D32_Float, Format::R32_Float, Format::R32_Typeless,
                                            false, 1),
              shadows);
    m_cache->UnlockTextureArray(nullptr);

    // Buffers: append and counter flags are part of the key; raw sizes are
    // matched after rounding.
    ReportCapture reports;
    StructuredBuffer* appendBuffer = m_cache->GetStructuredBuffer(64, 16, true, false);
    ASSERT_NE(appendBuffer, nullptr);
    EXPECT_TRUE(reports.Contains("Creating new append structured buffer in cache, num elements = 64, element size = 16"));
    m_cache->UnlockEntry(m_cache->m_structuredBuffers, appendBuffer);
    StructuredBuffer* counterBuffer = m_cache->GetStructuredBuffer(64, 16, false, true);
    EXPECT_NE(counterBuffer, appendBuffer);
    EXPECT_TRUE(counterBuffer->m_counter);
    EXPECT_TRUE(reports.Contains("Creating new structured buffer in cache, num elements = 64, element size = 16"));
    EXPECT_EQ(m_cache->GetStructuredBuffer(64, 16, true, false), appendBuffer);
    RawBuffer* raw = m_cache->GetRawBuffer(10);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->m_size, 12u);
    m_cache->UnlockEntry(m_cache->m_rawBuffers, raw);
    EXPECT_EQ(m_cache->GetRawBuffer(10), raw);
    IndexBuffer* indices = m_cache->GetIndexBuffer(64);
    ASSERT_NE(indices, nullptr);
    EXPECT_TRUE(indices->m_unorderedAccessView);
    m_cache->UnlockEntry(m_cache->m_indexBuffers, indices);
    EXPECT_EQ(m_cache->GetIndexBuffer(64), indices);
    EXPECT_EQ(m_cache->m_indexBuffers[0]->keyWidth, 64u);
    EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners);
}

// A volume with unordered access and render targets keeps all its levels:
// each level has its own target of the level's extent, its own shader view
// and unordered-access view, and a draw-side clear of one level leaves the
// others as the dispatch side wrote them.
TEST_F(RenderTargetCacheGLTest, WritableRenderTargetVolumeKeepsEveryLevel)
{
    VolumeTexture* pyramid = m_cache->GetVolumeTexture(8, 4, 8, Format::R32_Uint, Format::Unknown, 0, true, true);
    ASSERT_NE(pyramid, nullptr);
    ASSERT_EQ(pyramid->m_desc.mipLevels, 4u);
    EXPECT_EQ(pyramid->m_levelUnorderedAccessViews.size(), 4u);
    const uint32_t sizes[4][3] = {{8, 4, 8}, {4, 2, 4}, {2, 1, 2}, {1, 1, 1}};
    for (uint32_t level = 0; level < 4; ++level)
    {
        RenderTarget* target = pyramid->GetMipRenderTarget(level);
        ASSERT_NE(target, nullptr) << level;
        EXPECT_NE(target, pyramid->m_renderTarget.Get()) << level;
        EXPECT_EQ(target->m_desc.width, sizes[level][0]) << level;
        EXPECT_EQ(target->m_desc.height, sizes[level][1]) << level;
        EXPECT_EQ(target->m_volumeDesc.depth, sizes[level][2]) << level;
        EXPECT_EQ(pyramid->GetMipDepth(level), sizes[level][2]) << level;
        EXPECT_NE(pyramid->GetMipShaderView(level), nullptr) << level;
    }
    EXPECT_EQ(pyramid->GetMipRenderTarget(4), nullptr);
    EXPECT_EQ(pyramid->GetMipShaderView(4), nullptr);

    pyramid->ClearUAVUint(3);
    pyramid->GetMipRenderTarget(1)->Clear(7.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<uint8_t> level0 = Platform::Gpu::Test::ReadSubresource(m_device, m_context, pyramid->m_texture.Get(), 0);
    const std::vector<uint8_t> level1 = Platform::Gpu::Test::ReadSubresource(m_device, m_context, pyramid->m_texture.Get(), 1);
    ASSERT_EQ(level0.size(), 8u * 4 * 8 * 4);
    ASSERT_EQ(level1.size(), 4u * 2 * 4 * 4);
    std::vector<uint32_t> values0(level0.size() / 4), values1(level1.size() / 4);
    std::memcpy(values0.data(), level0.data(), level0.size());
    std::memcpy(values1.data(), level1.data(), level1.size());
    EXPECT_EQ(std::count(values0.begin(), values0.end(), 3u), 8 * 4 * 8);
    EXPECT_EQ(std::count(values1.begin(), values1.end(), 7u), 4 * 2 * 4);

    // The level count is part of the key; a one-level volume answers its
    // whole-volume views for level 0.
    m_cache->UnlockEntry(m_cache->m_volumeTextures, pyramid);
    VolumeTexture* single = m_cache->GetVolumeTexture(8, 4, 8, Format::R32_Uint, Format::Unknown, 1, true, true);
    ASSERT_NE(single, nullptr);
    EXPECT_NE(single, pyramid);
    EXPECT_EQ(single->GetMipRenderTarget(0), single->m_renderTarget.Get());
    EXPECT_EQ(single->GetMipShaderView(0), single->m_textureView.Get());
    EXPECT_EQ(single->GetMipRenderTarget(1), nullptr);
    m_cache->UnlockEntry(m_cache->m_volumeTextures, single);
    EXPECT_EQ(m_cache->GetVolumeTexture(8, 4, 8, Format::R32_Uint, Format::Unknown, 4, true, true), pyramid);
    m_cache->UnlockEntry(m_cache->m_volumeTextures, pyramid);
}

TEST_F(RenderTargetCacheGLTest, LargeBufferReport)
{
    ReportCapture reports;
    RawBuffer* large = m_cache->GetRawBuffer(134217732);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(reports.Contains("Large buffer! 134217732 bytes"));
    m_cache->UnlockEntry(m_cache->m_rawBuffers, large);
    m_cache->ReleaseUnlocked();
    reports.Take();
    RawBuffer* limit = m_cache->GetRawBuffer(134217728); // exactly 128 MiB is not large
    ASSERT_NE(limit, nullptr);
    EXPECT_FALSE(reports.Contains("Large buffer!"));
    m_cache->UnlockEntry(m_cache->m_rawBuffers, limit);
    m_renderDevice->FlushRenderTargetCache();
    EXPECT_EQ(m_cache->m_rawBuffers.GetCount(), 0);
}

TEST_F(RenderTargetCacheGLTest, AgeingTrimmingBudgetsAndMemory)
{
    // 64 x 32 RGBA8 = 8 KiB; depth 64 x 32 x 4 = 8 KiB; 256 x 16 bytes = 4 KiB.
    RenderTarget* held = m_cache->GetRenderTarget(Cache::kViewportSize, Cache::kViewportSize, Format::R8G8B8A8_Unorm, 1);
    DepthStencil* depth = m_cache->GetDepthStencil(64, 32, Format::D32_Float, 1);
    StructuredBuffer* buffer = m_cache->GetStructuredBuffer(256, 16, false, false);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(m_cache->GetTotalKilobytes(), 20u);
    // The device's figure adds the cache's total to its listeners'.
    Core::Ref<VertexBuffer> vertices = Core::MakeRefAdopted(new VertexBuffer);
    ASSERT_TRUE(vertices->Create(2048, true, nullptr));
    EXPECT_EQ(m_renderDevice->GetVideoMemoryUsage(), m_deviceMemoryKilobytes + 22u);

    m_cache->UnlockEntry(m_cache->m_depthStencils, depth);
    Age(7);
    m_cache->UnlockEntry(m_cache->m_structuredBuffers, buffer);
    Age(1);
    EXPECT_EQ(m_cache->m_depthStencils[0]->idleFrames, 8u);
    EXPECT_EQ(m_cache->m_renderTargets[0]->idleFrames, 0u); // locked entries do not age
    // Threshold 8: only what has been idle eight frame starts goes.
    EXPECT_EQ(m_cache->ReleaseOlderThan(8), 12u);
    EXPECT_EQ(m_cache->m_depthStencils.GetCount(), 0);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 1);

    // A budget of -1 never trims, however old the entries.
    Age(200);
    m_renderDevice->TrimRenderTargetCache(-1);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 1);
    m_renderDevice->TrimRenderTargetCache(-7);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 1);

    // A budget below the locked entries trims every idle entry and stays
    // exceeded.
    StructuredBuffer* young = m_cache->GetStructuredBuffer(64, 16, false, false);
    m_cache->UnlockEntry(m_cache->m_structuredBuffers, young);
    Age(7);
    m_renderDevice->TrimRenderTargetCache(0);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 1); // the young one, idle 7 frames
    EXPECT_EQ(static_cast<StructuredBuffer*>(m_cache->m_structuredBuffers[0]->resource), young);
    EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 1);
    EXPECT_EQ(m_cache->GetTotalKilobytes(), 9u);

    // Threshold 128 keeps an entry idle 127 frames; a budget met already
    // trims nothing.
    Age(120);
    EXPECT_EQ(m_cache->ReleaseOlderThan(128), 9u);
    m_cache->TrimToBudget(9);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 1);
    m_cache->TrimToBudget(8);
    EXPECT_EQ(m_cache->m_structuredBuffers.GetCount(), 0);

    // Device loss reaches the pooled targets; nothing is released.
    {
        ReportCapture reports;
        EXPECT_TRUE(m_cache->OnLostDevice());
        EXPECT_TRUE(m_cache->OnResetDevice());
        EXPECT_TRUE(reports.Contains("RenderTargetCache.OnLostDevice"));
        EXPECT_TRUE(reports.Contains("RenderTargetCache.OnResetDevice"));
    }
    // A flush keeps locked entries; Clear drops everything.
    m_renderDevice->FlushRenderTargetCache();
    EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 1);
    m_cache->Clear();
    EXPECT_EQ(m_cache->m_renderTargets.GetCount(), 0);
    EXPECT_EQ(m_cache->GetTotalKilobytes(), 0u);
}

} // namespace
} // namespace Halvenmark::D3D11
