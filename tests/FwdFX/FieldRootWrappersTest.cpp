#include "FwdFX/Fields/FwdFieldLevelSetRootNode.h"
#include "FwdFX/Fields/FwdFieldRootNode.h"
#include "FwdFX/Fields/FwdFlowFieldNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Fields/FieldUpsampleNode.h"
#include "Fwd/Fields/FieldFeedbackNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The three field roots' wrappers: what a new root runs at, the sizes and
// modes they hand on, which settings are editable when, the resets their
// events ask for and the children each takes.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldRoots {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// A new root runs the wrapper's defaults, not the engine node's own (128 x
// 128, colour fade 0.1).
TEST(FieldRootWrapperTest, ANewRootRunsA256By256ColourFieldAfterItsFirstUpdate)
{
    FwdFieldRootNode wrapper;
    Fwd::FieldNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_gridWidth, 128);
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_gridWidth, 256);
    EXPECT_EQ(node.m_gridHeight, 256);
    EXPECT_EQ(node.m_gridDepth, 1);
    EXPECT_FALSE(node.Is3D());
    EXPECT_EQ(node.m_densityFieldMode, Fwd::FieldNode::kColours);
    EXPECT_EQ(node.m_wrapAtEdges, 1);
    EXPECT_FLOAT_EQ(node.m_colourFade.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_velocityDampening.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(node.m_temperatureCoolingRate.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_updraftVelocity.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_lockedUpdateFramerate.GetValue(), 60.0f);
}

// Sizes go on as typed; the engine's step runs a 3D field at no more than
// 512 a side and a 2D one at up to 8192, while the property keeps 1000.
TEST(FieldRootWrapperTest, TheEngineClampsTheSizesThePropertiesKeep)
{
    struct Case
    {
        float depth;
        int32_t runsWidth;
        bool is3D;
    };
    for (const Case& c : {Case{4.0f, 512, true}, Case{1.0f, 1000, false}, Case{2.0f, 512, true}})
    {
        SCOPED_TRACE(c.depth);
        FwdFieldRootNode wrapper;
        ASSERT_TRUE(wrapper.Initialise());
        Edit(wrapper, kAttributes, "Depth", c.depth);
        Edit(wrapper, kAttributes, "Width", 1000.0f);
        Fwd::FieldNode& node = wrapper.GetNode();
        EXPECT_EQ(node.m_gridWidth, 1000);
        // A paused step: the grids are sized, nothing is simulated.
        Fwd::RenderContext ctx;
        ctx.m_timeStep = 0.0f;
        node.UpdateField(ctx, nullptr);
        EXPECT_EQ(node.m_gridWidth, c.runsWidth);
        EXPECT_EQ(node.Is3D(), c.is3D);
        EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Width")->GetChannelValue(0), 1000.0f);
        node.ResetState();
    }
}

// What each edit reaches: members at once, envelopes at their next
// evaluation.
TEST(FieldRootWrapperTest, EditsReachTheRootsEngineNodes)
{
    FwdFieldRootNode root;
    ASSERT_TRUE(root.Initialise());
    Fwd::FieldNode& node = root.GetNode();
    struct Case
    {
        const char* property;
        float value;
        const int32_t* member;
    };
    const Case cases[] = {
        {"Height", 64, &node.m_gridHeight},         {"Depth", 8, &node.m_gridDepth},
        {"Clear Every Frame", 1, &node.m_clearEveryFrame},
        {"Visualise Field", 1, &node.m_visualiseField},
        {"Lock Update Rate", 1, &node.m_lockUpdateRate}, {"Wrap Update At Edges", 0, &node.m_wrapAtEdges},
        {"Density Field Mode", 2, &node.m_densityFieldMode},
        {"Upres Density Field", 1, &node.m_upresDensityField},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        Edit(root, kAttributes, c.property, c.value);
        EXPECT_EQ(*c.member, int32_t(c.value));
    }
    Testing::ExpectEditsReachEnvelopes(root, kAttributes,
                                       {{"Colour Fade", 0.25f, &node.m_colourFade},
                                        {"Velocity Dampening", 0.75f, &node.m_velocityDampening},
                                        {"Temperature Fade", 3.0f, &node.m_temperatureCoolingRate},
                                        {"Updraft Velocity", 2.0f, &node.m_updraftVelocity},
                                        {"Locked Update Framerate", 24.0f, &node.m_lockedUpdateFramerate}});

    FwdFieldLevelSetRootNode levelSet;
    ASSERT_TRUE(levelSet.Initialise());
    Fwd::FieldLevelSetNode& distances = levelSet.GetNode();
    EXPECT_EQ(distances.m_renormaliseIterations, 2);
    Edit(levelSet, kAttributes, "Renormalise Iterations", 5.0f);
    EXPECT_EQ(distances.m_renormaliseIterations, 5);
    Edit(levelSet, kAttributes, "Up-Res Distance Field", 1.0f);
    EXPECT_EQ(distances.m_upresDistanceField, 1);
    Edit(levelSet, kAttributes, "Width", 32.0f);
    EXPECT_EQ(distances.m_gridWidth, 32);
    Testing::ExpectEditsReachEnvelopes(levelSet, kAttributes,
                                       {{"Velocity Dampening", 0.125f, &distances.m_velocityDampening},
                                        {"Locked Update Framerate", 30.0f, &distances.m_lockedUpdateFramerate},
                                        {"Floor Height", -0.25f, &distances.m_floorHeight},
                                        {"Floor Blend", 0.5f, &distances.m_floorBlend}});

    FwdFlowFieldNode flow;
    ASSERT_TRUE(flow.Initialise());
    EXPECT_EQ(flow.GetNode().m_visualiseField, 1);
    EXPECT_EQ(flow.GetNode().m_gridWidth, 256);
    Edit(flow, kAttributes, "Visualise Flow Field", 0.0f);
    Edit(flow, kAttributes, "Depth", 3.0f);
    EXPECT_EQ(flow.GetNode().m_visualiseField, 0);
    EXPECT_EQ(flow.GetNode().m_gridDepth, 3);
}

