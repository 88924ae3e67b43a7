/*
 * Drives the math, beat pulse and frame-rate modifier wrappers through the document's own routes
 * and reads the result from the engine node behind each. A test makes a wrapper and calls
 * Initialise before it edits a property, sends an event or asks for a preview. Edits and events
 * are checked on the node that GetNode returns, while queries fill a PropertyQuery with a range,
 * points, a widget number or options. The preview tests rest on ModifierPreview::Range, which the
 * first test checks alone with plain numbers.
 */
#include "FwdFX/Modifiers/FwdTimeModifiers.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The math, beat pulse and frame-rate modifier wrappers: their previews,
// their reset and their counter mode.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(TimeModifierWrappersTest, PreviewRangeIsWholeEvenUnitsAroundTheSamples)
{
    struct Case
    {
        std::vector<float> samples;
        float minimum;
        float maximum;
        float low;
        float high;
    };
    // The even span is laid around the middle of the extremes. Samples from 0 to 3.5 have a span
    // of 3.5, whose half, 1.75, rounds up to 2 and doubles to 4; centred on 1.75 that gives -0.25
    // to 3.75. In the last row the span is 0, is raised to 1 and ends as 2, so a flat curve at 5
    // still gets the range 4 to 6.
    const Case cases[] = {
        // A raw span of 0.4 is raised to 1, halved, rounded up and doubled.
        {{-0.2f, 0.1f, 0.2f}, 0.0f, 0.0f, -1.0f, 1.0f},
        {{0.0f, 3.5f, 1.0f}, 0.0f, 0.0f, -0.25f, 3.75f},
        // The starting bounds count as samples.
        {{0.0f}, -2.0f, 2.0f, -2.0f, 2.0f},
        {{5.0f}, 5.0f, 5.0f, 4.0f, 6.0f},
    };
    for (const Case& c : cases)
    {
        float low = 0.0f;
        float high = 0.0f;
        ModifierPreview::Range(c.samples.data(), static_cast<int32_t>(c.samples.size()), c.minimum, c.maximum, low,
                               high);
        EXPECT_FLOAT_EQ(low, c.low);
        EXPECT_FLOAT_EQ(high, c.high);
    }
}

TEST(TimeModifierWrappersTest, MathPreviewNormalisesTheEngineCurve)
{
    Core::Ref<FwdMathModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdMathModifierNode());
    FwdMathModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyQuery query;
    query.m_kind = FXBase::kQueryPreviewRange;
    query.m_property = wrapper.FindProperty(kAttributes, "Modifier Values");
    ASSERT_NE(query.m_property, nullptr);
    query.m_previewStart = 0.0;
    query.m_previewEnd = 1000.0;
    ASSERT_TRUE(wrapper.QueryProperty(query));
    // A sine of scale 1 starts at the bounds -1 and 1 and stays inside.
    EXPECT_FLOAT_EQ(query.m_min, -1.0f);
    // The span of 2 is already whole and even, so the rounding leaves these bounds as they are.
    EXPECT_FLOAT_EQ(query.m_max, 1.0f);
    ASSERT_EQ(query.m_previewPoints.size(), 1000u);
    for (const auto& point : query.m_previewPoints)
    {
        // The points are scaled to the range 0 to 1, so the real values can be had again only with
        // m_min and m_max from the same query.
        EXPECT_GE(point[1], 0.0f);
        EXPECT_LE(point[1], 1.0f);
    }
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Modifier Values").m_widget, 12);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryExposable, kAttributes, "Modifier Values").m_kind15Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Use Absolute Value (Ignore Sign)").m_widget, 7);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryAnimatable, kAttributes, "Math Function").m_animatable);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Math Function").m_options.size(), 9u);
}

TEST(TimeModifierWrappersTest, BeatPulsePreviewStartsFromTheFirstSample)
{
    Core::Ref<FwdBeatPulseModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatPulseModifierNode());
    FwdBeatPulseModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyQuery query;
    query.m_kind = FXBase::kQueryPreviewRange;
    query.m_property = wrapper.FindProperty(kAttributes, "Modifier Values");
    query.m_previewStart = 0.0;
    query.m_previewEnd = 400.0;
    ASSERT_TRUE(wrapper.QueryProperty(query));
    // The window here is 400 long and the math test's is 1000, yet both give 1000 points: the
    // count does not follow the length of the window.
    EXPECT_EQ(query.m_previewPoints.size(), 1000u);
    // Two is the smallest span Range can give, since a raw span under 1 is raised to 1, and its
    // half, 0.5, rounds up to 1 and doubles to 2.
    EXPECT_GE(query.m_max - query.m_min, 2.0f);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Input Time").m_options[1].label, "Global");
}

