#pragma once

// Feeds arbitrary bytes to the particle cache reader as a file and, when it
// opens them, decodes every frame and asks for a frame through the slots.
// Shared by the libFuzzer target and by the test that replays the corpus.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleGPUCache.h"

namespace Halvenmark::Fuzz {

// True when the reader opened the bytes. Frames the reader calls usable
// must decode or fail without touching memory outside their buffers.
inline bool FeedParticleCache(const uint8_t* data, size_t size)
{
    char pattern[] = "/tmp/hm_pcache_XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0)
        return false;
    const bool written = size == 0 || ::write(descriptor, data, size) == static_cast<ssize_t>(size);
    ::close(descriptor);
    bool opened = false;
    if (written)
    {
        Fwd::ParticleGPUCache cache;
        cache.SetLoaderStep([&cache] { cache.LoadNextQueued(); });
        opened = cache.Open(pattern);
        if (opened)
        {
            std::vector<uint8_t> positions(size_t(cache.GetParticleCount()) * 16);
            std::vector<uint8_t> colours(size_t(cache.GetParticleCount()) * 8);
            const uint32_t frames = cache.GetFrameCount() < 64 ? cache.GetFrameCount() : 64;
            for (uint32_t f = 0; f < frames; ++f)
                (void)cache.ReadFrame(f, positions.data(), positions.size(), colours.data(), colours.size());
            // Without a device the slots hold no buffers: Fetch must refuse.
            if (cache.Fetch(0) >= 0 && !cache.GetPositionBuffer(0))
                __builtin_trap();
        }
    }
    ::unlink(pattern);
    return opened;
}

} // namespace Halvenmark::Fuzz
