/*
 * Checks that the turbulence, force and shockwave affector wrappers pass their document properties
 * on to their engine nodes. Each test reads the starting values first, since the shared helper
 * ExpectBindings then overwrites properties such as "Radius". That helper covers what the three
 * have in common: envelopes, life coefficients and the shader's resource class. Modes and shapes
 * are edited as numbers, pushed with UpdateEngineNode where the wrapper has them, and matched to
 * their labels by ExpectOptions.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUForceAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUShockwaveAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUTurbulenceAffectorNode.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Works for any wrapper whose engine node has m_lifeEffectCoeffs. A failed ASSERT here leaves this
// function but not the test that called it, so the caller's later checks still run.
template <typename Wrapper>
void ExpectBindings(Wrapper& wrapper, std::initializer_list<Testing::EnvelopeEdit> bindings)
{
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes, bindings);
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // Setting the channel changes the document's property; the Update that follows copies it into
    // the engine's array. Channel 1 must land at index 1.
    coeffs->SetChannelValue(0.25f, 1);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[1], 0.25f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
}

void ExpectOptions(FXBase::PropertyManager& wrapper, const char* property, const std::vector<std::string>& labels)
{
    // Adds the property's name to a failure message, since a test may call this for several
    // properties.
    SCOPED_TRACE(property);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, property).m_widget, FXBase::kWidgetChoice);
    const FXBase::PropertyQuery options = Ask(wrapper, FXBase::kQueryOptions, kAttributes, property);
    // The sizes must agree before the loop indexes both lists. The order is part of the check, as
    // a choice is stored by its position: in the turbulence modes 1 is "Repel" and 3 is
    // "Turbulent".
    ASSERT_EQ(options.m_options.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(options.m_options[i].label, labels[i]);
}

TEST(TurbulenceForceShockwaveWrapperTest, TurbulencePropertiesReachTheEngine)
{
    FwdParticleGPUTurbulenceAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUTurbulenceAffectorNode& node = wrapper.GetNode();
    // Carries the declared defaults into the envelopes, which the reads below depend on.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // "Mode" starts at turbulent, the noise at scale 1.
    EXPECT_EQ(node.m_velocityMode, 3u);
    EXPECT_FLOAT_EQ(node.m_noiseScale.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    ExpectBindings(wrapper, {{"Velocity Amount", 3.0f, &node.m_velocityAmount},
                             {"Spread Angle", 45.0f, &node.m_spreadAngle},
                             {"Radius", 7.0f, &node.m_radius},
                             {"Inner Radius", 2.0f, &node.m_innerRadius},
                             {"Randomness", 0.25f, &node.m_randomness},
                             {"Noise Scale", 4.0f, &node.m_noiseScale},
                             {"Noise Threshold", 0.3f, &node.m_noiseThreshold}});
    Edit(wrapper, kAttributes, "Mode", 1.0f);
    Edit(wrapper, kAttributes, "Falloff Shape", 2.0f);
    // With nullptr the values go to the wrapper's own node, which is the one read here.
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_EQ(node.m_velocityMode, 1u);
    EXPECT_EQ(node.m_falloffShape, 2u);
    ExpectOptions(wrapper, "Mode", {"Directional Velocity", "Repel", "Attract", "Turbulent"});
    ExpectOptions(wrapper, "Falloff Shape", {"Point", "Line", "Plane"});
    FXBase::PropertyGroup* group = wrapper.FindGroup(kAttributes);
    ASSERT_NE(group, nullptr);
    // Both lookups must give the same property object, so a value found under the alias "Velocity
    // Scale" ends up in "Velocity Amount".
    EXPECT_EQ(group->FindPropertyByAlias("Velocity Scale"), wrapper.FindProperty(kAttributes, "Velocity Amount"));
}

TEST(TurbulenceForceShockwaveWrapperTest, ForcePropertiesReachTheEngine)
{
    FwdParticleGPUForceAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUForceAffectorNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    ExpectBindings(wrapper, {{"Amount", 3.0f, &node.m_amount},
                             {"Radius", 7.0f, &node.m_radius},
                             {"Randomness", 0.25f, &node.m_randomness}});
    Edit(wrapper, kAttributes, "Mode", 2.0f);
    // A separate node is handed in this time, showing that UpdateEngineNode writes to the node it
    // is given, so the mode of 2, "Attract", must appear there.
    Fwd::ParticleGPUForceAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_forceMode, 2);
    ExpectOptions(wrapper, "Mode", {"Directional Force", "Repel", "Attract"});
}

TEST(TurbulenceForceShockwaveWrapperTest, ShockwavePropertiesReachTheEngine)
{
    FwdParticleGPUShockwaveAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUShockwaveAffectorNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    // Read before ExpectBindings changes the delay to 3 and the radius to 7.
    EXPECT_FLOAT_EQ(node.m_waveDelay.GetValue(), 2.0f);
    ExpectBindings(wrapper, {{"Simulation Speed", 2.0f, &node.m_simulationSpeed},
                             {"Wave Size", 0.5f, &node.m_waveSize},
                             {"Wave Delay", 3.0f, &node.m_waveDelay},
                             {"Travel Speed", 4.0f, &node.m_travelSpeed},
                             {"Wave Offset", 0.25f, &node.m_waveOffset},
                             {"Radius", 7.0f, &node.m_radius}});
}

} // namespace
} // namespace Halvenmark::FwdFX
