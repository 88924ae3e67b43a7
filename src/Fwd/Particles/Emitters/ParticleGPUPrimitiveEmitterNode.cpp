/*
 * Spawns particles on the GPU from one of eight primitive shapes and lets living ones follow the
 * emitter, by picking a compute technique for the shape, filling its parameters and dispatching
 * it. Emission, emission from a particle list and the follow pass share one pattern: put the
 * emitter's matrix into the context, select a technique, call SetParameters, dispatch, unbind, and
 * leave the emitter's matrix before AdvanceEmissionMatrices. SetParameters reads the context's
 * world matrix, so it must come after the matrix change. EmitParticles also updates
 * m_parentMotionDirection and m_previousPosition, which carry the emitter's motion from one
 * emission to the next.
 */
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePrimitiveEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "ParticlePrimitiveEmitterShader";
// The newest move reaches its full weight at 1 / 100 = 0.01 units per second; slower moves count
// in proportion.
constexpr float kMotionBlendSpeed = 100.0f;
// Upper limit of the newest move's weight, so at least half of a blend comes from the earlier
// direction.
constexpr float kMotionBlendShare = 0.5f;

// Indexed by EmitterType, like the velocity table below. The order must match the enum, so a new
// type needs an entry at its own number in both tables and a higher kEmitterTypeCount.
const char* const kPositionTechniques[] = {
    "RenderSpherePositions", "RenderBoxPositions",    "RenderCylinderPositions", "RenderPlanePositions",
    "Render2DGridPositions", "Render3DGridPositions", "RenderPointPositions",    "RenderCirclePositions",
};
const char* const kVelocityTechniques[] = {
    "RenderSphereVelocities", "RenderBoxVelocities",    "RenderCylinderVelocities", "RenderPlaneVelocities",
    "Render2DGridVelocities", "Render3DGridVelocities", "RenderPointVelocities",    "RenderCircleVelocities",
};

// Keeps the table lookups in bounds: -1 or 8 becomes 0, the sphere, while 0 to 7 pass unchanged.
int32_t ClampType(int32_t type)
{
    return type >= 0 && type < ParticleGPUPrimitiveEmitterNode::kEmitterTypeCount ? type : 0;
}

} // namespace

ParticleGPUPrimitiveEmitterNode::ParticleGPUPrimitiveEmitterNode()
{
    // Without current render services the default effect stays empty. GetEffect then returns null
    // unless an effect was set, and the passes return before they use a shader.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUPrimitiveEmitterNode/primitiveEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticlePrimitiveEmitterShaderSource);
}

ParticleGPUPrimitiveEmitterNode::~ParticleGPUPrimitiveEmitterNode()
{
    m_defaultEffect.Reset();
}

int32_t ParticleGPUPrimitiveEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class fills the front of the array and this node's envelopes follow, so their
    // indices start at the base's count and depend on the order of the list.
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_life, &m_randomness, &m_randomOffset, &m_emissionRate, &m_lifeRandomness,
                                           &m_size, &m_parentTransformRandomness, &m_emissionVelocity})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void ParticleGPUPrimitiveEmitterNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    const Core::Vector4 colour(1.0f, 1.0f, 1.0f, 1.0f);
    const float size = m_size.m_currentValue;
    Core::Matrix scaling;
    scaling.SetScaling(size, size, size);
    // The scaling stands left of the world matrix and so acts first, in the emitter's own space: a
    // size of 2 doubles the outline before the emitter's rotation and position apply.
    const Core::Matrix shape = scaling * m_worldMatrix;
    Scenegraph::EditorObjectRenderer& renderer = *m_gizmoRenderer;
    switch (ClampType(m_emitterType))
    {
    case kSphere: renderer.DrawSphereLines(ctx, shape, colour); break;
    case kBox:
    case k3DGrid: renderer.DrawBoxLines(ctx, shape, colour); break;
    case kCylinder:
    case kCircle: renderer.DrawCircleLines(ctx, shape, colour); break;
    case kPlane:
    case k2DGrid:
    {
        // The grid lies in the emitter's x-z plane.
        Core::Matrix turn;
        // The quarter turn stands between the scaling and the world matrix, so the grid is tipped
        // in the emitter's own space and still follows the emitter's rotation.
        turn.SetRotationX(std::numbers::pi_v<float> * 0.5f);
        renderer.DrawGridLines(ctx, scaling * turn * m_worldMatrix, colour);
        break;
    }
    // Reached by kPoint alone: ClampType lets no value outside the enum through, and the other
    // seven have a case.
    default: break;
    }
}

const char* ParticleGPUPrimitiveEmitterNode::PositionTechnique(int32_t type)
{
    return kPositionTechniques[ClampType(type)];
}

