#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::Fwd {

// A subdivision level on the render side: each draw path runs over its
// geometries in order.
class SubdivisionLevel : public HalvenmarkResource::SubdivisionLevel
{
public:
    void DispatchPerTriangle(BaseShader* shader, RenderContext& ctx);
    void Render(BaseShader* shader, RenderContext& ctx);
    void RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount);
    void RenderVertexStreams(BaseShader* shader, RenderContext& ctx);
    void BuildSourceIndexBuffers();
};

} // namespace Halvenmark::Fwd
