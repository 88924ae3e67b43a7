/*
 * Runs one particle event per call on the GPU. RunEvent settles on the CPU whether a cause fires
 * and which action is possible, then binds the particle buffers and dispatches the event effect.
 * For the emitting events the effect gathers pairs in a leased index list, whose counter is turned
 * into indirect dispatch arguments for the target emitter. The order matters: the cause comes
 * first because it records the time, and the writable views come off before the emit reads the
 * list. Between calls the node keeps the previous time, the adopted effect and the dispatch
 * arguments.
 */
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleEventShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Null, an object outside the scenegraph hierarchy and any other kind of node all give null, so
// callers may pass whatever a link or child slot holds.
ParticleGPUEmitterNode* AsEmitter(Core::BaseNode* node)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(node);
    if (!scene || !scene->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId))
        return nullptr;
    return dynamic_cast<ParticleGPUEmitterNode*>(scene);
}

} // namespace

ParticleGPUEventNode::ParticleGPUEventNode()
{
    m_affectedEmitters.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
    m_targetEmitterInput.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
    // Without render services there is no default effect; RunEvent then does nothing unless
    // m_activeShader was set from outside.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUEventNode/eventShader", kShaderName,
                                                 EmbeddedEffectText::kParticleEventShaderSource);
}

ParticleGPUEventNode::~ParticleGPUEventNode()
{
    m_defaultShader.Reset();
}

int32_t ParticleGPUEventNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The base call below gets the array past these entries and only the room left, so it does not
    // write over them.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_targetEmitterInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedEmitters);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUEventNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_triggerValue, &m_particleUseAmount, &m_timeValue, &m_particleLifeValue, &m_numNewParticles})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Looks the target up anew on each call, so a changed link or child counts from the next call on.
// Only the first link is examined: when it is not an emitter, later links are skipped and the
// children are searched.
ParticleGPUEmitterNode* ParticleGPUEventNode::FindTargetEmitter() const
{
    if (m_targetEmitterInput.GetNumNodes() > 0)
        if (ParticleGPUEmitterNode* linked = AsEmitter(m_targetEmitterInput.GetNode(0)))
            return linked;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (ParticleGPUEmitterNode* child = AsEmitter(GetChild(i)))
            return child;
    return nullptr;
}

int32_t ParticleGPUEventNode::GetEffectiveEventType() const
{
    switch (m_eventType)
    {
    case kChangeEmitterMaterial:
        return FindTargetEmitter() ? m_eventType : kNoEvent;
    case kEmitNewParticles:
    case kEmitNewParticlesAndKill:
    {
        const ParticleGPUEmitterNode* target = FindTargetEmitter();
        return target && target->CanEmitFromParticles() ? m_eventType : kNoEvent;
    }
    default:
        return m_eventType;
    }
}

// The per-particle causes come back as their own number for the effect to test. Nothing is -1
// rather than 0, since 0 is itself a cause number.
int32_t ParticleGPUEventNode::ResolveCause(const RenderContext& ctx)
{
    switch (m_causeType)
    {
    case kCollision:
        // Collisions raise their events through the collision affectors.
        return -1;
    // Fires on every call from the value on, unlike the two crossing causes below, which compare
    // with the time of the call before.
    case kTimeReached:
        return ctx.m_time >= m_timeValue.m_currentValue ? kTimelineFired : -1;
    case kLayerTime:
    case kEventNodeTime:
    {
        const float now = m_causeType == kLayerTime ? ctx.m_sceneTime : ctx.m_time;
        const float previous = m_previousTime;
        // Stored on every call, fired or not. With a value of 2.0, times 1.9 and then 2.1 fire;
        // the next step at 2.2 compares against 2.1 and stays quiet. Time set back below the value
        // lets it fire again. The stored time starts at 0, so a value of 0 does not fire on a run
        // that starts there.
        m_previousTime = now;
        // Fires once as the time crosses the value upwards.
        const float value = m_timeValue.m_currentValue;
        return now >= value && value > previous ? kTimelineFired : -1;
    }
    default:
        return m_causeType;
    }
}

