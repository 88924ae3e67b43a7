#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {
} // namespace Halvenmark::Fwd

namespace Halvenmark {

// The GPU 2D grid fluid solver over a velocity target (x and y in red and
// green): normalises splatted velocities, projects them divergence-free
// against the grid border (kept as its obstacle targets) and adds
// vorticity confinement. Targets are leased from the render-target cache;
// a lease passed "in/out" is handed a new target and the old one goes back. Every operation takes its time step from the context. Render thread
// only.
class Fluid2DSolver
{
public:
    static constexpr const char* kShaderName = "Fluid2DSolver";
    static constexpr uint32_t kJacobiIterations = 16;
    static constexpr float kDiffuseA = 1.0f;
    static constexpr float kDiffuseInvC = 0.25f;
    static constexpr float kDefaultVorticityScale = 5.0f;

    Fluid2DSolver();
    ~Fluid2DSolver();
    Fluid2DSolver(const Fluid2DSolver&) = delete;
    Fluid2DSolver& operator=(const Fluid2DSolver&) = delete;

    // Later operations work on this grid; each size counts as at least 1.
    void SetGridSize(uint32_t width, uint32_t height);
    // Replaces the splat by velocity over weight (alpha 1 where weight was
    // found) and gives the splat back.
    void NormaliseVelocities(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx);
    // Renders the obstacle targets of the grid border; they stay with the
    // solver.
    void GenerateBoundary(Fwd::RenderContext& ctx);
    // Pressure projection, kJacobiIterations steps, against the boundary
    // targets (and the extra obstacle, when given, in place of them).
    void DiffuseAndProject(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx,
                           D3D11::RenderTarget* obstacle);
    void ApplyVorticity(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx);
    void Visualise(Fwd::RenderContext& ctx, D3D11::RenderTarget* target);
    void ReleaseTargets();

    Fwd::BaseShader* GetShader() const { return m_shader.Get(); }
    D3D11::RenderTarget* GetObstacleTarget() const { return m_obstacle; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }

    float m_vorticityScale = kDefaultVorticityScale;

private:
    D3D11::RenderTargetLease Borrow(Fwd::RenderContext& ctx, Platform::Gpu::Format format) const;
    // One full-target pass into `target`; false when nothing was drawn.
    bool DrawPass(Fwd::RenderContext& ctx, const char* technique, D3D11::RenderTarget* const* targets,
                  uint32_t count);
    // `target` replaces `velocity` when the pass drew, else goes back.
    static void Replace(D3D11::RenderTargetLease& velocity, D3D11::RenderTargetLease& target, bool drawn);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    Fwd::SharedRef<Fwd::BaseShader> m_shader;
    Core::Ref<Fwd::BaseGeometry> m_quad;
    D3D11::RenderTargetLease m_obstacle;
    D3D11::RenderTargetLease m_obstacleVelocity;
};

} // namespace Halvenmark
