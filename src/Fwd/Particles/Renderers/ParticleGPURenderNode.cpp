/*
 * Implements the shared half of the particle renderers: queuing their jobs, keeping the frame's
 * particle buffers and turning the linked emitters into shader values. SubmitRenderJobs clears
 * m_particleState and queues whichever jobs exist; hooks such as OnParticlesUpdated then store the
 * new state. The queued jobs call back into the virtual PreRender, PostLightingRender and
 * PostRender, which do nothing here. The mask, count and binding helpers serve derived classes,
 * which pass in the shader and state to use.
 */
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {

// Null, a node of another kind and a failed cast all give null, so callers need only one test.
ParticleGPUEmitterNode* AsEmitter(Core::BaseNode* node)
{
    return node && node->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId) ? dynamic_cast<ParticleGPUEmitterNode*>(node)
                                                                         : nullptr;
}

void SetEmitterBit(uint64_t& mask, const ParticleGPUEmitterNode* emitter)
{
    // Shifting a 64-bit value by 64 or more is undefined in C++, so an emitter whose index lies
    // outside the mask adds no bit. Index 3 adds the value 8.
    if (emitter && emitter->m_materialIndex < ParticleGPURenderNode::kMaskBits)
        mask |= uint64_t(1) << emitter->m_materialIndex;
}

// Takes the larger of the emitter's maximum count and its m_particleExtent, then holds it to the
// capacity: a maximum of 500 with an extent of 800 gives 800, or 600 when the capacity is 600.
uint32_t EmitterCount(const ParticleGPUEmitterNode* emitter, uint32_t capacity)
{
    const float m = std::max({emitter->m_maxParticleCount.m_currentValue, 0.0f,
                              static_cast<float>(emitter->m_particleExtent)});
    const float limited = std::min(m, static_cast<float>(capacity));
    return static_cast<uint32_t>(limited);
}

} // namespace

int32_t ParticleGPURenderNodePreRender::GetOrder()
{
    // The node pointer is null once DetachJobs has run; a list that still asks for the order then
    // gets the default.
    return m_node ? m_node->m_preRenderOrder : ParticleGPURenderNode::kDefaultPreRenderOrder;
}

void ParticleGPURenderNodePreRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->PreRender(ctx, renderManager);
}

void ParticleGPURenderNodePostLightingRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->PostLightingRender(ctx, renderManager);
}

void ParticleGPURenderNodePostRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->PostRender(ctx, renderManager);
}

ParticleGPURenderNode::ParticleGPURenderNode()
{
    m_renderedEmitters.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
}

ParticleGPURenderNode::~ParticleGPURenderNode() = default;

int32_t ParticleGPURenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_renderedEmitters);
    // The base class gets the array past the entries already written, together with the capacity
    // that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPURenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_luminanceRandomness);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_sortKeyValue);
    return count;
}

void ParticleGPURenderNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // Dropped before the checks below, so that a job does not read an earlier frame's buffers when
    // no new state arrives.
    m_particleState = nullptr;
    if (m_requiresPreRender && !m_preRender)
    {
        HM_REPORT(Core::Assert, "m_preRender") << "m_preRender";
        return;
    }
    if (m_requiresPostLightingRender && !m_postLightingRender)
    {
        HM_REPORT(Core::Assert, "m_postLightingRender") << "m_postLightingRender";
        return;
    }
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !GetShader())
        return;
    // A job is queued only while its m_usageRefCount is zero. Without a pre-lighting pass this one
    // moves to the manager's own pre-render list.
    if (m_preRender && m_preRender->m_usageRefCount == 0)
    {
        if (Fwd::RenderPass* pass = renderManager->FindRenderPass(kPreLightingPass))
            pass->AddPostJob(m_preRender.Get());
        else
            renderManager->AddPreRenderJob(m_preRender.Get());
    }
    if (m_postLightingRender && m_postLightingRender->m_usageRefCount == 0)
    {
        // Unlike the pre-render job, this one has no second list to go to: without a main pass it
        // is not queued.
        if (Fwd::RenderPass* pass = renderManager->FindRenderPass(kMainPass))
            pass->AddPreJob(m_postLightingRender.Get());
    }
    if (m_postRender && m_postRender->m_usageRefCount == 0)
        renderManager->AddPostRenderJob(m_postRender.Get());
    // The context is cast down without a run-time check, so m_renderCoreContext is tested first.
    if (AddsParticleRenderElement() && sceneCtx.m_renderCoreContext)
        renderManager->AddGPUParticleRenderElement(static_cast<RenderContext&>(sceneCtx), this);
}

