#pragma once

#include <cstdint>

#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A solid of cellular noise: the distance to the nearest feature point of a
// jittered lattice over the node's unit cube, less an offset in units of
// the cell size. The noise is generated code; the node holds the values
// bound every frame.
class MeshingCellsNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2287;

    MeshingCellsNode();
    ~MeshingCellsNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_transformControllerInput{"Transform Controller", Core::kManyLinkInput};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_cellSize{"Cell Size", 0.0f};
    Scenegraph::Envelope m_jitter{"Jitter", 0.0f};
};

} // namespace Halvenmark::Fwd
