/*
 * Advances a GPU particle system by one frame through compute passes. Execute swaps the context's
 * time for the node's local time, limits or fixes the step, runs RunUpdateStep and puts the
 * context's values back. A full step integrates, emits, deforms and shades in that order, because
 * integration produces the live counts and the free-slot list that later passes work from; a step
 * of zero normally only deforms and shades. The passes share the buffers in m_buffers and the
 * effect in m_updateShader, so writable views are unbound before the next pass reads the same
 * data.
 */
#include "Fwd/Particles/Core/ParticleGPUNode.h"

#include <algorithm>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Particles/Core/ParticleForcedRender.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kWordBytes = 4;
// The stride of one shaded colour: two words, which hold four half-floats.
constexpr uint32_t kUint2Bytes = 8;
// Half-float 1.0 in both halves of a word.
constexpr uint32_t kHalfOnePair = 0x3C003C00u;

// Every per-particle pass goes through here: 64 threads a group over the
// whole capacity, folded into y past 65535 groups.
void DispatchPerParticle(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    // For 1,048,576 slots this gives 16,384 groups, which fit in x alone; 8,388,608 slots need
    // 131,072 groups, more than one axis may hold, so y comes into use.
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    // Once groups are folded into y, the kernel needs the row length to turn a group id back into
    // a linear slot index.
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    SetUint(shader, "NUMPARTICLES", capacity);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
}

} // namespace

// Turns the change in local time since the last frame into a step fit to simulate: big jumps on a
// paused frame and jumps back beyond 0.5 become 0, and the rest is held between -kMaxStep and
// kMaxStep.
float ParticleGPUPreRender::LimitTimeStep(float d, float contextStep)
{
    // The pause is judged by the frame's own step and not by d, since local time can jump while
    // the frame's clock stands still.
    const bool paused = contextStep < kPausedStep;
    if (d > 0.2f && paused)
        return 0.0f;
    if (d > kMaxStep)
        return kMaxStep;
    // This test has to come before the negative clamp: d = -0.6 must give 0, where the clamp could
    // turn it into a backward step.
    if (d < -0.5f)
        return 0.0f;
    // A smaller jump back such as -0.3 is dropped only on a paused frame; on a running one it goes
    // on to the clamp and may run as a negative step.
    if (d < -0.2f && paused)
        return 0.0f;
    if (d < -kMaxStep)
        return -kMaxStep;
    return d;
}

// Mode 1 gathers time in the accumulator and releases a fixed step once more than one has built
// up; in between, the fraction says how far the next step has come. Other modes take a fixed step
// on every frame that moves forward and leave the accumulator alone.
ParticleTimeStep ParticleGPUPreRender::AdvanceFixedStep(float& accumulator, float d, float rate, int32_t mode)
{
    // A zero or negative rate is raised to kMinFixedRate before the division.
    const float s = 1.0f / std::max(rate, kMinFixedRate);
    ParticleTimeStep result;
    if (mode == 1)
    {
        accumulator += d;
        bool due = false;
        if (accumulator > s)
        {
            // Whole steps are taken out, yet a long frame still yields a single step. At rate 50,
            // s is 0.02: an accumulator of 0.015 plus d = 0.03 makes 0.045, falls to 0.005, and
            // one step of 0.02 is returned.
            while (accumulator > s)
                accumulator -= s;
            due = true;
        }
        // A negative d can pull the accumulator below zero; adding whole steps keeps the fraction
        // between 0 and 1. With s = 0.02, -0.005 becomes 0.015 and the fraction 0.75.
        while (accumulator < 0.0f)
            accumulator += s;
        result.m_fraction = accumulator / s;
        if (due)
        {
            result.m_timeStep = s;
            // A frame that steps reports 0, while the remainder stays in the accumulator and
            // counts towards the next step.
            result.m_fraction = 0.0f;
        }
        return result;
    }
    // Zero and negative d pass through unchanged, so a frame without progress is not turned into a
    // full step.
    result.m_timeStep = d > 0.0f ? s : d;
    return result;
}

void ParticleGPUPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (!m_system)
        return;
    const float contextStep = ctx.m_timeStep;
    const float contextTime = ctx.m_time;
    m_buffers.m_system = m_system;
    // From here on, whatever reads ctx.m_time sees local time. Each return below must put
    // contextTime back, or later users of the context would run on this node's clock.
    ctx.m_time = m_localTime;
    m_buffers.m_alphaScale = m_system->m_masterAlphaScale.m_currentValue;
    m_buffers.m_brightnessScale = m_system->m_masterBrightnessScale.m_currentValue;
    m_buffers.m_sizeScale = m_system->m_masterSizeScale.m_currentValue;
    m_buffers.m_deterministic = m_deterministic;

    // Missing buffers force a reset just as a request does, which covers the first frame as well.
    if (m_resetRequested || !m_buffers.m_positionLife || !m_buffers.m_velocityTime)
        Reset(ctx);
    // Creation can fail inside Reset. The context's step is still untouched at this point, so only
    // the time needs restoring.
    if (!m_buffers.IsCreated())
    {
        ctx.m_time = contextTime;
        return;
    }

    // Reset leaves m_lastTime one step below zero, so local time 0 still gives a whole step before
    // limiting: 0 - (-0.02) = 0.02.
    const float d = LimitTimeStep(ctx.m_time - m_lastTime, contextStep);
    ctx.m_timeStep = d;
    float fraction = 0.0f;
    if (m_fixedUpdateEnabled)
    {
        const ParticleTimeStep fixed =
            AdvanceFixedStep(m_fixedStepAccumulator, d, m_fixedUpdateRate, m_fixedUpdateMode);
        ctx.m_timeStep = fixed.m_timeStep;
        fraction = fixed.m_fraction;
    }
    m_fraction = fraction;

    // The envelope is a float, read as on above 0.5. Switching it off stops the simulation only;
    // the material upload and the renderers below still run for the particles already there.
    m_buffers.m_updateEnabled = m_system->m_masterUpdateEnabled.m_currentValue > 0.5f ? 1 : 0;
    if (m_buffers.m_updateEnabled)
        RunUpdateStep(ctx);
    if (m_fixedUpdateEnabled && m_fixedUpdateMode == 1)
        InterpolateParticles(ctx, fraction);

    m_buffers.UploadMaterials();
    m_system->PrepareRenderers(ctx, m_buffers);

    // Taken while the context still holds local time. After the restore below it would record the
    // frame's clock, and the next difference would mix two clocks.
    m_lastTime = ctx.m_time;
    m_previousWorldMatrix = m_worldMatrix;
    ctx.m_timeStep = contextStep;
    ctx.m_time = contextTime;
}

