/*
 * Drives one GPU particle system from its root node. A walk over the tree sorts the nodes below
 * into lists by kind and binds them to the emitter and event node above them. Each submission
 * copies the root's settings into a pre-render job and queues it with the jobs around lighting and
 * after rendering. The step methods then run the gathered lists over a buffer set, overwriting the
 * context's world matrix with that of the set. CreateRenderJobs has to come first, because
 * submission and resets do nothing without the pre-render job.
 */
#include "Fwd/Particles/Core/ParticleGPUNode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Text/BitmapText.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleForcedRender.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleUpdateShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kUpdateShaderName = "ParticleUpdateShader";
constexpr const char* kMetricsFont = "Courier New";
constexpr uint32_t kMetricsGlyphHeight = 16;
constexpr float kMetricsX = -0.4f;
// Sets only how high the first line starts for a given number of lines; the spacing between lines
// comes from kMetricsTextPixels and the output size.
constexpr float kMetricsLineStep = 0.05f;
constexpr float kMetricsTop = -0.9f;
constexpr float kMetricsTextPixels = 48.0f;
const Core::Colour kMetricsColour{0.6f, 1.0f, 0.6f, 1.0f};

template <typename T>
T* As(Scenegraph::BaseNode* node, uint32_t prime)
{
    // The type id is tested before the cast, so a null node or one of another kind gives null and
    // callers need a single check.
    return node && node->IsAKindOf(prime) ? dynamic_cast<T*>(node) : nullptr;
}

ParticleGPUEmitterNode* AsEmitter(Scenegraph::BaseNode* node)
{
    return As<ParticleGPUEmitterNode>(node, ParticleGPUEmitterNode::m_nodeTypeId);
}

// Expects a node that is not null. Event nodes, deformers and plain groups do not count, which is
// where ResetParticleNodeStates stops descending.
bool IsParticleKind(const Scenegraph::BaseNode* node)
{
    return node->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId) ||
           node->IsAKindOf(ParticleGPUAffectorNode::m_nodeTypeId) ||
           node->IsAKindOf(ParticleGPUShadingNode::m_nodeTypeId) ||
           node->IsAKindOf(ParticleGPURenderNode::m_nodeTypeId);
}

// Active at the frame's time, or forced to take part by a manager that
// renders nodes outside their time range.
bool IsRendererActive(const ParticleGPURenderNode& renderer, const RenderContext& ctx)
{
    // Forcing lifts only the time range here: a renderer without its active flag stays out even
    // then.
    return renderer.HasActiveFlag() && (IsForced(ctx) || renderer.IsInTimeWindow(ctx.m_sceneTime));
}

// The ascending order of a few entries by key, as a plain exchange: entry i
// swaps with every later entry whose key is smaller. The lists are short
// (at most 256) and the order of equal keys stays as gathered.
template <typename T, typename Key>
void ExchangeSort(Core::Array<T*>& list, Key key)
{
    // After the inner loop slot i holds the smallest key of what was left: 3, 1, 2 becomes 1, 3, 2
    // and then 1, 2, 3. The key is read again for every comparison, so it must not change while
    // sorting.
    for (int32_t i = 0; i < list.GetCount(); ++i)
    {
        for (int32_t k = i + 1; k < list.GetCount(); ++k)
        {
            if (key(list[k]) < key(list[i]))
                std::swap(list[i], list[k]);
        }
    }
}

// Runs a call with the context's time set to a node's local time.
template <typename F>
void AtLocalTime(RenderContext& ctx, float localTime, F call)
{
    // The nodes of a pass share one context, and LocalTimeOf works from its time. Without putting
    // the time back, the next node's local time would be counted from this node's.
    const float saved = ctx.m_time;
    ctx.m_time = localTime;
    call();
    ctx.m_time = saved;
}

// Upper limit for each selection of emitters or affectors in a step. Nodes past it are passed over
// without a message.
constexpr int32_t kMaxSelected = 256;

} // namespace

// ---- Jobs -------------------------------------------------------------------

void ParticleGPUPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    // Null once the root has been destroyed while this job was still queued.
    if (!m_system)
        return;
    m_system->FinishRenderers(ctx);
    m_system->DrawMetrics(ctx);
}

// ---- The root ---------------------------------------------------------------

