/*
 * Runs a 2D grid fluid on the GPU as full-screen triangle passes, drawn with one effect that the
 * solvers share. The fields are leased render targets: most operations bind the current target as
 * input, lease a second one, draw into it and swap the two through Replace, so a skipped pass
 * leaves the field as it was. The additive passes draw straight into the field instead. Parameters
 * set on the effect outlast an operation, so textures are unbound after their passes. SetGridSize
 * has to come before Reset and the other operations, since a zero grid yields empty leases.
 */
#include "Fwd/Fields/Fluid2DSolver.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFluid2DSolver;
extern const size_t kFluid2DSolverSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark {

namespace {

using Fwd::BaseShader;
using Platform::Gpu::Format;

// The keys the solvers share their effect and triangle under.
constexpr const char* kFluid2DEffectKey = "Fluid2DSolver/defaultShader";
constexpr const char* kFluid2DTriangleKey = "Fluid2DSolver/fullScreenTriangle";

// Full floats take 16 bytes a cell, so a 256 x 256 grid needs 1 MB per target, and an operation
// that swaps holds the old and the new one at once.
constexpr Format kFluid2DVelocityFormat = Format::R32G32B32A32_Float;
constexpr Format kFluid2DDensityFormat = Format::R16G16B16A16_Float;
// One half-float channel, enough for the divergence, the pressure iterates and the border mask.
constexpr Format kFluid2DScalarFormat = Format::R16_Float;
constexpr Format kFluid2DNormalFormat = Format::R16G16B16A16_Float;

// A target's texture by semantic; null unbinds.
void BindTarget(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    Fwd::SetTexture(shader, semantic, target ? target->m_texture.Get() : nullptr);
}

// Lets an operation give up before it binds inputs or leases a target.
bool HasTechnique(BaseShader& shader, const char* name)
{
    return shader.GetTechniqueByName(name) != nullptr;
}

// Runs before a lease goes back: the cache may hand the same texture out as a render target, and
// D3D11 does not let one draw read and write it.
void UnbindTargets(BaseShader& shader, std::initializer_list<const char*> semantics)
{
    for (const char* semantic : semantics)
        Fwd::SetTexture(shader, semantic, nullptr);
}

// clamp(1 - rate x dt, 0, 1): a rate of zero keeps everything, a rate at
// or above 1 / dt clears it.
float FadeFactor(float rate, float dt)
{
    // With rate 0.1 and dt 0.02 the factor is 0.998; rate 60 gives -0.2, held at 0. A negative
    // rate would pass 1 and is held there, so a fade does not amplify.
    return std::clamp(1.0f - rate * dt, 0.0f, 1.0f);
}

} // namespace

// Without a device or render services both shared references stay null. Effect() then returns null
// unless an owner supplies a shader, and DrawPass refuses to run without the triangle.
Fluid2DSolver::Fluid2DSolver()
{
    Fwd::RenderServices* services = D3D11::GpuDevice() ? Fwd::RenderServices::Current() : nullptr;
    if (!services)
        return;
    // `m_shader` is left alone here. Effect() fills it on first use, so a substitute set before
    // that wins.
    m_defaultShader = services->Shared<BaseShader>(kFluid2DEffectKey, [] {
        auto* shader = new BaseShader();
        // A blob the effect layer refuses leaves an effect without
        // techniques: every pass is then skipped.
        (void)shader->Create(EmbeddedEffectBlob::kFluid2DSolver, EmbeddedEffectBlob::kFluid2DSolverSize, 0);
        return shader;
    });
    m_fullScreenTriangle = services->Shared<Fwd::BaseGeometry>(
        kFluid2DTriangleKey, [] { return Fwd::CreateFullScreenTriangleGeometry(); });
}

Fluid2DSolver::~Fluid2DSolver()
{
    // The context keeps the last draw's input layout and streams; this
    // solver may hold the last reference to either.
    if (m_defaultShader || m_fullScreenTriangle)
        Fwd::BaseGeometry::UnbindAll();
    ReleaseTargets();
    // Compared while the default reference is still held, because Get() would be null after the
    // reset below. A substitute is not owned here and its pointer is left as it is.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_fullScreenTriangle.Reset();
    m_defaultShader.Reset();
}

// Looks the effect up without creating it, so asking does not bring it to life.
BaseShader* Fluid2DSolver::SharedEffect()
{
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kFluid2DEffectKey) : nullptr;
}

