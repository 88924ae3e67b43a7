/*
 * Checks the FBX import from a scene held in memory to the reader's nodes, takes, materials and
 * meshes. A reader test builds a scene double, hands it to LoadScene and then inspects the
 * reader's public fields, while the material tests skip the reader and call the record's Read on a
 * double directly. Mesh tests share a fixture that owns scene, mesh and reader; its mesh must be
 * filled in before Load, because the records are built there. Many expected numbers are worked out
 * by hand from one small mesh, a quad and a triangle, so changing that mesh moves values in
 * several tests.
 */
#include <gtest/gtest.h>

#include "FbxSceneDouble.h"
#include "Resource/FBX/FBXReader.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// A quad and a triangle over five points.
void MakeQuadAndTriangle(MeshDouble& mesh)
{
    // The quad is the unit square and the triangle shares its edge from point 1 to point 2; point
    // 4 belongs to the triangle alone. Tests below rely on this layout.
    mesh.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    // Corners are numbered on across the polygons: 0 to 3 are the quad, 4 to 6 the triangle.
    // Corner 5 is therefore the triangle's second corner, which is point 4.
    mesh.m_polygons = {{0, 1, 2, 3}, {1, 4, 2}};
}

FBXMaterialRecord ReadMaterial(const MaterialDouble& material)
{
    FBXMaterialRecord record;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and can't
    // be used in a function that returns one. After a failed read the test goes on with whatever
    // the record holds.
    EXPECT_TRUE(record.Read(material));
    return record;
}

// ---- Reader -------------------------------------------------------------------------

TEST(FbxReader, GroupsWithoutAttributesFoldIntoTheirChildren)
{
    SceneDouble scene;
    // An Unknown type gets no attribute from Add, which makes this node a plain group. Its offset
    // must not get lost when it is folded: (1, 0, 0) of the mesh and (0, 5, 0) of the group give
    // the local translation (1, 5, 0) checked at the end.
    NodeDouble* group = scene.Add("group", FbxAttributeType::Unknown, nullptr, FbxAffine::Translation(0, 5, 0));
    NodeDouble* mesh = scene.Add("mesh", FbxAttributeType::Mesh, group, FbxAffine::Translation(1, 0, 0));
    // A marker does have an attribute, yet it gets no reader node either. The count of one node
    // below covers both this case and the group.
    scene.Add("marker", FbxAttributeType::Marker, nullptr);
    scene.AddTake("Take 001", 0, 1);

    FBXReader reader;
    ASSERT_TRUE(reader.LoadScene(scene));
    ASSERT_EQ(reader.m_nodes.size(), 1u);
    ASSERT_EQ(reader.m_root.m_children.size(), 1u);
    FBXBaseNode* object = reader.m_root.m_children[0];
    EXPECT_EQ(object->m_name, "mesh");
    EXPECT_EQ(object->m_parent, &reader.m_root);
    // Two parents are kept apart: m_parent is the reader's node after folding, here the root,
    // while m_sourceParent still names the group in the source scene.
    EXPECT_EQ(object->m_sourceParent, group);
    EXPECT_EQ(reader.FindNode(mesh), object);
    EXPECT_EQ(reader.FindNode(group), nullptr);
    EXPECT_EQ(object->m_localMatrix.GetTranslation(), Core::Vector3(1, 5, 0));
}

TEST(FbxReader, NodeKindsFollowTheAttributeTypes)
{
    SceneDouble scene;
    CameraDouble camera;
    scene.Add("null", FbxAttributeType::Null, nullptr);
    scene.Add("mesh", FbxAttributeType::Mesh, nullptr);
    scene.Add("light", FbxAttributeType::Light, nullptr);
    scene.Add("camera", FbxAttributeType::Camera, nullptr)->m_camera = &camera;
    scene.Add("bone", FbxAttributeType::Skeleton, nullptr);
    FBXReader reader;
    reader.LoadScene(scene);
    ASSERT_EQ(reader.m_nodes.size(), 5u);
    // The nodes were added in the order of the kind numbers, so index and kind must agree: null 0,
    // mesh 1, light 2, camera 3, bone 4. Reordering the Add calls above would break this loop.
    for (int32_t kind = 0; kind < 5; ++kind)
        EXPECT_EQ(reader.m_nodes[kind]->GetKind(), kind);
}

