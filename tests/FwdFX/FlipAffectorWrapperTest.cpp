/*
 * Edits named properties on a FLIP wrapper and reads the engine node behind it to see what
 * arrived. Values flow one way: an edit changes the stored property, the wrapper writes it to its
 * own node or to the one passed to UpdateEngineNode, and a step may then change the engine's copy
 * while the stored value stays. Initialise comes before the checks on the engine node, whereas the
 * declared defaults and the editor answers are read without it. In the grid test the order of
 * edits and steps matters, since each expectation builds on the state left by the lines before it.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUFLIPAffectorNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/AffectorWrapperTestSupport.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the FLIP fluid affector: its row, the properties
// project files store with their defaults, what reaches the engine node it
// is given, how the grid size follows the document, and its editor
// answers.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::ChoiceLabels;
using Testing::DeclaredDefaults;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kShaderResourceClasses;

// Property group of the time-step settings, which lie outside kAttributes; a lookup needs the
// group as well as the name.
constexpr const char* kU = "Update";

// One step without particles: enough for the engine to bound its grid.
void RunStep(Fwd::ParticleGPUFlipAffectorNode& node)
{
    // The buffers and the context are new and empty on each call, so the node alone carries state
    // from one step to the next.
    Fwd::ParticleBufferSet buffers;
    Fwd::RenderContext ctx;
    node.ApplyForces(ctx, buffers);
}

TEST(FlipAffectorWrapperTest, TheRowCreatesTheWrapper)
{
    Testing::ExpectBuiltAffectorRow<FwdParticleGPUFLIPAffectorNode>(
        "3E39E1A4-B756-4f54-B74A-E6ECA8AC5C85", "Fluid FLIP Affector", "Particle GPU FLIP Fluid Affector");
}

TEST(FlipAffectorWrapperTest, PropertiesReachTheAffectorItIsGiven)
{
    FwdParticleGPUFLIPAffectorNode wrapper;
    // The lists are compared as text and in order, so "1.0" and "1" count as different defaults,
    // and moving a declaration fails the test as surely as changing its number.
    EXPECT_EQ(DeclaredDefaults(wrapper, kAttributes),
              (std::vector<std::string>{
                  "Solver Mode=0", "Velocity Scale=1.0", "Incoming Velocity Scale=1.0", "Radius=10.0",
                  "Simulation Speed=1", "Depth Spread=1", "Surface Tension=0", "Life Effect Coeffs=1,1,1,1",
                  "Grid Width=128", "Grid Height=128", "Grid Depth=128", "Use 3D Solver=1", "2D Axis=2",
                  "Visualise Solver=0", "Fixed Solver Update Framerate=0", "Blend Weight=1", "Shader=0",
                  "Solver Shader=0"}));
    EXPECT_EQ(DeclaredDefaults(wrapper, kU),
              (std::vector<std::string>{"Time Step Mode=0", "Update Frame Rate=60", "Num Update Steps=1"}));
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUFlipAffectorNode& node = wrapper.GetNode();
    // The default width has arrived through Initialise, with no edit and no step so far.
    EXPECT_EQ(node.GetGridWidth(), 128u);
    // A row holds a property, the value to store and the envelope that must show it. The values
    // differ from the declared defaults, so an edit that goes nowhere can't pass unnoticed.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Velocity Scale", 2.0f, &node.m_velocityScale},
                                        {"Incoming Velocity Scale", 0.5f, &node.m_incomingVelocityScale},
                                        {"Radius", 3.0f, &node.m_radius},
                                        {"Simulation Speed", 1.5f, &node.m_simulationSpeed},
                                        {"Depth Spread", 0.25f, &node.m_depthSpread},
                                        {"Surface Tension", 0.75f, &node.m_surfaceTension},
                                        {"Blend Weight", 0.4f, &node.m_blendWeight}});
    Testing::ExpectEditsReachEnvelopes(wrapper, kU, {{"Update Frame Rate", 90.0f, &node.m_updateFrameRate}});

    // A second engine node that the wrapper doesn't own. The edits below can't touch it until it
    // is passed to UpdateEngineNode.
    Fwd::ParticleGPUFlipAffectorNode other;
    Edit(wrapper, kAttributes, "Solver Mode", 1.0f);
    Edit(wrapper, kAttributes, "2D Axis", 0.0f);
    Edit(wrapper, kAttributes, "Visualise Solver", 1.0f);
    Edit(wrapper, kAttributes, "Fixed Solver Update Framerate", 1.0f);
    Edit(wrapper, kU, "Time Step Mode", 2.0f);
    Edit(wrapper, kU, "Num Update Steps", 3.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_solverMode, 1);
    EXPECT_EQ(other.m_axis2D, 0);
    EXPECT_TRUE(other.m_visualiseSolver);
    EXPECT_TRUE(other.m_fixedSolverRate);
    EXPECT_EQ(other.m_timeStepMode, 2);
    EXPECT_EQ(other.m_numUpdateSteps, 3);
    // The frame rate was edited before this node was passed in, so 90 shows that an update writes
    // the whole stored state and not just the latest edits.
    EXPECT_FLOAT_EQ(other.m_updateFrameRate.GetValue(), 90.0f);
    EXPECT_EQ(other.m_activeShader, nullptr);
    EXPECT_EQ(other.m_solver3D.m_activeShader, nullptr);
    // A node that is not a FLIP affector leaves the update with the own node.
    Scenegraph::Node plain;
    // The own node takes the new 0, while the other node keeps the 1 from its earlier update: the
    // wrapper doesn't go on writing to the last node it was given.
    Edit(wrapper, kAttributes, "Use 3D Solver", 0.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_FALSE(node.m_use3DSolver);
    EXPECT_TRUE(other.m_use3DSolver);

    // The last argument picks the channel, so index 3 is the fourth coefficient, which was
    // declared as 1.
    Edit(wrapper, kAttributes, "Life Effect Coeffs", 0.5f, 3);
    wrapper.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(node.m_lifeEffectCoeffs[3], 0.5f);
}

TEST(FlipAffectorWrapperTest, TheEngineKeepsItsBoundedGridUntilAGridPropertyIsEdited)
{
    FwdParticleGPUFLIPAffectorNode wrapper;
    // Edited ahead of Initialise, so the first size the engine gets must be the stored 1024 and
    // not the declared 128.
    Edit(wrapper, kAttributes, "Grid Width", 1024.0f);
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUFlipAffectorNode& node = wrapper.GetNode();
    EXPECT_EQ(node.GetGridWidth(), 1024u);
    RunStep(node);
    // The 3D solver is on by default, and its step brings 1024 down to 512. That touches the
    // engine's copy alone, as the stored property still reads 1024 on the next line.
    EXPECT_EQ(node.GetGridWidth(), 512u);
    EXPECT_FLOAT_EQ(Testing::Number(wrapper, kAttributes, "Grid Width")->GetChannelValue(0), 1024.0f);

    // The 2D solver accepts 1024, yet switching to it leaves the 512 from the 3D step in place.
    // Editing the height then sends the stored width along with it, so 1024 and 64 arrive
    // together, and the 2D step keeps the 1024.
    Edit(wrapper, kAttributes, "Use 3D Solver", 0.0f);
    RunStep(node);
    EXPECT_EQ(node.GetGridWidth(), 512u);
    Edit(wrapper, kAttributes, "Grid Height", 64.0f);
    EXPECT_EQ(node.GetGridWidth(), 1024u);
    EXPECT_EQ(node.GetGridHeight(), 64u);
    RunStep(node);
    EXPECT_EQ(node.GetGridWidth(), 1024u);

    // The property takes 300 although the menu doesn't list it. The step with the 3D solver on
    // brings it down to 256, a lower bound than the 512 for the width.
    Edit(wrapper, kAttributes, "Grid Depth", 300.0f);
    Edit(wrapper, kAttributes, "Use 3D Solver", 1.0f);
    RunStep(node);
    EXPECT_EQ(node.GetGridDepth(), 256u);
    // A stored negative size counts as none, which the step raises to 1.
    Edit(wrapper, kAttributes, "Grid Depth", -4.0f);
    RunStep(node);
    EXPECT_EQ(node.GetGridDepth(), 1u);
}

TEST(FlipAffectorWrapperTest, ListsItsChoicesSwitchesCurveAndShaders)
{
    FwdParticleGPUFLIPAffectorNode wrapper;
    const std::vector<std::string> sizes = {"64", "128", "256", "512", "1024", "2048"};
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Grid Width"), sizes);
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Grid Height"), sizes);
    // Depth has its own list, which ends at 256, the same bound the 3D step applied to a depth of
    // 300. The width and height lists go on to 2048, past what a 3D step keeps.
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Grid Depth"),
              (std::vector<std::string>{"1", "4", "8", "16", "32", "64", "128", "256"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "2D Axis"), (std::vector<std::string>{"YZ", "XZ", "XY"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kU, "Time Step Mode"),
              (std::vector<std::string>{"Running (Normal)", "Fixed", "Adaptive"}));
    EXPECT_EQ(ChoiceLabels(wrapper, kAttributes, "Solver Mode"), (std::vector<std::string>{"PIC", "FLIP"}));
    // The name is streamed into the message because a failure inside the loop would not otherwise
    // tell which property it was.
    for (const char* name : {"2D Axis", "Grid Width", "Grid Depth", "Solver Mode"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kU, "Time Step Mode").m_widget, FXBase::kWidgetChoice);
    for (const char* name : {"Use 3D Solver", "Visualise Solver", "Fixed Solver Update Framerate"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Life Effect Coeffs").m_kind11Flag);
    // The counter-case: a wrapper that offered a curve preview for every property would pass the
    // line above but fail here.
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Radius").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              kShaderResourceClasses);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Solver Shader").m_resourceClassIds,
              kShaderResourceClasses);
}

} // namespace
} // namespace Halvenmark::FwdFX
