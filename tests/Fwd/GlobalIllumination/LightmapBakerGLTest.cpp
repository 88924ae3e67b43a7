#include "Fwd/GlobalIllumination/LightmapBaker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightDescription.h"

// The lightmap baker driven frame by frame on the software rasteriser: a
// wall facing the camera, captured into a linked octree node, seen through
// a G-buffer the test writes (depth, normals, material indices in the
// normal's alpha). The sky is white where the tests gather it, so that every
// open sky ray adds exactly one to each of the four sums.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 32;
constexpr float kWallZ = 0.75f;
constexpr uint32_t kFixedPoint = 256;
constexpr uint32_t kLitMaterial = 200;
constexpr uint32_t kUnlitMaterial = 199;
constexpr uint32_t kMaterials = 256;

struct Sums
{
    uint32_t r, g, b, w;
};

struct RayHit
{
    float u, v;
    uint32_t triangle, location;
};

// The wall's G-buffer: what each pixel shows.
enum class Pixel
{
    kLit,
    kUnlit,
    kBackground,
};

class LightmapBakerGLTest : public Test::FrameNodeGLTest<LightmapBaker>
{
protected:
    void SetUp() override
    {
        FrameNodeGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_services = RenderServices::Current();
        m_ctx.m_nearClip = Fwd::Test::kNear;
        m_ctx.m_farClip = Fwd::Test::kFar;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection = Fwd::Test::Projection();
        m_ctx.UpdateViewProjection();
        Engine().SetViewport(0, 0, kSize, kSize);

        // The wall at z = 0.75, facing the camera at the origin.
        m_input.AddNode(&m_wall.m_shape);
        const float e = 0.9f, z = kWallZ;
        m_wall.SetTriangles({{-e, -e, z, e, e, z, e, -e, z}, {-e, -e, z, -e, e, z, e, e, z}});
        m_octreeNode = std::make_unique<TriangleOctreeNode>();
        m_ctx.m_worldMatrix.SetIdentity();
        ASSERT_TRUE(m_octreeNode->GetTriangleOctree()->Generate(m_ctx, &m_input, true, false));
        m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());

        std::vector<ShaderStructures::MaterialProperties> materials(kMaterials);
        for (ShaderStructures::MaterialProperties& m : materials)
        {
            m.m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            m.m_textureIndex = 0xFFFFFFFFu;
            m.m_flag = 0;
        }
        materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        materials[kLitMaterial].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(buffer->Create(kMaterials, sizeof(ShaderStructures::MaterialProperties), false, false,
                                   materials.data()));
        m_manager->m_materialBuffer = buffer;
        m_layer = std::make_unique<RenderLayer>();
        m_manager->m_renderLayers.Add(m_layer.get());

