/*
 * Implements a node that holds sub-nodes and shows chosen parts of them as its own. Its transform
 * and inherit properties reach the engine node through UpdateEngineNode, which runs in Initialise
 * and again on property changes after that. Behind its own property groups it appends groups that
 * borrow the sub-nodes' group-visible properties, rebuilt at initialisation, after layer changes
 * and after a copy with sub-nodes. Connectors and internal parent links refer to nodes by guid, so
 * copying and merging have to map those guids, and saving writes them as XML.
 */
#include "FXBase/Document/GroupNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kTransformGroup = "Transform";
constexpr const char* kInheritGroup = "Inherit Transform Channels";
// The declaration order, which also fixes each channel's bit in the inherit mask: heading is bit 3
// and pitch is bit 4. Reordering the names would change which engine channel a switch controls.
constexpr const char* kChannelNames[9] = {"Position X",       "Position Y",    "Position Z",
                                          "Rotation Heading", "Rotation Pitch", "Rotation Bank",
                                          "Scale X",          "Scale Y",        "Scale Z"};
// The engine envelopes are bound in this order.
constexpr const char* kBindOrder[9] = {"Position X",    "Position Y",       "Position Z",
                                       "Rotation Pitch", "Rotation Heading", "Rotation Bank",
                                       "Scale X",       "Scale Y",          "Scale Z"};
// The nine low bits, one for each channel name: (1 << 9) - 1 = 511 = 0x1FF.
constexpr uint32_t kInheritChannelBits = 0x1FF;

// Erases at most one link over a whole series of calls. The caller passes the same flag for each
// list, and once a match has gone the remaining calls do nothing. Both the guid and the sub-node
// id have to match.
void RemoveFirst(std::vector<ChildLink>& links, const std::string& guid, const std::string& subNodeId, bool& done)
{
    if (done)
        return;
    auto it = std::find_if(links.begin(), links.end(), [&](const ChildLink& l) {
        return l.guid == guid && l.subNodeId == subNodeId;
    });
    if (it != links.end())
    {
        links.erase(it);
        done = true;
    }
}

bool HasLink(const std::vector<ChildLink>& links, const std::string& guid, const std::string& subNodeId)
{
    return std::any_of(links.begin(), links.end(),
                       [&](const ChildLink& l) { return l.guid == guid && l.subNodeId == subNodeId; });
}

// An empty string stands for the node itself, as opposed to one of its child records; links are
// stored and compared with that convention.
std::string UidOf(const Node* node, const Node::ChildNode* record)
{
    return node && record ? node->GetChildNodeUid(record) : std::string();
}

// The link modes of a connector's lists, as the project file numbers them.
void WriteLinks(Core::Stream* stream, const GroupConnector& connector)
{
    // The mode serves both as index into the lists and as the number in the file, so renumbering
    // these constants would change the meaning of saved projects. Input lists follow with their
    // own numbers, counted up from kLinkInsideInput.
    for (int32_t mode = kLinkInsideChild; mode <= kLinkOutsideParent; ++mode)
        for (const ChildLink& link : connector.links[mode])
            if (!link.subNodeId.empty())
                ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\" childId=\"%s\"/>\n",
                                   {mode, link.guid, link.subNodeId});
            else
                ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\"/>\n", {mode, link.guid});
    for (int32_t list = kInputInside; list <= kInputOutside; ++list)
        for (const InputLink& link : connector.inputLinks[list])
            WriteConnectorInputLink(stream, kLinkInsideInput + list, link);
}

} // namespace

// The childId attribute is written only when there is one, so a link to the node itself carries
// just its guid and input name.
void WriteConnectorInputLink(Core::Stream* stream, int32_t mode, const InputLink& link)
{
    if (!link.childId.empty())
        ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\" childId=\"%s\" inputName=\"%s\"/>\n",
                           {mode, link.guid, link.childId, link.inputName});
    else
        ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\" inputName=\"%s\"/>\n",
                           {mode, link.guid, link.inputName});
}

