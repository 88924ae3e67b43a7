/*
 * Splits the wiring of a group instance in two. Links inside the group are passed on to the source
 * group, while links outside it are stored here in one record per connector id. Adding requires a
 * source group that has the connector and creates the record on first use. Queries and removals
 * look in the instance's own record first and then fall back to the source group. Saving writes
 * just the records held here, because the inside links are not part of them.
 */
#include "FXBase/Document/GroupNodeInstance.h"

#include <algorithm>

#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"

namespace Halvenmark::FXBase {

namespace {

// A null record means that the link goes to the node itself, which is stored as an empty child id.
// Comparing against that empty string therefore matches whole-node links and not links to a
// sub-object.
std::string WantedChildId(const Node* node, const Node::ChildNode* record)
{
    return node && record ? node->GetChildNodeUid(record) : std::string();
}

// Compares guid and child id together and erases one entry at most. Adding does not check for
// duplicates, so a link added twice is stored twice and one removal still leaves one. The result
// tells the caller whether to go on searching elsewhere.
bool RemoveFirst(std::vector<ChildLink>& links, const std::string& guid, const std::string& childId)
{
    auto it = std::find_if(links.begin(), links.end(),
                           [&](const ChildLink& l) { return l.guid == guid && l.subNodeId == childId; });
    if (it == links.end())
        return false;
    links.erase(it);
    return true;
}

void WriteChildLinks(Core::Stream* stream, int32_t mode, const std::vector<ChildLink>& links)
{
    for (const ChildLink& link : links)
        if (!link.subNodeId.empty())
            ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\" childId=\"%s\"/>\n",
                               {mode, link.guid, link.subNodeId});
        else
            ProjectText::Write(stream, "\t\t\t\t<GCLink mode=\"%d\" id=\"%s\"/>\n", {mode, link.guid});
}

} // namespace

Rect& GroupNodeInstance::GetRect(Rect& out)
{
    Node::GetRect(out);
    // Widens the block by 8 at the left, right and bottom and leaves the top as it is: a rect of
    // 100, 50, 230, 90 comes out as 92, 50, 238, 98.
    out.left -= 8;
    out.right += 8;
    out.bottom += 8;
    return out;
}

bool GroupNodeInstance::CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                               bool withSubNodes)
{
    if (!Instance::CopyTo(destination, newGuid, copyLinks, context, withSubNodes))
        return false;
    if (auto* copy = dynamic_cast<GroupNodeInstance*>(destination))
    {
        // Emptied first so that a destination that already had records does not end up with both
        // sets. The records are duplicated rather than shared, so later edits to one instance's
        // links do not show in the other.
        copy->m_connectors.clear();
        for (const auto& record : m_connectors)
            copy->m_connectors.push_back(std::make_unique<GroupConnectorRecord>(*record));
    }
    return true;
}

// Used by the two methods that add links, so that no record is created for a connector the source
// group does not have. Queries and removals use SourceGroup instead and so still reach a record
// whose connector has gone from the group.
GroupNode* GroupNodeInstance::GroupWith(const std::string& connectorId) const
{
    GroupNode* group = SourceGroup();
    return group && group->FindConnector(connectorId) ? group : nullptr;
}

GroupConnectorRecord* GroupNodeInstance::FindConnector(const std::string& id)
{
    auto it = std::find_if(m_connectors.begin(), m_connectors.end(), [&](const auto& r) { return r->id == id; });
    return it == m_connectors.end() ? nullptr : it->get();
}

GroupConnectorRecord* GroupNodeInstance::AddConnector()
{
    m_connectors.push_back(std::make_unique<GroupConnectorRecord>());
    return m_connectors.back().get();
}

// Finds or creates: a connector gets its record with its first outside link. A record emptied by
// removals stays in the list.
GroupConnectorRecord& GroupNodeInstance::RecordFor(const std::string& connectorId)
{
    if (GroupConnectorRecord* record = FindConnector(connectorId))
        return *record;
    GroupConnectorRecord* record = AddConnector();
    record->id = connectorId;
    return *record;
}

