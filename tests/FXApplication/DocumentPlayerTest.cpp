// The document player on an injected clock and a fake device: time, loops,
// layer switching, seeks, the end behaviours, warm-up and stepping.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/FakeClockRates.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Web/WebGui.h"
#include "FXBase/ExposedEffectSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXApplication {
namespace {

using FXBase::Testing::TimedEffect;
using Testing::FakeRenderDevice;
using Testing::kWholeFrameTicksPerSecond;
using Testing::TestApplication;

// Writes lastTime only on a match, so the caller's starting value survives when there is none.
// With several matches the last one recorded wins.
int32_t CountEvents(const TimedEffect* node, int32_t type, double* lastTime = nullptr)
{
    int32_t count = 0;
    for (const auto& [eventType, time] : node->m_events)
        if (eventType == type)
        {
            ++count;
            if (lastTime)
                *lastTime = time;
        }
    return count;
}

// A node that keeps every render context it is rendered with.
class ContextRecorder : public TimedEffect
{
public:
    // Keeps a copy, since the reference is only good for the call, then passes the frame on so the
    // base class still handles it as usual.
    void Render(const FXBase::RenderContext& context) override
    {
        m_contexts.push_back(context);
        TimedEffect::Render(context);
    }
    std::vector<FXBase::RenderContext> m_contexts;
};

// Runs a player on a fake clock and a fake device. The player owns the loaded document, so
// m_document and m_nodes only borrow from it and dangle once the player is reset or given another
// document.
class DocumentPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app.SetClock(m_clock);
        m_app.AdoptRenderDevice(m_device = new FakeRenderDevice());
        m_player = std::make_unique<DocumentPlayer>(1, &m_app);
    }
    // The player goes first, while the app and clock it was built on are still alive.
    void TearDown() override { m_player.reset(); }

    // A document of one scene with `layers` layers of frames 0 to `end`,
    // each holding one recording node.
    void Load(int32_t endBehaviour, int32_t layers, int32_t end = 1000)
    {
        auto document = std::make_unique<FXBase::Document>();
        document->Initialise();
        // As the tests below show, 0 runs on past the end, 1 loops and 2 finishes the player.
        document->GetSettings().m_endBehavior = endBehaviour;
        auto* scene = new FXBase::Scene();
        document->AddScene(scene);
        scene->Release();
        for (int32_t i = 0; i < layers; ++i)
        {
            FXBase::Layer* layer = FXBase::Testing::AddLayer(*scene, "Layer " + std::to_string(i), 0, end);
            // Nodes are appended, so a test that loads a second time must empty m_nodes first, or
            // the loop at the end would touch nodes of the old document.
            m_nodes.push_back(FXBase::Testing::AddTimed(layer));
        }
        // Must follow the layers, so that the list is built from the finished scene.
        document->RebuildExposedProperties();
        m_document = document.get();
        m_player->SetDocument(std::move(document));
        ASSERT_TRUE(m_player->SelectScene(0));
        // Drops whatever loading and selecting the scene sent, so each test counts from zero.
        for (TimedEffect* node : m_nodes)
            node->m_events.clear();
    }
    // Starts the clock and lets `seconds` pass on it.
    void StartAndAdvance(double seconds)
    {
        m_player->GetClock().Start(true);
        // Rounding keeps frame times on whole ticks: a sixtieth of a second is 100,000 ticks,
        // where truncating could lose one to floating-point error.
        m_clock.Advance(int64_t(std::llround(seconds * kWholeFrameTicksPerSecond)));
    }

    TestSupport::FakePerformanceClock m_clock{kWholeFrameTicksPerSecond};
    TestApplication m_app;
    FakeRenderDevice* m_device = nullptr;
    std::unique_ptr<DocumentPlayer> m_player;
    FXBase::Document* m_document = nullptr;
    std::vector<TimedEffect*> m_nodes;
};