ParticleGPUNode::ParticleGPUNode()
{
    // Effects are made with a device; a root built before one takes the
    // shared shader at its first submission.
    if (RenderServices* services = RenderServices::Current())
        m_ownUpdateShader = services->SharedEffect("ParticleGPUNode/updateShader", kUpdateShaderName,
                                                    EmbeddedEffectText::kParticleUpdateShaderSource);
    // Stays null while there are no render services; SubmitRenderJobs tries again, and
    // UpdateMetrics does nothing until it is set.
    m_updateShader = m_ownUpdateShader.Get();
}

ParticleGPUNode::~ParticleGPUNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a root that is gone.
    if (m_preRenderJob)
        m_preRenderJob->m_system = nullptr;
    if (m_postRenderJob)
        m_postRenderJob->m_system = nullptr;
    if (m_preLightingJob)
        m_preLightingJob->m_system = nullptr;
    if (m_postLightingJob)
        m_postLightingJob->m_system = nullptr;
    // The references go only after the links are cut, because from here on a job that lives on can
    // no longer be reached from the root.
    m_preRenderJob = nullptr;
    m_postRenderJob = nullptr;
    m_preLightingJob = nullptr;
    m_postLightingJob = nullptr;
    m_ownUpdateShader.Reset();
    m_textRenderer.Reset();
    for (auto& staging : m_metricsStaging)
        staging = nullptr;
}

// The root's own envelopes follow those of the base class, with count running on from the base
// result, so the positions of the inherited ones do not depend on this list.
int32_t ParticleGPUNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Core::Envelope* const own[] = {
        &m_prerollTime,      &m_emissionUpdateActive, &m_physicsVelocityDampening, &m_fixedUpdateRate,
        &m_shadingSmoothing, &m_motionSmoothing,      &m_terminalVelocity,         &m_masterSizeScale,
        &m_masterAlphaScale, &m_masterBrightnessScale, &m_masterUpdateEnabled,
    };
    for (Core::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Turns the stored list value into a particle count. An even value is the side of a square, and an
// odd one means twice the square of the even number below it, which gives a step between two
// squares. Before clamping, 1024 gives 1,048,576 and 1025 gives 2 * 1024 * 1024 = 2,097,152.
uint32_t ParticleGPUNode::CapacityFromNumParticles(int32_t value)
{
    // A stored value outside the list clamps to its nearest end.
    if (value <= 0)
        return kMinCapacity;
    const uint32_t v = static_cast<uint32_t>(value);
    // Widened to 64 bits before multiplying: the largest int32_t still gives a product below 2^63,
    // so the clamp sees the true value and not a wrapped one.
    const uint64_t e = v & ~1u;
    uint64_t capacity = e * e * ((v & 1u) ? 2u : 1u);
    capacity = std::min<uint64_t>(capacity, kMaxCapacity);
    // Also catches the value 1, whose even part is 0 and whose product is therefore 0.
    return std::max<uint32_t>(static_cast<uint32_t>(capacity), kMinCapacity);
}

// Can be called again to change the capacity: existing jobs are kept, so a render list that holds
// them stays valid, while the particle buffers are released and a reset is requested.
void ParticleGPUNode::CreateRenderJobs(uint32_t capacity)
{
    if (!m_preRenderJob)
        m_preRenderJob = Core::MakeRefAdopted(new ParticleGPUPreRender);
    if (!m_postRenderJob)
        m_postRenderJob = Core::MakeRefAdopted(new ParticleGPUPostRender);
    if (!m_preLightingJob)
        m_preLightingJob = Core::MakeRefAdopted(new ParticleGPUPreLightingRender);
    if (!m_postLightingJob)
        m_postLightingJob = Core::MakeRefAdopted(new ParticleGPUPostLightingRender);
    m_preRenderJob->m_buffers.Release();
    // The node states belong to the particles just released, so the root that the job has served
    // so far resets its nodes before the link is overwritten.
    if (ParticleGPUNode* served = m_preRenderJob->m_system)
    {
        served->ResetParticleNodeStates(served);
        served->ResetGatheredNodeStates();
    }
    m_preRenderJob->m_system = this;
    m_preRenderJob->m_buffers.m_system = this;
    m_preRenderJob->m_particleCapacity = capacity;
    m_preRenderJob->m_resetRequested = true;
    m_postRenderJob->m_system = this;
    m_preLightingJob->m_system = this;
    m_postLightingJob->m_system = this;
}

void ParticleGPUNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::BuildTransformPaths(parent);
    // A null node makes the walk clear all lists and start again at this root.
    GatherParticleNodes(nullptr, nullptr, nullptr, nullptr);
}

