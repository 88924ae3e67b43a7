/*
 * Compares the streaks node's output on the software rasteriser with a CPU reference that reads
 * its settings from the same node. The reference thresholds a half-size copy of the input, blurs
 * it repeatedly along each direction, sums the directions and adds the scaled result to the input.
 * That final addition matches only the additive blend modes the fixture sets, so the test with
 * solid blending states its expected colour directly. The last test covers an input too small to
 * halve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Glow/StreaksPostProcessNode.h"
#include "GlowEffectSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::StreaksGLTests {
namespace {

using GlowTesting::Image;
using GlowTesting::Pixel;

// The streaks computed on the CPU as the passes make them, for directions
// whose steps land on whole texels of the half-size image.
Image ReferenceStreaks(const StreaksPostProcessNode& node, const Image& input)
{
    const uint32_t w = input.width / 2, h = input.height / 2;
    Image source(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // Samples at the centre of the half-size texel. For a 32-pixel input, x = 8 gives 8.5
            // / 16, which is position 17, the border between input pixels 16 and 17.
            const Pixel c = input.Sample((x + 0.5f) / w, (y + 0.5f) / h);
            // The threshold is subtracted, not just compared: 0.8 with a threshold of 0.5 leaves
            // 0.3. Alpha is carried over untouched.
            for (int k = 0; k < 3; ++k)
                source.At(x, y)[k] = std::max(c[k] - node.m_threshold.m_currentValue, 0.0f);
            source.At(x, y)[3] = c[3];
        }
    // Counting both sides, the weights sum to 1 + 2 x 3.54 = 8.08. Dividing by that and
    // multiplying by 1.35 below makes each pass brighten a flat image by 1.35.
    const float weights[8] = {1.0f, 0.8f, 0.65f, 0.55f, 0.48f, 0.41f, 0.35f, 0.3f};
    Image sum(w, h);
    const int32_t directions = StreaksPostProcessNode::DirectionCount(node.m_numStreakAngles.m_currentValue);
    for (int32_t k = 0; k < directions; ++k)
    {
        const Core::Vector2 d = StreaksPostProcessNode::StreakDirection(
            k, node.m_angleOffset.m_currentValue, node.m_angleStep.m_currentValue,
            node.m_streakLength.m_currentValue, w, h);
        // The direction is a fraction of the image size, so it is scaled to texels. Rounding is
        // harmless only when the step is already whole; otherwise the reference would follow a
        // different line from the effect.
        const int32_t dx = int32_t(std::lround(d.x * w)), dy = int32_t(std::lround(d.y * h));
        // Each direction starts again from the thresholded source, so directions add up instead of
        // blurring one another.
        Image current = source;
        for (int32_t pass = 0; pass < StreaksPostProcessNode::kPassesPerDirection; ++pass)
        {
            Image next(w, h);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (int32_t i = -7; i <= 7; ++i)
                    {
                        // Taps run to both sides of the pixel, and those outside the image read
                        // the edge texel again.
                        const Pixel& p = current.Clamped(int32_t(x) + i * dx, int32_t(y) + i * dy);
                        for (int c = 0; c < 4; ++c)
                            next.At(x, y)[c] += weights[std::abs(i)] * p[c] * (1.35f / 8.08f);
                    }
            current = next;
        }
        for (size_t i = 0; i < sum.pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                sum.pixels[i][c] += current.pixels[i][c];
    }
    Image out = input;
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
        {
            const Pixel s = sum.Sample((x + 0.5f) / out.width, (y + 0.5f) / out.height);
            for (int c = 0; c < 4; ++c)
                out.At(x, y)[c] = input.At(x, y)[c] + s[c] * node.m_intensity.m_currentValue;
        }
    return out;
}

class StreaksGLTest : public GlowTesting::GlowEffectGLTest
{
protected:
    void SetUp() override
    {
        GlowEffectGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_streaks = std::make_unique<StreaksPostProcessNode>();
        // The wrapper's defaults, with a length that steps one texel along
        // each axis of the diagonal.
        m_streaks->m_streakLength.m_currentValue = std::sqrt(2.0f);
        m_streaks->m_intensity.m_currentValue = 0.02f;
        m_streaks->m_numStreakAngles.m_currentValue = 1.0f;
        m_streaks->m_angleOffset.m_currentValue = 45.0f;
        m_streaks->m_angleStep.m_currentValue = 90.0f;
        // ReferenceStreaks adds the streaks to both colour and alpha, so both modes must be
        // additive for the comparison to hold.
        m_streaks->m_blendModeColour = kBlendAdditive;
        m_streaks->m_blendModeAlpha = kBlendAdditive;
    }
    void ReleaseNodes() override { m_streaks.reset(); }

    std::unique_ptr<StreaksPostProcessNode> m_streaks;
};

TEST_F(StreaksGLTest, BrightBlockStreaksAlongTheDiagonalInBothSenses)
{
    if (NoDevice())
        GTEST_SKIP();
    // The 2 x 2 block is centred on position 17, the centre of half-size texel 8, so the streak
    // spreads evenly from there.
    Image input(32, 32);
    for (uint32_t y = 16; y < 18; ++y)
        for (uint32_t x = 16; x < 18; ++x)
            input.At(x, y) = {1, 1, 1, 1};
    m_streaks->m_threshold.m_currentValue = 0.5f;
    bool replaced = false;
    const Image one = RunOn(*m_streaks, input, &replaced);
    ASSERT_TRUE(replaced);
    ExpectNear(one, ReferenceStreaks(*m_streaks, input), 2e-3f);
    // Along the diagonal both ways; across it only what the clamped edges
    // fold back over twelve passes, which on so small an image is much.
    EXPECT_GT(one.At(10, 10)[0], 0.015f);
    // Pixels 10 and 23 have their centres 6.5 from the block's centre at 17, so a streak running
    // both ways is equally bright at each. Pixel (22, 10) lies off the diagonal.
    EXPECT_NEAR(one.At(23, 23)[0], one.At(10, 10)[0], 2e-3f);
    EXPECT_GT(one.At(10, 10)[0], 1.3f * one.At(22, 10)[0]);
    EXPECT_EQ(LockedTargets(), 0);

    // A second direction half a turn away adds the same streak again.
    m_streaks->m_numStreakAngles.m_currentValue = 2.9f;
    m_streaks->m_angleStep.m_currentValue = 180.0f;
    const Image twice = RunOn(*m_streaks, input);
    ExpectNear(twice, ReferenceStreaks(*m_streaks, input), 3e-3f);
    EXPECT_NEAR(twice.At(10, 10)[0], 2.0f * one.At(10, 10)[0], 3e-3f);
}

TEST_F(StreaksGLTest, ZeroLengthBrightensTheThresholdedImage)
{
    if (NoDevice())
        GTEST_SKIP();
    // Every tap reads the pixel itself: twelve passes of 1.35.
    m_streaks->m_streakLength.m_currentValue = 0.0f;
    m_streaks->m_threshold.m_currentValue = 0.5f;
    m_streaks->m_intensity.m_currentValue = 0.1f;
    // Solid blending leaves the input out of the result, so the expected colour is the streak
    // image alone.
    m_streaks->m_blendModeColour = kBlendSolid;
    m_streaks->m_blendModeAlpha = kBlendSolid;
    const float gain = std::pow(1.35f, 12.0f) * 0.1f;
    ASSERT_NEAR(std::pow(1.35f, 12.0f), 36.644f, 1e-3f);
    const Image out = RunOn(*m_streaks, Image(16, 8, {0.8f, 0.3f, 0.6f, 0.25f}));
    // Twelve passes through half floats: within 1 %.
    ExpectNear(out, Image(16, 8, {0.3f * gain, 0.0f, 0.1f * gain, 0.25f * gain}), 0.011f);
}

TEST_F(StreaksGLTest, OnePixelHighInputPassesUnchanged)
{
    if (NoDevice())
        GTEST_SKIP();
    // Half of a height of 1 is 0 in whole pixels, so there is no half-size image to work on.
    const Image input(8, 1, {0.9f, 0.9f, 0.9f, 1.0f});
    // Starts as true so that the check below passes only if RunOn reports that the image was not
    // replaced.
    bool replaced = true;
    ExpectNear(RunOn(*m_streaks, input, &replaced), input, 0.0f);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(LockedTargets(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd::StreaksGLTests
