// The deferred renderer's structure: its jobs and where each is queued, the
// effects and quad every renderer shares, and the two entry points that
// order the lighting of a frame (pre-lighting and light accumulation).
#include "Fwd/Render/DeferredRenderer.h"

#include <string>
#include <string_view>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/PoissonSamples.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RaytracedShadows.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderInclude.h"

namespace Halvenmark::EmbeddedEffectText {
// The texts are defined in other translation units. A const array at namespace scope has internal
// linkage by default, so without extern these lines would not link to them. Their size is unknown
// here, so the table below can hold them as pointers but cannot take their length.
extern const char kDeferredLightingShaderSource[];
extern const char kDeferredLighting_ShadowsShaderSource[];
extern const char kDeferredLighting_CompositingShaderSource[];
extern const char kDeferredLightingRaytracerShaderSource[];
extern const char kDeferredLighting_CSBUffersShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// One row of the table below. The position of a row is the index that TakeSharedShader and
// GetSharedShader take, and the name also ends the key under which the effect is shared, so
// reordering rows means changing the literal indices in the acquire methods too.
struct SharedShaderSource
{
    const char* name;
    const char* text;
};

// In the order the shared effects are made and the slots they fill.
const SharedShaderSource kSharedShaderSources[DeferredRenderer::kSharedShaderCount] = {
    {DeferredRenderer::kLightingShaderName, EmbeddedEffectText::kDeferredLightingShaderSource},
    {DeferredRenderer::kShadowsShaderName, EmbeddedEffectText::kDeferredLighting_ShadowsShaderSource},
    {DeferredRenderer::kCompositingShaderName, EmbeddedEffectText::kDeferredLighting_CompositingShaderSource},
    {DeferredRenderer::kRaytracerShaderName, EmbeddedEffectText::kDeferredLightingRaytracerShaderSource},
    {DeferredRenderer::kCSBuffersShaderName, EmbeddedEffectText::kDeferredLighting_CSBUffersShaderSource},
};

// The device's services share them by these keys: the first renderer that
// renders deferred makes them, the last that lets go forgets them.
std::string SharedShaderKey(int index)
{
    // Index 0 gives "DeferredRenderer/sharedShaders/DeferredLightingShader". The index is not
    // checked here: callers must stay within 0 to kSharedShaderCount - 1. Making and finding an
    // effect both go through this function, so the two cannot drift apart.
    return std::string("DeferredRenderer/sharedShaders/") + kSharedShaderSources[index].name;
}

// Used both to make the quad in AcquireOutputObjects and to find it in GetSharedQuad.
constexpr const char* kSharedQuadKey = "DeferredRenderer/sharedQuad";

// Answers null when the buffer cannot be created, so a member filled from it tells by itself
// whether the buffer exists.
Core::Ref<D3D11::ConstantBuffer> MakeConstantBuffer(uint32_t size)
{
    Core::Ref<D3D11::ConstantBuffer> buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    if (!buffer->Create(size))
        return nullptr;
    return buffer;
}

// `type` selects the kind of indirect call the arguments are for, a dispatch or an instanced draw.
// The result of Create is dropped on purpose: unlike MakeConstantBuffer, this hands back the
// object either way.
Core::Ref<D3D11::DrawIndirectArgumentBuffer> MakeArguments(uint32_t type)
{
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> buffer = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    (void)buffer->Create(type, nullptr);
    return buffer;
}

} // namespace

// ---- Lifecycle ----------------------------------------------------------------

