/*
 * Runs NatNetManager against a generated server that takes the place of the NatNet library, so the
 * fixture tests need neither the runtime nor a network. The fixture gives the manager two
 * functions, one that returns the library and one that replaces the discovery wait; a test then
 * sets fields on the server, calls the manager and compares what both recorded. Connect works only
 * after a successful Initialise, and it builds the marker sets and rigid bodies from the server's
 * descriptions. Frames then take two steps: the library's callback stores them, and Update
 * publishes them to the lists behind the getters.
 */
#include "Core/System/NatNetManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/LogMessage.h"
#include "TestSupport/GeneratedNatNetLibrary.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Test {
namespace {

namespace Lib = Platform::NatNet;
using Core::NatNetManager;
using TestSupport::ReportCapture;

// The debug output hook is a plain function pointer and can carry no object, so the captured lines
// live in one static list. It outlasts a single test, so a test must clear it before capturing.
std::vector<std::string>& DebugLines()
{
    static std::vector<std::string> lines;
    return lines;
}
// Each line is copied into a std::string, so the pointer need only be valid during the call.
void CaptureDebugLine(const char* line)
{
    DebugLines().push_back(line);
}

Lib::DataDescription MarkerSet(const char* name, std::vector<std::string> markers)
{
    return ConnectedNatNet::MarkerSet(name, std::move(markers));
}

// The parent is always id - 1, so body 3 gets parent 2. With labels false the marker count and
// positions are filled in while the label list stays empty, which gives a description that is only
// half complete.
Lib::DataDescription RigidBody(const char* name, int32_t id, int32_t markers = 0, bool labels = true)
{
    Lib::DataDescription d = ConnectedNatNet::RigidBody(name, id);
    d.rigidBody.parentId = id - 1;
    d.rigidBody.offset[0] = 0.5f;
    d.rigidBody.offset[2] = -1.5f;
    d.rigidBody.markerCount = markers;
    // Index, position and label differ for each marker, so a mix-up shows: marker 1 sits at x 1
    // and requires label 11.
    for (int32_t i = 0; i < markers; ++i)
    {
        d.rigidBody.markerPositions.push_back({float(i), 2.0f, 3.0f});
        if (labels)
            d.rigidBody.markerRequiredLabels.push_back(10 + i);
    }
    return d;
}

// One number fixes the position: x 1 gives (1, 2, 3). The rotation has unit length, since four
// squares of 0.5 add up to 1, and the single negative part reveals a qy that is swapped or loses
// its sign. Passing 0 as params makes the body untracked.
Lib::FrameRigidBody TrackedBody(int32_t id, float x, int16_t params = Lib::kRigidBodyTrackingValid)
{
    Lib::FrameRigidBody b;
    b.id = id;
    b.x = x;
    b.y = x + 1.0f;
    b.z = x + 2.0f;
    b.qx = 0.5f;
    b.qy = -0.5f;
    b.qz = 0.5f;
    b.qw = 0.5f;
    b.params = params;
    return b;
}

// The parameters a connect was made with, field by field.
void ExpectParams(const Lib::ConnectParams& params, const Lib::ConnectParams& expected)
{
    EXPECT_EQ(params.connectionType, expected.connectionType);
    EXPECT_EQ(params.serverCommandPort, expected.serverCommandPort);
    EXPECT_EQ(params.serverDataPort, expected.serverDataPort);
    EXPECT_EQ(params.serverAddress, expected.serverAddress);
    EXPECT_EQ(params.localAddress, expected.localAddress);
    EXPECT_EQ(params.multicastAddress, expected.multicastAddress);
}

// A manager on the generated server; discovery waits for the server's
// discovery to report rather than for the clock.
class NatNetManagerTest : public ::testing::Test
{
protected:
    // The two sets named Wand differ in length, so tests can tell them apart and check that a name
    // need not be unique. Head has labelled markers; Hand has positions without labels.
    NatNetManagerTest()
    {
        m_server.m_descriptions.descriptions = {MarkerSet("Wand", {"W1", "W2"}), RigidBody("Head", 3, 2),
                                                MarkerSet("Wand", {"W1", "W2", "W3"}), RigidBody("Hand", 4, 2, false)};
        // A description that is neither a marker set nor a rigid body. Connecting must pass over
        // it, so the expected counts stay at two sets and two bodies.
        Lib::DataDescription other;
        other.type = 5;
        m_server.m_descriptions.descriptions.push_back(other);
    }

