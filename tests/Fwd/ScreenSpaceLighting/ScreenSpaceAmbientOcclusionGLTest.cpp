#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/ScreenSpaceLighting/ScreenSpaceAmbientOcclusionNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ScreenSpaceAmbientOcclusionGLTests {
namespace {

using Fwd::Test::GBuffer;
using Node = ScreenSpaceAmbientOcclusionNode;

// What a pixel of a test scene shows: nothing (z 0), or a surface at view
// depth z with its normal and object code (the object index + 1).
struct Hit
{
    float z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = -1.0f;
    float code = 0.0f;
};
using Scene = std::function<Hit(float ndcX, float ndcY)>;

// The test camera sits at the origin looking down +z (DeferredLightingGBuffer.h).
constexpr float kScaleX = 1.2f;
constexpr float kScaleY = 1.6f;

// A wall facing the camera at depth 5, object 1.
Hit Wall(float, float) { return {5.0f, 0.0f, 0.0f, -1.0f, 2.0f}; }

// A plane through (0, 0, 5) tilted 30 degrees back about x.
Hit TiltedPlane(float ndcX, float ndcY)
{
    const float n[3] = {0.0f, 0.5f, -0.8660254f};
    const float r[3] = {ndcX / kScaleX, ndcY / kScaleY, 1.0f};
    const float t = (n[2] * 5.0f) / (n[0] * r[0] + n[1] * r[1] + n[2] * r[2]);
    return {t, n[0], n[1], n[2], 2.0f};
}

// The inner corner of the wall (object 1) and a floor at y = -1 (object 2).
Hit Corner(float ndcX, float ndcY)
{
    const float y = ndcY / kScaleY;
    if (y * 5.0f >= -1.0f)
        return Wall(ndcX, ndcY);
    return {-1.0f / y, 0.0f, 1.0f, 0.0f, 3.0f};
}

// The stored depth of a view depth under the test projection.
float StoredDepth(float z)
{
    const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
    return q - Fwd::Test::kNear * q / z;
}

// Every sample of a pixel shows what its centre shows. With a second scene
// the layer is two side-by-side views of `width` each, the second showing
// that scene.
GBuffer MakeScene(uint32_t width, uint32_t height, const Scene& scene, uint32_t samples,
                  const Scene& secondView = nullptr)
{
    GBuffer g;
    g.width = secondView ? width * 2 : width;
    g.height = height;
    g.samples = samples;
    g.texels.assign(size_t(g.width) * height * samples * 16, 0.0f);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
        {
            const uint32_t inCell = x % width;
            const float ndcX = (float(inCell) + 0.5f) / float(width) * 2.0f - 1.0f;
            const float ndcY = 1.0f - (float(y) + 0.5f) / float(height) * 2.0f;
            const Hit hit = x < width ? scene(ndcX, ndcY) : secondView(ndcX, ndcY);
            for (uint32_t sample = 0; sample < samples; ++sample)
            {
                float* t = g.At(x, y, sample);
                const float colour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
                for (int c = 0; c < 4; ++c)
                    t[c] = Fwd::Test::Quantised(colour[c]);
                t[4] = Fwd::Test::Quantised(hit.nx);
                t[5] = Fwd::Test::Quantised(hit.ny);
                t[6] = Fwd::Test::Quantised(hit.nz);
                t[8] = t[9] = t[10] = Fwd::Test::Unorm8(0.04f);
                t[11] = Fwd::Test::Unorm8(0.5f);
                t[12] = hit.z > 0.0f ? Fwd::Test::Unorm24(StoredDepth(hit.z)) : 1.0f;
                t[13] = hit.code;
            }
        }
    return g;
}

// A frame's element of one object, for the "Objects" mask.
class ObjectElement : public RenderElement
{
public:
    ObjectElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// One shading sample: its pixel and its lighting entry (rgb direct light,
// a the ambient occlusion so far).
struct LitSample
{
    uint32_t x = 0, y = 0;
    float light[4] = {};
};

class ScreenSpaceAmbientOcclusionGLTest : public Fwd::Test::DeferredLayerGLTest
{
protected:
    void ReleaseNodes() override { m_nodes.clear(); }

