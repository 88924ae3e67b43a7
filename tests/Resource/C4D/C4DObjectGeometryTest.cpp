#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../ImportFixture.h"
#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"
#include "Resource/C4D/MemoryKit.h"
#include "Resource/PointLevelAnimation.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkC4D {
namespace {

namespace Res = HalvenmarkResource;

// One layer built from a record written by the test, over the import
// fixture's object (materials "Surface0", "Surface1", ...).
struct GeometryFixture
{
    explicit GeometryFixture(int32_t materials = 1) : import(0, materials) {}

    void Build(bool flipUVs = false, bool flipZ = false)
    {
        import.SetPointCount(static_cast<uint32_t>(record.m_points.size()));
        for (size_t p = 0; p < record.m_points.size(); ++p)
            import.m_points[p].m_position = {record.m_points[p][0], record.m_points[p][1], record.m_points[p][2]};
        import.m_list.Allocate(static_cast<uint32_t>(record.m_cornerCounts.size()),
                               static_cast<uint32_t>(record.m_indices.size()));
        layer.m_source = &record;
        file.BuildPolygons(*import.m_layer, import.m_list, layer, 0, import.m_points.data(), false, flipUVs,
                           import.m_handler, flipZ);
    }
    void AddPolygon(std::vector<int32_t> indices)
    {
        record.m_cornerCounts.push_back(static_cast<int32_t>(indices.size()));
        record.m_indices.insert(record.m_indices.end(), indices.begin(), indices.end());
        record.m_polygonTextures.push_back(nullptr);
    }
    const float* UV(uint32_t polygon, uint32_t corner) const
    {
        return import.m_list.m_polygons[polygon].m_instances[corner]->m_uv0;
    }

