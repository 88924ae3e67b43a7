/*
 * Computes a fixed table of 64 jittered disc samples on the CPU and uploads it as a constant
 * buffer. The jitter comes from an integer hash and the order from a seeded generator, so the same
 * seed gives the same table on each run.
 */
#include "Fwd/Render/PoissonSamples.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "D3D11/ConstantBuffer.h"
#include "Fwd/Geometry/IntegerHash.h"

namespace Halvenmark::Fwd {

namespace PoissonSamplesDetail {

constexpr uint32_t kGrid = 8;
constexpr uint32_t kShuffleSwaps = 640;

// The 15-bit linear congruential generator the shuffle has always used,
// kept local so that no other code's use of a shared generator moves it.
class ShuffleGenerator
{
public:
    explicit ShuffleGenerator(uint32_t seed) : m_state(seed) {}
    uint32_t Next()
    {
        // The product wraps modulo 2^32, as unsigned arithmetic defines, and bits 16 to 30 are
        // returned, giving 0 to 32767. Seed 1 makes the state 2745024 and the first result 41, so
        // the first swap exchanges records 0 and 41.
        m_state = m_state * 214013u + 2531011u;
        return (m_state >> 16) & 0x7FFFu;
    }

private:
    uint32_t m_state;
};

} // namespace PoissonSamplesDetail

void FillPoissonSamples(float (&samples)[kPoissonSampleCount][4], uint32_t shuffleSeed)
{
    using PoissonSamplesDetail::kGrid;
    const float scale = 1.0f / std::sqrt(2.0f);
    const float fourthScale = 1.0f / std::sqrt(1.8f);
    constexpr float kHashScale = 1.0f / 4294967296.0f;
    uint32_t n = 0;
    for (uint32_t r = 0; r < kGrid; ++r)
        for (uint32_t c = 0; c < kGrid; ++c, n += 2)
        {
            // The hash is scaled to 0..1 and then to -0.1..0.1. Stepping n by 2 gives x and y
            // separate hash inputs in every cell.
            const float jx = static_cast<float>(IntegerHash(n)) * kHashScale * 0.2f - 0.1f;
            const float jy = static_cast<float>(IntegerHash(n + 1)) * kHashScale * 0.2f - 0.1f;
            // Cell centres run from -0.875 for column 0 to 0.875 for column 7. With full jitter
            // that is 0.975, or about 0.689 once scaled, so a corner lies at most about 0.975 from
            // the centre.
            const float x = ((static_cast<float>(c) + 0.5f) * 0.125f * 2.0f - 1.0f + jx) * scale;
            const float y = ((static_cast<float>(r) + 0.5f) * 0.125f * 2.0f - 1.0f + jy) * scale;
            const float length = std::sqrt(x * x + y * y);
            float* record = samples[r * kGrid + c];
            record[0] = x;
            record[1] = y;
            record[2] = length;
            record[3] = length * fourthScale;
        }

    PoissonSamplesDetail::ShuffleGenerator generator(shuffleSeed);
    // 640 swaps visit each of the 64 positions ten times as the first partner. Changing the count
    // changes the table.
    for (uint32_t i = 0; i < PoissonSamplesDetail::kShuffleSwaps; ++i)
    {
        const uint32_t other = generator.Next() % kPoissonSampleCount;
        float* a = samples[i % kPoissonSampleCount];
        float* b = samples[other];
        for (int k = 0; k < 4; ++k)
            std::swap(a[k], b[k]);
    }
}

Core::Ref<D3D11::ConstantBuffer> CreatePoissonSamplesBuffer()
{
    Core::Ref<D3D11::ConstantBuffer> buffer(new D3D11::ConstantBuffer, Core::AdoptRef);
    if (!buffer->Create(kPoissonSampleBufferSize))
        return nullptr;
    void* data = buffer->Lock();
    if (!data)
        return nullptr;
    float samples[kPoissonSampleCount][4];
    FillPoissonSamples(samples);
    // The array is 64 x 4 floats, 1024 bytes, the very size the buffer was created with.
    std::memcpy(data, samples, sizeof(samples));
    buffer->Unlock();
    return buffer;
}

} // namespace Halvenmark::Fwd
