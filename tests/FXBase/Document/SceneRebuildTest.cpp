/*
 * Checks how a rebuild turns the document's nodes, links and groups into the engine's tree, node
 * list, input links and flags. Each test places nodes, connects them, calls Rebuild once or twice
 * and then compares engine pointers, so identity and order both count. In the flags, 1 appears on
 * nodes in the root's hierarchy and 2 on nodes outside it that some output needs. Engine inputs
 * have to be added before the rebuild, because links find them by name.
 */
#include "FXBase/Document/SceneRebuild.h"

#include <gtest/gtest.h>

#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/SceneTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::OutputEngineNode;
using Testing::SceneEffect;
using SceneRebuildTest = Testing::SceneFixture;

// Copies the children in engine order, so comparing two lists checks number, identity and order in
// one step.
std::vector<Scenegraph::BaseNode*> Children(Scenegraph::BaseNode* node)
{
    std::vector<Scenegraph::BaseNode*> out;
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        out.push_back(node->GetChild(i));
    return out;
}

// Turns document nodes into the list that Children would return for them, in the order in which
// they are written.
std::vector<Scenegraph::BaseNode*> Engines(std::initializer_list<Node*> nodes)
{
    std::vector<Scenegraph::BaseNode*> out;
    for (Node* node : nodes)
        out.push_back(node->GetEngineNode());
    return out;
}

TEST_F(SceneRebuildTest, ViewportCamerasHangUnderTheSceneRootAfterEveryRebuild)
{
    SceneEffect* a = Place("a", 0, 500);
    m_root->AddChildLink(a);
    // The second round guards against adding the cameras again: the count must stay at 6, five for
    // the viewport and one for the placed node.
    for (int32_t round = 0; round < 2; ++round)
    {
        Rebuild();
        const auto children = Children(&SceneRoot());
        ASSERT_EQ(children.size(), 6u);
        // The perspective and orbit cameras hang below pivots, so it is the pivot that appears
        // among the root's children.
        EXPECT_EQ(children[0], &m_root->GetPerspectiveCameraPivot());
        EXPECT_EQ(children[1], &m_root->GetLeftCamera());
        EXPECT_EQ(children[4], &m_root->GetOrbitCameraPivot());
        EXPECT_EQ(children[5], a->GetEngineNode());
    }
}

TEST_F(SceneRebuildTest, LinksBecomeOrderedChildrenWithoutCycles)
{
    SceneEffect* self = Place("self", 0, 100);
    SceneEffect* a = Place("a", 0, 10);
    SceneEffect* b = Place("b", 0, 60);
    SceneEffect* parent = Place("parent", 0, 200);
    SceneEffect* right = Place("right", 10, 50);
    SceneEffect* left = Place("left", 0, 50);
    SceneEffect* top = Place("top", 30, 20);
    // A node linked to itself simply gets no child.
    self->AddChildLink(self);
    // These two link to each other. The node placed higher, at 10 against 60, keeps its child, and
    // the link back is dropped, which leaves the lower one without children.
    a->AddChildLink(b);
    b->AddChildLink(a);
    for (SceneEffect* child : {right, left, top})
        parent->AddChildLink(child);
    for (SceneEffect* node : {self, a, b, parent})
        m_root->AddChildLink(node);
    Rebuild();
    EXPECT_TRUE(Children(self->GetEngineNode()).empty());
    EXPECT_EQ(Children(a->GetEngineNode()), Engines({b}));
    EXPECT_TRUE(Children(b->GetEngineNode()).empty());
    // Linked as right, left, top but ordered by position: top has the smallest vertical value, 20,
    // and of the two at 50 the one further left comes first.
    EXPECT_EQ(Children(parent->GetEngineNode()), Engines({top, left, right}));
}

