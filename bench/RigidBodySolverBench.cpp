// A frame of 4,096 box bodies made from clones (384 shape points and the
// six planes of the cube each) stepped at 1/30 s: eight sub-steps, each
// with the floor and the self contacts of the set (the pair list and one
// group per pair). The boxes stand in rows, two neighbours apiece close
// enough for their bounds to overlap, just above the floor. Beside it a
// plain GL program dispatches the same compiled kernels in the same order
// on buffers it made once, with the constants the solver bound. Every
// iteration ends with the GPU's work finished. Counters of the engine
// half, taken after the second frame: the cache's structured buffers made,
// the kilobytes it holds more or less than then, and the reports logged
// (all 0 when a frame only reuses buffers).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/RigidBodies/RigidBodySolver.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/MaterialParameters.h"

namespace {

using namespace Halvenmark;
using Fwd::RigidBodySolver;
using Fwd::ShaderStructures::CloneInstance;
using Fwd::ShaderStructures::RigidBody;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

// Serves as both the length of a row and the number of rows, so kBodies is its square (64 x 64 =
// 4,096) and BoxClones splits an index with % and /.
constexpr uint32_t kRows = 64;
constexpr uint32_t kBodies = kRows * kRows;
constexpr uint32_t kPointsPerFaceSide = 8;
constexpr uint32_t kPoints = 6 * kPointsPerFaceSide * kPointsPerFaceSide;
constexpr float kTimeStep = 1.0f / 30.0f;
constexpr float kScale = 0.5f;

// glFinish returns once every GL command issued before it has completed, so the engine's GPU work
// falls inside the iteration that caused it. The context is flushed before the wait, not after.
void FinishEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// At namespace scope because the log handler is a plain function and has nowhere else to keep a
// count.
int g_rigidBodyReports = 0;
// Counts every call alike: the arguments are unnamed and unread, so severity and text make no
// difference.
bool CountRigidBodyReport(int, const std::string&, int, const std::string&, const std::string&)
{
    ++g_rigidBodyReports;
    return true;
}

// 8 x 8 points on each face of the cube [-1, 1]^3, and its six planes.
std::vector<Core::Vector4> CubePoints()
{
    std::vector<Core::Vector4> points;
    for (int face = 0; face < 6; ++face)
        for (uint32_t j = 0; j < kPointsPerFaceSide; ++j)
            for (uint32_t i = 0; i < kPointsPerFaceSide; ++i)
            {
                // Samples the middle of each cell: i = 0 gives -0.875 and i = 7 gives 0.875, so no
                // point falls on an edge or corner and no two faces share one.
                const float u = (float(i) + 0.5f) / float(kPointsPerFaceSide) * 2.0f - 1.0f;
                const float v = (float(j) + 0.5f) / float(kPointsPerFaceSide) * 2.0f - 1.0f;
                const float side = face % 2 == 0 ? 1.0f : -1.0f;
                float p[3] = {u, v, 0.0f};
                // Two faces per axis, the even one on the positive side. Face 3 has axis 1 and
                // side -1, which gives {v, -1, u}; the three writes below replace all the starting
                // values of p.
                const int axis = face / 2;
                p[axis] = side;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                points.push_back({p[0], p[1], p[2], 0.0f});
            }
    return points;
}

std::vector<Core::Vector4> CubePlanes()
{
    // The planes come in opposite pairs with equal w, so reading them as n.p <= w or as n.p + w >=
    // 0 bounds the same cube.
    return {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
}

// Rows along x at 2.0 (bounds of radius 1.5 overlap their neighbours),
// rows 3.5 apart along z, 0.1 above the floor.
std::vector<CloneInstance> BoxClones()
{
    std::vector<CloneInstance> clones(kBodies);
    for (uint32_t i = 0; i < kBodies; ++i)
    {
        CloneInstance& c = clones[i];
        // Body 65 is column 1 of row 1, at (2.0, 0.6, 3.5). The scale halves the unit cube, so its
        // underside is at 0.6 - 0.5 = 0.1.
        c.m_position = {float(i % kRows) * 2.0f, kScale + 0.1f, float(i / kRows) * 3.5f};
        c.m_scale = {kScale, kScale, kScale};
        c.m_index = i;
        c.m_rotQuat = {0, 0, 0, 1};
    }
    return clones;
}

// Gives an empty reference when Create fails, and the adopted reference then lets go of the new
// object. The stride is sizeof(T), so a vector of four uint32_t becomes four elements of 4 bytes.
template <typename T>
Core::Ref<D3D11::StructuredBuffer> MakeBuffer(const std::vector<T>& items)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffer->Create(uint32_t(items.size()), sizeof(T), false, true, items.data()))
        return {};
    return buffer;
}

