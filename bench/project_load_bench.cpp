#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Xml/FastXml.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"

// Reading a generated project of about 30 MB (10,000 nodes in 10 layers, 20
// number properties each, one of them keyed) against the bare streaming
// parse of the same text. Goal: parse plus the loader's dispatch, into nodes
// whose property setters do nothing, within 1.5x of the bare parse. The full
// load (real properties, values converted and written to their members) is
// recorded beside them.
//
// Measured (Release, GCC 12, 31.1 MB). Wall time on this shared machine
// (load 4 to 11 on 8 cores) swings 30% or more between runs, so the reader is
// also counted in instructions (callgrind, one load): the bare parse 296 M,
// parse and dispatch 1,051 M, 3.6x (was 1,156 M before inline compares, the
// short-decimal integer path, the unfilled text copy, the 32-byte encoding
// check and one property list per layer in the exposed rebuild). Medians of
// 5, three rounds alternating old and new builds: bare parse 33-58 ms;
// dispatch 152-254 ms new against 158-280 ms old, about 4.5x the parse; the
// same inert document built without a text 55-88 ms; full load 211-372 ms.
// What is left is mostly the document itself (factory construction of
// 10,000 nodes and 200,000 properties, 14% of the dispatch
// instructions, and the node maps and exposed rebuild walking every
// property) and the text-to-value work the format asks for: class-id
// translation tries several keys per node, every property is looked up by
// name in its group, every number goes through strtod.

namespace {

using namespace Halvenmark;

constexpr int kLayers = 10;
constexpr int kNodesPerLayer = 1000;
constexpr int kProperties = 20;
constexpr const char* kClassId = "B3A1C0DE-0000-4000-8000-0000000000A1";

std::string PropertyName(int i)
{
    return "Parameter " + std::to_string(i);
}

// A node with 20 bound float properties, the first keyed.
class BenchNode : public FXBase::Effect
{
public:
    BenchNode()
    {
        for (int i = 0; i < kProperties; ++i)
            AddFloatProperty("Main", PropertyName(i), "0.5", &m_values[i]);
        FXBase::EffectClassInfo info;
        info.classId = kClassId;
        SetClassInfo(info);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    float m_values[kProperties] = {};
};

// A property that takes every value and changes nothing.
class InertProperty : public FXBase::Property
{
public:
    explicit InertProperty(const std::string& name) { SetName(name); }
    int32_t GetPropertyType() const override { return kTypeNumber; }
    uint32_t GetNumChannels() const override { return 1; }
    void Update(float, bool) override {}
    std::string GetValueString() const override { return {}; }
    void SetValueString(const std::string&) override {}
    void* GetTarget() const override { return nullptr; }
};

// The same class declared with inert properties: what is left of a load is
// the parse, the dispatch and the lookups.
class InertNode : public FXBase::Effect
{
public:
    InertNode()
    {
        auto* group = new FXBase::PropertyGroup("Main");
        for (int i = 0; i < kProperties; ++i)
            group->AddProperty(new InertProperty(PropertyName(i)));
        AddGroup(group);
        group->Release();
        FXBase::EffectClassInfo info;
        info.classId = kClassId;
        SetClassInfo(info);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
};

bool g_inert = false;

intptr_t BenchQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Bench");
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(
            static_cast<FXBase::Node*>(g_inert ? static_cast<FXBase::Node*>(new InertNode()) : new BenchNode()));
    return 0;
}

bool Quiet(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

struct Project
{
    Project()
    {
        Core::SetLogHandler(Quiet);
        FXBase::FactoryManager::ResetInstance();
        factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        factory->SetEffectQuery(&BenchQuery);
        factories->AddFactory(factory);
        FXBase::Document document;
        document.Initialise();
        auto* scene = new FXBase::Scene();
        scene->SetName("Main");
        document.AddScene(scene);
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
                FXBase::Node* node = document.CreateEffect(kClassId);
                node->SetName("Node " + std::to_string(n));
                for (int p = 0; p < kProperties; ++p)
                    node->FindPropertyByString("Main", PropertyName(p))->SetValueString(std::to_string(p * 0.01 + n));
                FXBase::Property* keyed = node->FindPropertyByString("Main", PropertyName(0));
                keyed->CreateKeyframes(false);
                for (int k = 0; k < 2; ++k)
                {
                    Core::KeyframeKey* key = keyed->GetKeyframes()->NewKey();
                    key->SetFrame(k * 100);
                    key->SetValue(0, static_cast<float>(k));
                    keyed->GetKeyframes()->AddKey(key, true);
                }
                layer->AddNode(node);
                node->Release();
            }
            scene->AddLayer(layer);
        }
        Core::MemStream stream;
        FXBase::SaveContext context(&stream);
        document.Save(&context);
        text.assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
        text = text.substr(0, text.find('\0'));
    }

