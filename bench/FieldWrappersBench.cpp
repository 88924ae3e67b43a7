// The field, fluid, water and rigid-body wrappers in a project load and in
// the frame loop, and the procedural-physics project played end to end.
//
// Load: a project of 200 wrappers, the 35 field, fluid, water, deformer and
// rigid-body types in turn, as the document saves them (every property
// written), read and initialised, beside a project of as many of the landed
// particle affector wrappers (the 24 affector types in turn) made the same
// way. The paired benchmark loads both in turns and reports the median and
// best ratios. Goal: within 1.2x.
//
// Update: the 200 loaded wrappers updated frame after frame; in the third to
// fifth frames every wrapper's Update is counted for allocations alone, and
// the run fails naming the first type that allocates.
//
// End to end: the procedural-physics fixture (a procedurally shaded plane
// beside a rigid body falling onto its floor) at 640 x 360 through the
// player's frame path, one turn of its main loop a frame while it plays.
//
// Both loads run with the render device open, as in the player: without
// one, the particle primitive collision affector's indirect-argument
// generator compiles its effect for every node (the device shares it), 31 ms
// a node, and that alone made the affector project 250 ms.
//
// Measured (Release, 15 cores shared with seven other builds, load average
// 12 to 16; medians of 3 repetitions):
//   load of 200 field and rigid-body wrappers     16.3 ms (676 kB of text)
//   load of 200 particle affector wrappers        14.1 ms (735 kB of text)
//   paired turns: median ratio 1.145 (1.140 to 1.150), best 1.15: within
//   the 1.2 goal
//   Update of the 200 loaded field wrappers 20.2 us a frame (particle
//   affectors 21.7 us), their properties unkeyed; no wrapper of either
//   project allocates in Update in the third to fifth frames
//   procedural-physics frame through the player: 1.9 ms (60 frames while
//   playing, after 20 warm-up turns)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "AllocationCounter.h"
#include "BenchRenderDevice.h"
#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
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
#include "FXBase/Property/PropertyGroup.h"
#include "FXClient/Client.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "PairedRatios.h"
#include "WrapperProjects.h"

