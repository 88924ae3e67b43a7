#include <gtest/gtest.h>

#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "NoiseGeneratorReference.h"

namespace Halvenmark::Fwd {
namespace {

// The reference hash gives the stated values, and so does the engine's
// own CPU copy of the shaders' hash.
TEST(NoiseGeneratorHashTest, HashTableOnTheCpu)
{
    for (const NoiseReference::HashCase& c : NoiseReference::kHashTable)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(NoiseReference::Hash(c.n), c.h);
        EXPECT_EQ(ShaderStructures::IRand(c.n), c.h);
    }
    // Wrapping arithmetic on large and negative keys, kept to 31 bits.
    for (int32_t n : {-1, -123456789, 2147483647, 65536 * 8191})
    {
        EXPECT_EQ(NoiseReference::Hash(n), ShaderStructures::IRand(n));
        EXPECT_GE(NoiseReference::Hash(n), 0);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
