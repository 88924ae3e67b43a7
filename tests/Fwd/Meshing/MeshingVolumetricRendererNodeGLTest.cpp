#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Objects/LightNode.h"

// The volumetric renderer on the software rasteriser, over a graph of one
// sphere of radius 0.5 at the origin seen from 5 units down -z: where its
// jobs go, the grids of a 640 x 360 view, the shadow volumes of its lights,
// the static and motion-blurred frames and the composite over the layer.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::LightNode;

constexpr uint32_t kViewWidth = 640;
constexpr uint32_t kViewHeight = 360;
constexpr int32_t kShadowSize = 64;
constexpr int32_t kShadowSlices = 32;

class MeshingVolumetricRendererNodeGLTest : public Test::SphereRootGLTest<MeshingVolumetricRendererNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_volumeSlices = 4;
        m_node->m_shadowMapSize = kShadowSize;
        m_node->m_shadowMapSlices = kShadowSlices;
        m_ctx.m_currentRenderLayer = &m_layer;
        m_ctx.m_outputWidth = kViewWidth;
        m_ctx.m_outputHeight = kViewHeight;
        Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f, float(kViewWidth) / float(kViewHeight), 0.5f, 20.0f);
        m_ctx.m_nearClip = 0.5f;
        m_ctx.m_farClip = 20.0f;
        m_ctx.UpdateViewProjection();
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -5.0f);
    }
    void TearDown() override
    {
        if (m_node)
            m_node->m_lightsInput.ClearNodes();
        ReleaseRoot();
        m_lights.clear();
        m_layer.ReleaseTargets();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void Submit(bool mainPass = true)
    {
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(&m_layer);
        if (mainPass)
            m_manager->GetOrCreateRenderPass(1);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        // The layer's depth, at the far plane everywhere, and composition.
        if (!m_layer.m_depthStencil)
        {
            m_layer.AllocateDepth(m_layer.m_depthStencil, kViewWidth, kViewHeight, 1, nullptr);
            ASSERT_TRUE(m_layer.m_depthStencil);
            m_layer.m_depthStencil->Clear(1.0f);
        }
        if (!m_layer.m_compositionBuffer)
            m_layer.AllocateTarget(m_layer.m_compositionBuffer, kViewWidth, kViewHeight, Format::R8G8B8A8_Unorm, 1,
                                   nullptr);
        ASSERT_TRUE(m_layer.m_compositionBuffer);
    }

    // A frame's jobs as the frame runs them.
    void Frame()
    {
        Submit();
        m_node->PreRender(m_ctx, m_manager.get());
        m_node->RenderVolumeAlpha(m_ctx, m_manager.get());
        m_node->m_postRender->Execute(m_ctx, m_manager.get());
    }

    // A light 3 units in front of the sphere, looking at it along +z.
    LightNode& AddLight(int32_t type)
    {
        m_lights.push_back(std::make_unique<LightNode>());
        LightNode& light = *m_lights.back();
        light.m_lightType = type;
        light.m_coneAngle.m_currentValue = 40.0f;
        Core::MatrixTranslation(light.m_worldMatrix, 0.0f, 0.0f, -3.0f);
        m_node->m_lightsInput.AddNode(&light);
        return light;
    }

    std::vector<float> ReadHalfVolume(D3D11::VolumeTexture& volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i)
        {
            uint16_t h;
            std::memcpy(&h, &bytes[2 * i], 2);
            values[i] = HalvenmarkResource::HalfToFloat(h);
        }
        return values;
    }

    std::vector<float> ReadResult()
    {
        const std::vector<uint8_t> bytes = Read(*m_node->GetRenderBuffer());
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i)
        {
            uint16_t h;
            std::memcpy(&h, &bytes[2 * i], 2);
            values[i] = HalvenmarkResource::HalfToFloat(h);
        }
        return values;
    }

    RenderLayer m_layer;
    std::vector<std::unique_ptr<LightNode>> m_lights;
};

