#include "FXBase/Sound/SoundDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include "Core/File/MemStream.h"
#include "FXBase/Sound/WaveFile.h"

namespace Halvenmark::FXBase {

namespace {

// A read position over the caller's bytes, for the libraries' callbacks.
struct MemoryReader
{
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;

    size_t Read(void* to, size_t count)
    {
        const size_t n = size_t(std::min<uint64_t>(count, size - position));
        if (n > 0)
            std::memcpy(to, bytes + position, n);
        position += n;
        return n;
    }
    // The new position, or -1 for one outside the bytes.
    int64_t Seek(int64_t offset, int whence)
    {
        const int64_t base = whence == SEEK_CUR ? int64_t(position) : whence == SEEK_END ? int64_t(size) : 0;
        const int64_t target = base + offset;
        if (target < 0 || uint64_t(target) > size)
            return -1;
        position = uint64_t(target);
        return target;
    }
};

// PCM WAV of 8, 16, 24 or 32 bits.
class WaveDecoder : public SoundDecoder
{
public:
    bool Open(const uint8_t* bytes, uint64_t size)
    {
        Core::MemStream stream;
        stream.Open(const_cast<uint8_t*>(bytes), size, 0);
        if (!m_reader.ReadStream(stream) || m_reader.GetFormatTag() != 1)
            return false;
        m_bytesPerSample = m_reader.GetBitsPerSample() / 8;
        m_channels = m_reader.GetChannels();
        m_sampleRate = m_reader.GetSampleRate();
        if (m_channels <= 0 || m_sampleRate <= 0 || m_bytesPerSample < 1 || m_bytesPerSample > 4 ||
            m_reader.GetBitsPerSample() % 8 != 0)
            return false;
        m_frames = m_reader.GetDataSize() / (uint64_t(m_bytesPerSample) * uint64_t(m_channels));
        return true;
    }

    uint32_t Read(int16_t* out, uint32_t frames) override
    {
        const auto n = uint32_t(std::min<uint64_t>(frames, m_frames - m_position));
        const size_t values = size_t(n) * size_t(m_channels);
        const uint8_t* p =
            m_reader.GetData() + m_position * uint64_t(m_channels) * uint64_t(m_bytesPerSample);
        for (size_t i = 0; i < values; ++i, p += m_bytesPerSample)
        {
            switch (m_bytesPerSample)
            {
            case 1:
                out[i] = int16_t((int32_t(p[0]) - 128) << 8);
                break;
            default:
                // The top 16 bits of a little-endian signed sample.
                out[i] = int16_t(uint16_t(p[m_bytesPerSample - 2] | p[m_bytesPerSample - 1] << 8));
                break;
            }
        }
        m_position += n;
        return n;
    }

    bool Seek(uint64_t frame) override
    {
        m_position = std::min(frame, m_frames);
        return true;
    }

private:
    WaveFileReader m_reader;
    int32_t m_bytesPerSample = 0;
    uint64_t m_position = 0;
};

class VorbisDecoder : public SoundDecoder
{
public:
    ~VorbisDecoder() override
    {
        if (m_open)
            ov_clear(&m_file);
    }

    bool Open(const uint8_t* bytes, uint64_t size)
    {
        m_memory = MemoryReader{bytes, size, 0};
        const ov_callbacks callbacks{
            [](void* to, size_t size, size_t count, void* source) -> size_t {
                return size == 0 ? 0 : static_cast<MemoryReader*>(source)->Read(to, size * count) / size;
            },
            [](void* source, ogg_int64_t offset, int whence) -> int {
                return static_cast<MemoryReader*>(source)->Seek(offset, whence) < 0 ? -1 : 0;
            },
            nullptr,
            [](void* source) -> long { return long(static_cast<MemoryReader*>(source)->position); },
        };
        if (ov_open_callbacks(&m_memory, &m_file, nullptr, 0, callbacks) != 0)
            return false;
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, -1);
        if (!info || info->channels <= 0 || info->rate <= 0)
            return false;
        m_channels = info->channels;
        m_sampleRate = int32_t(info->rate);
        const ogg_int64_t total = ov_pcm_total(&m_file, -1);
        m_frames = total > 0 ? uint64_t(total) : 0;
        return true;
    }

