/*
 * Runs a 3D grid fluid on the GPU by drawing into volume textures, one quad per depth slice. Once
 * FindActiveCells has listed the active blocks, the projection and vorticity passes draw only
 * those through one indirect draw. Most operations bind the current volume, draw into a borrowed
 * one and swap the leases if the draw ran; the vorticity force and the updraft go into the
 * velocity in place. Step chains projection, advection and confinement on `m_velocity`. The effect
 * is shared, so operations bind their grid and inputs anew. SetGridSize has to run first, as it
 * makes the slice geometry.
 */
#include "Fwd/Fields/Fluid3DSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/FlowNoiseTexture.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
// The bytes of the effect and their count, handed to Create as a pair.
extern const uint8_t* const kFluid3DSolverShader;
extern const size_t kFluid3DSolverShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// The key the shared effect lives under in the render services.
constexpr const char* kFluid3DEffectKey = "Fluid3DSolver/sharedEffect";

// Gives an empty reference without a device or render services. The solver can still be built
// then; its operations return early unless an owner supplies a shader.
D3D11::SharedRef<BaseShader> TakeFluid3DEffect()
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return {};
    return services->Shared<BaseShader>(kFluid3DEffectKey, [] {
        auto* shader = new BaseShader();
        // A blob the effect layer refuses leaves an effect without
        // techniques: every pass is then skipped.
        (void)shader->Create(EmbeddedEffectBlob::kFluid3DSolverShader, EmbeddedEffectBlob::kFluid3DSolverShaderSize,
                             0);
        return shader;
    });
}

// A semantic the effect lacks is passed over, so a substitute effect may leave parameters out.
void SetFluidVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void BindFluidVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    SetReadableVolume(shader, semantic, volume);
}

// The fade of one step: never below 0 (a channel cleared at once), never
// above 1 (a negative rate does not make the fluid grow).
float FluidFadeFactor(float rate, float dt)
{
    return std::clamp(1.0f - rate * dt, 0.0f, 1.0f);
}

// Clears through the render target view, so a null volume or one without such a view is left
// alone.
void ClearFluidVolume(D3D11::VolumeTexture* volume)
{
    if (volume && volume->m_renderTarget)
        volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace

Fluid3DSolver::Fluid3DSolver() : m_defaultShader(TakeFluid3DEffect())
{
    // Gets a topology here and counts in FindActiveCells, but no vertex data: the block passes
    // read their blocks from QUADBUFFER and draw with the counts in `m_drawArguments`.
    m_activeCellPoints = Core::MakeRefAdopted(new BaseGeometry);
    m_activeCellPoints->m_topology = GeometryTopology::kPointList;
    m_sliceTriangles = Core::MakeRefAdopted(new BaseGeometry);
    m_sliceTriangles->m_topology = GeometryTopology::kTriangleList;
}

Fluid3DSolver::~Fluid3DSolver()
{
    // The velocity, density and block list belong to the owner's reset;
    // one that forgot them still gets them back through the leases.
    m_obstacles.Reset();
    m_obstacleVelocities.Reset();
    // The context keeps the last draw's input layout, which the effect owns.
    if (m_defaultShader || m_sliceQuads || m_densitySliceQuads)
        BaseGeometry::UnbindAll();
    m_activeCellPoints = nullptr;
    m_sliceQuads = nullptr;
    m_sliceTriangles = nullptr;
    m_densitySliceQuads = nullptr;
    m_flowNoiseTexture = nullptr;
    m_drawArguments = nullptr;
    // Has to come before the reset below, after which Get() would no longer match. A substitute
    // shader is not owned and its pointer is left alone.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_defaultShader.Reset();
}

BaseShader* Fluid3DSolver::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kFluid3DEffectKey) : nullptr;
}

// At least one block, so an axis shorter than a block does not turn the product of the three
// counts into zero.
uint32_t Fluid3DSolver::BlockCount(uint32_t size)
{
    return std::max(size / kBlockSize, 1u);
}

BaseShader* Fluid3DSolver::GetShader() const
{
    return m_shader ? m_shader : m_defaultShader.Get();
}

// Stores the built-in effect in `m_shader`. The operations rely on this: they test the result once
// and then dereference `m_shader` directly.
BaseShader* Fluid3DSolver::Effect()
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    return m_shader;
}

bool Fluid3DSolver::HasActiveBlocks() const
{
    return BlockMode();
}

// The list names the blocks and the arguments hold how many to draw, so a block draw needs both.
// ReleaseActiveBlocks drops only the list, which is enough to fall back to slices and keeps the
// argument buffer for the next search.
bool Fluid3DSolver::BlockMode() const
{
    return m_quadBuffer && m_drawArguments;
}

