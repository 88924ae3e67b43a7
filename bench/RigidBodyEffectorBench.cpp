// 4,096 box clones made rigid bodies by a rigid-body effector under a
// rigid-body root, one 1/60 s frame an iteration for 60 frames, the root at
// 240 steps a second (four sub-steps). A frame builds the cube shape (384
// points, six planes), updates the bodies from the clones, reindexes them,
// assigns the shape, runs the root's four sub-steps (floor, the effector's
// contacts as the root's child and its self contacts) and writes the clones
// back. Beside it a plain GL program dispatches the same compiled kernels
// in the same order on buffers it made once, with the constants the engine
// bound. Every iteration ends with the GPU's work finished. Counters of the
// engine half, taken from the third frame: the cache's structured buffers
// made, the kilobytes it holds more or less than then, and the reports.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/RigidBodies/RigidBodyMoEffectorNode.h"
#include "Fwd/RigidBodies/RigidBodyRootNode.h"
#include "Fwd/RigidBodies/RigidBodyShapes.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Fwd::RigidBodySolver;
using Fwd::ShaderStructures::CloneInstance;
using Fwd::ShaderStructures::RigidBody;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

// The grid is square, so 64 rows give 64 x 64 = 4,096 bodies. Buffer sizes, group counts and
// readback lengths below all follow from that product.
constexpr uint32_t kEffectorRows = 64;
constexpr uint32_t kEffectorBodies = kEffectorRows * kEffectorRows;
constexpr uint32_t kEffectorPoints = 6 * 8 * 8;
// Used by the plain GL peer alone. The engine gets its sub-step count from the root's step rate
// and the frame time, 240 / 60 = 4, so a change to either has to be repeated here or the two
// halves do different work.
constexpr uint32_t kEffectorSubSteps = 4;
constexpr float kEffectorFrame = 1.0f / 60.0f;
constexpr float kEffectorScale = 0.5f;
constexpr int kEffectorFrames = 60;

// The engine's own context is flushed first, so that commands it still holds are handed over
// before glFinish blocks on them.
void FinishEffectorEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// A global because the log handler is a plain function with no place for state of its own.
int g_effectorReports = 0;
bool CountEffectorReport(int, const std::string&, int, const std::string&, const std::string&)
{
    ++g_effectorReports;
    return true;
}

// Rows along x at 2.0, rows 3.5 apart along z, 0.1 above the floor.
std::vector<CloneInstance> EffectorBoxClones()
{
    std::vector<CloneInstance> clones(kEffectorBodies);
    for (uint32_t i = 0; i < kEffectorBodies; ++i)
    {
        CloneInstance& c = clones[i];
        // The division is in integers before the cast, which gives whole rows: clone 65 is column
        // 1 of row 1 and lands at (2.0, 0.6, 3.5).
        c.m_position = {float(i % kEffectorRows) * 2.0f, kEffectorScale + 0.1f, float(i / kEffectorRows) * 3.5f};
        c.m_scale = {kEffectorScale, kEffectorScale, kEffectorScale};
        c.m_index = i;
        c.m_rotQuat = {0, 0, 0, 1};
        // The original position and scale are copied after the current ones are set, so each clone
        // starts with no offset from its origin.
        c.m_origPosition = c.m_position;
        c.m_origScale = c.m_scale;
    }
    return clones;
}

template <typename T>
Core::Ref<D3D11::StructuredBuffer> MakeEffectorBuffer(const std::vector<T>& items)
{
    // The new buffer's first reference is adopted, so the returned Ref is its owner. A failed
    // Create gives an empty Ref, which the caller has to test.
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(uint32_t(items.size()), sizeof(T), false, true, items.data()))
        return {};
    return buffer;
}

template <typename T>
std::vector<T> ReadEffectorRecords(D3D11::StructuredBuffer* buffer)
{
    // The vector is sized and zeroed up front, so a null buffer or a failed lock yields 4,096 zero
    // records and not an empty vector. The buffer must hold at least that many records of T, since
    // the copy length comes from the vector.
    std::vector<T> records(kEffectorBodies);
    const void* data = buffer ? buffer->LockDebugBuffer() : nullptr;
    if (data)
    {
        std::memcpy(records.data(), data, records.size() * sizeof(T));
        buffer->m_debugBuffer->Unlock();
    }
    return records;
}

