/*
 * Checks how particles are joined by lines, from the tables on the GPU to the pixels. A test
 * places particles in a CPU array, Update uploads them and runs the renderer's update, Links and
 * its relatives decode the tables, and DrawMain renders and reads the target. State carries over:
 * connections made by one update feed the next, and particles stay in the array until overwritten,
 * so cases that must be independent call ResetState first. The two tests without the fixture need
 * no device.
 */
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Particles/LineTargetRow.h"
#include "Scenegraph/Graph/Node.h"

// The line connection renderer on the software rasteriser: particles
// written by the test, updates run as the frame runs them, the connection
// tables read back and checked against the rules, and lines drawn into a
// 32 x 32 target.

namespace Halvenmark::Fwd {
namespace {

using Connection = ParticleGPULineConnectionRenderNode;
using Test::kLineTargetSize;
using Test::kRow;
using Test::kRowY;

// The step of every Update. Lifetimes in the tests are chosen around it: 0.045 ends within one
// step, 0.2 does not.
constexpr float kTimeStep = 0.05f;

// Decodes a finite half float. Exponent 0 means a subnormal, mantissa * 2^-24. Otherwise the
// implied leading bit 0x400 is added and the power is the exponent less 25, which is the bias of
// 15 plus 10 mantissa bits. For 0x5640 the exponent is 21 and the mantissa 0x240, so the value is
// 1600 * 2^-4 = 100.
float HalfToFloat(uint32_t h)
{
    const uint32_t exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    return (h & 0x8000u) ? -value : value;
}

// One row of the line table as the shader lays it out, so order and size must match the buffer.
// The two last words each pack a pair: remaining lifetime low and initial lifetime high as half
// floats, then the owner's spawn count low and the partner's high, 16 bits each.
struct Slot
{
    uint32_t owner, partner, lifetimes, spawns;
};

// One row per particle slot: where its block begins in the line table, and how many rows of the
// block are live. Rows past the count hold nothing to rely on.
struct Entry
{
    uint32_t start, count;
};

// A Slot unpacked for the tests, with its position inside the owner's block. That position matters
// because it goes into the seed of the random lifetime.
struct Link
{
    uint32_t owner = 0, partner = 0;
    uint32_t slotInBlock = 0;
    float remaining = 0.0f, initial = 0.0f;
    uint32_t ownerSpawn = 0, partnerSpawn = 0;
};

// Cells of the default grid are 2/64 wide and the search looks one cell
// around: the tests' clusters that the grid must find sit within a cell, and
// the drawing tests search without the grid.
class ParticleLineConnectionRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    // Without a device this returns before there is a renderer, and the test body may still run.
    // That is why each test of the fixture asks NoDevice before it touches m_renderer.
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<Connection>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        // Update bypasses SubmitRenderJobs, which would record the step, so the step is written
        // here by hand.
        m_renderer->m_submittedTimeStep = kTimeStep;
        // Long-lived connections unless a test says otherwise.
        m_renderer->m_lineConnectionLifetime.m_currentValue = 100.0f;
        MakeSystem(64);
    }

    void TearDown() override
    {
        // The renderer holds buffers taken from the render cache, so it goes before the base class
        // takes down what it was built on.
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // A live particle with a long life.
    void Live(uint32_t slot, float x, float y = 0.0f, float z = 0.0f)
    {
        // The fourth position component is the remaining life, here 50 s of 100. It also caps the
        // life of a connection: with the default lifetime of 100 set above, a new connection gets
        // 50.
        Place(slot, x, y, z, 50.0f);
        m_particles[slot].totalLife = 100.0f;
    }

    // One update as the post-lighting job runs it.
    void Update()
    {
        // The GPU sees the particles only as they were at the last upload, so changes to
        // m_particles count from here on. Stage 1 hands over the particle buffers that the
        // post-lighting step then works on, so the two calls keep this order.
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        ASSERT_NE(m_renderer->GetLineTable(), nullptr);
    }

    // The buffer has room for more than was selected, so the list is cut to the count; the minimum
    // keeps resize from padding it with zeros. Its order is the threads' order, not sorted, and
    // tests that compare contents sort it first.
    std::vector<uint32_t> Selected()
    {
        const uint32_t count = SelectedCount();
        std::vector<uint32_t> list = ReadBuffer<uint32_t>(m_renderer->GetSelectedList());
        list.resize(std::min<size_t>(count, list.size()));
        return list;
    }

    uint32_t SelectedCount()
    {
        const std::vector<uint32_t> raw = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, m_renderer->GetSelectedCount()->m_buffer.Get());
        return raw.empty() ? 0 : raw[0];
    }

