/*
 * Exercises the scene node graph from outside: type codes, parent and child links, time windows,
 * path building, rendering, instance replay, lookups and envelope copying. Most frame tests share
 * one sequence: link the nodes, call BuildPaths, set the clock with SetFrameTime, call
 * RenderFrame, then read what the RecordingNode objects logged. Paths are built after the last
 * AddChild, since a node holds one transform path for each route that leads to it. Node times are
 * in hundredths of a second, while the render context counts seconds. Links are plain pointers to
 * nodes that the test itself owns.
 */
#include "Scenegraph/Graph/BaseNode.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Math/Keyframe.h"
#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Graph/BaseGraphSourceNode.h"
#include "Scenegraph/Graph/SceneGetNodeInstancesTraversal.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// Node kinds of other families, declared here by the same rule as the real
// classes: the parent's code times a prime of their own.
template <typename Base, uint32_t Prime>
class KindNode : public Base
{
public:
    // Multiplying keeps the factors of the parent in the product, so a derived kind still passes
    // the kind test of its base: 3 * 29 = 87 is divisible by 3.
    uint32_t GetNodeTypeId() const override { return Base::GetNodeTypeId() * Prime; }
};
using LightKind = KindNode<Node, 29>;
using BoneKind = KindNode<Node, 19>;
using SplineKind = KindNode<Node, 1553>;
using MappingKind = KindNode<Node, 1669>;
using PointArrayKind = KindNode<Node, 2129>;
using OverlayKind = KindNode<BaseNode, 433>;
// A camera class that holds the camera prime a second time.
using DoubleCameraKind = KindNode<BaseCameraNode, 5>;
// A class that declares no prime of its own answers its parent's code.
class PlainNullNode : public Node
{
};

// The kind test is divisibility of the code. A camera with 15 = 3 * 5 answers to both 3 and 5, a
// light with 87 = 3 * 29 answers to 3 but not to 5, and an AudioNode with 1933 answers to neither.
TEST(BaseNodeTest, TypeCodesAreProductsOfTheClassPrimes)
{
    struct Case
    {
        const char* name;
        // Held by base pointer, so the calls below go through virtual dispatch, as they would in a
        // mixed graph.
        std::unique_ptr<BaseNode> node;
        uint32_t code;
    };
    Case cases[] = {
        {"BaseNode", std::make_unique<BaseNode>(), 1},
        {"Node", std::make_unique<Node>(), 3},
        {"BaseCameraNode", std::make_unique<BaseCameraNode>(), 15},
        {"camera holding 5 twice", std::make_unique<DoubleCameraKind>(), 75},
        {"light", std::make_unique<LightKind>(), 87},
        {"bone", std::make_unique<BoneKind>(), 57},
        {"spline", std::make_unique<SplineKind>(), 4659},
        {"mapping", std::make_unique<MappingKind>(), 5007},
        {"point array", std::make_unique<PointArrayKind>(), 6387},
        {"exposed null", std::make_unique<PlainNullNode>(), 3},
        {"AudioNode", std::make_unique<AudioNode>(), 1933},
        {"overlay", std::make_unique<OverlayKind>(), 433},
        {"BaseGraphSourceNode", std::make_unique<BaseGraphSourceNode>(), 1997},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->GetNodeTypeId(), c.code);
        EXPECT_TRUE(c.node->IsAKindOf(1));
        // The expectation comes from the table's code and not from the node's own answer, so a
        // wrong code cannot confirm itself. For 75 = 3 * 5 * 5 the repeated factor changes
        // nothing.
        EXPECT_EQ(c.node->IsAKindOf(3), c.code % 3 == 0);
        EXPECT_EQ(c.node->IsAKindOf(5), c.code % 5 == 0);
        // Zero has to be turned down before the division, because an integer remainder by zero is
        // undefined behaviour.
        EXPECT_FALSE(c.node->IsAKindOf(0));
    }
    // The Core base class is not even a kind of 1, whereas a plain scene BaseNode has the code 1
    // and is.
    Core::BaseNode core;
    EXPECT_FALSE(core.IsAKindOf(1));
}