TEST_F(SceneRebuildTest, OnlyTheFirstSubObjectRecordBecomesAChild)
{
    SceneEffect* holder = Place("holder");
    m_root->AddChildLink(holder);
    std::vector<Scenegraph::BaseNode*> objects;
    for (const char* uid : {"r0", "r1", "r2"})
    {
        auto* record = new Node::ChildNode(holder);
        record->m_uid = uid;
        record->m_lightwaveNode = new Scenegraph::Node();
        // Kept so that the engine objects can be recognised by pointer after the rebuild.
        objects.push_back(record->m_lightwaveNode);
        holder->AddChildNode(record);
    }
    // A child link to a record reaches its engine object.
    SceneEffect* other = Place("other", 0, 400);
    // The uid picks one record of the holder. That makes the third record usable as a child
    // elsewhere, although the holder itself takes just its first.
    other->AddChildLink(holder, "r2");
    m_root->AddChildLink(other);
    Rebuild();
    EXPECT_EQ(Children(holder->GetEngineNode()), std::vector<Scenegraph::BaseNode*>{objects[0]});
    EXPECT_EQ(Children(other->GetEngineNode()), std::vector<Scenegraph::BaseNode*>{objects[2]});
}

// None of these nodes is linked to the root. The source is placed lowest, at 100, and still comes
// first because the consumer reads from it; the consumer at 0 and the lone node at 50 follow.
TEST_F(SceneRebuildTest, FreeStandingSourcesComeFirstInTheNodeList)
{
    SceneEffect* consumer = Place<OutputEngineNode>("consumer", 0, 0);
    SceneEffect* source = Place<OutputEngineNode>("source", 0, 100);
    SceneEffect* lone = Place<OutputEngineNode>("lone", 0, 50);
    EngineOf<OutputEngineNode>(consumer)->AddInput("In");
    consumer->AddInputLink(source, "In");
    Rebuild();
    const Scenegraph::Scene& scene = m_root->GetScene();
    ASSERT_EQ(scene.m_nodes.GetCount(), 3);
    EXPECT_EQ(scene.m_nodes[0], source->GetEngineNode());
    EXPECT_EQ(scene.m_nodes[1], consumer->GetEngineNode());
    EXPECT_EQ(scene.m_nodes[2], lone->GetEngineNode());
    EXPECT_EQ(EngineOf<OutputEngineNode>(consumer)->GetInput("In")->GetNode(0), source->GetEngineNode());
}

// One node for each reason to be flagged, and one without any. The feeder has no reason of its own
// and is needed purely because the writer reads it.
TEST_F(SceneRebuildTest, HierarchyAndNeededFlags)
{
    SceneEffect* below = Place("below");
    m_root->AddChildLink(below);
    SceneEffect* writer = Place<OutputEngineNode>("writer");
    SceneEffect* feeder = Place<OutputEngineNode>("feeder");
    SceneEffect* requester = Place<OutputEngineNode>("requester");
    SceneEffect* idle = Place<OutputEngineNode>("idle");
    EngineOf<OutputEngineNode>(writer)->m_writesFrames = true;
    EngineOf<OutputEngineNode>(writer)->AddInput("In");
    writer->AddInputLink(feeder, "In");
    EngineOf<OutputEngineNode>(requester)->m_outputRequested = true;
    Rebuild();
    struct Case
    {
        Node* node;
        uint32_t flags;
        bool updated;
    };
    // In these cases a node needs updating exactly when its flags are not zero, so the idle one is
    // left out.
    for (const Case& c : {Case{below, 1u, true}, Case{writer, 2u, true}, Case{feeder, 2u, true},
                          Case{requester, 2u, true}, Case{idle, 0u, false}})
    {
        SCOPED_TRACE(c.node->GetName());
        EXPECT_EQ(c.node->GetEngineNode()->m_flags, c.flags);
        EXPECT_EQ(c.node->NeedsUpdate(), c.updated);
    }
}