// Rebuilds the buffers, then runs the preroll so that the system starts with particles already in
// motion. The context's step and time are borrowed for the preroll and put back afterwards.
void ParticleGPUPreRender::Reset(RenderContext& ctx)
{
    m_buffers.Release();
    // A failure leaves before m_resetRequested is cleared, so a requested reset is tried again by
    // the next Execute.
    if (!m_buffers.Create(m_particleCapacity))
        return;
    m_fixedStepAccumulator = 0.0f;
    m_buffers.ResetStep();
    for (Scenegraph::BaseNode* node : m_system->m_emitters)
    {
        if (auto* emitter = dynamic_cast<ParticleGPUEmitterNode*>(node))
            emitter->ReleaseEmissionCounter();
    }
    m_resetRequested = false;
    m_previousWorldMatrix = m_worldMatrix;

    const float savedStep = ctx.m_timeStep;
    const float savedTime = ctx.m_time;
    // The preroll runs on a clock that starts at zero, whatever the local time is. A preroll time
    // of two and a half steps runs three steps; zero or less runs none.
    ctx.m_time = 0.0f;
    // Counted in whole steps so that float sums add no step at the end.
    for (int32_t n = 0; static_cast<double>(n) * kPrerollStep < m_prerollTime; ++n)
    {
        ctx.m_timeStep = kPrerollStep;
        RunUpdateStep(ctx);
        m_buffers.m_worldMatrix = m_worldMatrix;
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.UpdateWorldMatrices();
        m_system->NotifyParticlesUpdated(ctx, m_buffers);
        m_lastTime = static_cast<float>(n) * kPrerollStep;
        ctx.m_time += kPrerollStep;
        m_previousWorldMatrix = m_worldMatrix;
    }
    ctx.m_timeStep = savedStep;
    ctx.m_time = savedTime;
    // Replaces the value the preroll left. The other branch reads ctx.m_timeStep, so the restore
    // above has to come first. A fixed rate of 50 gives -0.02.
    m_lastTime = m_fixedUpdateEnabled ? -1.0f / std::max(m_fixedUpdateRate, kMinFixedRate) : -ctx.m_timeStep;
}

// Decides whether a step needs the whole pass chain. Negative steps do, and so does a zero step
// when the render is forced or a cache emitter is among the children.
bool ParticleGPUPreRender::RunsFullStep(const RenderContext& ctx) const
{
    if (ctx.m_timeStep != 0.0f || IsForced(ctx))
        return true;
    for (int32_t i = 0; i < m_system->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = m_system->GetChild(i);
        if (child && child->IsAKindOf(kParticleCacheEmitterPrime))
            return true;
    }
    return false;
}

void ParticleGPUPreRender::RunUpdateStep(RenderContext& ctx)
{
    if (!RunsFullStep(ctx))
    {
        ShortStep(ctx);
        m_system->UpdateMetrics(ctx);
        return;
    }
    {
        ComputeProfileLabel update("UpdateParticles");
        m_buffers.ResetStep();
        m_buffers.m_timeStep = ctx.m_timeStep;
        m_buffers.BeginStep();
        // A list taken from the cache carries its last user's count until
        // the integration resets it; without an integration it lists nothing.
        if (m_buffers.m_respawnList)
            m_buffers.m_respawnList->ResetCounter();
        {
            ComputeProfileLabel affectors("RenderParticleAffectors");
            m_system->PrepareEmitters(ctx, m_buffers);
            // This step's shading reads the table the emitters just wrote,
            // not the previous frame's.
            m_buffers.UploadMaterials();
            // Pass 1 comes before the integration, which takes m_affectorVelocity as an input.
            // Passes 2 and 3 come after its buffer swap, so m_positionLife then holds the new
            // positions.
            m_system->RunAffectorPass(ctx, m_buffers, 1);
            // The integration lists the free slots and dispatches the
            // respawn itself; the collision pass may then take slots from
            // the front of the list, which the emitters must not take again.
            const bool integrated = m_updateShader && IntegrateParticles(ctx);
            m_system->RunAffectorPass(ctx, m_buffers, 2);
            m_system->RunAffectorPass(ctx, m_buffers, 3);
            // The arguments still have to be rewritten from the counter reset above, or those of
            // an earlier step would stay in place.
            if (!integrated)
                DispatchRespawn(ctx);
        }
        {
            ComputeProfileLabel emitters("RenderParticleEmitters");
            m_system->RunEmitters(ctx, m_buffers);
        }
        // Nothing after this line may rely on the buffers released here, which is why the emitters
        // run first.
        m_buffers.ReleaseStepBuffers();
        {
            ComputeProfileLabel shading("RenderParticleShadingNodes");
            // Otherwise displacement written in an earlier step, or by InterpolateParticles, would
            // still be there when the deformers run.
            if (m_buffers.m_displacement)
                m_buffers.m_displacement->ClearUAVUint(0);
            m_system->RunDeformers(ctx, m_buffers);
            ShadeParticles(ctx);
        }
        // Comes after integration and emission, so that the followers sample this step's
        // positions.
        UpdateParentToVertexChildren(ctx);
    }
    m_system->UpdateMetrics(ctx);
}