TEST(BaseNodeTest, ChildAndParentLinks)
{
    BaseNode parent, child, other;
    parent.AddChild(&child);
    // Adding the same child again must leave one entry on both sides of the link.
    parent.AddChild(&child);
    EXPECT_EQ(parent.GetNumChildren(), 1);
    EXPECT_EQ(child.GetNumParents(), 1);

    // Removing a node that is not a child touches only its parents list.
    other.m_parents.Add(&parent);
    // The parent entry was written straight into the list, so only one half of the link exists:
    // other names parent, but parent does not list other.
    parent.RemoveChild(&other);
    EXPECT_EQ(parent.GetNumChildren(), 1);
    EXPECT_EQ(other.GetNumParents(), 0);

    parent.RemoveChild(&child);
    EXPECT_EQ(parent.GetNumChildren(), 0);
    EXPECT_EQ(child.GetNumParents(), 0);

    // A second occurrence is reported and stays.
    TestSupport::ReportCapture reports;
    // Writing to the list directly gets round the duplicate check of AddChild, which is how the
    // same child ends up listed twice.
    parent.m_children.Add(&child);
    parent.m_children.Add(&child);
    // One call removes one occurrence, so two entries become one. The child is then still listed,
    // which breaks the condition named in the report.
    parent.RemoveChild(&child);
    EXPECT_EQ(parent.GetNumChildren(), 1);
    // Stops the test here if nothing was reported, since the next line reads the first element.
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.Take()[0].condition, "!IsChild(pNode)");
}

TEST(BaseNodeTest, NullChildEntryIsReportedAndSkipped)
{
    RenderContext ctx;
    BaseRenderManager rm;
    Transcript transcript;
    LiveRoot root;
    RecordingNode after("after", &transcript);
    // The null entry is placed ahead of the real child, so a pass that gave up at the null would
    // never reach that child.
    root.m_children.Add(nullptr);
    root.AddChild(&after);
    root.BuildTransformPaths(nullptr);
    // Capturing starts only after the paths are built, so the count below covers just the three
    // passes that follow.
    TestSupport::ReportCapture reports;
    // Each of the three passes meets the null entry once, which gives three reports in total.
    root.ResolveTime(nullptr, ctx, &rm);
    root.UpdateHierarchy(nullptr, ctx, &rm);
    root.Render(nullptr, ctx, &rm);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 3u);
    for (const auto& report : taken)
        EXPECT_EQ(report.condition, "node");
    EXPECT_EQ(after.m_renders.size(), 1u);
}

// The window used for rendering is half open: at 1.0 s the node draws, at 2.0 s it no longer does.
TEST(BaseNodeTest, TimeWindowOnTheSceneTimeline)
{
    // Start 100 and end 200 hundredths: active from 1.0 s up to 2.0 s.
    struct Case
    {
        float sceneTime;
        bool active;
    };
    const Case cases[] = {{0.99f, false}, {1.0f, true}, {1.5f, true}, {1.99f, true}, {2.0f, false}, {-1.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sceneTime);
        RenderContext ctx;
        BaseRenderManager rm;
        // A new graph for each row starts the render and reset counts from zero.
        LiveRoot root;
        RecordingNode node("node", nullptr);
        node.SetStartTime(100);
        node.SetEndTime(200);
        root.AddChild(&node);
        BuildPaths(root);
        SetFrameTime(ctx, c.sceneTime);
        RenderFrame(root, ctx, &rm);
        EXPECT_EQ(node.IsActiveNow(ctx), c.active);
        EXPECT_EQ(node.m_renders.size(), c.active ? 1u : 0u);
        // A frame outside the window resets the node once in place of rendering it, so at 0.99 s
        // there are no renders and one reset.
        EXPECT_EQ(node.m_resetCount, c.active ? 0 : 1);
    }
}

