#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A run whose filter selects no test fails. Every ctest entry names its
// tests by a filter; once a suite is renamed or moved, the entry would
// otherwise pass while checking nothing. (A shard of a sharded run may be
// empty by chance and is left alone.)
class EmptyRunFails : public testing::EmptyTestEventListener
{
    void OnTestIterationStart(const testing::UnitTest& unitTest, int) override
    {
        if (unitTest.test_to_run_count() == 0 && !std::getenv("GTEST_TOTAL_SHARDS"))
        {
            ADD_FAILURE() << "No test matches the filter \"" << GTEST_FLAG_GET(filter) << "\"";
        }
    }
};

const bool s_emptyRunFails = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EmptyRunFails);
    return true;
}();

} // namespace
