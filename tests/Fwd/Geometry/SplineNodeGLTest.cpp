/*
 * Feeds knots to a spline node and checks the result at three depths: the vertex and knot buffers
 * read back from the GPU, the element queued for drawing, and the pixels of a whole scene frame.
 * SetKnots fills the node directly, while the last test lets connected nodes supply the path.
 * RenderFrame builds a temporary scene around the node with a fixed camera, so expected pixel
 * positions can be worked out by hand. Links to local nodes and textures have to be cut before
 * those objects go away.
 */
#include "Fwd/Geometry/SplineNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The drawable spline: how its fixed vertex budget splits between the
// curve and the up markers, the knot records it uploads, the technique it
// picks, and its curve drawn through a scene's frame in the constant
// colour and along a ramp image.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Test::FixedCamera;
using Test::kFrameSize;
using Spline = SplineNode;

// Knots along x at the height, each segment heading straight for the next
// (no tangents), every value distinct so a record shows where it came from.
std::vector<Scenegraph::SplinePoint> StraightKnots(int32_t count, float y)
{
    // A negative count gives an empty vector, and both loops below then do nothing.
    std::vector<Scenegraph::SplinePoint> knots(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
    {
        Scenegraph::SplinePoint& k = knots[size_t(i)];
        // The x values run evenly from -1 to 1: three knots land on -1, 0 and 1. The inner max
        // keeps a single knot from dividing by zero and leaves it at -1.
        k.m_position = Core::Vector3(-1.0f + 2.0f * float(i) / float(std::max(count - 1, 1)), y, 1.0f);
        k.m_tangent = Core::Vector3(0.01f * float(i), 0.0f, 0.0f);
        k.m_scale = Core::Vector3(1.0f + float(i), 2.0f, 3.0f);
        k.m_up = Core::Vector3(0.0f, 1.0f, 0.0f);
    }
    // A second pass is needed because each knot copies from its successor, which the first pass
    // has not filled yet. The last knot has no successor, so the index is clamped and it names
    // itself as next.
    for (int32_t i = 0; i < count; ++i)
    {
        const size_t next = size_t(std::min(i + 1, count - 1));
        knots[size_t(i)].m_nextPosition = knots[next].m_position;
        knots[size_t(i)].m_nextTangent = knots[next].m_tangent;
    }
    return knots;
}

class SplineNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Spline>();
        m_node->SetEndTime(kLongTime);
        m_video.SetEndTime(kLongTime);
    }
    void TearDown() override
    {
        if (m_node)
        {
            m_context->ClearState();
            // The node's link to m_video is cut before the node goes, and the video's texture
            // pointer is cleared before m_textures drops the reference behind it.
            m_node->m_colourSource.ClearNodes();
            m_node.reset();
            m_video.m_outputTexture = nullptr;
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }

    // Building right after setting the points means the knot buffer can be read without submitting
    // a frame first.
    void SetKnots(int32_t count, float y = 0.0f)
    {
        const std::vector<Scenegraph::SplinePoint> knots = StraightKnots(count, y);
        m_node->SetPoints(knots.data(), count);
        m_node->BuildSpline();
    }
    // A one-row texture of the colours, left to right.
    D3D11::Texture* Ramp(const std::vector<uint32_t>& rgba)
    {
        // Each colour's lowest byte is red, so 0xFF0000FF is opaque red and 0xFFFF0000 opaque
        // blue. The row pitch is four bytes a colour.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        EXPECT_TRUE(texture->Create(uint32_t(rgba.size()), 1, 1, Format::R8G8B8A8_Unorm, false, rgba.data(),
                                    uint32_t(4 * rgba.size())));
        return texture;
    }
    // Each vertex comes back as four floats: position x, y, z and its place along the ramp. Vertex
    // n therefore starts at float 4 * n.
    std::vector<float> Vertices()
    {
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context,
                                                        m_node->GetVertexBuffer()->m_vertexBuffer.Get());
    }
    // Draws one frame of a scene made only for this call and returns its RGBA bytes row by row, or
    // an empty vector when no target could be had. Nodes in the list are added before the spline,
    // and the spline is the last child.
    std::vector<uint8_t> RenderFrame(std::initializer_list<Scenegraph::BaseNode*> more = {})
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        std::vector<uint8_t> pixels;
        Scene scene;
        FixedCamera camera;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        for (Scenegraph::BaseNode* child : more)
            scene.m_root.AddChild(child);
        scene.m_root.AddChild(m_node.get());
        // The paths are rebuilt only after every child is in place, so they cover the whole tree.
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        D3D11::RenderTarget* frame = cache.GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        // The method returns a value, so gtest's ASSERT macros cannot be used here. The failure is
        // recorded by EXPECT and the empty result then trips the callers' size check.
        if (!frame)
            return pixels;
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // The pixels are copied out while the target is still locked; after UnlockRenderTarget the
        // cache may give it to someone else.
        pixels = D3D11GLTest::Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(frame);
        // The spline and the nodes passed in outlive this local scene, so they are detached from
        // its root before it is destroyed.
        scene.m_root.ClearChildren();
        return pixels;
    }

    std::unique_ptr<Spline> m_node;
    VideoProcessingBaseNode m_video;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    RenderContext m_ctx;
};

