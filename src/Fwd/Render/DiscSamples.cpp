/*
 * Builds a fixed table of 64 jittered points and puts it into a new constant buffer. The creator
 * fills a local array through FillDiscSamples and copies it in while the buffer is locked.
 */
#include "Fwd/Render/DiscSamples.h"

#include <cmath>
#include <cstring>

#include "D3D11/ConstantBuffer.h"

namespace Halvenmark::Fwd {

void FillDiscSamples(float (&samples)[kDiscSampleCount][4])
{
    constexpr uint32_t kGrid = 8;
    constexpr float kCell = 2.0f / static_cast<float>(kGrid);
    // The square's corners lie sqrt(2) from the centre, so this factor brings them onto the unit
    // circle.
    const float scale = 1.0f / std::sqrt(2.0f);
    // A small linear congruential sequence: the same jitter on every
    // platform and every run.
    uint32_t state = 0x12345678u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, as a float in [0, 1).
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (uint32_t k = 0; k < kDiscSampleCount; ++k)
    {
        const float column = static_cast<float>(k % kGrid);
        const float row = static_cast<float>(k / kGrid);
        // x draws before y for each sample, so swapping these two lines changes the whole table.
        const float jx = next();
        const float jy = next();
        // For k = 10, column 2 and row 1, x falls between -0.354 and -0.177.
        samples[k][0] = (-1.0f + (column + jx) * kCell) * scale;
        samples[k][1] = (-1.0f + (row + jy) * kCell) * scale;
        samples[k][2] = 0.0f;
        samples[k][3] = 0.0f;
    }
}

Core::Ref<D3D11::ConstantBuffer> CreateDiscSampleConstantBuffer()
{
    Core::Ref<D3D11::ConstantBuffer> buffer(new D3D11::ConstantBuffer, Core::AdoptRef);
    if (!buffer->Create(kDiscSampleBufferSize))
        return nullptr;
    void* data = buffer->Lock();
    if (!data)
        return nullptr;
    float samples[kDiscSampleCount][4];
    FillDiscSamples(samples);
    std::memcpy(data, samples, sizeof(samples));
    buffer->Unlock();
    return buffer;
}

} // namespace Halvenmark::Fwd
