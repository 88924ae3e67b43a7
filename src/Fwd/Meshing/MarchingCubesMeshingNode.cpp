/*
 * Turns a signed distance field, evaluated from a node graph, into a triangle mesh on the GPU and
 * draws that mesh in the render passes. SubmitRenderJobs rebuilds the graph shader, queues the
 * jobs and adds a render element; the pre-render job then generates the mesh, DrawCallback draws
 * it, and the post-render job releases what the frame no longer needs. Generation takes one of two
 * routes: a dense volume drawn slice by slice, or an octree of records refined level by level. The
 * routes share the grid transform, which has to be computed before the graph is bound or the mesh
 * is drawn. With a live Voronoi child, the node instead meshes once per particle and gathers the
 * pieces into a second mesher, which is drawn from then on.
 */
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "Core/Math/BoundingBox.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Meshing/MarchingCubesMeshingShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MaterialNode.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace MarchingCubesMeshingDetail {

using Platform::Gpu::Format;

// Envelope values are floats, so the switches below compare against small thresholds rather than
// zero: a feedback of 0.000001 counts as off.
constexpr float kFeedbackThreshold = 1e-5f;
constexpr float kNormalSmoothingThreshold = 1e-7f;
constexpr float kCollapseThreshold = 1e-4f;
// Replaces the size-derived downsample threshold under motion blur, where the coarse pass is
// skipped and its volume is cleared to zero.
constexpr float kMotionBlurThreshold = 100000.0f;
constexpr int32_t kAlphaToCoverage = 1;
constexpr int32_t kAlphaBlended = 2;
// Cells along one side of a thread group in the coarse pass. A 128-wide grid has a 32-wide coarse
// volume and so needs 8 groups on that axis.
constexpr uint32_t kCoarseGroupEdge = 4;
constexpr uint32_t kOctreeLevel0GroupsPerAxis = 4;
constexpr uint32_t kOctreeBaseSide = MarchingCubes::kOctreeBaseLevelSize;
constexpr uint32_t kOctreeCounterWords = 4;
constexpr uint32_t kLevelRecordBytes = 16;
constexpr uint32_t kRawCounterBytes = 16;
// Octree levels above this side hold only a fraction of their cells: the
// surface crosses few of them.
constexpr uint32_t kDenseOctreeSide = 64;

// Passes that an invisible mesh skips. A pass id that is not listed here still draws the mesh even
// when the visibility envelope is below its threshold.
bool IsHiddenPass(int32_t passId)
{
    return passId == 0 || passId == 1 || passId == 3 || passId == -6 || passId == -5;
}

// Type ids are products of primes. The qualified call on the right bypasses the virtual override
// to get the base id, so the test passes only for a type that adds exactly this one prime. If the
// base id were 2 and the prime 7, then 14 would match, while a further subclass reporting 14 * 11
// = 154 would not.
bool HasExactType(Core::BaseNode& node, uint32_t prime)
{
    auto* scene = dynamic_cast<Scenegraph::BaseNode*>(&node);
    return scene && scene->GetNodeTypeId() == scene->Scenegraph::BaseNode::GetNodeTypeId() * prime;
}

// Gives null both when the index is past the last link and when the linked node is not a scene
// node, so callers need a single null test.
Scenegraph::BaseNode* LinkedNode(Scenegraph::NodeInput& input, int32_t index = 0)
{
    return index < input.GetNumNodes() ? dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(index)) : nullptr;
}

// Active, and inside its time window at the context's scene time.
bool IsLiveChild(const Scenegraph::BaseNode& node, const RenderContext& ctx)
{
    return node.HasActiveFlag() && node.IsActiveNow(ctx);
}

} // namespace MarchingCubesMeshingDetail

using namespace MarchingCubesMeshingDetail;

void MarchingCubesMeshingPreRender::Execute(RenderContext& ctx, RenderManager*)
{
    // The node clears this pointer in its destructor, so a job that outlives its node does
    // nothing. The two jobs below rely on the same test.
    if (m_node)
        m_node->ExecutePreRender(ctx);
}

void MarchingCubesMeshingLightingRender::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ExecuteLighting(ctx, renderManager);
}

void MarchingCubesMeshingPostRender::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->ExecutePostRender(ctx);
}

// ---- Construction -----------------------------------------------------------

MarchingCubesMeshingNode::MarchingCubesMeshingNode()
    : m_preRender(new MarchingCubesMeshingPreRender(this), Core::AdoptRef)
    , m_lightingRender(new MarchingCubesMeshingLightingRender(this), Core::AdoptRef)
    , m_postRender(new MarchingCubesMeshingPostRender(this), Core::AdoptRef)
    , m_sharedTemplate(MarchingCubesMeshingShader::TakeShared())
{
    // The placement and bounding box links are read just for their world matrix, so a node of any
    // kind will do. Morph targets and materials are read for their contents and are restricted by
    // type.
    m_renderTransformInput.AddAllowedNodeType(kAnyNodePrime);
    m_boundingBoxInput.AddAllowedNodeType(kAnyNodePrime);
    m_morphTargetInput.AddAllowedNodeType(kObjectNodePrime);
    m_materialInput.AddAllowedNodeType(kMaterialNodePrime);
    m_defaultShader = Core::Ref<BaseShader>(m_sharedTemplate.Get());
    m_gridTransform.SetIdentity();
    // Without a device both octree resources stay null, and GenerateOctree tests for that before
    // it uses them.
    if (D3D11::GpuDevice())
    {
        m_octreeDispatchArguments =
            D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
        m_octreeCounter = Core::MakeRefAdopted(new D3D11::RawBuffer());
        // A counter that failed to create is dropped, so a null test is enough later on.
        if (!m_octreeCounter->Create(kRawCounterBytes, true, false))
            m_octreeCounter = nullptr;
    }
}

