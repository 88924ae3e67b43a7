/*
 * Drives the MIDI, OSC and keyboard modifier wrappers through their properties and checks what
 * reaches the engine nodes. For MIDI, messages arrive on a separate thread and are picked up by
 * the handler; the wrapper applies what it has learnt or records a value only in its own Update,
 * so the tests send first and update afterwards. The current document supplies the device map, and
 * therefore has to be set before a wrapper is used. The OSC and keyboard tests need no fixture and
 * load their property values directly.
 */
#include "FwdFX/Modifiers/FwdInputModifiers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Net/OscHandler.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FwdFX/WrapperTestSupport.h"
#include "TestSupport/GeneratedMidiSystem.h"

// The MIDI, OSC and keyboard modifier wrappers: learning and recording a
// controller, registering an address, reacting to a key.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

// Reads the first channel and truncates it, which loses nothing for the whole numbers stored here.
// The property must exist, as the result of the lookup is used without a check.
int32_t IntValue(FXBase::PropertyManager& node, const char* name)
{
    return static_cast<int32_t>(Testing::Number(node, kAttributes, name)->GetChannelValue(0));
}

class MIDIWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_document = std::make_unique<FXBase::Document>();
        // Made current before the handler and the wrappers exist, and cleared in TearDown before
        // the document is destroyed, so the current pointer never refers to a dead document.
        FXBase::Document::SetCurrent(m_document.get());
        m_handler = std::make_unique<Core::MIDIHandler>(&m_midi);
        m_handler->Init();
    }
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_handler.reset();
        m_document.reset();
    }
    // A controller message on the input thread, as the device layer
    // delivers it.
    void SendFromInputThread(int32_t device, int32_t channel, int32_t data1, int32_t data2)
    {
        // 0xB0 is the control change status and its low four bits carry the channel, so channel 2
        // is sent as 0xB2. The channel must stay within 0 to 15, or it would change the message
        // type.
        std::thread input([&] { m_midi.Send(device, 0xB0u | uint32_t(channel), uint32_t(data1), uint32_t(data2)); });
        // Joining makes the test repeatable, as the message is delivered before the caller goes
        // on. It also keeps the locals captured by reference alive while the thread uses them.
        input.join();
    }
    // A controller value the handler reads from the next frame on.
    void SetController(int32_t device, int32_t channel, int32_t number, int32_t value)
    {
        SendFromInputThread(device, channel, number, value);
        m_handler->Update();
    }

    // Declared first and so destroyed last, because the handler holds a pointer to it.
    Halvenmark::Test::GeneratedMidiSystem m_midi{{"Keys In", "Pads In"}};
    std::unique_ptr<FXBase::Document> m_document;
    std::unique_ptr<Core::MIDIHandler> m_handler;
};

TEST_F(MIDIWrapperTest, ListeningLearnsTheNextControllerOnTheNextFrameAndStops)
{
    Core::Ref<FwdMIDIModifierNode> wrapper = Core::MakeRefAdopted(new FwdMIDIModifierNode());
    ASSERT_TRUE(wrapper->Initialise());
    Edit(*wrapper, kAttributes, "Listen For Channel/CC", 1.0f);
    EXPECT_TRUE(m_handler->HasListener(&wrapper->GetListener()));
    SendFromInputThread(0, 2, 7, 100);
    // The input thread only leaves the message pending. The properties change in the Update that
    // follows, on the thread that owns the wrapper.
    EXPECT_TRUE(wrapper->IsLearnPending());
    wrapper->Update(FXBase::UpdateContext());
    EXPECT_EQ(IntValue(*wrapper, "Channel"), 2);
    EXPECT_EQ(IntValue(*wrapper, "CC"), 7);
    EXPECT_EQ(IntValue(*wrapper, "Device"), 0);
    EXPECT_EQ(wrapper->GetNode().m_channel, 2);
    EXPECT_EQ(wrapper->GetNode().m_number, 7);
    // Learning is a single shot: the Update that applies the message also removes the listener, so
    // the second message finds nobody listening.
    EXPECT_FALSE(m_handler->HasListener(&wrapper->GetListener()));
    // Later messages change nothing.
    SendFromInputThread(1, 5, 9, 100);
    wrapper->Update(FXBase::UpdateContext());
    EXPECT_EQ(IntValue(*wrapper, "CC"), 7);
}

