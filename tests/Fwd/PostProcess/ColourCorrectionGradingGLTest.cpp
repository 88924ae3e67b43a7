#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/Colour/ColourCorrectionNode.h"
#include "Fwd/PostProcess/Colour/ColourGradingNode.h"
#include "Fwd/PostProcess/ColourGradingGLTestSupport.h"

// Colour correction and colour grading on the software rasteriser: pixels
// read back against values worked out by hand.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ColourCorrectionGradingGLTests {
namespace {

using ColourGradingTesting::ExpectTexelsNear;
using ColourGradingTesting::Image;
using ColourGradingTesting::Row;
using Platform::Gpu::Format;

constexpr float kTwoPi = 6.28318530718f;

class ColourCorrectionGradingGLTest : public ColourGradingTesting::ColourGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_correction.reset();
        m_grading.reset();
        m_finished.clear();
    }
    // A fresh node for the next case; the last one lives on until the
    // device state no longer holds its geometry.
    template <typename Node>
    Node& Fresh(std::unique_ptr<Node>& slot)
    {
        if (slot)
            m_finished.push_back(std::move(slot));
        slot = std::make_unique<Node>();
        return *slot;
    }

    std::unique_ptr<ColourCorrectionNode> m_correction;
    std::unique_ptr<ColourGradingNode> m_grading;
    std::vector<std::unique_ptr<BasePostProcessNode>> m_finished;
};

struct CorrectionCase
{
    const char* name;
    std::function<void(ColourCorrectionNode&)> setup;
    Image input;
    Image expected;
    Format format;
    float tolerance;
};

TEST_F(ColourCorrectionGradingGLTest, CorrectionCurvesLevelsAndMatrixGiveTheWorkedValues)
{
    if (NoDevice())
        GTEST_SKIP();
    const Format half = Format::R16G16B16A16_Float, full = Format::R32G32B32A32_Float;
    const Image mixed = Row({{0.0f, 0.25f, 0.5f, 1.0f}, {0.75f, 1.0f, 1.5f, 1.0f}, {0.125f, 0.875f, 0.375f, 1.0f}});
    const CorrectionCase cases[] = {
        // The curve's points map to themselves and its upper segment goes
        // on past 1; levels and matrix are the identity.
        {"defaults", [](ColourCorrectionNode&) {}, mixed, mixed, half, 1e-3f},
        {"saturation 0", [](ColourCorrectionNode& n) { n.m_saturation.m_currentValue = 0.0f; },
         Row({{1, 0, 0, 1}}), Row({{0.3086f, 0.3086f, 0.3086f, 1}}), half, 1e-3f},
        // The offset of the contrast sits in the matrix's fourth row, which
        // the pixel's alpha scales.
        {"contrast 2", [](ColourCorrectionNode& n) { n.m_contrast.m_currentValue = 2.0f; },
         Row({{0.25f, 0.75f, 0.25f, 1}, {0.25f, 0.25f, 0.25f, 0}}), Row({{0, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 0}}), half,
         1e-3f},
        // Brightness first: 0.25 → 0.5 → 0.5; contrast first would give 0.
        {"brightness before contrast",
         [](ColourCorrectionNode& n) {
             n.m_brightness.m_currentValue = 2.0f;
             n.m_contrast.m_currentValue = 2.0f;
         },
         Row({{0.25f, 0.25f, 0.25f, 1}}), Row({{0.5f, 0.5f, 0.5f, 1}}), half, 1e-3f},
        {"red mid 0.7", [](ColourCorrectionNode& n) { n.m_redMid.m_currentValue = 0.7f; },
         Row({{0.25f, 0.25f, 0.25f, 1}, {0.75f, 0.75f, 0.75f, 1}}),
         Row({{0.35f, 0.25f, 0.25f, 1}, {0.85f, 0.75f, 0.75f, 1}}), half, 1e-3f},
        // (0.5 - 0.2) / 0.6 = 0.5, squared 0.25, into 0.1..0.9: 0.3.
        {"levels",
         [](ColourCorrectionNode& n) {
             n.m_inBlack.m_currentValue = 0.2f;
             n.m_inWhite.m_currentValue = 0.8f;
             n.m_gamma.m_currentValue = 2.0f;
             n.m_outBlack.m_currentValue = 0.1f;
             n.m_outWhite.m_currentValue = 0.9f;
         },
         Row({{0.5f, 0.5f, 0.5f, 1}}), Row({{0.3f, 0.3f, 0.3f, 1}}), half, 1e-3f},
        // Black above white inverts the levels; the divisor keeps its sign.
        {"inverted levels",
         [](ColourCorrectionNode& n) {
             n.m_inBlack.m_currentValue = 0.8f;
             n.m_inWhite.m_currentValue = 0.2f;
         },
         Row({{0.5f, 0.2f, 0.8f, 1}}), Row({{0.5f, 1.0f, 0.0f, 1}}), half, 1e-3f},
        // Zero to the power 0 is 1, not undefined.
        {"gamma 0 on black", [](ColourCorrectionNode& n) { n.m_gamma.m_currentValue = 0.0f; },
         Row({{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}}), Row({{1, 1, 1, 1}, {1, 1, 1, 1}}), half, 1e-3f},
        {"hue 2 pi", [](ColourCorrectionNode& n) { n.m_hue.m_currentValue = kTwoPi; }, mixed, mixed, full, 1e-5f},
        {"clamped source",
         [](ColourCorrectionNode& n) { n.m_clampSourceColour = 1; },
         Row({{1.5f, -0.25f, 0.5f, 2.0f}}), Row({{1.0f, 0.0f, 0.5f, 1.0f}}), full, 1e-5f},
    };
    for (const CorrectionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setup(Fresh(m_correction));
        ExpectTexelsNear(Run(*m_correction, c.input, true, c.format), c.expected, c.tolerance);
    }
}

