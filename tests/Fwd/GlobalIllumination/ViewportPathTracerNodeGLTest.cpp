#include "Fwd/GlobalIllumination/ViewportPathTracerNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"

// The viewport path tracer driven as a frame drives it, on the software
// rasteriser: a layer whose G-buffer the test writes (world positions, so
// that every pixel's grid point is known), an octree node whose grid is the
// world's unit cube, and sums the test puts where the tracer keeps them.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr float kNormalAlpha = 0.25f;

struct Texel
{
    float r, g, b, a;
};

class IndexedElement : public RenderElement
{
public:
    IndexedElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

class ViewportPathTracerNodeGLTest : public Test::FrameNodeGLTest<ViewportPathTracerNode>
{
protected:
    void SetUp() override
    {
        FrameNodeGLTest::SetUp();
        if (NoDevice())
            return;
        m_octreeNode = std::make_unique<TriangleOctreeNode>();
        m_octreeNode->GetTriangleOctree()->m_worldToGridTransform.SetIdentity();
        m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());
        m_ctx.m_services = RenderServices::Current();
    }

    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        if (m_node)
        {
            m_node->m_pathTracer.m_outputBuffer.Reset();
            m_node->ResetState();
            m_node->m_triangleOctreeInput.ClearNodes();
            m_node->m_cameraInput.ClearNodes();
            m_node->m_objectsInput.ClearNodes();
        }
        m_layer.reset();
        if (m_manager)
        {
            m_manager->m_elements.Clear();
            m_manager->m_renderLayers.Clear();
        }
        m_node.reset();
        m_octreeNode.reset();
        m_manager.reset();
        FrameNodeGLTest::TearDown();
    }

    // A layer of W x H whose pixel (x, y) shows the world point `at(x, y)`
    // (w 1), facing +z, with the normal buffer's alpha kNormalAlpha.
    template <typename At>
    void MakeLayer(uint32_t width, uint32_t height, At at)
    {
        m_width = width;
        m_height = height;
        m_layer = std::make_unique<RenderLayer>();
        m_layer->m_width = width;
        m_layer->m_height = height;
        m_layer->m_normalTarget = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        m_layer->m_worldPositionTarget = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        m_layer->m_compositionBuffer = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        ASSERT_TRUE(m_layer->m_normalTarget && m_layer->m_worldPositionTarget && m_layer->m_compositionBuffer);
        Upload(*m_layer->m_normalTarget, std::vector<Texel>(width * height, Texel{0.5f, 0.5f, 1.0f, kNormalAlpha}));
        WritePositions(at);
        ClearComposite();
        m_manager->m_renderLayers.Clear();
        m_manager->m_renderLayers.Add(m_layer.get());
        m_node->m_renderLayer = m_layer.get();
    }

    template <typename At>
    void WritePositions(At at)
    {
        std::vector<Texel> positions(m_width * m_height);
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                positions[y * m_width + x] = at(x, y);
        Upload(*m_layer->m_worldPositionTarget, positions);
    }

    void ClearComposite()
    {
        Upload(*m_layer->m_compositionBuffer, std::vector<Texel>(m_width * m_height, Texel{9.0f, 9.0f, 9.0f, 9.0f}));
    }

    void Upload(D3D11::RenderTarget& target, const std::vector<Texel>& texels)
    {
        m_context->UpdateSubresource(target.m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     m_width * sizeof(Texel), 0);
    }

    // Sums in the tracer's output, one element per pixel: (red, green, blue,
    // weight) x 256.
    void PutSums(uint32_t red, uint32_t green, uint32_t blue, uint32_t weight)
    {
        std::vector<BidirOutputElement> sums(m_width * m_height, BidirOutputElement{red, green, blue, weight});
        if (!m_node->m_pathTracer.m_outputBuffer)
            m_node->m_pathTracer.m_outputBuffer =
                Cache().LeaseStructuredBuffer(m_width * m_height, sizeof(BidirOutputElement), false, false);
        m_context->UpdateSubresource(m_node->m_pathTracer.m_outputBuffer->m_buffer.Get(), 0, nullptr, sums.data(),
                                     0, 0);
    }

    std::vector<BidirOutputElement> Sums()
    {
        return Platform::Gpu::Test::ReadBufferAs<BidirOutputElement>(
            m_device, m_context, m_node->m_pathTracer.m_outputBuffer->m_buffer.Get());
    }

    std::vector<Texel> ReadTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<Texel> texels(bytes.size() / sizeof(Texel));
        std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(Texel));
        return texels;
    }

    std::vector<uint32_t> ReadWords(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    void Iterate() { m_node->ExecuteRenderJob(m_ctx, m_manager.get()); }

    std::unique_ptr<TriangleOctreeNode> m_octreeNode;
    std::unique_ptr<RenderLayer> m_layer;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// Inside the unit cube: a grid point of its own per pixel.
Texel Inside(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return {(float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height), 0.5f, 1.0f};
}

TEST_F(ViewportPathTracerNodeGLTest, TheObjectMaskHoldsTheLinkedObjectsIndices)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node linked, other;
    IndexedElement elements[] = {{&linked, -1}, {&linked, 256}, {&linked, 3}, {&linked, 35}, {&other, 7}};
    for (IndexedElement& element : elements)
        m_manager->m_elements.Add(&element);
    EXPECT_EQ(m_node->AffectingObjectMask(*m_manager), 0xFFFFFFFFu);
    m_node->m_objectsInput.AddNode(&linked);
    // 3 and 35 share bit 3; -1 and 256 set none; the unlinked node's 7 none.
    EXPECT_EQ(m_node->AffectingObjectMask(*m_manager), 1u << 3);
    m_manager->m_elements.Clear();
}

