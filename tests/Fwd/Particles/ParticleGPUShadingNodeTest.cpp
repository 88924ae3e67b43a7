/*
 * Tests how a shading node is chosen and called, using a subclass that records its name and pass
 * instead of shading. Some tests set links and fields on a node directly and check one result,
 * such as the emitter mask or the selected shader. The others build a tree, gather it with
 * BuildTransformPaths and let the root call the nodes through RunShadingNodes. There the shared
 * log shows both which nodes ran and in what order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Particles/ParticleNodeTree.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

// The shading node base without a device: the emitter mask, the order and
// the activity of the shading pass the particle root runs, and the
// smoothing a frame applies.

namespace Halvenmark::Fwd {
namespace {

// Writes its name and the pass into a shared log when the system runs it.
class LoggingShading : public ParticleGPUShadingNode
{
public:
    // The world matrix is copied during the call, because the context may hold another one by the
    // time the test looks. A node without a log still records it.
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet&, int32_t pass) override
    {
        if (log)
            log->push_back(name + ":" + std::to_string(pass));
        matrixAtCall = ctx.m_worldMatrix;
    }
    std::vector<std::string>* log = nullptr;
    std::string name;
    Core::Matrix matrixAtCall;
};

using Test::Tree;

// The mask has 32 bits and the index wraps around: 33 and 65 both land on bit 1, giving 0x2, and 2
// gives 0x4. Linked emitters and the parent emitter are combined, so 33 with a parent of 2 gives
// 0x6.
TEST(ParticleGPUShadingNodeTest, TheMaskTakesOneBitPerMaterialIndexModThirtyTwo)
{
    ParticleGPUEmitterNode parent;
    parent.m_materialIndex = 2;
    ParticleGPUEmitterNode linked;
    linked.m_materialIndex = 33;
    linked.m_flags = 1u;
    ParticleGPUEmitterNode outOfScene;
    outOfScene.m_materialIndex = 5;
    // With no flags set, this emitter counts as outside the scene and adds no bit. If it is the
    // only link, the mask falls back to all bits, just as with no link.
    outOfScene.m_flags = 0u;
    ParticleGPUEmitterNode sharesBit;
    sharesBit.m_materialIndex = 65;
    sharesBit.m_flags = 1u;

    struct Case
    {
        const char* name;
        std::vector<ParticleGPUEmitterNode*> links;
        ParticleGPUEmitterNode* parentEmitter;
        uint32_t expected;
    };
    const Case cases[] = {
        {"nothing linked", {}, nullptr, 0xFFFFFFFFu},
        {"index 33 linked", {&linked}, nullptr, 0x2u},
        {"below an emitter, a second linked", {&linked}, &parent, 0x6u},
        {"only an emitter outside the scene", {&outOfScene}, nullptr, 0xFFFFFFFFu},
        {"outside the scene beside one inside", {&outOfScene, &linked}, nullptr, 0x2u},
        {"33 and 65 share a bit", {&linked, &sharesBit}, nullptr, 0x2u},
        {"below an emitter only", {}, &parent, 0x4u},
    };
    for (const Case& c : cases)
    {
        ParticleGPUShadingNode node;
        for (ParticleGPUEmitterNode* link : c.links)
            node.m_affectedEmitters.AddNode(link);
        // Set by hand here, since this node is in no tree. In a tree BuildTransformPaths fills it
        // in.
        node.m_parentEmitter = c.parentEmitter;
        EXPECT_EQ(node.GetAffectedEmitterMask(), c.expected) << c.name;
    }
}

TEST(ParticleGPUShadingNodeTest, AffectedEmittersComesFirstAmongTheInputs)
{
    ParticleGPUShadingNode node;
    Core::NodeInput* inputs[8] = {};
    const int32_t count = node.GetInputs(inputs, 8);
    // Stops the test before the first entry is read if the list is too short.
    ASSERT_GE(count, 4);
    EXPECT_EQ(inputs[0], &node.m_affectedEmitters);
    EXPECT_EQ(node.m_affectedEmitters.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(node.m_affectedEmitters.AllowsNodeType(ParticleGPUEmitterNode().GetNodeTypeId()));
    EXPECT_FALSE(node.m_affectedEmitters.AllowsNodeType(ParticleGPURenderNode().GetNodeTypeId()));
}

TEST(ParticleGPUShadingNodeTest, ShadingRunsInHierarchyOrderUnderTheSystemMatrix)
{
    // Node a is always created before b. In the swapped run b hangs below the emitter and must
    // still come first, which shows that the position in the tree decides and not the order of
    // creation.
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        ParticleGPUNode root;
        root.SetEndTime(100000);
        Tree t;
        std::vector<std::string> log;
        auto* emitter = t.Add<ParticleGPUEmitterNode>(&root);
        auto* first = t.Add<LoggingShading>(swapped ? static_cast<Scenegraph::BaseNode*>(&root) : emitter);
        auto* second = t.Add<LoggingShading>(swapped ? static_cast<Scenegraph::BaseNode*>(emitter) : &root);
        first->name = "a";
        second->name = "b";
        // Below a renderer that draws no trail: never in the system's list.
        auto* renderer = t.Add<ParticleGPURenderNode>(&root);
        auto* belowRenderer = t.Add<LoggingShading>(renderer);
        belowRenderer->name = "renderer";
        for (LoggingShading* node : {first, second, belowRenderer})
            node->log = &log;
        root.BuildTransformPaths(nullptr);

        EXPECT_EQ(first->m_parentEmitter, swapped ? nullptr : emitter);
        EXPECT_EQ(second->m_parentEmitter, swapped ? emitter : nullptr);

        ParticleBufferSet buffers;
        // The translation is set on the buffers and not on the context, so finding it in
        // matrixAtCall proves that the root put the buffers' matrix into the context before the
        // call.
        buffers.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        RenderContext ctx;
        // The pass number is handed through unchanged, and within each pass all the nodes run
        // before the next pass begins.
        root.RunShadingNodes(ctx, buffers, 0);
        root.RunShadingNodes(ctx, buffers, 1);
        // The depth-first walk: the emitter's subtree comes before the
        // later sibling.
        const std::vector<std::string> expected =
            swapped ? std::vector<std::string>{"b:0", "a:0", "b:1", "a:1"}
                    : std::vector<std::string>{"a:0", "b:0", "a:1", "b:1"};
        EXPECT_EQ(log, expected);
        // The translation sits in the fourth row of the matrix, x in column 0 and z in column 2.
        EXPECT_EQ(first->matrixAtCall.m[3][0], 1.0f);
        EXPECT_EQ(first->matrixAtCall.m[3][2], 3.0f);
    }
}

TEST(ParticleGPUShadingNodeTest, ANodeOutsideItsTimeRangeRunsOnlyWhenForced)
{
    ParticleGPUNode root;
    root.SetEndTime(100000);
    Tree t;
    std::vector<std::string> log;
    auto* node = t.Add<LoggingShading>(&root);
    node->name = "n";
    node->log = &log;
    // Start and end are in a finer unit than the context's scene time: the start lies between
    // scene times 5 and 15, and the end between 15 and 25.
    node->SetStartTime(1000);
    node->SetEndTime(2000);
    root.BuildTransformPaths(nullptr);

    RenderManager manager;
    RenderContext ctx;
    // The force setting is read from the manager through the context, so the last case depends on
    // this link.
    ctx.m_renderManager = &manager;
    ParticleBufferSet buffers;
    struct Case
    {
        float sceneTime;
        uint8_t force;
        size_t calls;
    };
    const Case cases[] = {{5.0f, 0, 0}, {15.0f, 0, 1}, {25.0f, 0, 0}, {25.0f, 1, 1}};
    for (const Case& c : cases)
    {
        // The log is shared by the cases, so without this the calls would add up.
        log.clear();
        ctx.m_sceneTime = c.sceneTime;
        manager.m_force = c.force;
        root.RunShadingNodes(ctx, buffers, 1);
        EXPECT_EQ(log.size(), c.calls) << c.sceneTime << " forced " << int(c.force);
    }
}

// The value is held between 0 and 0.99: 1.5 becomes 0.99 and -1 becomes 0. It stays below 1, since
// a full weight on the old shading would never let new shading in. A time step of 0 means paused
// and gives 0, whatever the value.
TEST(ParticleGPUShadingNodeTest, ShadingSmoothingIsClampedAndOffWhilePaused)
{
    struct Case
    {
        float value;
        float step;
        float expected;
    };
    const Case cases[] = {{1.5f, 0.02f, 0.99f}, {0.5f, 0.02f, 0.5f}, {-1.0f, 0.02f, 0.0f},
                          {0.5f, 0.0f, 0.0f},   {1.5f, 0.0f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ParticleGPUNode::EffectiveShadingSmoothing(c.value, c.step), c.expected)
            << c.value << " at step " << c.step;
}

TEST(ParticleGPUShadingNodeTest, TheDefaultEffectBecomesTheActiveOneOnlyWhenNoneIsSet)
{
    ParticleGPUShadingNode node;
    // No object lives at these addresses, so ChooseShader may only store and compare the pointers.
    auto* own = reinterpret_cast<BaseShader*>(0x10);
    auto* custom = reinterpret_cast<BaseShader*>(0x20);
    // A null default sets nothing, which leaves the slot free for the next call to fill.
    EXPECT_EQ(node.ChooseShader(nullptr), nullptr);
    EXPECT_EQ(node.ChooseShader(own), own);
    EXPECT_EQ(node.m_activeShader, own);
    node.m_activeShader = custom;
    // A shader that is already set wins over the default passed in.
    EXPECT_EQ(node.ChooseShader(own), custom);
}

} // namespace
} // namespace Halvenmark::Fwd
