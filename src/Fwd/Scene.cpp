/*
 * Drives a scene's frame from the context's times to finished pixels. RenderScene fixes the output
 * size, splits the frame into time samples and repeated passes, and hands each to
 * RenderAccumulationPass, which fills the shared RenderManager, evaluates the nodes, sets up
 * camera and views, traverses the root and draws by one of three routes: offscreen target,
 * motion-blur sub-frame or plain frame. The manager is shared and holds a bare pointer to this
 * scene's main layer, so settings are written anew for each pass and the layer must be off its
 * lists before the scene dies. PickAt reads the picking target that the last drawn pass left
 * behind. RebuildTransformPaths reorders the node list which the other steps walk.
 */
#include "Fwd/Scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Math/MathUtils.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Clear modes of the standard passes: bit 0 colour, bit 1 the layer's own
// depth, bit 2 the rest of the G-buffer.
constexpr int32_t kClearNone = 0;
constexpr int32_t kClearColour = 1;
// 6 is 2 + 4: the pre-pass clears depth and the rest of the G-buffer but leaves colour alone. The
// G-buffer pass after it then clears with 1, and 6 + 1 covers the same bits as the 7 used when
// there is no pre-pass.
constexpr int32_t kClearDepthPrePass = 6;
constexpr int32_t kClearGBuffer = 7;

// The m_viewMode value that makes SetUpMainLayer show the layer's alpha even when m_viewLayerAlpha
// is off.
constexpr int32_t kViewModeAlpha = 6;
// The largest finite float. RenderScene puts it into m_baseTime before the root resolves the
// times, so no real frame time lies above it.
constexpr float kLargestFloat = 3.4028235e38f;

D3D11::RenderDevice* GpuRenderDevice()
{
    return D3D11::g_renderDevice;
}

// Scope guard for a GPU profile section: the section ends on every way out of the enclosing block,
// early returns included. The timer is looked up once, so the end goes to the same timer as the
// begin, and without a timer both do nothing.
class TimerSection
{
public:
    explicit TimerSection(const char* name) : m_timer(D3D11::GPUTimer::GetInstance())
    {
        if (m_timer)
            m_timer->BeginProfile(name, 0);
    }
    ~TimerSection()
    {
        if (m_timer)
            m_timer->EndProfile();
    }
    // A copy would call EndProfile a second time for a single BeginProfile.
    TimerSection(const TimerSection&) = delete;
    TimerSection& operator=(const TimerSection&) = delete;

private:
    D3D11::GPUTimer* m_timer;
};

// The times a pass works with; PrepareFrame and the draw get them back
// whatever the traversal did to them.
struct PassTimes
{
    float time;
    float previousTime;
    float deltaTime;
    float timeBase;
    float frameTime;

    static PassTimes Of(const RenderContext& ctx)
    {
        // The values fill the fields in their declared order. All five are floats, so a swapped
        // pair would still compile and silently exchange two times.
        return {ctx.m_time, ctx.m_prevTime, ctx.m_timeStep, ctx.m_baseTime, ctx.m_sceneTime};
    }
    void Restore(RenderContext& ctx) const
    {
        ctx.m_time = time;
        ctx.m_prevTime = previousTime;
        ctx.m_timeStep = deltaTime;
        ctx.m_baseTime = timeBase;
        ctx.m_sceneTime = frameTime;
    }
};

} // namespace

// ---- Lifecycle ---------------------------------------------------------------------

Scene::Scene()
{
    m_root.SetName("Scene Root");
    // This reference is paired with ReleaseSharedRef in the destructor. The result may be null, so
    // the methods that can run first test m_renderManager before using it.
    m_renderManager = RenderManager::AddSharedRef();
}

Scene::~Scene()
{
    // Member destructors run only after this body, so the picking target and the composition
    // source are let go by hand here, while the scene still holds its reference to the shared
    // manager.
    m_pickingTarget.Reset();
    if (RenderLayer* layer = &m_mainRenderLayer; layer->m_compositionSource)
        layer->SetCompositionSource(nullptr);
    if (m_renderManager)
    {
        // A frame that was not ended still lists the main layer; the shared
        // manager must not keep a pointer to it.
        if (m_mainRenderLayer.m_usageRefCount > 0)
            m_renderManager->ResetFrame();
        RenderManager::ReleaseSharedRef();
        m_renderManager = nullptr;
    }
}

// Hands out the manager without adding a reference; only a live Scene's constructor takes one
// here, so the pointer should not be kept beyond the scenes that hold it up.
RenderManager* Scene::GetSharedRenderManager()
{
    return RenderManager::GetShared();
}

// ---- Helpers -------------------------------------------------------------------------

