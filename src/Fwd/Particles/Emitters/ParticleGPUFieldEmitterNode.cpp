/*
 * Emits particles from the cells of a linked field. EmitParticles runs two compute passes in a
 * row: the first counts and lists field cells in leased buffers, the second reads that list to
 * fill free particle slots. GenerateAffectorVelocities is a separate pass that writes affector
 * velocities from the same field over every slot. Both take their field from ChooseField, share
 * SetFieldParameters and UnbindBuffers, and pick 2D or 3D techniques by whether the field has a
 * result volume. The base class supplies the emission counter, budget, material slot and emission
 * matrices.
 */
#include "Fwd/Particles/Emitters/ParticleGPUFieldEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
// A const object has internal linkage in C++ by default, so the extern is what lets this name
// refer to the text defined in another translation unit.
extern const char kParticleFieldEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Field cells along each axis that one thread group of the counting pass is taken to cover;
// EmitParticles rounds its group counts up by it.
constexpr uint32_t kCountGroupEdge = 4;
// Lower than the 0.5 needed to emit, so an emitter at 0.2 spawns nothing but still moves
// particles.
constexpr float kAffectorActiveThreshold = 0.05f;
constexpr float kVelocityThreshold = 0.0001f;

struct Resolution
{
    uint32_t w = 0, h = 0, d = 0;
};

// The volume wins when a field has both results, and a 2D field reports a depth of 1. One of the
// two must exist, which ChooseField checks before handing a field out.
Resolution FieldResolution(const FieldNode& field)
{
    if (field.GetResultVolume())
        return {field.GetResultVolume()->m_desc.width, field.GetResultVolume()->m_desc.height,
                field.GetResultVolume()->m_desc.depth};
    return {field.GetOutputTexture()->m_desc.width, field.GetOutputTexture()->m_desc.height, 1};
}

} // namespace

ParticleGPUFieldEmitterNode::ParticleGPUFieldEmitterNode()
{
    m_fieldSource.AddAllowedNodeType(FieldNode::m_nodeTypeId);
    // Without render services the default effect stays empty; unless another effect is set, both
    // passes then return at their null shader check.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUFieldEmitterNode/fieldEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleFieldEmitterShaderSource);
}

ParticleGPUFieldEmitterNode::~ParticleGPUFieldEmitterNode()
{
    m_defaultEffect.Reset();
}

int32_t ParticleGPUFieldEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The field input comes first and the base's inputs follow at the offset reached so far. The
    // base is called only while room is left, so it never gets a zero capacity from here.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_fieldSource);
    if (count < capacity)
        count += ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
    return count;
}

int32_t ParticleGPUFieldEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Reverse order to GetInputs: the base's envelopes keep the leading places and this emitter's
    // own follow.
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_velocityAmount, &m_minDensityThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUFieldEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

bool ParticleGPUFieldEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

// An effect set in m_currentEffect takes precedence over the shared default; the result is null
// when neither exists.
BaseShader* ParticleGPUFieldEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

FieldNode* ParticleGPUFieldEmitterNode::ChooseField() const
{
    // Only the first link counts: if it is unusable the emitter has no field, even when a later
    // link would do.
    Core::BaseNode* linked = m_fieldSource.GetNumNodes() > 0 ? m_fieldSource.GetNode(0) : nullptr;
    if (!linked || !linked->IsAKindOf(FieldNode::m_nodeTypeId))
        return nullptr;
    auto* field = dynamic_cast<FieldNode*>(linked);
    if (!field || !field->HasActiveFlag())
        return nullptr;
    // A field with neither a texture nor a volume is refused, because FieldResolution dereferences
    // one of them.
    if (!field->GetOutputTexture() && !field->GetResultVolume())
        return nullptr;
    return field;
}

