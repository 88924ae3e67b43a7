/*
 * Pulls particles towards the surfaces of linked objects with one compute dispatch per force pass.
 * ApplyForces first rules out passes without effect, then has the collision database gather the
 * objects' triangles, resolves a mesh description, and hands both to BindAttraction before
 * dispatching. Afterwards it clears the mesh and database bindings again, since the effect can be
 * shared and outlives the pass. The order is fixed: BindAttraction reads the database as it
 * stands, so the database must be generated before it.
 */
#include "Fwd/Particles/Affectors/ParticleGPUMeshAttractorNode.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshAttractorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// The deform context's first UV set, in the description's role slots.
constexpr int32_t kFirstUvRole = 5;
// Roles count from one, hence the minus one: role 5 lies four slots after kFirstRoleSlot.
constexpr int32_t kUvSlot = ObjectGeometryDesc::kFirstRoleSlot + kFirstUvRole - 1;

} // namespace

ParticleGPUMeshAttractorNode::ParticleGPUMeshAttractorNode()
{
    // Plain objects are listed once more, as the document's inputs expect.
    m_objectNodesInput.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    // Without render services the shared effect stays empty, and ApplyForces then returns early
    // unless m_activeShader has been set.
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUMeshAttractorNode/meshAttractorShader", kShaderName,
                                                  EmbeddedEffectText::kParticleMeshAttractorShaderSource);
}

ParticleGPUMeshAttractorNode::~ParticleGPUMeshAttractorNode()
{
    m_collisionDatabase.ReleaseBuffers();
    m_defaultShader.Reset();
}

int32_t ParticleGPUMeshAttractorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodesInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUMeshAttractorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first here, while GetInputs puts the node's own input first. The
    // order of the list below fixes the positions of the six envelopes, so reordering it changes
    // what a caller finds at an index.
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_randomness, &m_radius, &m_velocityScale, &m_weight, &m_stickiness, &m_colourWeight})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// One linked object inside its window is enough. Without links, or when the links yield no node,
// the affector is inactive.
bool ParticleGPUMeshAttractorNode::IsActiveFor(RenderContext& ctx)
{
    for (int32_t i = 0; i < m_objectNodesInput.GetNumNodes(); ++i)
    {
        const Core::BaseNode* linked = m_objectNodesInput.GetNode(i);
        if (linked && Scenegraph::IsInWindowAt(Scenegraph::TimeRangeNodeOf(*linked), ctx.m_time))
            return true;
    }
    return false;
}

// Binds the reciprocal, so a stickier setting gives a smaller value: 0.5 becomes 2 and 4 becomes
// 0.25. The threshold keeps zero out of the division; a setting of exactly kMinStickiness, or a
// negative one, also gets kLooseStickiness.
float ParticleGPUMeshAttractorNode::StickinessParameter(float stickiness)
{
    return stickiness > kMinStickiness ? 1.0f / stickiness : kLooseStickiness;
}

