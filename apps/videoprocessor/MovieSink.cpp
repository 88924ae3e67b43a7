/*
 * Writes frames into a movie or GIF container through libavformat, by one of three routes. HAP
 * frames arrive as finished texture blocks and only get a section header, the program's own codec
 * packs each frame with LZF, and PNG, JPEG and GIF go through a libavcodec encoder, which is the
 * only route that creates m_encoder. All routes meet in WritePacket. Open must succeed before a
 * frame is taken, and Finish ends the stream. Until Finish has renamed it, the output exists only
 * as a ".partial" file, which the destructor removes.
 */
#include "MovieSink.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <lzf.h>

namespace Halvenmark::VideoProcessor {

namespace {

// HAP section types: the high nibble 0xA means the blocks are stored without
// second-stage compression, the low nibble names the texture format.
constexpr uint8_t kHapTypeDxt1 = 0xAB;
constexpr uint8_t kHapTypeDxt5 = 0xAE;
constexpr uint8_t kHapTypeScaledYCoCg = 0xAF;
// The short header has three bytes for the length, so this is the largest size it can hold.
constexpr uint32_t kHapShortSizeLimit = 0xFFFFFF;

// GIF frames use one fixed palette: six levels of red and blue, seven of
// green, and, with alpha, one transparent entry that pixels below half
// coverage take.
constexpr int kRedLevels = 6;
constexpr int kGreenLevels = 7;
constexpr int kBlueLevels = 6;
// The colours take 6 x 7 x 6 = 252 entries, 0 to 251, so the transparent one is 252 and still fits
// a byte.
constexpr uint8_t kTransparentIndex = kRedLevels * kGreenLevels * kBlueLevels;

// Rounds a channel value to the nearest of the evenly spaced levels. With six levels 128 gives
// (128 * 5 + 127) / 255 = 3, and 255 gives 5, the last one.
int Level(uint8_t value, int levels)
{
    return (int(value) * (levels - 1) + 127) / 255;
}

// The reverse of Level, for filling the palette: level 3 of six gives (765 + 2) / 5 = 153, and the
// first and last levels give exactly 0 and 255.
uint8_t LevelValue(int level, int levels)
{
    return uint8_t((level * 255 + (levels - 1) / 2) / (levels - 1));
}

// Motion JPEG's quantiser from a quality of 1 to 100 (0: the default).
int JpegQuantiser(uint32_t quality)
{
    if (quality < 1 || quality > 100)
        return 3;
    // A higher quality means a smaller quantiser: 100 gives 2, 50 gives 16 and 1 gives 30.
    return 2 + int((100 - quality) * 29 / 100);
}

} // namespace

MovieSink::~MovieSink()
{
    // Abandon has to run while m_format still exists, because it closes the file through it. The
    // free calls below accept null, so a sink whose Open failed halfway is released the same way.
    // The stream belongs to m_format and goes with it.
    if (!m_finished)
        Abandon();
    sws_freeContext(m_scaler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_encoder);
    if (m_format)
    {
        if (m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
    }
}

void MovieSink::Abandon()
{
    // avio_closep also clears the pointer, so the destructor does not close the file a second
    // time.
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    if (!m_temporaryPath.empty())
        std::remove(m_temporaryPath.c_str());
}

// Puts the section header before the blocks: the length in three little-endian bytes, then the
// type. A size of 0x012345 gives 45 23 01 and the type. A larger frame has zero in those three
// bytes and its length in four more bytes after the type.
void MovieSink::WrapHapFrame(const uint8_t* blocks, uint32_t size, uint8_t textureType, std::vector<uint8_t>& out)
{
    out.clear();
    if (size <= kHapShortSizeLimit)
    {
        out.push_back(uint8_t(size));
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size >> 16));
        out.push_back(textureType);
    }
    else
    {
        out.insert(out.end(), {0, 0, 0, textureType});
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(size >> (8 * i)));
    }
    out.insert(out.end(), blocks, blocks + size);
}

