/*
 * Exercises three modifier wrappers from the document side and reads the outcome on the engine
 * node that GetNode returns. Values travel down from properties to engine fields: text loaded
 * before Initialise waits in the document until that call, while an edit made after it arrives
 * straight away. One value travels back up, when Update brings the engine's m_value into the
 * "Current Value" property. Where a running engine would have produced a result, the tests write
 * the engine field by hand.
 */
#include "FwdFX/Modifiers/FwdEnvelopeModifiers.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Modifiers/MathModifierNode.h"

// The scheme every value-modifier wrapper follows, shown on the three
// envelope modifiers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::CreateRow;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

constexpr const char* kTrigger = "Trigger Attributes";

// A property that is not found gives a marker text instead of a null dereference, so a wrong group
// or name shows up as a readable mismatch.
std::string ValueText(FXBase::PropertyManager& node, const char* group, const char* name)
{
    FXBase::Property* property = node.FindProperty(group, name);
    return property ? property->GetValueString() : std::string("<missing>");
}

TEST(EnvelopeModifierWrappersTest, RowsCreateTheWrappersWithTheModifierLook)
{
    struct Case
    {
        int32_t row;
        const char* name;
    };
    for (const Case& c : {Case{169, "Envelope Modifier"}, Case{179, "Smooth Envelope Modifier"},
                          Case{185, "Triggerable Envelope Modifier"}})
    {
        const NodeTypeRow* row = GetNodeTypeRow(c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->colour, 0x00BBFFu);
        // The same colour in decimal: 0xBB * 256 + 0xFF = 187 * 256 + 255 = 48127.
        EXPECT_EQ(row->colour, 48127u);
        Core::Ref<FXBase::Node> node = CreateRow(c.row);
        auto* wrapper = dynamic_cast<FwdBaseModifier*>(node.Get());
        ASSERT_NE(wrapper, nullptr) << c.name;
        EXPECT_STREQ(wrapper->GetNodeTypeName(), c.name);
        EXPECT_EQ(node->GetNodeShape(), 5);
    }
    // Built directly, without a row, the node reports 0xFFFFAA, while its row holds 0x00BBFF. The
    // two colours are separate values, and changing one must not be expected to change the other.
    Core::Ref<FwdEnvelopeModifierNode> directHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& direct = *directHeld;
    EXPECT_EQ(direct.GetColour(), 0xFFFFAAu);
    EXPECT_EQ(direct.GetName(), "Envelope Modifier");
}

TEST(EnvelopeModifierWrappersTest, CurrentValueShowsTheEngineResultAfterAFrame)
{
    Core::Ref<FwdEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& wrapper = *wrapperHeld;
    EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Current Value")->GetChannelValue(0), 0.0f);
    ASSERT_TRUE(wrapper.Initialise());
    // Stands in for the result of an engine frame. 0.125 has an exact binary form, so the property
    // can be compared with EXPECT_EQ, and its text shows six decimals.
    wrapper.GetNode().m_value = 0.125f;
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_EQ(ValueText(wrapper, kAttributes, "Current Value"), "0.125000");
    EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Current Value")->GetChannelValue(0), 0.125f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryComputedValue, kAttributes, "Current Value").m_kind13Flag);
}

TEST(EnvelopeModifierWrappersTest, EditOnAnInitialisedWrapperReachesTheEngineAtOnce)
{
    Core::Ref<FwdSmoothEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdSmoothEnvelopeModifierNode());
    FwdSmoothEnvelopeModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    // Edits carry floats even for choices and switches; the engine field holds the whole number,
    // here 2.0 as 2. No Update or UpdateEngineNode call stands between the edit and the check,
    // because the edit itself has to push the value.
    Edit(wrapper, kAttributes, "Operation", 2.0f);
    EXPECT_EQ(wrapper.GetNode().m_operation, 2);
    Edit(wrapper, kAttributes, "Restore Values", 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_restoreValues, 0);
}