TEST_F(DocumentPlayerTest, TimeFollowsTheClockInHundredths)
{
    Load(0, 1);
    StartAndAdvance(1.0 / 60.0);
    m_player->AdvanceTime();
    // The time is in hundredths of a second but the delta is in seconds: one sixtieth gives 1.667
    // and 0.01667.
    EXPECT_NEAR(m_player->GetTime(), 100.0 / 60.0, 1e-9);
    EXPECT_NEAR(m_player->GetLastDelta(), 1.0 / 60.0, 1e-9);
    // Paused: frames still render, the time stays.
    m_document->SetPlaybackPaused(true);
    m_clock.Advance(kWholeFrameTicksPerSecond / 60);
    m_player->AdvanceTime();
    m_player->RenderFrame();
    EXPECT_NEAR(m_player->GetTime(), 100.0 / 60.0, 1e-9);
    EXPECT_EQ(m_nodes[0]->m_renders.size(), 1u);
}

TEST_F(DocumentPlayerTest, LoopingPastTheEndRestartsAtOneWithOneEvent)
{
    Load(1, 1);
    // 998.5 plus 2 hundredths is 1000.5, past the end at 1000. The restart is at exactly 1, with
    // the extra 0.5 not carried over.
    m_player->SetTimeHundredths(998.5);
    StartAndAdvance(0.02);
    m_player->AdvanceTime();
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 1.0);
    double looped = -1.0;
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTimeLooped, &looped), 1);
    EXPECT_DOUBLE_EQ(looped, 1.0);
    // Rendering the frame after the loop must not announce the loop a second time.
    m_player->RenderFrame();
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTimeLooped), 1);
}

TEST_F(DocumentPlayerTest, EndBehaviourRunsOnOrStops)
{
    Load(0, 1);
    m_player->SetTimeHundredths(1500.0);
    m_player->RenderFrame();
    EXPECT_FALSE(m_player->IsDone());
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 1500.0);

    // Rebuilds the fixture by hand for the second behaviour. The old player takes its document
    // with it, so the node pointers are dropped before Load walks them.
    TearDown();
    SetUp();
    m_nodes.clear();
    Load(2, 1);
    m_player->SetTimeHundredths(999.0);
    m_player->RenderFrame();
    EXPECT_FALSE(m_player->IsDone());
    // The end is inclusive: 999 still plays, while reaching 1000 finishes the player without
    // having to go past it.
    m_player->SetTimeHundredths(1000.0);
    m_player->RenderFrame();
    EXPECT_TRUE(m_player->IsDone());
}

TEST_F(DocumentPlayerTest, LayerEntryValueIsClampedAndMadeSolo)
{
    Load(1, 3);
    ASSERT_GT(m_document->GetNumExposedProperties(), 0u);
    auto* entry = static_cast<FXBase::Document::ExposedLayerProperty*>(m_document->GetExposedProperty(0));
    ASSERT_TRUE(entry->IsLayerProperty());
    // Three layers have indexes 0 to 2, so 7 is clamped to 2. Writing the field switches nothing
    // by itself; the next RenderFrame applies it.
    entry->m_selectedLayer = 7;
    m_player->RenderFrame();
    FXBase::Scene* scene = m_player->GetCurrentScene();
    EXPECT_FALSE(scene->GetLayer(0)->IsSolo());
    EXPECT_FALSE(scene->GetLayer(1)->IsSolo());
    EXPECT_TRUE(scene->GetLayer(2)->IsSolo());
    EXPECT_EQ(m_player->GetCurrentLayer(), 2);
    char name[64];
    ASSERT_TRUE(m_player->GetSelectedLayerName(name, sizeof(name)));
    EXPECT_STREQ(name, "Layer 2");
}