        auto fill = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(fill->CreateFromMemory("LightmapLayerFill.fx", Fwd::Test::kGBufferFillEffect,
                                           std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0));
        m_fill = fill;
        m_node->m_shader = m_node->m_sharedShader.Get();
        ASSERT_NE(m_node->m_shader, nullptr);
    }

    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        if (m_node)
        {
            m_node->ResetState();
            m_node->m_normalDepthTarget.Reset();
            m_node->m_triangleOctreeInput.ClearNodes();
            m_node->m_emptySkybox = nullptr;
        }
        m_layer.reset();
        if (m_manager)
        {
            m_manager->m_renderLayers.Clear();
            m_manager->m_materialBuffer = nullptr;
        }
        m_node.reset();
        m_octreeNode.reset();
        m_input.ClearNodes();
        m_wall.Clear();
        m_fill = nullptr;
        m_manager.reset();
        FrameNodeGLTest::TearDown();
    }

    static float WallDepth()
    {
        const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
        return q - Fwd::Test::kNear * q / kWallZ;
    }

    // The G-buffer: colour (0.8, 0.6, 0.4, 1), the normal facing the camera
    // (or `normal`), the material of each pixel's kind, the wall's depth or
    // the background's.
    template <typename Kind>
    void WriteGBuffer(Kind kind, std::array<float, 3> normal = {0.0f, 0.0f, -1.0f})
    {
        Fwd::Test::GBuffer g;
        g.width = g.height = kSize;
        g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                float* t = g.At(x, y, 0);
                const Pixel k = kind(x, y);
                const float v[16] = {0.8f, 0.6f, 0.4f, 1.0f, normal[0], normal[1], normal[2],
                                     float(k == Pixel::kUnlit ? kUnlitMaterial : kLitMaterial), 0, 0, 0, 0,
                                     k == Pixel::kBackground ? 1.0f : WallDepth(), 0, 0, 0};
                std::memcpy(t, v, sizeof(v));
            }
        ASSERT_TRUE(Fwd::Test::FillGBuffer(g, *m_layer, *m_fill, Engine()));
        m_layer->AllocateTarget(m_layer->m_motionTarget, kSize, kSize, Format::R16G16_Float, 1, nullptr);
        ASSERT_TRUE(m_layer->m_motionTarget);
        m_layer->m_motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_colourBefore = Colour();
    }

    void WriteWall() { WriteGBuffer([](uint32_t, uint32_t) { return Pixel::kLit; }); }

    // Every channel of the sky 1.
    void WhiteSky()
    {
        auto sky = Core::MakeRefAdopted(new D3D11::TextureArray());
        const uint32_t white = 0xFFFFFFFFu;
        ASSERT_TRUE(sky->CreateDefaultCube(&white, Format::R8G8B8A8_Unorm));
        m_node->m_emptySkybox = sky;
    }

    void Frame() { m_node->ExecuteRenderJob(m_ctx, m_manager.get()); }

    std::vector<Sums> Output()
    {
        if (!m_node->m_outputBuffer)
            return {};
        std::vector<Sums> all = Platform::Gpu::Test::ReadBufferAs<Sums>(
            m_device, m_context, m_node->m_outputBuffer->m_buffer.Get());
        all.resize(std::min<size_t>(all.size(), kSize * kSize));
        return all;
    }

    std::vector<std::array<float, 4>> Colour()
    {
        const D3D11::RenderTarget* target = m_layer->m_colourTarget.Get();
        if (!target)
            return {};
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<std::array<float, 4>> out(size_t(kSize) * kSize);
        for (size_t i = 0; i < out.size() && (i + 1) * 8 <= bytes.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                uint16_t h;
                std::memcpy(&h, &bytes[i * 8 + c * 2], 2);
                out[i][c] = Fwd::Test::HalfToFloat(h);
            }
        return out;
    }

    Fwd::Test::TestTriangleShape m_wall;
    ObjectNodeInput m_input{"Objects", Core::kManyLinkInput};
    std::unique_ptr<TriangleOctreeNode> m_octreeNode;
    std::unique_ptr<RenderLayer> m_layer;
    Core::Ref<BaseShader> m_fill;
    std::vector<std::array<float, 4>> m_colourBefore;
};

// The importance of a pixel from the weight word of its sums: 34 with no
// samples, falling by 3 a sample, 1 from 10 on; 0 without a visible surface.
TEST_F(LightmapBakerGLTest, ImportanceFavoursPixelsWithFewSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader& shader = *m_node->m_shader;
    const uint32_t words[] = {0, 9, 10, 20, 0};
    const uint32_t expected[] = {34, 7, 1, 1, 0};
    constexpr uint32_t kPixels = 5;
    std::vector<RayHit> hits(kPixels, RayHit{0.2f, 0.2f, 0, 0xFFFFFFFFu});
    hits[4].triangle = 0xFFFFFFFFu;
    std::vector<Sums> sums(kPixels);
    for (uint32_t i = 0; i < kPixels; ++i)
        sums[i] = {0, 0, 0, words[i]};
    auto hitBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto sumBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto weights = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto total = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    const uint32_t zeros[kPixels] = {};
    ASSERT_TRUE(hitBuffer->Create(kPixels, sizeof(RayHit), false, false, hits.data()));
    ASSERT_TRUE(sumBuffer->Create(kPixels, sizeof(Sums), false, false, sums.data()));
    ASSERT_TRUE(weights->Create(kPixels, 4, false, true, zeros));
    ASSERT_TRUE(total->Create(4, 4, false, true, zeros));
    shader.SetUIntParam("OUTPUTBUFFERWIDTH", kPixels);
    shader.SetUIntParam("OUTPUTBUFFERHEIGHT", 1);
    shader.SetParam("PRIMARYRAYHITBUFFER", hitBuffer.Get());
    shader.SetParam("RAYOUTPUTBUFFER", sumBuffer.Get());
    shader.SetWritable("RWIMPORTANCEWEIGHTBUFFER", weights.Get());
    shader.SetWritable("RWIMPORTANCEWEIGHTSUMBUFFER", total.Get());
    ASSERT_TRUE(SelectTechnique(shader, "GeneratePrimaryRayImportance"));
    shader.Dispatch(m_ctx, 1, 1, 1);
    shader.SetWritable("RWIMPORTANCEWEIGHTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWIMPORTANCEWEIGHTSUMBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("PRIMARYRAYHITBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetParam("RAYOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    const std::vector<uint32_t> got =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, weights->m_buffer.Get());
    ASSERT_EQ(got.size(), kPixels);
    for (uint32_t i = 0; i < kPixels; ++i)
        EXPECT_EQ(got[i], expected[i]) << "weight word " << words[i];
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, total->m_buffer.Get())[0], 43u);
}

