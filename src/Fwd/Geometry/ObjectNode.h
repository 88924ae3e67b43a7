#pragma once

#include "Fwd/GeometryBuffers.h"
#include "Fwd/ObjectDeformContext.h"
#include "Fwd/Objects/Mesh.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the first geometry family's node: only what node inputs read of it.
// The family's own work completes it.
//
// An object: GPU geometry once its mesh is loaded, the deform context of its
// last deformer pass, and its mesh's first material.
class ObjectNode : public HalvenmarkResource::ObjectNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 211;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    bool HasGeometry() const { return m_mesh != nullptr; }

    Mesh* m_mesh = nullptr;
    ObjectDeformContext m_deformContext;
    GeometryBuffers m_geometry;
};

} // namespace Halvenmark::Fwd