float Scene::SubPixelJitter(uint32_t k, float range)
{
    // Written as a negated comparison so that NaN is turned away as well: NaN > 0 is false, and
    // the result is 0, which means no jitter.
    if (!(range > 0.0f) || !std::isfinite(range))
        return 0.0f;
    // Integer hash with intended wrap-around of unsigned arithmetic. The same k gives the same
    // offset each time, so a frame's jitter pattern repeats exactly, while neighbouring keys land
    // far apart.
    uint32_t h = (k ^ 0xBC602Fu) * 0x9E3779B9u;
    h = h ^ (h >> 26) ^ (h << 6);
    h *= 0x9E3779B9u;
    const uint32_t r = ((h >> 12) ^ (h << 5)) + h;
    // The last factor is 2^-32, which maps r onto 0..1 before it is stretched to -range..range. r
    // = 0 gives -range, and r = 2147483648 gives half of 2 * range minus range, which is 0.
    return static_cast<float>(r) * (2.0f * range) * 2.3283064e-10f - range;
}

// Both sizes stay 0 without a device, so callers must be ready for zero. The viewport's origin is
// read but dropped.
void Scene::OutputSize(uint32_t& width, uint32_t& height)
{
    width = height = 0;
    if (Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance())
    {
        uint32_t x = 0, y = 0;
        device->GetViewport(x, y, width, height);
    }
}

// The fixed aspect wins over the output size. Otherwise 1920 x 1080 gives about 1.778, and a
// height of 0 gives 1 in place of a division by zero.
float Scene::GetFrameAspect(const RenderContext& ctx) const
{
    if (m_useFixedAspect)
        return m_fixedAspect;
    if (ctx.m_outputHeight == 0)
        return 1.0f;
    return static_cast<float>(ctx.m_outputWidth) / static_cast<float>(ctx.m_outputHeight);
}

// Callback of the grid element that RenderAccumulationPass adds. The data pointer must be the
// Scene stored there, since the cast cannot check it; a null scene or a scene without an editor
// renderer draws nothing.
bool Scene::DrawEditorGrid(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                           BaseShader*)
{
    auto* scene = static_cast<Scene*>(data);
    if (Scenegraph::EditorObjectRenderer* renderer = scene ? scene->GetEditorObjectRenderer() : nullptr)
        renderer->DrawViewportGrid(ctx, scene->m_gridMode, 20.0f, 2, 1.0f);
    return false;
}

// Climbs from each node through its first parents to the top and appends that top node once.
// Entries already in out count as seen, and the return value is only what this call added: inputs
// whose tops are A, A and B, plus a null, add A and B to an empty list and return 2.
int32_t Scene::CollectDistinctOwners(Core::Array<Scenegraph::BaseNode*>& out, Scenegraph::BaseNode* const* nodes,
                                     int32_t count)
{
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        Scenegraph::BaseNode* owner = nodes[i];
        if (!owner)
            continue;
        // A cycle of first parents cannot come from the graph builder; the
        // walk still ends after as many steps as the graph could hold.
        for (int32_t guard = 0; guard < 1 << 20 && owner->GetParent(0); ++guard)
            owner = owner->GetParent(0);
        bool seen = false;
        for (int32_t j = 0; j < out.GetCount() && !seen; ++j)
            seen = out[j] == owner;
        if (!seen)
        {
            out.Add(owner);
            ++written;
        }
    }
    return written;
}

// ---- The frame -------------------------------------------------------------------------

