/*
 * Takes one object through a frame: its layer's vertices are deformed on the GPU, drawn, and the
 * scratch buffers given back. SubmitRenderJobs and RenderInstance save the context's state, call
 * PrepareForRender, draw and restore the state. PrepareForRender brings bones, morphs and layer
 * buffers up to date and calls DeformGeometry, whose passes hand positions, normals and colours on
 * through the context's deform context. QueueCleanup then lists the scratch buffers in a job that
 * runs after rendering. The deform context is expected to be empty when a draw starts and is reset
 * when it ends.
 */
#include "Fwd/Geometry/ObjectNode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <numbers>
#include <new>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Deformers/FoldingNode.h"
#include "Fwd/Deformers/MorphNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Deformers/SubdivisionParticleDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/LineSettings.h"
#include "Fwd/Geometry/ObjectDeformerCleanupJob.h"
#include "Fwd/Geometry/ParentToVertexNode.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Materials/MultiMaterialSelectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Objects/PointLevelAnimation.h"
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Modifiers/InputSelectorModifierNode.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

namespace {

// "Object Dissolve" from which the node is gone, unless everything renders.
constexpr float kDissolvedThreshold = 0.99f;
// Flag bytes of the object state's first flag word.
constexpr uint32_t kCastShadowsShift = 0;
constexpr uint32_t kLitShift = 8;
constexpr uint32_t kColourSize = 4;
// Folding children show every polygon whatever the grow time.
constexpr float kFoldingGrowTime = 1000.0f;
// The temporal weight of this frame is a full share at this frame rate.
constexpr float kTemporalFrameRate = 30.0f;
constexpr uint32_t kNoWeightmap = 0xFFFFFFFFu;

uint32_t ElementsOf(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// The buffer belongs to the render-target cache and has to go back through
// ObjectDeformerCleanupJob. Callers must cope with null, which they get without a cache or for a
// count of zero.
D3D11::StructuredBuffer* TakeScratch(uint32_t count, uint32_t size)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    return cache && count > 0 ? cache->GetStructuredBuffer(count, size, false, false) : nullptr;
}

// A scratch buffer of a layer buffer's shape, or null.
D3D11::StructuredBuffer* ScratchLike(const D3D11::StructuredBuffer* source, uint32_t size)
{
    // A source with another element size than the passes expect is refused. Testing the GPU
    // context here is what lets CopyBuffer use it without a test of its own.
    if (!source || !D3D11::GpuContext() || source->m_elementSize != size)
        return nullptr;
    return TakeScratch(source->m_elementCount, size);
}

void CopyBuffer(D3D11::StructuredBuffer& copy, const D3D11::StructuredBuffer& source)
{
    // CopyResource copies whole resources and needs both to have the same size, so the target
    // should come from ScratchLike, which takes over the source's count and element size.
    D3D11::GpuContext()->CopyResource(copy.m_buffer.Get(), source.m_buffer.Get());
}

// A scratch copy of a layer buffer, or null.
D3D11::StructuredBuffer* CopyToScratch(D3D11::StructuredBuffer* source, uint32_t size)
{
    D3D11::StructuredBuffer* copy = ScratchLike(source, size);
    if (copy)
        CopyBuffer(*copy, *source);
    return copy;
}

// A dynamic structured buffer of the count, kept while the count stays.
void EnsureDynamicBuffer(Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t count, uint32_t size)
{
    // Only the count is compared, so one reference must be used with the same record size
    // throughout. A count of zero drops the buffer and leaves null.
    if (buffer && buffer->m_elementCount != count)
        buffer = nullptr;
    if (buffer || count == 0)
        return;
    buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // A failed creation leaves the reference null: the writers then skip the buffer, and the next
    // call tries again.
    if (!buffer->Create(count, size, true, false, nullptr))
        buffer = nullptr;
}

void WriteTransposed(float* out, const Core::Matrix& m)
{
    // The matrices here keep their translation in the fourth row; the bone records take them
    // transposed, as 16 consecutive floats.
    Core::Matrix t;
    t.SetTranspose(m);
    std::memcpy(out, t.Data(), sizeof(float) * 16);
}

int32_t PolygonCount(const ObjectLayer& layer)
{
    // A layer without retained indices counts as zero polygons. Zero stays below the cap however
    // often it is multiplied, so LimitSubdivisionLevels then grants all the levels requested.
    return layer.m_retainedVertexIndices ? layer.m_retainedVertexIndices->GetNumPolygons() : 0;
}

// The mesh whose material the object inputs read: the first with a
// sub-material to draw with, else the first.
Mesh* FirstMeshOf(const ObjectLayer& layer)
{
    Mesh* first = nullptr;
    for (int32_t i = 0; i < layer.GetNumMeshes(); ++i)
    {
        // Entries that are not a Mesh of this renderer cast to null and are passed over. A null
        // result therefore means that the layer has no usable mesh, which HasGeometry relies on.
        auto* mesh = dynamic_cast<Mesh*>(layer.GetMesh(i));
        if (mesh && mesh->GetFirstSurface())
            return mesh;
        if (!first)
            first = mesh;
    }
    return first;
}

} // namespace

// What the child scan of a frame found.
struct ObjectNode::ChildScan
{
    // Set when some pass will change the vertices. DeformGeometry then runs RunPointDeformers,
    // which makes the scratch positions that the later in-place deformers require.
    bool deformNeeded = false;
    bool otherDeformer = false;
    int32_t pointCaches = 0;
    MDDNode* onlyCache = nullptr;
};

ObjectNode::ObjectNode()
{
    m_defaultShader.SetDefault(&m_materialShader.Get());
}

ObjectNode::~ObjectNode()
{
    // A job still queued must not write into this node's slot.
    if (m_cleanupJob)
        m_cleanupJob->Clear();
    ObjectDeformerCleanupJob::ReturnToCache(m_previousPositions);
    m_previousPositions = nullptr;
}

Core::BaseNode* ObjectNode::CreateClone()
{
    // The clone is built in the memory that AllocateCloneMemory hands out when there is some, else
    // on the heap. CloneInto then fills it from this node.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(ObjectNode));
    ObjectNode* clone = memory ? new (memory) ObjectNode() : new ObjectNode();
    CloneInto(clone);
    return clone;
}

void ObjectNode::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                 Scenegraph::BaseRenderManager* rm)
{
    HalvenmarkResource::ObjectNode::UpdateHierarchy(parent, ctx, rm);
    // What the last frame published is dropped here, so readers between this update and the next
    // PrepareForRender find nothing instead of buffers that may have gone back to the cache.
    m_deformContext.Reset();
    m_geometry = GeometryBuffers();
    m_mesh = nullptr;
}

int32_t ObjectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base class's envelopes come first and its count is where these are appended, so a change
    // of order here shifts the positions callers see.
    int32_t count = HalvenmarkResource::ObjectNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_maxTessellationFactor, &m_smoothingIterations, &m_temporalSmoothing, &m_normalSmoothingAngle,
          &m_uvOutputScaleX, &m_uvOutputScaleY, &m_uvOutputOffsetX, &m_uvOutputOffsetY})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

ObjectLayer* ObjectNode::GetRenderLayer() const
{
    return dynamic_cast<ObjectLayer*>(GetActiveLayer());
}

bool ObjectNode::HasGeometry() const
{
    // This looks only at the retained vertices and the meshes, not at device buffers, so it can
    // answer before CreateGPUData has run. PublishGeometry tests the position buffer separately
    // for that reason.
    const ObjectLayer* layer = GetRenderLayer();
    return layer && layer->GetNumRetainedVertices() > 0 && FirstMeshOf(*layer);
}