    // Every live connection, block by block in particle order.
    std::vector<Link> Links()
    {
        // Walks each particle's block from its start for count rows. The at() call throws if a
        // block runs past the table instead of reading beyond it.
        const auto entries = ReadBuffer<Entry>(m_renderer->GetConnectionTable());
        const auto slots = ReadBuffer<Slot>(m_renderer->GetLineTable());
        std::vector<Link> links;
        for (uint32_t a = 0; a < entries.size(); ++a)
            for (uint32_t k = 0; k < entries[a].count; ++k)
            {
                const Slot& s = slots.at(entries[a].start + k);
                links.push_back({s.owner, s.partner, k, HalfToFloat(s.lifetimes & 0xFFFF),
                                 HalfToFloat(s.lifetimes >> 16), s.spawns & 0xFFFF, s.spawns >> 16});
                // A block may hold only links of the particle it belongs to. Checking it here
                // covers every test that reads connections.
                EXPECT_EQ(s.owner, a);
            }
        return links;
    }

    // Owner comes first in each pair. Being a set it drops the slot order and would merge
    // duplicates, so tests that care about either use Links or PartnersOf.
    std::set<std::pair<uint32_t, uint32_t>> Pairs()
    {
        std::set<std::pair<uint32_t, uint32_t>> pairs;
        for (const Link& link : Links())
            pairs.insert({link.owner, link.partner});
        return pairs;
    }

    // Keeps the order of the slots in the block, which the test that lowers the maximum depends
    // on.
    std::vector<uint32_t> PartnersOf(uint32_t a)
    {
        std::vector<uint32_t> partners;
        for (const Link& link : Links())
            if (link.owner == a)
                partners.push_back(link.partner);
        return partners;
    }

    // Draws the main pass into a fresh target.
    void DrawMain()
    {
        // ReadTarget fills the pixels that Channel, LitInRow and LitInColumn look at, so those
        // describe the latest read and nothing later.
        BindTarget(kLineTargetSize, kLineTargetSize);
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    std::unique_ptr<Connection> m_renderer;
};

TEST(ParticleLineConnectionRenderNodeTest, MaxLinesSettingSizesTheSearchAndTheTable)
{
    struct Case
    {
        uint32_t setting, searched, slots;
    };
    // The search is limited to 1 to 16 lines, the table to no fewer than 8 slots a particle. A
    // setting of 40 therefore searches for 16 but still gets 40 slots, and 0 behaves as 1.
    const Case cases[] = {{0, 1, 8}, {1, 1, 8}, {4, 4, 8}, {8, 8, 8}, {16, 16, 16}, {40, 16, 40}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(Connection::SearchedLinesPerParticle(c.setting), c.searched);
        EXPECT_EQ(Connection::SlotsPerParticle(c.setting), c.slots);
    }
    EXPECT_EQ(Connection::FractionToUse(1.5f), 1.0f);
    EXPECT_EQ(Connection::FractionToUse(-0.5f), 0.0f);
    EXPECT_EQ(Connection::FractionToUse(0.5f), 0.5f);
}

TEST(ParticleLineConnectionRenderNodeTest, InputsAndEnvelopesComeInTheirOrder)
{
    Connection renderer;
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(renderer.GetInputs(inputs, 16), 3);
    EXPECT_STREQ(inputs[0]->GetName(), "Bounding Box");
    EXPECT_STREQ(inputs[1]->GetName(), "Affected Centre Position");
    EXPECT_STREQ(inputs[2]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[128] = {};
    // The renderer's own 24 envelopes end the list, behind the inherited ones, so positions count
    // back from the end. Adding one to the renderer shifts the first two offsets.
    const int32_t count = renderer.GetEnvelopes(envelopes, 128);
    ASSERT_GE(count, 24);
    EXPECT_EQ(envelopes[count - 24], &renderer.m_luminanceRandomness);
    EXPECT_EQ(envelopes[count - 22], &renderer.m_particleSize);
    EXPECT_EQ(envelopes[count - 1], &renderer.m_maxZDifference);
    EXPECT_FALSE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    renderer.m_castShadows = 1;
    EXPECT_TRUE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    // Without a centre every particle is inside the sphere.
    renderer.m_affectedRadius.m_currentValue = 2.0f;
    EXPECT_EQ(renderer.GetAffectedRadius(), Connection::kUnboundedRadius);
    Scenegraph::Node centre;
    renderer.m_affectedCentre.AddNode(&centre);
    EXPECT_EQ(renderer.GetAffectedRadius(), 2.0f);
    // The input still refers to a local node that is destroyed before the renderer, so it is
    // emptied first.
    renderer.m_affectedCentre.ClearNodes();
}

TEST_F(ParticleLineConnectionRenderGLTest, EachSelectedParticleReservesItsSearchedLinesInATableOfItsSlots)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t setting, reserved, slots;
    };
    const Case cases[] = {{0, 1, 8}, {4, 4, 8}, {40, 16, 40}};
    // Spaced 2 apart, which is the width of the default grid, the five wrap into the same cell.
    // Distance alone keeps them unlinked.
    for (uint32_t i = 0; i < 5; ++i)
        Live(i * 3, float(i) * 2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        m_renderer->m_maxLinesPerParticle = c.setting;
        Update();
        EXPECT_EQ(m_renderer->GetLineTable()->m_elementCount, 64u * c.slots);
        // The counter holds reserved lines, not links found: with a setting of 40 it is 5 * 16 =
        // 80 although no pair exists. The table's size follows the system's 64 slots, however few
        // are alive.
        EXPECT_EQ(ReadBuffer<uint32_t>(m_renderer->GetLineCount())[0], 5u * c.reserved);
        EXPECT_TRUE(Pairs().empty());
    }
}