DeferredRenderer::DeferredRenderer()
{
    // The jobs live as long as the renderer and are queued again frame after frame, so queuing
    // allocates no job. They keep a plain pointer to this renderer and must not run once it is
    // gone. Nothing here needs a render device.
    m_preLightingJob = Core::MakeRefAdopted(new PreLightingRenderJob(this));
    m_lightAccumulationJob = Core::MakeRefAdopted(new LightAccumulationRenderJob(this));
    m_compositeJob = Core::MakeRefAdopted(new CompositeRenderJob(this));
    m_earlyCompositeJob = Core::MakeRefAdopted(new EarlyCompositeRenderJob(this));
    m_envmapApplyJob = Core::MakeRefAdopted(new EnvmapApplyRenderJob(this));
    m_copyOutputJob = Core::MakeRefAdopted(new CopyOutputRenderJob(this));
    m_scatteringJob = Core::MakeRefAdopted(new ScatteringRenderJob(this));
    m_resolveMSAAJob = Core::MakeRefAdopted(new ResolveMSAARenderJob(this));
    // One job class serves both post-process stages and differs by stage and order key. After the
    // transparent pass the keys give tone mapping at 500, the multisample resolve at 1000, the
    // ordinary stage at 5000 and the copy to the screen at 100000.
    m_postFXAfterResolveJob =
        Core::MakeRefAdopted(new ApplyPostFXRenderJob(this, PostProcessEntry::kStageOrdinary, 5000));
    m_postFXBeforeResolveJob =
        Core::MakeRefAdopted(new ApplyPostFXRenderJob(this, PostProcessEntry::kStageToneMapping, 500));
    m_generateOITOffsetCountJob = Core::MakeRefAdopted(new GenerateOITOffsetCountRenderJob(this));
    m_resolveAlphaOITJob = Core::MakeRefAdopted(new ResolveAlphaOITRenderJob(this));
}

DeferredRenderer::~DeferredRenderer()
{
    // Owned through a plain pointer, so it is deleted by hand; it is still null when no frame
    // rendered deferred, which delete accepts.
    delete m_raytracedShadows;
    m_raytracedShadows = nullptr;
    m_lightAccumulationJob = nullptr;
    m_compositeJob = nullptr;
    m_envmapApplyJob = nullptr;
    m_copyOutputJob = nullptr;
    m_scatteringJob = nullptr;
    m_resolveMSAAJob = nullptr;
    m_postFXAfterResolveJob = nullptr;
    m_postFXBeforeResolveJob = nullptr;
    m_earlyCompositeJob = nullptr;
    m_generateOITOffsetCountJob = nullptr;
    m_resolveAlphaOITJob = nullptr;
    m_preLightingJob = nullptr;

    // Last frame's per-light resources go back to the cache with the lists.
    ReleaseLightResources();
    m_directionalLightBuffer = nullptr;
    m_pointSpotLightBuffer = nullptr;
    m_areaLightBuffer = nullptr;
    m_scatteringLightBuffer = nullptr;
    m_discSamples = nullptr;
    m_gridSamples = nullptr;
    m_dispatchArguments = nullptr;
    m_tileDrawArguments = nullptr;
    m_drawCallGenerator = nullptr;
    m_tileGeometry = nullptr;
    m_sliceGeometry = nullptr;
    m_pickingReadback = nullptr;
    // Gives up this renderer's hold on the effects and the quad; other renderers that hold the
    // same objects keep them alive.
    ReleaseSharedObjects();
    // The arrays cannot be copied, so they are walked by address. Their own destructors call Free
    // once more and then find a null pointer and zero counts.
    for (LightEntryArray* list : {&m_shadowLights, &m_pointSpotLights, &m_areaLights, &m_scatteringLights,
                                  &m_skyLights, &m_batchedShadowLights, &m_singleShadowLights, &m_directionalLights})
        list->Free();
}

bool DeferredRenderer::EnsureResources()
{
    if (m_resourcesMade)
        return true;
    // Leaves m_resourcesMade unset, so a call made before the device exists does no harm and a
    // later one does the work.
    if (!D3D11::GpuDevice())
        return false;
    // Set before the work, so the objects below are made once per renderer even when one of them
    // could not be created.
    m_resourcesMade = true;
    AcquireSharedObjects();
    CreateBuffers();
    m_raytracedShadows = new RaytracedShadows();
    return true;
}

// The small counterpart of EnsureResources, with its own flag: it takes the compositing effect and
// the quad and leaves the other four effects and the light buffers alone.
bool DeferredRenderer::EnsureOutputResources()
{
    if (m_outputObjectsTaken)
        return true;
    if (!D3D11::GpuDevice())
        return false;
    AcquireOutputObjects();
    return true;
}

void DeferredRenderer::AcquireOutputObjects()
{
    // Reached from EnsureOutputResources and from AcquireSharedObjects. A renderer that began with
    // forward frames and later renders deferred passes here twice, and the second time keeps what
    // it has.
    if (m_outputObjectsTaken)
        return;
    m_outputObjectsTaken = true;
    // Index 2 is the compositing row of kSharedShaderSources.
    m_defaultCompositingShader = TakeSharedShader(2);
    if (RenderServices* services = RenderServices::Current())
        m_sharedQuad =
            services->Shared<BaseGeometry>(kSharedQuadKey, [] { return CreateQuadGeometry(false, false, false); });
    // A plain view of the quad that m_sharedQuad keeps alive; the two must be cleared together, as
    // ReleaseSharedObjects does.
    m_fullScreenQuad = m_sharedQuad;
}

