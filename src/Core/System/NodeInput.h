#pragma once

#include <cstdint>

#include "Core/System/SmallArray.h"

namespace Halvenmark::Core {

class BaseNode;
class Envelope;

// One connection: the node, and the envelope of that node that drives the
// input when the connection was made by envelope (else none). Not owned.
struct NodeConnection
{
    BaseNode* m_node = nullptr;
    Envelope* m_envelope = nullptr;
};

constexpr int32_t kSingleLinkInput = 1;
constexpr int32_t kManyLinkInput = 1000;

// One named link slot of a node: the connected nodes, how many may connect
// and which node types it accepts. An envelope's own input takes its name
// from the envelope.
class NodeInput
{
public:
    explicit NodeInput(int32_t connectionLimit);
    NodeInput(const char* name, int32_t connectionLimit);
    NodeInput(Envelope* owner, int32_t connectionLimit);
    virtual ~NodeInput();

    NodeInput(const NodeInput&) = delete;
    NodeInput& operator=(const NodeInput&) = delete;

    // Run over the connected nodes before rendering; nothing here.
    virtual void UpdateConnectedNodes();

    const char* GetName() const;
    int32_t GetNumNodes() const { return m_nodes.GetCount(); }
    // Null for an index outside the connections.
    BaseNode* GetNode(int32_t index) const;
    Envelope* GetNodeEnvelope(int32_t index) const;

    // Connects the node unless it is connected already (with any envelope).
    // The connection limit is the linking code's to check.
    void AddNode(BaseNode* node, Envelope* envelope = nullptr);
    // Removes every connection of the node; the others keep their order.
    void RemoveNode(BaseNode* node);
    // Drops the connections and keeps the storage.
    void ClearNodes();

    void AddAllowedNodeType(uint32_t typeId);
    // True with no accepted types, or when an accepted prime divides the id.
    bool AllowsNodeType(uint32_t typeId) const;

    // Orders the connections by the nodes' sort keys, then their secondary
    // keys, ascending; connections without a node stay where they are.
    void SortNodes();

    // The connections lead, so that an envelope's per-frame test of its
    // input reads the count next to the envelope's own values.
    SmallArray<NodeConnection, 2> m_nodes;
    const char* m_name = "";
    Envelope* m_ownerEnvelope = nullptr;
    int32_t m_connectionLimit = kSingleLinkInput;
    // 1 on a node's inputs, 0 on an envelope's input.
    int32_t m_flag = 1;
    SmallArray<uint32_t, 4> m_allowedTypes;
};

} // namespace Halvenmark::Core
