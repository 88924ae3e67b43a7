/*
 * Drives the delay, accumulator, expression and CSV modifiers with known inputs and compares their
 * output with values worked out by hand. The delay and accumulator carry state from frame to
 * frame, so their tests go through Frame with a rising frame index. The expression and CSV
 * modifiers are read directly through Output after their fields are set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/System/CSVTable.h"
#include "Scenegraph/Modifiers/AccumulatorModifierNode.h"
#include "Scenegraph/Modifiers/CSVModifierNode.h"
#include "Scenegraph/Modifiers/DelayModifierNode.h"
#include "Scenegraph/Modifiers/ExpressionModifierNode.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// One frame at a constant input value.
template <typename Modifier>
float Frame(Modifier& modifier, RenderContext& ctx, int32_t index, float dt, float input)
{
    Live(modifier);
    Set(modifier.m_valueEnvelope, input);
    // Time comes from the index rather than a running sum, so rounding does not build up over long
    // runs. Callers continue the index across phases of a test so that time keeps moving forward.
    const float t = static_cast<float>(index) * dt;
    // The frame runs before the output is read, so the result already includes this frame's input.
    RunFrame(modifier, ctx, t, dt);
    return Output(modifier, t);
}

// --- delay

TEST(DelayModifierTest, DelayZeroGivesTheNewestSampleAtMostOneSixtiethOld)
{
    for (const float fps : {60.0f, 120.0f})
    {
        SCOPED_TRACE(fps);
        DelayModifierNode delay;
        Set(delay.m_delayTime, 0.0f);
        RenderContext ctx;
        const float dt = 1.0f / fps;
        int32_t changes = 0;
        float last = -1.0f;
        for (int32_t i = 0; i < 240; ++i)
        {
            // The input is the frame number, so the output names the frame it was recorded in, and
            // the difference times dt is the sample's age.
            const float out = Frame(delay, ctx, i, dt, static_cast<float>(i));
            ASSERT_LE(out, static_cast<float>(i));
            // The sample it gives was recorded at most 1/60 s ago.
            ASSERT_LE((static_cast<float>(i) - out) * dt, 1.0f / 60.0f + 1e-6f) << i;
            if (out != last)
                ++changes;
            last = out;
        }
        // At 60 frames per second each frame brings a new sample; the first counts too, since last
        // starts at -1. At 120 the 240 frames last two seconds, which has room for about 120
        // samples, plus the first.
        if (fps == 60.0f)
            EXPECT_EQ(changes, 240);
        else // one sample every second or third frame
            EXPECT_LE(changes, 121);
    }
}

TEST(DelayModifierTest, AfterAResetTheCurrentInputThenTheFirstSamplesUntilTheDelayIsCovered)
{
    DelayModifierNode delay;
    RenderContext ctx;
    const float dt = 1.0f / 60.0f;
    // Fills the history with values below 200, so anything left over after the reset would stand
    // out against inputs from 1000 up.
    for (int32_t i = 0; i < 200; ++i)
        Frame(delay, ctx, i, dt, static_cast<float>(i));
    delay.ResetDelayHistory();
    EXPECT_EQ(delay.GetHistoryCount(), 0);
    EXPECT_EQ(Frame(delay, ctx, 200, dt, 1000.0f), 1000.0f);
    // The delay is one second, or 60 frames. Until that much history exists the oldest sample is
    // given, so the output holds at 1000.
    for (int32_t j = 1; j < 60; ++j)
        ASSERT_EQ(Frame(delay, ctx, 200 + j, dt, 1000.0f + static_cast<float>(j)), 1000.0f) << j;
    // Once a second of history exists the output trails the input by 60
    // samples.
    for (int32_t j = 61; j < 120; ++j)
        ASSERT_NEAR(Frame(delay, ctx, 200 + j, dt, 1000.0f + static_cast<float>(j)), 1000.0f + j - 60.0f, 1.0f) << j;
}

TEST(DelayModifierTest, HistoryStaysNearTenSecondsOfSamples)
{
    DelayModifierNode delay;
    RenderContext ctx;
    const float dt = 1.0f / 60.0f;
    for (int32_t i = 0; i < 60 * 25; ++i)
        Frame(delay, ctx, i, dt, static_cast<float>(i));
    // Ten seconds at 60 samples per second is 600. The run lasts 25 seconds, so old samples must
    // have been dropped, and the bounds leave a little slack for rounding.
    EXPECT_GE(delay.GetHistoryCount(), 598);
    EXPECT_LE(delay.GetHistoryCount(), 603);
}

TEST(DelayModifierTest, DelayTimesBeyondTenSecondsActAsTenAndOutputIsScaled)
{
    DelayModifierNode delay;
    Set(delay.m_delayTime, 50.0f);
    Set(delay.m_scale, 2.0f);
    RenderContext ctx;
    const float dt = 1.0f / 60.0f;
    float out = 0.0f;
    for (int32_t i = 0; i < 60 * 12; ++i)
        out = Frame(delay, ctx, i, dt, static_cast<float>(i));
    // The last input is 719. Ten seconds back is 600 frames, leaving 119, and the scale of 2 makes
    // 238. The tolerance of 4 is two samples after scaling.
    EXPECT_NEAR(out, 2.0f * (60.0f * 12.0f - 1.0f - 600.0f), 4.0f);
}

// --- accumulator

struct AccumulatorRun
{
    int32_t mode;
    int32_t wrap;
    float maximum;
};

TEST(AccumulatorModifierTest, AttackOneAndInputTwoGrowsTwoTimesTheStepEachFrame)
{
    AccumulatorModifierNode accumulator;
    RenderContext ctx;
    const float dt = 0.02f;
    float previous = 0.0f;
    for (int32_t i = 0; i < 10; ++i)
    {
        const float out = Frame(accumulator, ctx, i, dt, 2.0f);
        // The step is input times dt, 2 * 0.02 = 0.04. The total starts at 0, so the first frame
        // already adds a full step.
        EXPECT_NEAR(out - previous, 2.0f * dt, 1e-5f) << i;
        previous = out;
    }
}

TEST(AccumulatorModifierTest, WrapStaysBelowTheMaximumAndClampStopsAtIt)
{
    for (const int32_t wrap : {AccumulatorModifierNode::Wrap, AccumulatorModifierNode::ClampToMax})
    {
        SCOPED_TRACE(wrap);
        AccumulatorModifierNode accumulator;
        accumulator.m_wrapMode = wrap;
        RenderContext ctx;
        float out = 0.0f;
        float largest = 0.0f;
        for (int32_t i = 0; i < 200; ++i)
        {
            // Each frame adds 0.7 * 0.05 = 0.035, about 7 over the run, so the total passes the
            // maximum of 1 several times. Wrapping must never show 1 itself, while clamping has to
            // end exactly there.
            out = Frame(accumulator, ctx, i, 0.05f, 0.7f);
            ASSERT_GE(out, 0.0f);
            largest = std::max(largest, out);
        }
        if (wrap == AccumulatorModifierNode::Wrap)
            EXPECT_LT(largest, 1.0f);
        else
            EXPECT_FLOAT_EQ(out, 1.0f);
    }
}

TEST(AccumulatorModifierTest, ValueDeltaAddsOnlyStepsOverTheThreshold)
{
    AccumulatorModifierNode accumulator;
    accumulator.m_accumulatorMode = AccumulatorModifierNode::ValueDelta;
    Set(accumulator.m_changeThreshold, 0.5f);
    RenderContext ctx;
    // Each input is compared with the one just before it, not with the last one counted. 0.4 to
    // 0.8 is 0.4 and is ignored; 0.8 to 1.4 is 0.6 and is added. The final drop of 0.4 is within
    // the threshold and changes nothing.
    EXPECT_FLOAT_EQ(Frame(accumulator, ctx, 0, 0.02f, 0.4f), 0.0f);
    EXPECT_FLOAT_EQ(Frame(accumulator, ctx, 1, 0.02f, 0.8f), 0.0f);
    EXPECT_NEAR(Frame(accumulator, ctx, 2, 0.02f, 1.4f), 0.6f, 1e-6f);
    EXPECT_NEAR(Frame(accumulator, ctx, 3, 0.02f, 1.0f), 0.6f, 1e-6f);
}

TEST(AccumulatorModifierTest, ResetHeldHighResetsOnceOnTheFrameItRises)
{
    AccumulatorModifierNode accumulator;
    RenderContext ctx;
    for (int32_t i = 0; i < 10; ++i)
        Frame(accumulator, ctx, i, 0.1f, 1.0f);
    Set(accumulator.m_reset, 1.0f);
    // The total stood near 1.0. The reset clears it before this frame's step is added, which
    // leaves 0.1. While the input stays high the total grows again, so the rise triggers the
    // reset, not the level.
    EXPECT_NEAR(Frame(accumulator, ctx, 10, 0.1f, 1.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(Frame(accumulator, ctx, 11, 0.1f, 1.0f), 0.2f, 1e-6f);
    EXPECT_NEAR(Frame(accumulator, ctx, 12, 0.1f, 1.0f), 0.3f, 1e-6f);
}

TEST(AccumulatorModifierTest, WrapAtAMaximumOfZeroGivesZeroNotNaN)
{
    AccumulatorModifierNode accumulator;
    accumulator.m_wrapMode = AccumulatorModifierNode::Wrap;
    Set(accumulator.m_maxValue, 0.0f);
    RenderContext ctx;
    // Wrapping by a maximum of 0 would be a remainder by zero, which is NaN in floating point.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Frame(accumulator, ctx, i, 0.1f, 3.0f), 0.0f);
    // A NaN left in the running total would persist. Getting 3 * 0.1 = 0.3 here shows that the
    // stored total was a real zero.
    Set(accumulator.m_maxValue, 1.0f);
    EXPECT_NEAR(Frame(accumulator, ctx, 5, 0.1f, 3.0f), 0.3f, 1e-6f);
}

// --- expression

TEST(ExpressionModifierTest, ExpressionsOverTheFourValues)
{
    struct Case
    {
        std::string text;
        float expected;
        bool valid;
    };
    // A failed expression gives 0 and clears the valid flag. The two padded texts mark the length
    // limit: 255 characters are accepted, 256 are not.
    const Case cases[] = {
        {"Value0*2", 6.0f, true},
        {"Value0+Value1*Value2-Value3", 3.0f + 4.0f * 5.0f - 6.0f, true},
        {"Value0*", 0.0f, false},
        {"", 0.0f, false},
        {std::string(255, ' ') + "1", 0.0f, false},
        {std::string(254, ' ') + "1", 1.0f, true},
        // "Ans" of an earlier application is not kept.
        {"Ans", 0.0f, false},
    };
    // One node serves all cases, so a new text has to be noticed without any other call, and a
    // valid text must recover after an invalid one.
    ExpressionModifierNode expression;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.size() > 40 ? std::to_string(c.text.size()) + " characters" : c.text);
        Set(expression.m_value0, 3.0f);
        Set(expression.m_value1, 4.0f);
        Set(expression.m_value2, 5.0f);
        Set(expression.m_value3, 6.0f);
        expression.m_expression = c.text;
        EXPECT_FLOAT_EQ(Output(expression), c.expected);
        // Read after Output, because evaluating is what brings the flag up to date with the new
        // text.
        EXPECT_EQ(expression.m_valid != 0, c.valid);
    }
}

// --- CSV

TEST(CSVModifierTest, IndicesRoundAndRowsReadOnIntoTheNextRows)
{
    Core::CSVTable table;
    // The rows differ in length on purpose. Read end to end, the cells are the numbers 1 to 9.
    const std::string text = "1,2,3,4\n5,6\n7,8,9\n";
    table.LoadFromMemory(text.data(), text.size(), ',');
    struct Case
    {
        int32_t mode;
        float index;
        float row;
        float expected;
    };
    // Indices round to the nearest cell: 2.6 becomes 3 and reads 4, while 2.4 becomes 2 and reads
    // 3. Negative ones act as 0, and those past the end give 0. Column 2 of row 1 lies beyond
    // "5,6" and so reads 7 from the next row.
    const Case cases[] = {
        {CSVModifierNode::Index1D, 2.6f, 0.0f, 4.0f},
        {CSVModifierNode::Index1D, 2.4f, 0.0f, 3.0f},
        {CSVModifierNode::Index1D, -3.0f, 0.0f, 1.0f},
        {CSVModifierNode::Index1D, 50.0f, 0.0f, 0.0f},
        {CSVModifierNode::ColumnAndRow2D, 0.0f, 1.0f, 5.0f},
        {CSVModifierNode::ColumnAndRow2D, 2.0f, 1.0f, 7.0f},
        {CSVModifierNode::ColumnAndRow2D, 1.0f, -2.0f, 2.0f},
        {CSVModifierNode::ColumnAndRow2D, 0.0f, 9.0f, 0.0f},
    };
    CSVModifierNode csv;
    Set(csv.m_scale, 2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.index) + " " + std::to_string(c.row));
        csv.m_table = &table;
        csv.m_selectionMode = c.mode;
        Set(csv.m_readIndex, c.index);
        Set(csv.m_rowIndex, c.row);
        EXPECT_FLOAT_EQ(Output(csv), 2.0f * c.expected);
    }
    // Without a table the output is 0.
    csv.m_table = nullptr;
    EXPECT_EQ(Output(csv), 0.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
