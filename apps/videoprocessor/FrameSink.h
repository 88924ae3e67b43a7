#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FXBase/Export/VideoProcessMessages.h"

namespace Halvenmark::VideoProcessor {

// How the pixels of an uncompressed frame are laid out. The readback
// exchanges red and blue for every kind but the custom movie's PNG and JPEG
// codecs, so those arrive as R, G, B, A and all others as B, G, R, A.
enum class PixelLayout
{
    RGBA,
    BGRA,
};

// One output: a movie, a GIF or an image sequence. Open creates it, every
// frame block goes to WriteFrame, and Finish completes it under its final
// name; a sink destroyed unfinished leaves nothing under that name.
class FrameSink
{
public:
    virtual ~FrameSink() = default;
    // The bytes every frame must have.
    virtual uint64_t GetFrameSize() const = 0;
    [[nodiscard]] virtual bool WriteFrame(const uint8_t* data, uint32_t index) = 0;
    // Sinks whose frames carry their own length take any length up to
    // GetFrameSize; all others exactly GetFrameSize.
    virtual bool HasVariableFrameSize() const { return false; }
    [[nodiscard]] virtual bool WriteFrameOfSize(const uint8_t* data, uint32_t length, uint32_t index)
    {
        return length == GetFrameSize() && WriteFrame(data, index);
    }
    [[nodiscard]] virtual bool Finish() = 0;
};

// Which sink writes this export, or why none does: kExitUnsupported for a
// kind or codec that is not written here, kExitOutputFailed when the
// output cannot be created.
std::unique_ptr<FrameSink> CreateSink(const FXBase::VideoProcessMessages::StartMessage& start, int& exitCode);

} // namespace Halvenmark::VideoProcessor
