/*
 * Exercises the node classes directly, with no file and no import. The tests bind nodes to scene
 * doubles, attach them to a parent where one is needed and sample them at chosen times; a last
 * test covers the affine inverse. A node's local matrix is worked out from its parent's world
 * matrix, so parents are sampled before their children.
 */
#include <gtest/gtest.h>

#include "FbxSceneDouble.h"
#include "Resource/FBX/FBXNodes.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

FbxTime Seconds(double s)
{
    return static_cast<FbxTime>(s * static_cast<double>(kFbxTicksPerSecond));
}

Core::Vector3 TranslationOf(const Core::Matrix& m)
{
    return m.GetTranslation();
}

// The entry is not marked local, so (0, 7, 0) is a world position. The animation would put x at 0,
// 1 and 2 in the three frames, but the pose wins and the same matrix is stored each time.
TEST(FbxNodes, NodeInTheRestPoseKeepsOneLocalMatrixWhateverItsAnimation)
{
    SceneDouble scene;
    NodeDouble* node = scene.Add("moving", FbxAttributeType::Null, nullptr);
    node->m_local = [](const std::string&, FbxTime t) { return FbxAffine::Translation(FbxTimeToSeconds(t), 0, 0); };
    PoseDouble rest;
    rest.m_entries.push_back({node, FbxAffine::Translation(0, 7, 0), false});

    FBXNullNode root;
    FBXNullNode object;
    object.Bind(node, node->GetAttribute());
    object.AttachTo(&root);
    for (int frame = 0; frame < 3; ++frame)
        object.Sample(frame, Seconds(frame), &rest, nullptr, 0);

    const FBXTakeSamples* samples = object.FindTakeSamples(0);
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(samples->m_matrices.size(), 3u);
    for (const Core::Matrix& m : samples->m_matrices)
        EXPECT_EQ(TranslationOf(m), Core::Vector3(0, 7, 0));

    // Without the pose the same node follows its animation.
    FBXNullNode free;
    free.Bind(node, node->GetAttribute());
    free.AttachTo(&root);
    free.Sample(0, Seconds(2.0), nullptr, nullptr, 0);
    EXPECT_EQ(TranslationOf(free.m_localMatrix), Core::Vector3(2, 0, 0));
}

// The child's entry is marked local, so its world position is the parent's (10, 0, 0) plus (0, 1,
// 0), or (10, 1, 0). The parent has no entry and keeps its own transform.
TEST(FbxNodes, LocalPoseMatricesStandOnTheParentWorldOrTheGivenOne)
{
    SceneDouble scene;
    NodeDouble* parentNode = scene.Add("parent", FbxAttributeType::Null, nullptr, FbxAffine::Translation(10, 0, 0));
    NodeDouble* childNode = scene.Add("child", FbxAttributeType::Null, parentNode);
    PoseDouble rest;
    rest.m_entries.push_back({childNode, FbxAffine::Translation(0, 1, 0), true});

    FBXNullNode parent;
    parent.Bind(parentNode, parentNode);
    FBXNullNode child;
    child.Bind(childNode, childNode);
    child.AttachTo(&parent);
    parent.Sample(0, 0, &rest, nullptr, 0);
    child.Sample(0, 0, &rest, nullptr, 0);
    EXPECT_EQ(TranslationOf(child.m_localMatrix), Core::Vector3(0, 1, 0));
    EXPECT_DOUBLE_EQ(child.m_worldMatrix.m[12], 10.0);
    EXPECT_DOUBLE_EQ(child.m_worldMatrix.m[13], 1.0);

    const FbxAffine given = FbxAffine::Translation(0, 0, 3);
    // An explicit parent matrix replaces the attached parent rather than adding to it: x drops
    // from 10 to 0 and z becomes 3.
    child.EvaluateTransform(0, &rest, &given);
    EXPECT_DOUBLE_EQ(child.m_worldMatrix.m[12], 0.0);
    EXPECT_DOUBLE_EQ(child.m_worldMatrix.m[14], 3.0);
}

// An entry appears when a take is first sampled, so looking up take 0 before that gives null.
// Sampling take 0 again adds to its entry, leaving two matrices there and one in take 1.
TEST(FbxNodes, TakesKeepTheirOwnEntriesAndASecondPassAppends)
{
    SceneDouble scene;
    NodeDouble* node = scene.Add("n", FbxAttributeType::Null, nullptr);
    FBXNullNode object;
    object.Bind(node, node);
    EXPECT_EQ(object.FindTakeSamples(0), nullptr);
    object.Sample(0, 0, nullptr, nullptr, 0);
    object.Sample(0, 0, nullptr, nullptr, 1);
    object.Sample(1, 0, nullptr, nullptr, 0);
    ASSERT_EQ(object.m_takeSamples.size(), 2u);
    EXPECT_EQ(object.m_takeSamples[0]->m_takeNumber, 0);
    EXPECT_EQ(object.m_takeSamples[1]->m_takeNumber, 1);
    EXPECT_EQ(object.FindTakeSamples(0)->m_matrices.size(), 2u);
    EXPECT_EQ(object.FindTakeSamples(1)->m_matrices.size(), 1u);
}

