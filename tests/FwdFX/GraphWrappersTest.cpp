/*
 * Creates the graph geometry and number-list wrappers from their factory rows, then follows
 * settings and events from the wrapper into the engine node. Edits go in through the wrapper and
 * are read back from the engine node, with UpdateEnvelopes run in between wherever a value is held
 * by an envelope. The event tests first move the node away from its start, so that the return to
 * zero can be seen. No test here needs a GPU.
 */
#include "FwdFX/Geometry/FwdGraphGeometryNode.h"
#include "FwdFX/Geometry/FwdJSONGraphSourceNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/TransformState.h"

// The graph geometry and number-list source wrappers: their rows, their
// settings reaching the engine nodes, and their queries.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

template <typename Wrapper>
Core::Ref<FXBase::Node> FromRow(int32_t row)
{
    // The factory's result is not typed as a node, so the cast is right only for rows that create
    // one under kFieldNode. The Ref takes over the reference that comes with the new object and
    // releases it at the end of the test.
    return Core::Ref<FXBase::Node>(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, row)), Core::AdoptRef);
}

TEST(GraphWrappersTest, RowsCreateTheWrappers)
{
    Core::Ref<FXBase::Node> graph = FromRow<FwdGraphGeometryNode>(19);
    // FromRow returns the base class whatever the row creates; this cast is what shows that the
    // row makes the expected wrapper. It is null for any other class.
    auto* graphWrapper = dynamic_cast<FwdGraphGeometryNode*>(graph.Get());
    ASSERT_NE(graphWrapper, nullptr);
    EXPECT_EQ(graphWrapper->GetName(), "Graph Geometry");
    EXPECT_STREQ(graphWrapper->GetNodeTypeName(), "Graph Geometry");
    Core::Ref<FXBase::Node> source = FromRow<FwdJSONGraphSourceNode>(535);
    auto* sourceWrapper = dynamic_cast<FwdJSONGraphSourceNode*>(source.Get());
    ASSERT_NE(sourceWrapper, nullptr);
    EXPECT_EQ(sourceWrapper->GetName(), "CSV Graph Source");
    EXPECT_STREQ(sourceWrapper->GetNodeTypeName(), "CSV Graph Source");
}

TEST(GraphWrappersTest, GraphSettingsReachTheEngineNode)
{
    FwdGraphGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::GraphGeometryNode& node = wrapper.GetNode();
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    // m_currentValue is read only after the envelopes have been evaluated. The call is therefore
    // made here for the defaults and again after the edits; without the second one the checks
    // would see the old values.
    node.UpdateEnvelopes(state, 0.0f, 0);
    // The wrapper's defaults.
    EXPECT_FLOAT_EQ(node.m_visibleDuration.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(node.m_amplitudeScale.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_minValue.m_currentValue, -1.0f);
    EXPECT_FLOAT_EQ(node.m_maxValue.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_showPolygons, 1);
    // The new values differ from the defaults checked above, for example 10 to 4 and 1 to 0.5, so
    // a setting that never arrives fails its check.
    Edit(wrapper, "Attributes", "Visible Duration", 4.0f);
    Edit(wrapper, "Attributes", "Amplitude Scale", 0.5f);
    Edit(wrapper, "Attributes", "Min Value", -2.0f);
    Edit(wrapper, "Attributes", "Max Value", 3.0f);
    Edit(wrapper, "Attributes", "Display Mode", 1);
    Edit(wrapper, "Attributes", "Add Mode", 1);
    Edit(wrapper, "Rendering", "Show Polygons", 0);
    // The last argument picks the channel: 2 is the third one and is read back as
    // m_bottomColour[2].
    Edit(wrapper, "Rendering", "Bottom Colour", 0.25f, 2);
    Edit(wrapper, "Rendering", "Visible", 0.0f);
    Edit(wrapper, FwdGraphGeometryNode::kMaterialGroup, "Lit", 1);
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_visibleDuration.m_currentValue, 4.0f);
    EXPECT_FLOAT_EQ(node.m_amplitudeScale.m_currentValue, 0.5f);
    EXPECT_FLOAT_EQ(node.m_minValue.m_currentValue, -2.0f);
    EXPECT_FLOAT_EQ(node.m_maxValue.m_currentValue, 3.0f);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 0.0f);
    // The modes and Show Polygons are plain integers in the engine node, not envelopes, so they
    // are compared directly without m_currentValue.
    EXPECT_EQ(node.m_displayMode, 1);
    EXPECT_EQ(node.m_addMode, 1);
    EXPECT_EQ(node.m_showPolygons, 0);
    EXPECT_FLOAT_EQ(node.m_bottomColour[2], 0.25f);
    EXPECT_EQ(node.m_materialBlock.m_lit, 1);
    EXPECT_EQ(node.m_generatorShader, nullptr);
}

