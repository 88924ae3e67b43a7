/*
 * Checks the stochastic particle renderer, first its CPU-side formulas, defaults and job set-up,
 * then its GPU passes through a device fixture. A device test makes a renderer, connects source or
 * velocity fields and calls Update, which runs the pre-render stage and then the post-lighting
 * pass. Births show in the cells at once, while moving, decay and room for neighbours work from
 * what the previous update left, so many tests emit once and then update again with zero emission.
 * Results come back as blocks, counts and packed words, and the drawing tests recompute the
 * expected pixels on the CPU from that read-back data.
 */
#include "Fwd/Particles/Renderers/ParticleGPUStochasticRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/Envelope.h"
#include "TestSupport/LinearClampSampling.h"
#include "TestSupport/ReportCapture.h"

// The stochastic renderer's cloud on the software rasteriser: a 32-cubed
// grid over the unit box (-1..1 in the world), source and velocity volumes
// made by the test, and the cells, blocks and store read back after each
// update and compared with what the allocation and moving rules give.

namespace Halvenmark::Fwd {
namespace {

using TestSupport::SampleTrilinear;

// CellIndex, MakeVolume and Particles are tied to this size. A test that sets another grid size
// must index the cells itself, since Particles would run to 32768 cells whatever the grid holds.
constexpr uint32_t kGrid = 32;
constexpr uint32_t kCells = kGrid * kGrid * kGrid;
constexpr uint32_t kStochasticSystemCapacity = 64;

// One texel of the cell offset volume: the first slot of the cell's run in the particle store and
// the number of slots reserved. The count is room, not population; a cell can reserve 1000 slots
// and hold 255 particles. The layout must stay two 32-bit words because ReadVolume copies raw
// bytes into it.
struct Block
{
    uint32_t first, count;
};

// x runs fastest, then y, then z, the order of the texels in a volume read back from the GPU. Cell
// (5, 6, 7) is (7 * 32 + 6) * 32 + 5 = 7365.
uint32_t CellIndex(uint32_t x, uint32_t y, uint32_t z)
{
    return (z * kGrid + y) * kGrid + x;
}

TEST(ParticleStochasticRenderNodeTest, ParametersFromTheCpu)
{
    EXPECT_EQ(ParticleGPUStochasticRenderNode::VolumetricAlphaWeight(64.0f), 1.0f);
    // An empty cell beside one of twelve gets 12 / 3 + 12 / 4 = 4 + 3 = 7 slots. A cell with ten
    // particles of its own keeps ten, since that is more than seven.
    EXPECT_EQ(ParticleGPUStochasticRenderNode::AllocationFor(0, 12, 0), 7u);
    EXPECT_EQ(ParticleGPUStochasticRenderNode::AllocationFor(10, 12, 0), 10u);
    EXPECT_EQ(ParticleGPUStochasticRenderNode::AllocationFor(4, 12, 10), 13u);
    // Step times rate is held to 0..1, scaled by 255 and cut to a whole number: 0.1 gives 25.5 and
    // so 25, 1/30 gives 8.5 and so 8. A rate of 5 stops at 255 and a negative one at 0.
    const struct
    {
        float step, rate;
        uint32_t decay;
    } decays[] = {{1.0f, 0.0f, 0}, {1.0f, 0.1f, 25}, {1.0f, 1.0f, 255}, {1.0f, 5.0f, 255}, {1.0f, -1.0f, 0},
                  {1.0f / 30.0f, 1.0f, 8}};
    for (const auto& c : decays)
        EXPECT_EQ(ParticleGPUStochasticRenderNode::DecayFor(c.step, c.rate), c.decay) << c.step << " " << c.rate;
    // The code is twice the index of the largest component by size, plus one when that component
    // is positive: (0, -2, 1) is y and negative, so 2. Where no component is strictly the largest
    // the choice falls to x, so (1, 1, 0) gives 1 and (0, 1, 1) gives 0, its x not being above
    // zero.
    const struct
    {
        Core::Vector3 axis;
        uint32_t code;
    } axes[] = {{{0, 0, 1}, 5}, {{0, 0, -1}, 4}, {{0, 1, 0}, 3}, {{0, -2, 1}, 2}, {{1, 0, 0}, 1},
                {{-1, 0, 0}, 0}, {{1, 1, 0}, 1}, {{0, 1, 1}, 0}};
    for (const auto& c : axes)
        EXPECT_EQ(ParticleGPUStochasticRenderNode::ReverseZDirection(c.axis), c.code)
            << c.axis.x << " " << c.axis.y << " " << c.axis.z;
    // t = 0: f = 0xBC602F x golden ratio, mixed twice.
    uint32_t f = 0xBC602Fu * 0x9E3779B9u;
    // The two shifts rotate f left by six bits. The products wrap modulo 2 to the 32, which the
    // expected value relies on, so f must stay an unsigned 32-bit number.
    f = (f ^ ((f << 6) | (f >> 26))) * 0x9E3779B9u;
    EXPECT_EQ(ParticleGPUStochasticRenderNode::SpawnRandomSeed(0.0f), f + ((f >> 12) ^ (f << 5)));
    EXPECT_NE(ParticleGPUStochasticRenderNode::SpawnRandomSeed(0.01f),
              ParticleGPUStochasticRenderNode::SpawnRandomSeed(0.0f));

    uint32_t x = 0, y = 0;
    ParticleGPUStochasticRenderNode::CellGroups(100, x, y);
    EXPECT_EQ(x, 100u);
    EXPECT_EQ(y, 1u);
    // 256 cubed is 16777216 cells. Direct3D 11 allows at most 65535 groups on an axis, so 128 rows
    // give at most 8388480 groups, too few for one group per cell; the bound below asks for a
    // quarter of the cell count.
    ParticleGPUStochasticRenderNode::CellGroups(256 * 256 * 256, x, y);
    EXPECT_LE(x, 65535u);
    EXPECT_GE(uint64_t(x) * y, 4194304u);
    EXPECT_EQ(y, 128u);
}

TEST(ParticleStochasticRenderNodeTest, MetricsTexts)
{
    // The texts don't follow the order of the counters: active particles come from index 2,
    // allocated slots from 0 and cells from 1, and index 3 has no text checked here. Millions are
    // cut, not rounded, so 2500000 reads as 2 million.
    const uint32_t counters[4] = {12345678, 4321, 2500000, 7};
    const auto texts = ParticleGPUStochasticRenderNode::MetricsTexts(counters);
    EXPECT_EQ(texts[0], "Num active: 2500000 (2 million)");
    EXPECT_EQ(texts[1], "Num allocated: 12345678 (12 million)");
    EXPECT_EQ(texts[2], "Num cells: 4321");
}

TEST(ParticleStochasticRenderNodeTest, InputsAndEnvelopesInOrder)
{
    ParticleGPUStochasticRenderNode node(1000);
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 4);
    EXPECT_STREQ(inputs[0]->m_name, "Bounding Box");
    EXPECT_STREQ(inputs[1]->m_name, "Source Field");
    EXPECT_STREQ(inputs[2]->m_name, "Velocity Field");
    EXPECT_STREQ(inputs[3]->m_name, "Rendered Emitters");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    const char* expected[] = {"Emission Rate",     "Alpha",          "Shadow Alpha",
                              "Decay Rate",        "False Colour Blend", "Volumetric Falloff",
                              "Volumetric Brightness", "Volumetric Alpha", "Vertical Alpha Falloff"};
    ASSERT_GE(count, 9);
    // The renderer's own nine envelopes are matched from the end of the list, so envelopes listed
    // before them may grow in number without upsetting the test.
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(envelopes[count - 9 + i]->m_name, expected[i]);
    EXPECT_EQ(node.GetStoreWords(), 1000u);
}

TEST(ParticleStochasticRenderNodeTest, JobsAndTheirOrders)
{
    ParticleGPUStochasticRenderNode renderer(1000);
    // The three jobs are held through more general pointers, so the casts check that each one is
    // of the stochastic renderer's own kind.
    EXPECT_NE(dynamic_cast<ParticleGPUStochasticPreRender*>(renderer.m_preRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUStochasticPostLightingRender*>(renderer.m_postLightingRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUStochasticPostRender*>(renderer.m_postRender.Get()), nullptr);
    EXPECT_EQ(renderer.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(renderer.m_postRender->GetOrder(), 5000000);
    EXPECT_TRUE(renderer.RendersInPass(ParticleGPURenderNode::kMainPass));
    EXPECT_FALSE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    EXPECT_EQ(renderer.m_showMetrics, 1);
    EXPECT_EQ(renderer.m_emitFromParticles, 0);
    EXPECT_EQ(renderer.m_gridWidth, 128u);
    // Each side of the grid is held to 1..256: 1000 comes down to 256, 0 goes up to 1, and 64
    // passes unchanged.
    renderer.SetGridSize(1000, 0, 64);
    EXPECT_EQ(renderer.m_gridWidth, 256u);
    EXPECT_EQ(renderer.m_gridHeight, 1u);
    EXPECT_EQ(renderer.m_gridDepth, 64u);
    // A store of no words is raised to one, so a store has at least one slot. The default of
    // 62914560 words is 60 * 1024 * 1024, or 240 MiB at four bytes a word.
    EXPECT_EQ(ParticleGPUStochasticRenderNode(0).GetStoreWords(), 1u);
    EXPECT_EQ(ParticleGPUStochasticRenderNode().GetStoreWords(), 62914560u);
}

TEST(ParticleStochasticRenderNodeTest, AMissingPreRenderJobIsReportedWhereLogsExpectIt)
{
    TestSupport::ReportCapture capture;
    ParticleGPUStochasticRenderNode renderer(1000);
    // Dropping the job by hand forces the failed check; submission must then report it and leave
    // both queues empty.
    renderer.m_preRender = nullptr;
    RenderManager manager;
    manager.ResetFrame();
    RenderContext ctx;
    renderer.SubmitRenderJobs(ctx, &manager);
    std::vector<TestSupport::CapturedReport> reports = capture.Take();
    // Only reports of assert severity count, so a message of another kind can't change the
    // expected total of one.
    reports.erase(std::remove_if(reports.begin(), reports.end(),
                                 [](const TestSupport::CapturedReport& r) { return r.severity != Core::Assert; }),
                  reports.end());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(reports[0].file, "ParticleGPUStochasticRenderNode");
    // The reported name and number are fixed expectations. They have to stay as they are even if
    // the code around the check moves.
    EXPECT_EQ(reports[0].line, 218);
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

// Owns the renderer, its field nodes, their volumes and the optional layer, on top of the device,
// context and particle system of the base fixture. MakeRenderer has to come before ConnectSource
// and ConnectWind, because both attach their node to m_renderer.
class ParticleStochasticRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it is asked for again here
        // before the device is used.
        if (IsSkipped() || NoDevice())
            return;
        MakeSystem(kStochasticSystemCapacity);
        UploadParticles();
        // With a step of one second, rates and velocities read directly as amounts per update: an
        // emission rate of 10 asks for ten particles in a cell, a decay rate of 0.1 takes 25 of
        // 255 alpha.
        m_ctx.m_timeStep = 1.0f;
        m_ctx.m_time = 0.0f;
    }

    void TearDown() override
    {
        if (m_layer)
        {
            // The test's own target and depth, not the cache's.
            m_layer->m_compositionBuffer.Reset();
            m_layer->m_depthStencil.Reset();
            // The manager holds the layer by plain pointer, so its list is emptied before the
            // layer is freed.
            m_manager->m_renderLayers.Clear();
            m_layer.reset();
        }
        // The renderer goes before the source and wind because its inputs point at those nodes.
        // The base teardown comes last, after everything here that was made on its device.
        m_renderer.reset();
        m_source.reset();
        m_wind.reset();
        m_volumes.clear();
        ParticleRenderGLTest::TearDown();
    }

    void MakeRenderer(uint32_t storeWords)
    {
        m_renderer = std::make_unique<ParticleGPUStochasticRenderNode>(storeWords);
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        // Replaces the default grid, 128 cells wide, so that each cell lines up with one texel of
        // the 32-cubed volumes the tests supply.
        m_renderer->SetGridSize(kGrid, kGrid, kGrid);
    }

    // A 32-cubed float4 volume with the value `at` gives each texel.
    D3D11::VolumeTexture* MakeVolume(const std::function<Fwd::Test::Float4(uint32_t, uint32_t, uint32_t)>& at)
    {
        std::vector<Fwd::Test::Float4> texels(kCells);
        for (uint32_t z = 0; z < kGrid; ++z)
            for (uint32_t y = 0; y < kGrid; ++y)
                for (uint32_t x = 0; x < kGrid; ++x)
                    texels[CellIndex(x, y, z)] = at(x, y, z);
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        // One mip level of four 32-bit floats a texel, handed over with a row pitch of 32 * 16 =
        // 512 bytes. The texels only have to live through this call's creation of the volume.
        EXPECT_TRUE(volume->Create(kGrid, kGrid, kGrid, 1, Platform::Gpu::Format::R32G32B32A32_Float, texels.data(),
                                   kGrid * sizeof(Fwd::Test::Float4), Platform::Gpu::Format::R32G32B32A32_Float, false));
        // The extra reference kept here is what lets callers hold the returned plain pointer until
        // m_volumes is cleared in TearDown.
        m_volumes.push_back(volume);
        return volume.Get();
    }

    // A source field at rest, dense where `dense` holds. The density is
    // far above 1, so that the linear sample anywhere inside a dense cell,
    // even at a corner next to empty ones, passes the noise test: every
    // attempt is kept, while the request is still the full emission.
    void ConnectSource(const std::function<bool(uint32_t, uint32_t, uint32_t)>& dense)
    {
        m_source = std::make_unique<FieldNode>();
        m_source->m_gridDepth = int32_t(kGrid);
        m_source->m_colourVolume =
            D3D11::VolumeTextureLease::Unpooled(MakeVolume([&](uint32_t x, uint32_t y, uint32_t z) {
            // At the corner of a dense cell that touches seven empty ones the linear sample is an
            // eighth of the full value: 16 / 8 = 2, still above 1. With a density of 1 the same
            // corner would give 0.125 and some attempts would fail the noise test.
            return Fwd::Test::Float4{1, 1, 1, dense(x, y, z) ? 16.0f : 0.0f};
        }));
        m_source->m_velocityVolume = D3D11::VolumeTextureLease::Unpooled(
            MakeVolume([](uint32_t, uint32_t, uint32_t) { return Fwd::Test::Float4{}; }));
        m_renderer->m_sourceField.AddNode(m_source.get());
    }

    // A velocity field node blowing `velocity` (world units per second)
    // everywhere.
    void ConnectWind(Fwd::Test::Float4 velocity)
    {
        // The node goes to the velocity input alone and has no colour volume, so it moves
        // particles without asking for new ones.
        m_wind = std::make_unique<FieldNode>();
        m_wind->m_velocityVolume = D3D11::VolumeTextureLease::Unpooled(
            MakeVolume([&](uint32_t, uint32_t, uint32_t) { return velocity; }));
        m_renderer->m_velocityField.AddNode(m_wind.get());
    }

    // Runs one simulation step. The emission is written straight into the envelope's current value
    // because the test evaluates no envelopes itself. The pre-render stage must come before the
    // post-lighting pass, and the clock moves on afterwards, so the first update runs at time 0.
    // Passing 0 moves, decays and reallocates what is there without births.
    void Update(float emission)
    {
        m_renderer->m_emissionRate.m_currentValue = emission;
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        m_ctx.m_time += m_ctx.m_timeStep;
    }

    // Reads the first subresource and reinterprets its bytes, so T must be exactly as large as a
    // texel; a wrong size would shift every later value rather than fail.
    template <typename T>
    std::vector<T> ReadVolume(D3D11::VolumeTexture* volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // Index 0 is the number of slots handed out, 1 the cells already holding particles, 2 the
    // particles in those cells, 3 the cells spawned into. Indices 1 and 2 describe what the update
    // started from, so they are still 0 after the first one.
    std::vector<uint32_t> Counters() { return ReadBuffer<uint32_t>(m_renderer->m_counters); }
    std::vector<Block> Blocks() { return ReadVolume<Block>(m_renderer->m_cellOffsetCount); }
    // Particles written to each cell by the last update, to be read together with the block that
    // says where they lie.
    std::vector<uint32_t> Counts() { return ReadVolume<uint32_t>(m_renderer->m_cellCount); }

    // The particle words of every cell after the last update: its writes,
    // no more than its block, inside the store.
    std::map<uint32_t, std::vector<uint32_t>> Particles()
    {
        const std::vector<Block> blocks = Blocks();
        const std::vector<uint32_t> counts = Counts();
        const std::vector<uint32_t> store = ReadBuffer<uint32_t>(m_renderer->m_particleData);
        std::map<uint32_t, std::vector<uint32_t>> cells;
        for (uint32_t c = 0; c < kCells; ++c)
        {
            // More particles may head for a cell than it has slots, so the smaller of the two
            // numbers bounds the read; past the block lie another cell's words.
            const uint32_t n = std::min(blocks[c].count, counts[c]);
            // An entry is made on the first word pushed, so a cell with none is missing from the
            // map and size() counts occupied cells.
            for (uint32_t k = 0; k < n && blocks[c].first + k < store.size(); ++k)
                cells[c].push_back(store[blocks[c].first + k]);
            // The GPU doesn't fix the order in which particles land inside a block. Sorting the
            // words makes two read-backs comparable with a plain equality test.
            if (cells.count(c))
                std::sort(cells[c].begin(), cells[c].end());
        }
        return cells;
    }

    // The manager's first layer composes into the test's target.
    void UseTargetAsComposite(D3D11::DepthStencil* depth)
    {
        // The fixture owns the layer and the manager just points at it, so the manager's list must
        // be cleared before this is called again. The depth may be null for a draw without a
        // scene.
        m_layer = std::make_unique<RenderLayer>();
        m_layer->m_compositionBuffer = D3D11::RenderTargetLease::Unpooled(m_target.Get());
        m_layer->m_depthStencil = D3D11::DepthStencilLease::Unpooled(depth);
        m_manager->m_renderLayers.Add(m_layer.get());
    }

    std::unique_ptr<RenderLayer> m_layer;
    std::unique_ptr<ParticleGPUStochasticRenderNode> m_renderer;
    std::unique_ptr<FieldNode> m_source;
    std::unique_ptr<FieldNode> m_wind;
    // References that keep the volumes from MakeVolume alive while field nodes and renderer use
    // them.
    std::vector<Core::Ref<D3D11::VolumeTexture>> m_volumes;
};

TEST_F(ParticleStochasticRenderGLTest, SubmissionQueuesTheJobsAndOneElement)
{
    MakeRenderer(1000);
    m_manager->ResetFrame();
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    EXPECT_EQ(m_manager->m_particleElements.GetCount(), 1);
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);
    // Disabled, it queues nothing.
    m_manager->ResetFrame();
    m_renderer->m_enabled = 0;
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_manager->m_particleElements.GetCount(), 0);
}

TEST_F(ParticleStochasticRenderGLTest, SeedingFromParticlesFillsOnlyCellsWithRoom)
{
    MakeRenderer(1u << 16);
    // Room in one cell only, from the source; the system's particles sit
    // in that cell and in another one.
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x == 20 && y == 20 && z == 20; });
    m_renderer->m_emitFromParticles = 1;
    // Centres of cells 20 and 5 in world units: 20.5 / 32 * 2 - 1 = 0.28125 and 5.5 / 32 * 2 - 1 =
    // -0.65625. Odd particles go to the first and even ones to the second, 32 each.
    const float inside = (20.5f / 32.0f) * 2.0f - 1.0f;
    const float elsewhere = (5.5f / 32.0f) * 2.0f - 1.0f;
    for (uint32_t i = 0; i < kStochasticSystemCapacity; ++i)
        Place(i, i % 2 ? inside : elsewhere, i % 2 ? inside : elsewhere, i % 2 ? inside : elsewhere);
    // SetUp has already uploaded the particles once, so the new places need a second upload to
    // reach the GPU.
    UploadParticles();
    Update(50.0f);
    const auto cells = Particles();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells.begin()->first, CellIndex(20, 20, 20));
    // The emission of 50 sets the cell's room. The 32 seeded particles and the source's own births
    // share those slots rather than adding up to 82, and the 32 in the other cell find no room.
    EXPECT_EQ(cells.begin()->second.size(), 50u);
    for (uint32_t word : cells.begin()->second)
        EXPECT_EQ(word >> 24, 255u);
}

