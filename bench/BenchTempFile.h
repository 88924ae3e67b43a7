#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "Core/File/FileStream.h"

namespace Halvenmark::Bench {

// A file a benchmark writes once per run into the temporary folder and
// removes at exit: its path, its size, and whether it was written whole.
struct TempBenchFile
{
    std::string path;
    uint64_t fileBytes = 0;
    bool ready = false;

    TempBenchFile() = default;
    TempBenchFile(TempBenchFile&& other) noexcept
        : path(std::move(other.path)), fileBytes(other.fileBytes), ready(other.ready)
    {
        other.path.clear();
    }
    TempBenchFile& operator=(TempBenchFile&&) = delete;
    ~TempBenchFile()
    {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove(path, error);
    }

    static TempBenchFile Write(const std::string& name, const std::string& text)
    {
        TempBenchFile file;
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        Core::FileStream stream;
        if (!stream.OpenForWrite(path))
            return file;
        file.path = path;
        file.ready = stream.Write(text.data(), text.size()) == text.size();
        file.fileBytes = text.size();
        return file;
    }
};

} // namespace Halvenmark::Bench