// A child reached twice in one search and a subtree where nothing counts:
// the searches mark nodes for their own use only, so every rebuild leaves
// the same flags.
TEST_F(SceneRebuildTest, SharedChildrenAndDeadEndsLeaveOnlyTheNeededFlags)
{
    SceneEffect* a = Place<OutputEngineNode>("a");
    SceneEffect* b = Place<OutputEngineNode>("b");
    SceneEffect* c = Place<OutputEngineNode>("c");
    SceneEffect* d = Place<OutputEngineNode>("d");
    SceneEffect* w = Place<OutputEngineNode>("w");
    SceneEffect* e = Place<OutputEngineNode>("e");
    SceneEffect* f = Place<OutputEngineNode>("f");
    SceneEffect* g = Place<OutputEngineNode>("g");
    // Two paths lead from the first node to the same child, which in turn leads to the writer. The
    // need has to travel up both of them, so all five nodes end with 2.
    a->AddChildLink(b);
    a->AddChildLink(c);
    b->AddChildLink(d);
    c->AddChildLink(d);
    d->AddChildLink(w);
    // Two parents share a child here too, but nothing below them writes a frame, so all three must
    // stay at 0.
    e->AddChildLink(f);
    g->AddChildLink(f);
    EngineOf<OutputEngineNode>(w)->m_writesFrames = true;
    // The second pass would see any mark that the first one's searches left behind.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        Rebuild();
        for (Node* node : {static_cast<Node*>(a), static_cast<Node*>(b), static_cast<Node*>(c),
                           static_cast<Node*>(d), static_cast<Node*>(w)})
            EXPECT_EQ(node->GetEngineNode()->m_flags, 2u) << node->GetName();
        for (Node* node : {static_cast<Node*>(e), static_cast<Node*>(f), static_cast<Node*>(g)})
            EXPECT_EQ(node->GetEngineNode()->m_flags, 0u) << node->GetName();
    }
}

TEST_F(SceneRebuildTest, NodesWithManyInputsAreReported)
{
    SceneEffect* busy = Place<OutputEngineNode>("busy");
    m_root->AddChildLink(busy);
    std::vector<std::string> names;
    // Exactly 2048 inputs, the smallest number for which the reported condition is false. All
    // names are stored before the first pointer is taken, so a growing vector cannot move the
    // strings afterwards.
    for (int32_t i = 0; i < 2048; ++i)
        names.push_back("In" + std::to_string(i));
    for (const std::string& name : names)
        EngineOf<OutputEngineNode>(busy)->AddInput(name.c_str());
    SceneEffect* feeder = Place("feeder");
    busy->AddInputLink(feeder, "In2047");
    // Starts just before the rebuild, so the count of one covers nothing from the setup.
    TestSupport::ReportCapture capture;
    Rebuild();
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "numInputs < 2048");
    EXPECT_EQ(reports[0].severity, 2);
    // Every input is followed all the same: the last one's source is needed.
    EXPECT_EQ(feeder->GetEngineNode()->m_flags, 2u);
}

// Lists one input as often as the caller has room for.
class FloodingEngineNode : public Scenegraph::BaseNode
{
public:
    // Fills every slot and returns the full capacity, so the list is cut short however large the
    // caller's storage is.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        for (int32_t i = 0; i < capacity; ++i)
            out[i] = &m_input;
        return capacity;
    }
    Core::NodeInput m_input{"In", Core::kManyLinkInput};
};

TEST_F(SceneRebuildTest, InputListsBeyondTheScratchStorageAreCutWithAReport)
{
    SceneEffect* flood = Place<FloodingEngineNode>("flood");
    m_root->AddChildLink(flood);
    TestSupport::ReportCapture capture;
    Rebuild();
    bool full = false;
    // Other reports may be raised on the way, so this looks for one condition instead of counting.
    for (const TestSupport::CapturedReport& report : capture.Take())
        full = full || report.condition == "numInputs < 65536";
    EXPECT_TRUE(full);
    // Cutting the list does not stop the rebuild: the node still gets its hierarchy flag.
    EXPECT_EQ(flood->GetEngineNode()->m_flags, 1u);
}

// ---- Groups through the rebuild -------------------------------------------------

TEST_F(SceneRebuildTest, GroupInputLinkFeedsTheSubNodesInput)
{
    GroupNode* group = PlaceGroup("G");
    SceneEffect* sub = Place<OutputEngineNode>("Sub", 0, 0, group);
    EngineOf<OutputEngineNode>(sub)->AddInput("Input");
    SceneEffect* source = Place("source");
    // The link is stored on the group, but its target names a node inside and that node's input,
    // joined by "::". After the rebuild the source is connected straight to the inner node's
    // engine input.
    group->AddInputLink(InputLink{source->GetGuid(), "", "", "Sub::Input"});
    Rebuild();
    EXPECT_EQ(EngineOf<OutputEngineNode>(sub)->GetInput("Input")->GetNode(0), source->GetEngineNode());
}