void ParticleGPUFieldEmitterNode::SetFieldParameters(BaseShader& shader, FieldNode& field) const
{
    const Resolution r = FieldResolution(field);
    shader.SetMatrixParam("FIELDWORLDTRANSFORM", field.m_worldMatrix);
    // Exactly one of the two density views is offered and the other is cleared, so no view from an
    // earlier field of the other kind stays set.
    SetTexture(shader, "FIELDDENSITY2DTEXTURE", field.GetResultVolume() ? nullptr : field.GetOutputTexture());
    SetReadableVolume(shader, "FIELDDENSITY3DTEXTURE", field.GetResultVolume());
    // Size of one cell in normalised coordinates: 256 x 128 x 1 gives 1/256, 1/128 and 1.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("FIELDINVRESOLUTION"))
        param->Set(Core::Vector3(1.0f / float(r.w), 1.0f / float(r.h), 1.0f / float(r.d)));
    SetUint(shader, "FIELDRESOLUTIONX", r.w);
    SetUint(shader, "FIELDRESOLUTIONY", r.h);
    SetUint(shader, "FIELDRESOLUTIONZ", r.d);
    // The same constant sizes the cell list leased in EmitParticles, so the limit the shader is
    // told and the buffer's length must change together.
    SetUint(shader, "FIELDCELLCAPACITY", kCellCapacity);
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    // The envelope is a float; its fraction is dropped, so 1000.9 becomes 1000.
    SetInt(shader, "MAXSPAWNCOUNT", static_cast<int32_t>(std::trunc(m_maxParticleCount.m_currentValue)));
}

// Clears the views of both passes, whichever of them ran. In D3D11 a resource cannot be bound for
// writing and reading at once, so a stream left writable here would get in the way of a later pass
// that reads it.
void ParticleGPUFieldEmitterNode::UnbindBuffers(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWEMISSIONCOUNTERBUFFER", "RWAFFECTORVELOCITYBUFFER", "RWCOUNTBUFFER",
                                 "RWFIELDEMISSIONBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "FIELDCOUNTBUFFER", "FIELDEMISSIONBUFFER",
                                 "POSITIONLIFEBUFFER", "VELOCITYTIMEBUFFER", "PROPERTYBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetTexture(shader, "FIELDDENSITY2DTEXTURE", nullptr);
    SetTexture(shader, "FIELDVELOCITY2DTEXTURE", nullptr);
    SetReadableVolume(shader, "FIELDDENSITY3DTEXTURE", nullptr);
    SetReadableVolume(shader, "FIELDVELOCITY3DTEXTURE", nullptr);
}

void ParticleGPUFieldEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (!m_currentEffect)
        m_currentEffect = m_defaultEffect.Get();
    BaseShader* shader = GetEffect();
    // This return and the next come before the context is touched, so they have no world matrix to
    // restore.
    if (!shader || m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    FieldNode* field = ChooseField();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!field || !cache)
        return;
    const Resolution r = FieldResolution(*field);
    const bool volume = field->GetResultVolume() != nullptr;

    const Core::Matrix saved = ctx.m_worldMatrix;
    // On entry the context holds the system's world matrix; the emission runs with the emitter's
    // transform relative to it.
    ctx.m_worldMatrix = RelativeTo(m_worldMatrix, saved);
    ctx.UpdateWorldMatrices();
    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    // Read after LeaseEmission has prepared this step's emission. With zero the cells are still
    // counted but no particles are emitted.
    const uint32_t n = m_frameEmissionCount;
    SetFieldParameters(*shader, *field);
    SetFloat(*shader, "MINDENSITYTHRESHOLD", m_minDensityThreshold.m_currentValue);

    D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(kCountElements, sizeof(uint32_t), false, false);
    D3D11::StructuredBufferLease cells = cache->LeaseStructuredBuffer(kCellCapacity, sizeof(uint32_t), false, false);
    if (count && cells && SelectTechnique(*shader, volume ? "CountFieldCells3D" : "CountFieldCells2D"))
    {
        // A leased buffer may hold values from an earlier use, so the count must start from zero.
        count->ClearUAVUint(0);
        SetWritable(*shader, "RWCOUNTBUFFER", count);
        SetWritable(*shader, "RWFIELDEMISSIONBUFFER", cells);
        // Rounds up so that partial groups at the border are covered: 130 cells give (130 + 3) / 4
        // = 33 groups, and a depth of 1 gives one.
        const auto groups = [](uint32_t size) { return (size + kCountGroupEdge - 1) / kCountGroupEdge; };
        shader->Dispatch(ctx, groups(r.w), groups(r.h), groups(r.d));
        // Both buffers must leave their writable slots before the emission pass can bind them for
        // reading.
        SetWritable(*shader, "RWCOUNTBUFFER", nullptr);
        SetWritable(*shader, "RWFIELDEMISSIONBUFFER", nullptr);

        const char* emission = volume ? "EmitParticles3D" : "EmitParticles2D";
        if (counter && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, emission))
        {
            SetReadable(*shader, "FIELDCOUNTBUFFER", count);
            SetReadable(*shader, "FIELDEMISSIONBUFFER", cells);
            // Both values are the number of particle slots, not the n particles to emit, which
            // goes to DispatchEmission.
            SetUint(*shader, "MAXNUMPARTICLES", buffers.m_capacity);
            SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
            shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
            DispatchEmission(ctx, buffers, *shader, n);
        }
    }
    UnbindBuffers(*shader);
    // The leases are given back only after the shader has let go of the buffers, since the cache
    // may lend them again.
    cells.Reset();
    count.Reset();
    // Restored before AdvanceEmissionMatrices, which is handed the context with the system's
    // matrix back in place.
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUFieldEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_velocityAmount.m_currentValue <= kVelocityThreshold ||
        m_emitterActive.m_currentValue < kAffectorActiveThreshold)
        return;
    if (!m_currentEffect)
        m_currentEffect = m_defaultEffect.Get();
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        FieldNode* field = ChooseField();
        const bool volume = field && field->GetResultVolume() != nullptr;
        if (field && SelectTechnique(*shader, volume ? "GenerateAffectorVelocities3D" : "GenerateAffectorVelocities2D"))
        {
            SetFieldParameters(*shader, *field);
            SetFloat(*shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
            Core::Matrix inverse;
            // Takes world positions into the field's own space, the opposite direction to
            // FIELDWORLDTRANSFORM.
            inverse.Invert(field->m_worldMatrix, false);
            shader->SetMatrixParam("FIELDINVERSEWORLDTRANSFORM", inverse);
            SetTexture(*shader, "FIELDVELOCITY2DTEXTURE", volume ? nullptr : field->GetVelocityTexture2D());
            SetReadableVolume(*shader, "FIELDVELOCITY3DTEXTURE", volume ? field->GetVelocityVolume() : nullptr);
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
            SetWritable(*shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
            SetWritable(*shader, "RWPROPERTYBUFFER", buffers.m_property);
            SetWritable(*shader, "RWCOLOURBUFFER", buffers.m_colour);
            SetWritable(*shader, "RWPARTICLENORMALBUFFER", buffers.m_normal);
            SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            SetReadable(*shader, "RESPAWNLISTBUFFER", buffers.m_respawnList);
            // The step of the system, not the frame's time.
            SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
            SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
            // Folded into y past one axis of groups, as every per-particle pass.
            const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
            // The row length lets the shader rebuild a linear group index from x and y; D3D11
            // allows at most 65535 groups per axis.
            SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
            // Without a velocity buffer the dispatch is skipped, yet the views bound above are
            // still cleared.
            if (buffers.m_affectorVelocity)
                shader->Dispatch(ctx, groups.x, groups.y, groups.z);
            UnbindBuffers(*shader);
        }
        ctx.m_objectDeformContext.Reset();
    }
    // Runs even when no field was found, once the early returns at the top are passed.
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
