/*
 * Tests the node that gathers the materials of a layer and shows one editable group per material
 * name. Selecting it links same-named groups from different nodes into an entry, builds the shown
 * groups in sorted order and gives the linked groups the values of the first. An edit to a shown
 * property is then passed to the linked groups that have it, and their nodes and the document are
 * told. Selecting another node removes the shown groups but keeps the entries, which remember the
 * expand state. The fixture sends selection events straight to the node and records the document's
 * layer changes.
 */
#include "FXBase/Effect/GlobalMaterialNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::TestEffect;

class TestGlobalMaterialNode : public GlobalMaterialNode
{
public:
    // No engine object stands behind the node, so the tests cover its property side alone.
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
};

// A node keeping material groups under a holder group, as the object and
// imported-scene wrappers do: full material groups, or a small group with
// only the properties named.
class MaterialHolder : public TestEffect
{
public:
    // The holder's name matters: the tests use "Materials" and "Shared Materials", the two under
    // which groups are gathered.
    explicit MaterialHolder(const char* holder) : m_holder(AddNewGroup(holder)) {}

    PropertyGroup* AddMaterial(const std::string& name)
    {
        // Each material is held by unique_ptr, so its address stays the same while the vector
        // grows.
        m_materials.push_back(std::make_unique<MaterialPropertyGroup>());
        m_materials.back()->AddProperties(this, name, m_holder, nullptr);
        return m_materials.back()->GetGroup();
    }
    PropertyGroup* AddSmallMaterial(const std::string& name, const char* property)
    {
        PropertyGroup* group = m_holder->AddNewSubGroup(name);
        // The property is bound to m_smallValue, so a second small material on the same holder
        // would share its storage.
        group->AddFloatProperty(property, "0.5", &m_smallValue);
        return group;
    }

    PropertyGroup* m_holder;
    std::vector<std::unique_ptr<MaterialPropertyGroup>> m_materials;
    float m_smallValue = 0.0f;
};

// Gives null for a null group, an unknown name or a property that isn't a number. Callers that use
// the result directly rely on the property being there.
PropertyNumber* NumberIn(PropertyGroup* group, const char* name)
{
    return group ? dynamic_cast<PropertyNumber*>(group->FindProperty(name)) : nullptr;
}

// Lists names in the order shown, which the sorting and copying tests compare.
std::vector<std::string> ShownGroups(const GlobalMaterialNode& node)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < node.GetNumGroups(); ++i)
        names.push_back(node.GetGroup(i)->GetName());
    return names;
}

class GlobalMaterialNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Document::SetCurrent(&m_document);
        m_document.SetEventObserver([this](Event* event) {
            if (event->GetType() == Event::kLayerChange)
                m_changes.push_back(*static_cast<LayerChangeEvent*>(event));
        });
    }
    void TearDown() override
    {
        // The observer captures the fixture and the current document is one of its members, so
        // both are unhooked before the fixture is destroyed.
        m_document.SetEventObserver(nullptr);
        Document::SetCurrent(nullptr);
    }

    template <typename T, typename... Args>
    T* Add(Args&&... args)
    {
        // The layer keeps its own reference, so the returned pointer stays valid after the local
        // one is gone. The order of these calls also decides which node comes first when materials
        // are merged.
        auto node = Core::MakeRefAdopted(new T(std::forward<Args>(args)...));
        m_layer->AddNode(node.Get());
        return node.Get();
    }
    // Passes the event directly to the global node without changing the document's selection. The
    // global node itself as argument starts the gathering; another node ends it.
    void Select(Node* node)
    {
        SelectionChangedEvent event;
        event.SetSelectedNode(node);
        m_global->HandleEvent(&event);
    }

    Document m_document;
    Core::Ref<Layer> m_layer = Core::MakeRefAdopted(new Layer());
    // The initialiser calls Add, which uses m_layer, so this member must stay declared after it.
    TestGlobalMaterialNode* m_global = Add<TestGlobalMaterialNode>();
    std::vector<LayerChangeEvent> m_changes;
};

