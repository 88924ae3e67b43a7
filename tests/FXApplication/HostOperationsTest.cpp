// What a host drives directly: saving the document beside the program, and
// closing and rendering players by id.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "Core/System/ZipUtils.h"
#include "FXBase/Application/Document.h"
#include "Platform/Window/NativeWindow.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::TestApplication;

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

} // namespace
} // namespace Halvenmark::FXApplication
