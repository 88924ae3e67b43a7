#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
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

// With "Apply Shadows To Solid Objects" the lighting job lights every
// listed sample of the layer's G-buffer by the first light: away from the
// medium the shadow volumes hold 0, so a sample gains
// albedo x (saturate(-L.z) x light colour + 0.2 x (0.66 - 0.33 L.z) x 0.5),
// L the normal through the light's transform; its fourth value stays.
TEST_F(MeshingVolumetricRendererNodeGLTest, TheLightingJobLightsTheSolidSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    // A manager of the test's own, whose deferred resources go with it.
    RenderManager manager;
    m_ctx.m_renderManager = &manager;
    // A layer of the test's own too: its tile arguments live with it.
    RenderLayer layer;
    m_ctx.m_currentRenderLayer = &layer;
    DeferredRenderer* renderer = manager.GetDeferredRenderer();
    ASSERT_TRUE(renderer->EnsureResources());
    Core::Ref<BaseShader> fill = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(fill->CreateFromMemory("VolumetricLayerFill.fx", Fwd::Test::kGBufferFillEffect,
                                       std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
        << fill->GetLastError();
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_projection = Fwd::Test::Projection();
    m_ctx.m_nearClip = Fwd::Test::kNear;
    m_ctx.m_farClip = Fwd::Test::kFar;
    m_ctx.UpdateViewProjection();
    // The medium far from everything the light sees.
    Core::MatrixTranslation(m_sphere->m_worldMatrix, 500.0f, 500.0f, 500.0f);
    LightNode& light = AddLight(LightNode::Directional);
    light.m_colourR.m_currentValue = 0.5f;
    light.m_brightness.m_currentValue = 2.0f;
    layer.m_deferred = true;
    m_node->m_applyShadowsToSolid = 1;
    manager.ResetFrame();
    manager.m_renderLayers.Add(&layer);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_lightingJobs.GetCount(), 1);
    m_node->PreRender(m_ctx, &manager);
    ASSERT_NE(m_node->GetShadowAccum(0), nullptr);

    const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(16, 16, 4);
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, layer, *fill, *m_renderDevice));
    renderer->GenerateTileMSAAList(m_ctx, &layer);
    ASSERT_NE(layer.m_lightingMsaaBuffer, nullptr);
    // Every sample starts with a light of 1 in all four halves.
    layer.m_lightingMsaaBuffer->ClearUAVUint(0x3C003C00u);
    for (LightingRenderJob* job : manager.m_lightingJobs)
        if (job->AppliesToLayer(&layer))
            job->ApplyLighting(m_ctx, &manager, &layer);

    auto readBuffer = [&](D3D11::StructuredBuffer* buffer) {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer->m_buffer.Get());
    };
    const std::vector<uint8_t> count =
        Platform::Gpu::Test::ReadBuffer(m_device, m_context, layer.m_tileCountBuffer->m_buffer.Get());
    const std::vector<uint8_t> tiles = readBuffer(layer.m_tileInfoBuffer);
    const std::vector<uint8_t> samples = readBuffer(layer.m_tileMsaaCounts);
    const std::vector<uint8_t> lighting = readBuffer(layer.m_lightingMsaaBuffer);
    uint32_t listed = 0;
    std::memcpy(&listed, count.data(), 4);
    ASSERT_GT(listed, 0u);
    // The light's transform: its view (the inverse of its placement) and
    // its box of the default shadow area.
    Core::Matrix view;
    Core::MatrixInverse(view, nullptr, light.m_worldMatrix);
    const Core::Matrix transform =
        view * MeshingVolumetricRendererNode::ComputeLightProjection(LightNode::Directional, 5.0f, 40.0f, 10.0f);
    const float colour[3] = {0.5f * 2.0f, 2.0f, 2.0f};
    int checked = 0, wrong = 0;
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
            const float* texel = g.At(x, y, (packed >> 8) & 15u);
            float want[3] = {1.0f, 1.0f, 1.0f};
            if (texel[12] < 1.0f)
            {
                float n[3] = {texel[4] * 2.0f - 1.0f, texel[5] * 2.0f - 1.0f, texel[6] * 2.0f - 1.0f};
                float l[3];
                for (int c = 0; c < 3; ++c)
                    l[c] = n[0] * transform.m[0][c] + n[1] * transform.m[1][c] + n[2] * transform.m[2][c];
                const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                const float lz = l[2] / length;
                const float direct = std::clamp(-lz, 0.0f, 1.0f);
                const float ambient = 0.2f * (0.66f - 0.33f * lz) * 0.5f;
                for (int c = 0; c < 3; ++c)
                    want[c] = 1.0f + (direct * colour[c] + ambient) * texel[c];
            }
            const float got[4] = {HalvenmarkResource::HalfToFloat(uint16_t(lo)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(lo >> 16)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(hi)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(hi >> 16))};
            ++checked;
            bool ok = got[3] == 1.0f;
            for (int c = 0; c < 3; ++c)
                ok = ok && std::fabs(got[c] - want[c]) < 4e-3f * want[c];
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << "sample " << index << " at " << x << ", " << y << " is " << got[0] << ", "
                              << got[1] << ", " << got[2] << ", " << got[3] << "; want " << want[0] << ", "
                              << want[1] << ", " << want[2];
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 0);
    manager.ResetFrame();
    manager.m_renderLayers.Clear();
    m_ctx.m_renderManager = m_manager.get();
    m_ctx.m_currentRenderLayer = &m_layer;
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}

} // namespace
} // namespace Halvenmark::Fwd
