#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/ReportCapture.h"

// The heightmap generator root on the software rasteriser, over a graph of
// one sphere of radius 0.5 at the origin: where its jobs go, the
// heights and pyramid it generates, how a focus move scrolls the maps and
// regenerates a band, and the passes the terrain draws in.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;


float HeightmapHalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 31u;
    const uint32_t mantissa = h & 1023u;
    if (exponent == 0)
    {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    const uint32_t bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// The sphere of radius 0.5 is the field the template has when it stands
// alone.
class MeshingHeightmapGeneratorNodeGLTest : public Test::SphereRootGLTest<MeshingHeightmapGeneratorNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_width = m_node->m_height = 64;
    }
    void TearDown() override
    {
        if (m_node)
            m_node->m_focusMoverInput.RemoveNode(&m_mover);
        ReleaseRoot();
        m_manager.reset();
        m_layer.ReleaseTargets();
        FwdDeviceGLTest::TearDown();
    }

    void Submit(bool gbufferPass)
    {
        m_manager->ResetFrame();
        m_manager->GetOrCreateRenderPass(1);
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(-5);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    // A frame's submission and generation, without drawing.
    void Frame()
    {
        Submit(true);
        RunJobs(m_manager->FindRenderPass(-5)->m_preJobs, m_ctx, m_manager.get());
        RunJobs(m_manager->FindRenderPass(1)->m_postJobs, m_ctx, m_manager.get());
    }

    void MoveFocusTo(float x, float z)
    {
        if (m_node->m_focusMoverInput.GetNumNodes() == 0)
            m_node->m_focusMoverInput.AddNode(&m_mover);
        Core::MatrixTranslation(m_mover.m_worldMatrix, x, 0.0f, z);
    }

    // The heightmap level's (min, max) texels, row by row.
    std::vector<std::pair<float, float>> ReadHeights(uint32_t level)
    {
        const std::vector<uint8_t> bytes = Read(*m_node->m_heightmap, level);
        std::vector<std::pair<float, float>> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
        {
            uint16_t h[2];
            std::memcpy(h, &bytes[4 * i], 4);
            out[i] = {HeightmapHalfToFloat(h[0]), HeightmapHalfToFloat(h[1])};
        }
        return out;
    }

    // Every texel holds the sphere's distance at its centre's world
    // position, F + ((2u - 1) s, 0, (2v - 1) s).
    void ExpectSphereHeights(const Core::Vector3& focus, float scale)
    {
        const uint32_t w = m_node->m_width, h = m_node->m_height;
        const std::vector<std::pair<float, float>> heights = ReadHeights(0);
        ASSERT_EQ(heights.size(), size_t(w) * h);
        int32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
                const float px = focus.x + (2.0f * u - 1.0f) * scale, pz = focus.z + (2.0f * v - 1.0f) * scale;
                const float expected = std::sqrt(px * px + pz * pz) - 0.5f;
                const std::pair<float, float>& got = heights[y * w + x];
                if (std::fabs(got.first - expected) > 1e-3f || got.first != got.second)
                {
                    if (++wrong <= 4)
                        ADD_FAILURE() << "texel " << x << ", " << y << ": " << got.first << " / " << got.second
                                      << ", expected " << expected;
                }
            }
        EXPECT_EQ(wrong, 0);
    }

    // A numeric parameter's value as the compiled shader holds it.
    template <typename T>
    T Bound(const char* semantic)
    {
        T value{};
        BaseShader* shader = m_node->m_generatedShader.GetCompiledShader();
        EXPECT_NE(shader, nullptr);
        D3D11::ShaderParam* param = shader ? shader->GetParamBySemantic(semantic) : nullptr;
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }

    Scenegraph::Node m_mover;
    // A layer a test registers with the manager, released after it.
    RenderLayer m_layer;
};

