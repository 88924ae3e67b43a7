#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/ScreenSpaceLighting/ScreenSpaceReflectionNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using namespace Test;

// ---- The march's limits ----------------------------------------------------------------

TEST(ScreenSpaceReflectionLimitsTest, StepFactorAndStepCount)
{
    struct Case
    {
        float stepSize;
        float factor;
        uint32_t width;
        int32_t steps;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1920, 500},  // at most one pixel a step, and the loop stops at 500
        {1.0f, 1.0f, 300, 300},
        {3.0f, 3.0f, 1920, 500},  // 640 allowed, 500 run
        {3.0f, 3.0f, 1200, 400},
        {4.0f, 4.0f, 64, 16},
        {-2.0f, 1.0f, 64, 64},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 64, 64},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ScreenSpaceReflectionNode::MarchStepFactor(c.stepSize), c.factor) << c.stepSize;
        EXPECT_EQ(ScreenSpaceReflectionNode::MaxMarchSteps(c.width, c.stepSize), c.steps)
            << c.stepSize << " over " << c.width;
    }
    EXPECT_EQ(ScreenSpaceReflectionNode::MaxMarchSteps(1920, 3.0f) , 500);
    EXPECT_EQ(int32_t(1920 / ScreenSpaceReflectionNode::MarchStepFactor(3.0f)), 640);
}

// An element of a frame with a chosen object index.
class IndexedElement : public RenderElement
{
public:
    IndexedElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// An environment map as the reflections see it: a node lending a cube.
class TestEnvironmentMap : public Scenegraph::Node, public EnvironmentMapSource
{
public:
    D3D11::TextureArray* GetEnvironmentCubemap() const override { return m_cube; }
    D3D11::TextureArray* m_cube = nullptr;
};

// ---- The node on a device ----------------------------------------------------------------

// The test scene: a camera at the origin looking down +z over a mirror floor
// (y = -1) towards a red wall standing on it at z = 8. The near plane is
// close, so that the depth the march compares changes little a step.
constexpr float kSceneNear = 0.002f;
constexpr float kSceneFar = 100.0f;
constexpr uint32_t kSize = 64;
constexpr float kWallZ = 8.0f;
constexpr float kWallHalfWidth = 1.5f;
constexpr float kWallTop = 1.5f;
constexpr uint32_t kWallMaterial = 1;
constexpr uint32_t kFloorMaterial = 2;
constexpr int32_t kWallObject = 5;

Core::Matrix SceneProjection()
{
    const float q = kSceneFar / (kSceneFar - kSceneNear);
    return Core::Matrix(1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, q, 1, 0, 0, -kSceneNear * q, 0);
}

enum class Hit
{
    kNothing,
    kWall,
    kFloor
};

struct Pixel
{
    Hit hit = Hit::kNothing;
    float x = 0, z = 0;
};

Pixel Trace(uint32_t px, uint32_t py)
{
    const float nx = (float(px) + 0.5f) / float(kSize) * 2.0f - 1.0f;
    const float ny = 1.0f - (float(py) + 0.5f) / float(kSize) * 2.0f;
    const float dx = nx / 1.2f, dy = ny / 1.6f;
    Pixel p;
    const float wx = kWallZ * dx, wy = kWallZ * dy;
    if (std::fabs(wx) <= kWallHalfWidth && wy >= -1.0f && wy <= kWallTop)
    {
        p.hit = Hit::kWall;
        p.x = wx;
        p.z = kWallZ;
        return p;
    }
    // The floor ends well before the far plane.
    if (dy < 0.0f && -1.0f / dy < 50.0f)
    {
        p.hit = Hit::kFloor;
        p.z = -1.0f / dy;
        p.x = p.z * dx;
    }
    return p;
}

// The floor's object index at a pixel; the wall's is kWallObject.
using FloorObject = int32_t (*)(uint32_t x);

// With `mirrorWall` the wall is a white mirror of the floor's material.
GBuffer SceneGBuffer(FloorObject floorObject, bool mirrorWall = false)
{
    GBuffer g;
    g.width = g.height = kSize;
    g.samples = 1;
    g.texels.assign(size_t(kSize) * kSize * 16, 0.0f);
    const float q = kSceneFar / (kSceneFar - kSceneNear);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            float* t = g.At(x, y, 0);
            const Pixel p = Trace(x, y);
            t[6] = 1.0f;  // a cleared normal
            t[12] = 1.0f;
            if (p.hit == Hit::kNothing)
                continue;
            const bool wall = p.hit == Hit::kWall;
            const bool mirror = !wall || mirrorWall;
            const float colour[4] = {wall ? 1.0f : 0.1f, wall ? 0.0f : 0.1f, wall ? 0.0f : 0.1f, 1.0f};
            const float normal[4] = {0.0f, wall ? 0.0f : 1.0f, wall ? -1.0f : 0.0f,
                                     float(mirror ? kFloorMaterial : kWallMaterial)};
            for (int i = 0; i < 4; ++i)
            {
                t[i] = Quantised(colour[i]);
                t[4 + i] = Quantised(normal[i]);
            }
            // A mirror: white specular, no roughness.
            t[8] = t[9] = t[10] = mirror ? 1.0f : 0.0f;
            t[11] = 0.0f;
            t[12] = Unorm24(q - kSceneNear * q / p.z);
            // The object's bit plus one, negative for the unlit wall.
            t[13] = wall ? -float(kWallObject + 1) : float(floorObject(x) + 1);
        }
    return g;
}

class ScreenSpaceReflectionNodeGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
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
        s_fill = new BaseShader();
        s_fillCreated = s_fill->CreateFromMemory("ScreenSpaceReflectionTestFill.fx", kGBufferFillEffect,
                                                 std::strlen(kGBufferFillEffect), nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        if (s_fill)
            s_fill->Release();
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
        ASSERT_TRUE(s_fillCreated) << s_fill->GetLastError();
        m_ctx.m_renderManager = s_manager;
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = SceneProjection();
        m_ctx.UpdateViewProjection();
        m_layer.m_deferred = true;
        s_manager->m_renderLayers.Add(&m_layer);
        // Material 1 the unlit wall, 2 the mirror floor.
        ShaderStructures::MaterialProperties materials[3] = {};
        materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        materials[kFloorMaterial].m_flag =
            ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        materials[kFloorMaterial].m_specularity = 1.0f;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(3, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
        s_manager->m_materialBuffer = m_materials;
    }

    void TearDown() override
    {
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            s_manager->m_elements.Clear();
            s_manager->m_materialBuffer = nullptr;
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        GpuGLTest::TearDown();
    }

    void BuildLayer(const GBuffer& g)
    {
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        ASSERT_TRUE(FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
        s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_lightingMsaaBuffer, nullptr);
        ASSERT_NE(m_layer.m_tileCountBuffer, nullptr);
    }

    std::vector<uint8_t> ReadBuffer(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer);
    }

    template <typename T>
    static T Get(const std::vector<uint8_t>& bytes, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    // The lighting of every shading sample of the layer, by pixel, for a
    // layer `width` pixels wide.
    std::vector<F3> ReadLighting(uint32_t width = kSize)
    {
        std::vector<F3> out(size_t(width) * kSize, F3{-1.0f, -1.0f, -1.0f});
        const auto count = ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get());
        const auto tiles = ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get());
        const auto samples = ReadBuffer(m_layer.m_tileMsaaCounts->m_buffer.Get());
        const auto lighting = ReadBuffer(m_layer.m_lightingMsaaBuffer->m_buffer.Get());
        for (uint32_t t = 0; t < Get<uint32_t>(count, 0); ++t)
        {
            const auto tile = Get<DeferredRenderer::DeferredTileInfo>(tiles, size_t(t) * 56);
            for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
            {
                const uint32_t index = tile.m_samplesOffset + j;
                const uint32_t pixel = Get<uint32_t>(samples, size_t(index) * 4) & 63u;
                const uint32_t x = tile.m_tilePixelPosition[0] + pixel % 8;
                const uint32_t y = tile.m_tilePixelPosition[1] + pixel / 8;
                const uint32_t lo = Get<uint32_t>(lighting, size_t(index) * 8);
                const uint32_t hi = Get<uint32_t>(lighting, size_t(index) * 8 + 4);
                out[size_t(y) * width + x] = {HalfToFloat(uint16_t(lo)), HalfToFloat(uint16_t(lo >> 16)),
                                              HalfToFloat(uint16_t(hi))};
            }
        }
        return out;
    }

    // Runs the node over the scene; the lighting afterwards, by pixel.
    std::vector<F3> Reflect(ScreenSpaceReflectionNode& node, FloorObject floorObject, bool mirrorWall = false)
    {
        BuildLayer(SceneGBuffer(floorObject, mirrorWall));
        if (HasFatalFailure())
            return {};
        m_ctx.m_currentRenderLayer = &m_layer;
        node.Execute(m_ctx, s_manager);
        return ReadLighting();
    }

    // Floor pixels whose mirror ray rises into the wall: those in the wall's
    // columns from which the wall's top is out of the ray's reach.
    static bool FloorSeesWall(uint32_t x, uint32_t y)
    {
        const Pixel p = Trace(x, y);
        if (p.hit != Hit::kFloor || p.z >= kWallZ)
            return false;
        const float atWall = kWallZ / p.z;
        return std::fabs(p.x * atWall) < kWallHalfWidth - 0.2f && atWall - 2.0f < kWallTop - 0.2f;
    }

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline BaseShader* s_fill = nullptr;
    static inline bool s_fillCreated = false;

    RenderContext m_ctx;
    RenderLayer m_layer;
    Core::Ref<D3D11::StructuredBuffer> m_materials;
};

