/*
 * Drives a PerceptionNeuron against a generated reader library, from loading and connecting
 * through frame delivery to the recording file on disk. The fixture's loader keeps a raw pointer
 * to the library it made, so a test pushes frames in with Send and, for live samples, calls Update
 * before reading them back through the current connection. Connecting starts a reader thread, so
 * tests wait for its connect step before they check the library's calls or send frames. Recordings
 * are read back as raw bytes, a 16-byte header followed by whole frame records, whose times come
 * from the fake clock.
 */
#include "Devices/PerceptionNeuron.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/FakePerformanceClock.h"
#include "TestSupport/GeneratedNeuronLibrary.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

using Test::GeneratedNeuronLibrary;
using Calls = std::vector<std::string>;

constexpr const char* kAddress = "192.168.0.20";
// Ticks per second of the recording clock.
constexpr int64_t kTicks = 10000;

// A reader over a generated library that serves kAddress on ports 7001 and
// 7002, with a recording clock the test moves.
class PerceptionNeuronTest : public ::testing::Test
{
protected:
    PerceptionNeuronTest()
        : m_neuron(
              [this](const std::string& name) {
                  m_loadedName = name;
                  auto library = std::make_unique<GeneratedNeuronLibrary>();
                  library->AddServer(kAddress, 7001);
                  library->AddServer(kAddress, 7002);
                  // The raw pointer is taken before the library is handed over on return. The
                  // fixture does not own it, so m_library is usable only while the reader keeps
                  // the library.
                  m_library = library.get();
                  return library;
              },
              m_clock)
    {
    }

    // Connects and waits until the reader thread's connect step has run.
    PerceptionNeuronConnection* ConnectAndWait(int32_t port)
    {
        // EXPECT, not ASSERT, because a fatal assertion cannot return from a function that has a
        // value; callers check the pointer instead. True means only that the attempt began: port
        // 7003, which nothing serves, answers true as well and fails later on the thread.
        EXPECT_TRUE(m_neuron.Connect(kAddress, port));
        PerceptionNeuronConnection* connection = m_neuron.GetCurrentConnection();
        if (connection)
            connection->m_thread->WaitForConnectStep();
        return connection;
    }

    // Needs a current connection, as the pointer is not checked.
    const MocapJointSample& Seen(int32_t avatar, int32_t bone)
    {
        return m_neuron.GetCurrentConnection()->m_joints.ReadSample(avatar, bone);
    }

    // Declared before m_neuron because its constructor takes the clock and its loader writes the
    // two members below. Members are destroyed in reverse order, so all three also outlive the
    // reader.
    TestSupport::FakePerformanceClock m_clock{kTicks};
    GeneratedNeuronLibrary* m_library = nullptr;
    std::string m_loadedName;
    PerceptionNeuron m_neuron;
};

TEST(PerceptionNeuronPlatformTest, WithoutTheRuntimeConnectWarnsAndAnswersFalse)
{
    PerceptionNeuron neuron;
    // The second round shows that a failed load is not swallowed later on: each attempt gives
    // exactly one warning. The capture lives inside the loop, so each count starts from nothing.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(neuron.Connect("127.0.0.1", 7001));
        const std::vector<TestSupport::CapturedReport> taken = reports.Take();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].severity, Warning);
        EXPECT_EQ(taken[0].condition, "System/PerceptionNeuron");
        EXPECT_EQ(taken[0].text, "Failed to load NeuronDataReader.dll");
    }
    EXPECT_FALSE(neuron.IsLibraryLoaded());
    EXPECT_EQ(neuron.GetCurrentConnection(), nullptr);
    neuron.Update();
    // True here does not mean that anything is being recorded; without a connection only
    // IsRecording tells.
    EXPECT_TRUE(neuron.StartRecording("unused"));
    EXPECT_FALSE(neuron.IsRecording());
}

TEST_F(PerceptionNeuronTest, ConnectingTwiceToOneServerKeepsItsThread)
{
    PerceptionNeuronConnection* connection = ConnectAndWait(7001);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(m_loadedName, "NeuronDataReader.dll");
    // The thread is compared as well as the connection, since an unchanged connection object could
    // still have been given a new thread.
    const PerceptionNeuronThread* thread = connection->m_thread.get();
    EXPECT_TRUE(m_neuron.Connect(kAddress, 7001));
    EXPECT_EQ(m_neuron.GetConnection(kAddress, 7001), connection);
    EXPECT_EQ(connection->m_thread.get(), thread);
    // Two Connect calls leave one connect and one pair of registrations. The number after the
    // arrow is the handle that a later close names; 0 stands for a refused connect.
    EXPECT_EQ(m_library->TakeCalls(), (Calls{std::string("connect ") + kAddress + ":7001 -> 1", "register frame",
                                             "register calculation"}));
    // Address texts compare exactly.
    EXPECT_EQ(m_neuron.GetConnection("192.168.0.020", 7001), nullptr);
}

