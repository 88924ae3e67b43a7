#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/FFTTransform.h"

namespace Halvenmark::D3D11 {

class RawBuffer;

// Complex FFTs of one or two dimensions on the GPU over raw buffers of
// (real, imaginary) float pairs, width × height elements, the width fastest.
// Neither direction is normalised: an inverse after a forward transform
// returns the input times width × height. Users make one per size and
// release it when the size changes. Render thread only.
class FFT
{
public:
    FFT() = default;
    ~FFT() { Release(); }
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    // Two dimensions when height > 1, else one when width > 1. Both lengths
    // must be powers of two.
    bool Create(uint32_t width, uint32_t height);
    bool ForwardTransform(RawBuffer* output, RawBuffer* input);
    bool InverseTransform(RawBuffer* output, RawBuffer* input);
    // Afterwards the object can be created again.
    void Release();

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    FFTTransform* GetTransform() const { return m_transform.Get(); }
    const FFTDesc& GetDesc() const { return m_desc; }
    const FFTBufferInfo& GetBufferInfo() const { return m_bufferInfo; }

private:
    bool Precompute();
    static void UnbindComputeViews();

    Core::Ref<FFTTransform> m_transform;
    FFTDesc m_desc;
    FFTBufferInfo m_bufferInfo;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    Core::Ref<RawBuffer> m_tempBuffers[kFFTMaxBuffers];
};

} // namespace Halvenmark::D3D11
