#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestPaths.h"
#include "TestSupport/CorpusReplay.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/CompiledVariantsFuzzTarget.h"

// Every stored fuzzing input of the reader of precompiled uber-shader
// variants is read again, so a fault found once stays fixed; the hand-made
// seeds are accepted or refused as their names say. Without a device no
// blob becomes a variant.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::CompiledVariantsCorpusTests {
namespace {

TEST(CompiledVariantsCorpusTest, EveryStoredSetIsReadSafely)
{
    int files = 0;
    ASSERT_NO_FATAL_FAILURE(TestSupport::ReplayCorpus(
        "compiledvariants", [](const uint8_t* data, size_t size) { (void)Fuzz::FeedCompiledVariants(data, size); },
        files));
    EXPECT_GE(files, 9);
    const struct
    {
        const char* file;
        bool accepted;
        const char* report; // "" for none expected
    } seeds[] = {
        {"empty-set.ubc", true, ""},
        {"wrong-magic.ubc", false, ""},
        {"short-header.ubc", true, "cut short in its header"},
        {"bogus-blob.ubc", true, "shader error"},
        {"claims-more.ubc", true, "1 of 4294967295 variants read"},
        {"blob-past-end.ubc", true, "0 of 1 variants read"},
        {"text-without-end.ubc", true, "0 of 1 variants read"},
        {"version-1.ubc", true, "shader error"},
        {"same-key-twice.ubc", true, "shader error"},
    };
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "compiledvariants" / seed.file,
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        TestSupport::ReportCapture reports;
        const Fuzz::CompiledVariantsResult result = Fuzz::FeedCompiledVariants(bytes.data(), bytes.size());
        EXPECT_EQ(result.accepted, seed.accepted);
        EXPECT_EQ(result.variants, 0);
        if (*seed.report)
        {
            EXPECT_TRUE(reports.Contains(seed.report));
        }
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::CompiledVariantsCorpusTests
