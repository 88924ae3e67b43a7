/*
 * Feeds number lists as text to a node that plays them over a duration, and checks the value,
 * position and ready state it reports. Frame is the only clock for the fixture's node: it puts a
 * step into the context and submits with no manager, so time moves by exactly what a test passes.
 * ParseValues has to come first, since the frames sample the list it made. The fixture's wide
 * value range keeps clamping out of the tests that are not about it.
 */
#include "Fwd/Geometry/JSONGraphSourceNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Scenegraph/Render/RenderContext.h"

// The number-list graph source: how text becomes values, and the value it
// answers as the pass goes on.

namespace Halvenmark::Fwd {
namespace {

class JSONGraphSourceNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_source.m_valueRangeMin.m_currentValue = -1000.0f;
        m_source.m_valueRangeMax.m_currentValue = 1000.0f;
        m_source.m_duration.m_currentValue = 3.0f;
    }
    // One frame of the source's own path.
    void Frame(float step)
    {
        m_ctx.m_timeStep = step;
        m_source.SubmitRenderJobs(m_ctx, nullptr);
    }

    JSONGraphSourceNode m_source;
    Scenegraph::RenderContext m_ctx;
};

TEST_F(JSONGraphSourceNodeTest, TextBecomesValues)
{
    struct Case
    {
        const char* text;
        std::vector<float> values;
    };
    // Runs of commas and blanks make one cut and add no zeros, but a token without a number still
    // counts: "abc" gives 0. "2.5e1" is read with its exponent as 25, and "-4x" gives -4 with its
    // tail ignored.
    const Case cases[] = {
        {"1,2,3", {1, 2, 3}},
        {"1 2 3", {1, 2, 3}},
        {"1, 2, 3", {1, 2, 3}},
        {",1,, 2 3 ", {1, 2, 3}},
        // A line break does not cut: "1\n2" reads as 1.
        {"1\n2", {1}},
        {"abc,2.5e1,-4x", {0, 25, -4}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        // A fresh node for each row, so the last row shows an empty text as the very first one;
        // the next test covers an empty text after a parse.
        JSONGraphSourceNode source;
        source.ParseValues(c.text);
        EXPECT_EQ(source.GetValues(), c.values) << c.text;
    }
}

TEST_F(JSONGraphSourceNodeTest, SameTextKeepsThePassAndNewTextRestartsIt)
{
    m_source.ParseValues("1,2,3");
    Frame(1.0f);
    const float position = m_source.GetPosition();
    // Must be above zero, or the checks below could not tell a kept pass from a restarted one.
    EXPECT_GT(position, 0.0f);
    m_source.ParseValues("1,2,3");
    EXPECT_FLOAT_EQ(m_source.GetPosition(), position);
    m_source.ParseValues("4,5");
    EXPECT_FLOAT_EQ(m_source.GetPosition(), 0.0f);
    EXPECT_EQ(m_source.GetValues(), (std::vector<float>{4, 5}));
    // An empty text after a parse empties the list, and the last value stays.
    Frame(0.5f);
    const float last = m_source.GetGraphValue();
    m_source.ParseValues("");
    EXPECT_TRUE(m_source.GetValues().empty());
    Frame(0.5f);
    EXPECT_FLOAT_EQ(m_source.GetGraphValue(), last);
}

TEST_F(JSONGraphSourceNodeTest, ValuesFollowThePassAndStopAtItsEnd)
{
    m_source.ParseValues("1,2,3");
    // Parsing alone samples nothing: the value is still 0, not the list's 1, until a frame runs.
    EXPECT_FLOAT_EQ(m_source.GetGraphValue(), 0.0f);
    EXPECT_TRUE(m_source.IsGraphValueReady());
    struct Step
    {
        float step;
        float value;
        bool running;
    };
    // Three values over 3 s: value k at k s, the last one held from 2 s.
    const Step steps[] = {
        {0.5f, 1.5f, true}, {0.5f, 2.0f, true}, {0.75f, 2.75f, true}, {0.75f, 3.0f, true}, {0.5f, 3.0f, false},
    };
    for (const Step& s : steps)
    {
        Frame(s.step);
        EXPECT_NEAR(m_source.GetGraphValue(), s.value, 1e-5f);
        EXPECT_EQ(m_source.IsGraphValueReady(), s.running);
    }
}

TEST_F(JSONGraphSourceNodeTest, RangeClampsAndAnInvertedRangeGivesItsMinimum)
{
    struct Case
    {
        float low, high, expected;
    };
    // With the value 5 and the range 3..1 the minimum wins: min(5, 1) = 1, then max(1, 3) = 3.
    // Applying the bounds the other way round would give 1.
    const Case cases[] = {{0.0f, 10.0f, 5.0f}, {0.0f, 2.0f, 2.0f}, {6.0f, 10.0f, 6.0f}, {3.0f, 1.0f, 3.0f}};
    for (const Case& c : cases)
    {
        JSONGraphSourceNode source;
        source.m_valueRangeMin.m_currentValue = c.low;
        source.m_valueRangeMax.m_currentValue = c.high;
        source.ParseValues("5");
        m_ctx.m_timeStep = 0.1f;
        source.SubmitRenderJobs(m_ctx, nullptr);
        EXPECT_FLOAT_EQ(source.GetGraphValue(), c.expected) << c.low << " " << c.high;
    }
}

TEST_F(JSONGraphSourceNodeTest, ZeroDurationEndsAtTheFirstStepAndAPauseKeepsThePlace)
{
    m_source.m_duration.m_currentValue = 0.0f;
    m_source.ParseValues("1,2,3");
    // No step over no duration is the 0 / 0 case: the place stays at 0, the value stays a number
    // and the pass has not ended.
    Frame(0.0f);
    EXPECT_FLOAT_EQ(m_source.GetPosition(), 0.0f);
    EXPECT_FALSE(std::isnan(m_source.GetGraphValue()));
    EXPECT_TRUE(m_source.IsGraphValueReady());
    Frame(0.04f);
    EXPECT_FLOAT_EQ(m_source.GetGraphValue(), 3.0f);
    EXPECT_FALSE(m_source.IsGraphValueReady());
}

TEST_F(JSONGraphSourceNodeTest, RestartPlaysTheSameListAgain)
{
    m_source.ParseValues("1,2");
    Frame(5.0f);
    EXPECT_FALSE(m_source.IsGraphValueReady());
    m_source.Restart();
    EXPECT_TRUE(m_source.IsGraphValueReady());
    // A step of zero samples the list at its start without moving on, hence exactly the first
    // value.
    Frame(0.0f);
    EXPECT_FLOAT_EQ(m_source.GetGraphValue(), 1.0f);
}

TEST_F(JSONGraphSourceNodeTest, TypeAndEnvelopes)
{
    EXPECT_EQ(m_source.GetNodeTypeId(), 1997u * 2003u);
    EXPECT_TRUE(m_source.IsAKindOf(1997));
    Core::Envelope* envelopes[8] = {};
    // Stops the test on a wrong count, because the loop below dereferences the first four entries.
    ASSERT_EQ(m_source.GetEnvelopes(envelopes, 8), 4);
    const char* names[] = {"Smoothing Amount", "Value Range Min", "Value Range Max", "Duration"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);
    EXPECT_EQ(m_source.GetGraphText(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
