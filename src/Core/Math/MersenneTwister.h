#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// MT19937 with the engine's own seeding (word i = word i-1 * 69069, the
// first word forced odd), used for the Gaussian samples of the ocean waves.
class MersenneTwister
{
public:
    static constexpr int kWordCount = 624;

    // Seeded with 0 (the same as 1): an all-zero state would only ever
    // produce zeros, and Gaussian would then never find a point in the disc.
    MersenneTwister() { Seed(0); }

    void Seed(uint32_t seed);

    // The next tempered 32-bit word; regenerates every 624 draws.
    uint32_t Next();

    // A normal value of the given mean and deviation by the polar method;
    // the second value of each pair is discarded.
    float Gaussian(float mean, float deviation);

private:
    void Regenerate();

    int m_position = kWordCount;
    uint32_t m_words[kWordCount] = {};
};

} // namespace Halvenmark::Core
