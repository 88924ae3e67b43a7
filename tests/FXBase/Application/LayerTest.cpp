/*
 * Checks how a layer hands events, updates and rendering to its nodes, how it orders and looks
 * them up, and that a saved layer loads back to the same text. The tests build layers by hand on
 * the link fixture, and the effects record the events and updates that reach them. A layer holds
 * its own reference to an added node, so a test can release its own and go on using the pointer
 * while the layer lives.
 */
#include "FXBase/Application/Layer.h"

#include <gtest/gtest.h>

#include "FXBase/Application/Events/Event.h"
#include "FXBase/Application/Instance.h"
#include "FXBase/Application/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::LinkEffect;
using Testing::SaveToString;

// Display group keys come from a shared counter. It is reset on both sides of a test, so the keys
// do not depend on which tests ran before.
class LayerTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        DisplayGroup::ResetNextKey();
    }
    void TearDown() override
    {
        DisplayGroup::ResetNextKey();
        LinkFixture::TearDown();
    }
};

// Gives the layer's saved text, so that two layers can be compared as strings.
std::string Save(Layer& layer)
{
    return SaveToString([&](SaveContext* c) { return layer.Save(c); });
}

// Two gates stand between a layer and its node: the layer's visibility and the node's time range.
// While hidden, the layer still passes on out-of-range, layer-change and layer-visible events, but
// holds back time and state events.
TEST_F(LayerTest, HiddenLayerAndTimeRanges)
{
    Layer layer;
    std::vector<std::string> journal;
    auto* node = new Testing::TestEffect("n", &journal);
    node->AddSegment(0, 500);
    // Shares the journal with the visible node, so an update that wrongly reached it would show
    // there as an extra entry.
    auto* inactive = new Testing::TestEffect("off", &journal);
    inactive->SetVisible(false);
    layer.AddNode(node);
    layer.AddNode(inactive);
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
    // The last row repeats the first row's event on a visible layer, which shows that hiding alone
    // stopped it.
    const Case cases[] = {
        {false, &timeEvent, false},  {false, &outOfRange, true}, {false, &layerChange, true},
        {false, &layerVisible, true}, {false, &state, false},    {true, &timeEvent, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event->GetType());
        layer.SetVisible(c.visible);
        node->m_events.clear();
        // Time 100 lies inside the node's 0 to 500 segment, so the range cannot be what blocks an
        // event here.
        c.event->SetTime(100);
        layer.SendEvent(c.event);
        EXPECT_EQ(node->m_events.size(), c.delivered ? 1u : 0u);
    }

    // Hidden: Update and Render leave everything as it was.
    layer.SetVisible(false);
    // Time 500 would turn this flag on in a visible layer, as the second Update below shows.
    // Finding it still off proves that the hidden layer never reached the node.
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
    // The layer records the document time, 7, and not the time of 500 that decides the node's
    // range.
    EXPECT_EQ(layer.GetLastUpdateTime(), 7.0);
    // The inactive node is never updated.
    EXPECT_EQ(journal, (std::vector<std::string>{"n update"}));
    MouseEvent mouse;
    mouse.SetTime(500);
    node->m_events.clear();
    layer.SendEvent(&mouse);
    EXPECT_TRUE(node->m_events.empty());
    // 499 is the last time at which the segment ending at 500 still lets an event through.
    mouse.SetTime(499);
    layer.SendEvent(&mouse);
    EXPECT_EQ(node->m_events.size(), 1u);
}

TEST_F(LayerTest, MoveNodeRefusesATargetOutsideTheList)
{
    Layer layer;
    auto a = Make("a");
    auto b = Make("b");
    auto outside = Make("outside");
    layer.AddNode(a.Get());
    layer.AddNode(b.Get());
    TestSupport::ReportCapture reports;
    // A refused move returns false, makes one report and leaves the order as it was.
    EXPECT_FALSE(layer.MoveNode(a.Get(), outside.Get(), true));
    EXPECT_EQ(reports.Count(), 1u);
    ASSERT_EQ(layer.GetNumNodes(), 2);
    EXPECT_EQ(layer.GetNode(0), a.Get());
    // With false the node lands behind the target, so a, b becomes b, a.
    EXPECT_TRUE(layer.MoveNode(a.Get(), b.Get(), false));
    EXPECT_EQ(layer.GetNode(0), b.Get());
    EXPECT_EQ(layer.GetNode(1), a.Get());
    // One reference is the test's and one the layer's; a move must neither add nor drop any.
    EXPECT_EQ(a->GetRefCount(), 2);
}

