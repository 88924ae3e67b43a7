#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// The GPU 3D grid fluid solver: normalises splatted velocities, makes a
// velocity volume divergence-free by Jacobi pressure iterations, adds
// vorticity confinement and takes the difference against an earlier field.
// Volumes are leased from the render-target cache; a lease passed "in/out"
// is handed a new volume and the old one goes back. After FindActiveCells
// the projection draws only the 4 x 4 x 4 blocks that hold fluid. Every
// operation takes its time step from the context. Render thread only.
class Fluid3DSolver
{
public:
    static constexpr const char* kShaderName = "Fluid3DSolverShader";
    static constexpr uint32_t kJacobiIterations = 20;
    static constexpr float kDiffuseA = 1.0f;
    static constexpr float kDiffuseInvC = 0.25f;
    static constexpr float kDefaultVorticityScale = 5.0f;
    static constexpr uint32_t kBlockSize = 4;

    Fluid3DSolver();
    ~Fluid3DSolver();
    Fluid3DSolver(const Fluid3DSolver&) = delete;
    Fluid3DSolver& operator=(const Fluid3DSolver&) = delete;

    // Later operations work on this grid (each size at least 1); a new
    // depth rebuilds the per-slice geometry.
    void SetGridSize(uint32_t width, uint32_t height, uint32_t depth);
    // Blocks of kBlockSize cells along an axis of that size: every cell in
    // a block, the last one partly filled.
    static uint32_t BlockCount(uint32_t size);

    // Gives back the previous block list, then lists the blocks of the
    // volume with a cell of positive weight (alpha); the list stays with the
    // solver for the instanced passes.
    void FindActiveCells(RenderContext& ctx, D3D11::VolumeTexture* velocity);
    // A new volume of the splat's size and format: velocity over weight,
    // alpha 1 where weight was found. The splat stays the caller's. Null
    // without an effect or volume.
    D3D11::VolumeTextureLease NormaliseVelocities(D3D11::VolumeTexture* splat, RenderContext& ctx);
    // Pressure projection (kJacobiIterations steps). The obstacle volumes
    // are optional: where the obstacle is above 0.5 the velocity becomes
    // the obstacle's.
    void Project(D3D11::VolumeTextureLease& velocity, RenderContext& ctx, D3D11::VolumeTexture* obstacle,
                 D3D11::VolumeTexture* obstacleVelocity);
    void ApplyVorticity(D3D11::VolumeTextureLease& velocity, RenderContext& ctx);
    // `velocity` less `previous` normalised by its weight.
    void GetVelocityDifference(RenderContext& ctx, D3D11::VolumeTextureLease& velocity,
                               D3D11::VolumeTexture* previous);
    // Editor drawing of the volume's slices at the context's world matrix.
    void Visualise(RenderContext& ctx, D3D11::VolumeTexture* volume);
    // Gives every volume and buffer the solver holds back to the cache.
    void ReleaseVolumes();

    // The effect the operations use: the active one, else the default.
    BaseShader* GetShader() const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    bool HasActiveBlocks() const { return m_activeBlocks.Get() != nullptr; }
    // The instanced passes' draw arguments: the active block slices'
    // count first.
    D3D11::DrawIndirectArgumentBuffer* GetBlockArguments() const { return m_blockArguments.Get(); }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }
    BaseGeometry* GetSliceGeometry() const { return m_sliceGeometry.Get(); }

    // An outside effect (not owned); null selects the default.
    BaseShader* m_activeShader = nullptr;
    float m_diffusion = 0.0f;
    float m_vorticityScale = kDefaultVorticityScale;

private:
    // A volume of the grid's size the solver draws into; null when the
    // cache has none.
    D3D11::VolumeTextureLease Borrow(RenderContext& ctx, Platform::Gpu::Format format) const;
    void BindGrid(BaseShader& shader, RenderContext& ctx) const;
    // One pass over every slice (or the active blocks when `blocks` and a
    // list exist) into `target`; false when nothing was drawn.
    bool DrawPass(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::VolumeTexture* target,
                  bool blocks);
    void ReleaseActiveBlocks();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_sliceDepth = 0;
    SharedRef<BaseShader> m_defaultShader;
    Core::Ref<BaseGeometry> m_sliceGeometry;
    Core::Ref<BaseGeometry> m_blockPoints;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_blockArguments;
    D3D11::StructuredBufferLease m_activeBlocks;
};

} // namespace Halvenmark::Fwd
