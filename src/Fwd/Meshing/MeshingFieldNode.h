#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class VolumeTexture;
}

namespace Halvenmark::Fwd {

// A simulated level-set field as one primitive of a distance graph: the
// generated code samples the volume of the field linked to "Field Source"
// in the node's space. The node has no GPU work of its own; the volume is
// the field's and is only borrowed for one frame's binding.
class MeshingFieldNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2137;
    static constexpr uint32_t kLevelSetPrime = 2131;
    static constexpr uint32_t kFieldPrime = 1489;

    MeshingFieldNode();
    ~MeshingFieldNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The document links every named source to the input; what the input
    // does not take (a second source, a node that is no level set) is let
    // go here, once the links stand.
    void OnConnectionsRebuilt() override;

    // The volume the generated code samples: the linked field's, or null
    // when nothing active is linked.
    D3D11::VolumeTexture* GetFieldSourceVolume() const;

    Scenegraph::NodeInput m_fieldSource{"Field Source", Core::kSingleLinkInput};
};

} // namespace Halvenmark::Fwd
