// Start-up from the arguments to the first frame: every failure's message,
// its exit code and that nothing after it runs; the saved document's
// precedence over the archive's script.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/LogMessage.h"
#include "Core/Zip/ZipUtils.h"
#include "FXApplication/Application.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXApplication/PlayerEntry.h"
#include "FXApplication/ApplicationTestSupport.h"
#include "FXBase/Document/BaseRootNode.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/Property.h"
#include "FXBase/SceneTestSupport.h"
#include "FXBase/Nodes/SoundNodes.h"
#include "FXBase/Sound/SoundDevice.h"
#include "Fwd/Diagnostics/DebugTextNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::FakeRenderDevice;
using Testing::TestApplication;

// Makes the smallest project these tests play: one scene with one layer, and the setup dialog off
// so that start-up runs through unattended. Tests edit the text by searching it, so the line break
// after the root tag, the exact ShowSetup element and the closing Settings tag must stay as they
// are. The title goes in unescaped and must hold no markup characters. The segment's end, 300,
// becomes the scene's length.
std::string ProjectScript(const std::string& title)
{
    return "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
           "<Settings><Title value=\"" +
           title +
           "\"/><ShowSetup value=\"0\"/><EndBehavior value=\"2\"/>"
           "<NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
           "<Scene name=\"One\" progress=\"0\" id=\"1\">\n"
           "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
           "<Time><Segment start=\"0\" end=\"300\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "</Layer></Scene></Halvenmark>\n";
}

// A camera node type of the test's own, since the player's camera wrappers
// are not among the built ones: its engine node is a scene camera.
constexpr const char* kTestCameraClassId = "C4A3E7A0-5E1D-4B0C-9F00-00000000CA01";

// Answers the factory's questions about its node types one field at a time, with pointers carried
// as integers. Only index 0 exists, and any other index or an unknown field gets 0. The two
// strings are literals and outlive every caller.
intptr_t TestCameraQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kTestCameraClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Test Camera");
    // The cast to Node* comes before the cast to an integer, so that the address is that of the
    // Node part, which is what a reader turning the integer back into a Node* needs. Each such
    // query makes a new node and keeps no pointer to it, so the caller takes it over.
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(
            new FXBase::Testing::SceneEffect(std::make_unique<Scenegraph::CameraNode>())));
    return 0;
}

// The player's own factories, and the test's camera after them.
class CameraProjectApplication : public TestApplication
{
public:
    CameraProjectApplication() { m_factories = Factories::kRealFactories; }
    void RegisterFactories(FXBase::FactoryManager* manager) override
    {
        // The base class registers first, so the test's factory is added to the player's own
        // rather than standing in for them.
        TestApplication::RegisterFactories(manager);
        auto* cameras = new FXBase::Factory();
        cameras->SetEffectQuery(&TestCameraQuery);
        // The factory is handed over here, and nothing in this class deletes it.
        AddFactory(manager, cameras);
    }
};

// A project with authors whose one layer is 3D: the root holds a camera
// for the first second and another for the two after it.
std::string CameraProjectScript()
{
    // Times are in hundredths of a second: the early camera's 0 to 100 is the first second, and
    // the late one's 100 to 300 the two after it. The ranges meet at 100 without a gap.
    const auto time = [](int start, int end) {
        return "<Time><Segment start=\"" + std::to_string(start) + "\" end=\"" + std::to_string(end) +
               "\" localOffset=\"0\" anchors=\"0\"/></Time>";
    };
    // The root's child links name the cameras by guid before the cameras appear in the text, so
    // the links can be resolved only once the later effects have been read. The guids here must
    // match the ones the test looks up.
    return "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
           "<Settings><Title value=\"Cameras\"/><ShowSetup value=\"0\"/><NetworkEnabled value=\"0\" port=\"0\"/>"
           "<AuthorData><Author name=\"Ann\"/><Author name=\"Bo\"/></AuthorData></Settings>\n"
           "<Scene name=\"One\" progress=\"0\" id=\"1\">\n"
           "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n" +
           time(0, 300) + "\n<Effect classId=\"" + FwdFX::FwdNodeHierarchy::kClassId +
           "\" name=\"3D Scene\" guid=\"ROOT-1\">" + time(0, 300) +
           "<CLS><ChildLink guid=\"CAM-EARLY\" subNodeId=\"\"/><ChildLink guid=\"CAM-LATE\" subNodeId=\"\"/></CLS>"
           "</Effect>\n<Effect classId=\"" + kTestCameraClassId +
           "\" name=\"Early\" guid=\"CAM-EARLY\" rect=\"0 0 130 22\">" + time(0, 100) +
           "</Effect>\n<Effect classId=\"" + kTestCameraClassId +
           "\" name=\"Late\" guid=\"CAM-LATE\" rect=\"200 0 330 22\">" + time(100, 300) +
           "</Effect>\n</Layer></Scene></Halvenmark>\n";
}

