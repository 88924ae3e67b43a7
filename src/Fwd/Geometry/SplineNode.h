#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/SplineNode.h"

namespace Halvenmark::Fwd {

// The drawable spline: the curve as a line list with short markers of its
// up direction, in a constant colour or along a colour ramp taken from an
// image, and a GPU copy of its knots for the nodes that follow, deform or
// extrude along it.
class SplineNode : public Scenegraph::SplineNode
{
public:
    static constexpr const char* kShaderName = "SplineShader";
    static constexpr uint32_t kVertexCount = 16384;
    static constexpr uint32_t kSegmentCount = kVertexCount / 2;
    // Up markers drawn for each knot, while room remains.
    static constexpr uint32_t kMarkersPerKnot = 4;
    static constexpr float kMarkerLength = 0.2f;
    static constexpr uint32_t kKnotFloats = 22;
    static constexpr uint32_t kKnotRecordSize = kKnotFloats * 4;

    SplineNode();
    ~SplineNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    bool OnSplineBuilt() override;
    // The GPU copy of the knots, one record a knot, in a buffer whose
    // length is the next power of two at or above the knot count. Nothing
    // for fewer than two knots.
    virtual bool UpdateKnotBuffer();

    // The curve's bounds (min x, y, z, then max), or -1..1 on every axis
    // before the drawing exists.
    void GetGeneratedBounds(float (&bounds)[6]) const;
    // The 22 floats of a knot's record.
    static void WriteKnotRecord(const Scenegraph::SplinePoint& knot, float* record);
    // Fills the line list from the curve; false without a vertex buffer.
    bool FillGeometry();

    BaseShader* GetEffect();
    BaseGeometry* GetGeometry() const { return m_lineGeometry.Get(); }
    D3D11::StructuredBuffer* GetKnotBuffer() const { return m_knotBuffer.Get(); }
    D3D11::VertexBuffer* GetVertexBuffer() const { return m_vertices.Get(); }
    // Vertices the last fill wrote: the curve, then the markers.
    uint32_t GetCurveVertexCount() const { return m_curveVertices; }
    uint32_t GetMarkerVertexCount() const { return m_markerVertices; }

    ImageNodeInput m_colourSource{"Colour Source", 1};

private:
    bool CreateGeometry();

    SharedRef<BaseShader> m_effect;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::VertexBuffer> m_vertices;
    Core::Ref<D3D11::StructuredBuffer> m_knotBuffer;
    // Set by every rebuild of the path; the drawing is refilled before the
    // next draw.
    bool m_drawingStale = true;
    uint32_t m_curveVertices = 0;
    uint32_t m_markerVertices = 0;
};

} // namespace Halvenmark::Fwd
