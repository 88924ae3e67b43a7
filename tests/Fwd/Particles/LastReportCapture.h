#pragma once

#include <string>

// Where a report comes from, kept by a log handler a test installs for the
// call that should report: each report replaces the one before.

namespace Halvenmark::Fwd::Test {

struct Captured
{
    std::string file;
    int line = 0;
    std::string condition;
};
inline Captured g_captured;

inline bool Capture(int, const std::string& file, int line, const std::string& condition, const std::string&)
{
    g_captured = {file, line, condition};
    return true;
}

} // namespace Halvenmark::Fwd::Test