// Gives each test a temporary folder of its own and starts it from a clean process state. The
// render device instance and the fake's open switch are shared by the whole process, so a test
// that left either changed would disturb the ones after it.
class StartupTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        // A device left over from an earlier test would make start-up fail with
        // kErrorDeviceExists. The fatal check in SetUp skips the test's body in that case, so the
        // cause shows instead of its consequences.
        ASSERT_EQ(Core::BaseRenderDevice::GetInstance(), nullptr);
        FakeRenderDevice::s_openSucceeds = true;
    }
    // Set back here as well, since a fatal check can leave a test before its own reset is reached.
    void TearDown() override { FakeRenderDevice::s_openSucceeds = true; }

    // Writes the entries into an archive in the test's folder and returns its path. The archive
    // object is released on return, before a caller opens the file. Two archives in one test need
    // different names, or the second takes the path of the first.
    std::string WriteArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                             const std::string& password = "", const std::string& name = "show.zip")
    {
        const std::string path = m_folder / name;
        std::unique_ptr<Core::ZipUtils::ZipFile> archive;
        EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &archive, false));
        // Set before the first entry is added, so that it holds for all of them.
        archive->SetPassword(password);
        // This name is the entry's and hides the parameter of the same name, whose path has
        // already been built.
        for (const auto& [name, text] : entries)
            EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(archive.get(), text.data(), text.size(), name));
        return path;
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(StartupTest, EachFailureShowsItsMessageEndsWithMinusOneAndStopsThere)
{
    struct Case
    {
        const char* message;
        // Prepares the failure and returns the archive's path. It gets the application before it
        // runs, so a case can switch off just the step that is to fail.
        std::function<std::string(StartupTest&, TestApplication&)> arrange;
        // What must not have happened after the failing step.
        std::function<void(TestApplication&)> check;
    };
    const std::string script = ProjectScript("Show");
    // Declared outside the table because the device made by one case's arrange must still exist
    // when RunPlayer is called. The lambda reaches it by reference.
    std::unique_ptr<FakeRenderDevice> existing;
    // The cases follow the order of start-up: archive, script, device, window, opening the device,
    // document. Each check looks at the step just after the failing one, such as no window
    // requested when no device could be made.
    const Case cases[] = {
        {Application::kErrorOpenProject,
         [](StartupTest& t, TestApplication&) { return t.m_folder / "missing.zip"; },
         [](TestApplication& app) { EXPECT_EQ(app.m_factoryRegistrations, 0); }},
        {Application::kErrorOpenScript,
         [](StartupTest& t, TestApplication&) { return t.WriteArchive({{"other.txt", "x"}}); },
         [](TestApplication& app) { EXPECT_EQ(app.m_factoryRegistrations, 0); }},
        {Application::kErrorDeviceExists,
         [&](StartupTest& t, TestApplication&) {
             existing = std::make_unique<FakeRenderDevice>();
             return t.WriteArchive({{"Halvenmark.script", script}});
         },
         [](TestApplication& app) { EXPECT_EQ(app.m_windowsRequested, 0); }},
        {Application::kErrorNoDevice,
         [&](StartupTest& t, TestApplication& app) {
             // Without a device the window must not be asked for: the check expects no request, so
             // the device has to come first.
             app.m_factories = TestApplication::Factories::kNoDevice;
             return t.WriteArchive({{"Halvenmark.script", script}});
         },
         [](TestApplication& app) { EXPECT_EQ(app.m_windowsRequested, 0); }},
        {Application::kErrorWindow,
         [&](StartupTest& t, TestApplication& app) {
             // Here the device has been made but not opened: opening comes after the window, so
             // the count of opens stays 0.
             app.m_windowsWork = false;
             return t.WriteArchive({{"Halvenmark.script", script}});
         },
         [](TestApplication& app) { EXPECT_EQ(app.GetFakeDevice()->m_opens, 0); }},
        {Application::kErrorDeviceOpen,
         [&](StartupTest& t, TestApplication&) {
             // The switch is static because the device is made inside start-up, where the test has
             // no object to set it on beforehand.
             FakeRenderDevice::s_openSucceeds = false;
             return t.WriteArchive({{"Halvenmark.script", script}});
         },
         [](TestApplication& app) { EXPECT_EQ(app.GetSoundDevice(), nullptr); }},
        {Application::kErrorInvalidScript,
         [](StartupTest& t, TestApplication&) {
             // The entry exists and can be read, so opening the script succeeds, and the text is
             // refused only when the document is loaded. No step follows that one, so its own
             // check is empty.
             return t.WriteArchive({{"Halvenmark.script", "this is not a project"}});
         },
         [](TestApplication&) {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Outlives the application below, so reports made while it is being destroyed are captured
        // too.
        TestSupport::ReportCapture reports;
        {
            TestApplication app;
            const std::string archive = c.arrange(*this, app);
            CommandLine line("player +document " + archive);
            const int32_t exitCode = RunPlayer(app, line);
            EXPECT_EQ(exitCode, kStartupFailedExitCode);
            // A process's exit status keeps only the low eight bits on POSIX systems, so -1 is
            // seen there as 255.
            EXPECT_EQ(uint8_t(exitCode), 255);
            // The failure's own words first; what follows says what was tried.
            ASSERT_EQ(app.m_errors.size(), 1u);
            // Finding the text at position 0 means that the message starts with it, so the further
            // explanation may change without breaking this check.
            EXPECT_EQ(app.m_errors[0].rfind(c.message, 0), 0u) << app.m_errors[0];
            // One line for the operator, titled as the message box is.
            EXPECT_TRUE(reports.Contains(std::string("Quilm Application: ") + c.message));
            EXPECT_EQ(app.GetPlayerCount(), 0);
            EXPECT_FALSE(reports.Contains("Loading document completed."));
            c.check(app);
        }
        // The device goes only after the application has ended, and before the next case, which
        // would otherwise fail with kErrorDeviceExists instead of its own message.
        existing.reset();
        FakeRenderDevice::s_openSucceeds = true;
    }
}

// The number is checked against the loaded project: with one scene, 0 is the only valid value, so
// 9 is refused. The whole message is compared, including the singular "1 scene", and no player may
// be left behind.
TEST_F(StartupTest, MissingStartSceneFailsSayingHowManyScenesThereAre)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("Show")}});
    TestApplication app;
    CommandLine line("player +document " + archive + " +scene 9");
    EXPECT_EQ(RunPlayer(app, line), kStartupFailedExitCode);
    EXPECT_EQ(app.m_errors, std::vector<std::string>{
                                "There is no scene 9 in this project: it has 1 scene, which +scene counts from 0."});
    EXPECT_EQ(app.GetPlayerCount(), 0);
}

