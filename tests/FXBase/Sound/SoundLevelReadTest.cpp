/*
 * Checks how SoundAnalysis reads levels back out of its ring of frames. The fixture fills a small
 * analysis with values given by simple formulas, and the tests build their expected results from
 * the same formulas. The reads differ in which frames they pick, how they weigh older ones and
 * whether a band is scaled by the loudness of its frame.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "FXBase/Sound/SoundAnalysis.h"

namespace Halvenmark::FXBase {
namespace {

// What a stored value of v reads back as: histories hold floats.
float Q(float v)
{
    return v;
}

float Loud(float overall)
{
    return std::min(2.0f * Q(overall) + 0.1f, 1.0f);
}

// Two channels, 16 bands and 8 frames: left level 0.1 x (frame + 1), right
// half of that; band b of frame f 0.05 x (b + 1) + 0.01 x f.
class SoundLevelReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_analysis.Allocate(2, 16, 8, 44100));
        for (int32_t f = 0; f < 8; ++f)
        {
            m_analysis.SetFrameLevel(0, f, Left(f));
            m_analysis.SetFrameLevel(1, f, Right(f));
            for (int32_t b = 0; b < 16; ++b)
                m_analysis.SetFrameBand(b, f, Band(b, f));
        }
    }

    static float Left(int32_t f) { return 0.1f * static_cast<float>(f + 1); }
    static float Right(int32_t f) { return 0.05f * static_cast<float>(f + 1); }
    static float Band(int32_t b, int32_t f)
    {
        return 0.05f * static_cast<float>(b + 1) + 0.01f * static_cast<float>(f);
    }
    static float Overall(int32_t f) { return (Q(Left(f)) + Q(Right(f))) / 2.0f; }

    SoundAnalysis m_analysis;
};

TEST_F(SoundLevelReadTest, OverallLevelIndicesWrapAndCountPastTheRing)
{
    struct Case
    {
        const char* what;
        int32_t frames;
        float smoothing;
        int32_t skip;
        // The newest frame read is position - 1 - skip, so position 5 with skip 2 reads frame 2.
        int32_t position;
        uint32_t mask;
        bool loop;
        float expected;
    };
    // A channel left out by the mask still counts in the divisor: left alone at frame 2 gives 0.3
    // / 2 = 0.15. Without loop an index beyond frame 7 adds 0 but keeps its weight, while negative
    // indices wrap even then: position -16 asks for index -17, which is frame 7.
    const Case cases[] = {
        {"one frame, both channels", 1, 0.0f, 0, 3, 3, false, Overall(2)},
        {"left only, over the analysed channels", 1, 0.0f, 0, 3, 1, false, Q(Left(2)) / 2.0f},
        {"right only", 1, 0.0f, 0, 3, 2, false, Q(Right(2)) / 2.0f},
        {"skip", 1, 0.0f, 2, 5, 3, false, Overall(2)},
        {"negative index wraps", 1, 0.0f, 0, 0, 3, false, Overall(7)},
        {"far negative index wraps", 1, 0.0f, 0, -16, 3, false, Overall(7)},
        {"past the ring with loop", 1, 0.0f, 0, 10, 3, true, Overall(1)},
        {"past the ring counts 0 with its weight", 2, 0.0f, 0, 9, 3, false, Overall(7) / 2.0f},
        {"smoothing weighs older frames less", 2, 1.0f, 0, 4, 3, false,
         (Overall(3) + 0.7f * Overall(2)) / 1.7f},
        {"no frames", 0, 0.0f, 0, 4, 3, false, 0.0f},
        {"no channels in the mask", 1, 0.0f, 0, 4, 0, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(m_analysis.GetLevel(-1, c.frames, c.smoothing, c.skip, c.position, c.mask, c.loop), c.expected,
                    1e-5f);
    }
}

TEST_F(SoundLevelReadTest, BandLevelsAreScaledByHowLoudTheFrameIs)
{
    // Frame 0 is quiet (0.1 and 0.05: scales 0.3 and 0.2), frame 7 loud
    // (0.8 and 0.4: scales 1 and 0.9).
    const float quiet = Q(Band(3, 0)) * (Loud(Left(0)) + Loud(Right(0))) / 2.0f;
    // Band 3 of frame 0 holds 0.2, so the result is 0.2 x (0.3 + 0.2) / 2 = 0.05.
    EXPECT_NEAR(m_analysis.GetLevel(3, 1, 0.0f, 0, 1, 3, false), quiet, 1e-5f);
    const float loud = Q(Band(3, 7)) * (Loud(Left(7)) + Loud(Right(7))) / 2.0f;
    EXPECT_NEAR(loud, Q(Band(3, 7)) * 0.95f, 1e-4f);
    EXPECT_NEAR(m_analysis.GetLevel(3, 1, 0.0f, 0, 8, 3, false), loud, 1e-5f);
    // A band the analysis does not hold reads 0.
    EXPECT_EQ(m_analysis.GetLevel(16, 1, 0.0f, 0, 8, 3, false), 0.0f);
}

TEST_F(SoundLevelReadTest, WeightedLevelSumsWeightedBandsOverAWeightSumFromTheFloor)
{
    float weights[16] = {};
    weights[0] = 1.0f;
    weights[5] = 0.5f;
    const float frame7 = (Q(Band(0, 7)) + 0.5f * Q(Band(5, 7))) * (Loud(Left(7)) + Loud(Right(7))) / 2.0f;
    // The band weights add up to 1.5, yet the divisor is 1.0001: it sums frame weights, starting
    // from 0.0001. Here that is 0.305 x 0.95 / 1.0001, about 0.29.
    EXPECT_NEAR(m_analysis.GetWeightedLevel(1, 0.0f, 0, 8, 3, weights, false), frame7 / 1.0001f, 1e-5f);
    const float frame6 = (Q(Band(0, 6)) + 0.5f * Q(Band(5, 6))) * (Loud(Left(6)) + Loud(Right(6))) / 2.0f;
    EXPECT_NEAR(m_analysis.GetWeightedLevel(2, 1.0f, 0, 8, 3, weights, false),
                (frame7 + 0.7f * frame6) / 1.7001f, 1e-5f);
    // No frames: the floor keeps the quotient a number.
    EXPECT_EQ(m_analysis.GetWeightedLevel(0, 0.0f, 0, 8, 3, weights, false), 0.0f);
    // Large weights are capped at 1.
    float heavy[16];
    for (float& w : heavy)
        w = 100.0f;
    EXPECT_EQ(m_analysis.GetWeightedLevel(1, 0.0f, 0, 8, 3, heavy, false), 1.0f);
}

TEST_F(SoundLevelReadTest, LiveSourcesReadFromTheirWritePosition)
{
    m_analysis.SetLive(true);
    m_analysis.SetWritePosition(5);
    // The position argument 0 has no say here; it would wrap to frame 7 and give 0.6 instead of
    // 0.375.
    EXPECT_NEAR(m_analysis.GetLevel(-1, 1, 0.0f, 0, 0, 3, false), Overall(4), 1e-5f);
}

TEST(SoundLevelReadEmptyTest, WithoutAnalysedChannelsEveryReadIsZero)
{
    SoundAnalysis empty;
    float weights[16] = {1.0f};
    // With loop on and a ring of no frames, wrapping an index by the ring's length would divide by
    // zero, so the read has to answer before that.
    EXPECT_EQ(empty.GetLevel(-1, 2, 0.2f, 0, 5, 3, true), 0.0f);
    EXPECT_EQ(empty.GetWeightedLevel(2, 0.2f, 0, 5, 3, weights, true), 0.0f);
    // Each call breaks one limit of the fixture's accepted call: three channels, 17 bands, no
    // frames.
    EXPECT_FALSE(empty.Allocate(3, 16, 8, 44100));
    EXPECT_FALSE(empty.Allocate(2, 17, 8, 44100));
    EXPECT_FALSE(empty.Allocate(2, 16, 0, 44100));
}

} // namespace
} // namespace Halvenmark::FXBase
