/*
 * Builds small scenes in memory, runs them through SceneReader and checks the nodes, polygon
 * records, materials and counters that come out. ReaderFixture registers a builder in the memory
 * kit under a string and feeds that same string as the stream's bytes, so the kit finds the
 * builder again and runs it during the load. Pointers taken inside a builder belong to the kit's
 * document, which is gone once the load ends, so the checks look at the reader's own records. A
 * few tests call a helper, PolygonObject or AlienClient directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Resource/C4D/AlienDef.h"
#include "Resource/C4D/C4DNodes.h"
#include "Resource/C4D/PolygonObject.h"
#include "Resource/C4D/SceneReader.h"
#include "Resource/C4D/MemoryKit.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkC4D {
namespace {

namespace Mem = TestSupport::C4DMemory;

// One reader over the memory kit; documents are registered by name and
// loaded by feeding the name as the file's bytes.
struct ReaderFixture
{
    Mem::MemoryKit kit;
    // Belongs to the fixture and not to a reader, so a second load goes on from the totals of the
    // first.
    AlienCounters counters;

    // Registering must come before loading, since the kit looks the builder up while it opens the
    // bytes. A second call with the same string replaces the first builder.
    std::unique_ptr<SceneReader> Load(const std::string& bytes, Mem::MemoryKit::Builder builder)
    {
        kit.Register(bytes, std::move(builder));
        return LoadBytes(bytes);
    }
    // Expects true even for bytes without a builder, so a failed open shows as an empty reader and
    // not as a false result. The stream and its buffer end with this function while the reader is
    // handed on, so its results must not depend on them.
    std::unique_ptr<SceneReader> LoadBytes(const std::string& bytes)
    {
        auto reader = std::make_unique<SceneReader>(kit, counters);
        Core::MemStream stream;
        std::vector<char> copy(bytes.begin(), bytes.end());
        stream.Open(copy.data(), copy.size(), 0);
        EXPECT_TRUE(reader->Load(stream));
        return reader;
    }
};

// A stream that claims more bytes than it gives.
class ShortStream : public Core::Stream
{
public:
    explicit ShortStream(uint64_t claimed) : m_claimed(claimed) {}
    uint64_t Read(void* buffer, uint64_t size) override
    {
        // At most three bytes a call, and fewer when asked for fewer, so the copy stays inside
        // both the literal and the caller's buffer. The bytes spell a registered name: a reader
        // that went on with a partial read could open a real document and fail the checks.
        const uint64_t n = size < 3 ? size : 3;
        std::memcpy(buffer, "doc", static_cast<size_t>(n));
        return n;
    }
    uint64_t Write(const void*, uint64_t) override { return 0; }
    uint64_t GetSize() const override { return m_claimed; }
    uint64_t GetPosition() const override { return 0; }
    uint64_t Seek(int64_t, int32_t) override { return 0; }

private:
    uint64_t m_claimed;
};

// One quad with four different indices; a triangle in these tables repeats its third index
// instead, as in {0, 1, 2, 2}.
void AddSquare(Mem::MemObject& object)
{
    object.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    object.polygons = {{0, 1, 2, 3}};
}

// Gives null past the end. Callers that cast the result must know its class from the order in
// which the builder added the objects.
BaseNode* ChildAt(const BaseNode& node, size_t i)
{
    return i < node.m_children.size() ? node.m_children[i] : nullptr;
}

TEST(C4DSceneReader, WalksCachesIntoNodeClassesAndSharesRecords)
{
    ReaderFixture f;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        // A cube saved with its polygon cache.
        Mem::MemObject& cached = doc.AddObject(5159, "Cube");
        cached.matrix.off = {1, 2, 3};
        // The type of the cache decides the node class: this object becomes a polygon object node
        // because its cache has type 5100.
        AddSquare(cached.SetCache(5100, "Cube cache"));
        cached.AddId(1, {0x01});
        // The same saved without caches.
        doc.AddObject(5159, "Bare Cube").AddId(1, {0x01});
        // A cache that is a null over a polygon object gives no source.
        Mem::MemObject& nullCache = doc.AddObject(5140, "Null cached");
        // The square lies one level below the cache and is not picked up, so the node stays a null
        // and no record is added.
        AddSquare(nullCache.SetCache(5140, "inner").AddChild(5100, "poly"));
        // Two objects showing one cached mesh.
        Mem::MemObject& owner = doc.AddObject(5159, "Owner");
        AddSquare(owner.SetCache(5100, "shared"));
        Mem::MemObject& other = doc.AddObject(5159, "Other");
        // A bare pointer to a cache that the other object owns; both sit in one document, so they
        // go away together.
        other.sharedCache = owner.cache.get();
    });

    const NullNode& root = reader->GetRoot();
    ASSERT_EQ(root.m_children.size(), 5u);
    const BaseNode* cube = ChildAt(root, 0);
    // Fatal on a wrong type, because the cast below would otherwise read the node as a class it is
    // not.
    ASSERT_EQ(cube->GetType(), kNodePolygonObject);
    EXPECT_EQ(cube->m_name, "Cube");
    // The offset {1, 2, 3} lands in elements 12 to 14 of the flat matrix, so 12 holds x and 14
    // holds z.
    EXPECT_EQ(cube->m_localMatrix[12], 1.0f);
    EXPECT_EQ(cube->m_localMatrix[14], 3.0f);
    const PolygonObject* mesh = static_cast<const PolygonObjectNode*>(cube)->m_polygonObject;
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_name, "Cube cache");
    EXPECT_EQ(mesh->GetPointCount(), 4);

    EXPECT_EQ(ChildAt(root, 1)->GetType(), kNodePrimitiveObject);
    EXPECT_EQ(ChildAt(root, 2)->GetType(), kNodeNull);

    const auto* owner = static_cast<const PolygonObjectNode*>(ChildAt(root, 3));
    const auto* other = static_cast<const PolygonObjectNode*>(ChildAt(root, 4));
    ASSERT_EQ(other->GetType(), kNodePolygonObject);
    // Compares addresses, not content: the second object is given the very record made for the
    // first.
    EXPECT_EQ(owner->m_polygonObject, other->m_polygonObject);
    // Cube, bare cube's box, owner's mesh: the shared mesh is one layer.
    EXPECT_EQ(reader->GetPolygonObjects().size(), 3u);

    // Both cubes carry the id byte 0x01, and the look-up gives the one that comes first in the
    // document.
    EXPECT_EQ(reader->FindNodeByUniqueId("01"), cube);
    EXPECT_EQ(reader->FindNodeByUniqueId("02"), nullptr);
    EXPECT_EQ(f.kit.lastIdentifier, C4DKit::kDocumentIdentifier);
}

TEST(C4DSceneReader, StreamsThatCannotBeReadWholeLoadNothing)
{
    ReaderFixture f;
    // The document has an object in it, so an open that went through by mistake would leave a node
    // behind.
    f.kit.Register("doc", [](Mem::MemDocument& doc) { doc.AddObject(5140, "Null"); });
    struct Case
    {
        const char* what;
        uint64_t claimed;
    };
    // With three bytes to a read, a claim of 8 falls short, while 2^40 poses as a file of one
    // tebibyte. In all cases Load still returns true and leaves the reader empty.
    for (const Case& c : {Case{"empty", 0}, Case{"short read", 8}, Case{"too large to hold", uint64_t{1} << 40}})
    {
        SceneReader reader(f.kit, f.counters);
        ShortStream stream(c.claimed);
        EXPECT_TRUE(reader.Load(stream)) << c.what;
        EXPECT_TRUE(reader.GetRoot().m_children.empty()) << c.what;
        EXPECT_TRUE(reader.GetNodes().empty()) << c.what;
    }
    // A document the kit cannot open also loads nothing.
    auto unknown = f.LoadBytes("not a document");
    EXPECT_TRUE(unknown->GetNodes().empty());
    auto empty = f.Load("empty", [](Mem::MemDocument&) {});
    EXPECT_TRUE(empty->GetRoot().m_children.empty());
    EXPECT_TRUE(empty->GetPolygonObjects().empty());
}

TEST(C4DSceneReader, UniqueIdStringsSkipEntriesThatCannotBeFoundAgain)
{
    Mem::MemObject object;
    std::string id;
    int32_t appId = -1;
    EXPECT_FALSE(GetUniqueIdString(object, id, appId));
    EXPECT_TRUE(id.empty());

    // Two hex digits per byte, in lower case and with the leading zero kept: 0x0A, 0xFF becomes
    // 0aff.
    object.AddId(7, {0x0A, 0xFF});
    ASSERT_TRUE(GetUniqueIdString(object, id, appId));
    EXPECT_EQ(id, "0aff");
    EXPECT_EQ(appId, 7);

    Mem::MemObject skipping;
    skipping.AddId(3, {0x11});
    skipping.AddId(4, {0x22});
    skipping.AddId(5, {0x33});
    // The two sets use different keys: lost holds application ids, unreadable holds positions.
    // Entry 0 (application 3) is read but not found again and entry 1 (application 4) cannot be
    // read, so entry 2 gives 33 and 5.
    skipping.lost.insert(3);
    skipping.unreadable.insert(1);
    ASSERT_TRUE(GetUniqueIdString(skipping, id, appId));
    EXPECT_EQ(id, "33");
    EXPECT_EQ(appId, 5);
}

TEST(C4DObjectNodes, ChannelsNegateRotationAndTakeKeysOfValueTracksOnly)
{
    ReaderFixture f;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemObject& null = doc.AddObject(5140, "Null");
        null.position = {1, 2, 3};
        // H comes first and B last. Rotations change sign on their way into the channels, for base
        // values and keys alike, so H becomes -0.5 and its key 0.75 becomes -0.75.
        null.rotation = {0.5, 0.25, -1};
        null.AddTrack("Rotation . H").AddKey(1.0, 0.75, 3);
        // A track of another kind still gives the channel its track name, but its key is ignored:
        // the value stays at the object's x = 1 and not 9.
        null.AddTrack("Position . X", C4DKit::kTrackData).AddKey(0.0, 9.0);
        null.AddTrack("Position . Y").AddKey(2.5, 4.0);
    });
    const BaseNode* node = ChildAt(reader->GetRoot(), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_channels[kRotationH].value, -0.5f);
    EXPECT_EQ(node->m_channels[kRotationB].value, 1.0f);
    ASSERT_EQ(node->m_channels[kRotationH].keys.size(), 1u);
    EXPECT_EQ(node->m_channels[kRotationH].keys[0].value, -0.75f);
    EXPECT_EQ(node->m_channels[kRotationH].keys[0].interpolation, 3);
    EXPECT_EQ(node->m_channels[kPositionX].trackName, "Position . X");
    EXPECT_TRUE(node->m_channels[kPositionX].keys.empty());
    EXPECT_EQ(node->m_channels[kPositionX].value, 1.0f);
    ASSERT_EQ(node->m_channels[kPositionY].keys.size(), 1u);
    EXPECT_EQ(node->m_channels[kPositionY].keys[0].time, 2.5f);
    EXPECT_TRUE(node->m_channels[kPositionZ].trackName.empty());
    EXPECT_EQ(node->m_channels[kScaleX].value, 1.0f);
}

TEST(C4DObjectNodes, ClassesMapTheirParameters)
{
    ReaderFixture f;
    // Pairs of the kit's light type and the expected node light type. Kit types 0 and 11 both give
    // 1, so the mapping cannot be turned round.
    const int32_t lightTypes[][2] = {{0, 1}, {2, 2}, {4, 0}, {8, 3}, {11, 1}};
    auto reader = f.Load("doc", [&](Mem::MemDocument& doc) {
        for (const auto& lt : lightTypes)
            doc.AddObject(5102, "Light").SetInt(90002, lt[0]);
        // One size is set: 50 gives a half extent of 25, and the sides left out come out at 0.5.
        doc.AddObject(5160, "Plane").SetFloat(1110, 50.0);
        Mem::MemObject& box = doc.AddObject(5162, "Box");
        // The ids do not run in x, y, z order: 1131 gives x, 1132 y and 1130 z, so the sizes 2, 4
        // and 6 put the corner at {1, 2, 3}.
        box.SetFloat(1131, 2.0);
        box.SetFloat(1132, 4.0);
        box.SetFloat(1130, 6.0);
        // The mode is translated, not copied: 0 becomes 3 and 3 becomes 1.
        doc.AddObject(1018544, "Cloner0").SetInt(2010, 0);
        doc.AddObject(1018544, "Cloner3").SetInt(2010, 3);
        Mem::MemObject& effector = doc.AddObject(1021337, "Plain");
        effector.SetVector(1011, {5, 6, 7});
        // With this flag on, the single value 2 from 1018 is used on all three axes and the vector
        // {5, 6, 7} is passed over.
        effector.SetBool(1017, true);
        effector.SetFloat(1018, 2.0);
        effector.SetInt(5105, 1019545);
        effector.SetVector(1012, {1, -2, 3});
        Mem::MemObject& spline = doc.AddObject(5101, "Spline");
        spline.points = {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {6, 0, 0}};
        spline.tangents.resize(4);
    });
    const NullNode& root = reader->GetRoot();
    // Runs on through all the checks below, so an object added or moved in the builder shifts
    // every later cast.
    size_t i = 0;
    for (const auto& lt : lightTypes)
    {
        const auto* light = static_cast<const LightNode*>(ChildAt(root, i++));
        ASSERT_EQ(light->GetType(), kNodeLight);
        EXPECT_EQ(light->m_lightType, lt[1]) << "kit light type " << lt[0];
    }
    const auto* plane = static_cast<const PrimitiveObjectNode*>(ChildAt(root, i++));
    ASSERT_NE(plane->m_box, nullptr);
    EXPECT_EQ(plane->m_box->m_points[6], (PolygonObject::Float3{25.0f, 0.5f, 0.5f}));
    const auto* box = static_cast<const PrimitiveObjectNode*>(ChildAt(root, i++));
    EXPECT_EQ(box->m_box->m_points[6], (PolygonObject::Float3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(static_cast<const ClonerNode*>(ChildAt(root, i++))->m_mode, 3);
    EXPECT_EQ(static_cast<const ClonerNode*>(ChildAt(root, i++))->m_mode, 1);
    const auto* effector = static_cast<const BaseEffectorNode*>(ChildAt(root, i++));
    ASSERT_EQ(effector->GetType(), kNodePlainEffector);
    EXPECT_EQ(effector->m_scale, (Float3{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(effector->m_falloffShape, 6);
    EXPECT_EQ(effector->m_rotation, (Float3{-1.0f, 2.0f, -3.0f}));
    const auto* spline = static_cast<const SplineNode*>(ChildAt(root, i++));
    ASSERT_EQ(spline->GetType(), kNodeSpline);
    EXPECT_EQ(spline->m_points.size(), 4u);
    EXPECT_EQ(spline->m_leftTangents.size(), 4u);
}

TEST(C4DObjectNodes, ClonerEffectorIdsAndInstanceReferenceFollowUniqueIds)
{
    ReaderFixture f;
    // Declared outside the builder because the custom parameter stores just its address, and the
    // builder has returned by the time the reader follows it.
    C4DKit::ObjectList list;
    auto reader = f.Load("doc", [&](Mem::MemDocument& doc) {
        Mem::MemObject& effector = doc.AddObject(1018643, "Random");
        effector.AddId(1, {0xAB});
        Mem::MemObject& anonymous = doc.AddObject(5140, "No id");
        // The object without an id is left out of the result, while the effector listed twice is
        // kept twice.
        list.objects = {&effector, &anonymous, &effector};
        doc.AddObject(1018544, "Cloner").SetCustom(2009, C4DKit::kTypeObjectList, &list);
        doc.AddObject(5126, "Instance").SetLink(1001, &effector);
    });
    const auto* cloner = static_cast<const ClonerNode*>(ChildAt(reader->GetRoot(), 2));
    EXPECT_EQ(cloner->m_effectorIds, (std::vector<std::string>{"ab", "ab"}));
    EXPECT_EQ(static_cast<const InstanceNode*>(ChildAt(reader->GetRoot(), 3))->m_referenceId, "ab");
    EXPECT_EQ(ChildAt(reader->GetRoot(), 0)->GetType(), kNodeRandomiseEffector);
}

TEST(C4DObjectNodes, FractureMergesItsPolygonChildrenAfterTheirRecords)
{
    ReaderFixture f;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemObject& fracture = doc.AddObject(1018791, "Fracture");
        AddSquare(fracture.AddChild(5100, "A"));
        Mem::MemObject& b = fracture.AddChild(5100, "B");
        AddSquare(b);
        // The merge has to apply this offset to the points: merged point 5 is B's point 1, and 1 +
        // 10 gives 11.
        b.matrix.off = {10, 0, 0};
    });
    const auto& records = reader->GetPolygonObjects();
    ASSERT_EQ(records.size(), 3u);
    const auto* fracture = static_cast<const FractureNode*>(ChildAt(reader->GetRoot(), 0));
    EXPECT_EQ(fracture->m_merged, records[2].get());
    const PolygonObject& merged = *records[2];
    EXPECT_EQ(merged.GetPointCount(), 8);
    EXPECT_EQ(merged.GetPolygonCount(), 2);
    // B's indices are raised by the 4 points that A brought in, so its first index 0 becomes 4.
    EXPECT_EQ(merged.m_indices[4], 4);
    EXPECT_EQ(merged.m_points[5], (PolygonObject::Float3{11.0f, 0.0f, 0.0f}));
}

TEST(C4DPolygonData, CompactionRenumbersPointsAndEverythingThatFollowsThem)
{
    ReaderFixture f;
    Mem::MemObject* joint = nullptr;
    auto reader = f.Load("doc", [&](Mem::MemDocument& doc) {
        joint = &doc.AddObject(5140, "Joint");
        Mem::MemObject& mesh = doc.AddObject(5100, "Mesh");
        // Point 4 is used by no polygon.
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
        // Points are renumbered in the order of first use, here 0, 1, 3, 2, so old point 3 becomes
        // 2 and old point 2 becomes 3. The second polygon is a triangle, which makes 4 + 3 = 7
        // corners in all.
        mesh.polygons = {{0, 1, 3, 2}, {0, 1, 2, 2}};
        Mem::MemTag& uvw = mesh.AddTag(C4DKit::kTypeUVW);
        uvw.corners = {{{{0.1, 0.1, 0}, {0.2, 0.2, 0}, {0.3, 0.3, 0}, {0.4, 0.4, 0}}},
                       {{{0.5, 0.5, 0}, {0.6, 0.6, 0}, {0.7, 0.7, 0}, {0.7, 0.7, 0}}}};
        Mem::MemTag& normals = mesh.AddTag(C4DKit::kTypeNormal);
        // Normals for the first polygon alone; the three corners of the second are filled with
        // zeros, so the list keeps one entry per corner.
        normals.corners = {{{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}}};
        Mem::MemTag& weights = mesh.AddTag(C4DKit::kTypeWeight);
        weights.joints = {joint};
        weights.weights = {{0.0f, 0.1f, 0.2f, 0.3f, 0.4f}};
        mesh.AddTag(C4DKit::kTypeVertexMap).values = {10, 11, 12, 13, 14};
    });
    const auto& mesh = *static_cast<const PolygonObjectNode*>(ChildAt(reader->GetRoot(), 1))->m_polygonObject;
    EXPECT_EQ(mesh.m_indices, (std::vector<int32_t>{0, 1, 2, 3, 0, 1, 3}));
    EXPECT_EQ(mesh.m_cornerCounts, (std::vector<int32_t>{4, 3}));
    ASSERT_EQ(mesh.m_points.size(), 4u);
    EXPECT_EQ(mesh.m_points[2][0], 3.0f);
    EXPECT_EQ(mesh.m_points[3][0], 2.0f);
    // Indexed by old point and holding the new one, with -1 for a point that was dropped.
    EXPECT_EQ(mesh.m_pointRemap, (std::vector<int32_t>{0, 1, 3, 2, -1}));
    ASSERT_EQ(mesh.m_uvs.size(), 7u);
    // The second texture coordinate is flipped, 1 - 0.1 = 0.9, while the first is kept as it is.
    EXPECT_FLOAT_EQ(mesh.m_uvs[0][1], 0.9f);
    EXPECT_FLOAT_EQ(mesh.m_uvs[6][0], 0.7f);
    ASSERT_EQ(mesh.m_normals.size(), 7u);
    EXPECT_EQ(mesh.m_normals[3], (PolygonObject::Float3{1, 1, 1}));
    EXPECT_EQ(mesh.m_normals[4], (PolygonObject::Float3{0, 0, 0}));
    ASSERT_EQ(mesh.m_pointValues.size(), 2u);
    // Weights and vertex maps share one list in the order of their tags. Weights take the joint's
    // name, and the map, given no name here, appears as VertexMap.
    EXPECT_EQ(mesh.m_pointValues[0].name, "Joint");
    EXPECT_EQ(mesh.m_pointValues[0].values, (std::vector<float>{0.0f, 0.1f, 0.3f, 0.2f}));
    EXPECT_EQ(mesh.m_pointValues[1].name, "VertexMap");
    EXPECT_EQ(mesh.m_pointValues[1].values, (std::vector<float>{10, 11, 13, 12}));
}

TEST(C4DPolygonData, PolygonsNamingMissingPointsAreDroppedWithAWarning)
{
    ReaderFixture f;
    TestSupport::ReportCapture reports;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemObject& mesh = doc.AddObject(5100, "Mesh");
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        // Three points allow the indices 0 to 2, so the 7 and the -1 each cost their polygon and
        // the triangle between them stays. Its corner data must follow it: 0.25 is expected, not
        // 0.9.
        mesh.polygons = {{0, 1, 7, 7}, {0, 1, 2, 2}, {-1, 0, 1, 1}};
        mesh.AddTag(C4DKit::kTypeUVW).corners = {{{{0.9, 0, 0}}}, {{{0.25, 0, 0}}}, {{{0.5, 0, 0}}}};
    });
    const auto& mesh = *reader->GetPolygonObjects()[0];
    EXPECT_EQ(mesh.m_indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(mesh.m_uvs[0][0], 0.25f);
    int32_t warnings = 0;
    for (const TestSupport::CapturedReport& r : reports.Take())
        if (r.text == "C4D Importer: polygon index out of range")
        {
            ++warnings;
            EXPECT_NE(r.file.find("PolygonObject"), std::string::npos);
        }
    // One warning per dropped polygon; the 7 that stands twice in the first one does not count
    // twice.
    EXPECT_EQ(warnings, 2);
}

TEST(C4DPolygonData, PointLevelAnimationFrames)
{
    ReaderFixture f;
    TestSupport::ReportCapture reports;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemObject& mesh = doc.AddObject(5100, "Mesh");
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        mesh.polygons = {{0, 1, 2, 2}};
        Mem::MemTrack& pla = mesh.AddTrack("PLA", C4DKit::kTrackPlugin);
        pla.pluginId = C4DKit::kPluginPointLevelAnimation;
        // The point data is present but empty, so the key answers the parameter request and still
        // gives no frame: three keys make two frames.
        pla.AddKey(0.0, 0).points = C4DKit::PointData{};
        pla.AddKey(0.5, 0).points = C4DKit::PointData{{{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}};
        // One point for a mesh of three: the first is replaced, the other two keep the mesh's own
        // positions, and the mismatch is reported.
        pla.AddKey(1.0, 0).points = C4DKit::PointData{{{9, 9, 9}}};
    });
    const auto& mesh = *reader->GetPolygonObjects()[0];
    ASSERT_EQ(mesh.m_pointFrames.size(), 2u);
    EXPECT_EQ(mesh.m_pointFrames[0].time, 0.5f);
    EXPECT_EQ(mesh.m_pointFrames[0].points[2], (PolygonObject::Float3{7, 7, 7}));
    EXPECT_EQ(mesh.m_pointFrames[1].points[0], (PolygonObject::Float3{9, 9, 9}));
    EXPECT_EQ(mesh.m_pointFrames[1].points[1], (PolygonObject::Float3{1, 0, 0}));
    EXPECT_TRUE(reports.Contains("C4D Importer: PLA point count mismatch."));
}

TEST(C4DPolygonData, TextureTagsRestrictionsAndInheritance)
{
    ReaderFixture f;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemMaterial& red = doc.AddMaterial(5703, "Red");
        Mem::MemMaterial& blue = doc.AddMaterial(5703, "Blue");
        Mem::MemObject& mesh = doc.AddObject(5100, "Mesh");
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh.polygons = {{0, 1, 2, 2}, {0, 2, 3, 3}};
        mesh.AddTag(C4DKit::kTypeTexture).SetLink(1010, &red);
        Mem::MemTag& restricted = mesh.AddTag(C4DKit::kTypeTexture);
        restricted.SetLink(1010, &blue);
        restricted.SetString(1006, "Top");
        Mem::MemTag& missing = mesh.AddTag(C4DKit::kTypeTexture);
        missing.SetLink(1010, &blue);
        // This name matches no selection, so the tag is listed but reaches no polygon. Its text is
        // held to kMaxKitText characters.
        missing.SetString(1006, std::string(2000, 'x'));
        // The selection comes after the tag that names it, so the match must not depend on tag
        // order. Polygon 1 takes the restricted tag, polygon 0 the open one.
        Mem::MemTag& top = mesh.AddTag(C4DKit::kTypePolygonSelection);
        top.name = "Top";
        top.selected = {1};

        Mem::MemObject& parent = doc.AddObject(5140, "Textured parent");
        parent.AddTag(C4DKit::kTypeTexture).SetLink(1010, &blue);
        // The child has no texture tag of its own and takes over its parent's.
        AddSquare(parent.AddChild(5100, "Child"));
    });
    const auto& materials = reader->GetMaterials();
    ASSERT_EQ(materials.size(), 2u);
    const auto& mesh = *reader->GetPolygonObjects()[0];
    ASSERT_EQ(mesh.m_textureTags.size(), 3u);
    EXPECT_EQ(mesh.m_textureTags[2]->restriction.size(), kMaxKitText);
    EXPECT_EQ(mesh.m_polygonTextures[0], mesh.m_textureTags[0]);
    EXPECT_EQ(mesh.m_polygonTextures[1], mesh.m_textureTags[1]);
    EXPECT_EQ(mesh.m_polygonTextures[1]->material, materials[1].get());

    const auto& child = *reader->GetPolygonObjects()[1];
    ASSERT_EQ(child.m_textureTags.size(), 1u);
    EXPECT_EQ(child.m_textureTags[0]->material, materials[1].get());
    EXPECT_EQ(child.m_polygonTextures[0], child.m_textureTags[0]);
}

TEST(C4DPolygonData, BoxHasEightPointsAndTwelveTrianglesInOrder)
{
    PolygonObject box;
    // The arguments are half extents, so the corners lie at plus and minus 1, 2 and 3.
    box.BuildBox(1, 2, 3, nullptr);
    ASSERT_EQ(box.GetPointCount(), 8);
    EXPECT_EQ(box.m_points[0], (PolygonObject::Float3{-1, -2, 3}));
    EXPECT_EQ(box.m_points[7], (PolygonObject::Float3{1, 2, -3}));
    EXPECT_EQ(box.GetPolygonCount(), 12);
    ASSERT_EQ(box.m_indices.size(), 36u);
    EXPECT_EQ(std::vector<int32_t>(box.m_indices.begin() + 6, box.m_indices.begin() + 9),
              (std::vector<int32_t>{6, 5, 4}));
    EXPECT_EQ(std::vector<int32_t>(box.m_indices.end() - 3, box.m_indices.end()), (std::vector<int32_t>{7, 3, 5}));
    EXPECT_TRUE(box.m_uvs.empty());
    EXPECT_TRUE(box.m_textureTags.empty());
}

TEST(C4DExecutePass, LayersNumberOnAcrossLoads)
{
    ReaderFixture f;
    std::vector<int32_t> numbers;
    const C4DKit::Layer* layers[2] = {};
    // Registered once and opened twice. The builder runs at both opens and sets the pointers anew,
    // so the mesh refers to a layer of its own document. The first load uses the numbers 0 and 1,
    // the second 2 and 3.
    f.kit.Register("doc", [&](Mem::MemDocument& doc) {
        layers[0] = &doc.AddLayer("A");
        layers[1] = &doc.AddLayer("B");
        Mem::MemObject& mesh = doc.AddObject(5100, "Mesh");
        AddSquare(mesh);
        mesh.layer = &static_cast<const Mem::MemLayer&>(*layers[1]);
    });
    // The capture must start before the loads, since the layer numbers are checked through printed
    // text.
    testing::internal::CaptureStdout();
    f.LoadBytes("doc");
    f.LoadBytes("doc");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("   - Layer (1): B\n"), std::string::npos);
    EXPECT_NE(out.find("   - Layer (3): B\n"), std::string::npos);
    EXPECT_EQ(f.counters.layers, 4);
}

TEST(C4DExecutePass, MaterialRecords)
{
    ReaderFixture f;
    auto reader = f.Load("doc", [](Mem::MemDocument& doc) {
        Mem::MemMaterial& plugin = doc.AddMaterial(C4DKit::kTypePluginMaterial, "Plugin");
        plugin.AddId(2, {0x05});
        // Enabled and with a colour set, yet the record keeps {1, 1, 1}: channel values of a
        // plugin material are not taken over.
        plugin.enabled = {0};
        plugin.SetVector(2100, {0.5, 0.5, 0.5});

        Mem::MemMaterial& off = doc.AddMaterial(5703, "Off");
        off.SetVector(2100, {0.2, 0.3, 0.4});

        Mem::MemMaterial& on = doc.AddMaterial(5703, "On");
        on.enabled = {0, 13};
        on.SetVector(2100, {0.5, 0.25, 1.0});
        // A factor on the colour: {0.5, 0.25, 1} times 2 is {1, 0.5, 2}, with no cap at 1.
        on.SetFloat(2101, 2.0);
        Mem::MemShader& layer = on.AddShader(1011123);
        // The linked shader has no file name itself; the texture is found at the bitmap shader
        // that follows it through next.
        layer.next = &on.AddShader(C4DKit::kTypeBitmapShader);
        const_cast<Mem::MemShader*>(layer.next)->fileName = "colour.png";
        on.SetLink(8000, &layer);
        on.SetVector(3300, {});
        Mem::MemShader& wrapper = on.AddShader(1011123);
        // A bitmap below the linked shader, not beside it, is not picked up: the texture of the
        // normal channel stays empty.
        wrapper.AddChild(C4DKit::kTypeBitmapShader).fileName = "nested.png";
        on.SetLink(8012, &wrapper);
    });
    const auto& materials = reader->GetMaterials();
    ASSERT_EQ(materials.size(), 3u);
    const MaterialRecord& plugin = *materials[0];
    EXPECT_EQ(plugin.name, "Plugin");
    EXPECT_EQ(plugin.uniqueId, "05");
    EXPECT_EQ(plugin.type, C4DKit::kTypePluginMaterial);
    EXPECT_EQ(plugin.channels[0].value, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(materials[1]->channels[0].value, (std::array<float, 3>{1, 1, 1}));
    EXPECT_TRUE(materials[1]->channels[0].texture.empty());
    const MaterialRecord& on = *materials[2];
    EXPECT_EQ(on.channels[0].value, (std::array<float, 3>{1.0f, 0.5f, 2.0f}));
    EXPECT_EQ(on.channels[0].texture, "colour.png");
    EXPECT_TRUE(on.channels[kNormalChannel].texture.empty());
    EXPECT_EQ(f.counters.pluginMaterials, 1);
    // The document is gone: nothing refers to its materials any more.
    EXPECT_EQ(on.kitMaterial, nullptr);
}

TEST(C4DExecutePass, ClientClassesByType)
{
    ReaderFixture f;
    SceneReader reader(f.kit, f.counters);
    AlienClient client(reader);
    // Starts as true, so the false after the first call must have been written by that call.
    bool known = true;
    EXPECT_EQ(client.CreateObjectData(424242, known), nullptr);
    EXPECT_FALSE(known);
    EXPECT_NE(client.CreateObjectData(5100, known), nullptr);
    EXPECT_TRUE(known);
    EXPECT_NE(client.CreateObjectData(5147, known), nullptr);
    EXPECT_NE(client.CreateObjectData(5174, known), nullptr);
    EXPECT_EQ(client.GetCreatedObjectType(1001091), 5100);
    EXPECT_NE(client.CreateSplineObject(5137), nullptr);
    // Null means the type is no spline; the memory kit then goes on to CreateObjectData.
    EXPECT_EQ(client.CreateSplineObject(5100), nullptr);
    EXPECT_EQ(client.GetWriterName(), "Commandline Example");
}

} // namespace
} // namespace Halvenmark::HalvenmarkC4D