    // The layer's G-buffer of the scene, its tile lists, and every lighting
    // entry set to `start`.
    void BuildLayer(uint32_t width, uint32_t height, const Scene& scene, const float (&start)[4],
                    uint32_t samples = 1, const Scene& secondView = nullptr)
    {
        DeferredLayerGLTest::BuildLayer(MakeScene(width, height, scene, samples, secondView), start);
    }

    Node& MakeNode(float radius = 0.2f, float maxRay = 10.0f)
    {
        m_nodes.push_back(std::make_unique<Node>());
        Node& node = *m_nodes.back();
        node.m_sampleRadius.m_currentValue = radius;
        node.m_maxRayDistance.m_currentValue = maxRay;
        return node;
    }

    void Run(Node& node) { node.Execute(m_ctx, s_manager); }

    // Every shading sample of the layer's lists, ordered by pixel.
    std::vector<LitSample> ReadLighting()
    {
        std::vector<LitSample> out;
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
            LitSample s;
            s.x = x;
            s.y = y;
            std::copy(light, light + 4, s.light);
            out.push_back(s);
        });
        std::sort(out.begin(), out.end(),
                  [](const LitSample& a, const LitSample& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return out;
    }

    // The mean ambient factor (1 - a) of the samples of row y from column
    // `from` on.
    static float RowAmbient(const std::vector<LitSample>& lit, uint32_t y, uint32_t from = 0)
    {
        float sum = 0.0f;
        int n = 0;
        for (const LitSample& s : lit)
            if (s.y == y && s.x >= from)
            {
                sum += 1.0f - s.light[3];
                ++n;
            }
        return n ? sum / float(n) : -1.0f;
    }

    std::vector<std::unique_ptr<Node>> m_nodes;
};

constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 0.0f};
// The corner scene: 128 x 128, so that floor rows lie close to the wall.
constexpr uint32_t kCornerSize = 128;
// The floor row just below the corner line, and one far from the wall.
constexpr uint32_t kRowNearWall = 85;
constexpr uint32_t kRowFarFromWall = 120;
// A wall row just above the corner line.
constexpr uint32_t kWallRowAboveCorner = 80;

TEST_F(ScreenSpaceAmbientOcclusionGLTest, FlatSurfacesKeepTheirLighting)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Scene scene;
        uint32_t margin;
        uint32_t samples;
    };
    const Case cases[] = {{"facing wall", Wall, 0, 1},
                          {"tilted plane", TiltedPlane, 2, 1},
                          {"multisampled tilted plane", TiltedPlane, 2, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildLayer(64, 64, c.scene, kGrey, c.samples);
        Run(MakeNode());
        const std::vector<LitSample> lit = ReadLighting();
        // Samples of one depth are shaded once a pixel.
        ASSERT_EQ(lit.size(), 64u * 64u);
        for (const LitSample& s : lit)
        {
            // Kernel points past the screen's edge read the edge's depth,
            // which a receding plane does not have there.
            if (std::min({s.x, s.y, 63 - s.x, 63 - s.y}) < c.margin)
                continue;
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(s.light[ch], 0.5f, 1.0f / 255.0f) << s.x << ", " << s.y;
            ASSERT_NEAR(s.light[3], 0.0f, 1.0f / 255.0f) << s.x << ", " << s.y;
        }
    }
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, AmbientFallsNearTheWallOfAnInnerCorner)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
    Run(MakeNode(0.6f, 1.0f));
    const std::vector<LitSample> lit = ReadLighting();
    const float near = RowAmbient(lit, kRowNearWall);
    const float far = RowAmbient(lit, kRowFarFromWall);
    EXPECT_GT(far, 0.98f);
    EXPECT_LT(near, far - 0.1f);
    for (const LitSample& s : lit)
        for (float v : s.light)
            ASSERT_TRUE(std::isfinite(v));
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, EachViewOfAMultiViewLayerTakesItsOwnCellAndCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second camera stands 10 units along x: its scene lies there in the
    // world, and its view brings it back in front of it.
    CameraViewSet& views = m_layer.m_viewSet;
    views.m_viewCount = 2;
    views.m_tileWidth = int32_t(kCornerSize);
    views.m_tileHeight = int32_t(kCornerSize);
    views.m_views[0].SetIdentity();
    views.m_views[1].SetIdentity();
    views.m_views[1].m[3][0] = -10.0f;
    for (int i = 0; i < 2; ++i)
    {
        views.m_projections[i] = Fwd::Test::Projection();
        views.m_viewProjections[i] = views.m_views[i] * views.m_projections[i];
    }
    BuildLayer(kCornerSize, kCornerSize, Wall, kGrey, 1, Corner);
    Run(MakeNode(0.6f, 1.0f));
    const std::vector<LitSample> lit = ReadLighting();
    ASSERT_EQ(lit.size(), size_t(kCornerSize) * kCornerSize * 2);
    // The wall's lookups stay in its own cell, beside the corner's.
    for (const LitSample& s : lit)
        if (s.x < kCornerSize)
        {
            ASSERT_NEAR(s.light[0], 0.5f, 1.0f / 255.0f) << s.x << ", " << s.y;
            ASSERT_NEAR(s.light[3], 0.0f, 1.0f / 255.0f) << s.x << ", " << s.y;
        }
    const float far = RowAmbient(lit, kRowFarFromWall, kCornerSize);
    EXPECT_GT(far, 0.98f);
    EXPECT_LT(RowAmbient(lit, kRowNearWall, kCornerSize), far - 0.1f);
    views.m_viewCount = 0;
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, SurfacesFarAboveAKernelPointStopCountingPastTheRayDistance)
{
    if (NoDevice())
        GTEST_SKIP();
    // Seen from the wall just above the corner, the floor rises far above
    // the kernel points that reach it: the shorter the ray distance, the
    // fewer of those hidden points count, and the more ambient light the
    // wall keeps.
    auto ambientOnTheWall = [&](float maxRay) {
        BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
        Run(MakeNode(0.6f, maxRay));
        return RowAmbient(ReadLighting(), kWallRowAboveCorner);
    };
    const float longRays = ambientOnTheWall(10.0f);
    const float shortRays = ambientOnTheWall(0.05f);
    EXPECT_LT(longRays, 0.99f);
    EXPECT_GT(shortRays, longRays + 0.01f);
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, ApplyModesChooseTheChannelsTheyScale)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        bool scalesLight, scalesAmbient;
    };
    const Case cases[] = {{Node::kLightingAndAmbient, true, true},
                          {Node::kAmbientOnly, false, true},
                          {Node::kLightingOnly, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
        Node& node = MakeNode(0.6f, 1.0f);
        node.m_applyMode = c.mode;
        Run(node);
        bool lightChanged = false, ambientChanged = false;
        for (const LitSample& s : ReadLighting())
        {
            if (!c.scalesLight)
            {
                ASSERT_EQ(s.light[0], 0.5f);
            }
            if (!c.scalesAmbient)
            {
                ASSERT_EQ(s.light[3], 0.0f);
            }
            lightChanged |= s.light[0] < 0.49f;
            ambientChanged |= s.light[3] > 0.01f;
            // Both follow one factor.
            if (c.scalesLight && c.scalesAmbient)
            {
                ASSERT_NEAR(s.light[0] / 0.5f, 1.0f - s.light[3], 2e-3f);
            }
        }
        EXPECT_EQ(lightChanged, c.scalesLight);
        EXPECT_EQ(ambientChanged, c.scalesAmbient);
    }
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, BlendAmountScalesTheOcclusionAndCapsTheFactor)
{
    if (NoDevice())
        GTEST_SKIP();
    const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    auto factors = [&](float blend) {
        BuildLayer(kCornerSize, kCornerSize, Corner, white);
        Node& node = MakeNode(0.6f, 1.0f);
        node.m_applyMode = Node::kLightingOnly;
        node.m_occlusionBlendAmount.m_currentValue = blend;
        Run(node);
        std::vector<float> out;
        for (const LitSample& s : ReadLighting())
            out.push_back(s.light[0]);
        return out;
    };
    const std::vector<float> none = factors(0.0f);
    for (float f : none)
        ASSERT_EQ(f, 1.0f);
    const std::vector<float> once = factors(1.0f);
    const std::vector<float> twice = factors(2.0f);
    ASSERT_EQ(once.size(), twice.size());
    int fullyDark = 0;
    for (size_t i = 0; i < once.size(); ++i)
    {
        // f = 1 - O at 1, saturate(1 - 2 O) at 2.
        ASSERT_NEAR(twice[i], std::max(2.0f * once[i] - 1.0f, 0.0f), 2e-3f) << i;
        fullyDark += once[i] <= 0.5f ? 1 : 0;
        if (once[i] <= 0.5f)
        {
            ASSERT_EQ(twice[i], 0.0f);
        }
    }
    EXPECT_GT(fullyDark, 0) << "the corner must hold samples at least half occluded";
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, ObjectsLeavesUnconnectedObjectsUntouched)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
    Scenegraph::Node wall, floor;
    ObjectElement wallElement(&wall, 1), floorElement(&floor, 2);
    s_manager->m_elements.Add(&wallElement);
    s_manager->m_elements.Add(&floorElement);
    Node& node = MakeNode(0.6f, 1.0f);
    node.m_objects.AddNode(&wall);
    Run(node);
    bool wallDarkened = false;
    for (const LitSample& s : ReadLighting())
    {
        const float ndcY = 1.0f - (float(s.y) + 0.5f) / float(kCornerSize) * 2.0f;
        const bool onFloor = Corner(0.0f, ndcY).code == 3.0f;
        if (onFloor)
        {
            ASSERT_EQ(s.light[0], 0.5f);
            ASSERT_EQ(s.light[3], 0.0f);
        }
        else
            wallDarkened |= s.light[3] > 0.01f;
    }
    EXPECT_TRUE(wallDarkened);
    node.m_objects.ClearNodes();
    s_manager->m_elements.Clear();
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, PlainFramesUseOneKernelAndMarkedPointsCountForNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
    Node& node = MakeNode(0.6f, 1.0f);
    Run(node);
    const AmbientOcclusionKernel first = node.GetKernel();
    const uint32_t firstSeed = node.GetSeed();
    const std::vector<LitSample> once = ReadLighting();
    BuildLayer(kCornerSize, kCornerSize, Corner, kGrey);
    Run(node);
    EXPECT_NE(node.GetSeed(), firstSeed);
    EXPECT_EQ(std::memcmp(&first, &node.GetKernel(), sizeof(first)), 0);
    const std::vector<LitSample> again = ReadLighting();
    ASSERT_EQ(once.size(), again.size());
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(std::memcmp(once[i].light, again[i].light, sizeof(once[i].light)), 0) << i;

    // A motion-blur sub-frame whose kernel marks its first point: without
    // the mark that point would occlude every sample of a flat wall.
    uint32_t marking = 1;
    AmbientOcclusionKernel probe{};
    for (; marking < 100000; ++marking)
    {
        probe.Build(marking, 0.2f);
        if (probe.IsMarked(0))
            break;
    }
    ASSERT_TRUE(probe.IsMarked(0));
    m_ctx.m_accumulate = true;
    m_ctx.m_accumulatedFrames = int32_t(marking);
    BuildLayer(64, 64, Wall, kGrey);
    Node& subFrame = MakeNode();
    Run(subFrame);
    EXPECT_TRUE(subFrame.GetKernel().IsMarked(0));
    for (const LitSample& s : ReadLighting())
    {
        ASSERT_NEAR(s.light[0], 0.5f, 1.0f / 255.0f);
        ASSERT_NEAR(s.light[3], 0.0f, 1.0f / 255.0f);
    }
    m_ctx.m_accumulate = false;
    m_ctx.m_accumulatedFrames = 0;
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, ZeroRayDistanceAndOnePixelLayersStayFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_FLOAT_EQ(Node::RayLengthScale(0.0f), 10000.0f);
    EXPECT_FLOAT_EQ(Node::RayLengthScale(0.00005f), 10000.0f);
    EXPECT_FLOAT_EQ(Node::RayLengthScale(4.0f), 0.25f);
    for (uint32_t size : {0u, 1u, 2u, 3u, 64u})
        EXPECT_EQ(Node::HalfSize(size), size > 1 ? size / 2 : 1u) << size;

    struct Case
    {
        uint32_t width, height;
        float maxRay;
    };
    const Case cases[] = {{kCornerSize, kCornerSize, 0.0f}, {1, 1, 10.0f}, {1, 9, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width * 1000 + c.height);
        BuildLayer(c.width, c.height, Corner, kGrey);
        Run(MakeNode(0.6f, c.maxRay));
        const std::vector<LitSample> lit = ReadLighting();
        EXPECT_EQ(lit.size(), size_t(c.width) * c.height);
        for (const LitSample& s : lit)
            for (float v : s.light)
            {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 1.0f);
            }
    }
}

