// A rig in a scene follows a recorded stream through a suit skeleton as
// the scene's own frame runs them: the scene updates its nodes, the
// hierarchy traversal evaluates the skeleton again and the bound nodes end
// the frame where the stream puts them.
#include <gtest/gtest.h>

#include <vector>

#include "Core/System/MocapRecording.h"
#include "Fwd/Mocap/MocapSkeletonNodes.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/MocapTestData.h"

namespace Halvenmark::Fwd {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapSceneFrameCases {

using Scenegraph::Testing::kLongTime;

TEST(MocapSceneFrameTest, TheSceneFrameDrivesTheRigFromTheStream)
{
    // Frames at 0, 1 and 2 s: the hips move from x = 0 to x = 100 (1 after
    // the skeleton's scale of 0.01), the spine turns about Z.
    Core::MocapFrameRecord first{};
    Core::MocapFrameRecord second{};
    second.m_time = 1.0;
    Core::MocapFrameRecord third{};
    third.m_time = 2.0;
    second.m_joints[0].x = 100.0f;
    second.m_joints[7].rotZ = 90.0f;
    Core::MocapRecording recording;
    ASSERT_TRUE(Halvenmark::Test::LoadRecording(recording, {first, second, third}));

    Scenegraph::MocapStreamNode stream;
    stream.m_endTime = kLongTime;
    stream.m_recording = &recording;
    PerceptionNeuronSkeletonNode skeleton;
    skeleton.m_endTime = kLongTime;
    skeleton.m_rotateBind = false;
    skeleton.m_mocapStream.AddNode(&stream);

    Scenegraph::Testing::LiveRoot rig;
    Scenegraph::Node hips;
    hips.SetName("mixamorig:Hips");
    hips.m_endTime = kLongTime;
    Scenegraph::Node spine;
    spine.SetName("mixamorig:Spine");
    spine.m_endTime = kLongTime;
    rig.AddChild(&hips);
    hips.AddChild(&spine);
    skeleton.m_hierarchyRoot.AddNode(&rig);

    Scene scene;
    scene.m_root.SetEndTime(kLongTime);
    scene.m_root.AddChild(&rig);
    scene.m_root.AddChild(&skeleton);
    scene.AddNode(&stream);
    scene.AddNode(&skeleton);
    scene.RebuildTransformPaths();

    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    ctx.m_time = 0.5f;
    ctx.m_timeStep = 1.0f / 60.0f;
    scene.RenderScene(ctx, false);

    EXPECT_EQ(skeleton.m_skeletonValid.m_currentValue, 1.0f);
    EXPECT_NEAR(hips.m_worldMatrix.m[3][0], 0.5f, 1e-4f);
    EXPECT_EQ(hips.m_useTransformChannels, 1);
    // The spine, a child of the hips, holds the world rotation of its joint
    // whatever its parent did: a quarter turn about Z blended halfway.
    const Core::Matrix spineWorld = spine.m_worldMatrix;
    EXPECT_NEAR(spineWorld.m[0][0], std::cos(0.25f * 3.14159265f), 1e-3f);
    EXPECT_NEAR(spineWorld.m[0][1], std::sin(0.25f * 3.14159265f), 1e-3f);

    scene.EndFrame(ctx);
    scene.m_root.ClearChildren();
}

} // namespace MocapSceneFrameCases
} // namespace
} // namespace Halvenmark::Fwd
