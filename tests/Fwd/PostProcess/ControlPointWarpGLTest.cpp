#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/Warp/BezierImageWarpNode.h"
#include "Fwd/PostProcess/Warp/FourPointImageWarpNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPostProcessProbe;
extern const size_t kPostProcessProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// The Bezier and four point warps: their patch and quadrilateral on the
// CPU, their meshes and overlays on the software rasteriser.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ControlPointWarpGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;
using StylisationTesting::TexelsNear;

constexpr Texel kClear = {0, 0, 0, 0};

// A smooth image with a different value in every channel, alpha included.
Image Gradient(uint32_t w, uint32_t h, float alpha = -1.0f)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {(x + 0.5f) / float(w), (y + 0.5f) / float(h), 0.25f + 0.5f * float(x) / float(w),
                             alpha >= 0.0f ? alpha : 0.2f + 0.6f * float(y) / float(h)});
    return image;
}

Image Mirrored(const Image& image)
{
    Image out(image.width, image.height, kClear);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            out.Set(x, y, image.At(image.width - 1 - x, y));
    return out;
}

BezierImageWarpNode::ControlNet DefaultNet()
{
    const Core::Vector2 corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const Core::Vector2 centres[4] = {{0.33f, 0.33f}, {0.66f, 0.33f}, {0.33f, 0.66f}, {0.66f, 0.66f}};
    return BezierImageWarpNode::BuildControlNet(corners, centres);
}

// The edge points lie on the lines between the corners at 0.67 / 0.33 and
// 0.34 / 0.66, so the default patch is near the identity but not on it:
// every mesh vertex lands within 0.004 of its own coordinate.
TEST(ControlPointWarpTest, DefaultPatchIsCloseToButNotTheIdentity)
{
    const BezierImageWarpNode::ControlNet net = DefaultNet();
    EXPECT_FLOAT_EQ(net[1].x, 0.33f);
    EXPECT_FLOAT_EQ(net[2].x, 0.66f);
    EXPECT_FLOAT_EQ(net[4].y, 0.33f);
    EXPECT_FLOAT_EQ(net[8].y, 0.66f);
    EXPECT_FLOAT_EQ(net[7].x, 1.0f);
    EXPECT_FLOAT_EQ(net[13].y, 1.0f);
    const uint32_t n = BezierImageWarpNode::kSubdivisions;
    double largest = 0.0;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i)
        {
            const float u = float(i) / float(n), v = float(j) / float(n);
            const Core::Vector2 p = BezierImageWarpNode::EvaluatePatch(net, u, v);
            largest = std::max({largest, std::fabs(double(p.x) - u), std::fabs(double(p.y) - v)});
        }
    EXPECT_LT(largest, 0.004);
    EXPECT_GT(largest, 1e-4);
}

// The corners of the patch are its corner points; the edges between them
// stay straight whatever the centres do.
TEST(ControlPointWarpTest, PatchCornersAndEdgesFollowTheCornerPoints)
{
    const Core::Vector2 corners[4] = {{0.1f, 0.2f}, {0.9f, 0.1f}, {0.2f, 0.8f}, {0.7f, 0.95f}};
    const Core::Vector2 centres[4] = {{0.5f, 0.5f}, {0.1f, 0.9f}, {0.9f, 0.1f}, {0.3f, 0.3f}};
    const BezierImageWarpNode::ControlNet net = BezierImageWarpNode::BuildControlNet(corners, centres);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 4; ++c)
    {
        const Core::Vector2 p = BezierImageWarpNode::EvaluatePatch(net, uv[c][0], uv[c][1]);
        EXPECT_NEAR(p.x, corners[c].x, 1e-6f) << c;
        EXPECT_NEAR(p.y, corners[c].y, 1e-6f) << c;
    }
    // Along the bottom edge the patch stays on the line from C0 to C1.
    for (float u : {0.25f, 0.5f, 0.8f})
    {
        const Core::Vector2 p = BezierImageWarpNode::EvaluatePatch(net, u, 0.0f);
        const float cross = (p.x - corners[0].x) * (corners[1].y - corners[0].y) -
                            (p.y - corners[0].y) * (corners[1].x - corners[0].x);
        EXPECT_NEAR(cross, 0.0f, 1e-6f) << u;
    }
    const Core::Vector2 quad[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (float u : {0.0f, 0.3f, 1.0f})
        for (float v : {0.0f, 0.6f, 1.0f})
        {
            const Core::Vector2 p = FourPointImageWarpNode::EvaluateQuad(quad, u, v);
            EXPECT_EQ(p.x, u);
            EXPECT_EQ(p.y, v);
        }
}