TEST_F(SplineNodeGLTest, OneKnotDrawsNothingAndUploadsNoKnots)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetKnots(1);
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
    EXPECT_EQ(m_node->GetGeometry(), nullptr);
    EXPECT_EQ(m_node->GetKnotBuffer(), nullptr);
    // Bounds are six floats, the minimum x, y, z and then the maximum. With no curve to measure
    // they fall back to -1 and 1.
    float bounds[6];
    m_node->GetGeneratedBounds(bounds);
    EXPECT_EQ(bounds[0], -1.0f);
    EXPECT_EQ(bounds[5], 1.0f);
}

// Four markers a knot come out of the 8,192 segments while they fit; from
// 2,048 knots on the whole budget is curve.
TEST_F(SplineNodeGLTest, TheVertexBudgetSplitsBetweenCurveAndMarkers)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t knots;
        uint32_t curveSegments;
        uint32_t markers;
    };
    // Two knots take 4 * 2 = 8 markers and leave 8192 - 8 = 8184 curve segments. At 2,047 knots
    // the markers take 8,188 and the curve keeps 4; one knot more would leave the curve nothing,
    // so the markers are dropped altogether.
    for (const Case c : {Case{2, 8184, 8}, Case{5, 8172, 20}, Case{2047, 4, 8188}, Case{2048, 8192, 0},
                         Case{2100, 8192, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.knots << " knots");
        SetKnots(c.knots);
        RenderManager manager;
        m_node->SubmitRenderJobs(m_ctx, &manager);
        ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
        // Curve segments and markers are both separate lines of two vertices. Their sum is the
        // same in each case, which is why the total counts below do not depend on the split.
        EXPECT_EQ(m_node->GetCurveVertexCount(), 2 * c.curveSegments);
        EXPECT_EQ(m_node->GetMarkerVertexCount(), 2 * c.markers);
        EXPECT_EQ(m_node->GetGeometry()->m_vertexCount, Spline::kVertexCount);
        EXPECT_EQ(m_node->GetGeometry()->m_primitiveCount, Spline::kSegmentCount);
        manager.ResetFrame();
    }
}

TEST_F(SplineNodeGLTest, TheCurveJoinsItsSegmentsAndTheMarkersPointUp)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetKnots(3, 0.25f);
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    const std::vector<float> v = Vertices();
    ASSERT_EQ(v.size(), 4u * Spline::kVertexCount);
    const uint32_t curve = m_node->GetCurveVertexCount();
    // Three knots have 4 * 3 = 12 markers, so the curve keeps 8,180 segments, or 16,360 vertices.
    ASSERT_EQ(curve, 2u * (8192u - 12u));
    // The curve starts on the first knot and each segment starts where the
    // last one ended.
    EXPECT_NEAR(v[0], -1.0f, 1e-5f);
    EXPECT_NEAR(v[1], 0.25f, 1e-5f);
    EXPECT_EQ(v[3], 0.0f);
    // Segment s begins at vertex 2s, float 8s, and the segment before it ends one vertex, or four
    // floats, earlier. For s = 1, floats 8 to 10 must equal floats 4 to 6 exactly, or the curve
    // would show gaps.
    for (uint32_t s = 1; s < curve / 2; ++s)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(v[8 * s + c], v[8 * s - 4 + c]) << "segment " << s;
    // The last curve vertex is the far end, at ramp 1.
    EXPECT_NEAR(v[4 * (curve - 1)], 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(v[4 * (curve - 1) + 3], 1.0f);
    // A marker rises 0.2 along the up vector from its curve point.
    for (uint32_t m = 0; m < 12; ++m)
    {
        // The marker vertices follow directly after the curve's in the same buffer, base first and
        // tip second.
        const float* a = &v[4 * (curve + 2 * m)];
        const float* b = a + 4;
        EXPECT_FLOAT_EQ(a[0], b[0]);
        EXPECT_NEAR(b[1] - a[1], 0.2f, 1e-5f);
        // The ramp place counts from 1, so the first marker sits at 1/12 of the curve and the last
        // at its far end. None stands on the start.
        EXPECT_FLOAT_EQ(a[3], float(m + 1) / 12.0f);
    }
    float bounds[6];
    m_node->GetGeneratedBounds(bounds);
    EXPECT_NEAR(bounds[0], -1.0f, 1e-5f);
    EXPECT_NEAR(bounds[3], 1.0f, 1e-3f);
    // Minimum and maximum y are both the curve's height, although the markers reach 0.45: the
    // bounds measure the curve alone.
    EXPECT_NEAR(bounds[1], 0.25f, 1e-5f);
    EXPECT_NEAR(bounds[4], 0.25f, 1e-5f);
}

