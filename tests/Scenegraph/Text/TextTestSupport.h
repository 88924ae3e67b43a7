#pragma once

#include <time.h>

#include <string>

#include "TestSupport/ScopedEnvironment.h"

namespace Halvenmark::Scenegraph::Testing {

// A text source's wide text as narrow text, one byte a character.
inline std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

// The process time zone for one test; feed times are local times.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone) : m_zone("TZ", zone) { tzset(); }
    ~ScopedTimeZone() { tzset(); }

private:
    TestSupport::ScopedEnvironment m_zone;
};

} // namespace Halvenmark::Scenegraph::Testing
