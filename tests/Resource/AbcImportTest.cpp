#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "ImportFixture.h"
#include "Resource/ABC/ABCReader.h"
#include "Resource/ABC/ABCSceneFile.h"
#include "Resource/ObjectNode.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/TransformChannel.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkABC {
namespace {

namespace Res = HalvenmarkResource;

// Three triangles over five points.
AbcObject* AddTriangles(AbcObject& parent, const std::string& name)
{
    AbcObject* mesh = parent.AddChild(name, kPolyMeshSchema);
    AbcMeshSample sample;
    sample.m_positions = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0, 1}};
    sample.m_faceCounts = {3, 3, 3};
    sample.m_faceIndices = {0, 1, 2, 0, 2, 3, 1, 4, 2};
    mesh->m_meshSamples.push_back(sample);
    return mesh;
}

AbcParameter Parameter(const std::string& name, AbcParameter::Type type, std::vector<float> values)
{
    AbcParameter parameter;
    parameter.m_name = name;
    parameter.m_type = type;
    parameter.m_scope = AbcGeometryScope::FaceVarying;
    parameter.m_samples = {std::move(values)};
    return parameter;
}

// The archive's first mesh built into the fixture's layer; the fixture's
// object has the sub-materials Surface0 and Surface1.
struct MeshBuild
{
    explicit MeshBuild(const AbcMemoryArchive& archive, bool flipUVs = false)
    {
        EXPECT_TRUE(file.LoadArchive(archive, "scene.abc"));
        const ABCMeshEntry& mesh = file.m_meshes.at(0);
        file.BuildLoadVertices(fixture.m_points, mesh, 1.0f, false);
        fixture.m_layer->m_vertexCount = static_cast<int32_t>(fixture.m_points.size());
        fixture.m_list.Allocate(mesh.m_polygonCount, mesh.m_cornerTotal);
        file.BuildPolygons(*fixture.m_layer, fixture.m_list, mesh, 0, fixture.m_points.data(), false, flipUVs, false);
    }

    const Res::VertexInstance& Corner(uint32_t polygon, uint32_t k) const
    {
        return *fixture.m_list.m_polygons[polygon].m_instances[k];
    }

    ABCSceneFile file;
    Res::Test::ImportFixture fixture{0, 2};
};

