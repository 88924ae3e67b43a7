#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/ScreenSpaceLighting/DeferredDecalNode.h"
#include "Fwd/ScreenSpaceLighting/PlanarEnvmapNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The planar environment map and the deferred decal over deferred layers
// whose G-buffer the tests fill: each lit sample's light read back and
// compared with the pass's rule on the CPU.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::PlanarEnvmapDecalGLTests {
namespace {

using Platform::Gpu::Format;

// An element of a linked object, with the object index the mask reads.
class IndexedElement : public RenderElement
{
public:
    IndexedElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// ---- Without a device ------------------------------------------------------------------

// The mask of the linked objects: all bits with nothing linked, else bit
// (index mod 32) of each of their elements with an index in 0..255; the
// elements of other nodes and indices outside the range set nothing.
TEST(PlanarEnvmapDecalTest, ObjectMaskTakesTheIndexModThirtyTwo)
{
    RenderManager manager;
    Scenegraph::Node linked, other;
    IndexedElement elements[] = {{&linked, 3}, {&linked, 35}, {&linked, 255}, {&linked, 256},
                                 {&linked, -1}, {&other, 7}};
    Scenegraph::NodeInput objects("Objects", 1000);
    EXPECT_EQ(AffectedObjectMask(objects, manager), -1);
    for (IndexedElement& element : elements)
        manager.m_elements.Add(&element);
    objects.AddNode(&linked);
    EXPECT_EQ(uint32_t(AffectedObjectMask(objects, manager)), (1u << 3) | (1u << 31));
    manager.m_elements.Clear();
}

TEST(PlanarEnvmapDecalTest, MipChainAndSamplerNumbers)
{
    struct Mips
    {
        uint32_t width, height, levels;
    };
    for (const Mips& m : {Mips{1920, 1080, 8}, Mips{200, 1080, 1}, Mips{256, 256, 8}, Mips{1080, 255, 1},
                          Mips{1, 1, 1}})
        EXPECT_EQ(PlanarEnvmapNode::MipCount(m.width, m.height), m.levels) << m.width << " x " << m.height;
    struct Sampler
    {
        int32_t u, v, number;
    };
    for (const Sampler& s : {Sampler{PlanarEnvmapNode::BorderWithBlack, PlanarEnvmapNode::Repeat, 2},
                             Sampler{PlanarEnvmapNode::Repeat, PlanarEnvmapNode::Repeat, 0},
                             Sampler{PlanarEnvmapNode::Clamp, PlanarEnvmapNode::BorderWithBlack, 7},
                             Sampler{5, 4, 5}, Sampler{-1, 0, 2}})
        EXPECT_EQ(PlanarEnvmapNode::SamplerNumber(s.u, s.v), s.number) << s.u << ", " << s.v;
}

// The last enabled source that is active now and has a texture wins over
// the ones before it and over the document's image; the others are
// skipped.
TEST(PlanarEnvmapDecalTest, TheLastActiveSourceGivesTheImage)
{
    // Stand-ins for textures: only their addresses are compared.
    alignas(D3D11::Texture) static unsigned char storage[3][sizeof(void*)];
    auto* image = reinterpret_cast<D3D11::Texture*>(storage[0]);
    auto* first = reinterpret_cast<D3D11::Texture*>(storage[1]);
    auto* second = reinterpret_cast<D3D11::Texture*>(storage[2]);
    struct Case
    {
        const char* name;
        bool withImage, secondEnabled, secondInWindow, secondHasTexture;
        D3D11::Texture* want;
    };
    const Case cases[] = {
        {"two active sources", true, true, true, true, second},
        {"the later one disabled", true, false, true, true, first},
        {"the later one outside its time", true, true, false, true, first},
        {"the later one without a texture", true, true, true, false, first},
    };
    RenderContext ctx;
    ctx.m_time = 1.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlanarEnvmapNode node;
        node.SetEnvmapImage(c.withImage ? image : nullptr);
        auto a = std::make_unique<VideoProcessingBaseNode>();
        auto b = std::make_unique<VideoProcessingBaseNode>();
        for (VideoProcessingBaseNode* video : {a.get(), b.get()})
        {
            video->m_startTime = 0;
            video->m_endTime = 100000;
        }
        a->m_overrideTexture = first;
        b->m_overrideTexture = c.secondHasTexture ? second : nullptr;
        b->m_enabled = c.secondEnabled ? 1 : 0;
        if (!c.secondInWindow)
            b->m_startTime = 500;
        EXPECT_TRUE(node.m_envmapImage.AllowsNodeType(a->GetNodeTypeId()));
        node.m_envmapImage.AddNode(a.get());
        node.m_envmapImage.AddNode(b.get());
        EXPECT_EQ(node.SourceTexture(ctx), c.want);
        node.m_envmapImage.ClearNodes();
        EXPECT_EQ(node.SourceTexture(ctx), image);
    }
    // A render-to-texture node after a video node gives its layer's image,
    // here its fallback texture, as it has drawn nothing yet.
    PlanarEnvmapNode node;
    auto video = std::make_unique<VideoProcessingBaseNode>();
    auto layer = std::make_unique<RenderToTextureNode>();
    for (Scenegraph::BaseNode* source : {static_cast<Scenegraph::BaseNode*>(video.get()),
                                         static_cast<Scenegraph::BaseNode*>(layer.get())})
        source->m_endTime = 100000;
    video->m_overrideTexture = first;
    layer->m_fallbackTexture = second;
    EXPECT_TRUE(node.m_envmapImage.AllowsNodeType(layer->GetNodeTypeId()));
    node.m_envmapImage.AddNode(video.get());
    node.m_envmapImage.AddNode(layer.get());
    EXPECT_EQ(node.SourceTexture(ctx), second);
    node.m_envmapImage.ClearNodes();
}

// An active decal queues its job once a frame after the G-buffer pass;
// an inactive one queues nothing. Both jobs run at order 25000.
TEST(PlanarEnvmapDecalTest, ActiveDecalsJoinTheGBufferPass)
{
    RenderManager manager;
    RenderPass* gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    RenderContext ctx;
    ctx.m_renderManager = &manager;
    DeferredDecalNode decal;
    PlanarEnvmapNode planar;
    EXPECT_EQ(decal.GetJob()->GetOrder(), 25000);
    EXPECT_EQ(planar.GetJob()->GetOrder(), 25000);
    decal.SetActiveFlag(false);
    decal.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(gBuffer->m_postJobs.GetCount(), 0) << "an inactive decal queues nothing";
    decal.SetActiveFlag(true);
    decal.SubmitRenderJobs(ctx, &manager);
    decal.SubmitRenderJobs(ctx, &manager);
    ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1) << "queued once";
    EXPECT_EQ(gBuffer->m_postJobs[0], decal.GetJob());
    gBuffer->ReleaseJobs();
}

