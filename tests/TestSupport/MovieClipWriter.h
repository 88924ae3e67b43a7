#pragma once

// Writes small movie clips with the FFmpeg encoders and muxers, for the
// movie readers' tests: each test makes the clip it reads.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace Halvenmark::TestSupport {

struct MovieClipRecipe
{
    // Muxer ("avi", "mov", "mp4") and encoder ("rawvideo", "mjpeg", "hap",
    // "libx264") by name; the pixel format the encoder takes.
    std::string format = "avi";
    std::string encoder = "rawvideo";
    AVPixelFormat pixelFormat = AV_PIX_FMT_BGRA;
    int width = 8;
    int height = 8;
    int frames = 4;
    AVRational rate{25, 1};
    // Private options of the encoder ("format" "hap_alpha", say).
    std::vector<std::pair<std::string, std::string>> options;
    // Paints frame f as top-down RGBA rows of width x 4 bytes.
    std::function<void(int frame, uint8_t* rgba)> paint;
};

// The RGBA pixel the default painting gives (frame, x, y): every frame,
// column and row tells itself apart.
inline void PaintClipPixel(int frame, int x, int y, uint8_t* pixel)
{
    pixel[0] = uint8_t(40 + 50 * (frame % 4));
    pixel[1] = uint8_t(20 * x);
    pixel[2] = uint8_t(20 * y);
    pixel[3] = 255;
}

class MovieClipEncoder
{
public:
    ~MovieClipEncoder()
    {
        sws_freeContext(m_scaler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_format)
        {
            if (m_format->pb && !(m_format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&m_format->pb);
            avformat_free_context(m_format);
        }
    }

    bool Write(const std::string& path, const MovieClipRecipe& recipe)
    {
        // The encoders' banners are noise in a test log; errors still show.
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_alloc_output_context2(&m_format, nullptr, recipe.format.c_str(), path.c_str()) < 0)
            return false;
        const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.encoder.c_str());
        AVStream* stream = encoder ? avformat_new_stream(m_format, nullptr) : nullptr;
        m_codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!stream || !m_codec)
            return false;
        m_codec->width = recipe.width;
        m_codec->height = recipe.height;
        m_codec->pix_fmt = recipe.pixelFormat;
        m_codec->time_base = av_inv_q(recipe.rate);
        m_codec->framerate = recipe.rate;
        m_codec->gop_size = 1;
        m_codec->max_b_frames = 0;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        for (const auto& [name, value] : recipe.options)
            av_dict_set(&options, name.c_str(), value.c_str(), 0);
        const int opened = avcodec_open2(m_codec, encoder, &options);
        av_dict_free(&options);
        if (opened < 0 || avcodec_parameters_from_context(stream->codecpar, m_codec) < 0)
            return false;
        stream->time_base = m_codec->time_base;
        m_stream = stream;
        if (avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
            avformat_write_header(m_format, nullptr) < 0)
            return false;
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_frame->format = recipe.pixelFormat;
        m_frame->width = recipe.width;
        m_frame->height = recipe.height;
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        std::vector<uint8_t> rgba(size_t(recipe.width) * recipe.height * 4);
        m_scaler = sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGBA, recipe.width, recipe.height,
                                  recipe.pixelFormat, SWS_POINT, nullptr, nullptr, nullptr);
        for (int f = 0; f < recipe.frames; ++f)
        {
            if (recipe.paint)
                recipe.paint(f, rgba.data());
            else
                for (int y = 0; y < recipe.height; ++y)
                    for (int x = 0; x < recipe.width; ++x)
                        PaintClipPixel(f, x, y, &rgba[(size_t(y) * recipe.width + x) * 4]);
            if (av_frame_make_writable(m_frame) < 0)
                return false;
            const uint8_t* planes[1] = {rgba.data()};
            const int strides[1] = {recipe.width * 4};
            sws_scale(m_scaler, planes, strides, 0, recipe.height, m_frame->data, m_frame->linesize);
            m_frame->pts = f;
            if (!Encode(m_frame))
                return false;
        }
        return Encode(nullptr) && av_write_trailer(m_format) == 0;
    }

private:
    bool Encode(AVFrame* frame)
    {
        if (avcodec_send_frame(m_codec, frame) < 0)
            return false;
        for (;;)
        {
            const int received = avcodec_receive_packet(m_codec, m_packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // Every frame lasts one tick of the rate; without it the last
            // frame would fall outside the movie's edit.
            if (m_packet->duration == 0)
                m_packet->duration = 1;
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (av_interleaved_write_frame(m_format, m_packet) < 0)
                return false;
        }
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
};

inline bool WriteMovieClip(const std::string& path, const MovieClipRecipe& recipe)
{
    MovieClipEncoder encoder;
    return encoder.Write(path, recipe);
}

// A movie with one stream of silence and no video.
inline bool WriteSoundOnlyClip(const std::string& path, const std::string& format)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, format.c_str(), path.c_str()) < 0)
        return false;
    bool written = false;
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream)
    {
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        stream->codecpar->sample_rate = 8000;
        av_channel_layout_default(&stream->codecpar->ch_layout, 1);
        stream->codecpar->bits_per_coded_sample = 16;
        stream->time_base = AVRational{1, 8000};
        if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(context, nullptr) >= 0)
        {
            AVPacket* packet = av_packet_alloc();
            written = av_new_packet(packet, 1600) == 0;
            if (written)
            {
                std::memset(packet->data, 0, 1600);
                packet->pts = packet->dts = 0;
                packet->duration = 800;
                written = av_interleaved_write_frame(context, packet) >= 0 && av_write_trailer(context) == 0;
            }
            av_packet_free(&packet);
        }
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
    return written;
}

} // namespace Halvenmark::TestSupport
