#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

// The last value of every MIDI controller and note, per input device: 16
// channels of 128 numbers, each the data byte of the last message on that
// channel and number divided by 127. The device layer's input callbacks
// write it from their own threads; the engine reads it on the render thread.
// One handler exists at a time (g_midiHandler); without MIDI input there is
// none and readers see 0.
class MIDIHandler
{
public:
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kNumbers = 128;

    // Publishes itself in g_midiHandler (a second handler replaces the first,
    // reported); destruction clears it.
    explicit MIDIHandler(int32_t deviceCount = 0);
    ~MIDIHandler();

    MIDIHandler(const MIDIHandler&) = delete;
    MIDIHandler& operator=(const MIDIHandler&) = delete;

    // Devices listed; their tables start at 0.
    void SetDeviceCount(int32_t count);
    int32_t GetDeviceCount() const;

    // A data byte arrived: value 0..127 (clamped) on channel and number.
    // Ignored for a device, channel or number outside the tables.
    void SetControlValue(int32_t device, int32_t channel, int32_t number, int32_t value);
    // The stored value in 0..1; 0 for a device not listed, a channel outside
    // 0..15 or a number outside 0..127.
    float GetControlValue(int32_t device, int32_t channel, int32_t number) const;

    // The input names the device layer reports, by device number; empty for
    // a device without one.
    void SetInputName(int32_t device, const std::string& name);
    std::string GetInputName(int32_t device) const;

    // Listeners are added once and removed under the listener lock, so a
    // removed listener hears nothing after RemoveListener returns.
    void AddListener(MIDIListener* listener);
    void RemoveListener(MIDIListener* listener);
    bool HasListener(const MIDIListener* listener) const;

    // One short message from an input's thread: its data byte into the
    // table, then every listener.
    void OnShortMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2);

private:
    using Table = std::array<float, kChannels * kNumbers>;

    mutable std::mutex m_lock;
    std::vector<Table> m_devices;
    std::vector<std::string> m_inputNames;
    mutable std::mutex m_listenerLock;
    std::vector<MIDIListener*> m_listeners;
};

extern MIDIHandler* g_midiHandler;

} // namespace Halvenmark::Core
