#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Groups the (key, value) pairs of a structured buffer into 16,384 cells of
// 16 consecutive keys on the GPU: a count per cell, prefix sums over levels
// of 64 counts, and one scatter pass, with no comparison sort. The order of
// pairs inside a cell is whatever order the scatter's atomics gave. The
// effect is process-wide, made by the first instance and released with the
// last. Render thread only.
class GPUSort
{
public:
    static constexpr uint32_t kNumCells = 0x4000;
    static constexpr uint32_t kCellBitShift = 4;
    // A key that is skipped; its pair is not in the output.
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    static constexpr const char* kShaderName = "GPUSortShader";

    GPUSort();
    ~GPUSort();

    GPUSort(const GPUSort&) = delete;
    GPUSort& operator=(const GPUSort&) = delete;

    // A locked buffer of the render-target cache with the input's element
    // count and size, holding the pairs grouped by cell: cell c occupies the
    // slots from the pair count of cells 0..c-1 on. Slots left over by
    // dropped pairs read 0xFFFFFFFF. The caller holds the buffer's lock and
    // hands it back to the cache's structured-buffer pool. Null without an
    // effect, an input or a cache.
    D3D11::StructuredBuffer* Sort(const RenderContext& ctx, D3D11::StructuredBuffer* input);

    // The effect the next Sort uses: m_shader, or the shared one.
    BaseShader* GetShader() const;

    BaseShader* m_shader = nullptr;
    D3D11::SharedRef<BaseShader> m_defaultShader;
    uint32_t m_numCells = kNumCells;
    uint32_t m_cellBitShift = kCellBitShift;
};

} // namespace Halvenmark::Fwd
