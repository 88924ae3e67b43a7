// The feed reader on a generated 2 MB feed (1,000 items with HTML
// descriptions naming images that are already cached) beside a bare TinyXML
// parse of the same text, and text cleaning at 2 MB and 8 MB to show it
// linear. The cache folder is filled before timing; no network is touched.
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/LogMessage.h"
#include "Core/Xml/XmlDocument.h"
#include "Scenegraph/Text/RSSFeedNode.h"

namespace {

using namespace Halvenmark;

// Fresh pages cost far more than the parsing on these machines: freed
// memory stays in the heap, so iterations reuse warm memory.
const bool g_warmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

bool Quiet(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

constexpr int kItems = 1000;

// The cache folder of the benchmark, with every image of the feed in it.
const std::string& CacheFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/hm_rss_bench_XXXXXX";
        std::string path = ::mkdtemp(pattern) ? pattern : "";
        for (int i = 0; i < kItems; ++i)
            std::ofstream(path + "/img_" + std::to_string(i) + ".png") << "png";
        return path;
    }();
    return folder;
}

const std::string& Feed()
{
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                          "<title>Bench</title>\n";
        std::string paragraph;
        for (int k = 0; k < 24; ++k)
            paragraph += "Lorem ipsum dolor sit amet, &lt;b&gt;consectetur&lt;/b&gt; adipiscing elit. ";
        for (int i = 0; i < kItems; ++i)
        {
            char head[256];
            std::snprintf(head, sizeof(head),
                          "<item><title>Item %d headline \xc3\xa9t\xc3\xa9</title>"
                          "<pubDate>Tue, 10 Jun 2003 04:%02d:06 GMT</pubDate><description>",
                          i, i % 60);
            out += head;
            out += "&lt;p&gt;&lt;a href=\"http://example.invalid/story/" + std::to_string(i) + "\"&gt;link&lt;/a&gt;";
            out += "&lt;img src=\"http://example.invalid/img/img_" + std::to_string(i) + ".png?w=640\"&gt;";
            out += paragraph + "&lt;br&gt;" + paragraph + "&lt;/p&gt;</description></item>\n";
        }
        out += "</channel></rss>\n";
        return out;
    }();
    return text;
}

void BM_ParseFeedIntoItems(benchmark::State& state)
{
    Core::SetLogHandler(&Quiet);
    const std::string& text = Feed();
    Scenegraph::RSSFeedNode node;
    for (auto _ : state)
    {
        node.m_pendingChannels.clear();
        Core::XmlDocument document;
        const bool loaded = document.LoadFromMemory(text.c_str());
        benchmark::DoNotOptimize(loaded);
        node.ParseFeedRoot(*document.GetRoot(), CacheFolder());
        benchmark::DoNotOptimize(node.m_pendingChannels.front()->m_items.size());
    }
    if (node.m_pendingChannels.empty() || node.m_pendingChannels.front()->m_items.size() != kItems ||
        node.m_pendingChannels.front()->m_items.front()->m_imageFilename.empty())
        state.SkipWithError("feed did not parse into cached items");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFeedIntoItems)->Unit(benchmark::kMillisecond);

void BM_BareTinyXmlParse(benchmark::State& state)
{
    const std::string& text = Feed();
    for (auto _ : state)
    {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareTinyXmlParse)->Unit(benchmark::kMillisecond);

// The document the reader walks: TinyXML's parse copied into our nodes.
void BM_XmlDocumentLoad(benchmark::State& state)
{
    Core::SetLogHandler(&Quiet);
    const std::string& text = Feed();
    for (auto _ : state)
    {
        Core::XmlDocument document;
        benchmark::DoNotOptimize(document.LoadFromMemory(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlDocumentLoad)->Unit(benchmark::kMillisecond);

void BM_CleanText(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
    std::wstring text;
    const std::wstring unit = L"Lorem <b>ipsum</b> dolor &amp;lt; sit<br>amet &nbsp;&gt; <a href=\"x\">y</a> ";
    while (text.size() < bytes)
        text += unit;
    for (auto _ : state)
    {
        uint8_t openTag = 0;
        benchmark::DoNotOptimize(Scenegraph::RSSFeedNode::CleanText(text, openTag).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CleanText)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
