/*
 * Whichever constructor runs, m_arguments ends up pointing into memory the object itself owns:
 * copies of the given vector, or one buffer that Split cuts up by writing NULs over separators.
 */
#include "FXApplication/CommandLine.h"

#include <cctype>
#include <cstring>

namespace Halvenmark::FXApplication {

namespace {

bool IsSpace(char c)
{
    // isspace is undefined for negative values other than EOF, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

CommandLine::CommandLine(int argc, const char* const* argv)
{
    m_copies.reserve(size_t(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i)
        m_copies.emplace_back(argv[i] ? argv[i] : "");
    // Pointers are taken only once m_copies is complete; growing it could move short strings and
    // leave them dangling.
    for (const std::string& copy : m_copies)
        m_arguments.push_back(copy.c_str());
}

CommandLine::CommandLine(const std::string& text) : m_text(new char[text.size() + 1]), m_length(text.size())
{
    std::memcpy(m_text.get(), text.c_str(), text.size() + 1);
    Split();
}

void CommandLine::Split()
{
    char* p = m_text.get();
    char* const end = p + m_length;
    while (p < end)
    {
        while (p < end && IsSpace(*p))
            ++p;
        if (p >= end)
            break;
        if (*p == '"')
        {
            ++p;
            m_arguments.push_back(p);
            // The closing quote is the first one followed by white space or
            // the end; any other quote belongs to the argument.
            while (p < end && !(*p == '"' && (p + 1 == end || IsSpace(p[1]))))
                ++p;
            if (p < end)
            {
                *p = '\0';
                // Skips the NUL and the white space after it.
                p = p + 1 == end ? end : p + 2;
            }
        }
        else
        {
            m_arguments.push_back(p);
            while (p < end && !IsSpace(*p))
                ++p;
            if (p < end)
                *p++ = '\0';
        }
    }
}

} // namespace Halvenmark::FXApplication
