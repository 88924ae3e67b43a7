/*
 * Checks that the GPU trail emitter wrapper carries its document properties to the engine emitter.
 * Values take three routes: switches and choices are read from engine fields straight after an
 * edit, animated numbers arrive through UpdateEnvelopes, and the life curve's coefficients are
 * copied by Update. The second test asks the wrapper what an editor needs to show each property.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUTrailEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(TrailEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUTrailEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUTrailEmitterNode& emitter = wrapper.GetNode();
    // The starting value is checked first because the edit below turns this switch off; the other
    // way round the 0 could have been there all along.
    EXPECT_EQ(emitter.m_useSourceParticleFade, 1);
    Edit(wrapper, "Attributes", "Use Source Particle Fade", 0.0f);
    Edit(wrapper, "Attributes", "Use Parent Particle Count", 1.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    Edit(wrapper, "Colour Control", "Colour Selection Mode", 3.0f);
    EXPECT_EQ(emitter.m_useSourceParticleFade, 0);
    EXPECT_EQ(emitter.m_useParentParticleCount, 1);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
    EXPECT_EQ(emitter.m_colourSelectionMode, 3);

    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // Neither property has been edited, so these are the declared defaults after their first trip
    // into the envelopes.
    EXPECT_FLOAT_EQ(emitter.m_maxParticlesPerSourceParticle.m_value, 50.0f);
    EXPECT_FLOAT_EQ(emitter.m_lifeRandomness.m_value, 0.0f);
    struct Case
    {
        const char* group;
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    const Case cases[] = {
        {"Attributes", "Initial Velocity Amount", &emitter.m_initialVelocityAmount},
        {"Attributes", "Initial Velocity Tangent Amount", &emitter.m_initialVelocityTangentAmount},
        {"Attributes", "Parent Transform Weight", &emitter.m_parentTransformWeight},
        {"Attributes", "Parent Transform Randomness", &emitter.m_parentTransformRandomness},
        {"Emission", "Life", &emitter.m_life},
        {"Emission", "Max Particle Count", &emitter.m_maxParticleCount},
        {"Colour Control", "Colour Selection Parameter", &emitter.m_colourSelectionParameter},
    };
    // The value grows by 0.5 with each row, from 0.75 to 3.75 at the seventh, so an envelope bound
    // to the wrong property would hold another number. "Max Particle Count" gets 3.25, which must
    // arrive unrounded.
    float value = 0.75f;
    for (const Case& c : cases)
    {
        Edit(wrapper, c.group, c.name, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->m_value, value) << c.name;
        value += 0.5f;
    }
    // The pull's life curve is copied every frame.
    Edit(wrapper, "Attributes", "Parent Transform Weight Life Coeffs", 0.5f, 2);
    wrapper.Update(FXBase::UpdateContext());
    // The edit touched channel 2 alone; coefficient 0 must keep its default of 1, so the copy has
    // to respect the channel order.
    EXPECT_FLOAT_EQ(emitter.m_lifeCoefficients[0], 1.0f);
    EXPECT_FLOAT_EQ(emitter.m_lifeCoefficients[2], 0.5f);
}

TEST(TrailEmitterWrapperTest, QueriesAnswerListsSwitchesAndTheCurve)
{
    FwdParticleGPUTrailEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::PropertyQuery modes = Ask(wrapper, FXBase::kQueryOptions, "Colour Control", "Colour Selection Mode");
    // The list holds four choices, which fits the edit to 3 in the test above as the last of them.
    ASSERT_EQ(modes.m_options.size(), 4u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Colour Control", "Colour Selection Mode").m_widget,
              FXBase::kWidgetChoice);
    for (const char* name : {"Use Parent Particle Count", "Use Source Particle Fade"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_TRUE(
        Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Parent Transform Weight Life Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
}

} // namespace
} // namespace Halvenmark::FwdFX
