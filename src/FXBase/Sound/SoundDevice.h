#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/BaseSoundDevice.h"

namespace Halvenmark::FXBase {

// The document layer's sound device: the output plus decoding a stream's
// file bytes to samples for analysis and for audio written with frames.
class SoundDevice : public Core::BaseSoundDevice
{
public:
    // Decodes the record's bytes to 32-bit float samples interleaved by
    // channel, handed to the caller, with their size in bytes, channel count
    // and rate. The number of frames, or 0 after the warning "unable to
    // decode soundStream".
    virtual uint32_t DecodeSound(const Core::SoundStreamRecord& record, std::unique_ptr<float[]>& samples,
                                 uint32_t& byteSize, int32_t& channels, int32_t& sampleRate) = 0;

    // The process-wide device when it can decode, else null.
    static SoundDevice* GetCurrent();
};

} // namespace Halvenmark::FXBase
