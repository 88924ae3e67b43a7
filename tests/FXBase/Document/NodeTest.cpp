#include "FXBase/Document/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Base/Ref.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::TestEffect;

// A parent holding one sub-node; both released at the end.
struct Pair
{
    Pair()
    {
        parent = new TestEffect("parent", &journal);
        child = new TestEffect("child", &journal);
        parent->AddSubNode(child);
    }
    ~Pair()
    {
        child->Release();
        parent->Release();
    }

    std::vector<std::string> journal;
    TestEffect* parent;
    TestEffect* child;
};

TEST(NodeTest, NewNodeDefaultsAndInitialise)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    EXPECT_EQ(node->GetName(), "Unnamed");
    EXPECT_EQ(node->GetGuid(), "");
    EXPECT_TRUE(node->IsVisible());
    EXPECT_FALSE(node->GetExpanded());
    EXPECT_EQ(node->GetOwnRect(), (Rect{0, 0, 130, 22}));
    EXPECT_EQ(node->GetColour(), 0x808080u);
    EXPECT_EQ(node->GetKeyframeColour(), 0u);
    EXPECT_EQ(node->GetDisplayGroupKey(), 0);
    EXPECT_TRUE(node->IsInTimeRange());
    EXPECT_EQ(node->GetStepIndex(), -1);
    EXPECT_EQ(node->GetNodeShape(), 0);
    EXPECT_EQ(node->GetOwnerNode(), node.Get());
    EXPECT_EQ(node->GetTime().GetNode(), node.Get());
    EXPECT_EQ(node->GetTreeNodeType(), kTreeNodeNode);
    EXPECT_EQ(node->GetRefCount(), 1);

    EXPECT_TRUE(node->Initialise());
    EXPECT_EQ(node->GetKeyframeColour(), 0x808080u);
    node->SetColour(0x102030);
    EXPECT_TRUE(node->Initialise());
    EXPECT_EQ(node->GetKeyframeColour(), 0x808080u);
}

// A node type that draws a preview and hears of renamed parameters.
class PreviewingEffect : public TestEffect
{
public:
    void DrawPropertyPreview(Property* property, DrawList& list, const Rect& rect) override
    {
        if (property && property->GetName() == "Life Coeffs")
            list.FillRect(rect, 0x123456);
    }
    void OnPropertyDescriptionChanged(Property* property, const std::string& newName) override
    {
        m_renamed.emplace_back(property, newName);
    }

    std::vector<std::pair<Property*, std::string>> m_renamed;
};

TEST(NodeTest, PreviewAndRenameHooksReachTheNodeType)
{
    float coeffs[4] = {};
    auto plain = Core::MakeRefAdopted(new TestEffect());
    auto previewing = Core::MakeRefAdopted(new PreviewingEffect());
    Property* plainProperty = plain->AddFloatProperty("Main", "Life Coeffs", "0,1,1,0", coeffs);
    Property* property = previewing->AddFloatProperty("Main", "Life Coeffs", "0,1,1,0", coeffs);
    const Rect rect{2, 4, 40, 20};

    DrawList list;
    Node* base = plain.Get();
    base->DrawPropertyPreview(plainProperty, list, rect);
    base->OnPropertyDescriptionChanged(plainProperty, "Fade");
    EXPECT_EQ(list.GetCount(), 0);

    base = previewing.Get();
    base->DrawPropertyPreview(property, list, rect);
    base->OnPropertyDescriptionChanged(property, "Fade");
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list[0], (DrawCommand{DrawCommand::kFillRect, 0, 0, 2, 4, 40, 20, 0x123456}));
    ASSERT_EQ(previewing->m_renamed.size(), 1u);
    EXPECT_EQ(previewing->m_renamed[0].first, property);
    EXPECT_EQ(previewing->m_renamed[0].second, "Fade");
}

TEST(NodeTest, DisplayGroupGivesItsKeyAndNullLeavesTheGroup)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    DisplayGroup group;
    group.SetKey(7);
    node->SetDisplayGroup(&group);
    EXPECT_EQ(node->GetDisplayGroupKey(), 7);
    node->SetDisplayGroup(nullptr);
    EXPECT_EQ(node->GetDisplayGroupKey(), 0);
}

