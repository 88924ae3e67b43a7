#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Nodes/TextSourceDocumentNodes.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/Scripting/FwdJavascriptNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Text/TextNode.h"
#include "V8/ScriptDocumentFixture.h"
#include "V8/ScriptNodeObject.h"

namespace Halvenmark::V8 {
namespace {

// A node with properties in a top-level group, in a sub-group and of each
// type, and no engine node.
class PathNode : public FXBase::Testing::TestEffect
{
public:
    PathNode()
    {
        AddFloatProperty("Transform", "Position X", "-2.7", &m_positionX);
        AddIntProperty("Transform", "Count", "7", &m_count);
        AddStringProperty("Transform", "Label", "hello", &m_label);
        AddFloatPropertyToSubGroup("A", "B", "x", "3.5", &m_bx);
        AddFloatProperty("A", "x", "9", &m_ax);
    }

    float m_positionX = 0.0f;
    int32_t m_count = 0;
    std::string m_label;
    float m_bx = 0.0f;
    float m_ax = 0.0f;
};

// The same with a top-level group of the empty name, where one-element
// paths look.
class UnnamedGroupNode : public PathNode
{
public:
    UnnamedGroupNode() { AddFloatProperty("", "Position X", "4", &m_unnamedX); }

    float m_unnamedX = 0.0f;
};

constexpr const char* kTextRow = "945BE7AE-E334-4530-9C91-C0E299DF54DB";

class ScriptNodeObjectTest : public Testing::ScriptDocumentFixture
{
protected:
    void SetUp() override
    {
        ScriptDocumentFixture::SetUp();
        m_layer = AddLayer("layer");
    }

    // The text of a call on the Node object of the layer's node of that
    // name, found by the script.
    std::string Call(const std::string& node, const std::string& call)
    {
        return Evaluate("Document.GetLayer(0).FindNode('" + node + "')." + call);
    }

    struct NodeCase
    {
        const char* node;
        const char* call;
        const char* expected;
    };
    template <size_t Count>
    void ExpectCalls(const NodeCase (&cases)[Count])
    {
        for (const NodeCase& c : cases)
            EXPECT_EQ(Call(c.node, c.call), c.expected) << c.node << "." << c.call;
    }

    // A Javascript node with the float parameter "Speed", as the loader
    // makes one.
    FwdFX::FwdJavascriptNode* AddJavascriptNode(const std::string& name)
    {
        auto* node = AddNode<FwdFX::FwdJavascriptNode>(m_layer, name);
        EXPECT_TRUE(node->Initialise());
        FwdFX::Testing::Load(*node, FwdFX::FwdJavascriptNode::kDescriptionProperty, "float;Speed");
        return node;
    }

