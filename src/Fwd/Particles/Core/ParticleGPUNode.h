#pragma once

#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

class ParticleGPUNode;
class ParticleGPURenderNode;

// The step a frame simulates and where a fixed-rate system stands between
// its steps.
struct ParticleTimeStep
{
    float m_timeStep = 0.0f;
    float m_fraction = 0.0f;
};

// The system's simulation job: it owns the particle buffers and carries
// what the root copies into it each frame. Once a frame it picks the time
// step, resets and prerolls when asked, runs the update step on the GPU and
// hands the buffers to the renderers.
class ParticleGPUPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 9;
    static constexpr float kPrerollStep = 0.05f;
    static constexpr float kPausedStep = 0.0001f;
    static constexpr float kMaxStep = 0.1f;
    static constexpr float kMinFixedRate = 0.001f;
    static constexpr float kMaxMotionSmoothing = 0.995f;
    static constexpr float kMaxShadingSmoothing = 0.99f;
    static constexpr uint32_t kParticleCacheEmitterPrime = 1801;
    static constexpr uint32_t kParentToVertexPrime = 1709;

    int32_t GetOrder() override { return m_order; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // The frame's jump d limited as the simulation takes it: a jump while
    // paused (context step below 0.0001) is dropped, others are bounded.
    static float LimitTimeStep(float d, float contextStep);
    // One frame of fixed-rate stepping; mode 1 interpolates (at most one step
    // of 1 / rate a frame, surplus whole steps dropped), mode 0 steps by
    // 1 / rate whenever time moves forward.
    static ParticleTimeStep AdvanceFixedStep(float& accumulator, float d, float rate, int32_t mode);

    // The parts of the step, public for the renderers' tests.
    void RunUpdateStep(RenderContext& ctx);
    // False when the update effect cannot integrate (the respawn is then
    // not dispatched).
    bool IntegrateParticles(RenderContext& ctx);
    void DispatchRespawn(RenderContext& ctx);
    // Copies the respawn list's count beside its dispatch arguments and
    // resets the taken slots; null without a list.
    D3D11::DrawIndirectArgumentBuffer* CopyRespawnCount();
    // The one-group pass that turns the copied count into the arguments.
    void WriteRespawnArguments(RenderContext& ctx, D3D11::DrawIndirectArgumentBuffer& arguments);
    void MakeRespawnListDeterministic(RenderContext& ctx);
    void ShadeParticles(RenderContext& ctx);
    void InterpolateParticles(RenderContext& ctx, float fraction);

    ParticleGPUNode* m_system = nullptr;
    ParticleBufferSet m_buffers;
    uint32_t m_particleCapacity = 0;
    bool m_resetRequested = true;
    int32_t m_order = kOrder;
    Core::Matrix m_worldMatrix;
    Core::Matrix m_previousWorldMatrix;
    // The node-local time seen by the root's submission.
    float m_localTime = 0.0f;
    float m_lastTime = 0.0f;
    float m_fixedStepAccumulator = 0.0f;
    // Where the last frame stood between two fixed steps.
    float m_fraction = 0.0f;
    BaseShader* m_updateShader = nullptr;
    float m_prerollTime = 0.0f;
    float m_physicsVelocityDampening = 0.0f;
    float m_fixedUpdateRate = 10.0f;
    uint8_t m_fixedUpdateEnabled = 0;
    int32_t m_fixedUpdateMode = 0;
    uint8_t m_deterministic = 0;

private:
    void Reset(RenderContext& ctx);
    void ShortStep(RenderContext& ctx);
    bool RunsFullStep(const RenderContext& ctx) const;
    void UpdateParentToVertexChildren(RenderContext& ctx);
};

// Carry only the root; their work is done by the renderers' own jobs.
class ParticleGPUPreLightingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 109;
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext&, RenderManager*) override {}
    ParticleGPUNode* m_system = nullptr;
};

class ParticleGPUPostLightingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 25000;
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext&, RenderManager*) override {}
    ParticleGPUNode* m_system = nullptr;
};

// Ends the renderers' frame and draws the metrics.
class ParticleGPUPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 101;
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPUNode* m_system = nullptr;
};

// The root of one GPU particle system: it gathers its emitters, affectors,
// event, shading and displacement nodes, deformers and renderers from its
// subtree, holds the system's settings and capacity, and queues the four
// jobs through which the system is simulated and drawn every frame.
class ParticleGPUNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 401;
    static constexpr int32_t kMetricsLines = 256;
    static constexpr int32_t kMetricsHistory = 32;
    static constexpr int32_t kStagingRing = 4;
    // The frames the read-back counts lag behind.
    static constexpr int32_t kMetricsDelay = 3;
    static constexpr uint32_t kMinCapacity = 64;
    static constexpr uint32_t kMaxCapacity = 16777216;
    static constexpr double kBackwardJumpSeconds = -30.0;
    static constexpr double kForwardJumpSeconds = 50.0;
    static constexpr int32_t kRendererPreRenderOrder = 109;
    static constexpr int32_t kPostLightingAfterPass = -5;
    static constexpr int32_t kPostLightingBeforePass = 1;
    static constexpr int32_t kMainPass = 1;

    struct MetricsLine
    {
        std::string m_name;
        int32_t m_requested = 0;
        int32_t m_active = 0;
        int32_t m_average = 0;
        int32_t m_history[kMetricsHistory] = {};
    };

    ParticleGPUNode();
    ~ParticleGPUNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // "Num Particles" to a capacity: e = v with its lowest bit cleared,
    // e x e (x 2 when v is odd), from 64 up to the largest offered.
    static uint32_t CapacityFromNumParticles(int32_t value);

    void CreateRenderJobs(uint32_t capacity);
    void GatherParticleNodes(Scenegraph::BaseNode* parent, Scenegraph::BaseNode* node,
                             Scenegraph::BaseNode* emitter, Scenegraph::BaseNode* eventNode);
    void CheckTimeJump(double time);
    void ReleaseParticleBuffers();
    void RequestReset();
    void ResetParticleNodeStates(Scenegraph::BaseNode* node);
    // The state of every gathered emitter, affector, shading node and
    // renderer, so that no trail or connection table joins old points to
    // the particles of a new run.
    void ResetGatheredNodeStates();

    // The step's calls on the gathered nodes.
    void PrepareEmitters(RenderContext& ctx, ParticleBufferSet& buffers);
    void RunAffectorPass(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass);
    void RunEmitters(RenderContext& ctx, ParticleBufferSet& buffers);
    void RunDeformers(RenderContext& ctx, ParticleBufferSet& buffers);
    // The shading nodes of the list in order, under the system's world
    // matrix, each active at the frame's time (or forced).
    void RunShadingNodes(RenderContext& ctx, ParticleBufferSet& buffers, int32_t stage);
    // The "Shading Smoothing" a frame applies: clamped to 0..0.99, and 0
    // while the step is 0 (a paused frame keeps the colours it shades).
    static float EffectiveShadingSmoothing(float value, float timeStep);
    void PrepareRenderers(RenderContext& ctx, ParticleBufferSet& buffers);
    void NotifyParticlesUpdated(RenderContext& ctx, ParticleBufferSet& buffers);
    void FinishRenderers(RenderContext& ctx);
    // Inside its time range, or forced by a manager that renders nodes
    // outside their time range.
    static bool TakesPart(const Scenegraph::BaseNode& node, const RenderContext& ctx);
    // A node's local time: the root's start + ctx time - the node's start.
    float LocalTimeOf(const Scenegraph::BaseNode& node, const RenderContext& ctx) const;

    void UpdateMetrics(RenderContext& ctx);
    void DrawMetrics(RenderContext& ctx);
    // "%s : %7d req, %7d active (%7d avg)".
    static std::string FormatMetricsLine(const MetricsLine& line);

    // The update shader in use: the own one, or a user's.
    BaseShader* GetUpdateShader() const { return m_updateShader; }
    BaseShader* GetOwnUpdateShader() const { return m_ownUpdateShader.Get(); }
    void SetUpdateShader(BaseShader* shader) { m_updateShader = shader; }

    Scenegraph::Envelope m_prerollTime{"Preroll Time", 0.0f};
    Scenegraph::Envelope m_emissionUpdateActive{"Emission Update Active", 1.0f};
    Scenegraph::Envelope m_physicsVelocityDampening{"Physics Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_fixedUpdateRate{"Fixed Update Rate", 10.0f};
    Scenegraph::Envelope m_shadingSmoothing{"Shading Smoothing", 0.0f};
    Scenegraph::Envelope m_terminalVelocity{"Terminal Velocity", 100000.0f};
    Scenegraph::Envelope m_motionSmoothing{"Motion Smoothing", 0.4f};
    Scenegraph::Envelope m_masterSizeScale{"Master Size Scale", 1.0f};
    Scenegraph::Envelope m_masterAlphaScale{"Master Alpha Scale", 1.0f};
    Scenegraph::Envelope m_masterBrightnessScale{"Master Brightness Scale", 1.0f};
    Scenegraph::Envelope m_masterUpdateEnabled{"Master Update Enabled", 1.0f};

    Core::Ref<ParticleGPUPreRender> m_preRenderJob;
    Core::Ref<ParticleGPUPostRender> m_postRenderJob;
    Core::Ref<ParticleGPUPreLightingRender> m_preLightingJob;
    Core::Ref<ParticleGPUPostLightingRender> m_postLightingJob;

    // Not owning.
    Core::Array<Scenegraph::BaseNode*> m_activeEmitters;
    Core::Array<Scenegraph::BaseNode*> m_emitters;
    Core::Array<Scenegraph::BaseNode*> m_affectors;
    Core::Array<Scenegraph::BaseNode*> m_eventNodes;
    Core::Array<Scenegraph::BaseNode*> m_shadingNodes;
    Core::Array<Scenegraph::BaseNode*> m_deformers;
    Core::Array<Scenegraph::BaseNode*> m_renderers;

    double m_lastFrameTime = 0.0;
    uint8_t m_fixedUpdateEnabled = 0;
    uint8_t m_showMetrics = 0;
    uint8_t m_deterministic = 0;
    int32_t m_fixedUpdateMode = 0;

    MetricsLine m_metricsLines[kMetricsLines];
    int32_t m_metricsLineCount = 0;
    int32_t m_metricsFrame = 0;
    int32_t m_frameCounter = 0;
    Core::Ref<D3D11::StructuredBuffer> m_metricsStaging[kStagingRing];
    SharedRef<D3D11::BitmapText> m_textRenderer;

private:
    static void AppendOnce(Core::Array<Scenegraph::BaseNode*>& list, Scenegraph::BaseNode* node);
    void WalkChildren(Scenegraph::BaseNode* node, Scenegraph::BaseNode* emitter, Scenegraph::BaseNode* eventNode);
    void ResetAll();
    void ReadMetrics(const uint32_t* counts);

    BaseShader* m_updateShader = nullptr;
    SharedRef<BaseShader> m_ownUpdateShader;

public:
    // What other nodes read of the system: the current position-and-life
    // buffer (float4 a particle, life in w, 0 for a dead particle) and the
    // number of particle slots it holds; null and 0 until the first step
    // has made the buffers.
    D3D11::StructuredBuffer* GetPositionLifeBuffer() const
    {
        return m_preRenderJob ? m_preRenderJob->m_buffers.m_positionLife.Get() : nullptr;
    }
    uint32_t GetParticleCount() const
    {
        return GetPositionLifeBuffer() ? m_preRenderJob->m_buffers.m_capacity : 0;
    }
};

} // namespace Halvenmark::Fwd
