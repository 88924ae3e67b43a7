/*
 * Checks how a layer owns, finds, times, saves and copies its nodes and the display groups,
 * selection sets, presets and cue points beside them. The plain fixture starts with no layer,
 * while FilledLayerTest builds one in which nodes link to each other, to a sub-node and to a node
 * outside, and the copy tests start from that. Saved text is the main measure: a layer read back
 * or copied is saved again and compared byte for byte. Lookups by guid go through maps that
 * RebuildNodeMaps fills, so it has to run after nodes are added or copied. Instances are detached
 * from their sources before a test ends.
 */
#include "FXBase/Document/Layer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "Scenegraph/Graph/Scene.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;

class LayerTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // The key counter is static, so it is reset before and after a test. Display group keys
        // then do not depend on which tests ran earlier.
        DisplayGroup::ResetNextKey();
    }
    void TearDown() override
    {
        DisplayGroup::ResetNextKey();
        LinkFixture::TearDown();
    }
};

std::string Save(Layer& layer)
{
    return SaveToString([&](SaveContext* c) { return layer.Save(c); });
}

// Every occurrence of from in text replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. Turning "a" into "aa" in "aXa" gives "aaXaa" and stops. The pattern must
    // not be empty, since an empty one matches at every position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Names(const std::vector<Node*>& nodes)
{
    std::vector<std::string> names;
    for (Node* node : nodes)
        names.push_back(node->GetName());
    return names;
}

// A node that answers the layer's time and root questions: it claims time
// 42, and with a render scene it is a 3D root that answers value 7.
class QueryEffect : public Testing::TestEffect
{
public:
    bool QueryTime(double time) override { return time == 42.0; }
    // The answer does not depend on m_scene. It is the layer that asks only nodes with a render
    // scene, which the test shows by asking before and after setting one.
    bool ReservedD(int32_t value) override { return value == 7; }
    Scenegraph::Scene* GetRenderScene() override { return m_scene; }
    void RebuildScene() override { ++m_rebuilds; }
    // Borrowed from the test and not released here.
    Scenegraph::Scene* m_scene = nullptr;
    int32_t m_rebuilds = 0;
};

TEST_F(LayerTest, HiddenLayerAndTimeRanges)
{
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    std::vector<std::string> journal;
    auto* node = new Testing::TestEffect("n", &journal);
    node->AddSegment(0, 500);
    auto* inactive = new Testing::TestEffect("off", &journal);
    inactive->SetVisible(false);
    layer.AddNode(node);
    layer.AddNode(inactive);
    // The layer holds the nodes from here on, and the raw pointers stay usable as long as it does.
    node->Release();
    inactive->Release();
    EXPECT_EQ(node->GetLayer(), &layer);

    struct Case
    {
        bool visible;
        Event* event;
        bool delivered;
    };
    TimeEvent timeEvent;
    OutOfRangeEvent outOfRange;
    LayerChangeEvent layerChange;
    LayerVisibleEvent layerVisible;
    StateEvent state;
    // While hidden, the layer still passes on the out-of-range, layer-change and layer-visible
    // events, but no time or state events. The last row sends the time event again to a visible
    // layer, to show that visibility alone held it back.
    const Case cases[] = {
        {false, &timeEvent, false},  {false, &outOfRange, true}, {false, &layerChange, true},
        {false, &layerVisible, true}, {false, &state, false},    {true, &timeEvent, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event->GetType());
        layer.SetVisible(c.visible);
        node->m_events.clear();
        // Time 100 lies inside the node's span of 0 to 500, so the time range cannot be the reason
        // an event is held back.
        c.event->SetTime(100);
        layer.SendEvent(c.event);
        EXPECT_EQ(node->m_events.size(), c.delivered ? 1u : 0u);
    }

    // Hidden: Update and Render leave everything as it was.
    layer.SetVisible(false);
    // Cleared beforehand, so that an Update getting through to the node would show as a changed
    // flag.
    node->SetInTimeRange(false);
    UpdateContext context;
    context.time = 500;
    context.documentTime = 7;
    layer.Update(context);
    layer.Render(RenderContext{});
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(node->IsInTimeRange());
    EXPECT_EQ(layer.GetLastUpdateTime(), 0.0);

    // At its end, a node is in range for Update but not for events.
    layer.SetVisible(true);
    layer.Update(context);
    EXPECT_TRUE(node->IsInTimeRange());
    // The layer records the document time, 7, and not the time 500 that it compares with its
    // nodes.
    EXPECT_EQ(layer.GetLastUpdateTime(), 7.0);
    // The inactive node is never updated.
    EXPECT_EQ(journal, (std::vector<std::string>{"n update"}));
    MouseEvent mouse;
    mouse.SetTime(500);
    node->m_events.clear();
    layer.SendEvent(&mouse);
    EXPECT_TRUE(node->m_events.empty());
    // For events the end is exclusive: 499 is still inside 0 to 500, while 500 was not.
    mouse.SetTime(499);
    layer.SendEvent(&mouse);
    EXPECT_EQ(node->m_events.size(), 1u);
}