// With a white sky over an open wall every sky gathering stops after
// floor(8 / 2) + 2 = 6 of its 8 rays, all open: 6 in each sum.
TEST_F(LightmapBakerGLTest, OpenSkyStopsAfterSixOfEightRays)
{
    if (NoDevice())
        GTEST_SKIP();
    WriteWall();
    WhiteSky();
    m_node->m_lightingMode = LightmapBaker::kAmbientOcclusionOnly;
    Frame();
    EXPECT_FALSE(m_node->m_lastCarriedOver);
    const std::vector<Sums> sums = Output();
    ASSERT_EQ(sums.size(), size_t(kSize) * kSize);
    uint32_t gathered = 0;
    for (const Sums& s : sums)
    {
        if (s.w == 0)
            continue;
        ++gathered;
        EXPECT_EQ(s.w, 6 * kFixedPoint);
        EXPECT_EQ(s.r, 6 * kFixedPoint);
        EXPECT_EQ(s.g, 6 * kFixedPoint);
        EXPECT_EQ(s.b, 6 * kFixedPoint);
    }
    // About half the pixels start an eye ray.
    EXPECT_GT(gathered, kSize * kSize / 4);
    EXPECT_LT(gathered, kSize * kSize * 3 / 4);
}

// The facet and vertex modes start their eye rays on the octree's two wall
// triangles, not on the pixels: 16 a triangle summed into the triangle's
// slot, or one a corner into slot 3 t + c. Under a white sky each ray
// gathers 6 to 8 sky rays (6 when all are open; a facet ray starts on the
// wall's plane and may meet the other triangle), nearly all open; the
// composite reads each lit pixel's slot through its primary hit, so the lit
// wall keeps about its colour (an estimate near 1). Under the black default
// sky the sums hold weight only and the lit wall goes black.
TEST_F(LightmapBakerGLTest, FacetAndVertexModesSumIntoTriangleAndCornerSlots)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        uint32_t slots;
        uint32_t raysPerSlot;
    };
    for (const Case& c : {Case{LightmapBaker::kTriangleFacets, 2, 16}, Case{LightmapBaker::kVertexColours, 6, 1}})
        for (bool sky : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", white sky " << sky);
            m_node->ResetState();
            m_node->m_emptySkybox = nullptr;
            m_node->m_mode = c.mode;
            m_node->m_lightingMode = LightmapBaker::kAmbientOcclusionOnly;
            WriteWall();
            if (sky)
                WhiteSky();
            Frame();
            const std::vector<Sums> sums = Output();
            ASSERT_EQ(sums.size(), size_t(kSize) * kSize);
            for (uint32_t slot = 0; slot < sums.size(); ++slot)
            {
                const Sums& s = sums[slot];
                if (slot >= c.slots)
                {
                    EXPECT_EQ(s.w + s.r + s.g + s.b, 0u) << "slot " << slot;
                    continue;
                }
                EXPECT_GE(s.w, 6 * c.raysPerSlot * kFixedPoint) << "slot " << slot;
                EXPECT_LE(s.w, 8 * c.raysPerSlot * kFixedPoint) << "slot " << slot;
                EXPECT_EQ(s.r, s.g) << "slot " << slot;
                EXPECT_EQ(s.r, s.b) << "slot " << slot;
                if (sky)
                {
                    EXPECT_LE(s.r, s.w) << "slot " << slot;
                    EXPECT_GE(double(s.r), 0.9 * double(s.w)) << "slot " << slot;
                }
                else
                {
                    EXPECT_EQ(s.r, 0u) << "slot " << slot;
                }
            }
            const std::vector<std::array<float, 4>> after = Colour();
            ASSERT_EQ(after.size(), m_colourBefore.size());
            uint32_t wrong = 0;
            for (size_t i = 0; i < after.size(); ++i)
                for (int ch = 0; ch < 3; ++ch)
                {
                    const float before = m_colourBefore[i][ch];
                    const float low = sky ? 0.9f * before - 0.01f : -0.01f;
                    const float high = sky ? before + 0.01f : 0.01f;
                    wrong += after[i][ch] < low || after[i][ch] > high ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0u);
        }
}