// The job joins the G-buffer pass's post-jobs once a frame, for the
// context's layer; without that pass it joins nothing.
TEST_F(ViewportPathTracerNodeGLTest, TheJobFollowsTheGBufferPassOnceAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_node->m_renderJob->GetOrder(), 7000000);
    RenderLayer layer;
    m_ctx.m_currentRenderLayer = &layer;
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_node->m_renderLayer, &layer);
    m_manager->ResetFrame();
    RenderPass* pass = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_node->m_renderJob.Get());
    m_manager->ResetFrame();
    m_ctx.m_currentRenderLayer = nullptr;
    m_node->m_renderLayer = nullptr;
}

// Pixels on a surface inside the grid trace and show their sums' average;
// those outside show black with the normal buffer's alpha, also in a group
// that holds rays (its empty records carry no location).
TEST_F(ViewportPathTracerNodeGLTest, EyeRaysShowTheAverageInsideTheGridAndBlackOutside)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kInsideColumns = 44;
    MakeLayer(64, 48, [](uint32_t x, uint32_t y) {
        return x < kInsideColumns ? Inside(x, y, 64, 48) : Texel{2.0f, 2.0f, 2.0f, 1.0f};
    });
    // The first view clears every pixel it sees (all of them are new); the
    // sums then stand where the tracer leaves them for the same view.
    Iterate();
    PutSums(512, 256, 128, 256);
    Iterate();
    ASSERT_TRUE(m_node->m_currentLightmap);
    ASSERT_TRUE(m_node->m_rayIndexMap);
    const std::vector<Texel> lightmap = ReadTexels(*m_node->m_currentLightmap);
    const std::vector<Texel> composite = ReadTexels(*m_layer->m_compositionBuffer->m_texture);
    const std::vector<uint32_t> slots = ReadWords(*m_node->m_rayIndexMap);
    ASSERT_EQ(lightmap.size(), 64u * 48u);
    int wrong = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            const uint32_t i = y * 64 + x;
            const bool inside = x < kInsideColumns;
            const Texel expected = inside ? Texel{2.0f, 1.0f, 0.5f, 1.0f} : Texel{0.0f, 0.0f, 0.0f, 0.0f};
            const Texel shown = inside ? Texel{2.0f, 1.0f, 0.5f, kNormalAlpha} : Texel{0.0f, 0.0f, 0.0f, kNormalAlpha};
            wrong += lightmap[i].r != expected.r || lightmap[i].g != expected.g || lightmap[i].b != expected.b ||
                     lightmap[i].a != expected.a;
            wrong += composite[i].r != shown.r || composite[i].g != shown.g || composite[i].b != shown.b ||
                     composite[i].a != shown.a;
            // Columns 40-47 share groups with traced pixels and keep slots;
            // the groups of columns 48-63 hold no ray and no slot.
            wrong += (x < 48) != (slots[i] != kEmpty);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(m_node->m_traceCount, 2u);
    EXPECT_EQ(m_node->m_iterationCount, 2u);
}