TEST_F(ParticleStochasticRenderGLTest, NoSourceAndNoSeedingStaysEmpty)
{
    MakeRenderer(1u << 16);
    for (int i = 0; i < 3; ++i)
        Update(100.0f);
    // An emission rate alone asks for nothing: without a source field there is no cell to spawn
    // into, so even the allocation counter stays at zero.
    EXPECT_EQ(Counters(), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(Particles().empty());
    // The renderer's own clock runs on for an empty cloud, one second for each of the three
    // updates.
    EXPECT_FLOAT_EQ(m_renderer->GetAccumulatedTime(), 3.0f);
}

TEST_F(ParticleStochasticRenderGLTest, SpawnsWhatTheSourceAsksAndDecayZeroKeepsAlpha)
{
    MakeRenderer(1u << 16);
    // Four cells in a row along z, so ten particles a cell make the 40 slots checked below.
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x == 3 && y == 4 && z < 4; });
    Update(10.0f);
    const auto born = Particles();
    ASSERT_EQ(born.size(), 4u);
    for (const auto& [cell, words] : born)
    {
        ASSERT_EQ(words.size(), 10u) << cell;
        for (uint32_t word : words)
            EXPECT_EQ(word >> 24, 255u);
    }
    EXPECT_EQ(Counters()[3], 4u);
    EXPECT_EQ(Counters()[0], 40u);
    // Metrics are on by default: this update's counters, read back.
    ASSERT_TRUE(m_renderer->HasQueuedMetrics());
    EXPECT_EQ(m_renderer->GetQueuedMetrics()[1], "Num allocated: 40 (0 million)");
    // The cells text counts those that held particles when the update began, hence 0 right after
    // the first births.
    EXPECT_EQ(m_renderer->GetQueuedMetrics()[2], "Num cells: 0");

    m_renderer->m_decayRate.m_currentValue = 0.0f;
    // This update starts from the four filled cells, so the counters at 1 and 2 now show them and
    // their 40 particles.
    Update(0.0f);
    EXPECT_EQ(Counters()[1], 4u);
    EXPECT_EQ(Counters()[2], 40u);
    // At rest and without decay every word comes through unchanged.
    EXPECT_EQ(Particles(), born);
}