// Members are destroyed in reverse order of declaration: the leases go first, then the shape and
// clone buffers, and the solver last.
struct EngineBodies
{
    RigidBodySolver solver;
    Fwd::RenderContext ctx;
    HalvenmarkResource::PhysicsParameters physics;
    Core::Ref<D3D11::StructuredBuffer> clones, cloneCount, points, planes, shapes;
    D3D11::StructuredBufferLease bodies, count;

    bool Create()
    {
        clones = MakeBuffer(BoxClones());
        cloneCount = MakeBuffer(std::vector<uint32_t>{kBodies, 0, 0, 0});
        points = MakeBuffer(CubePoints());
        planes = MakeBuffer(CubePlanes());
        // 384 and 6 are the numbers of entries CubePoints and CubePlanes return; a change to
        // either function has to be carried over here.
        shapes = MakeBuffer(std::vector<uint32_t>{0, kPoints, 0, 6});
        if (!clones || !cloneCount || !points || !planes || !shapes)
            return false;
        // The current values are filled by hand from GetValue(), and this has to come before the
        // physics block is passed to the solver below.
        for (Scenegraph::Envelope* e : {&physics.m_friction, &physics.m_bounciness, &physics.m_density,
                                        &physics.m_spinX, &physics.m_spinY, &physics.m_spinZ})
            e->m_currentValue = e->GetValue();
        Core::Matrix cloner;
        // 1.7320508 is the square root of 3, the distance from the cube's centre to a corner such
        // as (1, 1, 1), before the clone's scale.
        solver.InitRigidBodiesFromClones(bodies, count, ctx, clones.Get(), cloneCount.Get(), cloner, false, physics,
                                         1.7320508f);
        solver.AssignBodyShapes(ctx, bodies, count, points.Get(), planes.Get(), shapes.Get(), 1);
        ctx.m_timeStep = kTimeStep;
        // Also asks for the contact technique, so that a missing effect or kernel skips the
        // benchmarks instead of timing a step without contacts.
        return bodies && count && solver.m_effect && solver.m_effect->GetTechniqueByName("SolveRigidBodyContacts");
    }

    // Nothing puts the bodies back between calls. Both benchmarks share this one set, so a frame
    // goes on from the state the frames before it left.
    void Frame()
    {
        solver.Step(bodies, count, ctx, nullptr, nullptr, points.Get(), planes.Get(), shapes.Get(), 1);
    }
};

EngineBodies* SharedBodies()
{
    // Built on the first call and kept until the program exits. A failure is kept too: the pointer
    // stays null, Create is not tried again, and both benchmarks report the skip.
    static std::unique_ptr<EngineBodies> bodies = [] {
        std::unique_ptr<EngineBodies> made;
        if (!Bench::SharedRenderDevice().device)
            return made;
        made = std::make_unique<EngineBodies>();
        if (!made->Create())
            made.reset();
        return made;
    }();
    return bodies.get();
}

void BM_RigidBodySolverStep4096Boxes(benchmark::State& state)
{
    EngineBodies* bodies = SharedBodies();
    if (!bodies)
        return state.SkipWithError("no GPU device or effect");
    auto frame = [&] {
        bodies->Frame();
        FinishEngine();
    };
    // Untimed, so buffers made by the first frames are already in the baseline read below.
    frame();
    frame();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t buffersBefore = cache->m_structuredBuffers.GetCount();
    const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
    g_rigidBodyReports = 0;
    (void)Core::AddLogHandler(&CountRigidBodyReport);
    for (auto _ : state)
        frame();
    Core::RemoveLogHandler(&CountRigidBodyReport);
    state.counters["cache_buffers_made"] = double(cache->m_structuredBuffers.GetCount() - buffersBefore);
    // Both totals are unsigned, so they are made signed before the subtraction: a cache that goes
    // from 900 to 880 KB reports -20 rather than a huge number.
    state.counters["cache_kb_change"] = double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
    state.counters["reports"] = double(g_rigidBodyReports);
    // An item is one body in one whole frame, not in one sub-step: 10 iterations count 40,960
    // items.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBodies);
}

// ---- The plain GL peer -------------------------------------------------------

class PlainBodies
{
public:
    // Keeps a reference to the effect, which must outlive this object, but its own copy of the
    // constant blocks.
    PlainBodies(const CompiledEffect& effect, const Bench::ConstantBlocks& blocks)
        : m_effect(effect)
        , m_blocks(blocks)
        , m_bindings(effect, blocks)
    {
    }
    // Needs the context that made the objects to be current. GL ignores the name 0 in these calls,
    // so it also cleans up after a Create that stopped half way.
    ~PlainBodies()
    {
        for (auto& [name, program] : m_programs)
            glDeleteProgram(program);
        for (GLuint buffer : {m_bodies[0], m_bodies[1], m_count, m_points, m_planes, m_pairs, m_pairCounter,
                              m_pairCount, m_sums, m_arguments})
            glDeleteBuffers(1, &buffer);
    }
    // A copy would hold the same GL names and delete them a second time.
    PlainBodies(const PlainBodies&) = delete;
    PlainBodies& operator=(const PlainBodies&) = delete;

