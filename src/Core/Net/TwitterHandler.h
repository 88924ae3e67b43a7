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

// One result record: six narrow strings. The search sources show the second
// (kShownField) and keep the sixth (kSecondField) beside it.
struct TwitterResult
{
    static constexpr int32_t kFieldCount = 6;
    static constexpr int32_t kShownField = 1;
    static constexpr int32_t kSecondField = 5;

    std::string fields[kFieldCount];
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
    // Empties the results; false. Virtual so that a handler with a service
    // behind it can fill the results.
    virtual bool Search(const std::string& query);
    // Empties the results; true.
    bool ClearResults(const std::string& ignored);
    void SetOption(const std::string& ignored);

    int32_t GetResultCount() const { return m_results.GetCount(); }
    const TwitterResult& GetResult(int32_t index) const { return m_results[index]; }

protected:
    void AddResult(const TwitterResult& result) { m_results.Add(result); }

private:
    uint32_t m_state = 0;
    Array<TwitterResult> m_results;
};

} // namespace Halvenmark::Core
