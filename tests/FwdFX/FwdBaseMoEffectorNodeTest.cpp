/*
 * Checks how an effector wrapper publishes falloff settings, answers queries about them and
 * carries them to the engine effector it holds. TestEffector adds a few properties to the base
 * wrapper and exposes its engine as a member, so tests edit by group and property name and then
 * read the engine. Two routes are kept apart: envelope settings are bound to the engine and share
 * their keys with it, while plain values such as the falloff mode are copied by the engine update,
 * which takes effect once the node is initialised.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/FwdBaseMoEffectorNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kFalloff;

// An effector wrapper with the effector transform that derived effectors
// declare.
class TestEffector : public FwdBaseMoEffectorNode
{
public:
    // The properties are bound to members by address. The member initialisers have run by the time
    // this body starts, so they cannot overwrite anything that adding the properties stores. The
    // group and property names matter too, because the envelope lookup tested below goes by them.
    TestEffector(const char* typeName, bool infiniteFalloff) : FwdBaseMoEffectorNode(typeName, infiniteFalloff)
    {
        AddFloatProperty(kEffectorTransformGroup, "Position X", "0", &m_effectorPositionX);
        AddFloatProperty(kEffectorTransformGroup, "Rotation Bank", "0", &m_effectorBank);
        AddIntProperty("Attributes", "Update Time Mode", "0", &m_updateTimeMode);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    // Both getters return the same object, once as a general node and once as an effector; the two
    // must stay in step.
    Scenegraph::BaseMoEffectorNode* GetEngineEffector() override { return &m_engine; }

    Scenegraph::BaseMoEffectorNode m_engine;
    float m_effectorPositionX = 0.0f;
    float m_effectorBank = 0.0f;
    int32_t m_updateTimeMode = 0;
};

// Asks the wrapper whether a falloff setting applies in its present state. The answer is worked
// out per query, so it changes with the falloff mode without any refresh.
bool Enabled(FXBase::PropertyManager& node, const char* name)
{
    return Ask(node, FXBase::kQueryFlag12, kFalloff, name).m_kind12Flag;
}

TEST(FwdBaseMoEffectorNodeTest, NewEffectorsTakeTheirNameAndDefaultFalloff)
{
    Core::Ref<TestEffector> plain = Core::MakeRefAdopted(new TestEffector("Plain Effector", false));
    // The flag passed as the second argument chooses the starting falloff mode: true gives 0,
    // infinite, and false gives 6, sphere.
    Core::Ref<TestEffector> quantise = Core::MakeRefAdopted(new TestEffector("Quantise Effector", true));
    EXPECT_EQ(plain->GetName(), "Plain Effector");
    EXPECT_EQ(plain->GetColour(), 0x7DAA78u);
    EXPECT_EQ(plain->GetFalloffMode(), 6);
    EXPECT_EQ(quantise->GetFalloffMode(), 0);
    // Scene-node groups first, then the effector's.
    ASSERT_GE(plain->GetNumGroups(), 4);
    // Positions 0 and 1 belong to the scene-node base, so the effector's groups begin at 2. The
    // size check above keeps these lookups within the list.
    EXPECT_EQ(plain->GetGroup(2)->GetName(), "Attributes");
    EXPECT_EQ(plain->GetGroup(3)->GetName(), kFalloff);
    const FXBase::PropertyNumber* falloff = Testing::Number(*plain, kFalloff, "Falloff");
    EXPECT_EQ(falloff->GetRangeMin(), 0.0f);
    EXPECT_EQ(falloff->GetRangeMax(), 10.0f);
}

TEST(FwdBaseMoEffectorNodeTest, FalloffSettingsFollowTheFalloffMode)
{
    // Starts in mode 0, the same as the first row.
    Core::Ref<TestEffector> node = Core::MakeRefAdopted(new TestEffector("Quantise Effector", true));
    const struct
    {
        int32_t mode;
        bool falloffAndInvert; // "Falloff", "Inner Falloff", "Falloff Power", "Invert Falloff"
        bool size;
        bool axis;
    } cases[] = {
        {0, false, false, false}, // infinite
        {1, true, true, false},   // box
        {5, true, true, true},    // linear
        {6, true, false, false},  // sphere
    };
    // One node goes through all rows, so settings have to switch off as well as on. Going from 5
    // to 6, for example, must disable the axis again while "Falloff" stays enabled.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Edit takes numbers as float, also for a property that holds a whole number.
        Edit(*node, kFalloff, "Falloff Mode", float(c.mode));
        for (const char* name : {"Falloff", "Inner Falloff", "Falloff Power", "Invert Falloff"})
            EXPECT_EQ(Enabled(*node, name), c.falloffAndInvert) << name;
        EXPECT_EQ(Enabled(*node, "Falloff Size"), c.size);
        EXPECT_EQ(Enabled(*node, "Linear Falloff Axis"), c.axis);
    }
}

TEST(FwdBaseMoEffectorNodeTest, ChoicesAndSwitches)
{
    Core::Ref<TestEffector> node = Core::MakeRefAdopted(new TestEffector("Plain Effector", false));
    const auto modes = Ask(*node, FXBase::kQueryOptions, kFalloff, "Falloff Mode").m_options;
    // The choices are not sorted by value, so a position in the list is not a mode: position 1 is
    // "Linear" with value 5, and "Box", value 1, comes last. Compare by value, not by index.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "Infinite"}, {5, "Linear"}, {6, "Sphere"}, {9, "Procedural"}, {1, "Box"}};
    // Stops the test if the sizes differ, since the loop indexes both lists.
    ASSERT_EQ(modes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(modes[i].value, expected[i].first);
        EXPECT_EQ(modes[i].label, expected[i].second);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryOptions, "Attributes", "Space").m_options.at(1).label, "Cloner");
    EXPECT_EQ(Ask(*node, FXBase::kQueryOptions, kFalloff, "Linear Falloff Axis").m_options.at(5).label, "-Z");
    EXPECT_EQ(Ask(*node, FXBase::kQueryOptions, "Attributes", "Update Time Mode").m_options.at(1).label,
              "Running / Loopable");
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kFalloff, "Falloff Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kFalloff, "Invert Falloff").m_widget, 7);
    // The scene-node base still answers for the rest.
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, kFalloff, "Falloff").m_step, 0.01f);
}

TEST(FwdBaseMoEffectorNodeTest, FalloffIsBoundAtOnceAndTheModeCopiedByTheEditsEngineUpdate)
{
    Core::Ref<TestEffector> node = Core::MakeRefAdopted(new TestEffector("Plain Effector", false));
    Scenegraph::BaseMoEffectorNode& engine = node->m_engine;
    // These three edits change the wrapper alone. The engine still reports its own default of 6
    // below, and Initialise then brings over mode 1, size component 2 and the space together.
    Edit(*node, kFalloff, "Falloff Mode", 1.0f);
    Edit(*node, kFalloff, "Falloff Size", 3.0f, 2);
    Edit(*node, "Attributes", "Space", 1.0f);
    // Not initialised: members only.
    EXPECT_EQ(engine.m_falloffMode, 6);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(engine.m_falloffMode, 1);
    EXPECT_EQ(engine.m_falloffSize[2], 3.0f);
    EXPECT_EQ(engine.m_space, 1);

    // With the node initialised, the edit itself runs the engine update, so the new mode is there
    // when Edit returns.
    Edit(*node, kFalloff, "Falloff Mode", 5.0f);
    EXPECT_EQ(engine.m_falloffMode, 5);
    Edit(*node, kFalloff, "Invert Falloff", 1.0f);
    EXPECT_EQ(engine.m_invertFalloff, 1);

    // Keys on "Falloff" drive the engine envelope through the shared set,
    // with no further copy.
    FXBase::PropertyNumber* falloff = Testing::Number(*node, kFalloff, "Falloff");
    const float first[] = {2.0f};
    const float second[] = {4.0f};
    // Two keys, value 2 at 0 and value 4 at 100, are written straight to the property, and the
    // change is then reported by hand.
    falloff->SetValuesAt(0, first, true, 3, true);
    falloff->SetValuesAt(100, second, true, 3, true);
    node->OnPropertyChanged(falloff);
    // Compares the key sets themselves, not just the values: both sides must refer to the same
    // one.
    EXPECT_EQ(engine.m_falloff.GetKeyframes(), falloff->GetKeyframes());
    engine.m_falloff.Update(0.5f);
    // Halfway between the keys the value is 2 + 0.5 * (4 - 2) = 3. The tolerance allows for
    // rounding in the interpolation.
    EXPECT_NEAR(engine.m_falloff.GetCurrentValue(), 3.0f, 1e-4f);
    Edit(*node, "Attributes", "Blend Amount", 0.5f);
    EXPECT_EQ(engine.m_blendAmount.GetValue(), 0.5f);
}

TEST(FwdBaseMoEffectorNodeTest, EffectorTransformPropertiesMapToTheEffectorEnvelopes)
{
    Core::Ref<TestEffector> node = Core::MakeRefAdopted(new TestEffector("Plain Effector", false));
    // "Position X" exists both in the effector's group and in "Transform", so the lookup has to
    // take the group into account. The effector's goes to slot 0 of its own transform array, the
    // other to the node's transform envelope.
    EXPECT_EQ(node->GetPropertyEnvelope(node->FindProperty(FwdBaseMoEffectorNode::kEffectorTransformGroup, "Position X")),
              &node->m_engine.m_effectorTransform[0]);
    EXPECT_EQ(node->GetPropertyEnvelope(node->FindProperty(FwdBaseMoEffectorNode::kEffectorTransformGroup, "Rotation Bank")),
              &node->m_engine.m_effectorTransform[5]);
    // The node's own transform keeps its own envelope.
    EXPECT_EQ(node->GetPropertyEnvelope(node->FindProperty("Transform", "Position X")),
              node->m_engine.GetTransformEnvelope(Scenegraph::Node::PositionX));
    EXPECT_EQ(node->GetPropertyEnvelope(node->FindProperty(kFalloff, "Falloff Power")), &node->m_engine.m_falloffPower);
}

TEST(FwdBaseMoEffectorNodeTest, EffectorStandInIsATransformableNodeOfItsOwnKind)
{
    // Uses the engine class without a wrapper. It must count as its own kind and as a scene node,
    // since code that asks for either type has to accept it.
    Scenegraph::BaseMoEffectorNode effector;
    EXPECT_TRUE(effector.IsAKindOf(Scenegraph::BaseMoEffectorNode::m_nodeTypeId));
    EXPECT_TRUE(effector.IsAKindOf(Scenegraph::Node::m_nodeTypeId));
    // Name lookup and array order have to agree: slot 8 is the Z scale here, as slots 0 and 5 are
    // X position and bank in the wrapper test above.
    EXPECT_EQ(effector.GetEnvelope("Effector Scale Z"), &effector.m_effectorTransform[8]);
    EXPECT_EQ(effector.GetEnvelope("Blend Amount"), &effector.m_blendAmount);
}

} // namespace
} // namespace Halvenmark::FwdFX