// Every way the archive can be wrong names the file tried, the problem and
// how to name another, once, and raises no report of the zip layer.
TEST_F(StartupTest, ArchiveProblemsSayWhichFileWasTriedAndHowToNameOne)
{
    struct Case
    {
        const char* name;
        // Writes what the case needs; answers the path tried.
        std::function<std::string(StartupTest&)> arrange;
        // Tells whether the path is passed with +document. If not, the player falls back on its
        // own program file, which that case writes as "player".
        bool named;
        const char* problem;
    };
    const Case cases[] = {
        {"missing", [](StartupTest& t) { return t.m_folder / "missing.zip"; }, true, "There is no file "},
        {"empty",
         [](StartupTest& t) {
             t.m_folder.Write("empty.zip", "");
             return t.m_folder / "empty.zip";
         },
         true, " is empty."},
        {"folder",
         [](StartupTest& t) {
             std::filesystem::create_directories(t.m_folder / "folder.zip");
             return t.m_folder / "folder.zip";
         },
         true, " is a folder, not a project archive."},
        {"text",
         [](StartupTest& t) {
             t.m_folder.Write("notes.zip", "not an archive");
             return t.m_folder / "notes.zip";
         },
         true, " is not a zip archive."},
        {"program without archive",
         [](StartupTest& t) {
             t.m_folder.Write("player", "a program with nothing appended");
             return t.m_folder / "player";
         },
         false, "No project archive is appended to "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture reports;
        TestApplication app;
        const std::string path = c.arrange(*this);
        // Set in every case but needed only by the last one. There the path returned by arrange is
        // the program's own, so the check that the message names the file tried works for both
        // kinds of case.
        app.SetProgramPath(m_folder / "player");
        const std::string line = c.named ? "player +document " + path : "player";
        EXPECT_EQ(RunPlayer(app, CommandLine(line)), kStartupFailedExitCode);
        ASSERT_EQ(app.m_errors.size(), 1u);
        const std::string& message = app.m_errors[0];
        // All these problems share one opening text, so the specific problem has to be looked for
        // further on in the same message.
        EXPECT_EQ(message.rfind(Application::kErrorOpenProject, 0), 0u) << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("Name a project archive with +document <file.zip>"), std::string::npos) << message;
        EXPECT_NE(message.find("player --help"), std::string::npos) << message;
        EXPECT_EQ(app.m_factoryRegistrations, 0);
        // A bad archive is the user's mistake and not a broken assumption in the program, so no
        // report may have the severity of an assertion.
        for (const TestSupport::CapturedReport& report : reports.Take())
            EXPECT_NE(report.severity, Core::Assert) << report.text;
    }
}