// Connectors exist in the document but not in the engine: the rebuild joins whatever lies on their
// two sides directly. One connector is used from outside both by the group and by an instance of
// it, and a second one leads into another group.
TEST_F(SceneRebuildTest, ConnectorLinksBecomeEngineLinks)
{
    GroupNode* group = PlaceGroup("G");
    SceneEffect* inside1 = Place("inside1", 0, 10, group);
    SceneEffect* inside2 = Place("inside2", 0, 20, group);
    SceneEffect* insideSource = Place("insideSource", 0, 30, group);
    SceneEffect* outsideParent = Place("outsideParent");
    SceneEffect* instanceParent = Place("instanceParent");
    SceneEffect* twoInputs = Place<OutputEngineNode>("twoInputs", 0, 0, group);
    EngineOf<OutputEngineNode>(twoInputs)->AddInput("Tex");
    EngineOf<OutputEngineNode>(twoInputs)->AddInput("Tex");
    twoInputs->BuildInputTree();
    // Two descriptors of the one name.
    ASSERT_EQ(twoInputs->GetNumInputDescriptors(), 2);
    // Both start hidden so that the checks at the end can show the rebuild making them visible
    // again. Each is checked, because a lookup by name could stop at the first.
    twoInputs->GetInputDescriptor(0)->m_shown = false;
    twoInputs->GetInputDescriptor(1)->m_shown = false;

    GroupConnector* port = group->AddConnector();
    // In the links of this test, the first flag is true for the node that ends up as the parent
    // and false for its children; the second tells an outside end from an inside one.
    group->AddConnectorLink(port->id, inside1, nullptr, "", false, false);
    group->AddConnectorLink(port->id, inside2, nullptr, "", false, false);
    group->AddConnectorLink(port->id, outsideParent, nullptr, "", true, true);
    // The same connector also feeds an input inside the group, so the outside parent becomes both
    // the parent of two nodes and the source of "Tex".
    port->inputLinks[kInputInside].push_back(InputLink{twoInputs->GetGuid(), "", "", "Tex"});

    Instance* made = group->CreateInstance();
    auto* instance = dynamic_cast<GroupNodeInstance*>(made);
    ASSERT_NE(instance, nullptr);
    instance->GenerateNewGuid();
    m_layer->AddNode(instance);
    // The layer holds the instance from here on, and the pointer stays usable through it.
    instance->Release();
    // The instance gets an outside link of its own, while the inside links remain those of the
    // group.
    instance->AddConnectorLink(port->id, instanceParent, nullptr, "", true, true);

    // A nested group's connector takes an inside source through mode 2.
    GroupNode* nested = PlaceGroup("nested");
    SceneEffect* nestedChild = Place("nestedChild", 0, 0, nested);
    GroupConnector* nestedPort = nested->AddConnector();
    nested->AddConnectorLink(nestedPort->id, nestedChild, nullptr, "", false, false);
    GroupConnector* out = group->AddConnector();
    group->AddConnectorLink(out->id, insideSource, nullptr, "", true, false);
    group->AddConnectorLink(out->id, nested, nullptr, nestedPort->id, false, true);
    Rebuild();
    const auto held = Children(outsideParent->GetEngineNode());
    EXPECT_EQ(held, Engines({inside1, inside2}));
    // The instance's parent receives the very same two inner nodes as the group's parent, not
    // copies of them.
    EXPECT_EQ(Children(instanceParent->GetEngineNode()), Engines({inside1, inside2}));
    EXPECT_EQ(EngineOf<OutputEngineNode>(twoInputs)->GetInput("Tex")->GetNode(0), outsideParent->GetEngineNode());
    EXPECT_TRUE(twoInputs->GetInputDescriptor(0)->m_shown);
    EXPECT_TRUE(twoInputs->GetInputDescriptor(1)->m_shown);
    // Two connectors lie between these nodes in the document, and neither leaves a trace in the
    // engine tree.
    EXPECT_EQ(Children(insideSource->GetEngineNode()), Engines({nestedChild}));
}

} // namespace
} // namespace Halvenmark::FXBase
