/*
 * Exercises a group node and its instances on small hand-built scenes: which property groups it
 * shows, how its toggles reach the engine node, and how its connectors store, copy and save links.
 * Links are held as guid and key pairs, so most checks compare a node's guid with what a
 * connector's list holds. An instance keeps its own records for links outside the group but shares
 * the group's lists for links inside it. The last cases fix the exact saved text and check that
 * saving, reading and saving again gives the same bytes.
 */
#include "FXBase/Document/GroupNode.h"

#include <gtest/gtest.h>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/SceneTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;
using GroupNodeTest = Testing::SceneFixture;

// The guid matters because connector and parent links store it in place of a pointer. The caller
// owns the only reference, so a sub-node stays alive through its Ref even after a group that held
// it is gone.
Core::Ref<LinkEffect> MakeSub(const std::string& name)
{
    auto node = Core::MakeRefAdopted(new LinkEffect());
    node->SetName(name);
    node->GenerateNewGuid();
    return node;
}

// Initialise is left to the caller. Connector cases work without it, while those that read the
// fixed property groups or the inherit mask call it first.
Core::Ref<GroupNode> MakeGroup()
{
    auto group = Core::MakeRefAdopted(new GroupNode());
    group->GenerateNewGuid();
    return group;
}

// The event lives on the stack and is handled before this returns. Passing null for both changed
// and property makes the group rebuild its list of shown properties; naming both leaves the list
// as it was.
void SendLayerChange(Node* node, Layer* layer, Node* changed, Property* property)
{
    LayerChangeEvent event;
    event.m_layer = layer;
    event.m_node = changed;
    event.m_property = property;
    node->HandleEvent(&event);
}

// The sub-node has no property marked as group visible, so only the two fixed groups appear and no
// third one is made for it.
TEST_F(GroupNodeTest, NewGroupHasTwoCollapsedGroups)
{
    auto group = MakeGroup();
    group->AddSubNode(MakeSub("plain").Get());
    group->Initialise();
    ASSERT_EQ(group->GetNumGroups(), 2);
    EXPECT_EQ(group->GetGroup(0)->GetName(), "Transform");
    EXPECT_EQ(group->GetGroup(1)->GetName(), "Inherit Transform Channels");
    EXPECT_FALSE(group->GetGroup(0)->GetExpanded());
    EXPECT_FALSE(group->GetGroup(1)->GetExpanded());
    EXPECT_EQ(group->GetName(), "Group");
    EXPECT_EQ(group->GetNodeShape(), 4);
    EXPECT_EQ(group->GetColour(), 0xDCDCDCu);
}

// A sub-node with a group-visible property gets an extra group named after it, placed after the
// two fixed ones. That group only refers to the property: its parent group must stay the one in
// the sub-node throughout.
TEST_F(GroupNodeTest, GroupVisiblePropertiesFollowTheSubNodes)
{
    GroupNode* group = PlaceGroup("G");
    auto sub = MakeSub("Sub");
    Property* level = sub->FindProperty("Main", "Level");
    PropertyGroup* own = level->GetParentGroup();
    level->SetGroupVisible(true);
    group->AddSubNode(sub.Get());
    group->Initialise();
    ASSERT_EQ(group->GetNumGroups(), 3);
    EXPECT_EQ(group->GetGroup(2)->GetName(), "Sub");
    EXPECT_EQ(group->GetGroup(2)->GetProperty(0), level);
    EXPECT_EQ(level->GetParentGroup(), own);

    // Clearing the flag does not change the shown groups by itself. The count stays at 3 until an
    // event with neither node nor property arrives, then drops to 2.
    level->SetGroupVisible(false);
    // A change that names a node and a property leaves the groups alone.
    SendLayerChange(group, m_layer.Get(), sub.Get(), level);
    EXPECT_EQ(group->GetNumGroups(), 3);
    SendLayerChange(group, m_layer.Get(), nullptr, nullptr);
    EXPECT_EQ(group->GetNumGroups(), 2);
    EXPECT_EQ(sub->FindProperty("Main", "Level"), level);
    EXPECT_EQ(level->GetParentGroup(), own);

    // Destroying the group leaves the sub-node's properties in their groups.
    level->SetGroupVisible(true);
    // Calls the rebuild directly, without an event, so that the group refers to the property again
    // at the time it is destroyed.
    group->RebuildGroupVisibleProperties();
    ASSERT_EQ(group->GetNumGroups(), 3);
    // The layer must let go of the group before the last reference is released. After that the
    // group pointer is dead, but level and own stay valid because sub still holds them.
    m_layer->RemoveNode(group);
    group->Release();
    EXPECT_EQ(level->GetParentGroup(), own);
    EXPECT_EQ(own->GetProperty(0), level);
}

