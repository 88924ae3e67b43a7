#pragma once

// Feeds arbitrary bytes to the pressure-floor recording reader as a ".fr"
// file and checks that what it keeps agrees with its counts, then plays the
// frames on a floor of its own. Shared by the libFuzzer target and by the
// test that replays the corpus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/File/MemStream.h"
#include "Core/System/PressureFloor.h"
#include "FwdFX/Resources/FwdPressureFloorDataResource.h"

namespace Halvenmark::Fuzz {

// Answers 1 when the reader took the bytes.
inline int FeedPressureFloor(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    if (!stream.Open(const_cast<uint8_t*>(data), size, 0))
        return 0;
    FwdFX::FwdPressureFloorDataResource recording(nullptr);
    if (!recording.ReadFrames(stream, "fuzz.fr"))
    {
        if (recording.GetFrameCount() != 0 || !recording.GetValues().empty())
            std::abort();
        return 0;
    }
    const uint64_t cells = uint64_t(recording.GetColumns()) * uint64_t(recording.GetRows());
    if (recording.GetValues().size() != cells * uint64_t(recording.GetFrameCount()) ||
        recording.GetFrameTimes().size() != size_t(recording.GetFrameCount()))
        std::abort();
    Core::PressureFloor floor;
    floor.SetRecording(recording.GetFramePointers(), recording.GetFrameTimes().data(), recording.GetFrameCount(),
                       recording.GetColumns(), recording.GetRows());
    for (double time : {0.0, 0.5, 1e9})
        floor.Update(time, 1.0 / 60.0);
    floor.SetRecording(nullptr, nullptr, 0, 0, 0);
    return 1;
}

} // namespace Halvenmark::Fuzz
