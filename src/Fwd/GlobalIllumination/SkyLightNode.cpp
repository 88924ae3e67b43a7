/*
 * Lights a scene from a sky dome by making shadow maps for a set of directions on it and handing
 * them to shaders. SubmitRenderJobs lists the light and queues a job that calls
 * RenderSkyLightShadowMaps on the node. That takes one of two paths, depending on whether
 * FindPointCacheNode finds a cache: depth tiles drawn into one atlas a few per run, or maps
 * rasterised by compute from the cache's points once the environment CDF and sample points exist.
 * Both paths fill the same transform and position buffers, which BindSkyParameters passes on.
 */
#include "Fwd/GlobalIllumination/SkyLightNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/Sampling.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/Device.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kSkyLightShader;
extern const size_t kSkyLightShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Divisors that turn counts of directions, points and texels into compute group counts. They have
// to agree with the group sizes in the effect: a larger value here would dispatch too few groups
// and leave items unprocessed.
constexpr uint32_t kDirectionsPerGroup = 64;
constexpr uint32_t kPointsPerGroup = 256;
constexpr uint32_t kTileGroupSide = 8;
const Core::Vector4 kGizmoColour(0.8f, 0.8f, 1.0f, 0.7f);

uint32_t Groups(uint32_t items, uint32_t perGroup)
{
    // Rounds up so that a partly filled last group still runs: 65 items at 64 per group give 128 /
    // 64 = 2, 64 items give 1, and 0 items give 0.
    return (items + perGroup - 1) / perGroup;
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

D3D11::RenderTargetCache* CacheOf(RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    // Null when the context has no services; the callers test for it and leave before leasing
    // anything.
    return services ? services->Cache() : nullptr;
}

// An unordered view of one mip level of a texture array, over all slices.
Core::Ref<Platform::Gpu::UnorderedAccessView> LevelUnorderedView(D3D11::TextureArray& array, uint32_t level,
                                                                  Format format)
{
    Core::Ref<Platform::Gpu::UnorderedAccessView> view;
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    if (!device || !array.m_texture)
        return view;
    Platform::Gpu::UnorderedAccessViewDesc desc;
    desc.format = format;
    desc.viewDimension = Platform::Gpu::UavDimension::Texture2DArray;
    desc.texture2DArray.mipSlice = level;
    desc.texture2DArray.firstArraySlice = 0;
    desc.texture2DArray.arraySize = array.m_desc.arraySize;
    // A failed creation gives null like a missing device or texture does, so the caller has a
    // single pointer to test.
    if (Platform::Gpu::Failed(device->CreateUnorderedAccessView(array.m_texture.Get(), &desc, &view)))
        view = nullptr;
    return view;
}

void BindView(BaseShader& shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    // A semantic the effect lacks is skipped silently, and a null view clears the binding, which
    // the compute passes rely on between writing a resource and reading it.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

void BindWritable(BaseShader& shader, const char* semantic, Platform::Gpu::UnorderedAccessView* view)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view, 0u);
}

} // namespace

void SkyLightShadowMapRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The job is reference counted and may outlive the node; the destructor clears this pointer,
    // which turns a late run into a no-op.
    if (m_node)
        m_node->RenderSkyLightShadowMaps(ctx, renderManager);
}

SkyLightNode::SkyLightNode()
{
    // GetEnvironmentMap tells exactly these two kinds apart, so a further allowed type needs a
    // branch there too or it would fall back to the default map.
    m_environmentMapInput.AddAllowedNodeType(EnvironmentMapNode::m_nodeTypeId);
    m_environmentMapInput.AddAllowedNodeType(SkyboxNode::m_nodeTypeId);
    m_pointCacheInput.AddAllowedNodeType(PointCacheNode::m_nodeTypeId);
    m_shadowMapJob = Core::MakeRefAdopted(new SkyLightShadowMapRenderJob(this));
    // A document loads without a device; the effect and the shared objects
    // come with the first node made while one exists.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
    {
        m_defaultShader = services->SharedBuiltInEffect("SkyLightNode/skyLightShader",
                                                        EmbeddedEffectBlob::kSkyLightShader,
                                                        EmbeddedEffectBlob::kSkyLightShaderSize);
        m_quad = services->Shared<BaseGeometry>("SkyLightNode/quad",
                                                [] { return CreateQuadGeometry(false, false, false); });
        m_sharedEnvironmentMap = services->Shared<D3D11::TextureArray>("SkyLightNode/defaultEnvironmentMap", [] {
            // One opaque white colour for the fallback cube: 255 in an 8-bit unorm channel reads
            // as 1.0, so brightness and dome weight alone shape the light when no environment is
            // connected.
            const uint8_t white[4] = {255, 255, 255, 255};
            auto* cube = new D3D11::TextureArray;
            (void)cube->CreateDefaultCube(white, Format::R8G8B8A8_Unorm);
            return cube;
        });
        // A plain pointer into the object that m_sharedEnvironmentMap keeps alive; it stays null
        // when the node was made without a device, and GetEnvironmentMap can then return null.
        m_defaultEnvironmentMap = m_sharedEnvironmentMap.Get();
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    }
    // Needs no device, so it runs in either case and leaves both arrays at the length that
    // RenderSkyLightShadowMaps checks before it does any work.
    GenerateSampleDirections();
}

