/*
 * Runs whole frames through a Scene and checks the state its traversals leave behind. One test
 * gives its nodes and camera a shared transcript, so the order of calls across them can be
 * compared as a single list. Another renders a layered graph twice with one context, because the
 * storage grown in the first frame has to serve the second. The last checks defaults, copying and
 * resetting in the context's helper objects, then the scene's editor queries. In the frame tests
 * the transform paths are rebuilt after the graph changes, and EndFrame follows RenderScene.
 */
#include "Fwd/Scene.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using namespace Scenegraph::Testing;

// Jumps the frame to 2 s while time is resolved.
class TimeJumpNode : public RecordingNode
{
public:
    using RecordingNode::RecordingNode;
    // The jump is made before the base class runs, so it takes effect in the middle of the time
    // traversal and the later traversals have to pick up 2 s rather than the 1 s the frame began
    // with.
    void ResolveTime(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                     Scenegraph::BaseRenderManager* rm) override
    {
        m_baseTimeSeen = ctx.m_baseTime;
        ctx.m_time = 2.0f;
        RecordingNode::ResolveTime(parent, ctx, rm);
    }
    float m_baseTimeSeen = 0.0f;
};

// Logs the projection build to the same transcript as the nodes, which shows where it falls among
// their calls. The transcript is borrowed and has to outlive the camera.
class RecordingCamera : public TestCamera
{
public:
    explicit RecordingCamera(Transcript* transcript) : m_transcript(transcript) {}
    void BuildProjection(float aspect) override
    {
        m_transcript->Add("camera", "BuildProjection");
        TestCamera::BuildProjection(aspect);
    }
    Transcript* m_transcript;
};

TEST(FwdSceneTest, OneSampleRunsTheTraversalsInOrder)
{
    Transcript transcript;
    Scene scene;
    scene.m_root.SetEndTime(kLongTime);
    TimeJumpNode jump("jump", &transcript);
    RecordingNode child("child", &transcript), first("first", &transcript), second("second", &transcript);
    RecordingCamera camera(&transcript);
    scene.m_root.AddChild(&jump);
    jump.AddChild(&child);
    scene.m_root.AddChild(&camera);
    // Start times count hundredths of a second: 50 is 0.5 s, so at the frame time of 2.0 this
    // node's local time is 1.5.
    first.SetStartTime(50);
    scene.AddNode(&first);
    scene.AddNode(&second);
    // Nodes in the scene's own list get a path here just as those below the root do.
    scene.RebuildTransformPaths();
    EXPECT_EQ(child.m_transformPaths.GetCount(), 1);
    EXPECT_EQ(first.m_transformPaths.GetCount(), 1);

    RenderContext ctx;
    ctx.m_time = 1.0f;
    ctx.m_prevTime = 0.75f;
    ctx.m_lightList.Add(Scenegraph::LightDescription{});
    // Both start non-zero so that the frame's reset can be seen: flags 3 must come back as 2, with
    // only the lowest bit cleared, and the rendered mark as 0.
    first.m_flags = 3;
    first.m_rendered = 1;
    // Drops whatever the set-up recorded, leaving the frame's calls alone to be compared.
    transcript.m_lines.clear();
    first.m_evaluateTimes.clear();
    second.m_evaluateTimes.clear();

    scene.RenderScene(ctx, false);
    scene.EndFrame(ctx);

    // Time and hierarchy each run over the whole tree, parent first, but the last traversal
    // finishes a node's render, evaluate and submit before it goes to the child. The list nodes
    // are evaluated and updated in between, before the camera builds its projection.
    const std::vector<std::string> expected = {
        "jump.ResolveTime",   "child.ResolveTime",       "first.Evaluate",   "first.Update",
        "second.Evaluate",    "second.Update",           "camera.BuildProjection",
        "jump.UpdateHierarchy", "child.UpdateHierarchy", "jump.RenderSelf",  "jump.Evaluate",
        "jump.SubmitRenderJobs", "child.RenderSelf",     "child.Evaluate",   "child.SubmitRenderJobs",
    };
    EXPECT_EQ(transcript.m_lines, expected);
    // The largest finite float: the base time holds it while times are resolved and ends the frame
    // at the frame time.
    EXPECT_FLOAT_EQ(jump.m_baseTimeSeen, 3.4028235e38f);
    EXPECT_FLOAT_EQ(ctx.m_sceneTime, 2.0f);
    EXPECT_FLOAT_EQ(ctx.m_baseTime, 2.0f);
    // The previous time moves with the jump and the step is kept: 1.0 - 0.75 = 0.25, and 2.0 -
    // 0.25 = 1.75.
    EXPECT_FLOAT_EQ(ctx.m_prevTime, 1.75f);
    // Each node-list entry gives the times back: the second node sees the
    // frame time, not the first one's local time.
    ASSERT_EQ(first.m_evaluateTimes.size(), 1u);
    ASSERT_EQ(second.m_evaluateTimes.size(), 1u);
    EXPECT_FLOAT_EQ(first.m_evaluateTimes[0], 2.0f);
    EXPECT_FLOAT_EQ(first.m_localTime, 1.5f);
    EXPECT_FLOAT_EQ(second.m_evaluateTimes[0], 2.0f);
    EXPECT_EQ(first.m_flags, 2u);
    EXPECT_EQ(first.m_rendered, 0u);
    EXPECT_EQ(ctx.m_lightList.GetCount(), 0);
    EXPECT_EQ(ctx.m_camera, &camera);
    EXPECT_EQ(ctx.m_nodeStack.GetCount(), 0);
    EXPECT_EQ(child.m_renders.size(), 1u);
}

