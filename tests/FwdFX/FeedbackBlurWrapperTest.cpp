/*
 * Follows the feedback blur from its document properties to its engine node and its registry row.
 * One test reads the declared defaults on a fresh wrapper, then initialises it and edits
 * attributes by name to see them arrive in the engine's envelopes. The other finds the row by
 * class id and creates the node through the registry.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Blur/FeedbackBlurPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdFeedbackBlur.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kFeedbackBlurClassId = "35FD6A86-B398-4C2B-9DB7-B7520EADF821";

TEST(FeedbackBlurWrapperTest, DeclaresItsDefaultsAndBindsTheEnvelopes)
{
    auto wrapper = Core::MakeRefAdopted(new FwdFeedbackBlur);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Feedback Stretch+Blur");
    // One entry has to name std::pair so that the list's element type can be deduced; the plain
    // braced entries convert to it.
    for (auto [name, value] : {std::pair{"Previous Frame Feedback", 0.2f}, {"Rotation", 0.0f},
                               {"Stretch Position", 0.6f}, {"Stretch Falloff", 0.2f}, {"Blur Scale", 4.0f},
                               {"Blend Amount", 1.0f}})
    {
        FXBase::Property* property = wrapper->FindProperty(kAttributes, name);
        ASSERT_NE(property, nullptr) << name;
        EXPECT_FLOAT_EQ(std::stof(property->GetValueString()), value) << name;
    }
    // The blend setting is declared as "Blend Amount"; a plain "Amount" must not exist beside it.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Amount"), nullptr);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});

    ASSERT_TRUE(wrapper->Initialise());
    Fwd::FeedbackBlurPostProcess& engine = wrapper->GetNode();
    // The edited values differ from the defaults checked above, for example 0.7 against 0.2 for
    // the feedback, so an envelope left at its default does not match.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Previous Frame Feedback", 0.7f, &engine.m_feedback},
                                        {"Rotation", 0.3f, &engine.m_rotation},
                                        {"Stretch Position", 0.5f, &engine.m_stretchPosition},
                                        {"Stretch Falloff", 0.1f, &engine.m_stretchFalloff},
                                        {"Blur Scale", 2.0f, &engine.m_blurScale}});
}

TEST(FeedbackBlurWrapperTest, RegistryRowCreatesTheWrapper)
{
    const int32_t index = Testing::RowIndexOf(kFeedbackBlurClassId);
    ASSERT_GE(index, 0);
    const NodeTypeRow* row = GetNodeTypeRow(index);
    EXPECT_STREQ(row->name, "Feedback Blur");
    EXPECT_STREQ(row->description, "Feedback Blur Node");
    EXPECT_STREQ(row->category, "Post-FX::Blur");
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kFeedbackBlurClassId);
    // The cast gives null for an empty node as well as for another class, so one assertion covers
    // both.
    auto* wrapper = dynamic_cast<FwdFeedbackBlur*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::FeedbackBlurPostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
