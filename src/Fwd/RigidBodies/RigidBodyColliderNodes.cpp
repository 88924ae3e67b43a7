/*
 * Applies forces and collisions to a GPU buffer of rigid bodies through compute passes, for three
 * scene nodes: a force field with an inner and an outer radius, a surface built from distance
 * nodes, and a set of meshes. The caller owns the body, count and body-point buffers and passes
 * them into each apply call. That call picks a shader, binds the node's own shape, and has
 * RunColliderPass dispatch it; the two colliders first bind their common inputs through
 * BindColliderPass. A missing shader, body buffer or count buffer ends the call with no dispatch.
 */
#include "Fwd/RigidBodies/RigidBodyColliderNodes.h"

#include <algorithm>

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/RigidBodies/RigidBodyContextGuard.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRigidBodyForceAffectorShader;
extern const size_t kRigidBodyForceAffectorShaderSize;
extern const uint8_t* const kRigidBodyMeshShader;
extern const size_t kRigidBodyMeshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::EmbeddedEffectText {
// Kept as source text, unlike the two blobs above, because CompileForInput builds a shader from
// this template for the linked distance graph.
extern const char kRigidBodyProceduralShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// A null buffer counts as zero elements, so callers can pass an optional buffer straight through:
// the shader then sees a count of 0, and a pass over no bodies is not dispatched.
uint32_t RigidBodyCapacity(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// Appends behind whatever the caller has already written: count comes in as the next index to fill
// and goes out advanced, so it must already include the base node's envelopes.
void AppendPhysicsEnvelopes(HalvenmarkResource::PhysicsParameters& physics, Core::Envelope** out, int32_t capacity,
                            int32_t& count)
{
    for (Scenegraph::Envelope* envelope : {&physics.m_friction, &physics.m_bounciness, &physics.m_density,
                                           &physics.m_spinX, &physics.m_spinY, &physics.m_spinZ})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
}

// What the collider kernels read of a sub-step besides their own shape.
void BindColliderPass(BaseShader& shader, RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                      D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points,
                      const HalvenmarkResource::PhysicsParameters& physics, float cullRadius)
{
    SetFloat(shader, "CULLRADIUS", cullRadius);
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    // The number of bodies in use stays on the GPU in this buffer; NUMRIGIDBODIES below is the
    // capacity of the body buffer, not that number.
    SetReadable(shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(shader, "RWRIGIDBODYBUFFER", bodies);
    SetUint(shader, "NUMRIGIDBODIES", RigidBodyCapacity(bodies));
    SetReadable(shader, "BODYPOINTBUFFER", points);
    // A null point buffer gives 0 here, which is why the apply methods test bodies and count but
    // not points.
    SetUint(shader, "NUMBODYPOINTS", RigidBodyCapacity(points));
    SetFloat(shader, "BOUNCINESS", physics.m_bounciness.GetCurrentValue());
    SetFloat(shader, "RIGIDBODYDENSITY", physics.m_density.GetCurrentValue());
    SetFloat(shader, "RIGIDBODYFRICTION", physics.m_friction.GetCurrentValue());
}

// Expects the shader's parameters to be bound already. It selects the technique and dispatches,
// and skips the dispatch when there are no groups or the technique can't be selected.
void RunColliderPass(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::StructuredBuffer* bodies)
{
    // Groups are sized from the buffer's capacity because the count in use is known to the GPU
    // alone; the dispatch therefore spans the whole buffer, however few bodies are in use.
    const uint32_t groups = ComputeGroups(RigidBodyCapacity(bodies));
    if (groups != 0 && SelectTechnique(shader, technique))
        shader.Dispatch(ctx, groups, 1, 1);
    // Unbinds the body buffer even when nothing was dispatched. Direct3D 11 does not let a
    // resource be bound for writing and for reading at once, so a later pass that reads the bodies
    // would otherwise find its input empty.
    SetWritable(shader, "RWRIGIDBODYBUFFER", nullptr);
}

} // namespace

// ---------------------------------------------------------------- force affector

RigidBodyForceAffectorNode::RigidBodyForceAffectorNode()
{
    // Without a GPU device the effect stays null, and ApplyForces then returns early unless
    // m_currentShader is set.
    if (D3D11::GpuDevice())
        m_sharedEffect = RenderServices::CurrentBuiltInEffect("RigidBodyForceAffectorNode/sharedEffect",
                                                              EmbeddedEffectBlob::kRigidBodyForceAffectorShader,
                                                              EmbeddedEffectBlob::kRigidBodyForceAffectorShaderSize);
}

RigidBodyForceAffectorNode::~RigidBodyForceAffectorNode()
{
    m_sharedEffect.Reset();
}

int32_t RigidBodyForceAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_innerRadius, &m_outerRadius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Attraction is the same force with its sign turned: an amount of 5 is bound as -5 under kAttract
// and as 5 in the other modes.
float RigidBodyForceAffectorNode::BoundAmount() const
{
    const float amount = m_amount.GetCurrentValue();
    return m_forceMode == kAttract ? -amount : amount;
}

// Keeps the outer radius at least kMinFalloffSpan beyond the inner one, whatever the envelopes
// say. With inner 2 and outer 1 the result is 2 + kMinFalloffSpan; with inner 2 and outer 10 it
// stays 10, provided the span is below 8.
float RigidBodyForceAffectorNode::BoundOuterRadius() const
{
    return std::max(m_outerRadius.GetCurrentValue(), m_innerRadius.GetCurrentValue() + kMinFalloffSpan);
}

void RigidBodyForceAffectorNode::ApplyForces(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                             D3D11::StructuredBuffer* count)
{
    // Built before the context is changed, and alive until the method returns by whichever path;
    // the method itself does not put the world matrix back.
    const RigidBodyContextGuard guard(ctx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    // A shader set on the node takes precedence over the shared effect.
    BaseShader* shader = m_currentShader ? m_currentShader : m_sharedEffect.Get();
    if (!shader || !bodies || !count)
        return;
    SetFloat(*shader, "INNERRADIUS", m_innerRadius.GetCurrentValue());
    SetFloat(*shader, "OUTERRADIUS", BoundOuterRadius());
    SetFloat(*shader, "AMOUNT", BoundAmount());
    SetFloat(*shader, "RANDOMNESS", m_randomness.GetCurrentValue());
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetInt(*shader, "FORCEMODE", m_forceMode);
    SetInt(*shader, "FALLOFFMODE", m_falloffMode);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies);
    RunColliderPass(ctx, *shader, "ApplyForces", bodies);
}

// ---------------------------------------------------------------- procedural collider

RigidBodyProceduralNode::RigidBodyProceduralNode()
{
    m_proceduralRoot.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_plainTemplate = services->SharedEffect("RigidBodyProceduralNode/plainTemplate", kTemplateName,
                                                 EmbeddedEffectText::kRigidBodyProceduralShaderSource);
    // The same source in its second role: m_plainTemplate is run as it stands, while this one is
    // the input from which graph shaders are generated. It is requested even without a GPU device.
    m_graphTemplate = GeneratedProceduralShader::SharedTemplate(
        "RigidBodyProceduralNode/graphTemplate", kTemplateName, EmbeddedEffectText::kRigidBodyProceduralShaderSource);
}

RigidBodyProceduralNode::~RigidBodyProceduralNode()
{
    m_plainTemplate.Reset();
    m_graphTemplate.Reset();
}

int32_t RigidBodyProceduralNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralRoot);
    // The base class writes after the node's own input and is given just the room that is left, so
    // the procedural root keeps index 0.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t RigidBodyProceduralNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    AppendPhysicsEnvelopes(m_physics, out, capacity, count);
    return count;
}

