#include "Fwd/GlobalIllumination/PointCacheNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPointCacheShader;
extern const size_t kPointCacheShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

constexpr uint32_t kCellGroupSide = 4;
constexpr uint32_t kCountElements = 4;
constexpr uint32_t kMaxObjectIndex = 256;
constexpr float kMinSamplingSize = 4.0f;
constexpr float kMaxSamplingSize = 2048.0f;
constexpr float kSamplingPerDensity = 512.0f;
constexpr uint32_t kGridCoordinateMax = 65535;
constexpr uint32_t kHierarchySmallestSide = 8;
constexpr uint32_t kPointListTopology = 1;
constexpr uint32_t kTriangleListTopology = 4;
const Core::Vector4 kBoxColour(1.0f, 1.0f, 1.0f, 0.8f);
constexpr const char* kOverlayFont = "Courier New";
constexpr uint32_t kOverlayGlyphHeight = 16;
const Core::Vector2 kOverlayPosition(-0.4f, -0.9f);
const Core::Colour kOverlayColour(0.6f, 1.0f, 0.6f, 1.0f);
constexpr uint32_t kLightingLayerSide = 512;
constexpr float kLightingLayerOrder = -100.0f;

void BindWritableVolume(BaseShader& shader, const char* semantic, const D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr, 0u);
}

D3D11::RenderTargetCache* CacheOf(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services->Cache() : nullptr;
}

D3D11::VolumeTextureLease CellVolume(D3D11::RenderTargetCache& cache, uint32_t resolution, Format format)
{
    return cache.LeaseVolumeTexture(resolution, resolution, resolution, format, format, 1, true);
}

D3D11::StructuredBufferLease CountBuffer(D3D11::RenderTargetCache* cache)
{
    return cache ? cache->LeaseStructuredBuffer(kCountElements, 4, false, false) : D3D11::StructuredBufferLease();
}

uint32_t CellGroups(uint32_t resolution)
{
    return (resolution + kCellGroupSide - 1) / kCellGroupSide;
}

} // namespace

void PointCacheNodeRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->GeneratePointCache(ctx, renderManager);
}

void PointCacheNodeApplyLightingJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->ApplyLighting(ctx, renderManager);
}

PointCacheNode::PointCacheNode()
{
    m_gridToWorld.SetIdentity();
    m_worldToGrid.SetIdentity();
    m_renderJob = Core::Ref<PointCacheNodeRenderJob>(new PointCacheNodeRenderJob(this), Core::AdoptRef);
    m_applyLightingJob =
        Core::Ref<PointCacheNodeApplyLightingJob>(new PointCacheNodeApplyLightingJob(this), Core::AdoptRef);
    // A document loads without a device; the effect and the GPU helpers come
    // with the first node made while one exists.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (services)
    {
        m_defaultShader = services->SharedBuiltInEffect("PointCacheNode/pointCacheShader",
                                                        EmbeddedEffectBlob::kPointCacheShader,
                                                        EmbeddedEffectBlob::kPointCacheShaderSize);
        m_drawCallGenerator = Core::Ref<D3D11::GenerateDrawCall>(new D3D11::GenerateDrawCall, Core::AdoptRef);
        m_pointDrawArgs =
            Core::Ref<D3D11::DrawIndirectArgumentBuffer>(new D3D11::DrawIndirectArgumentBuffer, Core::AdoptRef);
        m_pointDrawArgs->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr);
        m_quad = services->Shared<BaseGeometry>("PointCacheNode/quad",
                                                [] { return CreateQuadGeometry(false, false, false); });
    }
    // The points are lit by the deferred renderer through a layer of their
    // own; it adds no specular term to them.
    m_lightingLayer.m_ownerNode = this;
    m_lightingLayer.m_deferred = true;
    m_lightingLayer.m_halfResolution = false;
    m_lightingLayer.m_specularScale = 0.0f;
    m_pointGeometry = CreateStreamlessGeometry(kPointListTopology);
    m_cellGeometry = CreateStreamlessGeometry(kTriangleListTopology);
}