    FXBase::Layer* m_layer = nullptr;
};

TEST_F(ScriptNodeObjectTest, PathsNameAGroupChainFromTheTopLevelDown)
{
    AddNode<PathNode>(m_layer, "plain");
    AddNode<UnnamedGroupNode>(m_layer, "unnamed");
    const NodeCase cases[] = {
        {"plain", "GetFloat('Transform.Position X')", "-2.700000047683716"},
        {"plain", "GetFloat('A.B.x')", "3.5"},
        {"plain", "GetFloat('A.x')", "9"},
        // Empty elements are dropped.
        {"plain", "GetFloat('.A..B.x.')", "3.5"},
        {"plain", "GetFloat('Transform.Missing.Position X')", "undefined"},
        {"plain", "GetFloat('Position X')", "undefined"},
        {"plain", "GetFloat('transform.Position X')", "undefined"},
        {"plain", "GetFloat('Transform')", "undefined"},
        {"plain", "GetFloat('')", "undefined"},
        {"plain", "GetFloat('...')", "undefined"},
        {"plain", "GetFloat('B.x')", "undefined"},
        // With a top-level group of the empty name, a lone name is its
        // property, and chains start inside it.
        {"unnamed", "GetFloat('Position X')", "4"},
        {"unnamed", "GetFloat('.Position X')", "4"},
        {"unnamed", "GetFloat('Transform.Position X')", "undefined"},
        // A missing group ends the chain: the name after it is not looked
        // up in the unnamed group instead.
        {"unnamed", "GetFloat('Transform.Missing.Position X')", "undefined"},
        {"unnamed", "GetFloat('Missing.Missing.Position X')", "undefined"},
    };
    ExpectCalls(cases);
}

TEST_F(ScriptNodeObjectTest, GettersAnswerByPropertyKindAndNeedATextPath)
{
    PathNode* node = AddNode<PathNode>(m_layer, "node");
    auto* position = static_cast<FXBase::PropertyNumber*>(node->FindProperty("Transform", "Position X"));
    const NodeCase cases[] = {
        {"node", "GetInt('Transform.Position X')", "-2"},
        {"node", "GetInt('Transform.Count') + 0.5", "7.5"},
        {"node", "GetInt('Transform.Count')", "7"},
        {"node", "GetInt(5)", "undefined"},
        {"node", "GetInt()", "undefined"},
        {"node", "GetInt(new String('Transform.Count'))", "undefined"},
        {"node", "GetInt('Transform.Label')", "undefined"},
        {"node", "GetFloat('Transform.Label')", "undefined"},
        {"node", "GetString('Transform.Label')", "hello"},
        {"node", "GetString('Transform.Count')", "7"},
        {"node", "GetString('A.B.x')", "3.500000"},
        {"node", "GetString('A.B.y')", "undefined"},
        {"node", "GetString(1)", "undefined"},
        {"node", "GetName()", "node"},
        {"node", "GetNumChildren()", "0"},
        {"node", "GetStartTime()", "2147483647"},
        {"node", "GetEndTime()", "-2147483648"},
    };
    ExpectCalls(cases);

    // Beyond the 32-bit range the integer stops at its ends; NaN gives 0.
    const struct
    {
        float value;
        const char* expected;
    } extremes[] = {
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {1e20f, "2147483647"},
        {-1e20f, "-2147483648"},
        {std::numeric_limits<float>::infinity(), "2147483647"},
        {2.9999f, "2"},
    };
    for (const auto& extreme : extremes)
    {
        position->SetChannelValue(extreme.value, 0);
        EXPECT_EQ(Call("node", "GetInt('Transform.Position X')"), extreme.expected) << extreme.value;
    }

    node->AddChildLink("{child}");
    node->AddSegment(20, 50);
    node->AddSegment(10, 30);
    EXPECT_EQ(Call("node", "GetNumChildren()"), "1");
    EXPECT_EQ(Call("node", "GetStartTime()"), "10");
    EXPECT_EQ(Call("node", "GetEndTime()"), "50");
}

TEST_F(ScriptNodeObjectTest, SettersChangeTheValueAndTellTheNode)
{
    PathNode* node = AddNode<PathNode>(m_layer, "node");
    FXBase::Property* position = node->FindProperty("Transform", "Position X");
    FXBase::Property* count = node->FindProperty("Transform", "Count");
    FXBase::Property* label = node->FindProperty("Transform", "Label");
    const struct
    {
        const char* call;
        FXBase::Property* property;
        const char* valueAfter;
    } cases[] = {
        {"SetFloat('Transform.Position X', 1.25)", position, "1.250000"},
        {"SetFloat('Transform.Position X', '0.5')", position, "0.500000"},
        {"SetInt('Transform.Count', 3.9)", count, "3"},
        {"SetInt('Transform.Count', -12)", count, "-12"},
        {"SetString('Transform.Label', 'a\\u00e9b')", label, "a\xc3\xa9" "b"},
        {"SetString('Transform.Count', '42')", count, "42"},
    };
    for (const auto& c : cases)
    {
        node->m_changed.clear();
        EXPECT_EQ(Call("node", c.call), "undefined") << c.call;
        EXPECT_EQ(c.property->GetValueString(), c.valueAfter) << c.call;
        EXPECT_EQ(node->m_changed, std::vector<FXBase::Property*>{c.property}) << c.call;
    }
    // The node's update has written the notified values into its members.
    EXPECT_EQ(node->m_count, 42);
    EXPECT_EQ(node->m_label, "a\xc3\xa9" "b");

    // Nothing changes, and nobody is told, without a value, with a path of
    // the wrong kind or no path.
    const char* ignored[] = {
        "SetFloat('Transform.Position X')",
        "SetFloat('Transform.Label', 2)",
        "SetInt('Transform.Label', 2)",
        "SetInt(5, 2)",
        "SetString('Transform.Missing', 'x')",
        "SetString('Transform.Label')",
        // A value whose conversion throws is no value.
        "SetFloat('Transform.Position X', { valueOf: function() { throw 1; } })",
        "SetInt('Transform.Count', { valueOf: function() { throw 1; } })",
        "SetString('Transform.Label', { toString: function() { throw 1; } })",
    };
    node->m_changed.clear();
    for (const char* call : ignored)
        EXPECT_EQ(Call("node", call), "undefined") << call;
    EXPECT_TRUE(node->m_changed.empty());
    EXPECT_EQ(position->GetValueString(), "0.500000");
    EXPECT_EQ(label->GetValueString(), "a\xc3\xa9" "b");
    EXPECT_EQ(count->GetValueString(), "42");
}

TEST_F(ScriptNodeObjectTest, SetStringOnAJavascriptParameterReachesItsEnvelope)
{
    FwdFX::FwdJavascriptNode* node = AddJavascriptNode("script");
    FXBase::Property* speed = node->FindProperty(FwdFX::FwdJavascriptNode::kParameters, "Speed");
    ASSERT_NE(speed, nullptr);
    Scenegraph::Envelope* envelope = node->GetNode().FindEnvelope("Speed");
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->GetValue(), 0.0f);

