/*
 * Tests how a scene picks its camera, how that camera fills the render context, and how the
 * context is reset, saved and restored. Most tests build a small node tree on the stack, hang it
 * below the scene's root and then ask for a camera or run a traversal. The number given to a test
 * camera comes back as the x translation of its view matrix, and the aspect passed to the setup
 * comes back in the first element of the projection, so the checks can tell which camera wrote
 * which matrix. The remaining tests work on a context or a camera alone.
 */
#include "Scenegraph/Graph/Scene.h"

#include <gtest/gtest.h>

#include "Scenegraph/Objects/AudioNode.h"
#include "Scenegraph/Graph/SceneGetNodeInstancesTraversal.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

struct SceneFixture
{
    Scene scene;
    RenderContext ctx;

    SceneFixture() { scene.m_root.SetEndTime(kLongTime); }
};

TEST(SceneTest, WithoutACameraTheContextIsUntouched)
{
    SceneFixture f;
    Node plain;
    f.scene.m_root.AddChild(&plain);
    // The view starts with a recognisable translation, so a setup that wrote a default matrix over
    // it would be noticed.
    Core::Matrix view;
    view.SetTranslation(1.0f, 2.0f, 3.0f);
    f.ctx.m_view = view;
    f.scene.SetupCamera(1.5f, f.ctx);
    EXPECT_EQ(f.ctx.m_view, view);
    EXPECT_EQ(f.ctx.m_projection, Core::Matrix());
    EXPECT_EQ(f.ctx.m_camera, nullptr);
    EXPECT_FLOAT_EQ(f.ctx.m_nearClip, 0.1f);
}

TEST(SceneTest, CameraSearchRules)
{
    {
        SCOPED_TRACE("a forced camera wins while inactive");
        SceneFixture f;
        TestCamera active(1.0f), forced(2.0f);
        // A start time of 5000 lies after the search time 0, so this camera is inactive and can
        // win just by being forced.
        forced.SetStartTime(5000);
        f.scene.m_root.AddChild(&active);
        f.scene.m_root.AddChild(&forced);
        f.scene.m_forcedCamera = &forced;
        EXPECT_EQ(f.scene.GetCamera(0.0f, nullptr), &forced);
    }
    {
        SCOPED_TRACE("none active: the first camera depth first");
        SceneFixture f;
        Node branch;
        branch.SetEndTime(kLongTime);
        TestCamera deep(1.0f), shallow(2.0f);
        deep.SetStartTime(5000);
        shallow.SetStartTime(5000);
        // The branch is added before the shallow camera, so a depth-first walk reaches the deep
        // camera first, although it lies one level lower. A walk level by level would give the
        // shallow one.
        f.scene.m_root.AddChild(&branch);
        branch.AddChild(&deep);
        f.scene.m_root.AddChild(&shallow);
        EXPECT_EQ(f.scene.FindActiveCamera(0.0f, nullptr), &deep);
    }
    {
        SCOPED_TRACE("equal priorities keep the first, a higher one wins");
        SceneFixture f;
        // The third camera has a priority of 0.5, above the one the first two share. It is added
        // last, so it can't win by its position in the tree.
        TestCamera first(1.0f), second(2.0f), third(3.0f, 0.5f);
        f.scene.m_root.AddChild(&first);
        f.scene.m_root.AddChild(&second);
        EXPECT_EQ(f.scene.FindActiveCamera(0.0f, nullptr), &first);
        f.scene.m_root.AddChild(&third);
        EXPECT_EQ(f.scene.FindActiveCamera(0.0f, nullptr), &third);
    }
    {
        SCOPED_TRACE("cameras excluded or switched off do not compete");
        SceneFixture f;
        // The two cameras that must not compete carry priority 5 and come first in the tree. If
        // either took part it would beat the plain one.
        TestCamera excluded(1.0f, 5.0f), off(2.0f, 5.0f), plain(3.0f);
        excluded.m_excludeFromSearch = 1;
        off.SetActiveFlag(false);
        for (TestCamera* c : {&excluded, &off, &plain})
            f.scene.m_root.AddChild(c);
        EXPECT_EQ(f.scene.FindActiveCamera(0.0f, nullptr), &plain);
    }
}

