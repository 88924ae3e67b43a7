/*
 * Drives a node that draws a line from each source node to each destination node, and checks it at
 * three depths: the buffers after BuildLines, the element queued by SubmitRenderJobs, and the
 * pixels of a whole scene frame. Positions and normals are read back as four floats a vertex, with
 * two vertices to a segment. The fixture owns both the line node and the points it connects, so
 * links are cleared before either is freed. Tests that need the GPU skip themselves when there is
 * no device, as SetUp then makes no node.
 */
#include "Fwd/Geometry/LineGeometryNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The line node's buffers against the lines computed here from the
// connected nodes' world positions, its elements, and its lines drawn by
// the material uber-shader through a scene's frame.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Test::FixedCamera;
using Test::kFrameSize;
using Node = LineGeometryNode;

struct Point
{
    float x, y, z;
};

// The loader links nodes by input name; the envelopes follow the
// transform's with "Visible", then the line block's.
TEST(LineGeometryNodeTest, InputsAndEnvelopesInTheirOrder)
{
    Node node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 1987u);
    Core::NodeInput* inputs[16] = {};
    const int32_t count = node.GetInputs(inputs, 16);
    // More inputs may follow the five pinned here; the assert keeps the loop below off null
    // entries.
    ASSERT_GE(count, 5);
    const char* expected[5] = {"Line Source Nodes", "Line Destination Nodes", "Transform Modifiers", "Target Node",
                               "Local Transform Override"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), expected[i]);
    Scenegraph::Node a, b;
    node.ConnectInputByName(&a, "Line Source Nodes");
    node.ConnectInputByName(&b, "Line Destination Nodes");
    EXPECT_EQ(node.m_sources.GetNode(0), &a);
    EXPECT_EQ(node.m_destinations.GetNode(0), &b);

    // A plain node tells how many envelopes the transform part has, so no number is fixed here:
    // with n of them, index n must be the visibility and n + 1 the first of the line block.
    Scenegraph::Node plain;
    Core::Envelope* base[64] = {};
    const int32_t baseCount = plain.GetEnvelopes(base, 64);
    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 64);
    ASSERT_EQ(envelopeCount, baseCount + 1 + HalvenmarkResource::LineParameters::kEnvelopeCount);
    EXPECT_EQ(envelopes[baseCount], &node.m_visible);
    EXPECT_EQ(envelopes[baseCount + 1], &node.m_lineParameters.m_linesVisible);
    // a and b were declared after node and are therefore destroyed before it, so the lists must
    // let go of them first.
    node.m_sources.ClearNodes();
    node.m_destinations.ClearNodes();
}

class LineGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be looked
        // for here. m_node then stays null, which is what TearDown tests.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Node>();
        m_node->SetEndTime(kLongTime);
    }
    void TearDown() override
    {
        if (m_node)
        {
            // Bindings go first, then the links, then the node. m_points is a member and is freed
            // only after TearDown has returned, so the points are still alive while the lists are
            // cleared.
            m_context->ClearState();
            m_node->m_sources.ClearNodes();
            m_node->m_destinations.ClearNodes();
            m_node.reset();
        }
        D3D11GLTest::TearDown();
    }

    // A plain node placed at the point.
    Scenegraph::Node& At(const Point& p)
    {
        // Each point has its own allocation, so a reference handed out earlier stays valid when
        // the vector grows.
        m_points.push_back(std::make_unique<Scenegraph::Node>());
        // Written straight into the world matrix and not through the position envelopes, so
        // BuildLines can read the point with no transform update before it.
        m_points.back()->m_worldMatrix.SetTranslation(p.x, p.y, p.z);
        return *m_points.back();
    }
    // Reads the whole buffer, so the size of the result is the size of the buffer. The tests rely
    // on this to show that a buffer is exactly as large as its lines need.
    std::vector<float> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer->m_buffer.Get());
    }
    // Vertex v starts at float 4 * v, so vertex 3 starts at float 12. The fourth float must be
    // exactly 0, for positions and normals alike. The assert returns only from this helper: a
    // buffer that is too short fails here, but the calling test goes on.
    static void ExpectVertex(const std::vector<float>& values, size_t v, const Point& p)
    {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        ASSERT_GE(values.size(), 4 * v + 4);
        EXPECT_NEAR(values[4 * v], p.x, 1e-5f);
        EXPECT_NEAR(values[4 * v + 1], p.y, 1e-5f);
        EXPECT_NEAR(values[4 * v + 2], p.z, 1e-5f);
        EXPECT_EQ(values[4 * v + 3], 0.0f);
    }

    std::unique_ptr<Node> m_node;
    std::vector<std::unique_ptr<Scenegraph::Node>> m_points;
    RenderContext m_ctx;
};

