// What an operator reads from the built player on a terminal: the list of
// options, one clear message for each way start-up can fail and the exit
// code that goes with it, and how to stop a run that shows nothing.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FXApplication/PlayerProcess.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

using Testing::PlayerProcess;

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Reports meant for developers: a source position and a severity.
void ExpectNoDeveloperReports(const std::string& errors)
{
    EXPECT_EQ(errors.find("ASSERT:"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("WARNING:"), std::string::npos) << errors;
}

TEST(PlayerMessagesGLTest, HelpListsTheOptionsOnStandardOutput)
{
    PlayerProcess player(HM_PLAYER_PATH, {"--help"});
    ASSERT_TRUE(player.IsRunning());
    EXPECT_EQ(player.Finish(), 0);
    EXPECT_EQ(player.Output().rfind("Usage: quilm-player [+option value]...", 0), 0u) << player.Output();
    EXPECT_NE(player.Output().find("+document FILE"), std::string::npos);
    EXPECT_EQ(player.Errors(), "");
}

TEST(PlayerMessagesGLTest, EachArchiveProblemIsSaidOnceWithTheFileAndHowToNameOne)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    folder.Write("empty.zip", "");
    folder.Write("notes.zip", "not an archive");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string file;
        std::string problem;
    };
    const Case cases[] = {
        {{}, HM_PLAYER_PATH, "No project archive is appended to "},
        {{"+document", folder / "missing.zip"}, folder / "missing.zip", "There is no file "},
        {{"+document", folder / "empty.zip"}, folder / "empty.zip", " is empty."},
        {{"+document", folder / "notes.zip"}, folder / "notes.zip", " is not a zip archive."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        PlayerProcess player(HM_PLAYER_PATH, c.arguments);
        ASSERT_TRUE(player.IsRunning());
        EXPECT_EQ(player.Finish(), 255);
        const std::string& errors = player.Errors();
        EXPECT_EQ(CountOf(errors, "Unable to open project file."), 1u) << errors;
        EXPECT_NE(errors.find(c.problem), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.file), std::string::npos) << errors;
        EXPECT_NE(errors.find("Name a project archive with +document <file.zip>"), std::string::npos) << errors;
        ExpectNoDeveloperReports(errors);
    }
}

TEST(PlayerMessagesGLTest, AStartSceneThatIsNotThereIsNamed)
{
    PlayerProcess player(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+scene", "99"});
    ASSERT_TRUE(player.IsRunning());
    EXPECT_EQ(player.Finish(), 255);
    EXPECT_EQ(CountOf(player.Errors(), "There is no scene 99 in this project: it has 1 scene"), 1u)
        << player.Errors();
}

TEST(PlayerMessagesGLTest, AutomatedTestingWithoutItsFolderIsRefused)
{
    PlayerProcess player(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "3"});
    ASSERT_TRUE(player.IsRunning());
    EXPECT_EQ(player.Finish(), 255);
    EXPECT_EQ(CountOf(player.Errors(), "+automatedtesting <frame> <folder>"), 1u) << player.Errors();
}

// Off-screen and unattended, the player says that nothing is shown and how
// to stop; Ctrl+C ends it in order, and its log says each thing once.
TEST(PlayerMessagesGLTest, AnOffScreenRunSaysHowToStopItAndStopsOnInterrupt)
{
    PlayerProcess player(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE});
    ASSERT_TRUE(player.IsRunning());
    ASSERT_TRUE(player.WaitForError("Stop with Ctrl+C")) << player.Errors();
    player.Signal(SIGINT);
    EXPECT_EQ(player.Finish(), 0);
    const std::string& errors = player.Errors();
    EXPECT_EQ(CountOf(errors, "Playing off-screen: there is no display"), 1u) << errors;
    EXPECT_EQ(errors.find("User aborted"), std::string::npos) << errors;
    EXPECT_EQ(CountOf(errors, "Loading document completed."), 1u) << errors;
    EXPECT_EQ(CountOf(errors, "RenderDevice.Close Completed."), 1u) << errors;
    ExpectNoDeveloperReports(errors);
}

} // namespace
} // namespace Halvenmark::FXApplication
