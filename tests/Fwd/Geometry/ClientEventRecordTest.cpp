#include "Fwd/Geometry/ClientEventPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Fwd/Geometry/BoothTestSupport.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"

// The record of one booth run: what a new one holds, and how the graph
// source numbers a booth's runs and raises their pairs, fed datagrams
// directly (no socket).

namespace Halvenmark::Fwd {
namespace {

using Testing::Address;
using Testing::MakePacket;

void ExpectZero(const ClientEventRecord& record)
{
    EXPECT_EQ(record.booth, 0);
    EXPECT_EQ(record.run, 0);
    for (const ClientEventRecord::Pair& pair : record.products)
    {
        EXPECT_EQ(pair.smile, 0);
        EXPECT_EQ(pair.brow, 0);
    }
}

// Built over memory full of ones, the booth, the run and all twenty-four
// values are zero; so are the records a growing list makes.
TEST(ClientEventRecordTest, AFreshRecordIsZero)
{
    alignas(ClientEventRecord) unsigned char storage[sizeof(ClientEventRecord)];
    std::memset(storage, 0xFF, sizeof(storage));
    const ClientEventRecord* record = new (storage) ClientEventRecord;
    ExpectZero(*record);
    EXPECT_EQ(sizeof(record->products) / sizeof(record->products[0]), size_t(ClientEventPacket::kProductCount));
    std::vector<ClientEventRecord> grown;
    grown.resize(3);
    for (const ClientEventRecord& r : grown)
        ExpectZero(r);
}

class ClientEventRecordRunsTest : public ::testing::Test
{
protected:
    ClientEventRecordRunsTest() : m_thread(Loopback()) {}

    static PembleGraphSourceThread::Settings Loopback()
    {
        PembleGraphSourceThread::Settings settings;
        settings.port = 0;
        return settings;
    }

    void Send(const ClientEventPacket& packet)
    {
        ASSERT_TRUE(m_thread.HandleDatagram(packet.m_bytes, ClientEventPacket::kSize, Address("127.0.0.1")));
    }

    std::vector<ClientEventRecord> Runs(int32_t booth) const
    {
        std::vector<ClientEventRecord> runs[ClientEventPacket::kBoothCount];
        m_thread.CopyRuns(runs);
        return runs[booth];
    }

    PembleGraphSourceThread m_thread;
};

// Each booth counts its own runs from 0: booth 2's first and second runs
// are 0 and 1 whatever booth 1 did in between.
TEST_F(ClientEventRecordRunsTest, RunsOfOneClientNumberZeroThenOne)
{
    Send(MakePacket(2, 1.0f, 4, {{0, 10}}));
    Send(MakePacket(1, 1.5f, 4, {{0, 10}}));
    Send(MakePacket(2, 2.0f, 0, {{0, 20}}));
    const std::vector<ClientEventRecord> runs = Runs(2);
    ASSERT_EQ(runs.size(), 2u);
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[size_t(i)].booth, 2);
        EXPECT_EQ(runs[size_t(i)].run, i);
    }
    EXPECT_EQ(Runs(1).size(), 1u);
    EXPECT_EQ(Runs(1)[0].run, 0);
    EXPECT_EQ(m_thread.GetRunCounter(2), 1);
}

// Pairs start at 0 and are only raised: a product whose scores were all
// negative keeps 0 and 0, one with a positive score keeps the best of them,
// and a product no packet named stays 0 and 0.
TEST_F(ClientEventRecordRunsTest, NegativeScoresLeaveAPairAtZero)
{
    Send(MakePacket(0, 1.0f, 5, {{0, -30}, {1, -4}, {2, -7}, {3, -1}}));
    Send(MakePacket(0, 2.0f, 5, {{0, -2}, {1, -9}, {2, -3}, {3, -5}}));
    Send(MakePacket(0, 3.0f, 6, {{0, -8}, {1, 12}, {2, -3}, {3, 40}}));
    const std::vector<ClientEventRecord> runs = Runs(0);
    ASSERT_EQ(runs.size(), 1u);
    const ClientEventRecord& run = runs[0];
    EXPECT_EQ(run.products[5].smile, 0);
    EXPECT_EQ(run.products[5].brow, 0);
    EXPECT_EQ(run.products[6].smile, 0);
    EXPECT_EQ(run.products[6].brow, 40);
    for (int32_t product : {0, 1, 2, 3, 4, 7, 8, 9, 10, 11})
    {
        SCOPED_TRACE(product);
        EXPECT_EQ(run.products[product].smile, 0);
        EXPECT_EQ(run.products[product].brow, 0);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