// Refreshes deformation and shading without integrating or emitting, so changes to those nodes
// still show while time stands still.
void ParticleGPUPreRender::ShortStep(RenderContext& ctx)
{
    // ShadeParticles takes its smoothing from this value, which would otherwise still be that of
    // the last full step.
    m_buffers.m_timeStep = 0.0f;
    {
        ComputeProfileLabel shading("RenderParticleShadingNodes");
        if (m_buffers.m_displacement)
            m_buffers.m_displacement->ClearUAVUint(0);
        m_system->RunDeformers(ctx, m_buffers);
        ShadeParticles(ctx);
    }
    UpdateParentToVertexChildren(ctx);
}

// Moves the particles one step and lists the live and the free slots. False means that no particle
// data was swapped or written, and the caller then prepares the respawn arguments itself; both
// early returns therefore sit before the swaps.
bool ParticleGPUPreRender::IntegrateParticles(RenderContext& ctx)
{
    BaseShader* shader = m_updateShader;
    if (!shader || !SelectTechnique(*shader, "UpdateParticles"))
        return false;
    ctx.m_worldMatrix = m_buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    ComputeProfileLabel label("UpdateParticles");
    D3D11::RenderTargetCache* cache = RenderCache();
    // The integration's live counts per material; the listing pass numbers
    // each emitter's particles in the system's own counts, which end as the
    // listed emitters' counts.
    D3D11::StructuredBufferLease integrated =
        cache ? cache->LeaseStructuredBuffer(ParticleBufferSet::kMaxEmitters, kWordBytes, false, false)
              : D3D11::StructuredBufferLease();
    if (!integrated)
        return false;
    // After the swaps the last step's data is in the previous halves, which the kernel reads while
    // it writes the current ones. Swapping without the dispatch would make outdated data current.
    m_buffers.SwapPositionBuffers();
    m_buffers.SwapVelocityBuffers();
    integrated->ClearUAVUint(0);

    SetReadable(*shader, "PREVIOUSPOSITIONLIFEBUFFER", m_buffers.m_previousPositionLife);
    // The half about to be written may still be bound for reading under this name, and D3D11 does
    // not allow both at once.
    SetReadable(*shader, "POSITIONLIFEBUFFER", nullptr);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", m_buffers.m_previousVelocityTime);
    SetReadable(*shader, "PROPERTYBUFFER", m_buffers.m_property);
    SetReadable(*shader, "COLOURBUFFER", m_buffers.m_colour);
    SetWritable(*shader, "RWPOSITIONLIFEBUFFER", m_buffers.m_positionLife);
    SetWritable(*shader, "RWVELOCITYTIMEBUFFER", m_buffers.m_velocityTime);
    SetWritable(*shader, "RWMOTIONBUFFER", m_buffers.m_motion);
    SetReadable(*shader, "AFFECTORVELOCITYBUFFER", m_buffers.m_affectorVelocity);
    SetFloat(*shader, "TIMEDELTA", m_buffers.m_timeStep);
    // Turns the dampening into a factor for this step: a step of 0.02 with a dampening of 5 gives
    // 0.9.
    SetFloat(*shader, "PHYSICSVELOCITYDAMPENING", 1.0f - ctx.m_timeStep * m_physicsVelocityDampening);
    SetFloat(*shader, "MOTIONSMOOTHING", std::clamp(m_system->m_motionSmoothing.m_currentValue, 0.0f,
                                                    kMaxMotionSmoothing));
    // This name is bound twice in the method: to the leased counts here, and to the system's own
    // counts for the listing pass, which reads the leased ones.
    SetWritable(*shader, "RWEMITTERPARTICLECOUNTSBUFFER", integrated);
    if (m_buffers.m_respawnList)
    {
        // Only the count is reset: every reader stops at it, so what an
        // earlier step or user left past it is never read.
        m_buffers.m_respawnList->ResetCounter();
        SetWritable(*shader, "RWRESPAWNLISTBUFFER", m_buffers.m_respawnList);
    }
    DispatchPerParticle(ctx, *shader, m_buffers.m_capacity);
    // The integrated halves are read by every pass that follows.
    SetWritable(*shader, "RWPOSITIONLIFEBUFFER", nullptr);
    SetWritable(*shader, "RWVELOCITYTIMEBUFFER", nullptr);
    SetWritable(*shader, "RWMOTIONBUFFER", nullptr);
    SetWritable(*shader, "RWRESPAWNLISTBUFFER", nullptr);
    SetWritable(*shader, "RWEMITTERPARTICLECOUNTSBUFFER", nullptr);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", m_buffers.m_velocityTime);
    SetReadable(*shader, "POSITIONLIFEBUFFER", m_buffers.m_positionLife);

    // The listing pass writes the respawn list's dispatch arguments from
    // the count copied here, so the list needs no pass of its own.
    D3D11::DrawIndirectArgumentBuffer* arguments = CopyRespawnCount();
    m_buffers.m_emitterParticleCounts->ClearUAVUint(0);
    if (SelectTechnique(*shader, "GenerateEmitterParticlesBuffer"))
    {
        SetReadable(*shader, "EMITTERPARTICLECOUNTSBUFFER", integrated);
        SetWritable(*shader, "RWEMITTERPARTICLECOUNTSBUFFER", m_buffers.m_emitterParticleCounts);
        SetWritable(*shader, "RWEMITTERPARTICLEINDEXBUFFER", m_buffers.m_emitterParticleIndex);
        SetWritable(*shader, "RWEMITTERPARTICLEOFFSETCOUNTSBUFFER", m_buffers.m_emitterParticleOffsetCounts);
        // Without arguments both views are null: the listing still runs, and D3D11 drops writes to
        // an unbound view.
        SetRaw(*shader, "RESPAWNCOUNTBUFFER", arguments ? arguments->GetCountBuffer() : nullptr);
        SetWritable(*shader, "RWDRAWCALLBUFFER", arguments ? arguments->GetWritableBuffer() : nullptr);
        DispatchPerParticle(ctx, *shader, m_buffers.m_capacity);
        SetWritable(*shader, "RWDRAWCALLBUFFER", nullptr);
        SetWritable(*shader, "RWEMITTERPARTICLEOFFSETCOUNTSBUFFER", nullptr);
        SetWritable(*shader, "RWEMITTERPARTICLECOUNTSBUFFER", nullptr);
        SetWritable(*shader, "RWEMITTERPARTICLEINDEXBUFFER", nullptr);
        SetReadable(*shader, "EMITTERPARTICLECOUNTSBUFFER", nullptr);
        if (arguments)
            arguments->UpdateCountBuffer(nullptr);
    }
    else if (arguments)
        WriteRespawnArguments(ctx, *arguments);
    integrated.Reset();

    // The sort dispatches indirectly with the respawn arguments, so it must follow whichever
    // branch wrote them.
    MakeRespawnListDeterministic(ctx);
    return true;
}