// The engine half, kept alive between frames. Its bodies and clones carry on from one frame to the
// next, so each benchmark that runs a frame moves the same simulation forward.
struct EngineEffectorScene
{
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    std::unique_ptr<Fwd::RigidBodyMoEffectorNode> effector;
    std::unique_ptr<Fwd::RigidBodyRootNode> root;
    Core::Ref<D3D11::StructuredBuffer> clones, cloneCount;

    bool Create()
    {
        clones = MakeEffectorBuffer(EffectorBoxClones());
        cloneCount = MakeEffectorBuffer(std::vector<uint32_t>{kEffectorBodies, 0, 0, 0});
        effector = std::make_unique<Fwd::RigidBodyMoEffectorNode>();
        root = std::make_unique<Fwd::RigidBodyRootNode>();
        if (!clones || !cloneCount)
            return false;
        effector->m_endTime = 1000000;
        effector->m_shapeType = Fwd::RigidBodyMoEffectorNode::kBoxes;
        // The effector stays owned by its unique_ptr while the root lists it by raw pointer, which
        // is why the destructor has to unlink it.
        root->AddChild(effector.get());
        ctx.m_timeStep = kEffectorFrame;
        // One frame has to run before the result is judged: the test below looks at the body
        // buffer and the two shared effects as that frame left them.
        Frame();
        return effector->m_rigidBodies && RigidBodySolver::SharedEffect() && Fwd::RigidBodyShapes::SharedEffect();
    }

    ~EngineEffectorScene()
    {
        // The child list is emptied before either node goes, so the root never lists an effector
        // that has been destroyed. The root is null if Create was not called.
        if (root)
            root->ClearChildren();
        root.reset();
        effector.reset();
    }

    // Submits the root first and then applies the effector to the clones, with the manager reset
    // before each. There is no explicit wait for the GPU here; the benchmarks call
    // FinishEffectorEngine when they need the work done.
    void Frame()
    {
        manager.ResetFrame();
        root->SubmitRenderJobs(ctx, &manager);
        manager.ResetFrame();
        effector->ApplyToClones(ctx, clones.Get(), cloneCount.Get(), nullptr, Core::Matrix());
    }
};

EngineEffectorScene* SharedEffectorScene()
{
    // Built once, on first call. A failure is remembered too: the pointer stays null, and both
    // benchmarks skip without trying again.
    static std::unique_ptr<EngineEffectorScene> scene = [] {
        std::unique_ptr<EngineEffectorScene> made;
        if (!Bench::SharedRenderDevice().device)
            return made;
        made = std::make_unique<EngineEffectorScene>();
        if (!made->Create())
            made.reset();
        return made;
    }();
    return scene.get();
}

void BM_RigidBodyEffector4096BoxClones(benchmark::State& state)
{
    EngineEffectorScene* scene = SharedEffectorScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    auto frame = [&] {
        scene->Frame();
        FinishEffectorEngine();
    };
    // Create already ran one frame, so on first use these two bring the scene to its third, and
    // the cache figures below are taken once the start-up allocations are behind it.
    frame();
    frame();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t buffersBefore = cache->m_structuredBuffers.GetCount();
    const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
    // Zeroed here because a repeated run would otherwise start from the previous run's total. The
    // handler is registered around the timed loop alone, so warm-up messages are not counted.
    g_effectorReports = 0;
    (void)Core::AddLogHandler(&CountEffectorReport);
    for (auto _ : state)
        frame();
    Core::RemoveLogHandler(&CountEffectorReport);
    state.counters["cache_buffers_made"] = double(cache->m_structuredBuffers.GetCount() - buffersBefore);
    // Both totals are unsigned, so each is cast before subtracting: a cache that goes from 1000 to
    // 900 KB reports -100 and does not wrap round.
    state.counters["cache_kb_change"] = double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
    state.counters["reports"] = double(g_effectorReports);
    // Stays 0 if there is no count buffer or it cannot be locked. The readback comes after the
    // loop, outside the timing.
    uint32_t live = 0;
    if (D3D11::StructuredBuffer* count = scene->effector->m_countBuffer.Get())
        if (const void* data = count->LockDebugBuffer())
        {
            std::memcpy(&live, data, 4);
            count->m_debugBuffer->Unlock();
        }
    state.counters["live_bodies"] = double(live);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffectorBodies);
}

