// Plays a project archive through the built player once per frame to
// capture, the runs side by side (each player compiles its effects at
// start, so together they take little longer than one), and reads the
// captures back.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/File/MemStream.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Image/PNGLoader.h"
#include "Platform/Process/ChildProcess.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication::Testing {

// Loaded machines make the sanitized player slow; only a hung one waits
// this long.
constexpr uint32_t kCaptureRunTimeoutMs = 600000;

struct CapturedRun
{
    std::string folder; // where the run writes <archive name>.png
    std::string log;    // the player's log (+logfile) when asked for, else empty
    int frame = 0;
    int exitCode = -1;
};

// One run per frame, each capturing into `parent`/frame-N (and, with
// `keepLogs`, logging into `parent`/frame-N.log) with `extra` options after
// the document's; the exit codes come back in the runs.
inline std::vector<CapturedRun> CaptureFramesWithOptions(const std::string& archive, const std::vector<int>& frames,
                                                         const std::string& parent, bool keepLogs,
                                                         const std::vector<std::string>& extra)
{
    std::vector<CapturedRun> runs;
    std::vector<int> processes;
    for (int frame : frames)
    {
        CapturedRun run;
        run.frame = frame;
        run.folder = parent + "/frame-" + std::to_string(frame);
        std::vector<std::string> arguments = {"+document", archive};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {"+automatedtesting", std::to_string(frame), run.folder});
        if (keepLogs)
        {
            run.log = run.folder + ".log";
            arguments.insert(arguments.end(), {"+logfile", run.log});
        }
        int error = 0;
        const int process = Platform::ChildProcess::Start(HM_PLAYER_PATH, arguments, error);
        if (process == 0)
            run.exitCode = -1000 - error;
        runs.push_back(run);
        processes.push_back(process);
    }
    for (size_t i = 0; i < runs.size(); ++i)
        if (processes[i] != 0 &&
            !Platform::ChildProcess::WaitForExit(processes[i], kCaptureRunTimeoutMs, runs[i].exitCode))
        {
            Platform::ChildProcess::Kill(processes[i]);
            runs[i].exitCode = -2000;
        }
    return runs;
}

// The same without further options.
inline std::vector<CapturedRun> CaptureFrames(const std::string& archive, const std::vector<int>& frames,
                                              const std::string& parent, bool keepLogs = false)
{
    return CaptureFramesWithOptions(archive, frames, parent, keepLogs, {});
}

// The RGBA pixels of a capture of the given size, rows top to bottom;
// empty, with a failure, when it is missing or of another shape.
inline std::vector<uint8_t> ReadRgbaCapture(const std::string& path, uint32_t width, uint32_t height)
{
    const std::string bytes = TestSupport::TempFolder::Read(path);
    EXPECT_FALSE(bytes.empty()) << path;
    if (bytes.empty())
        return {};
    Core::MemStream stream;
    (void)stream.Open(const_cast<char*>(bytes.data()), bytes.size(), 0);
    Core::PNGLoader loader;
    if (!loader.Load(stream) || loader.GetWidth() != width || loader.GetHeight() != height ||
        loader.GetBitsPerPixel() != 32u)
    {
        ADD_FAILURE() << "not a " << width << " x " << height << " RGBA capture: " << path;
        return {};
    }
    return std::vector<uint8_t>(loader.GetPixels(), loader.GetPixels() + size_t(width) * height * 4);
}

// A pixel of a black background, give or take the 2/255 a channel a capture
// may be off by.
inline bool IsBlackBackground(const uint8_t* p)
{
    return p[0] <= 2 && p[1] <= 2 && p[2] <= 2;
}