TEST_F(ParticleStochasticRenderGLTest, DecayLowersAlphaAndRemovesTheSpent)
{
    MakeRenderer(1u << 16);
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x == 8 && y == 8 && z == 8; });
    Update(5.0f);
    // The steps build on one another: 255 - 25 = 230, then 0.5 takes 127 and leaves 103, then 0.4
    // takes 102 and leaves 1. Reordering the rows changes the expected alphas.
    const struct
    {
        float rate;
        uint32_t alpha;
    } steps[] = {{0.1f, 230}, {0.5f, 103}, {0.4f, 1}};
    for (const auto& step : steps)
    {
        m_renderer->m_decayRate.m_currentValue = step.rate;
        Update(0.0f);
        const auto cells = Particles();
        ASSERT_EQ(cells.size(), 1u) << step.rate;
        for (uint32_t word : cells.begin()->second)
            EXPECT_EQ(word >> 24, step.alpha);
    }
    // 1 left, 127 taken: spent.
    m_renderer->m_decayRate.m_currentValue = 0.5f;
    Update(0.0f);
    // Taking 127 from 1 must remove the particle; a byte that wrapped round would bring it back at
    // 130.
    EXPECT_TRUE(Particles().empty());
}

TEST_F(ParticleStochasticRenderGLTest, NeighboursOfTwelveGiveRoomForSeven)
{
    // Sixteen layers of 1024 cells at twelve each need 196608 slots, and the layer beside them
    // 1024 * 7 = 7168 more, well inside the 1048576 words. The counts below therefore show the
    // room rule and not a full store.
    MakeRenderer(1u << 20);
    ConnectSource([](uint32_t x, uint32_t, uint32_t) { return x < 16; });
    Update(12.0f);
    Update(0.0f);
    const std::vector<Block> blocks = Blocks();
    // The rows 0 and 31 lie on the grid's faces, where some neighbours don't exist, and must come
    // out like a row inside. Cell 17 touches just empty cells, so it gets nothing.
    for (uint32_t y : {0u, 9u, 31u})
    {
        EXPECT_EQ(blocks[CellIndex(15, y, 5)].count, 12u);
        EXPECT_EQ(blocks[CellIndex(16, y, 5)].count, 7u);
        EXPECT_EQ(blocks[CellIndex(17, y, 5)].count, 0u);
    }
}

