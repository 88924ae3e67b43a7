// The built player plays the built demo archive from start-up to exit code
// and writes its captured frame: once named with +document, once appended
// to a copy of the program as an exported show carries it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"
#include "DemoFrame.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace {

// A run under the sanitizers spends most of its time compiling effects:
// about 110 s on an idle machine. The two runs must still end within the
// suite's 900 s limit.
constexpr uint32_t kRunTimeoutMs = 420000;

int RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    int error = 0;
    const int process = Platform::ChildProcess::Start(program, arguments, error);
    if (process == 0)
        return -1000 - error;
    int exitCode = -1;
    if (!Platform::ChildProcess::WaitForExit(process, kRunTimeoutMs, exitCode))
    {
        Platform::ChildProcess::Kill(process);
        return -2000;
    }
    return exitCode;
}

// The capture must be the demo's 640 x 360 output, every pixel the colour
// the demo's picture at that frame has.
void ExpectDemoFrame(const std::string& path, int frame)
{
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_FALSE(bytes.empty()) << path;
    Core::MemStream stream;
    (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    Core::PNGLoader loader;
    ASSERT_TRUE(loader.Load(stream));
    ASSERT_EQ(loader.GetWidth(), Testing::kDemoWidth);
    ASSERT_EQ(loader.GetHeight(), Testing::kDemoHeight);
    ASSERT_EQ(loader.GetBitsPerPixel(), 32u);
    const Testing::DemoFrameResult result = Testing::CompareDemoFrame(loader.GetPixels(), frame);
    for (const std::string& line : result.firstWrong)
        ADD_FAILURE() << line;
    EXPECT_EQ(result.wrong, 0u);
}

TEST(PlayerEndToEndGLTest, PlaysTheDemoArchiveAndCapturesItsFrame)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string out = folder / "frames";
    std::filesystem::create_directories(out);
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "100", out}), 0);
    ExpectDemoFrame(out + "/demo.png", 100);
}

TEST(PlayerEndToEndGLTest, PlaysTheArchiveAppendedToTheProgram)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The copy is named after the show, so its capture is named so too.
    const std::string show = folder / "demo";
    {
        const std::string program = TestSupport::TempFolder::Read(HM_PLAYER_PATH);
        const std::string archive = TestSupport::TempFolder::Read(HM_DEMO_ARCHIVE);
        ASSERT_FALSE(program.empty());
        ASSERT_FALSE(archive.empty());
        folder.Write("demo", program + archive);
    }
    std::filesystem::permissions(show, std::filesystem::perms::owner_all);
    ASSERT_EQ(RunProgram("/usr/bin/zip", {"-q", "-A", show}), 0);
    const std::string out = folder / "frames";
    std::filesystem::create_directories(out);
    EXPECT_EQ(RunProgram(show, {"+automatedtesting", "100", out}), 0);
    ExpectDemoFrame(out + "/demo.png", 100);
}

TEST(PlayerEndToEndGLTest, TheCaptureFolderIsMadeWhenItIsNotThere)
{
    TestSupport::TempFolder folder;
    const std::string out = folder / "no-such-folder/frames";
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "3", out}), 0);
    ExpectDemoFrame(out + "/demo.png", 3);
}

TEST(PlayerEndToEndGLTest, ACaptureFolderThatCannotBeMadeEndsWithMinusOne)
{
    TestSupport::TempFolder folder;
    folder.Write("in-the-way", "a file where the folder should be");
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "3",
                                          folder / "in-the-way/frames"}),
              255);
}

TEST(PlayerEndToEndGLTest, MissingArchiveEndsWithMinusOne)
{
    TestSupport::TempFolder folder;
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", folder / "missing.zip", "+automatedtesting", "1",
                                          folder.Path()}),
              255);
}

} // namespace
} // namespace Halvenmark::FXApplication
