/*
 * Gives GPU emitters their shared steps: it writes the material record, works out how many
 * particles a frame may emit, resolves the emission colour and sets up the compute dispatches. A
 * material must be added before emission, because its index is passed to the shader. BeginEmission
 * then advances the budget, runs a one-group counting pass and returns a counter for the emission
 * dispatch to read. The emission counter and the carried fraction of a particle live across
 * frames, until ResetState or destruction releases them together.
 */
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Modifiers/BaseColourModifierNode.h"

namespace Halvenmark::Fwd {

namespace {

uint64_t NextEmitterCreationOrder()
{
    // The number has to be unique but orders no other memory, so a relaxed increment is enough
    // even when emitters are made on several threads. The first emitter gets 0.
    static std::atomic<uint64_t> made{0};
    return made.fetch_add(1, std::memory_order_relaxed);
}

// A node in its time range at the context's scene time, with its active flag.
bool IsLive(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && node.IsInTimeWindow(ctx.m_sceneTime);
}

} // namespace

ParticleGPUEmitterNode::ParticleGPUEmitterNode() : m_creationOrder(NextEmitterCreationOrder())
{
    m_colourControlNodes.AddAllowedNodeType(Scenegraph::BaseColourModifierNode::m_nodeTypeId);
    m_colourControlNodes.AddAllowedNodeType(ColourRampNode::m_nodeTypeId);
    m_colourControlNodes.AddAllowedNodeType(ColourTextureRampNode::m_nodeTypeId);
    m_previousEmissionMatrix.SetIdentity();
    m_lastEmissionMatrix.SetIdentity();
    if (RenderServices* services = RenderServices::Current())
        m_whiteTexture = services->WhiteTexture();
}

ParticleGPUEmitterNode::~ParticleGPUEmitterNode()
{
    ReleaseEmissionCounter();
    m_indirectArguments = nullptr;
    m_whiteTexture.Reset();
    m_gizmoObject = nullptr;
}

// Forgets the parent emitter, event node and system, which depend on the place in the graph, so
// that these pointers do not outlive a change of layout.
void ParticleGPUEmitterNode::ResetTransformPaths(Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::ResetTransformPaths(parent);
    m_parentEmitter = nullptr;
    m_eventNode = nullptr;
    m_system = nullptr;
}

void ParticleGPUEmitterNode::RenderChildren(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx,
                                            Scenegraph::BaseRenderManager* rm)
{
    // Post-process nodes under an emitter belong to the layer's passes, not
    // to the particle system's traversal.
    RenderChildrenButPostProcess(*this, ctx, rm);
}

// Letting go of the counter also zeroes the carried fraction, so emission starts over from
// nothing.
void ParticleGPUEmitterNode::ResetState()
{
    Scenegraph::Node::ResetState();
    ReleaseEmissionCounter();
}

int32_t ParticleGPUEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_colourControlNodes);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Core::Envelope* const own[] = {
        &m_emitterActive,     &m_colourSelectionParameter, &m_maxParticleCount,     &m_parentTransformWeight,
        &m_emitterSortKey,    &m_fadeInTime,               &m_fadeOutTime,          &m_fadeFalloffCoefficient,
        &m_materialRed,       &m_materialGreen,            &m_materialBlue,         &m_materialAlpha,
        &m_materialDiffuse,   &m_materialEmissiveness,     &m_lifeColourAffectorWeight,
        &m_particleScale,     &m_dofAmount,                &m_density,              &m_temperature,
        &m_coolingRate,       &m_densityDecay,             &m_sparkleAmount,        &m_numParticlesActive,
    };
    for (Core::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUEmitterNode::EmitParticles(RenderContext&, ParticleBufferSet&)
{
}

void ParticleGPUEmitterNode::EmitFromParticles(RenderContext&, ParticleBufferSet&, D3D11::StructuredBuffer*,
                                               D3D11::DrawIndirectArgumentBuffer*)
{
}

// The index has to be read before WriteMaterial takes a slot: with 3 records present the new one
// becomes index 3. False means that no slot was left, and the index then names no record of this
// emitter.
bool ParticleGPUEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    m_materialIndex = buffers.m_materialCount;
    return WriteMaterial(buffers);
}