TEST_F(StartupTest, ScriptProblemsSayWhatIsWrongWithTheArchive)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        // Also decides how the archive is written: cases without options use the raw zip fixture,
        // and the one with a password uses WriteArchive with a different password from the one on
        // the command line.
        const char* options;
        const char* problem;
    };
    const Case cases[] = {
        {"no script", {{"other.txt", "x"}}, "", " holds no Halvenmark.script: it is not a project archive."},
        {"empty script", {{"Halvenmark.script", ""}}, "", " is empty."},
        {"other password",
         {{"Halvenmark.script", ProjectScript("Secret")}},
         " +password wrongpass0",
         " cannot be read: it is enciphered with another password"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string archive;
        if (std::string(c.options).empty())
        {
            archive = m_folder / "plain.zip";
            ASSERT_TRUE(TestSupport::WriteRawZip(archive, c.entries));
        }
        else
            archive = WriteArchive(c.entries, "k3y9z0q1w2");
        TestSupport::ReportCapture reports;
        TestApplication app;
        EXPECT_EQ(RunPlayer(app, CommandLine("player +document " + archive + c.options)), kStartupFailedExitCode);
        ASSERT_EQ(app.m_errors.size(), 1u);
        // The failure belongs to the script and not to the project: the archive itself opens, even
        // with the wrong password, and only reading the entry fails.
        EXPECT_EQ(app.m_errors[0].rfind(Application::kErrorOpenScript, 0), 0u) << app.m_errors[0];
        EXPECT_NE(app.m_errors[0].find(archive), std::string::npos) << app.m_errors[0];
        EXPECT_NE(app.m_errors[0].find(c.problem), std::string::npos) << app.m_errors[0];
        // The password the archive was written with must not show up in a report, even when
        // another one was tried.
        EXPECT_FALSE(reports.Contains("k3y9z0q1w2"));
    }
}

TEST_F(StartupTest, AutomatedTestingMakesItsFolderOrRefusesToStart)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("Show")}});
    {
        // A folder that is not there yet is made, with its parents.
        const std::string frames = m_folder / "frames/run1";
        TestApplication app;
        // Init alone makes the folder, before the project is opened, so a bad target is found
        // before anything else starts.
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +automatedtesting 3 " + frames)));
        EXPECT_TRUE(std::filesystem::is_directory(frames));
        EXPECT_TRUE(app.m_errors.empty());
    }
    // Without its values the run would never end: it is refused.
    for (const char* tail : {" +automatedtesting", " +automatedtesting 3"})
    {
        SCOPED_TRACE(tail);
        TestApplication app;
        EXPECT_EQ(RunPlayer(app, CommandLine("player +document " + archive + tail)), kStartupFailedExitCode);
        EXPECT_EQ(app.m_errors, std::vector<std::string>{std::string(Application::kErrorAutomatedTesting) + " " +
                                                         Application::kHintAutomatedTesting});
        EXPECT_EQ(app.m_factoryRegistrations, 0);
    }
    {
        // A file where the folder should be: refused, naming the folder.
        m_folder.Write("blocker", "x");
        // "blocker" is a plain file, so no folder can be made beneath it.
        const std::string frames = m_folder / "blocker/frames";
        TestApplication app;
        EXPECT_FALSE(app.Init(CommandLine("player +document " + archive + " +automatedtesting 3 " + frames)));
        ASSERT_EQ(app.m_errors.size(), 1u);
        EXPECT_NE(app.m_errors[0].find("\"" + frames + "\" cannot be made"), std::string::npos) << app.m_errors[0];
    }
}

TEST_F(StartupTest, AnOptionWithoutItsValueIsNamedAndDropped)
{
    TestApplication app;
    // Option names are matched without regard to case, but the notice repeats the name as it was
    // typed. The option before the faulty one still counts: windowed is set, while the width stays
    // at its default of 640. The result is a notice and not an error, so Init succeeds.
    ASSERT_TRUE(app.Init(CommandLine("player +windowed 1 +WIDTH")));
    EXPECT_EQ(app.m_notices,
              std::vector<std::string>{"+WIDTH has no value: it and the arguments after it are ignored."});
    EXPECT_TRUE(app.GetLaunchSettings().m_windowed);
    EXPECT_EQ(app.GetLaunchSettings().m_width, 640);
    EXPECT_TRUE(app.m_errors.empty());
}

TEST_F(StartupTest, HelpListsTheOptionsAndStartsNothing)
{
    // Several spellings are accepted, in either case, and also after other options. Asking for
    // help has an exit code of its own, so a script can tell it from a failed start.
    for (const char* ask : {"--help", "-h", "/?", "-HELP"})
    {
        SCOPED_TRACE(ask);
        TestApplication app;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunPlayer(app, CommandLine(std::string("player +windowed 1 ") + ask)), kHelpExitCode);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Usage: player [+option value]...", 0), 0u) << out;
        for (const char* option : {"+document FILE", "+automatedtesting N DIR", "+scene N", "Exit codes"})
            EXPECT_NE(out.find(option), std::string::npos) << option;
        EXPECT_EQ(app.m_factoryRegistrations, 0);
        EXPECT_TRUE(app.m_errors.empty());
    }
    // The value of an option is the option's, however it looks.
    TestApplication app;
    // Here "--help" stands where +password expects its value, so it is taken as the password and
    // not as a request for help.
    ASSERT_TRUE(app.Init(CommandLine("player +password --help")));
    EXPECT_FALSE(app.IsHelpRequested());
    EXPECT_EQ(app.GetArchivePassword(), "--help");
}

