/*
 * Checks the ambient occlusion wrapper from both sides: the properties it declares with their
 * query answers, and the engine node fields that edits to those properties end up in. The first
 * test needs only a constructed wrapper, while the second initialises it before taking the engine
 * node. Numeric edits are followed through envelopes, and the apply mode through a call to Update.
 */
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceAmbientOcclusionNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

TEST(ScreenSpaceAmbientOcclusionWrapperTest, DeclaresTheAttributesWithTheirDefaultsAndQueries)
{
    auto wrapper = Core::MakeRefAdopted(new FwdScreenSpaceAmbientOcclusionNode);
    // Compared as exact text and in order, so moving a property or writing 1.0 as 1 fails.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Blur Size = 0.2",
                                        "Attributes / Max Ray Distance = 10", "Attributes / Z Bias = 0.05",
                                        "Attributes / Blend Amount = 1.0", "Attributes / Apply Mode = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Screen Space Ambient Occlusion");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Screen Space Ambient Occlusion");
    using Testing::Ask;
    using Testing::kAttributes;
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Apply Mode").m_widget, 3);
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Apply Mode"),
              "0:Lighting and Ambient|1:Ambient Only|2:Lighting Only");
    // The floats answer nothing of their own.
    EXPECT_TRUE(Testing::Options(*wrapper, kAttributes, "Blur Size").empty());
}

TEST(ScreenSpaceAmbientOcclusionWrapperTest, EditsReachTheEngineNode)
{
    auto wrapper = Core::MakeRefAdopted(new FwdScreenSpaceAmbientOcclusionNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ScreenSpaceAmbientOcclusionNode& engine = wrapper->GetNode();
    // Two labels differ from their fields: Blur Size drives m_sampleRadius and Z Bias drives
    // m_normalBias. Each value differs from its declared default, for example 0.5 against 0.2, so
    // an edit that never arrives can't pass.
    Testing::ExpectEditsReachEnvelopes(*wrapper, Testing::kAttributes,
                                       {{"Blur Size", 0.5f, &engine.m_sampleRadius},
                                        {"Z Bias", 0.125f, &engine.m_normalBias},
                                        {"Max Ray Distance", 3.0f, &engine.m_maxRayDistance},
                                        {"Blend Amount", 2.0f, &engine.m_occlusionBlendAmount}});
    // The node's own "Blend Amount", not the base's.
    EXPECT_NE(&engine.m_occlusionBlendAmount, &engine.m_blendAmount);
    // Option 2 is "Lighting Only" in the list above. The mode is a plain field, not an envelope,
    // and is checked after Update.
    Testing::Edit(*wrapper, Testing::kAttributes, "Apply Mode", 2.0f);
    FXBase::UpdateContext update;
    wrapper->Update(update);
    EXPECT_EQ(engine.m_applyMode, Fwd::ScreenSpaceAmbientOcclusionNode::kLightingOnly);
    // No "Shader" resource: the built-in effect.
    EXPECT_EQ(engine.m_shader, nullptr);
    // A remainder of zero means that the node's type id is a multiple of the base's, which is how
    // it counts as a post-process node.
    EXPECT_EQ(engine.GetNodeTypeId() % Fwd::BasePostProcessNode::m_nodeTypeId, 0u);
}

} // namespace
} // namespace Halvenmark::FwdFX
