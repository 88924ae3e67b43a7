#pragma once

#include <cstdint>
#include <memory>

namespace Halvenmark::FXBase {

// Decodes a sound file held in memory to 16-bit samples interleaved by
// channel: PCM WAV through the WAV reader, OGG Vorbis through libvorbisfile
// and MP3 through libmpg123, chosen by the file's content. The bytes are
// not copied and must outlive the decoder. One thread at a time.
class SoundDecoder
{
public:
    virtual ~SoundDecoder() = default;

    // Null when no decoder reads the bytes.
    static std::unique_ptr<SoundDecoder> Open(const uint8_t* bytes, uint64_t size);

    int32_t GetSampleRate() const { return m_sampleRate; }
    int32_t GetChannels() const { return m_channels; }
    // Frames in the whole sound.
    uint64_t GetFrames() const { return m_frames; }

    // Up to `frames` frames into out (frames x channels values); the frames
    // delivered, fewer only at the end.
    virtual uint32_t Read(int16_t* out, uint32_t frames) = 0;
    // Moves to a frame (clamped to the end); false when the format cannot.
    virtual bool Seek(uint64_t frame) = 0;

protected:
    SoundDecoder() = default;

    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    uint64_t m_frames = 0;
};

} // namespace Halvenmark::FXBase
