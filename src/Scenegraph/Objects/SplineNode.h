#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// One control point of a spline and the segment that starts at it.
struct SplinePoint
{
    // Carried for the importers; the spline does not read it.
    Core::Matrix m_matrix;
    Core::Vector3 m_position;
    Core::Vector3 m_nextPosition;
    Core::Vector3 m_scale{1.0f, 1.0f, 1.0f};
    float m_tension = 0.0f;
    float m_continuity = 0.0f;
    float m_bias = 0.0f;
    Core::Vector3 m_up{0.0f, 1.0f, 0.0f};
    Core::Vector3 m_tangent;
    Core::Vector3 m_nextTangent;
    Core::Vector3 m_scaleOutTangent;
    Core::Vector3 m_scaleInTangent;
    Core::Vector3 m_upOutTangent;
    Core::Vector3 m_upInTangent;
    float m_startParameter = 0.0f;
    float m_endParameter = 0.0f;
    // Fractions of the total length.
    float m_startLength = 0.0f;
    float m_endLength = 0.0f;
};

// A smooth path through control points: the transformable nodes connected
// to "Spline Nodes" (rebuilt every frame) or a point list an importer gave.
// The path is parameterised by point index or by arc length, optionally
// normalised to 0..1, and answers position, direction and up vector.
class SplineNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1553;
    static constexpr int32_t kArcSamplesPerSegment = 24;

    SplineNode();
    ~SplineNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void CopyTo(BaseNode* target) override;
    // Called after every rebuild; the drawing side refreshes its GPU data.
    virtual bool OnSplineBuilt() { return true; }

    // Takes copies of the points; the spline no longer follows its nodes.
    void SetPoints(const SplinePoint* points, int32_t count);
    bool BuildSpline();
    // The index of the segment that holds the parameter (wrapped on a
    // looping path).
    int32_t FindSegment(float& parameter) const;
    // World-space position, unit tangent and unit up at the parameter. Up
    // is left alone when the spline has no points.
    void Evaluate(Core::Vector3& position, Core::Vector3& tangent, Core::Vector3& up, float parameter) const;

    int32_t GetNumPoints() const { return m_points.GetCount(); }
    const SplinePoint& GetPoint(int32_t index) const { return m_points[index]; }
    float GetLength() const { return m_length; }

    Core::Array<SplinePoint> m_points;
    NodeInput m_splineNodes{"Spline Nodes", Core::kManyLinkInput};
    // 0: by point index; 1: by arc length.
    int32_t m_timeMode = 0;
    bool m_showSpline = false;
    bool m_looping = false;
    bool m_fromChildNodes = true;
    bool m_normaliseTime = false;
    bool m_dirty = true;
    float m_length = 0.0f;

private:
    int32_t Following(int32_t index) const;
    void ReadControlNodes();
    void ComputeTcbTangents();
    void MeasureArcLength();
};

} // namespace Halvenmark::Scenegraph