// Every case sets all three properties, so the mode alone decides which is read. 54.43 degrees is
// 2 x atan(18 / 35), the horizontal angle of a 36 wide aperture at focal length 35. The mode with
// both apertures uses the vertical angle.
TEST(FbxNodes, CameraFieldOfViewFollowsTheApertureMode)
{
    struct Case
    {
        FbxApertureMode mode;
        double expected;
        int32_t horizontal;
    };
    const Case cases[] = {
        {FbxApertureMode::FocalLength, 54.43, 1},
        {FbxApertureMode::Horizontal, 70.0, 1},
        {FbxApertureMode::Vertical, 40.0, 0},
        {FbxApertureMode::HorizontalAndVertical, 40.0, 0},
    };
    for (const Case& c : cases)
    {
        CameraDouble camera;
        camera.m_mode = c.mode;
        camera.m_properties = {{"FocalLength", 35.0}, {"FieldOfViewX", 70.0}, {"FieldOfView", 40.0}};
        SceneDouble scene;
        NodeDouble* node = scene.Add("cam", FbxAttributeType::Camera, nullptr);
        node->m_camera = &camera;
        FBXCameraNode object;
        EXPECT_TRUE(object.Bind(node, &camera));
        EXPECT_NEAR(object.m_fieldOfView, c.expected, 0.005) << static_cast<int>(c.mode);
        EXPECT_EQ(object.m_horizontal, c.horizontal) << static_cast<int>(c.mode);
        EXPECT_EQ(object.GetKind(), FBXBaseNode::kCamera);
    }
}

// The node has one field of view, not one for each frame, and Sample overwrites it. The last
// frame, at 3 seconds, leaves 40 + 10 x 3 = 70.
TEST(FbxNodes, AnimatedFieldOfViewEndsAtTheLastSampledFrame)
{
    CameraDouble camera;
    camera.m_properties = {{"FieldOfView", 40.0}};
    camera.m_animated["FieldOfView"] = [](FbxTime t) { return 40.0 + 10.0 * FbxTimeToSeconds(t); };
    SceneDouble scene;
    NodeDouble* node = scene.Add("cam", FbxAttributeType::Camera, nullptr);
    FBXCameraNode object;
    object.Bind(node, &camera);
    EXPECT_DOUBLE_EQ(object.m_fieldOfView, 40.0);
    for (int frame = 0; frame < 4; ++frame)
        object.Sample(frame, Seconds(frame), nullptr, nullptr, 0);
    EXPECT_NEAR(object.m_fieldOfView, 70.0, 1e-9);
    EXPECT_EQ(object.m_horizontal, 0);
}

// The child has no parent in the scene, so its world position is (1, 0, -10); relative to the
// camera at (0, 0, -10) that is (1, 0, 0). The positive local x also shows that a camera looking
// along +z keeps its x axis unturned.
TEST(FbxNodes, ChildOfACameraIsRelativeToTheCameraWorldMatrix)
{
    CameraDouble camera;
    camera.m_position = {0, 0, -10};
    camera.m_lookAt = {0, 0, 0};
    SceneDouble scene;
    NodeDouble* cameraNode = scene.Add("cam", FbxAttributeType::Camera, nullptr);
    NodeDouble* childNode = scene.Add("child", FbxAttributeType::Null, nullptr, FbxAffine::Translation(1, 0, -10));

    FBXCameraNode cameraObject;
    cameraObject.Bind(cameraNode, &camera);
    FBXNullNode child;
    child.Bind(childNode, childNode);
    child.AttachTo(&cameraObject);
    // The pose and parent arguments do not move a camera.
    const FbxAffine ignored = FbxAffine::Translation(100, 100, 100);
    cameraObject.Sample(0, 0, nullptr, &ignored, 0);
    child.Sample(0, 0, nullptr, nullptr, 0);

    EXPECT_NEAR(cameraObject.m_worldMatrix.m[14], -10.0, 1e-5);
    const Core::Vector3 local = TranslationOf(child.m_localMatrix);
    EXPECT_NEAR(local.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    EXPECT_NEAR(local.z, 0.0f, 1e-5f);
}

// Indices divisible by 5 are the diagonal. Zeroing the first one makes the matrix singular, and
// Inverse then returns the exact identity, so callers get no sign that it failed.
TEST(FbxNodes, AffineInverseUndoesTheProductAndSingularGivesIdentity)
{
    FbxAffine a = FbxAffine::Translation(1, 2, 3);
    a.m[0] = 2.0;
    a.m[5] = 0.5;
    const FbxAffine product = a * a.Inverse();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12) << i;
    FbxAffine singular;
    singular.m[0] = 0.0;
    const FbxAffine inverse = singular.Inverse();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(inverse.m[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
