/*
 * Checks how polygon lists are filled from LightWave polygons, grouped faces and coloured triangle
 * groups, and how the projection and image lookup helpers behave. The two fixture classes each
 * keep a source in memory beside an ImportFixture; a test adds faces or vertex maps, then Fill
 * sizes the destination list from the source and runs the filler on the fixture's points. Results
 * are read from the list's polygons, from the corner and neighbour chains on the load vertices,
 * and from the shared pools, whose item counts show how many corners were welded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImportFixture.h"
#include "Resource/ImportPolygonFill.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

// A LightWave layer in memory: points on a unit grid, one surface that the
// fixture's first material stands for, and polygons added by the test.
class LightWaveFillTest : public ::testing::Test
{
protected:
    // The grid is 3 by 2: point p lies at (p % 3, p / 3), so point 4 is at (1, 1). The
    // sub-material is tied to the same surface that AddPolygon gives its polygons, which is how
    // they come to material 0.
    LightWaveFillTest() : m_fixture(6)
    {
        m_fixture.GetMaterial(0)->GetSubMaterial(0)->m_sourceSurface = &m_surface;
        for (uint32_t p = 0; p < 6; ++p)
            m_fixture.m_points[p].m_position = {static_cast<float>(p % 3), static_cast<float>(p / 3), 0.0f};
    }

    // The returned reference points into a vector, so it holds only until the next AddPolygon.
    // Point indices are not checked, and corner normals are set to +z.
    LWObjectPolygon& AddPolygon(std::vector<uint32_t> points, int32_t smoothingGroup = 1)
    {
        LWObjectPolygon& polygon = m_source.polygons.emplace_back();
        polygon.surface = &m_surface;
        polygon.smoothingGroup = smoothingGroup;
        for (uint32_t point : points)
        {
            LWObjectPolygonCorner& corner = polygon.corners.emplace_back();
            corner.pointIndex = point;
            corner.normal[2] = 1.0f;
        }
        return polygon;
    }

    // Values are packed, with dimension floats per entry: four values of dimension 2 make entries
    // 0 and 1. Each map sits behind its own unique_ptr because points and corners refer to it by
    // address, which must not change when m_maps grows.
    LWObjectVertexMap& AddMap(uint32_t type, const char* name, int32_t dimension, std::vector<float> values,
                              bool discontinuous = false)
    {
        auto& map = m_maps.emplace_back(std::make_unique<LWObjectVertexMap>());
        map->type = type;
        map->name = name;
        map->dimension = dimension;
        map->values = std::move(values);
        map->discontinuous = discontinuous ? 1 : 0;
        return *map;
    }

    // An allocated count of 0 means one slot per source polygon; a smaller count provokes an
    // overflow. The corner storage is sized for the whole source either way, so the polygon count
    // is the limit that is hit first.
    void Fill(bool unweld = false, uint32_t allocated = 0)
    {
        uint32_t corners = 0;
        for (const LWObjectPolygon& polygon : m_source.polygons)
            corners += polygon.GetNumCorners();
        m_fixture.m_list.Allocate(allocated ? allocated : static_cast<uint32_t>(m_source.polygons.size()), corners);
        FillPolygonListLightWave(*m_fixture.m_layer, m_fixture.m_list, m_source, m_scene, m_fixture.m_points.data(),
                                 static_cast<uint32_t>(m_fixture.m_points.size()), 0, unweld);
    }

    // Corners are chained to their point newest first, so this is the one from the last filled
    // polygon that uses the point. The head is dereferenced unchecked: a filled polygon must have
    // used the point.
    const PolygonCorner& NewestCorner(uint32_t point) const { return *m_fixture.m_points[point].m_corners; }

    ImportFixture m_fixture;
    LWObjectSurface m_surface;
    LWObjectScene m_scene;
    LWObjectPolygonList m_source;
    std::vector<std::unique_ptr<LWObjectVertexMap>> m_maps;
};

TEST_F(LightWaveFillTest, WeightMapsSetPointFieldsByName)
{
    // Names match whatever their case. "Arm" matches none of the fields, so its row expects
    // m_fertilizerSeed to keep its unset value of -1.
    struct Case
    {
        const char* name;
        float ObjectLoadVertex::*field;
        float expected;
    };
    // Case i names a map on point i.
    const Case cases[] = {
        {"GrOw1", &ObjectLoadVertex::m_fertilizerSeed, 0.25f},
        {"BACKS", &ObjectLoadVertex::m_fertilizerSeed, 0.25f},
        {"HairSpawn", &ObjectLoadVertex::m_hairSpawnWeight, 0.25f},
        {"x", &ObjectLoadVertex::m_xWeight, 0.25f},
        {"Arm", &ObjectLoadVertex::m_fertilizerSeed, -1.0f},
    };
    // The two triangles use all six points, so each case has a point of its own that the filler
    // visits.
    AddPolygon({0, 1, 2});
    AddPolygon({3, 4, 5});
    for (uint32_t i = 0; i < std::size(cases); ++i)
        LinkPointVertexMap(m_fixture.m_points[i], AddMap(kLWIdWeight, cases[i].name, 1, {0.25f}), 0);
    Fill();
    for (uint32_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(m_fixture.m_points[i].*cases[i].field, cases[i].expected);
    }
}

TEST_F(LightWaveFillTest, BounceSetsOverrideOnlyWhenPositive)
{
    AddPolygon({0, 1, 4});
    // A bounce weight of 0 leaves the override at 0, and 0.5 turns it into the marker -1, not into
    // the weight itself. The subpatch map has a type of its own and its value is taken over
    // unchanged.
    LinkPointVertexMap(m_fixture.m_points[0], AddMap(kLWIdWeight, "bounce", 1, {0.0f}), 0);
    LinkPointVertexMap(m_fixture.m_points[1], AddMap(kLWIdWeight, "Bounce", 1, {0.5f}), 0);
    LinkPointVertexMap(m_fixture.m_points[4], AddMap(kLWIdSubpatchWeight, "sub", 1, {0.3f}), 0);
    Fill();
    EXPECT_EQ(m_fixture.m_points[0].m_boneOverride, 0);
    EXPECT_EQ(m_fixture.m_points[1].m_boneOverride, -1);
    EXPECT_EQ(m_fixture.m_points[4].m_subpatchWeight, 0.3f);
}

TEST_F(LightWaveFillTest, CornerUvBeatsPointUvAndColourMapsFill)
{
    // The surface stores only the address of this local layer, so the layer has to outlive the
    // Fill call below.
    LWObjectTextureLayer uvLayer;
    uvLayer.projection = LWProjectionUV;
    uvLayer.uvMapName = "Main";
    m_surface.channels[LWChannelColour] = &uvLayer;
    m_surface.colourMapName = "paint";
    LWObjectPolygon& polygon = AddPolygon({0, 1, 4});
    const LWObjectVertexMap& pointUv = AddMap(kLWIdUv, "main", 2, {0.1f, 0.2f, 0.3f, 0.4f});
    LinkPointVertexMap(m_fixture.m_points[0], pointUv, 0);
    LinkPointVertexMap(m_fixture.m_points[1], pointUv, 1);
    // Point 0 now has two candidates whose names both match "Main" without regard to case: entry 0
    // of the point map, (0.1, 0.2), and this corner map, (0.9, 0.8).
    const LWObjectVertexMap& cornerUv = AddMap(kLWIdUv, "MAIN", 2, {0.9f, 0.8f}, true);
    polygon.corners[0].vertexMaps.push_back({&cornerUv, 0});
    LinkPointVertexMap(m_fixture.m_points[4], AddMap(kLWIdRgb, "Paint", 3, {0.1f, 0.2f, 0.3f}), 0);
    LinkPointVertexMap(m_fixture.m_points[1], AddMap(kLWIdRgba, "paint", 4, {0.4f, 0.5f, 0.6f, 0.7f}), 0);
    Fill();

    // The corner map wins at point 0. Point 1 has only the point map and takes its entry 1, (0.3,
    // 0.4). In both cases v is stored as 1 - v.
    EXPECT_FLOAT_EQ(NewestCorner(0).m_uv[0][0], 0.9f);
    EXPECT_FLOAT_EQ(NewestCorner(0).m_uv[0][1], 1.0f - 0.8f);
    EXPECT_FLOAT_EQ(NewestCorner(1).m_uv[0][0], 0.3f);
    EXPECT_FLOAT_EQ(NewestCorner(1).m_uv[0][1], 1.0f - 0.4f);
    EXPECT_EQ(NewestCorner(0).m_vertexMaps[VertexMapUv]->m_map, &cornerUv);
    // A map of three components leaves alpha at 1, and one of four supplies it. Point 0 has no
    // colour map and its red stays at 1.
    EXPECT_EQ(NewestCorner(4).m_colour[2], 0.3f);
    EXPECT_EQ(NewestCorner(4).m_colour[3], 1.0f);
    EXPECT_EQ(NewestCorner(1).m_colour[3], 0.7f);
    EXPECT_EQ(NewestCorner(0).m_colour[0], 1.0f);
}

// Points 0 and 4 are shared within group 1; point 1 by groups 1, 2 and 3.
TEST_F(LightWaveFillTest, CornersOfOneGroupWeld)
{
    AddPolygon({0, 1, 4});
    AddPolygon({0, 4, 3});
    AddPolygon({1, 2, 5}, 2);
    AddPolygon({1, 5, 4}, 3);
    for (const bool unweld : {false, true})
    {
        SCOPED_TRACE(unweld);
        // Each round needs empty pools and new load vertices together, since the old vertices
        // still point at instances from the pools. SetPointCount also discards the grid positions,
        // which this test does not look at.
        m_fixture.m_buffers->Reset();
        m_fixture.SetPointCount(6);
        Fill(unweld);
        const ImportPolygonList& list = m_fixture.m_list;
        ASSERT_EQ(list.m_numPolygons, 4u);
        // Without welding, even equal corners of one group get separate instances.
        EXPECT_EQ(list.m_polygons[0].m_instances[0] == list.m_polygons[1].m_instances[0], !unweld);
        EXPECT_EQ(list.m_polygons[0].m_instances[2] == list.m_polygons[1].m_instances[1], !unweld);
        EXPECT_NE(list.m_polygons[0].m_instances[1], list.m_polygons[2].m_instances[0]);
        // Of the twelve corners, points 0 and 4 each recur once within group 1, which saves two
        // instances. Point 4 in group 3, and points 1 and 5 across their groups, keep separate
        // ones.
        EXPECT_EQ(m_fixture.m_buffers->m_vertexInstanceBuffer.GetNumItems(), unweld ? 12u : 10u);
        EXPECT_EQ(list.m_polygons[1].m_instances[2]->m_polygonNumber, 1u);
        EXPECT_EQ(list.m_polygons[3].m_instances[0]->m_smoothingGroup, 3);
        EXPECT_EQ(list.m_polygons[2].m_material, m_fixture.GetMaterial(0));
        EXPECT_EQ(list.m_polygons[2].m_subMaterialIndex, 0);
    }
    // Two rounds filled the same layer, yet the surface's sub-material is listed once.
    EXPECT_EQ(m_fixture.m_layer->GetNumSubMaterials(), 1);
}

TEST_F(LightWaveFillTest, TwoCornerPolygonLinksNeighboursOnly)
{
    AddPolygon({0, 1});
    AddPolygon({0, 1, 4});
    Fill(false, 2);
    // The two-corner polygon takes no slot in the list, so the triangle becomes polygon 0.
    EXPECT_EQ(m_fixture.m_list.m_numPolygons, 1u);
    EXPECT_EQ(m_fixture.m_list.m_polygons[0].m_numVertices, 3u);
    // Point 0 meets point 1 twice and point 4 once.
    std::vector<const ObjectLoadVertex*> neighbours;
    for (const VertexNeighbourLink* link = m_fixture.m_points[0].m_neighbours; link; link = link->m_next)
        neighbours.push_back(link->m_pAdjacency);
    // The chain is newest first and holds a neighbour once. Point 0 links point 1 through the
    // first polygon; the triangle adds point 4 in front and meets point 1 again without a new
    // link.
    EXPECT_EQ(neighbours, (std::vector<const ObjectLoadVertex*>{&m_fixture.m_points[4], &m_fixture.m_points[1]}));
    int corners = 0;
    for (const PolygonCorner* corner = m_fixture.m_points[1].m_corners; corner; corner = corner->m_next)
        ++corners;
    // The two-corner polygon also leaves a corner on its points. Being older, it stands second in
    // the chain.
    EXPECT_EQ(corners, 2);
    EXPECT_EQ(m_fixture.m_points[1].m_corners->m_next->m_polygonNumber, 0u);
}

TEST_F(LightWaveFillTest, OverflowStopsAtAllocation)
{
    AddPolygon({0, 1, 4});
    AddPolygon({1, 2, 5});
    AddPolygon({3, 4, 5});
    TestSupport::ReportCapture capture;
    // Three polygons compete for two slots: the first two are kept and the third is reported once.
    Fill(false, 2);
    EXPECT_EQ(m_fixture.m_list.m_numPolygons, 2u);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    // The condition is compared as text, so rewording that expression in the filler means changing
    // this line too.
    EXPECT_EQ(reports[0].condition, "polyList.m_numPolygons >= numPolys");
    EXPECT_EQ(reports[0].text, "error: polygon overflow");
}

TEST_F(LightWaveFillTest, PointOutsideLayerDropsPolygon)
{
    // Index 6 is one past the last of the six points. The polygon is dropped whole, and the next
    // one moves up into slot 0.
    AddPolygon({0, 1, 6});
    AddPolygon({0, 1, 4});
    TestSupport::ReportCapture capture;
    Fill();
    EXPECT_EQ(m_fixture.m_list.m_numPolygons, 1u);
    // Both polygons start with points 0 and 1, so only the third corner shows which one was kept.
    EXPECT_EQ(m_fixture.m_list.m_polygons[0].m_vertexIndices[2], 4u);
    EXPECT_EQ(capture.Take().size(), 1u);
}

TEST_F(LightWaveFillTest, ProjectionWritesFlippedCoordinates)
{
    LWObjectTextureLayer planar;
    planar.projection = LWProjectionPlanar;
    planar.axis = 2;
    planar.size[0] = planar.size[1] = 4.0f;
    // A bump layer writes texture set 1, whereas the colour layer in the test above wrote set 0.
    m_surface.channels[LWChannelBump] = &planar;
    AddPolygon({0, 1, 4});
    Fill();
    // u = x / 4 + 0.5, and v = y / 4 + 0.5 stored as 1 - v.
    EXPECT_FLOAT_EQ(NewestCorner(1).m_uv[1][0], 0.75f);
    // Point 4 has y = 1, so v = 1 / 4 + 0.5 = 0.75, stored as 0.25. Point 0 gives 0.5 with or
    // without the flip.
    EXPECT_FLOAT_EQ(NewestCorner(4).m_uv[1][1], 1.0f - 0.75f);
    EXPECT_FLOAT_EQ(NewestCorner(0).m_uv[1][1], 0.5f);
}

// ---- Groups and triangles ----------------------------------------------------------

class GroupFillTest : public ::testing::Test
{
protected:
    // Two materials are made so that a group can name the second one. The positions form a unit
    // square wound so that its face normal is +z. The (9, 9, 9) in normals[0] must not turn up in
    // a result, because normal index 0 asks for the face normal instead.
    GroupFillTest() : m_fixture(4, 2)
    {
        m_source.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        m_source.normals = {{9, 9, 9}, {0, 1, 0}};
        m_source.uvs = {{0.25f, 0.25f}, {0.5f, 0.75f}};
        for (uint32_t p = 0; p < 4; ++p)
            m_fixture.m_points[p].m_position = m_source.positions[p];
    }

    // All faces share one corner table, and a face records its corner count and first corner. The
    // start has to be taken before the corners are appended: a second triangle becomes {3, 3}. The
    // group list grows as needed.
    void AddFace(std::vector<GroupedFaceSource::Corner> corners, int32_t group = 0)
    {
        if (m_source.groups.size() <= static_cast<size_t>(group))
            m_source.groups.resize(static_cast<size_t>(group) + 1);
        m_source.groups[static_cast<size_t>(group)].faces.push_back(
            {static_cast<uint32_t>(corners.size()), static_cast<uint32_t>(m_source.corners.size())});
        m_source.corners.insert(m_source.corners.end(), corners.begin(), corners.end());
    }

    // The list is sized for the one group being filled, which must exist. Mind the order of the
    // flags: this method takes flipZ first, the filler takes flipUVs first, and two swapped bools
    // would compile without complaint.
    void Fill(int32_t group = 0, bool flipZ = false, bool flipUVs = false)
    {
        uint32_t corners = 0;
        for (const auto& face : m_source.groups[static_cast<size_t>(group)].faces)
            corners += face.cornerCount;
        m_fixture.m_list.Allocate(static_cast<uint32_t>(m_source.groups[static_cast<size_t>(group)].faces.size()),
                                  corners);
        FillPolygonListFromGroups(*m_fixture.m_layer, m_fixture.m_list, m_source, group, m_fixture.m_points.data(),
                                  4, false, flipUVs, flipZ);
    }

    ImportFixture m_fixture;
    GroupedFaceSource m_source;
};

TEST_F(GroupFillTest, NormalIndexZeroTakesFaceNormalAndIndicesClamp)
{
    // A corner is {position, normal, uv}. Corner 2 asks for normal 7 and uv 9, but both tables end
    // at index 1, so it gets (0, 1, 0) and (0.5, 0.75).
    AddFace({{0, 0, 0}, {1, 1, 1}, {2, 7, 9}});
    Fill();
    const ImportPolygon& polygon = m_fixture.m_list.m_polygons[0];
    EXPECT_EQ(polygon.m_instances[0]->m_normal, Core::Vector3(0, 0, 1));
    EXPECT_EQ(polygon.m_instances[1]->m_normal, Core::Vector3(0, 1, 0));
    EXPECT_EQ(polygon.m_instances[2]->m_normal, Core::Vector3(0, 1, 0));
    EXPECT_EQ(polygon.m_instances[2]->m_uv0[1], 0.75f);
    EXPECT_EQ(polygon.m_material, m_fixture.GetMaterial(0));
}

TEST_F(GroupFillTest, FlipZReversesCornersAndNormals)
{
    // The corners come out as 2, 1, 0, so instance 0 belongs to the last corner. Its normal index
    // 0 gives the face normal +z, mirrored to -z; its uv entry 1 has v = 0.75, stored as 0.25.
    // Instance 1 uses entry 0, with v going from 0.25 to 0.75.
    AddFace({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}});
    Fill(0, true, true);
    const ImportPolygon& polygon = m_fixture.m_list.m_polygons[0];
    EXPECT_EQ(std::vector<uint32_t>(polygon.m_vertexIndices, polygon.m_vertexIndices + 3),
              (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(polygon.m_instances[0]->m_normal, Core::Vector3(0, 0, -1));
    EXPECT_FLOAT_EQ(polygon.m_instances[0]->m_uv0[1], 0.25f);
    EXPECT_FLOAT_EQ(polygon.m_instances[1]->m_uv0[1], 0.75f);
}

TEST_F(GroupFillTest, EqualCornersWeldInEveryGroup)
{
    m_source.groups.resize(3);
    // The name picks the fixture's second material. Groups 0 and 1 stay empty, which shows that
    // the group's index, 2, is what the instances record as their source layer.
    m_source.groups[2].materialName = "Surface1";
    AddFace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2);
    AddFace({{0, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 2);
    Fill(2);
    const ImportPolygonList& list = m_fixture.m_list;
    ASSERT_EQ(list.m_numPolygons, 2u);
    EXPECT_EQ(list.m_polygons[0].m_instances[0], list.m_polygons[1].m_instances[0]);
    EXPECT_EQ(list.m_polygons[0].m_instances[2], list.m_polygons[1].m_instances[1]);
    EXPECT_EQ(list.m_polygons[0].m_instances[0]->m_sourceLayer, 2);
    EXPECT_EQ(list.m_polygons[0].m_material, m_fixture.GetMaterial(1));
    // Of the six corners, those at points 0 and 2 occur twice, which leaves four instances.
    EXPECT_EQ(m_fixture.m_buffers->m_vertexInstanceBuffer.GetNumItems(), 4u);
    // Corners with one texture set and no colour take no extras record.
    EXPECT_EQ(list.m_polygons[0].m_instances[0]->m_extras, nullptr);
    EXPECT_EQ(m_fixture.m_buffers->m_instanceExtrasBuffer.GetNumItems(), 0u);
}

TEST_F(GroupFillTest, FaceOutsideTablesIsDropped)
{
    // Position 4 is one past the last of the four points.
    AddFace({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}});
    AddFace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // AddFace would write a matching range, so this face is added by hand: three corners from
    // index 5 run past the six in the table. It and the first face are dropped with one report
    // each.
    m_source.groups[0].faces.push_back({3, 5});
    TestSupport::ReportCapture capture;
    Fill();
    EXPECT_EQ(m_fixture.m_list.m_numPolygons, 1u);
    EXPECT_EQ(capture.Take().size(), 2u);
}

TEST(TriangleFillTest, GroupColourNormalAndRanges)
{
    ImportFixture fixture(4);
    TriangleGroupSource source;
    // The third triangle names point 9, while the fixture has only four points.
    source.triangles = {{0, 1, 2}, {0, 2, 3}, {1, 2, 9}};
    // A group is {first triangle, count, colour}. The second group holds only the triangle with
    // the bad point, and the third runs past the three triangles and adds nothing, not even
    // triangle 1. That makes two reports and leaves the two polygons of the first group.
    source.groups.push_back({0, 2, {0.5f, 0.25f, 1.0f, 1.0f}});
    source.groups.push_back({2, 1, {}});
    source.groups.push_back({1, 5, {}});
    fixture.m_list.Allocate(3, 9);
    TestSupport::ReportCapture capture;
    FillPolygonListFromTriangles(*fixture.m_layer, fixture.m_list, source, fixture.m_points.data(), 4, false, true);
    EXPECT_EQ(capture.Take().size(), 2u);
    const ImportPolygonList& list = fixture.m_list;
    ASSERT_EQ(list.m_numPolygons, 2u);
    // Corners at point 0 have the same colour and normal in both triangles and weld.
    EXPECT_EQ(list.m_polygons[0].m_instances[0], list.m_polygons[1].m_instances[0]);
    EXPECT_EQ(list.m_polygons[0].m_instances[1]->Colour()[1], 0.25f);
    // Each coloured instance holds a record of its own, not the filler's.
    EXPECT_EQ(fixture.m_buffers->m_instanceExtrasBuffer.GetNumItems(),
              fixture.m_buffers->m_vertexInstanceBuffer.GetNumItems());
    // The winding gives +z; the last argument of the call, true, mirrors it to -z.
    EXPECT_EQ(list.m_polygons[0].m_instances[1]->m_normal, Core::Vector3(0, 0, -1));
    // The triangle groups carry no material name, and their polygons hold the index -1, though the
    // layer still ends up with one sub-material.
    EXPECT_EQ(list.m_polygons[0].m_subMaterialIndex, -1);
    EXPECT_EQ(fixture.m_layer->GetNumSubMaterials(), 1);
}

// ---- Projections -----------------------------------------------------------------

TEST(ProjectionTest, PlanarAtCentreIsMiddle)
{
    LWObjectTextureLayer layer;
    layer.projection = LWProjectionPlanar;
    layer.axis = 2;
    layer.centre[0] = 3.0f;
    layer.centre[1] = -1.0f;
    float uv[3][2];
    // The offset from the centre is zero in x and y, which gives the middle of the texture. The z
    // of 7 lies along the projection axis and has no effect.
    const Core::Vector3 centre(3.0f, -1.0f, 7.0f);
    ASSERT_TRUE(ComputeProjectedUVs(layer, centre, centre, centre, uv[0], uv[1], uv[2]));
    EXPECT_EQ(uv[0][0], 0.5f);
    EXPECT_EQ(uv[0][1], 0.5f);
}

TEST(ProjectionTest, CylindricalSeamMovesNegativeSideUp)
{
    LWObjectTextureLayer layer;
    layer.projection = LWProjectionCylindrical;
    layer.axis = 1;
    // Behind the axis (z < 0) on both sides of x = 0: angles near +pi and -pi.
    const Core::Vector3 a(-0.1f, 0.0f, -1.0f);
    const Core::Vector3 b(0.1f, 0.0f, -1.0f);
    const Core::Vector3 c(0.1f, 1.0f, -1.0f);
    float uv[3][2];
    ASSERT_TRUE(ComputeProjectedUVs(layer, a, b, c, uv[0], uv[1], uv[2]));
    // The angle is atan2(-x, z) as a fraction of a full turn. Point a gives about 0.484 and b
    // about -0.484, moved up by 1 to 0.516. Without the move the triangle would stretch across
    // nearly the whole texture instead of a narrow strip.
    const float ua = std::atan2(0.1f, -1.0f) / 6.2831855f;
    const float ub = std::atan2(-0.1f, -1.0f) / 6.2831855f + 1.0f;
    EXPECT_FLOAT_EQ(uv[0][0], ua);
    EXPECT_FLOAT_EQ(uv[1][0], ub);
    EXPECT_FLOAT_EQ(uv[2][0], ub);
    EXPECT_FLOAT_EQ(uv[2][1], -0.5f);

    // Away from the seam nothing moves.
    const Core::Vector3 front(-0.1f, 0.0f, 1.0f);
    const Core::Vector3 front2(0.1f, 0.0f, 1.0f);
    ASSERT_TRUE(ComputeProjectedUVs(layer, front, front2, front2, uv[0], uv[1], uv[2]));
    // The values here are about 0.016 and -0.016. They are already close together, so the negative
    // one is left as it is.
    EXPECT_LT(uv[1][0], 0.0f);
}

TEST(ProjectionTest, SphericalCubicFrontAndOthers)
{
    LWObjectTextureLayer layer;
    float uv[3][2] = {};
    const Core::Vector3 p0(0.5f, 0.25f, 0.0f);
    const Core::Vector3 p1(1.0f, 0.25f, 0.0f);
    const Core::Vector3 p2(0.5f, 0.25f, 1.0f);

    layer.projection = LWProjectionFront;
    ASSERT_TRUE(ComputeProjectedUVs(layer, p0, p1, p2, uv[0], uv[1], uv[2]));
    // The front projection passes x and y through with no centring and no flip of v.
    EXPECT_EQ(uv[1][0], 1.0f);
    EXPECT_EQ(uv[1][1], 0.25f);

    // The triangle faces -y: the y mapping.
    layer.projection = LWProjectionCubic;
    ASSERT_TRUE(ComputeProjectedUVs(layer, p0, p1, p2, uv[0], uv[1], uv[2]));
    // u comes from z, 1 + 0.5 = 1.5. v comes from x, 1 + 0.5 = 1.5, and is stored as 1 - 1.5 =
    // -0.5.
    EXPECT_FLOAT_EQ(uv[2][0], 1.5f);
    EXPECT_FLOAT_EQ(uv[1][1], -0.5f);

    // A point straight ahead along +z of a y-axis sphere: heading 0, pitch 0.
    layer.projection = LWProjectionSpherical;
    layer.axis = 1;
    const Core::Vector3 ahead(0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(ComputeProjectedUVs(layer, ahead, ahead, ahead, uv[0], uv[1], uv[2]));
    EXPECT_FLOAT_EQ(uv[0][0], 1.0f);
    EXPECT_FLOAT_EQ(uv[0][1], -0.5f);

    // A marker value shows that a refused layer leaves the outputs untouched. Two reasons to
    // refuse are tried: the UV projection, which has nothing to compute, and a procedural type,
    // even with a projection that works otherwise.
    uv[0][0] = 42.0f;
    layer.projection = LWProjectionUV;
    EXPECT_FALSE(ComputeProjectedUVs(layer, p0, p1, p2, uv[0], uv[1], uv[2]));
    layer.projection = LWProjectionPlanar;
    layer.type = LWMakeId('P', 'R', 'O', 'C');
    EXPECT_FALSE(ComputeProjectedUVs(layer, p0, p1, p2, uv[0], uv[1], uv[2]));
    EXPECT_EQ(uv[0][0], 42.0f);
}

TEST(ImageMapTest, FirstImageWithClipElseLastLayer)
{
    LWObjectClip clip;
    clip.index = 3;
    LWObjectScene scene;
    scene.clips = &clip;
    // The chain is built from its end, as each layer needs the address of the next: first, second,
    // third. The first names the right image but is passed over for its type, so the second is the
    // match.
    LWObjectTextureLayer third;
    third.image = 4;
    LWObjectTextureLayer second;
    second.image = 3;
    second.next = &third;
    LWObjectTextureLayer first;
    first.type = LWMakeId('P', 'R', 'O', 'C');
    first.image = 3;
    first.next = &second;
    LWObjectSurface surface;
    surface.channels[LWChannelDiffuse] = &first;
    EXPECT_EQ(GetSurfaceChannelImageMap(scene, surface, LWChannelDiffuse), &second);
    // Now no layer's image has a clip, and the lookup falls back to the last layer of the chain. A
    // channel without layers gives null.
    clip.index = 9;
    EXPECT_EQ(GetSurfaceChannelImageMap(scene, surface, LWChannelDiffuse), &third);
    EXPECT_EQ(GetSurfaceChannelImageMap(scene, surface, LWChannelColour), nullptr);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