TEST_F(SplineNodeGLTest, KnotRecordsOf88BytesReadBack)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetKnots(3);
    D3D11::StructuredBuffer* buffer = m_node->GetKnotBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_elementSize, 88u);
    // The buffer has room for more than the knots in use: three knots get four records and five
    // get eight. Only the first three records are compared below.
    EXPECT_EQ(buffer->m_elementCount, 4u);
    const std::vector<float> records =
        Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer->m_buffer.Get());
    ASSERT_EQ(records.size(), 4u * 22u);
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(testing::Message() << "knot " << i);
        const Scenegraph::SplinePoint& k = m_node->GetPoint(i);
        const float* r = &records[size_t(i) * 22];
        // The order is that of the floats in the buffer, 22 * 4 = 88 bytes a record. The next
        // tangent comes before the knot's own, so a swap of the two would show here.
        const float expected[22] = {k.m_position.x,     k.m_position.y,     k.m_position.z,     k.m_nextPosition.x,
                                    k.m_nextPosition.y, k.m_nextPosition.z, k.m_nextTangent.x,  k.m_nextTangent.y,
                                    k.m_nextTangent.z,  k.m_tangent.x,      k.m_tangent.y,      k.m_tangent.z,
                                    k.m_up.x,           k.m_up.y,           k.m_up.z,           k.m_scale.x,
                                    k.m_scale.y,        k.m_scale.z,        k.m_startParameter, k.m_endParameter,
                                    k.m_startLength,    k.m_endLength};
        for (int f = 0; f < 22; ++f)
            EXPECT_EQ(r[f], expected[f]) << "float " << f;
    }
    // More knots than records: a bigger buffer; fewer: the same one.
    SetKnots(5);
    ASSERT_NE(m_node->GetKnotBuffer(), nullptr);
    EXPECT_EQ(m_node->GetKnotBuffer()->m_elementCount, 8u);
    D3D11::StructuredBuffer* eight = m_node->GetKnotBuffer();
    // Fewer knots must not shrink or replace the buffer; the same address shows that it was
    // reused.
    SetKnots(2);
    EXPECT_EQ(m_node->GetKnotBuffer(), eight);
}

TEST_F(SplineNodeGLTest, HidingTheSplineDropsTheDrawingButKeepsTheKnots)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetKnots(3);
    D3D11::StructuredBuffer* knots = m_node->GetKnotBuffer();
    // The flag is changed after the knots were built, so an unchanged buffer address shows that
    // hiding neither frees nor rebuilds them.
    m_node->m_showSpline = false;
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
    EXPECT_EQ(m_node->GetKnotBuffer(), knots);
}

TEST_F(SplineNodeGLTest, AColourSourceSwitchesToTheRampTechnique)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SetKnots(2);
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    const auto* solid = static_cast<const EffectRenderElement*>(manager.m_effectElements[0]);
    EXPECT_STREQ(solid->m_techniqueName, "RenderSolid");
    EXPECT_EQ(solid->m_effectShader, m_node->GetEffect());
    EXPECT_EQ(solid->m_node, m_node.get());
    // The queue is emptied so that the next submit is counted from zero; otherwise the count of 1
    // below would be 2.
    manager.ResetFrame();

    // One texel is enough, because only the choice of technique is checked and nothing is drawn.
    m_video.m_outputTexture = Ramp({0xFF00FF00u});
    m_node->m_colourSource.AddNode(&m_video);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    EXPECT_STREQ(static_cast<const EffectRenderElement*>(manager.m_effectElements[0])->m_techniqueName,
                 "RenderSolidRamp");
    manager.ResetFrame();
}

