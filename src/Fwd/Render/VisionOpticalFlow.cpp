// Motion estimation and motion-driven resampling of VisionProcessingUtils:
// Lucas-Kanade and gradient flow over greyscale pyramids, flow blending over
// time, speed and direction images, 8 x 8 block motion vectors, retiming
// along a flow and motion blur. What each technique computes is written
// beside it in shaders/VisionOpticalFlow.fxh.
#include "Fwd/Render/VisionProcessingUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/VisionCacheOf.h"

namespace Halvenmark::Fwd {

namespace {

// The pyramid's level 0 is the frame's plain greyscale.
constexpr float kFlowGreyscaleScale = 1.0f;
// Flow levels start from greyscale with both knobs neutral: scale 1 and threshold 0.
constexpr float kFlowGreyscaleThreshold = 0.0f;
// Mode 0 picks the first entry of kPyramidTechniques, "PyrDownsample", so reordering that table
// changes the flow pyramids too.
constexpr int32_t kFlowPyramidMode = 0;
// The motion blur's jitter seed advances 240 times a second of frame time.
constexpr float kMotionBlurSeedRate = 240.0f;

uint32_t FlowFormatOf(const D3D11::Texture* texture)
{
    return uint32_t(texture->m_desc.format);
}

// An empty lease gives null rather than a crash. RunFlowLevels relies on this at the coarsest
// level, where no earlier flow exists yet.
D3D11::Texture* FlowTextureOf(const D3D11::RenderTargetLease& target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace

// ---- Rules ---------------------------------------------------------------------------

int32_t VisionProcessingUtils::OpticalFlowLevels(int32_t levels)
{
    // Anything below 1 becomes 0, which OpticalFlowTrack takes as nothing to do. The upper cap
    // matters for memory as well as cost: the lease arrays there hold exactly kMaxFlowLevels
    // entries.
    return levels < 1 ? 0 : std::min(levels, kMaxFlowLevels);
}

float VisionProcessingUtils::OpticalFlowBlendFactor(float blendAmount)
{
    // NaN compares false everywhere and lands on 0 with the negatives.
    const float factor = 1.0f - blendAmount;
    if (!(factor > 0.0f))
        return 0.0f;
    // The test above has already dealt with NaN, so std::min only sees an ordinary positive number
    // here.
    return std::min(factor, kMaxFlowBlend);
}

void VisionProcessingUtils::MotionVectorSize(uint32_t width, uint32_t height, uint32_t& blocksX, uint32_t& blocksY)
{
    // The same two counts size the vector texture and set the dispatch in MotionVectorEstimate,
    // which keeps one thread group per output texel.
    blocksX = ComputeGroups(width, kMotionVectorBlock);
    blocksY = ComputeGroups(height, kMotionVectorBlock);
}

// ---- Pyramids and the coarse-to-fine passes -------------------------------------------

int32_t VisionProcessingUtils::BuildFlowPyramid(D3D11::Texture* frame, int32_t levels, RenderContext& ctx,
                                                D3D11::RenderTargetLease* pyramid)
{
    // Fills pyramid[0] up to the returned count without gaps and leaves the entries behind it
    // empty. The caller's array must have room for the requested levels, and the count may be
    // smaller than requested, so later steps must go by the count.
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || !frame || levels < 1)
        return 0;
    pyramid[0] = HoldVisionTarget(*cache, Greyscale(kFlowGreyscaleScale, frame, ctx, kFlowGreyscaleThreshold));
    if (!pyramid[0])
        return 0;
    int32_t built = 1;
    for (; built < levels; ++built)
    {
        D3D11::Texture* above = FlowTextureOf(pyramid[built - 1]);
        // Halving rounds down, so a side of 1 would become 0 and NewTarget would refuse it. A 5 x
        // 3 level gives 2 x 1, and the pyramid ends there.
        if (above->m_desc.width < 2 || above->m_desc.height < 2)
            break;
        // The smoothed copy is only the downsample's input: it goes back
        // as soon as the level is made.
        const D3D11::RenderTargetLease smoothed = HoldVisionTarget(*cache, Smooth(above, ctx));
        if (!smoothed)
            break;
        // The downsample reads the smoothed copy, not the level above itself, so the unsmoothed
        // level stays available for the flow passes.
        pyramid[built] = HoldVisionTarget(*cache, PyrDownsample(FlowTextureOf(smoothed), ctx, kFlowPyramidMode));
        if (!pyramid[built])
            break;
    }
    // A level that could not be made is not counted, as every break leaves before the increment.
    return built;
}

// Clears the three flow slots, which UnbindInputs does not touch. The effect is shared, so a
// texture left here would still be set for its next user after going back to the cache.
void VisionProcessingUtils::UnbindFlowInputs()
{
    SetTexture("CURRENTDELTATEXTURE", nullptr);
    SetTexture("PYRAMIDTEXTURE", nullptr);
    SetTexture("PREVPYRAMIDTEXTURE", nullptr);
}

// Works from the smallest level to level 0, each pass refining the flow of the one before. Both
// arrays must hold at least the given number of filled leases, since their textures are used
// without a check. The result has the size of level 0, and the caller becomes its owner.
D3D11::RenderTarget* VisionProcessingUtils::RunFlowLevels(D3D11::RenderTargetLease* current,
                                                          D3D11::RenderTargetLease* previous, int32_t levels,
                                                          const char* coarsest, const char* finer, bool bindScaling,
                                                          RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!cache || levels < 1)
        return nullptr;
    // Level 0 of the current frame is the reference that the scaling of each level is measured
    // against.
    const float baseWidth = float(FlowTextureOf(current[0])->m_desc.width);
    D3D11::RenderTargetLease flow;
    // With three levels the order is 2, 1, 0.
    for (int32_t level = levels - 1; level >= 0; --level)
    {
        D3D11::Texture* image = FlowTextureOf(current[level]);
        const uint32_t width = image->m_desc.width;
        const uint32_t height = image->m_desc.height;
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format(kFlowFormat), 1);
        // Giving up midway is clean for the effect: the previous pass has already cleared its
        // slots, and the lease of the coarser flow ends with this scope.
        if (!next)
            return nullptr;
        // On the first pass the flow is still empty and null is bound. From then on this is the
        // result of the next coarser level.
        SetTexture("CURRENTDELTATEXTURE", FlowTextureOf(flow));
        SetTexture("PYRAMIDTEXTURE", image);
        SetTexture("PREVPYRAMIDTEXTURE", FlowTextureOf(previous[level]));
        m_selectedEffect->SetParam("OPTICALFLOWLEVEL", level);
        // The scaling is the level's width relative to level 0: 160 pixels against 640 gives 0.25.
        // It is bound only for the techniques that ask for it through the flag.
        if (bindScaling)
            m_selectedEffect->SetParam("OPTICALFLOWSCALING", float(width) / baseWidth);
        // Only the first pass finds no flow and uses the coarsest technique, also when a single
        // level makes it the last pass.
        DrawInto(next, flow ? finer : coarsest, ctx);
        // The slots must be cleared before the move below, which gives up the texture that was
        // just read as the coarser flow.
        UnbindFlowInputs();
        // The coarser flow goes back now that the finer one holds it.
        flow = std::move(next);
    }
    // Detach keeps the lease from returning the result to the cache when this function ends.
    return flow.Detach();
}

