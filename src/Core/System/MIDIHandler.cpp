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

} // namespace Halvenmark::Core