// The source lives in another layer. Within this layer the instance stands in for it: either guid
// finds the instance, and asking for the source's guid gives the instance's.
TEST_F(LayerTest, InstanceAnswersForItsSourceGuid)
{
    Layer other;
    auto source = Make("src");
    other.AddNode(source.Get());
    Layer layer;
    Core::Ref<Instance> instance(source->CreateInstance(), Core::AdoptRef);
    // Without a guid of its own, the two lookups below could not be told apart.
    instance->GenerateNewGuid();
    layer.AddNode(instance.Get());
    layer.RebuildNodeMaps();
    EXPECT_EQ(layer.FindNodeByGuid(source->GetGuid()), instance.Get());
    EXPECT_EQ(layer.FindNodeByGuid(instance->GetGuid()), instance.Get());
    EXPECT_EQ(layer.GetNodeGuid(source.Get()), instance->GetGuid());
    instance->SetSource(nullptr);
}

TEST_F(LayerTest, LoadRulesAndCuePointOrder)
{
    TestSupport::ReportCapture reports;
    {
        Layer layer;
        LoadContext context;
        ASSERT_TRUE(context.LoadText("<Layer name=\"L\" expanded=\"0\"></Layer>"));
        EXPECT_FALSE(layer.Load(&context));
        EXPECT_TRUE(reports.Contains("invalid layer node"));
    }
    Layer layer;
    LoadContext context;
    ASSERT_TRUE(context.LoadText("<Layer name=\"L\" expanded=\"1\" visible=\"0\"></Layer>"));
    EXPECT_TRUE(layer.Load(&context));
    // The text carries no guid, yet the layer has one of the usual 36 characters after loading.
    EXPECT_EQ(layer.GetGuid().size(), 36u);
    EXPECT_FALSE(layer.IsVisible());

    for (auto [name, time] : {std::pair{"b", 30}, std::pair{"B", 10}, std::pair{"a", 10}})
    {
        CuePoint* cue = layer.NewCuePoint();
        cue->m_name = name;
        cue->m_time = time;
    }
    // Time comes first and the name breaks ties without regard to case: a and B share time 10 and
    // a leads, although byte order would put B first. The b at 30 comes last.
    layer.SortCuePoints();
    EXPECT_EQ(layer.GetCuePoint(0)->m_name, "a");
    EXPECT_EQ(layer.GetCuePoint(1)->m_name, "B");
    EXPECT_EQ(layer.GetCuePoint(2)->m_name, "b");
}

TEST_F(LayerTest, EveryElementKindWritesReadsAndWritesTheSameBytes)
{
    Layer layer;
    // Quote, ampersand and less-than are special in XML, so the names here prove that escaping is
    // undone on reading.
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
    // The input links cover the different forms to be written: both middle fields set, either one
    // empty, and a link given by node pointer.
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

    // Added after its source, so it is node 1 on reading, which the checks below rely on.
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
    // The maps are brought up to date with both nodes before the lookup goes to the preset.
    layer.RebuildNodeMaps();
    preset->Capture(set, layer.Lookup());
    layer.AddPreset(preset);
    CuePoint* cue = layer.NewCuePoint();
    cue->m_name = "Cue \"&<";
    cue->m_time = 30;

    const std::string text = Save(layer);
    Layer read;
    LoadContext context;
    ASSERT_TRUE(context.LoadText(text));
    ASSERT_TRUE(read.Load(&context));
    EXPECT_EQ(read.GetName(), "Layer \"&<");
    ASSERT_EQ(read.GetNumNodes(), 2);
    EXPECT_EQ(read.GetNumDisplayGroups(), 1);
    EXPECT_EQ(read.GetNumSelectionSets(), 1);
    EXPECT_EQ(read.GetNumPresets(), 1);
    EXPECT_EQ(read.GetNumCuePoints(), 1);
    // The reloaded instance found its source in the layer.
    auto* loaded = static_cast<Instance*>(read.GetNode(1));
    // The cast above is unchecked, so the kind is asserted before the pointer is used as an
    // instance.
    ASSERT_EQ(loaded->GetNodeKind(), Node::kKindInstance);
    EXPECT_EQ(loaded->GetSource(), read.GetNode(0));
    // Equal text also covers the links, child record and other fields that are not checked one by
    // one.
    EXPECT_EQ(Save(read), text);
    loaded->SetSource(nullptr);
    instance->SetSource(nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