// ---- Grid ------------------------------------------------------------------------

void Fluid3DSolver::SetGridSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t densityWidth,
                                uint32_t densityHeight, uint32_t densityDepth)
{
    // A grid of no cells would have infinite inverse sizes.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    depth = std::max(depth, 1u);
    // Each density size left at zero takes the velocity's, already raised to at least 1: (64, 64,
    // 32, 0, 0, 0) gives a 64 x 64 x 32 density grid.
    densityWidth = densityWidth ? densityWidth : width;
    densityHeight = densityHeight ? densityHeight : height;
    densityDepth = densityDepth ? densityDepth : depth;
    // Without render services the sizes are still stored but the quads stay null, and DrawPass
    // then refuses slice passes.
    const bool device = RenderServices::Current() != nullptr;
    // Only the depth matters to the quads, one per slice; width and height come in through the
    // viewport. The test needs the old `m_depth`, so the members are written at the end.
    if (depth != m_depth || !m_sliceQuads)
    {
        // The context may still hold streams of the geometry that is about to be released.
        BaseGeometry::UnbindAll();
        m_sliceQuads = device ? Core::MakeRefAdopted(CreateQuadListGeometry(depth)) : nullptr;
    }
    if (densityDepth != m_densityDepth || !m_densitySliceQuads)
    {
        BaseGeometry::UnbindAll();
        m_densitySliceQuads = device ? Core::MakeRefAdopted(CreateQuadListGeometry(densityDepth)) : nullptr;
    }
    // Two triangles a slice: a depth of 32 gives 192 vertices and 64 primitives.
    m_sliceTriangles->m_vertexCount = 6 * depth;
    m_sliceTriangles->m_primitiveCount = 2 * depth;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_densityWidth = densityWidth;
    m_densityHeight = densityHeight;
    m_densityDepth = densityDepth;
}

// An empty lease is the one sign of failure, whether services, cache, grid or volume are lacking,
// so callers need a single test.
D3D11::VolumeTextureLease Fluid3DSolver::Borrow(const Grid& grid, Format format) const
{
    RenderServices* services = RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || grid.width == 0 || grid.height == 0 || grid.depth == 0)
        return {};
    D3D11::VolumeTextureLease volume =
        cache->LeaseVolumeTexture(grid.width, grid.height, grid.depth, format, format, 1, false);
    // The passes draw into the volume, so one without a render target view is of no use and goes
    // back at once.
    if (volume && !volume->m_renderTarget)
        volume.Reset();
    return volume;
}

// Divides by the sizes without a test. SetGridSize keeps them at 1 or more, so it has to run
// before the operations that bind the solver's own grid.
void Fluid3DSolver::BindGrid(BaseShader& shader, const Grid& grid)
{
    const Core::Vector3 size(float(grid.width), float(grid.height), float(grid.depth));
    SetFluidVector(shader, "GRIDSIZE", size);
    SetFluidVector(shader, "INVGRIDSIZE", Core::Vector3(1.0f / size.x, 1.0f / size.y, 1.0f / size.z));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(grid.width, grid.height, grid.depth);
}

// Has to build the name just as DrawPass does, or an operation would pass this check and then draw
// nothing. With `blocks` set and a block list present, "ProjectPass0" becomes
// "ProjectPass0Instanced"; otherwise the plain name is looked up.
bool Fluid3DSolver::Offers(BaseShader& shader, const char* technique, bool blocks) const
{
    char name[96];
    std::snprintf(name, sizeof(name), "%s%s", technique, blocks && BlockMode() ? "Instanced" : "");
    return shader.GetTechniqueByName(name) != nullptr;
}

bool Fluid3DSolver::DrawPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                             D3D11::VolumeTexture* target, BaseGeometry* slices, bool blocks)
{
    const bool instanced = blocks && BlockMode();
    // On the stack: a frame's passes allocate nothing.
    char name[96];
    std::snprintf(name, sizeof(name), "%s%s", technique, instanced ? "Instanced" : "");
    D3D11::ShaderTechnique* selected = shader.GetTechniqueByName(name);
    // A block draw does without slice geometry, so `slices` may be null then. Nothing has been
    // pushed yet, so returning here needs no pop.
    if (!selected || !target || !target->m_renderTarget || (!instanced && !slices))
        return false;
    D3D11::RenderTarget* const targets[1] = {target->m_renderTarget.Get()};
    // The viewport is one slice wide and high, taken from the target itself rather than from the
    // solver's grid.
    if (!PushAffectorTargets(targets, 1, target->m_desc.width, target->m_desc.height))
        return false;
    shader.SetTechnique(selected);
    // The block path draws one point per listed block with counts from the argument buffer; the
    // slice path draws the quads of the whole depth.
    if (instanced)
    {
        SetReadable(shader, "QUADBUFFER", m_quadBuffer);
        (void)m_activeCellPoints->DrawIndirect(ctx, &shader, nullptr, m_drawArguments.Get());
    }
    else
        (void)slices->Draw(ctx, &shader);
    PopAffectorTarget();
    // Says that the draw was issued, which callers take as leave to swap in the target.
    return true;
}