// Each toggle owns one bit of the mask. The start value 0x1FF has the nine position, rotation and
// scale bits set, and World Position Only adds a tenth bit, 0x200, which starts clear.
TEST_F(GroupNodeTest, InheritMaskFollowsTheToggles)
{
    auto group = MakeGroup();
    group->Initialise();
    Scenegraph::BaseNode* engine = group->GetEngineNode();
    EXPECT_EQ(engine->m_inheritMask, 0x1FFu);
    struct Case
    {
        const char* name;
        int32_t value;
        uint32_t mask;
    };
    // The rows build on each other, so their order matters. Position Y clears 0x002 (0x1FF to
    // 0x1FD), Rotation Heading clears 0x008 (0x1F5), Scale Z clears 0x100 (0x0F5), and World
    // Position Only sets 0x200 (0x2F5). The last two rows reverse a step each and must leave the
    // other bits alone.
    const Case cases[] = {
        {"Position Y", 0, 0x1FDu},
        {"Rotation Heading", 0, 0x1F5u},
        {"Scale Z", 0, 0x0F5u},
        {"World Position Only", 1, 0x2F5u},
        {"Position Y", 1, 0x2F7u},
        {"World Position Only", 0, 0x0F7u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cast is unchecked, so every name in the table has to belong to a number property of
        // this group.
        auto* property = static_cast<PropertyNumber*>(group->FindProperty("Inherit Transform Channels", c.name));
        property->SetChannelValueInt(c.value, 0);
        group->OnPropertyChanged(property);
        EXPECT_EQ(engine->m_inheritMask, c.mask);
    }
    // Inherit Time has its own field on the engine node and is not part of the mask.
    auto* time = static_cast<PropertyNumber*>(group->FindProperty("Inherit Transform Channels", "Inherit Time"));
    time->SetChannelValueInt(0, 0);
    group->OnPropertyChanged(time);
    EXPECT_EQ(engine->m_inheritTime, 0);
}

// The list index is 1 for the parent side plus 2 for outside, so an outside parent link lands in
// list 3. The same node and key may sit in all four lists at once.
TEST_F(GroupNodeTest, ConnectorLinkModes)
{
    auto group = MakeGroup();
    auto node = MakeSub("n");
    GroupConnector* connector = group->AddConnector();
    EXPECT_EQ(connector->name, "Connection");
    EXPECT_EQ(connector->colour, 0x464646u);
    struct Case
    {
        bool parentSide;
        bool outside;
        int32_t mode;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}})
    {
        SCOPED_TRACE(c.mode);
        group->AddConnectorLink(connector->id, node.Get(), nullptr, "k", c.parentSide, c.outside);
        ASSERT_EQ(connector->links[c.mode].size(), 1u);
        EXPECT_EQ(connector->links[c.mode][0], (ChildLink{node->GetGuid(), "k"}));
    }
    // So far every link carries the key "k", and a lookup with a null sub-node does not match
    // those. Once a link with an empty key is added, the same lookup succeeds.
    EXPECT_TRUE(group->HasConnectorLink(connector->id, node.Get(), nullptr) == false);
    group->AddConnectorLink(connector->id, node.Get(), nullptr, "", true, true);
    EXPECT_TRUE(group->HasConnectorLink(connector->id, node.Get(), nullptr));
    EXPECT_FALSE(group->HasConnectorLink("missing", node.Get(), nullptr));
    // Removal takes no side or outside flag. The match in list 0 goes, while the equal link in
    // list 1 stays.
    group->RemoveConnectorLink(connector->id, node.Get(), "k");
    EXPECT_TRUE(connector->links[0].empty());
    EXPECT_EQ(connector->links[1].size(), 1u);
}