MarchingCubesMeshingNode::~MarchingCubesMeshingNode()
{
    // A frame's lists may still hold the jobs; they must not reach back.
    if (m_preRender)
        m_preRender->m_node = nullptr;
    if (m_lightingRender)
        m_lightingRender->m_node = nullptr;
    if (m_postRender)
        m_postRender->m_node = nullptr;
    // Cleared before the default shader is released below, so that m_shader does not keep pointing
    // at it. A template set from outside is left as it is.
    if (m_shader == m_defaultShader.Get())
        m_shader = nullptr;
    m_currentDistance.Reset();
    m_previousDistance.Reset();
    m_octreeBuffer.Reset();
    m_octreeLevelRecord.Reset();
    m_defaultShader.Reset();
    m_sharedTemplate.Reset();
}

// The node's own four inputs come first and the base class writes after them, into the space that
// remains. Changing the order changes the index at which a caller finds each input.
int32_t MarchingCubesMeshingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::NodeInput* input :
         {&m_boundingBoxInput, &m_morphTargetInput, &m_renderTransformInput, &m_materialInput})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + MeshingBaseRootNode::GetInputs(out + count, capacity - count);
}

// The order is the reverse of GetInputs: the base class's envelopes first, then the node's own,
// then those of the built-in material. Inserting an envelope in the middle shifts the index of all
// that follow it.
int32_t MarchingCubesMeshingNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseRootNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_smoothingIterations, &m_normalSmoothing, &m_relaxIterations, &m_previousFrameFeedback, &m_visible,
          &m_maxTessellationFactor, &m_maxCollapseEdgeLength, &m_collapseWeightingNoiseScale,
          &m_collapseEdgeIterations})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    if (count < capacity)
        count += m_material.GetEnvelopes(out + count, capacity - count);
    return count;
}

// ---- Small answers -----------------------------------------------------------

int32_t MarchingCubesMeshingNode::OctreeLevels(uint32_t width)
{
    // Counts the doublings of the base side needed to reach the width, rounding up. With a base
    // side of 8, a width of 100 gives 4 levels, since 8 << 3 is 64 and 8 << 4 is 128. A width at
    // or below the base side gives 0.
    int32_t levels = 0;
    while ((kOctreeBaseSide << levels) < width)
        ++levels;
    return levels;
}

// Sums the records to reserve for the full base grid and each level above it. Beyond the dense
// limit a level gets a share that shrinks as the side grows: side 128 reserves 2097152 / 4 =
// 524288 records and side 256 reserves 16777216 / 8 = 2097152. That is four times as many for each
// doubling, which is how the area of a surface grows, rather than eight times like a volume.
uint32_t MarchingCubesMeshingNode::OctreeCapacity(int32_t levels)
{
    uint32_t records = kOctreeBaseSide * kOctreeBaseSide * kOctreeBaseSide;
    for (int32_t l = 1; l <= levels; ++l)
    {
        const uint32_t s = kOctreeBaseSide << l;
        const uint32_t cells = s * s * s;
        records += s <= kDenseOctreeSide ? cells : cells / (2 * (s >> 6));
    }
    return records;
}

// The distance limit handed to the fine pass, scaled to the smallest side of the grid so that it
// covers the coarsest axis. An effective side of 64 gives 4 / 32 = 0.125, and a finer grid gets a
// smaller limit.
float MarchingCubesMeshingNode::DownsampleThreshold(uint32_t width, uint32_t height, uint32_t depth, bool motionBlur)
{
    if (motionBlur)
        return kMotionBlurThreshold;
    const uint32_t side = std::max(kMinimumGridSide, std::min({width, height, depth}));
    return 4.0f / float(side >> 1);
}

// The size that is really meshed, as opposed to the size that was set. The octree is a cube, so
// its width decides all three sides. The result depends on m_octreeMode, so SelectTemplateAndMode
// has to run first when the method may have changed.
void MarchingCubesMeshingNode::EffectiveGridSize(uint32_t& width, uint32_t& height, uint32_t& depth) const
{
    width = std::max(m_gridWidth, kMinimumGridSide);
    height = std::max(m_gridHeight, kMinimumGridSide);
    depth = std::max(m_gridDepth, kMinimumGridSide);
    if (m_octreeMode)
        height = depth = width;
}

// Maps grid coordinates 0..1 to the world, with a margin of one cell width beyond the box on each
// side. Vectors are rows, so the matrices apply from left to right. With a width of 64, enlarge
// takes 0..1 to -0.015625..1.015625, centre takes that to -1.03125..1.03125, and base places it in
// the world.
Core::Matrix MarchingCubesMeshingNode::ComputeGridTransform(const Core::Matrix& base, uint32_t width,
                                                            uint32_t height, uint32_t depth)
{
    // A zero side is raised to one so that the divisions below stay finite.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u)), d = float(std::max(depth, 1u));
    Core::Matrix enlarge;
    Core::MatrixScaling(enlarge, 1.0f + 2.0f / w, 1.0f + 2.0f / h, 1.0f + 2.0f / d);
    enlarge.m[3][0] = -1.0f / w;
    enlarge.m[3][1] = -1.0f / h;
    enlarge.m[3][2] = -1.0f / d;
    Core::Matrix centre;
    Core::MatrixScaling(centre, 2.0f, 2.0f, 2.0f);
    centre.m[3][0] = -1.0f;
    centre.m[3][1] = -1.0f;
    centre.m[3][2] = -1.0f;
    return enlarge * centre * base;
}

Core::Matrix MarchingCubesMeshingNode::ComputeGridTransform() const
{
    uint32_t w, h, d;
    EffectiveGridSize(w, h, d);
    // The cast is there because LinkedNode takes a non-const input.
    auto* self = const_cast<MarchingCubesMeshingNode*>(this);
    const Scenegraph::BaseNode* box = LinkedNode(self->m_boundingBoxInput);
    // A linked bounding box node places the grid; without one the node's own world matrix does.
    return ComputeGridTransform(box ? box->m_worldMatrix : m_worldMatrix, w, h, d);
}

// The placement matrix applies after the grid transform, so the linked node moves the finished
// mesh without changing the field it was made from. The grid transform is the one stored by the
// last generation.
Core::Matrix MarchingCubesMeshingNode::DrawTransform() const
{
    auto* self = const_cast<MarchingCubesMeshingNode*>(this);
    if (const Scenegraph::BaseNode* placement = LinkedNode(self->m_renderTransformInput))
        return m_gridTransform * placement->m_worldMatrix;
    return m_gridTransform;
}

