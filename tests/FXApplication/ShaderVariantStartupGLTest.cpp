// The uber-shader variants a played project needs, made before its frames:
// the objects-and-lights project played in this process as the player plays
// it, once as it is and once with the variants the first run made listed in
// its "ShaderCombinations" setting; then started twice on one cache folder,
// the second start making every variant from the files the first wrote.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationTestSupport.h"
#include "CapturedRuns.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/Zip/ZipUtils.h"
#include "FXApplication/CommandLine.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Shader.h"
#include "Platform/Gpu/GlProgramCache.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TempFolder.h"
#include "TestPaths.h"

namespace Halvenmark::FXApplication {
namespace VariantStartup {

constexpr uint32_t kOutputWidth = 640;
constexpr uint32_t kOutputHeight = 360;
// 4 s into the show: the orthographic camera's frames and the fisheye's
// have been drawn on the way.
constexpr int kCapturedFrame = 119;

struct PlayedRun
{
    int32_t exitCode = -1;
    // Variants compiled from source up to the end of the document's load
    // (the listed ones), and from then to the end of the run.
    uint64_t compiledAtLoad = 0;
    uint64_t compiledAfterLoad = 0;
    // Of them, those compiled while frames were played (the warm-up left
    // out), and the variants of the material shader that a draw asked for
    // and no listed one could serve.
    uint64_t compiledInFrames = 0;
    int madeAtDraws = 0;
    std::string variantList;
    std::vector<uint8_t> frame;
};

// Plays an archive in this process to the captured frame, with the user's
// cache folder under `cacheHome`.
PlayedRun Play(const std::string& archive, const std::string& captureFolder, const std::string& cacheHome)
{
    TestSupport::ScopedEnvironment cache("XDG_CACHE_HOME", cacheHome);
    PlayedRun run;
    Testing::TestApplication app;
    app.m_factories = Testing::TestApplication::Factories::kRealFactories;
    app.m_realWindows = true;
    const uint64_t before = Fwd::Shader::GetNumCompiles();
    if (!app.Init(CommandLine("player +document " + archive + " +automatedtesting " +
                              std::to_string(kCapturedFrame) + " " + captureFolder)) ||
        !app.OpenProject() || !app.CreateRenderDevice() || app.LoadDocument() == 0)
    {
        ADD_FAILURE() << "the player did not start on " << archive;
        return run;
    }
    run.compiledAtLoad = Fwd::Shader::GetNumCompiles() - before;
    // Run's steps, with the variants listed before the device goes.
    app.BeginRun();
    const uint64_t warm = Fwd::Shader::GetNumCompiles();
    run.exitCode = 0;
    while (app.RunTurn(run.exitCode))
    {
    }
    run.compiledAfterLoad = Fwd::Shader::GetNumCompiles() - before - run.compiledAtLoad;
    run.compiledInFrames = Fwd::Shader::GetNumCompiles() - warm;
    run.variantList = app.GetRenderDevice()->GetShaderInstanceList();
    if (const Fwd::Shader* material = Fwd::DefaultShaderInstance::GetShared())
        for (const Fwd::ShaderVariant* variant : material->GetVariants())
            run.madeAtDraws += variant->m_standsForItsDraws ? 0 : 1;
    app.Shutdown();
    run.frame = Testing::ReadRgbaCapture(captureFolder + "/objects-lights.png", kOutputWidth, kOutputHeight);
    return run;
}

// The project's archive with its settings ending in `settings`.
std::string PackProject(const std::string& folder, const std::string& settings)
{
    const std::string source = HM_OBJECTS_LIGHTS_FOLDER;
    std::string script = TestSupport::TempFolder::Read(source + "/Halvenmark.script");
    const size_t end = script.find("</Settings>");
    if (end == std::string::npos)
        return {};
    script.insert(end, settings);
    std::filesystem::create_directories(folder);
    const std::string archive = folder + "/objects-lights.zip";
    std::unique_ptr<Core::ZipUtils::ZipFile> zip;
    if (!Core::ZipUtils::OpenZipFileForWriting(archive, &zip, false) ||
        !Core::ZipUtils::AddFileFromMemory(zip.get(), script.data(), script.size(), "Halvenmark.script"))
        return {};
    for (const char* file : {"cube.obj", "ground.obj", "ground.png"})
        if (!Core::ZipUtils::AddFile(zip.get(), source + "/" + file, file))
            return {};
    return archive;
}

// The cache folder's files: its compiled effects ("shader_"), or else the
// GL driver's program records, with their sizes.
std::vector<std::filesystem::path> CacheFiles(const std::string& cacheHome, bool records = false)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(cacheHome + "/quilm/shaders", error))
        if ((entry.path().filename().string().rfind("shader_", 0) == 0) != records)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ShaderVariantStartupGLTest : public ::testing::Test
{
};

// Every draw of the project finds a listed variant that serves it: the
// light kinds its frames lack, the clip box and the lightmap it has not
// leave the listed variant good for it, and the frame is the same.
TEST_F(ShaderVariantStartupGLTest, WithItsVariantsListedNoDrawOfTheProjectCompiles)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const PlayedRun first = Play(HM_OBJECTS_LIGHTS_ARCHIVE, folder / "first", folder / "cache-first");
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_FALSE(first.frame.empty());
    EXPECT_EQ(first.compiledAtLoad, 0u) << "the fixture lists nothing";
    // The lit ground's variant, and the cube's with its shading nodes' code.
    EXPECT_EQ(first.madeAtDraws, 2);
    EXPECT_EQ(first.compiledAfterLoad, 2u);
    ASSERT_NE(first.variantList, "version_001 ");

