/*
 * Checks the reflection wrapper's declared properties and how it passes values and its shader to
 * an engine node. The node updated is either the wrapper's own, when UpdateEngineNode gets null,
 * or one the caller hands in. Shader tests start from a pointer that isn't null, so the null found
 * afterwards must have been written by the call.
 */
#include "FwdFX/ScreenSpaceLighting/FwdScreenSpaceReflectionNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ScreenSpaceReflectionWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(ScreenSpaceReflectionWrapperTest, DeclaresItsFourAttributesWithTheirDefaults)
{
    Core::Ref<FwdScreenSpaceReflectionNode> wrapper = Core::MakeRefAdopted(new FwdScreenSpaceReflectionNode);
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Minimum View Angle = 0",
                                        "Attributes / Step Size = 3", "Attributes / Envmap Brightness = 1.0"}));
    EXPECT_EQ(wrapper->GetName(), "Screen Space Reflections");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Screen Space Reflections");
    // The general accessor and the typed one must give the same object, since edits made through
    // one are checked through the other.
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    // The property name is added to the failure text because the three checks share one line.
    for (const char* name : {"Minimum View Angle", "Step Size", "Envmap Brightness"})
        EXPECT_FLOAT_EQ(Ask(*wrapper, FXBase::kQueryStep, kAttributes, name).m_step, 0.01f) << name;
}

TEST(ScreenSpaceReflectionWrapperTest, EditsReachTheEnvelopesAndNoShaderMeansTheBuiltIn)
{
    Core::Ref<FwdScreenSpaceReflectionNode> wrapper = Core::MakeRefAdopted(new FwdScreenSpaceReflectionNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::ScreenSpaceReflectionNode& engine = wrapper->GetNode();
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Minimum View Angle", 0.25f, &engine.m_minimumViewAngle},
                                        {"Step Size", 5.0f, &engine.m_stepSize},
                                        {"Envmap Brightness", 2.0f, &engine.m_envmapBrightness}});
    // A marker address with no shader behind it: it may be overwritten or compared, but never
    // dereferenced. With no "Shader" resource set, the update must replace it with null.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

// A copy of the engine node handed in is the one updated; another kind of
// post-process node takes only the shader.
TEST(ScreenSpaceReflectionWrapperTest, UpdatesTheEngineNodeItIsGiven)
{
    Core::Ref<FwdScreenSpaceReflectionNode> wrapper = Core::MakeRefAdopted(new FwdScreenSpaceReflectionNode);
    ASSERT_TRUE(wrapper->Initialise());
    // 7 differs from the default of 3, so finding it in the copy shows that the loaded value
    // arrived.
    Testing::Load(*wrapper, "Step Size", "7");
    Fwd::ScreenSpaceReflectionNode copy;
    copy.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shader, nullptr);
    // This call names no node, so the value can reach the copy only through the UpdateEngineNode
    // call before it. Swapping the two would leave the copy without its step size.
    wrapper->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(copy.m_stepSize.GetValue(), 7.0f);
    // This node is of another type and has no reflection envelopes to fill, so the shader is the
    // one thing checked.
    Fwd::FXAANode other;
    other.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    wrapper->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_shader, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::ScreenSpaceReflectionWrapperTests
