/*
 * Drives the MIDI handler and its device classes through a GeneratedMidiSystem, whose Send
 * delivers a message as a driver would. Listeners hear a message at once on the sending thread,
 * but the value and note tables change only in Update, so the tests send, update and then read.
 * The handler numbers its devices by sorted name, which can differ from the system's own input
 * numbers. The last test uses the machine's real sequencer and skips itself where there is none.
 */
#include "Core/System/MIDIHandler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "TestSupport/GeneratedMidiSystem.h"

namespace Halvenmark::Core {
namespace {

using Test::GeneratedMidiSystem;

TEST(MIDIHandlerTest, NotesRiseToTheirVelocityAndFallAFrameAtATime)
{
    GeneratedMidiSystem system({"Keys"});
    // The handler keeps using the system through this pointer, so the system is declared first and
    // destroyed last.
    MIDIHandler handler(&system);
    handler.Init();
    // The low four bits of the status byte are the channel: 0x90 is a note-on for channel 0.
    // Velocity 127 scales to 127 / 127 = 1.
    system.Send(0, 0x90, 60, 127);
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetNoteValue(0, 0, 60), 1.0f);
    EXPECT_FLOAT_EQ(handler.GetValue(0, 0, 60), 1.0f);
    int32_t updates = 0;
    // The cap of 100 ends the loop even if the note never reaches zero.
    while (handler.GetNoteValue(0, 0, 60) > 0.0f && updates < 100)
    {
        handler.Update();
        ++updates;
    }
    // From 1 to 0 in at most 21 updates means an average fall of at least 1/21 per update.
    EXPECT_LE(updates, 21);
    EXPECT_EQ(handler.GetNoteValue(0, 0, 60), 0.0f);
    // The value table keeps the last data byte.
    EXPECT_FLOAT_EQ(handler.GetValue(0, 0, 60), 1.0f);

    // A note-off drops the note at once; its release velocity is the value.
    system.Send(0, 0x91, 10, 100);
    handler.Update();
    // 0x81 is a note-off for channel 1, the channel that the 0x91 note-on used.
    system.Send(0, 0x81, 10, 32);
    handler.Update();
    EXPECT_EQ(handler.GetNoteValue(0, 1, 10), 0.0f);
    EXPECT_FLOAT_EQ(handler.GetValue(0, 1, 10), 32.0f / 127.0f);
}

TEST(MIDIHandlerTest, ControllersReadByDeviceChannelAndNumberAndNothingOutsideTheTables)
{
    GeneratedMidiSystem system({"Pads"});
    MIDIHandler handler(&system);
    handler.Init();
    // 0xB2 is a control change for channel 2, so controller 7 there takes 64 / 127.
    system.Send(0, 0xB2, 7, 64);
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetValue(0, 2, 7), 64.0f / 127.0f);
    EXPECT_EQ(handler.GetNoteValue(0, 2, 7), 0.0f) << "a controller is no note";
    struct Case
    {
        int32_t device, channel, number;
    };
    // Each case has one wrong index, one step past either end: the valid ones are device 0,
    // channels 0 to 15 and numbers 0 to 127.
    for (const Case& c : {Case{-1, 2, 7}, Case{1, 2, 7}, Case{0, -1, 7}, Case{0, 16, 7}, Case{0, 2, -1}, Case{0, 2, 128}})
    {
        EXPECT_EQ(handler.GetValue(c.device, c.channel, c.number), 0.0f);
        EXPECT_EQ(handler.GetNoteValue(c.device, c.channel, c.number), 0.0f);
    }
    // A first data byte past 127 is dropped, not written into the next
    // channel's numbers.
    system.Send(0, 0xB2, 200, 127);
    handler.Update();
    // With 128 numbers per channel, number 200 of channel 2 would fall on 200 - 128 = 72 of
    // channel 3, so that is the entry to watch.
    EXPECT_EQ(handler.GetValue(0, 3, 72), 0.0f);
}

TEST(MIDIHandlerTest, DevicesAreNumberedByNameWithoutCase)
{
    GeneratedMidiSystem system({"beta", "Alpha", "ALPHA2"});
    MIDIHandler handler(&system);
    handler.Init();
    ASSERT_EQ(handler.GetDeviceCount(), 3);
    // Ignoring case, "Alpha" is a prefix of "ALPHA2" and comes first. A case-sensitive sort would
    // put "ALPHA2" ahead, since 'L' sorts before 'l'.
    EXPECT_EQ(handler.GetInputName(0), "Alpha");
    EXPECT_EQ(handler.GetInputName(1), "ALPHA2");
    EXPECT_EQ(handler.GetInputName(2), "beta");
    EXPECT_EQ(handler.GetInputName(3), "");
    // Messages of system input 0 ("beta") land on device 2.
    system.Send(0, 0xB0, 1, 127);
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetValue(2, 0, 1), 1.0f);
    EXPECT_EQ(handler.GetValue(0, 0, 1), 0.0f);
    // This lookup takes the system's input number, not the sorted one: 0 finds "beta", which the
    // handler lists as device 2.
    EXPECT_EQ(handler.FindInputByDeviceId(0)->GetName(), "beta");
    EXPECT_EQ(handler.FindInputByDeviceId(3), nullptr);
}