TEST_F(LineGeometryNodeGLTest, EverySourceMeetsEveryDestinationInConnectionOrder)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Point sources[2] = {{0, 0, 0}, {1, 2, 3}};
    const Point destinations[3] = {{4, 0, 0}, {0, -2, 0}, {-1, 5, 7}};
    for (const Point& s : sources)
        m_node->m_sources.AddNode(&At(s));
    for (const Point& d : destinations)
        m_node->m_destinations.AddNode(&At(d));
    m_node->BuildLines();
    // 2 sources by 3 destinations give 6 lines of one segment. Vertices are not shared between
    // lines, so there are 12 of them: 48 floats of positions and, at two floats each, 24 of uvs.
    ASSERT_EQ(m_node->GetLineCount(), 6u);
    ASSERT_EQ(m_node->GetSegmentCount(), 1u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_vertexCount, 12u);
    EXPECT_EQ(m_node->GetLineGeometry()->m_topology, 2u);
    const std::vector<float> positions = Read(m_node->GetPositions());
    const std::vector<float> normals = Read(m_node->GetNormals());
    ASSERT_EQ(positions.size(), 48u);
    for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 3; ++d)
        {
            const size_t line = size_t(3 * s + d);
            ExpectVertex(positions, 2 * line, sources[s]);
            ExpectVertex(positions, 2 * line + 1, destinations[d]);
            // The normals carry the unit direction from source to destination, the same at both
            // ends: (0, 0, 0) to (4, 0, 0) gives (1, 0, 0). No pair here shares a position, so the
            // division by the length is defined.
            const Point delta{destinations[d].x - sources[s].x, destinations[d].y - sources[s].y,
                              destinations[d].z - sources[s].z};
            const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
            const Point unit{delta.x / length, delta.y / length, delta.z / length};
            ExpectVertex(normals, 2 * line, unit);
            ExpectVertex(normals, 2 * line + 1, unit);
        }
    const std::vector<float> uvs = Read(m_node->GetUvs());
    ASSERT_EQ(uvs.size(), 24u);
    for (float uv : uvs)
        EXPECT_EQ(uv, 0.0f);
}

TEST_F(LineGeometryNodeGLTest, SubdivisionsCutEachLineIntoEqualSegments)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_sources.AddNode(&At({0, 0, 0}));
    m_node->m_destinations.AddNode(&At({8, -4, 2}));
    struct Case
    {
        int32_t requested;
        uint32_t segments;
    };
    // One node is rebuilt for all rows, so the buffers have to grow from one segment to four and
    // shrink back again. Requests below 1 count as 1.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{-3, 1}})
    {
        SCOPED_TRACE(testing::Message() << "requested " << c.requested);
        m_node->m_requestedSegments = c.requested;
        m_node->BuildLines();
        ASSERT_EQ(m_node->GetSegmentCount(), c.segments);
        // The corrected number is written back to the request itself: after -3 the field reads 1.
        EXPECT_EQ(m_node->m_requestedSegments, int32_t(c.segments));
        const std::vector<float> positions = Read(m_node->GetPositions());
        // Two vertices of four floats make 8 floats a segment, so four segments give 32.
        ASSERT_EQ(positions.size(), 8u * c.segments);
        for (uint32_t k = 0; k < c.segments; ++k)
        {
            // Neighbouring segments each store the point they share. With four segments, k = 1
            // covers 0.25 to 0.5 of the line, from (2, -1, 0.5) to (4, -2, 1).
            const float a = float(k) / float(c.segments);
            const float b = float(k + 1) / float(c.segments);
            ExpectVertex(positions, 2 * k, {8 * a, -4 * a, 2 * a});
            ExpectVertex(positions, 2 * k + 1, {8 * b, -4 * b, 2 * b});
        }
        // Each segment's record names its two vertices, for the line
        // renderers that read the lines as a line list.
        ASSERT_NE(m_node->GetLineIndices(), nullptr);
        const std::vector<uint32_t> pairs = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, m_node->GetLineIndices()->m_buffer.Get());
        ASSERT_EQ(pairs.size(), 4u * c.segments);
        // A record is four integers with the last two zero: segment 3 reads {6, 7, 0, 0}.
        for (uint32_t k = 0; k < c.segments; ++k)
            EXPECT_EQ((std::vector<uint32_t>(pairs.begin() + 4 * k, pairs.begin() + 4 * k + 4)),
                      (std::vector<uint32_t>{2 * k, 2 * k + 1, 0, 0}));
    }
}

