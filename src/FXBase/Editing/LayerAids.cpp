/*
 * Builds the save records a layer keeps beside its nodes and turns selections into property values
 * that can be put back later. A selection set holds node guids and guid, group and property name
 * triples rather than pointers, so each use resolves them again through a node lookup. A preset is
 * filled by Capture from a set's references and written back by Apply, and both skip whatever the
 * lookup can't find. Each Save obtains its stream through LayerStreamOf first and reports failure
 * when there is none.
 */
#include "FXBase/Editing/LayerAids.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"

namespace Halvenmark::FXBase {

Core::Stream* LayerStreamOf(SaveContext* saveContext)
{
    if (!saveContext)
    {
        HM_ERROR() << "invalid saveCtx";
        return nullptr;
    }
    // A missing stream is only logged here; the null still goes back to the caller, so callers
    // must test the result.
    if (!saveContext->GetStream())
        HM_ERROR() << "invalid scriptStream";
    return saveContext->GetStream();
}

namespace {

// Looks the guid up once and leaves it alone when the map lacks it. With A to B and B to C in the
// map, A becomes B, not C, so a map that swaps two guids works.
void RemapGuid(std::string& guid, const std::map<std::string, std::string>& guids)
{
    auto it = guids.find(guid);
    if (it != guids.end())
        guid = it->second;
}

// A null layer gives an empty function, which FindProperty tests before calling; calling an empty
// std::function would throw.
NodeLookup LookupIn(const Layer* layer)
{
    return layer ? layer->Lookup() : NodeLookup();
}

Property* FindProperty(const NodeLookup& findNode, const PropertyReference& reference)
{
    Node* node = findNode ? findNode(reference.nodeGuid) : nullptr;
    return node ? node->FindPropertyByString(reference.groupName, reference.propertyName) : nullptr;
}

} // namespace

// ---- Display group ----------------------------------------------------------------

int32_t DisplayGroup::m_nextKey = 1;

// The post-increment hands out the current counter value, so the first group gets 1 and the
// counter moves to 2.
DisplayGroup::DisplayGroup() : m_key(m_nextKey++) {}

void DisplayGroup::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (iterator)
        iterator->Visit(this);
}

void DisplayGroup::SetKey(int32_t key)
{
    m_key = key;
    // The counter only moves up: with it at 3, setting key 7 makes it 8, and setting key 2
    // afterwards leaves it at 8. Without this, a new group could take a key that was set
    // explicitly.
    m_nextKey = std::max(m_nextKey, key + 1);
}

bool DisplayGroup::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream)
        return false;
    return ProjectText::Write(stream, "\t\t\t<DisplayGroup name=\"%s\" visible=\"%d\" key=\"%d\">\n",
                              {m_name, m_visible, m_key}) &&
           ProjectText::Write(stream, "\t\t\t</DisplayGroup>\n");
}

// ---- Selection set ----------------------------------------------------------------

void SelectionSet::SetNodes(Layer* layer, const std::vector<Node*>& nodes)
{
    m_nodeGuids.clear();
    m_properties.clear();
    m_layer = layer;
    for (Node* node : nodes)
    {
        if (!node)
            continue;
        m_nodeGuids.push_back(node->GetGuid());
        std::vector<Property*> properties;
        node->CollectProperties(properties);
        for (Property* property : properties)
        {
            PropertyGroup* group = property->GetParentGroup();
            // A property without a parent group is kept with an empty group name here, whereas
            // ReferenceOf refuses such a property.
            m_properties.push_back({node->GetGuid(), group ? group->GetName() : std::string(), property->GetName()});
        }
    }
}

// A null layer leaves the node list empty, so the set is cleared and its layer becomes null.
void SelectionSet::SetFromLayer(Layer* layer)
{
    std::vector<Node*> nodes;
    if (layer)
        layer->CollectNodes(nodes);
    SetNodes(layer, nodes);
}

// Records the guid alone; the node's properties join the set only through SetNodes or AddProperty.
void SelectionSet::AddNode(const Node* node)
{
    if (node && !ContainsNode(node))
        m_nodeGuids.push_back(node->GetGuid());
}

void SelectionSet::RemoveNode(const Node* node)
{
    // Erases every copy of the guid, since AddNodeGuid appends without looking for duplicates. The
    // node's property references stay.
    if (node)
        std::erase(m_nodeGuids, node->GetGuid());
}

bool SelectionSet::ContainsNode(const Node* node) const
{
    return node && std::find(m_nodeGuids.begin(), m_nodeGuids.end(), node->GetGuid()) != m_nodeGuids.end();
}

bool SelectionSet::ContainsProperty(const std::string& nodeGuid, const std::string& group,
                                    const std::string& name) const
{
    const PropertyReference reference{nodeGuid, group, name};
    return std::find(m_properties.begin(), m_properties.end(), reference) != m_properties.end();
}

// Climbs from property to group to owner to node, each step passing a null on. A node found at the
// end therefore proves that property and group are not null, which the assignment to out relies
// on. On failure out is left untouched.
bool SelectionSet::ReferenceOf(Property* property, PropertyReference& out)
{
    PropertyGroup* group = property ? property->GetParentGroup() : nullptr;
    PropertyManager* owner = group ? group->GetOwner() : nullptr;
    Node* node = owner ? owner->GetOwnerNode() : nullptr;
    if (!node)
        return false;
    out = {node->GetGuid(), group->GetName(), property->GetName()};
    return true;
}

bool SelectionSet::ContainsProperty(Property* property) const
{
    PropertyReference reference;
    return ReferenceOf(property, reference) &&
           ContainsProperty(reference.nodeGuid, reference.groupName, reference.propertyName);
}

