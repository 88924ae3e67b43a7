#pragma once

#include <cstdint>

#include "Resource/Mesh.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// A mesh as the render core draws it: the resource mesh with the draws its
// render side gives it. The objects family's mesh implements them.
class RenderMesh : public HalvenmarkResource::Mesh
{
public:
    explicit RenderMesh(HalvenmarkResource::ObjectLayer* layer) : HalvenmarkResource::Mesh(layer) {}

    virtual void DispatchPerTriangle(BaseShader* shader, RenderContext& ctx) = 0;
    virtual void Render(BaseShader* shader, RenderContext& ctx) = 0;
    virtual void RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount) = 0;
    // The material that replaces the mesh's own when set, else its own.
    virtual HalvenmarkResource::Material* GetBoundMaterial() const = 0;
    // The elements the geometries of every level draw at a subdivision level.
    virtual uint32_t CountElements(uint32_t subdivisionLevel) const = 0;
};

} // namespace Halvenmark::Fwd
