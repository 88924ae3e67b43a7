/*
 * Checks a layer precomp node that shows a private copy of another layer. Choose stores a source
 * guid in the node's property; before Initialise that is all it does, while afterwards a new
 * choice makes or releases the copy at once. Events then go through HandleEvent, where a change of
 * the source layer replaces the copy and a reset is passed on into it. The copy is made by class
 * id through the factory manager, so the fixture registers a factory that can make both node
 * classes used here. The event observer counts layer changes so that silent steps can be told from
 * announced ones.
 */
#include "FXBase/Document/LayerPrecompNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

// The layer precomp node: which layers it offers, its private copy of the
// source layer and the events it passes on.

namespace Halvenmark::FXBase {
namespace {

constexpr const char* kPrecompTestClassId = "5E1F0000-0000-4000-8000-0000000000A1";
constexpr const char* kAttributes = "Attributes";

// A precomposition node the factory can make again, counting the events
// that reach it.
class TestPrecomp : public LayerPrecompNode
{
public:
    // The class id set here is the one PrecompQuery answers with, so that a copy of this node is
    // again a TestPrecomp and counts its own resets.
    TestPrecomp()
    {
        EffectClassInfo info;
        info.classId = kPrecompTestClassId;
        SetClassInfo(info);
    }
    // The event is counted before the base class handles it, and it must still reach the base
    // class, which resets the time and forwards the event to the copy.
    void HandleEvent(Event* event) override
    {
        if (event && event->GetType() == Event::kResetState)
            ++m_resets;
        LayerPrecompNode::HandleEvent(event);
    }
    int32_t m_resets = 0;
};

// Answers the factory's questions about its class table, one field of one entry per call. Entry 0
// is the plain link effect, entry 1 the test precomposition, and 0 is the answer for other indexes
// and unknown fields. Each request for the node field creates a new object.
intptr_t PrecompQuery(int32_t field, int32_t index)
{
    if (index == 0)
        return Testing::LinkQuery(field, 0);
    if (index != 1)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kPrecompTestClassId);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Precomp");
    // The cast to Node* comes before the conversion to an integer, so the number carries the
    // address of the Node part. That can differ from the address of the derived object.
    if (field == Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<Node*>(new TestPrecomp()));
    return 0;
}

class LayerPrecompNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A manager left by an earlier test is cleared before this test makes its own. The factory
        // has to be in place before any layer is copied.
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* factory = new Factory();
        factory->SetEffectQuery(&PrecompQuery);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<Document>();
        Document::SetCurrent(m_document.get());
        m_scene = Core::MakeRefAdopted(new Scene());
        m_document->AddScene(m_scene.Get());
        m_own = AddLayer("Own");
        m_source = AddLayer("Source");
        m_other = AddLayer("Other");
        auto shown = Core::MakeRefAdopted(new Testing::LinkEffect());
        shown->SetName("Shown");
        shown->GenerateNewGuid();
        shown->Initialise();
        m_source->AddNode(shown.Get());
        // The maps are rebuilt after the node joins, so that lookups by guid in the source layer
        // find it.
        m_source->RebuildNodeMaps();
        m_node = Core::MakeRefAdopted(new TestPrecomp());
        m_node->GenerateNewGuid();
        // The node has to sit in a layer for "own layer" to mean anything; this is the layer that
        // it must not offer or copy.
        m_own->AddNode(m_node.Get());
        // The observer is attached last, so layer changes sent during the setup do not enter the
        // count.
        m_document->SetEventObserver([this](Event* event) {
            if (event->GetType() == Event::kLayerChange)
                ++m_layerChanges;
        });
    }
    void TearDown() override
    {
        // The observer holds this fixture's address, so it goes before the objects whose release
        // might send events. The document stops being the current one before it is destroyed, and
        // the factory manager outlives the nodes and layers.
        m_document->SetEventObserver({});
        m_node = nullptr;
        m_scene = nullptr;
        Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
        // The lookup is static and would otherwise carry over into the next test.
        Document::SetPrecompSourceLookup({});
    }
    Layer* AddLayer(const char* name)
    {
        // The scene takes the new layer's only reference.
        auto* layer = new Layer();
        layer->SetName(name);
        layer->GenerateGuid();
        m_scene->AddLayer(layer);
        return layer;
    }
    // Before Initialise this acts like loading a saved project, afterwards like an edit by the
    // user. A failed assertion in here returns from this helper only, and the calling test goes
    // on.
    void Choose(LayerPrecompNode& node, const std::string& guid)
    {
        Property* source = node.FindProperty(kAttributes, "Source Layer");
        ASSERT_NE(source, nullptr);
        source->SetValueString(guid);
        source->Update(0.0f, true);
        node.OnPropertyChanged(source);
    }

    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
    Core::Ref<Scene> m_scene;
    Layer* m_own = nullptr;
    Layer* m_source = nullptr;
    Layer* m_other = nullptr;
    Core::Ref<TestPrecomp> m_node;
    int32_t m_layerChanges = 0;
};

