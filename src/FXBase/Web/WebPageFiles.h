#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Halvenmark::FXBase {

// One file of the web control page, stored in the program at build time.
struct WebPageFile
{
    const char* path;
    const char* contentType;
    const uint8_t* data;
    size_t size;
};

// The file served at exactly this path (case counts; no query), or null.
const WebPageFile* FindWebPageFile(const std::string& path);

} // namespace Halvenmark::FXBase
