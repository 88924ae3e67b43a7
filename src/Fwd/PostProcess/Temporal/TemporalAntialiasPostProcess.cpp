/*
 * Blends the layer's image with a reprojected history of earlier frames, one draw per view.
 * UpdateHierarchy shifts the frame's projections before the scene is drawn, and SubmitRenderJobs
 * queues the resolve that Execute runs later. Execute draws into two fresh targets, one replacing
 * the layer's composition buffer and one becoming the history the next frame reads. ResolveView
 * reads the matrices the previous frame left for its view, and StoreView then overwrites them with
 * the current ones, so that order must hold.
 */
#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kTemporalAntialiasShader;
extern const size_t kTemporalAntialiasShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace TemporalAntialiasDetail {

constexpr float kActiveThreshold = 0.1f;
// Four half-float channels: the history carries an eye distance, which can exceed 1 and would not
// fit a normalised format.
constexpr Platform::Gpu::Format kHistoryFormat = Platform::Gpu::Format::R16G16B16A16_Float;
// The four jitter positions, in frame order.
constexpr float kJitterTable[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
// A panorama camera's second-eye views start here; the effect shifts their
// eyes sideways.
constexpr int32_t kFirstSecondEyeView = 6;

Core::Matrix InverseOf(const Core::Matrix& m)
{
    Core::Matrix out;
    Core::MatrixInverse(out, nullptr, m);
    return out;
}

// Row vectors: an orthographic projection keeps w at 1 (M44 near 1).
bool IsOrthographic(const Core::Matrix& projection)
{
    // A perspective projection has 0 here and takes w from the depth. The jitter does not disturb
    // the test: a translation's last column is (0, 0, 0, 1), so multiplying it on leaves this
    // element as it was.
    return projection.m[3][3] >= 0.95f;
}

// A multisampled texture's per-sample view, else its plain one.
Platform::Gpu::ShaderResourceView* SampleView(D3D11::Texture* texture)
{
    // Null is an ordinary input: a layer may have no motion target, and the first frame has no
    // history.
    if (!texture)
        return nullptr;
    return texture->m_multisampleView ? texture->m_multisampleView.Get() : texture->m_textureView.Get();
}

void SetView(BaseShader& shader, std::string_view semantic, Platform::Gpu::ShaderResourceView* view)
{
    // An effect that lacks the semantic is passed over, so replacement effects need not declare
    // each variable.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(view);
}

// Draws go to the rectangle on the GPU itself: the device's viewport is only
// a record that the next target push applies.
void ApplyViewport(float x, float y, float width, float height)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
    {
        const Platform::Gpu::Viewport viewport{x, y, width, height, 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
    }
}

Core::Matrix JitterTranslation(const Core::Vector2& jitter)
{
    Core::Matrix t;
    t.SetTranslation(jitter.x, jitter.y, 0.0f);
    return t;
}

} // namespace TemporalAntialiasDetail

TemporalAntialiasPostProcess::ViewGrid TemporalAntialiasPostProcess::GridFor(int32_t viewCount)
{
    // A count of 0 is treated as one view. The rows are a division rounded up: 6 views give 4
    // columns and 1 + 1 = 2 rows, 8 views give 4 and 2, and 3 views give 3 columns and a single
    // row.
    ViewGrid grid;
    grid.views = std::max(viewCount, 1);
    grid.columns = std::min(grid.views, kViewsPerRow);
    grid.rows = (grid.views % kViewsPerRow != 0 ? 1 : 0) + grid.views / kViewsPerRow;
    return grid;
}

Core::Vector2 TemporalAntialiasPostProcess::SampleScale(const ViewGrid& grid)
{
    return Core::Vector2(1.0f / float(grid.columns), 1.0f / float(grid.rows));
}

Core::Vector2 TemporalAntialiasPostProcess::SampleOffset(const ViewGrid& grid, int32_t view)
{
    // The integer remainder and quotient are the view's column and row. With 6 views in a 4 x 2
    // grid, view 5 is column 1, row 1, so its offset is (0.25, 0.5).
    return Core::Vector2(float(view % kViewsPerRow) / float(grid.columns),
                         float(view / kViewsPerRow) / float(grid.rows));
}

float TemporalAntialiasPostProcess::HistoryWeight(float softness)
{
    // The cube makes the weight climb quickly: a softness of 0.5 already keeps 1 - 0.125 = 0.875
    // of the history. 0 keeps nothing, and 1 is held down to 0.999.
    const float s = std::clamp(softness, 0.0f, 1.0f);
    const float keep = 1.0f - s;
    return std::min(1.0f - keep * keep * keep, kMaxHistoryWeight);
}

Core::Vector2 TemporalAntialiasPostProcess::JitterFor(uint32_t frameCounter, uint32_t& randomCounter,
                                                      const ViewGrid& grid, float viewportWidth,
                                                      float viewportHeight)
{
    // The remainder stays in step when the unsigned counter wraps, because 2^32 is a multiple of
    // 4.
    const float* position = TemporalAntialiasDetail::kJitterTable[frameCounter % 4];
    // Clip space spans 2 units, so one pixel of a single view is 2 / width. At 1920 wide, table
    // position 1 gives (1 - 0.5) / 1920, a quarter of a pixel, and the noise can raise it to 0.3.
    // With 4 columns a view is a quarter as wide, so the scale is 4 times larger. An empty
    // viewport gives no shift instead of a division by zero.
    const float sx = viewportWidth > 0.0f ? float(grid.columns) / viewportWidth : 0.0f;
    const float sy = viewportHeight > 0.0f ? float(grid.rows) / viewportHeight : 0.0f;
    // Drawn in this order from the node's own counter.
    const float noiseX = Scenegraph::RandomRange(&randomCounter, -kJitterNoise, kJitterNoise);
    const float noiseY = Scenegraph::RandomRange(&randomCounter, -kJitterNoise, kJitterNoise);
    return Core::Vector2((noiseX + position[0] - 0.5f) * sx, (noiseY + position[1] - 0.5f) * sy);
}

float TemporalAntialiasPostProcess::DistanceWeight(float distance, float historyDistance)
{
    // The difference counts the same in both directions, and the weight stays above zero for
    // finite distances: 30 units apart still gives 1 / (1 + 3) = 0.25.
    return 1.0f / (1.0f + 0.1f * std::fabs(distance - historyDistance));
}

// The effect is requested here and the result dropped, so the first request does not wait for the
// first resolve.
TemporalAntialiasPostProcess::TemporalAntialiasPostProcess()
    : m_builtinShader("TemporalAntialiasPostProcess/builtInShader", EmbeddedEffectBlob::kTemporalAntialiasShader,
                      EmbeddedEffectBlob::kTemporalAntialiasShaderSize)
{
    (void)m_builtinShader.Get();
}

TemporalAntialiasPostProcess::~TemporalAntialiasPostProcess()
{
    // m_shader may point at the built-in effect. It is cleared before the release below, so the
    // base destructor, which runs afterwards, does not meet a stale pointer. A replacement effect
    // is left alone.
    if (m_shader && m_shader == m_builtinShader.Held())
        m_shader = nullptr;
    if (m_builtinShader.Held())
        BaseGeometry::UnbindAll();
    m_builtinShader.Reset();
}

Core::BaseNode* TemporalAntialiasPostProcess::CreateClone()
{
    // The clone is built in place in memory from the node allocator and starts with default
    // values; no setting is copied here. A failed allocation gives null.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(TemporalAntialiasPostProcess));
    return memory ? new (memory) TemporalAntialiasPostProcess() : nullptr;
}

int32_t TemporalAntialiasPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_softness);
    return count;
}