TEST(ControlPointWarpTest, EnvelopesListInPointOrder)
{
    BezierImageWarpNode bezier;
    Core::Envelope* envelopes[32] = {};
    ASSERT_EQ(bezier.GetEnvelopes(envelopes, 32), 18);
    EXPECT_EQ(envelopes[2], &bezier.m_centrePoints[0]);
    EXPECT_EQ(envelopes[9], &bezier.m_centrePoints[7]);
    EXPECT_EQ(envelopes[10], &bezier.m_cornerPoints[0]);
    EXPECT_EQ(envelopes[17], &bezier.m_cornerPoints[7]);
    FourPointImageWarpNode fourPoint;
    ASSERT_EQ(fourPoint.GetEnvelopes(envelopes, 32), 10);
    EXPECT_EQ(envelopes[2], &fourPoint.m_points[0]);
    EXPECT_EQ(envelopes[9], &fourPoint.m_points[7]);
}

class ControlPointWarpGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_bezier.reset();
        m_fourPoint.reset();
        m_probe.Reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    BezierImageWarpNode& Bezier()
    {
        m_bezier = std::make_unique<BezierImageWarpNode>();
        return *m_bezier;
    }
    FourPointImageWarpNode& FourPoint()
    {
        m_fourPoint = std::make_unique<FourPointImageWarpNode>();
        return *m_fourPoint;
    }

    std::unique_ptr<BezierImageWarpNode> m_bezier;
    std::unique_ptr<FourPointImageWarpNode> m_fourPoint;
    D3D11::SharedRef<BaseShader> m_probe;
};

// With their default points the four point warp gives the image back
// exactly and the Bezier warp within its small departure from the
// identity; both swap the sides when the left and right points trade
// places.
TEST_F(ControlPointWarpGLTest, DefaultsReproduceAndCrossedPointsMirror)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    StylisationTesting::ExpectImagesNear(Run(FourPoint(), input), input, 1e-5f);
    // 0.004 of the image is 0.064 pixels: a gradient of 1/16 a pixel
    // moves by less than 0.005.
    StylisationTesting::ExpectImagesNear(Run(Bezier(), input), input, 5e-3f);

    FourPointImageWarpNode& crossed = FourPoint();
    const float swapped[8] = {1, 0, 0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 8; ++i)
        crossed.m_points[i].m_currentValue = swapped[i];
    StylisationTesting::ExpectImagesNear(Run(crossed, input), Mirrored(input), 1e-5f);

    BezierImageWarpNode& bezier = Bezier();
    const float corners[8] = {1, 0, 0, 0, 1, 1, 0, 1};
    const float centres[8] = {0.67f, 0.33f, 0.34f, 0.33f, 0.67f, 0.66f, 0.34f, 0.66f};
    for (int i = 0; i < 8; ++i)
    {
        bezier.m_cornerPoints[i].m_currentValue = corners[i];
        bezier.m_centrePoints[i].m_currentValue = centres[i];
    }
    StylisationTesting::ExpectImagesNear(Run(bezier, input), Mirrored(input), 5e-3f);
}

