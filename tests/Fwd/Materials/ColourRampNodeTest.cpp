/*
 * Checks the values a ramp node computes on the CPU: the bytes FillGradient writes, the floats
 * FillPalette writes, and the colour picked by index or by the context's time. Most tests store
 * colours with SetColours, which bypasses the envelopes; the envelope test instead lets
 * UpdateRampTextures carry envelope values into the colours. Each test builds its own node, so no
 * state passes between them.
 */
#include "Fwd/Materials/ColourRampNode.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Render/RenderContext.h"

// The colour ramp's texels, modifier colour and colour over time, without a
// device.

namespace Halvenmark::Fwd {
namespace {

using Texels = std::array<uint8_t, ColourRampNode::kGradientTexels * 4>;
using Palette = std::array<float, ColourRampNode::kPaletteTexels * 4>;

std::array<uint8_t, 4> GradientTexel(const Texels& texels, uint32_t j)
{
    return {texels[j * 4], texels[j * 4 + 1], texels[j * 4 + 2], texels[j * 4 + 3]};
}

// Writes the colours directly, so a later UpdateRampTextures, which takes them from the envelopes,
// would replace them. The list must fit the node's 16 entries.
void SetColours(ColourRampNode& ramp, const std::vector<Core::Vector4>& colours)
{
    ramp.m_colourCount = static_cast<uint32_t>(colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        ramp.m_colours[i] = colours[i];
}

TEST(ColourRampNodeTest, OnePointGivesAFlatGradientAndSixteenEqualPaletteTexels)
{
    ColourRampNode ramp;
    SetColours(ramp, {{0.2f, 0.4f, 0.6f, 0.8f}});
    Texels texels{};
    ramp.FillGradient(texels.data());
    // 0.2 * 255 is 51, and the other channels follow the same way. ASSERT stops at the first wrong
    // texel instead of reporting the whole strip.
    for (uint32_t j = 0; j < ColourRampNode::kGradientTexels; ++j)
        ASSERT_EQ(GradientTexel(texels, j), (std::array<uint8_t, 4>{51, 102, 153, 204})) << j;
    Palette palette{};
    ramp.FillPalette(palette.data());
    for (uint32_t j = 0; j < ColourRampNode::kPaletteTexels; ++j)
    {
        EXPECT_FLOAT_EQ(palette[j * 4], 0.2f) << j;
        EXPECT_FLOAT_EQ(palette[j * 4 + 3], 0.8f) << j;
    }
}

TEST(ColourRampNodeTest, BlackToWhiteEasesInAndOut)
{
    ColourRampNode ramp;
    SetColours(ramp, {{0, 0, 0, 1}, {1, 1, 1, 1}});
    Texels texels{};
    ramp.FillGradient(texels.data());
    EXPECT_EQ(GradientTexel(texels, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(GradientTexel(texels, 511), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // Bytes are truncated, not rounded: the middle of the ramp is about 127.5 and becomes 127.
    EXPECT_EQ(GradientTexel(texels, 256), (std::array<uint8_t, 4>{127, 127, 127, 255}));
    // Flat at both ends: the first steps stay black.
    EXPECT_EQ(GradientTexel(texels, 3)[0], 0);
    // A straight ramp would give 508 / 511 * 255 = 253.5, so 253 here, and 1 at texel 3. The eased
    // value lies just under 255 and truncates to 254.
    EXPECT_EQ(GradientTexel(texels, 508)[0], 254);
}

TEST(ColourRampNodeTest, ValuesBeyondZeroToOneClampInTheGradientOnly)
{
    ColourRampNode ramp;
    SetColours(ramp, {{2.0f, -1.0f, 0.5f, 1.0f}, {2.0f, -1.0f, 0.5f, 1.0f}});
    Texels texels{};
    ramp.FillGradient(texels.data());
    EXPECT_EQ(GradientTexel(texels, 100), (std::array<uint8_t, 4>{255, 0, 127, 255}));
    Palette palette{};
    ramp.FillPalette(palette.data());
    EXPECT_FLOAT_EQ(palette[0], 2.0f);
    EXPECT_FLOAT_EQ(palette[1], -1.0f);
}

TEST(ColourRampNodeTest, SingleColourIndexRoundsAndWraps)
{
    ColourRampNode ramp;
    ramp.m_selectionMode = ColourRampNode::kSingleColourIndex;
    SetColours(ramp, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    RenderContext ctx;
    // With three colours, 2.6 rounds to 3 and wraps to 0. A negative index ends at entry 0; a
    // floored modulo of -5 would give 1.
    const std::pair<float, uint32_t> cases[] = {{2.4f, 2}, {2.6f, 0}, {-5.0f, 0}, {0.6f, 1}};
    for (const auto& [index, entry] : cases)
    {
        SCOPED_TRACE(index);
        ramp.m_singleColourIndex.m_currentValue = index;
        EXPECT_EQ(ramp.SingleColourEntry(), entry);
        float colour[4];
        ramp.GetColour(colour);
        // Entry 0 is pure red, 1 green and 2 blue, so the entry's number is also the channel that
        // must be 1.
        EXPECT_FLOAT_EQ(colour[entry], 1.0f);
        EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, ramp.m_colours[entry].x);
    }
    // Every other mode hands linked envelopes the first colour.
    ramp.m_selectionMode = ColourRampNode::kGradient;
    // The index is still 0.6 from the last case, which would pick green; red shows that it is
    // ignored here.
    float colour[4];
    ramp.GetColour(colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
}

TEST(ColourRampNodeTest, ColourOverTimeByMode)
{
    ColourRampNode ramp;
    SetColours(ramp, {{0, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.4f, 0, 0, 1}, {0.8f, 0, 0, 1}});
    RenderContext ctx;
    ramp.m_selectionMode = ColourRampNode::kGradient;
    ctx.m_time = 3.25f;
    // 75 % of the last entry, 25 % of the first.
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.75f * 0.8f);
    // Halfway between entries 1 and 2: (0.2 + 0.4) / 2.
    ctx.m_time = 1.5f;
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.3f);
    ramp.m_selectionMode = ColourRampNode::kSpatialGrid;
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.3f);
    ramp.m_selectionMode = ColourRampNode::kIndividualColours;
    // Whole steps only: 6.5 drops to 6, wraps by four to entry 2 and gives 0.4, where blending
    // with entry 3 would give 0.6.
    ctx.m_time = 6.5f;
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.4f);
    ctx.m_time = -3.0f;
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.0f);
    ramp.m_selectionMode = 7;
    // An unknown mode does not follow the time: entry 2 would give 0.4.
    ctx.m_time = 2.0f;
    EXPECT_FLOAT_EQ(ramp.GetCurrentColour(ctx).x, 0.0f);
}

TEST(ColourRampNodeTest, EnvelopesFeedTheColoursAndACountPastTheEndIsLimited)
{
    ColourRampNode ramp;
    Core::Envelope* envelopes[80] = {};
    // A new ramp has two colours. The index envelope comes first, then four channels a colour, so
    // colour 1's alpha is at 1 + 4 + 3 = 8.
    EXPECT_EQ(ramp.GetEnvelopes(envelopes, 80), 1 + 4 * 2);
    EXPECT_STREQ(envelopes[0]->m_name, "Single Colour Index");
    EXPECT_STREQ(envelopes[1]->m_name, "Colour 0 Red");
    EXPECT_STREQ(envelopes[8]->m_name, "Colour 1 Alpha");
    // The green channel of the last colour, envelope 61, set while only two colours are in use.
    ramp.m_colourEnvelopes[15 * 4 + 1].m_currentValue = 0.5f;
    ramp.m_colourCount = 40;
    ramp.UpdateRampTextures();
    EXPECT_EQ(ramp.m_colourCount, 16u);
    EXPECT_FLOAT_EQ(ramp.m_colours[15].y, 0.5f);
    EXPECT_EQ(ramp.m_texturesDirty, 0);
    EXPECT_EQ(ramp.GetEnvelopes(envelopes, 80), 1 + 4 * 16);
    ramp.m_colourCount = 0;
    ramp.UpdateRampTextures();
    EXPECT_EQ(ramp.m_colourCount, 1u);
}

TEST(ColourRampNodeTest, BothRampsAreImageSources)
{
    ColourRampNode ramp;
    ColourTextureRampNode imageRamp;
    EXPECT_EQ(ramp.GetNodeTypeId(), 619u * 2027u);
    EXPECT_EQ(imageRamp.GetNodeTypeId(), 1811u);
    ImageNodeInput input("Image", Core::kManyLinkInput);
    EXPECT_TRUE(input.AllowsNodeType(ramp.GetNodeTypeId()));
    EXPECT_TRUE(input.AllowsNodeType(imageRamp.GetNodeTypeId()));
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(imageRamp.GetEnvelopes(envelopes, 4), 1);
    EXPECT_STREQ(envelopes[0]->m_name, "Colour Selection Position");
}

} // namespace
} // namespace Halvenmark::Fwd