GroupNode::GroupNode()
{
    SetName("Group");
    SetNodeShape(kShape);
    SetColour(kColour);
    EffectClassInfo info;
    info.classId = kClassId;
    info.name = "Group";
    info.colour = kColour;
    info.nodeShape = kShape;
    SetClassInfo(info);
    DeclareProperties();
}

GroupNode::~GroupNode()
{
    // The appended groups hold properties that belong to sub-nodes, so they are emptied here,
    // before the base class takes down the rest.
    ClearGroupVisibleGroups();
}

void GroupNode::DeclareProperties()
{
    // Position and rotation start at 0 and scale at 1, so a new group leaves its content where it
    // is.
    const char* defaults[9] = {"0", "0", "0", "0", "0", "0", "1", "1", "1"};
    // Storage keeps pitch before heading; the declaration order does not.
    float* storage[9] = {&m_transform[0], &m_transform[1], &m_transform[2], &m_transform[4], &m_transform[3],
                         &m_transform[5], &m_transform[6], &m_transform[7], &m_transform[8]};
    // Name i goes with storage[i], not with m_transform[i]: "Rotation Heading" is channel 3 but
    // writes m_transform[4], and "Rotation Pitch" is channel 4 but writes m_transform[3].
    for (int32_t i = 0; i < 9; ++i)
        AddFloatProperty(kTransformGroup, kChannelNames[i], defaults[i], storage[i]);
    for (int32_t i = 0; i < 9; ++i)
        AddIntProperty(kInheritGroup, kChannelNames[i], "1", &m_inherit[i]);
    AddIntProperty(kInheritGroup, "World Position Only", "0", &m_worldPositionOnly);
    AddIntProperty(kInheritGroup, "Inherit Time", "1", &m_inheritTime);
    for (int32_t i = 0; i < GetNumGroups(); ++i)
        GetGroup(i)->SetExpanded(false);
}

// ---- Frame and engine node ------------------------------------------------------------

uint32_t GroupNode::InheritBits() const
{
    // Only the exact value 1 sets a bit. With the three position switches at 1 and the others at 0
    // the result is 1 + 2 + 4 = 7; with all nine at 1 it is 0x1FF.
    uint32_t bits = 0;
    for (int32_t i = 0; i < 9; ++i)
        if (m_inherit[i] == 1)
            bits |= 1u << i;
    return bits;
}

// Looks up both sides by channel name, so the property's envelope and the engine's are paired
// correctly although the two orders differ.
void GroupNode::BindTransform(Scenegraph::Node* node)
{
    for (const char* name : kBindOrder)
        BindPropertyEnvelope(kTransformGroup, name, 0, node->GetEnvelope(name));
}

bool GroupNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engineNode);
    m_engineNode.SetStartTime(GetTime().GetStartFrame());
    m_engineNode.SetEndTime(GetTime().GetEndFrame());
    BindTransform(&m_engineNode);
    m_engineNode.m_inheritMask = (m_engineNode.m_inheritMask & ~kInheritChannelBits) | InheritBits();
    // From here on OnPropertyChanged passes changes to the engine node; changes made earlier are
    // picked up by the UpdateEngineNode call above.
    m_initialised = true;
    RebuildGroupVisibleProperties();
    return Effect::Initialise();
}

// Brings name, envelopes and inherit settings of an engine node in line with the properties. Null
// means the group's own engine node, and if there is none either, only the envelopes are updated.
// A target that is not transformable still gets its inherit mask and time.
void GroupNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    UpdateEnvelopes(0.0f, 0.0f);
    Scenegraph::BaseNode* target = engineNode ? engineNode : GetEngineNode();
    if (!target)
        return;
    if (Scenegraph::Node* node = Scenegraph::Node::AsTransformable(target))
    {
        node->SetName(GetName().c_str());
        BindTransform(node);
    }
    // Clears the channel bits and the world-position bit before setting them anew, so a switch
    // turned off really goes off, while the mask's other bits keep their value.
    uint32_t mask = (target->m_inheritMask & ~(kInheritChannelBits | Scenegraph::BaseNode::kWorldPositionOnlyBit)) |
                    InheritBits();
    if (m_worldPositionOnly != 0)
        mask |= Scenegraph::BaseNode::kWorldPositionOnlyBit;
    target->m_inheritMask = mask;
    target->m_inheritTime = m_inheritTime;
}

