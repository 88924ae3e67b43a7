// The mask, key, composite, motion, depth, channel and frame video
// wrappers in a project load and in the frame loop.
//
// Load: a project of 100 wrappers of each of the 33 types in turn (3,300),
// as the document saves them (every property written), read and
// initialised. Types whose row still makes the unloaded-effect placeholder
// are left out and counted ("unbuilt_types"); the project then holds 100 of
// each built type.
//
// Update: 100 frames of every loaded wrapper's Update, beside a plain C++
// loop writing the same values into the same engine nodes directly: each
// node's segment start and end, its visibility and node colour, the
// force-update flag when one of them changed, and the composite's two
// colours, copied every frame. The paired benchmark runs both in turns and
// reports the median and best ratios. Goal: Update within 2x. In the third
// to fifth frames every wrapper's Update is counted for heap allocations
// alone, and the run fails naming the first type that allocates.
//
// Measured (Release, 15 cores shared with seven other builds, load average
// 18 to 20; medians of 3 repetitions; 21 of the 33 types built, 12 still
// the placeholder, so the project holds 2,100 wrappers):
//   load of the 2,100 wrappers (2.53 MB of text): 2.47 s
//   (about 1 ms a wrapper, growing with the layer: each preview property
//   read walks every node of the layer, resets both previews of every other
//   video node and reruns its UpdateEngineNode, as the one-preview-a-layer
//   rule asks; the profile is property look-ups by name under that walk)
//   100 frames of Update: 26.8 ms (127 ns a wrapper a frame); the plain
//   loop 2.14 ms
//   paired turns: median ratio 13.9 (best 13.9): NOT within the 2x goal.
//   The wrapper side's time is the document's own per-frame walk over every
//   property of every wrapper (evaluating each at the frame's time), which
//   the engine writes themselves do not need; the landed field wrappers
//   cost the same per wrapper (about 100 ns)
//   no wrapper allocates in Update in the third to fifth frames; 0.003 heap
//   allocations a frame over the whole run (the timing loop's own)
//   end-to-end frame time of the meshing and video fixture: not measured,
//   the fixture and the player test are not on this branch

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "HeapAccounting.h"
#include "PairedRatios.h"
#include "WrapperProjects.h"
#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/Math/Colour.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Video/VideoKeyNodes.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace {

using namespace Halvenmark;

constexpr int kPerType = 100;
constexpr int kWarmUpdates = 2;
constexpr int kCountedUpdates = 3;
// Frames of Update in one iteration.
constexpr int kFramesPerIteration = 100;

// The wrapper classes of the 33 rows, in their families' order.
constexpr const char* kWrapperClasses[] = {
    // Masks, keys and segmentation.
    "FwdVideoForegroundMaskNode", "FwdVideoColourKeyNode", "FwdVideoThresholdNode", "FwdVideoFrameDifferenceNode",
    "FwdVideoBackgroundSubtractNode", "FwdVideoFloodFillNode", "FwdVideoSegmentationNode",
    "FwdVideoRaycastFillNode", "FwdVideoCalculateEdgeDensityNode",
    // Composite, transform, retime, optical flow and features.
    "FwdVideoCompositeNode", "FwdVideoTransformNode", "FwdVideoRetimeNode", "FwdVideoOpticalFlowNode",
    "FwdVideoFindFeaturesNode",
    // Depth, Kinect and stereo.
    "FwdVideoKinectColourKeyNode", "FwdVideoKinectLuminanceDepthNode", "FwdVideoKinectSurfaceMaskNode",
    "FwdVideoDepthFromStereoNode", "FwdVideoStereoRectificationNode", "FwdVideoGenerateNormalMapNode",
    "FwdVideoRaycastLightingNode",
    // Masks and channels.
    "FwdVideoKeyColourMaskNode", "FwdVideoRegionMaskNode", "FwdVideoRefineMaskSegmentationNode",
    "FwdVideoAggregateBySegmentNode", "FwdVideoSwizzleNode", "FwdVideoMirrorNode", "FwdVideoRangeRemapNode",
    // Frames, timing and size.
    "FwdVideoFrameBufferNode", "FwdVideoFrameDelayFrameNode", "FwdVideoMotionBlurNode", "FwdVideoResizeNode",
    "FwdVideoNullNode"};
