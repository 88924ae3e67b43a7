/*
 * Runs the meshing particle generator and the procedural emitter on a test device and reads their
 * buffers back to compare them with plain CPU arithmetic. The fixture builds a small node tree
 * (root, emitter, sphere); a test then either calls Generate and decodes the packed cell entries,
 * or calls EmitOnce and examines the live particle slots. Cells come from a 16, 64, 256 refinement
 * of the cube -1..1, and GenerateOnCpu repeats that refinement to predict the counts. Tests that
 * swap nodes or link local ones undo this before they end, because the nodes refer to each other
 * by raw pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Particles/ParticleSimulationTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The procedural emitter and its meshing particle generator on the software
// rasteriser: the emission cells of a sphere against a CPU evaluation of the
// same distance function, and the particles born in them.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::HalfToFloat;
using Test::kStep;

// Twice the emitter's own limit of 128 set in SetUp, so a live count of 128 shows that limit at
// work and not a full buffer.
constexpr uint32_t kProceduralSystemCapacity = 256;
// Coverage is minus the distance times this, clamped to 0..1, so at 10 it is full from a depth of
// 0.1 below the surface.
constexpr float kScale = 10.0f;
// One finest cell of the cube -1..1: 2/256 on each axis.
constexpr float kFinestCell = 2.0f / 256.0f;

// Uniform scale with the translation in row 3. The translation is not scaled: Scaled(0.25f, -0.5f,
// 0.5f, 0.0f) puts the centre at (-0.5, 0.5, 0).
Core::Matrix Scaled(float s, float x = 0.0f, float y = 0.0f, float z = 0.0f)
{
    Core::Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

struct Entry
{
    uint32_t x, y, z, density;
};

// One byte per field, x lowest and density highest: 0xFF787878 gives x = y = z = 120 and density
// 255. A byte is just enough for the 256 finest cells of an axis.
Entry Unpack(uint32_t e)
{
    return {e & 0xff, (e >> 8) & 0xff, (e >> 16) & 0xff, e >> 24};
}

class ParticleProceduralEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Without a device the node pointers stay null, which is why each test that uses them asks
        // NoDevice() first and TearDown checks them.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUProceduralEmitterNode>();
        m_sphere = std::make_unique<MeshingPrimitiveNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_sphere->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        m_emitter->AddChild(m_sphere.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(kProceduralSystemCapacity);
        // Set by hand because the tests call Execute on the job directly.
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // The unit sphere primitive scaled to the radius, in the world
        // transform the scene's update would form (no update runs here).
        m_sphere->m_primitiveType = MeshingPrimitiveNode::kSphere;
        m_sphere->m_worldMatrix = Scaled(m_radius);
        // The rate is far above the limit so that a single step reaches 128 particles and the
        // limit alone decides the count. With both randomness values at zero, life and velocity
        // can be compared exactly.
        m_emitter->m_maxParticleCount.m_currentValue = 128.0f;
        m_emitter->m_emissionRate.m_currentValue = 10000.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_ctx.m_timeStep = kStep;
    }

    void TearDown() override
    {
        // Children are detached while both ends still exist, since AddChild was given raw pointers
        // and the unique_ptrs here own the nodes. The base class is torn down last, after the
        // nodes have gone.
        if (m_emitter)
            m_emitter->RemoveChild(m_sphere.get());
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_sphere.reset();
        m_root.reset();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // Runs exactly one simulation step from time zero after a reset, so what the buffers hold
    // afterwards is the first emission. Change the emitter, its graph or its links before this
    // call.
    void EmitOnce()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    // The generator's stored entries.
    std::vector<Entry> Entries(MeshingParticleGeneratorNode& generator)
    {
        std::vector<Entry> entries;
        // No cell buffer counts as an empty list, so callers can test for emptiness without
        // looking at the buffer first.
        if (!generator.GetEmissionCells())
            return entries;
        const uint32_t count = Read<uint32_t>(generator.GetEmissionCellCount())[0];
        const std::vector<uint32_t> all = Read<uint32_t>(generator.GetEmissionCells());
        // The stored count is bounded by the buffer size as well, so a count larger than the
        // buffer cannot cause a read past its end.
        for (uint32_t i = 0; i < count && i < all.size(); ++i)
            entries.push_back(Unpack(all[i]));
        return entries;
    }

    // A slot is live while its remaining life, kept in w of the position buffer, is above zero.
    // The result holds slot indices, which address the other particle buffers too.
    std::vector<uint32_t> LiveSlots()
    {
        const std::vector<Float4> all = Read<Float4>(Buffers().m_positionLife);
        std::vector<uint32_t> slots;
        for (uint32_t i = 0; i < all.size(); ++i)
            if (all[i].w > 0.0f)
                slots.push_back(i);
        return slots;
    }

    float m_radius = 0.6f;
    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUProceduralEmitterNode> m_emitter;
    std::unique_ptr<MeshingPrimitiveNode> m_sphere;
    RenderContext m_ctx;
};

// The sphere's signed distance at a point of the cube.
float SphereDistance(float x, float y, float z, float radius)
{
    // Negative inside, zero on the surface, positive outside.
    return std::sqrt(x * x + y * y + z * z) - radius;
}

// Maps a cell index to the middle of that cell in -1..1: cell 8 of 16 gives 8.5 / 16 * 2 - 1 =
// 0.0625. The half step keeps the result off the cube's faces.
float CellCentre(uint32_t c, uint32_t cells)
{
    return (float(c) + 0.5f) / float(cells) * 2.0f - 1.0f;
}

TEST_F(ParticleProceduralEmitterGLTest, TheEffectsHaveEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"IncrementEmissionCounter", "EmitParticles"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    ASSERT_NE(generator.GetTemplateShader(), nullptr);
    EXPECT_EQ(generator.GetTemplateShader()->GetLastError(), "");
    // The generated shader is built from the graph, so one Generate has to run before there is a
    // compiled shader to ask for.
    generator.Generate(m_ctx, Core::Matrix(), kScale, m_emitter.get());
    BaseShader* generated = generator.m_generatedShader.GetCompiledShader();
    ASSERT_NE(generated, nullptr);
    for (const char* name :
         {"GenerateDistanceFieldLevel0", "GenerateDistanceFieldLevelN", "GenerateDistanceFieldLevelLast"})
        EXPECT_NE(generated->GetTechniqueByName(name), nullptr) << name;
    EXPECT_NE(generator.m_generatedShader.GetSourceText().find("USE_GENERATED_SHADER"), std::string::npos);
}

TEST_F(ParticleProceduralEmitterGLTest, TheEntriesMatchACpuEvaluationOfTheSphere)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    generator.Generate(m_ctx, Core::Matrix(), kScale, m_emitter.get());
    const std::vector<Entry> entries = Entries(generator);
    ASSERT_FALSE(entries.empty());
    uint32_t coarse = 0, level1 = 0, finest = 0;
    std::set<uint32_t> seen;
    for (const Entry& e : entries)
    {
        // Density is left out of the key, so the same cell listed by two levels fails here even if
        // the densities differ.
        const uint32_t key = e.x | (e.y << 8) | (e.z << 16);
        EXPECT_TRUE(seen.insert(key).second) << "listed twice: " << e.x << " " << e.y << " " << e.z;
        // A coarser cell is listed by the finest index at its middle: 16 * c + 8 for the 16-cell
        // grid and 4 * c + 2 for the 64-cell grid. The two patterns cannot overlap, as 16 * c + 8
        // is divisible by 4. Coarse cell 7 is listed as 120. Only full density can mark a cell
        // proved inside, hence the test for 255.
        if (e.x % 16 == 8 && e.y % 16 == 8 && e.z % 16 == 8 && e.density == 255)
        {
            // A coarse cell proved inside: its whole cell is inside, and it
            // is never on the grid's outer faces.
            ++coarse;
            const uint32_t cx = e.x / 16, cy = e.y / 16, cz = e.z / 16;
            EXPECT_TRUE(cx > 0 && cy > 0 && cz > 0 && cx < 15 && cy < 15 && cz < 15);
            EXPECT_LT(SphereDistance(CellCentre(cx, 16), CellCentre(cy, 16), CellCentre(cz, 16), m_radius), 0.0f);
        }
        else if (e.x % 4 == 2 && e.y % 4 == 2 && e.z % 4 == 2 && e.density == 255)
        {
            ++level1;
            EXPECT_LT(SphereDistance(CellCentre(e.x / 4, 64), CellCentre(e.y / 4, 64), CellCentre(e.z / 4, 64),
                                     m_radius),
                      0.0f);
        }
        else
        {
            // A finest cell: its density is its centre's coverage.
            ++finest;
            // Example: a centre 0.05 below the surface has d = -0.05, alpha 0.5 and a density of
            // floor(127.5) = 127. The tolerance of 1 absorbs rounding differences between the GPU
            // and the CPU, and 0.099 leaves the same room below the 0.1 threshold.
            const float d = SphereDistance(CellCentre(e.x, 256), CellCentre(e.y, 256), CellCentre(e.z, 256), m_radius);
            const float alpha = std::clamp(-d * kScale, 0.0f, 1.0f);
            EXPECT_GT(alpha, 0.099f);
            EXPECT_NEAR(float(e.density), std::floor(alpha * 255.0f), 1.0f) << e.x << " " << e.y << " " << e.z;
        }
    }
    // The middle coarse cell lies well inside: one entry, not 4096.
    EXPECT_EQ(seen.count(120u | (120u << 8) | (120u << 16)), 1u);
    // Looks at one slice through coarse cell 7, which spans 112 to 127. 121 leaves 9 over 16 and 1
    // over 4, so only a finest entry could have that z, and there must be none.
    for (uint32_t x = 112; x < 128; ++x)
        for (uint32_t y = 112; y < 128; ++y)
            EXPECT_EQ(seen.count(x | (y << 8) | (121u << 16)), 0u);
    EXPECT_GT(coarse, 0u);
    EXPECT_GT(level1, 0u);
    EXPECT_GT(finest, 0u);
    // Inside regions are listed coarsely: fewer entries than the finest
    // cells inside the sphere.
    const float inside = 4.0f / 3.0f * 3.14159265f * m_radius * m_radius * m_radius;
    // For radius 0.6 the volume is about 0.905, or some 1.9 million finest cells, so the list must
    // stay below roughly 1.42 million entries.
    EXPECT_LT(float(entries.size()), 0.75f * inside / (kFinestCell * kFinestCell * kFinestCell));
}

TEST_F(ParticleProceduralEmitterGLTest, AShapeOverTheWholeGridIsRefinedOnItsOuterFaces)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sphere->m_primitiveType = MeshingPrimitiveNode::kBox;
    // The box reaches past the cube on every side, so distance alone would prove every coarse cell
    // inside. Only the rule for the grid's outer faces can still force a refinement.
    m_sphere->m_worldMatrix = Scaled(3.0f);
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    generator.Generate(m_ctx, Core::Matrix(), kScale, m_emitter.get());
    const std::vector<Entry> entries = Entries(generator);
    ASSERT_FALSE(entries.empty());
    for (const Entry& e : entries)
    {
        // Density need not be tested here. Refined finest cells lie in the outermost level-1
        // layer, so one of their coordinates is 0 to 3 or 252 to 255, and none of these leaves 8
        // over 16.
        const bool coarse = e.x % 16 == 8 && e.y % 16 == 8 && e.z % 16 == 8;
        if (coarse)
        {
            const uint32_t c[3] = {e.x / 16, e.y / 16, e.z / 16};
            for (uint32_t v : c)
                EXPECT_TRUE(v > 0 && v < 15) << e.x << " " << e.y << " " << e.z;
        }
    }
    // The outer face cells are refined down to the finest level.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.x == 0 && e.y == 0; }));
}

// The generator's three levels on the CPU for a sphere at the origin with
// the identity grid: the boundary cells each level lists and the emission
// entries of all three.
struct CpuGeneration
{
    uint32_t level0 = 0, level1 = 0, emissions = 0;
};

// Walks the same three levels as the generator. A cell proved inside adds one emission, a cell
// proved empty is dropped, and the rest go on a list whose members are split into 4 x 4 x 4
// children. The last level has no list: each child is decided by its centre alone. The thresholds
// belong to the comparison with the GPU count, so changing one here shifts the expected numbers.
CpuGeneration GenerateOnCpu(float radius, float scale)
{
    const auto coverage = [scale](float d) { return std::clamp(-d * scale, 0.0f, 1.0f); };
    const auto distance = [radius](const uint32_t c[3], uint32_t cells) {
        return SphereDistance(CellCentre(c[0], cells), CellCentre(c[1], cells), CellCentre(c[2], cells), radius);
    };
    // Cells touching the grid's faces are never accepted as inside at the first two levels,
    // however deep in the shape they are.
    const auto onEdge = [](const uint32_t c[3], uint32_t cells) {
        return std::any_of(c, c + 3, [cells](uint32_t v) { return v == 0 || v == cells - 1; });
    };
    const auto range = [&](float d, uint32_t cells, float& lo, float& hi) {
        // A cell is 2 / cells wide, so its half diagonal is sqrt(3) / cells; the factor 1.2 widens
        // that. A distance changes by no more than the distance moved, so d - r and d + r bound it
        // over the whole cell. For 16 cells r is about 0.13, and with a scale of 10 a cell counts
        // as inside once its centre is about 0.23 deep.
        const float r = std::sqrt(3.0f) * 1.2f / float(cells);
        lo = std::min(coverage(d - r), coverage(d + r));
        hi = std::max(coverage(d - r), coverage(d + r));
    };
    CpuGeneration out;
    std::vector<std::array<uint32_t, 3>> level0, level1;
    float lo, hi;
    for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                const uint32_t c[3] = {x, y, z};
                range(distance(c, 16), 16, lo, hi);
                if (lo > 0.99995f && !onEdge(c, 16))
                    ++out.emissions;
                else if (hi >= 0.00005f)
                    level0.push_back({x, y, z});
            }
    for (const auto& parent : level0)
        for (uint32_t t = 0; t < 64; ++t)
        {
            // Splits t into a child offset with x running fastest: t = 27 gives 3, 2, 1, because 3
            // + 2 * 4 + 1 * 16 = 27.
            const uint32_t c[3] = {parent[0] * 4 + t % 4, parent[1] * 4 + t / 4 % 4, parent[2] * 4 + t / 16};
            range(distance(c, 64), 64, lo, hi);
            const bool inside = lo > 0.9999f && !onEdge(c, 64);
            if (inside || hi < 0.00001f)
                out.emissions += lo > 0.99995f && !onEdge(c, 64) ? 1 : 0;
            else
                level1.push_back({c[0], c[1], c[2]});
        }
    for (const auto& parent : level1)
        for (uint32_t t = 0; t < 64; ++t)
        {
            const uint32_t c[3] = {parent[0] * 4 + t % 4, parent[1] * 4 + t / 4 % 4, parent[2] * 4 + t / 16};
            // No range is taken here, so a finest cell that the surface crosses counts if the
            // coverage at its centre is above 0.1.
            out.emissions += coverage(distance(c, 256)) > 0.1f ? 1 : 0;
        }
    out.level0 = uint32_t(level0.size());
    out.level1 = uint32_t(level1.size());
    return out;
}

TEST_F(ParticleProceduralEmitterGLTest, TheLastLevelReachesCellsPastOneDispatchAxisOfGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    // A wide sphere with a soft edge keeps most of its level-1 cells
    // unproved, so the last level runs more groups than one axis holds.
    constexpr float kRadius = 0.95f, kSoftScale = 1.0f;
    constexpr uint32_t kOneAxisOfGroups = 65535;
    m_sphere->m_worldMatrix = Scaled(kRadius);
    // With a scale of 1 the coverage equals the depth, which is at most 0.95 at the centre. No
    // cell can therefore reach the inside threshold, and every cell that is not empty is refined
    // to the last level.
    const CpuGeneration expected = GenerateOnCpu(kRadius, kSoftScale);
    // Guards the test's own premise: at least 98302 level-1 cells, clearly more than 65535 groups
    // can serve at one group a cell.
    ASSERT_GT(expected.level1, kOneAxisOfGroups + kOneAxisOfGroups / 2);
    // One axis of groups could at most add 64 entries a group.
    ASSERT_GT(expected.emissions, kOneAxisOfGroups * 64u + 400000u);
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    // The prediction must fit the buffer, or its capacity and not the dispatch would decide the
    // result.
    ASSERT_LT(expected.emissions, generator.GetEmissionCellCapacity());
    generator.Generate(m_ctx, Core::Matrix(), kSoftScale, m_emitter.get());
    ASSERT_NE(generator.GetEmissionCellCount(), nullptr);
    const uint32_t count = Read<uint32_t>(generator.GetEmissionCellCount())[0];
    // Cells whose centres sit on a threshold may round either way.
    EXPECT_NEAR(double(count), double(expected.emissions), 0.0005 * double(expected.emissions));
}

TEST_F(ParticleProceduralEmitterGLTest, ASmallDistanceScaleIsRaised)
{
    // Values below 0.001, negative ones included, become 0.001; larger ones pass unchanged. This
    // part needs no device, so the test returns below instead of reporting a skip.
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::EffectiveAlphaDistanceScale(0.0005f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::EffectiveAlphaDistanceScale(0.001f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::EffectiveAlphaDistanceScale(-3.0f), 0.001f);
    EXPECT_FLOAT_EQ(MeshingParticleGeneratorNode::EffectiveAlphaDistanceScale(10.0f), 10.0f);
    if (NoDevice())
        return;
    // On the GPU both give the same cells.
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    generator.Generate(m_ctx, Core::Matrix(), 0.0005f, m_emitter.get());
    // Taken before the next Generate, since Entries reads back the generator's current buffers.
    const size_t low = Entries(generator).size();
    generator.Generate(m_ctx, Core::Matrix(), 0.001f, m_emitter.get());
    EXPECT_EQ(Entries(generator).size(), low);
}

TEST_F(ParticleProceduralEmitterGLTest, LightingSamplesAreAtLeastTwo)
{
    struct Case
    {
        int32_t requested, expected;
    };
    // Covers zero, a negative request and both sides of the minimum. The function is static, so it
    // runs without a device.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{4, 4}, Case{-1, 2}})
        EXPECT_EQ(ParticleGPUProceduralEmitterNode::LightingSamples(c.requested), c.expected) << c.requested;
}

TEST_F(ParticleProceduralEmitterGLTest, ParticlesLieInsideTheSphereWithTheirCellsDensity)
{
    if (NoDevice())
        GTEST_SKIP();
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 128u);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const std::vector<Float4> emission = Read<Float4>(Buffers().m_emissionPosition);
    const std::vector<Float4> velocity = Read<Float4>(Buffers().m_velocityTime);
    const std::vector<uint32_t> colours = Read<uint32_t>(Buffers().m_colour);
    const std::vector<uint32_t> normals = Read<uint32_t>(Buffers().m_normal);
    const std::vector<ShaderStructures::ParticlePropertiesElement> properties =
        Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    // A particle sits in its entry's finest cell, whose corner is the
    // listed point: inside the sphere grown by one cell's diagonal.
    const float slack = kFinestCell * std::sqrt(3.0f);
    for (uint32_t i : live)
    {
        const Float4& p = positions[i];
        EXPECT_LE(SphereDistance(p.x, p.y, p.z, m_radius), slack) << "slot " << i;
        // Life randomness is zero, so every particle has the same life, and right after the first
        // step the remaining life still equals the value stored beside the velocity.
        EXPECT_FLOAT_EQ(p.w, 5.0f);
        EXPECT_EQ(emission[i].x, p.x);
        EXPECT_EQ(emission[i].w, p.w);
        EXPECT_EQ(velocity[i].x, 0.0f);
        EXPECT_EQ(velocity[i].w, 5.0f);
        // A listed finest cell has a coverage above 0.1: a density of at
        // least 25 of 255.
        const float alpha = HalfToFloat(colours[2 * i + 1] >> 16);
        EXPECT_GE(alpha, 24.9f / 255.0f);
        EXPECT_LE(alpha, 1.0f);
        EXPECT_EQ(HalfToFloat(colours[2 * i] & 0xffff), 1.0f);
        // Same packing as the colour: this is the third component of the normal.
        EXPECT_EQ(HalfToFloat(normals[2 * i + 1] & 0xffff), 1.0f);
        EXPECT_EQ(properties[i].m_materialIndex, m_emitter->m_materialIndex);
        EXPECT_EQ(properties[i].m_lineIndex, 0xFFFFFFFFu);
        EXPECT_EQ(properties[i].m_spawnCount, 1u);
    }
}

TEST_F(ParticleProceduralEmitterGLTest, TheBoundingBoxAndTheEmitterPlaceTheShape)
{
    if (NoDevice())
        GTEST_SKIP();
    // The shape is evaluated in the cube -1..1 mapped by the box's world
    // transform: here x from -0.5 to 1.5, cutting the sphere at x = -0.5.
    // The emitter's transform then moves the particles.
    Scenegraph::Node box;
    box.m_worldMatrix = Scaled(1.0f, 0.5f, 0.0f, 0.0f);
    m_emitter->m_boundingBox.AddNode(&box);
    m_emitter->m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
    EmitOnce();
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 128u);
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const float slack = kFinestCell * std::sqrt(3.0f);
    float lowestX = 1.0f;
    for (uint32_t i : live)
    {
        const Float4& p = positions[i];
        // The emitter's shift of 3 is taken off again, because the shape itself is measured before
        // the emitter's transform applies.
        EXPECT_LE(SphereDistance(p.x, p.y - 3.0f, p.z, m_radius), slack) << "slot " << i;
        lowestX = std::min(lowestX, p.x);
    }
    EXPECT_GE(lowestX, -0.5f);
    // The sphere alone would reach -0.6. The lower bound shows the cut at the box's face, and this
    // upper one that particles do come close to it, so the box has not shifted the shape itself.
    EXPECT_LT(lowestX, -0.3f);
    m_emitter->m_boundingBox.RemoveNode(&box);
}

TEST_F(ParticleProceduralEmitterGLTest, ALinkedRootsGraphReplacesTheEmittersOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingBaseRootNode root;
    MeshingPrimitiveNode box;
    box.m_primitiveType = MeshingPrimitiveNode::kBox;
    box.SetEndTime(100000);
    box.m_worldMatrix = Scaled(0.25f, -0.5f, 0.5f, 0.0f);
    root.AddChild(&box);
    // The sphere is still a child of the emitter, so particles found only in the box show that the
    // linked root takes precedence.
    m_emitter->m_proceduralRoot.AddNode(&root);
    EXPECT_EQ(m_emitter->ChooseGraphRoot(), &root);
    EmitOnce();
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    // The box is checked axis by axis, so one cell's width is enough here instead of its diagonal;
    // the extra percent is for float rounding.
    const float slack = kFinestCell * 1.01f;
    const std::vector<uint32_t> live = LiveSlots();
    ASSERT_EQ(live.size(), 128u);
    for (uint32_t i : live)
    {
        const Float4& p = positions[i];
        EXPECT_LE(std::fabs(p.x + 0.5f), 0.25f + slack);
        EXPECT_LE(std::fabs(p.y - 0.5f), 0.25f + slack);
        EXPECT_LE(std::fabs(p.z), 0.25f + slack);
    }
    // A switched-off root leaves the shape to the emitter's own children.
    root.m_enabled = 0;
    EXPECT_EQ(m_emitter->ChooseGraphRoot(), m_emitter.get());
    // Both nodes are locals, so the link and the child are removed before they go out of scope.
    m_emitter->m_proceduralRoot.RemoveNode(&root);
    root.RemoveChild(&box);
}

TEST_F(ParticleProceduralEmitterGLTest, NoShapeEmitsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // In the sphere's place a meshing node of no shape kind: the graph
    // measures nothing.
    m_emitter->RemoveChild(m_sphere.get());
    MeshingBaseNode bare;
    bare.SetEndTime(100000);
    m_emitter->AddChild(&bare);
    EmitOnce();
    EXPECT_TRUE(LiveSlots().empty());
    m_emitter->RemoveChild(&bare);
    // Puts the sphere back, so that TearDown finds the tree as SetUp built it.
    m_emitter->AddChild(m_sphere.get());
}

TEST_F(ParticleProceduralEmitterGLTest, AStoredShaderIsRestoredWithoutACompile)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingParticleGeneratorNode& generator = m_emitter->GetGenerator();
    generator.Generate(m_ctx, Core::Matrix(), kScale, m_emitter.get());
    const size_t expected = Entries(generator).size();
    const std::vector<uint8_t>* bytes = generator.m_generatedShader.GetCompiledBytes();
    ASSERT_NE(bytes, nullptr);
    // A copy, used as the key for the load below and still needed for the comparison at the end.
    const std::string text = generator.m_generatedShader.GetSourceText();

    // A second emitter with the same graph, as a loaded project has it.
    ParticleGPUProceduralEmitterNode loaded;
    MeshingPrimitiveNode sphere;
    sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere.SetEndTime(100000);
    sphere.m_worldMatrix = m_sphere->m_worldMatrix;
    loaded.AddChild(&sphere);
    MeshingParticleGeneratorNode& restored = loaded.GetGenerator();
    const uint8_t garbage[] = {1, 2, 3, 4};
    // Matching text with unusable bytes must be refused, and the refusal must not stop the valid
    // load that follows.
    EXPECT_FALSE(restored.LoadCompiledProceduralShader(text.c_str(), garbage, sizeof(garbage)));
    ASSERT_TRUE(restored.LoadCompiledProceduralShader(text.c_str(), bytes->data(), uint32_t(bytes->size())));
    BaseShader* shader = restored.m_generatedShader.GetCompiledShader();
    ASSERT_NE(shader, nullptr);
    // The same text keeps the current shader.
    EXPECT_TRUE(restored.LoadCompiledProceduralShader(text.c_str(), bytes->data(), uint32_t(bytes->size())));
    EXPECT_EQ(restored.m_generatedShader.GetCompiledShader(), shader);
    // The graph yields the same text as the loaded shader, so Generate has to keep that shader;
    // the unchanged pointer shows that nothing was replaced. This holds only while this sphere
    // matches the fixture's.
    restored.Generate(m_ctx, Core::Matrix(), kScale, &loaded);
    EXPECT_EQ(restored.m_generatedShader.GetCompiledShader(), shader);
    EXPECT_EQ(Entries(restored).size(), expected);
    // Another graph compiles its own.
    sphere.m_primitiveType = MeshingPrimitiveNode::kBox;
    // The primitive type is part of the generated text, so the restored shader no longer fits the
    // graph.
    restored.Generate(m_ctx, Core::Matrix(), kScale, &loaded);
    EXPECT_NE(restored.m_generatedShader.GetSourceText(), text);
    // The sphere was declared after the emitter and is destroyed first, so it must be detached by
    // then.
    loaded.RemoveChild(&sphere);
}

} // namespace
} // namespace Halvenmark::Fwd