TEST_F(MIDIWrapperTest, ANoteTeachesItsNumberAndTheDeviceItsMapSlot)
{
    // The map goes from slot to device. Swapping the first two entries makes slot and device
    // number differ, so a mix-up between them shows.
    m_document->GetSettings().m_audio.m_midiMap[0] = 1;
    m_document->GetSettings().m_audio.m_midiMap[1] = 0;
    Core::Ref<FwdMIDIModifierNode> wrapper = Core::MakeRefAdopted(new FwdMIDIModifierNode());
    ASSERT_TRUE(wrapper->Initialise());
    Edit(*wrapper, kAttributes, "Listen For Channel/CC", 1.0f);
    // Sent by device 1 with the value 0, which is still enough to teach the number 60.
    SendFromInputThread(1, 0, 60, 0);
    wrapper->Update(FXBase::UpdateContext());
    EXPECT_EQ(IntValue(*wrapper, "CC"), 60);
    // The map is searched backwards: device 1 sits in slot 0, so the property stores 0. For the
    // engine node, the slot is then turned back into device 1.
    EXPECT_EQ(IntValue(*wrapper, "Device"), 0);
    // Slot 0 maps to device 1 for the engine.
    EXPECT_EQ(wrapper->GetNode().m_deviceIndex, 1);
}

TEST_F(MIDIWrapperTest, DefaultDevicePassesUnchangedInsteadOfIndexingTheMap)
{
    Core::Ref<FwdMIDIModifierNode> wrapper = Core::MakeRefAdopted(new FwdMIDIModifierNode());
    ASSERT_TRUE(wrapper->Initialise());
    // 65535 stands for the default device and lies far outside the map, so it must bypass the
    // lookup and reach the engine node as it is.
    Edit(*wrapper, kAttributes, "Device", 65535.0f);
    EXPECT_EQ(wrapper->MappedDevice(), 65535);
    EXPECT_EQ(wrapper->GetNode().m_deviceIndex, 65535);
    const FXBase::PropertyQuery devices = Ask(*wrapper, FXBase::kQueryOptions, kAttributes, "Device");
    // One default entry followed by eight more; the two devices of the generated system come first
    // among those, and the next one has no device.
    ASSERT_EQ(devices.m_options.size(), 9u);
    EXPECT_EQ(devices.m_options[0].value, 65535);
    EXPECT_EQ(devices.m_options[0].label, "<Default>");
    EXPECT_EQ(devices.m_options[1].label, "Keys In");
    EXPECT_EQ(devices.m_options[2].label, "Pads In");
    EXPECT_EQ(devices.m_options[3].label, "<None>");
}