TEST_F(ParticleStochasticRenderGLTest, ASpawnRequestIsCutTo255)
{
    MakeRenderer(1u << 16);
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x == 5 && y == 6 && z == 7; });
    Update(1000.0f);
    const uint32_t cell = CellIndex(5, 6, 7);
    // The block is sized by the uncut request and the births by the cut one, so 745 reserved slots
    // stay unused.
    EXPECT_EQ(Blocks()[cell].count, 1000u);
    EXPECT_EQ(Counts()[cell], 255u);
    EXPECT_EQ(Particles()[cell].size(), 255u);
}

TEST_F(ParticleStochasticRenderGLTest, PastTheHighFaceGoneBelowTheLowFaceKept)
{
    struct Case
    {
        uint32_t x;
        float wind;
        size_t left;
    };
    // A wind of 1 for one second crosses half the two-unit box, which is 16 cells. Cell 31 would
    // land at 47 and its particles go; cell 0 would land at -16 and its particles stay at the low
    // face.
    for (const Case& c : {Case{31, 1.0f, 0}, Case{0, -1.0f, 10}, Case{16, 0.0f, 10}})
    {
        MakeRenderer(1u << 16);
        ConnectSource([&](uint32_t x, uint32_t y, uint32_t z) { return x == c.x && y == 16 && z == 16; });
        Update(10.0f);
        const auto born = Particles();
        ASSERT_EQ(born.size(), 1u);
        // The wind is connected after the births, so the starting cell is known before anything
        // moves.
        ConnectWind(Fwd::Test::Float4{c.wind, 0, 0, 0});
        Update(0.0f);
        const auto moved = Particles();
        size_t total = 0;
        for (const auto& [cell, words] : moved)
        {
            total += words.size();
            for (uint32_t word : words)
            {
                if (c.wind < 0.0f)
                {
                    EXPECT_EQ(cell, CellIndex(0, 16, 16));
                    // The low byte of a word is the x position inside the cell, and 0 means the
                    // particle was held exactly at the face.
                    EXPECT_EQ(word & 0xff, 0u);
                }
            }
        }
        EXPECT_EQ(total, c.left) << c.x;
        if (c.wind == 0.0f)
        {
            EXPECT_EQ(moved, born);
        }
        // Each case starts from a new renderer, freed ahead of the nodes its inputs point at.
        m_renderer.reset();
        m_source.reset();
        m_wind.reset();
    }
}

TEST_F(ParticleStochasticRenderGLTest, AllocationsPastTheStoreWriteNothingThere)
{
    constexpr uint32_t kStore = 1000;
    MakeRenderer(kStore);
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return y == 2 && z == 3 && x < 2; });
    Update(1000.0f);
    // The allocation counter isn't held to the store's size: two blocks of 1000 are handed out
    // from 1000 words, and the writes have to be checked against the end instead.
    EXPECT_EQ(Counters()[0], 2000u);
    const std::vector<Block> blocks = Blocks();
    const uint32_t a = CellIndex(0, 2, 3), b = CellIndex(1, 2, 3);
    // Which of the two cells is served first is up to the GPU, so the blocks are told apart by
    // their offsets and not by x.
    const Block& low = blocks[a].first < blocks[b].first ? blocks[a] : blocks[b];
    const Block& high = blocks[a].first < blocks[b].first ? blocks[b] : blocks[a];
    EXPECT_EQ(low.first, 0u);
    EXPECT_EQ(high.first, 1000u);
    const std::vector<uint32_t> store = ReadBuffer<uint32_t>(m_renderer->m_particleData);
    ASSERT_GE(store.size(), kStore);
    // Only the low block's 255 new particles fit; the high block lies
    // wholly past the store.
    uint32_t written = 0;
    // New particles carry an alpha of 255 in the top byte, which marks the slots that were
    // written.
    for (uint32_t k = 0; k < kStore; ++k)
        written += (store[k] >> 24) == 255u ? 1 : 0;
    EXPECT_EQ(written, 255u);
    // The next update reads no slot past the store: what survives is what
    // was inside it.
    Update(0.0f);
    // Both cells still count their 255 births, 510 together, although the high cell's had no slot
    // to be stored in.
    EXPECT_EQ(Counters()[2], 510u);
    size_t kept = 0;
    for (const auto& [cell, words] : Particles())
        kept += words.size();
    EXPECT_LE(kept, 255u + 255u);
}