bool ObjectNode::PublishGeometry()
{
    // Cleared before the tests, so that an early return leaves an empty geometry and a null mesh
    // instead of those of an earlier call.
    m_geometry = GeometryBuffers();
    m_mesh = nullptr;
    if (!HasGeometry())
        return false;
    ObjectLayer& layer = *GetRenderLayer();
    layer.CreateGPUData();
    if (!layer.m_positionBuffer)
        return false;

    // The same streams the layer gives a draw whose deform context has none.
    ObjectDeformContext own;
    layer.FillDefaultStreams(own);
    own.m_vertexUvs = layer.m_vertexUvBuffer.Get();
    // The edges and the counts on the device, as a subdivision level
    // publishes its own.
    own.m_wingedEdges = layer.m_edgeBuffer.Get();
    own.m_extraBuffers[ObjectDeformContext::kEdgeCountSlot] = layer.m_edgeCountBuffer.Get();
    own.m_extraBuffers[ObjectDeformContext::kVertexCountSlot] = layer.m_vertexCountBuffer.Get();
    own.m_extraBuffers[ObjectDeformContext::kTriangleCountSlot] = layer.m_triangleCountBuffer.Get();
    for (int role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        m_geometry.m_vertexBuffers[role] = own.BufferAt(role);
    m_geometry.m_indexBuffer = own.m_indices;
    // Both counts are read from the buffers themselves: one vertex per position element and one
    // primitive per element of the index buffer. A missing buffer gives zero.
    m_geometry.m_vertexCount = ElementsOf(own.m_deformedVertices);
    m_geometry.m_primitiveCount = ElementsOf(own.m_indices);
    m_geometry.m_bounds = Core::BoundingBox(layer.m_boundsMin, layer.m_boundsMax);
    m_mesh = FirstMeshOf(layer);
    return true;
}

void ObjectNode::SetDefaultShader(Shader* shader)
{
    // Null goes back to the node's own material shader, the same default the constructor sets, so
    // the default is not left empty by this call.
    m_defaultShader.SetDefault(shader ? shader : &m_materialShader.Get());
}

BaseShader* ObjectNode::GetDeformShader()
{
    // A deform shader set on the node takes precedence. Otherwise the layer shaders are created on
    // first use, in the same object that GetSubdivisionShader uses, whichever of the two is called
    // first.
    if (m_deformShader)
        return m_deformShader;
    if (!m_layerShaders)
        m_layerShaders = std::make_unique<ObjectLayerShaders>();
    return m_layerShaders->GetDeformShader();
}

BaseShader* ObjectNode::GetSubdivisionShader()
{
    if (!m_layerShaders)
        m_layerShaders = std::make_unique<ObjectLayerShaders>();
    return m_layerShaders->GetSubdivisionShader();
}

uint32_t ObjectNode::LimitSubdivisionLevels(uint64_t polygons, uint32_t requested)
{
    // Each level splits a polygon into four, and the count is tested before the level is added.
    // The last level may therefore pass the cap: a layer at half the cap gets one level, reaching
    // twice the cap, and no second; a layer already at the cap gets none.
    uint32_t levels = 0;
    while (levels < requested && polygons < kSubdivisionPolygonCap)
    {
        ++levels;
        polygons *= 4;
    }
    return levels;
}

float ObjectNode::SmoothingAmount(float iterations, bool mainPass, uint32_t levels)
{
    // The main pass smooths once per subdivision level, the other passes only once and without
    // levels, so their amount is reduced by the level count. The half is an integer division: 4
    // levels divide by 3, so 3 iterations become 1, while 0 or 1 level divides by 1.
    const float s = std::clamp(iterations, 0.0f, kMaxSmoothing);
    if (mainPass || s <= kSmoothingThreshold)
        return s;
    return std::min(s / (float(levels / 2) + 1.0f), kMaxSmoothing);
}

float ObjectNode::TemporalInterpolation(float smoothing, float timeStep)
{
    // Returns the share that the previous frame's positions keep. A smoothing of 0.5 at a step of
    // 1/30 s gives this frame 0.5 and returns 0.5; at 1/60 s this frame gets 0.25 and 0.75 is
    // returned, so the motion settles at a similar pace at other frame rates. A smoothing of 1 or
    // a step of zero returns 1, which holds the old positions.
    const float a = std::clamp(smoothing, 0.0f, 1.0f);
    const float w = std::clamp((1.0f - a) * timeStep * kTemporalFrameRate, 0.0f, 1.0f);
    return 1.0f - w;
}

bool ObjectNode::IsDissolved(const RenderManager* manager) const
{
    // Without a manager nothing overrides the dissolve, so the node counts as gone from the
    // threshold on.
    return m_objectDissolve.GetCurrentValue() >= kDissolvedThreshold && !(manager && manager->m_renderAll);
}

bool ObjectNode::TakesPart(Core::BaseNode* child, const RenderContext& ctx, bool renderAll) const
{
    // Rendering everything lifts the time window but not the enabled switch. The window is tested
    // against the context's base time, not its current time.
    return child && child->m_enabled && (renderAll || Scenegraph::IsInWindowAt(*child, ctx.m_baseTime));
}

void ObjectNode::CopyStateToContext(RenderContext& ctx) const
{
    Scenegraph::ObjectRenderState& state = ctx.m_objectRenderState;
    state.SetFloat(ObjectStateWord::kGrowTime, m_fertilizerTimeEnvelope.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kGrowBackTime, m_fertilizerBackTimeEnvelope.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kMaxSubdivisionDistance, m_subdivisionDistance.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kMinSubdivisionDistance, m_subdivisionNearDistance.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputScale, m_uvOutputScaleX.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputScale + 1, m_uvOutputScaleY.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputOffset, m_uvOutputOffsetX.GetCurrentValue());
    state.SetFloat(ObjectStateWord::kUvOutputOffset + 1, m_uvOutputOffsetY.GetCurrentValue());
    uint32_t& flags = state.m_words[ObjectStateWord::kFlags0];
    // Only the two low bytes are rewritten; the rest of the word keeps what it held. A lit node
    // that casts shadows gives 0x0101, and a lit one that renders depth only gives 0x0100, since
    // depth-only nodes are marked as not casting.
    flags &= ~((0xFFu << kCastShadowsShift) | (0xFFu << kLitShift));
    flags |= (m_castsShadows && !m_renderZOnly ? 1u : 0u) << kCastShadowsShift;
    flags |= (m_lit ? 1u : 0u) << kLitShift;
    state.m_words[ObjectStateWord::kColourUvChannel] = static_cast<uint32_t>(m_colourTextureUvSet);
    state.m_words[ObjectStateWord::kDiffuseUvChannel] = static_cast<uint32_t>(m_diffuseTextureUvSet);
    ctx.m_motionBlurVelocityScale = m_motionBlurVelocityScale.GetCurrentValue();
    ctx.m_subdivisionLevelOffset = m_subdivisionLevelOffset;
    CopyLineSettings(m_lineParameters, ctx.m_objectDeformContext);
}

// Brings the context and the layer's buffers to the state a draw needs. The order matters: the
// bones before the buffers that store their matrices, the layer's device buffers before the passes
// that read them, and the copy of the deform context last. The caller must restore the context
// afterwards.
void ObjectNode::PrepareForRender(RenderContext& ctx, RenderManager* manager, bool mainPass)
{
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || IsDissolved(manager))
        return;
    CopyStateToContext(ctx);
    UpdateBones(ctx, m_boneBindings.GetCount() > 0);
    ApplyMaterialOverlays(ctx);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* morph = AsKind<MorphNode>(GetChild(i)))
            morph->UpdateMorphs(this);
    UpdateSkinningBuffers();
    // Once per layer: the meshes' source index buffers and the layer's
    // buffers and topology.
    layer->CreateGPUData();
    // Publishes the layer's undeformed buffers; the deformed ones of this frame are found in
    // m_deformContext, copied at the end.
    PublishGeometry();
    // The main pass both builds the subdivision levels and keeps its positions for the next frame.
    // The other passes do neither, so they cannot replace the kept positions with ones from a
    // coarser mesh.
    DeformGeometry(ctx, manager, mainPass, mainPass);
    // CopyStateToContext has already written the node's own grow time, so this has to come later
    // to override it. The callers put the saved object state back after the draw.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (AsKind<FoldingNode>(GetChild(i)))
            ctx.m_objectRenderState.SetFloat(ObjectStateWord::kGrowTime, kFoldingGrowTime);
    // The callers reset the context's copy after drawing; this one stays with the node for later
    // readers until UpdateHierarchy resets it. Its scratch buffers are still only good until the
    // cleanup job runs.
    m_deformContext.CopyFrom(ctx.m_objectDeformContext);
}

