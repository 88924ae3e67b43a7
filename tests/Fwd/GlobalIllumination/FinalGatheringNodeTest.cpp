/*
 * Feeds hand-set scene nodes to the final gathering code and compares what comes back with worked
 * numbers, without drawing anything. Light values go through Apply into LightNode objects, then
 * through AreaLightRecords, either one light at a time or by way of a NodeInput into a whole
 * AreaLightBuffer. The remaining tests query a freshly built FinalGatheringNode or its static
 * functions. Each test builds its own nodes and shares only LightValues and Apply with the others,
 * so they can run in whatever order.
 */
#include "Fwd/GlobalIllumination/FinalGatheringNode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/System/NodeInput.h"
#include "Fwd/GlobalIllumination/AreaLightRecords.h"
#include "Fwd/GlobalIllumination/RaytracerSeed.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightNode.h"

// The final gathering node's rules that need no device: the area-light
// records, the seeds, the sizes its targets and grid draw take, the grid box
// and its inputs and envelopes.

namespace Halvenmark::Fwd {
namespace {

using ShaderStructures::AreaLight;
using ShaderStructures::AreaLightBuffer;

// Filled by position in the test tables, so the field order matters: swapping two floats would
// still compile but change what each row means.
struct LightValues
{
    float r, g, b, brightness;
    float position[3];
    float scale[3];
    float inner, outer;
};

// Writes the envelopes' current values directly. The matrix gets scale on its diagonal and
// translation in its fourth row, with no rotation, so the expected position and scale can be read
// straight from the inputs.
void Apply(Scenegraph::LightNode& light, const LightValues& v)
{
    light.m_colourR.m_currentValue = v.r;
    light.m_colourG.m_currentValue = v.g;
    light.m_colourB.m_currentValue = v.b;
    light.m_brightness.m_currentValue = v.brightness;
    light.m_innerAttenuation.m_currentValue = v.inner;
    light.m_attenuation.m_currentValue = v.outer;
    light.m_worldMatrix.SetIdentity();
    for (int a = 0; a < 3; ++a)
    {
        light.m_worldMatrix.m[a][a] = v.scale[a];
        light.m_worldMatrix.m[3][a] = v.position[a];
    }
}

TEST(FinalGatheringNodeTest, AreaLightRecordsHoldTheLightsScaledColourPlaceAndRaisedAttenuations)
{
    struct Case
    {
        LightValues light;
        // Attenuations expected in the record, which differ from the light's own when those lie
        // below the minimum.
        float inner, outer;
    };
    // The first light's distances pass through unchanged, and its colour becomes (1, 0.5, 2) with
    // the brightness 2 in w. The third shows that the minimum is a floor applied to both
    // distances: -3 and the positive but smaller 1.0e-5 each become 1.0e-4.
    const Case cases[] = {
        {{0.5f, 0.25f, 1.0f, 2.0f, {1, 2, 3}, {4, 5, 6}, 7.0f, 9.0f}, 7.0f, 9.0f},
        // Both distances 0 (0 / 0 in the ramp) become the minimum.
        {{1.0f, 1.0f, 1.0f, 1.0f, {0, 0, 0}, {1, 1, 1}, 0.0f, 0.0f}, 1.0e-4f, 1.0e-4f},
        {{1.0f, 0.0f, 0.0f, 0.5f, {-1, 0, 0}, {2, 2, 2}, -3.0f, 1.0e-5f}, 1.0e-4f, 1.0e-4f},
    };
    for (const Case& c : cases)
    {
        // Brightness differs in each row (2, 1, 0.5), so a failure message identifies its case.
        SCOPED_TRACE(c.light.brightness);
        Scenegraph::LightNode light;
        Apply(light, c.light);
        const AreaLight record = AreaLightRecords::FromLight(light);
        const LightValues& v = c.light;
        EXPECT_FLOAT_EQ(record.m_colour.x, v.r * v.brightness);
        EXPECT_FLOAT_EQ(record.m_colour.y, v.g * v.brightness);
        EXPECT_FLOAT_EQ(record.m_colour.z, v.b * v.brightness);
        EXPECT_FLOAT_EQ(record.m_colour.w, v.brightness);
        EXPECT_EQ(record.m_shadowColour.x + record.m_shadowColour.y + record.m_shadowColour.z +
                      record.m_shadowColour.w,
                  0.0f);
        EXPECT_FLOAT_EQ(record.m_position.x, v.position[0]);
        EXPECT_FLOAT_EQ(record.m_position.y, v.position[1]);
        EXPECT_FLOAT_EQ(record.m_position.z, v.position[2]);
        EXPECT_FLOAT_EQ(record.m_position.w, 1.0f);
        EXPECT_FLOAT_EQ(record.m_scale.x, v.scale[0]);
        EXPECT_FLOAT_EQ(record.m_scale.y, v.scale[1]);
        EXPECT_FLOAT_EQ(record.m_scale.z, v.scale[2]);
        EXPECT_FLOAT_EQ(record.m_scale.w, 0.0f);
        EXPECT_FLOAT_EQ(record.m_attenuationInner, c.inner);
        EXPECT_FLOAT_EQ(record.m_attenuationOuter, c.outer);
        EXPECT_FLOAT_EQ(record.m_shapeBlend, 1.0f);
        EXPECT_FLOAT_EQ(record.m_pad, 0.0f);
    }
}

// Records fill in connection order; a node that is no light takes none,
// and a fifth light finds no room. The count sits at byte 320 of the 336.
TEST(FinalGatheringNodeTest, TheBufferTakesTheFirstFourLightsAndCountsThemAtByte320)
{
    std::vector<std::unique_ptr<Scenegraph::LightNode>> lights;
    for (int i = 0; i < 5; ++i)
    {
        lights.push_back(std::make_unique<Scenegraph::LightNode>());
        // Brightness runs from 1 to 5 and ends up in m_colour.w, so that one float tells which
        // light filled a slot, and 0 can only mean an empty slot.
        Apply(*lights.back(), {1, 1, 1, float(i + 1), {float(i), 0, 0}, {1, 1, 1}, 1, 2});
    }
    Scenegraph::Node notALight;
    struct Case
    {
        std::vector<Core::BaseNode*> connections;
        uint32_t count;
        std::vector<float> brightnesses;
    };
    // In the third case the lights are connections 1 and 3 but must land in slots 0 and 1, so
    // skipped nodes leave no gaps. In the last, the fifth light is dropped and the count stops at
    // 4.
    const Case cases[] = {
        {{}, 0, {}},
        {{&notALight}, 0, {}},
        {{&notALight, lights[0].get(), &notALight, lights[1].get()}, 2, {1, 2}},
        {{lights[0].get(), lights[1].get(), &notALight, lights[2].get(), lights[3].get(), lights[4].get()},
         4,
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.connections.size());
        // A fresh input for each case keeps earlier connections from carrying over.
        Core::NodeInput input("Lights", FinalGatheringNode::kMaxConnections);
        for (Core::BaseNode* node : c.connections)
            input.AddNode(node);
        const AreaLightBuffer buffer = AreaLightRecords::FromInput(input);
        static_assert(sizeof(AreaLightBuffer) == 336 && FinalGatheringNode::kAreaLightBufferBytes == 336);
        uint32_t count = 0;
        // Reading raw bytes pins the offset itself: four 80-byte records make 320, and the count
        // is followed by 12 bytes up to 336. A moved member would fail here even though code using
        // its name still compiled.
        std::memcpy(&count, reinterpret_cast<const uint8_t*>(&buffer) + 320, sizeof(count));
        EXPECT_EQ(count, c.count);
        // Slots past the count must hold zero, not leftover data.
        for (uint32_t i = 0; i < 4; ++i)
        {
            const float expected = i < c.brightnesses.size() ? c.brightnesses[i] : 0.0f;
            EXPECT_FLOAT_EQ(buffer.m_arealights[i].m_colour.w, expected) << i;
        }
        for (uint32_t pad : buffer.m_pad)
            EXPECT_EQ(pad, 0u);
    }
}

TEST(FinalGatheringNodeTest, ANewNodesFirstSeedsAreTheTracersSequence)
{
    uint32_t seed = 1;
    std::vector<uint32_t> sent;
    for (int i = 0; i < 3; ++i)
    {
        // Only the result of Next feeds the following step; BaseSeed derives the value to send and
        // does not alter the chain.
        seed = RaytracerSeed::Next(seed);
        sent.push_back(RaytracerSeed::BaseSeed(seed));
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{51230, 36512, 116880}));
    FinalGatheringNode node;
    // The node must start from the same 1 as the loop above, or its sequence would not be the one
    // just checked.
    EXPECT_EQ(node.m_randomSeed, 1u);
}

TEST(FinalGatheringNodeTest, IlluminationTargetsAreAtLeastSixteenTexelsAndTheGridDrawsTwelveTrianglesACell)
{
    // Only the first pair names its type; the other braces take theirs from it. Sides below 16,
    // including 0, rise to 16, while 17 stays 17, so there is no rounding to a multiple.
    for (const auto& [side, held] : {std::pair{10u, 16u}, {200u, 200u}, {16u, 16u}, {17u, 17u}, {0u, 16u}})
        EXPECT_EQ(FinalGatheringNode::AtlasSide(side), held) << side;
    // The grid is a cube of cells: 64 * 64 * 64 * 12 = 3145728.
    EXPECT_EQ(FinalGatheringNode::GridPrimitiveCount(64), 3145728u);
    EXPECT_EQ(FinalGatheringNode::GridPrimitiveCount(32), 393216u);
    EXPECT_EQ(FinalGatheringNode::GridPrimitiveCount(16), 49152u);
}

TEST(FinalGatheringNodeTest, TheGridBoxIsTheUnitBoxMovedByTheFirstBoundsNode)
{
    FinalGatheringNode node;
    float box[6];
    node.GridBounds(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, -1, -1, 1, 1, 1}));

    Scenegraph::Node first, second;
    first.m_worldMatrix.SetIdentity();
    first.m_worldMatrix.m[0][0] = 2.0f;
    // A negative scale swaps the ends of the y range, yet the box must still list its minimum
    // first: -3 to 3. On x, 10 plus or minus 2 gives 8 to 12, and on z, -1 plus or minus 1 gives
    // -2 to 0.
    first.m_worldMatrix.m[1][1] = -3.0f;
    first.m_worldMatrix.m[3][0] = 10.0f;
    first.m_worldMatrix.m[3][2] = -1.0f;
    second.m_worldMatrix.SetIdentity();
    // Would shift the box by 100 on y if the second node counted.
    second.m_worldMatrix.m[3][1] = 100.0f;
    node.m_gridBoundsInput.AddNode(&first);
    node.m_gridBoundsInput.AddNode(&second);
    node.GridBounds(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{8, -3, -2, 12, 3, 0}));
    // The two bounds nodes are destroyed before the node declared above them, so they are
    // disconnected while still alive.
    node.m_gridBoundsInput.ClearNodes();
}