// Traverse works in whole hundredths and includes the end, unlike rendering: time 200 is still
// visited here, although the same node no longer draws at 2.0 s. The recorded time is relative to
// the node's start, so 150 gives 150 - 100 = 50.
TEST(BaseNodeTest, TraverseIncludesBothEndsOfTheWindow)
{
    struct Case
    {
        int32_t time;
        bool visited;
        int32_t localTime;
    };
    const Case cases[] = {{99, false, 0}, {100, true, 0}, {150, true, 50}, {200, true, 100}, {201, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        LiveRoot root;
        Node node;
        node.SetStartTime(100);
        node.SetEndTime(200);
        // The root ends well after the last tested time, 201, so the node's own window decides
        // each row.
        root.SetEndTime(1000);
        root.AddChild(&node);
        SceneGetNodeInstancesTraversal traversal(&node);
        TransformState block;
        root.Traverse(block, &traversal, nullptr, c.time);
        ASSERT_EQ(traversal.m_records.GetCount(), c.visited ? 1 : 0);
        if (c.visited)
        {
            EXPECT_EQ(traversal.m_records[0].m_time, c.localTime);
            // The record names the parent through which the node was reached, which tells the
            // routes of a shared node apart.
            EXPECT_EQ(traversal.m_records[0].m_parent, &root);
        }
    }
    // With the active flag off neither the node nor its children are visited.
    Node root, node, child;
    // None of the three nodes has ended at time 10, so the empty result comes from the flag. The
    // traversal looks for the grandchild, which shows that the whole branch was cut off.
    root.SetEndTime(1000);
    node.SetEndTime(1000);
    child.SetEndTime(1000);
    root.AddChild(&node);
    node.AddChild(&child);
    node.SetActiveFlag(false);
    SceneGetNodeInstancesTraversal traversal(&child);
    TransformState block;
    root.Traverse(block, &traversal, nullptr, 10);
    EXPECT_EQ(traversal.m_records.GetCount(), 0);
}

// By its window of 1.0 s to 2.0 s the node would be inactive at scene time 7.0 s. With an external
// clock it renders anyway.
TEST(BaseNodeTest, ExternalClockIsAlwaysActiveAndRunsOnTheBaseTime)
{
    RenderContext ctx;
    BaseRenderManager rm;
    LiveRoot root;
    RecordingNode node("node", nullptr);
    const int clock = 0;
    node.m_externalClock = &clock;
    node.SetStartTime(100);
    node.SetEndTime(200);
    root.AddChild(&node);
    BuildPaths(root);
    // Entries logged before the frame, for instance during path building, would spoil the count of
    // one below.
    node.m_envelopeTimes.clear();
    SetFrameTime(ctx, 7.0f);
    // Base time and scene time differ on purpose, so the results show which of the two was used.
    ctx.m_baseTime = 3.0f;
    RenderFrame(root, ctx, &rm);
    ASSERT_EQ(node.m_renders.size(), 1u);
    // Evaluated at base time + start time; the local time is the base time.
    ASSERT_EQ(node.m_envelopeTimes.size(), 1u);
    // The start time of 100 hundredths is 1.0 s, so the envelopes see 3.0 + 1.0 = 4.0.
    EXPECT_FLOAT_EQ(node.m_envelopeTimes[0], 4.0f);
    EXPECT_FLOAT_EQ(node.m_localTime, 3.0f);
    // The times of the parent come back afterwards.
    EXPECT_FLOAT_EQ(ctx.m_time, 7.0f);
}

// The stretch node doubles the time for its children. At scene time 1.5 s the following child is
// evaluated at 3.0 s, while the child with m_inheritTime at 0 goes back to 1.5 s. The context
// holds 1.5 s again once the frame is done.
TEST(BaseNodeTest, InheritTimeOffSeesTheSceneTimeBelowATimeStretch)
{
    RenderContext ctx;
    BaseRenderManager rm;
    LiveRoot root;
    TimeStretchNode stretch;
    RecordingNode follows("follows", nullptr), ownTime("own", nullptr);
    // The casts give all list elements one type, without which the loop could not deduce the type
    // of the braced list.
    for (BaseNode* node : {static_cast<BaseNode*>(&stretch), static_cast<BaseNode*>(&follows),
                           static_cast<BaseNode*>(&ownTime)})
        node->SetEndTime(100000);
    ownTime.m_inheritTime = 0;
    root.AddChild(&stretch);
    stretch.AddChild(&follows);
    stretch.AddChild(&ownTime);
    BuildPaths(root);
    follows.m_envelopeTimes.clear();
    ownTime.m_envelopeTimes.clear();
    SetFrameTime(ctx, 1.5f);
    RenderFrame(root, ctx, &rm);
    ASSERT_EQ(follows.m_envelopeTimes.size(), 1u);
    ASSERT_EQ(ownTime.m_envelopeTimes.size(), 1u);
    EXPECT_FLOAT_EQ(follows.m_envelopeTimes[0], 3.0f);
    EXPECT_FLOAT_EQ(ownTime.m_envelopeTimes[0], 1.5f);
    EXPECT_FLOAT_EQ(ctx.m_time, 1.5f);
}

TEST(BaseNodeTest, DisabledNodeSkipsItsSubtreeButIsSearchedForCameras)
{
    RenderContext ctx;
    BaseRenderManager rm;
    LiveRoot root;
    RecordingNode disabled("disabled", nullptr), child("child", nullptr);
    TestCamera camera;
    for (BaseNode* node : {static_cast<BaseNode*>(&disabled), static_cast<BaseNode*>(&child)})
        node->SetEndTime(100000);
    root.AddChild(&disabled);
    disabled.AddChild(&child);
    disabled.AddChild(&camera);
    BuildPaths(root);
    // The call reaches the descendants too, so the camera is itself disabled, not merely placed
    // under a disabled node.
    disabled.SetEnabledRecursive(false);
    EXPECT_FALSE(camera.IsEnabled());
    child.m_envelopeTimes.clear();
    SetFrameTime(ctx, 1.0f);

    // Rendering and the two evaluation passes each have to stop at the disabled node. The child's
    // log is shared by all three, so one pass that went through would show up in it.
    RenderFrame(root, ctx, &rm);
    root.EvaluateSubtree(nullptr, ctx);
    root.EvaluateHierarchy(nullptr, ctx);
    EXPECT_TRUE(disabled.m_renders.empty());
    EXPECT_TRUE(child.m_renders.empty());
    EXPECT_TRUE(child.m_envelopeTimes.empty());

    BaseCameraNode* best = nullptr;
    // The camera search ignores the enabled flag, both on the way down and on the camera itself.
    root.FindActiveCamera(1.0f, best, nullptr);
    EXPECT_EQ(best, &camera);
}

// The parent is active from 5.0 s to 6.0 s and the frame is at 1.0 s, so the parent is inactive in
// every row. Forcing draws both nodes. With m_childrenFollowActivity off, the child draws by its
// own window while the parent stays hidden.
TEST(BaseNodeTest, ChildrenOfAnInactiveNodeRenderOnlyWhenForcedOrNotFollowing)
{
    struct Case
    {
        const char* name;
        bool force;
        bool followsActivity;
        bool parentRenders;
        bool childRenders;
    };
    const Case cases[] = {
        {"plain", false, true, false, false},
        {"forced", true, true, true, true},
        {"not following activity", false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderContext ctx;
        BaseRenderManager rm;
        rm.m_force = c.force ? 1 : 0;
        LiveRoot root;
        RecordingNode parent("parent", nullptr), child("child", nullptr);
        parent.SetStartTime(500);
        parent.SetEndTime(600);
        child.SetEndTime(100000);
        parent.m_childrenFollowActivity = c.followsActivity;
        root.AddChild(&parent);
        parent.AddChild(&child);
        BuildPaths(root);
        SetFrameTime(ctx, 1.0f);
        RenderFrame(root, ctx, &rm);
        EXPECT_EQ(parent.m_renders.size(), c.parentRenders ? 1u : 0u);
        EXPECT_EQ(child.m_renders.size(), c.childRenders ? 1u : 0u);
    }
}

// Every ordered comparison with NaN is false, so a clamp that only asks whether time is below zero
// would let NaN through to the keyframe lookup. The NaN row guards against that form.
TEST(BaseNodeTest, NegativeOrNaNTimeReachesEnvelopesAsZero)
{
    const float times[] = {-2.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    for (float time : times)
    {
        SCOPED_TRACE(time);
        RecordingNode node("node", nullptr);
        TransformState block;
        block.m_time = time;
        // Evaluate is called directly with a state block, so neither a graph nor built paths are
        // needed.
        node.Evaluate(nullptr, block);
        ASSERT_EQ(node.m_envelopeTimes.size(), 1u);
        // An exact comparison also catches NaN, which is equal to nothing.
        EXPECT_EQ(node.m_envelopeTimes[0], 0.0f);
    }
}

// The shared node is reached as root, a, shared and as root, b, shared. Each route keeps its own
// matrix from the previous frame, so the two appearances do not mix up their motion.
TEST(BaseNodeTest, SharedNodeKeepsOnePathPerRoute)
{
    RenderContext ctx;
    BaseRenderManager rm;
    Node root, a, b;
    RecordingNode shared("shared", nullptr);
    for (BaseNode* node : {static_cast<BaseNode*>(&root), static_cast<BaseNode*>(&a), static_cast<BaseNode*>(&b),
                           static_cast<BaseNode*>(&shared)})
        node->SetEndTime(100000);
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&shared);
    b.AddChild(&shared);
    BuildPaths(root);
    EXPECT_EQ(shared.m_transformPaths.GetCount(), 2);
    EXPECT_EQ(shared.m_builtPathCount, 2);

    SetPosition(a, 1.0f, 0.0f, 0.0f);
    SetPosition(b, 2.0f, 0.0f, 0.0f);
    SetFrameTime(ctx, 0.0f);
    RenderFrame(root, ctx, &rm);
    // Only the positions change between the two frames, so the previous matrices of the second
    // frame must be the world matrices of the first.
    SetPosition(a, 3.0f, 0.0f, 0.0f);
    SetPosition(b, 4.0f, 0.0f, 0.0f);
    RenderFrame(root, ctx, &rm);

    // Two routes in each of two frames make four renders, ordered a, b, a, b.
    ASSERT_EQ(shared.m_renders.size(), 4u);
    struct Expected
    {
        float world, previous;
    };
    // The first frame has no previous path matrix: previous equals world.
    const Expected expected[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {3.0f, 1.0f}, {4.0f, 2.0f}};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Element m[3][0] is the x translation, as the translation sits in the last row.
        EXPECT_FLOAT_EQ(shared.m_renders[i].m_world.m[3][0], expected[i].world);
        EXPECT_FLOAT_EQ(shared.m_renders[i].m_previous.m[3][0], expected[i].previous);
    }
    // The list covers the latest frame alone: two entries after two frames, not four.
    EXPECT_EQ(shared.m_instanceIndices.GetCount(), 2);

    // A third render in the same frame has no path left.
    TestSupport::ReportCapture reports;
    // Both paths were used up by the last frame, so this call finds none. It still renders, takes
    // the world matrix as its previous one, and adds a third instance index.
    shared.RenderSelf(&a, ctx, &rm);
    EXPECT_TRUE(reports.Contains("Transform path error!"));
    EXPECT_EQ(shared.m_renders.back().m_previous, shared.m_renders.back().m_world);
    EXPECT_EQ(shared.m_instanceIndices.GetCount(), 3);
}

TEST(BaseNodeTest, RenderInstancesReplaysEachInstanceAndRestoresTheContext)
{
    RenderContext ctx;
    BaseRenderManager rm;
    Node root, a, b;
    RecordingNode shared("shared", nullptr);
    for (BaseNode* node : {static_cast<BaseNode*>(&root), static_cast<BaseNode*>(&a), static_cast<BaseNode*>(&b),
                           static_cast<BaseNode*>(&shared)})
        node->SetEndTime(100000);
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&shared);
    b.AddChild(&shared);
    BuildPaths(root);
    SetPosition(a, 1.0f, 0.0f, 0.0f);
    SetPosition(b, 2.0f, 0.0f, 0.0f);
    SetFrameTime(ctx, 0.5f);
    ctx.m_timeStep = 0.25f;
    RenderFrame(root, ctx, &rm);

    // The instance paths are the node stacks followed by the node.
    // root, a, shared through a, b, shared through b
    ASSERT_EQ(ctx.m_instances.GetCount(), 5);
    // The second index belongs to the visit through b, since a was added to the root first.
    const InstanceEntry* entry = ctx.m_instances.GetEntry(shared.m_instanceIndices[1]);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->m_pathLength, 3);
    EXPECT_EQ(ctx.m_instances.GetPathNode(entry->m_pathStart), &root);
    EXPECT_EQ(ctx.m_instances.GetPathNode(entry->m_pathStart + 1), &b);
    EXPECT_EQ(ctx.m_instances.GetPathNode(entry->m_pathStart + 2), &shared);

    // None of these values occurs in the recorded frame, so anything the replay fails to restore
    // will show.
    Core::Matrix contextWorld;
    contextWorld.SetTranslation(9.0f, 9.0f, 9.0f);
    ctx.m_worldMatrix = contextWorld;
    ctx.m_time = 7.0f;
    ctx.m_timeStep = 0.5f;
    shared.RenderInstances(ctx, 0);
    ASSERT_EQ(shared.m_instanceRenders.size(), 2u);
    EXPECT_FLOAT_EQ(shared.m_instanceRenders[0].m_world.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(shared.m_instanceRenders[1].m_world.m[3][0], 2.0f);
    // The replay uses the time stored with the instance, 0.5 s, and not the 7.0 s now in the
    // context.
    EXPECT_FLOAT_EQ(shared.m_instanceRenders[0].m_time, 0.5f);
    EXPECT_EQ(ctx.m_worldMatrix, contextWorld);
    EXPECT_FLOAT_EQ(ctx.m_time, 7.0f);
    EXPECT_FLOAT_EQ(ctx.m_timeStep, 0.5f);
    // Unlike the context, the node itself is not put back: it keeps the world matrix of the last
    // replayed instance.
    EXPECT_FLOAT_EQ(shared.m_worldMatrix.m[3][0], 2.0f);
}