ObjectNode::ChildScan ObjectNode::ScanChildren(ObjectLayer& layer, RenderContext& ctx, bool renderAll)
{
    // Decides before any dispatch whether scratch positions are needed. The child deformers count
    // although they run later, because those that write in place refuse to touch the layer's own
    // buffer and would do nothing without the copy.
    ChildScan scan;
    scan.deformNeeded = m_usePointLevelAnimation && layer.m_pointLevelAnimation != nullptr;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Core::BaseNode* child = GetChild(i);
        if (!TakesPart(child, ctx, renderAll))
            continue;
        if (auto* morph = AsKind<MorphNode>(child))
        {
            // The morph's weights have to be refreshed before they are asked for. A morph whose
            // weights are all zero requires no passes, so it does not cause a copy by itself.
            morph->UpdateMorphs(this);
            if (morph->HasNonZeroWeight())
                scan.deformNeeded = scan.otherDeformer = true;
        }
        else if (auto* cache = AsKind<MDDNode>(child))
        {
            // A cache node without any loaded data is left out here, and RunPointDeformers skips
            // it too.
            if (cache->HasPointCache() || cache->HasChunkAnimation())
            {
                scan.deformNeeded = true;
                ++scan.pointCaches;
                scan.onlyCache = cache;
            }
        }
        else if (AsKind<FoldingNode>(child) || AsKind<BaseObjectDeformerNode>(child) ||
                 AsKind<SplineDeformerNode>(child) || AsKind<ParticleMeshDeformerNode>(child) ||
                 AsKind<SubdivisionParticleDeformerNode>(child) || AsKind<ParticleBoneDeformerNode>(child))
            scan.deformNeeded = scan.otherDeformer = true;
    }
    return scan;
}

// Builds this frame's positions in one scratch buffer, in a fixed order: point-level animation,
// caches, folds, then morphs. Within a kind the child order decides. The result goes into the
// deform context only at the end; if no scratch buffer can be had, the positions there stay as
// they were.
void ObjectNode::RunPointDeformers(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader, bool renderAll)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* base = layer.m_positionBuffer.Get();
    const uint32_t points = ElementsOf(base);
    // Later deformers may change the colours, so they get a copy and the layer keeps its authored
    // ones. QueueCleanup gives the copy back, also when this method returns early.
    if (layer.m_colourBuffer)
        deform.m_colours = CopyToScratch(layer.m_colourBuffer.Get(), kColourSize);
    // The scratch positions start as the layer's, but the copy is made only
    // before a pass that reads them, or at the end when no pass replaced
    // every point: a point-level animation, a point cache without falloff
    // and a fold overwrite them all without reading them.
    D3D11::StructuredBuffer* p = ScratchLike(base, ObjectDeformContext::kPositionSize);
    if (!p)
        return;
    bool written = false;
    const auto startFromLayer = [&] {
        // The copy is made at most once, and not at all after a pass has written, since it would
        // wipe out that pass's result.
        if (!written)
            CopyBuffer(*p, *base);
        written = true;
    };
    auto bindCommon = [&]() {
        // The passes read the layer's undeformed vertices and write the scratch buffer; they are
        // bound again for each pass because other code may have used the same parameters in
        // between.
        shader.SetStructuredBufferParam("VERTEXBUFFER", base);
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", p);
        shader.SetUIntParam("POINTCOUNT", points);
    };

    auto* animation = dynamic_cast<PointLevelAnimation*>(layer.m_pointLevelAnimation.get());
    HalvenmarkResource::PointLevelAnimation::FramePosition frame;
    const float plaTime = ctx.m_time * m_pointLevelAnimationSpeed.GetCurrentValue() +
                          m_pointLevelAnimationOffset.GetCurrentValue();
    // FindFrame gives two frames and the fraction between them. When it finds none for this time
    // the pass is left out and the scratch buffer stays unwritten.
    if (m_usePointLevelAnimation && animation && animation->GetPointBuffer() && animation->FindFrame(plaTime, frame))
    {
        bindCommon();
        shader.SetStructuredBufferParam("POINTBUFFER", animation->GetPointBuffer());
        shader.SetUIntParam("FRAMEINDEX0", uint32_t(frame.frameA));
        shader.SetUIntParam("FRAMEINDEX1", uint32_t(frame.frameB));
        shader.SetFloatParam("FRAMEINTERPOLATE", frame.fraction);
        shader.SetFloatParam("MDDBLENDDESTCOEFF", m_pointLevelAnimationBlendAmount.GetCurrentValue());
        shader.DispatchTechnique(ctx, "ApplyPLADeformer", points);
        written = true;
    }

    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* cache = AsKind<MDDNode>(GetChild(i));
        if (!cache || !TakesPart(cache, ctx, renderAll))
            continue;
        MDDFile* file = cache->GetPointCache();
        MDDChunkAnimation* chunks = cache->GetChunks();
        const bool pointCache = file != nullptr;
        if (!pointCache && !chunks)
            continue;
        const uint32_t cachePoints = uint32_t(pointCache ? file->m_numPoints : chunks->m_numPoints);
        // The shader pairs cached and layer points by index, so a cache of another size cannot be
        // applied. It is skipped with a warning and the remaining children still run.
        if (cachePoints != points)
        {
            HM_WARNING() << "Mismatched vertex count between MDD file and object layer.";
            continue;
        }
        // A point cache runs on its own clock, counted from the cache node's start. With the
        // object starting at 10 s, a context time of 2 s and the cache starting at 11 s, the cache
        // is read at 1 s. Chunk animation takes the context time unchanged.
        const float time = pointCache ? Scenegraph::StartTimeSeconds(*this) + ctx.m_time - Scenegraph::StartTimeSeconds(*cache)
                                      : ctx.m_time;
        MDDNode::FrameBlend pair;
        if (!cache->GetFrameBlend(pair, time))
            continue;
        bindCommon();
        shader.SetUIntParam("FRAMEINDEX0", uint32_t(pair.m_frame0));
        shader.SetUIntParam("FRAMEINDEX1", uint32_t(pair.m_frame1));
        shader.SetFloatParam("FRAMEINTERPOLATE", pair.m_weight);
        shader.SetFloatParam("MDDBLENDDESTCOEFF", cache->m_blendMode == MDDNode::kBlendAdditive ? 1.0f : 0.0f);
        Core::Matrix falloff;
        shader.SetMatrixParam("MDDWEIGHTTRANSFORM", ctx.m_worldMatrix * cache->GetFalloffTransform(falloff));
        shader.SetMatrixParam("MDDSPACETRANSFORM", Core::Matrix());
        // Without a blend mode the falloff transform is the zero scaling:
        // every point takes the cache's full weight and none keeps what the
        // passes before left.
        const bool readsEarlier = cache->m_blendMode != MDDNode::kBlendNone;
        if (pointCache)
        {
            // Tested before the layer copy and before the positions are marked as written, so a
            // cache without its buffer leaves no trace.
            if (!file->GetPointBuffer())
                continue;
            shader.SetUIntParam("FRAMECOUNT", uint32_t(file->m_numFrames));
            shader.SetStructuredBufferParam("POINTBUFFER", file->GetPointBuffer());
            if (readsEarlier)
                startFromLayer();
            shader.DispatchTechnique(ctx, "ApplyMDDDeformer", points);
            written = true;
        }
        else
        {
            if (!chunks->m_frameBuffer || !chunks->m_pointPositionBuffer || !chunks->m_pointChunkBuffer)
                continue;
            // The chunk matrices must hold this frame pair's blend before the dispatch reads them.
            chunks->UpdateChunkMatrices(pair.m_weight, pair.m_frame0, pair.m_frame1);
            shader.SetUIntParam("FRAMECOUNT", uint32_t(chunks->m_numFrames));
            shader.SetStructuredBufferParam("POINTBUFFER", chunks->m_frameBuffer.Get());
            shader.SetStructuredBufferParam("BINDPOSEBUFFER", chunks->m_pointPositionBuffer.Get());
            shader.SetStructuredBufferParam("CHUNKINDEXBUFFER", chunks->m_pointChunkBuffer.Get());
            shader.SetStructuredBufferParam("CHUNKTRANSFORMBUFFER", chunks->m_chunkMatrixBuffer.Get());
            if (readsEarlier)
                startFromLayer();
            shader.DispatchTechnique(ctx, "ApplyMDDChunkAnimationDeformer", points);
            written = true;
        }
    }

    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* folding = AsKind<FoldingNode>(GetChild(i));
        if (!folding || !folding->m_enabled)
            continue;
        // The folds are computed from the layer first; only then can the node be asked for the
        // resulting points.
        folding->ComputeFolds(&layer);
        if (!folding->GetFoldPointBuffer())
            continue;
        bindCommon();
        shader.SetStructuredBufferParam("POINTBUFFER", folding->GetFoldPointBuffer());
        shader.DispatchTechnique(ctx, "ApplyFoldDeformer", points);
        written = true;
    }
    // Direct3D 11 does not let a resource be read while it is bound for writing, and the passes
    // after this read the scratch buffer, so the write binding is removed first.
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
    // If no pass has written so far, the scratch buffer still holds whatever its last user left in
    // it, so it gets the layer's positions now. The morphs and later deformers build on them.
    startFromLayer();

    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        // Morphs run after the caches and folds because they work on the finished scratch
        // positions; the undeformed ones are passed along as well.
        auto* morph = AsKind<MorphNode>(GetChild(i));
        if (morph && morph->m_enabled && morph->HasNonZeroWeight())
            morph->Apply(ctx, p, points, shader, base);
    }
    deform.m_deformedVertices = p;
}