PointCacheNode::~PointCacheNode()
{
    // A job still queued this frame must not reach a node that is gone.
    m_renderJob->m_node = nullptr;
    m_applyLightingJob->m_node = nullptr;
    ReturnBuffers();
    m_lightingLayer.ReleaseTargets();
    m_lightingLayer.ReleaseFrameResources();
    m_defaultShader.Reset();
}

template <typename T>
void PointCacheNode::Publish(T*& slot, D3D11::CacheLease<T>& owned, D3D11::CacheLease<T> lease)
{
    owned = std::move(lease);
    slot = owned.Get();
}

template <typename T>
void PointCacheNode::Return(T*& slot, D3D11::CacheLease<T>& owned)
{
    owned.Reset();
    slot = nullptr;
}

void PointCacheNode::ReturnBuffers()
{
    Return(m_lightResultBuffer, m_ownLightResultBuffer);
    Return(m_pointBuffer, m_ownPointBuffer);
    Return(m_pointCountBuffer, m_ownPointCountBuffer);
    Return(m_surfacePointCountBuffer, m_ownSurfacePointCountBuffer);
    Return(m_cellOffsetCount, m_ownCellOffsetCount);
    Return(m_coarseCellOffsetCount, m_ownCoarseCellOffsetCount);
    Return(m_hierarchyTexture, m_ownHierarchyTexture);
}

void PointCacheNode::ResetState()
{
    ReturnBuffers();
    m_pointsGenerated = 0;
    m_lightingApplied = 0;
}

int32_t PointCacheNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t PointCacheNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_pointDensity);
    return count;
}

uint32_t PointCacheNode::SamplingSize(float density)
{
    const float size = density * kSamplingPerDensity;
    // NaN falls to the smallest size.
    if (!(size >= kMinSamplingSize))
        return static_cast<uint32_t>(kMinSamplingSize);
    return static_cast<uint32_t>(std::min(size, kMaxSamplingSize));
}

uint32_t PointCacheNode::MaxPointsFromMillions(int64_t millions)
{
    // 16-byte records: 255 Mi points is the most whose byte size fits 32 bits.
    constexpr int64_t kMostMillions = 255;
    return static_cast<uint32_t>(std::clamp<int64_t>(millions, 0, kMostMillions) << 20);
}

uint32_t PointCacheNode::EncodeGridCoordinate(float g)
{
    const float unit = std::clamp((g + 1.0f) * 0.5f, 0.0f, 1.0f);
    return static_cast<uint32_t>(unit * static_cast<float>(kGridCoordinateMax));
}

uint32_t PointCacheNode::CellOf(uint32_t q, uint32_t resolution)
{
    return std::min(q * resolution / kGridCoordinateMax, resolution - 1);
}

void PointCacheNode::UpdateGridTransforms()
{
    Core::BaseNode* box = m_boundingBoxInput.GetNumNodes() > 0 ? m_boundingBoxInput.GetNode(0) : nullptr;
    auto* boxNode = dynamic_cast<Scenegraph::Node*>(box);
    m_gridToWorld = boxNode ? boxNode->m_worldMatrix : m_worldMatrix;
    Core::MatrixInverse(m_worldToGrid, nullptr, m_gridToWorld);
}

void PointCacheNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (m_boundingBoxInput.GetNumNodes() > 0)
        return;
    m_boundingBoxRenderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, m_worldMatrix, kBoxColour);
}

// ---- Submission --------------------------------------------------------------

void PointCacheNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    m_gridResolution = std::clamp(m_gridResolution, 16u, kFineGridResolution);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_shader || !renderManager)
        return;
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    ctx.m_pointCacheNodes.Add(this);
    m_renderLayer = ctx.m_currentRenderLayer;
    if (m_renderJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_renderJob.Get());
    if (m_applyLightingJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_applyLightingJob.Get());
    SubmitViews(ctx, *renderManager);
}