void ParticleGPUNode::AppendOnce(Core::Array<Scenegraph::BaseNode*>& list, Scenegraph::BaseNode* node)
{
    // A node reached along several paths is listed once, at its first place. Its bindings are
    // written on every visit, so those of the last path stay.
    if (std::find(list.begin(), list.end(), node) == list.end())
        list.Add(node);
}

void ParticleGPUNode::WalkChildren(Scenegraph::BaseNode* node, Scenegraph::BaseNode* emitter,
                                   Scenegraph::BaseNode* eventNode)
{
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        // The null test is essential: GatherParticleNodes takes a null node as the request to
        // clear the lists and start over from the root.
        if (Scenegraph::BaseNode* child = node->GetChild(i))
            GatherParticleNodes(node, child, emitter, eventNode);
    }
}

// Files one node under the first kind that matches and hands the bindings down. The emitter is
// passed on until another emitter replaces it; the event node passes only through inactive nodes
// and nodes of no listed kind. With event E under emitter A and a group under E holding emitter B,
// B gets A as its parent emitter and E as its event node.
void ParticleGPUNode::GatherParticleNodes(Scenegraph::BaseNode* parent, Scenegraph::BaseNode* node,
                                          Scenegraph::BaseNode* emitter, Scenegraph::BaseNode* eventNode)
{
    if (!node)
    {
        m_emitters.Clear();
        m_affectors.Clear();
        m_eventNodes.Clear();
        m_shadingNodes.Clear();
        m_deformers.Clear();
        m_renderers.Clear();
        node = this;
        parent = nullptr;
        emitter = nullptr;
        eventNode = nullptr;
    }
    // The walk ends at a field node, so particle nodes below one are not gathered.
    if (node->IsAKindOf(FieldNode::m_nodeTypeId))
        return;
    // An inactive node is neither listed nor bound, but its children are still searched with the
    // bindings from above. Children of an inactive emitter thus bind to the next active emitter
    // higher up.
    if (!node->HasActiveFlag())
    {
        WalkChildren(node, emitter, eventNode);
        return;
    }
    // Null for nodes that have no active emitter above them.
    ParticleGPUEmitterNode* bound = AsEmitter(emitter);
    if (auto* asEmitter = AsEmitter(node))
    {
        AppendOnce(m_emitters, node);
        asEmitter->m_parentEmitter = bound;
        asEmitter->m_eventNode = eventNode;
        asEmitter->m_system = this;
        // Everything below binds to this emitter and starts without an event node, so an event
        // above governs this emitter but not the ones nested in it.
        WalkChildren(node, node, nullptr);
    }
    else if (auto* affector = As<ParticleGPUAffectorNode>(node, ParticleGPUAffectorNode::m_nodeTypeId))
    {
        AppendOnce(m_affectors, node);
        affector->m_parentEmitter = bound;
        WalkChildren(node, emitter, nullptr);
    }
    else if (auto* shading = As<ParticleGPUShadingNode>(node, ParticleGPUShadingNode::m_nodeTypeId))
    {
        AppendOnce(m_shadingNodes, node);
        shading->m_parentEmitter = bound;
        WalkChildren(node, emitter, nullptr);
    }
    else if (auto* displacement = As<ParticleGPUDisplacementNode>(node, ParticleGPUDisplacementNode::m_nodeTypeId))
    {
        AppendOnce(m_deformers, node);
        displacement->m_parentEmitter = bound;
        WalkChildren(node, emitter, nullptr);
    }
    else if (node->IsAKindOf(BaseObjectDeformerNode::m_nodeTypeId) && parent == this)
    {
        // A general object deformer counts only as a direct child of the root. Deeper ones fall
        // through to the later branches, where their children are still searched.
        AppendOnce(m_deformers, node);
        WalkChildren(node, emitter, nullptr);
    }
    else if (auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId))
    {
        // Children of a renderer are not searched.
        AppendOnce(m_renderers, node);
        renderer->m_boundEmitter = bound;
    }
    else if (auto* event = As<ParticleGPUEventNode>(node, ParticleGPUEventNode::m_nodeTypeId))
    {
        AppendOnce(m_eventNodes, node);
        event->m_parentEmitter = bound;
        // The event node passes itself down but keeps the emitter from above, so emitters below it
        // know both.
        WalkChildren(node, emitter, node);
    }
    else
    {
        WalkChildren(node, emitter, eventNode);
    }
}

void ParticleGPUNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                     Scenegraph::BaseRenderManager* rm)
{
    RenderChildrenButPostProcess(*this, ctx, rm);
}

void ParticleGPUNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    // The jobs are all created together, so testing one of them covers the others.
    if (!HasActiveFlag() || !m_preRenderJob)
        return;
    RenderServices* services = RenderServices::Current();
    if (!m_ownUpdateShader && services)
        m_ownUpdateShader = services->SharedEffect("ParticleGPUNode/updateShader", kUpdateShaderName,
                                                    EmbeddedEffectText::kParticleUpdateShaderSource);
    // A shader that is already set is kept.
    if (!m_updateShader)
        m_updateShader = m_ownUpdateShader.Get();

    m_preRenderJob->m_system = this;
    m_preRenderJob->m_buffers.m_system = this;
    m_preLightingJob->m_system = this;
    m_postLightingJob->m_system = this;
    m_postRenderJob->m_system = this;

    // The reference time for CheckTimeJump.
    m_lastFrameTime = sceneCtx.m_sceneTime;
    m_preRenderJob->m_worldMatrix = sceneCtx.m_worldMatrix;
    m_preRenderJob->m_localTime = sceneCtx.m_time;
    m_preRenderJob->m_updateShader = m_updateShader;
    // The settings are copied because the job runs later than this call; it works with the values
    // of the submission.
    m_preRenderJob->m_prerollTime = m_prerollTime.m_currentValue;
    m_preRenderJob->m_physicsVelocityDampening = m_physicsVelocityDampening.m_currentValue;
    m_preRenderJob->m_fixedUpdateRate = m_fixedUpdateRate.m_currentValue;
    m_preRenderJob->m_fixedUpdateEnabled = m_fixedUpdateEnabled;
    m_preRenderJob->m_fixedUpdateMode = m_fixedUpdateMode;
    m_preRenderJob->m_deterministic = m_deterministic;

    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    // With a manager of another type the job is filled in but not queued.
    if (renderManager)
    {
        // A job with a usage count above zero is taken as already queued, which keeps a root
        // submitted more than once from adding its jobs again.
        if (m_preRenderJob->m_usageRefCount == 0)
        {
            renderManager->AddPreRenderJob(m_preRenderJob.Get());
            renderManager->AddPreRenderJob(m_preLightingJob.Get());
            // The job goes behind the first pass if that exists, otherwise ahead of the second.
            // With neither pass present it is not queued.
            if (Fwd::RenderPass* after = renderManager->FindRenderPass(kPostLightingAfterPass))
                after->AddPostJob(m_postLightingJob.Get());
            else if (Fwd::RenderPass* before = renderManager->FindRenderPass(kPostLightingBeforePass))
                before->AddPreJob(m_postLightingJob.Get());
        }
        if (m_postRenderJob->m_usageRefCount == 0)
            renderManager->AddPostRenderJob(m_postRenderJob.Get());
    }
    m_preRenderJob->m_order = ParticleGPUPreRender::kOrder;
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        if (auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId))
            renderer->m_preRenderOrder = kRendererPreRenderOrder;
    }
}

// ---- Resets -------------------------------------------------------------------

void ParticleGPUNode::ResetAll()
{
    // Callers must have checked that the pre-render job exists.
    m_preRenderJob->m_buffers.Release();
    for (Scenegraph::BaseNode* node : m_emitters)
    {
        // PrepareEmitters makes a new counter, and clears the emission remainder, when the emitter
        // is next selected.
        if (ParticleGPUEmitterNode* emitter = AsEmitter(node))
            emitter->ReleaseEmissionCounter();
    }
    ResetParticleNodeStates(this);
    ResetGatheredNodeStates();
}

// Besides releasing buffers and states as ReleaseParticleBuffers does, this raises the job's reset
// flag.
void ParticleGPUNode::RequestReset()
{
    if (!m_preRenderJob)
        return;
    m_preRenderJob->m_resetRequested = true;
    ResetAll();
}

void ParticleGPUNode::ReleaseParticleBuffers()
{
    if (!m_preRenderJob)
        return;
    ResetAll();
}

// Has to run before the new frame is submitted, since SubmitRenderJobs overwrites the time
// compared with here. A jump of exactly one of the limits does not yet cause a reset.
void ParticleGPUNode::CheckTimeJump(double time)
{
    if (!m_preRenderJob)
        return;
    const double jump = time - m_lastFrameTime;
    if (jump < kBackwardJumpSeconds || jump > kForwardJumpSeconds)
    {
        m_preRenderJob->m_resetRequested = true;
        ResetAll();
    }
}