TEST_F(ParticleLineConnectionRenderGLTest, UseAmountSelectsSlotsByIndexModulo256)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSystem(512);
    for (uint32_t i = 0; i < 512; ++i)
        Live(i, float(i % 32), float(i / 32));
    struct Case
    {
        float amount;
        uint32_t count;
    };
    // The rule repeats every 256 slots. At 0.25 the indices 0 to 63 and 256 to 319 pass, which
    // makes 128 of 512. An amount of 1.5 is held to 1 and takes all.
    const Case cases[] = {{0.5f, 256}, {1.5f, 512}, {0.0f, 0}, {0.25f, 128}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.amount);
        m_renderer->m_particleUseAmount.m_currentValue = c.amount;
        Update();
        std::vector<uint32_t> selected = Selected();
        ASSERT_EQ(selected.size(), c.count);
        std::sort(selected.begin(), selected.end());
        // The count alone would also fit a wrong choice of slots, so each index is checked against
        // the rule.
        for (uint32_t index : selected)
            EXPECT_LT(float(index % 256), 256.0f * Connection::FractionToUse(c.amount)) << index;
    }
}

TEST_F(ParticleLineConnectionRenderGLTest, SelectionNeedsLifeBeyondTheStepTheMaskAndTheSphere)
{
    if (NoDevice())
        GTEST_SKIP();
    // Slots 1, 3 and 4 each break one rule and slots 0 and 2 break none. Slot 1 has exactly one
    // step left, so the comparison must be strict. Slot 3 has a material no rendered emitter uses,
    // and slot 4 lies 5 away from a centre of radius 2.
    Live(0, 0.0f);
    Live(1, 0.5f);
    m_particles[1].position.w = kTimeStep; // dies with this step
    Live(2, 1.0f);
    m_particles[2].material = 40;          // bit 8 of the high mask word
    Live(3, 1.5f);
    m_particles[3].material = 2;
    Live(4, 5.0f);                          // outside the sphere below
    ParticleGPUEmitterNode first, second;
    first.m_materialIndex = 1;
    second.m_materialIndex = 40;
    m_renderer->m_renderedEmitters.AddNode(&first);
    m_renderer->m_renderedEmitters.AddNode(&second);
    Scenegraph::Node centre;
    m_renderer->m_affectedCentre.AddNode(&centre);
    m_renderer->m_affectedRadius.m_currentValue = 2.0f;
    Update();
    std::vector<uint32_t> selected = Selected();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<uint32_t>{0, 2}));
    // The renderer belongs to the fixture and outlives these local nodes, so its inputs are
    // emptied before the nodes go.
    m_renderer->m_renderedEmitters.ClearNodes();
    m_renderer->m_affectedCentre.ClearNodes();
}

TEST_F(ParticleLineConnectionRenderGLTest, NewConnectionsTakeARandomisedLifetimeAndBothSpawnCounts)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both searches must give the same pairs and the same lifetimes. ResetState makes the second
    // run create its links anew rather than keep those of the first.
    for (bool grid : {true, false})
    {
        SCOPED_TRACE(grid);
        m_renderer->ResetState();
        m_renderer->m_useLocalityGrid = grid ? 1 : 0;
        m_renderer->m_lineConnectionLifetime.m_currentValue = 2.0f;
        Live(0, 0.0f);
        Live(1, 0.01f);
        Live(2, 0.005f, 0.005f);
        m_particles[1].position.w = 1.5f; // shortens its links
        m_particles[0].spawnCount = 0x12345;
        m_particles[1].spawnCount = 7;
        m_particles[2].spawnCount = 9;
        Update();
        const std::vector<uint32_t> selected = Selected();
        const std::vector<Link> links = Links();
        // Each pair is stored once, under the lower slot, never mirrored.
        EXPECT_EQ(Pairs(), (std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {1, 2}}));
        for (const Link& link : links)
        {
            // Repeats the shader's draw: the seed is the owner's place in the selected list times
            // 16, plus the slot in its block. The factor is 0.3 / 2^31, so a non-negative 31-bit
            // number gives f between 0.7 and 1. A lifetime of 2 thus yields 1.4 to 2 s, cut to 1.5
            // for links of slot 1.
            const auto thread = uint32_t(std::find(selected.begin(), selected.end(), link.owner) - selected.begin());
            const int32_t seed = int32_t(thread * 16 + link.slotInBlock);
            const float f = 0.7f + float(ShaderStructures::IRand(seed)) * 1.39698e-10f;
            const float life = std::min({f * 2.0f, m_particles[link.owner].position.w,
                                         m_particles[link.partner].position.w});
            EXPECT_NEAR(link.remaining, life, life * 0.001f) << link.owner << "-" << link.partner;
            EXPECT_EQ(link.initial, link.remaining);
            // Only 16 bits of a spawn count are stored, so 0x12345 is kept as 0x2345.
            EXPECT_EQ(link.ownerSpawn, m_particles[link.owner].spawnCount & 0xFFFF);
            EXPECT_EQ(link.partnerSpawn, m_particles[link.partner].spawnCount & 0xFFFF);
        }
    }
}

