#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"

namespace Halvenmark::Fuzz {

// One `vkrt` frame as a movie sample holds it after decompression: the
// check the decoder runs before it decodes, over exactly the bytes given
// (whole words; a trailing partial word is dropped) in a buffer of that
// many words.
inline void FeedVkrtFrame(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 4);
    std::string problem;
    (void)Fwd::CheckVkrtFrame(words.data(), words.size(), words.size(),
                              Fwd::VideoCompressionPostProcess::kMaxFrameSide, problem);
}

} // namespace Halvenmark::Fuzz