// A copied connector gets a new id but keeps its name and position. Links to nodes inside the
// group must point at the copied sub-nodes, or the copy would still be wired to the original's.
// Links to outside nodes keep their guid, since those nodes are not copied, and are carried over
// only when copyLinks is true.
TEST_F(GroupNodeTest, CopiesRenewConnectorsAndRewriteInsideLinks)
{
    for (bool copyLinks : {false, true})
    {
        SCOPED_TRACE(copyLinks);
        auto group = MakeGroup();
        auto inside = MakeSub("inside");
        auto outside = MakeSub("outside");
        group->AddSubNode(inside.Get());
        GroupConnector* connector = group->AddConnector();
        connector->name = "Port";
        connector->x = 7;
        group->AddConnectorLink(connector->id, inside.Get(), nullptr, "", false, false);
        group->AddConnectorLink(connector->id, outside.Get(), nullptr, "", true, true);
        group->AddInternalParentLink(inside->GetGuid(), "");
        Property* level = inside->FindProperty("Main", "Level");
        PropertyGroup* own = level->GetParentGroup();
        level->SetGroupVisible(true);
        group->RebuildGroupVisibleProperties();

        // Clone hands back a reference that the caller owns, so it is adopted and not counted
        // again.
        Core::Ref<Node> copy(group->Clone(true, copyLinks, nullptr, true), Core::AdoptRef);
        auto* copied = dynamic_cast<GroupNode*>(copy.Get());
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(copied->GetNumConnectors(), 1);
        const GroupConnector* c = copied->GetConnector(0);
        EXPECT_NE(c->id, connector->id);
        EXPECT_EQ(c->name, "Port");
        EXPECT_EQ(c->x, 7);
        const std::string newInside = copied->GetSubNode(0)->GetGuid();
        EXPECT_NE(newInside, inside->GetGuid());
        // The inside link survives for both values of copyLinks; only the outside list depends on
        // it.
        ASSERT_EQ(c->links[kLinkInsideChild].size(), 1u);
        EXPECT_EQ(c->links[kLinkInsideChild][0].guid, newInside);
        EXPECT_EQ(c->links[kLinkOutsideParent].size(), copyLinks ? 1u : 0u);
        if (copyLinks)
        {
            EXPECT_EQ(c->links[kLinkOutsideParent][0].guid, outside->GetGuid());
        }
        // Internal parent links are stored by guid too, so they need the same rewrite to the new
        // sub-node.
        EXPECT_TRUE(copied->HasInternalParentLink(newInside, ""));
        // The copy shows its own sub-node's property; the original keeps its
        // group and parent link.
        ASSERT_EQ(copied->GetNumGroups(), 3);
        EXPECT_EQ(copied->GetGroup(2)->GetProperty(0), copied->GetSubNode(0)->FindProperty("Main", "Level"));
        EXPECT_EQ(level->GetParentGroup(), own);
        ASSERT_EQ(group->GetNumGroups(), 3);
        EXPECT_EQ(group->GetGroup(2)->GetProperty(0), level);
    }
}

// A sub-node's input is listed with the sub-node's name and "::" in front, ahead of the group's
// own inputs. More names may follow, hence the check for at least two.
TEST_F(GroupNodeTest, InputNamesOfSubNodesComeFirst)
{
    GroupNode* group = PlaceGroup("G");
    Testing::SceneEffect* sub = Place<Testing::OutputEngineNode>("Sub", 0, 0, group);
    EngineOf<Testing::OutputEngineNode>(sub)->AddInput("Input");
    std::vector<std::string> names;
    group->GetInputNames(names, false);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Sub::Input");
    EXPECT_EQ(names[1], "Transform Modifiers");
}