void ParticleGPUEmitterNode::GenerateAffectorVelocities(RenderContext&, ParticleBufferSet&)
{
}

bool ParticleGPUEmitterNode::IsReadyToEmit(RenderContext&)
{
    return true;
}

void ParticleGPUEmitterNode::UpdateSortValue(RenderContext&, ParticleBufferSet&)
{
    m_sortValue = 10000.0f * m_emitterSortKey.m_currentValue;
}

uint32_t ParticleGPUEmitterNode::GetEmitCount(const ParticleBufferSet& buffers) const
{
    const float m = std::max(m_maxParticleCount.m_currentValue, 0.0f);
    const float limited = std::min(m, static_cast<float>(buffers.m_capacity));
    const uint32_t count = static_cast<uint32_t>(limited);
    return count == 0 && m > 0.0001f ? 1u : count;
}

// Fills the next free record from the envelopes' current values. The slot is first set back to
// defaults, so fields not written here carry nothing over from an earlier use. False means that
// the buffer set had no slot and nothing was written.
bool ParticleGPUEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    ParticleMaterialRecord* record = buffers.TakeMaterialSlot();
    if (!record)
        return false;
    *record = ParticleMaterialRecord();
    record->m_colour[0] = m_materialRed.m_currentValue;
    record->m_colour[1] = m_materialGreen.m_currentValue;
    record->m_colour[2] = m_materialBlue.m_currentValue;
    record->m_colour[3] = m_materialAlpha.m_currentValue;
    record->m_diffuse = m_materialDiffuse.m_currentValue;
    record->m_emissiveness = m_materialEmissiveness.m_currentValue;
    record->m_glossiness = 1.0f;
    record->m_particleSize = m_particleScale.m_currentValue;
    record->m_dofAmount = m_dofAmount.m_currentValue;
    record->m_lifeColourWeight = m_lifeColourAffectorWeight.m_currentValue;
    record->m_density = m_density.m_currentValue;
    record->m_temperature = m_temperature.m_currentValue;
    record->m_coolingRate = m_coolingRate.m_currentValue;
    record->m_densityDecay = m_densityDecay.m_currentValue;
    record->m_emitterLife = kDefaultEmitterLife;
    record->m_value = 0.0f;
    record->m_fadeInTime = m_fadeInTime.m_currentValue;
    record->m_fadeOutTime = m_fadeOutTime.m_currentValue;
    record->m_fadePower = m_fadeFalloffCoefficient.m_currentValue;
    return true;
}

// Names the class in the call, so that an emitter's own WriteMaterial can use this helper without
// calling itself. The record just taken is the last one, hence the count minus one. Unlike
// AddMaterialsWithLife it leaves the material index alone.
bool ParticleGPUEmitterNode::WriteMaterialWithLife(ParticleBufferSet& buffers, float life)
{
    if (!ParticleGPUEmitterNode::WriteMaterial(buffers))
        return false;
    buffers.m_materials[buffers.m_materialCount - 1].m_emitterLife = life;
    return true;
}

