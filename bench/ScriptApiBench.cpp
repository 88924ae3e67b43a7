// A script working on the engine through its objects, beside a plain
// program doing the same work without the script.
//
// Path calls: "GetFloat" and "SetFloat" on a Node object read and write a
// Javascript node's parameter by its property path. Every call finds the
// node (by its guids, or as found before while the document's guid maps are
// unchanged) and the property (by walking the path, or as resolved before
// while no group or property has been added, removed or renamed) and, for a
// write, tells the node. The plain
// program makes the same reads and writes through the property manager: the
// guid, group and name look-ups, the same channel writes and the same
// notifications.
//
// Receives: a frame has ten rounds of a hundred 16-byte datagrams sent on
// loopback (not timed) and a hundred "ReceiveInt32Array"(4, array) calls
// made by the script's "Update" (timed). The script socket reads what is
// waiting in batches, one system call for up to 64 datagrams, and hands
// them out one per receive; the plain program reads the same datagrams with
// one recvfrom each and decodes the same little-endian integers. The
// engine side counts the heap blocks allocated per receive from the third
// frame on: the connection's buffer keeps its capacity, so receiving
// allocates nothing of its own.
//
// The frame of the script API is both at once: each of the ten rounds makes
// 1,000 path calls and 100 receives, so a frame makes 10,000 path calls and
// 1,000 receives. Beside it, the same script calling an empty native
// function as often measures what the crossing from script into native code
// costs by itself, and a case of its own measures that floor beside two
// calls of the Socket object that do no work or find nothing waiting.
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

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/Scripting/FwdJavascriptNode.h"
#include "V8/ScriptObjects.h"
#include "V8/V8Context.h"
#include "V8/V8Handles.h"
#include "V8/V8Script.h"

namespace {

using namespace Halvenmark;

constexpr int kRounds = 10;
constexpr int kPathCallsPerRound = 1000;
constexpr int kDatagramsPerRound = 100;
constexpr int kIntegersPerDatagram = 4;
constexpr int kPathCallsPerFrame = kRounds * kPathCallsPerRound;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Datagrams ---------------------------------------------------------------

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

    UdpEnd(const UdpEnd&) = delete;
    UdpEnd& operator=(const UdpEnd&) = delete;

    void SendRound(uint16_t to)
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
    int32_t next = 0;
};

uint16_t FreePort()
{
    UdpEnd probe;
    return probe.port;
}

// ---- The document the path calls work on -------------------------------------

// A current document with one layer holding a Javascript node of the float
// parameter "Speed".
struct PathDocument
{
    PathDocument()
    {
        document->Initialise();
        FXBase::Document::SetCurrent(document.get());
        auto scene = Core::MakeRefAdopted(new FXBase::Scene());
        document->AddScene(scene.Get());
        // The scene holds the layer's only reference, and the layer the
        // segment.
        auto* layer = new FXBase::Layer();
        layer->SetName("layer");
        layer->GenerateGuid();
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(0, 1000);
        layer->GetTime().AddSegment(segment);
        scene->AddLayer(layer);
        auto made = Core::MakeRefAdopted(new FwdFX::FwdJavascriptNode());
        made->SetName("target");
        made->GenerateNewGuid();
        made->Initialise();
        FXBase::Property* description =
            made->FindProperty("Attributes", FwdFX::FwdJavascriptNode::kDescriptionProperty);
        description->SetValueString("float;Speed");
        made->OnPropertyChanged(description);
        layer->AddNode(made.Get());
        layer->RebuildNodeMaps();
        node = made.Get();
        layerGuid = layer->GetGuid();
        nodeGuid = node->GetGuid();
    }
    ~PathDocument() { FXBase::Document::SetCurrent(nullptr); }

    PathDocument(const PathDocument&) = delete;
    PathDocument& operator=(const PathDocument&) = delete;

    // The plain program's reads and writes by group and name through the
    // property manager, each finding the layer and the node as the script's
    // calls do; `calls` counts reads and writes.
    void PlainPathCalls(int calls)
    {
        FXBase::Scene* scene = FXBase::Document::GetCurrent()->GetScene(0);
        for (int i = 0; i < calls / 2; ++i)
        {
            FXBase::Layer* layer = scene->FindLayerByGuid(layerGuid);
            FXBase::Node* found = layer ? layer->FindNodeByGuid(nodeGuid) : nullptr;
            auto* speed = static_cast<FXBase::PropertyNumber*>(found->FindPropertyByString("Parameters", "Speed"));
            const float value = speed->GetChannelValue(0);
            found = layer->FindNodeByGuid(nodeGuid);
            speed = static_cast<FXBase::PropertyNumber*>(found->FindPropertyByString("Parameters", "Speed"));
            speed->SetChannelValue(value + 0.5f, 0);
            found->OnPropertyChanged(speed);
        }
    }

