/*
 * Moves a recorded particle animation between memory and a stream, and thins its keys. Tracks are
 * ranges over the key array, and the key frames run parallel to the keys, one sample number per
 * key. Load fills the record from a file and SetTracks from memory; Optimise rewrites the ranges,
 * keys and sample numbers together, and Save writes the arrays as they stand. Keys and key frames
 * must stay equally long, since the file holds one count for both.
 */
#include "Resource/BakedParticleAnimation.h"

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Math/SplineOptimiser.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr uint64_t kHeaderSize = 16;
// Bytes per element in the file and in memory alike, because the vectors are read and written as
// raw blocks. A key is three floats and a 32-bit colour: 3 x 4 + 4 = 16.
constexpr uint64_t kTrackSize = 8;
constexpr uint64_t kKeySize = 16;
constexpr uint64_t kKeyFrameSize = 2;
constexpr int kOptimisePasses = 1000;

} // namespace

BakedParticleAnimation::~BakedParticleAnimation() = default;

bool BakedParticleAnimation::Load(Core::Stream& stream)
{
    int32_t header[4] = {};
    if (stream.Read(header, sizeof(header)) != sizeof(header))
    {
        HM_WARNING() << "BakedParticleAnimation: the file is shorter than its header";
        return false;
    }
    if (header[0] != kVersion)
    {
        HM_WARNING() << "Bad baked particle animation version";
        return false;
    }
    const int32_t numTracks = header[1];
    const int32_t numKeys = header[2];
    // The counts come from the file: held against its bytes before anything
    // is allocated.
    const uint64_t available = stream.GetSize() >= stream.GetPosition() ? stream.GetSize() - stream.GetPosition() : 0;
    // Negative counts are refused first, because the unsigned sum would wrap: -1 tracks and 1 key
    // would come to 10 bytes. In range, 2 tracks and 100 keys need 2 x 8 + 100 x 18 = 1816 bytes.
    if (numTracks < 0 || numKeys < 0 ||
        uint64_t(numTracks) * kTrackSize + uint64_t(numKeys) * (kKeySize + kKeyFrameSize) > available)
    {
        HM_WARNING() << "BakedParticleAnimation: counts of " << numTracks << " tracks and " << numKeys
                     << " keys do not fit the file";
        return false;
    }
    std::vector<Track> tracks(static_cast<size_t>(numTracks));
    std::vector<Key> keys(static_cast<size_t>(numKeys));
    std::vector<int16_t> frames(static_cast<size_t>(numKeys));
    const auto get = [&stream](void* data, uint64_t size) { return size == 0 || stream.Read(data, size) == size; };
    if (!get(tracks.data(), tracks.size() * kTrackSize) || !get(keys.data(), keys.size() * kKeySize) ||
        !get(frames.data(), frames.size() * kKeyFrameSize))
    {
        HM_WARNING() << "BakedParticleAnimation: the file could not be read whole";
        return false;
    }
    // With 10 keys, a track of 4 from key 6 passes, while one from key 7 is refused, as 7 + 4 =
    // 11. The 64-bit sum keeps two large values from overflowing.
    for (const Track& track : tracks)
    {
        // A track reaching past the keys would send a player outside them.
        if (track.m_firstKey < 0 || track.m_numKeys < 0 ||
            int64_t(track.m_firstKey) + int64_t(track.m_numKeys) > int64_t(numKeys))
        {
            HM_WARNING() << "BakedParticleAnimation: a track reaches past the file's keys";
            return false;
        }
    }
    m_tracks = std::move(tracks);
    m_keys = std::move(keys);
    m_keyFrames = std::move(frames);
    m_numTracks = numTracks;
    m_numKeys = numKeys;
    m_framesPerSecond = header[3];
    return true;
}

bool BakedParticleAnimation::Save(Core::Stream& stream) const
{
    // Empty arrays write nothing: some streams take a write of no bytes
    // for a fault.
    const auto put = [&stream](const void* data, uint64_t size) {
        return size == 0 || stream.Write(data, size) == size;
    };
    // The counts come from the arrays, not from m_numTracks and m_numKeys, so the header agrees
    // with the blocks after it.
    const int32_t header[4] = {kVersion, int32_t(m_tracks.size()), int32_t(m_keys.size()), m_framesPerSecond};
    return put(header, sizeof(header)) && put(m_tracks.data(), m_tracks.size() * kTrackSize) &&
           put(m_keys.data(), m_keys.size() * kKeySize) && put(m_keyFrames.data(), m_keyFrames.size() * kKeyFrameSize);
}

void BakedParticleAnimation::SetTracks(std::vector<Track> tracks, std::vector<Key> keys, int32_t framesPerSecond)
{
    m_tracks = std::move(tracks);
    m_keys = std::move(keys);
    m_keyFrames.assign(m_keys.size(), 0);
    // The tracks index the array directly, so the caller must pass ranges that lie within the
    // keys. A key that no track covers keeps the 0 assigned above.
    for (const Track& track : m_tracks)
        for (int32_t j = 0; j < track.m_numKeys; ++j)
            m_keyFrames[size_t(track.m_firstKey + j)] = int16_t(j);
    m_numTracks = int32_t(m_tracks.size());
    m_numKeys = int32_t(m_keys.size());
    m_framesPerSecond = framesPerSecond;
}

void BakedParticleAnimation::Optimise(float tolerance)
{
    // The rate is a divisor below, so a record without a positive one stays as it is.
    if (m_framesPerSecond <= 0)
        return;
    const float rate = float(m_framesPerSecond);
    std::vector<Key> keys;
    std::vector<int16_t> frames;
    keys.reserve(m_keys.size());
    frames.reserve(m_keys.size());
    int32_t running = 0;
    for (Track& track : m_tracks)
    {
        Core::SplineOptimiser optimiser;
        for (int32_t j = 0; j < track.m_numKeys; ++j)
        {
            const Key& key = m_keys[size_t(track.m_firstKey + j)];
            Core::SplineOptimiser::Key input;
            input.m_position = Core::Vector3(key.m_position[0], key.m_position[1], key.m_position[2]);
            input.m_time = (1.0f / rate) * float(j);
            input.m_frame = j;
            optimiser.keys.Add(input);
        }
        optimiser.Optimise(kOptimisePasses, tolerance);
        const int32_t kept = optimiser.keys.GetCount();
        for (int32_t k = 0; k < kept; ++k)
        {
            const Core::SplineOptimiser::Key& survivor = optimiser.keys[k];
            Key key;
            key.m_position[0] = survivor.m_position.x;
            key.m_position[1] = survivor.m_position.y;
            key.m_position[2] = survivor.m_position.z;
            // The optimiser is given position, time and sample number, so the colour is fetched
            // from the source key: sample 5 of a track starting at key 10 takes the colour of key
            // 15.
            key.m_colour = m_keys[size_t(track.m_firstKey + survivor.m_frame)].m_colour;
            keys.push_back(key);
            // The sample number itself: rate x time in floats may fall just short of it.
            frames.push_back(int16_t(survivor.m_frame));
        }
        // The range changes last, since the lookups above still need the old first key. Tracks are
        // packed end to end: those keeping 4, 3 and 5 keys start at 0, 4 and 7.
        track.m_firstKey = running;
        track.m_numKeys = kept;
        running += kept;
    }
    m_keys = std::move(keys);
    m_keyFrames = std::move(frames);
    m_numKeys = int32_t(m_keys.size());
}

} // namespace Halvenmark::HalvenmarkResource