// Picks the node whose children form the distance graph: the first linked root if it is enabled
// and of the right kind, otherwise this node itself. Disabling the linked root therefore switches
// to this node's own children rather than to no shape.
Scenegraph::BaseNode* RigidBodyProceduralNode::GraphSource()
{
    Core::BaseNode* linked = m_proceduralRoot.GetNumNodes() > 0 ? m_proceduralRoot.GetNode(0) : nullptr;
    if (linked && linked->m_enabled && linked->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
        if (auto* root = dynamic_cast<Scenegraph::BaseNode*>(linked))
            return root;
    return this;
}

// Takes grid coordinates from 0 to 1 onto the node's local cube from -1 to 1, then into the world.
// Per axis, 0 becomes -1, 0.5 becomes 0 and 0.75 becomes 0.5. The translation sits in row 3
// because vectors multiply from the left, so the grid step comes first in the product.
Core::Matrix RigidBodyProceduralNode::GridToWorld() const
{
    Core::Matrix grid;
    grid.SetScaling(2.0f, 2.0f, 2.0f);
    grid.m[3][0] = grid.m[3][1] = grid.m[3][2] = -1.0f;
    return grid * m_worldMatrix;
}

// Returns a shader ready for BindColliderPass, or null when none is available. On the graph path
// it changes the context's matrices, so the caller must set them again afterwards.
BaseShader* RigidBodyProceduralNode::PrepareProceduralShader(RenderContext& ctx)
{
    Scenegraph::BaseNode* source = GraphSource();
    bool hasGraph = false;
    for (int32_t i = 0; i < source->GetNumChildren() && !hasGraph; ++i)
    {
        Scenegraph::BaseNode* child = source->GetChild(i);
        hasGraph = child && child->IsAKindOf(MeshingBaseNode::m_nodeTypeId);
    }
    // Without distance nodes the template's own surface serves: the sphere
    // of radius 0.5 around the origin.
    if (!hasGraph)
        return m_currentTemplate ? m_currentTemplate : m_plainTemplate.Get();
    BaseShader* graphTemplate = m_currentTemplate ? m_currentTemplate : m_graphTemplate.Get();
    if (!graphTemplate)
        return nullptr;
    // Generation is repeated just when the template or the graph calls for it; otherwise the
    // shader of an earlier call is used again, with its parameters bound afresh below.
    if (m_proceduralShader.NeedsRebuild(graphTemplate, source))
        m_proceduralShader.CompileForInput(graphTemplate, source, false, true);
    BaseShader* generated = m_proceduralShader.GetCompiledShader();
    if (generated)
        BindProceduralParams(ctx, *generated, *source);
    return generated;
}

void RigidBodyProceduralNode::BindProceduralParams(RenderContext& ctx, BaseShader& shader,
                                                   Scenegraph::BaseNode& source)
{
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const Core::Matrix grid = GridToWorld();
    for (int32_t i = 0; i < source.GetNumChildren(); ++i)
    {
        auto* node = dynamic_cast<MeshingBaseNode*>(source.GetChild(i));
        if (!node || !node->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        const float time = ctx.m_time;
        // Start times are in hundredths of a time unit. Adding this node's start and subtracting
        // the child's turns the time into the child's own: at time 3 with starts of 200 and 350,
        // the child sees 3 + 2 - 3.5 = 1.5. The saved time is put back after each child so that
        // the shifts don't add up.
        ctx.m_time = time + float(m_startTime) * 0.01f - float(node->m_startTime) * 0.01f;
        node->PrepareGPUData(ctx, grid, kGraphGridSize, kGraphGridSize, kGraphGridSize, 0, 1);
        ctx.m_time = time;
    }
    m_noiseTextures.Bind(shader);
    // The graph's parameters are bound with the grid matrix standing in as the world matrix, and
    // the node's own matrix returns right after. BindParams must stay between the two updates.
    ctx.m_worldMatrix = grid;
    ctx.UpdateWorldMatrices();
    m_proceduralShader.BindParams(ctx, &shader, false);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    shader.SetMatrixParam("GRIDTOWORLD", grid);
    Core::Matrix worldToGrid;
    worldToGrid.Invert(grid, false);
    shader.SetMatrixParam("WORLDTOGRID", worldToGrid);
}

void RigidBodyProceduralNode::ApplyProcedural(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                              D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points)
{
    const RigidBodyContextGuard guard(ctx);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    if (!bodies || !count)
        return;
    BaseShader* shader = PrepareProceduralShader(ctx);
    if (!shader)
        return;
    // Set a second time because preparing the shader hands the context to the child nodes and
    // rewrites its world matrix; the collider pass needs this node's matrices.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.m_prevWorldMatrix = m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
    BindColliderPass(*shader, ctx, bodies, count, points, m_physics, kCullRadius);
    RunColliderPass(ctx, *shader, "ApplyProcedural", bodies);
}

// ---------------------------------------------------------------- mesh collider

RigidBodyMeshNode::RigidBodyMeshNode()
{
    if (D3D11::GpuDevice())
        m_sharedEffect = RenderServices::CurrentBuiltInEffect("RigidBodyMeshNode/sharedEffect",
                                                              EmbeddedEffectBlob::kRigidBodyMeshShader,
                                                              EmbeddedEffectBlob::kRigidBodyMeshShaderSize);
}

RigidBodyMeshNode::~RigidBodyMeshNode()
{
    m_collisionDatabase.ReleaseBuffers();
    m_sharedEffect.Reset();
}

// Drops the collision buffers but keeps the effect; the next ApplyMesh calls Generate before it
// reads them.
void RigidBodyMeshNode::ResetState()
{
    m_collisionDatabase.ReleaseBuffers();
}

int32_t RigidBodyMeshNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objects);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t RigidBodyMeshNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    AppendPhysicsEnvelopes(m_physics, out, capacity, count);
    return count;
}