// Stores the sizes only. Fields leased earlier keep their old size until Reset or a swapping
// operation replaces them with targets of the new one.
void Fluid2DSolver::SetGridSize(uint32_t width, uint32_t height)
{
    m_width = std::max(width, 1u);
    m_height = std::max(height, 1u);
}

BaseShader* Fluid2DSolver::Effect()
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    return m_shader;
}

D3D11::RenderTargetLease Fluid2DSolver::Lease(Fwd::RenderContext& ctx, Format format) const
{
    return LeaseFrom(Fwd::RenderCache(ctx), format);
}

D3D11::RenderTargetLease Fluid2DSolver::LeaseFrom(D3D11::RenderTargetCache* cache, Format format) const
{
    // The sizes start at 0, so a solver that was never given a grid gets an empty lease here,
    // which callers treat like a failed one.
    if (!cache || m_width == 0 || m_height == 0)
        return {};
    return cache->LeaseRenderTarget(m_width, m_height, format, 1);
}

// Other solvers may have left their own grid in the shared effect, so operations bind it again on
// each run. A semantic the effect lacks is passed over.
void Fluid2DSolver::BindGrid(BaseShader& shader) const
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDSIZE"))
        param->Set(Core::Vector2(float(m_width), float(m_height)));
    // A 128 x 64 grid gives (0.0078125, 0.015625). A size of zero gives 0 instead of a division by
    // zero.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("INVGRIDSIZE"))
        param->Set(Core::Vector2(m_width ? 1.0f / float(m_width) : 0.0f, m_height ? 1.0f / float(m_height) : 0.0f));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(std::pair<uint32_t, uint32_t>(m_width, m_height));
}

// Does its checks before the push, so false means no draw was issued and there is nothing to pop.
// True means the draw was issued; Draw's own result is not passed on.
bool Fluid2DSolver::DrawPass(Fwd::RenderContext& ctx, BaseShader& shader, const char* technique,
                             D3D11::RenderTarget* const* targets, uint32_t count)
{
    D3D11::ShaderTechnique* selected = shader.GetTechniqueByName(technique);
    if (!selected || !m_fullScreenTriangle || !shader.SetTechnique(selected))
        return false;
    if (!Fwd::PushAffectorTargets(targets, count, m_width, m_height))
        return false;
    (void)m_fullScreenTriangle->Draw(ctx, &shader);
    Fwd::PopAffectorTarget();
    return true;
}

// `drawn` is false both for an empty lease and for a pass that did not run, and either way
// `result` is dropped. Call it after the inputs are unbound, as the move ends the lease on the
// texture just read.
void Fluid2DSolver::Replace(D3D11::RenderTargetLease& target, D3D11::RenderTargetLease& result, bool drawn)
{
    if (drawn)
        target = std::move(result);
    else
        result.Reset();
}

void Fluid2DSolver::ReleaseTargets()
{
    m_obstacles.Reset();
    m_obstacleVelocities.Reset();
    m_velocity.Reset();
    m_density.Reset();
}