SkyLightNode::~SkyLightNode()
{
    // A job still queued this frame must not reach a node that is gone.
    m_shadowMapJob->m_node = nullptr;
    m_imperfectShadowMapView = nullptr;
}

// ---- Settings ----------------------------------------------------------------

uint32_t SkyLightNode::ClampSampleDirections(int32_t value)
{
    return static_cast<uint32_t>(std::clamp<int32_t>(value, kMinSampleDirections, kMaxSampleDirections));
}

uint32_t SkyLightNode::ClampShadowMapSize(int32_t value, uint32_t directions)
{
    // The upper limit depends on the number of directions because the atlas side is columns times
    // tile size. At 256 directions AtlasGrid gives 16 x 16 tiles, and one more direction already
    // needs a 17th column.
    const uint32_t most = directions > 256 ? kMaxShadowMapSizeManyDirections : kMaxShadowMapSize;
    return static_cast<uint32_t>(std::clamp<int32_t>(value, kMinShadowMapSize, static_cast<int32_t>(most)));
}

void SkyLightNode::AtlasGrid(uint32_t n, uint32_t& cols, uint32_t& rows)
{
    cols = 1;
    rows = 1;
    // Columns and rows grow in turn, columns first, which keeps the grid square or one column
    // wider. For n = 5 it goes 1x1, 2x1, 2x2, 3x2 and stops at 6 tiles, leaving one unused; n = 0
    // still gives 1x1.
    bool growColumns = true;
    while (cols * rows < n)
    {
        (growColumns ? cols : rows) += 1;
        growColumns = !growColumns;
    }
}