void PointCacheNode::SubmitViews(RenderContext& ctx, RenderManager& renderManager)
{
    const uint32_t level = static_cast<uint32_t>(std::max(m_debugRenderLevel - 1, 0));
    const uint64_t side = level < 32 ? (m_gridResolution >> level) : 0;
    const uint64_t cells = side * side * side;
    if (m_cellGeometry)
    {
        m_cellGeometry->m_vertexCount = static_cast<uint32_t>(std::min<uint64_t>(cells * kCellVertices, UINT32_MAX));
        m_cellGeometry->m_primitiveCount = static_cast<uint32_t>(std::min<uint64_t>(cells * 12, UINT32_MAX));
    }
    if (m_showPoints == 0)
        return;
    const bool points = m_debugRenderLevel <= 0;
    BaseGeometry* geometry = points ? m_pointGeometry.Get() : m_cellGeometry.Get();
    if (!geometry)
        return;
    if (points)
    {
        m_pointGeometry->m_vertexCount = kDefaultMaxPoints;
        m_pointGeometry->m_primitiveCount = kDefaultMaxPoints;
    }
    EffectRenderElement* element = renderManager.AddEffectRenderElement(ctx, geometry, m_shader);
    if (!element)
        return;
    element->m_node = this;
    element->m_frustumTest = 0;
    element->m_castsShadows = 0;
    if (points)
    {
        element->m_techniqueName = "VisualisePoints";
        element->m_indirectArguments = m_pointDrawArgs.Get();
        element->m_callback = &PointCacheNode::DrawOverlayCallback;
        element->m_callbackData = this;
    }
    else
    {
        element->m_techniqueName = "VisualiseOctree";
        element->AddIntParameter("DEBUGRENDERLEVEL", m_debugRenderLevel - 1);
    }
}

bool PointCacheNode::DrawOverlayCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*,
                                         int32_t, BaseShader*)
{
    if (auto* node = static_cast<PointCacheNode*>(data))
        node->DrawOverlay(ctx);
    return true;
}

std::string PointCacheNode::OverlayText(uint32_t requested, uint32_t capacity)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%d req, %d buffer", static_cast<int>(requested), static_cast<int>(capacity));
    return text;
}

void PointCacheNode::DrawOverlay(RenderContext& ctx)
{
    if (m_showPoints == 0)
        return;
    BaseShader* shader = GetShader();
    if (shader && m_quad && SelectTechnique(*shader, "ClearBg"))
        (void)m_quad->Draw(ctx, shader);
    if (!m_overlayText && D3D11::GpuDevice())
    {
        auto text = Core::MakeRefAdopted(new D3D11::BitmapText());
        if (text->Create(kOverlayFont, kOverlayGlyphHeight))
            m_overlayText = std::move(text);
    }
    if (!m_overlayText)
        return;
    m_overlayText->AddText(OverlayText(m_readBackPointCount, m_maxPoints), kOverlayPosition, kOverlayColour, 1.0f);
    m_overlayText->Render();
}

// ---- Generation --------------------------------------------------------------

uint32_t PointCacheNode::ObjectInputMask(const ObjectNodeInput& input, const RenderManager& renderManager)
{
    if (input.GetNumNodes() == 0)
        return 0xFFFFFFFFu;
    uint32_t mask = 0;
    for (int32_t c = 0; c < input.GetNumNodes(); ++c)
    {
        Core::BaseNode* connected = input.GetNode(c);
        for (RenderElement* element : renderManager.m_elements)
        {
            const int32_t index = element ? element->GetObjectIndex() : -1;
            if (index < 0 || index >= static_cast<int32_t>(kMaxObjectIndex))
                continue;
            if (element->m_node == connected || (element->m_node && element->m_node->m_sourceNode == connected))
                mask |= 1u << (index % 32);
        }
    }
    return mask;
}

void PointCacheNode::GeneratePointCache(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0)
        return;
    m_shader->SetUIntParam("AFFECTINGOBJECTMASK", ObjectInputMask(m_objectsInput, *renderManager));
    if (m_dynamic == 0 && m_pointsGenerated != 0)
        return;
    GeneratePoints(ctx, renderManager);
    SortPointsIntoCells(ctx);
    m_pointsGenerated = 1;
}

void PointCacheNode::GeneratePoints(RenderContext& ctx, RenderManager* renderManager)
{
    Return(m_pointCountBuffer, m_ownPointCountBuffer);
    Return(m_surfacePointCountBuffer, m_ownSurfacePointCountBuffer);
    Return(m_pointBuffer, m_ownPointBuffer);
    Return(m_lightResultBuffer, m_ownLightResultBuffer);
    m_pointDispatchArgs.Reset();
    UpdateGridTransforms();
    ComputeProfileLabel label("PBGI_GeneratePoints");
    if (D3D11::StructuredBufferLease points = RenderPointsFromObjects(ctx, renderManager))
        PublishPoints(ctx, std::move(points));
    BindPoints();
}

