/*
 * Turns interleaved 16-bit samples into a compressed sound file through libavformat and
 * libavcodec. The samples are cut into encoder-sized chunks, converted to planar floats and sent
 * to the encoder, and a drain step after each chunk moves finished packets into the container.
 * Once the output context exists, a failed setup or chunk step clears `ok`, which skips the later
 * encoding work but still reaches the shared release code at the end.
 */
#pragma once

// Encodes test sounds as OGG Vorbis and MP3 files through libavcodec's
// libvorbis and LAME encoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXBase::Testing {

// Writes interleaved 16-bit samples to `path`, whose extension (".ogg" or
// ".mp3") picks the container; false when any step fails.
inline bool EncodeSoundFile(const std::string& path, const char* encoderName, int32_t rate, int32_t channels,
                            const std::vector<int16_t>& samples)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    AVFormatContext* format = nullptr;
    if (!codec || avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0 || !format)
        return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = context && stream && frame && packet;
    if (ok)
    {
        context->sample_rate = rate;
        av_channel_layout_default(&context->ch_layout, channels);
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->bit_rate = 192000;
        context->time_base = AVRational{1, rate};
        // Such containers keep the codec's headers in the file header; the flag has to be set
        // before avcodec_open2.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, context) >= 0;
        stream->time_base = context->time_base;
    }
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, nullptr) >= 0;
    const auto drain = [&]() {
        while (avcodec_receive_packet(context, packet) == 0)
        {
            // avformat_write_header may replace the stream's time base, so the encoder's 1/rate
            // timestamps are converted to the one in force.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                ok = false;
        }
    };
    const size_t frames = samples.size() / size_t(channels);
    // A frame_size of 0 means the encoder takes any number of samples. A null context gets here
    // too, as the failure path runs through this line.
    const int chunk = context && context->frame_size > 0 ? context->frame_size : 1024;
    int64_t pts = 0;
    for (size_t start = 0; ok && start < frames; start += size_t(chunk))
    {
        // With a chunk of 1024 and 2500 frames, the rounds start at 0, 1024 and 2048; the last has
        // n = 452 and fills the other 572 places with silence.
        const int n = int(std::min<size_t>(size_t(chunk), frames - start));
        frame->nb_samples = chunk;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0 && av_frame_make_writable(frame) >= 0;
        for (int c = 0; ok && c < channels; ++c)
        {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < chunk; ++i)
                plane[i] = i < n ? float(samples[(start + size_t(i)) * size_t(channels) + size_t(c)]) / 32768.0f
                                 : 0.0f;
        }
        frame->pts = pts;
        pts += chunk;
        ok = ok && avcodec_send_frame(context, frame) >= 0;
        // Unref drops the buffer and resets the fields, so each round sets size, format and layout
        // again for av_frame_get_buffer, which needs them.
        av_frame_unref(frame);
        if (ok)
            drain();
    }
    if (ok)
    {
        // A null frame tells the encoder that the input has ended, so that it gives up the packets
        // it still holds; they must be written before the trailer.
        avcodec_send_frame(context, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    }
    if (format && format->pb)
        avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return ok;
}

} // namespace Halvenmark::FXBase::Testing
