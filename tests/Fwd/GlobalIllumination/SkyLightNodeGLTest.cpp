/*
 * Runs SkyLightNode passes on a test device and checks the texels and counters they leave behind.
 * The fixture builds one sky node per test and submits it once before any pass runs. A test then
 * sets node fields directly, calls a render or build step, and copies texture slices back to the
 * CPU as raw 32-bit words. Those words are compared either as bit patterns or, after a memcpy, as
 * floats. Frame counts, window offsets and atlas pointers persist in the node between calls, so
 * the order of calls inside a test matters.
 */
#include "Fwd/GlobalIllumination/SkyLightNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"

// The sky light's GPU side on the software rasteriser: the classic atlas
// filling over frames, the importance pyramid's first level against the
// solid-angle formula, and the clears of the imperfect atlas.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

class SkyLightNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // When the base class skips or finds no device, this returns with m_sky still null, which is
    // why each test repeats the same check before touching the node.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_sky = std::make_unique<SkyLightNode>();
        m_sky->SubmitRenderJobs(m_ctx, &m_manager);
        ASSERT_NE(m_sky->m_shader, nullptr);
    }

    void TearDown() override
    {
        // The node goes before the environment array it was handed, and the context's bindings are
        // cleared before the base class tears down. The context is null when no device was made.
        m_sky.reset();
        m_cube = nullptr;
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    // A w x h array of six float slices with the given texels (face-major).
    void MakeEnvironment(uint32_t w, uint32_t h, bool cube, const std::vector<float>& texels)
    {
        m_cube = Core::MakeRefAdopted(new D3D11::TextureArray);
        ASSERT_TRUE(m_cube->CreateRenderTargetArray(w, h, 6, 1, Format::R32G32B32A32_Float,
                                                    Format::R32G32B32A32_Float, cube, false));
        // With one mip level the subresource index is simply the face. A texel is four floats, so
        // a row is w * 16 bytes, and for a 4 x 4 map face 1 starts at float 64.
        for (uint32_t face = 0; face < 6; ++face)
            m_context->UpdateSubresource(m_cube->m_texture.Get(), face, nullptr, &texels[size_t(face) * w * h * 4],
                                         w * 16, 0);
        m_sky->m_defaultEnvironmentMap = m_cube.Get();
    }

    std::vector<uint32_t> ReadSlice(D3D11::TextureArray& array, uint32_t slice, uint32_t level = 0)
    {
        // Subresources are numbered mip first, then slice: with 3 levels, level 0 of slice 2 is
        // subresource 6.
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, array.m_texture.Get(), level + slice * array.m_desc.mipLevels);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    RenderContext m_ctx;
    RenderManager m_manager;
    std::unique_ptr<SkyLightNode> m_sky;
    Core::Ref<D3D11::TextureArray> m_cube;
};

// A new atlas renders min(N, 64) tiles, then k a frame, and stops once all
// N are done; setting the same flag again keeps the atlas and its count,
// and a changed map size drops it.
TEST_F(SkyLightNodeGLTest, TheClassicAtlasFillsOverFramesAndThenStops)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_sky->SetNumSampleDirections(100);
    m_sky->SetShadowMapSize(128);
    m_sky->m_rendersPerFrame = 30;
    std::vector<uint32_t> rendered;
    const D3D11::DepthStencil* firstAtlas = nullptr;
    for (int frame = 0; frame < 5; ++frame)
    {
        m_sky->RenderSkyLightShadowMaps(m_ctx, &m_manager);
        if (frame == 0)
        {
            firstAtlas = m_sky->m_shadowMapAtlas;
            ASSERT_NE(firstAtlas, nullptr);
            // 100 directions fill a 10 x 10 grid of 128-pixel tiles, 1280 pixels a side.
            EXPECT_EQ(firstAtlas->m_desc.width, 10u * 128u);
            EXPECT_EQ(firstAtlas->m_desc.height, 10u * 128u);
        }
        // What a wrapper update does every time.
        m_sky->SetOmnidirectional(0);
        m_sky->SetNumSampleDirections(100);
        m_sky->SetShadowMapSize(128);
        // Comparing the pointer shows that repeating equal settings did not replace the atlas; a
        // new one would also restart the count checked below.
        EXPECT_EQ(m_sky->m_shadowMapAtlas, firstAtlas);
        rendered.push_back(m_sky->m_shadowMapsRendered);
    }
    // The count moves in whole batches and is not cut to 100: 94 is still short, so another 30 are
    // added, and 124 then stops it.
    EXPECT_EQ(rendered, (std::vector<uint32_t>{64, 94, 124, 124, 124}));
    // Static objects not all present yet: it goes on rendering.
    m_sky->m_staticObjectMask = 1;
    m_sky->m_objectsInput.AddNode(m_sky.get());
    m_sky->RenderSkyLightShadowMaps(m_ctx, &m_manager);
    // One more batch of 30 on top of 124, although the count had already passed 100.
    EXPECT_EQ(m_sky->m_shadowMapsRendered, 154u);
    m_sky->SetShadowMapSize(256);
    EXPECT_EQ(m_sky->m_shadowMapAtlas, nullptr);
}