TEST_F(ScreenSpaceAmbientOcclusionGLTest, TheCompositionShowsLessAmbientLightNearTheWall)
{
    if (NoDevice())
        GTEST_SKIP();
    const float dark[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    BuildLayer(kCornerSize, kCornerSize, Corner, dark);
    m_layer.m_compositionBuffer = s_renderDevice->m_renderTargetCache->LeaseRenderTarget(
        kCornerSize, kCornerSize, Platform::Gpu::Format::R32G32B32A32_Float, 1);
    ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
    m_layer.m_ambientColour[0] = m_layer.m_ambientColour[1] = m_layer.m_ambientColour[2] = 0.5f;
    Run(MakeNode(0.6f, 1.0f));
    const std::vector<LitSample> lit = ReadLighting();
    s_manager->GetDeferredRenderer()->Composite(m_ctx, false);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
        m_device, m_context, m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(kCornerSize) * kCornerSize * 16);
    auto red = [&](uint32_t x, uint32_t y) {
        float v;
        std::memcpy(&v, bytes.data() + (size_t(y) * kCornerSize + x) * 16, sizeof(v));
        return v;
    };
    // Albedo 0.6 under ambient 0.5, times what the occlusion left.
    const float albedo = Fwd::Test::Quantised(0.6f);
    for (const LitSample& s : lit)
        ASSERT_NEAR(red(s.x, s.y), albedo * 0.5f * (1.0f - s.light[3]), 2e-3f) << s.x << ", " << s.y;
    EXPECT_LT(red(64, kRowNearWall), red(64, kRowFarFromWall) - 0.02f);
    EXPECT_NEAR(red(64, kRowFarFromWall), albedo * 0.5f, 0.01f);
}

