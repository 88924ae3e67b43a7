#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// An ordered list of up to 32 points in screen coordinates (-1 to 1, y up),
// each driven by an X and a Y envelope: the planar region that camera and
// video nodes read. Readers call UpdatePoints before reading the points.
// The editor gizmo draws the outline, the filled region and a handle per
// point through the render device's draw context.
class Region2DNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1733;
    static constexpr int32_t kMaxPoints = 32;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // X and Y of each existing point, in point order.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void RenderGizmo(RenderContext& ctx) override;

    // Appends the point and gives its envelopes the point as their
    // constants; a point past the 32nd is ignored.
    void AddPoint(float x, float y);
    // Point i := the current values of its X and Y envelopes.
    void UpdatePoints();
    void ClearPoints() { m_numPoints = 0; }

    int32_t GetNumPoints() const { return m_numPoints; }
    const Core::Vector2* GetPoints() const { return m_points; }

    // The X (axis 0) or Y (axis 1) envelope of a point slot; null outside
    // the 32 slots.
    Core::Envelope* GetPointEnvelope(int32_t slot, int32_t axis)
    {
        if (slot < 0 || slot >= kMaxPoints || axis < 0 || axis > 1)
            return nullptr;
        return &m_pointEnvelopes[slot * 2 + axis];
    }

    int32_t m_selectedPoint = -1;

private:
    Core::Vector2 m_points[kMaxPoints];
    int32_t m_numPoints = 0;
    Envelope m_pointEnvelopes[kMaxPoints * 2];
};

} // namespace Halvenmark::Scenegraph