TEST(NodeTest, GuidsAreUpperCaseHexInGroupsAndDistinct)
{
    std::unordered_set<std::string> seen;
    constexpr int kCount = 100000;
    for (int i = 0; i < kCount; ++i)
    {
        const std::string guid = CreateGuidString();
        ASSERT_EQ(guid.size(), 36u);
        for (size_t c = 0; c < guid.size(); ++c)
        {
            // Hyphens at positions 9, 14, 19 and 24, counting from 1.
            if (c == 8 || c == 13 || c == 18 || c == 23)
                ASSERT_EQ(guid[c], '-') << guid;
            else
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[c])) && !std::islower(guid[c])) << guid;
        }
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCount));

    auto node = Core::MakeRefAdopted(new TestEffect());
    node->GenerateNewGuid();
    EXPECT_EQ(node->GetGuid().size(), 36u);
}

TEST(NodeTest, UpdateAndRenderReachOnlyActiveSubNodes)
{
    struct Case
    {
        const char* what;
        bool childActive;
        bool skipNodes;
        std::vector<std::string> journal;
        bool childInRange;
        bool grandChildInRange;
    };
    const Case cases[] = {
        {"active", true, false, {"parent update", "child update", "parent render", "child render"}, true, true},
        {"inactive", false, false, {"parent update", "parent render"}, false, false},
        // Flags left from the previous frame stay as they were.
        {"skipNodes", true, true, {"parent update", "parent render", "child render"}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pair pair;
        auto* grandChild = new TestEffect("grandChild");
        pair.child->AddSubNode(grandChild);
        grandChild->Release();
        pair.child->SetInTimeRange(false);
        pair.child->SetVisible(c.childActive);
        Scenegraph::BaseNode engineNode;
        pair.parent->m_engineNode = &engineNode;
        pair.parent->AddSegment(100, 300);
        pair.parent->SetVisible(true);

        UpdateContext update;
        update.time = 150.0;
        update.stepIndex = 7;
        update.skipNodes = c.skipNodes;
        pair.parent->Update(update);
        pair.parent->Render(RenderContext());
        EXPECT_EQ(pair.journal, c.journal);
        EXPECT_EQ(pair.child->IsInTimeRange(), c.childInRange);
        EXPECT_EQ(grandChild->IsInTimeRange(), c.grandChildInRange);
        EXPECT_EQ(pair.parent->GetStepIndex(), 7);
        EXPECT_EQ(engineNode.m_startTime, 100);
        EXPECT_EQ(engineNode.m_endTime, 300);
        EXPECT_EQ(engineNode.m_nodeColour, 0x808080u);
        EXPECT_TRUE(engineNode.HasActiveFlag());
    }
}

TEST(NodeTest, EventsReachSubNodesAtTheirLocalTime)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<Event>()> make;
        double time;
        bool childActive;
        std::vector<double> childTimes;
    };
    const Case cases[] = {
        {"mouse inside", [] { return std::make_unique<MouseEvent>(); }, 150.0, true, {50.0}},
        {"time inside", [] { return std::make_unique<TimeEvent>(); }, 150.0, true, {50.0}},
        {"mouse at the end", [] { return std::make_unique<MouseEvent>(); }, 200.0, true, {}},
        {"time at the end", [] { return std::make_unique<TimeEvent>(); }, 200.0, true, {100.0}},
        {"keyboard to inactive", [] { return std::make_unique<KeyboardEvent>(); }, 150.0, false, {}},
        {"stop to inactive", [] { return std::make_unique<StopEvent>(); }, 150.0, false, {50.0}},
        {"out of range stops", [] { return std::make_unique<OutOfRangeEvent>(); }, 150.0, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pair pair;
        pair.child->AddSegment(100, 200);
        pair.child->SetVisible(c.childActive);
        std::unique_ptr<Event> event = c.make();
        event->SetTime(c.time);
        pair.parent->HandleEvent(event.get());
        EXPECT_EQ(event->m_time, c.time);
        std::vector<double> times;
        for (const TestEffect::Received& r : pair.child->m_events)
            times.push_back(r.time);
        EXPECT_EQ(times, c.childTimes);
    }
}

