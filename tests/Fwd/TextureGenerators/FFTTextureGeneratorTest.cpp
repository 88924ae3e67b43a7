/*
 * Runs the followers and the band reading without a device, on histories whose levels the tests
 * set themselves. Data goes from an analysis frame through ReadBandLevels into sixteen levels, and
 * Bands::Step then moves each follower towards its shaped level. The early tests call these stages
 * one by one; the later ones go through UpdateLevels, Update and SubmitRenderJobs and count the
 * steps. Followers keep their state between steps, so cases that must not affect each other start
 * from new objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"
#include "LevelTextureTestSupport.h"

// The FFT texture's CPU side: the envelope followers, the frames a time
// reads, the channel masks and the follower steps a frame runs.
namespace Halvenmark::Fwd {
namespace {

using LevelTextureTesting::TestBandHistory;
using Bands = FFTTextureGeneratorNode::Bands;

// One 4 ms step at an attack of 0.5: the rate is 0.5 * 240 = 120 per second, and 1 - exp(-120 *
// 0.004) = 0.3812166.
constexpr float kAttackHalf = 0.3812166f;

// With these values shaping leaves a level between 0 and 1 as it is, so a test sees the follower
// alone and changes only the setting it is about.
LevelFollowerSettings FollowerUnitSettings()
{
    LevelFollowerSettings s;
    s.attack = 0.5f;
    s.decay = 0.5f;
    s.minValue = 0.0f;
    s.maxValue = 1.0f;
    s.maxClamp = 100.0f;
    s.spikiness = 1.0f;
    s.scale = 1.0f;
    return s;
}

TEST(FFTTextureFollowersTest, ConstantLevelRisesByTheAttackConstant)
{
    EXPECT_NEAR(Bands::RateConstant(0.5f * 240.0f, 0.004f), kAttackHalf, 1e-6f);
    Bands bands;
    float levels[16];
    for (float& level : levels)
        level = 1.0f;
    // Each step closes the same share of the remaining gap: 1 - 0.6187834^n for n = 1, 2, 3.
    const float expected[] = {0.3812166f, 0.6171071f, 0.7630722f};
    for (float want : expected)
    {
        bands.Step(0.004f, FollowerUnitSettings(), levels);
        for (int32_t i = 0; i < 16; ++i)
            ASSERT_NEAR(bands.final[i], want, 1e-5f) << i;
    }
    EXPECT_NEAR(bands.maximum, expected[2], 1e-5f);
}

TEST(FFTTextureFollowersTest, SettingsShapeTheNormalisedLevelBeforeTheFollower)
{
    struct Case
    {
        const char* name;
        float level;
        LevelFollowerSettings settings;
        // The first step's final value.
        float want;
    };
    // Starts from the unit settings each time, so a case differs from them only in what its lambda
    // sets.
    auto with = [](auto change) {
        LevelFollowerSettings s = FollowerUnitSettings();
        change(s);
        return s;
    };
    const Case cases[] = {
        {"spikiness 0 acts as 0.02", 0.5f, with([](auto& s) { s.spikiness = 0.0f; }),
         std::pow(kAttackHalf * 0.5f, 0.02f)},
        {"equal bounds: the range floor, no NaN", 0.7f,
         with([](auto& s) {
             // The normalised part comes out as 0 and only the offset is left. It is added after
             // the follower, otherwise the first step would show 0.25 * 0.3812.
             s.minValue = s.maxValue = 0.5f;
             s.offset = 0.25f;
         }),
         0.25f},
        {"below the threshold: the minimum", 0.4f,
         with([](auto& s) {
             // 0.4 is under the threshold and is replaced by the minimum, which normalises to 0.
             s.changeThreshold = 0.5f;
             s.minValue = 0.2f;
         }),
         0.0f},
        {"at the threshold: normalised", 0.4f,
         with([](auto& s) {
             // A level equal to the threshold is kept: (0.4 - 0.2) / (1 - 0.2) = 0.25, of which
             // the first step reaches 0.3812.
             s.changeThreshold = 0.4f;
             s.minValue = 0.2f;
         }),
         kAttackHalf * 0.25f},
        {"the clamp bounds the scaled value", 1.0f,
         with([](auto& s) {
             // The first step gives 0.3812 * 10 = 3.8, which the clamp cuts to 2.
             s.scale = 10.0f;
             s.maxClamp = 2.0f;
         }),
         2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bands bands;
        float levels[16];
        for (float& level : levels)
            level = c.level;
        bands.Step(0.004f, c.settings, levels);
        EXPECT_NEAR(bands.final[3], c.want, 1e-5f);
        EXPECT_FALSE(std::isnan(bands.final[3]));
    }
}

TEST(FFTTextureBandReadingTest, TimesMapToAnalysisFrames)
{
    struct Case
    {
        double sinceStart;
        int32_t rate;
        int64_t frame;
    };
    // At 51200 Hz a hundredth is one frame, so the rounding shows.
    const Case cases[] = {{100.0, 48000, 97}, {10.49999, 51200, 15}, {10.49, 51200, 14},
                          {0.0, 44100, 4},    {-0.5, 48000, -1}};
    // One second at 48000 Hz is 93.75 frames of 512 samples; the whole part plus 4 gives 97. At
    // 51200 Hz, 10.49 goes down to 10 and gives 14, while 10.49999 already counts as 11 and gives
    // 15. A time before the start gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(FFTTextureGeneratorNode::FrameAt(c.sinceStart, c.rate), c.frame) << c.sinceStart;
}

TEST(FFTTextureBandReadingTest, ChannelsStartTimesAndFixedPositionsChooseWhatIsRead)
{
    TestBandHistory history(200, 51200);
    history.FillBand(0, 2, 0.25f); // left
    history.FillBand(1, 2, 0.75f); // right
    history.SetFrameBand(5, 50, 1.0f);
    FFTTextureGeneratorNode node;
    for (int32_t b = 0; b < 16; ++b)
        node.m_bandEQ[b] = 1.0f;
    float levels[16];
    struct Case
    {
        const char* name;
        int32_t channelMode;
        int32_t start;
        double time;
        // The selected channels' sum.
        float band2;
    };
    const Case cases[] = {{"stereo", 0, 0, 100.0, 1.0f},       {"left", 1, 0, 100.0, 0.25f},
                          {"right", 2, 0, 100.0, 0.75f},       {"any other mode reads the right", 7, 0, 100.0, 0.75f},
                          {"before the start: silence", 0, 150, 100.0, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node.m_channelMode = c.channelMode;
        node.ReadBandLevels(&history, c.start, c.time, levels);
        // Over the analysis's two channels and two frames, the frames
        // weighted 1 and 0.94, over the weights' sum plus 0.0001.
        EXPECT_NEAR(levels[2], c.band2 / 4.0f * 1.94f / 1.9401f, 1e-5f);
    }
    node.m_channelMode = 0;
    node.ReadBandLevels(nullptr, 0, 100.0, levels);
    EXPECT_EQ(levels[2], 0.0f);
    // A fixed read position replaces the time: frame 50 is read from 51.
    node.ReadBandLevels(&history, 0, 100.0, levels);
    // Time 100 reads around frame 104, far from frame 50, the only one with band 5 set.
    EXPECT_EQ(levels[5], 0.0f);
    history.SetLive(true);
    history.SetWritePosition(51);
    node.ReadBandLevels(&history, 0, 100.0, levels);
    // Both channels hold 1, so the sum is 2 / 4 = 0.5. Frame 50 is the newer of the two frames
    // read and has weight 1; the one before it is empty.
    EXPECT_NEAR(levels[5], 0.5f / 1.9401f, 1e-5f);
    // Live reading has to be off again, or the times below would be ignored.
    history.SetLive(false);
    // Past the end: wrapped when looping, silence when not.
    history.SetFrameBand(6, 10, 1.0f);
    node.m_looping = 1;
    node.ReadBandLevels(&history, 0, 207.0, levels); // frame 211 reads 210 = 10 after the wrap
    EXPECT_GT(levels[6], 0.0f);
    node.m_looping = 0;
    node.ReadBandLevels(&history, 0, 207.0, levels);
    EXPECT_EQ(levels[6], 0.0f);
}

TEST(FFTTextureFollowersTest, FrameStepsRunWholeFourMillisecondSteps)
{
    TestBandHistory history(2000, 48000);
    history.FillBand(-1, 0, 1.0f);
    struct Case
    {
        float dt;
        int32_t steps;
    };
    // 1/60 s holds four whole steps and 0.0081 s two. A frame shorter than 4 ms still runs one,
    // and only a zero step runs none.
    for (const Case& c : {Case{1.0f / 60.0f, 4}, Case{0.001f, 1}, Case{0.0f, 0}, Case{0.004f, 1}, Case{0.0081f, 2}})
    {
        SCOPED_TRACE(c.dt);
        FFTTextureGeneratorNode node;
        node.m_attack.m_currentValue = 0.5f;
        node.m_maxValue.m_currentValue = 1.0f;
        node.m_spikiness.m_currentValue = 1.0f;
        node.m_defaultAnalysis = &history;
        RenderContext ctx;
        ctx.m_renderCoreContext = false;
        ctx.m_timeStep = c.dt;
        ctx.m_sceneTime = 1.0f;
        node.UpdateLevels(ctx);
        EXPECT_EQ(node.m_envelopeSteps, c.steps);
        EXPECT_EQ(node.m_bands.final[0] > 0.0f, c.steps > 0);
    }
    // Without an analysis the levels are 0 and the followers decay.
    FFTTextureGeneratorNode node;
    node.m_attack.m_currentValue = 0.5f;
    node.m_decay.m_currentValue = 0.5f;
    node.m_maxValue.m_currentValue = 1.0f;
    node.m_spikiness.m_currentValue = 1.0f;
    node.m_defaultAnalysis = &history;
    RenderContext ctx;
    ctx.m_renderCoreContext = false;
    ctx.m_timeStep = 0.04f;
    node.UpdateLevels(ctx);
    // About ten steps close some 99 percent of the gap to the level, so the follower has nearly
    // settled before the analysis is taken away.
    const float raised = node.m_bands.final[0];
    EXPECT_GT(raised, 0.45f);
    node.m_defaultAnalysis = nullptr;
    // Steps again although the scene time has not moved: UpdateLevels itself does not check for a
    // repeated frame.
    node.UpdateLevels(ctx);
    EXPECT_LT(node.m_bands.final[0], raised * 0.1f);
    EXPECT_GT(node.m_bands.final[0], 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// The scene's update and its render traversal both reach the node in one
// frame; the followers and the history step once.
TEST(FFTTextureFollowersTest, UpdateAndRenderTraversalOfOneFrameStepOnce)
{
    LevelTextureTesting::TestBandHistory history(2000, 48000);
    FFTTextureGeneratorNode node;
    node.m_defaultAnalysis = &history;
    RenderContext ctx;
    ctx.m_renderCoreContext = false;
    ctx.m_timeStep = 1.0f / 60.0f;
    ctx.m_sceneTime = 1.0f;
    node.Update(ctx, nullptr);
    node.SubmitRenderJobs(ctx, nullptr);
    // Four steps and not eight: the traversal finds the same scene time as the update and adds
    // none.
    EXPECT_EQ(node.m_envelopeSteps, 4);
    // The next frame's traversal alone still steps.
    ctx.m_sceneTime = 1.0f + 1.0f / 60.0f;
    node.SubmitRenderJobs(ctx, nullptr);
    // m_envelopeSteps is a running total, so the second frame's four steps bring it to 8.
    EXPECT_EQ(node.m_envelopeSteps, 8);
}

} // namespace
} // namespace Halvenmark::Fwd
