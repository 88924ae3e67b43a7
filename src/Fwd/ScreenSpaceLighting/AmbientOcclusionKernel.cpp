/*
 * Fills the kernel in two passes: the first places, normalises and scales the 36 points, the
 * second repacks their heights and reciprocals four to a vector. The second reads what the first
 * stored, so their order matters.
 */
#include "Fwd/ScreenSpaceLighting/AmbientOcclusionKernel.h"

#include <cmath>

#include "Fwd/Geometry/IntegerHash.h"

namespace Halvenmark::Fwd {

namespace {

// A hash as a fraction in [0, 1).
float Unit(uint32_t n)
{
    return float(double(IntegerHash(n)) * (1.0 / 4294967296.0));
}

} // namespace

void AmbientOcclusionKernel::Build(uint32_t seed, float sampleRadius)
{
    uint32_t s = seed;
    for (int32_t row = 0; row < kGridSize; ++row)
        for (int32_t column = 0; column < kGridSize; ++column)
        {
            float x = (float(column) / float(kGridSize) * 2.0f - 1.0f) * 0.707f +
                      (Unit(s) * 0.13333334f - 0.06666667f);
            float y = (float(row) / float(kGridSize) * 2.0f - 1.0f) * 0.707f +
                      (Unit(s + 1) * 0.13333334f - 0.06666667f);
            // Only the first point can end up marked: its grid place is (-0.707, -0.707), and full
            // outward jitter of 0.0667 gives x = y = -0.774 and rest = -0.197. For the other
            // points x * x + y * y stays below 0.89.
            const float rest = 1.0f - x * x - y * y;
            // Outside the disc there is no point of the hemisphere to take:
            // the point is marked instead of given a height that is not a
            // number.
            const bool marked = rest < 0.0f;
            float z = marked ? 0.0f : std::sqrt(rest);
            const float length = std::sqrt(x * x + y * y + z * z);
            // This also pulls a marked point back onto the unit circle.
            if (length != 0.0f)
            {
                x /= length;
                y /= length;
                z /= length;
            }
            const float scale = (Unit(s + 2) * 0.95f + 0.05f) * sampleRadius;
            x *= scale;
            y *= scale;
            z *= scale;
            // A point uses three hashes, so one build consumes the values seed to seed + 107.
            s += 3;
            m_points[row * kGridSize + column] = Core::Vector4(x, y, z, marked ? 0.0f : 1.0f);
        }
    for (int32_t k = 0; k < kHeightVectors; ++k)
    {
        float heights[4], inverses[4];
        for (int32_t i = 0; i < 4; ++i)
        {
            const Core::Vector4& p = m_points[k * 4 + i];
            heights[i] = p.z;
            inverses[i] = p.w != 0.0f && p.z != 0.0f ? 1.0f / p.z : 0.0f;
        }
        m_heights[k] = Core::Vector4(heights[0], heights[1], heights[2], heights[3]);
        m_inverseHeights[k] = Core::Vector4(inverses[0], inverses[1], inverses[2], inverses[3]);
    }
}

} // namespace Halvenmark::Fwd