TEST(AbcImport, FacesTakeTheirFaceSetsMaterialAndFacesInNoSetTakeTheFirstSets)
{
    AbcMemoryArchive archive;
    AbcObject* mesh = AddTriangles(archive.Top(), "m");
    mesh->AddChild("Surface1", kFaceSetSchema)->m_faces = {1};
    mesh->AddChild("Surface0", kFaceSetSchema)->m_faces = {2};
    MeshBuild build(archive);
    ASSERT_EQ(build.fixture.m_list.m_numPolygons, 3u);
    std::vector<int32_t> chosen;
    for (uint32_t i = 0; i < 3; ++i)
        chosen.push_back(build.fixture.m_list.m_polygons[i].m_subMaterialIndex);
    EXPECT_EQ(chosen, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(build.fixture.m_layer->GetNumSubMaterials(), 2);
    // Every corner has its face's normal.
    EXPECT_FLOAT_EQ(build.Corner(0, 0).m_normal.z, 1.0f);
}

TEST(AbcImport, CornerValuesComeThroughEachSetsIndices)
{
    AbcMemoryArchive archive;
    AbcObject* mesh = AddTriangles(archive.Top(), "m");
    AbcParameter uv = Parameter("uv", AbcParameter::Type::Float2, {0.1f, 0.2f, 0.3f, 0.4f});
    uv.m_indexed = true;
    uv.m_indices = {1, 0, 1, 0, 1, 0, 1, 0, 7};
    AbcParameter colour = Parameter("Cd", AbcParameter::Type::Colour3, {1, 0, 0, 0, 1, 0});
    colour.m_indexed = true;
    colour.m_indices = {1, 1, 1, 0, 0, 0, 9, 9, 9};
    mesh->m_parameters = {uv, colour};
    for (const bool flipUVs : {false, true})
    {
        SCOPED_TRACE(flipUVs);
        MeshBuild build(archive, flipUVs);
        EXPECT_FLOAT_EQ(build.Corner(0, 0).m_uv0[0], 0.3f);
        EXPECT_NEAR(build.Corner(0, 0).m_uv0[1], flipUVs ? 0.6f : 0.4f, 1e-6f);
        // An index past the values gives (0, 0) and white.
        EXPECT_FLOAT_EQ(build.Corner(2, 2).m_uv0[0], 0.0f);
        EXPECT_FLOAT_EQ(build.Corner(2, 2).m_uv0[1], 0.0f);
        EXPECT_EQ(std::vector<float>(build.Corner(0, 0).Colour(), build.Corner(0, 0).Colour() + 4),
                  (std::vector<float>{0, 1, 0, 1}));
        EXPECT_EQ(std::vector<float>(build.Corner(2, 0).Colour(), build.Corner(2, 0).Colour() + 4),
                  (std::vector<float>{1, 1, 1, 1}));
    }
}

// ---- The import through the object loader -----------------------------------------------------

class SceneLoader : public Res::Testing::RecordingObjectLoader
{
public:
    Res::ObjectNode* CreateObjectNode() override { return new Res::ObjectNode(); }
    ObjectHandle AddLoadedObject(Res::Object* object, const std::string&) override
    {
        m_loaded = object;
        return &m_loaded;
    }
    Res::Object* m_loaded = nullptr;
};

struct ArchiveImport
{
    ArchiveImport() { loader->SetImportProperties(&properties); }
    ~ArchiveImport() { loader->SetImportProperties(nullptr); }

    bool Import()
    {
        EXPECT_TRUE(file.LoadArchive(archive, "scene.abc"));
        return file.Import(*loader);
    }
    Scenegraph::Node* Find(const std::string& uniqueName) const
    {
        for (const auto& node : file.GetNodes())
            if (auto* transformable = dynamic_cast<Scenegraph::Node*>(node.get());
                transformable->m_importId == uniqueName)
                return transformable;
        return nullptr;
    }

    AbcMemoryArchive archive;
    ABCSceneFile file;
    Res::ObjectImportProperties properties;
    Core::Ref<SceneLoader> loader{new SceneLoader(), Core::AdoptRef};
};

TEST(AbcImport, TransformsPlayTheirSamplesAtTwentyFiveKeysASecondWithScaledTranslations)
{
    ArchiveImport f;
    f.properties.m_sceneScale = 0.5f;
    AbcObject* xform = f.archive.Top().AddChild("pCube", kXformSchema);
    for (int32_t i = 0; i < 48; ++i)
        xform->m_xformSamples.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.0 * i, 4, 0, 1});
    xform->m_timeSampling = {0.0, 1.0 / 24.0, {}};
    AddTriangles(*xform, "pCube");
    f.archive.Top().AddChild("cam", kCameraSchema)->m_cameraSamples.push_back(AbcCameraSample());
    ASSERT_TRUE(f.Import());
    EXPECT_DOUBLE_EQ(f.file.GetEndTime(), 47.0 / 24.0);

    Scenegraph::Node* node = f.Find("pCube_0");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_name, "pCube");
    EXPECT_EQ(node->m_useTransformChannels, 1);
    ASSERT_EQ(node->GetNumTransformChannels(), 1);
    const Scenegraph::TransformChannel& channel = *node->GetTransformChannel(0);
    EXPECT_FLOAT_EQ(channel.m_rate, 25.0f);
    ASSERT_EQ(channel.GetKeyCount(), 48);
    EXPECT_FLOAT_EQ(channel.m_keys[47].m[3][0], 47.0f);
    EXPECT_FLOAT_EQ(channel.m_keys[47].m[3][1], 2.0f);

    auto* mesh = dynamic_cast<Res::ObjectNode*>(f.Find("pCube_1"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsParent(node));
    EXPECT_EQ(mesh->m_layerIndex, 1);
    EXPECT_EQ(mesh->m_object, f.file.GetObjectEntry());

    // 35 mm over a 24 mm film height.
    auto* camera = dynamic_cast<Scenegraph::CameraNode*>(f.Find("cam_2"));
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->m_fieldOfViewY.GetValue(), 2.0 * std::atan(24.0 / 70.0) * 180.0 / 3.14159265358979, 0.01);
    EXPECT_TRUE(camera->m_useFieldOfView);
    EXPECT_EQ(f.file.GetRoot().GetNumChildren(), 2);
}

