/*
 * Publishes the most recently constructed handler through g_twitterHandler and answers searches
 * with an emptied result list.
 */
#include "Core/Net/TwitterHandler.h"

namespace Halvenmark::Core {

TwitterHandler* g_twitterHandler = nullptr;

TwitterHandler::TwitterHandler()
{
    g_twitterHandler = this;
}

TwitterHandler::~TwitterHandler()
{
    // A newer handler may have taken the pointer over; clearing it then would hide that one.
    if (g_twitterHandler == this)
        g_twitterHandler = nullptr;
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