TEST_F(PerceptionNeuronTest, AnotherPortStopsTheOldThreadBeforeTheNewOneStarts)
{
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    PerceptionNeuronConnection* second = ConnectAndWait(7002);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_neuron.GetConnection(kAddress, 7001), nullptr);
    EXPECT_EQ(m_neuron.GetConnection(kAddress, 7002), second);
    const std::string server = std::string(kAddress) + ":";
    // The calls were not taken in between, so this is the whole sequence from the first connect.
    // Both callbacks must be unregistered and handle 1 closed before the connect to 7002 appears.
    EXPECT_EQ(m_library->TakeCalls(),
              (Calls{"connect " + server + "7001 -> 1", "register frame", "register calculation", "unregister frame",
                     "unregister calculation", "close 1", "connect " + server + "7002 -> 2", "register frame",
                     "register calculation"}));
}

TEST_F(PerceptionNeuronTest, UnreachableServerIsRemovedAtTheNextUpdate)
{
    PerceptionNeuronConnection* connection = ConnectAndWait(7003);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->m_thread->HasFailed());
    // The thread has already failed, yet the connection can still be found: only Update takes it
    // out, so a pointer to it must not be used after that call.
    EXPECT_EQ(m_neuron.GetConnection(kAddress, 7003), connection);
    m_neuron.Update();
    EXPECT_EQ(m_neuron.GetCurrentConnection(), nullptr);
    EXPECT_EQ(m_neuron.GetConnection(kAddress, 7003), nullptr);
    // Never connected: nothing to close.
    EXPECT_EQ(m_library->TakeCalls(), Calls{std::string("connect ") + kAddress + ":7003 -> 0"});
    // The failure does not stick to the reader, which can connect again at once.
    EXPECT_TRUE(m_neuron.Connect(kAddress, 7001));
}

// The first frame fixes three or six values per bone for the connection's
// life; value k of a generated frame is base + k.
TEST_F(PerceptionNeuronTest, FirstFrameFixesValuesPerBoneForTheConnectionsLife)
{
    struct Case
    {
        bool firstWithPositions;
        bool laterWithPositions;
        int32_t laterValueCount;
        bool laterTaken;
    };
    // With 59 bones, 177 values are three a bone (59 * 3) and 354 are six a bone (59 * 6).
    const Case cases[] = {
        {false, false, 177, true},
        // Later frames that carry positions are still read three a bone.
        {false, true, 354, true},
        {true, true, 354, true},
        // Three a bone is too short for a six-a-bone connection.
        {true, false, 177, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.firstWithPositions << c.laterWithPositions);
        // The layout is fixed once per connection, so each case needs a fresh one. In the first
        // round there is nothing to disconnect, which must do no harm.
        m_neuron.Disconnect();
        ASSERT_NE(ConnectAndWait(7001), nullptr);
        const int32_t perBone = c.firstWithPositions ? 6 : 3;
        m_library->Send(GeneratedNeuronLibrary::MakeFrame(0, c.firstWithPositions, 1000.0f));
        m_neuron.Update();
        EXPECT_EQ(m_neuron.GetCurrentConnection()->m_thread->GetValuesPerBone(), perBone);
        m_library->Send(GeneratedNeuronLibrary::MakeFrame(0, c.laterWithPositions, 2000.0f, c.laterValueCount));
        m_neuron.Update();
        // A refused later frame leaves the first frame's values, which start at 1000.
        const float base = c.laterTaken ? 2000.0f : 1000.0f;
        // Bone 1 shows a wrong stride at once, and bone 58 is the last one.
        for (const int32_t bone : {0, 1, 30, 58})
        {
            SCOPED_TRACE(bone);
            const MocapJointSample& s = Seen(0, bone);
            const float* expected = nullptr;
            float values[6];
            // The expected values follow the connection's layout, not the later frame's. For bone
            // 30 and base 2000, three a bone starts at 2000 + 90 = 2090, and six a bone at 2000 +
            // 180 = 2180. With three a bone only the first three entries are used.
            for (int k = 0; k < 6; ++k)
                values[k] = base + float(bone * perBone + k);
            expected = values;
            if (perBone == 6)
            {
                EXPECT_EQ(s.x, expected[0]);
                EXPECT_EQ(s.y, expected[1]);
                EXPECT_EQ(s.z, expected[2]);
                // Rotations follow the three position values, so after this step the checks below
                // serve both layouts.
                expected += 3;
            }
            else
            {
                // A connection fixed at three a bone leaves positions at zero, even when the later
                // frame carries them.
                EXPECT_EQ(s.x, 0.0f);
                EXPECT_EQ(s.y, 0.0f);
                EXPECT_EQ(s.z, 0.0f);
            }
            // Rotations arrive in the order Y, X, Z.
            EXPECT_EQ(s.rotY, expected[0]);
            EXPECT_EQ(s.rotX, expected[1]);
            EXPECT_EQ(s.rotZ, expected[2]);
        }
    }
}

