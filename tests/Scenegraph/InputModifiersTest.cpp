/*
 * Runs the OSC, MIDI and keyboard modifiers from raw input to their final output. The OSC tests
 * build packets byte by byte and send them over a loopback socket to a polled handler, the MIDI
 * test injects messages through a generated device system, and the keyboard tests report keys
 * between simulated frames. None of the nodes is handed its handler, so a handler has to exist
 * before the node's output is read. For OSC and MIDI the output is the input value times the scale
 * plus the offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Net/OscHandler.h"
#include "Core/System/MIDIHandler.h"
#include "Platform/Net/UdpSocket.h"
#include "Scenegraph/Modifiers/KeyboardModifierNode.h"
#include "Scenegraph/Modifiers/MIDIModifierNode.h"
#include "Scenegraph/Modifiers/OSCModifierNode.h"
#include "ModifierTestNodes.h"
#include "TestSupport/GeneratedMidiSystem.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// --- OSC

constexpr int kWaitMs = 2000; // bounds the wait for a datagram already sent on loopback

// OSC strings end with a zero and fill up to a multiple of four bytes: "/fader" takes 6 + 1 bytes
// and is padded to 8. The padding is measured on the whole buffer, so out must already be a
// multiple of four long on entry.
void AppendPadded(std::vector<char>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// One OSC message; tags 'i' take the word as an integer, 'f' as float bits.
std::vector<char> Message(const std::string& address, const std::string& tags, const std::vector<uint32_t>& words)
{
    std::vector<char> out;
    AppendPadded(out, address);
    AppendPadded(out, "," + tags);
    // OSC words are big-endian, so the highest byte goes out first whatever the host's byte order:
    // 127 becomes 00 00 00 7F.
    for (uint32_t word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((word >> shift) & 0xFF));
    return out;
}

uint32_t Bits(float value)
{
    uint32_t bits = 0;
    // Copying the bytes keeps the exact bit pattern, where a cast would convert the value: 0.25f
    // gives 0x3E800000.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class OSCModifierNetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_handler = std::make_unique<Core::OscHandler>();
        m_handler->SetListenAddress("127.0.0.1");
        // Port 0 lets the system choose a free port, so the real one can be asked for only after
        // the listener has started.
        ASSERT_TRUE(m_handler->StartListenerPolled(0));
        ASSERT_TRUE(Platform::NetEndpoint::Resolve("127.0.0.1", m_handler->GetListenPort(), m_target));
        ASSERT_TRUE(m_sender.Open("127.0.0.1", 0));
    }
    void TearDown() override { m_handler.reset(); }

    // Sends on loopback, receives, and makes the message the frame's.
    void Deliver(const std::vector<char>& packet)
    {
        // A failed ASSERT leaves only this helper, and the calling test carries on after it.
        ASSERT_TRUE(m_sender.SendTo(m_target, packet.data(), static_cast<int32_t>(packet.size())));
        ASSERT_EQ(m_handler->Poll(kWaitMs), 1);
        m_handler->SwapBuffers();
    }

    std::unique_ptr<Core::OscHandler> m_handler;
    Platform::UdpSocket m_sender;
    Platform::NetEndpoint m_target;
};

TEST_F(OSCModifierNetTest, IntegersReadAsFractionsOf127AndAnIndexPastTheMessageKeepsTheValue)
{
    OSCModifierNode osc;
    osc.SetAddress("/fader");
    EXPECT_TRUE(m_handler->IsRegistered("/fader"));
    Set(osc.m_scale, 2.0f);
    Set(osc.m_offset, 0.5f);

    // With scale 2 and offset 0.5, an input of 127 gives 1 * 2 + 0.5 = 2.5.
    for (const uint32_t v : {0u, 64u, 127u})
    {
        SCOPED_TRACE(v);
        Deliver(Message("/fader", "i", {v}));
        EXPECT_NEAR(Output(osc), static_cast<float>(v) / 127.0f * 2.0f + 0.5f, 1e-5f);
    }
    osc.m_valueIndex = 1;
    // Index 1 picks the float, which is used as it is and not divided by 127: 0.25 * 2 + 0.5 = 1.
    Deliver(Message("/fader", "if", {10u, Bits(0.25f)}));
    EXPECT_FLOAT_EQ(Output(osc), 0.25f * 2.0f + 0.5f);
    osc.m_valueIndex = 5;
    // The message has one value, so index 5 finds nothing and the output stays at 1 from the 0.25
    // read before.
    Deliver(Message("/fader", "i", {3u}));
    EXPECT_FLOAT_EQ(Output(osc), 0.25f * 2.0f + 0.5f);

    // An address the handler does not know reads 0.
    osc.m_oscAddress = "/other";
    EXPECT_FLOAT_EQ(Output(osc), 0.5f);
}

TEST(OSCModifierTest, WithoutAHandlerTheValueIsZero)
{
    ASSERT_EQ(Core::g_oscHandler, nullptr);
    OSCModifierNode osc;
    osc.SetAddress("/a");
    // A leftover value is planted to show that a missing handler resets it, unlike an index past
    // the message, which keeps it.
    osc.m_lastValue = 7.0f;
    EXPECT_EQ(Output(osc), 0.0f);
    EXPECT_EQ(osc.m_lastValue, 0.0f);
}

// --- MIDI

TEST(MIDIModifierTest, DevicesOutsideTheListReadDeviceZeroAndBadNumbersReadZero)
{
    MIDIModifierNode midi;
    EXPECT_EQ(Output(midi), 0.0f); // no handler
    Halvenmark::Test::GeneratedMidiSystem system({"A", "B"});
    Core::MIDIHandler handler(&system);
    handler.Init();
    // Status 0xB3 is a control change on channel 3, counted from 0, followed by the controller
    // number and its value. The devices get different values so that a fallback to device 0 can be
    // recognised.
    system.Send(0, 0xB3, 20, 127);
    system.Send(1, 0xB3, 20, 64);
    handler.Update();
    midi.m_channel = 3;
    midi.m_number = 20;
    struct Case
    {
        int32_t device;
        int32_t channel;
        int32_t number;
        float expected;
    };
    const Case cases[] = {
        {0, 3, 20, 1.0f},     {1, 3, 20, 64.0f / 127.0f}, {300, 3, 20, 1.0f}, {-1, 3, 20, 1.0f},
        {2, 3, 20, 0.0f},     {0, 16, 20, 0.0f},          {0, -1, 20, 0.0f},  {0, 3, 128, 0.0f},
        {0, 3, -5, 0.0f},
    };
    // Devices 300 and -1 fall back to device 0 and read 1, while device 2 is read as itself and
    // gives 0. Channel 16 and number 128 are each one past the MIDI range and read 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.channel) + " " + std::to_string(c.number));
        midi.m_deviceIndex = c.device;
        midi.m_channel = c.channel;
        midi.m_number = c.number;
        EXPECT_FLOAT_EQ(Output(midi), c.expected);
    }
    midi.m_useRecordedValue = 1;
    Set(midi.m_recordedValue, 0.3f);
    Set(midi.m_scale, 2.0f);
    Set(midi.m_offset, 1.0f);
    // The last case left an invalid number selected, so this value can only come from the recorded
    // one: 0.3 * 2 + 1 = 1.6.
    EXPECT_FLOAT_EQ(Output(midi), 1.6f);
}

// --- keyboard

TEST(KeyboardModifierTest, ToggleStartsOffAndOneReportTurnsItOn)
{
    KeyboardModifierNode keys;
    Live(keys);
    keys.m_behaviour = KeyboardModifierNode::Toggle;
    Set(keys.m_attack, 0.5f);
    RenderContext ctx;
    RunFrame(keys, ctx, 0.0f, 0.01f);
    EXPECT_EQ(keys.m_level, 0.0f);
    keys.OnKey();
    // If each report flipped the toggle, the second would cancel the first and the level would
    // stay at 0.
    keys.OnKey(); // the same press reported twice in a frame
    float expected = 0.0f;
    for (int32_t i = 1; i < 10; ++i)
    {
        RunFrame(keys, ctx, 0.01f * static_cast<float>(i), 0.01f);
        // Each frame adds 0.5 * 0.01 * 60 = 0.3, so the level goes 0.3, 0.6, 0.9 and then stops at
        // 1. It stays there without further reports because the toggle remains on.
        expected = std::min(expected + 0.5f * 0.01f * 60.0f, 1.0f);
        ASSERT_NEAR(keys.m_level, expected, 1e-5f) << i;
    }
    EXPECT_FLOAT_EQ(keys.m_level, 1.0f);
    EXPECT_FLOAT_EQ(Output(keys), 1.0f);
}

TEST(KeyboardModifierTest, HoldFallsUnlessReportedEveryFrame)
{
    KeyboardModifierNode keys;
    Live(keys);
    RenderContext ctx;
    keys.OnKey();
    RunFrame(keys, ctx, 0.0f, 0.005f);
    EXPECT_NEAR(keys.m_level, 0.3f, 1e-6f);
    keys.OnKey();
    RunFrame(keys, ctx, 0.005f, 0.005f);
    EXPECT_NEAR(keys.m_level, 0.6f, 1e-6f);
    // No key was reported since the last frame, so the level drops by the same 0.3 it rose by; a
    // report counts for one frame only.
    RunFrame(keys, ctx, 0.01f, 0.005f);
    EXPECT_NEAR(keys.m_level, 0.3f, 1e-6f);
    RunFrame(keys, ctx, 0.015f, 0.005f);
    // The frame before already brings the level down to about 0, so this one shows that it does
    // not go below.
    RunFrame(keys, ctx, 0.02f, 0.005f);
    EXPECT_EQ(keys.m_level, 0.0f);
}

} // namespace
} // namespace Halvenmark::Scenegraph
