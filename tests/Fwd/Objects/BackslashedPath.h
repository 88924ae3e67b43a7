#pragma once

#include <string>

namespace Halvenmark::Fwd::Test {

// A path of the temporary folder in the system's backslash form.
inline std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace Halvenmark::Fwd::Test
