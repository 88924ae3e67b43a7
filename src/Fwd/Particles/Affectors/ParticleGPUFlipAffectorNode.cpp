/*
 * Draws the particles into a velocity grid, solves that grid as a fluid and dispatches a kernel
 * that carries the result back to the particles. ApplyForces settles the grid size, plans the
 * substeps and, for each one, calls BindStep and then the 2D or 3D step. Working grids are leased
 * from the render target cache; the last solved one stays in a member, where the gizmo can show
 * it, and is released before the next solve leases again. Accumulated time lets the 3D path wait
 * for a fixed solver interval.
 */
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleFLIPAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr Format kGridFormat = Format::R16G16B16A16_Float;
// Cells along each axis that one thread group of the smoothing kernels covers; it has to agree
// with the group size in the effect.
constexpr uint32_t kSmoothGroup = 4;

// The parameter's type picks the overload, so callers can unbind with a plain nullptr; the direct
// Set and SetParam calls need a cast for that.
void SetVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume);
}

void SetTarget2D(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(target ? target->m_texture.Get() : nullptr);
}

uint32_t Groups(uint32_t size)
{
    // Rounds up so that a partly filled last group still runs: 64 cells give 16 groups, 65 give 17
    // and 1 gives 1.
    return (size + kSmoothGroup - 1) / kSmoothGroup;
}

} // namespace

ParticleGPUFlipAffectorNode::StepPlan ParticleGPUFlipAffectorNode::PlanSteps(int32_t mode, float frameStep,
                                                                             float updateFrameRate,
                                                                             int32_t numUpdateSteps)
{
    StepPlan plan;
    if (mode != kFixed && mode != kAdaptive)
    {
        // Any other mode takes the frame's own step as the length and leaves the count at the
        // plan's default.
        plan.m_length = frameStep;
        return plan;
    }
    // Written as "not greater" so that a NaN rate takes 1 too.
    const float rate = updateFrameRate > 1.0f ? updateFrameRate : 1.0f;
    // With the rate at 1 or more, a step is never longer than 1.
    plan.m_length = 1.0f / rate;
    // The count ignores the frame's length: at a rate of 60 with 2 steps, each update plans 2/60
    // of time, however long the frame was.
    if (mode == kFixed)
        plan.m_count = uint32_t(std::max(numUpdateSteps, 1));
    else
    {
        // Rounds to the nearest whole number of steps: at a rate of 60, a frame of 0.04 is 2.4
        // steps and gives 2, while 0.045 is 2.7 and gives 3.
        const float steps = std::floor(frameStep / plan.m_length + 0.5f);
        // Tested before the cast, so a zero, negative or NaN result becomes one step and is never
        // converted to unsigned.
        plan.m_count = steps > 1.0f ? uint32_t(steps) : 1u;
    }
    return plan;
}

ParticleGPUFlipAffectorNode::ParticleGPUFlipAffectorNode()
    : AffectorEffect("ParticleGPUFlipAffectorNode/flipAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleFLIPAffectorShaderSource)
{
    m_boundsTransformInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Adopting takes over the reference that new created, so the geometry isn't counted twice. It
    // gets no vertex data here, just a topology; ApplyForces sets its counts.
    m_particlePoints = Core::MakeRefAdopted(new BaseGeometry);
    m_particlePoints->m_topology = GeometryTopology::kPointList;
}

ParticleGPUFlipAffectorNode::~ParticleGPUFlipAffectorNode()
{
    ReleaseKept();
    m_particlePoints = nullptr;
}

void ParticleGPUFlipAffectorNode::SetGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    // Stored as given; the size reaches a solver at the next PrepareGrid.
    m_gridWidth = width;
    m_gridHeight = height;
    m_gridDepth = depth;
}

int32_t ParticleGPUFlipAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsTransformInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUFlipAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityScale, &m_radius, &m_simulationSpeed, &m_depthSpread,
                                           &m_surfaceTension, &m_updateFrameRate, &m_blendWeight,
                                           &m_incomingVelocityScale})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUFlipAffectorNode::ReleaseKept()
{
    m_velocityTarget2D.Reset();
    m_velocityVolume.Reset();
    m_smoothedPositionVolume.Reset();
}

