/*
 * Builds a repeatable pattern of 64 sample points and puts it into one constant buffer for its
 * users. Fill adds hashed jitter to an 8 x 8 grid, shuffles the points with a fixed sequence and
 * then derives the lengths; SharedBuffer runs Fill inside the factory it gives to the render
 * services.
 */
#include "Fwd/PostProcess/Lens/LensSamples.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "D3D11/ConstantBuffer.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::LensSamples {

namespace {

constexpr const char* kSharedKey = "LensSamples/poissonSamples";

// Scales the 32-bit hash to a span of 0.2 and centres it: hash 0 gives -0.1, hash 2147483648 gives
// 0.
float Jitter(uint32_t n)
{
    return float(double(Hash(n)) * 0.2 * (1.0 / 4294967296.0) - 0.1);
}

// The classic 15-bit linear congruential sequence, seeded alike every
// time, so that the pattern does not depend on who drew numbers before.
class ShuffleSequence
{
public:
    // From the start state 1 the first number is 16838, so the first swap in Fill exchanges
    // entries 0 and 6.
    uint32_t Next()
    {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) & 0x7FFFu;
    }

private:
    uint32_t m_state = 1;
};

} // namespace

uint32_t Hash(uint32_t m)
{
    uint32_t a = (m ^ 12345391u) * 2654435769u;
    a = a ^ (a >> 26) ^ (a << 6);
    a = a * 2654435769u;
    return a + ((a >> 12) ^ (a << 5));
}

void Fill(float (&samples)[kCount][4])
{
    // Grid centres run from -0.875 to 0.875, so with jitter a coordinate reaches 0.975 at most,
    // and this factor keeps even the corners inside the unit circle.
    const float invRoot2 = 1.0f / std::sqrt(2.0f);
    for (uint32_t r = 0; r < 8; ++r)
    {
        for (uint32_t c = 0; c < 8; ++c)
        {
            const uint32_t k = 8 * r + c;
            const uint32_t n = 2 * k;
            samples[k][0] = (Jitter(n) + ((float(c) + 0.5f) * 0.125f * 2.0f - 1.0f)) * invRoot2;
            samples[k][1] = (Jitter(n + 1) + ((float(r) + 0.5f) * 0.125f * 2.0f - 1.0f)) * invRoot2;
        }
    }
    ShuffleSequence sequence;
    for (uint32_t k = 0; k < kShuffleSwaps; ++k)
    {
        float* a = samples[k % kCount];
        float* b = samples[sequence.Next() % kCount];
        // The lengths need no swap, as they are computed after the shuffle.
        std::swap(a[0], b[0]);
        std::swap(a[1], b[1]);
    }
    const float invRoot18 = 1.0f / std::sqrt(1.8f);
    for (float* s : samples)
    {
        s[2] = std::sqrt(s[0] * s[0] + s[1] * s[1]);
        s[3] = s[2] * invRoot18;
    }
}

D3D11::SharedRef<D3D11::ConstantBuffer> SharedBuffer()
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->Shared<D3D11::ConstantBuffer>(kSharedKey, []() -> D3D11::ConstantBuffer* {
        float samples[kCount][4];
        Fill(samples);
        Core::Ref<D3D11::ConstantBuffer> buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
        if (!buffer->Create(sizeof samples))
            return nullptr;
        void* data = buffer->Lock();
        if (!data)
            return nullptr;
        std::memcpy(data, samples, sizeof samples);
        buffer->Unlock();
        // Hands the reference over to the caller; on the failing returns above, the Ref drops the
        // buffer instead.
        return buffer.Detach();
    });
}

} // namespace Halvenmark::Fwd::LensSamples