// Expects a database generated in this pass and a mesh with positions; the caller checks both. The
// MESH parameters describe that one resolved geometry, while the grid, bounds and triangle list
// parameters come from the database.
void ParticleGPUMeshAttractorNode::BindAttraction(BaseShader& shader, const ObjectGeometryDesc& mesh,
                                                  ParticleBufferSet& buffers)
{
    const ObjectCollisionDatabase& db = m_collisionDatabase;
    SetFloat(shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "BARYRANDOMNESS", kBaryRandomness);
    SetFloat(shader, "VELOCITYSCALE", m_velocityScale.m_currentValue);
    SetFloat(shader, "WEIGHT", m_weight.m_currentValue);
    SetFloat(shader, "STICKINESS", StickinessParameter(m_stickiness.m_currentValue));
    BindLifeEffectCoeffs(shader, m_lifeEffectCoeffs);
    SetReadable(shader, "MESHVERTEXBUFFER", mesh.m_buffers[ObjectGeometryDesc::kPositionSlot]);
    SetReadable(shader, "MESHUVBUFFER", mesh.m_buffers[kUvSlot]);
    SetReadable(shader, "MESHTRIANGLEBUFFER", mesh.m_buffers[ObjectGeometryDesc::kIndexSlot]);
    SetUint(shader, "MESHTRIANGLECOUNT", mesh.m_triangleCount);
    shader.SetMatrixParam("MESHWORLD", mesh.m_worldMatrix);
    SetReadableVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", db.m_triangleOffsetCountBuffer);
    SetReadableVolume(shader, "CLOSESTPOINTBUFFER", db.m_closestPointBuffer);
    SetReadable(shader, "OBJECTBOUNDSBUFFER", db.m_objectBoundsBuffer.Get());
    SetReadable(shader, "TRIANGLEINDEXBUFFER", db.m_triangleIndexBuffer.Get());
    SetReadable(shader, "TRIBUFFER", db.m_triangleBuffer.Get());
    SetUint(shader, "LEVELSIZE", db.m_gridSize);
    SetUint(shader, "NUMTRIANGLES", db.m_numTriangles);
    SetInt(shader, "AFFECTORBLENDMODE", m_blendMode);
    // The null is set explicitly because the effect may be shared: a texture bound by another user
    // would otherwise stay in place.
    SetTexture(shader, "MESHTEXTURE", nullptr);
    SetFloat(shader, "MESHTEXTUREALPHATHRESHOLD", kNoAlphaThreshold);
    BindParticleBuffers(buffers, shader);
}

void ParticleGPUMeshAttractorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The curve counts as off when all its coefficients are under 0.001; a single larger one, as
    // in 0, 0, 0.2, keeps the pass running. This test and the weight test come before the database
    // is generated, so an affector without influence does not pay for gathering triangles.
    bool curveOff = true;
    for (float coeff : m_lifeEffectCoeffs)
        curveOff = curveOff && coeff < 0.001f;
    if (curveOff || m_weight.m_currentValue < kMinWeight)
        return;
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    // Runs again in each pass that gets this far, so the triangles follow objects that move or
    // change. If no triangle buffer exists afterwards, there is no surface to pull towards and the
    // pass ends.
    m_collisionDatabase.Generate(ctx, m_objectNodesInput, true);
    if (!m_collisionDatabase.m_triangleBuffer)
        return;
    ObjectGeometryDesc mesh;
    // Resolving can succeed for a geometry that has no position buffer, so the slot is tested as
    // well.
    if (!m_objectNodesInput.ResolveAnyGeometry(mesh, ctx, true) || !mesh.m_buffers[ObjectGeometryDesc::kPositionSlot])
        return;
    // The particle system already runs the affector at its own local time,
    // so the context's time is left as it is given.
    const ParticleAffectorLocalSpace space(ctx, m_localTransform);
    BindAttraction(*shader, mesh, buffers);
    // The grid is sized by the capacity of the particle buffers, not by a count of live particles.
    const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
    SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
    // With no groups or no matching technique the dispatch is skipped, but control still reaches
    // the unbinding below.
    if (grid.m_groups > 0 && SelectTechnique(*shader, kTechnique))
        shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
    // The mesh and database buffers belong to others; the effect keeps no
    // hold on them past the pass.
    for (const char* semantic : {"MESHVERTEXBUFFER", "MESHUVBUFFER", "MESHTRIANGLEBUFFER", "OBJECTBOUNDSBUFFER",
                                 "TRIANGLEINDEXBUFFER", "TRIBUFFER"})
        SetReadable(*shader, semantic, nullptr);
    // The two volumes go through a different setter and cannot join the loop above. A mesh or
    // database buffer added to BindAttraction needs a matching null in one of these two places.
    SetReadableVolume(*shader, "TRIANGLEOFFSETCOUNTBUFFER", nullptr);
    SetReadableVolume(*shader, "CLOSESTPOINTBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
