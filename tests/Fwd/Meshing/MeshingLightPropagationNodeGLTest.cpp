#include "Fwd/Meshing/MeshingLightPropagationNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"

// The light propagation on the software rasteriser, over a graph of one
// sphere of radius 0.5 in the box -1..1 at 32 x 32 x 32: where its jobs go,
// the values it binds, the slice pass without a point cache, and the light
// the sphere holds back.
namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kSide = 32;

class MeshingLightPropagationNodeGLTest : public Test::SphereRootGLTest<MeshingLightPropagationNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_lightGridSize[0] = m_node->m_lightGridSize[1] = kSide;
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        ReleaseRoot();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void SubmitFrame(bool gbufferPass)
    {
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(&m_layer);
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(-5);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    void Frame()
    {
        SubmitFrame(true);
        m_node->PropagateLight(m_ctx, m_manager.get());
    }

    // The shadow volume's received light (red) per voxel.
    std::vector<float> ReceivedRed()
    {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, m_node->GetShadowVolume()->m_texture.Get(), 0);
        std::vector<float> red;
        for (size_t i = 0; i + 7 < bytes.size(); i += 8)
        {
            uint16_t h;
            std::memcpy(&h, &bytes[i], 2);
            red.push_back(HalvenmarkResource::HalfToFloat(h));
        }
        return red;
    }

    RenderLayer m_layer;
};

// With the G-buffer pass the propagation closes it; the lighting job joins
// the manager's list once a frame and lists the layer once. Without the
// pass nothing propagates, but the lighting job is still queued.
TEST_F(MeshingLightPropagationNodeGLTest, JobsCloseTheGBufferPassAndJoinTheLightingList)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool gbufferPass : {true, false})
    {
        SCOPED_TRACE(gbufferPass ? "with the G-buffer pass" : "without it");
        SubmitFrame(gbufferPass);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        if (gbufferPass)
        {
            RenderPass* gbuffer = m_manager->FindRenderPass(-5);
            ASSERT_NE(gbuffer, nullptr);
            ASSERT_EQ(gbuffer->m_postJobs.GetCount(), 1);
            EXPECT_EQ(gbuffer->m_postJobs[0], m_node->m_preRender.Get());
        }
        EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
        ASSERT_EQ(m_manager->m_lightingJobs.GetCount(), 1);
        EXPECT_EQ(m_manager->m_lightingJobs[0], m_node->GetLightingJob());
        ASSERT_EQ(m_node->GetLightingJob()->m_layers.GetCount(), 1);
        EXPECT_EQ(m_node->GetLightingJob()->m_layers[0], &m_layer);
    }
}

// "Depth Alpha Scale" 0 binds 0.001 on both effects; the grid sides bind
// R, R and S.
TEST_F(MeshingLightPropagationNodeGLTest, BindsTheClampedAlphaScaleAndTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_depthAlphaScale.m_currentValue = 0.0f;
    m_node->m_lightGridSize[1] = 36;
    Frame();
    BaseShader* generated = m_node->m_generatedShader.GetCompiledShader();
    ASSERT_NE(generated, nullptr);
    ASSERT_NE(m_node->GetRenderShader(), nullptr);
    EXPECT_FLOAT_EQ(Fwd::Test::ReadParam<float>(*generated, "ALPHADISTANCESCALE"), 0.001f);
    EXPECT_FLOAT_EQ(Fwd::Test::ReadParam<float>(*m_node->GetRenderShader(), "ALPHADISTANCESCALE"), 0.001f);
    EXPECT_EQ(Fwd::Test::ReadParam<int32_t>(*m_node->GetRenderShader(), "GRIDWIDTH"), 32);
    EXPECT_EQ(Fwd::Test::ReadParam<int32_t>(*m_node->GetRenderShader(), "GRIDDEPTH"), 36);
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);
    EXPECT_EQ(m_node->GetShadowVolume()->m_desc.depth, 36u);
    EXPECT_EQ(Fwd::Test::ReadParam<uint32_t>(*m_node->GetRenderShader(), "SHADOWSLICE"), 35u) << "every slice ran";
}

// Without a point cache the slices run with an empty point volume: the
// first slice receives the entering light (tint x brightness) and a clear
// column keeps it to the last slice.
TEST_F(MeshingLightPropagationNodeGLTest, WithoutAPointCacheTheSlicesCarryTheEnteringLight)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_tintColour = Core::Vector4(0.5f, 1.0f, 1.0f, 1.0f);
    m_node->m_brightness.m_currentValue = 2.0f;
    Frame();
    EXPECT_FALSE(m_node->SplattedPoints());
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);
    const std::vector<float> red = ReceivedRed();
    ASSERT_EQ(red.size(), size_t(kSide) * kSide * kSide);
    auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return red[(size_t(z) * kSide + y) * kSide + x]; };
    EXPECT_NEAR(at(1, 1, 0), 1.0f, 2e-3f);
    EXPECT_NEAR(at(1, 1, kSide - 1), 1.0f, 2e-2f);
}