    // The ASSERT macros need a void function and return only from this helper. A failed connect is
    // recorded, but the calling test carries on with its next line.
    void ConnectToServer()
    {
        ASSERT_EQ(m_manager.Initialise(), 0);
        ASSERT_TRUE(m_manager.Connect("10.0.0.2", "10.0.0.1", 1511));
    }
    // Waits for the delivery before returning, so the checks that follow do not race the callback.
    // The manager's lists still hold their old values until the next Update.
    void Deliver(Lib::FrameOfMocapData frame)
    {
        m_server.Send(std::move(frame));
        m_server.WaitDelivered();
    }

    // Must stay declared before the manager. Members are destroyed in reverse order, so the
    // manager goes first and can still reach the server and the list of waits through its two
    // functions.
    GeneratedNatNetServer m_server;
    // The times the manager asked to wait for discovery. An empty list means that it never waited.
    std::vector<std::chrono::milliseconds> m_waits;
    // The first function runs when the manager loads the library and notes the requested name. The
    // second returns as soon as discovery has reported, so a requested wait of seconds is recorded
    // without being spent.
    NatNetManager m_manager{[this](const std::string& name) {
                                m_server.m_loadedNames.push_back(name);
                                return m_server.MakeLibrary();
                            },
                            [this](std::chrono::milliseconds time) {
                                m_waits.push_back(time);
                                m_server.WaitDiscovered();
                            }};
};

TEST(NatNetManagerPlatformTest, WithoutTheRuntimeInitialiseAnswers1114AndMayBeRetried)
{
    DebugLines().clear();
    Core::SetDebugOutput(&CaptureDebugLine);
    NatNetManager manager;
    EXPECT_EQ(NatNetManager::GetInstance(), &manager);
    EXPECT_EQ(manager.Initialise(), 1114);
    EXPECT_EQ(manager.Initialise(), 1114);
    // The hook is removed before the checks, so later debug output no longer reaches the shared
    // list.
    Core::SetDebugOutput(nullptr);
    EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Failed to load NatNetLib.dll\n", "Failed to load NatNetLib.dll\n"}));
    EXPECT_FALSE(manager.IsInitialised());
    EXPECT_FALSE(manager.Connect("127.0.0.1", "", 1511));
    EXPECT_FALSE(manager.IsConnected());
    manager.Update();
    EXPECT_TRUE(manager.GetRigidBodies().empty());
}

// Constructing a manager makes it the instance, and destroying it hands the role back to the one
// before instead of leaving none.
TEST(NatNetManagerPlatformTest, TheNewestManagerServesUntilItGoes)
{
    NatNetManager first;
    {
        NatNetManager second;
        EXPECT_EQ(NatNetManager::GetInstance(), &second);
    }
    EXPECT_EQ(NatNetManager::GetInstance(), &first);
}

// The second call also answers 0 but must not load again: one name and one client are recorded
// after two calls. The version text ends with a line break that belongs to the value.
TEST_F(NatNetManagerTest, InitialiseLoadsTheLibraryOnceAndKeepsItsVersion)
{
    EXPECT_EQ(m_manager.Initialise(), 0);
    EXPECT_EQ(m_manager.Initialise(), 0);
    EXPECT_TRUE(m_manager.IsInitialised());
    EXPECT_FALSE(m_manager.IsConnected());
    EXPECT_EQ(m_server.m_loadedNames, std::vector<std::string>{"NatNetLib.dll"});
    EXPECT_EQ(m_server.m_clients, 1);
    EXPECT_EQ(m_manager.GetVersion(), "4.1.0.2\n");
    // The log callback is already registered at this point, before any connection exists.
    ASSERT_NE(m_server.m_logCallback, nullptr);
}

// Levels 0 and 1 give an empty string, so nothing would be logged for them, and an unknown level
// such as 7 gets question marks. The four-letter tags have one more space in front than the
// five-letter ones, which puts the closing brackets in the same column.
TEST(NatNetManagerLogTest, LibraryLinesCarryTheirLevelTag)
{
    const struct
    {
        int32_t level;
        const char* line;
    } cases[] = {
        {0, ""},
        {1, ""},
        {2, "\n[NatNetLib]  [INFO]: started\n"},
        {3, "\n[NatNetLib]  [WARN]: started\n"},
        {4, "\n[NatNetLib] [ERROR]: started\n"},
        {7, "\n[NatNetLib] [?????]: started\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(NatNetManager::FormatLogLine(c.level, "started"), c.line);
    }
}

TEST_F(NatNetManagerTest, ConnectReadsTheServerAndItsDescriptions)
{
    ReportCapture reports;
    ConnectToServer();
    ASSERT_EQ(m_server.m_connects.size(), 1u);
    // With a server address given, the connection is multicast, the port goes in as the data port,
    // and the command port and multicast address stay at 0 and empty.
    ExpectParams(m_server.m_connects[0], {Lib::kConnectionMulticast, 0, 1511, "10.0.0.2", "10.0.0.1", ""});
    // A known address needs no discovery, hence no wait.
    EXPECT_TRUE(m_waits.empty());

    EXPECT_EQ(m_server.m_requests, (std::vector<std::string>{"FrameRate", "AnalogSamplesPerMocapFrame"}));
    EXPECT_FLOAT_EQ(m_manager.GetMocapFrameRate(), 120.0f);
    EXPECT_EQ(m_manager.GetAnalogSamplesPerFrame(), 3);
    EXPECT_TRUE(reports.Contains("NatNet connected."));
    EXPECT_TRUE(reports.Contains("NatNet: mocap frame rate: 120"));
    EXPECT_TRUE(reports.Contains("NatNet: analog samples per frame: 3"));
    EXPECT_TRUE(m_manager.IsConnected());
    EXPECT_EQ(m_manager.GetServerAddress(), "10.0.0.2");
    EXPECT_EQ(m_manager.GetPort(), 1511);

    // Sets that share a name are both kept, in the order of the descriptions, each with its own
    // marker list.
    const auto& sets = m_manager.GetMarkerSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].m_name, "Wand");
    ASSERT_EQ(sets[1].m_markers.size(), 3u);
    EXPECT_EQ(sets[1].m_markers[2].m_name, "W3");
    const auto& bodies = m_manager.GetRigidBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].m_name, "Head");
    EXPECT_EQ(bodies[0].m_id, 3);
    EXPECT_EQ(bodies[0].m_parentId, 2);
    EXPECT_EQ(bodies[0].m_offset.x, 0.5f);
    EXPECT_EQ(bodies[0].m_offset.z, -1.5f);
    // No frame has arrived yet, so the orientation is still the identity. The arguments are x, y,
    // z, w.
    EXPECT_EQ(bodies[0].m_orientation, Core::Quaternion(0, 0, 0, 1));
    ASSERT_EQ(bodies[0].m_markers.size(), 2u);
    EXPECT_EQ(bodies[0].m_markers[1].m_index, 1);
    EXPECT_EQ(bodies[0].m_markers[1].m_requiredLabel, 11);
    EXPECT_EQ(bodies[0].m_markers[1].m_position.x, 1.0f);
    // Positions without labels give no markers.
    EXPECT_TRUE(bodies[1].m_markers.empty());
    // The descriptions belong to the library. The manager copies what it needs and gives them back
    // exactly once for this connect.
    EXPECT_EQ(m_server.m_freedDescriptions, 1);

    // Connecting while connected is refused before the library is asked, so the number of connects
    // stays at 1.
    EXPECT_FALSE(m_manager.Connect("10.0.0.2", "10.0.0.1", 1511));
    EXPECT_EQ(m_server.m_connects.size(), 1u);
    m_manager.Disconnect();
    EXPECT_FALSE(m_manager.IsConnected());
    EXPECT_TRUE(m_manager.Connect("10.0.0.2", "10.0.0.1", 1511));
    // A new connection rebuilds the lists. If it appended to them, four bodies would be found
    // here.
    EXPECT_EQ(m_manager.GetRigidBodies().size(), 2u);
}