// Carried sums: the second frame adds this frame's 6 to what the pixel and
// its neighbours held, unless the weighting is 0 or the normals moved.
TEST_F(LightmapBakerGLTest, CarryOverFollowsTheWeightingAndTheNormalTest)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float weighting;
        bool turnNormals;
        bool carries;
    };
    const Case cases[] = {
        {"weighting 1", 1.0f, false, true},
        {"weighting 0", 0.0f, false, false},
        {"normals turned", 1.0f, true, false},
    };
    for (const Case& c : cases)
    {
        m_node->ResetState();
        WriteWall();
        WhiteSky();
        m_node->m_lightingMode = LightmapBaker::kAmbientOcclusionOnly;
        m_node->m_temporalReprojectionWeighting.m_currentValue = c.weighting;
        Frame();
        EXPECT_FALSE(m_node->m_lastCarriedOver) << c.name;
        if (c.turnNormals)
            WriteGBuffer([](uint32_t, uint32_t) { return Pixel::kLit; }, {1.0f, 0.0f, 0.0f});
        Frame();
        EXPECT_TRUE(m_node->m_lastCarriedOver) << c.name;
        uint32_t above = 0;
        for (const Sums& s : Output())
        {
            if (!c.carries)
            {
                EXPECT_TRUE(s.w == 0 || s.w == 6 * kFixedPoint) << c.name << ": " << s.w;
            }
            above += s.w > 6 * kFixedPoint ? 1 : 0;
        }
        if (c.carries)
        {
            EXPECT_GT(above, 0u) << c.name;
        }
    }
}

// Without an omni light the light paths carry nothing: every join adds
// weight only, so lit pixels go black, while the background and the pixels
// of an unlit material keep the layer's colour. Material 200 (the index the
// G-buffer writes as alpha 200) is the lit one.
TEST_F(LightmapBakerGLTest, WithoutLightsLitPixelsDarkenAndOthersKeepTheirColour)
{
    if (NoDevice())
        GTEST_SKIP();
    const auto kind = [](uint32_t x, uint32_t) {
        return x < 8 ? Pixel::kBackground : x < 16 ? Pixel::kUnlit : Pixel::kLit;
    };
    WriteGBuffer(kind);
    Frame();
    EXPECT_EQ(m_node->m_lastNumLightRays, 65536u);
    uint32_t weighted = 0;
    for (const Sums& s : Output())
    {
        EXPECT_EQ(s.r, 0u);
        EXPECT_EQ(s.g, 0u);
        EXPECT_EQ(s.b, 0u);
        weighted += s.w > 0 ? 1 : 0;
    }
    EXPECT_GT(weighted, 0u);
    const std::vector<std::array<float, 4>> after = Colour();
    ASSERT_EQ(after.size(), m_colourBefore.size());
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const std::array<float, 4>& a = after[y * kSize + x];
            const std::array<float, 4>& b = m_colourBefore[y * kSize + x];
            if (kind(x, y) == Pixel::kLit)
            {
                EXPECT_EQ(a[0], 0.0f) << x << ", " << y;
                EXPECT_EQ(a[3], b[3]) << x << ", " << y;
            }
            else
            {
                EXPECT_EQ(a, b) << x << ", " << y;
            }
        }
}