void RigidBodyMeshNode::ApplyMesh(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                  D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points)
{
    const RigidBodyContextGuard guard(ctx);
    BaseShader* shader = m_currentShader ? m_currentShader : m_sharedEffect.Get();
    if (!shader || !bodies || !count)
        return;
    // Must run before the buffers are tested and bound, since it is what brings the database up to
    // date with the linked objects.
    m_collisionDatabase.Generate(ctx, m_objects, false);
    ObjectCollisionDatabase& database = m_collisionDatabase;
    // With no triangle data there is nothing to collide with, so the pass is skipped and the
    // bodies stay as they are.
    if (!database.m_triangleBuffer || !database.m_triangleOffsetCountBuffer)
        return;
    // The offset and count table is a volume texture, hence the separate setter; LEVELSIZE below
    // gives the shader the grid size that goes with it.
    SetReadableVolume(*shader, "TRIANGLEOFFSETCOUNTBUFFER", database.m_triangleOffsetCountBuffer.Get());
    SetReadable(*shader, "OBJECTBOUNDSBUFFER", database.m_objectBoundsBuffer.Get());
    SetReadable(*shader, "TRIANGLEINDEXBUFFER", database.m_triangleIndexBuffer.Get());
    SetReadable(*shader, "TRIBUFFER", database.m_triangleBuffer.Get());
    SetInt(*shader, "LEVELSIZE", static_cast<int32_t>(database.m_gridSize));
    SetUint(*shader, "NUMTRIANGLES", database.m_numTriangles);
    BindColliderPass(*shader, ctx, bodies, count, points, m_physics, kCullRadius);
    RunColliderPass(ctx, *shader, "Apply3DObject", bodies);
}

} // namespace Halvenmark::Fwd