    float Speed() const
    {
        return static_cast<FXBase::PropertyNumber*>(node->FindPropertyByString("Parameters", "Speed"))
            ->GetChannelValue(0);
    }

    std::unique_ptr<FXBase::Document> document = std::make_unique<FXBase::Document>();
    FwdFX::FwdJavascriptNode* node = nullptr;
    std::string layerGuid;
    std::string nodeGuid;
};

// ---- The script's side -------------------------------------------------------

// A native function that does nothing, for the cost of the call alone.
void EmptyFunction(const v8::FunctionCallbackInfo<v8::Value>& /*info*/) {}

// One script whose "Update" makes one round: `pathCalls` path calls (half
// reads, half writes), then `receives` receives on a socket of its own port,
// then `extraCalls` of the expression `extraCall` (by default a call of the
// empty native function "Empty").
struct ScriptRound
{
    ScriptRound(int pathCalls, int receivesPerRound, int extraCalls = 0, const char* extraCall = "Empty()")
        : port(FreePort()), receives(receivesPerRound)
    {
        {
            V8::EnteredContext entered(context);
            v8::Local<v8::Function> empty;
            if (v8::Function::New(entered.GetContext(), EmptyFunction).ToLocal(&empty))
                V8::SetGlobal(entered.GetContext(), "Empty", empty);
        }
        const std::string source =
            "var target; var socket = SocketConnect('127.0.0.1', " + std::to_string(port) +
            "); var got = []; var sum = 0;\n"
            "function Update() {\n" +
            std::string(pathCalls > 0 ? "  if (!target) target = Document.GetLayer(0).FindNode('target');\n" : "") +
            "  for (var i = 0; i < " +
            std::to_string(pathCalls / 2) +
            "; ++i)\n"
            "    target.SetFloat('Parameters.Speed', target.GetFloat('Parameters.Speed') + 0.5);\n"
            "  for (var i = 0; i < " +
            std::to_string(receivesPerRound) +
            "; ++i) { if (socket.ReceiveInt32Array(4, got) > 0) sum += got[3]; }\n"
            "  for (var i = 0; i < " +
            std::to_string(extraCalls) + "; ++i) " + extraCall +
            ";\n"
            "}\n";
        script = context.CompileScript(source.c_str());
    }

    // Ten rounds; the datagrams of each are sent before it, untimed.
    double Frame(UdpEnd& sender)
    {
        double seconds = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            if (receives > 0)
                sender.SendRound(port);
            const auto start = std::chrono::steady_clock::now();
            script->CallUpdate(nullptr, nullptr, nullptr);
            seconds += Seconds(start);
        }
        return seconds;
    }

    uint16_t port;
    int receives;
    V8::V8Context context;
    std::unique_ptr<V8::V8BaseScript> script;
};

// ---- The plain program -------------------------------------------------------

// The same rounds without the script: the path reads and writes through the
// property manager, and recvfrom into a buffer with the integers decoded.
struct PlainRound
{
    PlainRound(PathDocument* pathDocument, int pathCallsPerRound, int receivesPerRound)
        : document(pathDocument), pathCalls(pathCallsPerRound), receives(receivesPerRound)
    {
    }

