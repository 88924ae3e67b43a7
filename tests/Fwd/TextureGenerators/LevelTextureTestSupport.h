#pragma once

#include <cstdint>

#include "Core/System/SoundLevelHistory.h"

// A sound analysis the FFT texture tests fill frame by frame.
namespace Halvenmark::Fwd::LevelTextureTesting {

struct TestBandHistory : Core::SoundLevelHistory
{
    // `frames` frames of two channels at the rate, each frame's level 1 so
    // that its bands pass whole.
    TestBandHistory(int32_t frames, int32_t rate)
    {
        (void)Allocate(2, 16, frames, rate);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t f = 0; f < frames; ++f)
                SetFrameLevel(c, f, 1.0f);
    }
    // Every frame of the channel (-1: both) holds `value` in the band.
    void FillBand(int32_t channel, int32_t band, float value)
    {
        for (int32_t f = 0; f < GetRingLength(); ++f)
        {
            if (channel < 0)
                SetFrameBand(band, f, value);
            else
                SetFrameBand(channel, band, f, value);
        }
    }
};

} // namespace Halvenmark::Fwd::LevelTextureTesting
