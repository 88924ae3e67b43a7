#pragma once

// Feeds one input to the ".kinect" reader as a recording held in memory:
// the header and index checks, then every frame (at most kMaxFrames) decoded
// into buffers of exactly the header's image sizes, once with rows back to
// back and once with padded rows. Shared by the libFuzzer target and by the
// test that runs generated recordings and their damaged copies.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/File/MemStream.h"
#include "Fwd/Video/KinectStream.h"

namespace Halvenmark::Fuzz {

inline size_t FeedKinectStreamInput(const uint8_t* data, size_t size)
{
    constexpr int32_t kMaxFrames = 64;
    constexpr uint32_t kPadding = 12;
    auto* bytes = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(bytes, data, size);
    auto memory = std::make_unique<Core::MemStream>();
    (void)memory->Open(bytes, size, 1);
    Fwd::KinectStream stream;
    if (!stream.OpenStream(std::move(memory), false))
        return 0;
    const uint32_t colourRow = stream.GetColourWidth() * 4;
    const uint32_t depthRow = stream.GetDepthWidth() * 2;
    std::vector<uint8_t> colour(size_t(colourRow) * stream.GetColourHeight());
    std::vector<uint8_t> depth(size_t(depthRow) * stream.GetDepthHeight());
    std::vector<uint8_t> paddedColour(size_t(colourRow + kPadding) * stream.GetColourHeight());
    std::vector<uint8_t> paddedDepth(size_t(depthRow + kPadding) * stream.GetDepthHeight());
    size_t decoded = 0;
    for (int32_t frame = -1; frame <= stream.m_frameCount && frame < kMaxFrames; ++frame)
    {
        decoded += stream.DecodeFrame(frame, colour.data(), colourRow, depth.data(), depthRow) ? 1 : 0;
        decoded += stream.DecodeFrame(frame, paddedColour.data(), colourRow + kPadding, paddedDepth.data(),
                                      depthRow + kPadding)
                       ? 1
                       : 0;
    }
    volatile size_t sink = decoded + size_t(stream.GetTrackedCentre().z > 0.5f);
    return sink;
}

} // namespace Halvenmark::Fuzz