TEST(SceneTest, CamerasCompeteOnlyForTheirOwner)
{
    SceneFixture f;
    Node branch;
    branch.SetEndTime(kLongTime);
    TestCamera owned(1.0f), ordinary(2.0f);
    // The integer merely lends its address as an identity. Its value plays no part in the test.
    const int owner = 0;
    owned.m_owner = &owner;
    f.scene.m_root.AddChild(&branch);
    branch.AddChild(&ordinary);
    branch.AddChild(&owned);

    BaseCameraNode* best = nullptr;
    f.scene.m_root.FindActiveCamera(0.0f, best, nullptr);
    EXPECT_EQ(best, &ordinary);
    // The search receives the best camera so far by reference, so it is cleared here to keep the
    // first result out of the second search.
    best = nullptr;
    f.scene.m_root.FindActiveCamera(0.0f, best, &owner);
    EXPECT_EQ(best, &owned);
}

TEST(SceneTest, SetupCameraFillsTheContextAndKeepsThePreviousMatrices)
{
    SceneFixture f;
    TestCamera first(1.0f), second(2.0f);
    SetPosition(second, 0.0f, 3.0f, 0.0f);
    f.scene.m_root.AddChild(&first);
    f.scene.m_root.AddChild(&second);
    // The context's jitter must reach the camera as its projection offset, with z left at 0.
    f.ctx.m_jitter[0] = 0.25f;
    f.ctx.m_jitter[1] = -0.5f;

    f.scene.m_forcedCamera = &first;
    f.scene.SetupCamera(2.0f, f.ctx);
    EXPECT_EQ(f.ctx.m_camera, &first);
    EXPECT_FLOAT_EQ(f.ctx.m_view.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(f.ctx.m_projection.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(f.ctx.m_nearClip, 0.5f);
    EXPECT_FLOAT_EQ(f.ctx.m_farClip, 1000.0f);
    EXPECT_EQ(first.m_projectionOffset, Core::Vector3(0.25f, -0.5f, 0.0f));
    // The order of the product matters: view first, then projection, as fits matrices that keep
    // their translation in the last row.
    EXPECT_EQ(f.ctx.m_viewProjection, f.ctx.m_view * f.ctx.m_projection);

    f.scene.m_forcedCamera = &second;
    // The second setup moves the context's current matrices into the previous ones before it
    // writes the new ones. The previous view therefore shows x = 1 and the previous projection
    // aspect 2, both left by the other camera, while the current view shows x = 2.
    f.scene.SetupCamera(1.0f, f.ctx);
    EXPECT_EQ(f.ctx.m_camera, &second);
    EXPECT_FLOAT_EQ(f.ctx.m_previousView.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(f.ctx.m_previousProjection.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(f.ctx.m_view.m[3][0], 2.0f);
    // The camera was placed at the context time before its matrices were
    // read.
    EXPECT_EQ(f.ctx.m_cameraPosition, Core::Vector3(0.0f, 3.0f, 0.0f));
}

TEST(SceneTest, CameraHierarchyUpdateKeepsLastFramesMatrices)
{
    RenderContext ctx;
    TestCamera camera(4.0f);
    // Building for aspect 3 gives the camera a projection of its own before the update copies the
    // current matrices into the previous ones.
    camera.BuildProjection(3.0f);
    camera.UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_EQ(camera.m_previousView, camera.m_view);
    EXPECT_EQ(camera.m_previousProjection, camera.m_projection);
}

TEST(SceneTest, IncludedObjectsBeatExcludedObjects)
{
    TestCamera camera;
    Node a, b;
    // With both lists empty every node is visible. An entry in the excluded list hides just that
    // node. Once the included list has an entry it alone decides: a is visible though still
    // excluded, and b is hidden though never excluded. A null node stays visible even then.
    EXPECT_TRUE(camera.IsNodeVisible(&a));
    camera.m_excludedObjects.AddNode(&a);
    EXPECT_FALSE(camera.IsNodeVisible(&a));
    EXPECT_TRUE(camera.IsNodeVisible(&b));
    camera.m_includedObjects.AddNode(&a);
    EXPECT_TRUE(camera.IsNodeVisible(&a));
    EXPECT_FALSE(camera.IsNodeVisible(&b));
    EXPECT_TRUE(camera.IsNodeVisible(nullptr));

    Core::NodeInput* inputs[kMaxListedInputs];
    // The assertion stops the test on a wrong count, so the names below are read from entries that
    // were filled in.
    ASSERT_EQ(camera.GetInputs(inputs, kMaxListedInputs), 17);
    EXPECT_STREQ(inputs[0]->GetName(), "Included Objects");
    EXPECT_STREQ(inputs[1]->GetName(), "Excluded Objects");
    EXPECT_STREQ(inputs[2]->GetName(), "Transform Modifiers");
}

TEST(SceneTest, ProjectionOffsetsAccumulateUntilRebuilt)
{
    TestCamera camera;
    camera.SetProjectionOffset(Core::Vector3(0.001f, 0.0f, 0.0f));
    // Each call shifts the projection as it stands, so two calls of 0.001 add up to 0.002, while
    // the stored offset is just the last value passed. Rebuilding the projection drops the
    // accumulated shift.
    camera.SetProjectionOffset(Core::Vector3(0.001f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(camera.m_projection.m[3][0], 0.002f);
    EXPECT_EQ(camera.m_projectionOffset, Core::Vector3(0.001f, 0.0f, 0.0f));
    camera.BuildProjection(1.0f);
    EXPECT_FLOAT_EQ(camera.m_projection.m[3][0], 0.0f);
}

TEST(SceneTest, ResetBaseEmptiesListsButKeepsStorageAndDerivedMatrices)
{
    RenderContext ctx;
    Node node;
    // Twenty entries give the lists storage, so the capacities noted below can show whether the
    // reset released it.
    for (int i = 0; i < 20; ++i)
    {
        ctx.PushNode(&node);
        ctx.AddInstance(&node);
        ctx.m_lightList.Add(LightDescription{});
    }
    // The marker differs from a default matrix, which lets the checks tell a matrix left alone
    // from one that was reset.
    Core::Matrix marker;
    marker.SetTranslation(5.0f, 6.0f, 7.0f);
    ctx.m_worldView = marker;
    ctx.m_previousProjection = marker;
    ctx.m_currentNode = &node;
    ctx.m_sceneTime = 3.0f;
    ctx.m_nearClip = 9.0f;
    const int32_t stackCapacity = ctx.m_nodeStack.GetCapacity();
    const int32_t instanceCapacity = ctx.m_instances.m_entries.GetCapacity();

    ctx.ResetBase();
    EXPECT_EQ(ctx.m_nodeStack.GetCount(), 0);
    EXPECT_EQ(ctx.m_instances.GetCount(), 0);
    EXPECT_EQ(ctx.m_instances.m_paths.GetCount(), 0);
    EXPECT_EQ(ctx.m_lightList.GetCount(), 0);
    EXPECT_EQ(ctx.m_nodeStack.GetCapacity(), stackCapacity);
    EXPECT_EQ(ctx.m_instances.m_entries.GetCapacity(), instanceCapacity);
    EXPECT_EQ(ctx.m_worldView, marker);
    EXPECT_EQ(ctx.m_previousProjection, marker);
    EXPECT_EQ(ctx.m_currentNode, &node);
    EXPECT_FLOAT_EQ(ctx.m_sceneTime, 0.0f);
    EXPECT_FLOAT_EQ(ctx.m_nearClip, 0.1f);
    EXPECT_EQ(ctx.m_objectRenderState.m_words[ObjectRenderState::kContextFlagWord], 268435456u);
    // The sixteenth word of the matrix is its last element, which is 1 in an identity matrix. A
    // state that was merely zeroed would fail here.
    EXPECT_FLOAT_EQ(ctx.m_objectRenderState.GetFloat(ObjectRenderState::kMatrixFirstWord + 15), 1.0f);
}

TEST(SceneTest, SavedCameraStateComesBackWithItsDerivedMatrices)
{
    RenderContext ctx;
    TestCamera camera;
    ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
    ctx.m_projection.SetScaling(2.0f, 2.0f, 1.0f);
    ctx.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    ctx.m_camera = &camera;
    ctx.m_nearClip = 0.25f;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    // The product is noted before anything is overwritten, as it is a derived value that has to be
    // right again after the restore.
    const Core::Matrix worldViewProjection = ctx.m_worldViewProjection;
    CameraState saved;
    ctx.SaveCameraState(saved);

    ctx.m_view.SetTranslation(9.0f, 9.0f, 9.0f);
    ctx.m_nearClip = 3.0f;
    ctx.m_camera = nullptr;
    // The derived matrices are recomputed from the changed view, so the context really holds a
    // different product. Without these two calls the final comparison would pass on the old value
    // even if the restore left it alone.
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    ctx.RestoreCameraState(saved);
    EXPECT_EQ(ctx.m_worldViewProjection, worldViewProjection);
    EXPECT_FLOAT_EQ(ctx.m_nearClip, 0.25f);
    EXPECT_EQ(ctx.m_camera, &camera);
}

// Keeps the camera that the scene hands to a traversal, in place of whatever the base class does
// with it. The inherited constructors let a test name the node it looks for.
class RecordingTraversal : public SceneGetNodeInstancesTraversal
{
public:
    using SceneGetNodeInstancesTraversal::SceneGetNodeInstancesTraversal;
    void SetCamera(BaseCameraNode* camera) override { m_camera = camera; }
    BaseCameraNode* m_camera = nullptr;
};

TEST(SceneTest, TraverseHandsOverTheCameraAndRecordsEveryRoute)
{
    SceneFixture f;
    Node a, b, shared;
    TestCamera camera;
    for (Node* node : {&a, &b, &shared})
        node->SetEndTime(kLongTime);
    f.scene.m_root.AddChild(&a);
    f.scene.m_root.AddChild(&b);
    f.scene.m_root.AddChild(&camera);
    // The shared node hangs below two parents, so it can be reached by two routes and must give
    // two records, in the order in which the parents were added to the root.
    a.AddChild(&shared);
    b.AddChild(&shared);
    SetPosition(a, 1.0f, 0.0f, 0.0f);
    TransformState block;
    // The hierarchy is evaluated before the traversal, which then gets the same transform block.
    // Node a was moved to x = 1 so that its recorded transform is a distinctive one.
    f.scene.m_root.EvaluateHierarchy(nullptr, block);

    RecordingTraversal traversal(&shared);
    f.scene.Traverse(block, &traversal, 50);
    EXPECT_EQ(traversal.m_camera, &camera);
    ASSERT_EQ(traversal.m_records.GetCount(), 2);
    EXPECT_EQ(traversal.m_records[0].m_parent, &a);
    EXPECT_EQ(traversal.m_records[1].m_parent, &b);
    EXPECT_EQ(traversal.m_records[0].m_parentLocalTransform, a.m_localTransform);
    EXPECT_EQ(traversal.m_records[0].m_time, 50);
}

TEST(SceneTest, RootIsNamedAndAudioNodeListsItsVolume)
{
    Scene scene;
    EXPECT_EQ(scene.m_root.m_name, "Scene Root");
    EXPECT_EQ(scene.m_root.m_importId, "-1");
    EXPECT_FLOAT_EQ(scene.m_fixedAspect, 1.7778f);
    AudioNode audio;
    // The lookup by name must return the member itself, not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(audio.GetEnvelope("Volume Control"), &audio.m_volumeControl);
    EXPECT_FLOAT_EQ(audio.m_volumeControl.m_value, 1.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
