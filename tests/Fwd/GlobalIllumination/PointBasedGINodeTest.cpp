/*
 * Checks the node's pure calculations and its freshly constructed state, without a device or a
 * fixture. Most tests call static functions with small tables of inputs and compare against values
 * worked out by hand, so no test depends on another. Some functions feed each other: the held
 * reach goes into the rasteriser's projection, and the tile size sets the raster side from which
 * the slots per pass follow. A change to one of these rules has to be matched in the shaders'
 * results, which the GPU tests compare.
 */
#include "Fwd/GlobalIllumination/PointBasedGINode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"

// The Point Based GI node's sizes and rules on the CPU: the held tile size,
// the raster and its passes, the refinement distances, the rasteriser's
// projection, the regular sample positions, the sample frame and the cell
// view, and the node's inputs and envelopes.

namespace Halvenmark::Fwd {
namespace {

// The request is held to 8 through 64 and rounded up, never down: 9 becomes 16 and 33 becomes 64,
// while -3 ends at 8 and 100 at 64.
TEST(PointBasedGINodeTest, TileSizeIsHeldAndRaisedToAPowerOfTwo)
{
    const struct
    {
        int32_t asked;
        uint32_t used;
    } cases[] = {{4, 8}, {-3, 8}, {8, 8}, {9, 16}, {24, 32}, {32, 32}, {33, 64}, {64, 64}, {100, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(PointBasedGINode::HeldTileSize(c.asked), c.used);
    }
}

TEST(PointBasedGINodeTest, TheRasterHoldsOneHundredAndTwentyEightTilesASide)
{
    EXPECT_EQ(PointBasedGINode::RasterSide(8), 1024u);
    // Slots are whole tiles across times whole tiles down: 1024 / 8 = 128 and 128 * 128 = 16384.
    // The 16 x 8 case gives 2 * 1 = 2 and shows that width and height count separately.
    EXPECT_EQ(PointBasedGINode::SlotsPerPass(1024, 1024, 8), 16384u);
    EXPECT_EQ(PointBasedGINode::RasterSide(32), 4096u);
    EXPECT_EQ(PointBasedGINode::SlotsPerPass(4096, 4096, 32), 16384u);
    EXPECT_EQ(PointBasedGINode::SlotsPerPass(16, 8, 8), 2u);
}

TEST(PointBasedGINodeTest, EightPassesOf16384SamplesCoverAFrame)
{
    std::vector<uint32_t> offsets;
    for (uint32_t pass = 0; pass < PointBasedGINode::PassCount(); ++pass)
        offsets.push_back(PointBasedGINode::PassOffset(pass));
    // Each offset is the pass number times 16384, as many samples as a full raster has slots. The
    // last pass starts at 7 * 16384 = 114688 and ends at 131072, so the passes neither overlap nor
    // leave gaps.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 16384, 32768, 49152, 65536, 81920, 98304, 114688}));
    EXPECT_EQ(PointBasedGINode::PassOffset(PointBasedGINode::PassCount() - 1) + PointBasedGINode::kSamplesPerPass,
              131072u);
}

TEST(PointBasedGINodeTest, RefineDistanceShrinksByFourFifthsALevel)
{
    const float m = 1.0f;
    // The factor is 0.8 to the power 6 - level: level 5 gives 0.8 and level 0 gives 0.8^6 =
    // 0.262144. The distance is also linear in the reach, which the 2.5 case checks.
    const float expected[6] = {0.262144f, 0.32768f, 0.4096f, 0.512f, 0.64f, 0.8f};
    for (uint32_t level = 0; level <= 5; ++level)
    {
        SCOPED_TRACE(level);
        EXPECT_NEAR(PointBasedGINode::RefineDistance(m, level), expected[level], 1e-6f);
        EXPECT_NEAR(PointBasedGINode::RefineDistance(2.5f, level), 2.5f * expected[level], 1e-5f);
    }
}

TEST(PointBasedGINodeTest, MaxSampleDistanceIsHeldBeyondTheNearPlane)
{
    EXPECT_FLOAT_EQ(PointBasedGINode::HeldMaxSampleDistance(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(PointBasedGINode::HeldMaxSampleDistance(0.0001f), 0.001f);
    EXPECT_FLOAT_EQ(PointBasedGINode::HeldMaxSampleDistance(-2.0f), 0.001f);
    // NaN compares false with everything, so whether a clamp returns the floor or the NaN depends
    // on how its comparison is written. The floor is required here.
    EXPECT_FLOAT_EQ(PointBasedGINode::HeldMaxSampleDistance(std::nanf("")), 0.001f);
    // Held, the far plane lies beyond the near one.
    const Core::Matrix p = PointBasedGINode::RasteriserProjection(PointBasedGINode::HeldMaxSampleDistance(0.0f));
    EXPECT_GT(p.m[2][2], 0.0f);
}

TEST(PointBasedGINodeTest, TheRasteriserLooksOver140DegreesOutToElevenTenthsOfTheReach)
{
    const float m = 2.0f, near = 0.0001f, far = 1.1f * m;
    const Core::Matrix p = PointBasedGINode::RasteriserProjection(m);
    // Cotangent of half the angle, 70 degrees, about 0.364. Both axes use it because a tile is
    // square.
    const float yScale = 1.0f / std::tan(2.4434609f * 0.5f);
    EXPECT_NEAR(PointBasedGINode::kFieldOfView, 140.0f * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_NEAR(p.m[0][0], yScale, 1e-6f);
    EXPECT_NEAR(p.m[1][1], yScale, 1e-6f);
    EXPECT_NEAR(p.m[2][2], far / (far - near), 1e-6f);
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -near * far / (far - near), 1e-9f);
    // Depth 0 at the near plane, 1 at the far plane.
    for (const float depth : {near, far})
    {
        // The 1 in m[2][3] makes the clip-space w equal to the view depth, so dividing by depth
        // gives the stored value. At the near plane the two terms cancel to 0.
        const float z = depth * p.m[2][2] + p.m[3][2];
        EXPECT_NEAR(z / depth, depth == near ? 0.0f : 1.0f, 1e-5f);
    }
}

TEST(PointBasedGINodeTest, RegularSamplesVisitFourPixelsOfTheTileInFourFrames)
{
    // The lowest bit of the index moves x by 4 and the next bit moves y by 4. Index 4 is back at
    // the first pixel.
    const uint32_t expected[5][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {0, 0}};
    for (uint32_t s = 0; s < 5; ++s)
    {
        // Starting at 99 shows that the function writes both outputs, including the zeros.
        uint32_t x = 99, y = 99;
        PointBasedGINode::RegularSamplePosition(s, x, y);
        SCOPED_TRACE(s);
        EXPECT_EQ(x, expected[s][0]);
        EXPECT_EQ(y, expected[s][1]);
    }
}

// A tangent built from y degenerates as the normal approaches y, so from there on -z is used
// instead. The sign of the normal's y does not matter.
TEST(PointBasedGINodeTest, TheSampleFrameTakesItsTangentFromYUnlessTheNormalIsNearlyY)
{
    const struct
    {
        Core::Vector3 normal;
        Core::Vector3 axis;
    } cases[] = {
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        // |y| just below 0.99 still takes y.
        {{0.1411f, 0.9899f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        const Core::Vector3 axis = PointBasedGINode::ReferenceAxis(c.normal);
        EXPECT_EQ(axis.x, c.axis.x);
        EXPECT_EQ(axis.y, c.axis.y);
        EXPECT_EQ(axis.z, c.axis.z);
    }
}

// The transform takes the sample's grid point to the origin and its normal
// to +z, and keeps lengths.
TEST(PointBasedGINodeTest, TheSampleTransformPutsTheSampleAtTheOriginLookingDownZ)
{
    // The first normal takes the -z reference axis and the others take y, so both ways of building
    // the frame are covered.
    const Core::Vector3 normals[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, -0.8f, 0.6f}};
    const Core::Vector3 g(0.25f, -0.5f, 0.125f);
    for (const Core::Vector3& n : normals)
    {
        const Core::Matrix s = PointBasedGINode::SampleTransform(g, n);
        // Here the translation is in the fourth column and points multiply from the right, unlike
        // the grid matrices, which keep it in the last row.
        auto apply = [&](const Core::Vector3& p, int row) {
            return s.m[row][0] * p.x + s.m[row][1] * p.y + s.m[row][2] * p.z + s.m[row][3];
        };
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(apply(g, row), 0.0f, 1e-6f);
        // One unit from the sample along its normal, which has to land on (0, 0, 1).
        const Core::Vector3 ahead(g.x + n.x, g.y + n.y, g.z + n.z);
        EXPECT_NEAR(apply(ahead, 0), 0.0f, 1e-6f);
        EXPECT_NEAR(apply(ahead, 1), 0.0f, 1e-6f);
        EXPECT_NEAR(apply(ahead, 2), 1.0f, 1e-6f);
        for (int row = 0; row < 3; ++row)
        {
            const float len = std::sqrt(s.m[row][0] * s.m[row][0] + s.m[row][1] * s.m[row][1] +
                                        s.m[row][2] * s.m[row][2]);
            EXPECT_NEAR(len, 1.0f, 1e-6f);
        }
    }
}

// The level drawn is the debug level minus one, held at 0, and the side halves with each level:
// debug level 3 gives 256 >> 2 = 64. Level 40 is beyond the last level and has to give 0 cells.
TEST(PointBasedGINodeTest, TheCellViewDrawsTheLevelBelowTheDebugLevel)
{
    EXPECT_EQ(PointBasedGINode::CellViewCount(256, 0), 256ull * 256 * 256);
    EXPECT_EQ(PointBasedGINode::CellViewCount(256, 1), 256ull * 256 * 256);
    EXPECT_EQ(PointBasedGINode::CellViewCount(256, 3), 64ull * 64 * 64);
    EXPECT_EQ(PointBasedGINode::CellViewCount(256, 6), 8ull * 8 * 8);
    EXPECT_EQ(PointBasedGINode::CellViewCount(256, 40), 0ull);
}

TEST(PointBasedGINodeTest, InputsAndEnvelopesComeInTheirOrderWithTheirDefaults)
{
    PointBasedGINode node;
    Core::NodeInput* inputs[8] = {};
    // At least four, since only the first four are checked; the assertion also guards the indexing
    // below.
    ASSERT_GE(node.GetInputs(inputs, 8), 4);
    const char* names[] = {"Point Cache", "Objects", "Bounding Box", "Debug Sample Node"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    const int32_t limits[] = {1, 1000, 1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inputs[i]->m_connectionLimit, limits[i]) << names[i];
    // The cache input accepts an id with the factor 2311 and refuses the same id without it.
    EXPECT_TRUE(inputs[0]->AllowsNodeType(2311u * 3u));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(3u));
    // The debug sample takes any node.
    EXPECT_TRUE(inputs[3]->AllowsNodeType(3u));

    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 5);
    const char* envelopeNames[] = {"Max Sample Distance", "Point Density", "Emissive Surface Intensity Scale",
                                   "Direct Illumination Scale", "Indirect Illumination Scale"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(envelopes[i]->m_name, envelopeNames[i]);
        EXPECT_FLOAT_EQ(envelopes[i]->m_currentValue, 1.0f);
    }
    // These are the constructor's defaults; the GPU tests replace the tile size and grid
    // resolution with smaller ones.
    EXPECT_EQ(node.m_tileSize, 32);
    EXPECT_EQ(node.m_gridResolution, 256u);
    EXPECT_EQ(node.m_sampleIndexOffset, 0u);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 25000);
}

} // namespace
} // namespace Halvenmark::Fwd