// What point generation changes on the context and puts back.
struct PointCacheNode::SavedView
{
    explicit SavedView(RenderContext& ctx)
        : m_world(ctx.m_worldMatrix), m_view(ctx.m_view), m_projection(ctx.m_projection), m_viewSet(ctx.m_viewSet),
          m_cameraViewSet(ctx.m_cameraViewSet), m_pointOutput(ctx.m_voxelPointBuffer), m_voxelTarget(ctx.m_voxelTarget),
          m_voxelNormalTarget(ctx.m_voxelNormalTarget)
    {
    }
    void Restore(RenderContext& ctx) const
    {
        ctx.m_worldMatrix = m_world;
        ctx.m_view = m_view;
        ctx.m_projection = m_projection;
        ctx.m_viewSet.CopyFrom(m_viewSet);
        ctx.m_cameraViewSet.CopyFrom(m_cameraViewSet);
        ctx.m_voxelPointBuffer = m_pointOutput;
        ctx.m_voxelTarget = m_voxelTarget;
        ctx.m_voxelNormalTarget = m_voxelNormalTarget;
        ctx.UpdateWorldMatrices();
        ctx.UpdateViewProjection();
    }

    Core::Matrix m_world;
    Core::Matrix m_view;
    Core::Matrix m_projection;
    CameraViewSet m_viewSet;
    CameraViewSet m_cameraViewSet;
    D3D11::StructuredBuffer* m_pointOutput;
    D3D11::VolumeTexture* m_voxelTarget;
    D3D11::VolumeTexture* m_voxelNormalTarget;
};

Core::Matrix PointCacheNode::GridProjection()
{
    // Grid space [-1, 1]^3 to clip x, y in [-1, 1] and depth in [0, 1].
    Core::Matrix projection;
    projection.SetIdentity();
    projection.m[2][2] = 0.5f;
    projection.m[3][2] = 0.5f;
    return projection;
}

D3D11::StructuredBufferLease PointCacheNode::RenderPointsFromObjects(RenderContext& ctx,
                                                                     RenderManager* renderManager)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (m_maxPoints == 0 || !cache || !renderManager)
        return {};
    D3D11::StructuredBufferLease points = cache->LeaseStructuredBuffer(m_maxPoints, sizeof(PBGIPoint), true, false);
    if (!points)
        return {};
    points->ResetCounter();

    const SavedView saved(ctx);
    ctx.m_viewSet.Reset();
    ctx.m_view = m_worldToGrid;
    ctx.m_projection = GridProjection();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    ctx.UpdateViewProjection();
    ctx.m_voxelPointBuffer = points;

    const uint32_t size = SamplingSize(m_pointDensity.GetCurrentValue());
    uint32_t drawn = 0;
    {
        ComputeProfileLabel label("GenerateFieldMeshVoxels");
        // The pixel stage runs once a covered pixel whatever the sample
        // count; the samples only widen what counts as covered.
        const uint32_t samples = std::max<uint32_t>(1, renderManager->GetMultisampleCount());
        D3D11::RenderTargetLease target = cache->LeaseRenderTarget(kGeneratePointsTargetSize, kGeneratePointsTargetSize,
                                                                   Format::R8G8B8A8_Unorm, samples);
        D3D11::RenderTarget* const targets[1] = {target};
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (target && stack.Push(targets, 1, nullptr, false))
        {
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            // Three equal viewports, one for each axis a triangle may be
            // projected along; the pixel stage writes no depth.
            const float side = static_cast<float>(size);
            const Platform::Gpu::Viewport viewports[3] = {
                {0.0f, 0.0f, side, side, 0.0f, 0.0f}, {0.0f, 0.0f, side, side, 0.0f, 0.0f},
                {0.0f, 0.0f, side, side, 0.0f, 0.0f}};
            if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
                context->RSSetViewports(3, viewports);
            const bool renderAll = renderManager->m_renderAll;
            renderManager->m_renderAll = true;
            drawn = DrawObjectsForPoints(ctx, *renderManager);
            renderManager->m_renderAll = renderAll;
            (void)stack.Pop();
        }
        target.Reset();
    }
    ctx.m_objectDeformContext.Reset();
    saved.Restore(ctx);
    if (drawn == 0)
        return {};
    return points;
}