// Names match with regard to case. A transform envelope's name also finds the input inside that
// envelope, so one name serves both lookups.
TEST(BaseNodeTest, EnvelopesAndInputsAreFoundByName)
{
    Node node;
    EXPECT_EQ(node.GetEnvelope("Scale Y"), &node.m_transform[Node::ScaleY]);
    EXPECT_EQ(node.GetEnvelope("Get World Position Z"), &node.m_worldPositionOutputs[2]);
    EXPECT_EQ(node.GetEnvelope("scale y"), nullptr);
    EXPECT_EQ(node.GetInput("Target Node"), &node.m_targetNode);
    EXPECT_EQ(node.GetInput("Rotation Bank"), &node.m_transform[Node::RotationBank].m_input);
    EXPECT_EQ(node.GetInput("Missing"), nullptr);
    BaseNode plain;
    EXPECT_EQ(plain.GetEnvelope("Position X"), nullptr);
}

// The camera deep sits a level lower than later but in the first branch, so a search by levels
// would return the wrong one.
TEST(BaseNodeTest, FindNodeOfTypeSearchesDepthFirst)
{
    BaseNode root, branch;
    TestCamera deep, later;
    root.AddChild(&branch);
    branch.AddChild(&deep);
    root.AddChild(&later);
    EXPECT_EQ(root.FindNodeOfType(kCameraPrime), &deep);
    EXPECT_EQ(root.FindNodeOfType(kTransformablePrime), &deep);
    // The start node takes part in the search, and 1 divides its code, so the root itself is
    // returned.
    EXPECT_EQ(root.FindNodeOfType(1), &root);
    EXPECT_EQ(root.FindNodeOfType(kLightPrime), nullptr);
}