bool GroupNodeInstance::HasConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record)
{
    GroupNode* group = SourceGroup();
    if (!group)
        return false;
    // Matches on either side, so the answer does not tell a child link from a parent link. Input
    // links are not compared here. With a null node the own record is skipped and the group alone
    // decides.
    if (const GroupConnectorRecord* own = FindConnector(connectorId); own && node)
    {
        const std::string childId = WantedChildId(node, record);
        for (const auto* links : {&own->outsideChildren, &own->outsideParents})
            for (const ChildLink& link : *links)
                if (link.guid == node->GetGuid() && link.subNodeId == childId)
                    return true;
    }
    return group->HasConnectorLink(connectorId, node, record);
}

void GroupNodeInstance::AddConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                         const std::string& childId, bool parentSide, bool outside)
{
    GroupNode* group = GroupWith(connectorId);
    if (!group || !node)
        return;
    if (!outside)
    {
        // Inside links belong to the group, which every instance shares.
        group->AddConnectorLink(connectorId, node, record, childId, parentSide, false);
        return;
    }
    // The id is taken from the record when there is one, and childId counts only without it.
    GroupConnectorRecord& own = RecordFor(connectorId);
    (parentSide ? own.outsideParents : own.outsideChildren)
        .push_back(ChildLink{node->GetGuid(), record ? WantedChildId(node, record) : childId});
}

void GroupNodeInstance::AddConnectorInputLink(const std::string& connectorId, Node* node, ChildNode* record,
                                              const std::string& inputName, bool outside)
{
    GroupNode* group = GroupWith(connectorId);
    if (!group || !node)
        return;
    if (!outside)
    {
        group->AddConnectorInputLink(connectorId, node, record, inputName, false);
        return;
    }
    RecordFor(connectorId)
        .outsideInputs.push_back(InputLink{node->GetGuid(), WantedChildId(node, record), std::string(), inputName});
}

void GroupNodeInstance::RemoveConnectorLink(const std::string& connectorId, const Node* node,
                                            const std::string& childId)
{
    GroupNode* group = SourceGroup();
    if (!group || !node)
        return;
    // The child side is tried before the parent side and the search stops at the first hit, so one
    // call removes one link. If the same node is linked on both sides, a second call is needed for
    // the parent side.
    if (GroupConnectorRecord* own = FindConnector(connectorId))
        if (RemoveFirst(own->outsideChildren, node->GetGuid(), childId) ||
            RemoveFirst(own->outsideParents, node->GetGuid(), childId))
            return;
    // Reached when no own link matched. A removal here changes the source group, and with it what
    // its other instances see.
    group->RemoveConnectorLink(connectorId, node, childId);
}

void GroupNodeInstance::RemoveConnectorInputLink(const std::string& connectorId, const Node* node,
                                                 const ChildNode* record, const std::string& inputName)
{
    GroupNode* group = SourceGroup();
    if (!group || !node)
        return;
    if (GroupConnectorRecord* own = FindConnector(connectorId))
    {
        const std::string childId = WantedChildId(node, record);
        // Guid, input name and child id must all agree, since one node can feed several inputs of
        // a connector and several of its sub-objects can feed the same input.
        auto it = std::find_if(own->outsideInputs.begin(), own->outsideInputs.end(), [&](const InputLink& l) {
            return l.guid == node->GetGuid() && l.inputName == inputName && l.childId == childId;
        });
        if (it != own->outsideInputs.end())
        {
            own->outsideInputs.erase(it);
            return;
        }
    }
    group->RemoveConnectorInputLink(connectorId, node, record, inputName);
}

bool GroupNodeInstance::SaveExtraElements(SaveContext* saveContext)
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    for (const auto& held : m_connectors)
    {
        const GroupConnectorRecord& record = *held;
        // Written for a record without links too, which then gives an element with no lines in it.
        // The lists follow in the order of modes 2, 3 and 5.
        ProjectText::Write(stream, "\t\t\t<GroupConnector id=\"%s\">\n", {record.id});
        WriteChildLinks(stream, kLinkOutsideChild, record.outsideChildren);
        WriteChildLinks(stream, kLinkOutsideParent, record.outsideParents);
        for (const InputLink& link : record.outsideInputs)
            WriteConnectorInputLink(stream, kLinkOutsideInput, link);
        ProjectText::Write(stream, "\t\t\t</GroupConnector>\n");
    }
    return true;
}

} // namespace Halvenmark::FXBase