// Cross-referenced archives come from the same export as the project and
// open with its password, which no report names.
TEST_F(StartupTest, CrossReferencedArchivesOpenWithTheProjectPassword)
{
    const std::string password = "k3y9z0q1w2";
    // Named differently from the default "show.zip", which the main archive takes below.
    const std::string other = WriteArchive({{"Halvenmark.script", ProjectScript("Other")}}, password, "other.zip");
    std::string script = ProjectScript("Main");
    // Inserts just after the first line, which puts the reference inside the root element and
    // ahead of the settings.
    script.insert(script.find('\n') + 1,
                  "<XRefDocuments><XRefDocument filename=\"" + other + "\"/></XRefDocuments>\n");
    const std::string archive = WriteArchive({{"Halvenmark.script", script}}, password);
    TestSupport::ReportCapture reports;
    TestApplication app;
    ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +password " + password)));
    ASSERT_TRUE(app.OpenProject());
    ASSERT_TRUE(app.CreateRenderDevice());
    // The result is the number of the new player, by which FindPlayer finds it. It needs the
    // render device made just before, and the project opened before that.
    ASSERT_EQ(app.LoadDocument(), 1);
    FXBase::Document* document = app.FindPlayer(1)->GetDocument();
    ASSERT_EQ(document->GetXRefDocuments().size(), 1u);
    // The one scene shows that the other archive was really opened and read. An entry in the list
    // alone wouldn't prove it.
    EXPECT_EQ(document->GetXRefDocuments()[0]->GetNumScenes(), 1u);
    EXPECT_FALSE(reports.Contains("Loading XRef document"));
    EXPECT_FALSE(reports.Contains(password));
}

TEST_F(StartupTest, StartsUpToTheFirstFrameWithTheProjectSettings)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("Opening")}});
    TestApplication app;
    ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +windowed 1")));
    // Opening the project already reads its settings, so the title and the choice to show the
    // setup dialog are known before CreateRenderDevice, which depends on the latter.
    ASSERT_TRUE(app.OpenProject());
    EXPECT_EQ(app.GetLaunchSettings().m_windowTitle, "Opening");
    EXPECT_FALSE(app.GetLaunchSettings().m_showSetup);
    ASSERT_TRUE(app.CreateRenderDevice());
    EXPECT_EQ(app.m_setupShown, 0);
    EXPECT_EQ(app.GetFakeDevice()->m_opens, 1);
    // The +windowed option has to travel from the command line through the launch settings into
    // the settings the device is opened with.
    EXPECT_TRUE(app.GetFakeDevice()->m_settings.m_fullscreen == false);
    EXPECT_EQ(app.LoadDocument(), 1);
    DocumentPlayer* player = app.FindPlayer(1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetSceneLength(), 300.0);
}

