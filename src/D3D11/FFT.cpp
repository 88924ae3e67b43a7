/*
 * Wraps FFTTransform for callers that work with raw buffers: it fills in the description,
 * allocates the scratch buffers the transform asks for and clears the compute bindings after use.
 * Create does all of this in one go, after which either direction can run any number of times
 * until Release.
 */
#include "D3D11/FFT.h"

#include <array>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform::Gpu;

// A size of 1 × 1 is refused, as there is nothing to transform. If Precompute fails, the transform
// stays set, so Release has to come before another Create.
bool FFT::Create(uint32_t width, uint32_t height)
{
    if (m_transform)
    {
        HM_WARNING() << "Already created FFT.";
        return false;
    }
    m_width = width;
    m_height = height;
    m_depth = 0;
    uint32_t dimensions = 0;
    if (height > 1)
        dimensions = 2;
    else if (width > 1)
        dimensions = 1;
    else
    {
        HM_WARNING() << "Failed to create FFT - invalid dimension count.";
        return false;
    }
    m_desc = FFTDesc{};
    m_desc.dimensionCount = dimensions;
    m_desc.elementLengths[0] = width;
    m_desc.elementLengths[1] = height;
    m_desc.elementLengths[2] = 0;
    // One bit per transformed axis: 1 for the width alone, 3 for width and height.
    m_desc.dimensionMask = dimensions == 1 ? 1u : 3u;
    m_desc.dataType = FFTDataType::Complex;
    m_transform = FFTTransform::Create(m_desc, &m_bufferInfo);
    if (!m_transform)
    {
        HM_WARNING() << "Failed to create FFT.";
        return false;
    }
    return Precompute();
}

bool FFT::Precompute()
{
    if (!m_transform)
    {
        HM_WARNING() << "FFT not inited.";
        return false;
    }
    m_transform->SetForwardScale(1.0f);
    // Replaces the 1 / (width × height) that FFTTransform::Create sets, which leaves the inverse
    // unnormalised. For 8 × 4 elements a round trip returns the input times 32.
    m_transform->SetInverseScale(1.0f);
    std::array<UnorderedAccessView*, kFFTMaxBuffers> views{};
    for (uint32_t i = 0; i < kFFTMaxBuffers; ++i)
    {
        m_tempBuffers[i] = nullptr;
        if (i >= m_bufferInfo.tempBufferCount)
            continue;
        Core::Ref<RawBuffer> buffer = Core::MakeRefAdopted(new RawBuffer);
        // A size beyond 32 bits of bytes is left uncreated and refused below.
        const uint64_t bytes = uint64_t(m_bufferInfo.tempBufferFloats[i]) * 4;
        if (bytes <= 0xFFFFFFFFull && buffer->Create(uint32_t(bytes), true, false))
            views[i] = buffer->m_unorderedAccessView.Get();
        // Stored even when its creation failed: the view then stays null, and
        // AttachBuffersAndPrecompute refuses it.
        m_tempBuffers[i] = buffer;
    }
    if (!m_transform->AttachBuffersAndPrecompute(m_bufferInfo.tempBufferCount, views.data(), 0, nullptr))
    {
        HM_WARNING() << "Failed to precompute FFT.";
        return false;
    }
    return true;
}

// A buffer still bound for unordered access cannot be read through a shader resource view at the
// same time, so the slots are emptied before the caller goes on to use the output.
void FFT::UnbindComputeViews()
{
    if (!GpuContext())
        return;
    std::array<UnorderedAccessView*, kUavSlots> none{};
    GpuContext()->CSSetUnorderedAccessViews(0, kUavSlots, none.data(), nullptr);
}

bool FFT::ForwardTransform(RawBuffer* output, RawBuffer* input)
{
    if (!m_transform)
    {
        HM_WARNING() << "FFT not inited.";
        return false;
    }
    // The buffers change places here: this class takes the output first, the transform takes the
    // input first. A null buffer counts as a failed transform.
    const bool done = input && output &&
                      m_transform->ForwardTransform(input->m_unorderedAccessView.Get(),
                                                    output->m_unorderedAccessView.Get());
    UnbindComputeViews();
    if (!done)
    {
        HM_WARNING() << "Failed to forward transform FFT.";
        return false;
    }
    return true;
}

bool FFT::InverseTransform(RawBuffer* output, RawBuffer* input)
{
    if (!m_transform)
    {
        HM_WARNING() << "FFT not inited.";
        return false;
    }
    UnbindComputeViews();
    const bool done = input && output &&
                      m_transform->InverseTransform(input->m_unorderedAccessView.Get(),
                                                    output->m_unorderedAccessView.Get());
    UnbindComputeViews();
    if (!done)
    {
        HM_WARNING() << "Failed to inverse transform FFT.";
        return false;
    }
    return true;
}

// Width, height and description keep their last values; only the GPU objects go.
void FFT::Release()
{
    m_transform = nullptr;
    for (Core::Ref<RawBuffer>& buffer : m_tempBuffers)
        buffer = nullptr;
}

} // namespace Halvenmark::D3D11
