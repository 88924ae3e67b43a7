// Splitting the command line and reading the + options into the launch
// settings, with the project settings that override them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FXApplication/CommandLine.h"
#include "FXApplication/LaunchSettings.h"
#include "FXBase/Document/Settings.h"

namespace Halvenmark::FXApplication {
namespace {

// Goes through GetCount and Get, so a case passes only when the number of arguments, their order
// and their text all match.
std::vector<std::string> Split(const std::string& text)
{
    CommandLine line(text);
    std::vector<std::string> out;
    for (int i = 0; i < line.GetCount(); ++i)
        out.push_back(line.Get(i));
    return out;
}

TEST(CommandLineTest, SplitsAtWhiteSpaceAndKeepsQuotedArgumentsWhole)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> arguments;
    };
    // The program's own name stays in the list as argument 0, and runs of spaces or tabs between
    // arguments add no empty entries.
    const Case cases[] = {
        {"player.exe +scene 2", {"player.exe", "+scene", "2"}},
        {"  player.exe\t +scene   2  ", {"player.exe", "+scene", "2"}},
        {"player.exe +document \"C:\\My Shows\\opening night.zip\" +scene 1",
         {"player.exe", "+document", "C:\\My Shows\\opening night.zip", "+scene", "1"}},
        // A quote not followed by white space belongs to the argument.
        {"p \"a\"b c\" d", {"p", "a\"b c", "d"}},
        // An unclosed quote runs to the end; a closing quote at the end is cut.
        {"p \"open to the end", {"p", "open to the end"}},
        {"p \"closed\"", {"p", "closed"}},
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text), c.arguments);
    }
}

// What one parse leaves behind. The password starts out non-empty so that a test can tell an
// option that clears it from one that never touched it.
struct Parsed
{
    LaunchSettings launch;
    std::string password = "default123";
    std::string logFile;
    bool result = false;
};

// Each text begins with a word in the program name's place, ahead of the options. The settings
// come back even when parsing fails, so a test can look at what was read before the failure.
Parsed Parse(const std::string& text)
{
    Parsed parsed;
    CommandLine line(text);
    parsed.result = parsed.launch.Parse(line, parsed.password, parsed.logFile);
    return parsed;
}

TEST(CommandLineTest, OptionNamesIgnoreCase)
{
    for (const char* text : {"p +windowed 1", "p +WINDOWED 1", "p +WinDowed 1"})
    {
        SCOPED_TRACE(text);
        const Parsed parsed = Parse(text);
        EXPECT_TRUE(parsed.result);
        EXPECT_TRUE(parsed.launch.m_windowed);
    }
    EXPECT_TRUE(Parse("p +DeleteSource 1 +DEBUG 1").launch.m_deleteSource);
}

TEST(CommandLineTest, MissingValueStopsParsingAndKeepsWhatWasRead)
{
    // Height and scene come before the incomplete option and keep their values; width has nothing
    // after it, so it stays at the 640 it had before parsing.
    const Parsed parsed = Parse("p +height 720 +scene 2 +width");
    EXPECT_FALSE(parsed.result);
    EXPECT_EQ(parsed.launch.m_height, 720);
    EXPECT_EQ(parsed.launch.m_sceneIndex, 2);
    EXPECT_EQ(parsed.launch.m_width, 640);
    // Automated testing needs both of its values.
    const Parsed half = Parse("p +automatedtesting 100");
    // The frame number alone must not switch the mode on, since the second value is still missing.
    EXPECT_FALSE(half.result);
    EXPECT_FALSE(half.launch.m_automatedTesting);
}

TEST(CommandLineTest, ArtnetOffsetListRunsToTheNextOption)
{
    // The list carries no count of its own, so the scene reading 3 shows that the option ending
    // the list is still parsed rather than swallowed.
    const Parsed parsed = Parse("p +artnetoffsetlist 1 2 +scene 3");
    EXPECT_TRUE(parsed.result);
    ASSERT_EQ(parsed.launch.m_artnetOffsetCount, 2);
    EXPECT_EQ(parsed.launch.m_artnetOffsetList[0], 1);
    EXPECT_EQ(parsed.launch.m_artnetOffsetList[1], 2);
    EXPECT_EQ(parsed.launch.m_sceneIndex, 3);

    // Each value equals its position, 0 to 39, so entry 31 holding 31 shows that the earliest
    // values are kept in order and the surplus is dropped.
    std::string many = "p +artnetoffsetlist";
    for (int i = 0; i < 40; ++i)
        many += " " + std::to_string(i);
    const Parsed full = Parse(many);
    EXPECT_EQ(full.launch.m_artnetOffsetCount, LaunchSettings::kMaxArtnetOffsets);
    EXPECT_EQ(full.launch.m_artnetOffsetList[31], 31);
}

TEST(CommandLineTest, NoSetupOnlyWithOneOverridesTheProject)
{
    // The project's choice is the opposite of what the command line left in each block, so the
    // final value tells which side won. The second argument of TakeProjectSettings is true only
    // when the command line already turned the setup off, and then the project's value is not
    // taken.
    FXBase::Settings project;
    project.m_showSetup = false;
    {
        // 2 leaves the choice to the project.
        Parsed parsed = Parse("p +nosetup 2");
        EXPECT_TRUE(parsed.launch.m_showSetup);
        parsed.launch.TakeProjectSettings(project, !parsed.launch.m_showSetup);
        EXPECT_FALSE(parsed.launch.m_showSetup);
    }
    project.m_showSetup = true;
    {
        Parsed parsed = Parse("p +nosetup 1");
        EXPECT_FALSE(parsed.launch.m_showSetup);
        parsed.launch.TakeProjectSettings(project, !parsed.launch.m_showSetup);
        EXPECT_FALSE(parsed.launch.m_showSetup);
    }
}

TEST(CommandLineTest, QuotedDocumentPathArrivesWhole)
{
    const Parsed parsed = Parse("p +document \"/shows/opening night/show.zip\" +password s3cret +logfile log.txt");
    EXPECT_EQ(parsed.launch.m_archivePath, "/shows/opening night/show.zip");
    EXPECT_EQ(parsed.password, "s3cret");
    EXPECT_EQ(parsed.logFile, "log.txt");
    // The password began as a non-empty default, so an empty one proves the option cleared it.
    EXPECT_TRUE(Parse("p +nopassword").password.empty());
}

TEST(CommandLineTest, ProjectSettingsReplaceLaunchValues)
{
    Parsed parsed = Parse("p +directshowdevice 1 +looping 0");
    // Checked before the project is applied, so the later -1 is known to come from the disabled
    // webcam and not from an option that was never read.
    EXPECT_EQ(parsed.launch.m_captureDevice, 1);
    FXBase::Settings project;
    project.m_title = "Show";
    project.m_widescreenMode = 5;
    // An end behaviour of 1 turns looping on, against the 0 given on the command line.
    project.m_endBehavior = 1;
    project.m_webcamEnabled = false;
    parsed.launch.TakeProjectSettings(project, false);
    EXPECT_EQ(parsed.launch.m_windowTitle, "Show");
    EXPECT_EQ(parsed.launch.m_aspectMode, 5);
    EXPECT_EQ(parsed.launch.m_captureDevice, -1);
    EXPECT_TRUE(parsed.launch.m_looping);
}

} // namespace
} // namespace Halvenmark::FXApplication
