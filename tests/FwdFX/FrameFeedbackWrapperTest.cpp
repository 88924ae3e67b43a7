/*
 * Follows the frame feedback effect from its declared properties through edits to the engine node,
 * and checks that its registry row makes the same wrapper. The properties are spread over three
 * groups, and the same plain name can mean different things in the engine, so the lookups give
 * group and name together. Declarations are read from a new wrapper, while the edits come after
 * Initialise.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdFrameFeedback.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// The registry test uses this id twice, to find the row and to create a node from it.
constexpr const char* kFrameFeedbackClassId = "FC60C4D1-F565-4810-9437-7F27C203314F";

TEST(FrameFeedbackWrapperTest, DeclaresActiveAndItsOwnPropertiesOnly)
{
    auto wrapper = Core::MakeRefAdopted(new FwdFrameFeedback);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Frame Feedback");
    EXPECT_NE(wrapper->FindProperty(kAttributes, "Active"), nullptr);
    // Settings that other post effects declare must be absent here. FindProperty answers null for
    // them, so adding the shared blend mode or channel switches to this wrapper would fail the
    // test.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Blend Mode (RGB)"), nullptr);
    EXPECT_EQ(wrapper->FindProperty("Affected Channels", "Red"), nullptr);
    struct Declared
    {
        const char* group;
        const char* name;
        float value;
    };
    // The first row names its type so that the compiler can work out the list's element type; the
    // other rows follow it with bare braces.
    for (const Declared& d : {Declared{kAttributes, "Previous Frame Feedback", 0.2f},
                              {kAttributes, "Max Frame Rate", 1000.0f},
                              {kAttributes, "Previous Frame Blend Mode", 0.0f},
                              {"Ghosting", "Ghost Offset X", 0.2f},
                              {"Ghosting", "Num Ghosts", 0.0f},
                              {"Feedback", "Scale X", 1.0f},
                              {"Feedback", "Blend Amount", 1.0f},
                              {kAttributes, "Shader", 0.0f}})
    {
        FXBase::Property* property = wrapper->FindProperty(d.group, d.name);
        ASSERT_NE(property, nullptr) << d.name;
        // The text is turned into a number before the comparison, so "1" and "1.0" are equal here
        // and only the value counts.
        EXPECT_FLOAT_EQ(std::stof(property->GetValueString()), d.value) << d.name;
    }
    const FXBase::PropertyQuery widget = Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Previous Frame Blend Mode");
    EXPECT_EQ(widget.m_widget, FXBase::kWidgetChoice);
    const FXBase::PropertyQuery options =
        Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Previous Frame Blend Mode");
    ASSERT_EQ(options.m_options.size(), 3u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
}

TEST(FrameFeedbackWrapperTest, UpdateBindsTheEnvelopesAndTheMode)
{
    auto wrapper = Core::MakeRefAdopted(new FwdFrameFeedback);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FrameFeedbackPostProcess& engine = wrapper->GetNode();
    // Property and member names don't always match: Max Frame Rate is stored in m_frameRate, and
    // Ghost Frame Rate below goes to m_ghostTimeOffset. Pair them by this table and not by their
    // names.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Previous Frame Feedback", 0.7f, &engine.m_previousFrameFeedback},
                                        {"Max Frame Rate", 10.0f, &engine.m_frameRate}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Ghosting",
                                       {{"Num Ghosts", 3.0f, &engine.m_numGhosts},
                                        {"Ghost Frame Rate", 2.0f, &engine.m_ghostTimeOffset},
                                        {"Ghost Offset Y", 0.1f, &engine.m_ghostOffsetY}});
    Testing::ExpectEditsReachEnvelopes(*wrapper, "Feedback",
                                       {{"Rotation", 0.3f, &engine.m_feedbackRotation},
                                        {"Blend Amount", 0.6f, &engine.m_feedbackBlend}});
    // The edit above set the Blend Amount of the Feedback group to 0.6, which belongs in
    // m_feedbackBlend. If it were bound to the base member of similar name, this would read 0.6
    // and not 1.
    EXPECT_FLOAT_EQ(engine.m_blendAmount.GetValue(), 1.0f) << "the base's blend amount keeps its default";
    Edit(*wrapper, kAttributes, "Previous Frame Blend Mode", 2.0f);
    // The mode is a plain number and not an envelope, and it is in place right after the edit.
    EXPECT_EQ(engine.m_previousFrameMode, 2);
}

TEST(FrameFeedbackWrapperTest, RegistryRowCreatesTheWrapper)
{
    const int32_t index = Testing::RowIndexOf(kFrameFeedbackClassId);
    // A negative index means that no row has the id, so the test ends before the row is fetched
    // and dereferenced.
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_STREQ(row->name, "Frame Feedback");
    EXPECT_STREQ(row->description, "Frame Feedback");
    EXPECT_STREQ(row->category, "Post-FX::Blur");
    // The ref keeps the node alive; the wrapper pointer below only looks at the same object and
    // owns nothing.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kFrameFeedbackClassId);
    auto* wrapper = dynamic_cast<FwdFrameFeedback*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    // The engine node is reached through a base pointer, so the cast is what shows that the
    // wrapper made the right engine type.
    EXPECT_NE(dynamic_cast<Fwd::FrameFeedbackPostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
