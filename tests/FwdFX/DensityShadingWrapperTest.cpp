/*
 * Tests one particle shading wrapper with no project document behind it. The first test has the
 * registry build the wrapper from its class id and flattens its groups and properties into text.
 * The second constructs the wrapper directly, asks what its properties answer, then initialises
 * it, edits a value and updates the envelopes before reading the engine node.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUDensityShadingNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The density shading wrapper: its registry row, what it declares and
// answers, and what reaches its engine node.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kDensityShadingClass = "355C7902-14D3-44dc-815E-30112231339E";

TEST(DensityShadingWrapperTest, TheRowsWrapperDeclaresItsProperties)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kDensityShadingClass);
    ASSERT_NE(node, nullptr);
    std::vector<std::string> actual;
    for (int32_t g = 0; g < node->GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node->GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            actual.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName() + " = " +
                             group->GetProperty(p)->GetDefaultText());
    }
    // Whole strings are compared, so the order of groups and properties and the spelling of a
    // default all count: "1.0" would not match "1".
    EXPECT_EQ(actual, (std::vector<std::string>{"Attributes / Shader = 0", "Attributes / Density Scale = 1.0"}));
}

TEST(DensityShadingWrapperTest, ShaderTakesShaderResourcesAndScaleIsBound)
{
    FwdParticleGPUDensityShadingNode wrapper;
    const FXBase::PropertyQuery shader = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    // Fatal on purpose: element 0 is read next, which an empty list does not have.
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
    EXPECT_FLOAT_EQ(Ask(wrapper, FXBase::kQueryStep, kAttributes, "Density Scale").m_step, 0.01f);

    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetNode().m_activeShader, nullptr);
    Edit(wrapper, kAttributes, "Density Scale", 3.5f);
    // The scale is read after an envelope update at time 0, so the check covers the way from
    // property through envelope to engine member.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_densityScale.m_value, 3.5f);
}

} // namespace
} // namespace Halvenmark::FwdFX
