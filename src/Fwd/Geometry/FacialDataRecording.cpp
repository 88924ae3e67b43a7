/*
 * Reads a recording into memory and looks packets up by a looping time. Load only fetches the
 * bytes and hands them to LoadFromMemory, which checks the count against the size before it
 * allocates. FindPacket then scans the list from the front on each call.
 */
#include "Fwd/Geometry/FacialDataRecording.h"

#include <cmath>
#include <cstring>
#include <span>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Fwd {

namespace {

// A recording larger than this is not one a booth session makes (about two
// million packets); it is refused before anything is allocated.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

} // namespace

bool FacialDataRecording::Load(const std::string& path)
{
    // Cleared here too, since a failed open or read returns before LoadFromMemory would do it.
    m_packets.clear();
    Core::FileStream stream;
    if (!stream.Open(path, true))
        return false;
    std::vector<uint8_t> storage;
    std::span<const uint8_t> bytes;
    if (!stream.ReadRemaining(storage, bytes, kMaxFileSize))
    {
        HM_WARNING() << "Facial data recording " << path << " cannot be read whole (at most " << kMaxFileSize
                     << " bytes).";
        return false;
    }
    return LoadFromMemory(bytes.data(), bytes.size(), path);
}

bool FacialDataRecording::LoadFromMemory(const uint8_t* data, size_t size, const std::string& name)
{
    m_packets.clear();
    if (!data || size < kHeaderSize)
    {
        HM_WARNING() << "Facial data recording " << name << " has no packet count.";
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    // Dividing the size avoids a product that could overflow. The remainder is dropped, so 4 + 2 *
    // 532 + 100 bytes hold 2 packets and the tail is ignored.
    const uint64_t available = (size - kHeaderSize) / ClientEventPacket::kSize;
    if (count > available)
    {
        HM_WARNING() << "Facial data recording " << name << " claims " << count << " packets but holds "
                     << available << "; not loaded.";
        return false;
    }
    m_packets.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(m_packets[i].m_bytes, data + kHeaderSize + size_t(i) * ClientEventPacket::kSize,
                    ClientEventPacket::kSize);
    return true;
}

// The pointer returned goes into m_packets and is void after the next load or AddPacket.
const ClientEventPacket* FacialDataRecording::FindPacket(double time, int32_t booth) const
{
    if (m_packets.empty())
        return nullptr;
    const float first = m_packets.front().GetTime();
    const float last = m_packets.back().GetTime();
    const double length = static_cast<double>(last) - static_cast<double>(first);
    if (!(length != 0.0) || !std::isfinite(length) || !std::isfinite(time))
        return nullptr;
    // With recorded times from 10 to 70, time 130 gives 10 + fmod(130, 60) = 20. If the booth has
    // nothing from 20 on, the search ends in null instead of wrapping to the start.
    const float target = static_cast<float>(static_cast<double>(first) + std::fmod(time, length));
    for (const ClientEventPacket& packet : m_packets)
    {
        if (packet.GetBooth() == booth && !(packet.GetTime() < target))
            return &packet;
    }
    return nullptr;
}

} // namespace Halvenmark::Fwd
