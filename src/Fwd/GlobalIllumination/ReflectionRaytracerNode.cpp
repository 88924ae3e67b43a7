/*
 * Queues one job a frame that traces reflections with the node's effect. Execute works in a fixed
 * order: the box matrix goes into the context, the hierarchy and, for the octree types, the octree
 * are brought up to date, and then the parameters are bound, the passes drawn and the bindings
 * dropped. The hierarchy is kept for every structure type, because BindParameters reads its
 * buffers unconditionally and Execute stops before binding when there is none.
 */
#include "Fwd/GlobalIllumination/ReflectionRaytracerNode.h"

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/System/BaseNode.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/GlobalIllumination/PathTracerOwnerLinks.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

namespace {

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// The layer's image the passes draw into; null when it has none yet.
D3D11::RenderTarget* OutputTargetOf(const RenderLayer* layer)
{
    return layer ? layer->GetCompositionBuffer() : nullptr;
}

} // namespace

ReflectionRaytracerNode::ReflectionRaytracerNode()
    : m_boxEdgeGeometry(Core::MakeRefAdopted(CreateBoxLinesGeometry()))
{
    m_boundingBoxInput.AddAllowedNodeType(kTransformNodePrime);
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_postOperation->m_order = kJobOrder;
}

ReflectionRaytracerNode::~ReflectionRaytracerNode()
{
    // The device context may still hold the box edges' streams from the
    // last draw.
    if (m_boxEdgeGeometry)
        BaseGeometry::UnbindAll();
}

// DrawPasses treats the null of an unknown type as "no trace" and still goes on to the box lines.
const char* ReflectionRaytracerNode::TraceTechnique(int32_t structureType)
{
    switch (structureType)
    {
    case kBrickMap: return "RaytraceBrickMap";
    case kVoxels: return "RaytraceVoxels";
    case kSparseOctree: return "RaytraceSparseOctree";
    case kBoundingVolumeHierarchy: return "RaytraceBVH";
    default: return nullptr;
    }
}

// The hierarchy type and unknown values both give false, so Execute skips the octree's rebuild for
// them.
bool ReflectionRaytracerNode::UsesOctree(int32_t structureType)
{
    return structureType == kBrickMap || structureType == kVoxels || structureType == kSparseOctree;
}

void ReflectionRaytracerNode::SetOctreeShader(BaseShader* shader)
{
    m_octree.m_shader = Core::Ref<BaseShader>(shader);
}

void ReflectionRaytracerNode::SetEnvironmentTexture(D3D11::Texture* texture)
{
    m_environmentTexture = Core::Ref<D3D11::Texture>(texture);
}

float ReflectionRaytracerNode::EnvironmentBrightness() const
{
    return m_environmentTexture ? m_envmapBrightness.m_currentValue : 0.0f;
}

int32_t ReflectionRaytracerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    // The node's own inputs come first and the base appends after them in what is left: with 2
    // written into a capacity of 10, the base gets out + 2 and a capacity of 8.
    const int32_t count = PathTracerOwnerLinks::AppendInputs(out, capacity, {&m_boundingBoxInput, &m_objectsInput});
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t ReflectionRaytracerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_envmapBrightness);
    return count;
}

void ReflectionRaytracerNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    // A manager of another class casts to null, and the node then queues nothing.
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_postOperation)
        return;
    RenderPass* pass = renderManager->FindRenderPass(kJobPassId);
    if (!pass)
        return;
    // Set again at each submission, so a different order given to the job in between does not
    // last.
    m_postOperation->m_order = kJobOrder;
    pass->AddPreJob(m_postOperation.Get());
}

void ReflectionRaytracerNode::ApplyBoundingBox(RenderContext& ctx) const
{
    // Each box overwrites the one before, so the last non-null node wins. With no box linked the
    // context keeps the world matrix it came with.
    for (int32_t i = 0; i < m_boundingBoxInput.GetNumNodes(); ++i)
        if (const Core::BaseNode* box = m_boundingBoxInput.GetNode(i))
        {
            ctx.m_worldMatrix = box->m_worldMatrix;
            ctx.UpdateWorldMatrices();
        }
}

void ReflectionRaytracerNode::UpdateHierarchy()
{
    // The last object node decides, even when it has no active layer: the result is then null
    // although an earlier object had one.
    const HalvenmarkResource::ObjectLayer* layer = nullptr;
    for (int32_t i = 0; i < m_objectsInput.GetNumNodes(); ++i)
        if (auto* object = PathTracerOwnerLinks::LinkedOfKind<HalvenmarkResource::ObjectNode>(m_objectsInput, i,
                                                                                               kObjectNodePrime))
            layer = object->GetActiveLayer();
    // The layer's address is the only key, so the build runs when the active layer changes and not
    // on every frame.
    if (layer == m_hierarchyLayer)
        return;
    // The old hierarchy goes before the null test, so that unlinking the objects leaves neither a
    // hierarchy nor a layer and Execute stops early.
    m_hierarchy.reset();
    m_hierarchyLayer = layer;
    if (!layer)
        return;
    // The layer's points as stored: the trace runs in the objects' own
    // space, like the octree's capture of the same objects.
    m_hierarchy = std::make_unique<BoundingBoxHierarchy>();
    m_hierarchy->Build(*layer, Core::Matrix());
}

