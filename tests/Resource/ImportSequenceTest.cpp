/*
 * Drives an object layer through the whole import: a polygon list is allocated and filled,
 * PostProcessPolygonList turns it into meshes, and FinishLayerImport closes the layer once after
 * the last list. The LayerImport record travels through these calls and gathers the triangle
 * counter and the bone table. Two cases use small hand-made input with known results; a third
 * feeds random lists and checks that the counters agree with what the layer holds.
 */
#include <gtest/gtest.h>

#include <random>

#include "ImportFixture.h"
#include "Resource/ImportPolygonFill.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/SubdivisionLevel.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

// Recounts from the chunks themselves, so the running import.triangleCounter can be compared with
// a total it had no share in. A layer without meshes gives 0.
uint32_t SumOfChunkTriangles(const ObjectLayer& layer)
{
    uint32_t triangles = 0;
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
        for (int32_t l = 0; l < layer.GetMesh(m)->GetNumLevels(); ++l)
        {
            const SubdivisionLevel& level = *layer.GetMesh(m)->GetLevel(l);
            for (int32_t g = 0; g < level.GetNumGeometries(); ++g)
                triangles += level.GetGeometry(g)->m_triangleCount;
        }
    return triangles;
}

TEST(ImportSequenceTest, GridOfQuadsBecomesOneDrawableMesh)
{
    ImportFixture fixture(9);
    GroupedFaceSource source;
    for (uint32_t p = 0; p < 9; ++p)
    {
        source.positions.push_back({static_cast<float>(p % 3), static_cast<float>(p / 3), 0.0f});
        source.uvs.push_back({static_cast<float>(p % 3) / 2, static_cast<float>(p / 3) / 2});
        fixture.m_points[p].m_position = source.positions.back();
    }
    GroupedFaceSource::Group& group = source.groups.emplace_back();
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
        {
            // p is the quad's lower left point. For x = 1, y = 1 it is 4 and the corners are 4, 5,
            // 8, 7, which runs counter-clockwise, so the normal points to +z.
            const uint32_t p = y * 3 + x;
            // The second number is where the face's corners start, so the face must be recorded
            // before its corners are added; the four faces start at 0, 4, 8 and 12.
            group.faces.push_back({4, static_cast<uint32_t>(source.corners.size())});
            for (const uint32_t corner : {p, p + 1, p + 4, p + 3})
                source.corners.push_back({corner, 0, corner});
        }

    LayerImport import{ImportRoad::Grouped, *fixture.m_layer, fixture.m_handler, fixture.m_points.data(), 9, {}};
    fixture.m_list.Allocate(4, 16);
    FillPolygonListFromGroups(*fixture.m_layer, fixture.m_list, source, 0, fixture.m_points.data(), 9, false, false,
                              false);
    // Opened after the fill, so the count below covers only post-processing and finishing.
    TestSupport::ReportCapture capture;
    PostProcessPolygonList(import, fixture.m_list, 1, 0);
    FinishLayerImport(import);
    EXPECT_EQ(capture.Count(), 0u);

    const ObjectLayer& layer = *fixture.m_layer;
    ASSERT_EQ(layer.GetNumMeshes(), 1);
    const MeshGeometry& chunk = *layer.GetMesh(0)->GetLevel(0)->GetGeometry(0);
    // Each quad gives two triangles. Nine vertices serve sixteen corners because corners on one
    // point agree in uv and, on a flat grid, in normal; point 4 alone is used by all four quads.
    EXPECT_EQ(chunk.m_triangleCount, 8u);
    EXPECT_EQ(chunk.GetVertexCount(), 9u);
    EXPECT_NE(chunk.GetStream(StreamPosition), nullptr);
    EXPECT_NE(chunk.m_indexBuffer, nullptr);
    EXPECT_EQ(import.triangleCounter, 8u);
    // The list is given back; the retained data stays with the layer.
    EXPECT_TRUE(fixture.m_list.m_polygons.empty());
    ASSERT_EQ(layer.GetNumRetainedVertices(), 9);
    EXPECT_EQ(layer.GetRetainedVertices()[4].normal[2], 1.0f);
    // The retained indices keep the quads whole: 4 polygons, not 8 triangles.
    EXPECT_EQ(layer.GetRetainedVertexIndices()->GetNumPolygons(), 4);
}

