// The player's own start-up through the setup dialog: the dialog shown when
// the project asks for it, its choices reaching the device that opens, Exit
// ending the start-up, and the runs that never show it.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Core/Zip/ZipUtils.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/PlayerEntry.h"
#include "FXClient/Client.h"
#include "FXClient/SetupDialog.h"
#include "FXClient/SetupForm.h"
#include "FXClient/SetupTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXClient {
namespace {

using FXApplication::Testing::FakeRenderDevice;

// The fake device with the adapters of the fixture.
Core::BaseRenderDevice* CreateDeviceWithAdapters()
{
    auto* device = new FakeRenderDevice();
    device->m_adapters = Testing::IntegratedThenDiscrete();
    return device;
}

// The client as the player runs it, on a fake device; whether the dialog can
// be seen and what the operator does once it shows are the test's.
class TestClient : public Client
{
public:
    TestClient() { SetProgramPath("/nonexistent-folder/player"); }
    ~TestClient() override
    {
        Shutdown();
        FXBase::FactoryManager::ResetInstance();
    }

    void RegisterFactories(FXBase::FactoryManager* manager) override
    {
        auto* base = new FXBase::Factory();
        FXBase::RegisterFXBaseClasses(base);
        base->SetRenderDeviceCreator(&CreateDeviceWithAdapters);
        AddFactory(manager, base);
    }
    void ShowError(const std::string& text) override { m_errors.push_back(text); }
    bool CanShowSetupDialog(const FXApplication::LaunchSettings& settings) const override
    {
        return m_operatorPresent ? true : Client::CanShowSetupDialog(settings);
    }
    void OnSetupDialogShown(SetupDialog& dialog) override
    {
        ++m_shown;
        ASSERT_NE(dialog.GetWindow(), nullptr);
        Testing::InputQueue input(dialog.GetWindow());
        if (m_operator)
            m_operator(input, *dialog.GetForm());
        // Should the operator's input miss, the window's close box ends the
        // dialog rather than leaving the test waiting.
        input.CloseWindow();
    }
    FakeRenderDevice* GetFakeDevice() const { return dynamic_cast<FakeRenderDevice*>(GetRenderDevice()); }

    bool m_operatorPresent = true;
    std::function<void(Testing::InputQueue&, const SetupForm&)> m_operator;
    int32_t m_shown = 0;
    std::vector<std::string> m_errors;
};

class ClientSetupWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), nullptr);
        Testing::DrainWindowEvents();
    }

    // An archive whose project asks for the setup dialog.
    std::string Archive()
    {
        const std::string script =
            "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
            "<Settings><Title value=\"Show\"/><ShowSetup value=\"1\"/><EndBehavior value=\"2\"/>"
            "<NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
            "<Scene name=\"One\" progress=\"0\" id=\"1\">\n"
            "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
            "<Time><Segment start=\"0\" end=\"300\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
            "</Layer></Scene></Halvenmark>\n";
        const std::string path = m_folder / "show.zip";
        std::unique_ptr<Core::ZipUtils::ZipFile> archive;
        EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &archive, false));
        EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(archive.get(), script.data(), script.size(), "Halvenmark.script"));
        return path;
    }
    bool StartUp(TestClient& client, const std::string& options = "")
    {
        EXPECT_TRUE(client.Init(FXApplication::CommandLine("player +document " + Archive() + " " + options)));
        EXPECT_TRUE(client.OpenProject());
        return client.CreateRenderDevice();
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(ClientSetupWindowTest, TheOperatorsChoicesOpenTheDevice)
{
    TestClient client;
    client.m_operator = [](Testing::InputQueue& input, const SetupForm& form) {
        input.Click(form.FindControl(SetupForm::kFullscreen)->rect);
        // The resolution list by keyboard: open it, go to the top, two down.
        input.Click(form.FindControl(SetupForm::kResolutionList)->rect);
        input.Key(SDLK_HOME);
        input.Key(SDLK_DOWN);
        input.Key(SDLK_DOWN);
        input.Key(SDLK_RETURN);
        input.Click(form.FindControl(SetupForm::kRunButton)->rect);
    };
    ASSERT_TRUE(StartUp(client));
    EXPECT_EQ(client.m_shown, 1);
    EXPECT_TRUE(client.m_errors.empty());
    const FXApplication::LaunchSettings& launch = client.GetLaunchSettings();
    EXPECT_EQ(launch.m_adapterName, "NVIDIA GeForce RTX 3070");
    EXPECT_EQ(launch.m_displayName, "DISPLAY2");
    // The device opened with what was chosen.
    FakeRenderDevice* device = client.GetFakeDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_opens, 1);
    EXPECT_EQ(device->m_settings.m_width, 800u);
    EXPECT_EQ(device->m_settings.m_height, 600u);
    EXPECT_FALSE(device->m_settings.m_fullscreen);
    EXPECT_EQ(device->m_settings.m_adapterName, "NVIDIA GeForce RTX 3070");
    EXPECT_EQ(device->m_settings.m_outputName, "DISPLAY2");
    // The output window is centred on the chosen display.
    ASSERT_NE(client.GetOutputWindow(), nullptr);
    const Platform::Rect placed = Platform::GetWindowRect(client.GetOutputWindow()->GetHandle());
    EXPECT_EQ(placed.left, 1920 + (2560 - 800) / 2);
    EXPECT_EQ(placed.top, (1440 - 600) / 2);
}

