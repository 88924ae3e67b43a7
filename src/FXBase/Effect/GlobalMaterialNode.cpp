/*
 * Gathers the materials of all other nodes in a layer by name and lets them be edited as one group
 * per name. When this node is selected it builds a copy of the first group found under each name,
 * links the matching groups to it and pushes the copy's values to them; when another node is
 * selected the copies are taken away again. An edit to a copy then travels to its linked groups
 * through OnPropertyChanged. The entries outlive these cycles, so a group's expanded state is
 * remembered. Property queries supply the editor with the choices, widgets and ranges for material
 * properties.
 */
#include "FXBase/Effect/GlobalMaterialNode.h"

#include <algorithm>
#include <cctype>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Effect/HeldPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// The switches of a material group shown as "No" / "Yes" check boxes.
constexpr const char* kSwitches[] = {"Casts Shadows",
                                     "Lit",
                                     "Render Z Only",
                                     "Culling Enabled",
                                     "Subsurface Scatter Enabled",
                                     "Environment Map Enabled",
                                     "Reload Materials From LWO",
                                     "Tessellation Enabled",
                                     "Reflection Enabled",
                                     "Refraction Enabled"};

bool IsSwitch(const std::string& name)
{
    // The comparison is by text, since name is a std::string, and it is case-sensitive.
    return std::find(std::begin(kSwitches), std::end(kSwitches), name) != std::end(kSwitches);
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts are needed because std::tolower is undefined for negative char values, which
        // letters beyond ASCII can have. Names that differ only in case count as equal, and the
        // stable sort then keeps them in the order found.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// The node's group of material groups: "Materials", else "Shared Materials".
PropertyGroup* MaterialsGroupOf(const Node& node)
{
    if (PropertyGroup* group = node.FindGroup(GlobalMaterialNode::kMaterialsGroup))
        return group;
    return node.FindGroup(GlobalMaterialNode::kSharedMaterialsGroup);
}

} // namespace

GlobalMaterialNode::GlobalMaterialNode()
{
    SetName("Global Material Node");
}

GlobalMaterialNode::~GlobalMaterialNode()
{
    ClearMaterialGroups();
    m_entries.clear();
}

bool GlobalMaterialNode::Initialise()
{
    return Effect::Initialise();
}

std::string GlobalMaterialNode::MaterialNameOf(const std::string& groupName)
{
    // Cuts at the last dot: "Ship.Hull" and "Tank.Hull" both give "Hull" and so share one entry,
    // while a name without a dot is used whole.
    const size_t dot = groupName.rfind('.');
    return dot == std::string::npos ? groupName : groupName.substr(dot + 1);
}

void GlobalMaterialNode::HandleEvent(Event* event)
{
    // The base class sees the event first, even a null one; the cast below relies on the type
    // check that follows.
    Effect::HandleEvent(event);
    if (!event || event->GetType() != Event::kSelectionChanged)
        return;
    auto* selection = static_cast<SelectionChangedEvent*>(event);
    if (selection->IsForNode(this))
    {
        // The order matters, as the push works on the links that the rebuild has just made.
        RebuildMaterialList();
        PushGlobalValues();
    }
    else
    {
        ClearMaterialGroups();
    }
}

void GlobalMaterialNode::ClearMaterialGroups()
{
    // The expanded state is read before the groups are removed and the references dropped, as it
    // could not be recovered afterwards. The entries themselves stay, which lets
    // RebuildMaterialList open the same groups again.
    for (const auto& entry : m_entries)
    {
        if (entry->m_globalGroup)
            entry->m_expanded = entry->m_globalGroup->GetExpanded() ? 1 : 0;
    }
    RemoveAllGroups();
    for (const auto& entry : m_entries)
    {
        entry->m_globalGroup = nullptr;
        entry->m_linkedGroups.clear();
        entry->m_linkedNodes.clear();
    }
}

// Matching is exact, so "Hull" and "hull" are two entries. The pointer survives growth of the list
// because each entry is allocated on its own.
GlobalMaterialEntry* GlobalMaterialNode::FindEntry(const std::string& name) const
{
    for (const auto& entry : m_entries)
    {
        if (entry->m_name == name)
            return entry.get();
    }
    return nullptr;
}

Core::Ref<PropertyGroup> GlobalMaterialNode::CopyGroup(PropertyGroup& group, const std::string& name, bool expanded)
{
    Core::Ref<PropertyGroup> copy(group.Clone(), Core::AdoptRef);
    copy->SetName(name);
    copy->SetExpanded(expanded);
    return copy;
}

void GlobalMaterialNode::RebuildMaterialList()
{
    ClearMaterialGroups();
    Layer* layer = GetLayer();
    if (!layer)
        return;
    std::vector<Node*> nodes;
    layer->CollectNodes(nodes);
    std::vector<PropertyGroup*> added;
    for (Node* node : nodes)
    {
        // This node is left out, or it would link to groups of its own.
        PropertyGroup* materials = node && node != this ? MaterialsGroupOf(*node) : nullptr;
        if (!materials)
            continue;
        for (int32_t i = 0; i < materials->GetNumGroups(); ++i)
        {
            PropertyGroup* group = materials->GetSubGroup(i);
            if (!group)
                continue;
            const std::string name = MaterialNameOf(group->GetName());
            GlobalMaterialEntry* entry = FindEntry(name);
            if (!entry)
            {
                m_entries.push_back(std::make_unique<GlobalMaterialEntry>());
                entry = m_entries.back().get();
                entry->m_name = name;
                entry->m_expanded = 0;
            }
            entry->m_linkedGroups.push_back(group);
            entry->m_linkedNodes.push_back(node);
            // Only the first group met under a name is copied, so its values win. If two nodes
            // hold "Hull" with "Object Dissolve" at 0.2 and 0.8, in that order, both are at 0.2
            // once PushGlobalValues has run.
            if (!entry->m_globalGroup)
            {
                entry->m_globalGroup = CopyGroup(*group, name, entry->m_expanded != 0);
                added.push_back(entry->m_globalGroup.Get());
            }
        }
    }
    // Sorting is done on the new groups before they are added, so the order shown ignores case and
    // the order of m_entries does not matter.
    std::stable_sort(added.begin(), added.end(), [](const PropertyGroup* a, const PropertyGroup* b) {
        return LessIgnoringCase(a->GetName(), b->GetName());
    });
    for (PropertyGroup* group : added)
        AddGroup(group);
}

