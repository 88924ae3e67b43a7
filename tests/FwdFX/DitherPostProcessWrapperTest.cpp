/*
 * Checks the dither wrapper from three sides: what a fresh one declares, what an update writes
 * into an engine node, and which registry row creates it. Property values are kept on the wrapper
 * and reach either its own engine node or a node handed to UpdateEngineNode, so the update test
 * watches both at once. That test calls Initialise before it reads the engine node's fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdDitherPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::DitherWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(DitherPostProcessWrapperTest, DeclaresBlendChannelsModeAndShader)
{
    Core::Ref<FwdDitherPostProcess> wrapper = Core::MakeRefAdopted(new FwdDitherPostProcess);
    // The whole list is compared, so an added, missing, moved or renamed property fails, and so
    // does a changed default. Alpha is the one channel off by default, which the update test meets
    // again as mask 7.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Active = 1", "Attributes / Blend Amount = 1",
                                        "Attributes / Blend Mode (RGB) = 1", "Attributes / Blend Mode (Alpha) = 1",
                                        "Attributes / Mode = 0", "Attributes / Shader = 0",
                                        "Affected Channels / Red = 1", "Affected Channels / Green = 1",
                                        "Affected Channels / Blue = 1", "Affected Channels / Alpha = 0"}));
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Dither");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Dither");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Mode"),
              "0:Bayer (Ordered)|1:Atkinson (Error Diffusion)|2:RGB 565 Error Diffusion|"
              "3:HDR to RGB888 Error Diffusion|4:HDR to RGB888 Bayer (Ordered)");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, 3);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // Everything else is the base's: its blend-mode texts among them.
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Blend Mode (RGB)").m_options.size(), 10u);
}

TEST(DitherPostProcessWrapperTest, UpdateCopiesModeAndShaderToTheGivenNode)
{
    Fwd::DitherPostProcessNode copy;
    Core::Ref<FwdDitherPostProcess> wrapper = Core::MakeRefAdopted(new FwdDitherPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::DitherPostProcessNode& engine = wrapper->GetNode();
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    Testing::Load(*wrapper, "Mode", "3");
    EXPECT_EQ(engine.m_mode, 3);
    // The base's part: mask 7 and the wrapper's modes.
    EXPECT_EQ(engine.m_channelMask, 7u);
    EXPECT_EQ(engine.m_blendModeAlpha, 1);

    // A shader left from an earlier choice goes when none is chosen, so
    // the built-in effect is taken again.
    Fwd::BaseShader* const stale = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // Both nodes get the same made-up address, so after the update the node that lost it is the
    // one that was written. The test only compares this pointer and does not follow it.
    copy.m_shader = stale;
    engine.m_shader = stale;
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shader, nullptr);
    EXPECT_EQ(copy.m_mode, 3);
    EXPECT_EQ(engine.m_shader, stale);
    // Cleared by hand, as the update left it in place, so that the wrapper is not destroyed while
    // its node holds an address with no object behind it.
    engine.m_shader = nullptr;
}

TEST(DitherPostProcessWrapperTest, RegistryRowMakesTheWrapper)
{
    // The row number is written out, so a row inserted ahead of this one makes the test fail until
    // the number is changed too.
    const NodeTypeRow* entry = GetNodeTypeRow(393);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->classId, "FE22F717-679D-4BDD-88BC-2EFA48ECE808");
    EXPECT_STREQ(entry->name, "Dither");
    EXPECT_STREQ(entry->description, "Dither");
    EXPECT_STREQ(entry->category, "Post-FX::Distortion");
    EXPECT_TRUE(entry->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("FE22F717-679D-4BDD-88BC-2EFA48ECE808");
    auto* wrapper = dynamic_cast<FwdDitherPostProcess*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::DitherPostProcessNode*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::DitherWrapperTests