uint32_t PointCacheNode::DrawObjectsForPoints(RenderContext& ctx, RenderManager& renderManager)
{
    const int32_t links = m_objectsInput.GetNumNodes();
    if (links == 0)
    {
        const uint32_t buffered = renderManager.BufferDrawcallsForPass(ctx, kPointGenerationPass);
        if (buffered > 0)
            renderManager.RenderBufferedDrawcalls(ctx, kPointGenerationPass);
        return buffered;
    }
    uint32_t drawn = 0;
    for (int32_t i = 0; i < links; ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_objectsInput.GetNode(i));
        if (!node || !node->HasActiveFlag() ||
            !node->IsActiveAt(ctx.m_time - static_cast<float>(node->m_startTime) * 0.01f))
            continue;
        ctx.m_worldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();
        renderManager.RenderElementsOfNode(ctx, node, kPointGenerationPass, true, true);
        ++drawn;
    }
    return drawn;
}

// The append counter counts every point the objects tried to write, also
// those the buffer had no room for; readers take the count as the number of
// records, so it is held to the capacity before anyone sees it.
void PointCacheNode::HoldCountToCapacity(RenderContext& ctx, D3D11::StructuredBuffer* count)
{
    BaseShader* shader = GetShader();
    if (!shader || !m_pointBuffer || !SelectTechnique(*shader, "HoldPointCount"))
        return;
    shader->SetUIntParam("POINTCAPACITY", m_pointBuffer->m_elementCount);
    shader->SetStructuredBufferParam("RWPOINTCOUNTBUFFER", count);
    shader->Dispatch(ctx, 1, 1, 1);
    shader->SetStructuredBufferParam("RWPOINTCOUNTBUFFER", nullptr);
}

void PointCacheNode::PublishPoints(RenderContext& ctx, D3D11::StructuredBufferLease points)
{
    Return(m_pointBuffer, m_ownPointBuffer);
    Return(m_pointCountBuffer, m_ownPointCountBuffer);
    Return(m_surfacePointCountBuffer, m_ownSurfacePointCountBuffer);
    Publish(m_pointBuffer, m_ownPointBuffer, std::move(points));
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    Publish(m_pointCountBuffer, m_ownPointCountBuffer, CountBuffer(cache));
    Publish(m_surfacePointCountBuffer, m_ownSurfacePointCountBuffer, CountBuffer(cache));
    for (D3D11::StructuredBuffer* count : {m_pointCountBuffer, m_surfacePointCountBuffer})
    {
        if (!count)
            continue;
        m_pointBuffer->CopyCountToBuffer(count);
        HoldCountToCapacity(ctx, count);
    }
    UpdatePointDispatch();
}

void PointCacheNode::UpdatePointDispatch()
{
    if (!m_drawCallGenerator || !m_pointCountBuffer)
        return;
    if (!m_pointDispatchArgs)
    {
        m_pointDispatchArgs =
            Core::Ref<D3D11::DrawIndirectArgumentBuffer>(new D3D11::DrawIndirectArgumentBuffer, Core::AdoptRef);
        m_pointDispatchArgs->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr);
    }
    m_drawCallGenerator->GenerateDispatch(m_pointDispatchArgs.Get(), m_pointCountBuffer, 0, kPointsPerGroup,
                                          kMaxDispatchPoints);
    if (m_showPoints != 0)
    {
        if (const void* data = m_pointCountBuffer->LockDebugBuffer())
        {
            m_readBackPointCount = *static_cast<const uint32_t*>(data);
            m_pointCountBuffer->m_debugBuffer->Unlock();
        }
    }
}

void PointCacheNode::BindPoints()
{
    if (!m_shader)
        return;
    m_shader->SetStructuredBufferParam("POINTBUFFER", m_pointBuffer);
    m_shader->SetStructuredBufferParam("POINTCOUNTBUFFER", m_pointCountBuffer);
}

// ---- Sorting -----------------------------------------------------------------