    Core::Ref<FXBase::FactoryManager> factories;
    std::string text;
};

Project& TheProject()
{
    static Project project;
    return project;
}

class NoCallback : public Core::FastXmlInterface
{
public:
    bool OnElement(const char* name, int, const char**, const char*, int) override
    {
        benchmark::DoNotOptimize(name);
        return true;
    }
    bool OnElementEnd() override { return true; }
};

// The parser needs a writable copy, as the loader makes one: both sides pay
// for it.
void BM_ProjectBareParse(benchmark::State& state)
{
    Project& project = TheProject();
    Core::FastXml* parser = Core::FastXml::Create();
    auto buffer = std::make_unique<char[]>(project.text.size() + 16);
    for (auto _ : state)
    {
        std::memcpy(buffer.get(), project.text.c_str(), project.text.size() + 1);
        NoCallback callback;
        if (!parser->ProcessXml(buffer.get(), static_cast<uint32_t>(project.text.size()), &callback))
            state.SkipWithError("parse failed");
    }
    Core::FastXml::Release(parser);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
    state.counters["MB"] = static_cast<double>(project.text.size()) / 1e6;
}
BENCHMARK(BM_ProjectBareParse)->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state, bool inert)
{
    Project& project = TheProject();
    g_inert = inert;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = std::make_unique<FXBase::Document>();
        document->Initialise();
        state.ResumeTiming();
        FXBase::LoadContext context;
        if (!FXBase::DocumentLoader::LoadDocumentXml(document.get(), project.text.c_str(),
                                                     FXBase::DocumentLoader::kLoadFull, &context) ||
            document->GetNumScenes() != 1 || document->GetScene(0)->GetNumLayers() != kLayers)
            state.SkipWithError("load failed");
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    g_inert = false;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(project.text.size()));
}

// The document side of the dispatch figure without any text: the same
// nodes made by the factory, keyed, initialised and added, the node maps and
// the exposed properties rebuilt. Dispatch minus this is the reader's own
// work on top of the parse.
void BM_ProjectBuildInertDocument(benchmark::State& state)
{
    TheProject();
    g_inert = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto document = std::make_unique<FXBase::Document>();
        document->Initialise();
        state.ResumeTiming();
        auto* scene = new FXBase::Scene();
        document->AddScene(scene);
        scene->Release();
        for (int l = 0; l < kLayers; ++l)
        {
            auto* layer = new FXBase::Layer();
            layer->GenerateGuid();
            scene->AddLayer(layer);
            for (int n = 0; n < kNodesPerLayer; ++n)
            {
                FXBase::Node* node = document->GetFactoryManager()->CreateEffect(kClassId);
                node->GenerateNewGuid();
                auto* segment = new FXBase::TimeSegment();
                segment->SetRange(0, 500);
                node->GetTime().AddSegment(segment);
                layer->AddNode(node);
                FXBase::Property* keyed = node->FindPropertyByString("Main", PropertyName(0));
                keyed->CreateKeyframes(false);
                for (int k = 0; k < 2; ++k)
                    keyed->GetKeyframes()->AddKey(keyed->GetKeyframes()->NewKey(), true);
                node->UpdateEnvelopes(0.0f, 0.0f);
                node->OnLoaded();
                node->Initialise();
                node->Release();
            }
            layer->RebuildNodeMaps();
        }
        document->RebuildExposedProperties();
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    g_inert = false;
}
BENCHMARK(BM_ProjectBuildInertDocument)->Unit(benchmark::kMillisecond);

void BM_ProjectLoadDispatch(benchmark::State& state)
{
    Load(state, true);
}
BENCHMARK(BM_ProjectLoadDispatch)->Unit(benchmark::kMillisecond);

void BM_ProjectLoadFull(benchmark::State& state)
{
    Load(state, false);
}
BENCHMARK(BM_ProjectLoadFull)->Unit(benchmark::kMillisecond);

} // namespace
