/*
 * Exercises how modifier nodes change the value of an envelope they feed, together with the float
 * truncation and seeded random helpers. Most tests give the target envelope of an EnvelopeConsumer
 * a constant, link modifiers to it and compare what Pull returns, so a value passes through the
 * same envelope update that a node uses. Operation, blend, unit and local time are set on the
 * modifier before the pull, because the fold reads them then. Nested cases let modifiers drive
 * other modifiers, including loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/Math/Random.h"
#include "Scenegraph/Modifiers/CombinerModifierNode.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"
#include "Scenegraph/Modifiers/RangeRemapModifierNode.h"
#include "TestSupport/ReportCapture.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

TEST(ModifierFoldTest, FoldByOperationBlendUnitAndTimeRange)
{
    struct Case
    {
        const char* name;
        float envelopeValue;
        int32_t operation;
        int32_t unit;
        float value;
        float blend;
        float localTime;
        double expected;
    };
    // Start and end times are integers in hundredths of a second while local times are seconds,
    // hence the factor 0.01.
    const float duration = kLongTime * 0.01f;
    // Blending moves from the incoming value to the folded one: Replace with 4 over 2 at 0.5 gives
    // 2 + (4 - 2) * 0.5 = 3. A rate of 120 per minute becomes 60 / 120 = 0.5 seconds, while 0.5
    // per minute gives 60 and not 120, so slow rates are capped. An unknown operation leaves the
    // envelope's 2 as it was. The time range is half open: a local time equal to the duration is
    // already outside.
    const Case cases[] = {
        {"add blend 0", 2.0f, BaseModifierNode::Add, 0, 7.0f, 0.0f, 0.0f, 2.0},
        {"subtract blend 0", 2.0f, BaseModifierNode::Subtract, 0, 7.0f, 0.0f, 0.0f, 2.0},
        {"multiply blend 0", 2.0f, BaseModifierNode::Multiply, 0, 7.0f, 0.0f, 0.0f, 2.0},
        {"replace blend 0", 2.0f, BaseModifierNode::Replace, 0, 7.0f, 0.0f, 0.0f, 2.0},
        {"replace blend 1", 2.0f, BaseModifierNode::Replace, 0, 7.0f, 1.0f, 0.0f, 7.0},
        {"replace blend 0.5 is the mean", 2.0f, BaseModifierNode::Replace, 0, 4.0f, 0.5f, 0.0f, 3.0},
        {"multiply by 0 at blend 0.5 halves", 2.0f, BaseModifierNode::Multiply, 0, 0.0f, 0.5f, 0.0f, 1.0},
        {"subtract", 2.0f, BaseModifierNode::Subtract, 0, 0.5f, 1.0f, 0.0f, 1.5},
        {"unknown operation", 2.0f, 4, 0, 7.0f, 1.0f, 0.0f, 2.0},
        {"per-minute 120", 0.0f, BaseModifierNode::Add, BaseModifierNode::BeatsPerMinute, 120.0f, 1.0f, 0.0f, 0.5},
        {"per-minute 0.5", 0.0f, BaseModifierNode::Add, BaseModifierNode::BeatsPerMinute, 0.5f, 1.0f, 0.0f, 60.0},
        {"degrees", 0.0f, BaseModifierNode::Add, BaseModifierNode::Degrees, 180.0f, 1.0f, 0.0f, std::numbers::pi},
        {"negative local time", 2.0f, BaseModifierNode::Add, 0, 7.0f, 1.0f, -0.01f, 2.0},
        {"local time at the duration", 2.0f, BaseModifierNode::Add, 0, 7.0f, 1.0f, duration, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EnvelopeConsumer consumer;
        Set(consumer.m_target, c.envelopeValue);
        FixedValueModifier modifier(c.value, c.operation, c.blend);
        modifier.m_valueUnit = c.unit;
        // The local time is written by hand because Evaluate, which records it, is not called
        // here; the two out-of-range rows depend on this value still being there during the pull.
        modifier.m_frameLocalTime = c.localTime;
        consumer.Link(modifier);
        EXPECT_NEAR(consumer.Pull(), c.expected, 1e-5);
    }
}

TEST(ModifierFoldTest, ModifiersActInConnectionOrder)
{
    EnvelopeConsumer consumer;
    FixedValueModifier add(3.0f, BaseModifierNode::Add);
    consumer.Link(add);
    EXPECT_FLOAT_EQ(consumer.Pull(), 3.0f);
    // Being pulled is enough to mark the modifier as rendered; the test calls neither Evaluate nor
    // Update on it.
    EXPECT_EQ(add.m_rendered, 1u);
    FixedValueModifier replace(5.0f, BaseModifierNode::Replace);
    // Linked second, Replace overrides the 3 already folded. In the opposite order the result
    // would be 5 + 3 = 8.
    consumer.Link(replace);
    EXPECT_FLOAT_EQ(consumer.Pull(), 5.0f);
}

TEST(ModifierFoldTest, AngleEnvelopeSeesDegrees)
{
    EnvelopeConsumer consumer;
    // The envelope stores radians but hands its modifiers degrees: pi / 2 goes in as 90, becomes
    // 180 after the addition, and comes back as pi.
    consumer.m_target.m_isAngle = 1;
    Set(consumer.m_target, static_cast<float>(std::numbers::pi / 2));
    FixedValueModifier add(90.0f, BaseModifierNode::Add);
    consumer.Link(add);
    EXPECT_NEAR(consumer.Pull(), std::numbers::pi, 1e-6);
}

TEST(ModifierFoldTest, EvaluateRecordsTheLocalTimeFromTheBaseTime)
{
    FixedValueModifier modifier(1.0f, BaseModifierNode::Add);
    // 150 hundredths are 1.5 seconds, so the base time 4.0 gives 2.5. Using m_time instead would
    // give 7.5, which is why the two times differ.
    modifier.m_startTime = 150;
    TransformState block;
    block.m_time = 9.0f;
    block.m_baseTime = 4.0f;
    modifier.Evaluate(nullptr, block);
    EXPECT_FLOAT_EQ(modifier.m_frameLocalTime, 2.5f);
    EXPECT_FLOAT_EQ(modifier.m_alternateLocalTime, 2.5f);
}

TEST(ModifierFoldTest, BlendAmountCanBeDrivenByAnotherModifier)
{
    // The combiner's Blend Amount 1 is replaced by the remap's 0.5 when the
    // combiner brings its own envelopes up to date: the mean of 2 and 4.
    RangeRemapModifierNode half;
    Live(half);
    // Replace makes the 0.5 override the blend amount; Add would put it on top of the existing 1.
    half.m_operation = BaseModifierNode::Replace;
    Set(half.m_valueEnvelope, 0.5f);
    CombinerModifierNode combiner;
    Live(combiner);
    combiner.m_operation = BaseModifierNode::Replace;
    combiner.m_blendAmount.AddInputNode(&half);
    Set(combiner.m_value1, 4.0f);
    EnvelopeConsumer consumer;
    Set(consumer.m_target, 2.0f);
    consumer.Link(combiner);
    // An undriven blend of 1 would return 4 here.
    EXPECT_FLOAT_EQ(consumer.Pull(), 3.0f);
}

TEST(ModifierFoldTest, ModifiersDrivingEachOtherStopAtTheLoopWithOneReport)
{
    // The capture has to exist before the first pull, since the loop is reported while pulling.
    TestSupport::ReportCapture reports;
    CombinerModifierNode a, b;
    Live(a);
    Live(b);
    Set(a.m_value2, 1.0f);
    Set(b.m_value2, 2.0f);
    a.m_value1.AddInputNode(&b);
    b.m_value1.AddInputNode(&a);
    EnvelopeConsumer consumer;
    consumer.Link(a);
    // b sees nothing of a (a is being applied): b = 0 + 2, a = 2 + 1.
    EXPECT_FLOAT_EQ(consumer.Pull(), 3.0f);
    // The second pull meets the same loop, yet the value stays the same and the report count stays
    // at 1.
    EXPECT_FLOAT_EQ(consumer.Pull(), 3.0f);
    EXPECT_EQ(reports.Count(), 1u);

    InputSelectorModifierNode selector;
    Live(selector);
    // The shortest loop is a selector that is its own input. It contributes nothing, so the target
    // keeps its constant 4, and two pulls add a single report.
    selector.m_inputs.AddNode(&selector);
    EnvelopeConsumer other;
    Set(other.m_target, 4.0f);
    other.Link(selector);
    EXPECT_FLOAT_EQ(other.Pull(), 4.0f);
    EXPECT_FLOAT_EQ(other.Pull(), 4.0f);
    EXPECT_EQ(reports.Count(), 2u);
}

TEST(ModifierFoldTest, OnlyModifierNodesWithAModifierTypeCodeActAsModifiers)
{
    // A node whose type code has the modifier prime without being built on
    // the modifier base, and a modifier whose type code lacks the prime, are
    // neither taken for modifiers; a plain engine node is not either.
    class ThirteenFold : public BaseNode
    {
    public:
        // 91 is a multiple of 13, so a check of the type code alone would accept this class and
        // treat it as a modifier base it does not have.
        uint32_t GetNodeTypeId() const override { return 13u * 7u; }
    };
    class OddModifier : public FixedValueModifier
    {
    public:
        OddModifier() : FixedValueModifier(1.0f, BaseModifierNode::Add) {}
        // 7 has no factor 13, so inheriting from the modifier base is not enough either: both
        // conditions must hold.
        uint32_t GetNodeTypeId() const override { return 7u; }
    };
    ThirteenFold thirteenFold;
    OddModifier odd;
    Core::BaseNode plain;
    CombinerModifierNode combiner;
    FixedValueModifier fixed(1.0f, BaseModifierNode::Add);
    EXPECT_EQ(BaseModifierNode::AsModifier(nullptr), nullptr);
    EXPECT_EQ(BaseModifierNode::AsModifier(&thirteenFold), nullptr);
    EXPECT_EQ(BaseModifierNode::AsModifier(&odd), nullptr);
    EXPECT_EQ(BaseModifierNode::AsModifier(&plain), nullptr);
    EXPECT_EQ(BaseModifierNode::AsModifier(&combiner), &combiner);
    EXPECT_EQ(BaseModifierNode::AsModifier(&fixed), &fixed);

    // Linked into an envelope's input by hand, the look-alike changes nothing.
    EnvelopeConsumer consumer;
    Set(consumer.m_target, 2.0f);
    // With the time range extended, an unchanged result cannot be put down to the node being
    // inactive.
    thirteenFold.m_endTime = kLongTime;
    consumer.m_target.m_input.AddNode(&thirteenFold);
    EXPECT_FLOAT_EQ(consumer.Pull(), 2.0f);
}

TEST(ModifierFoldTest, TruncationIsDefinedForEveryFloat)
{
    struct Case
    {
        double value;
        int32_t expected;
    };
    // Fractions are cut towards zero, so -1.5 gives -1 and not -2. A plain C++ cast is undefined
    // for NaN and for values outside the int range; here NaN becomes 0 and the others clamp to the
    // nearest limit.
    const Case cases[] = {
        {1.9995, 1},
        {-1.5, -1},
        {std::nan(""), 0},
        {1e30, INT32_MAX},
        {-1e30, INT32_MIN},
        {INFINITY, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateToInt(c.value), c.expected) << c.value;
}

TEST(ModifierHashTest, HashWordAndScaledValues)
{
    // Worked through the hash's steps by hand; an arithmetic shift in place
    // of a logical one changes both.
    EXPECT_EQ(Core::RandomHash(0), 155489619u);
    // The hash word is mapped linearly onto the range: 155489619 is about 0.0362 of the 32-bit
    // span, and -1 + 2 * 0.0362 is about -0.9276.
    EXPECT_FLOAT_EQ(RandomFromSeed(0, -1.0f, 1.0f), -0.92759448f);
    EXPECT_EQ(RandomFromSeed(12345, 0.0f, 1.0f), RandomFromSeed(12345, 0.0f, 1.0f));

    // The counter is the seed and is advanced after use, so the first draw equals that of seed 7
    // and the next uses 8.
    uint32_t counter = 7;
    const float first = RandomRange(&counter, 0.0f, 1.0f);
    EXPECT_EQ(counter, 8u);
    const float second = RandomRange(&counter, 0.0f, 1.0f);
    EXPECT_EQ(counter, 9u);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, RandomFromSeed(7, 0.0f, 1.0f));
    // Seeds at both ends of the unsigned range and around its sign bit must stay within the
    // limits, both of which are allowed as results.
    for (uint32_t n : {0u, 1u, 0x80000000u, 0xFFFFFFFFu})
    {
        const float v = RandomFromSeed(n, -3.0f, 5.0f);
        EXPECT_GE(v, -3.0f);
        EXPECT_LE(v, 5.0f);
    }
}

} // namespace
} // namespace Halvenmark::Scenegraph