void ParticleGPUFlipAffectorNode::ResetState()
{
    // With the velocity volume gone, Step3D solves at its next call even under a fixed solver
    // rate, whatever time has accumulated.
    ReleaseKept();
    m_solver2D.ReleaseTargets();
    m_solver3D.ReleaseVolumes();
}

Core::Matrix ParticleGPUFlipAffectorNode::GetGridSpace(const Scenegraph::BaseNode* system) const
{
    // A linked bounds node replaces this node's own matrix as the grid's box. Either one is
    // re-expressed relative to the particle system, the space ApplyForces then works in.
    auto* bounds = dynamic_cast<Scenegraph::BaseNode*>(m_boundsTransformInput.GetNode(0));
    if (bounds && bounds->IsAKindOf(Scenegraph::Node::m_nodeTypeId))
        return InSystemSpace(bounds->m_worldMatrix, system);
    return InSystemSpace(m_worldMatrix, system);
}

void ParticleGPUFlipAffectorNode::ApplyAtEmission(RenderContext&, ParticleBufferSet&)
{
    (void)GetCurrentShader();
}

void ParticleGPUFlipAffectorNode::BindStep(BaseShader& shader, ParticleBufferSet& buffers)
{
    // Sizes come from the solver in use, so they match the grids the step leases. A 2D grid counts
    // as one cell deep: 64 by 32 binds a size of (64, 32, 1) and an inverse of (0.015625, 0.03125,
    // 1).
    const float w = float(m_use3DSolver ? m_solver3D.GetWidth() : m_solver2D.GetWidth());
    const float h = float(m_use3DSolver ? m_solver3D.GetHeight() : m_solver2D.GetHeight());
    const float d = float(m_use3DSolver ? m_solver3D.GetDepth() : 1u);
    SetInt(shader, "AXIS2D", m_axis2D);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDSIZE"))
        param->Set(Core::Vector3(w, h, d));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("INVGRIDSIZE"))
        param->Set(Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(int32_t(w), int32_t(h), int32_t(d));
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer.Get());
    SetFloat(shader, "VELOCITYAMOUNT", m_velocityScale.m_currentValue);
    SetFloat(shader, "SURFACETENSIONAMOUNT", m_surfaceTension.m_currentValue);
}

void ParticleGPUFlipAffectorNode::PrepareGrid()
{
    // Sizes below 1 would make empty grids and infinite inverse sizes.
    if (m_use3DSolver)
    {
        m_velocityTarget2D.Reset();
        // The clamped sizes are written back to the members: a width of 0 becomes 1, and one above
        // the maximum becomes the maximum.
        m_gridWidth = std::clamp(m_gridWidth, 1u, kMaxGridWidth);
        m_gridHeight = std::clamp(m_gridHeight, 1u, kMaxGridHeight);
        m_gridDepth = std::clamp(m_gridDepth, 1u, kMaxGridDepth);
        m_solver3D.SetGridSize(m_gridWidth, m_gridHeight, m_gridDepth);
    }
    else
    {
        m_velocityVolume.Reset();
        m_smoothedPositionVolume.Reset();
        m_solver2D.SetGridSize(m_gridWidth, m_gridHeight);
    }
}

void ParticleGPUFlipAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The grid is bounded (and the other path's result dropped) even when
    // there is nothing to run, so the stored size is what a step would use.
    PrepareGrid();
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // A restart drops the time gathered in the previous run, so that it can't bring the next
    // fixed-rate solve forward.
    if (ctx.m_time <= kRestartTime)
        m_accumulatedTime = 0.0f;
    const ParticleAffectorLocalSpace space(ctx, GetGridSpace(buffers.m_system));

    // Bound once, as these hold for all substeps; BindStep sets the grid's values again before
    // each one.
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetFloat(*shader, "AFFECTORBLENDWEIGHT", m_blendWeight.m_currentValue);
    SetFloat(*shader, "INCOMINGVELOCITYSCALE", m_incomingVelocityScale.m_currentValue);
    BindParticleBuffers(buffers, *shader);

    // One point per slot of the buffer, live or not, since the CPU side works from the capacity.
    // In a point list, the vertex and primitive counts are equal.
    m_particlePoints->m_vertexCount = buffers.m_capacity;
    m_particlePoints->m_primitiveCount = buffers.m_capacity;

    // Planned before the loop because the loop overwrites the context's time step; planning inside
    // it would measure a substep instead of the frame.
    const StepPlan plan = PlanSteps(m_timeStepMode, ctx.m_timeStep, m_updateFrameRate.m_currentValue,
                                    m_numUpdateSteps);
    for (uint32_t step = 0; step < plan.m_count; ++step)
    {
        // Speed scales the length of a step, not the number of steps: at 0.5, a step of 1/60
        // advances 1/120.
        const float f = m_simulationSpeed.m_currentValue * plan.m_length;
        // The negated test also catches NaN. At zero or negative speed nothing is solved, no time
        // accumulates and the last result for the current solver stays.
        if (!(f > 0.0f))
            continue;
        ctx.m_timeStep = f;
        m_accumulatedTime += f;
        BindStep(*shader, buffers);
        if (m_use3DSolver)
            Step3D(ctx, buffers, *shader, m_surfaceTension.m_currentValue > 0.0f);
        else
            Step2D(ctx, buffers, *shader);
    }
}

void ParticleGPUFlipAffectorNode::DrawSplat(RenderContext& ctx, BaseShader& shader, const char* technique,
                                            D3D11::RenderTarget* const* targets, uint32_t count)
{
    // The first target sets the size for all of them; without it the size is zero.
    const uint32_t width = targets[0] ? targets[0]->m_desc.width : 0;
    const uint32_t height = targets[0] ? targets[0]->m_desc.height : 0;
    // Nothing was pushed in this case, so leaving without the pop keeps the two paired.
    if (!PushAffectorTargets(targets, count, width, height))
        return;
    {
        const ComputeProfileLabel label("RenderParticlesToGrid");
        // With no points or no technique the targets keep their cleared contents.
        if (SelectTechnique(shader, technique) && m_particlePoints->m_primitiveCount > 0)
            (void)m_particlePoints->Draw(ctx, &shader);
    }
    PopAffectorTarget();
}

