#include "Core/System/MIDIHandler.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

MIDIHandler* g_midiHandler = nullptr;

namespace {

// More input devices than any system lists.
constexpr int32_t kMaxDevices = 256;

bool InTable(int32_t channel, int32_t number)
{
    return channel >= 0 && channel < MIDIHandler::kChannels && number >= 0 && number < MIDIHandler::kNumbers;
}

} // namespace

MIDIHandler::MIDIHandler(int32_t deviceCount)
{
    SetDeviceCount(deviceCount);
    if (g_midiHandler)
        HM_WARNING() << "a second MIDI handler replaces the first";
    g_midiHandler = this;
}

MIDIHandler::~MIDIHandler()
{
    if (g_midiHandler == this)
        g_midiHandler = nullptr;
}

void MIDIHandler::SetDeviceCount(int32_t count)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    Table zero{};
    m_devices.resize(size_t(std::clamp(count, 0, kMaxDevices)), zero);
}

int32_t MIDIHandler::GetDeviceCount() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int32_t>(m_devices.size());
}

void MIDIHandler::SetControlValue(int32_t device, int32_t channel, int32_t number, int32_t value)
{
    if (!InTable(channel, number))
        return;
    const std::lock_guard<std::mutex> guard(m_lock);
    if (device < 0 || size_t(device) >= m_devices.size())
        return;
    m_devices[size_t(device)][size_t(channel * kNumbers + number)] =
        static_cast<float>(std::clamp(value, 0, 127)) / 127.0f;
}

float MIDIHandler::GetControlValue(int32_t device, int32_t channel, int32_t number) const
{
    if (!InTable(channel, number))
        return 0.0f;
    const std::lock_guard<std::mutex> guard(m_lock);
    if (device < 0 || size_t(device) >= m_devices.size())
        return 0.0f;
    return m_devices[size_t(device)][size_t(channel * kNumbers + number)];
}

void MIDIHandler::SetInputName(int32_t device, const std::string& name)
{
    if (device < 0 || device >= kMaxDevices)
        return;
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_inputNames.size() <= size_t(device))
        m_inputNames.resize(size_t(device) + 1);
    m_inputNames[size_t(device)] = name;
}

std::string MIDIHandler::GetInputName(int32_t device) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (device < 0 || size_t(device) >= m_inputNames.size())
        return std::string();
    return m_inputNames[size_t(device)];
}

void MIDIHandler::AddListener(MIDIListener* listener)
{
    if (!listener)
        return;
    const std::lock_guard<std::mutex> guard(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void MIDIHandler::RemoveListener(MIDIListener* listener)
{
    const std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool MIDIHandler::HasListener(const MIDIListener* listener) const
{
    const std::lock_guard<std::mutex> guard(m_listenerLock);
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void MIDIHandler::OnShortMessage(int32_t device, int32_t channel, int32_t data1, int32_t data2)
{
    SetControlValue(device, channel, data1, data2);
    const std::lock_guard<std::mutex> guard(m_listenerLock);
    for (MIDIListener* listener : m_listeners)
        listener->OnMIDIMessage(device, channel, data1, data2);
}

} // namespace Halvenmark::Core
