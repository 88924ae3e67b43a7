/*
 * Checks the links between nodes, from the lists a node keeps to what becomes of them when nodes
 * are copied. Links name their target by guid and not by pointer, so a fresh copy still points at
 * the source's neighbours until RemapLinks or MergeLinksFrom translates the guids. Input links
 * also decide which descriptors of the input tree are shown, and that tree may be built late, on
 * the first question asked of it. Child node records carry links of their own and are found by uid
 * through maps that must be rebuilt after changes.
 */
#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::TestEffect;
using Testing::TestEngineNode;
using Testing::LinkEffect;
using NodeLinksTest = Testing::LinkFixture;

TEST_F(NodeLinksTest, LinkListsKeepAddAndRemoveRules)
{
    auto node = Make("n");
    auto other = Make("o");
    node->AddInputLink(other.Get(), "Texture");
    node->AddInputLink(other.Get(), "Texture");
    node->AddChildLink(other.Get());
    node->AddChildLink(other.Get());
    // Adding the same input link twice leaves one, while child links keep their duplicates.
    EXPECT_EQ(node->GetNumInputLinks(), 1);
    EXPECT_EQ(node->GetNumChildLinks(), 2);

    // Empty guids and null nodes add nothing.
    node->AddChildLink(std::string());
    node->AddChildLink(static_cast<Node*>(nullptr), "x");
    node->AddInputLink(std::string(), "Texture");
    node->AppendInputLink(nullptr, "a", "b");
    EXPECT_EQ(node->GetNumChildLinks(), 2);
    EXPECT_EQ(node->GetNumInputLinks(), 1);

    // Only the exact (guid, sub-node id) pair goes.
    node->ClearChildLinks();
    node->AddChildLink(other.Get(), "A");
    node->AddChildLink(other.Get(), "B");
    node->AddChildLink(other.Get());
    // An empty sub-node id is a value like any other, not a wildcard. Removing "A" leaves "B" and
    // the link without an id; removing with no id then takes only the latter.
    node->RemoveChildLink(other.Get(), "A");
    ASSERT_EQ(node->GetNumChildLinks(), 2);
    EXPECT_EQ(node->GetChildLink(0).subNodeId, "B");
    node->RemoveChildLink(other.Get());
    ASSERT_EQ(node->GetNumChildLinks(), 1);
    EXPECT_EQ(node->GetChildLink(0).subNodeId, "B");

    // By name: record links (a child id) stay; AppendInputLink does not
    // collapse duplicates, the adding back does.
    node->ClearInputLinks();
    node->AddInputLink(other.Get(), "rec", "Texture");
    node->AddInputLink(other.Get(), "Texture");
    node->AddInputLink(other.Get(), "Mask");
    node->AppendInputLink(other.Get(), "Out", "Mask");
    node->AppendInputLink(other.Get(), "Out", "Mask");
    EXPECT_EQ(node->GetNumInputLinks(), 5);
    // Five links go in: the record link to Texture, a plain Texture, a plain Mask and two equal
    // ones from Out to Mask. The plain Texture is removed and the equal pair becomes one, which
    // leaves rec, Mask and Out to Mask at indices 0, 1 and 2.
    node->RemoveInputLinksByName("Texture");
    ASSERT_EQ(node->GetNumInputLinks(), 3);
    EXPECT_EQ(node->GetInputLink(0).childId, "rec");
    EXPECT_EQ(node->GetInputLink(2).nodeInputName, "Out");

    // The record form ignores the feeding node's input name.
    node->RemoveInputLink(InputLink{other->GetGuid(), "", "Whatever", "Mask"});
    // Both Mask links went, with and without Out, although the argument said "Whatever". That
    // takes the count from 3 to 1.
    ASSERT_EQ(node->GetNumInputLinks(), 1);
    EXPECT_EQ(node->GetInputLink(0).childId, "rec");
    // The name alone is not enough here: the remaining link is also on Texture, but its guid and
    // child id differ from the empty ones given.
    node->RemoveInputLink(InputLink{"", "", "", "Texture"});
    EXPECT_EQ(node->GetNumInputLinks(), 1);
}

// An engine node of one envelope, "Level", and one input, "Source".
void GiveLevelAndSource(TestEngineNode& engine, LinkEffect& node)
{
    engine.AddEnvelope("Level");
    engine.AddInput("Source");
    // The node keeps a plain pointer to an engine node that the caller owns, so it has to be reset
    // before that engine node goes out of scope.
    node.m_engineNode = &engine;
}

