// The source, output and simple filter video wrappers: a layer precomp
// rendering a 1280 x 720 layer each frame, and a project of 2,000 of these
// wrappers loaded and updated frame after frame.
//
// Precomp frame: a layer precomp of a source layer whose one node clears
// the bound target to opaque blue, rendered at 1280 x 720 each frame on the
// software device (the precomp leases its target from the render-target
// cache, clears it, pushes it, renders its copy of the layer and hands the
// image to its engine node), beside plain GL in a context of its own
// clearing one 1280 x 720 framebuffer made once to the same blue. Both wait
// for the device each frame. The paired benchmark runs both in turns and
// reports the median and best ratios; the engine side also counts the
// cache's entries after the second frame and reports how many it grew by.
//
// Load: a project of 2,000 wrappers, the 22 source, output and filter types
// in turn, as the document saves them (every property written), read and
// initialised.
//
// Update: the 2,000 loaded wrappers updated frame after frame; in the third
// to fifth frames every wrapper's Update is counted for heap allocations
// alone, and the run fails naming the first type that allocates.
//
// Measured (Release, 15 cores shared with seven other builds, load average
// 18 to 20; medians of 3 repetitions):
//   precomp frame 1280 x 720 alone 2.43 ms, plain GL alone 1.77 ms
//   paired turns: engine 1.82 ms, plain GL 0.97 ms, median ratio 1.92
//   (best 1.90; 1.90 and 2.00 in two later runs): NOT within the 1.2 goal.
//   The gap is the device layer's clear, not the precomp: each clear
//   attaches its target to a scratch framebuffer first, and a plain GL side
//   that attaches its texture before each of its two clears the same way
//   measured the engine's time (ratios 1.02 and 0.99 in two runs). The
//   cache grows by 0 entries
//   from the third frame, and the precomp's frame makes no heap allocation
//   (0.006 a frame over the run: the timing loop's own)
//   load of 2,000 wrappers of the 22 types (2.04 MB of text): 1.90 s
//   (about 1 ms a wrapper, growing with the layer: each preview property
//   read walks every node of the layer, resets both previews of every other
//   video node and reruns its UpdateEngineNode, as the one-preview-a-layer
//   rule asks; the profile is property look-ups by name under that walk)
//   500 of the same wrappers load in 107 ms: four times the wrappers take
//   18 times as long
//   Update of the 2,000 loaded wrappers: 231 us a frame; no wrapper
//   allocates in Update in the third to fifth frames

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "WrapperProjects.h"
#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "Fwd/Render/RenderServices.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Video/FwdLayerPrecompNode.h"

