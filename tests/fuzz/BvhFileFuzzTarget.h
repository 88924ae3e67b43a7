#pragma once

// Feeds arbitrary bytes to the BVH motion reader as a file's text, then
// reads every frame's values through the motion the stream node plays.
// Shared by the libFuzzer target and by the test that replays the corpus.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Resource/BvhFileReader.h"

namespace Halvenmark::Fuzz {

// Answers the joints plus the frames read.
inline int FeedBvhFile(const uint8_t* data, size_t size)
{
    HalvenmarkResource::BvhFileReader reader;
    reader.Read(std::string_view(reinterpret_cast<const char*>(data), size));
    const Core::BvhMotion& motion = reader.GetMotion();
    volatile float sum = 0.0f;
    for (int32_t frame = 0; frame < motion.GetNumFrames(); ++frame)
    {
        const int32_t start = motion.m_frameStarts[size_t(frame)];
        for (int32_t v = 0; v < motion.GetFrameValueCount(frame); ++v)
            sum = sum + motion.m_values[size_t(start + v)];
    }
    return motion.GetNumJoints() + motion.GetNumFrames();
}

} // namespace Halvenmark::Fuzz
