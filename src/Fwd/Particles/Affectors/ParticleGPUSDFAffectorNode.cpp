/*
 * Builds a distance volume from linked geometry for each pass, lets a compute kernel sample it for
 * the particles and releases it again. ApplyForces and ApplyCollisions both resolve the geometry,
 * call GenerateAndBind, bind the particle buffers and settings, dispatch, and then unbind the
 * volume before letting it go. What survives a pass is m_prevWorldToSdf, which both passes share:
 * it holds the transform of the last pass that got as far as its end, whichever kind it was.
 */
#include "Fwd/Particles/Affectors/ParticleGPUSDFAffectorNode.h"

#include "Core/Math/Vector.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleSDFAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUSDFAffectorNode::ParticleGPUSDFAffectorNode()
{
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    // Without render services m_defaultShader stays empty and GetClassEffect returns null.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUSDFAffectorNode/sdfAffectorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleSDFAffectorShaderSource);
}

ParticleGPUSDFAffectorNode::~ParticleGPUSDFAffectorNode()
{
    m_defaultShader.Reset();
}

int32_t ParticleGPUSDFAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodesInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

// Leaves the output untouched when it returns false, so callers must look at the result before
// using the matrix.
bool ParticleGPUSDFAffectorNode::GetVolumeTransform(Core::Matrix& out) const
{
    Core::BaseNode* linked = m_boundingBoxInput.GetNumNodes() > 0 ? m_boundingBoxInput.GetNode(0) : nullptr;
    Scenegraph::Node* box = Scenegraph::Node::AsTransformable(linked);
    if (!box)
        return false;
    out = box->m_worldMatrix;
    return true;
}

// Generates first and binds afterwards, so a failure leaves the shader's volume parameters as they
// were. The caller owns the field and must keep it alive until its dispatch is done; it also
// receives the inverse matrix, to store as the next pass's previous transform.
bool ParticleGPUSDFAffectorNode::GenerateAndBind(RenderContext& ctx, const ObjectGeometryDesc& geometry,
                                                 BaseShader& shader, ObjectDistanceField& field,
                                                 Core::Matrix& worldToSdf)
{
    Core::Matrix box;
    const bool boxed = GetVolumeTransform(box);
    // Without a linked box a null pointer is passed, which leaves the placement of the volume to
    // the generator.
    if (!m_distanceFieldGenerator.Generate(field, geometry, ctx, m_sdfWidth, m_sdfHeight, m_sdfDepth, true,
                                           boxed ? &box : nullptr, false, false))
        return false;
    worldToSdf.Invert(field.m_matrix, false);
    SetReadableVolume(shader, "SDFTEXTURE", field.m_distance);
    shader.SetMatrixParam("SDFTOWORLDTRANSFORM", field.m_matrix);
    shader.SetMatrixParam("WORLDTOSDFTRANSFORM", worldToSdf);
    // Still the transform of an earlier pass at this point. The callers overwrite it only after
    // their dispatch; stored sooner, it would equal the current one and the kernel could not see
    // that the volume had moved.
    shader.SetMatrixParam("PREVWORLDTOSDFTRANSFORM", m_prevWorldToSdf);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SDFSIZE"))
        param->Set(Core::Vector3(float(m_sdfWidth), float(m_sdfHeight), float(m_sdfDepth)));
    // A size of 64 gives 1 / 64 = 0.015625. The three sizes must not be 0, as the division would
    // yield infinity.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SDFINVSIZE"))
        param->Set(Core::Vector3(1.0f / float(m_sdfWidth), 1.0f / float(m_sdfHeight), 1.0f / float(m_sdfDepth)));
    return true;
}

void ParticleGPUSDFAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_settings.ForcePassIsOff(m_lifeEffectCoeffs))
        return;
    if (!TakeActiveEffect())
        return;
    BaseShader& shader = *m_activeShader;
    // The particle system has put its own matrix in the context; resolving
    // an object may move it.
    const ParticleAffectorLocalSpace space(ctx, ctx.m_worldMatrix);
    ObjectGeometryDesc geometry;
    if (!m_objectNodesInput.ResolveAnyGeometry(geometry, ctx, true))
        return;
    ctx.m_worldMatrix = space.GetSavedWorld();
    ObjectDistanceField field;
    Core::Matrix worldToSdf;
    if (!GenerateAndBind(ctx, geometry, shader, field, worldToSdf))
        return;
    ctx.UpdateWorldMatrices();
    BindParticleBuffers(buffers, shader);
    m_settings.BindShared(shader, m_lifeEffectCoeffs, m_settings.m_weight.m_currentValue, true);
    if (SelectTechnique(shader, m_settings.ForceTechnique()))
        DispatchOverParticles(buffers, ctx, shader);
    // The shader has to drop the volume before the field is released, or it would go on referring
    // to a texture it no longer has a claim to.
    SetReadableVolume(shader, "SDFTEXTURE", nullptr);
    field.Release();
    m_prevWorldToSdf = worldToSdf;
}

void ParticleGPUSDFAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (DistanceFieldAffectorSettings::CoeffsAreOff(m_lifeEffectCoeffs))
        return;
    if (!TakeActiveEffect())
        return;
    BaseShader& shader = *m_activeShader;
    const ParticleAffectorLocalSpace space(ctx, ctx.m_worldMatrix);
    ObjectGeometryDesc geometry;
    bool resolved = false;
    // The first link that resolves supplies the geometry. If link 0 fails and link 1 succeeds,
    // link 2 is not asked.
    for (int32_t i = 0; i < m_objectNodesInput.GetNumNodes() && !resolved; ++i)
        resolved = m_objectNodesInput.ResolveGeometry(geometry, ctx, true, i);
    if (!resolved)
        return;
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    ObjectDistanceField field;
    Core::Matrix worldToSdf;
    if (!GenerateAndBind(ctx, geometry, shader, field, worldToSdf))
        return;
    BindParticleBuffers(buffers, shader);
    // The coefficients go in with a factor of 1 here, whereas ApplyForces passes the current
    // weight.
    m_settings.BindShared(shader, m_lifeEffectCoeffs, 1.0f, false);
    if (SelectTechnique(shader, DistanceFieldAffectorSettings::kCollisionTechnique))
    {
        BindParticleBuffers(buffers, shader);
        DistanceFieldAffectorSettings::DispatchCollisions(ctx, shader, buffers.m_capacity);
    }
    SetReadableVolume(shader, "SDFTEXTURE", nullptr);
    field.Release();
    m_prevWorldToSdf = worldToSdf;
}

} // namespace Halvenmark::Fwd