TEST_F(DocumentPlayerTest, SeekToZeroSendsTwoTimeEventsAndResets)
{
    Load(1, 2);
    m_player->SetTimeHundredths(400.0);
    // A jump is only a request, given in seconds, and the next RenderFrame carries it out and
    // clears it. Starting from 400 makes the move to zero visible.
    m_document->JumpGlobalTime(0.0);
    m_player->RenderFrame();
    EXPECT_FALSE(m_document->IsJumpRequested());
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 0.0);
    for (TimedEffect* node : m_nodes)
    {
        EXPECT_EQ(CountEvents(node, FXBase::Event::kTime), 2);
        EXPECT_EQ(CountEvents(node, FXBase::Event::kResetState), 1);
    }
    // A seek elsewhere sends no reset.
    m_nodes[0]->m_events.clear();
    // 2.5 seconds lands on 250 hundredths. Away from zero there is one time event instead of two.
    m_document->JumpGlobalTime(2.5);
    m_player->RenderFrame();
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 250.0);
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTime), 1);
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kResetState), 0);
}

TEST_F(DocumentPlayerTest, ShortScenesNeverGiveANaNTime)
{
    // Zero is the hard case, since a floating-point remainder by zero is NaN. Only finiteness is
    // checked, not a particular time, and that rules out infinity too.
    for (double length : {0.0, 1.0, 20.0})
    {
        SCOPED_TRACE(length);
        TearDown();
        SetUp();
        m_nodes.clear();
        Load(1, 1);
        m_player->SetSceneLength(length);
        m_player->SetTimeHundredths(5.0);
        m_player->RenderFrame();
        EXPECT_TRUE(std::isfinite(m_player->GetTime()));
        m_player->SetTime(3.0, 0.0);
        EXPECT_TRUE(std::isfinite(m_player->GetTime()));
        StartAndAdvance(0.05);
        m_player->AdvanceTime();
        EXPECT_TRUE(std::isfinite(m_player->GetTime()));
    }
}

TEST_F(DocumentPlayerTest, WarmUpFillsTheLastQuarterAndPresentsEightFrames)
{
    Load(1, 1);
    m_player->WarmUp();
    // Four steps of 0.0625 up from 0.75, the first being 0.75 + 0.0625 = 0.8125. All four values
    // are exact in binary, so comparing them directly is sound.
    EXPECT_EQ(m_app.m_loadingProgress, (std::vector<float>{0.8125f, 0.875f, 0.9375f, 1.0f}));
    // One more frame is begun than presented; the m_inFrame check shows that none is left open.
    EXPECT_EQ(m_device->m_begins, 1 + DocumentPlayer::kWarmUpPresents);
    EXPECT_EQ(m_device->m_presents, DocumentPlayer::kWarmUpPresents);
    EXPECT_FALSE(m_device->m_inFrame);
    // The test never starts the clock, so warming up must leave it running.
    EXPECT_TRUE(m_player->GetClock().IsRunning());
    // Each pass gives the node a warm-up render and an out-of-range event.
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kOutOfRange), 2 * DocumentPlayer::kWarmUpPasses);
}

TEST_F(DocumentPlayerTest, StepsMoveAQuarterSecondAndAnnounceTheNewTime)
{
    Load(0, 1);
    m_player->SetTimeHundredths(100.0);
    // A step is 25 hundredths, so 100 becomes 125, and the event must carry the new time rather
    // than the old.
    m_player->StepForward();
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 125.0);
    double time = 0.0;
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTime, &time), 1);
    EXPECT_DOUBLE_EQ(time, 125.0);
    m_player->SetTimeHundredths(10.0);
    // 10 - 25 would be -15; the step stops at zero and announces that clamped time.
    m_player->StepBackward();
    EXPECT_DOUBLE_EQ(m_player->GetTime(), 0.0);
    // The count includes the event of the forward step, because the list is not cleared in
    // between.
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTime, &time), 2);
    EXPECT_DOUBLE_EQ(time, 0.0);
}