void GlobalMaterialNode::PushGlobalValues()
{
    for (const auto& entry : m_entries)
    {
        // Entries left from an earlier selection may have no group now, because their material is
        // no longer in the layer.
        if (!entry->m_globalGroup)
            continue;
        const size_t pairs = std::min(entry->m_linkedGroups.size(), entry->m_linkedNodes.size());
        for (size_t i = 0; i < pairs; ++i)
        {
            PropertyGroup* linked = entry->m_linkedGroups[i];
            Node* node = entry->m_linkedNodes[i];
            for (int32_t p = 0; p < entry->m_globalGroup->GetNumProperties(); ++p)
            {
                Property* property = entry->m_globalGroup->GetProperty(p);
                // Targets are found by name, so a linked group that lacks a property is simply
                // passed over.
                Property* target = property ? linked->FindPropertyByString(property->GetName()) : nullptr;
                if (!target)
                    continue;
                property->CopyTo(target);
                node->OnPropertyChanged(target);
            }
        }
    }
}

void GlobalMaterialNode::CopyToLinked(GlobalMaterialEntry& entry, Property& property)
{
    Layer* layer = GetLayer();
    const size_t pairs = std::min(entry.m_linkedGroups.size(), entry.m_linkedNodes.size());
    for (size_t i = 0; i < pairs; ++i)
    {
        Node* node = entry.m_linkedNodes[i];
        Property* target = entry.m_linkedGroups[i]->FindPropertyByString(property.GetName());
        if (!target)
            continue;
        property.CopyTo(target);
        node->OnPropertyChanged(target);
        // Without a layer the value is still copied and the node told, but no event goes out.
        if (!layer)
            continue;
        // The document hears of each linked edit twice in a row.
        LayerChangeEvent change;
        change.m_layer = layer;
        change.m_node = node;
        change.m_property = target;
        if (Document* document = Document::GetCurrent())
        {
            document->SendEvent(&change);
            document->SendEvent(&change);
        }
    }
}

void GlobalMaterialNode::OnPropertyChanged(Property* property)
{
    // Envelopes and the changed property are brought up to date before copying, so the linked
    // groups receive the current value.
    UpdateEnvelopes(0.0f, 0.0f);
    if (property)
    {
        property->Update(0.0f, true);
        for (const auto& entry : m_entries)
        {
            // The parent group tells which material was edited; a property outside the global
            // groups matches no entry and goes only to the base class.
            if (entry->m_globalGroup && entry->m_globalGroup.Get() == property->GetParentGroup())
                CopyToLinked(*entry, *property);
        }
    }
    Node::OnPropertyChanged(property);
}

bool GlobalMaterialNode::CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                                bool withSubNodes)
{
    if (destination)
    {
        // Groups the destination lacks are cloned before the base class copies, so they are in
        // place by then. A group whose name already exists there is not added twice.
        for (int32_t i = 0; i < GetNumGroups(); ++i)
        {
            PropertyGroup* group = GetGroup(i);
            if (!group || destination->FindGroupByString(group->GetName()))
                continue;
            Core::Ref<PropertyGroup> copy(group->Clone(), Core::AdoptRef);
            destination->AddGroup(copy.Get());
        }
    }
    return Effect::CopyTo(destination, newGuid, copyLinks, context, withSubNodes);
}

bool GlobalMaterialNode::QueryProperty(PropertyQuery& query)
{
    if (!query.m_property)
        return Effect::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    // A break leaves the switch and hands the query to the base class; a query answered here
    // returns true at once.
    switch (query.m_kind)
    {
    case kQueryOptions:
        if (IsSwitch(name))
            query.m_options = MakeOptions({{"No", 0}, {"Yes", 1}});
        else if (name == "Normal Map Mode")
            query.m_options = MakeOptions({{"Disabled", 0},
                                       {"Normal Mapping", 1},
                                       {"Parallax Mapping", 2},
                                       {"Parallax Occlusion Mapping", 3}});
        else if (name == "Alpha Mode")
            query.m_options = MakeOptions({{"Opaque", 0}, {"Alpha To Coverage", 1}, {"Alpha Blended", 2}});
        else
            break;
        return true;
    case kQueryWidget:
        if (IsSwitch(name))
            query.m_widget = kWidgetSwitch;
        else if (name == "Normal Map Mode" || name == "Alpha Mode")
            query.m_widget = kWidgetChoice;
        else if (name == "Colour")
            query.m_widget = kWidgetColour;
        else
            break;
        return true;
    case kQueryRange:
        if (name == "Object Dissolve")
        {
            query.m_min = 0.0f;
            query.m_max = 1.0f;
        }
        else if (name == "Subdivision Distance")
        {
            query.m_min = 0.0f;
            query.m_max = 1000.0f;
        }
        else
            break;
        return true;
    default:
        break;
    }
    return Effect::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