void ParticleGPURenderNode::PrepareRenderStage1(RenderContext&, ParticleBufferSet* state)
{
    // Kept as a raw pointer without ownership; the next SubmitRenderJobs of an active renderer
    // clears it.
    m_particleState = state;
}

void ParticleGPURenderNode::FinishFrame(RenderContext&)
{
}

void ParticleGPURenderNode::PrepareRenderStage2(RenderContext&, ParticleBufferSet* state)
{
    m_particleState = state;
}

void ParticleGPURenderNode::PreRender(RenderContext&, RenderManager*)
{
}

void ParticleGPURenderNode::PostLightingRender(RenderContext&, RenderManager*)
{
}

void ParticleGPURenderNode::PostRender(RenderContext&, RenderManager*)
{
}

void ParticleGPURenderNode::Render(RenderContext&, int32_t)
{
}

void ParticleGPURenderNode::OnParticlesUpdated(RenderContext&, ParticleBufferSet* state)
{
    m_particleState = state;
}

void ParticleGPURenderNode::RenderShadows(RenderContext&)
{
}

int32_t ParticleGPURenderNode::BlendStateForMode(int32_t mode)
{
    // Mode 0 gives state 1 and mode 6 gives state 7. Negative modes end at state 0, and modes from
    // 10 upwards at kLastBlendState.
    return std::clamp(mode + 1, 0, kLastBlendState);
}

void ParticleGPURenderNode::BindBlendMode(BaseShader& shader, const RenderManager& renderManager, int32_t mode)
{
    // An effect need not declare either parameter; a lookup that comes back null is skipped.
    if (D3D11::ShaderParam* blend = shader.GetParamByName("CurrentBlendState"))
        blend->Set(renderManager.GetBlendState(kBlendTable, BlendStateForMode(mode)));
    if (D3D11::ShaderParam* coefficient = shader.GetParamBySemantic("ADDITIVEBLENDCOEFF"))
        coefficient->Set(AdditiveBlendCoefficient(mode));
}

uint64_t ParticleGPURenderNode::GetRenderedEmitterMask() const
{
    uint64_t mask = 0;
    for (int32_t i = 0; i < m_renderedEmitters.GetNumNodes(); ++i)
        SetEmitterBit(mask, AsEmitter(m_renderedEmitters.GetNode(i)));
    SetEmitterBit(mask, m_boundEmitter);
    // An empty mask means no restriction: with no emitter linked or bound, the particles of all
    // emitters pass rather than none.
    return mask == 0 ? ~uint64_t(0) : mask;
}

ParticleGPUEmitterNode* ParticleGPURenderNode::GetSingleRenderedEmitter() const
{
    const int32_t connections = m_renderedEmitters.GetNumNodes();
    // Past this test one connection implies that m_boundEmitter is null, so the last return gives
    // null when the single connected node is not an emitter.
    if (connections + (m_boundEmitter ? 1 : 0) != 1)
        return nullptr;
    if (connections == 1)
    {
        if (ParticleGPUEmitterNode* emitter = AsEmitter(m_renderedEmitters.GetNode(0)))
            return emitter;
    }
    return m_boundEmitter;
}

void ParticleGPURenderNode::BindEmitterMask(BaseShader& shader) const
{
    const uint64_t mask = GetRenderedEmitterMask();
    // The 64-bit mask travels as two 32-bit words: emitters 3 and 40 give 8 in the low word and
    // 256 in the high one.
    SetUint(shader, "RENDEREDEMITTERMASK0", static_cast<uint32_t>(mask));
    SetUint(shader, "RENDEREDEMITTERMASK1", static_cast<uint32_t>(mask >> 32));
}

