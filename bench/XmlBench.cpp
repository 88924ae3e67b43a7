// Parsing throughput of the streaming parser beside pugixml, rapidxml (when
// found; its fastest and its default mode) and the TinyXML document reader, on a project-sized text generated in memory. Every parse
// runs on a warm buffer that is reused across iterations; refreshing the
// buffer from the pristine text is not timed.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#if HM_BENCH_RAPIDXML
#include <rapidxml/rapidxml.hpp>
#endif

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Xml/FastXml.h"
#include "Core/Xml/XmlDocument.h"

namespace {

using namespace Halvenmark;

// Fresh pages cost far more than the parsing on these machines. Keep freed
// memory in the heap (no trimming, no per-block mappings), so the tree
// builders reuse warm memory from one iteration to the next as the
// streaming parser reuses its buffer.
const bool g_warmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Appends formatted text.
template <typename... Args>
void Append(std::string& out, const char* format, Args... args)
{
    char line[512];
    const int n = std::snprintf(line, sizeof(line), format, args...);
    out.append(line, static_cast<size_t>(n));
}

// A project file as the program writes it: tab indentation, CR LF line ends,
// scenes of layers of nodes, each node with properties and keyframes.
std::string GenerateProject(size_t targetBytes)
{
    std::string out;
    out.reserve(targetBytes + (1 << 20));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    out += "<Project Name=\"Benchmark\" Version=\"4.2.1\" Width=\"1920\" Height=\"1080\">\r\n";
    unsigned id = 1;
    for (int scene = 0; out.size() < targetBytes; ++scene)
    {
        Append(out, "\t<Scene Name=\"Scene %d\" GUID=\"{%08X-1A2B-4C3D-8E9F-%012X}\" Duration=\"%d.000000\">\r\n",
               scene, id, id * 7919u, 30 + scene % 60);
        ++id;
        Append(out, "\t\t<Description>Scene %d of the benchmark project, generated\r\n\t\t\tover two lines</Description>\r\n",
               scene);
        for (int layer = 0; layer < 6; ++layer)
        {
            Append(out, "\t\t<Layer Name=\"Layer %d\" Type=\"3D\" Enabled=\"1\" BlendMode=\"Normal\" Opacity=\"%.6f\">\r\n",
                   layer, 0.5 + layer * 0.05);
            for (int node = 0; node < 12; ++node)
            {
                Append(out,
                       "\t\t\t<Node Type=\"FwdFX::MeshNode\" Name=\"Mesh %d\" GUID=\"{%08X-5E6F-4A7B-9C8D-%012X}\" "
                       "Parent=\"%d\" Enabled=\"1\">\r\n",
                       node, id, id * 104729u, node / 3);
                ++id;
                for (int property = 0; property < 6; ++property)
                {
                    Append(out,
                           "\t\t\t\t<Property Group=\"Transform\" Name=\"Property %d\" Type=\"Float3\" "
                           "Value=\"%.6f %.6f %.6f\">\r\n",
                           property, property * 0.25, node * -1.5, layer * 3.125);
                    for (int key = 0; key < 4; ++key)
                        Append(out,
                               "\t\t\t\t\t<Key Time=\"%.6f\" Value=\"%.6f %.6f %.6f\" In=\"Bezier\" Out=\"Linear\" "
                               "Tension=\"0.000000\"/>\r\n",
                               key * 0.5, key * 1.25, property * 0.5, node * 0.125);
                    out += "\t\t\t\t</Property>\r\n";
                }
                Append(out, "\t\t\t\t<Script>value = Value0 * %d + sin(Time)</Script>\r\n", node);
                out += "\t\t\t</Node>\r\n";
            }
            out += "\t\t</Layer>\r\n";
        }
        out += "\t</Scene>\r\n";
    }
    out += "</Project>\r\n";
    return out;
}

const std::string& ProjectText()
{
    static const std::string text = GenerateProject(30u << 20);
    return text;
}

// A reused, warm work buffer holding a fresh copy of the text (plus a zero).
class WorkBuffer
{
public:
    WorkBuffer() : m_buffer(ProjectText().size() + 1) { Refresh(); }
    void Refresh() { std::memcpy(m_buffer.data(), ProjectText().c_str(), m_buffer.size()); }
    char* Data() { return m_buffer.data(); }
    size_t Size() const { return m_buffer.size() - 1; }

private:
    std::vector<char> m_buffer;
};

class CountingCallback : public Core::FastXmlInterface
{
public:
    bool OnElement(const char*, int argumentCount, const char**, const char* text, int) override
    {
        ++elements;
        attributes += argumentCount / 2;
        texts += text != nullptr;
        return true;
    }
    bool OnElementEnd() override { return true; }
    long elements = 0;
    long attributes = 0;
    long texts = 0;
};

void BM_FastXml(benchmark::State& state)
{
    WorkBuffer buffer;
    Core::FastXml* parser = Core::FastXml::Create();
    CountingCallback callback;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.Refresh();
        state.ResumeTiming();
        const bool ok = parser->ProcessXml(buffer.Data(), static_cast<uint32_t>(buffer.Size()), &callback);
        if (!ok)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(callback.elements);
    }
    Core::FastXml::Release(parser);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.Size()));
    state.counters["elements"] = static_cast<double>(callback.elements) / static_cast<double>(state.iterations());
}

