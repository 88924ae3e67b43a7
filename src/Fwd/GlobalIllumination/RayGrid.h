#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/GlobalIllumination/CachedStructuredBufferHandle.h"
#include "Fwd/GlobalIllumination/RaytracerTriangleSet.h"
#include "Fwd/Render/BaseGeometry.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class RenderTarget;
class StructuredBuffer;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// The draw and dispatch steps of a grid build that both grids share: the
// slice draws over a volume level, and the histopyramid that turns per-cell
// counts into list offsets. The techniques come from the owner's effect; a
// technique the effect lacks skips its pass.
class GridBuildPasses
{
public:
    // Draws `vertices` / 3 triangles of `geometry` with the technique into
    // the target, with a viewport of width x height; false when the pass
    // was skipped.
    static bool DrawInto(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry& geometry,
                         D3D11::RenderTarget* target, uint32_t width, uint32_t height);
    // The slice geometry drawn over d slices: 6 d vertices, 2 d triangles.
    static bool DrawSlices(RenderContext& ctx, BaseShader& shader, const char* technique, BaseGeometry& slices,
                           D3D11::RenderTarget* target, uint32_t width, uint32_t height, uint32_t depth);
    // Sums the count pyramid's levels down from level 0 to its 1 x 1 x 1
    // level, then writes the offset pyramid up from its zeroed top; its
    // level 0 holds each cell's first list entry.
    static D3D11::VolumeTextureLease BuildHistopyramid(RenderContext& ctx, BaseShader& shader, BaseGeometry& slices,
                                                       D3D11::VolumeTexture& counts);
    // GRIDWIDTH, GRIDHEIGHT and GRIDDEPTH.
    static void SetGridExtent(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d);
    // The extent, GRIDSIZE and INVGRIDSIZE.
    static void SetGridSizes(BaseShader& shader, uint32_t w, uint32_t h, uint32_t d);
    // A word buffer from the cache, cleared to 0.
    static D3D11::StructuredBufferLease LeaseClearedWords(D3D11::RenderTargetCache& cache, uint32_t count);
    // The n^3 count volume from the cache, cleared, with the triangles
    // drawn into it by "RenderTriangleCounts"; bound as TRIANGLECOUNTBUFFER.
    static D3D11::VolumeTextureLease CountTriangles(RenderContext& ctx, BaseShader& shader,
                                                    D3D11::RenderTargetCache& cache, BaseGeometry& triangles,
                                                    uint32_t n);
    // Level 0 of an n^3 count pyramid from the count volume, the pyramid
    // summed down and the offset pyramid built up from it; both are bound
    // as CELLCOUNTBUFFER and CELLOFFSETTEXTURE for the passes after.
    static void BuildPyramids(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                              BaseGeometry& slices, uint32_t n, D3D11::VolumeTextureLease& counts,
                              D3D11::VolumeTextureLease& offsets);
    // The cell lists of a grid of n per axis: counters and lists of that
    // many entries from the cache, cleared, and the triangles drawn with
    // "FillCellIndices" over an n x n scratch target. The offset and count
    // pyramids are bound already.
    static void FillCells(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                          BaseGeometry& triangles, uint32_t n, uint32_t entries,
                          CachedStructuredBufferHandle& counters, CachedStructuredBufferHandle& lists);
    // Six counters a cell and six times the lists' entries, filled from the
    // cell lists by "OptimiseTriangleCells" over groups of 4 x 4 x 4 cells.
    static void BuildDirectionalLists(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                                      uint32_t n, uint32_t entries, D3D11::StructuredBuffer* cellLists,
                                      D3D11::VolumeTexture* offsets, D3D11::VolumeTexture* counts,
                                      CachedStructuredBufferHandle& counters, CachedStructuredBufferHandle& lists);
    // The pyramid levels over n cells per axis: floor(log2 n) + 1.
    static uint32_t PyramidLevels(uint32_t n);
    // World to grid [0, 1]^3 for a box (minimum, maximum) grown by 0.05 on
    // every side.
    static Core::Matrix GridTransformOf(const float bounds[6]);
};

// A uniform grid of 32 x 32 x 32 cells over one object layer, each cell
// listing the triangles that overlap it, for shaders that step rays from
// cell to cell. The CPU gathers the triangles once (Build); the grid is
// built on the GPU every frame (Generate) with the techniques of the
// owner's effect: the triangles are counted into a volume, a histopyramid
// turns the counts into list offsets, the triangles are listed, and six
// directional lists per cell are derived. The generation's buffers and
// pyramids stay locked in the render-target cache until the next
// generation or the grid's end. Main thread, inside the owner's job.
class RayGrid : public RaytracerTriangleSet
{
public:
    static constexpr uint32_t kGridSize = 32;
    static constexpr uint32_t kCellCount = kGridSize * kGridSize * kGridSize;
    static constexpr uint32_t kPyramidLevels = 6;
    // List room per triangle of the power-of-two count, and the directions
    // a cell keeps its own lists for.
    static constexpr uint32_t kEntriesPerTriangle = 16;
    static constexpr uint32_t kDirections = 6;
    static constexpr uint32_t kCellsPerGroup = 4;
    static constexpr float kBoundsMargin = 0.05f;

    RayGrid();
    ~RayGrid();
    RayGrid(const RayGrid&) = delete;
    RayGrid& operator=(const RayGrid&) = delete;

    // Gathers the layer's triangles and makes the triangle buffer, the
    // material buffer and the triangle geometry. Once per grid.
    void Build(const HalvenmarkResource::ObjectLayer& layer, const Core::Matrix& transform);
    // Builds the grid with m_shader; returns the last generation's cache
    // entries first, and without an effect does nothing else.
    void Generate(RenderContext& ctx);
    // Gives the cache entries of the last generation back.
    void ReleaseGeneration();
    // Binds the results for a ray-tracing effect.
    void SetShaderParameters(BaseShader& shader) const;

    // P, the smallest power of two not below the triangle count (1 for
    // none); the cell lists hold 16 P entries.
    static uint32_t TrianglePowerOfTwo(uint32_t triangles);
    uint32_t GetCellIndexCapacity() const;

    Core::Ref<BaseShader> m_shader;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    float m_bounds[6] = {};
    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_materialBuffer;
    CachedStructuredBufferHandle m_cellOccupyCountBuffer;
    CachedStructuredBufferHandle m_cellIndexBuffer;
    uint32_t m_gridSize = 0;
    CachedStructuredBufferHandle m_directionalOccupyCountBuffer;
    CachedStructuredBufferHandle m_directionalIndexBuffer;
    Core::Matrix m_gridTransform;
    D3D11::VolumeTextureLease m_cellOffsetPyramid;
    D3D11::VolumeTextureLease m_cellCountPyramid;

private:
    void SetBuildParameters(BaseShader& shader) const;
};

} // namespace Halvenmark::Fwd