    double Frame(UdpEnd& sender)
    {
        double seconds = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            if (receives > 0)
                sender.SendRound(receiver.port);
            const auto start = std::chrono::steady_clock::now();
            if (document)
                document->PlainPathCalls(pathCalls);
            for (int d = 0; d < receives; ++d)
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

    PathDocument* document;
    int pathCalls;
    int receives;
    UdpEnd receiver;
    int32_t integers[kIntegersPerDatagram] = {};
    int64_t sum = 0;
};

// The script's and the plain program's frames in turns in one process, so
// that the machine's load moves both alike; two warm-up frames each first.
// `extra`, when given, runs a third frame each turn outside the pair and
// reports its median.
template <typename Extra>
void PairFrames(benchmark::State& state, ScriptRound& engine, PlainRound& plain, Extra&& extra)
{
    UdpEnd engineSender;
    UdpEnd plainSender;
    UdpEnd extraSender;
    for (int warm = 0; warm < 2; ++warm)
    {
        engine.Frame(engineSender);
        plain.Frame(plainSender);
        extra(extraSender);
    }
    std::vector<double> ours, peers, extras;
    for (auto _ : state)
    {
        PairedTurn(
            state, ours, peers, [&] { return engine.Frame(engineSender); }, [&] { return plain.Frame(plainSender); });
        extras.push_back(extra(extraSender));
    }
    ReportPairedRatios(state, ours, peers);
    if (extras.back() > 0.0)
    {
        state.counters["empty_calls_ms_median"] = MedianOfFrames(extras) * 1000.0;
        state.counters["empty_calls_ratio_median"] = MedianOfFrames(extras) / MedianOfFrames(peers);
    }
    state.counters["script_sum"] = engine.script->GetGlobalNumber("sum");
    state.counters["plain_sum"] = double(plain.sum);
}

double NoExtra(UdpEnd& /*sender*/)
{
    return 0.0;
}

// ---- Path calls alone --------------------------------------------------------

void BM_ScriptPathCalls10000(benchmark::State& state)
{
    PathDocument document;
    ScriptRound engine(kPathCallsPerRound, 0);
    UdpEnd sender;
    engine.Frame(sender);
    for (auto _ : state)
        engine.Frame(sender);
    state.counters["speed"] = document.Speed();
}
BENCHMARK(BM_ScriptPathCalls10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_PairedScriptPathCalls10000(benchmark::State& state)
{
    PathDocument document;
    ScriptRound engine(kPathCallsPerRound, 0);
    PlainRound plain(&document, kPathCallsPerRound, 0);
    PairFrames(state, engine, plain, NoExtra);
}
BENCHMARK(BM_PairedScriptPathCalls10000)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

// ---- Receives alone ----------------------------------------------------------

void BM_ScriptReceiveInt32Array1000(benchmark::State& state)
{
    UdpEnd sender;
    ScriptRound engine(0, kDatagramsPerRound);
    engine.Frame(sender);
    engine.Frame(sender);
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        engine.Frame(sender);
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
    ScriptRound engine(0, kDatagramsPerRound);
    PlainRound plain(nullptr, 0, kDatagramsPerRound);
    PairFrames(state, engine, plain, NoExtra);
}
BENCHMARK(BM_PairedScriptReceiveInt32Array1000)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

// ---- The script API's frame: both at once ------------------------------------

// 10,000 path calls and 1,000 receives a frame beside the plain program's
// same work, with the floor of 11,000 empty native calls from the same
// script measured in the same turns.
void BM_PairedScriptApiFrame(benchmark::State& state)
{
    PathDocument document;
    ScriptRound engine(kPathCallsPerRound, kDatagramsPerRound);
    PlainRound plain(&document, kPathCallsPerRound, kDatagramsPerRound);
    ScriptRound empty(0, 0, kPathCallsPerRound + kDatagramsPerRound);
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    PairFrames(state, engine, plain, [&](UdpEnd& sender) { return empty.Frame(sender); });
    // Every frame of all three sides is counted, so this is an upper bound
    // of the engine's own blocks per call.
    const double calls = double(state.iterations() + 2) * kRounds * (kPathCallsPerRound + kDatagramsPerRound);
    state.counters["heap_blocks_per_call"] = double(Bench::HeapAllocationCount() - blocksBefore) / calls;
    state.counters["speed"] = document.Speed();
}
BENCHMARK(BM_PairedScriptApiFrame)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

// What a call costs the script before any real work: 11,000 calls a frame
// of the empty native function, of "IsConnected" (the call's guard and the
// connection's look-up) and of "ReceiveInt32Array" on a socket with nothing
// waiting (that and one system call).
void BM_ScriptCallFloor11000(benchmark::State& state)
{
    const char* const kCalls[] = {"Empty()", "socket.IsConnected()", "socket.ReceiveInt32Array(4, got)"};
    ScriptRound calls(0, 0, kPathCallsPerRound + kDatagramsPerRound, kCalls[state.range(0)]);
    UdpEnd sender;
    calls.Frame(sender);
    for (auto _ : state)
        state.SetIterationTime(calls.Frame(sender));
    state.SetLabel(kCalls[state.range(0)]);
}
BENCHMARK(BM_ScriptCallFloor11000)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseManualTime();

} // namespace
