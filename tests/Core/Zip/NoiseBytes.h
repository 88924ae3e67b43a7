#pragma once

#include <random>
#include <string>

namespace Halvenmark::TestSupport {

// Pseudo-random bytes from a seed: data that does not compress.
inline std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(generator());
    return out;
}

} // namespace Halvenmark::TestSupport
