#pragma once

#include <cctype>
#include <string>

namespace Halvenmark::Platform::Effects {

// The text with A-Z turned into a-z, other bytes unchanged. Effect keywords,
// attribute names and include names compare without regard to case.
inline std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace Halvenmark::Platform::Effects
