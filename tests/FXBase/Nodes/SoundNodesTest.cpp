/*
 * Tests the Play Sound and Capture Sound nodes against a fake sound and a fake device, so that the
 * tests need no audio hardware. The fixture stores the fake sound in a resource with id 7, and
 * MakePlaySound points its nodes at that id, which is how two nodes come to share one sound. A
 * test drives a node with Render at a chosen time or with events, then reads what the fake
 * recorded. Node times are in hundredths of a second and sound positions in seconds, so expected
 * positions are node times divided by 100. The capture tests build a device of their own and leave
 * the shared sound alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/System/BaseSoundDevice.h"
#include "Core/System/SoundLevelHistory.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FXBase {
namespace {

// A sound that records what the nodes ask of it.
class FakeSound : public Sound
{
public:
    int32_t GetSoundType() const override { return kTypeStream; }
    bool Play() override
    {
        ++m_plays;
        m_playing = true;
        return true;
    }
    float GetVolume() const override { return m_volume; }
    void SetVolume(float volume) override { m_volume = volume; }
    float GetPosition() const override { return m_position; }
    void SetPosition(float seconds) override
    {
        m_position = seconds;
        // The full list is kept beside the last value so that a test can prove that no seek
        // happened, even one to the same position.
        m_positions.push_back(seconds);
    }
    bool IsPaused() const override { return false; }
    bool IsPlaying() const override { return m_playing; }
    void PlayUnlessPaused() override {}
    void Stop() override
    {
        ++m_stops;
        m_playing = false;
        // Stopping also gives up ownership, which lets another node claim the sound on its next
        // Render. The shared-sound test depends on this.
        SetOwner(nullptr);
    }
    int32_t GetSamples(int16_t* buffer, int32_t capacityFrames, int32_t outputRate, double start,
                       double frameSeconds, int32_t, bool loop) override
    {
        m_sampleStart = start;
        m_sampleLoop = loop;
        // The count is in frames and is capped by the caller's buffer. Each frame holds two
        // samples, so the loop below writes twice as many values, all with one recognisable number
        // that shows how far the fill went.
        const int32_t frames = std::min(capacityFrames, static_cast<int32_t>(outputRate * frameSeconds));
        for (int32_t i = 0; i < frames * 2; ++i)
            buffer[i] = 1234;
        return frames;
    }
    const SoundAnalysis* GetAnalysis() const override { return &m_analysis; }
    bool Load() override { return true; }
    void SetGain(float gain) override { m_gain = gain; }

    SoundAnalysis m_analysis;
    bool m_playing = false;
    int32_t m_plays = 0;
    int32_t m_stops = 0;
    // The -1 start values here and below are ones the tests never expect a node to write, so a
    // value still at -1 means that the setter was not called.
    float m_volume = -1.0f;
    float m_position = -1.0f;
    float m_gain = -1.0f;
    std::vector<float> m_positions;
    double m_sampleStart = -1.0;
    bool m_sampleLoop = false;
};

// Accepts whatever capture device number it is given and keeps the numbers in order, so a test can
// see which one a node opened.
class FakeSoundDevice : public Core::BaseSoundDevice
{
public:
    bool SetCaptureDevice(int32_t number) override
    {
        m_opened.push_back(number);
        return true;
    }
    std::vector<int32_t> m_opened;
};

class SoundNodesTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // The test of suppressed events swaps this name to make the node ignore events, then puts
        // it back to have them handled again.
        m_document->SetFileName("show.zip");
        m_builtIn = new Factory();
        // The classes have to be registered before a test calls CreateEffect, which looks them up
        // by class id.
        RegisterFXBaseClasses(m_builtIn);
        m_factories->AddFactory(m_builtIn);
        m_layer = Core::MakeRefAdopted(new Layer());
        m_layer->SetName("L");
        auto* resource = new SoundResource(nullptr);
        resource->SetId(7);
        auto sound = std::make_unique<FakeSound>();
        // The raw pointer is taken before the unique_ptr is moved into the resource. From then on
        // m_sound owns nothing and is valid only while the resource keeps the sound.
        m_sound = sound.get();
        ASSERT_TRUE(resource->SetSound(std::move(sound)));
        m_document->GetResourceManager()->AddResource(resource);
        // Drops the reference held since creation. The resource manager's own reference keeps the
        // resource, and with it m_sound, alive for the test.
        resource->Release();
    }

    // A Play Sound node of the layer over [start, end) hundredths on the
    // fake sound.
    Core::Ref<PlaySound> MakePlaySound(int32_t start, int32_t end, const char* offset = "0")
    {
        // The created node arrives with one reference, which this Ref adopts. The typed Ref below
        // adds a second, so the node survives when this one goes out of scope.
        Core::Ref<Node> node(m_factories->CreateEffect(PlaySound::kClassId), Core::AdoptRef);
        Core::Ref<PlaySound> play(dynamic_cast<PlaySound*>(node.Get()));
        // The fatal ASSERT macros need a function returning void, so a failed cast can only be
        // recorded here.
        EXPECT_TRUE(play);
        auto* segment = new TimeSegment();
        segment->SetStart(start);
        segment->SetEnd(end);
        play->GetTime().AddSegment(segment);
        m_layer->AddNode(play.Get());
        // The value is the id given to the resource in SetUp. Both properties are in place before
        // Initialise runs.
        Change(*play, "Sound", "7");
        Change(*play, "Time Offset", offset);
        play->Initialise();
        return play;
    }

    // Stores the new text first and then calls the change handler by hand, so the handler already
    // sees the new value. A missing property fails the test and leaves this helper, but the
    // calling test runs on.
    static void Change(Node& node, const char* name, const std::string& value)
    {
        Property* property = node.FindProperty("Attributes", name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValueString(value);
        node.OnPropertyChanged(property);
    }

    // Builds a frame context from a time in hundredths, so At(400) is four seconds into the
    // document.
    static RenderContext At(double hundredths, bool playing = true)
    {
        RenderContext context;
        context.SetTimes(hundredths);
        context.playing = playing;
        return context;
    }

    Factory* m_builtIn = nullptr;
    Core::Ref<Layer> m_layer;
    FakeSound* m_sound = nullptr;
};

TEST_F(SoundNodesTest, StartingMidRangePlaysAtTheMatchingPositionPlusTheOffset)
{
    auto play = MakePlaySound(100, 1100, "0.5");
    ASSERT_EQ(play->GetSound(), m_sound);
    EXPECT_TRUE(play->IsSoundNode());
    play->Render(At(400));
    EXPECT_EQ(m_sound->m_plays, 1);
    EXPECT_EQ(m_sound->GetOwner(), play.Get());
    // The node has run for (400 - 100) / 100 = 3 seconds, and the offset adds half a second.
    EXPECT_FLOAT_EQ(m_sound->m_position, 3.0f + 0.5f);
    // The sound's time offset is in hundredths and already includes the node's start: 400 + (50 -
    // 100) = 350, the same 3.5 seconds as the position above.
    EXPECT_DOUBLE_EQ(m_sound->GetTimeOffset(), 50.0 - 100.0);
    EXPECT_FLOAT_EQ(m_sound->m_volume, 1.0f);
    EXPECT_EQ(play->GetAudioNode().m_analysis, &m_sound->m_analysis);
    EXPECT_EQ(play->GetAudioNode().m_startTime, 100);
    // Playing on does not start it again; leaving the range stops it.
    play->Render(At(500));
    EXPECT_EQ(m_sound->m_plays, 1);
    // The end of a segment is exclusive, so time 1100 is already outside the range.
    play->Render(At(1100));
    EXPECT_FALSE(m_sound->m_playing);
    // A frame without sound leaves the analysis out.
    RenderContext silent = At(500);
    // Time 500 is inside the range, so it is this flag and not the time that removes the analysis.
    silent.noSound = true;
    play->Render(silent);
    EXPECT_EQ(play->GetAudioNode().m_analysis, nullptr);
    // A negative offset before the sound's own start waits.
    auto early = MakePlaySound(0, 1000, "-2");
    early->Render(At(100));
    // One second in with an offset of -2 gives position -1, so nothing starts. The unchanged count
    // also shows that the silent frame did not start the sound.
    EXPECT_EQ(m_sound->m_plays, 1);
}

TEST_F(SoundNodesTest, TheFirstNodeToStartOwnsASharedSoundAndTheOtherLeavesItAlone)
{
    auto first = MakePlaySound(0, 1000);
    auto second = MakePlaySound(0, 2000);
    first->Render(At(200));
    second->Render(At(200));
    EXPECT_EQ(m_sound->m_plays, 1);
    EXPECT_EQ(m_sound->GetOwner(), first.Get());
    TimeEvent seek;
    seek.SetTime(300);
    // The second node is in range but is not the owner, so neither its seek nor its stop may reach
    // the sound. The single recorded position is the one from the first node's start.
    second->HandleEvent(&seek);
    StopEvent stop;
    second->HandleEvent(&stop);
    EXPECT_TRUE(m_sound->m_playing);
    EXPECT_EQ(m_sound->m_positions.size(), 1u);
    // The owner leaves its range: the sound stops, and the other takes it.
    first->Render(At(1000));
    EXPECT_FALSE(m_sound->m_playing);
    // The order matters: the first node's Render has just released the sound, and only then can
    // this one claim it. It joins at its own time, 1000 / 100 = 10 seconds, and not at the
    // beginning.
    second->Render(At(1000));
    EXPECT_EQ(m_sound->GetOwner(), second.Get());
    EXPECT_FLOAT_EQ(m_sound->m_position, 10.0f);
}

TEST_F(SoundNodesTest, HidingTheLayerStopsAndShowingRestartsOnTheNextFrame)
{
    auto play = MakePlaySound(0, 1000);
    play->Render(At(100));
    ASSERT_TRUE(m_sound->m_playing);
    m_layer->SetVisible(false);
    LayerVisibleEvent hidden;
    hidden.m_visible = false;
    // The event stops the sound at once, without waiting for a Render. Showing the layer again
    // sends no event here; the next Render alone restarts the sound, at 250 / 100 = 2.5 seconds.
    play->HandleEvent(&hidden);
    EXPECT_FALSE(m_sound->m_playing);
    m_layer->SetVisible(true);
    play->Render(At(250));
    EXPECT_TRUE(m_sound->m_playing);
    EXPECT_EQ(m_sound->m_plays, 2);
    EXPECT_FLOAT_EQ(m_sound->m_position, 2.5f);
}

TEST_F(SoundNodesTest, SeeksAndLoopsPositionTheOwnedSound)
{
    auto play = MakePlaySound(0, 1000, "-1");
    // With an offset of -1 the start position is 3 - 1 = 2 seconds, which is not negative, so the
    // sound starts.
    play->Render(At(300));
    ASSERT_TRUE(m_sound->m_playing);
    TimeEvent seek;
    seek.SetTime(450);
    play->HandleEvent(&seek);
    // A negative offset seeks from 0.
    EXPECT_FLOAT_EQ(m_sound->m_position, 4.5f);
    Change(*play, "Time Offset", "2");
    seek.SetTime(100);
    play->HandleEvent(&seek);
    // A positive offset is added to a seek: 100 / 100 + 2 = 3 seconds. A document loop back to 0
    // therefore lands on 2.
    EXPECT_FLOAT_EQ(m_sound->m_position, 3.0f);

    TimeLoopedEvent looped;
    looped.SetTime(0);
    play->HandleEvent(&looped);
    EXPECT_FLOAT_EQ(m_sound->m_position, 2.0f);
    Change(*play, "Looping", "1");
    // With Looping on, a document loop must leave the sound running undisturbed, so the number of
    // seeks is compared and not the position.
    const size_t positions = m_sound->m_positions.size();
    looped.SetTime(50);
    play->HandleEvent(&looped);
    EXPECT_EQ(m_sound->m_positions.size(), positions);

    StateEvent paused;
    paused.SetState(StateEvent::kPlayingStarted);
    play->HandleEvent(&paused);
    EXPECT_TRUE(m_sound->m_playing);
    // A state event other than kPlayingStarted, here 2, stops the sound.
    paused.SetState(2);
    play->HandleEvent(&paused);
    EXPECT_FALSE(m_sound->m_playing);
}

TEST_F(SoundNodesTest, AnAudioExportRequestIsFilledFromTheNodeTime)
{
    auto play = MakePlaySound(100, 1100, "0.25");
    Change(*play, "Looping", "1");
    // Room for 2000 stereo frames, more than one video frame needs, so that the untouched tail can
    // be checked.
    std::vector<int16_t> buffer(2 * 2000, 0);
    AudioSampleRequest request;
    request.buffer = buffer.data();
    request.capacityFrames = 2000;
    request.sampleRate = 48000;
    request.frameSeconds = 1.0 / 30.0;
    RenderContext context = At(300);
    context.audioSamples = &request;
    play->Render(context);
    // One thirtieth of a second at 48000 frames per second is 1600 frames. The last written sample
    // is at index 3199, and index 3200 must still be 0.
    EXPECT_EQ(request.framesWritten, 1600);
    EXPECT_EQ(buffer[0], 1234);
    EXPECT_EQ(buffer[2 * 1600 - 1], 1234);
    EXPECT_EQ(buffer[2 * 1600], 0);
    // The start is in seconds of the node's own time: (300 - 100) / 100 = 2, plus the offset of
    // 0.25.
    EXPECT_DOUBLE_EQ(m_sound->m_sampleStart, 2.0 + 0.25);
    EXPECT_TRUE(m_sound->m_sampleLoop);
}

TEST_F(SoundNodesTest, EventsAreIgnoredWhileTheDocumentSuppressesThem)
{
    auto play = MakePlaySound(0, 1000);
    play->Render(At(100));
    m_document->SetFileName("");
    StopEvent stop;
    play->HandleEvent(&stop);
    EXPECT_TRUE(m_sound->m_playing);
    m_document->SetFileName("show.zip");
    play->HandleEvent(&stop);
    EXPECT_FALSE(m_sound->m_playing);
}

TEST_F(SoundNodesTest, TheSceneListsThePlaySoundNodesSound)
{
    auto play = MakePlaySound(0, 1000);
    Scene scene;
    // The layer needs a range of its own around time 100, just as the node has one.
    m_layer->GenerateGuid();
    auto* segment = new TimeSegment();
    segment->SetStart(0);
    segment->SetEnd(1000);
    m_layer->GetTime().AddSegment(segment);
    // This extra reference is for the scene. RemoveLayer hands it back, and the Release at the end
    // balances it, while the fixture's Ref keeps its own.
    m_layer->AddRef();
    scene.AddLayer(m_layer.Get());
    UpdateContext context;
    context.time = context.documentTime = context.secondTime = context.secondDocumentTime = 100;
    scene.Update(context);
    ASSERT_EQ(scene.GetSoundNodes().size(), 1u);
    EXPECT_EQ(scene.GetSoundNodes()[0].sound, m_sound);
    EXPECT_EQ(scene.GetSoundNodes()[0].node, play.Get());
    // The scene hands its reference back.
    ASSERT_TRUE(scene.RemoveLayer(m_layer.Get()));
    m_layer->Release();
}

TEST_F(SoundNodesTest, PlaySoundAnswersItsPropertyQuestions)
{
    auto play = MakePlaySound(0, 1000);
    PropertyQuery query;
    query.m_property = play->FindProperty("Attributes", "Looping");
    query.m_kind = kQueryWidget;
    ASSERT_TRUE(play->QueryProperty(query));
    EXPECT_EQ(query.m_widget, 7);
    query.m_property = play->FindProperty("Attributes", "Waveform");
    ASSERT_TRUE(play->QueryProperty(query));
    EXPECT_EQ(query.m_widget, 10);
    query.m_property = play->FindProperty("Attributes", "Sound");
    query.m_kind = kQueryResourceClasses;
    ASSERT_TRUE(play->QueryProperty(query));
    EXPECT_EQ(query.m_resourceClassIds, std::vector<std::string>{SoundResource::kClassId});
}

// --- Capture Sound

class TestHistory : public Core::SoundLevelHistory
{
};

TEST_F(SoundNodesTest, CaptureSoundTakesTheFirstInputForTheDefaultChannel)
{
    // The device is never passed to the node, yet Initialise reaches it, so it has to exist before
    // that call.
    FakeSoundDevice device;
    TestHistory first;
    TestHistory second;
    device.m_inputChannels = {{"Mic", &first}, {"Line", &second}};
    device.m_captureDeviceNumber = 0;
    Core::Ref<Node> node(m_factories->CreateEffect(CaptureSound::kClassId), Core::AdoptRef);
    auto* capture = dynamic_cast<CaptureSound*>(node.Get());
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->Initialise());
    // Device number 0 is opened as 1, while a set number such as 3 is opened unchanged.
    EXPECT_EQ(device.m_opened, std::vector<int32_t>{1});
    device.m_captureDeviceNumber = 3;
    capture->Initialise();
    EXPECT_EQ(device.m_opened.back(), 3);

    // Channels count from 0. The default of -1 and numbers beyond the two inputs, 2 and 40, fall
    // back to the first input.
    for (const auto& [channel, expected] : std::vector<std::pair<int32_t, const TestHistory*>>{
             {-1, &first}, {0, &first}, {1, &second}, {2, &first}, {40, &first}})
    {
        SCOPED_TRACE(channel);
        // No change handler is called here: Update and Render are enough for the new channel to
        // take effect.
        capture->FindProperty("Attributes", "Input Channel")->SetValueString(std::to_string(channel));
        capture->Update(UpdateContext());
        capture->Render(At(0));
        EXPECT_EQ(capture->GetAudioNode().m_analysis, expected);
    }

    PropertyQuery query;
    query.m_property = capture->FindProperty("Attributes", "Input Channel");
    query.m_kind = kQueryOptions;
    ASSERT_TRUE(capture->QueryProperty(query));
    // The default entry comes first, followed by 32 channels with values 0 to 31. Labels count
    // from 1, and a channel without a matching input shows its number alone.
    ASSERT_EQ(query.m_options.size(), 33u);
    EXPECT_EQ(query.m_options[0].value, -1);
    EXPECT_EQ(query.m_options[0].label, "<Default>");
    EXPECT_EQ(query.m_options[1].label, "Channel 1: Mic");
    EXPECT_EQ(query.m_options[2].label, "Channel 2: Line");
    EXPECT_EQ(query.m_options[3].label, "Channel 3");
    EXPECT_EQ(query.m_options[32].value, 31);
}

TEST_F(SoundNodesTest, CaptureSourceTakesVolumeAndAGainTheKeysKeepInRange)
{
    FakeSoundDevice device;
    // Locals are destroyed in reverse order, so the node declared below goes before the source and
    // the device it uses.
    FakeSound source;
    device.m_captureSource = &source;
    Core::Ref<Node> node(m_factories->CreateEffect(CaptureSound::kClassId), Core::AdoptRef);
    auto* capture = dynamic_cast<CaptureSound*>(node.Get());
    ASSERT_NE(capture, nullptr);
    auto* segment = new TimeSegment();
    segment->SetStart(0);
    segment->SetEnd(1000);
    capture->GetTime().AddSegment(segment);
    capture->FindProperty("Attributes", "Volume")->SetValueString("100");
    capture->Update(UpdateContext());

    KeyboardEvent key;
    key.m_key = 65;
    for (int32_t i = 0; i < 15; ++i)
        capture->HandleEvent(&key);
    // Key 65 lowers the gain by 0.1 a press, and the gain stops at 0.
    EXPECT_EQ(capture->GetGain(), 0.0f);
    key.m_key = 83;
    for (int32_t i = 0; i < 250; ++i)
        capture->HandleEvent(&key);
    // Key 83 raises it by the same step. 250 presses would add 25, but the gain is held at 20. The
    // five lowering presses that follow give 20 - 0.5 = 19.5.
    EXPECT_FLOAT_EQ(capture->GetGain(), 20.0f);
    for (int32_t i = 0; i < 5; ++i)
    {
        key.m_key = 65;
        capture->HandleEvent(&key);
    }
    // The key handler only changes the node's gain. It is Render, inside the node's range, that is
    // checked for passing volume and gain to the source.
    capture->Render(At(50));
    EXPECT_EQ(capture->GetAudioNode().m_analysis, &source.m_analysis);
    EXPECT_FLOAT_EQ(source.m_volume, 100.0f);
    EXPECT_NEAR(source.m_gain, 19.5f, 1e-4f);
    // Outside its range it leaves the source as it is.
    source.m_volume = -1.0f;
    capture->Render(At(2000));
    EXPECT_EQ(source.m_volume, -1.0f);
}

} // namespace
} // namespace Halvenmark::FXBase