bool MarchingCubesMeshingNode::IsMotionBlurRendering(const RenderContext& ctx) const
{
    // Accumulation with a single sample does not count as motion blur and is generated like an
    // ordinary frame.
    return ctx.m_accumulate && ctx.m_motionBlurSamples > 1;
}

bool MarchingCubesMeshingNode::HasCompiledShader() const
{
    return m_generatedShader.GetCompiledShader() != nullptr;
}

D3D11::VolumeTexture* MarchingCubesMeshingNode::GetCurrentDistanceTexture() const
{
    // The current field lives in one of two leases, and the flag tells which. After an octree
    // generation both are empty and this returns null.
    return m_currentIsPrevious ? m_previousDistance.Get() : m_currentDistance.Get();
}

HalvenmarkResource::MaterialParameters& MarchingCubesMeshingNode::ResolveMaterial(const RenderContext&)
{
    // Looks at the first link alone. A material that is disabled, or whose type is derived further
    // from the material node, gives way to the built-in one. The result refers to live parameters,
    // not a copy.
    Core::BaseNode* linked = m_materialInput.GetNumNodes() > 0 ? m_materialInput.GetNode(0) : nullptr;
    if (linked && linked->m_enabled && HasExactType(*linked, kMaterialNodePrime))
        if (auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(linked))
            return material->m_parameters;
    return m_material;
}

// The template (the built-in one unless the wrapper set another) and the
// mesher's mode for the generation method; false without a template.
bool MarchingCubesMeshingNode::SelectTemplateAndMode()
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    // The octree method is surface nets fed from an octree instead of a volume, so the mesher gets
    // the surface nets mode and the flag carries the difference. Other method values are passed to
    // the mesher unchanged.
    if (m_meshGenerationMethod == kOctreeSurfaceNetsMethod)
    {
        m_mesher.m_mode = MarchingCubes::kSurfaceNets;
        m_octreeMode = 1;
    }
    else
    {
        m_mesher.m_mode = m_meshGenerationMethod;
        m_octreeMode = 0;
    }
    return m_shader != nullptr;
}

// ---- Frame submission -------------------------------------------------------

void MarchingCubesMeshingNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx,
                                                Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_preRender)
    {
        HM_ASSERT(m_preRender);
        return;
    }
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!SelectTemplateAndMode() || !manager)
        return;
    // Without a usable graph shader nothing is queued, so no element is added for a mesh that
    // could not be generated.
    if (!RebuildGraphShader(ctx, m_octreeMode != 0, false))
        return;
    // A non-zero count means the jobs already sit in a list. Submitting the node again then adds
    // another element but does not mesh a second time.
    if (m_preRender->m_usageRefCount == 0)
        QueueJobs(ctx, *manager);
    ResolveMaterial(ctx).FillSurfaceProperties(ctx.m_surface, ctx, false);
    AddElement(ctx, *manager);
}

// An opaque material with a G-buffer pass is meshed right before that pass, with the lighting job
// after it. In other cases the mesh is made ahead of the frame's passes and no lighting job is
// queued. The post-render job is added either way, because it releases the frame's data.
void MarchingCubesMeshingNode::QueueJobs(RenderContext& ctx, RenderManager& manager)
{
    RenderPass* gbuffer = manager.FindRenderPass(kGBufferPass);
    if (gbuffer && ResolveMaterial(ctx).m_alphaMode == 0)
    {
        gbuffer->AddPreJob(m_preRender.Get());
        gbuffer->AddPostJob(m_lightingRender.Get());
    }
    else
        manager.AddPreRenderJob(m_preRender.Get());
    manager.AddPostRenderJob(m_postRender.Get());
}

void MarchingCubesMeshingNode::AddElement(RenderContext& ctx, RenderManager& manager)
{
    EffectRenderElement* element = manager.AddEffectRenderElement(ctx, nullptr, nullptr);
    if (!element)
        return;
    // Drawing goes through the callback, which gets the node back from the callback data.
    element->m_node = this;
    element->m_callback = &MarchingCubesMeshingNode::DrawCallback;
    element->m_callbackData = this;
    const Core::BoundingBox unit(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Core::BoundingBox world;
    Core::TransformBoundingBox(world, unit, m_worldMatrix);
    const float local[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const float bounds[6] = {world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z};
    std::copy(local, local + 6, element->m_localBounds);
    std::copy(bounds, bounds + 6, element->m_worldBounds);
    element->m_transparent = ResolveMaterial(ctx).m_alphaMode >= kAlphaBlended ? 1 : 0;
    // Advanced only when an element was added, so a failed request uses up no index.
    ++ctx.m_objectIndex;
}

// ---- Drawing ----------------------------------------------------------------

bool MarchingCubesMeshingNode::DrawCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*,
                                            int32_t passId, BaseShader*)
{
    auto* node = static_cast<MarchingCubesMeshingNode*>(data);
    if (!node)
        return false;
    // Invisibility applies to the passes named in IsHiddenPass; the others go on to draw the mesh.
    if (node->m_visible.m_currentValue < kVisibleThreshold && IsHiddenPass(passId))
        return false;
    // After a completed shatter the gathered pieces are drawn in place of the single mesh. The
    // return value is false whether or not anything was drawn.
    if (node->m_shader)
        (void)node->DrawMesh(ctx, passId, node->m_shatterDone ? node->m_accumulator : node->m_mesher);
    return false;
}

void MarchingCubesMeshingNode::RenderInstance(Scenegraph::RenderContext& sceneCtx, int32_t passId)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    SetContextWorld(ctx, DrawTransform());
    HalvenmarkResource::MaterialParameters& material = ResolveMaterial(ctx);
    // Has to come before the draw: the material record is built from this surface, and DrawMesh
    // reads its lit flag.
    material.FillSurfaceProperties(ctx.m_surface, ctx, false);
    if (ctx.m_renderManager)
    {
        RenderMaterialRecord record;
        record.SetFromSurface(ctx.m_surface);
        // Stores the index of the registered material with the object's state, so the draw that
        // follows refers to this instance's material.
        ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] =
            ctx.m_renderManager->RegisterMaterial(record);
    }
    if (m_shader)
        (void)DrawMesh(ctx, passId, m_shatterDone ? m_accumulator : m_mesher);
}