// ---- Estimators ------------------------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::OpticalFlowTrack(D3D11::Texture* current, D3D11::Texture* previous,
                                                             int32_t levels, RenderContext& ctx)
{
    const int32_t wanted = OpticalFlowLevels(levels);
    if (!GetShader() || !current || !previous || wanted < 1)
        return nullptr;
    D3D11::RenderTargetLease currentPyramid[kMaxFlowLevels];
    D3D11::RenderTargetLease previousPyramid[kMaxFlowLevels];
    // The two frames may differ in size or run out of targets at different points, and
    // RunFlowLevels indexes both arrays together. If one pyramid has 4 levels and the other 3,
    // only 3 are used. A count of 0 makes RunFlowLevels return null.
    const int32_t built = std::min(BuildFlowPyramid(current, wanted, ctx, currentPyramid),
                                   BuildFlowPyramid(previous, wanted, ctx, previousPyramid));
    return RunFlowLevels(currentPyramid, previousPyramid, built, "OpticalFlowTrack0", "OpticalFlowTrack", true, ctx);
}

D3D11::RenderTarget* VisionProcessingUtils::OpticalFlowSimple(D3D11::Texture* current, D3D11::Texture* previous,
                                                              RenderContext& ctx)
{
    if (!GetShader() || !current || !previous)
        return nullptr;
    D3D11::RenderTargetLease currentPyramid[kSimpleFlowLevels];
    D3D11::RenderTargetLease previousPyramid[kSimpleFlowLevels];
    // The depth is fixed here, but small frames can still yield fewer levels, so the smaller count
    // decides as in OpticalFlowTrack.
    const int32_t built = std::min(BuildFlowPyramid(current, kSimpleFlowLevels, ctx, currentPyramid),
                                   BuildFlowPyramid(previous, kSimpleFlowLevels, ctx, previousPyramid));
    return RunFlowLevels(currentPyramid, previousPyramid, built, "OpticalFlowSimple0", "OpticalFlowSimple", false,
                         ctx);
}

