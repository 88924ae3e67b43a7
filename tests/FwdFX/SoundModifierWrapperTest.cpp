/*
 * Drives the sound modifier wrapper through edits, simulated loading, time events and a small
 * scene, and reads the engine node after each. Band choices write levels into the Band EQ
 * property, and these go on to the engine as weights, unless the choice arrives before Initialise.
 * The sound comes from the scene's playing sound node, together with a start time worked out from
 * that node's segment. The scene finds its sound through static hooks, so the last test sets them
 * and clears them again.
 */
#include "FwdFX/Modifiers/FwdBeatModifierNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"

#include <vector>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/WrapperTestSupport.h"

// The sound modifier wrapper: where its sound comes from, the band
// presets and the resets on time jumps.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Copies the sixteen band levels out of the property, so the result stays valid after later edits.
// It expects Band EQ to exist and to hold at least sixteen values.
std::vector<float> Bands(FwdBeatModifierNode& wrapper)
{
    const float* values = Testing::Number(wrapper, kAttributes, "Band EQ")->GetValues();
    return std::vector<float>(values, values + 16);
}

TEST(SoundModifierWrapperTest, WithoutResourceOrPlayingSoundThereIsNoAnalysis)
{
    Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
    FwdBeatModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    // Starts at -1 so that the 0 checked below must have been written by the call, even though no
    // source was found.
    int32_t offset = -1;
    EXPECT_EQ(wrapper.FindSoundSource(offset), nullptr);
    EXPECT_EQ(offset, 0);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_EQ(wrapper.GetNode().m_analysis, nullptr);
    EXPECT_EQ(wrapper.GetNode().m_soundStartTime, 0);
}

TEST(SoundModifierWrapperTest, BandChoicesPresetTheBandLevels)
{
    struct Case
    {
        int32_t band;
        std::vector<float> levels;
    };
    // The choice 3 puts a single 1 at index 3. The choice 17 is full on bands 6 to 8 and falls to
    // 0.5 and 0.2 on both sides, 16 covers the low end and 18 the high end. The value -1 clears
    // all sixteen.
    const Case cases[] = {
        {17, {0, 0, 0, 0, 0.2f, 0.5f, 1, 1, 1, 0.5f, 0.2f, 0, 0, 0, 0, 0}},
        {3, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {16, {1, 1, 1, 0.5f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {18, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, 0.5f, 1, 1, 1, 1}},
        {-1, std::vector<float>(16, 0.0f)},
    };
    for (const Case& c : cases)
    {
        // A fresh wrapper for each case keeps the levels of one preset from showing up in the
        // next.
        Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
        FwdBeatModifierNode& wrapper = *wrapperHeld;
        // The order matters: a band chosen before Initialise counts as loading and leaves the
        // levels as they are.
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Frequency Band", static_cast<float>(c.band));
        EXPECT_EQ(Bands(wrapper), c.levels) << c.band;
        EXPECT_EQ(wrapper.GetNode().m_frequencyBand, c.band);
        // Index 5 is a sample on the slope of preset 17, where it is 0.5; in the other cases it is
        // 0.
        EXPECT_EQ(wrapper.GetNode().m_bandWeights[5], c.levels[5]);
        // The flag on the band editor is off for the waveform choice alone, where the band levels
        // are all zero.
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Band EQ").m_kind12Flag, c.band != -1);
    }
}

// Repeats the order of a document load: the properties get their text, are updated and reported as
// changed, and Initialise comes last.
TEST(SoundModifierWrapperTest, ABandChosenWhileLoadingKeepsTheSavedLevels)
{
    Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
    FwdBeatModifierNode& wrapper = *wrapperHeld;
    FXBase::Property* bands = wrapper.FindProperty(kAttributes, "Band EQ");
    bands->SetValueString("0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0.75");
    bands->Update(0.0f, true);
    wrapper.OnPropertyChanged(bands);
    FXBase::Property* band = wrapper.FindProperty(kAttributes, "Frequency Band");
    // Preset 17 would set index 6 to 1 and index 15 to 0. The saved levels hold the reverse
    // pattern, 0 and 0.75, so the two checks below tell clearly which of them won.
    band->SetValueString("17");
    band->Update(0.0f, true);
    wrapper.OnPropertyChanged(band);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Bands(wrapper)[15], 0.75f);
    EXPECT_EQ(Bands(wrapper)[6], 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_bandWeights[15], 0.75f);
}

TEST(SoundModifierWrapperTest, EarlyTimeJumpsResetTheFollower)
{
    struct Case
    {
        double time;
        bool resets;
    };
    // The limit lies somewhere between 15 and 25: a jump to the lower time resets the follower and
    // a jump to the higher one leaves it running.
    for (const Case& c : {Case{15.0, true}, Case{25.0, false}, Case{0.0, true}})
    {
        Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
        FwdBeatModifierNode& wrapper = *wrapperHeld;
        ASSERT_TRUE(wrapper.Initialise());
        // Any value other than zero would do; it makes a reset visible.
        wrapper.GetNode().m_state.envelope = 0.5f;
        FXBase::TimeEvent jump;
        jump.m_time = c.time;
        wrapper.HandleEvent(&jump);
        EXPECT_EQ(wrapper.GetNode().m_state.envelope == 0.0f, c.resets) << c.time;
    }
    Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
    FwdBeatModifierNode& wrapper = *wrapperHeld;
    wrapper.GetNode().m_state.envelope = 0.5f;
    FXBase::OutOfRangeEvent outOfRange;
    // Leaving the range resets the follower without a look at the time, and does so even on a
    // wrapper that was not initialised.
    wrapper.HandleEvent(&outOfRange);
    EXPECT_EQ(wrapper.GetNode().m_state.envelope, 0.0f);
}

TEST(SoundModifierWrapperTest, QueriesDescribeTheEditors)
{
    Core::Ref<FwdBeatModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatModifierNode());
    FwdBeatModifierNode& wrapper = *wrapperHeld;
    const FXBase::PropertyQuery bands = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Frequency Band");
    // Twenty entries start with the waveform at -1, so positions run one ahead of the band
    // numbers: "Band 15" is found at index 16. The count is asserted before entries are read by
    // index.
    ASSERT_EQ(bands.m_options.size(), 20u);
    EXPECT_EQ(bands.m_options[0].value, -1);
    EXPECT_EQ(bands.m_options[0].label, "Waveform");
    EXPECT_EQ(bands.m_options[16].label, "Band 15");
    EXPECT_EQ(bands.m_options[18].label, "Mid Bands");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Band EQ").m_widget, 11);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Waveform").m_widget, 10);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryAnimatable, kAttributes, "Band EQ").m_animatable);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryExposable, kAttributes, "Waveform").m_kind15Flag);
    const FXBase::PropertyQuery sound = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Sound");
    ASSERT_EQ(sound.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(sound.m_resourceClassIds[0], "16C5111F-1E64-483f-9D96-159B8041E2E9");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryRange, kAttributes, "Time Offset").m_min, -1.0f);
}

