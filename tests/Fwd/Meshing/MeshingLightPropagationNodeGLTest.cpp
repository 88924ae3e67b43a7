#include "Fwd/Meshing/MeshingLightPropagationNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Math/Matrix.h"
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