// A second iteration clears the sums of the pixels whose grid point moved
// by more than 0.001, and only those; a static view clears nothing.
TEST_F(ViewportPathTracerNodeGLTest, AMovedSurfaceClearsOnlyThePixelsThatMoved)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(64, 48, [](uint32_t x, uint32_t y) { return Inside(x, y, 64, 48); });
    PutSums(256, 256, 256, 256);
    Iterate();
    PutSums(256, 256, 256, 256);
    Iterate();
    for (const BidirOutputElement& sum : Sums())
        ASSERT_EQ(sum.m_weight, 256u) << "a static view keeps its sums";

    // The box under x < 16 moves 0.01 along z, the pixels 16 <= x < 32 by
    // 0.0005; the rest stays.
    WritePositions([](uint32_t x, uint32_t y) {
        Texel t = Inside(x, y, 64, 48);
        t.b += x < 16 ? 0.01f : x < 32 ? 0.0005f : 0.0f;
        return t;
    });
    Iterate();
    const std::vector<BidirOutputElement> sums = Sums();
    int wrong = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            wrong += (sums[y * 64 + x].m_weight == 0) != (x < 16);
    EXPECT_EQ(wrong, 0);
}

// A layer 61 pixels wide traces its last five columns too: the groups are
// rounded up, and the ray buffer holds every group's 64 records.
TEST_F(ViewportPathTracerNodeGLTest, ANarrowLayerTracesItsLastColumns)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(61, 20, [](uint32_t x, uint32_t y) { return Inside(x, y, 61, 20); });
    EXPECT_EQ(ViewportPathTracerNode::RayCapacity(61, 20), 8u * 3u * 64u);
    Iterate();
    PutSums(256, 0, 0, 256);
    Iterate();
    ASSERT_TRUE(m_node->m_currentLightmap);
    const std::vector<Texel> lightmap = ReadTexels(*m_node->m_currentLightmap);
    int uncovered = 0;
    for (const Texel& texel : lightmap)
        uncovered += texel.r != 1.0f || texel.a != 1.0f;
    EXPECT_EQ(uncovered, 0);
}

// A view of another size starts the sums again rather than indexing the
// old buffer.
TEST_F(ViewportPathTracerNodeGLTest, ANewViewSizeResetsTheOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(16, 16, [](uint32_t x, uint32_t y) { return Inside(x, y, 16, 16); });
    PutSums(256, 256, 256, 256);
    Iterate();
    ASSERT_TRUE(m_node->m_pathTracer.m_outputBuffer);
    m_node->m_pathTracer.m_outputBuffer.Reset();
    PutSums(256, 256, 256, 256);
    Iterate();
    EXPECT_TRUE(m_node->m_pathTracer.m_outputBuffer) << "the same size keeps the sums";
    m_node->m_pathTracer.m_outputBuffer.Reset();
    m_layer->m_compositionBuffer.Reset();
    m_node->m_renderLayer = nullptr;
    MakeLayer(24, 16, [](uint32_t x, uint32_t y) { return Inside(x, y, 24, 16); });
    PutSums(256, 256, 256, 256);
    Iterate();
    EXPECT_FALSE(m_node->m_pathTracer.m_outputBuffer) << "the old sums were given back";
    EXPECT_EQ(m_node->m_iterationCount, 1u);
}

