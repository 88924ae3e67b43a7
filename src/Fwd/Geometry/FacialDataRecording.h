#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Geometry/ClientEventPacket.h"

namespace Halvenmark::Fwd {

// A ".frecord" file read back: a 32-bit packet count, then that many booth
// packets of 532 bytes in the order they were consumed.
class FacialDataRecording
{
public:
    static constexpr size_t kHeaderSize = 4;

    // Opens the file read-only (the mounted archive first, as every project
    // file). False when it cannot be opened, or when its count promises more
    // packets than the file holds, with a report; nothing is kept then.
    bool Load(const std::string& path);
    // The same over bytes already read.
    bool LoadFromMemory(const uint8_t* data, size_t size, const std::string& name);

    int32_t GetPacketCount() const { return static_cast<int32_t>(m_packets.size()); }
    const std::vector<ClientEventPacket>& GetPackets() const { return m_packets; }
    void AddPacket(const ClientEventPacket& packet) { m_packets.push_back(packet); }

    // The first packet in file order of the booth whose time is not below
    // first + fmod(time, last - first), so playback loops with the
    // recording's length; null when none qualifies, or when the first and
    // last times are equal (or not finite).
    const ClientEventPacket* FindPacket(double time, int32_t booth) const;

private:
    std::vector<ClientEventPacket> m_packets;
};

} // namespace Halvenmark::Fwd
