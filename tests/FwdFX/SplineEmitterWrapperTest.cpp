/*
 * Checks the spline emitter's wrapper with no frame drawn. One test finds its row in the node type
 * table and creates it from there; the others build and initialise a wrapper directly and look at
 * the engine node it holds. Edits go in by group and name, UpdateEnvelopes brings the numeric ones
 * to the engine node's envelopes, and the tests read them there.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUSplineEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Objects/SplineNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(SplineEmitterWrapperTest, TheRowCreatesTheWrapper)
{
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        // A row may be null, so that is tested before its class id is read. The id is compared
        // exactly, letter case included.
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != "9B440F65-07F0-40de-9AB1-982076157CC5")
            continue;
        found = true;
        EXPECT_TRUE(row->built);
        // The unique_ptr owns the created node; emitter only borrows it for this pass of the loop.
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* emitter = dynamic_cast<FwdParticleGPUSplineEmitterNode*>(node.get());
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->GetName(), "Spline Emitter");
        EXPECT_STREQ(emitter->GetNodeTypeName(), "Spline Emitter");
        EXPECT_EQ(emitter->GetColour(), FwdParticleGPUSplineEmitterNode::kNodeColour);
    }
    // Without this the test would pass when no row matched, since the checks in the loop would not
    // run.
    EXPECT_TRUE(found);
}

TEST(SplineEmitterWrapperTest, TheWrappersDefaultsAndEditsReachTheEnvelopes)
{
    FwdParticleGPUSplineEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSplineEmitterNode& emitter = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The document's defaults, not the engine node's own.
    EXPECT_FLOAT_EQ(emitter.m_radius.m_value, 0.2f);
    EXPECT_FLOAT_EQ(emitter.m_splineTimeMax.m_value, 5.0f);
    EXPECT_FLOAT_EQ(emitter.m_followSplineRate.m_value, 1.0f);
    EXPECT_FLOAT_EQ(emitter.m_randomness.m_value, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 30000.0f);

    struct Case
    {
        const char* group;
        const char* name;
        Scenegraph::Envelope* envelope;
    };
    const Case cases[] = {
        {"Attributes", "Radius Randomness", &emitter.m_radiusRandomness},
        {"Attributes", "Spline Time Min", &emitter.m_splineTimeMin},
        {"Attributes", "Initial Spline Direction Velocity", &emitter.m_initialDirectionVelocity},
        {"Attributes", "Initial Spline Normal Velocity", &emitter.m_initialNormalVelocity},
        {"Attributes", "Follow Spline Amount", &emitter.m_followSplineAmount},
        {"Emission", "Life", &emitter.m_life},
        {"Emission", "Life Randomness", &emitter.m_lifeRandomness},
        {"Emission", "Emission Rate", &emitter.m_emissionRate},
        {"Emission", "Emitter Active", &emitter.m_emitterActive},
    };
    // Runs 0.25, 0.75, 1.25 up to 4.25, so each property gets a value of its own and an envelope
    // wired to the wrong name shows up.
    float value = 0.25f;
    for (const Case& c : cases)
    {
        Edit(wrapper, c.group, c.name, value);
        wrapper.UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->m_value, value) << c.name;
        value += 0.5f;
    }
    // These two land in plain integers on the engine node, so they are read with no
    // UpdateEnvelopes in between.
    Edit(wrapper, "Attributes", "Use Spline Colours", 1.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    EXPECT_EQ(emitter.m_colourClones, 1);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);
}

TEST(SplineEmitterWrapperTest, ValidOnlyWithAnEnabledSpline)
{
    FwdParticleGPUSplineEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_FALSE(wrapper.IsValid());
    Scenegraph::Node other;
    wrapper.GetNode().m_splineNode.AddNode(&other);
    EXPECT_FALSE(wrapper.IsValid());
    Scenegraph::SplineNode spline;
    // The plain node stays first in the list, so a spline counts even when it is not the first
    // link.
    wrapper.GetNode().m_splineNode.AddNode(&spline);
    EXPECT_TRUE(wrapper.IsValid());
    spline.m_enabled = 0;
    EXPECT_FALSE(wrapper.IsValid());
    // The two linked nodes are destroyed before wrapper, which was declared first; clearing the
    // list keeps it from holding pointers to dead nodes.
    wrapper.GetNode().m_splineNode.ClearNodes();
}

TEST(SplineEmitterWrapperTest, QueriesAnswerSwitchesTheColourAndTheShader)
{
    FwdParticleGPUSplineEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Use Spline Colours").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Emission", "Respawn Enabled").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
    // The counter-case: a numeric property must not be answered as a switch.
    EXPECT_NE(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Radius").m_widget, WrapperQueries::kWidgetSwitch);
}

} // namespace
} // namespace Halvenmark::FwdFX
