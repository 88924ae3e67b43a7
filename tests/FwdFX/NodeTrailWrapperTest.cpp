/*
 * Builds the wrapper through its registry row and directly, then compares what it declares, what
 * it hands its engine node and how it reacts to document events. Edits are made on the wrapper's
 * properties and read back from the node's fields. The event test plants trail state in those
 * fields by hand, so no frame has to be drawn to have something to clear.
 */
#include "FwdFX/GeometryII/FwdNodeTrailNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The "Node Trail" wrapper: its row, properties and queries, its values on
// the engine node, and which events clear the trail in each time mode.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kNodeTrailClassId = "684EDCA8-9812-470B-87A4-7608391F4E8F";

TEST(NodeTrailWrapperTest, TheRowCreatesTheWrapper)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(kNodeTrailClassId);
    auto* wrapper = dynamic_cast<FwdNodeTrailNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName(), "Node Trail");
    EXPECT_STREQ(wrapper->GetNodeTypeName(), "Node Trail");
    EXPECT_EQ(wrapper->GetColour(), 0x7DAA78u);
    EXPECT_EQ(wrapper->GetEngineNode(), &wrapper->GetNode());
    // The id is checked as a product, 3 * 2083 = 6249, so a change to either factor fails here.
    EXPECT_EQ(wrapper->GetNode().GetNodeTypeId(), 3u * 2083u);
}

TEST(NodeTrailWrapperTest, PropertiesAndQueries)
{
    FwdNodeTrailNode wrapper;
    // Whole lists are compared, so an added property, a changed default or a new order fails as
    // well.
    EXPECT_EQ(Testing::Declared(wrapper, "Attributes"),
              (std::vector<std::string>{"Update Time Mode = 1", "Shader = 0"}));
    EXPECT_EQ(Testing::Declared(wrapper, "Visualisation"), (std::vector<std::string>{"Show Spline = 1"}));
    EXPECT_EQ(Testing::Options(wrapper, "Attributes", "Update Time Mode"),
              "0:Locked To Timecode|1:Running / Loopable");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Attributes", "Update Time Mode").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Visualisation", "Show Spline").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

TEST(NodeTrailWrapperTest, ValuesReachTheEngineNode)
{
    FwdNodeTrailNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::NodeTrailNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_showSpline, 1);
    EXPECT_EQ(node.m_updateTimeMode, 1);
    EXPECT_EQ(node.m_shader, nullptr);
    Edit(wrapper, "Visualisation", "Show Spline", 0.0f);
    Edit(wrapper, "Attributes", "Update Time Mode", 0.0f);
    EXPECT_EQ(node.m_showSpline, 0);
    EXPECT_EQ(node.m_updateTimeMode, 0);
    // The switch is 0 at this point, so the 1 can only come from this edit: 3.0 is stored as 1,
    // not copied through.
    Edit(wrapper, "Visualisation", "Show Spline", 3.0f);
    EXPECT_EQ(node.m_showSpline, 1);
}

TEST(NodeTrailWrapperTest, EventsResetTheTrailByTimeMode)
{
    FwdNodeTrailNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::NodeTrailNode& node = wrapper.GetNode();
    // Each planted value differs from its cleared one: 5 points against 0, clock 2.5 against 0, up
    // along X against up along Y.
    auto recorded = [&] {
        node.m_pointCount = 5;
        node.m_clock = 2.5;
        node.m_up = Core::Vector3(1.0f, 0.0f, 0.0f);
    };
    auto isReset = [&] { return node.m_pointCount == 0 && node.m_clock == 0.0 && node.m_up.y == 1.0f; };

    FXBase::TimeLoopedEvent looped;
    recorded();
    wrapper.HandleEvent(&looped);
    EXPECT_FALSE(isReset()) << "a running trail survives the loop";
    // isReset() is also false after a partial reset, so the clock is checked on its own.
    EXPECT_EQ(node.m_clock, 2.5);

    // The first loop left the planted clock at 2.5, so recorded() isn't needed again before this
    // one.
    Edit(wrapper, "Attributes", "Update Time Mode", 0.0f);
    wrapper.HandleEvent(&looped);
    EXPECT_TRUE(isReset()) << "a trail locked to the timecode starts again";

    FXBase::OutOfRangeEvent outOfRange;
    FXBase::ResetStateEvent resetState;
    for (FXBase::Event* event : std::initializer_list<FXBase::Event*>{&outOfRange, &resetState})
    {
        // Mode 1 is the mode in which the loop event spared the trail, so a reset here is due to
        // the event type. The state is planted after the edit, so nothing the edit does can pass
        // for the reset.
        Edit(wrapper, "Attributes", "Update Time Mode", 1.0f);
        recorded();
        wrapper.HandleEvent(event);
        EXPECT_TRUE(isReset()) << event->GetType();
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
