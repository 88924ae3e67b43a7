/*
 * Runs a chain of compute passes that gathers points into a list, reduces their bounds and fills a
 * cube grid of cells from them. The two build methods differ only in the gathering pass and its
 * inputs; both then go through FinishBuild. Each build gives back the previous results first, so
 * one that stops early leaves the getters returning null. The passes hand their output on through
 * the leased buffers, which must be unbound for writing before the next pass reads them.
 */
#include "Fwd/Deformers/ClosestPointsFinder.h"

#include <algorithm>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFindClosestPointsShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kGroupSize = 64;
// Direct3D 11 allows at most 65535 thread groups along each axis of a dispatch.
constexpr uint32_t kMaxGroupsPerAxis = 65535;
constexpr uint32_t kBoundsElements = 2;
constexpr uint32_t kFloat4Bytes = 16;
constexpr uint32_t kCountBytes = 4;
// Even at this size the grid has 16,777,216 cells.
constexpr uint32_t kMaxGridDimension = 256;

BaseShader* g_findClosestPointsEffect = nullptr;

// One thread per item, groups beyond one axis folded into rows.
void DispatchOver(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t count)
{
    if (count == 0 || !SelectTechnique(shader, technique))
        return;
    // Rounds up, so 65 items need two groups. The cells of a 256 grid need 262144 groups, which
    // are halved three times to 32768 groups in 8 rows. Halving an odd number rounds up as well,
    // so the dispatch may run more threads than there are items.
    uint32_t groups = (count + kGroupSize - 1) / kGroupSize;
    uint32_t rows = 1;
    while (groups > kMaxGroupsPerAxis)
    {
        groups = (groups + 1) / 2;
        rows *= 2;
    }
    // The shader needs the folded width, since a thread's row alone does not tell how many items
    // come before it.
    SetUint(shader, "DISPATCHGROUPCOUNT", groups);
    shader.Dispatch(ctx, groups, rows, 1);
}

} // namespace

// A dimension of 0 becomes 1 and one of 300 becomes 256, so the grid has at least one cell.
ClosestPointsFinder::ClosestPointsFinder(uint32_t gridDimension, BaseShader* effect)
    : m_gridDimension(std::clamp<uint32_t>(gridDimension, 1, kMaxGridDimension)), m_effect(effect)
{
}

ClosestPointsFinder::~ClosestPointsFinder()
{
    ReleaseResults();
    m_effect = nullptr;
}

Core::Ref<BaseShader> ClosestPointsFinder::TakeSharedEffect()
{
    return TakeSharedComputeEffect(g_findClosestPointsEffect, kEffectName,
                                   EmbeddedEffectText::kFindClosestPointsShaderSource, nullptr);
}

void ClosestPointsFinder::DropSharedEffect(Core::Ref<BaseShader>& effect)
{
    DropSharedComputeEffect(effect, g_findClosestPointsEffect);
}

void ClosestPointsFinder::ReleaseResults()
{
    ReturnCacheEntry(m_activePoints);
    ReturnCacheEntry(m_activePointCount);
    ReturnCacheEntry(m_bounds);
    ReturnCacheEntry(m_cellGrid);
}

// Takes all four entries or none: if one is missing, those already leased go back, so the builds
// need only check the result.
bool ClosestPointsFinder::TakeResults(uint32_t capacity)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return false;
    using Platform::Gpu::Format;
    m_activePoints = cache->GetStructuredBuffer(capacity, kPointBytes, false, false);
    m_activePointCount = cache->GetStructuredBuffer(1, kCountBytes, false, false);
    m_bounds = cache->GetStructuredBuffer(kBoundsElements, kFloat4Bytes, false, false);
    m_cellGrid = cache->GetVolumeTexture(m_gridDimension, m_gridDimension, m_gridDimension, Format::R32_Uint,
                                         Format::R32_Uint, 1, true);
    if (!m_activePoints || !m_activePointCount || !m_bounds || !m_cellGrid)
    {
        ReleaseResults();
        return false;
    }
    // The count starts at zero, so the list reads as empty if the gathering pass cannot be
    // selected.
    m_activePointCount->ClearUAVUint(0);
    return true;
}

void ClosestPointsFinder::BuildFromParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ReleaseResults();
    BaseShader* shader = m_effect.Get();
    // TakeResults comes last in the test so that nothing is leased for a build that cannot run.
    // The list is sized for the full capacity, as all particles may be live.
    if (!shader || buffers.m_capacity == 0 || !buffers.m_positionLife || !TakeResults(buffers.m_capacity))
        return;
    SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(*shader, "COLOURBUFFER", buffers.m_colour);
    SetWritable(*shader, "RWACTIVEPOINTBUFFER", m_activePoints);
    SetWritable(*shader, "RWACTIVEPOINTCOUNTBUFFER", m_activePointCount);
    DispatchOver(ctx, *shader, "GatherActiveParticles", buffers.m_capacity);
    // Ends the writable bindings of the list and its count, because FinishBuild binds both for
    // reading and Direct3D 11 does not allow a resource to be bound both ways at once.
    Unbind();
    FinishBuild(ctx, buffers.m_capacity);
}

