// Node links, child-node records and copies of nodes.
#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {

// ---- Child-node records ---------------------------------------------------------

Node::ChildNode::ChildNode(Node* owner)
{
    SetOwnerNode(owner);
}

Node::ChildNode::~ChildNode()
{
    // The record owns this node, so nothing else may delete it.
    delete m_lightwaveNode;
    m_lightwaveNode = nullptr;
    m_inputTree.clear();
}

Core::Envelope* Node::ChildNode::GetPropertyEnvelope(Property* property)
{
    return m_lightwaveNode && property ? m_lightwaveNode->GetEnvelope(property->GetName().c_str()) : nullptr;
}

// Takes ownership of the record. The uid maps are not touched, so FindChildNode does not see it
// until RebuildChildNodeMaps has run.
void Node::AddChildNode(ChildNode* record)
{
    if (record)
        m_childNodes.emplace_back(record);
}

void Node::ClearChildNodes()
{
    // The maps hold plain pointers to the records, so they are emptied before the records are
    // destroyed.
    m_childNodesByUid.clear();
    m_childNodeUids.clear();
    m_childNodes.clear();
}

// Makes both lookup maps afresh from the list. They are a snapshot: a record added, or a uid
// changed, after this call is not found under its new state until the next one.
void Node::RebuildChildNodeMaps()
{
    m_childNodesByUid.clear();
    m_childNodeUids.clear();
    for (const auto& record : m_childNodes)
    {
        m_childNodesByUid.emplace(record->m_uid, record.get());
        m_childNodeUids.emplace(record.get(), record->m_uid);
    }
}

Node::ChildNode* Node::FindChildNode(const std::string& uid) const
{
    auto it = m_childNodesByUid.find(uid);
    return it == m_childNodesByUid.end() ? nullptr : it->second;
}

// Answers the uid noted at the last rebuild, not the record's present one, and an empty string for
// a record the map does not know. The pointer serves only as a key and is never followed.
std::string Node::GetChildNodeUid(const ChildNode* record) const
{
    auto it = m_childNodeUids.find(record);
    return it == m_childNodeUids.end() ? std::string() : it->second;
}

// ---- Child links -------------------------------------------------------------------

void Node::AddChildLink(const Node* node)
{
    if (node)
        AddChildLink(node->GetGuid());
}

void Node::AddChildLink(const std::string& guid)
{
    AddChildLink(guid, std::string());
}

void Node::AddChildLink(const Node* node, const std::string& subNodeId)
{
    if (node)
        AddChildLink(node->GetGuid(), subNodeId);
}

// The other overloads end here. An empty guid is ignored, but an equal link is not looked for, so
// adding the same link twice stores it twice.
void Node::AddChildLink(const std::string& guid, const std::string& subNodeId)
{
    if (!guid.empty())
        m_childLinks.push_back({guid, subNodeId});
}

void Node::RemoveChildLink(const Node* node)
{
    if (node)
        RemoveChildLink(node->GetGuid(), std::string());
}

void Node::RemoveChildLink(const std::string& guid)
{
    RemoveChildLink(guid, std::string());
}

void Node::RemoveChildLink(const Node* node, const std::string& subNodeId)
{
    if (node)
        RemoveChildLink(node->GetGuid(), subNodeId);
}

// Both parts must match, and all equal entries go at once. The overloads without a sub-node id
// pass an empty one, so removing guid G leaves a link {G, "a"} in place.
void Node::RemoveChildLink(const std::string& guid, const std::string& subNodeId)
{
    if (guid.empty())
        return;
    std::erase_if(m_childLinks,
                  [&](const ChildLink& link) { return link.guid == guid && link.subNodeId == subNodeId; });
}

// ---- Input links ---------------------------------------------------------------------

bool Node::HasInputLinkTo(const std::string& inputName) const
{
    return std::any_of(m_inputLinks.begin(), m_inputLinks.end(),
                       [&](const InputLink& link) { return link.inputName == inputName; });
}

void Node::AddInputLink(const Node* node, const std::string& inputName)
{
    if (node)
        AddInputLink(node->GetGuid(), inputName);
}

