#include "Platform/Process/VideoStreamWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

using namespace Halvenmark::Platform;

namespace {

bool NameExists(const std::string& name)
{
    struct stat info = {};
    return stat(("/dev/shm/" + name).c_str(), &info) == 0;
}

mode_t NameMode(const std::string& name)
{
    struct stat info = {};
    return stat(("/dev/shm/" + name).c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

TEST(VideoStreamWriterTest, ChannelNamesCarryCounterProcessAndRandomSuffix)
{
    const std::string first = VideoStreamWriter::MakeChannelName(0);
    const std::string second = VideoStreamWriter::MakeChannelName(1);
    const std::string prefix0 = "QuilmVideoProcess0_" + std::to_string(getpid()) + "_";
    const std::string prefix1 = "QuilmVideoProcess1_" + std::to_string(getpid()) + "_";
    EXPECT_EQ(first.rfind(prefix0, 0), 0u) << first;
    EXPECT_EQ(second.rfind(prefix1, 0), 0u) << second;
    EXPECT_EQ(first.size(), prefix0.size() + 16);
    EXPECT_NE(first.substr(prefix0.size()), second.substr(prefix1.size()));
}

TEST(VideoStreamWriterTest, ChannelIsPrivateExclusiveAndUnlinkedOnceAnswered)
{
    const std::string name = VideoStreamWriter::MakeChannelName(7);
    VideoStreamWriter writer;
    writer.SetTimeoutMs(0);
    ASSERT_TRUE(writer.Open(name, 4096));
    EXPECT_EQ(NameMode(name), 0600u);
    EXPECT_EQ(NameMode("sem." + name + "_event"), 0600u);
    EXPECT_EQ(NameMode("sem." + name + "_consumedevent"), 0600u);
    {
        VideoStreamWriter intruder; // a name that already exists is never reused
        EXPECT_FALSE(intruder.Open(name, 4096));
    }
    EXPECT_TRUE(NameExists(name));

    VideoStreamReader reader;
    ASSERT_TRUE(reader.Open(name));
    EXPECT_EQ(reader.GetSize(), 4096u);
    EXPECT_FALSE(writer.WaitForConsumed()); // nobody answered yet: no wait with a zero time-out

    const uint8_t start[8] = {0x0D, 0xF0, 0xAD, 0xBA, 64, 0, 0, 0};
    ASSERT_TRUE(writer.Write(start, sizeof(start)));
    ASSERT_TRUE(reader.WaitForData(0));
    EXPECT_EQ(std::memcmp(reader.GetBlock(), start, sizeof(start)), 0);
    ASSERT_TRUE(reader.SignalConsumed());
    ASSERT_TRUE(writer.WaitForConsumed());
    EXPECT_TRUE(writer.AreNamesRemoved());
    EXPECT_FALSE(NameExists(name));
    EXPECT_FALSE(NameExists("sem." + name + "_event"));

    // Both ends keep talking after the names are gone.
    const uint8_t pixels[5] = {1, 2, 3, 4, 5};
    const uint32_t audio[1] = {0xA0D10};
    ASSERT_TRUE(writer.WriteFrame(pixels, 5, audio, 4, 3));
    ASSERT_TRUE(reader.WaitForData(0));
    uint32_t header[3] = {};
    std::memcpy(header, reader.GetBlock(), sizeof(header));
    EXPECT_EQ(header[0], 3u);
    EXPECT_EQ(header[1], 5u);
    EXPECT_EQ(header[2], 4u);
    EXPECT_EQ(std::memcmp(reader.GetBlock() + 12, pixels, 5), 0);
    EXPECT_EQ(std::memcmp(reader.GetBlock() + 17, audio, 4), 0);
}

TEST(VideoStreamWriterTest, BlocksThatDoNotFitAreRefused)
{
    VideoStreamWriter writer;
    ASSERT_TRUE(writer.Open(VideoStreamWriter::MakeChannelName(8), 64));
    uint8_t data[80] = {};
    EXPECT_FALSE(writer.Write(data, 65));
    EXPECT_TRUE(writer.Write(data, 64));
    EXPECT_FALSE(writer.WriteFrame(data, 50, data, 3, 0));
    EXPECT_TRUE(writer.WriteFrame(data, 50, data, 2, 0));
    EXPECT_FALSE(writer.WriteFrame(data, 0xFFFFFFF0u, data, 0x20, 0)); // sizes that wrap in 32 bits
    writer.Close();
    EXPECT_FALSE(writer.Write(data, 1));
}

TEST(VideoStreamWriterTest, EndedProcessFailsTheWaitAtOnce)
{
    VideoStreamWriter writer;
    ASSERT_TRUE(writer.Open(VideoStreamWriter::MakeChannelName(9), 64));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(3);
    writer.WatchProcess(child);
    // The default 20 s limit stays; the wait ends because the child has.
    EXPECT_FALSE(writer.WaitForConsumed());
    EXPECT_TRUE(writer.HasWatchedProcessEnded());
    EXPECT_EQ(writer.GetWatchedExitStatus(), 3);
}
