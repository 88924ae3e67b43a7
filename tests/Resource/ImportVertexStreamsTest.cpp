/*
 * Checks how mesh chunks become vertex and index buffers. A chunk starts out with triangles and
 * polygon corners given as numbers of vertex instances; GenerateVertexData renumbers them per
 * chunk, fills one stream per attribute and writes the new numbers back. Most tests build such
 * chunks by hand through the test class, run the generation and copy the buffers out for
 * comparison. Others check the packing of unit vectors, the choice of texture size, and a cube
 * taken through the import steps in order.
 */
#include "Resource/ImportVertexStreams.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/VertexBuffer.h"
#include "ImportFixture.h"
#include "Resource/ImportNormals.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/Testing/ImportRecords.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Core::Vector3;
using Test::ImportFixture;
using Test::ImportRecords;
using Test::MeshTestHandler;
using TestSupport::ReportCapture;

// Reads the buffer's system memory as a row of T, which must be a plain type because the bytes are
// copied. A null buffer gives an empty vector, so a comparison fails instead of the test crashing;
// bytes at the end that do not fill a T are left out.
template <typename T>
std::vector<T> Values(const Core::BaseVertexBuffer* buffer)
{
    std::vector<T> values;
    if (!buffer)
        return values;
    values.resize(buffer->GetSize() / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), buffer->GetSystemMemoryData(), values.size() * sizeof(T));
    return values;
}

// Takes each index as four bytes wide; a buffer with another index size would be misread. Null
// gives an empty vector.
std::vector<uint32_t> Indices(const Core::BaseIndexBuffer* buffer)
{
    std::vector<uint32_t> values(buffer ? buffer->GetSize() / 4 : 0);
    if (!values.empty())
        std::memcpy(values.data(), buffer->GetSystemMemoryData(), values.size() * 4);
    return values;
}

// A layer whose meshes get chunks holding instance numbers, as mesh building
// leaves them.
class ImportVertexStreamsTest : public ::testing::Test
{
protected:
    // Adds the chunk to the mesh's last level, so the mesh must have one. triangles and corners
    // hold instance numbers, not point numbers; triangles comes in threes, and sizes splits
    // corners into polygons, so its sum should equal the number of corners.
    MeshGeometry& AddChunk(Mesh& mesh, std::vector<uint32_t> triangles, std::vector<uint32_t> corners,
                           std::vector<uint32_t> sizes)
    {
        SubdivisionLevel* level = mesh.m_levels[mesh.GetNumLevels() - 1];
        MeshGeometry* chunk = m_handler.CreateMeshGeometry(&mesh, level);
        level->m_geometries.Add(chunk);
        for (uint32_t i : triangles)
            chunk->m_triangleIndices.Add(i);
        for (uint32_t i : corners)
            chunk->m_polygonCorners.Add(i);
        for (uint32_t i : sizes)
            chunk->m_polygonSizes.Add(i);
        chunk->m_triangleCount = uint32_t(triangles.size() / 3);
        chunk->m_cornerCount = uint32_t(corners.size());
        return *chunk;
    }
    // Without a level the mesh is only good for checking that generation passes it over; AddChunk
    // cannot be used on it.
    Mesh& AddMesh(bool withLevel = true)
    {
        Mesh* mesh = m_handler.CreateMesh(&m_layer);
        m_layer.AddMesh(mesh);
        if (withLevel)
            mesh->m_levels.Add(m_handler.CreateSubdivisionLevel(mesh));
        return *mesh;
    }
    // Instances 0 .. count-1, two per point, in pool order.
    void AddInstances(ImportRecords& records, uint32_t count)
    {
        // Instance i belongs to point i / 2, so count may be at most twice the number of points.
        // The tag 100 + i and the u coordinate i let a stream show which instance each vertex came
        // from.
        for (uint32_t i = 0; i < count; ++i)
        {
            VertexInstance& instance = records.AddInstance(i / 2, {0, 0, 1});
            instance.m_polygonNumber = 100 + i;
            instance.m_uv0[0] = float(i);
            // The second set equals the first, so these instances do not ask for a uv stream of
            // their own.
            instance.SetUv(1, float(i), 0.0f);
        }
        for (uint32_t p = 0; p < records.PointCount(); ++p)
            records.Point(p).m_position = {float(p), 2.0f * float(p), 0.0f};
    }
    // Uses the same layer and bone table each time, so calling it again acts as a later pass over
    // a layer that already has finished chunks.
    void Generate(ImportRecords& records)
    {
        GenerateVertexData(records.PointCount(), m_layer, records.Points(), m_handler, m_boneTable);
    }

