// A script reads UDP integers through its Socket object: each frame has ten
// rounds of a hundred 16-byte datagrams sent on loopback (not timed) and a
// hundred "ReceiveInt32Array"(4, array) calls made by the script's
// "Update" (timed), so a frame makes 1,000 calls. Beside it a plain program
// reads the same datagrams with recvfrom and decodes the same little-endian
// integers. The engine side also counts the heap blocks allocated per call
// from the third frame on: the connection's buffer keeps its capacity, so
// receiving allocates nothing of its own.
#include "HeapAccounting.h"
#include "PairedRatios.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "V8/V8Context.h"
#include "V8/V8Script.h"

namespace {

using namespace Halvenmark;

constexpr int kRounds = 10;
constexpr int kDatagramsPerRound = 100;
constexpr int kIntegersPerDatagram = 4;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP socket of its own on a free loopback port; the plain side receives
// on it, and both sides' datagrams are sent from it.
struct UdpEnd
{
    UdpEnd()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~UdpEnd() { close(fd); }

    void SendRound(uint16_t to, int32_t& next)
    {
        const sockaddr_in destination = Loopback(to);
        for (int d = 0; d < kDatagramsPerRound; ++d)
        {
            uint8_t bytes[4 * kIntegersPerDatagram];
            for (int i = 0; i < kIntegersPerDatagram; ++i, ++next)
                for (int b = 0; b < 4; ++b)
                    bytes[4 * i + b] = uint8_t(uint32_t(next) >> (8 * b));
            sendto(fd, bytes, sizeof(bytes), 0, reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
        }
    }

    int fd = -1;
    uint16_t port = 0;
};

uint16_t FreePort()
{
    UdpEnd probe;
    return probe.port;
}

// The engine's side: one script whose "Update" makes a round of calls.
struct EngineReader
{
    EngineReader() : port(FreePort())
    {
        const std::string source = "var socket = SocketConnect('127.0.0.1', " + std::to_string(port) +
                                   "); var got = []; var sum = 0;\n"
                                   "function Update() { for (var i = 0; i < " +
                                   std::to_string(kDatagramsPerRound) +
                                   "; ++i) { if (socket.ReceiveInt32Array(4, got) > 0) sum += got[3]; } }\n";
        script = context.CompileScript(source.c_str());
    }

    double Frame(UdpEnd& sender, int32_t& next)
    {
        double seconds = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            sender.SendRound(port, next);
            const auto start = std::chrono::steady_clock::now();
            script->CallUpdate(nullptr, nullptr, nullptr);
            seconds += Seconds(start);
        }
        return seconds;
    }

    uint16_t port;
    V8::V8Context context;
    std::unique_ptr<V8::V8BaseScript> script;
};

// The plain program: recvfrom into a buffer and the integers decoded.
struct PlainReader
{
    double Frame(UdpEnd& sender, int32_t& next)
    {
        double seconds = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            sender.SendRound(receiver.port, next);
            const auto start = std::chrono::steady_clock::now();
            for (int d = 0; d < kDatagramsPerRound; ++d)
            {
                uint8_t bytes[4 * kIntegersPerDatagram + 1];
                sockaddr_in from = {};
                socklen_t length = sizeof(from);
                const ssize_t got = recvfrom(receiver.fd, bytes, sizeof(bytes), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                for (ssize_t i = 0; i + 4 <= got; i += 4)
                {
                    uint32_t bits = 0;
                    std::memcpy(&bits, bytes + i, 4);
                    integers[size_t(i / 4)] = int32_t(bits);
                }
                if (got >= 16)
                    sum += integers[3];
            }
            seconds += Seconds(start);
        }
        return seconds;
    }

    UdpEnd receiver;
    int32_t integers[kIntegersPerDatagram] = {};
    int64_t sum = 0;
};

void BM_ScriptReceiveInt32Array1000(benchmark::State& state)
{
    UdpEnd sender;
    EngineReader engine;
    int32_t next = 0;
    engine.Frame(sender, next);
    engine.Frame(sender, next);
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        engine.Frame(sender, next);
        ++frames;
    }
    const int64_t blocks = Bench::HeapAllocationCount() - blocksBefore;
    // Sending is counted too, but allocates nothing.
    state.counters["heap_blocks_per_call"] =
        frames ? double(blocks) / double(frames * kRounds * kDatagramsPerRound) : 0.0;
    state.counters["script_sum"] = engine.script->GetGlobalNumber("sum");
}
BENCHMARK(BM_ScriptReceiveInt32Array1000)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_PairedScriptReceiveInt32Array1000(benchmark::State& state)
{
    UdpEnd sender;
    EngineReader engine;
    PlainReader plain;
    int32_t engineNext = 0;
    int32_t plainNext = 0;
    engine.Frame(sender, engineNext);
    plain.Frame(sender, plainNext);
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers, [&] { return engine.Frame(sender, engineNext); },
            [&] { return plain.Frame(sender, plainNext); });
    ReportPairedRatios(state, ours, peers);
    state.counters["script_sum"] = engine.script->GetGlobalNumber("sum");
    state.counters["plain_sum"] = double(plain.sum);
}
BENCHMARK(BM_PairedScriptReceiveInt32Array1000)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

} // namespace
