/*
 * Sets a brightness threshold and leaves the rest of the work to RenderLines, which copies the
 * image to a scratch texture, runs the line pass on it and draws the result. The node keeps no
 * state of its own between renders.
 */
#include "Fwd/PostProcess/Glitch/DataMoshPostProcess.h"

#include <new>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDatamoshShader;
extern const size_t kDatamoshShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

DataMoshPostProcess::DataMoshPostProcess()
{
    UseClassWideEffect("DataMoshPostProcess/builtInShader", EmbeddedEffectBlob::kDatamoshShader,
                       EmbeddedEffectBlob::kDatamoshShaderSize);
}

DataMoshPostProcess::~DataMoshPostProcess() = default;

int32_t DataMoshPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // Comes after the base's entries, so their positions do not depend on it.
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_brightnessThreshold);
    return count;
}

Core::BaseNode* DataMoshPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DataMoshPostProcess));
    return memory ? new (memory) DataMoshPostProcess() : nullptr;
}

void DataMoshPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!BeginRender())
        return;
    // Set before RenderLines, whose dispatches read it. RenderLines also checks the image, and its
    // result is dropped because nothing here depends on whether the passes ran.
    SetFloat(*m_shader, "BRIGHTNESSTHRESHOLD", m_brightnessThreshold.m_currentValue);
    (void)RenderLines(inOut, ctx);
}

} // namespace Halvenmark::Fwd