// Brings the list's length to where a shader can read it, as the append counter itself is hidden
// from shader reads. Null tells the caller that there is no list or no argument buffer to work
// with.
D3D11::DrawIndirectArgumentBuffer* ParticleGPUPreRender::CopyRespawnCount()
{
    D3D11::DrawIndirectArgumentBuffer* arguments = m_buffers.GetRespawnArguments();
    if (!m_buffers.m_respawnList || !arguments || !arguments->GetCountBuffer())
        return nullptr;
    m_buffers.m_respawnList->CopyCountTo(arguments->GetCountBuffer());
    // Consumers start again at the front of the list. Doing this after affector passes 2 and 3
    // would hand out the slots they took a second time. The offset buffer must exist whenever the
    // list and its arguments do.
    m_buffers.m_respawnOffset->ClearUAVUint(0);
    return arguments;
}

// Expects CopyRespawnCount to have filled the count buffer in this step; one group is enough to
// turn a single count into arguments.
void ParticleGPUPreRender::WriteRespawnArguments(RenderContext& ctx, D3D11::DrawIndirectArgumentBuffer& arguments)
{
    BaseShader* shader = m_updateShader;
    if (shader && SelectTechnique(*shader, "GenerateRespawnListDispatchCall"))
    {
        SetRaw(*shader, "RESPAWNCOUNTBUFFER", arguments.GetCountBuffer());
        SetWritable(*shader, "RWDRAWCALLBUFFER", arguments.GetWritableBuffer());
        shader->Dispatch(ctx, 1, 1, 1);
        SetWritable(*shader, "RWDRAWCALLBUFFER", nullptr);
        arguments.UpdateCountBuffer(nullptr);
    }
}