TEST_F(LineGeometryNodeGLTest, ANodeLinkedToItselfGivesAZeroLineWithAZeroNormal)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Both ends coincide, so the length is zero and a plain division by it would give NaN. A NaN
    // fails EXPECT_NEAR, so the zero normal expected below also rules that out.
    Scenegraph::Node& both = At({1.5f, -2.0f, 3.0f});
    m_node->m_sources.AddNode(&both);
    m_node->m_destinations.AddNode(&both);
    m_node->BuildLines();
    ASSERT_EQ(m_node->GetLineCount(), 1u);
    const std::vector<float> positions = Read(m_node->GetPositions());
    const std::vector<float> normals = Read(m_node->GetNormals());
    for (size_t v : {0u, 1u})
    {
        ExpectVertex(positions, v, {1.5f, -2.0f, 3.0f});
        ExpectVertex(normals, v, {0, 0, 0});
    }
}

TEST_F(LineGeometryNodeGLTest, LinesFollowTheNodesAndRebuildOnlyWhenTheCountsChange)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Scenegraph::Node& source = At({0, 0, 0});
    m_node->m_sources.AddNode(&source);
    // A source without a destination makes no pair, so the build must leave no geometry at all,
    // not an empty one.
    m_node->BuildLines();
    EXPECT_EQ(m_node->GetLineGeometry(), nullptr);
    m_node->m_destinations.AddNode(&At({1, 0, 0}));
    m_node->BuildLines();
    BaseGeometry* first = m_node->GetLineGeometry();
    ASSERT_NE(first, nullptr);
    source.m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
    m_node->BuildLines();
    // The same pointer shows that the geometry object was kept; the vertex read next shows that
    // its contents were still rewritten for the moved source.
    EXPECT_EQ(m_node->GetLineGeometry(), first);
    ExpectVertex(Read(m_node->GetPositions()), 0, {0, 3, 0});

    m_node->m_destinations.AddNode(&At({2, 0, 0}));
    m_node->BuildLines();
    EXPECT_EQ(m_node->GetLineCount(), 2u);
    // Back to no pairs: geometry and buffers must go, or the lines of the build before would still
    // be drawn.
    m_node->m_destinations.ClearNodes();
    m_node->BuildLines();
    EXPECT_EQ(m_node->GetLineGeometry(), nullptr);
    EXPECT_EQ(m_node->GetPositions(), nullptr);
    EXPECT_FALSE(m_node->HasGeometry());
}

// The node's world matrix is applied when drawing, so the vertices are
// held in its own space: the lines still end on the connected nodes.
TEST_F(LineGeometryNodeGLTest, APlacedLineNodeStillJoinsTheNodes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_worldMatrix.SetTranslation(10.0f, 0.0f, -1.0f);
    m_node->m_sources.AddNode(&At({0, 0, 0}));
    m_node->m_destinations.AddNode(&At({2, 1, 0}));
    m_node->BuildLines();
    const std::vector<float> positions = Read(m_node->GetPositions());
    // The node's translation is taken off each point: (0, 0, 0) seen from (10, 0, -1) is (-10, 0,
    // 1), and (2, 1, 0) is (-8, 1, 1).
    ExpectVertex(positions, 0, {-10, 0, 1});
    ExpectVertex(positions, 1, {-8, 1, 1});
}