// A scene of `count` transformable nodes four levels deep, every tenth node
// below the first level shared by a second parent.
struct LayeredScene
{
    Scene scene;
    // Owns the nodes, which the graph links by plain pointers. Being declared after the scene, it
    // is destroyed before it.
    std::vector<std::unique_ptr<Scenegraph::Node>> nodes;

    // The count has to be at least 4, as the level size divides by it, and a multiple of 4 to give
    // exactly four levels.
    explicit LayeredScene(int count)
    {
        scene.m_root.SetEndTime(kLongTime);
        const int perLevel = count / 4;
        for (int i = 0; i < count; ++i)
        {
            auto node = std::make_unique<Scenegraph::Node>();
            node->SetEndTime(kLongTime);
            SetPosition(*node, 0.01f * static_cast<float>(i % 7), 1.0f, 0.0f);
            node->m_transform[Scenegraph::Node::RotationHeading].m_value = 0.001f * static_cast<float>(i);
            const int level = i / perLevel;
            if (level == 0)
                scene.m_root.AddChild(node.get());
            else
            {
                const int index = i - level * perLevel;
                nodes[static_cast<size_t>((level - 1) * perLevel + index % perLevel)]->AddChild(node.get());
                // With 1000 nodes a level holds 250: node 260 is index 10 of the second level, so
                // its parents are nodes 10 and 11. Such sharing adds up with depth, and index 10
                // of the fourth level is reached by four routes.
                if (index % 10 == 0)
                    nodes[static_cast<size_t>((level - 1) * perLevel + (index + 1) % perLevel)]->AddChild(node.get());
            }
            nodes.push_back(std::move(node));
        }
        scene.RebuildTransformPaths();
    }
};

TEST(FwdSceneTest, SecondFrameAllocatesNothing)
{
    LayeredScene layered(1000);
    // Seen through a camera, so the passes draw without a report.
    TestCamera camera;
    layered.scene.m_root.AddChild(&camera);
    // The constructor built the paths before the camera was attached.
    layered.scene.RebuildTransformPaths();
    RenderContext ctx;
    ctx.m_time = 0.5f;
    {
        // The first frame grows the context's lists (and shows the counter
        // counts).
        Halvenmark::Testing::AllocationCounter counter;
        layered.scene.RenderScene(ctx, false);
        layered.scene.EndFrame(ctx);
        EXPECT_GT(counter.GetCount(), 0u);
    }
    // Shared nodes are drawn once per route, which takes the count above 1000. The second frame
    // must give the same number, so the list is filled afresh and not added to.
    const int32_t instances = ctx.m_instances.GetCount();
    EXPECT_GT(instances, 1000);

    uint64_t allocations = 0;
    {
        Halvenmark::Testing::AllocationCounter counter;
        layered.scene.RenderScene(ctx, false);
        layered.scene.EndFrame(ctx);
        // Copied out so that the expectations run after the counter's scope has closed.
        allocations = counter.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(ctx.m_instances.GetCount(), instances);
}

TEST(FwdSceneTest, RenderCoreStandIns)
{
    RenderContext ctx;
    Scenegraph::RenderContext* base = &ctx;
    Scenegraph::TransformState* block = &ctx;
    // Compared as void pointers, since typed ones would be converted first and match at any
    // offset. Both bases must lie at the very start of the context.
    EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(&ctx));
    EXPECT_EQ(static_cast<void*>(block), static_cast<void*>(&ctx));
    EXPECT_EQ(ctx.m_objectDeformContext.PositionBuffer(), nullptr);
    EXPECT_FLOAT_EQ(ctx.m_objectDeformContext.m_lineThickness, 0.01f);

    ObjectDeformContext deform;
    // Any distinct non-null address will do, as the pointer is only compared and never followed.
    deform.BufferAt(3) = reinterpret_cast<D3D11::StructuredBuffer*>(&deform);
    deform.m_normalDifference = 4.0f;
    ObjectDeformContext copy;
    copy.CopyFrom(deform);
    EXPECT_EQ(copy.BufferAt(3), deform.BufferAt(3));
    EXPECT_FLOAT_EQ(copy.m_normalDifference, 4.0f);
    copy.Reset();
    EXPECT_EQ(copy.BufferAt(3), nullptr);
    EXPECT_FLOAT_EQ(copy.m_normalDifference, 0.0f);

    // No transform of its own: the node places nothing, its camera does.
    RenderToTextureNode target;
    EXPECT_EQ(target.GetNodeTypeId(), 1483u);
    EXPECT_TRUE(target.IsAKindOf(1483));
    EXPECT_FALSE(target.IsAKindOf(3));
    auto* fallback = reinterpret_cast<D3D11::Texture*>(&target);
    // Nothing has been rendered into the target, so its output is the fallback; this pointer too
    // is just an address to compare.
    target.m_fallbackTexture = fallback;
    EXPECT_EQ(target.GetOutputTexture(), fallback);

    Scene scene;
    Scenegraph::EditorObjectRenderer* renderer = scene.GetEditorObjectRenderer();
    ASSERT_NE(renderer, nullptr);
    Scenegraph::GizmoDesc gizmo;
    Core::Vector3 value;
    // The render core's renderer: without a device it hits no handle, and
    // a free drag moves by its manipulator (up, for axis 1).
    EXPECT_NE(dynamic_cast<EditorObjectRenderer*>(renderer), nullptr);
    EXPECT_EQ(renderer->PickMoveHandle(ctx, gizmo, Core::Vector2(), 0, 0), -1);
    EXPECT_TRUE(renderer->DragMoveAxis(value, ctx, gizmo, Core::Vector3(), Core::Vector2(), Core::Vector2(1, 1), 1));
    EXPECT_FLOAT_EQ(value.x, 0.0f);
    EXPECT_EQ(scene.PickAt(Core::Vector2()), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