TEST_F(StartupTest, TheProjectsNdiSettingsReachTheDevicesHandler)
{
    struct Case
    {
        const char* what;
        // Goes in just before the closing Settings tag. With nothing inserted, the handler shows
        // the default sender name and doesn't send.
        const char* element;
        bool sending;
        const char* name;
    };
    const Case cases[] = {
        {"none in the project", "", false, "Quilm NDI Sender"},
        {"sending under a name", "<NdiSettings senderEnabled=\"1\" senderName=\"Front of House\" />", true,
         "Front of House"},
        {"named but off", "<NdiSettings senderEnabled=\"0\" senderName=\"Spare\" />", false, "Spare"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string script = ProjectScript("Ndi");
        script.insert(script.find("</Settings>"), c.element);
        const std::string archive = WriteArchive({{"Halvenmark.script", script}});
        TestApplication app;
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +windowed 1")));
        ASSERT_TRUE(app.OpenProject());
        ASSERT_TRUE(app.CreateRenderDevice());
        // The handler belongs to the device, which stays the same while the document loads, so the
        // reference can be used for both rounds of checks.
        D3D11::NDIHandler& handler = app.GetFakeDevice()->m_ndiHandler;
        // The settings are already there once the device has been made, before any document is
        // loaded. A name is kept even when sending is off, as the "Spare" case shows.
        EXPECT_EQ(handler.m_sendingEnabled != 0, c.sending);
        EXPECT_EQ(handler.m_senderName, c.name);
        // Loading the document keeps them.
        EXPECT_EQ(app.LoadDocument(), 1);
        EXPECT_EQ(handler.m_sendingEnabled != 0, c.sending);
        EXPECT_EQ(handler.m_senderName, c.name);
    }
}

TEST_F(StartupTest, ThePlayersSoundDeviceIsTheProcessDeviceAndTheDebugLogNamesItsDevices)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("Sound")}});
    // Kept outside the inner block, so that it also hears what is reported while the application
    // and its sound device go away.
    TestSupport::ReportCapture reports;
    {
        TestApplication app;
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +windowed 1")));
        ASSERT_TRUE(app.OpenProject());
        ASSERT_TRUE(app.CreateRenderDevice());
        FXBase::SoundDevice* device = app.GetSoundDevice();
        ASSERT_NE(device, nullptr);
        // The global pointer, the current device and the application's own must be one object,
        // since code elsewhere reaches the device through either of the first two.
        EXPECT_EQ(Core::g_soundDevice, device);
        EXPECT_EQ(FXBase::SoundDevice::GetCurrent(), device);
        // The dummy driver's output opened as the default device, capture on
        // the default endpoint, no ASIO here.
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(device->m_playbackDeviceNumber, 1);
        EXPECT_EQ(device->m_captureDeviceNumber, 1);
        EXPECT_EQ(device->m_asioCaptureDeviceNumber, 0);
        EXPECT_GT(device->GetLatency(), 0.0f);

        Fwd::DebugTextNode node;
        // In this mode the node builds one line for each kind of device, in the order playback,
        // capture, ASIO. A kind without a device still gets its line, with nothing after the
        // label.
        node.m_logMode = Fwd::DebugTextNode::kModeDevices;
        const std::vector<Fwd::DebugTextNode::Line> lines = node.BuildLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, "Audio Playback Device: Default");
        // The capture endpoint's own name (the dummy driver's one endpoint).
        ASSERT_FALSE(device->m_captureDeviceName.empty());
        EXPECT_EQ(lines[1].text, "Audio Capture Device: " + device->m_captureDeviceName);
        EXPECT_EQ(lines[2].text, "ASIO Capture Device: ");

        // The capture source is open: a Capture Sound node asking for any
        // device keeps it.
        FXBase::Sound* source = device->m_captureSource;
        ASSERT_NE(source, nullptr);
        // There is no device 1000, yet the call succeeds: while a source is open, a request is
        // accepted without being followed, and the number stays 1.
        EXPECT_TRUE(device->SetCaptureDevice(1000));
        EXPECT_TRUE(device->SetCaptureDevice(0));
        EXPECT_EQ(device->m_captureDeviceNumber, 1);
        FXBase::CaptureSound capture;
        EXPECT_TRUE(capture.Initialise());
        EXPECT_EQ(device->m_captureDeviceNumber, 1);
        // The same pointer as before, so initialising the node didn't close the source and open
        // another.
        EXPECT_EQ(device->m_captureSource, source);
    }
    // Made once, and gone with the application.
    EXPECT_FALSE(reports.Contains("soundDevice singleton allready initialised"));
    // The global must be cleared when the application ends, or it would point to a destroyed
    // device.
    EXPECT_EQ(Core::g_soundDevice, nullptr);
}

TEST_F(StartupTest, ASavedDocumentWinsOnlyWhenItIsAWholeProject)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("FromArchive")}});
    struct Case
    {
        const char* saved;
        const char* title;
    };
    // The table below holds only pointers into this text and the torn one, so both must live as
    // long as the loop runs.
    const std::string whole = ProjectScript("FromSavedFile");
    // The first half already contains the title but not the closing root tag. A reader that took
    // the title without checking for a whole project would show "FromSavedFile" here.
    const std::string torn = whole.substr(0, whole.size() / 2);
    const Case cases[] = {
        {whole.c_str(), "FromSavedFile"},
        {torn.c_str(), "FromArchive"},
        {"", "FromArchive"},
        {"<Other/>", "FromArchive"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        m_folder.Write("savedDocument.script", c.saved);
        TestApplication app;
        // The saved document is looked for beside the program, so the program's path must be set
        // to this folder before the project is opened.
        app.SetProgramPath(m_folder / "player");
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive)));
        ASSERT_TRUE(app.OpenProject());
        EXPECT_EQ(app.GetLaunchSettings().m_windowTitle, c.title);
    }
}

// What killed saves left beside the saved document goes at start-up: only
// names of the save's own temporary files, never the document or a name
// that merely looks like theirs.
TEST_F(StartupTest, StartUpRemovesOnlyTheLeftoversOfKilledSaves)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("FromArchive")}});
    m_folder.Write("savedDocument.script", ProjectScript("FromSavedFile"));
    struct Case
    {
        const char* name;
        bool removed;
    };
    // A leftover is the saved document's name, a dot and exactly eight characters in lower case.
    // The other names each break one part of that pattern: the letters' case, the length, the
    // suffix or the name before it.
    const Case cases[] = {
        {"savedDocument.script.abcd1234", true},
        {"savedDocument.script.0a1b2c3d", true},
        {"savedDocument.script.ABCD1234", false},  // never made in upper case
        {"savedDocument.script.abcd12345", false}, // one too long
        {"savedDocument.script.abc1234", false},   // one too short
        {"savedDocument.script.bak", false},
        {"mySavedDocument.script.abcd1234", false},
        {"notes.txt.abcd1234", false},
    };
    for (const Case& c : cases)
        m_folder.Write(c.name, c.name);

    TestApplication app;
    app.SetProgramPath(m_folder / "player");
    ASSERT_TRUE(app.Init(CommandLine("player +document " + archive)));
    ASSERT_TRUE(app.OpenProject());
    // The saved document's title shows that the document itself survived the removal and was still
    // the one read.
    EXPECT_EQ(app.GetLaunchSettings().m_windowTitle, "FromSavedFile");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(m_folder / c.name), !c.removed);
        if (!c.removed)
        {
            // Each file was written with its own name as its content, so this shows that a file
            // left alone wasn't changed either.
            EXPECT_EQ(TestSupport::TempFolder::Read(m_folder / c.name), c.name);
        }
    }
}