// A root handed in is filled; a node of another kind leaves it alone and
// the wrapper's own is filled instead.
TEST(FieldRootWrapperTest, AnUpdateFillsARootHandedInAndOtherwiseItsOwn)
{
    FwdFieldRootNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Width", 40.0f);
    Fwd::FieldNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridWidth, 40);
    Scenegraph::Node plain;
    Fwd::FlowFieldNode flow;
    Edit(wrapper, kAttributes, "Width", 48.0f);
    wrapper.GetNode().m_gridWidth = 0;
    wrapper.UpdateEngineNode(&flow);
    EXPECT_EQ(wrapper.GetNode().m_gridWidth, 48);
    EXPECT_EQ(flow.m_gridWidth, 128);
    wrapper.GetNode().m_gridWidth = 0;
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(wrapper.GetNode().m_gridWidth, 48);
    EXPECT_EQ(copy.m_gridWidth, 40);
}

// The temperature settings need density mode 2, the locked rate its lock;
// everything else stays editable.
TEST(FieldRootWrapperTest, SettingsAreEditableOnlyWhereTheyApply)
{
    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    ASSERT_TRUE(root.Initialise());
    ASSERT_TRUE(levelSet.Initialise());
    const auto enabled = [](FXBase::PropertyManager& node, const char* name) {
        return Ask(node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag;
    };
    struct Case
    {
        float densityMode;
        float lock;
        bool temperatures;
        bool lockedRate;
    };
    for (const Case& c : {Case{0, 0, false, false}, Case{1, 1, false, true}, Case{2, 0, true, false},
                          Case{2, 1, true, true}})
    {
        SCOPED_TRACE(testing::Message() << c.densityMode << " " << c.lock);
        Edit(root, kAttributes, "Density Field Mode", c.densityMode);
        Edit(root, kAttributes, "Lock Update Rate", c.lock);
        Edit(levelSet, kAttributes, "Lock Update Rate", c.lock);
        EXPECT_EQ(enabled(root, "Temperature Fade"), c.temperatures);
        EXPECT_EQ(enabled(root, "Updraft Velocity"), c.temperatures);
        EXPECT_EQ(enabled(root, "Locked Update Framerate"), c.lockedRate);
        EXPECT_EQ(enabled(levelSet, "Locked Update Framerate"), c.lockedRate);
        EXPECT_TRUE(enabled(root, "Colour Fade"));
        EXPECT_TRUE(enabled(levelSet, "Floor Height"));
    }
}

TEST(FieldRootWrapperTest, QueriesAnswerTheModesSwitchesAndShaderClasses)
{
    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    FwdFlowFieldNode flow;
    EXPECT_EQ(Testing::Options(root, kAttributes, "Density Field Mode"),
              "0:Colours|1:Densities|2:Densities and Temperatures");
    EXPECT_EQ(Ask(root, FXBase::kQueryWidget, kAttributes, "Density Field Mode").m_widget, FXBase::kWidgetChoice);
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        int32_t widget;
    };
    const int32_t toggle = WrapperQueries::kWidgetSwitch;
    const Case widgets[] = {
        {&root, "Clear Every Frame", toggle},         {&root, "Visualise Field", toggle},
        {&root, "Lock Update Rate", toggle},          {&root, "Wrap Update At Edges", toggle},
        {&root, "Upres Density Field", toggle},       {&root, "Width", FXBase::kWidgetNumber},
        {&levelSet, "Clear Every Frame", toggle},     {&levelSet, "Visualise Field", toggle},
        {&levelSet, "Lock Update Rate", toggle},      {&levelSet, "Wrap Update At Edges", toggle},
        {&levelSet, "Up-Res Distance Field", toggle}, {&levelSet, "Renormalise Iterations", FXBase::kWidgetNumber},
        {&flow, "Visualise Flow Field", toggle},
    };
    for (const Case& c : widgets)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, c.widget);
    }
    const Case shaders[] = {{&root, "Solver Shader", 0}, {&levelSet, "Solver Shader", 0}, {&levelSet, "Shader", 0}};
    for (const Case& c : shaders)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryResourceClasses, kAttributes, c.property).m_resourceClassIds,
                  Testing::kShaderResourceClasses);
    }
}