// ---- On the software rasteriser ------------------------------------------------------

class PlanarEnvmapDecalGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    static constexpr uint32_t kWidth = 16;
    static constexpr uint32_t kHeight = 8;

    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        s_manager->GetDeferredRenderer()->EnsureResources();
        s_fill = Core::MakeRefAdopted(new BaseShader());
        s_fillCreated = s_fill->CreateFromMemory("PlanarEnvmapDecalTestFill.fx", Fwd::Test::kGBufferFillEffect,
                                                 std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        s_fill = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated);
        m_ctx.m_renderManager = s_manager;
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Fwd::Test::Projection();
        m_ctx.m_time = 1.0f;
        m_ctx.UpdateViewProjection();
    }

    void TearDown() override
    {
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            s_manager->m_materialBuffer = nullptr;
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
            m_layer.m_worldPositionTarget.Reset();
            m_layer.m_compositionBuffer.Reset();
        }
        m_materials = nullptr;
        GpuGLTest::TearDown();
    }

    // One environment-mapped material, lit, of the given specularity and
    // no roughness.
    void UseMaterial(float specularity, float roughness = 0.0f)
    {
        ShaderStructures::MaterialProperties materials[1] = {};
        materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_ENVMAPS;
        materials[0].m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        materials[0].m_specularity = specularity;
        materials[0].m_roughness = roughness;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(1, sizeof(materials[0]), false, false, materials));
        s_manager->m_materialBuffer = m_materials;
    }

    // A wall facing the camera at one depth over the whole layer, every
    // sample of material 0 and no object named; the layer's lighting
    // entries marked so that kept entries show.
    void FillWall(bool twoObjects = false)
    {
        Fwd::Test::GBuffer g;
        g.width = kWidth;
        g.height = kHeight;
        g.samples = 1;
        g.texels.assign(size_t(g.width) * g.height * 16, 0.0f);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x)
            {
                float* t = g.At(x, y, 0);
                t[0] = t[1] = t[2] = 0.5f;
                t[3] = 1.0f;
                t[6] = -1.0f;
                t[8] = t[9] = t[10] = Fwd::Test::Unorm8(0.2f);
                t[11] = 0.0f;
                t[12] = Fwd::Test::Unorm24(kWallDepth);
                // Object 35 above, object 5 below (the code is the object
                // plus 1).
                t[13] = twoObjects ? (y < kHeight / 2 ? 36.0f : 6.0f) : 0.0f;
            }
        m_layer.m_deferred = true;
        ASSERT_TRUE(Fwd::Test::FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kWidth, kHeight, Format::R16G16B16A16_Float, 1, nullptr);
        s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_lightingMsaaBuffer, nullptr);
        s_manager->m_renderLayers.Add(&m_layer);
        std::vector<uint32_t> marked(m_layer.m_lightingMsaaBuffer->m_elementCount * 2, Mark());
        m_context->UpdateSubresource(m_layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, marked.data(), 0, 0);
    }

    static uint32_t Mark()
    {
        return Core::FloatToHalf(kMarkR) | (uint32_t(Core::FloatToHalf(kMarkG)) << 16);
    }

    // Each listed sample: its pixel and its four lighting values.
    struct Sample
    {
        uint32_t x, y;
        float light[4];
    };
    std::vector<Sample> LitSamples()
    {
        const auto words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                       m_layer.m_lightingMsaaBuffer->m_buffer.Get());
        const auto tiles = Platform::Gpu::Test::ReadBufferAs<DeferredRenderer::DeferredTileInfo>(
            m_device, m_context, m_layer.m_tileInfoBuffer->m_buffer.Get());
        const auto entries = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                         m_layer.m_tileMsaaCounts->m_buffer.Get());
        const uint32_t listed = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, m_layer.m_tileCountBuffer->m_buffer.Get())[0];
        std::vector<Sample> samples;
        for (uint32_t t = 0; t < listed; ++t)
            for (uint32_t j = 0; j < tiles[t].m_samplesCount; ++j)
            {
                const uint32_t entry = tiles[t].m_samplesOffset + j;
                const uint32_t pixel = entries[entry] & 63u;
                Sample s{tiles[t].m_tilePixelPosition[0] + pixel % 8, tiles[t].m_tilePixelPosition[1] + pixel / 8, {}};
                for (int c = 0; c < 4; ++c)
                    s.light[c] = Fwd::Test::HalfToFloat(uint16_t(words[entry * 2 + size_t(c / 2)] >> (16 * (c % 2))));
                samples.push_back(s);
            }
        return samples;
    }

    // Where the layer's projection puts a pixel of the wall.
    static void WallPosition(uint32_t x, uint32_t y, double p[3])
    {
        const double q = double(Fwd::Test::kFar) / (Fwd::Test::kFar - Fwd::Test::kNear);
        const double d = Fwd::Test::Unorm24(kWallDepth);
        const double z = double(Fwd::Test::kNear) * q / (q - d);
        const double ndcX = (x + 0.5) / kWidth * 2 - 1, ndcY = 1 - (y + 0.5) / kHeight * 2;
        p[0] = ndcX * z / 1.2;
        p[1] = ndcY * z / 1.6;
        p[2] = z;
    }

    static constexpr float kWallDepth = 0.95f;
    static constexpr float kMarkR = 0.125f;
    static constexpr float kMarkG = 0.375f;

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline Core::Ref<BaseShader> s_fill;
    static inline bool s_fillCreated = false;

    RenderContext m_ctx;
    RenderLayer m_layer;
    Core::Ref<D3D11::StructuredBuffer> m_materials;
};