void MarchingCubesMeshingNode::RegisterMaterialForCapture(RenderContext& ctx)
{
    if (!HasActiveFlag() || !ctx.m_renderManager)
        return;
    // Takes the same material steps as RenderInstance, but neither sets a transform nor draws.
    ResolveMaterial(ctx).FillSurfaceProperties(ctx.m_surface, ctx, false);
    RenderMaterialRecord record;
    record.SetFromSurface(ctx.m_surface);
    ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = ctx.m_renderManager->RegisterMaterial(record);
}

int32_t MarchingCubesMeshingNode::DrawMesh(RenderContext& ctx, int32_t passId, MarchingCubes& mesher)
{
    BaseShader* compiled = m_generatedShader.GetCompiledShader();
    if (!compiled)
        return 0;
    SetContextWorld(ctx, DrawTransform());
    // The deformation and tessellation state belongs to the context, not to this node. It is reset
    // before and after the draw so that nothing passes from one object to the next.
    ctx.m_objectDeformContext.Reset();
    ctx.m_tessellation = m_tessellationEnabled;
    ctx.m_objectDeformContext.m_maxTessellationFactor = m_maxTessellationFactor.m_currentValue;
    // Set at each draw because the mesher passed in may be the accumulator, which does not go
    // through GenerateMesh, where the effect is otherwise set.
    mesher.SetEffect(m_marchingCubesShader);
    // The G-buffer needs to know: an unlit material's colour goes in as
    // the light it gives off, or a deferred frame shows it black.
    SetInt(*compiled, "MESHMATERIALLIT", ctx.m_surface.m_lit != 0 ? 1 : 0);
    const int32_t drawn = mesher.RenderGeometry(ctx, compiled, GetCurrentDistanceTexture(), 0.0f, passId,
                                                m_normalSmoothing.m_currentValue);
    ctx.m_objectDeformContext.Reset();
    ctx.m_tessellation = 0;
    return drawn;
}

// ---- Jobs -------------------------------------------------------------------

void MarchingCubesMeshingNode::ExecutePreRender(RenderContext& ctx)
{
    // A live Voronoi child takes over the whole job. Once its pieces are gathered, Shatter returns
    // at once and the frame costs no new meshing.
    if (ShouldShatter(ctx))
    {
        Shatter(ctx);
        return;
    }
    m_mesher.ReleaseBuffers();
    GenerateMesh(ctx, m_mesher);
    // Connectivity serves the steps that edit the mesh, such as smoothing, subdivision and edge
    // collapse. It can go as soon as GenerateMesh has finished them.
    m_mesher.ReleaseConnectivity();
}

void MarchingCubesMeshingNode::ExecuteLighting(RenderContext& ctx, RenderManager* renderManager)
{
    D3D11::VolumeTexture* distance = GetCurrentDistanceTexture();
    // An octree frame leaves no distance volume, so it stops here.
    if (!m_lightingShader || !distance)
        return;
    BaseShader& shader = *m_lightingShader;
    RenderLayer* layer = ctx.m_currentRenderLayer;
    // The first render layer stands in when the context has no current one.
    if (!layer && renderManager && renderManager->m_renderLayers.GetCount() > 0)
        layer = renderManager->m_renderLayers[0];
    if (layer)
    {
        D3D11::DepthStencil* depth = layer->GetDepthTarget(ctx);
        SetTexture(shader, "DEPTHBUFFER", depth ? depth->m_texture.Get() : nullptr);
        SetTexture(shader, "COLOURBUFFER", layer->m_colourTarget ? layer->m_colourTarget->m_texture.Get() : nullptr);
        SetTexture(shader, "NORMALBUFFER", layer->m_normalTarget ? layer->m_normalTarget->m_texture.Get() : nullptr);
    }
    if (renderManager)
        SetReadable(shader, "MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    // The sizes come from the volume itself, so they match the texture bound below even if the
    // grid settings have changed since it was generated.
    const uint32_t w = distance->m_desc.width, h = distance->m_desc.height, d = distance->m_desc.depth;
    SetInt(shader, "GRIDWIDTH", int32_t(w));
    SetInt(shader, "GRIDHEIGHT", int32_t(h));
    SetInt(shader, "GRIDDEPTH", int32_t(d));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
    SetReadableVolume(shader, "SDFTEXTURE", distance);
    SetContextWorld(ctx, m_gridTransform);
}

void MarchingCubesMeshingNode::ExecutePostRender(RenderContext& ctx)
{
    // Nothing is released between the samples of a blurred frame, because later draws still bind
    // the field made at the first one.
    if (IsMotionBlurRendering(ctx))
        return;
    ReleaseChildrenGPUData();
    m_mesher.ReleaseConnectivity();
    ReleaseCurrentDistance();
}

void MarchingCubesMeshingNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    m_mesher.ReleaseBuffers();
    // Both fields go, so the first frame after a reset has no history to blend with.
    m_currentDistance.Reset();
    m_currentIsPrevious = false;
    m_previousDistance.Reset();
    m_blendedPrevious = nullptr;
    m_octreeBuffer.Reset();
}

// ---- Generation -------------------------------------------------------------

void MarchingCubesMeshingNode::ReleaseCurrentDistance()
{
    // When the current field doubles as the history for the next frame, only the flag is cleared
    // and the lease stays in m_previousDistance. Resetting the lease here would end the feedback.
    if (m_currentIsPrevious)
        m_currentIsPrevious = false;
    else
        m_currentDistance.Reset();
}

