/*
 * Runs the mesher's compute passes on a test device and checks meshes, buffer sizes and indirect
 * arguments against CPU references or worked-out numbers. A typical test builds a ReferenceVolume,
 * passes it through Generate, which hands back the result as a GpuMesh, and compares that with a
 * reference mesh or with counts. Later steps such as Subdivide and SmoothVertices work on the
 * buffers the same mesher still holds, so they must follow Generate and are read back with
 * ReadMesh. Tests that need a device skip themselves without one; the pass-count test uses static
 * functions alone. The effect and lookup textures are shared between live meshers through
 * RenderServices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesReference.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// The mesher's passes on the software rasteriser, compared with the same
// rules run on the CPU over the same volume.
namespace Halvenmark::Fwd {
namespace {

using namespace MeshTest;
using MeshReference::ReferenceMesh;
using MeshReference::ReferenceVolume;
using MarchingCubesGLTest = MarchingCubesFixture;

TEST_F(MarchingCubesGLTest, MarchingCubesMatchesTheReferenceMesher)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    ASSERT_NE(mesher.GetOwnEffect(), nullptr);
    for (int32_t n : {16, 32})
    {
        SCOPED_TRACE(n);
        const ReferenceVolume v = MeshReference::SphereVolume(n);
        const GpuMesh gpu = Generate(mesher, v, MarchingCubes::kMarchingCubes);
        const ReferenceMesh cpu = MeshReference::MarchingCubesReference(v, 0.0f);
        // Two empty meshes would compare equal, so the reference must have triangles before the
        // comparison means anything.
        ASSERT_GT(cpu.triangles.size(), 0u);
        ExpectSameMesh(gpu, cpu, 1e-5f);
        // The sphere lies inside the grid: a closed surface.
        EXPECT_EQ(BorderEdgeCount(gpu.triangles), 0u);
        mesher.ReleaseBuffers();
    }
}

TEST_F(MarchingCubesGLTest, SurfaceNetsMatchTheReferenceMesherWithAndWithoutRelaxation)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    for (int32_t n : {16, 32})
        for (int32_t relax : {0, 2})
        {
            // Folds both loop variables into one number for the failure message: n = 32 with relax
            // = 2 shows as 322.
            SCOPED_TRACE(n * 10 + relax);
            mesher.m_relaxIterations = relax;
            const ReferenceVolume v = MeshReference::SphereVolume(n);
            const GpuMesh gpu = Generate(mesher, v, MarchingCubes::kSurfaceNets);
            const MeshReference::SurfaceNetReference cpu = MeshReference::SurfaceNetsReference(v, 0.0f, relax);
            ASSERT_GT(cpu.mesh.triangles.size(), 0u);
            ExpectSameMesh(gpu, cpu.mesh, 1e-5f);
            mesher.ReleaseBuffers();
        }
}

// A texel outside the volume reads 0, which is outside: at the far faces the
// surface closes, at the faces of coordinate 0 no cell lies beyond to close
// it.
TEST_F(MarchingCubesGLTest, SurfaceAtTheLowFacesStaysOpenAtTheHighFacesCloses)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    // The two volumes differ only in the sign of the last argument, which decides whether the
    // sphere is cut by the low or the high faces.
    const GpuMesh low = Generate(mesher, MeshReference::SphereVolume(16, 0.6f, -0.6f), MarchingCubes::kMarchingCubes);
    ASSERT_GT(low.triangles.size(), 0u);
    EXPECT_GT(BorderEdgeCount(low.triangles), 0u);
    const GpuMesh high = Generate(mesher, MeshReference::SphereVolume(16, 0.6f, 0.6f), MarchingCubes::kMarchingCubes);
    // An empty mesh has no border edges either, so the zero expected next only counts once
    // triangles are known to exist.
    ASSERT_GT(high.triangles.size(), 0u);
    EXPECT_EQ(BorderEdgeCount(high.triangles), 0u);
}

TEST_F(MarchingCubesGLTest, CapacitiesAreFractionsOfTheCellCount)
{
    if (NoDevice())
        GTEST_SKIP();
    // 32768 is 32 cubed. Mode 0 reserves 3/8 of a position and 2 triangles per cell, giving 12288
    // and 65536; mode 1 reserves 3/16 and 1/4, giving 6144 and 8192.
    EXPECT_EQ(MarchingCubes::PositionCapacity(32768, 0), 12288u);
    EXPECT_EQ(MarchingCubes::TriangleCapacity(32768, 0), 65536u);
    EXPECT_EQ(MarchingCubes::PositionCapacity(32768, 1), 6144u);
    EXPECT_EQ(MarchingCubes::TriangleCapacity(32768, 1), 8192u);
    // The default 256-cell grid reaches past one dispatch axis of groups.
    EXPECT_EQ(MarchingCubes::PositionCapacity(256u * 256u * 256u, 0), 6291456u);
    EXPECT_EQ(MarchingCubes::TriangleCapacity(256u * 256u * 256u, 0), 33554432u);

    MarchingCubes mesher;
    const ReferenceVolume v = MeshReference::SphereVolume(32);
    struct Row
    {
        int32_t mode;
        uint32_t positions;
        uint32_t triangles;
    };
    for (const Row& row : {Row{0, 12288, 65536}, Row{1, 6144, 8192}})
    {
        SCOPED_TRACE(row.mode);
        Generate(mesher, v, row.mode);
        ASSERT_NE(mesher.GetPositions(), nullptr);
        EXPECT_EQ(mesher.GetPositions()->m_elementCount, row.positions);
        EXPECT_EQ(mesher.GetTriangles()->m_elementCount, row.triangles);
        // Each position owns 16 slots in the connected-vertex buffer, so its size follows the
        // position capacity and not the triangle capacity: 196608 elements in mode 0 and 98304 in
        // mode 1.
        EXPECT_EQ(mesher.GetConnectedVertices()->m_elementCount, 16 * row.positions);
        if (row.mode == 0)
        {
            mesher.GenerateIndexBuffer(m_ctx);
            ASSERT_NE(mesher.GetIndexBuffer(), nullptr);
            // The size is in bytes and covers the full capacity, not the triangles actually made:
            // 65536 triangles of three 4-byte indices are 786432 bytes.
            EXPECT_EQ(mesher.GetIndexBuffer()->GetSize(), 786432u);
        }
        mesher.ReleaseBuffers();
    }
}

TEST_F(MarchingCubesGLTest, ASideOfThreeGivesNoGroupsAndAnEmptyMesh)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    // Every value is set to -1, which is inside the surface. If any cells were visited, the
    // surface would close at the high faces and leave triangles, so an empty mesh shows that no
    // group ran.
    ReferenceVolume v(3, 3, 3);
    for (float& value : v.values)
        value = -1.0f;
    for (int32_t mode : {0, 1})
    {
        const GpuMesh mesh = Generate(mesher, v, mode);
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_TRUE(mesh.triangles.empty());
        // The words are index count, instance count, start index, base vertex and start instance.
        // The instance count stays 1 even for an empty mesh; the zero index count is what makes
        // the draw do nothing.
        EXPECT_EQ(Arguments(mesher.GetIndexDrawArguments(), 5), (std::vector<uint32_t>{0, 1, 0, 0, 0}));
        EXPECT_EQ(Arguments(mesher.GetVertexDispatchArguments())[0], 0u);
    }
}

// The one-group argument passes on probe counts: groups of 64, three
// indices a triangle, and past 65,535 groups a fold into y that a pass over
// the elements still covers to the last one.
TEST_F(MarchingCubesGLTest, ArgumentPassesCoverEveryElementAndFoldPastOneAxis)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    BaseShader* shader = mesher.GetOwnEffect();
    ASSERT_NE(shader, nullptr);
    // Makes a counter buffer holding n in its first word, standing in for the count a meshing pass
    // would leave. The checks inside are EXPECT because gtest's ASSERT macros return without a
    // value and cannot be used in a lambda that returns the buffer.
    auto probeCount = [&](uint32_t n) {
        auto raw = Core::MakeRefAdopted(new D3D11::RawBuffer());
        EXPECT_TRUE(raw->Create(16, true, false));
        const uint32_t words[4] = {n, 0, 0, 0};
        m_context->UpdateSubresource(raw->m_buffer.Get(), 0, nullptr, words, 16, 0);
        return raw;
    };
    auto dispatch = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    auto indexDraw = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced);
    auto vertexCount = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(vertexCount->Create(4, 4, false, true, nullptr));

    // Runs the pass that turns a triangle count into both a dispatch and an indexed draw. An
    // ASSERT failing in here leaves only the lambda, and the test itself carries on.
    auto runIndexData = [&](uint32_t n) {
        Core::Ref<D3D11::RawBuffer> count = probeCount(n);
        ASSERT_TRUE(SelectTechnique(*shader, "GenerateIndexDataDispatchCall"));
        // The largest possible capacity keeps any limit from cutting the probe count, and a scale
        // of 1 is the state before subdivision, so the arguments depend on n alone.
        SetUint(*shader, "TRIANGLECAPACITY", 0xFFFFFFFFu);
        SetUint(*shader, "TRIANGLECOUNTSCALE", 1u);
        shader->SetWritable("RWTRIANGLECOUNTBUFFER", count.Get());
        shader->SetWritable("RWDRAWCALLBUFFER", dispatch->GetWritableBuffer());
        shader->SetWritable("RWINDEXDRAWCALLBUFFER", indexDraw->GetWritableBuffer());
        shader->Dispatch(m_ctx, 1, 1, 1);
        // The buffer belongs to this lambda and is released when it ends, so the shader's slot is
        // cleared first. The cast gives the null a type, which selects the SetWritable overload.
        shader->SetWritable("RWTRIANGLECOUNTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
    };
    // One more than a full group, to show that the division rounds up: (65 + 63) / 64 = 2 groups,
    // and 3 * 65 = 195 indices.
    runIndexData(65);
    EXPECT_EQ(Arguments(dispatch.Get(), 3), (std::vector<uint32_t>{2, 1, 1}));
    EXPECT_EQ(Arguments(indexDraw.Get(), 5), (std::vector<uint32_t>{195, 1, 0, 0, 0}));

    // 4,194,304 vertices: 65,536 groups, folded into two rows.
    constexpr uint32_t kMany = 4194304;
    Core::Ref<D3D11::RawBuffer> many = probeCount(kMany);
    ASSERT_TRUE(SelectTechnique(*shader, "GenerateAppendDispatchCall"));
    SetUint(*shader, "VERTEXCAPACITY", kMany);
    shader->SetParam("APPENDCOUNTBUFFER", many->m_shaderResourceView.Get());
    shader->SetWritable("RWVERTEXCOUNTBUFFER", vertexCount.Get());
    shader->SetWritable("RWDRAWCALLBUFFER", dispatch->GetWritableBuffer());
    shader->Dispatch(m_ctx, 1, 1, 1);
    // The count is read through its shader resource view further down, and D3D11 does not allow a
    // resource to be bound for reading and writing at once, so the writable binding has to go
    // first.
    shader->SetWritable("RWVERTEXCOUNTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    // 4194304 / 64 = 65536 groups is one more than D3D11 allows on an axis. Halving x and doubling
    // y keeps the product exact: 32768 * 2 = 65536.
    EXPECT_EQ(Arguments(dispatch.Get(), 3), (std::vector<uint32_t>{32768, 2, 1}));
    EXPECT_EQ(ReadWords(vertexCount.Get())[0], kMany);
    dispatch->UpdateCountBuffer(nullptr);

    auto source = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto target = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(source->Create(kMany, 16, false, true, nullptr));
    ASSERT_TRUE(target->Create(kMany, 16, false, true, nullptr));
    // The fill is the bit pattern of 1.0f and the target starts at zero, so any element the copy
    // misses stays visible. Had only the first row of 32768 groups run, 2097152 elements, half of
    // the target, would still be zero.
    source->ClearUAVUint(0x3F800000u);
    target->ClearUAVUint(0);
    ASSERT_TRUE(SelectTechnique(*shader, "SubdivideCopyVertices"));
    shader->SetParam("VERTEXCOUNTBUFFER", vertexCount->m_shaderResourceView.Get());
    shader->SetParam("VERTEXPOSITIONBUFFER", source->m_shaderResourceView.Get());
    shader->SetWritable("RWVERTEXPOSITIONBUFFER", target.Get());
    shader->DispatchIndirect(m_ctx, *dispatch);
    shader->SetWritable("RWVERTEXPOSITIONBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    const std::vector<uint32_t> copied = ReadWords(target.Get());
    ASSERT_EQ(copied.size(), size_t(kMany) * 4);
    EXPECT_EQ(std::count(copied.begin(), copied.end(), 0x3F800000u), std::ptrdiff_t(copied.size()));
}

TEST_F(MarchingCubesGLTest, SubdivisionScalesTheTriangleArgumentsByFour)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubes mesher;
    const GpuMesh before = Generate(mesher, MeshReference::SphereVolume(16), MarchingCubes::kMarchingCubes);
    const uint32_t n = uint32_t(before.triangles.size());
    ASSERT_GT(n, 0u);
    mesher.m_subdivisionCount = 1;
    mesher.Subdivide(m_ctx);
    EXPECT_EQ(mesher.m_triangleCountScale, 4u);
    // Each triangle becomes four with three indices each, hence 12 * n. For n = 8 that is 96
    // indices, and the 32 triangles fit in (32 + 63) / 64 = 1 group.
    EXPECT_EQ(Arguments(mesher.GetIndexDrawArguments(), 5), (std::vector<uint32_t>{12 * n, 1, 0, 0, 0}));
    EXPECT_EQ(Arguments(mesher.GetTriangleDispatchArguments())[0], (4 * n + 63) / 64);
    const GpuMesh after = ReadMesh(mesher);
    ASSERT_EQ(after.triangles.size(), 4u * n);
    // Every edge got its midpoint: no piece is degenerate, and the pieces
    // stay as closed as the mesh they came from.
    for (const auto& t : after.triangles)
        EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
    EXPECT_EQ(BorderEdgeCount(after.triangles), 0u);
    // In a closed mesh each edge is shared by two triangles, so n triangles have 3 * n / 2 edges,
    // and each edge adds one shared midpoint. An octahedron with 8 triangles and 6 vertices gains
    // 12 and ends with 18.
    EXPECT_EQ(after.vertices.size(), before.vertices.size() + 3 * n / 2);
}

// Noise crosses nearly every cell edge: far more vertices and triangles than
// the buffers hold. What is stored stays inside every buffer and the draw
// covers only stored triangles.
TEST_F(MarchingCubesGLTest, AnOverfilledMeshStoresAndDrawsOnlyWhatFits)
{
    if (NoDevice())
        GTEST_SKIP();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    ReferenceVolume v(32, 32, 32);
    for (float& x : v.values)
        x = value(random);
    MarchingCubes mesher;
    for (int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        const GpuMesh mesh = Generate(mesher, v, mode);
        const uint32_t vertexCapacity = MarchingCubes::PositionCapacity(32768, mode);
        const uint32_t triangleCapacity = MarchingCubes::TriangleCapacity(32768, mode);
        // The raw count keeps rising past the capacity, while the vertices read back stop exactly
        // at it. Both checks together show that the overflow really happened and was cut.
        EXPECT_GT(mesh.rawVertexCount, vertexCapacity);
        EXPECT_EQ(mesh.vertices.size(), vertexCapacity);
        EXPECT_LE(mesh.triangles.size(), triangleCapacity);
        EXPECT_GT(mesh.triangles.size(), 0u);
        // A triangle may not refer to a vertex that was counted but never stored, so its indices
        // are held to the vertex capacity as well.
        for (const auto& t : mesh.triangles)
            ASSERT_TRUE(t[0] < vertexCapacity && t[1] < vertexCapacity && t[2] < vertexCapacity);
        for (const Vertex& p : mesh.vertices)
            ASSERT_TRUE(p[0] >= 0.0f && p[0] <= 1.0f && p[1] >= 0.0f && p[1] <= 1.0f && p[2] >= 0.0f && p[2] <= 1.0f);
        const std::vector<uint32_t> draw = Arguments(mesher.GetIndexDrawArguments());
        EXPECT_EQ(draw[0], 3 * uint32_t(mesh.triangles.size()));
        EXPECT_LE(draw[0], 3 * triangleCapacity);
        // The per-vertex lists never index past their buffers either.
        mesher.GenerateNormals(m_ctx);
        mesher.m_smoothingAmount = 1.0f;
        mesher.SmoothVertices(m_ctx);
        const GpuMesh smoothed = ReadMesh(mesher);
        EXPECT_EQ(smoothed.vertices.size(), vertexCapacity);
        mesher.ReleaseBuffers();
    }
}

// An octree of one 16-cell level (no refinement) built from the same
// values: the descent ends at the base records, which hold the cells.
TEST_F(MarchingCubesGLTest, OctreeOfOneLevelGivesTheDenseSurfaceNetMesh)
{
    if (NoDevice())
        GTEST_SKIP();
    const ReferenceVolume v = MeshReference::SphereVolume(16);
    MarchingCubes dense, sparse;
    const GpuMesh expected = Generate(dense, v, MarchingCubes::kSurfaceNets);
    ASSERT_GT(expected.triangles.size(), 0u);

    std::vector<uint32_t> records(4 * 4096);
    for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                // Records run x first, then y, then z, the order in which the volume's values are
                // read here. Cell (1, 2, 3) is record 1 + 16 * (2 + 16 * 3) = 801, with first word
                // 1 | (2 << 16) = 131073 and second word 3.
                const uint32_t i = x + 16 * (y + 16 * z);
                uint32_t bits;
                std::memcpy(&bits, &v.values[i], 4);
                records[4 * i] = x | (y << 16);
                records[4 * i + 1] = z;
                records[4 * i + 2] = bits;
                records[4 * i + 3] = 0xFFFFFFFFu;
            }
    auto octree = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(octree->Create(4096, 16, false, true, records.data()));
    const uint32_t level[4] = {0, 4096, 0, 4096};
    auto levelRecord = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(levelRecord->Create(1, 16, false, true, level));
    const uint32_t groups[8] = {64, 1, 1};
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    ASSERT_TRUE(arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, groups));

    sparse.GenerateGeometrySurfaceNetsOctree(m_ctx, octree.Get(), arguments.Get(), levelRecord.Get(), 0, 0.0f);
    // No argument states the grid's side, so the mesher has to arrive at 16 by itself.
    EXPECT_EQ(sparse.m_width, 16u);
    const GpuMesh mesh = ReadMesh(sparse);
    MeshReference::ReferenceMesh reference;
    // ExpectSameMesh takes a ReferenceMesh as its second argument, so the dense GPU result is
    // copied into one. With both sides from the GPU, the tolerance is ten times tighter than
    // against the CPU mesher.
    reference.vertices = expected.vertices;
    reference.triangles = expected.triangles;
    ExpectSameMesh(mesh, reference, 1e-6f);
}

// The bake's masks: every cell's surface-net corner mask.
TEST_F(MarchingCubesGLTest, SurfaceNetMasksOfEveryCell)
{
    if (NoDevice())
        GTEST_SKIP();
    const ReferenceVolume v = MeshReference::SphereVolume(16);
    Core::Ref<D3D11::VolumeTexture> volume = Upload(v);
    auto masks = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(masks->Create(4096, 4, false, true, nullptr));
    MarchingCubes mesher;
    mesher.GenerateSurfaceNetMasks(m_ctx, 0.0f, masks.Get(), volume.Get());
    const std::vector<uint32_t> words = ReadWords(masks.Get());
    // The masks are looked up through v.Linear, so the pass must write them in the volume's own
    // cell order, one word for each of the 4096 cells.
    for (int32_t z = 0; z < 16; ++z)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(words[v.Linear(x, y, z)], MeshReference::SurfaceNetMask(v, x, y, z, 0.0f)) << x << y << z;
}

TEST(MarchingCubesPassCountsTest, SmoothingAndCollapsePassesAndTheirWeights)
{
    struct Row
    {
        float amount;
        std::vector<float> weights;
    };
    // Whole units give passes of weight 1 and the remainder a last, weaker pass: 2.5 gives 1, 1
    // and 0.5. A tiny remainder is dropped: the 0.01 left from 2.01 adds no pass, while 0.03 still
    // gets one.
    const Row rows[] = {{2.01f, {1.0f, 1.0f}}, {2.5f, {1.0f, 1.0f, 0.5f}}, {0.03f, {0.03f}}, {0.0f, {}}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.amount);
        ASSERT_EQ(MarchingCubes::SmoothingPassCount(row.amount), row.weights.size());
        for (uint32_t i = 0; i < row.weights.size(); ++i)
            EXPECT_NEAR(MarchingCubes::SmoothingPassWeight(row.amount, i), row.weights[i], 1e-6f);
    }
    // Pass counts are capped, smoothing at 50 and collapse at 30; a collapse request of 12 lies
    // below the cap and is kept.
    EXPECT_EQ(MarchingCubes::SmoothingPassCount(60.0f), 50u);
    EXPECT_EQ(MarchingCubes::CollapsePassCount(40), 30);
    EXPECT_EQ(MarchingCubes::CollapsePassCount(12), 12);
    EXPECT_NEAR(MarchingCubes::CollapseLatticeValue(0), -0.2817910f, 1e-6f);
    EXPECT_NEAR(MarchingCubes::CollapseLatticeValue(1), -0.2263731f, 1e-6f);
    EXPECT_NEAR(MarchingCubes::CollapseLatticeValue(57), 0.2043440f, 1e-6f);
    // Red goes in the lowest byte and alpha in the highest. Channels are cut down, not rounded:
    // 0.5 * 255 = 127.5 becomes 0x7F, and 0.25 * 255 = 63.75 becomes 0x3F, where rounding would
    // give 0x40.
    EXPECT_EQ(MarchingCubes::PackColour(1.0f, 0.5f, 0.25f, 1.0f), 0xFF3F7FFFu);
}

TEST_F(MarchingCubesGLTest, TheLastMesherReleasesTheSharedEffectAndTables)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    // Holds only while no other mesher is alive, so a mesher kept beyond its own test would make
    // this fail.
    EXPECT_EQ(services->FindShared<BaseShader>("MarchingCubes/effect"), nullptr);
    {
        MarchingCubes first;
        BaseShader* effect = first.GetOwnEffect();
        ASSERT_NE(effect, nullptr);
        {
            MarchingCubes second;
            EXPECT_EQ(second.GetOwnEffect(), effect);
            for (int32_t i = 0; i < 5; ++i)
            {
                ASSERT_NE(first.GetLookupTexture(i), nullptr);
                EXPECT_EQ(second.GetLookupTexture(i), first.GetLookupTexture(i));
            }
        }
        // The second mesher is gone by now, yet the first still keeps the effect registered.
        EXPECT_EQ(services->FindShared<BaseShader>("MarchingCubes/effect"), effect);
    }
    EXPECT_EQ(services->FindShared<BaseShader>("MarchingCubes/effect"), nullptr);
    EXPECT_EQ(services->FindShared<D3D11::Texture>("MarchingCubes/TriangleLookupTexture"), nullptr);
    // After a full release a new mesher must be able to build the effect and tables again, not
    // find a stale entry.
    MarchingCubes again;
    EXPECT_NE(again.GetOwnEffect(), nullptr);
    EXPECT_NE(services->FindShared<D3D11::Texture>("MarchingCubes/TriangleLookupTexture"), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