void ParticleGPURenderNode::BindSpriteBuffers(BaseShader& shader, ParticleBufferSet& state,
                                              D3D11::StructuredBuffer* sortIndices) const
{
    BindEmitterMask(shader);
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
    BindStateBuffers(shader, state);
    SetReadable(shader, "MOTIONBUFFER", state.m_motion);
    SetReadable(shader, "SORTINDEXBUFFER", sortIndices);
}

void ParticleGPURenderNode::BindStateBuffers(BaseShader& shader, ParticleBufferSet& state)
{
    SetReadable(shader, "POSITIONLIFEBUFFER", state.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", state.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", state.m_velocityTime);
    SetReadable(shader, "COLOURBUFFER", state.m_colour);
    SetReadable(shader, "PROPERTYBUFFER", state.m_property);
    SetReadable(shader, "SHADEDCOLOURBUFFER", state.m_shadedColour);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(state.m_materialBuffer.Get());
}

float ParticleGPURenderNode::DrawTimeDelta(float timeStep)
{
    // The negated test also catches NaN, for which the comparison is false. A step of 0.001
    // becomes the minimum, 0.016 passes unchanged and 0.5 becomes 0.1.
    if (!(timeStep >= kMinTimeDelta))
        return kMinTimeDelta;
    return std::min(timeStep, kMaxTimeDelta);
}

bool ParticleGPURenderNode::HasPreRenderJob(const char* reportFile, int32_t reportLine)
{
    if (m_preRender)
        return true;
    // The caller's file and line are passed on so that the report names the derived renderer and
    // not this helper.
    Core::LogMessage(Core::Assert, reportFile, reportLine, "m_preRender").Stream() << "m_preRender";
    m_particleState = nullptr;
    return false;
}

void ParticleGPURenderNode::RenderChildrenPlacingLights(Scenegraph::RenderContext& ctx,
                                                        Scenegraph::BaseRenderManager* rm)
{
    // PushNode and PopNode must stay paired, so the loop between them skips null children with
    // continue and has no early return.
    ctx.PushNode(this);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child)
            continue;
        if (child->IsAKindOf(Scenegraph::kLightPrime))
            child->EvaluateSubtree(this, ctx);
        else
            child->Render(this, ctx, rm);
    }
    ctx.PopNode();
}

void ParticleGPURenderNode::DetachJobs()
{
    // The cast gives null for a missing job or one of another class, so any combination of the
    // three can be unhooked.
    if (auto* job = dynamic_cast<ParticleGPURenderNodePreRender*>(m_preRender.Get()))
        job->m_node = nullptr;
    if (auto* job = dynamic_cast<ParticleGPURenderNodePostLightingRender*>(m_postLightingRender.Get()))
        job->m_node = nullptr;
    if (auto* job = dynamic_cast<ParticleGPURenderNodePostRender*>(m_postRender.Get()))
        job->m_node = nullptr;
}

uint32_t ParticleGPURenderNode::GetRenderParticleCount(const ParticleBufferSet* state) const
{
    const uint32_t capacity = state ? state->m_capacity : 0;
    // Summed in 64 bits, because many emitters near full capacity could pass the 32-bit range
    // before the final limit is applied.
    uint64_t sum = 0;
    for (int32_t i = 0; i < m_renderedEmitters.GetNumNodes(); ++i)
    {
        if (const ParticleGPUEmitterNode* emitter = AsEmitter(m_renderedEmitters.GetNode(i)))
            sum += EmitterCount(emitter, capacity);
    }
    if (m_boundEmitter)
        sum += EmitterCount(m_boundEmitter, capacity);
    // A sum of zero, as with no emitter linked or bound, stands for the whole buffer; a null state
    // has capacity 0 and gives 0. Otherwise two emitters of 300 in a capacity of 500 give 500.
    if (sum == 0)
        return capacity;
    return static_cast<uint32_t>(std::min<uint64_t>(sum, capacity));
}

} // namespace Halvenmark::Fwd