TEST_F(LayerTest, MoveNodeRefusesATargetOutsideTheList)
{
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    auto a = Make("a");
    auto b = Make("b");
    auto outside = Make("outside");
    layer.AddNode(a.Get());
    layer.AddNode(b.Get());
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(layer.MoveNode(a.Get(), outside.Get(), true));
    // The refusal is reported once and leaves the list as it was, with the node still at its old
    // place.
    EXPECT_EQ(reports.Count(), 1u);
    ASSERT_EQ(layer.GetNumNodes(), 2);
    EXPECT_EQ(layer.GetNode(0), a.Get());
    // With false as the last argument the node goes behind the target, so a, b becomes b, a.
    EXPECT_TRUE(layer.MoveNode(a.Get(), b.Get(), false));
    EXPECT_EQ(layer.GetNode(0), b.Get());
    EXPECT_EQ(layer.GetNode(1), a.Get());
    // One reference is held by this test and one by the layer, so neither the refused nor the
    // completed move gained or lost one.
    EXPECT_EQ(a->GetRefCount(), 2);
}

TEST_F(LayerTest, InstanceAnswersForItsSourceGuid)
{
    auto otherHeld = Core::MakeRefAdopted(new Layer());
    Layer& other = *otherHeld;
    auto source = Make("src");
    other.AddNode(source.Get());
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    instance->GenerateNewGuid();
    layer.AddNode(instance.Get());
    layer.RebuildNodeMaps();
    // The source sits in the other layer, so in this one its guid leads to the instance that shows
    // it. The instance is found under its own guid as well, and the reverse lookup from the source
    // gives the instance's guid.
    EXPECT_EQ(layer.FindNodeByGuid(source->GetGuid()), instance.Get());
    EXPECT_EQ(layer.FindNodeByGuid(instance->GetGuid()), instance.Get());
    EXPECT_EQ(layer.GetNodeGuid(source.Get()), instance->GetGuid());
    instance->SetSource(nullptr);
}

TEST_F(LayerTest, LoadRulesAndCuePointOrder)
{
    TestSupport::ReportCapture reports;
    {
        // A layer belongs in a scene.
        LoadContext context;
        const std::string outside =
            "<Halvenmark><Layer name=\"L\" expanded=\"1\" visible=\"1\"></Layer></Halvenmark>";
        // The layer element stands directly below the root element here, so the load fails as a
        // whole and says why.
        EXPECT_FALSE(
            DocumentLoader::LoadDocumentXml(m_document.get(), outside.c_str(), DocumentLoader::kLoadFull, &context));
        EXPECT_TRUE(reports.Contains("No scene or bin for layer"));
    }
    Layer* read = Testing::ReadLayer(m_document.get(), "<Layer name=\"L\" expanded=\"1\" visible=\"0\"></Layer>");
    ASSERT_NE(read, nullptr);
    // The element has no guid, so the layer is given a new one in the usual 36-character form: 32
    // hex digits and 4 hyphens.
    EXPECT_EQ(read->GetGuid().size(), 36u);
    EXPECT_FALSE(read->IsVisible());
    EXPECT_TRUE(read->IsExpanded());

    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;

    for (auto [name, time] : {std::pair{"b", 30}, std::pair{"B", 10}, std::pair{"a", 10}})
    {
        CuePoint* cue = layer.NewCuePoint();
        cue->m_name = name;
        cue->m_time = time;
    }
    // Cue points are ordered by time, then by name without regard to case. At time 10, "a" comes
    // before "B" although it was added later and although a byte comparison would put the capital
    // first.
    layer.SortCuePoints();
    EXPECT_EQ(layer.GetCuePoint(0)->m_name, "a");
    EXPECT_EQ(layer.GetCuePoint(1)->m_name, "B");
    EXPECT_EQ(layer.GetCuePoint(2)->m_name, "b");
}

