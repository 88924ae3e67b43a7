/*
 * Checks the arithmetic and bookkeeping of the generator base on plain objects, with no device
 * behind them. Static rules are called directly with tables of inputs and results. For the bound
 * parameters a test writes an envelope's current value and reads back the limited value that the
 * node would use. The last test calls Generate with an empty context to follow the failure path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "Fwd/TextureGenerators/GradientGeneratorNode.h"
#include "Fwd/TextureGenerators/GridGeneratorNode.h"
#include "Fwd/TextureGenerators/PolygonGeneratorNode.h"
#include "TestSupport/ReportCapture.h"

// The rules of the generator base that need no device: sizes, blend flags,
// aspect and grid-size vectors, list orders, the bound parameter forms of
// the simple generators and a generation without a render-target cache.
namespace Halvenmark::Fwd {
namespace {

TEST(BaseGeneratorNodeTest, SidesAndBlendModesFollowTheirRules)
{
    // The limits are 4 and 8192. The side is signed, so -5 must end at 4; treated as unsigned it
    // would become huge and end at 8192.
    for (const auto& [side, clamped] : {std::pair{0, 4}, {1, 4}, {3, 4}, {4, 4}, {256, 256}, {10000, 8192}, {-5, 4}})
        EXPECT_EQ(BaseGeneratorNode::ClampSide(side), clamped) << side;
    struct Case
    {
        int32_t mode;
        int32_t usesAlpha;
        int32_t multiplies;
        int32_t state;
    };
    // Columns are mode, uses alpha, multiplies and state. Only mode 4 multiplies, and modes 0 and
    // 4 to 8 do not use alpha. The state equals the mode up to 11 and stays there, so 12 and 40
    // both give state 11 and still use alpha.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1},  {2, 1, 0, 2},  {3, 1, 0, 3},  {4, 0, 1, 4},
                          {5, 0, 0, 5}, {6, 0, 0, 6},  {7, 0, 0, 7},  {8, 0, 0, 8},  {9, 1, 0, 9},
                          {10, 1, 0, 10}, {11, 1, 0, 11}, {12, 1, 0, 11}, {40, 1, 0, 11}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(BaseGeneratorNode::BlendModeUsesAlpha(c.mode), c.usesAlpha);
        EXPECT_EQ(BaseGeneratorNode::BlendModeMultiplies(c.mode), c.multiplies);
        EXPECT_EQ(BaseGeneratorNode::BlendStateIndex(c.mode), c.state);
    }
}

TEST(BaseGeneratorNodeTest, AspectAndGridSizeFollowTheImageOrVolumeShape)
{
    struct Case
    {
        uint32_t w, h, d;
        Core::Vector3 aspect;
    };
    // Each side is divided by the longer one: 256 x 128 gives 1 and 128 / 256 = 0.5. The z
    // component is 1 whatever the shape.
    for (const Case& c : {Case{256, 128, 1, {1, 0.5f, 1}}, Case{128, 256, 1, {0.5f, 1, 1}}, Case{64, 64, 1, {1, 1, 1}}})
    {
        const Core::Vector3 got = BaseGeneratorNode::NoiseAspect2D(c.w, c.h);
        EXPECT_FLOAT_EQ(got.x, c.aspect.x) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(got.y, c.aspect.y) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(got.z, c.aspect.z) << c.w << " x " << c.h;
    }
    // Depth takes part in finding the longest side here: 8 x 8 x 16 gives 8 / 16 = 0.5 twice and 1
    // for z.
    for (const Case& c : {Case{32, 16, 8, {1, 0.5f, 0.25f}}, Case{16, 32, 8, {0.5f, 1, 0.25f}},
                          Case{8, 8, 16, {0.5f, 0.5f, 1}}, Case{8, 8, 8, {1, 1, 1}}})
    {
        const Core::Vector3 got = BaseGeneratorNode::NoiseAspect3D(c.w, c.h, c.d);
        EXPECT_FLOAT_EQ(got.x, c.aspect.x) << c.w << " x " << c.h << " x " << c.d;
        EXPECT_FLOAT_EQ(got.y, c.aspect.y) << c.w << " x " << c.h << " x " << c.d;
        EXPECT_FLOAT_EQ(got.z, c.aspect.z) << c.w << " x " << c.h << " x " << c.d;
    }
    // Plain reciprocals, not scaled by the longest side: 1 / 32, 1 / 16 and 1 / 8.
    const Core::Vector3 inverse = BaseGeneratorNode::InvGridSize(32, 16, 8);
    EXPECT_FLOAT_EQ(inverse.x, 0.03125f);
    EXPECT_FLOAT_EQ(inverse.y, 0.0625f);
    EXPECT_FLOAT_EQ(inverse.z, 0.125f);
}

TEST(BaseGeneratorNodeTest, ListsPutTheColourRampFirstAndTheGeneratorsEnvelopesLast)
{
    GradientGeneratorNode gradient;
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = gradient.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Colour Ramp");
    EXPECT_TRUE(gradient.m_colourRampInput.AllowsNodeType(2027));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = gradient.GetEnvelopes(envelopes, 64);
    // Stops the test before the loop below could index with a negative number, since it starts at
    // count - 5.
    ASSERT_GE(count, 5);
    // Compared from the end of the list: with a count of 7, entries 2 to 6 are checked. Envelopes
    // added further up do not disturb the test.
    const char* const tail[] = {"Active", "Blend Amount", "Inner Range", "Outer Range", "Falloff Power"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(envelopes[count - 5 + i]->m_name, tail[i]);
    EXPECT_EQ(gradient.GetNodeTypeId(), 3u * 1823u);
    EXPECT_FALSE(gradient.IsOutputRequested());
    // A visible thumbnail is enough for a request, without a consumer or m_requested.
    gradient.m_thumbnailShown = true;
    EXPECT_TRUE(gradient.IsOutputRequested());
}

TEST(BaseGeneratorNodeTest, GradientAndGridBindSafeRanges)
{
    GradientGeneratorNode gradient;
    struct Case
    {
        float inner, outer, power;
        float boundInner, boundOuter, boundPower;
    };
    // Inner is raised to at least 0, outer to at least the bound inner plus 0.001, and power to at
    // least 0.000001. In the last case outer 0.25 lies below inner 0.5, so it becomes 0.5 + 0.001
    // = 0.501.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
        // The margin is on the bound inner value, so the ranges never meet.
        {-1.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0.000001f},
        {-1.0f, 0.5f, 2.0f, 0.0f, 0.5f, 2.0f},
        {0.5f, 0.25f, -3.0f, 0.5f, 0.501f, 0.000001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.inner);
        gradient.m_innerRange.m_currentValue = c.inner;
        gradient.m_outerRange.m_currentValue = c.outer;
        gradient.m_falloffPower.m_currentValue = c.power;
        EXPECT_FLOAT_EQ(gradient.BoundInnerRange(), c.boundInner);
        EXPECT_FLOAT_EQ(gradient.BoundOuterRange(), c.boundOuter);
        EXPECT_FLOAT_EQ(gradient.BoundFalloffPower(), c.boundPower);
        // Strictly greater, so the span between the two ranges is above zero for each row, even
        // where the inputs are reversed.
        EXPECT_GT(gradient.BoundOuterRange(), gradient.BoundInnerRange());
    }
    GridGeneratorNode grid;
    grid.m_lineWidth.m_currentValue = 0.0f;
    EXPECT_FLOAT_EQ(grid.BoundLineWidth(), 0.000001f);
    grid.m_lineWidth.m_currentValue = 0.1f;
    EXPECT_FLOAT_EQ(grid.BoundLineWidth(), 0.1f);
    // The blend amount is held within 0 to 1 on reading: 3 becomes 1 and -1 becomes 0.
    grid.m_blendAmount.m_currentValue = 3.0f;
    EXPECT_FLOAT_EQ(grid.GetClampedBlendAmount(), 1.0f);
    grid.m_blendAmount.m_currentValue = -1.0f;
    EXPECT_FLOAT_EQ(grid.GetClampedBlendAmount(), 0.0f);
}

// Without a render-target cache there is no image: one warning, no crash,
// and each frame tries again.
TEST(BaseGeneratorNodeTest, WithoutACacheGenerationWarnsOnceAndLeavesNoImage)
{
    // Created before the first Generate so that the warning falls within its lifetime.
    TestSupport::ReportCapture capture;
    ClearGeneratorNode flat;
    // A default context brings no render-target cache, which is the condition under test.
    RenderContext ctx;
    flat.m_requested = true;
    for (int i = 0; i < 3; ++i)
        flat.Generate(ctx);
    EXPECT_EQ(flat.GetOutputTexture(), nullptr);
    EXPECT_FALSE(flat.m_generatedThisFrame);
    int32_t warnings = 0;
    // Reports are filtered by their text, so an unrelated message does not upset the count. Three
    // failed calls must leave exactly one match.
    for (const TestSupport::CapturedReport& report : capture.Take())
        warnings += report.text.find("output target") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

} // namespace
} // namespace Halvenmark::Fwd
