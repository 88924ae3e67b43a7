#pragma once

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Scenegraph {

// Base of the nodes that fetch a numeric series from outside; envelopes read
// its value as a number.
class BaseGraphSourceNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1997;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }

    virtual float GetGraphValue() { return 0.0f; }
    virtual const char* GetGraphText() { return nullptr; }
    virtual bool IsGraphValueReady() { return true; }

    // The node as a graph source when it is one, else null.
    static BaseGraphSourceNode* AsGraphSource(Core::BaseNode* node)
    {
        return node && node->IsAKindOf(m_nodeTypeId) ? dynamic_cast<BaseGraphSourceNode*>(node) : nullptr;
    }
};

} // namespace Halvenmark::Scenegraph