// Settles which old field survives before a new one is made. The history is dropped when feedback
// is off or when its size no longer matches the grid. If the history remains and time stands
// still, keepAsPrevious comes out false: the new field then goes to m_currentDistance, and
// redrawing a paused frame blends with the same history each time instead of building on itself.
void MarchingCubesMeshingNode::UpdateFeedbackState(uint32_t width, uint32_t height, uint32_t depth,
                                                   bool& keepAsPrevious, const RenderContext& ctx)
{
    ReleaseCurrentDistance();
    m_blendedPrevious = nullptr;
    const D3D11::VolumeTexture* previous = m_previousDistance.Get();
    if (previous && (m_previousFrameFeedback.m_currentValue < kFeedbackThreshold || previous->m_desc.width != width ||
                     previous->m_desc.height != height || previous->m_desc.depth != depth))
        m_previousDistance.Reset();
    // The frame's field is kept whenever time moves, feedback or not: the
    // animation bake reads it after the frame. Without feedback the next
    // frame drops it above before it generates, so nothing blends with it.
    keepAsPrevious = !m_previousDistance || ctx.m_timeStep > 0.0f;
}

// Must run after the field has been rendered, since that pass samples the old history and this
// call replaces it. An empty lease is stored in the same way, and GetCurrentDistanceTexture then
// returns null.
void MarchingCubesMeshingNode::StoreDistance(D3D11::VolumeTextureLease distance, bool keepAsPrevious)
{
    ReleaseCurrentDistance();
    if (keepAsPrevious)
    {
        m_previousDistance = std::move(distance);
        m_currentIsPrevious = true;
    }
    else
        m_currentDistance = std::move(distance);
}

void MarchingCubesMeshingNode::BindGridParameters(BaseShader& shader, uint32_t width, uint32_t height,
                                                  uint32_t depth)
{
    // Zero stands for the leaf level. GenerateOctree overrides it for each level, and the binding
    // that GenerateMesh repeats afterwards puts it back for the draw passes.
    SetUint(shader, "OCTREELEVELOFFSETFROMLEAF", 0u);
    SetInt(shader, "GRIDWIDTH", int32_t(width));
    SetInt(shader, "GRIDHEIGHT", int32_t(height));
    SetInt(shader, "GRIDDEPTH", int32_t(depth));
    shader.SetParam("GRIDSIZE", Core::Vector3(float(width), float(height), float(depth)));
    shader.SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(width), 1.0f / float(height), 1.0f / float(depth)));
    SetFloat(shader, "PREVIOUSFRAMEFEEDBACK", m_previousFrameFeedback.m_currentValue);
    SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", m_previousDistance.Get());
    // Remembers which field this generation was bound to for blending; it is null when there was
    // no history.
    m_blendedPrevious = m_previousDistance.Get();
}

MeshingBaseRootNode::GridDescription MarchingCubesMeshingNode::DescribeGrid(uint32_t width, uint32_t height,
                                                                        uint32_t depth) const
{
    GridDescription grid;
    // Reads the stored transform, so m_gridTransform has to be up to date before the call.
    grid.m_gridToWorld = m_gridTransform;
    grid.m_width = int32_t(width);
    grid.m_height = int32_t(height);
    grid.m_depth = int32_t(depth);
    // The mesher's grid runs 0..1.
    grid.m_centredGrid = 0;
    grid.m_activeChildrenOnly = true;
    return grid;
}

void MarchingCubesMeshingNode::GenerateMesh(RenderContext& ctx, MarchingCubes& mesher)
{
    // 1. A motion-blurred frame is meshed once, at its first sample.
    const bool motionBlur = IsMotionBlurRendering(ctx);
    if (motionBlur && ctx.m_accumulatedFrames > 0)
        return;
    // 2, 3.
    SelectTemplateAndMode();
    uint32_t w, h, d;
    EffectiveGridSize(w, h, d);
    bool keepAsPrevious = false;
    UpdateFeedbackState(w, h, d, keepAsPrevious, ctx);
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    if (!m_shader || !shader)
        return;
    // 4, 5.
    const Core::Matrix ownWorld = m_worldMatrix;
    // Computed before either branch, because the graph is bound against this transform and the
    // mesh is later drawn with it.
    m_gridTransform = ComputeGridTransform();
    m_octreeBuffer.Reset();
    const int32_t levels = OctreeLevels(w);
    SetContextWorld(ctx, ownWorld);
    if (m_octreeMode)
    {
        (void)GenerateOctree(ctx, levels);
        // 6. The draw passes read the grid of the whole octree.
        BindGridParameters(*shader, w, h, d);
        SetContextWorld(ctx, m_gridTransform);
        m_generatedShader.BindParams(ctx, nullptr, false);
        SetContextWorld(ctx, ownWorld);
    }
    else
    {
        // 5, 6.
        GraphEvaluation evaluation(*this, ctx, GetGraphRoot(), DescribeGrid(w, h, d));
        BindGridParameters(*shader, w, h, d);
        (void)evaluation.BindGraph(false);
    }
    // 7. One full-screen triangle a slice, routed by the geometry stage.
    m_geometry->m_vertexCount = 3 * d;
    // A depth of 64 gives 192 vertices in 64 triangles. The counts must be set before
    // RenderDenseField draws this geometry.
    m_geometry->m_primitiveCount = d;
    m_geometry->m_topology = GeometryTopology::kTriangleList;
    // 8.
    D3D11::VolumeTextureLease colour;
    D3D11::VolumeTexture* distance = nullptr;
    if (m_octreeMode)
    {
        // The octree route makes no volume. Dropping both leases keeps a field from an earlier
        // dense frame from being drawn with this mesh or blended into a later one.
        ReleaseCurrentDistance();
        m_previousDistance.Reset();
    }
    else
    {
        D3D11::VolumeTextureLease field = RenderDenseField(ctx, *shader, w, h, d, colour);
        // The field is rendered first and stored second, because rendering still reads the old
        // history that StoreDistance may replace.
        StoreDistance(std::move(field), keepAsPrevious);
        distance = GetCurrentDistanceTexture();
    }
    // 9, 10.
    m_subdivisionIterations = std::clamp(m_subdivisionIterations, 0, kMaxSubdivisionIterations);
    // The clamp above writes back to the setting itself. The mesher gets its own copy of the count
    // further down, and PostProcessMesh loops on that copy.
    mesher.m_smoothingAmount = m_smoothingIterations.m_currentValue;
    mesher.SetEffect(m_marchingCubesShader);
    mesher.m_subdivisionCount = m_subdivisionIterations;
    // The fraction is dropped, so an envelope value of 2.9 relaxes twice.
    mesher.m_relaxIterations = int32_t(m_relaxIterations.m_currentValue);
    // 11.
    if (m_octreeMode)
        mesher.GenerateGeometrySurfaceNetsOctree(ctx, m_octreeBuffer.Get(), m_octreeDispatchArguments.Get(),
                                                 m_octreeLevelRecord.Get(), levels, 0.0f);
    else
        mesher.GenerateMarchingCubesGeometry(ctx, 0.0f, distance, colour.Get());
    // Counts completed meshings, not frames: a shatter adds one for each particle.
    ++m_generationCount;
    PostProcessMesh(ctx, mesher);
    // The colour volume is an input to the meshing, so its lease is held until the mesh is
    // finished.
    colour.Reset();
}

