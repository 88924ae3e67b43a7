#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class RawBuffer;
class StructuredBuffer;
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::HalvenmarkResource {
class ObjectLayer;
} // namespace Halvenmark::HalvenmarkResource

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class RenderContext;

// Sparse voxels of an object's surface. The object's meshes are rasterised
// into stacks of 8 slices of a W x W x D grid over its (grown) bounds, each
// texel taking the signed distance to its nearest triangle in the cube
// -1..1; texels nearer than 0.005 become voxels. Each slice is compacted
// into a voxel list and a quadtree of cell addresses, built bottom-up over a
// pyramid of cell-index levels, and the slices' lists are packed into one
// voxel buffer and one cell-address buffer whose first D records are the
// slices' roots. Every address a record holds is its final global index:
// a level-1 record's children index the voxel buffer, higher records' the
// address buffer. Render thread only; each slice reads two counts back.
class VoxelGenerator
{
public:
    static constexpr const char* kShaderName = "VoxelGeneratorShader";
    static constexpr uint32_t kEmptyCell = 0xFFFFFFFFu;
    // Cell-address records of a slice's append buffer start as this, so a
    // record read past the counter shows.
    static constexpr uint32_t kUnwrittenRecord = 0xDEADBEEFu;
    static constexpr uint32_t kStackSlices = 8;
    static constexpr uint32_t kVoxelBytes = 8;
    static constexpr uint32_t kRecordBytes = 16;
    static constexpr float kClearDistance = 100000.0f;
    static constexpr float kSurfaceDistance = 0.005f;
    // Counts and sizes travel in 16-bit fields of a voxel entry.
    static constexpr uint32_t kMaxSide = 65535;

    // One compacted slice: its voxels and its cell-address records (level 1
    // first), each lease empty when the slice has none.
    struct SliceLists
    {
        D3D11::StructuredBufferLease m_voxels;
        D3D11::StructuredBufferLease m_records;
        uint32_t m_voxelCount = 0;
        uint32_t m_recordCount = 0;
    };

    VoxelGenerator();
    ~VoxelGenerator();
    VoxelGenerator(const VoxelGenerator&) = delete;
    VoxelGenerator& operator=(const VoxelGenerator&) = delete;

    // Hands the results back to the cache and lets go of the shared effect
    // and quad and of the count buffers; the generator builds nothing after.
    void Release();
    // Builds the structure of the object's meshes at width x height x depth
    // (width and height made equal, the larger) over its bounds grown by
    // the margin. A side of 0, no object or no effect builds nothing.
    void Generate(RenderContext& ctx, HalvenmarkResource::ObjectLayer* object, uint32_t width, uint32_t height,
                  uint32_t depth, float margin);
    // Compacts slice `slice` of the stack bound as "SLICETEXTURE" (array
    // slice "SLICEOFFSET"), offsetting its indices by the running counts.
    SliceLists CompactSlice(RenderContext& ctx, uint32_t slice);

    // Levels of the cell-index pyramid of a slice of this width (0 for 0).
    static uint32_t LevelCount(uint32_t width);

    // The results: V voxel entries and A cell-address records.
    D3D11::StructuredBufferLease m_voxelBuffer;
    D3D11::StructuredBufferLease m_cellAddressBuffer;
    uint32_t m_numLevels = 0;
    // D root records, one a slice, copied to the front of the address buffer.
    D3D11::StructuredBufferLease m_sliceRootTable;
    uint32_t m_voxelCount = 0;
    uint32_t m_addressCount = 0;
    Core::Ref<D3D11::RawBuffer> m_countBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_readBackBuffer;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    HalvenmarkResource::ObjectLayer* m_object = nullptr;
    SharedRef<BaseGeometry> m_quad;
    SharedRef<BaseShader> m_shader;
    // World (layer) space to the unit cube of the grown bounds.
    Core::Matrix m_sdfTransform;

    // What the last Generate did: the stacks it rasterised and, for every
    // slice it compacted, in order, its voxel and record counts.
    uint32_t m_stacksRendered = 0;
    std::vector<uint32_t> m_sliceVoxelCounts;
    std::vector<uint32_t> m_sliceRecordCounts;

private:
    void ReleaseResults();
    void BindGridParameters(float margin);
    // Rasterises the stack starting at slice `first` and compacts its slices.
    void RenderStack(RenderContext& ctx, D3D11::TextureArray& stack, D3D11::TextureArray& depthStack,
                     uint32_t first, std::vector<SliceLists>& slices);
    bool CompactLevel0(RenderContext& ctx, D3D11::Texture& cells);
    void CompactLevels(RenderContext& ctx, D3D11::Texture& cells);
    // The hidden counter of the buffer, read back through the count buffer.
    uint32_t ReadCount(D3D11::StructuredBuffer& buffer);
    void PackResults(std::vector<SliceLists>& slices);
};

} // namespace Halvenmark::Fwd