TEST_F(StartupTest, APlayedProjectKeepsItsAuthorsAndLooksThroughTheCameraAtTheEditTime)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", CameraProjectScript()}});
    CameraProjectApplication app;
    app.SetProgramPath(m_folder / "player");
    ASSERT_TRUE(app.Init(CommandLine("player +document " + archive)));
    ASSERT_TRUE(app.OpenProject());
    // This application uses the player's real factories, so a fake device is handed over directly
    // in place of calling CreateRenderDevice. It must be there before the document is loaded.
    app.AdoptRenderDevice(new FakeRenderDevice());
    ASSERT_EQ(app.LoadDocument(), 1);
    DocumentPlayer* player = app.FindPlayer(1);
    ASSERT_NE(player, nullptr);
    FXBase::Document* document = player->GetDocument();
    FXBase::Layer* layer = document->GetScene(0)->GetLayer(0);
    auto* root = dynamic_cast<FXBase::BaseRootNode*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    // The two Author elements of the settings reach the root as one text, joined with a comma and
    // a space.
    EXPECT_EQ(root->FindProperty("Information", "Creators")->GetValueString(), "Ann, Bo");
    // The root starts out on the playing camera, which is what makes the current camera follow the
    // time in the checks below.
    EXPECT_EQ(root->GetCurrentCameraIndex(), FXBase::BaseRootNode::kPlayingCamera);

    // The first frame gives the engine scene its cameras and their ranges.
    player->RenderFrame();
    // The played frame reached the scene's frame loop through the root's
    // PostRender: the context counted it and handed it the shared manager.
    auto* engineRoot = dynamic_cast<FwdFX::FwdNodeHierarchy*>(root);
    ASSERT_NE(engineRoot, nullptr);
    // One frame was rendered, so the count is 1. A frame that never reached the engine's scene
    // would leave it lower.
    EXPECT_EQ(engineRoot->GetFwdRenderContext().m_frameCounter, 1u);
    EXPECT_NE(engineRoot->GetFwdRenderContext().m_renderManager, nullptr);
    EXPECT_EQ(engineRoot->GetFwdRenderContext().m_renderManager, engineRoot->GetScene().GetRenderManager());
    FXBase::Node* early = layer->FindNodeByGuid("CAM-EARLY");
    FXBase::Node* late = layer->FindNodeByGuid("CAM-LATE");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    struct Case
    {
        int32_t editTime;
        FXBase::Node* camera;
    };
    // Time 50 lies in the early camera's 0 to 100, and 150 and 250 lie in the late one's 100 to
    // 300. Going back to 0 at the end shows that the choice depends on the time alone and not on
    // the camera chosen last.
    for (const Case& c : {Case{50, early}, Case{150, late}, Case{250, late}, Case{0, early}})
    {
        SCOPED_TRACE(c.editTime);
        // No frame is rendered in between: the camera is worked out from the edit time when it is
        // asked for. It is the engine's camera and not the document's node, hence the comparison
        // with GetEngineNode.
        document->m_editTime = c.editTime;
        EXPECT_EQ(root->GetCurrentCamera(), c.camera->GetEngineNode());
    }

    // Saved again, the project still names its authors, in the settings and
    // in the root's "Creators".
    ASSERT_TRUE(app.SaveDocument());
    const std::string saved = TestSupport::TempFolder::Read(m_folder / "savedDocument.script");
    // The space before the slash is the writer's own form and isn't in the text the project was
    // loaded from, so the element was written anew.
    EXPECT_NE(saved.find("<Author name=\"Ann\" />"), std::string::npos);
    EXPECT_NE(saved.find("<Author name=\"Bo\" />"), std::string::npos);
    // Many properties have a value attribute, so the search for it starts at this property's name
    // and takes the first one after it.
    const size_t creators = saved.find("name=\"Creators\"");
    ASSERT_NE(creators, std::string::npos);
    const std::string value = "value=\"Ann, Bo\"";
    EXPECT_EQ(saved.compare(saved.find("value=\"", creators), value.size(), value), 0);
}