// The last active linked camera is traced; the context's own comes back.
TEST_F(ViewportPathTracerNodeGLTest, TheLaterActiveCameraTracesAndTheContextComesBack)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(8, 8, [](uint32_t x, uint32_t y) { return Inside(x, y, 8, 8); });
    Scenegraph::BaseCameraNode first, second, own;
    for (Scenegraph::BaseCameraNode* camera : {&first, &second})
        Activate(*camera);
    Core::MatrixTranslation(first.m_view, 1.0f, 0.0f, 0.0f);
    Core::MatrixTranslation(second.m_view, 0.0f, 2.0f, 0.0f);
    Core::MatrixScaling(second.m_projection, 2.0f, 2.0f, 1.0f);
    m_node->m_cameraInput.AddNode(&first);
    m_node->m_cameraInput.AddNode(&second);
    m_ctx.m_camera = &own;
    Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
    const Core::Matrix view = m_ctx.m_view, projection = m_ctx.m_projection;
    Iterate();
    const Core::Matrix traced = second.m_view * second.m_projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(m_node->m_previousViewProjection.m[r][c], traced.m[r][c]);
            EXPECT_FLOAT_EQ(m_ctx.m_view.m[r][c], view.m[r][c]);
            EXPECT_FLOAT_EQ(m_ctx.m_projection.m[r][c], projection.m[r][c]);
        }
    EXPECT_EQ(m_ctx.m_camera, &own);
    m_node->m_cameraInput.ClearNodes();
}

// Fixed count with maximum 0 never traces: after a reset nothing is drawn,
// and a lightmap made before keeps being drawn.
TEST_F(ViewportPathTracerNodeGLTest, AFixedCountOfZeroNeverTracesButKeepsDrawing)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(8, 8, [](uint32_t x, uint32_t y) { return Inside(x, y, 8, 8); });
    m_node->m_refinementMode = ViewportPathTracerNode::kRefineFixedCount;
    m_node->m_maxRefinementIterations = 0;
    for (int i = 0; i < 3; ++i)
        Iterate();
    EXPECT_EQ(m_node->m_traceCount, 0u);
    EXPECT_FALSE(m_node->m_currentLightmap);
    EXPECT_EQ(ReadTexels(*m_layer->m_compositionBuffer->m_texture)[0].r, 9.0f) << "nothing drawn";

    m_node->m_refinementMode = ViewportPathTracerNode::kRefineForever;
    Iterate();
    PutSums(768, 0, 0, 256);
    Iterate();
    ASSERT_TRUE(m_node->m_currentLightmap);
    m_node->m_refinementMode = ViewportPathTracerNode::kRefineFixedCount;
    ClearComposite();
    Iterate();
    EXPECT_EQ(m_node->m_traceCount, 2u);
    EXPECT_EQ(ReadTexels(*m_layer->m_compositionBuffer->m_texture)[0].r, 3.0f) << "the old lightmap is drawn";
}

// The refinement decisions over the iterations: the reset mode traces 0 to
// 99, then restarts and traces at once; a young sum replaces the image
// first at Min Visible + 1; the start of the timeline restarts.
TEST_F(ViewportPathTracerNodeGLTest, RefinementModesDecideWhenToTraceResetAndShow)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayer(8, 8, [](uint32_t x, uint32_t y) { return Inside(x, y, 8, 8); });
    m_node->m_refinementMode = ViewportPathTracerNode::kRefineThenReset;
    m_node->m_maxRefinementIterations = 100;
    m_node->m_minVisibleRefinementIterations = 5;
    std::vector<uint32_t> emitsAt;
    for (uint32_t i = 0; i < 100; ++i)
    {
        const uint32_t emits = m_node->m_emitCount;
        Iterate();
        if (m_node->m_emitCount != emits)
            emitsAt.push_back(i);
    }
    EXPECT_EQ(m_node->m_traceCount, 100u);
    EXPECT_EQ(m_node->m_iterationCount, 100u);
    ASSERT_GE(emitsAt.size(), 2u);
    EXPECT_EQ(emitsAt[0], 0u) << "the first lightmap ever is shown at once";
    EXPECT_EQ(emitsAt[1], 6u) << "then only once the count exceeds 5";
    Iterate();
    EXPECT_EQ(m_node->m_traceCount, 101u) << "the restart traces at once";
    EXPECT_EQ(m_node->m_iterationCount, 1u);

    m_node->m_refinementMode = ViewportPathTracerNode::kRefineForever;
    for (int i = 0; i < 3; ++i)
        Iterate();
    m_ctx.m_time = 0.005f;
    Iterate();
    EXPECT_EQ(m_node->m_iterationCount, 1u) << "the start of the timeline restarts";
}