D3D11::VolumeTextureLease MarchingCubesMeshingNode::RenderDenseField(RenderContext& ctx, BaseShader& shader,
                                                                     uint32_t width, uint32_t height, uint32_t depth,
                                                                     D3D11::VolumeTextureLease& colourVolume)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // Without a cache, or without a coarse volume, the result is an empty lease, which the caller
    // stores like any other.
    if (!cache)
        return {};
    const bool motionBlur = IsMotionBlurRendering(ctx);
    SetInt(shader, "GRIDDOWNSAMPLESCALE", int32_t(kDownsampleScale));
    SetFloat(shader, "USEDOWNSAMPLETHRESHOLD", DownsampleThreshold(width, height, depth, motionBlur));

    // The coarse pass finds where the surface is; the fine pass evaluates
    // the graph only there.
    const uint32_t cw = width >> 2, ch = height >> 2, cd = depth >> 2;
    // Each side is a quarter of the full grid, rounded down: 130 x 64 x 64 gives 32 x 16 x 16.
    D3D11::VolumeTextureLease coarse = cache->LeaseVolumeTexture(cw, ch, cd, Format::R32_Float, Format::R32_Float, 1, true);
    if (!coarse)
        return {};
    // The coarse pass is left out under motion blur, when the optimisation is off, or when the
    // technique cannot be selected. The volume is then cleared to zero, which reads as being on
    // the surface everywhere, so the fine pass has no region to skip.
    if (m_optimiseFieldGeneration && !motionBlur && SelectTechnique(shader, "GenerateDistanceFieldCompute"))
    {
        ComputeProfileLabel label("RenderDownsampledDistanceField");
        SetWritableVolume(shader, "RWGRIDTEXTURE", coarse.Get());
        // Whole groups over the coarse volume; the kernel skips the threads
        // past its edge.
        shader.Dispatch(ctx, ComputeGroups(cw, kCoarseGroupEdge), ComputeGroups(ch, kCoarseGroupEdge),
                        ComputeGroups(cd, kCoarseGroupEdge));
        // Direct3D 11 does not allow a resource to be bound for writing and reading at once, so
        // the write binding is removed before the same volume is bound as an input.
        SetWritableVolume(shader, "RWGRIDTEXTURE", nullptr);
    }
    else
        coarse->ClearUAVFloat(0.0f);
    SetReadableVolume(shader, "DOWNSAMPLEDGRIDTEXTURE", coarse.Get());

    D3D11::VolumeTextureLease distance =
        cache->LeaseVolumeTexture(width, height, depth, Format::R16_Float, Format::R16_Float, 1, false);
    colourVolume = cache->LeaseVolumeTexture(width, height, depth, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false);
    // Distance and colour are written together by one draw, so the slices are drawn only when both
    // targets exist.
    if (distance && distance->m_renderTarget && colourVolume && colourVolume->m_renderTarget)
    {
        ComputeProfileLabel label("RenderDistanceField");
        // The order fixes the output slots: distance is target 0 and colour is target 1.
        D3D11::RenderTarget* const targets[2] = {distance->m_renderTarget.Get(), colourVolume->m_renderTarget.Get()};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(targets, 2, nullptr, false))
        {
            Platform::Gpu::Viewport viewport;
            // The viewport covers one slice; the depth of the grid comes from the number of
            // triangles drawn.
            viewport.width = float(width);
            viewport.height = float(height);
            viewport.minDepth = 0.0f;
            viewport.maxDepth = 1.0f;
            stack.SetViewport(viewport);
            stack.Apply();
            if (SelectTechnique(shader, "GenerateDistanceField"))
                (void)m_geometry->Draw(ctx, &shader);
            // Popped only after a successful push, which keeps the target stack balanced.
            stack.Pop();
        }
    }
    // The coarse lease ends with this function and the history may be replaced right after it, so
    // the shader must not keep either of them bound.
    SetReadableVolume(shader, "DOWNSAMPLEDGRIDTEXTURE", nullptr);
    SetReadableVolume(shader, "PREVIOUSFRAMEDISTANCETEXTURE", nullptr);
    return distance;
}

void MarchingCubesMeshingNode::PostProcessMesh(RenderContext& ctx, MarchingCubes& mesher)
{
    // 12-17.
    ApplyMeshDeformers(ctx, mesher, 0);
    // Without subdivision the vertices are smoothed once, here. Otherwise smoothing follows each
    // subdivision below, so a count of 2 runs subdivide, smooth, subdivide, smooth.
    if (mesher.m_subdivisionCount == 0)
        mesher.SmoothVertices(ctx);
    if (m_collapseEdgeIterations.m_currentValue > kCollapseThreshold)
    {
        // Limited first and truncated second: 2.7 gives 2 iterations.
        const int32_t iterations =
            int32_t(std::clamp(m_collapseEdgeIterations.m_currentValue, 0.0f, float(kMaxCollapseIterations)));
        mesher.CollapseEdges(ctx, m_maxCollapseEdgeLength.m_currentValue, iterations, Core::Vector3(1.0f, 1.0f, 1.0f),
                             m_collapseWeightingNoiseScale.m_currentValue);
    }
    for (int32_t i = 0; i < mesher.m_subdivisionCount; ++i)
    {
        mesher.Subdivide(ctx);
        mesher.SmoothVertices(ctx);
    }
    MorphToTargets(ctx, mesher);
    // Built after collapse and subdivision, the steps that change which triangles exist. The
    // deformers that follow move vertices and leave the indices valid.
    mesher.GenerateIndexBuffer(ctx);
    ApplyMeshDeformers(ctx, mesher, 1);
    // The normals are rebuilt last because the second deformer stage has moved the positions since
    // any earlier build.
    if (m_normalSmoothing.m_currentValue > kNormalSmoothingThreshold)
        mesher.GenerateNormals(ctx);
}