TEST_F(StartupTest, SetupDialogExitEndsStartUpSilently)
{
    std::string script = ProjectScript("Show");
    // 22 is the length of the element being replaced, so the edit covers exactly that element. The
    // two texts must be changed together with ProjectScript.
    script.replace(script.find("<ShowSetup value=\"0\"/>"), 22, "<ShowSetup value=\"1\"/>");
    const std::string archive = WriteArchive({{"Halvenmark.script", script}});
    TestApplication app;
    // Stands for leaving the dialog by its exit. Start-up then ends with the failure code but
    // without an error, since the user chose to stop, and no window has been requested yet.
    app.m_setupResult = 2;
    EXPECT_EQ(RunPlayer(app, CommandLine("player +document " + archive)), kStartupFailedExitCode);
    EXPECT_EQ(app.m_setupShown, 1);
    EXPECT_TRUE(app.m_errors.empty());
    EXPECT_EQ(app.m_windowsRequested, 0);
}

TEST_F(StartupTest, WithoutDocumentTheProgramItselfIsTheArchiveAndIsNeverDeleted)
{
    const std::string archive = WriteArchive({{"Halvenmark.script", ProjectScript("Appended")}});
    const std::string program = m_folder / "player";
    // The copy makes the program file itself a readable archive, which is what the player falls
    // back on when no +document is given.
    std::filesystem::copy_file(archive, program);
    {
        TestApplication app;
        app.SetProgramPath(program);
        ASSERT_TRUE(app.Init(CommandLine("player +deleteSource 1")));
        EXPECT_EQ(app.GetLaunchSettings().m_archivePath, program);
        ASSERT_TRUE(app.OpenProject());
        EXPECT_EQ(app.GetLaunchSettings().m_windowTitle, "Appended");
        // The source is deleted at shutdown, so Shutdown is called before looking at the files.
        app.Shutdown();
    }
    EXPECT_TRUE(std::filesystem::exists(program));
    {
        // Named with +document, the archive goes at shutdown when asked.
        TestApplication app;
        app.SetProgramPath(program);
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + " +deleteSource 1")));
        ASSERT_TRUE(app.OpenProject());
        app.Shutdown();
    }
    EXPECT_FALSE(std::filesystem::exists(archive));
    {
        // Even named with +document, the program's own file stays.
        TestApplication app;
        app.SetProgramPath(program);
        // Both conditions for deleting are met here, a named archive and the option, so only the
        // comparison with the program's own path keeps the file.
        ASSERT_TRUE(app.Init(CommandLine("player +document " + program + " +deleteSource 1")));
        ASSERT_TRUE(app.OpenProject());
        app.Shutdown();
    }
    EXPECT_TRUE(std::filesystem::exists(program));
}

TEST_F(StartupTest, EncipheredArchiveOpensOnlyWithItsPassword)
{
    const std::string archive =
        WriteArchive({{"Halvenmark.script", ProjectScript("Secret")}}, "k3y9z0q1w2");
    struct Case
    {
        const char* options;
        bool opens;
    };
    // The last case gives the right password and then takes it back with +nopassword, so the
    // archive stays closed.
    const Case cases[] = {
        {" +password k3y9z0q1w2", true},
        {" +password wrongpass0", false},
        {" +password k3y9z0q1w2 +nopassword", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        TestSupport::ReportCapture reports;
        TestApplication app;
        // Init succeeds even with a wrong password, because the password is first put to use when
        // the project is opened.
        ASSERT_TRUE(app.Init(CommandLine("player +document " + archive + c.options)));
        EXPECT_EQ(app.OpenProject(), c.opens);
        if (!c.opens)
        {
            ASSERT_EQ(app.m_errors.size(), 1u);
            EXPECT_EQ(app.m_errors[0].rfind(Application::kErrorOpenScript, 0), 0u) << app.m_errors[0];
        }
        // The password is a secret: no report names it.
        EXPECT_FALSE(reports.Contains("k3y9z0q1w2"));
    }
}

TEST_F(StartupTest, LogFileOptionAppendsEachReportAsALine)
{
    const std::string log = m_folder / "player.log";
    // Earlier content must survive, so the log has to be opened for appending. Its line ends are
    // CR LF, like those of the lines added later.
    m_folder.Write("player.log", "earlier\r\n");
    {
        TestApplication app;
        // Init is enough to start the log, and no project is needed. The comparison at the end
        // covers the whole file, so Init must not report anything of its own after opening it.
        ASSERT_TRUE(app.Init(CommandLine("player +logfile " + log)));
        HM_INFO() << "first line";
        HM_WARNING() << "second line";
    }
    HM_INFO() << "after the application ended";
    // The two lines hold only their text, with nothing to tell the information from the warning.
    // The third report is missing because logging to the file ends with the application.
    EXPECT_EQ(TestSupport::TempFolder::Read(log), "earlier\r\nfirst line\r\nsecond line\r\n");
}

} // namespace
} // namespace Halvenmark::FXApplication
