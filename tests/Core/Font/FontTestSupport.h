/*
 * Loads a whole font file into memory and makes separate heap copies of such byte buffers for the
 * font tests.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::TestSupport {

// A font every test machine has (fonts-dejavu-core).
inline const char* kTestFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::vector<uint8_t> ReadTestFont()
{
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(kTestFontPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::unique_ptr<uint8_t[]> CopyOf(const std::vector<uint8_t>& bytes)
{
    // The array does not carry its length.
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

} // namespace Halvenmark::TestSupport