// A kept connection loses the step from its remaining lifetime whatever the
// distance; a respawned partner (new spawn count) ends it.
TEST_F(ParticleLineConnectionRenderGLTest, ConnectionsLastUntilARespawnOrTheirLifetimeEnds)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool respawnOwner, respawnPartner;
        float lifetime;
        bool kept;
    };
    // A new connection is not charged for the step that makes it, so even the 0.045 one exists
    // after the first update and ends in the second. A lifetime of 0.2 is drawn as at least 0.14,
    // which leaves 0.09 after the step.
    const Case cases[] = {
        {"moved apart", false, false, 100.0f, true},
        {"partner respawned", false, true, 100.0f, false},
        {"owner respawned", true, false, 100.0f, false},
        {"lifetime shorter than the step", false, false, 0.045f, false},
        {"lifetime beyond the step", false, false, 0.2f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_renderer->ResetState();
        m_renderer->m_lineConnectionLifetime.m_currentValue = c.lifetime;
        // ResetState clears the renderer's tables but not the test's particles, so both are
        // cleared between cases.
        m_particles.assign(64, Fwd::Test::TestParticle{});
        Live(10, 0.0f);
        Live(11, 0.01f);
        Update();
        const std::vector<Link> first = Links();
        ASSERT_EQ(first.size(), 1u);
        // Both move out of reach of each other, so nothing new is made.
        Live(11, 3.0f);
        m_particles[10].spawnCount += c.respawnOwner ? 1 : 0;
        m_particles[11].spawnCount += c.respawnPartner ? 1 : 0;
        Update();
        const std::vector<Link> second = Links();
        ASSERT_EQ(second.size(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            // Half floats between 32 and 64 are 1/32 apart. From 50 the step leads to 49.95, which
            // can only be stored as a neighbour such as 49.9375, hence the wide tolerance.
            EXPECT_NEAR(second[0].remaining, first[0].remaining - kTimeStep, 0.05f);
            EXPECT_EQ(second[0].initial, first[0].initial);
        }
    }
}

TEST_F(ParticleLineConnectionRenderGLTest, LoweringTheMaximumKeepsTheFirstSurvivors)
{
    if (NoDevice())
        GTEST_SKIP();
    Live(0, 0.0f);
    for (uint32_t i = 1; i <= 10; ++i)
        Live(i, 0.001f * float(i), 0.0f, 0.0f);
    Update();
    // Slot 0 is the lowest, so it owns its links to all ten others, and they sit within 0.01,
    // inside one grid cell. After the cut to 4 its block is full, so the search has no room to add
    // and the comparison sees survivors only, in their old order.
    const std::vector<uint32_t> before = PartnersOf(0);
    ASSERT_EQ(before.size(), 10u);
    m_renderer->m_maxLinesPerParticle = 4;
    Update();
    EXPECT_EQ(PartnersOf(0), std::vector<uint32_t>(before.begin(), before.begin() + 4));
}

// Holding 8, the brute-force search makes no new links; the grid's goes on
// to the maximum.
TEST_F(ParticleLineConnectionRenderGLTest, BruteForceStopsNewLinksAtEightTheGridGoesToTheMaximum)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool grid : {false, true})
    {
        SCOPED_TRACE(grid);
        m_renderer->ResetState();
        m_renderer->m_useLocalityGrid = grid ? 1 : 0;
        Live(0, 0.0f);
        for (uint32_t i = 1; i <= 12; ++i)
            Live(i, 0.001f * float(i));
        m_renderer->m_maxLinesPerParticle = 8;
        Update();
        EXPECT_EQ(PartnersOf(0).size(), 8u);
        // The setting also grows the blocks from 8 to 16 slots, so the eight links held are
        // carried into a table of another size. The 12 neighbours are fewer than the new maximum,
        // which is why the grid ends at 12.
        m_renderer->m_maxLinesPerParticle = 16;
        Update();
        EXPECT_EQ(PartnersOf(0).size(), grid ? 12u : 8u);
        m_renderer->m_maxLinesPerParticle = 16;
    }
}