TEST(ScreenSpaceAmbientOcclusionNodeTest, DeclaresItsInputsEnvelopesAndJob)
{
    Node node;
    EXPECT_EQ(node.GetNodeTypeId() % BasePostProcessNode::m_nodeTypeId, 0u);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_objects);
    EXPECT_TRUE(node.m_objects.AllowsNodeType(211));
    EXPECT_TRUE(node.m_objects.AllowsNodeType(7));
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 6);
    EXPECT_EQ(envelopes[0], &node.m_active);
    EXPECT_EQ(envelopes[1], &node.m_blendAmount);
    EXPECT_EQ(envelopes[2], &node.m_sampleRadius);
    EXPECT_EQ(envelopes[3], &node.m_normalBias);
    EXPECT_EQ(envelopes[4], &node.m_maxRayDistance);
    EXPECT_EQ(envelopes[5], &node.m_occlusionBlendAmount);
    EXPECT_FLOAT_EQ(node.m_occlusionBlendAmount.GetValue(), 1.0f);
    EXPECT_EQ(node.m_applyMode, Node::kLightingAndAmbient);
    EXPECT_EQ(node.GetSeed(), 1u);

    // Queued after the G-buffer pass for the current layer, only with that
    // pass.
    RenderManager manager;
    RenderContext ctx;
    RenderLayer layer;
    ctx.m_currentRenderLayer = &layer;
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(node.m_postOperation->m_renderLayer, nullptr);
    RenderPass* pass = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(node.m_postOperation->GetOrder(), 25000);
    EXPECT_EQ(node.m_postOperation->m_renderLayer, &layer);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], node.m_postOperation.Get());

    std::unique_ptr<Core::BaseNode> clone(node.CreateClone());
    EXPECT_NE(dynamic_cast<Node*>(clone.get()), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::ScreenSpaceAmbientOcclusionGLTests