TEST(ImportSequenceTest, ManyInfluencesWarnOncePerPass)
{
    ImportFixture fixture(4);
    // Points 0 and 1 get five influences of 0.2 each, which add up to 1; points 2 and 3 stay
    // without bones.
    for (uint32_t p = 0; p < 2; ++p)
        for (const char* bone : {"a", "b", "c", "d", "e"})
            fixture.AddWeight(p, fixture.Bone(bone), 0.2f);
    fixture.MakeList({{{0, 1, 2}}, {{0, 2, 3}}});
    LayerImport import{ImportRoad::Cinema4D, *fixture.m_layer, fixture.m_handler, fixture.m_points.data(), 4, {}};
    TestSupport::ReportCapture capture;
    PostProcessPolygonList(import, fixture.m_list, 1, 0);
    int warnings = 0;
    for (const auto& report : capture.Take())
        warnings += report.text == "Too many bones on vertex";
    EXPECT_EQ(warnings, 1);
    // Ten weights name only five bones, and the table holds one entry beyond those five.
    // m_maxInfluences records the full five influences although that number is what sets off the
    // warning.
    EXPECT_EQ(import.boneTable.m_names.size(), 6u);
    EXPECT_EQ(import.boneTable.m_maxInfluences, 5);
    const MeshGeometry& chunk = *fixture.m_layer->GetMesh(0)->GetLevel(0)->GetGeometry(0);
    EXPECT_NE(chunk.GetStream(StreamBoneWeights), nullptr);
    EXPECT_EQ(fixture.m_layer->GetMesh(0)->m_bones.GetCount(), 6);
}