TEST_F(LayerTest, EveryElementKindWritesReadsAndWritesTheSameBytes)
{
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    // The quote, ampersand and less-than sign have to be escaped in XML. They appear in several
    // names, so a writer or reader that misses one breaks the comparison at the end.
    layer.SetName("Layer \"&<");
    layer.GenerateGuid();
    auto* segment = new TimeSegment();
    segment->SetRange(0, 1000);
    layer.GetTime().AddSegment(segment);
    auto* group = new DisplayGroup();
    group->SetName("Group \"&<");
    layer.AddDisplayGroup(group);

    auto source = Make("Source \"&<");
    source->SetDisplayGroupKey(group->GetKey());
    source->SetExDesc("about & <that>");
    auto sub = Make("sub");
    source->AddSubNode(sub.Get());
    source->AddChildLink(sub.Get(), "part");
    // The links differ in which fields are empty, because an empty field must come back as empty
    // and must not shift or drop the ones beside it.
    source->AddInputLink(InputLink{sub->GetGuid(), "c", "Out", "Level"});
    source->AddInputLink(InputLink{sub->GetGuid(), "", "Out", "Level"});
    source->AddInputLink(InputLink{sub->GetGuid(), "c", "", "Level"});
    source->AddInputLink(sub.Get(), "Mask");
    auto* record = new Node::ChildNode(source.Get());
    record->m_name = "Bone";
    record->m_uid = "U1";
    record->m_visible = false;
    record->m_childLinks.push_back({sub->GetGuid(), "k"});
    record->m_inputLinks.push_back({sub->GetGuid(), "", "", "Tex"});
    source->AddChildNode(record);
    layer.AddNode(source.Get());

    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    instance->GenerateNewGuid();
    instance->SetName("Inst \"&<");
    instance->AddChildLink(source.Get());
    layer.AddNode(instance.Get());

    auto* set = new SelectionSet();
    set->SetName("Set");
    set->SetNodes(&layer, {source.Get()});
    layer.AddSelectionSet(set);
    auto* preset = new SelectionSetProperties();
    preset->SetName("Preset");
    // Capture resolves the set's nodes through the layer's lookup, so the maps have to be current
    // before the preset is taken.
    layer.RebuildNodeMaps();
    preset->Capture(set, layer.Lookup());
    layer.AddSelectionSetProperties(preset);
    CuePoint* cue = layer.NewCuePoint();
    cue->m_name = "Cue \"&<";
    cue->m_time = 30;

    const std::string text = Save(layer);
    Layer* readLayer = Testing::ReadLayer(m_document.get(), text);
    ASSERT_NE(readLayer, nullptr);
    Layer& read = *readLayer;
    EXPECT_EQ(read.GetName(), "Layer \"&<");
    ASSERT_EQ(read.GetNumNodes(), 2);
    EXPECT_EQ(read.GetNumDisplayGroups(), 1);
    EXPECT_EQ(read.GetNumSelectionSets(), 1);
    EXPECT_EQ(read.GetNumPresets(), 1);
    EXPECT_EQ(read.GetNumCuePoints(), 1);
    // The reloaded instance found its source in the layer.
    auto* loaded = static_cast<Instance*>(read.GetNode(1));
    ASSERT_EQ(loaded->GetNodeKind(), Node::kKindInstance);
    // The guid led to the node read along with the instance, not to the original, which is still
    // alive in the first layer.
    EXPECT_EQ(loaded->GetSource(), read.GetNode(0));
    EXPECT_EQ(Save(read), text);
    loaded->SetSource(nullptr);
    instance->SetSource(nullptr);
}