TEST(MIDIHandlerTest, AMessageAfterTheSwapIsAppliedByTheNextUpdate)
{
    GeneratedMidiSystem system({"Keys"});
    MIDIHandler handler(&system);
    handler.Init();
    // Runs with nothing to apply. A message sent after it must wait for the next update and not
    // get lost between the two.
    handler.Update();
    system.Send(0, 0xB0, 5, 127);
    EXPECT_EQ(handler.GetValue(0, 0, 5), 0.0f) << "nothing before an update";
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetValue(0, 0, 5), 1.0f);
    // Messages of one frame apply in arrival order.
    system.Send(0, 0xB0, 5, 10);
    system.Send(0, 0xB0, 5, 20);
    handler.Update();
    EXPECT_FLOAT_EQ(handler.GetValue(0, 0, 5), 20.0f / 127.0f);
}

TEST(MIDIHandlerTest, AnInputThatDoesNotOpenKeepsItsEntryAndDeliversNothing)
{
    GeneratedMidiSystem system({"Broken", "Working"});
    // Set before Init, because that is where the handler opens its inputs.
    system.inputs[0].refuseOpen = true;
    MIDIHandler handler(&system);
    handler.Init();
    // The closed input still counts, so "Working" keeps number 1 and does not move down to 0.
    ASSERT_EQ(handler.GetDeviceCount(), 2);
    EXPECT_EQ(handler.FindInputByDeviceId(0), nullptr) << "a closed device has no id";
    system.Send(0, 0xB0, 1, 127);
    system.Send(1, 0xB0, 1, 127);
    handler.Update();
    EXPECT_EQ(handler.GetValue(0, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(handler.GetValue(1, 0, 1), 1.0f);
}

// Counts what it hears.
class CountingListener : public MIDIListener
{
public:
    // Runs on whichever thread delivers the message. The counter goes up before the message is
    // stored, so seeing a new count from another thread does not mean that the stored message is
    // complete.
    void OnMIDIMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2) override
    {
        ++heard;
        last = {device, channel, data1, data2};
    }
    std::atomic<int32_t> heard{0};
    // Not atomic, so it may be read only once the delivering thread has been joined.
    std::array<int32_t, 4> last{};
};

TEST(MIDIHandlerTest, ListenersHearEveryMessageOnTheInputThreadUntilRemoved)
{
    GeneratedMidiSystem system({"b", "a"});
    MIDIHandler handler(&system);
    handler.Init();
    CountingListener listener;
    handler.AddListener(&listener);
    // Adding the same listener again must have no effect, or a single message would be counted
    // twice.
    handler.AddListener(&listener);
    EXPECT_TRUE(handler.HasListener(&listener));
    std::thread input([&] { system.Send(0, 0x93, 7, 99); });
    // Joining makes the listener's plain writes visible to this thread before they are compared.
    input.join();
    EXPECT_EQ(listener.heard.load(), 1) << "added once";
    // System input 0 is "b", which sorts after "a" and becomes device 1; 0x93 carries channel 3.
    EXPECT_EQ(listener.last, (std::array<int32_t, 4>{1, 3, 7, 99})) << "device number after sorting";
    handler.RemoveListener(&listener);
    system.Send(0, 0x93, 7, 99);
    EXPECT_EQ(listener.heard.load(), 1);
}

TEST(MIDIHandlerTest, InputDevicesOpenStartStopAndReleaseTheirBuffers)
{
    GeneratedMidiSystem system({"Keys"});
    // Declared outside the block so that it outlives the device that refers to it.
    MIDIMessageStore store;
    {
        MIDIInputDevice device(system, store);
        EXPECT_EQ(device.GetDeviceId(), -1);
        EXPECT_FALSE(device.Start()) << "only from open";
        ASSERT_TRUE(device.Open(0));
        EXPECT_EQ(device.GetDeviceId(), 0);
        EXPECT_EQ(device.GetName(), "Keys");
        // The device is given these arrays to fill, so they must stay alive until it has released
        // them; Stop below gives up whatever is still queued.
        uint8_t a[16], b[16];
        ASSERT_TRUE(device.AddBuffer(a, sizeof(a)));
        ASSERT_TRUE(device.AddBuffer(b, sizeof(b)));
        ASSERT_TRUE(device.Start());
        EXPECT_EQ(device.GetState(), MIDIInputDevice::kStarted);
        // A filled buffer is released by the header thread.
        system.SendLong(0);
        // The release happens on another thread, so the test polls for it; the five-second limit
        // turns a missing release into a failure and not a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (device.QueuedBufferCount() != 1 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        EXPECT_EQ(device.QueuedBufferCount(), 1u);
        ASSERT_TRUE(device.Stop());
        EXPECT_EQ(device.QueuedBufferCount(), 0u) << "stopping releases the rest";
        EXPECT_FALSE(system.inputs[0].started);
        ASSERT_TRUE(device.Close());
        EXPECT_FALSE(system.inputs[0].open);
        EXPECT_FALSE(device.Close());
        // A closed device can be opened again. It is left started on purpose, so that its
        // destructor has something to stop and close.
        ASSERT_TRUE(device.Open(0));
        ASSERT_TRUE(device.Start());
    }
    EXPECT_FALSE(system.inputs[0].open) << "destruction stops and closes";
}

TEST(MIDIHandlerTest, OutputsSendShortMessagesOnlyWhileOpen)
{
    GeneratedMidiSystem system({}, {"Synth"});
    MIDIOutputDevice output(system, 0);
    EXPECT_EQ(output.GetDeviceId(), 0);
    EXPECT_TRUE(output.SendShortMessage(Platform::Midi::PackShortMessage(0x90, 60, 100)));
    // The status sits in the lowest byte and the data bytes above it: 0x90, then 60 = 0x3C, then
    // 100 = 0x64, which makes 0x643C90.
    EXPECT_EQ(system.outputs[0].sent, (std::vector<uint32_t>{0x643C90u}));
    ASSERT_TRUE(output.Close());
    EXPECT_FALSE(output.SendShortMessage(0x90));
    EXPECT_EQ(output.GetDeviceId(), -1);
    // There is no output 4; construction still succeeds, but the device stays closed.
    MIDIOutputDevice missing(system, 4);
    EXPECT_FALSE(missing.IsOpen());
    std::string name;
    EXPECT_TRUE(GetMIDIOutputCapabilities(system, 0, name));
    EXPECT_EQ(name, "Synth");
    // This system was built with an empty input list, so even input 0 has no name to give.
    EXPECT_FALSE(GetMIDIInputCapabilities(system, 0, name));
}

TEST(MIDIHandlerTest, TheHandlerIsTheProcessesOnlyOne)
{
    // Holds only if every handler from an earlier test cleared the global pointer in its
    // destructor.
    EXPECT_EQ(g_midiHandler, nullptr);
    {
        GeneratedMidiSystem system;
        MIDIHandler handler(&system);
        EXPECT_EQ(g_midiHandler, &handler);
        handler.Init();
        EXPECT_EQ(handler.GetDeviceCount(), 0);
    }
    EXPECT_EQ(g_midiHandler, nullptr);
}

// The system's own sequencer, looped through its "Midi Through" port where
// the machine has a sequencer device.
TEST(MIDIHandlerTest, TheSequencerLoopsAMessageThroughItsThroughPort)
{
    struct stat info;
    if (stat("/dev/snd/seq", &info) != 0)
        GTEST_SKIP() << "no ALSA sequencer device (/dev/snd/seq) on this machine";
    Platform::Midi::MidiSystem& system = Platform::Midi::SystemMidi();
    int32_t through = -1;
    for (int32_t id = 0, count = system.GetOutputCount(); id < count && through < 0; ++id)
    {
        std::string name;
        if (system.GetOutputName(id, name) && name.find("Through") != std::string::npos)
            through = id;
    }
    if (through < 0)
        GTEST_SKIP() << "the sequencer has no through port to loop a message";
    MIDIHandler handler(&system);
    handler.Init();
    int32_t device = -1;
    // The handler sorts its inputs by name, so the output number found above says nothing about
    // the device number here; the port is looked up again by name.
    for (int32_t d = 0; d < handler.GetDeviceCount(); ++d)
        if (handler.GetInputName(d).find("Through") != std::string::npos)
            device = d;
    ASSERT_GE(device, 0);
    MIDIOutputDevice output(system, through);
    // 0xB4 is a control change for channel 4; controller 11 at 127 should come back as 1.
    ASSERT_TRUE(output.SendShortMessage(Platform::Midi::PackShortMessage(0xB4, 11, 127)));
    // The message arrives on the input's thread; the loop stops at the
    // first update that shows it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handler.GetValue(device, 4, 11) == 0.0f && std::chrono::steady_clock::now() < limit)
    {
        handler.Update();
        std::this_thread::yield();
    }
    EXPECT_FLOAT_EQ(handler.GetValue(device, 4, 11), 1.0f);
}

} // namespace
} // namespace Halvenmark::Core
