// Start-up with a head-mounted display as the output: which runtimes are
// asked and how often, every failure's message, and the headset's sound.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Renderer/BaseHMD.h"
#include "Core/Zip/ZipUtils.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::FakeRenderDevice;
using Testing::TestApplication;

// Plays the headset start-up without hardware: a scripted device answers each request for a
// runtime, a derived application builds that device and records the waits between retries, and the
// fixture writes and opens a small project. A test sets the answers, opens the project, calls
// CreateRenderDeviceVR and then compares the runtimes asked, the waits, the errors and the launch
// settings. The script and its log are static, so they outlive every application and have to be
// reset between cases.
class TestHeadset : public Core::BaseHMD
{
public:
    bool Update() override { return true; }
    void GetEyeTransform(Core::Matrix& out, int32_t) override { out = Core::Matrix(); }
    void GetProjection(Core::Matrix& out, int32_t, float, float) override { out = Core::Matrix(); }
};

// A device whose OpenHMD gives the answers of the script in turn (the last
// one again once they run out) and notes the runtimes asked for.
class HeadsetDevice : public FakeRenderDevice
{
public:
    // Static because the device is built by a plain function pointer deep in the start-up, so a
    // test has to leave its script here before the device exists.
    static inline std::vector<int32_t> s_answers;
    static inline std::vector<int32_t> s_asked;

    HeadsetDevice() : m_headset(Core::MakeRefAdopted(new TestHeadset()))
    {
        // A number unlike the default sound device, so the tests can see it arrive in the launch
        // settings as 4 + 1 = 5.
        m_headset->m_audioOutputDevice = 4;
        // Starts at a nonzero value so that the zero expected after a successful start proves the
        // start-up wrote it.
        m_headset->m_status = 1;
    }
    int32_t OpenHMD(int32_t kind) override
    {
        // Taken before the push, so the first call reads answer 0. The log's length is the
        // position in the script, and clearing the log rewinds it.
        const size_t turn = s_asked.size();
        s_asked.push_back(kind);
        // With answers {1, 3} the calls get 1, 3, 3 and so on; with {2} every call gets 2. The
        // empty case is handled first because size() - 1 would wrap around on an empty list.
        const int32_t answer = s_answers.empty() ? kHMDNoDevice : s_answers[std::min(turn, s_answers.size() - 1)];
        // Only 0 counts as open; after any other answer GetHMD returns null.
        m_open = answer == 0;
        return answer;
    }
    Core::BaseHMD* GetHMD() override { return m_open ? m_headset.Get() : nullptr; }

    static Core::BaseRenderDevice* Create() { return new HeadsetDevice(); }

    Core::Ref<Core::BaseHMD> m_headset;
    bool m_open = false;
};

// Puts HeadsetDevice in place of the plain fake device and records the retry waits instead of
// sleeping through them.
class HeadsetApplication : public TestApplication
{
public:
    void RegisterFactories(FXBase::FactoryManager* manager) override
    {
        // The other factory choices, such as the one without a device, keep the base class's
        // behaviour.
        if (m_factories != Factories::kFakeDevice)
        {
            TestApplication::RegisterFactories(manager);
            return;
        }
        auto* base = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(base);
        base->SetRenderDeviceCreator(&HeadsetDevice::Create);
        AddFactory(manager, base);
    }
    void WaitForHeadset(int32_t milliseconds) override { m_waits.push_back(milliseconds); }

    std::vector<int32_t> m_waits;
};

class HeadsetStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        // A device left over from an earlier test would make CreateRenderDeviceVR refuse with
        // kErrorDeviceExists.
        ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), nullptr);
        HeadsetDevice::s_answers.clear();
        HeadsetDevice::s_asked.clear();
        FakeRenderDevice::s_openSucceeds = true;
    }
    // The flag is shared by everything using FakeRenderDevice, so it is restored even when a test
    // stops early on a failed assertion.
    void TearDown() override { FakeRenderDevice::s_openSucceeds = true; }

    // Writes the project archive and takes the application up to the point where
    // CreateRenderDeviceVR can be called. A failed ASSERT in here returns from this helper only;
    // the calling test carries on with its failure recorded.
    void Open(HeadsetApplication& app, bool showSetup = false, const std::string& options = "")
    {
        const std::string script = std::string("<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
                                               "<Settings><ShowSetup value=\"") +
                                   (showSetup ? "1" : "0") +
                                   "\"/><NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
                                   "<Scene name=\"One\" progress=\"0\" id=\"1\"></Scene></Halvenmark>\n";
        const std::string path = m_folder / "show.zip";
        {
            std::unique_ptr<Core::ZipUtils::ZipFile> archive;
            ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &archive, false));
            ASSERT_TRUE(
                Core::ZipUtils::AddFileFromMemory(archive.get(), script.data(), script.size(), "Halvenmark.script"));
        }
        ASSERT_TRUE(app.Init(CommandLine("player +document " + path + " " + options)));
        ASSERT_TRUE(app.OpenProject());
    }

    TestSupport::TempFolder m_folder;
};

