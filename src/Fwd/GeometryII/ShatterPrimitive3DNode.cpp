/*
 * Draws a shape broken into pieces and lets child nodes deform it. The setters mark stale pieces
 * through m_builtShapeType, and the next submit has BuildPieces run the generator and take over
 * its GPU buffers. Deformer children then work on a scratch copy of the positions, published
 * through the context's ObjectDeformContext, so the built buffers stay unchanged. The outer and
 * cut geometries are queued as two render elements, each with the material of its own input or
 * else the node's. Borrowed buffers go back through a job that runs after rendering.
 */
#include "Fwd/GeometryII/ShatterPrimitive3DNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/FoldingNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/GeometryII/VoronoiShatterPrimitiveGenerator.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialNode.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectDeformShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {
namespace {

// The key the object layers share the deform effect under, so that every
// user of "ObjectDeformShader" holds the one effect.
constexpr const char* kShatterDeformShaderKey = "ObjectLayerShaders/deformShader";
constexpr uint32_t kShatterFloat4Bytes = 16;

// A type id is a product of primes, so divisibility tells whether a node is of a kind or derived
// from it. An id of 2 * 1667, for example, passes for 1667 and fails for 211.
bool ShatterIsKind(const Scenegraph::BaseNode& node, uint32_t prime)
{
    return node.GetNodeTypeId() % prime == 0;
}

} // namespace

ShatterPrimitive3DNode::ShatterPrimitive3DNode()
{
    m_materialInput.AddAllowedNodeType(kMaterialPrime);
    m_cutMaterialInput.AddAllowedNodeType(kMaterialPrime);
    m_name = "Shatter 3D";
}

ShatterPrimitive3DNode::~ShatterPrimitive3DNode()
{
    // The job may still hold buffers of an unfinished frame, and its keep entries refer to
    // m_previousPositions, so it is emptied before this node goes away.
    if (m_cleanupJob)
    {
        // Buffers of a frame whose job never ran go back now.
        for (D3D11::StructuredBuffer* buffer : m_cleanupJob->m_structuredBuffers)
            ObjectDeformerCleanupJob::ReturnToCache(buffer);
        // The buffer in m_previousPositions is returned separately further down; skipping it here
        // keeps it from going back twice.
        for (const ObjectDeformerCleanupJob::KeepEntry& entry : m_cleanupJob->m_keepEntries)
            if (entry.m_buffer != m_previousPositions)
                ObjectDeformerCleanupJob::ReturnToCache(entry.m_buffer);
        m_cleanupJob->Clear();
    }
    m_cleanupJob.Reset();
    ObjectDeformerCleanupJob::ReturnToCache(m_previousPositions);
    m_previousPositions = nullptr;
    ReleasePieces();
    m_defaultShader.reset();
    m_deformShader.Reset();
}

int32_t ShatterPrimitive3DNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_materialInput),
                                   static_cast<Core::NodeInput*>(&m_cutMaterialInput),
                                   static_cast<Core::NodeInput*>(&m_objectNodeInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

// The base class comes first, then "Visible", then the material's envelopes. The room left is held
// at 0 or more, so a full array passes no negative capacity on.
int32_t ShatterPrimitive3DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_visibleEnvelope);
    count += m_material.GetEnvelopes(out + count, capacity > count ? capacity - count : 0);
    return count;
}

// A changed value sets m_builtShapeType to -1, which equals none of the shape constants, so the
// next BuildPieces drops the old pieces. Nothing is released here; the other setters work the same
// way.
void ShatterPrimitive3DNode::SetNumCuts(int32_t cuts)
{
    if (cuts != m_numCuts)
        m_builtShapeType = -1;
    m_numCuts = cuts;
}

void ShatterPrimitive3DNode::SetNumPieces(int32_t pieces)
{
    if (pieces != m_numPieces)
        m_builtShapeType = -1;
    m_numPieces = pieces;
}

void ShatterPrimitive3DNode::SetGroupingMethod(int32_t method)
{
    if (method != m_groupingMethod)
        m_builtShapeType = -1;
    m_groupingMethod = method;
}

void ShatterPrimitive3DNode::SetSeed(int32_t seed)
{
    if (seed != m_seed)
        m_builtShapeType = -1;
    m_seed = seed;
}

