#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/FlowNoise.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// The GPU 3D grid fluid solver, a member of the nodes that simulate 3D
// fluids: each owner calls the operations it needs in its own order every
// frame. Volumes are written by rendering one quad per depth slice (or,
// after FindActiveCells, 4 x 4-pixel pieces of the moving 4 x 4 x 4 blocks)
// routed to its slice by the geometry stage. An argument passed as a lease
// reference is replaced: the operation takes a new cache volume, renders
// into it and hands the old one back; when the cache has no volume, or the
// effect lacks the pass's technique, the caller keeps its volume. Every
// operation takes its time step from the context. Render thread only.
class Fluid3DSolver
{
public:
    static constexpr const char* kShaderName = "Fluid3DSolverShader";
    static constexpr uint32_t kJacobiIterations = 20;
    static constexpr uint32_t kDiffuseIterations = 10;
    // What Project binds for a substitute effect's pressure solve; the
    // built-in kernels divide by the six neighbours themselves.
    static constexpr float kDiffuseA = 1.0f;
    static constexpr float kDiffuseInvC = 0.25f;
    static constexpr float kDefaultVorticityScale = 5.0f;
    static constexpr float kDefaultVelocityDampening = 0.1f;
    static constexpr uint32_t kBlockSize = 4;
    // The block list packs 8 bits a block coordinate.
    static constexpr uint32_t kMaxBlocksPerAxis = 256;
    static constexpr uint32_t kFlowNoiseSeed = 171717;
    static constexpr float kFlowNoiseSpinVariation = 0.2f;
    static constexpr float kFlowNoiseTimeScale = 0.15f;
    static constexpr float kNoiseScaleFactor = 7.142857f;
    static constexpr float kCurlNoiseAmountFactor = 0.0078125f;

    Fluid3DSolver();
    ~Fluid3DSolver();
    Fluid3DSolver(const Fluid3DSolver&) = delete;
    Fluid3DSolver& operator=(const Fluid3DSolver&) = delete;