    EXPECT_EQ(Call("script", "SetString('Parameters.Speed', '0.5')"), "undefined");
    EXPECT_EQ(speed->GetValueString(), "0.500000");
    // Told of the change, the node has bound the new value to its engine
    // envelope.
    EXPECT_EQ(envelope->GetValue(), 0.5f);
    EXPECT_EQ(Call("script", "GetFloat('Parameters.Speed')"), "0.5");
}

TEST_F(ScriptNodeObjectTest, EnvelopeValuesAreTheEngineNodesAndASetHoldsUntilTheNextEvaluation)
{
    FwdFX::FwdJavascriptNode* node = AddJavascriptNode("script");
    AddNode<PathNode>(m_layer, "plain");
    Scenegraph::Envelope* envelope = node->GetNode().FindEnvelope("Speed");
    ASSERT_NE(envelope, nullptr);
    envelope->m_currentValue = 1.5f;

    const NodeCase cases[] = {
        {"script", "GetEnvelopeValue('Speed')", "1.5"},
        {"script", "GetEnvelopeValue('speed')", "undefined"},
        {"script", "GetEnvelopeValue(1)", "undefined"},
        {"script", "GetEnvelopeValue()", "undefined"},
        {"script", "SetEnvelopeValue('Speed')", "undefined"},
        {"script", "SetEnvelopeValue('Missing', 3)", "undefined"},
        {"script", "SetEnvelopeValue('Speed', { valueOf: function() { throw 1; } })", "undefined"},
        // No engine node, no envelopes.
        {"plain", "GetEnvelopeValue('Speed')", "undefined"},
        {"plain", "SetEnvelopeValue('Speed', 2)", "undefined"},
    };
    ExpectCalls(cases);
    EXPECT_EQ(envelope->GetValue(), 0.0f);
    EXPECT_EQ(envelope->GetCurrentValue(), 1.5f);

    EXPECT_EQ(Call("script", "SetEnvelopeValue('Speed', 0.25)"), "undefined");
    EXPECT_EQ(envelope->GetValue(), 0.25f);
    EXPECT_EQ(envelope->GetCurrentValue(), 0.25f);
    EXPECT_EQ(Call("script", "GetEnvelopeValue('Speed')"), "0.25");

    // The next evaluation takes the property's value again.
    node->FindProperty(FwdFX::FwdJavascriptNode::kParameters, "Speed")->SetValueString("2");
    node->OnPropertyChanged(node->FindProperty(FwdFX::FwdJavascriptNode::kParameters, "Speed"));
    Scenegraph::RenderContext renderContext;
    node->GetNode().UpdateEnvelopes(renderContext, 0.0f, 0);
    EXPECT_EQ(Call("script", "GetEnvelopeValue('Speed')"), "2");
}

TEST_F(ScriptNodeObjectTest, WorldPositionIsTheEngineNodesTranslation)
{
    FwdFX::FwdJavascriptNode* node = AddJavascriptNode("script");
    AddNode<PathNode>(m_layer, "plain");
    Core::Matrix& world = node->GetNode().m_worldMatrix;
    world.m[3][0] = 1.5f;
    world.m[3][1] = -2.0f;
    world.m[3][2] = 0.25f;
    world.m[0][3] = 7.0f;
    const Case cases[] = {
        {"JSON.stringify(Document.GetLayer(0).FindNode('script').GetWorldPosition())", "[1.5,-2,0.25]"},
        {"Array.isArray(Document.GetLayer(0).FindNode('script').GetWorldPosition())", "true"},
        {"Document.GetLayer(0).FindNode('plain').GetWorldPosition()", "undefined"},
    };
    ExpectEvaluations(cases);
}

TEST_F(ScriptNodeObjectTest, SetTextReplacesATextNodesTextOnly)
{
    Core::Ref<FXBase::Node> made = FwdFX::Testing::CreateRowOf(kTextRow);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->Initialise());
    FXBase::Node* textNode = AddMadeNode(m_layer, "text", made);
    auto* engine = dynamic_cast<Scenegraph::TextNode*>(textNode->GetEngineNode());
    ASSERT_NE(engine, nullptr);
    AddJavascriptNode("script");

