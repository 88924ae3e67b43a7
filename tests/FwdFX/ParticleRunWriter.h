#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleGPUCache.h"

namespace Halvenmark::FwdFX::Testing {

// A finished particle-cache recording of `frames` frames of four particles,
// every position 1; its path.
inline std::string WriteParticleRun(const std::string& path, int32_t frames)
{
    Fwd::ParticleGPUCacheWriter writer;
    const std::vector<float> positions(16, 1.0f);
    const std::vector<uint32_t> colours(8, 0x3C003C00u);
    EXPECT_TRUE(writer.Begin(path, 4));
    for (int32_t i = 0; i < frames; ++i)
        EXPECT_TRUE(writer.AddFrame(positions.data(), colours.data()));
    EXPECT_TRUE(writer.Finish());
    return path;
}

} // namespace Halvenmark::FwdFX::Testing