void Scene::RenderScene(RenderContext& ctx, bool renderAll)
{
    // 1. The layer is switched off: the frame keeps what the target holds.
    if (m_options.m_compositeBlendMode == kCompositeDoNotRender)
        return;
    RenderManager* rm = m_renderManager;
    if (!rm)
        return;

    // 2.
    if (ctx.m_outputWidth == 0 || ctx.m_outputHeight == 0)
    {
        // The device's viewport fills in only the dimension the caller left at zero: 1280 x 0 with
        // a 1920 x 1080 viewport becomes 1280 x 1080.
        uint32_t width = 0, height = 0;
        OutputSize(width, height);
        if (ctx.m_outputWidth == 0)
            ctx.m_outputWidth = width;
        if (ctx.m_outputHeight == 0)
            ctx.m_outputHeight = height;
    }
    // 3. Last frame's picking target goes back to the cache.
    m_pickingTarget.Reset();
    // 4, 5. Accumulation and motion blur need the deferred path.
    const float aspect = GetFrameAspect(ctx);
    if (!m_options.m_deferredRendering)
    {
        // With these two values the sample and pass counts below both come out as 1, no
        // accumulation target is leased, and the plain draw route is taken.
        ctx.m_accumulate = false;
        ctx.m_accumulationPasses = 1;
    }
    // 6.
    UpdateCompositionSource();
    // 7.
    TimerSection section("NodeHierarchyRender");
    // 8, 9.
    SetDeferredRendererState();

    // 10.
    const bool accumulate = ctx.m_accumulate;
    // A frame draws samples * passes sub-frames, so 4 samples of 2 passes make 8. The lower bound
    // of 1 keeps a count of zero from drawing nothing and from dividing the shutter by zero.
    const uint32_t samples = accumulate ? std::max<uint32_t>(1u, ctx.m_motionBlurSamples) : 1u;
    const uint32_t passes = accumulate ? std::max<uint32_t>(1u, ctx.m_accumulationPasses) : 1u;
    ctx.m_accumulatedFrames = 0;
    // Half-float channels, because this target holds a sum: eight white sub-frames add up to 8,
    // which a normalised 8-bit channel would cut off at 1.
    D3D11::RenderTargetLease accumulationTarget;
    if (accumulate)
        if (D3D11::RenderTargetCache* cache = RenderCache())
            accumulationTarget =
                cache->LeaseRenderTarget(ctx.m_outputWidth, ctx.m_outputHeight, Format::R16G16B16A16_Float, 1);

    // 11. The samples spread over the open shutter and end at the frame's
    // time.
    float shutter = 0.0f;
    float step = 0.0f;
    if (accumulate && ctx.m_timeStep > 0.0f)
    {
        shutter = ctx.m_shutter;
        step = shutter / static_cast<float>(samples);
    }
    // Sample i is drawn at startTime + i * step. With m_time 1.0, a shutter of 0.02 and 4 samples,
    // step is 0.005 and the samples fall on 0.985, 0.990, 0.995 and 1.0. When shutter and step
    // stay 0, every sample falls on m_time itself.
    const float startTime = ctx.m_time - shutter + step;
    const float previousStart = ctx.m_prevTime - shutter + step;
    // Taken from the context before the loop, like the two start times, because the loop
    // overwrites m_time, m_prevTime and m_timeStep for every sample. The lower bound stops a
    // shutter longer than the time step, or a negative step, from running the first sample
    // backwards.
    const float firstDelta = std::max(ctx.m_timeStep - shutter, 0.0f);

    for (uint32_t i = 0; i < samples; ++i)
    {
        // 13, 14.
        ctx.Reset();
        // Lent to the context after Reset and taken back at the end of the frame.
        ctx.m_sceneNodes = &m_nodes;
        const float q = static_cast<float>(i) * step;
        const float sampleDelta = i == 0 ? firstDelta : step;
        ctx.m_time = startTime + q;
        ctx.m_prevTime = previousStart + q;
        ctx.m_timeStep = sampleDelta;
        ctx.m_sceneTime = ctx.m_time;
        ctx.m_nodeStack.Clear();
        ctx.m_baseTime = kLargestFloat;
        // 15. Time-control nodes may move the frame in time.
        m_root.ResolveTime(nullptr, ctx, rm);
        // 16. The previous time keeps its distance to the resolved time.
        const float resolved = ctx.m_time;
        ctx.m_baseTime = resolved;
        ctx.m_sceneTime = resolved;
        // The q terms cancel, which leaves the distance between the previous and the current time.
        // With m_time 2.0, m_prevTime 1.9 and a resolved time of 5.0, the previous time becomes
        // 4.9, so a time-control node shifts both and does not stretch the interval.
        ctx.m_prevTime = (previousStart + q) - (startTime + q) + resolved;
        // Set again because resolving the times may have changed it.
        ctx.m_timeStep = sampleDelta;

        // 17. Passes repeat the sample's time with another jitter.
        for (uint32_t j = 0; j < passes; ++j)
            RenderAccumulationPass(ctx, renderAll, aspect, j == 0 ? sampleDelta : 0.0f, accumulationTarget);
    }

    // 35.
    if (accumulationTarget)
    {
        CompositeAccumulation(ctx, accumulationTarget, ctx.m_accumulatedFrames);
        accumulationTarget.Reset();
    }
    else if (accumulate)
        CompositeAccumulation(ctx, nullptr, ctx.m_accumulatedFrames);
    // The context belongs to the caller and may outlive this scene, so it must not keep a pointer
    // to the scene's node list.
    ctx.m_sceneNodes = nullptr;
}

