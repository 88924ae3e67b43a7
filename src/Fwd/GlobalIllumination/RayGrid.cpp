/*
 * Builds a uniform grid of per-cell triangle lists on the GPU and binds it for ray-tracing
 * shaders. Build prepares the triangle and material buffers on the CPU; Generate then counts
 * triangles per cell, sums the counts into a pyramid, derives list offsets from it, writes the
 * cell lists and splits them by direction. The passes hand data on partly through effect
 * parameters that an earlier pass leaves bound, so their order is fixed. Volumes and lists are
 * leased from the render-target cache, and the results stay in members until ReleaseGeneration. A
 * failed lease skips the work that needs it instead of raising an error.
 */
#include "Fwd/GlobalIllumination/RayGrid.h"

#include <algorithm>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;
constexpr uint32_t kTriangleList = 4;
// Entry counts above this are not asked of the cache: their bytes would
// not fit a buffer's 32-bit size, and the request is refused as such.
constexpr uint64_t kMaxEntries = 0x3FFFFFFFull;

// Takes 64 bits so that the callers' products cannot wrap before the clamp: 2^27 triangles at 16
// entries each give 2^31, which is cut to 0x3FFFFFFF, or 0xFFFFFFFC bytes at 4 bytes an entry.
uint32_t EntryCount(uint64_t entries) { return static_cast<uint32_t>(std::min(entries, kMaxEntries)); }

// Binds the view of a single mip level, where SetReadableVolume takes the whole volume.
// BuildHistopyramid passes null to clear the semantic after a draw.
void SetView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    shader.SetParam(semantic, view);
}

} // namespace

// ---- Shared passes --------------------------------------------------------

void GridBuildPasses::SetGridExtent(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d)
{
    SetUint(shader, "GRIDWIDTH", w);
    SetUint(shader, "GRIDHEIGHT", h);
    SetUint(shader, "GRIDDEPTH", d);
}

// All three sizes must be non-zero because their reciprocals are taken; 32 gives 0.03125. The
// pyramid passes change only the extent, so GRIDSIZE and INVGRIDSIZE keep describing the full grid
// throughout a build.
void GridBuildPasses::SetGridSizes(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d)
{
    SetGridExtent(shader, w, h, d);
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
}

D3D11::StructuredBufferLease GridBuildPasses::LeaseClearedWords(D3D11::RenderTargetCache& cache, uint32_t count)
{
    // The stride is 4 bytes, one uint per element. A failed lease is returned empty, and the
    // callers test for that before binding it.
    D3D11::StructuredBufferLease buffer = cache.LeaseStructuredBuffer(count, 4, false, false);
    if (buffer)
        buffer->ClearUAVUint(0);
    return buffer;
}

// The checks come before the target stack is touched, so a skipped pass leaves the bound targets
// as they were. True means that the pass was issued; the results of the individual stack and draw
// calls are not reported.
bool GridBuildPasses::DrawInto(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry& geometry,
                               D3D11::RenderTarget* target, uint32_t width, uint32_t height)
{
    RenderServices* services = ctx.Services();
    if (!services || !target || !SelectTechnique(shader, technique))
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // Every successful Push is matched by the Pop below. A failed one returns at once, since
    // popping then would remove someone else's entry.
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    (void)geometry.Draw(ctx, &shader);
    (void)stack.Pop();
    return true;
}

bool GridBuildPasses::DrawSlices(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry& slices,
                                 D3D11::RenderTarget* target, uint32_t width, uint32_t height, uint32_t depth)
{
    // The one slice geometry serves every level, so its counts are rewritten before each draw: a
    // depth of 32 needs 192 vertices and 64 triangles, a depth of 1 needs 6 and 2. Nothing may
    // rely on the counts left by an earlier draw.
    slices.m_vertexCount = 6 * depth;
    slices.m_primitiveCount = 2 * depth;
    return DrawInto(ctx, shader, technique, slices, target, width, height);
}

// Counts the halvings down to 1: 32, 16, 8, 4, 2, 1 gives 6, which matches
// RayGrid::kPyramidLevels. Both 0 and 1 give a single level.
uint32_t GridBuildPasses::PyramidLevels(uint32_t n)
{
    uint32_t levels = 1;
    while (n > 1)
    {
        n >>= 1;
        ++levels;
    }
    return levels;
}

