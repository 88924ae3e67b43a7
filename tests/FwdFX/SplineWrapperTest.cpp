/*
 * Creates the spline wrapper through the effect class table and also directly, then checks what
 * edits do to its engine node and what it answers to property queries. The edits are read back
 * from the engine node straight away, with no update call between.
 */
#include "FwdFX/Geometry/FwdSplineNode.h"

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"

// The Spline wrapper: its row, keyframe colour, and the four settings
// reaching the engine spline as flags.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

TEST(SplineWrapperTest, RowCreatesTheWrapperWithItsKeyframeColour)
{
    // The class info call hands the new node back as a plain value, hence the cast. AdoptRef takes
    // over the reference it came with instead of adding one, so the Ref releases the node at the
    // end.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 7)), Core::AdoptRef);
    auto* spline = dynamic_cast<FwdSplineNode*>(node.Get());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->GetName(), "Spline");
    EXPECT_STREQ(spline->GetNodeTypeName(), "Spline");
    EXPECT_EQ(spline->GetKeyframeColour(), 0x7DAA78u);
    EXPECT_EQ(spline->GetEngineNode()->GetNodeTypeId(), 3u * 1553u);
}

TEST(SplineWrapperTest, SettingsReachTheEngineSplineAsFlags)
{
    FwdSplineNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::SplineNode& node = wrapper.GetNode();
    EXPECT_TRUE(node.m_showSpline);
    EXPECT_EQ(node.m_timeMode, 0);
    Edit(wrapper, "Attributes", "Spline Time Mode", 1);
    // Any non-zero value turns the flag on: 5 must read as true.
    Edit(wrapper, "Attributes", "Normalise Spline Time", 5);
    Edit(wrapper, "Attributes", "Looping", 1);
    Edit(wrapper, "Visualisation", "Show Spline", 0);
    EXPECT_EQ(node.m_timeMode, 1);
    EXPECT_TRUE(node.m_normaliseTime);
    EXPECT_TRUE(node.m_looping);
    EXPECT_FALSE(node.m_showSpline);
    EXPECT_TRUE(node.m_dirty);
}

TEST(SplineWrapperTest, TimeModeOffersKnotsAndLength)
{
    FwdSplineNode wrapper;
    const auto options = Ask(wrapper, FXBase::kQueryOptions, "Attributes", "Spline Time Mode").m_options;
    // Asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].value, 0);
    EXPECT_EQ(options[0].label, "Knots");
    EXPECT_EQ(options[1].value, 1);
    EXPECT_EQ(options[1].label, "Length");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, "Visualisation", "Show Spline").m_widget,
              WrapperQueries::kWidgetSwitch);
}

} // namespace
} // namespace Halvenmark::FwdFX