// The pre-render job opens the frame, the alpha job comes before the main
// pass's elements and the post job after them, once a frame however often
// the node submits; the lighting job is queued only with "Apply Shadows To
// Solid Objects".
TEST_F(MeshingVolumetricRendererNodeGLTest, JobsAreQueuedOnceAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t applyToSolid : {0, 1})
    {
        SCOPED_TRACE(applyToSolid ? "shadowing the solid objects" : "not shadowing them");
        m_node->m_applyShadowsToSolid = applyToSolid;
        Submit();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
        EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
        RenderPass* main = m_manager->FindRenderPass(1);
        ASSERT_EQ(main->m_preJobs.GetCount(), 1);
        EXPECT_EQ(main->m_preJobs[0], m_node->m_alphaRender.Get());
        ASSERT_EQ(main->m_postJobs.GetCount(), 1);
        EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
        ASSERT_EQ(m_manager->m_lightingJobs.GetCount(), applyToSolid);
        if (applyToSolid)
        {
            EXPECT_EQ(m_manager->m_lightingJobs[0], m_node->m_lightingJob.Get());
        }
    }
    // Without the main pass only the pre-render job is queued.
    m_node->m_applyShadowsToSolid = 0;
    Submit(false);
    EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    m_manager->ResetFrame();
}

// "Num Slices" 4 runs 8: at 640 x 360 the level-0 volume is 80 x 45 x 8,
// the spans run in 10 x 6 groups and the result is 320 x 180, opaque where
// the sphere is and empty in the corner.
TEST_F(MeshingVolumetricRendererNodeGLTest, AFrameOf640x360LeavesAHalfSizeResult)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_depthAlphaScale.m_currentValue = 40.0f;
    Frame();
    const auto& view = m_node->GetFrameRecord().m_view;
    EXPECT_EQ(view.m_width, 80u);
    EXPECT_EQ(view.m_height, 45u);
    EXPECT_EQ(view.m_depth, 8u);
    EXPECT_EQ(view.m_spanGroups[0], 10u);
    EXPECT_EQ(view.m_spanGroups[1], 6u);
    ASSERT_NE(m_node->GetRenderBuffer(), nullptr);
    EXPECT_EQ(m_node->GetRenderBuffer()->m_desc.width, 320u);
    EXPECT_EQ(m_node->GetRenderBuffer()->m_desc.height, 180u);
    const std::vector<float> result = ReadResult();
    ASSERT_EQ(result.size(), 320u * 180u * 4u);
    auto alpha = [&](uint32_t x, uint32_t y) { return result[4 * (size_t(y) * 320 + x) + 3]; };
    EXPECT_GT(alpha(160, 90), 0.5f) << "through the sphere";
    EXPECT_EQ(alpha(2, 2), 0.0f) << "beside it";
}

// Three lights: the first two get shadow volumes of S x S x Z and blurred
// copies of a quarter of that; the third is ignored. The shadow grows
// behind the sphere along the light.
TEST_F(MeshingVolumetricRendererNodeGLTest, OnlyTheFirstTwoLightsGetShadowVolumes)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_depthAlphaScale.m_currentValue = 40.0f;
    AddLight(LightNode::Spot);
    AddLight(LightNode::Directional);
    AddLight(LightNode::Spot);
    Frame();
    const auto& record = m_node->GetFrameRecord();
    for (int32_t slot = 0; slot < MeshingVolumetricRendererNode::kLightSlots; ++slot)
    {
        SCOPED_TRACE(slot);
        D3D11::VolumeTexture* accum = m_node->GetShadowAccum(slot);
        D3D11::VolumeTexture* blur = m_node->GetShadowBlur(slot);
        ASSERT_NE(accum, nullptr);
        ASSERT_NE(blur, nullptr);
        EXPECT_EQ(accum->m_desc.width, uint32_t(kShadowSize));
        EXPECT_EQ(accum->m_desc.depth, uint32_t(kShadowSlices));
        EXPECT_EQ(blur->m_desc.width, uint32_t(kShadowSize / 4));
        EXPECT_EQ(blur->m_desc.depth, uint32_t(kShadowSlices / 4));
        EXPECT_TRUE(record.m_shadowLevel0[slot]);
        EXPECT_TRUE(record.m_shadowSpans[slot]);
    }
    // Two rounds of three blurs for each of the two lights.
    EXPECT_EQ(record.m_blurPasses, 12);

    // The spot light's centre column: nothing in front of the sphere (3
    // units away), shadow behind it.
    const std::vector<float> shadow = ReadHalfVolume(*m_node->GetShadowAccum(0));
    auto at = [&](uint32_t z) {
        const uint32_t c = kShadowSize / 2;
        return shadow[(size_t(z) * kShadowSize + c) * kShadowSize + c];
    };
    EXPECT_EQ(at(1), 0.0f);
    EXPECT_GT(at(kShadowSlices - 1), 0.5f);
}