// Passes each child record's visibility to its engine node before the base class update runs;
// records without an engine node are skipped.
void GroupNode::Update(const UpdateContext& context)
{
    // The document node's update sets the engine node's range and activity.
    for (int32_t i = 0; i < GetNumChildNodes(); ++i)
        if (ChildNode* record = GetChildNode(i); record->m_lightwaveNode)
            static_cast<Scenegraph::BaseNode*>(record->m_lightwaveNode)->SetActiveFlag(record->m_visible);
    Effect::Update(context);
}

void GroupNode::HandleEvent(Event* event)
{
    if (event && event->GetType() == Event::kLayerChange)
    {
        // Rebuilds for a change in this group's own layer, recognised by guid. An event that names
        // both a node and a property is left out, because it reports one property and not a change
        // in the set of sub-nodes. The base class gets the event in either case.
        const auto* change = static_cast<const LayerChangeEvent*>(event);
        if (change->m_layer && GetLayer() && change->m_layer->GetGuid() == GetLayer()->GetGuid() &&
            (!change->m_node || !change->m_property))
            RebuildGroupVisibleProperties();
    }
    Effect::HandleEvent(event);
}

// Moves the base rectangle by 8 to the right and its bottom by 8, but its top by 20. The width
// stays and the height shrinks by 12: (0, 0, 100, 50) becomes (8, 20, 108, 58).
Rect& GroupNode::GetRect(Rect& out)
{
    Effect::GetRect(out);
    out.left += 8;
    out.top += 20;
    out.right += 8;
    out.bottom += 8;
    return out;
}

// ---- Group-visible properties ---------------------------------------------------------

void GroupNode::ClearGroupVisibleGroups()
{
    // The group's own property groups come first and stay. Each removal moves the next appended
    // group down to the same index, so the index does not advance.
    while (GetNumGroups() > kOwnGroupCount)
    {
        PropertyGroup* group = GetGroup(kOwnGroupCount);
        RemoveGroup(group);
        // The removal handed the list's reference over; it ends here.
        Core::Ref<PropertyGroup> removed(group, Core::AdoptRef);
        removed->RemoveAll(false);
    }
}

// Starts from scratch each time, so calling it again does not pile up groups. Each sub-node with
// at least one group-visible property gets one group under its name; the others get none.
void GroupNode::RebuildGroupVisibleProperties()
{
    ClearGroupVisibleGroups();
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
    {
        Node* sub = GetSubNode(i);
        std::vector<Property*> properties;
        sub->CollectProperties(properties);
        Core::Ref<PropertyGroup> group;
        for (Property* property : properties)
        {
            if (!property->GetGroupVisible())
                continue;
            if (!group)
                group.Reset(new PropertyGroup(sub->GetName()), Core::AdoptRef);
            // The property stays the sub-node's: its parent group is put back.
            // The group takes a reference of its own.
            PropertyGroup* own = property->GetParentGroup();
            group->AddProperty(Core::Ref<Property>(property).Detach());
            // With the parent restored, the property's owner is still found through the sub-node,
            // which is what QueryProperty and OnPropertyChanged rely on to forward a borrowed
            // property.
            property->SetParentGroup(own);
        }
        if (group)
            AddGroup(group.Get());
    }
}

