/*
 * Decodes single frames of a movie's first real video stream, by display index, into 32-bit
 * pixels, using FFmpeg. OpenFile and OpenInput differ only in where the bytes come from; both end
 * in OpenStreams, which sets up the decoder and builds a sorted table of frame times. DecodeFrame
 * turns an index into a time through that table, lets DecodeUntil choose between decoding on and
 * seeking, and converts the frame that ReceiveTarget stops at. All of this shares one State, which
 * Close or a failed open destroys.
 */
#include "Platform/Media/MovieDecoder.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace Halvenmark::Platform::Media {

namespace {

// The I/O buffer the demuxer reads a caller's input through.
constexpr int kMovieInputBufferSize = 64 * 1024;
// A frame this far after the current one is reached by decoding forward;
// further ones seek.
constexpr int64_t kMovieForwardDecodeWindow = 32;

// FFmpeg's read callback over the caller's read function. A negative result becomes an I/O error,
// and 0 becomes AVERROR_EOF because FFmpeg expects end of data as that code and not as a zero
// count.
int ReadMovieInput(void* opaque, uint8_t* buffer, int size)
{
    const auto* input = static_cast<const MovieInput*>(opaque);
    const int64_t got = input->read(input->user, buffer, size);
    if (got < 0)
        return AVERROR(EIO);
    if (got == 0)
        return AVERROR_EOF;
    return static_cast<int>(std::min<int64_t>(got, size));
}

int64_t SeekMovieInput(void* opaque, int64_t offset, int whence)
{
    const auto* input = static_cast<const MovieInput*>(opaque);
    // FFmpeg asks for the total size through the seek callback. That request must not move the
    // position, and -1 says the size is unknown when the caller gave no size function.
    if (whence & AVSEEK_SIZE)
        return input->size ? input->size(input->user) : -1;
    // The force bit can accompany a normal origin, so it is removed before whence is compared. The
    // caller's seek function receives 0 for the start, 1 for the current position and 2 for the
    // end.
    whence &= ~AVSEEK_FORCE;
    const int32_t origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    const int64_t position = input->seek(input->user, offset, origin);
    return position < 0 ? -1 : position;
}

AVPixelFormat ToAvFormat(PixelLayout layout)
{
    switch (layout)
    {
    case PixelLayout::ARGB: return AV_PIX_FMT_ARGB;
    case PixelLayout::RGBA: return AV_PIX_FMT_RGBA;
    case PixelLayout::BGRA: break;
    }
    return AV_PIX_FMT_BGRA;
}

// Gives 0.0 for an unset or non-positive fraction, which callers take as "unknown" and which
// avoids dividing by zero. 30000/1001 gives about 29.97.
double RationalToDouble(AVRational value)
{
    return value.num > 0 && value.den > 0 ? av_q2d(value) : 0.0;
}

} // namespace

struct MovieDecoder::State
{
    MovieInput input;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 0.0;
    bool mpeg = false;
    // Presentation times of the frames in display order.
    std::vector<int64_t> times;
    // The frame `frame` holds, -1 for none.
    int64_t current = -1;
    bool draining = false;

    // The demuxer goes before the I/O context it reads through. With custom I/O, closing the
    // format leaves `io` to its owner, so it is freed here. The buffer is freed through io->buffer
    // because FFmpeg may have replaced the one first allocated. For a movie opened by path `io` is
    // null.
    ~State()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

MovieDecoder::MovieDecoder() = default;

MovieDecoder::~MovieDecoder() = default;

bool MovieDecoder::Fail(const std::string& text)
{
    m_lastError = text;
    return false;
}

bool MovieDecoder::OpenFile(const std::string& path)
{
    Close();
    m_state = std::make_unique<State>();
    if (avformat_open_input(&m_state->format, path.c_str(), nullptr, nullptr) < 0)
    {
        m_state.reset();
        return Fail("the file does not open as a movie");
    }
    return OpenStreams();
}

bool MovieDecoder::OpenInput(const MovieInput& input)
{
    Close();
    if (!input.read || !input.seek)
        return Fail("the input cannot be read");
    m_state = std::make_unique<State>();
    // FFmpeg's callbacks get a pointer to this copy, not to the caller's struct, so it has to live
    // as long as the State. Whatever its `user` refers to must stay usable until the movie is
    // closed.
    m_state->input = input;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMovieInputBufferSize));
    if (buffer)
        m_state->io = avio_alloc_context(buffer, kMovieInputBufferSize, 0, &m_state->input, &ReadMovieInput, nullptr,
                                         &SeekMovieInput);
    if (!m_state->io)
    {
        // The buffer belongs to the I/O context only once that exists, so here it is freed
        // directly; av_free accepts null if the buffer itself was not allocated.
        av_free(buffer);
        m_state.reset();
        return Fail("out of memory");
    }
    m_state->format = avformat_alloc_context();
    if (!m_state->format)
    {
        m_state.reset();
        return Fail("out of memory");
    }
    m_state->format->pb = m_state->io;
    m_state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&m_state->format, nullptr, nullptr, nullptr) < 0)
    {
        // A failed open frees the context itself.
        m_state->format = nullptr;
        m_state.reset();
        return Fail("the input does not open as a movie");
    }
    return OpenStreams();
}