TEST_F(ParticleStochasticRenderGLTest, ActiveCellsSortBackToFront)
{
    MakeRenderer(1u << 16);
    // Cells at different depths in front of the camera (world z >= 0);
    // the camera looks along +z, so larger z is farther.
    const uint32_t depths[] = {17, 30, 22, 25};
    // The cells stand in different columns as well, x = 2 + z % 3, so z = 17 is at x = 4 and z =
    // 30 at x = 2. An order by x or by cell index can't pass for the order by depth.
    ConnectSource([&](uint32_t x, uint32_t y, uint32_t z) {
        return x == 2 + (z % 3) && y == 2 && std::find(std::begin(depths), std::end(depths), z) != std::end(depths);
    });
    Update(10.0f);
    // The list is made from cells that were filled when the update began, so a second update is
    // needed.
    Update(0.0f);
    ASSERT_EQ(Counters()[1], 4u);
    const std::vector<uint32_t> list = ReadBuffer<uint32_t>(m_renderer->m_activeCells);
    std::vector<uint32_t> order;
    // An entry takes two words, and bits 16 to 23 of the first hold the cell's z.
    for (uint32_t i = 0; i < 4; ++i)
        order.push_back((list[i * 2] >> 16) & 0xff);
    EXPECT_EQ(order, (std::vector<uint32_t>{30, 25, 22, 17}));
}

TEST_F(ParticleStochasticRenderGLTest, ShadowsFallDownTheColumns)
{
    MakeRenderer(1u << 16);
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x == 4 && z == 4 && (y == 20 || y == 10); });
    Update(10.0f);
    Update(0.0f);
    const std::vector<float> shadow = ReadVolume<float>(m_renderer->m_cellShadow);
    const std::vector<float> filled = ReadVolume<float>(m_renderer->m_cellFilledWeight);
    // Each particle adds 0.0005, so ten give a filled weight of 0.005, and the tenth of it passed
    // down is 0.0005.
    EXPECT_FLOAT_EQ(filled[CellIndex(4, 20, 4)], 10 * 0.0005f);
    // Each cell above passes on 0.1 of its filled weight.
    const struct
    {
        uint32_t y;
        float shadow;
    } cases[] = {{31, 0.0f}, {20, 0.0f}, {19, 0.0005f}, {10, 0.0005f}, {9, 0.001f}, {0, 0.001f}};
    // A cell doesn't shade itself: y = 20 has 0, and y = 10 has just the 0.0005 from y = 20. Below
    // both the sum is 0.001, unchanged down to the floor.
    for (const auto& c : cases)
        EXPECT_NEAR(shadow[CellIndex(4, c.y, 4)], c.shadow, 1e-6f) << c.y;
    EXPECT_EQ(shadow[CellIndex(5, 0, 4)], 0.0f);
}

// More spawn and active cells than one dispatch axis holds: the groups fold
// into rows, and every cell is still spawned into and moved. The near half
// of the grid lies at or behind the eye (view depth <= 0), so 135,168 cells
// share the last depth bucket, a list longer than any one shader loop may
// run on the software rasteriser.
TEST_F(ParticleStochasticRenderGLTest, CellPassesPastOneDispatchAxisReachEveryCell)
{
    constexpr uint32_t kLarge = 64;
    constexpr uint32_t kLargeCells = kLarge * kLarge * kLarge;
    // One particle a cell needs 262144 slots. A neighbour of one adds no room, since 1 / 3 + 1 / 4
    // is 0 in whole numbers, so the store of 1048576 words is ample.
    MakeRenderer(1u << 20);
    m_renderer->SetGridSize(kLarge, kLarge, kLarge);
    m_renderer->m_showMetrics = 0;
    ConnectSource([](uint32_t, uint32_t, uint32_t) { return true; });
    Update(1.0f);
    uint32_t x = 0, y = 0;
    ParticleGPUStochasticRenderNode::CellGroups(kLargeCells, x, y);
    // Makes sure that the premise holds: if the groups fitted on one axis, the rest would pass
    // without testing the fold.
    ASSERT_GT(y, 1u);
    EXPECT_EQ(Counters()[3], kLargeCells);
    Update(0.0f);
    EXPECT_EQ(Counters()[1], kLargeCells);
    EXPECT_EQ(Counters()[2], kLargeCells);
    // The moved particles: one in every cell.
    const std::vector<uint32_t> counts = Counts();
    ASSERT_EQ(counts.size(), size_t(kLargeCells));
    // std::count returns a signed number, so the expected value is given the matching type.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1u), std::ptrdiff_t(kLargeCells));
}

// An 8-cubed grid over a 64-pixel target: a cell is 8 x 8 pixels, a voxel
// 2 x 2. The tiles hold the voxels' shaded alphas of the particles the
// update moved; the draw stacks four slices a cell, farthest first.
TEST_F(ParticleStochasticRenderGLTest, CellsDrawAsShadedVoxelSlicesBackToFront)
{
    constexpr uint32_t kSmall = 8;
    constexpr uint32_t kSize = 64;
    MakeRenderer(1u << 16);
    m_renderer->SetGridSize(kSmall, kSmall, kSmall);
    m_source = std::make_unique<FieldNode>();
    m_source->m_colourVolume = D3D11::VolumeTextureLease::Unpooled(MakeVolume([](uint32_t x, uint32_t y, uint32_t z) {
        // The source has four texels to a cell side here, so texel (2, 3, 5) falls in cell (0, 0,
        // 1) and (5, 5, 6) in cell (1, 1, 1). Two dense texels share a column and differ in depth,
        // which gives the blending order something to show.
        const bool dense = (x == 2 && y == 3 && (z == 1 || z == 5)) || (x == 5 && y == 5 && z == 6);
        return Fwd::Test::Float4{1, 1, 1, dense ? 16.0f : 0.0f};
    }));
    m_source->m_velocityVolume = D3D11::VolumeTextureLease::Unpooled(
        MakeVolume([](uint32_t, uint32_t, uint32_t) { return Fwd::Test::Float4{}; }));
    m_renderer->m_sourceField.AddNode(m_source.get());
    m_renderer->m_alpha.m_currentValue = 2.0f;
    // Full false colour: each voxel's colour is its position over its
    // largest coordinate, so the slices differ and their order shows.
    m_renderer->m_falseColourBlend.m_currentValue = 1.0f;
    // The counters' texts would be drawn over the cells.
    m_renderer->m_showMetrics = 0;
    Update(20.0f);
    Update(0.0f);

    // The voxels the moved particles fill (the source volume is 32-cubed,
    // sampled over the same unit box).
    const std::vector<Block> blocks = ReadVolume<Block>(m_renderer->m_cellOffsetCount);
    const std::vector<uint32_t> counts = ReadVolume<uint32_t>(m_renderer->m_cellCount);
    const std::vector<uint32_t> store = ReadBuffer<uint32_t>(m_renderer->m_particleData);
    // One flag for each of the 4 x 4 x 4 voxels of a cell. Several particles in one voxel set the
    // same flag, because the expected image depends on whether a voxel is filled and not on how
    // often.
    std::vector<uint8_t> filled(kSmall * kSmall * kSmall * 64, 0);
    size_t particles = 0;
    for (uint32_t c = 0; c < kSmall * kSmall * kSmall; ++c)
        for (uint32_t k = 0; k < std::min(blocks[c].count, counts[c]); ++k)
        {
            const uint32_t word = store[blocks[c].first + k];
            // A word packs x, y and z inside the cell into its three low bytes, and the top two
            // bits of a byte choose one of four voxels on that axis. An x byte of 200 is 11001000
            // in binary, so voxel 3. The index is x + 4 y + 16 z.
            const uint32_t v = ((word >> 6) & 3) | (((word >> 14) & 3) << 2) | (((word >> 22) & 3) << 4);
            filled[c * 64 + v] = 1;
            ++particles;
        }
    ASSERT_GT(particles, 0u);

    const float black[4] = {0, 0, 0, 0};
    BindTarget(kSize, kSize, black);
    UseTargetAsComposite(nullptr);
    D3D11::RenderTargetStack& stack = m_renderDevice->m_renderTargetStack;
    D3D11::RenderTarget* targets[1] = {m_target.Get()};
    // The target is pushed for the draw and popped before it is read back, so the stack is left as
    // it was found.
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    m_ctx.m_outputWidth = kSize;
    m_ctx.m_outputHeight = kSize;
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    stack.Pop();
    ReadTarget();
    // "Volumetric Alpha" 0: the scattering would add nothing and is not made.
    EXPECT_EQ(m_renderer->m_volumetricBuffer, nullptr);

    // The factor gives 255 * 2 * 0.000781 = 0.3983. Rounded to steps of 1/255 that is 102 / 255 =
    // 0.4, and the blend below uses the rounded value, as 8-bit storage does.
    const float alpha = std::min(255.0f * 2.0f * 0.000781f, 1.0f);
    const float a8 = std::round(alpha * 255.0f) / 255.0f;
    uint32_t lit = 0;
    for (uint32_t py = 0; py < kSize; ++py)
        for (uint32_t px = 0; px < kSize; ++px)
        {
            const float u = (PixelX(px) + 1.0f) * 0.5f, w = (PixelY(py) + 1.0f) * 0.5f;
            const uint32_t vx = uint32_t(u * kSmall * 4), vy = uint32_t(w * kSmall * 4);
            float red = 0.0f, a = 0.0f;
            // Walks the 32 slices from the far end, so a nearer slice is laid over what is already
            // there.
            for (int z = int(kSmall) * 4 - 1; z >= 0; --z)
            {
                const uint32_t cell = ((uint32_t(z) / 4 * kSmall) + vy / 4) * kSmall + vx / 4;
                // Must match the voxel index built from the particle words above, or the lookup
                // reads another voxel's flag.
                const uint32_t v = (vx & 3) | ((vy & 3) << 2) | ((uint32_t(z) & 3) << 4);
                if (!filled[cell * 64 + v])
                    continue;
                const float p[3] = {(float(vx) + 0.5f) / float(kSmall * 4), (float(vy) + 0.5f) / float(kSmall * 4),
                                    (float(z) + 0.5f) / float(kSmall * 4)};
                const float q = p[0] / std::max(std::max(p[0], p[1]), p[2]);
                const float c8 = std::round(q * alpha * 255.0f) / 255.0f;
                // The colour is already multiplied by alpha, so just the background is scaled. Two
                // filled slices of 0.4 give an alpha of 0.4 + 0.4 * 0.6 = 0.64.
                red = c8 + red * (1.0f - a8);
                a = a8 + a * (1.0f - a8);
            }
            lit += red > 0.0f ? 1 : 0;
            EXPECT_NEAR(Channel(px, py, 0), red * 255.0f, 3.0f) << px << " " << py;
            EXPECT_NEAR(Channel(px, py, 3), a * 255.0f, 3.0f) << px << " " << py;
        }
    // Keeps an all-black picture from agreeing with an all-black expectation.
    EXPECT_GT(lit, 0u);
}

