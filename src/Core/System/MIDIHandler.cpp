#include "Core/System/MIDIHandler.h"

#include <algorithm>
#include <cctype>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

MIDIHandler* g_midiHandler = nullptr;

namespace {

bool InMidiTable(int32_t channel, int32_t number)
{
    return channel >= 0 && channel < MIDIHandler::kChannels && number >= 0 && number < MIDIHandler::kNumbers;
}

bool MidiNameLessWithoutCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// ---- MIDIMessageStore -----------------------------------------------------------------

void MIDIMessageStore::Append(uint32_t message, uint32_t timestamp)
{
    MIDIMessage entry;
    entry.timestamp = timestamp;
    entry.message = message;
    entry.data = (message >> 8) & 0xFFFFu;
    const std::lock_guard<std::mutex> guard(m_lock);
    m_buffers[m_activeBuffer].push_back(entry);
}

const MIDIMessage* MIDIMessageStore::NextMessage(int32_t channel)
{
    if (channel < 0 || channel >= kChannels)
        return nullptr;
    // The inactive buffer only changes in Swap, which runs on this thread.
    const std::vector<MIDIMessage>& buffer = m_buffers[1 - m_activeBuffer];
    size_t& position = m_readPositions[channel];
    while (position < buffer.size())
    {
        const MIDIMessage& message = buffer[position++];
        if (int32_t(message.Status() & 0x0Fu) == channel)
            return &message;
    }
    return nullptr;
}

void MIDIMessageStore::Swap()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_activeBuffer = 1 - m_activeBuffer;
    m_buffers[m_activeBuffer].clear();
    std::fill(std::begin(m_readPositions), std::end(m_readPositions), size_t(0));
}

// ---- MIDIInputDevice ------------------------------------------------------------------

MIDIInputDevice::MIDIInputDevice(Platform::Midi::MidiSystem& system, MIDIMessageStore& store)
    : m_system(system), m_store(store)
{
}

MIDIInputDevice::~MIDIInputDevice()
{
    (void)Stop();
    (void)Close();
    StopHeaderThread();
    ReleaseHeaders();
}

bool MIDIInputDevice::Open(int32_t systemId)
{
    if (m_state == kStarted)
        (void)Stop();
    if (m_state == kOpen)
        (void)Close();
    if (!m_system.OpenInput(systemId, this))
        return false;
    m_systemId = systemId;
    m_state = kOpen;
    std::string name;
    if (GetMIDIInputCapabilities(m_system, systemId, name))
        m_name = name;
    return true;
}

bool MIDIInputDevice::Start()
{
    if (m_state != kOpen)
        return false;
    m_state = kStarted;
    {
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_eventSet = false;
        m_headerThreadStop = false;
    }
    m_headerThread = std::thread([this] {
        for (;;)
        {
            std::unique_lock<std::mutex> guard(m_eventLock);
            m_eventSignal.wait(guard, [this] { return m_eventSet || m_headerThreadStop; });
            if (m_headerThreadStop)
                return;
            m_eventSet = false;
            guard.unlock();
            // The oldest buffer is the one the system filled.
            const std::lock_guard<std::mutex> queue(m_queueLock);
            if (!m_headers.empty())
                m_headers.pop_front();
        }
    });
    if (!m_system.StartInput(m_systemId))
    {
        m_state = kOpen;
        StopHeaderThread();
        return false;
    }
    return true;
}

bool MIDIInputDevice::Stop()
{
    if (m_state != kStarted)
        return false;
    m_state = kOpen;
    StopHeaderThread();
    (void)m_system.ResetInput(m_systemId);
    ReleaseHeaders();
    return true;
}

bool MIDIInputDevice::Close()
{
    if (m_state == kStarted)
        (void)Stop();
    if (m_state != kOpen)
        return false;
    if (!m_system.CloseInput(m_systemId))
        return false;
    m_state = kClosed;
    return true;
}

bool MIDIInputDevice::AddBuffer(uint8_t* data, uint32_t length)
{
    if (m_state == kClosed || !m_system.AddInputBuffer(m_systemId, data, length))
        return false;
    const std::lock_guard<std::mutex> guard(m_queueLock);
    m_headers.emplace_back(data, length);
    return true;
}

int32_t MIDIInputDevice::GetDeviceId() const
{
    return m_state == kClosed ? -1 : m_systemId;
}

size_t MIDIInputDevice::QueuedBufferCount() const
{
    const std::lock_guard<std::mutex> guard(m_queueLock);
    return m_headers.size();
}

void MIDIInputDevice::OnShortMessage(uint32_t message, uint32_t timestamp)
{
    // The system passes data bytes 0-127 only, so no message indexes past
    // a channel's 128 numbers.
    m_store.Append(message, timestamp);
    if (MIDIHandler* handler = g_midiHandler)
        handler->Broadcast(m_store.m_deviceNumber, int32_t(message & 0x0Fu), int32_t((message >> 8) & 0xFFu),
                           int32_t((message >> 16) & 0xFFu));
}

void MIDIInputDevice::OnLongMessage()
{
    if (m_state != kStarted)
        return;
    {
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_eventSet = true;
    }
    m_eventSignal.notify_one();
}

void MIDIInputDevice::ReleaseHeaders()
{
    const std::lock_guard<std::mutex> guard(m_queueLock);
    m_headers.clear();
}

void MIDIInputDevice::StopHeaderThread()
{
    if (!m_headerThread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> guard(m_eventLock);
        m_headerThreadStop = true;
    }
    m_eventSignal.notify_one();
    m_headerThread.join();
}

