/*
 * Checks modifiers that compute a value from their own envelopes or from the time: lookup,
 * combining, remapping, waveforms, quantising, limiting and extraction from another node. Most
 * cases go through ReplacedValue, which links the modifier to a new consumer and returns what the
 * consumer reads. The modifier itself belongs to the test, so state such as an integral or a phase
 * carries over from one reading to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Core/Math/PerlinNoise.h"
#include "Scenegraph/Modifiers/CombinerModifierNode.h"
#include "Scenegraph/Modifiers/ExtractorModifierNode.h"
#include "Scenegraph/Modifiers/GradientRemapModifierNode.h"
#include "Scenegraph/Modifiers/LimiterModifierNode.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"
#include "Scenegraph/Modifiers/QuantiseModifierNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"
#include "Scenegraph/Modifiers/RangeRemapModifierNode.h"
#include "Scenegraph/Modifiers/TableModifierNode.h"
#include "ModifierTestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// Replaces the consumer's value with the modifier's output.
template <typename Modifier>
float ReplacedValue(Modifier& modifier, float sceneTime = 0.0f, float timeStep = 0.0f)
{
    Live(modifier);
    modifier.m_operation = BaseModifierNode::Replace;
    EnvelopeConsumer consumer;
    // A start value that no case expects, so a modifier that fails to replace it shows up in the
    // result.
    Set(consumer.m_target, -1000.0f);
    consumer.Link(modifier);
    return consumer.Pull(sceneTime, timeStep);
}

TEST(ValueModifiersTest, TableMapsThroughTheFirstMatchingRow)
{
    TableModifierNode table;
    table.AddRow(0.0f, 10.0f, 0.0f, 1.0f);
    table.AddRow(10.0f, 20.0f, 1.0f, 0.0f);
    // A row maps its input range linearly to its output range: 5 is half way through the first,
    // giving 0.5. The upper bound is excluded and a value that matches no row passes through, so
    // 20 stays 20 and -1 stays -1.
    const float cases[][2] = {{5.0f, 0.5f}, {15.0f, 0.5f}, {20.0f, 20.0f}, {-1.0f, -1.0f}, {0.0f, 0.0f}, {10.0f, 1.0f}};
    for (const auto& c : cases)
    {
        Set(table.m_valueEnvelope, c[0]);
        EXPECT_FLOAT_EQ(ReplacedValue(table), c[1]) << c[0];
    }
    table.ClearRows();
    // A row of zero width matches nothing, so 3 passes through and there is no division by the
    // width.
    table.AddRow(3.0f, 3.0f, 0.0f, 1.0f);
    Set(table.m_valueEnvelope, 3.0f);
    EXPECT_FLOAT_EQ(ReplacedValue(table), 3.0f);
}

TEST(ValueModifiersTest, CombinerOperations)
{
    struct Case
    {
        int32_t operation;
        float a;
        float b;
        float expected;
    };
    // The saturated forms limit the result to 0 to 1: 1.3 becomes 1 and -0.4 becomes 0. Division
    // by zero and the unlisted operation 8 give 0.
    const Case cases[] = {
        {CombinerModifierNode::CombineAdd, 0.7f, 0.6f, 1.3f},
        {CombinerModifierNode::CombineAddSaturated, 0.7f, 0.6f, 1.0f},
        {CombinerModifierNode::CombineSubtract, 0.2f, 0.6f, -0.4f},
        {CombinerModifierNode::CombineSubtractSaturated, 0.2f, 0.6f, 0.0f},
        {CombinerModifierNode::CombineMultiply, 2.0f, 3.0f, 6.0f},
        {CombinerModifierNode::CombineMin, 2.0f, 2.0f, 2.0f},
        {CombinerModifierNode::CombineMax, 2.0f, 3.0f, 3.0f},
        {CombinerModifierNode::CombineDivide, 3.0f, 2.0f, 1.5f},
        {CombinerModifierNode::CombineDivide, 3.0f, 0.0f, 0.0f},
        {8, 3.0f, 2.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        CombinerModifierNode combiner;
        combiner.m_combinerOperation = c.operation;
        Set(combiner.m_value1, c.a);
        Set(combiner.m_value2, c.b);
        EXPECT_FLOAT_EQ(ReplacedValue(combiner), c.expected) << c.operation;
    }
    CombinerModifierNode combiner;
    EXPECT_EQ(combiner.m_value1.m_input.m_flag, 1);
    EXPECT_EQ(combiner.m_value2.m_input.m_flag, 1);
}

TEST(ValueModifiersTest, RangeRemapClampsAndDegenerateRangeGivesOutLower)
{
    // Columns are value, upper input bound and result. With an input range of 0 to 1, 0.25 gives
    // 10 + 0.25 * 10 = 12.5, and values outside stop at 10 or 20. In the last row the range has no
    // width.
    const float cases[][3] = {{0.25f, 1.0f, 12.5f}, {2.0f, 1.0f, 20.0f}, {-1.0f, 1.0f, 10.0f}, {0.5f, 0.0f, 10.0f}};
    for (const auto& c : cases)
    {
        RangeRemapModifierNode remap;
        Set(remap.m_valueEnvelope, c[0]);
        Set(remap.m_inUpper, c[1]);
        Set(remap.m_outLower, 10.0f);
        Set(remap.m_outUpper, 20.0f);
        EXPECT_FLOAT_EQ(ReplacedValue(remap), c[2]) << c[0] << " in upper " << c[1];
    }
}

TEST(ValueModifiersTest, MathFunctionsInTimecodeMode)
{
    struct Case
    {
        const char* name;
        int32_t function;
        int32_t absolute;
        float localTime;
        float expected;
    };
    // Scale 2, offset 1, speed 1: the consumer's local time is the argument.
    const Case cases[] = {
        {"sine at 0.25", MathModifierNode::Sine, 0, 0.25f, 3.0f},
        {"sine at 0.75", MathModifierNode::Sine, 0, 0.75f, -1.0f},
        {"absolute sine at 0.75", MathModifierNode::Sine, 1, 0.75f, 3.0f},
        {"cosine at 0.5", MathModifierNode::Cosine, 0, 0.5f, -1.0f},
        {"square at 0", MathModifierNode::Square, 0, 0.0f, 1.0f},
        {"square at 0.25", MathModifierNode::Square, 0, 0.25f, 3.0f},
        {"inverted square at 0", MathModifierNode::SquareInverted, 0, 0.0f, 3.0f},
        {"triangle at 0.25", MathModifierNode::Triangle, 0, 0.25f, 2.0f},
        {"triangle at 0.5", MathModifierNode::Triangle, 0, 0.5f, 3.0f},
        {"triangle at 0.75", MathModifierNode::Triangle, 0, 0.75f, 2.0f},
        {"saw at 0.75", MathModifierNode::Saw, 0, 0.75f, 2.5f},
        {"unknown function", 9, 0, 0.3f, 1.0f},
    };
    // The argument counts cycles, so the sine at 0.25 is 1 and gives 1 * 2 + 1 = 3. The absolute
    // value is taken before scale and offset: at 0.75 the sine is -1, which gives 3 and not |-1 *
    // 2 + 1| = 1. The square wave is 0 at 0 and 1 at 0.25, and an unknown function counts as 0,
    // leaving the offset.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MathModifierNode math;
        math.m_function = c.function;
        math.m_absolute = c.absolute;
        Set(math.m_scale, 2.0f);
        Set(math.m_offset, 1.0f);
        EXPECT_NEAR(ReplacedValue(math, c.localTime), c.expected, 1e-5);
    }
    MathModifierNode saw;
    saw.m_function = MathModifierNode::Saw;
    saw.m_absolute = 0;
    // The fraction keeps the sign of the argument; it does not wrap to 0.75.
    EXPECT_FLOAT_EQ(saw.Function(-0.25f), -0.25f);
}

TEST(ValueModifiersTest, MathNoiseFunctionsComeFromTheSharedTables)
{
    const float* table = MathModifierNode::GetNoiseTable();
    EXPECT_FLOAT_EQ(table[0], -0.92759448f);
    MathModifierNode math;
    math.m_function = MathModifierNode::InterpolatedNoise;
    EXPECT_FLOAT_EQ(math.Function(3.0f), table[3]);
    // Whole arguments hit a table entry exactly, and the index wraps, so -1 reads entry 4095.
    EXPECT_FLOAT_EQ(math.Function(-1.0f), table[4095]);
    math.m_function = MathModifierNode::RandomNoise;
    // The seed is the argument in whole hundredths, so 0.123 gives 12. NaN has no such number and
    // uses seed 0.
    EXPECT_EQ(math.Function(0.123f), RandomFromSeed(12, 0.0f, 1.0f));
    EXPECT_EQ(math.Function(std::nanf("")), RandomFromSeed(0, 0.0f, 1.0f));
    math.m_function = MathModifierNode::PerlinNoise;
    math.m_perlinOctaves = 40;
    // The call is needed for its side effect: it passes the octave count, limited to 16, to the
    // noise object that the nodes share.
    math.Function(0.3f);
    EXPECT_EQ(MathModifierNode::GetSharedNoise().GetOctaves(), 16u);
}

TEST(ValueModifiersTest, MathIntegralGrowsByTheTimeStepAtEveryApplication)
{
    MathModifierNode math;
    math.m_restoreValues = 0;
    Set(math.m_scale, 0.0f);
    Set(math.m_offset, 1.0f);
    // With scale 0 and offset 1 the function's value is a constant 1, so each reading adds 1 *
    // 0.02. The scene time stays at 0, which shows that the growth comes from being applied.
    EXPECT_NEAR(ReplacedValue(math, 0.0f, 0.02f), 0.02, 1e-6);
    EXPECT_NEAR(ReplacedValue(math, 0.0f, 0.02f), 0.04, 1e-6);
    math.ResetTimer();
    EXPECT_NEAR(ReplacedValue(math, 0.0f, 0.02f), 0.02, 1e-6);
}

TEST(ValueModifiersTest, MathPhaseAdvancesOncePerFrameAndResetsOnARisingEdge)
{
    MathModifierNode math;
    Live(math);
    math.m_timeMode = MathModifierNode::UseDeltas;
    math.m_function = MathModifierNode::Saw;
    math.m_absolute = 0;
    Set(math.m_speed, 2.0f);
    RenderContext ctx;
    RunFrame(math, ctx, 0.1f, 0.1f);
    EXPECT_NEAR(math.m_phase, 0.2, 1e-6);
    // The hierarchy pass of the same frame does not advance it again.
    math.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_NEAR(math.m_phase, 0.2, 1e-6);
    RunFrame(math, ctx, 0.2f, 0.1f);
    EXPECT_NEAR(math.m_phase, 0.4, 1e-6);
    Set(math.m_resetTimer, 1.0f);
    RunFrame(math, ctx, 0.3f, 0.1f);
    EXPECT_EQ(math.m_phase, 0.0);
    // The reset input is still 1 here, but only its change to 1 resets, so the phase moves on by 2
    // * 0.1 = 0.2.
    RunFrame(math, ctx, 0.4f, 0.1f);
    EXPECT_NEAR(math.m_phase, 0.2, 1e-6);
    // The saw returns the phase, 0.2. Scene time 0.4 at speed 2 would have given 0.8.
    EXPECT_NEAR(ReplacedValue(math, 0.4f), 0.2, 1e-6);
}

TEST(ValueModifiersTest, MathPreviewSamplesTheShapedFunction)
{
    MathModifierNode math;
    math.m_function = MathModifierNode::Saw;
    math.m_absolute = 0;
    Core::Array<float> samples;
    samples.Add(9.0f);
    // From 0 to 100 hundredths in 4 steps, after 2 lead-in samples.
    math.SamplePreview(samples, 0.0f, 100.0f, 4, 2);
    // The 9 added beforehand is gone and the lead-in samples are left out. The four samples lie 25
    // hundredths apart, so the end of the range, 1.0, is not among them.
    ASSERT_EQ(samples.GetCount(), 4);
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(samples[i], expected[i], 1e-6) << i;
}

TEST(ValueModifiersTest, QuantiseLimiterGradientAndQuantiseTime)
{
    // Halves round upwards, not away from zero: 0.375 / 0.25 = 1.5 goes to 2 steps, but -1.5 goes
    // to -1, giving -0.25. -0.4 is -1.6 steps and goes to -2.
    const float nearest[][2] = {{0.37f, 0.25f}, {0.375f, 0.5f}, {-0.375f, -0.25f}, {-0.4f, -0.5f}};
    for (const auto& c : nearest)
        EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(c[0], 0.25f, QuantiseModifierNode::Nearest), c[1]) << c[0];
    EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(0.49f, 0.25f, QuantiseModifierNode::Floor), 0.25f);
    EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(-0.26f, 0.25f, QuantiseModifierNode::Floor), -0.5f);
    EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(0.26f, 0.25f, QuantiseModifierNode::Ceiling), 0.5f);
    // A step of 0 returns the value as it is. So do the next two: 1e30 is too many steps to count
    // in an integer, and NaN stays NaN.
    EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(0.3f, 0.0f, QuantiseModifierNode::Nearest), 0.3f);
    EXPECT_FLOAT_EQ(QuantiseModifierNode::Quantise(1e30f, 0.25f, QuantiseModifierNode::Nearest), 1e30f);
    EXPECT_TRUE(std::isnan(QuantiseModifierNode::Quantise(std::nanf(""), 0.25f, QuantiseModifierNode::Nearest)));
    QuantiseModifierNode quantise;
    Set(quantise.m_valueEnvelope, 0.37f);
    Set(quantise.m_quantiseScale, 0.25f);
    EXPECT_FLOAT_EQ(ReplacedValue(quantise), 0.25f);

    struct LimiterCase
    {
        float value;
        float lower;
        float upper;
        float expected;
    };
    // The last two rows have crossed limits, and the lower one is tested first. 0.5 is below 1 and
    // becomes 1, without then being cut to the upper limit 0; 2 is not below 1, but is above 0 and
    // becomes 0.
    const LimiterCase limits[] = {{1.5f, 0, 1, 1}, {-0.5f, 0, 1, 0}, {0.5f, 1, 0, 1}, {2.0f, 1, 0, 0}};
    for (const auto& c : limits)
    {
        LimiterModifierNode limiter;
        Set(limiter.m_valueEnvelope, c.value);
        Set(limiter.m_lowerLimit, c.lower);
        Set(limiter.m_upperLimit, c.upper);
        EXPECT_FLOAT_EQ(ReplacedValue(limiter), c.expected) << c.value;
    }

    // Between the keys the blend is 6t^5 - 15t^4 + 10t^3, which at 0.25 is 0.1035 where a linear
    // blend would give 0.25. Outside the keys the end values hold.
    const float gradient[][2] = {{0.5f, 0.5f}, {0.25f, 0.103515625f}, {2.0f, 1.0f}, {-1.0f, 0.0f}};
    for (const auto& c : gradient)
    {
        GradientRemapModifierNode remap;
        remap.m_gradient.keys[1] = {1.0f, 1.0f};
        remap.m_gradient.numKeys = 2;
        Set(remap.m_valueEnvelope, c[0]);
        EXPECT_FLOAT_EQ(ReplacedValue(remap), c[1]) << c[0];
    }

    // Time is taken down to a whole step: 0.05 is 1.5 steps of 1/30 and becomes 1/30. A step of 0
    // leaves the time alone.
    const float steps[][3] = {{0.05f, 1.0f / 30, 1.0f / 30}, {0.07f, 1.0f / 30, 2.0f / 30}, {0.07f, 0.0f, 0.07f}};
    for (const auto& c : steps)
    {
        QuantiseTimeModifierNode quantiseTime;
        Live(quantiseTime);
        quantiseTime.m_step = c[1];
        // No time range, activity, operation or blend takes part.
        quantiseTime.SetActiveFlag(false);
        EnvelopeConsumer consumer;
        Set(consumer.m_target, c[0]);
        consumer.m_target.m_input.AddNode(&quantiseTime);
        EXPECT_FLOAT_EQ(consumer.Pull(), c[2]) << c[0];
    }
}

// A source node whose second envelope is an angle.
class AngleSource : public BaseNode
{
public:
    AngleSource() { m_angle.m_isAngle = 1; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        AppendBounded<Core::Envelope>(out, capacity, count, &m_first);
        AppendBounded<Core::Envelope>(out, capacity, count, &m_angle);
        return count;
    }
    Envelope m_first{"First", 7.0f};
    Envelope m_angle{"Angle", 1.5707963267948966f};
};

TEST(ValueModifiersTest, ExtractorReadsTheChosenEnvelopeOfItsSource)
{
    struct Case
    {
        const char* name;
        int32_t index;
        bool linked;
        bool sourceActive;
        float expected; // scale 2, offset 1
    };
    // An angle is converted from radians, so pi / 2 becomes 90 and 90 * 2 + 1 = 181; the plain
    // envelope gives 7 * 2 + 1 = 15. In the other rows there is nothing to read, the value counts
    // as 0 and the offset 1 remains.
    const Case cases[] = {
        {"angle in degrees", 1, true, true, 181.0f},
        {"plain", 0, true, true, 15.0f},
        {"no index", -1, true, true, 1.0f},
        {"index beyond", 2, true, true, 1.0f},
        {"not linked", 0, false, true, 1.0f},
        {"source inactive", 0, true, false, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AngleSource source;
        source.SetActiveFlag(c.sourceActive);
        ExtractorModifierNode extractor;
        if (c.linked)
            extractor.m_sourceNode.AddNode(&source);
        extractor.m_sourceEnvelopeIndex = c.index;
        Set(extractor.m_scale, 2.0f);
        Set(extractor.m_offset, 1.0f);
        EXPECT_NEAR(ReplacedValue(extractor), c.expected, 1e-4);
    }
    ExtractorModifierNode extractor;
    Core::NodeInput* inputs[8];
    ASSERT_GE(extractor.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &extractor.m_sourceNode);
}

// A node with more envelopes than the extractor lists.
class CrowdedSource : public BaseNode
{
public:
    CrowdedSource()
    {
        // Each envelope holds its own index, so the extracted value tells which one was read.
        for (int32_t i = 0; i < kCount; ++i)
            Set(m_envelopes[i], static_cast<float>(i));
    }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Envelope& e : m_envelopes)
            AppendBounded<Core::Envelope>(out, capacity, count, &e);
        return count;
    }
    static constexpr int32_t kCount = 1500;
    Envelope m_envelopes[kCount];
};

TEST(ValueModifiersTest, ExtractorListsAtMostItsBoundOfSourceEnvelopes)
{
    // The extractor looks at the first 1024 envelopes, so index 1023 is the last one reached. 1024
    // and 1499 exist in the source but read as 0.
    const int32_t cases[][2] = {{1023, 1023}, {1024, 0}, {1499, 0}};
    for (const auto& c : cases)
    {
        auto source = std::make_unique<CrowdedSource>();
        ExtractorModifierNode extractor;
        extractor.m_sourceNode.AddNode(source.get());
        extractor.m_sourceEnvelopeIndex = c[0];
        EXPECT_FLOAT_EQ(ReplacedValue(extractor), static_cast<float>(c[1])) << c[0];
    }
}

TEST(ValueModifiersTest, ExtractorInputComesFirst)
{
    // No source is linked, so the input is listed even while it is empty.
    ExtractorModifierNode extractor;
    Core::NodeInput* inputs[8];
    ASSERT_GE(extractor.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &extractor.m_sourceNode);
}

} // namespace
} // namespace Halvenmark::Scenegraph
