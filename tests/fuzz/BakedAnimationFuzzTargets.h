#pragma once

// Feeds arbitrary bytes to the baked animation readers and, for what they
// take, to what plays it: a ".mba" meshing animation through the surface-net
// mesher frame by frame, a ".bla" lightmap animation through its decoder at
// several times, a ".pba" particle animation through its key reduction and
// writer. Shared by the libFuzzer targets and by the test that replays the
// corpora.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/File/MemStream.h"
#include "Resource/BakedLightmapAnimation.h"
#include "Resource/BakedParticleAnimation.h"
#include "Resource/BakedSurfaceNet.h"
#include "Resource/SurfaceNet.h"

namespace Halvenmark::Fuzz {

// A stream over a copy of the bytes (the stream frees it).
inline void OpenBakedBytes(Core::MemStream& stream, const uint8_t* data, size_t size)
{
    auto* block = new uint8_t[size + 1];
    if (size > 0)
        std::memcpy(block, data, size);
    stream.Open(block, size, 1);
}

// True when the bytes load; every frame is then meshed (grids of up to 64^3
// cells, to keep each input quick).
inline bool FeedBakedMeshing(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    OpenBakedBytes(stream, data, size);
    HalvenmarkResource::BakedSurfaceNet record;
    if (!record.Load(stream))
        return false;
    if (int64_t(record.m_sizeX) * record.m_sizeY * record.m_sizeZ > 64 * 64 * 64)
        return true;
    HalvenmarkResource::SurfaceNet net;
    if (!net.Allocate(record))
        return true;
    for (int32_t f = 0; f < record.m_numFrames; ++f)
    {
        const HalvenmarkResource::BakedSurfaceNet::Frame& frame = record.m_frames[size_t(f)];
        (void)net.Generate(record.m_cells.data() + frame.m_first, frame.m_count);
    }
    Core::MemStream out;
    (void)record.Save(out);
    return true;
}

// True when the bytes load; then decoded before, at and past every frame
// (images of up to 1024 x 1024).
inline bool FeedBakedLightmap(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    OpenBakedBytes(stream, data, size);
    HalvenmarkResource::BakedLightmapAnimation animation;
    if (!animation.Load(stream))
        return false;
    if (uint64_t(animation.m_width) * animation.m_height > 1024 * 1024)
        return true;
    std::vector<uint8_t> image(size_t(animation.m_width) * animation.m_height);
    Core::Matrix transform;
    const float rate = animation.m_framesPerSecond > 0 ? float(animation.m_framesPerSecond) : 1.0f;
    for (float time : {-1.0f, 0.0f, 0.5f / rate, 1.5f / rate, float(animation.m_numFrames) / rate, 1e9f})
        animation.DecodeFrame(time, image.data(), &transform);
    Core::MemStream out;
    (void)animation.Save(out);
    return true;
}

// True when the bytes load; short records are then thinned and written.
inline bool FeedBakedParticles(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    OpenBakedBytes(stream, data, size);
    HalvenmarkResource::BakedParticleAnimation animation;
    if (!animation.Load(stream))
        return false;
    if (animation.m_numKeys <= 4096)
        animation.Optimise(0.05f);
    Core::MemStream out;
    (void)animation.Save(out);
    return true;
}

} // namespace Halvenmark::Fuzz
