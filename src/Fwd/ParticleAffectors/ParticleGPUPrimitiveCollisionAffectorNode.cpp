/*
 * Pushes particles out of, or keeps them inside, a unit shape by running a compute pass that
 * writes a whole new position buffer. ApplyCollisions places the shape in the particle system's
 * space, fills the effect's parameters, dispatches over the full capacity and then swaps the new
 * buffer into the buffer set. The buffer set therefore changes hands in mid-frame: a pointer to
 * its position buffer taken before the pass is stale after it. The remaining methods add this
 * node's input and envelopes to those of the base.
 */
#include "Fwd/ParticleAffectors/ParticleGPUPrimitiveCollisionAffectorNode.h"

#include <algorithm>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleGPUShadingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePrimitiveCollisionShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

BaseShader* g_primitiveCollisionShader = nullptr;

// One float4 per particle: the position in xyz and the remaining life in w, 4 x 4 bytes.
constexpr uint32_t kPositionBytes = 16;

// An effect without the semantic is left alone, so an effect assigned by the document may omit
// parameters it has no use for.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void SetMatrix(BaseShader& shader, const char* semantic, const Core::Matrix& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

} // namespace

// The coefficients weight a cubic Bezier curve, so when all four are below the threshold the curve
// stays below it for the whole life. The test is signed: {-2, 0, 0, 0} counts as off, while {0, 0,
// 0.5, 0} is on because of one value. A NaN fails the comparison and so counts as on.
bool CollisionLifeEffectIsOff(const float (&coeffs)[4])
{
    return std::all_of(coeffs, coeffs + 4,
                       [](float c) { return c < ParticleGPUPrimitiveCollisionAffectorNode::kMinLifeEffect; });
}

void BindCollisionParams(ParticleGPUAffectorNode& affector, ParticleBufferSet& buffers, BaseShader& shader,
                         float radius, float velocityScale)
{
    affector.BindParticleBuffers(buffers, shader);
    SetFloat(shader, "COLLISIONVELOCITYSCALE", velocityScale);
    // Written as "not greater" so that a NaN radius is 0 as well.
    SetFloat(shader, "PARTICLECOLLISIONRADIUS", radius > 0.0f ? radius : 0.0f);
    // The event values are written on each call because the effect can be shared between nodes and
    // would otherwise keep what was last set on it.
    SetUint(shader, "COLLISIONEVENTTYPE", 0);
    SetUint(shader, "COLLISIONEVENTEMITTER", 0);
    SetWritable(shader, "RWCOLLISIONEMITINDEXBUFFER", nullptr);
}

ParticleGPUPrimitiveCollisionAffectorNode::ParticleGPUPrimitiveCollisionAffectorNode()
    : AffectorEffect(g_primitiveCollisionShader, kShaderName,
                     EmbeddedEffectText::kParticlePrimitiveCollisionShaderSource),
      m_eventDispatchArgs(Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer))
{
    m_collisionEventInput.AddAllowedNodeType(ParticleGPUEventNode::m_nodeTypeId);
    (void)m_eventDispatchArgs->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr);
}

// Defined here, where the argument buffer's type is complete; the header only forward-declares it.
ParticleGPUPrimitiveCollisionAffectorNode::~ParticleGPUPrimitiveCollisionAffectorNode() = default;

// The node's own input takes the first place and the base fills what is left: with room for five,
// the base gets out + 1 and a capacity of four.
int32_t ParticleGPUPrimitiveCollisionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_collisionEventInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

// The base starts at index 0 here, the reverse of GetInputs, and its count is where the two
// envelopes continue.
int32_t ParticleGPUPrimitiveCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_particleCollisionRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_collisionVelocityScale);
    return count;
}

// With no rotation or scale, a node at x = 5 and a system at x = 2 put the shape at x = 3 for the
// particles.
Core::Matrix ParticleGPUPrimitiveCollisionAffectorNode::GetShapeTransform(const Scenegraph::BaseNode* system) const
{
    return InSystemSpace(m_worldMatrix, system);
}

void ParticleGPUPrimitiveCollisionAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Each early return comes before the context or the buffer set is touched, so a skipped pass
    // leaves the positions as they were.
    if (CollisionLifeEffectIsOff(m_lifeEffectCoeffs))
        return;
    BaseShader* shader = GetCurrentShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !buffers.m_positionLife)
        return;
    ctx.m_currentRenderLayer = nullptr;
    // Put back on the way out, whatever happens in between; the render layer cleared above stays
    // null.
    const float savedTime = ctx.m_time;
    const float savedTimeStep = ctx.m_timeStep;

    const Core::Matrix shape = GetShapeTransform(buffers.m_system);
    Core::Matrix inverse;
    inverse.Invert(shape, false);
    SetMatrix(*shader, "OBJWORLD", shape);
    SetMatrix(*shader, "OBJWORLDINVERSE", inverse);
    SetUint(*shader, "PRIMITIVETYPE", m_primitiveType);
    SetUint(*shader, "INVERTED", m_inverted);
    // The sizes are fixed at 1 because the node's scale is already part of OBJWORLD. Passing a
    // real size here as well would scale the shape twice.
    SetVector(*shader, "BOXSIZE", Core::Vector3(1.0f, 1.0f, 1.0f));
    SetFloat(*shader, "SPHERERADIUS", 1.0f);
    SetVector(*shader, "CYLINDERSIZE", Core::Vector3(1.0f, 1.0f, 1.0f));
    BindCollisionParams(*this, buffers, *shader, m_particleCollisionRadius.m_currentValue,
                        m_collisionVelocityScale.m_currentValue);

    {
        ComputeProfileLabel label("PrimitiveCollisionAffector");
        D3D11::ShaderTechnique* technique = shader->GetTechniqueByName(kTechnique);
        // Without the technique nothing would write the new buffer, so the
        // positions stay where they are.
        D3D11::StructuredBuffer* next =
            technique ? cache->GetStructuredBuffer(buffers.m_capacity, kPositionBytes, false, false) : nullptr;
        // Sized by capacity and not by the number of living particles: the new buffer replaces the
        // old one entirely, so each slot needs a value.
        const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
        if (next && grid.m_groups > 0)
        {
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", next);
            SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
            shader->SetTechnique(technique);
            shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
            // Unbound before the buffer is handed on, since D3D11 does not allow a resource to be
            // bound for writing and reading at once.
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", nullptr);
            // The old positions are given back only after the dispatch has been issued, and the
            // buffer set then holds the new buffer in their place. If no dispatch runs, the new
            // buffer is the one unlocked, so exactly one of the two stays held.
            cache->UnlockEntry(cache->m_structuredBuffers, buffers.m_positionLife);
            buffers.m_positionLife = next;
        }
        else if (next)
            cache->UnlockEntry(cache->m_structuredBuffers, next);
    }
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedTimeStep;
}

} // namespace Halvenmark::Fwd
