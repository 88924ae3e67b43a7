#pragma once

#include <cstdint>
#include <string>

#include "Base/RefCounter.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {

class TwitterHandler;

// The shared handler of the search text sources, or null; set by its
// constructor, cleared by its destructor.
extern TwitterHandler* g_twitterHandler;

struct TwitterResult
{
    std::string author;
    std::string text;
};

// Behind the search text sources. The search service it was made for needs
// credentials and an interface this program does not have, so a search makes
// no request and always leaves the result list empty.
class TwitterHandler : public RefCounter
{
public:
    TwitterHandler();
    ~TwitterHandler() override;

    // False: there is no service to connect to.
    bool Initialise();
    // Empties the results; false.
    bool Search(const std::string& query);
    // Empties the results; true.
    bool ClearResults(const std::string& ignored);
    void SetOption(const std::string& ignored);

    int32_t GetResultCount() const { return m_results.GetCount(); }
    const TwitterResult& GetResult(int32_t index) const { return m_results[index]; }

private:
    uint32_t m_state = 0;
    Array<TwitterResult> m_results;
};

} // namespace Halvenmark::Core
