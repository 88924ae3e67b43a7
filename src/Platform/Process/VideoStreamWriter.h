#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Platform {

// The exporter's end of the channel to the video processor: one shared
// block and two named semaphores, name + "_event" (data ready) and
// name + "_consumedevent" (consumed). Names are unguessable and created
// exclusively with owner-only access; they are removed from the system as
// soon as the processor has answered once (both ends then hold them open).
// Every wait is bounded and also watches the processor, so a processor that
// died fails the wait at once.
class VideoStreamWriter
{
public:
    static constexpr const char* kNamePrefix = "QuilmVideoProcess";
    static constexpr uint32_t kDefaultTimeoutMs = 20000;
    static constexpr uint32_t kFrameHeaderSize = 12;

    VideoStreamWriter() = default;
    ~VideoStreamWriter();

    VideoStreamWriter(const VideoStreamWriter&) = delete;
    VideoStreamWriter& operator=(const VideoStreamWriter&) = delete;

    // The prefix, the counter in decimal, the process id and a random suffix.
    static std::string MakeChannelName(uint32_t counter);

    bool Open(const std::string& name, uint64_t size);
    bool IsOpen() const { return m_block != nullptr; }
    // Copies to offset 0 and signals data ready; false when closed or the
    // bytes do not fit.
    bool Write(const void* data, uint64_t length);
    // The 12-byte header (index, length, extra length), the data and the
    // extra bytes from offset 0, then data ready; false when they do not fit.
    bool WriteFrame(const void* data, uint32_t length, const void* extra, uint32_t extraLength, uint32_t index);
    // Waits at most the time-out for the consumed signal (consuming it).
    // False on time-out, or at once when the watched process has ended.
    bool WaitForConsumed();
    void Close();

    void SetTimeoutMs(uint32_t milliseconds) { m_timeoutMs = milliseconds; }
    // The process whose death ends every wait; 0 for none. A process found
    // ended is reaped, and its exit status kept.
    void WatchProcess(int processId) { m_watched = processId; }
    bool HasWatchedProcessEnded() const { return m_watchedEnded; }
    int GetWatchedExitStatus() const { return m_watchedStatus; }

    uint8_t* GetBlock() const { return m_block; }
    uint64_t GetSize() const { return m_size; }
    const std::string& GetName() const { return m_name; }
    bool AreNamesRemoved() const { return !m_namesLinked; }

private:
    bool PollWatchedProcess();
    void RemoveNames();

    std::string m_name;
    uint8_t* m_block = nullptr;
    uint64_t m_size = 0;
    void* m_dataReady = nullptr;
    void* m_consumed = nullptr;
    bool m_namesLinked = false;
    uint32_t m_timeoutMs = kDefaultTimeoutMs;
    int m_watched = 0;
    bool m_watchedEnded = false;
    int m_watchedStatus = 0;
};

// The processor's end: opens the channel by name.
class VideoStreamReader
{
public:
    VideoStreamReader() = default;
    ~VideoStreamReader();

    VideoStreamReader(const VideoStreamReader&) = delete;
    VideoStreamReader& operator=(const VideoStreamReader&) = delete;

    bool Open(const std::string& name);
    // Waits at most the time-out for data ready (consuming the signal).
    bool WaitForData(uint32_t timeoutMs);
    bool SignalConsumed();
    void Close();

    const uint8_t* GetBlock() const { return m_block; }
    uint64_t GetSize() const { return m_size; }

private:
    uint8_t* m_block = nullptr;
    uint64_t m_size = 0;
    void* m_dataReady = nullptr;
    void* m_consumed = nullptr;
};

} // namespace Halvenmark::Platform