TEST_F(LayerPrecompNodeTest, TheOwnLayerIsNotOfferedAndASavedOwnGuidResolvesToNone)
{
    EXPECT_EQ(m_node->GetColour(), 0xDCDCDCu);
    EXPECT_EQ(m_node->GetName(), "Layer Precomp");
    EXPECT_TRUE(m_node->GetExpanded());
    PropertyQuery query;
    query.m_kind = kQueryOptions;
    query.m_property = m_node->FindProperty(kAttributes, "Source Layer");
    ASSERT_TRUE(m_node->QueryProperty(query));
    ASSERT_EQ(query.m_options.size(), 3u);
    EXPECT_EQ(query.m_options[0].key, "0");
    EXPECT_EQ(query.m_options[0].label, "<None>");
    EXPECT_EQ(query.m_options[1].label, "Source");
    EXPECT_EQ(query.m_options[1].key, m_source->GetGuid());
    // Layers are identified by their guid in key, so value holds -1. The fixed choices of "Time
    // Mode" are told apart by value instead.
    EXPECT_EQ(query.m_options[1].value, -1);
    EXPECT_EQ(query.m_options[2].label, "Other");

    Choose(*m_node, m_own->GetGuid());
    // Initialise succeeds even though the saved guid names the node's own layer; the choice merely
    // yields no copy.
    ASSERT_TRUE(m_node->Initialise());
    EXPECT_EQ(m_node->GetPrecompLayer(), nullptr);
}

TEST_F(LayerPrecompNodeTest, ASavedSourceIsCopiedAtInitialiseAndNoneReleasesIt)
{
    Choose(*m_node, m_source->GetGuid());
    // Loading resolves nothing and sends nothing.
    EXPECT_EQ(m_node->GetPrecompLayer(), nullptr);
    EXPECT_EQ(m_layerChanges, 0);
    ASSERT_TRUE(m_node->Initialise());
    Layer* copy = m_node->GetPrecompLayer();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m_source);
    ASSERT_EQ(copy->GetNumNodes(), 1);
    EXPECT_EQ(copy->GetNode(0)->GetName(), "Shown");
    EXPECT_NE(copy->GetNode(0), m_source->GetNode(0));
    // The copied node is a different object but keeps the guid of its original, so a guid alone
    // does not tell the two apart.
    EXPECT_EQ(copy->GetNode(0)->GetGuid(), m_source->GetNode(0)->GetGuid());
    EXPECT_TRUE(copy->IsVisible());

    Choose(*m_node, "0");
    EXPECT_EQ(m_node->GetPrecompLayer(), nullptr);
    // The count runs from the end of SetUp, so making the copy in Initialise and releasing it here
    // send one layer change between them.
    EXPECT_EQ(m_layerChanges, 1);
}

TEST_F(LayerPrecompNodeTest, OnlyAChangeOfTheSourceLayerReplacesTheCopy)
{
    Choose(*m_node, m_source->GetGuid());
    ASSERT_TRUE(m_node->Initialise());
    // This reference keeps the old copy alive. If it were freed, the new copy could be given the
    // same address and the comparison at the end would fail although the copy had been replaced.
    Core::Ref<Layer> first(m_node->GetPrecompLayer());
    LayerChangeEvent unrelated;
    unrelated.m_layer = m_other;
    m_node->HandleEvent(&unrelated);
    EXPECT_EQ(m_node->GetPrecompLayer(), first.Get());
    LayerChangeEvent related;
    related.m_layer = m_source;
    m_node->HandleEvent(&related);
    ASSERT_NE(m_node->GetPrecompLayer(), nullptr);
    EXPECT_NE(m_node->GetPrecompLayer(), first.Get());
}

