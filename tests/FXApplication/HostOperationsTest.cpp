// What a host drives directly: saving the document beside the program, and
// closing and rendering players by id.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FXApplication/ApplicationTestSupport.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXBase/Application/Document.h"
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

} // namespace
} // namespace Halvenmark::FXApplication
