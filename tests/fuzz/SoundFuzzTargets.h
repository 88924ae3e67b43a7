#pragma once

// Feeds arbitrary bytes to the sound readers: the ".fft" analysis loader,
// the WAV reader (and the stream decoders behind it) and the in-memory
// library loader's PE reader. Shared by the libFuzzer targets and by the
// test that sweeps mutations of their seeds in every build.

#include <cstddef>
#include <cstdint>

#include "Core/File/MemStream.h"
#include "FXBase/Sound/InMemoryLibrary.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundDecoder.h"
#include "FXBase/Sound/WaveFile.h"

namespace Halvenmark::Fuzz {

inline void FeedSoundAnalysisFile(const uint8_t* data, size_t size)
{
    FXBase::SoundAnalysis analysis;
    if (!analysis.LoadFromBytes(data, size))
        return;
    // Whatever loads reads back without touching memory outside it.
    float bands[16];
    const float weights[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    (void)analysis.GetLevel(-1, 4, 0.2f, 0, 3, 3, true);
    (void)analysis.GetLevel(3, 4, 0.2f, 0, -7, 3, false);
    (void)analysis.GetWeightedLevel(4, 0.2f, 0, 9, 3, weights, true);
    analysis.GetBandLevels(bands, 4, 0.2f, 0, 5, 3, weights);
    (void)analysis.GetLevelAtTime(0, 1000, true);
    (void)analysis.GetBandAtTime(2, 1, 1000, false);
    (void)analysis.ToBytes();
}

inline void FeedWaveFile(const uint8_t* data, size_t size)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(data), size, 0);
    FXBase::WaveFileReader reader;
    (void)reader.ReadStream(stream);
    // The PCM decoder over the same bytes reads every frame it reports.
    if (std::unique_ptr<FXBase::SoundDecoder> decoder = FXBase::SoundDecoder::Open(data, size))
    {
        int16_t frames[256 * 8];
        const int32_t channels = decoder->GetChannels();
        if (channels > 0 && channels <= 8)
            for (int i = 0; i < 64 && decoder->Read(frames, 256) > 0; ++i)
            {
            }
    }
}

inline void FeedPeImage(const uint8_t* data, size_t size)
{
    FXBase::InMemoryLibrary record;
    if (FXBase::InMemoryLibrary::Load(data, size, 0, &record) != 0)
        return;
    (void)FXBase::InMemoryLibrary::GetFunction(&record, "Start");
    (void)FXBase::InMemoryLibrary::GetFunction(&record, reinterpret_cast<const char*>(uintptr_t(1)));
    (void)FXBase::InMemoryLibrary::Free(&record);
}

} // namespace Halvenmark::Fuzz
