/*
 * Builds the wrapper in two ways, from its row in the class table and directly, and checks what
 * comes out on the engine side and the editor side. Edits go in by property name through the
 * shared helpers and are read back from the engine node that the wrapper hands out by reference.
 * Plain settings are there right after the edit, while envelope values show only once the engine
 * node has updated its envelopes. The wrapper has to be initialised before edits are expected in
 * the engine.
 */
#include "FwdFX/Modifiers/FwdVideoSamplerModifierNode.h"

#include <string>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Video Sampler Modifier wrapper: its row, the modifier look, its
// settings and envelopes reaching the engine sampler, and the editor's
// answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

TEST(VideoSamplerWrapperTest, RowCreatesTheWrapperWithTheModifierLook)
{
    // The row hands back a new object under another pointer type, hence the cast. AdoptRef takes
    // over its reference without adding one, so the object goes away with this Ref.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 183)), Core::AdoptRef);
    auto* sampler = dynamic_cast<FwdVideoSamplerModifierNode*>(node.Get());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->GetName(), "Video Sampler Modifier");
    EXPECT_STREQ(sampler->GetNodeTypeName(), "Video Sampler Modifier");
    EXPECT_EQ(node->GetNodeShape(), FwdBaseModifier::kUtilityModifierDisplay);
    EXPECT_EQ(sampler->GetColour(), FwdBaseModifier::kModifierNodeColour);
}

TEST(VideoSamplerWrapperTest, SettingsAndEnvelopesReachTheEngineSampler)
{
    FwdVideoSamplerModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::VideoSamplerModifierNode& node = wrapper.GetNode();
    // The default is checked first, so that the low latency seen after the edit can only come from
    // the edit.
    EXPECT_EQ(node.m_videoSamplerLatencyMode, Fwd::VideoSamplerModifierNode::kPerformance);
    Edit(wrapper, kAttributes, "Latency Mode", 1);
    Edit(wrapper, kAttributes, "Location In Pixels", 1);
    Edit(wrapper, kAttributes, "Operation", 3);
    Edit(wrapper, kAttributes, "Sample Location U", 12.0f);
    Edit(wrapper, kAttributes, "Smoothing", 0.25f);
    EXPECT_EQ(node.m_videoSamplerLatencyMode, Fwd::VideoSamplerModifierNode::kLowLatency);
    EXPECT_EQ(node.m_locationInPixels, 1);
    EXPECT_EQ(node.m_operation, 3);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // Envelopes are evaluated here. Before this call m_currentValue need not show the edited
    // numbers, unlike the plain members checked above.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_sampleLocationU.m_currentValue, 12.0f);
    // V and the scale were not edited, so they must still give their defaults, 0.5 and 1.
    EXPECT_FLOAT_EQ(node.m_sampleLocationV.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_smoothing.m_currentValue, 0.25f);
    EXPECT_FLOAT_EQ(node.m_scale.m_currentValue, 1.0f);
}

TEST(VideoSamplerWrapperTest, InfoTextShowsTheSampledValueToFourPlaces)
{
    FwdVideoSamplerModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The value is written straight into the engine node, so no video is needed. 0.25 must be
    // padded to four places, giving 0.2500.
    wrapper.GetNode().m_value = 0.25f;
    std::string text;
    EXPECT_EQ(wrapper.GetInfoText(text), " : 0.2500");
}

TEST(VideoSamplerWrapperTest, EditorAnswers)
{
    FwdVideoSamplerModifierNode wrapper;
    // The wrapper is not initialised here: the editor's questions are answered from the
    // declarations alone.
    const FXBase::PropertyQuery modes = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Latency Mode");
    ASSERT_EQ(modes.m_options.size(), 2u);
    EXPECT_EQ(modes.m_options[0].label, "Performance");
    EXPECT_EQ(modes.m_options[1].label, "Low Latency (Slower)");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Latency Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Location In Pixels").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Operation").m_options.empty());
}

} // namespace
} // namespace Halvenmark::FwdFX
