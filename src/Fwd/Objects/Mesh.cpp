/*
 * Picks one subdivision level of a mesh for each draw and hands the draw to it. The direct paths
 * and the indirect path turn the context's offset into an index by different rules, and
 * GetRenderLevel turns that index into a drawable level or null, so a mesh without levels draws
 * nothing. Counting and buffer building walk all levels instead.
 */
#include "Fwd/Objects/Mesh.h"

#include <cmath>

#include "Base/LogMessage.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/Material.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::Fwd {

namespace {

bool HasLevels(int32_t count)
{
    if (count > 0)
        return true;
    HM_REPORT(Core::Assert, "m_levels.size() > 0") << "A mesh without subdivision levels is not drawn.";
    return false;
}

} // namespace

// Counts back from the last level. With 4 levels, an offset of 1.7 truncates to 1 and gives level
// 2, an offset of 5 stops at level 0, and -1 stays at level 3. A not-a-number offset counts as 0.
int32_t Mesh::ChooseLevel(const RenderContext& ctx) const
{
    const int32_t count = GetNumLevels();
    if (!HasLevels(count))
        return -1;
    // Held in range before the conversion, so no offset overflows it.
    const float offset = std::trunc(ctx.m_subdivisionLevelOffset);
    const float chosen = float(count - 1) - (std::isnan(offset) ? 0.0f : offset);
    if (!(chosen > 0.0f))
        return 0;
    return chosen >= float(count - 1) ? count - 1 : static_cast<int32_t>(chosen);
}

// Counts up from level 0, the opposite direction to ChooseLevel: with 4 levels, 2.9 gives level 2
// and 7 gives level 3.
int32_t Mesh::ChooseIndirectLevel(const RenderContext& ctx) const
{
    const int32_t count = GetNumLevels();
    if (!HasLevels(count))
        return -1;
    const float offset = ctx.m_subdivisionLevelOffset;
    // Negative and not-a-number offsets convert to level 0.
    if (!(offset >= 1.0f))
        return 0;
    return offset >= float(count - 1) ? count - 1 : static_cast<int32_t>(offset);
}

const HalvenmarkResource::SurfaceProperties* Mesh::GetFirstSurface() const
{
    const HalvenmarkResource::Material* material = GetBoundMaterial();
    const HalvenmarkResource::SubMaterial* first =
        material && material->GetNumSubMaterials() > 0 ? material->GetSubMaterial(0) : nullptr;
    return first ? &first->m_surface : nullptr;
}

SubdivisionLevel* Mesh::GetRenderLevel(int32_t index) const
{
    if (index < 0 || index >= GetNumLevels())
        return nullptr;
    // The -1 of the two choosers ends as null above, and so does a level of another type here;
    // callers test only the pointer.
    return dynamic_cast<SubdivisionLevel*>(m_levels[index]);
}

void Mesh::DispatchPerTriangle(BaseShader* shader, RenderContext& ctx)
{
    // The per-triangle work reads the layer's buffers.
    if (m_layer && GetNumLevels() > 0)
        m_layer->BindToRenderContext(&ctx);
    if (SubdivisionLevel* level = GetRenderLevel(ChooseLevel(ctx)))
        level->DispatchPerTriangle(shader, ctx);
}

void Mesh::Render(BaseShader* shader, RenderContext& ctx)
{
    if (SubdivisionLevel* level = GetRenderLevel(ChooseLevel(ctx)))
        level->Render(shader, ctx);
}

void Mesh::RenderVertexStreams(BaseShader* shader, RenderContext& ctx)
{
    if (SubdivisionLevel* level = GetRenderLevel(ChooseLevel(ctx)))
        level->RenderVertexStreams(shader, ctx);
}

void Mesh::RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount)
{
    if (SubdivisionLevel* level = GetRenderLevel(ChooseIndirectLevel(ctx)))
        level->RenderIndirect(shader, ctx, instanceCount);
}

uint32_t Mesh::CountElements(uint32_t subdivisionLevel) const
{
    uint32_t elements = 0;
    for (int32_t i = 0; i < GetNumLevels(); ++i)
    {
        // The sum covers every level of the mesh, not just the one a draw would choose. The
        // parameter is the GPU subdivision level asked of each geometry.
        const HalvenmarkResource::SubdivisionLevel* level = GetLevel(i);
        if (!level)
            continue;
        for (HalvenmarkResource::MeshGeometry* geometry : level->m_geometries)
        {
            if (geometry)
                elements += static_cast<const MeshGeometry*>(geometry)->GetElementCount(subdivisionLevel);
        }
    }
    return elements;
}

void Mesh::BuildSourceIndexBuffers()
{
    for (int32_t i = 0; i < GetNumLevels(); ++i)
    {
        if (SubdivisionLevel* level = GetRenderLevel(i))
            level->BuildSourceIndexBuffers();
    }
}

} // namespace Halvenmark::Fwd
