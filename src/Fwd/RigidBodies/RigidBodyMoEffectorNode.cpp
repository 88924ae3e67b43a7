/*
 * Each pass over a cloner's clones picks a gate shader, builds collision shapes, makes or
 * refreshes the GPU bodies, and in the two dynamic modes solves them and writes the result back to
 * the clones. ApplyToClones drives this order, and the stages hand their results on through
 * members: the bodies take their radius from the shapes, and the solver then needs both. The solve
 * goes through a rigid-body root when that is the first parent, otherwise through the node's own
 * solver. ResetState drops bodies and shapes, so the next pass starts the simulation again from
 * the clones.
 */
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"
#include "Fwd/RigidBodies/RigidBodyNode.h"
#include "Fwd/RigidBodies/RigidBodyRootNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCloneAffectorsStaticShaderS;
extern const size_t kCloneAffectorsStaticShaderSSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::EmbeddedEffectText {
extern const char kCloneAffectorsShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

CloneAffectors::CloneAffectors()
    : m_shader(GeneratedProceduralShader::SharedTemplate("CloneAffectors/template", kShaderName,
                                                         EmbeddedEffectText::kCloneAffectorsShaderSource))
{
}

CloneAffectors::~CloneAffectors()
{
    m_shader.Reset();
}

RigidBodyMoEffectorNode::RigidBodyMoEffectorNode()
{
    // A filter entry is one class's own number, while GetNodeTypeId returns that number multiplied
    // by its base's, so the ids given here are factors of a node's id and not the whole of it.
    m_proceduralFalloff.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    m_rigidBodyAffectors.AddAllowedNodeType(RigidBodyForceAffectorNode::m_nodeTypeId);
    // The node's own type is in the list so that the bodies of one effector can collide with those
    // of another, which offers them through GetRigidBodySet.
    for (uint32_t prime : {RigidBodyNode::m_nodeTypeId, RigidBodyProceduralNode::m_nodeTypeId,
                           RigidBodyMeshNode::m_nodeTypeId, m_nodeTypeId})
        m_rigidBodyInputs.AddAllowedNodeType(prime);
}

RigidBodyMoEffectorNode::~RigidBodyMoEffectorNode()
{
    // A virtual call in a destructor resolves to this class, so this runs the ResetState below and
    // never an override.
    ResetState();
    m_cloneAffectors.reset();
    m_gateEffect.Reset();
}

int32_t RigidBodyMoEffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // m_dummyCollisionShapes is left out because GenerateClonedObjectShapes clears and refills it;
    // a link made there from outside would be lost.
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_rigidBodyInputs), static_cast<Core::NodeInput*>(&m_rigidBodyAffectors),
          static_cast<Core::NodeInput*>(&m_collisionShapes), static_cast<Core::NodeInput*>(&m_proceduralFalloff)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base writes behind the entries added here, so pointer and capacity move together: with 4
    // inputs added and room for 10, it gets the 6 slots from index 4 on.
    return count + Scenegraph::BaseMoEffectorNode::GetInputs(out + count, capacity - count);
}

int32_t RigidBodyMoEffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::BaseMoEffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_physics.m_friction, &m_physics.m_bounciness, &m_physics.m_density, &m_physics.m_spinX,
          &m_physics.m_spinY, &m_physics.m_spinZ, &m_gravity, &m_maxVelocity, &m_maxAngularVelocity, &m_dampening,
          &m_floorHeight})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void RigidBodyMoEffectorNode::SetClonedNodes(Scenegraph::BaseNode* const* nodes, int32_t count)
{
    // Each call replaces the whole list. The array holds plain pointers and keeps no node alive,
    // so the nodes must stay valid until the list is set again.
    m_clonedNodes.Clear();
    for (int32_t i = 0; i < count; ++i)
        m_clonedNodes.Add(nodes[i]);
}

void RigidBodyMoEffectorNode::ResetState()
{
    // Empty leases are what makes PrepareBodies take its creation path, so this is enough to
    // restart the simulation. The cloned node list and the compiled shaders survive.
    m_shapes.Release();
    m_rigidBodies.Reset();
    m_countBuffer.Reset();
}

void RigidBodyMoEffectorNode::RenderGizmo(Scenegraph::RenderContext& sceneCtx)
{
    if (!sceneCtx.m_renderCoreContext || !m_showRigidBodies || !m_rigidBodies || !m_countBuffer)
        return;
    m_solver.Visualise(static_cast<RenderContext&>(sceneCtx), m_rigidBodies.Get(), m_countBuffer.Get(),
                       m_shapes.Points(), m_shapes.Planes());
}

