/*
 * Drives the deformer by hand through a fixture that owns the node, its affector and the vertex
 * buffer. The first ApplyDisplacement call sizes the particle system, one Step emits and moves the
 * particles, and later calls write that movement into the vertices in place, so tests that look
 * for moved vertices need that order. Expected values come from Reference, which redoes the
 * arithmetic on particles read back from the GPU. UseProbe swaps in a small kernel that writes out
 * its own inputs instead. The settings test at the end needs no device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Particles/ParticleDeformerTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Objects/MappingNode.h"
#include "Scenegraph/TestNodes.h"

// The particle mesh deformer on the software rasteriser: a 40 x 25 grid of
// vertices becomes a particle system whose test affector moves every
// particle by a known offset, and the deformer writes that movement back
// into the vertices as a CPU reference of its kernel does.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;

constexpr uint32_t kColumns = 40;
constexpr uint32_t kRows = 25;
// 40 x 25 gives 1000 vertices, on purpose not a multiple of the 64 threads in a group: the system
// has to round up to 1024 slots, and the last group is only partly used.
constexpr uint32_t kGridVertices = kColumns * kRows;
constexpr float kOffset[3] = {0.25f, -0.5f, 1.0f};

// Stands in for the deformer's kernel and writes what it was given:
// the weight-map index (its bits), the point count, the thread's group and
// the mapping switch and type (enabled x 16 + type).
constexpr const char* kProbeEffect = R"(
uint PointCount : POINTCOUNT;
int WeightmapIndex : WEIGHTMAPINDEX;
int MappingEnabled : MAPPINGENABLED;
int MappingType : MAPPINGTYPE;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
[numthreads(64, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID)
{
    if (id.x >= PointCount)
        return;
    RWVertexBuffer[id.x] = float4(asfloat(WeightmapIndex), float(PointCount), float(group.x),
                                  float(MappingEnabled * 16 + MappingType) + PositionLifeBuffer[0].w * 0.0);
}
technique11 ApplyDisplacement
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); }
}
)";

// Filled by UseProbe and emptied in TearDown, so a compiled probe is not carried from one test
// into the next.
BaseShader* g_probeSlot = nullptr;
using Test::OffsetAffector;

class ParticleMeshDeformerGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base class sets up the device, so it comes first. Without a device the early return
        // leaves m_node null, which TearDown checks.
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<ParticleMeshDeformerNode>();
        m_affector =
            std::make_unique<OffsetAffector>(Core::Vector3(kOffset[0], kOffset[1], kOffset[2]), kLongTime);
        m_node->SetEndTime(kLongTime);
        // The node gets a plain pointer while the fixture keeps ownership, hence the RemoveChild
        // in TearDown. The transform paths are built after this, when the child is already in
        // place.
        m_node->AddChild(m_affector.get());
        m_node->BuildTransformPaths(nullptr);
        m_node->m_deformerAmount.m_currentValue = 1.0f;
        m_ctx.m_timeStep = 0.1f;
        std::vector<Float4> grid(kGridVertices);
        // Vertex v sits at column v mod 40 and row v / 40, a tenth of a unit apart: vertex 517 is
        // column 37, row 12, at (3.7, 1.2, 0).
        for (uint32_t v = 0; v < kGridVertices; ++v)
            grid[v] = {float(v % kColumns) * 0.1f, float(v / kColumns) * 0.1f, 0.0f, 1.0f};
        m_grid = grid;
        m_vertices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // Sixteen bytes are one Float4. The fourth argument is true for the vertex buffers the
        // deformer writes and false for the weight lists it only reads.
        ASSERT_TRUE(m_vertices->Create(kGridVertices, 16, false, true, grid.data()));
    }

    void TearDown() override
    {
        // The affector is unlinked while both objects still exist; destroying it first would leave
        // the node with a dangling child pointer.
        if (m_node)
            m_node->RemoveChild(m_affector.get());
        // Must come before the base TearDown, while the device that the effect was made on is
        // still there.
        DropSharedComputeEffect(m_probe, g_probeSlot);
        m_affector.reset();
        m_node.reset();
        m_vertices = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // The deformer writes in place, so without this a second Apply would start from vertices that
    // had already been moved, and Reference, which starts from m_grid, would no longer match.
    void ResetVertices() { m_context->UpdateSubresource(m_vertices->m_buffer.Get(), 0, nullptr, m_grid.data(), 0, 0); }

    void Apply() { m_node->ApplyDisplacement(m_ctx, m_vertices.Get(), nullptr, nullptr, nullptr); }

    // One step of the system, as its pre-render job runs it each frame.
    void Step()
    {
        // The job is dereferenced without a check, so callers apply once before they step. Its
        // local time advances after the run: the first step runs at the job's initial time, the
        // next one 0.1 s later.
        ParticleGPUPreRender& job = *m_node->m_preRenderJob;
        job.m_updateShader = m_node->GetUpdateShader();
        job.Execute(m_ctx, nullptr);
        job.m_localTime += m_ctx.m_timeStep;
    }

    // The first call sizes the system; one step emits and moves the
    // particles.
    void StartSystem()
    {
        Apply();
        ASSERT_EQ(m_node->GetRequestedSlots(), 1024u);
        Step();
    }

    // The kernel's arithmetic on the CPU, from the particles as they are,
    // each vertex weighed by its weight.
    std::vector<Float4> Reference(float amount, float velocity, const std::vector<float>& weights = {})
    {
        // The result starts from the untouched grid, so it matches the GPU only if the vertices
        // were at rest before the Apply being checked.
        const ParticleBufferSet& buffers = m_node->m_preRenderJob->m_buffers;
        // Slot v belongs to vertex v. The buffer has 1024 slots, and the loop leaves the last 24
        // alone because no vertex goes with them.
        const std::vector<Float4> particles = Read<Float4>(buffers.m_positionLife);
        const std::vector<Float4> motion = Read<Float4>(buffers.m_motion);
        std::vector<Float4> out = m_grid;
        for (uint32_t v = 0; v < kGridVertices; ++v)
        {
            // The w component is the remaining life. A dead or empty slot leaves its vertex where
            // it was instead of pulling it towards a stale position.
            if (particles[v].w <= 0.0f)
                continue;
            const float w = weights.empty() ? 1.0f : weights[v];
            // Amount 1, velocity 0 and weight 1 put the vertex exactly on its particle; weight 0.5
            // takes it half way. The velocity part is added on top, and the weight scales both.
            out[v].x += ((particles[v].x - out[v].x) * amount + motion[v].x * velocity) * w;
            out[v].y += ((particles[v].y - out[v].y) * amount + motion[v].y * velocity) * w;
            out[v].z += ((particles[v].z - out[v].z) * amount + motion[v].z * velocity) * w;
        }
        return out;
    }

    void ExpectVertices(const std::vector<Float4>& expected)
    {
        const std::vector<Float4> got = Read<Float4>(m_vertices.Get());
        // Fatal, because the loop below indexes both vectors up to the grid size.
        ASSERT_EQ(got.size(), expected.size());
        for (uint32_t v = 0; v < kGridVertices; ++v)
        {
            SCOPED_TRACE(v);
            // The GPU and CPU may round differently, so positions get a small tolerance. The w
            // component is not part of the movement and has to come through unchanged, so it is
            // compared exactly.
            EXPECT_NEAR(got[v].x, expected[v].x, 1e-5f);
            EXPECT_NEAR(got[v].y, expected[v].y, 1e-5f);
            EXPECT_NEAR(got[v].z, expected[v].z, 1e-5f);
            EXPECT_EQ(got[v].w, expected[v].w);
        }
    }

    void UseProbe()
    {
        // An empty error text means the probe compiled. Its technique carries the name
        // ApplyDisplacement, like the one in the node's own effect, so it can take that effect's
        // place. Both users start the system first, with the real effect still active.
        m_probe = TakeSharedComputeEffect(g_probeSlot, "MeshDeformerProbe", kProbeEffect, nullptr);
        ASSERT_EQ(m_probe->GetLastError(), "");
        m_node->m_activeShader = m_probe.Get();
    }

    std::unique_ptr<ParticleMeshDeformerNode> m_node;
    std::unique_ptr<OffsetAffector> m_affector;
    Core::Ref<D3D11::StructuredBuffer> m_vertices;
    Core::Ref<BaseShader> m_probe;
    // The rest positions on the CPU, used both to restore the vertex buffer and as the start of
    // each reference.
    std::vector<Float4> m_grid;
    RenderContext m_ctx;
};

TEST_F(ParticleMeshDeformerGLTest, TheEffectHasItsThreeTechniquesAndTheNodeIsAParticleSystem)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_node->GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"ApplyDisplacement", "UpdateBones", "ApplyBoneDisplacement"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
    EXPECT_EQ(m_node->GetNodeTypeId(), 3u * 401u * 1439u);
    EXPECT_EQ(m_node->m_activeShader, effect);
    // The built-in emitter is the system's emitter, on the node's times.
    ASSERT_EQ(m_node->m_emitters.GetCount(), 1);
    EXPECT_EQ(m_node->m_emitters[0], m_node->GetDeformerEmitter());
    // SetUp gives the end time to the node alone, so finding it on the emitter shows that the node
    // passes its times on.
    EXPECT_EQ(m_node->GetDeformerEmitter()->m_endTime, kLongTime);
    EXPECT_NE(m_node->GetInput("Mapping"), nullptr);
    EXPECT_NE(m_node->GetInput("Weight Image"), nullptr);
    // Compared by address: the names must lead to the very members whose current values the other
    // tests set directly.
    EXPECT_EQ(m_node->GetEnvelope("Deformer Amount"), &m_node->m_deformerAmount);
    EXPECT_EQ(m_node->GetEnvelope("Deformer Velocity Amount"), &m_node->m_deformerVelocityAmount);
    EXPECT_NE(m_node->GetEnvelope("Preroll Time"), nullptr);
}

TEST_F(ParticleMeshDeformerGLTest, TheFirstCallSizesTheSystemAndTheNextMovesTheVerticesByTheirParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    Apply();
    EXPECT_EQ(m_node->GetRequestedSlots(), 1024u);
    // No particle has been emitted yet, so the sizing call must leave the grid as it was.
    ExpectVertices(m_grid);
    Step();
    // A single call in total: the step ran the affector once and the Apply before it did not.
    EXPECT_EQ(m_affector->m_calls, 1);
    struct Case
    {
        float amount;
        float velocity;
    };
    // Full movement, no movement, and a blend in which the position and velocity terms both count.
    for (const Case& c : {Case{1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.5f, 0.5f}})
    {
        SCOPED_TRACE(c.amount);
        ResetVertices();
        m_node->m_deformerAmount.m_currentValue = c.amount;
        m_node->m_deformerVelocityAmount.m_currentValue = c.velocity;
        const std::vector<Float4> expected = Reference(c.amount, c.velocity);
        Apply();
        ExpectVertices(expected);
        // A check that does not lean on Reference: vertex 517 has to go from x 3.7 to 3.95 and
        // from z 0 to 1, the affector's own offset.
        if (c.amount == 1.0f && c.velocity == 0.0f)
        {
            // The whole offset, and nothing at all with amount 0.
            const std::vector<Float4> got = Read<Float4>(m_vertices.Get());
            EXPECT_NEAR(got[517].x, m_grid[517].x + kOffset[0], 1e-5f);
            EXPECT_NEAR(got[517].z, m_grid[517].z + kOffset[2], 1e-5f);
        }
        if (c.amount == 0.0f)
            ExpectVertices(m_grid);
    }
    // Repeated calls with the same vertex count must not resize the system.
    EXPECT_EQ(m_node->GetRequestedSlots(), 1024u);
}

TEST_F(ParticleMeshDeformerGLTest, TheChosenWeightMapWeighsTheMovementOfEachVertex)
{
    if (NoDevice())
        GTEST_SKIP();
    StartSystem();
    // Map 0 weighs vertex v (v mod 4) / 4; map 1 (never chosen) weighs all 1;
    // every fifth vertex has no entry in map 0 and stays.
    struct Entry
    {
        uint32_t map;
        float weight;
    };
    std::vector<uint32_t> lists;
    std::vector<Entry> values;
    std::vector<float> weights(kGridVertices);
    for (uint32_t v = 0; v < kGridVertices; ++v)
    {
        // Two words a vertex: how many entries it has and where they start. The start is taken
        // before the entries are appended, so vertices 0, 1 and 2 get (1, 0), (2, 1) and (2, 3).
        lists.push_back(v % 5 == 0 ? 1u : 2u);
        lists.push_back(uint32_t(values.size()));
        // Map 1 is stored ahead of map 0, so taking a vertex's first entry without comparing the
        // map number would give weight 1 and fail.
        values.push_back({1, 1.0f});
        if (v % 5 != 0)
            values.push_back({0, float(v % 4) / 4.0f});
        weights[v] = v % 5 == 0 ? 0.0f : float(v % 4) / 4.0f;
    }
    auto listBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto valueBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(listBuffer->Create(kGridVertices, 8, false, false, lists.data()));
    ASSERT_TRUE(valueBuffer->Create(uint32_t(values.size()), 8, false, false, values.data()));
    ObjectDeformContext& deform = m_ctx.m_objectDeformContext;
    deform.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot] = listBuffer.Get();
    deform.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot] = valueBuffer.Get();
    // The index counts from one because 0 means "<None>", so 1 chooses the entries stored as map
    // 0.
    m_node->m_weightMapIndex = 1;
    const std::vector<Float4> expected = Reference(1.0f, 0.0f, weights);
    Apply();
    ExpectVertices(expected);
    // The context belongs to the fixture and outlives the two local buffers, so its slots are
    // emptied before they go.
    deform.Reset();
}

TEST_F(ParticleMeshDeformerGLTest, TheKernelIsGivenTheVertexCountSixteenGroupsAndTheWeightMapIndex)
{
    if (NoDevice())
        GTEST_SKIP();
    StartSystem();
    UseProbe();
    // Without a wrapper no weight map is chosen (-1); "<None>" sends 0.
    for (int32_t index : {-1, 0, 2})
    {
        SCOPED_TRACE(index);
        m_node->m_weightMapIndex = index;
        Apply();
        const std::vector<Float4> got = Read<Float4>(m_vertices.Get());
        int32_t sent = 0;
        // The probe passes the index as raw bits. Those of -1 form a NaN, which compares unequal
        // to everything, so the bits are copied back into an integer first.
        std::memcpy(&sent, &got[kGridVertices - 1].x, 4);
        EXPECT_EQ(sent, index);
        EXPECT_EQ(got[kGridVertices - 1].y, 1000.0f);
        EXPECT_EQ(got[0].z, 0.0f);
        // Vertex 999 lies in group 999 / 64 = 15, the sixteenth group, which starts at thread 960.
        EXPECT_EQ(got[kGridVertices - 1].z, 15.0f);
    }
}

TEST_F(ParticleMeshDeformerGLTest, TheLastActiveMappingNodeWinsAndNoneDisablesMapping)
{
    if (NoDevice())
        GTEST_SKIP();
    StartSystem();
    UseProbe();
    Scenegraph::MappingNode planar, spherical, notMapping;
    planar.m_mappingType = Scenegraph::MappingNode::Planar;
    spherical.m_mappingType = Scenegraph::MappingNode::Spherical;
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&planar),
                                       static_cast<Scenegraph::BaseNode*>(&spherical)})
        node->SetEndTime(kLongTime);
    m_ctx.m_sceneTime = 5.0f;
    // The probe writes the same w to every vertex, so any one of them would do. The 16 keeps
    // "enabled" apart from "disabled" even for a mapping type of 0.
    auto sent = [&] {
        Apply();
        return Read<Float4>(m_vertices.Get())[3].w;
    };
    EXPECT_EQ(sent(), 0.0f);
    m_node->m_mappingInput.AddNode(&planar);
    m_node->m_mappingInput.AddNode(&spherical);
    EXPECT_EQ(sent(), 16.0f + float(Scenegraph::MappingNode::Spherical));
    EXPECT_EQ(m_ctx.m_surface.m_mappingType, int32_t(Scenegraph::MappingNode::Spherical));
    // The later one out of its time range: the earlier one binds.
    spherical.SetStartTime(1000);
    EXPECT_EQ(sent(), 16.0f + float(Scenegraph::MappingNode::Planar));
    // Neither in range.
    planar.SetStartTime(1000);
    EXPECT_EQ(sent(), 0.0f);
    // The mapping nodes are locals and the deformer outlives them, so the links are cut here.
    m_node->m_mappingInput.ClearNodes();
}

TEST_F(ParticleMeshDeformerGLTest, TheParticleWorldIsCapturedOnlyAtTheFirstRenderOfAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Matrix first, second;
    first.m[3][0] = 2.0f;
    second.m[3][1] = -3.0f;
    m_node->m_worldMatrix = first;
    // One entry in the instance list marks the first render of a frame. The second entry added
    // below makes the next submit a later render of the same frame.
    m_node->m_instanceIndices.Add(0);
    m_node->SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(m_node->GetParticleWorld().m[3][0], 2.0f);
    m_node->m_worldMatrix = second;
    m_node->m_instanceIndices.Add(1);
    m_node->SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(m_node->GetParticleWorld().m[3][0], 2.0f);
    // The second matrix moves along y alone, so a zero here shows that nothing of it leaked in.
    EXPECT_EQ(m_node->GetParticleWorld().m[3][1], 0.0f);
    // The next frame's first render takes the new one.
    m_node->m_instanceIndices.Clear();
    m_node->m_instanceIndices.Add(0);
    m_node->SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(m_node->GetParticleWorld().m[3][1], -3.0f);
}

TEST_F(ParticleMeshDeformerGLTest, AVertexCountChangeRestartsAndMovesNothingInThatCall)
{
    if (NoDevice())
        GTEST_SKIP();
    StartSystem();
    auto smaller = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // The first 100 grid vertices in a buffer of their own: 100 vertices need 128 slots, so the
    // system has to be sized again.
    ASSERT_TRUE(smaller->Create(100, 16, false, true, m_grid.data()));
    m_node->ApplyDisplacement(m_ctx, smaller.Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(m_node->GetRequestedSlots(), 128u);
    const std::vector<Float4> got = Read<Float4>(smaller.Get());
    for (uint32_t v = 0; v < 100; ++v)
        EXPECT_EQ(got[v].x, m_grid[v].x) << v;
    // Without vertices nothing happens at all.
    m_node->ApplyDisplacement(m_ctx, nullptr, nullptr, nullptr, nullptr);
    // A null buffer must not be taken for a count of zero, which would resize the system.
    EXPECT_EQ(m_node->GetRequestedSlots(), 128u);
}

TEST(ParticleMeshDeformerSettings, AfterSubdivisionRunsAfterItsLevelOnlyFromLevelOne)
{
    struct Case
    {
        int32_t after;
        int32_t level;
        int32_t assigned;
    };
    // With the switch off the level is ignored (0, 3 gives 0). With it on, level 0 still assigns
    // 0, and from 1 upwards the level is passed on as it is. The stored level itself is never
    // altered.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 3, 0}, Case{1, 0, 0}, Case{1, 1, 1}, Case{1, 100, 100}})
    {
        ParticleMeshDeformerNode node;
        node.m_applyAfterSubdivision = c.after;
        node.m_subdivisionLevel = c.level;
        EXPECT_EQ(node.GetAssignedSubdivisionLevel(), c.assigned) << c.after << " " << c.level;
        EXPECT_EQ(node.GetSubdivisionLevel(), c.level);
    }
    EXPECT_EQ(ParticleMeshDeformerNode().m_weightMapIndex, -1);
    // 1000 rounds up to 1024, while 64 already fits and must not gain another group.
    EXPECT_EQ(ParticleMeshDeformerNode::SlotsFor(1000), 1024u);
    EXPECT_EQ(ParticleMeshDeformerNode::SlotsFor(64), 64u);
}

} // namespace
} // namespace Halvenmark::Fwd
