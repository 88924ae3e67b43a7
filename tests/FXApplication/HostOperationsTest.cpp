// What a host drives directly: saving the document beside the program, and
// closing and rendering players by id.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "Core/File/AtomicFile.h"
#include "Core/System/NatNetManager.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Document/Document.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/NamedTemporaries.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::TestApplication;

// How a save run in a child process ended.
enum SaveOutcome
{
    kSaved = 10,
    kFailedAndReported = 11,
    kFailedSilently = 12,
};

// Saves the current document under a file-size limit far below its size,
// with SIGXFSZ at its default as a fresh process has it, and ends the
// (child) process with the outcome. With `startUp`, the player's first
// start-up step runs before.
[[noreturn]] void SaveUnderFileSizeLimit(Testing::TestApplication& app, bool startUp)
{
    ::signal(SIGXFSZ, SIG_DFL);
    if (startUp)
        (void)app.Init(CommandLine("player"));
    struct rlimit limit = {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(1);
    TestSupport::ReportCapture reports;
    const bool saved = app.SaveDocument();
    const bool reported = reports.Contains("unable to save file") && reports.Contains(std::strerror(EFBIG));
    ::_exit(saved ? kSaved : reported ? kFailedAndReported : kFailedSilently);
}

class HostOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        m_app.SetProgramPath(m_folder / "player");
        m_document.Initialise();
        FXBase::Document::SetCurrent(&m_document);
    }
    void TearDown() override { FXBase::Document::SetCurrent(nullptr); }

    // Every name in the folder but the saved document's.
    std::vector<std::string> OtherEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
            if (entry.path().filename() != "savedDocument.script")
                names.push_back(entry.path().filename());
        return names;
    }

    TestSupport::TempFolder m_folder;
    TestApplication m_app;
    FXBase::Document m_document;
};

TEST_F(HostOperationsTest, SavesADocumentLargerThanFourMebibytes)
{
    // The title alone outgrows any fixed save buffer.
    m_document.GetSettings().m_title = std::string(5 * 1024 * 1024, 'T');
    ASSERT_TRUE(m_app.SaveDocument());
    const std::string saved = TestSupport::TempFolder::Read(m_folder / "savedDocument.script");
    EXPECT_GT(saved.size(), size_t(5 * 1024 * 1024));
    EXPECT_EQ(saved.compare(0, 10, "<Halvenmar"), 0);
    EXPECT_NE(saved.find("</Halvenmark>"), std::string::npos);
}

TEST_F(HostOperationsTest, ASaveKilledBeforeItsRenameLeavesTheOldFile)
{
    const std::string path = m_folder.Write("savedDocument.script", "the earlier save");
    m_document.GetSettings().m_title = "New";
    m_app.m_beforeRename = [] { _exit(9); };
    EXPECT_EXIT(m_app.SaveDocument(), ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "the earlier save");
    // A save that completes replaces it.
    m_app.m_beforeRename = nullptr;
    ASSERT_TRUE(m_app.SaveDocument());
    EXPECT_NE(TestSupport::TempFolder::Read(path).find("New"), std::string::npos);
}

// The file-size limit ends a process that writes past it, unless the
// signal is ignored; the player's start-up ignores it, so the save fails,
// says so, and the earlier file stays.
TEST_F(HostOperationsTest, ASaveAtTheFileSizeLimitFailsWithAReportAndKeepsTheOldFile)
{
    const std::string path = m_folder.Write("savedDocument.script", "the earlier save");
    m_document.GetSettings().m_title = std::string(64 * 1024, 'T');

    // Without the start-up the limit kills the saving process mid-write;
    // its file had no name yet, so nothing of it is left.
    EXPECT_EXIT(SaveUnderFileSizeLimit(m_app, false), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "the earlier save");
    EXPECT_EQ(OtherEntries(), std::vector<std::string>{});
    // Where temporary files have names, the killed save leaves its own.
    {
        const TestSupport::NamedTemporaries named;
        EXPECT_EXIT(SaveUnderFileSizeLimit(m_app, false), ::testing::KilledBySignal(SIGXFSZ), "");
    }
    EXPECT_EQ(OtherEntries().size(), 1u);

    EXPECT_EXIT(SaveUnderFileSizeLimit(m_app, true), ::testing::ExitedWithCode(kFailedAndReported), "");
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "the earlier save");
    // Neither its own temporary file nor the killed one's is left.
    EXPECT_EQ(OtherEntries(), std::vector<std::string>{});
}

// Until it is whole the save's file has no entry in the folder: a save
// killed after writing everything, just before naming it, leaves nothing.
TEST_F(HostOperationsTest, ASaveKilledBeforeItsRenameLeavesNothingBesideTheDocument)
{
    m_folder.Write("savedDocument.script", "the earlier save");
    m_document.GetSettings().m_title = std::string(64 * 1024, 'K');
    m_app.m_beforeRename = [this] { _exit(OtherEntries().empty() ? 9 : 8); };
    EXPECT_EXIT(m_app.SaveDocument(), ::testing::ExitedWithCode(9), "") << "the file had a name during the save";
    EXPECT_EQ(OtherEntries(), std::vector<std::string>{});
    EXPECT_EQ(TestSupport::TempFolder::Read(m_folder / "savedDocument.script"), "the earlier save");
}

