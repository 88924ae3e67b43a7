#pragma once

#include <cstdint>
#include <vector>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// A baked particle animation (".pba"): one track of keys per recorded
// particle, each key a position and a packed colour, sampled
// m_framesPerSecond times a second. Little-endian: version 2, track count,
// key count, rate, then the tracks (first key, key count), the keys
// (x, y, z, colour) and per key its sample number in its track (int16).
class BakedParticleAnimation
{
public:
    static constexpr int32_t kVersion = 2;

    struct Track
    {
        int32_t m_firstKey = 0;
        int32_t m_numKeys = 0;
    };
    struct Key
    {
        float m_position[3] = {};
        uint32_t m_colour = 0;
    };

    BakedParticleAnimation() = default;
    virtual ~BakedParticleAnimation();
    BakedParticleAnimation(const BakedParticleAnimation&) = delete;
    BakedParticleAnimation& operator=(const BakedParticleAnimation&) = delete;

    // False, with a report and nothing kept, for another version or a file
    // shorter than its counts announce.
    virtual bool Load(Core::Stream& stream);
    // False when the stream takes fewer bytes than written.
    bool Save(Core::Stream& stream) const;
    // Thins every track: keys are dropped while the curve through the rest
    // stays within the tolerance; the kept keys keep their sample numbers.
    void Optimise(float tolerance);
    // Replaces the record: tracks over the keys, key i of a track being its
    // sample i.
    void SetTracks(std::vector<Track> tracks, std::vector<Key> keys, int32_t framesPerSecond);

    std::vector<Track> m_tracks;
    std::vector<Key> m_keys;
    std::vector<int16_t> m_keyFrames;
    int32_t m_numTracks = 0;
    int32_t m_numKeys = 0;
    int32_t m_framesPerSecond = 0;
};

} // namespace Halvenmark::HalvenmarkResource