namespace {

using namespace Halvenmark;

constexpr int kProjectWrappers = 2000;
constexpr int kWarmUpdates = 2;
constexpr int kCountedUpdates = 3;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// The wrapper classes of the source, output and simple filter rows.
constexpr const char* kFrameWrapperClasses[] = {
    "FwdVideoSourceNode",          "FwdVideoRenderSourceNode",   "FwdVideoRenderOutputNode",
    "FwdVideoInSourceNode",        "FwdVideoKinectSourceNode",   "FwdImageFileLoaderNode",
    "FwdLayerPrecompNode",         "FwdVideoErodeNode",          "FwdVideoDilateNode",
    "FwdVideoBlurNode",            "FwdVideoMedianFilterNode",   "FwdVideoDownsampleNode",
    "FwdVideoUpsampleNode",        "FwdVideoTemporalFilterNode", "FwdVideoLuminanceNode",
    "FwdVideoEdgeDetectNode",      "FwdVideoBitCrushNode",       "FwdVideoRecolourNode",
    "FwdVideoHistogramNormaliseNode", "FwdVideoExtractDetailNode", "FwdVideoDXTCompressNode",
    "FwdVideoFrequencyFilterNode"};

std::vector<const char*> FrameWrapperClassIds()
{
    std::vector<const char*> ids;
    for (const char* wrapper : kFrameWrapperClasses)
        for (int32_t row = 0; row < FwdFX::kNumNodeTypes; ++row)
            if (const FwdFX::NodeTypeRow* type = FwdFX::GetNodeTypeRow(row);
                type && type->built && std::string(type->wrapperClass) == wrapper)
            {
                ids.push_back(type->classId);
                break;
            }
    return ids;
}

// ---------------------------------------------------------------- The source layer

constexpr const char* kClearClassId = "5E1F0000-0000-4000-8000-0000000000C1";

// The source layer's one node: clears whatever target is bound to opaque
// blue, as a layer of one full-frame fill.
class ClearBlueEffect : public FXBase::Effect
{
public:
    ClearBlueEffect()
    {
        FXBase::EffectClassInfo info;
        info.classId = kClearClassId;
        SetClassInfo(info);
    }
    void Render(const FXBase::RenderContext&) override
    {
        if (Fwd::RenderServices* services = Fwd::RenderServices::Current())
            if (D3D11::RenderTarget* target = services->TargetStack().GetRenderTarget(0))
                target->Clear(0.0f, 0.0f, 1.0f, 1.0f);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
};

intptr_t ClearBlueQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == FXBase::Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kClearClassId);
    if (field == FXBase::Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Clear Blue");
    if (field == FXBase::Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<FXBase::Node*>(new ClearBlueEffect()));
    return 0;
}

// The plug-in's classes and the clear node's, registered once for the
// whole program.
Core::Ref<FXBase::FactoryManager>& SharedFactories()
{
    static Core::Ref<FXBase::FactoryManager> factories = [] {
        Core::Ref<FXBase::FactoryManager> manager = Bench::MakeWrapperFactories();
        auto* clear = new FXBase::Factory();
        clear->SetEffectQuery(&ClearBlueQuery);
        manager->AddFactory(clear);
        return manager;
    }();
    return factories;
}

// A document of two layers: the source with its clear node over 0 to 300
// hundredths, and the layer holding a 1280 x 720 precomp of it.
struct PrecompScene
{
    PrecompScene()
    {
        (void)SharedFactories();
        document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(document.get());
        scene = Core::MakeRefAdopted(new FXBase::Scene());
        document->AddScene(scene.Get());
        own = AddLayer("Own");
        source = AddLayer("Source");
        auto* segment = new FXBase::TimeSegment();
        segment->SetStart(0);
        segment->SetEnd(300);
        source->GetTime().AddSegment(segment);
        auto fill = Core::MakeRefAdopted(new ClearBlueEffect());
        fill->GenerateNewGuid();
        source->AddNode(fill.Get());
        source->RebuildNodeMaps();
        precomp = Core::MakeRefAdopted(new FwdFX::FwdLayerPrecompNode());
        precomp->GenerateNewGuid();
        own->AddNode(precomp.Get());
        Set("Source Layer", source->GetGuid().c_str());
        Set("Render Width", std::to_string(kWidth).c_str());
        Set("Render Height", std::to_string(kHeight).c_str());
        Set("Time Mode", "1");
        ready = precomp->Initialise();
    }
    ~PrecompScene()
    {
        precomp = nullptr;
        scene = nullptr;
        FXBase::Document::SetCurrent(nullptr);
        document.reset();
    }
    PrecompScene(const PrecompScene&) = delete;
    PrecompScene& operator=(const PrecompScene&) = delete;

    FXBase::Layer* AddLayer(const char* name)
    {
        auto* layer = new FXBase::Layer();
        layer->SetName(name);
        layer->GenerateGuid();
        scene->AddLayer(layer);
        return layer;
    }
    void Set(const char* name, const char* text)
    {
        if (FXBase::Property* property = precomp->FindProperty("Attributes", name))
        {
            property->SetValueString(text);
            property->Update(0.0f, true);
            precomp->OnPropertyChanged(property);
        }
    }
    // One frame at a time within the source layer's 3 s, a 25th apart.
    void Frame()
    {
        FXBase::RenderContext context;
        context.SetTimes(double(frame % 75) * 4.0);
        context.deltaTime = 0.04;
        ++frame;
        precomp->Render(context);
        glFinish();
    }
    bool MadeImage() const
    {
        D3D11::RenderTarget* image = precomp->GetNode().m_layerImage.Get();
        return image && image->m_texture->m_desc.width == kWidth && image->m_texture->m_desc.height == kHeight;
    }

    std::unique_ptr<FXBase::Document> document;
    Core::Ref<FXBase::Scene> scene;
    FXBase::Layer* own = nullptr;
    FXBase::Layer* source = nullptr;
    Core::Ref<FwdFX::FwdLayerPrecompNode> precomp;
    int frame = 0;
    bool ready = false;
};

// The peer: one framebuffer of 1280 x 720 RGBA8 made once in a context of
// its own, cleared to the same blue each frame.
struct PlainGlLayer
{
    bool Open()
    {
        if (!context.Open())
            return false;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(kWidth), GLsizei(kHeight));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        context.MakeEngineCurrent();
        return complete;
    }
    void Frame()
    {
        context.MakeOwnCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
        // The precomp clears its target transparent before the layer fills it.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        context.MakeEngineCurrent();
    }
    ~PlainGlLayer()
    {
        if (framebuffer || texture)
        {
            context.MakeOwnCurrent();
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &texture);
            context.MakeEngineCurrent();
        }
    }

    Bench::DirectContext context;
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

