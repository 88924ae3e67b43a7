/*
 * Edits the Point Based GI wrapper by attribute name and checks what arrives in its engine node.
 * Plain values are read after UpdateEngineNode(nullptr), and envelopes go through the shared
 * ExpectEditsReachEnvelopes helper. The last test writes the engine node's sample offset directly
 * and expects HandleEvent to return it to zero.
 */
#include "FwdFX/GlobalIllumination/FwdPointBasedGINode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/Event.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The Point Based GI node's document side: its declarations and queries,
// the values and envelopes it hands its engine node, and the events that
// reset it.
namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Declared;
using Testing::Edit;
using Testing::kAttributes;

constexpr const char* kClassId = "8B610764-539C-46FE-AB1F-1CF17A91EB23";

TEST(PointBasedGIWrapperTest, DeclaresItsAttributesAndAnswersItsQueries)
{
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // Stops the test on a row of another type, so that the static_cast that follows is valid.
    ASSERT_NE(dynamic_cast<FwdPointBasedGINode*>(row.Get()), nullptr);
    FwdPointBasedGINode& node = *static_cast<FwdPointBasedGINode*>(row.Get());
    EXPECT_EQ(Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Debug Render Level = 0", "Show Debug = 0", "Tile Size = 32",
                                        "Max Sample Distance = 1", "Point Density = 1"}));
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, "Show Debug").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_STREQ(node.GetNodeTypeName(), "Point Based GI");
}

TEST(PointBasedGIWrapperTest, EditsReachTheEngineNode)
{
    auto held = Core::MakeRefAdopted(new FwdPointBasedGINode());
    FwdPointBasedGINode& node = *held;
    ASSERT_TRUE(node.Initialise());
    Fwd::PointBasedGINode& engine = node.GetNode();
    Edit(node, kAttributes, "Debug Render Level", 3.0f);
    Edit(node, kAttributes, "Show Debug", 1.0f);
    // 24 is neither the default of 32 nor a power of two, yet it is expected unchanged, so the
    // tile size is not rounded on its way.
    Edit(node, kAttributes, "Tile Size", 24.0f);
    node.UpdateEngineNode(nullptr);
    EXPECT_EQ(engine.m_debugRenderLevel, 3);
    EXPECT_EQ(engine.m_showDebug, 1);
    EXPECT_EQ(engine.m_tileSize, 24);
    EXPECT_EQ(engine.m_shader, nullptr);
    // Both values differ from the declared default of 1, so an envelope left at its default fails.
    Testing::ExpectEditsReachEnvelopes(node, kAttributes,
                                       {{"Max Sample Distance", 0.5f, &engine.m_maxSampleDistance},
                                        {"Point Density", 2.0f, &engine.m_pointDensity}});
}

TEST(PointBasedGIWrapperTest, ResetAndOutOfRangeEventsRestartTheSampleCycle)
{
    auto held = Core::MakeRefAdopted(new FwdPointBasedGINode());
    FwdPointBasedGINode& node = *held;
    ASSERT_TRUE(node.Initialise());
    FXBase::ResetStateEvent reset;
    FXBase::OutOfRangeEvent outOfRange;
    // Both casts are needed: the braced list must have a single element type for the loop to
    // deduce it.
    for (FXBase::Event* event : {static_cast<FXBase::Event*>(&reset), static_cast<FXBase::Event*>(&outOfRange)})
    {
        // Made non-zero inside the loop, because the first event leaves 0 and the second check
        // would then pass without any reset.
        node.GetNode().m_sampleIndexOffset = 7;
        node.HandleEvent(event);
        EXPECT_EQ(node.GetNode().m_sampleIndexOffset, 0u);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