// A step from 0.04 to 0.04005 keeps the pieces, one from 0.04 to 0.05 has them rebuilt.
void ShatterPrimitive3DNode::SetThickness(float thickness)
{
    if (std::fabs(thickness - m_thickness) > kThicknessTolerance)
        m_builtShapeType = -1;
    m_thickness = thickness;
}

// BuildPieces takes m_outerGeometry as the sign that pieces exist, so clearing it is what makes
// the next call build.
void ShatterPrimitive3DNode::ReleasePieces()
{
    m_outerGeometry.Reset();
    m_cutGeometry.Reset();
    m_positionBuffer.Reset();
    m_normalBuffer.Reset();
    m_uvBuffer.Reset();
    m_pieceBuffer.Reset();
    m_pieceIdBuffer.Reset();
    m_outerIndexBuffer.Reset();
    m_cutIndexBuffer.Reset();
}

void ShatterPrimitive3DNode::TakePieces(ShatterGpuMesh& mesh)
{
    m_outerGeometry = mesh.m_outerGeometry;
    m_cutGeometry = mesh.m_cutGeometry;
    m_positionBuffer = mesh.m_positionBuffer;
    m_normalBuffer = mesh.m_normalBuffer;
    m_uvBuffer = mesh.m_uvBuffer;
    m_pieceBuffer = mesh.m_pieceBuffer;
    m_pieceIdBuffer = mesh.m_pieceIdBuffer;
    m_outerIndexBuffer = mesh.m_outerIndexBuffer;
    m_cutIndexBuffer = mesh.m_cutIndexBuffer;
}

// A failed build leaves m_outerGeometry null, so the next call tries again. An object node linked
// later is thus picked up without a setter being called.
bool ShatterPrimitive3DNode::BuildPieces()
{
    if (m_builtShapeType != m_shapeType)
        ReleasePieces();
    if (m_outerGeometry)
        return true;
    // The clamped counts are written back to the members. The lower limit of 1 also gives
    // GroupPieces at least one point to group around.
    m_numCuts = std::clamp(m_numCuts, kMinCount, kMaxCount);
    m_numPieces = std::clamp(m_numPieces, kMinCount, kMaxCount);
    VoronoiShatterPrimitiveGenerator generator;
    bool filled = true;
    if (m_shapeType == kSphere)
        generator.BuildSphere(m_numCuts, uint32_t(m_seed));
    else if (m_shapeType == kBox)
        generator.BuildBox(m_numCuts, uint32_t(m_seed));
    else if (m_shapeType == kObjectLayer)
    {
        Core::BaseNode* source = m_objectNodeInput.GetNumNodes() > 0 ? m_objectNodeInput.GetNode(0) : nullptr;
        auto* object = source && source->IsAKindOf(kObjectNodePrime)
                           ? dynamic_cast<HalvenmarkResource::ObjectNode*>(source)
                           : nullptr;
        const HalvenmarkResource::ObjectLayer* layer = object ? object->GetActiveLayer() : nullptr;
        filled = layer != nullptr;
        if (layer)
            generator.BuildFromObjectLayer(*layer, m_numCuts, uint32_t(m_seed));
    }
    else
        filled = false;
    if (filled)
    {
        // Grouping has to come between cutting and BuildGeometry, as it fills the groups and
        // centres the mesh is made from.
        generator.GroupPieces(m_groupingMethod, uint32_t(m_numPieces), uint32_t(m_seed));
        ShatterGpuMesh mesh;
        if (D3D11::GpuDevice() && generator.BuildGeometry(m_thickness, mesh))
        {
            TakePieces(mesh);
            ++m_buildCount;
        }
    }
    m_builtShapeType = m_shapeType;
    return m_outerGeometry != nullptr;
}