TEST(NodeTest, TimeAndStateEventsClearHeldValues)
{
    const std::pair<std::function<std::unique_ptr<Event>()>, bool> cases[] = {
        {[] { return std::make_unique<TimeEvent>(); }, true},
        {[] { return std::make_unique<StateEvent>(); }, true},
        {[] { return std::make_unique<OutOfRangeEvent>(); }, false},
        {[] { return std::make_unique<MouseEvent>(); }, false},
    };
    for (const auto& [make, clears] : cases)
    {
        auto node = Core::MakeRefAdopted(new TestEffect());
        float member = 0.0f;
        auto* value = static_cast<PropertyNumber*>(node->AddFloatProperty("G", "V", "1", &member));
        ASSERT_TRUE(value->CreateKeyframes(false));
        value->HoldCurrentValue();
        ASSERT_TRUE(value->GetKeyframes()->IsHeld());
        std::unique_ptr<Event> event = make();
        SCOPED_TRACE(event->GetType());
        node->HandleEvent(event.get());
        EXPECT_EQ(value->GetKeyframes()->IsHeld(), !clears);
    }
}

TEST(NodeTest, StoppedRenderingIsTheFirstFrameWithoutRender)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    const bool renders[] = {true, true, false, false, true, false};
    const bool stopped[] = {false, false, true, false, false, true};
    for (size_t frame = 0; frame < std::size(renders); ++frame)
    {
        node->ResetRenderedFlag();
        if (renders[frame])
            node->Render(RenderContext());
        EXPECT_EQ(node->HasStoppedRendering(), stopped[frame]) << "frame " << frame;
    }
}

TEST(NodeTest, RenderOnceRendersEveryEffectOfTheTree)
{
    Pair pair;
    // An inactive sub-node is rendered as well: the walk does not look.
    pair.child->SetVisible(false);
    pair.parent->RenderOnce();
    EXPECT_EQ(pair.journal, (std::vector<std::string>{"parent render", "child render"}));
}

TEST(NodeTest, SubNodeListOperations)
{
    Pair pair;
    auto* stranger = new TestEffect("stranger");
    EXPECT_FALSE(pair.parent->RemoveSubNode(stranger));
    EXPECT_TRUE(stranger->m_events.empty());
    EXPECT_EQ(pair.child->GetParent(), pair.parent);
    EXPECT_EQ(pair.child->GetRefCount(), 2);

    auto* second = new TestEffect("second");
    pair.parent->AddSubNode(second);
    EXPECT_TRUE(pair.parent->MoveSubNode(second, pair.child, true));
    EXPECT_EQ(pair.parent->GetSubNode(0), second);
    EXPECT_FALSE(pair.parent->MoveSubNode(stranger, pair.child, true));
    EXPECT_FALSE(pair.parent->MoveSubNode(second, second, false));
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(pair.parent->AddSubNode(nullptr));
        EXPECT_EQ(pair.parent->GetSubNode(2), nullptr);
        EXPECT_FALSE(pair.parent->MoveSubNode(nullptr, second, true));
        const auto taken = reports.Take();
        ASSERT_EQ(taken.size(), 3u);
        EXPECT_EQ(taken[0].condition, "node != 0");
        EXPECT_EQ(taken[1].condition, "index < GetNumSubNodes()");
        EXPECT_EQ(taken[2].text, "invalid param");
    }

    EXPECT_TRUE(pair.parent->RemoveSubNode(pair.child));
    ASSERT_EQ(pair.child->m_events.size(), 1u);
    EXPECT_EQ(pair.child->m_events[0].type, Event::kStop);
    EXPECT_EQ(pair.child->GetParent(), nullptr);
    // The parent's reference passes to the caller.
    EXPECT_EQ(pair.child->GetRefCount(), 2);
    pair.child->Release();
    EXPECT_EQ(pair.parent->GetNumSubNodes(), 1);
    pair.parent->AddSubNode(pair.child);
    EXPECT_TRUE(pair.parent->DeleteSubNode(pair.child));
    EXPECT_EQ(pair.child->GetRefCount(), 1);

    std::vector<Node*> all;
    pair.parent->CollectNodes(all);
    EXPECT_EQ(all, (std::vector<Node*>{pair.parent, second}));
    second->Release();
    stranger->Release();
}