    // The reference below is bound through this holder, so the holder must be declared first.
    // Being destroyed last, it also keeps the handler alive while the layer goes away.
    const Core::Ref<MeshTestHandler> m_heldHandler{new MeshTestHandler, Core::AdoptRef};
    MeshTestHandler& m_handler = *m_heldHandler.Get();
    ObjectLayer m_layer;
    BoneNameTable m_boneTable;
};

TEST_F(ImportVertexStreamsTest, ChunkNumbersItsVerticesInFirstUseOrder)
{
    ImportRecords records(5);
    AddInstances(records, 10);
    // First use runs 5, 3, 7, 9, which become vertices 0, 1, 2, 3. The triangles turn into 0 1 2
    // and 1 2 3, and the corners 5 3 9 7 into 0 1 3 2.
    MeshGeometry& chunk = AddChunk(AddMesh(), {5, 3, 7, 3, 7, 9}, {5, 3, 9, 7}, {4});
    Generate(records);

    EXPECT_EQ(Indices(chunk.m_indexBuffer), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(chunk.m_vertexCount, 4u);
    EXPECT_EQ(chunk.m_triangleCount, 2u);
    // This is the point count of the whole layer; the chunk itself uses only four of the five
    // points.
    EXPECT_EQ(chunk.m_sourcePointCount, 5u);
    EXPECT_EQ(chunk.m_vertexBaseIndex, 0u);
    // The instance numbers are dropped once the index buffer holds the triangles, while the
    // polygon corners stay and are renumbered in place.
    EXPECT_EQ(chunk.m_triangleIndices.GetCount(), 0);
    ASSERT_EQ(chunk.m_polygonCorners.GetCount(), 4);
    EXPECT_EQ(chunk.m_polygonCorners[2], 3u);
    EXPECT_EQ(chunk.m_polygonCorners[3], 2u);
    // Instances 5, 3, 7, 9 belong to points 2, 1, 3, 4.
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamSourcePoint)), (std::vector<uint32_t>{2, 1, 3, 4}));
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamCornerTag)), (std::vector<uint32_t>{105, 103, 107, 109}));
    EXPECT_EQ(Values<float>(chunk.GetStream(StreamPosition)),
              (std::vector<float>{2, 4, 0, 1, 2, 0, 3, 6, 0, 4, 8, 0}));
    EXPECT_EQ(Values<float>(chunk.GetStream(StreamUV0)), (std::vector<float>{5, 0, 3, 0, 7, 0, 9, 0}));
    // Without bones there are no bone streams; unused slots stay empty.
    EXPECT_EQ(chunk.GetStream(StreamBoneWeights), nullptr);
    EXPECT_EQ(chunk.GetStream(StreamBoneIndices), nullptr);
    EXPECT_EQ(chunk.GetStream(8), nullptr);
    EXPECT_NE(chunk.GetStream(StreamPointAnimationCoord), nullptr);
}

TEST_F(ImportVertexStreamsTest, CornerWithoutTriangleGetsTheNextNumberWithAReport)
{
    ImportRecords records(5);
    AddInstances(records, 10);
    // Instance 1 is a corner but in no triangle. The triangles use up the numbers 0 to 2, so it
    // becomes vertex 3.
    MeshGeometry& chunk = AddChunk(AddMesh(), {5, 3, 7}, {5, 3, 7, 1}, {4});
    ReportCapture capture;
    Generate(records);
    EXPECT_EQ(chunk.m_vertexCount, 4u);
    EXPECT_EQ(chunk.m_polygonCorners[3], 3u);
    bool reported = false;
    for (const auto& report : capture.Take())
        reported |= report.condition == "indexRemapTable[vidx] != 0xffffffff";
    EXPECT_TRUE(reported);
}