TEST_F(NodeLinksTest, AnInputLinkGivesAPinUntilTheTreeIsRebuilt)
{
    auto node = Make("n");
    auto other = Make("o");
    TestEngineNode engine;
    GiveLevelAndSource(engine, *node);
    node->BuildInputTree();
    ASSERT_EQ(node->GetNumInputDescriptors(), 2);
    // Envelopes come before inputs, so index 0 is Level and index 1 is Source. This pointer is
    // used only until the tree changes; later checks fetch the descriptor again.
    InputDescriptor* level = node->GetInputDescriptor(0);
    ASSERT_EQ(level->m_name, "Level");
    EXPECT_FALSE(level->m_shown);

    // An unmatched input name marks nothing.
    node->AddInputLink(other.Get(), "Nothing");
    EXPECT_FALSE(node->GetInputDescriptor(0)->m_shown);
    node->AddInputLink(other.Get(), "Level");
    // The mark is set at once on the existing tree, with no rebuild needed.
    EXPECT_TRUE(node->GetInputDescriptor(0)->m_shown);

    // Removing keeps the mark; the rebuild clears it.
    node->RemoveInputLinksByName("Level");
    EXPECT_TRUE(node->GetInputDescriptor(0)->m_shown);
    node->BuildInputTree();
    EXPECT_FALSE(node->GetInputDescriptor(0)->m_shown);
    // With the link in place before the rebuild, the new tree takes its mark from the link list,
    // so a rebuild drops only marks that no link backs.
    node->AddInputLink(other.Get(), "Level");
    node->BuildInputTree();
    EXPECT_TRUE(node->GetInputDescriptor(0)->m_shown);
    // The engine is declared after the node and so is destroyed before it. Pointer and tree are
    // cleared here so that the node does not outlive what it points to.
    node->m_engineNode = nullptr;
    node->ClearInputTree();
}

// Initialise leaves the tree due; whatever asks first builds it as a build at
// Initialise would have been, pins included.
TEST_F(NodeLinksTest, InitialiseLeavesTheInputTreeDueForItsFirstQuestion)
{
    auto node = Make("n");
    auto other = Make("o");
    TestEngineNode engine;
    GiveLevelAndSource(engine, *node);
    node->AddInputLink(other.Get(), "Source");
    ASSERT_TRUE(node->Initialise());
    // Asking whether the tree is due does not build it, but asking for the number of descriptors
    // does. The order of these checks is therefore part of the test.
    EXPECT_TRUE(node->IsInputTreeDue());
    ASSERT_EQ(node->GetNumInputDescriptors(), 2);
    EXPECT_FALSE(node->IsInputTreeDue());
    EXPECT_TRUE(node->GetInputDescriptor(1)->m_shown);

    // A link removed while the tree is due keeps its pin, as it would have.
    ASSERT_TRUE(node->Initialise());
    node->RemoveInputLinksByName("Source");
    // The removal itself built the tree, and did so while the link was still listed, which is why
    // Source is shown. Building after the removal would have lost the pin.
    EXPECT_FALSE(node->IsInputTreeDue());
    EXPECT_TRUE(node->GetInputDescriptor(1)->m_shown);

    // An appended link gives no pin, an added one does.
    ASSERT_TRUE(node->Initialise());
    node->AppendInputLink(other.Get(), "Out", "Level");
    // The due tree has to be built before the link is appended. A build afterwards would find a
    // link on Level and show it.
    EXPECT_FALSE(node->GetInputDescriptor(0)->m_shown);
    ASSERT_TRUE(node->Initialise());
    node->AddInputLink(other.Get(), "Level");
    EXPECT_TRUE(node->GetInputDescriptor(0)->m_shown);

    // The tree and the layout answer a due tree too; clearing cancels it.
    ASSERT_TRUE(node->Initialise());
    // The top of the tree has a single entry although there are two descriptors. Each question
    // spends the due state, so Initialise is called again before the next one.
    EXPECT_EQ(node->GetInputTree().size(), 1u);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(node->LayoutInputs(10), 2);
    ASSERT_TRUE(node->Initialise());
    node->ClearInputTree();
    EXPECT_FALSE(node->IsInputTreeDue());
    // A count of 0 shows that clearing cancelled the pending build: had it stayed due, this very
    // question would have built two descriptors.
    EXPECT_EQ(node->GetNumInputDescriptors(), 0);

    // Without an engine node the empty tree is built at once.
    node->m_engineNode = nullptr;
    ASSERT_TRUE(node->Initialise());
    EXPECT_FALSE(node->IsInputTreeDue());
    EXPECT_EQ(node->GetNumInputDescriptors(), 0);
}

