#pragma once

// Feeds one input to the booth graph source's three readers of outside
// bytes: as datagrams (the whole input, then each 532-byte slice) to a
// receiver with no socket, as a ".frecord" recording played back at a few
// times, and as the results page's query string over the runs the datagrams
// made. Shared by the libFuzzer target and by the test that replays the
// stored corpus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Geometry/FacialDataRecording.h"
#include "Fwd/Geometry/PembleGraphSourceThread.h"
#include "Fwd/Geometry/PembleWebGui.h"
#include "Platform/Net/NetAddress.h"

namespace Halvenmark::Fuzz {

inline void FeedBoothInput(const uint8_t* data, size_t size)
{
    static const Platform::WallClock& clock = Platform::WallClock::System();
    Fwd::PembleGraphSourceThread::Settings settings;
    settings.clock = &clock;
    Fwd::PembleGraphSourceThread receiver(settings);
    Platform::NetAddress loopback;
    Platform::NetAddress::Parse("127.0.0.1", loopback);
    size_t sum = receiver.HandleDatagram(data, size, loopback) ? 1 : 0;
    for (size_t offset = 0; offset + Fwd::ClientEventPacket::kSize <= size; offset += Fwd::ClientEventPacket::kSize)
        sum += receiver.HandleDatagram(data + offset, Fwd::ClientEventPacket::kSize, loopback) ? 1 : 0;

    Fwd::FacialDataRecording recording;
    if (recording.LoadFromMemory(data, size, "fuzz.frecord"))
    {
        for (double time : {0.0, 0.5, 1.0e9, -3.0})
            for (int32_t booth = -1; booth <= Fwd::ClientEventPacket::kBoothCount; ++booth)
                if (const Fwd::ClientEventPacket* packet = recording.FindPacket(time, booth))
                    sum += static_cast<size_t>(packet->GetProduct());
    }

    std::vector<Fwd::ClientEventRecord> runs[Fwd::ClientEventPacket::kBoothCount];
    receiver.CopyRuns(runs);
    const std::string query(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
    sum += Fwd::PembleWebGui::BuildPage(query, runs).size();
    sum += Fwd::PembleWebGui::BuildPage(query, nullptr).size();
    volatile size_t sink = sum;
    static_cast<void>(sink);
}

} // namespace Halvenmark::Fuzz