// ---- The plain GL peer -------------------------------------------------------

using PlainBuffers = std::map<std::string, GLuint>;

// The compute programs of one effect, bound by the semantics of their
// variables; the one binding without a variable (a hidden counter) takes
// the given counter buffer.
class PlainEffectPrograms
{
public:
    // The effect is held by reference, and Link stores pointers to its stages, so it must outlive
    // this object. The constants are uploaded once here and not by Dispatch, so each dispatch sees
    // the snapshot's values.
    PlainEffectPrograms(const CompiledEffect& effect, const Bench::ConstantBlocks& blocks)
        : m_effect(effect), m_bindings(effect, blocks)
    {
        m_bindings.Upload(blocks);
    }
    ~PlainEffectPrograms()
    {
        for (auto& [name, program] : m_programs)
            glDeleteProgram(program);
    }
    PlainEffectPrograms(const PlainEffectPrograms&) = delete;
    PlainEffectPrograms& operator=(const PlainEffectPrograms&) = delete;

    // Links the compute stage of the technique's first pass and files program and stage under its
    // name. Bind looks both up by that name and dereferences the stage, so a successful Link must
    // come before any Bind or Dispatch of it.
    bool Link(const char* technique)
    {
        const CompiledShader* stage = m_effect.PassShader(m_effect.FindTechnique(technique), 0, StageKind::Compute);
        if (!stage)
            return false;
        const GLuint program = Bench::LinkedProgram({{&stage->module, GL_COMPUTE_SHADER}});
        if (!program)
            return false;
        m_programs[technique] = program;
        m_stages[technique] = stage;
        return true;
    }

    void Bind(const char* technique, const PlainBuffers& buffers, const PlainBuffers& fixed, GLuint counter)
    {
        auto bufferFor = [&](const std::string& semantic) -> GLuint {
            if (semantic.empty())
                return counter;
            // The buffers of this dispatch are searched before the fixed ones, so a caller can
            // override a fixed entry. A semantic found in neither map resolves to 0, which is no
            // buffer.
            for (const PlainBuffers* map : {&buffers, &fixed})
            {
                const auto found = map->find(semantic);
                if (found != map->end())
                    return found->second;
            }
            return 0u;
        };
        auto textureFor = [](const std::string&) { return 0u; };
        m_bindings.Bind(*m_stages[technique], bufferFor, textureFor);
        glUseProgram(m_programs[technique]);
    }

    void Dispatch(const char* technique, const PlainBuffers& buffers, const PlainBuffers& fixed, GLuint groups,
                  GLuint counter = 0)
    {
        Bind(technique, buffers, fixed, counter);
        glDispatchCompute(groups, 1, 1);
        // The storage bit lets the next kernel read what this one wrote. The buffer update bit
        // covers the copies out of the counter buffers and the final readback, which could
        // otherwise miss shader writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    }

private:
    const CompiledEffect& m_effect;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, const CompiledShader*> m_stages;
};

// The engine's frame replayed with buffers made once in Create. Bodies live in two buffers:
// kernels read the current one and write the other, then the roles swap. The remaining buffers
// keep one role and are bound through m_fixed.
class PlainEffectorFrame
{
public:
    PlainEffectorFrame(const CompiledEffect& solver, const Bench::ConstantBlocks& solverBlocks,
                       const CompiledEffect& generator, const Bench::ConstantBlocks& generatorBlocks)
        : m_solver(solver, solverBlocks), m_generator(generator, generatorBlocks)
    {
    }
    ~PlainEffectorFrame()
    {
        // glDeleteBuffers ignores the name 0, so this also works for an object whose Create
        // stopped early.
        for (GLuint buffer : {m_bodies[0], m_bodies[1], m_bodyCounter, m_count, m_clones, m_cloneCount, m_points,
                              m_planes, m_shapes, m_reindex, m_pairs, m_pairCounter, m_pairCount, m_sums,
                              m_arguments})
            glDeleteBuffers(1, &buffer);
    }
    PlainEffectorFrame(const PlainEffectorFrame&) = delete;
    PlainEffectorFrame& operator=(const PlainEffectorFrame&) = delete;

