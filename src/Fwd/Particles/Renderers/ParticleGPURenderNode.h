#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderJob.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;
class ParticleGPURenderNode;

// The three job kinds of a renderer; each forwards to one renderer
// operation. Renderer classes give their own job classes of these kinds.
class ParticleGPURenderNodePreRender : public RenderJob
{
public:
    explicit ParticleGPURenderNodePreRender(ParticleGPURenderNode* node) : m_node(node) {}
    int32_t GetOrder() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPURenderNode* m_node = nullptr;
};

class ParticleGPURenderNodePostLightingRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 102;
    explicit ParticleGPURenderNodePostLightingRender(ParticleGPURenderNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPURenderNode* m_node = nullptr;
};

class ParticleGPURenderNodePostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000000;
    explicit ParticleGPURenderNodePostRender(ParticleGPURenderNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPURenderNode* m_node = nullptr;
};

// The base of every particle renderer: which emitters it draws, the state
// the particle system hands it each frame, its jobs at fixed points of the
// frame, and the particle render element through which it draws in the
// passes. It never simulates anything itself.
class ParticleGPURenderNode : public Scenegraph::Node, public ParticleElementSource
{
public:
    static constexpr uint32_t m_nodeTypeId = 409;
    static constexpr int32_t kDefaultPreRenderOrder = 102;
    static constexpr int32_t kMainPass = 1;
    static constexpr int32_t kShadowPass = -7;
    static constexpr int32_t kPreLightingPass = -5;
    static constexpr uint32_t kMaskBits = 64;
    static constexpr int32_t kLastBlendState = 11;
    // The blend table draws use.
    static constexpr int32_t kBlendTable = 1;
    // The words of the renderers' counter buffers.
    static constexpr uint32_t kCounterWords = 4;
    // The time step the drawing programs are given is held to this range.
    static constexpr float kMinTimeDelta = 0.0033333334f;
    static constexpr float kMaxTimeDelta = 0.1f;
    // Below this "Visible" a renderer draws nothing.
    static constexpr float kMinVisible = 0.001f;

    ParticleGPURenderNode();
    ~ParticleGPURenderNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Queues the renderer's jobs and its render element (see the Algorithms
    // of the renderer family); a disabled renderer queues nothing.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;

    virtual int32_t GetRenderPass() const { return kMainPass; }
    Scenegraph::BaseNode* GetElementNode() override { return this; }
    bool RendersInPass(int32_t passId) const override { return passId == GetRenderPass(); }
    virtual void PrepareRenderStage1(RenderContext& ctx, ParticleBufferSet* state);
    virtual void FinishFrame(RenderContext& ctx);
    virtual void PrepareRenderStage2(RenderContext& ctx, ParticleBufferSet* state);
    virtual void PreRender(RenderContext& ctx, RenderManager* renderManager);
    virtual void PostLightingRender(RenderContext& ctx, RenderManager* renderManager);
    virtual void PostRender(RenderContext& ctx, RenderManager* renderManager);
    void Render(RenderContext& ctx, int32_t passId) override;
    virtual void OnParticlesUpdated(RenderContext& ctx, ParticleBufferSet* state);
    virtual void RenderShadows(RenderContext& ctx);
    virtual BaseShader* GetShader() { return nullptr; }
    // False when the renderer has no box.
    bool GetBoundingBox(Core::BoundingBox&) const override { return false; }
    // The element's sort value: the current "Sort Key Value".
    float GetSortLayer() const override { return m_sortKeyValue.m_currentValue; }
    // Renderers that draw through other elements add none of their own.
    virtual bool AddsParticleRenderElement() const { return true; }

    // The render manager's blend state a particle blend mode (0 "Linear" ...
    // 6 "Screen") draws with, and the additive coefficient its programs take.
    static int32_t BlendStateForMode(int32_t mode);
    static float AdditiveBlendCoefficient(int32_t mode) { return mode == 0 ? 1.0f : 0.0f; }
    // Binds "CurrentBlendState" and "ADDITIVEBLENDCOEFF" for the mode.
    static void BindBlendMode(BaseShader& shader, const RenderManager& renderManager, int32_t mode);

    uint64_t GetRenderedEmitterMask() const;
    // "RENDEREDEMITTERMASK0" and "1": the low and high words of the mask.
    void BindEmitterMask(BaseShader& shader) const;
    // The state's buffers every renderer's effect reads (positions now and
    // before, velocities, colours, properties, shaded colours) and the
    // material buffer.
    static void BindStateBuffers(BaseShader& shader, ParticleBufferSet& state);
    // The emitter mask, "NUMPARTICLES", the state's buffers, the motion
    // buffer and `sortIndices` as "SORTINDEXBUFFER": what every sprite
    // renderer binds.
    void BindSpriteBuffers(BaseShader& shader, ParticleBufferSet& state, D3D11::StructuredBuffer* sortIndices) const;
    // The time step held to [kMinTimeDelta, kMaxTimeDelta]; a NaN is the
    // minimum.
    static float DrawTimeDelta(float timeStep);
    ParticleGPUEmitterNode* GetSingleRenderedEmitter() const;
    uint32_t GetRenderParticleCount(const ParticleBufferSet* state) const;

    Scenegraph::NodeInput m_renderedEmitters{"Rendered Emitters", Core::kManyLinkInput};
    Scenegraph::Envelope m_luminanceRandomness{"Luminance Randomness", 0.0f};
    Scenegraph::Envelope m_sortKeyValue{"Sort Key Value", 0.0f};

    ParticleBufferSet* m_particleState = nullptr;
    int32_t m_preRenderOrder = kDefaultPreRenderOrder;
    ParticleGPUEmitterNode* m_boundEmitter = nullptr;

    // Made by the renderer classes that use them; the base queues what
    // exists.
    Core::Ref<RenderJob> m_preRender;
    Core::Ref<RenderJob> m_postLightingRender;
    Core::Ref<RenderJob> m_postRender;
    // Set by the renderer classes whose submission needs a pre-render job
    // (every renderer but the mesh wrap renderer, which needs its
    // post-lighting job): a missing one is reported and the frame skipped.
    bool m_requiresPreRender = false;
    bool m_requiresPostLightingRender = false;

protected:
    // For the renderers whose submission reports a missing pre-render job
    // themselves: false, the report made at `reportLine` of `reportFile` and
    // the frame's state dropped, when there is none.
    bool HasPreRenderJob(const char* reportFile, int32_t reportLine);
    // A render list may still hold a job for the rest of the frame: a
    // renderer that goes unhooks its three jobs from itself first.
    void DetachJobs();
    // Renders the children between pushing and popping the renderer; a
    // light below it only places itself (it lights what names it, not the
    // scene).
    void RenderChildrenPlacingLights(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm);
};

} // namespace Halvenmark::Fwd