TEST_F(LineGeometryNodeGLTest, SubmitAddsOneTransparentLineElement)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    // Nothing is connected yet, so the submit must pass without queuing an element.
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
    m_node->m_sources.AddNode(&At({0, 0, 0}));
    m_node->m_destinations.AddNode(&At({1, 1, 0}));
    // The two alphas multiply: 0.5 in the colour and 0.5 in the envelope give the 0.25 checked on
    // the element.
    m_node->m_lineParameters.m_lineColour[3] = 0.5f;
    m_node->m_lineParameters.m_linesAlpha.m_currentValue = 0.5f;
    struct Case
    {
        int32_t thick;
        float visible;
        const char* technique;
        int32_t drawFlag;
    };
    // The thick flag picks the technique. Visibility does not hold the element back: at 0 it is
    // still queued, only with its enabled flag at 0.
    for (const Case c : {Case{0, 1.0f, "LinesDefault", 1}, Case{1, 1.0f, "LinesExpandedDefault", 1},
                         Case{0, 0.0f, "LinesDefault", 0}})
    {
        SCOPED_TRACE(testing::Message() << c.technique << " visible " << c.visible);
        // Empties the queue between rows, or the count of one below would fail from the second row
        // on.
        manager.ResetFrame();
        m_node->m_lineParameters.m_thickLines = c.thick;
        m_node->m_visible.m_currentValue = c.visible;
        const int32_t objectIndex = m_ctx.m_objectIndex;
        m_node->SubmitRenderJobs(m_ctx, &manager);
        ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
        const auto* element = static_cast<const EffectRenderElement*>(manager.m_effectElements[0]);
        EXPECT_EQ(element->m_geometry, m_node->GetLineGeometry());
        EXPECT_STREQ(element->m_techniqueName, c.technique);
        EXPECT_EQ(element->m_transparent, 1);
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_state.m_deformContext.m_deformedVertices, m_node->GetPositions());
        EXPECT_EQ(element->m_state.m_deformContext.m_normals, m_node->GetNormals());
        EXPECT_EQ(element->m_state.m_deformContext.m_indices, nullptr);
        EXPECT_EQ(element->m_enabled, c.drawFlag);
        EXPECT_FLOAT_EQ(element->m_state.m_surface.m_colour.w, 0.25f);
        // A submit takes one object index and leaves the shared context as the next node expects
        // it: no deformed vertices, and the draw flag at 1 even after the row that hid the lines.
        // The element therefore has to carry its own copy of the state.
        EXPECT_EQ(m_ctx.m_objectIndex, objectIndex + 1);
        EXPECT_EQ(m_ctx.m_objectDeformContext.m_deformedVertices, nullptr);
        EXPECT_EQ(m_ctx.m_drawFlag, 1);
    }
    manager.ResetFrame();
}

// A child deformer works on a scratch copy of the lines: the element draws
// the copy, the node's own positions stay as written and serve as the
// undeformed ones, and the copy goes back to the cache after the frame.
TEST_F(LineGeometryNodeGLTest, AChildDeformerBendsACopyTheElementDraws)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // This base deformer leaves the vertices as they are, so the copy can be compared with the
    // node's positions value for value.
    BaseObjectDeformerNode deformer;
    deformer.SetEndTime(kLongTime);
    m_node->AddChild(&deformer);
    m_node->m_sources.AddNode(&At({0, 0, 0}));
    m_node->m_destinations.AddNode(&At({1, 2, 3}));
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    const auto* element = static_cast<const EffectRenderElement*>(manager.m_effectElements[0]);
    const ObjectDeformContext& drawn = element->m_state.m_deformContext;
    ASSERT_NE(drawn.m_deformedVertices, nullptr);
    EXPECT_NE(drawn.m_deformedVertices, m_node->GetPositions());
    EXPECT_EQ(drawn.m_undeformedVertices, m_node->GetPositions());
    EXPECT_NE(drawn.m_normals, m_node->GetNormals());
    EXPECT_EQ(Read(drawn.m_deformedVertices), Read(m_node->GetPositions()));
    // The job was queued along with the element. No frame runs here, so it is run by hand, and
    // only after the last look at the element, whose buffers it gives back.
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 1);
    manager.RenderPostRenderOperations(m_ctx);
    manager.ResetFrame();
    // The deformer is a local, while m_node lives until TearDown, so it must leave the child list
    // before it is destroyed.
    m_node->RemoveChild(&deformer);
}

