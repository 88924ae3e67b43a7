#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/Instance.h"

namespace Halvenmark::FXBase {

// The outside links an instance of a group keeps for one connector of its
// source group.
struct GroupConnectorRecord
{
    std::string id;
    std::vector<ChildLink> outsideChildren;
    std::vector<ChildLink> outsideParents;
    std::vector<InputLink> outsideInputs;
};

// An instance of a group node: the same content and inside wiring as its
// source group, wired to its surroundings on its own through records of
// outside links kept per connector id.
class GroupNodeInstance : public Instance
{
public:
    GroupNodeInstance() = default;
    ~GroupNodeInstance() override = default;

    int32_t GetHighlightAlpha() const override { return 255; }
    Rect& GetRect(Rect& out) override;
    bool CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                bool withSubNodes) override;
    bool SaveExtraElements(SaveContext* saveContext) override;

    virtual bool HasConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record);
    virtual void AddConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                  const std::string& childId, bool parentSide, bool outside);
    virtual void AddConnectorInputLink(const std::string& connectorId, Node* node, ChildNode* record,
                                       const std::string& inputName, bool outside);
    virtual void RemoveConnectorLink(const std::string& connectorId, const Node* node, const std::string& childId);
    virtual void RemoveConnectorInputLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                          const std::string& inputName);

    GroupConnectorRecord* FindConnector(const std::string& id);
    GroupConnectorRecord* AddConnector();
    int32_t GetNumConnectors() const { return static_cast<int32_t>(m_connectors.size()); }
    // Null for an index outside the list.
    GroupConnectorRecord* GetConnectorRecord(int32_t index)
    {
        return index >= 0 && index < GetNumConnectors() ? m_connectors[static_cast<size_t>(index)].get() : nullptr;
    }

private:
    GroupNode* SourceGroup() const { return dynamic_cast<GroupNode*>(GetSource()); }
    // The source group, when it has the connector.
    GroupNode* GroupWith(const std::string& connectorId) const;
    GroupConnectorRecord& RecordFor(const std::string& connectorId);

    // Held one by one, so a record's address outlives later additions.
    std::vector<std::unique_ptr<GroupConnectorRecord>> m_connectors;
};

} // namespace Halvenmark::FXBase