const char* ParticleGPUPrimitiveEmitterNode::VelocityTechnique(int32_t type)
{
    return kVelocityTechniques[ClampType(type)];
}

// Turns the move into a speed and a unit direction, mixes that with the old direction by a weight
// that grows with the speed, and normalises. From direction (0, 0, 1), a move of (0.2, 0, 0) in
// 0.1 has speed 2, so b is 0.5, the mix is (0.5, 0, 0.5) and the result about (0.707, 0, 0.707).
Core::Vector3 ParticleGPUPrimitiveEmitterNode::BlendMotionDirection(const Core::Vector3& direction, Core::Vector3 d,
                                                                    float dt)
{
    float speed = 0.0f;
    // A dt of zero would divide by zero. Skipping it leaves the speed at 0, so b is 0 and the move
    // has no influence.
    if (dt > 0.0f)
    {
        const float length = d.Length();
        speed = length / dt;
        if (speed > 0.0f && length != 0.0f)
            d = d / length;
    }
    // At a speed of 0.005 the clamp yields 0.5 and b is 0.25; from 0.01 upwards b stays at 0.5.
    const float b = kMotionBlendShare * std::clamp(speed * kMotionBlendSpeed, 0.0f, 1.0f);
    Core::Vector3 blended = direction * (1.0f - b) + d * b;
    const float length = blended.Length();
    // Opposite unit directions cancel at b = 0.5. Such a near-zero mix is returned as it is, since
    // dividing by its length would magnify rounding errors or divide by zero, so the result is not
    // always of unit length.
    if (length > 0.0001f)
        blended = blended / length;
    return blended;
}

int32_t ParticleGPUPrimitiveEmitterNode::MaxSpawnCountOf(float maxParticleCount)
{
    // The small addition lifts values just under a whole number before truncation: 99.9995 gives
    // 100, while 99.9 still gives 99.
    const float value = std::trunc(maxParticleCount + 0.001f);
    // Anything below 1, negatives included, gives 0. The upper bound is the largest float below
    // 2^31, so a huge value cannot overflow the cast.
    return value < 1.0f ? 0 : static_cast<int32_t>(std::min(value, 2147483520.0f));
}

uint32_t ParticleGPUPrimitiveEmitterNode::BaseRandomSeedAt(float time, bool repeatable) const
{
    const uint32_t seed = static_cast<uint32_t>(m_seed);
    if (repeatable)
        return seed;
    // Seed 7 at time 2.5 gives 7 + 250 = 257. A negative time adds nothing, as converting a
    // negative float such as -5 to unsigned is undefined, and the unsigned sum wraps round instead
    // of overflowing.
    return seed + static_cast<uint32_t>(std::max(time * 100.0f, 0.0f));
}

BaseShader* ParticleGPUPrimitiveEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

bool ParticleGPUPrimitiveEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

// Sets the values the three passes have in common; each caller binds its particle buffers
// afterwards. WORLD is whatever matrix the context holds at the time of the call.
void ParticleGPUPrimitiveEmitterNode::SetParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader)
{
    // Either the node or the buffer set can demand repeatable randoms. The same flag picks the
    // seed and goes to the shader, so the two cannot disagree.
    const bool repeatable = m_repeatingRandom != 0 || buffers.m_deterministic != 0;
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "RANDOMOFFSET", m_randomOffset.m_currentValue);
    SetInt(shader, "EMITTERTYPE", m_emitterType);
    SetInt(shader, "UNIFORMDISTRIBUTION", m_uniformDistribution);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "EMITONSURFACE", m_emitOnSurface);
    SetUint(shader, "NORMALDIRECTIONMODE", static_cast<uint32_t>(m_normalDirectionMode));
    SetInt(shader, "MAXSPAWNCOUNT", MaxSpawnCountOf(m_maxParticleCount.m_currentValue));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("PARENTMOTIONDIRECTION"))
        param->Set(m_parentMotionDirection);
    SetFloat(shader, "SIZE", m_size.m_currentValue);
    SetFloat(shader, "INITIALVELOCITYAMOUNT", m_emissionVelocity.m_currentValue);
    BindEmissionColour(ctx, &shader);
    SetUint(shader, "BASERANDOMSEED", BaseRandomSeedAt(ctx.m_time, repeatable));
    SetUint(shader, "USEREPEATABLERANDOMS", repeatable ? 1u : 0u);
    SetUint(shader, "NUMPARTICLES", buffers.m_capacity);
    shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
}