bool MovieSink::Open(const std::string& path, Encoding encoding, uint32_t width, uint32_t height,
                     double framesPerSecond, bool alpha, uint32_t quality, PixelLayout layout)
{
    m_path = path;
    m_encoding = encoding;
    m_width = width;
    m_height = height;
    m_alpha = alpha;
    m_layout = layout;
    // The time base is the inverse of the frame rate, so one tick is one frame and a frame index
    // can serve as its time. A rate of 25 gives 1/25, and 29.97 gives 100/2997.
    const AVRational rate = av_d2q(framesPerSecond, 100000);
    m_timeBaseNum = rate.den;
    m_timeBaseDen = rate.num;

    // The container follows the final name; the bytes go to a temporary one.
    if (avformat_alloc_output_context2(&m_format, nullptr, nullptr, path.c_str()) < 0 || !m_format)
        return false;
    m_stream = avformat_new_stream(m_format, nullptr);
    m_packet = av_packet_alloc();
    if (!m_stream || !m_packet)
        return false;
    const bool hap = encoding == Encoding::HapDxt1 || encoding == Encoding::HapDxt5 ||
                     encoding == Encoding::HapScaledYCoCg;
    const bool opened = encoding == Encoding::OwnCodec ? OpenOwnCodecStream()
                        : hap                          ? OpenHapStream()
                                                       : OpenEncoder(quality);
    if (!opened)
        return false;

    m_temporaryPath = path + ".partial";
    if (avio_open(&m_format->pb, m_temporaryPath.c_str(), AVIO_FLAG_WRITE) < 0)
    {
        // Without a path Abandon removes nothing, so a file that could not be opened here is left
        // alone.
        m_temporaryPath.clear();
        return false;
    }
    if (avformat_write_header(m_format, nullptr) < 0)
        return false;
    m_headerWritten = true;
    return true;
}

bool MovieSink::OpenHapStream()
{
    // Blocks cover 4 x 4 pixels and a partial one at the edge counts in full: a width of 5 takes
    // two. At 1920 x 1080 there are 480 * 270 = 129600 blocks, so 1036800 bytes a frame at 8 bytes
    // a block and 2073600 at 16.
    const uint64_t blocks = ((uint64_t(m_width) + 3) / 4) * ((uint64_t(m_height) + 3) / 4);
    uint32_t tag = MKTAG('H', 'a', 'p', '1');
    m_frameSize = blocks * 8;
    if (m_encoding == Encoding::HapDxt5)
    {
        tag = MKTAG('H', 'a', 'p', '5');
        m_frameSize = blocks * 16;
    }
    else if (m_encoding == Encoding::HapScaledYCoCg)
    {
        tag = MKTAG('H', 'a', 'p', 'Y');
        m_frameSize = blocks * 16;
    }
    AVCodecParameters* parameters = m_stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_HAP;
    parameters->codec_tag = tag;
    parameters->width = int(m_width);
    parameters->height = int(m_height);
    m_stream->time_base = AVRational{m_timeBaseNum, m_timeBaseDen};
    m_stream->avg_frame_rate = AVRational{m_timeBaseDen, m_timeBaseNum};
    return true;
}

// No encoder is created here. The frame size is an upper limit for this codec rather than an exact
// length, and WriteFrameOfSize checks against it.
bool MovieSink::OpenOwnCodecStream()
{
    // The container knows no such codec: the stream is declared as raw video
    // under the program's own code, which only an unofficial file may carry.
    m_frameSize = uint64_t(m_width) * m_height * 4;
    m_format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    AVCodecParameters* parameters = m_stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters->codec_tag = MKTAG('v', 'k', 'r', 't');
    parameters->bits_per_coded_sample = 32;
    parameters->width = int(m_width);
    parameters->height = int(m_height);
    m_stream->time_base = AVRational{m_timeBaseNum, m_timeBaseDen};
    m_stream->avg_frame_rate = AVRational{m_timeBaseDen, m_timeBaseNum};
    return true;
}

