#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"

// Per-particle position tracks of a fluid simulation run, as the Realflow
// animation resource holds them, and how a track is sampled at a time.
namespace Halvenmark::RealflowData {

// One recorded sample: position, time in seconds and a non-zero flag while
// the particle lives.
struct Key
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float time = 0.0f;
    float flag = 0.0f;
};
static_assert(sizeof(Key) == 5 * sizeof(float));

struct Track
{
    std::vector<Key> m_keys;
};

struct ParticleSet
{
    std::vector<Track> m_tracks;
    // Frames of the sequence the tracks were built from.
    int32_t m_frameCount = 0;
    // The latest key time of all tracks.
    float m_maxTime = 0.0f;

    uint32_t GetParticleCount() const { return static_cast<uint32_t>(m_tracks.size()); }
};

// The index i of the key interval [i, i + 1] holding `time`, by binary
// search over keys 0..lastIndex: 0 before the first key, lastIndex itself
// at or after the last key (a track's end, which EvaluateTrack holds); 0
// for a single key.
int32_t FindKey(const Key* keys, float time, int32_t lastIndex);

// The position at `time`: the end keys outside the keys' range, linear on
// the first and last intervals, Catmull-Rom on the others.
void EvaluateTrack(Core::Vector3& out, const Key* keys, int32_t count, float time);

} // namespace Halvenmark::RealflowData