// A frame whose value count is below 59 bones' worth would be read past its
// end (the generated values are exactly as many as counted, so the sanitizer
// would see it): it is dropped and the previous frame stays.
TEST_F(PerceptionNeuronTest, FramesShorterThanEveryBonesValuesAreDropped)
{
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    // This frame fixes three values a bone, so 177 is the least a later frame may have and 176 is
    // one short.
    m_library->Send(GeneratedNeuronLibrary::MakeFrame(2, false, 10.0f));
    for (const int32_t count : {0, 1, 176})
        m_library->Send(GeneratedNeuronLibrary::MakeFrame(2, false, 500.0f, count));
    // All four frames are sent before this one Update, so a dropped frame must not displace a good
    // one that is still waiting.
    m_neuron.Update();
    // Value 58 * 3 + 2 = 176 is the last one needed, here 10 + 176 = 186. A short frame taken by
    // mistake would show values from 500 up.
    EXPECT_EQ(Seen(2, 58).rotZ, 10.0f + 58 * 3 + 2);
    // More values than needed are fine.
    m_library->Send(GeneratedNeuronLibrary::MakeFrame(2, false, 600.0f, 200));
    m_neuron.Update();
    EXPECT_EQ(Seen(2, 58).rotZ, 600.0f + 58 * 3 + 2);
}

TEST_F(PerceptionNeuronTest, FramesOfAvatarsBeyondTheEighthAreIgnored)
{
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    // The valid avatar 7 comes last, so refused frames must not stop later ones. The bases are
    // 1000, 1100, 100 and 900, none of them zero, so a zero below means that nothing was written.
    for (const int32_t avatar : {8, 9, -1, 7})
        m_library->Send(GeneratedNeuronLibrary::MakeFrame(avatar, false, 100.0f * float(avatar + 2)));
    m_neuron.Update();
    for (int32_t avatar = 0; avatar < 7; ++avatar)
        for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
            ASSERT_EQ(Seen(avatar, bone).rotY, 0.0f) << avatar << " " << bone;
    EXPECT_EQ(Seen(7, 0).rotY, 900.0f);
}

struct RecordingFile
{
    uint32_t magic = 0;
    // The -1 defaults tell a file too short for a header from an empty recording, whose count is
    // 0.
    int32_t count = -1, version = -1, zero = -1;
    std::vector<MocapFrameRecord> frames;
    size_t size = 0;
};

RecordingFile ReadRecording(const std::string& path)
{
    const std::string bytes = TestSupport::TempFolder::Read(path);
    RecordingFile file;
    file.size = bytes.size();
    if (bytes.size() < 16)
        return file;
    std::memcpy(&file.magic, bytes.data(), 4);
    std::memcpy(&file.count, bytes.data() + 4, 4);
    std::memcpy(&file.version, bytes.data() + 8, 4);
    std::memcpy(&file.zero, bytes.data() + 12, 4);
    // The number of frames comes from the file's size, not from its header, so a test can hold one
    // against the other: (4288 - 16) / 1424 = 3. Bytes left over after the last whole record are
    // ignored.
    file.frames.resize((bytes.size() - 16) / sizeof(MocapFrameRecord));
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes.
    if (!file.frames.empty())
        std::memcpy(file.frames.data(), bytes.data() + 16, file.frames.size() * sizeof(MocapFrameRecord));
    return file;
}