// Draws one sub-frame from an empty manager to finished pixels. The order is binding: passes and
// the main layer must exist before nodes submit to them, the camera must be known before the
// traversal, and everything must be submitted before PrepareFrame. passDelta is the sample's time
// step in its first pass and 0 in the repeats.
void Scene::RenderAccumulationPass(RenderContext& ctx, bool renderAll, float aspect, float passDelta,
                                   D3D11::RenderTarget* accumulationTarget)
{
    RenderManager* rm = m_renderManager;
    // 18 - 21.
    SetUpManager(ctx, renderAll, passDelta);
    // 22.
    CreateStandardPasses(ctx);
    // 23.
    EvaluateNodeList(ctx);
    // 24 - 27.
    SetUpCameraAndViews(ctx, aspect);
    // 28.
    const Core::Vector4& clear = m_options.m_clearColour;
    m_mainRenderLayer.SetClearColour(clear.x, clear.y, clear.z, clear.w);
    ctx.m_nodeStack.Clear();
    ctx.m_currentRenderLayer = &m_mainRenderLayer;
    // SetUpMainLayer copied the camera position before this pass's camera was set up, so the layer
    // gets the current one here, ahead of the traversal.
    m_mainRenderLayer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    // 29. The traversal: nodes submit their jobs and elements.
    const PassTimes times = PassTimes::Of(ctx);
    m_root.Render(nullptr, ctx, rm);
    // 30. A screen projection narrowed the frame to the region it covers.
    if (ctx.m_screenRegionSet && ctx.m_screenRegionSet2)
    {
        const float x0 = ctx.m_screenRegion[0], y0 = ctx.m_screenRegion[1];
        const float x1 = ctx.m_screenRegion[2], y1 = ctx.m_screenRegion[3];
        // Half the region's extent in units where the full screen runs from -1 to 1, capped at 1
        // so that a larger region never widens the view. For x0 = 0 and x1 = 1, sx is 0.5: m[0][0]
        // doubles and m[2][0] drops by 0.5 / 0.5 = 1. The region -1..1 leaves the matrix as it is.
        // The extent must be positive, since the scale divides by it.
        const float sx = std::min((x1 - x0) * 0.5f, 1.0f);
        const float sy = std::min((y1 - y0) * 0.5f, 1.0f);
        Core::Matrix& p = ctx.m_projection;
        p.m[0][0] /= sx;
        p.m[1][1] /= sy;
        p.m[2][0] -= (x0 + x1) * 0.5f / sx;
        p.m[2][1] -= (y0 + y1) * 0.5f / sy;
    }
    // 31. An editor asked for the viewport grid.
    if (m_drawGrid)
    {
        if (EffectRenderElement* grid = rm->AddEffectRenderElement(ctx, nullptr, nullptr))
        {
            grid->m_castsShadows = 0;
            grid->m_callback = &Scene::DrawEditorGrid;
            grid->m_callbackData = this;
            // The grid belongs to no listed node, so the root stands as its node.
            grid->m_node = &m_root;
        }
    }
    // 32.
    rm->PrepareFrame(ctx);
    // Has to come before the draw: RenderMotionBlurFrame takes its time, previous time and time
    // step from the context.
    times.Restore(ctx);
    // 33.
    if (m_offscreenRenderTarget)
        RenderToOffscreenTarget(ctx);
    else if (ctx.m_accumulate)
        RenderMotionBlurFrame(ctx, accumulationTarget);
    else
        RenderFrame(ctx);
    // 34.
    AfterPass(ctx);
}

// Empties the manager, then writes every option into it again. The manager is shared between
// scenes, so nothing here may rely on what an earlier pass or another scene left in it.
void Scene::SetUpManager(RenderContext& ctx, bool renderAll, float passDelta)
{
    RenderManager* rm = m_renderManager;
    // 18.
    rm->ResetFrame();
    // Zero in the repeated passes of a sample, so that whatever advances by the time step moves on
    // once per sample and not once per pass.
    ctx.m_timeStep = passDelta;
    ctx.m_clearColour = m_options.m_clearColour;
    rm->m_renderAll = renderAll;
    rm->m_force = renderAll ? 1 : 0;
    rm->m_deferredRendering = m_options.m_deferredRendering;
    // 19.
    m_backdropEmissiveness.Update(ctx.m_time);
    m_backdropGlow.Update(ctx.m_time);
    // SetUpMainLayer reads this value later without updating it, so this method must run before
    // CreateStandardPasses or the layer is drawn with the alpha of an earlier time.
    m_layerAlpha.Update(ctx.m_time);
    ctx.m_backdropEmissiveness = m_backdropEmissiveness.GetCurrentValue();
    ctx.m_backdropGlow = m_backdropGlow.GetCurrentValue();
    ctx.m_renderManager = rm;
    // 20. The default material glows and shines with the backdrop.
    if (rm->m_materialRecords.GetCount() > 0)
    {
        RenderMaterialRecord& record = rm->m_materialRecords[0];
        record.m_glowiness = ctx.m_backdropGlow;
        // The offset makes 1 the neutral luminosity: an emissiveness of 0 gives 1, and 0.5 gives
        // 1.5. The glow above has no offset and is neutral at 0.
        record.m_luminosity = ctx.m_backdropEmissiveness + 1.0f;
    }
    // 21.
    rm->m_highDynamicRange = m_options.m_highDynamicRange;
    rm->m_multisampling = m_options.m_antialiasing;
    rm->m_linearSpaceLighting = m_options.m_linearSpaceLighting;
    rm->m_linearColour = m_options.m_linearSpaceLighting ? 1 : 0;
    rm->m_postProcessingEnabled = m_options.m_postProcessingEnabled;
    rm->m_viewModeFlag = m_options.m_viewModeFlag;
    rm->m_standardView = m_options.m_standardView;
    rm->m_viewMode = m_options.m_viewMode;
    rm->m_outputPremultipliedAlpha = m_options.m_outputPremultipliedAlpha;
    // One option drives three settings: with VR optimisations on, instance culling and mip
    // generation are off and m_vrScale is 0.5; with them off, both are on and the scale is 1.
    rm->m_cullInstances = !m_options.m_vrOptimisations;
    rm->m_generateMips = !m_options.m_vrOptimisations;
    ctx.m_vrScale = m_options.m_vrOptimisations ? 0.5f : 1.0f;
}

