#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/SplineDeformerNode.h"

namespace Halvenmark::Fwd {

class SplineNode;

// The render side of the spline deformer: the subdivision level it is
// assigned to and the deformation the object node runs, which bends the
// positions along the first connected, active spline (or the deformer's own
// points when none is connected), in groups of 64 vertices, when the spline
// has at least two points.
class SplineDeformerNode : public HalvenmarkResource::SplineDeformerNode
{
public:
    static constexpr const char* kShaderKey = "SplineDeformerShader";

    SplineDeformerNode();
    ~SplineDeformerNode() override;

    // Bends the positions and turns the normals (BendAlongSpline without
    // tangents); the geometry nodes call this one.
    virtual void Deform(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals);
    // Moves the positions along the spline in place and turns the normals
    // and tangents (xyz of one float4 a vertex, w kept) by the spline frame
    // that places their vertex. Normals or tangents that are not one a
    // vertex are left alone; the caller gives only buffers of this frame,
    // never ones that must keep their rest directions.
    void BendAlongSpline(RenderContext& ctx, D3D11::StructuredBuffer* positions, D3D11::StructuredBuffer* normals,
                         D3D11::StructuredBuffer* tangents);
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_subdivisionOrder == 1 ? (m_subdivisionLevel > 1 ? m_subdivisionLevel : 1) : 0;
    }
    // The first connected spline node that is switched on, or null.
    SplineNode* FindSpline() const;
    // The records of the own points (as spline nodes write their knots),
    // rebuilt when the point count changed; null for fewer than two.
    D3D11::StructuredBuffer* UpdateOwnPointBuffer();

    // 0 before the object is subdivided, 1 after.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;

private:
    BaseShader* GetShader();

    SharedRef<BaseShader> m_shader;
    Core::Ref<D3D11::StructuredBuffer> m_ownPointBuffer;
};

} // namespace Halvenmark::Fwd