// Runs as a compute dispatch instead of a draw, so it bypasses DrawInto and has to clear its own
// bindings. The block grid follows the current frame alone; the previous frame's size is not
// compared.
D3D11::Texture* VisionProcessingUtils::MotionVectorEstimate(D3D11::Texture* current, D3D11::Texture* previous,
                                                            RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = VisionCacheOf(ctx);
    if (!shader || !current || !previous || !cache)
        return nullptr;
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    MotionVectorSize(current->m_desc.width, current->m_desc.height, blocksX, blocksY);
    const Platform::Gpu::Format format = Platform::Gpu::Format(kMotionVectorFormat);
    D3D11::Texture* vectors = cache->GetTexture(blocksX, blocksY, format, format, 1, true, format);
    if (!vectors)
        return nullptr;
    SetTexture("INPUTTEXTURE", current);
    SetTexture("PREVPYRAMIDTEXTURE", previous);
    shader->SetWritable("RWMOTIONVECTORTEXTURE", vectors);
    if (SelectTechnique(*shader, "MotionVectorEstimate"))
    {
        ComputeProfileLabel section("MotionVectorEstimate");
        shader->Dispatch(ctx, blocksX, blocksY, 1);
    }
    // D3D11 does not let a texture be written and read through bindings at the same time, so the
    // writable slot is emptied before a caller reads the vectors. The inputs are cleared whether
    // or not the technique was found.
    shader->SetWritable<D3D11::Texture>("RWMOTIONVECTORTEXTURE", nullptr);
    SetTexture("INPUTTEXTURE", nullptr);
    SetTexture("PREVPYRAMIDTEXTURE", nullptr);
    return vectors;
}