TEST_F(ClientSetupWindowTest, ExitEndsTheStartUpBeforeAnyWindow)
{
    TestClient client;
    client.m_operator = [](Testing::InputQueue& input, const SetupForm& form) {
        input.Click(form.FindControl(SetupForm::kExitButton)->rect);
    };
    EXPECT_FALSE(StartUp(client));
    EXPECT_EQ(client.m_shown, 1);
    EXPECT_EQ(client.GetOutputWindow(), nullptr);
    ASSERT_NE(client.GetFakeDevice(), nullptr);
    EXPECT_EQ(client.GetFakeDevice()->m_opens, 0);
    // Nothing failed: the operator chose to leave.
    EXPECT_TRUE(client.m_errors.empty());
}

TEST_F(ClientSetupWindowTest, NoSetupOptionAndRunsWithoutAnOperatorGoOnWithoutIt)
{
    struct Case
    {
        const char* name;
        const char* options;
        bool operatorPresent;
    };
    const Case cases[] = {
        {"+nosetup 1", "+nosetup 1", true},
        // Tests run on the off-screen driver: no display, nobody to see it.
        {"no display", "", false},
        {"an automated run", "+automatedtesting 5 /nonexistent-folder", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestClient client;
        client.m_operatorPresent = c.operatorPresent;
        ASSERT_TRUE(StartUp(client, std::string(c.options) + " +gpu \"NVIDIA GeForce RTX 3070\""));
        EXPECT_EQ(client.m_shown, 0);
        const FXApplication::LaunchSettings& launch = client.GetLaunchSettings();
        // The adapter named by +gpu, its display left to the device.
        EXPECT_EQ(launch.m_outputCount, 2);
        EXPECT_EQ(launch.m_displayName, "");
        EXPECT_EQ(launch.m_width, 640);
        ASSERT_NE(client.GetFakeDevice(), nullptr);
        EXPECT_EQ(client.GetFakeDevice()->m_opens, 1);
    }
}

TEST_F(ClientSetupWindowTest, WithoutADeviceTheDialogStillOffersTheRest)
{
    // A device made outside the factories' reach: none is there to list
    // adapters, which is reported, and the form shows without them.
    TestClient client;
    client.m_operator = [](Testing::InputQueue& input, const SetupForm& form) {
        EXPECT_TRUE(form.GetEntries(SetupForm::kAdapterList).empty());
        EXPECT_EQ(form.GetEntries(SetupForm::kResolutionList).size(), 21u);
        input.Click(form.FindControl(SetupForm::kLooping)->rect);
        input.Key(SDLK_RETURN);
    };
    TestSupport::ReportCapture reports;
    FXApplication::LaunchSettings settings;
    EXPECT_EQ(client.ShowSetupDialog(settings), 1);
    EXPECT_EQ(client.m_shown, 1);
    EXPECT_TRUE(settings.m_looping);
    EXPECT_EQ(settings.m_width, 1920);
    EXPECT_EQ(settings.m_adapterName, "");
    bool asserted = false;
    for (const TestSupport::CapturedReport& report : reports.Take())
        asserted |= report.condition == "Core::BaseRenderDevice::GetInstance()";
    EXPECT_TRUE(asserted);
}

} // namespace
} // namespace Halvenmark::FXClient