void Node::AddInputLink(const std::string& guid, const std::string& inputName)
{
    AddInputLink(guid, std::string(), inputName);
}

void Node::AddInputLink(const Node* node, const std::string& childId, const std::string& inputName)
{
    if (node)
        AddInputLink(node->GetGuid(), childId, inputName);
}

// The third field, which AppendInputLink fills with the other node's input name, stays empty for
// links made this way.
void Node::AddInputLink(const std::string& guid, const std::string& childId, const std::string& inputName)
{
    if (!guid.empty())
        AddInputLink(InputLink{guid, childId, std::string(), inputName});
}

// An equal link is not stored again, yet the pin of the named input is shown in either case.
void Node::AddInputLink(const InputLink& link)
{
    if (std::find(m_inputLinks.begin(), m_inputLinks.end(), link) == m_inputLinks.end())
        m_inputLinks.push_back(link);
    // A fed input gets a pin until the next rebuild of the input tree.
    for (int32_t i = 0; i < GetNumInputDescriptors(); ++i)
        if (InputDescriptor* descriptor = GetInputDescriptor(i); descriptor->m_name == link.inputName)
            descriptor->m_shown = true;
}

// Differs from AddInputLink in that it stores the link without looking for an equal one and leaves
// the pins alone.
void Node::AppendInputLink(const Node* node, const std::string& nodeInputName, const std::string& inputName)
{
    if (!node || node->GetGuid().empty())
        return;
    // Appended links give no pin: a due tree is built without this one.
    SettleInputTree();
    m_inputLinks.push_back({node->GetGuid(), std::string(), nodeInputName, inputName});
}

// Replaces the whole list with the given links. They come by value because the member list is
// cleared before they are read. Going back through AddInputLink drops equal entries and shows the
// pins of the links that remain.
void Node::AddBackInputLinks(std::vector<InputLink> links)
{
    // A removed link's pin stays until the next build, as it would have had
    // the tree been built at Initialise.
    SettleInputTree();
    m_inputLinks.clear();
    for (const InputLink& link : links)
        AddInputLink(link);
}

// Removes links that feed the named input, except those with a child id. For "Color", a link {A,
// "", "", "Color"} goes while {A, "c1", "", "Color"} stays.
void Node::RemoveInputLinksByName(const std::string& inputName)
{
    if (inputName.empty())
        return;
    std::vector<InputLink> kept;
    for (const InputLink& link : m_inputLinks)
        if (link.inputName != inputName || !link.childId.empty())
            kept.push_back(link);
    AddBackInputLinks(std::move(kept));
}

void Node::RemoveInputLink(const Node* node, const std::string& inputName)
{
    if (node)
        RemoveInputLink(InputLink{node->GetGuid(), std::string(), std::string(), inputName});
}

// Guid, child id and input name decide the match. The other node's input name is not compared, so
// links that differ only in that field are removed together. The filter finishes before the list
// is replaced, so the argument may be an entry of this node's own list.
void Node::RemoveInputLink(const InputLink& link)
{
    if (link.guid.empty() || link.inputName.empty())
        return;
    std::vector<InputLink> kept;
    for (const InputLink& own : m_inputLinks)
        if (own.guid != link.guid || own.inputName != link.inputName || own.childId != link.childId)
            kept.push_back(own);
    AddBackInputLinks(std::move(kept));
}

// ---- Copies ------------------------------------------------------------------------------

Node* Node::CloneInstance()
{
    // The instance class answers its own; a node of another kind has none.
    HM_WARNING() << "Null / invalid instance created!";
    return nullptr;
}