    // The velocity grid (each size at least 1) and the density grid (a
    // size of 0 takes the velocity's along that axis). A new depth rebuilds
    // that grid's slice quads; the same depth keeps them.
    void SetGridSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t densityWidth = 0,
                     uint32_t densityHeight = 0, uint32_t densityDepth = 0);
    // Blocks of kBlockSize cells along an axis of that size: at least one;
    // the last one reaches to the grid's edge.
    static uint32_t BlockCount(uint32_t size);

    // One velocity step on m_velocity: projection (or a new zero velocity
    // when there is none), self-advection, and vorticity confinement when
    // its scale is not 0.
    void Step(RenderContext& ctx);
    // Makes the velocity divergence-free: kJacobiIterations pressure steps
    // starting from the divergence itself.
    void Project(D3D11::VolumeTextureLease& velocity, RenderContext& ctx);
    // The same inside closed walls (the outer layer of cells), with
    // max(0, iterations) pressure steps.
    void ProjectWithBoundary(D3D11::VolumeTextureLease& velocity, D3D11::VolumeTexture* density, RenderContext& ctx,
                             int32_t iterations);
    // Semi-Lagrangian advection on the velocity grid by `velocity` (null:
    // m_velocity), or the advection of a position buffer.
    void Advect(D3D11::VolumeTextureLease& target, D3D11::VolumeTexture* velocity, RenderContext& ctx,
                bool positionBuffer);
    // MacCormack advection on the density grid, each channel faded by its
    // rate per second.
    void AdvectMacCormack(D3D11::VolumeTextureLease& target, D3D11::VolumeTexture* velocity, RenderContext& ctx,
                          const float (&rates)[4]);
    void DampenVelocities(D3D11::VolumeTextureLease& velocity, RenderContext& ctx, float rate);
    // Adds the confinement force to the velocity in place, with the time
    // step the operation before left on the effect.
    void ApplyVorticityConfinement(D3D11::VolumeTextureLease& velocity, RenderContext& ctx);
    // kDiffuseIterations Jacobi steps of implicit diffusion on the density
    // grid.
    void DiffuseDensities(D3D11::VolumeTextureLease& density, RenderContext& ctx, float diffusion);
    // A new volume holding the volume over its w; the input stays the
    // caller's. Null without an effect, a volume or a cache volume.
    D3D11::VolumeTextureLease NormaliseVelocities(D3D11::VolumeTexture* volume, RenderContext& ctx);
    // Replaces the velocity by itself less the normalised previous one.
    void GetVelocityDifference(RenderContext& ctx, D3D11::VolumeTextureLease& velocity,
                               D3D11::VolumeTexture* previous);
    // Draws the volume's slices as tiles of a 16-column atlas into the
    // bound target.
    void Visualise(RenderContext& ctx, D3D11::VolumeTexture* volume);
    // Fills the volume with each cell's own texture-space position, in
    // place.
    void GeneratePositionBuffer(D3D11::VolumeTexture* positions, RenderContext& ctx);
    // Adds density.y x direction to the velocity in place.
    void AddUpdraftVelocity(RenderContext& ctx, const Core::Vector3& direction, D3D11::VolumeTexture* density,
                            D3D11::VolumeTexture* velocity);
    // Deforms a position buffer by animated curl noise.
    void ApplyCurlNoise(D3D11::VolumeTextureLease& positions, RenderContext& ctx, float amount, float scale);
    // Turns the flow-noise gradients to the context's time and uploads the
    // table the curl noise reads.
    void UpdateFlowNoiseTexture(RenderContext& ctx);
    // Drops the previous block list, then lists the blocks of the volume
    // (and their neighbours) where the fluid moves, for the block passes.
    void FindActiveCells(RenderContext& ctx, D3D11::VolumeTexture* velocity);
    // Gives every volume and the block list back to the cache.
    void ReleaseVolumes();

    // The names the FLIP affector was built against.
    void DiffuseAndProject(D3D11::VolumeTextureLease& velocity, RenderContext& ctx) { Project(velocity, ctx); }
    void ApplyVorticity(D3D11::VolumeTextureLease& velocity, RenderContext& ctx)
    {
        ApplyVorticityConfinement(velocity, ctx);
    }

    // The effect the operations use: the substitute, else the shared one.
    BaseShader* GetShader() const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    // The shared effect while any solver holds it.
    static BaseShader* SharedEffect();
    bool HasActiveBlocks() const;
    D3D11::DrawIndirectArgumentBuffer* GetBlockArguments() const { return m_drawArguments.Get(); }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetDepth() const { return m_depth; }
    BaseGeometry* GetSliceGeometry() const { return m_sliceQuads.Get(); }

    D3D11::VolumeTextureLease m_velocity;
    D3D11::VolumeTextureLease m_density;
    D3D11::VolumeTextureLease m_obstacles;
    D3D11::VolumeTextureLease m_obstacleVelocities;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_densityWidth = 0;
    uint32_t m_densityHeight = 0;
    uint32_t m_densityDepth = 0;
    float m_diffusion = 0.0f;
    float m_vorticityConfinementScale = kDefaultVorticityScale;
    float m_velocityDampening = kDefaultVelocityDampening;
    Core::Ref<BaseGeometry> m_sliceQuads;
    Core::Ref<BaseGeometry> m_activeCellPoints;
    Core::Ref<BaseGeometry> m_sliceTriangles;
    Core::Ref<BaseGeometry> m_densitySliceQuads;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    D3D11::StructuredBufferLease m_quadBuffer;
    Core::Ref<D3D11::Texture> m_flowNoiseTexture;
    Core::FlowNoise m_flowNoise{kFlowNoiseSeed, kFlowNoiseSpinVariation};
    // A substitute effect (not owned); null selects the shared one.
    BaseShader* m_shader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

    // The FLIP affector's names for the substitute effect and the
    // confinement scale.
    BaseShader*& m_activeShader = m_shader;
    float& m_vorticityScale = m_vorticityConfinementScale;

private:
    struct Grid
    {
        uint32_t width, height, depth;
    };
    Grid VelocityGrid() const { return {m_width, m_height, m_depth}; }
    Grid DensityGrid() const { return {m_densityWidth, m_densityHeight, m_densityDepth}; }

    // The effect an operation runs with: null replaced by the shared one.
    BaseShader* Effect();
    bool BlockMode() const;
    // A render-target volume of the grid; empty when the cache has none.
    D3D11::VolumeTextureLease Borrow(const Grid& grid, Platform::Gpu::Format format) const;
    static void BindGrid(BaseShader& shader, const Grid& grid);
    // Whether the effect has the technique, under its "Instanced" name when
    // `blocks` and the solver is in block mode.
    bool Offers(BaseShader& shader, const char* technique, bool blocks) const;
    // One pass into `target`: over the slice quads, or over the listed
    // blocks when `blocks` and the solver is in block mode (the technique
    // then takes the "Instanced" name). False when nothing was drawn.
    bool DrawPass(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::VolumeTexture* target,
                  BaseGeometry* slices, bool blocks);
    // The pressure solve shared by both projections.
    void RunProjection(D3D11::VolumeTextureLease& velocity, RenderContext& ctx, const char* divergence,
                       const char* gradient, uint32_t iterations, bool repeatDivergence, bool clearPressure);
    void ReleaseActiveBlocks();
};

} // namespace Halvenmark::Fwd