// The pieces are built even while "Visible" is too low to draw. Deformers run before the surfaces
// are queued, because both surfaces share one set of deformed buffers.
void ShatterPrimitive3DNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = rm ? static_cast<RenderManager*>(rm) : ctx.m_renderManager;
    if (!m_enabled)
        return;
    // Both surfaces are drawn with this shader, whichever material block their input supplies.
    m_shader = m_material.m_shader ? m_material.m_shader : DefaultShaderInstance::ChosenOrShared(nullptr, m_defaultShader);
    if (!m_shader)
        return;
    PlaceNodeInContext(ctx, *this);
    if (!BuildPieces())
        return;
    if (m_visibleEnvelope.m_currentValue <= kVisibleThreshold || !manager)
        return;

    // The context outlives this draw, so its object state is wiped before this node fills it in
    // and again after the two surfaces are queued.
    ctx.m_objectRenderState.Reset();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    ApplyDeformers(ctx, manager);
    // What the deformers did not supply falls back to the built buffers, so positions, normals and
    // uvs are set even when nothing deforms.
    if (!deform.m_deformedVertices)
        deform.m_deformedVertices = m_positionBuffer.Get();
    if (!deform.m_normals)
        deform.m_normals = m_normalBuffer.Get();
    if (!deform.m_uvs[0])
        deform.m_uvs[0] = m_uvBuffer.Get();
    SubmitSurface(ctx, *manager, m_materialInput, m_outerGeometry.Get());
    SubmitSurface(ctx, *manager, m_cutMaterialInput, m_cutGeometry.Get());
    ctx.m_objectRenderState.Reset();
    deform.Reset();
}

void ShatterPrimitive3DNode::SubmitSurface(RenderContext& ctx, RenderManager& manager,
                                           const Scenegraph::NodeInput& input, BaseGeometry* geometry)
{
    // Only an active node of exactly the material kind lends its block.
    HalvenmarkResource::MaterialParameters* block = &m_material;
    Core::BaseNode* linked = input.GetNumNodes() > 0 ? input.GetNode(0) : nullptr;
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(linked);
    // The qualified call bypasses virtual dispatch and yields the base id. The test therefore
    // holds for exactly base times 1667; a kind with a further prime fails it and m_material stays
    // in use.
    if (scene && scene->m_enabled && Scenegraph::IsInWindowAt(*scene, ctx.m_time) &&
        scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * kMaterialPrime)
        if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(scene))
            block = &material->m_parameters;
    ResolveMaterialTextures(this, *block);
    block->FillSurfaceProperties(ctx.m_surface, ctx, true);
    EffectRenderElement* element = manager.AddMaterialRenderElement(ctx, geometry, m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_sortLayer = block->m_alphaSortBias.GetCurrentValue();
    element->m_transparent = ctx.m_surface.m_alphaMode > 1 ? 1 : 0;
    element->m_castsShadows = ctx.m_surface.m_castsShadows != 0 ? 1 : 0;
    element->m_lit = ctx.m_surface.m_lit != 0;
}

