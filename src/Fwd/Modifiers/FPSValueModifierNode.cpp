/*
 * Measures frame times and publishes a smoothed rate or duration as a modifier value. Update and
 * SubmitRenderJobs compete for a single measurement per frame, which goes into two parallel rings;
 * the mean is kept in m_output until ApplyToEnvelope stores it.
 */
#include "Fwd/Modifiers/FPSValueModifierNode.h"

#include <algorithm>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

// GPU rates below this count as this, so the frame time stays finite.
constexpr double kRateFloor = 0.00001;

} // namespace

FPSValueModifierNode::FPSValueModifierNode(const Core::PerformanceClock& clock) : m_timer(true, clock) {}

double FPSValueModifierNode::GPUFrameRate() const
{
    if (m_gpuFrameRate)
        return m_gpuFrameRate();
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    return device ? device->GetAverageGPUFrameRate() : 0.0;
}

void FPSValueModifierNode::Measure(Scenegraph::TransformState& ctx)
{
    // Runs before the time step test, so the timer also advances on frames that add no sample.
    m_timer.Update();
    if (ctx.m_timeStep != 0.0f)
    {
        // Once ten samples exist the oldest is overwritten: sample 12 goes to slot 2.
        const int32_t slot = m_sampleCount % kSamples;
        m_cpuFrameTimes[slot] = m_timer.GetFrameTime();
        m_gpuFrameTimes[slot] = 1.0 / std::max(GPUFrameRate(), kRateFloor);
        ++m_sampleCount;
    }
    // Until the rings are full, only the slots already written count towards the mean.
    const int32_t n = std::min(m_sampleCount, kSamples);
    double a = 0.0;
    double b = 0.0;
    for (int32_t i = 0; i < n; ++i)
    {
        a += m_cpuFrameTimes[i];
        b += m_gpuFrameTimes[i];
    }
    if (n > 0)
    {
        a /= n;
        b /= n;
    }
    switch (m_mode)
    {
    case CPUMilliseconds: m_output = static_cast<float>(a * 1000.0); break;
    case GPUMilliseconds: m_output = static_cast<float>(b * 1000.0); break;
    // This inverts the mean time rather than averaging rates: frames of 10 ms and 30 ms give 50,
    // not 66.7. With no samples the output is 0.
    case FramesPerSecond: m_output = a > 0.0 ? static_cast<float>(1.0 / a) : 0.0f; break;
    default: break;
    }
}

void FPSValueModifierNode::Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    BaseModifierNode::Update(ctx, rm);
    // The node pass and the render visit both reach the node; one of them
    // measures, so the timer sees whole frames.
    if (HasActiveFlag() && BeginFrameStep(ctx))
        Measure(ctx);
}

void FPSValueModifierNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    if (HasActiveFlag() && BeginFrameStep(ctx))
        Measure(ctx);
}

void FPSValueModifierNode::ApplyToEnvelope(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* owner,
                                           Core::Envelope* envelope, float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // The value must be stored before the base class applies it to the envelope.
    StoreValue(m_output);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Fwd