// Links on the group name their target as "Sub::In". Asked for input "In" of Sub, the group
// returns the two links that match, in the order they were added, and skips "Other::In".
TEST_F(GroupNodeTest, GroupInputPairsStopAtTheScratchCapacity)
{
    GroupNode* group = PlaceGroup("G");
    Testing::SceneEffect* sub = Place("Sub", 0, 0, group);
    Testing::SceneEffect* a = Place("a");
    Testing::SceneEffect* b = Place("b");
    group->AddInputLink(InputLink{a->GetGuid(), "", "", "Sub::In"});
    group->AddInputLink(InputLink{b->GetGuid(), "", "", "Sub::In"});
    group->AddInputLink(InputLink{b->GetGuid(), "", "", "Other::In"});
    Rebuild();
    std::vector<Node*> nodes;
    std::vector<std::string> names;
    EXPECT_EQ(group->ResolveGroupInputLinks(sub, nodes, names, {"In"}, 16), 2);
    EXPECT_EQ(nodes, (std::vector<Node*>{a, b}));
    nodes.clear();
    names.clear();
    // Capture starts only now, so the count covers just the second call. With room for 1 of the 2
    // matches, the first is kept, the return value is 1, and the dropped one causes a single
    // report.
    TestSupport::ReportCapture capture;
    EXPECT_EQ(group->ResolveGroupInputLinks(sub, nodes, names, {"In"}, 1), 1);
    EXPECT_EQ(nodes, (std::vector<Node*>{a}));
    EXPECT_EQ(capture.Count(), 1u);
}

// Outside links differ between instances of one group, so they go into the instance's own record
// and the group's connector stays empty. Inside links are common to them all and are passed on to
// the group.
TEST_F(GroupNodeTest, InstanceKeepsItsOwnOutsideLinks)
{
    auto group = MakeGroup();
    auto inside = MakeSub("inside");
    auto outside = MakeSub("outside");
    GroupConnector* connector = group->AddConnector();
    Core::Ref<Instance> made(group->CreateInstance(), Core::AdoptRef);
    auto* instance = dynamic_cast<GroupNodeInstance*>(made.Get());
    ASSERT_NE(instance, nullptr);

    // The record is made on the first link, with no call to AddConnector. Repeats are not merged:
    // two equal adds give two entries, and one removal takes away just one of them.
    instance->AddConnectorLink(connector->id, outside.Get(), nullptr, "", true, true);
    instance->AddConnectorLink(connector->id, outside.Get(), nullptr, "", true, true);
    ASSERT_NE(instance->FindConnector(connector->id), nullptr);
    EXPECT_EQ(instance->FindConnector(connector->id)->outsideParents.size(), 2u);
    instance->RemoveConnectorLink(connector->id, outside.Get(), "");
    EXPECT_EQ(instance->FindConnector(connector->id)->outsideParents.size(), 1u);
    EXPECT_TRUE(connector->links[kLinkOutsideParent].empty());

    // Both flags are false, so this link lands in the group's connector, and the instance finds it
    // there when asked.
    instance->AddConnectorLink(connector->id, inside.Get(), nullptr, "", false, false);
    EXPECT_EQ(connector->links[kLinkInsideChild].size(), 1u);
    EXPECT_TRUE(instance->HasConnectorLink(connector->id, inside.Get(), nullptr));
    // A connector the group does not have takes nothing.
    instance->AddConnectorLink("missing", outside.Get(), nullptr, "", true, true);
    EXPECT_EQ(instance->FindConnector("missing"), nullptr);

    // The rectangle read back is larger than the one set: the first value drops by 8 (10 to 2),
    // the second is unchanged, and the last two grow by 8 (110 to 118, 60 to 68).
    instance->SetRect(Rect{10, 20, 110, 60});
    Rect rect;
    instance->GetRect(rect);
    EXPECT_EQ(rect, (Rect{2, 20, 118, 68}));
    instance->SetSource(nullptr);
}