TEST_F(NodeLinksTest, CopiesWithoutADocumentFail)
{
    auto node = Make("n");
    auto target = Make("t");
    // The current document is set through a static call and not on the node, so it has to be gone
    // before any of the copies below is tried.
    Document::SetCurrent(nullptr);
    TestSupport::ReportCapture reports;
    EXPECT_EQ(node->Clone(true, true, nullptr, true), nullptr);
    EXPECT_FALSE(node->CopyTo(target.Get(), true, true, nullptr, true));
    EXPECT_FALSE(node->CopyToByName(target.Get(), true, true, nullptr, true));
    EXPECT_FALSE(node->CopySettingsTo(target.Get(), true, true, nullptr, true));
    auto taken = reports.Take();
    // Four calls must give exactly four reports, one each, so a copy that fails inside another
    // call must not report twice.
    ASSERT_EQ(taken.size(), 4u);
    for (const auto& report : taken)
        EXPECT_EQ(report.text, "invalid fxDocument");
    // The name is untouched, so the document is checked before anything is written to the target.
    EXPECT_EQ(target->GetName(), "t");
}

TEST_F(NodeLinksTest, CloneGuidsNamesAndProperties)
{
    auto node = Make("source");
    // The property is set as text and read back further down as the integer member m_level, so the
    // clone has to carry the value through that conversion.
    node->FindPropertyByString("Main", "Level")->SetValueString("7");
    node->SetExDesc("about");
    node->SetRect({1, 2, 3, 4});
    node->SetColour(0x123456);
    node->AddSegment(0, 100);
    auto sub = Make("sub");
    node->AddSubNode(sub.Get());

    for (bool newGuid : {true, false})
    {
        SCOPED_TRACE(newGuid);
        // Clone returns a reference that the caller already owns. AdoptRef takes it over without
        // counting again; a plain Ref would leave the count one too high and leak the clone.
        Core::Ref<Node> clone(node->Clone(newGuid, true, nullptr, true), Core::AdoptRef);
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->GetName(), "source");
        EXPECT_EQ(clone->GetExDesc(), "about");
        EXPECT_EQ(clone->GetOwnRect(), (Rect{1, 2, 3, 4}));
        // The colour is the type's, not one set after creation.
        EXPECT_EQ(clone->GetColour(), Node::kDefaultColour);
        EXPECT_EQ(clone->GetTime().GetNumSegments(), 1);
        EXPECT_EQ(static_cast<LinkEffect*>(clone.Get())->m_level, 7);
        ASSERT_EQ(clone->GetNumSubNodes(), 1);
        EXPECT_EQ(clone->GetSubNode(0)->GetName(), "sub");
        // Both sides are booleans: with newGuid true the guids must differ, with false they must
        // be equal. The same rule holds one level down, for the sub-node.
        EXPECT_EQ(clone->GetGuid() == node->GetGuid(), !newGuid);
        EXPECT_EQ(clone->GetSubNode(0)->GetGuid() == sub->GetGuid(), !newGuid);
        EXPECT_FALSE(clone->GetGuid().empty());
    }

    // Settings keep the destination's name; a plain copy overwrites it.
    auto target = Make("target");
    EXPECT_TRUE(node->CopySettingsTo(target.Get(), true, false, nullptr, false));
    EXPECT_EQ(target->GetName(), "target");
    EXPECT_EQ(target->m_level, 7);
    // This runs second because it replaces the name. After the settings copy the target is still
    // "target"; after this one it is "source".
    EXPECT_TRUE(node->CopyTo(target.Get(), true, false, nullptr, false));
    EXPECT_EQ(target->GetName(), "source");
}

TEST_F(NodeLinksTest, UnknownClassIsNotDuplicated)
{
    auto node = Make("n");
    EffectClassInfo info;
    info.classId = "unknown";
    // Cloning creates the new node from the class id held here, so an id that no factory knows
    // leaves nothing to copy into.
    node->SetClassInfo(info);
    TestSupport::ReportCapture reports;
    EXPECT_EQ(node->Clone(true, true, nullptr, false), nullptr);
    EXPECT_TRUE(reports.Contains("unable to duplicate effect"));
}

