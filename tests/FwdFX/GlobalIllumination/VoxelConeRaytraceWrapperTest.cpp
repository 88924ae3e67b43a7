/*
 * Follows the voxel cone wrapper from its class id to its engine node. The first test creates the
 * node through the registry and compares its declared defaults, its option lists and the widgets
 * it asks for. The second edits properties on a directly built wrapper, calls UpdateEngineNode,
 * and reads the engine node's plain fields. Two choices are driven past their limits to show that
 * they are clamped on the way, while some other values pass through as they are. The float
 * envelopes are checked last, through the shared helper.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelConeRaytraceNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The voxel cone node's document side: its declarations and queries, and
// what it hands its engine node.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "933B7C52-C7C4-4844-A064-AECFD509642D";

// Flattens a property's option list to "value label" strings in the order given, so that a
// mismatch prints readably. For example, value 2 with label "256" becomes "2 256".
std::vector<std::string> OptionLabels(FXBase::Node& node, const char* name)
{
    std::vector<std::string> labels;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, kAttributes, name).m_options)
        labels.push_back(std::to_string(option.value) + " " + option.label);
    return labels;
}

TEST(VoxelConeRaytraceWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    ASSERT_NE(dynamic_cast<FwdVoxelConeRaytraceNode*>(row.Get()), nullptr);
    FwdVoxelConeRaytraceNode& node = *static_cast<FwdVoxelConeRaytraceNode*>(row.Get());
    // The comparison covers both order and text: "Cone Radius = 0.4" has to stand eighth and be
    // spelled this way.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{
                  "Shader = 0", "Mode = 1", "Brightness = 1", "Point Brightness = 1", "Diffuse Brightness = 1",
                  "Reflection Brightness = 1", "Envmap Brightness = 1", "Cone Radius = 0.4", "Max Ray Distance = 1",
                  "Ray Start Offset = 4", "Distance Intensity Boost = 0.1", "Min Roughness = 0", "Max Roughness = 1",
                  "Reflection Max Steps = 90", "Voxel Resolution = 2", "Voxel Format = 1", "Dynamic = 1",
                  "Antialias Point Cache = 1", "View Voxels = 0", "Show Mip Level = 0", "Show Axis = 0"}));
    EXPECT_EQ(OptionLabels(node, "Mode"),
              (std::vector<std::string>{"0 Ambient Occlusion", "1 Ambient Occlusion * Colour", "2 Diffuse Bounce",
                                        "3 Diffuse And Reflection", "4 Reflection"}));
    // The option value is an index here and not the size itself; the second test shows index 1
    // arriving in the engine as 128.
    EXPECT_EQ(OptionLabels(node, "Voxel Resolution"), (std::vector<std::string>{"0 64", "1 128", "2 256"}));
    EXPECT_EQ(OptionLabels(node, "Voxel Format"), (std::vector<std::string>{"0 8 bit", "1 16 bit"}));
    for (const char* name : {"Mode", "Voxel Resolution", "Voxel Format"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    // These three are declared as 0 or 1 and ask for the switch widget, where the three above ask
    // for a choice list.
    for (const char* name : {"Dynamic", "Antialias Point Cache", "View Voxels"})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Voxel Cone Raytracer");
}

TEST(VoxelConeRaytraceWrapperTest, EditsReachTheEngineNodeHeldToTheirOptions)
{
    auto held = Core::MakeRefAdopted(new FwdVoxelConeRaytraceNode());
    FwdVoxelConeRaytraceNode& node = *held;
    // The engine node is fetched after Initialise has succeeded, and the reference to it is then
    // reused for the rest of the test.
    ASSERT_TRUE(node.Initialise());
    Fwd::VoxelConeRaytraceNode& engine = node.GetNode();
    // The resolution option beyond its list would ask for 512^3 voxels or
    // more (or shift by 32); the show level beyond the trees' six.
    struct Case
    {
        // The first pair is what the document holds, given as floats because Edit takes numbers
        // that way; the second pair is what the engine should then hold.
        float resolution, showMip;
        uint32_t grid, level;
    };
    // Options 0, 1 and 2 give 64, 128 and 256, doubling at each step. Beyond the list, 3 and 32
    // are held to option 2 and so give 256, and -1 is held to 0 and gives 64. The mip level is
    // held to 0..5 in the same way: 6 and 40 become 5, and -2 becomes 0.
    const Case cases[] = {{0, 0, 64, 0}, {1, 3, 128, 3}, {2, 5, 256, 5}, {3, 6, 256, 5},
                          {32, 40, 256, 5}, {-1, -2, 64, 0}};
    // The rows run in sequence on one node, so a row that failed to write would still show the
    // values of the row before it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resolution);
        Edit(node, kAttributes, "Voxel Resolution", c.resolution);
        Edit(node, kAttributes, "Show Mip Level", c.showMip);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_gridResolution, c.grid);
        EXPECT_EQ(engine.m_showMipLevel, c.level);
    }
    // The seven edits below all move away from the declared defaults, and a single update has to
    // carry them together.
    Edit(node, kAttributes, "Mode", 3.0f);
    Edit(node, kAttributes, "Reflection Max Steps", 5.0f);
    Edit(node, kAttributes, "Voxel Format", 0.0f);
    Edit(node, kAttributes, "Dynamic", 0.0f);
    Edit(node, kAttributes, "Antialias Point Cache", 0.0f);
    Edit(node, kAttributes, "View Voxels", 1.0f);
    Edit(node, kAttributes, "Show Axis", 7.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_mode, 3);
    // Held to 10..256 when the parameters are next bound.
    EXPECT_EQ(engine.m_glossyConeMaxSteps, 5u);
    // Format option 0 is the one labelled "8 bit", so the sixteen-bit flag goes off.
    EXPECT_EQ(engine.m_sixteenBitPointVoxels, 0);
    EXPECT_EQ(engine.m_dynamic, 0);
    EXPECT_EQ(engine.m_antialiasPointCache, 0);
    EXPECT_EQ(engine.m_viewVoxels, 1);
    // The axis goes through unclamped, unlike the mip level above.
    EXPECT_EQ(engine.m_showAxis, 7u);
    // "Shader" still has its default of 0, which names no effect, so the update leaves the pointer
    // null.
    EXPECT_EQ(engine.m_activeShader, nullptr);
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Brightness", 0.5f, &engine.m_brightness},
                                        {"Point Brightness", 0.25f, &engine.m_pointBrightness},
                                        {"Diffuse Brightness", 2.0f, &engine.m_diffuseBrightness},
                                        {"Reflection Brightness", 3.0f, &engine.m_reflectionBrightness},
                                        {"Envmap Brightness", 0.75f, &engine.m_envmapBrightness},
                                        {"Cone Radius", 0.3f, &engine.m_coneRadius},
                                        {"Max Ray Distance", 4.0f, &engine.m_maxRayDistance},
                                        {"Ray Start Offset", 6.0f, &engine.m_rayStartOffset},
                                        {"Distance Intensity Boost", 0.2f, &engine.m_distanceIntensityBoost},
                                        {"Min Roughness", 0.1f, &engine.m_minRoughness},
                                        {"Max Roughness", 0.9f, &engine.m_maxRoughness}});
}

} // namespace
} // namespace Halvenmark::FwdFX