TEST_F(LayerTest, ActiveNodesAndTimeQueries)
{
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    auto a = Make("a");
    a->AddSegment(100, 300);
    // Measured from a's start: 150 to 200 in layer time.
    auto b = Make("b");
    // Sub-node times count from the start of the parent, so 50 to 100 below a start of 100 covers
    // 150 to 200.
    b->AddSegment(50, 100);
    auto off = Make("off");
    off->AddSegment(0, 500);
    off->SetVisible(false);
    a->AddSubNode(b.Get());
    a->AddSubNode(off.Get());
    // Two segments with a gap: inside its span but in no segment at 250.
    auto gap = Make("gap");
    gap->AddSegment(0, 200);
    gap->AddSegment(300, 400);
    auto inactive = Make("inactive");
    inactive->AddSegment(0, 1000);
    inactive->SetVisible(false);
    // A sub-node is not added here, as it is reached through its parent.
    for (LinkEffect* node : {a.Get(), gap.Get(), inactive.Get()})
        layer.AddNode(node);

    struct Case
    {
        bool visible;
        double time;
        std::vector<std::string> names;
    };
    // Ends are exclusive and starts inclusive: at 300 a has just ended and the second segment of
    // gap begins. A parent is listed before its sub-nodes, and those before the next top-level
    // node. The two invisible nodes are missing from every row, whatever their span.
    const Case cases[] = {
        {true, 50, {"gap"}},
        {true, 100, {"a", "gap"}},
        {true, 150, {"a", "b", "gap"}},
        {true, 199, {"a", "b", "gap"}},
        {true, 250, {"a"}},
        {true, 299, {"a"}},
        {true, 300, {"gap"}},
        {true, 399, {"gap"}},
        {true, 400, {}},
        {false, 150, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        layer.SetVisible(c.visible);
        std::vector<Node*> nodes;
        layer.CollectActiveNodesAtTime(c.time, nodes);
        EXPECT_EQ(Names(nodes), c.names);
    }

    // Only active top-level nodes of a visible layer are asked about a time,
    // and only a root node about its value.
    layer.SetVisible(true);
    // The first segment of gap covers 42, yet the answer is no. The layer asks the nodes through
    // QueryTime and does not go by their segments.
    EXPECT_FALSE(layer.HasNodeAtTime(42));
    EXPECT_FALSE(layer.QueryRootNode(7));
    auto query = Core::MakeRefAdopted(new QueryEffect());
    query->SetVisible(false);
    layer.AddNode(query.Get());
    EXPECT_FALSE(layer.HasNodeAtTime(42));
    query->SetVisible(true);
    EXPECT_TRUE(layer.HasNodeAtTime(42));
    EXPECT_FALSE(layer.HasNodeAtTime(41));
    // The node would accept 7, but without a render scene it is no root and is not asked.
    EXPECT_FALSE(layer.QueryRootNode(7));
    Scenegraph::Scene scene;
    query->m_scene = &scene;
    // The root may sit below a top-level node.
    layer.RemoveNode(query.Get());
    // RemoveNode leaves the layer's reference to the caller, so it is released here. The reference
    // in query keeps the node alive until gap takes it as a sub-node.
    query->Release();
    gap->AddSubNode(query.Get());
    EXPECT_TRUE(layer.QueryRootNode(7));
    // Rebuilding the maps rebuilds the root's engine scene.
    EXPECT_EQ(query->m_rebuilds, 0);
    layer.RebuildNodeMaps();
    EXPECT_EQ(query->m_rebuilds, 1);
    // The root is asked and declines: it accepts 7 but not 3.
    EXPECT_FALSE(layer.QueryRootNode(3));
    layer.SetVisible(false);
    EXPECT_FALSE(layer.HasNodeAtTime(42));
}

TEST_F(LayerTest, RemovingAidsKeepsTheRestInOrder)
{
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    auto top = Make("top");
    auto sub = Make("sub");
    top->AddSubNode(sub.Get());
    layer.AddNode(top.Get());
    auto* group = new DisplayGroup();
    auto* other = new DisplayGroup();
    layer.AddDisplayGroup(group);
    layer.AddDisplayGroup(other);
    top->SetDisplayGroupKey(group->GetKey());
    sub->SetDisplayGroupKey(group->GetKey());
    // Has the same key but is not in the layer, which makes it the control for the removal below.
    auto outsider = Make("outsider");
    outsider->SetDisplayGroupKey(group->GetKey());

    std::vector<SelectionSet*> sets;
    std::vector<SelectionSetProperties*> presets;
    std::vector<CuePoint*> cues;
    for (const char* name : {"x", "y", "z"})
    {
        sets.push_back(new SelectionSet());
        sets.back()->SetName(name);
        layer.AddSelectionSet(sets.back());
        presets.push_back(new SelectionSetProperties());
        presets.back()->SetName(name);
        layer.AddSelectionSetProperties(presets.back());
        cues.push_back(layer.NewCuePoint());
        cues.back()->m_name = name;
    }

    // Each comes back to the caller, and only from the layer that holds it.
    std::unique_ptr<DisplayGroup> takenGroup(group);
    EXPECT_TRUE(layer.RemoveDisplayGroup(group));
    EXPECT_FALSE(layer.RemoveDisplayGroup(group));
    // Removing a group sets the key of its members back to 0, in sub-nodes as well as at the top
    // level. A node outside the layer keeps its key.
    EXPECT_EQ(top->GetDisplayGroupKey(), 0);
    EXPECT_EQ(sub->GetDisplayGroupKey(), 0);
    EXPECT_EQ(outsider->GetDisplayGroupKey(), group->GetKey());
    ASSERT_EQ(layer.GetNumDisplayGroups(), 1);
    EXPECT_EQ(layer.GetDisplayGroup(0), other);

    std::unique_ptr<SelectionSet> takenSet(sets[1]);
    EXPECT_TRUE(layer.RemoveSelectionSet(sets[1]));
    EXPECT_FALSE(layer.RemoveSelectionSet(sets[1]));
    std::unique_ptr<SelectionSetProperties> takenPreset(presets[1]);
    EXPECT_TRUE(layer.RemovePreset(presets[1]));
    EXPECT_FALSE(layer.RemovePreset(nullptr));
    EXPECT_TRUE(layer.RemoveCuePoint(cues[1]));
    // Made here and not by NewCuePoint, so the layer has no such entry and refuses it.
    CuePoint foreign{"y", 0};
    EXPECT_FALSE(layer.RemoveCuePoint(&foreign));

    ASSERT_EQ(layer.GetNumSelectionSets(), 2);
    ASSERT_EQ(layer.GetNumPresets(), 2);
    ASSERT_EQ(layer.GetNumCuePoints(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        // With the middle one of three gone, the first and the last must remain and close up to
        // indexes 0 and 1.
        const std::string name = i == 0 ? "x" : "z";
        EXPECT_EQ(layer.GetSelectionSet(i)->GetName(), name);
        EXPECT_EQ(layer.GetPreset(i)->GetName(), name);
        EXPECT_EQ(layer.GetCuePoint(i)->m_name, name);
    }
    EXPECT_EQ(layer.FindSelectionSet("y"), nullptr);
    EXPECT_EQ(layer.FindPreset("y"), nullptr);
}

TEST_F(LayerTest, GuidChangesReindexTheScene)
{
    std::vector<Scene*> rebuilt;
    // The callback below captures nothing, so it reaches the local vector through a static
    // pointer. That pointer is set again on each run, since the vector it named before is gone.
    static std::vector<Scene*>* s_rebuilt = nullptr;
    s_rebuilt = &rebuilt;
    Layer::SetLayerMapRebuild([](Scene* scene) { s_rebuilt->push_back(scene); });
    auto layerHeld = Core::MakeRefAdopted(new Layer());
    Layer& layer = *layerHeld;
    layer.SetGuid("A");
    layer.GenerateGuid();
    // Without a scene there is no map to rebuild, so neither guid change calls back.
    EXPECT_TRUE(rebuilt.empty());
    // Only the address is handed on; no scene object is needed for that.
    int stand = 0;
    auto* scene = reinterpret_cast<Scene*>(&stand);
    layer.SetScene(scene);
    layer.SetGuid("B");
    layer.GenerateGuid();
    // Each of the two calls, setting a guid and generating one, rebuilds once for the layer's
    // scene.
    EXPECT_EQ(rebuilt, (std::vector<Scene*>{scene, scene}));
    // The callback is static and refers to the local vector, so it is removed before the vector
    // goes. The scene is cleared next, so that the layer is not released with an address that is
    // no scene.
    Layer::SetLayerMapRebuild(nullptr);
    layer.SetScene(nullptr);
}

// A layer with a bit of everything a copy has to carry, and the nodes the
// copy must point at.
class FilledLayerTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        m_layer.SetName("Layer");
        m_layer.GenerateGuid();
        m_layer.SetSolo(true);
        m_layer.SetExpanded(true);
        m_layer.SetColour(1234);
        auto* segment = new TimeSegment();
        segment->SetRange(10, 900);
        m_layer.GetTime().AddSegment(segment);

        m_a = Make("a");
        m_sub = Make("sub");
        m_a->AddSubNode(m_sub.Get());
        m_b = Make("b");
        m_outside = Make("outside");
        // The links of a point inward, to its own sub-node and to b. Those of b point to a at
        // index 0 and out of the layer at index 1, so that copied and uncopied targets both occur.
        m_a->AddChildLink(m_sub.Get(), "part");
        m_a->AddInputLink(InputLink{m_b->GetGuid(), "c", "Out", "Level"});
        m_b->AddChildLink(m_a.Get());
        m_b->AddChildLink(m_outside.Get());
        auto* record = new Node::ChildNode(m_b.Get());
        record->m_name = "Bone";
        record->m_uid = "U1";
        record->m_childLinks.push_back({m_sub->GetGuid(), ""});
        m_b->AddChildNode(record);
        // The preset captures this value further down, and a test later expects to get 5 back from
        // the copy.
        m_a->FindPropertyByString("Main", "Level")->SetValueString("5");
        m_layer.AddNode(m_a.Get());
        m_layer.AddNode(m_b.Get());
        m_instance = Core::Ref<Instance>(m_a->CreateInstance(), Core::AdoptRef);
        m_instance->GenerateNewGuid();
        m_instance->AddChildLink(m_b.Get());
        m_layer.AddNode(m_instance.Get());
        // The maps come after all nodes are added and before the selection set and preset, which
        // are taken from the layer.
        m_layer.RebuildNodeMaps();

        auto* set = new SelectionSet();
        set->SetName("All");
        set->SetFromLayer(&m_layer);
        m_layer.AddSelectionSet(set);
        auto* preset = new SelectionSetProperties();
        preset->SetName("Levels");
        preset->Capture(set, &m_layer);
        m_layer.AddSelectionSetProperties(preset);
        for (auto [name, time] : {std::pair{"one", 10}, std::pair{"two", 20}})
        {
            CuePoint* cue = m_layer.NewCuePoint();
            cue->m_name = name;
            cue->m_time = time;
        }
    }
    void TearDown() override
    {
        // The layer is a fixture member and outlives this method. Its instance is detached and its
        // contents are dropped here, while what the base fixture set up still exists.
        m_instance->SetSource(nullptr);
        m_layer.Clear();
        LayerTest::TearDown();
    }

    // Held by reference count, as layers are.
    Core::Ref<Layer> m_held = Core::MakeRefAdopted(new Layer());
    // Has to be declared after m_held, since members are initialised in the order of their
    // declaration and this reference is bound to the object m_held holds.
    Layer& m_layer = *m_held;
    Core::Ref<LinkEffect> m_a;
    Core::Ref<LinkEffect> m_sub;
    Core::Ref<LinkEffect> m_b;
    Core::Ref<LinkEffect> m_outside;
    Core::Ref<Instance> m_instance;
};

