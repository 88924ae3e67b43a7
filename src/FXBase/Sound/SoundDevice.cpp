/*
 * Connects sound records to a mixer that the platform's audio output pulls from, and sets up one
 * live input, either a capture endpoint or ASIO. Create closes what was open, builds the mixer and
 * output, then picks the input; Shutdown takes them down so that callbacks end before the objects
 * they use. A record holds its file's bytes and a mixer handle, where 0 means no stream, and the
 * playback methods pass that handle on. ASIO blocks come in through a callback and go to the
 * analysis of their channel pair.
 */
#include "FXBase/Sound/SoundDevice.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "FXBase/Sound/AsioDriver.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundDecoder.h"
#include "FXBase/Sound/SoundMixer.h"
#include "FXBase/Sound/SoundWaveInWASAPI.h"
#include "Platform/Audio/AudioDevices.h"

namespace Halvenmark::FXBase {

namespace {

// Logged when the platform's device listing fails, whatever the cause.
constexpr const char* kLibrariesMissing = "Bass.dll not found, unable to init soundDevice.";

void AsioInputProc(bool input, int32_t channel, const void* buffer, uint32_t length, void* user)
{
    // The driver hands back the `this` that StartAsioRecording registered; output blocks and a
    // null user are dropped.
    if (input && user)
        static_cast<SoundDevice*>(user)->OnAsioInput(channel, buffer, length);
}

} // namespace

SoundDevice::SoundDevice() = default;

SoundDevice::~SoundDevice()
{
    // Destroying the members alone would leave the output open, since m_output is a plain number.
    Shutdown();
}

SoundDevice* SoundDevice::GetCurrent()
{
    return dynamic_cast<SoundDevice*>(Core::g_soundDevice);
}

// Codes without a case, such as 10 or 26, give "Unknown".
const char* SoundDevice::ErrorText(int32_t code)
{
    switch (code)
    {
    case 0: return "No Error";
    case 1: return "Memory";
    case 2: return "File";
    case 3: return "Driver";
    case 4: return "Buffer lost";
    case 5: return "Handle";
    case 6: return "Format";
    case 7: return "Position";
    case 8: return "Initr";
    case 9: return "Start";
    case 14: return "Already";
    case 18: return "NoChan";
    case 19: return "IllType";
    case 20: return "IllParam";
    case 21: return "No3D";
    case 22: return "NoEAX";
    case 23: return "Invalid device";
    case 24: return "NoPlay";
    case 25: return "Freq";
    case 27: return "NotFile";
    case 29: return "NoHW";
    case 31: return "Empty";
    case 32: return "NoNET";
    case 33: return "Create";
    case 34: return "NoFX";
    case 37: return "Not available";
    case 38: return "Decode";
    case 39: return "DX";
    case 40: return "Timeout";
    case 41: return "Fileformat";
    case 42: return "Speaker";
    default: return "Unknown";
    }
}

std::string SoundDevice::GetErrorText() const
{
    return m_librariesLoaded ? ErrorText(m_lastError) : "";
}

// Listing the outputs serves as the probe for a working audio layer, and the names are dropped.
// Success is remembered, while a failure is tried again on the next call.
bool SoundDevice::LoadLibraries()
{
    if (m_librariesLoaded)
        return true;
    std::vector<std::string> names;
    if (!Platform::ListAudioDevices(false, names))
    {
        HM_WARNING() << kLibrariesMissing;
        return false;
    }
    m_librariesLoaded = true;
    return true;
}

bool SoundDevice::EnumDevices(std::vector<DeviceEntry>& out)
{
    if (!LoadLibraries())
        return false;
    HM_INFO() << "SoundDevice.EnumDevices";
    std::vector<std::string> names;
    // Listed before the first push_back, so a failure leaves out as it was.
    if (!Platform::ListAudioDevices(false, names))
        return false;
    out.push_back(DeviceEntry{1, kDefaultDeviceName});
    HM_INFO() << "SoundDevice.FoundDevice: " << kDefaultDeviceName;
    for (size_t i = 0; i < names.size(); ++i)
    {
        // Number 1 belongs to the default entry, so names[0] becomes 2; Create undoes this with
        // outputNumber - 2.
        out.push_back(DeviceEntry{int32_t(i) + 2, names[i]});
        HM_INFO() << "SoundDevice.FoundDevice: " << names[i];
    }
    return true;
}

bool SoundDevice::EnumCaptureDevices(std::vector<std::string>& out)
{
    return SoundWaveInWASAPI::EnumCaptureDevices(out);
}

bool SoundDevice::EnumAsioDevices(std::vector<DeviceEntry>& out)
{
    if (!LoadLibraries() || !m_asio)
        return false;
    std::string name;
    for (int32_t i = 0; m_asio->GetDeviceInfo(i, name); ++i)
        out.push_back(DeviceEntry{i, name});
    return true;
}

// Shutdown leaves the chosen numbers and names readable, so Create calls this after it to forget
// them.
void SoundDevice::ClearDevices()
{
    m_playbackDeviceNumber = 0;
    m_playbackDeviceName.clear();
    m_asioCaptureDeviceNumber = 0;
    m_asioCaptureDeviceName.clear();
    m_captureDeviceNumber = 0;
    m_captureDeviceName.clear();
    m_latency = 0.0f;
}

// Any earlier output, mixer and input are closed first, so a second call starts afresh and the old
// mixer's streams are gone. The unnamed parameters are ignored.
bool SoundDevice::Create(int32_t outputNumber, int32_t frequency, int32_t, int32_t, int32_t asioNumber,
                         int32_t captureNumber, int32_t)
{
    HM_INFO() << "SoundDevice.Create";
    Shutdown();
    ClearDevices();
    if (!LoadLibraries())
    {
        // The wanted capture number is kept although nothing was opened.
        m_captureDeviceNumber = captureNumber;
        return false;
    }
    if (frequency <= 0)
        frequency = kFrequency;

    // Device 1 is the system's default, 2 and on the listed devices.
    std::string name;
    bool known = outputNumber >= 1;
    if (outputNumber > 1)
    {
        std::vector<std::string> names;
        // Output 3 looks up names[1]; a number beyond the present list counts as unknown.
        known = Platform::ListAudioDevices(false, names) && size_t(outputNumber - 2) < names.size();
        if (known)
            name = names[size_t(outputNumber - 2)];
    }
    m_mixer = std::make_unique<SoundMixer>(frequency);
    SoundMixer* mixer = m_mixer.get();
    // The callback holds the mixer by raw pointer, so an open output must be closed before m_mixer
    // is replaced or released.
    if (known)
        m_output = Platform::OpenAudioOutput(name, frequency, [mixer](float* out, uint32_t frames) {
            mixer->Mix(out, frames);
        });
    // Number 0 asks for no output, so a missing one is an error just for other numbers. An unknown
    // number such as -1 also ends here, with kErrorDevice.
    if (outputNumber != 0 && m_output == 0)
    {
        m_lastError = known ? kErrorDriver : kErrorDevice;
        HM_WARNING() << "unable to init soundDevice: " << GetErrorText();
        // The "no sound" device at the fallback rate: streams still load.
        m_mixer = std::make_unique<SoundMixer>(kFrequency);
        outputNumber = 0;
    }
    m_playbackDeviceNumber = outputNumber;
    m_playbackDeviceName = outputNumber == 0 ? kNoSoundName : name.empty() ? kDefaultDeviceName : name;
    HM_INFO() << "Using sound device: " << m_playbackDeviceName << " (" << Platform::GetAudioDriverName() << ")";
    m_latency = float(Platform::GetAudioOutputLatency(m_output));
    HM_INFO() << "SoundDevice.Latency: " << m_latency;

    // ASIO and endpoint capture exclude each other, and a failure of either does not change the
    // result of Create.
    if (asioNumber != 0)
        (void)InitAsio(asioNumber);
    else
        (void)SetCaptureDevice(captureNumber);
    return true;
}

// m_captureSource is a plain pointer to what m_capture owns, so both are cleared together.
void SoundDevice::CloseCapture()
{
    if (m_capture)
    {
        m_capture->Close();
        m_capture.reset();
    }
    m_captureSource = nullptr;
}

// m_inputChannels refers to analyses that m_asioInputs owns, so the two lists are emptied
// together.
void SoundDevice::FreeAsio()
{
    m_asioInputs.clear();
    m_inputChannels.clear();
}

// May be called with nothing open. The driver object in m_asio is kept for the next Create.
void SoundDevice::Shutdown()
{
    // The driver stops before FreeAsio runs, since OnAsioInput walks the inputs from the driver's
    // thread without a lock.
    if (m_asio)
        m_asio->Stop();
    CloseCapture();
    FreeAsio();
    if (m_asio)
        m_asio->Free();
    // Closed before the mixer is released, because the output's callback calls Mix on it.
    if (m_output != 0)
        Platform::CloseAudioOutput(m_output);
    m_output = 0;
    m_mixer.reset();
    m_latency = 0.0f;
}

bool SoundDevice::Start()
{
    if (!m_mixer)
        return false;
    // The mixer is set running before the output resumes, so the first block pulled can already
    // carry sound.
    m_mixer->SetRunning(true);
    Platform::PauseAudioOutput(m_output, false);
    return true;
}

// The output stays open; the mixer answers further pulls with silence, and stream states and
// positions hold until Start.
bool SoundDevice::Stop()
{
    if (!m_mixer)
        return false;
    m_mixer->SetRunning(false);
    return true;
}

bool SoundDevice::Pause()
{
    if (!m_mixer)
        return false;
    m_mixer->SetRunning(false);
    return true;
}

float SoundDevice::GetVolume()
{
    return m_mixer ? m_mixer->GetMasterVolume() : 0.0f;
}

// The volume lives in the mixer, so it is dropped when there is none and does not carry over to
// the mixer of a later Create.
void SoundDevice::SetVolume(float volume)
{
    if (m_mixer)
        m_mixer->SetMasterVolume(volume);
}

// The decoder reads the record's bytes in place, so they must stay until FreeSound has removed the
// stream. Without a mixer or a fitting decoder the result is false, yet the bytes remain in the
// record, where DecodeSound can use them.
bool SoundDevice::LoadSound(Core::SoundStreamRecord& record, const std::string& fileName, bool loop)
{
    if (record.handle != 0)
    {
        m_lastError = kErrorAlready;
        HM_WARNING() << "Already loaded";
        return false;
    }
    Core::FileStream file;
    if (!file.Open(fileName))
    {
        m_lastError = kErrorFile;
        HM_WARNING() << "unable to open soundStream: " << fileName;
        return false;
    }
    if (!Core::g_soundDevice)
    {
        HM_WARNING() << "no sound device!";
        return false;
    }
    const uint64_t size = file.GetSize();
    // The extra byte is zero and keeps the allocation non-empty for an empty file; fileSize does
    // not count it.
    record.fileBytes = std::make_unique<uint8_t[]>(size_t(size) + 1);
    // The size kept is what was read, not what GetSize reported, so a short read is not decoded
    // past its end.
    record.fileSize = file.Read(record.fileBytes.get(), size);
    record.handle = 0;
    if (!m_mixer)
        return false;
    std::unique_ptr<SoundDecoder> decoder = SoundDecoder::Open(record.fileBytes.get(), record.fileSize);
    if (!decoder)
    {
        m_lastError = kErrorFileFormat;
        return false;
    }
    // Rate and channels are read off before std::move hands the decoder to the mixer.
    record.sampleRate = decoder->GetSampleRate();
    record.channels = decoder->GetChannels();
    record.handle = m_mixer->AddStream(std::move(decoder), loop);
    return record.handle != 0;
}

void SoundDevice::FreeSound(Core::SoundStreamRecord& record)
{
    // The stream goes first, as its decoder still points into fileBytes.
    if (record.handle != 0 && m_mixer)
        m_mixer->RemoveStream(uint32_t(record.handle));
    record.handle = 0;
    record.fileBytes.reset();
    record.fileSize = 0;
}

// Mixer states are mapped to the base class's constants. A stream that ran to its end reports
// kStopped, because MixStream sets that state.
int32_t SoundDevice::GetPlayState(const Core::SoundStreamRecord& record)
{
    if (!m_mixer || record.handle == 0)
        return kStopped;
    switch (m_mixer->GetState(uint32_t(record.handle)))
    {
    case SoundMixer::kPlaying: return kPlaying;
    case SoundMixer::kPaused: return kPaused;
    default: return kStopped;
    }
}

// The restart flag matters for kPlaying alone, and values other than the three states are ignored.
void SoundDevice::SetPlayState(Core::SoundStreamRecord& record, int32_t state, bool restart)
{
    if (!m_mixer || record.handle == 0)
        return;
    const auto handle = uint32_t(record.handle);
    if (state == kPlaying)
        m_mixer->Play(handle, restart);
    else if (state == kPaused)
        m_mixer->Pause(handle);
    else if (state == kStopped)
        m_mixer->Stop(handle);
}

float SoundDevice::GetPosition(const Core::SoundStreamRecord& record)
{
    if (!m_mixer || record.handle == 0)
        return 0.0f;
    const auto handle = uint32_t(record.handle);
    const int32_t rate = m_mixer->GetStreamRate(handle);
    const int32_t channels = m_mixer->GetStreamChannels(handle);
    if (rate <= 0 || channels <= 0)
        return 0.0f;
    // At 44100 Hz in stereo a second takes 176400 bytes, so position 352800 gives 2.0.
    return float(double(m_mixer->GetPosition(handle)) / (double(rate) * double(channels) * 2.0));
}

void SoundDevice::SetPosition(Core::SoundStreamRecord& record, float seconds)
{
    if (!m_mixer || record.handle == 0)
        return;
    const auto handle = uint32_t(record.handle);
    const uint64_t length = m_mixer->GetLength(handle);
    const int32_t rate = m_mixer->GetStreamRate(handle);
    const int32_t channels = m_mixer->GetStreamChannels(handle);
    // The form !(seconds >= 0) refuses NaN along with negative times. A length of 0 would make the
    // modulo below divide by zero.
    if (length == 0 || rate <= 0 || channels <= 0 || !(seconds >= 0.0f) || !std::isfinite(seconds))
        return;
    const uint64_t frameBytes = uint64_t(channels) * 2;
    // Rounding down to whole frames before multiplying keeps the byte position on a frame border.
    const auto bytes = uint64_t(double(seconds) * double(rate)) * frameBytes;
    // A time past the end wraps round. In a 10 second stereo stream at 44100 Hz, 12 seconds is
    // 2116800 bytes, and modulo 1764000 that leaves 352800, or 2 seconds.
    m_mixer->SetPosition(handle, bytes % length);
}

float SoundDevice::GetSoundVolume(const Core::SoundStreamRecord& record)
{
    return m_mixer && record.handle != 0 ? m_mixer->GetVolume(uint32_t(record.handle)) : 0.0f;
}

void SoundDevice::SetSoundVolume(Core::SoundStreamRecord& record, float volume)
{
    if (m_mixer && record.handle != 0)
        m_mixer->SetVolume(uint32_t(record.handle), volume);
}

// Opens a decoder of its own over the record's bytes, so a playing stream keeps its position and
// no mixer is needed. On failure samples and sampleRate stay untouched, while byteSize and
// channels are 0.
uint32_t SoundDevice::DecodeSound(const Core::SoundStreamRecord& record, std::unique_ptr<float[]>& samples,
                                  uint32_t& byteSize, int32_t& channels, int32_t& sampleRate)
{
    byteSize = 0;
    channels = 0;
    std::unique_ptr<SoundDecoder> decoder =
        record.fileBytes ? SoundDecoder::Open(record.fileBytes.get(), record.fileSize) : nullptr;
    if (!decoder)
    {
        HM_WARNING() << "unable to decode soundStream";
        return 0;
    }
    const auto streamChannels = uint64_t(decoder->GetChannels());
    const uint64_t sizeBytes = decoder->GetFrames() * streamChannels * 2;
    HM_ASSERT((sizeBytes & 1) == 0);
    // Decoded sizes beyond what the answer's byte count holds are refused.
    if (sizeBytes == 0 || sizeBytes * 2 > UINT32_MAX)
        return 0;
    // The 16-bit samples fill the first half of the float buffer and are
    // widened in place from the last to the first.
    const size_t count = size_t(sizeBytes / 2);
    auto buffer = std::make_unique<float[]>(count);
    auto* pcm = reinterpret_cast<int16_t*>(buffer.get());
    const uint32_t frames = decoder->Read(pcm, uint32_t(decoder->GetFrames()));
    const uint64_t delivered = uint64_t(frames) * streamChannels * 2;
    if (delivered == 0)
        return 0;
    // Float i covers 16-bit samples 2i and 2i + 1, which the downward loop has already read. Going
    // upward, float 0 would overwrite sample 1 before its turn.
    for (size_t i = size_t(delivered / 2); i-- > 0;)
    {
        int16_t value;
        std::memcpy(&value, pcm + i, sizeof(value));
        // 32767 becomes 1.0, and -32768 lands just below -1.0.
        buffer[i] = float(value) / 32767.0f;
    }
    samples = std::move(buffer);
    // Sizes follow what the decoder delivered, which can be less than GetFrames announced; the
    // buffer is then longer than byteSize.
    byteSize = uint32_t(delivered * 2);
    channels = decoder->GetChannels();
    sampleRate = decoder->GetSampleRate();
    return uint32_t(delivered / 2 / streamChannels);
}

// An open capture is kept and gives true for whatever number, so another can be chosen only after
// Shutdown. While ASIO inputs exist the call is refused.
bool SoundDevice::SetCaptureDevice(int32_t number)
{
    if (m_capture)
        return true;
    if (!m_asioInputs.empty())
        return false;
    m_captureDeviceNumber = 0;
    m_captureDeviceName.clear();
    if (number == 0)
        return true;
    auto capture = std::make_unique<SoundWaveInWASAPI>();
    // Numbers run from 1 and endpoints from 0, so number 3 opens endpoint 2. The capture is a
    // local until this succeeds, which leaves m_capture null on failure.
    if (!capture->Open(number - 1))
        return false;
    m_captureDeviceNumber = capture->GetDeviceIndex() + 1;
    m_captureDeviceName = capture->GetDeviceName();
    m_capture = std::move(capture);
    m_captureSource = m_capture.get();
    return true;
}

void SoundDevice::SetAsioDriver(std::unique_ptr<AsioDriver> driver)
{
    m_asio = std::move(driver);
}

// Tries the wanted device, falls back to the first that initializes, builds one input per channel
// pair and begins recording. The result is true once a device is ready, even if recording did not
// start.
bool SoundDevice::InitAsio(int32_t number)
{
    if (!LoadLibraries() || !m_asio)
    {
        HM_WARNING() << "Can't initialize any ASIO devices.";
        return false;
    }
    int32_t device = number > 0 ? number - 1 : number;
    if (!m_asio->Init(device))
    {
        // Ends at the first device that initializes or when the driver answers kErrorDevice; other
        // errors move on to the next index.
        for (device = 0;; ++device)
        {
            if (m_asio->Init(device))
                break;
            if (m_asio->GetErrorCode() == AsioDriver::kErrorDevice)
            {
                HM_WARNING() << "Can't initialize any ASIO devices.";
                return false;
            }
        }
    }
    // Records the device that was really initialized, which may differ from the one asked for.
    m_asioCaptureDeviceNumber = device + 1;
    m_asioCaptureDeviceName.clear();
    (void)m_asio->GetDeviceInfo(device, m_asioCaptureDeviceName);

    FreeAsio();
    std::string first;
    std::string second;
    // Channels are taken in twos: five of them give 0 + 1, 2 + 3 and 4 alone.
    for (int32_t c = 0; m_asio->GetInputInfo(c, first); c += 2)
    {
        auto input = std::make_unique<AsioInput>();
        input->channel = c;
        input->buffer = std::make_unique<uint8_t[]>(AsioInput::kBufferSize);
        std::memset(input->buffer.get(), 0, AsioInput::kBufferSize);
        if (m_asio->GetInputInfo(c + 1, second))
        {
            // The pair goes by its first channel, which is the one enabled later and matched in
            // OnAsioInput.
            m_asio->JoinInput(c + 1, c);
            input->channelCount = 2;
            char joined[2001];
            std::snprintf(joined, sizeof(joined), "%s + %s", first.c_str(), second.c_str());
            input->name = joined;
        }
        else
        {
            input->name = first;
        }
        m_asioInputs.push_back(std::move(input));
    }
    m_asioRate = int32_t(m_asio->GetRate());
    // The rate must be settled before the loop below, because InitLive takes it.
    if (m_asioRate == 0)
    {
        m_asioRate = kFrequency;
        m_asio->SetRate(double(kFrequency));
    }
    // The analyses are complete before recording starts, since OnAsioInput uses them without a
    // null check.
    for (const std::unique_ptr<AsioInput>& input : m_asioInputs)
    {
        input->analysis = std::make_unique<SoundAnalysis>();
        input->analysis->InitLive(kAnalysisBands, input->channelCount, kAsioHistorySamples, m_asioRate);
        m_inputChannels.push_back(Core::SoundInputChannel{input->name, input->analysis.get()});
    }
    (void)StartAsioRecording();
    return true;
}

// Can be repeated: the driver is stopped and its inputs reset before they are enabled again.
bool SoundDevice::StartAsioRecording()
{
    if (!m_asio)
        return false;
    m_asio->Stop();
    m_asio->ResetInputs();
    for (const std::unique_ptr<AsioInput>& input : m_asioInputs)
        m_asio->EnableInput(input->channel, &AsioInputProc, this);
    if (!m_asio->Start())
    {
        HM_WARNING() << "Failed to start ASIO recording.";
        return false;
    }
    return true;
}

bool SoundDevice::StopAsio()
{
    if (!m_asio)
        return false;
    m_asio->Stop();
    return true;
}

void SoundDevice::OnAsioInput(int32_t channel, const void* data, uint32_t length)
{
    for (const std::unique_ptr<AsioInput>& input : m_asioInputs)
    {
        if (input->channel != channel)
            continue;
        // As fill returns to 0 after a block, this drops single blocks of 65536 bytes or more. The
        // sum is 64-bit, so a huge length cannot wrap.
        if (input->fill + uint64_t(length) >= AsioInput::kBufferSize || !data)
            return;
        std::memcpy(input->buffer.get() + input->fill, data, length);
        input->fill += length;
        // The bytes are taken as 32-bit floats: 512 stereo frames arrive as 4096 bytes and count
        // as 1024 values.
        input->analysis->Feed(reinterpret_cast<const float*>(input->buffer.get()), input->fill / 4);
        input->fill = 0;
        return;
    }
}

} // namespace Halvenmark::FXBase
