#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;

// Turns a condition met by particles (their life or age, their speed, a
// trigger value, a moment on the timeline, or a collision raised by a
// collision affector) into an action on another emitter of the same
// system: new particles spawned at the ones that met it (optionally killing
// them), a move to the target emitter's material, or a light-hit mark. The
// qualifying particles are collected on the GPU in an index list whose
// count becomes the target emitter's indirect dispatch; nothing is read
// back. Render thread only.
class ParticleGPUEventNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1427;
    static constexpr const char* kShaderName = "ParticleEventShader";
    static constexpr const char* kEventTechnique = "RenderEvents";
    static constexpr const char* kDispatchTechnique = "GenerateRespawnListDispatchCall";
    static constexpr int32_t kMaxLinks = 1000;
    // The cause the effect sees when a timeline cause fires.
    static constexpr int32_t kTimelineFired = 255;
    // An index list holds (source particle, free slot) pairs for a quarter
    // of the particle slots at most.
    static constexpr uint32_t kIndexElementBytes = 8;
    static constexpr uint32_t kSlotsPerIndexEntry = 4;
    // Entries an emit dispatch may cover at most: 65,535 groups of 64.
    static constexpr uint32_t kMaxDispatchEntries = 65535u * 64u;

    enum EventType : int32_t
    {
        kNoEvent = 0,
        kChangeEmitterMaterial = 1,
        kEmitNewParticles = 2,
        kLightHitTriangles = 3,
        kEmitNewParticlesAndKill = 4,
    };
    enum CauseType : int32_t
    {
        kCollision = 0,
        kParticleLife = 1,
        kParticleTime = 2,
        kTimeReached = 3,
        kLayerTime = 4,
        kEventNodeTime = 5,
        kVelocity = 6,
        kTriggerValue = 7,
    };

    ParticleGPUEventNode();
    ~ParticleGPUEventNode() override;
    ParticleGPUEventNode(const ParticleGPUEventNode&) = delete;
    ParticleGPUEventNode& operator=(const ParticleGPUEventNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // "Target Emitter", "Affected Emitters", then the plain node's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The plain node's, then "Trigger Value", "Particle Use Amount", "Time
    // Value", "Particle Life Value", "Num New Particles".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The node's work in the system's collision pass.
    virtual void RunEvent(RenderContext& ctx, ParticleBufferSet& buffers);

    // The first "Target Emitter" link when it is an emitter, else the first
    // emitter child, else null.
    ParticleGPUEmitterNode* FindTargetEmitter() const;
    // The event type that can be carried out now: 0 for a material change
    // without a target and for the emitting types without a target that
    // can emit from particles; other types as they are.
    int32_t GetEffectiveEventType() const;
    // The cause the effect gets this call, or -1 when nothing fires; keeps
    // the time a time-crossing cause saw.
    int32_t ResolveCause(const RenderContext& ctx);
    // One bit per emitter material index mod 32 of the in-scene "Affected
    // Emitters" and the emitter above; all ones when no bit is set.
    uint32_t GetAffectedEmitterMask() const;
    // "NUMNEWPARTICLES" of a "Num New Particles" value: truncated towards 0.
    static int32_t NewParticleCount(float value);

    // The pairs an index list of `maxParticles` slots holds.
    static uint32_t IndexCapacity(uint32_t maxParticles) { return maxParticles / kSlotsPerIndexEntry; }
    // An index list from the render-target cache with its counter at 0 and
    // every entry cleared to the empty pair, or null (none for fewer than
    // four slots), lent: it goes back to the cache when the lease ends.
    static D3D11::StructuredBufferLease TakeIndexList(uint32_t maxParticles);
    // Dispatch arguments with the default arguments, made when missing;
    // false when they cannot be made.
    static bool EnsureDispatchArguments(Core::Ref<D3D11::DrawIndirectArgumentBuffer>& arguments);
    // The free slots new particles take: the respawn list the integration
    // made, its count and the offset past the slots taken this step.
    static void BindFreeSlots(ParticleBufferSet& buffers, BaseShader& shader);
    // The list's counter into the arguments' raw count buffer, then the
    // effect's dispatch technique turns it, capped at the list's capacity,
    // into the emit dispatch. Without the technique the arguments stay as
    // they are.
    static void PrepareEmitDispatch(RenderContext& ctx, BaseShader& shader, D3D11::StructuredBuffer& list,
                                    D3D11::DrawIndirectArgumentBuffer& arguments);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetDispatchArguments() const { return m_dispatchArgs.Get(); }

    Scenegraph::NodeInput m_affectedEmitters{"Affected Emitters", kMaxLinks};
    Scenegraph::NodeInput m_targetEmitterInput{"Target Emitter", kMaxLinks};
    int32_t m_eventType = kNoEvent;
    int32_t m_causeType = kCollision;
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 0.0f};
    Scenegraph::Envelope m_timeValue{"Time Value", 0.0f};
    Scenegraph::Envelope m_particleLifeValue{"Particle Life Value", 0.0f};
    Scenegraph::Envelope m_numNewParticles{"Num New Particles", 0.0f};
    Scenegraph::Envelope m_triggerValue{"Trigger Value", 0.0f};
    // The nearest emitter above, set by the owning system's gathering; not
    // owned.
    ParticleGPUEmitterNode* m_parentEmitter = nullptr;
    // The wrapper's "Shader" effect, or the default once it ran; not owned.
    BaseShader* m_activeShader = nullptr;
    float m_previousTime = 0.0f;

private:
    void BindEvent(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, int32_t event, int32_t cause,
                   const ParticleGPUEmitterNode& target);

    SharedRef<BaseShader> m_defaultShader;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArgs;
};

} // namespace Halvenmark::Fwd