    const struct
    {
        const char* call;
        std::wstring text;
    } cases[] = {
        {"SetText('Plain ASCII ~')", L"Plain ASCII ~"},
        {"SetText('gr\\u00fc\\u00dfe \\u20ac')", L"gr\u00fc\u00dfe \u20ac"},
        {"SetText('\\ud83d\\ude00')", std::wstring(1, static_cast<wchar_t>(0x1F600))},
        // A lone surrogate has no UTF-8 form: it arrives as U+FFFD.
        {"SetText('a\\ud800b')", L"a\uFFFDb"},
        {"SetText('')", L""},
        // Anything but a string changes nothing.
        {"SetText(5)", L""},
        {"SetText()", L""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Call("text", c.call), "undefined") << c.call;
        EXPECT_EQ(engine->GetText(), c.text) << c.call;
    }
    EXPECT_EQ(Call("script", "SetText('not a text node')"), "undefined");
    EXPECT_EQ(Call("script", "GetFloat('Parameters.Speed')"), "0");
}

TEST_F(ScriptNodeObjectTest, AsRSSFeedNodeAnswersOnlyForFeedNodes)
{
    auto* feed = AddNode<FXBase::RSSFeedNode>(m_layer, "feed");
    AddJavascriptNode("script");
    std::unique_ptr<V8BaseScript> script = Compile(
        "var feed, none; function Update() {"
        "  feed = Document.GetLayer(0).FindNode('feed').AsRSSFeedNode();"
        "  none = Document.GetLayer(0).FindNode('script').AsRSSFeedNode();"
        "  Log([typeof feed, none, typeof feed.GetNumEntries, typeof feed.SetText, feed.GetName()].join('|')); }");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    EXPECT_EQ(Logged(), std::vector<std::string>{"object||function|undefined|feed"});
    EXPECT_EQ(GlobalFields("feed", 2), (std::vector<std::string>{feed->GetGuid(), m_layer->GetGuid()}));
    // Node objects have no feed functions.
    EXPECT_EQ(Call("feed", "GetNumEntries"), "undefined");
}

