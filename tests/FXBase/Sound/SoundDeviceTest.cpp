// The sound device over SDL audio. Output goes to SDL's disk driver (a raw
// file of the mixed float frames) and capture reads a raw file through it,
// so no sound card is needed; ASIO runs over a fake driver and capture
// endpoints can be replaced by scripted ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "FXBase/Sound/AsioDriver.h"
#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundDecoder.h"
#include "FXBase/Sound/SoundDevice.h"
#include "FXBase/Sound/SoundMixer.h"
#include "FXBase/Sound/SoundWaveInWASAPI.h"
#include "FXBase/Sound/WASAPICapture.h"
#include "FXBase/Sound/WaveFile.h"
#include "FXBase/Sound/SoundTestEncoder.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

// SDL reads the driver when its audio starts: the disk driver, one
// millisecond a buffer.
const bool s_soundDeviceDiskAudio = [] {
    // The final 0 keeps a value already in the environment, so a run can choose another driver
    // from outside. As the initialiser of a namespace constant, this runs before the tests open
    // any audio.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIODELAY", "1", 0);
    return true;
}();

// Spins (without sleeping) until the condition holds or ten seconds pass.
bool SoundDeviceWaitFor(const std::function<bool()>& done)
{
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // wait. The condition is tried before the deadline, so one that already holds returns true at
    // once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Even samples run from 1000 to 20999 and odd ones from -9000 to 10999: sample 0 is 1000 and
// sample 1 is 1000 + 37 - 10000 = -8963. None is zero, since an odd sample would need an even
// remainder of 9000 from the odd product i x 37. The output test relies on this to find where the
// stream starts.
std::vector<int16_t> SoundDeviceRamp(size_t frames, int32_t channels)
{
    std::vector<int16_t> samples(frames * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(1000 + (int32_t(i * 37) % 20000) - 10000 * int32_t(i % 2));
    return samples;
}

// Each channel gets the same sine with a peak of 12000, about 0.37 of full scale, which leaves a
// lossy codec room to overshoot without clipping.
std::vector<int16_t> SoundDeviceTone(size_t frames, int32_t channels, float hz, int32_t rate)
{
    std::vector<int16_t> samples(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] =
                int16_t(12000.0f * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / float(rate)));
    return samples;
}

// Hands the path back so that a test can write a file and load it in one expression. A failed
// write is recorded but does not stop the test, so the load that follows fails as well.
std::string SoundDeviceWriteWave(const std::string& path, int32_t channels, int32_t rate,
                                 const std::vector<int16_t>& samples)
{
    EXPECT_TRUE(WriteWaveFile(path, channels, rate, 16, uint32_t(samples.size() * 2), samples.data()));
    return path;
}

// Gives each test a folder of its own and points the disk driver's output and input at files in
// it. This must happen before a device is opened, so SetUp does it, and a test opens its devices
// in its body.
class SoundDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Here the final 1 overwrites, because the previous test left the path of its own folder
        // in the environment.
        setenv("SDL_DISKAUDIOFILE", (m_temp / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (m_temp / "in.raw").c_str(), 1);
        // The temporary stream creates an empty input file, so the capture side has a file to open
        // even when a test writes none.
        std::ofstream(m_temp / "in.raw", std::ios::binary);
    }

    // A device on the default output without capture.
    std::unique_ptr<SoundDevice> MakeDevice()
    {
        auto device = std::make_unique<SoundDevice>();
        // The first argument is the playback device number and the sixth the capture device
        // number, where 0 opens no capture.
        EXPECT_TRUE(device->Create(1, 44100, 0, 0, 0, 0, 0));
        return device;
    }

    // As a member of the fixture, the folder outlives the devices that the test bodies hold as
    // locals, so their files exist until the devices are closed.
    TestSupport::TempFolder m_temp;
};

