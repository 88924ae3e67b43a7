#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Core {
class NodeInput;
}

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;
class ParticleGPUEventNode;

// The collision events the collision affectors raise through the first
// event node linked to their "Collision Event Nodes": before the collision
// dispatch, the event's type and target and, for the emitting types, an
// index list the effect appends (colliding particle, free slot) pairs to;
// after it, the list's count becomes the target emitter's indirect emit
// dispatch, all on the GPU. The affectors differ in whether the event node
// must be active and in what turns the count into dispatch arguments.
// Render thread only.
class ParticleCollisionEvents
{
public:
    enum class Activity
    {
        // The event node raises events only while switched on and in its
        // time window.
        kRequired,
        // The event node is used whatever its switch and time window.
        kIgnored,
    };
    enum class DispatchSource
    {
        // The shared generator: ceil(count / 64) groups.
        kGenerateDrawCall,
        // The collision effect's own "GenerateRespawnListDispatchCall".
        kEffectTechnique,
    };

    ParticleCollisionEvents(Activity activity, DispatchSource source);
    ~ParticleCollisionEvents();
    ParticleCollisionEvents(const ParticleCollisionEvents&) = delete;
    ParticleCollisionEvents& operator=(const ParticleCollisionEvents&) = delete;

    // The event node a collision affector uses: the first link, when it is
    // an event node (and active at the context's time where that is
    // required); else null.
    ParticleGPUEventNode* FindEventNode(const Core::NodeInput& eventNodes, const RenderContext& ctx) const;

    // Before the collision dispatch: finds the event, takes the index list
    // for the emitting types, and binds "COLLISIONEVENTTYPE",
    // "COLLISIONEVENTEMITTER", "RWCOLLISIONEMITINDEXBUFFER" with the free
    // slots the effect spawns into. A system of fewer than four slots has
    // no room for a list and raises no emitting events.
    void Setup(RenderContext& ctx, const Core::NodeInput& eventNodes, ParticleBufferSet& buffers, BaseShader& shader);
    // After the collision dispatch: with a list, the emit dispatch from its
    // count (capped at what the list holds) and the target emitter's
    // emission from it; the list is given back and the effect's event
    // bindings cleared either way.
    void Emit(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);

    int32_t GetEventType() const { return m_eventType; }
    ParticleGPUEmitterNode* GetTarget() const { return m_target; }
    D3D11::StructuredBuffer* GetIndexList() const { return m_indexList; }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_eventDispatchArgs.Get(); }
    D3D11::GenerateDrawCall* GetGenerateDrawCall() const { return m_generateDrawCall.Get(); }

    // Made on first need, kept until destruction.
    bool EnsureDispatchArguments();

private:
    Activity m_activity;
    DispatchSource m_source;
    int32_t m_eventType = 0;
    ParticleGPUEmitterNode* m_target = nullptr;
    D3D11::StructuredBufferLease m_indexList;
    Core::Ref<D3D11::GenerateDrawCall> m_generateDrawCall;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_eventDispatchArgs;
};

} // namespace Halvenmark::Fwd