TEST_F(FilledLayerTest, CloneWithoutNewGuidsWritesTheSameBytes)
{
    Core::Ref<Layer> copy(m_layer.Clone(false), Core::AdoptRef);
    EXPECT_EQ(copy->GetGuid(), m_layer.GetGuid());
    // The copy belongs to no scene until the caller adds it to one.
    EXPECT_EQ(copy->GetScene(), nullptr);
    // The maps wait for the caller.
    EXPECT_EQ(copy->FindNodeByGuid(m_a->GetGuid()), nullptr);
    ASSERT_EQ(copy->GetNumNodes(), 3);
    EXPECT_NE(copy->GetNode(0), m_a.Get());
    EXPECT_EQ(copy->GetNode(0)->GetLayer(), copy.Get());
    // The copied instance still shows the original node a, not the copy of it in the same new
    // layer. Its saved source guid is therefore the same in both texts.
    EXPECT_EQ(static_cast<Instance*>(copy->GetNode(2))->GetSource(), m_a.Get());
    EXPECT_EQ(Save(*copy), Save(m_layer));
    static_cast<Instance*>(copy->GetNode(2))->SetSource(nullptr);
}

TEST_F(FilledLayerTest, CloneWithNewGuidsNamesTheCopiesEverywhere)
{
    Core::Ref<Layer> copy(m_layer.Clone(true), Core::AdoptRef);
    std::vector<Node*> originals;
    std::vector<Node*> copies;
    m_layer.CollectNodes(originals);
    copy->CollectNodes(copies);
    // The two lists run in parallel: the entry at an index in one is the copy of the entry at that
    // index in the other. The loop below relies on this and on equal lengths.
    ASSERT_EQ(copies.size(), originals.size());
    EXPECT_EQ(copy->GetGuid().size(), 36u);
    EXPECT_NE(copy->GetGuid(), m_layer.GetGuid());

    // Putting the old guids back into the copy's text gives the source's
    // text: every link, selection and preset entry was pointed at a copy,
    // and the link to a node outside the layer was kept.
    std::string text = ReplaceAll(Save(*copy), copy->GetGuid(), m_layer.GetGuid());
    // The copied instance still shows its source in this layer.
    const std::string shown = "origGuid=\"" + m_a->GetGuid();
    ASSERT_NE(text.find(shown), std::string::npos);
    text = ReplaceAll(text, shown, "origGuid=\"shown");
    for (size_t i = 0; i < copies.size(); ++i)
    {
        SCOPED_TRACE(originals[i]->GetName());
        EXPECT_NE(copies[i]->GetGuid(), originals[i]->GetGuid());
        // This looks for the original guid before the next step puts it back. After the
        // replacement the test would find it every time.
        EXPECT_EQ(text.find(originals[i]->GetGuid()), std::string::npos);
        text = ReplaceAll(text, copies[i]->GetGuid(), originals[i]->GetGuid());
    }
    // The source's text gets the same mask, otherwise the two would differ in the instance's
    // source guid.
    EXPECT_EQ(text, ReplaceAll(Save(m_layer), shown, "origGuid=\"shown"));
    EXPECT_EQ(copy->GetNode(1)->GetChildLinkConst(1).guid, m_outside->GetGuid());
    // The copied selection set is not tied to a layer yet, not even to the one it was copied from.
    EXPECT_EQ(copy->GetSelectionSet(0)->GetLayer(), nullptr);

    // The copied preset sets the copies' values, not the sources'.
    Property* level = copy->GetNode(0)->FindPropertyByString("Main", "Level");
    level->SetValueString("9");
    m_a->FindPropertyByString("Main", "Level")->SetValueString("8");
    // A clone arrives with empty maps, and the preset finds its nodes by guid through them.
    copy->RebuildNodeMaps();
    copy->GetPreset(0)->Apply(copy.Get());
    // The captured 5 replaces the 9 in the copy, while the original keeps its 8. A preset that
    // still named the original nodes would leave the 9 in place.
    EXPECT_EQ(level->GetValueString(), "5");
    EXPECT_EQ(m_a->FindPropertyByString("Main", "Level")->GetValueString(), "8");
    static_cast<Instance*>(copy->GetNode(2))->SetSource(nullptr);
}

