#pragma once

#include <string>
#include <vector>

#include "FrameSink.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace Halvenmark::VideoProcessor {

// A movie or animated GIF through the FFmpeg libraries. Uncompressed frames
// are encoded (PNG or Motion JPEG in .mov and .avi, a fixed palette for
// GIF); block-compressed frames are wrapped as HAP frames and stored as they
// are. The file is written under a temporary name and renamed by Finish.
class MovieSink : public FrameSink
{
public:
    enum class Encoding
    {
        Png,
        Jpeg,
        Gif,
        HapDxt1,       // "hap1": BC1 blocks
        HapDxt5,       // "hapa": BC3 blocks with alpha
        HapScaledYCoCg, // "hapq": BC3 blocks holding scaled YCoCg
        OwnCodec        // "vkrt": the program's own codec frames, LZF-compressed
    };

    MovieSink() = default;
    ~MovieSink() override;

    MovieSink(const MovieSink&) = delete;
    MovieSink& operator=(const MovieSink&) = delete;

    [[nodiscard]] bool Open(const std::string& path, Encoding encoding, uint32_t width, uint32_t height,
                            double framesPerSecond, bool alpha, uint32_t quality, PixelLayout layout);

    uint64_t GetFrameSize() const override { return m_frameSize; }
    bool WriteFrame(const uint8_t* data, uint32_t index) override;
    // Own-codec frames are as long as their word 7 says, up to four bytes a
    // pixel; each is LZF-compressed into one sample.
    bool HasVariableFrameSize() const override { return m_encoding == Encoding::OwnCodec; }
    bool WriteFrameOfSize(const uint8_t* data, uint32_t length, uint32_t index) override;
    bool Finish() override;

    // The HAP frame around one frame's blocks: the section header (a 24-bit
    // size, or 0 and a 32-bit size after it, and the texture type with "no
    // second-stage compression") and the blocks.
    static void WrapHapFrame(const uint8_t* blocks, uint32_t size, uint8_t textureType, std::vector<uint8_t>& out);

private:
    bool OpenEncoder(uint32_t quality);
    bool OpenHapStream();
    bool OpenOwnCodecStream();
    bool WriteSample(const uint8_t* data, size_t size, uint32_t index);
    bool EncodePixels(const uint8_t* data, int64_t pts);
    bool ToGifFrame(const uint8_t* data);
    bool Drain();
    bool WritePacket(AVPacket* packet);
    void Abandon();

    std::string m_path;
    std::string m_temporaryPath;
    Encoding m_encoding = Encoding::Png;
    PixelLayout m_layout = PixelLayout::BGRA;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_alpha = false;
    uint64_t m_frameSize = 0;
    int64_t m_nextPts = 0;
    int m_timeBaseNum = 1;
    int m_timeBaseDen = 30;

    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_encoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    bool m_headerWritten = false;
    bool m_finished = false;
    std::vector<uint8_t> m_hapFrame;
    std::vector<uint8_t> m_packed;
};

} // namespace Halvenmark::VideoProcessor
