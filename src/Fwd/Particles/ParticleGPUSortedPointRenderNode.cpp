/*
 * Turns the settings of a sorted point renderer into draw parameters and decides whether it draws
 * in a pass. The constructor makes two jobs that point back at the node, and the destructor cuts
 * that link. The static rules keep no state and build on each other: the result of FrameCount is
 * the limit for EndFrame, whose result in turn limits LoopFrame.
 */
#include "Fwd/Particles/ParticleGPUSortedPointRenderNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Base/Ref.h"

namespace Halvenmark::Fwd {

ParticleGPUSortedPointRenderNode::ParticleGPUSortedPointRenderNode()
{
    m_preRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPURenderNodePreRender(this));
    m_postLightingRender = Core::MakeRefAdopted<RenderJob>(new ParticleGPURenderNodePostLightingRender(this));
    m_requiresPreRender = true;
}

ParticleGPUSortedPointRenderNode::~ParticleGPUSortedPointRenderNode()
{
    // A render list may still hold a job for the rest of the frame: it must
    // not reach back into a renderer that is gone.
    static_cast<ParticleGPURenderNodePreRender*>(m_preRender.Get())->m_node = nullptr;
    // The cast relies on the constructor having stored this job type here; changing the type there
    // means changing it here too.
    static_cast<ParticleGPURenderNodePostLightingRender*>(m_postLightingRender.Get())->m_node = nullptr;
}

int32_t ParticleGPUSortedPointRenderNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The base's envelopes come first and count carries on from them, so an envelope added at the
    // end of the list keeps the earlier order.
    int32_t count = ParticleGPURenderNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_particleSize,      &m_particleXScale,       &m_particleYScale,        &m_particleAlpha,
          &m_visible,           &m_particleUseAmount,    &m_shadowParticleSize,    &m_shadowParticleAlpha,
          &m_blurMipLevels,     &m_dofAmount,            &m_scaleOverTime,         &m_rotation,
          &m_rotationRandomness, &m_sizeRandomness,      &m_screenSizeMin,         &m_screenSizeMax,
          &m_randomiseDofAmount, &m_depthBias,           &m_curvature,             &m_motionBlurAmount,
          &m_textureAnimationRate, &m_volumetricShadowAlpha, &m_textureAnimationEndFrame,
          &m_textureAnimationLoopFrame})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUSortedPointRenderNode::RendersInPass(int32_t passId) const
{
    // The shadow setting adds this pass without an entry in m_passes; with it off, the pass list
    // still decides.
    if (passId == kShadowPass && m_castShadows)
        return true;
    return ParticleGPURenderNode::RendersInPass(passId);
}

float ParticleGPUSortedPointRenderNode::DrawTimeDelta(float timeStep)
{
    // The negated test also catches NaN, for which >= is false, so such a step becomes the
    // minimum.
    if (!(timeStep >= kMinTimeDelta))
        return kMinTimeDelta;
    return std::min(timeStep, kMaxTimeDelta);
}

ParticleGPUSortedPointRenderNode::Float2 ParticleGPUSortedPointRenderNode::SizeLimits(float minSize, float maxSize,
                                                                                      float masterSize, bool inPixels,
                                                                                      uint32_t width, uint32_t height)
{
    Float2 limits{minSize, maxSize};
    if (inPixels && width > 0 && height > 0)
    {
        limits.x /= static_cast<float>(width);
        limits.y /= static_cast<float>(height);
    }
    limits.x *= masterSize;
    limits.y *= masterSize;
    return limits;
}

int32_t ParticleGPUSortedPointRenderNode::FrameCount(bool animation, bool textured, int32_t framesX, int32_t framesY)
{
    // The product is taken in 64 bits: 65536 by 65536 would overflow 32 bits, and here it ends as
    // INT32_MAX. A 4 by 4 sheet gives 16, or 1 when animation or texture is off.
    const int64_t frames = int64_t(framesX) * framesY;
    return animation && textured && frames > 1 ? static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)) : 1;
}

int32_t ParticleGPUSortedPointRenderNode::EndFrame(float value, int32_t frameCount)
{
    // Drops the fraction, then limits the value to 0..frameCount, the count itself included: with
    // 16 frames, 7.9 gives 7 and 20 gives 16.
    const float whole = std::trunc(value);
    return static_cast<int32_t>(std::clamp(whole, 0.0f, static_cast<float>(std::max(frameCount, 0))));
}

int32_t ParticleGPUSortedPointRenderNode::LoopFrame(float value, int32_t endFrame)
{
    // The loop frame stays below the end frame: with an end of 7, a value of 9 gives 6. An end of
    // 0 or 1 leaves only frame 0.
    const float whole = std::trunc(value);
    return static_cast<int32_t>(std::clamp(whole, 0.0f, static_cast<float>(std::max(endFrame - 1, 0))));
}

float ParticleGPUSortedPointRenderNode::FractionToUse(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

bool ParticleGPUSortedPointRenderNode::DrawsAnything() const
{
    return (m_renderGeometryType == 0 || m_renderGeometryType == 1) && m_visible.m_currentValue >= kMinVisible &&
           m_particleUseAmount.m_currentValue > 0.0f;
}

} // namespace Halvenmark::Fwd
