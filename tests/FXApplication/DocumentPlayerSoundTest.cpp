// A Play Sound node played by the document player: the transport starts,
// pauses and seeks the sound it owns.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/FakeClockRates.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::kWholeFrameTicksPerSecond;

// Stands in for the resource's sound: Play and Stop flip m_playing and SetPosition keeps the last
// seek, so the test can read the transport's effect straight from the fields.
class RecordingSound : public FXBase::Sound
{
public:
    int32_t GetSoundType() const override { return kTypeStream; }
    bool Play() override { return m_playing = true; }
    float GetVolume() const override { return 1.0f; }
    void SetVolume(float) override {}
    float GetPosition() const override { return m_position; }
    void SetPosition(float seconds) override { m_position = seconds; }
    bool IsPaused() const override { return false; }
    bool IsPlaying() const override { return m_playing; }
    void PlayUnlessPaused() override {}
    // Gives up the owner as well as stopping, so an owner seen after a stop must have been set
    // again.
    void Stop() override
    {
        m_playing = false;
        SetOwner(nullptr);
    }
    int32_t GetSamples(int16_t*, int32_t, int32_t, double, double, int32_t, bool) override { return 0; }
    const FXBase::SoundAnalysis* GetAnalysis() const override { return &m_analysis; }
    bool Load() override { return true; }

    FXBase::SoundAnalysis m_analysis;
    bool m_playing = false;
    // Starts below zero, a position no seek to the show's time gives, so a seek that never came
    // fails the check.
    float m_position = -1.0f;
};

TEST(DocumentPlayerSoundTest, TheTransportStartsPausesAndSeeksTheOwnedSound)
{
    TestSupport::FakePerformanceClock clock{kWholeFrameTicksPerSecond};
    Testing::TestApplication app;
    app.SetClock(clock);
    app.AdoptRenderDevice(new Testing::FakeRenderDevice());
    DocumentPlayer player(1, &app);

    auto document = std::make_unique<FXBase::Document>();
    document->Initialise();
    document->SetFileName("show.zip");
    FXBase::Document::SetCurrent(document.get());
    auto* resource = new FXBase::SoundResource(nullptr);
    resource->SetId(3);
    auto owned = std::make_unique<RecordingSound>();
    // Taken before the move below; it stays valid for as long as the resource keeps the sound.
    RecordingSound* sound = owned.get();
    ASSERT_TRUE(resource->SetSound(std::move(owned)));
    document->GetResourceManager()->AddResource(resource);
    resource->Release();
    auto* scene = new FXBase::Scene();
    document->AddScene(scene);
    scene->Release();
    FXBase::Layer* layer = FXBase::Testing::AddLayer(*scene, "Layer", 0, 1000);
    auto* play = new FXBase::PlaySound();
    auto* segment = new FXBase::TimeSegment();
    segment->SetStart(0);
    segment->SetEnd(1000);
    play->GetTime().AddSegment(segment);
    layer->AddNode(play);
    play->Release();
    FXBase::Property* property = play->FindProperty("Attributes", "Sound");
    // The property names its resource by id as text, so this must match SetId(3) above.
    property->SetValueString("3");
    play->OnPropertyChanged(property);
    play->Initialise();
    // From here the player owns the document, and the test reaches into it through the raw
    // pointers it kept.
    player.SetDocument(std::move(document));
    ASSERT_TRUE(player.SelectScene(0));

    player.GetClock().Start(true);
    // Half a second is 3,000,000 ticks, so the player's time is about 50 hundredths and the sound
    // should sit near 0.5 seconds.
    clock.Advance(kWholeFrameTicksPerSecond / 2);
    player.AdvanceTime();
    player.RenderFrame();
    EXPECT_TRUE(sound->m_playing);
    EXPECT_EQ(sound->GetOwner(), play);
    EXPECT_NEAR(sound->m_position, player.GetTime() / 100.0, 1e-6);
    EXPECT_EQ(play->GetAudioNode().m_analysis, &sound->m_analysis);

    // Pausing must stop the sound at once: no frame is rendered before the check.
    player.SetPlaying(false);
    EXPECT_FALSE(sound->m_playing);
    player.SetPlaying(true);
    // Resuming is checked after a further tenth of a second and a rendered frame, with the sound
    // again at the player's time.
    clock.Advance(kWholeFrameTicksPerSecond / 10);
    player.AdvanceTime();
    player.RenderFrame();
    EXPECT_TRUE(sound->m_playing);
    EXPECT_NEAR(sound->m_position, player.GetTime() / 100.0, 1e-6);
}

} // namespace
} // namespace Halvenmark::FXApplication