    const std::string listed =
        PackProject(folder / "listed", "\t\t<ShaderCombinations entries=\"" + first.variantList + "\"/>\n");
    ASSERT_FALSE(listed.empty());
    // A cache folder of its own: nothing comes from the first run's files.
    const PlayedRun second = Play(listed, folder / "second", folder / "cache-second");
    ASSERT_EQ(second.exitCode, 0);
    // The ground's at the load; the cube's once the scene has made its
    // material's code, before the warm-up draws; none at a draw.
    EXPECT_EQ(second.compiledAtLoad, 1u) << first.variantList;
    EXPECT_EQ(second.compiledAfterLoad, 1u) << first.variantList;
    EXPECT_EQ(second.compiledInFrames, 0u);
    EXPECT_EQ(second.madeAtDraws, 0) << first.variantList;
    ASSERT_EQ(second.frame.size(), first.frame.size());
    EXPECT_TRUE(second.frame == first.frame) << "the listed variants draw other pixels";
}

// A second start on the same cache folder compiles nothing; an entry cut
// short or overwritten is refused with a report, compiled again and
// written whole again, and the frame stays the same throughout.
TEST_F(ShaderVariantStartupGLTest, ASecondStartMakesItsVariantsFromTheCacheFolder)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const std::string cacheHome = folder / "cache";
    const PlayedRun cold = Play(HM_OBJECTS_LIGHTS_ARCHIVE, folder / "cold", cacheHome);
    ASSERT_EQ(cold.exitCode, 0);
    ASSERT_FALSE(cold.frame.empty());
    EXPECT_GT(cold.compiledAfterLoad, 0u);
    const std::vector<std::filesystem::path> files = CacheFiles(cacheHome);
    ASSERT_EQ(files.size(), cold.compiledAfterLoad) << "one file a compiled variant, no temporary left";
    // Beside them, a whole record of each program the driver linked, and
    // nothing else.
    const std::vector<std::filesystem::path> records = CacheFiles(cacheHome, true);
    EXPECT_FALSE(records.empty());
    for (const std::filesystem::path& record : records)
    {
        EXPECT_EQ(record.filename().string().rfind("program_", 0), 0u) << record;
        EXPECT_EQ(record.extension(), ".glprog") << record;
        EXPECT_EQ(std::filesystem::file_size(record), Platform::Gpu::GlProgramCache::kRecordSize) << record;
    }

    // Dated back, so that a record written again shows.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const std::filesystem::path& record : records)
        std::filesystem::last_write_time(record, longAgo);

    const PlayedRun warm = Play(HM_OBJECTS_LIGHTS_ARCHIVE, folder / "warm", cacheHome);
    ASSERT_EQ(warm.exitCode, 0);
    EXPECT_EQ(warm.compiledAtLoad + warm.compiledAfterLoad, 0u);
    EXPECT_TRUE(warm.frame == cold.frame);
    // Every program the second start made had its record and was taken on
    // its word: none was linked unrecorded, which writes its record anew.
    EXPECT_EQ(CacheFiles(cacheHome, true), records);
    for (const std::filesystem::path& record : records)
        EXPECT_EQ(std::filesystem::last_write_time(record), longAgo) << record;

    // One entry cut short, and, when there are two, one with a byte of its
    // effect changed under an intact header.
    const auto size = std::filesystem::file_size(files[0]);
    std::filesystem::resize_file(files[0], size / 2);
    uint64_t damaged = 1;
    if (files.size() > 1)
    {
        std::fstream file(files[1], std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(Fwd::ShaderCache::kFileHeaderSize + 8);
        const char byte = char(file.get());
        file.seekp(Fwd::ShaderCache::kFileHeaderSize + 8);
        file.put(char(byte ^ 0x5a));
        ++damaged;
    }
    TestSupport::ReportCapture reports;
    const PlayedRun mended = Play(HM_OBJECTS_LIGHTS_ARCHIVE, folder / "mended", cacheHome);
    ASSERT_EQ(mended.exitCode, 0);
    EXPECT_TRUE(reports.Contains("cut short"));
    if (damaged == 2)
    {
        EXPECT_TRUE(reports.Contains("damaged"));
    }
    EXPECT_EQ(mended.compiledAtLoad + mended.compiledAfterLoad, damaged);
    EXPECT_TRUE(mended.frame == cold.frame);
    EXPECT_EQ(std::filesystem::file_size(files[0]), size) << "written whole again";

    const PlayedRun after = Play(HM_OBJECTS_LIGHTS_ARCHIVE, folder / "after", cacheHome);
    EXPECT_EQ(after.compiledAtLoad + after.compiledAfterLoad, 0u);
}

} // namespace VariantStartup
} // namespace Halvenmark::FXApplication