BaseShader* RigidBodyMoEffectorNode::PrepareGate(RenderContext& ctx)
{
    if (m_falloffMode != kFalloffProcedural)
    {
        // The effect is fetched once a device exists. Before that the result is null, and
        // ApplyToClones then skips the bodies but still runs the child effectors.
        if (!m_gateEffect && D3D11::GpuDevice())
            m_gateEffect = RenderServices::CurrentBuiltInEffect("RigidBodyMoEffectorNode/gateEffect",
                                                                EmbeddedEffectBlob::kCloneAffectorsStaticShaderS,
                                                                EmbeddedEffectBlob::kCloneAffectorsStaticShaderSSize);
        return m_gateEffect.Get();
    }
    if (!m_cloneAffectors)
        m_cloneAffectors = std::make_unique<CloneAffectors>();
    BaseShader* templateShader = m_cloneAffectors->GetShader();
    Scenegraph::BaseNode* procedural = nullptr;
    // The loop does not stop at the first match, so with several active procedural roots connected
    // the last one is used.
    for (int32_t i = 0; i < m_proceduralFalloff.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_proceduralFalloff.GetNode(i));
        if (node && node->HasActiveFlag() && node->IsActiveAt(m_localTime) &&
            node->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
            procedural = node;
    }
    if (procedural && templateShader)
    {
        // Compiling is costly, so the graph is compiled again only when the template or the graph
        // calls for it; the parameters below are bound on each call.
        if (m_proceduralFalloffShader.NeedsRebuild(templateShader, procedural))
            m_proceduralFalloffShader.CompileForInput(templateShader, procedural, false, true);
        if (m_proceduralFalloffShader.GetCompiledShader())
            m_proceduralFalloffShader.BindParams(ctx, nullptr, false);
    }
    return m_proceduralFalloffShader.GetCompiledShader();
}

void RigidBodyMoEffectorNode::GenerateClonedObjectShapes(RenderContext& ctx)
{
    // The cloned nodes are passed through an object input because GenerateObjects takes its
    // sources in that form. Emptying it first keeps nodes of an earlier pass from piling up.
    m_dummyCollisionShapes.ClearNodes();
    for (int32_t i = 0; i < m_clonedNodes.GetCount(); ++i)
    {
        Scenegraph::BaseNode* node = m_clonedNodes[i];
        if (node && m_dummyCollisionShapes.AllowsNodeType(node->GetNodeTypeId()))
            m_dummyCollisionShapes.AddNode(node);
    }
    m_shapes.GenerateObjects(ctx, m_dummyCollisionShapes, static_cast<uint32_t>(m_pointsPerFaceSqrt),
                             RigidBodyShapes::kMaxObjectShapes);
}

void RigidBodyMoEffectorNode::GenerateShapes(RenderContext& ctx)
{
    // A negative setting becomes 0 before the cast; -3 cast directly would turn into 4294967293
    // points per side.
    const uint32_t n = m_pointsPerFaceSqrt > 0 ? static_cast<uint32_t>(m_pointsPerFaceSqrt) : 0u;
    const bool connected = m_collisionShapes.GetNumNodes() > 0;
    // A type whose source is missing falls through to the primitive at the end. With
    // kInput3DObjects and nothing connected, for example, the first three tests fail and boxes are
    // generated, since the type is not kSpheres.
    if (connected && m_shapeType == kInput3DObjects)
        m_shapes.GenerateObjects(ctx, m_collisionShapes, n, RigidBodyShapes::kMaxObjectShapes);
    else if (connected && m_shapeType == kChunked3DObject)
        m_shapes.GenerateChunked(ctx, m_collisionShapes, n);
    else if (m_shapeType == kClonedObjects && m_clonedNodes.GetCount() > 0)
        GenerateClonedObjectShapes(ctx);
    else
        m_shapes.GeneratePrimitive(ctx, m_shapeType == kSpheres, n);
}

