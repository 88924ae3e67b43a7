/*
 * Samples one point of an image with a compute shader and turns its brightness into a modifier
 * value. Each sample is dispatched into a result buffer, copied to the staging buffer of the same
 * ring slot, and read from the slot that the latency mode selects. m_sampleCount drives the slot
 * choice and the start of smoothing, while m_sampledValue carries the result to ApplyToEnvelope.
 */
#include "Fwd/Modifiers/VideoSamplerModifierNode.h"

#include <algorithm>
#include <initializer_list>

#include "Core/Math/Vector.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kVideoSamplerModifierShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

// One element has room for the three floats that Sample reads back.
constexpr uint32_t kElementSize = 16;

} // namespace

VideoSamplerModifierNode::VideoSamplerModifierNode() = default;

VideoSamplerModifierNode::~VideoSamplerModifierNode()
{
    m_shader.Reset();
}

int32_t VideoSamplerModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The video input comes before the base class's inputs, whereas GetEnvelopes puts the base
    // class's entries first; code that uses indices depends on this order.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_videoInput);
    return count + Scenegraph::BaseModifierNode::GetInputs(out + count, capacity - count);
}

int32_t VideoSamplerModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::BaseModifierNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : std::initializer_list<Core::Envelope*>{
             &m_sampleLocationU, &m_sampleLocationV, &m_smoothing, &m_scale, &m_output})
        Scenegraph::AppendBounded(out, capacity, count, envelope);
    return count;
}

void VideoSamplerModifierNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    // An active node outside its time window is reset and still sampled below.
    if (!HasActiveFlag() || !Scenegraph::IsInWindowAt(*this, ctx.m_sceneTime))
        ResetState();
    if (HasActiveFlag())
        Sample(ctx);
}

void VideoSamplerModifierNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    if (HasActiveFlag())
        Sample(ctx);
}

void VideoSamplerModifierNode::ApplyToEnvelope(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* owner,
                                               Core::Envelope* envelope, float ownerLocalTime,
                                               int32_t alternateTime)
{
    // The output envelope carries the unscaled sample, while m_value gets the scaled one: a sample
    // of 0.4 with scale 2 gives 0.4 and 0.8.
    m_output.m_value = m_sampledValue;
    m_output.m_currentValue = m_sampledValue;
    m_value = m_scale.m_currentValue * m_sampledValue;
    Scenegraph::BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

int32_t VideoSamplerModifierNode::ReadSlot(int32_t sampleCount, int32_t latencyMode)
{
    const int32_t written = sampleCount % kRingSize;
    if (latencyMode != kPerformance || sampleCount <= kRingSize)
        return written;
    // At count 10 the sample is written to slot 2 and slot 6 is read, which holds sample 6. Counts
    // up to 8 read the slot just written, so no unwritten slot is ever read.
    return (sampleCount - kPerformanceLag) % kRingSize;
}

bool VideoSamplerModifierNode::CreateBuffers()
{
    // The first result buffer stands for the whole ring, which is why a failure below must clear
    // it.
    if (m_results[0])
        return true;
    for (int32_t i = 0; i < kRingSize; ++i)
    {
        m_results[i] = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        m_readbacks[i] = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!m_results[i]->Create(1, kElementSize, false, true, nullptr) ||
            !m_readbacks[i]->CreateStaging(1, kElementSize))
        {
            // The range includes the pair that has just failed, so the ring is either complete or
            // empty and the next sample can try again.
            for (int32_t j = 0; j <= i; ++j)
                m_results[j] = m_readbacks[j] = nullptr;
            return false;
        }
    }
    return true;
}

void VideoSamplerModifierNode::Sample(Scenegraph::RenderContext& ctx)
{
    if (!m_shader && D3D11::GpuDevice())
        m_shader =
            RenderServices::Current()->SharedEffect("VideoSamplerModifierNode/sharedSamplerShader", kShaderName,
                                                    EmbeddedEffectText::kVideoSamplerModifierShaderSource, nullptr);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!m_shader || !context)
        return;
    D3D11::Texture* texture = m_videoInput.GetTexture(ctx, nullptr, nullptr);
    // Leaving here keeps the last value and does not advance the ring.
    if (!texture || !CreateBuffers())
        return;

    const int32_t slot = m_sampleCount % kRingSize;
    Core::Vector2 uv(m_sampleLocationU.m_currentValue, m_sampleLocationV.m_currentValue);
    // Pixel positions are divided by the texture size: 960 in a texture 1920 wide becomes 0.5. The
    // size tests prevent a division by zero.
    if (m_locationInPixels == 1 && texture->m_desc.width > 0 && texture->m_desc.height > 0)
    {
        uv.x /= float(texture->m_desc.width);
        uv.y /= float(texture->m_desc.height);
    }
    BaseShader& shader = *m_shader;
    shader.SetTechnique(shader.GetTechniqueByName("SampleImage"));
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SOURCEIMAGE"))
        param->Set(texture);
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SAMPLEUV"))
        param->Set(uv);
    SetWritable(shader, "RWDESTBUFFER", m_results[slot].Get());
    DispatchOnImmediateContext(shader, 1, 1, 1);
    // Clearing the parameter keeps the shader from holding on to this slot's buffer after the
    // dispatch.
    SetWritable(shader, "RWDESTBUFFER", nullptr);
    // The CPU cannot map the shader's output buffer, so the result is copied to its staging twin
    // first.
    context->CopyResource(m_readbacks[slot]->m_buffer.Get(), m_results[slot]->m_buffer.Get());

    // Low latency reads the copy just queued, so the lock may wait for the GPU; performance mode
    // trades that wait for an older sample.
    D3D11::StructuredBuffer& readback = *m_readbacks[ReadSlot(m_sampleCount, m_videoSamplerLatencyMode)];
    // If the lock fails, the old value stays but the count still advances.
    if (const auto* colour = static_cast<const float*>(readback.LockRead(true)))
    {
        const float f = 0.33333334f * (colour[0] + colour[1] + colour[2]);
        const float smoothing = m_smoothing.m_currentValue;
        if (smoothing > 0.0f && m_sampleCount > kRingSize)
        {
            // The smoothing amount is the weight of the old value: with 0.75, an old value of 1.0
            // and a new one of 0.2 give 0.8. At 1 the value no longer changes.
            const float e = std::clamp(smoothing, 0.0f, 1.0f);
            m_sampledValue = (1.0f - e) * f + e * m_sampledValue;
        }
        else
        {
            m_sampledValue = f;
        }
        readback.Unlock();
    }
    // Advanced last, because the write slot, the read slot and the smoothing test must all use the
    // same count.
    ++m_sampleCount;
}

} // namespace Halvenmark::Fwd
