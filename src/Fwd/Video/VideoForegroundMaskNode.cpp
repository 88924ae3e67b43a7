/*
 * Separates the foreground of a video from a learned background on the GPU and draws the result
 * into the G-buffer. SubmitRenderJobs moves the video on, queues a G-buffer element and adds a job
 * that runs before that pass. The job calls Process, which samples the background, updates its
 * estimate, makes a mask and builds segments from it; DrawGBuffer later draws what Process left
 * behind. The history lives in cache leases that pass from frame to frame. All draws share one
 * effect, so parameters set in one step are read by later ones and the order of the steps matters.
 */
#include "Fwd/Video/VideoForegroundMaskNode.h"

#include <cstdint>
#include <utility>

#include "Core/System/Video.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVideoForegroundMask;
extern const size_t kVideoForegroundMaskSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr Platform::Gpu::Format kMaskFormat = Platform::Gpu::Format::R8G8B8A8_Unorm;
constexpr uint32_t kTriangleListTopology = 4;

// The data pointer has no type of its own; the cast holds because SubmitRenderJobs stores the node
// itself as m_callbackData.
bool DrawGBufferCallback(void* data, EffectRenderElement*, RenderContext& ctx, RenderManager*, int32_t,
                         BaseShader* shader)
{
    return static_cast<VideoForegroundMaskNode*>(data)->DrawGBuffer(ctx, shader);
}

// An empty lease gives null, so passing the result to SetParam replaces the texture of an earlier
// frame instead of leaving it set.
D3D11::Texture* TextureOf(const D3D11::RenderTargetLease& target)
{
    return target ? target->m_texture.Get() : nullptr;
}

// The shared objects of the node: its effect and geometries, once a device
// is there.
void TakeDeviceObjects(VideoForegroundMaskNode& node)
{
    // Runs in the constructor and again at each active submission. A node made before the device
    // therefore gets its objects later, and each object is made only while it is missing.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    if (!node.m_sharedEffect)
        node.m_sharedEffect = services->SharedBuiltInEffect(VideoForegroundMaskNode::kEffectKey,
                                                            EmbeddedEffectBlob::kVideoForegroundMask,
                                                            EmbeddedEffectBlob::kVideoForegroundMaskSize);
    if (!node.m_fullScreenTriangle)
        node.m_fullScreenTriangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
    if (!node.m_boxGeometry)
        node.m_boxGeometry =
            Core::Ref<BaseGeometry>(CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f), Core::AdoptRef);
    if (!node.m_instanceGeometry)
    {
        // This geometry brings no vertex streams, only a primitive count that equals the number of
        // instances DrawGBuffer asks for.
        node.m_instanceGeometry = CreateStreamlessGeometry(kTriangleListTopology);
        if (node.m_instanceGeometry)
            node.m_instanceGeometry->m_primitiveCount = VideoForegroundMaskNode::kStaticBodies;
    }
}

} // namespace

// The job is reference counted and can outlive its node in a pass's queue; the node's destructor
// clears m_node, and the job then does nothing.
void VideoForegroundMaskRenderJob::Execute(RenderContext& ctx, RenderManager*)
{
    if (m_node)
        m_node->Process(ctx);
}

VideoForegroundMaskNode::VideoForegroundMaskNode()
    : m_renderJob(new VideoForegroundMaskRenderJob(this), Core::AdoptRef)
{
    m_cameraNode.AddAllowedNodeType(kCameraPrime);
    m_objectNodes.AddAllowedNodeType(kObjectPrime);
    TakeDeviceObjects(*this);
}

VideoForegroundMaskNode::~VideoForegroundMaskNode()
{
    m_renderJob->m_node = nullptr;
}

int32_t VideoForegroundMaskNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = Scenegraph::BaseNode::GetInputs(out, capacity);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_cameraNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectNodes);
    return count;
}

// Drops the whole history. With the arrays gone, the next Process fills all slots from the frame
// it sees and starts the background again.
void VideoForegroundMaskNode::ResetState()
{
    Scenegraph::BaseNode::ResetState();
    m_background.Reset();
    m_previousBackground.Reset();
    m_previousMask.Reset();
    m_currentMask.Reset();
    m_segmentDepth.Reset();
    m_backgroundArray.Reset();
    m_halfBackgroundArray.Reset();
    m_segments.Release();
    m_framesSinceUpdate = 0;
    m_slotsFilled = 0;
}

