#pragma once

// Feeds arbitrary bytes to the DXV and QRV16 movie readers as a file, opened
// both ways (file stream kept and read into memory), and decodes every frame
// the reader offers. Shared by the libFuzzer targets and by the test that
// replays their corpus.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Video/DxvFileReader.h"
#include "Core/Video/Qrv16File.h"

namespace Halvenmark::Fuzz {

// Destinations larger than this are not worth decoding into while fuzzing.
constexpr uint64_t kMovieFuzzDestinationCap = uint64_t(64) << 20;
constexpr int32_t kMovieFuzzFrames = 64;

// Writes the bytes to a fresh temporary file; empty when that fails.
inline std::string WriteMovieFuzzFile(const uint8_t* data, size_t size)
{
    char pattern[] = "/tmp/hm_movie_XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0)
        return {};
    const bool written = size == 0 || ::write(descriptor, data, size) == static_cast<ssize_t>(size);
    ::close(descriptor);
    if (!written)
    {
        ::unlink(pattern);
        return {};
    }
    return pattern;
}

// True when the reader opened the bytes (either way).
inline bool FeedDxv(const uint8_t* data, size_t size)
{
    const std::string path = WriteMovieFuzzFile(data, size);
    if (path.empty())
        return false;
    bool opened = false;
    for (bool memory : {false, true})
    {
        Core::DxvFileReader reader;
        if (!(memory ? reader.OpenIntoMemory(path) : reader.OpenFromDisk(path)))
            continue;
        opened = true;
        const uint64_t rows = std::min<uint64_t>((uint64_t(reader.GetHeight()) + 3) / 4, reader.GetBlockRows());
        const uint64_t bytes = rows * reader.GetRowPitch();
        if (bytes > kMovieFuzzDestinationCap)
            continue;
        // Exactly the rows a decode may write, so a write past them shows.
        std::vector<uint8_t> destination(static_cast<size_t>(bytes));
        const int32_t frames = std::min(reader.GetFrameCount(), kMovieFuzzFrames);
        for (int32_t f = -1; f <= frames; ++f)
            (void)reader.DecodeFrame(destination.data(), reader.GetRowPitch(), f);
    }
    ::unlink(path.c_str());
    return opened;
}

inline bool FeedQrv16(const uint8_t* data, size_t size)
{
    const std::string path = WriteMovieFuzzFile(data, size);
    if (path.empty())
        return false;
    bool opened = false;
    for (bool memory : {false, true})
    {
        Core::Qrv16File file;
        if (!(memory ? file.OpenIntoMemory(path) : file.OpenFromDisk(path)))
            continue;
        opened = true;
        const uint64_t pitch = uint64_t(file.GetPlaneAWidth()) * 4;
        const uint64_t planeA = pitch * file.GetPlaneAHeight();
        const uint64_t planeB = uint64_t(file.GetPlaneBWidth()) * file.GetPlaneBHeight();
        if (planeA + planeB > kMovieFuzzDestinationCap || pitch > UINT32_MAX)
            continue;
        std::vector<uint8_t> a(static_cast<size_t>(planeA));
        std::vector<uint8_t> b(static_cast<size_t>(planeB));
        const int32_t frames = std::min(file.GetFrameCount(), kMovieFuzzFrames);
        for (int32_t f = -1; f <= frames; ++f)
            (void)file.DecodeFrame(a.data(), uint32_t(pitch), b.data(), f);
    }
    ::unlink(path.c_str());
    return opened;
}

} // namespace Halvenmark::Fuzz