    uint32_t Read(int16_t* out, uint32_t frames) override
    {
        uint32_t done = 0;
        const size_t frameBytes = size_t(m_channels) * 2;
        while (done < frames)
        {
            int section = 0;
            const long got = ov_read(&m_file, reinterpret_cast<char*>(out + size_t(done) * size_t(m_channels)),
                                     int(std::min<size_t>((frames - done) * frameBytes, 1 << 20)), 0, 2, 1,
                                     &section);
            if (got <= 0)
            {
                // A damaged page is skipped; the end and errors stop.
                if (got == OV_HOLE)
                    continue;
                break;
            }
            done += uint32_t(size_t(got) / frameBytes);
        }
        return done;
    }

    bool Seek(uint64_t frame) override
    {
        return ov_pcm_seek(&m_file, ogg_int64_t(std::min(frame, m_frames))) == 0;
    }

private:
    MemoryReader m_memory;
    OggVorbis_File m_file{};
    bool m_open = false;
};

class Mp3Decoder : public SoundDecoder
{
public:
    ~Mp3Decoder() override
    {
        if (m_handle)
        {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    bool Open(const uint8_t* bytes, uint64_t size)
    {
        m_memory = MemoryReader{bytes, size, 0};
        int error = MPG123_OK;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle)
            return false;
        mpg123_param(m_handle, MPG123_FLAGS, MPG123_QUIET, 0.0);
        mpg123_replace_reader_handle(
            m_handle,
            [](void* source, void* to, size_t count) -> ssize_t {
                return ssize_t(static_cast<MemoryReader*>(source)->Read(to, count));
            },
            [](void* source, off_t offset, int whence) -> off_t {
                return off_t(static_cast<MemoryReader*>(source)->Seek(offset, whence));
            },
            nullptr);
        if (mpg123_open_handle(m_handle, &m_memory) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
            return false;
        mpg123_format_none(m_handle);
        if (mpg123_format(m_handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
        m_channels = channels;
        m_sampleRate = int32_t(rate);
        // The exact length needs a pass over the frames.
        mpg123_scan(m_handle);
        const off_t length = mpg123_length(m_handle);
        m_frames = length > 0 ? uint64_t(length) : 0;
        return true;
    }

    uint32_t Read(int16_t* out, uint32_t frames) override
    {
        const size_t frameBytes = size_t(m_channels) * 2;
        size_t done = 0;
        const size_t wanted = size_t(frames) * frameBytes;
        while (done < wanted)
        {
            size_t got = 0;
            const int result =
                mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out) + done, wanted - done, &got);
            done += got;
            if (result == MPG123_NEW_FORMAT)
                continue;
            if (result != MPG123_OK || got == 0)
                break;
        }
        return uint32_t(done / frameBytes);
    }

    bool Seek(uint64_t frame) override
    {
        return mpg123_seek(m_handle, off_t(std::min(frame, m_frames)), SEEK_SET) >= 0;
    }

private:
    MemoryReader m_memory;
    mpg123_handle* m_handle = nullptr;
};

} // namespace

std::unique_ptr<SoundDecoder> SoundDecoder::Open(const uint8_t* bytes, uint64_t size)
{
    if (!bytes || size < 4)
        return nullptr;
    if (std::memcmp(bytes, "RIFF", 4) == 0)
    {
        auto wave = std::make_unique<WaveDecoder>();
        return wave->Open(bytes, size) ? std::move(wave) : nullptr;
    }
    if (std::memcmp(bytes, "OggS", 4) == 0)
    {
        auto vorbis = std::make_unique<VorbisDecoder>();
        return vorbis->Open(bytes, size) ? std::move(vorbis) : nullptr;
    }
    // MP3: an ID3 tag or a frame sync at the start, so that other bytes
    // are never searched for something that looks like a frame.
    const bool id3 = std::memcmp(bytes, "ID3", 3) == 0;
    const bool sync = bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
    if (!id3 && !sync)
        return nullptr;
    auto mp3 = std::make_unique<Mp3Decoder>();
    return mp3->Open(bytes, size) ? std::move(mp3) : nullptr;
}

} // namespace Halvenmark::FXBase