TEST(NodeTest, EventClassesAnswerTheirCodes)
{
    struct Case
    {
        std::unique_ptr<Event> event;
        int32_t type;
        bool children;
        bool inactive;
        bool hidden;
    };
    Case cases[] = {
        {std::make_unique<TimeEvent>(), 0, true, true, false},
        {std::make_unique<StateEvent>(), 1, true, true, false},
        {std::make_unique<OutOfRangeEvent>(), 2, false, false, true},
        {std::make_unique<StopEvent>(), 4, true, true, false},
        {std::make_unique<MouseEvent>(), 5, true, false, false},
        {std::make_unique<KeyboardEvent>(), 6, true, false, false},
        {std::make_unique<TimeLoopedEvent>(), 7, true, true, false},
        {std::make_unique<ResetStateEvent>(), 8, true, true, false},
        {std::make_unique<SelectionChangedEvent>(), 9, true, true, false},
        {std::make_unique<LayerChangeEvent>(), 10, true, true, true},
        {std::make_unique<LayerVisibleEvent>(), 15, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.event->GetType(), c.type);
        EXPECT_EQ(c.event->PropagatesToChildren(), c.children);
        EXPECT_EQ(c.event->ReachesInactiveNodes(), c.inactive);
        EXPECT_EQ(c.event->ReachesHiddenLayers(), c.hidden);
        EXPECT_EQ(c.event->m_time, 0.0);
        EXPECT_FALSE(c.event->m_fromPlayer);
    }
}

TEST(NodeTest, RegionSnapshotsKeepTheValueText)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    int32_t count = 0;
    float scale = 0.0f;
    std::string label;
    Property* integer = node->AddIntProperty("Region", "Count", "42", &count);
    node->AddFloatProperty("Region", "Scale", "0.5,2", &scale);
    node->AddStringProperty("Region", "Label", "hello", &label);

    MouseEvent event;
    for (const char* name : {"Count", "Scale", "Label"})
        event.AddRegionProperty(node.Get(), node->FindPropertyByString("Region", name));
    ASSERT_EQ(event.GetNumRegionProperties(), 3);
    const BaseInputEvent::RegionProperty& first = event.GetRegionProperty(0);
    EXPECT_EQ(first.m_node, node.Get());
    EXPECT_EQ(first.m_source, integer);
    ASSERT_NE(first.m_snapshot, integer);
    EXPECT_TRUE(static_cast<PropertyNumber*>(first.m_snapshot.Get())->IsInt());
    EXPECT_EQ(first.m_snapshot->GetValueString(), "42");
    EXPECT_EQ(first.m_snapshot->GetParentGroup(), integer->GetParentGroup());
    EXPECT_EQ(first.m_snapshot->GetTarget(), nullptr);
    EXPECT_EQ(event.GetRegionProperty(1).m_snapshot->GetValueString(),
              node->FindPropertyByString("Region", "Scale")->GetValueString());
    EXPECT_EQ(event.GetRegionProperty(2).m_snapshot->GetValueString(), "hello");
}

TEST(NodeTest, EditorAnswers)
{
    auto node = Core::MakeRefAdopted(new TestEffect());
    auto* sub = new TestEffect();
    sub->SetRect({0, 30, 130, 52});
    node->AddSubNode(sub);
    sub->Release();
    Rect rect;
    EXPECT_EQ(node->GetRect(rect), (Rect{0, 0, 130, 22}));
    node->SetExpanded(true);
    EXPECT_EQ(node->GetRect(rect), (Rect{0, 0, 170, 112}));

    float three[3] = {};
    float one = 0.0f;
    Property* wide = node->AddFloatProperty("G", "Wide", "1,2,3", three);
    Property* single = node->AddFloatProperty("G", "Single", "1", &one);
    PropertyQuery labels;
    labels.m_kind = kQueryChannelLabels;
    ASSERT_TRUE(wide->QueryOwner(labels));
    EXPECT_EQ(labels.m_channelLabels, (std::vector<std::string>{"ch-1", "ch-2", "ch-3"}));
    ASSERT_TRUE(single->QueryOwner(labels));
    EXPECT_EQ(labels.m_channelLabels, (std::vector<std::string>{"Single"}));
    PropertyQuery step;
    step.m_kind = kQueryStep;
    ASSERT_TRUE(single->QueryOwner(step));
    EXPECT_EQ(step.m_step, 0.01f);

    // A four-channel colour property ranges 0 to 1 by the node type's own
    // widget answer.
    float colour[4] = {};
    Property* rgba = node->AddFloatProperty("G", "Colour", "1,1,1,1", colour);
    PropertyQuery range;
    range.m_kind = kQueryRange;
    EXPECT_FALSE(rgba->QueryOwner(range));
    node->m_widget = kWidgetColour;
    ASSERT_TRUE(rgba->QueryOwner(range));
    EXPECT_EQ(range.m_max, 1.0f);

    node->SetNodeShape(7);
    EXPECT_EQ(node->GetEffectiveNodeShape(), 7);
    node->SetThumbExpanded(true);
    EXPECT_EQ(node->GetEffectiveNodeShape(), 10);
    node->SetNodeShape(4);
    EXPECT_EQ(node->GetEffectiveNodeShape(), 4);
}

} // namespace
} // namespace Halvenmark::FXBase