TEST_F(GlobalMaterialNodeTest, MaterialNameIsThePartAfterTheLastDot)
{
    const struct
    {
        const char* group;
        const char* material;
    } cases[] = {{"objA.Metal", "Metal"}, {"Metal", "Metal"}, {"a.b.Metal", "Metal"}, {"obj.", ""}};
    // A name without a dot is used whole, "a.b.Metal" is cut at its last dot, and "obj." leaves an
    // empty name.
    for (const auto& c : cases)
        EXPECT_EQ(GlobalMaterialNode::MaterialNameOf(c.group), c.material) << c.group;
}

TEST_F(GlobalMaterialNodeTest, SelectionMergesSameNamedMaterialsAndSortsThemWithoutCase)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    PropertyGroup* aMetal = a->AddMaterial("objA.Metal");
    // Differs from the first material only in case. Merging compares names exactly, so it gets its
    // own entry, although sorting ignores case.
    a->AddMaterial("objA.metal");
    MaterialHolder* b = Add<MaterialHolder>("Shared Materials");
    PropertyGroup* bMetal = b->AddMaterial("objB.Metal");
    MaterialHolder* c = Add<MaterialHolder>("Materials");
    c->AddMaterial("Gamma");
    c->AddMaterial("x.beta");
    c->AddMaterial("y.z.Alpha");
    // With both holders only "Materials" counts.
    MaterialHolder* d = Add<MaterialHolder>("Materials");
    d->AddMaterial("d.Wood");
    MaterialPropertyGroup stone;
    stone.AddProperties(d, "d.Stone", d->AddNewGroup("Shared Materials"), nullptr);

    EXPECT_EQ(m_global->GetNumGroups(), 0);
    Select(m_global);

    // "Metal" and "metal" are equal for the sort and appear in the order they were found. "Stone"
    // is absent because d also has a "Materials" holder.
    EXPECT_EQ(ShownGroups(*m_global), (std::vector<std::string>{"Alpha", "beta", "Gamma", "Metal", "metal", "Wood"}));
    ASSERT_EQ(m_global->GetEntries().size(), 6u);
    // Entries stay in the order of discovery, so "Metal" is at index 0 here while the shown groups
    // begin with "Alpha".
    const GlobalMaterialEntry& metal = *m_global->GetEntries()[0];
    EXPECT_EQ(metal.m_name, "Metal");
    EXPECT_EQ(metal.m_linkedGroups, (std::vector<PropertyGroup*>{aMetal, bMetal}));
    // The two lists run in parallel: the node at an index owns the group at the same index.
    EXPECT_EQ(metal.m_linkedNodes, (std::vector<Node*>{a, b}));
    EXPECT_EQ(m_global->GetEntries()[1]->m_name, "metal");
    EXPECT_EQ(m_global->GetEntries()[1]->m_linkedGroups.size(), 1u);
    // The shown copies start collapsed and carry every material property.
    PropertyGroup* shown = m_global->FindGroup("Metal");
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->GetExpanded());
    EXPECT_EQ(shown->GetNumProperties(), aMetal->GetNumProperties());
}

TEST_F(GlobalMaterialNodeTest, SelectionGivesEveryLinkedGroupTheFirstGroupsValues)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    PropertyGroup* aMetal = a->AddMaterial("objA.Metal");
    MaterialHolder* b = Add<MaterialHolder>("Shared Materials");
    PropertyGroup* bMetal = b->AddMaterial("objB.Metal");
    // The values differ on purpose. Node a was added first, so its 0.3 replaces b's 0.9 as soon as
    // the global node is selected.
    NumberIn(aMetal, "Roughness")->SetChannelValue(0.3f, 0);
    NumberIn(bMetal, "Roughness")->SetChannelValue(0.9f, 0);

    Select(m_global);

    EXPECT_FLOAT_EQ(NumberIn(m_global->FindGroup("Metal"), "Roughness")->GetChannelValue(0), 0.3f);
    // Only Roughness differed, yet the count below equals the whole group, so b is told of
    // properties whose value was already the same.
    EXPECT_FLOAT_EQ(NumberIn(bMetal, "Roughness")->GetChannelValue(0), 0.3f);
    // b heard of every property of its group.
    EXPECT_EQ(b->m_changed.size(), size_t(bMetal->GetNumProperties()));
}