void TemporalAntialiasPostProcess::ResetState()
{
    BasePostProcessNode::ResetState();
    // The next Execute then tells the effect there is no history and starts a new one from that
    // frame's result.
    m_history.Reset();
}

void TemporalAntialiasPostProcess::UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                                   Scenegraph::BaseRenderManager* rm)
{
    BasePostProcessNode::UpdateHierarchy(parent, ctx, rm);
    // The jitter runs whether or not "Active" lets the resolve run.
    if (HasActiveFlag() && ctx.m_camera && ctx.m_renderCoreContext)
        Jitter(static_cast<RenderContext&>(ctx));
}

void TemporalAntialiasPostProcess::Jitter(RenderContext& ctx)
{
    using namespace TemporalAntialiasDetail;
    const ViewGrid grid = GridFor(ctx.m_cameraViewSet.m_viewCount);
    RenderServices* const services = ctx.Services();
    // The context's output size only stands in when there are no services to give the device's
    // viewport.
    float width = float(ctx.m_outputWidth), height = float(ctx.m_outputHeight);
    if (services)
    {
        width = services->Device().m_viewport.width;
        height = services->Device().m_viewport.height;
    }
    const Core::Vector2 jitter = JitterFor(m_frameCounter, m_randomCounter, grid, width, height);
    ctx.m_camera->SetPosition(jitter.x, jitter.y, 0.0f);
    // Row vectors: the clip position moves by the jitter times w, the image
    // by the jitter in normalised device coordinates.
    const Core::Matrix t = JitterTranslation(jitter);
    // The shift is multiplied onto the matrices in place, so this must run once per set of freshly
    // built projections: a second run on the same context would add a second shift.
    ctx.m_projection = ctx.m_projection * t;
    ctx.m_viewProjection = ctx.m_viewProjection * t;
    CameraViewSet& views = ctx.m_cameraViewSet;
    for (int32_t v = 0; v < std::min(views.m_viewCount, int32_t(CameraViewSet::kMaxViews)); ++v)
    {
        views.m_projections[v] = views.m_projections[v] * t;
        views.m_viewProjections[v] = views.m_viewProjections[v] * t;
    }
    // The resolve reads m_viewSet, not the camera's set, so the shifted matrices have to be copied
    // across for both to agree on what was drawn.
    ctx.m_viewSet.CopyFrom(views);
    // Advanced after use, so a new node starts at the table's first position. Frames without a
    // jitter do not use up a position.
    ++m_frameCounter;
}

void TemporalAntialiasPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag())
        return;
    // Requested at submission, before the pass is looked up, because the motion buffer has to be
    // filled by the time the resolve reads it.
    if (m_useMotionVectors)
        renderManager->m_motionBlur = true;
    RenderPass* const pass = renderManager->FindRenderPass(kPostProcessPass);
    if (!pass)
        return;
    // The layer current at submission is stored with the job, since the job itself runs later.
    RenderLayer* const layer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
    if (m_useMotionVectors)
    {
        if (PostProcessEntry* entry = renderManager->AddPostProcess(this))
            entry->m_renderLayer = layer;
        return;
    }
    if (!m_postOperation)
        return;
    // The node reuses one operation object, so its order and layer are written again before each
    // queueing.
    m_postOperation->m_order = kPreJobOrder;
    m_postOperation->m_renderLayer = layer;
    pass->AddPreJob(m_postOperation.Get());
}

void TemporalAntialiasPostProcess::StoreView(const RenderContext& ctx, int32_t view, bool multiView)
{
    if (multiView)
    {
        // A view's full matrix is the camera's view followed by the view's own, the same product
        // ResolveView forms. The projections kept are the ones the frame was drawn with, jitter
        // included.
        const CameraViewSet& views = ctx.m_viewSet;
        m_prevView[view] = ctx.m_view * views.m_views[view];
        m_prevProjection[view] = views.m_projections[view];
        const Core::Vector4& eye = views.m_eyePositions[view];
        m_prevEyePosition[view] = Core::Vector3(eye.x, eye.y, eye.z);
        return;
    }
    m_prevView[view] = ctx.m_view;
    m_prevProjection[view] = ctx.m_projection;
    m_prevEyePosition[view] = ctx.m_cameraPosition;
}