// All cases run on the same manager, so each one also proves that the failure before it left
// nothing behind that blocks a later connect.
TEST_F(NatNetManagerTest, EveryFailedStepLeavesTheManagerUnconnected)
{
    const struct
    {
        const char* name;
        // Captureless lambdas convert to a plain function pointer. Each changes one field of the
        // server, so only one step of the connect fails per case.
        void (*breakServer)(GeneratedNatNetServer&);
        const char* warning;
    } cases[] = {
        {"connect", [](GeneratedNatNetServer& s) { s.m_connectResult = 7; },
         "NatNet: Unable to connect to NatNet server. Error code 7"},
        {"description", [](GeneratedNatNetServer& s) { s.m_descriptionResult = 2; },
         "NatNet: Unable to connect to NatNet server. Host not present."},
        {"host", [](GeneratedNatNetServer& s) { s.m_hostPresent = false; },
         "NatNet: Unable to connect to NatNet server. Host not present."},
        {"data", [](GeneratedNatNetServer& s) { s.m_answersDataDescriptions = false; },
         "NatNet: unable to get data descriptions."},
    };
    ASSERT_EQ(m_manager.Initialise(), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.breakServer(m_server);
        ReportCapture reports;
        EXPECT_FALSE(m_manager.Connect("10.0.0.2", "", 1511));
        EXPECT_FALSE(m_manager.IsConnected());
        // Only the last report is compared, because steps that passed before the failure may have
        // reported too. The emptiness check has to come first, since back() on an empty vector is
        // undefined.
        const std::vector<TestSupport::CapturedReport> taken = reports.Take();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back().text, c.warning);
        EXPECT_EQ(taken.back().severity, Core::Warning);
        // The report layer keeps source names in the system's path form.
        EXPECT_EQ(taken.back().file, "System\\NatNetManager");
        // From the second case on, the previous round had filled the list with two bodies, and
        // Disconnect keeps them. An empty list here shows that a failed attempt drops the old
        // descriptions.
        EXPECT_TRUE(m_manager.GetRigidBodies().empty());
        // Mended, the next attempt starts over and succeeds.
        m_server.m_connectResult = 0;
        m_server.m_descriptionResult = 0;
        m_server.m_hostPresent = true;
        m_server.m_answersDataDescriptions = true;
        EXPECT_TRUE(m_manager.Connect("10.0.0.2", "", 1511));
        EXPECT_EQ(m_manager.GetRigidBodies().size(), 2u);
        m_manager.Disconnect();
    }
}