    bool Create(const std::vector<RigidBody>& start)
    {
        const GLsizeiptr bodyBytes = GLsizeiptr(kBodies) * sizeof(RigidBody);
        m_bodies[0] = Bench::StorageBuffer(bodyBytes, start.data());
        // Starts without data: the first sub-step binds it as the output of BeginStepRigidBodies
        // before a later pass uses it.
        m_bodies[1] = Bench::StorageBuffer(bodyBytes, nullptr);
        const uint32_t count[4] = {kBodies, 0, 0, 0};
        m_count = Bench::StorageBuffer(sizeof(count), count);
        const std::vector<Core::Vector4> points = CubePoints(), planes = CubePlanes();
        m_points = Bench::StorageBuffer(GLsizeiptr(points.size() * 16), points.data());
        m_planes = Bench::StorageBuffer(GLsizeiptr(planes.size() * 16), planes.data());
        // Sized by the solver's own PairCapacity, at 8 bytes a pair, so the peer's list has the
        // room that function grants for the same body counts.
        m_pairs = Bench::StorageBuffer(GLsizeiptr(RigidBodySolver::PairCapacity(kBodies, kBodies)) * 8, nullptr);
        m_pairCounter = Bench::StorageBuffer(4, nullptr);
        m_pairCount = Bench::StorageBuffer(16, nullptr);
        m_sums = Bench::StorageBuffer(GLsizeiptr(kBodies) * RigidBodySolver::kContactWords * 4, nullptr);
        // Only the first word is replaced in each sub-step; the two ones stay as the group counts
        // in y and z.
        const uint32_t arguments[3] = {0, 1, 1};
        m_arguments = Bench::StorageBuffer(sizeof(arguments), arguments);
        for (const char* technique : {"BeginStepRigidBodies", "ApplyPlane", "GenerateNeighbourListSimple",
                                      "SolveRigidBodyContacts", "ResolveRigidBodyContacts", "TimeStepRigidBodies"})
            if (!Link(technique))
                return false;
        // Once is enough, as Frame changes no constant.
        m_bindings.Upload(m_blocks);
        return true;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        // Rounds up to whole groups of 64 bodies: 4,096 gives 64 groups, and 4,097 would give 65.
        const GLuint groups = (kBodies + 63) / 64;
        for (uint32_t step = 0; step < 8; ++step)
        {
            // The two buffers swap roles in each sub-step. Step 7 writes m_bodies[0], which step 0
            // of the next frame reads as its previous state; an odd number of sub-steps would
            // break that chain.
            const GLuint previous = m_bodies[step % 2], next = m_bodies[1 - step % 2];
            Dispatch("BeginStepRigidBodies", {{"RIGIDBODYBUFFER", previous}, {"RWRIGIDBODYBUFFER", next}}, groups);
            Dispatch("ApplyPlane", {{"RWRIGIDBODYBUFFER", next}}, groups);
            // Without this the new pairs would be counted on top of those of the last sub-step.
            glClearNamedBufferData(m_pairCounter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // The same buffer is bound in both roles, so the set is tested against itself. This
            // pass gets one group per body, 4,096, not the 64 of the other passes.
            Dispatch("GenerateNeighbourListSimple",
                     {{"RIGIDBODYBUFFER", previous}, {"COLLIDINGRIGIDBODYBUFFER", previous}}, kBodies);
            // The pair count, and the groups of one pair each (fewer pairs
            // than one axis holds in this scene).
            glCopyNamedBufferSubData(m_pairCounter, m_pairCount, 0, 0, 4);
            // With 4,000 pairs the arguments become {4000, 1, 1}. The number goes from buffer to
            // buffer on the GPU, so the CPU never waits to read it.
            glCopyNamedBufferSubData(m_pairCounter, m_arguments, 0, 0, 4);
            // The sums belong to one sub-step; left alone, they would carry the contacts of the
            // one before into this one.
            glClearNamedBufferData(m_sums, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // Covers the indirect arguments as well, which the barrier in Dispatch does not name.
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // Bound by hand instead of through Dispatch, because the group count comes from
            // m_arguments.
            Bind("SolveRigidBodyContacts",
                 {{"RIGIDBODYBUFFER", previous}, {"COLLIDINGRIGIDBODYBUFFER", previous}, {"RWRIGIDBODYBUFFER", next}});
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
            Dispatch("ResolveRigidBodyContacts", {{"RWRIGIDBODYBUFFER", next}}, groups);
            Dispatch("TimeStepRigidBodies", {{"RWRIGIDBODYBUFFER", next}}, groups);
        }
        glFinish();
    }

private:
    using Buffers = std::map<std::string, GLuint>;

    // Fills both maps under the same name, and Bind looks its technique up in both without a
    // check, so a name must have been linked here before it is bound. The stage pointer refers
    // into m_effect.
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

    GLuint BufferFor(const Buffers& buffers, const std::string& semantic) const
    {
        // The pass's own buffers win over the fixed table. That is how the body buffers, which
        // swap in each sub-step, are given per call while the rest stay put.
        const auto found = buffers.find(semantic);
        if (found != buffers.end())
            return found->second;
        // The pair list's hidden counter is the one binding without a
        // variable of its own.
        if (semantic.empty())
            return m_pairCounter;
        // Holds pointers to members, not GL names, so one static table serves any instance and
        // reads the name that instance holds now. The body set collides with itself, so both
        // count, point and plane roles lead to the same buffers.
        static const std::map<std::string, GLuint PlainBodies::*> kFixed = {
            {"RIGIDBODYCOUNTBUFFER", &PlainBodies::m_count},
            {"COLLIDINGRIGIDBODYCOUNTBUFFER", &PlainBodies::m_count},
            {"BODYPOINTBUFFER", &PlainBodies::m_points},
            {"COLLIDERBODYPOINTBUFFER", &PlainBodies::m_points},
            {"BODYPLANEBUFFER", &PlainBodies::m_planes},
            {"COLLIDERBODYPLANEBUFFER", &PlainBodies::m_planes},
            {"RWCOLLIDERBUFFER", &PlainBodies::m_pairs},
            {"COLLIDERBUFFER", &PlainBodies::m_pairs},
            {"COLLIDERCOUNTBUFFER", &PlainBodies::m_pairCount},
            {"RWCONTACTACCUMULATIONBUFFER", &PlainBodies::m_sums}};
        const auto fixed = kFixed.find(semantic);
        // An unknown semantic gives 0, which is GL's name for no buffer.
        return fixed == kFixed.end() ? 0u : this->*(fixed->second);
    }

    void Bind(const char* technique, const Buffers& buffers)
    {
        auto bufferFor = [&](const std::string& semantic) { return BufferFor(buffers, semantic); };
        auto textureFor = [](const std::string&) { return 0u; };
        m_bindings.Bind(*m_stages[technique], bufferFor, textureFor);
        glUseProgram(m_programs[technique]);
    }

    void Dispatch(const char* technique, const Buffers& buffers, GLuint groups)
    {
        Bind(technique, buffers);
        glDispatchCompute(groups, 1, 1);
        // The storage bit lets the next pass see this one's writes; the buffer update bit does the
        // same for the clears and copies Frame makes between passes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    }

    const CompiledEffect& m_effect;
    Bench::ConstantBlocks m_blocks;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, const CompiledShader*> m_stages;
    GLuint m_bodies[2] = {0, 0};
    GLuint m_count = 0, m_points = 0, m_planes = 0, m_pairs = 0, m_pairCounter = 0, m_pairCount = 0, m_sums = 0,
           m_arguments = 0;
};

void BM_PlainGlRigidBodyStep4096Boxes(benchmark::State& state)
{
    EngineBodies* bodies = SharedBodies();
    if (!bodies)
        return state.SkipWithError("no GPU device or effect");
    // Steps the engine once even when this benchmark runs alone, so that the constants read below
    // come from a real frame.
    bodies->Frame();
    FinishEngine();
    Fwd::BaseShader& shader = *bodies->solver.m_effect;
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    // Every constant of a sub-step is the same in each of its passes, so
    // the block the last frame left serves them all.
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(shader);
    // Takes the bodies as the engine's last frame left them, so the peer starts from a settled
    // simulation state and not from the clones. The copy is made before Unlock ends the access to
    // the mapped data.
    const std::vector<RigidBody> start = [&] {
        std::vector<RigidBody> records(kBodies);
        const void* data = bodies->bodies->LockDebugBuffer();
        if (data)
        {
            std::memcpy(records.data(), data, records.size() * sizeof(RigidBody));
            bodies->bodies->m_debugBuffer->Unlock();
        }
        return records;
    }();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        // The inner scope ends before direct does, so the destructor's GL deletes still have their
        // context.
        PlainBodies plain(effect, blocks);
        if (!plain.Create(start))
            return state.SkipWithError("a kernel did not link");
        // One untimed frame keeps the cost of first use out of the measurement.
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBodies);
}

// Engine and peer side by side, so the load on the machine falls on both.
BENCHMARK(BM_RigidBodySolverStep4096Boxes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlRigidBodyStep4096Boxes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
