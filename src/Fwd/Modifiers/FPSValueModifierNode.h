#pragma once

#include <functional>

#include "Core/System/Timer.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Fwd {

// The measured frame rate, or the CPU or GPU frame time in milliseconds,
// each the mean of the last ten frames.
class FPSValueModifierNode : public Scenegraph::BaseModifierNode
{
public:
    enum FPSCounterMode : int32_t
    {
        FramesPerSecond = 0,
        CPUMilliseconds = 1,
        GPUMilliseconds = 2,
    };
    static constexpr int32_t kSamples = 10;

    explicit FPSValueModifierNode(const Core::PerformanceClock& clock = Core::PerformanceClock::GetDefault());

    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ApplyToEnvelope(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* owner, Core::Envelope* envelope,
                         float ownerLocalTime, int32_t alternateTime) override;

    // One measurement of the frame: the timer's frame time and the device's
    // GPU rate into the rings, then the output.
    void Measure(Scenegraph::TransformState& ctx);

    int32_t m_sampleCount = 0;
    int32_t m_mode = FramesPerSecond;
    double m_cpuFrameTimes[kSamples] = {};
    double m_gpuFrameTimes[kSamples] = {};
    Core::Timer m_timer;
    float m_output = 0.0f;
    // Where the GPU frame rate comes from; empty: the process's render
    // device (0 without one).
    std::function<double()> m_gpuFrameRate;

private:
    double GPUFrameRate() const;
};

} // namespace Halvenmark::Fwd
