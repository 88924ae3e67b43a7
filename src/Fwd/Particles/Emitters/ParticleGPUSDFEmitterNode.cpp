/*
 * Emits particles from a signed distance field that is built anew from the linked geometry on each
 * emission. EmitParticles resolves the geometry, generates m_field, hands the field and its matrix
 * to the shader, dispatches and releases the field again. The order is strict, because
 * BindParameters reads the field's texture and matrix and so needs a successful Generate before
 * it. Between emissions the field's matrix lives on in m_lastSDFToWorld.
 */
#include "Fwd/Particles/Emitters/ParticleGPUSDFEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleSDFEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUSDFEmitterNode::ParticleGPUSDFEmitterNode()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUSDFEmitterNode/sdfEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleSDFEmitterShaderSource);
}

ParticleGPUSDFEmitterNode::~ParticleGPUSDFEmitterNode()
{
    m_field.Release();
    m_defaultShader.Reset();
}

int32_t ParticleGPUSDFEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNode);
    // The object input is entry 0 and the base's inputs follow in the remaining space; with a
    // capacity of 1 the base is not asked.
    if (count < capacity)
        count += ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
    return count;
}

int32_t ParticleGPUSDFEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_particleRadius})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUSDFEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

bool ParticleGPUSDFEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

void ParticleGPUSDFEmitterNode::GenerateAffectorVelocities(RenderContext& /*ctx*/, ParticleBufferSet& /*buffers*/)
{
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
}

// One suitable link is enough: it must be enabled, inside its time window at the context's time
// and of one of the emitting kinds. Without links the answer is false.
bool ParticleGPUSDFEmitterNode::IsReadyToEmit(RenderContext& ctx)
{
    for (int32_t i = 0; i < m_objectNode.GetNumNodes(); ++i)
    {
        const Core::BaseNode* node = m_objectNode.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        for (uint32_t kind : kEmittingKinds)
            if (node->IsAKindOf(kind))
                return true;
    }
    return false;
}

// Needs a generated field: m_field.m_distance is read without a null test, so call this after
// Generate has succeeded. The context must already hold the emitter's matrix, which goes out as
// WORLD.
void ParticleGPUSDFEmitterNode::BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& buffers)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "PARTICLERADIUS", m_particleRadius.m_currentValue);
    // The semantic is spelled so in every emission program.
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "MAXSPAWNCOUNT", static_cast<int32_t>(std::trunc(m_maxParticleCount.m_currentValue)));
    shader.SetMatrixParam("SDFTOWORLDTRANSFORM", m_field.m_matrix);
    Core::Matrix inverse;
    // The shader gets the field's matrix and its inverse, so it can go from field to world and
    // back without inverting a matrix per particle.
    inverse.Invert(m_field.m_matrix, false);
    shader.SetMatrixParam("WORLDTOSDFTRANSFORM", inverse);
    const Platform::Gpu::Texture3DDesc& desc = m_field.m_distance->m_desc;
    // The size of one cell in texture coordinates: a field 64 cells wide gives 1 / 64 = 0.015625.
    // The cell counts themselves go out as SDFSIZE.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("INVSDFSIZE"))
        param->Set(Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height), 1.0f / float(desc.depth)));
    SetReadableVolume(shader, "SDFTEXTURE", m_field.m_distance);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SDFSIZE"))
        param->Set(int32_t(desc.width), int32_t(desc.height), int32_t(desc.depth));
    SetUint(shader, "MAXNUMPARTICLES", buffers.m_capacity);
    shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
}

// Besides the particle buffers this clears the distance texture, which EmitParticles releases soon
// after; the shader must not keep a reference to it.
void ParticleGPUSDFEmitterNode::UnbindBuffers(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWEMISSIONCOUNTERBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "POSITIONLIFEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetReadableVolume(shader, "SDFTEXTURE", nullptr);
}

void ParticleGPUSDFEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ObjectGeometryDesc desc;
    bool resolved = false;
    // The loop stops at the first link that yields geometry, so a later link matters only when the
    // ones before it fail.
    for (int32_t i = 0; i < m_objectNode.GetNumNodes() && !resolved; ++i)
        resolved = m_objectNode.ResolveGeometry(desc, ctx, true, i);
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    // Leaves before the context or the old field is touched, so nothing has to be undone here.
    if (!resolved || !shader || desc.m_vertexCount == 0)
        return;

    const Core::Matrix saved = ctx.m_worldMatrix;
    // Set before Generate, so the field is built and the particles are emitted under the same
    // matrix.
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    m_field.Release();
    // Negative sizes become 0 before the cast; without that, -1 would turn into 4294967295 cells.
    if (!m_generator.Generate(m_field, desc, ctx, uint32_t(std::max(m_sdfWidth, 0)),
                              uint32_t(std::max(m_sdfHeight, 0)), uint32_t(std::max(m_sdfDepth, 0)), true, nullptr,
                              false, false))
    {
        // The matrix was already replaced, so a failed build has to restore it, unlike the early
        // return above.
        ctx.m_worldMatrix = saved;
        ctx.UpdateWorldMatrices();
        return;
    }
    // Copied now because the field is released at the end of the method.
    m_lastSDFToWorld = m_field.m_matrix;

    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    BindParameters(ctx, *shader, buffers);
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("EmitParticles");
    // The technique is looked up and selected after the parameters are set. If any of these is
    // missing, the dispatch is skipped and the steps after the block still run.
    if (counter && technique && m_indirectArguments && buffers.m_respawnList && shader->SetTechnique(technique))
    {
        SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
        BindEmissionStreams(buffers, *shader);
        SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
        // The argument buffer has to be brought up to date before the dispatch, which reads its
        // group count from there on the GPU.
        m_indirectArguments->UpdateCountBuffer(nullptr);
        shader->DispatchIndirect(ctx, *m_indirectArguments);
        UnbindBuffers(*shader);
    }
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
    // The field is needed for one dispatch only, and the next emission builds its own, so its
    // memory is not held in between.
    m_field.Release();
    // Tested because the lease can fail. The binding is cleared while the lease is still held, as
    // it ends on return.
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
