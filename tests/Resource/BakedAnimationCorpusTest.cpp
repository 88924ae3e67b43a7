/*
 * Runs stored input files through the feed functions of the three baked readers, those for
 * meshing, lightmaps and particles. One test replays whole corpus folders and asks only that
 * nothing goes wrong; the other names single seeds and checks whether the reader takes or refuses
 * them. Both use the same corpus, so a renamed or removed seed can fail either test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/BakedAnimationFuzzTargets.h"
#include "TestPaths.h"

namespace Halvenmark::Fuzz {
namespace {

// A file that cannot be opened gives an empty vector and no error, so the caller has to check for
// that.
std::vector<uint8_t> ReadBakedSeed(const char* reader, const char* file)
{
    std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / reader / file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every stored fuzzing input of the three baked readers is read and played
// again, so a fault found once stays fixed.
TEST(BakedAnimationCorpusTest, EveryStoredBakeIsReadAndPlayedSafely)
{
    // Runs on through the three replays, so the check at the end sees their sum.
    int files = 0;
    // A fatal failure inside a called function leaves that function alone; this macro makes it end
    // the test as well. The feed's result is dropped because a refusal is as good an outcome here
    // as a successful read.
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bakedmeshing", [](const uint8_t* data, size_t size) { (void)FeedBakedMeshing(data, size); }, files));
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bakedlightmap", [](const uint8_t* data, size_t size) { (void)FeedBakedLightmap(data, size); }, files));
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "bakedparticles", [](const uint8_t* data, size_t size) { (void)FeedBakedParticles(data, size); }, files));
    // The table in the next test names 22 seeds: ten for meshing, seven for lightmaps and five for
    // particles. The lower bound catches a corpus folder that is missing or was not found.
    EXPECT_GE(files, 22);
}

TEST(BakedAnimationCorpusTest, TheSeedsAreTakenOrRefusedAsWritten)
{
    using Feed = bool (*)(const uint8_t*, size_t);
    const struct
    {
        const char* reader;
        const char* file;
        Feed feed;
        // The value the feed must return: true when the bytes were accepted, false when they were
        // refused.
        bool taken;
    } seeds[] = {
        {"bakedmeshing", "two-frames.mba", FeedBakedMeshing, true},
        {"bakedmeshing", "no-shades.mba", FeedBakedMeshing, true},
        {"bakedmeshing", "version1.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "version3.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "cell-outside-grid.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "frame-past-cells.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "frame-above-largest.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "cells-past-end.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "grid-257.mba", FeedBakedMeshing, false},
        {"bakedmeshing", "cut-short.mba", FeedBakedMeshing, false},
        {"bakedlightmap", "two-tiles.bla", FeedBakedLightmap, true},
        {"bakedlightmap", "no-frames.bla", FeedBakedLightmap, true},
        {"bakedlightmap", "untiled-edge.bla", FeedBakedLightmap, true},
        {"bakedlightmap", "version2.bla", FeedBakedLightmap, false},
        {"bakedlightmap", "tile-past-blocks.bla", FeedBakedLightmap, false},
        {"bakedlightmap", "unordered-starts.bla", FeedBakedLightmap, false},
        {"bakedlightmap", "frames-past-end.bla", FeedBakedLightmap, false},
        {"bakedparticles", "two-tracks.pba", FeedBakedParticles, true},
        {"bakedparticles", "version1.pba", FeedBakedParticles, false},
        {"bakedparticles", "version3.pba", FeedBakedParticles, false},
        {"bakedparticles", "track-past-keys.pba", FeedBakedParticles, false},
        {"bakedparticles", "keys-past-end.pba", FeedBakedParticles, false},
    };
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::vector<uint8_t> bytes = ReadBakedSeed(seed.reader, seed.file);
        // Without this check a missing file could pass for a refusal in the rows that expect
        // false.
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture capture;
        EXPECT_EQ(seed.feed(bytes.data(), bytes.size()), seed.taken);
    }
}

} // namespace
} // namespace Halvenmark::Fuzz
