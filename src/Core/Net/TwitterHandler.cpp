#include "Core/Net/TwitterHandler.h"

namespace Halvenmark::Core {

TwitterHandler* TwitterHandler::s_current = nullptr;
TwitterHandler* const& g_twitterHandler = TwitterHandler::s_current;

TwitterHandler::TwitterHandler()
{
    s_current = this;
}

TwitterHandler::~TwitterHandler()
{
    if (s_current == this)
        s_current = nullptr;
}

bool TwitterHandler::Initialise()
{
    return false;
}

bool TwitterHandler::Search(const std::string&)
{
    m_results.Clear();
    return false;
}

bool TwitterHandler::ClearResults(const std::string&)
{
    m_results.Clear();
    return true;
}

void TwitterHandler::SetOption(const std::string&)
{
}

} // namespace Halvenmark::Core
