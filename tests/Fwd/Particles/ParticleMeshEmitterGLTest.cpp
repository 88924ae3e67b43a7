/*
 * Emits particles from tiny meshes whose areas, edges and colours are known, then reads the
 * particle buffers back and counts live particles by the triangle, vertex or edge they came from.
 * The fixture links one shape to an emitter under a particle system; SetMesh fills that shape's
 * geometry with raw pointers to buffers the fixture keeps alive. EmitOnce restarts the system and
 * runs one step, so tests can change a setting and emit again in a loop, while Step carries on
 * with the living particles. Links to local nodes have to be cleared before those nodes go out of
 * scope.
 */
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/TempFolder.h"

// The mesh emitter inside a particle system's step on the software
// rasteriser, emitting from small meshes the test writes into GPU buffers:
// which triangle, vertex or edge each particle takes, with which life, and
// how living particles follow the mesh.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;
using Test::HalfToFloat;

// One element of the polygon offset table. The offset is the sum of the tickets of all earlier
// triangles, so triangle t owns the tickets from its offset up to offset + tickets. With {500,
// 1000} these are tickets 500 to 1499. The size and order of the two fields must match the 8-byte
// elements read from the GPU.
struct Entry
{
    uint32_t offset, tickets;
};

// CPU copy of a mesh. Indices come in threes, one triple a triangle. Edges and colours may stay
// empty, and SetMesh then binds no buffer for them.
struct TestMesh
{
    std::vector<Float4> positions;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> edges; // four words an edge
    std::vector<uint32_t> colours; // RGBA, red in the low byte
};

// Triangle 0 of area 0.5, triangle 1 with a repeated index, triangle 2 of
// area 1, all in the z = 0 plane.
TestMesh TwoTriangles()
{
    TestMesh mesh;
    mesh.positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {2, 0, 0, 1}, {4, 0, 0, 1}, {2, 1, 0, 1}};
    // Three index triples, though the name counts only the two triangles that have an area. The
    // triple 3, 3, 4 is there to show that a triangle without area keeps its number and gets no
    // particles.
    mesh.indices = {0, 1, 2, 3, 3, 4, 3, 4, 5};
    return mesh;
}