void BM_LayerPrecompFrame1280x720(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PrecompScene scene;
    if (!scene.ready)
        return state.SkipWithError("the precomp did not initialise");
    scene.Frame();
    scene.Frame();
    if (!scene.MadeImage())
        return state.SkipWithError("the precomp made no 1280 x 720 image");
    const int32_t entriesAfterSecond = Bench::CurrentCacheEntries();
    const int64_t allocationsBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        scene.Frame();
        ++frames;
    }
    state.counters["cache_entries_grown_after_frame_2"] = double(Bench::CurrentCacheEntries() - entriesAfterSecond);
    state.counters["heap_allocations_per_frame"] =
        frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
}
BENCHMARK(BM_LayerPrecompFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGlLayerFrame1280x720(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PlainGlLayer peer;
    if (!peer.Open())
        return state.SkipWithError("no framebuffer of the peer's own");
    peer.Frame();
    for (auto _ : state)
        peer.Frame();
}
BENCHMARK(BM_PlainGlLayerFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both frames in turns within each iteration, so the machine's load swings
// hit both alike.
void BM_PairedPrecompFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PrecompScene scene;
    PlainGlLayer peer;
    if (!scene.ready || !peer.Open())
        return state.SkipWithError("a side did not start");
    scene.Frame();
    scene.Frame();
    peer.Frame();
    const int32_t entriesAfterSecond = Bench::CurrentCacheEntries();
    std::vector<double> ours, peers;
    const auto timed = [](auto&& frame) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state)
        PairedTurn(
            state, ours, peers, [&] { return timed([&] { scene.Frame(); }); },
            [&] { return timed([&] { peer.Frame(); }); });
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_grown_after_frame_2"] = double(Bench::CurrentCacheEntries() - entriesAfterSecond);
}
BENCHMARK(BM_PairedPrecompFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// ---------------------------------------------------------------- Load and Update

struct Project
{
    Project()
    {
        (void)Bench::SharedRenderDevice();
        (void)SharedFactories();
        types = FrameWrapperClassIds();
        text = Bench::WrapperProjectText(types, kProjectWrappers);
    }
    std::vector<const char*> types;
    std::string text;
};

Project& SharedProject()
{
    static Project project;
    return project;
}

void BM_LoadFrameWrappers2000(benchmark::State& state)
{
    Project& project = SharedProject();
    for (auto _ : state)
    {
        Bench::LoadedWrapperProject loaded(project.text, kProjectWrappers);
        if (!loaded.loaded)
            return state.SkipWithError("the project did not load its 2,000 wrappers");
        state.SetIterationTime(loaded.seconds);
    }
    state.SetItemsProcessed(state.iterations() * kProjectWrappers);
    state.counters["types"] = double(project.types.size());
    state.counters["text_kB"] = double(project.text.size()) / 1000.0;
}
BENCHMARK(BM_LoadFrameWrappers2000)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every wrapper's Update, frame after frame, a thirtieth of a second
// apart; from the third frame each call's heap allocations are counted.
void BM_FrameWrappersUpdate2000(benchmark::State& state)
{
    Project& shared = SharedProject();
    Bench::LoadedWrapperProject project(shared.text, kProjectWrappers);
    if (!project.loaded)
        return state.SkipWithError("the project did not load its 2,000 wrappers");
    FXBase::UpdateContext context;
    int frame = 0;
    const auto step = [&] {
        context.time = context.documentTime = double(frame) / 30.0;
        ++frame;
    };
    for (int i = 0; i < kWarmUpdates; ++i)
    {
        step();
        for (FXBase::Node* node : project.nodes)
            node->Update(context);
    }
    std::map<std::string, int64_t> allocating;
    int64_t allocations = 0;
    for (int counted = 0; counted < kCountedUpdates; ++counted)
    {
        step();
        for (FXBase::Node* node : project.nodes)
        {
            const int64_t before = Bench::HeapAllocationCount();
            node->Update(context);
            const int64_t made = Bench::HeapAllocationCount() - before;
            if (made != 0)
            {
                const auto* effect = dynamic_cast<const FXBase::Effect*>(node);
                allocating[effect ? effect->GetClassInfo().name : node->GetName()] += made;
                allocations += made;
            }
        }
    }
    for (auto _ : state)
    {
        step();
        for (FXBase::Node* node : project.nodes)
            node->Update(context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kProjectWrappers);
    state.counters["allocations_in_frames_3_to_5"] = double(allocations);
    state.counters["allocating_types"] = double(allocating.size());
    if (!allocating.empty())
        state.SkipWithError(("\"" + allocating.begin()->first + "\" allocates in Update from the third frame").c_str());
}
BENCHMARK(BM_FrameWrappersUpdate2000)->Unit(benchmark::kMicrosecond);

} // namespace