void Scene::CreateStandardPasses(RenderContext& ctx)
{
    RenderManager* rm = m_renderManager;
    // A pass that exists keeps its settings; a created one runs over every
    // layer.
    const auto create = [rm](int32_t id, int32_t clearMode) -> RenderPass* {
        // Null means that the pass was there already or could not be made. The colour and G-buffer
        // branches use this to add the main layer only along with a newly created pass, so that it
        // is not listed twice.
        if (rm->FindRenderPass(id))
            return nullptr;
        RenderPass* pass = rm->GetOrCreateRenderPass(id);
        if (pass)
        {
            pass->m_clearMode = clearMode;
            pass->m_allLayers = true;
        }
        return pass;
    };
    if (!m_options.m_deferredRendering)
    {
        if (create(RenderPassId::kForwardColour, m_options.m_clearEnabled ? kClearColour : kClearNone))
            SetUpMainLayer(ctx, false);
        // No layer is current while the remaining passes are made, the node list is evaluated and
        // the camera is set up; RenderAccumulationPass makes the main layer current just before
        // the traversal.
        ctx.m_currentRenderLayer = nullptr;
        if (m_options.m_zPrePass)
        {
            create(RenderPassId::kForwardDepthPrePass, kClearNone);
            ctx.m_currentRenderLayer = nullptr;
        }
        if (m_options.m_pickingEnabled)
            create(RenderPassId::kPicking, kClearNone);
    }
    else
    {
        if (m_options.m_zPrePass)
        {
            create(RenderPassId::kDeferredDepthPrePass, kClearDepthPrePass);
            ctx.m_currentRenderLayer = nullptr;
        }
        // After a pre-pass only colour is cleared, because clearing depth again would throw away
        // what the pre-pass laid down.
        if (create(RenderPassId::kGBuffer, m_options.m_zPrePass ? kClearColour : kClearGBuffer))
            SetUpMainLayer(ctx, true);
        ctx.m_currentRenderLayer = nullptr;
        if (m_options.m_pickingEnabled)
            create(RenderPassId::kPicking, kClearNone);
        if (m_options.m_orderIndependentTransparency)
        {
            create(RenderPassId::kOrderIndependentTransparency, kClearNone);
            rm->m_orderIndependentTransparency = true;
        }
    }
    // Made in both paths and after the opaque passes.
    create(RenderPassId::kTransparent, kClearNone);
    rm->m_pickingEnabled = m_options.m_pickingEnabled;
}

// Fills the main layer from the options and lists it with the manager. It relies on m_layerAlpha
// having been updated for this pass, and deferred must match the path whose pass was just created.
void Scene::SetUpMainLayer(RenderContext& ctx, bool deferred)
{
    RenderLayer& layer = m_mainRenderLayer;
    layer.m_ownDepthBuffer = true;
    const Core::Vector4& clear = m_options.m_clearColour;
    layer.SetClearColour(clear.x, clear.y, clear.z, clear.w);
    layer.m_multisampled = true;
    layer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    layer.m_blendMode = m_options.m_compositeBlendMode;
    layer.m_alpha = m_layerAlpha.GetCurrentValue();
    layer.m_showAlpha = m_options.m_viewLayerAlpha || m_options.m_viewMode == kViewModeAlpha;
    layer.m_alphaBlend = !m_options.m_selectLayersSeparately;
    layer.m_compositionKey = kMainLayerCompositionKey;
    layer.m_deferred = deferred;
    layer.m_gbufferKeepsClearAlpha = true;
    // The manager gets the address of a member and does not own it, which is why the destructor
    // resets a frame that was never ended.
    m_renderManager->AddRenderLayer(&layer);
}

void Scene::EvaluateNodeList(RenderContext& ctx)
{
    RenderManager* rm = m_renderManager;
    // Every listed node is evaluated on its own, below the scene root.
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        if (!node)
            continue;
        // Evaluate and Update may shift the context's times. Putting them back after each node
        // lets its neighbour start from the pass's own times, whatever the order of the list.
        const Scenegraph::SavedTimes saved(ctx);
        // The root is pushed so that the node finds it as its parent on the stack. The push and
        // the pop must stay paired, or the stack grows with every node.
        ctx.PushNode(&m_root);
        node->m_rendered = 0;
        node->m_flags &= ~1u;
        node->Evaluate(nullptr, ctx);
        node->Update(ctx, rm);
        saved.Restore(ctx);
        ctx.PopNode();
    }
}

void Scene::SetUpCameraAndViews(RenderContext& ctx, float aspect)
{
    // 24.
    ctx.m_environmentMaps.Clear();
    ctx.m_lightList.Clear();
    SetupCamera(aspect, ctx);
    // 25.
    if (ctx.m_camera)
        ctx.m_camera->SetUpViews(ctx);
    // 26.
    ctx.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
    // These first copies are what the nodes see during UpdateHierarchy below; the copies after it
    // pick up what that call changed.
    m_mainRenderLayer.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
    // 27. Cameras may change the views while the hierarchy updates.
    ctx.m_nodeStack.Clear();
    m_root.UpdateHierarchy(nullptr, ctx, m_renderManager);
    ctx.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
    m_mainRenderLayer.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
}

