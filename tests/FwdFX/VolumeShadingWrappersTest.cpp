/*
 * Holds each wrapper's expected property list as data, creates the wrapper from its class id and
 * compares the two lists. The later tests build a wrapper directly and push edited values through
 * to the engine node. Their order matters: Initialise comes first, then the edits, then
 * UpdateEnvelopes, and only after that are the engine's values read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUVolumeShadowNode.h"
#include "FwdFX/Particles/Shading/FwdParticleGPUVoxelConeShadingNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The volume shadow and voxel cone shading wrappers: their registry rows,
// what they declare and answer, and what reaches their engine nodes.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// One expected wrapper. The property list is compared as a whole vector of text, so order, count
// and default formatting all count: "1.0" does not match "1".
struct Row
{
    const char* classId;
    const char* name;
    std::vector<std::string> properties;
};

const Row kVolumeShadow{"7D4FD988-FC65-452b-B175-86C802F88257",
                        "Volume Shadow Shading",
                        {"Attributes / Shader = 0", "Attributes / Particle Size = 1.0",
                         "Attributes / Particle Alpha = 1.0", "Attributes / Particle Use Amount = 1.0"}};
const Row kVoxelCone{"69B8C93D-C851-4D10-8051-740633F1F00A",
                     "Voxel Cone Shading",
                     {"Attributes / Shader = 0", "Attributes / Density Scale = 1.0"}};

// The ASSERT leaves only this helper, not the calling test, which carries on after a failure. It
// still has to come first, because index 0 of an empty list would be out of range.
void ExpectShaderResourcesOnly(FwdBaseModifier& wrapper)
{
    const FXBase::PropertyQuery shader = Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader");
    ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
    EXPECT_EQ(shader.m_resourceClassIds[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
}

TEST(VolumeShadingWrappersTest, TheRowsWrappersDeclareTheirProperties)
{
    for (const Row* expected : {&kVolumeShadow, &kVoxelCone})
    {
        SCOPED_TRACE(expected->name);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(expected->classId);
        // A null node ends the whole test, so the second row is not checked if the first cannot be
        // created.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Testing::DeclaredProperties(*node), expected->properties);
    }
}

TEST(VolumeShadingWrappersTest, VolumeShadowBindsItsThreeEnvelopes)
{
    FwdParticleGPUVolumeShadowNode wrapper;
    ExpectShaderResourcesOnly(wrapper);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(wrapper.GetNode().m_activeShader, nullptr);
    // The three values differ from each other and from the declared default of 1.0, so both a
    // missing binding and two swapped ones would show.
    Edit(wrapper, kAttributes, "Particle Size", 2.0f);
    Edit(wrapper, kAttributes, "Particle Alpha", 0.25f);
    Edit(wrapper, kAttributes, "Particle Use Amount", 0.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_particleSize.m_value, 2.0f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_particleAlpha.m_value, 0.25f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_particleUseAmount.m_value, 0.5f);
}

TEST(VolumeShadingWrappersTest, VoxelConeBindsItsDensityScale)
{
    FwdParticleGPUVoxelConeShadingNode wrapper;
    ExpectShaderResourcesOnly(wrapper);
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Density Scale", 3.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_densityScale.m_value, 3.5f);
    // No edit here touches the grid size, so 128 is what the node reports by itself.
    EXPECT_EQ(wrapper.GetNode().GetGridSize(), 128u);
}

} // namespace
} // namespace Halvenmark::FwdFX
