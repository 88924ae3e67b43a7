/*
 * Tests the wrapper of the point cache emitter without a render device. Edited properties are
 * followed into the engine node's envelopes, which are evaluated at time 0 before they are read,
 * and an unedited second wrapper shows the defaults. The other test covers the query answers and
 * the engine input through which a point cache is linked.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUPointCacheEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(PointCacheEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUPointCacheEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUPointCacheEmitterNode& emitter = wrapper.GetNode();
    // One editable number and the envelope that must hold its value after evaluation. The group is
    // needed too, since properties are looked up by group and name.
    struct Case
    {
        const char* group;
        const char* property;
        float value;
        Scenegraph::Envelope* envelope;
    };
    const Case cases[] = {
        {"Attributes", "Randomness", 0.75f, &emitter.m_randomness},
        {"Attributes", "Life", 3.0f, &emitter.m_life},
        {"Attributes", "Life Randomness", 0.2f, &emitter.m_lifeRandomness},
        {"Attributes", "Emission Rate", 4.0f, &emitter.m_emissionRate},
        {"Attributes", "Max Particle Count", 500.0f, &emitter.m_maxParticleCount},
        {"Material", "Diffuse", 0.5f, &emitter.m_materialDiffuse},
        {"Material", "Emissiveness", 2.0f, &emitter.m_materialEmissiveness},
        {"Material", "Fade Out Time", 0.25f, &emitter.m_fadeOutTime},
        {"Material", "Temperature", 900.0f, &emitter.m_temperature},
    };
    // All edits are made before the first check. The nine values differ from one another, so a
    // value that lands in a neighbour's envelope is noticed.
    for (const Case& c : cases)
        Edit(wrapper, c.group, c.property, c.value);
    // The last argument is the channel. Channel 1 of the colour is the green one, which has an
    // envelope of its own.
    Edit(wrapper, "Material", "Colour", 0.5f, 1);
    // The default is 1, as the fresh wrapper shows below, so 0 proves that the edit arrived.
    Edit(wrapper, "Attributes", "Respawn Enabled", 0.0f);
    // m_value holds the result of an evaluation, so the envelopes are evaluated before the loop
    // reads them.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.envelope->m_value, c.value) << c.property;
    EXPECT_FLOAT_EQ(emitter.m_materialGreen.m_value, 0.5f);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);

    // The wrapper's defaults replace the engine's where they differ; the two
    // envelopes without a property keep theirs.
    FwdParticleGPUPointCacheEmitterNode fresh;
    // A second wrapper is needed because the edits above have already replaced the first one's
    // defaults.
    ASSERT_TRUE(fresh.Initialise());
    fresh.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(fresh.GetNode().m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(fresh.GetNode().m_maxParticleCount.m_value, 30000.0f);
    EXPECT_FLOAT_EQ(fresh.GetNode().m_velocityAmount.m_value, 1.0f);
    EXPECT_FLOAT_EQ(fresh.GetNode().m_minDensityThreshold.m_value, 0.25f);
    EXPECT_EQ(fresh.GetNode().m_respawnEnabled, 1);
}

TEST(PointCacheEmitterWrapperTest, QueriesAnswerTheSwitchTheColourAndTheShader)
{
    FwdParticleGPUPointCacheEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Respawn Enabled").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Respawn Enabled").m_options.size(), 2u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    // No property names the point cache: it is linked to the engine input.
    EXPECT_EQ(wrapper.FindProperty("Attributes", "Point Cache"), nullptr);
    // The cache is made only to supply its type id; the input decides by that id which nodes may
    // be linked, and nothing is connected here.
    Fwd::PointCacheNode cache;
    EXPECT_TRUE(wrapper.GetNode().m_pointCacheInput.AllowsNodeType(cache.GetNodeTypeId()));
}

} // namespace
} // namespace Halvenmark::FwdFX
