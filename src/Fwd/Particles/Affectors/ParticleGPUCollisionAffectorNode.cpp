/*
 * Runs the collision pass, which moves particles against the triangles of linked objects.
 * ApplyCollisions has the collision database generated first, because BindCollision hands its
 * buffers and sizes to the effect. It then dispatches into a leased position buffer that replaces
 * the set's own only if the dispatch took place. Event handling brackets this work, with Setup
 * before the dispatch and Emit after the swap. At the end the effect's slots are cleared, since
 * the effect can outlive the buffers bound to it.
 */
#include "Fwd/Particles/Affectors/ParticleGPUCollisionAffectorNode.h"

#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUEventNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleCollisionAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Element size of the leased position buffer. It has to agree with the set's own position buffer,
// which the lease replaces.
constexpr uint32_t kPositionLifeBytes = 16;

} // namespace

ParticleGPUCollisionAffectorNode::ParticleGPUCollisionAffectorNode()
{
    m_objectNodeInput.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    m_collisionEventInput.AddAllowedNodeType(ParticleGPUEventNode::m_nodeTypeId);
    // Without render services the default shader stays null, and collision passes return early
    // unless an effect has been assigned.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader =
            services->SharedEffect("ParticleGPUCollisionAffectorNode/collisionAffectorShader", kShaderName,
                                   EmbeddedEffectText::kParticleCollisionAffectorShaderSource);
}

ParticleGPUCollisionAffectorNode::~ParticleGPUCollisionAffectorNode()
{
    m_collisionDatabase.ReleaseBuffers();
    m_defaultShader.Reset();
}

void ParticleGPUCollisionAffectorNode::ResetState()
{
    ParticleGPUAffectorNode::ResetState();
    m_collisionDatabase.ReleaseBuffers();
}

int32_t ParticleGPUCollisionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_collisionEventInput);
    // The base continues behind this node's two inputs and sees only the room that is left: with a
    // capacity of 10 it gets out + 2 and 8.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_collisionVelocityScale);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_pointCollisionRadius);
    return count;
}

void ParticleGPUCollisionAffectorNode::BindCollision(RenderContext& ctx, ParticleBufferSet& buffers,
                                                     BaseShader& shader)
{
    // The grid size, triangle count and buffers must come from the same generated state, so this
    // runs after Generate in the pass.
    const ObjectCollisionDatabase& db = m_collisionDatabase;
    SetWritable(shader, "RWRESPAWNOFFSETBUFFER", buffers.m_respawnOffset);
    SetReadableVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", db.m_triangleOffsetCountBuffer);
    SetReadable(shader, "OBJECTBOUNDSBUFFER", db.m_objectBoundsBuffer.Get());
    SetReadable(shader, "TRIANGLEINDEXBUFFER", db.m_triangleIndexBuffer.Get());
    SetReadable(shader, "TRIBUFFER", db.m_triangleBuffer.Get());
    SetUint(shader, "LEVELSIZE", db.m_gridSize);
    SetUint(shader, "NUMTRIANGLES", db.m_numTriangles);
    SetInt(shader, "FLIPNORMALS", m_flipNormals);
    SetInt(shader, "DOUBLESIDEDNORMALS", m_doubleSided);
    SetFloat(shader, "COLLISIONVELOCITYSCALE", m_collisionVelocityScale.m_currentValue);
    SetFloat(shader, "POINTCOLLISIONRADIUS", m_pointCollisionRadius.m_currentValue);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
}

void ParticleGPUCollisionAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The pass is skipped only if all four coefficients are below 0.001: {0, 0, 0, 0.5} still
    // runs, {0.0005, 0, 0, 0} does not. A NaN coefficient fails the comparison and so keeps the
    // pass running.
    bool curveOff = true;
    for (float coeff : m_lifeEffectCoeffs)
        curveOff = curveOff && coeff < kMinLifeEffect;
    if (curveOff)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    D3D11::RenderTargetCache* cache = RenderCache();
    // Without the cache there is no buffer to write into, so the pass gives up before paying for
    // the triangle gathering.
    if (!shader || !cache)
        return;
    m_collisionDatabase.Generate(ctx, m_objectNodeInput, m_dynamicCollisionObjects != 0);
    // No triangle buffer means nothing to collide with. Leaving here, ahead of all binding and
    // event setup, means there is nothing to undo.
    if (!m_collisionDatabase.m_triangleBuffer)
        return;

    const ParticleAffectorLocalSpace space(ctx, m_worldMatrix);
    ComputeProfileLabel label(kTechnique);
    BindParticleBuffers(buffers, *shader);
    // Setup and Emit form a pair around the dispatch. No path below returns between them, even
    // when the lease fails or the technique is absent.
    m_events.Setup(ctx, m_collisionEventInput, buffers, *shader);
    BindCollision(ctx, buffers, *shader);

    // The effect reads the current positions and writes the collided ones
    // into a fresh buffer, which then becomes the set's.
    D3D11::StructuredBufferLease collided =
        cache->LeaseStructuredBuffer(buffers.m_capacity, kPositionLifeBytes, false, false);
    // Records that the leased buffer was really written; a lease alone does not make its contents
    // usable as positions.
    bool ran = false;
    if (collided)
    {
        SetWritable(*shader, "RWPOSITIONLIFEBUFFER", collided);
        const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
        // A set without slots has no groups and is not dispatched. As an example of the usual
        // case, 128,000 slots at 64 a group give 2,000 groups in one row.
        if (grid.m_groups > 0 && SelectTechnique(*shader, kTechnique))
        {
            SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
            shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
            ran = true;
        }
        // Both position slots are released before the swap: the written buffer is about to become
        // the one later passes read, and the old one is about to leave the set.
        SetWritable(*shader, "RWPOSITIONLIFEBUFFER", nullptr);
        SetReadable(*shader, "POSITIONLIFEBUFFER", nullptr);
    }
    if (ran)
        buffers.m_positionLife = std::move(collided);
    // An effect without the technique wrote nothing: the positions stay.
    collided.Reset();
    // Emit comes after the swap, so the set it receives already holds the collided positions.
    m_events.Emit(ctx, buffers, *shader);
    // The database's buffers are its own; the effect keeps no hold on them.
    for (const char* semantic : {"OBJECTBOUNDSBUFFER", "TRIANGLEINDEXBUFFER", "TRIBUFFER"})
        SetReadable(*shader, semantic, nullptr);
    // The grid offsets are a volume texture and need the volume setter, which is why they are not
    // in the loop above.
    SetReadableVolume(*shader, "TRIANGLEOFFSETCOUNTBUFFER", nullptr);
    // Write slots are cleared so that the effect no longer holds these buffers for writing when a
    // later pass wants to read them.
    for (const char* semantic : {"RWVELOCITYTIMEBUFFER", "RWPROPERTYBUFFER", "RWCOLOURBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER", "RWRESPAWNLISTBUFFER"})
        SetWritable(*shader, semantic, nullptr);
}

} // namespace Halvenmark::Fwd