TEST_F(GlobalMaterialNodeTest, AnEditReachesAndNotifiesEveryLinkedNodeThatHasTheProperty)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    PropertyGroup* aMetal = a->AddMaterial("objA.Metal");
    MaterialHolder* b = Add<MaterialHolder>("Shared Materials");
    PropertyGroup* bMetal = b->AddMaterial("objB.Metal");
    MaterialHolder* c = Add<MaterialHolder>("Materials");
    // Joins the "Metal" entry by name but has no Roughness, so the edit below must pass it by.
    PropertyGroup* cMetal = c->AddSmallMaterial("objC.Metal", "Sheen");
    Select(m_global);
    // Selecting has already notified linked nodes, so their records are emptied to leave just the
    // effects of the edit.
    for (TestEffect* node : {static_cast<TestEffect*>(a), static_cast<TestEffect*>(b), static_cast<TestEffect*>(c)})
        node->m_changed.clear();

    PropertyNumber* roughness = NumberIn(m_global->FindGroup("Metal"), "Roughness");
    ASSERT_NE(roughness, nullptr);
    roughness->SetChannelValue(0.7f, 0);
    // Called after the new value is set, because the value now in the shown property is the one
    // handed on to the linked groups.
    m_global->OnPropertyChanged(roughness);

    PropertyNumber* aRoughness = NumberIn(aMetal, "Roughness");
    PropertyNumber* bRoughness = NumberIn(bMetal, "Roughness");
    EXPECT_FLOAT_EQ(aRoughness->GetChannelValue(0), 0.7f);
    EXPECT_FLOAT_EQ(bRoughness->GetChannelValue(0), 0.7f);
    EXPECT_EQ(a->m_changed, (std::vector<Property*>{aRoughness}));
    EXPECT_EQ(b->m_changed, (std::vector<Property*>{bRoughness}));
    EXPECT_TRUE(c->m_changed.empty());
    EXPECT_FLOAT_EQ(NumberIn(cMetal, "Sheen")->GetChannelValue(0), 0.5f);

    // Each linked edit is announced to the document twice in a row.
    ASSERT_EQ(m_changes.size(), 4u);
    // m_changes wasn't cleared after the selection, so a total of four also shows that selecting
    // announced no layer change. Two linked edits, each announced twice, account for all of them.
    const Node* nodes[] = {a, a, b, b};
    const Property* properties[] = {aRoughness, aRoughness, bRoughness, bRoughness};
    for (size_t i = 0; i < m_changes.size(); ++i)
    {
        EXPECT_EQ(m_changes[i].m_layer, m_layer.Get()) << i;
        EXPECT_EQ(m_changes[i].m_node, nodes[i]) << i;
        EXPECT_EQ(m_changes[i].m_property, properties[i]) << i;
    }
}

TEST_F(GlobalMaterialNodeTest, ReselectionKeepsEachGroupsExpandState)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    a->AddMaterial("objA.Metal");
    a->AddMaterial("objA.Wood");
    TestEffect* other = Add<TestEffect>();
    Select(m_global);
    m_global->FindGroup("Metal")->SetExpanded(true);

    Select(other);
    EXPECT_EQ(m_global->GetNumGroups(), 0);
    // The entries survive without links, so they keep no pointers to groups or nodes that could go
    // away while something else is selected.
    ASSERT_EQ(m_global->GetEntries().size(), 2u);
    for (const auto& entry : m_global->GetEntries())
    {
        EXPECT_EQ(entry->m_globalGroup.Get(), nullptr);
        EXPECT_TRUE(entry->m_linkedGroups.empty());
        EXPECT_TRUE(entry->m_linkedNodes.empty());
    }

    Select(m_global);
    // Metal regains the state it had before its group was removed, and Wood was never opened. The
    // count of two shows that the old entries were matched again and not added a second time.
    EXPECT_TRUE(m_global->FindGroup("Metal")->GetExpanded());
    EXPECT_FALSE(m_global->FindGroup("Wood")->GetExpanded());
    EXPECT_EQ(m_global->GetEntries().size(), 2u);
}

