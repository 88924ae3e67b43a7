/*
 * Builds one project in memory, saves it to text once, and times five routes over it: two that
 * write that text and three that read it. The document, its saved text, the lines cut from that
 * text and a prepared output block live in a single shared object, created on first use and kept
 * for the whole run. The write benchmarks save the shared document or format its fields directly
 * into the prepared block. The read benchmarks cut the saved text at its zero byte and then load a
 * new document, parse into a load context, or drive the parser with a callback that only counts.
 * Each benchmark fetches the shared object before its loop, so building it is not timed.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Xml/FastXml.h"
#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"

// Writing and reading a whole project of 20,000 nodes (20 layers of 1,000),
// each against the least it could cost: writing the same lines with a plain
// snprintf loop (goal 1.5x) and parsing the text alone (goal 3x against the
// tree parse, 1.5x against the bare parse). The plain loop formats every line
// of the layers and nodes from the same values with the same format strings
// (checked to give the same text); the few lines around them are copied.
//
// The read against the bare parse, callgrind instructions of one pass (read
// and free the document; copy and parse the text): 689.2 M / 130.1 M, 5.30x
// (was 778.6 M, 5.98x). Of the read: the parse 125 M, the node types'
// constructors 94 M, property reading 95 M, freeing the document 90 M, node
// attributes 58 M, class identifiers 51 M, the layers' node maps 40 M, node
// initialisation 30 M, time segments 24 M; allocation (some 25 blocks a node)
// is 153 M spread over all of them.

namespace {

using namespace Halvenmark;

constexpr int kLayers = 20;
constexpr int kNodesPerLayer = 1000;
// The same id is reported by the factory query, stored in the effect's class info, asked for when
// nodes are created and passed to the scrambler in the plain loop. These uses have to agree.
constexpr const char* kClassId = "B3A1C0DE-0000-4000-8000-000000000001";

// The one node type of the project. Its group, property names, channel counts and order are
// repeated as literals in WritePlain, so a change to the properties here needs the same change
// there, or the text comparison before the plain benchmark fails.
class BenchEffect : public FXBase::Effect
{
public:
    BenchEffect()
    {
        // The properties receive the addresses of the two fields, which WritePlain later reads
        // directly. Member initialisers run before the constructor body, so the zeros below cannot
        // overwrite a value stored through these pointers.
        AddIntProperty("Main", "Level", "1", &m_level);
        AddFloatProperty("Main", "Position", "0.5,0.25,1", m_position);
        FXBase::EffectClassInfo info;
        info.classId = kClassId;
        SetClassInfo(info);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    int32_t m_level = 0;
    float m_position[3] = {};
};

// Answers the factory's questions about its classes through one integer-sized result, so strings
// and objects travel as addresses. Zero stands for no answer: it is returned for every index but
// 0, as there is one class, and for a field not handled here.
intptr_t BenchQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Bench");
    // The cast to Node comes before the cast to an integer because the integer keeps no type. If
    // the base part did not start at the object's own address, passing the BenchEffect address
    // would give the reader a wrong Node pointer. Each such query creates a new effect.
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new BenchEffect()));
    return 0;
}

struct Project
{
    // The order matters: the factory has to be registered before CreateEffect can find the class,
    // the tree has to be complete before it is saved, and the lines and the block size are both
    // taken from the saved text.
    Project()
    {
        FXBase::FactoryManager::ResetInstance();
        factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        factory->SetEffectQuery(&BenchQuery);
        factories->AddFactory(factory);
        document = std::make_unique<FXBase::Document>();
        document->Initialise();
        auto* scene = new FXBase::Scene();
        scene->SetName("Main");
        document->AddScene(scene);
        // Gives back the reference held by this function. The scene is still used below, which
        // relies on the document holding its own.
        scene->Release();
        for (int l = 0; l < kLayers; ++l)
        {
            auto* layer = new FXBase::Layer();
            layer->SetName("Layer " + std::to_string(l));
            layer->GenerateGuid();
            auto* segment = new FXBase::TimeSegment();
            segment->SetRange(0, 1000);
            layer->GetTime().AddSegment(segment);
            for (int n = 0; n < kNodesPerLayer; ++n)
            {
                FXBase::Node* node = document->CreateEffect(kClassId);
                node->SetName("Node " + std::to_string(n));
                layer->AddNode(node);
                node->Release();
            }
            scene->AddLayer(layer);
        }
        text = Save(*document);
        // Cuts the text at each line end and drops the end itself. For "a", CR LF, "b", CR LF and
        // a zero byte, the starts are 0, 3 and 6: "a" and "b" are stored, then no further line end
        // is found and the zero byte is left out. WritePlain therefore adds line ends and the zero
        // itself.
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        // Both sides write into the same block, touched beforehand, so that
        // neither pays for page faults or stream growth: formatting is what
        // is compared.
        buffer.assign(text.size() * 2, 0);
    }

    // The stream is given no block here, since the size is not known until the document has been
    // saved. The string is built from pointer and length, so the closing zero byte stays in it and
    // counts towards its size.
    static std::string Save(FXBase::Document& document)
    {
        Core::MemStream stream;
        FXBase::SaveContext context(&stream);
        document.Save(&context);
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }

    // Members are destroyed in reverse order, so the document goes before this reference to the
    // factory manager.
    Core::Ref<FXBase::FactoryManager> factories;
    std::unique_ptr<FXBase::Document> document;
    std::string text;
    std::vector<std::string> lines;
    // Shared by both write benchmarks and overwritten from the start on each pass; its contents
    // mean nothing between passes.
    std::vector<uint8_t> buffer;
};

// The static local is built on the first call, by whichever benchmark runs first, and reused by
// later ones and by repeated runs of the same one. They must leave the document unchanged, because
// its text and lines are not made again.
Project& TheProject()
{
    static Project project;
    return project;
}

void BM_ProjectWrite(benchmark::State& state)
{
    Project& project = TheProject();
    FXBase::Document::SetCurrent(project.document.get());
    for (auto _ : state)
    {
        Core::MemStream stream;
        stream.Open(project.buffer.data(), project.buffer.size(), 0);
        FXBase::SaveContext context(&stream);
        project.document->Save(&context);
        benchmark::DoNotOptimize(stream.GetData());
    }
    // Both write benchmarks count the size of the saved text per pass, so their throughput figures
    // can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

// The plain loop's whole text: the lines before the first layer and after
// the last copied, every layer and node line formatted.
uint64_t WritePlain(Project& project, Core::MemStream& stream)
{
    // snprintf returns the length the full text needs, even when it had to cut it, and put passes
    // that length on. Every line must therefore fit in 4096 bytes with its terminator.
    char buffer[4096];
    auto put = [&](int length) { stream.Write(buffer, static_cast<uint64_t>(length)); };
    size_t line = 0;
    while (project.lines[line].find("<Layer ") == std::string::npos)
        put(std::snprintf(buffer, sizeof buffer, "%s\r\n", project.lines[line++].c_str()));
    FXBase::Scene* scene = project.document->GetScene(0);
    // Runs on across layers and is not reset: the first node of the second layer has index 1000.
    // The scrambled id depends on this index, so nodes must be visited in the order in which they
    // are saved.
    uint32_t classIndex = 0;
    for (int32_t l = 0; l < scene->GetNumLayers(); ++l)
    {
        FXBase::Layer* layer = scene->GetLayer(l);
        put(std::snprintf(buffer, sizeof buffer,
                          "\t\t<Layer name=\"%s\" expanded=\"%d\" visible=\"%d\" solo=\"%d\" guid=\"%s\" "
                          "colour=\"%d\">\r\n",
                          layer->GetName().c_str(), layer->IsExpanded(), layer->IsVisible(), layer->IsSolo(),
                          layer->GetGuid().c_str(), static_cast<int>(layer->GetColour())));
        // Used for layers and nodes alike. With no segments it still writes the opening and
        // closing lines.
        auto time = [&](const FXBase::Time& t) {
            put(std::snprintf(buffer, sizeof buffer, "\t<Time>\r\n"));
            for (int32_t i = 0; i < t.GetNumSegments(); ++i)
            {
                const FXBase::TimeSegment* segment = t.GetSegment(i);
                put(std::snprintf(buffer, sizeof buffer,
                                  "\t<Segment start=\"%d\" end=\"%d\" localOffset=\"%d\" anchors=\"%d\" "
                                  "name=\"%s\"/>\r\n",
                                  segment->GetStart(), segment->GetEnd(), segment->GetLocalOffset(),
                                  segment->GetAnchors(), segment->GetName().c_str()));
            }
            put(std::snprintf(buffer, sizeof buffer, "\t</Time>\r\n"));
        };
        time(layer->GetTime());
        for (int32_t n = 0; n < layer->GetNumNodes(); ++n)
        {
            // Valid only because every node of the project came from BenchQuery, which creates
            // nothing but BenchEffect.
            auto* node = static_cast<BenchEffect*>(layer->GetNode(n));
            const std::string classId = FXBase::ClassIdScrambler::Apply(kClassId, classIndex++, 0);
            const FXBase::Rect& r = node->GetOwnRect();
            put(std::snprintf(buffer, sizeof buffer,
                              "<Effect classId=\"%s\" expanded=\"%d\" thumbExpanded=\"%d\" visible=\"%d\" "
                              "name=\"%s\" guid=\"%s\" displayGroupKey=\"%d\" rect=\"%d %d %d %d\" colour=\"%d\" "
                              "keyframeColour=\"%d\" >\r\n",
                              classId.c_str(), node->GetExpanded(), node->GetThumbExpanded(), node->IsVisible(),
                              node->GetName().c_str(), node->GetGuid().c_str(), node->GetDisplayGroupKey(), r.left,
                              r.top, r.right, r.bottom, static_cast<int>(node->GetColour()),
                              static_cast<int>(node->GetKeyframeColour())));
            time(node->GetTime());
            put(std::snprintf(buffer, sizeof buffer, "\t<PropertyManager>\r\n"));
            put(std::snprintf(buffer, sizeof buffer, "\t\t<GRP name=\"%s\" expand=\"%d\">\r\n", "Main", 1));
            put(std::snprintf(buffer, sizeof buffer,
                              "\t\t\t<PRP name=\"%s\" propertyType=\"%d\" numChannels=\"%d\" value=\"%d\" "
                              "locked=\"%d\" groupVisible=\"%d\">\r\n",
                              "Level", 1, 1, node->m_level, 0, 0));
            put(std::snprintf(buffer, sizeof buffer, "\t\t\t</PRP>\r\n"));
            // %f prints six decimals, so the values 0.5, 0.25 and 1 give
            // "0.500000,0.250000,1.000000".
            put(std::snprintf(buffer, sizeof buffer,
                              "\t\t\t<PRP name=\"%s\" propertyType=\"%d\" numChannels=\"%d\" value=\"%f,%f,%f\" "
                              "locked=\"%d\" groupVisible=\"%d\">\r\n",
                              "Position", 1, 3, node->m_position[0], node->m_position[1], node->m_position[2], 0,
                              0));
            put(std::snprintf(buffer, sizeof buffer, "\t\t\t</PRP>\r\n"));
            put(std::snprintf(buffer, sizeof buffer, "\t\t</GRP>\r\n"));
            put(std::snprintf(buffer, sizeof buffer, "\t</PropertyManager>\r\n"));
            put(std::snprintf(buffer, sizeof buffer, "</Effect>\r\n"));
        }
        put(std::snprintf(buffer, sizeof buffer, "\t\t</Layer>\r\n"));
    }
    line = project.lines.size();
    while (project.lines[line - 1].find("</Layer>") == std::string::npos)
        --line;
    for (; line < project.lines.size(); ++line)
        put(std::snprintf(buffer, sizeof buffer, "%s\r\n", project.lines[line].c_str()));
    // The saved text ends in a zero byte, which the split lines do not contain. It is included in
    // the returned position, so the size check depends on it.
    const char zero = 0;
    stream.Write(&zero, 1);
    return stream.GetPosition();
}

void BM_ProjectWritePlain(benchmark::State& state)
{
    Project& project = TheProject();
    {
        // One untimed pass proves that both sides produce the same bytes. Sizes are compared
        // first, so memcmp cannot read past the saved text. On a mismatch the error is set before
        // the loop starts, and the loop then runs no passes.
        Core::MemStream stream;
        stream.Open(project.buffer.data(), project.buffer.size(), 0);
        const uint64_t size = WritePlain(project, stream);
        if (size != project.text.size() || std::memcmp(stream.GetData(), project.text.data(), size) != 0)
            state.SkipWithError("the plain loop writes other lines");
    }
    for (auto _ : state)
    {
        Core::MemStream stream;
        stream.Open(project.buffer.data(), project.buffer.size(), 0);
        WritePlain(project, stream);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
}
BENCHMARK(BM_ProjectWritePlain)->Unit(benchmark::kMillisecond);

void BM_ProjectRead(benchmark::State& state)
{
    Project& project = TheProject();
    // The loader takes a C string, while the saved text carries its zero byte as content. Cutting
    // there once, outside the loop, gives all three read benchmarks the same input.
    const std::string text = project.text.substr(0, project.text.find('\0'));
    for (auto _ : state)
    {
        // Document and context are local to the pass, so creating and freeing them is part of the
        // measured time.
        FXBase::Document document;
        document.Initialise();
        FXBase::LoadContext context;
        const bool ok = FXBase::DocumentLoader::LoadDocumentXml(&document, text.c_str(),
                                                                FXBase::DocumentLoader::kLoadFull, &context);
        // The scene count is checked as well as the result, so a load that reports success but
        // yields no scene is not accepted as a measurement.
        if (!ok || document.GetNumScenes() != 1)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(document.GetNumScenes());
    }
    // The documents of the loop are gone by now, so the shared one is made current again for
    // whatever runs next.
    FXBase::Document::SetCurrent(project.document.get());
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);

void BM_ProjectReadParseOnly(benchmark::State& state)
{
    Project& project = TheProject();
    const std::string text = project.text.substr(0, project.text.find('\0'));
    for (auto _ : state)
    {
        // A new context for each pass puts the release of what it parsed inside the timing too.
        FXBase::LoadContext context;
        if (!context.LoadText(text))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(context.GetCurrentNode());
    }
}
BENCHMARK(BM_ProjectReadParseOnly)->Unit(benchmark::kMillisecond);

// The floor of any streaming read: the same copy of the text cut by the same
// parser, with a callback that takes nothing from it.
class IgnoringCallback : public Core::FastXmlInterface
{
public:
    bool OnElement(const char*, int argumentCount, const char**, const char*, int) override
    {
        // Summing the counts gives the loop a result to consume, so the parse has a visible effect
        // at almost no cost.
        m_arguments += argumentCount;
        return true;
    }
    bool OnElementEnd() override { return true; }
    int64_t m_arguments = 0;
};

void BM_ProjectReadBareParse(benchmark::State& state)
{
    Project& project = TheProject();
    const std::string text = project.text.substr(0, project.text.find('\0'));
    // One parser serves all passes and is released after the loop, so its creation and release
    // stay out of the timing.
    Core::FastXml* parser = Core::FastXml::Create();
    for (auto _ : state)
    {
        // The parser takes a writable buffer, so every pass gets a fresh copy and the shared text
        // stays intact. new char[] leaves the memory unset, which avoids paying for a fill before
        // the copy. The 16 bytes after the text are zeroed, but the length given to the parser
        // does not count them.
        std::unique_ptr<char[]> buffer(new char[text.size() + 16]);
        std::memcpy(buffer.get(), text.data(), text.size());
        std::memset(buffer.get() + text.size(), 0, 16);
        IgnoringCallback callback;
        if (!parser->ProcessXml(buffer.get(), static_cast<uint32_t>(text.size()), &callback))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(callback.m_arguments);
    }
    Core::FastXml::Release(parser);
}
BENCHMARK(BM_ProjectReadBareParse)->Unit(benchmark::kMillisecond);

} // namespace
