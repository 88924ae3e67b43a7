/*
 * Drives a screen emitter wrapper by group and property name and checks both directions: edits
 * must arrive in the engine node, and queries must describe the properties. Each test initialises
 * its own wrapper first. Envelope values are compared after UpdateEnvelopes, while the plain
 * integer settings are compared straight after the edit.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUScreenEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(ScreenEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUScreenEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUScreenEmitterNode& emitter = wrapper.GetNode();
    // Edits carry floats even for choices and switches, so 1.0f has to arrive as the integer 1 and
    // 0.0f as 0.
    Edit(wrapper, "Attributes", "Pixel Cull/Thickness Mode", 1.0f);
    Edit(wrapper, "Attributes", "Limit Emissions Per Pixel", 1.0f);
    Edit(wrapper, "Attributes", "Particles Use Image Alpha", 0.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    EXPECT_EQ(emitter.m_pixelCullMode, 1);
    EXPECT_EQ(emitter.m_limitEmissions, 1);
    EXPECT_EQ(emitter.m_useImageAlpha, 0);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    struct Case
    {
        const char* group;
        const char* property;
        float value;
        Scenegraph::Envelope* envelope;
    };
    // The rows point into the node obtained from the wrapper, so the wrapper must outlive the
    // table. All six values differ, which makes a value delivered to the wrong envelope show up as
    // a mismatch.
    const Case cases[] = {
        {"Attributes", "Alpha Threshold", 0.3f, &emitter.m_alphaThreshold},
        {"Attributes", "Emission Velocity Normal Direction", 2.0f, &emitter.m_emissionNormalVelocity},
        {"Attributes", "Max Emissions Per Pixel", 4.0f, &emitter.m_maxEmissionsPerPixel},
        {"Emission", "Life", 3.0f, &emitter.m_life},
        {"Video", "Motion Vector Effect", 0.5f, &emitter.m_motionVectorEffect},
        {"Material", "Density", 7.0f, &emitter.m_density},
    };
    for (const Case& c : cases)
        Edit(wrapper, c.group, c.property, c.value);
    // One update after all the edits serves the whole table, as m_value is only read in the loop
    // below.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value) << c.property;
    // The engine default threshold is 0.1; the wrapper's is 0.
    FwdParticleGPUScreenEmitterNode fresh;
    // A second wrapper is needed because the first one's threshold has already been edited to 0.3.
    ASSERT_TRUE(fresh.Initialise());
    fresh.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(fresh.GetNode().m_alphaThreshold.m_value, 0.0f);
}

TEST(ScreenEmitterWrapperTest, QueriesAnswerListsAndSwitches)
{
    FwdParticleGPUScreenEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* group;
        const char* property;
        int32_t widget;
        size_t options;
    };
    // A switch may or may not come with an option list: "Use Thickness" expects 2 entries, "Flip
    // Image" expects 0.
    const Case cases[] = {
        {"Attributes", "Pixel Cull/Thickness Mode", FXBase::kWidgetChoice, 3},
        {"Colour Control", "Colour Selection Mode", FXBase::kWidgetChoice, 4},
        {"Attributes", "Use Thickness", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Flip Image", WrapperQueries::kWidgetSwitch, 0},
        {"Attributes", "Limit Emissions Per Pixel", WrapperQueries::kWidgetSwitch, 0},
        {"Material", "Colour", FXBase::kWidgetColour, 0},
    };
    for (const Case& c : cases)
    {
        // Both expectations are shared by six rows, so the trace names the property that failed.
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, c.widget);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, c.group, c.property).m_options.size(), c.options);
    }
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
}

} // namespace
} // namespace Halvenmark::FwdFX