// Sets up the encoder, the stream, one reusable frame and, except for GIF, the scaler that
// converts the incoming pixels. Flags must be set before avcodec_open2, and the stream parameters
// are copied after it, because opening can fill in header data that the container needs.
bool MovieSink::OpenEncoder(uint32_t quality)
{
    AVCodecID id = AV_CODEC_ID_PNG;
    AVPixelFormat pixelFormat = m_alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    if (m_encoding == Encoding::Jpeg)
    {
        id = AV_CODEC_ID_MJPEG;
        // Full-range 4:2:0, the range JPEG files use.
        pixelFormat = AV_PIX_FMT_YUV420P;
    }
    else if (m_encoding == Encoding::Gif)
    {
        id = AV_CODEC_ID_GIF;
        pixelFormat = AV_PIX_FMT_PAL8;
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return false;
    m_encoder = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    if (!m_encoder || !m_frame)
        return false;
    m_encoder->width = int(m_width);
    m_encoder->height = int(m_height);
    m_encoder->pix_fmt = pixelFormat;
    m_encoder->time_base = AVRational{m_timeBaseNum, m_timeBaseDen};
    m_encoder->framerate = AVRational{m_timeBaseDen, m_timeBaseNum};
    if (m_encoding == Encoding::Jpeg)
    {
        m_encoder->color_range = AVCOL_RANGE_JPEG;
        m_encoder->flags |= AV_CODEC_FLAG_QSCALE;
        m_encoder->global_quality = FF_QP2LAMBDA * JpegQuantiser(quality);
    }
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_encoder, codec, nullptr) < 0)
        return false;
    if (avcodec_parameters_from_context(m_stream->codecpar, m_encoder) < 0)
        return false;
    m_stream->time_base = m_encoder->time_base;
    m_stream->avg_frame_rate = m_encoder->framerate;

    m_frame->format = pixelFormat;
    m_frame->width = int(m_width);
    m_frame->height = int(m_height);
    if (av_frame_get_buffer(m_frame, 0) < 0)
        return false;
    m_frameSize = uint64_t(m_width) * m_height * 4;
    // GIF needs no scaler, as ToGifFrame maps the pixels to the palette itself.
    if (m_encoding != Encoding::Gif)
    {
        const AVPixelFormat source = m_layout == PixelLayout::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
        m_scaler = sws_getContext(int(m_width), int(m_height), source, int(m_width), int(m_height), pixelFormat,
                                  SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return false;
        if (m_encoding == Encoding::Jpeg)
        {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            // Both sides are set to full range, to match the colour range given to the encoder;
            // swscale would otherwise squeeze the YUV values into the limited range. Brightness 0
            // and 1 << 16 for contrast and saturation, 1.0 in 16.16 fixed point, change nothing.
            sws_setColorspaceDetails(m_scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
    }
    return true;
}

bool MovieSink::WriteFrame(const uint8_t* data, uint32_t index)
{
    // WriteFrameOfSize hands every other encoding back through the base class, so the two methods
    // never call each other in a circle.
    if (m_encoding == Encoding::OwnCodec)
        return WriteFrameOfSize(data, uint32_t(m_frameSize), index);
    if (!m_headerWritten || m_finished)
        return false;
    // Frames keep their own index as time, so a frame the exporter could not
    // send leaves a held frame rather than shifting the rest.
    const int64_t pts = int64_t(index) >= m_nextPts ? int64_t(index) : m_nextPts;
    m_nextPts = pts + 1;
    // The own codec has left above, so a missing encoder means HAP.
    if (!m_encoder)
    {
        const uint8_t type = m_encoding == Encoding::HapDxt1   ? kHapTypeDxt1
                             : m_encoding == Encoding::HapDxt5 ? kHapTypeDxt5
                                                               : kHapTypeScaledYCoCg;
        WrapHapFrame(data, uint32_t(m_frameSize), type, m_hapFrame);
        return WriteSample(m_hapFrame.data(), m_hapFrame.size(), uint32_t(pts));
    }
    return EncodePixels(data, pts);
}

bool MovieSink::WriteSample(const uint8_t* data, size_t size, uint32_t pts)
{
    av_packet_unref(m_packet);
    // The packet length is an int in libavcodec, so a larger sample is refused before the cast.
    if (size > size_t(INT32_MAX) || av_new_packet(m_packet, int(size)) < 0)
        return false;
    std::memcpy(m_packet->data, data, size);
    m_packet->pts = pts;
    // Each sample stands alone: nothing is reordered, so decode time equals display time, and
    // every one is a key frame.
    m_packet->dts = pts;
    m_packet->duration = 1;
    m_packet->flags |= AV_PKT_FLAG_KEY;
    // Writing the header may have changed the stream's time base, so the ticks are converted to
    // the one now in force.
    av_packet_rescale_ts(m_packet, AVRational{m_timeBaseNum, m_timeBaseDen}, m_stream->time_base);
    return WritePacket(m_packet);
}

bool MovieSink::WriteFrameOfSize(const uint8_t* data, uint32_t length, uint32_t index)
{
    if (m_encoding != Encoding::OwnCodec)
        return FrameSink::WriteFrameOfSize(data, length, index);
    if (!m_headerWritten || m_finished || length == 0 || length > m_frameSize)
        return false;
    const int64_t pts = int64_t(index) >= m_nextPts ? int64_t(index) : m_nextPts;
    m_nextPts = pts + 1;
    // LZF's worst case grows the data by one byte in 32, plus a few.
    const size_t room = size_t(length) + length / 16 + 64;
    // The buffer only grows, so later frames reuse it.
    if (m_packed.size() < room)
        m_packed.resize(room);
    const unsigned int packed = lzf_compress(data, length, m_packed.data(), unsigned(room));
    // lzf_compress returns 0 when the result does not fit the room, and the frame then fails.
    return packed != 0 && WriteSample(m_packed.data(), packed, uint32_t(pts));
}

bool MovieSink::ToGifFrame(const uint8_t* data)
{
    // For PAL8 the second plane is the palette, 256 entries of 32-bit ARGB. Clearing it first
    // leaves the entries from 252 on fully transparent.
    uint32_t* palette = reinterpret_cast<uint32_t*>(m_frame->data[1]);
    std::memset(palette, 0, AVPALETTE_SIZE);
    for (int r = 0; r < kRedLevels; ++r)
        for (int g = 0; g < kGreenLevels; ++g)
            for (int b = 0; b < kBlueLevels; ++b)
                palette[(r * kGreenLevels + g) * kBlueLevels + b] =
                    0xFF000000u | (uint32_t(LevelValue(r, kRedLevels)) << 16) |
                    (uint32_t(LevelValue(g, kGreenLevels)) << 8) | LevelValue(b, kBlueLevels);
    const bool swap = m_layout == PixelLayout::BGRA;
    for (uint32_t y = 0; y < m_height; ++y)
    {
        const uint8_t* in = data + size_t(y) * m_width * 4;
        // Rows in the frame may be padded, so the step is linesize and not the width.
        uint8_t* out = m_frame->data[0] + size_t(y) * size_t(m_frame->linesize[0]);
        for (uint32_t x = 0; x < m_width; ++x, in += 4)
        {
            if (m_alpha && in[3] < 128)
            {
                out[x] = kTransparentIndex;
                continue;
            }
            const uint8_t red = swap ? in[2] : in[0];
            const uint8_t blue = swap ? in[0] : in[2];
            // Must match the order of the palette loop above: pure red is (5 * 7 + 0) * 6 + 0 =
            // 210, white (5 * 7 + 6) * 6 + 5 = 251.
            out[x] = uint8_t((Level(red, kRedLevels) * kGreenLevels + Level(in[1], kGreenLevels)) * kBlueLevels +
                             Level(blue, kBlueLevels));
        }
    }
    return true;
}

bool MovieSink::EncodePixels(const uint8_t* data, int64_t pts)
{
    // The encoder may still hold a reference to the previous picture; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(m_frame) < 0)
        return false;
    if (m_encoding == Encoding::Gif)
        ToGifFrame(data);
    else
    {
        const uint8_t* source[4] = {data, nullptr, nullptr, nullptr};
        const int sourceStride[4] = {int(m_width * 4), 0, 0, 0};
        if (sws_scale(m_scaler, source, sourceStride, 0, int(m_height), m_frame->data, m_frame->linesize) !=
            int(m_height))
            return false;
    }
    m_frame->pts = pts;
    if (m_encoding == Encoding::Jpeg)
        m_frame->quality = m_encoder->global_quality;
    if (avcodec_send_frame(m_encoder, m_frame) < 0)
        return false;
    return Drain();
}

// Writes out every packet the encoder has ready. EAGAIN means it wants another frame first, and
// EOF that it is empty after the flush in Finish; both are a normal end. One frame may yield no
// packet or several.
bool MovieSink::Drain()
{
    for (;;)
    {
        const int result = avcodec_receive_packet(m_encoder, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        av_packet_rescale_ts(m_packet, m_encoder->time_base, m_stream->time_base);
        if (!WritePacket(m_packet))
            return false;
    }
}

bool MovieSink::WritePacket(AVPacket* packet)
{
    packet->stream_index = m_stream->index;
    const int result = av_interleaved_write_frame(m_format, packet);
    av_packet_unref(packet);
    return result >= 0;
}

// The order matters: the null frame makes the encoder release what it holds back, the trailer
// follows the last packet, and the file is closed before it takes its final name. m_finished is
// set last, so after a failure at any step the destructor still removes the partial file.
bool MovieSink::Finish()
{
    if (!m_headerWritten || m_finished)
        return false;
    if (m_encoder && (avcodec_send_frame(m_encoder, nullptr) < 0 || !Drain()))
        return false;
    if (av_write_trailer(m_format) < 0)
        return false;
    if (avio_closep(&m_format->pb) < 0)
        return false;
    if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        return false;
    m_finished = true;
    return true;
}

} // namespace Halvenmark::VideoProcessor