void ParticleGPUFlipAffectorNode::Step3D(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                         bool surfaceTension)
{
    // Under a fixed rate, a step that comes too early skips both the solve and the particle pass,
    // unless no volume exists yet. With steps of 0.4 intervals, the third reaches 1.2 and solves;
    // the 0.2 left over is dropped when the time is set to zero.
    if (m_fixedSolverRate && m_velocityVolume && m_accumulatedTime < kSolverInterval)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    // The solver's passes take their step from the context, so the fixed interval is put there for
    // the solve. Each exit after this point has to put the substep's own length back.
    const float ownStep = ctx.m_timeStep;
    if (m_fixedSolverRate)
        ctx.m_timeStep = kSolverInterval;
    // Released before leasing so that the cache can hand the same entries out again, and so that a
    // failed step leaves no outdated result.
    m_velocityVolume.Reset();
    m_smoothedPositionVolume.Reset();

    const uint32_t w = m_solver3D.GetWidth(), h = m_solver3D.GetHeight(), d = m_solver3D.GetDepth();
    D3D11::VolumeTextureLease splat = cache->LeaseVolumeTexture(w, h, d, kGridFormat, kGridFormat, 1, false);
    D3D11::VolumeTextureLease positions;
    if (surfaceTension)
        positions = cache->LeaseVolumeTexture(w, h, d, kGridFormat, kGridFormat, 1, false);
    // Both volumes or none: with surface tension a missing position volume stops the step as well.
    // The velocity volume stays empty, so the next step tries again without waiting for the
    // interval.
    if (!splat || !splat->m_renderTarget || (surfaceTension && (!positions || !positions->m_renderTarget)))
    {
        splat.Reset();
        positions.Reset();
        ctx.m_timeStep = ownStep;
        return;
    }
    // Leased volumes may hold earlier contents, and cells that no particle touches must read as
    // zero.
    splat->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    if (positions)
        positions->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[2] = {splat->m_renderTarget.Get(),
                                             positions ? positions->m_renderTarget.Get() : nullptr};
    // The count leaves the null second entry out when there are no positions.
    DrawSplat(ctx, shader, "RenderParticlesToGrid", targets, positions ? 2 : 1);

    D3D11::VolumeTextureLease velocity;
    {
        const ComputeProfileLabel label("FluidSolve");
        // Active cells are found from the raw splat before anything is solved. Normalising gives a
        // separate volume and leaves the splat intact, which the FLIP difference needs.
        m_solver3D.FindActiveCells(ctx, splat);
        velocity = m_solver3D.NormaliseVelocities(splat, ctx);
        // Without FLIP the splat is done with: the solver's passes may take
        // its entry.
        if (m_solverMode != kFLIP)
            splat.Reset();
        if (velocity)
        {
            // The difference comes last because it compares the finished velocities, after
            // projection and vorticity, with the splat.
            m_solver3D.Project(velocity, ctx);
            m_solver3D.ApplyVorticity(velocity, ctx);
            if (m_solverMode == kFLIP)
                m_solver3D.GetVelocityDifference(ctx, velocity, splat);
        }
        // Returned before the smoothing below, whose leases have the same size and format and may
        // reuse it.
        splat.Reset();
    }
    m_velocityVolume = std::move(velocity);
    SetVolume(shader, "POSITIONTEXTURE3D", positions);
    if (positions)
        SmoothPositions(ctx, shader, positions);
    SetVolume(shader, "POSITIONTEXTURE3D", nullptr);
    positions.Reset();
    // Recorded before the context is restored, so under a fixed rate it holds the solver interval
    // and not the substep.
    m_lastSolverStep = ctx.m_timeStep;
    ++m_solveCount;
    ctx.m_timeStep = ownStep;
    m_accumulatedTime = 0.0f;

    // The solver gave no volume: the attempt has been counted and its time spent, but the
    // particles stay as they are.
    if (!m_velocityVolume)
        return;
    shader.SetParam("SMOOTHEDPOSTIIONTARGET", m_smoothedPositionVolume);
    shader.SetParam("VELOCITYTEXTURE3D", m_velocityVolume);
    {
        const ComputeProfileLabel label("ApplyVelocities");
        // The kernel must match what the volume holds, as under kFLIP it has been through
        // GetVelocityDifference. The smoothed positions bound above are null without surface
        // tension.
        if (SelectTechnique(shader, m_solverMode == kFLIP ? "ApplyVelocitiesFLIP" : "ApplyVelocities"))
            DispatchOverParticles(buffers, ctx, shader);
    }
    // Both volumes stay in members after this, so the effect must let go of them before a later
    // step releases and leases them again.
    shader.SetParam("SMOOTHEDPOSTIIONTARGET", static_cast<D3D11::VolumeTexture*>(nullptr));
    shader.SetParam("VELOCITYTEXTURE3D", static_cast<D3D11::VolumeTexture*>(nullptr));
}