void ParticleGPUPreRender::DispatchRespawn(RenderContext& ctx)
{
    if (D3D11::DrawIndirectArgumentBuffer* arguments = CopyRespawnCount())
        WriteRespawnArguments(ctx, *arguments);
}

// Puts the respawn list in a repeatable order. Append order depends on how the GPU schedules its
// threads, so equal runs could otherwise reuse slots differently. If a technique or buffer is
// missing, the list stays as appended.
void ParticleGPUPreRender::MakeRespawnListDeterministic(RenderContext& ctx)
{
    BaseShader* shader = m_updateShader;
    D3D11::DrawIndirectArgumentBuffer* arguments = m_buffers.GetRespawnArguments();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!m_buffers.m_deterministic || !shader || !arguments || !m_buffers.m_respawnList || !cache)
        return;
    // Checking all three first keeps the sort from stopping halfway, and the SelectTechnique
    // results below need no test.
    if (!shader->GetTechniqueByName("SendIndicesToBuckets") || !shader->GetTechniqueByName("GenerateBucketOffsets") ||
        !shader->GetTechniqueByName("SortItemsInBuckets"))
        return;
    ComputeProfileLabel label("MakeParticleRespawnListDeterministic");
    const uint32_t capacity = m_buffers.m_capacity;
    // The division is exact for a capacity of whole groups: 4096 slots make 64 buckets.
    const uint32_t buckets = capacity / ShaderStructures::kParticleGroupSize;
    D3D11::StructuredBufferLease counters = cache->LeaseStructuredBuffer(buckets, kWordBytes, false, false);
    D3D11::StructuredBufferLease storage = cache->LeaseStructuredBuffer(capacity, kWordBytes, false, false);
    D3D11::StructuredBufferLease offsets = cache->LeaseStructuredBuffer(buckets, kWordBytes, false, false);
    // Has to match the respawn list in size, since CopyResource needs two buffers of equal size.
    D3D11::StructuredBufferLease sorted = cache->LeaseStructuredBuffer(capacity, kWordBytes, false, false);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (counters && storage && offsets && sorted && context)
    {
        counters->ClearUAVUint(0);
        SetRaw(*shader, "RESPAWNCOUNTBUFFER", arguments->GetCountBuffer());
        SetReadable(*shader, "RESPAWNLISTBUFFER", m_buffers.m_respawnList);
        SetUint(*shader, "NUMPARTICLES", capacity);

        SelectTechnique(*shader, "SendIndicesToBuckets");
        SetWritable(*shader, "RWBUCKETCOUNTERBUFFER", counters);
        SetWritable(*shader, "RWBUCKETSTORAGEBUFFER", storage);
        // The work here follows the number of listed slots, while the sort below visits every
        // bucket, empty ones included.
        shader->DispatchIndirect(ctx, *arguments);
        SetWritable(*shader, "RWBUCKETCOUNTERBUFFER", nullptr);
        SetWritable(*shader, "RWBUCKETSTORAGEBUFFER", nullptr);

        SelectTechnique(*shader, "GenerateBucketOffsets");
        SetReadable(*shader, "BUCKETCOUNTERBUFFER", counters);
        SetWritable(*shader, "RWBUCKETOFFSETBUFFER", offsets);
        shader->Dispatch(ctx, 1, 1, 1);
        SetWritable(*shader, "RWBUCKETOFFSETBUFFER", nullptr);

        // One group a bucket, folded into y like the per-particle passes:
        // a system of more than 4,194,240 particles has more buckets than
        // one axis holds.
        SelectTechnique(*shader, "SortItemsInBuckets");
        SetReadable(*shader, "BUCKETSTORAGEBUFFER", storage);
        SetReadable(*shader, "BUCKETOFFSETBUFFER", offsets);
        SetWritable(*shader, "RWSORTEDRESPAWNLISTBUFFER", sorted);
        DispatchPerParticle(ctx, *shader, capacity);
        SetWritable(*shader, "RWSORTEDRESPAWNLISTBUFFER", nullptr);
        SetReadable(*shader, "RESPAWNLISTBUFFER", nullptr);
        SetReadable(*shader, "BUCKETCOUNTERBUFFER", nullptr);
        SetReadable(*shader, "BUCKETSTORAGEBUFFER", nullptr);
        SetReadable(*shader, "BUCKETOFFSETBUFFER", nullptr);
        // The list's write view carries the append counter, so the ordered
        // entries are written beside it and copied over; the count stays.
        context->CopyResource(m_buffers.m_respawnList->m_buffer.Get(), sorted->m_buffer.Get());
    }
    counters.Reset();
    storage.Reset();
    offsets.Reset();
    sorted.Reset();
}