// The unit cube around the origin, two triangles a face: faces 0 and 1
// (triangles 0 to 3) face along z, the others sideways.
TestMesh Cube()
{
    TestMesh mesh;
    // The bits of i choose the sides: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is therefore
    // (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f, 1.0f});
    // Corners are listed around each face's rim, so splitting along the first and third corner
    // gives two triangles that cover it: face 0 becomes 0, 1, 3 and 0, 3, 2. Triangle t belongs to
    // face t / 2.
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        mesh.indices.insert(mesh.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return mesh;
}

class ParticleMeshEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void Build(uint32_t capacity)
    {
        // Order matters here: the child is added before the transform paths are built, and the
        // pre-render job is used only after CreateRenderJobs has made it. The capacity is fixed at
        // that point, which is why a different one needs Rebuild.
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUMeshEmitterNode>();
        m_root->SetEndTime(kLongTime);
        m_emitter->SetEndTime(kLongTime);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(capacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        m_capacity = capacity;
        m_emitter->m_maxParticleCount.m_currentValue = float(capacity);
        // Together with the step of 0.1 s this rate fills every slot in a single step, which the
        // tests rely on when they expect 64 live particles.
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        // No randomness in life or position, so particles start exactly on the mesh and can be
        // compared with it.
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        // A plain link to a fixture member; whoever destroys the emitter clears it first.
        m_emitter->m_objectNodes.AddNode(&m_shape);
        // Has to agree with the 0.1 that Step adds to the job's local time.
        m_ctx.m_timeStep = 0.1f;
    }

    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_shape.m_endTime = kLongTime;
        SetMesh(TwoTriangles());
        Build(64);
    }

    void TearDown() override
    {
        // Null when there was no device and SetUp returned early.
        if (m_root)
        {
            // The links and the child are taken out while all the objects are alive, since neither
            // the emitter nor the root owns what it points to.
            m_emitter->m_objectNodes.ClearNodes();
            m_root->RemoveChild(m_emitter.get());
        }
        m_emitter.reset();
        m_root.reset();
        // Emptied before the references below are dropped, so the shape never holds pointers to
        // freed buffers.
        m_shape.m_geometry = GeometryBuffers();
        m_positions = m_indices = m_edges = m_colours = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    void Rebuild(uint32_t capacity)
    {
        // Replaces the system but keeps the shape and its mesh. The emitter is new as well, so
        // settings a test made before this call are lost and must be made afterwards.
        m_emitter->m_objectNodes.ClearNodes();
        m_root->RemoveChild(m_emitter.get());
        m_emitter.reset();
        m_root.reset();
        Build(capacity);
    }

    static Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // Not fatal, because the fatal form of the check cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    void SetMesh(const TestMesh& mesh)
    {
        m_mesh = mesh;
        // Assigning these releases the previous mesh's buffers, to which the shape's geometry
        // still points. FillGeometry has to follow before anything is emitted.
        m_positions = Make(uint32_t(mesh.positions.size()), 16, mesh.positions.data());
        m_indices = Make(uint32_t(mesh.indices.size()), 4, mesh.indices.data());
        // Four words make one 16-byte element, so 8 words are 2 edges. An empty list leaves a null
        // reference, and with it an empty slot in the geometry.
        m_edges = mesh.edges.empty() ? nullptr : Make(uint32_t(mesh.edges.size() / 4), 16, mesh.edges.data());
        m_colours = mesh.colours.empty() ? nullptr : Make(uint32_t(mesh.colours.size()), 4, mesh.colours.data());
        FillGeometry(m_shape.m_geometry);
    }

    void FillGeometry(GeometryBuffers& geometry)
    {
        // Starts from a fresh set, so edges or colours of an earlier mesh do not linger in their
        // slots.
        geometry = GeometryBuffers();
        geometry.m_vertexBuffers[0] = m_positions.Get();
        geometry.m_vertexBuffers[11] = m_colours.Get();
        geometry.m_vertexBuffers[20] = m_edges.Get();
        geometry.m_indexBuffer = m_indices.Get();
        geometry.m_vertexCount = uint32_t(m_mesh.positions.size());
        // Takes the number of indices, not of triangles: 9 for the default mesh with its three
        // triangles.
        geometry.m_primitiveCount = uint32_t(m_mesh.indices.size());
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    // Refers into the current job, so it must be fetched anew after Rebuild.
    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // A fresh system and one step of 0.1 s.
    std::vector<Float4> EmitOnce()
    {
        // The reset drops the particles of earlier runs, so the counts after this call belong to
        // this emission alone. The returned w is the remaining life, and slots with w of 0 or less
        // are empty.
        m_root->RequestReset();
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        return Read<Float4>(Buffers().m_positionLife);
    }

    void Step()
    {
        // Unlike EmitOnce, keeps the living particles. Time moves on before the run because
        // EmitOnce executed its step without advancing the clock.
        m_root->m_preRenderJob->m_localTime += 0.1f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
    }

    std::vector<ShaderStructures::ParticlePropertiesElement> Properties()
    {
        return Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    }

    // Live particles per stored index (triangle, vertex or edge).
    std::map<uint32_t, int> CountByIndex()
    {
        const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
        const auto properties = Properties();
        std::map<uint32_t, int> counts;
        // Empty slots are skipped, as their stored index means nothing. An index without particles
        // gets no entry at all instead of a zero, so callers ask with count() before at().
        for (size_t i = 0; i < positions.size(); ++i)
            if (positions[i].w > 0.0f)
                ++counts[properties[i].m_lineIndex];
        return counts;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUMeshEmitterNode> m_emitter;
    // Declared after the emitter and therefore destroyed before it, one more reason for TearDown
    // to cut the link explicitly.
    Primitive3DNode m_shape;
    TestMesh m_mesh;
    Core::Ref<D3D11::StructuredBuffer> m_positions, m_indices, m_edges, m_colours;
    RenderContext m_ctx;
    uint32_t m_capacity = 0;
};

TEST_F(ParticleMeshEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    // Every spawn mode needs a pair: one technique to emit and one to let living particles follow
    // the mesh.
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        EXPECT_NE(effect->GetTechniqueByName(ParticleGPUMeshEmitterNode::EmissionTechnique(mode)), nullptr) << mode;
        EXPECT_NE(effect->GetTechniqueByName(ParticleGPUMeshEmitterNode::FollowTechnique(mode)), nullptr) << mode;
    }
    for (const char* name : {"IncrementEmissionCounter", "CalculatePolygonAreas", "SumPolygonAreas"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
}

TEST_F(ParticleMeshEmitterGLTest, TicketsAreAreaTimesAThousandAndARepeatedIndexGetsNone)
{
    if (NoDevice())
        GTEST_SKIP();
    TestMesh mesh = TwoTriangles();
    // A sliver far below a ticket still gets one.
    mesh.positions.push_back({0.0f, 0.0f, 1.0f, 1.0f});
    mesh.positions.push_back({0.00001f, 0.0f, 1.0f, 1.0f});
    mesh.positions.push_back({0.0f, 0.00001f, 1.0f, 1.0f});
    // Uses the three vertices just added, making the sliver triangle 3. Its area of 5e-11 would
    // come to far less than one ticket.
    mesh.indices.insert(mesh.indices.end(), {6, 7, 8});
    SetMesh(mesh);
    EmitOnce();
    ASSERT_NE(m_emitter->GetPolygonOffsetTable(), nullptr);
    // Table sizes go up in steps of 1024, so 4 triangles get 1024 entries, and the closing entry
    // makes 1025.
    EXPECT_EQ(m_emitter->GetPolygonTableSize(), 1024u);
    const auto table = Read<Entry>(m_emitter->GetPolygonOffsetTable());
    ASSERT_EQ(table.size(), 1025u);
    // Areas 0.5, 0, 1 and nearly 0 give 500, 0, 1000 and the minimum of 1 ticket. The offsets are
    // their running sum: 0, 500, 500, 1500. Triangles 1 and 2 share an offset because triangle 1
    // adds nothing.
    const Entry expected[] = {{0, 500}, {500, 0}, {500, 1000}, {1500, 1}};
    for (size_t t = 0; t < 4; ++t)
    {
        EXPECT_EQ(table[t].offset, expected[t].offset) << t;
        EXPECT_EQ(table[t].tickets, expected[t].tickets) << t;
    }
    // The closing entry: the total and the triangles covered.
    EXPECT_EQ(table[1024].offset, 1501u);
    // The count includes triangle 1, although it has no tickets.
    EXPECT_EQ(table[1024].tickets, 4u);
    EXPECT_EQ(CountByIndex().count(1), 0u);
}

TEST_F(ParticleMeshEmitterGLTest, TwiceTheAreaGetsTwiceTheParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    // 64 particles would be too few to measure a ratio to within 5 percent; 65536 bring the random
    // case close enough to it.
    Rebuild(65536);
    for (bool randomise : {false, true})
    {
        SCOPED_TRACE(randomise);
        m_emitter->m_randomiseOrder = randomise;
        EmitOnce();
        const std::map<uint32_t, int> counts = CountByIndex();
        const int small = counts.count(0) ? counts.at(0) : 0;
        const int large = counts.count(2) ? counts.at(2) : 0;
        // All slots are accounted for by the two real triangles, so none stayed empty and none
        // went elsewhere.
        EXPECT_EQ(small + large, 65536);
        EXPECT_EQ(counts.count(1), 0u);
        ASSERT_GT(small, 0);
        // Tickets are 1000 to 500, so about 43690 particles are expected on the large triangle and
        // 21845 on the small one. The check above keeps the division from meeting a zero.
        EXPECT_NEAR(double(large) / double(small), 2.0, 0.1);
    }
    // Every particle lies on its triangle, on the plane of the mesh.
    const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
    const auto properties = Properties();
    // Samples about 676 of the 65536 slots, enough to cover both triangles without testing each
    // particle.
    for (size_t i = 0; i < positions.size(); i += 97)
    {
        const Float4& p = positions[i];
        EXPECT_EQ(p.z, 0.0f);
        // The sloping side of triangle 0 is x + y = 1. Triangle 2 starts at x = 2 and is twice as
        // wide, so its x is shifted and halved first: corner (4, 0) gives 1 + 0, corner (2, 1)
        // gives 0 + 1.
        if (properties[i].m_lineIndex == 0)
            EXPECT_LE(p.x + p.y, 1.0f + 1e-5f);
        else
            EXPECT_LE((p.x - 2.0f) / 2.0f + p.y, 1.0f + 1e-5f);
    }
}

TEST_F(ParticleMeshEmitterGLTest, NoPolyUseFractionInOrderPutsEveryParticleOnTheFirstTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    // A fraction of 0 leaves the slots no spread over the tickets, so in order they all stay at
    // the start of the table, which belongs to triangle 0.
    m_emitter->m_polyUseFraction.m_currentValue = 0.0f;
    m_emitter->m_randomiseOrder = false;
    EmitOnce();
    const std::map<uint32_t, int> counts = CountByIndex();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->first, 0u);
    EXPECT_EQ(counts.begin()->second, 64);
    // Randomised, the slot's hash picks the ticket and both triangles emit.
    m_emitter->m_randomiseOrder = true;
    EmitOnce();
    // Triangle 1 has no tickets, so two entries are the most this mesh can give.
    EXPECT_EQ(CountByIndex().size(), 2u);
}

TEST_F(ParticleMeshEmitterGLTest, SpawnCountsAndFractionsFollowTheCapacity)
{
    struct Case
    {
        float value;
        int32_t maxSpawn;
        uint32_t polyUse;
    };
    // The spawn count is cut to a whole number and kept between 0 and the capacity. The fraction
    // is value x 64, cut, plus one: 10.7 gives 684.8, so 685. Negative values count as 0 and give
    // 1, and 1e9 would overflow 32 bits, so it stays at the largest value.
    const Case cases[] = {{1e9f, 64, 4294967295u}, {1000.0f, 64, 64001}, {100.0f, 64, 6401}, {10.7f, 10, 685}, {-5.0f, 0, 1}, {0.0f, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParticleGPUMeshEmitterNode::MaxSpawnCountOf(c.value, 64), c.maxSpawn);
        EXPECT_EQ(ParticleGPUMeshEmitterNode::PolyUseFractionOf(c.value, 64), c.polyUse);
    }
    // Rounded up to a multiple of 1024, with 1024 itself staying put: 200000 needs 196 blocks,
    // which is 200704.
    EXPECT_EQ(ParticleGPUMeshEmitterNode::PolygonTableSizeOf(1), 1024u);
    EXPECT_EQ(ParticleGPUMeshEmitterNode::PolygonTableSizeOf(1024), 1024u);
    EXPECT_EQ(ParticleGPUMeshEmitterNode::PolygonTableSizeOf(1025), 2048u);
    EXPECT_EQ(ParticleGPUMeshEmitterNode::PolygonTableSizeOf(200000), 200704u);
}

TEST_F(ParticleMeshEmitterGLTest, VertexModeWithoutRespawnEmitsEachVertexOnceInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_spawnMode = ParticleGPUMeshEmitterNode::kVertices;
    m_emitter->m_randomiseOrder = false;
    // Without respawn a vertex is used up once it has emitted, so the six vertices limit the
    // emission and not the 64 slots.
    m_emitter->m_respawnEnabled = 0;
    TestMesh mesh = TwoTriangles();
    // A vertex marked with a negative w is never a spawn point.
    mesh.positions[2].w = -1.0f;
    SetMesh(mesh);
    const std::vector<Float4> positions = EmitOnce();
    const auto properties = Properties();
    std::map<uint32_t, int> seen;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        if (positions[i].w <= 0.0f)
            continue;
        const uint32_t v = properties[i].m_lineIndex;
        // Fatal, because the index is used on the CPU mesh right below.
        ASSERT_LT(v, mesh.positions.size());
        ++seen[v];
        // Exact comparison: a vertex particle takes over the vertex position with no
        // interpolation, and randomness is off.
        EXPECT_EQ(positions[i].x, mesh.positions[v].x);
        EXPECT_EQ(positions[i].y, mesh.positions[v].y);
    }
    // Vertex 2 is missing since its w is negative; the other five appear once each.
    const std::map<uint32_t, int> expected = {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(seen, expected);
    // The budget is spent: the next step emits nothing more.
    Step();
    EXPECT_EQ(CountByIndex(), expected);
}

TEST_F(ParticleMeshEmitterGLTest, EmissionReadsTheGeometryAsItIsNow)
{
    if (NoDevice())
        GTEST_SKIP();
    m_emitter->m_spawnMode = ParticleGPUMeshEmitterNode::kVertices;
    m_emitter->m_randomiseOrder = false;
    // A first emission from the old positions, so that anything the emitter kept from it would
    // show up in the second one.
    EmitOnce();
    // A deformer rewrote the positions in place.
    TestMesh moved = TwoTriangles();
    for (Float4& p : moved.positions)
        p.z = 3.0f;
    // Overwrites the contents of the same buffer. Neither the pointer nor the counts in the
    // geometry change, so the emitter gets no hint that the data is new.
    m_context->UpdateSubresource(m_positions->m_buffer.Get(), 0, nullptr, moved.positions.data(), 0, 0);
    const std::vector<Float4> positions = EmitOnce();
    int live = 0;
    for (const Float4& p : positions)
    {
        if (p.w <= 0.0f)
            continue;
        EXPECT_EQ(p.z, 3.0f);
        ++live;
    }
    // Respawn is left on here, so the six vertices are used repeatedly until all 64 slots are
    // filled.
    EXPECT_EQ(live, 64);
}

TEST_F(ParticleMeshEmitterGLTest, ALinkWithoutVerticesIsSkippedForTheNext)
{
    if (NoDevice())
        GTEST_SKIP();
    // In range but with no geometry filled in, so it is its lack of vertices that rules it out and
    // not its time.
    Primitive3DNode empty;
    empty.m_endTime = kLongTime;
    m_emitter->m_objectNodes.ClearNodes();
    m_emitter->m_objectNodes.AddNode(&empty);
    EmitOnce();
    EXPECT_TRUE(CountByIndex().empty());
    // Added behind the empty link, which stays first in the list. The emitter has to pass over
    // that one to reach the shape.
    m_emitter->m_objectNodes.AddNode(&m_shape);
    EmitOnce();
    EXPECT_FALSE(CountByIndex().empty());
    // The empty node is a local, so the link to it must not outlive the test body.
    m_emitter->m_objectNodes.ClearNodes();
}

// A linked node whose time range another node governs is tested by that
// node's range, both for readiness and for the emission itself.
TEST_F(ParticleMeshEmitterGLTest, ALinkGovernedByAnotherNodesTimeRangeFollowsThatRange)
{
    if (NoDevice())
        GTEST_SKIP();
    // The second node keeps its default times, and the last case counts on scene time 0 lying
    // outside them.
    Scenegraph::Node inRange, outOfRange;
    inRange.m_endTime = kLongTime;
    struct Case
    {
        const char* name;
        bool ownRange;
        Scenegraph::BaseNode* owner;
        bool emits;
    };
    // The owner decides whenever there is one: the last two cases set the shape's own range and
    // the owner's against each other, and the owner's result is expected both times.
    const Case cases[] = {
        {"own range, no owner", true, nullptr, true},
        {"outside its own range, no owner", false, nullptr, false},
        {"outside its own range, owner in range", false, &inRange, true},
        {"inside its own range, owner out of range", true, &outOfRange, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Scene time 0: a start at 1000 s leaves the shape's own range.
        m_shape.m_startTime = c.ownRange ? 0 : 100000;
        m_shape.m_timeOwner = c.owner;
        // Asked apart from the emission, because the two could disagree if just one of them looked
        // at the owner.
        EXPECT_EQ(m_emitter->IsReadyToEmit(m_ctx), c.emits);
        EmitOnce();
        EXPECT_EQ(!CountByIndex().empty(), c.emits);
    }
    // The owners are locals, so the shape, a fixture member, must let go of them here.
    m_shape.m_startTime = 0;
    m_shape.m_timeOwner = nullptr;
}

TEST_F(ParticleMeshEmitterGLTest, IncidenceCoefficientsSelectFacesByViewingAngle)
{
    if (NoDevice())
        GTEST_SKIP();
    SetMesh(Cube());
    // The camera looks along z: faces 0 and 1 face it, the rest graze.
    struct Case
    {
        float coefficients[4];
        bool facing, grazing;
    };
    // In these cases the first two coefficients let facing triangles through and the last two
    // grazing ones. All ones keep everything, which also shows that the cube emits from both
    // groups when nothing is held back.
    const Case cases[] = {{{1, 1, 1, 1}, true, true}, {{0, 0, 1, 1}, false, true}, {{1, 1, 0, 0}, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.coefficients[2]);
        std::copy(std::begin(c.coefficients), std::end(c.coefficients), m_emitter->m_incidenceCoefficients);
        EmitOnce();
        int facing = 0, grazing = 0;
        // Triangles 0 to 3 make up the two faces along z, and 4 to 11 the four side faces.
        for (const auto& [triangle, count] : CountByIndex())
            (triangle < 4 ? facing : grazing) += count;
        EXPECT_EQ(facing > 0, c.facing);
        EXPECT_EQ(grazing > 0, c.grazing);
    }
}

TEST_F(ParticleMeshEmitterGLTest, EdgeModeSpawnsAlongTheEdges)
{
    if (NoDevice())
        GTEST_SKIP();
    TestMesh mesh = TwoTriangles();
    // Two edges of four words each, of which the first two name the end vertices: 0 to 1 along x,
    // and 3 to 5 upwards at x = 2.
    mesh.edges = {0, 1, 0, 0, 3, 5, 0, 0};
    SetMesh(mesh);
    m_emitter->m_spawnMode = ParticleGPUMeshEmitterNode::kEdges;
    const std::vector<Float4> positions = EmitOnce();
    const auto properties = Properties();
    int live = 0;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        const Float4& p = positions[i];
        if (p.w <= 0.0f)
            continue;
        ++live;
        const uint32_t edge = properties[i].m_lineIndex;
        // Guards the choice below, where anything but edge 0 is taken for edge 1.
        ASSERT_LT(edge, 2u);
        if (edge == 0)
        {
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 1.0f);
        }
        else
        {
            // Blending two ends that both have x = 2 can be off by a rounding, while blending two
            // zeros gives exactly 0, as checked for the other edge.
            EXPECT_NEAR(p.x, 2.0f, 1e-6f);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_LE(p.y, 1.0f);
        }
    }
    EXPECT_EQ(live, 64);
}

TEST_F(ParticleMeshEmitterGLTest, LivingParticlesArePulledBackAsTheMeshMoves)
{
    if (NoDevice())
        GTEST_SKIP();
    // Vertex particles follow the whole move; surface particles at most
    // five times the step's time a step. Every slot is alive, so the step
    // emits nothing new.
    struct Case
    {
        int32_t mode;
        float moved;
    };
    // The mesh moves by 1. Vertex particles make up all of it, and surface particles are limited
    // to 5 x 0.1 = 0.5 in the step.
    for (const Case& c : {Case{ParticleGPUMeshEmitterNode::kVertices, 1.0f}, Case{ParticleGPUMeshEmitterNode::kPolygons, 0.5f}})
    {
        SCOPED_TRACE(c.mode);
        m_emitter->m_spawnMode = c.mode;
        m_emitter->m_parentTransformWeight.m_currentValue = 0.0f;
        // The case before left the shape moved, so it goes back to the origin before emitting.
        m_shape.m_worldMatrix = Core::Matrix();
        const std::vector<Float4> before = EmitOnce();
        // Raised only after the emission, so the step being measured is the one in which the
        // particles follow the mesh fully.
        m_emitter->m_parentTransformWeight.m_currentValue = 1.0f;
        m_shape.m_worldMatrix.m[3][0] = 1.0f;
        Step();
        const std::vector<Float4> after = Read<Float4>(Buffers().m_positionLife);
        int moved = 0;
        for (uint32_t i = 0; i < m_capacity; ++i)
        {
            if (before[i].w <= 0.0f)
                continue;
            EXPECT_NEAR(after[i].x, before[i].x + c.moved, 1e-4f) << i;
            EXPECT_NEAR(after[i].y, before[i].y, 1e-4f) << i;
            ++moved;
        }
        // All 64 slots were alive before the step, so none of the comparisons above was skipped.
        EXPECT_EQ(moved, 64);
    }
}

// Two triangles left and right of the screen's middle, the camera's view
// and projection being the identity.
TestMesh LeftAndRight()
{
    TestMesh mesh;
    // With identity matrices x is also the screen position from -1 to 1: the left triangle spans
    // -1 to -0.6, the right one 0.6 to 1, both well away from the middle where the mask changes.
    mesh.positions = {{-1.0f, 0, 0, 1}, {-0.6f, 0, 0, 1}, {-1.0f, 0.4f, 0, 1},
                      {0.6f, 0, 0, 1},  {1.0f, 0, 0, 1},  {0.6f, 0.4f, 0, 1}};
    mesh.indices = {0, 1, 2, 3, 4, 5};
    return mesh;
}

// Left triangle and right triangle counts of the live particles.
std::pair<int, int> Sides(const std::map<uint32_t, int>& counts)
{
    // CountByIndex leaves out triangles without particles, so a missing key is read as 0.
    return {counts.count(0) ? counts.at(0) : 0, counts.count(1) ? counts.at(1) : 0};
}

TEST_F(ParticleMeshEmitterGLTest, AScreenMaskKeepsOnlyParticlesOverItsBrightPart)
{
    if (NoDevice())
        GTEST_SKIP();
    SetMesh(LeftAndRight());
    // A run without the mask first: both sides must emit on their own, or an empty right side
    // later would prove nothing.
    EmitOnce();
    const auto [leftAlone, rightAlone] = Sides(CountByIndex());
    EXPECT_GT(leftAlone, 0);
    EXPECT_GT(rightAlone, 0);

    // White on the left half of the screen, black on the right.
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // Two texels of four bytes in one row. Both have full alpha, so the difference lies in the
    // colour alone.
    const uint8_t texels[8] = {255, 255, 255, 255, 0, 0, 0, 255};
    ASSERT_TRUE(texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
    BaseGeneratorNode mask;
    mask.m_endTime = kLongTime;
    mask.m_outputTexture = texture.Get();
    m_emitter->m_maskNode.AddNode(&mask);
    // The casts give the list a single type, which a range-based loop over braces needs.
    for (int32_t mode : {int32_t(ParticleGPUMeshEmitterNode::kPolygons), int32_t(ParticleGPUMeshEmitterNode::kVertices)})
    {
        SCOPED_TRACE(mode);
        m_emitter->m_spawnMode = mode;
        EmitOnce();
        const std::vector<Float4> positions = Read<Float4>(Buffers().m_positionLife);
        int left = 0;
        for (const Float4& p : positions)
        {
            if (p.w <= 0.0f)
                continue;
            EXPECT_LT(p.x, 0.0f);
            ++left;
        }
        // Without this the loop would also pass if the mask had removed every particle.
        EXPECT_GT(left, 0);
    }
    // Both the mask node and its texture are locals, so the emitter has to drop the link first.
    m_emitter->m_maskNode.ClearNodes();
}

TEST_F(ParticleMeshEmitterGLTest, PixelCullModesRejectByAlphaOrLuminance)
{
    if (NoDevice())
        GTEST_SKIP();
    // The left triangle white and opaque, the right one white and clear.
    TestMesh mesh = LeftAndRight();
    // Alpha is the high byte, so 0x00ffffff is white with an alpha of 0. Colours are per vertex,
    // three for each triangle.
    mesh.colours = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0x00ffffffu, 0x00ffffffu, 0x00ffffffu};
    SetMesh(mesh);
    m_emitter->m_alphaThreshold.m_currentValue = 0.5f;
    struct Case
    {
        int32_t mode;
        bool right;
    };
    // With a threshold of 0.5 the right triangle fails where alpha counts, being 0, and passes
    // where only luminance does, being white. The left one is white and opaque and passes in all
    // four modes.
    const Case cases[] = {{ParticleGPUMeshEmitterNode::kCullDisabled, true},
                          {ParticleGPUMeshEmitterNode::kCullAlphaChannel, false},
                          {ParticleGPUMeshEmitterNode::kCullLuminance, true},
                          {ParticleGPUMeshEmitterNode::kCullLuminanceAlpha, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_emitter->m_pixelCullMode = c.mode;
        EmitOnce();
        const auto [left, right] = Sides(CountByIndex());
        EXPECT_GT(left, 0);
        EXPECT_EQ(right > 0, c.right);
    }
    // Without mesh colours every particle is white and opaque.
    m_emitter->m_useMeshColours = false;
    EmitOnce();
    EXPECT_GT(Sides(CountByIndex()).second, 0);
}

// An object node whose shown layer, read from a LightWave file by the
// render-side loader, has two weight maps: map 1 weights the vertices of
// triangle 0, map 2 those of triangle 1.
TEST_F(ParticleMeshEmitterGLTest, AWeightMapMovesTheTicketsAndAnIndexPastTheMapsIsIgnored)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::LwoWriter w;
    w.Tags({"Paint"}).Layer(0, "Two");
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {4, 0, 0}, {2, 1, 0}});
    w.Polygons("FACE", {{0, 1, 2}, {3, 4, 5}}).PolygonTags("SURF", {{0, 0}, {1, 0}});
    // Each map lists just three of the six vertices. The others have no entry, so the triangle
    // they form has no weight in that map.
    w.VertexMap("WGHT", 1, "First", {{0, {1.0f}}, {1, {1.0f}}, {2, {1.0f}}});
    w.VertexMap("WGHT", 1, "Second", {{3, {1.0f}}, {4, {1.0f}}, {5, {1.0f}}});
    const std::vector<uint8_t> bytes = w.Finish();
    const TestSupport::TempFolder folder;
    HalvenmarkResource::ObjectImportProperties properties;
    auto handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
    handler->SetImportProperties(&properties);
    // Adopts the reference CreateObject hands over instead of adding another, which would keep the
    // object alive for good.
    Core::Ref<HalvenmarkResource::Object> object(handler->CreateObject(), Core::AdoptRef);
    ASSERT_TRUE(object->LoadLightwave(folder.Write("two.lwo", std::string(bytes.begin(), bytes.end())), *handler));
    // The node is given the address of this pointer and not the object, so the variable has to
    // live as long as the node uses it.
    HalvenmarkResource::Object* slot = object.Get();

    ObjectNode node;
    node.m_endTime = kLongTime;
    node.SetObject(&slot);
    // The file's only layer was written as number 0, and the node reaches it with 1.
    node.SetLayerIndex(1);
    ASSERT_NE(node.GetRenderLayer(), nullptr);
    ASSERT_EQ(node.GetRenderLayer()->GetNumWeightmaps(), 2);
    m_emitter->m_objectNodes.ClearNodes();
    m_emitter->m_objectNodes.AddNode(&node);
    struct Case
    {
        int32_t index;
        bool first, last;
    };
    // Index 0 chooses no map and 1 and 2 choose the two maps. Index 3 lies past the last map and
    // behaves like 0, so both triangles emit.
    const Case cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        m_emitter->m_weightMapIndex = c.index;
        EmitOnce();
        const std::map<uint32_t, int> counts = CountByIndex();
        EXPECT_EQ(counts.count(0) > 0, c.first);
        EXPECT_EQ(counts.count(1) > 0, c.last);
        // Any further index in the map would be a triangle that does not exist.
        EXPECT_EQ(counts.size(), size_t(c.first) + size_t(c.last));
    }
    // Weighted draws stay inside the triangle.
    m_emitter->m_weightMapIndex = 1;
    const std::vector<Float4> positions = EmitOnce();
    for (const Float4& p : positions)
    {
        if (p.w <= 0.0f)
            continue;
        // Map 1 leaves triangle 0 alone, whose inside is x and y from 0 with x + y up to 1. The
        // tolerance covers rounding in the weighted blend of the corners.
        EXPECT_GE(p.x, -1e-5f);
        EXPECT_GE(p.y, -1e-5f);
        EXPECT_LE(p.x + p.y, 1.0f + 1e-5f);
    }
    // Taken apart from the outside in: the emitter lets go of the node, the node of the object,
    // and then the references are dropped. The handler must also forget the import properties,
    // which are a local.
    m_emitter->m_objectNodes.ClearNodes();
    node.SetObject(nullptr);
    slot = nullptr;
    object = nullptr;
    handler->SetImportProperties(nullptr);
}

