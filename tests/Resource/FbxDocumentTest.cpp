/*
 * Builds small binary FBX files in memory and checks what two levels of reading make of them. The
 * first group hands bytes straight to ReadFbxBinary and inspects the record tree, the error text
 * and the limits on sizes and nesting. The second group sends whole scenes through a memory stream
 * into FBXReader and checks the nodes, meshes, materials, takes and skins it leaves behind. The
 * damage tests start from a good file, so the offsets they patch depend on the layout SampleFile
 * writes. Each test builds its own bytes and reader, so no state passes from one to the next.
 */
#include <gtest/gtest.h>

#include "FbxBinaryWriter.h"
#include "Resource/FBX/FbxDocument.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// Writes an Objects record holding one Geometry, then a Version record; deflate changes only how
// the two arrays are stored. The index -3 is the complement of 2 and closes a triangle over points
// 0, 1 and 2. The tests below look records up by this order.
std::vector<uint8_t> SampleFile(uint32_t version, bool deflate)
{
    FbxBinaryWriter w(version);
    w.Begin("Objects");
    w.Begin("Geometry");
    w.Long(42);
    // The explicit length is needed because the name holds a zero byte after "cube", where a plain
    // C string would end. 4 + 1 + 1 + 8 characters make the 14 that the reading test expects.
    w.String(std::string("cube\0\1Geometry", 14));
    w.String("Mesh");
    w.Begin("Vertices");
    w.Array<double>('d', {0.5, 1.5, -2.0}, deflate);
    w.End();
    w.Begin("PolygonVertexIndex");
    w.Array<int32_t>('i', {0, 1, -3}, deflate);
    w.End();
    w.End();
    w.End();
    w.Begin("Version");
    w.Int(7);
    w.Double(0.25);
    w.End();
    return w.Finish();
}

// Version 7400 stores record offsets in 32 bits and 7500 in 64, so with raw and deflated arrays
// there are four layouts, all of which must give the same tree.
TEST(FbxDocument, ReadsRecordsOfBothOffsetWidthsWithRawAndDeflatedArrays)
{
    for (uint32_t version : {7400u, 7500u})
    {
        for (bool deflate : {false, true})
        {
            const std::vector<uint8_t> bytes = SampleFile(version, deflate);
            FbxDocument document;
            std::string error;
            ASSERT_TRUE(ReadFbxBinary(bytes.data(), bytes.size(), document, error)) << error << version;
            EXPECT_EQ(document.m_version, version);
            ASSERT_EQ(document.m_root.m_children.size(), 2u);
            const FbxRecord* geometry = document.m_root.m_children[0].Find("Geometry");
            ASSERT_NE(geometry, nullptr);
            ASSERT_EQ(geometry->m_properties.size(), 3u);
            EXPECT_EQ(geometry->m_properties[0].AsInteger(), 42);
            EXPECT_EQ(geometry->m_properties[1].m_text.size(), 14u);
            EXPECT_EQ(geometry->m_properties[2].m_text, "Mesh");
            EXPECT_EQ(geometry->Find("Vertices")->m_properties[0].m_numbers, (std::vector<double>{0.5, 1.5, -2.0}));
            EXPECT_EQ(geometry->Find("PolygonVertexIndex")->m_properties[0].m_integers,
                      (std::vector<int64_t>{0, 1, -3}));
            const FbxRecord& versionRecord = document.m_root.m_children[1];
            // This property was written as the integer 7, so AsNumber has to convert it; the 0.25
            // after it was a double from the start.
            EXPECT_EQ(versionRecord.m_properties[0].AsNumber(), 7.0);
            EXPECT_EQ(versionRecord.m_properties[1].AsNumber(), 0.25);
            EXPECT_TRUE(versionRecord.m_children.empty());
        }
    }
}

