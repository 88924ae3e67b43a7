#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark {

// The GPU 2D grid fluid solver: injection, pressure projection, advection
// (wrapped or clamped at the edges), dampening, vorticity confinement,
// density diffusion, normalisation and a border mask, each a full-screen
// pass of the shared "Fluid2DSolver" effect into a W x H target.
//
// Targets are leases from the render-target cache. An operation on a
// lease passed by reference renders into a new target, gives the old one
// back and leaves the new one in the reference; when a pass cannot run
// (no technique, no target from the cache) the caller's target stays.
// The operations take their time step from the context, except the
// vorticity confinement, which uses the step the previous operation bound
// in the shared effect. Render thread only.
class Fluid2DSolver
{
public:
    static constexpr const char* kShaderName = "Fluid2DSolver";
    static constexpr uint32_t kPressureIterations = 16;
    static constexpr uint32_t kDiffusionIterations = 10;
    static constexpr float kDefaultVorticityScale = 5.0f;
    static constexpr float kDefaultVelocityDampening = 0.1f;

    Fluid2DSolver();
    ~Fluid2DSolver();
    Fluid2DSolver(const Fluid2DSolver&) = delete;
    Fluid2DSolver& operator=(const Fluid2DSolver&) = delete;

    // The shared built-in effect while any solver holds it, else null.
    static Fwd::BaseShader* SharedEffect();

    // Gives all four targets back.
    void ReleaseTargets();
    // New still velocity (full float) and empty density (half float)
    // targets of the grid size.
    void Reset();

    // Adds the texture's xy, each clamped to -1..1, to `m_velocity`,
    // texture row i on grid row i.
    void AddVelocities(Fwd::RenderContext& ctx, D3D11::Texture* texture);
    // Adds a hundredth of the texture to `m_density`, texture row i on grid
    // row H - 1 - i.
    void AddDensities(Fwd::RenderContext& ctx, D3D11::Texture* texture);
    // Divergence, kPressureIterations Jacobi steps from it, and the
    // gradient subtracted; z falls to a tenth, w is kept.
    void Project(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx);
    // Multiplies all four channels by clamp(1 - rate x dt, 0, 1).
    void DampenVelocities(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx, float rate);
    // Semi-Lagrangian advection of `target` by `velocity` (which may be the
    // target itself), faded by `m_velocityDampening`.
    void Advect(D3D11::RenderTargetLease& target, D3D11::RenderTarget* velocity, Fwd::RenderContext& ctx,
                bool wrapped);
    // Adds the confinement force to the velocity in place.
    void ApplyVorticityConfinement(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx);
    // kDiffusionIterations Jacobi steps of implicit diffusion.
    void DiffuseDensities(D3D11::RenderTargetLease& density, Fwd::RenderContext& ctx, float diffusion);
    // Velocity over weight where weight was splatted, else zero.
    void NormaliseVelocities(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx);
    // Draws |density| x 10 into the bound target.
    void Visualise(Fwd::RenderContext& ctx, D3D11::RenderTarget* density);
    // Rebuilds the border mask and border normals of the grid.
    void GenerateBoundary(Fwd::RenderContext& ctx);

    // Older names the FLIP affector calls. The obstacle is not read: the
    // projection ignores obstacles.
    void DiffuseAndProject(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx, D3D11::RenderTarget*)
    {
        Project(velocity, ctx);
    }
    void ApplyVorticity(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx)
    {
        ApplyVorticityConfinement(velocity, ctx);
    }

    // Sets the grid; each size counts as at least 1.
    void SetGridSize(uint32_t width, uint32_t height);
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    // The effect in use: a substitute in `m_shader`, else the built-in one.
    Fwd::BaseShader* GetShader() const { return m_shader ? m_shader : m_defaultShader.Get(); }

    D3D11::RenderTargetLease m_velocity;
    D3D11::RenderTargetLease m_density;
    D3D11::RenderTargetLease m_obstacles;
    D3D11::RenderTargetLease m_obstacleVelocities;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    float m_diffusion = 0.0f;
    float m_vorticityConfinementScale = kDefaultVorticityScale;
    float m_velocityDampening = kDefaultVelocityDampening;
    Fwd::SharedRef<Fwd::BaseGeometry> m_fullScreenTriangle;
    // Not owned: a substitute an owner puts here, or the built-in effect
    // once an operation has run. Null falls back to the built-in effect.
    Fwd::BaseShader* m_shader = nullptr;
    Fwd::SharedRef<Fwd::BaseShader> m_defaultShader;
    // The older name of the confinement scale.
    float& m_vorticityScale = m_vorticityConfinementScale;

private:
    // `m_shader`, made the built-in effect when null; null without either.
    Fwd::BaseShader* Effect();
    // A W x H single-sample target; empty without a cache or a grid.
    D3D11::RenderTargetLease Lease(Fwd::RenderContext& ctx, Platform::Gpu::Format format) const;
    D3D11::RenderTargetLease LeaseFrom(D3D11::RenderTargetCache* cache, Platform::Gpu::Format format) const;
    // GRIDSIZE, INVGRIDSIZE and GRIDDIMENSIONS of the grid.
    void BindGrid(Fwd::BaseShader& shader) const;
    // One full-screen pass of the technique into the targets, pushed with a
    // W x H viewport; false when nothing was drawn.
    bool DrawPass(Fwd::RenderContext& ctx, Fwd::BaseShader& shader, const char* technique,
                  D3D11::RenderTarget* const* targets, uint32_t count);
    bool DrawPass(Fwd::RenderContext& ctx, Fwd::BaseShader& shader, const char* technique,
                  D3D11::RenderTarget* target)
    {
        return DrawPass(ctx, shader, technique, &target, 1);
    }
    // The result replaces `target` when drawn, else goes back.
    static void Replace(D3D11::RenderTargetLease& target, D3D11::RenderTargetLease& result, bool drawn);
};

} // namespace Halvenmark