void PointCacheNode::SortPointsIntoCells(RenderContext& ctx)
{
    Return(m_cellOffsetCount, m_ownCellOffsetCount);
    Return(m_coarseCellOffsetCount, m_ownCoarseCellOffsetCount);
    if (!m_pointBuffer || !m_pointCountBuffer || !m_shader || !m_pointDispatchArgs)
        return;
    m_shader->SetMatrixParam("WORLDTOGRID", m_worldToGrid);
    m_shader->SetMatrixParam("GRIDTOWORLD", m_gridToWorld);
    m_shader->SetUIntParam("POINTCAPACITY", m_pointBuffer->m_elementCount);
    SortPass(ctx, m_coarseGridResolution, false);
    SortPass(ctx, m_gridResolution, true);
    BindPoints();
    m_shader->SetStructuredBufferParam("RWPOINTBUFFER", m_pointBuffer);
    if (m_drawCallGenerator && m_pointDrawArgs)
        m_drawCallGenerator->GenerateDraw(m_pointDrawArgs.Get(), m_pointCountBuffer, 1);
}

void PointCacheNode::SortPass(RenderContext& ctx, uint32_t resolution, bool fine)
{
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    BaseShader& shader = *m_shader;
    if (!cache)
        return;
    D3D11::VolumeTextureLease counts = CellVolume(*cache, resolution, Format::R32_Uint);
    D3D11::VolumeTextureLease offsets = CellVolume(*cache, resolution, Format::R32G32_Uint);
    D3D11::StructuredBufferLease counter = CountBuffer(cache);
    D3D11::VolumeTextureLease coarseCounter;
    if (fine)
        coarseCounter = CellVolume(*cache, m_coarseGridResolution, Format::R32_Uint);
    const uint32_t elements = m_pointBuffer->m_elementCount;
    D3D11::StructuredBufferLease sorted =
        cache->LeaseStructuredBuffer(elements, m_pointBuffer->m_elementSize, false, false);
    if (!counts || !offsets || !counter || !sorted || (fine && !coarseCounter))
        return;
    const Core::Vector3 gridResolution(static_cast<float>(resolution), static_cast<float>(resolution),
                                       static_cast<float>(resolution));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("GRIDRESOLUTION"))
        param->Set(gridResolution);
    BindPoints();

    {
        ComputeProfileLabel label(fine ? "PBGI_CountPointsInCells" : "PBGI_CountPointsInCellsCoarse");
        counts->ClearUAVUint(0);
        BindWritableVolume(shader, "RWCELLCOUNTBUFFER", counts);
        if (SelectTechnique(shader, "CountPointsInCells"))
            shader.DispatchIndirect(ctx, *m_pointDispatchArgs);
        BindWritableVolume(shader, "RWCELLCOUNTBUFFER", nullptr);
    }
    {
        ComputeProfileLabel label(fine ? "PBGI_GenerateCellOffsets" : "PBGI_GenerateCellOffsetsCoarse");
        SetReadableVolume(shader, "CELLCOUNTBUFFER", counts);
        counter->ClearUAVUint(0);
        shader.SetStructuredBufferParam("RWCOUNTERBUFFER", counter);
        BindWritableVolume(shader, "RWCELLOFFSETCOUNTBUFFER", offsets);
        if (fine)
        {
            SetReadableVolume(shader, "COARSECELLOFFSETCOUNTBUFFER", m_coarseCellOffsetCount);
            coarseCounter->ClearUAVUint(0);
            BindWritableVolume(shader, "RWCOARSECOUNTERBUFFER", coarseCounter);
        }
        const uint32_t groups = CellGroups(resolution);
        if (SelectTechnique(shader, fine ? "GenerateCellOffsets2" : "GenerateCellOffsets"))
            shader.Dispatch(ctx, groups, groups, groups);
        BindWritableVolume(shader, "RWCELLOFFSETCOUNTBUFFER", nullptr);
        BindWritableVolume(shader, "RWCOARSECOUNTERBUFFER", nullptr);
        SetReadableVolume(shader, "CELLCOUNTBUFFER", nullptr);
        SetReadableVolume(shader, "COARSECELLOFFSETCOUNTBUFFER", nullptr);
        shader.SetStructuredBufferParam("RWCOUNTERBUFFER", nullptr);
    }
    {
        ComputeProfileLabel label(fine ? "PBGI_AssignPointsToCells" : "PBGI_AssignPointsToCellsCoarse");
        SetReadableVolume(shader, "CELLOFFSETCOUNTBUFFER", offsets);
        counts->ClearUAVUint(0);
        BindWritableVolume(shader, "RWCELLCOUNTBUFFER", counts);
        shader.SetStructuredBufferParam("RWPOINTBUFFER", sorted);
        if (SelectTechnique(shader, "AssignPointsToCells"))
            shader.DispatchIndirect(ctx, *m_pointDispatchArgs);
        shader.SetStructuredBufferParam("RWPOINTBUFFER", nullptr);
        BindWritableVolume(shader, "RWCELLCOUNTBUFFER", nullptr);
        SetReadableVolume(shader, "CELLOFFSETCOUNTBUFFER", nullptr);
    }
    counts.Reset();
    counter.Reset();
    coarseCounter.Reset();
    if (fine)
        Publish(m_cellOffsetCount, m_ownCellOffsetCount, std::move(offsets));
    else
        Publish(m_coarseCellOffsetCount, m_ownCoarseCellOffsetCount, std::move(offsets));
    Return(m_pointBuffer, m_ownPointBuffer);
    Publish(m_pointBuffer, m_ownPointBuffer, std::move(sorted));
}