bool MovieDecoder::OpenStreams()
{
    State& state = *m_state;
    if (avformat_find_stream_info(state.format, nullptr) < 0)
    {
        m_state.reset();
        return Fail("the movie's streams cannot be read");
    }
    for (unsigned i = 0; i < state.format->nb_streams; ++i)
    {
        const AVStream* stream = state.format->streams[i];
        // Cover art is also stored as a video stream, marked as an attached picture, and is passed
        // over.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
        {
            state.streamIndex = int(i);
            break;
        }
    }
    // A movie without video still opens: IsOpen is true, but with no codec HasVideo is false and
    // the video getters return zero, false or empty values.
    if (state.streamIndex < 0)
        return true;
    AVStream* stream = state.format->streams[state.streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    state.codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    state.frame = av_frame_alloc();
    state.packet = av_packet_alloc();
    if (!state.codec || !state.frame || !state.packet ||
        avcodec_parameters_to_context(state.codec, stream->codecpar) < 0)
    {
        m_state.reset();
        return Fail("no decoder for the video stream");
    }
    // One thread: frames come out as soon as their packet went in.
    state.codec->thread_count = 1;
    if (avcodec_open2(state.codec, decoder, nullptr) < 0)
    {
        m_state.reset();
        return Fail("the video decoder does not open");
    }
    state.width = stream->codecpar->width;
    state.height = stream->codecpar->height;
    const AVCodecID id = stream->codecpar->codec_id;
    state.mpeg = id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO;
    // MPEG-1 and MPEG-2 try the codec's own rate first. Other codecs start with the stream's
    // average rate, and r_frame_rate is the last choice for both.
    state.frameRate = state.mpeg ? RationalToDouble(state.codec->framerate) : 0.0;
    if (state.frameRate <= 0.0)
        state.frameRate = RationalToDouble(stream->avg_frame_rate);
    if (state.frameRate <= 0.0)
        state.frameRate = RationalToDouble(stream->r_frame_rate);

    // The container's index gives the frame times without reading the whole movie. Entries marked
    // for discard are not shown, so they get no frame number.
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i)
    {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
            state.times.push_back(entry->timestamp);
    }
    if (state.times.empty())
    {
        // No index: every packet of the stream is a frame.
        while (av_read_frame(state.format, state.packet) >= 0)
        {
            if (state.packet->stream_index == state.streamIndex)
                state.times.push_back(state.packet->pts != AV_NOPTS_VALUE ? state.packet->pts : state.packet->dts);
            av_packet_unref(state.packet);
        }
        // Counting has read to the end of the movie, so the demuxer is taken back to the start.
        av_seek_frame(state.format, state.streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    }
    // Packets can be stored in decoding order, which differs from display order when frames refer
    // to later ones. Times 0, 120, 40, 80 become 0, 40, 80, 120, so frame 1 is the one at 40.
    std::sort(state.times.begin(), state.times.end());
    return true;
}

void MovieDecoder::Close()
{
    m_state.reset();
    m_decodedFrames = 0;
    m_seeks = 0;
}

bool MovieDecoder::IsOpen() const
{
    return m_state != nullptr;
}

bool MovieDecoder::HasVideo() const
{
    return m_state && m_state->codec;
}

int32_t MovieDecoder::GetWidth() const
{
    return HasVideo() ? m_state->width : 0;
}

int32_t MovieDecoder::GetHeight() const
{
    return HasVideo() ? m_state->height : 0;
}

int64_t MovieDecoder::GetFrameCount() const
{
    return HasVideo() ? int64_t(m_state->times.size()) : 0;
}

double MovieDecoder::GetFrameRate() const
{
    return HasVideo() ? m_state->frameRate : 0.0;
}

bool MovieDecoder::IsMpegVideo() const
{
    return HasVideo() && m_state->mpeg;
}

// Ticks per second of the stream's timestamps, the inverse of its time base: a base of 1/600 gives
// 600.
double MovieDecoder::GetTimeScale() const
{
    if (!HasVideo())
        return 0.0;
    const double seconds = RationalToDouble(m_state->format->streams[m_state->streamIndex]->time_base);
    return seconds > 0.0 ? 1.0 / seconds : 0.0;
}

std::string MovieDecoder::GetCodecName() const
{
    return HasVideo() ? std::string(m_state->codec->codec->name) : std::string();
}

// Decodes until a frame at or after `target` comes out and leaves it in state.frame. Earlier
// frames are dropped but still count in m_decodedFrames: after a seek to time 0, a target of 80 in
// steps of 40 decodes three frames and keeps the third. A frame without any timestamp is accepted
// as it comes, since it cannot be compared.
bool MovieDecoder::ReceiveTarget(int64_t target, bool& found)
{
    State& state = *m_state;
    found = false;
    for (;;)
    {
        const int received = avcodec_receive_frame(state.codec, state.frame);
        if (received == 0)
        {
            ++m_decodedFrames;
            int64_t time = state.frame->best_effort_timestamp;
            if (time == AV_NOPTS_VALUE)
                time = state.frame->pts;
            if (time == AV_NOPTS_VALUE || time >= target)
            {
                found = true;
                return true;
            }
            av_frame_unref(state.frame);
            continue;
        }
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            return false;
        if (state.draining)
            return false;
        // The decoder wants input: the next packet of the stream.
        for (;;)
        {
            if (av_read_frame(state.format, state.packet) < 0)
            {
                // At the end of the input a null packet makes the decoder give out the frames it
                // still holds. It then takes no more packets until it is flushed, which `draining`
                // records for DecodeUntil.
                state.draining = true;
                avcodec_send_packet(state.codec, nullptr);
                break;
            }
            const bool ours = state.packet->stream_index == state.streamIndex;
            const int sent = ours ? avcodec_send_packet(state.codec, state.packet) : 0;
            av_packet_unref(state.packet);
            if (ours)
            {
                // A broken packet is skipped; the next one may decode.
                (void)sent;
                break;
            }
        }
    }
}

bool MovieDecoder::DecodeUntil(int64_t index)
{
    State& state = *m_state;
    // The frame is still held, so asking for it again, perhaps in another layout, needs only the
    // conversion.
    if (state.current == index)
        return true;
    const int64_t target = state.times[size_t(index)];
    // With frame 10 current, frames 11 to 42 are reached by decoding on; frame 43, or any frame
    // before 10, seeks. A draining decoder has to seek too, because only the flush lets it take
    // packets again.
    const bool forward = state.current >= 0 && index > state.current &&
                         index <= state.current + kMovieForwardDecodeWindow && !state.draining;
    av_frame_unref(state.frame);
    // Cleared before decoding, so that after a failure no frame counts as held and the next
    // request seeks.
    state.current = -1;
    if (!forward)
    {
        ++m_seeks;
        // The backward flag lands on a key frame at or before the target, from which ReceiveTarget
        // decodes up to it. If that seek fails, the first frame's time is tried.
        if (av_seek_frame(state.format, state.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(state.format, state.streamIndex, state.times.front(), AVSEEK_FLAG_BACKWARD);
        // Frames and references from the old position must not mix with packets from the new one.
        avcodec_flush_buffers(state.codec);
        state.draining = false;
    }
    bool found = false;
    if (!ReceiveTarget(target, found) || !found)
        return Fail("the frame does not decode");
    state.current = index;
    return true;
}

bool MovieDecoder::DecodeFrame(int64_t index, uint8_t* destination, int64_t rowPitch, PixelLayout layout,
                               bool bottomUp)
{
    if (!HasVideo() || !destination || index < 0 || index >= GetFrameCount())
        return Fail("no such frame");
    State& state = *m_state;
    // Each pixel takes four bytes, so a width of 640 needs a pitch of at least 2560. The upper
    // limit is there because the scaler takes strides as int.
    if (rowPitch < int64_t(state.width) * 4 || rowPitch > INT32_MAX)
        return Fail("the rows are too short");
    if (!DecodeUntil(index))
        return false;
    const AVFrame& frame = *state.frame;
    // The context is reused while sizes and formats stay the same and is replaced when they
    // change. The output always has the stream's stated size, even if a decoded frame's own size
    // differs.
    state.scaler = sws_getCachedContext(state.scaler, frame.width, frame.height, AVPixelFormat(frame.format),
                                        state.width, state.height, ToAvFormat(layout), SWS_POINT, nullptr, nullptr,
                                        nullptr);
    if (!state.scaler)
        return Fail("the frame's pixels cannot be converted");
    // For bottom-up output, writing starts at the last row and steps backwards. With 4 rows and a
    // pitch of 64, the top of the image goes to offset 192 and the bottom to 0.
    uint8_t* planes[4] = {destination + (bottomUp ? (state.height - 1) * rowPitch : 0), nullptr, nullptr, nullptr};
    int strides[4] = {int(bottomUp ? -rowPitch : rowPitch), 0, 0, 0};
    sws_scale(state.scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    return true;
}

} // namespace Halvenmark::Platform::Media
