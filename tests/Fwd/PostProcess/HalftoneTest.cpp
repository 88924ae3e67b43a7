/*
 * Checks the halftone effect's arithmetic, colours and node links on the CPU, with no drawing. The
 * grid test feeds each result into the next call, from cell size to points across to points per
 * screen, so a wrong early value also upsets the later ones. The other tests compare the four
 * screens with fixed tables and look at the links on the colour controller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::HalftoneTests {
namespace {

constexpr float kPi = 3.14159265358979f;

TEST(HalftoneTest, GridFollowsTheWidthAndTheLimitedCell)
{
    struct Case
    {
        float maxPointSize;
        uint32_t width;
        uint32_t cell, across, points;
    };
    // The cell is the size cut to a whole number and kept within 1 to 10000, with NaN giving 1.
    // The counts fit (width + 1) / cell in whole numbers, then the square of 1.5 times that,
    // rounded down: width 100 with cell 1 gives 101, then 151 x 151.
    const Case cases[] = {
        {8.0f, 1920, 8, 240, 129600},
        {8.0f, 7, 8, 1, 1},
        {0.5f, 100, 1, 101, 151 * 151},
        {20000.0f, 19999, 10000, 2, 9},
        {10.0f, 8, 10, 0, 0},
        {7.9f, 15, 7, 2, 9},
        {std::nanf(""), 3, 1, 4, 36},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.maxPointSize << " at " << c.width);
        const uint32_t cell = HalftonePostProcess::CellSize(c.maxPointSize);
        EXPECT_EQ(cell, c.cell);
        const uint32_t across = HalftonePostProcess::PointsAcross(c.width, cell);
        EXPECT_EQ(across, c.across);
        EXPECT_EQ(HalftonePostProcess::PointsPerScreen(across), c.points);
    }
}

TEST(HalftoneTest, ScreensHaveTheirAnglesAndColours)
{
    EXPECT_FLOAT_EQ(HalftonePostProcess::ScreenAngle(0), kPi / 4.0f);
    EXPECT_FLOAT_EQ(HalftonePostProcess::ScreenAngle(1), -kPi / 8.0f);
    EXPECT_FLOAT_EQ(HalftonePostProcess::ScreenAngle(2), kPi / 8.0f);
    EXPECT_FLOAT_EQ(HalftonePostProcess::ScreenAngle(3), 0.0f);

    const Core::Vector4 plain[4] = {{1, 1, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}};
    const Core::Vector4 inverted[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    ColourRampNode ramp;
    // Two ramp colours for four screens: screens 2 and 3 have no entry and must fall back to their
    // inverted colour. The entries' alpha is 0, so a copied alpha would show.
    ramp.m_colourCount = 2;
    ramp.m_colours[0] = Core::Vector4(0.1f, 0.2f, 0.3f, 0.0f);
    ramp.m_colours[1] = Core::Vector4(0.4f, 0.5f, 0.6f, 0.0f);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(HalftonePostProcess::ScreenColour(i, false, nullptr), plain[i]);
        EXPECT_EQ(HalftonePostProcess::ScreenColour(i, true, nullptr), inverted[i]);
        // The ramp's entries are taken as they are, inverted or not, alpha 1.
        const Core::Vector4 withRamp = HalftonePostProcess::ScreenColour(i, true, &ramp);
        if (i < 2)
            EXPECT_EQ(withRamp, Core::Vector4(ramp.m_colours[i].x, ramp.m_colours[i].y, ramp.m_colours[i].z, 1.0f));
        else
            EXPECT_EQ(withRamp, inverted[i]);
    }
}

TEST(HalftoneTest, ReportsEnvelopesAndInputsInOrder)
{
    HalftonePostProcess node;
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    EXPECT_EQ(envelopes[2], &node.m_maxPointSize);
    EXPECT_EQ(envelopes[3], &node.m_pointScale);
    EXPECT_EQ(envelopes[4], &node.m_rotationRandomness);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_colourController);
    EXPECT_STREQ(inputs[0]->GetName(), "Colour Controller");
    EXPECT_EQ(inputs[0]->m_connectionLimit, Core::kManyLinkInput);

    // A node that is not a ramp on the controller gives no colours.
    ColourRampNode ramp;
    HalftonePostProcess other;
    node.m_colourController.AddNode(&other);
    // The ramp is linked second, behind a node of another type, and is not searched for.
    node.m_colourController.AddNode(&ramp);
    EXPECT_EQ(node.ColourController(), nullptr);
    node.m_colourController.ClearNodes();
    node.m_colourController.AddNode(&ramp);
    EXPECT_EQ(node.ColourController(), &ramp);
}

} // namespace
} // namespace Halvenmark::Fwd::HalftoneTests
