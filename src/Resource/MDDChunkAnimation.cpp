/*
 * Loads and saves a mesh animation stored as rigid chunks. Load and Save only open the file and
 * pass the stream on to Read and Write, which can also be called with a stream directly. Read
 * fills local arrays, checks them, moves them into the members and then calls CreateGPUResources.
 * Write runs IsConsistent first and puts the arrays out in the order in which Read takes them, so
 * the two must change together.
 */
#include "Resource/MDDChunkAnimation.h"

#include <utility>

#include "Base/LogMessage.h"
#include "Core/File/Stream.h"
#include "Core/Math/Vector.h"
#include "Resource/PointCacheStreams.h"

namespace Halvenmark::HalvenmarkResource {

MDDChunkAnimation::~MDDChunkAnimation() = default;

bool MDDChunkAnimation::Load(const std::string& path)
{
    return PointCacheStreams::ReadFile(path, [&](Core::Stream& stream) { return Read(stream, path); });
}

bool MDDChunkAnimation::Read(Core::Stream& stream, const std::string& name)
{
    int32_t header[4] = {};
    if (!PointCacheStreams::ReadBlock(stream, header, sizeof(header)))
    {
        HM_WARNING() << "MDDChunkAnimation: " << name << " is shorter than its header";
        return false;
    }
    const int32_t numFrames = header[0], numChunks = header[1], numPoints = header[2];
    // Signs are tested before the casts to unsigned below, which would turn -1 into 2^64 - 1. Zero
    // counts are accepted.
    if (numFrames < 0 || numChunks < 0 || numPoints < 0)
    {
        HM_WARNING() << "MDDChunkAnimation: " << name << " holds " << numFrames << " frames, " << numChunks
                     << " chunks and " << numPoints << " points";
        return false;
    }
    // The counts come from the file: held against its bytes, by division so
    // that no product of header words wraps, before anything is allocated.
    uint64_t left = PointCacheStreams::RemainingBytes(stream);
    const uint64_t frames = uint64_t(numFrames), chunks = uint64_t(numChunks), points = uint64_t(numPoints);
    // Each point takes 16 bytes: 12 for its bind position and 4 for its chunk index.
    bool fits = points <= left / 16;
    if (fits)
    {
        left -= points * 16;
        fits = frames <= left / 4;
    }
    if (fits)
    {
        left -= frames * 4;
        // With 1000 bytes left and 4 frames, 1000 / 36 = 27 and 27 / 4 = 6: six chunks need 864
        // bytes, seven would need 1008. With no frames there are no chunk points to fit, and the
        // test for 0 keeps the division from running.
        fits = frames == 0 || chunks <= left / (4 * kFloatsPerChunkFrame) / frames;
    }
    if (!fits)
    {
        HM_WARNING() << "MDDChunkAnimation: " << numFrames << " frames, " << numChunks << " chunks and "
                     << numPoints << " points need more bytes than " << name << " holds";
        return false;
    }
    std::vector<float> bindPoints(static_cast<size_t>(points) * 3);
    std::vector<float> chunkPoints(static_cast<size_t>(frames * chunks) * kFloatsPerChunkFrame);
    std::vector<uint32_t> chunkIndices(static_cast<size_t>(points));
    std::vector<float> frameTimes(static_cast<size_t>(frames));
    if (!PointCacheStreams::ReadBlock(stream, bindPoints.data(), bindPoints.size() * 4) ||
        !PointCacheStreams::ReadBlock(stream, chunkPoints.data(), chunkPoints.size() * 4) ||
        !PointCacheStreams::ReadBlock(stream, chunkIndices.data(), chunkIndices.size() * 4) ||
        !PointCacheStreams::ReadBlock(stream, frameTimes.data(), frameTimes.size() * 4))
    {
        HM_WARNING() << "MDDChunkAnimation: " << name << " could not be read whole";
        return false;
    }
    // The GPU finds a point's matrix by its chunk: one outside the chunks
    // would read past the matrix buffer.
    for (const uint32_t chunk : chunkIndices)
        if (chunk >= chunks)
        {
            HM_WARNING() << "MDDChunkAnimation: " << name << " places a point in chunk "
                         << static_cast<int32_t>(chunk) << " of " << numChunks;
            return false;
        }
    // From here on the old animation is gone, so a false from CreateGPUResources comes with the
    // new data already in the members. The call stands last because an override needs the counts
    // and arrays in place.
    m_numFrames = numFrames;
    m_numChunks = numChunks;
    m_numPoints = numPoints;
    m_bindPoints = std::move(bindPoints);
    m_chunkPoints = std::move(chunkPoints);
    m_chunkIndices = std::move(chunkIndices);
    m_frameTimes = std::move(frameTimes);
    return CreateGPUResources();
}

bool MDDChunkAnimation::Save(const std::string& path) const
{
    return PointCacheStreams::WriteFile(path, "MDDChunkAnimation",
                                        [this](Core::Stream& stream) { return Write(stream); });
}

bool MDDChunkAnimation::Write(Core::Stream& stream) const
{
    // IsConsistent does not look at the frame times, so their number is tested here.
    if (!IsConsistent() || m_frameTimes.size() < static_cast<size_t>(m_numFrames))
    {
        HM_WARNING() << "MDDChunkAnimation: the arrays do not hold what the counts say; not written";
        return false;
    }
    const int32_t header[4] = {m_numFrames, m_numChunks, m_numPoints, kVersion};
    const uint64_t frames = uint64_t(m_numFrames), chunks = uint64_t(m_numChunks), points = uint64_t(m_numPoints);
    // The sizes come from the counts and not from the vectors, which may be longer than the counts
    // say; surplus elements are not written.
    return PointCacheStreams::WriteBlock(stream, header, sizeof(header)) &&
           PointCacheStreams::WriteBlock(stream, m_bindPoints.data(), points * 12) &&
           PointCacheStreams::WriteBlock(stream, m_chunkPoints.data(), frames * chunks * kFloatsPerChunkFrame * 4) &&
           PointCacheStreams::WriteBlock(stream, m_chunkIndices.data(), points * 4) &&
           PointCacheStreams::WriteBlock(stream, m_frameTimes.data(), frames * 4);
}

bool MDDChunkAnimation::IsConsistent() const
{
    if (m_numFrames < 0 || m_numChunks < 0 || m_numPoints < 0)
        return false;
    const uint64_t frames = static_cast<uint64_t>(m_numFrames);
    const uint64_t chunks = static_cast<uint64_t>(m_numChunks);
    const uint64_t points = static_cast<uint64_t>(m_numPoints);
    // The sizes are tested before the loop below, which indexes m_chunkIndices up to the point
    // count.
    if (m_bindPoints.size() < points * 3 || m_chunkIndices.size() < points ||
        m_chunkPoints.size() < frames * chunks * kFloatsPerChunkFrame)
        return false;
    for (uint64_t i = 0; i < points; ++i)
        if (m_chunkIndices[i] >= chunks)
            return false;
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