TEST_F(DocumentPlayerTest, PlayingAndPausingTellTheScene)
{
    Load(0, 1);
    m_player->SetPlaying(true);
    EXPECT_TRUE(m_player->GetClock().IsRunning());
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kState), 1);
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kTime), 1);
    // Asking for the state the player is already in sends nothing, so the count stays at one.
    m_player->SetPlaying(true);
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kState), 1);
    m_player->SetPlaying(false);
    EXPECT_FALSE(m_player->GetClock().IsRunning());
    EXPECT_EQ(CountEvents(m_nodes[0], FXBase::Event::kState), 2);
}

TEST_F(DocumentPlayerTest, AutomatedTestingStepsAThirtiethAndCapturesOnItsFrame)
{
    Load(0, 1);
    m_app.GetLaunchSettings().m_automatedTesting = true;
    m_app.GetLaunchSettings().m_captureFrame = 2;
    // A whole second passes on the clock, yet the time moves by only a thirtieth, 3.33 hundredths:
    // in this mode the step is fixed and does not follow the clock.
    StartAndAdvance(1.0);
    m_player->AdvanceTime();
    EXPECT_NEAR(m_player->GetTime(), 100.0 / 30.0, 1e-9);
    m_player->RenderFrame();
    m_player->RenderFrame();
    EXPECT_FALSE(m_player->IsDone());
    // Frames are counted from zero, so capture frame 2 is the third render. The first two leave
    // the player running; this one tries the capture and finishes, with the counter at 3.
    m_player->RenderFrame();
    EXPECT_TRUE(m_player->IsDone());
    EXPECT_EQ(m_player->GetFrameCounter(), 3u);
    // The fake device captures nothing: the failure is kept for the exit code.
    EXPECT_TRUE(m_player->HasCaptureFailed());
}

TEST_F(DocumentPlayerTest, AFrameThatCannotBeginStillCounts)
{
    Load(2, 1);
    // With the device refusing to begin, the frame counter must still move on although no node is
    // drawn.
    m_device->m_canBegin = false;
    m_player->RenderFrame();
    EXPECT_EQ(m_player->GetFrameCounter(), 1u);
    EXPECT_TRUE(m_nodes[0]->m_renders.empty());
}

TEST_F(DocumentPlayerTest, ExposedLayerEntrySetByTextSwitchesTheLayer)
{
    Load(1, 3);
    ASSERT_EQ(m_player->FindExposedProperty("layerlayerlayer"), 0);
    EXPECT_STREQ(m_player->GetExposedPropertyName(0), "Quilm Layer");
    // The text is a layer index, not a layer name, and like the field it takes effect on the next
    // RenderFrame.
    EXPECT_TRUE(m_player->SetExposedPropertyValue(0, "1"));
    m_player->RenderFrame();
    EXPECT_EQ(m_player->GetCurrentLayer(), 1);
    EXPECT_EQ(m_player->FindLayer("Layer 1"), 1);
    EXPECT_EQ(m_player->FindLayer("missing"), -1);
    // The count is one past the last index, so the setter must refuse it.
    EXPECT_FALSE(m_player->SetExposedPropertyValue(m_player->GetExposedPropertyCount(), "1"));
}