uint32_t SkyLightNode::CDFLevelCount(uint32_t w, uint32_t h)
{
    // Counts the full mip chain down to 1 x 1, holding the shorter side at 1 while the longer one
    // still halves: 256 x 256 gives 9 levels, 4 x 2 gives 3.
    uint32_t levels = 1;
    while (w > 1 || h > 1)
    {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

// Chooses which maps to refresh in this run and moves the caller's offset on for the next. With n
// = 100 and 32 per run the starts are 0, 32, 64, 96 and then 28, as 128 % 100 = 28. The window is
// not split at the end: the one starting at 96 still has a count of 32.
SkyLightNode::RefreshWindow SkyLightNode::NextRefreshWindow(uint32_t& offset, uint32_t n, uint32_t rendersPerFrame)
{
    RefreshWindow window;
    const uint32_t k = std::min(n, rendersPerFrame);
    window.m_count = k;
    // Every map fits in one run, so the whole atlas can be cleared at once and the offset stays
    // where it was. This also catches n = 0.
    if (k == n)
    {
        window.m_clearAll = true;
        return window;
    }
    window.m_start = offset;
    offset = n ? (offset + k) % n : 0;
    return window;
}

void SkyLightNode::DropShadowMapAtlas()
{
    // The plain pointer mirrors the lease, so both go together. A null m_shadowMapAtlas is what
    // makes RenderClassicShadowMaps lease an atlas of the present size, clear it and restart its
    // tile count.
    m_ownShadowMapAtlas.Reset();
    m_shadowMapAtlas = nullptr;
}

void SkyLightNode::GenerateSampleDirections()
{
    const uint32_t n = m_numSampleDirections;
    // Both arrays are refilled, not just resized, because a view matrix belongs to one direction;
    // after a change of directions the old matrices would point shadow lookups at the wrong views.
    m_sampleDirections.assign(n, Core::Vector3());
    m_sampleViewMatrices.assign(n, Core::Matrix());
    if (m_omnidirectional)
        Core::GenerateSphereDirections(m_sampleDirections.data(), static_cast<int>(n), 1);
    else
        Core::GenerateCosineHemisphereDirections(m_sampleDirections.data(), static_cast<int>(n), 1);
    // The hemisphere about +y.
    for (Core::Vector3& d : m_sampleDirections)
        std::swap(d.y, d.z);
}

void SkyLightNode::SetNumSampleDirections(uint32_t count)
{
    if (count == m_numSampleDirections)
        return;
    // The directions are remade at the new length before anything renders, and the atlas goes
    // because its grid of columns and rows follows from the count. The GPU buffers follow later,
    // when EnsureBuffer sees a different element count.
    m_numSampleDirections = std::max(count, kMinSampleDirections);
    GenerateSampleDirections();
    DropShadowMapAtlas();
}

// The flag is compared with the stored flag: comparing it with the
// direction count would remake the directions and drop the atlas at every
// wrapper update, and a scene with fewer renders a frame than directions
// would then never finish its tiles.
void SkyLightNode::SetOmnidirectional(int32_t flag)
{
    if (flag == m_omnidirectional)
        return;
    m_omnidirectional = flag;
    GenerateSampleDirections();
    DropShadowMapAtlas();
}

void SkyLightNode::SetShadowMapSize(uint32_t size)
{
    if (size == m_shadowMapSize)
        return;
    // The tile size is part of the classic atlas's dimensions, so that atlas is dropped here. The
    // imperfect atlas is left alone, since RenderImperfectShadowMaps compares its width with the
    // size and leases a new one itself.
    m_shadowMapSize = size;
    DropShadowMapAtlas();
}

// ---- Queries -----------------------------------------------------------------

D3D11::TextureArray* SkyLightNode::GetEnvironmentMap() const
{
    D3D11::TextureArray* map = nullptr;
    if (m_environmentMapInput.GetNumNodes() > 0)
    {
        // Just the first connected node counts. A node of either kind that has no cubemap yet
        // gives null, and the default map takes its place below.
        Core::BaseNode* node = m_environmentMapInput.GetNode(0);
        if (node && node->IsAKindOf(EnvironmentMapNode::m_nodeTypeId))
            map = static_cast<EnvironmentMapNode*>(node)->GetEnvironmentCubemap();
        else if (node && node->IsAKindOf(SkyboxNode::m_nodeTypeId))
            map = static_cast<SkyboxNode*>(node)->GetCubeMap();
    }
    return map ? map : m_defaultEnvironmentMap;
}

uint32_t SkyLightNode::ComputeAffectingObjectMask(RenderManager* renderManager) const
{
    return renderManager ? PointCacheNode::ObjectInputMask(m_objectsInput, *renderManager) : 0;
}

PointCacheNode* SkyLightNode::FindPointCacheNode(RenderContext* ctx) const
{
    return FindPointCacheNode(m_pointCacheInput, ctx);
}

PointCacheNode* SkyLightNode::FindPointCacheNode(const Scenegraph::NodeInput& input, RenderContext* ctx)
{
    // The context supplies both the current time and the fallback list, so without one there is
    // nothing to judge a cache by.
    if (!ctx)
        return nullptr;
    // A cache counts when it is flagged active and active at its own local time. The start time is
    // scaled by 0.01, so a start of 250 at context time 10 asks about 7.5. The dynamic_cast also
    // turns a null entry into a rejected one.
    auto qualifies = [ctx](Core::BaseNode* node) -> PointCacheNode* {
        auto* cache = dynamic_cast<PointCacheNode*>(node);
        if (!cache || !cache->HasActiveFlag() || !cache->IsAKindOf(PointCacheNode::m_nodeTypeId) ||
            !cache->IsActiveAt(ctx->m_time - static_cast<float>(cache->m_startTime) * 0.01f))
            return nullptr;
        return cache;
    };
    PointCacheNode* found = nullptr;
    // Runs on without stopping, so the last qualifying connection wins. The caches listed in the
    // context are looked at only when no connection qualifies, and there too the last one wins.
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        if (PointCacheNode* cache = qualifies(input.GetNode(i)))
            found = cache;
    if (found)
        return found;
    for (Scenegraph::BaseNode* node : ctx->m_pointCacheNodes)
        if (PointCacheNode* cache = qualifies(node))
            found = cache;
    return found;
}

D3D11::Texture* SkyLightNode::GetShadowAtlas() const
{
    return m_shadowMapAtlas ? m_shadowMapAtlas->m_texture.Get() : nullptr;
}

void SkyLightNode::BindSkyParameters(BaseShader& shader, RenderManager* renderManager)
{
    // At least 1 to keep the divisions below defined. The tile counts are read back from the
    // atlas: 5 directions at size 256 make it 768 x 512, hence 3 x 2 tiles and an inverse of
    // (0.333, 0.5). Without an atlas, as in a node that has only used a point cache, counts and
    // inverses are 0.
    const uint32_t size = std::max<uint32_t>(m_shadowMapSize, 1);
    const uint32_t mapsX = m_shadowMapAtlas ? m_shadowMapAtlas->m_desc.width / size : 0;
    const uint32_t mapsY = m_shadowMapAtlas ? m_shadowMapAtlas->m_desc.height / size : 0;
    shader.SetParam("NUMSKYSHADOWMAPS", static_cast<int32_t>(m_numSampleDirections));
    shader.SetParam("NUMSKYSHADOWMAPSX", mapsX);
    shader.SetParam("SKYSAMPLEPOSITIONBUFFER", m_samplePositionBuffer.Get());
    shader.SetParam("SKYSAMPLECOLOURBUFFER", m_sampleColourBuffer.Get());
    shader.SetParam("SKYSAMPLETRANSFORMBUFFER", m_sampleTransformBuffer.Get());
    shader.SetParam("SKYCUBEENVMAP", GetEnvironmentMap());
    shader.SetParam("INVSKYSHADOWMAPSAMPLESIZE",
                    Core::Vector2(mapsX ? 1.0f / float(mapsX) : 0.0f, mapsY ? 1.0f / float(mapsY) : 0.0f));
    shader.SetParam("SKYDOMEVERTICALWEIGHT", m_domeVerticalWeight.GetCurrentValue());
    shader.SetParam("SKYBRIGHTNESS", m_brightness.GetCurrentValue());
    // Objects marked as baked are taken out of the lit set: an affecting mask of 0111 with a baked
    // mask of 0010 leaves 0101.
    shader.SetParam("SKYAFFECTINGOBJECTMASK", ComputeAffectingObjectMask(renderManager) & ~m_bakedObjectMask);
    shader.SetParam("SKYSHADOWMAPSIZE", m_shadowMapSize);
    shader.SetParam("SKYIMPERFECTSHADOWMAPBIAS", m_shadowBias);
    Core::Matrix worldToSky;
    Core::MatrixInverse(worldToSky, nullptr, m_worldMatrix);
    shader.SetParam("WORLDTOSKY", worldToSky);
}

// ---- Node operations ---------------------------------------------------------

int32_t SkyLightNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectsInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_environmentMapInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointCacheInput);
    // The base class writes behind this node's three inputs and is given just the room that is
    // left. Inputs come own first, while GetEnvelopes lists the base class's entries first, so
    // indices into the two lists are not built alike.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t SkyLightNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_brightness);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_skyDomeRadius);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_domeVerticalWeight);
    return count;
}

