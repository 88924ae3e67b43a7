/*
 * Carries collision events from a collision dispatch to the emitter that spawns from them. Setup
 * resolves the linked event node, leases an index list for emitting types and binds it; the caller
 * then dispatches the collision effect, and Emit turns the list's counter into indirect arguments
 * for the target emitter. The event type, target and list are kept in members between the two
 * calls, so Setup, dispatch and Emit must follow one another for the same buffers and shader.
 */
#include "Fwd/Particles/Affectors/ParticleCollisionEvents.h"

#include <algorithm>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::Fwd {

namespace {

// Four elements of 4 bytes make the 16-byte scratch buffer that receives the list's counter.
constexpr uint32_t kCountElements = 4;
constexpr uint32_t kCountElementBytes = 4;

} // namespace

ParticleCollisionEvents::ParticleCollisionEvents(Activity activity, DispatchSource source)
    : m_activity(activity), m_source(source)
{
}

ParticleCollisionEvents::~ParticleCollisionEvents() = default;

ParticleGPUEventNode* ParticleCollisionEvents::FindEventNode(const Core::NodeInput& eventNodes,
                                                             const RenderContext& ctx) const
{
    if (eventNodes.GetNumNodes() == 0)
        return nullptr;
    // Only link 0 is examined. If it is unsuitable the result is null, even when a later link
    // would qualify.
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(eventNodes.GetNode(0));
    if (!node || !node->IsAKindOf(ParticleGPUEventNode::m_nodeTypeId))
        return nullptr;
    if (m_activity == Activity::kRequired && !(node->HasActiveFlag() && node->IsInTimeWindow(ctx.m_time)))
        return nullptr;
    return dynamic_cast<ParticleGPUEventNode*>(node);
}

bool ParticleCollisionEvents::EnsureDispatchArguments()
{
    return ParticleGPUEventNode::EnsureDispatchArguments(m_eventDispatchArgs);
}

void ParticleCollisionEvents::Setup(RenderContext& ctx, const Core::NodeInput& eventNodes, ParticleBufferSet& buffers,
                                    BaseShader& shader)
{
    // State from the previous pass is dropped first, so a node that has been unlinked or gone
    // inactive cannot leave its old event type or target in force.
    m_indexList.Reset();
    m_eventType = ParticleGPUEventNode::kNoEvent;
    m_target = nullptr;
    if (const ParticleGPUEventNode* event = FindEventNode(eventNodes, ctx))
    {
        m_eventType = event->GetEffectiveEventType();
        // This is a plain pointer that Emit uses after the dispatch, so the emitter must stay
        // alive until then.
        m_target = event->FindTargetEmitter();
    }
    // Other event types still reach the shader through COLLISIONEVENTTYPE, but they get no list,
    // and Emit then returns early.
    const bool emits = m_eventType == ParticleGPUEventNode::kEmitNewParticles ||
                       m_eventType == ParticleGPUEventNode::kEmitNewParticlesAndKill;
    if (emits)
    {
        m_indexList = ParticleGPUEventNode::TakeIndexList(buffers.m_capacity);
        // No room for a list (fewer than four slots): the effect runs
        // without events rather than appending to nothing.
        if (!m_indexList)
        {
            m_eventType = ParticleGPUEventNode::kNoEvent;
            m_target = nullptr;
        }
    }
    SetInt(shader, "COLLISIONEVENTTYPE", m_eventType);
    SetUint(shader, "COLLISIONEVENTEMITTER", m_target ? m_target->m_materialIndex : 0u);
    SetWritable(shader, "RWCOLLISIONEMITINDEXBUFFER", m_indexList);
    SetUint(shader, "COLLISIONEMITINDEXCAPACITY", m_indexList ? m_indexList->m_elementCount : 0u);
    // The free slots the pairs spawn into: those the integration listed,
    // past the ones taken already this step.
    ParticleGPUEventNode::BindFreeSlots(buffers, shader);
}

void ParticleCollisionEvents::Emit(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    // Unbinding comes before the early return, so it also happens without a list. It must precede
    // the emission too, because D3D11 does not let a buffer be read as shader input while it is
    // still bound for writing.
    SetWritable(shader, "RWCOLLISIONEMITINDEXBUFFER", nullptr);
    SetWritable(shader, "RWRESPAWNOFFSETBUFFER", nullptr);
    // Moving the lease into a local ties it to this call: the list is given back on whichever path
    // returns.
    D3D11::StructuredBufferLease list = std::move(m_indexList);
    if (!list)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    // Pairs collected for an event that has no target emitter are dropped here, as are those for
    // which no arguments could be made.
    if (m_target && cache && EnsureDispatchArguments())
    {
        if (m_source == DispatchSource::kEffectTechnique)
        {
            ParticleGPUEventNode::PrepareEmitDispatch(ctx, shader, *list, *m_eventDispatchArgs);
            m_target->EmitFromParticles(ctx, buffers, list, m_eventDispatchArgs.Get());
        }
        else
        {
            // The generator is made on the first emission that takes this path and then reused;
            // the kEffectTechnique path does not need it.
            if (!m_generateDrawCall)
                m_generateDrawCall = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
            D3D11::StructuredBufferLease count =
                cache->LeaseStructuredBuffer(kCountElements, kCountElementBytes, false, false);
            if (count)
            {
                list->CopyCountToBuffer(count);
                // The counter runs on past the list's end when more
                // particles collide than it holds: the dispatch covers the
                // stored pairs only.
                const uint32_t stored = std::min(list->m_elementCount, ParticleGPUEventNode::kMaxDispatchEntries);
                // With a list of 256 pairs and a counter that ran on to 300, stored is at most
                // 256, giving no more than 4 groups of 64 where the raw counter would give 5.
                m_generateDrawCall->GenerateDispatch(m_eventDispatchArgs.Get(), count, 0,
                                                     D3D11::GenerateDrawCall::kDispatch2ElementsPerGroup, stored);
                m_target->EmitFromParticles(ctx, buffers, list, m_eventDispatchArgs.Get());
                count.Reset();
            }
        }
    }
}

} // namespace Halvenmark::Fwd