TEST_F(LayerPrecompNodeTest, ResetZeroesTheTimeAndReachesTheCopy)
{
    // The source shows another precomposition, which the copy duplicates.
    auto inner = Core::MakeRefAdopted(new TestPrecomp());
    inner->GenerateNewGuid();
    // The inner node has to be in the source layer before Initialise, as the copy is taken then.
    // It follows "Shown", which puts its duplicate at index 1.
    m_source->AddNode(inner.Get());
    m_source->RebuildNodeMaps();
    Choose(*m_node, m_source->GetGuid());
    ASSERT_TRUE(m_node->Initialise());
    m_node->SetAccumulatedTime(12.5);
    Layer* copy = m_node->GetPrecompLayer();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetNumNodes(), 2);
    // The cast also shows that the factory made the duplicate as a TestPrecomp, which is what
    // gives it a counter.
    auto* copied = dynamic_cast<TestPrecomp*>(copy->GetNode(1));
    ASSERT_NE(copied, nullptr);
    ResetStateEvent reset;
    m_node->HandleEvent(&reset);
    EXPECT_EQ(m_node->GetAccumulatedTime(), 0.0);
    // The count is exactly one, so the reset is not delivered twice on its way down.
    EXPECT_EQ(copied->m_resets, 1);
}

TEST_F(LayerPrecompNodeTest, PrecompositionsShowingEachOtherCopyOnce)
{
    // The source layer shows the own layer, which shows the source layer.
    auto back = Core::MakeRefAdopted(new TestPrecomp());
    back->GenerateNewGuid();
    m_source->AddNode(back.Get());
    m_source->RebuildNodeMaps();
    Choose(*back, m_own->GetGuid());
    // At this point m_node has no source yet, so the copy of the own layer ends there. The loop
    // closes only when m_node is given the source layer below.
    ASSERT_TRUE(back->Initialise());
    Choose(*m_node, m_source->GetGuid());
    ASSERT_TRUE(m_node->Initialise());
    ASSERT_NE(m_node->GetPrecompLayer(), nullptr);
    // The chain ends: nothing copies without end.
    EXPECT_NE(back->GetPrecompLayer(), nullptr);
}

TEST_F(LayerPrecompNodeTest, QueriesDescribeTheEditors)
{
    struct Case
    {
        const char* name;
        int32_t widget;
    };
    for (const Case& c : {Case{"Source Layer", 3}, Case{"Time Mode", 3}, Case{"Looping", 7},
                          Case{"Preview In Viewport", 7}, Case{"Loop Start Time", 9}})
    {
        PropertyQuery query;
        query.m_kind = kQueryWidget;
        query.m_property = m_node->FindProperty(kAttributes, c.name);
        ASSERT_TRUE(m_node->QueryProperty(query)) << c.name;
        // The two settings that also answer kQueryOptions share one widget number, and the two
        // on/off settings share another.
        EXPECT_EQ(query.m_widget, c.widget) << c.name;
    }
    PropertyQuery exposable;
    exposable.m_kind = kQueryExposable;
    exposable.m_property = m_node->FindProperty(kAttributes, "Source Layer");
    // The return value says that the node answered, not what it answered: the query succeeds while
    // its flag is false. The query without a property further down is the case that is not
    // answered at all.
    ASSERT_TRUE(m_node->QueryProperty(exposable));
    EXPECT_FALSE(exposable.m_kind15Flag);
    PropertyQuery none;
    none.m_kind = kQueryWidget;
    EXPECT_FALSE(m_node->QueryProperty(none));
}

