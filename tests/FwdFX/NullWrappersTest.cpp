/*
 * Checks how two null-object wrappers keep document properties, engine node and editor answers in
 * agreement. FwdNode passes its apply mode to the engine node, at first on Initialise and then on
 * each edit. FwdExposedNullNode holds a placement of seven channels, position x, y, z followed by
 * quaternion x, y, z, w, and keeps it in step with the separate position and rotation properties
 * under "Transform". The fixture writes one side and reads the other, so the conversion is tested
 * in both directions.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/Geometry/FwdExposedNullNode.h"
#include "FwdFX/Geometry/FwdNode.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::Number;

// The rotation properties hold radians, so expected angles are fractions of this: 30 degrees is
// kPi / 6.
constexpr float kPi = 3.14159265358979f;
constexpr const char* kExposed = "Exposable Position Rotation";

TEST(FwdNodeTest, ApplyModeListsItsChoicesAndReachesTheEngine)
{
    Core::Ref<FwdNode> node = Core::MakeRefAdopted(new FwdNode());
    const char* mode = "Transform Modifier Apply Mode";
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Attributes", mode).m_widget, 3);
    const FXBase::PropertyQuery options = Ask(*node, FXBase::kQueryOptions, "Attributes", mode);
    // The size is asserted before the loop indexes the options.
    ASSERT_EQ(options.m_options.size(), 3u);
    const char* labels[] = {"Replace", "Add To World", "Add To Local"};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(options.m_options[i].value, i);
        EXPECT_EQ(options.m_options[i].label, labels[i]);
    }
    // Other properties still get the base answers.
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Inherit Transform Channels", "Scale X").m_widget, 7);

    Edit(*node, "Attributes", mode, 2.0f);
    // Before Initialise the edit stays in the document and the engine keeps its own mode.
    // Initialise carries the waiting value 2 across, and the later edit to 1 arrives at once.
    EXPECT_EQ(node->GetNode().m_transformModifierMode, Scenegraph::Node::ReplaceWorld);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(node->GetNode().m_transformModifierMode, Scenegraph::Node::AddToLocal);
    Edit(*node, "Attributes", mode, 1.0f);
    EXPECT_EQ(node->GetNode().m_transformModifierMode, Scenegraph::Node::AddToWorld);

    // A transformable engine node handed in takes the mode instead.
    Scenegraph::Node other;
    // The mode goes to the node passed in, even though it is not the wrapper's own engine node.
    node->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_transformModifierMode, Scenegraph::Node::AddToWorld);
}

// A new fixture object is made for each test, so every test starts with a fresh node. It is not
// initialised until a test does so.
class FwdExposedNullNodeTest : public ::testing::Test
{
protected:
    // The change is reported once, after the seven channels are in place, so the wrapper converts
    // a complete quaternion and not a half-written one. The array reference fixes the length at
    // seven.
    void SetExposed(const float (&values)[7])
    {
        FXBase::PropertyNumber* exposed = Number(*m_node, "Attributes", kExposed);
        for (uint32_t i = 0; i < 7; ++i)
            exposed->SetChannelValue(values[i], i);
        m_node->OnPropertyChanged(exposed);
    }
    float Transform(const char* name) { return Number(*m_node, "Transform", name)->GetChannelValue(0); }
    float Exposed(uint32_t channel) { return Number(*m_node, "Attributes", kExposed)->GetChannelValue(channel); }

    Core::Ref<FwdExposedNullNode> m_node = Core::MakeRefAdopted(new FwdExposedNullNode());
};

TEST_F(FwdExposedNullNodeTest, StartsAsIdentityAndNamesItself)
{
    std::string name;
    EXPECT_EQ(m_node->GetName(name), "Exposable Null");
    EXPECT_STREQ(m_node->GetNodeTypeName(), "Exposable Null");
    const float identity[] = {0, 0, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(Exposed(i), identity[i]);
    // Sending the identity again runs the conversion to angles, which the starting values alone do
    // not prove.
    SetExposed({0, 0, 0, 0, 0, 0, 1});
    for (const char* channel : {"Rotation Heading", "Rotation Pitch", "Rotation Bank"})
    {
        EXPECT_FALSE(std::isnan(Transform(channel))) << channel;
        EXPECT_EQ(Transform(channel), 0.0f) << channel;
    }
    // A zero quaternion (nothing set) gives no NaN either.
    SetExposed({0, 0, 0, 0, 0, 0, 0});
    // Just the absence of NaN is required here; the test does not fix which angles a zero
    // quaternion gives.
    for (const char* channel : {"Rotation Heading", "Rotation Pitch", "Rotation Bank"})
        EXPECT_FALSE(std::isnan(Transform(channel))) << channel;
}

TEST_F(FwdExposedNullNodeTest, PlacementAndTransformFollowEachOther)
{
    SetExposed({1, 2, 3, 0, 0, 0, 1});
    EXPECT_EQ(Transform("Position X"), 1.0f);
    EXPECT_EQ(Transform("Position Y"), 2.0f);
    EXPECT_EQ(Transform("Position Z"), 3.0f);
    EXPECT_EQ(m_node->GetTransformValue(FwdBaseNode::kPositionZ), 3.0f);

    // A quaternion holds the half angle: for 30 degrees that is 15, or kPi / 12, giving s of about
    // 0.259 and c of about 0.966.
    const float s = std::sin(kPi / 12.0f), c = std::cos(kPi / 12.0f);
    struct Axis
    {
        const char* name;
        float quaternion[4];
    };
    // 30 degrees about each axis, and the rotation it is stored as.
    const Axis axes[] = {
        {"Rotation Heading", {0, s, 0, c}},
        {"Rotation Pitch", {s, 0, 0, c}},
        {"Rotation Bank", {0, 0, s, c}},
    };
    for (const Axis& axis : axes)
    {
        SCOPED_TRACE(axis.name);
        SetExposed({0, 0, 0, axis.quaternion[0], axis.quaternion[1], axis.quaternion[2], axis.quaternion[3]});
        // Comparing addresses picks out the axis under test. It works because both loops take
        // references into the same array; with copies it would never match.
        for (const Axis& other : axes)
            EXPECT_NEAR(Transform(other.name), &other == &axis ? kPi / 6.0f : 0.0f, 1e-5f) << other.name;

        // And back: the transform edit rebuilds the same quaternion.
        SetExposed({0, 0, 0, 0, 0, 0, 1});
        // The placement was just reset to identity, so the quaternion checked below can come from
        // this edit alone.
        Edit(*m_node, "Transform", axis.name, kPi / 6.0f);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(Exposed(3 + i), axis.quaternion[i], 1e-5f) << i;
        // Leaves no rotation behind for the steps that follow.
        Edit(*m_node, "Transform", axis.name, 0.0f);
    }

    Edit(*m_node, "Transform", "Position Y", 9.0f);
    EXPECT_EQ(Exposed(1), 9.0f);
}

TEST_F(FwdExposedNullNodeTest, HeadingBeyondAQuarterTurnFoldsBack)
{
    // 120 degrees about y comes back as 60 (the arcsine's range).
    const float s = std::sin(kPi / 3.0f), c = std::cos(kPi / 3.0f);
    // The half angle is 60 degrees, so s is about 0.866 and c is 0.5. The sine of the full angle
    // is 2 * s * c, about 0.866, and its arcsine is 60 degrees; 120 has the same sine and cannot
    // be told apart.
    SetExposed({0, 0, 0, 0, s, 0, c});
    EXPECT_NEAR(Transform("Rotation Heading"), kPi / 3.0f, 1e-5f);
}

TEST_F(FwdExposedNullNodeTest, EngineTakesPlacementAndFlipWithoutChangingTheDocument)
{
    ASSERT_TRUE(m_node->Initialise());
    // The quaternion has unit length, since 0.36 + 0.64 = 1, so the engine can be expected to hold
    // the same numbers.
    SetExposed({1, 2, 3, 0, 0.6f, 0, 0.8f});
    Edit(*m_node, "Attributes", "Flip Z Axis", 1.0f);
    const Scenegraph::ExposedNullNode& engine = m_node->GetNode();
    // The flip travels as a separate flag. The position stays at 3 in the engine and the document
    // and is not negated to -3.
    EXPECT_EQ(engine.m_exposedPosition.z, 3.0f);
    EXPECT_EQ(engine.m_exposedRotation.y, 0.6f);
    EXPECT_EQ(engine.m_exposedRotation.w, 0.8f);
    EXPECT_EQ(engine.m_flipZ, 1);
    EXPECT_EQ(Exposed(2), 3.0f);
    EXPECT_EQ(Transform("Position Z"), 3.0f);
}

TEST_F(FwdExposedNullNodeTest, AnswersItsQueries)
{
    struct Case
    {
        int32_t kind;
        const char* group;
        const char* name;
    };
    // Not exposable: the placement channels of the transform.
    for (const char* name :
         {"Position X", "Position Y", "Position Z", "Rotation Heading", "Rotation Pitch", "Rotation Bank"})
        EXPECT_FALSE(Ask(*m_node, FXBase::kQueryExposable, "Transform", name).m_kind15Flag) << name;
    // Scale has no channel in the seven-channel placement, and unlike position and rotation it
    // stays exposable.
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryExposable, "Transform", "Scale X").m_kind15Flag);
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryExposable, "Attributes", kExposed).m_kind15Flag);

    EXPECT_FALSE(Ask(*m_node, FXBase::kQueryFlag14, "Transform", "Scale Y").m_kind14Flag);
    EXPECT_FALSE(Ask(*m_node, FXBase::kQueryFlag14, "Inherit Transform Channels", "Inherit Time").m_kind14Flag);
    // "Scale Y" above and "Position X" here are in one group but answer differently, so the answer
    // depends on the property and not on its group.
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryFlag14, "Transform", "Position X").m_kind14Flag);

    FXBase::PropertyQuery animatable = Ask(*m_node, FXBase::kQueryAnimatable, "Transform", "Position X");
    EXPECT_FALSE(animatable.m_animatable);
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, "Attributes", "Flip Z Axis").m_widget, 7);
    EXPECT_EQ(Ask(*m_node, FXBase::kQueryWidget, "Attributes", kExposed).m_widget, 14);
    EXPECT_TRUE(Ask(*m_node, FXBase::kQueryIsAngle, "Transform", "Rotation Bank").m_isAngle);
}

} // namespace
} // namespace Halvenmark::FwdFX