TEST(BaseNodeTest, NodePathKeepsTheNodesNearestTheTarget)
{
    // A chain of 1,100 nodes below the start.
    std::vector<std::unique_ptr<BaseNode>> chain;
    chain.push_back(std::make_unique<BaseNode>());
    for (int i = 1; i < 1100; ++i)
    {
        chain.push_back(std::make_unique<BaseNode>());
        chain[i - 1]->AddChild(chain[i].get());
    }
    // One slot more than the limit stays null, so a write past the limit becomes visible.
    std::vector<BaseNode*> path(kMaxNodePathLength + 1, nullptr);
    int32_t count = 0;
    ASSERT_TRUE(BaseNode::FindNodePath(chain.back().get(), chain.front().get(), path.data(), count, kMaxNodePathLength));
    EXPECT_EQ(count, kMaxNodePathLength);
    EXPECT_EQ(path[0], chain.back().get());
    // The path runs from the target upwards, so path[i] is chain[1099 - i]. The last slot, i =
    // kMaxNodePathLength - 1, therefore holds chain[1100 - kMaxNodePathLength], and the nodes
    // nearest the start are dropped.
    EXPECT_EQ(path[kMaxNodePathLength - 1], chain[1100 - kMaxNodePathLength].get());
    EXPECT_EQ(path[kMaxNodePathLength], nullptr);

    BaseNode stranger;
    // The count still holds the length of the previous path, so it is cleared before the next
    // search.
    count = 0;
    EXPECT_FALSE(BaseNode::FindNodePath(&stranger, chain.front().get(), path.data(), count, kMaxNodePathLength));
}