void TemporalAntialiasPostProcess::ResolveView(RenderContext& ctx, BaseShader& shader, const ViewGrid& grid,
                                               int32_t view, const ResolveTechniques& techniques)
{
    using namespace TemporalAntialiasDetail;
    // Taken from the real count and not from the grid, whose count is at least 1. A set holding a
    // single view still uses that view's own matrices and rectangle.
    const bool multiView = ctx.m_viewSet.m_viewCount > 0;
    shader.SetParam("MVINDEX", uint32_t(view));
    shader.SetParam("MVSAMPLEOFFSET", SampleOffset(grid, view));
    // Still the previous frame's matrices at this point. They must reach the effect before
    // StoreView replaces them at the end of this method.
    shader.SetMatrixParam("REPROJECTVIEWPROJECTION", m_prevView[view] * m_prevProjection[view]);
    shader.SetParam("REPROJECTPREVEYEPOSITION", m_prevEyePosition[view]);

    RenderServices* const services = ctx.Services();
    // The services exist here: Execute returns early unless they supplied a render-target cache.
    // This copy is what the view's own rectangle is undone with after the draw.
    const Platform::Gpu::Viewport outer = services->Device().m_viewport;
    Core::Matrix viewMatrix = ctx.m_view;
    Core::Matrix projection = ctx.m_projection;
    Core::Vector3 eye = ctx.m_cameraPosition;
    float x = 0.0f, y = 0.0f, width = outer.width, height = outer.height;
    if (multiView)
    {
        const CameraViewSet& views = ctx.m_viewSet;
        viewMatrix = ctx.m_view * views.m_views[view];
        projection = views.m_projections[view];
        eye = Core::Vector3(views.m_eyePositions[view].x, views.m_eyePositions[view].y, views.m_eyePositions[view].z);
        const ViewRect& rect = views.m_viewports[view];
        x = rect.m_x;
        y = rect.m_y;
        width = rect.m_width;
        height = rect.m_height;
        services->Device().SetViewport(uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height));
        ApplyViewport(x, y, width, height);
    }
    // The surface is found in the camera's space first (the panorama eyes
    // shift it there), then taken to the world.
    const Core::Matrix perView = multiView ? ctx.m_viewSet.m_views[view] : Core::Matrix();
    shader.SetMatrixParam("TAAINVERSEVIEWPROJECTION", InverseOf(perView * projection));
    shader.SetMatrixParam("TAACAMERAVIEW", ctx.m_view);
    shader.SetMatrixParam("TAACAMERAINVERSEVIEW", InverseOf(ctx.m_view));
    shader.SetMatrixParam("TAAVIEW", viewMatrix);
    shader.SetMatrixParam("TAAINVERSEVIEW", InverseOf(viewMatrix));
    const bool orthographic = IsOrthographic(projection);
    shader.SetParam("TAAORTHOGRAPHIC", orthographic);
    // The specialised techniques serve views 0 to 5 only. View 7 of a 12-view panorama takes the
    // general one, as does each view when the specialised technique is null.
    D3D11::ShaderTechnique* const special = orthographic ? techniques.orthographic : techniques.perspective;
    shader.SetTechnique(special && view < kFirstSecondEyeView ? special : techniques.general);
    shader.SetParam("TAAEYEPOSITION", eye);
    shader.SetParam("TAAVIEWORIGIN", Core::Vector2(x, y));
    // Kept at 1 or more, so an empty rectangle does not hand the effect a zero size.
    shader.SetParam("TAAVIEWSIZE", Core::Vector2(std::max(width, 1.0f), std::max(height, 1.0f)));
    // The quad is the fallback for the triangle. With neither, nothing is drawn, but the matrices
    // are still stored.
    BaseGeometry* const geometry = m_fullScreenTriangle ? m_fullScreenTriangle.Get() : m_quad.Get();
    if (geometry)
        (void)geometry->Draw(ctx, &shader);
    if (multiView)
    {
        // Both the device's record and the GPU go back to the outer viewport, so the next view
        // starts from the same state as this one.
        services->Device().m_viewport = outer;
        ApplyViewport(outer.topLeftX, outer.topLeftY, outer.width, outer.height);
    }
    StoreView(ctx, view, multiView);
}

void TemporalAntialiasPostProcess::BindInputs(BaseShader& shader, bool multisampled, D3D11::Texture* input,
                                              D3D11::Texture* depth, D3D11::Texture* history, D3D11::Texture* motion)
{
    using namespace TemporalAntialiasDetail;
    // Each image goes to the plain or the per-sample variable, never both:
    // a multisampled texture cannot be read through a plain one.
    struct Binding
    {
        const char* plain;
        const char* perSample;
        D3D11::Texture* texture;
    };
    const Binding bindings[] = {{"INPUTBUFFER", "INPUTBUFFERMS", input},
                                {"INPUTDEPTHBUFFER", "INPUTDEPTHBUFFERMS", depth},
                                {"HISTORYBUFFER", "HISTORYBUFFERMS", history},
                                {"VELOCITYBUFFER", "VELOCITYBUFFERMS", motion}};
    for (const Binding& binding : bindings)
    {
        // The variable that is not used is set to null, not skipped, so nothing stays bound from a
        // frame with another sample count. For the same reason a call with four null textures
        // clears all eight variables.
        D3D11::Texture* const plain = multisampled ? nullptr : binding.texture;
        shader.SetTextureParam(binding.plain, &plain);
        SetView(shader, binding.perSample, multisampled ? SampleView(binding.texture) : nullptr);
    }
}