// Skins into a second scratch buffer, reading the positions the point passes left or, without any,
// the layer's own. Either list of bones is enough, but it needs at least two entries. When a
// buffer or the technique is missing, the deform context stays unchanged.
void ObjectNode::RunSkinning(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader)
{
    if (m_boneBindings.GetCount() < 2 && m_nonImportedBoneNodes.GetCount() < 2)
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* input = deform.m_deformedVertices ? deform.m_deformedVertices : layer.m_positionBuffer.Get();
    if (!input || !shader.GetTechniqueByName("ApplySkinDeformer"))
        return;
    const uint32_t points = ElementsOf(layer.m_positionBuffer.Get());
    D3D11::StructuredBuffer* skinned = TakeScratch(points, ObjectDeformContext::kPositionSize);
    if (!skinned)
        return;
    shader.SetStructuredBufferParam("VERTEXBUFFER", input);
    shader.SetStructuredBufferParam("BONEINDEXBUFFER", layer.m_boneIndexBuffer.Get());
    shader.SetStructuredBufferParam("BONEWEIGHTBUFFER", layer.m_boneWeightBuffer.Get());
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", skinned);
    shader.SetUIntParam("POINTCOUNT", points);
    // The weight maps are what a falloff bone's map index refers to; the two counts tell the
    // shader how many records of each kind it may read, and a missing bone buffer counts as zero.
    shader.SetStructuredBufferParam("WEIGHTMAPCOUNTOFFSETBUFFER", layer.m_weightMapListBuffer.Get());
    shader.SetStructuredBufferParam("WEIGHTMAPINDEXVALUEBUFFER", layer.m_weightMapValueBuffer.Get());
    shader.SetStructuredBufferParam("SKINBONETRANSFORMS", m_skinBoneBuffer.Get());
    shader.SetStructuredBufferParam("FALLOFFBONES", m_falloffBoneBuffer.Get());
    shader.SetUIntParam("FALLOFFBONETRANSFORMCOUNT", ElementsOf(m_falloffBoneBuffer.Get()));
    shader.SetUIntParam("SKINBONETRANSFORMCOUNT", ElementsOf(m_skinBoneBuffer.Get()));
    shader.DispatchTechnique(ctx, "ApplySkinDeformer", points);
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
    // The input is no longer needed once the dispatch has been issued, as the GPU carries out the
    // commands in order. The layer's own buffer is never returned; a null input is ignored by
    // ReturnToCache.
    if (deform.m_deformedVertices != layer.m_positionBuffer.Get())
        ObjectDeformerCleanupJob::ReturnToCache(deform.m_deformedVertices);
    deform.m_deformedVertices = skinned;
    // Set here as well, since an object with bones alone has no child or animation that made
    // DeformGeometry set it.
    deform.m_gpuDeformed = 1;
}

void ObjectNode::RunChildDeformer(BaseObjectDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx,
                                  BaseShader& shader, int32_t level)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The normals are made from the positions as the earlier passes left them, and must be in the
    // context before they are read into the buffer set below. Without this the deformer would work
    // with normals of a shape that has since changed.
    if (deformer.ChangesPositions())
    {
        if (m_deformerNormalMode == 1)
            layer.GenerateFlatNormals(ctx, &shader);
        else
            layer.GenerateNormals(ctx, &shader);
    }
    DeformBufferSet buffers;
    buffers.m_positions = deform.m_deformedVertices ? deform.m_deformedVertices : layer.m_positionBuffer.Get();
    buffers.m_normals = deform.m_vertexNormals;
    buffers.m_thirdStream = deform.m_undeformedVertices;
    buffers.m_colours = deform.m_colours;
    // The layer's chunk buffers; a subdivided level has none of its own
    // yet, so a deformer after a level sees none.
    if (level == 0)
    {
        buffers.m_chunks[0] = layer.m_chunkIndexBuffer.Get();
        buffers.m_chunks[1] = layer.m_chunkPositionBuffer.Get();
    }
    // The deformer may answer with other buffers than it was given, so the context takes over the
    // returned positions, third stream and colours for the next pass.
    const DeformBufferSet result = deformer.DeformObject(ctx, buffers);
    deform.m_deformedVertices = result.m_positions;
    deform.m_undeformedVertices = result.m_thirdStream;
    deform.m_colours = result.m_colours;
}

void ObjectNode::RunChildDeformers(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader, bool deferLevels,
                                   bool renderAll)
{
    // Runs the deformers in child order, each on the result of the one before. With deferral on,
    // those assigned to a subdivision level are left to RunSubdivisionAndSmoothing; without it
    // they run here whatever their level, because no level is built in that pass. Particle bone
    // deformers have no level test and run here in either case.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Core::BaseNode* child = GetChild(i);
        if (!TakesPart(child, ctx, renderAll))
            continue;
        if (auto* deformer = AsKind<BaseObjectDeformerNode>(child))
        {
            if (!deferLevels || deformer->GetAssignedSubdivisionLevel() == 0)
                RunChildDeformer(*deformer, layer, ctx, shader, 0);
        }
        else if (auto* particleMesh = AsKind<ParticleMeshDeformerNode>(child))
        {
            if (!deferLevels || particleMesh->GetAssignedSubdivisionLevel() == 0)
                RunParticleMeshDeformer(*particleMesh, layer, ctx, 0);
        }
        else if (auto* spline = AsKind<SplineDeformerNode>(child))
        {
            if (!deferLevels || spline->GetAssignedSubdivisionLevel() == 0)
                RunSplineDeformer(*spline, layer, ctx);
        }
        else if (auto* bones = AsKind<ParticleBoneDeformerNode>(child))
            RunParticleBoneDeformer(*bones, layer, ctx);
    }
}

void ObjectNode::RunParticleMeshDeformer(ParticleMeshDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx,
                                         int32_t level)
{
    // The neighbour buffers read below belong to the layer's device data, so that has to exist
    // first.
    layer.CreateGPUData();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The deformer writes the vertices: only this frame's copy, never the
    // layer's own buffer.
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    if (!positions || positions == layer.m_positionBuffer.Get())
        return;
    D3D11::StructuredBuffer* normals = deform.m_vertexNormals ? deform.m_vertexNormals : layer.m_normalBuffer.Get();
    // Which vertices an edge joins, of the layer or of the level made.
    D3D11::StructuredBuffer* offsetCounts = layer.m_vertexNeighbourListBuffer.Get();
    D3D11::StructuredBuffer* indices = layer.m_vertexNeighbourIndexBuffer.Get();
    // Level 1 is stored at index 0. The neighbours must be those of the level whose vertices are
    // being moved, since a level has its own vertices; if the level was not made, both buffers are
    // null.
    if (level > 0)
    {
        LayerSubdivisionLevel* made =
            level <= layer.m_subdivisionLevels.GetCount() ? layer.m_subdivisionLevels[level - 1] : nullptr;
        offsetCounts = made ? made->m_vertexNeighbourListBuffer.Get() : nullptr;
        indices = made ? made->m_vertexNeighbourIndexBuffer.Get() : nullptr;
    }
    deformer.ApplyDisplacement(ctx, positions, normals, offsetCounts, indices);
}