void ParticleGPUPreRender::ShadeParticles(RenderContext& ctx)
{
    const float smoothing =
        ParticleGPUNode::EffectiveShadingSmoothing(m_system->m_shadingSmoothing.m_currentValue, m_buffers.m_timeStep);
    D3D11::RenderTargetCache* cache = RenderCache();
    // The last step's colours, kept while this step's are smoothed toward them.
    D3D11::StructuredBufferLease previous;
    if (smoothing > 0.0f && cache)
    {
        if (D3D11::StructuredBufferLease fresh =
                cache->LeaseStructuredBuffer(m_buffers.m_capacity, kUint2Bytes, false, false))
        {
            // The old colours move out before the fresh buffer takes their place. If no buffer can
            // be leased, previous stays empty, shading reuses the old buffer and smoothing is
            // skipped.
            previous = std::move(m_buffers.m_shadedColour);
            m_buffers.m_shadedColour = std::move(fresh);
        }
    }
    BaseShader* shader = m_updateShader;
    if (shader)
    {
        SetFloat(*shader, "MASTERALPHA", m_buffers.m_alphaScale);
        SetFloat(*shader, "MASTERBRIGHTNESS", m_buffers.m_brightnessScale);
    }
    // Without shading nodes the update shades every slot from white itself.
    const bool fromWhite = m_system->m_shadingNodes.GetCount() == 0 && shader &&
                           shader->GetTechniqueByName("UpdateShadingFromWhite");
    // Fills all four half-floats of each slot with 1.0, the white that the nodes and the update
    // start from.
    if (m_buffers.m_shadedColour && !fromWhite)
        m_buffers.m_shadedColour->ClearUAVUint(kHalfOnePair);
    // Stage 0 runs before the update pass and stage 1 after it, so stage 1 nodes work on colours
    // the update has already written.
    m_system->RunShadingNodes(ctx, m_buffers, 0);
    if (shader && SelectTechnique(*shader, fromWhite ? "UpdateShadingFromWhite" : "UpdateShading"))
    {
        SetReadable(*shader, "POSITIONLIFEBUFFER", m_buffers.m_positionLife);
        SetReadable(*shader, "VELOCITYTIMEBUFFER", m_buffers.m_velocityTime);
        SetReadable(*shader, "PROPERTYBUFFER", m_buffers.m_property);
        SetReadable(*shader, "COLOURBUFFER", m_buffers.m_colour);
        SetWritable(*shader, "RWSHADINGCOLOURBUFFER", m_buffers.m_shadedColour);
        if (D3D11::ShaderParam* materials = shader->GetParamByName("ParticleMaterialBuffer"))
            materials->Set(m_buffers.m_materialBuffer.Get());
        DispatchPerParticle(ctx, *shader, m_buffers.m_capacity);
        SetWritable(*shader, "RWSHADINGCOLOURBUFFER", nullptr);
    }
    m_system->RunShadingNodes(ctx, m_buffers, 1);
    // One buffer cannot be read and written in the same dispatch, so the two must differ.
    if (previous && previous.Get() != m_buffers.m_shadedColour.Get())
    {
        if (shader && SelectTechnique(*shader, "SmoothShading"))
        {
            SetFloat(*shader, "SHADINGSMOOTHING", smoothing);
            SetReadable(*shader, "SHADINGCOLOURBUFFER", previous);
            SetWritable(*shader, "RWSHADINGCOLOURBUFFER", m_buffers.m_shadedColour);
            DispatchPerParticle(ctx, *shader, m_buffers.m_capacity);
            SetWritable(*shader, "RWSHADINGCOLOURBUFFER", nullptr);
            SetReadable(*shader, "SHADINGCOLOURBUFFER", nullptr);
        }
        previous.Reset();
    }
}

