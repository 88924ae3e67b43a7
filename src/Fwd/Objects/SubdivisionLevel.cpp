/*
 * Fans each draw path of a subdivision level out to its geometries, in array order, through one
 * shared visitor. The dispatch, direct and indirect paths also add each geometry's element count
 * to the context's triangle counter, taken at the context's GPU subdivision level. The vertex
 * stream and source index paths leave that counter alone.
 */
#include "Fwd/Objects/SubdivisionLevel.h"

#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// The render-side handler creates every geometry of a render-side level.
template <typename Visit>
void ForEachGeometry(const Core::Array<HalvenmarkResource::MeshGeometry*>& geometries, Visit visit)
{
    for (HalvenmarkResource::MeshGeometry* geometry : geometries)
    {
        // The cast gives null for a null entry or a geometry of another class, and such entries
        // are skipped.
        if (auto* drawable = dynamic_cast<MeshGeometry*>(geometry))
            visit(*drawable);
    }
}

} // namespace

void SubdivisionLevel::DispatchPerTriangle(BaseShader* shader, RenderContext& ctx)
{
    ForEachGeometry(m_geometries, [&](MeshGeometry& geometry) {
        geometry.DispatchPerTriangle(shader, ctx);
        ctx.m_triangleCounter += geometry.GetElementCount(ctx.m_gpuSubdivisionLevel);
    });
}

void SubdivisionLevel::Render(BaseShader* shader, RenderContext& ctx)
{
    ForEachGeometry(m_geometries, [&](MeshGeometry& geometry) {
        geometry.Render(shader, ctx);
        ctx.m_triangleCounter += geometry.GetElementCount(ctx.m_gpuSubdivisionLevel);
    });
}

void SubdivisionLevel::RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount)
{
    ForEachGeometry(m_geometries, [&](MeshGeometry& geometry) {
        geometry.RenderIndirect(shader, ctx, instanceCount);
        // Counted once per geometry whatever instanceCount holds, so the counter does not scale
        // with the number of instances.
        ctx.m_triangleCounter += geometry.GetElementCount(ctx.m_gpuSubdivisionLevel);
    });
}

void SubdivisionLevel::RenderVertexStreams(BaseShader* shader, RenderContext& ctx)
{
    ForEachGeometry(m_geometries, [&](MeshGeometry& geometry) { geometry.RenderVertexStreams(shader, ctx); });
}

void SubdivisionLevel::BuildSourceIndexBuffers()
{
    ForEachGeometry(m_geometries, [](MeshGeometry& geometry) { geometry.BuildSourceIndexBuffers(); });
}

} // namespace Halvenmark::Fwd