// ---- MIDIOutputDevice -----------------------------------------------------------------

MIDIOutputDevice::MIDIOutputDevice(Platform::Midi::MidiSystem& system, int32_t systemId) : m_system(system)
{
    (void)Open(systemId);
}

MIDIOutputDevice::~MIDIOutputDevice()
{
    (void)Close();
}

bool MIDIOutputDevice::Open(int32_t systemId)
{
    if (m_open)
        (void)Close();
    if (!m_system.OpenOutput(systemId))
        return false;
    m_systemId = systemId;
    m_open = true;
    return true;
}

bool MIDIOutputDevice::Close()
{
    if (!m_open || !m_system.CloseOutput(m_systemId))
        return false;
    m_open = false;
    return true;
}

bool MIDIOutputDevice::SendShortMessage(uint32_t message)
{
    return m_open && m_system.SendShortMessage(m_systemId, message);
}

int32_t MIDIOutputDevice::GetDeviceId() const
{
    return m_open ? m_systemId : -1;
}

bool GetMIDIInputCapabilities(Platform::Midi::MidiSystem& system, int32_t systemId, std::string& name)
{
    return system.GetInputName(systemId, name);
}

bool GetMIDIOutputCapabilities(Platform::Midi::MidiSystem& system, int32_t systemId, std::string& name)
{
    return system.GetOutputName(systemId, name);
}

// ---- MIDIHandler ----------------------------------------------------------------------

MIDIHandler::MIDIHandler(Platform::Midi::MidiSystem* system)
    : m_system(system ? *system : Platform::Midi::SystemMidi())
{
    if (g_midiHandler)
        HM_WARNING() << "a second MIDI handler replaces the first";
    g_midiHandler = this;
}

MIDIHandler::~MIDIHandler()
{
    if (g_midiHandler == this)
        g_midiHandler = nullptr;
    // The inputs stop before their stores go.
    for (MIDIDeviceEntry& entry : m_entries)
        entry.device.reset();
}

void MIDIHandler::Init()
{
    HM_INFO() << "Initing MIDI Devices.";
    const int32_t count = m_system.GetInputCount();
    for (int32_t id = 0; id < count; ++id)
    {
        std::string name;
        (void)GetMIDIInputCapabilities(m_system, id, name);
        MIDIDeviceEntry entry;
        entry.store = std::make_unique<MIDIMessageStore>();
        entry.store->m_deviceNumber = int32_t(m_entries.size());
        entry.device = std::make_unique<MIDIInputDevice>(m_system, *entry.store);
        // A device that does not open keeps its entry and delivers nothing.
        (void)entry.device->Open(id);
        MIDIInputDevice* device = entry.device.get();
        m_entries.push_back(std::move(entry));
        (void)device->Start();
    }
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const MIDIDeviceEntry& a, const MIDIDeviceEntry& b) {
        return MidiNameLessWithoutCase(a.device->GetName(), b.device->GetName());
    });
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i].store->m_deviceNumber = int32_t(i);
    HM_INFO() << "Inited " << m_entries.size() << " MIDI Devices.";
}

void MIDIHandler::Update()
{
    for (MIDIDeviceEntry& entry : m_entries)
    {
        // The swap comes first: what arrived since the last update is read
        // now, in this update, not a frame later.
        entry.store->Swap();
        for (int32_t c = 0; c < kChannels; ++c)
        {
            float* notes = entry.noteValues.data() + c * kNumbers;
            for (int32_t n = 0; n < kNumbers; ++n)
                notes[n] = std::max(notes[n] - kNoteFallPerUpdate, 0.0f);
            while (const MIDIMessage* message = entry.store->NextMessage(c))
            {
                const uint32_t number = message->FirstDataByte();
                // Data bytes past 127 would index the next channel's table.
                if (number >= uint32_t(kNumbers))
                    continue;
                const size_t index = size_t(c * kNumbers) + number;
                const float value = float(message->SecondDataByte()) / 127.0f;
                entry.values[index] = value;
                const uint32_t status = message->Status() & 0xF0u;
                if (status == 0x90u)
                    entry.noteValues[index] = value;
                else if (status == 0x80u)
                    entry.noteValues[index] = 0.0f;
            }
        }
    }
}

float MIDIHandler::GetValue(int32_t device, int32_t channel, int32_t number) const
{
    if (device < 0 || device >= GetDeviceCount() || !InMidiTable(channel, number))
        return 0.0f;
    return m_entries[size_t(device)].values[size_t(channel * kNumbers + number)];
}

float MIDIHandler::GetNoteValue(int32_t device, int32_t channel, int32_t number) const
{
    if (device < 0 || device >= GetDeviceCount() || !InMidiTable(channel, number))
        return 0.0f;
    return m_entries[size_t(device)].noteValues[size_t(channel * kNumbers + number)];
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

void MIDIHandler::Broadcast(int32_t device, int32_t channel, int32_t data1, int32_t data2)
{
    const std::lock_guard<std::mutex> guard(m_listenerLock);
    for (MIDIListener* listener : m_listeners)
        listener->OnMIDIMessage(device, channel, data1, data2);
}

MIDIInputDevice* MIDIHandler::FindInputByDeviceId(int32_t systemId) const
{
    for (const MIDIDeviceEntry& entry : m_entries)
        if (entry.device && entry.device->GetDeviceId() == systemId)
            return entry.device.get();
    return nullptr;
}

std::string MIDIHandler::GetInputName(int32_t device) const
{
    if (device < 0 || device >= GetDeviceCount())
        return std::string();
    return m_entries[size_t(device)].device->GetName();
}

} // namespace Halvenmark::Core
