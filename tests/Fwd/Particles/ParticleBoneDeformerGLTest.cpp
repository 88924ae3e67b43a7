/*
 * Runs UpdateBones of a bone deformer node on the test device and compares the vertex buffer it
 * writes with positions worked out on the CPU. The tests alternate two helpers: Update calls the
 * node, Step runs its particle job once. The order matters: the first Update sets the system up
 * and moves nothing, Step makes the particles, and the next Update creates the rotations and moves
 * the vertices. The vertices change in place, so a test that expects the rest grid again must
 * first upload it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleDeformerTestSupport.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/TestNodes.h"

// The particle bone deformer on the software rasteriser: one particle a
// chunk (or bone), moved by a test affector a known offset, carries every
// vertex of its chunk with it; the rotations live across calls in a buffer
// as long as the bone count.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;
using Test::OffsetAffector;

constexpr uint32_t kChunks = 10;
constexpr uint32_t kVertices = 200;
const Core::Vector3 kParticleOffset(0.5f, 0.25f, -1.0f);

// Writes what the vertex pass was given: the chunk switch, the index the
// vertex read (its chunk, or its first bone), the point and bone counts.
constexpr const char* kBoneProbeEffect = R"(
uint PointCount : POINTCOUNT;
uint BoneCount : BONECOUNT;
uint UseChunks : USECHUNKS;
StructuredBuffer<uint2> BoneIndexBuffer : BONEINDEXBUFFER;
StructuredBuffer<uint> ChunkIndexBuffer : CHUNKINDEXBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
[numthreads(64, 1, 1)]
void CSNothing(uint3 id : SV_DispatchThreadID)
{
}
[numthreads(64, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= PointCount)
        return;
    const uint index = UseChunks != 0 ? ChunkIndexBuffer[id.x] : (BoneIndexBuffer[id.x].x & 0xFFFF);
    RWVertexBuffer[id.x] = float4(float(UseChunks), float(index), float(PointCount), float(BoneCount));
}
technique11 UpdateBones
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSNothing())); }
}
technique11 ApplyBoneDisplacement
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); }
}
)";

BaseShader* g_boneProbeSlot = nullptr;

// Owns the node, its affector and the GPU buffers for one test. Without a device SetUp stops early
// and m_node stays null. Returning from SetUp does not end the test, so the test bodies ask
// NoDevice themselves.
class ParticleBoneDeformerGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<ParticleBoneDeformerNode>();
        m_affector = std::make_unique<OffsetAffector>(kParticleOffset, kLongTime);
        m_node->SetEndTime(kLongTime);
        // The node is given a raw pointer while the fixture keeps ownership, so TearDown has to
        // remove the child before it destroys the affector.
        m_node->AddChild(m_affector.get());
        m_node->BuildTransformPaths(nullptr);
        m_node->m_deformerAmount.m_currentValue = 1.0f;
        m_ctx.m_timeStep = 0.1f;
        m_rest = MakeRest(kChunks);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            // Neighbouring vertices fall in different chunks. Vertex 37 is in chunk 7 at (7.2,
            // 0.1, 3.5): 37 % 7 is 2 and 37 / 20 is 1 in integer division. Its chunk rests at (7,
            // 0, 3.5), which leaves (0.2, 0.1, 0) relative to rest.
            const uint32_t c = v % kChunks;
            m_grid.push_back({float(c) + float(v % 7) * 0.1f, float(v / 20) * 0.1f, float(c) * 0.5f, 1.0f});
            m_chunkOf.push_back(c);
            // Two words a vertex, the 8-byte form. The first bone sits in the low 16 bits, and the
            // upper half is filled so that reading without the mask gives a wrong index: chunk 3
            // packs to 0x00070003.
            m_boneIndices.push_back(c | (7u << 16));
            m_boneIndices.push_back(0);
        }
        m_vertices = Make(kVertices, 16, m_grid.data(), true);
        m_chunkIndices = Make(kVertices, 4, m_chunkOf.data(), false);
    }

    void TearDown() override
    {
        if (m_node)
            m_node->RemoveChild(m_affector.get());
        DropSharedComputeEffect(m_probe, g_boneProbeSlot);
        m_affector.reset();
        m_node.reset();
        m_vertices = m_chunkIndices = m_rest = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data, bool writable)
    {
        // The new object's first reference is adopted, so the returned Ref owns it. ASSERT cannot
        // be used in a function that returns a value, hence the EXPECT.
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, writable, data));
        return buffer;
    }

    // Chunk c rests at (c, 0, c / 2).
    static Core::Ref<D3D11::StructuredBuffer> MakeRest(uint32_t count)
    {
        std::vector<Float4> rest;
        for (uint32_t c = 0; c < count; ++c)
            rest.push_back({float(c), 0.0f, float(c) * 0.5f, 1.0f});
        return Make(count, 16, rest.data(), false);
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Puts the undeformed grid back over the whole buffer; without it an earlier deformation would
    // still be in the vertices that a later check compares with m_grid.
    void ResetVertices() { m_context->UpdateSubresource(m_vertices->m_buffer.Get(), 0, nullptr, m_grid.data(), 0, 0); }

    // The element count of rest is what the node takes as the bone count. A null indices keeps the
    // binding of the call before.
    void Update(D3D11::StructuredBuffer* rest, D3D11::StructuredBuffer* indices)
    {
        m_node->UpdateBones(m_ctx, rest, m_vertices.Get(), indices, nullptr);
    }

    // Runs the particle job once, then moves its clock on by 0.1. The tests call it after an
    // Update, never first.
    void Step()
    {
        ParticleGPUPreRender& job = *m_node->m_preRenderJob;
        job.m_updateShader = m_node->GetUpdateShader();
        job.Execute(m_ctx, nullptr);
        job.m_localTime += m_ctx.m_timeStep;
    }

    // Swaps the node's effect for the probe, whose techniques bear the names UpdateBones runs.
    // CSNothing leaves the rotations alone and CSProbe overwrites the vertices with what was
    // bound. It belongs after Step, since a call without particles leaves the vertices untouched.
    void UseProbe()
    {
        m_probe = TakeSharedComputeEffect(g_boneProbeSlot, "BoneDeformerProbe", kBoneProbeEffect, nullptr);
        ASSERT_EQ(m_probe->GetLastError(), "");
        m_node->m_activeShader = m_probe.Get();
    }

    std::unique_ptr<ParticleBoneDeformerNode> m_node;
    std::unique_ptr<OffsetAffector> m_affector;
    Core::Ref<D3D11::StructuredBuffer> m_vertices, m_chunkIndices, m_rest;
    Core::Ref<BaseShader> m_probe;
    std::vector<Float4> m_grid;
    std::vector<uint32_t> m_chunkOf, m_boneIndices;
    RenderContext m_ctx;
};

TEST_F(ParticleBoneDeformerGLTest, TheNodeIsAParticleSystemWithItsOwnCopyOfTheEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_node->GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"UpdateBones", "ApplyBoneDisplacement"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
    EXPECT_EQ(m_node->GetNodeTypeId(), 3u * 401u * 1693u);
    ASSERT_EQ(m_node->m_emitters.GetCount(), 1);
    EXPECT_EQ(m_node->m_emitters[0], m_node->GetDeformerEmitter());
    for (const char* name : {"Deformer Amount", "Deformer Velocity Amount", "Rotation Velocity Amount",
                             "Rotation Randomess", "Sub-Bone Separation Start", "Sub-Bone Separation Randomess"})
        EXPECT_NE(m_node->GetEnvelope(name), nullptr) << name;
    EXPECT_NE(m_node->GetInput("Mapping"), nullptr);
    EXPECT_NE(m_node->GetInput("Weight Image"), nullptr);
}

TEST_F(ParticleBoneDeformerGLTest, TenChunksAskForSixtyFourSlotsAndMoveTheirVerticesFromTheNextCall)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_prerollTime.m_currentValue = 3.0f;
    Update(m_rest.Get(), m_chunkIndices.Get());
    // Every call sets the preroll it needs.
    EXPECT_EQ(m_node->m_prerollTime.m_currentValue, 0.0001f);
    // Ten chunks do not get ten slots: the request is rounded up to 64, and the test with 100
    // bones sees 128.
    EXPECT_EQ(m_node->GetRequestedSlots(), 64u);
    EXPECT_EQ(m_node->GetRotationBuffer(), nullptr);
    std::vector<Float4> got = Read<Float4>(m_vertices.Get());
    EXPECT_EQ(got[37].x, m_grid[37].x);

    Step();
    m_node->m_prerollTime.m_currentValue = 3.0f;
    Update(m_rest.Get(), m_chunkIndices.Get());
    EXPECT_EQ(m_node->m_prerollTime.m_currentValue, 0.0001f);
    ASSERT_NE(m_node->GetRotationBuffer(), nullptr);
    EXPECT_EQ(m_node->GetRotationBuffer()->m_elementCount, kChunks);
    // Without rotation velocity the chunks keep the identity, and every
    // vertex moves with its chunk's particle by the offset.
    for (const Float4& q : Read<Float4>(m_node->GetRotationBuffer()))
    {
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.w, 1.0f);
    }
    const std::vector<Float4> particles = Read<Float4>(m_node->m_preRenderJob->m_buffers.m_positionLife);
    got = Read<Float4>(m_vertices.Get());
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        SCOPED_TRACE(v);
        const uint32_t c = m_chunkOf[v];
        // The CPU form: rest-relative vertex carried to the particle.
        const float rest[3] = {float(c), 0.0f, float(c) * 0.5f};
        // Vertex 37: its particle has moved from 7 to 7.5, and 7.5 + (7.2 - 7) gives 7.7.
        EXPECT_NEAR(got[v].x, particles[c].x + (m_grid[v].x - rest[0]), 1e-5f);
        EXPECT_NEAR(got[v].y, particles[c].y + (m_grid[v].y - rest[1]), 1e-5f);
        EXPECT_NEAR(got[v].z, particles[c].z + (m_grid[v].z - rest[2]), 1e-5f);
        // The checks above would also hold for particles that never left their rest positions;
        // these tie the result to the affector's offset, 7.2 + 0.5 = 7.7 for vertex 37.
        EXPECT_NEAR(got[v].x, m_grid[v].x + kParticleOffset.x, 1e-5f);
        EXPECT_NEAR(got[v].z, m_grid[v].z + kParticleOffset.z, 1e-5f);
    }
}

// The element size of the index buffer makes the choice: 4 bytes mean chunks, 8 bytes mean bones.
// Wherever a case passes indices, it sets m_sourceMode to the opposite kind.
TEST_F(ParticleBoneDeformerGLTest, FourByteIndicesSelectChunksWhateverTheSourceMode)
{
    if (NoDevice())
        GTEST_SKIP();
    Update(m_rest.Get(), m_chunkIndices.Get());
    Step();
    UseProbe();
    auto bones = Make(kVertices, 8, m_boneIndices.data(), false);
    struct Case
    {
        int32_t sourceMode;
        D3D11::StructuredBuffer* indices;
        float chunks;
    };
    // The order counts: the third case passes no indices and expects the bone binding left by the
    // second, and the fourth shows that the switch back to chunks works.
    const Case cases[] = {{ParticleBoneDeformerNode::kMeshBones, m_chunkIndices.Get(), 1.0f},
                          {ParticleBoneDeformerNode::kMeshChunks, bones.Get(), 0.0f},
                          // Without indices the last binding holds.
                          {ParticleBoneDeformerNode::kMeshChunks, nullptr, 0.0f},
                          {ParticleBoneDeformerNode::kMeshBones, m_chunkIndices.Get(), 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunks);
        m_node->m_sourceMode = c.sourceMode;
        Update(m_rest.Get(), c.indices);
        const std::vector<Float4> got = Read<Float4>(m_vertices.Get());
        // Vertex 13 belongs to chunk 3, so the chunk cases read (1, 3, 200, 10) and the bone cases
        // (0, 3, 200, 10), where 0x00070003 is masked to 3.
        EXPECT_EQ(got[13].x, c.chunks);
        EXPECT_EQ(got[13].y, float(m_chunkOf[13]));
        EXPECT_EQ(got[13].z, float(kVertices));
        EXPECT_EQ(got[13].w, float(kChunks));
    }
}

TEST_F(ParticleBoneDeformerGLTest, ANewBoneCountRestartsAndLeavesThatCallUndeformed)
{
    if (NoDevice())
        GTEST_SKIP();
    Update(m_rest.Get(), m_chunkIndices.Get());
    Step();
    Update(m_rest.Get(), m_chunkIndices.Get());
    ASSERT_NE(m_node->GetRotationBuffer(), nullptr);
    // Ten to twenty bones stay within 64 slots, and the rotations follow
    // the bone count.
    auto twenty = MakeRest(20);
    // Still 64 slots, so nothing restarts: the rotation buffer is there after this same call, now
    // with 20 elements.
    Update(twenty.Get(), m_chunkIndices.Get());
    EXPECT_EQ(m_node->GetRequestedSlots(), 64u);
    ASSERT_NE(m_node->GetRotationBuffer(), nullptr);
    EXPECT_EQ(m_node->GetRotationBuffer()->m_elementCount, 20u);
    // As a switch from bones to chunks does: 100 rest positions restart the
    // system with 128 slots and move nothing in that call.
    ResetVertices();
    auto hundred = MakeRest(100);
    Update(hundred.Get(), m_chunkIndices.Get());
    EXPECT_EQ(m_node->GetRequestedSlots(), 128u);
    EXPECT_EQ(m_node->GetRotationBuffer(), nullptr);
    const std::vector<Float4> got = Read<Float4>(m_vertices.Get());
    for (uint32_t v = 0; v < kVertices; ++v)
        EXPECT_EQ(got[v].x, m_grid[v].x) << v;
}

// ResetState gives up the rotations and the particle positions together, so the node has to go
// through the same Update, Step, Update sequence as a new one.
TEST_F(ParticleBoneDeformerGLTest, ResetStateDropsTheRotationsAndReentryStartsFromIdentity)
{
    if (NoDevice())
        GTEST_SKIP();
    Update(m_rest.Get(), m_chunkIndices.Get());
    Step();
    Update(m_rest.Get(), m_chunkIndices.Get());
    ASSERT_NE(m_node->GetRotationBuffer(), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->GetRotationBuffer(), nullptr);
    EXPECT_EQ(m_node->m_preRenderJob->m_buffers.m_positionLife, nullptr);
    // Back in range: the particles are made again before the rotations.
    ResetVertices();
    Update(m_rest.Get(), m_chunkIndices.Get());
    EXPECT_EQ(m_node->GetRotationBuffer(), nullptr);
    Step();
    Update(m_rest.Get(), m_chunkIndices.Get());
    ASSERT_NE(m_node->GetRotationBuffer(), nullptr);
    for (const Float4& q : Read<Float4>(m_node->GetRotationBuffer()))
        EXPECT_EQ(q.w, 1.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