// A straight spline across the frame at y 0.1 (row 15): its pixels take the
// constant colour, or with a ramp the ramp's colour at their place along
// the curve.
TEST_F(SplineNodeGLTest, TheFrameShowsTheCurveInItsColourOrAlongTheRamp)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The camera halves the world, so x from -1 to 1 becomes -0.5 to 0.5 in clip space, columns 8
    // to 24 of 32. Height 0.1 becomes 0.05, and (1 - 0.05) * 16 = 15.2 lies in row 15.
    SetKnots(2, 0.1f);
    m_node->m_showSpline = true;
    struct Case
    {
        bool ramp;
        uint8_t left[3];
        uint8_t right[3];
    };
    // The constant case has to run first: the ramp case links the colour source, and that link
    // stays until TearDown.
    for (const Case& c : {Case{false, {255, 179, 255}, {255, 179, 255}}, Case{true, {255, 0, 0}, {0, 0, 255}}})
    {
        SCOPED_TRACE(c.ramp ? "ramp" : "constant");
        if (c.ramp)
        {
            // Four texels: red, red, blue, blue; the first and last quarter
            // of the curve are pure.
            m_video.m_outputTexture = Ramp({0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u});
            m_node->m_colourSource.AddNode(&m_video);
        }
        const std::vector<uint8_t> pixels = RenderFrame();
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        auto at = [&](uint32_t x, uint32_t y) { return &pixels[(size_t(y) * kFrameSize + x) * 4]; };
        // The curve spans columns 8 to 24: the first and last few are the
        // pure ends of the ramp.
        for (uint32_t x : {9u, 10u})
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(at(x, 15)[ch], c.left[ch], 1) << "column " << x;
        // Column 21 has its centre at (21.5 - 8) / 16 = 0.84 of the curve, well inside the blue
        // half of the ramp.
        for (uint32_t x : {21u, 22u})
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(at(x, 15)[ch], c.right[ch], 1) << "column " << x;
        int drawn = 0;
        for (uint32_t y = 0; y < kFrameSize; ++y)
            for (uint32_t x = 0; x < kFrameSize; ++x)
            {
                const bool black = at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0;
                // Columns 9 to 22 of row 15 must all be drawn, which makes 14 pixels. A border
                // around the curve, rows 14 to 16 and columns 7 to 25, is left unjudged because
                // line ends and rounding may touch it; beyond it everything must be black.
                if (y == 15 && x >= 9 && x <= 22)
                    drawn += black ? 0 : 1;
                else if (y < 14 || y > 16 || x < 7 || x > 25)
                {
                    EXPECT_TRUE(black) << "pixel " << x << ", " << y;
                }
            }
        EXPECT_EQ(drawn, 14);
    }
}

// The document's spline runs through connected nodes: the frame rebuilds
// the path from them and draws it without any call from outside.
TEST_F(SplineNodeGLTest, ConnectedNodesDriveTheCurveTheFrameDraws)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Scenegraph::Node from, to;
    for (Scenegraph::Node* end : {&from, &to})
    {
        end->SetEndTime(kLongTime);
        // Height 0.1, depth 1 and the x values -1 and 1 repeat the line of SetKnots(2, 0.1f), so
        // the same row and columns can be checked.
        end->GetTransformEnvelope(Scenegraph::Node::PositionY)->SetValue(0.1f);
        end->GetTransformEnvelope(Scenegraph::Node::PositionZ)->SetValue(1.0f);
        m_node->m_splineNodes.AddNode(end);
    }
    from.GetTransformEnvelope(Scenegraph::Node::PositionX)->SetValue(-1.0f);
    to.GetTransformEnvelope(Scenegraph::Node::PositionX)->SetValue(1.0f);
    m_node->m_showSpline = true;
    // Both end nodes are also children of the scene, placed ahead of the spline that reads them.
    const std::vector<uint8_t> pixels = RenderFrame({&from, &to});
    // The links go before the first ASSERT, since a failed one returns at once and would leave the
    // spline linked to destroyed locals.
    m_node->m_splineNodes.ClearNodes();
    ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
    EXPECT_EQ(m_node->GetNumPoints(), 2);
    ASSERT_NE(m_node->GetKnotBuffer(), nullptr);
    int drawn = 0;
    for (uint32_t x = 9; x <= 22; ++x)
    {
        const uint8_t* p = &pixels[(size_t(15) * kFrameSize + x) * 4];
        // Red and blue at full value are enough to tell the curve from the black background; green
        // is not looked at.
        drawn += (p[0] == 255 && p[2] == 255) ? 1 : 0;
    }
    EXPECT_EQ(drawn, 14);
}

} // namespace
} // namespace Halvenmark::Fwd