TEST_F(DocumentPlayerTest, FramesCarryTheirStepPlayingStateAndAnaglyphSwitch)
{
    Load(0, 1);
    // Added after Load, so it is not in m_nodes; the layer's reference keeps it alive after the
    // Release below.
    auto* recorder = new ContextRecorder();
    m_document->GetScene(0)->GetLayer(0)->AddNode(recorder);
    recorder->Release();
    LaunchSettings& launch = m_app.GetLaunchSettings();
    struct Case
    {
        bool running;
        bool anaglyph;
        bool anaglyphSwitch;
    };
    // The first two cases differ only in the switch; the last is paused, with the anaglyph setting
    // off and its switch on. The context's flag needs both.
    for (const Case& c : {Case{true, true, true}, Case{true, true, false}, Case{false, false, true}})
    {
        SCOPED_TRACE(testing::Message() << c.running << c.anaglyph << c.anaglyphSwitch);
        launch.m_anaglyph = c.anaglyph;
        launch.m_anaglyphSwitch = c.anaglyphSwitch;
        if (c.running)
            StartAndAdvance(1.0 / 50.0);
        else
            m_player->SetPlaying(false);
        // Must come before RenderFrame, because it sets the step the frame carries: 1/50 of a
        // second when running, 0 when paused.
        m_player->AdvanceTime();
        recorder->m_contexts.clear();
        m_player->RenderFrame();
        ASSERT_EQ(recorder->m_contexts.size(), 1u);
        const FXBase::RenderContext& context = recorder->m_contexts[0];
        // All four times of a plain frame are the player's own time, in hundredths, whereas
        // deltaTime below is in seconds.
        for (double time : {context.time, context.documentTime, context.secondTime, context.secondDocumentTime})
            EXPECT_DOUBLE_EQ(time, m_player->GetTime());
        EXPECT_DOUBLE_EQ(context.deltaTime, c.running ? 1.0 / 50.0 : 0.0);
        EXPECT_EQ(context.playing, c.running);
        EXPECT_FALSE(context.warmUp);
        EXPECT_FALSE(context.accumulate);
        EXPECT_FALSE(context.requestFlag);
        EXPECT_EQ(context.accumulationPasses, 1);
        EXPECT_EQ(context.motionBlurSamples, 1);
        EXPECT_EQ(context.shutter, 0.0);
        EXPECT_EQ(context.requestValue, 0);
        EXPECT_EQ(context.viewMode, 0u);
        EXPECT_EQ(context.anaglyph, c.anaglyph && c.anaglyphSwitch);
    }
}

TEST_F(DocumentPlayerTest, WarmUpRendersAreMarkedAndAtTimeZero)
{
    Load(1, 1);
    auto* recorder = new ContextRecorder();
    m_document->GetScene(0)->GetLayer(0)->AddNode(recorder);
    recorder->Release();
    // A time other than zero, so that a warm-up render using the player's own time would show up
    // in the contexts.
    m_player->SetTimeHundredths(250.0);
    m_player->WarmUp();
    // Per pass: one render of each node, one of the scene, one more of each
    // node.
    ASSERT_EQ(recorder->m_contexts.size(), size_t(3 * DocumentPlayer::kWarmUpPasses));
    for (const FXBase::RenderContext& context : recorder->m_contexts)
    {
        EXPECT_TRUE(context.warmUp);
        EXPECT_FALSE(context.playing);
        EXPECT_EQ(context.time, 0.0);
        EXPECT_EQ(context.documentTime, 0.0);
    }
    // Clearing leaves just the ordinary frame, which must no longer carry the warm-up mark.
    recorder->m_contexts.clear();
    m_player->RenderFrame();
    ASSERT_EQ(recorder->m_contexts.size(), 1u);
    EXPECT_FALSE(recorder->m_contexts[0].warmUp);
}

// A document whose one layer holds two nodes exposing "level" (one number
// each), a three-channel "offset", a "caption" text and an "image" resource.
class PlayerExposedTest : public DocumentPlayerTest
{
protected:
    // Builds on the loaded one-layer document, then rebuilds the exposed list, because Load made
    // it before these nodes existed.
    void SetUp() override
    {
        DocumentPlayerTest::SetUp();
        Load(0, 1);
        FXBase::Layer* layer = m_document->GetScene(0)->GetLayer(0);
        for (FXBase::Testing::ExposedEffect*& node : m_exposed)
        {
            node = new FXBase::Testing::ExposedEffect();
            node->GenerateNewGuid();
            layer->AddNode(node);
            node->Release();
        }
        m_exposed[0]->SetName("First");
        m_exposed[1]->SetName("Second");
        // Both numbers share the id "level", so one host entry drives two properties. Their
        // different starting values, 0.25 and 0.5, tell which one a read came from.
        m_first = static_cast<FXBase::PropertyNumber*>(m_exposed[0]->Float("Level", "0.25", "level"));
        m_second = static_cast<FXBase::PropertyNumber*>(m_exposed[1]->Float("Level", "0.5", "level"));
        m_exposed[0]->Float("Offset", "1,2,3", "offset");
        m_caption = m_exposed[0]->Expose(
            m_exposed[0]->AddStringProperty("Main", "Caption", "x", &m_exposed[0]->m_text), "caption");
        m_document->RebuildExposedProperties();
        // Looked up after the rebuild, as the index belongs to the list just made.
        m_level = m_player->FindExposedProperty("level");
        ASSERT_GE(m_level, 0);
    }

