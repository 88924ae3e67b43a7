/*
 * Tests the part of a grid-based particle affector that needs no device: its lists, its choice of
 * pass and the values it derives for its kernels. ComputeParameters takes a time step and turns
 * the envelopes, the mode and the stored grid resolution into one set of parameters, with a grid
 * side that follows the rules of EffectiveGridResolution. GetGridToWorld stands apart and depends
 * on the linked grid node. In this namespace Node means the affector, and Scenegraph::Node is a
 * plain scene node.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSPHAffectorNode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/System/Envelope.h"
#include "Fwd/Particles/Affectors/ParticleCellSort.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using Node = ParticleGPUSPHAffectorNode;

TEST(ParticleGPUSPHAffectorNodeTest, InputsEnvelopesPassesAndDefaults)
{
    Node node;
    EXPECT_EQ(node.GetNodeTypeId(), 1263u);
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(node.GetInputs(inputs, 16), 3);
    // The node lists its own inputs first, the reverse of its envelopes, which follow the
    // inherited ones.
    EXPECT_STREQ(inputs[0]->GetName(), "Grid Transform Node");
    EXPECT_STREQ(inputs[1]->GetName(), "Affected Emitters");
    EXPECT_EQ(node.m_gridTransformInput.m_connectionLimit, Core::kSingleLinkInput);
    EXPECT_TRUE(node.m_gridTransformInput.AllowsNodeType(3));

    Core::Envelope* envelopes[64] = {};
    Scenegraph::Node plain;
    // A plain node supplies the number of inherited envelopes, so the ten checked below are
    // exactly those that the affector adds.
    const int32_t base = plain.GetEnvelopes(envelopes, 64);
    ASSERT_EQ(node.GetEnvelopes(envelopes, 64), base + 10);
    const char* names[] = {"Weight",       "Cell Size",       "Viscosity", "Gravity",   "Pressure Scale",
                           "Rest Density", "Surface Tension", "Max Force", "Dampening", "Area Scale"};
    const float values[] = {1.0f, 1.0f, 0.2f, 1.0f, 15.0f, 0.1f, 0.0f, 100.0f, 0.0f, 1.0f};
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(envelopes[base + i]->m_name, names[i]);
        EXPECT_EQ(envelopes[base + i]->GetCurrentValue(), values[i]) << names[i];
    }
    EXPECT_EQ(node.m_mode, 0);
    EXPECT_EQ(node.m_gridResolution, 32);
    EXPECT_FALSE(node.m_is2D);
    // Without a device there is no shared effect and the pass does nothing.
    EXPECT_EQ(node.GetCurrentShader(), nullptr);

    // Inter-particle forces act before integration, the others after it.
    struct Case
    {
        int32_t mode, pass;
    };
    // The inner loop also checks that each mode refuses the other three passes, so no mode can run
    // twice in a frame.
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 1}})
    {
        node.m_mode = c.mode;
        for (int32_t pass : {0, 1, 2, 3})
            EXPECT_EQ(node.RunsInPass(pass), pass == c.pass) << c.mode << " " << pass;
    }
}

TEST(ParticleGPUSPHAffectorNodeTest, GridResolutionAndLevels)
{
    struct Case
    {
        int32_t stored;
        bool histopyramid;
        uint32_t expected;
    };
    // The stored value is held to 4 to 256. A histopyramid halves its side at each level and so
    // needs a power of two, which is reached by rounding up: 5 becomes 8 and 48 becomes 64.
    // Without one, 48 stays as it is.
    const Case cases[] = {
        {64, true, 64},   {64, false, 64},  {3, true, 4},      {0, false, 4},       {-7, true, 4},
        {48, true, 64},   {48, false, 48},  {5, true, 8},      {100000, false, 256}, {100000, true, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Node::EffectiveGridResolution(c.stored, c.histopyramid), c.expected)
            << c.stored << " " << c.histopyramid;
    // The levels run down to a side of 1: 64, 32, 16, 8, 4, 2, 1 makes seven.
    EXPECT_EQ(Node::LevelCount(64), 7u);
    EXPECT_EQ(Node::LevelCount(32), 6u);
    EXPECT_EQ(Node::LevelCount(4), 3u);

    // The counting sort's cell pass reaches every cell of any side.
    EXPECT_EQ(ParticleCellSort::CellGroups(32), 8u);
    // A group covers four cells along a side and the count rounds up. One group for a side of 6
    // would leave cells 4 and 5 out.
    EXPECT_EQ(ParticleCellSort::CellGroups(6), 2u);
    EXPECT_EQ(ParticleCellSort::CellGroups(4), 1u);

    Node node;
    node.m_gridResolution = 2;
    EXPECT_EQ(node.ComputeParameters(0.1f).m_gridResolution, 4u);
    node.m_gridResolution = 48;
    EXPECT_EQ(node.ComputeParameters(0.1f).m_gridResolution, 64u);
    // Mode 3 keeps 48, while the default mode 0 above rounded it up to a power of two.
    node.m_mode = 3;
    EXPECT_EQ(node.ComputeParameters(0.1f).m_gridResolution, 48u);
}

TEST(ParticleGPUSPHAffectorNodeTest, ParametersFromTheEnvelopes)
{
    Node node;
    node.m_cellSize.m_currentValue = 0.1f;
    node.m_areaScale.m_currentValue = 2.0f;
    node.m_gravity.m_currentValue = 1.0f;
    node.m_dampening.m_currentValue = 3.0f;
    node.m_weight.m_currentValue = 0.5f;
    node.m_lifeEffectCoeffs[1] = 4.0f;
    Node::Parameters p = node.ComputeParameters(0.25f);
    // The cell size is divided by the area scale, 0.1 / 2 = 0.05, and its inverse is 20. The area
    // scale itself is passed on as its reciprocal, 1 / 2.
    EXPECT_FLOAT_EQ(p.m_cellSize, 0.05f);
    EXPECT_FLOAT_EQ(p.m_invCellSize, 20.0f);
    EXPECT_FLOAT_EQ(p.m_areaScale, 0.5f);
    EXPECT_EQ(p.m_gravity.x, 0.0f);
    EXPECT_EQ(p.m_gravity.y, -1.0f);
    EXPECT_EQ(p.m_gravity.z, 0.0f);
    // Dampening is multiplied by the step: 3 * 0.25.
    EXPECT_FLOAT_EQ(p.m_dampening, 0.75f);
    // The weight is folded into the life coefficients: the default 1 becomes 0.5 and the 4 set
    // above becomes 2.
    EXPECT_FLOAT_EQ(p.m_lifeEffectCoeffs.x, 0.5f);
    EXPECT_FLOAT_EQ(p.m_lifeEffectCoeffs.y, 2.0f);
    EXPECT_EQ(p.m_velocityScale.z, 1.0f);
    EXPECT_EQ(p.m_gridResolution, 32u);

    // A paused frame does not dampen; 2D zeroes only the z scale.
    node.m_is2D = true;
    p = node.ComputeParameters(0.0f);
    EXPECT_EQ(p.m_dampening, 0.0f);
    EXPECT_EQ(p.m_velocityScale.x, 1.0f);
    EXPECT_EQ(p.m_velocityScale.y, 1.0f);
    EXPECT_EQ(p.m_velocityScale.z, 0.0f);

    // Cell size and area scale are floored before dividing, NaN included.
    node.m_cellSize.m_currentValue = 0.0f;
    node.m_areaScale.m_currentValue = std::nanf("");
    p = node.ComputeParameters(0.1f);
    // Both floors are 0.00001, so the cell size is 0.00001 / 0.00001 = 1 and the reciprocal area
    // scale is 1 / 0.00001 = 100000.
    EXPECT_FLOAT_EQ(p.m_cellSize, 1.0f);
    EXPECT_FLOAT_EQ(p.m_invCellSize, 1.0f);
    EXPECT_FLOAT_EQ(p.m_areaScale, 100000.0f);
    EXPECT_TRUE(std::isfinite(p.m_invCellSize));
}

TEST(ParticleGPUSPHAffectorNodeTest, GridToWorldSpansMinusOneToOneOfTheGridNode)
{
    Scenegraph::Node grid;
    Node node;
    // Treats the point as a row vector with w = 1, so the translation comes from row 3.
    auto transform = [](const Core::Matrix& m, float x, float y, float z) {
        return Core::Vector3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                             x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                             x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
    };
    Core::Vector3 corner = transform(node.GetGridToWorld(), 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(corner.x, -1.0f);
    EXPECT_FLOAT_EQ(corner.z, -1.0f);
    corner = transform(node.GetGridToWorld(), 1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);

    Core::Matrix scale, shift;
    scale.SetScaling(3.0f, 3.0f, 3.0f);
    shift.SetTranslation(10.0f, 0.0f, 0.0f);
    // With row vectors the left matrix acts first. The other order would scale the shift as well,
    // to 30.
    grid.m_worldMatrix = scale * shift;
    node.m_gridTransformInput.AddNode(&grid);
    // The point (1, 0.5, 0) becomes (1, 0, -1) in the grid node's frame, (3, 0, -3) after scaling
    // and (13, 0, -3) after the shift.
    corner = transform(node.GetGridToWorld(), 1.0f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(corner.x, 13.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    EXPECT_FLOAT_EQ(corner.z, -3.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