// Descends only through particle nodes and ends at the first node of another kind.
// ResetGatheredNodeStates works from the lists instead, so one reset can call ResetState twice on
// the same node.
void ParticleGPUNode::ResetParticleNodeStates(Scenegraph::BaseNode* node)
{
    if (!node || !IsParticleKind(node))
        return;
    node->ResetState();
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
        ResetParticleNodeStates(node->GetChild(i));
}

// Event nodes and deformers are not among the lists reset here.
void ParticleGPUNode::ResetGatheredNodeStates()
{
    for (const Core::Array<Scenegraph::BaseNode*>* list : {&m_emitters, &m_affectors, &m_shadingNodes, &m_renderers})
    {
        for (Scenegraph::BaseNode* node : *list)
            node->ResetState();
    }
}

// ---- The step's calls on the gathered nodes ----------------------------------

bool ParticleGPUNode::TakesPart(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    // Looks at time only; callers for which the active flag matters test it themselves.
    return IsForced(ctx) || node.IsInTimeWindow(ctx.m_sceneTime);
}

float ParticleGPUNode::LocalTimeOf(const Scenegraph::BaseNode& node, const RenderContext& ctx) const
{
    // The context holds time counted from the root's start, which is moved to the node's start.
    // For a root starting at 10 s, a context time of 3 s and a node starting at 12 s, the result
    // is 1 s.
    return Scenegraph::StartTimeSeconds(*this) + ctx.m_time - Scenegraph::StartTimeSeconds(node);
}

// Narrows the gathered emitters in two stages: active ones register their materials, and of those
// the ones ready to emit get a counter. The result is m_activeEmitters, which RunEmitters goes
// through, so this has to run before it.
void ParticleGPUNode::PrepareEmitters(RenderContext& ctx, ParticleBufferSet& buffers)
{
    m_activeEmitters.Clear();
    Core::Array<ParticleGPUEmitterNode*> candidates;
    for (Scenegraph::BaseNode* node : m_emitters)
    {
        ParticleGPUEmitterNode* emitter = AsEmitter(node);
        if (emitter && emitter->HasActiveFlag() && candidates.GetCount() < kMaxSelected)
            candidates.Add(emitter);
    }
    // The matrix captured at submission is used, as the context may hold another by the time the
    // step runs.
    buffers.m_worldMatrix = m_preRenderJob ? m_preRenderJob->m_worldMatrix : buffers.m_worldMatrix;
    ctx.m_worldMatrix = buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();

    // Every particle keeps its emitter's material index, so the table order
    // must not change between frames while the emitters stay the same; nor
    // between runs, or a deterministic system fills other slots (the order of
    // emission follows this one where emit counts tie).
    ExchangeSort(candidates, [](const ParticleGPUEmitterNode* e) { return e->m_creationOrder; });
    Core::Array<ParticleGPUEmitterNode*> withMaterial;
    for (ParticleGPUEmitterNode* emitter : candidates)
    {
        // Materials are added before the time range is tested, because particles emitted earlier
        // can outlive their emitter's range and still refer to its entry.
        if (emitter->AddMaterials(buffers))
            withMaterial.Add(emitter);
        else
            emitter->ReleaseEmissionCounter();
    }

    Core::Array<ParticleGPUEmitterNode*> selected;
    for (ParticleGPUEmitterNode* emitter : withMaterial)
    {
        if (TakesPart(*emitter, ctx) && emitter->IsReadyToEmit(ctx) && emitter->IsSelectedForSteps() &&
            selected.GetCount() < kMaxSelected)
            selected.Add(emitter);
        else
            emitter->ReleaseEmissionCounter();
    }
    // Emitters with the smallest emit count come first, and RunEmitters keeps this order.
    ExchangeSort(selected, [&buffers](const ParticleGPUEmitterNode* e) { return e->GetEmitCount(buffers); });
    for (ParticleGPUEmitterNode* emitter : selected)
    {
        emitter->UpdateSortValue(ctx, buffers);
        // An emitter that was left out lost its counter, so a missing one marks a fresh start.
        // Clearing the accumulator keeps an old remainder from being emitted now.
        if (!emitter->m_emissionCounter)
        {
            emitter->EnsureEmissionCounter();
            emitter->m_emissionAccumulator = 0.0f;
        }
        m_activeEmitters.Add(emitter);
    }
}

