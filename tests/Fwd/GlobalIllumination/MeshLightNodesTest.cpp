/*
 * Drives the mesh area and mesh point light nodes through job submission, input listing and light
 * generation with plain CPU objects, so no test here needs a GPU device. Submission is checked by
 * one template run for both node types: it sets up a light and a source node, submits into a fresh
 * context and reads the context's light list back. The remaining tests query nodes directly or
 * check the arithmetic of the static particle grid function.
 */
#include "Fwd/GlobalIllumination/MeshLightNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/TestNodes.h"

// The CPU side of the generated lights: which frames add a light record,
// what it says, the node's inputs and the particle pass's folded grid.

namespace Halvenmark::Fwd {
namespace {

struct SubmissionCase
{
    const char* name;
    float brightness;
    float red;
    bool linked;
    bool active;
    bool expectRecord;
};

template <typename Light>
void CheckSubmission(int32_t expectedType)
{
    // Every other row differs from the first in one field, so a failure points at one condition.
    // Brightness -1 with red 1 sums to 0 while the product is -1, and a record is still expected:
    // neither a test on the sum nor one for values above zero would pass.
    const SubmissionCase cases[] = {
        {"bright and linked", 1.0f, 1.0f, true, true, true},
        {"brightness 0", 0.0f, 1.0f, true, true, false},
        {"colour and brightness that cancel", -1.0f, 1.0f, true, true, true},
        {"nothing linked", 1.0f, 1.0f, false, true, false},
        {"inactive", 1.0f, 1.0f, true, false, false},
        {"black", 1.0f, 0.0f, true, true, false},
    };
    for (const SubmissionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Light light;
        light.m_endTime = Scenegraph::Testing::kLongTime;
        light.m_enabled = c.active ? 1 : 0;
        light.m_brightness.m_currentValue = c.brightness;
        light.m_colourR.m_currentValue = c.red;
        // Green and blue stay 0 so that red alone decides whether the colour is black.
        light.m_colourG.m_currentValue = 0.0f;
        light.m_colourB.m_currentValue = 0.0f;
        ObjectNode source;
        source.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        if (c.linked)
            light.m_sourceInput.AddNode(&source);
        RenderContext ctx;
        RenderManager manager;
        light.SubmitRenderJobs(ctx, &manager);
        // Asserted because the record at index 0 is read next, which needs a list that is not
        // empty.
        ASSERT_EQ(ctx.m_lightList.GetCount(), c.expectRecord ? 1 : 0);
        if (c.expectRecord)
        {
            const Scenegraph::LightDescription& record = ctx.m_lightList[0];
            EXPECT_EQ(record.m_lightType, expectedType);
            EXPECT_EQ(record.m_lightNode, &light);
            // The record rides on the linked node.
            EXPECT_FLOAT_EQ(record.m_position.x, 1.0f);
            EXPECT_FLOAT_EQ(record.m_position.y, 2.0f);
            EXPECT_FLOAT_EQ(record.m_position.z, 3.0f);
        }
        // The source is declared after the light and so is destroyed first; the link is taken out
        // while both still exist.
        if (c.linked)
            light.m_sourceInput.RemoveNode(&source);
    }
}

TEST(MeshLightNodesTest, AreaLightsAddARecordOfType8OnlyWhenBrightAndLinked)
{
    CheckSubmission<MeshAreaLightNode>(LightNode::kMeshAreaLight);
}

TEST(MeshLightNodesTest, PointLightsAddARecordOfType7OnlyWhenBrightAndLinked)
{
    CheckSubmission<MeshPointLightNode>(LightNode::kMeshPointLight);
}

std::vector<std::string> InputNames(LightNode& light)
{
    Core::NodeInput* inputs[16] = {};
    const int32_t count = light.GetInputs(inputs, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

TEST(MeshLightNodesTest, TheSourceComesFirstAmongTheInputs)
{
    MeshAreaLightNode area;
    MeshPointLightNode point;
    const std::vector<std::string> areaInputs = InputNames(area);
    const std::vector<std::string> pointInputs = InputNames(point);
    // The checks below index names 0 to 2, so shorter lists must stop the test here.
    ASSERT_GE(areaInputs.size(), 3u);
    ASSERT_GE(pointInputs.size(), 3u);
    EXPECT_EQ(areaInputs[0], "Object Node");
    EXPECT_EQ(pointInputs[0], "Source Node");
    for (const auto* names : {&areaInputs, &pointInputs})
    {
        EXPECT_EQ((*names)[1], "Projection Image");
        EXPECT_EQ((*names)[2], "Point Cache");
    }
    EXPECT_EQ(area.m_sourceInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_EQ(point.m_sourceInput.m_connectionLimit, Core::kSingleLinkInput);
}

// Without a render manager nothing is generated and nothing is lent.
TEST(MeshLightNodesTest, WithoutARendererNoLightsAreGenerated)
{
    MeshAreaLightNode area;
    RenderContext ctx;
    Scenegraph::LightDescription record;
    EXPECT_FALSE(area.GenerateLights(ctx, record));
}

// The particle pass never asks one axis for more than 65535 groups, and its
// groups cover every slot.
TEST(MeshLightNodesTest, TheParticleGridFoldsIntoRows)
{
    constexpr uint32_t kMaxGroupsPerAxis = 65535;
    // With 64 slots to a group, 4194240 slots are exactly 65535 groups, the most one row can hold.
    // One slot more needs a 65536th group and therefore a second row; 16777216 slots need 262144
    // groups, so at least five rows.
    for (uint32_t slots : {1u, 64u, 65u, 4194240u, 4194241u, 16777216u})
    {
        SCOPED_TRACE(slots);
        const MeshPointLightNode::ParticleGrid grid = MeshPointLightNode::GetParticleGrid(slots);
        EXPECT_LE(grid.m_groups, kMaxGroupsPerAxis);
        // Widened to 64 bits before multiplying, so an oversized grid cannot wrap around to a
        // misleading product.
        EXPECT_GE(uint64_t(grid.m_groups) * grid.m_rows * MeshLightNode::kThreadsPerGroup, slots);
    }
    EXPECT_EQ(MeshPointLightNode::GetParticleGrid(64).m_groups, 1u);
    EXPECT_EQ(MeshPointLightNode::GetParticleGrid(65).m_groups, 2u);
    EXPECT_GT(MeshPointLightNode::GetParticleGrid(16777216).m_rows, 1u);
}

} // namespace
} // namespace Halvenmark::Fwd
