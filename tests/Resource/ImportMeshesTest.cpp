/*
 * Runs BuildMeshes over small hand-made polygon lists and checks the meshes, geometry chunks, bone
 * palettes and retained vertex data that come out. Tests set positions, weights and instance
 * values around MakeList but before the build, then read the result from the layer: mesh,
 * subdivision level, geometry. Some build twice on one fixture and depend on the running triangle
 * counter and on a retained record that grows from call to call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ImportFixture.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/SubdivisionLevel.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

using Polygons = std::vector<ImportFixture::Polygon>;

std::vector<uint32_t> Indices(const MeshGeometry& chunk)
{
    return {chunk.m_triangleIndices.begin(), chunk.m_triangleIndices.end()};
}

// Takes the first geometry without looking for others, so a test that could produce more has to
// check the counts itself. The mesh must exist.
MeshGeometry& OnlyChunk(const ObjectLayer& layer, int32_t mesh = 0)
{
    return *layer.GetMesh(mesh)->GetLevel(0)->GetGeometry(0);
}

TEST(ImportMeshesTest, OneMeshPerMaterial)
{
    struct Case
    {
        const char* name;
        Polygons polygons;
        int32_t meshes;
    };
    const Case cases[] = {
        {"one material", {{{0, 1, 2, 3}, 0}, {{0, 3, 4}, 0}}, 1},
        {"three materials, interleaved", {{{0, 1, 2}, 2}, {{0, 2, 3}, 0}, {{0, 3, 4}, 1}, {{1, 2, 4}, 2}}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImportFixture fixture(5, 3);
        fixture.MakeList(c.polygons);
        // Brings the two separated polygons of material 2 together before the build, so that they
        // end up in one mesh.
        SortPolygonsByMaterial(fixture.m_list);
        fixture.BuildMeshes();
        ASSERT_EQ(fixture.m_layer->GetNumMeshes(), c.meshes);
        uint32_t triangles = 0;
        for (int32_t m = 0; m < c.meshes; ++m)
        {
            const Mesh& mesh = *fixture.m_layer->GetMesh(m);
            ASSERT_EQ(mesh.GetNumLevels(), 1);
            ASSERT_EQ(mesh.GetLevel(0)->GetNumGeometries(), 1);
            const MeshGeometry& chunk = OnlyChunk(*fixture.m_layer, m);
            // The base counts the triangles of all earlier meshes, and the counter ends at their
            // total. In the first case the quad gives 2 and the triangle 1, so it ends at 3.
            EXPECT_EQ(chunk.m_triangleBase, triangles);
            EXPECT_EQ(chunk.m_triangleIndices.GetCount(), 3 * static_cast<int32_t>(chunk.m_triangleCount));
            // Without bone weights the palette stays empty and does not even hold the root.
            EXPECT_TRUE(chunk.m_bonePalette.GetCount() == 0);
            triangles += chunk.m_triangleCount;
            for (int32_t other = 0; other < m; ++other)
                EXPECT_NE(fixture.m_layer->GetMesh(other)->m_material, mesh.m_material);
        }
        EXPECT_EQ(fixture.m_triangleCounter, triangles);
    }
}

TEST(ImportMeshesTest, ChunkHoldsFansCornersAndBounds)
{
    ImportFixture fixture(5);
    fixture.m_points[1].m_position = {1, 0, 0};
    fixture.m_points[2].m_position = {1, 2, 0};
    fixture.m_points[3].m_position = {0, 2, -3};
    fixture.m_points[0].m_fertilizerValue = 0.25f;
    fixture.MakeList({{{0, 1, 2, 3}}, {{3, 2, 1, 0, 4}}});
    fixture.BuildMeshes();

    const Mesh& mesh = *fixture.m_layer->GetMesh(0);
    EXPECT_EQ(mesh.m_boundsMin[2], -3.0f);
    EXPECT_EQ(mesh.m_boundsMax[1], 2.0f);
    // Only point 0 has a value set; the others keep -1 and supply the minimum.
    EXPECT_EQ(mesh.m_fertilizerMin, -1.0f);
    EXPECT_EQ(mesh.m_fertilizerMax, 0.25f);
    // Nothing has widened this range, so its minimum is still the largest float it started from.
    EXPECT_EQ(mesh.m_secondRangeMin, 3.4028235e38f);
    const MeshGeometry& chunk = OnlyChunk(*fixture.m_layer);
    const uint32_t n[5] = {fixture.InstanceOf(0)->m_number, fixture.InstanceOf(1)->m_number,
                           fixture.InstanceOf(2)->m_number, fixture.InstanceOf(3)->m_number,
                           fixture.InstanceOf(4)->m_number};
    // Each polygon is a fan around its first corner, n corners making n - 2 triangles: 2 for the
    // quad and 3 for the pentagon. The indices are instance numbers, not point indices.
    EXPECT_EQ(Indices(chunk), (std::vector<uint32_t>{n[0], n[1], n[2], n[0], n[2], n[3], n[3], n[2], n[1],
                                                              n[3], n[1], n[0], n[3], n[0], n[4]}));
    EXPECT_EQ(chunk.m_triangleCount, 5u);
    EXPECT_EQ(chunk.m_polygonCount, 2u);
    // Corners count every use, 4 + 5; vertices count distinct instances, of which there are five.
    EXPECT_EQ(chunk.m_cornerCount, 9u);
    EXPECT_EQ(chunk.m_vertexCount, 5u);
    ASSERT_EQ(chunk.m_polygonSizes.GetCount(), 2);
    EXPECT_EQ(chunk.m_polygonSizes[1], 5u);
    // The polygons' corners are stored end to end, so entry 4, after the quad's four, is the
    // pentagon's first corner, point 3.
    EXPECT_EQ(chunk.m_polygonCorners[4], n[3]);
}

// Triangles of three points each, point i weighted to bone "b<i>".
void WeightEachPoint(ImportFixture& fixture, uint32_t points)
{
    // One bone per point makes the number of bones in a chunk equal to its number of distinct
    // points.
    for (uint32_t p = 0; p < points; ++p)
        fixture.AddWeight(p, fixture.Bone("b" + std::to_string(p)), 1.0f);
}

TEST(ImportMeshesTest, ChunksHoldAtMost32Bones)
{
    struct Case
    {
        const char* name;
        uint32_t lastTriangleThirdPoint;
        int32_t chunks;
    };
    // Ten triangles use bones 0..29; the eleventh brings 30 and 31, and
    // either bone 0 again (32 in all) or bone 32.
    for (const Case& c : {Case{"32 bones", 0, 1}, Case{"33 bones", 32, 2}})
    {
        SCOPED_TRACE(c.name);
        ImportFixture fixture(33);
        WeightEachPoint(fixture, 33);
        Polygons polygons;
        for (uint32_t t = 0; t < 10; ++t)
            polygons.push_back({{3 * t, 3 * t + 1, 3 * t + 2}});
        polygons.push_back({{30, 31, c.lastTriangleThirdPoint}});
        fixture.MakeList(polygons);
        fixture.BuildMeshes();

        const Mesh& mesh = *fixture.m_layer->GetMesh(0);
        const SubdivisionLevel& level = *mesh.GetLevel(0);
        ASSERT_EQ(level.GetNumGeometries(), c.chunks);
        // Root first, then the range's bones in first-use order.
        ASSERT_EQ(mesh.m_bones.GetCount(), c.chunks == 1 ? 33 : 34);
        // The root has an empty name in both fields. The bones' names arrive in m_secondName,
        // while m_name stays empty.
        EXPECT_EQ(mesh.m_bones[0].m_secondName, "");
        EXPECT_EQ(mesh.m_bones[1].m_secondName, "b0");
        EXPECT_EQ(mesh.m_bones[1].m_name, "");
        const MeshGeometry& first = *level.GetGeometry(0);
        // Palette entries are indices into the mesh's bone list, and slot 0 is the root. Bone b<i>
        // sits at index i + 1, because the points are met in ascending order.
        EXPECT_EQ(first.m_bonePalette[0], 0);
        EXPECT_EQ(first.m_bonePalette[1], 1);
        if (c.chunks == 1)
        {
            // The root does not count towards the limit: 32 bones and the root make 33 entries in
            // one chunk.
            EXPECT_EQ(first.m_bonePalette.GetCount(), 33);
            continue;
        }
        EXPECT_EQ(first.m_triangleCount, 10u);
        const MeshGeometry& second = *level.GetGeometry(1);
        EXPECT_EQ(second.m_triangleBase, 10u);
        // The root plus b30, b31 and b32, at mesh indices 0, 31, 32 and 33.
        ASSERT_EQ(second.m_bonePalette.GetCount(), 4);
        EXPECT_EQ(second.m_bonePalette[0], 0);
        EXPECT_EQ(second.m_bonePalette[1], 31);
        EXPECT_EQ(second.m_bonePalette[3], 33);
        // The slot is the position within this chunk's palette, not the index in the mesh. b0
        // belongs to the mesh but not to this chunk, and the empty name does not find the root, so
        // both give -1.
        EXPECT_EQ(FindGeometryBoneSlot(mesh, second, "b32"), 3);
        EXPECT_EQ(FindGeometryBoneSlot(mesh, second, "b0"), -1);
        EXPECT_EQ(FindGeometryBoneSlot(mesh, second, ""), -1);
    }
}

TEST(ImportMeshesTest, OverfullPolygonOnEmptyChunkMakesNoEmptyGeometry)
{
    ImportFixture fixture(40);
    WeightEachPoint(fixture, 40);
    std::vector<uint32_t> all(40);
    for (uint32_t p = 0; p < 40; ++p)
        all[p] = p;
    // One polygon cannot be divided between chunks, so its 40 bones have to stay together although
    // they exceed the limit.
    fixture.MakeList({{all}, {{0, 1, 2}}});
    TestSupport::ReportCapture capture;
    fixture.BuildMeshes();

    std::vector<std::string> conditions;
    for (const auto& report : capture.Take())
        conditions.push_back(report.condition);
    // The polygon does not fit, so the chunk before it is closed while still empty, which trips
    // the first three checks. The last one is for the 40 bones kept all the same. The order and
    // the wording of the conditions are both compared.
    EXPECT_EQ(conditions, (std::vector<std::string>{"numIndices", "numPolygons", "numPolygonIndices",
                                                    "geomBones.size() <= kMaxBonesPerMesh"}));
    // The big polygon alone, then the triangle: no geometry without polygons.
    const SubdivisionLevel& level = *fixture.m_layer->GetMesh(0)->GetLevel(0);
    ASSERT_EQ(level.GetNumGeometries(), 2);
    EXPECT_EQ(fixture.m_handler.m_geometries, 2);
    EXPECT_EQ(level.GetGeometry(0)->m_polygonCount, 1u);
    // The 40 bones and the root; the triangle's chunk has its three bones and the root.
    EXPECT_EQ(level.GetGeometry(0)->m_bonePalette.GetCount(), 41);
    EXPECT_EQ(level.GetGeometry(1)->m_polygonCount, 1u);
    EXPECT_EQ(level.GetGeometry(1)->m_bonePalette.GetCount(), 4);
}

TEST(ImportMeshesTest, EdgeQuadsJoinTheFirstPolygonToTheNext)
{
    ImportFixture fixture(4);
    // Separate instances on each side of the shared edge 1-2.
    fixture.MakeList({{{0, 1, 2}}, {{2, 1, 3}}});
    // MakeList shares one instance per point, which would leave no gap along the edge. The second
    // polygon gets instances of its own at points 2 and 1, in its corner order. Only the numbers
    // are replaced, as those are what the triangle indices are made of.
    VertexInstance* b1 = fixture.m_buffers->NewVertexInstance();
    VertexInstance* b2 = fixture.m_buffers->NewVertexInstance();
    fixture.m_list.m_polygons[1].m_instanceNumbers[0] = b2->m_number;
    fixture.m_list.m_polygons[1].m_instanceNumbers[1] = b1->m_number;
    fixture.BuildMeshes(1);

    const MeshGeometry& chunk = OnlyChunk(*fixture.m_layer);
    // One triangle for each polygon and two for the quad that joins them along the shared edge.
    // The quad's triangles count towards the running counter as well.
    EXPECT_EQ(chunk.m_triangleCount, 4u);
    const uint32_t p1 = fixture.InstanceOf(1)->m_number;
    const uint32_t p2 = fixture.InstanceOf(2)->m_number;
    const uint32_t i0 = fixture.InstanceOf(0)->m_number;
    const uint32_t i3 = fixture.InstanceOf(3)->m_number;
    // A's edge 1-2: b = B's instance at point 1, a = B's at point 2.
    EXPECT_EQ(Indices(chunk), (std::vector<uint32_t>{i0, p1, p2, b1->m_number, p2, p1, b2->m_number, p2,
                                                              b1->m_number, b2->m_number, b1->m_number, i3}));
    EXPECT_EQ(fixture.m_triangleCounter, 4u);
}

TEST(ImportMeshesTest, SmallPolygonsReachOnlyTheRetainedData)
{
    ImportFixture fixture(5);
    // The corners number 2 + 3 + 1 + 3 = 9. The retained record keeps them all in list order,
    // while the chunk takes only the two triangles with their 6.
    fixture.MakeList({{{0, 1}}, {{0, 1, 2}}, {{3}}, {{2, 3, 4}}});
    fixture.InstanceOf(2)->SetUv(1, 0.5f, 0.0f);
    fixture.InstanceOf(4)->m_tangent[3] = -1.0f;
    TestSupport::ReportCapture capture;
    fixture.BuildMeshes();

    const MeshGeometry& chunk = OnlyChunk(*fixture.m_layer);
    EXPECT_EQ(chunk.m_polygonCount, 2u);
    EXPECT_EQ(chunk.m_cornerCount, 6u);
    const RetainedVertexIndices* retained = fixture.m_layer->GetRetainedVertexIndices();
    ASSERT_NE(retained, nullptr);
    ASSERT_EQ(retained->GetNumPolygons(), 4);
    EXPECT_EQ(retained->GetNumCorners(), 9);
    EXPECT_EQ(retained->polygons[2].cornerCount, 1);
    EXPECT_EQ(retained->polygons[2].vertexIndices[0], 3);
    EXPECT_EQ(retained->polygons[1].subMaterial, fixture.GetMaterial(0)->GetSubMaterial(0));
    // Set 1 is kept because one instance uses it; sets 2 and 3 are absent.
    ASSERT_NE(retained->polygons[1].uvs[1], nullptr);
    // Coordinates take two floats per corner, so index 4 is u of corner 2, which is point 2.
    EXPECT_EQ(retained->polygons[1].uvs[1][4], 0.5f);
    EXPECT_EQ(retained->polygons[1].uvs[2], nullptr);
    // Tangents take four floats per corner: 4 * 2 + 3 = 11 is the last component of corner 2,
    // point 4.
    EXPECT_EQ(retained->polygons[3].tangents[11], -1.0f);
    EXPECT_TRUE(capture.Contains("Error: polygon with 2 vertices or less cant be tessellated."));
}

TEST(ImportMeshesTest, SetFirstUsedLateInTheListKeepsTheEarlierCornersValues)
{
    // A negative zero does not make set 1 used, but once a later instance
    // does, the earlier corners keep their own values, bits and all.
    ImportFixture fixture(5);
    fixture.MakeList({{{0, 1, 2}}, {{2, 3, 4}}});
    // -0.0f compares equal to 0.0f, so this value alone does not count as use of the set. Point 4
    // does, through its v of 0.75, after the first polygon's corners have already been passed.
    fixture.InstanceOf(0)->SetUv(1, -0.0f, 0.0f);
    fixture.InstanceOf(4)->SetUv(1, 0.0f, 0.75f);
    fixture.BuildMeshes();

    const RetainedVertexIndices* retained = fixture.m_layer->GetRetainedVertexIndices();
    ASSERT_NE(retained, nullptr);
    ASSERT_NE(retained->polygons[0].uvs[1], nullptr);
    // An ordinary comparison cannot tell the two zeros apart, so the sign bit is read.
    EXPECT_TRUE(std::signbit(retained->polygons[0].uvs[1][0]));
    EXPECT_EQ(retained->polygons[1].uvs[1][5], 0.75f);
    EXPECT_EQ(retained->polygons[0].uvs[3], nullptr);
}

TEST(ImportMeshesTest, SecondListOfOneMaterialMakesSecondMeshAndGrowsRetainedData)
{
    ImportFixture fixture(4);
    fixture.MakeList({{{0, 1, 2}}});
    fixture.BuildMeshes();
    // Only the list is given up. The instances stay on their points, and the next list picks them
    // up again.
    fixture.m_list.Free();
    fixture.MakeList({{{1, 2, 3}}, {{0, 1, 3}}});
    fixture.InstanceOf(3)->SetUv(2, 0.0f, 0.25f);
    fixture.BuildMeshes();

    ASSERT_EQ(fixture.m_layer->GetNumMeshes(), 2);
    EXPECT_EQ(fixture.m_layer->GetMesh(1)->m_material, fixture.m_layer->GetMesh(0)->m_material);
    // One triangle came from the first list, so the second mesh starts at 1.
    EXPECT_EQ(OnlyChunk(*fixture.m_layer, 1).m_triangleBase, 1u);
    EXPECT_EQ(fixture.m_triangleCounter, 3u);

    const RetainedVertexIndices* retained = fixture.m_layer->GetRetainedVertexIndices();
    ASSERT_EQ(retained->GetNumPolygons(), 3);
    EXPECT_EQ(retained->polygons[0].vertexIndices[2], 2);
    // Polygon 1 is the first of the second list: the record is appended to, not replaced.
    EXPECT_EQ(retained->polygons[1].vertexIndices[0], 1);
    // Set 2 appears with the second list: zero for the first list's corners.
    ASSERT_NE(retained->polygons[0].uvs[2], nullptr);
    EXPECT_EQ(retained->polygons[0].uvs[2][1], 0.0f);
    EXPECT_EQ(retained->polygons[1].uvs[2][5], 0.25f);
}

TEST(ImportMeshesTest, RetainedCornersWithoutAnInstanceReadAsZeroBesideTheirNeighbours)
{
    // The second list grows the record past the first's corners; its
    // two-corner polygon has no instances, and its corners' coordinates,
    // normals and tangents read as zero while every neighbour keeps its own
    // values. Set 3 is first used by the list's last corner.
    ImportFixture fixture(4);
    fixture.MakeList({{{0, 1, 2}}});
    for (uint32_t point = 0; point < 3; ++point)
    {
        VertexInstance* instance = fixture.InstanceOf(point);
        instance->m_uv0[0] = 0.125f * float(point + 1);
        instance->m_normal = {0.0f, 0.0f, 1.0f};
        // Point p gets 0.5 + p in all four components, so none is zero and point 1 can be
        // recognised by 1.5.
        std::fill(instance->m_tangent, instance->m_tangent + 4, 0.5f + float(point));
    }
    fixture.BuildMeshes();
    fixture.m_list.Free();
    fixture.MakeList({{{0, 3}}, {{1, 2, 3}}});
    // MakeList gives every corner an instance, so they are taken off by hand. The point indices
    // stay and are still retained.
    fixture.m_list.m_polygons[0].m_instances[0] = nullptr;
    fixture.m_list.m_polygons[0].m_instances[1] = nullptr;
    fixture.InstanceOf(3)->m_normal = {1.0f, 0.0f, 0.0f};
    std::fill(fixture.InstanceOf(3)->m_tangent, fixture.InstanceOf(3)->m_tangent + 3, 0.25f);
    fixture.InstanceOf(3)->m_tangent[3] = -1.0f;
    fixture.InstanceOf(3)->m_uv0[1] = 0.75f;
    fixture.InstanceOf(3)->SetUv(3, 0.5f, 0.0f);
    TestSupport::ReportCapture capture;
    fixture.BuildMeshes();

    const RetainedVertexIndices* retained = fixture.m_layer->GetRetainedVertexIndices();
    ASSERT_NE(retained, nullptr);
    // Three corners from the first list and 2 + 3 from the second. Each has three floats of normal
    // and four of tangent, which gives 24 and 32.
    ASSERT_EQ(retained->GetNumCorners(), 8);
    ASSERT_EQ(retained->normals.size(), 24u);
    ASSERT_EQ(retained->tangents.size(), 32u);
    EXPECT_EQ(retained->vertexIndices, (std::vector<int32_t>{0, 1, 2, 0, 3, 1, 2, 3}));
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(retained->normals, normals);
    // Corners 3 and 4 belong to the polygon without instances and read as zero. Corners 5 and 6
    // repeat points 1 and 2, and corner 7 is point 3 with its v of 0.75.
    const std::vector<float> uv0 = {0.125f, 0, 0.25f, 0, 0.375f, 0, 0, 0, 0, 0, 0.25f, 0, 0.375f, 0, 0, 0.75f};
    EXPECT_EQ(retained->uvs[0], uv0);
    std::vector<float> uv3(16, 0.0f);
    // u of corner 7, at 2 * 7 = 14.
    uv3[14] = 0.5f;
    EXPECT_EQ(retained->uvs[3], uv3);
    EXPECT_TRUE(retained->uvs[1].empty());
    for (size_t corner = 0; corner < 8; ++corner)
    {
        const float* tangent = &retained->tangents[4 * corner];
        const bool instanced = corner != 3 && corner != 4;
        const bool zero = std::all_of(tangent, tangent + 4, [](float v) { return v == 0.0f; });
        EXPECT_EQ(zero, !instanced) << "corner " << corner;
    }
    EXPECT_EQ(retained->tangents[4 * 1], 1.5f);
    EXPECT_EQ(retained->tangents[4 * 7 + 3], -1.0f);
    // Growing the arrays can move them, so the polygons' pointers have to lead into the final
    // storage. Polygon 1 starts at corner 3, float 9 of the normals; polygon 2 at corner 5, float
    // 20 of the tangents.
    EXPECT_EQ(retained->polygons[1].normals, retained->normals.data() + 9);
    EXPECT_EQ(retained->polygons[2].tangents, retained->tangents.data() + 20);
}

TEST(ImportMeshesTest, PatchFlagKeepsPatchesApart)
{
    ImportFixture fixture(4);
    fixture.MakeList({{{0, 1, 2}}});
    // The first argument is the edge quads option, switched off here; the second is the patch
    // flag.
    fixture.BuildMeshes(0, 1);
    EXPECT_TRUE(fixture.m_layer->GetMesh(0)->m_isSubdivisionPatch);
}

TEST(ImportMeshesTest, MissingImportPropertiesBuildNothing)
{
    ImportFixture fixture(3);
    fixture.MakeList({{{0, 1, 2}}});
    // Takes away the properties the fixture installed. The build then has to stop with a report
    // before it adds a mesh to the layer.
    fixture.m_handler.SetImportProperties(nullptr);
    TestSupport::ReportCapture capture;
    fixture.BuildMeshes();
    EXPECT_EQ(fixture.m_layer->GetNumMeshes(), 0);
    EXPECT_TRUE(capture.Contains("Error: import properties must be supplied."));
}

TEST(ImportMeshesTest, SortMakesMaterialsContiguous)
{
    ImportFixture fixture(3, 3);
    fixture.MakeList({{{0, 1, 2}, 1}, {{0, 1, 2}, 0}, {{0, 1, 2}, 1}, {{0, 1, 2}, 2}, {{0, 1, 2}, 0}});
    SortPolygonsByMaterial(fixture.m_list);
    // Each change of material between neighbours starts a new run. Three materials in exactly
    // three runs means none is split; which one comes first is left open.
    int32_t runs = 1;
    for (size_t i = 1; i < 5; ++i)
        runs += fixture.m_list.m_polygons[i].m_material != fixture.m_list.m_polygons[i - 1].m_material;
    EXPECT_EQ(runs, 3);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