namespace {

using namespace Halvenmark;

constexpr int kProjectWrappers = 200;
// Frames updated before allocations are counted: the third is the first.
constexpr int kWarmUpdates = 2;
// Frames whose every Update is counted for allocations.
constexpr int kCountedUpdates = 3;

// The registry rows of the field roots, emitters, affectors and renderers,
// the fluids, the water heightfield, the deformers and the rigid bodies.
constexpr int32_t kFieldRows[] = {75,  101, 102, 290, 291, 292, 293, 294, 295, 296, 297, 298,
                                  299, 300, 301, 302, 303, 305, 309, 310, 311, 312, 313, 314,
                                  315, 316, 318, 319, 522, 523, 529, 530, 531, 532, 533};

std::vector<const char*> FieldClassIds()
{
    std::vector<const char*> ids;
    for (int32_t row : kFieldRows)
        if (const FwdFX::NodeTypeRow* type = FwdFX::GetNodeTypeRow(row); type && type->built)
            ids.push_back(type->classId);
    return ids;
}

std::vector<const char*> ParticleAffectorClassIds()
{
    std::vector<const char*> ids;
    for (int32_t row = 0; row < FwdFX::kNumNodeTypes; ++row)
        if (const FwdFX::NodeTypeRow* type = FwdFX::GetNodeTypeRow(row);
            type && type->built && std::string(type->category) == "Particles::Affectors")
            ids.push_back(type->classId);
    return ids;
}

// Turns the player takes before the measured frames: the loading screen
// and the project's first frames.
constexpr int kPlayerWarmUpTurns = 20;

// The procedural-physics project through the player's frame path while it
// plays (registered first: the player opens its own render device, which it
// cannot beside the one the loads below share): each turn of the main loop evaluates the scene, steps the rigid
// bodies, shades the plane and presents, then waits for the device.
void BM_ProceduralPhysicsFrame(benchmark::State& state)
{
    FXClient::Client client;
    const FXApplication::CommandLine commandLine(std::string("player +vsync 0 +document ") +
                                                 HM_BENCH_PROCEDURAL_PHYSICS_ARCHIVE);
    if (!client.Init(commandLine) || !client.OpenProject() || !client.CreateRenderDevice() ||
        client.LoadDocument() == 0)
        return state.SkipWithError("the player did not start on the project");
    client.BeginRun();
    int32_t exitCode = 0;
    for (int i = 0; i < kPlayerWarmUpTurns; ++i)
        client.RunTurn(exitCode);
    glFinish();
    for (auto _ : state)
    {
        if (!client.RunTurn(exitCode))
        {
            state.SkipWithError("the player stopped");
            break;
        }
        glFinish();
    }
    client.Shutdown();
}
BENCHMARK(BM_ProceduralPhysicsFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

struct Projects
{
    Projects()
    {
        // The engine nodes find the render device as they do in the player:
        // without one, effects they share per device are made per node.
        (void)Bench::SharedRenderDevice();
        factories = Bench::MakeWrapperFactories();
        fieldTypes = FieldClassIds();
        affectorTypes = ParticleAffectorClassIds();
        fieldText = Bench::WrapperProjectText(fieldTypes, kProjectWrappers);
        affectorText = Bench::WrapperProjectText(affectorTypes, kProjectWrappers);
    }
    Core::Ref<FXBase::FactoryManager> factories;
    std::vector<const char*> fieldTypes, affectorTypes;
    std::string fieldText, affectorText;
};

Projects& SharedProjects()
{
    static Projects projects;
    return projects;
}

// One load of the text into a new document, every node initialised; the
// document's construction and destruction stay outside the time.
double TimedLoad(const std::string& text, bool& ok)
{
    const Bench::LoadedWrapperProject project(text, kProjectWrappers);
    ok = project.loaded;
    return project.seconds;
}

void LoadProject(benchmark::State& state, const std::string& text, size_t types)
{
    for (auto _ : state)
    {
        bool ok = false;
        state.SetIterationTime(TimedLoad(text, ok));
        if (!ok)
            return state.SkipWithError("the project did not load its 200 wrappers");
    }
    state.SetItemsProcessed(state.iterations() * kProjectWrappers);
    state.counters["types"] = double(types);
    state.counters["text_kB"] = double(text.size()) / 1000.0;
}

void BM_LoadFieldWrappers(benchmark::State& state)
{
    Projects& projects = SharedProjects();
    LoadProject(state, projects.fieldText, projects.fieldTypes.size());
}
BENCHMARK(BM_LoadFieldWrappers)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LoadParticleAffectorWrappers(benchmark::State& state)
{
    Projects& projects = SharedProjects();
    LoadProject(state, projects.affectorText, projects.affectorTypes.size());
}
BENCHMARK(BM_LoadParticleAffectorWrappers)->Unit(benchmark::kMillisecond)->UseManualTime();

// Both loads in turns within each iteration, so the machine's load swings
// hit both alike.
void BM_PairedWrapperLoads(benchmark::State& state)
{
    Projects& projects = SharedProjects();
    std::vector<double> ours, peers;
    bool failed = false;
    for (auto _ : state)
        PairedTurn(
            state, ours, peers,
            [&] {
                bool ok = false;
                const double seconds = TimedLoad(projects.fieldText, ok);
                failed |= !ok;
                return seconds;
            },
            [&] {
                bool ok = false;
                const double seconds = TimedLoad(projects.affectorText, ok);
                failed |= !ok;
                return seconds;
            });
    if (failed)
        return state.SkipWithError("a project did not load its 200 wrappers");
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedWrapperLoads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// Every wrapper's Update, frame after frame, a thirtieth of a second
// apart; from the third frame each call is counted alone.
void UpdateFrames(benchmark::State& state, const std::string& text)
{
    Bench::LoadedWrapperProject project(text, kProjectWrappers);
    if (!project.loaded)
        return state.SkipWithError("the project did not load its 200 wrappers");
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
    // The allocations of each type's Update calls over the counted frames,
    // the third to the fifth.
    std::map<std::string, uint64_t> allocating;
    uint64_t allocations = 0;
    for (int counted = 0; counted < kCountedUpdates; ++counted)
    {
        step();
        for (FXBase::Node* node : project.nodes)
        {
            uint64_t made = 0;
            {
                Testing::AllocationCounter counter;
                node->Update(context);
                made = counter.GetCount();
            }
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

void BM_FieldWrappersUpdate(benchmark::State& state)
{
    UpdateFrames(state, SharedProjects().fieldText);
}
BENCHMARK(BM_FieldWrappersUpdate)->Unit(benchmark::kMicrosecond);

void BM_ParticleAffectorWrappersUpdate(benchmark::State& state)
{
    UpdateFrames(state, SharedProjects().affectorText);
}
BENCHMARK(BM_ParticleAffectorWrappersUpdate)->Unit(benchmark::kMicrosecond);


} // namespace