int32_t FloorObjectThree(uint32_t) { return 3; }

TEST_F(ScreenSpaceReflectionNodeGLTest, DeclaresItsInputsEnvelopesAndJob)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    EXPECT_TRUE(node.IsAKindOf(BasePostProcessNode::m_nodeTypeId));
    Core::NodeInput* inputs[8] = {};
    const int32_t count = node.GetInputs(inputs, 8);
    ASSERT_GE(count, 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Environment Map");
    EXPECT_STREQ(inputs[1]->GetName(), "Affected Objects");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1000);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(2239u * 2u));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(211u));
    EXPECT_TRUE(inputs[1]->AllowsNodeType(211u * 3u));

    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    const char* const names[] = {"Active", "Blend Amount", "Minimum View Angle", "Step Size", "Envmap Brightness"};
    const float defaults[] = {1.0f, 1.0f, 0.0f, 3.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[i])->m_currentValue, defaults[i]) << names[i];
    }
    ASSERT_NE(node.GetRenderJob(), nullptr);
    EXPECT_EQ(node.GetRenderJob()->GetOrder(), 26000);
    ASSERT_NE(node.GetPoissonSamples(), nullptr);
    EXPECT_GE(node.GetPoissonSamples()->GetSize(), 1024u);
}

// Queued as a post-job of the G-buffer pass for the current layer while
// active; nothing without that pass or while inactive.
TEST_F(ScreenSpaceReflectionNodeGLTest, QueuesItsJobAfterTheGBufferPass)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    node.SetActiveFlag(true);
    RenderContext ctx;
    ctx.m_currentRenderLayer = &m_layer;
    RenderManager manager;
    manager.ResetFrame();
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(node.GetRenderJob()->m_renderLayer, nullptr) << "no G-buffer pass, no job";
    RenderPass* gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    node.SetActiveFlag(false);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(gBuffer->m_postJobs.GetCount(), 0);
    node.SetActiveFlag(true);
    node.SubmitRenderJobs(ctx, &manager);
    ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1);
    EXPECT_EQ(gBuffer->m_postJobs[0], node.GetRenderJob());
    EXPECT_EQ(node.GetRenderJob()->m_renderLayer, &m_layer);
    manager.ResetFrame();
}

// The last connected environment map wins, even without a cube; the
// node's world matrix turns the lookups and its mips less one set the blur
// range. An environment-map node turns them by its own transform.
TEST_F(ScreenSpaceReflectionNodeGLTest, TheLastEnvironmentMapWins)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    EXPECT_EQ(node.ChooseEnvironmentMap().m_cube, nullptr);
    const Core::Ref<D3D11::TextureArray> firstHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& first = *firstHeld;
    const Core::Ref<D3D11::TextureArray> secondHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& second = *secondHeld;
    first.m_desc.mipLevels = 4;
    second.m_desc.mipLevels = 10;
    TestEnvironmentMap a, b;
    Scenegraph::Node notAMap;
    a.m_cube = &first;
    b.m_cube = &second;
    Core::MatrixRotationY(b.m_worldMatrix, 3.14159265f / 2.0f);
    node.m_environmentMapInput.AddNode(&a);
    node.m_environmentMapInput.AddNode(&b);
    node.m_environmentMapInput.AddNode(&notAMap);
    ScreenSpaceReflectionNode::EnvironmentChoice choice = node.ChooseEnvironmentMap();
    EXPECT_EQ(choice.m_cube, &second);
    EXPECT_EQ(choice.m_mips, 9u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(choice.m_transform.m[r][c], b.m_worldMatrix.m[r][c]);
    b.m_cube = nullptr;
    EXPECT_EQ(node.ChooseEnvironmentMap().m_cube, nullptr) << "a map without a cube still wins";
    node.m_environmentMapInput.ClearNodes();
}

// Nothing connected: every object; one connected: the bits of its
// elements' indices, 32 apart sharing a bit.
TEST_F(ScreenSpaceReflectionNodeGLTest, AffectedObjectsMaskTheirIndexBits)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    Scenegraph::Node linked, other;
    IndexedElement elements[] = {{&linked, 3}, {&linked, 300}, {&other, 7}};
    for (IndexedElement& element : elements)
        s_manager->m_elements.Add(&element);
    EXPECT_EQ(node.AffectedObjectMask(s_manager), 0xFFFFFFFFu);
    node.m_affectedObjects.AddNode(&linked);
    EXPECT_EQ(node.AffectedObjectMask(s_manager), 1u << 3);
    node.m_affectedObjects.ClearNodes();
    s_manager->m_elements.Clear();
}

// The mirror floor picks up the red wall where its rays rise into it;
// elsewhere the rays miss and, without an environment map, add nothing.
// The wall, not reflective, keeps its lighting.
TEST_F(ScreenSpaceReflectionNodeGLTest, MirrorFloorReflectsTheWallAndMissesAddNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    node.m_stepSize.m_currentValue = 1.0f;
    const std::vector<F3> lighting = Reflect(node, FloorObjectThree);
    ASSERT_EQ(lighting.size(), size_t(kSize) * kSize);
    uint32_t seeing = 0, red = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const F3 l = lighting[size_t(y) * kSize + x];
            const Pixel p = Trace(x, y);
            if (p.hit == Hit::kNothing)
                continue;
            EXPECT_NEAR(l.y, 0.0f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(l.z, 0.0f, 1e-3f) << x << "," << y;
            if (FloorSeesWall(x, y))
            {
                ++seeing;
                red += l.x > 0.5f;
            }
            else if (p.hit == Hit::kWall || std::fabs(p.x * kWallZ / p.z) > kWallHalfWidth + 0.3f)
            {
                EXPECT_EQ(l.x, 0.0f) << x << "," << y;
            }
        }
    ASSERT_GT(seeing, 20u);
    EXPECT_GE(red, seeing * 9 / 10) << red << " of " << seeing << " floor pixels under the wall reflect it";
}