void SkyLightNode::ResetState()
{
    m_ownImperfectShadowMapAtlas.Reset();
    m_imperfectShadowMapAtlas = nullptr;
    DropShadowMapAtlas();
    m_ownEnvironmentCDF.Reset();
    m_environmentCDF = nullptr;
    // Back to zero so that RenderSkyLightShadowMaps does not take its early return for a finished
    // atlas; without this the dropped maps would not be rendered again.
    m_shadowMapsRendered = 0;
}

void SkyLightNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    const float r = m_skyDomeRadius.GetCurrentValue();
    Core::Matrix scale;
    scale.SetScaling(r, r, r);
    // Scaling comes first in the product, so the radius acts in the sky's local space and does not
    // stretch the node's position.
    m_gizmoRenderer->DrawSphereLines(ctx, scale * m_worldMatrix, kGizmoColour);
}

void SkyLightNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    // Cleared ahead of the active test, so a sky that is switched off does not carry masks over
    // from an earlier submit.
    m_bakedObjectMask = 0;
    m_staticObjectMask = 0;
    m_renderLayer = ctx.m_currentRenderLayer;
    if (!HasActiveFlag())
        return;
    Scenegraph::LightDescription light;
    light.m_lightType = kSkyLightType;
    light.m_owner = this;
    // The light is listed before the effect is looked at, so it reaches the light list even when
    // there is no shader and no shadow job is queued.
    ctx.m_lightList.Add(light);
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!m_shader || !renderManager)
        return;
    // The job is queued only when a main pass exists to use the maps, and not while its usage
    // count is above zero, which keeps the same job object from being added twice.
    if (renderManager->FindRenderPass(kMainPass) && m_shadowMapJob->m_usageRefCount == 0)
        renderManager->AddPreRenderJob(m_shadowMapJob.Get());
}

// ---- Shadow maps -------------------------------------------------------------

void SkyLightNode::EnsureBuffer(Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t n, uint32_t size,
                                bool gpuWritable)
{
    // Reuse needs the same count and the same writability, because the classic path writes these
    // buffers from the CPU and the point cache path from compute; switching paths remakes them.
    // The element size is not compared, so a given buffer must be requested with one size
    // throughout.
    if (buffer && buffer->m_elementCount == n && bool(buffer->m_unorderedAccessView) == gpuWritable)
        return;
    buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(n, size, !gpuWritable, gpuWritable, nullptr))
        buffer = nullptr;
}

