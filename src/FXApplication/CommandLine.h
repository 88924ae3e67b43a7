#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::FXApplication {

// The program's arguments as one vector of NUL-terminated texts; argument 0
// is the program. Built either from the process's own argument vector or by
// splitting a command-line text in place: white space separates arguments, a
// leading double quote opens a quoted argument that runs to the first quote
// followed by white space or the end, and there are no escapes.
class CommandLine
{
public:
    CommandLine(int argc, const char* const* argv);
    explicit CommandLine(const std::string& text);

    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int GetCount() const { return static_cast<int>(m_arguments.size()); }
    const char* Get(int index) const
    {
        return index >= 0 && index < GetCount() ? m_arguments[size_t(index)] : nullptr;
    }

private:
    void Split();

    std::unique_ptr<char[]> m_text;
    size_t m_length = 0;
    std::vector<std::string> m_copies;
    std::vector<const char*> m_arguments;
};

} // namespace Halvenmark::FXApplication
