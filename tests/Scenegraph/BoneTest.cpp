/*
 * Checks how a bone derives its rest matrices, how world rotation controllers turn it, and which
 * settings CopyTo carries over. Rest poses are computed through BuildPaths or directly by
 * ComputeRestTransform. The controller tests call UpdateEnvelopes and then UpdateWorldTransform by
 * hand, parent before child. Matrices put the translation in the last row and compose as own *
 * parent.
 */
#include "Scenegraph/Objects/Bone.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// Its window reaches to kLongTime, so a bone does not drop out of a test for having ended.
class LiveBone : public Bone
{
public:
    LiveBone() { m_endTime = kLongTime; }
};

// Builds on a default matrix being the identity, so only the translation differs from it.
Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

// Compares with a tolerance because kHalfPi is rounded to float: its cosine comes out as a tiny
// nonzero number where the exact result is 0.
void ExpectMatrixNear(const Core::Matrix& a, const Core::Matrix& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.Data()[i], b.Data()[i], 1e-5f) << "element " << i;
}

TEST(BoneTest, RestPoseChainsThroughParentBones)
{
    LiveRoot root;
    LiveBone parent, child;
    root.AddChild(&parent);
    parent.AddChild(&child);
    parent.SetRestPosition(1.0f, 2.0f, 3.0f);
    child.SetRestPosition(0.0f, 5.0f, 0.0f);
    // The first angle here matches the second angle argument of MatrixRotationZXY below, so the
    // two calls list their angles in a different order.
    child.SetRestDirection(kHalfPi, 0.0f, 0.0f);
    BuildPaths(root);

    ExpectMatrixNear(parent.m_restMatrix, Translation(1.0f, 2.0f, 3.0f));
    ExpectMatrixNear(parent.m_inverseRestMatrix, Translation(-1.0f, -2.0f, -3.0f));
    // The node above is not a bone, so the parent rest matrix stays the identity.
    ExpectMatrixNear(parent.m_parentRestMatrix, Core::Matrix());

    Core::Matrix own;
    Core::MatrixRotationZXY(own, 0.0f, kHalfPi, 0.0f);
    // Set after the rotation is written, so the offset itself is not turned.
    own.m[3][1] = 5.0f;
    // The child's rest position becomes (0, 5, 0) + (1, 2, 3) = (1, 7, 3), as the parent's rest
    // pose has no rotation.
    ExpectMatrixNear(child.m_restMatrix, own * parent.m_restMatrix);
    ExpectMatrixNear(child.m_parentRestMatrix, parent.m_restMatrix);
    ExpectMatrixNear(child.m_restMatrix * child.m_inverseRestMatrix, Core::Matrix());
}

// With the channels switched on, the base matrix of channel 0 replaces the rest position. The
// result is (0, 9, 0) and not the sum (1, 11, 3).
TEST(BoneTest, ImportedChannelsGiveTheRestPose)
{
    LiveBone bone;
    bone.SetRestPosition(1.0f, 2.0f, 3.0f);
    TransformChannel* channel = bone.GetOrCreateTransformChannel(0);
    channel->m_base = Translation(0.0f, 9.0f, 0.0f);
    bone.m_useTransformChannels = 1;
    bone.ComputeRestTransform(nullptr);
    ExpectMatrixNear(bone.m_restMatrix, Translation(0.0f, 9.0f, 0.0f));
}

