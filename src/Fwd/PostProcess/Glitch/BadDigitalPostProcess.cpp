/*
 * Turns break positions and a repeat length given as fractions of a line into whole pixels, and
 * hands them to the line passes with a threshold and a running seed. Render sets these variables
 * first and then calls RenderLines, which adds the image size and runs the passes. The frame
 * counter carries over from one render to the next.
 */
#include "Fwd/PostProcess/Glitch/BadDigitalPostProcess.h"

#include <new>

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kBadDigitalShader;
extern const size_t kBadDigitalShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

BadDigitalPostProcess::LineParameters BadDigitalPostProcess::ParametersFor(uint32_t lineLength, float posMin,
                                                                           float posMax, float maxRepeat)
{
    // The casts drop the fraction: a line of 1920 pixels with 0.25, 0.75 and 0.125 gives 480, 1440
    // and 240.
    const float length = float(lineLength);
    // A repeat length of 0 reaches the effect as 0, which breaks nothing
    // rather than taking a remainder by 0.
    return {int32_t(length * posMin), int32_t(length * posMax), int32_t(length * maxRepeat)};
}

BadDigitalPostProcess::BadDigitalPostProcess()
{
    UseClassWideEffect("BadDigitalPostProcess/builtInShader", EmbeddedEffectBlob::kBadDigitalShader,
                       EmbeddedEffectBlob::kBadDigitalShaderSize);
}

BadDigitalPostProcess::~BadDigitalPostProcess() = default;

int32_t BadDigitalPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_breakThreshold, &m_breakPosMin, &m_breakPosMax, &m_maxRepeatLength})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::BaseNode* BadDigitalPostProcess::CreateClone()
{
    // The clone starts with default envelopes and a counter of 0, since nothing of this node is
    // copied here.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(BadDigitalPostProcess));
    return memory ? new (memory) BadDigitalPostProcess() : nullptr;
}

void BadDigitalPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!BeginRender() || !inOut)
        return;
    BaseShader& shader = *m_shader;
    // Rows take their fractions of the width and columns of the height, so 0.5 at 1920 x 1080 is
    // pixel 960 or 540.
    const LineParameters line =
        ParametersFor(LineLength(m_direction, inOut->m_desc.width, inOut->m_desc.height),
                      m_breakPosMin.m_currentValue, m_breakPosMax.m_currentValue, m_maxRepeatLength.m_currentValue);
    SetFloat(shader, "BREAKTHRESHOLD", m_breakThreshold.m_currentValue);
    SetInt(shader, "MINEFFECTPIXEL", line.minEffectPixel);
    SetInt(shader, "MAXEFFECTPIXEL", line.maxEffectPixel);
    SetInt(shader, "MAXREPEATLENGTH", line.maxRepeatLength);
    SetInt(shader, "BASERANDOMSEED", m_frameCounter);
    // A render that stops before the passes keeps its seed for the next one.
    if (RenderLines(inOut, ctx))
        ++m_frameCounter;
}

} // namespace Halvenmark::Fwd