// Without a box the grid spans -1..1 and wraps: x = 1.5 and x = -0.5 share
// a cell, and only the distance decides. A box four times as large puts them
// in cells far apart.
TEST_F(ParticleLineConnectionRenderGLTest, TheGridWrapsOutsideItsBoxAndTheDistanceDecides)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node box;
    box.m_worldMatrix.SetScaling(4.0f, 4.0f, 4.0f);
    struct Case
    {
        const char* name;
        bool withBox;
        float threshold;
        bool linked;
    };
    // The particles are 2 apart: beyond 0.2, within 3. The box spans -4 to 4, so its cells are
    // 8/64 = 0.125 wide and the two lie 16 cells apart, while the search looks only one cell
    // around.
    const Case cases[] = {
        {"wrapped, too far", false, 0.2f, false},
        {"wrapped, near enough", false, 3.0f, true},
        {"inside a larger box", true, 3.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_renderer->ResetState();
        m_renderer->m_boundingBox.ClearNodes();
        if (c.withBox)
            m_renderer->m_boundingBox.AddNode(&box);
        m_renderer->m_distanceThreshold.m_currentValue = c.threshold;
        Live(20, 1.5f);
        Live(21, -0.5f);
        Update();
        EXPECT_EQ(Pairs().size(), c.linked ? 1u : 0u);
    }
    // The box is local to this test, and the renderer must not keep it as an input.
    m_renderer->m_boundingBox.ClearNodes();
}

TEST_F(ParticleLineConnectionRenderGLTest, AnOwnerLeavingTheSelectionLosesOnlyTheLinksItOwns)
{
    if (NoDevice())
        GTEST_SKIP();
    Live(0, 0.0f);
    Live(1, 0.005f);
    Live(2, 0.01f);
    Update();
    ASSERT_EQ(Pairs(), (std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}, {1, 2}}));
    Scenegraph::Node centre;
    m_renderer->m_affectedCentre.AddNode(&centre);
    m_renderer->m_affectedRadius.m_currentValue = 1.0f;
    // Slot 1 leaves the sphere of radius 1 around the centre. Its own link to 2 goes because only
    // selected particles carry their blocks over. The link 0 to 1 stays: slot 0 owns it, and
    // neither the distance nor the partner's selection ends a kept link.
    Live(1, 5.0f);
    Update();
    EXPECT_EQ(Pairs(), (std::set<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 2}}));
    m_renderer->m_affectedCentre.ClearNodes();
}

TEST_F(ParticleLineConnectionRenderGLTest, LaterMotionBlurSamplesKeepTheFirstSamplesConnections)
{
    if (NoDevice())
        GTEST_SKIP();
    Live(0, 0.0f);
    Live(1, 0.01f);
    Update();
    D3D11::StructuredBuffer* table = m_renderer->GetLineTable();
    // A non-zero accumulated frame marks a later sample of the same frame. Updating again would
    // charge the connections another step, so the table must be the very same buffer.
    m_ctx.m_accumulatedFrames = 1;
    Update();
    EXPECT_EQ(m_renderer->GetLineTable(), table);
    m_ctx.m_accumulatedFrames = 0;
    Update();
    // An update reads the old table while it writes the new one, so a real update ends with a
    // different buffer.
    EXPECT_NE(m_renderer->GetLineTable(), table);
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->GetLineTable(), nullptr);
    EXPECT_EQ(m_renderer->GetSelectedList(), nullptr);
}

// Thin lines fade with the distance over the threshold; thick ones are quads
// of half width thickness / 360 with alpha 1 - u^2 across.
TEST_F(ParticleLineConnectionRenderGLTest, LinesAreDrawnFadedByDistanceAndCulledOutsideTheView)
{
    if (NoDevice())
        GTEST_SKIP();
    // The ends are a whole unit apart, 32 cells of the default grid, which its search of
    // neighbouring cells would not reach.
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 2.0f;
    Live(0, -0.5f, kRowY);
    Live(1, 0.5f, kRowY);
    // A pair wholly outside the view is culled.
    Live(2, 5.0f, kRowY);
    Live(3, 5.5f, kRowY);
    Update();
    ASSERT_EQ(Pairs().size(), 2u);
    DrawMain();
    // Columns 8 to 23 lie between the particles.
    EXPECT_GE(LitInRow(kRow), 14u);
    EXPECT_LE(LitInRow(kRow), 18u);
    // Alpha blending over black: 1 - 1.0 / 2.0001 of full.
    EXPECT_NEAR(Channel(16, kRow, 0), 0.5f * 255.0f, 6.0f);
    EXPECT_EQ(Channel(16, kRow - 3, 0), 0);

    m_renderer->m_useThickLines = 1;
    m_renderer->m_lineThickness.m_currentValue = 90.0f; // half width 0.25
    m_renderer->m_distanceThreshold.m_currentValue = 1000.0f;
    Live(0, -0.5f, 0.0f);
    Live(1, 0.5f, 0.0f);
    Update();
    DrawMain();
    uint32_t covered = 0;
    for (uint32_t y = 0; y < kLineTargetSize; ++y)
    {
        // Distance from the axis in half widths. A row centre 0.125 off gives u = 0.5 and alpha
        // 0.75, and with the distance fade of 0.999 about 191 of 255. Rows are 0.0625 high, so
        // four on each side fall within the quad.
        const float u = std::fabs(PixelY(y)) / 0.25f;
        const float expected = u < 1.0f ? (1.0f - u * u) * (1.0f - 1.0f / 1000.0001f) * 255.0f : 0.0f;
        EXPECT_NEAR(Channel(16, y, 0), expected, 3.0f) << "row " << y;
        covered += u < 1.0f ? 1 : 0;
    }
    EXPECT_EQ(LitInColumn(16), covered);
    EXPECT_EQ(LitInColumn(4) + LitInColumn(27), 0u);
}

