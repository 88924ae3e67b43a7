#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FXBase/Document/Time.h"
#include "FXBase/TreeNode/TreeNode.h"

namespace Halvenmark::Core {
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class Layer;
class Node;
class Property;
class SaveContext;

// The editing aids a layer owns beside its nodes.

// Finds a node of the layer by guid; what a layer's FindNodeByGuid answers.
using NodeLookup = std::function<Node*(const std::string& guid)>;

// The context's script stream; null, with the report the layer and its aids
// give, without a context or a stream.
Core::Stream* LayerStreamOf(SaveContext* saveContext);

// A named, hideable group of nodes in the node-graph view; nodes name it by
// its key (0 is no group). Every group made takes the next key.
class DisplayGroup : public TreeNode
{
public:
    static constexpr int32_t kTreeNodeDisplayGroup = 10;

    DisplayGroup();
    ~DisplayGroup() override = default;

    int32_t GetTreeNodeType() const override { return kTreeNodeDisplayGroup; }
    void Iterate(TreeNodeIterator* iterator) override;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ToggleVisible() { return m_visible = !m_visible; }
    int32_t GetKey() const { return m_key; }
    // Also keeps the counter above every key read.
    void SetKey(int32_t key);
    Time& GetTime() { return m_time; }
    bool Save(SaveContext* saveContext) const;

    static int32_t GetNextKey() { return m_nextKey; }
    // For tests that need a known counter.
    static void ResetNextKey(int32_t key = 1) { m_nextKey = key; }

private:
    static int32_t m_nextKey;

    std::string m_name;
    Time m_time;
    bool m_visible = true;
    int32_t m_key;
};

struct PropertyReference
{
    std::string nodeGuid;
    std::string groupName;
    std::string propertyName;

    bool operator==(const PropertyReference&) const = default;
};

// A named set of nodes and node properties, kept by node guid.
class SelectionSet
{
public:
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    Layer* GetLayer() const { return m_layer; }

    // Every node given, and every property of each, in order.
    void SetNodes(Layer* layer, const std::vector<Node*>& nodes);
    // Every node of the layer, depth first.
    void SetFromLayer(Layer* layer);
    void AddNode(const Node* node);
    void AddNodeGuid(const std::string& guid) { m_nodeGuids.push_back(guid); }
    void RemoveNode(const Node* node);
    bool ContainsNode(const Node* node) const;
    bool ContainsProperty(const std::string& nodeGuid, const std::string& group, const std::string& name) const;
    bool ContainsProperty(Property* property) const;
    void AddProperty(Property* property);
    void AddProperty(const std::string& nodeGuid, const std::string& group, const std::string& name)
    {
        m_properties.push_back({nodeGuid, group, name});
    }
    void RemoveProperty(Property* property);
    // No layer.
    SelectionSet* Clone() const;
    // Node guids the map knows, in the node list and the property
    // references, become the guids they map to.
    void RemapNodeGuids(const std::map<std::string, std::string>& guids);
    bool Save(SaveContext* saveContext) const;

    const std::vector<std::string>& GetNodeGuids() const { return m_nodeGuids; }
    const std::vector<PropertyReference>& GetProperties() const { return m_properties; }

private:
    // The property's reference; false when it has no group or node.
    static bool ReferenceOf(Property* property, PropertyReference& out);

    std::string m_name;
    int32_t m_reserved = 1;
    Layer* m_layer = nullptr;
    std::vector<std::string> m_nodeGuids;
    std::vector<PropertyReference> m_properties;
};

// Property values captured from a selection set, to be applied again.
class SelectionSetProperties
{
public:
    struct Entry
    {
        PropertyReference reference;
        std::string value;

        bool operator==(const Entry&) const = default;
    };

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    SelectionSet* Capture(SelectionSet* set, const NodeLookup& findNode);
    // Nodes looked up by guid in the layer's maps.
    SelectionSet* Capture(SelectionSet* set, const Layer* layer);
    void Apply(const NodeLookup& findNode);
    void Apply(const Layer* layer);
    // Not after an entry of the same property.
    void AddEntry(const std::string& nodeGuid, const std::string& group, const std::string& name,
                  const std::string& value);
    SelectionSetProperties* Clone() const;
    // Entries whose node guid the map knows take the guid it maps to.
    void RemapNodeGuids(const std::map<std::string, std::string>& guids);
    bool Save(SaveContext* saveContext) const;
    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    std::string m_name;
    std::vector<Entry> m_entries;
};

// A named time mark of the layer.
struct CuePoint
{
    std::string m_name;
    int32_t m_time = 0;

    CuePoint* Clone() const { return new CuePoint(*this); }
    bool Save(SaveContext* saveContext) const;
};

} // namespace Halvenmark::FXBase
