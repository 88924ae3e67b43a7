/*
 * Tests the network client for depth streams with a generated library in place of the real one.
 * The streamer loads the library through a function it is given, connects by port and keeps a list
 * of connections, each with a thread that receives frames into a buffer. The tests queue frames in
 * the generated library, wait until they are taken, and then look at the connection while holding
 * its thread's lock.
 */
#include "Core/System/Realsense2Streamer.h"

#include <gtest/gtest.h>

#include "TestSupport/GeneratedStreamerLibrary.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core::Test {
namespace {

using Halvenmark::Test::GeneratedStreamerLibrary;
using TestSupport::ReportCapture;

class Realsense2StreamerTest : public ::testing::Test
{
protected:
    // The streamer owns the library and m_library merely points into it, so the pointer may be
    // used only between Load and Shutdown.
    Realsense2StreamerTest()
        : m_streamer([this](const std::string& name) -> std::unique_ptr<Platform::DepthCamera::StreamerClientLibrary> {
              EXPECT_EQ(name, "SVS_Client.dll");
              auto library = std::make_unique<GeneratedStreamerLibrary>();
              m_library = library.get();
              return library;
          })
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_streamer.Load());
        // Has to follow Load, which is what runs the loader and sets m_library.
        m_library->m_servers = {{"alpha", "10.0.0.2", 5100}, {"beta", "10.0.0.3", 5200}};
    }

    GeneratedStreamerLibrary* m_library = nullptr;
    Realsense2Streamer m_streamer;
};

TEST(Realsense2StreamerPlatformTest, WithoutTheLibraryLoadFails)
{
    Realsense2Streamer streamer;
    EXPECT_EQ(Realsense2Streamer::GetStreamer(), &streamer);
    ReportCapture reports;
    EXPECT_FALSE(streamer.Load());
    EXPECT_TRUE(reports.Contains("Failed to load SVS_Client.dll"));
    EXPECT_FALSE(streamer.IsLoaded());
    EXPECT_FALSE(streamer.Connect(5100));
}

// A single missing function makes Load fail. The loader would hand out a new library with the same
// gap, so the second Load can succeed only if the first library was kept.
TEST(Realsense2StreamerPlatformTest, EveryEntryPointIsRequired)
{
    GeneratedStreamerLibrary* library = nullptr;
    Realsense2Streamer streamer([&](const std::string&) -> std::unique_ptr<Platform::DepthCamera::StreamerClientLibrary> {
        auto made = std::make_unique<GeneratedStreamerLibrary>();
        made->m_missing = {"svs_send_server_command"};
        library = made.get();
        return made;
    });
    EXPECT_FALSE(streamer.Load());
    EXPECT_FALSE(streamer.IsLoaded());
    // The library stays loaded: found again without a second load.
    library->m_missing.clear();
    EXPECT_TRUE(streamer.Load());
    EXPECT_TRUE(streamer.Load());
}

