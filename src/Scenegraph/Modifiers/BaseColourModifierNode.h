#pragma once

#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Scenegraph {

// A node that hands a colour to the colour envelopes linked to it.
class BaseColourModifierNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 619;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }

    // The colour a linked colour envelope takes: red, green, blue, alpha.
    virtual void GetColour(float out[4]) const = 0;
};

} // namespace Halvenmark::Scenegraph