TEST_F(ImportVertexStreamsTest, IndicesPastTheInstancesAreDroppedWithAReport)
{
    ImportRecords records(5);
    AddInstances(records, 10);
    // There are only ten instances, so 70 is out of range in one triangle and in one corner. The
    // whole second triangle goes, and with it instance 9, which leaves the vertices 5, 3 and 7.
    // The polygon loses just the one corner and shrinks from 4 to 3.
    MeshGeometry& chunk = AddChunk(AddMesh(), {5, 3, 7, 3, 70, 9}, {5, 3, 70, 7}, {4});
    ReportCapture capture;
    Generate(records);
    EXPECT_EQ(Indices(chunk.m_indexBuffer), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(chunk.m_triangleCount, 1u);
    EXPECT_EQ(chunk.m_vertexCount, 3u);
    EXPECT_EQ(chunk.m_polygonSizes[0], 3u);
    EXPECT_EQ(chunk.m_cornerCount, 3u);
    int reports = 0;
    for (const auto& report : capture.Take())
        reports += report.condition == "vidx < vertexCount";
    // One report comes from the triangle and one from the polygon corner.
    EXPECT_EQ(reports, 2);
}

TEST_F(ImportVertexStreamsTest, SecondTextureSetSharesTheFirstUnlessItDiffers)
{
    struct Case
    {
        const char* name;
        float set1u;
        float set1v;
        bool separate;
    };
    const Case cases[] = {
        {"equal to set 0", -1.0f, -1.0f, false},
        {"all zero", 0.0f, 0.0f, false},
        {"within the tolerance", -1.0f, 0.00005f, false},
        {"apart", 0.5f, 0.25f, true},
    };
    // The streams walk the chains themselves, or take what the tangent
    // frames' walk found; the instances start without owners either way.
    for (const bool framesFirst : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(framesFirst ? "owners from the tangent frames" : "owners from the streams");
            // A new layer and new records for each case keep chunks and instances of earlier cases
            // out of the generation.
            ObjectLayer layer;
            ImportRecords records(3);
            for (uint32_t i = 0; i < 3; ++i)
            {
                VertexInstance& instance = records.AddInstance(i, {0, 0, 1});
                instance.m_uv0[0] = float(i);
                // -1 stands for "the same as set 0".
                instance.SetUv(1, c.set1u < 0.0f ? float(i) : c.set1u, c.set1v < 0.0f ? 0.0f : c.set1v);
            }
            // A second instance on point 1 with the first one's coordinates,
            // which the chain walk must reach too.
            const VertexInstance& first = *records.Point(1).m_instances;
            // The other normal sets this instance apart from the first one on the point, though
            // their coordinates agree. It is the fourth in the pool, so its number is 3.
            VertexInstance& second = records.AddInstance(1, {0, 1, 0});
            std::memcpy(second.m_uv0, first.m_uv0, sizeof first.m_uv0);
            second.m_extras = first.m_extras;
            Mesh* mesh = m_handler.CreateMesh(&layer);
            layer.AddMesh(mesh);
            SubdivisionLevel* level = m_handler.CreateSubdivisionLevel(mesh);
            mesh->m_levels.Add(level);
            MeshGeometry* chunk = m_handler.CreateMeshGeometry(mesh, level);
            level->m_geometries.Add(chunk);
            // The second triangle uses instance 3, so generation has to know that it belongs to
            // point 1; the source points checked at the end are therefore 0, 1, 2, 1.
            for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
                chunk->m_triangleIndices.Add(i);
            if (framesFirst)
            {
                // This walk sets each instance's owner and also tells whether any second texture
                // set needs its own stream. Both results are used by the generation below, which
                // does not have to find them again.
                const bool separate = ComputeTangentFramesAndOwners(records.Points(), 3);
                EXPECT_EQ(separate, c.separate);
                for (uint32_t i = 0; i < 3; ++i)
                    for (const VertexInstance* instance = records.Point(i).m_instances; instance;
                         instance = instance->m_next)
                        EXPECT_EQ(instance->m_owner, &records.Point(i));
                GenerateVertexDataOfOwnedInstances(3, layer, records.Points(), m_handler, m_boneTable, separate);
            }
            else
            {
                GenerateVertexData(3, layer, records.Points(), m_handler, m_boneTable);
            }
            ASSERT_NE(chunk->GetStream(StreamUV0), nullptr);
            // Sharing means that both slots hold the same buffer, so pointers are compared and not
            // contents.
            EXPECT_EQ(chunk->GetStream(StreamUV1) != chunk->GetStream(StreamUV0), c.separate);
            if (c.separate)
            {
                EXPECT_EQ(Values<float>(chunk->GetStream(StreamUV1))[0], 0.5f);
            }
            EXPECT_EQ(Values<uint32_t>(chunk->GetStream(StreamSourcePoint)), (std::vector<uint32_t>{0, 1, 2, 1}));
        }
}

TEST_F(ImportVertexStreamsTest, ColoursAndUnitVectorsArePacked)
{
    ImportRecords records(1);
    VertexInstance& instance = records.AddInstance(0, {0, 0, 1});
    // Values are clamped and then cut to a byte: 0.5 * 255 = 127.5 gives 7F, 1.2 gives FF and -1
    // gives 00. The fourth value, 0.3, does not show in the result, whose top byte is FF.
    const float colour[4] = {0.5f, 1.2f, -1.0f, 0.3f};
    instance.SetColour(colour);
    const float tangent[4] = {1.0f, 0.0f, 0.0f, -1.0f};
    std::memcpy(instance.m_tangent, tangent, sizeof(tangent));
    records.Point(0).m_vertexNormal = {0.0f, -1.0f, 0.0f};
    records.Point(0).m_fertilizerValue = 0.25f;
    // A triangle without area is enough to make the chunk use its single vertex.
    MeshGeometry& chunk = AddChunk(AddMesh(), {0, 0, 0}, {}, {});
    Generate(records);
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamColour)), std::vector<uint32_t>{0xFF7FFF00u});
    // x, y and z go from bits 16 to 23 downwards and the fourth component into the top byte. Each
    // is mapped from -1..1 to 0..255, so 0 becomes 127.5 and is cut to 7F.
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamNormal)), std::vector<uint32_t>{0x007F7FFFu});
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamTangent)), std::vector<uint32_t>{0x00FF7F7Fu});
    EXPECT_EQ(Values<uint32_t>(chunk.GetStream(StreamPointNormal)), std::vector<uint32_t>{0x007F007Fu});
    EXPECT_EQ(Values<float>(chunk.GetStream(StreamFertilizer)), std::vector<float>{0.25f});
    EXPECT_EQ(PackUnitVector({0.0f, 0.0f, 1.0f}, 1.0f), 0xFF7F7FFFu);
    // Values beyond the range are clamped, NaN packs as 00, and the fourth component left out here
    // packs as 00 too.
    EXPECT_EQ(PackUnitVector({2.0f, -2.0f, NAN}), 0x00FF0000u);
}

