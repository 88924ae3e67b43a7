#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class Stream;

// One recorded motion-capture frame: the consuming node reads the values,
// the recording itself only the time stamp.
struct MocapFrame
{
    static constexpr int kNumValues = 177;
    double values[kNumValues];
    double timeStamp;
};
static_assert(sizeof(MocapFrame) == 1424, "recording files store frames of 1,424 bytes");

// Fixed-size motion-capture frames with time stamps, read from a recording
// file: four little-endian 32-bit integers (magic, frame count, two unused)
// and then the frames.
class MocapRecording
{
public:
    static constexpr uint32_t kMagic = 0x10001001;
    static constexpr uint64_t kHeaderSize = 16;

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
    const MocapFrame* GetFrame(int32_t index) const
    {
        return index >= 0 && index < GetNumFrames() ? &m_frames[static_cast<size_t>(index)] : nullptr;
    }

    void Clear();

private:
    std::vector<MocapFrame> m_frames;
};

} // namespace Halvenmark::Core