// Folding a corner in leaves part of the frame uncovered: it is
// transparent black, while the covered part keeps the image.
TEST_F(ControlPointWarpGLTest, UncoveredPixelsAreTransparentBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    BezierImageWarpNode& bezier = Bezier();
    bezier.m_cornerPoints[6].m_currentValue = 0.5f;
    bezier.m_cornerPoints[7].m_currentValue = 0.5f;
    FourPointImageWarpNode& fourPoint = FourPoint();
    fourPoint.m_points[6].m_currentValue = 0.5f;
    fourPoint.m_points[7].m_currentValue = 0.5f;
    for (BasePostProcessNode* node : {static_cast<BasePostProcessNode*>(&bezier),
                                      static_cast<BasePostProcessNode*>(&fourPoint)})
    {
        const Image got = Run(*node, input);
        // The top-right corner of the frame (row 0 is the top).
        EXPECT_TRUE(TexelsNear(got.At(15, 0), kClear, 0.0f));
        EXPECT_TRUE(TexelsNear(got.At(13, 2), kClear, 0.0f));
        // The bottom-left corner still shows the image's own corner.
        EXPECT_TRUE(TexelsNear(got.At(0, 15), input.At(0, 15), 1e-2f));
    }
}

// The blend of the covered pixels mixes the warped image with the input
// under them; uncovered pixels stay clear whatever the blend.
TEST_F(ControlPointWarpGLTest, BlendMixesCoveredPixelsOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    FourPointImageWarpNode& fourPoint = FourPoint();
    // Mirrored, and squeezed to the lower half of the frame.
    const float points[8] = {1, 0, 0, 0, 1, 0.5f, 0, 0.5f};
    for (int i = 0; i < 8; ++i)
        fourPoint.m_points[i].m_currentValue = points[i];
    fourPoint.m_blendModeColour = kBlendBlend;
    fourPoint.m_blendModeAlpha = kBlendBlend;
    fourPoint.m_blendAmount.m_currentValue = 0.5f;
    const Image got = Run(fourPoint, input);
    for (uint32_t x = 0; x < 16; ++x)
    {
        SCOPED_TRACE(x);
        EXPECT_TRUE(TexelsNear(got.At(x, 3), kClear, 0.0f));
        // Row 12 sits at height 0.21875 of the frame, which the squeezed
        // mesh shows from mesh height 0.4375: halfway between input rows 8
        // and 9.
        const Texel warped = BilinearSampling::Sample(input, {1.0 - (x + 0.5) / 16.0, 1.0 - 0.4375}, false);
        const Texel under = input.At(x, 12);
        Texel want;
        for (int c = 0; c < 4; ++c)
            want[c] = 0.5f * (warped[c] + under[c]);
        EXPECT_TRUE(TexelsNear(got.At(x, 12), want, 2e-3f));
    }
}

// The overlay: the Bezier warp's mesh lines (brighter every 24th cell) and
// its 16 points, the four point warp's outline and 4 points. Wherever it
// draws, the written alpha is the overlay's own: 0.2 or 1 on the lines, 0.8
// on the points; elsewhere the image's 0.5 stays.
TEST_F(ControlPointWarpGLTest, OverlayWritesItsOwnAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(128, 128, 0.5f);
    struct Case
    {
        bool bezier;
        std::map<float, bool> present;
    };
    const Case cases[] = {
        {true, {{0.5f, true}, {0.2f, true}, {1.0f, true}, {0.8f, true}}},
        {false, {{0.5f, true}, {0.2f, false}, {1.0f, true}, {0.8f, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bezier ? "Bezier" : "four point");
        BasePostProcessNode* node = nullptr;
        if (c.bezier)
        {
            Bezier().m_showControlPoints = 1;
            node = m_bezier.get();
        }
        else
        {
            FourPoint().m_showControlPoints = 1;
            node = m_fourPoint.get();
        }
        const Image got = Run(*node, input);
        std::map<float, int> alphas;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x)
                ++alphas[got.At(x, y)[3]];
        for (const auto& [alpha, count] : alphas)
            EXPECT_TRUE(c.present.count(alpha) && c.present.at(alpha)) << "alpha " << alpha << " on " << count;
        for (const auto& [alpha, expected] : c.present)
            EXPECT_EQ(alphas.count(alpha) != 0, expected) << "alpha " << alpha;
        // A point's square (net point (0.33, 0.33), or P0 at the
        // bottom-left): the overlay's green of 1 at 0.8 over what is there.
        const Texel point = c.bezier ? got.At(42, 85) : got.At(0, 127);
        EXPECT_FLOAT_EQ(point[3], 0.8f);
        EXPECT_GE(point[1], 0.8f - 1e-6f);
    }
}

// The warp lends the context the node's world matrix for its draw and
// gives the context's world matrix and time back.
TEST_F(ControlPointWarpGLTest, ContextWorldAndTimeComeBack)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    m_ctx.m_time = 2.5f;
    Core::MatrixTranslation(m_ctx.m_worldMatrix, 1.0f, 2.0f, 3.0f);
    m_ctx.UpdateWorldMatrices();
    const Core::Matrix world = m_ctx.m_worldMatrix;
    BezierImageWarpNode& bezier = Bezier();
    Core::MatrixScaling(bezier.m_worldMatrix, 2.0f, 2.0f, 2.0f);
    (void)Run(bezier, input);
    FourPointImageWarpNode& fourPoint = FourPoint();
    (void)Run(fourPoint, input);
    EXPECT_EQ(m_ctx.m_worldMatrix, world);
    EXPECT_EQ(m_ctx.m_time, 2.5f);
    EXPECT_FLOAT_EQ(m_ctx.m_inverseWorld.m[3][0], -1.0f);
}