void MarchingCubesMeshingNode::MorphToTargets(RenderContext& ctx, MarchingCubes& mesher)
{
    // Targets are applied in link order, each one working on the result of the one before.
    for (int32_t i = 0; i < m_morphTargetInput.GetNumNodes(); ++i)
    {
        auto* objectNode = AsKind<HalvenmarkResource::ObjectNode>(m_morphTargetInput.GetNode(i));
        if (!objectNode || !objectNode->m_object || !*objectNode->m_object)
            continue;
        auto* layer = dynamic_cast<ObjectLayer*>(objectNode->GetActiveLayer());
        if (!layer)
            continue;
        // A field stored with the layer is preferred; the cache provides one at the fixed morph
        // size when there is none.
        ObjectSDFVolume* field = layer->m_storedSDF;
        if (!field)
            field = ObjectSDFCache::FindOrCreate(layer, kMorphFieldSize, kMorphFieldSize, kMorphFieldSize);
        if (!field || !field->m_distanceField)
            continue;
        Core::Matrix volumeToLayer;
        // The inverse leads from the field's volume back to the layer. Multiplied by the object's
        // world matrix, it gives the volume's place in the world.
        Core::MatrixInverse(volumeToLayer, nullptr, field->m_sdfTransform);
        mesher.MorphToSdf(ctx, field->m_distanceField.Get(), volumeToLayer * objectNode->m_worldMatrix,
                          m_gridTransform, 1.0f);
    }
}

// Runs in two stages. Deformers with a subdivision order of zero act in stage 0, on the fresh mesh
// before smoothing and subdivision; the others act in stage 1, on the finished vertices. They run
// in child order and see each other's results.
void MarchingCubesMeshingNode::ApplyMeshDeformers(RenderContext& ctx, MarchingCubes& mesher, int32_t stage)
{
    const Core::Matrix saved = ctx.m_worldMatrix;
    SetContextWorld(ctx, DrawTransform());
    bool normalsMade = false;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* deformer = AsKind<BaseObjectDeformerNode>(GetChild(i));
        if (!deformer || !IsLiveChild(*deformer, ctx) || ((deformer->m_subdivisionOrder != 0) != (stage == 1)))
            continue;
        // The normals are built at the first deformer that takes part, so a stage without
        // deformers costs nothing. They are not rebuilt between deformers.
        if (!normalsMade)
        {
            // Deformers that push along the surface read the normals.
            mesher.GenerateNormals(ctx);
            normalsMade = true;
        }
        D3D11::DrawIndirectArgumentBuffer* dispatch = mesher.GetVertexDispatchArguments();
        if (!mesher.GetPositions() || !mesher.GetNormals() || !dispatch)
            continue;
        DeformVertexRecord vertices;
        vertices.m_buffers[DeformVertexRecord::kPositions] = mesher.GetPositions();
        vertices.m_buffers[DeformVertexRecord::kNormals] = mesher.GetNormals();
        deformer->DeformVertices(ctx, vertices, *dispatch);
    }
    // DrawTransform was set for the deformers alone; the caller's world matrix is put back.
    SetContextWorld(ctx, saved);
}

