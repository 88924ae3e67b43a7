/*
 * Checks the storage behind an import: block pools shared through one reference-counted instance,
 * the vertex instances and extras they hand out, polygon lists, and a few small geometry helpers.
 * The fixture acquires the shared buffers before a test and releases them afterwards, so tests
 * without it start with no registered instance. Most pool tests allocate, reset and allocate
 * again, since reuse must keep the memory but not the old values. Failed conditions are observed
 * through ReportCapture, which has to exist before the call that reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Each test owns the shared buffers for its duration.
class ImportPoolsTest : public ::testing::Test
{
protected:
    // This is the sole reference when a test body starts. A test that acquires again must release
    // again, or the buffers outlive TearDown and reach the next test.
    void SetUp() override { m_buffers = AcquireTemporaryBuffers(); }
    void TearDown() override { m_buffers->Release(); }

    ObjectLoadTemporaryBuffers* m_buffers = nullptr;
};

TEST_F(ImportPoolsTest, ElementPastFirstBlockOpensSecondBlock)
{
    TemporaryBlockPool<VertexInstance>& pool = m_buffers->m_vertexInstanceBuffer;
    VertexInstance* first = nullptr;
    VertexInstance* last = nullptr;
    // A block holds 1024 instances, so 1025 is the smallest count that needs a second one.
    for (uint32_t i = 0; i < 1025; ++i)
    {
        VertexInstance* instance = m_buffers->NewVertexInstance();
        if (i == 0)
            first = instance;
        last = instance;
    }
    EXPECT_EQ(pool.GetNumBlocks(), 2u);
    EXPECT_EQ(pool.GetNumItems(), 1025u);
    // Numbers start at 0 and run on across blocks, so the first element of block two is 1024. The
    // lookup by pointer, the stored m_number and the lookup by number must agree.
    EXPECT_EQ(m_buffers->GetVertexInstanceNumber(last), 1024);
    EXPECT_EQ(last->m_number, 1024u);
    EXPECT_EQ(m_buffers->GetVertexInstanceNumber(first), 0);
    EXPECT_EQ(m_buffers->GetVertexInstance(1024), last);

    VertexInstance outside;
    // An instance on the stack lies in no block. The answer is -1 because 0 is already the valid
    // number of the first element.
    EXPECT_EQ(m_buffers->GetVertexInstanceNumber(&outside), -1);
}

TEST_F(ImportPoolsTest, ResetReusesFirstBlockAndKeepsMemory)
{
    PolygonCorner* first = m_buffers->m_cornerBuffer.Allocate();
    first->m_polygonNumber = 77;
    for (int i = 0; i < 2000; ++i)
        m_buffers->m_cornerBuffer.Allocate();
    // Read before Reset, so the later comparison shows that memory was neither given back nor
    // reserved anew.
    const uint64_t reserved = m_buffers->GetReservedBytes();

    m_buffers->Reset();
    PolygonCorner* again = m_buffers->m_cornerBuffer.Allocate();
    EXPECT_EQ(again, first);
    // Handed out afresh, not as the previous import left it.
    EXPECT_EQ(again->m_polygonNumber, 0u);
    // The expected 1 shows that a reused corner gets its default values back, not just zeroed
    // bytes.
    EXPECT_EQ(again->m_colour[3], 1.0f);
    EXPECT_EQ(m_buffers->GetReservedBytes(), reserved);
}

TEST_F(ImportPoolsTest, BoneBucketsAndLinksStartZeroed)
{
    BoneWeightBucket* bucket = m_buffers->m_boneWeightBuffer.Allocate();
    bucket->m_count = 3;
    // Entry 19 lies beyond the count of 3, so clearing only the counted entries on reuse would
    // leave this weight behind.
    bucket->m_entries[19].m_weight = 5.0f;
    m_buffers->Reset();
    bucket = m_buffers->m_boneWeightBuffer.Allocate();
    EXPECT_EQ(bucket->m_count, 0u);
    EXPECT_EQ(bucket->m_entries[19].m_weight, 0.0f);
    EXPECT_EQ(bucket->m_entries[19].m_bone, nullptr);
}

TEST_F(ImportPoolsTest, InstanceNumberPastUsedCountIsReportedAndNull)
{
    m_buffers->NewVertexInstance();
    TestSupport::ReportCapture capture;
    // One instance is in use, so 0 is the only valid number. Number 1 still falls inside the first
    // block's memory, which is why the check has to use the item count and not the block size.
    EXPECT_EQ(m_buffers->GetVertexInstance(1), nullptr);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    // The report is matched on the exact text of the condition, so rewording that check means
    // changing this string too.
    EXPECT_EQ(reports[0].condition, "idx < m_vertexInstanceBuffer.GetNumItems()");
}

TEST_F(ImportPoolsTest, AcquireSharesTheOneInstance)
{
    ObjectLoadTemporaryBuffers* second = AcquireTemporaryBuffers();
    EXPECT_EQ(second, m_buffers);
    EXPECT_EQ(m_buffers->GetRefCount(), 2);
    // Takes the count from 2 back to 1, leaving the buffers alive for TearDown.
    second->Release();
    EXPECT_EQ(ObjectLoadTemporaryBuffers::m_instance, m_buffers);
}

TEST_F(ImportPoolsTest, PolygonListStorageIsKeptForTheNextList)
{
    ImportPolygonList list;
    list.Allocate(100, 400);
    // Both addresses are kept only for comparison and are not read through after Free.
    const uint32_t* corners = list.m_vertexIndexStorage.data();
    const ImportPolygon* polygons = list.m_polygons.data();
    list.m_polygons[7].m_numVertices = 4;
    list.Free();
    EXPECT_EQ(list.m_vertexIndexStorage.data(), nullptr);

    ImportPolygonList next;
    // The second list is smaller in both counts, 50 of 100 and 200 of 400, so it fits the storage
    // left by the first without growing.
    next.Allocate(50, 200);
    EXPECT_EQ(next.m_vertexIndexStorage.data(), corners);
    EXPECT_EQ(next.m_polygons.data(), polygons);
    EXPECT_EQ(next.m_polygons.size(), 50u);
    // Polygon 7 held 4 vertices in the previous list. Reused storage must come back with default
    // polygons.
    EXPECT_EQ(next.m_polygons[7].m_numVertices, 0u);
    EXPECT_EQ(next.m_vertexIndexStorage.size(), 200u);
    next.Free();
}

// Runs without the fixture because the first acquisition has to find no registered instance.
TEST(ImportPoolsLifetimeTest, SecondConstructionIsReportedAndTakesOver)
{
    TestSupport::ReportCapture capture;
    auto* first = AcquireTemporaryBuffers();
    // Constructing directly bypasses AcquireTemporaryBuffers, which would have returned the
    // existing instance.
    auto* second = new ObjectLoadTemporaryBuffers;
    EXPECT_EQ(ObjectLoadTemporaryBuffers::m_instance, second);
    // A stale instance going away is reported and still clears the global.
    first->Release();
    EXPECT_EQ(ObjectLoadTemporaryBuffers::m_instance, nullptr);
    second->Release();
    EXPECT_EQ(ObjectLoadTemporaryBuffers::m_instance, nullptr);
    std::vector<std::string> conditions;
    for (const auto& report : capture.Take())
        conditions.push_back(report.condition);
    // The order follows the steps above. Constructing second finds first registered, releasing
    // first finds second registered, and releasing second finds null because the step before
    // cleared the pointer.
    EXPECT_EQ(conditions, (std::vector<std::string>{"m_instance == 0", "m_instance == this", "m_instance == this"}));
}

// Setting an instance's extras makes a record in the shared buffers.
class VertexInstanceTest : public ImportPoolsTest
{
};

TEST_F(VertexInstanceTest, TextureCoordinatesWeldWithinTolerance)
{
    struct Case
    {
        int set;
        float du;
        bool equal;
    };
    // Set 0 is stored in the instance itself and set 3 in its extras, so both storage places are
    // tried. The tolerance lies between the two offsets, 0.00005 and 0.0002.
    const Case cases[] = {{0, 0.00005f, true}, {0, 0.0002f, false}, {3, 0.00005f, true}, {3, 0.0002f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " du " << c.du);
        VertexInstance a;
        a.SetUv(c.set, 0.25f, 0.0f);
        VertexInstance b = a;
        b.SetUv(c.set, a.Uv(c.set)[0] + c.du, a.Uv(c.set)[1]);
        EXPECT_EQ(a.IsEqual(b), c.equal);
        // Equality has to hold both ways round, because either side may be the one with a changed
        // record.
        EXPECT_EQ(b.IsEqual(a), c.equal);
    }
}

TEST_F(VertexInstanceTest, AnyOtherDifferenceSeparates)
{
    const VertexInstance base;
    VertexInstance other = base;
    // Unlike texture coordinates, normals get no tolerance: even 1e-7 separates.
    other.m_normal.z = 1e-7f;
    EXPECT_FALSE(base.IsEqual(other));
    // Going back to base before each change leaves one difference at a time, so a failure points
    // at a single field.
    other = base;
    const float halfAlpha[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    other.SetColour(halfAlpha);
    EXPECT_FALSE(base.IsEqual(other));
    other = base;
    other.m_smoothingGroup = 2;
    EXPECT_FALSE(base.IsEqual(other));
    other = base;
    other.m_subMaterial = 0;
    EXPECT_FALSE(base.IsEqual(other));
    other = base;
    other.m_sourceLayer = 1;
    EXPECT_FALSE(base.IsEqual(other));
    other = base;
    // Polygon number and handedness take no part in the comparison, so instances that differ only
    // there still weld.
    other.m_polygonNumber = 9;
    other.m_tangent[3] = -1.0f;
    EXPECT_TRUE(base.IsEqual(other));
}

TEST_F(VertexInstanceTest, ExtrasWeldByValueWhetherOrNotARecordHoldsThem)
{
    // An instance without a record reads the defaults, and a record holding
    // them welds with it; a NaN colour never welds, not even with the
    // instance it was copied from, as when every instance held its colour.
    struct Case
    {
        const char* name;
        VertexInstanceExtras extras;
        bool weldsWithoutRecord;
        bool weldsWithItsCopy;
    };
    VertexInstanceExtras negativeZero;
    // -0.0 compares equal to 0.0 and therefore welds, yet IsDefault rejects it below, so IsDefault
    // is the stricter of the two tests.
    negativeZero.m_uv[1][0] = -0.0f;
    VertexInstanceExtras nanColour;
    // NaN is unequal to itself, so an ordinary float comparison gives the expected result without
    // a special case.
    nanColour.m_colour[1] = NAN;
    VertexInstanceExtras red;
    red.m_colour[1] = 0.0f;
    red.m_colour[2] = 0.0f;
    const Case cases[] = {{"defaults", kDefaultInstanceExtras, true, true},
                          {"negative zero", negativeZero, true, true},
                          {"NaN colour", nanColour, false, false},
                          {"red", red, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VertexInstance plain;
        VertexInstance held;
        // SetExtras makes a record even for default values, which lets the first row compare a
        // held default with an absent one.
        held.SetExtras(c.extras);
        ASSERT_NE(held.m_extras, nullptr);
        EXPECT_EQ(held.IsEqual(plain), c.weldsWithoutRecord);
        EXPECT_EQ(plain.IsEqual(held), c.weldsWithoutRecord);
        const VertexInstance copy = held;
        // IsEqual may not treat two equal extras pointers as proof of equal values, or the NaN row
        // would weld with its copy.
        EXPECT_EQ(copy.IsEqual(held), c.weldsWithItsCopy);
    }
    EXPECT_TRUE(kDefaultInstanceExtras.IsDefault());
    EXPECT_FALSE(negativeZero.IsDefault());
    EXPECT_FALSE(nanColour.IsDefault());
}

TEST_F(VertexInstanceTest, ACopyKeepsItsValuesWhenTheOriginalIsSetAgain)
{
    VertexInstance original;
    original.SetUv(2, 0.25f, 0.5f);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    original.SetColour(green);
    // Taken between two rounds of setters. The later calls must not write into a record that this
    // copy still reads.
    const VertexInstance copy = original;
    original.SetUv(2, 0.75f, 1.0f);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    original.SetColour(blue);

    // Uv and Colour return pointers, so the values are gathered into vectors. Comparing the
    // pointers would compare addresses.
    EXPECT_EQ(std::vector<float>(copy.Uv(2), copy.Uv(2) + 2), (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(std::vector<float>(copy.Colour(), copy.Colour() + 4), (std::vector<float>(green, green + 4)));
    EXPECT_EQ(std::vector<float>(original.Uv(2), original.Uv(2) + 2), (std::vector<float>{0.75f, 1.0f}));
    EXPECT_EQ(std::vector<float>(original.Colour(), original.Colour() + 4), (std::vector<float>(blue, blue + 4)));
    // The other sets keep what they held.
    EXPECT_EQ(original.Uv(1)[0], 0.0f);
    EXPECT_EQ(original.Uv(3)[1], 0.0f);
}

TEST_F(ImportPoolsTest, PooledCopiesHoldTheirOwnExtrasAndPlainOnesNone)
{
    // A welding candidate points at extras that it overwrites for the next
    // corner: the pooled copy must not see that. An instance with the
    // defaults takes no record at all.
    m_buffers->Reset();
    VertexInstance candidate;
    // Set 0 lives in the instance, so a non-zero value there still needs no extras record.
    candidate.m_uv0[0] = 0.5f;
    const VertexInstance* plain = m_buffers->NewVertexInstance(candidate);
    EXPECT_EQ(plain->m_extras, nullptr);
    EXPECT_EQ(m_buffers->m_instanceExtrasBuffer.GetNumItems(), 0u);

    VertexInstanceExtras scratch;
    scratch.m_colour[0] = 0.25f;
    scratch.m_uv[0][1] = 0.75f;
    // The extras now sit on the stack, outside the pool, which is how a candidate can be changed
    // repeatedly without using up records.
    candidate.m_extras = &scratch;
    const VertexInstance* coloured = m_buffers->NewVertexInstance(candidate);
    // Overwritten after pooling. A copy that kept the pointer would now read 0.125 and 0 instead
    // of 0.25 and 0.75.
    scratch.m_colour[0] = 0.125f;
    scratch.m_uv[0][1] = 0.0f;

    ASSERT_NE(coloured->m_extras, nullptr);
    EXPECT_NE(coloured->m_extras, &scratch);
    EXPECT_EQ(coloured->Colour()[0], 0.25f);
    EXPECT_EQ(coloured->Uv(1)[1], 0.75f);
    EXPECT_EQ(coloured->m_uv0[0], 0.5f);
    // Two instances were pooled but only one needed a record.
    EXPECT_EQ(m_buffers->m_instanceExtrasBuffer.GetNumItems(), 1u);

    // The extras pool is dropped and kept with the others.
    const uint64_t reserved = m_buffers->GetReservedBytes();
    m_buffers->Reset();
    EXPECT_EQ(m_buffers->m_instanceExtrasBuffer.GetNumItems(), 0u);
    EXPECT_EQ(m_buffers->GetReservedBytes(), reserved);
}

TEST(ImportPolygonTest, FansOfTriangleAndQuad)
{
    uint32_t numbers[4] = {10, 11, 12, 13};
    ImportPolygon polygon;
    polygon.m_instanceNumbers = numbers;
    // A fan over n corners takes 3 (n - 2) indices, so the quad fills all six places.
    uint32_t fan[6] = {};

    polygon.m_numVertices = 3;
    ASSERT_EQ(polygon.GetFanIndices(fan), 3u);
    EXPECT_EQ(std::vector<uint32_t>(fan, fan + 3), (std::vector<uint32_t>{10, 11, 12}));

    polygon.m_numVertices = 4;
    ASSERT_EQ(polygon.GetFanIndices(fan), 6u);
    // Both triangles start at the first corner, and the values come from m_instanceNumbers, not
    // from corner positions 0 to 3.
    EXPECT_EQ(std::vector<uint32_t>(fan, fan + 6), (std::vector<uint32_t>{10, 11, 12, 10, 12, 13}));
    EXPECT_EQ(polygon.GetTriangleCount(), 2);
}

TEST(ImportPolygonTest, TwoCornersGiveNoFanAndAReport)
{
    uint32_t numbers[2] = {0, 1};
    ImportPolygon polygon;
    polygon.m_instanceNumbers = numbers;
    polygon.m_numVertices = 2;
    uint32_t fan[3] = {};
    TestSupport::ReportCapture capture;
    EXPECT_EQ(polygon.GetFanIndices(fan), 0u);
    EXPECT_EQ(polygon.GetTriangleCount(), 0);
    // The message is matched as spelt, including "cant".
    EXPECT_TRUE(capture.Contains("Error: polygon with 2 vertices or less cant be tessellated."));
}

TEST(ImportPolygonTest, NormalFromFirstSecondAndLastCorner)
{
    std::vector<ObjectLoadVertex> vertices(4);
    vertices[1].m_position = {2.0f, 0.0f, 0.0f};
    vertices[2].m_position = {2.0f, 2.0f, 0.0f};
    vertices[3].m_position = {0.0f, 2.0f, 0.0f};
    uint32_t corners[4] = {0, 1, 2, 3};
    ImportPolygon polygon;
    polygon.m_vertexIndices = corners;
    polygon.m_numVertices = 4;
    // The edges from corner 0 to corners 1 and 3 are (2, 0, 0) and (0, 2, 0). Their cross product
    // (0, 0, 4) is scaled to length 1.
    EXPECT_EQ(polygon.GetNormal(vertices.data()), Core::Vector3(0.0f, 0.0f, 1.0f));

    // Every corner on one point: the zero vector, not a division by zero.
    uint32_t same[3] = {1, 1, 1};
    polygon.m_vertexIndices = same;
    polygon.m_numVertices = 3;
    EXPECT_EQ(polygon.GetNormal(vertices.data()), Core::Vector3());
}

TEST(ImportPolygonListTest, AllocateSlicesNothingAndMarksPolygonsUnassigned)
{
    ImportPolygonList list;
    list.Allocate(3, 10);
    EXPECT_EQ(list.m_numPolygons, 3u);
    EXPECT_EQ(list.m_numCorners, 10u);
    ASSERT_EQ(list.m_polygons.size(), 3u);
    // -1 marks a polygon without a sub-material, since 0 is a usable index.
    EXPECT_EQ(list.m_polygons[2].m_subMaterialIndex, -1);
    EXPECT_EQ(list.m_polygons[2].m_material, nullptr);
    // Both storages have one entry per corner, 10 here, independent of the polygon count.
    EXPECT_EQ(list.m_vertexIndexStorage.size(), 10u);
    EXPECT_EQ(list.m_instanceStorage.size(), 10u);
    list.Free();
    EXPECT_EQ(list.m_numPolygons, 0u);
    EXPECT_TRUE(list.m_polygons.empty());
    // Zero capacity, and not just zero size, shows that the list holds on to no memory after Free.
    EXPECT_EQ(list.m_polygons.capacity(), 0u);
}

TEST(RetainedVertexTest, ConstructedBytes)
{
    const RetainedVertex vertex;
    unsigned char bytes[sizeof(RetainedVertex)];
    // Copying the raw bytes pins the layout as well as the defaults. Moving a member changes an
    // offset and fails here even if its value stays the same.
    std::memcpy(bytes, &vertex, sizeof bytes);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    float z = 0.0f;
    std::memcpy(&z, bytes + 20, 4);
    EXPECT_EQ(z, 1.0f);
    // With all bits set, the colour reads the same in either byte order.
    uint32_t colour = 0;
    std::memcpy(&colour, bytes + 24, 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    // Runs to the end of the structure, so a member added later must also default to zero bytes to
    // pass.
    for (size_t i = 28; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST(ObjectLayerCurvesTest, FreeCurvesReleasesTheSets)
{
    ObjectLayer layer;
    layer.m_curves.resize(2);
    layer.m_curves[0].curves.resize(3);
    layer.FreeCurves();
    EXPECT_TRUE(layer.m_curves.empty());
    // clear() alone would empty the vector but keep its capacity, so this demands that the memory
    // is released.
    EXPECT_EQ(layer.m_curves.capacity(), 0u);
}

TEST(LWHeadingPitchTest, Conventions)
{
    constexpr float kPi = 3.1415927f;
    struct Case
    {
        float x, y, z;
        float heading, pitch;
    };
    // Heading is 0 along +z and grows towards -x. It is not wrapped to the range from -pi to pi:
    // (1, 0, -1) gives 5 pi / 4, not -3 pi / 4. With x and z both 0 the heading is 0, and the sign
    // of y alone decides the pitch.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 2, 0, 0, kPi / 2},
        {0, -2, 0, 0, -kPi / 2},
        {-1, 0, 0, kPi / 2, 0},
        {1, 0, 0, -kPi / 2, 0},
        {0, 0, 1, 0, 0},
        {0, 0, -1, kPi, 0},
        {1, 0, 1, -kPi / 4, 0},
        {1, 0, -1, kPi + kPi / 4, 0},
        {0, 1, 1, 0, kPi / 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // The 99 makes an output that was never written fail the comparison, which matters for the
        // zero vector, where both answers are 0.
        float heading = 99.0f;
        float pitch = 99.0f;
        LWHeadingPitch(c.x, c.y, c.z, heading, pitch);
        EXPECT_NEAR(heading, c.heading, 1e-6f);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