// Goes over the children twice. The first pass evaluates them and learns whether any deform at
// all, so a node without deformers borrows no buffer; the second applies them in child order.
bool ShatterPrimitive3DNode::ApplyDeformers(RenderContext& ctx, RenderManager* manager)
{
    if (!m_deformShader)
        if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
            m_deformShader = services->SharedEffect(kShatterDeformShaderKey, "ObjectDeformShader",
                                                    EmbeddedEffectText::kObjectDeformShaderSource);
    if (!m_outerGeometry || m_outerGeometry->m_vertexCount == 0 || !m_deformShader || !m_positionBuffer)
        return false;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    ctx.m_worldMatrix = m_worldMatrix;

    // Which children deform: object and folding deformers and spline
    // deformers are evaluated on the way, particle deformers only count.
    bool found = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (ShatterIsKind(*child, FoldingNode::m_nodeTypeId) ||
            ShatterIsKind(*child, BaseObjectDeformerNode::m_nodeTypeId))
        {
            child->EvaluateSubtree(this, ctx);
            found = true;
        }
        else if (ShatterIsKind(*child, SplineDeformerNode::m_nodeTypeId))
        {
            // The spline child sees a time moved on by this node's start, which counts in
            // hundredths: m_startTime 250 and a context time of 1.0 give 3.5. The old time is put
            // back for the children that follow.
            const float time = ctx.m_time;
            ctx.m_time = time + float(m_startTime) * 0.01f;
            child->EvaluateSubtree(this, ctx);
            ctx.m_time = time;
            found = true;
        }
        else if (ShatterIsKind(*child, ParticleMeshDeformerNode::m_nodeTypeId) ||
                 ShatterIsKind(*child, ParticleBoneDeformerNode::m_nodeTypeId))
            found = true;
    }
    if (!found)
        return false;

    deform.m_subdivisionWord = 0;
    deform.m_gpuDeformed = 1;
    D3D11::RenderTargetCache* cache = RenderServices::Current() ? RenderServices::Current()->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // Count and element size match the built positions, as CopyResource needs both resources to
    // have the same size.
    D3D11::StructuredBuffer* positions =
        cache && context ? cache->GetStructuredBuffer(m_positionBuffer->m_elementCount, kShatterFloat4Bytes, false, false)
                         : nullptr;
    if (!positions)
        return false;
    // Starting from the built positions for each draw keeps one frame's deformation from piling up
    // on the last.
    context->CopyResource(positions->m_buffer.Get(), m_positionBuffer->m_buffer.Get());
    D3D11::StructuredBuffer* const scratch = positions;
    deform.m_deformedVertices = positions;

    const bool forced = manager && manager->m_renderAll;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (!child || !child->HasActiveFlag())
            continue;
        if (!forced && !child->IsActiveAt(ctx.m_time - float(child->m_startTime) * 0.01f))
            continue;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            // DeformObject may answer a different buffer, which becomes the input of the next
            // child; a null answer keeps the current one.
            DeformBufferSet set;
            set.m_positions = positions;
            set.m_normals = m_normalBuffer.Get();
            const DeformBufferSet result = deformer->DeformObject(ctx, set);
            if (result.m_positions)
                positions = result.m_positions;
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
        {
            // The pieces' normals are the mesh's own, kept from frame to
            // frame: turning them here would turn them again every frame.
            spline->Deform(ctx, positions, nullptr);
        }
        else if (auto* particles = AsKind<ParticleMeshDeformerNode>(child))
        {
            if (!particles->m_activeShader)
                particles->m_activeShader = particles->GetDefaultShader();
        }
        else if (auto* bones = AsKind<ParticleBoneDeformerNode>(child))
            bones->UpdateBones(ctx, m_pieceBuffer.Get(), positions, m_pieceIdBuffer.Get(), m_normalBuffer.Get());
    }
    deform.m_deformedVertices = positions;
    deform.m_undeformedVertices = m_positionBuffer.Get();
    // A deformer that answered buffers of its own leaves the scratch copy
    // for the job as well.
    if (positions != scratch)
        deform.m_moreBuffers[0] = scratch;
    // Has to run while m_moreBuffers[0] still names the scratch copy; the slot is cleared right
    // after.
    QueueCleanup(ctx, manager);
    deform.m_moreBuffers[0] = nullptr;
    // The cleanup job runs after rendering, so m_previousPositions still holds an earlier frame's
    // result here, or null when none was kept.
    deform.m_previousDeformedVertices = m_previousPositions;
    return true;
}

// Sorts the buffers into those kept for the next frame and those given back after rendering. They
// must stay lent until then, because the queued draws still read them.
void ShatterPrimitive3DNode::QueueCleanup(RenderContext& ctx, RenderManager* manager)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    if (!deform.m_deformedVertices && !deform.m_uvs[0] && !deform.m_normals && !deform.m_colours)
        return;
    if (!m_cleanupJob)
        m_cleanupJob = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // With a usage count above 0 the job is still in use and a further draw adds its buffers to
    // it; otherwise it is emptied and queued anew.
    if (m_cleanupJob->m_usageRefCount <= 0)
    {
        m_cleanupJob->Clear();
        if (manager)
            manager->AddPostRenderJob(m_cleanupJob.Get());
    }
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    if (positions && positions != m_positionBuffer.Get())
    {
        // Positions are kept when motion blur needs them, and also once a kept buffer exists, so
        // that the slot goes on being refreshed.
        if (m_previousPositions || (manager && manager->m_motionBlur))
            m_cleanupJob->Keep(&m_previousPositions, positions);
        else
            m_cleanupJob->Unlock(positions);
    }
    // The job gives back only what the cache lent; the node's own buffers
    // are never handed to it.
    for (D3D11::StructuredBuffer* buffer :
         {deform.m_undeformedVertices, deform.m_uvs[0], deform.m_colours, deform.m_normals, deform.m_moreBuffers[0]})
        if (buffer && buffer != positions && buffer != m_positionBuffer.Get() && buffer != m_normalBuffer.Get() &&
            buffer != m_uvBuffer.Get())
            m_cleanupJob->Unlock(buffer);
}

} // namespace Halvenmark::Fwd