TEST_F(ScriptNodeObjectTest, AKeptNodeObjectAnswersNeutrallyOnceItsNodeIsGone)
{
    PathNode* node = AddNode<PathNode>(m_layer, "node");
    AddNode<PathNode>(m_layer, "other");
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept; function Update() { if (!kept) kept = Document.GetLayer(0).FindNode('node');"
        "  Log([kept.GetName(), kept.GetNumChildren(), kept.GetStartTime(), kept.GetFloat('A.x'),"
        "       kept.GetString('Transform.Label'), kept.SetFloat('A.x', 1), kept.AsRSSFeedNode()].join('|')); }");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    ASSERT_TRUE(m_layer->DeleteNode(node));
    m_layer->RebuildNodeMaps();
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"node|0|2147483647|9|hello||", "|0|0||||"}));
    // A receiver that is no Node object names nothing.
    EXPECT_EQ(Call("other", "GetName.call(Document)"), "");
    EXPECT_EQ(Call("other", "GetFloat.call({}, 'A.x')"), "undefined");
    EXPECT_EQ(Call("other", "GetFloat('A.x')"), "9");
}

// The objects keep the texts of their guids and paths between calls, found
// by the string they came from. More nodes and paths than are kept, taken
// in turn, each answer for themselves; paths made anew on every call and a
// path too long to keep find what their text names. A node deleted between
// two calls answers neutrally, and a node later put in its place under the
// same guid answers for itself: every call finds what a fresh look-up
// would.
TEST_F(ScriptNodeObjectTest, KeptTextsNameOnlyTheirOwnStringsAndEveryCallLooksTheNodeUpAgain)
{
    constexpr int kNodes = 12;
    std::vector<PathNode*> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(AddNode<PathNode>(m_layer, "n" + std::to_string(i)));
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept = [];"
        "var paths = ['A.x', 'A.B.x', 'Transform.Position X', 'A..x', '.A.x', 'A.x.', 'A.B..x', 'A.Missing',"
        "             '..A.B.x', 'x', 'A'];"
        "function Update() {"
        "  if (!kept.length) for (var i = 0; i < 12; ++i) kept.push(Document.GetLayer(0).FindNode('n' + i));"
        "  for (var i = 0; i < 12; ++i) kept[i].SetFloat('A.x', i);"
        "  var out = [];"
        "  for (var round = 0; round < 2; ++round)"
        "    for (var i = 0; i < 12; ++i) out.push(kept[i].GetFloat('A.x'));"
        "  Log(out.join(','));"
        "  out = [];"
        "  for (var round = 0; round < 2; ++round)"
        "    for (var p of paths) out.push(kept[1].GetFloat(p.split('').join('')), kept[1].GetFloat(p));"
        "  out.push(kept[1].GetFloat('A.' + '.'.repeat(300) + 'x'));"
        "  Log(out.join(','));"
        "}");
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    const std::string own = "0,1,2,3,4,5,6,7,8,9,10,11";
    const std::string onePaths = "1,1,3.5,3.5,-2.700000047683716,-2.700000047683716,1,1,1,1,1,1,3.5,3.5,,,3.5,3.5,,,,";
    EXPECT_EQ(Logged(), (std::vector<std::string>{own + "," + own, onePaths + "," + onePaths + ",1"}));

    const std::string guid = nodes[2]->GetGuid();
    ASSERT_TRUE(m_layer->DeleteNode(nodes[2]));
    m_layer->RebuildNodeMaps();
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    const std::string withoutTwo = "0,1,,3,4,5,6,7,8,9,10,11";
    std::vector<std::string> logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], withoutTwo + "," + withoutTwo);

    PathNode* replacement = AddNode<PathNode>(m_layer, "replacement");
    replacement->SetGuid(guid);
    m_layer->RebuildNodeMaps();
    ASSERT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
    logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], own + "," + own);
    auto* replaced = static_cast<FXBase::PropertyNumber*>(replacement->FindPropertyByString("A", "x"));
    EXPECT_FLOAT_EQ(replaced->GetChannelValue(0), 2.0f);
}