struct CapturedFrame
{
    int frame = 0;
    std::vector<uint8_t> rgba;
    uint32_t width = 0;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Captures `frames` from one player each, then `again` from players of
// their own (two players of one frame write apart), with `extra` options
// after the document's, and reads every capture of `png` back; empty when a
// run failed or a capture is missing, each failure reported.
inline std::vector<CapturedFrame> CaptureAndRead(const std::string& archive, const std::vector<int>& frames,
                                                 const std::vector<int>& again, const std::string& png,
                                                 uint32_t width, uint32_t height,
                                                 const std::vector<std::string>& extra = {})
{
    TestSupport::TempFolder folder;
    if (!folder.IsValid())
        return {};
    std::vector<CapturedRun> runs = CaptureFramesWithOptions(archive, frames, folder.Path(), false, extra);
    const std::vector<CapturedRun> second =
        CaptureFramesWithOptions(archive, again, folder.Path() + "/again", false, extra);
    runs.insert(runs.end(), second.begin(), second.end());
    std::vector<CapturedFrame> out;
    for (const CapturedRun& run : runs)
    {
        EXPECT_EQ(run.exitCode, 0) << "frame " << run.frame;
        CapturedFrame frame{run.frame, ReadRgbaCapture(run.folder + "/" + png, width, height), width};
        if (run.exitCode != 0 || frame.rgba.empty())
            return {};
        out.push_back(std::move(frame));
    }
    return out;
}

// An opaque picture of the given size whose pixels `colourOf(x, y, rgb)`
// paints over black.
template <typename ColourOf>
std::vector<uint8_t> ExpectedPicture(uint32_t width, uint32_t height, ColourOf colourOf)
{
    std::vector<uint8_t> expected(size_t(width) * height * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* want = &expected[(size_t(y) * width + x) * 4];
            colourOf(x, y, want);
            want[3] = 255;
        }
    return expected;
}

// Keeps a failed frame's expected picture, the captured one and their
// difference as `folder`/`name`-{expected,actual,difference}.png for a look,
// and fails the test saying where.
inline void KeepFailurePictures(const std::string& folder, const std::string& name, const std::vector<uint8_t>& expected,
                                const std::vector<uint8_t>& captured, uint32_t width, uint32_t height)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<uint8_t> difference(expected.size());
    for (size_t i = 0; i < expected.size() && i < captured.size(); ++i)
        difference[i] = i % 4 == 3 ? 255 : uint8_t(std::abs(int(expected[i]) - int(captured[i])));
    std::vector<uint8_t> pictures[] = {expected, captured, difference};
    const char* kinds[] = {"expected", "actual", "difference"};
    std::vector<uint8_t> scratch(size_t(width) * height * 8);
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string path = folder + "/" + name + "-" + kinds[i] + ".png";
        EXPECT_TRUE(Core::BaseRenderDevice::WriteImageFile(path, ".png", pictures[i].data(), width, height,
                                                           scratch.data(), scratch.size(), true))
            << path;
    }
    ADD_FAILURE() << "pictures kept in " << folder << "/" << name << "-{expected,actual,difference}.png";
}

// Checks each pixel of `frame` that `expect(x, y)` (an optional
// std::array<uint8_t, 3>) names a colour for, within `tolerance` a
// channel, failing the test for the first five that differ; when any does,
// the expected picture (grey where any colour will do) is kept beside the
// captured one as `folder`/`name`. Answers how many differed.
template <typename Expect>
size_t ExpectPixels(const CapturedFrame& frame, uint32_t width, uint32_t height, int tolerance, Expect expect,
                    const std::string& folder, const std::string& name)
{
    size_t wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const auto want = expect(x, y);
            if (!want)
                continue;
            const uint8_t* p = frame.At(x, y);
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(int(p[c]) - int((*want)[c])) <= tolerance;
            if (near)
                continue;
            if (++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", "
                              << int(p[2]) << "), want (" << int((*want)[0]) << ", " << int((*want)[1]) << ", "
                              << int((*want)[2]) << ")";
        }
    if (wrong != 0)
    {
        const std::vector<uint8_t> expected = ExpectedPicture(width, height, [&](uint32_t x, uint32_t y, uint8_t* rgb) {
            const std::array<uint8_t, 3> want = expect(x, y).value_or(std::array<uint8_t, 3>{128, 128, 128});
            std::copy(want.begin(), want.end(), rgb);
        });
        KeepFailurePictures(folder, name, expected, frame.rgba, width, height);
    }
    return wrong;
}

} // namespace Halvenmark::FXApplication::Testing