// ---- Project file -----------------------------------------------------------------------

std::string Extra(Effect* node)
{
    // Takes an Effect so that a group and an instance of it can both be saved through the same
    // call.
    return SaveToString([node](SaveContext* context) { return node->SaveExtraElements(context); });
}

// Fixes the saved text byte for byte, including tabs, line ends and attribute order. Every list
// gets one entry with a key and one without, so both written forms show up.
TEST_F(GroupNodeTest, ConnectorElementBytes)
{
    auto group = MakeGroup();
    group->AddInternalParentLink("P", "");
    group->AddInternalParentLink("Q", "s");
    GroupConnector* named = group->AddConnector();
    named->id = "C1";
    named->x = -3;
    named->y = 4;
    for (int32_t mode = 0; mode < 4; ++mode)
    {
        named->links[mode].push_back(ChildLink{"A" + std::to_string(mode), "k"});
        named->links[mode].push_back(ChildLink{"B" + std::to_string(mode), ""});
    }
    // Input lists follow the four link lists in the numbering: list 0 is written as mode 4 and
    // list 1 as mode 5.
    for (int32_t list = 0; list < 2; ++list)
    {
        named->inputLinks[list].push_back(InputLink{"I" + std::to_string(list), "k", "", "Tex"});
        named->inputLinks[list].push_back(InputLink{"J" + std::to_string(list), "", "", "Tex"});
    }
    GroupConnector* unnamed = group->AddConnector();
    unnamed->id = "C2";
    // An empty name drops the name attribute altogether.
    unnamed->name.clear();
    unnamed->colour = 0xFF0000;
    // Colours are written in decimal: 0x464646 becomes 4605510 and 0xFF0000 becomes 16711680. An
    // empty childId is left out, while an empty subNodeId is still written. A connector without
    // links keeps its opening and closing tags.
    const std::string expected =
        "<IntPLink nodeId=\"P\" subNodeId=\"\"/>\r\n"
        "<IntPLink nodeId=\"Q\" subNodeId=\"s\"/>\r\n"
        "\t\t\t<GroupConnector x=\"-3\" y=\"4\" id=\"C1\" colour=\"4605510\" name=\"Connection\">\r\n"
        "\t\t\t\t<GCLink mode=\"0\" id=\"A0\" childId=\"k\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"0\" id=\"B0\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"1\" id=\"A1\" childId=\"k\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"1\" id=\"B1\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"2\" id=\"A2\" childId=\"k\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"2\" id=\"B2\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"3\" id=\"A3\" childId=\"k\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"3\" id=\"B3\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"4\" id=\"I0\" childId=\"k\" inputName=\"Tex\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"4\" id=\"J0\" inputName=\"Tex\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"5\" id=\"I1\" childId=\"k\" inputName=\"Tex\"/>\r\n"
        "\t\t\t\t<GCLink mode=\"5\" id=\"J1\" inputName=\"Tex\"/>\r\n"
        "\t\t\t</GroupConnector>\r\n"
        "\t\t\t<GroupConnector x=\"0\" y=\"0\" id=\"C2\" colour=\"16711680\">\r\n"
        "\t\t\t</GroupConnector>\r\n";
    EXPECT_EQ(Extra(group.Get()), expected);

    Core::Ref<Instance> made(group->CreateInstance(), Core::AdoptRef);
    auto* instance = static_cast<GroupNodeInstance*>(made.Get());
    GroupConnectorRecord* record = instance->AddConnector();
    // An instance's record is tied to the group's connector by id alone. It saves that id and its
    // outside links, as modes 2, 3 and 5; position, colour and name stay with the group.
    record->id = "C1";
    record->outsideChildren = {{"X", "k"}, {"Y", ""}};
    record->outsideParents = {{"Z", ""}};
    record->outsideInputs = {{"W", "k", "", "Tex"}, {"V", "", "", "Tex"}};
    instance->AddConnector()->id = "C2";
    EXPECT_EQ(Extra(instance),
              "\t\t\t<GroupConnector id=\"C1\">\r\n"
              "\t\t\t\t<GCLink mode=\"2\" id=\"X\" childId=\"k\"/>\r\n"
              "\t\t\t\t<GCLink mode=\"2\" id=\"Y\"/>\r\n"
              "\t\t\t\t<GCLink mode=\"3\" id=\"Z\"/>\r\n"
              "\t\t\t\t<GCLink mode=\"5\" id=\"W\" childId=\"k\" inputName=\"Tex\"/>\r\n"
              "\t\t\t\t<GCLink mode=\"5\" id=\"V\" inputName=\"Tex\"/>\r\n"
              "\t\t\t</GroupConnector>\r\n"
              "\t\t\t<GroupConnector id=\"C2\">\r\n"
              "\t\t\t</GroupConnector>\r\n");
    instance->SetSource(nullptr);
    EXPECT_FALSE(group->SaveExtraElements(nullptr));
}

