// A hundred Javascript nodes of eight float parameters each run their
// script's "Update" once a frame: each call refreshes the UpdateContext and
// Document globals, pushes the eight values in as globals, calls and pulls
// them back into the envelopes. Beside it a plain program embedding the same
// V8 makes the same pushes, calls and pulls on the same contexts with the
// engine's API directly. Its pushes include the two globals every call of a
// script must see afresh: a new UpdateContext object naming the frame's
// render context and the calling node, emptied after the call, and a new
// Document object, both from the host's templates. The engine side also counts the heap blocks
// allocated per call from the third frame on.
#include "HeapAccounting.h"
#include "PairedRatios.h"

#include "Base/Ref.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/Resources/FwdJavascriptResource.h"
#include "FwdFX/Scripting/FwdJavascriptNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "V8/V8Context.h"
#include "V8/V8Engine.h"
#include "V8/V8Handles.h"
#include "V8/ScriptObjects.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr int kNodes = 100;
constexpr int kParameters = 8;

std::string Description()
{
    std::string text;
    for (int i = 0; i < kParameters; ++i)
        text += (i ? ";float;p" : "float;p") + std::to_string(i);
    return text;
}

std::string Source()
{
    std::string body;
    for (int i = 0; i < kParameters; ++i)
        body += " p" + std::to_string(i) + " = p" + std::to_string(i) + " * 0.5 + " + std::to_string(i) + ";";
    return "function Update() {" + body + " }\n";
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's side: the nodes of one resource.
struct EngineNodes
{
    EngineNodes()
    {
        const std::string path = (std::filesystem::temp_directory_path() / "javascript_node_bench.js").string();
        std::ofstream(path) << Source();
        resource = Core::MakeRefAdopted(new FwdFX::FwdJavascriptResource(nullptr));
        resource->Load(path);
        std::filesystem::remove(path);
        for (int n = 0; n < kNodes; ++n)
        {
            auto node = Core::MakeRefAdopted(new FwdFX::FwdJavascriptNode());
            node->Initialise();
            FXBase::Property* description =
                node->FindProperty("Attributes", FwdFX::FwdJavascriptNode::kDescriptionProperty);
            description->SetValueString(Description());
            node->OnPropertyChanged(description);
            node->GetNode().SetEndTime(1 << 30);
            node->CreateScript(resource.Get());
            nodes.push_back(node);
        }
    }

    double Frame()
    {
        const auto start = std::chrono::steady_clock::now();
        for (auto& node : nodes)
            node->GetNode().Update(ctx, nullptr);
        return Seconds(start);
    }

    float Checksum()
    {
        float sum = 0.0f;
        for (auto& node : nodes)
            for (int i = 0; i < kParameters; ++i)
                sum += node->GetNode().GetParameter(i)->GetCurrentValue();
        return sum;
    }

    Core::Ref<FwdFX::FwdJavascriptResource> resource;
    std::vector<Core::Ref<FwdFX::FwdJavascriptNode>> nodes;
    Scenegraph::RenderContext ctx;
};

// The plain program: the same contexts, their "Update" looked up once, the
// values in its own floats.
struct PlainCalls
{
    explicit PlainCalls(EngineNodes& engine)
    {
        isolate = V8::V8Engine::Get().GetIsolate();
        renderContext = &engine.ctx;
        v8::HandleScope scope(isolate);
        for (auto& node : engine.nodes)
        {
            auto* context = static_cast<V8::V8Context*>(node->GetNode().GetContext());
            Entry entry;
            entry.node = node.Get();
            entry.context = &context->GetHandles().m_context;
            v8::Local<v8::Context> local = entry.context->Get(isolate);
            v8::Local<v8::Value> update =
                local->Global()->Get(local, v8::String::NewFromUtf8Literal(isolate, "Update")).ToLocalChecked();
            entry.update.Reset(isolate, update.As<v8::Function>());
            for (float& value : entry.values)
                value = 1.0f;
            entries.push_back(std::move(entry));
        }
        // Its names are made once, as an embedder calling the same few
        // globals every frame would.
        for (int i = 0; i < kParameters; ++i)
            names[i].Set(isolate, v8::String::NewFromUtf8(isolate, ("p" + std::to_string(i)).c_str(),
                                                          v8::NewStringType::kInternalized)
                                      .ToLocalChecked());
        updateContextName.Set(isolate, v8::String::NewFromUtf8Literal(isolate, "UpdateContext",
                                                                      v8::NewStringType::kInternalized));
        documentName.Set(isolate,
                         v8::String::NewFromUtf8Literal(isolate, "Document", v8::NewStringType::kInternalized));
    }

    static v8::Local<v8::Object> NewObject(v8::Local<v8::Context> context, V8::ScriptObjectKind kind)
    {
        return V8::V8Engine::Get().GetObjectTemplate(int32_t(kind))->NewInstance(context).ToLocalChecked();
    }

    double Frame()
    {
        const auto start = std::chrono::steady_clock::now();
        for (Entry& entry : entries)
        {
            v8::HandleScope scope(isolate);
            v8::Local<v8::Context> context = entry.context->Get(isolate);
            v8::Context::Scope contextScope(context);
            v8::Local<v8::Object> global = context->Global();
            // No layer and no current document here: those fields stay empty.
            v8::Local<v8::Object> updateContext = NewObject(context, V8::ScriptObjectKind::UpdateContext);
            updateContext->SetInternalField(V8::kUpdateContextRenderContext, v8::External::New(isolate, renderContext));
            updateContext->SetInternalField(V8::kUpdateContextLayer, v8::Undefined(isolate));
            updateContext->SetInternalField(V8::kUpdateContextNode, v8::External::New(isolate, entry.node));
            v8::Local<v8::Object> document = NewObject(context, V8::ScriptObjectKind::Document);
            document->SetInternalField(0, v8::Undefined(isolate));
            global->Set(context, updateContextName.Get(isolate), updateContext).Check();
            global->Set(context, documentName.Get(isolate), document).Check();
            for (int i = 0; i < kParameters; ++i)
                global->Set(context, names[i].Get(isolate), v8::Number::New(isolate, entry.values[i])).Check();
            v8::TryCatch tryCatch(isolate);
            const bool called = !entry.update.Get(isolate)->Call(context, global, 0, nullptr).IsEmpty();
            for (int field : {V8::kUpdateContextRenderContext, V8::kUpdateContextLayer, V8::kUpdateContextNode})
                updateContext->SetInternalField(field, v8::Undefined(isolate));
            if (!called)
                continue;
            for (int i = 0; i < kParameters; ++i)
            {
                v8::Local<v8::Value> value;
                if (global->Get(context, names[i].Get(isolate)).ToLocal(&value))
                    entry.values[i] = static_cast<float>(value->NumberValue(context).FromMaybe(0.0));
            }
        }
        return Seconds(start);
    }

    struct Entry
    {
        void* node = nullptr;
        v8::Global<v8::Context>* context = nullptr;
        v8::Global<v8::Function> update;
        float values[kParameters];
    };
    v8::Isolate* isolate = nullptr;
    void* renderContext = nullptr;
    std::vector<Entry> entries;
    v8::Eternal<v8::String> names[kParameters];
    v8::Eternal<v8::String> updateContextName;
    v8::Eternal<v8::String> documentName;
};

// The engine's frames alone, and the heap blocks its calls allocate from
// the third frame on.
void BM_JavascriptNodes100x8(benchmark::State& state)
{
    EngineNodes engine;
    engine.Frame();
    engine.Frame();
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        engine.Frame();
        ++frames;
    }
    const int64_t blocks = Bench::HeapAllocationCount() - blocksBefore;
    state.counters["heap_blocks_per_call"] = frames ? double(blocks) / double(frames * kNodes) : 0.0;
    state.counters["checksum"] = engine.Checksum();
}
BENCHMARK(BM_JavascriptNodes100x8)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// Both in turns in one process, so that the machine's load moves both alike.
void BM_PairedJavascriptNodes100x8(benchmark::State& state)
{
    EngineNodes engine;
    PlainCalls plain(engine);
    engine.Frame();
    plain.Frame();
    std::vector<double> ours, peers;
    // Blocks each side's frames allocate: what the engine allocates beyond
    // the plain calls is the host's.
    int64_t engineBlocks = 0, plainBlocks = 0;
    auto counted = [](int64_t& blocks, auto&& frame) {
        const int64_t before = Bench::HeapAllocationCount();
        const double seconds = frame();
        blocks += Bench::HeapAllocationCount() - before;
        return seconds;
    };
    for (auto _ : state)
        PairedTurn(
            state, ours, peers, [&] { return counted(engineBlocks, [&] { return engine.Frame(); }); },
            [&] { return counted(plainBlocks, [&] { return plain.Frame(); }); });
    ReportPairedRatios(state, ours, peers);
    const double calls = double(ours.size()) * kNodes;
    state.counters["engine_heap_blocks_per_call"] = calls > 0 ? double(engineBlocks) / calls : 0.0;
    state.counters["plain_heap_blocks_per_call"] = calls > 0 ? double(plainBlocks) / calls : 0.0;
}
BENCHMARK(BM_PairedJavascriptNodes100x8)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseManualTime();

} // namespace