// A kept object finds its node without looking it up again only while the
// current document's first scene, its layer map and the layer's node map
// are as they were: a layer given another guid or deleted, a switch of the
// current document and a node map rebuilt without the node each make the
// object answer as a fresh look-up would, and a layer and node put back
// under the same guids are found again.
TEST_F(ScriptNodeObjectTest, AKeptNodeIsFoundAgainOnlyWhileTheMapsThatFoundItStand)
{
    AddNode<PathNode>(m_layer, "node");
    FXBase::Layer* other = AddLayer("other");
    PathNode* second = AddNode<PathNode>(other, "second");
    const std::string otherGuid = other->GetGuid();
    const std::string secondGuid = second->GetGuid();
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept, second; function Update() {"
        "  if (!kept) { kept = Document.GetLayer(0).FindNode('node'); second = Document.GetLayer(1).FindNode('second'); }"
        "  Log([kept.GetName(), second.GetName(), second.GetFloat('A.x')].join('|')); }");
    const auto names = [&] {
        EXPECT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
        std::vector<std::string> logged = Logged();
        return logged.size() == 1 ? logged[0] : "(" + std::to_string(logged.size()) + " messages)";
    };
    EXPECT_EQ(names(), "node|second|9");
    EXPECT_EQ(names(), "node|second|9");

    other->SetGuid("another guid");
    m_scene->RebuildLayerMap();
    EXPECT_EQ(names(), "node||");
    other->SetGuid(otherGuid);
    m_scene->RebuildLayerMap();
    EXPECT_EQ(names(), "node|second|9");

    FXBase::Document* document = FXBase::Document::GetCurrent();
    FXBase::Document::SetCurrent(nullptr);
    EXPECT_EQ(names(), "||");
    FXBase::Document::SetCurrent(document);
    EXPECT_EQ(names(), "node|second|9");

    // Moved out of the layer's map while it lives on elsewhere.
    Core::Ref<FXBase::Node> moved(second);
    ASSERT_TRUE(other->RemoveNode(second));
    Core::Ref<FXBase::Node> listReference(second, Core::AdoptRef);
    other->RebuildNodeMaps();
    EXPECT_EQ(names(), "node||");

    ASSERT_TRUE(m_scene->DeleteLayer(other));
    EXPECT_EQ(names(), "node||");
    FXBase::Layer* again = AddLayer("again");
    again->SetGuid(otherGuid);
    m_scene->RebuildLayerMap();
    PathNode* replacement = AddNode<PathNode>(again, "replacement");
    replacement->SetGuid(secondGuid);
    again->RebuildNodeMaps();
    EXPECT_EQ(names(), "node|replacement|9");
}

