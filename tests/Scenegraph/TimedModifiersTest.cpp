/*
 * Checks nodes whose output depends on time or on state kept between frames, and a selector that
 * passes on one of several inputs. The usual path is to build a node, pass it to Live, fill its
 * envelopes with Set, step it with RunFrame and read it with Output. The state sits in the node,
 * so the number and length of the frames run before a reading are part of the expected value.
 * FixedWallClock and ScopedTimeZone pin the instant and the zone for the calendar test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Platform/Time/WallClock.h"
#include "Scenegraph/Modifiers/BeatPulseModifierNode.h"
#include "Scenegraph/Modifiers/ClockTimeModifierNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// Returns one chosen UTC instant, so a test can name the exact local time. Declare it before the
// node that gets its address, so that it outlives the node.
class FixedWallClock : public Platform::WallClock
{
public:
    explicit FixedWallClock(int64_t utc) : m_utc(utc) {}
    int64_t UtcMilliseconds() const override { return m_utc; }
    int64_t m_utc;
};

// Sets the process time zone for one test and puts the old one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The string from getenv may be changed by the setenv below, so it is copied first.
        // m_hadZone tells an unset variable from an empty one, which the destructor has to restore
        // differently.
        if (const char* old = std::getenv("TZ"))
        {
            m_hadZone = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own parsed copy of TZ; tzset makes it read the new value.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadZone)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_old;
};

// Months count from 1 here but from 0 in a TimeRecord: Utc(2020, 7, 1, ...) is expected back as
// month 6, day 1.
int64_t Utc(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, int32_t ms = 0)
{
    return Platform::MillisecondsFromCalendar({year, month, day, hour, minute, second, ms});
}

// A clock in user-set time at the given time of day, stepped once.
float UserTimeValue(int32_t hour, int32_t minute, int32_t second, int32_t valueMode, float scale = 1.0f)
{
    ClockTimeModifierNode clock;
    Live(clock);
    clock.m_timeMode = ClockTimeModifierNode::UserSetTime;
    clock.m_valueMode = valueMode;
    Set(clock.m_scale, scale);
    clock.SetUserTime(hour, minute, second, 0);
    RenderContext ctx;
    RunFrame(clock, ctx, 0.0f, 0.02f);
    return Output(clock);
}

TEST(ClockTimeModifierTest, ValueModes)
{
    struct Case
    {
        int32_t hour, minute, second, valueMode;
        float scale, expected;
    };
    // A second or minute is 6 degrees and an hour 30. The minute hand ignores seconds (34 * 6 =
    // 204), but the hour hand takes in minutes: 15:30 is 3.5 * 30 = 105. Scale does not wrap at
    // 360, hence 672. As a 12-hour value noon is 12 and midnight 0; mode 3 gives 0.
    const Case cases[] = {
        {12, 34, 56, ClockTimeModifierNode::SecondsAsRotation, 1.0f, 336.0f},
        {12, 34, 56, ClockTimeModifierNode::SecondsAsRotation, 2.0f, 672.0f},
        {12, 34, 56, ClockTimeModifierNode::MinutesAsRotation, 1.0f, 204.0f},
        {15, 30, 0, ClockTimeModifierNode::HoursAsRotation, 1.0f, 105.0f},
        {12, 34, 56, ClockTimeModifierNode::SecondsAsValue, 1.0f, 56.0f},
        {12, 34, 56, ClockTimeModifierNode::MinutesAsValue, 1.0f, 34.0f},
        {12, 0, 0, ClockTimeModifierNode::HoursAs12HourValue, 1.0f, 12.0f},
        {0, 0, 0, ClockTimeModifierNode::HoursAs12HourValue, 1.0f, 0.0f},
        {15, 0, 0, ClockTimeModifierNode::HoursAs12HourValue, 1.0f, 3.0f},
        {15, 0, 0, ClockTimeModifierNode::HoursAs24HourValue, 1.0f, 15.0f},
        {15, 0, 0, 3, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(UserTimeValue(c.hour, c.minute, c.second, c.valueMode, c.scale), c.expected)
            << c.hour << ":" << c.minute << ":" << c.second << " mode " << c.valueMode;
}

TEST(ClockTimeModifierTest, TransitionGlidesFromTheShownToTheNewTime)
{
    ClockTimeModifierNode clock;
    Live(clock);
    clock.m_timeMode = ClockTimeModifierNode::UserSetTime;
    clock.m_valueMode = ClockTimeModifierNode::SecondsAsValue;
    Set(clock.m_transitionTime, 2.0f);
    clock.SetUserTime(0, 0, 10, 0);
    RenderContext ctx;
    float t = 0.0f;
    // Three seconds of frames outlast the 2 s transition, so the clock has settled on 10 before
    // the change.
    for (int i = 0; i < 6; ++i)
        RunFrame(clock, ctx, t += 0.5f, 0.5f);
    ASSERT_FLOAT_EQ(Output(clock), 10.0f);

    clock.SetUserTime(0, 0, 11, 0);
    // The glide follows (1 - cos(pi * p)) / 2, with p growing by 0.5 / 2 = 0.25 per frame. The
    // first frame after the change has p = 0 and still shows 10; the second has p = 0.25 and shows
    // 10.1464.
    const float expected[] = {10.0f, 10.1464466f, 10.5f, 10.8535534f, 11.0f, 11.0f};
    for (float value : expected)
    {
        RunFrame(clock, ctx, t += 0.5f, 0.5f);
        EXPECT_NEAR(Output(clock), value, 1e-5) << "at " << t;
    }
}

TEST(ClockTimeModifierTest, LoopingUserTimeRunsThirtyTimesFasterAndStartsAgain)
{
    ClockTimeModifierNode clock;
    Live(clock);
    clock.m_timeMode = ClockTimeModifierNode::LoopingUserSetTime;
    clock.SetUserTime(10, 0, 0, 0);
    clock.SetUserEndTime(10, 1, 0, 0);
    clock.SetUserDate(11, 24);
    RenderContext ctx;
    float t = 0.0f;
    RunFrame(clock, ctx, t += 0.5f, 0.5f);
    EXPECT_EQ(clock.GetShownTime().hour, 10);
    EXPECT_EQ(clock.GetShownTime().minute, 0);
    EXPECT_EQ(clock.GetDayCode(), 11 * 31 + 24);
    // Four real seconds of half-second frames: 15 clock seconds each.
    for (int i = 0; i < 8; ++i)
        RunFrame(clock, ctx, t += 0.5f, 0.5f);
    // Eight frames of 15 s make 120 s, so the clock reads 10:02:00, past the end time of 10:01.
    // The next frame restarts it, at exactly the start time and not 15 s after it.
    EXPECT_EQ(clock.GetShownTime().minute, 2);
    EXPECT_EQ(clock.GetShownTime().second, 0);
    RunFrame(clock, ctx, t += 0.5f, 0.5f);
    EXPECT_EQ(clock.GetShownTime().hour, 10);
    EXPECT_EQ(clock.GetShownTime().minute, 0);
    EXPECT_EQ(clock.GetShownTime().second, 0);

    // An inactive clock does not move.
    clock.SetActiveFlag(false);
    RunFrame(clock, ctx, t += 0.5f, 0.5f);
    EXPECT_EQ(clock.GetShownTime().second, 0);
}

TEST(ClockTimeModifierTest, SystemTimeInTheProcessZone)
{
    struct Case
    {
        const char* zone;
        int64_t utc;
        bool usesRule;
        int32_t month, day, hour, minute;
    };
    // A POSIX zone string holds the hours to add to local time to reach UTC, so JST-9 is nine
    // hours ahead: 12:34 becomes 21:34. EST5EDT is four hours behind in July and five in January.
    // Two rows cross the year, giving month 11 and month 0. The unknown zone uses the fallback
    // rule, one hour ahead in winter and two in summer.
    const Case cases[] = {
        {"JST-9", Utc(2020, 7, 1, 12, 34, 56, 789), false, 6, 1, 21, 34},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2020, 7, 1, 12, 34, 56, 789), false, 6, 1, 8, 34},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2020, 1, 1, 3, 0, 0), false, 11, 31, 22, 0},
        {"JST-9", Utc(2020, 12, 31, 20, 0, 0), false, 0, 1, 5, 0},
        {"Nowhere/Invalid", Utc(2020, 7, 1, 12, 34, 56, 789), true, 6, 1, 14, 34},
        {"Nowhere/Invalid", Utc(2020, 1, 15, 12, 0, 0), true, 0, 15, 13, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zone);
        // The zone is in force before the node is built and, being declared first, is restored
        // after the node is gone.
        ScopedTimeZone zone(c.zone);
        FixedWallClock wall(c.utc);
        ClockTimeModifierNode clock;
        Live(clock);
        clock.SetWallClock(&wall);
        clock.m_valueMode = ClockTimeModifierNode::HoursAs24HourValue;
        EXPECT_EQ(clock.UsesZoneRule(), c.usesRule);
        RenderContext ctx;
        RunFrame(clock, ctx, 0.0f, 0.02f);
        const ClockTimeModifierNode::TimeRecord& shown = clock.GetShownTime();
        EXPECT_EQ(shown.month, c.month);
        EXPECT_EQ(shown.day, c.day);
        EXPECT_EQ(shown.hour, c.hour);
        EXPECT_EQ(shown.minute, c.minute);
        EXPECT_FLOAT_EQ(Output(clock), static_cast<float>(c.hour));
    }
}

TEST(ClockTimeModifierTest, FallbackRuleSwitchesOnTheLastSundays)
{
    // 2020: summer time from 29 March 01:00 UTC to 25 October 01:00 UTC.
    const Platform::ZoneRule rule = Platform::FallbackZoneRule();
    // At 01:00 UTC on 29 March local time jumps from 1:59 to 3:00. In October 00:59 UTC is 2:59
    // and 01:00 UTC is 2:00, so hour 2 occurs twice and the minute checks below tell the two
    // apart. In 2021 the last Sunday is the 28th.
    const int64_t cases[][2] = {
        {Utc(2020, 3, 29, 0, 59, 0), 1},
        {Utc(2020, 3, 29, 1, 0, 0), 3},
        {Utc(2020, 10, 25, 0, 59, 0), 2},
        {Utc(2020, 10, 25, 1, 0, 0), 2},
        {Utc(2021, 3, 28, 1, 0, 0), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ToLocalTime(c[0], rule).hour, c[1]) << c[0];
    EXPECT_EQ(Platform::ToLocalTime(Utc(2020, 10, 25, 0, 59, 0), rule).minute, 59);
    EXPECT_EQ(Platform::ToLocalTime(Utc(2020, 10, 25, 1, 0, 0), rule).minute, 0);
}

TEST(BeatPulseModifierTest, PulseShape)
{
    struct Case
    {
        const char* name;
        float decay;
        float x;
        float expected;
    };
    // At 60 beats per minute and one beat per cycle, a cycle lasts 1 s. With a decay of 1 the
    // pulse falls to 0 by 0.9 s and climbs back in the last 0.1 s, so 0.05 s before the beat it is
    // at 0.5. A zero or negative decay gives 0.
    const Case cases[] = {
        {"peak on the beat", 1.0f, 0.0f, 1.0f},
        {"half way down", 1.0f, 0.45f, 0.5f},
        {"end of the cycle", 1.0f, 0.9f, 0.0f},
        {"half way up", 1.0f, -0.05f, 0.5f},
        {"decay limited to the cycle", 5.0f, 0.45f, 0.5f},
        {"no decay", 0.0f, 0.0f, 0.0f},
        {"negative decay", -1.0f, 0.2f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BeatPulseModifierNode pulse;
        Set(pulse.m_bpm, 60.0f);
        Set(pulse.m_numBeats, 1.0f);
        Set(pulse.m_decay, c.decay);
        EXPECT_NEAR(pulse.Pulse(c.x), c.expected, 1e-5);
        // Locked to the timecode, the consumer's local time is the time.
        EXPECT_NEAR(Output(pulse, c.x < 0.0f ? c.x + 1.0f : c.x), c.expected, 1e-4);
    }
}

TEST(BeatPulseModifierTest, TimerModeAdvancesPerFrameAndResets)
{
    BeatPulseModifierNode pulse;
    Live(pulse);
    pulse.m_timeMode = BeatPulseModifierNode::UseDeltas;
    Set(pulse.m_bpm, 60.0f);
    Set(pulse.m_numBeats, 1.0f);
    RenderContext ctx;
    // The steps add up to a timer of 0.45, half way down the pulse. Local time 7 is a whole number
    // of cycles and would give 1, so the 0.5 below shows that the timer is used instead.
    RunFrame(pulse, ctx, 0.15f, 0.15f);
    RunFrame(pulse, ctx, 0.45f, 0.3f);
    EXPECT_NEAR(pulse.m_timer, 0.45, 1e-6);
    EXPECT_NEAR(Output(pulse, 7.0f), 0.5f, 1e-4);
    Set(pulse.m_resetTimer, 1.0f);
    RunFrame(pulse, ctx, 0.5f, 0.05f);
    // The frame that sees the reset does not add its own step of 0.05.
    EXPECT_EQ(pulse.m_timer, 0.0);
    EXPECT_NEAR(Output(pulse, 7.0f), 1.0f, 1e-5);
    pulse.ResetTimer();
    EXPECT_EQ(pulse.m_lastResetTimer, 0.0f);

    Core::Array<float> samples;
    // The range is in hundredths of a second, so two samples over 0 to 90 fall at 0 and 0.45 s.
    // The lead-in sample is not in the result.
    pulse.SamplePreview(samples, 0.0f, 90.0f, 2, 1);
    ASSERT_EQ(samples.GetCount(), 2);
    EXPECT_NEAR(samples[0], 1.0f, 1e-5);
    EXPECT_NEAR(samples[1], 0.5f, 1e-4);
}

TEST(ContinuousModifierTest, AccumulatesSpeedOrFollowsTheTimeline)
{
    ContinuousModifierNode continuous;
    Live(continuous);
    Set(continuous.m_speed, 2.0f);
    RenderContext ctx;
    float t = 0.0f;
    for (int i = 0; i < 15; ++i)
        RunFrame(continuous, ctx, t += 0.1f, 0.1f);
    EXPECT_NEAR(Output(continuous), 3.0f, 1e-5);
    Set(continuous.m_resetTimer, 1.0f);
    RunFrame(continuous, ctx, t += 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(Output(continuous), 0.0f);

    ContinuousModifierNode locked;
    Live(locked);
    locked.m_timeMode = ContinuousModifierNode::LockedToTimecode;
    Set(locked.m_speed, 2.0f);
    Set(locked.m_scale, 0.5f);
    RunFrame(locked, ctx, 5.0f, 0.1f);
    // Locked, the output is time * speed * scale: 5 * 2 * 0.5 = 5. Going to 8 and back gives 5
    // again, as nothing accumulates.
    EXPECT_FLOAT_EQ(Output(locked), 5.0f);
    RunFrame(locked, ctx, 8.0f, 0.1f);
    RunFrame(locked, ctx, 5.0f, 0.1f);
    EXPECT_FLOAT_EQ(Output(locked), 5.0f);
    locked.ResetAccumulator();
    EXPECT_FLOAT_EQ(Output(locked), 0.0f);
}

TEST(ConditionModifierTest, TriggerModesAndConditions)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t condition;
        float values[5];
        float expected[5];
    };
    // The threshold is left as constructed, and the rows fit 0.5. Greater and less are strict;
    // equal has a small tolerance that takes in 0.500001 but not 0.49. The change modes give 1
    // just for the frame in which the result differs from the frame before, so a value that holds
    // gives 0 again.
    const Case cases[] = {
        {"constant greater", ConditionModifierNode::Constant, ConditionModifierNode::GreaterThanThreshold,
         {0.0f, 1.0f, 0.5f, 1.0f, 0.0f}, {0, 1, 0, 1, 0}},
        {"constant less", ConditionModifierNode::Constant, ConditionModifierNode::LessThanThreshold,
         {0.0f, 1.0f, 0.5f, 1.0f, 0.0f}, {1, 0, 0, 0, 1}},
        {"constant equal", ConditionModifierNode::Constant, ConditionModifierNode::EqualToThreshold,
         {0.500001f, 0.6f, 0.5f, 0.49f, 0.5f}, {1, 0, 1, 0, 1}},
        {"on change", ConditionModifierNode::OnChange, ConditionModifierNode::GreaterThanThreshold,
         {0.0f, 1.0f, 1.0f, 0.0f, 0.0f}, {0, 1, 0, 1, 0}},
        {"on change to true", ConditionModifierNode::OnChangeToTrue, ConditionModifierNode::GreaterThanThreshold,
         {0.0f, 1.0f, 1.0f, 0.0f, 1.0f}, {0, 1, 0, 0, 1}},
        {"on change to false", ConditionModifierNode::OnChangeToFalse, ConditionModifierNode::GreaterThanThreshold,
         {1.0f, 1.0f, 0.0f, 0.0f, 1.0f}, {0, 0, 1, 0, 0}},
        {"unknown mode", 4, ConditionModifierNode::GreaterThanThreshold, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},
        {"unknown condition", ConditionModifierNode::Constant, 3, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConditionModifierNode condition;
        Live(condition);
        condition.m_triggerMode = c.mode;
        condition.m_triggerCondition = c.condition;
        RenderContext ctx;
        for (int frame = 0; frame < 5; ++frame)
        {
            Set(condition.m_valueEnvelope, c.values[frame]);
            RunFrame(condition, ctx, 0.1f * (frame + 1), 0.1f);
            // Applied twice in the frame: the same output both times.
            EXPECT_FLOAT_EQ(Output(condition), c.expected[frame]) << "frame " << frame;
            // Reading the output must not use up a one-frame pulse, or a second consumer in the
            // frame would miss it.
            EXPECT_FLOAT_EQ(Output(condition), c.expected[frame]) << "frame " << frame;
        }
    }
}

TEST(InputSelectorModifierTest, PassesOnTheSelectedModifiersContribution)
{
    FixedValueModifier ten(10.0f, BaseModifierNode::Replace);
    FixedValueModifier twenty(20.0f, BaseModifierNode::Add);
    FixedValueModifier thirty(30.0f, BaseModifierNode::Multiply);
    struct Case
    {
        float index;
        float expected; // the consumer holds 1; the selector adds
        Core::BaseNode* selected;
    };
    // 0.9995 selects input 1, so it is not cut down to 0. -3 and NaN select input 0, and 5 is past
    // the end and leaves the consumer's 1 as it is. The sums fit an input applied to 0 and then
    // added: 1 + 10, 1 + 20, and 1 + 0 * 30 for the multiplying one.
    const Case cases[] = {
        {0.9995f, 21.0f, &twenty}, {-3.0f, 11.0f, &ten}, {0.0f, 11.0f, &ten},
        {2.0f, 1.0f, &thirty},     {5.0f, 1.0f, nullptr}, {std::nanf(""), 11.0f, &ten},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        InputSelectorModifierNode selector;
        Live(selector);
        for (BaseModifierNode* m : {static_cast<BaseModifierNode*>(&ten), static_cast<BaseModifierNode*>(&twenty),
                                    static_cast<BaseModifierNode*>(&thirty)})
            selector.m_inputs.AddNode(m);
        Set(selector.m_selectedIndex, c.index);
        EXPECT_EQ(selector.GetSelectedNode(), c.selected);
        EnvelopeConsumer consumer;
        Set(consumer.m_target, 1.0f);
        consumer.Link(selector);
        EXPECT_FLOAT_EQ(consumer.Pull(), c.expected);
    }
    InputSelectorModifierNode selector;
    EXPECT_TRUE(selector.IsAKindOf(13));
    EXPECT_TRUE(selector.IsAKindOf(2111));
    Core::NodeInput* inputs[4];
    ASSERT_GE(selector.GetInputs(inputs, 4), 1);
    EXPECT_EQ(inputs[0], &selector.m_inputs);
}

} // namespace
} // namespace Halvenmark::Scenegraph