void ObjectNode::RunParticleBoneDeformer(ParticleBoneDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* restPositions = nullptr;
    D3D11::StructuredBuffer* indices = nullptr;
    if (deformer.WorksOnChunks())
    {
        layer.CreateGPUData();
        // One centre a chunk, and per vertex its chunk.
        if (ElementsOf(layer.m_chunkPositionBuffer.Get()) > 0)
        {
            restPositions = layer.m_chunkPositionBuffer.Get();
            indices = layer.m_chunkIndexBuffer.Get();
        }
    }
    else if (ElementsOf(m_bonePositionBuffer.Get()) >= 2)
    {
        restPositions = m_bonePositionBuffer.Get();
        indices = layer.m_boneIndexBuffer.Get();
    }
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    // Without rest positions there is nothing to move, and the layer's own vertex buffer must not
    // be written, so only a scratch copy is accepted.
    if (!restPositions || !positions || positions == layer.m_positionBuffer.Get())
        return;
    D3D11::StructuredBuffer* normals = deform.m_vertexNormals ? deform.m_vertexNormals : layer.m_normalBuffer.Get();
    deformer.UpdateBones(ctx, restPositions, positions, indices, normals);
}

void ObjectNode::RunSubdivisionParticleDeformer(SubdivisionParticleDeformerNode& deformer, ObjectLayer& layer,
                                                RenderContext& ctx, int32_t step)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    if (!positions || positions == layer.m_positionBuffer.Get())
        return;
    D3D11::StructuredBuffer* normals = deform.m_vertexNormals ? deform.m_vertexNormals : layer.m_normalBuffer.Get();
    // The step is counted from zero here, while the other deformers are told the level counted
    // from one.
    deformer.DeformSubdivision(ctx, positions, normals, &layer, step);
}

void ObjectNode::RunSplineDeformer(SplineDeformerNode& deformer, ObjectLayer& layer, RenderContext& ctx)
{
    layer.CreateGPUData();
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The deformer bends the vertices in place: only this frame's copy,
    // never the layer's own buffer.
    D3D11::StructuredBuffer* positions = deform.m_deformedVertices;
    if (!positions || positions == layer.m_positionBuffer.Get())
        return;
    // The normals turn with the bend, in this frame's copy only: the
    // layer's own keep their rest directions (the cleanup gives the copy
    // back with the frame's other buffers).
    D3D11::StructuredBuffer* normals = deform.m_vertexNormals ? deform.m_vertexNormals : layer.m_normalBuffer.Get();
    // Normals made by an earlier pass already belong to this frame and are used as they are. Only
    // the layer's own are copied; if that copy cannot be made, the deformer gets null instead of
    // the layer's buffer.
    if (normals && normals == layer.m_normalBuffer.Get())
    {
        normals = CopyToScratch(normals, normals->m_elementSize);
        if (normals)
            deform.m_vertexNormals = normals;
    }
    deformer.Deform(ctx, positions, normals);
}

void ObjectNode::RunWeightmapDisplay(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader)
{
    D3D11::StructuredBuffer* layerColours = layer.m_colourBuffer.Get();
    // Weight map zero means that the display is off. A layer without colours has no buffer shape
    // to imitate, so nothing is shown for it.
    if (m_showWeightmap == 0 || !layerColours || !shader.GetTechniqueByName("ShowWeightmap"))
        return;
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    D3D11::StructuredBuffer* colours = TakeScratch(layerColours->m_elementCount, layerColours->m_elementSize);
    if (!colours)
        return;
    // The colours of the earlier passes are about to be replaced entirely, so a scratch buffer
    // among them goes back now; once out of the context, QueueCleanup would no longer find it.
    if (deform.m_colours != layerColours)
        ObjectDeformerCleanupJob::ReturnToCache(deform.m_colours);
    const uint32_t points = ElementsOf(layer.m_positionBuffer.Get());
    shader.SetStructuredBufferParam("RWCOLOURBUFFER", colours);
    shader.SetStructuredBufferParam("BONEINDEXBUFFER", layer.m_boneIndexBuffer.Get());
    shader.SetStructuredBufferParam("BONEWEIGHTBUFFER", layer.m_boneWeightBuffer.Get());
    shader.SetUIntParam("POINTCOUNT", points);
    shader.SetUIntParam("WEIGHTMAPINDEX", uint32_t(m_showWeightmap));
    shader.SetStructuredBufferParam("WEIGHTMAPCOUNTOFFSETBUFFER", layer.m_weightMapListBuffer.Get());
    shader.SetStructuredBufferParam("WEIGHTMAPINDEXVALUEBUFFER", layer.m_weightMapValueBuffer.Get());
    shader.DispatchTechnique(ctx, "ShowWeightmap", points);
    shader.SetStructuredBufferParam("RWCOLOURBUFFER", nullptr);
    deform.m_colours = colours;
}

// In the main pass each level is subdivided, smoothed and then deformed by the children assigned
// to it, so the next level is built from the deformed shape. Other passes build no level and
// smooth once at most. passesRan is only ever set here, never cleared, so what earlier passes
// reported stays.
void ObjectNode::RunSubdivisionAndSmoothing(ObjectLayer& layer, RenderContext& ctx, bool mainPass, bool renderAll,
                                            bool& passesRan)
{
    BaseShader* deform = GetDeformShader();
    BaseShader* subdivision = GetSubdivisionShader();
    const uint32_t levels = uint32_t(std::max(m_subdivisionLevels, 0));
    const float s = SmoothingAmount(m_smoothingIterations.GetCurrentValue(), mainPass, levels);
    if (mainPass && levels > 0)
    {
        passesRan = true;
        // The level objects must exist before the loop, which subdivides into one after the other.
        layer.EnsureSubdivisionLevels(int32_t(levels));
        for (uint32_t k = 0; k < levels; ++k)
        {
            layer.Subdivide(ctx, subdivision);
            if (s > kSmoothingThreshold)
                layer.SmoothVertices(ctx, deform, s);
            for (int32_t i = 0; i < GetNumChildren(); ++i)
            {
                Core::BaseNode* child = GetChild(i);
                if (!TakesPart(child, ctx, renderAll))
                    continue;
                // A child is tried as one kind after another and the search ends at the first
                // match, so at most one of the four pointers is set.
                auto* deformer = AsKind<BaseObjectDeformerNode>(child);
                auto* spline = deformer ? nullptr : AsKind<SplineDeformerNode>(child);
                auto* particleMesh = deformer || spline ? nullptr : AsKind<ParticleMeshDeformerNode>(child);
                auto* subdivisionParticles = deformer || spline || particleMesh
                                                 ? nullptr
                                                 : AsKind<SubdivisionParticleDeformerNode>(child);
                // Zero means not assigned; such deformers have already run before the first level.
                // With 2 levels, an assignment of 1 runs after the first, and assignments of 2 and
                // 5 both run after the second.
                const uint32_t assigned =
                    deformer               ? uint32_t(deformer->GetAssignedSubdivisionLevel())
                    : spline               ? uint32_t(spline->GetAssignedSubdivisionLevel())
                    : particleMesh         ? uint32_t(particleMesh->GetAssignedSubdivisionLevel())
                    : subdivisionParticles ? uint32_t(subdivisionParticles->GetAssignedSubdivisionLevel())
                                           : 0u;
                // A level beyond the last runs after the last.
                if (assigned == 0 || !(assigned == k + 1 || (assigned >= levels && k == levels - 1)))
                    continue;
                if (deformer)
                    RunChildDeformer(*deformer, layer, ctx, *deform, int32_t(k + 1));
                else if (particleMesh)
                    RunParticleMeshDeformer(*particleMesh, layer, ctx, int32_t(k + 1));
                else if (subdivisionParticles)
                    RunSubdivisionParticleDeformer(*subdivisionParticles, layer, ctx, int32_t(k));
                else
                    RunSplineDeformer(*spline, layer, ctx);
            }
        }
        return;
    }
    if (s > kSmoothingThreshold)
    {
        passesRan = true;
        layer.SmoothVertices(ctx, deform, s);
    }
}