// A mirror wall under a plane behind the camera (its z axis turned towards
// the wall) showing a red image with a black border: a sample gains
// red × specular × brightness × Fresnel exactly where its mirrored ray
// meets the plane inside −1..1, and nothing elsewhere; green, blue and
// alpha keep their light. A plane the rays run away from, and one they
// would meet only behind the wall (t < 0), add nothing.
TEST_F(PlanarEnvmapDecalGLTest, PlanarMapAddsTheImageWhereTheMirroredRayMeetsThePlane)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr float kSpecularity = 0.5f;
    constexpr float kBrightness = 2.0f;
    constexpr double kScaleX = 8.0, kScaleY = 4.0;
    // A red image with its alpha; the 256-texel one gets the full mip
    // chain, which a rough material reads five levels down.
    auto redImage = [](uint32_t side) {
        auto image = Core::MakeRefAdopted(new D3D11::Texture());
        std::vector<float> red(size_t(side) * side * 4, 0.0f);
        for (size_t i = 0; i < red.size(); i += 4)
            red[i] = red[i + 3] = 1.0f;
        EXPECT_TRUE(image->Create(side, side, 1, Format::R32G32B32A32_Float, false, red.data(), side * 16));
        return image;
    };
    const Core::Ref<D3D11::Texture> images[2] = {redImage(64), redImage(256)};

    struct Case
    {
        const char* name;
        double planeZ, zAxis;
        bool adds;
        int image;
        float roughness;
        bool linked = false;
    };
    const Case cases[] = {
        {"behind the camera, facing the wall", -2.0, -1.0, true, 0, 0.0f},
        {"behind the camera, facing away", -2.0, 1.0, false, 0, 0.0f},
        {"beyond the wall, met only behind it", 10.0, -1.0, false, 0, 0.0f},
        {"a rough wall reading the mip chain", -2.0, -1.0, true, 1, 1.0f},
        {"only the linked object (index 35, bit 3)", -2.0, -1.0, true, 0, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UseMaterial(kSpecularity, c.roughness);
        FillWall(c.linked);
        const Core::Ref<D3D11::Texture>& image = images[c.image];
        PlanarEnvmapNode planar;
        Scenegraph::Node owner;
        IndexedElement element(&owner, 35);
        if (c.linked)
        {
            s_manager->m_elements.Add(&element);
            planar.m_objects.AddNode(&owner);
        }
        planar.SetEnvmapImage(image.Get());
        planar.m_brightness.m_currentValue = kBrightness;
        planar.m_wrapModeU = PlanarEnvmapNode::BorderWithBlack;
        planar.m_wrapModeV = PlanarEnvmapNode::BorderWithBlack;
        planar.m_worldMatrix.SetIdentity();
        planar.m_worldMatrix.m[0][0] = float(kScaleX);
        planar.m_worldMatrix.m[1][1] = float(kScaleY);
        planar.m_worldMatrix.m[2][2] = float(c.zAxis);
        planar.m_worldMatrix.m[3][2] = float(c.planeZ);
        planar.RenderPlanarEnvmap(m_ctx, s_manager);

        const std::vector<Sample> samples = LitSamples();
        ASSERT_EQ(samples.size(), size_t(kWidth * kHeight));
        int inside = 0, outside = 0, wrong = 0;
        for (const Sample& s : samples)
        {
            double p[3];
            WallPosition(s.x, s.y, p);
            const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            const double v[3] = {p[0] / len, p[1] / len, p[2] / len};
            // Mirrored by the wall's normal (0, 0, −1), then into the
            // plane's space.
            double r[3] = {v[0] / kScaleX, v[1] / kScaleY, -v[2] / c.zAxis};
            const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            for (double& a : r)
                a /= rl;
            const double local[3] = {p[0] / kScaleX, p[1] / kScaleY, (p[2] - c.planeZ) / c.zAxis};
            double gain = 0.0;
            bool clear = true;
            if (r[2] > 1e-5 && -local[2] / r[2] >= 0.0)
            {
                const double t = -local[2] / r[2];
                const double hx = local[0] + t * r[0], hy = local[1] + t * r[1];
                const double edge = std::max(std::fabs(hx), std::fabs(hy));
                // Five levels down the border's black reaches further in.
                clear = std::fabs(edge - 1.0) > (c.roughness > 0.0f ? 0.2 : 0.05);
                if (edge < 1.0 && !(c.linked && s.y >= kHeight / 2))
                {
                    const double f = std::pow(1.0 - std::fabs(v[2]), 5.0);
                    gain = (f * (1.0 - kSpecularity) + kSpecularity) * Fwd::Test::Unorm8(0.2f) * kBrightness;
                }
            }
            if (!clear)
                continue;
            (gain > 0 ? inside : outside) += 1;
            const double want[4] = {kMarkR + gain, kMarkG, kMarkR, kMarkG};
            for (int ch = 0; ch < 4; ++ch)
                if (!(std::fabs(s.light[ch] - want[ch]) <= 2e-3) && wrong++ < 6)
                    ADD_FAILURE() << "(" << s.x << ", " << s.y << ") channel " << ch << ": got " << s.light[ch]
                                  << ", want " << want[ch];
        }
        EXPECT_EQ(wrong, 0);
        if (c.adds)
        {
            EXPECT_GT(inside, 4);
            EXPECT_GT(outside, 8);
        }
        else
        {
            EXPECT_EQ(inside, 0);
        }
        s_manager->m_elements.Clear();
        s_manager->m_renderLayers.Clear();
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
    }
}

