/*
 * Captures live audio and feeds it to an analysis. Open prepares the analysis from the capture's
 * channels and rate and then starts the capture, which is given this object; OnSamples passes
 * incoming blocks on until Close ends both.
 */
#include "FXBase/Sound/SoundWaveInWASAPI.h"

#include "Base/LogMessage.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/WASAPICapture.h"

namespace Halvenmark::FXBase {

SoundWaveInWASAPI::SoundWaveInWASAPI() = default;

SoundWaveInWASAPI::~SoundWaveInWASAPI()
{
    Close();
}

bool SoundWaveInWASAPI::EnumCaptureDevices(std::vector<std::string>& out)
{
    out.clear();
    if (!AudioCaptureEndpoints::Current().List(out))
    {
        HM_REPORT(Core::Assert, "(((HRESULT)(hr)) >= 0)") << "deviceEnumerator->EnumAudioEndpoints failed";
        return false;
    }
    return true;
}

const SoundAnalysis* SoundWaveInWASAPI::GetAnalysis() const
{
    return m_analysis.get();
}

bool SoundWaveInWASAPI::Open(int32_t index)
{
    auto capture = std::make_unique<WASAPICapture>(this);
    // A failed setup returns before any member has changed.
    if (!capture->InitDevice(index) || !capture->InitAudio())
        return false;
    m_channels = capture->GetChannels();
    m_analysis = std::make_unique<SoundAnalysis>();
    m_analysis->InitLive(kBands, m_channels, kHistorySamples, capture->GetSampleRate());
    m_capture = std::move(capture);
    // Started last, since OnSamples drops blocks while there is no analysis.
    m_capture->Start();
    HM_INFO() << "SoundWaveIn.Open";
    return true;
}

void SoundWaveInWASAPI::Close()
{
    // The capture is stopped and deleted before the analysis it feeds.
    if (m_capture)
        m_capture->Stop();
    m_capture.reset();
    m_analysis.reset();
}

void SoundWaveInWASAPI::OnSamples(const float* samples, uint32_t byteCount)
{
    if (!m_analysis || byteCount == 0)
        return;
    m_analysis->SetGain(m_gain.load());
    // Turns bytes into a count of 4-byte floats over all channels: 1920 bytes are 480 values.
    m_analysis->Feed(samples, byteCount / 4);
}

std::string SoundWaveInWASAPI::GetDeviceName() const
{
    return m_capture ? m_capture->GetFriendlyName() : std::string();
}

int32_t SoundWaveInWASAPI::GetDeviceIndex() const
{
    return m_capture ? m_capture->GetEndpointIndex() : 0;
}

} // namespace Halvenmark::FXBase