TEST_F(FilledLayerTest, CloneRemapsTheOthersWhenANodeCannotBeCopied)
{
    // A node of a class no factory makes.
    auto stray = Core::MakeRefAdopted(new Testing::TestEffect("stray"));
    stray->GenerateNewGuid();
    // Added last, so the failed copy leaves a gap only at the end and the first three nodes keep
    // their indexes.
    m_layer.AddNode(stray.Get());
    m_a->AddChildLink(stray.Get());
    TestSupport::ReportCapture reports;
    Core::Ref<Layer> copy(m_layer.Clone(true), Core::AdoptRef);
    EXPECT_TRUE(reports.Contains("unable to duplicate effect"));
    EXPECT_TRUE(reports.Contains("Error: size mismatch after copy."));
    ASSERT_EQ(copy->GetNumNodes(), 3);
    Node* a = copy->GetNode(0);
    Node* sub = a->GetSubNode(0);
    EXPECT_EQ(a->GetChildLinkConst(0).guid, sub->GetGuid());
    // A link whose target was not copied keeps the old guid, just like a link out of the layer.
    // The links to sub and a have moved to their copies.
    EXPECT_EQ(a->GetChildLinkConst(1).guid, stray->GetGuid());
    EXPECT_EQ(copy->GetNode(1)->GetChildLinkConst(0).guid, a->GetGuid());
    static_cast<Instance*>(copy->GetNode(2))->SetSource(nullptr);
}