// ---- Lighting ----------------------------------------------------------------

void PointCacheNode::ApplyLighting(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_pointBuffer || !m_pointCountBuffer || m_applyLighting == 0 || (m_dynamic == 0 && m_lightingApplied != 0))
        return;
    Return(m_lightResultBuffer, m_ownLightResultBuffer);
    DeferredRenderer* renderer = renderManager ? renderManager->GetDeferredRenderer() : nullptr;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    // A forward frame has not made the renderer's effects yet.
    if (!renderer || !cache || !renderer->EnsureResources())
        return;
    ConfigureLightingLayer(ctx);
    D3D11::StructuredBufferLease light = cache->LeaseStructuredBuffer(m_pointBuffer->m_elementCount, 8, false, false);
    if (!light)
        return;
    light->ClearUAVUint(0);

    // The points are lit from the grid's own view, whose inverse places them.
    const Core::Matrix view = ctx.m_view;
    ctx.m_view = m_worldToGrid;
    ctx.UpdateViewProjection();
    renderer->GenerateLightingBuffer(light, ctx, renderManager, m_pointBuffer, m_pointCountBuffer, &m_lightingLayer,
                                     1);
    ctx.m_view = view;
    ctx.UpdateViewProjection();
    m_lightingLayer.ReleaseTargets();
    Publish(m_lightResultBuffer, m_ownLightResultBuffer, std::move(light));
    if (m_shader)
    {
        m_shader->SetStructuredBufferParam("LIGHTRESULTBUFFER", m_lightResultBuffer);
        m_shader->SetMatrixParam("WORLDTOGRID", m_worldToGrid);
        m_shader->SetMatrixParam("GRIDTOWORLD", m_gridToWorld);
        BindPoints();
    }
    if (m_drawCallGenerator && m_pointDrawArgs)
        m_drawCallGenerator->GenerateDraw(m_pointDrawArgs.Get(), m_pointCountBuffer, 1);
    AccumulateCellPointsOctree(ctx);
    m_lightingApplied = 1;
}

// ---- Hierarchy ---------------------------------------------------------------

uint32_t PointCacheNode::HierarchyLevelCount(uint32_t resolution)
{
    uint32_t count = 1;
    for (uint32_t side = resolution; side > kHierarchySmallestSide; side >>= 1)
        ++count;
    return count;
}

