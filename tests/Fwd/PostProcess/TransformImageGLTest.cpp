#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/Warp/TransformPostEffectNode.h"

// The transform image effect: its matrix on the CPU, its pass on the
// software rasteriser, every pixel compared with the inverse transform
// applied on the CPU over a bilinear sampler of the input.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TransformImageGLTests {
namespace {

using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr double kHalfPi = 1.5707963267948966;

struct Settings
{
    float positionX = 0.0f, positionY = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
    int32_t wrapX = TransformPostEffectNode::kClamp, wrapY = TransformPostEffectNode::kClamp;
};

// Where the output pixel at uv reads, worked backwards from the forward
// rule: scaled and turned about the centre, then moved, v downwards.
Vec2 SourceOf(Vec2 uv, const Settings& s)
{
    const double x = uv.x - 0.5 - 0.5 * s.positionX, y = uv.y - 0.5 + 0.5 * s.positionY;
    const double c = std::cos(double(s.rotation)), n = std::sin(double(s.rotation));
    const double sx = TransformPostEffectNode::EffectiveScale(s.scaleX);
    const double sy = TransformPostEffectNode::EffectiveScale(s.scaleY);
    return {(x * c - y * n) / sx + 0.5, (x * n + y * c) / sy + 0.5};
}

Texel Reference(const Image& input, Vec2 uv, const Settings& s)
{
    Vec2 c = SourceOf(uv, s);
    double* axes[2] = {&c.x, &c.y};
    const int32_t modes[2] = {s.wrapX, s.wrapY};
    for (int a = 0; a < 2; ++a)
    {
        if (modes[a] == TransformPostEffectNode::kRepeat)
            *axes[a] -= std::floor(*axes[a]);
        else if (modes[a] == TransformPostEffectNode::kClip && (*axes[a] < 0.0 || *axes[a] > 1.0))
            return {0, 0, 0, 0};
    }
    return BilinearSampling::Sample(input, c, false);
}

// Every texel different, alpha included.
Image Pattern(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {float(x) / float(w), float(y) / float(h), float((x * 7 + y * 3) % 11) / 11.0f,
                             0.25f + 0.5f * float(x + y) / float(w + h)});
    return image;
}

