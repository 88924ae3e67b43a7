/*
 * Tests the node that turns a sound's recorded levels into a smoothed value. A fake history filled
 * with known levels stands in for a real analysis, and a helper connects it to the node. The tests
 * go from reading a level at a given time, through the start time and the source, to the follower
 * that advances in fixed sub-steps. The last ones cover the accumulating form, the band weights
 * and the preview.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/System/SoundLevelHistory.h"
#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Modifiers/FFTModifierNode.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

class FakeAnalysis : public Core::SoundLevelHistory
{
public:
    FakeAnalysis(int32_t frames, int32_t rate) { Allocate(2, 16, frames, rate); }
    // Both channels at the level in every frame.
    void Fill(float level)
    {
        // Writes the whole ring, so a read gives the same level whichever frames it falls on.
        for (int32_t f = 0; f < GetRingLength(); ++f)
        {
            SetFrameLevel(0, f, level);
            SetFrameLevel(1, f, level);
        }
    }
};

// What a stored value of v reads back as: histories hold floats.
float Q(float v)
{
    return v;
}

// A follower on the overall level of an analysis, range 0..1.
void Follow(FFTModifierNode& node, const Core::SoundLevelHistory& analysis)
{
    Live(node);
    node.m_analysis = &analysis;
    node.m_frequencyBand = -1;
    Set(node.m_maxValue, 1.0f);
    // The source is chosen after the analysis is assigned. Tests that later change the start time
    // or the linked audio node call this again so that the change takes effect.
    node.ChooseSource();
}

TEST(SoundModifierTest, LevelRoundsHundredthsAndReadsTwoFramesBeforeTheBlockPlusFour)
{
    // A rate of 51200 makes one analysis frame a hundredth of a second.
    FakeAnalysis analysis(64, 51200);
    for (int32_t f = 0; f < 64; ++f)
    {
        analysis.SetFrameLevel(0, f, 0.01f * static_cast<float>(f));
        analysis.SetFrameLevel(1, f, 0.01f * static_cast<float>(f));
    }
    FFTModifierNode node;
    Follow(node, analysis);
    // Frames k + 3 and k + 2, weights 1 and 1 - 0.3 x 0.2.
    const auto expected = [](int32_t k) {
        return (Q(0.01f * static_cast<float>(k + 3)) + 0.94f * Q(0.01f * static_cast<float>(k + 2))) / 1.94f;
    };
    EXPECT_NEAR(node.Level(10.0), expected(10), 1e-5f);
    EXPECT_NEAR(node.Level(10.49998), expected(10), 1e-5f);
    // Rounding goes up slightly before the half: 10.49999 already counts as 11, while 10.49998
    // still counts as 10.
    EXPECT_NEAR(node.Level(10.49999), expected(11), 1e-5f);
    EXPECT_NEAR(node.Level(10.9), expected(11), 1e-5f);

    // At 44100 samples a second, 100 hundredths are block 86.
    FakeAnalysis cd(128, 44100);
    // One second at 44100 samples is 86 whole blocks of 512, and the newer of the two frames read
    // is 86 + 3 = 89. It alone holds a level, with weight 1 out of 1.94, so the result is about
    // 0.515.
    cd.SetFrameLevel(0, 89, 1.0f);
    cd.SetFrameLevel(1, 89, 1.0f);
    Follow(node, cd);
    EXPECT_NEAR(node.Level(100.0), Q(1.0f) / 1.94f, 1e-5f);
}

TEST(SoundModifierTest, BeforeTheSoundStartsTheLevelIsZero)
{
    FakeAnalysis analysis(64, 51200);
    analysis.Fill(0.5f);
    FFTModifierNode node;
    Follow(node, analysis);
    node.m_soundStartTime = 1000;
    node.ChooseSource();
    EXPECT_EQ(node.Level(999.0), 0.0f);
    EXPECT_NEAR(node.Level(1000.0), Q(0.5f), 1e-5f);

    // A linked audio node's start time and analysis win.
    AudioNode audio;
    audio.m_startTime = 2000;
    audio.m_analysis = &analysis;
    node.m_analysis = nullptr;
    node.m_soundInput.AddNode(&audio);
    node.ChooseSource();
    // The node's own start time is still 1000, so a level of 0 at 1500 shows that the audio node's
    // start time of 2000 is the one in use.
    EXPECT_EQ(node.Level(1500.0), 0.0f);
    EXPECT_NEAR(node.Level(2000.0), Q(0.5f), 1e-5f);
}

TEST(SoundModifierTest, AZeroTimeStepDoesNotAdvanceAndASixtiethTakesFourSubSteps)
{
    FakeAnalysis analysis(64, 51200);
    analysis.Fill(0.8f);
    FFTModifierNode node;
    Follow(node, analysis);
    node.m_restoreValues = 1;
    Set(node.m_attack, 0.05f);
    RenderContext ctx;
    RunFrame(node, ctx, 0.0f, 0.0f);
    EXPECT_EQ(node.m_state.envelope, 0.0f);
    EXPECT_EQ(node.m_state.result, 0.0f);

    // A sixtieth of a second is about 0.0167 s, which holds four whole sub-steps of 0.004 s. The
    // fifth state proves that one more step would change the envelope, so the comparison with four
    // can fail.
    SoundFollowerState four;
    for (int32_t i = 0; i < 4; ++i)
        node.StepFollower(four, Q(0.8f), FFTModifierNode::kSubStep);
    SoundFollowerState five = four;
    node.StepFollower(five, Q(0.8f), FFTModifierNode::kSubStep);
    RunFrame(node, ctx, 1.0f, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(node.m_state.envelope, four.envelope);
    EXPECT_NE(node.m_state.envelope, five.envelope);
    EXPECT_FLOAT_EQ(Output(node, 1.0f), four.result);
}

TEST(SoundModifierTest, ZeroAttackActsAsAThousandthAndSpikinessShapesTheEnvelope)
{
    FFTModifierNode node;
    Set(node.m_maxValue, 1.0f);
    node.m_restoreValues = 1;
    SoundFollowerState state;
    node.StepFollower(state, 1.0f, 0.004f);
    // The factor is 1 - exp(-0.00096), about 0.00096: an attack of zero still moves the envelope,
    // though very slowly.
    const float kA = 1.0f - std::exp(-0.001f * 240.0f * 0.004f);
    EXPECT_NEAR(state.envelope, kA, 1e-7f);
    EXPECT_GT(state.envelope, 0.0f);

    for (const float spike : {1.0f, 2.0f})
    {
        SCOPED_TRACE(spike);
        Set(node.m_spikiness, spike);
        SoundFollowerState s;
        s.envelope = 0.5f;
        s.pendingOrPeak = 0.5f;
        node.StepFollower(s, 0.0f, 0.004f);
        // Decay 0 acts as 0.001 too.
        const float envelope = 0.5f * std::exp(-0.001f * 240.0f * 0.004f);
        EXPECT_NEAR(s.envelope, envelope, 1e-7f);
        // The envelope decays from 0.5 to about 0.49952. A spikiness of 1 returns it unchanged,
        // and 2 squares it to about 0.24952.
        EXPECT_NEAR(s.result, std::pow(envelope, spike), 1e-6f);
    }
}

TEST(SoundModifierTest, AccumulatingFormAddsEachRiseOverTheThresholdOnce)
{
    FakeAnalysis analysis(64, 51200);
    FFTModifierNode node;
    Follow(node, analysis);
    node.m_restoreValues = 0;
    Set(node.m_changeThreshold, 0.1f);
    RenderContext ctx;
    int32_t frame = 0;
    // Holds a level for a number of frames and returns the result so far. The frame counter lies
    // outside the lambda, so time goes on across the calls and the node keeps its state.
    const auto run = [&](float level, int32_t frames) {
        analysis.Fill(level);
        for (int32_t i = 0; i < frames; ++i, ++frame)
            RunFrame(node, ctx, static_cast<float>(frame) / 60.0f, 1.0f / 60.0f);
        return node.m_state.result;
    };
    // Each rise adds its size times the sub-step over the following steps.
    EXPECT_NEAR(run(0.5f, 60), Q(0.5f) * 0.004f, 1e-6f);
    const float settled = run(0.5f, 60);
    EXPECT_FLOAT_EQ(settled, node.m_state.accumulated);
    // The rise from 0.5 to 0.55 stays under the threshold of 0.1 and adds nothing.
    EXPECT_NEAR(run(0.55f, 60), settled, 1e-7f);
    // The rise is measured from 0.5, the last level that counted: 0.3 x 0.004 added to 0.002 gives
    // 0.0032, the same as 0.8 x 0.004. Measured from 0.55 the sum would be 0.003.
    EXPECT_NEAR(run(0.8f, 60), Q(0.8f) * 0.004f, 1e-6f);
}

TEST(SoundModifierTest, BandWeightsAndPreview)
{
    FFTModifierNode node;
    EXPECT_EQ(node.m_bandWeights[0], 1.0f);
    EXPECT_EQ(node.m_bandWeights[15], 0.0f);
    // Twenty values are passed in. The 2 has to arrive at index 15, with none of the 9s behind it
    // taking its place.
    const float weights[20] = {0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    node.SetBandWeights(weights, 20);
    EXPECT_EQ(node.m_bandWeights[1], 0.25f);
    EXPECT_EQ(node.m_bandWeights[15], 2.0f);

    FakeAnalysis analysis(64, 51200);
    analysis.Fill(0.5f);
    Follow(node, analysis);
    node.m_restoreValues = 1;
    Set(node.m_attack, 0.05f);
    Core::Array<float> preview;
    const float largest = node.SamplePreview(preview, 0.0f, 100.0f, 10, 2);
    ASSERT_EQ(preview.GetCount(), 10);
    // Under a constant level the envelope climbs towards it, so no sample may be below the one
    // before it and the largest is the last.
    for (int32_t i = 1; i < 10; ++i)
        EXPECT_GE(preview[i], preview[i - 1]);
    EXPECT_NEAR(largest, preview[9], 1e-6f);
    // The preview keeps the node's own state.
    EXPECT_EQ(node.m_state.envelope, 0.0f);
    // A request for no samples returns 0 as the largest value.
    EXPECT_EQ(node.SamplePreview(preview, 0.0f, 100.0f, 0, 0), 0.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