// Makes an empty node of the same class and lets CopyTo fill it. Effects come from the factory by
// class id, instances from CloneInstance; any other kind gives null. The caller receives one
// reference and must release it.
Node* Node::Clone(bool newGuid, bool copyLinks, PropertyCopyContext* context, bool withSubNodes)
{
    if (!Document::GetCurrent())
    {
        HM_ERROR() << "invalid fxDocument";
        return nullptr;
    }
    Core::Ref<Node> clone;
    switch (GetNodeKind())
    {
    case kKindEffect:
    {
        auto* effect = dynamic_cast<Effect*>(this);
        FactoryManager* factories = FactoryManager::GetInstance();
        if (effect && factories)
            clone.Reset(factories->CreateEffect(effect->GetClassInfo().classId), Core::AdoptRef);
        if (!clone)
        {
            HM_ERROR() << "unable to duplicate effect";
            return nullptr;
        }
        break;
    }
    case kKindInstance:
        clone.Reset(CloneInstance(), Core::AdoptRef);
        if (!clone)
            return nullptr;
        break;
    default:
        return nullptr;
    }
    // On failure the local reference releases the half-filled clone.
    if (!CopyTo(clone.Get(), newGuid, copyLinks, context, withSubNodes))
        return nullptr;
    return clone.Detach();
}

bool Node::CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context, bool withSubNodes)
{
    return CopyInto(destination, newGuid, copyLinks, context, withSubNodes, CopyMode::kByPosition);
}

bool Node::CopyToByName(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                        bool withSubNodes)
{
    return CopyInto(destination, newGuid, copyLinks, context, withSubNodes, CopyMode::kByName);
}

bool Node::CopySettingsTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                          bool withSubNodes)
{
    return CopyInto(destination, newGuid, copyLinks, context, withSubNodes, CopyMode::kSettings);
}

// Does the work for CopyTo, CopyToByName and CopySettingsTo. The mode decides two things:
// kSettings leaves the destination's name alone, and only kByPosition uses CopyToNode for the
// groups. kByName and kSettings therefore treat properties alike.
bool Node::CopyInto(Node* d, bool newGuid, bool copyLinks, PropertyCopyContext* context, bool withSubNodes,
                    CopyMode mode)
{
    if (!Document::GetCurrent())
    {
        HM_ERROR() << "invalid fxDocument";
        return false;
    }
    if (!d)
    {
        HM_REPORT(Core::Assert, "destination != 0") << "invalid node";
        return false;
    }
    d->m_expanded = m_expanded;
    d->m_visible = m_visible;
    d->m_exDesc = m_exDesc;
    d->m_rect = m_rect;
    if (mode != CopyMode::kSettings)
        d->m_name = m_name;
    // Without a new guid, source and copy answer to the same guid, so a link by guid no longer
    // tells them apart.
    if (newGuid)
        d->GenerateNewGuid();
    else
        d->m_guid = m_guid;
    if (copyLinks)
        CopyLinks(d, this);
    for (int32_t i = 0; i < m_time.GetNumSegments(); ++i)
        if (TimeSegment* segment = m_time.GetSegment(i))
            d->m_time.AddSegment(segment->Clone());
    for (int32_t i = 0; i < GetNumGroups(); ++i)
    {
        PropertyGroup* group = GetGroup(i);
        if (mode == CopyMode::kByPosition)
            group->CopyToNode(this, d, true, context);
        else
            group->CopyToNodeByName(nullptr, this, d, true, context);
    }
    // Runs whether or not links were asked for, so child records arrive with their links either
    // way. When CopyLinks has run, its records are found again by uid and updated instead of being
    // added a second time.
    CopyChildNodes(d);
    // Envelopes and initialisation come after the properties and child records, so both work on
    // the copied state.
    d->UpdateEnvelopes(0.0f, 0.0f);
    d->Initialise();
    // Sub nodes are cloned with their links even when copyLinks is false. With new guids those
    // links still name the source's sub nodes until MergeLinksFrom retargets them. A sub node that
    // cannot be cloned is left out, which makes the two counts differ.
    if (withSubNodes)
        for (const Core::Ref<Node>& sub : m_subNodes)
            if (Core::Ref<Node> clone(sub->Clone(newGuid, true, context, true), Core::AdoptRef); clone)
                d->AddSubNode(clone.Get());
    return true;
}

