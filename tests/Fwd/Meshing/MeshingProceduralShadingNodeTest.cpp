/*
 * Compares nodes built on the stack with expected values, without a device. A plain base node
 * supplies the inherited inputs and envelopes, so the first test checks where they stand next to
 * the node's own. The mask test joins a node's links, the elements' node pointers and the
 * manager's element list, which ComputeObjectMask reads together. The last test submits with a job
 * missing and reads the captured report.
 */
#include "Fwd/Meshing/MeshingProceduralShadingNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fwd/Meshing/MeshingRootTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Graph/Node.h"

// The procedural shading root's answers that need no GPU: its type, inputs,
// envelopes and jobs, the object mask of the frame's elements and the
// report of a missing job.
namespace Halvenmark::Fwd::ProceduralShadingTests {

TEST(MeshingProceduralShadingNodeTest, TypeInputsEnvelopesAndJobs)
{
    MeshingProceduralShadingNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 1188177u);
    // The prime the four field-sampling roots share.
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::kSampledFieldRootPrime));
    EXPECT_TRUE(node.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));
    EXPECT_FALSE(node.IsAKindOf(617));

    // The node puts its own input at index 0 and the inherited ones after it, so inherited input i
    // is found at 1 + i.
    Scenegraph::Node plain;
    Core::NodeInput* baseInputs[32];
    ASSERT_GE(plain.GetInputs(baseInputs, 32), 3);
    Core::NodeInput* inputs[64];
    ASSERT_GE(node.GetInputs(inputs, 64), 4);
    EXPECT_EQ(std::string(inputs[0]->m_name), "Affected Object Nodes");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    for (uint32_t prime : {727u, 1973u, 1627u, 211u, 557u})
        EXPECT_TRUE(inputs[0]->AllowsNodeType(prime)) << prime;
    for (uint32_t prime : {3u, 617u, 601u})
        EXPECT_FALSE(inputs[0]->AllowsNodeType(prime)) << prime;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(inputs[1 + i]->m_name), baseInputs[i]->m_name) << i;

    Core::Envelope* base[16];
    const int32_t inherited = plain.GetEnvelopes(base, 16);
    Core::Envelope* envelopes[64];
    // Envelopes go the other way round: the inherited ones first, then the node's five, starting
    // at index inherited.
    ASSERT_EQ(node.GetEnvelopes(envelopes, 64), inherited + 5);
    struct Own
    {
        const char* name;
        float value;
    };
    const Own own[5] = {{"Colour Affect Amount", 1.0f},
                        {"Normal Affect Amount", 1.0f},
                        {"Inner Fade Distance", 0.0f},
                        {"Outer Fade Distance", 1.0f},
                        {"Shader LOD Distance", 1.0f}};
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(std::string(envelopes[inherited + i]->m_name), own[i].name) << i;
        // Read before any update, so these are the values a new node starts with.
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[inherited + i])->m_currentValue, own[i].value) << i;
    }

    ASSERT_TRUE(node.m_preRender && node.m_shadingRender && node.m_postRender);
    EXPECT_EQ(node.m_preRender->GetOrder(), 5000000);
    EXPECT_EQ(node.m_shadingRender->GetOrder(), 1500);
    EXPECT_EQ(node.m_postRender->GetOrder(), 5000000);
    EXPECT_FALSE(node.m_applyToColour);
    EXPECT_TRUE(node.m_applyToNormal);
    EXPECT_EQ(node.m_objectId, 0);
}

// Nothing linked: every object. Linked: bit (id mod 32) of each element
// that belongs to a linked node or was made for one, for ids 0 to 255.
TEST(MeshingProceduralShadingNodeTest, ObjectMaskFromTheFramesElements)
{
    MeshingProceduralShadingNode node;
    RenderManager manager;
    Scenegraph::Node linked, other, generated;
    generated.m_sourceNode = &linked;

    struct ElementRow
    {
        Scenegraph::BaseNode* node;
        int32_t id;
    };
    struct Case
    {
        const char* what;
        bool link;
        std::vector<ElementRow> elements;
        uint32_t mask;
    };
    // Ids outside 0 to 255 are dropped, not wrapped: 256 would otherwise set bit 0 and 300 bit 12.
    // Ids 5 and 37 share bit 5, since 37 mod 32 is 5, so the four ids of the sixth case set three
    // bits. A link without elements gives 0, the opposite of no link at all.
    const Case cases[] = {
        {"nothing linked", false, {{&linked, 37}}, 0xFFFFFFFFu},
        {"id 37 sets bit 5", true, {{&linked, 37}}, 1u << 5},
        {"ids -1 and 256 set none", true, {{&linked, -1}, {&linked, 256}, {&linked, 300}}, 0u},
        {"another node's element", true, {{&other, 3}}, 0u},
        {"an element made for the linked node", true, {{&generated, 4}}, 1u << 4},
        {"ids 0, 5, 37 and 255", true, {{&linked, 0}, {&linked, 5}, {&linked, 37}, {&linked, 255}},
         1u | (1u << 5) | (1u << 31)},
        {"a linked node without elements", true, {}, 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        node.m_affectedObjectsInput.ClearNodes();
        if (c.link)
            node.m_affectedObjectsInput.AddNode(&linked);
        // The manager's list takes plain pointers, so the elements are owned here; held by
        // unique_ptr, they keep their addresses while the vector grows.
        std::vector<std::unique_ptr<EffectRenderElement>> owned;
        manager.m_elements.Clear();
        for (const ElementRow& row : c.elements)
        {
            owned.push_back(std::make_unique<EffectRenderElement>());
            owned.back()->m_node = row.node;
            owned.back()->m_state.m_transformHead.m_objectIndex = row.id;
            manager.m_elements.Add(owned.back().get());
        }
        EXPECT_EQ(node.ComputeObjectMask(manager), c.mask);
        // Emptied before owned goes out of scope and deletes the elements.
        manager.m_elements.Clear();
    }
    // The linked node is declared after this one and destroyed before it, so the link is dropped
    // while both exist.
    node.m_affectedObjectsInput.ClearNodes();
}

TEST(MeshingProceduralShadingNodeTest, SubmissionWithoutAPreRenderJobReportsIt)
{
    MeshingProceduralShadingNode node;
    RenderContext ctx;
    RenderManager manager;
    // With this pass present the shading job would have a place to go, so the empty post-job list
    // below shows that the missing pre-job holds it back too.
    manager.GetOrCreateRenderPass(-5);
    const std::vector<TestSupport::CapturedReport> reports =
        MeshingRootTest::SubmitWithoutPreRenderJob(node, ctx, manager);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.FindRenderPass(-5)->m_postJobs.GetCount(), 0);
}

} // namespace Halvenmark::Fwd::ProceduralShadingTests
