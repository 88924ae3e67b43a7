/*
 * Turns a seed into a repeatable stream of 32-bit words, renewed a whole state at a time, and
 * shapes pairs of them into normal values.
 */
#include "Core/Math/MersenneTwister.h"

#include <cmath>

namespace Halvenmark::Core {

namespace {

constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

} // namespace

void MersenneTwister::Seed(uint32_t seed)
{
    // Odd times odd stays odd modulo 2^32, so no state word is 0; seeds 6 and 7 give the same
    // sequence.
    m_words[0] = seed | 1u;
    for (int i = 1; i < kWordCount; ++i)
        m_words[i] = m_words[i - 1] * 69069u;
    // The first draw regenerates.
    m_position = kWordCount;
}

void MersenneTwister::Regenerate()
{
    for (int i = 0; i < kWordCount; ++i)
    {
        const uint32_t y = (m_words[i] & kUpperMask) | (m_words[(i + 1) % kWordCount] & kLowerMask);
        // Ascending order matters: from i = 227 on, (i + 397) % 624 picks a word already renewed
        // in this pass, starting with word 0.
        m_words[i] = m_words[(i + kShift) % kWordCount] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    m_position = 0;
}

uint32_t MersenneTwister::Next()
{
    if (m_position >= kWordCount)
        Regenerate();
    uint32_t y = m_words[m_position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float MersenneTwister::Gaussian(float mean, float deviation)
{
    constexpr float kTwoToMinus32 = 2.3283064e-10f;
    float u = 0.0f;
    float v = 0.0f;
    float q = 0.0f;
    // q = 0 (both words exactly 2^31) would give 0 / 0: draw again.
    do
    {
        u = 2.0f * (static_cast<float>(Next()) * kTwoToMinus32) - 1.0f;
        v = 2.0f * (static_cast<float>(Next()) * kTwoToMinus32) - 1.0f;
        q = u * u + v * v;
    } while (q >= 1.0f || q == 0.0f);
    // Here 0 < q < 1, so the logarithm is negative and the root's argument positive.
    return u * std::sqrt(-2.0f * std::log(q) / q) * deviation + mean;
}

} // namespace Halvenmark::Core