TEST_F(PerceptionNeuronTest, RecordingKeepsAvatarZerosFramesSpacedInTime)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "take.rec";
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    ASSERT_TRUE(m_neuron.StartRecording(path));
    EXPECT_TRUE(m_neuron.IsRecording());
    // (avatar, ticks to move the clock before the frame, kept as frame #)
    struct Step
    {
        int32_t avatar;
        int64_t advance;
        int kept;
    };
    // Each advance counts from the step before it, not from the last kept frame. The fifth step
    // adds 25 ticks to the skipped step's 100, so it comes 125 ticks, or 0.0125 s, after the frame
    // at 0.02 s and is kept at 0.0325 s. A skipped frame therefore does not restart the spacing.
    const Step steps[] = {
        {0, 0, 0},    // the first frame starts the clock: time 0
        {3, 200, -1}, // other avatars never are
        {0, 0, 1},    // 0.02 s after the last kept
        {0, 100, -1}, // 0.01 s after it: too soon
        {0, 25, 2},   // 0.0125 s after it
        {5, 1000, -1},
    };
    std::vector<double> times;
    std::vector<float> bases;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        m_clock.Advance(steps[i].advance);
        // Each step has its own base, so the kept frames can be told apart in the file: 1000, 3000
        // and 5000.
        const float base = 1000.0f * float(i + 1);
        // No Update runs in this loop; recording does not depend on it.
        m_library->Send(GeneratedNeuronLibrary::MakeFrame(steps[i].avatar, true, base));
        if (steps[i].kept >= 0)
            bases.push_back(base);
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "appears only once written whole";
    EXPECT_TRUE(m_neuron.StopRecording());
    EXPECT_FALSE(m_neuron.IsRecording());

    const RecordingFile file = ReadRecording(path);
    // A record is 1424 bytes: 8 for the time and 59 * 24 for the joints. This is fatal on failure
    // because the frames are indexed below.
    ASSERT_EQ(file.size, 16u + 1424u * 3u);
    EXPECT_EQ(file.magic, 0x10001001u);
    EXPECT_EQ(file.count, 3);
    EXPECT_EQ(file.version, 3);
    EXPECT_EQ(file.zero, 0);
    const double expectedTimes[] = {0.0, 0.02, 0.0325};
    for (size_t f = 0; f < 3; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_NEAR(file.frames[f].m_time, expectedTimes[f], 1e-12);
        EXPECT_EQ(file.frames[f].m_joints[0].x, bases[f]);
        // The last value of the last bone, number 353, shows that the whole frame was stored.
        EXPECT_EQ(file.frames[f].m_joints[58].rotZ, bases[f] + 58 * 6 + 5);
    }

    // A new recording starts empty and its clock anew.
    ASSERT_TRUE(m_neuron.StartRecording(path));
    // Half a second passes before the first frame, yet its time is 0, because time counts from the
    // first frame and not from StartRecording.
    m_clock.Advance(5000);
    m_library->Send(GeneratedNeuronLibrary::MakeFrame(0, true, 7.0f));
    EXPECT_TRUE(m_neuron.StopRecording());
    const RecordingFile again = ReadRecording(path);
    ASSERT_EQ(again.count, 1);
    EXPECT_EQ(again.frames[0].m_time, 0.0);
    EXPECT_EQ(again.frames[0].m_joints[0].x, 7.0f);
}

TEST_F(PerceptionNeuronTest, RecordingStoppedBeforeAnyFrameIsAHeaderWithCountZero)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "empty.rec";
    // Without a connection there is nothing to record.
    ASSERT_TRUE(m_neuron.StartRecording(path));
    EXPECT_FALSE(m_neuron.IsRecording());
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    // A folder that does not exist cannot take the file.
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(m_neuron.StartRecording(folder / "missing/empty.rec"));
        EXPECT_FALSE(m_neuron.IsRecording());
        EXPECT_EQ(reports.Count(), 1u);
    }

    ASSERT_TRUE(m_neuron.StartRecording(path));
    // A frame does arrive, but for avatar 1, so the recording still ends up empty.
    m_library->Send(GeneratedNeuronLibrary::MakeFrame(1, false, 5.0f));
    EXPECT_TRUE(m_neuron.StopRecording());
    const RecordingFile file = ReadRecording(path);
    EXPECT_EQ(file.size, 16u);
    EXPECT_EQ(file.magic, 0x10001001u);
    EXPECT_EQ(file.count, 0);
    EXPECT_EQ(file.version, 3);
    EXPECT_EQ(file.zero, 0);
}

// A connection that goes while recording (a failed server, a new one) writes
// what it recorded instead of losing it.
TEST_F(PerceptionNeuronTest, RecordingIsWrittenWhenItsConnectionGoes)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "cut.rec";
    ASSERT_NE(ConnectAndWait(7001), nullptr);
    ASSERT_TRUE(m_neuron.StartRecording(path));
    m_library->Send(GeneratedNeuronLibrary::MakeFrame(0, false, 5.0f));
    // The old connection is gone before the new thread connects, so the file is complete once this
    // wait returns.
    ASSERT_NE(ConnectAndWait(7002), nullptr);
    EXPECT_FALSE(m_neuron.IsRecording());
    EXPECT_EQ(ReadRecording(path).count, 1);
}

} // namespace
} // namespace Halvenmark::Core