// ---- Projection ------------------------------------------------------------------

void Fluid3DSolver::RunProjection(D3D11::VolumeTextureLease& velocity, RenderContext& ctx, const char* divergencePass,
                                  const char* gradientPass, uint32_t iterations, bool repeatDivergence,
                                  bool clearPressure)
{
    // Dereferenced untested: both callers have run Effect(), which fills `m_shader`, and returned
    // if it gave null.
    BaseShader& shader = *m_shader;
    // Without the pass that makes the result there is nothing to take
    // volumes for.
    if (!Offers(shader, gradientPass, true))
        return;
    const Grid grid = VelocityGrid();
    D3D11::VolumeTextureLease divergence = Borrow(grid, Format::R16_Float);
    D3D11::VolumeTextureLease pressure[2] = {Borrow(grid, Format::R16_Float), Borrow(grid, Format::R16_Float)};
    D3D11::VolumeTextureLease result = Borrow(grid, velocity->m_desc.format);
    // All four volumes are taken before the first bind, so this return leaves no inputs bound, and
    // the leases that did succeed go back by themselves.
    if (!divergence || !pressure[0] || !pressure[1] || !result)
        return;
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    BindGrid(shader, grid);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    SetFloat(shader, "DIFFUSEA", kDiffuseA);
    SetFloat(shader, "DIFFUSEINVC", kDiffuseInvC);
    BindFluidVolume(shader, "OBSTACLETEXTURE", m_obstacles);
    BindFluidVolume(shader, "OBSTACLEVELOCITYTEXTURE", m_obstacleVelocities);
    SetReadable(shader, "QUADBUFFER", m_quadBuffer);

    // The block passes leave every cell outside the listed blocks alone:
    // those read as still fluid without pressure.
    ClearFluidVolume(divergence);
    // Slice passes cover the whole volume, so ProjectWithBoundary, which passes false, skips the
    // clears there. In block mode they happen whatever the flag says.
    if (clearPressure || BlockMode())
    {
        ClearFluidVolume(pressure[0]);
        ClearFluidVolume(pressure[1]);
    }
    (void)DrawPass(ctx, shader, divergencePass, divergence, m_sliceQuads.Get(), true);
    BindFluidVolume(shader, "PROJECT0TARGET", divergence);

    // The first estimate of the pressure is the divergence itself.
    D3D11::VolumeTexture* previous = divergence;
    // The two pressure volumes take turns: round 0 reads the divergence and writes pressure[0],
    // round 1 reads that and writes pressure[1], round 2 reads pressure[1] and writes pressure[0]
    // again.
    for (uint32_t i = 0; i < iterations; ++i)
    {
        D3D11::VolumeTexture* next = pressure[i % 2];
        if (repeatDivergence)
            BindFluidVolume(shader, "PROJECT0TARGET", divergence);
        // Also frees `next` as an input: in round 2 the target is pressure[0], which was bound
        // here for reading in round 1.
        BindFluidVolume(shader, "PROJECTTARGET", previous);
        (void)DrawPass(ctx, shader, "DiffuseSolveVelocities", next, m_sliceQuads.Get(), true);
        previous = next;
    }

    // The loop ends with the input of its last round bound, so the newest pressure is bound now.
    // With zero iterations that is the divergence.
    BindFluidVolume(shader, "PROJECTTARGET", previous);
    // In block mode the cells outside the listed blocks keep this zero, so the new velocity is
    // still there.
    ClearFluidVolume(result);
    const bool drawn = DrawPass(ctx, shader, gradientPass, result, m_sliceQuads.Get(), true);
    // Unbound before the swap, since the move gives the old velocity back to the cache, which may
    // hand it out as a target.
    BindFluidVolume(shader, "PROJECTTARGET", nullptr);
    BindFluidVolume(shader, "PROJECT0TARGET", nullptr);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    if (drawn)
        velocity = std::move(result);
}