TEST(AbcImport, PointSamplesBecomeAPointAnimationSpreadFromStartToEnd)
{
    const struct
    {
        int32_t samples;
        bool flipZ;
        std::vector<float> times;
    } cases[] = {{3, false, {1.0f, 1.5f, 2.0f}}, {3, true, {1.0f, 1.5f, 2.0f}}, {1, false, {1.0f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        ArchiveImport f;
        f.properties.m_sceneScale = 2.0f;
        f.properties.m_flipZAxis = c.flipZ ? 1 : 0;
        AbcObject* mesh = AddTriangles(f.archive.Top(), "blob");
        mesh->m_topology = AbcTopologyVariance::Homogeneous;
        mesh->m_timeSampling = {1.0, 0.5, {}};
        for (int32_t i = 1; i < c.samples; ++i)
        {
            mesh->m_meshSamples.push_back(mesh->m_meshSamples[0]);
            mesh->m_meshSamples.back().m_positions[1].x = static_cast<float>(i + 1);
        }
        ASSERT_TRUE(f.Import());
        ASSERT_NE(f.loader->m_loaded, nullptr);
        ASSERT_EQ(f.loader->m_loaded->GetNumLayers(), 1);
        const Res::PointLevelAnimation* animation = f.loader->m_loaded->GetLayer(0)->m_pointLevelAnimation.get();
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->m_frameCount, c.samples);
        EXPECT_EQ(animation->m_pointCount, 5);
        EXPECT_EQ(animation->m_frameTimes, c.times);
        const Core::Vector3& last = animation->m_pointData[static_cast<size_t>(c.samples - 1) * 5 + 1];
        EXPECT_FLOAT_EQ(last.x, 2.0f * static_cast<float>(c.samples == 1 ? 1 : c.samples));
        // The animation keeps the mesh's handedness.
        EXPECT_FLOAT_EQ(last.z, c.flipZ ? -2.0f : 2.0f);
    }
}

TEST(AbcImport, ArchivesThatDoNotOpenKeepTheirNameAndBuildNothing)
{
    ABCSceneFile file;
    Core::MemStream stream;
    char bytes[] = {'O', 'g', 'a', 'w', 'a'};
    stream.Open(bytes, sizeof bytes, 0);
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(file.LoadFromStream(stream, "inside.abc"));
    EXPECT_TRUE(capture.Contains("Error opening alembic stream"));
    EXPECT_FALSE(file.Load("/nowhere/scene.abc"));
    EXPECT_TRUE(capture.Contains("Error opening /nowhere/scene.abc"));
    EXPECT_EQ(file.m_fileName, "/nowhere/scene.abc");
    EXPECT_EQ(file.GetMeshCount(), 0);
    Core::Ref<SceneLoader> loader{new SceneLoader(), Core::AdoptRef};
    Res::ObjectImportProperties properties;
    loader->SetImportProperties(&properties);
    EXPECT_FALSE(file.Import(*loader));
    loader->SetImportProperties(nullptr);
    EXPECT_TRUE(file.GetNodes().empty());
}

} // namespace
} // namespace Halvenmark::HalvenmarkABC