// A borrowed property is answered by the node that owns it. For the group's own properties, false
// means that the query got no special answer here.
bool GroupNode::QueryProperty(PropertyQuery& query)
{
    Property* property = query.m_property;
    PropertyGroup* parent = property ? property->GetParentGroup() : nullptr;
    if (parent && parent->GetOwner() && parent->GetOwner() != this)
        return parent->GetOwner()->QueryProperty(query);
    const std::string name = property ? property->GetName() : std::string();
    switch (query.m_kind)
    {
    case kQueryChannelLabels:
        if (name == "Position" || name == "Scale")
            query.m_channelLabels = {"X", "Y", "Z"};
        else if (name == "Rotation")
            query.m_channelLabels = {"Pitch", "Heading", "Bank"};
        else
            return false;
        return true;
    case kQueryWidget:
        if (name == "Inherit Position Only" || name == "World Position Only" || name == "Inherit Time" ||
            (parent && parent->GetName() == kInheritGroup))
        {
            query.m_widget = 7;
            return true;
        }
        return false;
    case kQueryStep:
        query.m_step = 0.01f;
        return true;
    case kQueryIsAngle:
        query.m_isAngle = name == "Rotation Heading" || name == "Rotation Pitch" || name == "Rotation Bank";
        return query.m_isAngle;
    default:
        return false;
    }
}

// The owner of a borrowed property hears of the change first. The group's own engine node is then
// refreshed as well, but not before Initialise has run.
void GroupNode::OnPropertyChanged(Property* property)
{
    PropertyGroup* parent = property ? property->GetParentGroup() : nullptr;
    if (parent && parent->GetOwner() && parent->GetOwner() != this)
        parent->GetOwner()->OnPropertyChanged(property);
    if (m_initialised)
        UpdateEngineNode(GetEngineNode());
}

// ---- Inputs -------------------------------------------------------------------------------

void GroupNode::GetInputNames(std::vector<std::string>& out, bool /*onlyNodeInputs*/)
{
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
    {
        Node* sub = GetSubNode(i);
        const std::string prefix = sub->GetName() + "::";
        std::vector<std::string> all;
        sub->GetInputNames(all, false);
        std::vector<Property*> properties;
        sub->CollectProperties(properties);
        for (Property* property : properties)
            if (property->GetGroupVisible() && std::find(all.begin(), all.end(), property->GetName()) != all.end())
                out.push_back(prefix + property->GetName());
        std::vector<std::string> own;
        sub->GetInputNames(own, true);
        for (const std::string& name : own)
            out.push_back(prefix + name);
    }
    Effect::GetInputNames(out, false);
}

// Finds the group's input links meant for one sub-node and appends source nodes and bare input
// names in step, so that equal positions in both vectors belong together. The result counts only
// the pairs added by this call. Links whose source is not in the layer are passed over.
int32_t GroupNode::ResolveGroupInputLinks(Node* subNode, std::vector<Node*>& nodes, std::vector<std::string>& names,
                                          const std::vector<std::string>& inputNames, int32_t capacity)
{
    Layer* layer = GetLayer();
    if (!layer || !subNode)
        return 0;
    const std::string prefix = subNode->GetName() + "::";
    int32_t count = 0;
    for (int32_t i = 0; i < GetNumInputLinks(); ++i)
    {
        const InputLink& link = GetInputLink(i);
        if (link.inputName.compare(0, prefix.size(), prefix) != 0)
            continue;
        for (const std::string& name : inputNames)
        {
            // The length test makes the match exact. For "Blur::Amount" the prefix has 6
            // characters and the name 6, so the link must have 12; "Blur::Amount2" has 13 and is
            // not taken for "Amount".
            if (link.inputName.size() != prefix.size() + name.size() ||
                link.inputName.compare(prefix.size(), std::string::npos, name) != 0)
                continue;
            Node* found = layer->FindNodeByGuid(link.guid);
            if (!found)
                continue;
            // Tested only when another link is ready to be added, so exactly filling the capacity
            // is no error. The pairs found so far stay valid.
            if (count >= capacity)
            {
                HM_ERROR() << "group input links beyond " << capacity << " are not connected";
                return count;
            }
            nodes.push_back(found);
            names.push_back(name);
            ++count;
        }
    }
    return count;
}

