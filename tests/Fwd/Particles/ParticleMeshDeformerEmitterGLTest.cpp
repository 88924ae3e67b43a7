/*
 * Steps a small particle system by hand and compares the buffers it leaves on the GPU with values
 * worked out on the CPU. The fixture builds a root node with one emitter child, and its helpers
 * turn formula-made vertices, a chain of connections and weight lists into structured buffers that
 * SetSource hands to the emitter. Connection lengths and weights can be read straight after that
 * call, whereas particles need a further Step. Tests that look at particles therefore go through
 * reset, step, supply, step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/BufferFloat2.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The mesh-deformer emitter inside a particle system's steps on the
// software rasteriser: one particle a vertex in the vertex's slot, the rest
// lengths and weights of the mesh connections, and pinned vertices held to
// the emitter's transform.

namespace Halvenmark::Fwd {
namespace {

using Test::Float2;
using Test::Float4;

// The birth test uses 40 and 100 vertices to fall on either side of this, so a change here has to
// keep one count below it and one above.
constexpr uint32_t kDeformerSystemCapacity = 64;
// Tested as a bit inside m_materialIndex of a particle's properties, which therefore carries more
// than the material number for pinned vertices.
constexpr uint32_t kHoldToParent = 0x200;

// Copied as raw bytes into a buffer of 8-byte elements, so the size and the order of the two
// fields must stay as they are.
struct WeightEntry
{
    // Counted from 0, while the index given to SetSource is one higher: 1 selects map 0, and 0
    // selects no map.
    uint32_t m_weightmapIndex;
    float m_weight;
};

// A closed formula lets each test work out the expected position again from the slot number alone.
// Vertex 4 is (4, 2, -1), and x = v keeps the vertices distinct.
Float4 Vertex(uint32_t v)
{
    return {float(v), float(v % 7) * 0.5f, -float(v % 3), 1.0f};
}

// p x m, as the programs transform a point.
Float4 Transform(const Float4& p, const Core::Matrix& m)
{
    // w stays 0 and the input's w is taken as 1, so only x, y and z of the result may be compared.
    Float4 out{};
    float* o = &out.x;
    for (int c = 0; c < 3; ++c)
        o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return out;
}

// The translation sits in row 3 and is added after the scale, so it is not scaled itself. With (2,
// 1, -3, 0.5), vertex 4 at (4, 2, -1) lands on (9, 1, -1.5).
Core::Matrix Placement(float scale, float x, float y, float z)
{
    Core::Matrix m;
    m.SetScaling(scale, scale, scale);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

class ParticleMeshDeformerEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Without a device this returns before the nodes exist, which leaves m_root and m_emitter null
    // for the test body and TearDown.
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUMeshDeformerEmitterNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        // This has to come before any use of m_preRenderJob, through which the shader, the local
        // time and the buffers are reached from here on.
        m_root->CreateRenderJobs(kDeformerSystemCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_ctx.m_timeStep = 0.1f;
    }

    // The order matters: the context lets go of the weight buffers before they are released, the
    // child is detached before it is destroyed, and the GPU objects go before the base class tears
    // down.
    void TearDown() override
    {
        m_ctx.m_objectDeformContext.Reset();
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
        m_vertices = m_offsetCounts = m_indices = m_lists = m_values = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // The new buffer's first reference is adopted, not added to. A failed Create is only recorded
    // and the buffer is still returned, since gtest's fatal assertions cannot be used in a
    // function that returns a value.
    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // T may be narrower than one particle's data: colours and normals are read as uint32_t and
    // give two words a slot, at s * 2 and s * 2 + 1.
    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Returned by reference to the job's own set, so each call shows what the latest step left
    // there.
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    void MakeVertices(uint32_t count)
    {
        std::vector<Float4> vertices(count);
        for (uint32_t v = 0; v < count; ++v)
            vertices[v] = Vertex(v);
        m_vertices = Make(count, 16, vertices.data());
    }

    // Vertex v joins v + 1 and v + 2 (those that exist).
    void MakeChain(uint32_t count)
    {
        // Each vertex gets a pair (first index, count), and a connection is stored once, at its
        // lower vertex. Six vertices give the pairs (0,2) (2,2) (4,2) (6,2) (8,1) (9,0) over nine
        // indices; the last vertex owns none.
        std::vector<uint32_t> offsetCounts, indices;
        for (uint32_t v = 0; v < count; ++v)
        {
            offsetCounts.push_back(uint32_t(indices.size()));
            uint32_t joined = 0;
            for (uint32_t n = v + 1; n <= v + 2 && n < count; ++n, ++joined)
                indices.push_back(n);
            offsetCounts.push_back(joined);
        }
        m_offsetCounts = Make(count, 8, offsetCounts.data());
        m_indices = Make(uint32_t(indices.size()), 4, indices.data());
        // Kept on the CPU so that the length test can walk the same pairs as the GPU.
        m_chainIndices = indices;
        m_chainOffsetCounts = offsetCounts;
    }

    // Per vertex its entries (map, weight); placed in the context's object
    // deform buffers.
    void MakeWeightMaps(const std::vector<std::vector<WeightEntry>>& perVertex)
    {
        // The pairs here are (count, first value), the reverse of the order in MakeChain. An empty
        // vertex after three single entries gets (0, 3), and the next one starts at 3 as well.
        std::vector<uint32_t> lists;
        std::vector<WeightEntry> values;
        for (const auto& entries : perVertex)
        {
            lists.push_back(uint32_t(entries.size()));
            lists.push_back(uint32_t(values.size()));
            values.insert(values.end(), entries.begin(), entries.end());
        }
        // Keeps the value buffer from having zero elements. No list refers to this entry, because
        // every count is 0 when it is added.
        if (values.empty())
            values.push_back({99, 0.0f});
        m_lists = Make(uint32_t(perVertex.size()), 8, lists.data());
        m_values = Make(uint32_t(values.size()), 8, values.data());
        m_ctx.m_objectDeformContext.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot] = m_lists.Get();
        m_ctx.m_objectDeformContext.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot] = m_values.Get();
    }

    // Without connections both the pair buffer and the index buffer are passed as null, whatever
    // MakeChain has built.
    void SetSource(int32_t weightmapIndex, bool connections = true)
    {
        m_emitter->SetMeshSource(m_ctx, m_vertices.Get(), connections ? m_offsetCounts.Get() : nullptr,
                                 connections ? m_indices.Get() : nullptr, weightmapIndex, Core::Matrix());
    }

    // One step of 0.1 s.
    void Step()
    {
        // Executes at the current time and advances afterwards, so the first step after the time
        // is set to 0 runs at exactly 0.
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        m_root->m_preRenderJob->m_localTime += m_ctx.m_timeStep;
    }

    // A reset gives the emitter's copies back, as the system's reset does,
    // so the deformer supplies its mesh after it.
    void ResetThenSupply(int32_t weightmapIndex, bool connections = true)
    {
        // The first Step carries out the reset before SetSource runs. Callers need one more Step
        // afterwards before they read particles.
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        Step();
        SetSource(weightmapIndex, connections);
    }

    // The root gets its child as a raw pointer while both are owned here, hence the explicit
    // RemoveChild in TearDown.
    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUMeshDeformerEmitterNode> m_emitter;
    Core::Ref<D3D11::StructuredBuffer> m_vertices, m_offsetCounts, m_indices, m_lists, m_values;
    std::vector<uint32_t> m_chainIndices, m_chainOffsetCounts;
    RenderContext m_ctx;
};

TEST_F(ParticleMeshDeformerEmitterGLTest, TheEffectHasItsTechniquesAndOnlyPassTwoRunsIt)
{
    // Returning early from SetUp does not stop the body, which would go on to dereference a null
    // m_emitter.
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique :
         {"GenerateMeshEmitterParticles", "GenerateAffectorVelocities", "GenerateConnectionLengths"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
    EXPECT_TRUE(m_emitter->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId));
    // Testing against the product asks for a factor 3 on top of the parent's id: if that id were
    // 6, then 12 would fail and 18 would pass.
    EXPECT_EQ(m_emitter->GetNodeTypeId() % (3 * ParticleGPUEmitterNode::m_nodeTypeId), 0u);
    for (int32_t pass : {0, 1, 2, 3})
        EXPECT_EQ(m_emitter->RunsInPass(pass), pass == 2) << pass;
}

TEST_F(ParticleMeshDeformerEmitterGLTest, EachVertexIsBornInItsOwnSlotAndVerticesPastTheCapacityGetNone)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Matrix placement = Placement(2.0f, 1.0f, -3.0f, 0.5f);
    // With 40 vertices, slots 40 to 63 must stay dead; with 100, all 64 slots are filled and
    // vertices 64 to 99 have nowhere to go.
    for (uint32_t vertices : {40u, 100u})
    {
        SCOPED_TRACE(vertices);
        MakeVertices(vertices);
        m_emitter->m_localTransform = placement;
        ResetThenSupply(0, false);
        Step();
        const auto positions = Read<Float4>(Buffers().m_positionLife);
        const auto velocities = Read<Float4>(Buffers().m_velocityTime);
        const auto colours = Read<uint32_t>(Buffers().m_colour);
        const auto normals = Read<uint32_t>(Buffers().m_normal);
        const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
        ASSERT_EQ(positions.size(), kDeformerSystemCapacity);
        for (uint32_t s = 0; s < kDeformerSystemCapacity; ++s)
        {
            SCOPED_TRACE(s);
            if (s >= vertices)
            {
                EXPECT_LE(positions[s].w, 0.0f);
                continue;
            }
            const Float4 expected = Transform(Vertex(s), placement);
            EXPECT_NEAR(positions[s].x, expected.x, 1e-5f);
            EXPECT_NEAR(positions[s].y, expected.y, 1e-5f);
            EXPECT_NEAR(positions[s].z, expected.z, 1e-5f);
            // The exact comparison also shows that no step time has been taken off at birth:
            // floats near a million are 0.0625 apart, so losing 0.1 would read as 999999.875.
            EXPECT_EQ(positions[s].w, 1000000.0f);
            EXPECT_EQ(velocities[s].x, 0.0f);
            EXPECT_EQ(velocities[s].w, 1000000.0f);
            EXPECT_EQ(colours[s * 2], 0x3C003C00u);
            EXPECT_EQ(colours[s * 2 + 1], 0x3C003C00u);
            EXPECT_EQ(normals[s * 2], 0u);
            EXPECT_EQ(normals[s * 2 + 1], 0x3C003C00u);
            // Comparing the whole word means that no flag such as kHoldToParent may have been
            // added when there are no connections.
            EXPECT_EQ(properties[s].m_materialIndex, m_emitter->m_materialIndex);
            EXPECT_EQ(properties[s].m_lineIndex, 0xFFFFFFFFu);
            EXPECT_EQ(properties[s].m_spawnCount, 1u);
        }
        // Without connections nothing is weighed and the system gets none.
        EXPECT_EQ(m_emitter->GetAffectorWeights(), nullptr);
        EXPECT_EQ(Buffers().m_constraintLengths, nullptr);
        EXPECT_EQ(Buffers().m_constraints, nullptr);
    }
}

TEST_F(ParticleMeshDeformerEmitterGLTest, ConnectionLengthsAndWeightsFollowTheChosenWeightMap)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kVertices = 6;
    MakeVertices(kVertices);
    MakeChain(kVertices);
    // Map 0 and map 1; vertex 3 is missing from map 1, vertex 4 twice in it
    // (the last entry counts), vertex 5 above 1.
    MakeWeightMaps({{{0, 0.3f}, {1, 0.6f}},
                    {{1, 0.005f}},
                    {{0, 0.9f}, {1, 0.25f}},
                    {{0, 0.7f}},
                    {{1, 0.1f}, {1, 0.4f}},
                    {{1, 3.0f}}});
    // Lengths are measured after this matrix: vertices 0 and 1 are 1.5 apart in the mesh, so their
    // connection must come out as 4.5.
    m_ctx.m_worldMatrix = Placement(3.0f, 0.0f, 0.0f, 0.0f);
    const struct
    {
        // Index 0 uses no map and weighs everything 1; index n reads map n - 1, and a vertex
        // without an entry there gets 0. Index 7 asks for map 6, which no vertex has, so the whole
        // row is 0.
        int32_t index;
        std::vector<float> weights;
    } cases[] = {
        {0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {1, {0.3f, 0.0f, 0.9f, 0.7f, 0.0f, 0.0f}},
        {2, {0.6f, 0.005f, 0.25f, 0.0f, 0.4f, 1.0f}},
        {7, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        // No Step follows, because the lengths and weights are already worked out when the mesh is
        // supplied.
        SetSource(c.index);
        ASSERT_NE(m_emitter->GetConnectionLengths(), nullptr);
        ASSERT_NE(m_emitter->GetAffectorWeights(), nullptr);
        const auto weights = Read<float>(m_emitter->GetAffectorWeights());
        const auto lengths = Read<Float2>(m_emitter->GetConnectionLengths());
        ASSERT_EQ(weights.size(), kVertices);
        ASSERT_EQ(lengths.size(), m_chainIndices.size());
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            SCOPED_TRACE(v);
            EXPECT_FLOAT_EQ(weights[v], c.weights[v]);
            const Float4 p = Transform(Vertex(v), m_ctx.m_worldMatrix);
            for (uint32_t k = 0; k < m_chainOffsetCounts[v * 2 + 1]; ++k)
            {
                const uint32_t j = m_chainOffsetCounts[v * 2] + k;
                const Float4 q = Transform(Vertex(m_chainIndices[j]), m_ctx.m_worldMatrix);
                const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                          (p.z - q.z) * (p.z - q.z));
                EXPECT_NEAR(lengths[j].x, d, 1e-4f);
                // The second component carries the weight of the vertex that owns the connection,
                // not that of the neighbour it leads to.
                EXPECT_FLOAT_EQ(lengths[j].y, c.weights[v]);
            }
        }
    }
}

TEST_F(ParticleMeshDeformerEmitterGLTest, PinnedVerticesFollowTheEmitterTransformInPassTwo)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kVertices = 6;
    MakeVertices(kVertices);
    MakeChain(kVertices);
    // Map 0: vertices 1 (below 0.01) and 3 (no entry) are pinned.
    MakeWeightMaps({{{0, 0.5f}}, {{0, 0.005f}}, {{0, 1.0f}}, {}, {{0, 0.01f}}, {{0, 0.2f}}});
    // The limit itself is free: vertex 4 has exactly 0.01 and is not held, while vertex 1 with
    // 0.005 is.
    const bool pinned[kVertices] = {false, true, false, true, false, false};
    const Core::Matrix first = Placement(1.0f, 2.0f, 0.0f, 0.0f);
    const Core::Matrix second = Placement(2.0f, 0.0f, 5.0f, -1.0f);
    m_emitter->m_localTransform = first;
    ResetThenSupply(1);
    Step();

    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    for (uint32_t v = 0; v < kVertices; ++v)
        EXPECT_EQ((properties[v].m_materialIndex & kHoldToParent) != 0, pinned[v]) << v;
    // The system's cloth constraints run along the emitter's copies.
    EXPECT_EQ(Buffers().m_constraintOffsetCounts, m_emitter->GetConnectionOffsetCounts());
    EXPECT_EQ(Buffers().m_constraints, m_emitter->GetConnectionIndices());
    EXPECT_EQ(Buffers().m_constraintLengths, m_emitter->GetConnectionLengths());

    // Only the transform changes and the mesh is not supplied again. Pinned vertex 1 at (1, 0.5,
    // -1) must move to (2, 6, -3), while free vertex 2 stays at (4, 1, -2), where the first
    // transform put it.
    m_emitter->m_localTransform = second;
    Step();
    const auto positions = Read<Float4>(Buffers().m_positionLife);
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        SCOPED_TRACE(v);
        const Float4 expected = Transform(Vertex(v), pinned[v] ? second : first);
        EXPECT_NEAR(positions[v].x, expected.x, 1e-5f);
        EXPECT_NEAR(positions[v].y, expected.y, 1e-5f);
        EXPECT_NEAR(positions[v].z, expected.z, 1e-5f);
        EXPECT_GT(positions[v].w, 0.0f);
    }
}

TEST_F(ParticleMeshDeformerEmitterGLTest, WithoutVerticesOrWithAnotherElementSizeNothingIsEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    // A mesh with connections first: the system holds its copies.
    MakeVertices(4);
    MakeChain(4);
    ResetThenSupply(0);
    Step();
    // Fatal on purpose: the null checks in the loop prove something only if the system held the
    // copies beforehand.
    ASSERT_NE(Buffers().m_constraintLengths, nullptr);
    // Four elements of 32 bytes, so this buffer differs from a usable one in element size, not in
    // being empty.
    std::vector<float> wide(4 * 8, 1.0f);
    const Core::Ref<D3D11::StructuredBuffer> cases[] = {nullptr, Make(4, 32, wide.data())};
    for (const auto& vertices : cases)
    {
        // The sequence of ResetThenSupply is written out because that helper would supply
        // m_vertices instead of the case's buffer.
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        Step();
        m_emitter->SetMeshSource(m_ctx, vertices.Get(), nullptr, nullptr, 0, Core::Matrix());
        // The refusal shows at the supply itself; the Step after it then checks that no slot comes
        // alive.
        EXPECT_EQ(m_emitter->GetVertexCopy(), nullptr);
        Step();
        for (const Float4& p : Read<Float4>(Buffers().m_positionLife))
            EXPECT_LE(p.w, 0.0f);
        // The copies went back to the cache: the system holds none of them.
        EXPECT_EQ(Buffers().m_constraintOffsetCounts, nullptr);
        EXPECT_EQ(Buffers().m_constraints, nullptr);
        EXPECT_EQ(Buffers().m_constraintLengths, nullptr);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