TEST_F(SoundDeviceTest, OutputDevicesAreListedFromOneAndTheDefaultOpens)
{
    SoundDevice device;
    std::vector<SoundDevice::DeviceEntry> outputs;
    ASSERT_TRUE(device.EnumDevices(outputs));
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0].number, 1);
    EXPECT_EQ(outputs[0].name, "Default");
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i].number, int32_t(i) + 1);
    // Before Create there is no open output, so the latency is 0; it must be above 0 once the
    // default device is open.
    EXPECT_EQ(device.GetLatency(), 0.0f);
    EXPECT_EQ(device.GetErrorText(), "No Error");
    ASSERT_TRUE(device.Create(1, 44100, 0, 0, 0, 0, 0));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.m_playbackDeviceNumber, 1);
    EXPECT_EQ(device.m_playbackDeviceName, "Default");
    EXPECT_GT(device.GetLatency(), 0.0f);
    EXPECT_EQ(device.m_captureDeviceNumber, 0);

    // A device past the list falls back to "no sound": streams still load.
    TestSupport::ReportCapture reports;
    // Create is called again on a device that is already open. The failure must not leave the
    // earlier output in place: the device is closed and its number goes back to 0.
    ASSERT_TRUE(device.Create(1000, 44100, 0, 0, 0, 0, 0));
    EXPECT_TRUE(reports.Contains("unable to init soundDevice: Invalid device"));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.m_playbackDeviceNumber, 0);
    EXPECT_EQ(device.GetLatency(), 0.0f);
    Core::SoundStreamRecord record;
    const std::vector<int16_t> samples = SoundDeviceRamp(100, 2);
    EXPECT_TRUE(device.LoadSound(record, SoundDeviceWriteWave(m_temp / "a.wav", 2, 44100, samples), false));
    device.FreeSound(record);

    struct Text
    {
        int32_t code;
        const char* text;
    };
    // Codes -1 and 10 are not among the known ones and must get a text of their own, not a null
    // pointer or a neighbour's text.
    for (const Text& t : {Text{0, "No Error"}, Text{23, "Invalid device"}, Text{41, "Fileformat"},
                          Text{42, "Speaker"}, Text{-1, "Unknown"}, Text{10, "Unknown"}})
        EXPECT_STREQ(SoundDevice::ErrorText(t.code), t.text) << t.code;
}

TEST_F(SoundDeviceTest, StreamsPlayPauseStopAndWrapTheirPosition)
{
    std::unique_ptr<SoundDevice> device = MakeDevice();
    // Two seconds of stereo at 8 kHz.
    const std::string file = SoundDeviceWriteWave(m_temp / "two.wav", 2, 8000, SoundDeviceRamp(16000, 2));
    Core::SoundStreamRecord record;
    ASSERT_TRUE(device->LoadSound(record, file, false));
    EXPECT_NE(record.handle, 0u);
    EXPECT_EQ(record.sampleRate, 8000);
    EXPECT_EQ(record.channels, 2);
    // 16000 stereo frames of 16 bits are 64000 bytes of samples; the rest of the file takes 48
    // bytes.
    EXPECT_EQ(record.fileSize, 48u + 64000u);

    // A second load into the same record keeps the first stream.
    TestSupport::ReportCapture reports;
    const uint64_t handle = record.handle;
    // A record that holds a stream refuses another load. Otherwise the first handle would be
    // overwritten and its stream could no longer be freed through the record.
    EXPECT_FALSE(device->LoadSound(record, file, false));
    EXPECT_TRUE(reports.Contains("Already loaded"));
    EXPECT_EQ(record.handle, handle);

    // Pausing a stream that never played leaves it stopped. Paused can be reached only from
    // playing, as the next steps show.
    device->SetPlayState(record, Core::BaseSoundDevice::kPaused, false);
    EXPECT_EQ(device->GetPlayState(record), Core::BaseSoundDevice::kStopped);
    device->SetPlayState(record, Core::BaseSoundDevice::kPlaying, true);
    EXPECT_EQ(device->GetPlayState(record), Core::BaseSoundDevice::kPlaying);
    device->SetPlayState(record, Core::BaseSoundDevice::kPaused, false);
    EXPECT_EQ(device->GetPlayState(record), Core::BaseSoundDevice::kPaused);
    device->SetPlayState(record, Core::BaseSoundDevice::kStopped, false);
    EXPECT_EQ(device->GetPlayState(record), Core::BaseSoundDevice::kStopped);

    // Five seconds into a two-second stream: one second.
    device->SetPosition(record, 5.0f);
    EXPECT_FLOAT_EQ(device->GetPosition(record), 1.0f);
    device->SetPosition(record, 0.5f);
    EXPECT_FLOAT_EQ(device->GetPosition(record), 0.5f);

    device->SetSoundVolume(record, 0.25f);
    EXPECT_FLOAT_EQ(device->GetSoundVolume(record), 0.25f);
    device->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(device->GetVolume(), 0.5f);

    // Missing and undecodable files.
    Core::SoundStreamRecord missing;
    EXPECT_FALSE(device->LoadSound(missing, m_temp / "none.wav", false));
    EXPECT_TRUE(reports.Contains("unable to open soundStream: "));
    Core::SoundStreamRecord text;
    std::ofstream(m_temp / "t.ogg") << "not a sound";
    EXPECT_FALSE(device->LoadSound(text, m_temp / "t.ogg", false));
    // A failed load leaves the handle at 0, the value that marks a record without a stream, and
    // the calls below depend on that.
    EXPECT_EQ(text.handle, 0u);
    EXPECT_EQ(device->GetErrorText(), "Fileformat");
    // A record without a stream answers the neutral values.
    EXPECT_EQ(device->GetPlayState(text), Core::BaseSoundDevice::kStopped);
    EXPECT_EQ(device->GetPosition(text), 0.0f);

    device->FreeSound(record);
    EXPECT_EQ(record.handle, 0u);
    EXPECT_EQ(record.fileBytes, nullptr);
    // Freeing a record whose load failed must be accepted, so a caller need not remember whether
    // it loaded.
    device->FreeSound(text);
}