void ObjectNode::RunTemporalSmoothing(RenderContext& ctx, BaseShader& shader)
{
    const float smoothing = m_temporalSmoothing.GetCurrentValue();
    D3D11::StructuredBuffer* current = ctx.m_objectDeformContext.m_deformedVertices;
    // Written as a negated test so that a NaN stops here too. The blend pairs vertices by index,
    // so when the count differs from the kept frame's, as after a change of the subdivision level,
    // this frame goes out unblended. There is no kept frame the first time either.
    if (!(smoothing > 0.0f) || !m_previousPositions || !current || !current->m_unorderedAccessView ||
        current->m_elementCount != m_previousPositions->m_elementCount ||
        !shader.GetTechniqueByName("BlendDeformFrames"))
        return;
    // The blend happens in place: the current positions are both read and overwritten, and the
    // kept ones are only read.
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", current);
    shader.SetStructuredBufferParam("VERTEXBUFFER", m_previousPositions);
    shader.SetFloatParam("FRAMEINTERPOLATE", TemporalInterpolation(smoothing, ctx.m_timeStep));
    shader.DispatchTechnique(ctx, "BlendDeformFrames", m_previousPositions->m_elementCount);
    shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
}

void ObjectNode::RegenerateNormals(ObjectLayer& layer, RenderContext& ctx, BaseShader& shader)
{
    // Vertex normals come first, flat or smooth by the node's mode; the normals per corner follow
    // with the smoothing angle, and the tangents last. They are made from the final positions, so
    // no pass may move vertices after this.
    if (m_deformerNormalMode == 1)
        layer.GenerateFlatNormals(ctx, &shader);
    else
        layer.GenerateNormals(ctx, &shader);
    layer.GenerateIndexedNormals(ctx, m_normalSmoothingAngle.GetCurrentValue(), &shader);
    layer.GenerateIndexedTangents(ctx, &shader);
}

void ObjectNode::QueueCleanup(ObjectLayer& layer, RenderContext& ctx, RenderManager* manager, bool keepPrevious)
{
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // The layer's own buffers stay with the layer; every other buffer in the
    // context came from the cache for this frame (the cleanup ignores those
    // the cache does not hold).
    const D3D11::StructuredBuffer* own[] = {layer.m_positionBuffer.Get(), layer.m_colourBuffer.Get(),
                                            layer.m_normalBuffer.Get(), layer.m_cornerNormalBuffer.Get(),
                                            layer.m_cornerTangentBuffer.Get(), layer.m_vertexUvBuffer.Get(),
                                            layer.m_cornerUvBuffers[0].Get()};
    auto isOwn = [&](const D3D11::StructuredBuffer* buffer) {
        return std::find(std::begin(own), std::end(own), buffer) != std::end(own);
    };
    bool any = false;
    // If the context holds only the layer's own buffers or none, there is nothing to return, and
    // neither a job object nor a queue entry is made.
    for (int role = 0; role < ObjectDeformContext::kBufferCount; ++role)
        any = any || (deform.BufferAt(role) && !isOwn(deform.BufferAt(role)));
    if (!any)
        return;
    if (!m_cleanupJob)
        m_cleanupJob = Core::MakeRefAdopted(new ObjectDeformerCleanupJob);
    // Without a render manager no post-render job runs: the buffers wait in
    // the job until the node's next pass returns them.
    if (manager && m_cleanupJob->m_usageRefCount <= 0)
    {
        // A positive usage count means that the job is already queued in this frame, perhaps by
        // another pass of the node; its lists must then be added to, not cleared. Leftovers of an
        // unqueued job have already been returned by DeformGeometry.
        m_cleanupJob->Clear();
        manager->AddPostRenderJob(m_cleanupJob.Get());
    }
    // Positions are kept from the moment smoothing is used, and further on once a kept buffer
    // exists, even when smoothing returns to zero.
    const bool keep = keepPrevious && (m_previousPositions || m_temporalSmoothing.GetCurrentValue() > 0.0f);
    // Every frame returns its buffers: the list lives on the stack, so a
    // playing deformer allocates nothing for it.
    std::array<D3D11::StructuredBuffer*, ObjectDeformContext::kBufferCount> listed{};
    size_t listedCount = 0;
    for (int role = 0; role < ObjectDeformContext::kBufferCount; ++role)
    {
        D3D11::StructuredBuffer* buffer = deform.BufferAt(role);
        const auto listedEnd = listed.begin() + static_cast<std::ptrdiff_t>(listedCount);
        // One buffer can fill several roles, but it is listed once. A role adds at most one entry,
        // so the array with one place per role cannot overflow.
        if (!buffer || isOwn(buffer) || std::find(listed.begin(), listedEnd, buffer) != listedEnd)
            continue;
        listed[listedCount++] = buffer;
        // The buffers are compared, not the roles, so the kept buffer is not unlocked through
        // another role it fills. It stays locked in the cache, and the job puts it into the slot
        // after the frame's draws and returns the one before.
        if (keep && buffer == deform.m_deformedVertices)
            m_cleanupJob->Keep(&m_previousPositions, buffer);
        else
            m_cleanupJob->Unlock(buffer);
    }
}

// Runs all passes of one draw and leaves the results in the context's deform context. Point
// deformers come first, then skinning, child deformers, the weight map display, subdivision with
// smoothing and the blend with the last frame. The normals follow when something moved the
// vertices, and the cleanup is queued last, when all scratch buffers are known.
void ObjectNode::DeformGeometry(RenderContext& ctx, RenderManager* manager, bool mainPass, bool keepPrevious)
{
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || ElementsOf(layer->m_positionBuffer.Get()) == 0)
        return;
    BaseShader* shader = GetDeformShader();
    if (!shader || !GetSubdivisionShader())
        return;
    const bool renderAll = manager && manager->m_renderAll;
    // Buffers of a pass that had no render manager to run the job.
    if (m_cleanupJob && m_cleanupJob->m_usageRefCount <= 0 && !m_cleanupJob->IsEmpty())
        m_cleanupJob->Execute(ctx, manager);
    ObjectDeformContext& deform = ctx.m_objectDeformContext;
    deform.Reset();
    // Copied after the reset, so that the context carries this node's line settings whatever the
    // reset clears.
    CopyLineSettings(m_lineParameters, deform);
    // A negative level count becomes zero. The limited value is stored in the member, which both
    // the deferral below and RunSubdivisionAndSmoothing read, so the two agree on the number of
    // levels.
    m_subdivisionLevels =
        int32_t(LimitSubdivisionLevels(uint64_t(PolygonCount(*layer)), uint32_t(std::max(m_subdivisionLevels, 0))));

    const ChildScan scan = ScanChildren(*layer, ctx, renderAll);
    deform.m_gpuDeformed = scan.deformNeeded ? 1 : 0;
    bool passesRan = false;
    if (scan.deformNeeded)
    {
        passesRan = true;
        RunPointDeformers(*layer, ctx, *shader, renderAll);
    }
    if (m_boneBindings.GetCount() >= 2 || m_nonImportedBoneNodes.GetCount() >= 2)
    {
        passesRan = true;
        RunSkinning(*layer, ctx, *shader);
    }
    // Deferring is only right when levels will really be built. Otherwise the deformers assigned
    // to a level would not run at all in this pass.
    RunChildDeformers(*layer, ctx, *shader, mainPass && m_subdivisionLevels > 0, renderAll);
    RunWeightmapDisplay(*layer, ctx, *shader);
    RunSubdivisionAndSmoothing(*layer, ctx, mainPass, renderAll, passesRan);
    RunTemporalSmoothing(ctx, *shader);
    // Without a pass the normals and tangents of the layer still fit its vertices, so the work is
    // saved.
    if (passesRan)
        RegenerateNormals(*layer, ctx, *shader);
    QueueCleanup(*layer, ctx, manager, keepPrevious);
    // The slot changes only when the cleanup job runs, so during this frame's draws it still holds
    // the earlier frame's positions.
    deform.m_previousDeformedVertices = m_previousPositions;
    deform.m_tessellate = m_tessellationEnabled;
    deform.m_maxTessellationFactor = m_maxTessellationFactor.GetCurrentValue() * ctx.m_maxTessellation;
}