// Runs once per frame, before any sub-frame draws, so all sub-frames are composed over the same
// background. A copy is needed because D3D11 does not let a texture be read while it is bound as
// the render target.
void Scene::UpdateCompositionSource()
{
    RenderLayer& layer = m_mainRenderLayer;
    D3D11::RenderDevice* device = GpuRenderDevice();
    D3D11::RenderTargetCache* cache = RenderCache();
    const D3D11::RenderTargetStackEntry* top = device ? device->m_renderTargetStack.GetTop() : nullptr;
    // Only the first target of the topmost stack entry counts as the background; an empty stack or
    // an entry without targets gives null and ends in the branch below.
    D3D11::RenderTarget* source = top && top->count > 0 ? top->targets[0] : nullptr;
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (m_options.m_compositeBlendMode != kCompositeComposition || !source || !source->m_texture || !cache ||
        !context)
    {
        // A layer that has left composition mode, or has nothing beneath it, must not go on using
        // the copy of an earlier frame.
        if (layer.m_compositionSource)
            layer.SetCompositionSource(nullptr);
        return;
    }
    // What is under the layer now is copied before the layer draws over it.
    const Platform::Gpu::Texture2DDesc& desc = source->m_desc;
    // Same size and format as the source but with a single sample, as both ways of copying below
    // require.
    D3D11::RenderTargetLease copy = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    if (!copy || !copy->m_texture)
    {
        copy.Reset();
        if (layer.m_compositionSource)
            layer.SetCompositionSource(nullptr);
        return;
    }
    Platform::Gpu::Resource* from = source->m_texture->m_texture.Get();
    Platform::Gpu::Resource* to = copy->m_texture->m_texture.Get();
    // CopyResource demands equal sample counts, so a multisampled source has to be resolved into
    // the single-sample copy.
    if (desc.sampleDesc.count > 1)
        context->ResolveSubresource(to, 0, from, 0, desc.format);
    else
        context->CopyResource(to, from);
    layer.SetCompositionSource(std::move(copy));
}


// Draws what the manager has collected into whatever target is bound at the call, so the other two
// routes push their own target first and then use this same method.
void Scene::RenderFrame(RenderContext& ctx)
{
    RenderManager* rm = m_renderManager;
    if (!rm)
        return;
    TimerSection section("SceneRenderScene");
    rm->RenderPreRenderOperations(ctx);
    rm->ExecuteRenderPasses(ctx);
    rm->RenderPostRenderOperations(ctx);
}

// Takes the main layer and the rest of the frame off the shared manager's lists. Without this call
// they stay there until the next pass resets them or the scene is destroyed.
void Scene::EndFrame(RenderContext& /*ctx*/)
{
    if (m_renderManager)
        m_renderManager->ResetFrame();
}

void Scene::RefreshExposedResources(RenderContext& ctx)
{
    m_root.RefreshExposedResources(ctx, nullptr);
}

// Draws one sub-frame into a leased colour and depth target of its own, adds it to the
// accumulation target and counts it. The counter does two jobs: it picks the jitter and marks the
// sub-frame that has to clear the sum.
void Scene::RenderMotionBlurFrame(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget)
{
    // 1.
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::RenderDevice* device = GpuRenderDevice();
    D3D11::RenderTargetLease colour;
    D3D11::DepthStencilLease depth;
    if (cache && device)
    {
        colour = cache->LeaseRenderTarget(ctx.m_outputWidth, ctx.m_outputHeight, Format::R8G8B8A8_Unorm, 1);
        depth = cache->LeaseDepthStencil(ctx.m_outputWidth, ctx.m_outputHeight, Format::D24_Unorm_S8_Uint, 1);
    }
    const float deltaTime = ctx.m_timeStep;
    const float time = ctx.m_time;
    const float previousTime = ctx.m_prevTime;
    // Counts from 1. Sub-frame 0 jitters with keys 1 for x and 2 for y, sub-frame 1 with 2 and 3.
    const uint32_t n = static_cast<uint32_t>(ctx.m_accumulatedFrames) + 1u;
    // 2.
    const float aspect = GetFrameAspect(ctx);
    // 3.
    bool pushed = false;
    if (colour && depth)
    {
        colour->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        depth->Clear(1.0f);
        D3D11::RenderTarget* targets[1] = {colour};
        // The result is kept because a Pop without a successful Push would remove the caller's
        // target from the stack.
        pushed = device->m_renderTargetStack.Push(targets, 1, depth, false);
    }
    // 4.
    ctx.m_prevTime = previousTime;
    ctx.m_timeStep = deltaTime;
    ctx.m_time = time;
    ctx.m_baseTime = ctx.m_sceneTime = time;
    // 5. Each sub-frame samples another point of the pixel.
    float width = 0.0f, height = 0.0f;
    {
        uint32_t w = 0, h = 0;
        OutputSize(w, h);
        width = static_cast<float>(w ? w : ctx.m_outputWidth);
        height = static_cast<float>(h ? h : ctx.m_outputHeight);
    }
    // The range shrinks with the resolution: at a width of 1600 the offset lies within 0.8 / 1600
    // = 0.0005 either way. A size of zero gives no jitter.
    ctx.m_jitter[0] = width > 0.0f ? SubPixelJitter(n, 0.8f / width) : 0.0f;
    ctx.m_jitter[1] = height > 0.0f ? SubPixelJitter(n + 1u, 0.8f / height) : 0.0f;
    // 6. The camera takes the jitter into its projection.
    SetupCamera(aspect, ctx);
    RenderFrame(ctx);
    // 7.
    if (pushed)
        device->m_renderTargetStack.Pop();
    // 8.
    if (colour)
        AccumulateSubFrame(ctx, accumulationTarget, colour, ctx.m_accumulatedFrames == 0);
    // 9.
    ++ctx.m_accumulatedFrames;
    colour.Reset();
    depth.Reset();
    ctx.m_timeStep = deltaTime;
}

