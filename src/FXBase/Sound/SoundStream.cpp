/*
 * Plays a file through the sound device and, independently of that, hands out its samples for any
 * point in time. Both uses start from m_record, which Load fills: the playback calls reach the
 * device through StreamDevice, which gives null until the record has a handle, while GetSamples
 * works from a decoded copy made by EnsureDecoded. Reading samples therefore does not touch the
 * play state or position.
 */
#include "FXBase/Sound/SoundStream.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"

namespace Halvenmark::FXBase {

namespace {

// The cast drops the fraction: 0.5 becomes 16383, and 1.0 is first clamped to 0.999 and becomes
// 32734.
int16_t ToOutputSample(float value)
{
    const float clamped = std::clamp(value, -SoundStream::kSampleLimit, SoundStream::kSampleLimit);
    return static_cast<int16_t>(clamped * 32767.0f);
}

} // namespace

SoundStream::SoundStream() = default;

// Tests the file bytes as well as the handle, because a record may hold bytes without having a
// device stream.
SoundStream::~SoundStream()
{
    if (Core::g_soundDevice && (m_record.handle != 0 || m_record.fileBytes))
        Core::g_soundDevice->FreeSound(m_record);
}

Core::BaseSoundDevice* SoundStream::StreamDevice() const
{
    return m_record.handle != 0 ? Core::g_soundDevice : nullptr;
}

bool SoundStream::Play()
{
    Core::BaseSoundDevice* device = StreamDevice();
    if (!device)
        return false;
    device->SetPlayState(m_record, Core::BaseSoundDevice::kPlaying, true);
    return true;
}

float SoundStream::GetVolume() const
{
    Core::BaseSoundDevice* device = StreamDevice();
    return device ? device->GetSoundVolume(m_record) : 0.0f;
}

void SoundStream::SetVolume(float volume)
{
    if (Core::BaseSoundDevice* device = StreamDevice())
        device->SetSoundVolume(m_record, volume);
}

float SoundStream::GetPosition() const
{
    Core::BaseSoundDevice* device = StreamDevice();
    return device ? device->GetPosition(m_record) : 0.0f;
}

void SoundStream::SetPosition(float seconds)
{
    if (Core::BaseSoundDevice* device = StreamDevice())
        device->SetPosition(m_record, seconds);
}

bool SoundStream::IsPaused() const
{
    Core::BaseSoundDevice* device = StreamDevice();
    return device && device->GetPlayState(m_record) == Core::BaseSoundDevice::kPaused;
}

bool SoundStream::IsPlaying() const
{
    Core::BaseSoundDevice* device = StreamDevice();
    return device && device->GetPlayState(m_record) == Core::BaseSoundDevice::kPlaying;
}

// A paused stream is set to paused again and so stays silent; any other state, stopped included,
// becomes playing.
void SoundStream::PlayUnlessPaused()
{
    Core::BaseSoundDevice* device = StreamDevice();
    if (!device)
        return;
    if (device->GetPlayState(m_record) == Core::BaseSoundDevice::kPaused)
        device->SetPlayState(m_record, Core::BaseSoundDevice::kPaused, false);
    else
        device->SetPlayState(m_record, Core::BaseSoundDevice::kPlaying, false);
}

void SoundStream::Stop()
{
    if (Core::BaseSoundDevice* device = StreamDevice())
        device->SetPlayState(m_record, Core::BaseSoundDevice::kStopped, true);
    // Runs without a device stream too, so the owner is cleared in either case.
    SetOwner(nullptr);
}

bool SoundStream::Load(const std::string& fileName, bool loop)
{
    // Stored before anything can fail, so that Load without arguments can try the same file again
    // later, for example once a device exists.
    SetFileName(fileName);
    if (!Core::g_soundDevice)
    {
        HM_WARNING() << "No sound device: unable to open soundStream: " << fileName;
        return false;
    }
    if (!Core::g_soundDevice->LoadSound(m_record, fileName, loop))
    {
        HM_WARNING() << "unable to open soundStream: " << fileName;
        return false;
    }
    HM_INFO() << "SoundStream.Load: " << fileName;
    return true;
}

bool SoundStream::Load()
{
    if (!Core::g_soundDevice)
    {
        HM_WARNING() << "No sound device: unable to open soundStream: " << GetFileName();
        return false;
    }
    // The old stream is released before LoadSound fills the same record again.
    Core::g_soundDevice->FreeSound(m_record);
    // A copy, so the argument does not depend on the stored name, which the other Load writes
    // through SetFileName.
    const std::string name = GetFileName();
    return Load(name, true);
}

bool SoundStream::EnsureDecoded()
{
    if (m_decoded)
        return true;
    SoundDevice* device = SoundDevice::GetCurrent();
    if (!device || !m_record.fileBytes || m_record.fileSize == 0)
        return false;
    std::unique_ptr<float[]> samples;
    uint32_t byteSize = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    // For 1000 stereo frames the check below asks for 1000 x 2 x 4 = 8000 bytes. It multiplies in
    // 64 bits, since a large frame count could wrap a 32-bit product and pass.
    const uint32_t frames = device->DecodeSound(m_record, samples, byteSize, channels, rate);
    // The frames must lie inside the samples handed over.
    if (frames == 0 || !samples || channels <= 0 || rate <= 0 ||
        uint64_t(frames) * uint64_t(channels) * sizeof(float) > byteSize)
        return false;
    // Members change only after the checks, so a failed decode leaves nothing behind and the next
    // call tries again. From here on m_decoded marks the work as done.
    m_decoded = std::move(samples);
    m_decodedFrames = frames;
    m_decodedChannels = channels;
    m_decodedRate = rate;
    return true;
}

// Decodes into a local buffer that is released on return instead of calling EnsureDecoded, so
// importing a sound does not keep its decoded samples in memory.
bool SoundStream::AnalyseSound(SoundAnalysis& analysis)
{
    SoundDevice* device = SoundDevice::GetCurrent();
    if (!device || !m_record.fileBytes)
        return false;
    std::unique_ptr<float[]> samples;
    uint32_t byteSize = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    if (device->DecodeSound(m_record, samples, byteSize, channels, rate) == 0 || !samples)
        return false;
    return analysis.AnalyseSamples(samples.get(), channels, byteSize, rate, kAnalysisBands);
}

int32_t SoundStream::GetSamples(int16_t* buffer, int32_t capacityFrames, int32_t outputRate, double start,
                                double frameSeconds, int32_t frameIndex, bool loop)
{
    if (!buffer || capacityFrames <= 0 || outputRate <= 0 || !EnsureDecoded())
        return 0;
    // Ten frames more than the time span needs: 48000 Hz and 0.02 s give 960 + 10 = 970. The
    // result is cut to capacityFrames, and the buffer must hold two values per frame.
    const double wanted = double(outputRate) * frameSeconds + 10.0;
    if (!std::isfinite(wanted) || wanted < 1.0)
        return 0;
    const int32_t count = static_cast<int32_t>(std::min(wanted, double(capacityFrames)));
    const double sourceRate = m_decodedRate;
    // The source frame of the first output: at 44100 Hz, start 1.0, frameSeconds 0.02 and
    // frameIndex 50 it is 44100 x 2.0 = 88200.
    const double first = sourceRate * (start + frameSeconds * frameIndex);
    if (!std::isfinite(first))
        return 0;
    const auto length = static_cast<int64_t>(m_decodedFrames);
    const int32_t channels = m_decodedChannels;
    const float* samples = m_decoded.get();

    // The source frame's left and right values under the index rule.
    auto frameAt = [&](int64_t index, float& left, float& right) {
        left = right = 0.0f;
        // Tested before the wrap, so an index before the start is silent with loop as well.
        if (index < 0 || (!loop && index >= length))
            return;
        // In a sound of 1000 frames, index 2500 reads frame 500. The length is not 0 here, because
        // EnsureDecoded refuses a decode without frames.
        if (loop)
            index %= length;
        const float* frame = samples + index * channels;
        left = frame[0];
        right = channels > 1 ? frame[1] : frame[0];
    };

    // Positions far outside the sound are silent either way; clamping keeps
    // the integer conversions defined.
    constexpr double kFar = 9.0e15;
    // Equal rates copy one source frame per output frame; a fraction in the start position is
    // dropped, not interpolated.
    if (outputRate == m_decodedRate)
    {
        const auto base = static_cast<int64_t>(std::clamp(std::floor(first), -kFar, kFar));
        for (int32_t i = 0; i < count; ++i)
        {
            float left, right;
            frameAt(base + i, left, right);
            buffer[2 * i] = ToOutputSample(left);
            buffer[2 * i + 1] = ToOutputSample(right);
        }
        return count;
    }
    const double step = sourceRate / double(outputRate);
    for (int32_t i = 0; i < count; ++i)
    {
        // Computed from i each time instead of adding up steps, so rounding errors do not
        // accumulate over the buffer.
        const double position = std::clamp(first + i * step, -kFar, kFar);
        // Floor, not truncation: a position just before the start lies
        // between a silent frame and the first one.
        const double whole = std::floor(position);
        // The weight of the later frame. Position -0.25 has whole -1 and weight 0.75, so the first
        // frame already sounds at three quarters.
        const auto f = static_cast<float>(position - whole);
        const auto index = static_cast<int64_t>(whole);
        float l0, r0, l1, r1;
        frameAt(index, l0, r0);
        // After the last frame this neighbour is the first frame with loop, which blends the end
        // into the start, and silence without it.
        frameAt(index + 1, l1, r1);
        buffer[2 * i] = ToOutputSample(l0 * (1.0f - f) + l1 * f);
        buffer[2 * i + 1] = ToOutputSample(r0 * (1.0f - f) + r1 * f);
    }
    return count;
}

} // namespace Halvenmark::FXBase