// Builds the grid-to-world matrix, a scale on the diagonal and the box corner in row 3, and
// inverts it. A box from 0 to 1 on an axis becomes origin -0.05 and scale 1.1, so world 0 maps to
// about 0.045. The margin also gives a flat box an extent of 0.1 on its thin axis, without which
// the scale would be 0 and the matrix could not be inverted.
Core::Matrix GridBuildPasses::GridTransformOf(const float bounds[6])
{
    Core::Matrix boxFromGrid;
    for (int a = 0; a < 3; ++a)
    {
        const float origin = bounds[a] - RayGrid::kBoundsMargin;
        boxFromGrid.m[a][a] = (bounds[a + 3] + RayGrid::kBoundsMargin) - origin;
        boxFromGrid.m[3][a] = origin;
    }
    Core::Matrix gridFromWorld;
    gridFromWorld.Invert(boxFromGrid, false);
    return gridFromWorld;
}

// Expects a cube with a power-of-two side and a full mip chain, with level 0 already filled. The
// way up starts from a 1 x 1 x 1 top and doubles each step, so it only lands on the real level
// sizes under that condition.
D3D11::VolumeTextureLease GridBuildPasses::BuildHistopyramid(RenderContext& ctx, BaseShader& shader,
                                                             BaseGeometry& slices, D3D11::VolumeTexture& counts)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return {};
    const uint32_t width = counts.m_desc.width;
    const uint32_t height = counts.m_desc.height;
    const uint32_t depth = counts.m_desc.depth;
    const uint32_t levels = counts.m_desc.mipLevels;

    // Down: each level sums the 2 x 2 x 2 cells below it, until the level
    // whose width is 1.
    uint32_t w = width, h = height, d = depth;
    // For a side of 32 the targets are 16, 8, 4, 2 and 1 wide. Each step reads the level the
    // previous step wrote, so the levels cannot be reordered.
    for (uint32_t level = 1; level < levels && w >= 2 && h >= 2 && d >= 2; ++level)
    {
        w /= 2;
        h /= 2;
        d /= 2;
        // On the way down the extent is the size of the level being written; on the way up it is
        // the size of the coarser parent being read.
        SetGridExtent(shader, w, h, d);
        SetView(shader, "CELLCOUNTBUFFER", counts.GetMipShaderView(level - 1));
        (void)DrawSlices(ctx, shader, "HistopyramidCountDown", slices, counts.GetMipRenderTarget(level), w, h, d);
        SetView(shader, "CELLCOUNTBUFFER", nullptr);
        if (w == 1)
            break;
    }

    D3D11::VolumeTextureLease offsets =
        cache->LeaseVolumeTexture(width, height, depth, Format::R32_Uint, Format::R32_Uint, levels, true, true);
    if (!offsets)
        return {};
    // The whole grid's list starts at entry 0, and every finer offset is derived from this cleared
    // cell.
    if (D3D11::RenderTarget* top = offsets->GetMipRenderTarget(levels - 1))
        top->Clear(0.0f, 0.0f, 0.0f, 0.0f);

    // Up: each finer level's offsets from its parent's and the counts of
    // the siblings before it.
    w = h = d = 1;
    // Starts one below the top and ends at level 0; with a single level it does not run. A parent
    // offset of 10 with child counts 3, 0 and 2 gives those children the offsets 10, 13 and 13, so
    // an empty cell shares its start with the next one.
    for (int32_t level = int32_t(levels) - 2; level >= 0; --level)
    {
        SetGridExtent(shader, w, h, d);
        SetView(shader, "PREVCELLCOUNTBUFFER", offsets->GetMipShaderView(uint32_t(level + 1)));
        SetView(shader, "CELLCOUNTBUFFER", counts.GetMipShaderView(uint32_t(level)));
        (void)DrawSlices(ctx, shader, "HistopyramidCountUp", slices, offsets->GetMipRenderTarget(uint32_t(level)),
                         2 * w, 2 * h, 2 * d);
        SetView(shader, "PREVCELLCOUNTBUFFER", nullptr);
        SetView(shader, "CELLCOUNTBUFFER", nullptr);
        w *= 2;
        h *= 2;
        d *= 2;
    }
    return offsets;
}