// Clears bindings after a dispatch. Direct3D 11 does not allow a buffer to be bound for reading
// and writing at once, so an output left here would clash with a later pass that reads it. Inputs
// that one pass binds for itself are cleared by that pass.
void ParticleGPUPrimitiveEmitterNode::UnbindParticleBuffers(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER"})
        SetWritable(shader, semantic, nullptr);
    SetReadable(shader, "RESPAWNLISTBUFFER", nullptr);
    SetReadable(shader, "COUNTERBUFFER", nullptr);
}

void ParticleGPUPrimitiveEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    // An inactive emitter returns before m_previousPosition is touched, so the next emission
    // measures its move from where the last one took place.
    if (!shader || m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    const Core::Matrix saved = ctx.m_worldMatrix;
    // The emitter is placed relative to the buffer set, so motion that both share does not count
    // as emitter motion below.
    ctx.m_worldMatrix = RelativeTo(m_worldMatrix, buffers.m_worldMatrix);
    ctx.UpdateWorldMatrices();

    const Core::Vector3 position = ctx.m_worldMatrix.GetTranslation();
    m_parentMotionDirection =
        BlendMotionDirection(m_parentMotionDirection, position - m_previousPosition, ctx.m_timeStep);
    // Stored after the blend, which needs the old value; the other way round every move would be
    // zero.
    m_previousPosition = position;

    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    const uint32_t n = m_frameEmissionCount;
    // When something is missing or the frame emits nothing, the dispatch is skipped, but the
    // matrix is still restored and AdvanceEmissionMatrices still runs.
    if (counter && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, PositionTechnique(m_emitterType)))
    {
        SetParameters(ctx, buffers, *shader);
        DispatchEmission(ctx, buffers, *shader, n);
        UnbindParticleBuffers(*shader);
    }
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
    // Also needed when no dispatch ran and UnbindParticleBuffers was not called: the lease ends
    // with this function, and the shader should not keep its buffer.
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

void ParticleGPUPrimitiveEmitterNode::EmitFromParticles(RenderContext& ctx, ParticleBufferSet& buffers,
                                                        D3D11::StructuredBuffer* sourceList,
                                                        D3D11::DrawIndirectArgumentBuffer* arguments)
{
    EmitFromParticleList(ctx, buffers, sourceList, arguments);
}

void ParticleGPUPrimitiveEmitterNode::EmitFromParticleList(RenderContext& ctx, ParticleBufferSet& buffers,
                                                           D3D11::StructuredBuffer* sourceList,
                                                           D3D11::DrawIndirectArgumentBuffer* arguments)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        // The inner block ends this scope before AdvanceEmissionMatrices, the order EmitParticles
        // keeps by hand.
        const WorldMatrixScope local(ctx, m_localTransform);
        m_budgetHighWaterMark = buffers.m_capacity;
        if (sourceList && arguments && SelectTechnique(*shader, "EmitFromParticles"))
        {
            SetParameters(ctx, buffers, *shader);
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "RESPAWNFROMPARTICLELISTBUFFER", sourceList);
            // Whole groups run; the threads past the list's end read nothing.
            SetUint(*shader, "RESPAWNFROMPARTICLELISTSIZE", sourceList->m_elementCount);
            // The group count is read from `arguments` on the GPU, so the CPU need not know how
            // many pairs were written.
            shader->DispatchIndirect(ctx, *arguments);
            SetReadable(*shader, "RESPAWNFROMPARTICLELISTBUFFER", nullptr);
            UnbindParticleBuffers(*shader);
        }
    }
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUPrimitiveEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Nothing to do when the follow weight is at or below the threshold and the emission velocity
    // is close to zero. The absolute value keeps a negative velocity working.
    if (m_parentTransformWeight.m_currentValue <= kFollowThreshold &&
        std::fabs(m_emissionVelocity.m_currentValue) < kFollowThreshold)
        return;
    if (m_emitterActive.m_currentValue < kFollowActiveThreshold)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        if (SelectTechnique(*shader, VelocityTechnique(m_emitterType)))
        {
            SetParameters(ctx, buffers, *shader);
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetReadable(*shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
            SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property);
            SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            DispatchFollowPass(ctx, buffers, *shader, m_parentTransformRandomness.m_currentValue, m_lifeCoefficients);
            UnbindParticleBuffers(*shader);
            // These three inputs belong to the follow pass alone and UnbindParticleBuffers does
            // not cover them. Left bound, they would clash with the next pass that writes the same
            // buffers.
            SetReadable(*shader, "POSITIONLIFEBUFFER", nullptr);
            SetReadable(*shader, "VELOCITYTIMEBUFFER", nullptr);
            SetReadable(*shader, "PROPERTYBUFFER", nullptr);
        }
        ctx.m_objectDeformContext = {};
    }
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