// Over a real octree (an open floor) and the tracer's own ambient
// occlusion, on a 64 x 48 layer: a static view keeps adding samples to every pixel, and a
// moved surface starts its pixels again while the rest keep theirs.
TEST_F(ViewportPathTracerNodeGLTest, AStaticViewKeepsAccumulatingOverARealOctree)
{
    if (NoDevice())
        GTEST_SKIP();
    // The floor at grid y = 0.25 fills the octree's cube -1..1.
    constexpr float kFloorY = -0.49609375f;
    constexpr float e = 0.9f;
    Fwd::Test::TestTriangleShape floor;
    floor.SetTriangles({std::array<float, 9>{-e, kFloorY, -e, -e, kFloorY, e, e, kFloorY, e},
                        std::array<float, 9>{-e, kFloorY, -e, e, kFloorY, e, e, kFloorY, -e}});
    ObjectNodeInput objects{"Object Nodes", Core::kManyLinkInput};
    objects.AddNode(&floor.m_shape);
    TriangleOctree& octree = *m_octreeNode->GetTriangleOctree();
    m_ctx.m_worldMatrix.SetIdentity();
    ASSERT_TRUE(octree.Generate(m_ctx, &objects, true, false));
    m_node->m_pathTracer.m_lightingMode = int32_t(BidirLightingMode::kAmbientOcclusion);
    m_node->m_pathTracer.m_numAmbientOcclusionRaysPerPixel = 4;
    // Every pixel sees the floor a little above it, facing up.
    const auto onFloor = [&](float lift) {
        return [=](uint32_t x, uint32_t y) {
            return Texel{(float(x) + 0.5f) / 64.0f - 0.5f, kFloorY + lift, (float(y) + 0.5f) / 48.0f - 0.5f, 1.0f};
        };
    };
    MakeLayer(64, 48, onFloor(0.0f));
    Upload(*m_layer->m_normalTarget, std::vector<Texel>(64 * 48, Texel{0.5f, 1.0f, 0.5f, kNormalAlpha}));
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        Iterate();
        ASSERT_TRUE(m_node->m_pathTracer.m_outputBuffer);
        for (const BidirOutputElement& sum : Sums())
        {
            ASSERT_EQ(sum.m_weight, 4u * 256u * frame) << frame;
            ASSERT_EQ(sum.m_red, sum.m_weight) << "an open floor is unoccluded";
        }
    }
    // The pixels of the first four rows move up by 0.01 and start again.
    WritePositions([&](uint32_t x, uint32_t y) { return onFloor(y < 4 ? 0.01f : 0.0f)(x, y); });
    Iterate();
    const std::vector<BidirOutputElement> sums = Sums();
    int wrong = 0;
    for (uint32_t i = 0; i < 64 * 48; ++i)
        wrong += sums[i].m_weight != (i < 4 * 64 ? 4u * 256u : 16u * 256u);
    EXPECT_EQ(wrong, 0);
    octree.ReleaseBuffers();
    objects.ClearNodes();
    floor.Clear();
}

// The decisions alone, at their edges.
TEST(ViewportPathTracerDecisions, RestartTraceAndEmitAtTheirEdges)
{
    using Node = ViewportPathTracerNode;
    EXPECT_TRUE(Node::RestartsAt(0.009f, Node::kRefineForever, 5, 100));
    EXPECT_FALSE(Node::RestartsAt(0.01f, Node::kRefineForever, 500, 100));
    EXPECT_TRUE(Node::RestartsAt(1.0f, Node::kRefineThenReset, 100, 100));
    EXPECT_FALSE(Node::RestartsAt(1.0f, Node::kRefineThenReset, 99, 100));
    EXPECT_FALSE(Node::TracesAt(Node::kRefineFixedCount, 0, 0));
    EXPECT_TRUE(Node::TracesAt(Node::kRefineFixedCount, 9, 10));
    EXPECT_TRUE(Node::TracesAt(Node::kRefineThenReset, 10, 10));
    EXPECT_TRUE(Node::EmitsAt(false, 0, 5, 100));
    EXPECT_FALSE(Node::EmitsAt(true, 5, 5, 100));
    EXPECT_TRUE(Node::EmitsAt(true, 6, 5, 100));
    EXPECT_TRUE(Node::EmitsAt(true, 99, 200, 100)) << "within one of the maximum";
    EXPECT_EQ(Node::GroupsFor(61), 8u);
    EXPECT_EQ(Node::GroupsFor(64), 8u);
}

} // namespace
} // namespace Halvenmark::Fwd