TEST_F(ColourCorrectionGradingGLTest, CorrectionWithEqualBlackAndWhitePointsStaysFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    m_correction = std::make_unique<ColourCorrectionNode>();
    m_correction->m_inBlack.m_currentValue = 0.5f;
    m_correction->m_inWhite.m_currentValue = 0.5f;
    const Image out = Run(*m_correction, Row({{0.25f, 0.5f, 0.75f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}}), true,
                          Format::R32G32B32A32_Float);
    for (uint32_t x = 0; x < out.width; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(out.At(x, 0)[c])) << x << " " << c << " " << out.At(x, 0)[c];
    // Below the point and at it is black, above it far beyond white.
    EXPECT_NEAR(out.At(0, 0)[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out.At(0, 0)[1], 0.0f, 1e-6f);
    EXPECT_GT(out.At(0, 0)[2], 1.0f);
    EXPECT_FLOAT_EQ(out.At(1, 0)[3], 0.5f);
}

TEST_F(ColourCorrectionGradingGLTest, CorrectionOffOrBelowActiveLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_correction = std::make_unique<ColourCorrectionNode>();
    m_correction->m_saturation.m_currentValue = 0.0f;
    const Image input = Row({{1, 0, 0, 1}});
    m_correction->m_active.m_currentValue = 0.05f;
    ExpectTexelsNear(Run(*m_correction, input, false), input, 0.0f);
    m_correction->m_active.m_currentValue = 1.0f;
    m_correction->m_enabled = 0;
    ExpectTexelsNear(Run(*m_correction, input, false), input, 0.0f);
}

struct GradingCase
{
    const char* name;
    std::function<void(ColourGradingNode&)> setup;
    Image input;
    Image expected;
};

TEST_F(ColourCorrectionGradingGLTest, GradingTintsAndOffsetsGiveTheWorkedValues)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image opaque = Row({{0.0f, 0.1f, 0.25f, 1}, {0.4f, 0.5f, 0.6f, 1}, {0.75f, 0.9f, 1.0f, 1}});
    const GradingCase cases[] = {
        {"neutral", [](ColourGradingNode&) {}, opaque, opaque},
        {"neutral, other falloffs",
         [](ColourGradingNode& n) {
             n.m_shadowFalloff.m_currentValue = 5.0f;
             n.m_midtoneFalloff.m_currentValue = 0.5f;
             n.m_highlightFalloff.m_currentValue = 9.0f;
         },
         opaque, opaque},
        // 2 × 0.25 × 0 = 0 rising to the midtone's 0.25 halfway: 0.125.
        {"shadow tint 0", [](ColourGradingNode& n) { n.m_shadowTint = Core::Colour(0, 0, 0, 0); },
         Row({{0.25f, 0.25f, 0.25f, 1}}), Row({{0.125f, 0.125f, 0.125f, 1}})},
        // The shadow weight at 0.25 is 1 − 0.25 × 2 = 0.5, times the 0.5
        // above neutral.
        {"shadow offset 1", [](ColourGradingNode& n) { n.m_shadowOffset = Core::Colour(1, 1, 1, 0); },
         Row({{0.25f, 0.25f, 0.25f, 1}}), Row({{0.5f, 0.5f, 0.5f, 1}})},
        // The effect's alpha is 1: in "Solid" it replaces the pixel's.
        {"alpha solid", [](ColourGradingNode&) {}, Row({{0.25f, 0.25f, 0.25f, 0.3f}}),
         Row({{0.25f, 0.25f, 0.25f, 1.0f}})},
        {"alpha blend half",
         [](ColourGradingNode& n) {
             n.m_blendModeAlpha = kBlendBlend;
             n.m_blendAmount.m_currentValue = 0.5f;
         },
         Row({{0.25f, 0.25f, 0.25f, 0.3f}}), Row({{0.25f, 0.25f, 0.25f, 0.65f}})},
        // A midtone point above 0.5 holds the upper segment at the midtone
        // tint between 0.5 and the point.
        {"midtone point 0.8",
         [](ColourGradingNode& n) {
             n.m_midtonePoint = Core::Colour(0.8f, 0.8f, 0.8f, 0);
             n.m_highlightTint = Core::Colour(1, 1, 1, 0);
         },
         Row({{0.6f, 0.6f, 0.6f, 1}, {0.9f, 0.9f, 0.9f, 1}}), Row({{0.6f, 0.6f, 0.6f, 1}, {1.08f, 1.08f, 1.08f, 1}})},
    };
    for (const GradingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setup(Fresh(m_grading));
        ExpectTexelsNear(Run(*m_grading, c.input), c.expected, 1e-5f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ColourCorrectionGradingGLTests