// Out of range resets the engine node and asks for a fresh field, a reset
// asks for one, a time event only before 0.001 (a jump back to the start).
TEST(FieldRootWrapperTest, EventsAskForAFreshFieldOnResetsAndJumpsToTheStart)
{
    struct Case
    {
        int32_t type;
        double time;
        bool resets;
    };
    const Case cases[] = {
        {FXBase::Event::kTime, 0.0005, true},     {FXBase::Event::kTime, 0.001, false},
        {FXBase::Event::kTime, 2.0, false},       {FXBase::Event::kTime, 0.0, true},
        {FXBase::Event::kOutOfRange, 5.0, true},  {FXBase::Event::kResetState, 5.0, true},
        {FXBase::Event::kTimeLooped, 0.0, false},
    };
    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    ASSERT_TRUE(root.Initialise());
    ASSERT_TRUE(levelSet.Initialise());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.time);
        Testing::TestEvent event(c.type, c.time);
        root.GetNode().m_resetPending = 0;
        levelSet.GetNode().m_resetPending = 0;
        root.HandleEvent(&event);
        levelSet.HandleEvent(&event);
        EXPECT_EQ(root.GetNode().m_resetPending, c.resets ? 1 : 0);
        EXPECT_EQ(levelSet.GetNode().m_resetPending, c.resets ? 1 : 0);
    }
}

// The field root takes the field families and post effects, the level-set
// root the same without post effects; both take a plain node and
// modifiers but nothing else; the flow field root takes anything.
TEST(FieldRootWrapperTest, EachRootTakesItsChildTypes)
{
    Fwd::FieldUpsampleNode upsample;
    Fwd::FieldFeedbackNode feedback;
    struct Case
    {
        uint32_t typeId;
        bool root;
        bool levelSet;
    };
    const Case cases[] = {
        {431, true, false},         // post effect
        {3 * 431, true, false},     // a post effect node as the engine codes it
        {3, true, true},            // plain node
        {3 * 7, false, false},      // another node kind
        {13, true, true},           // modifier
        {13 * 5, true, true},       // a modifier kind
        {3 * 1499, true, true},     // field emitter
        {3 * 1493, true, true},     // field affector
        {3 * 1511, true, true},     // field renderer
        {3 * 1823, true, true},     // generator
        {3 * 421, true, true},      // particle affector
        {3 * 1867, true, true},     // procedural field emitter
        {3 * 1489, false, false},   // another field root
        {upsample.GetNodeTypeId(), true, true},
        {feedback.GetNodeTypeId(), true, true},
    };
    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    FwdFlowFieldNode flow;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeId);
        EXPECT_EQ(root.AcceptsChildType(c.typeId), c.root);
        EXPECT_EQ(levelSet.AcceptsChildType(c.typeId), c.levelSet);
        EXPECT_TRUE(flow.AcceptsChildType(c.typeId));
    }
}

using FieldRootProjectTest = Testing::ProjectFixture;

// The level-set root's "Shader" goes on as the compiled effect or null
// (its own effect then), and either root's "Solver Shader" reaches both
// solvers, cleared giving them their own effects back.
TEST_F(FieldRootProjectTest, ShadersReachTheEngineAndClearingGivesTheBuiltInEffectsBack)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(7);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    ASSERT_TRUE(root.Initialise());
    ASSERT_TRUE(levelSet.Initialise());
    const auto set = [](FXBase::Effect& wrapper, const char* name, int32_t id) {
        auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, name));
        ASSERT_NE(property, nullptr) << name;
        property->SetResourceId(id);
        wrapper.OnPropertyChanged(property);
    };
    struct Solvers
    {
        Fluid2DSolver& solver2D;
        Fwd::Fluid3DSolver& solver3D;
    };
    const Solvers solvers[] = {{root.GetNode().m_solver2D, root.GetNode().m_solver3D},
                               {levelSet.GetNode().m_solver2D, levelSet.GetNode().m_solver3D}};
    set(root, "Solver Shader", 7);
    set(levelSet, "Solver Shader", 7);
    for (const Solvers& s : solvers)
    {
        EXPECT_EQ(s.solver2D.GetShader(), instance.Get());
        EXPECT_EQ(s.solver3D.GetShader(), instance.Get());
    }
    set(root, "Solver Shader", 0);
    set(levelSet, "Solver Shader", 0);
    for (const Solvers& s : solvers)
    {
        EXPECT_EQ(s.solver2D.GetShader(), s.solver2D.m_defaultShader.Get());
        EXPECT_EQ(s.solver3D.GetShader(), s.solver3D.GetDefaultShader());
    }

    EXPECT_EQ(levelSet.GetNode().m_activeShader, nullptr);
    set(levelSet, "Shader", 7);
    EXPECT_EQ(levelSet.GetNode().m_activeShader, instance.Get());
    set(levelSet, "Shader", 0);
    EXPECT_EQ(levelSet.GetNode().m_activeShader, nullptr);
}

} // namespace FieldRoots
} // namespace
} // namespace Halvenmark::FwdFX
