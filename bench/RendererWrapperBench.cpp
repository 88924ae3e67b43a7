// Particle renderer wrappers in the frame loop and in a project load.
//
// Frame: 10,000 point renderer wrappers, each evaluated per frame (the
// property update that moves the bound envelopes and the copy of the eight
// coefficient floats), beside a plain loop writing the same values straight
// into the engine nodes. Goal: within 2x of the plain loop.
//
// Load: a layer of 1,000 point renderer wrappers read from its text, beside
// the same layer of 1,000 plain nodes that declare as many properties (52
// floats) and no engine node. Goal: within 1.5x.
//
// Measured (Release, load average 15 to 30 on this shared machine, CPU
// time, medians of 3): frame 8.5 ms against 6.4 ms for the plain writes,
// 1.3x (5.9x before the property managers wrote steady frames from a plan);
// load 29.9 ms against 23.6 ms, 1.27x (real time, medians of 5 interleaved,
// load average 17; 2.0x before the input tree was built on first question,
// the modifier wrappers wrote their engine nodes once at initialisation and
// the envelope tables hashed the node's names; 2.3x before the depth sort
// compiled its effect on first use). In instructions the layer reads in
// 192 M against 145.6 M for the plain nodes (263.7 M before): what remains
// is the wrapper's engine node and its one write at initialisation (the 26
// envelope bindings, the shader and texture choice), which a plain node
// does not have.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUSortedPointRenderNode.h"

namespace {

using namespace Halvenmark;

constexpr int kFrameWrappers = 10000;
constexpr int kLoadNodes = 1000;
constexpr int kPlainProperties = 52;
constexpr const char* kPointClassId = "FCBD9222-723C-4F16-9D8B-73627BD023EA";
constexpr const char* kPlainClassId = "B3A1C0DE-0000-4000-8000-0000000000B2";

bool Quiet(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

struct Frame
{
    Frame()
    {
        Core::SetLogHandler(Quiet);
        for (int i = 0; i < kFrameWrappers; ++i)
        {
            auto wrapper = std::make_unique<FwdFX::FwdParticleGPUSortedPointRenderNode>();
            wrapper->Initialise();
            wrappers.push_back(std::move(wrapper));
        }
    }
    std::vector<std::unique_ptr<FwdFX::FwdParticleGPUSortedPointRenderNode>> wrappers;
};

Frame& SharedFrame()
{
    static Frame frame;
    return frame;
}

void BM_PointWrappersFrame(benchmark::State& state)
{
    Frame& f = SharedFrame();
    FXBase::UpdateContext context;
    double time = 0.0;
    for (auto _ : state)
    {
        time += 1.0e4;
        context.time = context.documentTime = time;
        for (auto& wrapper : f.wrappers)
            wrapper->Update(context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrameWrappers);
}
BENCHMARK(BM_PointWrappersFrame)->Unit(benchmark::kMillisecond);

// The least the same frame could cost: every bound envelope and the eight
// coefficients written straight into each engine node.
void BM_DirectEngineWrites(benchmark::State& state)
{
    Frame& f = SharedFrame();
    std::vector<Core::Envelope*> envelopes(64);
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        for (auto& wrapper : f.wrappers)
        {
            Fwd::ParticleGPUSortedPointRenderNode& node = wrapper->GetNode();
            const int32_t count = node.GetEnvelopes(envelopes.data(), int32_t(envelopes.size()));
            for (int32_t e = 0; e < count; ++e)
                envelopes[size_t(e)]->m_value = value;
            for (int32_t c = 0; c < 8; ++c)
                node.m_scaleCoefficients[c] = c < 4 ? value : 0.0f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrameWrappers);
}
BENCHMARK(BM_DirectEngineWrites)->Unit(benchmark::kMillisecond);

// A node of as many float properties as the point renderer declares, with
// no engine node behind it.
class PlainNode : public FXBase::Effect
{
public:
    PlainNode()
    {
        for (int i = 0; i < kPlainProperties; ++i)
            AddFloatProperty("Attributes", "Property " + std::to_string(i), "0", &m_values[i]);
        FXBase::EffectClassInfo info;
        info.classId = kPlainClassId;
        SetClassInfo(info);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }

    float m_values[kPlainProperties] = {};
};

intptr_t PlainQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kPlainClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Plain");
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new PlainNode()));
    return 0;
}

std::string Prp(const std::string& name, const char* value)
{
    return "<PRP name=\"" + name + "\" propertyType=\"0\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A layer of nodes of one class, each storing four values.
std::string LayerText(const char* classId, const char* names[4])
{
    std::string text;
    for (int i = 0; i < kLoadNodes; ++i)
    {
        text += std::string("<Effect classId=\"") + classId + "\" name=\"N" + std::to_string(i) + "\" guid=\"G-" +
                std::to_string(i) +
                "\" rect=\"0 0 130 22\">\n<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n";
        for (int p = 0; p < 4; ++p)
            text += Prp(names[p], "2");
        text += "</GRP></PropertyManager>\n</Effect>\n";
    }
    return text;
}

struct Loading
{
    Loading()
    {
        Core::SetLogHandler(Quiet);
        FXBase::FactoryManager::ResetInstance();
        factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* fwdfx = new FXBase::Factory();
        FwdFX::RegisterFwdFXClasses(fwdfx);
        factories->AddFactory(fwdfx);
        auto* plain = new FXBase::Factory();
        plain->SetEffectQuery(&PlainQuery);
        factories->AddFactory(plain);
        const char* pointNames[4] = {"Particle Size", "Visible", "Blend Mode", "Depth Bias"};
        const char* plainNames[4] = {"Property 4", "Property 1", "Property 3", "Property 28"};
        pointText = LayerText(kPointClassId, pointNames);
        plainText = LayerText(kPlainClassId, plainNames);
    }
    Core::Ref<FXBase::FactoryManager> factories;
    std::string pointText;
    std::string plainText;
};

Loading& SharedLoading()
{
    static Loading loading;
    return loading;
}

void LoadLayer(benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
    {
        FXBase::Document document;
        FXBase::Document::SetCurrent(&document);
        Core::Ref<FXBase::Layer> layer(new FXBase::Layer(), Core::AdoptRef);
        std::string buffer = text;
        FXBase::LoadContext context;
        const bool ok = FXBase::DocumentLoader::LoadLayerXml(&context, &document, layer.Get(), buffer.data(),
                                                             buffer.size());
        if (!ok || layer->GetNumNodes() != kLoadNodes)
            state.SkipWithError("the layer did not load");
        benchmark::DoNotOptimize(layer.Get());
        state.PauseTiming();
        layer = nullptr;
        FXBase::Document::SetCurrent(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoadNodes);
}

void BM_LoadPointRendererWrappers(benchmark::State& state)
{
    LoadLayer(state, SharedLoading().pointText);
}
BENCHMARK(BM_LoadPointRendererWrappers)->Unit(benchmark::kMillisecond);

void BM_LoadPlainNodes(benchmark::State& state)
{
    LoadLayer(state, SharedLoading().plainText);
}
BENCHMARK(BM_LoadPlainNodes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