D3D11::VolumeTextureLease GridBuildPasses::CountTriangles(RenderContext& ctx, BaseShader& shader,
                                                          D3D11::RenderTargetCache& cache, BaseGeometry& triangles,
                                                          uint32_t n)
{
    D3D11::VolumeTextureLease counts =
        cache.LeaseVolumeTexture(n, n, n, Format::R32_Float, Format::R32_Float, 1, false, true);
    // Without a render target the volume is returned uncleared and unbound, and nothing is drawn
    // into it.
    if (!counts || !counts->m_renderTarget)
        return counts;
    counts->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    (void)DrawInto(ctx, shader, "RenderTriangleCounts", triangles, counts->m_renderTarget.Get(), n, n);
    // Stays bound after the return because the first pass of BuildPyramids reads it. The caller
    // must therefore keep the returned lease alive until the build is over.
    SetReadableVolume(shader, "TRIANGLECOUNTBUFFER", counts.Get());
    return counts;
}

void GridBuildPasses::BuildPyramids(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                    BaseGeometry& slices, uint32_t n, D3D11::VolumeTextureLease& counts,
                                    D3D11::VolumeTextureLease& offsets)
{
    // Integer formats keep the sums and offsets exact; the count volume that feeds level 0 is a
    // float one.
    counts = cache.LeaseVolumeTexture(n, n, n, Format::R32_Uint, Format::R32_Uint, PyramidLevels(n), true, true);
    if (counts)
    {
        (void)DrawSlices(ctx, shader, "RenderHistopyramidCellCounts", slices, counts->GetMipRenderTarget(0), n, n, n);
        offsets = BuildHistopyramid(ctx, shader, slices, *counts);
    }
    // The way up leaves the extent at half the grid, 16 for a side of 32. The fill pass works on
    // full-resolution cells, so the extent is put back here.
    SetGridExtent(shader, n, n, n);
    SetReadableVolume(shader, "CELLOFFSETTEXTURE", offsets.Get());
    SetReadableVolume(shader, "CELLCOUNTBUFFER", counts.Get());
}

void GridBuildPasses::FillCells(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                BaseGeometry& triangles, uint32_t n, uint32_t entries,
                                CachedStructuredBufferHandle& counters, CachedStructuredBufferHandle& lists)
{
    // Holding a new lease comes before the checks, so the handles may own cleared buffers even
    // when the pass is skipped. Their counters then read 0 and every cell looks empty.
    counters.Hold(LeaseClearedWords(cache, n * n * n));
    lists.Hold(LeaseClearedWords(cache, entries));
    // The lists are written through the write views; the target only gives
    // the draw its n x n pixels.
    D3D11::RenderTargetLease scratch = cache.LeaseRenderTarget(n, n, Format::R8G8B8A8_Unorm, 1);
    if (!counters || !lists || !scratch)
        return;
    SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", counters.Get());
    SetWritable(shader, "RWCELLINDEXBUFFER", lists.Get());
    (void)DrawInto(ctx, shader, "FillCellIndices", triangles, scratch.Get(), n, n);
    // Direct3D 11 does not allow a resource to be bound for writing and reading at once. The lists
    // are read by the directional pass and later by the ray shaders, so the write bindings must be
    // gone first.
    SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", nullptr);
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
}

void GridBuildPasses::BuildDirectionalLists(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                            uint32_t n, uint32_t entries, D3D11::StructuredBuffer* cellLists,
                                            D3D11::VolumeTexture* offsets, D3D11::VolumeTexture* counts,
                                            CachedStructuredBufferHandle& counters,
                                            CachedStructuredBufferHandle& lists)
{
    // For a side of 32 this is 6 x 32768 = 196608 counters. The list size is multiplied in 64 bits
    // and clamped, because six times an already clamped entry count would overflow 32 bits.
    counters.Hold(LeaseClearedWords(cache, RayGrid::kDirections * n * n * n));
    lists.Hold(LeaseClearedWords(cache, EntryCount(uint64_t(RayGrid::kDirections) * entries)));
    if (!counters || !lists || !SelectTechnique(shader, "OptimiseTriangleCells"))
        return;
    SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", counters.Get());
    SetWritable(shader, "RWCELLINDEXBUFFER", lists.Get());
    SetGridExtent(shader, n, n, n);
    SetReadableVolume(shader, "CELLOFFSETTEXTURE", offsets);
    SetReadableVolume(shader, "CELLCOUNTBUFFER", counts);
    SetReadable(shader, "CELLINDEXBUFFER", cellLists);
    // A side of 32 gives 8 groups per axis. The side must be a multiple of 4, since the division
    // drops a remainder and those cells would get no directional lists.
    const uint32_t groups = n / RayGrid::kCellsPerGroup;
    shader.Dispatch(ctx, groups, groups, groups);
    SetWritable(shader, "RWCELLOCCUPYCOUNTBUFFER", nullptr);
    SetWritable(shader, "RWCELLINDEXBUFFER", nullptr);
    SetReadable(shader, "CELLINDEXBUFFER", nullptr);
}