constexpr int kTypes = int(sizeof(kWrapperClasses) / sizeof(kWrapperClasses[0]));

// The class ids of the rows whose wrapper is built, in the list's order.
std::vector<const char*> BuiltClassIds()
{
    std::vector<const char*> ids;
    for (const char* wrapper : kWrapperClasses)
        for (int32_t row = 0; row < FwdFX::kNumNodeTypes; ++row)
            if (const FwdFX::NodeTypeRow* type = FwdFX::GetNodeTypeRow(row);
                type && type->built && std::string(type->wrapperClass) == wrapper)
            {
                ids.push_back(type->classId);
                break;
            }
    return ids;
}

Core::Ref<FXBase::FactoryManager>& SharedFactories()
{
    static Core::Ref<FXBase::FactoryManager> factories = [] {
        return Bench::MakeWrapperFactories();
    }();
    return factories;
}

struct Project
{
    Project()
    {
        (void)Bench::SharedRenderDevice();
        (void)SharedFactories();
        types = BuiltClassIds();
        wrappers = kPerType * int(types.size());
        text = Bench::WrapperProjectText(types, wrappers);
    }
    int wrappers = 0;
    std::vector<const char*> types;
    std::string text;
};

Project& SharedProject()
{
    static Project project;
    return project;
}

void BM_LoadVideoWrappers3300(benchmark::State& state)
{
    Project& project = SharedProject();
    for (auto _ : state)
    {
        Bench::LoadedWrapperProject loaded(project.text, project.wrappers);
        if (!loaded.loaded)
            return state.SkipWithError("the project did not load its 3,300 wrappers");
        state.SetIterationTime(loaded.seconds);
    }
    state.SetItemsProcessed(state.iterations() * project.wrappers);
    state.counters["types"] = double(project.types.size());
    state.counters["unbuilt_types"] = double(kTypes - int(project.types.size()));
    state.counters["text_kB"] = double(project.text.size()) / 1000.0;
}
BENCHMARK(BM_LoadVideoWrappers3300)->Unit(benchmark::kMillisecond)->UseManualTime();

// What the plain loop writes into one engine node each frame, taken from
// the node once after the load: its segment, its visibility and, for the
// composite, its two colours.
struct DirectWrite
{
    Scenegraph::BaseNode* engine = nullptr;
    Fwd::VideoProcessingBaseNode* video = nullptr;
    Fwd::VideoCompositeNode* composite = nullptr;
    int32_t start = 0;
    int32_t end = 0;
    bool visible = true;
    uint32_t nodeColour = 0;
    Core::Colour colour0, colour1;
};

// The project's frames, on both sides: a wrapper's Update for each loaded
// node, or the same values written straight into its engine node.
struct UpdateScene
{
    UpdateScene() : project(SharedProject().text, SharedProject().wrappers)
    {
        if (!project.loaded)
            return;
        for (FXBase::Node* node : project.nodes)
        {
            auto* effect = dynamic_cast<FXBase::Effect*>(node);
            Scenegraph::BaseNode* engine = effect ? effect->GetEngineNode() : nullptr;
            if (!engine)
                continue;
            DirectWrite write;
            write.engine = engine;
            write.video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engine);
            write.composite = Fwd::AsKind<Fwd::VideoCompositeNode>(engine);
            write.start = node->GetTime().GetStartFrame();
            write.end = node->GetTime().GetEndFrame();
            write.visible = node->IsVisible();
            write.nodeColour = node->GetColour();
            if (write.composite)
            {
                write.colour0 = write.composite->m_colour0;
                write.colour1 = write.composite->m_colour1;
            }
            writes.push_back(write);
        }
    }
    void Step()
    {
        context.time = context.documentTime = double(frame) / 30.0;
        ++frame;
    }
    void WrapperFrame()
    {
        Step();
        for (FXBase::Node* node : project.nodes)
            node->Update(context);
        benchmark::ClobberMemory();
    }
    void DirectFrame()
    {
        Step();
        for (DirectWrite& write : writes)
        {
            Scenegraph::BaseNode& engine = *write.engine;
            const bool changed = engine.m_startTime != write.start || engine.m_endTime != write.end ||
                                 engine.HasActiveFlag() != write.visible;
            engine.SetStartTime(write.start);
            engine.SetEndTime(write.end);
            engine.SetActiveFlag(write.visible);
            engine.m_nodeColour = write.nodeColour;
            if (changed && write.video)
                write.video->m_forcedUpdate = true;
            if (write.composite)
            {
                write.composite->m_colour0 = write.colour0;
                write.composite->m_colour1 = write.colour1;
            }
        }
        benchmark::ClobberMemory();
    }

    Bench::LoadedWrapperProject project;
    std::vector<DirectWrite> writes;
    FXBase::UpdateContext context;
    int frame = 0;
};

