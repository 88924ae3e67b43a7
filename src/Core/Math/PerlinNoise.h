#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Classic gradient noise with tables filled from the shared generator, so a
// seed gives the same noise on every machine. Entries 256 to 513 repeat
// entries 0 to 257: every lookup index below 514 is valid without wrapping.
class PerlinNoise
{
public:
    static constexpr int kTableSize = 256;
    static constexpr int kStoredSize = 2 * kTableSize + 2;

    PerlinNoise() = default;

    // Fills the permutation and the gradients; leaves the shared generator
    // where the filling ended.
    void Init(uint32_t seed);

    void SetAlpha(float alpha) { m_alpha = alpha; }
    void SetBeta(float beta) { m_beta = beta; }
    // Accepted for 1 to 32 octaves; other counts are ignored.
    void SetOctaves(unsigned octaves);

    float GetAlpha() const { return m_alpha; }
    float GetBeta() const { return m_beta; }
    unsigned GetOctaves() const { return m_octaves; }

    // One octave.
    float Noise1(float x) const;
    float Noise2(float x, float y) const;
    float Noise3(float x, float y, float z) const;
    float Noise4(float x, float y, float z, float w) const;

    // Sum over the octaves: each octave's amplitude is divided by alpha and
    // its frequency multiplied by beta.
    float Fractal1D(float x) const;
    float Fractal2D(float x, float y) const;
    float Fractal3D(float x, float y, float z) const;
    float Fractal4D(float x, float y, float z, float w) const;

    const int* GetPermutation() const { return m_permutation; }
    const float* GetGradient4(int i) const { return m_gradient4[i]; }
    const float* GetGradient3(int i) const { return m_gradient3[i]; }
    const float* GetGradient2(int i) const { return m_gradient2[i]; }
    float GetGradient1(int i) const { return m_gradient1[i]; }

private:
    float m_alpha = 2.0f;
    float m_beta = 2.0f;
    unsigned m_octaves = 8;
    // Until Init the tables are zero, which makes every noise 0.
    int m_permutation[kStoredSize] = {};
    float m_gradient4[kStoredSize][4] = {};
    float m_gradient3[kStoredSize][3] = {};
    float m_gradient2[kStoredSize][2] = {};
    float m_gradient1[kStoredSize] = {};
};

} // namespace Halvenmark::Core