// More triangles than 256 runs of 512: the running sum still covers every
// one, and the last triangles are chosen like the first.
TEST_F(ParticleMeshEmitterGLTest, TheRunningSumCoversMeshesOfAnySize)
{
    if (NoDevice())
        GTEST_SKIP();
    // 256 x 512 is 131072, so 140000 triangles go 8928 past that limit.
    constexpr uint32_t kTriangles = 140000;
    TestMesh mesh;
    for (uint32_t t = 0; t < kTriangles; ++t)
    {
        // 400 cells a row on whole-number coordinates, which floats hold exactly here. Every
        // triangle has an area of 0.5 and so 500 tickets, which makes each offset 500 x t.
        const float x = float(t % 400), y = float(t / 400);
        mesh.positions.insert(mesh.positions.end(), {{x, y, 0, 1}, {x + 1, y, 0, 1}, {x, y + 1, 0, 1}});
        mesh.indices.insert(mesh.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    SetMesh(mesh);
    m_emitter->m_randomiseOrder = false;
    EmitOnce();
    ASSERT_NE(m_emitter->GetPolygonOffsetTable(), nullptr);
    const auto table = Read<Entry>(m_emitter->GetPolygonOffsetTable());
    const uint32_t n = m_emitter->GetPolygonTableSize();
    // 140000 rounded up to a multiple of 1024, that is 137 x 1024.
    ASSERT_EQ(n, 140288u);
    ASSERT_EQ(table.size(), n + 1);
    // The first and last triangles, and the two on either side of the 131072 limit, where a sum
    // that stopped or restarted would show.
    for (uint32_t t : {0u, 131071u, 131072u, kTriangles - 1})
    {
        EXPECT_EQ(table[t].offset, 500u * t) << t;
        EXPECT_EQ(table[t].tickets, 500u) << t;
    }
    // 70,000,000 in total, well within 32 bits.
    EXPECT_EQ(table[n].offset, 500u * kTriangles);
    EXPECT_EQ(table[n].tickets, kTriangles);
    // In order, slot s takes ticket s / 64 of the total: the last slots
    // land past triangle 131,071.
    const auto counts = CountByIndex();
    ASSERT_FALSE(counts.empty());
    // The map is sorted, so its last key is the highest triangle used. Slot 63 takes about 63 / 64
    // of the way through 140000 triangles, near 137812; slot 60, near 131250, is already past the
    // limit.
    EXPECT_GE(counts.rbegin()->first, 131072u);
}

// Mesh colours: the vertex colours times the geometry's material colour,
// the alpha scaled by the mask (white by default); without them, white.
TEST_F(ParticleMeshEmitterGLTest, ParticlesTakeTheVertexAndMaterialColours)
{
    if (NoDevice())
        GTEST_SKIP();
    TestMesh mesh = TwoTriangles();
    mesh.colours.assign(mesh.positions.size(), 0xff00ffffu); // yellow, opaque
    SetMesh(mesh);
    // The shape's own material gives the geometry's colour.
    m_shape.m_material.m_colourG.m_currentValue = 0.5f;
    struct Case
    {
        bool meshColours;
        float expected[4];
    };
    // Without mesh colours green is back at 1, so the material colour is left out along with the
    // vertex colours.
    const Case cases[] = {{true, {1.0f, 0.5f, 0.0f, 0.999f}}, {false, {1.0f, 1.0f, 1.0f, 0.999f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.meshColours);
        m_emitter->m_useMeshColours = c.meshColours;
        const std::vector<Float4> positions = EmitOnce();
        const auto colours = Read<std::array<uint32_t, 2>>(Buffers().m_colour);
        int checked = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            if (positions[i].w <= 0.0f)
                continue;
            const uint32_t* w = colours[i].data();
            // Four half floats packed into two words, not in RGBA order: the first word holds red
            // in its low half and blue in its high half, the second green and alpha. The order is
            // undone here before comparing.
            const float rgba[4] = {HalfToFloat(w[0] & 0xffff), HalfToFloat(w[1] & 0xffff), HalfToFloat(w[0] >> 16),
                                   HalfToFloat(w[1] >> 16)};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(rgba[k], c.expected[k], 2e-3f) << "slot " << i << " channel " << k;
            ++checked;
        }
        // Makes sure the loop compared a full set of particles and not an empty one.
        EXPECT_EQ(checked, 64);
    }
}

// The plain polygon emission leaves out the reads of what is not bound; a
// white mask and white vertex colours make the general technique run the
// same frame, and every stream it writes must come out byte for byte.
TEST_F(ParticleMeshEmitterGLTest, ThePlainPolygonEmissionWritesWhatTheGeneralOneWould)
{
    if (NoDevice())
        GTEST_SKIP();
    const char* const plain = "GenerateMeshEmitterParticlesPlain";
    const char* const general = ParticleGPUMeshEmitterNode::EmissionTechnique(ParticleGPUMeshEmitterNode::kPolygons);
    TestMesh mesh = TwoTriangles();
    mesh.colours.assign(mesh.positions.size(), 0xffffffffu);
    SetMesh(mesh);
    // A different value in each channel, so a technique that dropped or swapped one would write
    // other colours.
    m_ctx.m_surface.m_colour = Core::Vector4(1.0f, 0.5f, 0.25f, 0.75f);
    // Randomness is on here, unlike in the fixture, so the streams also cover the random offsets
    // and lives. Comparing frames works because a reset system repeats the same random values.
    m_emitter->m_randomness.m_currentValue = 0.3f;
    m_emitter->m_lifeRandomness.m_currentValue = 0.5f;
    m_emitter->m_useVertexColours = false;
    auto frame = [&] {
        EmitOnce();
        ParticleBufferSet& b = Buffers();
        std::vector<std::vector<uint32_t>> streams;
        // Read as plain words, not floats, so that even a difference in the last bit or in the
        // sign of a zero counts.
        for (D3D11::StructuredBuffer* stream : {b.m_positionLife.Get(), b.m_emissionPosition.Get(),
                                                b.m_velocityTime.Get(), b.m_property.Get(), b.m_colour.Get(),
                                                b.m_normal.Get()})
            streams.push_back(Read<uint32_t>(stream));
        return streams;
    };
    ASSERT_NE(m_emitter->GetEffect()->GetTechniqueByName(plain), nullptr);
    // The reference frame comes from the plain technique; the check on the next line confirms that
    // it was the one chosen.
    const auto expected = frame();
    EXPECT_STREQ(m_emitter->PolygonEmissionTechnique(m_ctx), plain);

    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(texture->Create(1, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, white, 4));
    BaseGeneratorNode mask;
    mask.m_endTime = kLongTime;
    mask.m_outputTexture = texture.Get();
    struct Case
    {
        const char* what;
        bool mask, vertexColours;
    };
    // Either binding alone must be enough to switch to the general technique. White multiplies by
    // one, so neither may alter the result.
    const Case cases[] = {{"white mask", true, false}, {"white vertex colours", false, true}, {"both", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.mask)
            m_emitter->m_maskNode.AddNode(&mask);
        m_emitter->m_useVertexColours = c.vertexColours;
        EXPECT_EQ(frame(), expected);
        EXPECT_STREQ(m_emitter->PolygonEmissionTechnique(m_ctx), general);
        // Undone after every case, so the next one starts from the plain setup.
        m_emitter->m_maskNode.ClearNodes();
        m_emitter->m_useVertexColours = false;
    }
    // With the links gone the plain technique comes back.
    EXPECT_EQ(frame(), expected);
    EXPECT_STREQ(m_emitter->PolygonEmissionTechnique(m_ctx), plain);
}

// Bucket k holds the triangle of ticket k << shift (the smallest shift that fits the total into the buckets), so
// that an emission searches only between two neighbouring entries. Areas
// vary and some triangles have no tickets, which the search must skip.
TEST_F(ParticleMeshEmitterGLTest, TicketBucketsHoldTheTriangleOfEachBucketsFirstTicket)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kBuckets = ParticleGPUMeshEmitterNode::kTicketBuckets;
    struct Case
    {
        uint32_t triangles;
        float scale;
    };
    // Totals below the bucket count (shift 0) and far above it.
    const Case cases[] = {{7, 0.002f}, {3000, 1.0f}, {20000, 3.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triangles);
        TestMesh mesh;
        for (uint32_t t = 0; t < c.triangles; ++t)
        {
            const float x = float(t % 100) * 4.0f, y = float(t / 100) * 4.0f;
            // Every fifth triangle repeats an index: no tickets.
            const float size = c.scale * (1.0f + float(t % 7));
            mesh.positions.insert(mesh.positions.end(), {{x, y, 0, 1}, {x + size, y, 0, 1}, {x, y + size, 0, 1}});
            // Triangle 4 becomes 12, 13, 13. Leaving out its real third corner changes no
            // numbering, so vertex 3 x t still starts triangle t.
            const uint32_t last = t % 5 == 4 ? 3 * t + 1 : 3 * t + 2;
            mesh.indices.insert(mesh.indices.end(), {3 * t, 3 * t + 1, last});
        }
        SetMesh(mesh);
        EmitOnce();
        ASSERT_NE(m_emitter->GetPolygonOffsetTable(), nullptr);
        const auto table = Read<Entry>(m_emitter->GetPolygonOffsetTable());
        const uint32_t n = m_emitter->GetPolygonTableSize();
        ASSERT_NE(m_emitter->GetTicketBuckets(), nullptr);
        const auto buckets = Read<uint32_t>(m_emitter->GetTicketBuckets());
        ASSERT_EQ(buckets.size(), kBuckets + 1);
        const uint32_t total = table[n].offset, T = table[n].tickets;
        ASSERT_EQ(T, c.triangles);
        // The code below uses total - 1, which would wrap to the largest 32-bit value for a total
        // of 0.
        ASSERT_GT(total, 0u);
        uint32_t shift = 0;
        // Brings the last ticket, total - 1, into the range of the buckets. A total equal to
        // kBuckets still needs no shift, and one ticket more needs a shift of 1.
        while (((total - 1) >> shift) >= kBuckets)
            ++shift;
        // The last triangle whose offset is not above the ticket; tickets
        // grow with k, so the walk only moves on.
        uint32_t walk = 0;
        for (uint32_t k = 0; k <= kBuckets; ++k)
        {
            // Buckets past the last ticket hold the last triangle, so a search always has an upper
            // neighbour to stop at.
            uint32_t expected = T - 1;
            if (k <= ((total - 1) >> shift))
            {
                const uint32_t ticket = k << shift;
                // Comparing with <= is what passes over triangles without tickets. In the smallest
                // mesh triangles 4 and 5 both have offset 4, so ticket 4 walks on to 5, the one
                // that owns it.
                while (walk + 1 < T && table[walk + 1].offset <= ticket)
                    ++walk;
                expected = walk;
            }
            ASSERT_EQ(buckets[k], expected) << "bucket " << k;
        }
        // Every particle sits on a triangle with tickets.
        for (const auto& [triangle, count] : CountByIndex())
            EXPECT_GT(table[triangle].tickets, 0u) << triangle;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
