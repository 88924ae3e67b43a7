/*
 * Binds an explosion's settings to a compute effect and dispatches it over particles at two points
 * of an update: once after emission and, in one mode, again in the force pass. Both paths first
 * put the context in the explosion's space, then get a shader through BindExplosion, then select a
 * technique, and a missing shader ends the pass before any dispatch. The respawn buffers belong to
 * the emission dispatch alone and are unbound right after it.
 */
#include "Fwd/Particles/Affectors/ParticleGPUExplodeAffectorNode.h"

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Layers/RenderToTextureNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleExplodeAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUExplodeAffectorNode::ParticleGPUExplodeAffectorNode()
{
    m_explodeNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_maskNodeInput.AddAllowedNodeType(ImagePlaneNode::m_nodeTypeId);
    // With no current services the shared reference stays empty, and BindExplosion then returns
    // null unless m_activeShader has been set from outside.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUExplodeAffectorNode/explodeAffectorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleExplodeAffectorShaderSource);
}

ParticleGPUExplodeAffectorNode::~ParticleGPUExplodeAffectorNode()
{
    m_defaultShader.Reset();
}

void ParticleGPUExplodeAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    DrawFalloffGizmo(ctx, 0.0f, m_affectedRadius.m_currentValue);
}

int32_t ParticleGPUExplodeAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_explodeNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNodeInput);
    // The base continues where this node stopped, so pointer and capacity move together: with a
    // capacity of 5, it gets out + 2 and room for 3.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUExplodeAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_velocityScale, &m_spreadAngle, &m_randomness, &m_affectedRadius,
                                           &m_dampening, &m_affectedParticleAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUExplodeAffectorNode::GetExplosionMatrix() const
{
    // The cast fails for a null node as well as for one without a scene transform, so both end at
    // the local matrix.
    if (const auto* linked = dynamic_cast<const Scenegraph::BaseNode*>(m_explodeNodeInput.GetNode(0)))
        return linked->m_worldMatrix;
    return m_localTransform;
}

BaseShader* ParticleGPUExplodeAffectorNode::BindExplosion()
{
    // The shared effect is stored in the unowned pointer on first use and stays there, so
    // m_defaultShader has to keep it alive for as long as passes run.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader)
        return nullptr;
    // The envelope is in degrees and the kernel takes radians: 90 is bound as about 1.5708.
    SetFloat(*shader, "SPREADANGLE", m_spreadAngle.m_currentValue * kRadiansPerDegree);
    SetFloat(*shader, "VELOCITYSCALE", m_velocityScale.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(*shader, "RADIUS", m_affectedRadius.m_currentValue);
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetInt(*shader, "EXPLODEMODE", m_mode);
    SetInt(*shader, "EXPLODESHAPE", m_explodeShape);
    SetFloat(*shader, "AFFECTEDPARTICLEAMOUNT", m_affectedParticleAmount.m_currentValue);
    BindMaskTexture(*shader, &m_maskNodeInput);
    return shader;
}

void ParticleGPUExplodeAffectorNode::ApplyAtEmission(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // A named local, because the explosion's space has to hold until the dispatch below is issued.
    const ParticleAffectorLocalSpace space(ctx, GetExplosionMatrix());
    BaseShader* shader = BindExplosion();
    if (!shader)
        return;
    BindParticleBuffers(buffers, *shader);
    // The emitters took the first entries of the respawn list; the offset
    // says how many, so that no slot past them is read as new, and the
    // list's count where its entries end.
    SetReadable(*shader, "RESPAWNLISTBUFFER", buffers.m_respawnList);
    SetReadable(*shader, "RESPAWNOFFSETBUFFER", buffers.m_respawnOffset);
    D3D11::DrawIndirectArgumentBuffer* respawn = buffers.m_respawnList ? buffers.GetRespawnArguments() : nullptr;
    SetRaw(*shader, "RESPAWNCOUNTBUFFER", respawn ? respawn->GetCountBuffer() : nullptr);
    // The grid is sized by the full capacity, not by how many particles respawned; the count bound
    // above is what bounds the entries. A grid without groups skips the dispatch but still reaches
    // the unbinding below.
    const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
    SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    if (grid.m_groups > 0 && SelectTechnique(*shader, kSpawnTechnique))
        shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    // The effect is shared, so a view left bound here would still be attached when a later pass
    // uses these buffers, possibly for writing.
    SetReadable(*shader, "RESPAWNLISTBUFFER", nullptr);
    SetReadable(*shader, "RESPAWNOFFSETBUFFER", nullptr);
    SetRaw(*shader, "RESPAWNCOUNTBUFFER", nullptr);
}

void ParticleGPUExplodeAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The same condition as RunsInPass uses for pass 1, so a direct call in another mode does
    // nothing either.
    if (m_mode != kEveryForcePass)
        return;
    const ParticleAffectorLocalSpace space(ctx, GetExplosionMatrix());
    BaseShader* shader = BindExplosion();
    if (shader && SelectTechnique(*shader, kForceTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
