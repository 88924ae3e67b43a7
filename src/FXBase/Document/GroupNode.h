#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Effect.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class GroupNodeInstance;

// Link modes of a connector: 1 when the linked node is on the parent
// (source) side, 2 when it lies outside the group; 4 and 5 are the named
// inputs of the inside and the outside.
enum ConnectorLinkMode : int32_t
{
    kLinkInsideChild = 0,
    kLinkInsideParent = 1,
    kLinkOutsideChild = 2,
    kLinkOutsideParent = 3,
    kLinkInsideInput = 4,
    kLinkOutsideInput = 5,
};

// Positions of the two input lists of a connector.
enum ConnectorInputList : int32_t
{
    kInputInside = 0,
    kInputOutside = 1,
};

// A port of a group's block: links that pass the group boundary in both
// directions, one list per link mode.
struct GroupConnector
{
    static constexpr uint32_t kDefaultColour = 0x464646;

    std::string id;
    std::string name = "Connection";
    uint32_t colour = kDefaultColour;
    int32_t x = 0;
    int32_t y = 0;
    // Modes 0 to 3.
    std::vector<ChildLink> links[4];
    // Modes 4 and 5.
    std::vector<InputLink> inputLinks[2];
};

// One <GCLink> line of an input link of mode 4 or 5, with childId only
// when the link names a sub-object.
void WriteConnectorInputLink(Core::Stream* stream, int32_t mode, const InputLink& link);

// Gathers nodes of a layer into one block of the node graph under a common
// transform: its own plain engine node, connectors whose links the 3D
// root's scene rebuild turns into engine links, the group-visible
// properties of its sub-nodes shown as its own, and the sub-nodes' inputs
// offered as "Sub::Input".
class GroupNode : public Effect
{
public:
    static constexpr const char* kClassId = "39B6FC7B-4FEA-45A7-834E-82F18C38F620";
    static constexpr uint32_t kColour = 0xDCDCDC;
    static constexpr int32_t kShape = 4;
    // The "Transform" and "Inherit Transform Channels" groups come first;
    // every later group shows a sub-node's group-visible properties.
    static constexpr int32_t kOwnGroupCount = 2;

    GroupNode();
    ~GroupNode() override;

    bool IsGroupClass() const { return GetClassInfo().classId == kClassId; }

    // ---- Node operations ---------------------------------------------------------
    bool Initialise() override;
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engineNode; }
    int32_t GetHighlightAlpha() const override { return 255; }
    Rect& GetRect(Rect& out) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    int32_t GetTransformMode() const override { return 1; }
    bool CopyTo(Node* destination, bool newGuid, bool copyLinks, PropertyCopyContext* context,
                bool withSubNodes) override;
    int32_t MergeLinksFrom(Node* source) override;
    void GetInputNames(std::vector<std::string>& out, bool onlyNodeInputs) override;
    bool SaveExtraElements(SaveContext* saveContext) override;
    Instance* CreateInstance() override;
    bool QueryProperty(PropertyQuery& query) override;
    void OnPropertyChanged(Property* property) override;

    // ---- Connector links (the instance answers the same five) ---------------
    virtual int32_t RemapGroupLinks(Node* source, const std::vector<Node*>& oldNodes,
                                    const std::vector<Node*>& newNodes);
    virtual bool HasConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record);
    virtual void AddConnectorLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                  const std::string& subNodeId, bool parentSide, bool outside);
    virtual void AddConnectorInputLink(const std::string& connectorId, Node* node, ChildNode* record,
                                       const std::string& inputName, bool outside);
    virtual void RemoveConnectorLink(const std::string& connectorId, const Node* node, const std::string& subNodeId);
    virtual void RemoveConnectorInputLink(const std::string& connectorId, const Node* node, const ChildNode* record,
                                          const std::string& inputName);

    // ---- Connectors ----------------------------------------------------------------
    GroupConnector* AddConnector();
    GroupConnector* FindConnector(const std::string& id);
    const GroupConnector* FindConnector(const std::string& id) const;
    void RemoveConnector(const std::string& id);
    int32_t GetNumConnectors() const { return static_cast<int32_t>(m_connectors.size()); }
    GroupConnector* GetConnector(int32_t index)
    {
        return index >= 0 && index < GetNumConnectors() ? m_connectors[static_cast<size_t>(index)].get() : nullptr;
    }
    void AddInternalParentLink(const std::string& guid, const std::string& subNodeId);
    bool HasInternalParentLink(const std::string& guid, const std::string& subNodeId) const;
    void RemoveInternalParentLink(const std::string& guid, const std::string& subNodeId);
    const std::vector<ChildLink>& GetInternalParentLinks() const { return m_internalParentLinks; }
    void UpdateConnectorsFrom(const GroupNode& group);
    void MoveRectToSubNodes();

    void RebuildGroupVisibleProperties();
    // Appends, for each of the group's input links named "Sub::n" with n one
    // of inputNames, the linked node and n; at most capacity pairs, with a
    // report when more would follow. Answers how many were appended.
    int32_t ResolveGroupInputLinks(Node* subNode, std::vector<Node*>& nodes, std::vector<std::string>& names,
                                   const std::vector<std::string>& inputNames, int32_t capacity);
    void CopyGroupDataTo(GroupNode* destination, bool newGuids, bool copyOutsideLinks);

    const float* GetTransformValues() const { return m_transform; }

private:
    void DeclareProperties();
    void BindTransform(Scenegraph::Node* node);
    uint32_t InheritBits() const;
    // Removes the group-visible groups. Their properties belong to the
    // sub-nodes, so the groups are emptied without detaching them.
    void ClearGroupVisibleGroups();

    Scenegraph::Node m_engineNode;
    std::vector<ChildLink> m_internalParentLinks;
    // Held one by one: callers keep a connector's address while more are
    // added.
    std::vector<std::unique_ptr<GroupConnector>> m_connectors;
    float m_transform[9] = {};
    int32_t m_inherit[9] = {};
    int32_t m_worldPositionOnly = 0;
    int32_t m_inheritTime = 1;
    bool m_initialised = false;
};

} // namespace Halvenmark::FXBase
