/*
 * Checks how a scene built from in-memory doubles turns into engine geometry, materials and nodes.
 * The mesh tests use MeshBuild, which loads a scene of one node and then calls the point and
 * polygon builders on a fixture's layer, so scale and flips can vary without a full import. The
 * node tests use NodeImport, which loads the scene and runs the whole import against a loader that
 * keeps the finished object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FbxSceneDouble.h"
#include "ImportFixture.h"
#include "Resource/FBX/FBXReader.h"
#include "Resource/FBX/FBXSceneFile.h"
#include "Resource/Material.h"
#include "Resource/ObjectNode.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/TransformChannel.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

namespace Res = HalvenmarkResource;

// A quarter turn about z followed by a shift: rotations must survive the
// scene scale untouched.
FbxAffine TurnedAndShifted(double x, double y, double z)
{
    // Points are row vectors here: the x axis goes to (0, 1, 0), the y axis to (-1, 0, 0), and
    // elements 12 to 14 hold the shift. The other elements keep their default values.
    FbxAffine m;
    m.m[0] = 0;
    m.m[1] = 1;
    m.m[4] = -1;
    m.m[5] = 0;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

int32_t CornerCount(const Res::ObjectLoadVertex& point)
{
    // A point's corners form a linked list through m_next, so a null head counts as 0.
    int32_t n = 0;
    for (const Res::PolygonCorner* c = point.m_corners; c; c = c->m_next)
        ++n;
    return n;
}

// A mesh read by the file and built into the import fixture's layer.
struct MeshBuild
{
    // The scene gets pointers to the mesh and materials, so the caller's doubles must outlive this
    // object. The check is an EXPECT because gtest's fatal ASSERT macros return from the function
    // and cannot be used in a constructor.
    explicit MeshBuild(MeshDouble& mesh, std::vector<MaterialDouble*> materials = {})
    {
        NodeDouble* node = scene.Add("node", FbxAttributeType::Mesh, nullptr);
        node->m_mesh = &mesh;
        node->m_attribute = &mesh;
        for (MaterialDouble* material : materials)
            node->m_materials.push_back(material);
        EXPECT_TRUE(file.LoadScene("mesh.fbx", scene));
    }

    // The order matters: the points come first, since BuildPolygons is handed their data, and the
    // list must have room before it is filled. scale reaches only the points and flipUVs only the
    // polygons, while flipZ goes to both, because mirrored points also need reversed corners.
    void Build(float scale = 1.0f, bool flipZ = false, bool flipUVs = false)
    {
        const FBXMesh& mesh = file.m_meshes.at(0);
        file.BuildLoadVertices(fixture.m_points, mesh, scale, flipZ);
        fixture.m_layer->m_vertexCount = static_cast<int32_t>(fixture.m_points.size());
        fixture.m_list.Allocate(mesh.m_polygonCount, mesh.m_cornerTotal);
        file.BuildPolygons(*fixture.m_layer, fixture.m_list, mesh, 0, fixture.m_points.data(), false, flipUVs, flipZ);
    }

    SceneDouble scene;
    FBXSceneFile file;
    Res::Test::ImportFixture fixture{0, 2};
};

// Mirroring z turns a triangle's winding round, so the corner order has to reverse along with the
// sign. With scale 2, point 1 at (1, 0, 1) becomes (2, 0, 2), or (2, 0, -2) when flipped.
TEST(FbxImport, FlipZNegatesPointsAndReversesCorners)
{
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    mesh.m_polygons = {{0, 1, 2}};
    for (const bool flipZ : {false, true})
    {
        SCOPED_TRACE(flipZ);
        MeshBuild build(mesh);
        build.Build(2.0f, flipZ);
        EXPECT_FLOAT_EQ(build.fixture.m_points[1].m_position.x, 2.0f);
        EXPECT_FLOAT_EQ(build.fixture.m_points[1].m_position.z, flipZ ? -2.0f : 2.0f);
        ASSERT_EQ(build.fixture.m_list.m_numPolygons, 1u);
        const uint32_t* corners = build.fixture.m_list.m_polygons[0].m_vertexIndices;
        const std::vector<uint32_t> order(corners, corners + 3);
        EXPECT_EQ(order, flipZ ? (std::vector<uint32_t>{2, 1, 0}) : (std::vector<uint32_t>{0, 1, 2}));
    }
}

// Without the flip the importer stores 1 - v, so the record's 0.1 comes out as 0.9; asking for
// flipUVs leaves it at 0.1.
TEST(FbxImport, CornersCarryTheRecordsUvsFlippedOnRequestAndTheirColours)
{
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}};
    mesh.m_uvs = {{"map1", {{0.25, 0.1}, {1, 0}, {0, 1}}}, {"", {{0.5, 0.5}}}};
    FbxColourElement red;
    red.m_direct = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5}};
    mesh.m_colours = {red};
    const struct
    {
        bool flipUVs;
        float v;
    } cases[] = {{false, 0.9f}, {true, 0.1f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flipUVs);
        MeshBuild build(mesh);
        build.Build(1.0f, false, c.flipUVs);
        const Res::VertexInstance* first = build.fixture.m_list.m_polygons[0].m_instances[0];
        EXPECT_FLOAT_EQ(first->m_uv0[0], 0.25f);
        EXPECT_NEAR(first->m_uv0[1], c.v, 1e-6f);
        // The second set maps only corner 0; the others get (0, 0).
        EXPECT_FLOAT_EQ(first->Uv(1)[0], 0.5f);
        EXPECT_FLOAT_EQ(build.fixture.m_list.m_polygons[0].m_instances[1]->Uv(1)[0], 0.0f);
        EXPECT_EQ(std::vector<float>(first->Colour(), first->Colour() + 4), (std::vector<float>{1, 0, 0, 1}));
        // The tolerance leaves room for a colour channel held in eight bits, where 0.5 becomes
        // 127/255 = 0.498 or 128/255 = 0.502.
        EXPECT_NEAR(build.fixture.m_list.m_polygons[0].m_instances[2]->Colour()[3], 0.5f, 0.003f);
    }
}

// The mesh's material is matched by name, and a name the object lacks, such as Metal, falls back
// to index 0.
TEST(FbxImport, PolygonMaterialsPickTheSubMaterialOfTheirName)
{
    // The fixture's object has Surface0 and Surface1.
    const struct
    {
        const char* name;
        int32_t expected;
    } cases[] = {{"Surface1", 1}, {"Surface0", 0}, {"Metal", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MaterialDouble material(c.name);
        MeshDouble mesh;
        mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh.m_polygons = {{0, 1, 2}};
        MeshBuild build(mesh, {&material});
        build.Build();
        ASSERT_EQ(build.fixture.m_list.m_numPolygons, 1u);
        EXPECT_EQ(build.fixture.m_list.m_polygons[0].m_subMaterialIndex, c.expected);
        // The layer lists one sub-material, the one its polygon uses, out of the fixture's two.
        // m_subMaterialIndex is not a position in that list: for Surface1 it is 1, while the only
        // entry is at position 0.
        ASSERT_EQ(build.fixture.m_layer->GetNumSubMaterials(), 1);
        EXPECT_EQ(build.fixture.m_layer->m_subMaterials[0], build.fixture.GetMaterial(c.expected)->GetSubMaterial(0));
    }
}

// A target holds whole positions, and the load subtracts the mesh's own points. For point 1 that
// is (1, 2, 0) - (1, 0, 0) = (0, 2, 0), with w 1, while the untouched point 0 has w 0. Build is
// not needed, since the offsets are ready once the scene is loaded.
TEST(FbxImport, BlendShapeTargetsBecomeOffsetsFromTheMesh)
{
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}};
    FbxSourceBlendShapeChannel channel;
    channel.m_name = "up";
    channel.m_hasTarget = true;
    channel.m_indices = {1};
    channel.m_points = {{0, 0, 0}, {1, 2, 0}, {0, 1, 0}};
    mesh.m_blendShapes = {{"smile", {channel}}};
    MeshBuild build(mesh);
    const FBXMesh& built = build.file.m_meshes.at(0);
    ASSERT_EQ(built.m_blendShapeChannels.size(), 1u);
    ASSERT_EQ(built.m_blendShapeChannels[0].m_targets.size(), 1u);
    const std::vector<Core::Vector4>& offsets = built.m_blendShapeChannels[0].m_targets[0].m_vectors;
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(offsets[1], Core::Vector4(0, 2, 0, 1));
    EXPECT_EQ(offsets[0], Core::Vector4(0, 0, 0, 0));
}

// The second record has too few corners for a polygon, yet they are still threaded onto their
// points. Point 0 is in both records and counts 2, point 2 only in the triangle and counts 1, so
// corner counts cannot be worked out from the polygon list.
TEST(FbxImport, TwoCornerPolygonsLeaveCornersButNoPolygon)
{
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}, {0, 1}};
    MeshBuild build(mesh);
    build.Build();
    EXPECT_EQ(build.fixture.m_list.m_numPolygons, 1u);
    EXPECT_EQ(CornerCount(build.fixture.m_points[0]), 2);
    EXPECT_EQ(CornerCount(build.fixture.m_points[2]), 1);
}

// Twenty-one clusters pull point 0 with 0.5, one more than a point can hold. Point 1 gets 1.0 from
// cluster 0 and zero from the others, which take up no place, and point 2 is in no cluster.
TEST(FbxImport, SkinsKeepTwentyPositiveInfluencesAndScaleTheirBindTranslations)
{
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}};
    for (int32_t b = 0; b < 21; ++b)
    {
        FbxSourceCluster cluster;
        cluster.m_indices = {0, 1};
        // Point 1 has weight 0 from every cluster but the first.
        cluster.m_weights = {0.5, b == 0 ? 1.0 : 0.0};
        cluster.m_transform = FbxAffine::Translation(100, 0, 0);
        mesh.m_clusters.push_back(cluster);
    }
    MeshBuild build(mesh);
    for (int32_t b = 0; b < 21; ++b)
    {
        NodeDouble* bone = build.scene.Add("bone" + std::to_string(b), FbxAttributeType::Skeleton, nullptr);
        mesh.m_clusters[static_cast<size_t>(b)].m_link = bone;
    }
    // The bones live in the scene inside the build, so the clusters get their links only after the
    // constructor's load, and this second load picks them up. The scene points at the caller's
    // mesh, so it sees the change.
    ASSERT_TRUE(build.file.LoadScene("skin.fbx", build.scene));
    TestSupport::ReportCapture capture;
    build.Build(0.01f);
    const std::vector<Res::ImportBone>& importBones = build.file.GetBones();
    ASSERT_EQ(importBones.size(), 21u);
    EXPECT_EQ(importBones[3].m_name, "bone3");
    // The scale passed to Build applies to the bind translation too: 100 x 0.01 = 1.
    EXPECT_FLOAT_EQ(importBones[0].m_matrix.m[3][0], 1.0f);
    const Res::BoneWeightBucket* full = build.fixture.m_points[0].m_boneWeights;
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->m_count, 20u);
    // Entry 19 points at bone 19 in the file's own list, so it is the last cluster, number 20,
    // that was dropped.
    EXPECT_EQ(full->m_entries[19].m_bone, &importBones[19]);
    EXPECT_EQ(build.fixture.m_points[1].m_boneWeights->m_count, 1u);
    // A point without influences still has a bucket, with a count of 0.
    EXPECT_EQ(build.fixture.m_points[2].m_boneWeights->m_count, 0u);
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const auto& r) { return r.text == "Warning: max bones per vertex limit hit"; }),
              1);
}

// ---- Engine nodes -------------------------------------------------------------------------

class SceneLoader : public Res::Testing::RecordingObjectLoader
{
public:
    Res::ObjectNode* CreateObjectNode() override { return new Res::ObjectNode(); }
    // Keeps the object for the test to inspect and hands back the address of m_loaded as its
    // handle, so the handle lasts only as long as the loader, and a second object would replace
    // the first.
    ObjectHandle AddLoadedObject(Res::Object* object, const std::string&) override
    {
        m_loaded = object;
        return &m_loaded;
    }
    Res::Object* m_loaded = nullptr;
};

// The loader is given the address of properties, and clearing it on destruction keeps a loader
// that outlives this struct from pointing at a dead member.
struct NodeImport
{
    NodeImport() { loader->SetImportProperties(&properties); }
    ~NodeImport() { loader->SetImportProperties(nullptr); }

    bool Import()
    {
        EXPECT_TRUE(file.LoadScene("scene.fbx", scene));
        return file.Import(*loader);
    }
    Scenegraph::Node* Find(const std::string& name) const
    {
        for (const auto& node : file.GetNodes())
            if (auto* transformable = dynamic_cast<Scenegraph::Node*>(node.get()); transformable->m_name == name)
                return transformable;
        return nullptr;
    }

    SceneDouble scene;
    FBXSceneFile file;
    Res::ObjectImportProperties properties;
    Core::Ref<SceneLoader> loader{new SceneLoader(), Core::AdoptRef};
};

// The mover's x is 100 x (frame + 1) in walk and a steady 200 in idle, so under scale 0.01 the
// second key has x = 2 in both, and z = 500 x 0.01 = 5. The rotation entries stay 1 and -1.
TEST(FbxImport, EveryTakeBecomesAChannelOfScaledKeysAtTheFileRate)
{
    NodeImport f;
    f.properties.m_sceneScale = 0.01f;
    // Flipping z changes the geometry only, never the node transforms.
    f.properties.m_flipZAxis = 1;
    f.scene.m_frameRate = 30;
    NodeDouble* null = f.scene.Add("mover", FbxAttributeType::Null, nullptr);
    null->m_local = [](const std::string& take, FbxTime time) {
        const double frame = static_cast<double>(time) / static_cast<double>(kFbxTicksPerSecond / 30);
        return TurnedAndShifted(100.0 * (take == "walk" ? frame + 1 : 2), 0, 500);
    };
    f.scene.AddTake("walk", 0, 3);
    f.scene.AddTake("idle", 0, 2);
    ASSERT_TRUE(f.Import());
    EXPECT_EQ(f.file.GetTakeNames(), (std::vector<std::string>{"walk", "idle"}));
    EXPECT_DOUBLE_EQ(f.file.GetFrameRate(), 30.0);
    Scenegraph::Node* node = f.Find("mover");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_importId, "mover");
    EXPECT_EQ(node->m_useTransformChannels, 1);
    ASSERT_EQ(node->GetNumTransformChannels(), 2);
    const struct
    {
        // The end of a span is not sampled: 0 to 3 gives keys for frames 0, 1 and 2.
        int32_t keys;
        float secondX;
    } expected[] = {{3, 2.0f}, {2, 2.0f}};
    for (int32_t take = 0; take < 2; ++take)
    {
        SCOPED_TRACE(take);
        const Scenegraph::TransformChannel* channel = node->GetTransformChannel(take);
        EXPECT_EQ(channel->m_identifier, take);
        EXPECT_FLOAT_EQ(channel->m_rate, 30.0f);
        ASSERT_EQ(channel->GetKeyCount(), expected[take].keys);
        const Core::Matrix& second = channel->m_keys[1];
        EXPECT_FLOAT_EQ(second.m[3][0], expected[take].secondX);
        EXPECT_FLOAT_EQ(second.m[3][2], 5.0f);
        EXPECT_FLOAT_EQ(second.m[0][1], 1.0f);
        EXPECT_FLOAT_EQ(second.m[1][0], -1.0f);
        EXPECT_EQ(channel->m_base.m[3][0], channel->m_keys[0].m[3][0]);
    }
}

// Nodes a and b share one mesh, which must be built just once: the object has a single layer, and
// both object nodes carry the same layer index and object entry.
TEST(FbxImport, NodeKindsBecomeTheirEngineNodes)
{
    NodeImport f;
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}};
    CameraDouble camera;
    camera.m_mode = FbxApertureMode::Horizontal;
    camera.m_properties["FieldOfViewX"] = 70.0;
    NodeDouble* group = f.scene.Add("group", FbxAttributeType::Null, nullptr);
    for (const char* name : {"a", "b"})
    {
        NodeDouble* node = f.scene.Add(name, FbxAttributeType::Mesh, group);
        node->m_mesh = &mesh;
        node->m_attribute = &mesh;
    }
    f.scene.Add("camera", FbxAttributeType::Camera, nullptr)->m_camera = &camera;
    f.scene.Add("light", FbxAttributeType::Light, nullptr);
    f.scene.Add("hip", FbxAttributeType::Skeleton, nullptr);
    ASSERT_TRUE(f.Import());
    ASSERT_NE(f.loader->m_loaded, nullptr);
    EXPECT_EQ(f.loader->m_loaded->GetNumLayers(), 1);

    EXPECT_EQ(f.file.GetRoot().GetNumChildren(), 4);
    Scenegraph::Node* groupNode = f.Find("group");
    ASSERT_NE(groupNode, nullptr);
    ASSERT_EQ(groupNode->GetNumChildren(), 2);
    for (const char* name : {"a", "b"})
    {
        auto* object = dynamic_cast<Res::ObjectNode*>(f.Find(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->m_layerIndex, 1);
        EXPECT_EQ(object->m_object, f.file.GetObjectEntry());
        EXPECT_EQ(object->GetSkeletonRootOverride(), &f.file.GetRoot());
        EXPECT_TRUE(object->IsParent(groupNode));
    }
    auto* cameraNode = dynamic_cast<Scenegraph::CameraNode*>(f.Find("camera"));
    ASSERT_NE(cameraNode, nullptr);
    // The horizontal angle of 70 is stored unconverted in m_fieldOfViewY, and m_fieldOfViewAsX
    // marks it as horizontal, so the value means little without the flag.
    EXPECT_FLOAT_EQ(cameraNode->m_fieldOfViewY.GetValue(), 70.0f);
    EXPECT_TRUE(cameraNode->m_useFieldOfView);
    EXPECT_TRUE(cameraNode->m_fieldOfViewAsX);
    EXPECT_NE(dynamic_cast<Scenegraph::LightNode*>(f.Find("light")), nullptr);
    auto* bone = dynamic_cast<Scenegraph::Bone*>(f.Find("hip"));
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->m_secondName, "hip");
    EXPECT_EQ(bone->m_imported, 1);
}

// The slots do not follow the source names: DiffuseColor's texture goes to the colour slot,
// AmbientColor's to the diffuse slot, and Bump's to the normal map slot.
TEST(FbxImport, MaterialsFillTheirFourTextureSlotsWithTheirUvTransforms)
{
    NodeImport f;
    MeshDouble mesh;
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.m_polygons = {{0, 1, 2}};
    MaterialDouble material("Painted");
    material.m_colours = {{"DiffuseColor", {0.5, 0.25, 1}}, {"AmbientColor", {0, 0, 0}},
                          {"SpecularColor", {1, 1, 1}},     {"Bump", {0, 0, 0}}};
    FbxSourceTexture diffuse;
    diffuse.m_fileName = "paint.png";
    diffuse.m_scale[0] = 2.0;
    diffuse.m_translation[1] = 0.5;
    FbxSourceTexture ambient;
    ambient.m_fileName = "dirt.png";
    ambient.m_scale[1] = 4.0;
    FbxSourceTexture specular;
    specular.m_fileName = "shine.png";
    FbxSourceTexture bump;
    bump.m_fileName = "bumps.png";
    material.m_files = {{"DiffuseColor", {diffuse}}, {"AmbientColor", {ambient}}, {"SpecularColor", {specular}},
                        {"Bump", {bump}}};
    NodeDouble* node = f.scene.Add("painted", FbxAttributeType::Mesh, nullptr);
    node->m_mesh = &mesh;
    node->m_attribute = &mesh;
    node->m_materials = {&material};
    ASSERT_TRUE(f.Import());
    ASSERT_NE(f.loader->m_loaded, nullptr);
    ASSERT_EQ(f.loader->m_loaded->GetNumMaterials(), 1);
    const Res::SubMaterial& sub = *f.loader->m_loaded->GetMaterial(0)->GetSubMaterial(0);
    EXPECT_EQ(sub.GetName(), "Painted");
    const Res::SurfaceProperties& surface = sub.m_importedSurface;
    EXPECT_FLOAT_EQ(surface.m_colour.y, 0.25f);
    using Slots = Res::SurfaceProperties;
    const struct
    {
        int32_t slot;
        const char* name;
    } slots[] = {{Slots::kColourSlot, "paint.png"},
                 {Slots::kDiffuseSlot, "dirt.png"},
                 {Slots::kSpecularSlot, "shine.png"},
                 {Slots::kNormalMapSlot, "bumps.png"}};
    for (const auto& s : slots)
    {
        ASSERT_NE(surface.GetTexture(s.slot), nullptr) << s.name;
        EXPECT_EQ(surface.GetTexture(s.slot)->GetName(), s.name);
    }
    // Each UV transform follows its own texture: u scale 2 and v offset 0.5 come from paint.png, v
    // scale 4 from dirt.png. Components left unset read 1 for scale and 0 for offset.
    EXPECT_EQ(surface.m_uvScale, Core::Vector2(2, 1));
    EXPECT_EQ(surface.m_uvOffset, Core::Vector2(0, 0.5f));
    EXPECT_EQ(surface.m_diffuseUvScale, Core::Vector2(1, 4));
    EXPECT_EQ(surface.m_normalMapMode, 1);
}

// The scene has a node to build, so the empty node list shows that the import stopped early rather
// than having nothing to do. The load itself still succeeds without properties.
TEST(FbxImport, WithoutImportPropertiesNothingIsBuilt)
{
    NodeImport f;
    f.scene.Add("null", FbxAttributeType::Null, nullptr);
    f.loader->SetImportProperties(nullptr);
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(f.Import());
    EXPECT_TRUE(capture.Contains("Error: import properties must be supplied."));
    EXPECT_TRUE(f.file.GetNodes().empty());
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
