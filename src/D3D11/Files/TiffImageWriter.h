#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::D3D11 {

// Writes RGBA8 pixels (width x height, rows top first) as an uncompressed
// four-channel TIFF file that appears under its name only once written
// whole. False, with a report, when the file cannot be written.
bool WriteTiffImage(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height);

} // namespace Halvenmark::D3D11
