#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/ParticleGPUCache.h"

// Small recorded runs made by the tests: frames of known contents laid out
// compactly (the index right after the header, frames after it) so that
// the fixtures stay a few kilobytes.

namespace Halvenmark::Fwd::CacheFiles {

struct CacheFrame
{
    std::vector<float> m_positionLife;  // 4 floats a slot
    std::vector<uint32_t> m_colours;    // 2 words a slot
};

// Slot p of frame f sits at (f, p, -f, life) with colour words (f, p).
inline CacheFrame MakeFrame(uint32_t frame, uint32_t particles)
{
    CacheFrame out;
    for (uint32_t p = 0; p < particles; ++p)
    {
        out.m_positionLife.insert(out.m_positionLife.end(),
                                  {float(frame), float(p), -float(frame), p % 3 == 0 ? 0.0f : 1.5f});
        out.m_colours.insert(out.m_colours.end(), {frame, p});
    }
    return out;
}

inline void Append(std::string& bytes, const void* data, size_t size)
{
    bytes.append(static_cast<const char*>(data), size);
}

// A compact file of the frames, each block stored as StoreBlock chooses or,
// with forceRaw, raw.
inline std::string ComposeCache(uint32_t particles, const std::vector<CacheFrame>& frames, bool forceRaw = false)
{
    using namespace ParticleCacheFormat;
    Header header;
    header.m_particleCount = particles;
    header.m_frameCount = static_cast<uint32_t>(frames.size());
    std::string bytes;
    Append(bytes, &header, sizeof(header));
    std::string data;
    std::vector<IndexEntry> index;
    const uint64_t dataStart = kHeaderSize + frames.size() * kEntrySize;
    for (const CacheFrame& frame : frames)
    {
        IndexEntry entry;
        entry.m_offset = dataStart + data.size();
        std::vector<uint8_t> a, b;
        const size_t rawA = frame.m_positionLife.size() * 4, rawB = frame.m_colours.size() * 4;
        if (StoreBlock(frame.m_positionLife.data(), rawA, a) && !forceRaw)
            entry.m_flags |= kBlockACompressed;
        else
            a.assign(reinterpret_cast<const uint8_t*>(frame.m_positionLife.data()),
                     reinterpret_cast<const uint8_t*>(frame.m_positionLife.data()) + rawA);
        if (StoreBlock(frame.m_colours.data(), rawB, b) && !forceRaw)
            entry.m_flags |= kBlockBCompressed;
        else
            b.assign(reinterpret_cast<const uint8_t*>(frame.m_colours.data()),
                     reinterpret_cast<const uint8_t*>(frame.m_colours.data()) + rawB);
        entry.m_sizeA = a.size();
        entry.m_sizeB = b.size();
        Append(data, a.data(), a.size());
        Append(data, b.data(), b.size());
        index.push_back(entry);
    }
    Append(bytes, index.data(), index.size() * kEntrySize);
    return bytes + data;
}

inline std::vector<CacheFrame> MakeFrames(uint32_t count, uint32_t particles)
{
    std::vector<CacheFrame> frames;
    for (uint32_t f = 0; f < count; ++f)
        frames.push_back(MakeFrame(f, particles));
    return frames;
}

} // namespace Halvenmark::Fwd::CacheFiles
