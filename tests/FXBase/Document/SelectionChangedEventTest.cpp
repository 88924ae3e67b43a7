/*
 * Sends a selection event through a layer holding an active and an invisible node, and checks that
 * both receive it while the layer is visible and neither once it is hidden, even at a time outside
 * the active node's range.
 */
#include <gtest/gtest.h>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/DocumentNodeSupport.h"

namespace Halvenmark::FXBase {
namespace {

TEST(SelectionChangedEventTest, ReachesInactiveNodesButNotHiddenLayers)
{
    Layer layer;
    auto* active = new Testing::TestEffect("on");
    active->AddSegment(0, 500);
    auto* inactive = new Testing::TestEffect("off");
    inactive->SetVisible(false);
    layer.AddNode(active);
    layer.AddNode(inactive);
    // The layer keeps its own reference from AddNode, so the test drops the one from creation and
    // the pointers stay usable as long as the layer lives.
    active->Release();
    inactive->Release();

    SelectionChangedEvent event;
    EXPECT_EQ(event.GetType(), 9);
    EXPECT_EQ(event.GetSelectedNode(), nullptr);
    EXPECT_FALSE(event.IsForNode(active));
    event.SetSelectedNode(inactive);
    EXPECT_TRUE(event.IsForNode(inactive));
    EXPECT_FALSE(event.IsForNode(active));

    struct Case
    {
        bool visible;
        size_t delivered;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}})
    {
        SCOPED_TRACE(c.visible);
        layer.SetVisible(c.visible);
        active->m_events.clear();
        inactive->m_events.clear();
        event.SetTime(900);  // outside the active node's range too
        layer.SendEvent(&event);
        EXPECT_EQ(active->m_events.size(), c.delivered);
        EXPECT_EQ(inactive->m_events.size(), c.delivered);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