// ---- Connectors -------------------------------------------------------------------------

GroupConnector* GroupNode::AddConnector()
{
    auto connector = std::make_unique<GroupConnector>();
    connector->id = CreateGuidString();
    // The list holds the connectors through pointers, so an address handed out here survives later
    // growth of the list. It ends with RemoveConnector or when the list is cleared.
    m_connectors.push_back(std::move(connector));
    return m_connectors.back().get();
}

GroupConnector* GroupNode::FindConnector(const std::string& id)
{
    auto it = std::find_if(m_connectors.begin(), m_connectors.end(), [&](const auto& c) { return c->id == id; });
    return it == m_connectors.end() ? nullptr : it->get();
}

const GroupConnector* GroupNode::FindConnector(const std::string& id) const
{
    // Dropping const is harmless because the other overload only searches; the result is const
    // again for the caller.
    return const_cast<GroupNode*>(this)->FindConnector(id);
}

void GroupNode::RemoveConnector(const std::string& id)
{
    auto it = std::find_if(m_connectors.begin(), m_connectors.end(), [&](const auto& c) { return c->id == id; });
    if (it != m_connectors.end())
        m_connectors.erase(it);
}

void GroupNode::AddInternalParentLink(const std::string& guid, const std::string& subNodeId)
{
    // Keeps each pair of guid and sub-node id at most once, so one RemoveInternalParentLink call
    // is enough to undo any number of adds.
    if (!HasInternalParentLink(guid, subNodeId))
        m_internalParentLinks.push_back(ChildLink{guid, subNodeId});
}

bool GroupNode::HasInternalParentLink(const std::string& guid, const std::string& subNodeId) const
{
    return HasLink(m_internalParentLinks, guid, subNodeId);
}

void GroupNode::RemoveInternalParentLink(const std::string& guid, const std::string& subNodeId)
{
    bool done = false;
    RemoveFirst(m_internalParentLinks, guid, subNodeId, done);
}

// Takes over name, colour and position for connectors whose id exists in both groups. Links are
// left alone, and no connector is added or removed.
void GroupNode::UpdateConnectorsFrom(const GroupNode& group)
{
    for (const auto& held : group.m_connectors)
        if (const GroupConnector& from = *held; GroupConnector* to = FindConnector(from.id))
        {
            to->name = from.name;
            to->colour = from.colour;
            to->x = from.x;
            to->y = from.y;
        }
}

// Moves the group's corner to the smallest left and top among itself and its sub-nodes, keeping
// its size. It can go left or up only: (100, 100, 300, 200) with a sub-node at left 40, top 120
// becomes (40, 100, 240, 200).
void GroupNode::MoveRectToSubNodes()
{
    Rect own = GetOwnRect();
    int32_t left = own.left;
    int32_t top = own.top;
    for (int32_t i = 0; i < GetNumSubNodes(); ++i)
    {
        Rect r;
        GetSubNode(i)->GetRect(r);
        left = std::min(left, r.left);
        top = std::min(top, r.top);
    }
    const int32_t width = own.right - own.left;
    const int32_t height = own.bottom - own.top;
    SetRect(Rect{left, top, left + width, top + height});
}

// Looks at the node links of both sides, inside and outside, but not at input links.
bool GroupNode::HasConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record)
{
    const GroupConnector* connector = FindConnector(connectorId);
    if (!connector || !node)
        return false;
    const std::string uid = UidOf(node, record);
    for (const auto& links : connector->links)
        if (HasLink(links, node->GetGuid(), uid))
            return true;
    return false;
}

void GroupNode::AddConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                 const std::string& subNodeId, bool parentSide, bool outside)
{
    GroupConnector* connector = FindConnector(connectorId);
    if (!connector || !node)
        return;
    // The parent side adds 1 and the outside adds 2: an inside child link gives 0, an outside
    // parent link 1 + 2 = 3. A given child record decides the id; the subNodeId argument counts
    // only without one.
    const int32_t mode = (parentSide ? 1 : 0) + (outside ? 2 : 0);
    connector->links[mode].push_back(ChildLink{node->GetGuid(), record ? UidOf(node, record) : subNodeId});
}