// Fills the slot on first use and returns a plain pointer. The hold stays in
// m_sharedShaders[index], so the pointer is valid until ReleaseSharedObjects resets that slot.
BaseShader* DeferredRenderer::TakeSharedShader(int index)
{
    // A failed compile is reported by the effect layer; the object is kept
    // and every step that needs one of its techniques finds none and skips.
    SharedRef<BaseShader>& held = m_sharedShaders[index];
    RenderServices* services = RenderServices::Current();
    // A slot already filled is returned without asking the services again; with neither a held
    // effect nor services the result is null.
    if (!held && services)
        held = services->SharedEffect(SharedShaderKey(index), kSharedShaderSources[index].name,
                                      kSharedShaderSources[index].text);
    return held;
}

// Takes the effects in table order, with index 2 coming from AcquireOutputObjects. If a forward
// frame took that one already, just the remaining four are added.
void DeferredRenderer::AcquireSharedObjects()
{
    m_defaultLightingShader = TakeSharedShader(0);
    m_defaultShadowsShader = TakeSharedShader(1);
    AcquireOutputObjects();
    m_defaultRaytracerShader = TakeSharedShader(3);
    m_csBuffersShader = TakeSharedShader(4);
}

void DeferredRenderer::ReleaseSharedObjects()
{
    m_sharedQuad.Reset();
    m_fullScreenQuad = nullptr;
    // Resetting may destroy an effect, so the plain pointers cleared below must not be used from
    // here on.
    for (SharedRef<BaseShader>& shader : m_sharedShaders)
        shader.Reset();
    m_defaultLightingShader = nullptr;
    m_defaultShadowsShader = nullptr;
    m_defaultCompositingShader = nullptr;
    m_defaultRaytracerShader = nullptr;
    m_csBuffersShader = nullptr;
    // With the flag cleared, the output objects can be taken afresh.
    m_outputObjectsTaken = false;
    // The current slots only ever point at these or at the scene's effects.
    m_lightingShader = nullptr;
    m_compositingShader = nullptr;
    m_shadowsShader = nullptr;
    m_raytracerShader = nullptr;
    m_bufferLightingShader = nullptr;
}

void DeferredRenderer::CreateBuffers()
{
    m_pointSpotLightBuffer = MakeConstantBuffer(kLightBufferSize);
    m_areaLightBuffer = MakeConstantBuffer(kLightBufferSize);
    m_scatteringLightBuffer = MakeConstantBuffer(kLightBufferSize);
    m_directionalLightBuffer = MakeConstantBuffer(kDirectionalLightBufferSize);
    // Both geometries start out as bare objects; no vertex data is given to them here.
    m_tileGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_sliceGeometry = Core::MakeRefAdopted(new BaseGeometry());
    m_dispatchArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    m_tileDrawArguments = MakeArguments(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    m_discSamples = CreatePoissonSamplesBuffer();
    m_gridSamples = CreateGridSampleConstantBuffer();
    m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
}

// Static, so it cannot look into a renderer's slots: it finds the effect by key among the
// services' shared objects. An index outside 0 to 4 gives null.
BaseShader* DeferredRenderer::GetSharedShader(int index)
{
    RenderServices* services = RenderServices::Current();
    if (!services || index < 0 || index >= kSharedShaderCount)
        return nullptr;
    return services->FindShared<BaseShader>(SharedShaderKey(index));
}

BaseGeometry* DeferredRenderer::GetSharedQuad()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseGeometry>(kSharedQuadKey) : nullptr;
}

// ---- Queuing ---------------------------------------------------------------------

