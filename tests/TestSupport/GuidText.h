#pragma once

#include <cstddef>
#include <string_view>

namespace Halvenmark::TestSupport {

// The length of a guid as the system writes it: 8-4-4-4-12 upper-case hex
// digits.
inline constexpr size_t kGuidTextLength = 36;

// Whether a written guid starts at `at` in `text`.
inline bool IsGuidAt(std::string_view text, size_t at)
{
    if (at > text.size() || text.size() - at < kGuidTextLength)
        return false;
    for (size_t i = 0; i < kGuidTextLength; ++i)
    {
        const char c = text[at + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace Halvenmark::TestSupport
