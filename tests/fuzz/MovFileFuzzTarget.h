#pragma once

// Feeds arbitrary bytes to the movie-file reader as a whole file: the atom
// walk at open, then every accessor and the first frames, read into a
// buffer of the reader's stated sample size within a cap. Shared by the
// libFuzzer target and by the test that replays the corpus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Video/MovFile.h"

namespace Halvenmark::Fuzz {

// Answers the number of frames read.
inline int FeedMovFile(const uint8_t* data, size_t size)
{
    constexpr uint32_t kMaxSampleBytes = 1 << 20;
    constexpr int32_t kFramesTried = 8;
    auto stream = std::make_unique<Core::MemStream>();
    (void)stream->Open(const_cast<uint8_t*>(data), size, 0);
    Core::MovFile mov;
    if (!mov.Open(std::move(stream)))
        return 0;
    uint32_t width = 0, height = 0;
    mov.GetFrameSize(width, height);
    (void)mov.GetCodecName();
    (void)mov.GetFrameRate();
    int read = 0;
    const int32_t frames = mov.GetNumFrames();
    for (int32_t frame = -1; frame <= frames && frame < kFramesTried; ++frame)
    {
        const uint32_t sampleSize = mov.GetSampleSize(frame);
        if (sampleSize > kMaxSampleBytes)
            continue;
        // Exactly the stated size, so a read past it shows.
        std::vector<uint8_t> buffer(sampleSize);
        if (mov.ReadFrame(frame, buffer.data(), buffer.size()) != 0)
            ++read;
    }
    // The last frame, where chunk tables run out.
    if (frames > kFramesTried)
    {
        Core::MovFile::SampleLocation at;
        (void)mov.LocateSample(frames - 1, at);
    }
    mov.CloseStream();
    return read;
}

} // namespace Halvenmark::Fuzz