// The first sub-frame of a frame clears what the accumulation target held
// (the cache hands it out with an earlier frame's sum); the others add.
void Scene::AccumulateSubFrame(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget,
                               D3D11::RenderTarget* colourTarget, bool first)
{
    if (DeferredRenderer* renderer = m_renderManager ? m_renderManager->GetDeferredRenderer() : nullptr)
        renderer->AccumulateRenderPass(ctx, accumulationTarget, colourTarget, first);
}

// The average goes into the target bound when the frame began.
void Scene::CompositeAccumulation(RenderContext& ctx, D3D11::RenderTarget* accumulationTarget, int32_t frames)
{
    DeferredRenderer* renderer = m_renderManager ? m_renderManager->GetDeferredRenderer() : nullptr;
    // The count is the divisor of the average, so zero must not get through. That happens when the
    // passes went to the offscreen target, a route that does not advance the counter.
    if (renderer && accumulationTarget && frames > 0)
        renderer->CompositeAccumulationBuffer(ctx, accumulationTarget, static_cast<uint32_t>(frames));
}

// Draws the pass into the scene's own target, with a depth buffer of that target's size rather
// than the output's, and then shows the result in the target that was bound before. Without a
// device or cache the frame goes straight to the bound target.
void Scene::RenderToOffscreenTarget(RenderContext& ctx)
{
    D3D11::RenderTarget* target = m_offscreenRenderTarget;
    D3D11::RenderDevice* device = GpuRenderDevice();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!device || !cache)
    {
        RenderFrame(ctx);
        return;
    }
    const uint32_t width = target->m_desc.width;
    const uint32_t height = target->m_desc.height;
    D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(width, height, Format::D24_Unorm_S8_Uint, 1);
    if (depth)
        depth->Clear(1.0f);
    const Core::Vector4& clear = m_options.m_clearColour;
    target->Clear(clear.x, clear.y, clear.z, clear.w);
    (void)device->m_renderTargetStack.Push(&target, 1, depth, false);
    DeferredRenderer* renderer = m_renderManager ? m_renderManager->GetDeferredRenderer() : nullptr;
    // Set for the length of this draw only, since the renderer belongs to the shared manager and
    // would otherwise carry the target into the next scene's frame.
    if (renderer)
        renderer->m_offscreenTarget = target;
    RenderFrame(ctx);
    if (renderer)
        renderer->m_offscreenTarget = nullptr;
    (void)device->m_renderTargetStack.Pop();
    depth.Reset();
    // Comes after the pop, because the texture can be sampled only once it is no longer bound as
    // the render target.
    if (device->m_drawTexturedQuad && target->m_texture)
        device->m_drawTexturedQuad->Draw(target->m_texture.Get(), Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f),
                                         false, Core::Colour(1.0f, 1.0f, 1.0f, 1.0f));
}

// Writes this scene's choices into the shared renderer once per frame, ahead of all passes. Every
// field is assigned even without an override, so that another scene's shader or octree does not
// carry over.
void Scene::SetDeferredRendererState()
{
    DeferredRenderer* renderer = m_renderManager ? m_renderManager->GetDeferredRenderer() : nullptr;
    if (!renderer)
        return;
    // A deferred scene needs the defaults before it picks between them and
    // its overrides; a forward scene never makes them.
    if (m_options.m_deferredRendering)
        renderer->EnsureResources();
    renderer->m_compositingShader = m_shaderOverride ? m_shaderOverride : renderer->m_defaultCompositingShader;
    renderer->m_shadowsShader = m_shadowShaderOverride ? m_shadowShaderOverride : renderer->m_defaultShadowsShader;
    renderer->m_raytracerShader =
        m_raytraceLightingShaderOverride ? m_raytraceLightingShaderOverride : renderer->m_defaultRaytracerShader;
    renderer->m_raytraceLightingEnabled = m_options.m_raytraceLighting;
    // Dithering takes effect only together with high dynamic range; the option alone does nothing.
    renderer->m_ditherOutput = m_options.m_ditherHighDynamicRange && m_options.m_highDynamicRange;
    renderer->m_triangleOctree = nullptr;
    // The last active octree node wins.
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        // Null entries need no test of their own: dynamic_cast turns null into null, and the
        // condition below then stops before HasActiveFlag is called.
        auto* source = dynamic_cast<TriangleSceneSource*>(node);
        if (source && node->HasActiveFlag())
            renderer->m_triangleOctree = source->GetTriangleScene();
    }
}

