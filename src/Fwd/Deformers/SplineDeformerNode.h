#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the deformer family's spline deformer: the subdivision level
// it is assigned to and the deformation the object node runs along its
// spline, which leaves the buffers as they are until the family's own node
// bends them.
class SplineDeformerNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1429;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Moves the positions (and turns the normals) along the spline in place.
    virtual void Deform(RenderContext& /*ctx*/, D3D11::StructuredBuffer* /*positions*/,
                        D3D11::StructuredBuffer* /*normals*/)
    {
    }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_subdivisionOrder == 1 ? (m_subdivisionLevel > 1 ? m_subdivisionLevel : 1) : 0;
    }

    // One control point of the deformer's spline as an importer gives it:
    // the scene item it follows, its position and its rotation.
    struct SplinePoint
    {
        int32_t m_itemId = 0;
        Scenegraph::BaseNode* m_item = nullptr;
        float m_position[3] = {};
        float m_rotation[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    };

    void AddPoint(const SplinePoint& point) { m_points.push_back(point); }
    int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
    const SplinePoint* GetPoint(int32_t index) const
    {
        return index >= 0 && index < GetPointCount() ? &m_points[static_cast<size_t>(index)] : nullptr;
    }

    std::vector<SplinePoint> m_points;
    // 0 before the object is subdivided, 1 after.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;
};

} // namespace Halvenmark::Fwd