// Decides whether this frame becomes a background sample: at long intervals in general, at shorter
// ones until enough slots are filled, and on every frame near the start of the timeline. The
// counter reads 1 on the frame after an update and the comparisons are strict, so a limit of N
// puts updates N + 1 frames apart.
bool VideoForegroundMaskNode::BackgroundUpdateDue(uint32_t framesSinceUpdate, uint32_t slotsFilled, float time)
{
    return framesSinceUpdate > kSlowUpdateFrames ||
           (slotsFilled < kSlotsBeforeSlowUpdates && framesSinceUpdate > kFastUpdateFrames) ||
           time < kAlwaysUpdateBefore;
}

void VideoForegroundMaskNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* manager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !manager)
        return;
    TakeDeviceObjects(*this);
    // An effect that is already set stays in use; the shared one only fills the gap.
    if (!m_activeEffect)
        m_activeEffect = m_sharedEffect.Get();
    RenderPass* gbuffer = manager->FindRenderPass(kGBufferPass);
    if (!m_video || !m_activeEffect || !m_activeEffect->GetEffect() || !gbuffer || !m_fullScreenTriangle)
        return;
    // One submission a frame: a second traversal finds the job queued.
    if (m_renderJob->m_usageRefCount != 0)
        return;
    // Has to be read before SetFrame changes the current frame: RotateMasks compares the two to
    // see whether the video has moved on.
    m_lastVideoFrame = m_video->m_currentFrame;
    (void)m_video->SetFrame(ctx.m_time * kFramesPerSecond, kFramesPerSecond, ctx.m_timeStep, true);
    // Process runs later, from the job, and judges the background update by this time.
    m_submitTime = ctx.m_time;
    if (EffectRenderElement* element = manager->AddEffectRenderElement(ctx, m_fullScreenTriangle.Get(), m_activeEffect))
    {
        element->m_callback = &DrawGBufferCallback;
        element->m_callbackData = this;
        // The element draws the G-buffer, so it takes part in that pass only.
        if (D3D11::ShaderTechnique* technique = m_activeEffect->GetTechniqueByName("RenderVideoGBuffers"))
            (void)element->AddPassTechnique(kGBufferPass, technique);
    }
    // Added even when no element could be made, so the background and masks keep up with the
    // video. Running before the pass, it has the segment depth ready when DrawGBuffer reads it.
    gbuffer->AddPreJob(m_renderJob.Get());
}

// Returns false on every path, whether or not something was drawn.
bool VideoForegroundMaskNode::DrawGBuffer(RenderContext& ctx, BaseShader*)
{
    BaseShader* effect = m_activeEffect;
    if (!effect || !m_video || !m_fullScreenTriangle)
        return false;
    effect->SetParam("VIDEOTEXTURE", m_video->GetTexture());
    effect->SetParam("SEGMENTDEPTHBUFFER", TextureOf(m_segmentDepth));
    if (SelectTechnique(*effect, "RenderVideoGBuffers"))
        (void)m_fullScreenTriangle->Draw(ctx, effect);
    // The boxes go on top of the video in a second draw. The instance count is fixed at
    // kStaticBodies and doesn't depend on how many segments were found.
    if (D3D11::StructuredBuffer* bodies = GetStaticBodies())
    {
        effect->SetParam("STATICRIGIDBODYBUFFER", bodies);
        if (m_boxGeometry && SelectTechnique(*effect, "VisualiseSegmentCubes"))
            (void)m_boxGeometry->DrawInstanced(ctx, effect, m_instanceGeometry.Get(), kStaticBodies);
    }
    return false;
}

// Draws one full-screen pass into the target. The caller sets the effect's parameters first and
// makes sure m_activeEffect isn't null, as Process does. The technique is selected before the
// push, so a failure there leaves the target stack untouched.
bool VideoForegroundMaskNode::DrawInto(D3D11::RenderTarget* target, const char* technique, RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    if (!target || !services || !m_fullScreenTriangle || !SelectTechnique(*m_activeEffect, technique))
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, nullptr, false))
        return false;
    const bool drawn = m_fullScreenTriangle->Draw(ctx, m_activeEffect);
    // Popping only changes the stack; Apply binds the targets that were current before this draw.
    if (stack.Pop())
        (void)stack.Apply();
    return drawn;
}