void ObjectNode::UpdateSkinningBuffers()
{
    ObjectLayer* layer = GetRenderLayer();
    const int32_t falloffBones = m_nonImportedBoneNodes.GetCount();
    const int32_t skinBones = m_boneBindings.GetCount();
    // A single skin bone without falloff bones does not skin, matching the test in RunSkinning, so
    // no buffers are made for it.
    if (!layer || (falloffBones == 0 && skinBones < 2))
        return;
    EnsureDynamicBuffer(m_falloffBoneBuffer, uint32_t(falloffBones), kFalloffBoneRecordSize);
    EnsureDynamicBuffer(m_skinBoneBuffer, uint32_t(skinBones), kSkinBoneRecordSize);
    EnsureDynamicBuffer(m_bonePositionBuffer, uint32_t(skinBones), kBonePositionRecordSize);
    Core::Matrix inverseWorld;
    // Takes the bones' world transforms back into the object's space, where the vertices are, so
    // that moving the object and its bones together does not deform it.
    inverseWorld.Invert(m_worldMatrix, false);
    WriteSkinBoneRecords(inverseWorld);
    WriteFalloffBoneRecords(inverseWorld, *layer);
}

void ObjectNode::WriteSkinBoneRecords(const Core::Matrix& inverseWorld)
{
    if (!m_skinBoneBuffer || !m_bonePositionBuffer)
        return;
    auto* transforms = static_cast<float*>(m_skinBoneBuffer->Lock());
    auto* positions = static_cast<float*>(m_bonePositionBuffer->Lock());
    // Both buffers are filled in one loop and need both locks. If only one lock succeeds nothing
    // is written, but that one is still released below.
    for (int32_t i = 0; transforms && positions && i < m_boneBindings.GetCount(); ++i)
    {
        const BoneBinding& binding = m_boneBindings[i];
        const Scenegraph::Bone* bone = binding.m_boneNode;
        Core::Matrix m;
        if (bone)
            m = binding.m_transform * bone->m_worldMatrix * inverseWorld;
        // Element [3][3] switches the bone: off without a bone node, or for
        // an inactive or weight-map-only bone.
        if (!bone || !bone->m_active || bone->m_weightMapOnly)
            m.m[3][3] = 0.0f;
        WriteTransposed(transforms + 16 * i, m);
        float* p = positions + 4 * i;
        // The bone's position is stored in world space, unlike the matrix above. The fourth value
        // tells a bone that exists, 1, from a missing one, 0.
        p[0] = bone ? bone->m_worldMatrix.m[3][0] : 0.0f;
        p[1] = bone ? bone->m_worldMatrix.m[3][1] : 0.0f;
        p[2] = bone ? bone->m_worldMatrix.m[3][2] : 0.0f;
        p[3] = bone ? 1.0f : 0.0f;
    }
    if (transforms)
        m_skinBoneBuffer->Unlock();
    if (positions)
        m_bonePositionBuffer->Unlock();
}

void ObjectNode::WriteFalloffBoneRecords(const Core::Matrix& inverseWorld, const ObjectLayer& layer)
{
    if (!m_falloffBoneBuffer)
        return;
    auto* records = static_cast<uint8_t*>(m_falloffBoneBuffer->Lock());
    if (!records)
        return;
    const std::vector<std::string>& maps = layer.GetWeightmapNames();
    for (int32_t i = 0; i < m_nonImportedBoneNodes.GetCount(); ++i)
    {
        // A record begins with two transposed matrices, at floats 0 and 16, then holds the bone's
        // world position at 32, its world z axis at 36, the falloff values at 40 and the weight
        // map at 44. The shader reads the same layout, so the two must change together.
        float* r = reinterpret_cast<float*>(records + size_t(i) * kFalloffBoneRecordSize);
        // The whole record is zeroed first, so a missing bone leaves zeros, with no strength,
        // instead of what was in the mapped memory.
        std::memset(r, 0, kFalloffBoneRecordSize);
        const Scenegraph::Bone* bone = m_nonImportedBoneNodes[i];
        if (!bone)
            continue;
        // Moves a vertex from the rest pose into the bone's space, on with the bone's present pose
        // to the world, and back into the object's space.
        WriteTransposed(r, bone->m_inverseRestMatrix * bone->m_worldMatrix * inverseWorld);
        WriteTransposed(r + 16, bone->m_inverseRestMatrix);
        const Core::Matrix& world = bone->m_worldMatrix;
        r[32] = world.m[3][0];
        r[33] = world.m[3][1];
        r[34] = world.m[3][2];
        r[35] = 1.0f;
        r[36] = world.m[2][0];
        r[37] = world.m[2][1];
        r[38] = world.m[2][2];
        r[39] = 0.0f;
        // The falloff type becomes a power of two: types 0 and 1 give 1, type 2 gives 2, type 3
        // gives 4 and type 4 gives 8.
        r[40] = std::exp2(float(std::max(bone->m_falloffType - 1, 0)));
        r[41] = bone->m_restLength;
        // With strength scaling on, a longer bone pulls harder: a strength of 0.5 at a rest length
        // of 4 gives 2, and 0.5 with scaling off.
        r[42] = bone->m_strength * (bone->m_scaleStrength ? bone->m_restLength : 1.0f);
        r[43] = bone->m_restLength;
        uint32_t map = kNoWeightmap;
        // The map is stored as its position in the layer's list of names. An empty name and a name
        // the layer does not have both leave the marker for no map.
        if (!bone->m_weightMapName.empty())
        {
            const auto found = std::find(maps.begin(), maps.end(), bone->m_weightMapName);
            if (found != maps.end())
                map = uint32_t(found - maps.begin());
        }
        // The bits are copied instead of converting the number to a float, so the shader can read
        // the slot as an integer and the marker survives intact.
        std::memcpy(r + 44, &map, sizeof(map));
    }
    m_falloffBoneBuffer->Unlock();
}

void ObjectNode::UpdateParentToVertexChildren(RenderContext& ctx)
{
    ObjectLayer* layer = GetRenderLayer();
    D3D11::StructuredBuffer* positions = ctx.m_objectDeformContext.m_deformedVertices;
    if (!positions && layer)
        positions = layer->m_positionBuffer.Get();
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* child = AsKind<ParentToVertexNode>(GetChild(i));
        if (!child || !child->m_enabled)
            continue;
        // The sample has to come before the child's transform is updated. Without any positions
        // the sampling is left out, but the transform is still updated.
        if (positions)
            child->Sample(ctx, positions, positions->m_elementCount, Core::Matrix(),
                          ParentToVertexNode::SourceKind::kGeometry);
        child->UpdateWorldTransform(ctx, this);
    }
}

void ObjectNode::RegisterLayerMaterials(RenderContext& ctx)
{
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || !m_enabled || IsDissolved(ctx.m_renderManager))
        return;
    // The overlays change the materials, so they are applied before the layer registers them.
    ApplyMaterialOverlays(ctx);
    layer->RegisterMaterials(ctx);
}