// The open-grid projection: a fixed number of rounds from cleared pressure volumes.
void Fluid3DSolver::Project(D3D11::VolumeTextureLease& velocity, RenderContext& ctx)
{
    if (!Effect() || !velocity)
        return;
    RunProjection(velocity, ctx, "ProjectPass0", "ProjectPass1", kJacobiIterations, false, true);
}

void Fluid3DSolver::ProjectWithBoundary(D3D11::VolumeTextureLease& velocity, D3D11::VolumeTexture* density,
                                        RenderContext& ctx, int32_t iterations)
{
    if (!Effect() || !velocity)
        return;
    // Only this variant binds the density, around the whole projection, and clears it afterwards
    // because RunProjection does not know of it.
    BindFluidVolume(*m_shader, "DENSITYTARGET", density);
    // The block passes have no wall variant: they run the open kernels.
    const bool blocks = BlockMode();
    // Negative counts are raised to 0 before the cast; -1 as an unsigned number would ask for over
    // four billion rounds.
    RunProjection(velocity, ctx, blocks ? "ProjectPass0" : "ProjectPass0Boundary",
                  blocks ? "ProjectPass1" : "ProjectPass1Boundary", uint32_t(std::max(iterations, 0)), true, false);
    BindFluidVolume(*m_shader, "DENSITYTARGET", nullptr);
}

// ---- Advection -------------------------------------------------------------------

void Fluid3DSolver::Advect(D3D11::VolumeTextureLease& target, D3D11::VolumeTexture* velocity, RenderContext& ctx,
                           bool positionBuffer)
{
    if (!Effect())
        return;
    // A null velocity means the solver's own. That lease can be empty as well, hence the second
    // test.
    if (!velocity)
        velocity = m_velocity;
    if (!velocity || !target)
        return;
    BaseShader& shader = *m_shader;
    const char* technique = positionBuffer ? "AdvectPositionBuffer" : "Advect";
    if (!Offers(shader, technique, false))
        return;
    const float dt = ctx.m_timeStep;
    SetFloat(shader, "TIMEDELTA", dt);
    BindFluidVolume(shader, "ADVECTTARGET", target);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    BindGrid(shader, VelocityGrid());
    // The solver's dampening rate applies to any target, not just a velocity: a rate of 0.1 with a
    // step of 0.02 multiplies by 0.998.
    SetFloat(shader, "DAMPENING", FluidFadeFactor(m_velocityDampening, dt));
    // `target` and `velocity` may be the same volume, as in Step, so the draw needs a third one to
    // write to.
    D3D11::VolumeTextureLease result = Borrow(VelocityGrid(), target->m_desc.format);
    const bool drawn =
        result && DrawPass(ctx, shader, technique, result, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "ADVECTTARGET", nullptr);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    if (drawn)
        target = std::move(result);
}

// Three draws on the density grid: target to `forward`, `forward` to `reverse` with the time step
// negated, then a corrected result from all three. `rates` gives each channel its own fade.
void Fluid3DSolver::AdvectMacCormack(D3D11::VolumeTextureLease& target, D3D11::VolumeTexture* velocity,
                                     RenderContext& ctx, const float (&rates)[4])
{
    if (!Effect())
        return;
    if (!velocity)
        velocity = m_velocity;
    if (!velocity || !target)
        return;
    BaseShader& shader = *m_shader;
    // Both techniques are needed for a result, so they are checked before any volume is taken.
    if (!shader.GetTechniqueByName("AdvectSimple") || !shader.GetTechniqueByName("AdvectMaccormack"))
        return;
    const float dt = ctx.m_timeStep;
    const Grid grid = DensityGrid();
    SetFloat(shader, "TIMEDELTA", dt);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    BindGrid(shader, grid);
    SetFloat(shader, "DAMPENING", FluidFadeFactor(m_velocityDampening, dt));
    // With a step of 0.02, rates of 0, 1, 5 and 100 give 1, 0.98, 0.9 and 0; the last would be -1
    // without the clamp.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("DAMPENING4"))
        param->Set(Core::Vector4(FluidFadeFactor(rates[0], dt), FluidFadeFactor(rates[1], dt), FluidFadeFactor(rates[2], dt),
                                 FluidFadeFactor(rates[3], dt)));

    const Format format = target->m_desc.format;
    D3D11::VolumeTextureLease forward = Borrow(grid, format);
    D3D11::VolumeTextureLease reverse = Borrow(grid, format);
    D3D11::VolumeTextureLease result = Borrow(grid, format);
    bool drawn = false;
    // With any of the three volumes lacking, the draws are left out and `target` stays. The
    // clean-up below runs either way.
    if (forward && reverse && result)
    {
        BindFluidVolume(shader, "ADVECTTARGET", target);
        (void)DrawPass(ctx, shader, "AdvectSimple", forward, m_densitySliceQuads.Get(), false);
        // Back along the flow from the forward result: the round trip's
        // error is what the correction takes out.
        BindFluidVolume(shader, "ADVECTTARGET", forward);
        // The effect has one time step for both directions, so the sign is changed for this draw
        // only and put back right after it.
        SetFloat(shader, "TIMEDELTA", -dt);
        (void)DrawPass(ctx, shader, "AdvectSimple", reverse, m_densitySliceQuads.Get(), false);
        SetFloat(shader, "TIMEDELTA", dt);
        // The correction starts from the original field again, with the two estimates bound beside
        // it.
        BindFluidVolume(shader, "ADVECTTARGET", target);
        BindFluidVolume(shader, "ADVECTFORWARDTARGET", forward);
        BindFluidVolume(shader, "ADVECTREVERSETARGET", reverse);
        drawn = DrawPass(ctx, shader, "AdvectMaccormack", result, m_densitySliceQuads.Get(), false);
    }
    // ApplyVorticityConfinement binds no time step of its own, so the effect has to be left with
    // the positive one.
    SetFloat(shader, "TIMEDELTA", dt);
    BindFluidVolume(shader, "ADVECTTARGET", nullptr);
    BindFluidVolume(shader, "ADVECTFORWARDTARGET", nullptr);
    BindFluidVolume(shader, "ADVECTREVERSETARGET", nullptr);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    if (drawn)
        target = std::move(result);
}

