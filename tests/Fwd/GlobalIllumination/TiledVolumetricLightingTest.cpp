/*
 * Checks the arithmetic behind volumetric light accumulation, then the links between a node, its
 * accumulator and the render layers. The arithmetic tests call static functions with tables of
 * inputs and expected results, and a trace on each row tells which one failed, since an EXPECT
 * lets the loop run on. The later tests build real nodes: a node holds its accumulator as a
 * member, the accumulator points back to that node as its owner, and a layer and an accumulator
 * refer to each other. Because those references run both ways, the last tests vary which side is
 * destroyed first.
 */
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/Envelope.h"
#include "Core/System/NodeInput.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {
namespace {

using Accumulator = VolumetricLightingAccumulator;

// Both limits are inclusive. Zero and negative counts rise to 1, so the parameter has to stay
// signed, and 600 drops to 512.
TEST(TiledVolumetricLightingTest, DepthSlicesAreHeldToOneThroughFiveHundredAndTwelve)
{
    const struct
    {
        int32_t given, held;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {200, 200}, {512, 512}, {600, 512}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(TiledVolumetricLightingNode::ClampDepthSlices(c.given), c.held);
    }
}

// A 640 x 360 layer with 200 slices: 80 x 45 x 25 blocks, rows of 640
// elements, and room for the blocks of the right and bottom edges.
TEST(TiledVolumetricLightingTest, BlockGridAndAccumulationBufferFollowTheLayer)
{
    // The 65 x 9 row shows the rounding: 65 / 8 rounds up to 9 blocks, so a row holds 9 x 8 = 72
    // elements. The element count instead adds 8 to the unrounded sizes, (65 + 8) x (9 + 8), which
    // still covers the 72 x 16 elements of the whole blocks.
    const struct
    {
        uint32_t w, h, n;
        Accumulator::Grid grid;
        uint32_t pitch, elements;
    } cases[] = {{640, 360, 200, {80, 45, 25}, 640, 648 * 368},
                 {64, 48, 24, {8, 6, 3}, 64, 72 * 56},
                 {65, 9, 1, {9, 2, 1}, 72, 73 * 17},
                 {4, 4, 512, {1, 1, 64}, 8, 12 * 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(Accumulator::BlockGrid(c.w, c.h, c.n), c.grid);
        EXPECT_EQ(Accumulator::TargetWidth(c.w), c.pitch);
        EXPECT_EQ(Accumulator::AccumulationElements(c.w, c.h), c.elements);
    }
    // The x index starts at bit 0, y at bit 12 and z at bit 24, leaving 12, 12 and 8 bits. The
    // deepest grid in the table, 512 / 8 = 64 blocks, fits in the 8 bits of z.
    EXPECT_EQ(Accumulator::PackBlock(3, 5, 7), 3u | (5u << 12) | (7u << 24));
}

// A layer's targets split into up to four views a row: one view below two,
// each view's cell W / min(V, 4) by H / ceil(V / 4); orthographic views and
// the second eye of a wrapping (360-degree) view set are marked.
TEST(TiledVolumetricLightingTest, MultiViewLayersSplitIntoCellsOfUpToFourARow)
{
    // Zero views count as one, and 20 are held to 12. Six views need ceil(6 / 4) = 2 rows, so a
    // cell is 640 / 4 = 160 by 360 / 2 = 180.
    const struct
    {
        int32_t views;
        int32_t wrap;
        uint32_t count, width, height;
    } cases[] = {{0, 0, 1, 640, 360}, {1, 0, 1, 640, 360}, {2, 0, 2, 320, 360},
                 {6, 1, 6, 160, 180}, {12, 1, 12, 160, 120}, {20, 0, 12, 160, 120}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.views);
        RenderContext ctx;
        ctx.m_viewSet.m_viewCount = c.views;
        ctx.m_viewSet.m_wrapViews = c.wrap;
        // Odd views become the second eye, so view 1 can show the wrap mark while view 0 stays the
        // first eye.
        for (int32_t i = 0; i < CameraViewSet::kMaxViews; ++i)
            ctx.m_viewSet.m_eyeIndices[i] = i % 2;
        // View 0 perspective, view 1 orthographic (the identity).
        ctx.m_viewSet.m_projections[0].m[3][3] = 0.0f;
        // Together with the zero in m[3][3], this makes w depend on z, as a perspective projection
        // does.
        ctx.m_viewSet.m_projections[0].m[2][3] = 1.0f;
        const Accumulator::Views views = Accumulator::LayerViews(ctx, 640, 360);
        EXPECT_EQ(views.count, c.count);
        EXPECT_EQ(views.width, c.width);
        EXPECT_EQ(views.height, c.height);
        // The view modes are compared only when the layer is split, as view 1 has no cell
        // otherwise.
        if (c.count < 2)
            continue;
        EXPECT_EQ(views.modes[0].x, 0.0f) << "a perspective view";
        EXPECT_EQ(views.modes[1].x, 1.0f) << "an orthographic view";
        EXPECT_EQ(views.modes[0].y, 0.0f);
        EXPECT_EQ(views.modes[1].y, c.wrap ? 1.0f : 0.0f) << "the second eye of a 360 camera";
    }
}

// The first argument is a squared distance and the second a radius: 100 with radius 10 lies
// exactly on the edge and gives zero. At 1 the expected value is 1 / (1 + 1) x (1 - (1 /
// 100)^2)^2, about 0.4999, and at 0 the added 1 keeps the result at 1 rather than infinite.
TEST(TiledVolumetricLightingTest, AttenuationIsTheWindowedInverseSquare)
{
    EXPECT_NEAR(Accumulator::Attenuation(1.0f, 10.0f), 0.4999000f, 1e-7f);
    EXPECT_FLOAT_EQ(Accumulator::Attenuation(0.0f, 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(Accumulator::Attenuation(100.0f, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(Accumulator::Attenuation(400.0f, 10.0f), 0.0f);
}

TEST(TiledVolumetricLightingTest, PointSampleCountFollowsTheAttenuationAndTheDensity)
{
    // The rows fit max(4, 30 x attenuation) x density, with a least count of 2, or 8 when
    // shadowed. At attenuation 0.05 the product is only 1.5, so 4 is used. At attenuation 0 and
    // density 0.5 the result is 2, which shadows raise to 8.
    const struct
    {
        float attenuation, density;
        bool shadowed;
        uint32_t k;
    } cases[] = {{1.0f, 0.5f, false, 15}, {1.0f, 0.5f, true, 15}, {1.0f, 1.0f, false, 30},
                 {0.0f, 0.5f, false, 2},  {0.0f, 0.5f, true, 8},  {0.0f, 4.0f, false, 16},
                 {0.05f, 1.0f, false, 4}, {1.0f, 0.0f, false, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.attenuation) + " at density " + std::to_string(c.density));
        EXPECT_EQ(Accumulator::PointSampleCount(c.attenuation, c.density, c.shadowed), c.k);
    }
}

// One slice's length times the strength: a negative strength composites
// with the same magnitude, subtracted.
TEST(TiledVolumetricLightingTest, UniformAmountIsTheSliceLengthTimesTheStrength)
{
    EXPECT_FLOAT_EQ(Accumulator::UniformAmount(-1.0f, 100.0f, 200), 0.5f);
    EXPECT_FLOAT_EQ(Accumulator::UniformAmount(1.0f, 100.0f, 200), 0.5f);
    EXPECT_FLOAT_EQ(Accumulator::UniformAmount(0.0f, 100.0f, 200), 0.0f);
    // Zero slices count as one, which avoids a division by zero: 10 / 1 x 2 = 20.
    EXPECT_FLOAT_EQ(Accumulator::UniformAmount(2.0f, 10.0f, 0), 20.0f);
}

TEST(TiledVolumetricLightingTest, SmokinessVolumeIsAQuarterOfTheLayerWithAtLeastSixtyFourSlices)
{
    // Smokiness of 0.0005 gives a token 4 x 4 x 4 volume, while 0.001 already gives the full size.
    // Depth is slices times density: 200 x 0.5 = 100, whereas 200 x 0.1 = 20 is raised to 64. The
    // 512 limit on depth slices does not apply here, as 200 x 4 = 800 stands. Width and height
    // never fall below 1.
    const struct
    {
        uint32_t w, h, n;
        float density, smokiness;
        Accumulator::Grid size;
    } cases[] = {{640, 360, 200, 0.1f, 0.0005f, {4, 4, 4}}, {640, 360, 200, 0.1f, 0.5f, {160, 90, 64}},
                 {640, 360, 200, 0.5f, 0.5f, {160, 90, 100}}, {640, 360, 200, 4.0f, 0.001f, {160, 90, 800}},
                 {2, 2, 8, 0.0f, 1.0f, {1, 1, 64}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.density) + ", smokiness " + std::to_string(c.smokiness));
        EXPECT_EQ(Accumulator::SmokinessVolumeSize(c.w, c.h, c.n, c.density, c.smokiness), c.size);
    }
}

TEST(TiledVolumetricLightingTest, InputsAndEnvelopesComeInOrderWithTheirDefaults)
{
    TiledVolumetricLightingNode node;
    Core::NodeInput* inputs[8] = {};
    // ASSERT ends the test here if fewer than two inputs come back, because the lines below
    // dereference the first two entries and the array starts out null.
    ASSERT_GE(node.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Affecting Lights");
    EXPECT_STREQ(inputs[1]->GetName(), "Excluded Lights");
    EXPECT_TRUE(inputs[0]->AllowsNodeType(29u * 3u));
    EXPECT_FALSE(inputs[1]->AllowsNodeType(31u));

    Core::Envelope* envelopes[8] = {};
    // The order matters as well as the count: the loop below matches names and defaults by index.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 6);
    const struct
    {
        const char* name;
        float value;
    } expected[] = {{"Sample Density", 0.1f}, {"Uniform Scattering", 0.0f}, {"Max Depth Range", 0.0f},
                    {"Shadow Noise", 0.0f},   {"Smokiness", 0.0f},          {"Smoke Scale", 1.0f}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(envelopes[i]->m_name, expected[i].name);
        EXPECT_FLOAT_EQ(envelopes[i]->GetCurrentValue(), expected[i].value);
    }
    EXPECT_EQ(node.m_numDepthSlices, 64);
    EXPECT_EQ(node.m_accumulator.m_owner, &node);
    EXPECT_EQ(node.m_job->GetOrder(), 20000);
    EXPECT_EQ(node.m_job->m_node, &node);
}

// Only the two light lists decide which lights scatter.
TEST(TiledVolumetricLightingTest, TheLightListsDecideWhichLightsScatter)
{
    // Declared outside the loop so that the lights outlive every node that links to them.
    Scenegraph::BaseNode a, b;
    // An empty affecting list lets every light through, but one entry turns it into a list of the
    // only lights allowed. Exclusion is stronger: a light on both lists does not scatter.
    const struct
    {
        const char* name;
        bool affectingA, affectingB, excludedA;
        bool scattersA, scattersB;
    } cases[] = {{"no links", false, false, false, true, true},
                 {"a excluded", false, false, true, false, true},
                 {"only b affects", false, true, false, false, true},
                 {"a affects", true, false, false, true, false},
                 {"a affects and is excluded", true, false, true, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new node for each row keeps links from one case out of the next.
        TiledVolumetricLightingNode node;
        if (c.affectingA)
            node.m_affectingLightsInput.AddNode(&a);
        if (c.affectingB)
            node.m_affectingLightsInput.AddNode(&b);
        if (c.excludedA)
            node.m_excludedLightsInput.AddNode(&a);
        EXPECT_EQ(node.AffectsLight(&a), c.scattersA);
        EXPECT_EQ(node.AffectsLight(&b), c.scattersB);
        // The accumulator must give the same answer as the node that owns it.
        EXPECT_EQ(node.m_accumulator.AffectsLight(&a), c.scattersA);
    }
}

// Two layers are used so that the node's destruction has to clear every registered layer, not just
// the latest one.
TEST(TiledVolumetricLightingTest, ADestroyedNodeLeavesNoPointerOnItsLayers)
{
    RenderLayer first, second;
    {
        TiledVolumetricLightingNode node;
        first.SetVolumetricLighting(&node.m_accumulator);
        second.SetVolumetricLighting(&node.m_accumulator);
        EXPECT_EQ(node.m_accumulator.GetRegisteredLayers().size(), 2u);
    }
    EXPECT_EQ(first.GetVolumetricLighting(), nullptr);
    EXPECT_EQ(second.GetVolumetricLighting(), nullptr);
}

// The last node to register on a layer is the one used; the earlier one
// going away leaves it registered.
TEST(TiledVolumetricLightingTest, ALaterRegistrationSurvivesTheEarlierNode)
{
    RenderLayer layer;
    TiledVolumetricLightingNode last;
    {
        TiledVolumetricLightingNode earlier;
        layer.SetVolumetricLighting(&earlier.m_accumulator);
        layer.SetVolumetricLighting(&last.m_accumulator);
        // Registering the second accumulator must also take the layer off the first one's list.
        // Otherwise the earlier node, when destroyed at the end of this scope, would clear a
        // pointer that now belongs to the other node.
        EXPECT_TRUE(earlier.m_accumulator.GetRegisteredLayers().empty());
    }
    EXPECT_EQ(layer.GetVolumetricLighting(), &last.m_accumulator);
}

// The reverse order of destruction: the layer goes first and must remove itself from the
// accumulator's list, or the node would later reach a dead layer through it.
TEST(TiledVolumetricLightingTest, ADestroyedLayerLeavesNoPointerOnTheAccumulator)
{
    TiledVolumetricLightingNode node;
    {
        auto layer = std::make_unique<RenderLayer>();
        layer->SetVolumetricLighting(&node.m_accumulator);
        ASSERT_EQ(node.m_accumulator.GetRegisteredLayers().size(), 1u);
    }
    EXPECT_TRUE(node.m_accumulator.GetRegisteredLayers().empty());
}

} // namespace
} // namespace Halvenmark::Fwd
