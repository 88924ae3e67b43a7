#include "Core/Math/FlowNoise.h"

#include "Core/Math/MathUtils.h"
#include "Core/Math/Random.h"

namespace Halvenmark::Core {

namespace {

// The axes and rates are drawn from counters this far past the seed, clear
// of the ones the gradients themselves used.
constexpr uint32_t kAxisCounterOffset = 2048;
constexpr uint32_t kRateCounterOffset = 256;

} // namespace

FlowNoise::FlowNoise(uint32_t seed, float spinVariation)
    : m_noise(seed)
{
    const float lo = 1.0f - spinVariation / 2.0f;
    const float hi = 1.0f + spinVariation / 2.0f;
    uint32_t c = seed + kAxisCounterOffset;
    for (int k = 0; k < kSize; ++k)
    {
        m_baseGradients[k] = m_noise.m_vectors[k];
        m_spinAxes[k] = RandomUnitVector3(c);
        m_spinRates[k] = kTwoPi * RandomHashRange(c, lo, hi);
        ++c;
    }
}

void FlowNoise::UpdateGradients(float time)
{
    // Rodrigues' rotation, right-handed about the unit axis a:
    // g = o cos t + (a x o) sin t + a (a . o)(1 - cos t).
    for (int k = 0; k < kSize; ++k)
    {
        const Vector3& o = m_baseGradients[k];
        const Vector3& a = m_spinAxes[k];
        const float theta = time * m_spinRates[k];
        const float c = Cos(theta);
        const float s = Sin(theta);
        m_noise.m_vectors[k] = o * c + Vector3Cross(a, o) * s + a * (Vector3Dot(a, o) * (1.0f - c));
    }
}

FlowNoise2::FlowNoise2(uint32_t seed, float spinVariation)
    : m_noise(seed)
{
    const float lo = 1.0f - spinVariation / 2.0f;
    const float hi = 1.0f + spinVariation / 2.0f;
    for (int k = 0; k < kSize; ++k)
    {
        m_baseVectors[k] = m_noise.m_vectors[k];
        m_spinRates[k] = kTwoPi * RandomHashRange(seed + k + kRateCounterOffset, lo, hi);
    }
}

void FlowNoise2::UpdateGradients(float time)
{
    for (int k = 0; k < kSize; ++k)
    {
        const Vector2& b = m_baseVectors[k];
        const float theta = time * m_spinRates[k];
        const float c = Cos(theta);
        const float s = Sin(theta);
        m_noise.m_vectors[k] = Vector2(b.x * c + b.y * s, b.y * c - b.x * s);
    }
}

} // namespace Halvenmark::Core