// A kept Node object calling the same path strings finds the property it
// found before only while nothing that a path resolves through has changed:
// after a property or group is renamed, removed or added, and after the
// node is deleted and another put in its place under its guid, each path
// answers exactly what a fresh look-up of the node and the path answers.
TEST_F(ScriptNodeObjectTest, AKeptPathAnswersAsAFreshLookUpAfterEveryChangeOfWhatItNames)
{
    PathNode* node = AddNode<PathNode>(m_layer, "node");
    const std::string guid = node->GetGuid();
    const std::vector<std::string> paths = {"A.x", "A.y", "C.x", "A.B.x", "Position X"};
    std::unique_ptr<V8BaseScript> script = Compile(
        "var kept; var paths = ['A.x', 'A.y', 'C.x', 'A.B.x', 'Position X'];"
        "function Update() { if (!kept) kept = Document.GetLayer(0).FindNode('node');"
        "  Log(paths.map(function(p) { return String(kept.GetFloat(p)); }).join(',')); }");
    const auto kept = [&] {
        EXPECT_TRUE(script->CallUpdate(nullptr, nullptr, nullptr));
        std::vector<std::string> logged = Logged();
        return logged.size() == 1 ? logged[0] : "(" + std::to_string(logged.size()) + " messages)";
    };
    // The node found by its guid now and each path walked on it.
    const auto fresh = [&] {
        const FXBase::Node* current = m_layer->FindNodeByGuid(guid);
        std::string text;
        for (const std::string& path : paths)
        {
            auto* number =
                static_cast<FXBase::PropertyNumber*>(current ? FindPropertyByPath(*current, path) : nullptr);
            std::ostringstream value;
            if (number)
                value << number->GetChannelValue(0);
            else
                value << "undefined";
            text += (text.empty() ? "" : ",") + value.str();
        }
        return text;
    };
    float addedX = 0.0f;
    float unnamedX = 0.0f;
    const auto groupA = [&] { return m_layer->FindNodeByGuid(guid)->FindGroupByString("A"); };
    const struct
    {
        const char* change;
        std::function<void()> apply;
        const char* expected;
    } kChanges[] = {
        {"none", [] {}, "9,undefined,undefined,3.5,undefined"},
        {"property renamed", [&] { groupA()->FindPropertyByString("x")->SetName("y"); },
         "undefined,9,undefined,3.5,undefined"},
        {"property renamed back", [&] { groupA()->FindPropertyByString("y")->SetName("x"); },
         "9,undefined,undefined,3.5,undefined"},
        {"group renamed", [&] { groupA()->SetName("C"); }, "undefined,undefined,9,undefined,undefined"},
        {"group renamed back",
         [&] { m_layer->FindNodeByGuid(guid)->FindGroupByString("C")->SetName("A"); },
         "9,undefined,undefined,3.5,undefined"},
        {"property removed",
         [&] { ASSERT_TRUE(groupA()->RemoveAndReleaseProperty(groupA()->FindPropertyByString("x"))); },
         "undefined,undefined,undefined,3.5,undefined"},
        {"matching property added", [&] { groupA()->AddFloatProperty("x", "5", &addedX); },
         "5,undefined,undefined,3.5,undefined"},
        {"sub-group removed",
         [&] { ASSERT_TRUE(groupA()->RemoveAndReleaseSubGroup(groupA()->FindSubGroupByString("B"))); },
         "5,undefined,undefined,undefined,undefined"},
        // Chains now start inside the unnamed group.
        {"unnamed group added",
         [&] { m_layer->FindNodeByGuid(guid)->AddFloatProperty("", "Position X", "6", &unnamedX); },
         "undefined,undefined,undefined,undefined,6"},
        {"unnamed group removed",
         [&] {
             FXBase::Node* current = m_layer->FindNodeByGuid(guid);
             ASSERT_TRUE(current->RemoveAndReleaseGroup(current->FindGroupByString("")));
         },
         "5,undefined,undefined,undefined,undefined"},
        {"node deleted", [&] {
             ASSERT_TRUE(m_layer->DeleteNode(m_layer->FindNodeByGuid(guid)));
             m_layer->RebuildNodeMaps();
         },
         "undefined,undefined,undefined,undefined,undefined"},
        {"another node under its guid", [&] {
             AddNode<PathNode>(m_layer, "node")->SetGuid(guid);
             m_layer->RebuildNodeMaps();
         },
         "9,undefined,undefined,3.5,undefined"},
    };
    for (const auto& c : kChanges)
    {
        SCOPED_TRACE(c.change);
        // Twice before the change, so that the paths are kept.
        kept();
        kept();
        c.apply();
        EXPECT_EQ(fresh(), c.expected);
        EXPECT_EQ(kept(), c.expected);
        EXPECT_EQ(kept(), c.expected);
    }
}

} // namespace
} // namespace Halvenmark::V8