// Where temporary files have names, a save killed between writing and
// naming leaves its own; the next save removes it, and nothing else.
TEST_F(HostOperationsTest, TheNextSaveRemovesWhatKilledSavesLeft)
{
    const TestSupport::NamedTemporaries named;
    m_document.GetSettings().m_title = "Killed";
    m_app.m_beforeRename = [] { _exit(9); };
    std::vector<std::string> previous;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EXIT(m_app.SaveDocument(), ::testing::ExitedWithCode(9), "");
        // Each killed save removed the one before it, and left its own.
        const std::vector<std::string> left = OtherEntries();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].size(), std::strlen("savedDocument.script.") + Core::AtomicFile::kSuffixLength);
        EXPECT_NE(left, previous);
        previous = left;
    }

    const char* kOthers[] = {"savedDocument.script.bak", "savedDocument.script.abcd12345",
                             "savedDocument.scrip.abcd1234", "notes.txt.abcd1234"};
    for (const char* name : kOthers)
        m_folder.Write(name, name);
    std::vector<std::string> expected(std::begin(kOthers), std::end(kOthers));
    m_app.m_beforeRename = nullptr;
    m_document.GetSettings().m_title = "Saved";
    ASSERT_TRUE(m_app.SaveDocument());

    std::vector<std::string> left = OtherEntries();
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const char* name : kOthers)
        EXPECT_EQ(TestSupport::TempFolder::Read(m_folder / name), name);
    EXPECT_NE(TestSupport::TempFolder::Read(m_folder / "savedDocument.script").find("Saved"), std::string::npos);
}

TEST_F(HostOperationsTest, WithoutACurrentDocumentNothingIsSaved)
{
    FXBase::Document::SetCurrent(nullptr);
    EXPECT_FALSE(m_app.SaveDocument());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "savedDocument.script"));
}

TEST_F(HostOperationsTest, PlayersAreClosedAndRenderedById)
{
    EXPECT_FALSE(m_app.RenderPlayer(1)); // no device
    m_app.AdoptRenderDevice(new Testing::FakeRenderDevice());
    EXPECT_FALSE(m_app.RenderPlayer(1));
    EXPECT_FALSE(m_app.ClosePlayer(1));
    EXPECT_TRUE(m_app.FlushRenderTargetCache());
}

TEST_F(HostOperationsTest, AHostsDeviceAndBackBufferCarryThePlayersFrames)
{
    auto* texture = reinterpret_cast<Platform::Gpu::Texture2D*>(uintptr_t(0x1000));
    EXPECT_TRUE(m_app.SetExternalBackBuffer(texture, nullptr)); // nothing to forward to yet
    EXPECT_FALSE(m_app.RenderPlayerToBackBuffer(texture, 1));
    // Without the project's factories there is no device to make.
    EXPECT_FALSE(m_app.CreateRenderDeviceOnDevice(nullptr, nullptr));
    EXPECT_EQ(m_app.m_errors, std::vector<std::string>{Application::kErrorNoDevice});

    const std::string script =
        "<Halvenmark version=\"1\" isCompiledProject=\"0\" build=\"\">\n"
        "<Settings><ShowSetup value=\"0\"/><NetworkEnabled value=\"0\" port=\"0\"/></Settings>\n"
        "<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
        "<Layer name=\"L\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"G-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"300\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "</Layer></Scene></Halvenmark>\n";
    const std::string archive = m_folder / "show.zip";
    {
        std::unique_ptr<Core::ZipUtils::ZipFile> zip;
        ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(archive, &zip, false));
        ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(), "Halvenmark.script"));
    }
    FXBase::Document::SetCurrent(nullptr);
    TestApplication host;
    ASSERT_TRUE(host.Init(CommandLine("host +document " + archive)));
    ASSERT_TRUE(host.OpenProject());
    ASSERT_TRUE(host.CreateRenderDeviceOnDevice(nullptr, nullptr));
    EXPECT_FALSE(host.CreateRenderDeviceOnDevice(nullptr, nullptr));
    EXPECT_EQ(host.m_errors, std::vector<std::string>{Application::kErrorDeviceExists});
    ASSERT_EQ(host.LoadDocument(), 1);
    Testing::FakeRenderDevice* device = host.GetFakeDevice();
    ASSERT_TRUE(host.RenderPlayerToBackBuffer(texture, 1));
    EXPECT_EQ(device->m_externalBackBuffer, texture);
    EXPECT_EQ(device->m_externalFrames, 1);
    EXPECT_EQ(device->m_externalFramesEnded, 1);
    EXPECT_EQ(host.FindPlayer(1)->GetFrameCounter(), 1u);
    EXPECT_FALSE(host.RenderPlayerToTarget(texture, nullptr, 7));
    EXPECT_EQ(device->m_externalFramesEnded, 2);
    EXPECT_TRUE(host.ClosePlayer(1));
    EXPECT_FALSE(host.RenderPlayer(1));
    EXPECT_EQ(host.GetPlayerCount(), 0);
}

TEST(HostOperationsWindowTest, PrimaryMonitorIsTheDisplayAtTheDesktopOrigin)
{
    TestApplication app;
    const int32_t count = Platform::GetDisplayCount();
    const int32_t primary = app.GetPrimaryMonitor();
    if (count == 0)
    {
        EXPECT_EQ(primary, -1);
        return;
    }
    ASSERT_GE(primary, 0);
    ASSERT_LT(primary, count);
    const Platform::Rect rect = Platform::GetDisplayRect(primary);
    EXPECT_TRUE(rect.left <= 0 && 0 < rect.right && rect.top <= 0 && 0 < rect.bottom)
        << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom;
}

// The player holds the process's motion-capture client for its whole run
// and never initialises it, so the frame start never publishes through it.
TEST(HostOperationsMotionCaptureTest, TheApplicationHoldsAnIdleNatNetManager)
{
    EXPECT_EQ(Core::NatNetManager::GetInstance(), nullptr);
    {
        TestApplication app;
        const Core::NatNetManager* manager = Core::NatNetManager::GetInstance();
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(manager->IsInitialised());
    }
    EXPECT_EQ(Core::NatNetManager::GetInstance(), nullptr);
}

} // namespace
} // namespace Halvenmark::FXApplication