TEST(GraphWrappersTest, LeavingTheRangeResetsTheGraph)
{
    FwdGraphGeometryNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::GraphGeometryNode& node = wrapper.GetNode();
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 0.5f;
    // Without a GPU the frame still moves the node's time.
    node.SetEndTime(100000);
    node.UpdateHierarchy(nullptr, ctx, nullptr);
    // One frame with a step of 0.5 takes the time from 0 to 0.5. That value is exact in binary, so
    // the float step and the double total compare equal.
    node.AdvanceFrame(ctx);
    EXPECT_DOUBLE_EQ(node.GetAccumulatedTime(), 0.5);
    // The event is given to the wrapper, which has to pass the reset on to its engine node. With
    // the time still at 0 the last check would prove nothing, which is why a frame is run first.
    FXBase::OutOfRangeEvent out;
    wrapper.HandleEvent(&out);
    EXPECT_DOUBLE_EQ(node.GetAccumulatedTime(), 0.0);
}

TEST(GraphWrappersTest, GraphQueriesAnswerModesWidgetsAndShaders)
{
    FwdGraphGeometryNode wrapper;
    for (const char* name : {"Display Mode", "Add Mode"})
    {
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", name).m_widget, FXBase::kWidgetChoice);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, "Attributes", name).m_options.size(), 2u);
    }
    // Here the place in the list is what is checked: entry 0 must be "Linear" and entry 1
    // "Radial".
    const auto modes = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Display Mode").m_options;
    EXPECT_EQ(modes[0].label, "Linear");
    EXPECT_EQ(modes[1].label, "Radial");
    const auto adds = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Add Mode").m_options;
    EXPECT_EQ(adds[0].label, "Head");
    EXPECT_EQ(adds[1].label, "Tail");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Rendering", "Bottom Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Rendering", "Show Polygons").m_widget,
              WrapperQueries::kWidgetSwitch);
    const auto classes =
        Ask(wrapper, FXBase::kQueryResourceClasses, "Rendering", "Generator Shader").m_resourceClassIds;
    // Stops the test before the first entry is read if the query returns no class.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0], FwdGraphGeometryNode::kShaderClassId);
}

TEST(GraphWrappersTest, SourceSettingsReachTheEngineNodeAndResetRestarts)
{
    FwdJSONGraphSourceNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::JSONGraphSourceNode& node = wrapper.GetNode();
    node.SetEndTime(100000);
    FXBase::Property* text = wrapper.FindProperty("Attributes", "JSON String");
    ASSERT_NE(text, nullptr);
    // The spaces stand on either side of the commas on purpose: the parser has to give 10, 20 and
    // 30 with or without them. The text reaches the engine through the OnPropertyChanged call that
    // follows.
    text->SetValueText("10, 20 ,30");
    wrapper.OnPropertyChanged(text);
    Edit(wrapper, "Attributes", "Duration", 3.0f);
    Scenegraph::TransformState state;
    // Has to run before the step below, so that the Duration of 3 is in force when the source
    // advances.
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_EQ(node.GetValues(), (std::vector<float>{10, 20, 30}));
    EXPECT_FLOAT_EQ(node.m_duration.m_currentValue, 3.0f);
    EXPECT_FLOAT_EQ(node.m_valueRangeMin.m_currentValue, 0.0f);
    EXPECT_FLOAT_EQ(node.m_valueRangeMax.m_currentValue, 100.0f);
    EXPECT_FLOAT_EQ(node.m_smoothingAmount.m_currentValue, 10.0f);
    Scenegraph::RenderContext ctx;
    ctx.m_timeStep = 1.5f;
    node.SubmitRenderJobs(ctx, nullptr);
    // A step of 1.5 is half the Duration of 3. Half of three values is position 1.5, midway
    // between the second and the third: 20 + 0.5 * (30 - 20) = 25. Spreading the duration over the
    // two gaps instead would give 20.
    EXPECT_FLOAT_EQ(node.GetGraphValue(), 25.0f);
    FXBase::ResetStateEvent reset;
    // The step above moved the source away from its start, so a position of 0 shows that the event
    // went through the wrapper and restarted it.
    wrapper.HandleEvent(&reset);
    EXPECT_FLOAT_EQ(node.GetPosition(), 0.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
