// The retargeting skeletons' editor preview: a sphere at every joint and a
// cylinder along its bind direction, drawn only while the render device has
// the skeleton's reader.
#include "Fwd/Mocap/MocapSkeletonNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/MocapTestData.h"

namespace Halvenmark::Fwd {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapSkeletonPreviewCases {

constexpr int32_t kJoints = Scenegraph::RetargetingSkeletonNode::kJointCount;

void ExpectMatrixNear(const Core::Matrix& actual, const Core::Matrix& expected)
{
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

template <typename Skeleton>
void ExpectPreviewOfEveryJoint(Skeleton& skeleton)
{
    const auto& draws = skeleton.m_boxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 2 * kJoints);
    for (int32_t joint = 0; joint < kJoints; ++joint)
    {
        SCOPED_TRACE(joint);
        const Core::Matrix& world = skeleton.GetJointWorldMatrix(joint);
        const auto& sphere = draws[2 * joint];
        EXPECT_EQ(sphere.m_geometry, BoundingBoxRenderer::kSphereLines);
        Core::Matrix expectedSphere;
        expectedSphere.SetScaling(0.02f, 0.02f, 0.02f);
        expectedSphere.m[3][0] = world.m[3][0];
        expectedSphere.m[3][1] = world.m[3][1];
        expectedSphere.m[3][2] = world.m[3][2];
        ExpectMatrixNear(sphere.m_world, expectedSphere);
        EXPECT_EQ(sphere.m_colour, Core::Vector4(0.7f, 0.7f, 1.0f, 1.0f));

        const auto& bone = draws[2 * joint + 1];
        const float size = skeleton.GetJointSize(joint);
        Core::Matrix scaling;
        scaling.SetScaling(0.02f, size / 2, 0.02f);
        Core::Matrix lift;
        lift.SetTranslation(0.0f, size / 2, 0.0f);
        Core::Matrix bind;
        bind.SetRotationQuaternion(skeleton.GetBindRotation(joint));
        ExpectMatrixNear(bone.m_world, scaling * lift * bind * world);
        EXPECT_EQ(bone.m_colour, Core::Vector4(0.2f, 0.7f, 0.2f, 1.0f));
    }
}

TEST(MocapSkeletonPreviewTest, TheSuitSkeletonDrawsWhileTheDeviceHasItsReader)
{
    Halvenmark::Test::MocapReaderDevice device;
    PerceptionNeuronSkeletonNode skeleton;
    skeleton.m_worldMatrix.SetTranslation(1, 2, 3);
    skeleton.m_mirrored = true;
    skeleton.m_rotateBind = false;
    RenderContext ctx;
    skeleton.RenderBoundingBox(ctx);
    EXPECT_EQ(skeleton.m_boxRenderer.GetDraws().GetCount(), 0);

    // A copy is of the class that previews.
    std::unique_ptr<Core::BaseNode> clone(skeleton.CreateClone());
    EXPECT_NE(dynamic_cast<PerceptionNeuronSkeletonNode*>(clone.get()), nullptr);

    Core::PerceptionNeuron neuron([](const std::string&) { return nullptr; });
    device.m_neuron = &neuron;
    skeleton.RenderBoundingBox(ctx);
    ExpectPreviewOfEveryJoint(skeleton);
}

TEST(MocapSkeletonPreviewTest, TheEnlivenSkeletonDrawsWhileTheDeviceHasItsReader)
{
    Halvenmark::Test::MocapReaderDevice device;
    EnlivenSkeletonNode skeleton;
    RenderContext ctx;
    skeleton.RenderBoundingBox(ctx);
    EXPECT_EQ(skeleton.m_boxRenderer.GetDraws().GetCount(), 0);
    // A reader with no connection is enough: the skeleton shows where its
    // joints last were.
    std::unique_ptr<Core::BaseNode> clone(skeleton.CreateClone());
    EXPECT_NE(dynamic_cast<EnlivenSkeletonNode*>(clone.get()), nullptr);
    Core::Enliven enliven;
    device.m_enliven = &enliven;
    skeleton.RenderBoundingBox(ctx);
    ExpectPreviewOfEveryJoint(skeleton);
}

} // namespace MocapSkeletonPreviewCases
} // namespace
} // namespace Halvenmark::Fwd