// What the rays pick up is the lit colour: a lit wall under half ambient
// light gives half the red the unlit wall gives (its albedo).
TEST_F(ScreenSpaceReflectionNodeGLTest, RaysPickUpTheLitColour)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    node.m_stepSize.m_currentValue = 1.0f;
    const std::vector<F3> unlit = Reflect(node, FloorObjectThree);
    ShaderStructures::MaterialProperties materials[3] = {};
    materials[kWallMaterial].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
    materials[kFloorMaterial].m_flag =
        ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
    materials[kFloorMaterial].m_specularity = 1.0f;
    m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(m_materials->Create(3, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    s_manager->m_materialBuffer = m_materials;
    for (float& a : m_layer.m_ambientColour)
        a = 0.5f;
    const std::vector<F3> lit = Reflect(node, FloorObjectThree);
    ASSERT_EQ(lit.size(), unlit.size());
    uint32_t compared = 0;
    for (size_t i = 0; i < lit.size(); ++i)
        if (unlit[i].x > 0.2f)
        {
            ++compared;
            EXPECT_NEAR(lit[i].x, unlit[i].x * 0.5f, 0.01f) << i;
        }
    EXPECT_GT(compared, 20u);
}

// With one object connected only the samples of its bit reflect: index 3
// and 35 share it, 4 does not.
int32_t FloorObjectByColumn(uint32_t x)
{
    switch (x % 3)
    {
    case 0: return 3;
    case 1: return 35;
    default: return 4;
    }
}

TEST_F(ScreenSpaceReflectionNodeGLTest, OnlyTheConnectedObjectsBitReflects)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    node.m_stepSize.m_currentValue = 1.0f;
    Scenegraph::Node floor;
    IndexedElement element(&floor, 3);
    s_manager->m_elements.Add(&element);
    node.m_affectedObjects.AddNode(&floor);
    const std::vector<F3> lighting = Reflect(node, FloorObjectByColumn);
    node.m_affectedObjects.ClearNodes();
    s_manager->m_elements.Clear();
    ASSERT_EQ(lighting.size(), size_t(kSize) * kSize);
    uint32_t reflecting[3] = {}, seeing[3] = {};
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            if (FloorSeesWall(x, y))
            {
                ++seeing[x % 3];
                reflecting[x % 3] += lighting[size_t(y) * kSize + x].x > 0.5f;
            }
    for (int k = 0; k < 3; ++k)
        ASSERT_GT(seeing[k], 5u) << k;
    EXPECT_GE(reflecting[0], seeing[0] * 9 / 10);
    EXPECT_GE(reflecting[1], seeing[1] * 9 / 10);
    EXPECT_EQ(reflecting[2], 0u);
}

// A one-texel cube of one colour.
bool MakeCube(D3D11::TextureArray& cube, const uint8_t (&colour)[4])
{
    return cube.CreateDefaultCube(colour, Platform::Gpu::Format::R8G8B8A8_Unorm);
}

// The wall, now a mirror facing the camera, reflects towards the camera:
// its rays are not traced and take the environment map at once, the
// second of two connected maps, times "Envmap Brightness".
TEST_F(ScreenSpaceReflectionNodeGLTest, RaysTowardsTheCameraTakeTheLastEnvironmentMap)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<D3D11::TextureArray> firstHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& first = *firstHeld;
    const Core::Ref<D3D11::TextureArray> secondHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& second = *secondHeld;
    ASSERT_TRUE(MakeCube(first, {255, 0, 0, 255}));
    ASSERT_TRUE(MakeCube(second, {64, 128, 255, 255}));
    TestEnvironmentMap a, b;
    a.m_cube = &first;
    b.m_cube = &second;
    ScreenSpaceReflectionNode node;
    node.m_envmapBrightness.m_currentValue = 2.0f;
    node.m_environmentMapInput.AddNode(&a);
    node.m_environmentMapInput.AddNode(&b);
    const std::vector<F3> lighting = Reflect(node, FloorObjectThree, true);
    node.m_environmentMapInput.ClearNodes();
    ASSERT_EQ(lighting.size(), size_t(kSize) * kSize);
    uint32_t wall = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            if (Trace(x, y).hit != Hit::kWall)
                continue;
            ++wall;
            const F3 l = lighting[size_t(y) * kSize + x];
            EXPECT_NEAR(l.x, 2.0f * 64.0f / 255.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(l.y, 2.0f * 128.0f / 255.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(l.z, 2.0f, 0.02f) << x << "," << y;
            if (HasFailure())
                return;
        }
    EXPECT_GT(wall, 20u);
}