TEST(PackUnitVectorTest, EachComponentPacksAloneWhereverItSits)
{
    struct Case
    {
        float value;
        uint32_t byte;
    };
    // Truncated, clamped to 0..255, and 0 for NaN and anything not above 0.
    const Case cases[] = {{-1.0f, 0x00u}, {-0.999f, 0x00u}, {0.0f, 0x7Fu}, {1e-30f, 0x7Fu}, {0.5f, 0xBFu},
                          {0.999f, 0xFEu}, {1.0f, 0xFFu}, {3.0f, 0xFFu}, {INFINITY, 0xFFu}, {-INFINITY, 0x00u},
                          {NAN, 0x00u}, {-2.0f, 0x00u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The other components are chosen to pack as 0x7F, 0x00 and 0xFF.
        EXPECT_EQ(PackUnitVector({c.value, 0.0f, -1.0f}, 1.0f), 0xFF000000u | c.byte << 16 | 0x7F00u);
        // The tested value moves from one component to the next, so a component that disturbed its
        // neighbours or was treated differently would show.
        EXPECT_EQ(PackUnitVector({-1.0f, c.value, 1.0f}, 0.0f), 0x7F0000FFu | c.byte << 8);
        EXPECT_EQ(PackUnitVector({1.0f, 1.0f, c.value}, -1.0f), 0x00FFFF00u | c.byte);
        EXPECT_EQ(PackUnitVector({0.0f, 0.0f, 0.0f}, c.value), c.byte << 24 | 0x7F7F7Fu);
        EXPECT_EQ(PackUnitVector({c.value, c.value, c.value}), c.byte * 0x010101u);
    }
}

TEST_F(ImportVertexStreamsTest, BonesOfAVertexGoToTheirOwnStreams)
{
    ImportRecords records(2);
    // Sized at once and never grown, because the weight buckets keep the addresses of its
    // elements.
    std::vector<ImportBone> bones(5);
    Mesh& mesh = AddMesh();
    // This unnamed entry takes place 0, so bone b of the vector sits at b + 1 in the mesh, under
    // the same name.
    mesh.m_bones.Add(MeshBone());
    for (size_t b = 0; b < bones.size(); ++b)
    {
        bones[b].m_name = "bone" + std::to_string(b + 1);
        MeshBone entry;
        entry.m_secondName = bones[b].m_name;
        mesh.m_bones.Add(entry);
    }
    // Both points carry five influences, weights 0.1 .. 0.5 for bones 1 .. 5.
    for (uint32_t p = 0; p < 2; ++p)
    {
        BoneWeightBucket* bucket = records.Buffers().m_boneWeightBuffer.Allocate();
        for (size_t b = 0; b < bones.size(); ++b)
            bucket->Add(&bones[b], 0.1f * float(b + 1), 0.0f);
        records.Point(p).m_boneWeights = bucket;
        records.AddInstance(p, {0, 0, 1});
    }
    MeshGeometry& chunk = AddChunk(mesh, {0, 1, 0}, {}, {});
    // Each palette slot names the mesh bone of the same number, so the indices in the stream can
    // be read directly as mesh bones 1 to 5.
    for (int32_t slot = 0; slot <= 5; ++slot)
        chunk.m_bonePalette.Add(slot);
    ReportCapture capture;
    Generate(records);
    // The four largest, largest first.
    EXPECT_EQ(Values<uint16_t>(chunk.GetStream(StreamBoneIndices)),
              (std::vector<uint16_t>{5, 4, 3, 2, 5, 4, 3, 2}));
    // The four kept weights are scaled to add up to 1 again. 0.5 + 0.4 + 0.3 + 0.2 = 1.4, so the
    // largest becomes about 0.357, or 91 of 255.
    const std::vector<uint32_t> weights = Values<uint32_t>(chunk.GetStream(StreamBoneWeights));
    ASSERT_EQ(weights.size(), 2u);
    // 0.5 / 1.4 of 255 in weight 0's byte.
    EXPECT_NEAR(double((weights[0] >> 16) & 0xFF), 91.0, 1.0);
    // The table records all five influences, not the four that were kept.
    EXPECT_EQ(m_boneTable.m_maxInfluences, 5);
    int warnings = 0;
    for (const auto& report : capture.Take())
        warnings += report.text == "Too many bones on vertex";
    // Both vertices have too many influences, yet the pass warns once.
    EXPECT_EQ(warnings, 1);
}

// Reverses the packing for x, y and z and ignores the top byte. A packed 0 comes back as 127 / 255
// * 2 - 1, about -0.004, so callers need a small tolerance.
Vector3 Unpack(uint32_t packed)
{
    const auto c = [packed](int shift) { return float((packed >> shift) & 0xFF) / 255.0f * 2.0f - 1.0f; };
    return {c(16), c(8), c(0)};
}

// A hard-edged cube filled, framed and cut into meshes as an import does.
TEST(ImportVertexStreamsSequenceTest, BuiltCubeGetsOneVertexPerFaceCorner)
{
    ImportFixture fixture(8);
    GroupedFaceSource source;
    for (uint32_t i = 0; i < 8; ++i)
    {
        // The three low bits of i are x, y and z, so point 5 is (1, 0, 1).
        source.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
        fixture.m_points[i].m_position = source.positions[i];
    }
    source.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    source.groups.resize(1);
    source.groups[0].materialName = "Surface0";
    // Each face runs counter-clockwise when seen from outside. The first, 0 2 3 1 at z = 0, has
    // the normal (0, 0, -1). Turning a face around would make the check of the point normals fail.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces)
    {
        source.groups[0].faces.push_back({4, uint32_t(source.corners.size())});
        for (uint32_t k = 0; k < 4; ++k)
            source.corners.push_back({face[k], 0, k});
    }
    fixture.m_list.Allocate(6, 24);
    FillPolygonListFromGroups(*fixture.m_layer, fixture.m_list, source, 0, fixture.m_points.data(), 8, false, false,
                              false);
    // The order matters: the polygons are grouped by material and the instances get their tangents
    // before the meshes are built, and the point normals must exist before GenerateVertexData
    // packs them.
    SortPolygonsByMaterial(fixture.m_list);
    ComputeTangentFrames(fixture.m_points.data(), 8);
    fixture.BuildMeshes();
    ComputeVertexNormals(8, fixture.m_points.data(), fixture.m_list);
    BoneNameTable table;
    GenerateVertexData(8, *fixture.m_layer, fixture.m_points.data(), fixture.m_handler, table);

    ASSERT_EQ(fixture.m_layer->GetNumMeshes(), 1);
    SubdivisionLevel* level = fixture.m_layer->GetMesh(0)->GetLevel(0);
    ASSERT_EQ(level->GetNumGeometries(), 1);
    const MeshGeometry& chunk = *level->GetGeometry(0);
    // Three faces with different normals meet at each point, so no corners can share a vertex: 6
    // faces * 4 corners = 24. Two triangles per face make 12, with 36 indices.
    EXPECT_EQ(chunk.m_vertexCount, 24u);
    EXPECT_EQ(chunk.m_triangleCount, 12u);
    const std::vector<uint32_t> indices = Indices(chunk.m_indexBuffer);
    ASSERT_EQ(indices.size(), 36u);
    for (uint32_t i : indices)
        EXPECT_LT(i, 24u);
    const std::vector<uint32_t> sources = Values<uint32_t>(chunk.GetStream(StreamSourcePoint));
    const std::vector<uint32_t> normals = Values<uint32_t>(chunk.GetStream(StreamNormal));
    const std::vector<uint32_t> tangents = Values<uint32_t>(chunk.GetStream(StreamTangent));
    const std::vector<uint32_t> pointNormals = Values<uint32_t>(chunk.GetStream(StreamPointNormal));
    ASSERT_EQ(sources.size(), 24u);
    for (uint32_t v = 0; v < 24; ++v)
    {
        SCOPED_TRACE(v);
        // An ASSERT, because the value is used further down as an index into the points.
        ASSERT_LT(sources[v], 8u);
        // Hard normals: one axis each; tangents in the face.
        const Vector3 n = Unpack(normals[v]);
        // The absolute components of a unit vector add up to 1 only if it lies along an axis; a
        // tilted one gives more.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 0.02f);
        EXPECT_NEAR(Core::Vector3Dot(n, Unpack(tangents[v])), 0.0f, 0.02f);
        // The point normal leans out along the cube's diagonal.
        const Vector3 p = fixture.m_points[sources[v]].m_position * 2.0f - Vector3(1, 1, 1);
        // p has -1 or 1 on each axis, so a unit vector exactly along the diagonal gives the square
        // root of 3, about 1.732. The limit of 1.7 leaves room for little more than the loss from
        // packing.
        EXPECT_GT(Core::Vector3Dot(Unpack(pointNormals[v]), p), 1.7f);
    }
}

TEST(VertexTextureSizeTest, DoublesWidthAndHeightInTurnFromThirtyTwo)
{
    struct Case
    {
        uint32_t count, width, height;
    };
    // 32 * 32 holds 1024 vertices, so 1025 doubles the width and 2049 then the height. For 5000,
    // 64 * 64 = 4096 is still too small and the width doubles again, giving 128 * 64.
    const Case cases[] = {{0, 32, 32}, {100, 32, 32}, {1024, 32, 32}, {1025, 64, 32}, {5000, 128, 64},
                          {2049, 64, 64}};
    for (const Case& c : cases)
    {
        // Starting from 0 shows that both sizes are set by the call, even for a count of 0.
        uint32_t width = 0;
        uint32_t height = 0;
        ChooseVertexTextureSize(width, height, c.count);
        EXPECT_EQ(width, c.width) << c.count;
        EXPECT_EQ(height, c.height) << c.count;
    }
}

TEST_F(ImportVertexStreamsTest, EveryVertexSitsOnItsOwnTexel)
{
    ImportRecords records(50);
    AddInstances(records, 100);
    std::vector<uint32_t> triangles;
    // The loop covers instances 0 to 98 in threes, and the extra triangle brings in 99. As they
    // are used in rising order, vertex numbers equal instance numbers.
    for (uint32_t i = 0; i + 2 < 100; i += 3)
        triangles.insert(triangles.end(), {i, i + 1, i + 2});
    triangles.insert(triangles.end(), {99, 0, 1});
    MeshGeometry& chunk = AddChunk(AddMesh(), triangles, {}, {});
    Generate(records);
    ASSERT_EQ(chunk.m_vertexCount, 100u);
    const std::vector<float> coords = Values<float>(chunk.GetStream(StreamPointAnimationCoord));
    ASSERT_EQ(coords.size(), 300u);
    // 100 vertices fit a 32 * 32 texture. Vertex 37 lies in column 37 - 32 = 5 of row 1, and the
    // added 1 / 64 is half a texel, which puts the coordinate at the texel's centre.
    EXPECT_FLOAT_EQ(coords[3 * 37], 5.0f / 32.0f + 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(coords[3 * 37 + 1], 1.0f / 32.0f + 1.0f / 64.0f);
    EXPECT_EQ(coords[3 * 37 + 2], 0.0f);
}

TEST_F(ImportVertexStreamsTest, LaterPassTouchesOnlyNewChunksButRewritesEveryTexel)
{
    ImportRecords records(5);
    AddInstances(records, 10);
    MeshGeometry& first = AddChunk(AddMesh(), {0, 1, 2}, {}, {});
    Generate(records);
    // The buffers of the first pass are remembered so that the second pass can be seen to keep one
    // and replace the other.
    Core::BaseVertexBuffer* firstPositions = first.GetStream(StreamPosition);
    Core::BaseVertexBuffer* firstCoords = first.GetStream(StreamPointAnimationCoord);

    Mesh& second = AddMesh();
    MeshGeometry& later = AddChunk(second, {3, 4, 5, 6, 7, 8}, {}, {});
    // A mesh without levels is reported and passed over.
    AddMesh(false);
    ReportCapture capture;
    Generate(records);
    EXPECT_TRUE(capture.Count() > 0);
    EXPECT_EQ(first.GetStream(StreamPosition), firstPositions);
    EXPECT_NE(first.GetStream(StreamPointAnimationCoord), firstCoords);
    EXPECT_EQ(first.m_vertexBaseIndex, 0u);
    // The base index restarts in every pass.
    EXPECT_EQ(later.m_vertexBaseIndex, 0u);
    EXPECT_EQ(later.m_vertexCount, 6u);
    // Vertex 0 of the first chunk still sits at the centre of the first texel after the rewrite.
    EXPECT_EQ(Values<float>(first.GetStream(StreamPointAnimationCoord))[0], 0.5f / 32.0f);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
