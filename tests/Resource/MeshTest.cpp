/*
 * Saves meshes to memory, loads the bytes back and checks both the binary layout and the resulting
 * objects. A fixture owns an object with two materials, a layer and a handler that creates the
 * meshes, levels, geometries and buffers; its builder makes a mesh whose values are known in
 * advance. Most tests turn such a mesh into bytes, read or overwrite single 32-bit words at
 * computed offsets, then load the result into a second mesh of the same layer. Reports are
 * captured around the calls that should fail or complain, so a capture has to exist before the
 * save or load it watches.
 */
#include "Resource/Mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Resource/Material.h"
#include "Resource/MeshGeometry.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubdivisionLevel.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Test::MeshTestHandler;
using TestSupport::ReportCapture;

// The bytes are copied out because the stream is local to the call. A failed save is recorded
// without ending the test, so the checks that follow still run on whatever was written.
std::vector<uint8_t> Saved(const Mesh& mesh)
{
    Core::MemStream stream;
    EXPECT_TRUE(mesh.Save(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

std::vector<uint8_t> Saved(const MeshGeometry& geometry)
{
    Core::MemStream stream;
    EXPECT_TRUE(geometry.Save(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Takes the bytes by value, which gives the stream a writable buffer and leaves the caller's
// record as it was. That copy ends with the call, so checks made on the mesh afterwards rely on it
// holding its own data.
bool Load(Mesh& mesh, std::vector<uint8_t> bytes, MeshTestHandler& handler)
{
    Core::MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    return mesh.Load(stream, handler);
}

// Copies instead of casting the pointer, so the offset needs no alignment. There is no bounds
// check: offset + 4 must lie within the bytes. The word is read in the machine's own byte order.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The element count comes from the buffer's size in bytes, so a 48-byte position buffer read as
// float gives 12 values; a remainder smaller than T is dropped. The buffer must have its system
// memory copy.
template <typename T>
std::vector<T> StreamValues(const Core::BaseVertexBuffer* buffer)
{
    std::vector<T> values(buffer->GetSize() / sizeof(T));
    std::memcpy(values.data(), buffer->GetSystemMemoryData(), values.size() * sizeof(T));
    return values;
}

// Assumes four bytes per index, the width the header test expects for these quads.
std::vector<uint32_t> IndexValues(const Core::BaseIndexBuffer* buffer)
{
    std::vector<uint32_t> values(buffer->GetSize() / 4);
    std::memcpy(values.data(), buffer->GetSystemMemoryData(), values.size() * 4);
    return values;
}

// A quad of two triangles: positions, normals, one UV set in slots 3 and 4,
// source points, indices, its polygon and a palette with one bone.
MeshGeometry* Quad(MeshTestHandler& handler, Mesh& mesh, SubdivisionLevel& level)
{
    MeshGeometry* geometry = handler.CreateMeshGeometry(&mesh, &level);
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<uint32_t> normals = {0x8080FF, 0x80FF80, 0xFF8080, 0x000000};
    const std::vector<float> uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<uint32_t> sources = {7, 5, 3, 1};
    struct Stream
    {
        Core::BaseVertexBuffer* buffer;
        std::vector<uint32_t> kinds;
    };
    // The UV buffer is listed with two kinds, so one buffer fills two slots. The reference from
    // its creation is released after the inner loop, once all its slots are set; releasing inside
    // the loop would drop it twice for the UVs.
    for (const Stream& s : {Stream{handler.MakeStream(positions, 12), {StreamPosition}},
                            Stream{handler.MakeStream(normals, 4), {StreamNormal}},
                            Stream{handler.MakeStream(uvs, 8), {StreamUV0, StreamUV1}},
                            Stream{handler.MakeStream(sources, 4), {StreamSourcePoint}}})
    {
        for (uint32_t kind : s.kinds)
            geometry->SetStream(s.buffer, kind);
        s.buffer->Release();
    }
    // The triangles 0-1-2 and 0-2-3 share the diagonal, giving 3 x 2 = 6 indices. None exceeds 3,
    // the last of the four vertices, which the loader insists on.
    geometry->SetIndexBuffer(handler.MakeIndices({0, 1, 2, 0, 2, 3}));
    geometry->m_triangleCount = 2;
    geometry->m_polygonCount = 1;
    geometry->m_vertexCount = 4;
    geometry->m_sourcePointCount = 8;
    geometry->m_cornerCount = 4;
    geometry->m_vertexBaseIndex = 12;
    // Not zero on purpose of the round trip: the vertex base must come back as 12, while this
    // field must come back as 0 because the record does not hold it.
    geometry->m_triangleBase = 6;
    for (uint32_t corner : {0u, 1u, 2u, 3u})
        geometry->m_polygonCorners.Add(corner);
    geometry->m_polygonSizes.Add(4);
    // The two palette entries are positions in the bone list that the fixture's builder makes: 0
    // for the root, 1 for the named bone.
    geometry->m_bonePalette.Add(0);
    geometry->m_bonePalette.Add(1);
    return geometry;
}

// Reference-counted objects made here go with their last reference.
template <typename T>
struct Held
{
    // Starts with the reference that creation gives, and the destructor releases exactly that one.
    // A copy of the holder would release the same object a second time, so keep it in one place.
    T* object = new T;
    ~Held() { object->Release(); }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
};

// Members are destroyed in reverse order: the handler's reference goes first, the object's last.
// The layer is a plain pointer that the fixture hands to the object and does not release itself.
struct Fixture
{
    Fixture()
    {
        // Two materials, so the one used by the built mesh sits at position 1 and cannot be
        // mistaken for the 0 written by a mesh without a layer.
        for (int i = 0; i < 2; ++i)
            object->m_materials.Add(new Material);
        layer = new ObjectLayer(object.object);
        object->AddLayer(layer);
    }

    // A mesh of the layer with a root bone and one named bone, and `levels`
    // levels of one quad each.
    Fwd::Mesh* Build(int32_t levels)
    {
        // The cast is unchecked: it is valid only while the handler creates Fwd::Mesh objects.
        auto* mesh = static_cast<Fwd::Mesh*>(handler.CreateMesh(layer));
        layer->AddMesh(mesh);
        mesh->m_material = object->m_materials[1];
        // The numbers set here are exact in binary floating point, so the round trip can compare
        // them with plain equality. The second range is left alone to show its starting values.
        mesh->m_boundsMin[0] = -1.5f;
        mesh->m_boundsMax[2] = 2.5f;
        mesh->m_fertilizerMin = 0.25f;
        mesh->m_fertilizerMax = 4.0f;
        mesh->m_bonesPerVertex = 2;
        mesh->m_isSubdivisionPatch = true;
        mesh->m_bones.Add(MeshBone());
        MeshBone bone;
        bone.m_secondName = "forearm";
        // Set so that the round trip can prove the pivot is not stored: it must read back as zero.
        bone.m_pivot = Core::Vector3(1, 2, 3);
        mesh->m_bones.Add(bone);
        // With zero levels the mesh still has its material and both bones, which is enough for the
        // material and bone-name tests.
        for (int32_t l = 0; l < levels; ++l)
        {
            SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
            mesh->m_levels.Add(level);
            level->m_geometries.Add(Quad(handler, *mesh, *level));
        }
        return mesh;
    }
    // Serves as the usual load target. It belongs to the layer, whose object holds the material
    // list that a stored position refers to.
    Fwd::Mesh* Empty()
    {
        auto* mesh = static_cast<Fwd::Mesh*>(handler.CreateMesh(layer));
        layer->AddMesh(mesh);
        return mesh;
    }

    Held<Object> object;
    ObjectLayer* layer = nullptr;
    Held<MeshTestHandler> heldHandler;
    // Must stay below heldHandler: members are initialised in declaration order, and this
    // reference binds to the object the holder has created.
    MeshTestHandler& handler = *heldHandler;
};

TEST(MeshStreamTest, ElementSizeOfEveryKindAndUnknownStreamsPastTheTable)
{
    // Indexed by stream kind. The quad's streams agree with it: 12 bytes for kind 0, 4 for kind 1,
    // 8 for kinds 3 and 4, and 4 for kind 24.
    const uint32_t sizes[] = {12, 4, 4, 8, 8, 4, 4, 4, 12, 4, 4, 8, 16, 12, 16, 16, 12, 12, 16, 16, 16, 16, 4, 12, 4, 4};
    ReportCapture capture;
    for (uint32_t kind = 0; kind < 26; ++kind)
        EXPECT_EQ(MeshGeometry::GetStreamElementSize(kind), sizes[kind]) << "kind " << kind;
    // Checked before the unknown kinds are tried, since those do report.
    EXPECT_EQ(capture.Count(), 0u);
    for (uint32_t kind : {26u, 31u, 1000u})
    {
        EXPECT_EQ(MeshGeometry::GetStreamElementSize(kind), 0u);
        // One capture serves all three kinds, so taking the reports must also clear them;
        // otherwise the second kind would find two.
        auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "0");
        EXPECT_EQ(reports[0].text, "unknown stream");
    }
}

TEST(MeshRecordTest, EmptyMeshIsItsSixtyFourByteHeader)
{
    Fixture f;
    Fwd::Mesh* mesh = f.Empty();
    const std::vector<uint8_t> bytes = Saved(*mesh);
    ASSERT_EQ(bytes.size(), Mesh::kHeaderSize);
    EXPECT_EQ(Word(bytes, 0), 1000u);
    EXPECT_EQ(Word(bytes, 4), 0u);
    EXPECT_EQ(int32_t(Word(bytes, 8)), -1); // no material: not in the list
    EXPECT_EQ(Word(bytes, 12), 0u);
    // The range starts out empty, with its minimum at the largest float, so that any smaller value
    // can replace it. The matching maximum starts at the negative of the same number.
    float secondMin = 0;
    std::memcpy(&secondMin, bytes.data() + 48, 4);
    EXPECT_EQ(secondMin, 3.4028235e38f);
}

TEST(MeshRecordTest, HeaderBonesAndGeometryHeaderAtTheirOffsets)
{
    Fixture f;
    Fwd::Mesh* mesh = f.Build(1);
    const std::vector<uint8_t> bytes = Saved(*mesh);
    EXPECT_EQ(Word(bytes, 4), 2u);  // bones
    EXPECT_EQ(Word(bytes, 8), 1u);  // material position
    EXPECT_EQ(Word(bytes, 12), 1u); // levels
    EXPECT_EQ(Word(bytes, 56), 2u); // bones per vertex
    EXPECT_EQ(bytes[60], 1u);       // subdivision patch
    // Two bones of 516 bytes: the second's second name at 256 within it.
    const size_t bone1 = 64 + 516;
    // Offset 64 + 516 + 256 = 836. Building the string from a pointer stops at the first zero
    // byte, so this also shows that the name is terminated inside its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + bone1 + 256)), "forearm");
    EXPECT_EQ(Word(bytes, bone1 + 512), 0u);
    // 64 + 1032 = 1096, so the geometry header starts at 1100 and its slot table at 1148.
    const size_t level = 64 + 2 * 516;
    EXPECT_EQ(Word(bytes, level), 1u); // one geometry
    const size_t g = level + 4;
    // In order: triangles, polygons, vertices, corners, source points, palette entries, indices,
    // bytes per index, vertex base, slot mask, slots, stored buffers. The mask 0x100001B has bits
    // 0, 1, 3, 4 and 24 set, one for each filled slot: five slots, yet four buffers because the
    // UVs are shared. The 6 is the index count, not the triangle base that happens to equal it.
    const uint32_t expected[12] = {2, 1, 4, 4, 8, 2, 6, 4, 12, 0x100001Bu, 26, 4};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Word(bytes, g + 4 * i), expected[i]) << "geometry header word " << i;
    // The slot table follows the 48-byte header: UVs stored once for 3 and 4.
    const size_t table = g + 48;
    // An entry is the position of a stored buffer, or -1 for an empty slot. Buffers are numbered
    // as first met in slot order, which gives 0, 1, -1, 2, 2 and then 3 for slot 24.
    EXPECT_EQ(int32_t(Word(bytes, table + 0)), 0);
    EXPECT_EQ(int32_t(Word(bytes, table + 4)), 1);
    EXPECT_EQ(int32_t(Word(bytes, table + 8)), -1);
    EXPECT_EQ(int32_t(Word(bytes, table + 12)), 2);
    EXPECT_EQ(int32_t(Word(bytes, table + 16)), 2);
    EXPECT_EQ(int32_t(Word(bytes, table + 24 * 4)), 3);
    // palette 2, corners 4, sizes 1, then buffers 48 + 16 + 32 + 16 bytes
    // with 12-byte headers, then 24 bytes of indices.
    const size_t expectedSize = table + 26 * 4 + 7 * 4 + 4 * 12 + 48 + 16 + 32 + 16 + 24;
    // 1148 + 104 + 28 + 48 + 112 + 24 = 1464. An exact match leaves no room for padding or
    // trailing data.
    EXPECT_EQ(bytes.size(), expectedSize);
}

TEST(MeshRecordTest, RoundTripKeepsEveryFieldAndGivesSharedSlotsAReferenceEach)
{
    Fixture f;
    Fwd::Mesh* source = f.Build(2);
    const std::vector<uint8_t> bytes = Saved(*source);

    Fwd::Mesh* mesh = f.Empty();
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    EXPECT_EQ(mesh->m_material, f.object->m_materials[1]);
    EXPECT_EQ(mesh->m_boundsMin[0], -1.5f);
    EXPECT_EQ(mesh->m_boundsMax[2], 2.5f);
    EXPECT_EQ(mesh->m_fertilizerMin, 0.25f);
    EXPECT_EQ(mesh->m_fertilizerMax, 4.0f);
    EXPECT_EQ(mesh->m_secondRangeMin, 3.4028235e38f);
    EXPECT_EQ(mesh->m_secondRangeMax, -3.4028235e38f);
    EXPECT_EQ(mesh->m_bonesPerVertex, 2u);
    EXPECT_TRUE(mesh->m_isSubdivisionPatch);
    ASSERT_EQ(mesh->m_bones.GetCount(), 2);
    EXPECT_EQ(mesh->m_bones[1].m_secondName, "forearm");
    EXPECT_EQ(mesh->m_bones[1].m_name, "");
    // The bone's first name is empty, so the lookup has to match on the second name.
    EXPECT_EQ(mesh->FindBone("forearm"), 1);
    // Only the names are stored.
    EXPECT_EQ(mesh->m_bones[1].m_pivot.x, 0.0f);
    EXPECT_EQ(mesh->m_bones[1].m_transform.m[3][3], 1.0f);
    EXPECT_EQ(mesh->m_bones[1].m_boneNode, nullptr);

    ASSERT_EQ(mesh->GetNumLevels(), 2);
    for (int32_t l = 0; l < 2; ++l)
    {
        ASSERT_EQ(mesh->GetLevel(l)->GetNumGeometries(), 1);
        const MeshGeometry& g = *mesh->GetLevel(l)->GetGeometry(0);
        // Loading must create geometries through the handler; a plain base object would fail this
        // cast.
        EXPECT_NE(dynamic_cast<const Fwd::MeshGeometry*>(&g), nullptr);
        EXPECT_EQ(g.m_triangleCount, 2u);
        EXPECT_EQ(g.m_polygonCount, 1u);
        EXPECT_EQ(g.m_vertexCount, 4u);
        EXPECT_EQ(g.m_sourcePointCount, 8u);
        EXPECT_EQ(g.m_cornerCount, 4u);
        EXPECT_EQ(g.m_vertexBaseIndex, 12u);
        EXPECT_EQ(g.m_triangleBase, 0u); // not stored
        ASSERT_EQ(g.m_bonePalette.GetCount(), 2);
        EXPECT_EQ(g.m_bonePalette[1], 1);
        ASSERT_EQ(g.m_polygonCorners.GetCount(), 4);
        EXPECT_EQ(g.m_polygonCorners[3], 3u);
        ASSERT_EQ(g.m_polygonSizes.GetCount(), 1);
        EXPECT_EQ(g.m_polygonSizes[0], 4u);
        EXPECT_EQ(StreamValues<float>(g.GetStream(StreamPosition)),
                  (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        EXPECT_EQ(StreamValues<uint32_t>(g.GetStream(StreamSourcePoint)), (std::vector<uint32_t>{7, 5, 3, 1}));
        ASSERT_NE(g.GetStream(StreamUV0), nullptr);
        EXPECT_EQ(g.GetStream(StreamUV0), g.GetStream(StreamUV1));
        // One reference per slot, although the buffer is stored once. With a single reference,
        // clearing both slots would release it once too often.
        EXPECT_EQ(g.GetStream(StreamUV0)->GetRefCount(), 2);
        EXPECT_EQ(g.GetStream(StreamPosition)->GetRefCount(), 1);
        EXPECT_EQ(g.GetStream(StreamColour), nullptr);
        ASSERT_NE(g.m_indexBuffer, nullptr);
        EXPECT_EQ(IndexValues(g.m_indexBuffer), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    }
    // Saved again, it is the same record.
    EXPECT_EQ(Saved(*mesh), bytes);
}

TEST(MeshRecordTest, MaterialPositionMinusOneOrZeroWithoutALayer)
{
    Fixture f;
    Held<Material> held;
    Material* stranger = held.object;
    Fwd::Mesh* source = f.Build(0);
    // This material is not in the object's list, so it has no position to store.
    source->m_material = stranger;
    std::vector<uint8_t> bytes = Saved(*source);
    EXPECT_EQ(int32_t(Word(bytes, 8)), -1);
    Fwd::Mesh* mesh = f.Empty();
    // Given a material beforehand, so the null expected after loading proves that the old value is
    // overwritten and not merely left unset.
    mesh->m_material = f.object->m_materials[0];
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    EXPECT_EQ(mesh->m_material, nullptr);

    // Out of the list's range: no material either.
    PutWord(bytes, 8, 2);
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    EXPECT_EQ(mesh->m_material, nullptr);

    // Without a layer there is no list to search, and the word written is 0 instead of -1, the
    // same value as the first position of a list.
    Fwd::Mesh loose;
    loose.m_material = stranger;
    EXPECT_EQ(Word(Saved(loose), 8), 0u);
}

TEST(MeshRecordTest, GeometryWithoutIndexDataStoresNoBytesPerIndex)
{
    Fixture f;
    Fwd::Mesh* source = f.Build(1);
    MeshGeometry* g = source->GetLevel(0)->GetGeometry(0);
    g->SetIndexBuffer(nullptr);
    const std::vector<uint8_t> bytes = Saved(*g);
    // Offsets here count from the geometry header, since the geometry is saved alone. The count is
    // still 3 x 2 = 6, so a zero width is what tells the loader that no index data follows.
    EXPECT_EQ(Word(bytes, 24), 6u); // index count stays 3T
    EXPECT_EQ(Word(bytes, 28), 0u);

    Fwd::MeshGeometry loaded;
    Core::MemStream stream;
    std::vector<uint8_t> copy = bytes;
    stream.Open(copy.data(), copy.size(), 0);
    ASSERT_TRUE(loaded.Load(stream, f.handler));
    EXPECT_EQ(loaded.m_indexBuffer, nullptr);
    // Ending exactly at the record's end shows that the loader did not try to read six indices.
    EXPECT_EQ(stream.GetPosition(), bytes.size());
}

TEST(MeshRecordTest, LongBoneNamesAreCutAtACharacterBoundary)
{
    const std::string accented = "\xC3\xA9"; // two bytes
    struct Case
    {
        std::string name;
        std::string expected;
        bool reported;
    };
    // A name field has 256 bytes including its terminator, so 255 bytes fit. In the third case the
    // name has 254 + 2 = 256 bytes and a cut at 255 would split the accented letter, so the whole
    // letter goes and 254 remain. In the fourth, 253 + 2 = 255 ends just after the letter, and
    // only the "f" is lost.
    const Case cases[] = {
        {std::string(300, 'b'), std::string(255, 'b'), true},
        {std::string(255, 'c'), std::string(255, 'c'), false},
        {std::string(254, 'd') + accented, std::string(254, 'd'), true},
        {std::string(253, 'e') + accented + "f", std::string(253, 'e') + accented, true},
    };
    for (const Case& c : cases)
    {
        Fixture f;
        Fwd::Mesh* source = f.Build(0);
        // Both names get the same text because they are separate fields and each must be cut by
        // the same rule.
        source->m_bones[1].m_secondName = c.name;
        source->m_bones[1].m_name = c.name;
        ReportCapture capture;
        const std::vector<uint8_t> bytes = Saved(*source);
        EXPECT_EQ(capture.Contains("cut to"), c.reported) << c.name.size();
        Fwd::Mesh* mesh = f.Empty();
        ASSERT_TRUE(Load(*mesh, bytes, f.handler));
        EXPECT_EQ(mesh->m_bones[1].m_secondName, c.expected);
        EXPECT_EQ(mesh->m_bones[1].m_name, c.expected);
    }
}

TEST(MeshRecordTest, BadVersionFailsAndLeavesTheMesh)
{
    Fixture f;
    std::vector<uint8_t> bytes = Saved(*f.Build(1));
    PutWord(bytes, 0, 999);
    Fwd::Mesh* mesh = f.Empty();
    ReportCapture capture;
    EXPECT_FALSE(Load(*mesh, bytes, f.handler));
    EXPECT_TRUE(capture.Contains("Bad version for saved mesh"));
    EXPECT_EQ(mesh->GetNumLevels(), 0);
}

// Two levels make the cuts fall inside the second one after the first has been read whole. The
// mesh must still have neither levels nor bones, so a partly read record may not show in it.
// Length 0 covers an empty stream.
TEST(MeshRecordTest, EveryTruncationFailsWithAReportAndLeavesTheMesh)
{
    Fixture f;
    const std::vector<uint8_t> bytes = Saved(*f.Build(2));
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        Fwd::Mesh* mesh = f.Empty();
        ReportCapture capture;
        EXPECT_FALSE(Load(*mesh, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), f.handler))
            << length;
        EXPECT_GT(capture.Count(), 0u) << length;
        EXPECT_EQ(mesh->GetNumLevels(), 0) << length;
        EXPECT_EQ(mesh->m_bones.GetCount(), 0) << length;
    }
}

// Each case overwrites one word of a valid record, so a refusal can be traced to that word alone.
// The offsets repeat the layout of the header test and must change with it.
TEST(MeshRecordTest, RecordsNoWriterMakesAreRefused)
{
    Fixture f;
    const std::vector<uint8_t> good = Saved(*f.Build(1));
    const size_t g = 64 + 2 * 516 + 4;
    const size_t table = g + 48;
    const size_t firstBuffer = table + 26 * 4 + 7 * 4;
    struct Case
    {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // The values sit just outside a rule or far beyond the data. A slot naming buffer 5 exceeds
    // the four stored; 0xFFFFFFFE reads as -2; 52 bytes is one element's third more than 4 x 12 =
    // 48; slot 1 needs 4-byte elements but is pointed at buffer 0 with 12. The last word of the
    // record is the final index, where 4 is one past the last vertex. The huge counts must be
    // refused against the bytes that remain.
    const Case cases[] = {
        {"bone count past the bytes", 4, 0x7FFFFFFFu},
        {"level count past the bytes", 12, 0xFFFFFFFFu},
        {"geometry count past the bytes", g - 4, 100000u},
        {"negative geometry count", g - 4, 0x80000000u},
        {"triangle count without its indices", g, 1000u},
        {"palette past the bytes", g + 20, 0x40000000u},
        {"corners past the bytes", g + 8, 0xFFFFFFFFu},
        {"index count not three per triangle", g + 24, 7u},
        {"two bytes per index", g + 28, 2u},
        {"a longer slot table", g + 40, 27u},
        {"more buffers than slots", g + 44, 27u},
        {"a slot naming no stored buffer", table + 8, 5u},
        {"a slot entry below -1", table + 8, 0xFFFFFFFEu},
        {"a buffer of no known kind", firstBuffer + 8, 26u},
        {"a buffer larger than its vertices", firstBuffer, 52u},
        {"a buffer with another element size", firstBuffer + 4, 16u},
        {"a slot with a buffer of another element size", table + 4, 0u},
        {"an index past the vertices", good.size() - 4, 4u},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, c.offset, c.value);
        Fwd::Mesh* mesh = f.Empty();
        ReportCapture capture;
        EXPECT_FALSE(Load(*mesh, bytes, f.handler)) << c.name;
        // Damage may be noticed by the geometry loader or by a check on the remaining bytes, so
        // either message counts.
        EXPECT_TRUE(capture.Contains("Failed to load mesh geometry") || capture.Contains("cut short"))
            << c.name;
        EXPECT_EQ(mesh->GetNumLevels(), 0) << c.name;
    }

    // The element-size check names its condition.
    std::vector<uint8_t> bytes = good;
    // Position elements take 12 bytes, so 16 must trip this particular check and not merely some
    // check.
    PutWord(bytes, firstBuffer + 4, 16u);
    ReportCapture capture;
    EXPECT_FALSE(Load(*f.Empty(), bytes, f.handler));
    bool named = false;
    for (const auto& report : capture.Take())
        named = named || report.condition == "vbHeader.m_elementSize == requiredElementSize";
    EXPECT_TRUE(named);
}

TEST(MeshRecordTest, RefusedVertexBufferLeavesItsSlotsEmpty)
{
    Fixture f;
    const std::vector<uint8_t> bytes = Saved(*f.Build(1));
    // Switched on after the record has been saved, so the refusal is meant for the load alone.
    f.handler.m_refuseVertexBuffers = true;
    Fwd::Mesh* mesh = f.Empty();
    ReportCapture capture;
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    bool named = false;
    for (const auto& report : capture.Take())
        named = named || report.condition == "vb";
    EXPECT_TRUE(named);
    const MeshGeometry& g = *mesh->GetLevel(0)->GetGeometry(0);
    for (uint32_t kind = 0; kind < MeshGeometry::kSlotCount; ++kind)
        EXPECT_EQ(g.GetStream(kind), nullptr) << kind;
    // The indices come after the vertex buffers in the record, so reaching them intact means the
    // bytes of the refused buffers were still passed over.
    EXPECT_NE(g.m_indexBuffer, nullptr);
}

TEST(MeshRecordTest, GeometryWithoutVerticesOrTrianglesCreatesNoBuffers)
{
    Fixture f;
    Fwd::Mesh* source = f.Empty();
    SubdivisionLevel* level = f.handler.CreateSubdivisionLevel(source);
    source->m_levels.Add(level);
    MeshGeometry* empty = f.handler.CreateMeshGeometry(source, level);
    level->m_geometries.Add(empty);
    // A stream with no elements still occupies the position slot, so the record describes a filled
    // slot with nothing behind it.
    Core::BaseVertexBuffer* none = f.handler.MakeStream(std::vector<float>{}, 12);
    empty->SetStream(none, StreamPosition);
    none->Release();
    const std::vector<uint8_t> bytes = Saved(*source);

    // Counters are cleared after the source is built and saved, so they count what the load
    // creates.
    f.handler.m_vertexBuffers = 0;
    f.handler.m_indexBuffers = 0;
    Fwd::Mesh* mesh = f.Empty();
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    EXPECT_EQ(f.handler.m_vertexBuffers, 0);
    EXPECT_EQ(f.handler.m_indexBuffers, 0);
    EXPECT_EQ(mesh->GetLevel(0)->GetGeometry(0)->GetStream(StreamPosition), nullptr);
}

TEST(MeshRecordTest, StreamWithoutItsCPUCopyIsReportedAndStoredAsZeros)
{
    Fixture f;
    Fwd::Mesh* source = f.Build(1);
    MeshGeometry* g = source->GetLevel(0)->GetGeometry(0);
    // Room for four 12-byte positions, but never given any contents. Setting it replaces the
    // quad's own position stream.
    auto* bare = new HalvenmarkResource::Test::CpuVertexBuffer(4 * 12);
    g->SetStream(bare, StreamPosition);
    bare->Release();
    ReportCapture capture;
    const std::vector<uint8_t> bytes = Saved(*source);
    bool named = false;
    for (const auto& report : capture.Take())
        named = named || report.condition == "vbData";
    EXPECT_TRUE(named);

    Fwd::Mesh* mesh = f.Empty();
    // The zeros keep the buffer at its full 48 bytes, so the data after it stays in place and the
    // record still loads, with 12 zero floats as positions.
    ASSERT_TRUE(Load(*mesh, bytes, f.handler));
    EXPECT_EQ(StreamValues<float>(mesh->GetLevel(0)->GetGeometry(0)->GetStream(StreamPosition)),
              std::vector<float>(12, 0.0f));
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