// Level 0 of the pyramid of a 4 x 4 cube: per texel and face the brightest
// channel times the texel's solid angle over its face area, and that ratio;
// the light is 0 below the horizon.
TEST_F(SkyLightNodeGLTest, ThePyramidsFirstLevelIsTheSolidAngleWeightedLight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 4;
    std::vector<float> texels(size_t(6) * w * w * 4);
    for (size_t i = 0; i < texels.size() / 4; ++i)
    {
        // The periods 17, 5 and 3 share no factor, so faces get different patterns. Red peaks at
        // 0.41 and green never falls below 0.5, so the brightest channel is green where i % 3 is 0
        // and blue elsewhere.
        texels[i * 4 + 0] = 0.25f + 0.01f * float(i % 17);
        texels[i * 4 + 1] = 0.5f + 0.02f * float(i % 5);
        texels[i * 4 + 2] = float(i % 3);
        texels[i * 4 + 3] = 1.0f;
    }
    MakeEnvironment(w, w, true, texels);
    m_sky->BuildEnvironmentCDF(m_ctx);
    ASSERT_NE(m_sky->m_environmentCDF, nullptr);
    // Levels of 4, 2 and 1 texels a side.
    EXPECT_EQ(m_sky->m_environmentCDF->m_desc.mipLevels, 3u);

    // Faces in Direct3D order: +X, -X, +Y, -Y, +Z, -Z. A texel's direction is normal + u * us + v
    // * vs, with u and v running from -1 to 1 across the face.
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float us[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    const float vs[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    // Solid angle of the rectangle from the face's centre to (s, t) on a plane at distance 1.
    // Signed differences of four corners give any texel; over a whole face they sum to 4 * pi / 6,
    // a sixth of the sphere.
    auto corner = [](double s, double t) { return std::atan2(s * t, std::sqrt(s * s + t * t + 1.0)); };
    for (uint32_t face = 0; face < 6; ++face)
    {
        const std::vector<uint32_t> words = ReadSlice(*m_sky->m_environmentCDF, face);
        ASSERT_GE(words.size(), size_t(w) * w * 2);
        for (uint32_t y = 0; y < w; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                SCOPED_TRACE(testing::Message() << "face " << face << " texel " << x << ", " << y);
                const double step = 2.0 / w;
                const double s0 = -1.0 + step * x, s1 = s0 + step, t0 = -1.0 + step * y, t1 = t0 + step;
                const double solid = corner(s0, t0) - corner(s0, t1) - corner(s1, t0) + corner(s1, t1);
                // The face spans 2 x 2, so a texel covers 0.25 of it here. The ratio falls from
                // about 0.81 beside the centre to about 0.33 in a corner.
                const double a = solid / (4.0 / (w * w));
                const float* texel = &texels[((size_t(face) * w + y) * w + x) * 4];
                double l = std::max({texel[0], texel[1], texel[2]});
                const double u = 0.5 * (s0 + s1), v = 0.5 * (t0 + t1);
                const double dy = normals[face][1] + u * us[face][1] + v * vs[face][1];
                // Face -Y goes dark entirely and the side faces lose their lower two rows. Centres
                // lie at 0.25 and 0.75 either side of the middle, so none falls exactly on the
                // horizon.
                if (dy < 0.0)
                    l = 0.0;
                float got[2];
                std::memcpy(got, &words[(size_t(y) * w + x) * 2], 8);
                // The GPU takes the arc tangents in single precision.
                EXPECT_NEAR(got[1], a, 1e-4);
                EXPECT_NEAR(got[0], l * a, 1e-4);
            }
    }
}

TEST_F(SkyLightNodeGLTest, ANonSquareMapIsReportedAndStillBuilt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Passed as a plain array, since Direct3D cube faces must be square.
    MakeEnvironment(4, 2, false, std::vector<float>(size_t(6) * 4 * 2 * 4, 1.0f));
    TestSupport::ReportCapture reports;
    m_sky->BuildEnvironmentCDF(m_ctx);
    bool found = false;
    for (const TestSupport::CapturedReport& r : reports.Take())
        found = found || (r.condition == "w == h" && r.line == 298);
    EXPECT_TRUE(found);
    ASSERT_NE(m_sky->m_environmentCDF, nullptr);
    // The pyramid keeps the map's own 4 x 2 size.
    EXPECT_EQ(m_sky->m_environmentCDF->m_desc.width, 4u);
    EXPECT_EQ(m_sky->m_environmentCDF->m_desc.height, 2u);
}

// With a point cache: as many renders as maps clear the whole atlas to the
// bits of 1.0; fewer clear only the window's slices.
TEST_F(SkyLightNodeGLTest, TheImperfectAtlasIsClearedWholeOrByWindow)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kMaps = 16, kSize = 128;
    m_sky->SetNumSampleDirections(kMaps);
    m_sky->SetShadowMapSize(kSize);
    PointCacheNode cache;
    cache.m_endTime = 100000;
    D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
    cache.m_pointBuffer = targets.GetStructuredBuffer(4, sizeof(PBGIPoint), false, false);
    cache.m_surfacePointCountBuffer = targets.GetStructuredBuffer(4, 4, false, false);
    ASSERT_NE(cache.m_pointBuffer, nullptr);
    ASSERT_NE(cache.m_surfacePointCountBuffer, nullptr);
    // With a surface point count of zero, the slices read below should hold only the clear value.
    cache.m_surfacePointCountBuffer->ClearUAVUint(0);
    m_sky->m_pointCacheInput.AddNode(&cache);
    m_ctx.m_time = 1.0f;

    uint32_t one;
    const float value = 1.0f;
    std::memcpy(&one, &value, 4);
    m_sky->m_rendersPerFrame = kMaps;
    m_sky->RenderSkyLightShadowMaps(m_ctx, &m_manager);
    ASSERT_NE(m_sky->m_imperfectShadowMapAtlas, nullptr);
    EXPECT_NE(m_sky->GetImperfectShadowAtlas(), nullptr);
    // The first render creates the atlas. Zeroing it here ensures that the ones read back come
    // from the second render's clear.
    m_sky->m_imperfectShadowMapAtlas->ClearUAVUint(0);
    m_sky->RenderSkyLightShadowMaps(m_ctx, &m_manager);
    for (uint32_t slice = 0; slice < kMaps; ++slice)
    {
        const std::vector<uint32_t> words = ReadSlice(*m_sky->m_imperfectShadowMapAtlas, slice);
        ASSERT_EQ(words.size(), size_t(kSize) * kSize);
        ASSERT_TRUE(std::all_of(words.begin(), words.end(), [&](uint32_t w) { return w == one; })) << slice;
    }

    m_sky->m_rendersPerFrame = 4;
    // Four renders from offset 6 cover slices 6 to 9 and leave the offset at 10; the other slices
    // must keep the zeros written just before.
    m_sky->m_shadowMapIndexOffset = 6;
    m_sky->m_imperfectShadowMapAtlas->ClearUAVUint(0);
    m_sky->RenderSkyLightShadowMaps(m_ctx, &m_manager);
    EXPECT_EQ(m_sky->m_shadowMapIndexOffset, 10u);
    for (uint32_t slice = 0; slice < kMaps; ++slice)
    {
        const std::vector<uint32_t> words = ReadSlice(*m_sky->m_imperfectShadowMapAtlas, slice);
        const uint32_t expected = slice >= 6 && slice < 10 ? one : 0u;
        ASSERT_TRUE(std::all_of(words.begin(), words.end(), [&](uint32_t w) { return w == expected; })) << slice;
    }
    // The cache is local to this test while the node lives until TearDown, so the link has to go
    // first.
    m_sky->m_pointCacheInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