TEST_F(GlobalMaterialNodeTest, CopyGivesTheDestinationTheGroupsItLacks)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    a->AddMaterial("objA.Metal");
    a->AddMaterial("objA.Wood");
    Select(m_global);
    auto copy = Core::MakeRefAdopted(new TestGlobalMaterialNode());
    // The destination already has a "Wood" group, so the copy must not add another. "Metal" is
    // appended behind it, which gives Wood, Metal instead of sorted order.
    copy->AddNewGroup("Wood");

    EXPECT_TRUE(m_global->CopyTo(copy.Get(), true, false, nullptr, false));
    EXPECT_EQ(ShownGroups(*copy), (std::vector<std::string>{"Wood", "Metal"}));
    EXPECT_EQ(copy->FindGroup("Metal")->GetNumProperties(), m_global->FindGroup("Metal")->GetNumProperties());
}

TEST_F(GlobalMaterialNodeTest, ShownPropertiesAnswerTheirOptionsWidgetsAndRanges)
{
    MaterialHolder* a = Add<MaterialHolder>("Materials");
    a->AddMaterial("objA.Metal");
    // An additional group in the same holder, with the properties that the cases and range checks
    // below look up under "Extra".
    PropertyGroup* extra = a->m_holder->AddNewSubGroup("objA.Extra");
    float dissolve = 0.0f;
    float distance = 0.0f;
    int32_t tessellation = 0;
    extra->AddFloatProperty("Object Dissolve", "0", &dissolve);
    extra->AddFloatProperty("Subdivision Distance", "0", &distance);
    extra->AddIntProperty("Tessellation Enabled", "0", &tessellation);
    Select(m_global);

    // Builds a fresh query for each question, so no answer carries over from the one before.
    // Groups are looked up by their shown name, such as "Metal" for "objA.Metal".
    auto ask = [&](int32_t kind, const char* group, const char* name) {
        PropertyQuery query;
        query.m_kind = kind;
        query.m_property = m_global->FindProperty(group, name);
        EXPECT_NE(query.m_property, nullptr) << name;
        EXPECT_TRUE(m_global->QueryProperty(query)) << name;
        return query;
    };
    const struct
    {
        const char* group;
        const char* name;
        int32_t widget;
        std::vector<std::string> labels;
    } cases[] = {
        {"Metal", "Lit", 7, {"No", "Yes"}},
        {"Metal", "Casts Shadows", 7, {"No", "Yes"}},
        {"Extra", "Tessellation Enabled", 7, {"No", "Yes"}},
        {"Metal", "Normal Map Mode", 3, {"Disabled", "Normal Mapping", "Parallax Mapping", "Parallax Occlusion Mapping"}},
        {"Metal", "Alpha Mode", 3, {"Opaque", "Alpha To Coverage", "Alpha Blended"}},
        {"Metal", "Colour", 1, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(kQueryWidget, c.group, c.name).m_widget, c.widget);
        // Colour has no labels in the table, so only its widget is checked.
        if (c.labels.empty())
            continue;
        const PropertyQuery options = ask(kQueryOptions, c.group, c.name);
        ASSERT_EQ(options.m_options.size(), c.labels.size());
        for (size_t i = 0; i < c.labels.size(); ++i)
        {
            EXPECT_EQ(options.m_options[i].label, c.labels[i]);
            // An option's value is its position in the list, so "Alpha Blended" has the value 2.
            EXPECT_EQ(options.m_options[i].value, int32_t(i));
        }
    }
    // Ranges are answered per property: the dissolve runs from 0 to 1, the subdivision distance
    // from 0 to 1000, although both were added in the same way.
    const PropertyQuery dissolveRange = ask(kQueryRange, "Extra", "Object Dissolve");
    EXPECT_EQ(dissolveRange.m_min, 0.0f);
    EXPECT_EQ(dissolveRange.m_max, 1.0f);
    const PropertyQuery distanceRange = ask(kQueryRange, "Extra", "Subdivision Distance");
    EXPECT_EQ(distanceRange.m_min, 0.0f);
    EXPECT_EQ(distanceRange.m_max, 1000.0f);
}

} // namespace
} // namespace Halvenmark::FXBase
