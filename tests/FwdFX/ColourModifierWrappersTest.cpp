/*
 * Edits go in through the wrapper's properties by group, name and, for a colour, component index,
 * and come out on the engine node the wrapper owns. Envelope results are read only after
 * UpdateEnvelopes or Evaluate has run on that node, so the tests keep the order Initialise, Edit,
 * update, read. The last test instead hands the wrapper a separate engine node and checks that the
 * edited values arrive there too.
 */
#include "FwdFX/Modifiers/FwdColourModifiers.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The colour and colour-correct wrappers: their rows create them, and their
// properties drive the engine envelopes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::CreateRow;
using Testing::Edit;
using Testing::kAttributes;

TEST(ColourModifierWrappersTest, RowsCreateTheWrappers)
{
    Core::Ref<FXBase::Node> colour = CreateRow(43);
    Core::Ref<FXBase::Node> correct = CreateRow(180);
    // A dynamic_cast of a null pointer gives null, so this check fails both for a row that creates
    // nothing and for one that creates another class.
    EXPECT_NE(dynamic_cast<FwdColourNode*>(colour.Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdColourCorrectModifierNode*>(correct.Get()), nullptr);
}

TEST(ColourModifierWrappersTest, ColourPropertyDrivesTheColourNode)
{
    FwdColourNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Colour");
    EXPECT_EQ(wrapper.GetColour(), 0xE6DC8Au);
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Colour", 0.5f, 1);
    Edit(wrapper, kAttributes, "Colour", 0.0f, 2);
    Edit(wrapper, kAttributes, "Brightness", 0.5f);
    Scenegraph::ColourNode& node = wrapper.GetNode();
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    float colour[4];
    node.GetColour(colour);
    // Brightness scales red, green and blue but not alpha: 1 * 0.5 = 0.5, 0.5 * 0.5 = 0.25, 0 *
    // 0.5 = 0, while alpha stays 1.
    const float expected[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(colour[c], expected[c]) << c;
}

TEST(ColourModifierWrappersTest, SettingsDriveTheColourMatrix)
{
    FwdColourCorrectModifierNode wrapper;
    EXPECT_EQ(wrapper.GetName(), "Colour Correct Modifier");
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Brightness", 0.5f);
    Edit(wrapper, kAttributes, "Amount", 0.5f);
    Scenegraph::ColourCorrectModifierNode& node = wrapper.GetNode();
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // "Amount" blends between no change and the full correction: 1 + (0.5 - 1) * 0.5 = 0.75 on the
    // diagonal.
    node.Evaluate(nullptr, state);
    // Half of brightness 0.5 is 0.75.
    EXPECT_NEAR(node.GetColourMatrix().m[0][0], 0.75f, 1e-6f);
    EXPECT_NEAR(node.GetColourMatrix().m[2][2], 0.75f, 1e-6f);
}

TEST(ColourModifierWrappersTest, ANewColourIsWhiteAndAGivenColourNodeTakesAllFiveBindings)
{
    Core::Ref<FwdColourNode> wrapper = Core::MakeRefAdopted(new FwdColourNode());
    EXPECT_EQ(wrapper->GetNodeShape(), 5);
    ASSERT_TRUE(wrapper->Initialise());
    Scenegraph::TransformState state;
    Scenegraph::ColourNode& own = wrapper->GetNode();
    own.SetEndTime(100000);
    own.UpdateEnvelopes(state, 0.0f, 0);
    float colour[4];
    own.GetColour(colour);
    for (float channel : colour)
        EXPECT_FLOAT_EQ(channel, 1.0f);
    EXPECT_EQ(Testing::Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, 1);

    Edit(*wrapper, kAttributes, "Colour", 0.25f, 0);
    Edit(*wrapper, kAttributes, "Brightness", 2.0f);
    Scenegraph::ColourNode other;
    // The edits were made before this node was passed in, so the call has to bring over the values
    // already set, not just later ones.
    wrapper->UpdateEngineNode(&other);
    const char* names[5] = {"Colour R", "Colour G", "Colour B", "Colour A", "Brightness"};
    const float expected[5] = {0.25f, 1.0f, 1.0f, 1.0f, 2.0f};
    for (int i = 0; i < 5; ++i)
    {
        Core::Envelope* envelope = other.GetEnvelope(names[i]);
        ASSERT_NE(envelope, nullptr) << names[i];
        // Brightness travels as its own fifth value, so red is still 0.25 here and not 0.25 * 2.
        // No update has run on this node, hence the check of m_value.
        EXPECT_FLOAT_EQ(envelope->m_value, expected[i]) << names[i];
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
