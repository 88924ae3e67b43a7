/*
 * Runs short scripts against a live document and checks what the script-side Document, Layer,
 * Resource and UpdateContext objects answer and what they change in the engine. Evaluate and
 * ExpectEvaluations take single expressions and compare their text, while Compile gives a script
 * whose globals survive between calls, so an object kept by one call can be tried in a later one.
 * Scripts report through Log, and Logged hands the test the messages gathered since it last asked.
 * Effects on the engine side are read from properties, render contexts and the events that
 * EventNode records. The current document is shared state: a test that switches it sets the
 * fixture's document back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/ExposedEffectSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Scripting/JavascriptNode.h"
#include "TestSupport/ReportCapture.h"
#include "V8/ScriptDocumentFixture.h"
#include "V8/ScriptObjects.h"
#include "V8/V8Context.h"
#include "V8/V8Engine.h"
#include "V8/V8Handles.h"
#include "V8/V8Script.h"

namespace Halvenmark::V8 {
namespace {

// A node that notes every event it receives with the fields the script
// objects set.
class EventNode : public FXBase::Testing::TestEffect
{
public:
    struct Seen
    {
        // The type is one of the constants of FXBase::Event, such as kTime or kResetState.
        int32_t type;
        double time;
        bool fromPlayer;
        // Stays false for events of other types than kLayerVisible, so expectations for those list
        // false here.
        bool visible;

        // Compares the times as exact doubles, so an expected time has to be computed with the
        // same float and double steps as the sent one.
        bool operator==(const Seen&) const = default;
    };

    // The segment from 0 to 100000 spans the event times used in these tests, of which the largest
    // is 250.
    EventNode() { AddSegment(0, 100000); }
    void HandleEvent(FXBase::Event* event) override
    {
        // The type is tested first because the cast is only valid for a layer-visible event; &&
        // stops before the cast for other types.
        const bool visible = event->GetType() == FXBase::Event::kLayerVisible &&
                             static_cast<FXBase::LayerVisibleEvent*>(event)->m_visible;
        // The fields are copied out, so a recorded entry does not depend on how long the event
        // lives. Recording comes before the base class handles the event, which keeps the list in
        // order of arrival even if handling sends further events.
        m_seen.push_back({event->GetType(), event->GetTime(), event->m_fromPlayer, visible});
        TestEffect::HandleEvent(event);
    }

    std::vector<Seen> m_seen;
};

// Lets GoogleTest print readable entries when a comparison of event lists fails. It has to stand
// in the namespace of EventNode to be found by argument-dependent look-up.
std::ostream& operator<<(std::ostream& out, const EventNode::Seen& seen)
{
    return out << "{type " << seen.type << " at " << seen.time << (seen.fromPlayer ? " from player" : "")
               << (seen.visible ? " visible" : "") << "}";
}

// The script host's fixture; its nodes note the events they receive
// unless a test asks for another kind.
class ScriptObjectsTest : public Testing::ScriptDocumentFixture
{
protected:
    using ScriptDocumentFixture::AddNode;
    // An overload declared here hides the fixture's AddNode template, which is why the using
    // declaration is needed. A call without a template argument lands here; the explicit
    // <EventNode> in the body selects the template, so the function does not call itself.
    EventNode* AddNode(FXBase::Layer* layer, const std::string& name) { return AddNode<EventNode>(layer, name); }
};

TEST_F(ScriptObjectsTest, TheDocumentGivesTheFirstScenesLayersByIndexAndExactName)
{
    AddLayer("Front");
    AddLayer("front");
    AddLayer("Back");
    // Shares its name with the layer before it and differs in its start of 20 against 0, so
    // GetStartTime tells which of the two a look-up returned.
    FXBase::Testing::AddLayer(*m_scene, "Back", 20, 40);
    // Layers of a second scene are never reached.
    auto other = Core::MakeRefAdopted(new FXBase::Scene());
    m_document->AddScene(other.Get());
    FXBase::Testing::AddLayer(*other, "Elsewhere", 0, 100);

    // Index arguments go through number conversion: '2' reads as 2 and 1.7 is cut to 1. A missing
    // argument gives undefined and not layer 0. With four layers the last valid index is 3, so 4
    // is the first one out of range. The receiver rows borrow a function with call(), once for a
    // plain object and once for a host object of another kind.
    const Case cases[] = {
        {"Document.GetNumLayers()", "4"},
        {"Document.GetLayer(0).GetName()", "Front"},
        {"Document.GetLayer('2').GetName()", "Back"},
        {"Document.GetLayer(1.7).GetName()", "front"},
        {"Document.GetLayer(-1)", "undefined"},
        {"Document.GetLayer(3).GetStartTime()", "20"},
        {"Document.GetLayer(4)", "undefined"},
        {"Document.GetLayer()", "undefined"},
        {"Document.FindLayer('front').GetName()", "front"},
        {"Document.FindLayer('Front').GetName()", "Front"},
        {"Document.FindLayer('FRONT')", "undefined"},
        // The first of two layers of one name.
        {"Document.FindLayer('Back').GetStartTime()", "0"},
        {"Document.FindLayer('Elsewhere')", "undefined"},
        {"Document.FindLayer()", "undefined"},
        // Any receiver but a Document object has no document.
        {"Document.GetNumLayers.call({})", "0"},
        {"Document.GetLayer.call(UpdateContext, 0)", "undefined"},
        // An argument whose conversion throws is no error of the script.
        {"Document.FindLayer({ toString: function() { throw 1; } })", "undefined"},
    };
    ExpectEvaluations(cases);

    // Without scenes, or without a current document, there are no layers.
    FXBase::Document empty;
    ASSERT_TRUE(empty.Initialise());
    // The current document now points at a local, so the last statement of the test must put the
    // fixture's document back before that local is destroyed.
    FXBase::Document::SetCurrent(&empty);
    EXPECT_EQ(Evaluate("Document.GetNumLayers() + ' ' + Document.GetLayer(0)"), "0 undefined");
    FXBase::Document::SetCurrent(nullptr);
    EXPECT_EQ(Evaluate("Document.GetNumLayers() + ' ' + Document.FindLayer('Front')"), "0 undefined");
    FXBase::Document::SetCurrent(m_document.get());
}

TEST_F(ScriptObjectsTest, AKeptDocumentObjectAnswersOnlyWhileItsDocumentIsCurrent)
{
    AddLayer("one");
    AddLayer("two");
    // The global kept is assigned in the first call only, so later calls ask the old object and
    // the current global Document side by side.
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept; function Update() { if (!kept) kept = Document;"
        " Log(kept.GetNumLayers() + ' ' + Document.GetNumLayers() + ' ' + kept.FindLayer('one')); }");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 2 [object Object]"});

    // A reloaded project: the kept object still names the old document.
    FXBase::Document reloaded;
    ASSERT_TRUE(reloaded.Initialise());
    auto scene = Core::MakeRefAdopted(new FXBase::Scene());
    reloaded.AddScene(scene.Get());
    // Named "one" like a layer of the old document. If the kept object followed the switch, its
    // FindLayer('one') would find this layer instead of answering undefined.
    FXBase::Testing::AddLayer(*scene, "one", 0, 100);
    FXBase::Document::SetCurrent(&reloaded);
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // The 0 comes from the kept object and the 1 from the Document global, which names the
    // reloaded document in the same call.
    EXPECT_EQ(Logged(), std::vector<std::string>{"0 1 undefined"});

    FXBase::Document::SetCurrent(m_document.get());
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // The kept object works again once its document is current, so the switch did not empty it:
    // whether it answers is decided at the time of each call.
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 2 [object Object]"});
}

TEST_F(ScriptObjectsTest, ExposedValuesAreReadByIdInAnyCaseAndSetOnEveryBoundProperty)
{
    FXBase::Layer* layer = AddLayer("layer");
    auto* first = AddNode<FXBase::Testing::ExposedEffect>(layer, "first");
    auto* second = AddNode<FXBase::Testing::ExposedEffect>(layer, "second");
    auto* speedA = static_cast<FXBase::PropertyNumber*>(first->Float("Speed", "1.5", "speedId"));
    auto* speedB = static_cast<FXBase::PropertyNumber*>(second->Float("Speed", "2", "speedId"));
    // The id "speedId" is now bound to two numbers and a text, and the next statement adds a
    // resource, so a single write by a script meets three kinds of property.
    FXBase::Property* speedText = second->Expose(second->AddStringProperty("Main", "SpeedText", "slow", &second->m_text), "speedId");
    FXBase::Property* speedImage =
        second->Expose(second->AddResourceProperty("Main", "SpeedImage", "0", &second->m_resource), "speedId");
    first->Expose(first->AddStringProperty("Main", "Label", "hello", &first->m_text), "labelId");
    first->Expose(first->AddResourceProperty("Main", "Image", "0", &first->m_resource), "imageId");
    // Comes after the last Expose, so that the ids bound above are among those the scripts look
    // up.
    m_document->RebuildExposedProperties();
    // Makes sure that the layer record exists. A missing id also reads as 0, so without this check
    // the 'layerlayerlayer' row could pass with no record there.
    ASSERT_EQ(m_document->GetExposedPropertyIndex(FXBase::Document::ExposedLayerProperty::kUniqueId), 0);

    // Of several properties under one id the first answers: 'SPEEDID' gives 1.5 from the first
    // node and not 2 from the second. A number property comes back as a script number, a string
    // property as text, and a missing id or argument as 0.
    const Case reads[] = {
        {"Document.GetExposedPropertyValue('SPEEDID')", "1.5"},
        {"typeof Document.GetExposedPropertyValue('speedid')", "number"},
        {"Document.GetExposedPropertyValue('LabelId')", "hello"},
        {"Document.GetExposedPropertyValue('layerlayerlayer')", "0"},
        {"Document.GetExposedPropertyValue('imageId')", "0"},
        {"Document.GetExposedPropertyValue('missing')", "0"},
        {"Document.GetExposedPropertyValue()", "0"},
        // One argument is not enough to set anything.
        {"Document.SetExposedPropertyValue('speedId')", "0"},
        {"Document.SetExposedPropertyValue()", "0"},
    };
    ExpectEvaluations(reads);
    EXPECT_EQ(speedA->GetChannelValue(0), 1.5f);
    EXPECT_EQ(speedText->GetValueString(), "slow");
    // Neither the reads nor the two incomplete set calls may have told a node of a change.
    EXPECT_TRUE(first->m_changed.empty());
    EXPECT_TRUE(second->m_changed.empty());

    // The setter returns 0 here although it succeeds, as it does when it sets nothing, so its
    // effect has to be checked on the properties themselves.
    EXPECT_EQ(Evaluate("Document.SetExposedPropertyValue('SpeedId', 4.25)"), "0");
    EXPECT_EQ(speedA->GetChannelValue(0), 4.25f);
    EXPECT_EQ(speedB->GetChannelValue(0), 4.25f);
    // Each is written into its member and its node told.
    EXPECT_EQ(first->m_floats[0][0], 4.25f);
    // The text property takes the number as the script would write it, "4.25", and not in the
    // six-decimal form "4.250000" of a number property's value string.
    EXPECT_EQ(speedText->GetValueString(), "4.25");
    EXPECT_EQ(second->m_text, "4.25");
    EXPECT_EQ(first->m_changed, std::vector<FXBase::Property*>{speedA});
    // The second node is told once for each property written, in the order in which they were
    // exposed.
    EXPECT_EQ(second->m_changed, (std::vector<FXBase::Property*>{speedB, speedText}));
    // The resource property shares the id but is passed over: it keeps its value and is absent
    // from the list of changes above.
    EXPECT_EQ(speedImage->GetValueString(), "0");
    EXPECT_EQ(Evaluate("Document.GetExposedPropertyValue('speedId')"), "4.25");

    // The layer-switch record takes nothing from a script.
    EXPECT_EQ(Evaluate("Document.SetExposedPropertyValue('layerlayerlayer', 1)"), "0");
    // The 0 returned by the call proves nothing, so the layer itself is checked for having stayed
    // out of solo.
    EXPECT_FALSE(m_scene->GetLayer(0)->IsSolo());
}

TEST_F(ScriptObjectsTest, ResourcesAreFoundByFileNameInAnyCaseAndReloadedWhileTheirIdExists)
{
    FXBase::ResourceManager* resources = m_document->GetResourceManager();
    // Ids 2 and 3 have the same file name once folder and case are ignored, so a search for
    // 'BALL.OBJ' has two candidates.
    const std::pair<int32_t, const char*> named[] = {{1, "images/sky.png"}, {2, "objects/ball.obj"}, {3, "other\\Ball.obj"}};
    // The temporary reference ends with each statement, so from then on a resource lives by the
    // reference the manager holds.
    for (const auto& [id, name] : named)
        ASSERT_TRUE(resources->AddResource(
            Core::MakeRefAdopted(new FXBase::Testing::NamedResource(id, name)).Get()));
    std::vector<int32_t> reimported;
    bool reimportSucceeds = true;
    // Replaces the real import: it notes which id was asked for and returns a new resource with
    // the same id and name, or null to play a failed import. Both captured variables are read at
    // call time, so the test can switch the outcome between calls.
    FXBase::Document::SetResourceReimporter([&](FXBase::Resource* old) -> FXBase::Resource* {
        reimported.push_back(old->GetId());
        return reimportSucceeds ? new FXBase::Testing::NamedResource(old->GetId(), old->GetName()) : nullptr;
    });

    // The argument is compared with the file name alone: a name with its folder fails, and so does
    // one without its extension. The last two rows reload ids 2 and 1 in that order, which the
    // check after them relies on.
    const Case cases[] = {
        {"typeof Document.FindResourceByName('BALL.OBJ')", "object"},
        {"Document.FindResourceByName('objects/ball.obj')", "undefined"},
        {"Document.FindResourceByName('ball')", "undefined"},
        {"Document.FindResourceByName()", "undefined"},
        {"Document.FindResourceByName('BALL.OBJ').ReloadResource()", "true"},
        {"Document.FindResourceByName('Sky.PNG').ReloadResource()", "true"},
    };
    ExpectEvaluations(cases);
    // The first of the two balls in the manager's order.
    EXPECT_EQ(reimported, (std::vector<int32_t>{2, 1}));

    reimported.clear();
    reimportSucceeds = false;
    EXPECT_EQ(Evaluate("Document.FindResourceByName('sky.png').ReloadResource()"), "false");
    // The id was passed to the reimporter, so the false above comes from the failed import and not
    // from a resource that was not found.
    EXPECT_EQ(reimported, std::vector<int32_t>{1});
    // With imports succeeding again, a false from the kept object can only mean that its id was
    // not found.
    reimportSucceeds = true;

    // A kept Resource object whose id has gone reloads nothing.
    std::unique_ptr<V8BaseScript> script =
        Compile("var kept; function Update() { if (!kept) kept = Document.FindResourceByName('sky.png');"
                " Log(kept.ReloadResource()); }");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    ASSERT_TRUE(resources->RemoveAndReleaseResource(resources->FindResource(1)));
    // Drops the entry made by the first call's successful reload, so that the list shows the
    // second call alone.
    reimported.clear();
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // Logged was not called between the two updates, so both answers are here, the first from
    // before the removal.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(reimported, std::vector<int32_t>{});
    EXPECT_EQ(Evaluate("Document.FindResourceByName('sky.png')"), "undefined");
    EXPECT_EQ(Evaluate("Document.FindResourceByName.call({}, 'ball.obj')"), "undefined");
}

TEST_F(ScriptObjectsTest, LayerObjectsNameTheirLayerByGuidAndAnswerNeutrallyOnceItIsDeleted)
{
    FXBase::Layer* layer = AddLayer("first");
    // Clears the segment the layer was made with, so that the spans added below alone decide its
    // start and end.
    layer->GetTime().RemoveAllSegments();
    // Given out of order on purpose: the layer's start is the smallest start, 10, and its end the
    // largest end, 300, and these come from different segments.
    const std::pair<int32_t, int32_t> spans[] = {{100, 300}, {10, 50}};
    for (const auto& [start, end] : spans)
    {
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(start, end);
        layer->GetTime().AddSegment(segment);
    }
    EventNode* spot = AddNode(layer, "Spot");
    AddNode(layer, "Fill");
    FXBase::Layer* bare = AddLayer("bare");
    bare->GetTime().RemoveAllSegments();

    // Without segments the start is the largest 32-bit integer and the end the smallest, so the
    // start lies after the end. Node names are matched with case, as 'spot' does not find "Spot".
    // Called on something that is no Layer object, GetName gives empty text and GetEndTime gives
    // 0.
    const Case cases[] = {
        {"Document.GetLayer(0).GetNumNodes()", "2"},
        {"Document.GetLayer(0).GetStartTime() + ' ' + Document.GetLayer(0).GetEndTime()", "10 300"},
        {"Document.GetLayer(1).GetStartTime() + ' ' + Document.GetLayer(1).GetEndTime()", "2147483647 -2147483648"},
        {"Document.GetLayer(0).GetVisible()", "true"},
        {"Document.GetLayer(0).GetNode(2)", "undefined"},
        {"Document.GetLayer(0).GetNode(-1)", "undefined"},
        {"Document.GetLayer(0).GetNode()", "undefined"},
        {"Document.GetLayer(0).FindNode('spot')", "undefined"},
        {"Document.GetLayer(0).FindNode()", "undefined"},
        {"Document.GetLayer(0).GetName.call({})", ""},
        {"Document.GetLayer(0).GetEndTime.call(Document)", "0"},
    };
    ExpectEvaluations(cases);

    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept, byIndex, byName;"
        "function Update() {"
        "  if (!kept) { kept = Document.GetLayer(0); byIndex = kept.GetNode(1); byName = kept.FindNode('Spot'); }"
        "  Log([kept.GetName(), kept.GetNumNodes(), kept.GetStartTime(), kept.GetEndTime(), kept.GetVisible(),"
        "       typeof kept.GetNode(0), typeof kept.FindNode('Spot'), kept.SetVisible(true), kept.ResetState()].join('|'));"
        "}");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // A Layer object carries its layer's guid; a Node object carries the node's guid and then that
    // of its layer. These checks come before the deletion because the expected values are read
    // through the layer pointer, which is not used after it.
    EXPECT_EQ(GlobalFields("kept", 1), std::vector<std::string>{layer->GetGuid()});
    EXPECT_EQ(GlobalFields("byIndex", 2), (std::vector<std::string>{layer->GetNode(1)->GetGuid(), layer->GetGuid()}));
    EXPECT_EQ(GlobalFields("byName", 2), (std::vector<std::string>{spot->GetGuid(), layer->GetGuid()}));

    ASSERT_TRUE(m_scene->DeleteLayer(layer));
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    // The join turns undefined into empty text, which is why both lines end in two empty fields
    // for SetVisible and ResetState. A deleted layer gives 0 for its start and end, unlike a
    // living layer without segments, which gives the 32-bit limits.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"first|2|10|300|true|object|object||",
                                                  "|0|0|0|false|undefined|undefined||"}));
}

TEST_F(ScriptObjectsTest, SetVisibleAndResetStateSendTheirEventsToTheLayer)
{
    FXBase::Layer* layer = AddLayer("layer");
    EventNode* node = AddNode(layer, "node");
    // Has the same node name in another layer, to show that the events stay within the layer they
    // are meant for.
    EventNode* elsewhere = AddNode(AddLayer("other"), "node");
    struct Step
    {
        const char* call;
        bool visibleAfter;
        std::vector<EventNode::Seen> seen;
    };
    // The steps build on each other, as the layer keeps its visibility from one to the next.
    // SetVisible() would leave false behind even if the missing argument were read as false; the
    // empty event list shows that the call was ignored. Other arguments count by truthiness, so
    // 'yes' shows the layer and 0 hides it.
    const Step steps[] = {
        {"SetVisible(false)", false, {{FXBase::Event::kLayerVisible, 0.0, false, false}}},
        {"SetVisible()", false, {}},
        {"SetVisible('yes')", true, {{FXBase::Event::kLayerVisible, 0.0, false, true}}},
        {"SetVisible(0)", false, {{FXBase::Event::kLayerVisible, 0.0, false, false}}},
        {"SetVisible(1)", true, {{FXBase::Event::kLayerVisible, 0.0, false, true}}},
        {"ResetState()", true, {{FXBase::Event::kResetState, 0.0, false, false}}},
    };
    for (const Step& step : steps)
    {
        node->m_seen.clear();
        EXPECT_EQ(Evaluate(std::string("Document.FindLayer('layer').") + step.call), "undefined") << step.call;
        EXPECT_EQ(layer->IsVisible(), step.visibleAfter) << step.call;
        EXPECT_EQ(node->m_seen, step.seen) << step.call;
    }
    EXPECT_TRUE(elsewhere->m_seen.empty());
}

TEST_F(ScriptObjectsTest, TheUpdateContextReadsAndWritesTheCallsTimesAndNamesItsNodeAndLayer)
{
    FXBase::Layer* layer = AddLayer("layer");
    EventNode* node = AddNode(layer, "caller");
    Scenegraph::RenderContext renderContext;
    // This value and the two after it are exact in binary, so they print in the script without
    // rounding digits.
    renderContext.m_time = 1.25f;
    renderContext.m_sceneTime = 7.5f;
    renderContext.m_timeStep = 0.5f;

    // Writes to Node and Layer are dropped without an error. The strict-mode row matters because
    // assigning to an ordinary read-only property throws there.
    const Case cases[] = {
        {"UpdateContext.LocalTime", "1.25"},
        {"UpdateContext.GlobalTime", "7.5"},
        {"UpdateContext.TimeDelta", "0.5"},
        {"UpdateContext.Layer.GetName()", "layer"},
        {"UpdateContext.Layer.GetNumNodes()", "1"},
        {"(UpdateContext.Node = 5, typeof UpdateContext.Node)", "object"},
        {"(UpdateContext.Layer = null, UpdateContext.Layer.GetName())", "layer"},
        {"(function() { 'use strict'; UpdateContext.Node = 1; return 'no throw'; })()", "no throw"},
    };
    ExpectEvaluations(cases, node, &renderContext);
    // The times come from the render context and the layer from the calling node, so each half
    // still answers when the other is absent.
    const Case withoutNode[] = {
        {"UpdateContext.LocalTime", "1.25"},
        {"UpdateContext.Node", "undefined"},
        {"UpdateContext.Layer", "undefined"},
    };
    ExpectEvaluations(withoutNode, nullptr, &renderContext);
    // Without a render context the three times read 0 and a written one is not remembered:
    // LocalTime is still 0 after the 3.
    const Case withoutRenderContext[] = {
        {"UpdateContext.LocalTime + UpdateContext.GlobalTime + UpdateContext.TimeDelta", "0"},
        {"(UpdateContext.LocalTime = 3, UpdateContext.LocalTime)", "0"},
        {"UpdateContext.Layer.GetName()", "layer"},
    };
    ExpectEvaluations(withoutRenderContext, node, nullptr);

    std::unique_ptr<V8BaseScript> script = Compile(
        "var caller; function Update() { caller = UpdateContext.Node;"
        " UpdateContext.LocalTime = 2.5; UpdateContext.TimeDelta = '0.25'; }");
    ASSERT_TRUE(script->CallUpdate(node, &renderContext, nullptr));
    EXPECT_EQ(renderContext.m_time, 2.5f);
    // The script wrote the string '0.25', which is converted to a number before it is stored.
    EXPECT_EQ(renderContext.m_timeStep, 0.25f);
    EXPECT_EQ(renderContext.m_sceneTime, 7.5f);
    EXPECT_EQ(GlobalFields("caller", 2), (std::vector<std::string>{node->GetGuid(), layer->GetGuid()}));
    // Writing LocalTime and TimeDelta sends no events, in contrast to GlobalTime in the next test.
    EXPECT_TRUE(node->m_seen.empty());

    // A node outside any layer is named with the call's layer.
    auto loose = Core::MakeRefAdopted(new FXBase::Testing::TestEffect());
    loose->GenerateNewGuid();
    v8::Isolate* isolate = V8Engine::Get().GetIsolate();
    // V8 needs an open handle scope for the local handles and an entered context for the objects
    // made below. Both scopes stand before the handles, so they are closed after the last use.
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = m_context.GetHandles().m_context.Get(isolate);
    v8::Context::Scope contextScope(context);
    // Calls the factory directly because the test has to pass a layer that the node does not
    // belong to.
    v8::Local<v8::Object> updateContext = NewUpdateContextObject(context, &renderContext, layer, loose.Get());
    v8::Local<v8::Value> looseNode = updateContext->Get(context, NewName(isolate, "Node")).ToLocalChecked();
    ASSERT_TRUE(looseNode->IsObject());
    EXPECT_EQ(GetFieldText(looseNode.As<v8::Object>(), 0), loose->GetGuid());
    EXPECT_EQ(GetFieldText(looseNode.As<v8::Object>(), 1), layer->GetGuid());
}

TEST_F(ScriptObjectsTest, WritingGlobalTimeSendsATimeEventAndARestartAlsoResetsTheFirstScene)
{
    FXBase::Layer* layer = AddLayer("layer");
    EventNode* node = AddNode(layer, "node");
    // An event's time is 100 times the written value, so 2.5 arrives as 250, and the time event
    // comes before the reset. The restart does not need an exact 0: 0.00005 also causes it, while
    // 2.5 does not. The expected time of that row starts from the float 0.00005f because the value
    // passes through a float, and the exact comparison would show the difference from the double.
    const struct
    {
        const char* value;
        const char* logged;
        float stored;
        std::vector<EventNode::Seen> seen;
    } cases[] = {
        {"0", "0", 0.0f, {{FXBase::Event::kTime, 0.0, true, false}, {FXBase::Event::kResetState, 0.0, true, false}}},
        {"2.5", "2.5", 2.5f, {{FXBase::Event::kTime, 250.0, true, false}}},
        {"'0.00005'", "0.00005", 0.00005f, {{FXBase::Event::kTime, 100.0 * double(0.00005f), true, false},
                                 {FXBase::Event::kResetState, 100.0 * double(0.00005f), true, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        node->m_seen.clear();
        Scenegraph::RenderContext renderContext;
        // Starts at 9, a value no case writes, so a stored 0 can be told from a field left alone.
        renderContext.m_sceneTime = 9.0f;
        // An assignment in JavaScript yields its right-hand side, so the expected text is the
        // value as written; what was stored is checked on the render context.
        EXPECT_EQ(Evaluate(std::string("UpdateContext.GlobalTime = ") + c.value, node, &renderContext), c.logged);
        EXPECT_EQ(renderContext.m_sceneTime, c.stored);
        EXPECT_EQ(node->m_seen, c.seen);
    }

    // Key presses and resets have no render context: nothing is stored or sent.
    std::unique_ptr<V8BaseScript> script =
        Compile("function OnKeyPress(k) { UpdateContext.GlobalTime = 0; UpdateContext.LocalTime = 4;"
                " Log(k + UpdateContext.LocalTime + UpdateContext.GlobalTime); }"
                "function OnReset() { UpdateContext.GlobalTime = 0; Log(UpdateContext.GlobalTime); }");
    // Removes the events of the last case above, so that the final check covers the key press and
    // the reset alone.
    node->m_seen.clear();
    ASSERT_TRUE(script->CallOnKeyPress(node, 'K'));
    ASSERT_TRUE(script->CallOnReset(node));
    // The key arrives as the string "K", so + joins texts: "K" with 0 and 0 gives "K00". The 4
    // written to LocalTime is gone when it is read back.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"K00", "0"}));
    EXPECT_TRUE(node->m_seen.empty());
}

// A document node whose script runs "OnReset" on a reset-state event, as
// the Javascript node does.
class ResettingNode : public EventNode
{
public:
    // Records the event before running the script. The pointer is tested because events may arrive
    // before a test has attached a script or after it has taken it away.
    void HandleEvent(FXBase::Event* event) override
    {
        EventNode::HandleEvent(event);
        if (m_script && event->GetType() == FXBase::Event::kResetState)
            m_script->CallOnReset(this);
    }

    V8BaseScript* m_script = nullptr;
};

// An engine node with one number parameter "x", kept in a float.
class OneNumberEngineNode : public Scenegraph::JavascriptNode
{
public:
    // Runs before the script's function and PullParameters after it, so a script that doubles x
    // turns 1.5 into 3. Neither tests m_script, which must therefore be set before the node is
    // passed to CallUpdate.
    void PushParameters(Scenegraph::RenderContext*) override { m_script->SetGlobalNumber("x", m_value); }
    void PullParameters(Scenegraph::RenderContext*) override { m_value = m_script->GetGlobalNumber("x"); }

    V8BaseScript* m_script = nullptr;
    float m_value = 1.5f;
};

TEST_F(ScriptObjectsTest, AResetRunInsideUpdateLeavesTheOuterCallsObjectsAndParameters)
{
    FXBase::Layer* layer = AddLayer("layer");
    ResettingNode* node = AddNode<ResettingNode>(layer, "node");
    // Writing GlobalTime sends a reset event while Update is still running; the node answers it by
    // calling OnReset in the same script. That inner call has an UpdateContext of its own, and the
    // long Log line checks that the outer call's globals are back afterwards, as the same objects
    // and not as equal copies.
    std::unique_ptr<V8BaseScript> script = Compile(
        "var outer, outerDocument;"
        "function OnReset() { Log('reset ' + UpdateContext.LocalTime + ' ' + UpdateContext.Layer.GetName()); }"
        "function Update() { outer = UpdateContext; outerDocument = Document;"
        "  UpdateContext.GlobalTime = 0;"
        "  Log([UpdateContext.LocalTime, UpdateContext.TimeDelta, UpdateContext.Node === undefined,"
        "       UpdateContext.Layer.GetName(), outer === UpdateContext, outer.LocalTime,"
        "       outerDocument === Document, Document.GetNumLayers()].join('|'));"
        "  UpdateContext.LocalTime = 6; x = x * 2; }");
    node->m_script = script.get();
    OneNumberEngineNode engineNode;
    engineNode.m_script = script.get();
    Scenegraph::RenderContext renderContext;
    renderContext.m_time = 1.25f;
    renderContext.m_sceneTime = 9.0f;
    renderContext.m_timeStep = 0.5f;

    ASSERT_TRUE(script->CallUpdate(node, &renderContext, &engineNode));
    // The reset message comes first because OnReset finishes inside the GlobalTime assignment. Its
    // time is 0, as a reset has no render context, while the outer call still reads its own 1.25.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"reset 0 layer", "1.25|0.5|false|layer|true|1.25|true|1"}));
    EXPECT_EQ(node->m_seen, (std::vector<EventNode::Seen>{{FXBase::Event::kTime, 0.0, true, false},
                                                          {FXBase::Event::kResetState, 0.0, true, false}}));
    // The outer call's writes after the reset reach its render context, and
    // its parameter comes back.
    EXPECT_EQ(renderContext.m_time, 6.0f);
    EXPECT_EQ(renderContext.m_sceneTime, 0.0f);
    // The parameter went in as 1.5 and was doubled once after the reset, so the inner call neither
    // overwrote x nor pulled it early.
    EXPECT_EQ(engineNode.m_value, 3.0f);

    // Once the outer call has ended its object is emptied like any other.
    node->m_script = nullptr;
    // A second script can read outer because both are compiled in the fixture's context and share
    // its globals.
    std::unique_ptr<V8BaseScript> reader = Compile("function Update() { Log(String(outer.LocalTime)); }");
    ASSERT_TRUE(reader->CallUpdate(node, &renderContext, nullptr));
    EXPECT_EQ(Logged(), std::vector<std::string>{"0"});
}

TEST_F(ScriptObjectsTest, ParametersCrossThroughTheGlobalsWhateverTheScriptDoesToTheGlobalObject)
{
    // In each row x goes in as 1.5. In the second, the 7 assigned when the script is compiled is
    // overwritten before Update runs, so 1.5 is logged. A value that is no number, or a getter
    // that throws, comes back as NaN.
    const struct
    {
        const char* source;
        std::vector<std::string> logged;
        float pulled;
    } cases[] = {
        {"function Update() { x = x * 2; }", {}, 3.0f},
        {"var x = 7; function Update() { Log(x); x = 'no number'; }", {"1.5"}, std::nanf("")},
        // The global object keeps its properties when the proxy's prototype
        // is replaced.
        {"Object.setPrototypeOf(this, { x: 10 }); function Update() { Log(x); x = x * 2; }", {"1.5"}, 3.0f},
        {"function Update() { Log(this.x); this.x = 4; }", {"1.5"}, 4.0f},
        // An accessor that throws is skipped silently; the call still runs.
        {"Object.defineProperty(this, 'x', { get() { throw 1; }, set(v) { throw 2; } });"
         "function Update() { Log('ran'); }",
         {"ran"}, std::nanf("")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        // A context for each case keeps a replaced prototype or a throwing accessor from reaching
        // the next one. It is declared before the script so that it is destroyed after it.
        V8Context context;
        std::unique_ptr<V8BaseScript> script = context.CompileScript(c.source);
        ASSERT_NE(script, nullptr);
        // Discards whatever was reported up to here, so that Logged returns only the messages of
        // the update.
        m_reports.Take();
        OneNumberEngineNode engineNode;
        engineNode.m_script = script.get();
        EXPECT_TRUE(script->CallUpdate(nullptr, nullptr, &engineNode));
        EXPECT_EQ(Logged(), c.logged);
        // NaN compares unequal even to itself, so EXPECT_EQ could not pass for these cases.
        if (std::isnan(c.pulled))
            EXPECT_TRUE(std::isnan(engineNode.m_value)) << engineNode.m_value;
        else
            EXPECT_EQ(engineNode.m_value, c.pulled);
    }
}

TEST_F(ScriptObjectsTest, AKeptUpdateContextReadsZeroAndUndefinedInLaterCalls)
{
    EventNode* node = AddNode(AddLayer("layer"), "node");
    // The first call only logs and keeps its object. The second writes to the kept object before
    // reading it, so the zeros show that the writes were dropped as well as that the old times are
    // gone.
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept; function Update() {"
        "  if (kept) { kept.LocalTime = 9; kept.GlobalTime = 0; kept.TimeDelta = 9;"
        "    Log([kept.LocalTime, kept.GlobalTime, kept.TimeDelta, kept.Node, kept.Layer].join('|')); }"
        "  kept = UpdateContext; Log(kept.LocalTime); }");
    Scenegraph::RenderContext renderContext;
    Scenegraph::RenderContext next;
    // Both get the same times, which differ from the 9 and 0 that the script writes, so a write
    // that reached either of them would show.
    for (Scenegraph::RenderContext* times : {&renderContext, &next})
    {
        times->m_time = 3.0f;
        times->m_sceneTime = 4.0f;
        times->m_timeStep = 0.5f;
    }
    ASSERT_TRUE(script->CallUpdate(node, &renderContext, nullptr));
    EXPECT_EQ(Logged(), std::vector<std::string>{"3"});
    ASSERT_TRUE(script->CallUpdate(node, &next, nullptr));
    // The two undefined values for Node and Layer join as empty text after the zeros. The 3 is
    // from the second call's own UpdateContext, which works as usual.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"0|0|0||", "3"}));
    // Neither call's render context took the kept object's writes.
    for (const Scenegraph::RenderContext* written : {&renderContext, &next})
    {
        EXPECT_EQ(written->m_time, 3.0f);
        EXPECT_EQ(written->m_sceneTime, 4.0f);
        EXPECT_EQ(written->m_timeStep, 0.5f);
    }
    // On a live UpdateContext, setting GlobalTime to 0 sends a time event and a reset; on the kept
    // object it sends neither.
    EXPECT_TRUE(node->m_seen.empty());
}

} // namespace
} // namespace Halvenmark::V8