TEST_F(SoundDeviceTest, DecodingGivesFloatSamplesOfEveryFormat)
{
    std::unique_ptr<SoundDevice> device = MakeDevice();
    const std::vector<int16_t> ramp = SoundDeviceRamp(1000, 2);
    Core::SoundStreamRecord record;
    ASSERT_TRUE(device->LoadSound(record, SoundDeviceWriteWave(m_temp / "d.wav", 2, 44100, ramp), false));
    std::unique_ptr<float[]> samples;
    uint32_t bytes = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    // The result counts frames, while bytes covers both channels: 1000 frames x 2 channels x 4
    // bytes = 8000.
    EXPECT_EQ(device->DecodeSound(record, samples, bytes, channels, rate), 1000u);
    EXPECT_EQ(bytes, 8000u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    ASSERT_NE(samples, nullptr);
    for (size_t i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ(samples[i], float(ramp[i]) / 32767.0f) << i;
    device->FreeSound(record);

    // OGG and MP3 of half a second of a 440 Hz tone: close to the tone, as
    // lossy codecs allow.
    const std::vector<int16_t> tone = SoundDeviceTone(22050, 2, 440.0f, 44100);
    for (const auto& [name, encoder] : {std::pair<const char*, const char*>{"t.ogg", "libvorbis"},
                                        std::pair<const char*, const char*>{"t.mp3", "libmp3lame"}})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Testing::EncodeSoundFile(m_temp / name, encoder, 44100, 2, tone));
        Core::SoundStreamRecord encoded;
        ASSERT_TRUE(device->LoadSound(encoded, m_temp / name, false));
        EXPECT_EQ(encoded.sampleRate, 44100);
        EXPECT_EQ(encoded.channels, 2);
        std::unique_ptr<float[]> decoded;
        const uint32_t frames = device->DecodeSound(encoded, decoded, bytes, channels, rate);
        // Codecs work in whole frames and may add or drop some at the ends. The margin of 2400 is
        // a little over two MP3 frames of 1152 samples.
        EXPECT_NEAR(double(frames), 22050.0, 2400.0);
        EXPECT_EQ(bytes, frames * 8);
        // The energy loop reads up to sample 15999, that is frame 7999, so this check keeps it
        // inside the decoded buffer.
        ASSERT_GT(frames, 10000u);
        double energy = 0.0;
        // The sum skips the first 2000 frames and ends long before the last, away from codec delay
        // and edges. Its 6000 frames hold about 60 cycles of 440 Hz, enough for the mean square to
        // settle.
        for (size_t i = 4000; i < 16000; ++i)
            energy += double(decoded[i]) * double(decoded[i]);
        // The mean square of a sine is half its squared peak. The peak is 12000 / 32767, about
        // 0.366, so about 0.067 is expected, give or take a tenth. Comparing energy instead of
        // samples makes a shift in time harmless.
        const double expected = 0.5 * (12000.0 / 32767.0) * (12000.0 / 32767.0);
        EXPECT_NEAR(energy / 12000.0, expected, expected * 0.1);
        // Playing starts and the position moves on.
        device->SetPlayState(encoded, Core::BaseSoundDevice::kPlaying, true);
        // The position moves on the audio thread, so the test waits for it. 0.05 seconds is a
        // tenth of the file, well before its end.
        EXPECT_TRUE(SoundDeviceWaitFor([&] { return device->GetPosition(encoded) > 0.05f; }));
        device->FreeSound(encoded);
    }

    Core::SoundStreamRecord empty;
    TestSupport::ReportCapture reports;
    // The arguments still hold the results of earlier decodes, but the answer for a record without
    // a stream must be 0 frames.
    EXPECT_EQ(device->DecodeSound(empty, samples, bytes, channels, rate), 0u);
    EXPECT_TRUE(reports.Contains("unable to decode soundStream"));
}