    TestSupport::C4DMemory::MemoryKit kit;
    AlienCounters counters;
    KitC4DFile file{kit, counters};
    Res::Test::ImportFixture import;
    PolygonObject record;
    C4DLayer layer;
};

TEST(C4DObjectGeometry, ProjectionsOfTheTextureTag)
{
    MaterialRecord material;
    material.name = "Surface0";
    struct Case
    {
        const char* what;
        int32_t projection;
        PolygonObject::Float3 point;
        bool flipUVs;
        float u;
        float v;
    };
    const Case cases[] = {
        {"spherical straight above the tag", 0, {0, 5, 0}, false, 1.0f, 0.0f},
        {"cylindrical at the tag's height", 1, {0, 2, 1}, false, 0.0f, 0.5f},
        {"flat ignores the tag transform", 2, {3, 4, 5}, false, 3.0f, 5.0f},
        {"front ignores the tag transform", 4, {3, 4, 5}, false, 3.0f, 4.0f},
        {"flipped flat", 2, {3, 4, 0.25f}, true, 3.0f, 0.75f},
    };
    for (const Case& c : cases)
    {
        GeometryFixture f;
        TextureTagRecord tag;
        tag.material = &material;
        tag.projection = c.projection;
        tag.position = {0, 2, 0};
        tag.size = {1, 1, 1};
        tag.rotation = {0.3f, 0.0f, 0.0f};
        if (c.projection == 0 || c.projection == 1)
            tag.rotation = {0, 0, 0};
        f.record.m_points = {c.point, {c.point[0] + 1, c.point[1], c.point[2]}, {c.point[0], c.point[1], c.point[2] + 1}};
        f.AddPolygon({0, 1, 2});
        f.record.m_polygonTextures[0] = &tag;
        f.Build(c.flipUVs);
        ASSERT_EQ(f.import.m_list.m_numPolygons, 1u) << c.what;
        EXPECT_NEAR(f.UV(0, 0)[0], c.u, 1e-5f) << c.what;
        EXPECT_NEAR(f.UV(0, 0)[1], c.v, 1e-5f) << c.what;
    }
}

TEST(C4DObjectGeometry, StoredUVsFlipAndQuadsReverseWithFlipZ)
{
    GeometryFixture f;
    f.record.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    f.AddPolygon({0, 1, 2, 3});
    // Two corners: corner records, no polygon.
    f.AddPolygon({3, 4});
    f.record.m_uvs = {{0, 0.1f, 0}, {1, 0.2f, 0}, {1, 0.3f, 0}, {0, 0.4f, 0}, {0, 0, 0}, {0, 0, 0}};
    f.Build(true, true);
    ASSERT_EQ(f.import.m_list.m_numPolygons, 1u);
    const Res::ImportPolygon& quad = f.import.m_list.m_polygons[0];
    ASSERT_EQ(quad.m_numVertices, 4u);
    EXPECT_EQ(std::vector<uint32_t>(quad.m_vertexIndices, quad.m_vertexIndices + 4),
              (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_NEAR(f.UV(0, 0)[1], 0.6f, 1e-6f);
    EXPECT_NE(f.import.m_points[4].m_corners, nullptr);
}

TEST(C4DObjectGeometry, UnknownMaterialsUseTheFirstAndFlagTheirSubMaterial)
{
    GeometryFixture f(2);
    MaterialRecord second;
    second.name = "Surface1";
    MaterialRecord stranger;
    stranger.name = "Nowhere";
    TextureTagRecord toSecond;
    toSecond.material = &second;
    TextureTagRecord toStranger;
    toStranger.material = &stranger;
    f.record.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    f.AddPolygon({0, 1, 2});
    f.AddPolygon({0, 2, 1});
    f.record.m_polygonTextures = {&toSecond, &toStranger};
    f.Build();
    ASSERT_EQ(f.import.m_list.m_numPolygons, 2u);
    EXPECT_EQ(f.import.m_list.m_polygons[0].m_material, f.import.GetMaterial(1));
    EXPECT_EQ(f.import.m_list.m_polygons[1].m_material, f.import.GetMaterial(0));
    EXPECT_EQ(f.import.m_layer->GetNumSubMaterials(), 2);
}

TEST(C4DObjectGeometry, CornersOfOnePointWeldUnlessTheyDiffer)
{
    GeometryFixture f;
    f.record.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    f.AddPolygon({0, 1, 2});
    f.AddPolygon({0, 2, 3});
    f.Build();
    ASSERT_EQ(f.import.m_list.m_numPolygons, 2u);
    // Same normal, same UV: point 0 has one vertex for both polygons.
    EXPECT_EQ(f.import.m_list.m_polygons[0].m_instances[0], f.import.m_list.m_polygons[1].m_instances[0]);
}

TEST(C4DObjectGeometry, PointAnimationIsScaledFrameAfterFrame)
{
    struct AnimationHandler : Res::Test::MeshTestHandler
    {
        Res::PointLevelAnimation* CreatePointLevelAnimation() override { return new Res::PointLevelAnimation; }
    };
    auto handler = Core::MakeRefAdopted(new AnimationHandler);
    Res::ObjectImportProperties properties;
    properties.m_sceneScale = 0.01f;
    handler->SetImportProperties(&properties);

    GeometryFixture f;
    f.record.m_points.assign(100, {1, 2, 3});
    for (int32_t frame = 0; frame < 3; ++frame)
        f.record.m_pointFrames.push_back({std::vector<PolygonObject::Float3>(100, {100, 200, 300}), frame * 0.5f});
    f.layer.m_source = &f.record;
    f.file.BuildPointAnimation(*f.import.m_layer, f.layer, *handler, true);
    const Res::PointLevelAnimation* animation = f.import.m_layer->m_pointLevelAnimation.get();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->m_pointData.size(), 300u);
    EXPECT_EQ(animation->m_frameTimes, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(animation->m_pointData[299].x, 1.0f);
    EXPECT_FLOAT_EQ(animation->m_pointData[299].z, -3.0f);
    EXPECT_EQ(animation->m_pointCount, 100);
    EXPECT_EQ(animation->m_frameCount, 3);
    handler->SetImportProperties(nullptr);
}

TEST(C4DObjectGeometry, MissingImportPropertiesBuildNothing)
{
    GeometryFixture f;
    f.record.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    f.AddPolygon({0, 1, 2});
    f.import.m_handler.SetImportProperties(nullptr);
    TestSupport::ReportCapture reports;
    f.Build();
    EXPECT_EQ(f.import.m_points[0].m_corners, nullptr);
    EXPECT_EQ(f.import.m_points[0].m_instances, nullptr);
    EXPECT_TRUE(reports.Contains("Error: import properties must be supplied."));
}

TEST(C4DObjectGeometry, DirectionToAngles)
{
    struct Case
    {
        float a, b, c, heading, pitch;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 1, 0, 0, 1.5707964f},
        {0, -1, 0, 0, -1.5707964f},
        {-1, 0, 0, 1.5707964f, 0},
        {1, 0, 0, -1.5707964f, 0},
        {0, 0, 1, 0, 0},
        {0, 0, -1, 3.1415927f, 0},
    };
    for (const Case& c : cases)
    {
        const auto [heading, pitch] = DirectionToAngles(c.a, c.b, c.c);
        EXPECT_NEAR(heading, c.heading, 1e-6f) << c.a << " " << c.b << " " << c.c;
        EXPECT_NEAR(pitch, c.pitch, 1e-6f) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(C4DObjectGeometry, KitFileLoadsLayersAndMaterialsFromTheReader)
{
    TestSupport::C4DMemory::MemoryKit kit;
    AlienCounters counters;
    kit.Register("doc", [](TestSupport::C4DMemory::MemDocument& doc) {
        doc.AddMaterial(5703, "Steel");
        auto& mesh = doc.AddObject(5100, "Mesh");
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        mesh.polygons = {{0, 1, 2, 2}};
    });
    KitC4DFile file(kit, counters);
    Core::MemStream stream;
    char bytes[] = {'d', 'o', 'c'};
    stream.Open(bytes, 3, 0);
    ASSERT_TRUE(file.Load("scene.c4d", stream));
    EXPECT_EQ(file.m_fileName, "scene.c4d");
    EXPECT_EQ(file.GetMeshCount(), 1);
    ASSERT_EQ(file.GetLayerCount(), 1);
    EXPECT_EQ(file.m_layers[0].m_name, "Mesh");
    EXPECT_EQ(file.m_layers[0].m_polygonCount, 1u);
    EXPECT_EQ(file.m_layers[0].m_cornerTotal, 3u);
    ASSERT_EQ(file.GetMaterialCount(), 1);
    EXPECT_EQ(file.m_materials[0].m_name, "Steel");
}

} // namespace
} // namespace Halvenmark::HalvenmarkC4D