    bool Create(const std::vector<RigidBody>& start, const std::vector<CloneInstance>& clones)
    {
        const GLsizeiptr bodyBytes = GLsizeiptr(kEffectorBodies) * sizeof(RigidBody);
        // The starting bodies go into buffer 0 because m_current starts at 0. Buffer 1 needs no
        // contents, as the first frame writes it before reading it.
        m_bodies[0] = Bench::StorageBuffer(bodyBytes, start.data());
        m_bodies[1] = Bench::StorageBuffer(bodyBytes, nullptr);
        m_bodyCounter = Bench::StorageBuffer(4, nullptr);
        const uint32_t count[4] = {kEffectorBodies, 0, 0, 0};
        // Starts at the full 4,096 because the first reindex runs before any kernel has counted
        // bodies. Each frame then overwrites the first word.
        m_count = Bench::StorageBuffer(sizeof(count), count);
        m_cloneCount = Bench::StorageBuffer(sizeof(count), count);
        m_clones = Bench::StorageBuffer(GLsizeiptr(clones.size() * sizeof(CloneInstance)), clones.data());
        m_points = Bench::StorageBuffer(GLsizeiptr(kEffectorPoints) * 16, nullptr);
        m_planes = Bench::StorageBuffer(6 * 16, nullptr);
        // One shape: points from offset 0, 384 of them, then planes from offset 0, six of them.
        const uint32_t shape[4] = {0, kEffectorPoints, 0, 6};
        m_shapes = Bench::StorageBuffer(sizeof(shape), shape);
        m_reindex = Bench::StorageBuffer(GLsizeiptr(RigidBodySolver::kReindexEntries) * 4, nullptr);
        // Capacity comes from the solver's own function, so the peer has room for as many pairs as
        // the solver allows for these body counts, at eight bytes a pair.
        m_pairs = Bench::StorageBuffer(
            GLsizeiptr(RigidBodySolver::PairCapacity(kEffectorBodies, kEffectorBodies)) * 8, nullptr);
        m_pairCounter = Bench::StorageBuffer(4, nullptr);
        m_pairCount = Bench::StorageBuffer(16, nullptr);
        m_sums = Bench::StorageBuffer(GLsizeiptr(kEffectorBodies) * RigidBodySolver::kContactWords * 4, nullptr);
        // The x, y and z group counts of the indirect dispatch. Contacts replaces x each pass; y
        // and z stay 1.
        const uint32_t arguments[3] = {0, 1, 1};
        m_arguments = Bench::StorageBuffer(sizeof(arguments), arguments);
        for (const char* technique :
             {"ReindexRigidBodies", "UpdateRigidBodiesFromClones", "AssignBodyShapes", "BeginStepRigidBodies",
              "ApplyPlane", "GenerateNeighbourListSimple", "SolveRigidBodyContacts", "ResolveRigidBodyContacts",
              "TimeStepRigidBodies", "UpdateClonesFromRigidBodies"})
            if (!m_solver.Link(technique))
                return false;
        for (const char* technique : {"GenerateCubePointBuffer", "GenerateCubePlaneBuffer"})
            if (!m_generator.Link(technique))
                return false;
        // Filled after the buffers exist, because the map copies their GL names. One buffer can
        // serve several semantics, such as a read and a write view, or the bodies' shape data and
        // the colliders' when bodies collide with each other. The body buffers are left out since
        // they swap.
        m_fixed = {{"RIGIDBODYCOUNTBUFFER", m_count},
                   {"COLLIDINGRIGIDBODYCOUNTBUFFER", m_count},
                   {"BODYPOINTBUFFER", m_points},
                   {"COLLIDERBODYPOINTBUFFER", m_points},
                   {"BODYPLANEBUFFER", m_planes},
                   {"COLLIDERBODYPLANEBUFFER", m_planes},
                   {"BODYSHAPEOFFSETCOUNTBUFFER", m_shapes},
                   {"CLONEINSTANCEBUFFER", m_clones},
                   {"RWCLONEINSTANCEBUFFER", m_clones},
                   {"CLONECOUNTBUFFER", m_cloneCount},
                   {"REINDEXBUFFER", m_reindex},
                   {"RWREINDEXBUFFER", m_reindex},
                   {"RWCOLLIDERBUFFER", m_pairs},
                   {"COLLIDERBUFFER", m_pairs},
                   {"COLLIDERCOUNTBUFFER", m_pairCount},
                   {"RWCONTACTACCUMULATIONBUFFER", m_sums},
                   {"RWPOINTBUFFER", m_points},
                   {"RWPLANEBUFFER", m_planes}};
        return true;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        // Rounded up for kernels of 64 threads a group: (4096 + 63) / 64 = 64 groups.
        const GLuint groups = (kEffectorBodies + 63) / 64;
        // The cube shape.
        glClearNamedBufferData(m_points, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_planes, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_generator.Dispatch("GenerateCubePointBuffer", {}, m_fixed, (kEffectorPoints + 63) / 64);
        m_generator.Dispatch("GenerateCubePlaneBuffer", {}, m_fixed, 1);
        // The bodies from the clones, into the other buffer.
        Reindex(m_bodies[m_current]);
        // The kernel's hidden counter goes on from whatever the buffer holds, so without this
        // clear the count would include the previous frame's bodies.
        glClearNamedBufferData(m_bodyCounter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_solver.Dispatch("UpdateRigidBodiesFromClones",
                          {{"RIGIDBODYBUFFER", m_bodies[m_current]}, {"RWRIGIDBODYBUFFER", m_bodies[1 - m_current]}},
                          m_fixed, groups, m_bodyCounter);
        // Moves the new count to where the other kernels read it, leaving the three words after it
        // at zero.
        glCopyNamedBufferSubData(m_bodyCounter, m_count, 0, 0, 4);
        m_current = 1 - m_current;
        // The index table was built from the old buffer. The update has written the bodies afresh
        // into the other one, so the table is rebuilt after the swap and before the steps.
        Reindex(m_bodies[m_current]);
        m_solver.Dispatch("AssignBodyShapes", {{"RWRIGIDBODYBUFFER", m_bodies[m_current]}}, m_fixed, groups);
        for (uint32_t step = 0; step < kEffectorSubSteps; ++step)
        {
            // Contacts are found from the state at the start of the step, and their results go to
            // the next one. Both contact passes therefore read the same previous bodies, while
            // their corrections gather in the same output.
            const GLuint previous = m_bodies[m_current], next = m_bodies[1 - m_current];
            m_solver.Dispatch("BeginStepRigidBodies", {{"RIGIDBODYBUFFER", previous}, {"RWRIGIDBODYBUFFER", next}},
                              m_fixed, groups);
            m_solver.Dispatch("ApplyPlane", {{"RWRIGIDBODYBUFFER", next}}, m_fixed, groups);
            // The effector's pass as the root's child, then its self contacts.
            for (int pass = 0; pass < 2; ++pass)
                Contacts(previous, next);
            m_solver.Dispatch("TimeStepRigidBodies", {{"RWRIGIDBODYBUFFER", next}}, m_fixed, groups);
            // The finished step becomes the input of the next. With the swap after the clone
            // update a frame makes five swaps, so consecutive frames end on different buffers and
            // m_current has to persist between them.
            m_current = 1 - m_current;
        }
        // Reads the buffer the last swap made current. The clones written here are the same buffer
        // the next frame's body update reads.
        m_solver.Dispatch("UpdateClonesFromRigidBodies", {{"RIGIDBODYBUFFER", m_bodies[m_current]}}, m_fixed,
                          groups);
        glFinish();
    }

    // The live-body count the last frame left, as the kernels read it.
    uint32_t LiveBodies() const
    {
        uint32_t count = 0;
        glGetNamedBufferSubData(m_count, 0, 4, &count);
        return count;
    }

private:
    void Reindex(GLuint bodies)
    {
        const uint32_t none = RigidBodySolver::kNoBody;
        // Entries that no body claims must read as "no body", so the table is filled with that
        // marker first; otherwise they would keep indices from the last build.
        glClearNamedBufferData(m_reindex, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_solver.Dispatch("ReindexRigidBodies", {{"RIGIDBODYBUFFER", bodies}}, m_fixed,
                          (kEffectorBodies + 63) / 64);
    }

    // One contact pass: list the pairs, solve them into per-body sums, then apply the sums to the
    // next bodies. The counter and the sums are cleared each time, so the second pass adds nothing
    // left over from the first.
    void Contacts(GLuint previous, GLuint next)
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(m_pairCounter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_solver.Dispatch("GenerateNeighbourListSimple",
                          {{"RIGIDBODYBUFFER", previous}, {"COLLIDINGRIGIDBODYBUFFER", previous}}, m_fixed,
                          kEffectorBodies, m_pairCounter);
        glCopyNamedBufferSubData(m_pairCounter, m_pairCount, 0, 0, 4);
        // The pair count also becomes the x group count, one group for each pair: 500 pairs run
        // 500 groups, and no pairs run none.
        glCopyNamedBufferSubData(m_pairCounter, m_arguments, 0, 0, 4);
        glClearNamedBufferData(m_sums, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        // Bound without Dispatch because the group count is known only on the GPU. The arguments
        // were written by a buffer copy and not by a shader, so the indirect read needs no command
        // barrier.
        m_solver.Bind("SolveRigidBodyContacts",
                      {{"RIGIDBODYBUFFER", previous}, {"COLLIDINGRIGIDBODYBUFFER", previous},
                       {"RWRIGIDBODYBUFFER", next}},
                      m_fixed, m_pairCounter);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        m_solver.Dispatch("ResolveRigidBodyContacts", {{"RWRIGIDBODYBUFFER", next}}, m_fixed,
                          (kEffectorBodies + 63) / 64);
    }

    PlainEffectPrograms m_solver;
    PlainEffectPrograms m_generator;
    PlainBuffers m_fixed;
    GLuint m_bodies[2] = {0, 0};
    int m_current = 0;
    GLuint m_bodyCounter = 0, m_count = 0, m_clones = 0, m_cloneCount = 0, m_points = 0, m_planes = 0, m_shapes = 0,
           m_reindex = 0, m_pairs = 0, m_pairCounter = 0, m_pairCount = 0, m_sums = 0, m_arguments = 0;
};

void BM_PlainGlRigidBodyEffector4096BoxClones(benchmark::State& state)
{
    EngineEffectorScene* scene = SharedEffectorScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // Runs an engine frame first, so the constant blocks hold what a whole frame bound, and waits
    // for it before bodies and clones are read back.
    scene->Frame();
    FinishEffectorEngine();
    Fwd::BaseShader& solver = *RigidBodySolver::SharedEffect();
    Fwd::BaseShader& generator = *Fwd::RigidBodyShapes::SharedEffect();
    const Bench::ConstantBlocks solverBlocks = Bench::SnapshotBlocks(solver);
    const Bench::ConstantBlocks generatorBlocks = Bench::SnapshotBlocks(generator);
    // The peer starts where the engine's last frame left its bodies and
    // clones.
    const std::vector<RigidBody> start = ReadEffectorRecords<RigidBody>(scene->effector->m_rigidBodies.Get());
    const std::vector<CloneInstance> clones = ReadEffectorRecords<CloneInstance>(scene->clones.Get());

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        // Inside its own block so that the buffers and programs are deleted while the direct
        // context is still open.
        PlainEffectorFrame plain(solver.GetEffect()->GetEffect(), solverBlocks, generator.GetEffect()->GetEffect(),
                                 generatorBlocks);
        if (!plain.Create(start, clones))
            return state.SkipWithError("a kernel did not link");
        // An untimed frame takes the first-use costs of the programs and buffers.
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
        state.counters["live_bodies"] = double(plain.LiveBodies());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffectorBodies);
}

// Engine and peer side by side, so the load on the machine falls on both.
BENCHMARK(BM_RigidBodyEffector4096BoxClones)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kEffectorFrames);
// The iteration count is fixed because the simulation moves on with each frame: 60 frames of 1/60
// s time one simulated second in both halves. Real time is used since CPU time can leave out the
// wait in glFinish.
BENCHMARK(BM_PlainGlRigidBodyEffector4096BoxClones)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kEffectorFrames);

} // namespace
