/*
 * Tests display groups, selection sets, property presets and cue points, down to the exact text
 * they save. The fixture resets the shared key counter around each test and offers a guid lookup
 * over a map that the test fills. A preset reads values through a selection set and that lookup,
 * then writes them back to the nodes the lookup still finds.
 */
#include "FXBase/Editing/LayerAids.h"

#include <gtest/gtest.h>

#include <map>

#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;

class LayerAidsTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // The counter is static, so keys handed out by an earlier test would shift expected
        // numbers such as 1 and 13.
        DisplayGroup::ResetNextKey();
    }
    void TearDown() override
    {
        DisplayGroup::ResetNextKey();
        LinkFixture::TearDown();
    }

    // Looks nodes up among those registered here.
    NodeLookup Lookup()
    {
        // The map is read when the lambda is called, not when it is made, and an unknown guid
        // gives null. The lambda holds this, so it must not outlive the fixture.
        return [this](const std::string& guid) -> Node* {
            auto it = m_nodes.find(guid);
            return it == m_nodes.end() ? nullptr : it->second;
        };
    }
    std::map<std::string, Node*> m_nodes;
};

TEST_F(LayerAidsTest, DisplayGroupKeys)
{
    DisplayGroup unsaved;
    EXPECT_EQ(unsaved.GetKey(), 1);
    DisplayGroup loaded;
    loaded.SetKey(12);
    EXPECT_EQ(DisplayGroup::GetNextKey(), 13);
    DisplayGroup older;
    EXPECT_EQ(older.GetKey(), 13);
    // older already took 13, which moved the counter to 14. Setting the lower key 5 must not pull
    // it back.
    older.SetKey(5);
    EXPECT_EQ(DisplayGroup::GetNextKey(), 14);
    DisplayGroup next;
    EXPECT_EQ(next.GetKey(), 14);
    next.SetName("FX \"a\"");
    EXPECT_FALSE(next.ToggleVisible());
    EXPECT_EQ(next.GetTreeNodeType(), 10);
    // Quotes in the name are written as byte A2, so they can't end the attribute early. The
    // literal is split after the first \xA2 because the following "a" would otherwise be read as
    // another hex digit.
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return next.Save(c); }),
              "\t\t\t<DisplayGroup name=\"FX \xA2" "a\xA2\" visible=\"0\" key=\"14\">\r\n\t\t\t</DisplayGroup>\r\n");
}

TEST_F(LayerAidsTest, KeyCounterAfterTwelveThenFive)
{
    // Two groups read from a file: the counter ends above the largest key.
    DisplayGroup a;
    DisplayGroup b;
    a.SetKey(12);
    // The lower key comes second, so a counter that merely followed the last SetKey would end at
    // 6.
    b.SetKey(5);
    EXPECT_EQ(DisplayGroup::GetNextKey(), 13);
}