// A light of a type other than 0, 1 or 2 gets neither level 0 nor spans;
// its shadow volume still exists and holds nothing of the medium.
TEST_F(MeshingVolumetricRendererNodeGLTest, AnAreaLightGetsNeitherLevelZeroNorSpans)
{
    if (NoDevice())
        GTEST_SKIP();
    AddLight(LightNode::Area);
    AddLight(LightNode::Omni);
    Frame();
    const auto& record = m_node->GetFrameRecord();
    EXPECT_FALSE(record.m_shadowLevel0[0]);
    EXPECT_FALSE(record.m_shadowSpans[0]);
    EXPECT_TRUE(record.m_shadowLevel0[1]);
    EXPECT_TRUE(record.m_shadowSpans[1]);
    ASSERT_NE(m_node->GetShadowAccum(0), nullptr);
    for (float v : ReadHalfVolume(*m_node->GetShadowAccum(0)))
        ASSERT_EQ(v, 0.0f);
}

// With "Static Shadows" the first frame's volumes stay until ResetState;
// without it every frame builds new ones.
TEST_F(MeshingVolumetricRendererNodeGLTest, StaticShadowsKeepTheFirstVolumesUntilReset)
{
    if (NoDevice())
        GTEST_SKIP();
    AddLight(LightNode::Spot);
    m_node->m_staticShadows = 1;
    Frame();
    D3D11::VolumeTexture* first = m_node->GetShadowAccum(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_node->GetFrameRecord().m_shadowGenerations, 1);
    Frame();
    EXPECT_EQ(m_node->GetShadowAccum(0), first);
    EXPECT_EQ(m_node->GetFrameRecord().m_shadowGenerations, 1);

    m_node->ResetState();
    EXPECT_EQ(m_node->GetShadowAccum(0), nullptr);
    EXPECT_EQ(m_node->GetShadowBlur(0), nullptr);
    Frame();
    EXPECT_NE(m_node->GetShadowAccum(0), nullptr);
    EXPECT_EQ(m_node->GetFrameRecord().m_shadowGenerations, 2);

    m_node->m_staticShadows = 0;
    Frame();
    EXPECT_EQ(m_node->GetFrameRecord().m_shadowGenerations, 3);
}

// While a frame renders as motion-blur sub-frames, only the first prepares
// the graph and the shadows.
TEST_F(MeshingVolumetricRendererNodeGLTest, MotionBlurSubFramesAfterTheFirstPrepareNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    AddLight(LightNode::Spot);
    m_ctx.m_accumulate = true;
    m_ctx.m_motionBlurSamples = 4;
    for (int32_t sub = 0; sub < 4; ++sub)
    {
        m_ctx.m_accumulatedFrames = sub;
        Frame();
    }
    EXPECT_EQ(m_node->GetFrameRecord().m_preparedFrames, 1);
    EXPECT_EQ(m_node->GetFrameRecord().m_shadowGenerations, 1);
    m_ctx.m_accumulate = false;
    m_ctx.m_motionBlurSamples = 1;
    m_ctx.m_accumulatedFrames = 0;
}