void PointCacheNode::AccumulateCellPointsOctree(RenderContext& ctx)
{
    const uint32_t r = m_gridResolution;
    Return(m_hierarchyTexture, m_ownHierarchyTexture);
    BaseShader* shader = m_shader;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (!shader || !cache || !device || !m_pointBuffer || !m_pointCountBuffer || !m_lightResultBuffer ||
        !m_cellOffsetCount || !shader->GetTechniqueByName("GenerateHierarchyLevel0") ||
        !shader->GetTechniqueByName("GenerateHierarchyLevel"))
        return;
    const uint32_t levels = HierarchyLevelCount(r);
    D3D11::VolumeTextureLease hierarchy =
        cache->LeaseVolumeTexture(r, r, r, Format::R32_Uint, Format::R32_Uint, levels, false);
    if (!hierarchy)
        return;
    ComputeProfileLabel label("PBGI_AccumulateCellPointsOctree");
    shader->SetUIntParam("POINTCAPACITY", std::min(m_pointBuffer->m_elementCount, m_lightResultBuffer->m_elementCount));
    shader->SetStructuredBufferParam("RWPOINTBUFFER", m_pointBuffer);
    shader->SetStructuredBufferParam("RWLIGHTRESULTBUFFER", m_lightResultBuffer);
    shader->SetStructuredBufferParam("RWPOINTCOUNTBUFFER", m_pointCountBuffer);
    SetReadableVolume(*shader, "CELLOFFSETCOUNTBUFFER", m_cellOffsetCount);
    for (uint32_t level = 0; level < levels; ++level)
    {
        const uint32_t side = r >> level;
        D3D11::VolumeTextureLease scratch = CellVolume(*cache, side, Format::R32_Uint);
        if (!scratch)
            break;
        shader->SetUIntParam("HIERARCHYLEVELSIDE", side);
        BindWritableVolume(*shader, "RWHIERARCHYTEXTURE", scratch);
        if (level > 0)
        {
            if (!hierarchy->GetMipShaderView(level - 1))
                (void)hierarchy->CreateLevelShaderView(level - 1, Format::R32_Uint);
            if (D3D11::ShaderParam* param = shader->GetParamBySemantic("HIERARCHYTEXTURE"))
                param->Set(hierarchy->GetMipShaderView(level - 1));
        }
        const uint32_t groups = CellGroups(side);
        if (SelectTechnique(*shader, level == 0 ? "GenerateHierarchyLevel0" : "GenerateHierarchyLevel"))
            shader->Dispatch(ctx, groups, groups, groups);
        BindWritableVolume(*shader, "RWHIERARCHYTEXTURE", nullptr);
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic("HIERARCHYTEXTURE"))
            param->Set(static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        device->CopySubresourceRegion(hierarchy->m_texture.Get(), level, 0, 0, 0, scratch->m_texture.Get(), 0,
                                      nullptr);
    }
    shader->SetStructuredBufferParam("RWPOINTBUFFER", nullptr);
    shader->SetStructuredBufferParam("RWLIGHTRESULTBUFFER", nullptr);
    shader->SetStructuredBufferParam("RWPOINTCOUNTBUFFER", nullptr);
    SetReadableVolume(*shader, "CELLOFFSETCOUNTBUFFER", nullptr);
    // The append counter counted the aggregates left out as well.
    HoldCountToCapacity(ctx, m_pointCountBuffer);
    Publish(m_hierarchyTexture, m_ownHierarchyTexture, std::move(hierarchy));
    if (!m_hierarchyTexture->m_textureView)
        (void)m_hierarchyTexture->CreateViews(Format::R32_Uint);
    SetReadableVolume(*shader, "HIERARCHYTEXTURE", m_hierarchyTexture);
}

void PointCacheNode::ConfigureLightingLayer(RenderContext& ctx)
{
    RenderLayer& layer = m_lightingLayer;
    layer.ReleaseTargets();
    layer.m_width = kLightingLayerSide;
    layer.m_height = kLightingLayerSide;
    layer.m_halfResolution = false;
    layer.m_camera = nullptr;
    layer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    layer.SetClearColour(0.0f, 0.0f, 0.0f, 0.0f);
    layer.m_ownerNode = this;
    layer.m_affectingLights.Clear();
    layer.m_excludedLights.Clear();
    // Drawn as a deferred G-buffer and lit by the renderer, the G-buffer
    // counted as filled: the points are that G-buffer.
    layer.m_deferred = true;
    layer.m_lightingEnabled = 1;
    layer.m_gbufferValid = true;
    // One sample a point, no specular term, and ordered before every layer
    // of the scene.
    layer.m_multisampled = false;
    layer.m_specularScale = 0.0f;
    layer.m_compositionKey = kLightingLayerOrder;
}

} // namespace Halvenmark::Fwd
