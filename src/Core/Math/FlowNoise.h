#pragma once

#include "Core/Math/HashNoise.h"
#include "Core/Math/Vector.h"

#include <cstdint>

namespace Halvenmark::Core {

// Three-dimensional gradient noise whose gradients spin about their own
// axes over time. The owner calls UpdateGradients with its time once per
// frame and copies the current gradients (the noise's vectors) into a
// texture for the shaders.
class FlowNoise
{
public:
    static constexpr int kSize = HashNoise3::kSize;

    // Spin rates are 2 pi times a hash float in 1 -/+ spinVariation / 2
    // turns per unit of time.
    FlowNoise(uint32_t seed, float spinVariation);

    // Gradient k = base gradient k rotated about spin axis k by
    // time * spin rate k.
    void UpdateGradients(float time);

    float operator()(float x, float y, float z) const { return m_noise(x, y, z); }

    const Vector3* GetGradients() const { return m_noise.m_vectors; }

    HashNoise3 m_noise;
    Vector3 m_baseGradients[kSize];
    float m_spinRates[kSize];
    Vector3 m_spinAxes[kSize];
};

// The two-dimensional flow noise: every direction turns in the plane at its
// own rate.
class FlowNoise2
{
public:
    static constexpr int kSize = HashNoise2::kSize;

    FlowNoise2(uint32_t seed, float spinVariation);

    void UpdateGradients(float time);

    float operator()(float x, float y) const { return m_noise(x, y); }

    const Vector2* GetGradients() const { return m_noise.m_vectors; }

    HashNoise2 m_noise;
    Vector2 m_baseVectors[kSize];
    float m_spinRates[kSize];
};

} // namespace Halvenmark::Core