// Runs one affector pass in fixed order: prepare all, let emitters add their velocities, apply
// all, finish all. Pass 3 applies collisions and then runs the events; the other passes apply
// forces.
void ParticleGPUNode::RunAffectorPass(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass)
{
    ctx.m_worldMatrix = buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    Core::Array<ParticleGPUAffectorNode*> selected;
    bool procedural = false;
    for (Scenegraph::BaseNode* node : m_affectors)
    {
        auto* affector = As<ParticleGPUAffectorNode>(node, ParticleGPUAffectorNode::m_nodeTypeId);
        // Forcing overrides the active flag here as well as the time range, unlike in RunEmitters.
        if (!affector || !((affector->HasActiveFlag() && affector->IsInTimeWindow(ctx.m_sceneTime)) || IsForced(ctx)))
            continue;
        if (!affector->RunsInPass(pass) || !affector->IsActiveFor(ctx) || selected.GetCount() >= kMaxSelected)
            continue;
        // One affector that needs the procedural pass is enough for all selected ones to get the
        // closing call in pass 1.
        procedural = procedural || affector->NeedsProceduralPass();
        selected.Add(affector);
    }
    ExchangeSort(selected, [](const ParticleGPUAffectorNode* a) { return a->GetApplyOrder(); });
    // Every affector is prepared before any is applied, and FinishApply below closes the same set.
    for (ParticleGPUAffectorNode* affector : selected)
        affector->PrepareApply(ctx, buffers);

    // The envelope serves as a switch: values up to and including 0.5 are off.
    if (m_emitters.GetCount() > 0 && m_emissionUpdateActive.m_currentValue > 0.5f)
    {
        for (Scenegraph::BaseNode* node : m_emitters)
        {
            ParticleGPUEmitterNode* emitter = AsEmitter(node);
            if (emitter && TakesPart(*emitter, ctx) && emitter->IsReadyToEmit(ctx) && emitter->RunsInPass(pass))
                AtLocalTime(ctx, LocalTimeOf(*emitter, ctx),
                            [&] { emitter->GenerateAffectorVelocities(ctx, buffers); });
        }
    }
    for (ParticleGPUAffectorNode* affector : selected)
    {
        AtLocalTime(ctx, LocalTimeOf(*affector, ctx), [&] {
            if (pass == 3)
                affector->ApplyCollisions(ctx, buffers);
            else
                affector->ApplyForces(ctx, buffers);
        });
    }
    if (pass == 1 && procedural)
    {
        for (ParticleGPUAffectorNode* affector : selected)
            AtLocalTime(ctx, LocalTimeOf(*affector, ctx), [&] { affector->FinishProceduralPass(ctx, buffers); });
    }
    for (ParticleGPUAffectorNode* affector : selected)
        affector->FinishApply(ctx, buffers);
    // Events come last so that they run after the pass's collisions have been applied and
    // finished.
    if (pass == 3)
    {
        for (Scenegraph::BaseNode* node : m_eventNodes)
        {
            auto* event = As<ParticleGPUEventNode>(node, ParticleGPUEventNode::m_nodeTypeId);
            if (event && TakesPart(*event, ctx))
                event->RunEvent(ctx, buffers);
        }
    }
}

// New particles of all emitters are created first; affectors that run in pass 0 follow, so one
// call of each covers them all. These affectors keep their gathered order, without sorting by
// GetApplyOrder.
void ParticleGPUNode::RunEmitters(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ctx.m_worldMatrix = buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    Core::Array<ParticleGPUAffectorNode*> atEmission;
    for (Scenegraph::BaseNode* node : m_affectors)
    {
        auto* affector = As<ParticleGPUAffectorNode>(node, ParticleGPUAffectorNode::m_nodeTypeId);
        if (affector && affector->HasActiveFlag() && TakesPart(*affector, ctx) && affector->RunsInPass(0) &&
            atEmission.GetCount() < kMaxSelected)
            atEmission.Add(affector);
    }
    for (Scenegraph::BaseNode* node : m_activeEmitters)
    {
        ParticleGPUEmitterNode* emitter = AsEmitter(node);
        // An emitter under an event node emits when the event spawns into it.
        if (emitter && !emitter->m_eventNode)
            AtLocalTime(ctx, LocalTimeOf(*emitter, ctx), [&] { emitter->EmitParticles(ctx, buffers); });
    }
    for (ParticleGPUAffectorNode* affector : atEmission)
        AtLocalTime(ctx, LocalTimeOf(*affector, ctx), [&] { affector->ApplyAtEmission(ctx, buffers); });
}