namespace Halvenmark::FXBase {
namespace {

// Value recording has a type code but no event class of its own.
class RecordValuesEvent : public Event
{
public:
    int32_t GetType() const override { return kRecordValues; }
    bool PropagatesToChildren() const override { return false; }
};

TEST(NodeTest, RecordingReadsTheEngineEnvelopesOfMarkedProperties)
{
    Testing::TestEngineNode engineNode;
    engineNode.AddEnvelope("Level")->m_value = 0.75f;
    engineNode.AddEnvelope("Unmarked")->m_value = 0.5f;
    auto node = Core::MakeRefAdopted(new TestEffect());
    auto* level = static_cast<PropertyNumber*>(node->AddFloatPropertyToSubGroup("G", "Sub", "Level", "0", nullptr));
    auto* unmarked = static_cast<PropertyNumber*>(node->AddFloatProperty("G", "Unmarked", "0", nullptr));
    level->SetRecordValues(true);

    RecordValuesEvent event;
    event.SetTime(10.0);
    node->HandleEvent(&event);
    EXPECT_TRUE(level->GetRecordedValues().empty());
    node->m_engineNode = &engineNode;
    node->HandleEvent(&event);
    EXPECT_EQ(level->GetRecordedValue(10), 0.75f);
    EXPECT_TRUE(unmarked->GetRecordedValues().empty());
}

TEST(NodeTest, WalksOverSubNodes)
{
    Pair pair;
    auto* grandChild = new TestEffect("grandChild");
    pair.child->AddSubNode(grandChild);
    grandChild->Release();
    pair.child->AddSegment(100, 200);
    grandChild->AddSegment(0, 50);

    const std::pair<int32_t, std::vector<Node*>> cases[] = {
        {120, {pair.parent, pair.child, grandChild}},
        {160, {pair.parent, pair.child}},
        {200, {pair.parent}},
    };
    for (const auto& [time, expected] : cases)
    {
        std::vector<Node*> active;
        pair.parent->CollectActiveNodesAt(time, active);
        EXPECT_EQ(active, expected) << time;
    }
    pair.child->SetVisible(false);
    std::vector<Node*> active;
    pair.parent->CollectActiveNodesAt(120, active);
    EXPECT_EQ(active, std::vector<Node*>{pair.parent});

    // Without engine nodes every node needs its update; with a quiet engine
    // node only a sub-node's need counts.
    Scenegraph::BaseNode quiet;
    EXPECT_TRUE(pair.parent->NeedsUpdate());
    pair.parent->m_engineNode = &quiet;
    EXPECT_TRUE(pair.parent->NeedsUpdate());
    pair.child->m_engineNode = &quiet;
    grandChild->m_engineNode = &quiet;
    EXPECT_FALSE(pair.parent->NeedsUpdate());
    quiet.m_flags = 2;
    EXPECT_TRUE(pair.parent->NeedsUpdate());
    EXPECT_TRUE(pair.parent->AcceptsChild(pair.child));

    struct Visitor : TreeNodeIterator
    {
        void Visit(TreeNode* node) override { visited.push_back(node); }
        std::vector<TreeNode*> visited;
    } visitor;
    pair.parent->Iterate(&visitor);
    // Each node, then its property-manager walk, which visits it again.
    EXPECT_EQ(visitor.visited, (std::vector<TreeNode*>{pair.parent, pair.parent, pair.child, pair.child, grandChild,
                                                       grandChild}));
    pair.parent->AddSegment(30, 1000);
    EXPECT_EQ(grandChild->GetAbsoluteStartTime(), 130);
}

} // namespace
} // namespace Halvenmark::FXBase