TEST(FbxReader, MeshNodesSharingAMeshShareOneRecord)
{
    SceneDouble scene;
    MeshDouble mesh;
    MakeQuadAndTriangle(mesh);
    NodeDouble* a = scene.Add("a", FbxAttributeType::Mesh, nullptr);
    NodeDouble* b = scene.Add("b", FbxAttributeType::Mesh, nullptr);
    a->m_mesh = b->m_mesh = &mesh;
    // Add made each node its own attribute. Pointing both at the one mesh makes the two nodes
    // agree on attribute and mesh, as instances of one geometry do.
    a->m_attribute = b->m_attribute = &mesh;
    FBXReader reader;
    reader.LoadScene(scene);
    ASSERT_EQ(reader.m_meshes.size(), 1u);
    // The cast is unchecked and holds only because nodes with a Mesh attribute become mesh nodes,
    // the kind the test above establishes.
    auto* first = static_cast<FBXMeshNode*>(reader.FindNode(a));
    auto* second = static_cast<FBXMeshNode*>(reader.FindNode(b));
    EXPECT_EQ(first->m_meshRecord, reader.m_meshes[0].get());
    EXPECT_EQ(second->m_meshRecord, reader.m_meshes[0].get());
    // Without triangulation polygons keep their sizes.
    EXPECT_EQ(reader.m_meshes[0]->m_polygonSizes, (std::vector<int32_t>{4, 3}));
}

TEST(FbxReader, TakesSampleEveryFrameBeforeTheirStopTime)
{
    SceneDouble scene;
    NodeDouble* node = scene.Add("n", FbxAttributeType::Null, nullptr);
    // The transform carries its own evidence: x tells which take was current (1 for walk, 2 for
    // run) and y is the time in seconds. A sample taken under the wrong take or at the wrong frame
    // shows up in the translation.
    node->m_local = [](const std::string& take, FbxTime t) {
        return FbxAffine::Translation(take == "walk" ? 1.0 : 2.0, FbxTimeToSeconds(t), 0);
    };
    scene.AddTake("walk", 0, 10);
    scene.AddTake("run", 0, 4);
    // This stack is listed by the scene but has no time span, so it must not appear among the take
    // names.
    scene.m_stacksWithoutTakes = {"stackOnly"};

    FBXReader reader;
    reader.LoadScene(scene);
    EXPECT_EQ(reader.m_takeNames, (std::vector<std::string>{"walk", "run"}));
    EXPECT_DOUBLE_EQ(reader.m_frameRate, 24.0);
    EXPECT_NEAR(reader.m_endTime, 10.0 / 24.0, 1e-9);
    const FBXBaseNode& object = *reader.m_nodes[0];
    ASSERT_EQ(object.m_takeSamples.size(), 2u);
    EXPECT_EQ(object.m_takeSamples[0]->m_takeNumber, 0);
    EXPECT_EQ(object.m_takeSamples[1]->m_takeNumber, 1);
    const std::vector<Core::Matrix>& walk = object.FindTakeSamples(0)->m_matrices;
    // The stop time itself is not sampled: a span from frame 0 to frame 10 gives the ten frames 0
    // to 9, and the last matrix has y = 9/24 = 0.375.
    ASSERT_EQ(walk.size(), 10u);
    EXPECT_EQ(walk[0].GetTranslation().x, 1.0f);
    EXPECT_NEAR(walk[9].GetTranslation().y, 9.0f / 24.0f, 1e-6f);
    ASSERT_EQ(object.FindTakeSamples(1)->m_matrices.size(), 4u);
    EXPECT_EQ(object.FindTakeSamples(1)->m_matrices[0].GetTranslation().x, 2.0f);
}

TEST(FbxReader, NoStacksGiveNoTakesAndNoSamples)
{
    SceneDouble scene;
    scene.Add("n", FbxAttributeType::Null, nullptr);
    FBXReader reader;
    reader.LoadScene(scene);
    EXPECT_TRUE(reader.m_takeNames.empty());
    EXPECT_TRUE(reader.m_nodes[0]->m_takeSamples.empty());
    // The scene double runs at 24 frames per second, so 25 is what the reader reports without
    // takes, not the scene's rate.
    EXPECT_DOUBLE_EQ(reader.m_frameRate, 25.0);
    EXPECT_DOUBLE_EQ(reader.m_endTime, 0.0);
}

