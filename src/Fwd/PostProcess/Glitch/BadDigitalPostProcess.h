#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glitch/LineGlitchPostProcess.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A broken digital signal: inside a stretch of every row or column the
// line now and then skips ahead or repeats a pixel for a random length.
// The breaks come from a hash of the line's index, so the same settings
// break an image the same way every frame.
class BadDigitalPostProcess : public LineGlitchPostProcess
{
public:
    static constexpr const char* kEffectName = "BadDigitalShader";

    // The line-pass variables of one render, for lines of `lineLength`.
    struct LineParameters
    {
        int32_t minEffectPixel = 0;
        int32_t maxEffectPixel = 0;
        int32_t maxRepeatLength = 0;
    };
    static LineParameters ParametersFor(uint32_t lineLength, float posMin, float posMax, float maxRepeat);

    BadDigitalPostProcess();
    ~BadDigitalPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using LineGlitchPostProcess::Render;
    // "Active", "Blend Amount", "Break Threshold", "Break Pos Min",
    // "Break Pos Max", "Max Repeat Length".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_breakThreshold{"Break Threshold", 0.0f};
    Scenegraph::Envelope m_breakPosMin{"Break Pos Min", 0.0f};
    Scenegraph::Envelope m_breakPosMax{"Break Pos Max", 0.0f};
    Scenegraph::Envelope m_maxRepeatLength{"Max Repeat Length", 0.0f};
    // Passed to the effect as "BASERANDOMSEED"; grows by one every render
    // that reaches the passes.
    int32_t m_frameCounter = 0;
};

} // namespace Halvenmark::Fwd