void ParticleGPUFlipAffectorNode::SmoothPositions(RenderContext& ctx, BaseShader& shader,
                                                  D3D11::VolumeTexture* positions)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    const ComputeProfileLabel label("SmoothPositionTarget");
    const uint32_t w = m_solver3D.GetWidth(), h = m_solver3D.GetHeight(), d = m_solver3D.GetDepth();
    // Smooths one axis at a time, each pass reading the previous one's output: X reads the
    // positions and writes A, Y reads A and writes B, Z reads B and writes C, which is kept.
    D3D11::VolumeTexture* source = positions;
    D3D11::VolumeTextureLease previous;
    for (const char* technique : {"SmoothPositionTargetX", "SmoothPositionTargetY", "SmoothPositionTargetZ"})
    {
        // A new volume per pass, since a pass can't read the volume it writes. A goes back to the
        // cache once B has replaced it, so Z may get it again.
        D3D11::VolumeTextureLease result = cache->LeaseVolumeTexture(w, h, d, kGridFormat, kGridFormat, 1, true);
        // Keeps what the completed passes produced: positions smoothed along fewer axes, or
        // nothing when the first lease fails.
        if (!result)
            break;
        shader.SetParam("SMOOTHEDPOSTIIONTARGET", source);
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWSMOOTHEDPOSTIIONTARGET"))
            param->Set(result->m_unorderedAccessView.Get());
        // Whole groups over every cell: a grid of fewer than four cells
        // along an axis still gets its one group.
        if (SelectTechnique(shader, technique))
            shader.Dispatch(ctx, Groups(w), Groups(h), Groups(d));
        else
            result->ClearUAVFloat(0.0f);
        // This volume is the next pass's input, and D3D11 doesn't allow a resource to be bound for
        // unordered access and for reading at once.
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic("RWSMOOTHEDPOSTIIONTARGET"))
            param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
        // The pointer is taken before the lease moves, as the moved-from lease no longer gives it.
        // It stays valid because previous now holds the volume.
        source = result;
        previous = std::move(result);
    }
    SetVolume(shader, "SMOOTHEDPOSTIIONTARGET", nullptr);
    m_smoothedPositionVolume = std::move(previous);
}

void ParticleGPUFlipAffectorNode::Step2D(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    // Unlike the 3D step, this one has no rate gate and solves at every call, with the substep's
    // own length.
    m_velocityTarget2D.Reset();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return;
    const uint32_t w = m_solver2D.GetWidth(), h = m_solver2D.GetHeight();
    D3D11::RenderTargetLease velocity = cache->LeaseRenderTarget(w, h, kGridFormat, 1);
    D3D11::RenderTargetLease positions = cache->LeaseRenderTarget(w, h, kGridFormat, 1);
    // Whichever lease succeeded is returned on leaving, and no 2D result remains for the gizmo.
    if (!velocity || !positions)
        return;
    velocity->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    positions->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[2] = {velocity, positions};
    DrawSplat(ctx, shader, "RenderParticlesToGrid2D", targets, 2);
    {
        const ComputeProfileLabel label("FluidSolve");
        // Here the solver works on the leased target itself, so the same velocity target passes
        // through every stage. The boundary is generated first so that it is current when
        // projection runs.
        m_solver2D.NormaliseVelocities(velocity, ctx);
        m_solver2D.GenerateBoundary(ctx);
        m_solver2D.DiffuseAndProject(velocity, ctx, nullptr);
        m_solver2D.ApplyVorticity(velocity, ctx);
    }
    SetTarget2D(shader, "VELOCITYTEXTURE2D", velocity);
    SetTarget2D(shader, "POSITIONTEXTURE2D", positions);
    {
        const ComputeProfileLabel label("ApplyVelocities");
        if (SelectTechnique(shader, "ApplyVelocities2D"))
            DispatchOverParticles(buffers, ctx, shader);
    }
    SetTarget2D(shader, "VELOCITYTEXTURE2D", nullptr);
    SetTarget2D(shader, "POSITIONTEXTURE2D", nullptr);
    // The kernel has finished with the positions, so just the velocities are kept.
    positions.Reset();
    m_velocityTarget2D = std::move(velocity);
    m_lastSolverStep = ctx.m_timeStep;
    ++m_solveCount;
}

void ParticleGPUFlipAffectorNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    DrawFalloffGizmo(sceneCtx, 0.0f, m_radius.m_currentValue);
    GetEditorRenderer().DrawBoxLines(sceneCtx, m_worldMatrix, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    if (!m_visualiseSolver)
        return;
    // The cast is unchecked: with the solver view on, the caller must pass this namespace's own
    // render context.
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Shows the last solved grid, which is null until a step has succeeded and after ResetState.
    if (m_use3DSolver)
        m_solver3D.Visualise(ctx, m_velocityVolume);
    else
        m_solver2D.Visualise(ctx, m_velocityTarget2D);
}

} // namespace Halvenmark::Fwd
