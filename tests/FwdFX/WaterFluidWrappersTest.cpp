/*
 * Checks the wrappers for the water heightfield, the ripple, position-based and sine deformers,
 * the 2D fluid and the fluid affector against the engine nodes they own. The first tests read the
 * declared properties and their query answers from wrappers that are merely constructed; the later
 * ones call Initialise first, edit a property and read the matching member through GetNode(). The
 * last two run on a project fixture, where a document supplies the compiled shader and changes are
 * pushed as a whole. Most tests walk a table of cases that refers to wrappers on the stack, so the
 * wrappers are declared before the table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Node.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Fields/FieldSineDeformerNode.h"
#include "Fwd/Fields/FieldWaterRippleAffectorNode.h"
#include "Fwd/Fields/Fluid2DNode.h"
#include "Fwd/Water/WaterHeightfieldNode.h"
#include "FwdFX/Fields/FwdFieldDeformerNodes.h"
#include "FwdFX/Fields/FwdFluidNodes.h"
#include "FwdFX/Water/FwdWaterHeightfieldNode.h"
#include "FwdFX/WrapperQueries.h"
#include "PhysicsWrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::CompiledShaderResource;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Options;
using Testing::PropertyTable;

// ---- Declared properties ------------------------------------------------------------------

TEST(WaterFluidWrappersTest, EachWrapperDeclaresItsGoldenTableInOrder)
{
    // The wrappers are not initialised, so the tables describe what construction alone declares.
    FwdWaterHeightfieldNode water;
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    FwdFieldSineDeformerNode sine;
    FwdFluid2DNode fluid;
    FwdFluidAffectorNode affector;
    struct Case
    {
        const char* name;
        // A reference to the common base lets six unrelated wrapper classes share one table
        // without being copied.
        FXBase::PropertyManager& node;
        std::vector<std::string> table;
    };
    // An entry reads group / name : type = default. The text is compared exactly and in order, so
    // a renamed, moved, added or dropped property, or a new default, has to be changed here too.
    // The other tests look properties up by these same names.
    const Case cases[] = {
        {"water",
         water,
         {"Attributes / Shader : resource = 0", "Attributes / Solver Shader : resource = 0",
          "Attributes / Colour Image : resource = 0", "Attributes / Colour : float4 = 1,1,1,1",
          "Attributes / Simulation Speed : float = 1", "Attributes / Base Speed : float = 1",
          "Attributes / Base Length : float = 1", "Attributes / Velocity Dampening : float = 0",
          "Attributes / Normal Z Scale : float = 1", "Attributes / Normal Displacement : float = 0.01"}},
        {"ripple",
         ripple,
         {"Attributes / Simulation Speed : float = 1", "Attributes / Speed : float = 1",
          "Attributes / Length : float = 1", "Attributes / Displacement Scale : float = 0.01",
          "Attributes / Velocity Dampening : float = 0", "Attributes / Brightness : float = 0",
          "Attributes / Trigger Source Channel : int = 0", "Attributes / Width : int = 0",
          "Attributes / Height : int = 0", "Attributes / Shader : resource = 0"}},
        {"position-based",
         positionBased,
         {"Attributes / Simulation Speed : float = 1", "Attributes / Velocity Scale : float = 1",
          "Attributes / Displacement Scale : float = 1", "Attributes / Velocity Dampening : float = 0",
          "Attributes / Brightness : float = 0", "Attributes / Width : int = 0", "Attributes / Height : int = 0",
          "Attributes / Shader : resource = 0"}},
        {"sine",
         sine,
         {"Attributes / Sine Scale Major Axis : float = 1", "Attributes / Sine Scale Minor Axis : float = 1",
          "Attributes / Displacement Amount : float = 0.05", "Attributes / Noise Amount : float = 1",
          "Attributes / Falloff Range : float = 1000", "Attributes / Max Displacement : float = 10",
          "Attributes / Animation Rate : float = 0", "Attributes / Displacment Direction : int = 2",
          "Attributes / Update Time Mode : int = 1", "Attributes / Shader : resource = 0"}},
        {"fluid 2D",
         fluid,
         {"Attributes / Shader : resource = 0", "Attributes / Solver Shader : resource = 0",
          "Attributes / Colour : float4 = 1,1,1,1", "Attributes / Simulation Speed : float = 1",
          "Attributes / Velocity Scale : float = 1", "Attributes / Random Velocity Scale : float = 1"}},
        {"fluid affector",
         affector,
         {"Attributes / Simulation Speed : float = 1", "Attributes / Vorticity Confinement Scale : float = 0",
          "Attributes / Diffusion Amount : float = 0", "Attributes / Velocity Dampening : float = 0",
          "Attributes / Solver Iterations : int = 20", "Attributes / Shader : resource = 0"}},
    };
    // Streams the wrapper's name into the message, since a table mismatch alone would not say
    // which of the six failed.
    for (const Case& c : cases)
        EXPECT_EQ(PropertyTable(c.node, {kAttributes}), c.table) << c.name;
}

TEST(WaterFluidWrappersTest, ChoicesAndResourceClassesAnswerAsListed)
{
    FwdWaterHeightfieldNode water;
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    FwdFieldSineDeformerNode sine;
    FwdFluid2DNode fluid;
    FwdFluidAffectorNode affector;
    // Options come back as value:label pairs joined by bars. The value is what gets stored, and it
    // need not equal the position in the list: the sine deformer's directions below start at 1.
    EXPECT_EQ(Options(ripple, kAttributes, "Trigger Source Channel"), "0:Velocities|1:Colours");
    EXPECT_EQ(Ask(ripple, FXBase::kQueryWidget, kAttributes, "Trigger Source Channel").m_widget,
              FXBase::kWidgetChoice);
    EXPECT_EQ(Options(sine, kAttributes, "Displacment Direction"), "1:Spherical|2:Planar");
    EXPECT_EQ(Options(sine, kAttributes, "Update Time Mode"), "0:Locked To Timecode|1:Running / Loopable");
    for (const char* name : {"Displacment Direction", "Update Time Mode"})
        EXPECT_EQ(Ask(sine, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice) << name;
    // A float4 is shown as a colour because the wrapper answers the widget query that way; the
    // declared type in the table is plain float4.
    EXPECT_EQ(Ask(fluid, FXBase::kQueryWidget, kAttributes, "Colour").m_widget, FXBase::kWidgetColour);

    // One resource property and the exact list of class ids it must report. An empty list is an
    // expected answer too, and it fails if the wrapper starts to restrict the property.
    struct ClassCase
    {
        const char* wrapper;
        FXBase::PropertyManager& node;
        const char* property;
        std::vector<std::string> classes;
    };
    const std::vector<std::string> shaders = Testing::kShaderResourceClasses;
    const ClassCase cases[] = {
        {"ripple", ripple, "Shader", shaders},
        {"position-based", positionBased, "Shader", shaders},
        {"sine", sine, "Shader", shaders},
        {"fluid 2D", fluid, "Shader", shaders},
        {"fluid 2D", fluid, "Solver Shader", shaders},
        {"fluid affector", affector, "Shader", shaders},
        // The heightfield's resources carry no class restriction.
        {"water", water, "Shader", {}},
        {"water", water, "Solver Shader", {}},
        {"water", water, "Colour Image", {}},
    };
    // The property is streamed along with the wrapper because "fluid 2D" and "water" appear more
    // than once.
    for (const ClassCase& c : cases)
        EXPECT_EQ(Ask(c.node, FXBase::kQueryResourceClasses, kAttributes, c.property).m_resourceClassIds, c.classes)
            << c.wrapper << " " << c.property;
}

// ---- Water and deformers ------------------------------------------------------------------

// A width or height of 0 takes the deformed image's size; anything else is
// kept within 8192 on either side.
TEST(WaterFluidWrappersTest, DeformerGridSidesAreClampedToEightThousand)
{
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    ASSERT_TRUE(ripple.Initialise());
    ASSERT_TRUE(positionBased.Initialise());
    // Stored values are floats, as an edit supplies them, while the engine sides are integers.
    // Both limits are covered from inside and outside: 8192 stays as it is and 10000 becomes 8192,
    // while -5 becomes 0 and so acts like a side that was never set.
    const struct
    {
        float stored;
        int32_t engine;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {640, 640}, {8192, 8192}, {10000, 8192}};
    for (const auto& c : cases)
    {
        // Both sides get the same value before anything is read, so a case checks width and height
        // on two wrappers with a single number.
        for (const char* side : {"Width", "Height"})
        {
            Edit(ripple, kAttributes, side, c.stored);
            Edit(positionBased, kAttributes, side, c.stored);
        }
        EXPECT_EQ(ripple.GetNode().m_gridWidth, c.engine) << c.stored;
        EXPECT_EQ(ripple.GetNode().m_gridHeight, c.engine) << c.stored;
        EXPECT_EQ(positionBased.GetNode().m_gridWidth, c.engine) << c.stored;
        EXPECT_EQ(positionBased.GetNode().m_gridHeight, c.engine) << c.stored;
    }
}

TEST(WaterFluidWrappersTest, NewSineDeformerIsPlanarAndRunningAndAStoredZeroPassesUnchanged)
{
    FwdFieldSineDeformerNode wrapper;
    // Taken before Initialise on purpose: the next line sees the engine's own direction, and the
    // same reference then shows that Initialise replaced it with the wrapper's default.
    Fwd::FieldSineDeformerNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_displacementDirection, Fwd::FieldSineDeformerNode::kAlongZ);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_displacementDirection, Fwd::FieldSineDeformerNode::kPlanar);
    EXPECT_EQ(node.m_updateTimeMode, Fwd::FieldSineDeformerNode::kRunning);
    // 0 is not among the listed directions, which are 1 and 2, yet it must arrive as 0. Clamping
    // to the listed choices would change what a document with a stored 0 does.
    Edit(wrapper, kAttributes, "Displacment Direction", 0.0f);
    EXPECT_EQ(node.m_displacementDirection, 0);
    Edit(wrapper, kAttributes, "Update Time Mode", 0.0f);
    EXPECT_EQ(node.m_updateTimeMode, Fwd::FieldSineDeformerNode::kLockedToTimecode);
    // The wrapper's defaults replace the engine's, and the inner range has
    // no property: it keeps the engine's own.
    EXPECT_FLOAT_EQ(node.m_falloffRange.GetValue(), 1000.0f);
    EXPECT_FLOAT_EQ(node.m_displacementAmount.GetValue(), 0.05f);
    // Guards against the inner range being set along with "Falloff Range": the outer one holds
    // 1000 here while this one stays at 0.
    EXPECT_FLOAT_EQ(node.m_falloffInnerRange.GetValue(), 0.0f);
    // The seven values differ from one another and from the declared defaults, so neither a
    // swapped binding nor an edit that never arrived can pass.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Sine Scale Major Axis", 2.0f, &node.m_sineScaleMajorAxis},
                                        {"Sine Scale Minor Axis", 3.0f, &node.m_sineScaleMinorAxis},
                                        {"Displacement Amount", 0.5f, &node.m_displacementAmount},
                                        {"Noise Amount", 0.25f, &node.m_noiseAmount},
                                        {"Falloff Range", 7.0f, &node.m_falloffRange},
                                        {"Max Displacement", 4.0f, &node.m_maxDisplacement},
                                        {"Animation Rate", 1.5f, &node.m_animationRate}});
}

TEST(WaterFluidWrappersTest, DeformerEditsReachTheirEnvelopesAndMembers)
{
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    ASSERT_TRUE(ripple.Initialise());
    ASSERT_TRUE(positionBased.Initialise());
    // These refer to nodes held by the wrappers, so the addresses in the tables below stay good as
    // long as the wrappers live.
    Fwd::FieldWaterRippleAffectorNode& r = ripple.GetNode();
    Fwd::FieldPositionBasedDeformerNode& p = positionBased.GetNode();
    // The engine's own speed and length are 0; the wrapper's 1 reach it.
    EXPECT_FLOAT_EQ(r.m_speed.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(r.m_length.GetValue(), 1.0f);
    // "Trigger Source Channel" is stored under another name in the engine, m_fieldSource. It
    // starts at 0 (Velocities), and the edit to 1 (Colours) further down must reach it.
    EXPECT_EQ(r.m_fieldSource, 0);
    Testing::ExpectEditsReachEnvelopes(ripple, kAttributes,
                                       {{"Simulation Speed", 2.0f, &r.m_simulationSpeed},
                                        {"Speed", 3.0f, &r.m_speed},
                                        {"Length", 4.0f, &r.m_length},
                                        {"Displacement Scale", 0.5f, &r.m_displacementScale},
                                        {"Velocity Dampening", 0.25f, &r.m_velocityDampening},
                                        {"Brightness", 0.75f, &r.m_brightness}});
    Edit(ripple, kAttributes, "Trigger Source Channel", 1.0f);
    EXPECT_EQ(r.m_fieldSource, 1);
    // Several labels are the same as the ripple's, such as "Simulation Speed" and "Brightness",
    // but here they must lead to this wrapper's own node.
    Testing::ExpectEditsReachEnvelopes(positionBased, kAttributes,
                                       {{"Simulation Speed", 2.0f, &p.m_simulationSpeed},
                                        {"Velocity Scale", 3.0f, &p.m_velocityScale},
                                        {"Displacement Scale", 4.0f, &p.m_displacementScale},
                                        {"Velocity Dampening", 0.5f, &p.m_velocityDampening},
                                        {"Brightness", 0.25f, &p.m_brightness}});
}

TEST(WaterFluidWrappersTest, WaterHeightfieldFillsItsEngineNodeAndSolver)
{
    FwdWaterHeightfieldNode wrapper;
    Fwd::WaterHeightfieldNode& node = wrapper.GetNode();
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_FLOAT_EQ(node.m_normalDisplacement.GetValue(), 0.01f);
    // Nothing has been assigned to the three resource properties, so after Initialise their engine
    // members must be null.
    EXPECT_EQ(node.m_colourImage, nullptr);
    EXPECT_EQ(node.m_currentShader, nullptr);
    EXPECT_EQ(node.m_solver.m_effect, nullptr);
    // Four different channel values, so a swapped or repeated channel shows up.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    // The last argument picks the channel. Channels are edited one at a time and read after the
    // loop, so x must still be 0.25 once the edits to y, z and w have gone through; an edit that
    // reset the other channels would fail.
    for (uint32_t c = 0; c < 4; ++c)
        Edit(wrapper, kAttributes, "Colour", colour[c], c);
    EXPECT_FLOAT_EQ(node.m_colour.x, 0.25f);
    EXPECT_FLOAT_EQ(node.m_colour.y, 0.5f);
    EXPECT_FLOAT_EQ(node.m_colour.z, 0.75f);
    EXPECT_FLOAT_EQ(node.m_colour.w, 0.125f);
    // The labels do not always match the members: "Normal Z Scale" drives m_zScale.
    Testing::ExpectEditsReachEnvelopes(wrapper, kAttributes,
                                       {{"Simulation Speed", 2.0f, &node.m_simulationSpeed},
                                        {"Base Speed", 3.0f, &node.m_baseSpeed},
                                        {"Base Length", 4.0f, &node.m_baseLength},
                                        {"Velocity Dampening", 0.5f, &node.m_velocityDampening},
                                        {"Normal Z Scale", 6.0f, &node.m_zScale},
                                        {"Normal Displacement", 0.5f, &node.m_normalDisplacement}});
}

// ---- Fluids -------------------------------------------------------------------------------

TEST(WaterFluidWrappersTest, SolverIterationsAreKeptBetweenZeroAndFiveHundred)
{
    FwdFluidAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Both limits are inclusive: 500 is kept and 1000 comes down to 500, while -5 is raised to 0.
    // The default of 20 lies between them and passes through.
    const struct
    {
        float stored;
        int32_t engine;
    } cases[] = {{-5, 0}, {0, 0}, {20, 20}, {500, 500}, {1000, 500}};
    for (const auto& c : cases)
    {
        Edit(wrapper, kAttributes, "Solver Iterations", c.stored);
        EXPECT_EQ(wrapper.GetNode().m_solverIterations, c.engine) << c.stored;
    }
}

TEST(WaterFluidWrappersTest, NewFluidsReachTheirEngineNodesWithTheDocumentDefaults)
{
    FwdFluid2DNode fluid;
    FwdFluidAffectorNode affector;
    // Bound before Initialise so that the engine's own velocity scale of 0 can be read first. The
    // 1 found afterwards can then have come from nowhere but the wrapper.
    Fwd::Fluid2DNode& f = fluid.GetNode();
    Fwd::FieldFluidAffectorNode& a = affector.GetNode();
    // The engine's own velocity scales are 0.
    EXPECT_FLOAT_EQ(f.m_velocityScale.GetValue(), 0.0f);
    ASSERT_TRUE(fluid.Initialise());
    ASSERT_TRUE(affector.Initialise());
    EXPECT_FLOAT_EQ(f.m_colour.x, 1.0f);
    EXPECT_FLOAT_EQ(f.m_colour.w, 1.0f);
    EXPECT_FLOAT_EQ(f.m_simulationSpeed.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(f.m_velocityScale.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(f.m_randomVelocityScale.GetValue(), 1.0f);
    // An integer member rather than an envelope, so it is read directly and is not part of the
    // envelope table below.
    EXPECT_EQ(a.m_solverIterations, 20);
    Testing::ExpectEditsReachEnvelopes(affector, kAttributes,
                                       {{"Simulation Speed", 2.0f, &a.m_simulationSpeed},
                                        {"Vorticity Confinement Scale", 3.0f, &a.m_vorticityConfinement},
                                        {"Diffusion Amount", 0.5f, &a.m_diffusionAmount},
                                        {"Velocity Dampening", 0.25f, &a.m_velocityDampening}});
    // The fluid's colour is left out because it is a plain member; the checks above cover its x
    // and w at the default of 1.
    Testing::ExpectEditsReachEnvelopes(fluid, kAttributes,
                                       {{"Simulation Speed", 2.0f, &f.m_simulationSpeed},
                                        {"Velocity Scale", 3.0f, &f.m_velocityScale},
                                        {"Random Velocity Scale", 4.0f, &f.m_randomVelocityScale}});
}

// ---- Shaders and edits through a document -----------------------------------------------------

using WaterFluidProjectTest = Testing::ProjectFixture;

// A compiled shader reaches its engine member; clearing it leaves none
// (the engine falls back to its shared or own effect itself).
TEST_F(WaterFluidProjectTest, ShadersReachTheirEngineMembersAndClearToNone)
{
    // Declared before the wrappers and so destroyed after them, which keeps the shader alive for
    // as long as a wrapper's engine node may point to it.
    CompiledShaderResource shader(*m_document);
    FwdWaterHeightfieldNode water;
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    FwdFieldSineDeformerNode sine;
    FwdFluid2DNode fluid;
    struct Case
    {
        const char* name;
        FXBase::Effect& wrapper;
        const char* property;
        // A function rather than a stored pointer, because the member changes twice within a case
        // and has to be read afresh at each check.
        std::function<Fwd::BaseShader*()> inUse;
    };
    // The same label leads to different members. "Shader" on the heightfield sets m_currentShader
    // and "Solver Shader" its solver's effect, while the ripple's "Shader" goes straight to the
    // solver's effect, and the sine deformer keeps its own in m_activeShader.
    const Case cases[] = {
        {"water", water, "Shader", [&] { return water.GetNode().m_currentShader; }},
        {"water", water, "Solver Shader", [&] { return water.GetNode().m_solver.m_effect; }},
        {"ripple", ripple, "Shader", [&] { return ripple.GetNode().m_solver.m_effect; }},
        {"position-based", positionBased, "Shader", [&] { return positionBased.GetNode().m_currentShader; }},
        {"sine", sine, "Shader", [&] { return sine.GetNode().m_activeShader; }},
        {"fluid 2D", fluid, "Shader", [&] { return fluid.GetNode().m_currentShader; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.property);
        // The heightfield appears in two cases, so it is initialised twice. The second call must
        // succeed as well and leave the solver's effect null.
        ASSERT_TRUE(c.wrapper.Initialise());
        // Checked before assigning, so that the match below can be put down to the assignment and
        // not to a shader that was already there.
        EXPECT_EQ(c.inUse(), nullptr);
        // The last argument chooses between assigning the compiled shader, with true, and clearing
        // the property, with false. The engine member must follow at once, with no frame update in
        // between.
        CompiledShaderResource::Assign(c.wrapper, kAttributes, c.property, true);
        EXPECT_EQ(c.inUse(), shader.instance.Get());
        CompiledShaderResource::Assign(c.wrapper, kAttributes, c.property, false);
        EXPECT_EQ(c.inUse(), nullptr);
    }
}

// A change of any property pushes every property's current value: one
// whose text changed without a change notice (as a reader leaves it)
// reaches the engine node with the next change of another.
TEST_F(WaterFluidProjectTest, AChangePushesTheCurrentValuesOfEveryProperty)
{
    FwdWaterHeightfieldNode water;
    FwdWaterRippleAffectorNode ripple;
    FwdFieldPositionBasedDeformerNode positionBased;
    FwdFluid2DNode fluid;
    // Names two properties of one wrapper: the one whose text is altered silently and the one
    // whose edit triggers the push. The engine value comes back as a float so that grid sizes and
    // colour channels fit the same table.
    struct Case
    {
        const char* name;
        FXBase::Effect& wrapper;
        const char* unnoticed;
        const char* text;
        const char* changed;
        std::function<float()> engineValue;
        float expected;
    };
    // The expected values differ from the defaults, so a stale value fails. The second number of
    // the colour text, 0.25, must replace the default 1 in y, and the widths 5 and 7 replace 0 and
    // lie well inside the 8192 limit.
    const Case cases[] = {
        {"water", water, "Colour", "0.5,0.25,1,1", "Simulation Speed", [&] { return water.GetNode().m_colour.y; },
         0.25f},
        {"ripple", ripple, "Width", "5", "Height", [&] { return float(ripple.GetNode().m_gridWidth); }, 5.0f},
        {"position-based", positionBased, "Width", "7", "Height",
         [&] { return float(positionBased.GetNode().m_gridWidth); }, 7.0f},
        {"fluid 2D", fluid, "Colour", "0.5,0.25,1,1", "Velocity Scale", [&] { return fluid.GetNode().m_colour.y; },
         0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.wrapper.Initialise());
        FXBase::Property* unnoticed = c.wrapper.FindProperty(kAttributes, c.unnoticed);
        // Stops the test here, since the pointer is used on the next line.
        ASSERT_NE(unnoticed, nullptr);
        // Changes the stored text without a notice, so at this point the engine node may still
        // hold the old value.
        unnoticed->SetValueString(c.text);
        // The edit of the other property is what sets off the push. For the ripple, "Width" holds
        // the text 5, "Height" is edited to 2, and m_gridWidth must then read 5. A wrapper that
        // pushed just the edited property would leave the width at 0.
        Edit(c.wrapper, kAttributes, c.changed, 2.0f);
        EXPECT_FLOAT_EQ(c.engineValue(), c.expected);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
