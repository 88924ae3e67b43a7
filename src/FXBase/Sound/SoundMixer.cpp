/*
 * Mixes decoded streams into interleaved stereo floats at one output rate. Mix pulls from each
 * playing stream, which decodes a chunk at a time into its own buffer and is resampled by linear
 * interpolation. Control calls name a stream by handle and share one lock with Mix, so they may
 * come from other threads than the audio callback. An unknown handle is ignored, or answered with
 * 0 or kStopped. Positions and lengths are bytes of 16-bit frames outside and source frames
 * inside.
 */
#include "FXBase/Sound/SoundMixer.h"

#include <algorithm>
#include <cstring>

namespace Halvenmark::FXBase {

// The play position is bufferStart + cursor, so the code that moves one must keep the other and
// buffered in step, under the mixer's lock.
struct SoundMixer::Stream
{
    uint32_t handle = 0;
    std::unique_ptr<SoundDecoder> decoder;
    bool loop = false;
    // A new stream stays silent until Play.
    int32_t state = kStopped;
    float volume = 1.0f;
    int32_t channels = 0;
    int32_t rate = 0;
    // Frames of the decoder before the buffer's first frame.
    uint64_t bufferStart = 0;
    // Decoded frames now in the buffer; 0 makes the next mix call Refill.
    uint32_t buffered = 0;
    // Position within the buffer, in source frames (fractional when the
    // rates differ).
    double cursor = 0.0;
    std::vector<int16_t> buffer;
};

// MixStream divides by the output rate, so a rate of 0 or less is replaced.
SoundMixer::SoundMixer(int32_t outputRate) : m_outputRate(outputRate > 0 ? outputRate : 44100)
{
}

SoundMixer::~SoundMixer() = default;

// The caller must hold m_lock and drop the pointer before releasing it, since RemoveStream can
// then free the stream.
SoundMixer::Stream* SoundMixer::Find(uint32_t handle) const
{
    for (const std::unique_ptr<Stream>& stream : m_streams)
        if (stream->handle == handle)
            return stream.get();
    return nullptr;
}

uint32_t SoundMixer::AddStream(std::unique_ptr<SoundDecoder> decoder, bool loop)
{
    // Channel count and rate are used as divisors later, so neither may be 0.
    if (!decoder || decoder->GetChannels() <= 0 || decoder->GetSampleRate() <= 0)
        return 0;
    auto stream = std::make_unique<Stream>();
    stream->channels = decoder->GetChannels();
    stream->rate = decoder->GetSampleRate();
    stream->decoder = std::move(decoder);
    stream->loop = loop;
    // Allocated before the lock is taken, so the audio callback does not wait for it.
    stream->buffer.assign(size_t(kChunkFrames) * size_t(stream->channels), 0);
    const std::lock_guard<std::mutex> guard(m_lock);
    stream->handle = m_nextHandle++;
    // Handle 0 means failure to callers, so it is skipped when the counter wraps.
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    m_streams.push_back(std::move(stream));
    return m_streams.back()->handle;
}

void SoundMixer::RemoveStream(uint32_t handle)
{
    // Declared outside the locked block, so the decoder is destroyed after the lock is released.
    // Once this method returns, Mix can no longer reach the stream, which lets FreeSound release
    // the bytes.
    std::unique_ptr<Stream> removed;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it)
            if ((*it)->handle == handle)
            {
                removed = std::move(*it);
                m_streams.erase(it);
                break;
            }
    }
}

bool SoundMixer::HasStream(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return Find(handle) != nullptr;
}

namespace {

// Dropping the buffered frames makes the next mix decode from the new place instead of finishing
// the old chunk.
void SeekStream(SoundDecoder& decoder, uint64_t frame, uint64_t& bufferStart, uint32_t& buffered, double& cursor)
{
    decoder.Seek(frame);
    bufferStart = std::min(frame, decoder.GetFrames());
    buffered = 0;
    cursor = 0.0;
}

} // namespace

// Without restart a stream goes on from where it was, after Stop as well, because Stop does not
// rewind. A non-looping stream left at its end stops again at the next mix.
void SoundMixer::Play(uint32_t handle, bool restart)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (Stream* s = Find(handle))
    {
        if (restart)
            SeekStream(*s->decoder, 0, s->bufferStart, s->buffered, s->cursor);
        s->state = kPlaying;
    }
}

void SoundMixer::Pause(uint32_t handle)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // Pausing a stopped stream leaves it stopped.
    if (Stream* s = Find(handle); s && s->state == kPlaying)
        s->state = kPaused;
}

void SoundMixer::Stop(uint32_t handle)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (Stream* s = Find(handle))
        s->state = kStopped;
}

int32_t SoundMixer::GetState(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    return s ? s->state : kStopped;
}

void SoundMixer::SetVolume(uint32_t handle, float volume)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (Stream* s = Find(handle))
        s->volume = std::clamp(volume, 0.0f, 1.0f);
}

