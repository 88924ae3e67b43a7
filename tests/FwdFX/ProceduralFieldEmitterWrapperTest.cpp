/*
 * Edits properties of two particle emitter wrappers by group and name, then reads the outcome off
 * the engine node that GetNode returns. Envelope values are checked after an UpdateEnvelopes call,
 * while the integer switches are checked straight after the edit. Ask covers the other direction,
 * returning the widget or the resource classes that a property answers with. The tests share no
 * state, since each one builds and initialises its own wrappers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUFieldEmitterNode.h"
#include "FwdFX/Particles/Emitters/FwdParticleGPUProceduralEmitterNode.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(ProceduralFieldEmitterWrapperTest, TheProceduralWrappersEditsReachTheEmitter)
{
    FwdParticleGPUProceduralEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUProceduralEmitterNode& emitter = wrapper.GetNode();
    // The checks below read m_value, so one update at time 0 first brings the document's values
    // into the envelopes.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The document's defaults, not the engine node's own.
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);
    EXPECT_EQ(emitter.m_lighting, 1);
    EXPECT_EQ(emitter.m_perPixelLightingSamples, 4);
    struct Case
    {
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    // Each pass adds 0.5, so Life gets 0.25, Randomness 0.75 and so on up to 2.75 for Max Particle
    // Count. As no two values are alike, an edit that landed on another property's envelope would
    // show up.
    float value = 0.25f;
    for (const Case& c : {Case{"Life", &emitter.m_life}, Case{"Randomness", &emitter.m_randomness},
                          Case{"Emission Rate", &emitter.m_emissionRate},
                          Case{"Life Randomness", &emitter.m_lifeRandomness},
                          Case{"Shadow Opacity", &emitter.m_shadowOpacity},
                          Case{"Max Particle Count", &emitter.m_maxParticleCount}})
    {
        Edit(wrapper, "Attributes", c.name, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->m_value, value) << c.name;
        value += 0.5f;
    }
    Edit(wrapper, "Material", "Diffuse", 0.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_materialDiffuse.m_value, 0.5f);
    // These four are plain integers on the node, so no UpdateEnvelopes call stands between the
    // edits and the checks. Each new value differs from the one before where that was checked
    // above: Lighting goes from 1 to 0 and the samples from 4 to 1.
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    Edit(wrapper, "Attributes", "Lighting", 0.0f);
    Edit(wrapper, "Attributes", "Per Pixel Lighting", 1.0f);
    Edit(wrapper, "Attributes", "Per Pixel Lighting Samples", 1.0f);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    EXPECT_EQ(emitter.m_lighting, 0);
    EXPECT_EQ(emitter.m_perPixelLighting, 1);
    EXPECT_EQ(emitter.m_perPixelLightingSamples, 1);
    EXPECT_NE(wrapper.FindProperty("Internal", "Baked Shader"), nullptr);
}

TEST(ProceduralFieldEmitterWrapperTest, TheFieldWrappersEditsReachTheEmitter)
{
    FwdParticleGPUFieldEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUFieldEmitterNode& emitter = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);
    // No properties: the engine's defaults stay.
    EXPECT_FLOAT_EQ(emitter.m_velocityAmount.m_value, 1.0f);
    EXPECT_FLOAT_EQ(emitter.m_minDensityThreshold.m_value, 0.25f);
    // A null result is how FindProperty says that the wrapper does not offer the property, which
    // is why the engine's value of 1 stands.
    EXPECT_EQ(wrapper.FindProperty("Attributes", "Velocity Amount"), nullptr);
    Edit(wrapper, "Attributes", "Life", 2.0f);
    Edit(wrapper, "Attributes", "Emission Rate", 3.0f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_life.m_value, 2.0f);
    EXPECT_FLOAT_EQ(emitter.m_emissionRate.m_value, 3.0f);
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    // The field input takes field roots.
    Fwd::FieldNode field;
    emitter.m_fieldSource.AddNode(&field);
    EXPECT_EQ(emitter.m_fieldSource.GetNumNodes(), 1);
    // The field node is declared after the wrapper and so is destroyed before it. Clearing the
    // input here keeps the emitter from holding a pointer to a dead node.
    emitter.m_fieldSource.ClearNodes();
}

TEST(ProceduralFieldEmitterWrapperTest, QueriesAnswerSwitchesTheColourAndTheShader)
{
    FwdParticleGPUProceduralEmitterNode procedural;
    FwdParticleGPUFieldEmitterNode field;
    ASSERT_TRUE(procedural.Initialise());
    ASSERT_TRUE(field.Initialise());
    for (const char* name : {"Respawn Enabled", "Lighting", "Per Pixel Lighting"})
        EXPECT_EQ(Ask(procedural, FXBase::kQueryWidget, "Attributes", name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    // The sample count is a number and not an on/off choice, so it must not be shown as a switch
    // although its name begins like one.
    EXPECT_NE(Ask(procedural, FXBase::kQueryWidget, "Attributes", "Per Pixel Lighting Samples").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(field, FXBase::kQueryWidget, "Attributes", "Respawn Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    // The casts give both pointers the common base type, which the braced list needs to be looped
    // over.
    for (FXBase::PropertyManager* wrapper : {static_cast<FXBase::PropertyManager*>(&procedural),
                                             static_cast<FXBase::PropertyManager*>(&field)})
    {
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
        const FXBase::PropertyQuery shader = Ask(*wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader");
        // The size is asserted first because the next line indexes element 0.
        ASSERT_EQ(shader.m_resourceClassIds.size(), 1u);
        EXPECT_EQ(shader.m_resourceClassIds[0], std::string("758CADC4-212C-43dc-BC58-25A46F00C252"));
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