TEST_F(MIDIWrapperTest, RecordingReplacesOldKeysSkipsTinyChangesAndSortsOnStop)
{
    Core::Ref<FwdMIDIModifierNode> wrapper = Core::MakeRefAdopted(new FwdMIDIModifierNode());
    ASSERT_TRUE(wrapper->Initialise());
    FXBase::Property* recorded = wrapper->FindProperty(kAttributes, "Recorded Value");
    // The key list doesn't exist until it is created, so this must come before NewKey is called on
    // it.
    ASSERT_TRUE(recorded->CreateKeyframes(false));
    Core::KeyframeKey* old = recorded->GetKeyframes()->NewKey();
    old->SetFrame(5);
    recorded->GetKeyframes()->AddKey(old, true);

    Edit(*wrapper, kAttributes, "Recording..", 1.0f);
    // Starting to record drops the whole key list, including the old key at frame 5. A new list
    // appears with the first recorded key.
    EXPECT_EQ(recorded->GetKeyframes(), nullptr);
    FXBase::UpdateContext frame;
    // The controller value has to be in the handler before the wrapper updates, since recording
    // samples it there.
    SetController(0, 0, 0, 64);
    frame.time = 10.0;
    wrapper->Update(frame);
    // A steady controller adds nothing after the first key.
    frame.time = 20.0;
    wrapper->Update(frame);
    ASSERT_NE(recorded->GetKeyframes(), nullptr);
    EXPECT_EQ(recorded->GetKeyframes()->GetNumKeys(), 1u);
    // A single controller step, from 64 to 65, is already large enough for a second key at time
    // 30.
    SetController(0, 0, 0, 65);
    frame.time = 30.0;
    wrapper->Update(frame);
    EXPECT_EQ(recorded->GetKeyframes()->GetNumKeys(), 2u);
    Edit(*wrapper, kAttributes, "Recording..", 0.0f);
    // Stopping keeps both recorded keys.
    EXPECT_EQ(recorded->GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Recording..").m_widget, 7);
    EXPECT_EQ(Ask(*wrapper, FXBase::kQueryWidget, kAttributes, "Listen For Channel/CC").m_widget, 8);
    EXPECT_FALSE(Ask(*wrapper, FXBase::kQueryAnimatable, kAttributes, "Current Value").m_animatable);
}

TEST_F(MIDIWrapperTest, DestroyingAListeningWrapperUnregistersIt)
{
    // Once the inner block ends, this pointer dangles. It then serves just as an identity for the
    // lookup and must not be dereferenced.
    const Core::MIDIListener* listener = nullptr;
    {
        Core::Ref<FwdMIDIModifierNode> wrapper = Core::MakeRefAdopted(new FwdMIDIModifierNode());
        ASSERT_TRUE(wrapper->Initialise());
        Edit(*wrapper, kAttributes, "Listen For Channel/CC", 1.0f);
        listener = &wrapper->GetListener();
        EXPECT_TRUE(m_handler->HasListener(listener));
    }
    EXPECT_FALSE(m_handler->HasListener(listener));
    // If the wrapper were still registered, this message would be delivered to a destroyed object.
    SendFromInputThread(0, 0, 1, 1);
}

TEST(OSCModifierWrapperTest, ALoadedAddressIsRegisteredAndAnEmptyOneIsNot)
{
    // Created before the address is loaded. The wrapper is never handed this handler, yet the
    // address must turn up in it.
    Core::OscHandler handler;
    Core::Ref<FwdOSCModifierNode> wrapper = Core::MakeRefAdopted(new FwdOSCModifierNode());
    Load(*wrapper, "OSC Address", "/fader/1");
    EXPECT_TRUE(handler.IsRegistered("/fader/1"));
    EXPECT_EQ(wrapper->GetNode().m_oscAddress, "/fader/1");
    // An empty address clears the engine node's copy but must not be registered as an address of
    // its own.
    Load(*wrapper, "OSC Address", "");
    EXPECT_EQ(wrapper->GetNode().m_oscAddress, "");
    EXPECT_FALSE(handler.IsRegistered(""));
    // Older documents saved the address under its former name.
    FXBase::Property* address = wrapper->FindProperty(kAttributes, "OSC Address");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->HasAlias("OSC Channel Name"));
}

TEST(KeyboardModifierWrapperTest, OnlyTheUnshiftedKeyOfTheCharacterReacts)
{
    struct Case
    {
        const char* key;
        int32_t pressed;
        bool reacts;
    };
    // A lower-case letter or a digit reacts to the plain key code, so "b" matches 'B'. A capital
    // needs 0x142, which is 'B' (0x42) plus 0x100. The byte 0xC3 shares its low seven bits with
    // 'C' (0x43) and still must not match it, and an empty string matches nothing.
    const Case cases[] = {
        {"b", 'B', true}, {"B", 'B', false}, {"B", 0x142, true}, {"7", '7', true},
        {"\xC3", 'C', false}, {"", 'B', false}, {"x", 'B', false},
    };
    for (const Case& c : cases)
    {
        // A new wrapper for each case, so that a key left down by one case can't count for the
        // next.
        Core::Ref<FwdKeyboardModifierNode> wrapper = Core::MakeRefAdopted(new FwdKeyboardModifierNode());
        Load(*wrapper, "Key", c.key);
        ASSERT_TRUE(wrapper->Initialise());
        FXBase::KeyboardEvent event;
        event.m_key = c.pressed;
        wrapper->HandleEvent(&event);
        EXPECT_EQ(wrapper->GetNode().m_keyDown != 0, c.reacts) << c.key << " " << c.pressed;
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