    float Level() const { return m_second->GetChannelValue(0); }

    FXBase::Testing::ExposedEffect* m_exposed[2] = {};
    FXBase::PropertyNumber* m_first = nullptr;
    FXBase::PropertyNumber* m_second = nullptr;
    FXBase::Property* m_caption = nullptr;
    int32_t m_level = -1;
};

TEST_F(PlayerExposedTest, HostReadsChannelsEnabledValuesNodesAndSetsText)
{
    // One past the last index, used below as the out-of-range case. A channel count for it is 1,
    // not 0.
    const int32_t past = m_player->GetExposedPropertyCount();
    EXPECT_EQ(m_player->GetExposedPropertyChannelCount(m_level), 1);
    EXPECT_EQ(m_player->GetExposedPropertyChannelCount(m_player->FindExposedProperty("offset")), 3);
    EXPECT_EQ(m_player->GetExposedPropertyChannelCount(past), 1);

    float value = -1.0f;
    EXPECT_TRUE(m_player->GetExposedPropertyFloat(m_level, &value));
    // Of the two properties bound to the entry, the later one answers, hence 0.5 and not 0.25.
    EXPECT_EQ(value, 0.5f);
    // A disabled property is passed over for the one bound before it.
    m_exposed[1]->Answer(m_second, FXBase::kQueryFlag12, [](FXBase::PropertyQuery& q) { q.m_kind12Flag = false; });
    EXPECT_TRUE(m_player->GetExposedPropertyFloat(m_level, &value));
    EXPECT_EQ(value, 0.25f);
    // Set away from zero so the 0 below can only come from the failed call, which still writes its
    // output.
    value = -1.0f;
    EXPECT_FALSE(m_player->GetExposedPropertyFloat(past, &value));
    EXPECT_EQ(value, 0.0f);

    EXPECT_TRUE(m_player->ExposedPropertyHasNode(m_level, "Second"));
    EXPECT_FALSE(m_player->ExposedPropertyHasNode(m_level, "Third"));
    EXPECT_FALSE(m_player->ExposedPropertyHasNode(past, "First"));

    EXPECT_TRUE(m_player->SetExposedPropertyString(m_player->FindExposedProperty("caption"), "a, b"));
    EXPECT_EQ(m_caption->GetValueString(), "a, b");
    // The string setter takes text properties only: a number is refused and keeps 0.5, even though
    // the text would parse. SetExposedPropertyValue is the call that takes numbers as text.
    EXPECT_FALSE(m_player->SetExposedPropertyString(m_level, "0.75"));
    EXPECT_EQ(Level(), 0.5f);
    EXPECT_FALSE(m_player->SetExposedPropertyString(past, "x"));
}

