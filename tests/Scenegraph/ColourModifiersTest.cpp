/*
 * Checks the colour correction matrix, built from amount, brightness, contrast, saturation and
 * hue, and the plain colour node. BuildColourMatrix is tested directly with numbers worked out by
 * hand. The node tests then set envelope values and run an update, because the matrix and the
 * colour are read from evaluated state.
 */
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Modifiers/ColourNode.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::kPi;

// c x M for the row vector (r, g, b, 1).
void Apply(const Core::Matrix& m, const float in[3], float out[3])
{
    // Row 3 adds a constant to each channel, which contrast needs because it does not pivot on
    // zero. The fourth column is left out, as these colours carry no alpha.
    for (int col = 0; col < 3; ++col)
        out[col] = in[0] * m.m[0][col] + in[1] * m.m[1][col] + in[2] * m.m[2][col] + m.m[3][col];
}

void ExpectIdentity(const Core::Matrix& m, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << r << "," << c;
}

TEST(ColourCorrectModifierTest, NoAmountGivesIdentityWhateverTheSettings)
{
    // A negative or NaN amount counts as none. The other settings are far from neutral and the
    // tolerance is zero, so the result has to be an exact identity, not a blend that comes close.
    const float amounts[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float amount : amounts)
    {
        SCOPED_TRACE(amount);
        ExpectIdentity(ColourCorrectModifierNode::BuildColourMatrix(amount, 3.0f, 0.2f, 0.0f, 1.5f), 0.0f);
    }
    // Neutral settings at full amount, and a full turn of hue.
    ExpectIdentity(ColourCorrectModifierNode::BuildColourMatrix(1.0f, 1.0f, 1.0f, 1.0f, 0.0f), 1e-6f);
    // The hue is in radians. The looser tolerance leaves room for rounding in the sine and cosine
    // of a full turn.
    ExpectIdentity(ColourCorrectModifierNode::BuildColourMatrix(1.0f, 1.0f, 1.0f, 1.0f, 2.0f * kPi), 1e-5f);
}

TEST(ColourCorrectModifierTest, ZeroSaturationMapsToWeightedGrey)
{
    const Core::Matrix m = ColourCorrectModifierNode::BuildColourMatrix(1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    const float colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2f, 0.7f, 0.4f}};
    for (const auto& colour : colours)
    {
        // The weights add up to 1, so white keeps its level. The last colour gives 0.06172 +
        // 0.42658 + 0.0328 = 0.5211 in all three channels.
        const float grey = 0.3086f * colour[0] + 0.6094f * colour[1] + 0.082f * colour[2];
        float out[3];
        Apply(m, colour, out);
        for (float channel : out)
            EXPECT_NEAR(channel, grey, 1e-6f);
    }
    // Hue turns about the grey axis, so grey stays grey.
    const Core::Matrix turned = ColourCorrectModifierNode::BuildColourMatrix(1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    float out[3];
    Apply(turned, colours[3], out);
    const float grey = 0.3086f * 0.2f + 0.6094f * 0.7f + 0.082f * 0.4f;
    for (float channel : out)
        EXPECT_NEAR(channel, grey, 1e-5f);
}

TEST(ColourCorrectModifierTest, ContrastPivotsOnMidGrey)
{
    const Core::Matrix m = ColourCorrectModifierNode::BuildColourMatrix(1.0f, 1.0f, 2.0f, 1.0f, 0.0f);
    struct Case
    {
        float in, out;
    };
    // Contrast 2 gives (in - 0.5) * 2 + 0.5, so 0.25 falls to 0, 0.75 rises to 1 and 0.5 stays
    // put.
    const Case cases[] = {{0.25f, 0.0f}, {0.75f, 1.0f}, {0.5f, 0.5f}};
    for (const Case& c : cases)
    {
        const float colour[3] = {c.in, c.in, c.in};
        float out[3];
        Apply(m, colour, out);
        for (float channel : out)
            EXPECT_NEAR(channel, c.out, 1e-6f) << c.in;
    }
}

TEST(ColourCorrectModifierTest, AmountMixesSettingsWithIdentity)
{
    // Half the amount of brightness 3 is brightness 2.
    const Core::Matrix m = ColourCorrectModifierNode::BuildColourMatrix(0.5f, 3.0f, 1.0f, 1.0f, 0.0f);
    // The mix is 1 + 0.5 * (3 - 1) = 2, so each channel simply doubles.
    const float colour[3] = {0.1f, 0.2f, 0.3f};
    float out[3];
    Apply(m, colour, out);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], 2.0f * colour[c], 1e-6f);
}

TEST(ColourCorrectModifierTest, EvaluateRebuildsFromEnvelopesAndIsNoModifier)
{
    ColourCorrectModifierNode node;
    node.SetEndTime(kLongTime);
    EXPECT_TRUE(node.IsAKindOf(1531));
    EXPECT_FALSE(node.IsAKindOf(13));
    EXPECT_FALSE(node.IsAKindOf(619));
    ExpectIdentity(node.GetColourMatrix(), 0.0f);

    Core::Envelope* envelopes[8] = {};
    // The array has more room than needed, so an extra envelope would show up in the count. The
    // assertion also keeps the loop below from reading null entries.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    const char* names[] = {"Amount", "Brightness", "Contrast", "Saturation", "Hue"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);

    node.m_brightness.m_value = 0.5f;
    TransformState block;
    // Evaluate brings the envelopes up to date and rebuilds the stored matrix, which was still the
    // identity. A full 0.5 on the diagonal also shows that the default amount is 1; a smaller one
    // would pull it towards 1.
    node.Evaluate(nullptr, block);
    EXPECT_NEAR(node.GetColourMatrix().m[1][1], 0.5f, 1e-6f);
    EXPECT_NEAR(node.GetColourMatrix().m[0][1], 0.0f, 1e-6f);
}

TEST(ColourNodeTest, BrightnessScalesColourButNotAlpha)
{
    ColourNode node;
    node.SetEndTime(kLongTime);
    EXPECT_TRUE(node.IsAKindOf(619));
    node.m_colourR.m_value = 1.0f;
    node.m_colourG.m_value = 0.5f;
    node.m_colourB.m_value = 0.0f;
    node.m_colourA.m_value = 1.0f;
    node.m_brightness.m_value = 0.5f;
    TransformState block;
    // GetColour reads current values, so the envelopes must be updated first. Alpha stays at 1
    // while the brightness of 0.5 halves the other channels.
    node.UpdateEnvelopes(block, 0.0f, 0);
    float colour[4];
    node.GetColour(colour);
    const float expected[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(colour[c], expected[c]) << c;
}

TEST(ColourNodeTest, ListsItsColourEnvelopeOverTheChannels)
{
    ColourNode node;
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 6);
    const char* names[] = {"Colour R", "Colour G", "Colour B", "Colour A", "Colour", "Brightness"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(envelopes[i]->m_name, names[i]);
    EXPECT_TRUE(envelopes[4]->IsColourEnvelope());
    // The combined colour envelope points at the node's own channel envelopes instead of holding
    // separate ones; index 2 is blue.
    EXPECT_EQ(node.m_colour.m_channelEnvelopes[2], &node.m_colourB);
}

} // namespace
} // namespace Halvenmark::Scenegraph