void ParticleGPUEmitterNode::BindEmissionStreams(ParticleBufferSet& buffers, BaseShader& shader)
{
    SetWritable(shader, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(shader, "RWEMISSIONPOSITIONBUFFER", buffers.m_emissionPosition);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetWritable(shader, "RWPROPERTYBUFFER", buffers.m_property);
    SetWritable(shader, "RWCOLOURBUFFER", buffers.m_colour);
    SetWritable(shader, "RWPARTICLENORMALBUFFER", buffers.m_normal);
    SetReadable(shader, "RESPAWNLISTBUFFER", buffers.m_respawnList);
}

// Life and randomness are written after WriteMaterial, which would otherwise put back the default
// life and 0.
bool ParticleGPUEmitterNode::AddMaterialsWithLife(ParticleBufferSet& buffers, float life, float lifeRandomness)
{
    m_materialIndex = buffers.m_materialCount;
    if (!WriteMaterial(buffers))
        return false;
    ParticleMaterialRecord& record = buffers.m_materials[buffers.m_materialCount - 1];
    record.m_emitterLife = life;
    record.m_value = lifeRandomness;
    return true;
}

// Turns a rate into whole particles and carries the rest. With a maximum of 100, a capacity of
// 1000, a rate of 0.5 and a step of 0.05 s, each call adds 2.5: the first emits 2 and keeps 0.5,
// the second reaches 3.0 and emits 3. The rate is thus a share of the budget per second, and each
// call uses up one time step.
EmissionBudget ParticleGPUEmitterNode::AdvanceEmissionBudget(float timeStep, float rate, uint32_t capacity)
{
    EmissionBudget result;
    // The small addition saves a value just under a whole number: 9.9995 counts as 10, not 9.
    const float max = std::trunc(m_maxParticleCount.m_currentValue + 0.001f);
    // Counts past the largest int do not occur: the capacity caps the budget.
    result.m_maxCount = max > 0.0f ? static_cast<int32_t>(std::min(max, 2147483520.0f)) : 0;
    result.m_budget = std::min(static_cast<uint32_t>(result.m_maxCount), capacity);
    float toEmit = timeStep * rate * static_cast<float>(result.m_budget);
    // The negated test also turns NaN into 0; once added, it would stay in the accumulator.
    if (!(toEmit > 0.0f))
        toEmit = 0.0f;
    m_budgetHighWaterMark = std::max(m_budgetHighWaterMark, result.m_budget);
    // Must come before the accumulator changes. A carried fraction can add at most one particle,
    // so this member is an upper bound: with 0.2 carried and 2.5 new it is 3, while the count
    // returned below is 2.
    m_frameEmissionCount = (m_emissionAccumulator > 0.0f ? 1u : 0u) + static_cast<uint32_t>(toEmit);
    m_emissionAccumulator += toEmit;
    // 2147483520 is the largest float below 2 to the power 31, so the cast to int stays in range.
    result.m_frameEmissionCount = static_cast<int32_t>(std::min(m_emissionAccumulator, 2147483520.0f));
    m_emissionAccumulator = std::fmod(m_emissionAccumulator, 1.0f);
    return result;
}

// Takes the counter once and clears it only then, so its count runs on over frames. The result is
// null without a render cache or when the lease fails, and the next call tries again.
D3D11::StructuredBuffer* ParticleGPUEmitterNode::EnsureEmissionCounter()
{
    if (m_emissionCounter)
        return m_emissionCounter;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return nullptr;
    m_emissionCounter = cache->LeaseStructuredBuffer(kCounterElements, 4, false, false);
    if (m_emissionCounter)
        m_emissionCounter->ClearUAVUint(0);
    return m_emissionCounter;
}

void ParticleGPUEmitterNode::ReleaseEmissionCounter()
{
    m_emissionCounter.Reset();
    m_emissionAccumulator = 0.0f;
    m_budgetHighWaterMark = 0;
}

// Prepares one frame of emission and returns the counter that LeaseEmission wraps in a lease. Null
// means no cache or no counter. Without a shader the budget still advances and the counter comes
// back, but nothing is bound or dispatched.
D3D11::StructuredBuffer* ParticleGPUEmitterNode::BeginEmission(RenderContext& ctx, ParticleBufferSet& buffers,
                                                               BaseShader* shader, float rate)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return nullptr;
    if (!m_indirectArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        // Kept only if creation worked, so a failure is tried again on the next call and emission
        // dispatches stay direct meanwhile.
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            m_indirectArguments = std::move(arguments);
    }
    // Selection normally takes the counter; an emitter called on its own
    // still counts what it emitted.
    EnsureEmissionCounter();
    const EmissionBudget budget = AdvanceEmissionBudget(ctx.m_timeStep, rate, buffers.m_capacity);
    D3D11::StructuredBuffer* counter = cache->GetStructuredBuffer(kCounterElements, 4, false, false);
    if (!counter)
        return nullptr;
    if (!shader)
        return counter;

    SetInt(*shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetInt(*shader, "MAXSPAWNCOUNT", budget.m_maxCount);
    SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
    SetInt(*shader, "FRAMEEMISSIONCOUNT", budget.m_frameEmissionCount);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RESPAWNCOUNTBUFFER"))
    {
        D3D11::DrawIndirectArgumentBuffer* respawn = buffers.GetRespawnArguments();
        param->Set(respawn ? respawn->GetCountBuffer() : static_cast<D3D11::RawBuffer*>(nullptr));
    }
    SetWritable(*shader, "RWDRAWCALLBUFFER", m_indirectArguments ? m_indirectArguments->GetWritableBuffer() : nullptr);
    SetWritable(*shader, "RWCOUNTERBUFFER", counter);
    SetReadable(*shader, "EMITTERPARTICLECOUNTSBUFFER", buffers.m_emitterParticleCounts);
    SetWritable(*shader, "RWRESPAWNOFFSETBUFFER", buffers.m_respawnOffset);
    BindEmissionColour(ctx, shader);

    if (D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("IncrementEmissionCounter"))
    {
        shader->SetTechnique(technique);
        shader->Dispatch(ctx, 1, 1, 1);
        // Has to follow the dispatch, which has the argument buffer bound for writing.
        if (m_indirectArguments)
            m_indirectArguments->UpdateCountBuffer(nullptr);
    }
    // The counter is read by the emission pass; its write view must not stay
    // bound while the same buffer is a shader input.
    SetWritable(*shader, "RWCOUNTERBUFFER", nullptr);
    SetReadable(*shader, "COUNTERBUFFER", counter);
    return counter;
}

// Expects BeginEmission to have run on the same shader and the caller to have chosen the emission
// technique since, because BeginEmission leaves the counting technique selected.
void ParticleGPUEmitterNode::DispatchEmission(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                              uint32_t count)
{
    SetWritable(shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
    BindEmissionStreams(buffers, shader);
    DispatchEmissionGroups(ctx, shader, count);
}

// Rounds up to whole groups: a count of kGroupSize + 1 makes two groups and 0 makes none. Few
// groups go out directly with the number from the CPU; from kDirectDispatchGroups on, the argument
// buffer decides, if there is one.
void ParticleGPUEmitterNode::DispatchEmissionGroups(RenderContext& ctx, BaseShader& shader, uint32_t count)
{
    const uint32_t groups = (count + kGroupSize - 1) / kGroupSize;
    if (groups < kDirectDispatchGroups || !m_indirectArguments)
        shader.Dispatch(ctx, groups, 1, 1);
    else
    {
        m_indirectArguments->UpdateCountBuffer(nullptr);
        shader.DispatchIndirect(ctx, *m_indirectArguments);
    }
}

void ParticleGPUEmitterNode::DispatchOverSlots(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
}

// Sets only the follow parameters and the group count, so the caller must already have bound the
// streams and selected the technique.
void ParticleGPUEmitterNode::DispatchFollowPass(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader,
                                                float randomness, const float (&lifeCoefficients)[4])
{
    SetFloat(shader, "PARENTTRANSFORMWEIGHT", m_parentTransformWeight.m_currentValue);
    SetFloat(shader, "PARENTTRANSFORMRANDOMNESS", randomness);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("PARENTTRANSFORMLIFECOEFFS"))
        param->Set(Core::Vector4(lifeCoefficients[0], lifeCoefficients[1], lifeCoefficients[2], lifeCoefficients[3]));
    DispatchOverSlots(ctx, shader, buffers.m_capacity);
}

D3D11::StructuredBufferLease ParticleGPUEmitterNode::LeaseEmission(RenderContext& ctx, ParticleBufferSet& buffers,
                                                                  BaseShader* shader, float rate)
{
    D3D11::StructuredBuffer* counter = BeginEmission(ctx, buffers, shader, rate);
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!counter || !cache)
        return {};
    return D3D11::StructuredBufferLease(*cache, cache->m_structuredBuffers, counter);
}

