#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/MemStream.h"
#include "Core/System/Ref.h"
#include "FXBase/Application/Document.h"
#include "FXBase/Application/Effect.h"
#include "FXBase/Application/Factory.h"
#include "FXBase/Application/FactoryManager.h"
#include "FXBase/Application/Layer.h"
#include "FXBase/Application/LoadContext.h"
#include "FXBase/Application/SaveContext.h"
#include "FXBase/Application/Scene.h"
#include "FXBase/Application/TimeSegment.h"

// Writing and reading a whole project of 20,000 nodes (20 layers of 1,000),
// each against the least it could cost: writing the same lines with a plain
// snprintf loop (goal 1.5x) and parsing the text alone (goal 3x).

namespace {

using namespace Halvenmark;

constexpr int kLayers = 20;
constexpr int kNodesPerLayer = 1000;
constexpr const char* kClassId = "B3A1C0DE-0000-4000-8000-000000000001";

class BenchEffect : public FXBase::Effect
{
public:
    BenchEffect()
    {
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

intptr_t BenchQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Bench");
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new BenchEffect()));
    return 0;
}

struct Project
{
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

    static std::string Save(FXBase::Document& document)
    {
        Core::MemStream stream;
        FXBase::SaveContext context(&stream);
        document.Save(&context);
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }

    Core::Ref<FXBase::FactoryManager> factories;
    std::unique_ptr<FXBase::Document> document;
    std::string text;
    std::vector<std::string> lines;
    std::vector<uint8_t> buffer;
};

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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

void BM_ProjectWritePlain(benchmark::State& state)
{
    Project& project = TheProject();
    for (auto _ : state)
    {
        Core::MemStream stream;
        stream.Open(project.buffer.data(), project.buffer.size(), 0);
        char buffer[4096];
        for (const std::string& line : project.lines)
        {
            const int length = std::snprintf(buffer, sizeof buffer, "%s\r\n", line.c_str());
            stream.Write(buffer, static_cast<uint64_t>(length));
        }
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
}
BENCHMARK(BM_ProjectWritePlain)->Unit(benchmark::kMillisecond);

void BM_ProjectRead(benchmark::State& state)
{
    Project& project = TheProject();
    const std::string text = project.text.substr(0, project.text.find('\0'));
    for (auto _ : state)
    {
        FXBase::Document document;
        document.Initialise();
        FXBase::LoadContext context;
        const bool ok = FXBase::DocumentLoader::LoadDocumentXml(&document, text.c_str(), 2, &context);
        if (!ok || document.GetNumScenes() != 1)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(document.GetNumScenes());
    }
    FXBase::Document::SetCurrent(project.document.get());
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);

void BM_ProjectReadParseOnly(benchmark::State& state)
{
    Project& project = TheProject();
    const std::string text = project.text.substr(0, project.text.find('\0'));
    for (auto _ : state)
    {
        FXBase::LoadContext context;
        if (!context.LoadText(text))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(context.GetCurrentNode());
    }
}
BENCHMARK(BM_ProjectReadParseOnly)->Unit(benchmark::kMillisecond);

} // namespace
