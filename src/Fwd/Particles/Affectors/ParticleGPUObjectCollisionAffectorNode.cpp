/*
 * Runs a particle system's collision pass against a triangle octree. ApplyCollisions picks the
 * octree of a linked octree node if there is one, and otherwise has PrepareOwnOctree build the
 * node's own inside the box from GetCollisionBox. It then binds octree and collision parameters to
 * one effect, dispatches over the particle buffers and lets the same effect raise the collision
 * events. The own octree is kept between passes through m_octreeBuilt, which ResetState clears,
 * unless the objects are marked dynamic.
 */
#include "Fwd/Particles/Affectors/ParticleGPUObjectCollisionAffectorNode.h"

#include <algorithm>

#include "Core/Math/BoundingBox.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleObjectCollisionAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// The octree object exists from construction on, so GetOwnOctree can dereference it at once; its
// contents come with the first PrepareOwnOctree that finds a box.
ParticleGPUObjectCollisionAffectorNode::ParticleGPUObjectCollisionAffectorNode()
    : AffectorEffect("ParticleGPUObjectCollisionAffectorNode/objectCollisionShader", kShaderName,
                     EmbeddedEffectText::kParticleObjectCollisionAffectorShaderSource),
      CollisionAffectorState(1.0f, ParticleCollisionEvents::DispatchSource::kEffectTechnique),
      m_triangleOctree(std::make_unique<TriangleOctree>())
{
    m_objectNodesInput.AddAllowedNodeType(ObjectNode::m_nodeTypeId);
    m_triangleOctreeInput.AddAllowedNodeType(TriangleOctreeNode::m_nodeTypeId);
    m_boundingBoxInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

// Defaulted here and not in the header, which only forward declares TriangleOctree: the unique_ptr
// needs the complete type to delete it.
ParticleGPUObjectCollisionAffectorNode::~ParticleGPUObjectCollisionAffectorNode() = default;

void ParticleGPUObjectCollisionAffectorNode::ResetState()
{
    ParticleGPUAffectorNode::ResetState();
    if (m_triangleOctree)
        m_triangleOctree->ReleaseBuffers();
    // With the flag down, PrepareOwnOctree cannot take its early return and must generate again.
    m_octreeBuilt = false;
}

int32_t ParticleGPUObjectCollisionAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_objectNodesInput),
                                   static_cast<Core::NodeInput*>(&m_triangleOctreeInput),
                                   static_cast<Core::NodeInput*>(&m_collisionEventInput),
                                   static_cast<Core::NodeInput*>(&m_boundingBoxInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base writes behind this node's entries and gets just the room they left, so the result
    // is the total of both.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUObjectCollisionAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    AppendEnvelopes(out, capacity, count);
    return count;
}

TriangleOctree* ParticleGPUObjectCollisionAffectorNode::FindExternalOctree() const
{
    // With nothing linked, the cast of a null pointer gives null again and the test below covers
    // both cases.
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_triangleOctreeInput.GetNode(0));
    if (!linked || !linked->IsAKindOf(TriangleOctreeNode::m_nodeTypeId))
        return nullptr;
    auto* node = dynamic_cast<TriangleOctreeNode*>(linked);
    return node ? node->GetTriangleOctree() : nullptr;
}

bool ParticleGPUObjectCollisionAffectorNode::GetObjectBox(Core::Matrix& box) const
{
    // The output is the identity from the start, so a caller that gets false still holds a usable
    // matrix.
    box = Core::Matrix();
    Core::BoundingBox bounds;
    for (int32_t i = 0; i < m_objectNodesInput.GetNumNodes(); ++i)
    {
        auto* object = dynamic_cast<Scenegraph::BaseNode*>(m_objectNodesInput.GetNode(i));
        if (!object || !object->IsAKindOf(ObjectNode::m_nodeTypeId))
            continue;
        Core::BoundingBox local;
        Core::BoundingBox world;
        // Each object's local bounds go through its own world matrix first, so objects with
        // different transforms are merged in one common space.
        Core::TransformBoundingBox(world, object->GetBoundingBox(local), object->m_worldMatrix);
        bounds.min = Core::Vector3(std::min(bounds.min.x, world.min.x), std::min(bounds.min.y, world.min.y),
                                   std::min(bounds.min.z, world.min.z));
        bounds.max = Core::Vector3(std::max(bounds.max.x, world.max.x), std::max(bounds.max.y, world.max.y),
                                   std::max(bounds.max.z, world.max.z));
    }
    // An empty box would map the cube onto infinities: no box at all.
    if (!(bounds.max.x > bounds.min.x))
        return false;
    const Core::Vector3 margin(kBoxMargin, kBoxMargin, kBoxMargin);
    const Core::Vector3 lo = bounds.min - margin;
    const Core::Vector3 hi = bounds.max + margin;
    // Half the extent goes on the diagonal and the centre into the last row, as vectors multiply
    // from the left. With world bounds of 1 to 3 in x, the margin gives 0.5 to 3.5, a scale of 1.5
    // and an offset of 2: -1 maps to 0.5 and 1 maps to 3.5.
    box.m[0][0] = (hi.x - lo.x) * 0.5f;
    box.m[1][1] = (hi.y - lo.y) * 0.5f;
    box.m[2][2] = (hi.z - lo.z) * 0.5f;
    box.m[3][0] = (hi.x + lo.x) * 0.5f;
    box.m[3][1] = (hi.y + lo.y) * 0.5f;
    box.m[3][2] = (hi.z + lo.z) * 0.5f;
    return true;
}