TEST_F(LayerTest, CloneKeepsTheSourceGuidOfAnUnattachedInstance)
{
    Layer* read = Testing::ReadLayer(m_document.get(),
                                     "<Layer name=\"L\" expanded=\"0\" visible=\"1\">"
                                     "<Instance origClassId=\"invalidClassDesc\" expanded=\"0\" visible=\"1\" "
                                     "name=\"I\" guid=\"IG\" origGuid=\"ELSEWHERE\"></Instance></Layer>");
    ASSERT_NE(read, nullptr);
    Layer& layer = *read;
    TestSupport::ReportCapture reports;
    Core::Ref<Layer> copy(layer.Clone(true), Core::AdoptRef);
    // The source could not be found, so the clone reports an instance without one. It still makes
    // the node and hands on the guid text, which is all that remains of the link.
    EXPECT_TRUE(reports.Contains("Null / invalid instance created!"));
    ASSERT_EQ(copy->GetNumNodes(), 1);
    auto* instance = static_cast<Instance*>(copy->GetNode(0));
    EXPECT_EQ(instance->GetSource(), nullptr);
    EXPECT_EQ(instance->GetSourceGuid(), "ELSEWHERE");
    // The unresolved guid is saved again, so copying and saving do not lose the link.
    EXPECT_NE(Save(*copy).find("origGuid=\"ELSEWHERE\""), std::string::npos);
}

