#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Halvenmark::Scenegraph::TextTimeFields {

// The whole seconds and hundredths of a non-negative time.
struct TimeParts
{
    int64_t seconds;
    int64_t hundredths;
};

inline TimeParts SplitTime(double a)
{
    // Saturates instead of overflowing: a time this long shows as the limit.
    constexpr double kLimit = 9.0e15;
    if (!(a < kLimit))
        a = std::isnan(a) ? 0.0 : kLimit;
    return {static_cast<int64_t>(a), static_cast<int64_t>(a * 100.0) % 100};
}

inline void AppendField(std::string& out, const char* format, int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, static_cast<long long>(value));
    out += text;
}

} // namespace Halvenmark::Scenegraph::TextTimeFields