// With the G-buffer pass the generation is its pre-job and the shadow and
// shading jobs its post-jobs, shadow first; without it the generation runs
// early in the frame. The graph's release follows the main pass. A second
// traversal of the frame adds an element but queues nothing again.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, JobsAreQueuedOncePerFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool gbufferPass : {true, false})
    {
        SCOPED_TRACE(gbufferPass ? "with the G-buffer pass" : "without it");
        Submit(gbufferPass);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        RenderPass* gbuffer = m_manager->FindRenderPass(-5);
        if (gbufferPass)
        {
            ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
            EXPECT_EQ(gbuffer->m_preJobs[0], m_node->m_preRender.Get());
            ASSERT_EQ(gbuffer->m_postJobs.GetCount(), 2);
            EXPECT_EQ(gbuffer->m_postJobs[0], m_node->m_shadowRender.Get());
            EXPECT_EQ(gbuffer->m_postJobs[1], m_node->m_shadingRender.Get());
            EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
        }
        else
        {
            ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
            EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
        }
        RenderPass* main = m_manager->FindRenderPass(1);
        ASSERT_EQ(main->m_postJobs.GetCount(), 1);
        EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
        ASSERT_EQ(m_manager->m_effectElements.GetCount(), 2);
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[1]);
        EXPECT_EQ(element->m_callbackData, m_node.get());
        EXPECT_EQ(element->m_frustumTest, 0);
        EXPECT_NE(element->m_geometry, nullptr);
    }
}

// The sphere of radius 0.5 on the plane through its centre: each texel's
// height is sqrt(x^2 + z^2) - 0.5 at its centre, minimum and maximum alike.
// The pyramid's levels hold the smallest minimum and largest maximum of
// their four texels below.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, HeightsAreTheFieldOnThePlaneWithAMinMaxPyramid)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    ASSERT_TRUE(m_node->HasAllMaps());
    EXPECT_EQ(m_node->m_heightmap->m_desc.mipLevels, 1u);
    EXPECT_EQ(m_node->m_heightmap->m_desc.format, Format::R16G16_Float);
    ExpectSphereHeights(Core::Vector3(0, 0, 0), 1.0f);

    m_node->m_width = m_node->m_height = 256;
    Frame();
    ASSERT_TRUE(m_node->HasAllMaps());
    ASSERT_EQ(m_node->m_heightmap->m_desc.mipLevels, 2u);
    ExpectSphereHeights(Core::Vector3(0, 0, 0), 1.0f);
    const std::vector<std::pair<float, float>> level0 = ReadHeights(0);
    const std::vector<std::pair<float, float>> level1 = ReadHeights(1);
    ASSERT_EQ(level1.size(), 128u * 128u);
    int32_t wrong = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
        {
            float lo = 1e9f, hi = -1e9f;
            for (uint32_t k = 0; k < 4; ++k)
            {
                const std::pair<float, float>& t = level0[(2 * y + k / 2) * 256 + 2 * x + k % 2];
                lo = std::min(lo, t.first);
                hi = std::max(hi, t.second);
            }
            wrong += level1[y * 128 + x].first != lo || level1[y * 128 + x].second != hi ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);
}

// The node's noise tables (shared by key, so the node may be their last
// holder) and maps are bound to its compiled shader, which goes after the
// node's own members: when the node goes, no texture it gives up may still
// be held by the shader's views.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, NoTextureIsStillHeldWhenTheNodeGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    ASSERT_TRUE(m_node->HasAllMaps());
    TestSupport::ReportCapture reports;
    ReleaseRoot();
    EXPECT_FALSE(reports.Contains("MemoryLeak"));
}

