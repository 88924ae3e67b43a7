/*
 * Tests the voxel illumination wrapper in two halves. A node made from its class id is asked for
 * its declarations, widgets and options, and a directly built one is edited and updated so that
 * its engine node can be read back. Switches and the resolution are read as plain fields after
 * UpdateEngineNode, while the float scales go through the envelope helper.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelGlobalIlluminationNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The voxel illumination node's document side: its declarations and
// queries, and what it hands its engine node.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "65E0B834-5A1B-4A17-AF89-6FD2535C623E";

TEST(VoxelGlobalIlluminationWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    ASSERT_NE(dynamic_cast<FwdVoxelGlobalIlluminationNode*>(row.Get()), nullptr);
    FwdVoxelGlobalIlluminationNode& node = *static_cast<FwdVoxelGlobalIlluminationNode*>(row.Get());
    // Defaults are compared as text and in order, so adding, moving or respelling a property means
    // changing this list too.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Resolution = 128", "Iterative = 0",
                                        "Stagger Updates Over Multiple Frames = 0", "Ambient Occlusion Only = 0",
                                        "Direct Illumination Scale = 1", "Indirect Illumination Scale = 1",
                                        "Previous Frame Blend = 0", "Emissive Surface Intensity Scale = 1"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Resolution").m_widget, FXBase::kWidgetChoice);
    std::vector<std::string> labels;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, kAttributes, "Resolution").m_options)
        labels.push_back(std::to_string(option.value) + " " + option.label);
    // Value and label are the same number because the option carries the size itself and not an
    // index. That is why an edit to 256 below arrives in the engine as 256 with no conversion.
    EXPECT_EQ(labels, (std::vector<std::string>{"128 128", "256 256"}));
    for (const char* name : {"Iterative", "Stagger Updates Over Multiple Frames", "Ambient Occlusion Only"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Voxel Global Illumination");
}

TEST(VoxelGlobalIlluminationWrapperTest, EditsReachTheEngineNode)
{
    auto held = Core::MakeRefAdopted(new FwdVoxelGlobalIlluminationNode());
    FwdVoxelGlobalIlluminationNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::VoxelGlobalIlluminationNode& engine = node.GetNode();
    // The four values differ from their defaults of 128, 0, 0 and 0, so each check after the
    // update can pass only if its property was carried over.
    Edit(node, kAttributes, "Resolution", 256.0f);
    Edit(node, kAttributes, "Iterative", 1.0f);
    Edit(node, kAttributes, "Stagger Updates Over Multiple Frames", 1.0f);
    Edit(node, kAttributes, "Ambient Occlusion Only", 1.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_resolution, 256u);
    EXPECT_EQ(engine.m_iterative, 1);
    EXPECT_EQ(engine.m_staggerUpdates, 1);
    EXPECT_EQ(engine.m_ambientOcclusionOnly, 1);
    // No edit touched "Shader", so it still names no resource and the engine is left without an
    // effect.
    EXPECT_EQ(engine.m_activeShader, nullptr);
    // The four scales are floats that drive envelopes, so the helper is given the address of the
    // envelope each name should reach. The values again avoid the defaults of 1, 1, 0 and 1.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Direct Illumination Scale", 0.5f, &engine.m_directScale},
                                        {"Indirect Illumination Scale", 2.0f, &engine.m_indirectScale},
                                        {"Previous Frame Blend", 0.25f, &engine.m_previousFrameBlend},
                                        {"Emissive Surface Intensity Scale", 3.0f, &engine.m_emissiveScale}});
}

} // namespace
} // namespace Halvenmark::FwdFX