void ParticleGPUNode::RunDeformers(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ctx.m_worldMatrix = buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    for (Scenegraph::BaseNode* node : m_deformers)
    {
        if (!node || !TakesPart(*node, ctx))
            continue;
        // Both kinds share one list and run in the order gathered, so a displacement can act
        // between two deformers.
        if (auto* displacement = As<ParticleGPUDisplacementNode>(node, ParticleGPUDisplacementNode::m_nodeTypeId))
            displacement->DisplaceParticles(ctx, buffers);
        else if (auto* deformer = As<BaseObjectDeformerNode>(node, BaseObjectDeformerNode::m_nodeTypeId))
            deformer->DeformParticles(ctx, buffers);
    }
}

// Every node that takes part is called for every stage; whether it has work in that stage is left
// to ShadeParticles.
void ParticleGPUNode::RunShadingNodes(RenderContext& ctx, ParticleBufferSet& buffers, int32_t stage)
{
    ctx.m_worldMatrix = buffers.m_worldMatrix;
    ctx.UpdateWorldMatrices();
    for (Scenegraph::BaseNode* node : m_shadingNodes)
    {
        auto* shading = As<ParticleGPUShadingNode>(node, ParticleGPUShadingNode::m_nodeTypeId);
        if (shading && TakesPart(*shading, ctx))
            shading->ShadeParticles(ctx, buffers, stage);
    }
}

float ParticleGPUNode::EffectiveShadingSmoothing(float value, float timeStep)
{
    // A frame without a time step gets no smoothing, whatever the envelope says. Otherwise the
    // value is limited to the range from 0 to the maximum.
    return timeStep == 0.0f ? 0.0f : std::clamp(value, 0.0f, ParticleGPUPreRender::kMaxShadingSmoothing);
}

// The two loops must stay separate: stage 2 of any renderer starts only after stage 1 of all
// active ones is done.
void ParticleGPUNode::PrepareRenderers(RenderContext& ctx, ParticleBufferSet& buffers)
{
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId);
        if (renderer && IsRendererActive(*renderer, ctx))
            renderer->PrepareRenderStage1(ctx, &buffers);
    }
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId);
        if (renderer && IsRendererActive(*renderer, ctx))
            renderer->PrepareRenderStage2(ctx, &buffers);
    }
}

// Goes to inactive renderers too, unlike the preparing and finishing calls.
void ParticleGPUNode::NotifyParticlesUpdated(RenderContext& ctx, ParticleBufferSet& buffers)
{
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        if (auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId))
            renderer->OnParticlesUpdated(ctx, &buffers);
    }
}

void ParticleGPUNode::FinishRenderers(RenderContext& ctx)
{
    for (Scenegraph::BaseNode* node : m_renderers)
    {
        auto* renderer = As<ParticleGPURenderNode>(node, ParticleGPURenderNode::m_nodeTypeId);
        if (renderer && IsRendererActive(*renderer, ctx))
            renderer->FinishFrame(ctx);
    }
}

// ---- Metrics ------------------------------------------------------------------

void ParticleGPUNode::UpdateMetrics(RenderContext&)
{
    // The buffer set lives in the job, so a count buffer found here also proves that the job
    // exists, on which ReadMetrics relies.
    D3D11::StructuredBuffer* counts =
        m_preRenderJob ? m_preRenderJob->m_buffers.m_emitterParticleCounts.Get() : nullptr;
    if (!m_showMetrics || !m_updateShader || !counts)
        return;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return;
    // A ring of staging buffers lets the GPU finish a copy before the CPU reads it: this frame
    // writes one slot and reads the one that will be overwritten next.
    Core::Ref<D3D11::StructuredBuffer>& target = m_metricsStaging[m_frameCounter % kStagingRing];
    if (!target)
    {
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (staging->CreateStaging(counts->m_elementCount, counts->m_elementSize))
            target = std::move(staging);
    }
    // CopyResource needs source and target of the same size, so a slot with another element count
    // is not written.
    if (target && target->m_elementCount == counts->m_elementCount)
        context->CopyResource(target->m_buffer.Get(), counts->m_buffer.Get());

    // Until the counter has passed the delay, the oldest slot may not have been written yet.
    if (m_frameCounter > kMetricsDelay)
    {
        // In a ring of n slots, slot (c + 1) mod n was last used at count c + 1 - n, which is n -
        // 1 frames back.
        D3D11::StructuredBuffer* oldest = m_metricsStaging[(m_frameCounter + 1) % kStagingRing].Get();
        // The copy is three frames old, so the wait is over at once.
        if (const auto* read = oldest ? static_cast<const uint32_t*>(oldest->LockRead(true)) : nullptr)
        {
            // The pointer is valid only until Unlock, so everything needed is taken out here.
            ReadMetrics(read);
            oldest->Unlock();
        }
    }
    ++m_frameCounter;
}

