/*
 * Edits the properties of a particle emitter wrapper and follows them into its engine node by two
 * routes: plain fields are read straight after the edits, envelope values after UpdateEnvelopes.
 * The other tests check what the wrapper answers to queries and which property it draws a preview
 * for.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUPrimitiveEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Editing/DrawList.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(PrimitiveEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUPrimitiveEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUPrimitiveEmitterNode& emitter = wrapper.GetNode();
    Edit(wrapper, "Attributes", "Emitter Type", 7.0f);
    Edit(wrapper, "Attributes", "Seed", 12.0f);
    Edit(wrapper, "Attributes", "Emit On Surface", 1.0f);
    Edit(wrapper, "Attributes", "Normal Direction", 2.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    // No UpdateEnvelopes call has run yet, so the edits alone have to reach these fields; 7.0f
    // arrives as 7.
    EXPECT_EQ(emitter.m_emitterType, 7);
    EXPECT_EQ(emitter.m_seed, 12);
    EXPECT_EQ(emitter.m_emitOnSurface, 1);
    EXPECT_EQ(emitter.m_normalDirectionMode, 2);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);

    Edit(wrapper, "Emission", "Life", 2.5f);
    Edit(wrapper, "Emission", "Max Particle Count", 100.0f);
    Edit(wrapper, "Attributes", "Parent Transform Randomness", 0.25f);
    // The three edits above end in envelopes, whose m_value is read only once this call has run.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_life.m_value, 2.5f);
    EXPECT_FLOAT_EQ(emitter.m_maxParticleCount.m_value, 100.0f);
    EXPECT_FLOAT_EQ(emitter.m_parentTransformRandomness.m_value, 0.25f);
}

TEST(PrimitiveEmitterWrapperTest, QueriesAnswerListsSwitchesAndThePreview)
{
    FwdParticleGPUPrimitiveEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Only the number of options is checked, so a changed label or order would still pass.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Emitter Type").m_options.size(), 8u);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Emitter Type").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Emission", "Respawn Enabled").m_widget, WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Material", "Colour").m_widget, FXBase::kWidgetColour);
    // This flag goes with the drawing test below, where the same property must yield draw
    // commands.
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", "Parent Transform Weight Life Coeffs").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
}

TEST(PrimitiveEmitterWrapperTest, OnlyTheLifeCoefficientsDrawAPreview)
{
    FwdParticleGPUPrimitiveEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    FXBase::DrawList curve;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Parent Transform Weight Life Coeffs"), curve, rect);
    EXPECT_GT(curve.GetCount(), 0);
    // Each property draws into its own list, so commands from the first cannot count towards the
    // second, which must stay at 0.
    FXBase::DrawList other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty("Attributes", "Size"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