TEST_F(NodeLinksTest, RemapPointsLinksAtCopies)
{
    auto a = Make("a");
    auto b = Make("b");
    auto outside = Make("outside");
    a->AddChildLink(b.Get());
    a->AddChildLink(outside.Get());
    a->AddInputLink(b.Get(), "rec", "Texture");
    a->AddInputLink(outside.Get(), "Mask");
    // The record is allocated here and handed to the node it names as owner. It gets one link to a
    // node that will be copied and one to a node that will not.
    auto* record = new Node::ChildNode(a.Get());
    record->m_uid = "R1";
    record->m_childLinks.push_back({b->GetGuid(), ""});
    record->m_inputLinks.push_back({outside->GetGuid(), "x", "", "In"});
    a->AddChildNode(record);

    for (bool drop : {false, true})
    {
        SCOPED_TRACE(drop);
        // Both copies are made afresh in each pass, so the second pass starts again from links
        // that name the sources.
        Core::Ref<Node> a2(a->Clone(true, true, nullptr, true), Core::AdoptRef);
        Core::Ref<Node> b2(b->Clone(true, true, nullptr, true), Core::AdoptRef);
        // The clone still names the sources.
        ASSERT_EQ(a2->GetNumChildLinks(), 2);
        EXPECT_EQ(a2->GetChildLink(0).guid, b->GetGuid());
        ASSERT_EQ(a2->GetNumChildNodes(), 1);

        // The two lists are paired by position: a with a2, b with b2. A link to b gets the guid of
        // b2, while outside is in neither list, so drop decides what becomes of links to it.
        a2->RemapLinks(a.Get(), {a.Get(), b.Get()}, {a2.Get(), b2.Get()}, drop);
        EXPECT_EQ(a2->GetChildLink(0).guid, b2->GetGuid());
        EXPECT_EQ(a2->GetInputLink(0).guid, b2->GetGuid());
        // Only the guid is translated; the child id stays as it was.
        EXPECT_EQ(a2->GetInputLink(0).childId, "rec");
        EXPECT_EQ(a2->GetChildNode(0)->m_childLinks[0].guid, b2->GetGuid());
        if (drop)
        {
            // The links to outside are taken out of the node's own lists, from 2 to 1 each. In the
            // record the entry stays, with its guid and child id "x" blanked and its input name
            // "In" kept.
            EXPECT_EQ(a2->GetNumChildLinks(), 1);
            EXPECT_EQ(a2->GetNumInputLinks(), 1);
            // Records keep their emptied links.
            EXPECT_EQ(a2->GetChildNode(0)->m_inputLinks[0], (InputLink{"", "", "", "In"}));
        }
        else
        {
            ASSERT_EQ(a2->GetNumChildLinks(), 2);
            EXPECT_EQ(a2->GetChildLink(1).guid, outside->GetGuid());
            EXPECT_EQ(a2->GetInputLink(1).guid, outside->GetGuid());
        }
    }
}

TEST_F(NodeLinksTest, ChildLinkToASourceSubNodeFollowsTheCopy)
{
    auto parent = Make("parent");
    auto subA = Make("subA");
    auto subB = Make("subB");
    parent->AddSubNode(subA.Get());
    parent->AddSubNode(subB.Get());
    parent->AddChildLink(subB.Get(), "part");
    // This link runs between two sub-nodes, so it can only come right if the merge also goes into
    // the copied children.
    subA->AddInputLink(subB.Get(), "Texture");

    Core::Ref<Node> copy(parent->Clone(true, true, nullptr, true), Core::AdoptRef);
    ASSERT_EQ(copy->GetNumSubNodes(), 2);
    // Links name the source sub-nodes until the merge.
    EXPECT_EQ(copy->GetChildLink(0).guid, subB->GetGuid());
    EXPECT_EQ(copy->MergeLinksFrom(parent.Get()), 2);
    // Sub-nodes are paired by index, so subB at 1 leads to the copy's sub-node at 1. The sub-node
    // id "part" is carried along unchanged.
    EXPECT_EQ(copy->GetChildLink(0), (ChildLink{copy->GetSubNode(1)->GetGuid(), "part"}));
    // Deeper: the copied sub-node's own link follows too.
    EXPECT_EQ(copy->GetSubNode(0)->GetInputLink(0).guid, copy->GetSubNode(1)->GetGuid());
    EXPECT_EQ(copy->MapGuidFromSource(parent.Get(), subA->GetGuid()), copy->GetSubNode(0)->GetGuid());
    // A guid that belongs to no source sub-node comes back as it was, so links to outside nodes
    // survive the mapping.
    EXPECT_EQ(copy->MapGuidFromSource(parent.Get(), "other"), "other");

    // Counts that differ are reported and the shorter list is paired.
    auto lone = Make("lone");
    TestSupport::ReportCapture reports;
    // The shorter list here is empty, as lone has no sub-nodes against the parent's two. Nothing
    // is paired, the result is 0, and the difference is reported once.
    EXPECT_EQ(lone->MergeLinksFrom(parent.Get()), 0);
    auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "srcNode->GetNumSubNodes() == GetNumSubNodes()");
}

