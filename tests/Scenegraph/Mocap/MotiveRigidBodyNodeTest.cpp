/*
 * Runs a mocap-driven node against a fake NatNet server and checks the pose it ends up with. One
 * published frame holds all the tracked data. Each node names its source through plain fields,
 * then Update or UpdateHierarchy looks that source up in the process's current manager, fills the
 * position and orientation, and builds the matrices from them. The tests never hand the scene to
 * the node, so a scene has to be alive while a node that should find data is evaluated.
 */
#include "Scenegraph/Mocap/MotiveRigidBodyNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Math/Matrix.h"
#include "Core/System/NatNetManager.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/GeneratedNatNetLibrary.h"

namespace Halvenmark::Scenegraph {
namespace {

namespace Lib = Platform::NatNet;
using Test::ConnectedNatNet;
using Kind = MotiveRigidBodyNode::SourceKind;

constexpr float kQx = 0.1f, kQy = 0.2f, kQz = 0.3f;
// Makes the quaternion unit length: 1 - 0.01 - 0.04 - 0.09 leaves 0.86, whose root is about 0.927.
// The rotation matrix built from it then adds no scale of its own.
const float kQw = std::sqrt(1.0f - kQx * kQx - kQy * kQy - kQz * kQz);

// A server with two rigid bodies, marker sets that share names and
// markers, and labelled markers of two models, all published.
class TrackedScene
{
public:
    TrackedScene()
        : m_natNet({ConnectedNatNet::RigidBody("Body", 1), ConnectedNatNet::RigidBody("Other", 2),
                    ConnectedNatNet::MarkerSet("Set", {"A", "B", "A"}), ConnectedNatNet::MarkerSet("Set", {"C"}),
                    ConnectedNatNet::MarkerSet("Set2", {"A"})})
    {
        Lib::FrameOfMocapData frame;
        Lib::FrameRigidBody body;
        body.id = 1;
        body.x = 1.0f;
        body.y = 2.0f;
        body.z = 3.0f;
        body.qx = kQx;
        body.qy = kQy;
        body.qz = kQz;
        body.qw = kQw;
        body.params = Lib::kRigidBodyTrackingValid;
        frame.rigidBodies = {body};
        // The frame carries positions without marker names; the names come from the descriptions
        // given at connection, matched by index. "A" is at 0 and 2 in the first "Set", and the
        // later one wins, giving (3, 3, 3). "C" is at 0 in its own description, giving (1, 1, 1).
        frame.markerSets = {{"Set", {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}}, {"Set2", {{5, 5, 5}}}};
        // The second "Set" takes the first position too.
        Lib::FrameLabeledMarker first;
        // Model first, then marker. Both labelled markers have marker id 5, so only the model id
        // tells them apart.
        first.id = Test::GeneratedNatNetServer::Composite(1, 5);
        first.x = 7.0f;
        Lib::FrameLabeledMarker second;
        second.id = Test::GeneratedNatNetServer::Composite(2, 5);
        second.x = 4.0f;
        second.y = 5.0f;
        second.z = 6.0f;
        frame.labeledMarkers = {first, second};
        m_natNet.Publish(frame);
    }

