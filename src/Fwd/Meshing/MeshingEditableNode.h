#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A distance primitive or operator written by the user: the generator pastes
// the node's statements into the graph's distance function, inside a block
// that offers the point in the node's space and three animatable
// parameters; the statements update the running distance (and colour)
// themselves. An edit of the text regenerates the graph's code; the
// parameters travel as shader values and never do.
class MeshingEditableNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 719;

    MeshingEditableNode();
    ~MeshingEditableNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // HLSL statements, pasted as they stand.
    std::string m_code;
    Scenegraph::Envelope m_param0{"Param 0", 1.0f};
    Scenegraph::Envelope m_param1{"Param 1", 1.0f};
    Scenegraph::Envelope m_param2{"Param 2", 1.0f};
};

} // namespace Halvenmark::Fwd