void GroupNode::AddConnectorInputLink(const std::string& connectorId, Node* node, ChildNode* record,
                                      const std::string& inputName, bool outside)
{
    GroupConnector* connector = FindConnector(connectorId);
    if (!connector || !node)
        return;
    connector->inputLinks[outside ? kInputOutside : kInputInside].push_back(
        InputLink{node->GetGuid(), UidOf(node, record), std::string(), inputName});
    // A linked input is also made visible, on the child record's own descriptors when the link is
    // to a record, otherwise on the node's.
    if (record)
    {
        for (const auto& descriptor : record->m_inputDescriptors)
            if (descriptor->m_name == inputName)
                descriptor->m_shown = true;
        return;
    }
    for (int32_t i = 0; i < node->GetNumInputDescriptors(); ++i)
        if (InputDescriptor* descriptor = node->GetInputDescriptor(i); descriptor->m_name == inputName)
            descriptor->m_shown = true;
}

void GroupNode::RemoveConnectorLink(const std::string& connectorId, const Node* node, const std::string& subNodeId)
{
    GroupConnector* connector = FindConnector(connectorId);
    if (!connector || !node)
        return;
    bool done = false;
    // The shared flag stops after the first match, so a node linked on several sides loses one
    // link per call.
    for (auto& links : connector->links)
        RemoveFirst(links, node->GetGuid(), subNodeId, done);
}

void GroupNode::RemoveConnectorInputLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                         const std::string& inputName)
{
    GroupConnector* connector = FindConnector(connectorId);
    if (!connector || !node)
        return;
    // The uid must be formed as in AddConnectorInputLink, with an empty one for the node itself,
    // or the link would not be found. At most one link goes per call, inside or outside.
    const std::string uid = UidOf(node, record);
    for (auto& links : connector->inputLinks)
    {
        auto it = std::find_if(links.begin(), links.end(), [&](const InputLink& l) {
            return l.guid == node->GetGuid() && l.inputName == inputName && l.childId == uid;
        });
        if (it != links.end())
        {
            links.erase(it);
            return;
        }
    }
}

// ---- Copies ----------------------------------------------------------------------------------

int32_t GroupNode::RemapGroupLinks(Node* source, const std::vector<Node*>& oldNodes,
                                   const std::vector<Node*>& newNodes)
{
    const int32_t result = RemapLinks(source, oldNodes, newNodes, false);
    const size_t count = std::min(oldNodes.size(), newNodes.size());
    const auto remap = [&](std::string& guid) {
        for (size_t i = 0; i < count; ++i)
            if (oldNodes[i] && newNodes[i] && oldNodes[i]->GetGuid() == guid)
            {
                guid = newNodes[i]->GetGuid();
                // Stopping at the first match keeps a guid from being mapped twice: with pairs A
                // to B and B to C, a link to A ends at B and not at C.
                return;
            }
    };
    for (ChildLink& link : m_internalParentLinks)
        remap(link.guid);
    for (const auto& held : m_connectors)
    {
        GroupConnector& connector = *held;
        for (auto& links : connector.links)
            for (ChildLink& link : links)
                remap(link.guid);
        for (auto& links : connector.inputLinks)
            for (InputLink& link : links)
                remap(link.guid);
    }
    return result;
}

bool GroupNode::CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                       bool withSubNodes)
{
    // The base class copy comes first, because the guid mapping in CopyGroupDataTo needs the
    // copied sub-nodes in place.
    if (!Effect::CopyTo(destination, newGuid, copyLinks, context, withSubNodes))
        return false;
    if (auto* group = dynamic_cast<GroupNode*>(destination); group && withSubNodes)
    {
        CopyGroupDataTo(group, newGuid, copyLinks);
        // The copy's sub-nodes arrived after it was initialised.
        group->RebuildGroupVisibleProperties();
    }
    return true;
}