// Copies the value in the machine's own byte order, which matches the file's fields on a
// little-endian machine. The caller keeps at + 4 within the vector.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// The position of the type letter of the "Vertices" array: it follows the
// record's name.
size_t FindArrayHeader(const std::vector<uint8_t>& bytes, char type)
{
    const std::string name = "Vertices";
    // The search starts where the first record begins, and its bound leaves room for the type
    // letter after the name, so that read stays inside the vector.
    for (size_t i = 27; i + name.size() < bytes.size(); ++i)
    {
        if (std::memcmp(&bytes[i], name.data(), name.size()) == 0 &&
            bytes[i + name.size()] == static_cast<uint8_t>(type))
            return i + name.size();
    }
    // A match lies past offset 27, so 0 can only mean that none was found.
    return 0;
}

// Each case damages a fresh copy of the same raw 7400 file. The version matters: the first
// record's end offset is then a 32-bit field at 27, which PatchU32 covers whole. Counted from the
// array's type letter, the element count lies at +1 and the stored byte count at +9.
TEST(FbxDocument, RefusesRecordsAndArraysThatLieAboutTheirSizes)
{
    struct Case
    {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so each damage finds its
        // place from the bytes it is given.
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"end offset past the file", [](std::vector<uint8_t>& b) { PatchU32(b, 27, 0x7FFFFFFF); }},
        {"end offset inside the header", [](std::vector<uint8_t>& b) { PatchU32(b, 27, 30); }},
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"raw array longer than stored",
         [](std::vector<uint8_t>& b) { PatchU32(b, FindArrayHeader(b, 'd') + 1, 1000000); }},
        {"stored bytes past the file",
         [](std::vector<uint8_t>& b) { PatchU32(b, FindArrayHeader(b, 'd') + 9, 0x7FFFFFF0); }},
        {"unknown property type", [](std::vector<uint8_t>& b) { b[FindArrayHeader(b, 'd')] = 'Q'; }},
    };
    // Without a match the array cases would patch the start of the file instead, and could be
    // refused for a reason they do not mean to test.
    ASSERT_NE(FindArrayHeader(SampleFile(7400, false), 'd'), 0u);
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = SampleFile(7400, false);
        c.damage(bytes);
        FbxDocument document;
        std::string error;
        EXPECT_FALSE(ReadFbxBinary(bytes.data(), bytes.size(), document, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }

    // A deflated array whose declared length differs from what it inflates to.
    std::vector<uint8_t> bytes = SampleFile(7400, true);
    const size_t header = FindArrayHeader(bytes, 'd');
    ASSERT_NE(header, 0u);
    // Three doubles inflate to 24 bytes while 4 declared elements need 32, so the sizes disagree
    // although the deflated data is intact.
    PatchU32(bytes, header + 1, 4);
    FbxDocument document;
    std::string error;
    EXPECT_FALSE(ReadFbxBinary(bytes.data(), bytes.size(), document, error));
    // The exact text is compared because a refusal for some other reason would also return false.
    EXPECT_EQ(error, "array inflates to another size than declared");
}

TEST(FbxDocument, RefusesNestingDeeperThanTheLimit)
{
    // Trying both sides of the limit shows an error of one in either direction. The outermost "N"
    // counts as level one, so a depth equal to kFbxMaxNesting still reads.
    for (int32_t depth : {kFbxMaxNesting, kFbxMaxNesting + 1})
    {
        FbxBinaryWriter w;
        for (int32_t i = 0; i < depth; ++i)
        {
            w.Begin("N");
            w.Int(i);
        }
        for (int32_t i = 0; i < depth; ++i)
            w.End();
        const std::vector<uint8_t> bytes = w.Finish();
        FbxDocument document;
        std::string error;
        EXPECT_EQ(ReadFbxBinary(bytes.data(), bytes.size(), document, error), depth <= kFbxMaxNesting) << depth;
    }
}