// A line with one end outside the view is kept and drawn up to the edge.
TEST_F(ParticleLineConnectionRenderGLTest, ALineLeavingTheViewIsNotCulled)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 1000.0f;
    Live(0, -0.5f, kRowY);
    Live(1, 5.0f, kRowY);
    Update();
    ASSERT_EQ(Pairs().size(), 1u);
    DrawMain();
    // From column 8 to the right edge there are 24 pixels; one may be lost at the line's end.
    EXPECT_GE(LitInRow(kRow), 23u);
    EXPECT_GT(Channel(31, kRow, 0), 0);
    EXPECT_EQ(Channel(4, kRow, 0), 0);
}

// The grid, the culled list and the count copies go back to the cache in
// the frame that took them: from the third frame on the cache neither grows
// nor holds more than the system's buffers and the renderer's four tables.
TEST_F(ParticleLineConnectionRenderGLTest, ScratchBuffersGoBackToTheCacheEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache* cache = RenderCache();
    ASSERT_NE(cache, nullptr);
    // Counts the cache entries in use; an unlocked entry is free to be handed out again.
    auto locked = [](const D3D11::RenderTargetCache::CacheEntryList& list) {
        int32_t n = 0;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            n += list[i]->IsLocked() ? 1 : 0;
        return n;
    };
    // Taken before the first update, so later counts can be split into the system's share and the
    // renderer's.
    const int32_t systemBuffers = locked(cache->m_structuredBuffers);
    for (uint32_t i = 0; i < 8; ++i)
        Live(i, 0.001f * float(i));
    int32_t entriesAtFrame3 = 0;
    for (int frame = 1; frame <= 6; ++frame)
    {
        SCOPED_TRACE(frame);
        // Odd frames draw thick lines and even ones thin, so both ways of drawing have taken their
        // buffers before frame 3 records the size.
        m_renderer->m_useThickLines = frame % 2;
        Update();
        DrawMain();
        EXPECT_EQ(locked(cache->m_structuredBuffers), systemBuffers + 4);
        EXPECT_EQ(locked(cache->m_rawBuffers), 0);
        if (frame == 3)
            entriesAtFrame3 = cache->m_structuredBuffers.GetCount() + cache->m_rawBuffers.GetCount();
        if (frame > 3)
        {
            EXPECT_EQ(cache->m_structuredBuffers.GetCount() + cache->m_rawBuffers.GetCount(), entriesAtFrame3);
        }
    }
    m_renderer->ResetState();
    EXPECT_EQ(locked(cache->m_structuredBuffers), systemBuffers);
}

// With a render layer holding a depth target, thick lines draw into the
// layer's composite image and fade out where the scene is in front of them.
TEST_F(ParticleLineConnectionRenderGLTest, SoftThickLinesFadeAgainstTheLayersDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_useThickLines = 1;
    m_renderer->m_lineThickness.m_currentValue = 90.0f;
    m_renderer->m_distanceThreshold.m_currentValue = 1000.0f;
    Live(0, -0.5f, 0.0f);
    Live(1, 0.5f, 0.0f);
    Update();
    RenderLayer layer;
    layer.AllocateDepth(layer.m_depthStencil, kLineTargetSize, kLineTargetSize, 1, nullptr);
    layer.AllocateTarget(layer.m_compositionBuffer, kLineTargetSize, kLineTargetSize,
                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1, nullptr);
    ASSERT_NE(layer.m_depthStencil, nullptr);
    ASSERT_NE(layer.m_compositionBuffer, nullptr);
    ASSERT_NE(layer.m_depthStencil->m_texture, nullptr);
    ASSERT_TRUE(layer.m_depthStencil->m_texture->m_textureView || layer.m_depthStencil->m_texture->m_multisampleView);
    // The manager gets a pointer to a layer on the stack, so the list is cleared at the end before
    // the layer goes.
    m_manager->m_renderLayers.Add(&layer);
    // The line lies at depth 0.5: a scene at 1.0 is behind it, one at 0.25
    // in front.
    for (float sceneDepth : {1.0f, 0.25f})
    {
        SCOPED_TRACE(sceneDepth);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(layer.m_compositionBuffer->m_renderTargetView.Get(), black);
        m_context->ClearDepthStencilView(layer.m_depthStencil->m_depthStencilView.Get(),
                                         Platform::Gpu::ClearFlag::Depth, sceneDepth, 0);
        BindTarget(kLineTargetSize, kLineTargetSize);
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
        // The bound target must stay empty, as the drawing belongs in the layer. The composite
        // image then replaces m_pixels so that the same helpers read it.
        EXPECT_EQ(LitInColumn(16), 0u);
        m_pixels = Read(*layer.m_compositionBuffer->m_texture);
        if (sceneDepth > 0.5f)
            EXPECT_NEAR(Channel(16, 15, 0), 0.998f * 255.0f * (1.0f - 0.125f * 0.125f), 3.0f);
        else
            EXPECT_EQ(LitInColumn(16), 0u);
    }
    m_manager->m_renderLayers.Clear();
    layer.ReleaseTargets();
}