// A surface seen edge-on at the centre of an odd-sized layer reflects the
// view ray into itself: its direction on the screen has length 0, and it
// takes the environment map as an untraced ray does, instead of dividing by
// that length.
TEST_F(ScreenSpaceReflectionNodeGLTest, ARayWithNoScreenDirectionTakesTheEnvironmentMap)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kOdd = 9;
    GBuffer g;
    g.width = g.height = kOdd;
    g.samples = 1;
    g.texels.assign(size_t(kOdd) * kOdd * 16, 0.0f);
    const float q = kSceneFar / (kSceneFar - kSceneNear);
    for (uint32_t y = 0; y < kOdd; ++y)
        for (uint32_t x = 0; x < kOdd; ++x)
        {
            float* t = g.At(x, y, 0);
            const float values[8] = {0.1f, 0.1f, 0.1f, 1.0f, 1.0f, 0.0f, 0.0f, float(kFloorMaterial)};
            for (int i = 0; i < 8; ++i)
                t[i] = Quantised(values[i]);
            t[8] = t[9] = t[10] = 1.0f;
            t[12] = Unorm24(q - kSceneNear * q / 5.0f);
            t[13] = 4.0f;
        }
    const Core::Ref<D3D11::TextureArray> cubeHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& cube = *cubeHeld;
    ASSERT_TRUE(MakeCube(cube, {64, 128, 255, 255}));
    TestEnvironmentMap map;
    map.m_cube = &cube;
    ScreenSpaceReflectionNode node;
    node.m_environmentMapInput.AddNode(&map);
    BuildLayer(g);
    if (HasFatalFailure())
        return;
    m_ctx.m_currentRenderLayer = &m_layer;
    node.Execute(m_ctx, s_manager);
    node.m_environmentMapInput.ClearNodes();
    const auto count = ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get());
    const auto tiles = ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get());
    const auto samples = ReadBuffer(m_layer.m_tileMsaaCounts->m_buffer.Get());
    const auto lighting = ReadBuffer(m_layer.m_lightingMsaaBuffer->m_buffer.Get());
    bool found = false;
    for (uint32_t t = 0; t < Get<uint32_t>(count, 0); ++t)
    {
        const auto tile = Get<DeferredRenderer::DeferredTileInfo>(tiles, size_t(t) * 56);
        for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
        {
            const uint32_t index = tile.m_samplesOffset + j;
            const uint32_t pixel = Get<uint32_t>(samples, size_t(index) * 4) & 63u;
            if (tile.m_tilePixelPosition[0] + pixel % 8 != 4 || tile.m_tilePixelPosition[1] + pixel / 8 != 4)
                continue;
            found = true;
            const uint32_t lo = Get<uint32_t>(lighting, size_t(index) * 8);
            const uint32_t hi = Get<uint32_t>(lighting, size_t(index) * 8 + 4);
            EXPECT_NEAR(HalfToFloat(uint16_t(lo)), 64.0f / 255.0f, 0.01f);
            EXPECT_NEAR(HalfToFloat(uint16_t(lo >> 16)), 128.0f / 255.0f, 0.01f);
            EXPECT_NEAR(HalfToFloat(uint16_t(hi)), 1.0f, 0.01f);
        }
    }
    EXPECT_TRUE(found);
}