// A strongly absorbing sphere in the middle of the box: the slices behind
// it (towards +z) receive less light than the same slices beside it.
TEST_F(MeshingLightPropagationNodeGLTest, TheSphereLeavesLessLightBehindItThanBesideIt)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_shadowAbsorb.m_currentValue = 8.0f;
    Frame();
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);
    const std::vector<float> red = ReceivedRed();
    ASSERT_EQ(red.size(), size_t(kSide) * kSide * kSide);
    auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return red[(size_t(z) * kSide + y) * kSide + x]; };
    const float behind = at(16, 16, 28), beside = at(2, 16, 28), before = at(16, 16, 3);
    EXPECT_LT(behind, beside * 0.5f);
    EXPECT_GT(before, 0.9f);
    EXPECT_GT(beside, 0.9f);
}

// The lighting job over a deferred layer inside a box of side 200 with
// nothing in the way: every lit sample gains the entering light (1), the
// samples without a surface keep theirs.
TEST_F(MeshingLightPropagationNodeGLTest, TheLightingJobAddsThePropagatedLightToEachLitSample)
{
    if (NoDevice())
        GTEST_SKIP();
    // A manager of the test's own, gone before the device is checked.
    RenderManager manager;
    DeferredRenderer* renderer = manager.GetDeferredRenderer();
    ASSERT_TRUE(renderer->EnsureResources());
    Core::Ref<BaseShader> fill = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(fill->CreateFromMemory("PropagationLayerFill.fx", Fwd::Test::kGBufferFillEffect,
                                       std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
        << fill->GetLastError();
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_projection = Fwd::Test::Projection();
    m_ctx.UpdateViewProjection();
    m_ctx.m_renderManager = &manager;
    RenderLayer layer;
    layer.m_deferred = true;
    m_ctx.m_currentRenderLayer = &layer;
    m_node->m_worldMatrix.SetScaling(100.0f, 100.0f, 100.0f);
    m_node->m_subsurfaceBlend.m_currentValue = 0.7f;
    manager.ResetFrame();
    manager.m_renderLayers.Add(&layer);
    manager.GetOrCreateRenderPass(-5);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    m_node->PropagateLight(m_ctx, &manager);
    ASSERT_EQ(manager.m_lightingJobs.GetCount(), 1);
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);

    const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(16, 16, 4);
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, layer, *fill, *m_renderDevice));
    renderer->GenerateTileMSAAList(m_ctx, &layer);
    ASSERT_NE(layer.m_lightingMsaaBuffer, nullptr);
    // Every sample starts with a light of 1 in all four halves.
    layer.m_lightingMsaaBuffer->ClearUAVUint(0x3C003C00u);
    for (LightingRenderJob* job : manager.m_lightingJobs)
        if (job->AppliesToLayer(&layer))
            job->ApplyLighting(m_ctx, &manager, &layer);

    auto read = [&](Platform::Gpu::Buffer* buffer) { return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer); };
    const std::vector<uint8_t> count = read(layer.m_tileCountBuffer->m_buffer.Get());
    const std::vector<uint8_t> tiles = read(layer.m_tileInfoBuffer->m_buffer.Get());
    const std::vector<uint8_t> samples = read(layer.m_tileMsaaCounts->m_buffer.Get());
    const std::vector<uint8_t> lighting = read(layer.m_lightingMsaaBuffer->m_buffer.Get());
    uint32_t listed = 0;
    std::memcpy(&listed, count.data(), 4);
    ASSERT_GT(listed, 0u);
    int lit = 0, empty = 0, wrong = 0;
    for (uint32_t t = 0; t < listed; ++t)
    {
        DeferredRenderer::DeferredTileInfo tile;
        std::memcpy(&tile, tiles.data() + size_t(t) * sizeof(tile), sizeof(tile));
        for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
        {
            const uint32_t index = tile.m_samplesOffset + j;
            uint32_t packed, lo, hi;
            std::memcpy(&packed, samples.data() + size_t(index) * 4, 4);
            std::memcpy(&lo, lighting.data() + size_t(index) * 8, 4);
            std::memcpy(&hi, lighting.data() + size_t(index) * 8 + 4, 4);
            const uint32_t x = tile.m_tilePixelPosition[0] + (packed & 63u) % 8;
            const uint32_t y = tile.m_tilePixelPosition[1] + (packed & 63u) / 8;
            const float depth = g.At(x, y, (packed >> 8) & 15u)[12];
            const float red = HalvenmarkResource::HalfToFloat(uint16_t(lo));
            const float alpha = HalvenmarkResource::HalfToFloat(uint16_t(hi >> 16));
            const float want = depth < 1.0f ? 2.0f : 1.0f;
            (depth < 1.0f ? lit : empty)++;
            if (std::fabs(red - want) > 0.02f || alpha != 1.0f)
            {
                if (++wrong <= 5)
                    ADD_FAILURE() << "sample " << index << " at " << x << ", " << y << " is " << red << ", want "
                                  << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 0);
    manager.m_lightingJobs.Clear();
    manager.m_renderLayers.Clear();
    m_ctx.m_currentRenderLayer = nullptr;
    m_ctx.m_renderManager = nullptr;
    m_node->ResetState();
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}

TEST_F(MeshingLightPropagationNodeGLTest, ResetStateReturnsTheVolumes)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    ASSERT_NE(m_node->GetDensityVolume(), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->GetDensityVolume(), nullptr);
    EXPECT_EQ(m_node->GetShadowVolume(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