// A camera that hides the renderer from its second view.
class SecondViewHidingCamera : public Scenegraph::BaseCameraNode
{
public:
    using Scenegraph::BaseCameraNode::IsNodeVisible;
    // The decision rests on the view index, so the first view still draws. Overriding one
    // IsNodeVisible would hide the base class's other overloads, hence the using declaration.
    bool IsNodeVisible(const Core::BaseNode*, int32_t viewIndex) override { return viewIndex != 1; }
};

// Two views side by side: each is drawn into its viewport with its own
// matrices, unless the camera hides the renderer from it; the two eyes of a
// head-mounted camera are culled together from the first eye's view.
TEST_F(ParticleLineConnectionRenderGLTest, EachViewDrawsIntoItsViewportAndEyePairsCullTogether)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 100.0f;
    Live(0, -0.5f, kRowY);
    Live(1, 0.5f, kRowY);
    Update();
    CameraViewSet& views = m_ctx.m_viewSet;
    views.m_viewCount = 2;
    for (int32_t i = 0; i < 2; ++i)
    {
        views.m_views[i].SetIdentity();
        views.m_projections[i] = m_ctx.m_projection;
        // Each view covers half of the 32 columns at full height. The line from -0.5 to 0.5 then
        // spans 8 columns in its half, and its row stays the same.
        views.m_viewports[i] = ViewRect{float(i) * 16.0f, 0.0f, 16.0f, 32.0f, 0.0f, 1.0f};
    }
    auto litIn = [this](uint32_t from, uint32_t to) {
        uint32_t lit = 0;
        for (uint32_t x = from; x < to; ++x)
            lit += Channel(x, kRow, 0) > 0 ? 1 : 0;
        return lit;
    };
    DrawMain();
    EXPECT_GE(litIn(0, 16), 7u);
    EXPECT_GE(litIn(16, 32), 7u);

    SecondViewHidingCamera hiding;
    m_ctx.m_camera = &hiding;
    DrawMain();
    EXPECT_GE(litIn(0, 16), 7u);
    EXPECT_EQ(litIn(16, 32), 0u);

    // The first eye looks away from the line; the second sees it, but the
    // pair is culled from the first eye's view.
    views.m_views[0].SetTranslation(5.0f, 0.0f, 0.0f);
    // An ordinary camera culls each view by itself, so the second still shows the line when the
    // first does not. With the headset the same matrices leave both halves empty.
    Scenegraph::BaseCameraNode plain;
    m_ctx.m_camera = &plain;
    DrawMain();
    EXPECT_EQ(litIn(0, 16), 0u);
    EXPECT_GE(litIn(16, 32), 7u);
    HMDCameraNode headset;
    m_ctx.m_camera = &headset;
    DrawMain();
    EXPECT_EQ(litIn(0, 32), 0u);
    // The context is the fixture's and the cameras are locals, so the pointer is cleared before
    // they are destroyed.
    m_ctx.m_camera = nullptr;
    views.Reset();
}

// The second eye of a panorama camera moves the ends sideways before the
// projection.
TEST_F(ParticleLineConnectionRenderGLTest, APanoramasSecondEyeMovesTheEnds)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 100.0f;
    Live(0, -0.5f, kRowY, 5.0f);
    Live(1, 0.5f, kRowY, 5.0f);
    Update();
    PanoramaCameraNode panorama;
    // Column 4 and column 20 tell the eyes apart: the unshifted line covers 8 to 23 and so only
    // 20, the shifted one only 4.
    panorama.m_interoccularDistance.m_currentValue = 0.5f;
    panorama.m_convergenceDistance.m_currentValue = 100.0f;
    panorama.m_maxNearSeparation.m_currentValue = 1.0f;
    m_ctx.m_camera = &panorama;
    m_ctx.m_currentEye = 0;
    DrawMain();
    EXPECT_GT(Channel(20, kRow, 0), 0);
    EXPECT_EQ(Channel(4, kRow, 0), 0);
    // About half a unit to the left: columns 0 to 15.
    m_ctx.m_currentEye = 1;
    DrawMain();
    EXPECT_GT(Channel(4, kRow, 0), 0);
    EXPECT_EQ(Channel(20, kRow, 0), 0);
    m_ctx.m_camera = nullptr;
    m_ctx.m_currentEye = 0;
}