void Scene::AfterPass(RenderContext& /*ctx*/)
{
    D3D11::RenderDevice* device = GpuRenderDevice();
    if (m_options.m_postClearAlpha && device && device->m_drawTexturedQuad)
        device->m_drawTexturedQuad->ClearAlpha(Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f),
                                               Core::Colour(1.0f, 1.0f, 1.0f, 1.0f));
    // The stored result was read from the previous picking target and no longer fits the one taken
    // over below.
    m_pickResult = 0;
    RenderManager* rm = m_renderManager;
    if (m_options.m_pickingEnabled && rm->GetDeferredRenderer())
    {
        // The target is moved out of the first listed layer so that PickAt can read it after the
        // frame. Each pass does this, so after several sub-frames the last one's target remains.
        RenderLayer* first = rm->m_renderLayers.GetCount() > 0 ? rm->m_renderLayers[0] : nullptr;
        // The scene's earlier target goes back as the layer's moves in.
        if (first)
            m_pickingTarget = std::move(first->m_pickingTarget);
        else
            m_pickingTarget.Reset();
    }
}

// ---- Picking -------------------------------------------------------------------------

Core::BaseNode* Scene::PickAt(const Core::Vector2& screenPosition)
{
    m_pickResult = 0;
    DeferredRenderer* renderer = m_renderManager ? m_renderManager->GetDeferredRenderer() : nullptr;
    if (!m_options.m_pickingEnabled || !m_pickingTarget || !renderer)
        return nullptr;
    RenderContext ctx;
    // The record holds the address of the node drawn at that position, with 0 for none.
    const uint64_t record = renderer->EvaluatePickingRecord(ctx, screenPosition, m_pickingTarget);
    // Keeps only the low 32 bits, so the value cannot be turned back into a pointer: 0x1A0000040
    // leaves 0xA0000040, a negative number. It stays set even when no listed node matches.
    m_pickResult = static_cast<int32_t>(static_cast<uint32_t>(record));
    if (record == 0)
        return nullptr;
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        // The record is compared with the listed nodes and never cast to a pointer, because the
        // node may have been removed since the target was drawn. Only nodes in m_nodes can be
        // returned, so a record for any other node gives null.
        if (node && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) == record)
            return node;
    }
    return nullptr;
}

// ---- Graph changes -------------------------------------------------------------------

void Scene::RebuildTransformPaths()
{
    // 1.
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        if (!node)
            continue;
        node->ResetTransformPaths(nullptr);
        node->BuildTransformPaths(nullptr);
        node->OnTransformPathsBuilt(nullptr);
    }
    // 2. Top-level video nodes run after the video nodes they read.
    Core::Array<Scenegraph::BaseNode*> video;
    Core::Array<Scenegraph::BaseNode*> rest;
    for (Scenegraph::BaseNode* node : m_nodes)
    {
        // Video nodes below a parent are not sorted and stay with the rest, as do null entries, so
        // no entry of the list is lost.
        if (node && node->IsAKindOf(kVideoProcessingNodeTypeId) && node->GetNumParents() == 0)
            video.Add(node);
        else
            rest.Add(node);
    }
    // 3.
    const int32_t count = video.GetCount();
    constexpr int32_t kInputCapacity = 1024;
    Scenegraph::BaseNode* inputs[kInputCapacity];
    Core::Array<Scenegraph::BaseNode*> owners;
    // Each sweep moves at most one node and then starts over, because the move has shifted the
    // positions. The limit on sweeps ends the loop when two nodes read each other and would swap
    // places for ever.
    for (int32_t sweep = 0; sweep < count; ++sweep)
    {
        bool moved = false;
        for (int32_t i = 0; i < count && !moved; ++i)
        {
            Scenegraph::BaseNode* v = video[i];
            // The clamp keeps the count within the array whatever the node returns, negative
            // values included.
            const int32_t found = std::clamp(v->GetVideoProcessingInputs(inputs, kInputCapacity), 0, kInputCapacity);
            owners.Clear();
            // An input may sit deep inside another node's hierarchy, so it is traced to its top
            // node, the only kind that video holds.
            CollectDistinctOwners(owners, inputs, found);
            int32_t last = -1;
            for (int32_t k = i + 1; k < count; ++k)
                for (int32_t o = 0; o < owners.GetCount(); ++o)
                    if (owners[o] == video[k])
                        last = k;
            if (last > i)
            {
                // Closes the gap and puts the node right behind the last one it reads. In {A, B,
                // C} with A reading C, i is 0 and last is 2: B and C move down one place and A
                // goes to the end, giving {B, C, A}.
                for (int32_t k = i; k < last; ++k)
                    video[k] = video[k + 1];
                video[last] = v;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // 4.
    m_nodes.Clear();
    // The rest comes first and the video nodes last, so EvaluateNodeList reaches the top-level
    // video nodes after everything else. The rest keeps its earlier order.
    for (Scenegraph::BaseNode* node : rest)
        m_nodes.Add(node);
    for (Scenegraph::BaseNode* node : video)
        m_nodes.Add(node);
    // 5. The root's hierarchy is what the render traversal walks.
    m_root.ResetTransformPaths(nullptr);
    m_root.BuildTransformPaths(nullptr);
    m_root.OnTransformPathsBuilt(nullptr);
}

} // namespace Halvenmark::Fwd
