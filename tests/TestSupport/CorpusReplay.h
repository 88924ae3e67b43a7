#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "TestPaths.h"

namespace Halvenmark::TestSupport {

// Feeds every stored fuzzing input of tests/fuzz/corpus/<reader> to feed
// (bytes, size), each under a report capture and a trace of its path, and
// adds the number of inputs to files. A missing folder fails the test.
template <typename Feed>
void ReplayCorpus(const char* reader, Feed feed, int& files)
{
    const std::filesystem::path folder = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / reader;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ReportCapture capture;
        feed(bytes.data(), bytes.size());
        ++files;
    }
}

} // namespace Halvenmark::TestSupport