// Appends to what the destination holds. Child links and records are added without a search for
// equal ones; input links go through AddInputLink and so show their pins. The uid maps are not
// rebuilt here, and m_visible is left to CopyChildNodes.
void Node::CopyLinks(Node* destination, Node* source)
{
    if (!destination || !source)
        return;
    for (const ChildLink& link : source->m_childLinks)
        destination->m_childLinks.push_back(link);
    for (const InputLink& link : source->m_inputLinks)
        destination->AddInputLink(link);
    for (const auto& r : source->m_childNodes)
    {
        auto record = std::make_unique<ChildNode>(destination);
        record->m_name = r->m_name;
        record->m_uid = r->m_uid;
        record->m_rect = r->m_rect;
        record->m_childLinks = r->m_childLinks;
        record->m_inputLinks = r->m_inputLinks;
        record->m_sceneChildLinks = r->m_sceneChildLinks;
        destination->m_childNodes.push_back(std::move(record));
    }
}

// Brings the destination's records in line with this node's, matched by uid. A match keeps its
// name and scene child links and takes the rest; a uid not found gets a new record. Records that
// only the destination has are left as they are.
void Node::CopyChildNodes(Node* destination)
{
    if (!destination)
        return;
    for (const auto& r : m_childNodes)
    {
        ChildNode* match = nullptr;
        for (const auto& own : destination->m_childNodes)
            if (own->m_uid == r->m_uid)
            {
                match = own.get();
                break;
            }
        if (match)
        {
            match->m_childLinks = r->m_childLinks;
            match->m_inputLinks = r->m_inputLinks;
            match->m_visible = r->m_visible;
            match->m_rect = r->m_rect;
            continue;
        }
        auto record = std::make_unique<ChildNode>(destination);
        record->m_name = r->m_name;
        record->m_uid = r->m_uid;
        record->m_childLinks = r->m_childLinks;
        record->m_inputLinks = r->m_inputLinks;
        record->m_visible = r->m_visible;
        record->m_rect = r->m_rect;
        destination->m_childNodes.push_back(std::move(record));
    }
}

namespace {

// The copy of the node of the guid, or null when the guid is not among the
// old nodes.
Node* FindCopy(const std::string& guid, const std::vector<Node*>& oldNodes, const std::vector<Node*>& newNodes)
{
    // The lists run in parallel, with newNodes[i] the copy of oldNodes[i]. Surplus entries of the
    // longer list are ignored, and a pair with a null on either side is skipped.
    const size_t count = std::min(oldNodes.size(), newNodes.size());
    for (size_t i = 0; i < count; ++i)
        if (oldNodes[i] && newNodes[i] && oldNodes[i]->GetGuid() == guid)
            return newNodes[i];
    return nullptr;
}

// Points each link at the copy of its node. A link without a copy keeps its guid, or is blanked
// when dropUnmapped is set. Blanked entries stay in the list, so removing them is up to the
// caller.
void RemapChildLinks(std::vector<ChildLink>& links, const std::vector<Node*>& oldNodes,
                     const std::vector<Node*>& newNodes, bool dropUnmapped)
{
    for (ChildLink& link : links)
        if (Node* copy = FindCopy(link.guid, oldNodes, newNodes))
            link.guid = copy->GetGuid();
        else if (dropUnmapped)
            link = ChildLink{};
}

// Unlike child links, a dropped input link keeps its input names and loses only the guid and child
// id.
void RemapInputLinks(std::vector<InputLink>& links, const std::vector<Node*>& oldNodes,
                     const std::vector<Node*>& newNodes, bool dropUnmapped)
{
    for (InputLink& link : links)
        if (Node* copy = FindCopy(link.guid, oldNodes, newNodes))
            link.guid = copy->GetGuid();
        else if (dropUnmapped)
        {
            link.guid.clear();
            link.childId.clear();
        }
}

} // namespace

