// A project played once more with settings of its root turned on, as a user
// turns them on in the project (the copy's script carries them; nothing in
// the engine is touched), and its frames compared with the frames the
// project plays as it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "Core/File/Stream.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXApplication::Testing {

struct RootSetting
{
    const char* name;
    const char* value;
};

// The script of a project archive with the settings written into its root's
// (the "3D Scene" node's) "Attributes"; empty, with a failure, when the
// script has no such group or already names one of the settings.
inline std::string ScriptWithRootSettings(std::string script, const std::vector<RootSetting>& settings)
{
    const size_t root = script.find("name=\"3D Scene\"");
    const std::string group = "<GRP name=\"Attributes\" expand=\"1\">";
    const size_t at = root == std::string::npos ? root : script.find(group, root);
    const size_t end = root == std::string::npos ? root : script.find("</Effect>", root);
    if (at == std::string::npos || at > end)
    {
        ADD_FAILURE() << "the script's root has no attributes group";
        return {};
    }
    std::string added;
    for (const RootSetting& setting : settings)
    {
        if (script.find(std::string("name=\"") + setting.name + "\"", root) < end)
        {
            ADD_FAILURE() << "the root already sets " << setting.name;
            return {};
        }
        added += std::string("\n\t\t\t<PRP name=\"") + setting.name +
                 "\" propertyType=\"1\" numChannels=\"1\" value=\"" + setting.value +
                 "\" locked=\"0\" groupVisible=\"0\">\n\t\t\t</PRP>";
    }
    return script.insert(at + group.size(), added);
}

// `archive` copied into `folder` under its own file name (the player names
// its captures after it), every entry kept but the script, whose root takes
// the settings; the copy's path, or empty with a failure.
inline std::string ArchiveWithRootSettings(const std::string& archive, const std::string& folder,
                                           const std::vector<RootSetting>& settings)
{
    constexpr const char* kScript = "Halvenmark.script";
    std::unique_ptr<Core::ZipUtils::ZipFile> source;
    std::unique_ptr<Core::Stream> stream;
    if (!Core::ZipUtils::OpenZipFile(archive, &source) ||
        !Core::ZipUtils::ExtractToMemory(source.get(), kScript, stream) || !stream)
    {
        ADD_FAILURE() << "cannot read the script of " << archive;
        return {};
    }
    std::string script(size_t(stream->GetSize()), '\0');
    if (stream->Read(script.data(), script.size()) != script.size())
    {
        ADD_FAILURE() << "cannot read the script of " << archive;
        return {};
    }
    script = ScriptWithRootSettings(script, settings);
    if (script.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string copy = folder + "/" + std::filesystem::path(archive).filename().string();
    std::unique_ptr<Core::ZipUtils::ZipFile> writer;
    if (!Core::ZipUtils::CreateZipFile(copy) || !Core::ZipUtils::OpenZipFileForWriting(copy, &writer, false) ||
        !Core::ZipUtils::CopyEntries(source.get(), writer.get(), kScript) ||
        !Core::ZipUtils::AddFileFromMemory(writer.get(), script.data(), script.size(), kScript))
    {
        ADD_FAILURE() << "cannot write " << copy;
        return {};
    }
    return copy;
}

// Whether a played frame went through the deferred renderer: its log names
// the tile records the deferred lighting lists (56 bytes each), which a
// forward frame never makes.
inline bool LogShowsDeferredTiles(const std::string& log)
{
    return TestSupport::TempFolder::Read(log).find("element size = 56") != std::string::npos;
}

struct PathDifference
{
    size_t edges = 0;     // pixels left out as edges
    size_t edgesOff = 0;  // edge pixels off by more than the tolerance
    size_t wrong = 0; // pixels outside the edges off by more than the tolerance
    size_t pixels = 0;
};

// An edge pixel differs from one of its eight neighbours in the reference
// frame by more than kEdgeStep in a channel: there the two paths may place
// an outline half a pixel apart. Everywhere else every channel, alpha
// included, must agree within kTolerance.
constexpr int kEdgeStep = 16;
constexpr int kTolerance = 3;
// Edges stay a small share of every compared frame, and only a few of them
// may differ: a whole outline resolved otherwise is a fault.
constexpr double kMostEdgeShare = 0.05;
constexpr double kMostEdgesOffShare = 0.05;

inline PathDifference ComparePaths(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& other,
                                   uint32_t width, uint32_t height)
{
    PathDifference difference;
    difference.pixels = size_t(width) * height;
    if (reference.size() != difference.pixels * 4 || other.size() != reference.size())
    {
        ADD_FAILURE() << "frames of different sizes";
        difference.wrong = difference.pixels;
        return difference;
    }
    const auto at = [&](const std::vector<uint8_t>& frame, uint32_t x, uint32_t y) {
        return &frame[(size_t(y) * width + x) * 4];
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* want = at(reference, x, y);
            bool edge = false;
            for (uint32_t ny = y ? y - 1 : 0; ny <= std::min(y + 1, height - 1) && !edge; ++ny)
                for (uint32_t nx = x ? x - 1 : 0; nx <= std::min(x + 1, width - 1) && !edge; ++nx)
                    for (int c = 0; c < 4; ++c)
                        edge = edge || std::abs(int(at(reference, nx, ny)[c]) - int(want[c])) > kEdgeStep;
            const uint8_t* got = at(other, x, y);
            bool off = false;
            for (int c = 0; c < 4; ++c)
                off = off || std::abs(int(got[c]) - int(want[c])) > kTolerance;
            if (edge)
            {
                ++difference.edges;
                difference.edgesOff += off;
                continue;
            }
            if (off && ++difference.wrong <= 4)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << ", " << int(got[1]) << ", "
                              << int(got[2]) << ", " << int(got[3]) << "; the reference frame has " << int(want[0])
                              << ", " << int(want[1]) << ", " << int(want[2]) << ", " << int(want[3]);
        }
    return difference;
}

// `other` shows what `reference` shows outside the edges, and the edges are
// few; on a failure both frames and their difference are kept in `failures`
// under `name`.
inline void ExpectSameOutsideEdges(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& other,
                                   uint32_t width, uint32_t height, const std::string& failures,
                                   const std::string& name)
{
    const PathDifference difference = ComparePaths(reference, other, width, height);
    EXPECT_EQ(difference.wrong, 0u) << "pixels off outside the edges";
    EXPECT_LE(double(difference.edges), kMostEdgeShare * double(difference.pixels)) << "edge pixels";
    EXPECT_LE(double(difference.edgesOff), kMostEdgesOffShare * double(difference.edges)) << "edge pixels off";
    if (difference.wrong != 0 || double(difference.edgesOff) > kMostEdgesOffShare * double(difference.edges))
        KeepFailurePictures(failures, name, reference, other, width, height);
}

} // namespace Halvenmark::FXApplication::Testing