// The exposed-property list is rebuilt when a copy goes or comes, and only
// then: a rebuild under changed settings would show in the list.
TEST_F(LayerPrecompNodeTest, TheExposedListIsRebuiltOnlyWhenACopyGoesOrComes)
{
    // This setting serves as a marker. A rebuild gives one entry while it is true and none while
    // it is false, and changing it does not touch the list by itself. The count therefore tells
    // under which value the last rebuild ran.
    m_document->GetSettings().m_selectLayersSeparately = true;
    Choose(*m_node, m_source->GetGuid());
    ASSERT_TRUE(m_node->Initialise());
    ASSERT_NE(m_node->GetPrecompLayer(), nullptr);
    // Puts the list in a known state of one entry before the first step is judged.
    m_document->RebuildExposedProperties();
    ASSERT_EQ(m_document->GetNumExposedProperties(), 1u);

    // Releasing the copy rebuilds the list.
    m_document->GetSettings().m_selectLayersSeparately = false;
    Choose(*m_node, "0");
    EXPECT_EQ(m_node->GetPrecompLayer(), nullptr);
    EXPECT_EQ(m_document->GetNumExposedProperties(), 0u);

    // No copy before and none after: the list stays as it is.
    m_document->GetSettings().m_selectLayersSeparately = true;
    // No layer, the own layer and an unknown guid all end without a copy. Had one of them caused a
    // rebuild, the marker would have raised the count to 1.
    Choose(*m_node, "0");
    Choose(*m_node, m_own->GetGuid());
    Choose(*m_node, "5E1F0000-0000-4000-8000-00000000FFFF");
    EXPECT_EQ(m_document->GetNumExposedProperties(), 0u);

    // A new copy rebuilds it again.
    Choose(*m_node, m_source->GetGuid());
    ASSERT_NE(m_node->GetPrecompLayer(), nullptr);
    EXPECT_EQ(m_document->GetNumExposedProperties(), 1u);
}

// The settings the derived video node reads, as saved projects name them.
TEST_F(LayerPrecompNodeTest, DeclaresItsSettingsWithTheirDefaults)
{
    struct Case
    {
        const char* name;
        const char* defaultText;
        int32_t type;
    };
    const std::vector<Case> cases = {
        {"Source Layer", "0", Property::kTypeString},
        {"Render Width", "0", Property::kTypeNumber},
        {"Render Height", "0", Property::kTypeNumber},
        {"Preview In Viewport", "0", Property::kTypeNumber},
        {"Preview Alpha In Viewport", "0", Property::kTypeNumber},
        {"Time Mode", "0", Property::kTypeNumber},
        {"Time Offset", "0", Property::kTypeNumber},
        {"Playback Speed", "1", Property::kTypeNumber},
        {"Looping", "0", Property::kTypeNumber},
        {"Loop Start Time", "0", Property::kTypeNumber},
        {"Update Active", "1", Property::kTypeNumber},
    };
    ASSERT_GE(m_node->GetNumGroups(), 1);
    PropertyGroup* group = m_node->GetGroup(0);
    ASSERT_EQ(group->GetName(), kAttributes);
    // The count must match exactly and the loop compares by index, so adding, removing or
    // reordering a setting needs a change in the table above. Stopping here on a mismatch also
    // keeps the indexes in range.
    ASSERT_EQ(group->GetNumProperties(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        Property* property = group->GetProperty(static_cast<int32_t>(i));
        EXPECT_EQ(property->GetName(), cases[i].name);
        EXPECT_EQ(property->GetDefaultText(), cases[i].defaultText) << cases[i].name;
        EXPECT_EQ(property->GetPropertyType(), cases[i].type) << cases[i].name;
    }

    PropertyQuery modes;
    modes.m_kind = kQueryOptions;
    modes.m_property = m_node->FindProperty(kAttributes, "Time Mode");
    ASSERT_TRUE(m_node->QueryProperty(modes));
    std::string labels;
    // Joining value and label into one text checks the numbers, the names and their order in a
    // single comparison.
    for (const PropertyOption& option : modes.m_options)
        labels += std::to_string(option.value) + ":" + option.label + "|";
    EXPECT_EQ(labels, "0:Node Relative|1:Layer Relative|2:Global|3:Use Deltas (Free/Looping)|");

    PropertyQuery alpha;
    alpha.m_kind = kQueryWidget;
    alpha.m_property = m_node->FindProperty(kAttributes, "Preview Alpha In Viewport");
    ASSERT_TRUE(m_node->QueryProperty(alpha));
    EXPECT_EQ(alpha.m_widget, 7);
}

} // namespace
} // namespace Halvenmark::FXBase
