/*
 * Checks how a bone wrapper passes its settings to the engine bone and how the rest-pose actions
 * walk along child links. The first test takes one bone from the registry and edits it alone. The
 * second builds a linked chain inside a layer, gives the bones distinct transforms, then records
 * and resets from the root and reads the properties back. Initialise comes before the edits that
 * are expected in the engine.
 */
#include "FwdFX/Geometry/FwdBone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"
#include "FwdFX/Geometry/FwdNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// "Bone": the settings its engine bone receives, and the rest-pose actions
// on a chain of bones.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Edit;

// Reads a property through its text form. A missing property is a non-fatal failure and yields 0,
// so the remaining checks still run; text that does not start with a number makes std::stof throw.
float Value(FXBase::PropertyManager& node, const char* group, const char* name)
{
    FXBase::Property* property = node.FindProperty(group, name);
    EXPECT_NE(property, nullptr) << name;
    return property ? std::stof(property->GetValueString()) : 0.0f;
}

TEST(BoneWrapperTest, LimitsReachTheEngineInRadians)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("4AA32E3F-8379-4DD2-BF36-18861BD96A5B");
    auto* bone = dynamic_cast<FwdBone*>(node.Get());
    ASSERT_NE(bone, nullptr);
    ASSERT_TRUE(bone->Initialise());
    EXPECT_EQ(bone->GetName(), "Bone");
    // The last argument picks the channel: 0 is the lower limit and 1 the upper. The engine value
    // is degrees times pi / 180, so -90 becomes -1.5707964 and 45 becomes 0.7853982.
    Edit(*bone, "Limits", "Heading Limits", -90.0f, 0);
    Edit(*bone, "Limits", "Heading Limits", 45.0f, 1);
    Edit(*bone, "Attributes", "Rest Heading", 30.0f);
    Edit(*bone, "Attributes", "Bone Strength", 2.5f);
    Edit(*bone, "Attributes", "Weightmap Only", 1.0f);
    Fwd::Bone& engine = bone->GetNode();
    EXPECT_FLOAT_EQ(engine.m_headingLimits[0], -1.5707964f);
    EXPECT_FLOAT_EQ(engine.m_headingLimits[1], 0.7853982f);
    // Unchanged limits: -360 and 360 degrees.
    EXPECT_FLOAT_EQ(engine.m_pitchLimits[1], 6.2831855f);
    // The rest rotation stays in degrees.
    EXPECT_FLOAT_EQ(engine.m_restDirection.x, 30.0f);
    EXPECT_FLOAT_EQ(engine.m_strength, 2.5f);
    EXPECT_EQ(engine.m_weightMapOnly, 1);
    std::vector<std::string> actions;
    bone->GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Record Rest Pose", "Reset To Rest Pose"}));
}

// Root bone -> bone -> null node -> bone: recording on the root records the
// first two; the null node ends the chain.
TEST(BoneWrapperTest, RecordingTheRootRecordsTheChainUntilAnotherNodeType)
{
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    auto* root = new FwdBone();
    auto* middle = new FwdBone();
    auto* null = new FwdNode();
    auto* beyond = new FwdBone();
    std::vector<FXBase::Node*> nodes = {root, middle, null, beyond};
    for (FXBase::Node* node : nodes)
    {
        node->GenerateNewGuid();
        ASSERT_TRUE(layer->AddNode(node));
        // Drops the reference that came from new. The layer keeps the node alive from here on, so
        // the raw pointers above are usable as long as the layer exists.
        node->Release();
        ASSERT_TRUE(node->Initialise());
    }
    root->AddChildLink(middle);
    middle->AddChildLink(null);
    null->AddChildLink(beyond);
    layer->RebuildNodeMaps();
    // Root, middle and beyond get X = 1, 2, 3 and headings of 10, 20, 30, so a value read later
    // tells which bone it came from.
    float x = 1.0f;
    for (FwdBone* bone : {root, middle, beyond})
    {
        Edit(*bone, "Transform", "Position X", x);
        Edit(*bone, "Transform", "Rotation Heading", 10.0f * x);
        x += 1.0f;
    }
    // No engine child bone: the rest length stays.
    Edit(*root, "Attributes", "Rest Length", 4.0f);

    root->RunAction(FwdBone::kRecordRestPose, nullptr);
    EXPECT_FLOAT_EQ(Value(*root, "Attributes", "Rest Position X"), 1.0f);
    EXPECT_FLOAT_EQ(Value(*root, "Attributes", "Rest Heading"), 10.0f);
    EXPECT_FLOAT_EQ(Value(*root, "Attributes", "Rest Length"), 4.0f);
    EXPECT_FLOAT_EQ(Value(*middle, "Attributes", "Rest Position X"), 2.0f);
    // Still the default although this bone stands at 3: the recording did not pass the null node.
    EXPECT_FLOAT_EQ(Value(*beyond, "Attributes", "Rest Position X"), 0.0f);
    EXPECT_FLOAT_EQ(root->GetNode().m_restPosition.x, 1.0f);

    // Back to the rest pose after the transform moved.
    Edit(*middle, "Transform", "Position X", 9.0f);
    root->RunAction(FwdBone::kResetToRestPose, nullptr);
    // The middle bone returns from 9 to the recorded 2. The bone beyond keeps 3; had the reset
    // reached it, its unrecorded rest position would have put it at 0.
    EXPECT_FLOAT_EQ(Value(*middle, "Transform", "Position X"), 2.0f);
    EXPECT_FLOAT_EQ(Value(*beyond, "Transform", "Position X"), 3.0f);

    // Outside a document nothing happens.
    FwdBone lone;
    Edit(lone, "Transform", "Position X", 5.0f);
    lone.RunAction(FwdBone::kRecordRestPose, nullptr);
    EXPECT_FLOAT_EQ(Value(lone, "Attributes", "Rest Position X"), 0.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
