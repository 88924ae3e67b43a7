// A script reads and writes a Javascript node's parameter by its property
// path 10,000 times a frame ("GetFloat" and "SetFloat" on a Node object,
// 5,000 each): every call finds the layer and the node by their guids
// again, walks the path and, for a write, tells the node. Beside it a plain
// program makes the same reads and writes through the property manager: the
// same group and name look-ups, the same channel writes and the same
// notifications, without the script.
#include "PairedRatios.h"

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/Scripting/FwdJavascriptNode.h"
#include "V8/V8Context.h"
#include "V8/V8Script.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr int kCallsPerFrame = 10000;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A current document with one layer holding a Javascript node of the
// float parameter "Speed", and a script of another context working on it.
struct ScriptedDocument
{
    ScriptedDocument()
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
        script = context.CompileScript(("var target;"
                                        "function Update() {"
                                        "  if (!target) target = Document.GetLayer(0).FindNode('target');"
                                        "  for (var i = 0; i < " +
                                        std::to_string(kCallsPerFrame / 2) +
                                        "; ++i)"
                                        "    target.SetFloat('Parameters.Speed', target.GetFloat('Parameters.Speed') + 0.5);"
                                        "}")
                                           .c_str());
    }
    ~ScriptedDocument()
    {
        script.reset();
        FXBase::Document::SetCurrent(nullptr);
    }

    double ScriptFrame()
    {
        const auto start = std::chrono::steady_clock::now();
        script->CallUpdate(nullptr, nullptr, nullptr);
        return Seconds(start);
    }

    // The same reads and writes by group and name through the property
    // manager, each finding the layer and the node as the script's calls do.
    double PlainFrame()
    {
        const auto start = std::chrono::steady_clock::now();
        FXBase::Scene* scene = FXBase::Document::GetCurrent()->GetScene(0);
        for (int i = 0; i < kCallsPerFrame / 2; ++i)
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
        return Seconds(start);
    }

    float Speed() const
    {
        return static_cast<FXBase::PropertyNumber*>(node->FindPropertyByString("Parameters", "Speed"))
            ->GetChannelValue(0);
    }

    std::unique_ptr<FXBase::Document> document = std::make_unique<FXBase::Document>();
    FwdFX::FwdJavascriptNode* node = nullptr;
    V8::V8Context context;
    std::unique_ptr<V8::V8BaseScript> script;
    std::string layerGuid;
    std::string nodeGuid;
};

void BM_ScriptPathCalls10000(benchmark::State& state)
{
    ScriptedDocument scripted;
    scripted.ScriptFrame();
    for (auto _ : state)
        scripted.ScriptFrame();
    state.counters["speed"] = scripted.Speed();
}
BENCHMARK(BM_ScriptPathCalls10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// Both in turns in one process, so that the machine's load moves both alike.
void BM_PairedScriptPathCalls10000(benchmark::State& state)
{
    ScriptedDocument scripted;
    scripted.layerGuid = scripted.node->GetLayer()->GetGuid();
    scripted.nodeGuid = scripted.node->GetGuid();
    scripted.ScriptFrame();
    scripted.PlainFrame();
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers, [&] { return scripted.ScriptFrame(); }, [&] { return scripted.PlainFrame(); });
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedScriptPathCalls10000)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

} // namespace