TEST_F(NodeLinksTest, ChildNodeRecordsCopyMergeAndIndex)
{
    auto node = Make("n");
    // U1 appears twice on purpose, to show how lookup, cloning and merging each treat a repeated
    // uid.
    for (const char* uid : {"U1", "U2", "U1"})
    {
        auto* record = new Node::ChildNode(node.Get());
        record->m_uid = uid;
        record->m_name = std::string("name") + uid;
        record->m_infoText = "info";
        record->m_rect = {1, 1, 2, 2};
        record->m_visible = false;
        record->m_childLinks.push_back({"G", uid});
        node->AddChildNode(record);
    }
    EXPECT_EQ(node->GetChildNode(0)->GetOwnerNode(), node.Get());
    // Lookup goes through the maps and not the list, and adding a record does not fill them. Until
    // the rebuild, even a present uid gives null.
    EXPECT_EQ(node->FindChildNode("U1"), nullptr);
    node->RebuildChildNodeMaps();
    // With two records under U1, the first one in the list is found.
    EXPECT_EQ(node->FindChildNode("U1"), node->GetChildNode(0));
    EXPECT_EQ(node->GetChildNodeUid(node->GetChildNode(2)), "U1");
    // Uids are compared by case.
    EXPECT_EQ(node->FindChildNode("u1"), nullptr);

    // The copy finds nothing until its maps are rebuilt.
    Core::Ref<Node> copy(node->Clone(false, true, nullptr, false), Core::AdoptRef);
    // Cloning keeps both U1 records, so the count stays 3, whereas CopyChildNodes below merges
    // them.
    ASSERT_EQ(copy->GetNumChildNodes(), 3);
    EXPECT_EQ(copy->FindChildNode("U2"), nullptr);
    copy->RebuildChildNodeMaps();
    Node::ChildNode* copied = copy->FindChildNode("U2");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetOwnerNode(), copy.Get());
    EXPECT_EQ(copied->m_name, "nameU2");
    // The info text is not carried over, although the source had "info" and the name was copied.
    EXPECT_TRUE(copied->m_infoText.empty());
    // CopyLinks made it; the merge then set the visibility.
    EXPECT_FALSE(copied->m_visible);

    // Merging into a node with one matching uid: that one takes links,
    // visibility and rectangle, the others are appended; the second U1
    // merges into the U1 appended just before.
    auto target = Make("t");
    auto* own = new Node::ChildNode(target.Get());
    own->m_uid = "U2";
    own->m_name = "kept";
    target->AddChildNode(own);
    node->CopyChildNodes(target.Get());
    // In order, U1 is appended at index 1, U2 merges into the record at 0, and the second U1
    // merges into index 1, so two remain. The target's maps were never rebuilt here, so the
    // matching does not need the caller to do that.
    ASSERT_EQ(target->GetNumChildNodes(), 2);
    EXPECT_EQ(target->GetChildNode(0)->m_name, "kept");
    EXPECT_FALSE(target->GetChildNode(0)->m_visible);
    // The existing record gained the source's link but kept its own name.
    EXPECT_EQ(target->GetChildNode(0)->m_childLinks, (std::vector<ChildLink>{{"G", "U2"}}));
    EXPECT_EQ(target->GetChildNode(1)->m_uid, "U1");
    target->ClearChildNodes();
    EXPECT_EQ(target->GetNumChildNodes(), 0);
}

} // namespace
} // namespace Halvenmark::FXBase