void DeferredRenderer::QueueRenderJobs(RenderManager* renderManager)
{
    // An effect already in the slot wins over the default. Before the first deferred frame the
    // default is itself null, which is why the assignment is repeated below once the effects are
    // made.
    if (!m_lightingShader)
        m_lightingShader = m_defaultLightingShader;
    if (!renderManager || renderManager->m_deferredJobsQueued)
        return;
    // The G-buffer pass decides the kind of frame: when it is present the full set of jobs is
    // queued, otherwise at most the output steps.
    Fwd::RenderPass* gbufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer);
    Fwd::RenderPass* oitCountPass = renderManager->FindRenderPass(RenderPassId::kOitPixelCounts);
    Fwd::RenderPass* transparentPass = renderManager->FindRenderPass(RenderPassId::kTransparent);
    // Without the last pass there is nowhere to put the output; a later call
    // in the same frame tries again.
    if (!transparentPass)
        return;

    if (gbufferPass)
    {
        // The first frame that renders deferred makes the effects; a forward
        // frame never pays for their compilation.
        if (EnsureResources() && !m_lightingShader)
            m_lightingShader = m_defaultLightingShader;
        // Run order comes from the jobs' order keys, not from the order of these calls: the early
        // composite (20000) is added after the composite (30000) yet belongs before it. Light
        // accumulation, at 10000, precedes both because they composite what it lit.
        renderManager->AddPreRenderJob(m_preLightingJob.Get());
        gbufferPass->AddPostJob(m_lightAccumulationJob.Get());
        gbufferPass->AddPostJob(m_compositeJob.Get());
        gbufferPass->AddPostJob(m_earlyCompositeJob.Get());
        gbufferPass->AddPostJob(m_envmapApplyJob.Get());
        // This job and the scattering job share the key 101, so the keys do not order the two; the
        // sequence of these calls is all that sets them apart here.
        transparentPass->AddPreJob(m_resolveAlphaOITJob.Get());
        transparentPass->AddPreJob(m_scatteringJob.Get());
        transparentPass->AddPostJob(m_postFXBeforeResolveJob.Get());
        transparentPass->AddPostJob(m_resolveMSAAJob.Get());
        transparentPass->AddPostJob(m_postFXAfterResolveJob.Get());
        transparentPass->AddPostJob(m_copyOutputJob.Get());
        // The pixel-count pass is optional; without it the offset job is left out and the rest of
        // the frame is queued as usual.
        if (oitCountPass)
            oitCountPass->AddPostJob(m_generateOITOffsetCountJob.Get());
    }
    else if (renderManager->m_framePrepared)
    {
        // A forward frame takes just the tail: resolve, ordinary post-processing and the copy to
        // the screen. The tone-mapping job and all the lighting jobs stay out, so no lighting
        // effect is needed.
        transparentPass->AddPostJob(m_resolveMSAAJob.Get());
        transparentPass->AddPostJob(m_postFXAfterResolveJob.Get());
        transparentPass->AddPostJob(m_copyOutputJob.Get());
    }
    renderManager->m_deferredJobsQueued = true;
}

// ---- Jobs -------------------------------------------------------------------------

void DeferredRenderer::PreLightingRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    m_owner->PreLighting(ctx, renderManager);
}

void DeferredRenderer::LightAccumulationRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    m_owner->AccumulateLights(ctx);
}

void DeferredRenderer::EarlyCompositeRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    // Composite runs twice in a deferred frame, first with `early` true and then, from the job
    // with the higher key, with it false.
    m_owner->Composite(ctx, true);
}

void DeferredRenderer::CompositeRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    m_owner->Composite(ctx, false);
}

void DeferredRenderer::ResolveAlphaOITRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    m_owner->ResolveAlphaOIT(ctx, renderManager);
}

void DeferredRenderer::ScatteringRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    m_owner->RenderScattering(ctx);
}

void DeferredRenderer::ApplyPostFXRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The stage given at construction selects which entries this job applies, so the two instances
    // never need to know of each other.
    m_owner->ApplyPostFX(ctx, renderManager, m_stage);
}

void DeferredRenderer::ResolveMSAARenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    m_owner->ResolveMSAA(ctx, renderManager);
}

void DeferredRenderer::CopyOutputRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    m_owner->CopyToScreen(ctx);
}

void DeferredRenderer::GenerateOITOffsetCountRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    m_owner->GenerateOITOffsetCountTexture(ctx, renderManager);
}

// ---- Lighting order ------------------------------------------------------------------

void DeferredRenderer::UpdateRaytraceLightingActive()
{
    // All three must hold. The raytracer test looks at the current slot and not at
    // m_defaultRaytracerShader, so having compiled the default effect does not switch raytraced
    // lighting on by itself.
    m_raytraceLightingActive = m_triangleOctree && m_raytracerShader && m_raytraceLightingEnabled;
}