// The obstacle pair goes too, so the projection binds no obstacles until GenerateBoundary runs
// again.
void Fluid2DSolver::Reset()
{
    ReleaseTargets();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    m_velocity = LeaseFrom(cache, kFluid2DVelocityFormat);
    m_density = LeaseFrom(cache, kFluid2DDensityFormat);
    // A target from the cache can still hold an earlier user's pixels. Each is tested because
    // either lease may have failed.
    for (D3D11::RenderTarget* target : {m_velocity.Get(), m_density.Get()})
        if (target)
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

// The pass adds to `m_velocity` in place, so it needs no second target and does not bind the
// velocity as an input. Before Reset the field is empty and the call does nothing.
void Fluid2DSolver::AddVelocities(Fwd::RenderContext& ctx, D3D11::Texture* texture)
{
    BaseShader* shader = Effect();
    if (!shader || !m_velocity)
        return;
    Fwd::SetTexture(*shader, "NEWVELOCITYTEXTURE", texture);
    (void)DrawPass(ctx, *shader, "AddVelocities", m_velocity.Get());
    UnbindTargets(*shader, {"NEWVELOCITYTEXTURE"});
}

void Fluid2DSolver::AddDensities(Fwd::RenderContext& ctx, D3D11::Texture* texture)
{
    BaseShader* shader = Effect();
    if (!shader || !m_density)
        return;
    Fwd::SetTexture(*shader, "NEWDENSITIYTEXTURE", texture);
    (void)DrawPass(ctx, *shader, "AddDensities", m_density.Get());
    UnbindTargets(*shader, {"NEWDENSITIYTEXTURE"});
}

// Finds a pressure whose gradient, once subtracted, takes the divergence out of the velocity. Only
// the last pass swaps the caller's lease, so a failure before it leaves the old velocity whole.
void Fluid2DSolver::Project(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx)
{
    BaseShader* shader = Effect();
    if (!shader || !velocity)
        return;
    // Without the first or the last pass there is nothing to store; the
    // cache is not asked for targets that would go unused.
    if (!HasTechnique(*shader, "ProjectPass0") || !HasTechnique(*shader, "ProjectPass1"))
        return;
    BindGrid(*shader);
    BindTarget(*shader, "VELOCITYTARGET", velocity);
    Fwd::SetFloat(*shader, "DIFFUSEA", 1.0f);
    // One over the four neighbours of a 2D cell. DiffuseDensities overwrites both factors in the
    // same effect, so they are set again for each projection.
    Fwd::SetFloat(*shader, "DIFFUSEINVC", 0.25f);
    BindTarget(*shader, "OBSTACLETEXTURE", m_obstacles);
    BindTarget(*shader, "OBSTACLEVELOCITYTEXTURE", m_obstacleVelocities);

    D3D11::RenderTargetLease divergence = Lease(ctx, kFluid2DScalarFormat);
    if (!divergence || !DrawPass(ctx, *shader, "ProjectPass0", divergence.Get()))
    {
        UnbindTargets(*shader, {"VELOCITYTARGET", "OBSTACLETEXTURE", "OBSTACLEVELOCITYTEXTURE"});
        return;
    }
    BindTarget(*shader, "PROJECT0TARGET", divergence);

    // The divergence is the first pressure; each iterate goes back as soon
    // as the next has read it.
    D3D11::RenderTargetLease pressure;
    {
        const Fwd::ComputeProfileLabel label("DiffuseStep");
        // The solve is optional: without this technique the divergence itself serves as the
        // pressure and the last pass still runs.
        if (shader->GetTechniqueByName("DiffuseSolveVelocities"))
        {
            for (uint32_t i = 0; i < kPressureIterations; ++i)
            {
                D3D11::RenderTargetLease next = Lease(ctx, kFluid2DScalarFormat);
                // Round 0 reads the divergence, round 1 the target round 0 wrote, and so on.
                // `next` may be the texture the previous round read, so the input has to change
                // before the draw.
                BindTarget(*shader, "PROJECTTARGET", pressure ? pressure.Get() : divergence.Get());
                // Stopping keeps the last finished iterate: if round 5 gets no target, the result
                // of round 4 is used.
                if (!next || !DrawPass(ctx, *shader, "DiffuseSolveVelocities", next.Get()))
                    break;
                pressure = std::move(next);
            }
        }
        // The loop leaves the input of its last round bound, so the newest pressure has to be
        // bound for the final pass.
        BindTarget(*shader, "PROJECTTARGET", pressure ? pressure.Get() : divergence.Get());
    }

    // The format comes from the caller's lease, so a velocity in another format than the solver's
    // own keeps it.
    D3D11::RenderTargetLease result = Lease(ctx, velocity->m_desc.format);
    const bool drawn = result && DrawPass(ctx, *shader, "ProjectPass1", result.Get());
    UnbindTargets(*shader, {"VELOCITYTARGET", "OBSTACLETEXTURE", "OBSTACLEVELOCITYTEXTURE", "PROJECT0TARGET",
                            "PROJECTTARGET"});
    pressure.Reset();
    divergence.Reset();
    Replace(velocity, result, drawn);
}

void Fluid2DSolver::DampenVelocities(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx, float rate)
{
    BaseShader* shader = Effect();
    if (!shader || !velocity || !HasTechnique(*shader, "DampenVelocities"))
        return;
    Fwd::SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    BindTarget(*shader, "VELOCITYTARGET", velocity);
    BindGrid(*shader);
    // Advect writes the same parameter from `m_velocityDampening`, so each sets its own factor
    // before drawing.
    Fwd::SetFloat(*shader, "DAMPENING", FadeFactor(rate, ctx.m_timeStep));
    D3D11::RenderTargetLease result = Lease(ctx, velocity->m_desc.format);
    const bool drawn = result && DrawPass(ctx, *shader, "DampenVelocities", result.Get());
    UnbindTargets(*shader, {"VELOCITYTARGET"});
    Replace(velocity, result, drawn);
}

// `velocity` and `target` may share a texture because both are only read and the draw goes to a
// third. The raw pointer is last used before Replace, which may give that texture back.
void Fluid2DSolver::Advect(D3D11::RenderTargetLease& target, D3D11::RenderTarget* velocity, Fwd::RenderContext& ctx,
                           bool wrapped)
{
    BaseShader* shader = Effect();
    const char* technique = wrapped ? "Advect" : "AdvectClamped";
    if (!shader || !target || !HasTechnique(*shader, technique))
        return;
    Fwd::SetInt(*shader, "WRAPPED", wrapped ? 1 : 0);
    Fwd::SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    BindTarget(*shader, "ADVECTTARGET", target);
    BindTarget(*shader, "VELOCITYTARGET", velocity);
    BindGrid(*shader);
    Fwd::SetFloat(*shader, "DAMPENING", FadeFactor(m_velocityDampening, ctx.m_timeStep));
    D3D11::RenderTargetLease result = Lease(ctx, target->m_desc.format);
    const bool drawn = result && DrawPass(ctx, *shader, technique, result.Get());
    UnbindTargets(*shader, {"ADVECTTARGET", "VELOCITYTARGET"});
    Replace(target, result, drawn);
}

void Fluid2DSolver::ApplyVorticityConfinement(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx)
{
    BaseShader* shader = Effect();
    if (!shader || !velocity || !HasTechnique(*shader, "ComputeVorticity") ||
        !HasTechnique(*shader, "ApplyVorticity"))
        return;
    // The time step stays as the previous operation left it.
    BindGrid(*shader);
    Fwd::SetFloat(*shader, "VORTICITYCONFINEMENTSCALE", m_vorticityConfinementScale);
    BindTarget(*shader, "VELOCITYTARGET", velocity);
    // A scratch target that goes back to the cache when the function returns.
    D3D11::RenderTargetLease vorticity = Lease(ctx, velocity->m_desc.format);
    const bool computed = vorticity && DrawPass(ctx, *shader, "ComputeVorticity", vorticity.Get());
    // The velocity is the target of the additive pass, so it is no input.
    UnbindTargets(*shader, {"VELOCITYTARGET"});
    if (computed)
    {
        BindTarget(*shader, "VORTICITYTARGET", vorticity);
        (void)DrawPass(ctx, *shader, "ApplyVorticity", velocity.Get());
        UnbindTargets(*shader, {"VORTICITYTARGET"});
    }
}

void Fluid2DSolver::DiffuseDensities(D3D11::RenderTargetLease& density, Fwd::RenderContext& ctx, float diffusion)
{
    BaseShader* shader = Effect();
    if (!shader || !density)
        return;
    // With a step of 0.02, diffusion 0.5 and a 100 x 100 grid, `a` is 0.1 and the inverse below is
    // 1 / 1.4, about 0.714. The 4 counts the neighbours of a cell.
    const float a = ctx.m_timeStep * diffusion * float(m_width) * float(m_height) * 0.001f;
    Fwd::SetFloat(*shader, "DIFFUSEA", a);
    Fwd::SetFloat(*shader, "DIFFUSEINVC", 1.0f / (1.0f + 4.0f * a));
    BindGrid(*shader);
    BindTarget(*shader, "DENSITYTARGET", density);
    if (!shader->GetTechniqueByName("DiffuseSolveDensities"))
    {
        UnbindTargets(*shader, {"DENSITYTARGET"});
        return;
    }
    D3D11::RenderTargetLease iterate;
    for (uint32_t i = 0; i < kDiffusionIterations; ++i)
    {
        D3D11::RenderTargetLease next = Lease(ctx, density->m_desc.format);
        // DENSITYTARGET stays the starting density in each round while this input moves to the
        // newest iterate; the implicit solve needs both.
        BindTarget(*shader, "PROJECTDENSITYTARGET", iterate ? iterate.Get() : density.Get());
        if (!next || !DrawPass(ctx, *shader, "DiffuseSolveDensities", next.Get()))
            break;
        iterate = std::move(next);
    }
    UnbindTargets(*shader, {"DENSITYTARGET", "PROJECTDENSITYTARGET"});
    // Fewer rounds than planned still count as a result. Only when round 0 fails is `iterate`
    // empty, and the density then stays.
    Replace(density, iterate, bool(iterate));
}

// Binds no time step, so TIMEDELTA keeps the value of an earlier operation.
void Fluid2DSolver::NormaliseVelocities(D3D11::RenderTargetLease& velocity, Fwd::RenderContext& ctx)
{
    BaseShader* shader = Effect();
    if (!shader || !velocity || !HasTechnique(*shader, "NormaliseTarget"))
        return;
    BindTarget(*shader, "VELOCITYTARGET", velocity);
    BindGrid(*shader);
    D3D11::RenderTargetLease result = Lease(ctx, velocity->m_desc.format);
    const bool drawn = result && DrawPass(ctx, *shader, "NormaliseTarget", result.Get());
    UnbindTargets(*shader, {"VELOCITYTARGET"});
    Replace(velocity, result, drawn);
}

// Bypasses DrawPass, which would push a grid-sized target: this draw goes to the target and
// viewport the caller has bound.
void Fluid2DSolver::Visualise(Fwd::RenderContext& ctx, D3D11::RenderTarget* density)
{
    BaseShader* shader = Effect();
    if (!shader)
        return;
    BindGrid(*shader);
    if (!density || !m_fullScreenTriangle)
        return;
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("VisualiseTarget");
    if (!technique || !shader->SetTechnique(technique))
        return;
    BindTarget(*shader, "DENSITYTARGET", density);
    (void)m_fullScreenTriangle->Draw(ctx, shader);
    UnbindTargets(*shader, {"DENSITYTARGET"});
}

void Fluid2DSolver::GenerateBoundary(Fwd::RenderContext& ctx)
{
    // Dropped first, so a failure below leaves no mask of an older grid size behind.
    m_obstacles.Reset();
    m_obstacleVelocities.Reset();
    BaseShader* shader = Effect();
    if (!shader)
        return;
    BindGrid(*shader);
    if (!HasTechnique(*shader, "GenerateBoundary"))
        return;
    D3D11::RenderTargetLease mask = Lease(ctx, kFluid2DScalarFormat);
    D3D11::RenderTargetLease normals = Lease(ctx, kFluid2DNormalFormat);
    if (!mask || !normals)
        return;
    // The order sets the output slots: mask in slot 0, normals in slot 1.
    D3D11::RenderTarget* const targets[2] = {mask, normals};
    if (!DrawPass(ctx, *shader, "GenerateBoundary", targets, 2))
        return;
    // Stored only after the draw, so this function leaves either both targets set or both empty.
    m_obstacles = std::move(mask);
    m_obstacleVelocities = std::move(normals);
}

} // namespace Halvenmark