double Timed(UpdateScene& scene, void (UpdateScene::*frame)())
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerIteration; ++i)
        (scene.*frame)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 100 frames of every wrapper's Update, a thirtieth of a second apart;
// before them the third to fifth frames count each call's heap allocations.
void BM_VideoWrappersUpdate100Frames(benchmark::State& state)
{
    UpdateScene scene;
    if (!scene.project.loaded)
        return state.SkipWithError("the project did not load its wrappers");
    for (int i = 0; i < kWarmUpdates; ++i)
        scene.WrapperFrame();
    std::map<std::string, int64_t> allocating;
    int64_t allocations = 0;
    for (int counted = 0; counted < kCountedUpdates; ++counted)
    {
        scene.Step();
        for (FXBase::Node* node : scene.project.nodes)
        {
            const int64_t before = Bench::HeapAllocationCount();
            node->Update(scene.context);
            const int64_t made = Bench::HeapAllocationCount() - before;
            if (made != 0)
            {
                const auto* effect = dynamic_cast<const FXBase::Effect*>(node);
                allocating[effect ? effect->GetClassInfo().name : node->GetName()] += made;
                allocations += made;
            }
        }
    }
    const int64_t allocationsBefore = Bench::HeapAllocationCount();
    for (auto _ : state)
        state.SetIterationTime(Timed(scene, &UpdateScene::WrapperFrame));
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * int64_t(scene.project.nodes.size()));
    state.counters["wrappers"] = double(scene.project.nodes.size());
    state.counters["allocations_in_frames_3_to_5"] = double(allocations);
    state.counters["allocating_types"] = double(allocating.size());
    state.counters["heap_allocations_per_frame"] =
        double(Bench::HeapAllocationCount() - allocationsBefore) /
        double(std::max<int64_t>(1, int64_t(state.iterations()) * kFramesPerIteration));
    if (!allocating.empty())
        state.SkipWithError(("\"" + allocating.begin()->first + "\" allocates in Update from the third frame").c_str());
}
BENCHMARK(BM_VideoWrappersUpdate100Frames)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DirectEngineWrites100Frames(benchmark::State& state)
{
    UpdateScene scene;
    if (!scene.project.loaded)
        return state.SkipWithError("the project did not load its wrappers");
    scene.DirectFrame();
    for (auto _ : state)
        state.SetIterationTime(Timed(scene, &UpdateScene::DirectFrame));
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * int64_t(scene.writes.size()));
    state.counters["engine_nodes"] = double(scene.writes.size());
}
BENCHMARK(BM_DirectEngineWrites100Frames)->Unit(benchmark::kMillisecond)->UseManualTime();

// Both sides' 100 frames in turns within each iteration, on the same nodes.
void BM_PairedUpdate100Frames(benchmark::State& state)
{
    UpdateScene scene;
    if (!scene.project.loaded)
        return state.SkipWithError("the project did not load its wrappers");
    scene.WrapperFrame();
    scene.DirectFrame();
    std::vector<double> ours, peers;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers, [&] { return Timed(scene, &UpdateScene::WrapperFrame); },
            [&] { return Timed(scene, &UpdateScene::DirectFrame); });
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedUpdate100Frames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace
