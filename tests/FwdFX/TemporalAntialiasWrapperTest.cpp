/*
 * Checks what the temporal antialiasing wrapper declares and how its values reach the engine node.
 * They take two routes: the motion-vector switch is copied as a plain value, while Active and
 * Softness go through envelopes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdTemporalAntialiasPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The temporal antialiasing wrapper: a modifier with its own "Active",
// "Softness", motion-vector switch and shader.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::TemporalAntialiasWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(TemporalAntialiasWrapperTest, DeclaresShaderActiveSoftnessAndTheMotionVectorSwitch)
{
    Core::Ref<FwdTemporalAntialiasPostProcess> wrapper = Core::MakeRefAdopted(new FwdTemporalAntialiasPostProcess);
    // The whole list in order. It has no blend modes and no channel switches, unlike the lists of
    // the stylisation effects.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Active = 1",
                                        "Attributes / Softness = 0.5", "Attributes / Use Motion Vectors = 1"}));
    EXPECT_EQ(wrapper->GetName(), "Temporal Antialiasing");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Temporal Antialiasing");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Use Motion Vectors").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(TemporalAntialiasWrapperTest, UpdateBindsActiveAndSoftnessAndCopiesTheSwitch)
{
    Core::Ref<FwdTemporalAntialiasPostProcess> wrapper = Core::MakeRefAdopted(new FwdTemporalAntialiasPostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::TemporalAntialiasPostProcess& engine = wrapper->GetNode();
    // Already the declared default after Initialise, without an edit, so the load of 0 below is a
    // visible change.
    EXPECT_EQ(engine.m_useMotionVectors, 1);
    Testing::Load(*wrapper, "Use Motion Vectors", "0");
    EXPECT_EQ(engine.m_useMotionVectors, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    // Active is an envelope here and takes fractions such as 0.25, not just on and off.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Active", 0.25f, &engine.m_active}, {"Softness", 0.75f, &engine.m_softness}});
}

} // namespace
} // namespace Halvenmark::FwdFX::TemporalAntialiasWrapperTests