// "Always Regenerate" off: a move of 8 rows scrolls the maps and generates
// the exposed band, and the whole heightmap then shows the ground around
// the new focus; a move within the same block of 8 generates nothing; a
// move along x remakes every map, which then show the ground there too.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, FocusMovesScrollAndRegenerateTheMaps)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_alwaysRegenerate = 0;
    MoveFocusTo(0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(m_node->GetLastPlan().m_all);
    EXPECT_EQ(m_node->GetGenerationCount(), 1u);

    // 8 of 64 texels over the 2 units of the map.
    struct Step
    {
        float x, z;
        bool all;
        int32_t scroll;
        uint32_t generations;
        Core::Vector3 focus;
    };
    const Step steps[] = {
        {0.0f, 0.25f, false, 8, 2, {0.0f, 0.0f, 0.25f}},
        {0.0f, 0.3f, false, 0, 2, {0.0f, 0.0f, 0.25f}},
        {0.0f, 0.0f, false, -8, 3, {0.0f, 0.0f, 0.0f}},
        {0.25f, 0.0f, true, 0, 4, {0.25f, 0.0f, 0.0f}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "focus at " << step.x << ", " << step.z);
        MoveFocusTo(step.x, step.z);
        Frame();
        EXPECT_EQ(m_node->GetGenerationCount(), step.generations);
        EXPECT_EQ(m_node->GetLastPlan().m_all, step.all);
        EXPECT_EQ(m_node->GetLastPlan().m_scrollRows, step.scroll);
        ExpectSphereHeights(step.focus, 1.0f);
    }
}

// The generation binds the grid, the scale, the contour spacing (never
// below 0.0001, which the contour lines divide by) and the first light's
// position and direction, or the origin and +x without lights.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, GenerationBindsItsParameters)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_contourSpacing.m_currentValue = 0.0f;
    m_node->m_heightmapScale.m_currentValue = 2.0f;
    Frame();
    EXPECT_EQ(Bound<float>("CONTOURSPACING"), 0.0001f);
    EXPECT_EQ(Bound<float>("HEIGHTMAPSCALE"), 2.0f);
    EXPECT_EQ(Bound<int32_t>("GRIDWIDTH"), 64);
    using Vec3 = std::array<float, 3>;
    EXPECT_EQ(Bound<Vec3>("INVGRIDSIZE"), (Vec3{1.0f / 64.0f, 1.0f / 64.0f, 1.0f}));
    EXPECT_EQ(Bound<Vec3>("VOXELLIGHTDIRECTION"), (Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Bound<Vec3>("VOXELLIGHTPOS"), (Vec3{0.0f, 0.0f, 0.0f}));

    m_node->m_contourSpacing.m_currentValue = 2.5f;
    Scenegraph::LightDescription light;
    light.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    light.m_direction = Core::Vector3(0.0f, -1.0f, 0.0f);
    light.m_colour[0] = 0.5f;
    m_ctx.m_lightList.Add(light);
    Frame();
    m_ctx.m_lightList.Clear();
    EXPECT_EQ(Bound<float>("CONTOURSPACING"), 2.5f);
    EXPECT_EQ(Bound<Vec3>("VOXELLIGHTDIRECTION"), (Vec3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Bound<Vec3>("VOXELLIGHTPOS"), (Vec3{1.0f, 2.0f, 3.0f}));
    using Vec4 = std::array<float, 4>;
    EXPECT_EQ(Bound<Vec4>("LIGHTCOLOUR")[0], 0.5f);
}

// Without "Always Regenerate" the maps persist; a reset, a new layout of
// the graph or a new resolution gives them back, and the next frame makes
// them whole again.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, ResetRebuildAndResizeRegenerateEverything)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_alwaysRegenerate = 0;
    Frame();
    ASSERT_EQ(m_node->GetGenerationCount(), 1u);
    Frame();
    EXPECT_EQ(m_node->GetGenerationCount(), 1u) << "a still focus generates nothing";

    m_node->ResetState();
    EXPECT_FALSE(m_node->HasAllMaps());
    Frame();
    EXPECT_EQ(m_node->GetGenerationCount(), 2u);
    EXPECT_TRUE(m_node->GetLastPlan().m_all);

    // A second primitive changes the graph's layout.
    MeshingPrimitiveNode box;
    box.SetActiveFlag(true);
    box.SetEndTime(kForever);
    box.m_primitiveType = MeshingPrimitiveNode::kSphere;
    Core::MatrixTranslation(box.m_worldMatrix, 5.0f, 0.0f, 0.0f);
    m_node->AddChild(&box);
    Frame();
    m_node->RemoveChild(&box);
    EXPECT_EQ(m_node->GetGenerationCount(), 3u);
    EXPECT_TRUE(m_node->GetLastPlan().m_all);

    m_node->m_width = m_node->m_height = 32;
    Frame();
    EXPECT_EQ(m_node->GetGenerationCount(), 4u);
    EXPECT_EQ(m_node->m_heightmap->m_desc.width, 32u);
    EXPECT_EQ(m_node->m_colourMap->m_desc.width, 32u);
}