// Each row gives the scripted answers and the expected trace. Oculus is asked for as 0 and OpenVR
// as 1; the "either" kind tries 0 first and goes on to 1 only if that fails.
TEST_F(HeadsetStartupTest, RuntimesAreAskedByKindAndRetriedWhileNotReady)
{
    constexpr int32_t kNotReady = 2;
    struct Case
    {
        const char* name;
        int32_t kind;
        std::vector<int32_t> answers;
        bool succeeds;
        // Null when the start-up should report nothing.
        const char* error;
        std::vector<int32_t> asked;
        size_t waits;
    };
    // Three refusals and then a success make four calls with a wait between each pair, hence three
    // waits.
    const std::vector<int32_t> readyOnFourth = {kNotReady, kNotReady, kNotReady, 0};
    const Case cases[] = {
        {"no headset asked for", Application::kHeadsetNone, {}, true, nullptr, {}, 0},
        {"Oculus open", Application::kHeadsetOculus, {0}, true, nullptr, {0}, 0},
        {"Oculus missing", Application::kHeadsetOculus, {1}, false, Application::kErrorOculusRuntime, {0}, 0},
        {"OpenVR missing", Application::kHeadsetOpenVR, {3}, false, Application::kErrorOpenVRRuntime, {1}, 0},
        {"either, neither there", Application::kHeadsetEither, {1, 3}, false, Application::kErrorHeadsetRuntime,
         {0, 1}, 0},
        {"either, OpenVR there", Application::kHeadsetEither, {3, 0}, true, nullptr, {0, 1}, 0},
        {"either, Oculus there", Application::kHeadsetEither, {0}, true, nullptr, {0}, 0},
        {"an unknown answer is a failure", Application::kHeadsetOpenVR, {-7}, false,
         Application::kErrorOpenVRRuntime, {1}, 0},
        {"ready on the fourth call", Application::kHeadsetOculus, readyOnFourth, true, nullptr, {0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeadsetDevice::s_answers = c.answers;
        // Without this the next row would start reading its answers at the position where the last
        // one stopped.
        HeadsetDevice::s_asked.clear();
        HeadsetApplication app;
        Open(app);
        EXPECT_EQ(app.CreateRenderDeviceVR(c.kind), c.succeeds);
        EXPECT_EQ(HeadsetDevice::s_asked, c.asked);
        EXPECT_EQ(app.m_waits.size(), c.waits);
        for (const int32_t wait : app.m_waits)
            EXPECT_EQ(wait, Application::kHeadsetRetryMilliseconds);
        if (c.error)
        {
            EXPECT_EQ(app.m_errors, std::vector<std::string>{c.error});
        }
        else
        {
            EXPECT_TRUE(app.m_errors.empty());
        }
        // The device and window are up in every case: only the headset failed.
        ASSERT_NE(app.GetFakeDevice(), nullptr);
        EXPECT_EQ(app.GetFakeDevice()->m_opens, 1);
        // The sound goes to the headset's own device (number 4 + 1) once it runs.
        const bool headsetRuns = c.succeeds && c.kind != Application::kHeadsetNone;
        // Without a running headset the index stays at 1 and autodetection stays on.
        EXPECT_EQ(app.GetLaunchSettings().m_soundDeviceIndex, headsetRuns ? 5 : 1);
        EXPECT_EQ(app.GetLaunchSettings().m_soundAutodetect, !headsetRuns);
        if (headsetRuns)
        {
            EXPECT_EQ(app.GetRenderDevice()->GetHMD()->m_status, 0);
        }
        // The loader is set up only after a success.
        EXPECT_EQ(!app.m_loadingProgress.empty(), c.succeeds);
    }
}

// The single answer 2 repeats without end, so only the retry limit can stop the loop. The first
// call is not a retry, which makes one more call than waits.
TEST_F(HeadsetStartupTest, AHeadsetThatNeverGetsReadyGivesUpAfterTheRetries)
{
    HeadsetDevice::s_answers = {2};
    HeadsetApplication app;
    Open(app);
    EXPECT_FALSE(app.CreateRenderDeviceVR(Application::kHeadsetOculus));
    EXPECT_EQ(HeadsetDevice::s_asked.size(), size_t(Application::kHeadsetRetries) + 1);
    EXPECT_EQ(app.m_waits.size(), size_t(Application::kHeadsetRetries));
    EXPECT_EQ(app.m_errors, std::vector<std::string>{Application::kErrorHeadsetNotReady});
}

TEST_F(HeadsetStartupTest, DeviceAndWindowFailuresHaveTheirOwnMessages)
{
    struct Case
    {
        const char* error;
        void (*arrange)(HeadsetApplication&);
    };
    const Case cases[] = {
        {Application::kErrorHeadsetNoDevice,
         [](HeadsetApplication& app) { app.m_factories = TestApplication::Factories::kNoDevice; }},
        {Application::kErrorHeadsetWindow, [](HeadsetApplication& app) { app.m_windowsWork = false; }},
        {Application::kErrorHeadsetDeviceOpen, [](HeadsetApplication&) { FakeRenderDevice::s_openSucceeds = false; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        HeadsetApplication app;
        // The fault is arranged before Open so that it is in place for the whole start-up.
        c.arrange(app);
        Open(app);
        EXPECT_FALSE(app.CreateRenderDeviceVR(Application::kHeadsetOculus));
        EXPECT_EQ(app.m_errors, std::vector<std::string>{c.error});
        // All three faults strike before any runtime is asked.
        EXPECT_TRUE(HeadsetDevice::s_asked.empty());
        // Undoes the last row's fault, which would otherwise outlast its application.
        FakeRenderDevice::s_openSucceeds = true;
    }

    // A device already there is refused before anything is made.
    FakeRenderDevice existing;
    HeadsetApplication app;
    Open(app);
    EXPECT_FALSE(app.CreateRenderDeviceVR(Application::kHeadsetOculus));
    EXPECT_EQ(app.m_errors, std::vector<std::string>{Application::kErrorDeviceExists});
    EXPECT_EQ(app.m_windowsRequested, 0);
}

TEST_F(HeadsetStartupTest, TheDesktopWindowSitsAtTheOriginWithoutAFullscreenRate)
{
    HeadsetDevice::s_answers = {0};
    HeadsetApplication app;
    Open(app, false, "+windowed 0");
    // The rectangle starts at x = 1920, so a window placed by it would not pass the zero checks
    // below.
    app.GetLaunchSettings().m_displayRect = Platform::Rect{1920, 0, 3840, 1080};
    ASSERT_TRUE(app.CreateRenderDeviceVR(Application::kHeadsetOculus));
    EXPECT_EQ(app.m_windowPosition[0], 0);
    EXPECT_EQ(app.m_windowPosition[1], 0);
    // Fullscreen with two blanks would ask 30 Hz of a screen; not of a headset.
    EXPECT_TRUE(app.GetFakeDevice()->m_settings.m_fullscreen);
    EXPECT_EQ(app.GetFakeDevice()->m_settings.m_refreshRate, 0u);
}

// Result 2 from the dialog is the user's exit: the call returns false, but without a window, a
// runtime request or an error message. With "+nosetup 1" the dialog is skipped although the
// project asks for it, and the start-up goes through.
TEST_F(HeadsetStartupTest, TheSetupDialogComesFirstAndExitStopsThere)
{
    HeadsetDevice::s_answers = {0};
    {
        HeadsetApplication app;
        Open(app, true);
        app.m_setupResult = 2;
        EXPECT_FALSE(app.CreateRenderDeviceVR(Application::kHeadsetOculus));
        EXPECT_EQ(app.m_setupShown, 1);
        EXPECT_EQ(app.m_windowsRequested, 0);
        EXPECT_TRUE(HeadsetDevice::s_asked.empty());
        EXPECT_TRUE(app.m_errors.empty());
    }
    // The first application ended with its scope, so this one starts with nothing left of it.
    HeadsetApplication without;
    Open(without, true, "+nosetup 1");
    EXPECT_TRUE(without.CreateRenderDeviceVR(Application::kHeadsetOculus));
    EXPECT_EQ(without.m_setupShown, 0);
}

} // namespace
} // namespace Halvenmark::FXApplication
