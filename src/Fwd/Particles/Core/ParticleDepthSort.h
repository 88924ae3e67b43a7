#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;
class ParticleBufferSet;
class RenderContext;

// Orders a system's live particles by view depth on the GPU: a counting
// sort into 4096 depth cells with draw arguments of the live count built on
// the GPU, so nothing is read back. The effect is process-wide, made by the
// first instance and released with the last. Render thread only.
class ParticleDepthSort
{
public:
    static constexpr uint32_t kNumCells = 4096;
    static constexpr const char* kShaderName = "ParticleDepthSortShader";

    ParticleDepthSort();
    ~ParticleDepthSort();
    ParticleDepthSort(const ParticleDepthSort&) = delete;
    ParticleDepthSort& operator=(const ParticleDepthSort&) = delete;

    // Drops the effect, gives the index buffer back, drops the arguments.
    void Release();

    // The sorted slots (ascending key (z_view - near) / (far - near): far to
    // near with the renderers' far 0, near 50) in the first live-count
    // entries of the returned buffer, capacity + 4096 words long; the draw
    // arguments hold (live count, 1, 0, 0). The buffer stays the sort's
    // until the next Sort. Without an effect the previous result stays.
    D3D11::StructuredBuffer* Sort(RenderContext& ctx, ParticleBufferSet& buffers, float farPlane, float nearPlane);
    // The inclusive scan of a caller's NUMCELLS-entry count buffer; leaves
    // NUMCELLS and CELLCOUNTBUFFER set on the effect.
    void PrefixSum(RenderContext& ctx, D3D11::StructuredBuffer* cellCounts);

    // A replacement effect (not owned; null for the sort's own), which must
    // offer the same techniques: a missing one skips its step.
    void SetShader(BaseShader* shader) { m_replacement = shader; }
    // The sort's own effect is compiled when first asked for, not with the
    // renderer: a project loads its renderers without compiling it, and the
    // first sort of the process compiles it once for every sort.
    BaseShader* GetShader() const { return m_replacement ? m_replacement : OwnShader(); }
    D3D11::StructuredBuffer* GetSortedIndexBuffer() const { return m_sortedIndices; }
    D3D11::DrawIndirectArgumentBuffer* GetDrawArguments() const { return m_drawArguments.Get(); }

    uint32_t m_numCells = kNumCells;

private:
    void ReleaseIndices();
    BaseShader* OwnShader() const;

    mutable SharedRef<BaseShader> m_shader;
    bool m_released = false;
    BaseShader* m_replacement = nullptr;
    D3D11::StructuredBufferLease m_sortedIndices;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
};

} // namespace Halvenmark::Fwd