// The object's main pass. It deforms the geometry in full, hands the layer to the render manager,
// draws the lines when they are visible, and restores what it changed in the context, so that the
// next node starts from the same state.
void ObjectNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!m_enabled)
        return;
    m_lastSubmitTime = m_inheritTime ? ctx.m_time : ctx.m_sceneTime;
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || IsDissolved(manager))
        return;
    // Buffers still in the context mean that an earlier draw did not reset it; DeformGeometry
    // would drop them from the context without returning them. This is reported, and the draw goes
    // on.
    if (ctx.m_objectDeformContext.m_deformedVertices)
        HM_REPORT(Core::Assert, "pContext->m_objectDeformContext.m_objectPositionBuffer == 0")
            << "ObjectNode: the deform context holds another draw's buffers.";

    const Scenegraph::ObjectRenderState savedState = ctx.m_objectRenderState;
    const int32_t savedDrawFlag = ctx.m_drawFlag;
    const float savedOffset = ctx.m_subdivisionLevelOffset;
    // Remembered so that RenderInstance can draw under the same object index later in the frame.
    m_savedDrawCounter = ctx.m_objectIndex;
    PrepareForRender(ctx, manager, true);
    // Below an imported scene's root the root's fade multiplies the node's.
    m_visibilityMultiplier = ctx.m_visibilityMultiplier;
    // An object too faint to see is still prepared and bound, only with its draw flag off, so its
    // children and the object index work as usual. A visibility of 1 under a faded-out root, with
    // a multiplier of 0, ends up here.
    if (m_visible.GetCurrentValue() * m_visibilityMultiplier < kVisibleThreshold)
        ctx.m_drawFlag = 0;
    // Has to run while the context still holds this frame's deformed positions, since the children
    // attach to those.
    UpdateParentToVertexChildren(ctx);

    layer->BindToRenderContext(ctx, m_worldMatrix, manager);
    layer->RegisterMaterials(ctx);
    if (m_lineParameters.m_linesVisible.GetCurrentValue() > kLinesVisibleThreshold)
    {
        Shader* lineShader = m_defaultShader.m_currentShader ? m_defaultShader.m_currentShader
                                                             : m_defaultShader.m_defaultShader;
        layer->RenderLines(ctx, m_worldMatrix, lineShader, m_lineParameters.m_thickLines != 0);
    }

    // Raised only after the object's own jobs are set up, so the next object gets its own number.
    // It also counts objects whose draw flag was off.
    ++ctx.m_objectIndex;
    ctx.m_drawFlag = savedDrawFlag;
    ctx.m_subdivisionLevelOffset = savedOffset;
    ctx.m_objectRenderState = savedState;
    // By now the cleanup job has its own list of the scratch buffers, so clearing the context does
    // not lose them.
    ctx.m_objectDeformContext.Reset();
}

// Draws the object directly for one further pass, with its own deformation but without subdivision
// levels. The object index and the visibility multiplier are those SubmitRenderJobs stored, so
// that method has to run first in the frame.
void ObjectNode::RenderInstance(Scenegraph::RenderContext& sceneCtx, int32_t passKind)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_enabled)
        return;
    ObjectLayer* layer = GetRenderLayer();
    if (!layer || IsDissolved(ctx.m_renderManager))
        return;
    if (ctx.m_objectDeformContext.m_deformedVertices)
        HM_REPORT(Core::Assert, "pContext->m_objectDeformContext.m_objectPositionBuffer == 0")
            << "ObjectNode: the deform context holds another draw's buffers.";
    const Scenegraph::ObjectRenderState savedState = ctx.m_objectRenderState;
    const float savedOffset = ctx.m_subdivisionLevelOffset;
    const int32_t savedDrawCounter = ctx.m_objectIndex;
    ctx.m_objectIndex = m_savedDrawCounter;
    PrepareForRender(ctx, ctx.m_renderManager, false);
    if (m_visible.GetCurrentValue() * m_visibilityMultiplier >= kVisibleThreshold)
        layer->Draw(ctx, m_worldMatrix, passKind);
    // This pass does not count as a new object, so the counter returns to its earlier value
    // instead of being raised.
    ctx.m_objectIndex = savedDrawCounter;
    ctx.m_subdivisionLevelOffset = savedOffset;
    ctx.m_objectRenderState = savedState;
    ctx.m_objectDeformContext.Reset();
}

// ---- Editor overlay and picking ------------------------------------------------

bool ObjectNode::GetBoundsBoxMatrix(Core::Matrix& out) const
{
    const ObjectLayer* layer = GetRenderLayer();
    if (!layer)
        return false;
    // The matrix maps a cube from -1 to 1 onto the bounds. For bounds from (0, 0, 0) to (2, 4, 6),
    // both half size and centre are (1, 2, 3), so the corner (1, 1, 1) lands on (2, 4, 6) before
    // the world transform.
    const Core::Vector3 half = (layer->m_boundsMax - layer->m_boundsMin) * 0.5f;
    const Core::Vector3 centre = (layer->m_boundsMax + layer->m_boundsMin) * 0.5f;
    Core::Matrix scale;
    scale.SetScaling(half.x, half.y, half.z);
    Core::Matrix move;
    move.SetTranslation(centre.x, centre.y, centre.z);
    out = scale * move * m_worldMatrix;
    return true;
}

void ObjectNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    static const Core::Vector4 kBoundsColour(1.0f, 1.0f, 1.0f, 0.8f);
    // The draws of the last call are cleared first, so without a layer nothing remains to be
    // drawn.
    m_boundingBoxRenderer.ClearDraws();
    Core::Matrix box;
    if (GetBoundsBoxMatrix(box))
        m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, box, kBoundsColour);
}

int32_t ObjectNode::HitTest(Scenegraph::RenderContext& ctx, const Core::Vector2& screenPosition,
                            Scenegraph::BaseNode*& hit)
{
    constexpr float kTolerance = 0.03f;
    static const Core::Vector3 kCorners[8] = {{-1, -1, 1}, {-1, -1, -1}, {1, -1, 1}, {1, -1, -1},
                                              {-1, 1, 1},  {-1, 1, -1},  {1, 1, 1},  {1, 1, -1}};
    static const int32_t kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                          {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Core::Matrix box;
    if (!GetBoundsBoxMatrix(box))
        return 0;
    // The box as 12 separate edges with two end points each. The corners stay at -1 and 1, and the
    // box matrix brings them onto the object's bounds, so the picked lines are those of the drawn
    // box.
    Core::Vector3 segments[24];
    for (int32_t i = 0; i < 12; ++i)
    {
        segments[2 * i] = kCorners[kEdges[i][0]];
        segments[2 * i + 1] = kCorners[kEdges[i][1]];
    }
    float distance = 0.0f;
    // A negative result means that no edge lies near enough. The hit is then left as the caller
    // passed it, and only a return of 1 makes it valid.
    if (Scenegraph::EditorObjectRenderer::PickLineSegments(distance, screenPosition, segments, box,
                                                           ctx.m_viewProjection, kTolerance) < 0)
        return 0;
    hit = this;
    return 1;
}

void ObjectNode::ResolveMaterialTextures(HalvenmarkResource::MaterialParameters& parameters)
{
    // The qualifier is needed: without it the name would find this member instead of the free
    // function.
    Fwd::ResolveMaterialTextures(this, parameters);
}

bool ObjectNode::ApplyLinkedMaterial(Core::BaseNode* node, HalvenmarkResource::SubMaterial* target,
                                     Scenegraph::RenderContext& ctx)
{
    // The base class handles the links it knows. Only what it turns down goes on to the select
    // node below.
    if (HalvenmarkResource::ObjectNode::ApplyLinkedMaterial(node, target, ctx))
        return true;
    // A selector stands for the node it has selected. One step is followed, so a selector behind
    // another selector gives no material here.
    if (node && node->m_enabled && node->IsAKindOf(Scenegraph::InputSelectorModifierNode::m_nodeTypeId))
    {
        auto* selector = dynamic_cast<Scenegraph::InputSelectorModifierNode*>(node);
        node = selector ? selector->GetSelectedNode() : nullptr;
    }
    auto* select = AsKind<MultiMaterialSelectNode>(node);
    if (!select || !target || !select->m_enabled || !Scenegraph::IsInWindowAt(*select, ctx.m_time))
        return false;
    auto& renderCtx = static_cast<RenderContext&>(ctx);
    if (select->ApplyToSurfacePair(*target, renderCtx))
        return true;
    // With one active material there is no second surface to blend with:
    // the sub-material shows that material alone.
    target->ResetBlend();
    HalvenmarkResource::MaterialParameters* single = select->GetActiveMaterial(&ctx);
    if (!single)
        return false;
    ResolveMaterialTextures(*single);
    single->FillSurfaceProperties(target->m_surface, ctx, true);
    return true;
}

D3D11::Texture* ObjectNode::GetTextureFromNode(Core::BaseNode* node)
{
    // Starts as null, so a node that supplies no texture gives null to the caller.
    D3D11::Texture* texture = nullptr;
    TextureFromNode(node, texture);
    return texture;
}

} // namespace Halvenmark::Fwd
