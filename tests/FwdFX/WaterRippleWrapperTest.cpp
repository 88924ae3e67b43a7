/*
 * Creates a water ripple wrapper and checks both ends of it: what it declares to the property
 * system, and what its engine node holds after a load or an edit. The first test compares the
 * whole property list with a literal and asks for options, widget and resource classes. The second
 * needs Initialise to succeed before it reads the engine node; then it sends texts through Load
 * and numbers through ExpectEditsReachEnvelopes, both of which end in the wrapper's change
 * handler.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdWaterRippleImageWarpNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The Water Ripples wrapper: its properties over the image effects' ones,
// its lists and shader class, and what reaches the warp and its solver.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::WaterRippleWrapperTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

TEST(WaterRippleWrapperTest, DeclaresTheSimulationGridAndShader)
{
    Core::Ref<FwdWaterRippleImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdWaterRippleImageWarpNode);
    // Order counts as well as content, so a property that is added, moved to another group or
    // given another default text fails here.
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper),
              (std::vector<std::string>{
                  "Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
                  "Attributes / Blend Mode (Alpha) = 1", "Attributes / Simulation Speed = 1", "Attributes / Speed = 1",
                  "Attributes / Length = 1", "Attributes / Displacement Scale = 0.01",
                  "Attributes / Velocity Dampening = 0", "Attributes / Brightness = 0",
                  "Attributes / Trigger Source Channel = 0", "Attributes / Simulation Width = 0",
                  "Attributes / Simulation Height = 0", "Attributes / Shader = 0", "Affected Channels / Red = 1",
                  "Affected Channels / Green = 1", "Affected Channels / Blue = 1",
                  "Affected Channels / Alpha = 0"}));
    EXPECT_EQ(wrapper->GetName(), "Water Ripples");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Water Ripples");
    EXPECT_EQ(Testing::Options(*wrapper, kAttributes, "Trigger Source Channel"), "0:Velocities|1:Colours");
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Trigger Source Channel").m_widget, 3);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(WaterRippleWrapperTest, UpdateBindsTheEnvelopesAndClampsTheGrid)
{
    Core::Ref<FwdWaterRippleImageWarpNode> wrapper = Core::MakeRefAdopted(new FwdWaterRippleImageWarpNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::WaterRippleImageWarpNode& engine = wrapper->GetNode();
    // The wrapper's "0" replaces the engine's initial colours.
    EXPECT_EQ(engine.m_triggerSourceChannel, 0);
    // Initialise alone gives the solver no effect.
    EXPECT_EQ(engine.m_solver.m_effect, nullptr);
    struct Grid
    {
        const char* text;
        int32_t value;
    };
    // 640 passes unchanged, 9000 is cut to 8192 and -3 is raised to 0. Width and height are loaded
    // separately, so each clamp is checked for itself.
    for (const Grid& g : {Grid{"640", 640}, Grid{"9000", 8192}, Grid{"-3", 0}})
    {
        Testing::Load(*wrapper, "Simulation Width", g.text);
        Testing::Load(*wrapper, "Simulation Height", g.text);
        EXPECT_EQ(engine.m_simulationWidth, g.value) << g.text;
        EXPECT_EQ(engine.m_simulationHeight, g.value) << g.text;
    }
    Testing::Load(*wrapper, "Trigger Source Channel", "1");
    EXPECT_EQ(engine.m_triggerSourceChannel, 1);
    // Each value differs from its property's default (Speed 3 against 1, Brightness 0.75 against
    // 0) and from the other five, so an envelope left unbound or bound to a neighbour's property
    // shows up.
    Testing::ExpectEditsReachEnvelopes(*wrapper, kAttributes,
                                       {{"Simulation Speed", 2.0f, &engine.m_simulationSpeed},
                                        {"Speed", 3.0f, &engine.m_speed},
                                        {"Length", 4.0f, &engine.m_length},
                                        {"Displacement Scale", 0.5f, &engine.m_displacementScale},
                                        {"Velocity Dampening", 0.25f, &engine.m_velocityDampening},
                                        {"Brightness", 0.75f, &engine.m_brightness}});
}

} // namespace
} // namespace Halvenmark::FwdFX::WaterRippleWrapperTests