TEST_F(FilledLayerTest, MissingOrMalformedAttributesLoadSafely)
{
    const std::string text = Save(m_layer);
    // Each attribute in turn left out, or given a value that is no number,
    // no guid and no name of anything.
    std::vector<std::pair<size_t, size_t>> attributes;
    for (size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 2))
    {
        // The name starts behind the last space before the equals sign, and the value ends with
        // the next quote. In <Layer name="L"> the sign is at 11, begin is 7 and end is 15, which
        // cuts out name="L".
        const size_t begin = text.rfind(' ', at) + 1;
        const size_t end = text.find('"', at + 2) + 1;
        attributes.emplace_back(begin, end);
    }
    // Makes sure that the scan found something to work on; with an empty list the loop below would
    // pass without testing anything.
    ASSERT_GT(attributes.size(), 50u);
    TestSupport::ReportCapture reports;
    for (const auto& [begin, end] : attributes)
    {
        const std::string name = text.substr(begin, text.find('=', begin) - begin);
        SCOPED_TRACE(text.substr(begin, end - begin));
        // The empty text removes the attribute, and the other keeps its name but gives it the bad
        // value.
        for (const std::string& replacement : {std::string(), name + "=\"-x \xA2&lt;\""})
        {
            // Each variant starts from the untouched text, so exactly one attribute differs and
            // the stored positions stay right.
            std::string changed = text;
            changed.replace(begin, end - begin, replacement);
            // No attribute is required: one left out keeps its default, and
            // a node whose class is not named is dropped with its subtree.
            Document document;
            Layer* read = Testing::ReadLayer(&document, changed);
            // The fixture's document is made the current one again before the local document goes
            // out of scope.
            Document::SetCurrent(m_document.get());
            ASSERT_NE(read, nullptr);
            // The text is thrown away. What counts is that a layer with odd or missing values can
            // still be written.
            Save(*read);
            // Bad values may well be reported, so the reports are emptied in each round and are
            // not judged.
            reports.Take();
        }
    }
}

} // namespace
} // namespace Halvenmark::FXBase