// Picks the first live node that can give a colour; later ones are ignored. A constant colour sets
// mode 0. A texture takes its mode from the selection mode, and its parameter is scaled further
// for the two modes that need a value. With no usable node the default EmissionColour is returned.
EmissionColour ParticleGPUEmitterNode::ResolveEmissionColour(const RenderContext& ctx) const
{
    EmissionColour result;
    bool textured = false;
    for (int32_t i = 0; i < m_colourControlNodes.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_colourControlNodes.GetNode(i));
        if (!node || !IsLive(*node, ctx))
            continue;
        if (node->IsAKindOf(ColourRampNode::m_nodeTypeId))
        {
            auto* ramp = static_cast<ColourRampNode*>(node);
            ramp->UpdateRampTextures();
            // A ramp of one colour needs no lookup, and the input-colour mode does not take the
            // ramp texture; both give the ramp's current colour.
            if (ramp->m_colourCount > 1 && m_colourSelectionMode != kInputColour)
            {
                result.m_texture = ramp->m_rampTexture.Get();
                // The step per colour: a ramp of 4 gives 0.25, so in the single-colour mode a
                // selection parameter of 2 becomes 0.5 below.
                result.m_parameter = 1.0f / static_cast<float>(ramp->m_colourCount);
                textured = true;
            }
            else
            {
                result.m_colour = ramp->GetCurrentColour(ctx);
                result.m_mode = 0;
            }
            break;
        }
        if (node->IsAKindOf(ColourTextureRampNode::m_nodeTypeId))
        {
            auto* image = static_cast<ColourTextureRampNode*>(node);
            // Without an image the search goes on to the next node instead of ending with no
            // colour.
            if (!image->m_colourImage)
                continue;
            result.m_texture = image->m_colourImage;
            result.m_parameter = 0.25f;
            result.m_mode = 1;
            textured = true;
            break;
        }
        if (node->IsAKindOf(Scenegraph::BaseColourModifierNode::m_nodeTypeId))
        {
            float colour[4];
            static_cast<Scenegraph::BaseColourModifierNode*>(node)->GetColour(colour);
            result.m_colour = Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
            result.m_mode = 0;
            break;
        }
    }
    if (textured)
    {
        // Input colour reaches this point only with an image node, since a ramp then gave a
        // constant; it is sent as mode 1.
        result.m_mode = m_colourSelectionMode == kInputColour ? 1u : static_cast<uint32_t>(m_colourSelectionMode);
        if (m_colourSelectionMode == kSelectedSingleColour)
            result.m_parameter *= m_colourSelectionParameter.m_currentValue;
        else if (m_colourSelectionMode == kEmissionTime)
            result.m_parameter *= m_colourSelectionParameter.m_currentValue * ctx.m_time;
    }
    return result;
}

// Sets colour, mode, parameter and texture together on each call, because emitters can share one
// effect and would otherwise see the values of the one before.
void ParticleGPUEmitterNode::BindEmissionColour(RenderContext& ctx, BaseShader* shader)
{
    if (!shader)
        return;
    const EmissionColour colour = ResolveEmissionColour(ctx);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("EMISSIONCOLOUR"))
        param->Set(colour.m_colour);
    SetUint(*shader, "EMISSIONCOLOURMODE", colour.m_mode);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("EMISSIONCOLOURPARAMETER"))
        param->Set(colour.m_parameter);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("EMISSIONCOLOURTEXTURE"))
        param->Set(colour.m_texture);
}

// Shifts the history by one: previous takes last, and last takes the current local transform.
// Before kMatrixResetTime both are made equal, so the emitter shows no jump from the identity
// start or from where an earlier run ended.
void ParticleGPUEmitterNode::AdvanceEmissionMatrices(const RenderContext& ctx)
{
    m_previousEmissionMatrix = m_lastEmissionMatrix;
    m_lastEmissionMatrix = m_localTransform;
    if (ctx.m_time < kMatrixResetTime)
        m_previousEmissionMatrix = m_lastEmissionMatrix;
}

} // namespace Halvenmark::Fwd