bool VideoForegroundMaskNode::TakeSampleArrays(uint32_t width, uint32_t height, D3D11::Texture* video,
                                               D3D11::Texture* half, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return false;
    m_backgroundArray = cache->LeaseTextureArray(width, height, kBackgroundSlots, kMaskFormat, kMaskFormat, false, 1,
                                                 false, 0, 0);
    // Halving rounds down but never to zero: a width of 641 gives 320, and a width of 1 stays 1.
    m_halfBackgroundArray = cache->LeaseTextureArray(width / 2 > 0 ? width / 2 : 1, height / 2 > 0 ? height / 2 : 1,
                                                     kBackgroundSlots, kMaskFormat, kMaskFormat, false, 1, false, 0, 0);
    if (!m_backgroundArray || !m_halfBackgroundArray)
    {
        // Both arrays are kept or neither is. Process tests for the pair, so after a failure the
        // next frame tries again from the beginning.
        m_backgroundArray.Reset();
        m_halfBackgroundArray.Reset();
        return false;
    }
    // Every sample starts as the first frame.
    for (uint32_t slot = 0; slot < kBackgroundSlots; ++slot)
    {
        // The slice targets are counted separately from the slots asked for, so each index is
        // checked before use.
        if (slot < m_backgroundArray->m_sliceRenderTargets.size())
        {
            D3D11::RenderTarget* full = m_backgroundArray->m_sliceRenderTargets[slot].Get();
            full->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            m_utils.CopyTarget(full, video, ctx, false, false);
        }
        if (slot < m_halfBackgroundArray->m_sliceRenderTargets.size())
        {
            D3D11::RenderTarget* small = m_halfBackgroundArray->m_sliceRenderTargets[slot].Get();
            small->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            m_utils.CopyTarget(small, half ? half : video, ctx, false, false);
        }
    }
    return true;
}

// Steps the background estimate through three states. The first call copies a background, the
// first update after it copies again because there is no previous one yet, and later updates draw
// from the two latest backgrounds.
void VideoForegroundMaskNode::UpdateBackground(bool update, uint32_t width, uint32_t height, RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache)
        return;
    // Comes before the test of the update flag, because Process clears that flag on the very frame
    // that fills the sample arrays, and a background is needed then too.
    if (!m_background)
    {
        m_background = cache->LeaseRenderTarget(width, height, kMaskFormat, 1);
        if (!m_background)
            return;
        m_background->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_backgroundTechnique = "CopyBackground";
        (void)DrawInto(m_background, m_backgroundTechnique, ctx);
        return;
    }
    if (!update)
        return;
    // The new estimate needs a target of its own, since the current background is read as a
    // texture during the draw and can't be written at the same time.
    D3D11::RenderTargetLease next = cache->LeaseRenderTarget(width, height, kMaskFormat, 1);
    if (!next)
        return;
    if (m_previousBackground)
    {
        m_activeEffect->SetParam("PREVBACKGROUNDTEXTURE", TextureOf(m_previousBackground));
        m_activeEffect->SetParam("BACKGROUNDTEXTURE", TextureOf(m_background));
        m_backgroundTechnique = "UpdateBackground";
    }
    else
    {
        m_backgroundTechnique = "CopyBackground";
    }
    (void)DrawInto(next, m_backgroundTechnique, ctx);
    // The current background moves to the previous place before the new one takes over; the other
    // way round it would be lost. The oldest target returns to the cache.
    m_previousBackground = std::move(m_background);
    m_background = std::move(next);
    // Process adds one at the end of the same frame, so the next frame sees 1.
    m_framesSinceUpdate = 0;
}

// Moves the masks on by one frame and draws the new one. If the video shows frame 6, then 7, then
// 7 again, the third call drops the mask just made for 7 and keeps that of 6 as the previous one,
// so the repeated frame isn't compared with itself.
void VideoForegroundMaskNode::RotateMasks(uint32_t width, uint32_t height, RenderContext& ctx)
{
    // A paused video shows the same frame: the mask of the frame before stays
    // the previous one.
    if (m_video->m_currentFrame == m_lastVideoFrame && m_previousMask)
        m_currentMask.Reset();
    else
        m_previousMask = std::move(m_currentMask);
    // Set even when null, as on the first frame, so that the draw below doesn't read a mask from
    // before a reset.
    m_activeEffect->SetParam("PREVIOUSMASKTEXTURE", TextureOf(m_previousMask));
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    m_currentMask = cache ? cache->LeaseRenderTarget(width, height, kMaskFormat, 1) : D3D11::RenderTargetLease();
    if (!m_currentMask)
        return;
    (void)DrawInto(m_currentMask, "BackgroundSubtract", ctx);
    // Works on the mask in place, so it has to come before BuildSegments reads it.
    m_utils.Close(m_currentMask, ctx);
    m_activeEffect->SetParam("MASKTEXTURE", TextureOf(m_currentMask));
}