TEST(BoneTest, WorldRotationControllers)
{
    // A controller turned a quarter about y, placed far away.
    Node controller;
    Core::MatrixRotationY(controller.m_worldMatrix, kHalfPi);
    // The offset must not reach the bone, since only the controller's rotation may act on it.
    controller.m_worldMatrix.m[3][0] = 50.0f;
    Core::Matrix quarter;
    Core::MatrixRotationY(quarter, kHalfPi);

    struct Case
    {
        const char* m_name;
        bool m_controllerActive;
        bool m_plainController;
        bool m_turned;
    } const cases[] = {
        {"no controller keeps the node's world matrix", false, false, false},
        {"an inactive controller is skipped", false, true, false},
        {"a controller that is not transformable is ignored", true, true, false},
        {"an active controller turns the bone at its own position", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        LiveRoot root;
        LiveBone parent, bone;
        root.AddChild(&parent);
        parent.AddChild(&bone);
        SetPosition(bone, 1.0f, 2.0f, 3.0f);
        BaseNode plain;
        plain.m_worldMatrix = controller.m_worldMatrix;
        // The controller outlives the loop, so its flag is set anew for each row.
        controller.m_enabled = c.m_controllerActive ? 1 : 0;
        if (std::string(c.m_name).find("controller") != std::string::npos)
            bone.m_worldRotationController.AddNode(c.m_plainController && c.m_controllerActive
                                                       ? static_cast<Core::BaseNode*>(&plain)
                                                       : &controller);
        TransformState ctx;
        // The position is read from envelopes, so they are evaluated before the world matrix is
        // built from them.
        bone.UpdateEnvelopes(ctx, 0.0f, 0);
        bone.UpdateWorldTransform(ctx, &parent);
        if (c.m_turned)
        {
            // The parent bone has no controller: the controller's rotation
            // is composed after the bone's own, at the bone's position.
            ExpectMatrixNear(bone.m_worldMatrix, quarter * Translation(1.0f, 2.0f, 3.0f));
            // The bone stores the controller's whole matrix, including the offset of 50 that its
            // own world matrix leaves out.
            ExpectMatrixNear(bone.m_controllerMatrix, controller.m_worldMatrix);
        }
        else
        {
            ExpectMatrixNear(bone.m_worldMatrix, Translation(1.0f, 2.0f, 3.0f));
            ExpectMatrixNear(bone.m_controllerMatrix, Core::Matrix());
        }
    }
}

// Both bones use the same quarter turn. The child already inherits it from its parent, so the
// parent's controller is divided out of the child's: quarter times its inverse is the identity.
// Otherwise the child would end up at a half turn.
TEST(BoneTest, AParentControllerIsTakenOutOfTheChildsRotation)
{
    Node turn;
    Core::MatrixRotationY(turn.m_worldMatrix, kHalfPi);
    LiveBone parent, child;
    parent.m_worldRotationController.AddNode(&turn);
    child.m_worldRotationController.AddNode(&turn);
    TransformState ctx;
    parent.UpdateEnvelopes(ctx, 0.0f, 0);
    // The parent goes first because the child's update reads the parent's world and controller
    // matrices.
    parent.UpdateWorldTransform(ctx, nullptr);
    child.UpdateEnvelopes(ctx, 0.0f, 0);
    child.UpdateWorldTransform(ctx, &parent);
    // The child's own rotation is the parent's world rotation; relative to
    // the parent's controller the child's controller adds nothing more.
    ExpectMatrixNear(child.m_worldMatrix, parent.m_worldMatrix);
}

TEST(BoneTest, CopyToCarriesTheInfluenceSettings)
{
    LiveBone bone, copy;
    bone.SetWeightMapName("arm");
    bone.SetHeadingLimits(-1.0f, 1.0f);
    bone.SetBankLimits(-0.5f, 0.25f);
    bone.m_restLength = 3.0f;
    bone.SetRestPosition(1.0f, 2.0f, 3.0f);
    bone.m_strength = 0.5f;
    bone.m_active = 0;
    bone.m_falloffType = 2;
    bone.m_minRange = 4.0f;
    bone.CopyTo(&copy);
    EXPECT_EQ(copy.m_weightMapName, "arm");
    EXPECT_FLOAT_EQ(copy.m_headingLimits[0], -1.0f);
    EXPECT_FLOAT_EQ(copy.m_bankLimits[1], 0.25f);
    EXPECT_FLOAT_EQ(copy.m_restLength, 3.0f);
    EXPECT_FLOAT_EQ(copy.m_restPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(copy.m_strength, 0.5f);
    EXPECT_EQ(copy.m_active, 0);
    EXPECT_EQ(copy.m_falloffType, 2);
    EXPECT_FLOAT_EQ(copy.m_minRange, 0.0f); // range fields are not copied
    // The copy is still a bone: 57 = 3 * 19.
    EXPECT_EQ(copy.GetNodeTypeId(), 57u);
    Core::NodeInput* inputs[8];
    // Makes sure the first slot was filled before its name is read.
    ASSERT_GE(copy.GetInputs(inputs, 8), 4);
    EXPECT_STREQ(inputs[0]->GetName(), "World Rotation Controller");
}

} // namespace
} // namespace Halvenmark::Scenegraph