// A replacement effect without "ApplyDisplacement2D" leaves the image,
// and the context comes back as it was.
TEST_F(ControlPointWarpGLTest, ShaderWithoutTheTechniqueLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = RenderServices::CurrentBuiltInEffect("ControlPointWarpGLTest/probe", EmbeddedEffectBlob::kPostProcessProbe,
                                                   EmbeddedEffectBlob::kPostProcessProbeSize);
    ASSERT_TRUE(m_probe);
    const Image input = Gradient(16, 16);
    m_ctx.m_time = 1.5f;
    const Core::Matrix world = m_ctx.m_worldMatrix;
    BezierImageWarpNode& bezier = Bezier();
    FourPointImageWarpNode& fourPoint = FourPoint();
    bezier.m_cornerPoints[6].m_currentValue = 0.5f;
    fourPoint.m_points[6].m_currentValue = 0.5f;
    for (BasePostProcessNode* node : {static_cast<BasePostProcessNode*>(&bezier),
                                      static_cast<BasePostProcessNode*>(&fourPoint)})
    {
        Core::MatrixTranslation(node->m_worldMatrix, 4.0f, 0.0f, 0.0f);
        node->m_shader = m_probe.Get();
        FillLayer(input);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);
        EXPECT_EQ(m_ctx.m_worldMatrix, world);
        EXPECT_EQ(m_ctx.m_time, 1.5f);
        node->m_shader = nullptr;
    }
}

// Below "Active" 0.1, or disabled, the layer keeps its image.
TEST_F(ControlPointWarpGLTest, InactiveWarpsLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(16, 16);
    struct Case
    {
        float active;
        bool enabled;
        bool runs;
    };
    for (const Case& c : {Case{0.05f, true, false}, Case{0.1f, true, true}, Case{1.0f, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " enabled " << c.enabled);
        BezierImageWarpNode& bezier = Bezier();
        FourPointImageWarpNode& fourPoint = FourPoint();
        bezier.m_cornerPoints[6].m_currentValue = 0.5f;
        fourPoint.m_points[6].m_currentValue = 0.5f;
        for (BasePostProcessNode* node : {static_cast<BasePostProcessNode*>(&bezier),
                                          static_cast<BasePostProcessNode*>(&fourPoint)})
        {
            node->m_active.m_currentValue = c.active;
            node->m_enabled = c.enabled ? 1 : 0;
            const Image got = Run(*node, input);
            EXPECT_EQ(TexelsNear(got.At(15, 0), input.At(15, 0), 0.0f), !c.runs);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ControlPointWarpGLTests
