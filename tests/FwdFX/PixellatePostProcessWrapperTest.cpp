/*
 * Checks the editor wrapper around the engine's pixellate post-process from three sides: the
 * properties it declares and the answers it gives about them, the values that arrive in the engine
 * node, and the registry row that creates it. Two tests construct the wrapper directly and the
 * third goes through the class id. Declared defaults and widget answers are read before
 * Initialise, while the checks that depend on applied settings come after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdPixellatePostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::PixellateWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(PixellatePostProcessWrapperTest, DeclaresItsSettingsAndAnswersTheirWidgets)
{
    Core::Ref<FwdPixellatePostProcess> wrapper = Core::MakeRefAdopted(new FwdPixellatePostProcess);
    EXPECT_EQ(Testing::Declared(*wrapper, kAttributes),
              (std::vector<std::string>{"Active = 1", "Blend Amount = 1", "Blend Mode (RGB) = 1",
                                        "Blend Mode (Alpha) = 1", "Resolution = 128", "Colour Quantisation = 1",
                                        "Colour Quantisation Steps = 32", "CRT Emulation = 0"}));
    // The lookup gives null for a name the wrapper doesn't declare, so this line pins the absence
    // of a shader slot.
    EXPECT_EQ(wrapper->FindProperty(kAttributes, "Shader"), nullptr);
    EXPECT_EQ(wrapper->GetNodeShape(), 7);
    EXPECT_EQ(wrapper->GetName(), "Pixellate");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Pixellate");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Colour Quantisation"), "0:None|1:Step|2:Step + Dither");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour Quantisation").m_widget, 3);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Colour Quantisation Steps").m_widget, 4);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "CRT Emulation").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Affected Channels", "Alpha").m_widget, 7);

    ASSERT_TRUE(wrapper->Initialise());
    EXPECT_TRUE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Colour Quantisation Steps").m_kind12Flag);
    // Mode 0 is "None" in the option list above, where a step count has no use, so its flag must
    // turn off. Before this load the declared default of 1, "Step", kept the flag on.
    Testing::Load(*wrapper, "Colour Quantisation", "0");
    EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryFlag12, kAttributes, "Colour Quantisation Steps").m_kind12Flag);
}

TEST(PixellatePostProcessWrapperTest, UpdateBindsEnvelopesCopiesSettingsAndClearsTheShader)
{
    Core::Ref<FwdPixellatePostProcess> wrapper = Core::MakeRefAdopted(new FwdPixellatePostProcess);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::PixellatePostProcess& engine = wrapper->GetNode();
    EXPECT_EQ(wrapper->GetEngineNode(), &engine);
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Resolution", 64.0f, &engine.m_resolution},
                                        {"Colour Quantisation Steps", 6.0f, &engine.m_quantisationSteps}});
    Testing::Load(*wrapper, "Colour Quantisation", "2");
    Testing::Load(*wrapper, "CRT Emulation", "1");
    EXPECT_EQ(engine.m_quantisationMode, 2);
    EXPECT_EQ(engine.m_crtEmulation, 1);
    // An arbitrary non-null address, pointing at no shader object. It may be overwritten or
    // compared but not dereferenced. If the field were left null here, the check after the update
    // could pass without the update having done anything.
    engine.m_shader = reinterpret_cast<Fwd::BaseShader*>(uintptr_t(0x10));
    // With null for the engine node, the update still has to act on the wrapper's own one, which
    // is what the next line reads.
    wrapper->UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_shader, nullptr);
}

TEST(PixellatePostProcessWrapperTest, RegistryRowMakesTheWrapper)
{
    // The row is fetched by its fixed number, so renumbering the table breaks this test even when
    // the wrapper itself is unchanged.
    const NodeTypeRow* entry = GetNodeTypeRow(410);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->classId, "D7BA9FB5-2395-43C5-9D05-8B99B0371AF0");
    EXPECT_STREQ(entry->name, "Pixellate");
    EXPECT_STREQ(entry->description, "Pixellate");
    EXPECT_STREQ(entry->category, "Post-FX::Stylisation");
    EXPECT_TRUE(entry->built);
    // The Ref keeps the created node alive; the wrapper pointer below only borrows it.
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf("D7BA9FB5-2395-43C5-9D05-8B99B0371AF0");
    auto* wrapper = dynamic_cast<FwdPixellatePostProcess*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::PixellatePostProcess*>(wrapper->GetEngineNode()), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX::PixellateWrapperTests