void SelectionSet::AddProperty(Property* property)
{
    PropertyReference reference;
    if (ReferenceOf(property, reference) && !ContainsProperty(property))
        m_properties.push_back(reference);
}

void SelectionSet::RemoveProperty(Property* property)
{
    PropertyReference reference;
    if (!ReferenceOf(property, reference))
        return;
    // Only the first match goes, so a reference appended twice by the string overload of
    // AddProperty needs two calls.
    auto it = std::find(m_properties.begin(), m_properties.end(), reference);
    if (it != m_properties.end())
        m_properties.erase(it);
}

// The caller owns the returned set.
SelectionSet* SelectionSet::Clone() const
{
    auto* set = new SelectionSet();
    set->m_name = m_name;
    set->m_nodeGuids = m_nodeGuids;
    set->m_properties = m_properties;
    return set;
}

void SelectionSet::RemapNodeGuids(const std::map<std::string, std::string>& guids)
{
    for (std::string& guid : m_nodeGuids)
        RemapGuid(guid, guids);
    for (PropertyReference& reference : m_properties)
        RemapGuid(reference.nodeGuid, guids);
}

bool SelectionSet::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream)
        return false;
    bool ok = ProjectText::Write(stream, "\t\t\t<SelectionSet name=\"%s\">\n", {m_name});
    // The &= operator does not short-circuit, so the remaining lines are still attempted after one
    // fails; only the closing tag is held back.
    for (const std::string& guid : m_nodeGuids)
        ok &= ProjectText::Write(stream, "\t\t\t\t<SelectedNode name=\"%s\"/>\n", {guid});
    for (const PropertyReference& r : m_properties)
        ok &= ProjectText::Write(stream,
                                 "\t\t\t\t<SelectedProperty nodeId=\"%s\" groupName=\"%s\" propertyName=\"%s\"/>\n",
                                 {r.nodeGuid, r.groupName, r.propertyName});
    return ok && ProjectText::Write(stream, "\t\t\t</SelectionSet>\n");
}

// ---- Presets ------------------------------------------------------------------------

SelectionSet* SelectionSetProperties::Capture(SelectionSet* set, const NodeLookup& findNode)
{
    // Old entries go before the null check, so capturing from a null set leaves the preset empty.
    // The set is returned as it was passed in, unchanged.
    m_entries.clear();
    if (!set)
        return set;
    for (const PropertyReference& reference : set->GetProperties())
    {
        Property* property = FindProperty(findNode, reference);
        if (!property)
            continue;
        // Compares with the last stored entry only: references P, P, Q, P give entries P, Q, P.
        // Unresolved references were skipped above and don't separate two equal neighbours.
        if (!m_entries.empty() && m_entries.back().reference == reference)
            continue;
        m_entries.push_back({reference, property->GetValueString()});
    }
    return set;
}

SelectionSet* SelectionSetProperties::Capture(SelectionSet* set, const Layer* layer)
{
    return Capture(set, LookupIn(layer));
}

void SelectionSetProperties::Apply(const Layer* layer)
{
    Apply(LookupIn(layer));
}

// Entries are applied in stored order, so when a property occurs twice the later value is set
// last. The entries stay, and the preset can be applied again.
void SelectionSetProperties::Apply(const NodeLookup& findNode)
{
    for (const Entry& entry : m_entries)
        if (Property* property = FindProperty(findNode, entry.reference))
            property->SetValueString(entry.value);
}

void SelectionSetProperties::AddEntry(const std::string& nodeGuid, const std::string& group,
                                      const std::string& name, const std::string& value)
{
    const PropertyReference reference{nodeGuid, group, name};
    // On a repeat of the last entry's property the earlier value is kept and the new one is
    // dropped.
    if (!m_entries.empty() && m_entries.back().reference == reference)
        return;
    m_entries.push_back({reference, value});
}

// Copies through AddEntry, so its rule about equal neighbours holds for the copy too. The caller
// owns the result.
SelectionSetProperties* SelectionSetProperties::Clone() const
{
    auto* preset = new SelectionSetProperties();
    preset->m_name = m_name;
    for (const Entry& entry : m_entries)
        preset->AddEntry(entry.reference.nodeGuid, entry.reference.groupName, entry.reference.propertyName,
                         entry.value);
    return preset;
}

void SelectionSetProperties::RemapNodeGuids(const std::map<std::string, std::string>& guids)
{
    // Only the guid inside each reference changes; captured values and entry order stay as they
    // were.
    for (Entry& entry : m_entries)
        RemapGuid(entry.reference.nodeGuid, guids);
}

bool SelectionSetProperties::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    if (!stream)
        return false;
    bool ok = ProjectText::Write(stream, "\t\t\t<SelectionSetProperties name=\"%s\">\n", {m_name});
    for (const Entry& e : m_entries)
        ok &= ProjectText::Write(
            stream,
            "\t\t\t\t<SelectionSetProperty nodeId=\"%s\" groupName=\"%s\" propertyName=\"%s\" value=\"%s\"/>\n",
            {e.reference.nodeGuid, e.reference.groupName, e.reference.propertyName, e.value});
    return ok && ProjectText::Write(stream, "\t\t\t</SelectionSetProperties>\n");
}

// ---- Cue point ------------------------------------------------------------------------

bool CuePoint::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = LayerStreamOf(saveContext);
    // A null stream short-circuits to false before anything is written.
    return stream && ProjectText::Write(stream, "\t\t\t<CuePoint name=\"%s\" time=\"%d\" />\n", {m_name, m_time});
}

} // namespace Halvenmark::FXBase