TEST(FinalGatheringNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    FinalGatheringNode node;
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    // Further inputs may follow these four. The assertion ends the test early if there are fewer,
    // before the loop can dereference a null entry.
    ASSERT_GE(inputCount, 4);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 4; ++i)
    {
        names.push_back(inputs[i]->GetName());
        EXPECT_EQ(inputs[i]->m_connectionLimit, 1000) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Objects", "Lights", "Grid Bounds", "Particle Nodes"}));

    Core::Envelope* envelopes[16] = {};
    // Unlike the inputs, the envelope count must match exactly.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 16), 6);
    std::vector<std::string> envelopeNames;
    std::vector<float> defaults;
    for (int32_t i = 0; i < 6; ++i)
    {
        envelopeNames.push_back(envelopes[i]->m_name);
        defaults.push_back(envelopes[i]->GetValue());
    }
    EXPECT_EQ(envelopeNames, (std::vector<std::string>{"Active", "Blend Amount", "SSS Scatter Scale",
                                                       "Direct Illumination Scale", "Indirect Illumination Scale",
                                                       "Direct Ray Random Bias"}));
    EXPECT_EQ(defaults, (std::vector<float>{1.0f, 1.0f, 0.9f, 1.0f, 1.0f, 0.0f}));
    EXPECT_EQ(node.m_gridResolution, 32);
    EXPECT_EQ(node.m_lightmapSize, 256);
    EXPECT_EQ(node.m_numBounces, 0);
    // Tests divisibility rather than equality, so the node may have an id of its own as long as it
    // is a multiple of the base type's.
    EXPECT_EQ(node.GetNodeTypeId() % BasePostProcessNode::m_nodeTypeId, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