void RigidBodyMoEffectorNode::PrepareBodies(RenderContext& ctx, D3D11::StructuredBuffer* clones,
                                            D3D11::StructuredBuffer* count, const Core::Matrix& world)
{
    // Bodies carry over only while both buffers have the same number of elements, as body and
    // clone are paired one to one. Going from 100 to 120 clones fails the test and all bodies are
    // made anew, not just the 20 added.
    if (m_rigidBodies && clones && m_rigidBodies->m_elementCount == clones->m_elementCount)
    {
        m_solver.UpdateRigidBodiesFromClones(m_rigidBodies, m_countBuffer, ctx, clones, count, world, m_physics,
                                             m_shapes.MaxRadius());
        return;
    }
    // Another number of clones starts the simulation again from them.
    m_rigidBodies.Reset();
    m_countBuffer.Reset();
    // The flag is true for every mode but kDynamic, so kDynamicAfterCollision bodies are created
    // with it set although they are solved later on.
    m_solver.InitRigidBodiesFromClones(m_rigidBodies, m_countBuffer, ctx, clones, count, world, m_mode != kDynamic,
                                       m_physics, m_shapes.MaxRadius());
}

void RigidBodyMoEffectorNode::ApplyToClones(Scenegraph::RenderContext& sceneCtx, D3D11::StructuredBuffer* clones,
                                            D3D11::StructuredBuffer* count,
                                            D3D11::DrawIndirectArgumentBuffer* arguments, const Core::Matrix& world)
{
    if (!sceneCtx.m_renderCoreContext)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    BaseShader* gate = PrepareGate(ctx);
    // A procedural falloff without a usable graph stops the whole pass,
    // the child effectors with it.
    if (!gate && m_falloffMode == kFalloffProcedural)
        return;
    D3D11::StructuredBufferLease reindex;
    if (gate && clones && count)
    {
        // The envelopes can be animated, so their current values are copied into the solver on
        // each pass, before any solver call reads them.
        m_solver.m_gravity = m_gravity.GetCurrentValue();
        m_solver.m_maxVelocity = m_maxVelocity.GetCurrentValue();
        m_solver.m_maxAngularVelocity = m_maxAngularVelocity.GetCurrentValue();
        m_solver.m_floorEnabled = m_floorCollisionEnabled;
        m_solver.m_floorHeight = m_floorHeight.GetCurrentValue();
        m_solver.m_dampening = m_dampening.GetCurrentValue();
        // Shapes must come before bodies: PrepareBodies hands m_shapes.MaxRadius() to the solver
        // both when creating and when updating.
        GenerateShapes(ctx);
        PrepareBodies(ctx, clones, count, world);
        if (m_rigidBodies && m_countBuffer)
        {
            reindex = m_solver.ReindexRigidBodies(ctx, m_rigidBodies.Get(), m_countBuffer.Get(), clones, count);
            m_solver.AssignBodyShapes(ctx, m_rigidBodies.Get(), m_countBuffer.Get(), m_shapes.Points(),
                                      m_shapes.Planes(), m_shapes.Table(), m_shapes.ShapeCount());
            // Static and kinematic bodies stop here: they follow the clones through PrepareBodies
            // and can be collided with, but they are not stepped and the clones keep their
            // placement.
            if (m_mode == kDynamic || m_mode == kDynamicAfterCollision)
            {
                // Only the first parent counts. Under a root the solve is left to SolveEffector,
                // and the node's own affector and body inputs are not passed to a step here.
                Scenegraph::BaseNode* parent = GetParent(0);
                if (parent && parent->IsAKindOf(RigidBodyRootNode::m_nodeTypeId))
                {
                    if (auto* root = dynamic_cast<RigidBodyRootNode*>(parent))
                        root->SolveEffector(ctx, *this);
                }
                else
                {
                    m_solver.Step(m_rigidBodies, m_countBuffer.Get(), ctx, &m_rigidBodyAffectors, &m_rigidBodyInputs,
                                  m_shapes.Points(), m_shapes.Planes(), m_shapes.Table(), m_shapes.ShapeCount());
                }
                ++m_solveCount;
                // The write-back uses the index buffer made before the solve to match bodies to
                // clones, so that lease has to live until this call is done.
                m_solver.UpdateClonesFromRigidBodies(ctx, m_rigidBodies.Get(), m_countBuffer.Get(), clones, count,
                                                     world, m_blendAmount.GetCurrentValue(), reindex.Get());
            }
        }
    }
    reindex.Reset();
    // The children run last and so work on clones that already hold the simulated placement. They
    // also run when the block above was skipped for lack of a gate, clones or a count.
    ApplyChildEffectors(ctx, clones, count, arguments, world);
}

} // namespace Halvenmark::Fwd