TEST(FbxDocument, OnlyTheBinaryMagicCountsAsBinary)
{
    const std::vector<uint8_t> bytes = SampleFile(7400, false);
    EXPECT_TRUE(IsFbxBinary(bytes.data(), bytes.size()));
    const std::string ascii = "; FBX 7.4.0 project file\n";
    EXPECT_FALSE(IsFbxBinary(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()));
    // The first ten bytes of a valid file: a magic that is cut short must not count.
    EXPECT_FALSE(IsFbxBinary(bytes.data(), 10));
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test

#include "Core/File/MemStream.h"
#include "FbxTestScenes.h"
#include "Resource/FBX/FBXReader.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkFBX::Test {
namespace {

// The stream lives only for this call, while the tests go on to inspect the reader, so everything
// they look at must be held by the reader once Load returns.
bool LoadBytes(FBXReader& reader, std::vector<uint8_t>& bytes, const char* name, bool triangulate)
{
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    return reader.Load(name, stream, triangulate);
}

TEST(FbxFile, AnyExtensionReadsAsBinaryWithSharedMeshesAndMaterials)
{
    for (uint32_t version : {7400u, 7500u})
    {
        std::vector<uint8_t> bytes = SceneFile(version);
        FBXReader reader;
        ASSERT_TRUE(LoadBytes(reader, bytes, "scene.unknown", true)) << version;
        // The group has no attribute: its child hangs under the root.
        ASSERT_EQ(reader.m_nodes.size(), 4u);
        EXPECT_EQ(reader.m_root.m_children.size(), 4u);
        EXPECT_EQ(reader.m_nodes[0]->m_name, "meshA");
        EXPECT_EQ(reader.m_nodes[0]->GetKind(), FBXBaseNode::kMesh);
        EXPECT_EQ(reader.m_nodes[2]->m_name, "locator");
        EXPECT_EQ(reader.m_nodes[2]->GetKind(), FBXBaseNode::kNull);
        // Focal length 35 mm over a 36 mm film.
        EXPECT_EQ(reader.m_nodes[3]->m_name, "camera");
        ASSERT_EQ(reader.m_nodes[3]->GetKind(), FBXBaseNode::kCamera);
        const auto& camera = static_cast<const FBXCameraNode&>(*reader.m_nodes[3]);
        EXPECT_NEAR(camera.m_fieldOfView, 54.43, 0.005);
        EXPECT_EQ(camera.m_horizontal, 1);
        ASSERT_EQ(reader.m_meshes.size(), 1u);
        const FBXMeshRecord& mesh = *reader.m_meshes[0];
        EXPECT_EQ(static_cast<FBXMeshNode*>(reader.m_nodes[1].get())->m_meshRecord, &mesh);
        EXPECT_EQ(mesh.m_polygonSizes, (std::vector<int32_t>{3, 3}));
        // The quad 0 1 2 3 is split as a fan around its first corner. Per-corner values follow
        // this new order, two floats a corner for UVs, so entry 11 below is the v of the sixth
        // corner, which is point 3.
        EXPECT_EQ(mesh.m_cornerPoints, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
        // Generated normals face +z.
        EXPECT_FLOAT_EQ(mesh.m_cornerNormals[2], 1.0f);
        ASSERT_EQ(mesh.m_uvSets.size(), 1u);
        EXPECT_EQ(mesh.m_uvSets[0].m_name, "map1");
        EXPECT_FLOAT_EQ(mesh.m_uvSets[0].m_values[1], 0.9f);
        // The fourth file corner's index is past the values: unmapped.
        EXPECT_EQ(mesh.m_uvSets[0].m_values[11], 0.0f);
        ASSERT_EQ(reader.m_materials.size(), 1u);
        EXPECT_EQ(reader.m_materials[0]->m_name, "Metal");
        EXPECT_NEAR(reader.m_materials[0]->m_diffuse.m_colour[0], 0.4f, 1e-6f);
        // The mesh refers to the reader's own material record rather than a copy, so the pointer
        // is good only while the reader lives.
        EXPECT_EQ(mesh.m_polygonMaterials[0], reader.m_materials[0].get());
        EXPECT_TRUE(reader.m_takeNames.empty());
    }
}

// Ten samples, frames 0 to 9, go with the end time of 10/24 s. Every node carries one set of
// samples per take, looked up by the take's position in m_takeNames.
TEST(FbxFile, TakesSampleTheirCurvesAtTheFileFrameRate)
{
    std::vector<uint8_t> bytes = SceneFile(7500, true);
    FBXReader reader;
    ASSERT_TRUE(LoadBytes(reader, bytes, "walk.fbx", true));
    EXPECT_EQ(reader.m_takeNames, (std::vector<std::string>{"walk", "idle"}));
    EXPECT_DOUBLE_EQ(reader.m_frameRate, 24.0);
    EXPECT_NEAR(reader.m_endTime, 10.0 / 24.0, 1e-9);
    const FBXBaseNode& meshA = *reader.m_nodes[0];
    ASSERT_EQ(meshA.m_takeSamples.size(), 2u);
    const std::vector<Core::Matrix>& walk = meshA.FindTakeSamples(0)->m_matrices;
    ASSERT_EQ(walk.size(), 10u);
    // The attribute-less group's (0, 5, 0) is folded into the local matrix.
    EXPECT_NEAR(walk[5].GetTranslation().x, 5.0f, 1e-4f);
    EXPECT_NEAR(walk[5].GetTranslation().y, 5.0f, 1e-4f);
    const std::vector<Core::Matrix>& idle = meshA.FindTakeSamples(1)->m_matrices;
    ASSERT_EQ(idle.size(), 10u);
    EXPECT_NEAR(idle[9].GetTranslation().x, 3.0f, 1e-4f);
    // meshB is in the rest pose (the bind pose is not used) in every take.
    const FBXBaseNode& meshB = *reader.m_nodes[1];
    EXPECT_EQ(meshB.FindTakeSamples(0)->m_matrices[0].GetTranslation(), Core::Vector3(0, 4, 0));
    EXPECT_EQ(meshB.FindTakeSamples(1)->m_matrices[9].GetTranslation(), Core::Vector3(0, 4, 0));
    // The camera stands where its model is.
    const FBXBaseNode& camera = *reader.m_nodes[3];
    ASSERT_EQ(camera.GetKind(), FBXBaseNode::kCamera);
    const Core::Vector3 position = camera.FindTakeSamples(0)->m_matrices[0].GetTranslation();
    EXPECT_NEAR(position.z, -10.0f, 1e-4f);
    EXPECT_NEAR(position.x, 0.0f, 1e-4f);

    // The skin's cluster links meshB; its index outside the mesh is dropped.
    ASSERT_EQ(reader.m_meshes[0]->m_clusters.size(), 1u);
    const FBXSkinCluster& cluster = reader.m_meshes[0]->m_clusters[0];
    EXPECT_EQ(cluster.m_bone, &meshB);
    // Indices and weights are parallel lists, so dropping an index must drop its weight too, or
    // the later weights would move to the wrong points.
    EXPECT_EQ(cluster.m_indices, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(cluster.m_weights, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(cluster.m_bindMatrix.GetTranslation(), Core::Vector3(100, 0, 0));
}

TEST(FbxFile, WithoutTriangulationPolygonsKeepTheirSizes)
{
    std::vector<uint8_t> bytes = SceneFile(7400);
    FBXReader reader;
    ASSERT_TRUE(LoadBytes(reader, bytes, "scene.fbx", false));
    EXPECT_EQ(reader.m_meshes[0]->m_polygonSizes, (std::vector<int32_t>{4}));
}

TEST(FbxFile, UnreadableFilesFailWithTheirWarning)
{
    std::vector<uint8_t> bytes = SceneFile(7400);
    bytes.resize(bytes.size() - 40);
    std::vector<uint8_t> empty;
    for (std::vector<uint8_t>* file : {&bytes, &empty})
    {
        // A new capture for each file keeps the warning of the first from satisfying the check on
        // the second.
        TestSupport::ReportCapture capture;
        FBXReader reader;
        EXPECT_FALSE(LoadBytes(reader, *file, "scene.fbx", true));
        EXPECT_TRUE(capture.Contains("Unable to open FBX File"));
        EXPECT_TRUE(reader.m_nodes.empty());
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkFBX::Test