void BM_Pugixml(benchmark::State& state)
{
    WorkBuffer buffer;
    pugi::xml_document document;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.Refresh();
        state.ResumeTiming();
        const pugi::xml_parse_result result = document.load_buffer_inplace(buffer.Data(), buffer.Size());
        if (!result)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.Size()));
}

#if HM_BENCH_RAPIDXML
template <int Flags>
void ParseWithRapidxml(benchmark::State& state)
{
    WorkBuffer buffer;
    rapidxml::xml_document<> document;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.Refresh();
        document.clear();
        state.ResumeTiming();
        try
        {
            document.parse<Flags>(buffer.Data());
        }
        catch (const rapidxml::parse_error&)
        {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(document.first_node());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.Size()));
}

// Non-destructive, no data nodes: its fastest mode.
void BM_PeerRapidxmlFastest(benchmark::State& state)
{
    ParseWithRapidxml<rapidxml::parse_fastest>(state);
}

void BM_PeerRapidxmlDefault(benchmark::State& state)
{
    ParseWithRapidxml<rapidxml::parse_default>(state);
}

// Ours and the peer's fastest mode in turns within each iteration, each
// parse timed alone: parses a few milliseconds apart see the same machine,
// so a machine shared with other work slows both alike, where separate
// benchmarks seconds apart do not. The counters give the median of the
// per-turn ratios and the ratio of the best times; the iteration time is
// the pair's.
void BM_PairedFastXmlVsRapidxmlFastest(benchmark::State& state)
{
    WorkBuffer buffer;
    Core::FastXml* parser = Core::FastXml::Create();
    CountingCallback callback;
    rapidxml::xml_document<> document;
    std::vector<double> ours;
    std::vector<double> peers;
    const auto timed = [](auto&& parse) {
        const auto start = std::chrono::steady_clock::now();
        parse();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state)
    {
        // Which goes first alternates, so neither always parses right
        // after the buffer is refreshed.
        double pair[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool oursNow = (turn == 0) == (ours.size() % 2 == 0);
            buffer.Refresh();
            document.clear();
            if (oursNow)
                pair[0] = timed([&] {
                    if (!parser->ProcessXml(buffer.Data(), static_cast<uint32_t>(buffer.Size()), &callback))
                        state.SkipWithError("parse failed");
                });
            else
                pair[1] = timed([&] {
                    try
                    {
                        document.parse<rapidxml::parse_fastest>(buffer.Data());
                    }
                    catch (const rapidxml::parse_error&)
                    {
                        state.SkipWithError("parse failed");
                    }
                });
        }
        benchmark::DoNotOptimize(callback.elements);
        benchmark::DoNotOptimize(document.first_node());
        ours.push_back(pair[0]);
        peers.push_back(pair[1]);
        state.SetIterationTime(pair[0] + pair[1]);
    }
    Core::FastXml::Release(parser);
    if (ours.empty())
        return;
    std::vector<double> ratios(ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ratios[i] = ours[i] / peers[i];
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_best"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peers.begin(), peers.end());
}
#endif

void BM_TinyXmlDocument(benchmark::State& state)
{
    const std::string& text = ProjectText();
    for (auto _ : state)
    {
        Core::XmlDocument document;
        if (!document.LoadFromMemory(text.c_str()))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.GetNumChildren());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(BM_FastXml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#if HM_BENCH_RAPIDXML
BENCHMARK(BM_PeerRapidxmlFastest)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeerRapidxmlDefault)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PairedFastXmlVsRapidxmlFastest)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);
#endif
BENCHMARK(BM_TinyXmlDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
