/*
 * Gathers one frame's elements, layers, jobs and passes, sorts them, and drives the passes over
 * the layers. ResetFrame empties the lists and gives back the references taken at registration;
 * PrepareFrame then splits and sorts what was registered, and ExecuteRenderPasses runs the passes
 * by priority, between the pre-render and post-render job lists. The RenderContext is the state
 * all of this shares: a pass overwrites its camera, matrices and view set for each layer and view,
 * and puts them back at its end. Layers, jobs and elements are held by plain pointers, so they
 * must outlive their registration.
 */
#include "Fwd/Render/RenderManager.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::Fwd {

namespace {

// The one render manager every scene of the process shares, and how many
// holders it has: made by the first, deleted with the last.
struct SharedManager
{
    RenderManager* manager = nullptr;
    int32_t refs = 0;
};

// A function-local static is built on the first call, so it can be used during start-up whatever
// the order of static initialisation.
SharedManager& TheSharedManager()
{
    static SharedManager shared;
    return shared;
}

// Opens and closes a GPU-timer section when a timer exists.
class TimerSection
{
public:
    explicit TimerSection(const char* label)
    {
        // m_open records that this object began a section, so a timer that appears between
        // constructor and destructor does not get an EndProfile without its BeginProfile.
        if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
        {
            timer->BeginProfile(label, 0);
            m_open = true;
        }
    }
    ~TimerSection()
    {
        if (m_open)
        {
            // The timer is asked for again and not kept, because it may have gone away while the
            // section was open.
            if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
                timer->EndProfile();
        }
    }
    // A copy would call EndProfile a second time for a single BeginProfile.
    TimerSection(const TimerSection&) = delete;
    TimerSection& operator=(const TimerSection&) = delete;

private:
    bool m_open = false;
};

// The index is the count before the add, so the first job of a list gets 0. Each append takes one
// usage reference and nothing filters duplicates: a job added twice is listed twice, and
// ResetFrame or the pass's ReleaseJobs has to give back one reference per entry.
void AppendJob(Core::Array<RenderJob*>& list, RenderJob* job)
{
    job->m_insertionIndex = list.GetCount();
    list.Add(job);
    job->AddUsageRef();
}

void SortJobs(Core::Array<RenderJob*>& jobs)
{
    if (jobs.GetCount() > 1)
    {
        // std::sort does not preserve the order of equal jobs, so a fixed order between ties can
        // come from the comparison alone. The test is strictly below 0 because std::sort requires
        // that a job never sorts before itself.
        std::sort(jobs.begin(), jobs.end(),
                  [](RenderJob* a, RenderJob* b) { return RenderManager::CompareRenderJobs(a, b) < 0; });
    }
}

// What a pass saves of the context and puts back.
struct SavedView
{
    Scenegraph::BaseCameraNode* camera = nullptr;
    Core::Matrix view;
    Core::Matrix projection;
};

void RestoreView(RenderContext& ctx, const SavedView& saved, const CameraViewSet& viewSet)
{
    ctx.m_camera = saved.camera;
    ctx.m_view = saved.view;
    ctx.m_projection = saved.projection;
    // Runs after both matrices are in place; called earlier, it would leave the combined matrix
    // belonging to the camera being replaced.
    ctx.UpdateViewProjection();
    ctx.m_viewSet.CopyFrom(viewSet);
}

// The eye position of a camera: the translation row of its inverse view.
Core::Vector3 CameraPosition(const Scenegraph::BaseCameraNode* camera)
{
    // Vectors are rows here, so translation sits in row 3. A view matrix that moves the world by
    // (-5, 0, 0) has the inverse translation (5, 0, 0), which is where the eye is.
    Core::Matrix inverse;
    inverse.Invert(camera->m_view, false);
    return Core::Vector3(inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]);
}