// ---- The scattering volume -------------------------------------------------

struct Rgba8
{
    uint8_t r, g, b, a;
};

// Value noise: hashes the eight lattice corners round the point and blends them along x, then y,
// then z. It stands in for the shader's noise, so a change to one has to be made in the other.
float CpuHashNoise3f(float x, float y, float z)
{
    const float cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
    // The weight curve is flat at 0 and 1, which hides the lattice: 0.25 becomes 0.0625 * 2.5 =
    // 0.15625, and 0.5 stays 0.5.
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth(x - cx), ty = smooth(y - cy), tz = smooth(z - cz);
    // The corners share one number line: one step in x adds 1, in y 57 and in z 113. The offsets
    // 170 and 171 below are the y and z steps taken together.
    const float n = cx + cy * 57.0f + cz * 113.0f;
    auto h = [&](float offset) { return ShaderStructures::HashNoise(n + offset); };
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    const float x00 = lerp(h(0), h(1), tx), x10 = lerp(h(57), h(58), tx);
    const float x01 = lerp(h(113), h(114), tx), x11 = lerp(h(170), h(171), tx);
    return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

// A perspective camera three units in front of the grid's box (world
// -1..1, view depth 2..4), a 32 x 32 output and so an 8 x 8 x 128 volume;
// the cloud a slab of full cells low in the box, so that the slices see
// its weight, the shadow it casts below and the open air above.
TEST_F(ParticleStochasticRenderGLTest, ScatteringVolumeAndItsMarchMatchTheCpu)
{
    constexpr uint32_t kSize = 32;
    constexpr float kScale = 1.5f, kNear = 0.5f, kFar = 20.0f;
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 3.0f);
    m_ctx.m_projection.SetZero();
    m_ctx.m_projection.m[0][0] = kScale;
    m_ctx.m_projection.m[1][1] = kScale;
    m_ctx.m_projection.m[2][2] = kFar / (kFar - kNear);
    // Copies the view depth into w, with vectors multiplied as rows. Depth then becomes 0 at the
    // near distance of 0.5 and 1 at the far distance of 20.
    m_ctx.m_projection.m[2][3] = 1.0f;
    m_ctx.m_projection.m[3][2] = -kNear * kFar / (kFar - kNear);
    // The view and projection were written by hand, so the matrices derived from them have to be
    // made again before any pass uses them.
    m_ctx.UpdateViewProjection();
    m_ctx.UpdateWorldMatrices();
    m_ctx.m_outputWidth = kSize;
    m_ctx.m_outputHeight = kSize;
    const uint32_t a = ParticleGPUStochasticRenderNode::VolumetricSizeFor(kSize);
    ASSERT_EQ(a, 8u);
    constexpr uint32_t kSlices = ParticleGPUStochasticRenderNode::kVolumetricSlices;

    struct Case
    {
        float volumetricAlpha;
        bool depth;
        float sceneDepth;
    };
    // "Volumetric Alpha" 64 is a weight of 1; the second march stops at a
    // scene half way through the box.
    for (const Case& c : {Case{64.0f, false, 0.0f}, Case{32.0f, true, 3.0f}})
    {
        SCOPED_TRACE(c.volumetricAlpha);
        MakeRenderer(1u << 20);
        ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return x >= 8 && x < 24 && y >= 6 && y < 14 && z < 28; });
        m_renderer->m_showMetrics = 0;
        m_renderer->m_volumetricAlpha.m_currentValue = c.volumetricAlpha;
        m_renderer->m_volumetricBrightness.m_currentValue = 2.0f;
        m_renderer->m_volumetricFalloff.m_currentValue = 0.5f;
        m_renderer->m_falseColourBlend.m_currentValue = 0.25f;
        // A request is cut to 255 births a cell, so a second emitting update is needed to add
        // more. The last one brings no births and just works on what is there.
        Update(1000.0f);
        Update(1000.0f);
        Update(0.0f);

        const float black[4] = {0, 0, 0, 0};
        BindTarget(kSize, kSize, black);
        // Without a layer to compose into nothing is drawn.
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        EXPECT_EQ(m_renderer->m_volumetricBuffer, nullptr);

        Core::Ref<D3D11::DepthStencil> depth;
        if (c.depth)
        {
            depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
            ASSERT_TRUE(depth->Create(kSize, kSize, Platform::Gpu::Format::D32_Float, 1));
            // Clears to the device depth of the scene's view depth: for 3 that is 1.025641 -
            // 0.512821 / 3 = 0.8547. The whole target is then a flat wall in the middle of the
            // box.
            depth->Clear(m_ctx.m_projection.m[2][2] + m_ctx.m_projection.m[3][2] / c.sceneDepth);
        }
        UseTargetAsComposite(depth.Get());
        D3D11::RenderTargetStack& stack = m_renderDevice->m_renderTargetStack;
        D3D11::RenderTarget* targets[1] = {m_target.Get()};
        ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        stack.Pop();
        ReadTarget();
        ASSERT_NE(m_renderer->m_volumetricBuffer, nullptr);
        const std::vector<Rgba8> volume = ReadVolume<Rgba8>(m_renderer->m_volumetricBuffer);
        ASSERT_EQ(volume.size(), size_t(a) * a * kSlices);
        const std::vector<float> shadow = ReadVolume<float>(m_renderer->m_cellShadow);
        const std::vector<float> filled = ReadVolume<float>(m_renderer->m_cellFilledWeight);
        // At 0.0005 a particle, a weight above 0.1 means that some cell holds more than 200.
        ASSERT_GT(*std::max_element(filled.begin(), filled.end()), 0.1f);

        // Every texel: the view ray's point at the slice's depth, in the
        // grid's unit space (world = 2 unit - 1, view = world + 3 in z).
        const float time = m_ctx.m_time;
        uint32_t lit = 0, cloudy = 0;
        for (uint32_t k = 0; k < kSlices; ++k)
            for (uint32_t j = 0; j < a; ++j)
                for (uint32_t i = 0; i < a; ++i)
                {
                    // Slice k stands for k / 128, not for the middle of its texel. The march below
                    // makes up for that when it samples.
                    const float z = float(k) / float(kSlices);
                    const float d = ParticleGPUStochasticRenderNode::VolumetricSliceDepth(z);
                    const float u = (float(i) + 0.5f) / float(a), v = (float(j) + 0.5f) / float(a);
                    // Undoes the projection at depth d. The v axis is turned over because row 0 of
                    // the texture is the top of the view.
                    const float view[3] = {(u * 2.0f - 1.0f) * d / kScale, (1.0f - v * 2.0f) * d / kScale, d};
                    const float p[3] = {(view[0] + 1.0f) * 0.5f, (view[1] + 1.0f) * 0.5f, (view[2] - 3.0f + 1.0f) * 0.5f};
                    // Light halves for every two units below a height of 1.2, since the falloff is
                    // 0.5: a height of 0.2 gets 0.707. Above 1.2 it fades out linearly and is gone
                    // at 1.3.
                    float light = std::exp2(-0.5f * std::max(1.2f - p[1], 0.0f)) *
                                  (1.0f - std::clamp((p[1] - 1.2f) * 10.0f, 0.0f, 1.0f));
                    auto plain = [](float value) { return value; };
                    // The shadow has no lower limit on height, so points under the box are
                    // darkened too, by the bottom cells. A shadow of 0.0005 leaves 2 to the -0.25,
                    // or 0.84, of the light.
                    if (p[0] > 0.0f && p[0] < 1.0f && p[2] > 0.0f && p[2] < 1.0f && p[1] < 1.0f)
                        light *= std::exp2(-500.0f * SampleTrilinear(shadow, kGrid, kGrid, kGrid, p[0], p[1], p[2], plain));
                    // The cloud's alpha, unlike its shadow, needs the point to be inside all six
                    // faces.
                    const bool inside = p[0] > 0.0f && p[1] > 0.0f && p[2] > 0.0f && p[0] < 1.0f && p[1] < 1.0f && p[2] < 1.0f;
                    const float alpha =
                        inside ? std::min(2.0f * SampleTrilinear(filled, kGrid, kGrid, kGrid, p[0], p[1], p[2], plain), 1.0f)
                               : 0.0f;
                    const float g = CpuHashNoise3f(2.0f * p[0], 2.0f * p[2], 0.5f * time);
                    // The factor z makes the light grow with distance from the eye, from nothing
                    // in slice 0; the last factor is the brightness set above.
                    const float density = light * z * g * g * 2.0f;
                    const Rgba8& texel = volume[(size_t(k) * a + j) * a + i];
                    const uint8_t got[4] = {texel.r, texel.g, texel.b, texel.a};
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        // Half the false colour blend of 0.25 pulls the colour an eighth of the
                        // way to the position: 0.4 at a coordinate of 0.8 becomes 0.45.
                        const float colour = density + 0.5f * 0.25f * (p[channel] - density);
                        EXPECT_NEAR(got[channel], std::clamp(colour, 0.0f, 1.0f) * 255.0f, 2.5f)
                            << i << " " << j << " " << k << " " << channel;
                    }
                    EXPECT_NEAR(got[3], alpha * 255.0f, 1.5f) << i << " " << j << " " << k;
                    lit += texel.r > 8 ? 1 : 0;
                    cloudy += texel.a > 8 ? 1 : 0;
                }
        // Floors on lit and cloudy texels, so that a volume that is nearly empty can't pass by
        // matching zeros.
        EXPECT_GT(lit, 1000u);
        EXPECT_GT(cloudy, 20u);

        // Every pixel: the march through that volume, front to back from
        // its jittered start, up to the scene.
        const float weight = ParticleGPUStochasticRenderNode::VolumetricAlphaWeight(c.volumetricAlpha);
        auto unit = [](const Rgba8& texel, int channel) {
            const uint8_t values[4] = {texel.r, texel.g, texel.b, texel.a};
            return float(values[channel]) / 255.0f;
        };
        uint32_t shortened = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float u = (float(x) + 0.5f) / float(kSize), v = (float(y) + 0.5f) / float(kSize);
                // The start is shifted by a hash of the pixel, scaled to a small part of the
                // range. The row stride in the seed is the constant 1920 and not the output's
                // width, and must match the shader's for the starts to agree.
                float t = float(uint32_t(ShaderStructures::IRand(int32_t(x + 1920 * y)))) * (1.0f / 2147483648.0f) * 0.02f;
                float sum[4] = {0, 0, 0, 0};
                uint32_t steps = 0;
                for (; steps < ParticleGPUStochasticRenderNode::kVolumetricSteps; ++steps)
                {
                    // The depth is tested before the sample, so the slice that reaches the scene
                    // adds nothing.
                    if (c.depth && ParticleGPUStochasticRenderNode::VolumetricSliceDepth(t) >= c.sceneDepth)
                        break;
                    float sample[4];
                    // Half a slice is added because slice k was computed for k / 128 while its
                    // texel centre lies at (k + 0.5) / 128. Without it each sample would mix in
                    // the slice before.
                    for (int channel = 0; channel < 4; ++channel)
                        sample[channel] = SampleTrilinear(volume, a, a, kSlices, u, v, t + 0.5f / float(kSlices),
                                                          [&](const Rgba8& texel) { return unit(texel, channel); });
                    // The share still open is taken once, before the sums change, so the colours
                    // and the alpha are scaled alike. Two samples with an alpha of 0.5 add up to
                    // 0.5 and then 0.75.
                    const float keep = 1.0f - sum[3];
                    for (int channel = 0; channel < 4; ++channel)
                        sum[channel] += sample[channel] * keep;
                    t += 1.0f / float(ParticleGPUStochasticRenderNode::kVolumetricSteps);
                }
                shortened += steps < ParticleGPUStochasticRenderNode::kVolumetricSteps ? 1 : 0;
                // Up to 64 filtered samples add up: a little over their
                // 8-bit weights' rounding each.
                for (int channel = 0; channel < 3; ++channel)
                {
                    const float expected = std::min(sum[channel] * weight, 1.0f) * 255.0f;
                    EXPECT_NEAR(Channel(x, y, channel), expected, 2.0f + 0.025f * expected)
                        << x << " " << y << " " << channel;
                }
                // The march adds light to the target but leaves its alpha at the cleared 0.
                EXPECT_EQ(Channel(x, y, 3), 0) << x << " " << y;
            }
        // With a scene in the way each pixel has to stop early, and without one none may.
        EXPECT_EQ(shortened, c.depth ? kSize * kSize : 0u);

        // The next case builds a new layer, so the old one has to be out of the manager's list
        // before it is freed, and the leases on the target and depth are let go first.
        m_layer->m_compositionBuffer.Reset();
        m_layer->m_depthStencil.Reset();
        m_manager->m_renderLayers.Clear();
        m_layer.reset();
        m_renderer.reset();
        m_source.reset();
    }
}