float SoundMixer::GetVolume(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    return s ? s->volume : 0.0f;
}

uint64_t SoundMixer::GetPosition(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    if (!s)
        return 0;
    const uint64_t frame = s->bufferStart + uint64_t(s->cursor);
    // The cursor can step past the last frame when the source rate is above the output rate, hence
    // the min. In stereo, bufferStart 8192 and cursor 100.5 give frame 8292, or byte 33168.
    return std::min(frame, s->decoder->GetFrames()) * uint64_t(s->channels) * 2;
}

void SoundMixer::SetPosition(uint32_t handle, uint64_t bytes)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // A byte inside a frame rounds down: in stereo, 1003 becomes frame 250.
    if (Stream* s = Find(handle))
        SeekStream(*s->decoder, bytes / (uint64_t(s->channels) * 2), s->bufferStart, s->buffered, s->cursor);
}

uint64_t SoundMixer::GetLength(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    return s ? s->decoder->GetFrames() * uint64_t(s->channels) * 2 : 0;
}

int32_t SoundMixer::GetStreamRate(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    return s ? s->rate : 0;
}

int32_t SoundMixer::GetStreamChannels(uint32_t handle) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const Stream* s = Find(handle);
    return s ? s->channels : 0;
}

void SoundMixer::SetMasterVolume(float volume)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_masterVolume = std::clamp(volume, 0.0f, 1.0f);
}

float SoundMixer::GetMasterVolume() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_masterVolume;
}

void SoundMixer::SetRunning(bool running)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_running = running;
}

bool SoundMixer::IsRunning() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

// Moves on to the next chunk; false means there is nothing more to play. Like MixStream, it
// expects m_lock to be held.
bool SoundMixer::Refill(Stream& s)
{
    s.bufferStart += s.buffered;
    // The overshoot carries over, also across a loop: with 4096 frames buffered, a cursor of
    // 4096.6 becomes 0.6, so the resampling keeps its pace.
    s.cursor -= double(s.buffered);
    s.buffered = s.decoder->Read(s.buffer.data(), kChunkFrames);
    if (s.buffered > 0)
        return true;
    if (!s.loop)
        return false;
    // Looping: back to the start.
    s.decoder->Seek(0);
    s.bufferStart = 0;
    s.buffered = s.decoder->Read(s.buffer.data(), kChunkFrames);
    // An empty sound gives false even when looping, which keeps MixStream from refilling forever.
    return s.buffered > 0;
}

void SoundMixer::MixStream(Stream& s, float* out, uint32_t frames, int32_t outputRate)
{
    constexpr float kInverse = 1.0f / 32767.0f;
    const float gain = s.volume * kInverse;
    // A 22050 Hz source at 44100 Hz output steps by 0.5, so between source samples 1000 and 2000
    // the output gets 1500.
    const double step = double(s.rate) / double(outputRate);
    const int32_t channels = s.channels;
    for (uint32_t i = 0; i < frames; ++i)
    {
        // A loop, because a large step can pass over more than one short chunk.
        while (s.cursor >= double(s.buffered))
        {
            if (!Refill(s))
            {
                // The rest of out keeps what it held, silence or other streams.
                s.state = kStopped;
                return;
            }
        }
        const auto index = uint32_t(s.cursor);
        const int16_t* frame = &s.buffer[size_t(index) * size_t(channels)];
        float left = float(frame[0]);
        // Mono feeds both sides, and channels beyond the second are left out.
        float right = channels > 1 ? float(frame[1]) : left;
        // Between two source frames when the rates differ; the last frame
        // of a chunk is held.
        const auto fraction = float(s.cursor - double(index));
        if (fraction > 0.0f && index + 1 < s.buffered)
        {
            const int16_t* next = frame + channels;
            left += (float(next[0]) - left) * fraction;
            right += (float(channels > 1 ? next[1] : next[0]) - right) * fraction;
        }
        // Added rather than stored, so that streams sum; this relies on Mix having cleared out.
        out[2 * i] += left * gain;
        out[2 * i + 1] += right * gain;
        s.cursor += step;
    }
}

void SoundMixer::Mix(float* out, uint32_t frames)
{
    // Cleared before the running check, so a stopped mixer still delivers silence.
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    // Held for the whole block, decoding included, so control calls wait until it is mixed.
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running)
        return;
    // Streams that ended stay in the list as kStopped until RemoveStream, so they can be played
    // again.
    for (const std::unique_ptr<Stream>& stream : m_streams)
        if (stream->state == kPlaying)
            MixStream(*stream, out, frames, m_outputRate);
    if (m_masterVolume != 1.0f)
        for (size_t i = 0; i < size_t(frames) * 2; ++i)
            out[i] *= m_masterVolume;
}

} // namespace Halvenmark::FXBase
