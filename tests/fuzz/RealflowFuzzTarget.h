#pragma once

// Feeds arbitrary bytes to the Realflow readers: as one ".bin" frame, whose
// particles then go through the track builder, and as a ".rfa" cache, whose
// tracks are then sampled. Shared by the libFuzzer target and by the test
// that replays the corpus.

#include <cstddef>
#include <cstdint>

#include "Fwd/Particles/Core/RealflowFiles.h"

namespace Halvenmark::Fuzz {

// Answers how many of the two readers took the bytes.
inline int FeedRealflow(const uint8_t* data, size_t size)
{
    int taken = 0;
    RealflowData::BinFrame frame;
    if (RealflowData::LoadBinFrame(data, size, frame, "fuzz.bin"))
    {
        ++taken;
        RealflowData::TrackBuilder builder(2);
        (void)builder.AddFrame(frame, 0);
        (void)builder.AddFrame(frame, 1);
        RealflowData::ParticleSet set;
        builder.Finish(true, set);
    }
    RealflowData::ParticleSet set;
    if (RealflowData::LoadCache(data, size, set, "fuzz.rfa"))
    {
        ++taken;
        for (const RealflowData::Track& track : set.m_tracks)
        {
            Core::Vector3 at;
            for (float time : {-1.0f, 0.0f, 0.5f * set.m_maxTime, set.m_maxTime, set.m_maxTime + 1.0f})
                RealflowData::EvaluateTrack(at, track.m_keys.data(), static_cast<int32_t>(track.m_keys.size()), time);
        }
    }
    return taken;
}

} // namespace Halvenmark::Fuzz
