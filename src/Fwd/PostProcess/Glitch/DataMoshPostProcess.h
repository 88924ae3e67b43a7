#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/LineGlitchPostProcess.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Pixel sorting: along every row or column, each run of pixels whose
// brightness reaches the threshold is sorted by brightness, so bright areas
// turn into streaks of graded colour. Runs of 32 pixels or more are sampled
// at 32 places, sorted and stretched back over the run.
class DataMoshPostProcess : public LineGlitchPostProcess
{
public:
    static constexpr const char* kEffectName = "DatamoshShader";
    static constexpr uint32_t kSortSamples = 32;

    DataMoshPostProcess();
    ~DataMoshPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using LineGlitchPostProcess::Render;
    // "Active", "Blend Amount", "Brightness Threshold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_brightnessThreshold{"Brightness Threshold", 0.0f};
};

} // namespace Halvenmark::Fwd