bool ParticleGPUObjectCollisionAffectorNode::GetCollisionBox(Core::Matrix& box) const
{
    if (auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_boundingBoxInput.GetNode(0)))
    {
        // A linked node wins over the objects' bounds, and its matrix is taken as it stands, with
        // no margin added.
        box = linked->m_worldMatrix;
        return true;
    }
    return GetObjectBox(box);
}

bool ParticleGPUObjectCollisionAffectorNode::PrepareOwnOctree(RenderContext& ctx)
{
    // A kept build stays; a first build that found nothing (geometry not
    // ready yet) is tried again on the next pass.
    if (m_octreeBuilt && !m_dynamicCollisionObjects && m_triangleOctree->IsBuilt())
        return true;
    Core::Matrix box;
    if (!GetCollisionBox(box))
        return false;
    // Generate has no box argument; the box reaches it as the context's world matrix. The caller's
    // matrix is kept here and put back after the build, and each change needs UpdateWorldMatrices
    // to bring the derived matrices along.
    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    ctx.m_worldMatrix = box;
    ctx.UpdateWorldMatrices();
    // A full build replaces the last one, writing over its resources where
    // their sizes still fit.
    m_octreeBuilt = m_triangleOctree->Generate(ctx, &m_objectNodesInput, true);
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
    // The answer comes from the octree itself, while the flag keeps what Generate reported; the
    // early return above asks for both.
    return m_triangleOctree->IsBuilt();
}

void ParticleGPUObjectCollisionAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Tested before any octree work, so an affector whose life effect is off costs no build.
    if (IsLifeEffectOff(m_lifeEffectCoeffs))
        return;
    TriangleOctree* external = FindExternalOctree();
    BaseShader* shader = GetCurrentShader();
    // Object links matter just for the own octree: with a linked octree the pass runs even when no
    // object is linked.
    if (!shader || (!external && m_objectNodesInput.GetNumNodes() == 0))
        return;
    // Nothing to collide with: an own octree without a box or triangles, or
    // a linked octree that holds no build.
    if (external ? !external->IsBuilt() : !PrepareOwnOctree(ctx))
        return;
    TriangleOctree& octree = external ? *external : *m_triangleOctree;
    // Cleared for the passes below and, unlike the time values, not put back at the end.
    ctx.m_currentRenderLayer = nullptr;
    // Time and time step are kept across the binding, the dispatch and the event pass, and
    // restored last, so that later users of the context see the values it came with. The early
    // returns above need no restore, as they leave before this point.
    const float savedTime = ctx.m_time;
    const float savedTimeStep = ctx.m_timeStep;

    octree.SetShaderParameters(shader);
    BindCollisionParams(*this, ctx, buffers, *shader);
    {
        ComputeProfileLabel label("ObjectCollisionAffector");
        const DispatchGrid grid = GetDispatchGrid(buffers.m_capacity);
        // A grid without groups or an effect without the technique skips the dispatch, but the
        // event pass and the unbinding after this block still run.
        if (grid.m_groups > 0 && SelectTechnique(*shader, kTechnique))
        {
            SetUint(*shader, "DISPATCHGROUPCOUNT", grid.m_groups);
            shader->Dispatch(ctx, grid.m_groups, grid.m_rows, 1);
        }
    }
    // The effect's own technique turns the event count into the emitter's
    // dispatch.
    EmitCollisionEvents(ctx, buffers, *shader);
    // A rebuild frees the octree's resources; the effect keeps none.
    TriangleOctree::ClearShaderParameters(shader);
    ctx.m_time = savedTime;
    ctx.m_timeStep = savedTimeStep;
}

} // namespace Halvenmark::Fwd
