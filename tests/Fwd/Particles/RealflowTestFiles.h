#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/RealflowFiles.h"

// Realflow files made by the tests: ".bin" frames of given particles and
// ".rfa" caches of given tracks, byte by byte.

namespace Halvenmark::RealflowData::TestFiles {

template <typename T>
void Put(std::string& bytes, size_t offset, const T& value)
{
    if (bytes.size() < offset + sizeof(T))
        bytes.resize(offset + sizeof(T), '\0');
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

struct Particle
{
    float x, y, z;
    int32_t id;
};

// A frame file of the given version: positions, velocity (1, 2, 3),
// elapsed time 0.5 and the ids.
inline std::string ComposeBin(const std::vector<Particle>& particles, int16_t version = 9)
{
    std::string bytes;
    Put(bytes, 0, kBinMagic);
    std::memcpy(bytes.data() + 4, "Test", 4);
    Put(bytes, 254, version);
    Put(bytes, 276, int32_t(particles.size()));
    const size_t first = kBinHeaderSize + (version >= kBinEmitterVersion ? kBinEmitterSize : 0);
    bytes.resize(first, '\0');
    for (size_t p = 0; p < particles.size(); ++p)
    {
        const size_t at = first + p * kBinParticleSize;
        const float fields[6] = {particles[p].x, particles[p].y, particles[p].z, 1.0f, 2.0f, 3.0f};
        for (int i = 0; i < 6; ++i)
            Put(bytes, at + size_t(i) * 4, fields[i]);
        Put(bytes, at + 78, 0.5f);
        Put(bytes, at + 106, particles[p].id);
    }
    bytes.resize(first + particles.size() * kBinParticleSize, '\0');
    return bytes;
}

// A cache of the given tracks.
inline std::string ComposeCache(const std::vector<std::vector<Key>>& tracks, int32_t frames, int32_t version = 1)
{
    std::string bytes;
    Put(bytes, 0, kCacheMagic);
    Put(bytes, 4, version);
    Put(bytes, 8, int32_t(tracks.size()));
    Put(bytes, 12, frames);
    for (const std::vector<Key>& keys : tracks)
    {
        Put(bytes, bytes.size(), int32_t(keys.size()));
        for (const Key& key : keys)
        {
            for (float value : {key.x, key.y, key.z, key.time})
                Put(bytes, bytes.size(), value);
            Put(bytes, bytes.size(), int32_t(key.flag != 0.0f ? 1 : 0));
        }
    }
    return bytes;
}

} // namespace Halvenmark::RealflowData::TestFiles