// A sound that only carries an analysis.
class AnalysedSound : public FXBase::Sound
{
public:
    int32_t GetSoundType() const override { return kTypeStream; }
    bool Play() override { return true; }
    float GetVolume() const override { return 1.0f; }
    void SetVolume(float) override {}
    float GetPosition() const override { return 0.0f; }
    void SetPosition(float) override {}
    bool IsPaused() const override { return false; }
    bool IsPlaying() const override { return true; }
    void PlayUnlessPaused() override {}
    void Stop() override {}
    // Returns no samples, so the analysis below is all that a modifier can get from this sound.
    int32_t GetSamples(int16_t*, int32_t, int32_t, double, double, int32_t, bool) override { return 0; }
    // Points into this object, so the result is valid for as long as the sound lives. The test
    // compares this very address.
    const FXBase::SoundAnalysis* GetAnalysis() const override { return &m_analysis; }
    bool Load() override { return true; }

    FXBase::SoundAnalysis m_analysis;
};

// A node the scene takes for a Play Sound node.
class PlaySoundStandIn : public FwdBeatModifierNode
{
public:
    PlaySoundStandIn()
    {
        FXBase::EffectClassInfo info;
        // The scene recognises a sound node by its class id, so setting the id is enough and the
        // C++ type does not matter.
        info.classId = FXBase::Scene::kPlaySoundClassId;
        SetClassInfo(info);
    }
};

TEST(SoundModifierWrapperTest, ThePlayingSoundOfTheSceneStartsWithItsNode)
{
    AnalysedSound sound;
    // Half of the start time sum: the sound runs 50 ahead, which is taken off the start of the
    // node's segment.
    sound.SetTimeOffset(50.0);
    // The hook answers with the local sound whatever node it is asked about, and it captures that
    // sound by reference.
    FXBase::Scene::SetSoundHooks({[&sound](FXBase::Node*) { return static_cast<FXBase::Sound*>(&sound); }, {}});
    Core::Ref<FXBase::Scene> scene = Core::MakeRefAdopted(new FXBase::Scene());
    auto* layer = new FXBase::Layer();
    auto* layerSegment = new FXBase::TimeSegment();
    // The layer has to be active at time 300 as well, so its range covers the segment of the sound
    // node.
    layerSegment->SetRange(0, 10000);
    layer->GetTime().AddSegment(layerSegment);
    scene->AddLayer(layer);
    Core::Ref<PlaySoundStandIn> player = Core::MakeRefAdopted(new PlaySoundStandIn());
    auto* playSegment = new FXBase::TimeSegment();
    // The sound node starts at 250 and is still active at 300, the time of the frame below.
    playSegment->SetRange(250, 5000);
    player->GetTime().AddSegment(playSegment);
    layer->AddNode(player.Get());
    Core::Ref<FwdBeatModifierNode> wrapper = Core::MakeRefAdopted(new FwdBeatModifierNode());
    layer->AddNode(wrapper.Get());
    FXBase::UpdateContext frame;
    frame.time = 300.0;
    frame.documentTime = 300.0;
    // A single scene update both collects the active sound nodes and updates the wrapper; the
    // wrapper's Update is not called directly here.
    scene->Update(frame);
    ASSERT_EQ(scene->GetSoundNodes().size(), 1u);
    int32_t offset = 0;
    EXPECT_EQ(wrapper->FindSoundSource(offset), &sound.m_analysis);
    // The start is the segment start less the sound's time offset: 250 - 50 = 200. The frame time
    // of 300 plays no part in it.
    EXPECT_EQ(offset, 200);
    EXPECT_EQ(wrapper->GetNode().m_analysis, &sound.m_analysis);
    EXPECT_EQ(wrapper->GetNode().m_soundStartTime, 200);
    // The hooks are static and outlive the scene, so they are emptied before the local sound they
    // refer to goes away.
    FXBase::Scene::SetSoundHooks({});
}

} // namespace
} // namespace Halvenmark::FwdFX