// Places particles between two fixed steps. The result goes into the displacement buffer and the
// positions stay as they are, so the next integration does not start from interpolated values.
void ParticleGPUPreRender::InterpolateParticles(RenderContext& ctx, float fraction)
{
    BaseShader* shader = m_updateShader;
    if (!shader || !m_buffers.m_displacement || !SelectTechnique(*shader, "InterpolateParticles"))
        return;
    SetReadable(*shader, "PREVIOUSPOSITIONLIFEBUFFER", m_buffers.m_previousPositionLife);
    SetReadable(*shader, "POSITIONLIFEBUFFER", m_buffers.m_positionLife);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", m_buffers.m_velocityTime);
    SetReadable(*shader, "MOTIONBUFFER", m_buffers.m_motion);
    // The parameter is shared with IntegrateParticles, which sets its own value before each of its
    // dispatches.
    SetFloat(*shader, "MOTIONSMOOTHING", fraction);
    SetWritable(*shader, "RWDISPLACEMENTBUFFER", m_buffers.m_displacement);
    DispatchPerParticle(ctx, *shader, m_buffers.m_capacity);
    SetWritable(*shader, "RWDISPLACEMENTBUFFER", nullptr);
}

// Moves child nodes that ride on particles. The sample has to come before the transform update,
// which would otherwise work from the previous sample.
void ParticleGPUPreRender::UpdateParentToVertexChildren(RenderContext& ctx)
{
    for (int32_t i = 0; i < m_system->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = m_system->GetChild(i);
        if (!child || !child->IsAKindOf(kParentToVertexPrime))
            continue;
        if (auto* follower = dynamic_cast<ParentToVertexNode*>(child))
        {
            follower->Sample(ctx, m_buffers.m_positionLife, m_buffers.m_capacity, m_buffers.m_worldMatrix,
                             ParentToVertexNode::SourceKind::kParticles);
            follower->UpdateWorldTransform(ctx, m_system);
        }
    }
}

} // namespace Halvenmark::Fwd