void SkyLightNode::RenderSkyLightShadowMaps(RenderContext& ctx, RenderManager* renderManager)
{
    const uint32_t n = m_numSampleDirections;
    if (m_sampleDirections.size() != n || m_sampleViewMatrices.size() != n || !m_shader || !renderManager)
        return;
    // With static objects, a finished atlas is kept only while all of them are among the affecting
    // objects. Static 0110 against current 0111 is complete; against 0101 just 0100 remains, so
    // tiles go on being rendered until the missing object appears.
    if (m_staticObjectMask != 0)
    {
        const uint32_t current = ComputeAffectingObjectMask(renderManager);
        // Without "Objects" connections every object the sky lights counts.
        const bool present = current == 0xFFFFFFFFu || (m_staticObjectMask & current) == m_staticObjectMask;
        if (m_shadowMapsRendered >= n && present)
            return;
    }
    else if (m_shadowMapsRendered >= n)
    {
        // Nothing static to wait for: the finished atlas stays.
        return;
    }
    const bool pointCacheMode = FindPointCacheNode(&ctx) != nullptr;
    // 64 bytes hold one 4 x 4 float matrix and 16 bytes hold four floats, the layouts that
    // RenderClassicShadowMaps writes into these buffers.
    EnsureBuffer(m_sampleTransformBuffer, n, 64, pointCacheMode);
    EnsureBuffer(m_samplePositionBuffer, n, 16, pointCacheMode);
    if (!pointCacheMode)
    {
        (void)RenderClassicShadowMaps(ctx, *renderManager);
        return;
    }
    // Filled by GenerateSamplePoints on the GPU, so it is made on this path alone; the classic
    // path returned above without touching it.
    if (!m_sampleColourBuffer || m_sampleColourBuffer->m_elementCount != n)
    {
        m_sampleColourBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!m_sampleColourBuffer->Create(n, 16, false, true, nullptr))
            m_sampleColourBuffer = nullptr;
    }
    Scenegraph::CameraState camera;
    ctx.SaveCameraState(camera);
    // The order matters: the sample points are drawn from the CDF, and the maps need both the
    // sample positions and the dispatch arguments made from the cache's points. None of these
    // steps advances m_shadowMapsRendered, so this path does not finish by itself and keeps
    // refreshing.
    BuildEnvironmentCDF(ctx);
    GenerateSamplePoints(ctx);
    GatherPointCachePoints(ctx);
    // RenderImperfectShadowMaps dereferences the dispatch arguments and the cache without testing
    // them; this condition is its guard.
    if (m_pointDispatchArgs && m_sampleTransformBuffer && m_pointCache)
        RenderImperfectShadowMaps(ctx);
    ctx.RestoreCameraState(camera);
    m_imperfectShadowMapView = nullptr;
    D3D11::ShaderParam* atlasParam = m_shader->GetParamBySemantic("IMPERFECTSHADOWMAPATLAS");
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    if (m_imperfectShadowMapAtlas && atlasParam && device)
    {
        // The atlas is leased with a typeless format, so a view of it has to name R32_Float
        // itself. If the view cannot be made, null is bound in place of the one from an earlier
        // run.
        Platform::Gpu::ShaderResourceViewDesc desc;
        desc.format = Format::R32_Float;
        desc.viewDimension = Platform::Gpu::SrvDimension::Texture2DArray;
        desc.texture2DArray.mostDetailedMip = 0;
        desc.texture2DArray.mipLevels = m_imperfectShadowMapAtlas->m_desc.mipLevels;
        desc.texture2DArray.firstArraySlice = 0;
        desc.texture2DArray.arraySize = m_imperfectShadowMapAtlas->m_desc.arraySize;
        if (Platform::Gpu::Failed(device->CreateShaderResourceView(m_imperfectShadowMapAtlas->m_texture.Get(), &desc,
                                                                   &m_imperfectShadowMapView)))
            m_imperfectShadowMapView = nullptr;
        atlasParam->Set(m_imperfectShadowMapView.Get());
    }
}

