#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"

#include <algorithm>
#include <new>

#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

VideoCompressionPostProcess::VideoCompressionPostProcess() = default;

VideoCompressionPostProcess::~VideoCompressionPostProcess()
{
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

uint32_t VideoCompressionPostProcess::GetMaxFrameWords(uint32_t width, uint32_t height)
{
    const uint64_t blocksX = (uint64_t(width) + 3) / 4;
    const uint64_t blocksY = (uint64_t(height) + 3) / 4;
    const uint64_t chromaBlocks = ((uint64_t(width) + 15) / 16) * ((uint64_t(height) + 15) / 16);
    // Per chroma block: its offset, 16 control-word places and a group of
    // at most 1 + 2 x 16 words; per luma block at most 64 bits.
    const uint64_t worst = 8 + blocksY + 50 * chromaBlocks + 2 * blocksX * blocksY;
    const uint64_t words = std::max(blocksX * blocksY * 16, worst);
    return words > UINT32_MAX ? UINT32_MAX : uint32_t(words);
}

int32_t VideoCompressionPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_active, &m_blendAmount, &m_lumaErrorThreshold, &m_chromaErrorThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* VideoCompressionPostProcess::GetBuiltInShader()
{
    return m_builtInShader.Get();
}

BaseShader* VideoCompressionPostProcess::GetEffect()
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    return m_shader;
}

D3D11::StructuredBuffer* VideoCompressionPostProcess::EncodeFrame(RenderContext&, D3D11::Texture*)
{
    if (!GetEffect())
        return nullptr;
    return nullptr;
}

D3D11::RenderTarget* VideoCompressionPostProcess::DecodeFrame(RenderContext&, D3D11::StructuredBuffer*, uint32_t,
                                                               uint32_t)
{
    if (!GetEffect())
        return nullptr;
    return nullptr;
}

void VideoCompressionPostProcess::Render(D3D11::RenderTarget*&, RenderContext&)
{
}

void VideoCompressionPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, false);
}

Core::BaseNode* VideoCompressionPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(VideoCompressionPostProcess));
    return memory ? new (memory) VideoCompressionPostProcess() : nullptr;
}

} // namespace Halvenmark::Fwd