// The decal's lattice in the decal's space: p = inverse transform ×
// position, f = frac(8p) − 0.5; a sample with |f| ≥ 0.5 turns red (alpha
// kept), the rest keep their light. Positions come from the layer's
// world-space position buffer, so the sample at (0.0625, 0.0625, 0.0625)
// sits at a lattice centre and (0, 0.0625, 0.0625) just on the red field.
// A controller scaled ×2 doubles the lattice, and the four floats and the
// two ints change nothing.
TEST_F(PlanarEnvmapDecalGLTest, DecalPaintsItsLatticeInTheDecalSpace)
{
    if (NoDevice())
        GTEST_SKIP();
    UseMaterial(0.5f);
    struct Case
    {
        const char* name;
        double scale;
        bool controller, changeFloats;
    };
    const Case cases[] = {
        {"the node's own frame", 1.0, false, false},
        {"a controller scaled x2", 2.0, true, false},
        {"floats and modes changed", 1.0, false, true},
    };
    // World x steps 1/64 a pixel from 0, y 1/64 a row from 0.0625, z fixed.
    auto position = [](uint32_t x, uint32_t y, double p[3]) {
        p[0] = x / 64.0;
        p[1] = 0.0625 + y / 64.0;
        p[2] = 0.0625;
    };
    std::vector<float> positions(size_t(kWidth) * kHeight * 4, 1.0f);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            double p[3];
            position(x, y, p);
            for (int a = 0; a < 3; ++a)
                positions[(size_t(y) * kWidth + x) * 4 + size_t(a)] = float(p[a]);
        }
    auto source = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(source->Create(kWidth, kHeight, 1, Format::R32G32B32A32_Float, false, positions.data(), kWidth * 16));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FillWall();
        m_layer.AllocateTarget(m_layer.m_worldPositionTarget, kWidth, kHeight, Format::R32G32B32A32_Float, 1, nullptr);
        ASSERT_NE(m_layer.m_worldPositionTarget.Get(), nullptr);
        m_context->CopyResource(m_layer.m_worldPositionTarget->m_texture->m_texture.Get(), source->m_texture.Get());
        DeferredDecalNode decal;
        auto controller = std::make_unique<Scenegraph::Node>();
        controller->m_worldMatrix.SetIdentity();
        for (int a = 0; a < 3; ++a)
            controller->m_worldMatrix.m[a][a] = float(c.scale);
        if (c.controller)
            decal.m_decalController.AddNode(controller.get());
        if (c.changeFloats)
        {
            decal.m_brightness.m_currentValue = 5.0f;
            decal.m_specularAmount.m_currentValue = 0.0f;
            decal.m_diffuseAmount.m_currentValue = 3.0f;
            decal.m_sampleQuality.m_currentValue = 0.1f;
            decal.SetImageSourceMapping(1);
            decal.m_applyMode = 2;
        }
        decal.ApplyDecal(m_ctx, s_manager);

        const std::vector<Sample> samples = LitSamples();
        ASSERT_EQ(samples.size(), size_t(kWidth * kHeight));
        int red = 0, kept = 0, wrong = 0;
        for (const Sample& s : samples)
        {
            double p[3];
            position(s.x, s.y, p);
            double length2 = 0.0;
            for (double a : p)
            {
                const double scaled = 8.0 * a / c.scale;
                const double f = scaled - std::floor(scaled) - 0.5;
                length2 += f * f;
            }
            const bool wantRed = std::sqrt(length2) >= 0.5;
            (wantRed ? red : kept) += 1;
            const double want[4] = {wantRed ? 1.0 : kMarkR, wantRed ? 0.0 : kMarkG, wantRed ? 0.0 : kMarkR, kMarkG};
            for (int ch = 0; ch < 4; ++ch)
                if (!(std::fabs(s.light[ch] - want[ch]) <= 1e-3) && wrong++ < 6)
                    ADD_FAILURE() << "(" << s.x << ", " << s.y << ") channel " << ch << ": got " << s.light[ch]
                                  << ", want " << want[ch];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(red, 0);
        EXPECT_GT(kept, 0);
        if (c.scale == 1.0)
        {
            // (0.0625, 0.0625, 0.0625) is pixel (4, 0); (0, 0.0625) pixel (0, 0).
            for (const Sample& s : samples)
            {
                if (s.x == 4 && s.y == 0)
                {
                    EXPECT_EQ(s.light[0], kMarkR) << "the lattice centre keeps its light";
                }
                if (s.x == 0 && s.y == 0)
                {
                    EXPECT_EQ(s.light[0], 1.0f) << "the field turns red";
                }
            }
        }
        s_manager->m_renderLayers.Clear();
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        m_layer.m_worldPositionTarget.Reset();
        m_layer.m_compositionBuffer.Reset();
    }
}

} // namespace
} // namespace Halvenmark::Fwd::PlanarEnvmapDecalGLTests
