/*
 * Checks that property edits on the document-side SDF emitter arrive in the engine node it wraps,
 * and that the wrapper answers the editor's property queries. Number properties land in envelopes,
 * whose value is read after UpdateEnvelopes has run, while the grid sizes and the respawn switch
 * are read straight after the edit.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUSDFEmitterNode.h"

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

// The envelope pointers in the table point into the wrapper's own engine node, so they hold only
// as long as the wrapper does.
TEST(SDFEmitterWrapperTest, TheWrappersDefaultsAndEditsReachTheEmitter)
{
    FwdParticleGPUSDFEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSDFEmitterNode& emitter = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The document's defaults, not the engine node's own.
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_particleRadius.m_value, 0.05f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);
    EXPECT_FLOAT_EQ(emitter.m_density.m_value, 20.0f);

    struct Case
    {
        const char* group;
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    const Case cases[] = {
        {"Attributes", "Life", &emitter.m_life},
        {"Attributes", "Randomness", &emitter.m_randomness},
        {"Attributes", "Life Randomness", &emitter.m_lifeRandomness},
        {"Attributes", "Emission Rate", &emitter.m_emissionRate},
        {"Attributes", "Particle Radius", &emitter.m_particleRadius},
        {"Attributes", "Max Particle Count", &emitter.m_maxParticleCount},
        {"Material", "Diffuse", &emitter.m_materialDiffuse},
        {"Material", "Fade Out Time", &emitter.m_fadeOutTime},
    };
    // The value grows by 0.5 per case, from 0.25 for Life to 3.75 for Fade Out Time. As no two
    // cases share a value, an edit that landed in a neighbour's envelope would show up.
    float value = 0.25f;
    for (const Case& c : cases)
    {
        Edit(wrapper, c.group, c.name, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->m_value, value) << c.name;
        value += 0.5f;
    }
    Edit(wrapper, "Attributes", "SDF Width", 32.0f);
    Edit(wrapper, "Attributes", "SDF Height", 16.0f);
    Edit(wrapper, "Attributes", "SDF Depth", 8.0f);
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    EXPECT_EQ(emitter.m_sdfWidth, 32);
    EXPECT_EQ(emitter.m_sdfHeight, 16);
    EXPECT_EQ(emitter.m_sdfDepth, 8);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    // Without a shader resource the default effect emits.
    EXPECT_EQ(emitter.GetActiveShader(), emitter.GetDefaultShader());
}

// UpdateEngineNode copies the properties into the node it is given when that node is an SDF
// emitter. A plain node is accepted too, and the wrapper's own node still holds 16 afterwards.
TEST(SDFEmitterWrapperTest, AnotherEmittersEngineNodeIsWrittenIntoWhenItIsOne)
{
    FwdParticleGPUSDFEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, "Attributes", "SDF Width", 16.0f);
    Fwd::ParticleGPUSDFEmitterNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_sdfWidth, 16);
    Scenegraph::Node plain;
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(wrapper.GetNode().m_sdfWidth, 16);
}

TEST(SDFEmitterWrapperTest, QueriesAnswerTheSwitchTheColourAndTheShader)
{
    FwdParticleGPUSDFEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Respawn Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds.size(), 1u);
    // The counter-check: a plain number must not be answered with the switch widget.
    EXPECT_NE(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "SDF Width").m_widget, WrapperQueries::kWidgetSwitch);
}

} // namespace
} // namespace Halvenmark::FwdFX
