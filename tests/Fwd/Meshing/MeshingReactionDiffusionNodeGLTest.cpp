/*
 * Drives the node on a test device in two ways. Frame tests swap its shader for one whose kernels
 * log pass, delta and mode into a structured buffer, run PrepareGPUData through Frame and compare
 * the log read back with the expected order of dispatches. Kernel tests take the node's default
 * shader, bind volumes by hand through RunKernel, dispatch one technique and check its cells on
 * the CPU. The fixture holds the recorder, the log and a context whose clock Frame advances, so
 * the frames of one test follow each other in time. MakeRecorder has to come before ClearLog,
 * which binds the log to the recorder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"

// The reaction-diffusion primitive on the software rasteriser: its steps
// and passes through an effect that records them, its kernels on a 16-cell
// grid against values worked by hand and a CPU copy of the seeding hash, and
// the bake of a restrictor graph.

namespace Halvenmark::Fwd {
namespace ReactionDiffusionGLTesting {

using Format = Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

// Must stay divisible by 4, since RunKernel dispatches kGrid / 4 groups along each axis.
constexpr uint32_t kGrid = 16;
// These match the literals that CS_Clear, CS_Seed and CS_Update hand to Record in the effect
// below; change both together.
constexpr int32_t kClear = 1, kSeed = 2, kUpdate = 3;

// Every technique's first thread appends (pass, "DELTA", "MODE").
const char* const kRecordingEffect = R"(
RWStructuredBuffer<uint> RecordLog : RECORDLOG;
float Delta : DELTA;
uint Mode : MODE;
RWTexture3D<float2> RWStateTexture : RWSTATETEXTURE;
void Record(uint pass, uint3 id)
{
    if (any(id != 0))
        return;
    uint slot;
    InterlockedAdd(RecordLog[0], 1, slot);
    if (slot < 40)
    {
        RecordLog[1 + slot * 3] = pass;
        RecordLog[2 + slot * 3] = asuint(Delta);
        RecordLog[3 + slot * 3] = Mode;
    }
}
[numthreads(4, 4, 4)] void CS_Clear(uint3 id : SV_DispatchThreadID) { Record(1, id); }
[numthreads(4, 4, 4)] void CS_Seed(uint3 id : SV_DispatchThreadID) { Record(2, id); }
[numthreads(4, 4, 4)] void CS_Update(uint3 id : SV_DispatchThreadID) { Record(3, id); }
technique11 ClearState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_Clear())); } }
technique11 SeedState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_Seed())); } }
technique11 UpdateState { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_Update())); } }
)";

// One entry of the log on the CPU side. In the buffer word 0 is the count of entries and entry i
// fills the three words from 1 + 3 * i, so entry 2 starts at word 7.
struct Record
{
    int32_t pass;
    float delta;
    uint32_t mode;
};

// A node of the family that is active through every test's times.
template <typename T>
struct Live : T
{
    // The base is a template parameter, so its member is found only through this->.
    Live() { this->m_endTime = kLongTime; }
};

// The seeding hash as the kernel computes it, in 32-bit wrapping integers.
bool SeedsCell(uint32_t x, uint32_t y, uint32_t z, int32_t seed)
{
    // Each coordinate gets a byte of its own, so no two cells of the grid share an input: cell (7,
    // 5, 8) with seed 0 packs to 7 + 1280 + 524288 = 525575. Only the low eight bits of the seed
    // survive the shift.
    uint32_t h = x + (y << 8) + (z << 16) + (uint32_t(seed) << 24);
    h = (h << 13) ^ h;
    // Unsigned arithmetic makes the overflow wrap by definition; the mask then leaves a value from
    // 0 to 2^31 - 1.
    const uint32_t v = (h * (h * h * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    // The threshold is 2^20 out of 2^31 values, one cell in 2048, or about two in a grid of 4096
    // cells.
    return v < 0x100000u;
}

size_t CellIndex(uint32_t x, uint32_t y, uint32_t z)
{
    // x runs fastest, then y, then z, the order in which the volumes are uploaded and read back.
    // Cell (0, 5, 9) is (9 * 16 + 5) * 16 + 0 = 2384; in the two-channel state its A is at float
    // 4768 and its B at 4769.
    return (size_t(z) * kGrid + y) * kGrid + x;
}

// Holds the device objects that outlive a single helper call. The node under test belongs to the
// test body, so it is gone before TearDown runs.
class MeshingReactionDiffusionNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning from here does not by itself stop the test body, which is why the tests ask
        // NoDevice again.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_timeStep = 0.0f;
    }
    void TearDown() override
    {
        // Empties the context's bindings before the recorder and the log are let go, so that the
        // pipeline no longer refers to them. Without a device there is no context to clear.
        if (m_renderDevice)
            m_context->ClearState();
        // Device objects are released before the base class takes its device down.
        m_recorder = nullptr;
        m_log = nullptr;
        D3D11GLTest::TearDown();
    }

    // Puts the recording effect in place of the node's own, so that later frames dispatch the
    // logging kernels.
    void MakeRecorder(MeshingReactionDiffusionNode& node)
    {
        m_recorder = Core::MakeRefAdopted(new BaseShader());
        // The length counts the terminating zero of the source text.
        ASSERT_TRUE(m_recorder->CreateFromMemory("Recorder.fx", kRecordingEffect, std::strlen(kRecordingEffect) + 1,
                                                 nullptr, nullptr, 0))
            << m_recorder->GetLastError();
        ClearLog();
        node.m_shader = m_recorder.Get();
        // Only thread (0, 0, 0) writes to the log, so a dispatch leaves one entry whatever the
        // size of the grid. Four cells an axis are one thread group and keep the volumes small.
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 4;
    }
    void ClearLog()
    {
        // One word for the counter and three for each of 40 entries, 121 in all, the same limit as
        // the slot test in the effect's Record.
        const std::vector<uint32_t> zeros(1 + 40 * 3, 0u);
        m_log = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_log->Create(uint32_t(zeros.size()), 4, false, true, zeros.data()));
        // A new buffer replaces the old one instead of being cleared in place, so the effect has
        // to be pointed at it or it would go on writing to the previous log.
        SetWritable(*m_recorder, "RECORDLOG", m_log.Get());
    }
    std::vector<Record> ReadLog()
    {
        const auto words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_log->m_buffer.Get());
        std::vector<Record> records;
        // The kernel raises the counter before it tests the slot, so the counter can pass 40 while
        // the entries stop there; the cap keeps the loop inside the buffer.
        for (uint32_t i = 0; i < std::min(words[0], 40u); ++i)
        {
            Record r{int32_t(words[1 + i * 3]), 0.0f, words[3 + i * 3]};
            // The kernel stored the delta's bit pattern with asuint, so the bits are copied back,
            // not converted.
            std::memcpy(&r.delta, &words[2 + i * 3], 4);
            records.push_back(r);
        }
        return records;
    }
    // Runs one frame of the given length in seconds. The clock moves on after the call, so the
    // node sees the time at which the frame starts.
    void Frame(MeshingReactionDiffusionNode& node, float step)
    {
        m_ctx.m_timeStep = step;
        node.PrepareGPUData(m_ctx, Core::Matrix(), 32, 32, 32, 0, 0);
        m_ctx.m_time += step;
        m_ctx.m_sceneTime = m_ctx.m_time;
    }

    // A 16-cell volume of the format, filled from floats.
    Core::Ref<D3D11::VolumeTexture> Upload(const std::vector<float>& values, Format format, uint32_t channels)
    {
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // The row pitch is in bytes: 16 cells of two floats are 128, of one float 64. The vector
        // must hold 4096 * channels values, which is not checked here. The check is an EXPECT
        // because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(volume->Create(kGrid, kGrid, kGrid, 1, format, values.data(), kGrid * channels * 4, format, true));
        return volume;
    }
    // Runs one technique of the built-in effect over the 16-cell grid from
    // the state given; the (A, B) pairs back.
    std::vector<float> RunKernel(BaseShader& shader, const char* technique, D3D11::VolumeTexture* previous)
    {
        // The target starts at -7, a value that the tests never expect, so a cell that the kernel
        // leaves out fails its comparison.
        Core::Ref<D3D11::VolumeTexture> next = Upload(std::vector<float>(kGrid * kGrid * kGrid * 2, -7.0f),
                                                      Format::R32G32_Float, 2);
        EXPECT_TRUE(SelectTechnique(shader, technique)) << technique;
        SetInt(shader, "SDFWIDTH", kGrid);
        SetInt(shader, "SDFHEIGHT", kGrid);
        SetInt(shader, "SDFDEPTH", kGrid);
        SetReadableVolume(shader, "PREVSTATETEXTURE", previous);
        SetWritableVolume(shader, "RWSTATETEXTURE", next.Get());
        // Four groups an axis, which cover the 16 cells when a group is four threads wide.
        shader.Dispatch(m_ctx, kGrid / 4, kGrid / 4, kGrid / 4);
        // Both slots are emptied because the target belongs to this call while the shader lives
        // on, and because the caller may pass the same previous volume to the next run.
        SetWritableVolume(shader, "RWSTATETEXTURE", nullptr);
        SetReadableVolume(shader, "PREVSTATETEXTURE", nullptr);
        const std::vector<uint8_t> bytes = ReadVolume(*next);
        std::vector<float> cells(bytes.size() / 4);
        std::memcpy(cells.data(), bytes.data(), cells.size() * 4);
        // 4096 cells of two floats, 8192 in all. Callers index the result with CellIndex and so
        // rely on rows without padding.
        EXPECT_EQ(cells.size(), size_t(kGrid) * kGrid * kGrid * 2);
        return cells;
    }

    // Reads subresource 0, the top mip level, as raw bytes; the callers turn them into floats.
    std::vector<uint8_t> ReadVolume(D3D11::VolumeTexture& volume)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
    }

    RenderContext m_ctx;
    Core::Ref<BaseShader> m_recorder;
    // Replaced by each ClearLog; the recorder's RECORDLOG slot is bound to the current one.
    Core::Ref<D3D11::StructuredBuffer> m_log;
};

// A frame's length in milliseconds is its number of steps: whole steps with a delta of 1, then one
// shorter step for the remainder, with 16 as the upper limit. The clear and seed passes come on
// top of the steps and do not use them up.
TEST_F(MeshingReactionDiffusionNodeGLTest, FramesStepOncePerMillisecondUpToSixteenAndSeedAfterARestart)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingReactionDiffusionNode> node;
    // Asked for before the recorder takes over, so a built-in effect that fails to load shows up
    // here.
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    MakeRecorder(node);
    ASSERT_NO_FATAL_FAILURE();

    // The first frame after a restart clears, then seeds on three steps.
    Frame(node, 1.0f / 60.0f);
    std::vector<Record> log = ReadLog();
    const int32_t opening[] = {kClear, kSeed, kUpdate, kSeed, kUpdate, kSeed, kUpdate};
    // One clear and three pairs of seed and update make 7 passes, and 13 more updates bring the
    // updates to 16. A frame of 1/60 s is 16.67 ms, and the 0.67 beyond the limit gives no pass.
    ASSERT_EQ(log.size(), 7u + 13u);
    for (size_t i = 0; i < log.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].pass, i < 7 ? opening[i] : kUpdate);
        EXPECT_FLOAT_EQ(log[i].delta, 1.0f);
        EXPECT_EQ(log[i].mode, 0u);
    }
    // Sixteen updates ran, yet the count is 3: it stops once the seeding steps are done.
    EXPECT_EQ(node.GetStepCount(), 3);

    // Here whole is the number of updates with a delta of 1 and last is the delta of the update
    // after them. A last of 1 or 0 means that there is no such update.
    const struct
    {
        float step;
        int32_t whole;
        float last;
    } cases[] = {{1.0f / 60.0f, 16, 1.0f}, {1.0f / 120.0f, 8, 1.0f / 3.0f}, {0.0f, 0, 0.0f}, {0.0025f, 2, 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        ClearLog();
        Frame(node, c.step);
        log = ReadLog();
        // For 1/120 s, 8.33 ms, this gives 8 whole updates and one of a third, 9 passes; for 2.5
        // ms it gives 2 and a half step, 3 passes.
        const size_t passes = size_t(c.whole) + (c.last < 1.0f && c.last > 0.0f ? 1 : 0);
        ASSERT_EQ(log.size(), passes);
        for (size_t i = 0; i < log.size(); ++i)
        {
            EXPECT_EQ(log[i].pass, kUpdate);
            EXPECT_NEAR(log[i].delta, i < size_t(c.whole) ? 1.0f : c.last, 1e-3f);
        }
    }

    // A restart seeds again; so does an engine reset.
    for (bool engineReset : {false, true})
    {
        ClearLog();
        if (engineReset)
            node.ResetState();
        else
            node.RestartSimulation();
        // Four milliseconds are four steps: the three seeded ones within the 7 opening passes and
        // one plain update.
        Frame(node, 0.004f);
        log = ReadLog();
        ASSERT_EQ(log.size(), 7u + 1u);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(log[i].pass, opening[i]);
    }
}

// Links restrictors one after another to the same node and reads the mode that the kernels
// received. Bit 0 stands for growth and bit 1 for seeding, so both together give 3.
TEST_F(MeshingReactionDiffusionNodeGLTest, ModeCountsOnlyRestrictorsThatTakePartAndBaked)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingReactionDiffusionNode> node;
    MakeRecorder(node);
    ASSERT_NO_FATAL_FAILURE();
    Live<MeshingPrimitiveNode> growth, seed, late;
    Fwd::Test::MakePrimitive(growth, MeshingPrimitiveNode::kSphere);
    Fwd::Test::MakePrimitive(seed, MeshingPrimitiveNode::kSphere);
    Fwd::Test::MakePrimitive(late, MeshingPrimitiveNode::kSphere);
    // A restrictor whose range starts later counts as unlinked.
    late.SetStartTime(1000);

    // Restarts the node and runs a frame of a single step, then takes the mode of the last pass,
    // the update.
    const auto modeOfOneStep = [&]() {
        ClearLog();
        node.RestartSimulation();
        Frame(node, 0.001f);
        const std::vector<Record> log = ReadLog();
        EXPECT_FALSE(log.empty());
        // 99 is no valid mode, so an empty log fails the caller's comparison too, and back() is
        // not called on an empty vector.
        return log.empty() ? 99u : log.back().mode;
    };
    EXPECT_EQ(modeOfOneStep(), 0u);
    node.m_growthRestrictorInput.AddNode(&late);
    EXPECT_EQ(modeOfOneStep(), 0u);
    EXPECT_FALSE(node.m_growthRestrictionVolume);
    // The late node stays linked, so one restrictor that takes part is enough to set the bit.
    node.m_growthRestrictorInput.AddNode(&growth);
    EXPECT_EQ(modeOfOneStep(), 1u);
    node.m_seedRestrictorInput.AddNode(&seed);
    EXPECT_EQ(modeOfOneStep(), 3u);
    // The link remains and only the flag changes, so the mode has to be worked out anew and not
    // kept from the earlier frame.
    growth.m_enabled = 0;
    EXPECT_EQ(modeOfOneStep(), 2u);

    // Linked into its own growth restrictor, the node does not recurse.
    growth.m_enabled = 1;
    node.m_growthRestrictorInput.AddNode(&node);
    EXPECT_EQ(modeOfOneStep(), 3u);
    // The count is 1 because the lambda restarted the simulation before its one step.
    EXPECT_EQ(node.GetStepCount(), 1);
}

TEST_F(MeshingReactionDiffusionNodeGLTest, RestrictorGraphBakesItsDistanceAtEveryCellsWorldPosition)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingReactionDiffusionNode> node;
    node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = kGrid;
    Live<MeshingPrimitiveNode> sphere;
    Fwd::Test::MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    node.m_growthRestrictorInput.AddNode(&sphere);
    // A frame of no length runs no step but still bakes the restrictor.
    Frame(node, 0.0f);
    ASSERT_TRUE(node.m_growthRestrictionVolume);
    const std::vector<uint8_t> bytes = ReadVolume(*node.m_growthRestrictionVolume);
    ASSERT_EQ(bytes.size(), size_t(kGrid) * kGrid * kGrid * 4);
    std::vector<float> baked(bytes.size() / 4);
    std::memcpy(baked.data(), bytes.data(), bytes.size());
    int32_t wrong = 0;
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                // A cell's position is its lower corner, not its centre: index 0 lies at -1, 8 at
                // 0 and 15 at 0.875.
                const float wx = float(x) / kGrid * 2 - 1, wy = float(y) / kGrid * 2 - 1, wz = float(z) / kGrid * 2 - 1;
                // The distance to a unit sphere at the origin: -1 at cell (8, 8, 8), about 0.732
                // at cell (0, 0, 0).
                const float expected = std::sqrt(wx * wx + wy * wy + wz * wz) - 1.0f;
                // The counter moves only on a mismatch, and only the first eight are reported, so
                // a wrong transform does not flood the output with thousands of lines.
                if (std::fabs(baked[CellIndex(x, y, z)] - expected) > 1e-5f && wrong++ < 8)
                    ADD_FAILURE() << x << ", " << y << ", " << z << ": " << baked[CellIndex(x, y, z)] << " against "
                                  << expected;
            }
    // No step ran: nothing was cleared or seeded.
    EXPECT_FALSE(node.m_stateVolume);
    EXPECT_EQ(node.GetStepCount(), 0);
}

TEST_F(MeshingReactionDiffusionNodeGLTest, SeedingPlantsBInTheHashedCellsOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingReactionDiffusionNode> node;
    BaseShader* shader = node.GetDefaultShader();
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetTechniqueByName("SeedState"), nullptr) << shader->GetLastError();
    // The state as a clear leaves it, A = 1 and B = 0, so that a B found afterwards comes from the
    // seeding.
    std::vector<float> cleared(kGrid * kGrid * kGrid * 2, 0.0f);
    for (size_t i = 0; i < cleared.size(); i += 2)
        cleared[i] = 1.0f;
    Core::Ref<D3D11::VolumeTexture> state = Upload(cleared, Format::R32G32_Float, 2);
    SetUint(*shader, "MODE", 0);

    // The listed cells are the whole set for each seed, since the comparison below is for
    // equality. They hold the result in place even if the kernel and SeedsCell were changed alike.
    const struct
    {
        int32_t seed;
        std::set<std::tuple<uint32_t, uint32_t, uint32_t>> mustHold;
    } cases[] = {{0, {{7, 5, 8}, {14, 2, 10}, {3, 2, 14}}}, {1, {{3, 10, 1}}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seed);
        SetInt(*shader, "INITIALISATIONSEED", c.seed);
        const std::vector<float> cells = RunKernel(*shader, "SeedState", state.Get());
        std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seeded;
        for (uint32_t z = 0; z < kGrid; ++z)
            for (uint32_t y = 0; y < kGrid; ++y)
                for (uint32_t x = 0; x < kGrid; ++x)
                {
                    const size_t i = CellIndex(x, y, z) * 2;
                    EXPECT_EQ(cells[i], 1.0f);
                    // The kernel and the CPU copy must agree in both directions: no hashed cell
                    // left out and no other cell planted.
                    EXPECT_EQ(SeedsCell(x, y, z, c.seed), cells[i + 1] == 1.0f) << x << ", " << y << ", " << z;
                    if (cells[i + 1] == 1.0f)
                        seeded.insert({x, y, z});
                    else
                        EXPECT_EQ(cells[i + 1], 0.0f);
                }
        EXPECT_EQ(seeded, c.mustHold);
    }

    // Outside the seed restrictor's shapes nothing is planted.
    Core::Ref<D3D11::VolumeTexture> outside =
        Upload(std::vector<float>(kGrid * kGrid * kGrid, 0.5f), Format::R32_Float, 1);
    // Seed 0 plants three cells without a restrictor, so finding none here is the work of the
    // restriction. Its distance of 0.5 is positive, which means outside.
    SetInt(*shader, "INITIALISATIONSEED", 0);
    SetUint(*shader, "MODE", 2);
    SetReadableVolume(*shader, "SEEDRESTRICTIONTEXTURE", outside.Get());
    const std::vector<float> restricted = RunKernel(*shader, "SeedState", state.Get());
    SetReadableVolume(*shader, "SEEDRESTRICTIONTEXTURE", nullptr);
    // Starts at 1 and steps by 2 to visit only the B values; i / 2 is then the cell's index.
    for (size_t i = 1; i < restricted.size(); i += 2)
        ASSERT_EQ(restricted[i], 0.0f) << i / 2;
}

TEST_F(MeshingReactionDiffusionNodeGLTest, UpdateStepsTheGrayScottEquationsWithWrappedNeighbours)
{
    if (NoDevice())
        GTEST_SKIP();
    Live<MeshingReactionDiffusionNode> node;
    BaseShader* shader = node.GetDefaultShader();
    ASSERT_NE(shader, nullptr);
    // A = 1 everywhere, B = 1 in a cell on the grid's edge, so that one
    // face neighbour lies across the wrap.
    std::vector<float> start(kGrid * kGrid * kGrid * 2, 0.0f);
    for (size_t i = 0; i < start.size(); i += 2)
        start[i] = 1.0f;
    start[CellIndex(0, 5, 9) * 2 + 1] = 1.0f;
    Core::Ref<D3D11::VolumeTexture> state = Upload(start, Format::R32G32_Float, 2);
    Core::Ref<D3D11::VolumeTexture> inside =
        Upload(std::vector<float>(kGrid * kGrid * kGrid, -1.0f), Format::R32_Float, 1);
    // A delta of 1 is one whole step, for which the expected values below hold.
    SetFloat(*shader, "DELTA", 1.0f);

    // In the centre the reaction A * B * B is 1, so B gains 1 and would reach 2; diffusion and
    // removal bring it down to 1.661. Pattern 1 raises that by 0.003, and growth restriction at a
    // distance of -1 lowers it by 0.064.
    const struct
    {
        float pattern;
        uint32_t mode;
        float centreB;
    } cases[] = {{0.0f, 0, 1.661f}, {1.0f, 0, 1.664f}, {0.0f, 1, 1.597f}};
    for (const auto& c : cases)
    {
        // Gives the cases the distinct labels 0, 1 and 10.
        SCOPED_TRACE(c.pattern + 10.0f * float(c.mode));
        SetFloat(*shader, "GROWTHPATTERN", c.pattern);
        SetUint(*shader, "MODE", c.mode);
        // Bound in each case, so the first and the third differ in MODE alone.
        SetReadableVolume(*shader, "GROWTHRESTRICTIONTEXTURE", inside.Get());
        const std::vector<float> cells = RunKernel(*shader, "UpdateState", state.Get());
        SetReadableVolume(*shader, "GROWTHRESTRICTIONTEXTURE", nullptr);
        const size_t centre = CellIndex(0, 5, 9) * 2;
        // The reaction uses up all of A here. A was 1 everywhere, so neither feed nor diffusion
        // puts any back in this step.
        EXPECT_NEAR(cells[centre], 0.0f, 1e-5f);
        EXPECT_NEAR(cells[centre + 1], c.centreB, 1e-5f);
        // Cell (15, 5, 9) is the neighbour across the wrap. It must receive the same 0.04 as those
        // inside the grid; their A stays at 1 because they held no B to react with.
        for (size_t neighbour : {CellIndex(1, 5, 9), CellIndex(15, 5, 9), CellIndex(0, 4, 9), CellIndex(0, 5, 10)})
        {
            EXPECT_NEAR(cells[neighbour * 2], 1.0f, 1e-6f);
            EXPECT_NEAR(cells[neighbour * 2 + 1], 0.04f, 1e-6f);
        }
        // One step carries B no further than the adjoining cells, so two cells along the axis it
        // is exactly zero.
        EXPECT_EQ(cells[CellIndex(2, 5, 9) * 2 + 1], 0.0f);
    }

    // The pattern is clamped to 0..1 before it is bound.
    node.m_growthPattern.SetValue(1.5f);
    node.m_growthPattern.Update(0.0f);
    node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 4;
    // Even without a step the frame binds the pattern. The last kernel run left 0 in the variable,
    // so the 1 read next comes from this frame.
    Frame(node, 0.0f);
    EXPECT_EQ(Fwd::Test::ReadParam<float>(*shader, "GROWTHPATTERN"), 1.0f);
    node.m_growthPattern.SetValue(-0.2f);
    node.m_growthPattern.Update(0.0f);
    Frame(node, 0.0f);
    EXPECT_EQ(Fwd::Test::ReadParam<float>(*shader, "GROWTHPATTERN"), 0.0f);
}

// Two nodes share one effect and one bake template through the render services. The nested scopes
// end the nodes one at a time: after the second goes, the first still keeps the effect registered,
// and after the first goes both keys are empty.
TEST_F(MeshingReactionDiffusionNodeGLTest, LastNodeOfTheClassReleasesTheSharedEffects)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    {
        MeshingReactionDiffusionNode first;
        {
            MeshingReactionDiffusionNode second;
            EXPECT_EQ(first.GetDefaultShader(), second.GetDefaultShader());
            EXPECT_EQ(first.GetBakeShader(), second.GetBakeShader());
        }
        EXPECT_NE(services->FindShared<BaseShader>(MeshingReactionDiffusionNode::kEffectKey), nullptr);
    }
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingReactionDiffusionNode::kEffectKey), nullptr);
    EXPECT_EQ(services->FindShared<BaseShader>(MeshingReactionDiffusionNode::kBakeTemplateKey), nullptr);
}

} // namespace ReactionDiffusionGLTesting
} // namespace Halvenmark::Fwd