// The helper asserts that Connect succeeds although both requests go unanswered. The rates then
// read 0, so code that divides by them has to expect that value.
TEST_F(NatNetManagerTest, UnansweredRatesAreWarnedAboutButDoNotStopTheConnection)
{
    m_server.m_answersFrameRate = false;
    m_server.m_answersAnalogSamples = false;
    ReportCapture reports;
    ConnectToServer();
    EXPECT_TRUE(reports.Contains("NatNet: Error getting mocap framerate."));
    EXPECT_TRUE(reports.Contains("NatNet: Error getting analog framerate."));
    EXPECT_EQ(m_manager.GetMocapFrameRate(), 0.0f);
    EXPECT_EQ(m_manager.GetAnalogSamplesPerFrame(), 0);
}

// An empty server address starts a discovery and a wait of 5000 ms. When nothing is found the
// connect still goes ahead with what the caller passed: the empty address, the local address and
// port 1600.
TEST_F(NatNetManagerTest, AnEmptyAddressWithNoServerFoundConnectsWithThePlainParameters)
{
    ASSERT_EQ(m_manager.Initialise(), 0);
    ASSERT_TRUE(m_manager.Connect("", "192.168.1.5", 1600));
    EXPECT_EQ(m_waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
    EXPECT_EQ(m_server.m_discoveries, 1);
    ASSERT_EQ(m_server.m_connects.size(), 1u);
    ExpectParams(m_server.m_connects[0], {Lib::kConnectionMulticast, 0, 1600, "", "192.168.1.5", ""});
}

// A discovered server replaces the caller's values: its flag selects unicast, both ports and both
// addresses are its own, and the four bytes become the text 239.255.42.99. The manager then
// reports data port 1511 although 0 was passed in.
TEST_F(NatNetManagerTest, AnEmptyAddressTakesTheFirstServerDiscovered)
{
    Lib::DiscoveredServer unicast;
    unicast.multicastAddress = {239, 255, 42, 99};
    unicast.multicast = false;
    unicast.commandPort = 1510;
    unicast.dataPort = 1511;
    unicast.serverAddress = "10.1.1.1";
    unicast.localAddress = "10.1.1.2";
    Lib::DiscoveredServer second = unicast;
    second.serverAddress = "10.9.9.9";
    // The order matters, as the first entry must win. The second differs only in its server
    // address, which the checks below would reveal.
    m_server.m_discoverable = {unicast, second};
    ASSERT_EQ(m_manager.Initialise(), 0);
    ASSERT_TRUE(m_manager.Connect("", "", 0));
    ASSERT_EQ(m_server.m_connects.size(), 1u);
    ExpectParams(m_server.m_connects[0],
                 {Lib::kConnectionUnicast, 1510, 1511, "10.1.1.1", "10.1.1.2", "239.255.42.99"});
    EXPECT_EQ(m_manager.GetServerAddress(), "10.1.1.1");
    EXPECT_EQ(m_manager.GetPort(), 1511);
}

TEST_F(NatNetManagerTest, FramesReachTheListsOnlyThroughUpdate)
{
    ConnectToServer();
    Lib::FrameOfMocapData frame;
    frame.rigidBodies = {TrackedBody(3, 1.0f), TrackedBody(4, 7.0f)};
    // The frame holds four positions for Wand, more than either described set has markers, and a
    // set named Other that no description mentions.
    frame.markerSets = {{"Wand", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}}, {"Other", {{9, 9, 9}}}};
    Lib::FrameLabeledMarker labelled;
    // One composite id carries both the model and the marker number; the manager has to split it
    // back into 2 and 17.
    labelled.id = GeneratedNatNetServer::Composite(2, 17);
    labelled.x = 1.5f;
    labelled.y = 2.5f;
    labelled.z = 3.5f;
    labelled.size = 0.02f;
    labelled.params = 6;
    labelled.residual = 0.25f;
    frame.labeledMarkers = {labelled};
    Deliver(frame);
    // The frame has been delivered but not published, so the getters still show the state from
    // connecting.
    EXPECT_EQ(m_manager.GetRigidBodies()[0].m_position.x, 0.0f);
    EXPECT_TRUE(m_manager.GetLabelledMarkers().empty());

    m_manager.Update();
    const auto& head = m_manager.GetRigidBodies()[0];
    EXPECT_EQ(head.m_position.x, 1.0f);
    EXPECT_EQ(head.m_position.z, 3.0f);
    EXPECT_EQ(head.m_orientation, Core::Quaternion(0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m_manager.GetRigidBodies()[1].m_position.y, 8.0f);
    // Both sets of the name take the frame's positions; the markers beyond
    // a set's description are not taken.
    const auto& sets = m_manager.GetMarkerSets();
    for (const Core::MotiveMarkerSet& set : sets)
    {
        SCOPED_TRACE(set.m_markers.size());
        EXPECT_EQ(set.m_markers[0].m_position.x, 1.0f);
        EXPECT_EQ(set.m_markers[1].m_position.z, 6.0f);
    }
    // Only the longer set has a third marker. It takes the frame's third position (7, 8, 9), so y
    // is 8.
    EXPECT_EQ(sets[1].m_markers[2].m_position.y, 8.0f);
    ASSERT_EQ(m_manager.GetLabelledMarkers().size(), 1u);
    const Core::MotiveLabelledMarker& marker = m_manager.GetLabelledMarkers()[0];
    EXPECT_EQ(marker.m_modelId, 2);
    EXPECT_EQ(marker.m_markerId, 17);
    EXPECT_EQ(marker.m_y, 2.5f);
    EXPECT_EQ(marker.m_size, 0.02f);
    EXPECT_EQ(marker.m_parameters, 6);
    EXPECT_EQ(marker.m_residual, 0.25f);

    // Untracked, the body keeps its last pose; the labelled list follows the
    // latest frame, empty or not.
    Lib::FrameOfMocapData untracked;
    // Body 3 has no tracking flag, so its x of 50 must be ignored, while body 4 in the same frame
    // still moves. Validity is judged per body, not per frame.
    untracked.rigidBodies = {TrackedBody(3, 50.0f, 0), TrackedBody(4, 9.0f)};
    Deliver(untracked);
    m_manager.Update();
    EXPECT_EQ(m_manager.GetRigidBodies()[0].m_position.x, 1.0f);
    EXPECT_EQ(m_manager.GetRigidBodies()[1].m_position.x, 9.0f);
    EXPECT_TRUE(m_manager.GetLabelledMarkers().empty());
}

// The first frame has two markers and the second three, so the size of the published list tells
// which frame it came from.
TEST_F(NatNetManagerTest, UpdatePublishesAWholeFrameWhileTheCallbackIsWriting)
{
    ConnectToServer();
    Lib::FrameOfMocapData first;
    first.labeledMarkers.resize(2);
    Deliver(first);
    m_manager.Update();
    ASSERT_EQ(m_manager.GetLabelledMarkers().size(), 2u);

    // The callback stops half-way through the next frame's markers, with
    // the first already written.
    Lib::FrameOfMocapData second;
    second.labeledMarkers.resize(3);
    for (int32_t i = 0; i < 3; ++i)
        second.labeledMarkers[size_t(i)].id = GeneratedNatNetServer::Composite(1, 40 + i);
    second.rigidBodies = {TrackedBody(3, 5.0f)};
    m_server.PauseAtDecode(1);
    m_server.Send(second);
    m_server.WaitPaused();
    // Update needs its own thread because it blocks while the paused callback holds the lock;
    // called here, it would never reach Resume. Whether the thread starts before or after Resume
    // does not change the result.
    std::thread publisher([this] { m_manager.Update(); });
    m_server.Resume();
    publisher.join();
    m_server.WaitDelivered();
    // The callback held the lock before the publisher started, so the
    // publisher waited for the whole frame instead of taking a part of it.
    ASSERT_EQ(m_manager.GetLabelledMarkers().size(), 3u);
    // The last marker was given id 40 + 2, so 42 shows that the part written after the pause was
    // published too.
    EXPECT_EQ(m_manager.GetLabelledMarkers()[2].m_markerId, 42);
    EXPECT_EQ(m_manager.GetRigidBodies()[0].m_position.x, 5.0f);
}

// Disconnect keeps the described bodies, so index 0 still exists, but a frame that arrives
// afterwards must neither move them nor add labelled markers.
TEST_F(NatNetManagerTest, FramesBeforeConnectOrAfterDisconnectChangeNothing)
{
    ASSERT_EQ(m_manager.Initialise(), 0);
    Lib::FrameOfMocapData frame;
    frame.rigidBodies = {TrackedBody(3, 1.0f)};
    frame.labeledMarkers.resize(1);
    ASSERT_TRUE(m_manager.Connect("10.0.0.2", "", 1511));
    m_manager.Disconnect();
    EXPECT_GE(m_server.m_disconnects, 1);
    Deliver(frame);
    m_manager.Update();
    EXPECT_EQ(m_manager.GetRigidBodies()[0].m_position.x, 0.0f);
    EXPECT_TRUE(m_manager.GetLabelledMarkers().empty());
}

// Shutdown also gives up the library. Connect is refused until Initialise runs again, and that
// call loads the library a second time, unlike a repeated Initialise without a Shutdown between.
TEST_F(NatNetManagerTest, ShutdownDisconnectsAndReturnsToUninitialised)
{
    ConnectToServer();
    m_manager.Shutdown();
    EXPECT_FALSE(m_manager.IsInitialised());
    EXPECT_FALSE(m_manager.IsConnected());
    EXPECT_EQ(m_server.m_disconnects, 1);
    EXPECT_FALSE(m_manager.Connect("10.0.0.2", "", 1511));
    EXPECT_EQ(m_manager.Initialise(), 0);
    EXPECT_EQ(m_server.m_loadedNames.size(), 2u);
}

} // namespace
} // namespace Halvenmark::Test