void ClosestPointsFinder::BuildFromGeometry(RenderContext& ctx, const ObjectGeometryDesc& geometry)
{
    ReleaseResults();
    BaseShader* shader = m_effect.Get();
    D3D11::StructuredBuffer* vertices = geometry.m_buffers[ObjectGeometryDesc::kPositionSlot];
    // Limited to what the buffer holds, in case the description counts more vertices. A null
    // buffer gives 0, which ends the next test before it reads the element size.
    const uint32_t count = vertices ? std::min(geometry.m_vertexCount, vertices->m_elementCount) : 0;
    if (!shader || count == 0 || vertices->m_elementSize != kFloat4Bytes || !TakeResults(count))
        return;
    // The colours are the deform context's colour role (role 11, slots
    // counting roles from the second), when they hold one float4 a vertex.
    constexpr int kColourRole = 11;
    constexpr int colourSlot = ObjectGeometryDesc::kFirstRoleSlot + kColourRole - 1;
    D3D11::StructuredBuffer* colours =
        colourSlot < ObjectGeometryDesc::kBufferSlotCount ? geometry.m_buffers[colourSlot] : nullptr;
    // Colours are used for all vertices or for none; a buffer shorter than the vertex count is
    // ignored.
    const bool useColours = colours && colours->m_elementSize == kFloat4Bytes && colours->m_elementCount >= count;
    shader->SetMatrixParam("POINTTRANSFORM", geometry.m_worldMatrix);
    SetUint(*shader, "NUMPOINTS", count);
    SetUint(*shader, "USECOLOURS", useColours ? 1u : 0u);
    SetReadable(*shader, "VERTEXBUFFER", vertices);
    SetReadable(*shader, "VERTEXCOLOURBUFFER", useColours ? colours : nullptr);
    SetWritable(*shader, "RWACTIVEPOINTBUFFER", m_activePoints);
    SetWritable(*shader, "RWACTIVEPOINTCOUNTBUFFER", m_activePointCount);
    DispatchOver(ctx, *shader, "GatherActiveVertices", count);
    Unbind();
    FinishBuild(ctx, count);
}

void ClosestPointsFinder::FinishBuild(RenderContext& ctx, uint32_t capacity)
{
    BaseShader& shader = *m_effect;
    // This is the room in the list, not the number of points gathered, which only the count buffer
    // on the GPU holds.
    SetUint(shader, "NUMPOINTS", capacity);
    SetUint(shader, "GRIDDIMENSION", m_gridDimension);
    SetReadable(shader, "ACTIVEPOINTBUFFER", m_activePoints);
    SetReadable(shader, "ACTIVEPOINTCOUNTBUFFER", m_activePointCount);
    SetWritable(shader, "RWBOUNDSBUFFER", m_bounds);
    if (SelectTechnique(shader, "ProcessBounds"))
        shader.Dispatch(ctx, 1, 1, 1);
    // The bounds change from output to input here: the first pass writes them and the cell pass
    // reads them.
    SetWritable(shader, "RWBOUNDSBUFFER", nullptr);
    SetReadable(shader, "BOUNDSBUFFER", m_bounds);
    SetWritableVolume(shader, "RWCELLGRID", m_cellGrid);
    // One thread per cell: a grid of 64 gives 262144 cells, or 4096 groups in a single row.
    DispatchOver(ctx, shader, "GenerateCellPoints", m_gridDimension * m_gridDimension * m_gridDimension);
    Unbind();
}

// Clears the inputs of both kinds of build, whichever one ran. It dereferences the effect, so
// callers must have checked it.
void ClosestPointsFinder::Unbind()
{
    BaseShader& shader = *m_effect;
    for (const char* semantic : {"RWACTIVEPOINTBUFFER", "RWACTIVEPOINTCOUNTBUFFER", "RWBOUNDSBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"POSITIONLIFEBUFFER", "COLOURBUFFER", "VERTEXBUFFER", "VERTEXCOLOURBUFFER",
                                 "ACTIVEPOINTBUFFER", "ACTIVEPOINTCOUNTBUFFER", "BOUNDSBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetWritableVolume(shader, "RWCELLGRID", nullptr);
}

} // namespace Halvenmark::Fwd
