/*
 * Checks the glow's CPU side without a device: blur weights, the level plan, and the order in
 * which the node reports its envelopes and inputs. The rendered tests take the first two from the
 * effect itself, so the literal numbers here are what pins them down.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Fwd/PostProcess/Glow/GlowPostProcess.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::GlowPostProcessTests {
namespace {

// Compares one channel across the four taps. The wanted values run from distance 3 to the centre,
// as the taps do.
void ExpectWeights(const GlowPostProcess::BlurWeights& weights, int channel, const float (&want)[4])
{
    for (int k = 0; k < 4; ++k)
    {
        const Core::Vector4& t = weights.taps[k];
        const float got[4] = {t.x, t.y, t.z, t.w};
        EXPECT_NEAR(got[channel], want[k], 5e-7f) << "channel " << channel << ", distance " << 3 - k;
    }
}

TEST(GlowPostProcessTest, BlurWeightsAreNormalisedGaussiansPerChannel)
{
    const float sigma1[4] = {0.004433f, 0.054006f, 0.242036f, 0.399050f};
    const float sigma2[4] = {0.070159f, 0.131075f, 0.190713f, 0.216106f};
    const GlowPostProcess::BlurWeights plain = GlowPostProcess::ComputeBlurWeights(1.0f, 0.0f, 0.0f, 0.0f);
    for (int c = 0; c < 4; ++c)
        ExpectWeights(plain, c, sigma1);
    // The three outer taps are used on both sides of the centre, so they count twice.
    EXPECT_NEAR(plain.taps[3].x + 2 * (plain.taps[0].x + plain.taps[1].x + plain.taps[2].x), 1.0f, 1e-6f);

    // The red shift widens red only; alpha always takes the base width.
    const GlowPostProcess::BlurWeights shifted = GlowPostProcess::ComputeBlurWeights(1.0f, 1.0f, 0.0f, 0.0f);
    ExpectWeights(shifted, 0, sigma2);
    for (int c = 1; c < 4; ++c)
        ExpectWeights(shifted, c, sigma1);

    // A vanishing or negative width: no NaN, an unblurred or mirrored pass.
    const float centreOnly[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Widths are the base plus the shift: red 0.0005 counts as vanishing, green -1 blurs like 1,
    // and blue and alpha are 0.
    const GlowPostProcess::BlurWeights none = GlowPostProcess::ComputeBlurWeights(0.0f, 0.0005f, -1.0f, 0.0f);
    ExpectWeights(none, 0, centreOnly);
    ExpectWeights(none, 1, sigma1);
    ExpectWeights(none, 2, centreOnly);
    ExpectWeights(none, 3, centreOnly);
}

TEST(GlowPostProcessTest, LevelsHalveDownToFourPixels)
{
    GlowPostProcess::LevelSize sizes[GlowPostProcess::kMaxLevels];
    ASSERT_EQ(GlowPostProcess::PlanLevels(1920, 1080, 6, sizes), 6);
    EXPECT_EQ(sizes[0].width, 960u);
    EXPECT_EQ(sizes[0].height, 540u);
    EXPECT_EQ(sizes[5].width, 30u);
    // Odd sizes round down: 1080, 540, 270, 135, 67, 33, 16.
    EXPECT_EQ(sizes[5].height, 16u);
    EXPECT_EQ(GlowPostProcess::PlanLevels(7, 100, 6, sizes), 0);
    // The levels are 32, 16, 8 and 4; a further one would be 2.
    EXPECT_EQ(GlowPostProcess::PlanLevels(64, 64, 6, sizes), 4);
    // Never more than eight, however many are asked for.
    EXPECT_EQ(GlowPostProcess::PlanLevels(4096, 4096, 20, sizes), 8);
    EXPECT_EQ(sizes[7].width, 16u);
}

TEST(GlowPostProcessTest, ReportsItsEnvelopesAndInputsInOrder)
{
    GlowPostProcess glow;
    Core::Envelope* envelopes[16] = {};
    ASSERT_EQ(glow.GetEnvelopes(envelopes, 16), 11);
    EXPECT_EQ(envelopes[0], &glow.m_active);
    EXPECT_EQ(envelopes[2], &glow.m_intensity);
    EXPECT_EQ(envelopes[10], &glow.m_chromaticShiftBlue);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(glow.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &glow.m_glowMaskImage);
    EXPECT_EQ(inputs[1], &glow.m_affectedObjects);
}

} // namespace
} // namespace Halvenmark::Fwd::GlowPostProcessTests