// Passes over the selected list fold past 65535 groups into y, halving x
// and doubling y, so every entry has a thread.
TEST_F(ParticleLineConnectionRenderGLTest, DispatchArgumentsFoldLargeListsIntoY)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader& shader = *m_renderer->GetBuiltInShader();
    ASSERT_NE(shader.GetTechniqueByName("GenerateDispatchCall"), nullptr);
    ASSERT_TRUE(shader.SetTechnique(shader.GetTechniqueByName("GenerateDispatchCall")));
    struct Case
    {
        uint32_t count, x, y;
    };
    // A group handles 64 entries and a part group counts as one, so 65 entries need 2. Direct3D 11
    // allows 65535 groups per dimension. For 16777216 entries there are 262144 groups, halved
    // three times to 32768 while y goes 1, 2, 4, 8. No entries give x = 0, a dispatch without
    // work.
    const Case cases[] = {{0, 0, 1}, {1, 1, 1}, {64, 1, 1}, {65, 2, 1}, {65535u * 64, 65535, 1},
                          {65536u * 64, 32768, 2}, {4194304, 32768, 2}, {16777216, 65536 / 2, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        auto count = Core::MakeRefAdopted(new D3D11::RawBuffer);
        ASSERT_TRUE(count->Create(16, true, false));
        const uint32_t words[4] = {c.count, 0, 0, 0};
        m_context->UpdateSubresource(count->m_buffer.Get(), 0, nullptr, words, 0, 0);
        auto arguments = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(arguments->Create(4, 4, false, true, nullptr));
        shader.GetParamBySemantic("PARTICLEINDEXCOUNTBUFFER")->Set(count.Get());
        SetWritable(shader, "RWDRAWCALLBUFFER", arguments.Get());
        shader.Dispatch(m_ctx, 1, 1, 1);
        // The output is unbound before it is read back, and both buffers before they are released
        // at the end of the pass, since the effect lives on.
        SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
        shader.GetParamBySemantic("PARTICLEINDEXCOUNTBUFFER")->Set(static_cast<D3D11::RawBuffer*>(nullptr));
        const std::vector<uint32_t> out = ReadBuffer<uint32_t>(arguments.Get());
        EXPECT_EQ(out[0], c.x);
        EXPECT_EQ(out[1], c.y);
        EXPECT_EQ(out[2], 1u);
        EXPECT_LE(out[0], 65535u);
        // The groups must cover every entry; the product is taken in 64 bits so that it cannot
        // wrap.
        EXPECT_GE(uint64_t(out[0]) * out[1] * 64, c.count);
    }
}

TEST_F(ParticleLineConnectionRenderGLTest, ShadowsDrawOnlyWhenCastShadowsIsOn)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 100.0f;
    Live(0, -0.5f, kRowY);
    Live(1, 0.5f, kRowY);
    Update();
    // The pass is the same both times and only the flag changes. Binding again gives the second
    // draw a fresh target.
    BindTarget(kLineTargetSize, kLineTargetSize);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    ReadTarget();
    EXPECT_EQ(LitInRow(kRow), 0u);
    m_renderer->m_castShadows = 1;
    BindTarget(kLineTargetSize, kLineTargetSize);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    ReadTarget();
    EXPECT_GE(LitInRow(kRow), 14u);
}

// The frame's own road: submission records the step and queues the jobs
// and the element; the post-lighting job updates, the element draws.
TEST_F(ParticleLineConnectionRenderGLTest, TheFrameUpdatesThroughItsJobAndDrawsThroughItsElement)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useLocalityGrid = 0;
    m_renderer->m_distanceThreshold.m_currentValue = 100.0f;
    Live(0, -0.5f, kRowY);
    Live(1, 0.5f, kRowY);
    UploadParticles();
    // The manager starts empty, so the counts of one below belong to this submission. The main
    // pass is created before submitting because the job is queued on it.
    m_manager->ResetFrame();
    RenderPass* mainPass = m_manager->GetOrCreateRenderPass(ParticleGPURenderNode::kMainPass);
    ASSERT_NE(mainPass, nullptr);
    // Differs from the fixture's 0.05, so the check below shows that submission recorded the
    // context's step.
    m_ctx.m_timeStep = 0.04f;
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_submittedTimeStep, 0.04f);
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    ASSERT_EQ(mainPass->m_preJobs.GetCount(), 1);
    ASSERT_EQ(m_manager->m_particleElements.GetCount(), 1);
    // Stage 1 comes before the job runs, as in Update, because the job needs the particle buffers.
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    mainPass->m_preJobs[0]->Execute(m_ctx, m_manager.get());
    EXPECT_EQ(Pairs().size(), 1u);
    BindTarget(kLineTargetSize, kLineTargetSize);
    auto* element = static_cast<GPUParticleRenderElement*>(m_manager->m_particleElements[0]);
    element->Draw(m_ctx, m_manager.get(), ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_GE(LitInRow(kRow), 14u);
    // Drops the queued job and element while the renderer they work for still exists; TearDown
    // destroys it next.
    m_manager->ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