// The terrain draws in the forward pass (and the capture pass), not in the
// main pass; "Visible" below 0.1 hides it while the maps are still made.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, TerrainDrawsInItsPassesWhenVisible)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 32;
    D3D11::RenderTargetCache& cache = *RenderServices::Current()->Cache();
    // An orthographic camera 5 units above the plane, looking down.
    Core::Matrix turn, back;
    Core::MatrixRotationX(turn, -1.5707963f);
    Core::MatrixTranslation(back, 0.0f, 0.0f, 5.0f);
    struct Case
    {
        int32_t pass;
        float visible;
        bool drawn;
    };
    const Case cases[] = {{0, 1.0f, true}, {3, 1.0f, true}, {1, 1.0f, false}, {-6, 1.0f, false},
                          {0, 0.05f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << " visible " << c.visible);
        m_node->m_visible.m_currentValue = c.visible;
        Frame();
        EXPECT_TRUE(m_node->HasAllMaps());
        D3D11::RenderTargetLease colour = cache.LeaseRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_TRUE(colour && depth);
        colour->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        depth->Clear(1.0f);
        D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
        D3D11::RenderTarget* target = colour.Get();
        ASSERT_TRUE(stack.Push(&target, 1, depth.Get(), false));
        Platform::Gpu::Viewport viewport;
        viewport.width = viewport.height = float(kSize);
        stack.SetViewport(viewport);
        stack.Apply();
        m_ctx.m_view = turn * back;
        Core::MatrixOrthographic(m_ctx.m_projection, 2.2f, 2.2f, 1.0f, 10.0f);
        m_ctx.UpdateViewProjection();
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), c.pass, nullptr));
        stack.Pop();
        const std::vector<uint8_t> pixels = Read(*colour->m_texture);
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        size_t covered = 0;
        for (size_t i = 0; i < size_t(kSize) * kSize; ++i)
            covered += pixels[4 * i + 3] == 255 ? 1 : 0;
        if (c.drawn)
            EXPECT_GT(covered, size_t(kSize) * kSize * 3 / 4);
        else
            EXPECT_EQ(covered, 0u);
    }
}