// Builds the octree from the base grid down to the leaves and leaves two results in members: the
// records, and the record of the last level. A null return means that a resource was missing.
D3D11::StructuredBuffer* MarchingCubesMeshingNode::GenerateOctree(RenderContext& ctx, int32_t levels)
{
    ComputeProfileLabel label("GenerateOctree");
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!m_shader || !shader || !cache || !m_octreeDispatchArguments || !m_octreeCounter)
        return nullptr;
    // 1, 2.
    const Core::Matrix ownWorld = m_worldMatrix;
    SetContextWorld(ctx, ownWorld);
    m_gridTransform = ComputeGridTransform();
    // The side the octree really reaches, which can exceed the width: with a base side of 8, a
    // width of 100 leads to 128 leaves a side.
    const uint32_t leafSide = kOctreeBaseSide << levels;
    uint32_t w, h, d;
    EffectiveGridSize(w, h, d);
    {
        GraphEvaluation evaluation(*this, ctx, GetGraphRoot(), DescribeGrid(leafSide, leafSide, leafSide));
        BindGridParameters(*shader, w, h, d);
        (void)evaluation.BindGraph(false);
    }
    SetContextWorld(ctx, m_gridTransform);

    // 3.
    m_octreeBuffer = cache->LeaseStructuredBuffer(OctreeCapacity(levels), kOctreeRecordBytes, false, true);
    D3D11::StructuredBufferLease level = cache->LeaseStructuredBuffer(1, kLevelRecordBytes, false, false);
    // Four words of 4 bytes make 16 bytes, the size of the raw counter. The two must stay equal,
    // because CopyResource needs matching buffers.
    D3D11::StructuredBufferLease counter = cache->LeaseStructuredBuffer(kOctreeCounterWords, 4, false, false);
    if (!m_octreeBuffer || !level || !counter)
    {
        m_octreeBuffer.Reset();
        SetContextWorld(ctx, ownWorld);
        return nullptr;
    }
    // The first level has no predecessor, so its record starts out as zeros.
    level->ClearUAVUint(0);
    SetInt(*shader, "INITIALLEVELSIZE", int32_t(kOctreeBaseSide));
    SetWritable(*shader, "RWOCTREEBUFFER", m_octreeBuffer.Get());

    // 4. Level by level: each pass refines the cells near the surface into
    // the next level's records and counts them for the next dispatch.
    for (int32_t i = 0; i <= levels; ++i)
    {
        // The counter restarts at each level, so the count read below covers this level alone.
        m_octreeBuffer->ResetCounter();
        SetReadable(*shader, "LEVELINDEXOFFSETBUFFER", level.Get());
        // One over the cells a side at this level: with a base side of 8, level 2 has 32 cells and
        // steps by 1/32.
        const float inv = 1.0f / float(kOctreeBaseSide << i);
        shader->SetParam("INVGRIDSIZE", Core::Vector3(inv, inv, inv));
        SetUint(*shader, "OCTREELEVELOFFSETFROMLEAF", uint32_t(levels - i));
        // When more levels follow, level 0 covers the whole base grid with a fixed number of
        // groups, because no earlier pass has counted any work for it. Later levels take their
        // group counts from the pass before.
        if (i == 0)
        {
            if (SelectTechnique(*shader, i == levels ? "GenerateOctreeLevelLast" : "GenerateOctreeLevel0"))
            {
                if (i == levels)
                    shader->DispatchIndirect(ctx, *m_octreeDispatchArguments);
                else
                    shader->Dispatch(ctx, kOctreeLevel0GroupsPerAxis, kOctreeLevel0GroupsPerAxis,
                                     kOctreeLevel0GroupsPerAxis);
            }
        }
        else if (SelectTechnique(*shader, i == levels ? "GenerateOctreeLevelLast" : "GenerateOctree"))
            shader->DispatchIndirect(ctx, *m_octreeDispatchArguments);
        // The last level has no successor, so no counters are updated and level still describes
        // the leaves after the loop.
        if (i == levels)
            break;
        // The count of an append buffer cannot be read by a shader directly. It is copied to the
        // raw buffer, and from there to the structured buffer that the counter kernel reads.
        m_octreeBuffer->CopyCountTo(m_octreeCounter.Get());
        D3D11::GpuContext()->CopyResource(counter->m_buffer.Get(), m_octreeCounter->m_buffer.Get());
        // The kernel reads the old record while it writes the new one, so the two need separate
        // buffers.
        D3D11::StructuredBufferLease next = cache->LeaseStructuredBuffer(1, kLevelRecordBytes, false, true);
        if (!next)
            break;
        if (SelectTechnique(*shader, "UpdateOctreeLevelCounters"))
        {
            SetReadable(*shader, "LEVELINDEXOFFSETBUFFER", level.Get());
            SetReadable(*shader, "COUNTERBUFFER", counter.Get());
            SetWritable(*shader, "RWLEVELINDEXOFFSETBUFFER", next.Get());
            SetWritable(*shader, "RWDRAWCALLBUFFER", m_octreeDispatchArguments->GetWritableBuffer());
            shader->Dispatch(ctx, 1, 1, 1);
            // Both outputs are unbound because the next level reads the record as an input and
            // takes its dispatch arguments from the other buffer.
            SetWritable(*shader, "RWLEVELINDEXOFFSETBUFFER", nullptr);
            SetWritable(*shader, "RWDRAWCALLBUFFER", nullptr);
            m_octreeDispatchArguments->UpdateCountBuffer(nullptr);
        }
        level = std::move(next);
    }
    SetWritable(*shader, "RWOCTREEBUFFER", nullptr);
    // 5.
    SetReadable(*shader, "LEVELINDEXOFFSETBUFFER", level.Get());
    // Kept in a member, because the mesher reads this record after the function has returned.
    m_octreeLevelRecord = std::move(level);
    SetContextWorld(ctx, ownWorld);
    return m_octreeBuffer.Get();
}

// ---- Shatter ----------------------------------------------------------------

MeshingVoronoiNode* MarchingCubesMeshingNode::LastVoronoiChild(const RenderContext& ctx) const
{
    MeshingVoronoiNode* last = nullptr;
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* voronoi = AsKind<MeshingVoronoiNode>(GetChild(i));
        if (voronoi && IsLiveChild(*voronoi, ctx))
            last = voronoi;
    }
    return last;
}

bool MarchingCubesMeshingNode::ShouldShatter(RenderContext& ctx)
{
    // Near the start of the node's time the flag is cleared on each call, so playing the effect
    // again shatters again. This has to precede Shatter, which does nothing while the flag is set.
    if (ctx.m_time - Scenegraph::StartTimeSeconds(*this) < kShatterRestartTime)
        m_shatterDone = false;
    return LastVoronoiChild(ctx) != nullptr;
}

void MarchingCubesMeshingNode::Shatter(RenderContext& ctx)
{
    ComputeProfileLabel label("Shatter");
    MeshingVoronoiNode* voronoi = LastVoronoiChild(ctx);
    auto* system = voronoi ? AsKind<ParticleGPUNode>(voronoi->GetParticleSource()) : nullptr;
    if (!system || m_shatterDone)
        return;
    uint32_t w, h, d;
    EffectiveGridSize(w, h, d);
    m_accumulator.ReleaseBuffers();
    m_accumulator.AllocateCapture(w, h, d);
    const uint32_t cells = system->GetParticleCount();
    // Each particle costs a full field evaluation and meshing, all within this one job: 200
    // particles mean 200 generations. This is why the result is kept rather than made anew each
    // frame.
    for (uint32_t j = 0; j < cells; ++j)
    {
        // Selects the Voronoi cell before the graph is evaluated; GenerateMesh then yields the
        // piece for that particle.
        voronoi->m_particleIndex = j;
        GenerateMesh(ctx, m_mesher);
        // The piece has to be copied out before the releases below, since the same mesher is used
        // for the next particle.
        m_mesher.CaptureVertices(ctx, m_accumulator);
        m_mesher.ReleaseConnectivity();
        m_mesher.ReleaseBuffers();
    }
    m_accumulator.FinishCapture(ctx);
    m_accumulator.ReleaseConnectivity();
    // From here on the draw paths use the accumulator. With no particles the flag is set as well,
    // and the accumulator holds no pieces.
    m_shatterDone = true;
}

} // namespace Halvenmark::Fwd