void SkyLightNode::ComputeSampleViewMatrix(Core::Matrix& out, uint32_t index) const
{
    const float r = m_skyDomeRadius.GetCurrentValue();
    const Core::Vector3 eye = m_sampleDirections[index] * r;
    Core::Matrix lookAt;
    lookAt.LookAt(Core::Vector3(0.0f, 0.0f, 0.0f), eye, Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::Matrix eyeToLocal;
    Core::MatrixInverse(eyeToLocal, nullptr, lookAt);
    // The product takes eye space through the sky's local space to the world, so its inverse is
    // the world-to-eye view. Directions are thus fixed to the node and turn with its world matrix.
    const Core::Matrix eyeToWorld = eyeToLocal * m_worldMatrix;
    Core::MatrixInverse(out, nullptr, eyeToWorld);
}

bool SkyLightNode::RenderClassicShadowMaps(RenderContext& ctx, RenderManager& renderManager)
{
    const uint32_t n = m_numSampleDirections;
    const uint32_t s = m_shadowMapSize;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    RenderServices* services = ctx.Services();
    Platform::Gpu::DeviceContext* device = D3D11::GpuContext();
    if (!cache || !services || !device || !m_samplePositionBuffer || !m_sampleTransformBuffer)
        return false;
    m_samplePositionBuffer->WriteMapped([&](void* data) {
        auto* out = static_cast<float*>(data);
        for (uint32_t i = 0; i < n; ++i)
        {
            out[i * 4 + 0] = m_sampleDirections[i].x;
            out[i * 4 + 1] = m_sampleDirections[i].y;
            out[i * 4 + 2] = m_sampleDirections[i].z;
            out[i * 4 + 3] = 0.0f;
        }
    });
    Scenegraph::CameraState camera;
    ctx.SaveCameraState(camera);
    const int32_t savedViewCount = ctx.m_viewSet.m_viewCount;
    // No extra views while tiles are drawn. The saved count has to be put back on each way out
    // from here, as must the camera.
    ctx.m_viewSet.m_viewCount = 0;
    uint32_t cols = 1, rows = 1;
    AtlasGrid(n, cols, rows);
    // Tiles per run, normally m_rendersPerFrame. A newly leased atlas uses kFirstFrameTiles
    // instead, since none of its tiles holds anything yet; min keeps either value from drawing a
    // tile twice in one run.
    uint32_t k = std::min(n, m_rendersPerFrame);
    if (!m_shadowMapAtlas)
    {
        m_ownShadowMapAtlas = cache->LeaseDepthStencil(cols * s, rows * s, Format::D24_Unorm_S8_Uint, 1);
        m_shadowMapAtlas = m_ownShadowMapAtlas.Get();
        if (!m_shadowMapAtlas)
        {
            ctx.m_viewSet.m_viewCount = savedViewCount;
            ctx.RestoreCameraState(camera);
            return false;
        }
        // 1.0 is the far depth, so tiles not yet drawn cast no shadow.
        m_shadowMapAtlas->Clear(1.0f);
        m_shadowMapsRendered = 0;
        k = std::min(n, kFirstFrameTiles);
    }
    {
        ComputeProfileLabel label("RenderSkyLightShadowMaps", this);
        D3D11::RenderTargetStack& stack = services->TargetStack();
        if (stack.Push(nullptr, 0, m_shadowMapAtlas, false))
        {
            const float r = m_skyDomeRadius.GetCurrentValue();
            Core::Matrix projection;
            // The eye lies on the dome at distance r from its centre, so a far distance of 2r
            // reaches the opposite side: r = 10 covers depths 0.1 to 20.
            projection.SetOrthographic(r * 0.5f, r * 0.5f, 0.1f, 2.0f * r);
            Core::Matrix tile;
            // Takes clip space to the 0 to 1 range inside one tile, with y flipped because texture
            // rows run downwards, plus a shift of half a texel. The position within the atlas is
            // not included.
            tile.SetScaling(0.5f, -0.5f, 1.0f);
            tile.m[3][0] = 0.5f + 0.5f / float(s);
            tile.m[3][1] = 0.5f - 0.5f / float(s);
            // A depth clear ignores the viewport and would wipe the finished tiles as well, so a
            // single tile is reset by drawing a quad inside its viewport.
            const bool canClear = m_quad && m_shader->GetTechniqueByName("ClearShadowDepth");
            for (uint32_t step = 0; step < k; ++step)
            {
                // The running count picks the tile, so work carries on where the last run stopped
                // and wraps once past n. With 3 columns and size 256, tile 4 has column 1 and row
                // 1, and its viewport starts at (256, 256).
                const uint32_t i = m_shadowMapsRendered % n;
                const Platform::Gpu::Viewport viewport{float(s * (i % cols)), float(s * (i / cols)), float(s),
                                                       float(s), 0.0f, 1.0f};
                device->RSSetViewports(1, &viewport);
                Core::Matrix view;
                ComputeSampleViewMatrix(view, i);
                if (canClear && SelectTechnique(*m_shader, "ClearShadowDepth"))
                    m_quad->Draw(ctx, m_shader);
                ctx.m_view = view;
                ctx.m_projection = projection;
                ctx.UpdateViewProjection();
                ctx.UpdateWorldMatrices();
                // The matrix is stored just for a tile that drew something, but the tile counts as
                // rendered either way, so an empty scene reaches n as well.
                if (renderManager.BufferDrawcallsForPass(ctx, kShadowPass) > 0)
                {
                    renderManager.RenderBufferedDrawcalls(ctx, kShadowPass);
                    m_sampleViewMatrices[i] = view * projection * tile;
                }
                ++m_shadowMapsRendered;
            }
            (void)stack.Pop();
        }
    }
    // All n matrices are written, including those of tiles not touched in this run, and transposed
    // for the shader. This runs even if the target could not be pushed.
    m_sampleTransformBuffer->WriteMapped([&](void* data) {
        auto* out = static_cast<Core::Matrix*>(data);
        for (uint32_t i = 0; i < n; ++i)
            out[i].SetTranspose(m_sampleViewMatrices[i]);
    });
    ctx.m_viewSet.m_viewCount = savedViewCount;
    ctx.RestoreCameraState(camera);
    return true;
}

void SkyLightNode::BuildEnvironmentCDF(RenderContext& ctx)
{
    D3D11::TextureArray* environment = GetEnvironmentMap();
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    if (!m_shader || !environment || !cache)
        return;
    const uint32_t w = environment->m_desc.width, h = environment->m_desc.height;
    if (w == 0 || h == 0)
        return;
    // A face that is not square is logged and still processed; the level sizes below handle width
    // and height separately, but CUBEMAPSIZE carries the width alone.
    if (w != h)
        Core::LogMessage(Core::Assert, "SkyLightNode", 298, "w == h").Stream() << "";
    const uint32_t levels = CDFLevelCount(w, h);
    D3D11::TextureArrayLease cdf =
        cache->LeaseTextureArray(w, h, 6, Format::R32G32_Float, Format::R32G32_Float, false, levels, true, 0, 0);
    if (!cdf)
        return;
    // The six faces as a plain array of slices.
    Core::Ref<Platform::Gpu::ShaderResourceView> faces;
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    // The compute pass reads faces by slice index, which a cube view does not allow, hence a
    // second view of the same texture with six slices and its top mip only.
    Platform::Gpu::ShaderResourceViewDesc desc;
    desc.format = environment->m_shaderViewDesc.format;
    desc.viewDimension = Platform::Gpu::SrvDimension::Texture2DArray;
    desc.texture2DArray.mostDetailedMip = 0;
    desc.texture2DArray.mipLevels = 1;
    desc.texture2DArray.firstArraySlice = 0;
    desc.texture2DArray.arraySize = 6;
    if (!device || Platform::Gpu::Failed(device->CreateShaderResourceView(environment->m_texture.Get(), &desc, &faces)))
        return;
    m_shader->SetUIntParam("CUBEMAPSIZE", w);
    m_shader->SetUIntParam("OMNIDIRECTIONAL", m_omnidirectional ? 1u : 0u);
    BindView(*m_shader, "CUBEENVMAPARRAY", faces.Get());
    // Level 0 from the map, then each level the mean of the one below.
    for (uint32_t level = 0; level < levels; ++level)
    {
        // Each level halves the size, never below 1, and needs fewer groups: for a 256 map, level
        // 3 is 32 texels wide and takes 4 groups, level 8 is 1 texel and takes 1.
        const uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
        Core::Ref<Platform::Gpu::UnorderedAccessView> target = LevelUnorderedView(*cdf, level, Format::R32G32_Float);
        if (!target)
            break;
        BindWritable(*m_shader, "RWDSTTEXTURE", target.Get());
        // Reading goes through a view of just the previous level while the writable view covers
        // just this one, so the same texture can be source and target in one dispatch.
        if (level > 0)
        {
            (void)cdf->CreateLevelViews(level - 1, Format::R32G32_Float);
            BindView(*m_shader, "CUBEENVMAPCDFLEVEL",
                     level - 1 < cdf->m_levelArrayViews.size() ? cdf->m_levelArrayViews[level - 1].Get() : nullptr);
        }
        if (SelectTechnique(*m_shader, level == 0 ? "CalculateCDFLevel0" : "CalculateCDFLevel"))
            m_shader->Dispatch(ctx, Groups(lw, kTileGroupSide), Groups(lh, kTileGroupSide), 1);
        // Cleared before the next round, where the level just written becomes the source; D3D11
        // does not let one subresource be bound for reading and writing at once.
        BindWritable(*m_shader, "RWDSTTEXTURE", nullptr);
        BindView(*m_shader, "CUBEENVMAPCDFLEVEL", nullptr);
    }
    BindView(*m_shader, "CUBEENVMAPARRAY", nullptr);
    if (!cdf->m_textureView)
        (void)cdf->CreateViews(Format::R32G32_Float);
    // The new CDF replaces the old one at the end, so the early returns above leave the previous
    // one and its level count in use. The plain pointer follows the lease.
    m_ownEnvironmentCDF = std::move(cdf);
    m_environmentCDF = m_ownEnvironmentCDF.Get();
    m_environmentCDFLevels = levels;
}

void SkyLightNode::GenerateSamplePoints(RenderContext& ctx)
{
    D3D11::TextureArray* environment = GetEnvironmentMap();
    // Without a CDF or either output buffer nothing is dispatched, and the buffers keep what they
    // held.
    if (!m_shader || !m_environmentCDF || !environment || !m_sampleColourBuffer || !m_samplePositionBuffer ||
        !m_shader->GetTechniqueByName("GenerateSamplePoints"))
        return;
    m_shader->SetUIntParam("NUMSHADOWMAPS", m_numSampleDirections);
    m_shader->SetUIntParam("NUMCUBEENVMAPCDFLEVELS", m_environmentCDFLevels);
    m_shader->SetUIntParam("CUBEMAPSIZE", environment->m_desc.width);
    BindView(*m_shader, "CUBEENVMAPCDF", m_environmentCDF->m_textureView.Get());
    BindView(*m_shader, "CUBEENVMAP", environment->m_textureView.Get());
    m_shader->SetStructuredBufferParam("RWSAMPLECOLOURBUFFER", m_sampleColourBuffer.Get());
    m_shader->SetStructuredBufferParam("RWSAMPLEPOSITIONBUFFER", m_samplePositionBuffer.Get());
    if (SelectTechnique(*m_shader, "GenerateSamplePoints"))
        m_shader->Dispatch(ctx, Groups(m_numSampleDirections, kDirectionsPerGroup), 1, 1);
    // Both buffers are bound as inputs by RenderImperfectShadowMaps next, so their writable
    // bindings have to go first.
    m_shader->SetStructuredBufferParam("RWSAMPLECOLOURBUFFER", nullptr);
    m_shader->SetStructuredBufferParam("RWSAMPLEPOSITIONBUFFER", nullptr);
    BindView(*m_shader, "CUBEENVMAPCDF", nullptr);
}

void SkyLightNode::GatherPointCachePoints(RenderContext& ctx)
{
    ComputeProfileLabel label("SkyLight_GeneratePoints", this);
    m_pointCache = FindPointCacheNode(&ctx);
    if (!m_pointCache || !m_pointCache->m_pointBuffer)
        return;
    m_pointBuffer = m_pointCache->m_pointBuffer;
    m_pointCountBuffer = m_pointCache->m_surfacePointCountBuffer;
    if (!m_pointCountBuffer)
        Core::LogMessage(Core::Assert, "SkyLightNode", 519, "m_pointCountBuffer != 0").Stream() << "";
    if (!m_pointDispatchArgs)
        m_pointDispatchArgs = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    // The group count is derived on the GPU from the cache's point count and stored as indirect
    // arguments, so the CPU need not read the count back. RasteriseImperfectShadowMap is
    // dispatched with them.
    if (m_drawCallGenerator && m_pointDispatchArgs && m_pointCountBuffer)
        m_drawCallGenerator->GenerateDispatch(m_pointDispatchArgs.Get(), m_pointCountBuffer, 0, kPointsPerGroup,
                                              0xFFFFFFFFu);
    m_shader->SetStructuredBufferParam("POINTBUFFER", m_pointBuffer);
    m_shader->SetStructuredBufferParam("POINTCOUNTBUFFER", m_pointCountBuffer);
}

void SkyLightNode::RenderImperfectShadowMaps(RenderContext& ctx)
{
    const uint32_t n = m_numSampleDirections;
    const uint32_t s = m_shadowMapSize;
    D3D11::RenderTargetCache* cache = CacheOf(ctx);
    if (!cache)
        return;
    ComputeProfileLabel label("SkyLight_GenerateImperfectShadowMaps", this);
    // One slice per direction, each as large as a shadow map, so a change of either number makes
    // the leased atlas useless.
    if (m_imperfectShadowMapAtlas &&
        (m_imperfectShadowMapAtlas->m_desc.width != s || m_imperfectShadowMapAtlas->m_desc.arraySize != n))
    {
        m_ownImperfectShadowMapAtlas.Reset();
        m_imperfectShadowMapAtlas = nullptr;
    }
    if (!m_imperfectShadowMapAtlas)
    {
        m_ownImperfectShadowMapAtlas =
            cache->LeaseTextureArray(s, s, n, Format::R32_Typeless, Format::R32_Float, false, 1, true, 0, 0);
        m_imperfectShadowMapAtlas = m_ownImperfectShadowMapAtlas.Get();
        if (!m_imperfectShadowMapAtlas)
            return;
        // A leased texture's contents are undefined, and a partial refresh below clears just its
        // own window; without this the other slices would be sampled with leftover values.
        m_imperfectShadowMapAtlas->ClearUAVUint(FloatBits(1.0f));
    }
    BaseShader& shader = *m_shader;
    // All three techniques are checked before anything is bound, so an effect lacking one does not
    // leave the atlas or the buffers half set up.
    if (!shader.GetTechniqueByName("GenerateImperfectShadowMapTransforms") ||
        !shader.GetTechniqueByName("RasteriseImperfectShadowMap") ||
        !shader.GetTechniqueByName("ClearImperfectShadowMap"))
        return;
    Core::Matrix worldToSky;
    Core::MatrixInverse(worldToSky, nullptr, m_worldMatrix);
    shader.SetMatrixParam("POINTGRIDTOWORLD", m_pointCache->m_gridToWorld);
    shader.SetMatrixParam("WORLDTOSKY", worldToSky);
    shader.SetStructuredBufferParam("SAMPLECOLOURBUFFER", m_sampleColourBuffer.Get());
    shader.SetStructuredBufferParam("SAMPLEPOSITIONBUFFER", m_samplePositionBuffer.Get());
    shader.SetUIntParam("SHADOWMAPSIZE", s);
    BindWritable(shader, "RWIMPERFECTSHADOWMAPATLAS", m_imperfectShadowMapAtlas->m_unorderedAccessView.Get());
    shader.SetParam("SKYDOMERADIUS", m_skyDomeRadius.GetCurrentValue());
    shader.SetStructuredBufferParam("RWSAMPLETRANSFORMBUFFER", m_sampleTransformBuffer.Get());
    shader.SetUIntParam("NUMSHADOWMAPS", n);
    // Transforms are computed for all n directions even when few maps are refreshed, then the
    // buffer changes from writable to readable for the passes below.
    if (SelectTechnique(shader, "GenerateImperfectShadowMapTransforms"))
        shader.Dispatch(ctx, Groups(n, kDirectionsPerGroup), 1, 1);
    shader.SetStructuredBufferParam("RWSAMPLETRANSFORMBUFFER", nullptr);
    shader.SetStructuredBufferParam("SAMPLETRANSFORMBUFFER", m_sampleTransformBuffer.Get());

    const RefreshWindow window = NextRefreshWindow(m_shadowMapIndexOffset, n, m_rendersPerFrame);
    shader.SetUIntParam("SHADOWMAPINDEXOFFSET", window.m_start);
    if (window.m_clearAll)
    {
        m_imperfectShadowMapAtlas->ClearUAVUint(FloatBits(1.0f));
    }
    else
    {
        // From here to the end of rasterising, NUMSHADOWMAPS means the window's count, so clearing
        // and drawing touch the same slices. In the other branch it keeps the n set earlier.
        shader.SetUIntParam("NUMSHADOWMAPS", window.m_count);
        if (SelectTechnique(shader, "ClearImperfectShadowMap"))
            shader.Dispatch(ctx, Groups(s, kTileGroupSide), Groups(s, kTileGroupSide), 1);
    }
    if (SelectTechnique(shader, "RasteriseImperfectShadowMap"))
        shader.DispatchIndirect(ctx, *m_pointDispatchArgs);
    // Puts the full count back for later users of the effect and releases the atlas for writing,
    // as RenderSkyLightShadowMaps binds it for reading straight afterwards.
    shader.SetUIntParam("NUMSHADOWMAPS", n);
    BindWritable(shader, "RWIMPERFECTSHADOWMAPATLAS", nullptr);
}

} // namespace Halvenmark::Fwd