// In the G-buffer pass of a frame with a layer the terrain writes its
// colour, normal and object code; the shadow job then overwrites the
// layer's shadow buffer everywhere, and the shading job replaces the
// colour buffer with one whose terrain pixels hold the exact colour and
// whose other pixels are as they were.
TEST_F(MeshingHeightmapGeneratorNodeGLTest, GBufferTerrainIsShadowedAndRecoloured)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 32;
    Frame();
    ASSERT_TRUE(m_node->HasAllMaps());
    RenderLayer& layer = m_layer;
    for (D3D11::RenderTargetLease* slot : {&layer.m_colourTarget, &layer.m_normalTarget, &layer.m_specularTarget,
                                           &layer.m_bakedLightingTarget, &layer.m_bakedShadowTarget})
    {
        layer.AllocateTarget(*slot, kSize, kSize, Format::R16G16B16A16_Float, 1, nullptr);
        ASSERT_TRUE(*slot);
        (*slot)->Clear(0.25f, 0.25f, 0.25f, 0.25f);
    }
    layer.AllocateDepth(layer.m_depthStencil, kSize, kSize, 1, nullptr);
    ASSERT_TRUE(layer.m_depthStencil);
    layer.m_depthStencil->Clear(1.0f);
    m_manager->AddRenderLayer(&layer);

    Core::Matrix turn, back;
    Core::MatrixRotationX(turn, -1.5707963f);
    Core::MatrixTranslation(back, 0.0f, 0.0f, 5.0f);
    m_ctx.m_view = turn * back;
    Core::MatrixOrthographic(m_ctx.m_projection, 2.2f, 2.2f, 1.0f, 10.0f);
    m_ctx.UpdateViewProjection();
    D3D11::RenderTarget* targets[4] = {layer.m_colourTarget.Get(), layer.m_normalTarget.Get(),
                                       layer.m_specularTarget.Get(), layer.m_bakedLightingTarget.Get()};
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    ASSERT_TRUE(stack.Push(targets, 4, layer.m_depthStencil.Get(), false));
    Platform::Gpu::Viewport viewport;
    viewport.width = viewport.height = float(kSize);
    stack.SetViewport(viewport);
    stack.Apply();
    auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), -5, nullptr));
    stack.Pop();

    auto halves = [&](D3D11::RenderTarget& target) {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<float> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
        {
            uint16_t h;
            std::memcpy(&h, &bytes[2 * i], 2);
            out[i] = HeightmapHalfToFloat(h);
        }
        return out;
    };
    const float code = float((m_node->m_objectIndex & 31) + 1);
    const std::vector<float> colour = halves(*layer.m_colourTarget);
    const std::vector<float> codes = halves(*layer.m_bakedLightingTarget);
    ASSERT_EQ(colour.size(), size_t(kSize) * kSize * 4);
    // The terrain spans -1..1 of the 2.2 units the view shows.
    auto onTerrain = [&](uint32_t x, uint32_t y) { return x >= 2 && x < kSize - 2 && y >= 2 && y < kSize - 2; };
    auto offTerrain = [&](uint32_t x, uint32_t y) { return x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1; };
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const size_t i = 4 * (size_t(y) * kSize + x);
            if (onTerrain(x, y))
            {
                ASSERT_EQ(colour[i + 3], 1.0f) << x << ", " << y;
                ASSERT_EQ(codes[i + 3], code) << x << ", " << y;
            }
            if (offTerrain(x, y))
            {
                ASSERT_EQ(codes[i + 3], 0.25f) << x << ", " << y;
            }
        }

    m_node->RenderHeightmapShadows(m_ctx, m_manager.get());
    const std::vector<float> shadow = halves(*layer.m_bakedShadowTarget);
    size_t kept = 0;
    for (size_t i = 0; i < shadow.size(); i += 4)
    {
        kept += shadow[i] == 0.25f ? 1 : 0;
        ASSERT_TRUE(shadow[i] >= 0.0f && shadow[i] <= 1.0f) << i / 4;
    }
    EXPECT_EQ(kept, 0u);

    // The sphere's own colour is white; the G-buffer's is not.
    D3D11::RenderTarget* before = layer.m_colourTarget.Get();
    m_node->RenderHeightmapShading(m_ctx, m_manager.get());
    ASSERT_NE(layer.m_colourTarget.Get(), nullptr);
    EXPECT_NE(layer.m_colourTarget.Get(), before);
    const std::vector<float> recoloured = halves(*layer.m_colourTarget);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const size_t i = 4 * (size_t(y) * kSize + x);
            if (onTerrain(x, y))
            {
                ASSERT_NEAR(recoloured[i], 1.0f, 1e-3f) << x << ", " << y;
                ASSERT_EQ(recoloured[i + 3], colour[i + 3]) << x << ", " << y;
            }
            if (offTerrain(x, y))
            {
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(recoloured[i + k], colour[i + k]) << x << ", " << y;
            }
        }
}

} // namespace
} // namespace Halvenmark::Fwd