TEST(EnvelopeModifierWrappersTest, LoadedValuesReachTheEngineOnlyAtInitialise)
{
    Core::Ref<FwdTriggerableEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdTriggerableEnvelopeModifierNode());
    FwdTriggerableEnvelopeModifierNode& wrapper = *wrapperHeld;
    // The loaded numbers all differ from 0, the value the two fields checked before Initialise
    // still hold. That difference is what shows that loading left the engine alone and that
    // Initialise carried the values over.
    Load(wrapper, kAttributes, "Operation", "3");
    Load(wrapper, kTrigger, "Trigger Mode", "2");
    Load(wrapper, kTrigger, "Instant Retrigger", "1");
    EXPECT_EQ(wrapper.GetNode().m_operation, 0);
    EXPECT_EQ(wrapper.GetNode().m_triggerMode, 0);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetNode().m_operation, 3);
    EXPECT_EQ(wrapper.GetNode().m_triggerMode, 2);
    EXPECT_EQ(wrapper.GetNode().m_retrigger, 1);
}

TEST(EnvelopeModifierWrappersTest, ChoiceKeysHoldAndNumberKeysInterpolate)
{
    Core::Ref<FwdEnvelopeModifierNode> envelopeHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& envelope = *envelopeHeld;
    Core::Ref<FwdTriggerableEnvelopeModifierNode> triggerableHeld = Core::MakeRefAdopted(new FwdTriggerableEnvelopeModifierNode());
    FwdTriggerableEnvelopeModifierNode& triggerable = *triggerableHeld;
    // Picking from a list has no meaningful value between two entries, so the choices report that
    // they cannot be animated, while the plain numbers "Value" and "Trigger" report that they can.
    EXPECT_FALSE(Ask(envelope, FXBase::kQueryAnimatable, kAttributes, "Incoming Operation").m_animatable);
    EXPECT_FALSE(Ask(envelope, FXBase::kQueryAnimatable, kAttributes, "Operation").m_animatable);
    EXPECT_TRUE(Ask(envelope, FXBase::kQueryAnimatable, kAttributes, "Value").m_animatable);
    EXPECT_FALSE(Ask(triggerable, FXBase::kQueryAnimatable, kTrigger, "Trigger Mode").m_animatable);
    EXPECT_TRUE(Ask(triggerable, FXBase::kQueryAnimatable, kTrigger, "Trigger").m_animatable);
    EXPECT_EQ(Ask(triggerable, FXBase::kQueryWidget, kTrigger, "Trigger Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(triggerable, FXBase::kQueryWidget, kTrigger, "Instant Retrigger").m_widget, 7);
    EXPECT_EQ(Ask(triggerable, FXBase::kQueryStep, kTrigger, "Trigger").m_step, 0.01f);

    const FXBase::PropertyQuery incoming = Ask(envelope, FXBase::kQueryOptions, kAttributes, "Incoming Operation");
    // A wrong count ends the test here, before the index below could run past the end of the
    // vector. The same guard stands before the two later lookups.
    ASSERT_EQ(incoming.m_options.size(), 7u);
    EXPECT_EQ(incoming.m_options[6].label, "Positive Modulo (with Threshold)");
    const FXBase::PropertyQuery operations = Ask(envelope, FXBase::kQueryOptions, kAttributes, "Operation");
    ASSERT_EQ(operations.m_options.size(), 4u);
    EXPECT_EQ(operations.m_options[3].label, "Replace");
    const FXBase::PropertyQuery modes = Ask(triggerable, FXBase::kQueryOptions, kTrigger, "Trigger Mode");
    ASSERT_EQ(modes.m_options.size(), 4u);
    EXPECT_EQ(modes.m_options[2].label, "On Change To True");
}

TEST(EnvelopeModifierWrappersTest, KeysOnValueReachTheEngineEnvelope)
{
    Core::Ref<FwdEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& wrapper = *wrapperHeld;
    FXBase::Property* value = wrapper.FindProperty(kAttributes, "Value");
    ASSERT_NE(value, nullptr);
    // The keyframes exist before Initialise, so it is that call which has to hand them to the
    // engine envelope; no edit follows that could do it instead.
    ASSERT_TRUE(value->CreateKeyframes(false));
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetNode().m_valueEnvelope.GetKeyframes(), value->GetKeyframes());
}

TEST(EnvelopeModifierWrappersTest, AnEngineNodeOfTheWrongTypeIsIgnoredForTheOwnOne)
{
    Core::Ref<FwdEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Incoming Operation", 4.0f);
    Scenegraph::MathModifierNode other;
    // MathModifierNode has an m_function of its own, so its starting value is kept for comparison.
    // A write to the wrong type would show as a change from it, while the wrapper's own node must
    // read the edited 4.
    const int32_t function = other.m_function;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_function, function);
    EXPECT_EQ(wrapper.GetNode().m_function, 4);

    Scenegraph::EnvelopeModifierNode given;
    // A node of the matching type receives the 4 although nothing was edited since it was made:
    // the call writes the document's present state, not just pending changes.
    wrapper.UpdateEngineNode(&given);
    EXPECT_EQ(given.m_function, 4);
}

