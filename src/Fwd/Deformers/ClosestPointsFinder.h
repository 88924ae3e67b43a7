#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;
struct ObjectGeometryDesc;

// A nearest-point grid on the GPU. A build gathers the live particles of a
// system, or a mesh's vertices in world space, into a dense list of 32-byte
// points (position, padding, colour), reduces their bounds and gives every
// cell of a cube grid over those bounds the index of the point nearest the
// cell's centre (0xFFFFFFFF when there are no points). The results are
// render-target cache entries held until the next build or the finder's
// end. Render thread only.
class ClosestPointsFinder
{
public:
    static constexpr const char* kEffectName = "FindClosestPointsShader";
    static constexpr uint32_t kDefaultGridDimension = 64;
    static constexpr uint32_t kPointBytes = 32;
    static constexpr uint32_t kNoPoint = 0xFFFFFFFFu;

    // The effect is the process-wide "FindClosestPointsShader" its user
    // holds; null makes every build do nothing.
    ClosestPointsFinder(uint32_t gridDimension, BaseShader* effect);
    ~ClosestPointsFinder();
    ClosestPointsFinder(const ClosestPointsFinder&) = delete;
    ClosestPointsFinder& operator=(const ClosestPointsFinder&) = delete;

    // The shared effect, made by the first taker and dropped with the last.
    static Core::Ref<BaseShader> TakeSharedEffect();
    static void DropSharedEffect(Core::Ref<BaseShader>& effect);

    void BuildFromParticles(RenderContext& ctx, ParticleBufferSet& buffers);
    // The geometry's vertex positions under its world matrix, and its
    // vertex colours when it has float4 colours, one a vertex.
    void BuildFromGeometry(RenderContext& ctx, const ObjectGeometryDesc& geometry);
    void ReleaseResults();

    D3D11::StructuredBuffer* GetActivePoints() const { return m_activePoints.Get(); }
    D3D11::StructuredBuffer* GetActivePointCount() const { return m_activePointCount.Get(); }
    // Two float4: the minimum, then the maximum corner.
    D3D11::StructuredBuffer* GetBounds() const { return m_bounds.Get(); }
    D3D11::VolumeTexture* GetCellGrid() const { return m_cellGrid.Get(); }
    uint32_t GetGridDimension() const { return m_gridDimension; }

private:
    // The result entries for `capacity` points; false (all given back)
    // when the cache has none.
    bool TakeResults(RenderContext& ctx, uint32_t capacity);
    // Bounds and cells over the gathered list.
    void FinishBuild(RenderContext& ctx, uint32_t capacity);
    void Unbind();

    uint32_t m_gridDimension;
    Core::Ref<BaseShader> m_effect;
    D3D11::StructuredBufferLease m_activePoints;
    D3D11::StructuredBufferLease m_activePointCount;
    D3D11::StructuredBufferLease m_bounds;
    D3D11::VolumeTextureLease m_cellGrid;
};

} // namespace Halvenmark::Fwd
