/*
 * Checks the glossy reflection tracer's wrapper, first through its registry row and then on a node
 * built directly. The second test edits properties, calls UpdateEngineNode and reads the engine
 * node's sample count and switch, then hands two envelopes to the shared helper.
 */
#include "FwdFX/GlobalIllumination/FwdGlossyReflectionRaytraceNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The glossy tracer's document side: its declarations and queries, and the
// values and envelopes it hands its engine node.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "ED007E76-154A-4F13-8454-AF603E1BE69D";

TEST(GlossyReflectionRaytraceWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // The type is checked first because the static_cast on the next line does no check of its own.
    ASSERT_NE(dynamic_cast<FwdGlossyReflectionRaytraceNode*>(row.Get()), nullptr);
    FwdGlossyReflectionRaytraceNode& node = *static_cast<FwdGlossyReflectionRaytraceNode*>(row.Get());
    // The order of the entries counts as well as their names and defaults.
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Num Samples = 8", "Downsample 2x2 Enabled = 1",
                                        "Brightness = 1", "Envmap Brightness = 1"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Downsample 2x2 Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Glossy Reflection Raytracer");
}

TEST(GlossyReflectionRaytraceWrapperTest, EditsReachTheEngineNode)
{
    auto held = Core::MakeRefAdopted(new FwdGlossyReflectionRaytraceNode());
    FwdGlossyReflectionRaytraceNode& node = *held;
    ASSERT_TRUE(node.Initialise());
    // This reference belongs to the wrapper, so it stays good only while held keeps the node.
    Fwd::GlossyReflectionRaytraceNode& engine = node.GetNode();
    struct Case
    {
        float samples;
        uint32_t stored;
    };
    // A count from a project below 0 traces nothing; above 128 it is kept
    // and the frame traces 128.
    for (const Case& c : {Case{200.0f, 200u}, Case{-4.0f, 0u}, Case{3.0f, 3u}})
    {
        // One node serves the three cases, so each stored count must replace the previous one:
        // 200, then 0, then 3.
        Edit(node, kAttributes, "Num Samples", c.samples);
        node.UpdateEngineNode(nullptr);
        EXPECT_EQ(engine.m_numSamples, c.stored) << c.samples;
    }
    // The switch defaults to 1, so turning it off shows that the edit arrived.
    Edit(node, kAttributes, "Downsample 2x2 Enabled", 0.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_downsample2x2, 0);
    EXPECT_EQ(engine.m_shader, nullptr);
    // Both values differ from the default brightness of 1.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Brightness", 0.25f, &engine.m_brightness},
                                        {"Envmap Brightness", 3.0f, &engine.m_envmapBrightness}});
}

} // namespace
} // namespace Halvenmark::FwdFX
