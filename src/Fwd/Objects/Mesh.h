#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderMesh.h"

namespace Halvenmark::HalvenmarkResource {
struct SurfaceProperties;
}

namespace Halvenmark::Fwd {

class SubdivisionLevel;

// A mesh on the render side: chooses the level to draw from the context's
// subdivision level offset and hands the draw to it.
class Mesh : public RenderMesh
{
public:
    explicit Mesh(HalvenmarkResource::ObjectLayer* layer = nullptr) : RenderMesh(layer) {}

    // Level L - 1 - trunc(offset), held to the levels, for the three paths
    // below; the indirect path takes min(offset as unsigned, L - 1). -1, with
    // the report "m_levels.size() > 0", for a mesh without levels.
    int32_t ChooseLevel(const RenderContext& ctx) const;
    int32_t ChooseIndirectLevel(const RenderContext& ctx) const;
    SubdivisionLevel* GetRenderLevel(int32_t index) const;

    void DispatchPerTriangle(BaseShader* shader, RenderContext& ctx) override;
    void Render(BaseShader* shader, RenderContext& ctx) override;
    void RenderVertexStreams(BaseShader* shader, RenderContext& ctx);
    void RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount) override;
    uint32_t CountElements(uint32_t subdivisionLevel) const override;
    void BuildSourceIndexBuffers();

    // The working surface of the first sub-material of the material the mesh
    // draws with, as the overlays left it; null without one. Object inputs
    // read its colour and colour texture.
    const HalvenmarkResource::SurfaceProperties* GetFirstSurface() const;
    // A material that replaces the mesh's own when set.
    HalvenmarkResource::Material* GetBoundMaterial() const override
    {
        return m_overrideMaterial ? m_overrideMaterial : m_material;
    }
    HalvenmarkResource::Material* m_overrideMaterial = nullptr;
};

} // namespace Halvenmark::Fwd