uint32_t ParticleGPUEventNode::GetAffectedEmitterMask() const
{
    return ParticleGPUShadingNode::EmitterMaskOf(m_affectedEmitters, m_parentEmitter);
}

int32_t ParticleGPUEventNode::NewParticleCount(float value)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (!std::isfinite(value))
        return 0;
    // Beyond the int range every slot is asked for anyway.
    const float clamped = std::clamp(value, -2147483520.0f, 2147483520.0f);
    // 2147483520 is the largest float below 2^31, so the cast stays in range; 2147483647 would
    // round up to 2^31. A value of 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int32_t>(std::trunc(clamped));
}

D3D11::StructuredBufferLease ParticleGPUEventNode::TakeIndexList(uint32_t maxParticles)
{
    // 1000 slots give 250 entries; 3 slots give 0 and so an empty lease.
    const uint32_t entries = IndexCapacity(maxParticles);
    D3D11::RenderTargetCache* cache = RenderCache();
    if (entries == 0 || !cache)
        return {};
    D3D11::StructuredBufferLease list = cache->LeaseStructuredBuffer(entries, kIndexElementBytes, true, false);
    if (!list)
        return {};
    // A leased buffer may still have the counter of its last user, and new pairs would be counted
    // on from there.
    list->ResetCounter();
    // The emit pass runs whole groups and skips the empty pairs past the
    // count, so nothing stale from the list's last user is spawned from.
    list->ClearUAVUint(0xFFFFFFFFu);
    return list;
}

bool ParticleGPUEventNode::EnsureDispatchArguments(Core::Ref<D3D11::DrawIndirectArgumentBuffer>& arguments)
{
    if (!arguments)
    {
        // Handed over only after Create succeeds, so a failure leaves the reference null and the
        // next call tries again.
        auto made = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!made->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        arguments = std::move(made);
    }
    return true;
}

void ParticleGPUEventNode::BindFreeSlots(ParticleBufferSet& buffers, BaseShader& shader)
{
    SetReadable(shader, "RESPAWNLISTBUFFER", buffers.m_respawnList);
    SetWritable(shader, "RWRESPAWNOFFSETBUFFER", buffers.m_respawnOffset);
    D3D11::DrawIndirectArgumentBuffer* respawn = buffers.GetRespawnArguments();
    SetRaw(shader, "RESPAWNCOUNTBUFFER", respawn ? respawn->GetCountBuffer() : nullptr);
}

void ParticleGPUEventNode::PrepareEmitDispatch(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& list,
                                               D3D11::DrawIndirectArgumentBuffer& arguments)
{
    D3D11::RawBuffer* count = arguments.GetCountBuffer();
    if (!count)
        return;
    // Takes the number of pairs the event dispatch counted, so that dispatch must have run before
    // this.
    list.CopyCountTo(count);
    SetRaw(shader, "RWCOLLISIONEMITCOUNTBUFFER", count);
    // The counter goes on past the list's end when more particles qualify
    // than it holds; the dispatch covers the stored pairs only.
    SetUint(shader, "COLLISIONEMITINDEXCAPACITY", std::min(list.m_elementCount, kMaxDispatchEntries));
    // With 250 entries and a counter of 400 the dispatch covers 250 pairs, which is four groups of
    // 64.
    if (SelectTechnique(shader, kDispatchTechnique))
    {
        SetWritable(shader, "RWDRAWCALLBUFFER", arguments.GetWritableBuffer());
        shader.Dispatch(ctx, 1, 1, 1);
        // D3D11 does not let a buffer be bound for writing and feed an indirect dispatch at once,
        // so the view comes off before the emit uses the arguments.
        SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
        arguments.UpdateCountBuffer(nullptr);
    }
    SetRaw(shader, "RWCOLLISIONEMITCOUNTBUFFER", nullptr);
}

