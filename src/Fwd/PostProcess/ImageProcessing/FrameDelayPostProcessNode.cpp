#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"

#include <memory>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace FrameDelayDetail {

constexpr float kActiveThreshold = 0.1f;

} // namespace FrameDelayDetail

FrameDelayPostProcessNode::FrameDelayPostProcessNode() : m_delayFrames(kMaxDelayFrames)
{
}

FrameDelayPostProcessNode::~FrameDelayPostProcessNode() = default;

Core::BaseNode* FrameDelayPostProcessNode::CreateClone()
{
    return new FrameDelayPostProcessNode();
}

void FrameDelayPostProcessNode::ResetState()
{
    BaseImagePostProcessNode::ResetState();
    for (uint32_t i = 0; i < kMaxDelayFrames; ++i)
        ReleaseDelayFrame(i);
}

int32_t FrameDelayPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseImagePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_numDelayFrames);
    return count;
}

uint32_t FrameDelayPostProcessNode::DelayCount(float numDelayFrames)
{
    if (!(numDelayFrames > 0.0f))
        return 0;
    if (numDelayFrames >= float(kMaxDelayFrames))
        return kMaxDelayFrames;
    return uint32_t(numDelayFrames);
}

D3D11::Texture* FrameDelayPostProcessNode::GetDelayFrameTexture(uint32_t index) const
{
    if (index >= m_delayFrames.size())
        return nullptr;
    const DelayFrame& frame = m_delayFrames[index];
    if (frame.target)
        return frame.target->m_texture.Get();
    return frame.texture.Get();
}

void FrameDelayPostProcessNode::ReleaseDelayFrame(uint32_t index)
{
    if (index >= m_delayFrames.size())
        return;
    m_delayFrames[index].target.Reset();
    m_delayFrames[index].texture.Reset();
}

uint32_t FrameDelayPostProcessNode::StoredFrameCount() const
{
    uint32_t stored = 0;
    for (const DelayFrame& frame : m_delayFrames)
        stored += (frame.target || frame.texture) ? 1u : 0u;
    return stored;
}

void FrameDelayPostProcessNode::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    if (!HasActiveFlag() || m_active.m_currentValue < FrameDelayDetail::kActiveThreshold)
        return;
    D3D11::RenderTargetCache* const cache = VisionCacheOf(ctx);
    if (!inOut || !inOut->m_texture || !cache)
        return;
    m_delayFrameCount = DelayCount(m_numDelayFrames.m_currentValue);
    const uint32_t count = m_delayFrameCount;
    if (count == 0)
    {
        for (uint32_t i = 0; i < kMaxDelayFrames; ++i)
            ReleaseDelayFrame(i);
        return;
    }
    D3D11::RenderTargetLease output = TakeOldest(count, *cache, ctx);
    Shift(count);
    if (m_bufferFormat == kStoreGreyscale)
        StoreGreyscale(inOut, output, *cache, ctx);
    else if (m_bufferFormat == kStoreCompressed)
        StoreCompressed(inOut, output, *cache, ctx);
    else
        StoreColour(inOut, output, *cache, ctx);
}

D3D11::RenderTargetLease FrameDelayPostProcessNode::TakeOldest(uint32_t count, D3D11::RenderTargetCache& cache,
                                                               RenderContext& ctx)
{
    DelayFrame& oldest = m_delayFrames[count - 1];
    if (m_bufferFormat == kStoreRGBA && oldest.target)
        return std::move(oldest.target);
    D3D11::RenderTargetLease output;
    if (D3D11::Texture* texture = GetDelayFrameTexture(count - 1))
    {
        output = cache.LeaseRenderTarget(texture->m_desc.width, texture->m_desc.height,
                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (output && m_bufferFormat == kStoreGreyscale)
            m_visionUtils.CopyTargetFromR8Greyscale(output.Get(), texture, ctx);
        else if (output)
            m_visionUtils.CopyTarget(output.Get(), texture, ctx, false, false);
    }
    ReleaseDelayFrame(count - 1);
    return output;
}

void FrameDelayPostProcessNode::Shift(uint32_t count)
{
    for (uint32_t i = count - 1; i < kMaxDelayFrames; ++i)
        ReleaseDelayFrame(i);
    for (uint32_t i = count - 1; i > 0; --i)
    {
        m_delayFrames[i].target = std::move(m_delayFrames[i - 1].target);
        m_delayFrames[i].texture = std::move(m_delayFrames[i - 1].texture);
    }
}

void FrameDelayPostProcessNode::StoreColour(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output,
                                            D3D11::RenderTargetCache& cache, RenderContext& ctx)
{
    if (!output)
    {
        // Nothing old enough yet: the image passes through and a copy is
        // kept.
        m_delayFrames[0].target = m_visionUtils.CopyToNewTarget(inOut->m_texture.Get(), ctx);
        return;
    }
    // The layer's own image goes into the register uncopied and the oldest
    // frame takes its place in the chain.
    m_delayFrames[0].target = D3D11::RenderTargetLease(cache, cache.m_renderTargets, inOut);
    inOut = output.Detach();
}

void FrameDelayPostProcessNode::StoreGreyscale(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output,
                                               D3D11::RenderTargetCache& cache, RenderContext& ctx)
{
    D3D11::Texture* const input = inOut->m_texture.Get();
    DelayFrame& newest = m_delayFrames[0];
    newest.target =
        cache.LeaseRenderTarget(input->m_desc.width, input->m_desc.height, Platform::Gpu::Format::R8_Unorm, 1);
    if (newest.target)
        m_visionUtils.GreyscaleInto(newest.target.Get(), input, ctx, 1.0f, 0.0f);
    if (!output && newest.target)
    {
        // Until the register fills, the current frame is shown in grey.
        output = cache.LeaseRenderTarget(input->m_desc.width, input->m_desc.height,
                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (output)
            m_visionUtils.CopyTargetFromR8Greyscale(output.Get(), newest.target->m_texture.Get(), ctx);
    }
    if (output)
        ReplaceChainImage(cache, inOut, output);
}

void FrameDelayPostProcessNode::StoreCompressed(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output,
                                                D3D11::RenderTargetCache& cache, RenderContext& ctx)
{
    D3D11::Texture* const input = inOut->m_texture.Get();
    const uint32_t width = CompressedSide(input->m_desc.width);
    const uint32_t height = CompressedSide(input->m_desc.height);
    if (!m_compressor)
        m_compressor = std::make_unique<DXTCompressionPostProcess>();
    // The compressor wants a source of the padded size: the image keeps its
    // pixels at the top left and the padding stays transparent black.
    D3D11::RenderTargetLease padded;
    D3D11::Texture* source = input;
    if (width != input->m_desc.width || height != input->m_desc.height)
    {
        padded = cache.LeaseRenderTarget(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (padded)
        {
            padded->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            const VisionRect whole{0, 0, int32_t(input->m_desc.width), int32_t(input->m_desc.height)};
            m_visionUtils.CopyRegion(padded.Get(), input, whole, whole, ctx);
            source = padded->m_texture.Get();
        }
    }
    D3D11::TextureLease blocks = cache.LeaseTexture(width, height, Platform::Gpu::Format::BC1_Unorm,
                                                    Platform::Gpu::Format::BC1_Unorm, 1, false,
                                                    Platform::Gpu::Format::Unknown);
    if (blocks && m_compressor->CompressDXT1(blocks.Get(), source, ctx, false))
        m_delayFrames[0].texture = std::move(blocks);
    if (output)
        ReplaceChainImage(cache, inOut, output);
}

} // namespace Halvenmark::Fwd
