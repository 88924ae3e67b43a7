#include <gtest/gtest.h>

#include "Core/System/MIDIHandler.h"
#include "FXApplication/Services.h"
#include "FXBase/Document/Settings.h"
#include "TestSupport/GeneratedMidiSystem.h"

namespace Halvenmark::FXApplication {
namespace {

// The player opens MIDI input once its document has loaded and takes in
// each frame's messages, so that a played project's MIDI modifiers read
// them; without this nothing would ever create the handler.
TEST(ServicesMidiTest, TheHandlerOpensAtStartAndTakesInEveryTurnsMessages)
{
    Halvenmark::Test::GeneratedMidiSystem midi({"Faders"});
    FXBase::Settings settings;
    settings.m_networkEnabled = false;
    settings.m_webGuiEnabled = false;
    settings.m_oscEnabled = false;
    settings.m_artnet.m_enabled = false;
    Services services;
    services.SetMidiSystem(&midi);
    EXPECT_EQ(Core::g_midiHandler, nullptr);
    services.Start(settings);
    ASSERT_NE(services.GetMIDIHandler(), nullptr);
    EXPECT_EQ(Core::g_midiHandler, services.GetMIDIHandler());
    EXPECT_EQ(services.GetMIDIHandler()->GetDeviceCount(), 1);
    EXPECT_TRUE(midi.inputs[0].started);
    midi.Send(0, 0xB0, 7, 127);
    services.Update();
    EXPECT_FLOAT_EQ(Core::g_midiHandler->GetValue(0, 0, 7), 1.0f);
    services.Stop();
    EXPECT_EQ(Core::g_midiHandler, nullptr);
    EXPECT_FALSE(midi.inputs[0].open);
}

} // namespace
} // namespace Halvenmark::FXApplication