Core::Ref<D3D11::DrawIndirectArgumentBuffer> MakeArgumentBuffer(uint32_t type)
{
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> buffer = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    buffer->Create(type, nullptr);
    return buffer;
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------

RenderManager::RenderManager() : m_deferredRenderer(std::make_unique<DeferredRenderer>())
{
    // Without a device the manager still exists and has its deferred renderer, but the states, the
    // draw-call generator and the argument buffers are not created.
    Platform::Gpu::Device* device = D3D11::GpuDevice();
    if (!device)
        return;
    m_states.Create(device);
    m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    m_drawArguments = MakeArgumentBuffer(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced);
    m_drawIndexedArguments = MakeArgumentBuffer(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    m_dispatchArguments = MakeArgumentBuffer(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    AcquireCullingShader(); // clone culling
}

RenderManager::~RenderManager()
{
    // The immediate context still binds the last frame's geometry, layouts,
    // effects and views. Unbinding them first leaves each shared object's
    // wrapper its last holder, which its destructor checks.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->ClearState();
    m_deferredRenderer.reset();
    ReleaseCullingShader(); // clone culling
    m_drawCallGenerator = nullptr;
    m_drawArguments = nullptr;
    m_drawIndexedArguments = nullptr;
    m_dispatchArguments = nullptr;
    m_states.Release();
}

// Every call needs one matching ReleaseSharedRef. With two holders the count is 2; the first
// release leaves 1 and the manager alive, the second reaches 0 and deletes it.
RenderManager* RenderManager::AddSharedRef()
{
    SharedManager& shared = TheSharedManager();
    if (!shared.manager)
        shared.manager = new RenderManager();
    ++shared.refs;
    return shared.manager;
}

void RenderManager::ReleaseSharedRef()
{
    SharedManager& shared = TheSharedManager();
    // An extra release is reported and ignored. If the count could drop to -1, the next holder
    // would raise it to 0 and its release would lower it to -1 again, never meeting the test for
    // 0, and that manager would never be deleted.
    if (shared.refs <= 0)
    {
        HM_REPORT(Core::Assert, "shared.refs > 0") << "render manager released more often than taken";
        return;
    }
    if (--shared.refs == 0)
    {
        delete shared.manager;
        // Cleared so that a later AddSharedRef builds a new manager instead of handing out the
        // deleted one.
        shared.manager = nullptr;
    }
}

// Takes no reference. The result is null before the first holder and after the last, and stays
// valid only while some holder remains.
RenderManager* RenderManager::GetShared()
{
    return TheSharedManager().manager;
}

int32_t RenderManager::GetSharedRefCount()
{
    return TheSharedManager().refs;
}

// ---- The frame ----------------------------------------------------------------

void RenderManager::ResetFrame()
{
    // The element lists hold plain pointers, so they are emptied before the pools below make their
    // slots available again.
    m_elements.Clear();
    m_opaqueElements.Clear();
    m_transparentElements.Clear();
    m_meshElements.Clear();
    m_effectElements.Clear();
    m_particleElements.Clear();
    // (element pools' block) the slots are kept for the next frame
    if (m_elementPools)
        m_elementPools->Reset();
    m_bufferedElements.Clear();
    m_postProcesses.Clear();
    m_materialRecords.Clear();

    // The material table is never left empty: index 0 is a default record with luminosity 1, and
    // records added during the frame start at index 1.
    RenderMaterialRecord defaultRecord;
    defaultRecord.m_luminosity = 1.0f;
    m_materialRecords.Add(defaultRecord);

    m_highDynamicRange = false;
    m_motionBlur = false;
    m_deferredJobsQueued = false;
    m_multisampling = false;
    m_orderIndependentTransparency = false;
    m_framePrepared = false;
    m_linearSpaceLighting = false;
    m_viewModeFlag = false;
    m_outputPremultipliedAlpha = false;
    m_gammaConversionPending = true;
    m_postProcessingEnabled = true;
    m_standardView = true;
    m_lightingEnabled = true;
    m_viewMode = 0;
    m_elementRangeCounter = 0;
    m_elementCounter = 0;
    // All 32 bits stay set until PrepareFrame works out the real mask from the lit elements.
    m_lightMask = 0xFFFFFFFFu;

    for (LightingRenderJob* job : m_lightingJobs)
    {
        job->ReleaseUsageRef();
        // An empty layer list means that the job applies to every layer (see AppliesToLayer), so a
        // job registered again starts without last frame's restriction.
        job->m_layers.Clear();
    }
    m_lightingJobs.Clear();

    for (Core::Array<RenderJob*>* list : {&m_preRenderJobs, &m_postRenderJobs})
    {
        for (RenderJob* job : *list)
        {
            if (job)
                job->ReleaseUsageRef();
        }
        list->Clear();
    }

    // The pass slots stay allocated and only the count returns to 0; GetOrCreateRenderPass reuses
    // them. Their job references must therefore be given back here, since no destructor runs.
    for (int32_t i = 0; i < m_renderPassCount; ++i)
        m_renderPasses[i].ReleaseJobs();
    m_renderPassCount = 0;

    // A volumetric accumulator is registered for one frame: the next frame
    // registers again or the layer scatters no volumetric light.
    for (RenderLayer* layer : m_renderLayers)
    {
        // Undoes one AddRenderLayer per entry. The accumulator link is cut first, because the last
        // ReleaseUsage also returns the layer's targets.
        layer->SetVolumetricLighting(nullptr);
        layer->ReleaseUsage();
    }
    m_renderLayers.Clear();
}

void RenderManager::PrepareFrame(RenderContext& ctx)
{
    ctx.UpdateViewProjection();

    // These three lists are derived from the per-kind lists below, so they start empty; preparing
    // the same frame twice would otherwise list each element twice.
    m_elements.Clear();
    m_opaqueElements.Clear();
    m_transparentElements.Clear();
    for (Core::Array<RenderElement*>* pool : {&m_meshElements, &m_effectElements, &m_particleElements})
    {
        for (RenderElement* element : *pool)
            m_elements.Add(element);
    }
    for (RenderElement* element : m_elements)
    {
        if (element->IsTransparent())
            m_transparentElements.Add(element);
        else
            m_opaqueElements.Add(element);
    }

    // Each lit mesh or effect element sets the bit of its object index modulo 32. Index 37 gives
    // 37 & 31 = 5, hence 0x20, the same bit as index 5, so a set bit stands for at least one such
    // element and not for a particular one. Particle elements add nothing, and with nothing lit
    // the mask is 0.
    m_lightMask = 0;
    for (Core::Array<RenderElement*>* pool : {&m_meshElements, &m_effectElements})
    {
        for (RenderElement* element : *pool)
        {
            if (element->m_lit)
                m_lightMask |= 1u << (static_cast<uint32_t>(element->GetObjectIndex()) & 31u);
        }
    }

    m_elementRangeCounter = 0;
    // Runs before the sorting below, so elements are visited in registration order within meshes,
    // then effects, then particles, whatever the camera sees.
    for (RenderElement* element : m_opaqueElements)
        element->AssignElementBase(ctx, this);

    auto ascending = [](RenderElement* a, RenderElement* b) { return CompareElementsAscending(a, b) < 0; };
    auto descending = [](RenderElement* a, RenderElement* b) { return CompareElementsDescending(a, b) < 0; };
    // The comparisons read the stored m_sortKey, so every key must be computed from the current
    // view before its list is sorted.
    for (RenderElement* element : m_elements)
        element->ComputeSortKey(ctx.m_view);
    std::sort(m_elements.begin(), m_elements.end(), ascending);
    for (RenderElement* element : m_transparentElements)
        element->ComputeSortKey(ctx.m_view);
    // Blending depends on draw order, so transparent elements run from the highest key to the
    // lowest, the reverse of the opaque list.
    std::sort(m_transparentElements.begin(), m_transparentElements.end(), descending);
    for (RenderElement* element : m_opaqueElements)
        element->ComputeSortKey(ctx.m_view);
    std::sort(m_opaqueElements.begin(), m_opaqueElements.end(), ascending);

    // RenderPass walks the sorted layer list, not the registered one, so a layer added after this
    // point is not drawn by the all-layer passes.
    SortRenderLayers();
    m_framePrepared = true;

    UploadMaterialBuffer();
    UpdateForwardLighting(ctx);

    // Jobs and passes may still be queued this late, because the job lists and the passes are
    // sorted only when they are about to run.
    if (m_deferredRenderer)
        m_deferredRenderer->QueueRenderJobs(this);
}

// The count is read again on each turn, so a job appended during the run executes in this same
// run, after the sorted ones and without being sorted itself.
void RenderManager::RunJobs(Core::Array<RenderJob*>& jobs, RenderContext& ctx)
{
    // Indexed: a job may queue further jobs while the list runs.
    for (int32_t i = 0; i < jobs.GetCount(); ++i)
    {
        if (RenderJob* job = jobs[i])
            job->Execute(ctx, this);
    }
}

void RenderManager::RenderPreRenderOperations(RenderContext& ctx)
{
    // Jobs receive the context by reference and may change its time, so the value is put back for
    // whatever follows.
    const float time = ctx.m_time;
    {
        TimerSection section("RenderPreRenderOperations");
        SortJobs(m_preRenderJobs);
        RunJobs(m_preRenderJobs, ctx);
    }
    ctx.m_time = time;
}

void RenderManager::RenderPostRenderOperations(RenderContext& ctx)
{
    const float time = ctx.m_time;
    {
        TimerSection section("RenderPostRenderOperations");
        SortJobs(m_postRenderJobs);
        RunJobs(m_postRenderJobs, ctx);
        // Reset only after the last job, because any job in the list can still reach these targets
        // through the context.
        ctx.m_postProcessDepthTarget.Reset();
        ctx.m_postProcessGlowTarget.Reset();
    }
    ctx.m_time = time;
}

void RenderManager::ExecuteRenderPasses(RenderContext& ctx)
{
    if (m_renderPassCount == 0)
        return;
    ctx.m_currentRenderLayer = nullptr;

    const int32_t count = std::min(m_renderPassCount, kMaxRenderPasses);
    // Pointers are sorted and the passes stay in their slots, so GetRenderPass keeps indexing them
    // in creation order.
    for (int32_t i = 0; i < count; ++i)
        m_passOrder[i] = &m_renderPasses[i];
    // Exchange sort: passes of equal priority keep an order that depends on
    // their creation order.
    for (int32_t p = 0; p + 1 < count; ++p)
    {
        for (int32_t q = p + 1; q < count; ++q)
        {
            // For priorities A=2, B=2, C=1 the first round swaps A with C and gives C, B, A: B now
            // runs before A although both are equal and A was created first. Passes whose relative
            // order matters need different priorities.
            if (m_passOrder[q]->GetPriority() < m_passOrder[p]->GetPriority())
                std::swap(m_passOrder[p], m_passOrder[q]);
        }
    }
    for (int32_t i = 0; i < count; ++i)
    {
        TimerSection section("ExecuteRenderPass");
        RenderPass(m_passOrder[i], ctx, this);
    }
}

// Runs one pass: its pre jobs, the opaque-only effects if it is the transparent pass, the drawing
// per layer or once, then its post jobs. The camera comes from the pass or else from the context;
// with neither, nothing runs, the jobs included.
void RenderManager::RenderPass(Fwd::RenderPass* pass, RenderContext& ctx, RenderManager* renderManager)
{
    if (!ctx.m_camera && !pass->m_camera)
    {
        Core::LogMessage(Core::Assert, "RenderManager", 4461, "renderContext->m_camera").Stream()
            << "Error: no camera";
        return;
    }

    SortJobs(pass->m_preJobs);
    SortJobs(pass->m_postJobs);

    SavedView saved;
    const float time = ctx.m_time;
    saved.view = ctx.m_view;
    saved.projection = ctx.m_projection;

    for (int32_t i = 0; i < pass->m_preJobs.GetCount(); ++i)
    {
        if (RenderJob* job = pass->m_preJobs[i])
            job->Execute(ctx, renderManager);
    }
    ctx.m_time = time;

    // Camera and view set are saved after the pre jobs, so what a pre job sets there is the state
    // returned to, whereas the matrices go back to their values from before those jobs.
    saved.camera = ctx.m_camera;
    if (pass->m_camera)
        ctx.m_camera = pass->m_camera;
    Scenegraph::BaseCameraNode* camera = ctx.m_camera;
    // Taken from the pass's camera and used for every layer, including layers that bring a camera
    // of their own.
    const int32_t viewCount = camera->GetViewCount();
    const Core::Vector3 cameraPosition = ctx.m_cameraPosition;
    CameraViewSet savedViewSet;
    savedViewSet.CopyFrom(ctx.m_viewSet);

    // Opaque-only effects must run before the transparent pass draws, since afterwards the image
    // holds both. RenderPostProcessing picks its entries by the context's current layer, so that
    // is set before each call.
    if (pass->m_id == RenderPassId::kTransparent)
    {
        if (pass->m_allLayers)
        {
            for (RenderLayer* layer : m_renderLayers)
            {
                ctx.m_camera = camera;
                ctx.m_currentRenderLayer = layer;
                if (layer->m_camera)
                    ctx.m_camera = layer->m_camera;
                RenderPostProcessing(ctx, PostProcessEntry::kStageOpaqueOnly);
            }
        }
        else
        {
            ctx.m_currentRenderLayer = pass->m_renderLayer;
            RenderPostProcessing(ctx, PostProcessEntry::kStageOpaqueOnly);
        }
        ctx.m_camera = camera;
    }
    ctx.m_time = time;

    if (pass->m_allLayers)
    {
        for (RenderLayer* layer : m_sortedRenderLayers)
        {
            // A copy per layer, because the id may be changed for this layer alone while
            // pass->m_id stays as it is for the others.
            int32_t id = pass->m_id;
            // For a deferred layer the valid flag is cleared here and set again by DrawLayer once
            // a view has draw calls, so a layer into which nothing was drawn stays marked invalid.
            if (id == RenderPassId::kGBuffer)
            {
                // A forward layer draws its colour pass inside the G-buffer pass.
                if (layer->m_deferred)
                    layer->m_gbufferValid = false;
                else
                    id = RenderPassId::kForwardColour;
            }
            // Comes after the flag was cleared above, so a layer with a volumetric accumulator
            // counts as valid even when no geometry reaches its G-buffer.
            if (layer->GetVolumetricLighting())
                layer->m_gbufferValid = true;

            // Camera and eye position are set afresh for each layer; otherwise a layer without its
            // own camera would inherit the one of the layer before it.
            ctx.m_camera = camera;
            if (layer->m_camera)
            {
                ctx.m_camera = layer->m_camera;
                ctx.m_cameraPosition = CameraPosition(layer->m_camera);
            }
            else
            {
                ctx.m_cameraPosition = cameraPosition;
            }

            if (id == RenderPassId::kDeferredDepthPrePass || id == RenderPassId::kGBuffer)
                layer->PrepareTargets(ctx);

            // A layer takes part in all-layer passes only if its own m_allLayers is set. One that
            // holds a world-position target is left out of the depth pre-pass but still drawn in
            // the other passes.
            const bool drawn = layer->m_allLayers &&
                               !(pass->m_id == RenderPassId::kDeferredDepthPrePass && layer->m_worldPositionTarget);
            if (drawn)
            {
                DrawLayer(pass, layer, id, ctx, camera, viewCount);
                // DrawLayer replaced the context's view set with the layer's, so the saved one
                // returns before the next layer.
                ctx.m_viewSet.CopyFrom(savedViewSet);
                if (id == RenderPassId::kGBuffer)
                    layer->PrepareComposition(ctx);
            }
            else if (id == RenderPassId::kGBuffer)
            {
                // Not being drawn does not excuse the layer from having targets: it leaves the
                // G-buffer pass with its composition targets prepared, like a layer that was
                // drawn. Slots already filled are left alone, so the repeated call is harmless.
                layer->PrepareTargets(ctx);
                layer->PrepareComposition(ctx);
            }
        }
    }
    else
    {
        DrawSingleLayerPass(pass, ctx, camera, viewCount);
    }

    // Restored before the post jobs so that they do not see the camera of the last layer drawn,
    // and once more after them so that changes they make do not reach the next pass.
    RestoreView(ctx, saved, savedViewSet);
    for (int32_t i = 0; i < pass->m_postJobs.GetCount(); ++i)
    {
        if (RenderJob* job = pass->m_postJobs[i])
            job->Execute(ctx, renderManager);
    }
    RestoreView(ctx, saved, savedViewSet);
}

// Draws every view of one layer between a Begin and an End that must get the same id. That id can
// differ from pass->m_id, since a forward layer arrives here with the forward colour id during the
// G-buffer pass. The caller has already put the layer's camera, if any, into the context.
void RenderManager::DrawLayer(Fwd::RenderPass* pass, RenderLayer* layer, int32_t id, RenderContext& ctx,
                              Scenegraph::BaseCameraNode* passCamera, int32_t viewCount)
{
    ctx.m_currentRenderLayer = layer;
    layer->Begin(ctx, this, id, pass->m_clearMode);
    Scenegraph::BaseCameraNode* viewCamera = ctx.m_camera;
    for (int32_t v = 0; v < viewCount; ++v)
    {
        // Precedes the reading of the matrices below, because the view index v selects which view
        // the camera presents.
        viewCamera->BeginView(ctx, v, RenderPassId::kGBuffer);
        ctx.m_viewSet.CopyFrom(layer->m_viewSet);
        ctx.m_view = viewCamera->m_view;
        ctx.m_projection = viewCamera->m_projection;
        if (viewCamera == passCamera && ctx.m_screenRegionSet && ctx.m_screenRegionSet2)
        {
            const float* r = ctx.m_screenRegion;
            // Crops the projection to a region given as left, bottom, right, top in -1 to 1. For
            // (0, -1, 1, 1) sx is 0.5, so m[0][0] doubles and m[2][0] drops by 1: with w equal to
            // view z, a point at x 0.5 lands at 2 * 0.5 - 1 = 0, the middle. The full region gives
            // scale 1 and offset 0. The cap at 1 keeps a larger region from widening the view, and
            // the division needs a width and height above zero.
            const float sx = std::min((r[2] - r[0]) * 0.5f, 1.0f);
            const float sy = std::min((r[3] - r[1]) * 0.5f, 1.0f);
            ctx.m_projection.m[0][0] /= sx;
            ctx.m_projection.m[1][1] /= sy;
            ctx.m_projection.m[2][0] -= (r[0] + r[2]) * 0.5f / sx;
            ctx.m_projection.m[2][1] -= (r[1] + r[3]) * 0.5f / sy;
        }
        ctx.UpdateViewProjection();
        ctx.m_nearClip = viewCamera->GetNearClip();
        ctx.m_farClip = viewCamera->GetFarClip();
        // Gathers the draw calls first and renders only if there are any; one view with draw calls
        // is enough to mark the layer's G-buffer valid.
        if (BufferDrawcallsForPass(ctx, id))
        {
            RenderBufferedDrawcalls(ctx, id);
            if (id == RenderPassId::kGBuffer)
                layer->m_gbufferValid = true;
        }
        viewCamera->EndView(ctx, v, RenderPassId::kGBuffer);
    }
    // Called once after all views and before the layer's End, while the layer's targets are still
    // bound.
    viewCamera->EndViews(ctx, RenderPassId::kGBuffer);
    layer->End(ctx, this, id);
}

void RenderManager::DrawSingleLayerPass(Fwd::RenderPass* pass, RenderContext& ctx,
                                        Scenegraph::BaseCameraNode* passCamera, int32_t viewCount)
{
    const int32_t id = pass->m_id;
    ctx.m_currentRenderLayer = pass->m_renderLayer;
    // Transparent, forward colour and overlay passes draw through the pass camera's views; any
    // other pass draws with the matrices already in the context.
    const bool cameraViews = id == RenderPassId::kTransparent || id == RenderPassId::kForwardColour ||
                             id >= RenderPassId::kFirstOverlay;
    // With a two-view camera the transparent and forward colour passes draw twice, while an
    // overlay pass draws once, for view 0.
    const int32_t views = (id == RenderPassId::kTransparent || id == RenderPassId::kForwardColour) ? viewCount : 1;
    for (int32_t k = 0; k < views; ++k)
    {
        if (cameraViews)
        {
            passCamera->BeginView(ctx, k, 0);
            ctx.m_view = passCamera->m_view;
            ctx.m_projection = passCamera->m_projection;
            ctx.UpdateViewProjection();
            ctx.m_nearClip = passCamera->GetNearClip();
            ctx.m_farClip = passCamera->GetFarClip();
        }
        RenderDrawcallsForRenderPass(ctx, id);
        if (cameraViews)
            passCamera->EndView(ctx, k, 0);
    }
    passCamera->EndViews(ctx, RenderPassId::kGBuffer);
    ctx.m_currentRenderLayer = nullptr;
}

void RenderManager::RenderPostProcessing(RenderContext& ctx, int32_t stage)
{
    if (!m_postProcessingEnabled)
        return;
    TimerSection section("RenderPostProcessing");
    for (int32_t i = 0; i < m_postProcesses.GetCount(); ++i)
    {
        const PostProcessEntry& entry = m_postProcesses[i];
        // Layers are compared by pointer, so an entry without a layer runs only while no layer is
        // current. Matching entries run in the order they were added.
        if (entry.m_node && entry.m_renderLayer == ctx.m_currentRenderLayer && entry.m_stage == stage)
            entry.m_node->Execute(ctx, this);
    }
}

// ---- Passes -------------------------------------------------------------------

Fwd::RenderPass* RenderManager::FindRenderPass(int32_t id)
{
    // Stops at the count in use, because the slots behind it may still carry ids from earlier
    // frames.
    for (int32_t i = 0; i < m_renderPassCount; ++i)
    {
        if (m_renderPasses[i].m_id == id)
            return &m_renderPasses[i];
    }
    return nullptr;
}

// Gives one pass per id and frame, so callers naming the same id share it. Returns null when the
// frame is full, which callers have to check.
Fwd::RenderPass* RenderManager::GetOrCreateRenderPass(int32_t id)
{
    if (Fwd::RenderPass* pass = FindRenderPass(id))
        return pass;
    if (m_renderPassCount >= kMaxRenderPasses)
    {
        // The pass loop sorts a fixed working array; a pass beyond it would
        // never run, so it is not accepted at all.
        HM_REPORT(Core::Assert, "m_renderPassCount < kMaxRenderPasses")
            << "Error: a frame holds at most " << kMaxRenderPasses << " render passes; pass " << id
            << " refused";
        return nullptr;
    }
    // Grows only when every slot is in use: after a frame of five passes, a frame of three reuses
    // slots 0 to 2. A reused slot still has its old contents, which is why Reset follows.
    if (m_renderPassCount == m_renderPasses.GetCount())
        m_renderPasses.Add(Fwd::RenderPass());
    Fwd::RenderPass& pass = m_renderPasses[m_renderPassCount++];
    pass.Reset(id);
    return &pass;
}

Fwd::RenderPass* RenderManager::GetRenderPass(int32_t index)
{
    return index >= 0 && index < m_renderPassCount ? &m_renderPasses[index] : nullptr;
}

// ---- Jobs ---------------------------------------------------------------------

void RenderManager::AddPreRenderJob(RenderJob* job)
{
    if (job)
        AppendJob(m_preRenderJobs, job);
}

void RenderManager::AddPostRenderJob(RenderJob* job)
{
    if (job)
        AppendJob(m_postRenderJobs, job);
}

void RenderManager::AddLightingJob(LightingRenderJob* job)
{
    if (!job)
        return;
    // Unlike the other job lists this one refuses duplicates: a second add changes nothing, so the
    // job keeps its first index and a single usage reference.
    for (LightingRenderJob* listed : m_lightingJobs)
    {
        if (listed == job)
            return;
    }
    job->m_insertionIndex = m_lightingJobs.GetCount();
    m_lightingJobs.Add(job);
    job->AddUsageRef();
}

int32_t RenderManager::CompareRenderJobs(RenderJob* a, RenderJob* b)
{
    return RenderJob::CompareRenderJobs(a, b);
}

// ---- Layers, post-processing, elements ----------------------------------------

void RenderManager::AddRenderLayer(RenderLayer* layer)
{
    if (!layer)
        return;
    m_renderLayers.Add(layer);
    // Counts registrations, not distinct layers. A layer added twice is listed twice, and its
    // targets go back to the cache on the second ReleaseUsage in ResetFrame.
    ++layer->m_usageRefCount;
}

PostProcessEntry* RenderManager::AddPostProcess(PostProcessEffect* node)
{
    if (!node)
        return nullptr;
    PostProcessEntry entry;
    entry.m_node = node;
    entry.m_index = static_cast<uint32_t>(m_postProcesses.GetCount());
    m_postProcesses.Add(entry);
    // Points into the array's own storage, so fill in the entry before the next AddPostProcess or
    // ResetFrame and do not keep the pointer.
    return &m_postProcesses[m_postProcesses.GetCount() - 1];
}

void RenderManager::AddRenderElement(RenderElement* element)
{
    if (!element)
        return;
    // Only files the element under its kind; PrepareFrame builds the lists that are sorted, so
    // elements have to be added before it runs.
    switch (element->GetKind())
    {
    case RenderElement::kMesh: m_meshElements.Add(element); break;
    case RenderElement::kEffect: m_effectElements.Add(element); break;
    case RenderElement::kGpuParticles: m_particleElements.Add(element); break;
    }
    ++m_elementCounter;
}

int32_t RenderManager::CompareElementsAscending(const RenderElement* a, const RenderElement* b)
{
    return a->m_sortKey < b->m_sortKey ? -1 : (a->m_sortKey > b->m_sortKey ? 1 : 0);
}

int32_t RenderManager::CompareElementsDescending(const RenderElement* a, const RenderElement* b)
{
    // Negation leaves 0 as 0, so elements with equal keys still compare as equal and the order
    // remains valid for std::sort.
    return -CompareElementsAscending(a, b);
}

int32_t RenderManager::CompareLayers(const RenderLayer* a, const RenderLayer* b)
{
    // Compares instead of subtracting: the keys are floats, and a difference such as 1.25 - 1.0 =
    // 0.25 would become 0 as an integer and make two different layers look equal.
    return a->m_compositionKey < b->m_compositionKey ? -1 : (a->m_compositionKey > b->m_compositionKey ? 1 : 0);
}

// Sorts a copy, so m_renderLayers keeps the registration order.
void RenderManager::SortRenderLayers()
{
    m_sortedRenderLayers.Clear();
    for (RenderLayer* layer : m_renderLayers)
        m_sortedRenderLayers.Add(layer);
    if (m_sortedRenderLayers.GetCount() > 1)
    {
        std::sort(m_sortedRenderLayers.begin(), m_sortedRenderLayers.end(),
                  [](RenderLayer* a, RenderLayer* b) { return CompareLayers(a, b) < 0; });
    }
}

// ---- State ----------------------------------------------------------------------

uint32_t RenderManager::GetMultisampleCount() const
{
    // The device layer keeps no multisample setting word, so the setting
    // reads as 0 and the layers get four samples, as with such a word at 0.
    // The quality levels are still asked, as a device with the word set
    // would decide by them.
    constexpr uint32_t kMultisampleSetting = 0;
    bool supported = false;
    if (Platform::Gpu::Device* device = D3D11::GpuDevice())
    {
        for (uint32_t samples : {16u, 8u, 4u})
        {
            // Starts at 0 for each count, so a query that writes nothing counts as unsupported.
            // One supported count out of the three is enough.
            uint32_t levels = 0;
            device->CheckMultisampleQualityLevels(Platform::Gpu::Format::R16G16B16A16_Float, samples, &levels);
            supported = supported || levels > 0;
        }
    }
    // With the setting at 0 the first condition already holds, so the result is 4 even without a
    // device. For any other setting it would be 4 if a count is supported and 1 if not.
    return (kMultisampleSetting == 0 || supported) ? 4u : 1u;
}

// ---- Neighbour stand-ins ----------------------------------------------------------

void LightingRenderJob::ApplyLighting(RenderContext&, RenderManager*, RenderLayer*) {}

void LightingRenderJob::EvaluateBufferLighting(D3D11::StructuredBuffer*, RenderContext&, RenderManager*,
                                               D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, RenderLayer*,
                                               int32_t)
{
}

bool LightingRenderJob::AppliesToLayer(const RenderLayer* layer) const
{
    // An empty list means no restriction, and ResetFrame returns the job to that state. Once a
    // layer is listed, only listed layers are accepted.
    if (m_layers.GetCount() == 0)
        return true;
    for (const RenderLayer* listed : m_layers)
    {
        if (listed == layer)
            return true;
    }
    return false;
}

} // namespace Halvenmark::Fwd