// The pool: 65,536 light paths in the first two frames, 131,072 in the
// third, when 1,024 groups carry the second frame's paths over.
TEST_F(LightmapBakerGLTest, LightPoolGrowsFromTheThirdFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    WriteWall();
    const uint32_t rays[] = {65536, 65536, 131072};
    const uint32_t groups[] = {0, 0, 1024};
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        EXPECT_EQ(m_node->m_lastNumLightRays, rays[frame]) << "frame " << frame + 1;
        EXPECT_EQ(m_node->m_lastAppendGroups, groups[frame]) << "frame " << frame + 1;
        EXPECT_TRUE(m_node->m_lightPathNodes) << "frame " << frame + 1;
    }
}

// "Direct Lighting Blend Amount" 1 with no light of the buffer scales the
// estimate by 1 + the scene's ambient colour (here a directional light's).
TEST_F(LightmapBakerGLTest, DirectBlendWithoutLightsAddsTheAmbientColour)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightDescription ambient;
    ambient.m_lightType = 0;
    ambient.m_ambientColour[0] = ambient.m_ambientColour[1] = ambient.m_ambientColour[2] = 0.5f;
    m_ctx.m_lightList.Add(ambient);
    std::vector<std::array<float, 4>> results[2];
    for (int run = 0; run < 2; ++run)
    {
        m_node->ResetState();
        m_node->m_frameCounter = 1;
        WriteWall();
        WhiteSky();
        m_node->m_lightingMode = LightmapBaker::kAmbientOcclusionOnly;
        m_node->m_directLightingBlendAmount.m_currentValue = float(run);
        Frame();
        results[run] = Colour();
    }
    m_ctx.m_lightList.Clear();
    ASSERT_EQ(results[0].size(), size_t(kSize) * kSize);
    uint32_t lit = 0;
    for (size_t i = 0; i < results[0].size(); ++i)
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(results[1][i][c], results[0][i][c] * 1.5f, 0.004f) << i;
            lit += results[0][i][c] > 0.1f ? 1 : 0;
        }
    EXPECT_GT(lit, 0u);
}

// A linked octree node takes precedence: nothing is gathered. A change of
// the viewport starts again at the new size.
TEST_F(LightmapBakerGLTest, ViewportChangeResetsAndRebuildsTheResult)
{
    if (NoDevice())
        GTEST_SKIP();
    Engine().SetViewport(0, 0, 64, 48);
    WriteWall();
    m_node->m_lightingMode = LightmapBaker::kAmbientOcclusionOnly;
    Frame();
    Frame();
    EXPECT_TRUE(m_node->m_lastCarriedOver);
    ASSERT_TRUE(m_node->m_resultTarget);
    EXPECT_EQ(m_node->m_resultTarget->m_desc.width, 64u);
    EXPECT_EQ(m_node->m_resultTarget->m_desc.height, 48u);
    Engine().SetViewport(0, 0, 80, 48);
    Frame();
    EXPECT_FALSE(m_node->m_lastCarriedOver);
    ASSERT_TRUE(m_node->m_resultTarget);
    EXPECT_EQ(m_node->m_resultTarget->m_desc.width, 80u);
    EXPECT_EQ(m_node->m_resultTarget->m_desc.height, 48u);
    EXPECT_EQ(m_node->m_tracedWidth, 80u);
    EXPECT_EQ(m_node->m_gatherCount, 0u);
    EXPECT_EQ(m_node->m_traceCount, 3u);
}

// The job is a post-job of the G-buffer pass, at 45,000.
TEST_F(LightmapBakerGLTest, SubmissionQueuesTheJobAfterTheGBufferPass)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_TRUE(m_manager->m_motionBlur);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_node->m_renderJob.Get());
    EXPECT_EQ(pass->m_postJobs[0]->GetOrder(), 45000);
    pass->m_postJobs.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
