/*
 * Reads simulation frames, joins them into one track per particle id, and stores or reloads the
 * result as a cache. On the building path a file's bytes go through LoadBinFrame into
 * TrackBuilder::AddFrame, frame by frame in rising order, and Finish then hands out a ParticleSet
 * that SaveCache can write. On the short path LoadCache fills the same kind of set straight from
 * the cache bytes. The loaders work on bytes in memory and check the announced counts before
 * sizing their output.
 */
#include "Fwd/Particles/Core/RealflowFiles.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <limits>

#include "Base/LogMessage.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "Core/Math/SplineOptimiser.h"

namespace Halvenmark::RealflowData {

namespace {

// The distance a thinned track may stray from the recorded one.
constexpr float kOptimiseTolerance = 0.2f;
constexpr int kOptimisePasses = 1000;

// Copies the bytes instead of casting the pointer, because fields such as the float at 78 in a
// particle record are not aligned. There is no bounds check here: the caller must have proved that
// offset + sizeof(T) lies inside the data.
template <typename T>
T ReadAt(const uint8_t* data, uint64_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    Core::FileStream file;
    if (!file.Open(path))
        return false;
    const uint64_t size = file.GetSize();
    // The size is 64 bits wide and may not fit size_t on every platform, so a huge one is refused
    // before the resize.
    if (size > std::numeric_limits<size_t>::max() / 2)
        return false;
    out.resize(size);
    // An empty file counts as read and leaves out empty; a short read fails and has its partial
    // bytes cleared below.
    const bool read = size == 0 || file.Read(out.data(), size) == size;
    file.Close();
    if (!read)
        out.clear();
    return read;
}

bool LoadBinFrame(const uint8_t* data, size_t size, BinFrame& out, const std::string& name)
{
    out.m_particles.clear();
    if (!data || size < kBinHeaderSize)
    {
        HM_WARNING() << "Realflow: " << name << " is too short for a particle file";
        return false;
    }
    if (ReadAt<int32_t>(data, 0) != kBinMagic)
    {
        HM_WARNING() << "Realflow: " << name << " is not a particle file";
        return false;
    }
    const int16_t version = ReadAt<int16_t>(data, 254);
    const int32_t count = ReadAt<int32_t>(data, 276);
    // Particles start at byte 320, or at 356 from version 7 on. A version 7 file of 576 bytes
    // therefore has room for (576 - 356) / 110 = 2 particles.
    const uint64_t first = kBinHeaderSize + (version >= kBinEmitterVersion ? kBinEmitterSize : 0);
    // The count is held against the bytes there, before any allocation.
    if (count < 0 || first > size || uint64_t(count) > (size - first) / kBinParticleSize)
    {
        HM_WARNING() << "Realflow: " << name << " announces " << count << " particles it does not hold";
        return false;
    }
    out.m_particles.resize(size_t(count));
    for (int32_t p = 0; p < count; ++p)
    {
        const uint8_t* record = data + first + uint64_t(p) * kBinParticleSize;
        BinParticle& particle = out.m_particles[size_t(p)];
        std::memcpy(particle.m_position, record, 12);
        std::memcpy(particle.m_velocity, record + 12, 12);
        // Only position, velocity, elapsed time and id are taken; the other bytes of the 110-byte
        // record are skipped.
        particle.m_elapsedTime = ReadAt<float>(record, 78);
        particle.m_id = ReadAt<int32_t>(record, 106);
    }
    return true;
}

bool LoadCache(const uint8_t* data, size_t size, ParticleSet& out, const std::string& name)
{
    out = ParticleSet{};
    if (!data || size < kCacheHeaderSize)
    {
        HM_WARNING() << "Realflow: " << name << " is too short for a track cache";
        return false;
    }
    if (ReadAt<int32_t>(data, 0) != kCacheMagic || ReadAt<int32_t>(data, 4) != kCacheVersion)
    {
        HM_WARNING() << "Realflow: " << name << " is not a track cache of version " << kCacheVersion;
        return false;
    }
    const int32_t tracks = ReadAt<int32_t>(data, 8);
    const int32_t frames = ReadAt<int32_t>(data, 12);
    // Every track takes at least its 4-byte key count.
    if (tracks < 0 || frames < 0 || uint64_t(tracks) > (size - kCacheHeaderSize) / 4)
    {
        HM_WARNING() << "Realflow: " << name << " announces " << tracks << " tracks it does not hold";
        return false;
    }
    // A first pass checks every count against the bytes that follow it, so
    // that nothing is allocated for a file that cannot be read.
    uint64_t offset = kCacheHeaderSize;
    // Throughout this loop offset stays at or below size, because each step forward is checked
    // first. That is what lets size - offset be taken without wrapping.
    for (int32_t t = 0; t < tracks; ++t)
    {
        if (size - offset < 4)
        {
            HM_WARNING() << "Realflow: " << name << " ends after " << t << " of " << tracks << " tracks";
            return false;
        }
        const int32_t keys = ReadAt<int32_t>(data, offset);
        offset += 4;
        if (keys < 0 || uint64_t(keys) > (size - offset) / kCacheKeySize)
        {
            HM_WARNING() << "Realflow: track " << t << " of " << name << " runs past the end of the file";
            return false;
        }
        offset += uint64_t(keys) * kCacheKeySize;
    }
    // From here on nothing can run past the end: this pass walks the same counts in the same order
    // as the one above.
    out.m_tracks.resize(size_t(tracks));
    out.m_frameCount = frames;
    offset = kCacheHeaderSize;
    for (Track& track : out.m_tracks)
    {
        const int32_t keys = ReadAt<int32_t>(data, offset);
        offset += 4;
        track.m_keys.resize(size_t(keys));
        for (Key& key : track.m_keys)
        {
            key.x = ReadAt<float>(data, offset);
            key.y = ReadAt<float>(data, offset + 4);
            key.z = ReadAt<float>(data, offset + 8);
            key.time = ReadAt<float>(data, offset + 12);
            key.flag = ReadAt<int32_t>(data, offset + 16) != 0 ? 1.0f : 0.0f;
            offset += kCacheKeySize;
            // Compares every key, as the order of times in a file is not checked. The maximum
            // starts at 0, so a set with no later key reports 0.
            if (key.time > out.m_maxTime)
                out.m_maxTime = key.time;
        }
    }
    return true;
}

bool SaveCache(const std::string& path, const ParticleSet& set)
{
    std::vector<uint8_t> bytes;
    // The order and width of these fields must match LoadCache: four 4-byte values make the
    // 16-byte header, and five more make each 20-byte key. A change to either side needs the other
    // changed too, along with kCacheVersion.
    Append(bytes, kCacheMagic);
    Append(bytes, kCacheVersion);
    Append(bytes, int32_t(set.m_tracks.size()));
    Append(bytes, set.m_frameCount);
    for (const Track& track : set.m_tracks)
    {
        Append(bytes, int32_t(track.m_keys.size()));
        for (const Key& key : track.m_keys)
        {
            Append(bytes, key.x);
            Append(bytes, key.y);
            Append(bytes, key.z);
            Append(bytes, key.time);
            Append(bytes, int32_t(key.flag != 0.0f ? 1 : 0));
        }
    }
    return Core::WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool TrackBuilder::AddFrame(const BinFrame& particles, int32_t frame)
{
    if (frame < 0 || frame >= m_frameCount)
    {
        HM_REPORT(Core::Assert, "frame < m_numFrames")
            << "RealflowData: frame < m_numFrames fails for frame " << frame << " of " << m_frameCount;
        return false;
    }
    // Frame 0 is at 0 s and frame 25 at 1 s.
    const float time = float(frame) * kFrameSeconds;
    const size_t count = particles.m_particles.size();
    m_frameIds.resize(count);
    m_frameTracks.resize(count);
    for (size_t p = 0; p < count; ++p)
    {
        const BinParticle& particle = particles.m_particles[p];
        // TrackOf may grow m_lastFrameOfTrack, so it has to run before a reference into that
        // vector is taken below.
        const int32_t track = TrackOf(particle.m_id, p);
        m_frameIds[p] = particle.m_id;
        m_frameTracks[p] = track;
        // A particle listed twice in one frame keeps its first position.
        // The frame of each track's last key is kept apart from the keys, so
        // that appending only writes to them.
        int32_t& lastFrame = m_lastFrameOfTrack[size_t(track)];
        // This also drops a key for a frame older than the track's last one, so the times in a
        // track strictly rise, as FindKey needs. Frames handed in out of order lose keys rather
        // than being sorted in.
        if (lastFrame >= frame)
            continue;
        lastFrame = frame;
        m_tracks[size_t(track)].push_back(
            {particle.m_position[0], particle.m_position[1], particle.m_position[2], time, 1.0f});
    }
    // Swapping turns this frame into the last one and keeps the old vectors as scratch space for
    // the next call, without new allocations while the particle count holds steady.
    m_lastIds.swap(m_frameIds);
    m_lastTracks.swap(m_frameTracks);
    return true;
}

int32_t TrackBuilder::TrackOf(int32_t id, size_t place)
{
    // An id keeps its track for good, so the track of the particle at the
    // same place in the frame before holds while the id there is the same.
    if (place < m_lastIds.size() && m_lastIds[place] == id)
        return m_lastTracks[place];
    // The number offered is the index the new track will get, since the track is appended right
    // after; for a known id it is ignored.
    auto [found, added] = m_trackOfId.try_emplace(id, int32_t(m_tracks.size()));
    if (added)
    {
        m_tracks.emplace_back();
        // With -1 as the last frame, even frame 0 counts as newer and is recorded.
        m_lastFrameOfTrack.push_back(-1);
    }
    return found->second;
}

void TrackBuilder::Finish(bool optimise, ParticleSet& out)
{
    out = ParticleSet{};
    out.m_frameCount = m_frameCount;
    out.m_tracks.resize(m_tracks.size());
    for (size_t t = 0; t < m_tracks.size(); ++t)
    {
        std::vector<Key>& keys = out.m_tracks[t].m_keys;
        if (optimise)
            Thin(m_tracks[t], keys);
        else
            keys = std::move(m_tracks[t]);
        // Keys run in time: a track's last is its latest.
        if (!keys.empty())
            out.m_maxTime = std::max(out.m_maxTime, keys.back().time);
    }
    // The per-track vectors, the id map and the last frame's lists refer to each other by track
    // index, so they are emptied together; a leftover id would point at a track that is gone.
    m_tracks.clear();
    m_lastFrameOfTrack.clear();
    m_trackOfId.clear();
    m_lastIds.clear();
    m_lastTracks.clear();
}

void TrackBuilder::Thin(const std::vector<Key>& recorded, std::vector<Key>& out)
{
    Core::SplineOptimiser optimiser;
    for (const Key& key : recorded)
    {
        Core::SplineOptimiser::Key input;
        input.m_position = Core::Vector3(key.x, key.y, key.z);
        input.m_time = key.time;
        // Adding 0.5 before the cast rounds to the nearest frame: a quotient of 2.9999 from float
        // division still gives 3, where plain truncation would give 2.
        input.m_frame = int32_t(key.time / kFrameSeconds + 0.5f);
        optimiser.keys.Add(input);
    }
    optimiser.Optimise(kOptimisePasses, kOptimiseTolerance);
    out.clear();
    for (int32_t k = 0; k < optimiser.keys.GetCount(); ++k)
    {
        const Core::SplineOptimiser::Key& kept = optimiser.keys[k];
        // The optimiser's keys carry no flag, so 1 is put back; AddFrame records only living
        // particles, which makes that true of each key.
        out.push_back({kept.m_position.x, kept.m_position.y, kept.m_position.z, kept.m_time, 1.0f});
    }
}

} // namespace Halvenmark::RealflowData
