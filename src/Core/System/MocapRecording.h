#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/MocapFrameRecord.h"

namespace Halvenmark::Core {

class Stream;

// Fixed-size motion-capture frames with time stamps, read from a recording
// file: four little-endian 32-bit integers (magic, frame count, version 3
// and 0) and then the frames in arrival order.
class MocapRecording
{
public:
    static constexpr uint32_t kMagic = 0x10001001;
    static constexpr int32_t kVersion = 3;
    static constexpr uint64_t kHeaderSize = 16;

    // A whole recording file: header, then the frames in one block. False
    // when the stream took fewer bytes than given.
    [[nodiscard]] static bool Write(Stream& stream, const MocapFrameRecord* frames, int32_t count);

    MocapRecording() = default;
    ~MocapRecording() = default;

    // True when the file opened, held the frames its header promises and
    // carried the magic number. With a wrong magic the frames are still loaded.
    [[nodiscard]] bool Load(const std::string& path);
    [[nodiscard]] bool LoadFromStream(Stream& stream);

    // The time stamp of the last frame, or 0 without frames.
    double GetDuration() const;

    // The frame shown at a time, looping over the duration: the last frame
    // whose stamp is at or before it.
    int32_t FindFrame(double time) const;

    int32_t GetNumFrames() const { return static_cast<int32_t>(m_frames.size()); }
    const MocapFrameRecord* GetFrame(int32_t index) const
    {
        return index >= 0 && index < GetNumFrames() ? &m_frames[static_cast<size_t>(index)] : nullptr;
    }

    void Clear();

private:
    std::vector<MocapFrameRecord> m_frames;
};

} // namespace Halvenmark::Core
