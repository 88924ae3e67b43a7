/*
 * Runs queries on the test device through issue, read, device loss, reset and removal. End issues
 * a query and GetData takes its result once, so another read needs another End. Losing the device
 * drops both the query object and any outstanding result; a reset makes the object again but not
 * the result.
 */
#include <gtest/gtest.h>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Query.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11 {
namespace {

using namespace Platform::Gpu;
using TestSupport::ReportCapture;

class QueryGLTest : public Test::D3D11GLTest
{
};

TEST_F(QueryGLTest, ResultReadOnceAfterEachEnd)
{
    Core::Ref<Query> stamp = Core::MakeRefAdopted(new Query);
    ASSERT_TRUE(stamp->Create(QueryType::Timestamp));
    EXPECT_FALSE(stamp->GetData()); // never ended: nothing to read
    ASSERT_TRUE(stamp->Begin());
    // Begin succeeds on a timestamp query but does not issue it; only End does.
    EXPECT_FALSE(stamp->IsIssued());
    ASSERT_TRUE(stamp->End());
    ASSERT_TRUE(stamp->GetData());
    const uint64_t first = stamp->GetTimestamp();
    EXPECT_GT(first, 0u);
    EXPECT_FALSE(stamp->GetData());
    // The refused second read leaves the last value in place.
    EXPECT_EQ(stamp->GetTimestamp(), first);
    ASSERT_TRUE(stamp->End());
    ASSERT_TRUE(stamp->GetData());
    // Equal is allowed, as two stamps may fall on the same clock tick.
    EXPECT_GE(stamp->GetTimestamp(), first);

    // The disjoint record is 16 bytes: frequency then flag.
    Core::Ref<Query> disjoint = Core::MakeRefAdopted(new Query);
    ASSERT_TRUE(disjoint->Create(QueryType::TimestampDisjoint));
    ASSERT_TRUE(disjoint->Begin());
    ASSERT_TRUE(disjoint->End());
    ASSERT_TRUE(disjoint->GetData());
    // At 1000000000 ticks a second, one timestamp tick is a nanosecond. A flag of 0 means the
    // stamps in between can be compared.
    EXPECT_EQ(disjoint->GetDisjoint().frequency, 1000000000u);
    EXPECT_EQ(disjoint->GetDisjoint().disjoint, 0u);
}

TEST_F(QueryGLTest, LostDeviceReleasesAndResetRecreates)
{
    Core::Ref<Query> query = Core::MakeRefAdopted(new Query);
    ASSERT_TRUE(query->Create(QueryType::Timestamp));
    // Leaves a result outstanding, so that the loss has something to drop.
    ASSERT_TRUE(query->End());

    // The device passes loss and reset on to its listeners.
    ASSERT_TRUE(m_renderDevice->OnLostDevice());
    EXPECT_EQ(query->m_query, nullptr);
    EXPECT_FALSE(query->IsIssued());
    {
        ReportCapture reports;
        EXPECT_FALSE(query->Begin());
        EXPECT_FALSE(query->End());
        EXPECT_FALSE(query->GetData());
        const auto taken = reports.Take();
        // One report for each of the three refused calls.
        ASSERT_EQ(taken.size(), 3u);
        for (const auto& report : taken)
        {
            EXPECT_EQ(report.condition, "false");
            EXPECT_EQ(report.text, "invalid query");
        }
    }
    ASSERT_TRUE(m_renderDevice->OnResetDevice());
    ASSERT_NE(query->m_query, nullptr);
    // The kind outlives the loss, which lets the reset rebuild the query without another Create.
    EXPECT_EQ(query->m_kind, QueryType::Timestamp);
    EXPECT_FALSE(query->IsIssued());
    ASSERT_TRUE(query->End());
    EXPECT_TRUE(query->GetData());
}

// A device that can no longer answer ends the wait instead of spinning.
TEST_F(QueryGLTest, RemovedDeviceEndsTheWait)
{
    Core::Ref<Query> query = Core::MakeRefAdopted(new Query);
    ASSERT_TRUE(query->Create(QueryType::Event));
    // Issued while the device still works; otherwise GetData would return false at once and never
    // reach the wait.
    ASSERT_TRUE(query->End());
    m_device->SetRemovedForTesting(kErrorDeviceRemoved);
    {
        ReportCapture reports;
        EXPECT_FALSE(query->GetData());
        EXPECT_TRUE(reports.Contains("Query.GetData: the device cannot answer the query"));
    }
    EXPECT_FALSE(query->IsIssued());
    // Put back before the query and the fixture are torn down on this device.
    m_device->SetRemovedForTesting(kOk);
}

} // namespace
} // namespace Halvenmark::D3D11
