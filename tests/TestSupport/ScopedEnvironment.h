#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace Halvenmark::TestSupport {

// Sets an environment variable for the life of the object (child processes
// started meanwhile inherit it) and restores the previous state afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name))
    {
        if (const char* previous = ::getenv(m_name.c_str()))
            m_previous = previous;
        ::setenv(m_name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (m_previous)
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace Halvenmark::TestSupport