// Nothing runs without tile data, and the seed moves every execution.
TEST_F(ScreenSpaceReflectionNodeGLTest, SeedAdvancesAndALayerWithoutTilesIsSkipped)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    m_ctx.m_currentRenderLayer = &m_layer;
    node.Execute(m_ctx, s_manager);
    EXPECT_EQ(node.GetSeed(), 1u) << "a layer without a G-buffer does no work";
    EXPECT_EQ(node.GetDispatch().GetArguments(), nullptr);
    const std::vector<F3> first = Reflect(node, FloorObjectThree);
    const uint32_t seed = node.GetSeed();
    EXPECT_NE(seed, 1u);
    node.Execute(m_ctx, s_manager);
    EXPECT_NE(node.GetSeed(), seed);
    EXPECT_NE(node.GetDispatch().GetArguments(), nullptr);
}

// ---- A layer of two views ----------------------------------------------------------------

// Two 64 x 64 cells side by side. The first camera is the scene camera at
// the origin looking down +z at the red wall. The second stands at x = 10
// turned half round, looking down -z at a wall of its own, green, at z = -8
// over the same mirror floor: its cell is the first one's scene seen from
// there, with world normals turned with it.
constexpr uint32_t kTwoViewWidth = 2 * kSize;

Core::Matrix SecondViewMatrix()
{
    return Core::Matrix(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 10, 0, 0, 1);
}

GBuffer TwoViewGBuffer(bool mirrorWalls)
{
    const GBuffer cell = SceneGBuffer(FloorObjectThree, mirrorWalls);
    GBuffer g;
    g.width = kTwoViewWidth;
    g.height = kSize;
    g.samples = 1;
    g.texels.assign(size_t(g.width) * g.height * 16, 0.0f);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const float* from = cell.At(x, y, 0);
            std::memcpy(g.At(x, y, 0), from, 16 * sizeof(float));
            float* t = g.At(kSize + x, y, 0);
            std::memcpy(t, from, 16 * sizeof(float));
            if (Trace(x, y).hit == Hit::kWall)
            {
                t[0] = 0.0f;
                t[1] = 1.0f;
                t[6] = Quantised(1.0f);  // the wall faces +z in the world
            }
        }
    return g;
}

class ScreenSpaceReflectionTwoViewGLTest : public ScreenSpaceReflectionNodeGLTest
{
protected:
    std::vector<F3> ReflectTwoViews(ScreenSpaceReflectionNode& node, bool mirrorWalls)
    {
        CameraViewSet& views = m_layer.m_viewSet;
        views.m_viewCount = 2;
        views.m_tileWidth = int32_t(kSize);
        views.m_tileHeight = int32_t(kSize);
        views.m_views[0].SetIdentity();
        views.m_views[1] = SecondViewMatrix();
        for (int i = 0; i < 2; ++i)
        {
            views.m_projections[i] = SceneProjection();
            views.m_viewProjections[i] = views.m_views[i] * views.m_projections[i];
        }
        BuildLayer(TwoViewGBuffer(mirrorWalls));
        if (HasFatalFailure())
            return {};
        m_ctx.m_currentRenderLayer = &m_layer;
        node.Execute(m_ctx, s_manager);
        std::vector<F3> lighting = ReadLighting(kTwoViewWidth);
        views.Reset();
        return lighting;
    }
};