// An early return leaves the layer's composition buffer as it was, since that is replaced only in
// the last lines. The history can be dropped earlier, in step 3, when the layer's size or sample
// count has changed.
void TemporalAntialiasPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    using namespace TemporalAntialiasDetail;
    // 1.
    BaseShader* const shader = m_shader ? m_shader : m_builtinShader.Get();
    if (!shader || m_active.m_currentValue < kActiveThreshold || !renderManager ||
        renderManager->m_renderLayers.GetCount() == 0)
        return;
    // 2.
    RenderLayer* const layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* const colour = layer ? layer->m_compositionBuffer.Get() : nullptr;
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!colour || !colour->m_texture || !cache)
        return;
    const Platform::Gpu::Texture2DDesc& desc = colour->m_desc;
    // A sample count of 0 is taken as 1, the single-sampled case.
    const uint32_t samples = std::max(desc.sampleDesc.count, 1u);
    // 3.
    if (m_history && (m_history->m_desc.width != desc.width || m_history->m_desc.height != desc.height ||
                      m_history->m_desc.sampleDesc.count != desc.sampleDesc.count))
        m_history.Reset();

    // 4. The camera and views binding the layer moves come back at the end.
    const DeferredOutputSteps::SavedViewState savedView(ctx);
    layer->BindBuffers(ctx, shader);
    D3D11::Texture* const input = colour->m_texture.Get();
    D3D11::Texture* const depth = layer->GetDepthTexture(ctx);
    D3D11::Texture* const history = m_history ? m_history->m_texture.Get() : nullptr;
    D3D11::Texture* const motion = layer->m_motionTarget ? layer->m_motionTarget->m_texture.Get() : nullptr;
    BindInputs(*shader, samples > 1, input, depth, history, motion);
    shader->SetParam("TAASAMPLECOUNT", samples);
    // Unbound textures read (0, 0, 0, 1) here, not zeros: the effect is told
    // whether a history exists instead of testing its alpha alone.
    shader->SetParam("TAAHASHISTORY", history != nullptr);
    shader->SetParam("RENDERLAYERSIZE", Core::Vector2(float(desc.width), float(desc.height)));
    // 5.
    shader->SetFloatParam("TEMPORALAASOFTNESS", HistoryWeight(m_softness.m_currentValue));
    // 6.
    const bool motionVectors = motion && m_useMotionVectors;
    // When motion vectors are asked for but the layer has no motion target, the resolve falls back
    // to reprojection by the stored matrices.
    D3D11::ShaderTechnique* const technique =
        shader->GetTechniqueByName(motionVectors ? "TemporalAntialiasMotionVectors" : "TemporalAntialias");
    if (!technique)
        return;
    // The built-in effect's resolves without the per-sample, world-position
    // and panorama paths, for the views they serve (the effect says why).
    ResolveTechniques techniques;
    techniques.general = technique;
    // Otherwise both stay null, and ResolveView uses the general technique for each view.
    if (!motionVectors && samples == 1 && !layer->m_worldPositionTarget)
    {
        techniques.perspective = shader->GetTechniqueByName("TemporalAntialiasSingleSample");
        techniques.orthographic = shader->GetTechniqueByName("TemporalAntialiasSingleSampleOrthographic");
    }
    shader->SetTechnique(technique);
    // 7.
    D3D11::RenderTargetLease output = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, samples);
    // The old history and the layer's image are read during the draw, and Direct3D 11 does not let
    // a texture be input and output at once, so both results need targets of their own.
    D3D11::RenderTargetLease next = cache->LeaseRenderTarget(desc.width, desc.height, kHistoryFormat, samples);
    D3D11::RenderTarget* const targets[2] = {output.Get(), next.Get()};
    // The push is tested last, so it is not attempted without both targets and this return has
    // nothing to pop.
    if (!output || !next || !services->TargetStack().Push(targets, 2, nullptr, false))
        return;
    // 8.
    const ViewGrid grid = GridFor(ctx.m_viewSet.m_viewCount);
    shader->SetParam("MVSAMPLESCALE", SampleScale(grid));
    {
        const Platform::Gpu::Viewport outer = services->Device().m_viewport;
        // ResolveView takes an ordinary view's size from the device's viewport record, so the
        // record has to cover the whole target before the loop.
        services->Device().SetViewport(0, 0, desc.width, desc.height);
        // Held to 32 views because the previous-frame arrays have no more entries.
        for (int32_t v = 0; v < std::min(grid.views, int32_t(kMaxViews)); ++v)
            ResolveView(ctx, *shader, grid, v, techniques);
        services->Device().m_viewport = outer;
    }
    // 9.
    (void)services->TargetStack().Pop();
    // Unbinds the image and the old history before they are given up below; left bound, they would
    // conflict with a later use as render targets.
    BindInputs(*shader, false, nullptr, nullptr, nullptr, nullptr);
    // Done last: replacing the leases gives up the old targets, and the raw texture pointers taken
    // above must not be used after that.
    layer->m_compositionBuffer = std::move(output);
    m_history = std::move(next);
}

} // namespace Halvenmark::Fwd
