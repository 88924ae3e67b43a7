/*
 * Runs the three affector wrappers through the same stages: creation from a registry row, declared
 * defaults, edits that must arrive in the engine node, and answers to editor queries. Integer
 * settings are read straight from the engine node, while animated ones are read from envelopes
 * after an update. The wrappers differ in when the life effect curve is copied: the scale affector
 * waits for UpdateEngineNode, the spline affector follows each Update. Small local functions fix
 * the group and base class, so a test names just the property.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUKillBoxAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUScaleAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUSplineAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the kill box, scale and spline affectors: their
// rows, the properties project files store with their defaults, what
// reaches the engine node they are given, and their editor answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderResourceClasses;

// Binds the shared row check to FwdBaseNode, the wrapper base used for all three affectors here.
void ExpectBuiltRow(const char* classId, const char* name, const char* description)
{
    Testing::ExpectBuiltAffectorRow<FwdBaseNode>(classId, name, description);
}

// The defaults come back as "name=text" and are compared as text, so "1.0" and "1" count as
// different defaults even though the number is the same.
std::vector<std::string> Attributes(FXBase::PropertyManager& wrapper)
{
    return Testing::DeclaredDefaults(wrapper, kAttributes);
}

// The labels come in index order, and the index is the number the property stores: Kill Mode 1 is
// "Outside".
std::vector<std::string> Labels(FXBase::PropertyManager& wrapper, const char* property)
{
    return Testing::ChoiceLabels(wrapper, kAttributes, property);
}

std::vector<std::string> ShaderClasses(FXBase::PropertyManager& wrapper)
{
    return Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds;
}

TEST(BoxScaleSplineAffectorWrapperTest, TheRowsCreateTheWrappers)
{
    ExpectBuiltRow("DADC5CB8-5557-4F79-B8A6-BC159322F0DA", "Kill Box Affector", "Particle GPU Kill Box Affector");
    ExpectBuiltRow("70DED956-BAB1-4B1A-B9EA-9332F326B7C0", "Scale Affector", "Particle GPU Scale Affector");
    ExpectBuiltRow("7A842358-CCCE-4756-8C99-5BBAC3ED50C0", "Spline Attractor", "Particle GPU Spline Affector Node");
}

TEST(BoxScaleSplineAffectorWrapperTest, KillBoxPropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUKillBoxAffectorNode wrapper;
    // Read before Initialise, so these are the defaults of a wrapper that has only been
    // constructed.
    EXPECT_EQ(Attributes(wrapper), (std::vector<std::string>{"Kill Mode=0", "Kill Operation=0", "Decay Rate=1",
                                                             "Particle Kill Amount=1", "Shader=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUKillBoxAffectorNode& node = wrapper.GetNode();
    Edit(wrapper, kAttributes, "Kill Mode", 1.0f);
    Edit(wrapper, kAttributes, "Kill Operation", 1.0f);
    Edit(wrapper, kAttributes, "Decay Rate", 2.5f);
    Edit(wrapper, kAttributes, "Particle Kill Amount", 0.25f);
    // The two float settings live in envelopes and are read with GetValue after this update; the
    // kill mode and kill operation are plain integers in the engine node.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_EQ(node.m_killMode, 1u);
    EXPECT_EQ(node.m_killOperation, 1u);
    EXPECT_FLOAT_EQ(node.m_decayRate.GetValue(), 2.5f);
    EXPECT_FLOAT_EQ(node.m_particleKillAmount.GetValue(), 0.25f);
    EXPECT_EQ(node.m_activeShader, nullptr);

    // An affector handed in is written; any other node leaves the own one.
    Fwd::ParticleGPUKillBoxAffectorNode other;
    // Passing a node of the matching type writes the current settings into it, so the fresh
    // affector takes over Kill Mode 1 without any edit of its own.
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_killMode, 1u);
    Scenegraph::Node plain;
    // The changed mode tells the two targets apart. A plain scene node is no kill box, so the 0
    // goes to the wrapper's own node, and the affector from the earlier call keeps its 1.
    Edit(wrapper, kAttributes, "Kill Mode", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_killMode, 0u);
    EXPECT_EQ(other.m_killMode, 1u);
}

TEST(BoxScaleSplineAffectorWrapperTest, KillBoxListsAndTheDecayRateOnlyUnderDecay)
{
    FwdParticleGPUKillBoxAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Labels(wrapper, "Kill Mode"), (std::vector<std::string>{"Inside", "Outside"}));
    EXPECT_EQ(Labels(wrapper, "Kill Operation"), (std::vector<std::string>{"Kill", "Decay"}));
    EXPECT_EQ(ShaderClasses(wrapper), kShaderResourceClasses);
    // Kill Operation starts at 0, "Kill", where the decay rate's flag is off. Setting it to 1,
    // "Decay", turns the flag on, so the answer depends on the current value and not on the
    // declaration alone.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Decay Rate").m_kind12Flag);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Particle Kill Amount").m_kind12Flag);
    Edit(wrapper, kAttributes, "Kill Operation", 1.0f);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, "Decay Rate").m_kind12Flag);
}

TEST(BoxScaleSplineAffectorWrapperTest, ScalePropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUScaleAffectorNode wrapper;
    EXPECT_EQ(Attributes(wrapper),
              (std::vector<std::string>{"Scale Amount=1.0", "Radius=10.0", "Inner Radius=0", "Randomness=0",
                                        "Blend Mode=0", "Falloff Shape=0", "Life Effect Coeffs=1,1,1,1",
                                        "Shader=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUScaleAffectorNode& node = wrapper.GetNode();
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // The default of 10 has to arrive without any edit; the edits below then replace it with 7.
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 10.0f);
    Edit(wrapper, kAttributes, "Scale Amount", 3.0f);
    Edit(wrapper, kAttributes, "Radius", 7.0f);
    Edit(wrapper, kAttributes, "Inner Radius", 2.0f);
    Edit(wrapper, kAttributes, "Randomness", 0.25f);
    // Blend Mode 4 and Falloff Shape 2 are the last entries of their lists, "Min" and "Plane", so
    // the top of both index ranges is covered.
    Edit(wrapper, kAttributes, "Blend Mode", 4.0f);
    Edit(wrapper, kAttributes, "Falloff Shape", 2.0f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_scaleAmount.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 7.0f);
    EXPECT_FLOAT_EQ(node.m_innerRadius.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(node.m_randomness.GetValue(), 0.25f);
    EXPECT_EQ(node.m_blendMode, 4u);
    EXPECT_EQ(node.m_falloffShape, 2u);
    Fwd::ParticleGPUScaleAffectorNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_blendMode, 4u);
}

// The curve is copied when the engine node is updated, not every frame.
TEST(BoxScaleSplineAffectorWrapperTest, ScaleLifeEffectCoeffsReachTheEngineOnlyWhenItIsUpdated)
{
    FwdParticleGPUScaleAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    // Writes the channel without calling a change handler. Update then leaves the engine at 1, and
    // the 0.25 arrives with UpdateEngineNode, where null stands for the wrapper's own node.
    // Channel 0 stays at 1, which shows that the channels are copied one to one.
    coeffs->SetChannelValue(0.25f, 3);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[3], 1.0f);
    wrapper.UpdateEngineNode(nullptr);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[3], 0.25f);
    EXPECT_FLOAT_EQ(wrapper.GetNode().m_lifeEffectCoeffs[0], 1.0f);
}

TEST(BoxScaleSplineAffectorWrapperTest, ScaleListsCurveAndShader)
{
    FwdParticleGPUScaleAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(Labels(wrapper, "Blend Mode"), (std::vector<std::string>{"Blend", "Add", "Subtract", "Max", "Min"}));
    EXPECT_EQ(Labels(wrapper, "Falloff Shape"), (std::vector<std::string>{"Point", "Line", "Plane"}));
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(ShaderClasses(wrapper), kShaderResourceClasses);
}

TEST(BoxScaleSplineAffectorWrapperTest, SplinePropertiesReachTheEnvelopesTheyDrive)
{
    FwdParticleGPUSplineAffectorNode wrapper;
    EXPECT_EQ(Attributes(wrapper),
              (std::vector<std::string>{"Velocity Scale=1.0", "Radius=10.0", "Randomness=0.2", "Spline Rate=0.1",
                                        "Spline Time Min=0", "Spline Time Max=5", "Life Effect Coeffs=1,1,1,1",
                                        "Shader=0"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUSplineAffectorNode& node = wrapper.GetNode();
    // All six values differ from the declared defaults, and each is paired with its own envelope,
    // so two swapped bindings would show. The time window stays ordered, with 1.5 as its start and
    // 4 as its end.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Velocity Scale", 3.0f, &node.m_velocityAmount},
                                        {"Radius", 7.0f, &node.m_radius},
                                        {"Randomness", 0.5f, &node.m_randomness},
                                        {"Spline Rate", 0.75f, &node.m_splineRate},
                                        {"Spline Time Min", 1.5f, &node.m_splineTimeMin},
                                        {"Spline Time Max", 4.0f, &node.m_splineTimeMax}});

    // The curve follows every frame and is previewed.
    auto* coeffs = Testing::Number(wrapper, kAttributes, "Life Effect Coeffs");
    ASSERT_NE(coeffs, nullptr);
    coeffs->SetChannelValue(0.5f, 1);
    // One Update is enough here, with no UpdateEngineNode call as the scale affector needs.
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[1], 0.5f);
    FXBase::DrawList preview;
    wrapper.DrawPropertyPreview(coeffs, preview, FXBase::Rect{0, 0, 80, 30});
    // Asks only that something was drawn into the 80 by 30 rectangle; the shape of the curve is
    // not checked.
    EXPECT_GT(preview.GetCount(), 0);
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    EXPECT_EQ(ShaderClasses(wrapper), kShaderResourceClasses);
}

// Valid while a linked spline is switched on, even outside its time
// window.
TEST(BoxScaleSplineAffectorWrapperTest, TheSplineAttractorIsValidWhileALinkedSplineIsOn)
{
    FwdParticleGPUSplineAffectorNode wrapper;
    // With nothing linked the attractor is not valid, and adding a spline that is switched off
    // does not change that.
    EXPECT_FALSE(wrapper.IsValid());
    Fwd::SplineNode off, later;
    off.SetActiveFlag(false);
    wrapper.GetNode().m_splineNodeInput.AddNode(&off);
    EXPECT_FALSE(wrapper.IsValid());
    // A start at 100000 puts the spline's window far ahead. The switched-off spline stays linked
    // beside it, so one active spline among several is enough.
    later.SetStartTime(100000);
    wrapper.GetNode().m_splineNodeInput.AddNode(&later);
    EXPECT_TRUE(wrapper.IsValid());
}

} // namespace
} // namespace Halvenmark::FwdFX