// A real velocity affector draws its velocities into the cloud's velocity
// volume: inside its region the particles move one cell along its axis
// (world +z, 1/16 of the box), as many as the next cell has room for;
// outside it they stay where they are. The move is exactly one cell only
// when the later passes are back in the grid's space after the affector's
// pass, which leaves its own matrix in the context.
TEST_F(ParticleStochasticRenderGLTest, AVelocityAffectorMovesTheCloudInsideItsRegion)
{
    MakeRenderer(1u << 16);
    ConnectSource([](uint32_t x, uint32_t y, uint32_t z) { return (x == 8 || x == 24) && y == 16 && z == 16; });
    Update(10.0f);
    auto born = Particles();
    ASSERT_EQ(born.size(), 2u);
    const std::vector<uint32_t> pushed = born[CellIndex(24, 16, 16)];
    const std::vector<uint32_t> still = born[CellIndex(8, 16, 16)];
    ASSERT_EQ(pushed.size(), 10u);

    ParticleGPUVelocityAffectorNode affector;
    ASSERT_NE(affector.GetCurrentShader(), nullptr);
    affector.m_worldMatrix.SetIdentity();
    // Close to the centre of cell (24, 16, 16): 24.5 / 32 * 2 - 1 = 0.531 and 16.5 / 32 * 2 - 1 =
    // 0.031. Cell 8 lies a whole unit away in x, far outside the radius of 0.4.
    affector.m_worldMatrix.SetTranslation(0.53f, 0.03f, 0.03f);
    affector.m_velocityMode = ParticleGPUVelocityAffectorNode::kDirectional;
    // A cell is 2 / 32 = 0.0625 world units wide, so with the one-second step this speed covers
    // one cell in one update.
    affector.m_velocityAmount.m_currentValue = 2.0f / float(kGrid);
    affector.m_spreadAngle.m_currentValue = 0.0f;
    affector.m_innerRadius.m_currentValue = 0.3f;
    affector.m_radius.m_currentValue = 0.4f;
    m_renderer->m_velocityField.AddNode(&affector);
    Update(0.0f);
    // The affector is a local that the renderer points at, so it is taken out before its scope
    // ends.
    m_renderer->m_velocityField.RemoveNode(&affector);
    ASSERT_NE(m_renderer->m_velocity, nullptr);
    EXPECT_NE(m_renderer->m_velocity->m_renderTarget, nullptr);

    auto moved = Particles();
    EXPECT_EQ(moved[CellIndex(8, 16, 16)], still);
    EXPECT_TRUE(moved[CellIndex(24, 16, 16)].empty());
    // The cell ahead had no particles of its own: room for 10 / 3 + 10 / 4.
    const std::vector<uint32_t>& ahead = moved[CellIndex(24, 16, 17)];
    // Five of the ten find a slot and the others are lost. With the ten that stayed in cell 8 this
    // gives the total of 15 below.
    EXPECT_EQ(ahead.size(), 5u);
    for (uint32_t word : ahead)
    {
        EXPECT_EQ(word >> 24, 255u);
        // Across, nothing changed: x and y inside the cell are a born one's.
        EXPECT_TRUE(std::any_of(pushed.begin(), pushed.end(),
                                [&](uint32_t b) { return (b & 0xFFFFu) == (word & 0xFFFFu); }))
            << std::hex << word;
    }
    size_t total = 0;
    for (const auto& [cell, words] : moved)
        total += words.size();
    // Summing over all cells shows that no particle was copied or strayed into a third cell.
    EXPECT_EQ(total, 15u);
}

