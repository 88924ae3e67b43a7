#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Midi/MidiSystem.h"

namespace Halvenmark::Core {

// Hears every short message a MIDI input delivers, on the input's thread,
// while the handler holds its listener lock: a listener keeps what it needs
// for the main thread and returns.
class MIDIListener
{
public:
    virtual ~MIDIListener() = default;
    virtual void OnMIDIMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2) = 0;
};

// One short message: status in bits 0-7, first data byte in 8-15, second
// in 16-23; `data` holds the two data bytes (first | second << 8).
struct MIDIMessage
{
    uint32_t timestamp = 0;
    uint32_t message = 0;
    uint32_t data = 0;

    uint32_t Status() const { return message & 0xFFu; }
    uint32_t FirstDataByte() const { return (message >> 8) & 0xFFu; }
    uint32_t SecondDataByte() const { return (message >> 16) & 0xFFu; }
};

// The messages of one input, double-buffered: the input's thread appends to
// the active buffer while the render thread reads the other, and a swap
// once a frame hands over what came in meanwhile.
class MIDIMessageStore
{
public:
    static constexpr int32_t kChannels = 16;

    // From the input's thread, under the store's lock.
    void Append(uint32_t message, uint32_t timestamp);
    // The next message of the channel in the inactive buffer, in arrival
    // order; null once there are no more. Render thread only.
    const MIDIMessage* NextMessage(int32_t channel);
    // The active buffer becomes the one read; the new active buffer empties
    // and every read position returns to its start.
    void Swap();

    // The entry's position in the handler's sorted list; read by the
    // input's thread when it broadcasts.
    std::atomic<int32_t> m_deviceNumber{0};

private:
    std::vector<MIDIMessage> m_buffers[2];
    int32_t m_activeBuffer = 0;
    size_t m_readPositions[kChannels] = {};
    std::mutex m_lock;
};

// One input of the system: opened on its id, started to deliver into its
// store, with a queue of long-message buffers that a header thread of its
// own releases once the system filled them.
class MIDIInputDevice : public Platform::Midi::InputReceiver
{
public:
    enum State : int32_t
    {
        kClosed = 0,
        kOpen = 1,
        kStarted = 2,
    };

    MIDIInputDevice(Platform::Midi::MidiSystem& system, MIDIMessageStore& store);
    ~MIDIInputDevice() override;
    MIDIInputDevice(const MIDIInputDevice&) = delete;
    MIDIInputDevice& operator=(const MIDIInputDevice&) = delete;

    bool Open(int32_t systemId);
    bool Start();
    bool Stop();
    bool Close();
    // Queues a buffer for a long message; it is released once filled.
    bool AddBuffer(uint8_t* data, uint32_t length);
    // The system id of an open device, else -1.
    int32_t GetDeviceId() const;

    State GetState() const { return m_state; }
    const std::string& GetName() const { return m_name; }
    size_t QueuedBufferCount() const;

    void OnShortMessage(uint32_t message, uint32_t timestamp) override;
    void OnLongMessage() override;

private:
    void ReleaseHeaders();
    void StopHeaderThread();

    Platform::Midi::MidiSystem& m_system;
    MIDIMessageStore& m_store;
    int32_t m_systemId = -1;
    State m_state = kClosed;
    std::string m_name;

    // The header thread waits for the auto-reset event: a filled buffer, or
    // the end of the started state.
    std::thread m_headerThread;
    std::mutex m_eventLock;
    std::condition_variable m_eventSignal;
    bool m_eventSet = false;
    bool m_headerThreadStop = false;
    mutable std::mutex m_queueLock;
    std::deque<std::pair<uint8_t*, uint32_t>> m_headers;
};

// One output of the system, opened on construction when it can be.
class MIDIOutputDevice
{
public:
    MIDIOutputDevice(Platform::Midi::MidiSystem& system, int32_t systemId);
    ~MIDIOutputDevice();
    MIDIOutputDevice(const MIDIOutputDevice&) = delete;
    MIDIOutputDevice& operator=(const MIDIOutputDevice&) = delete;

    bool Open(int32_t systemId);
    bool Close();
    bool SendShortMessage(uint32_t message);
    int32_t GetDeviceId() const;
    bool IsOpen() const { return m_open; }

private:
    Platform::Midi::MidiSystem& m_system;
    int32_t m_systemId = -1;
    bool m_open = false;
};

// Whether the system lists the input or output and names it.
bool GetMIDIInputCapabilities(Platform::Midi::MidiSystem& system, int32_t systemId, std::string& name);
bool GetMIDIOutputCapabilities(Platform::Midi::MidiSystem& system, int32_t systemId, std::string& name);

// Every MIDI input of the system, numbered by name, and per frame the
// latest controller and note values of every device, channel and number:
// 16 channels of 128 numbers, each a data byte over 127, note values
// falling by 0.05 a frame after their note-on. Listeners hear every message
// at once, on the input's thread. One handler exists at a time
// (g_midiHandler); without one readers see 0.
class MIDIHandler
{
public:
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kNumbers = 128;
    static constexpr float kNoteFallPerUpdate = 0.05f;

    struct MIDIDeviceEntry
    {
        std::unique_ptr<MIDIMessageStore> store;
        std::unique_ptr<MIDIInputDevice> device;
        std::array<float, kChannels * kNumbers> values{};
        std::array<float, kChannels * kNumbers> noteValues{};
    };

    // The system's MIDI layer by default; tests hand in their own.
    explicit MIDIHandler(Platform::Midi::MidiSystem* system = nullptr);
    ~MIDIHandler();
    MIDIHandler(const MIDIHandler&) = delete;
    MIDIHandler& operator=(const MIDIHandler&) = delete;

    // Opens and starts every input, then numbers them by name without case.
    void Init();
    // Once a frame on the render thread: the stores swap, then the messages
    // that arrived since the last update go into the values, after the note
    // values fell.
    void Update();

    // 0 for a device not listed, a channel outside 0-15 or a number outside
    // 0-127.
    float GetValue(int32_t device, int32_t channel, int32_t number) const;
    float GetNoteValue(int32_t device, int32_t channel, int32_t number) const;
    // A note's level for the note followers: the note value, 0 for a device
    // not below the device count.
    float GetNoteLevel(int32_t device, int32_t channel, int32_t note) const
    {
        return GetNoteValue(device, channel, note);
    }

    void AddListener(MIDIListener* listener);
    void RemoveListener(MIDIListener* listener);
    bool HasListener(const MIDIListener* listener) const;
    void Broadcast(int32_t device, int32_t channel, int32_t data1, int32_t data2);

    MIDIInputDevice* FindInputByDeviceId(int32_t systemId) const;
    int32_t GetDeviceCount() const { return int32_t(m_entries.size()); }
    // The input's name by device number; empty for a device not listed.
    std::string GetInputName(int32_t device) const;

private:
    Platform::Midi::MidiSystem& m_system;
    std::vector<MIDIDeviceEntry> m_entries;
    std::vector<MIDIListener*> m_listeners;
    mutable std::mutex m_listenerLock;
};

extern MIDIHandler* g_midiHandler;

} // namespace Halvenmark::Core
