/*
 * Draws particles as lines by issuing one point per particle slot and leaving the segments to the
 * effect, so the CPU handles no particle data. SubmitRenderJobs settles which effect is used and
 * leaves the queueing to the base class. PostLightingRender sorts the slots by depth, and Render
 * turns a pass into a call to Draw, which selects a technique, binds the buffers and draws once
 * per view. These steps share the particle state, m_shader and the sorter's index buffer.
 */
#include "Fwd/Particles/Renderers/ParticleGPULineRenderNode.h"

#include "Base/LogMessage.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Renderers/ParticleRenderViews.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleLineRenderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {


} // namespace

ParticleGPULineRenderNode::ParticleGPULineRenderNode()
{
    m_lineOrigin.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Each job is given a pointer back to this node, which is why the destructor has to detach
    // them.
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULinePreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULinePostLightingRender(this));
    m_postRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPULinePostRender(this));
    m_requiresPreRender = true;
    // Without render services the built-in effect stays null, and Draw then does nothing unless a
    // user effect is set.
    if (RenderServices* services = RenderServices::Current())
        m_builtInShader = services->SharedEffect("ParticleGPULineRenderNode/lineRenderEffect", kShaderName,
                                                  EmbeddedEffectText::kParticleLineRenderShaderSource);
    m_particlePoints = Core::MakeRefAdopted(new BaseGeometry);
    m_particlePoints->m_topology = GeometryTopology::kPointList;
}

ParticleGPULineRenderNode::~ParticleGPULineRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    DetachJobs();
    // SubmitRenderJobs may have stored the built-in effect here as a plain pointer, so it is
    // cleared before the owning reference goes.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_builtInShader.Reset();
    m_particlePoints = nullptr;
}

// The line origin comes first and the base class fills what is left: with a capacity of 8 it
// receives out + 1 and 7.
int32_t ParticleGPULineRenderNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lineOrigin);
    return count + ParticleGPURenderNode::GetInputs(out + count, capacity - count);
}

// Base envelopes come first here, the reverse of GetInputs, so changing the order would shift the
// positions callers see.
int32_t ParticleGPULineRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_lineThickness, &m_particleAlpha, &m_dofAmount, &m_screenSizeMin, &m_screenSizeMax, &m_depthBias})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPULineRenderNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (HasActiveFlag() && !m_shader)
        m_shader = m_builtInShader.Get();
    ParticleGPURenderNode::SubmitRenderJobs(ctx, rm);
}

void ParticleGPULineRenderNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                               Scenegraph::BaseRenderManager* rm)
{
    RenderChildrenPlacingLights(ctx, rm);
}

// With m_castShadows at zero the shadow pass is left to the base class, like every other pass.
bool ParticleGPULineRenderNode::RendersInPass(int32_t passId) const
{
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

BaseShader* ParticleGPULineRenderNode::GetShader()
{
    return m_shader ? m_shader : m_builtInShader.Get();
}

Core::Vector3 ParticleGPULineRenderNode::GetLineOrigin() const
{
    if (const Core::BaseNode* node = m_lineOrigin.GetNode(0))
        return node->m_worldMatrix.GetTranslation();
    return Core::Vector3(0.0f, 0.0f, 0.0f);
}

void ParticleGPULineRenderNode::PostLightingRender(RenderContext& ctx, RenderManager*)
{
    // The sorted order is there for user effects that read it; the built-in
    // techniques draw in slot order.
    if (m_particleState && m_particleState->IsCreated())
        m_depthSorter.Sort(ctx, *m_particleState, kSortFar, kSortNear);
}

void ParticleGPULineRenderNode::BindParameters(BaseShader& shader, ParticleBufferSet& state)
{
    BindStateBuffers(shader, state);
    SetReadable(shader, "SORTINDEXBUFFER", m_depthSorter.GetSortedIndexBuffer());
    SetFloat(shader, "PARTICLEALPHA", m_particleAlpha.m_currentValue);
    // Thickness follows the system's size scale: 2.0 at a scale of 0.5 is bound as 1.0.
    SetFloat(shader, "LINETHICKNESS", m_lineThickness.m_currentValue * state.m_sizeScale);
    SetInt(shader, "LINEORIGINMODE", m_lineOriginMode);
    // An effect need not declare this semantic, so the parameter is tested before it is set.
    if (D3D11::ShaderParam* origin = shader.GetParamBySemantic("LINEORIGINPOS"))
        origin->Set(GetLineOrigin());
    SetUint(shader, "RENDEREDEMITTERMASK", static_cast<uint32_t>(GetRenderedEmitterMask()));
    // This is the number of slots, not of living particles, and it matches the vertex count in
    // Draw.
    SetUint(shader, "NUMPARTICLES", state.m_capacity);
}

void ParticleGPULineRenderNode::Render(RenderContext& ctx, int32_t passId)
{
    if (passId == kShadowPass)
    {
        RenderShadows(ctx);
        return;
    }
    if (passId != kMainPass || !m_particleState || !m_particleState->m_positionLife)
        return;
    Draw(ctx, *m_particleState);
}

void ParticleGPULineRenderNode::Draw(RenderContext& ctx, ParticleBufferSet& state)
{
    BaseShader* shader = GetShader();
    // An effect that lacks the chosen technique ends the draw here, before the world matrix or any
    // parameter is touched.
    if (!shader || !SelectTechnique(*shader, m_useThickLines ? "RenderThickLines" : "RenderLines"))
        return;
    ComputeProfileLabel label("RenderLines");
    const WorldMatrixScope world(ctx, state.m_worldMatrix);
    // A point list has one vertex per primitive, so 1000 slots give 1000 for both counts.
    m_particlePoints->m_vertexCount = state.m_capacity;
    m_particlePoints->m_primitiveCount = state.m_capacity;
    BindParameters(*shader, state);
    if (ctx.m_renderManager)
        BindBlendMode(*shader, *ctx.m_renderManager, m_blendMode);
    // Parameters are bound once above, and each view repeats only the draw.
    ForEachParticleView(ctx, [&](int32_t) { m_particlePoints->Draw(ctx, shader); });
}

} // namespace Halvenmark::Fwd