TEST(TimeModifierWrappersTest, DocumentDefaultsWinOverTheEngineDefaults)
{
    Core::Ref<FwdBeatPulseModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdBeatPulseModifierNode());
    FwdBeatPulseModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    Scenegraph::BeatPulseModifierNode& node = wrapper.GetNode();
    // No edit, event or update comes between Initialise and these reads, so the document's
    // defaults must be in the engine node when Initialise returns.
    EXPECT_EQ(node.m_bpm.m_value, 120.0f);
    EXPECT_EQ(node.m_numBeats.m_value, 1.0f);
}

TEST(TimeModifierWrappersTest, ResetRestartsTheTimeAndOutOfRangeDoesNotReachTheEngine)
{
    Core::Ref<FwdMathModifierNode> mathHeld = Core::MakeRefAdopted(new FwdMathModifierNode());
    FwdMathModifierNode& math = *mathHeld;
    Core::Ref<FwdBeatPulseModifierNode> beatHeld = Core::MakeRefAdopted(new FwdBeatPulseModifierNode());
    FwdBeatPulseModifierNode& beat = *beatHeld;
    ASSERT_TRUE(math.Initialise());
    ASSERT_TRUE(beat.Initialise());
    // The start values are not zero, so a cleared time shows. The out-of-range event has to go
    // first: after the reset both times are 0 and a wrong restart could not be seen.
    math.GetNode().m_phase = 2.5;
    beat.GetNode().m_timer = 3.5;
    FXBase::OutOfRangeEvent outOfRange;
    math.HandleEvent(&outOfRange);
    beat.HandleEvent(&outOfRange);
    EXPECT_EQ(math.GetNode().m_phase, 2.5);
    EXPECT_EQ(beat.GetNode().m_timer, 3.5);
    FXBase::ResetStateEvent reset;
    math.HandleEvent(&reset);
    beat.HandleEvent(&reset);
    EXPECT_EQ(math.GetNode().m_phase, 0.0);
    EXPECT_EQ(beat.GetNode().m_timer, 0.0);
}

TEST(TimeModifierWrappersTest, CounterModeSwitchesAtOnceAndTheInfoTextHasFourDecimals)
{
    Core::Ref<FwdFPSValueModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdFPSValueModifierNode());
    FwdFPSValueModifierNode& wrapper = *wrapperHeld;
    EXPECT_EQ(wrapper.GetNodeShape(), 6);
    ASSERT_TRUE(wrapper.Initialise());
    // Zero comes last so that the loop also proves the way back from another mode. The engine's
    // field is read straight after the edit, with no update call in the test between them.
    for (int32_t mode : {1, 2, 0})
    {
        Edit(wrapper, kAttributes, "Counter Mode", static_cast<float>(mode));
        EXPECT_EQ(wrapper.GetNode().m_mode, mode);
    }
    wrapper.GetNode().m_value = 59.94f;
    std::string text;
    // The text begins with its own separator, and the value is padded to four decimals, so 59.94
    // reads as 59.9400.
    EXPECT_EQ(wrapper.GetInfoText(text), " : 59.9400");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Counter Mode").m_options[1].label,
              "CPU Milliseconds");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Counter Mode").m_widget, 3);
}

TEST(TimeModifierWrappersTest, SettingsReachTheEngine)
{
    Core::Ref<FwdMathModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdMathModifierNode());
    FwdMathModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    // Edit takes each value as a float, also for choices and switches; the engine's fields must
    // hold the matching whole numbers.
    Edit(wrapper, kAttributes, "Math Function", 6.0f);
    Edit(wrapper, kAttributes, "Perlin Noise Octaves", 2.0f);
    Edit(wrapper, kAttributes, "Use Absolute Value (Ignore Sign)", 1.0f);
    Edit(wrapper, kAttributes, "Time Mode", 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_function, 6);
    EXPECT_EQ(wrapper.GetNode().m_perlinOctaves, 2);
    EXPECT_EQ(wrapper.GetNode().m_absolute, 1);
    EXPECT_EQ(wrapper.GetNode().m_timeMode, 0);
    // The engine's own default is the absolute value; the document's is not.
    Core::Ref<FwdMathModifierNode> freshHeld = Core::MakeRefAdopted(new FwdMathModifierNode());
    FwdMathModifierNode& fresh = *freshHeld;
    ASSERT_TRUE(fresh.Initialise());
    // A second node is needed because the first had this switch set to 1 above.
    EXPECT_EQ(fresh.GetNode().m_absolute, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