TEST(FbxReader, TheRestPoseIsTheFirstPoseThatIsNotABindPose)
{
    SceneDouble scene;
    NodeDouble* node = scene.Add("n", FbxAttributeType::Null, nullptr, FbxAffine::Translation(3, 0, 0));
    auto bind = std::make_unique<PoseDouble>();
    // The bind pose comes first in the list, so a reader that simply took the first pose would
    // give x = 9 instead of y = 4.
    bind->m_bindPose = true;
    bind->m_entries.push_back({node, FbxAffine::Translation(9, 0, 0), false});
    auto rest = std::make_unique<PoseDouble>();
    rest->m_entries.push_back({node, FbxAffine::Translation(0, 4, 0), false});
    scene.m_poses.push_back(std::move(bind));
    scene.m_poses.push_back(std::move(rest));
    scene.AddTake("t", 0, 2);
    FBXReader reader;
    reader.LoadScene(scene);
    // The pose replaces the node's own transform in each sample of the take, so the node's (3, 0,
    // 0) must not show up here. Both frames are compared.
    for (const Core::Matrix& m : reader.m_nodes[0]->FindTakeSamples(0)->m_matrices)
        EXPECT_EQ(m.GetTranslation(), Core::Vector3(0, 4, 0));
}

TEST(FbxReader, MaterialNamesAreMadeUnique)
{
    SceneDouble scene;
    MaterialDouble m0("Metal"), m1("Metal"), m2("Metal"), m3("Metal_0");
    NodeDouble* node = scene.Add("n", FbxAttributeType::Null, nullptr);
    // m1 is listed twice on purpose: materials are told apart by object, not by name, so five
    // slots give four records.
    node->m_materials = {&m0, &m1, &m2, &m3, &m1};
    FBXReader reader;
    reader.LoadScene(scene);
    ASSERT_EQ(reader.m_materials.size(), 4u);
    // A taken name gets a number counting up from 0 until it is free. The second and third Metal
    // become Metal_0 and Metal_1, so the material that really is called Metal_0 finds its name
    // taken and becomes Metal_0_0.
    const char* expected[] = {"Metal", "Metal_0", "Metal_1", "Metal_0_0"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(reader.m_materials[i]->m_name, expected[i]);
}

// ---- Material records -----------------------------------------------------------------

TEST(FbxRecords, ChannelColoursTakeTheirFactors)
{
    MaterialDouble material;
    material.m_colours["DiffuseColor"] = {0.8, 0.6, 0.4};
    material.m_doubles["DiffuseFactor"] = 0.5;
    material.m_colours["AmbientColor"] = {0.2, 0.2, 0.2};
    const FBXMaterialRecord record = ReadMaterial(material);
    // Each colour component is multiplied by the factor, 0.8 * 0.5 = 0.4 for red, while alpha
    // stays 1. The ambient colour has no factor and keeps its 0.2.
    const float diffuse[4] = {0.4f, 0.3f, 0.2f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(record.m_diffuse.m_colour[i], diffuse[i], 1e-6f);
    EXPECT_FLOAT_EQ(record.m_ambient.m_colour[0], 0.2f);
    // A missing property is black, opaque, without a texture.
    EXPECT_EQ(record.m_specular.m_colour[0], 0.0f);
    EXPECT_EQ(record.m_specular.m_colour[3], 1.0f);
    EXPECT_TRUE(record.m_diffuse.m_textureFile.empty());
    EXPECT_EQ(record.m_diffuse.m_uvScale[0], 1.0f);
    EXPECT_EQ(record.m_diffuse.m_uvOffset[1], 0.0f);
}

TEST(FbxRecords, TexturesComeFromFilesOrTheFirstLayeredTexture)
{
    MaterialDouble material;
    material.m_colours["DiffuseColor"] = {1, 1, 1};
    FbxSourceTexture file;
    file.m_fileName = "wood.png";
    file.m_objectName = "woodObject";
    file.m_uvSet = "map1";
    file.m_scale[0] = 2.0;
    file.m_translation[1] = 0.5;
    material.m_files["DiffuseColor"] = {file};
    material.m_colours["SpecularColor"] = {1, 1, 1};
    material.m_files["SpecularColor"] = {file};
    // The first layered texture is empty, so the search has to go on to the second one instead of
    // stopping without a texture or falling back to the file list.
    material.m_layers["SpecularColor"] = {{}, {file, file}};
    const FBXMaterialRecord record = ReadMaterial(material);
    EXPECT_EQ(record.m_diffuse.m_textureFile, "wood.png");
    EXPECT_EQ(record.m_diffuse.m_uvSet, "map1");
    EXPECT_EQ(record.m_diffuse.m_uvScale[0], 2.0f);
    EXPECT_EQ(record.m_diffuse.m_uvOffset[1], 0.5f);
    // Layered textures win over the file ones and give their object name.
    EXPECT_EQ(record.m_specular.m_textureFile, "woodObject");
}

TEST(FbxRecords, NormalMapSharesTheBumpChannel)
{
    MaterialDouble material;
    material.m_colours["Bump"] = {0.5, 0.5, 0.5};
    FbxSourceTexture bump;
    bump.m_fileName = "bump.png";
    material.m_files["Bump"] = {bump};
    FBXMaterialRecord record = ReadMaterial(material);
    EXPECT_EQ(record.m_bump.m_textureFile, "bump.png");
    // The Bump property only supplies its texture: its colour of 0.5 is not taken over and the
    // channel stays black and opaque. A normal map, further down, does bring its colour.
    EXPECT_EQ(record.m_bump.m_colour[0], 0.0f);
    EXPECT_EQ(record.m_bump.m_colour[3], 1.0f);

    FbxSourceTexture normal;
    normal.m_fileName = "normal.png";
    material.m_colours["NormalMap"] = {0.25, 0.25, 1.0};
    material.m_files["NormalMap"] = {normal};
    // Both properties are now set on the same material, and the normal map wins the shared channel
    // over bump.png.
    record = ReadMaterial(material);
    EXPECT_EQ(record.m_bump.m_textureFile, "normal.png");
    EXPECT_EQ(record.m_bump.m_colour[2], 1.0f);
}

// ---- Mesh records -------------------------------------------------------------------

struct MeshFixture
{
    MeshFixture()
    {
        MakeQuadAndTriangle(mesh);
        node = scene.Add("mesh", FbxAttributeType::Mesh, nullptr);
        node->m_mesh = &mesh;
        node->m_attribute = &mesh;
    }
    const FBXMeshRecord& Load()
    {
        // The records are filled from the doubles at this point, so a test sets up mesh, node and
        // materials first and calls Load last.
        reader.LoadScene(scene);
        EXPECT_EQ(reader.m_meshes.size(), 1u);
        // The count check above does not stop the function, so at() is used: with no mesh it
        // throws and the test fails instead of reading past an empty vector.
        return *reader.m_meshes.at(0);
    }
    // Members are destroyed in reverse order, so the reader, which keeps pointers to source nodes,
    // goes before the mesh and the scene. Keep it declared last.
    SceneDouble scene;
    MeshDouble mesh;
    NodeDouble* node;
    FBXReader reader;
};

TEST(FbxRecords, MeshCopiesPointsCornersNormalsAndFlippedUVs)
{
    MeshFixture f;
    // Only corner 0 of map1 has a UV; map2 exists by name but maps no corner at all.
    f.mesh.m_uvs = {{"map1", {{0.25, 0.1}}}, {"map2", {}}};
    const FBXMeshRecord& record = f.Load();
    EXPECT_EQ(record.m_pointCount, 5u);
    EXPECT_EQ(record.m_polygonCount, 2u);
    EXPECT_EQ(record.m_cornerCount, 7u);
    EXPECT_EQ(record.m_cornerPoints, (std::vector<int32_t>{0, 1, 2, 3, 1, 4, 2}));
    // Points are stored as three floats each, so element 12 is the x of point 4. Likewise seven
    // corners give 21 normal floats, and element 2 is the z of the first normal.
    EXPECT_EQ(record.m_points[12], 2.0f);
    EXPECT_EQ(record.m_cornerNormals.size(), 21u);
    EXPECT_EQ(record.m_cornerNormals[2], 1.0f);
    ASSERT_EQ(record.m_uvSets.size(), 2u);
    EXPECT_EQ(record.m_uvSets[0].m_name, "map1");
    EXPECT_FLOAT_EQ(record.m_uvSets[0].m_values[0], 0.25f);
    // V is flipped, 1 - 0.1 = 0.9. The flip applies to mapped corners only, otherwise the unmapped
    // ones below would read 1 instead of 0.
    EXPECT_FLOAT_EQ(record.m_uvSets[0].m_values[1], 0.9f);
    // Unmapped corners are (0, 0).
    EXPECT_EQ(record.m_uvSets[0].m_values[2], 0.0f);
    EXPECT_EQ(record.m_uvSets[1].m_values[1], 0.0f);
}

TEST(FbxRecords, ColoursPackClampedThroughTheirMappingAndIndices)
{
    MeshFixture f;
    FbxColourElement direct;
    direct.m_direct.assign(7, {0, 0, 0, 0});
    direct.m_direct[0] = {1.2, -0.1, 0.5, 1.0};
    FbxColourElement byPoint;
    byPoint.m_mapping = FbxMappingMode::ByControlPoint;
    byPoint.m_reference = FbxReferenceMode::IndexToDirect;
    byPoint.m_direct = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    // One index per point, five in all. Index 99 lies far past the two direct values and belongs
    // to point 4.
    byPoint.m_index = {0, 1, 0, 1, 99};
    f.mesh.m_colours = {direct, byPoint};
    const FBXMeshRecord& record = f.Load();
    ASSERT_EQ(record.m_colourSets.size(), 2u);
    // Red sits in the lowest byte and alpha in the highest. 1.2 and -0.1 are clamped to 255 and 0,
    // and 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(record.m_colourSets[0][0], 255u | (0u << 8) | (127u << 16) | (255u << 24));
    // Corner 1 is point 1 (green); corner 5 is point 4, whose index is past
    // the values and stays white.
    EXPECT_EQ(record.m_colourSets[1][0], 0xFF0000FFu);
    EXPECT_EQ(record.m_colourSets[1][1], 0xFF00FF00u);
    EXPECT_EQ(record.m_colourSets[1][5], 0xFFFFFFFFu);
}

TEST(FbxRecords, PolygonMaterialsFollowElementZero)
{
    struct Case
    {
        FbxMappingMode mapping;
        std::vector<int32_t> index;
        int expectedSecond; // which node material polygon 1 gets
    };
    // Polygon 1 gets the node's first material whenever the element gives it no usable index.
    // AllSame also expects the first one, even though its index array holds 1.
    const Case cases[] = {
        {FbxMappingMode::AllSame, {1}, 0},
        {FbxMappingMode::ByPolygon, {0, 1}, 1},
        {FbxMappingMode::ByPolygon, {0, 5}, 0}, // past the list: the first
        {FbxMappingMode::ByPolygon, {1}, 0},    // short index array
    };
    for (const Case& c : cases)
    {
        MeshFixture f;
        MaterialDouble red("red"), blue("blue");
        f.node->m_materials = {&red, &blue};
        f.mesh.m_hasMaterialElement = true;
        f.mesh.m_materialElement.m_mapping = c.mapping;
        f.mesh.m_materialElement.m_index = c.index;
        const FBXMeshRecord& record = f.Load();
        ASSERT_EQ(record.m_polygonMaterials.size(), 2u);
        EXPECT_EQ(record.m_polygonMaterials[1], f.reader.m_materials[c.expectedSecond].get());
    }
    // With neither materials on the node nor a material element the entry is still there, one per
    // polygon, but null.
    MeshFixture bare;
    EXPECT_EQ(bare.Load().m_polygonMaterials[0], nullptr);
}

TEST(FbxRecords, BlendShapeTargetsSkipIndicesOutsideTheMesh)
{
    MeshFixture f;
    FbxSourceBlendShapeChannel channel;
    channel.m_name = "smile";
    channel.m_hasTarget = true;
    channel.m_indices = {1, 7};
    // Eight target points, so that index 7 is valid for the channel and fails only against the
    // five points of the mesh.
    channel.m_points.assign(8, {5, 6, 7});
    FbxSourceBlendShapeChannel empty;
    empty.m_name = "none";
    f.mesh.m_blendShapes = {{"shapes", {channel, empty}}};
    const FBXMeshRecord& record = f.Load();
    ASSERT_EQ(record.m_blendShapes.size(), 1u);
    const FBXBlendShape& shape = record.m_blendShapes[0];
    EXPECT_EQ(shape.m_name, "shapes");
    ASSERT_EQ(shape.m_channels.size(), 2u);
    EXPECT_EQ(shape.m_channels[0].m_pointCount, 5u);
    EXPECT_EQ(shape.m_channels[0].m_targets.size(), 20u);
    // Targets take four floats per mesh point, 5 * 4 = 20, so element 4 is the x of point 1. It
    // holds the target position 5 itself, not the offset 4 from the point's own x of 1. The fourth
    // float is 1, and points the channel doesn't list stay zero.
    EXPECT_EQ(shape.m_channels[0].m_targets[4], 5.0f);
    EXPECT_EQ(shape.m_channels[0].m_targets[7], 1.0f);
    EXPECT_EQ(shape.m_channels[0].m_targets[0], 0.0f);
    EXPECT_EQ(shape.m_channels[1].m_pointCount, 0u);
    EXPECT_TRUE(shape.m_channels[1].m_targets.empty());
}

TEST(FbxRecords, ClustersFindTheirBonesAndBindMatrices)
{
    MeshFixture f;
    NodeDouble* bone = f.scene.Add("bone", FbxAttributeType::Skeleton, nullptr);
    // The locator has no attribute, so the reader makes no node for it. Its cluster is kept all
    // the same, with a null bone.
    NodeDouble* locator = f.scene.Add("locator", FbxAttributeType::Unknown, nullptr);
    FbxSourceCluster toBone;
    toBone.m_link = bone;
    toBone.m_indices = {0, 1};
    toBone.m_weights = {0.5, 1.0};
    toBone.m_transform = FbxAffine::Translation(1, 0, 0);
    toBone.m_transformLink = FbxAffine::Translation(0, 2, 0);
    FbxSourceCluster toLocator;
    toLocator.m_link = locator;
    toLocator.m_indices = {2};
    toLocator.m_weights = {1.0};
    // A cluster with a link but no indices influences nothing and is dropped, which is why only
    // two of the three remain.
    FbxSourceCluster none;
    none.m_link = bone;
    f.mesh.m_clusters = {toBone, toLocator, none};
    const FBXMeshRecord& record = f.Load();
    ASSERT_EQ(record.m_clusters.size(), 2u);
    EXPECT_EQ(record.m_clusters[0].m_bone, f.reader.FindNode(bone));
    EXPECT_NE(record.m_clusters[0].m_bone, nullptr);
    EXPECT_EQ(record.m_clusters[0].m_weights, (std::vector<float>{0.5f, 1.0f}));
    // The bind matrix is the mesh transform times the inverse of the link transform: (1, 0, 0)
    // combined with (0, -2, 0) gives (1, -2, 0).
    EXPECT_EQ(record.m_clusters[0].m_bindMatrix.GetTranslation(), Core::Vector3(1, -2, 0));
    EXPECT_EQ(record.m_clusters[1].m_bone, nullptr);
}

TEST(FbxRecords, IndicesOutsideTheMeshDropCornersAndInfluencesWithOneWarning)
{
    MeshFixture f;
    // Each polygon has one bad corner, 9 past the five points and -1 below them. Dropping the
    // corner keeps the polygon, so two quads become two triangles.
    f.mesh.m_polygons = {{0, 1, 9, 2}, {1, -1, 4, 2}};
    FbxSourceCluster cluster;
    cluster.m_indices = {0, 50, 4};
    cluster.m_weights = {1.0, 1.0, 1.0};
    f.mesh.m_clusters = {cluster};
    FbxColourElement colours;
    colours.m_direct.assign(8, {0, 0, 0, 1});
    colours.m_direct[3] = {1, 1, 1, 1};
    f.mesh.m_colours = {colours};
    // The capture has to exist before Load, since the warning is reported while the scene is being
    // read.
    TestSupport::ReportCapture capture;
    const FBXMeshRecord& record = f.Load();
    EXPECT_EQ(record.m_polygonSizes, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(record.m_cornerPoints, (std::vector<int32_t>{0, 1, 2, 1, 4, 2}));
    EXPECT_EQ(record.m_cornerCount, 6u);
    // Per-corner values keep the file's corner numbers.
    EXPECT_EQ(record.m_colourSets[0][2], 0xFFFFFFFFu);
    EXPECT_EQ(record.m_clusters[0].m_indices, (std::vector<int32_t>{0, 4}));
    size_t warnings = 0;
    for (const TestSupport::CapturedReport& report : capture.Take())
        warnings += report.text == "FBX Importer: index out of range";
    // Three indices are bad (9, -1 and 50), but they are reported together once.
    EXPECT_EQ(warnings, 1u);
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