void VideoForegroundMaskNode::BuildSegments(RenderContext& ctx)
{
    // Without a mask the segments of the last successful frame are kept.
    if (!m_currentMask)
        return;
    ComputeProfileLabel label("Segmentation");
    VisionProcessingUtils::SegmentationResult result;
    m_utils.GenerateSegments(result, TextureOf(m_currentMask), ctx);
    m_activeEffect->SetParam("SEGMENTATIONINDEXTEXTURE", TextureOf(result.m_indexTarget));
    m_activeEffect->SetParam("SEGMENTATIONBOUNDSBUFFER", result.m_boundsBuffer.Get());
    // Matching needs the new segments and those of the frame before, and the body step uses both
    // again. That is why m_segments is replaced only at the very end.
    m_utils.MatchSegments(result, &m_segments, ctx);
    result.m_staticBodyBuffer = m_utils.GenerateGPUStaticBodiesFromSegments(result, &m_segments, ctx);
    m_segmentDepth = m_utils.GenerateSegmentDepthBuffer(result, TextureOf(m_currentMask), ctx);
    // The previous frame's segments go back to the cache.
    m_segments = std::move(result);
}

void VideoForegroundMaskNode::Process(RenderContext& ctx)
{
    D3D11::Texture* video = m_video ? m_video->GetTexture() : nullptr;
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    // Both fields tell what happened in this call, so they are cleared before the early return can
    // leave values of an earlier frame in them.
    m_backgroundTechnique = nullptr;
    m_backgroundSampled = false;
    if (!video || !m_activeEffect || !m_activeEffect->GetEffect() || !cache)
        return;
    // If no new segments can be built, DrawGBuffer gets null instead of the last frame's depth.
    m_segmentDepth.Reset();
    const uint32_t width = video->m_desc.width;
    const uint32_t height = video->m_desc.height;

    m_activeEffect->SetParam("VIDEOTEXTURE", video);
    const D3D11::RenderTargetLease half = HoldVisionTarget(*cache, m_utils.PyrDownsample(video, ctx, 0));
    if (half)
    {
        m_utils.SmoothInPlace(half, ctx);
        m_utils.SmoothInPlace(half, ctx);
    }
    // The lease lasts until Process returns, because the draws further down read this target
    // through the shared effect; released earlier, it could be handed out and overwritten.
    const D3D11::RenderTargetLease blurred = HoldVisionTarget(*cache, m_utils.Smooth(video, ctx));
    m_activeEffect->SetParam("BLURREDVIDEOTEXTURE", TextureOf(blurred));

    bool update = BackgroundUpdateDue(m_framesSinceUpdate, m_slotsFilled, m_submitTime);
    if (!m_backgroundArray || !m_halfBackgroundArray)
    {
        if (TakeSampleArrays(width, height, video, TextureOf(half), ctx))
        {
            // All slots hold this frame now, but only one counts as a real sample, so the first
            // later update writes slot 1.
            m_slotsFilled = 1;
            m_backgroundSampled = true;
        }
        // No update in this frame: either the arrays have just been filled from it, or there are
        // none to write to.
        update = false;
    }
    else if (update)
    {
        // The slots form a ring: once m_slotsFilled reaches kBackgroundSlots the index is 0 again
        // and the oldest sample is overwritten. The count itself isn't wrapped, as
        // BackgroundUpdateDue uses it as the total of samples taken.
        const uint32_t slot = m_slotsFilled % kBackgroundSlots;
        if (slot < m_backgroundArray->m_sliceRenderTargets.size())
            m_utils.CopyTarget(m_backgroundArray->m_sliceRenderTargets[slot].Get(), video, ctx, false, false);
        if (slot < m_halfBackgroundArray->m_sliceRenderTargets.size())
            m_utils.CopyTarget(m_halfBackgroundArray->m_sliceRenderTargets[slot].Get(), half ? TextureOf(half) : video,
                               ctx, false, false);
        m_slotsFilled += 1;
        m_backgroundSampled = true;
    }
    m_activeEffect->SetParam("BACKGROUNDTEXTUREARRAY", m_backgroundArray.Get());
    m_activeEffect->SetParam("BACKGROUNDBLURREDTEXTUREARRAY", m_halfBackgroundArray.Get());

    UpdateBackground(update, width, height, ctx);
    // UpdateBackground may have swapped the targets, so both are set again here, before
    // RotateMasks draws the subtraction.
    m_activeEffect->SetParam("BACKGROUNDTEXTURE", TextureOf(m_background));
    m_activeEffect->SetParam("PREVBACKGROUNDTEXTURE", TextureOf(m_previousBackground));

    RotateMasks(width, height, ctx);
    BuildSegments(ctx);
    // Only frames that get this far are counted; a call that returned early doesn't bring the next
    // update closer.
    m_framesSinceUpdate += 1;
}

} // namespace Halvenmark::Fwd