TEST_F(Realsense2StreamerTest, ConnectionsAreKeyedByPort)
{
    // The frame is queued before Connect, because connecting takes the frame size from the first
    // one.
    m_library->Send(5200, 64, 48, 7);
    ASSERT_TRUE(m_streamer.Connect(5200));
    EXPECT_TRUE(m_streamer.Connect(5200));
    // Connecting to a port already in use succeeds without setting up another client.
    EXPECT_EQ(m_library->m_inits, 1);
    EXPECT_EQ(m_streamer.GetConnectionCount(), 1);
    EXPECT_EQ(m_streamer.FindStream(5200), 0);
    EXPECT_EQ(m_streamer.FindStream(5100), -1);
    const StreamerConnection& connection = *m_streamer.GetConnection(0);
    EXPECT_EQ(connection.m_width, 64);
    EXPECT_EQ(connection.m_buffer.size(), 64u * 48u);

    // Port 0: the first server found.
    ReportCapture reports;
    m_library->Send(5100, 8, 8, 1);
    ASSERT_TRUE(m_streamer.Connect(0));
    EXPECT_TRUE(reports.Contains("Realsense Streamer: Found Server: alpha; IP: 10.0.0.2, port 5100"));
    // Connections are kept in the order they were made, so port 5100 comes second, at index 1.
    EXPECT_EQ(m_streamer.FindStream(5100), 1);
    // Found again: no second connection, and the probing client is gone.
    EXPECT_TRUE(m_streamer.Connect(0));
    EXPECT_EQ(m_streamer.GetConnectionCount(), 2);
    EXPECT_EQ(m_library->m_clients, 2);

    // Refused ports leave nothing behind.
    EXPECT_FALSE(m_streamer.Connect(6000));
    EXPECT_EQ(m_library->m_clients, 2);
    m_streamer.RemoveStream(0);
    // Removal closes the gap: port 5100 moves from index 1 to 0. Indexes held from before a
    // RemoveStream are no longer valid.
    EXPECT_EQ(m_streamer.FindStream(5100), 0);
    EXPECT_EQ(m_library->m_clients, 1);
    // One connection is left, so index 5 is out of range and must be ignored.
    m_streamer.RemoveStream(5);
    m_streamer.Shutdown();
    EXPECT_FALSE(m_streamer.IsLoaded());
}

TEST_F(Realsense2StreamerTest, PortZeroWithoutServersFails)
{
    m_library->m_servers.clear();
    EXPECT_FALSE(m_streamer.Connect(0));
    EXPECT_EQ(m_streamer.GetConnectionCount(), 0);
    // The client used to look for servers must be released on failure too.
    EXPECT_EQ(m_library->m_clients, 0);
}

TEST_F(Realsense2StreamerTest, TheBufferFollowsTheFrameSize)
{
    m_library->Send(5100, 640, 480, 3);
    ASSERT_TRUE(m_streamer.Connect(5100));
    StreamerConnection& connection = *m_streamer.GetConnection(0);
    Thread& thread = *connection.m_thread;
    // The first frame sets the size only; each later one is fetched.
    EXPECT_EQ(m_library->m_fetches, 0);
    m_library->Send(5100, 640, 480, 4);
    m_library->WaitTaken(5100);
    (void)thread.Lock();
    // The connection's thread writes the buffer and the flag, so they are read and reset only
    // under its lock.
    EXPECT_TRUE(connection.m_newFrame);
    EXPECT_EQ(connection.m_buffer[0], 4);
    connection.m_newFrame = false;
    (void)thread.Unlock();

    // The order matters, as a step starts from the buffer the one before it left. A frame that
    // isn't depth keeps the 320 * 240 = 76800 elements, while a size that is too large or zero
    // empties the buffer. The last step shows that a good frame still recovers from that.
    const struct
    {
        const char* what;
        uint16_t width, height;
        int32_t type;
        size_t buffer;
        bool fetched;
    } steps[] = {
        {"smaller", 320, 240, 1, 320 * 240, true},
        {"not depth", 100, 100, 2, 320 * 240, false},
        {"too large", 5000, 5000, 1, 0, false},
        {"empty", 0, 240, 1, 0, false},
        {"back", 16, 8, 1, 16 * 8, true},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        const int fetches = m_library->m_fetches;
        m_library->Send(5100, s.width, s.height, 9, s.type);
        m_library->WaitTaken(5100);
        (void)thread.Lock();
        EXPECT_EQ(connection.m_buffer.size(), s.buffer);
        EXPECT_EQ(connection.m_newFrame, s.fetched);
        EXPECT_EQ(m_library->m_fetches, fetches + (s.fetched ? 1 : 0));
        // The empty buffers occur in steps that fetch nothing, and back() on an empty vector is
        // undefined.
        if (s.fetched)
        {
            EXPECT_EQ(connection.m_buffer.back(), 9);
        }
        connection.m_newFrame = false;
        (void)thread.Unlock();
    }
}

} // namespace
} // namespace Halvenmark::Core::Test