// Each cell reflects its own scene: the first view's floor picks up its red
// wall, the second's its green one, and no ray reads across into the other
// cell's colour.
TEST_F(ScreenSpaceReflectionTwoViewGLTest, EachViewReflectsItsOwnSceneInsideItsCell)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenSpaceReflectionNode node;
    node.m_stepSize.m_currentValue = 1.0f;
    const std::vector<F3> lighting = ReflectTwoViews(node, false);
    ASSERT_EQ(lighting.size(), size_t(kTwoViewWidth) * kSize);
    struct Cell
    {
        uint32_t x0;
        float F3::*own;
        float F3::*other;
    };
    const Cell cells[] = {{0, &F3::x, &F3::y}, {kSize, &F3::y, &F3::x}};
    for (const Cell& cell : cells)
    {
        uint32_t seeing = 0, reflecting = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const F3 l = lighting[size_t(y) * kTwoViewWidth + cell.x0 + x];
                const Pixel p = Trace(x, y);
                if (p.hit == Hit::kNothing)
                    continue;
                EXPECT_NEAR(l.*cell.other, 0.0f, 1e-3f) << "cell " << cell.x0 << ": " << x << "," << y;
                EXPECT_NEAR(l.z, 0.0f, 1e-3f) << "cell " << cell.x0 << ": " << x << "," << y;
                if (FloorSeesWall(x, y))
                {
                    ++seeing;
                    reflecting += l.*cell.own > 0.5f;
                }
                else if (p.hit == Hit::kWall || std::fabs(p.x * kWallZ / p.z) > kWallHalfWidth + 0.3f)
                {
                    EXPECT_EQ(l.*cell.own, 0.0f) << "cell " << cell.x0 << ": " << x << "," << y;
                }
            }
        ASSERT_GT(seeing, 20u);
        EXPECT_GE(reflecting, seeing * 9 / 10)
            << "cell " << cell.x0 << ": " << reflecting << " of " << seeing << " floor pixels reflect their wall";
    }
}

// A cube lit only on its +z and -z faces (faces 4 and 5). Its faces are
// 8 x 8, so that lookups near a face's centre never filter in a neighbouring
// face.
bool MakeFrontBackCube(D3D11::TextureArray& cube, Platform::Gpu::DeviceContext* context,
                       const float (&positiveZ)[4], const float (&negativeZ)[4])
{
    using Platform::Gpu::Format;
    if (!context ||
        !cube.CreateRenderTargetArray(8, 8, 6, 1, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, true, false) ||
        cube.m_sliceRenderTargets.size() < 6)
        return false;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t face = 0; face < 6; ++face)
        context->ClearRenderTargetView(cube.m_sliceRenderTargets[face]->m_renderTargetView.Get(),
                                       face == 4 ? positiveZ : face == 5 ? negativeZ : black);
    return true;
}

// The walls, now mirrors facing their cameras, reflect straight back: the
// first view's towards -z, the second's, turned half round, towards +z.
// Each view's own camera places its pixels in the world, so each wall takes
// the face behind its own camera.
TEST_F(ScreenSpaceReflectionTwoViewGLTest, EachViewLooksUpTheEnvironmentWithItsOwnCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<D3D11::TextureArray> cubeHeld = Core::MakeRefAdopted(new D3D11::TextureArray());
    D3D11::TextureArray& cube = *cubeHeld;
    ASSERT_TRUE(MakeFrontBackCube(cube, m_context, {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f}));
    TestEnvironmentMap map;
    map.m_cube = &cube;
    ScreenSpaceReflectionNode node;
    node.m_environmentMapInput.AddNode(&map);
    const std::vector<F3> lighting = ReflectTwoViews(node, true);
    node.m_environmentMapInput.ClearNodes();
    ASSERT_EQ(lighting.size(), size_t(kTwoViewWidth) * kSize);
    uint32_t wall = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            if (Trace(x, y).hit != Hit::kWall)
                continue;
            ++wall;
            const F3 first = lighting[size_t(y) * kTwoViewWidth + x];
            const F3 second = lighting[size_t(y) * kTwoViewWidth + kSize + x];
            EXPECT_NEAR(first.x, 1.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(first.z, 0.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(second.x, 0.0f, 0.01f) << x << "," << y;
            EXPECT_NEAR(second.z, 1.0f, 0.01f) << x << "," << y;
            if (HasFailure())
                return;
        }
    EXPECT_GT(wall, 20u);
}

} // namespace
} // namespace Halvenmark::Fwd