// ---- Ray grid -------------------------------------------------------------

RayGrid::RayGrid() : m_sliceGeometry(CreateStreamlessGeometry(kTriangleList)) {}

RayGrid::~RayGrid()
{
    ReleaseGeneration();
    // The context still holds the layouts of the last draw, which may be
    // the effect's to free.
    BaseGeometry::UnbindAll();
    m_shader = nullptr;
}

uint32_t RayGrid::TrianglePowerOfTwo(uint32_t triangles)
{
    // Gives 1 for 0, 8 for 5 and 8 for 8. The second condition ends the loop at the top bit: one
    // more shift would make p 0, which stays below the count forever.
    uint32_t p = 1;
    while (p < triangles && p < 0x80000000u)
        p <<= 1;
    return p;
}

// 1000 triangles round up to 1024 and give 16384 entries. A grid without triangles still gets 16,
// so the list buffer is never requested with a size of zero.
uint32_t RayGrid::GetCellIndexCapacity() const
{
    return EntryCount(uint64_t(kEntriesPerTriangle) * TrianglePowerOfTwo(m_numTriangles));
}

// Must run before Generate, which uses the bounds, buffers and triangle geometry made here. The
// gathering comes first because the triangle count sizes everything after it.
void RayGrid::Build(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform)
{
    GatherTriangles(layer, transform);
    // Minimum corner first, then maximum: GridTransformOf pairs element a with element a + 3.
    m_bounds[0] = layer.m_boundsMin.x;
    m_bounds[1] = layer.m_boundsMin.y;
    m_bounds[2] = layer.m_boundsMin.z;
    m_bounds[3] = layer.m_boundsMax.x;
    m_bounds[4] = layer.m_boundsMax.y;
    m_bounds[5] = layer.m_boundsMax.z;
    std::vector<ShaderStructures::RaytracerTriangle> records(m_numTriangles);
    for (uint32_t t = 0; t < m_numTriangles; ++t)
        records[t] = MakeTriangleRecord(t, kNoLeaf);
    m_triangleBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    (void)m_triangleBuffer->Create(m_numTriangles, sizeof(ShaderStructures::RaytracerTriangle), false, false,
                                   records.data());
    m_materialBuffer = CreateMaterialBuffer();
    m_triangleGeometry = CreateStreamlessGeometry(kTriangleList);
    // The geometry has no vertex streams, only counts. The triangle data reaches the shaders
    // through the bound TRIANGLEBUFFER.
    m_triangleGeometry->m_primitiveCount = m_numTriangles;
    m_triangleGeometry->m_vertexCount = 3 * m_numTriangles;
}

void RayGrid::ReleaseGeneration()
{
    m_cellOccupyCountBuffer.Release();
    m_cellIndexBuffer.Release();
    m_directionalOccupyCountBuffer.Release();
    m_directionalIndexBuffer.Release();
    m_cellOffsetPyramid.Reset();
    m_cellCountPyramid.Reset();
}

