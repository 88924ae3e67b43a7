#pragma once

#include <algorithm>
#include <string>

#include "Core/File/Stream.h"

namespace Halvenmark::TestSupport {

// The Windows spelling of a POSIX path: a drive letter and backslashes.
inline std::string Win(const std::string& posix)
{
    std::string out = "c:" + posix;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// A stream's contents as one read of its whole size gives them.
inline std::string ReadAll(Core::Stream& stream)
{
    std::string out(static_cast<size_t>(stream.GetSize()), '\0');
    if (!out.empty())
        out.resize(static_cast<size_t>(stream.Read(out.data(), out.size())));
    return out;
}

} // namespace Halvenmark::TestSupport