// The composite draws the result over the composition buffer; with
// "Visible" below 0.001 it is skipped in the opaque, main, shadow,
// shadow-depth and G-buffer passes while the volume is still generated.
TEST_F(MeshingVolumetricRendererNodeGLTest, InvisibleVolumesAreGeneratedButNotComposited)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_depthAlphaScale.m_currentValue = 40.0f;
    auto centreAlpha = [&]() {
        const std::vector<uint8_t> pixels = Read(*m_layer.m_compositionBuffer->m_texture);
        return pixels[4 * (size_t(kViewHeight / 2) * kViewWidth + kViewWidth / 2) + 3];
    };
    const struct
    {
        float visible;
        int32_t pass;
        bool drawn;
    } cases[] = {{1.0f, 1, true},   {0.0f, 1, false},  {0.0f, 0, false}, {0.0005f, 3, false},
                 {0.0f, -5, false}, {0.0f, -6, false}, {0.0f, 2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("visible " + std::to_string(c.visible) + ", pass " + std::to_string(c.pass));
        m_node->m_visible.m_currentValue = c.visible;
        Frame();
        ASSERT_NE(m_node->GetRenderBuffer(), nullptr);
        ASSERT_TRUE(m_layer.m_compositionBuffer);
        m_layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_FALSE(m_node->CompositeToScreen(m_ctx, m_manager.get(), c.pass));
        EXPECT_EQ(centreAlpha() > 128, c.drawn);
    }
}

// One axis of two rounds of the 11-tap blur over n texels of 1, texels
// outside reading 0.
std::vector<double> BlurredOnes(int32_t n)
{
    std::vector<double> v(size_t(n), 1.0);
    for (int32_t round = 0; round < 2; ++round)
    {
        std::vector<double> next(size_t(n), 0.0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t k = -5; k <= 5; ++k)
                if (i + k >= 0 && i + k < n)
                    next[size_t(i)] += MeshingVolumetricRendererNode::kBlurWeights[k + 5] * v[size_t(i + k)];
        for (double& x : next)
            x *= MeshingVolumetricRendererNode::kBlurScale;
        v = next;
    }
    return v;
}

// A shadow volume of 1 everywhere, downsampled twice and blurred: 1 deep
// inside (the weights sum to 4.64, scaled by 0.2155172), falling off
// towards the faces as a CPU reference of the same taps gives.
TEST_F(MeshingVolumetricRendererNodeGLTest, TheBlurredShadowFallsOffTowardsTheFaces)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    D3D11::VolumeTextureLease ones =
        Cache().LeaseVolumeTexture(128, 128, 128, Format::R16_Float, Format::R16_Float, 1, true);
    ASSERT_TRUE(ones);
    ones->ClearUAVFloat(1.0f);
    D3D11::VolumeTextureLease blurred = m_node->DownsampleBlurShadows(m_ctx, ones.Get());
    ASSERT_TRUE(blurred);
    ASSERT_EQ(blurred->m_desc.width, 32u);
    const std::vector<float> values = ReadHalfVolume(*blurred);
    const std::vector<double> axis = BlurredOnes(32);
    for (uint32_t z : {0u, 3u, 16u})
        for (uint32_t y : {0u, 1u, 16u})
            for (uint32_t x : {0u, 2u, 4u, 16u, 31u})
            {
                SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z));
                const double expected = axis[x] * axis[y] * axis[z];
                // Each of the six passes stores half floats.
                EXPECT_NEAR(values[(size_t(z) * 32 + y) * 32 + x], expected, 5e-3);
            }
    EXPECT_NEAR(values[(size_t(16) * 32 + 16) * 32 + 16], 1.0f, 5e-3);
    m_manager->ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
