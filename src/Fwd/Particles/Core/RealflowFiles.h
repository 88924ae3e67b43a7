#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fwd/Particles/Core/RealflowData.h"

// The files behind a Realflow particle animation: one ".bin" particle file
// per frame of a simulation, and the ".rfa" cache of the tracks built from
// such a sequence. Both come from outside, so every count read from them
// is held against the bytes that are really there before anything is
// allocated or read.
namespace Halvenmark::RealflowData {

// Frames of a sequence are 1/25 s apart.
constexpr float kFrameSeconds = 0.04f;

// ".rfa": magic, version, track count, frame count, then per track its key
// count and its keys (x, y, z, time as floats, present flag as an integer).
constexpr int32_t kCacheMagic = 987933;
constexpr int32_t kCacheVersion = 1;
constexpr uint64_t kCacheHeaderSize = 16;
constexpr uint64_t kCacheKeySize = 20;

// ".bin": a 320-byte header (magic at 0, version at 254, particle count at
// 276), 36 bytes of emitter vectors from version 7 on, then 110 bytes a
// particle.
constexpr int32_t kBinMagic = 0xFABADA;
constexpr uint64_t kBinHeaderSize = 320;
constexpr uint64_t kBinEmitterSize = 36;
constexpr int16_t kBinEmitterVersion = 7;
constexpr uint64_t kBinParticleSize = 110;

struct BinParticle
{
    float m_position[3] = {};
    float m_velocity[3] = {};
    float m_elapsedTime = 0.0f;
    int32_t m_id = 0;
};

// One frame of a simulation's particles.
struct BinFrame
{
    std::vector<BinParticle> m_particles;
};

// The bytes of a file through the file streams (archive and search paths
// apply); false when it does not open or cannot be read whole.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Reads one ".bin" frame. False, with a report naming `name`, for another
// magic, a negative count or a file shorter than its count announces; `out`
// is then empty.
bool LoadBinFrame(const uint8_t* data, size_t size, BinFrame& out, const std::string& name);

// Reads a ".rfa" cache. False, with a report, for another magic or
// version, or counts the file cannot hold; `out` is then empty.
bool LoadCache(const uint8_t* data, size_t size, ParticleSet& out, const std::string& name);
// Writes the cache whole or not at all; false with a report.
bool SaveCache(const std::string& path, const ParticleSet& set);

// Turns a sequence of frames into tracks: one per particle id, in the order
// the ids first appear, holding the particle's positions while it exists.
class TrackBuilder
{
public:
    explicit TrackBuilder(int32_t frameCount) : m_frameCount(frameCount) {}

    // Records frame `frame` (0-based, below the frame count: others are
    // refused with a report).
    bool AddFrame(const BinFrame& particles, int32_t frame);
    // The tracks: thinned by the spline optimiser (tolerance 0.2) or with
    // every recorded key, which are handed over rather than copied. This
    // spends the builder: it holds no tracks afterwards.
    void Finish(bool optimise, ParticleSet& out);

    int32_t GetTrackCount() const { return static_cast<int32_t>(m_tracks.size()); }

private:
    // The track of an id, made when the id is new; `place` is the particle's
    // index in its frame.
    int32_t TrackOf(int32_t id, size_t place);
    // The keys the spline optimiser keeps of a recorded track.
    static void Thin(const std::vector<Key>& recorded, std::vector<Key>& out);

    int32_t m_frameCount;
    // Ids come from the file: a map, not a table indexed by them.
    std::unordered_map<int32_t, int32_t> m_trackOfId;
    std::vector<std::vector<Key>> m_tracks;
    // The frame of each track's last key, -1 before its first.
    std::vector<int32_t> m_lastFrameOfTrack;
    // The ids and tracks of the last frame's particles by their place in
    // it: the frames of a simulation list their particles in a steady
    // order, so most ids are found there without the map.
    std::vector<int32_t> m_lastIds;
    std::vector<int32_t> m_lastTracks;
    std::vector<int32_t> m_frameIds;
    std::vector<int32_t> m_frameTracks;
};

} // namespace Halvenmark::RealflowData