// Retargets the node's own links and those of its child records from old nodes to their copies.
// With old {A, B} and new {A2, B2}, a link to A becomes one to A2; a link to X stays, or is
// dropped with dropUnmapped. Given a source, it goes on to the sub nodes and answers their number,
// otherwise 0.
int32_t Node::RemapLinks(Node* source, const std::vector<Node*>& oldNodes, const std::vector<Node*>& newNodes,
                         bool dropUnmapped)
{
    // A due input tree is built from the links as they are before they change.
    SettleInputTree();
    RemapChildLinks(m_childLinks, oldNodes, newNodes, dropUnmapped);
    RemapInputLinks(m_inputLinks, oldNodes, newNodes, dropUnmapped);
    for (const auto& record : m_childNodes)
    {
        RemapChildLinks(record->m_childLinks, oldNodes, newNodes, dropUnmapped);
        RemapInputLinks(record->m_inputLinks, oldNodes, newNodes, dropUnmapped);
    }
    if (dropUnmapped)
    {
        // Only the node's own lists are compacted. Child records keep their blanked entries, so
        // their lists hold the same number of links as before.
        std::erase_if(m_childLinks, [](const ChildLink& link) { return link.guid.empty(); });
        std::erase_if(m_inputLinks, [](const InputLink& link) { return link.guid.empty(); });
    }
    return source ? MergeLinksFrom(source) : 0;
}

// Repairs links after a copy: those that name a sub node of the source are pointed at this node's
// sub node of the same index. Both sub-node lists must therefore be in the same order. It calls
// RemapLinks on each sub node, which calls back here, so the walk reaches every nested level.
int32_t Node::MergeLinksFrom(Node* source)
{
    if (!source)
        return 0;
    // A differing count is reported but does not stop the work; pairs are made up to the shorter
    // list.
    if (source->GetNumSubNodes() != GetNumSubNodes())
        HM_REPORT(Core::Assert, "srcNode->GetNumSubNodes() == GetNumSubNodes()") << "";
    std::vector<Node*> oldNodes;
    std::vector<Node*> newNodes;
    const int32_t count = std::min(source->GetNumSubNodes(), GetNumSubNodes());
    for (int32_t i = 0; i < count; ++i)
    {
        oldNodes.push_back(source->m_subNodes[i].Get());
        newNodes.push_back(m_subNodes[i].Get());
    }
    // A guid that is no sub node of the source is left alone, since the link may lead outside this
    // node.
    auto retarget = [&](std::string& guid) {
        if (Node* copy = FindCopy(guid, oldNodes, newNodes))
            guid = copy->GetGuid();
    };
    for (ChildLink& link : m_childLinks)
        retarget(link.guid);
    for (InputLink& link : m_inputLinks)
        retarget(link.guid);
    for (const auto& record : m_childNodes)
    {
        for (ChildLink& link : record->m_childLinks)
            retarget(link.guid);
        for (InputLink& link : record->m_inputLinks)
            retarget(link.guid);
    }
    // A sub node may link to any sibling, so it is given the complete lists rather than its own
    // pair alone.
    std::vector<Node*> allOld;
    std::vector<Node*> allNew;
    for (const Core::Ref<Node>& node : source->m_subNodes)
        allOld.push_back(node.Get());
    for (const Core::Ref<Node>& node : m_subNodes)
        allNew.push_back(node.Get());
    // Unmapped links are kept here, because a sub node may be linked to nodes outside this group.
    for (int32_t i = 0; i < count; ++i)
        m_subNodes[i]->RemapLinks(source->m_subNodes[i].Get(), allOld, allNew, false);
    return GetNumSubNodes();
}

// Translates one guid by sub-node position: if it belongs to the source's sub node 2, the answer
// is the guid of sub node 2 here. Only direct sub nodes are searched. A null source or an unknown
// guid gives the guid back unchanged.
std::string Node::MapGuidFromSource(Node* source, const std::string& guid)
{
    if (!source)
        return guid;
    if (source->GetNumSubNodes() != GetNumSubNodes())
        HM_REPORT(Core::Assert, "srcNode->GetNumSubNodes() == GetNumSubNodes()") << "";
    const int32_t count = std::min(source->GetNumSubNodes(), GetNumSubNodes());
    for (int32_t i = 0; i < count; ++i)
        if (source->m_subNodes[i]->GetGuid() == guid)
            return m_subNodes[i]->GetGuid();
    return guid;
}

} // namespace Halvenmark::FXBase