void DeferredRenderer::PreLighting(RenderContext& ctx, RenderManager* renderManager)
{
    UpdateRaytraceLightingActive();
    // Must precede the loop below, which walks the m_shadowLights list that gathering fills.
    GatherLights(ctx);
    Scenegraph::CameraState saved;
    // Shadow maps are drawn from the lights' own views, so the frame's camera is put aside for the
    // whole loop and restored once after it.
    ctx.SaveCameraState(saved);
    // Taken by reference: the shadow work stores its leases in the list's own entry. With a copy,
    // the leases would end with the loop pass and the evaluation would find no shadow maps.
    for (LightEntry& entry : m_shadowLights)
        RenderLightShadow(entry, ctx, renderManager);
    ctx.RestoreCameraState(saved);
}

void DeferredRenderer::AccumulateLights(RenderContext& ctx)
{
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    // The lighting effect is tested in its current slot, the other two in their default slots. All
    // are null until the shared effects have been taken, and then the frame goes on unlit, with
    // its matrices already updated.
    if (!m_lightingShader || !m_defaultShadowsShader || !m_defaultCompositingShader)
        return;
    // Worked out again rather than kept from PreLighting, so that a change of the octree, the slot
    // or the switch in between is noticed.
    UpdateRaytraceLightingActive();
    GenerateTileListsForLayers(ctx);
    Scenegraph::CameraState saved;
    ctx.SaveCameraState(saved);
    // Raytraced lighting replaces the tile evaluation alone; the tile lists above are built in
    // either case.
    if (!m_raytraceLightingActive)
        EvaluateLightTilesForLayers(ctx);
    ctx.RestoreCameraState(saved);
}

void DeferredRenderer::ApplyPostFX(RenderContext& ctx, RenderManager* renderManager, int32_t stage)
{
    if (!renderManager)
        return;
    for (RenderLayer* layer : renderManager->m_renderLayers)
    {
        // RenderPostProcessing is given no layer as an argument, so the context has to name it
        // before the call.
        ctx.m_currentRenderLayer = layer;
        renderManager->RenderPostProcessing(ctx, stage);
    }
}

// ---- Light lists -------------------------------------------------------------------

DeferredRenderer::LightEntry& DeferredRenderer::LightEntryArray::Add(const LightEntry& entry)
{
    // The slot may still hold an entry from before a Clear, since Clear only sets the count to 0.
    // The assignment replaces it, and any lease left in it is let go. `entry` must not lie in this
    // same list, because growing deletes the old storage before the copy is made.
    LightEntry& added = Grow();
    added = entry;
    return added;
}

DeferredRenderer::LightEntry& DeferredRenderer::LightEntryArray::Add(LightEntry&& entry)
{
    LightEntry& added = Grow();
    // Takes the leases along and leaves the source's resources null, so exactly one entry hands
    // them back.
    added = std::move(entry);
    return added;
}

// Capacity goes 16, 32, 64: the 17th entry moves the first 16 into room for 32. Growing
// invalidates every reference and iterator into the list, including those returned by earlier
// calls of Add.
DeferredRenderer::LightEntry& DeferredRenderer::LightEntryArray::Grow()
{
    if (m_count == m_capacity)
    {
        const int32_t capacity = m_capacity == 0 ? 16 : m_capacity * 2;
        auto* items = new LightEntry[capacity];
        // Moved, so that the entries keep the resources they hold.
        for (int32_t i = 0; i < m_count; ++i)
            items[i] = std::move(m_items[i]);
        // Storage lent from outside belongs to its lender and is left alone. The new array is the
        // list's own, so the flag is cleared below and the next growth deletes it.
        if (!m_externalStorage)
            delete[] m_items;
        m_items = items;
        m_capacity = capacity;
        m_externalStorage = false;
    }
    // The returned slot keeps whatever it held before; both Add overloads overwrite it at once.
    return m_items[m_count++];
}

void DeferredRenderer::LightEntryArray::Free()
{
    if (!m_externalStorage)
        delete[] m_items;
    // Back to the state of a new list, so it can be filled again, starting with room for 16, or
    // freed a second time without effect.
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_externalStorage = false;
}

} // namespace Halvenmark::Fwd