TEST(BaseNodeTest, EvaluateNodePathPlacesTheTargetUnderItsAncestors)
{
    Node root, a;
    TimeStretchNode stretch;
    RecordingNode target("target", nullptr);
    for (BaseNode* node : {static_cast<BaseNode*>(&root), static_cast<BaseNode*>(&a),
                           static_cast<BaseNode*>(&stretch), static_cast<BaseNode*>(&target)})
        node->SetEndTime(100000);
    root.AddChild(&a);
    a.AddChild(&stretch);
    stretch.AddChild(&target);
    SetPosition(a, 1.0f, 0.0f, 0.0f);
    SetPosition(stretch, 0.0f, 2.0f, 0.0f);
    SetPosition(target, 0.0f, 0.0f, 3.0f);
    TransformState block;
    block.m_time = block.m_sceneTime = 1.0f;
    BaseNode::EvaluateNodePath(&root, &target, block);
    EXPECT_EQ(target.m_worldMatrix.GetTranslation(), Core::Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(target.m_envelopeTimes.size(), 1u);
    EXPECT_FLOAT_EQ(target.m_envelopeTimes[0], 2.0f);
    EXPECT_FLOAT_EQ(block.m_time, 1.0f);
}

// Two plain nodes list the same number of envelopes, so the copy points at the source's keys
// without owning them. An AudioNode lists a different number: the call returns false and shares no
// keys, yet the end time is still copied.
TEST(BaseNodeTest, CopyEnvelopesFromSharesKeysOnlyWhenTheCountsMatch)
{
    Node source, target;
    source.SetStartTime(10);
    source.SetEndTime(20);
    source.m_transform[Node::PositionY].CreateKeyframes();
    source.m_transform[Node::PositionY].m_value = 4.0f;
    EXPECT_TRUE(BaseNode::CopyEnvelopesFrom(&target, &source));
    EXPECT_EQ(target.m_transform[Node::PositionY].m_keyframes, source.m_transform[Node::PositionY].m_keyframes);
    EXPECT_FALSE(target.m_transform[Node::PositionY].m_ownsKeyframes);
    EXPECT_FLOAT_EQ(target.m_transform[Node::PositionY].m_value, 4.0f);
    EXPECT_EQ(target.m_startTime, 10);

    AudioNode audio;
    EXPECT_FALSE(BaseNode::CopyEnvelopesFrom(&audio, &source));
    EXPECT_EQ(audio.m_volumeControl.m_keyframes, nullptr);
    EXPECT_EQ(audio.m_endTime, 20);
}

// Keys held through a shared pointer are shared by ownership, so the copy remains valid after the
// source lets go of them.
TEST(BaseNodeTest, CopyEnvelopesFromKeepsASharedSetAliveForTheCopy)
{
    Node source, target;
    auto shared = std::make_shared<Core::Keyframe>();
    shared->Create(1, false);
    // The weak pointer watches the set without keeping it alive. It has to be taken before the
    // move below empties the shared one.
    const std::weak_ptr<Core::Keyframe> watch = shared;
    source.m_transform[Node::PositionY].SetKeyframes(std::move(shared), 1.0f, 0, 100.0f, 0.0f);
    ASSERT_TRUE(BaseNode::CopyEnvelopesFrom(&target, &source));
    EXPECT_EQ(target.m_transform[Node::PositionY].GetKeyframesShare(),
              source.m_transform[Node::PositionY].GetKeyframesShare());
    EXPECT_FALSE(target.m_transform[Node::PositionY].m_ownsKeyframes);
    // The source gives up its share, which leaves the target as the holder that keeps the set from
    // expiring.
    source.m_transform[Node::PositionY].SetKeyframes(nullptr, 0.0f, 0, 1.0f, 0.0f);
    EXPECT_FALSE(watch.expired());
    EXPECT_NE(target.m_transform[Node::PositionY].m_keyframes, nullptr);
}

} // namespace
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::Scenegraph {
namespace {

// Lists more envelopes than the node operations take.
class CrowdedNode : public BaseNode
{
public:
    static constexpr int kCount = kMaxListedEnvelopes + 100;

    CrowdedNode() : m_envelopes(kCount)
    {
        // The envelopes keep pointers into these strings. Without the reservation a growing vector
        // would move the strings, and short ones store their characters inside the object, so the
        // earlier pointers would dangle.
        m_names.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
        {
            m_names.push_back("E" + std::to_string(i));
            m_envelopes[static_cast<size_t>(i)].m_name = m_names.back().c_str();
            // The value equals the index, so an evaluated result tells which envelope it came
            // from.
            m_envelopes[static_cast<size_t>(i)].m_value = static_cast<float>(i);
        }
    }
    // Hands out addresses of vector elements, which stay valid because the vector gets its full
    // size in the constructor and is not resized afterwards.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Envelope& envelope : m_envelopes)
            AppendBounded<Core::Envelope>(out, capacity, count, &envelope);
        return count;
    }

    std::vector<std::string> m_names;
    std::vector<Envelope> m_envelopes;
};

TEST(BaseNodeTest, ListsStopAtTheirLimits)
{
    auto node = std::make_unique<CrowdedNode>();
    TransformState block;
    // Envelopes below the limit are evaluated to their own index, and the first one beyond it
    // keeps its zero.
    node->UpdateEnvelopes(block, 1.0f, 0);
    EXPECT_FLOAT_EQ(node->m_envelopes[kMaxListedEnvelopes - 1].m_currentValue, kMaxListedEnvelopes - 1.0f);
    EXPECT_FLOAT_EQ(node->m_envelopes[kMaxListedEnvelopes].m_currentValue, 0.0f);
    // These literal names fit a limit of 4096, with E4095 as the last envelope listed. They have
    // to change together with kMaxListedEnvelopes.
    EXPECT_NE(node->GetEnvelope("E4095"), nullptr);
    EXPECT_EQ(node->GetEnvelope("E4096"), nullptr);
    EXPECT_EQ(node->GetInput("E4096"), nullptr);
    EXPECT_EQ(node->ClearInputConnections(), kMaxListedInputs);
    Node source;
    // Connected after the clearing call, which would otherwise have removed this link again.
    node->ConnectInputByName(&source, "E10");
    EXPECT_EQ(node->m_envelopes[10].m_input.GetNumNodes(), 1);
}

} // namespace
} // namespace Halvenmark::Scenegraph