// The caller must have made sure that m_hierarchy is set. Whatever resource is bound here needs
// its counterpart in UnbindParameters.
void ReflectionRaytracerNode::BindParameters(RenderContext& ctx, BaseShader& shader, RenderManager& renderManager,
                                             RenderLayer* layer, uint32_t seed)
{
    shader.SetParam("ENVMAPBRIGHTNESS", EnvironmentBrightness());
    shader.SetParam("DEFERREDENVMAPTEXTURE", m_environmentTexture.Get());
    // The shader gets a value from 0 to 151050, while m_seed keeps the full hash: a seed of 200000
    // is passed as 48949.
    shader.SetParam("BASERANDOMSEED", seed % kSeedModulus);
    // Without a main layer nothing of an earlier frame's layer stays bound.
    shader.SetParam("DEPTHBUFFER", layer ? layer->GetDepthTexture(ctx) : nullptr);
    shader.SetParam("COLOURBUFFER", layer ? TextureOf(layer->m_colourTarget.Get()) : nullptr);
    shader.SetParam("NORMALBUFFER", layer ? TextureOf(layer->m_normalTarget.Get()) : nullptr);
    SetReadable(shader, "MATERIALPARAMETERSBUFFER", renderManager.m_materialBuffer.Get());
    // The triangles, colour array, grid transform and level sizes come with
    // the rest of the octree's bindings.
    m_octree.SetShaderParameters(&shader);
    SetReadable(shader, "BVHNODEBUFFER", m_hierarchy->m_nodeBuffer.Get());
    SetReadable(shader, "BVHTRIANGLEBUFFER", m_hierarchy->m_triangleBuffer.Get());
    shader.SetParamByName("BvhMaterialBuffer", m_hierarchy->m_materialBuffer.Get());
}

// Only resources are cleared; the brightness and the seed are plain numbers that keep nothing
// alive.
void ReflectionRaytracerNode::UnbindParameters(BaseShader& shader) const
{
    for (const char* semantic : {"DEFERREDENVMAPTEXTURE", "DEPTHBUFFER", "COLOURBUFFER", "NORMALBUFFER"})
        SetTexture(shader, semantic, nullptr);
    for (const char* semantic : {"MATERIALPARAMETERSBUFFER", "BVHNODEBUFFER", "BVHTRIANGLEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    // The cast gives the null the same pointer type that BindParameters passes, so the same
    // overload takes it.
    shader.SetParamByName("BvhMaterialBuffer", static_cast<D3D11::ConstantBuffer*>(nullptr));
    TriangleOctree::ClearShaderParameters(&shader);
}

void ReflectionRaytracerNode::DrawPasses(RenderContext& ctx, BaseShader& shader)
{
    {
        DeferredOutputSteps::GpuLabel label("Raytrace");
        if (const char* technique = TraceTechnique(m_structureType))
            (void)DeferredOutputSteps::DrawWithTechnique(ctx, &shader, m_quad.Get(), technique);
    }
    // The lines go over the traced image, in the same target. One instance a cell makes 64 * 64 *
    // 64 = 262144 instances, and an effect without "RenderLines" skips the draw.
    if (m_boxEdgeGeometry && SelectTechnique(shader, "RenderLines"))
        (void)m_boxEdgeGeometry->DrawInstanced(ctx, &shader, nullptr, kLineInstances);
}

void ReflectionRaytracerNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // m_shader is the user's effect and may be unset; nothing is built or bound in that case.
    BaseShader* const shader = m_shader;
    if (!shader || !renderManager)
        return;
    // 1. - 3. The box places the octree's grid; the context keeps its matrix.
    ApplyBoundingBox(ctx);
    UpdateHierarchy();
    if (UsesOctree(m_structureType))
        m_octree.Generate(ctx, renderManager, false, &m_objectsInput, nullptr, false);
    // 4.
    if (!m_hierarchy || !m_hierarchyLayer)
        return;
    // 5. - 7.
    RenderLayer* const layer = renderManager->m_renderLayers.GetCount() > 0 ? renderManager->m_renderLayers[0] : nullptr;
    // Each run that gets this far hashes the previous seed again, so successive frames trace with
    // different random numbers, in a sequence that starts from 1 and is the same for every new
    // node.
    m_seed = IntegerHash(m_seed);
    BindParameters(ctx, *shader, *renderManager, layer, m_seed);
    // 8. - 11. Without an output target the passes draw into whatever the
    // job found bound.
    D3D11::RenderTarget* const output = OutputTargetOf(layer);
    // Remembers whether a target really was pushed, so that the pop below matches it and never
    // removes a target that someone else pushed.
    const bool pushed = output && DeferredOutputSteps::PushTarget(output);
    DrawPasses(ctx, *shader);
    if (pushed)
        DeferredOutputSteps::PopTarget();
    UnbindParameters(*shader);
}

} // namespace Halvenmark::Fwd