TEST_F(SoundDeviceTest, TheOutputIsTheStreamTimesItsVolume)
{
    const std::vector<int16_t> ramp = SoundDeviceRamp(3000, 2);
    const std::string file = SoundDeviceWriteWave(m_temp / "o.wav", 2, 44100, ramp);
    {
        // The device lives in this inner scope so that it is destroyed, and its output file
        // closed, before the file is read below.
        std::unique_ptr<SoundDevice> device = MakeDevice();
        Core::SoundStreamRecord record;
        ASSERT_TRUE(device->LoadSound(record, file, false));
        device->SetSoundVolume(record, 0.5f);
        device->SetPlayState(record, Core::BaseSoundDevice::kPlaying, true);
        // The stream stops at its end.
        ASSERT_TRUE(SoundDeviceWaitFor(
            [&] { return device->GetPlayState(record) == Core::BaseSoundDevice::kStopped; }));
        device->FreeSound(record);
    }
    std::ifstream in(m_temp / "out.raw", std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    // Silence until the stream starts, then its frames.
    size_t start = 0;
    // Finding the start this way works because the ramp's first sample is 1000, which at half
    // volume is still far from zero. How much silence comes first depends on the timing of the
    // audio thread.
    while (start < out.size() && out[start] == 0.0f)
        ++start;
    // Guards the comparison below, which indexes ramp.size() floats from start. It also fails if
    // the stream was cut off early.
    ASSERT_LE(start + ramp.size(), out.size());
    for (size_t i = 0; i < ramp.size(); ++i)
        ASSERT_NEAR(out[start + i], float(ramp[i]) / 32767.0f * 0.5f, 1.0f / 32767.0f) << i;
    // After the last frame the mixer must write exact zeros, neither repeating the stream nor
    // holding its last value.
    for (size_t i = start + ramp.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

// An ASIO driver of named input channels that delivers what the test gives.
class SoundDeviceFakeAsio : public AsioDriver
{
public:
    std::vector<std::string> devices = {"Card A", "Card B"};
    // Runs parallel to devices: entry i says whether Init of device i succeeds. The two lists must
    // keep the same length.
    std::vector<bool> opens = {true, true};
    std::vector<std::string> inputs = {"In 1", "In 2", "In 3", "In 4", "In 5"};
    double rate = 48000.0;
    // Stays 0 until SetRate is called, so a test can tell a rate that was set from one that was
    // reported.
    double setRate = 0.0;
    std::vector<std::pair<int32_t, int32_t>> joins;
    std::vector<int32_t> enabled;
    bool started = false;
    int32_t error = 0;
    InputProc proc = nullptr;
    void* user = nullptr;

    bool GetDeviceInfo(int32_t device, std::string& name) override
    {
        if (device < 0 || size_t(device) >= devices.size())
            return false;
        name = devices[size_t(device)];
        return true;
    }
    bool Init(int32_t device) override
    {
        const bool exists = device >= 0 && size_t(device) < devices.size();
        // A device that exists but does not open reports 3, and one past the list kErrorDevice.
        // The caller can thus tell a device to skip from the end of the list.
        error = exists ? 3 : kErrorDevice;
        return exists && opens[size_t(device)];
    }
    int32_t GetErrorCode() override { return error; }
    bool GetInputInfo(int32_t channel, std::string& name) override
    {
        if (channel < 0 || size_t(channel) >= inputs.size())
            return false;
        name = inputs[size_t(channel)];
        return true;
    }
    void JoinInput(int32_t channel, int32_t with) override { joins.push_back({channel, with}); }
    double GetRate() override { return rate; }
    void SetRate(double value) override { setRate = value; }
    // Clearing the list here means that enabled shows the channels of the latest setup and not
    // those of an earlier device.
    void ResetInputs() override { enabled.clear(); }
    void EnableInput(int32_t channel, InputProc p, void* u) override
    {
        // The channels add up, but just the last callback and user pointer are kept. The test then
        // plays the driver and calls proc with a channel number, by which the receiver must find
        // the input.
        enabled.push_back(channel);
        proc = p;
        user = u;
    }
    // Assigns and answers true in one step, so a start never fails here.
    bool Start() override { return started = true; }
    void Stop() override { started = false; }
    void Free() override {}
};

TEST_F(SoundDeviceTest, AsioInputsArePairsOfChannelsEachWithAnAnalysis)
{
    std::unique_ptr<SoundDevice> device = MakeDevice();
    std::vector<SoundDevice::DeviceEntry> asioDevices;
    // Without a driver both the listing and InitAsio must fail cleanly, so this part comes before
    // SetAsioDriver.
    EXPECT_FALSE(device->EnumAsioDevices(asioDevices));
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(device->InitAsio(1));
    EXPECT_TRUE(reports.Contains("Can't initialize any ASIO devices."));

    auto owned = std::make_unique<SoundDeviceFakeAsio>();
    // Ownership moves to the device below. This plain pointer stays usable to script and inspect
    // the driver for as long as the device keeps it.
    SoundDeviceFakeAsio* asio = owned.get();
    asio->opens = {true, false};
    asio->rate = 0.0;
    device->SetAsioDriver(std::move(owned));
    ASSERT_TRUE(device->EnumAsioDevices(asioDevices));
    ASSERT_EQ(asioDevices.size(), 2u);
    // Listed ASIO devices are numbered from 0, unlike the outputs. InitAsio counts from 1, so 2
    // asks for Card B and the card then opened is number 1.
    EXPECT_EQ(asioDevices[1].number, 1);
    EXPECT_EQ(asioDevices[1].name, "Card B");

    // Card B does not open: the first that does is used.
    ASSERT_TRUE(device->InitAsio(2));
    EXPECT_EQ(device->m_asioCaptureDeviceNumber, 1);
    EXPECT_EQ(device->m_asioCaptureDeviceName, "Card A");
    // Five channels make the pairs 0 and 1, 2 and 3, and channel 4 alone. The second channel of a
    // pair is joined to the first, and just the first is enabled.
    ASSERT_EQ(device->GetNumAsioInputs(), 3);
    const char* names[] = {"In 1 + In 2", "In 3 + In 4", "In 5"};
    for (int32_t i = 0; i < 3; ++i)
    {
        const SoundDevice::AsioInput& input = device->GetAsioInput(i);
        EXPECT_EQ(input.channel, 2 * i);
        EXPECT_EQ(input.channelCount, i < 2 ? 2 : 1);
        EXPECT_EQ(input.name, names[i]);
        ASSERT_NE(input.analysis, nullptr);
        EXPECT_TRUE(input.analysis->IsLive());
        EXPECT_EQ(input.analysis->GetRingLength(), 512);
    }
    EXPECT_EQ(asio->joins, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {3, 2}}));
    EXPECT_EQ(asio->enabled, (std::vector<int32_t>{0, 2, 4}));
    EXPECT_TRUE(asio->started);
    // A reported rate of 0 is set to 44,100.
    EXPECT_EQ(device->GetAsioRate(), 44100);
    EXPECT_EQ(asio->setRate, 44100.0);
    EXPECT_EQ(device->GetNumInputChannels(), 3);
    EXPECT_EQ(device->GetInputChannel(2)->name, "In 5");
    // With ASIO inputs no capture device opens.
    EXPECT_FALSE(device->SetCaptureDevice(1));

    // Blocks reach the analysis of their channel; a block that would fill
    // the staging buffer is dropped.
    std::vector<float> block(512 * 2, 0.01f);
    asio->proc(true, 2, block.data(), uint32_t(block.size() * 4), asio->user);
    EXPECT_EQ(device->GetAsioInput(1).analysis->GetWritePosition(), 1);
    EXPECT_NEAR(device->GetAsioInput(1).analysis->GetFrameLevel(0, 0), 0.2f, 1e-5f);
    // 65536 bytes are dropped whole, leaving the write position at 0, while 65532 are taken. Those
    // are 16383 floats or 8191 whole stereo frames, which complete 15 blocks.
    std::vector<float> huge(65536 / 4, 0.01f);
    asio->proc(true, 0, huge.data(), 65536, asio->user);
    EXPECT_EQ(device->GetAsioInput(0).analysis->GetWritePosition(), 0);
    asio->proc(true, 0, huge.data(), 65532, asio->user);
    EXPECT_EQ(device->GetAsioInput(0).analysis->GetWritePosition(), 65532 / 4 / 2 / 512);
    // Output calls and channels without an input are ignored.
    asio->proc(false, 4, block.data(), 2048, asio->user);
    // Channel 1 belongs to the pair that starts at channel 0 and has no input under its own
    // number. The output call above names channel 4, a real input, so its direction alone must
    // rule it out.
    asio->proc(true, 1, block.data(), 2048, asio->user);
    EXPECT_EQ(device->GetAsioInput(2).analysis->GetWritePosition(), 0);

    // No device opens: false after the warning.
    asio->opens = {false, false};
    EXPECT_FALSE(device->InitAsio(1));
}

// Capture endpoints whose clients hand out scripted packets.
struct SoundDeviceScriptedPacket
{
    std::vector<float> samples;
    uint32_t frames = 0;
    uint32_t flags = 0;
};

class SoundDeviceScriptedClient : public AudioCaptureClient
{
public:
    // The packets and the released list belong to the endpoints object and are held by pointer. It
    // must therefore outlive the client, and packets added later are seen by a client that is
    // already open.
    SoundDeviceScriptedClient(int32_t rate, int32_t channels, std::vector<SoundDeviceScriptedPacket>* packets,
                              std::vector<uint32_t>* released)
        : m_rate(rate), m_channels(channels), m_packets(packets), m_released(released)
    {
    }
    bool GetMixFormat(int32_t& rate, int32_t& channels) override
    {
        rate = m_rate;
        channels = m_channels;
        return true;
    }
    bool Initialize() override { return true; }
    bool Start() override { return true; }
    bool Stop() override { return true; }
    // Answers the same packet until it is released, as the read position moves in ReleaseBuffer.
    // With nothing left it still answers true, but with 0 frames: no data is not a failure.
    bool GetBuffer(const float*& data, uint32_t& frames, uint32_t& flags) override
    {
        frames = 0;
        flags = 0;
        data = nullptr;
        if (m_next >= m_packets->size())
            return true;
        const SoundDeviceScriptedPacket& packet = (*m_packets)[m_next];
        data = packet.samples.data();
        frames = packet.frames;
        flags = packet.flags;
        return true;
    }
    bool ReleaseBuffer(uint32_t frames) override
    {
        // A release of 0 frames neither counts as a packet nor moves on. Otherwise a release after
        // an empty read would skip the next packet to be added.
        if (frames > 0)
        {
            m_released->push_back(frames);
            ++m_next;
        }
        return true;
    }
    bool IsAlive() override { return m_alive == nullptr || *m_alive; }
    // Null means alive; otherwise the flag is read on each call, so a change reaches clients that
    // are already running.
    const bool* m_alive = nullptr;

private:
    int32_t m_rate;
    int32_t m_channels;
    std::vector<SoundDeviceScriptedPacket>* m_packets;
    std::vector<uint32_t>* m_released;
    size_t m_next = 0;
};

// Puts itself in place of the capture endpoints for as long as it lives. Tests declare it before
// the device or source, so that it is destroyed after them and the clients' pointers stay valid.
// Two at once would not nest, since the destructor sets null instead of the previous object.
class SoundDeviceScriptedEndpoints : public AudioCaptureEndpoints
{
public:
    SoundDeviceScriptedEndpoints() { AudioCaptureEndpoints::SetCurrent(this); }
    ~SoundDeviceScriptedEndpoints() override { AudioCaptureEndpoints::SetCurrent(nullptr); }

    bool List(std::vector<std::string>& out) override
    {
        out = names;
        return true;
    }
    std::unique_ptr<AudioCaptureClient> Activate(int32_t) override
    {
        // The endpoint number is ignored: each client gets the same rate, channels and packets and
        // starts again at the first packet.
        auto client = std::make_unique<SoundDeviceScriptedClient>(rate, channels, &packets, &released);
        client->m_alive = &alive;
        return client;
    }
    bool alive = true;

    std::vector<std::string> names = {"Mic", "Line"};
    // A low rate keeps the numbers small: the ten-second capture buffer is then 10,000 frames.
    int32_t rate = 1000;
    int32_t channels = 1;
    std::vector<SoundDeviceScriptedPacket> packets;
    std::vector<uint32_t> released;
};

TEST_F(SoundDeviceTest, CaptureDevicesOpenOnceAndAnIndexPastTheListOpensTheFirst)
{
    SoundDeviceScriptedEndpoints endpoints;
    std::unique_ptr<SoundDevice> device = MakeDevice();
    struct Case
    {
        const char* what;
        int32_t number;
        bool answer;
        int32_t opened;
        const char* name;
    };
    const Case cases[] = {
        {"none", 0, true, 0, ""},
        {"the second endpoint", 2, true, 2, "Line"},
        {"past the list: the first", 7, true, 1, "Mic"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Closes the source of the previous case first. While one is open, SetCaptureDevice keeps
        // it and ignores the number, as the loop further down checks.
        device->Shutdown();
        EXPECT_EQ(device->SetCaptureDevice(c.number), c.answer);
        EXPECT_EQ(device->m_captureDeviceNumber, c.opened);
        EXPECT_EQ(device->m_captureDeviceName, c.name);
        EXPECT_EQ(device->GetCaptureSource() != nullptr, c.opened != 0);
        EXPECT_EQ(device->m_captureSource, device->GetCaptureSource());
    }
    // With a source open any number answers true and keeps it.
    SoundWaveInWASAPI* open = device->GetCaptureSource();
    // The numbers include 0, which with no source open means no capture: it does not close an open
    // one.
    for (const int32_t number : {0, 1, 2, 9})
    {
        EXPECT_TRUE(device->SetCaptureDevice(number));
        EXPECT_EQ(device->GetCaptureSource(), open);
        EXPECT_EQ(device->m_captureDeviceNumber, 1);
    }
    EXPECT_EQ(open->GetSoundType(), Sound::kTypeCapture);
    EXPECT_TRUE(open->IsPlaying());
    EXPECT_EQ(open->GetVolume(), 1.0f);
    ASSERT_NE(open->GetAnalysis(), nullptr);
    EXPECT_EQ(open->GetAnalysis()->GetRingLength(), 2048);
    // No endpoint: false and no source.
    device->Shutdown();
    // Emptying the list shows the difference from a number past its end: with no first endpoint to
    // fall back on, the call fails.
    endpoints.names.clear();
    EXPECT_FALSE(device->SetCaptureDevice(1));
    EXPECT_EQ(device->GetCaptureSource(), nullptr);
    EXPECT_EQ(device->m_captureDeviceNumber, 0);
    SoundWaveInWASAPI closed;
    EXPECT_EQ(closed.GetDeviceIndex(), 0);
    EXPECT_EQ(closed.GetDeviceName(), "");
}

TEST_F(SoundDeviceTest, CapturedPacketsFeedTheAnalysisUntilAStreamSwitch)
{
    SoundDeviceScriptedEndpoints endpoints;
    // 1 kHz mono: a ten-second buffer of 10,000 frames.
    SoundDeviceScriptedPacket silent{std::vector<float>(512, 0.5f), 512, AudioCaptureClient::kSilent};
    SoundDeviceScriptedPacket loud{std::vector<float>(15000, 0.01f), 15000, 0};
    endpoints.packets = {silent, loud};
    SoundWaveInWASAPI source;
    // The gain is set before Open, when there is no capture yet, and must still reach the first
    // packets.
    source.SetGain(2.0f);
    // Open counts endpoints from 0, so this is "Mic", whereas SetCaptureDevice on the device
    // counts from 1.
    ASSERT_TRUE(source.Open(0));
    // Capture runs on its own thread. The released list and the analysis are read after both
    // packets are counted as taken, and by then nothing more is queued.
    ASSERT_TRUE(SoundDeviceWaitFor([&] { return source.GetCapture()->GetPacketsTaken() == 2; }));
    const SoundAnalysis* analysis = source.GetAnalysis();
    // The silent packet fed zeros; the long one was cut to 10,000 frames
    // (19 blocks and 272 frames), its every frame released. The gain acts
    // on the samples: 0.02 / 0.05.
    EXPECT_EQ(endpoints.released, (std::vector<uint32_t>{512, 15000}));
    // 512 silent and 10,000 loud frames make 10,512, which is 20 blocks of 512 and 272 frames
    // pending. Block 0 is the silent packet and block 1 the first loud one.
    EXPECT_EQ(analysis->GetWritePosition(), 20);
    EXPECT_EQ(source.GetLiveAnalysis()->GetPendingFrames(), 272);
    EXPECT_EQ(analysis->GetFrameLevel(0, 0), 0.0f);
    EXPECT_NEAR(analysis->GetFrameLevel(0, 1), 0.4f, 1e-5f);
    EXPECT_EQ(source.GetCapture()->GetCaptureBufferSize(), 10000u * 4u);

    // A stream switch ends capture with the warning; later packets are not
    // taken and the analysis stays as it was.
    TestSupport::ReportCapture reports;
    source.GetCapture()->OnSessionDisconnected(0);
    ASSERT_TRUE(SoundDeviceWaitFor([&] { return !source.GetCapture()->IsCapturing(); }));
    EXPECT_TRUE(reports.Contains("StreamSwitch event unexpected"));
    // Added after capture has ended, since the vector has no lock and a running capture thread
    // could be reading it while it grows.
    endpoints.packets.push_back(loud);
    EXPECT_EQ(source.GetCapture()->GetPacketsTaken(), 2u);
    EXPECT_EQ(analysis->GetWritePosition(), 20);
    EXPECT_EQ(source.GetDeviceName(), "Mic");
    source.Close();
    EXPECT_EQ(source.GetAnalysis(), nullptr);

    // An endpoint that goes away is a stream switch too.
    endpoints.alive = false;
    // The flag is cleared before Open, which still succeeds. The loss is noticed by the capture
    // thread, which must stop before it takes a packet, though three are waiting.
    SoundWaveInWASAPI removed;
    ASSERT_TRUE(removed.Open(1));
    EXPECT_EQ(removed.GetDeviceIndex(), 1);
    ASSERT_TRUE(SoundDeviceWaitFor([&] { return !removed.GetCapture()->IsCapturing(); }));
    EXPECT_EQ(removed.GetCapture()->GetPacketsTaken(), 0u);
}

TEST_F(SoundDeviceTest, AToneCapturedThroughTheDiskDriverRaisesItsBand)
{
    // Stereo float at 44.1 kHz, what the capture asks of the disk driver.
    const int32_t rate = 44100;
    // 24 blocks of stereo tone, with both channels alike, are more than the 16 blocks the test
    // waits for.
    std::vector<float> tone(512 * 24 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * float(i) / rate);
    {
        // The scope closes the file, so the whole tone is written before the device opens it for
        // capture.
        std::ofstream in(m_temp / "in.raw", std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 4));
    }
    auto device = std::make_unique<SoundDevice>();
    // The sixth argument, 1, asks Create to open the first capture device as well.
    ASSERT_TRUE(device->Create(1, 44100, 0, 0, 0, 1, 0));
    SoundWaveInWASAPI* source = device->GetCaptureSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(device->m_captureDeviceNumber, 1);
    ASSERT_EQ(source->GetChannels(), 2);
    const SoundAnalysis* analysis = source->GetAnalysis();
    ASSERT_TRUE(SoundDeviceWaitFor([&] { return analysis->GetWritePosition() >= 16; }));
    // The band holding the tone's bin is the loudest of frame 8.
    const int32_t bin = int32_t(std::lround(1000.0 * 2048.0 / rate));
    int32_t loudest = -1;
    float peak = 0.0f;
    for (int32_t b = 0; b < 16; ++b)
        if (analysis->GetFrameBand(0, b, 8) > peak)
        {
            peak = analysis->GetFrameBand(0, b, 8);
            loudest = b;
        }
    ASSERT_GE(loudest, 0);
    EXPECT_LE(source->GetLiveAnalysis()->GetFirstBin(loudest), bin);
    EXPECT_GE(source->GetLiveAnalysis()->GetLastBin(loudest), bin);
    float bands[16];
    const float weights[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Reads the bands through the averaged reader while capture may still be running; the values
    // are not compared, as they depend on how far it has got.
    analysis->GetBandLevels(bands, 2, 0.2f, 0, 0, 3, weights);
    device.reset();
}

TEST_F(SoundDeviceTest, TheMixerConvertsRatesAndSpreadsMonoOverBothSides)
{
    // Mono at 22,050 Hz into a 44,100 Hz mix: every other output frame lies
    // halfway between two source frames.
    std::vector<int16_t> ramp(3000);
    // The largest value is 29990, which fits 16 bits, so the ramp rises evenly and a halfway value
    // is the exact mean of its neighbours.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 10);
    const std::string file = SoundDeviceWriteWave(m_temp / "m.wav", 1, 22050, ramp);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SoundMixer mixer(44100);
    const uint32_t handle = mixer.AddStream(SoundDecoder::Open(bytes.data(), bytes.size()), false);
    ASSERT_NE(handle, 0u);
    mixer.Play(handle, true);
    std::vector<float> out(2 * 2000);
    mixer.Mix(out.data(), 2000);
    for (size_t i = 0; i < 2000; ++i)
    {
        // Output frame i lies at source frame i / 2, whose value is i x 5. Frame 3, for instance,
        // falls between 10 and 20 and must give 15.
        const float expected = float(i) * 5.0f / 32767.0f;
        // The last frame of each decoded chunk is held.
        if ((i / 2 + 1) % SoundMixer::kChunkFrames == 0)
            continue;
        ASSERT_NEAR(out[2 * i], expected, 1e-6f) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
    // 2000 output frames use up 1000 source frames. The position is in bytes of the source format,
    // 2 for a 16-bit mono frame, not in output frames.
    EXPECT_EQ(mixer.GetPosition(handle), 1000u * 2u);
    // Stopped streams and a mixer at rest add nothing.
    mixer.SetRunning(false);
    mixer.Mix(out.data(), 10);
    EXPECT_EQ(out[0], 0.0f);
    mixer.RemoveStream(handle);
    EXPECT_FALSE(mixer.HasStream(handle));
}

TEST(SoundBaseTest, ABareSoundHasNoAnalysisLoadsAndWritesNoSamples)
{
    // Overrides what is needed to create a Sound and nothing more, so the calls below reach the
    // base class's own GetAnalysis, Load and GetSamples.
    class BareSound : public Sound
    {
    public:
        int32_t GetSoundType() const override { return kTypeStream; }
        bool Play() override { return true; }
        float GetVolume() const override { return 1.0f; }
        void SetVolume(float) override {}
        float GetPosition() const override { return 0.0f; }
        void SetPosition(float) override {}
        bool IsPaused() const override { return false; }
        bool IsPlaying() const override { return false; }
        void PlayUnlessPaused() override {}
        void Stop() override {}
    };
    BareSound sound;
    EXPECT_EQ(sound.GetAnalysis(), nullptr);
    EXPECT_TRUE(sound.Load());
    // The values are all nonzero and different, so that even a buffer cleared to silence would
    // show. Answering 0 samples has to mean that the caller's buffer is left as it was.
    int16_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(sound.GetSamples(buffer, 4, 44100, 0.0, 0.04, 0, false), 0);
    for (int16_t i = 0; i < 8; ++i)
        EXPECT_EQ(buffer[i], i + 1);
}

} // namespace
} // namespace Halvenmark::FXBase