// Comparing a second save with the first catches anything that is lost or altered in reading,
// without spelling out the text.
TEST_F(GroupNodeTest, WriteReadWriteKeepsTheBytes)
{
    auto holder = MakeSub("holder");
    auto group = MakeGroup();
    auto inside = MakeSub("inside");
    group->AddSubNode(inside.Get());
    group->AddInternalParentLink(inside->GetGuid(), "");
    GroupConnector* connector = group->AddConnector();
    // The quote, ampersand and angle bracket have special meaning in XML, so the name comes back
    // intact only if it is escaped on writing and restored on reading.
    connector->name = "Port \"&<";
    group->AddConnectorLink(connector->id, inside.Get(), nullptr, "", false, false);
    group->AddConnectorLink(connector->id, holder.Get(), nullptr, "sub", true, true);
    connector->inputLinks[kInputInside].push_back(InputLink{inside->GetGuid(), "", "", "Level"});
    GroupConnector* unnamed = group->AddConnector();
    // A new connector starts out named "Connection". If reading left that default in place of the
    // missing name, the second save would gain a name attribute and differ.
    unnamed->name.clear();
    holder->AddSubNode(group.Get());
    Core::Ref<Instance> made(group->CreateInstance(), Core::AdoptRef);
    auto* instance = static_cast<GroupNodeInstance*>(made.Get());
    instance->GenerateNewGuid();
    instance->AddConnectorLink(connector->id, holder.Get(), nullptr, "", true, true);
    instance->AddConnectorInputLink(connector->id, holder.Get(), nullptr, "Level", true);
    // A record with no links must survive as well, which is why the instance is expected to have
    // two connectors after reading.
    instance->AddConnector()->id = unnamed->id;
    holder->AddSubNode(instance);
    // As created nodes are: the reader initialises the nodes it reads.
    inside->Initialise();
    group->Initialise();
    holder->Initialise();

    const std::string text = SaveToString([&](SaveContext* c) { return holder->Save(c); });
    Core::Ref<Node> read = Testing::ReadNode(Document::GetCurrent(), text);
    ASSERT_TRUE(read);
    // Sub-nodes come back in the order they were added, so the group is at index 0 and its
    // instance at index 1.
    ASSERT_EQ(read->GetNumSubNodes(), 2);
    auto* readGroup = dynamic_cast<GroupNode*>(read->GetSubNode(0));
    auto* readInstance = dynamic_cast<GroupNodeInstance*>(read->GetSubNode(1));
    ASSERT_NE(readGroup, nullptr);
    ASSERT_NE(readInstance, nullptr);
    EXPECT_EQ(readGroup->GetNumConnectors(), 2);
    EXPECT_EQ(readInstance->GetNumConnectors(), 2);
    EXPECT_EQ(SaveToString([&](SaveContext* c) { return read->Save(c); }), text);
    instance->SetSource(nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
