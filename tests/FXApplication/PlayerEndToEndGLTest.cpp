// The built player plays the built demo archive from start-up to exit code
// and writes its captured frame: once named with +document, once appended
// to a copy of the program as an exported show carries it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Image/PNGLoader.h"
#include "Core/File/MemStream.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication {
namespace {

constexpr uint32_t kRunTimeoutMs = 240000;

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
// the device clears its frame to.
void ExpectClearedFrame(const std::string& path)
{
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_FALSE(bytes.empty()) << path;
    Core::MemStream stream;
    (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    Core::PNGLoader loader;
    ASSERT_TRUE(loader.Load(stream));
    ASSERT_EQ(loader.GetWidth(), 640u);
    ASSERT_EQ(loader.GetHeight(), 360u);
    ASSERT_EQ(loader.GetBitsPerPixel(), 32u);
    const uint8_t* pixels = loader.GetPixels();
    const uint8_t cleared[4] = {0, 0, 0, 0};
    size_t wrong = 0;
    for (size_t i = 0; i < size_t(640) * 360; ++i)
        for (int c = 0; c < 4; ++c)
            wrong += pixels[i * 4 + c] != cleared[c];
    EXPECT_EQ(wrong, 0u);
}

TEST(PlayerEndToEndGLTest, PlaysTheDemoArchiveAndCapturesTheClearedFrame)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string out = folder / "frames";
    std::filesystem::create_directories(out);
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "100", out}), 0);
    ExpectClearedFrame(out + "/demo.png");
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
    ExpectClearedFrame(out + "/demo.png");
}

TEST(PlayerEndToEndGLTest, TheCaptureFolderIsMadeWhenItIsNotThere)
{
    TestSupport::TempFolder folder;
    const std::string out = folder / "no-such-folder/frames";
    EXPECT_EQ(RunProgram(HM_PLAYER_PATH, {"+document", HM_DEMO_ARCHIVE, "+automatedtesting", "3", out}), 0);
    ExpectClearedFrame(out + "/demo.png");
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