// Random polygons of 0 to 300 corners naming points in and out of range,
// through the whole sequence on each road; the sanitizers watch every table.
TEST(ImportSequenceTest, RandomPolygonListsRunTheWholeSequence)
{
    // The constant seed makes each run draw the same values. Adding or moving a call to random()
    // changes all input drawn after it.
    std::mt19937 random(54);
    constexpr uint32_t kPoints = 64;
    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE(round);
        const bool lightWave = round % 2 == 1;
        ImportFixture fixture(kPoints, 2);
        for (uint32_t p = 0; p < kPoints; ++p)
        {
            // Only 7 * 5 * 3 = 105 places exist for 64 points, so points often coincide and
            // polygons without area turn up.
            fixture.m_points[p].m_position = {static_cast<float>(random() % 7), static_cast<float>(random() % 5),
                                              static_cast<float>(random() % 3)};
            if (random() % 4 == 0)
                fixture.AddWeight(p, fixture.Bone("bone" + std::to_string(random() % 40)), 0.5f);
        }
        // The options follow the round number with different periods, so they meet in different
        // mixes: round 0 has both on the grouped road, round 15 has both on the LightWave road.
        fixture.m_properties.m_convertEdgesToQuads = round % 3 == 0;
        fixture.m_properties.m_unweldVertices = round % 5 == 0;
        // Six draws in ten give 0 to 5 corners, which keeps triangles, quads and polygons too
        // small to have an area frequent; the others spread over 0 to 300.
        const auto corners = [&] {
            const uint32_t pick = static_cast<uint32_t>(random() % 10);
            return pick < 6 ? pick : static_cast<uint32_t>(random() % 301);
        };
        // A point index, now and then outside the layer.
        const auto point = [&] {
            return static_cast<uint32_t>(random() % 50 == 0 ? kPoints + random() % 4 : random() % kPoints);
        };

        LayerImport import{lightWave ? ImportRoad::LightWave : ImportRoad::Grouped, *fixture.m_layer,
                           fixture.m_handler, fixture.m_points.data(), kPoints, {}};
        TestSupport::ReportCapture capture;
        uint32_t emitted = 0;
        LWObjectSurface surfaces[2];
        // The sub-materials point at these two surfaces, and so do the polygons below, so the
        // array has to live until the round ends.
        fixture.GetMaterial(0)->GetSubMaterial(0)->m_sourceSurface = &surfaces[0];
        fixture.GetMaterial(1)->GetSubMaterial(0)->m_sourceSurface = &surfaces[1];
        std::vector<LWObjectPolygonList> lwSources(2);
        const std::vector<ObjectLoadVertex> initialPoints = fixture.m_points;
        for (int list = 0; list < 2; ++list)
        {
            const uint32_t polygons = static_cast<uint32_t>(random() % 12);
            uint32_t total = 0;
            LWObjectPolygonList& lwSource = lwSources[static_cast<size_t>(list)];
            GroupedFaceSource groupSource;
            groupSource.positions.resize(kPoints);
            groupSource.uvs = {{0.0f, 0.0f}, {0.5f, 1.0f}};
            groupSource.groups.resize(1);
            for (uint32_t i = 0; i < polygons; ++i)
            {
                // Both sources are built from the same draws whichever road is taken, so the road
                // does not shift the random sequence.
                const uint32_t n = corners();
                total += n;
                LWObjectPolygon& polygon = lwSource.polygons.emplace_back();
                polygon.surface = &surfaces[random() % 2];
                polygon.smoothingGroup = static_cast<int32_t>(random() % 3);
                groupSource.groups[0].faces.push_back({n, static_cast<uint32_t>(groupSource.corners.size())});
                for (uint32_t k = 0; k < n; ++k)
                {
                    const uint32_t p = point();
                    LWObjectPolygonCorner& corner = polygon.corners.emplace_back();
                    corner.pointIndex = p;
                    corner.normal[random() % 3] = 1.0f;
                    // The last number picks a uv. It runs from 0 to 2 while the source has two
                    // uvs, so 2 lies past the end.
                    groupSource.corners.push_back({p, static_cast<uint32_t>(random() % 3),
                                                   static_cast<uint32_t>(random() % 3)});
                }
            }
            // Now and then a list allocated too small.
            const uint32_t allocated = random() % 6 == 0 && polygons > 0 ? polygons - 1 : polygons;
            // total still covers the corners of all polygons, so only the polygon table is short.
            // With 7 polygons and 30 corners the list may be allocated as 6 and 30.
            fixture.m_list.Allocate(allocated, total);
            // The LightWave road starts every list from fresh pools and
            // points, as its layer build does.
            if (lightWave)
            {
                fixture.m_buffers->Reset();
                // Takes back whatever the previous list's fill left in the points. import still
                // holds the address of this vector's storage, so the restore must not change the
                // number of points.
                fixture.m_points = initialPoints;
            }
            if (lightWave)
                FillPolygonListLightWave(*fixture.m_layer, fixture.m_list, lwSource, LWObjectScene(),
                                         fixture.m_points.data(), kPoints, 0, fixture.m_properties.m_unweldVertices);
            else
                FillPolygonListFromGroups(*fixture.m_layer, fixture.m_list, groupSource, 0, fixture.m_points.data(),
                                          kPoints, fixture.m_properties.m_unweldVertices, false, round % 4 == 0);
            // Counts what the fill stored, not what the source offered, since a short list or a
            // bad corner can make the two differ. It has to be read before the list is given back.
            emitted += fixture.m_list.m_numPolygons;
            PostProcessPolygonList(import, fixture.m_list, 2, 0);
        }
        FinishLayerImport(import);
        fixture.m_layer->Finalise();

        // The counter has run over both lists, so it must match the chunks of the whole layer.
        EXPECT_EQ(import.triangleCounter, SumOfChunkTriangles(*fixture.m_layer));
        const RetainedVertexIndices* retained = fixture.m_layer->GetRetainedVertexIndices();
        // A layer without retained indices counts as 0 polygons, which must then also be the
        // number emitted.
        EXPECT_EQ(retained ? static_cast<uint32_t>(retained->GetNumPolygons()) : 0u, emitted);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
