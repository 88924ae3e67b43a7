/*
 * Saves and loads motion-capture recordings and picks the frame to show at a play time. Load opens
 * a file and passes it to LoadFromStream, which reads the header, checks the frame count and then
 * fills m_frames in one read. Both clear the old frames first, so a failed load never leaves an
 * earlier recording behind. FindFrame searches the stamps in m_frames and relies on their not
 * decreasing.
 */
#include "Core/System/MocapRecording.h"

#include <cmath>

#include "Core/File/FileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace {

// Below this many frames between the bounds a linear scan beats bisecting.
constexpr int32_t kLinearScanFrames = 10;

uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool MocapRecording::Write(Stream& stream, const MocapFrameRecord* frames, int32_t count)
{
    if (count < 0 || (count > 0 && !frames))
        return false;
    const int32_t header[4] = {int32_t(kMagic), count, kVersion, 0};
    if (stream.Write(header, sizeof(header)) != sizeof(header))
        return false;
    // Widened before multiplying: from 3,016,129 frames on, the byte count no longer fits 32 bits.
    // Zero frames give a file of the header alone.
    const uint64_t bytes = uint64_t(count) * sizeof(MocapFrameRecord);
    return bytes == 0 || stream.Write(frames, bytes) == bytes;
}

bool MocapRecording::Load(const std::string& path)
{
    Clear();
    FileStream stream;
    if (!stream.Open(path, true, false))
    {
        HM_ERROR() << "MocapRecording.Load: unable to open " << path;
        return false;
    }
    const bool ok = LoadFromStream(stream);
    stream.Close();
    return ok;
}

bool MocapRecording::LoadFromStream(Stream& stream)
{
    Clear();
    uint8_t header[kHeaderSize];
    if (stream.Read(header, kHeaderSize) != kHeaderSize)
    {
        HM_ERROR() << "MocapRecording.Load: truncated header";
        return false;
    }
    const uint32_t magic = LittleEndian32(header);
    const uint32_t count = LittleEndian32(header + 4);

    // The frame count must agree with the bytes that follow.
    const uint64_t remaining = stream.GetSize() - stream.GetPosition();
    // Tested before the resize, so a damaged count cannot ask for a huge allocation: 10 frames
    // need 14,240 bytes. Bytes beyond the frames are accepted.
    if (uint64_t(count) * sizeof(MocapFrameRecord) > remaining || count > uint32_t(INT32_MAX))
    {
        HM_ERROR() << "MocapRecording.Load: " << count << " frames do not fit the file";
        return false;
    }
    m_frames.resize(count);
    const uint64_t bytes = uint64_t(count) * sizeof(MocapFrameRecord);
    if (bytes > 0 && stream.Read(m_frames.data(), bytes) != bytes)
    {
        Clear();
        HM_ERROR() << "MocapRecording.Load: truncated frames";
        return false;
    }
    HM_ASSERT(magic == kMagic) << "MocapRecording.Load: not a recording file";
    return magic == kMagic;
}

double MocapRecording::GetDuration() const
{
    return m_frames.empty() ? 0.0 : m_frames.back().m_time;
}

int32_t MocapRecording::FindFrame(double time) const
{
    const int32_t count = GetNumFrames();
    if (count <= 1)
        return 0;

    // With a duration of 10, time 23.5 becomes 3.5 and time 10 wraps to 0. The result keeps the
    // sign of the time.
    const double t = std::fmod(time, GetDuration());
    // A zero or non-finite duration gives no meaningful position.
    if (std::isnan(t))
        return 0;
    const int32_t last = count - 1;
    if (t < m_frames[0].m_time)
        return 0;
    if (t > m_frames[static_cast<size_t>(last)].m_time)
        return last;

    int32_t lower = 0;
    int32_t upper = last;
    // The stamp at lower stays at or before t, and the one at upper stays after t unless upper is
    // still the last frame. For 100 frames the span shrinks from 99 to 6 or 7.
    while (upper - lower > kLinearScanFrames)
    {
        const int32_t middle = (lower + upper) / 2;
        if (t < m_frames[static_cast<size_t>(middle)].m_time)
            upper = middle;
        else
            lower = middle;
    }
    // The frame before the first later stamp is the answer: with stamps 0, 0.5, 1 and t = 0.7, i
    // stops at 2 and 1 is returned.
    for (int32_t i = lower; i <= upper; ++i)
        if (m_frames[static_cast<size_t>(i)].m_time > t)
            return i > 0 ? i - 1 : 0;
    return upper;
}

void MocapRecording::Clear()
{
    m_frames.clear();
    m_frames.shrink_to_fit();
}

} // namespace Halvenmark::Core