TEST_F(LayerAidsTest, SelectionSetNodesAndProperties)
{
    auto a = Make("a");
    a->SetGuid("A");
    SelectionSet set;
    set.SetName("S");
    set.AddNode(a.Get());
    set.AddNode(a.Get());
    EXPECT_EQ(set.GetNodeGuids().size(), 1u);
    set.AddNodeGuid("X");
    // AddNode drops a repeated node but AddNodeGuid keeps repeats, so one "A" and two "X" make
    // three.
    set.AddNodeGuid("X");
    EXPECT_EQ(set.GetNodeGuids().size(), 3u);
    set.RemoveNode(a.Get());
    EXPECT_EQ(set.GetNodeGuids(), (std::vector<std::string>{"X", "X"}));

    Property* level = a->FindPropertyByString("Main", "Level");
    set.AddProperty(level);
    set.AddProperty(level);
    EXPECT_EQ(set.GetProperties(), (std::vector<PropertyReference>{{"A", "Main", "Level"}}));
    EXPECT_TRUE(set.ContainsProperty(level));
    std::unique_ptr<SelectionSet> copy(set.Clone());
    set.RemoveProperty(level);
    EXPECT_FALSE(set.ContainsProperty(level));
    EXPECT_EQ(copy->GetProperties().size(), 1u);
    EXPECT_EQ(copy->GetLayer(), nullptr);

    EXPECT_EQ(SaveToString([&](SaveContext* c) { return copy->Save(c); }),
              "\t\t\t<SelectionSet name=\"S\">\r\n"
              "\t\t\t\t<SelectedNode name=\"X\"/>\r\n"
              "\t\t\t\t<SelectedNode name=\"X\"/>\r\n"
              "\t\t\t\t<SelectedProperty nodeId=\"A\" groupName=\"Main\" propertyName=\"Level\"/>\r\n"
              "\t\t\t</SelectionSet>\r\n");

    // SetNodes replaces the guids, so both "X" entries go. The property list, empty since
    // RemoveProperty, now holds a's Level.
    set.SetNodes(nullptr, {a.Get()});
    EXPECT_EQ(set.GetNodeGuids(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(set.GetProperties(), (std::vector<PropertyReference>{{"A", "Main", "Level"}}));
}

TEST_F(LayerAidsTest, CaptureDropsRepeatsAndApplySkipsMissingNodes)
{
    auto a = Make("a");
    a->SetGuid("A");
    auto b = Make("b");
    b->SetGuid("B");
    m_nodes = {{"A", a.Get()}, {"B", b.Get()}};
    a->FindPropertyByString("Main", "Level")->SetValueString("3");
    b->FindPropertyByString("Main", "Level")->SetValueString("4");
    SelectionSet set;
    for (const char* guid : {"A", "A", "B", "A", "Gone"})
        set.AddProperty(guid, "Main", "Level");
    set.AddProperty("A", "Main", "Missing");
    SelectionSetProperties preset;
    preset.SetName("P");
    EXPECT_EQ(preset.Capture(&set, Lookup()), &set);
    // Six references leave A, B, A. Only the A directly after another A is dropped, the later one
    // stays, and "Gone" and "Missing" resolve to nothing.
    ASSERT_EQ(preset.GetEntries().size(), 3u);
    EXPECT_EQ(preset.GetEntries()[2].reference.nodeGuid, "A");
    EXPECT_EQ(preset.GetEntries()[1].value, "4");

    a->FindPropertyByString("Main", "Level")->SetValueString("9");
    b->FindPropertyByString("Main", "Level")->SetValueString("9");
    // With B out of the map, Apply restores a to 3 and leaves b at 9.
    m_nodes.erase("B");
    preset.Apply(Lookup());
    EXPECT_EQ(a->FindPropertyByString("Main", "Level")->GetValueString(), "3");
    EXPECT_EQ(b->FindPropertyByString("Main", "Level")->GetValueString(), "9");

    std::unique_ptr<SelectionSetProperties> copy(preset.Clone());
    EXPECT_EQ(copy->GetEntries(), preset.GetEntries());
    const std::string text = SaveToString([&](SaveContext* c) { return copy->Save(c); });
    EXPECT_EQ(text.substr(0, text.find("\t\t\t\t<SelectionSetProperty nodeId=\"B\"")),
              "\t\t\t<SelectionSetProperties name=\"P\">\r\n"
              "\t\t\t\t<SelectionSetProperty nodeId=\"A\" groupName=\"Main\" propertyName=\"Level\" value=\"3\"/>\r\n");
    // The closing line is 30 characters: three tabs, a 25-character tag and the CRLF.
    EXPECT_EQ(text.substr(text.size() - 30), "\t\t\t</SelectionSetProperties>\r\n");
}

TEST_F(LayerAidsTest, CuePointLineAndWritersWithoutAStream)
{
    CuePoint cue{"Drop", 30};
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return cue.Save(c); }),
              "\t\t\t<CuePoint name=\"Drop\" time=\"30\" />\r\n");
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(cue.Save(nullptr));
    // A null context and a context without a stream both fail, each with its own report.
    SaveContext noStream(nullptr);
    EXPECT_FALSE(DisplayGroup().Save(&noStream));
    EXPECT_TRUE(reports.Contains("invalid saveCtx"));
    EXPECT_TRUE(reports.Contains("invalid scriptStream"));
}

} // namespace
} // namespace Halvenmark::FXBase