// ---- Per-cell passes -------------------------------------------------------------

void Fluid3DSolver::DampenVelocities(D3D11::VolumeTextureLease& velocity, RenderContext& ctx, float rate)
{
    if (!Effect() || !velocity)
        return;
    BaseShader& shader = *m_shader;
    if (!Offers(shader, "DampenVelocities", false))
        return;
    const float dt = ctx.m_timeStep;
    SetFloat(shader, "TIMEDELTA", dt);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    BindGrid(shader, VelocityGrid());
    SetFloat(shader, "DAMPENING", FluidFadeFactor(rate, dt));
    D3D11::VolumeTextureLease result = Borrow(VelocityGrid(), velocity->m_desc.format);
    const bool drawn = result && DrawPass(ctx, shader, "DampenVelocities", result, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    if (drawn)
        velocity = std::move(result);
}

// The first pass fills a scratch volume, the second adds the force to the velocity itself, so the
// caller's lease keeps its volume. TIMEDELTA is not set here and stays as the last operation left
// it.
void Fluid3DSolver::ApplyVorticityConfinement(D3D11::VolumeTextureLease& velocity, RenderContext& ctx)
{
    if (!Effect() || !velocity)
        return;
    BaseShader& shader = *m_shader;
    // In block mode this asks for "ApplyVorticityInstanced", the name the second pass will look
    // up.
    if (!Offers(shader, "ApplyVorticity", true))
        return;
    BindGrid(shader, VelocityGrid());
    SetFloat(shader, "VORTICITYCONFINEMENTSCALE", m_vorticityConfinementScale);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    SetReadable(shader, "QUADBUFFER", m_quadBuffer);
    D3D11::VolumeTextureLease vorticity = Borrow(VelocityGrid(), velocity->m_desc.format);
    if (!vorticity)
    {
        // The velocity is already bound by now, so this early return has to unbind it.
        BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
        return;
    }
    // The block passes write only the listed blocks; their neighbours
    // outside must read as no vorticity rather than an older frame's.
    if (BlockMode())
        ClearFluidVolume(vorticity);
    (void)DrawPass(ctx, shader, "ComputeVorticity", vorticity, m_sliceQuads.Get(), true);
    // The velocity is the target of the additive pass now, not an input.
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    BindFluidVolume(shader, "VORTICITYTARGET", vorticity);
    (void)DrawPass(ctx, shader, "ApplyVorticity", velocity, m_sliceQuads.Get(), true);
    BindFluidVolume(shader, "VORTICITYTARGET", nullptr);
}

// Solves an implicit diffusion step in rounds: DENSITYTARGET stays the starting density while
// PROJECTDENSITYTARGET moves on to the newest iterate.
void Fluid3DSolver::DiffuseDensities(D3D11::VolumeTextureLease& density, RenderContext& ctx, float diffusion)
{
    if (!Effect() || !density)
        return;
    BaseShader& shader = *m_shader;
    if (!Offers(shader, "DiffuseSolveDensities", false))
        return;
    const float cells = float(m_width) * float(m_height) * float(m_depth);
    // With a step of 0.02, diffusion 0.5 and a 10 x 10 x 10 grid, `a` is 0.01 and the inverse
    // below is 1 / 1.06, about 0.943. The 6 counts the neighbours of a cell in 3D.
    const float a = ctx.m_timeStep * diffusion * cells * 0.001f;
    SetFloat(shader, "DIFFUSEA", a);
    SetFloat(shader, "DIFFUSEINVC", 1.0f / (1.0f + 6.0f * a));
    BindGrid(shader, DensityGrid());
    BindFluidVolume(shader, "DENSITYTARGET", density);
    D3D11::VolumeTextureLease iterate;
    for (uint32_t i = 0; i < kDiffuseIterations; ++i)
    {
        D3D11::VolumeTextureLease next = Borrow(DensityGrid(), density->m_desc.format);
        if (!next)
            break;
        // Round 0 has no iterate yet and starts from the density itself.
        BindFluidVolume(shader, "PROJECTDENSITYTARGET", iterate ? iterate.Get() : density.Get());
        if (!DrawPass(ctx, shader, "DiffuseSolveDensities", next, m_densitySliceQuads.Get(), false))
            break;
        // The move gives the previous iterate back, so at most two scratch volumes are held beside
        // the density.
        iterate = std::move(next);
    }
    BindFluidVolume(shader, "PROJECTDENSITYTARGET", nullptr);
    BindFluidVolume(shader, "DENSITYTARGET", nullptr);
    // A loop that stopped early still yields its last finished round; if round 0 failed, the
    // density is kept.
    if (iterate)
        density = std::move(iterate);
}

// Takes a plain pointer and leaves that volume alone: the result is a new lease for the caller,
// empty if the pass could not run.
D3D11::VolumeTextureLease Fluid3DSolver::NormaliseVelocities(D3D11::VolumeTexture* volume, RenderContext& ctx)
{
    if (!Effect() || !volume)
        return {};
    BaseShader& shader = *m_shader;
    if (!Offers(shader, "NormaliseTarget", false))
        return {};
    BindFluidVolume(shader, "VELOCITYTARGET", volume);
    BindGrid(shader, VelocityGrid());
    D3D11::VolumeTextureLease result = Borrow(VelocityGrid(), volume->m_desc.format);
    const bool drawn = result && DrawPass(ctx, shader, "NormaliseTarget", result, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    // An undrawn volume may hold old contents, so it is not handed out.
    if (!drawn)
        result.Reset();
    return result;
}

// The result takes the place of `velocity`; `previous` is only read and stays with its owner.
void Fluid3DSolver::GetVelocityDifference(RenderContext& ctx, D3D11::VolumeTextureLease& velocity,
                                          D3D11::VolumeTexture* previous)
{
    if (!Effect() || !velocity || !previous)
        return;
    BaseShader& shader = *m_shader;
    if (!Offers(shader, "GetVelocityDifference", false))
        return;
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    BindFluidVolume(shader, "PREVVELOCITYTARGET", previous);
    BindGrid(shader, VelocityGrid());
    D3D11::VolumeTextureLease result = Borrow(VelocityGrid(), velocity->m_desc.format);
    const bool drawn = result && DrawPass(ctx, shader, "GetVelocityDifference", result, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
    BindFluidVolume(shader, "PREVVELOCITYTARGET", nullptr);
    if (drawn)
        velocity = std::move(result);
}

// Draws straight into the caller's volume, so there is nothing to swap. The slices and bound sizes
// are those of the velocity grid, which `positions` is expected to match.
void Fluid3DSolver::GeneratePositionBuffer(D3D11::VolumeTexture* positions, RenderContext& ctx)
{
    if (!Effect() || !positions)
        return;
    BindGrid(*m_shader, VelocityGrid());
    (void)DrawPass(ctx, *m_shader, "GeneratePositionBuffer", positions, m_sliceQuads.Get(), false);
}

// Draws into `velocity` itself, which is why only the density is bound as an input. TIMEDELTA is
// not set here either.
void Fluid3DSolver::AddUpdraftVelocity(RenderContext& ctx, const Core::Vector3& direction,
                                       D3D11::VolumeTexture* density, D3D11::VolumeTexture* velocity)
{
    if (!Effect() || !velocity || !density)
        return;
    BaseShader& shader = *m_shader;
    // A density of the velocity's width is read cell by cell; any other is
    // sampled at the velocity cell's corner.
    const bool sameGrid = density->m_desc.width == velocity->m_desc.width;
    const char* technique = sameGrid ? "AddUpdraftVelocity" : "AddUpdraftVelocityFiltered";
    if (!shader.GetTechniqueByName(technique))
        return;
    // The velocity grid routes the slices and places the corners: an owner
    // may run this first in its frame, before anything else bound a grid.
    BindGrid(shader, VelocityGrid());
    SetFluidVector(shader, "VELOCITYDIRECTION", direction);
    BindFluidVolume(shader, "DENSITYTARGET", density);
    (void)DrawPass(ctx, shader, technique, velocity, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "DENSITYTARGET", nullptr);
}

// ---- Curl noise ------------------------------------------------------------------

void Fluid3DSolver::UpdateFlowNoiseTexture(RenderContext& ctx)
{
    // Made on first use and kept for later frames; a failed creation is tried again on the next
    // call.
    if (!m_flowNoiseTexture)
        m_flowNoiseTexture = FlowNoiseTexture::Create();
    if (!m_flowNoiseTexture)
        return;
    // Driven by the running time, not the time step, so the pattern moves on with the clock
    // however long a frame is.
    m_flowNoise.UpdateGradients(ctx.m_time * kFlowNoiseTimeScale);
    (void)FlowNoiseTexture::Write(*m_flowNoiseTexture, m_flowNoise);
}

void Fluid3DSolver::ApplyCurlNoise(D3D11::VolumeTextureLease& positions, RenderContext& ctx, float amount,
                                   float scale)
{
    if (!Effect() || !positions)
        return;
    BaseShader& shader = *m_shader;
    if (!Offers(shader, "RenderCurlNoise", false))
        return;
    // Comes after the technique check, so an effect without the pass costs no noise update.
    UpdateFlowNoiseTexture(ctx);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "NOISESCALE", scale * kNoiseScaleFactor);
    SetFloat(shader, "CURLNOISEAMOUNT", amount * kCurlNoiseAmountFactor);
    SetTexture(shader, "FLOWNOISETEXTURE", m_flowNoiseTexture.Get());
    // The positions are read through the same input that Advect uses for its target, so it is
    // cleared again before the swap.
    BindFluidVolume(shader, "ADVECTTARGET", positions);
    BindGrid(shader, VelocityGrid());
    D3D11::VolumeTextureLease result = Borrow(VelocityGrid(), positions->m_desc.format);
    const bool drawn = result && DrawPass(ctx, shader, "RenderCurlNoise", result, m_sliceQuads.Get(), false);
    BindFluidVolume(shader, "ADVECTTARGET", nullptr);
    if (drawn)
        positions = std::move(result);
}

// ---- Active blocks ---------------------------------------------------------------

void Fluid3DSolver::ReleaseActiveBlocks()
{
    m_quadBuffer.Reset();
}

// Two compute passes turn the velocity into a draw list: the first flags blocks in a small volume,
// the second writes the flagged ones to a buffer whose count feeds the indirect draw.
void Fluid3DSolver::FindActiveCells(RenderContext& ctx, D3D11::VolumeTexture* velocity)
{
    // The old list goes first, so whichever return is taken below leaves slice mode and not the
    // blocks of an older frame.
    ReleaseActiveBlocks();
    if (!Effect() || !velocity)
        return;
    BaseShader& shader = *m_shader;
    D3D11::ShaderTechnique* find = shader.GetTechniqueByName("FindActiveCells");
    D3D11::ShaderTechnique* generate = shader.GetTechniqueByName("GenerateActiveCellGeometry");
    RenderServices* services = RenderServices::Current();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!find || !generate || !cache)
        return;
    // Sized from the volume passed in, which need not be the solver's own velocity.
    const Grid grid{velocity->m_desc.width, velocity->m_desc.height, velocity->m_desc.depth};
    const uint32_t bx = BlockCount(grid.width), by = BlockCount(grid.height), bz = BlockCount(grid.depth);
    // A block coordinate past 8 bits would name another block: such a grid
    // stays in slice mode.
    if (bx > kMaxBlocksPerAxis || by > kMaxBlocksPerAxis || bz > kMaxBlocksPerAxis)
        return;
    // With 8 bits an axis this is at most 256 x 256 x 256 = 16,777,216, which fits 32 bits.
    const uint32_t blocks = bx * by * bz;
    BindGrid(shader, grid);
    BindFluidVolume(shader, "VELOCITYTARGET", velocity);
    // Thread groups cover four blocks an axis, rounded up: 8 blocks need 2 groups, 9 blocks need
    // (9 + 3) / 4 = 3.
    const uint32_t gx = (bx + 3) / 4, gy = (by + 3) / 4, gz = (bz + 3) / 4;

    if (!m_drawArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            return;
        // Kept only once Create has succeeded, so BlockMode() cannot see an unusable buffer.
        m_drawArguments = std::move(arguments);
    }

    D3D11::VolumeTextureLease flags = cache->LeaseVolumeTexture(bx, by, bz, Format::R32_Uint, Format::R32_Uint, 1, true);
    // Room for each block at four bytes, as all of them may be active.
    D3D11::StructuredBufferLease list = cache->LeaseStructuredBuffer(blocks, 4, true, false);
    if (!flags || !list)
    {
        BindFluidVolume(shader, "VELOCITYTARGET", nullptr);
        return;
    }
    SetWritableVolume(shader, "RWACTIVECELLBUFFER", flags);
    shader.SetTechnique(find);
    shader.Dispatch(ctx, gx, gy, gz);
    // D3D11 does not allow a resource to be bound for writing and reading at once, so the flags
    // leave the writable slot before the second pass reads them.
    SetWritableVolume(shader, "RWACTIVECELLBUFFER", nullptr);
    BindFluidVolume(shader, "VELOCITYTARGET", nullptr);

    BindFluidVolume(shader, "ACTIVECELLBUFFER", flags);
    // The 0 restarts the buffer's hidden counter; a list from the cache could otherwise go on from
    // an earlier count.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWQUADBUFFER"))
        param->Set(list->m_unorderedAccessView.Get(), 0);
    shader.SetTechnique(generate);
    shader.Dispatch(ctx, gx, gy, gz);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWQUADBUFFER"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    BindFluidVolume(shader, "ACTIVECELLBUFFER", nullptr);
    flags.Reset();
    // Carries the list's count over to the draw arguments. If that fails, `m_quadBuffer` is still
    // empty and the passes go on with slices.
    if (!m_drawArguments->UpdateCountBuffer(list))
        return;
    m_activeCellPoints->m_vertexCount = blocks;
    m_activeCellPoints->m_primitiveCount = blocks;
    // Done last, because this is what switches block mode on: by now the list, its count and the
    // arguments belong together.
    m_quadBuffer = std::move(list);
}

// ---- Step ------------------------------------------------------------------------

void Fluid3DSolver::Step(RenderContext& ctx)
{
    // The first step has no velocity to project and starts from a cleared volume instead. If none
    // can be borrowed, the lease stays empty and the operations below return at once.
    if (m_velocity)
        Project(m_velocity, ctx);
    else
    {
        m_velocity = Borrow(VelocityGrid(), Format::R16G16B16A16_Float);
        ClearFluidVolume(m_velocity);
    }
    // The target's old volume goes back only after the pass has read it.
    Advect(m_velocity, m_velocity, ctx, false);
    // A negative scale runs the passes too; only zero leaves them out. Coming after Advect, the
    // confinement finds this frame's time step in the effect.
    if (std::fabs(m_vorticityConfinementScale) > 0.0f)
        ApplyVorticityConfinement(m_velocity, ctx);
}

// ---- Editor drawing --------------------------------------------------------------

void Fluid3DSolver::Visualise(RenderContext& ctx, D3D11::VolumeTexture* volume)
{
    if (!Effect())
        return;
    BaseShader& shader = *m_shader;
    BindGrid(shader, VelocityGrid());
    if (!m_sliceQuads || !volume)
        return;
    // Draws without DrawPass, which would push a volume as the target: the picture goes to
    // whatever target the caller has bound.
    const bool instanced = BlockMode();
    D3D11::ShaderTechnique* technique =
        shader.GetTechniqueByName(instanced ? "VisualiseTargetInstanced" : "VisualiseTarget");
    if (!technique)
        return;
    // Any volume can be shown, but the effect reads it through the density input.
    BindFluidVolume(shader, "DENSITYTARGET", volume);
    shader.SetTechnique(technique);
    if (instanced)
    {
        SetReadable(shader, "QUADBUFFER", m_quadBuffer);
        (void)m_activeCellPoints->DrawIndirect(ctx, &shader, nullptr, m_drawArguments.Get());
    }
    else
        (void)m_sliceQuads->Draw(ctx, &shader);
    BindFluidVolume(shader, "DENSITYTARGET", nullptr);
}

// Gives the fields back and ends block mode, but keeps the effect, the slice geometry and the grid
// sizes, so the next Step starts again from a still velocity.
void Fluid3DSolver::ReleaseVolumes()
{
    m_obstacles.Reset();
    m_obstacleVelocities.Reset();
    m_velocity.Reset();
    m_density.Reset();
    ReleaseActiveBlocks();
}

} // namespace Halvenmark::Fwd
