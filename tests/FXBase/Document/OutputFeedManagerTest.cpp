#include "FXBase/Document/OutputFeedManager.h"

#include <gtest/gtest.h>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {
namespace {

Core::OutputDisplay* MakeDisplay(const char* name, int32_t width)
{
    auto* display = new Core::OutputDisplay();
    display->m_name = name;
    display->m_right = width;
    return display;
}

TEST(OutputFeedManagerTest, RemovingTheSecondOfThreeDisplays)
{
    OutputFeedManager manager;
    manager.AddOutputDisplay(MakeDisplay("A", 100));
    manager.AddOutputDisplay(MakeDisplay("B", 200));
    manager.AddOutputDisplay(MakeDisplay("C", 300));
    ASSERT_EQ(manager.FindGroupByString("Displays")->GetNumGroups(), 3);
    Property* remove = manager.FindGroupByString("Displays")->FindSubGroupByString("Display 1")->FindPropertyByString("Remove");
    ASSERT_NE(remove, nullptr);

    // Back to 0 changes the property too but removes nothing.
    remove->SetValueString("0");
    manager.OnPropertyChanged(remove);
    EXPECT_EQ(manager.GetOutputDisplayCount(), 3);

    remove->SetValueString("1");
    manager.OnPropertyChanged(remove);
    ASSERT_EQ(manager.GetOutputDisplayCount(), 2);
    EXPECT_EQ(manager.GetOutputDisplay(1)->m_name, "C");
    PropertyGroup* displays = manager.FindGroupByString("Displays");
    ASSERT_EQ(displays->GetNumGroups(), 2);
    EXPECT_EQ(displays->GetSubGroup(0)->GetName(), "Display 0");
    EXPECT_EQ(displays->GetSubGroup(1)->GetName(), "Display 1");
    EXPECT_EQ(displays->GetSubGroup(1)->FindPropertyByString("Width")->GetValueString(), "300");
    // The changed property lives until the next rebuild.
    EXPECT_EQ(remove->GetValueString(), "1");
    EXPECT_EQ(remove->GetName(), "Remove");
}

TEST(OutputFeedManagerTest, TargetDisplayChoicesEndWithNone)
{
    OutputFeedManager manager;
    manager.AddOutputDisplay(MakeDisplay("Left", 100));
    manager.AddOutputDisplay(MakeDisplay("Right", 100));
    manager.AddOutputFeed(new Core::OutputFeed());
    PropertyGroup* region = manager.FindGroupByString("Feed Regions")->FindSubGroupByString("Feed Region 0");
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->GetNumProperties(), 10);
    EXPECT_EQ(region->FindPropertyByString("Dest Bottom")->GetValueString(), "480.000000");

    PropertyQuery query;
    query.m_kind = kQueryOptions;
    query.m_property = region->FindPropertyByString("Target Display");
    ASSERT_TRUE(manager.QueryProperty(query));
    ASSERT_EQ(query.m_options.size(), 3u);
    EXPECT_EQ(query.m_options[1].label, "Right");
    EXPECT_EQ(query.m_options[2].value, -1);
    EXPECT_EQ(query.m_options[2].label, "<None>");
    query.m_kind = kQueryWidget;
    ASSERT_TRUE(manager.QueryProperty(query));
    EXPECT_EQ(query.m_widget, kWidgetChoice);

    Property* remove = region->FindPropertyByString("Remove");
    remove->SetValueString("1");
    manager.OnPropertyChanged(remove);
    EXPECT_EQ(manager.GetOutputFeedCount(), 0);
}

} // namespace
} // namespace Halvenmark::FXBase
