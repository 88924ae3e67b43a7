#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {

// A node whose own transform rides on a point of an object layer: at a
// vertex looking towards a second vertex, or at a polygon's centre looking
// along its normal, so that its children follow that point of the mesh.
// The transform is recomputed at every world update from the values held;
// the node's own envelopes and transform channels do not move it.
class TransformFromVertexNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 229;
    static constexpr int32_t kModeVertex = 0;
    static constexpr int32_t kModePolygon = 1;

    TransformFromVertexNode();
    ~TransformFromVertexNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    Core::BaseNode* CreateClone() override;
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;

    // The local transform for the vertex (or polygon) at index: identity
    // when there is no such object, layer, vertex or polygon.
    Core::Matrix ComputeVertexTransform(uint32_t index) const;

    // The object's layer whose number is m_layerIndex - 1, or null.
    ObjectLayer* FindLayer() const;

    int32_t m_layerIndex = 0;
    BaseObjectLoaderHandler::ObjectHandle m_object = nullptr;
    uint32_t m_vertex = 0;
    uint32_t m_targetVertex = 0;
    int32_t m_mode = 0;
    int32_t m_flip = 0;
};

} // namespace Halvenmark::HalvenmarkResource