TEST_F(PlayerExposedTest, PageAndHostChangesApplyInTheOrderTheyCome)
{
    FXBase::WebGui page;
    page.Update(); // the page takes changes once it has seen a document to play
    // Sends one change the way a page would, then runs Update so that it has been applied before
    // the caller looks at the level.
    const auto pageSets = [&](const std::string& value) {
        Core::WebRequest request;
        request.method = "GET";
        request.target = "/control?uid=level&value=" + value;
        request.remoteIsLoopback = true;
        (void)page.CreateResponse(request);
        page.Update();
    };
    struct Step
    {
        const char* who;
        float value;
    };
    // Each value is higher than the last, so a dropped or late change leaves a wrong level behind.
    // Multiples of an eighth survive the trip through text exactly.
    const Step steps[] = {{"page", 0.125f}, {"host", 0.25f}, {"page", 0.375f}, {"host text", 0.5f},
                          {"host", 0.625f}, {"page", 0.75f}, {"host text", 0.875f}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.who);
        const std::string who = step.who;
        if (who == "page")
            pageSets(std::to_string(step.value));
        else if (who == "host")
            EXPECT_TRUE(m_player->SetExposedPropertyFloat(m_level, step.value));
        else
            EXPECT_TRUE(m_player->SetExposedPropertyValue(m_level, std::to_string(step.value).c_str()));
        EXPECT_FLOAT_EQ(Level(), step.value);
        // The other property bound to the entry must follow as well, not just the one that answers
        // reads.
        EXPECT_FLOAT_EQ(m_first->GetChannelValue(0), step.value);
    }

    // A sender that numbers its changes keeps its order against itself:
    // its late message is ignored, and the page and host still come after.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(uint32_t(m_level), 0.0625f, 9, nullptr));
    // Number 8 comes after 9 and is therefore late: the call still answers true, but the level
    // stays at 0.0625.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(uint32_t(m_level), 0.9f, 8, nullptr));
    EXPECT_FLOAT_EQ(Level(), 0.0625f);
    pageSets("0.1");
    EXPECT_FLOAT_EQ(Level(), 0.1f);
    EXPECT_TRUE(m_player->SetExposedPropertyFloat(m_level, 0.2f));
    EXPECT_FLOAT_EQ(Level(), 0.2f);
    // Number 10 is above the sender's own last number, 9, so it applies even after the unnumbered
    // page and host changes.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(uint32_t(m_level), 0.3f, 10, nullptr));
    EXPECT_FLOAT_EQ(Level(), 0.3f);
}

TEST(DocumentPlayerWithoutDocumentTest, AnswersNeutrally)
{
    // Neither an application nor a document is given, so every call below has to cope without
    // both.
    DocumentPlayer player(1, nullptr);
    char buffer[64] = "untouched";
    float value = 5.0f;
    EXPECT_EQ(player.GetExposedPropertyCount(), 0);
    EXPECT_EQ(player.FindExposedProperty("x"), -1);
    EXPECT_STREQ(player.GetExposedPropertyName(0), "");
    EXPECT_FALSE(player.GetExposedPropertyValueText(0, buffer, sizeof(buffer)));
    EXPECT_FALSE(player.GetExposedPropertyValue(0, &value));
    EXPECT_FALSE(player.SetExposedPropertyFloat(0, 1.0f));
    EXPECT_FALSE(player.SetExposedPropertyString(0, "x"));
    EXPECT_EQ(player.GetExposedPropertyChannelCount(0), 1);
    // Set again so that the 0 checked next must have been written by GetExposedPropertyFloat
    // itself.
    value = 5.0f;
    EXPECT_FALSE(player.GetExposedPropertyFloat(0, &value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(player.ExposedPropertyHasNode(0, "Timed"));
    EXPECT_FALSE(player.GetLayerName(0, buffer, sizeof(buffer)));
    EXPECT_EQ(player.FindLayer("Layer"), -1);
    // With nothing to play, advancing and rendering still answer true, and a step leaves the time
    // at 0 instead of 25.
    EXPECT_TRUE(player.AdvanceTime());
    EXPECT_TRUE(player.RenderFrame());
    player.StepForward();
    EXPECT_EQ(player.GetTime(), 0.0);
}

} // namespace
} // namespace Halvenmark::FXApplication