// ---- Blending and speed images --------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::BlendOpticalFlow(float blendAmount, D3D11::Texture* newFlow,
                                                             D3D11::Texture* previousFlow, float threshold,
                                                             RenderContext& ctx)
{
    if (!GetShader() || !newFlow)
        return nullptr;
    // The result takes the size and format of the new flow. The previous flow is optional, and
    // null simply leaves its slot empty.
    D3D11::RenderTarget* target =
        NewTarget(ctx, newFlow->m_desc.width, newFlow->m_desc.height, FlowFormatOf(newFlow));
    if (!target)
        return nullptr;
    SetTexture("PYRAMIDTEXTURE", newFlow);
    SetTexture("PREVPYRAMIDTEXTURE", previousFlow);
    m_selectedEffect->SetParam("OPTICALFLOWBLEND", OpticalFlowBlendFactor(blendAmount));
    m_selectedEffect->SetParam("THRESHOLD", threshold);
    DrawInto(target, "BlendOpticalFlow", ctx);
    // DrawInto clears only the common input slots, so the flow slots need this call.
    UnbindFlowInputs();
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::GetVelocityAngleMagnitude(float resultScale, D3D11::Texture* flow,
                                                                      RenderContext& ctx)
{
    if (!GetShader() || !flow)
        return nullptr;
    // The format is fixed here, while GetVelocityMagnitudes leaves it to its caller.
    D3D11::RenderTarget* target = NewTarget(ctx, flow->m_desc.width, flow->m_desc.height, kVelocityAngleFormat);
    if (!target)
        return nullptr;
    SetTexture("CURRENTDELTATEXTURE", flow);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    DrawInto(target, "GetVelocityAngleMagnitude", ctx);
    UnbindFlowInputs();
    return target;
}

D3D11::RenderTarget* VisionProcessingUtils::GetVelocityMagnitudes(float resultScale, D3D11::Texture* flow,
                                                                  uint32_t format, RenderContext& ctx)
{
    if (!GetShader() || !flow)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, flow->m_desc.width, flow->m_desc.height, format);
    if (!target)
        return nullptr;
    SetTexture("CURRENTDELTATEXTURE", flow);
    m_selectedEffect->SetParam("RESULTSCALE", resultScale);
    DrawInto(target, "GetVelocityMagnitudes", ctx);
    UnbindFlowInputs();
    return target;
}

// ---- Resampling along a flow ----------------------------------------------------------

D3D11::RenderTarget* VisionProcessingUtils::Retime(D3D11::Texture* frame, D3D11::Texture* previous,
                                                   D3D11::Texture* flow, float alpha, RenderContext& ctx)
{
    // Only the frame is required. A null previous frame or flow is bound as null and the draw
    // still takes place.
    if (!GetShader() || !frame)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, frame->m_desc.width, frame->m_desc.height, FlowFormatOf(frame));
    if (!target)
        return nullptr;
    SetTexture("INPUTTEXTURE", frame);
    SetTexture("PREVPYRAMIDTEXTURE", previous);
    SetTexture("CURRENTDELTATEXTURE", flow);
    m_selectedEffect->SetParam("ALPHA", alpha);
    DrawInto(target, "Retime", ctx);
    // Together with the clearing inside DrawInto this empties all three textures set above.
    UnbindFlowInputs();
    return target;
}

// Same inputs and clean-up as Retime, plus a jitter seed derived from the context's time. At a
// time of 0.51 the product is 122.4 and the seed 122, so equal times give equal jitter.
D3D11::RenderTarget* VisionProcessingUtils::MotionBlur(D3D11::Texture* frame, D3D11::Texture* previous,
                                                       D3D11::Texture* flow, float alpha, RenderContext& ctx)
{
    if (!GetShader() || !frame)
        return nullptr;
    D3D11::RenderTarget* target = NewTarget(ctx, frame->m_desc.width, frame->m_desc.height, FlowFormatOf(frame));
    if (!target)
        return nullptr;
    SetTexture("INPUTTEXTURE", frame);
    SetTexture("PREVPYRAMIDTEXTURE", previous);
    SetTexture("CURRENTDELTATEXTURE", flow);
    m_selectedEffect->SetParam("ALPHA", alpha);
    // The seed follows the time the effect's "time" parameter receives;
    // truncation keeps it an integer of the frame.
    m_selectedEffect->SetParam("BASERANDOMVALUE", int32_t(ctx.m_time * kMotionBlurSeedRate));
    DrawInto(target, "MotionBlur", ctx);
    UnbindFlowInputs();
    return target;
}

} // namespace Halvenmark::Fwd