TEST(TransformImageTest, TransformScalesAndTurnsAboutTheCentreThenMoves)
{
    // The centre stays where it is under scale and rotation alone.
    const Core::Matrix turned = TransformPostEffectNode::BuildTransform(0.0f, 0.0f, 0.7f, 0.5f, 2.0f);
    EXPECT_NEAR(0.5f * turned.m[0][0] + 0.5f * turned.m[1][0] + turned.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(0.5f * turned.m[0][1] + 0.5f * turned.m[1][1] + turned.m[3][1], 0.5f, 1e-6f);
    // A position of 1 moves by half the image: right, and up (v falls).
    const Core::Matrix moved = TransformPostEffectNode::BuildTransform(1.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(moved.m[3][0], 0.5f, 1e-6f);
    EXPECT_NEAR(moved.m[3][1], -0.5f, 1e-6f);
}

// A scale of 0 would leave the transform without an inverse: each scale
// keeps 1e-6 in magnitude and its sign, so the effect's matrix stays finite.
TEST(TransformImageTest, ZeroScaleKeepsAnInvertibleTransform)
{
    struct Case
    {
        float scale, effective;
    };
    for (const Case& c : {Case{0.0f, 1e-6f}, Case{-0.0f, 1e-6f}, Case{1e-8f, 1e-6f}, Case{-1e-8f, -1e-6f},
                          Case{-2.0f, -2.0f}, Case{0.5f, 0.5f}, Case{NAN, 1e-6f}})
    {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(TransformPostEffectNode::EffectiveScale(c.scale), c.effective);
    }
    TransformPostEffectNode node;
    node.m_scaleX.m_currentValue = 0.0f;
    node.m_scaleY.m_currentValue = -0.0f;
    const Core::Matrix inverse = node.CurrentSourceTransform();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(inverse.m[r][c])) << r << ", " << c;
}

class TransformImageGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override { m_node.reset(); }

    Image Run(const Image& input, const Settings& s)
    {
        m_node = std::make_unique<TransformPostEffectNode>();
        m_node->m_positionX.m_currentValue = s.positionX;
        m_node->m_positionY.m_currentValue = s.positionY;
        m_node->m_rotation.m_currentValue = s.rotation;
        m_node->m_scaleX.m_currentValue = s.scaleX;
        m_node->m_scaleY.m_currentValue = s.scaleY;
        m_node->m_wrapModeX = s.wrapX;
        m_node->m_wrapModeY = s.wrapY;
        return RunNode(input);
    }

    Image RunNode(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    std::unique_ptr<TransformPostEffectNode> m_node;
};

void ExpectMatchesReference(const Image& got, const Image& input, const Settings& s, float tolerance)
{
    int wrong = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
        {
            const Vec2 uv{(x + 0.5) / got.width, (y + 0.5) / got.height};
            const Texel want = Reference(input, uv, s);
            const Texel g = got.At(x, y);
            if (!StylisationTesting::TexelsNear(g, want, tolerance) && wrong++ < 6)
                ADD_FAILURE() << "(" << x << ", " << y << "): got " << g[0] << " " << g[1] << " " << g[2] << " "
                              << g[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TransformImageGLTest, EveryPixelReadsThroughTheInverseTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    using N = TransformPostEffectNode;
    const Settings cases[] = {
        {},
        {.scaleX = 0.5f},
        {.scaleX = 0.5f, .wrapX = N::kRepeat},
        {.scaleX = 0.5f, .wrapX = N::kClip},
        {.positionX = 1.0f},
        {.positionY = 0.5f, .wrapY = N::kRepeat},
        {.rotation = float(kHalfPi)},
        {.positionX = 0.3f, .positionY = -0.2f, .rotation = 0.6f, .scaleX = 0.8f, .scaleY = 1.3f},
        // The axes are independent: one clipped, the other repeated.
        {.positionX = 0.5f, .positionY = 0.5f, .wrapX = N::kClip, .wrapY = N::kRepeat},
        {.positionX = -0.5f, .positionY = -0.5f, .wrapX = N::kRepeat, .wrapY = N::kClip},
        // Unknown modes clamp.
        {.positionX = 0.5f, .wrapX = 7},
        // No inverse without the smallest scale; the image stays finite.
        {.scaleX = 0.0f, .scaleY = 0.0f},
    };
    const Image input = Pattern(16, 16);
    for (const Settings& s : cases)
    {
        SCOPED_TRACE(testing::Message() << "position " << s.positionX << ", " << s.positionY << " rotation "
                                        << s.rotation << " scale " << s.scaleX << ", " << s.scaleY << " wrap "
                                        << s.wrapX << ", " << s.wrapY);
        ExpectMatchesReference(Run(input, s), input, s, 2e-3f);
    }
}

// The cases stated in pixels: a 16-wide image squeezed into columns 4..11,
// its sides clamped, repeated or clear; moved by half its width; turned a
// quarter counter-clockwise.
TEST_F(TransformImageGLTest, SqueezeMoveAndTurnLandWhereExpected)
{
    if (NoDevice())
        GTEST_SKIP();
    using N = TransformPostEffectNode;
    const Image input = Pattern(16, 16);
    const uint32_t row = 5;

    const Image clamped = Run(input, {.scaleX = 0.5f});
    const Image repeated = Run(input, {.scaleX = 0.5f, .wrapX = N::kRepeat});
    const Image clipped = Run(input, {.scaleX = 0.5f, .wrapX = N::kClip});
    for (uint32_t x : {0u, 1u, 2u})
    {
        SCOPED_TRACE(x);
        EXPECT_TRUE(StylisationTesting::TexelsNear(clamped.At(x, row), input.At(0, row), 1e-5f));
        EXPECT_TRUE(StylisationTesting::TexelsNear(clamped.At(15 - x, row), input.At(15, row), 1e-5f));
        EXPECT_TRUE(StylisationTesting::TexelsNear(clipped.At(x, row), {0, 0, 0, 0}, 0.0f));
        EXPECT_TRUE(StylisationTesting::TexelsNear(clipped.At(15 - x, row), {0, 0, 0, 0}, 0.0f));
    }
    // Output column 1 reads input u = -0.3125, repeated 0.6875: the right
    // half shows on the left.
    EXPECT_TRUE(StylisationTesting::TexelsNear(repeated.At(1, row),
                                               BilinearSampling::Sample(input, {0.6875, (row + 0.5) / 16}, false),
                                               1e-4f));
    EXPECT_GT(repeated.At(1, row)[0], 0.5f);
    EXPECT_LT(repeated.At(14, row)[0], 0.5f);
    // The middle half holds the whole image.
    EXPECT_TRUE(StylisationTesting::TexelsNear(clipped.At(6, row), clamped.At(6, row), 1e-6f));
    EXPECT_GT(clipped.At(4, row)[3], 0.0f);
    EXPECT_GT(clipped.At(11, row)[3], 0.0f);

    const Image moved = Run(input, {.positionX = 1.0f});
    for (uint32_t x = 8; x < 16; ++x)
        EXPECT_TRUE(StylisationTesting::TexelsNear(moved.At(x, row), input.At(x - 8, row), 1e-5f)) << x;

    // A quarter turn counter-clockwise: output (x, y) shows input
    // (15 - y, x), so what was right of the centre is now above it.
    const Image turned = Run(input, {.rotation = float(kHalfPi)});
    for (uint32_t y = 0; y < 16; y += 5)
        for (uint32_t x = 0; x < 16; x += 3)
            EXPECT_TRUE(StylisationTesting::TexelsNear(turned.At(x, y), input.At(15 - y, x), 1e-4f))
                << x << ", " << y;
}

// Below "Active" 0.1, or disabled, the layer keeps its image; at 0.1 the
// effect runs.
TEST_F(TransformImageGLTest, InactiveEffectLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Pattern(16, 16);
    struct Case
    {
        float active;
        bool enabled;
        bool runs;
    };
    for (const Case& c : {Case{0.05f, true, false}, Case{0.1f, true, true}, Case{1.0f, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " enabled " << c.enabled);
        m_node = std::make_unique<TransformPostEffectNode>();
        m_node->m_positionX.m_currentValue = 1.0f;
        m_node->m_wrapModeX = TransformPostEffectNode::kClip;
        m_node->m_active.m_currentValue = c.active;
        m_node->m_enabled = c.enabled ? 1 : 0;
        const Image got = RunNode(input);
        const bool unchanged = StylisationTesting::TexelsNear(got.At(2, 3), input.At(2, 3), 0.0f);
        EXPECT_EQ(unchanged, !c.runs);
        EXPECT_EQ(m_node->GetGeometry() != nullptr, c.runs);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::TransformImageGLTests