TEST(EnvelopeModifierWrappersTest, ResetStateClearsTheSmoothing)
{
    Core::Ref<FwdSmoothEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdSmoothEnvelopeModifierNode());
    FwdSmoothEnvelopeModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    // Non-zero values are planted after Initialise, as fields that were already zero would pass
    // the checks below even if the event did nothing.
    wrapper.GetNode().m_smoothedValue = 0.75f;
    wrapper.GetNode().m_integral = 3.0;
    FXBase::ResetStateEvent reset;
    wrapper.HandleEvent(&reset);
    EXPECT_EQ(wrapper.GetNode().m_smoothedValue, 0.0f);
    EXPECT_EQ(wrapper.GetNode().m_integral, 0.0);
}

// GoogleTest requires the tests of one suite to share a fixture class, so the test that needs
// m_factories gets a suite name of its own instead of joining the plain TEST cases.
class EnvelopeModifierProjectTest : public Testing::ProjectFixture
{
};

TEST_F(EnvelopeModifierProjectTest, TheFactoryKeepsTheModifierNodeColour)
{
    // The Ref adopts the reference CreateEffect returns, so it takes no additional one and
    // releases the node when the test ends.
    Core::Ref<FXBase::Node> node(m_factories->CreateEffect("DFA78429-A87E-4BA3-8790-C03582DB3C70"), Core::AdoptRef);
    ASSERT_NE(node, nullptr);
    // This matches the colour of a directly built node, not the 0x00BBFF of the type's row, so
    // creation through the factory must not paint the row colour over it.
    EXPECT_EQ(node->GetColour(), 0xFFFFAAu);
    EXPECT_EQ(node->GetNodeShape(), 5);
}

TEST(EnvelopeModifierWrappersTest, AnUnchangedResultKeepsItsText)
{
    Core::Ref<FwdEnvelopeModifierNode> wrapperHeld = Core::MakeRefAdopted(new FwdEnvelopeModifierNode());
    FwdEnvelopeModifierNode& wrapper = *wrapperHeld;
    ASSERT_TRUE(wrapper.Initialise());
    wrapper.GetNode().m_value = 0.5f;
    wrapper.Update(FXBase::UpdateContext());
    // The second call sees the same 0.5 and must leave "0.500000" standing. The change to -2
    // afterwards proves that skipping equal results does not also block a new one.
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_EQ(ValueText(wrapper, kAttributes, "Current Value"), "0.500000");
    wrapper.GetNode().m_value = -2.0f;
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_EQ(ValueText(wrapper, kAttributes, "Current Value"), "-2.000000");
}

} // namespace
} // namespace Halvenmark::FwdFX
