/*
 * Places curve points by hand and checks what the node makes of them: positions on the curve, the
 * point or segment nearest a position, and pixels read back after drawing. The first test needs no
 * device. The others share a fixture that creates its node only when there is a device, so each
 * asks NoDevice() before touching it. The build and pass counters run on through a test, so the
 * order of its calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "D3D11/RenderTargetStack.h"
#include "Fwd/TextureGenerators/CurveMaskGeneratorNode.h"
#include "GeneratorGLTestSupport.h"

// The curve mask: the closed Hermite curve through its points, picking
// points and segments, and on the software rasteriser the filled curve and
// when it is rebuilt.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

// Writes each number both as the envelope's set value and as its current value, so the point holds
// at once, without an evaluation. The order is position x, y, then tangent x, y.
void PlaceCurvePoint(CurveMaskGeneratorNode& node, float x, float y, float tx = 0.0f, float ty = 0.0f)
{
    CurveMaskGeneratorNode::CurvePoint& point = node.AddPoint();
    const float values[4] = {x, y, tx, ty};
    for (int32_t j = 0; j < 4; ++j)
    {
        point.envelopes[j].SetValue(values[j]);
        point.envelopes[j].m_currentValue = values[j];
    }
}

TEST(CurveMaskCurveTest, SegmentsJoinThePointsAndPickingFindsPointsAndSegments)
{
    CurveMaskGeneratorNode node;
    PlaceCurvePoint(node, -0.5f, -0.5f);
    PlaceCurvePoint(node, 0.5f, -0.5f);
    PlaceCurvePoint(node, -0.5f, 0.5f, 0.0f, 0.0f);
    // Zero tangents: straight sides, the last segment back to the first point.
    const Core::Vector2 mid = node.CurveAt(1, 0.5f);
    EXPECT_NEAR(mid.x, 0.0f, 1e-6f);
    EXPECT_NEAR(mid.y, 0.0f, 1e-6f);
    // Segment 2 starts at the last point, so its end has to be point 0 again: the index after the
    // last wraps to the first.
    const Core::Vector2 end = node.CurveAt(2, 1.0f);
    EXPECT_NEAR(end.x, -0.5f, 1e-6f);
    EXPECT_NEAR(end.y, -0.5f, 1e-6f);
    // A tangent bends the segment out of its chord.
    node.GetPoint(0).envelopes[3].m_currentValue = 1.0f;
    // The start tangent's Hermite weight, t^3 - 2t^2 + t, is 0.140625 at 0.25, so an upward
    // tangent lifts the curve off the flat side at -0.5.
    EXPECT_GT(node.CurveAt(0, 0.25f).y, -0.5f);
    // Back to zero, since the picking cases below count on straight sides.
    node.GetPoint(0).envelopes[3].m_currentValue = 0.0f;

    struct Case
    {
        float x, y;
        int32_t point, segment;
    };
    const Case cases[] = {{-0.505f, -0.5f, 0, 0},  // within 0.01 of point 0 (and of both its segments' samples)
                          {0.5f, -0.48f, -1, -1},  // 0.02 from point 1, over 0.01 from every sample
                          {0.0f, -0.495f, -1, 0},  // near the bottom segment
                          {0.005f, 0.0f, -1, 1},   // near the slanted segment's middle sample
                          {0.3f, 0.3f, -1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(node.FindNearestPoint({c.x, c.y}), c.point);
        // Near point 0 the samples of segments 0 and 2 are equally close, and the lower index is
        // expected.
        EXPECT_EQ(node.FindNearestSegment({c.x, c.y}), c.segment);
    }
    CurveMaskGeneratorNode empty;
    EXPECT_EQ(empty.FindNearestPoint({0, 0}), -1);
    EXPECT_EQ(empty.FindNearestSegment({0, 0}), -1);
}

constexpr uint32_t kCurveSide = 32;

class CurveMaskGeneratorGLTest : public GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<LiveGenerator<CurveMaskGeneratorNode>>();
        m_node->m_width = m_node->m_height = int32_t(kCurveSide);
        m_node->m_blendMode = 0;
    }
    void ReleaseNodes() override { m_node.reset(); }
    Image Generated()
    {
        m_node->m_settingsChanged = true;
        m_node->Generate(m_ctx);
        D3D11::RenderTarget* target = m_node->GetOutputTarget();
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns an Image.
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // Adds up the red channel. With 1 inside the mask and 0 outside, the total is the number of
    // covered pixels.
    static double Total(const Image& image)
    {
        double total = 0.0;
        for (const Pixel& p : image.pixels)
            total += p[0];
        return total;
    }

    std::unique_ptr<CurveMaskGeneratorNode> m_node;
};

TEST_F(CurveMaskGeneratorGLTest, TwoPointsDrawNothingAndThreeFillAStraightSidedTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    PlaceCurvePoint(*m_node, -0.5f, -0.5f);
    PlaceCurvePoint(*m_node, 0.5f, 0.5f);
    const Image line = Generated();
    // Each segment gives 21 samples, and two points make two segments, there and back: 42 samples
    // that enclose no area.
    EXPECT_EQ(m_node->GetSamples().GetCount(), 42);
    EXPECT_EQ(m_node->m_passesDrawn, 0);
    EXPECT_EQ(Total(line), 0.0);

    PlaceCurvePoint(*m_node, -0.5f, 0.5f);
    const Image triangle = Generated();
    EXPECT_EQ(m_node->GetSamples().GetCount(), 63);
    EXPECT_EQ(m_node->m_passesDrawn, 1);
    // Half of the 16 x 16 square: the upper-left triangle.
    EXPECT_NEAR(Total(triangle), 128.0, 2.0);
    // Pixel 10 has its centre at 10.5 / 32 * 2 - 1 = -0.34, so (10, 10) is clip position (-0.34,
    // 0.34), inside the triangle. (21, 21) lies across the diagonal and (2, 2) outside the square.
    EXPECT_NEAR(triangle.At(10, 10)[0], 1.0f, 0.01f);
    EXPECT_EQ(triangle.At(21, 21)[0], 0.0f);
    EXPECT_EQ(triangle.At(2, 2)[0], 0.0f);
}

TEST_F(CurveMaskGeneratorGLTest, AnAnimatedCurveRebuildsEach2DFrameAndTheVolumeOnlyAfterAChange)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}})
        PlaceCurvePoint(*m_node, x, y);
    m_node->m_animated = true;
    (void)Generated();
    (void)Generated();
    EXPECT_EQ(m_node->m_builds, 2);
    D3D11::VolumeTextureLease volume = ClearedVolume(8, 8, 2);
    ASSERT_TRUE(volume);
    D3D11::VolumeTexture* slot = volume.Get();
    m_node->Generate3D(m_ctx, slot);
    EXPECT_EQ(m_node->m_builds, 2);
    m_node->m_dirty = true;
    m_node->Generate3D(m_ctx, slot);
    EXPECT_EQ(m_node->m_builds, 3);
    EXPECT_EQ(m_node->m_passesDrawn, 4);
    // Still animated, not dirty: the volume keeps the last rebuild.
    m_node->Generate3D(m_ctx, slot);
    EXPECT_EQ(m_node->m_builds, 3);
}

TEST_F(CurveMaskGeneratorGLTest, OutlinesOfLongCurvesStopAtTheBuffersEnd)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease target = ClearedTarget(16, 16);
    ASSERT_TRUE(target);
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    ASSERT_TRUE(m_ctx.Services()->TargetStack().Push(targets, 1, nullptr, false));
    const struct
    {
        int32_t points;
        uint32_t segments;
    } cases[] = {{1, 0}, {3, 60}, {409, 8180}, {500, 8192}};
    // A segment takes 20 lines, so 409 points give 8180 and still fit, while 500 would need 10000
    // and stop at 8192.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.points);
        m_node->ClearPoints();
        for (int32_t i = 0; i < c.points; ++i)
        {
            const float a = 6.2831853f * float(i) / float(c.points);
            PlaceCurvePoint(*m_node, 0.5f * std::cos(a), 0.5f * std::sin(a));
        }
        m_node->RenderBoundingBox(m_ctx);
        // EXPECT lets the loop go on after a mismatch, so the target pushed above still gets
        // popped.
        EXPECT_EQ(m_node->m_outlineSegments, c.segments);
    }
    (void)m_ctx.Services()->TargetStack().Pop();
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