// Reads m_gridTransform, so Generate computes that first. The sizes set here also serve as the
// extent for the counting pass and for the first pyramid pass.
void RayGrid::SetBuildParameters(BaseShader& shader) const
{
    SetReadable(shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    shader.SetParamByName("MaterialBuffer", m_materialBuffer.Get());
    shader.SetMatrixParam("GRIDTRANSFORM", m_gridTransform);
    GridBuildPasses::SetGridSizes(shader, kGridSize, kGridSize, kGridSize);
    SetUint(shader, "SLICEOFFSET", 0);
}

void RayGrid::Generate(RenderContext& ctx)
{
    // Released before the checks, so a Generate that stops early leaves an empty grid and not last
    // frame's. It also returns the old entries to the cache before new ones are requested.
    ReleaseGeneration();
    BaseShader* shader = m_shader.Get();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !cache)
        return;
    ComputeProfileLabel label("GenerateRayGrid");
    m_gridTransform = GridBuildPasses::GridTransformOf(m_bounds);
    m_gridSize = kGridSize;
    SetBuildParameters(*shader);

    // Kept in a local until the end of the function: the pyramid pass reads this volume through
    // the effect parameter, yet nobody needs it after the build.
    D3D11::VolumeTextureLease counts;
    if (m_triangleGeometry)
        counts = GridBuildPasses::CountTriangles(ctx, *shader, *cache, *m_triangleGeometry, kGridSize);
    D3D11::VolumeTextureLease countPyramid;
    D3D11::VolumeTextureLease offsetPyramid;
    if (m_sliceGeometry)
        GridBuildPasses::BuildPyramids(ctx, *shader, *cache, *m_sliceGeometry, kGridSize, countPyramid, offsetPyramid);
    if (m_triangleGeometry)
        GridBuildPasses::FillCells(ctx, *shader, *cache, *m_triangleGeometry, kGridSize, GetCellIndexCapacity(),
                                   m_cellOccupyCountBuffer, m_cellIndexBuffer);
    // Stored only after the fill pass, which reads the pyramids through the bindings that
    // BuildPyramids left. The directional pass below takes them from the members.
    m_cellCountPyramid = std::move(countPyramid);
    m_cellOffsetPyramid = std::move(offsetPyramid);
    GridBuildPasses::BuildDirectionalLists(ctx, *shader, *cache, kGridSize, GetCellIndexCapacity(),
                                           m_cellIndexBuffer.Get(), m_cellOffsetPyramid.Get(),
                                           m_cellCountPyramid.Get(), m_directionalOccupyCountBuffer,
                                           m_directionalIndexBuffer);
    // The count volume's lease ends on return and the pyramids are released at the next Generate,
    // so the build effect must not keep referring to them.
    SetReadableVolume(*shader, "CELLOFFSETTEXTURE", nullptr);
    SetReadableVolume(*shader, "CELLCOUNTBUFFER", nullptr);
    SetReadableVolume(*shader, "TRIANGLECOUNTBUFFER", nullptr);
}

// Binds what the last Generate left, so it has to be called again after each one. The offsets go
// under CELLOFFSETBUFFER here, while the build passes use CELLOFFSETTEXTURE.
void RayGrid::SetShaderParameters(BaseShader& shader) const
{
    SetReadable(shader, "TRIANGLEBUFFER", m_triangleBuffer.Get());
    shader.SetParamByName("MaterialBuffer", m_materialBuffer.Get());
    shader.SetMatrixParam("GRIDTRANSFORM", m_gridTransform);
    Core::Matrix gridToWorld;
    // Only the world-to-grid matrix is stored; the way back is derived at each call and so cannot
    // fall out of step with it.
    gridToWorld.Invert(m_gridTransform, false);
    shader.SetMatrixParam("INVGRIDTRANSFORM", gridToWorld);
    SetUint(shader, "GRIDRESOLUTION", kGridSize);
    SetReadable(shader, "GRIDTRIANGLECOUNTBUFFER", m_cellOccupyCountBuffer.Get());
    SetReadable(shader, "GRIDTRIANGLEINDEXBUFFER", m_cellIndexBuffer.Get());
    SetReadable(shader, "DIRECTIONALTRIANGLECOUNTBUFFER", m_directionalOccupyCountBuffer.Get());
    SetReadable(shader, "DIRECTIONALTRIANGLEINDEXBUFFER", m_directionalIndexBuffer.Get());
    SetReadableVolume(shader, "CELLOFFSETBUFFER", m_cellOffsetPyramid.Get());
    SetReadableVolume(shader, "CELLCOUNTBUFFER", m_cellCountPyramid.Get());
}

} // namespace Halvenmark::Fwd