void ParticleGPUNode::ReadMetrics(const uint32_t* counts)
{
    int32_t line = 0;
    // The average covers only readings that exist: at the third reading m_metricsFrame is 2 and,
    // if the history is long enough, used is 3, so counts of 10, 20 and 30 average to 20.
    const int32_t used = std::min(m_metricsFrame + 1, kMetricsHistory);
    for (Scenegraph::BaseNode* node : m_emitters)
    {
        ParticleGPUEmitterNode* emitter = AsEmitter(node);
        // The material index is the position in the count buffer. Emitters with index 0 or one
        // past the table are skipped, as are those beyond the last line.
        if (!emitter || emitter->m_materialIndex < 1 || emitter->m_materialIndex >= ParticleBufferSet::kMaxEmitters ||
            line >= kMetricsLines)
            continue;
        MetricsLine& entry = m_metricsLines[line++];
        entry.m_name = emitter->m_name;
        // The request is the current value while the active count is some frames old, so the two
        // can differ briefly when emission changes.
        entry.m_requested = static_cast<int32_t>(emitter->GetEmitCount(m_preRenderJob->m_buffers));
        entry.m_active = static_cast<int32_t>(counts[emitter->m_materialIndex]);
        emitter->m_activeParticleCount = static_cast<float>(entry.m_active);
        emitter->m_numParticlesActive.m_value = static_cast<float>(entry.m_active);
        entry.m_history[m_metricsFrame % kMetricsHistory] = entry.m_active;
        // Summed in 64 bits, since a history of large particle counts can exceed 32 bits.
        int64_t sum = 0;
        for (int32_t i = 0; i < used; ++i)
            sum += entry.m_history[i];
        entry.m_average = static_cast<int32_t>(sum / used);
    }
    m_metricsLineCount = line;
    ++m_metricsFrame;
}

void ParticleGPUNode::DrawMetrics(RenderContext& ctx)
{
    if (!m_showMetrics || m_metricsLineCount == 0)
        return;
    RenderServices* services = ctx.Services();
    if (!m_textRenderer && services)
        m_textRenderer = services->Shared<D3D11::BitmapText>("ParticleGPUNode/metricsText", [] {
            auto text = Core::MakeRefAdopted(new D3D11::BitmapText());
            // Detach hands the reference to the caller; if the font cannot be made, the object is
            // released here and null is returned.
            return text->Create(kMetricsFont, kMetricsGlyphHeight) ? text.Detach() : nullptr;
        });
    if (!m_textRenderer)
        return;
    uint32_t width = ctx.m_outputWidth, height = ctx.m_outputHeight;
    // A context without an output size falls back to the device's viewport.
    if (services && (width == 0 || height == 0))
    {
        uint32_t x = 0, y = 0;
        services->Device().GetViewport(x, y, width, height);
    }
    // The spacing shrinks as the output grows: at 1920 x 1080 it is 48 / 1080, about 0.044. The
    // lower limit of 1 prevents a division by zero.
    const float step = kMetricsTextPixels / static_cast<float>(std::max<uint32_t>(1, std::min(width, height)));
    // More lines start higher, to leave room below: four lines start at 4 * 0.05 - 0.9 = -0.7, and
    // each further one is a step lower.
    float y = static_cast<float>(m_metricsLineCount) * kMetricsLineStep + kMetricsTop;
    for (int32_t i = 0; i < m_metricsLineCount; ++i)
    {
        m_textRenderer->AddText(FormatMetricsLine(m_metricsLines[i]), Core::Vector2(kMetricsX, y), kMetricsColour,
                                1.0f);
        y -= step;
    }
    m_textRenderer->Render();
}

std::string ParticleGPUNode::FormatMetricsLine(const MetricsLine& line)
{
    // Large enough for three full int32_t values of up to 11 characters and the fixed text, so the
    // numbers are not cut off.
    char numbers[96];
    // The width of 7 keeps columns even for shorter numbers; longer ones widen the line and are
    // not truncated.
    std::snprintf(numbers, sizeof(numbers), " : %7d req, %7d active (%7d avg)", line.m_requested, line.m_active,
                  line.m_average);
    // The name goes in whole, however long.
    return line.m_name + numbers;
}

} // namespace Halvenmark::Fwd