    ConnectedNatNet m_natNet;
};

TEST(MotiveRigidBodyNodeTest, EachKindFollowsItsSourceWithTheFlips)
{
    TrackedScene scene;
    // Stops here without a connection, since the rows that expect the origin would pass with no
    // data at all.
    ASSERT_TRUE(scene.m_natNet.m_connected);
    const Core::Quaternion identity;
    const Core::Quaternion tracked(kQx, kQy, kQz, kQw);
    const struct
    {
        const char* name;
        // A plain integer, so that the last row can hold a kind the node does not handle.
        int32_t kind;
        const char* source;
        const char* marker;
        int32_t markerId, modelId;
        // The two flips are independent: flipZ negates the position's z and leaves the rotation
        // alone, while flipZRotation negates the quaternion's x and y, turning (0.1, 0.2, 0.3, w)
        // into (-0.1, -0.2, 0.3, w).
        bool flipZ, flipZRotation;
        Core::Vector3 position;
        Core::Quaternion orientation;
    } cases[] = {
        {"empty body name stays at the origin", Kind::kRigidBody, "", "", 0, 0, false, false, {}, identity},
        {"body", Kind::kRigidBody, "Body", "", 0, 0, false, false, {1, 2, 3}, tracked},
        {"unknown body", Kind::kRigidBody, "Nobody", "", 0, 0, false, false, {}, identity},
        {"flip z negates only z", Kind::kRigidBody, "Body", "", 0, 0, true, false, {1, 2, -3}, tracked},
        {"flip z rotation", Kind::kRigidBody, "Body", "", 0, 0, false, true, {1, 2, 3}, {-kQx, -kQy, kQz, kQw}},
        {"last marker of the name", Kind::kMarkerSetMarker, "Set", "A", 0, 0, false, false, {3, 3, 3}, identity},
        {"first set with the marker", Kind::kMarkerSetMarker, "Set", "C", 0, 0, false, false, {1, 1, 1}, identity},
        {"missing marker name", Kind::kMarkerSetMarker, "Set", "Z", 0, 0, false, false, {}, identity},
        {"empty marker name", Kind::kMarkerSetMarker, "Set", "", 0, 0, false, false, {}, identity},
        {"empty set name", Kind::kMarkerSetMarker, "", "A", 0, 0, false, false, {}, identity},
        {"markers keep no rotation", Kind::kMarkerSetMarker, "Set2", "A", 0, 0, true, true, {5, 5, -5}, identity},
        {"labelled marker ignores names", Kind::kLabelledMarker, "Body", "A", 5, 2, false, false, {4, 5, 6},
         identity},
        {"labelled marker of another model", Kind::kLabelledMarker, "", "", 5, 3, false, false, {}, identity},
        {"unknown kind", 3, "Body", "A", 5, 2, false, false, {}, identity},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new node for each row, so no pose is carried over from the row before.
        MotiveRigidBodyNode node;
        node.m_sourceKind = c.kind;
        node.m_sourceName = c.source;
        node.m_markerName = c.marker;
        node.m_markerId = c.markerId;
        node.m_modelId = c.modelId;
        node.m_flipZ = c.flipZ;
        node.m_flipZRotation = c.flipZRotation;
        RenderContext ctx;
        node.Update(ctx, nullptr);
        EXPECT_EQ(node.m_position.x, c.position.x);
        EXPECT_EQ(node.m_position.y, c.position.y);
        EXPECT_EQ(node.m_position.z, c.position.z);
        EXPECT_EQ(node.m_orientation, c.orientation);
    }
}

TEST(MotiveRigidBodyNodeTest, WithoutAnInitialisedManagerTheNodeSitsAtItsParentsOrigin)
{
    Core::NatNetManager idle([](const std::string&) { return nullptr; });
    MotiveRigidBodyNode node;
    node.m_sourceName = "Body";
    // The node's own position must not show up: x stays 0 below, while the scale of 2 still
    // reaches the world matrix.
    node.m_transform[Node::PositionX].m_currentValue = 9.0f;
    node.m_transform[Node::ScaleY].m_currentValue = 2.0f;
    Node parent;
    parent.m_worldMatrix.SetTranslation(0.0f, 0.0f, 4.0f);
    RenderContext ctx;
    node.UpdateHierarchy(&parent, ctx, nullptr);
    EXPECT_EQ(node.m_position.x, 0.0f);
    EXPECT_EQ(node.m_worldMatrix.m[3][0], 0.0f);
    EXPECT_EQ(node.m_worldMatrix.m[3][2], 4.0f);
    EXPECT_EQ(node.m_worldMatrix.m[1][1], 2.0f);

    // The tracked pose stays what it was even while a connected manager has
    // data, once that manager is not the process's.
    TrackedScene scene;
    {
        // While it lives, this manager takes the place of the scene's as the process's. When the
        // block ends the scene's is current again, and the next update finds the body at x = 1.
        Core::NatNetManager newer([](const std::string&) { return nullptr; });
        node.Update(ctx, nullptr);
        EXPECT_EQ(node.m_position.x, 0.0f);
    }
    node.Update(ctx, nullptr);
    EXPECT_EQ(node.m_position.x, 1.0f);
}

TEST(MotiveRigidBodyNodeTest, TheWorldMatrixIsScaleThenTrackedRotationThenTrackedPositionThenParent)
{
    TrackedScene scene;
    MotiveRigidBodyNode node;
    node.m_sourceName = "Body";
    node.m_transform[Node::ScaleX].m_currentValue = 2.0f;
    node.m_transform[Node::ScaleZ].m_currentValue = 0.5f;
    // The node's own position and rotation take no part.
    node.m_transform[Node::PositionY].m_currentValue = 40.0f;
    node.m_transform[Node::RotationHeading].m_currentValue = 1.0f;

    Core::Matrix scaling, rotation, translation, parentWorld;
    scaling.SetScaling(2.0f, 1.0f, 0.5f);
    rotation.SetRotationQuaternion(Core::Quaternion(kQx, kQy, kQz, kQw));
    translation.SetTranslation(1.0f, 2.0f, 3.0f);
    // Translation sits in row 3, so products apply from left to right. The scale is uneven, so
    // swapping it with the rotation would change the result.
    const Core::Matrix local = scaling * rotation * translation;
    // A turned and shifted parent makes local * parent differ from parent * local.
    parentWorld.SetRotationZ(0.5f);
    parentWorld.m[3][0] = 10.0f;
    Node parent;
    parent.m_worldMatrix = parentWorld;

    RenderContext ctx;
    node.UpdateHierarchy(&parent, ctx, nullptr);
    const Core::Matrix moved = local * parentWorld;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(r * 4 + c);
            EXPECT_FLOAT_EQ(node.m_localTransform.m[r][c], local.m[r][c]);
            EXPECT_FLOAT_EQ(node.m_worldMatrix.m[r][c], moved.m[r][c]);
            // On a node's first evaluation the previous world matrix equals the current one.
            EXPECT_FLOAT_EQ(node.m_prevWorldMatrix.m[r][c], moved.m[r][c]);
        }

    // Update evaluates it without a parent.
    node.Update(ctx, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(node.m_worldMatrix.m[r][c], local.m[r][c]) << r * 4 + c;
}

} // namespace
} // namespace Halvenmark::Scenegraph