TEST_F(LineGeometryNodeGLTest, BoundsShowAsABoxOnceTheLinesExist)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Before a build there is nothing to enclose, so no draw is recorded.
    m_node->RenderBoundingBox(m_ctx);
    EXPECT_EQ(m_node->GetBoundingBoxRenderer().GetDraws().GetCount(), 0);
    m_node->m_sources.AddNode(&At({0, 0, 0}));
    m_node->m_destinations.AddNode(&At({1, 1, 0}));
    m_node->BuildLines();
    m_node->RenderBoundingBox(m_ctx);
    const auto& draws = m_node->GetBoundingBoxRenderer().GetDraws();
    ASSERT_EQ(draws.GetCount(), 1);
    EXPECT_FLOAT_EQ(draws[0].m_colour.w, 0.8f);
}

// Two nodes in a scene joined by a line across the frame: the pixels on
// the projected line show the line colour, those away from it stay clear.
TEST_F(LineGeometryNodeGLTest, TheSceneDrawsTheLineWhereTheCameraProjectsIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    // Filled in the block below and checked after it, when the scene and its nodes are already
    // gone.
    std::vector<uint8_t> pixels;
    {
        Scene scene;
        FixedCamera camera;
        // These ends are placed through their position envelopes and not by writing the world
        // matrix, because they are children of the scene's root and its frame updates their
        // transforms.
        Scenegraph::Node from, to;
        for (Scenegraph::Node* end : {&from, &to})
            end->SetEndTime(kLongTime);
        // y 0.1 projects to row 15.2: the line covers row 15 only.
        from.GetTransformEnvelope(Scenegraph::Node::PositionX)->SetValue(-1.0f);
        to.GetTransformEnvelope(Scenegraph::Node::PositionX)->SetValue(1.0f);
        for (Scenegraph::Node* end : {&from, &to})
        {
            end->GetTransformEnvelope(Scenegraph::Node::PositionY)->SetValue(0.1f);
            end->GetTransformEnvelope(Scenegraph::Node::PositionZ)->SetValue(1.0f);
        }
        Node lines;
        lines.SetEndTime(kLongTime);
        lines.m_sources.AddNode(&from);
        lines.m_destinations.AddNode(&to);
        // Whole steps of an 8-bit channel, so the target can hold them without rounding; the three
        // differ, so swapped channels would show.
        const float colour[4] = {51.0f / 255.0f, 204.0f / 255.0f, 102.0f / 255.0f, 1.0f};
        for (int c = 0; c < 4; ++c)
            lines.m_lineParameters.m_lineColour[c] = colour[c];
        scene.m_root.SetEndTime(kLongTime);
        for (Scenegraph::BaseNode* child : {static_cast<Scenegraph::BaseNode*>(&camera),
                                            static_cast<Scenegraph::BaseNode*>(&from),
                                            static_cast<Scenegraph::BaseNode*>(&to),
                                            static_cast<Scenegraph::BaseNode*>(&lines)})
            scene.m_root.AddChild(child);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;

        D3D11::RenderTarget* frame = cache.GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // Copied out while the target is still locked, since the cache may hand it out again once
        // it is unlocked.
        pixels = D3D11GLTest::Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(frame);
        // The children are locals declared after the scene and are destroyed before it, so the
        // root must drop them here. The line node is declared after both its ends and goes before
        // them, so its lists need no clearing.
        scene.m_root.ClearChildren();
    }
    // Also keeps the indexing below inside the vector if the read came back short.
    ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
    const uint8_t expected[3] = {51, 204, 102};
    int lit = 0;
    for (uint32_t y = 0; y < kFrameSize; ++y)
        for (uint32_t x = 0; x < kFrameSize; ++x)
        {
            // Three zones: columns 9 to 22 of row 15 must show the colour, pixels outside rows 14
            // to 16 or columns 7 to 25 must be black, and the rim between the two is not judged.
            const uint8_t* p = &pixels[(size_t(y) * kFrameSize + x) * 4];
            // Columns 8 to 24 lie under the line; its ends may round either way.
            if (y == 15 && x >= 9 && x <= 22)
            {
                ++lit;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], expected[c], 1) << "pixel " << x << ", " << y;
            }
            else if (y < 14 || y > 16 || x < 7 || x > 25)
            {
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(p[c], 0) << "pixel " << x << ", " << y;
            }
        }
    // Counts the pixels checked, not those that matched: 22 - 9 + 1 = 14 shows that the loop
    // covered the whole span.
    EXPECT_EQ(lit, 14);
}

} // namespace
} // namespace Halvenmark::Fwd
