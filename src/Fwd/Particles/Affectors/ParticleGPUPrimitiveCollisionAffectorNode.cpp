/*
 * Runs one compute dispatch that writes corrected particle positions into a newly leased buffer,
 * which then replaces the old position buffer in the ParticleBufferSet. ApplyCollisions drives it
 * all: it binds the shape's matrix with its inverse, the shared collision parameters and the
 * output, dispatches, swaps the buffers and finally emits the collision events. The swap happens
 * only after a dispatch, so a missing technique or a failed lease leaves the set with its old
 * positions. The shape itself is described to the shader by matrices and a type number, not by
 * geometry.
 */
#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveCollisionAffectorNode.h"

#include <utility>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleShadingParams.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePrimitiveCollisionShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Stride of one position-and-life element, room for four 32-bit floats. The leased buffer takes
// the place of m_positionLife, so both need the same stride.
constexpr uint32_t kPositionBytes = 16;

} // namespace

ParticleGPUPrimitiveCollisionAffectorNode::ParticleGPUPrimitiveCollisionAffectorNode()
    : AffectorEffect("ParticleGPUPrimitiveCollisionAffectorNode/primitiveCollisionShader", kShaderName,
                     EmbeddedEffectText::kParticlePrimitiveCollisionShaderSource),
      CollisionAffectorState(1.0f, ParticleCollisionEvents::DispatchSource::kGenerateDrawCall)
{
}

ParticleGPUPrimitiveCollisionAffectorNode::~ParticleGPUPrimitiveCollisionAffectorNode() = default;

// The base appends behind this node's own input and sees only the room that is left; the result is
// the sum of both counts.
int32_t ParticleGPUPrimitiveCollisionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_collisionEventInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUPrimitiveCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    AppendEnvelopes(out, capacity, count);
    return count;
}

Core::Matrix ParticleGPUPrimitiveCollisionAffectorNode::GetShapeTransform(const Scenegraph::BaseNode* system) const
{
    return InSystemSpace(m_worldMatrix, system);
}

void ParticleGPUPrimitiveCollisionAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (IsLifeEffectOff(m_lifeEffectCoeffs))
        return;
    BaseShader* shader = GetCurrentShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    // All requirements are checked before the context or the shader is touched, so the early
    // returns have nothing to restore.
    if (!shader || !cache || !buffers.m_positionLife)
        return;
    ctx.m_currentRenderLayer = nullptr;
    const float savedTime = ctx.m_time;
    const float savedTimeStep = ctx.m_timeStep;

    const Core::Matrix shape = GetShapeTransform(buffers.m_system);
    Core::Matrix inverse;
    inverse.Invert(shape, false);
    shader->SetMatrixParam("OBJWORLD", shape);
    shader->SetMatrixParam("OBJWORLDINVERSE", inverse);
    SetUint(*shader, "PRIMITIVETYPE", m_primitiveType);
    SetUint(*shader, "INVERTED", m_inverted);
    // The sizes stay 1 because the node's scale is already in OBJWORLD: a node scaled by 3 turns
    // the radius 1 into 3. A real size passed here would be counted twice.
    ParticleShadingParams::SetVector(*shader, "BOXSIZE", Core::Vector3(1.0f, 1.0f, 1.0f));
    SetFloat(*shader, "SPHERERADIUS", 1.0f);
    ParticleShadingParams::SetVector(*shader, "CYLINDERSIZE", Core::Vector3(1.0f, 1.0f, 1.0f));
    BindCollisionParams(*this, ctx, buffers, *shader);

    {
        ComputeProfileLabel label("PrimitiveCollisionAffector");
        D3D11::ShaderTechnique* technique = shader->GetTechniqueByName(kTechnique);
        // Without the technique nothing would write the new buffer, so the
        // positions stay where they are.
        D3D11::StructuredBufferLease next = technique
                                                ? cache->LeaseStructuredBuffer(buffers.m_capacity, kPositionBytes,
                                                                               false, false)
                                                : D3D11::StructuredBufferLease();
        const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
        if (next && grid.m_groups > 0)
        {
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", next);
            SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
            shader->SetTechnique(technique);
            shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
            // Direct3D 11 does not keep a buffer bound for reading while it is bound for writing,
            // so the output is unbound before it becomes the set's position buffer.
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", nullptr);
            buffers.m_positionLife = std::move(next);
        }
        else
            next.Reset();
        // The emitter spawns from the collided positions.
        EmitCollisionEvents(ctx, buffers, *shader);
    }
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedTimeStep;
}

} // namespace Halvenmark::Fwd