void GroupNode::CopyGroupDataTo(GroupNode* destination, bool newGuids, bool copyOutsideLinks)
{
    if (!destination)
        return;
    destination->m_connectors.clear();
    const auto map = [&](const std::string& guid) {
        return newGuids ? destination->MapGuidFromSource(this, guid) : guid;
    };
    for (const auto& held : m_connectors)
    {
        const GroupConnector& from = *held;
        GroupConnector* to = destination->AddConnector();
        // AddConnector has already given a fresh id. It is replaced by the old one when guids are
        // kept, so that lookups by id, as in UpdateConnectorsFrom, still match.
        if (!newGuids)
            to->id = from.id;
        to->name = from.name;
        to->x = from.x;
        to->y = from.y;
        for (int32_t mode : {kLinkInsideChild, kLinkInsideParent})
            for (const ChildLink& link : from.links[mode])
                to->links[mode].push_back(ChildLink{map(link.guid), link.subNodeId});
        for (InputLink link : from.inputLinks[kInputInside])
        {
            link.guid = map(link.guid);
            to->inputLinks[kInputInside].push_back(link);
        }
        if (copyOutsideLinks)
        {
            // Outside links point to nodes that are not part of the copy, so their guids are taken
            // over without mapping.
            to->links[kLinkOutsideChild] = from.links[kLinkOutsideChild];
            to->links[kLinkOutsideParent] = from.links[kLinkOutsideParent];
            to->inputLinks[kInputOutside] = from.inputLinks[kInputOutside];
        }
    }
    for (const ChildLink& link : m_internalParentLinks)
        destination->AddInternalParentLink(map(link.guid), link.subNodeId);
}

// Maps only the connectors' inside links to this group's sub-nodes; links to outside nodes keep
// their guids.
int32_t GroupNode::MergeLinksFrom(Node* source)
{
    const int32_t result = Effect::MergeLinksFrom(source);
    for (const auto& held : m_connectors)
    {
        GroupConnector& connector = *held;
        for (int32_t mode : {kLinkInsideChild, kLinkInsideParent})
            for (ChildLink& link : connector.links[mode])
                link.guid = MapGuidFromSource(source, link.guid);
        for (InputLink& link : connector.inputLinks[kInputInside])
            link.guid = MapGuidFromSource(source, link.guid);
    }
    return result;
}

Instance* GroupNode::CreateInstance()
{
    auto* instance = new GroupNodeInstance();
    instance->SetSource(this);
    return instance;
}

// ---- Project file ------------------------------------------------------------------------------

bool GroupNode::SaveExtraElements(SaveContext* saveContext)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    for (const ChildLink& link : m_internalParentLinks)
        ProjectText::Write(stream, "<IntPLink nodeId=\"%s\" subNodeId=\"%s\"/>\n", {link.guid, link.subNodeId});
    for (const auto& held : m_connectors)
    {
        const GroupConnector& connector = *held;
        // Written as a signed number, so 0xFFFFFFFF appears in the file as -1.
        const auto colour = static_cast<int32_t>(connector.colour);
        if (!connector.name.empty())
            ProjectText::Write(stream, "\t\t\t<GroupConnector x=\"%d\" y=\"%d\" id=\"%s\" colour=\"%d\" name=\"%s\">\n",
                               {connector.x, connector.y, connector.id, colour, connector.name});
        else
            ProjectText::Write(stream, "\t\t\t<GroupConnector x=\"%d\" y=\"%d\" id=\"%s\" colour=\"%d\">\n",
                               {connector.x, connector.y, connector.id, colour});
        WriteLinks(stream, connector);
        ProjectText::Write(stream, "\t\t\t</GroupConnector>\n");
    }
    return true;
}

} // namespace Halvenmark::FXBase