// An affector that only records the volume it is asked to add into.
class RecordingAffector : public ParticleGPUAffectorNode
{
public:
    // Writes nothing into the volume, so the velocities read back come from the wind and the
    // previous update alone.
    void GenerateField3DVelocities(RenderContext&, D3D11::VolumeTexture* volume) override
    {
        ++m_calls;
        m_volume = volume;
    }
    int m_calls = 0;
    D3D11::VolumeTexture* m_volume = nullptr;
};

TEST_F(ParticleStochasticRenderGLTest, VelocityComposesFieldsAffectorsAndTheFadingPrevious)
{
    MakeRenderer(1u << 16);
    RecordingAffector affector;
    RecordingAffector disabled;
    disabled.m_enabled = 0;
    m_renderer->m_velocityField.AddNode(&affector);
    m_renderer->m_velocityField.AddNode(&disabled);
    ConnectWind(Fwd::Test::Float4{0.5f, -0.25f, 1.0f, 3.0f});
    // No velocity has built up before this first update, so the read-back must equal the wind
    // itself, with no faded share added.
    Update(0.0f);
    EXPECT_EQ(affector.m_calls, 1);
    EXPECT_EQ(disabled.m_calls, 0);
    ASSERT_NE(affector.m_volume, nullptr);
    // The affector is given a volume of the grid's size, not a volume belonging to the connected
    // field.
    EXPECT_EQ(affector.m_volume->m_desc.width, kGrid);
    std::vector<Fwd::Test::Float4> velocity = ReadVolume<Fwd::Test::Float4>(m_renderer->m_velocity);
    ASSERT_EQ(velocity.size(), kCells);
    // A field adds its xyz; its w does not count.
    for (uint32_t c : {0u, 1234u, kCells - 1})
    {
        EXPECT_FLOAT_EQ(velocity[c].x, 0.5f);
        EXPECT_FLOAT_EQ(velocity[c].y, -0.25f);
        EXPECT_FLOAT_EQ(velocity[c].z, 1.0f);
        EXPECT_FLOAT_EQ(velocity[c].w, 0.0f);
    }
    // Without the field the previous velocity carries on at 0.9.
    m_renderer->m_velocityField.RemoveNode(m_wind.get());
    Update(0.0f);
    velocity = ReadVolume<Fwd::Test::Float4>(m_renderer->m_velocity);
    // One update without wind leaves 0.9 of the old value: 0.5 becomes 0.45 and 1.0 becomes 0.9.
    // The recording affector is still connected and adds nothing.
    EXPECT_NEAR(velocity[77].x, 0.45f, 1e-6f);
    EXPECT_NEAR(velocity[77].z, 0.9f, 1e-6f);
    // Both affectors are locals, so the renderer, which lives until TearDown, must let go of them
    // here.
    m_renderer->m_velocityField.RemoveNode(&affector);
    m_renderer->m_velocityField.RemoveNode(&disabled);
}

} // namespace
} // namespace Halvenmark::Fwd