// Writable views set here stay bound until RunEvent takes them off after the dispatch; one added
// here needs its counterpart there.
void ParticleGPUEventNode::BindEvent(RenderContext&, ParticleBufferSet& buffers, BaseShader& shader, int32_t event,
                                     int32_t cause, const ParticleGPUEmitterNode& target)
{
    // The shading nodes' views: every particle buffer readable and writable.
    ParticleGPUShadingNode::BindStandardViews(buffers, shader);
    SetUint(shader, "AFFECTOREMITTERMASK", GetAffectedEmitterMask());
    SetReadable(shader, "PREVIOUSPOSITIONLIFEBUFFER", buffers.m_previousPositionLife);
    SetWritable(shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetReadable(shader, "AFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetFloat(shader, "TIMEDELTA", buffers.m_timeStep);
    SetUint(shader, "MAXNUMPARTICLES", buffers.m_capacity);
    BindFreeSlots(buffers, shader);
    SetInt(shader, "EVENTTYPE", event);
    SetInt(shader, "CAUSETYPE", cause);
    SetUint(shader, "EVENTEMITTER", target.m_materialIndex);
    SetFloat(shader, "TIMEVALUE", m_timeValue.m_currentValue);
    SetFloat(shader, "PARTICLELIFEVALUE", m_particleLifeValue.m_currentValue);
    SetFloat(shader, "PROBABILITY", m_particleUseAmount.m_currentValue);
    SetFloat(shader, "TRIGGERVALUE", m_triggerValue.m_currentValue);
    SetInt(shader, "NUMNEWPARTICLES", NewParticleCount(m_numNewParticles.m_currentValue));
}

void ParticleGPUEventNode::RunEvent(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Comes before the event and target tests so that the time is recorded on every step. A
    // crossing that happens while no target is usable is therefore spent and does not fire later.
    const int32_t cause = ResolveCause(ctx);
    if (cause < 0)
        return;
    const int32_t event = GetEffectiveEventType();
    if (event == kNoEvent)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    ParticleGPUEmitterNode* target = FindTargetEmitter();
    // Every event type needs the target, the light-hit mark included, because BindEvent reads its
    // material index.
    if (!shader || !target)
        return;
    BindEvent(ctx, buffers, *shader, event, cause, *target);

    // Held until the function returns, so the list stays out of the cache while the target emitter
    // is given it.
    D3D11::StructuredBufferLease list;
    if (event == kChangeEmitterMaterial)
        target->m_particleExtent = buffers.m_capacity;
    else if (event == kEmitNewParticles || event == kEmitNewParticlesAndKill)
        list = TakeIndexList(buffers.m_capacity);
    // For the other events the lease is empty: a null view and a capacity of 0 replace what an
    // earlier event left on the effect.
    SetWritable(*shader, "RWCOLLISIONEMITINDEXBUFFER", list);
    SetUint(*shader, "COLLISIONEMITINDEXCAPACITY", list ? list->m_elementCount : 0u);

    if (SelectTechnique(*shader, kEventTechnique))
    {
        const ShaderStructures::ParticleDispatch grid = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
        if (grid.x > 0)
        {
            ComputeProfileLabel label(kEventTechnique);
            SetUint(*shader, "DISPATCHGROUPCOUNT", grid.x);
            shader->Dispatch(ctx, grid.x, grid.y, 1);
        }
    }
    // The emit needs the list for reading, and D3D11 does not bind a buffer for reading while it
    // is still bound for writing.
    SetWritable(*shader, "RWCOLLISIONEMITINDEXBUFFER", nullptr);
    ParticleGPUShadingNode::UnbindStandardViews(*shader);
    SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", nullptr);
    SetWritable(*shader, "RWRESPAWNOFFSETBUFFER", nullptr);
    if (!list)
        return;
    // When the event technique was missing, the list still has its counter at 0 and holds only
    // empty pairs.
    if (EnsureDispatchArguments(m_dispatchArgs))
    {
        PrepareEmitDispatch(ctx, *shader, *list, *m_dispatchArgs);
        target->EmitFromParticles(ctx, buffers, list, m_dispatchArgs.Get());
    }
}

} // namespace Halvenmark::Fwd
