/*
 * Checks the LightWave object reader, its byte input and its allocator on files built in memory. A
 * test describes a file with LwoWriter, and the fixture copies the bytes and hands them to the
 * reader through a global callback. The test then inspects the linked records the load returns.
 * Those records live in an allocator scope that must be open before the load and outlast every
 * look at them. The callback and the byte pointer are process globals, so the fixture clears them
 * after each test. Failing loads run under a ReportCapture, which lets a test count the reports
 * and match their text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LwoInput.h"
#include "Resource/LightWave/LwoReader.h"
#include "TestSupport/LwoWriter.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource::Test {
namespace {

using TestSupport::LwoWriter;

// Borrowed, not owned: it points at the fixture's copy of the file. While it is null the callback
// refuses to read.
const std::vector<uint8_t>* g_fileBytes = nullptr;
// A running total for the process. No test resets it, so a check can ask for more than zero but
// not for an exact number.
int g_releases = 0;

// Serves both halves of the reader's file access. A read request gets a pointer straight into the
// vector, so the bytes must stay put during the load, and a release has nothing to free and is
// merely counted. The name is ignored: whatever is asked for, the current bytes are the file.
bool TestFileCallback(const char*, int32_t request, void** data, uint64_t* size)
{
    if (request == kLwoReleaseFile)
    {
        ++g_releases;
        return true;
    }
    if (request != kLwoReadFile || !g_fileBytes)
        return false;
    *data = const_cast<uint8_t*>(g_fileBytes->data());
    *size = g_fileBytes->size();
    return true;
}

// One read inside its own allocator scope; the records live as long as the
// fixture.
class LwoReaderTest : public ::testing::Test
{
protected:
    // The fixture's bytes die with it while these globals live on. Without the reset a later load
    // could follow a dangling pointer.
    void TearDown() override
    {
        LWFileCallback = nullptr;
        g_fileBytes = nullptr;
    }

    // Returns the load's own result. The bytes are copied first because callers pass temporaries
    // such as w.Finish(). The object pointer is cleared so that a failed load can't leave the
    // previous object to be inspected. A test may call this repeatedly: earlier records stay in
    // the scope, but m_object then names the newest object. The default name matters too, as its
    // base name gives surfaces the prefix "ball.".
    bool Read(const std::vector<uint8_t>& bytes, const char* name = "c:\\objects\\ball.lwo")
    {
        m_bytes = bytes;
        g_fileBytes = &m_bytes;
        LWFileCallback = TestFileCallback;
        m_object = nullptr;
        return LoadLWO2Object(name, &m_object);
    }
    // Needs a successful Read and an index below layerCount, since the walk along the list doesn't
    // check for its end.
    const LwoLayer& Layer(int index = 0) const
    {
        const LwoLayer* layer = m_object->layers;
        for (int i = 0; i < index; ++i)
            layer = layer->next;
        return *layer;
    }

    // Declared first so that it is constructed before and destroyed after the other members. The
    // object and its records are allocated from it.
    LWLibAllocator m_scope;
    std::vector<uint8_t> m_bytes;
    LwoObject* m_object = nullptr;
};

// The corners run counter-clockwise seen from +z, so the normal of a face 0-1-2-3 is (0, 0, 1).
// Valid point indices are 0 to 3, which makes 4 the first bad one.
std::vector<LwoWriter::Point> UnitQuad()
{
    return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
}

// ---- Allocator and input ----------------------------------------------------------------

TEST(LWLibAllocatorTest, BumpsWithinBlocksAndGivesLargeRequestsTheirOwn)
{
    LWLibAllocator scope;
    auto* a = static_cast<uint8_t*>(LWLibAllocator::Allocate(3));
    auto* b = static_cast<uint8_t*>(LWLibAllocator::Allocate(4));
    // Three bytes are rounded up to a four-byte word, so the next request starts 4 bytes on.
    EXPECT_EQ(b - a, 4);
    auto* large = static_cast<uint8_t*>(LWLibAllocator::Allocate(300000));
    ASSERT_EQ(scope.GetNumBlocks(), 2);
    // Blocks are measured in four-byte words: 300000 / 4 = 75000, exactly the request with no room
    // to spare.
    EXPECT_EQ(scope.GetBlockWords(1), 75000u);
    auto* small = static_cast<uint8_t*>(LWLibAllocator::Allocate(8));
    // The large block doesn't become the current one. Small requests go on in the first block, at
    // 4 + 4 = 8 bytes past its start.
    EXPECT_EQ(small - a, 8);
    EXPECT_NE(large, nullptr);
    EXPECT_EQ(LWLibAllocator::GetInstance(), &scope);
}

TEST(LWLibAllocatorTest, OneScopeAtATime)
{
    {
        // No scope is open here, so the request gives null and one report. The capture has its own
        // block to keep that report out of the count taken below.
        TestSupport::ReportCapture capture;
        EXPECT_EQ(LWLibAllocator::Allocate(4), nullptr);
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].condition, "LWLibAllocator::GetInstance()");
    }
    TestSupport::ReportCapture capture;
    {
        LWLibAllocator first;
        {
            // The second scope takes over, so the first no longer is the
            // instance when it ends.
            LWLibAllocator second;
            EXPECT_EQ(LWLibAllocator::GetInstance(), &second);
        }
        // The end of the second scope clears the instance and doesn't hand it back to the first,
        // so nesting scopes leaves the outer one unusable.
        EXPECT_EQ(LWLibAllocator::GetInstance(), nullptr);
    }
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 2u);
    // The reports come in order of events: the second constructor finds an instance already set,
    // then the first destructor finds that it is no longer the instance.
    EXPECT_EQ(reports[0].condition, "m_instance == 0");
    EXPECT_EQ(reports[1].condition, "m_instance == this");
}

TEST(LwoInputTest, ReadsIndicesAndTextsAndStopsAtTheEnd)
{
    LWLibAllocator scope;
    // An index takes two bytes unless the first is 0xFF. Then it takes four, and the last three
    // hold the value. So FF 01 02 03 is 0x010203, and 01 02 is 1 * 256 + 2 = 258.
    const uint8_t vx[] = {0xFF, 0x01, 0x02, 0x03, 0x01, 0x02};
    LwoInput input(vx, sizeof(vx));
    EXPECT_EQ(input.VX(), 0x010203u);
    EXPECT_EQ(input.VX(), 258u);
    EXPECT_EQ(input.GetPosition(), 6u);
    // A read with too few bytes left yields zero and leaves the position where it was.
    EXPECT_EQ(input.U4(), 0u);
    EXPECT_EQ(input.GetPosition(), 6u);

    const struct
    {
        const char* bytes;
        size_t size;
        const char* text;
        // A text occupies its characters plus a terminator, padded to an even length: "abcde"
        // takes 5 + 1 = 6 bytes, "abcd" takes 5 and a pad byte, and the empty text takes 2.
        // Without a terminator the text ends where the input does, with no padding counted.
        uint64_t consumed;
    } texts[] = {
        {"abcde\0X", 7, "abcde", 6},
        {"abcd\0\0X", 7, "abcd", 6},
        {"\0\0X", 3, "", 2},
        {"abc", 3, "abc", 3},
    };
    for (const auto& c : texts)
    {
        SCOPED_TRACE(c.text);
        LwoInput text(reinterpret_cast<const uint8_t*>(c.bytes), c.size);
        EXPECT_STREQ(text.S0(), c.text);
        EXPECT_EQ(text.GetPosition(), c.consumed);
    }

    std::vector<uint8_t> longText(3000, 'a');
    longText.push_back(0);
    longText.push_back(0);
    LwoInput cut(longText.data(), longText.size());
    // The kept text is cut at kMaxText, but the position moves past the whole stored text, 3000 +
    // 1 + 1 = 3002 bytes. Otherwise the next read would begin in the middle of it.
    EXPECT_EQ(std::strlen(cut.S0()), LwoInput::kMaxText);
    EXPECT_EQ(cut.GetPosition(), longText.size());
}

// ---- Geometry ---------------------------------------------------------------------------

TEST_F(LwoReaderTest, WithoutLayerChunkOneUnnamedLayer)
{
    LwoWriter w;
    w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2, 3}});
    ASSERT_TRUE(Read(w.Finish()));
    EXPECT_EQ(m_object->layerCount, 1);
    const LwoLayer& layer = Layer();
    EXPECT_EQ(layer.next, nullptr);
    EXPECT_EQ(layer.number, 0);
    // The implied layer has parent 0, unlike a layer chunk that leaves its parent out, which gets
    // -1.
    EXPECT_EQ(layer.parent, 0);
    EXPECT_EQ(layer.name, nullptr);
    EXPECT_EQ(layer.points.count, 4);
    EXPECT_EQ(g_releases > 0, true);
}

TEST_F(LwoReaderTest, LayersTakeNumbersNamesAndParents)
{
    LwoWriter w;
    // "Body" is written without a parent field and reads as -1. "Arm" names its parent by layer
    // number, 3, and not by its place in the list.
    w.Layer(3, "Body", false).Points({{0, 0, 0}}).Layer(4, "Arm", true, 3).Points({{1, 0, 0}, {2, 0, 0}});
    ASSERT_TRUE(Read(w.Finish()));
    EXPECT_EQ(m_object->layerCount, 2);
    EXPECT_EQ(Layer(0).number, 3);
    EXPECT_STREQ(Layer(0).name, "Body");
    EXPECT_EQ(Layer(0).parent, -1);
    EXPECT_EQ(Layer(1).number, 4);
    EXPECT_EQ(Layer(1).parent, 3);
    EXPECT_EQ(Layer(1).points.count, 2);
}

TEST_F(LwoReaderTest, CountWordKeepsItsFlags)
{
    LwoWriter w;
    // The count and the flags share one 16-bit word. Here 0x8003 comes apart into 3 corners and
    // flags 0x8000; taken whole, it would ask for 32771 corners.
    w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}, 0x8000);
    ASSERT_TRUE(Read(w.Finish()));
    const LwoPolygon& polygon = Layer().polygons.polygons[0];
    EXPECT_EQ(polygon.vertexCount, 3);
    EXPECT_EQ(polygon.flags, 0x8000u);
    EXPECT_EQ(polygon.type, LwoId('F', 'A', 'C', 'E'));
}

TEST_F(LwoReaderTest, BoundingBoxKeptOrRecomputed)
{
    // The box holds the three minimums, then the three maximums. A stored box is kept even if it
    // is looser than the points, but one of all zeros counts as absent and is computed: x from -1
    // to 1, y from 0 to 2, z from 0 to 3.
    const struct
    {
        std::array<float, 6> stored;
        std::array<float, 6> expected;
    } cases[] = {
        {{-5, -5, -5, 5, 5, 5}, {-5, -5, -5, 5, 5, 5}},
        {{0, 0, 0, 0, 0, 0}, {-1, 0, 0, 1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        LwoWriter w;
        w.Points({{-1, 0, 3}, {1, 2, 0}}).BoundingBox(c.stored);
        ASSERT_TRUE(Read(w.Finish()));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Layer().boundingBox[i], c.expected[static_cast<size_t>(i)]) << i;
    }
}

TEST_F(LwoReaderTest, QuadNormalFromFirstSecondAndLastCorner)
{
    LwoWriter w;
    // The edges from corner 0 to corner 1, (1, 0, 0), and from corner 0 to corner 3, (0, 1, 0),
    // have the cross product (0, 0, 1). The second polygon has two corners and so no plane.
    w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2, 3}, {0, 1}});
    ASSERT_TRUE(Read(w.Finish()));
    const LwoPolygon& quad = Layer().polygons.polygons[0];
    EXPECT_FLOAT_EQ(quad.normal[0], 0.0f);
    EXPECT_FLOAT_EQ(quad.normal[1], 0.0f);
    EXPECT_FLOAT_EQ(quad.normal[2], 1.0f);
    // Corners start with the polygon's normal; a line keeps a zero one.
    EXPECT_FLOAT_EQ(quad.vertices[2].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(Layer().polygons.polygons[1].normal[2], 0.0f);
}

TEST_F(LwoReaderTest, TwoPolygonChunksNumberOnAndTagWithTheirOwnOffset)
{
    LwoWriter w;
    // Point and polygon numbers in a chunk count from the start of the latest points or polygon
    // chunk. The second tag chunk's polygon 0 is therefore polygon 0 + 2 = 2 of the layer, and the
    // patch's point 0 is point 0 + 4 = 4. The smoothing group 7 is kept as a plain number: it
    // isn't an index into the two tags.
    w.Tags({"Red", "Blue"})
        .Points(UnitQuad())
        .Polygons("FACE", {{0, 1, 2}, {0, 2, 3}})
        .PolygonTags("SURF", {{0, 1}})
        .Points({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}})
        .Polygons("PTCH", {{0, 1, 2}})
        .PolygonTags("SURF", {{0, 1}})
        .PolygonTags("SMGP", {{0, 7}});
    ASSERT_TRUE(Read(w.Finish()));
    const LwoPolygonList& list = Layer().polygons;
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.offset, 2);
    EXPECT_EQ(list.type, LwoId('P', 'T', 'C', 'H'));
    // Blocks are most recent first.
    ASSERT_NE(list.blocks, nullptr);
    EXPECT_EQ(list.blocks->firstPolygon, 2);
    EXPECT_EQ(list.blocks->type, LwoId('P', 'T', 'C', 'H'));
    ASSERT_NE(list.blocks->next, nullptr);
    EXPECT_EQ(list.blocks->next->firstPolygon, 0);
    EXPECT_EQ(list.blocks->next->polygonCount, 2);
    EXPECT_EQ(list.blocks->next->next, nullptr);
    // The second chunk's indices are past the first chunk's points.
    EXPECT_EQ(list.polygons[2].vertices[0].index, 4);
    EXPECT_EQ(list.polygons[0].vertices[2].index, 2);
    EXPECT_EQ(list.polygons[1].vertices[2].index, 3);
    EXPECT_STREQ(list.polygons[0].surface->name, "ball.Blue");
    // Polygon 1 has no tag entry of its own, so it falls back to tag 0, "Red".
    EXPECT_STREQ(list.polygons[1].surface->name, "ball.Red");
    EXPECT_STREQ(list.polygons[2].surface->name, "ball.Blue");
    EXPECT_EQ(list.polygons[2].smoothingGroup, 7);
    EXPECT_EQ(list.polygons[2].type, LwoId('P', 'T', 'C', 'H'));
}

TEST_F(LwoReaderTest, UndefinedSurfaceTagGetsADefaultSurfaceNamedAfterTheFile)
{
    LwoWriter w;
    w.Tags({"Default", "Chrome"}).Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}, {0, 2, 3}});
    w.PolygonTags("SURF", {{0, 0}, {1, 1}});
    w.Begin("SURF").S0("Chrome").S0("").BeginSub("COLR").F4(1).F4(0).F4(0).VX(0).End().End();
    ASSERT_TRUE(Read(w.Finish()));
    // The count includes the surface made for "Default". It is appended after those read from the
    // file, which is why it is chrome.next.
    ASSERT_EQ(m_object->surfaceCount, 2);
    const LwoSurface& chrome = *m_object->surfaces;
    const LwoSurface& made = *chrome.next;
    EXPECT_STREQ(chrome.name, "ball.Chrome");
    EXPECT_STREQ(made.name, "ball.Default");
    EXPECT_EQ(Layer().polygons.polygons[0].surface, &made);
    EXPECT_EQ(Layer().polygons.polygons[1].surface, &chrome);
    EXPECT_FLOAT_EQ(chrome.colour[0], 1.0f);
    // A surface of COLR alone keeps every other default; so does the made one.
    for (const LwoSurface* s : {&chrome, &made})
    {
        EXPECT_EQ(s->diffuse.value, 1.0f);
        EXPECT_EQ(s->glossiness.value, 0.4f);
        EXPECT_EQ(s->bump.value, 1.0f);
        EXPECT_EQ(s->refractionIndex.value, 1.0f);
        EXPECT_EQ(s->sidedness, 1);
    }
    EXPECT_EQ(made.colour[1], 0.78431f);
}

// Of two surfaces of one name the last is used; two tags of one text share
// the one default surface made for them, in every layer.
TEST_F(LwoReaderTest, TagsFindTheLastSurfaceOfTheirName)
{
    LwoWriter w;
    w.Tags({"A", "B", "B"}).Layer(0, "First").Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}});
    w.PolygonTags("SURF", {{0, 0}, {1, 1}, {2, 2}});
    w.Layer(1, "Second").Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{0, 2}});
    w.Begin("SURF").S0("A").S0("").BeginSub("SIDE").U2(1).End().End();
    w.Begin("SURF").S0("A").S0("").BeginSub("SIDE").U2(3).End().End();
    ASSERT_TRUE(Read(w.Finish()));
    // Two surfaces named "A" from the file and one made for "B". Making one for each "B" tag would
    // give four.
    ASSERT_EQ(m_object->surfaceCount, 3);
    const LwoPolygon* first = Layer(0).polygons.polygons;
    EXPECT_EQ(first[0].surface, m_object->surfaces->next);
    EXPECT_EQ(first[0].surface->sidedness, 3);
    EXPECT_STREQ(first[1].surface->name, "ball.B");
    EXPECT_EQ(first[1].surface, first[2].surface);
    EXPECT_EQ(Layer(1).polygons.polygons[0].surface, first[1].surface);
}

TEST_F(LwoReaderTest, SmoothingAddsNeighboursWithinTheAngle)
{
    // Two triangles folded by 90 degrees along the edge 0-1.
    LwoWriter w;
    // The first triangle lies in the xy plane with normal +z. The second, 0-3-1, has edges (0, 0,
    // 1) and (1, 0, 0) and so normal +y.
    w.Tags({"S"}).Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    w.Polygons("FACE", {{0, 1, 2}, {0, 3, 1}});
    for (const float angle : {1.0f, 2.0f})
    {
        // Starts from a copy of the shared geometry, so the two files differ in the smoothing
        // angle alone.
        LwoWriter file = w;
        file.Begin("SURF").S0("S").S0("").BeginSub("SMAN").F4(angle).End().End();
        ASSERT_TRUE(Read(file.Finish()));
        const float* normal = Layer().polygons.polygons[0].vertices[0].normal;
        // The normals are 90 degrees apart, about 1.5708 radians. A limit of 1.0 leaves the corner
        // with its own +z, while 2.0 adds the neighbour: (0, 0, 1) + (0, 1, 0) scaled to unit
        // length is (0, 0.7071, 0.7071).
        if (angle < 1.5707f)
        {
            EXPECT_FLOAT_EQ(normal[2], 1.0f);
        }
        else
        {
            EXPECT_NEAR(normal[1], std::sqrt(0.5f), 1e-6f);
            EXPECT_NEAR(normal[2], std::sqrt(0.5f), 1e-6f);
        }
        // The point lists name both polygons.
        ASSERT_EQ(Layer().points.points[0].polygonCount, 2);
        EXPECT_EQ(Layer().points.points[0].polygons[1], 1);
    }
}

TEST_F(LwoReaderTest, VertexMapsReachPointsAndCorners)
{
    LwoWriter w;
    w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}, {0, 2, 3}});
    // The first map gives values to points 0 and 2, so point 2 uses entry 1 of the map: entry
    // numbers follow the order in the file, not the point numbers.
    w.VertexMap("TXUV", 2, "uv", {{0, {0.1f, 0.2f}}, {2, {0.5f, 0.6f}}});
    // The trailing 1 is a polygon number, which limits the value to one corner. Polygon 1 is
    // 0-2-3, so point 2 is its corner 1. Polygon 0 also uses point 2, but its corner must stay
    // without an entry.
    w.VertexMap("TXUV", 2, "uv", {{2, {0.9f, 0.8f}, 1}}, true);
    ASSERT_TRUE(Read(w.Finish()));
    const LwoLayer& layer = Layer();
    ASSERT_EQ(layer.vertexMapCount, 2);
    const LwoVertexMap& perPoint = *layer.vertexMaps;
    EXPECT_EQ(perPoint.perPolygon, 0);
    EXPECT_EQ(perPoint.dimension, 2);
    EXPECT_EQ(perPoint.entryCount, 2);
    ASSERT_EQ(layer.points.points[2].vertexMapCount, 1);
    EXPECT_EQ(layer.points.points[2].vertexMaps[0].vertexMap, &perPoint);
    EXPECT_EQ(layer.points.points[2].vertexMaps[0].entryIndex, 1);
    EXPECT_EQ(layer.points.points[1].vertexMapCount, 0);
    // The corner map lands on the corner of polygon 1 at point 2.
    const LwoPolygon& second = layer.polygons.polygons[1];
    EXPECT_EQ(second.vertices[0].vertexMapCount, 0);
    ASSERT_EQ(second.vertices[1].vertexMapCount, 1);
    EXPECT_EQ(second.vertices[1].vertexMaps[0].vertexMap, perPoint.next);
    EXPECT_FLOAT_EQ(perPoint.next->values[0], 0.9f);
    EXPECT_EQ(layer.polygons.polygons[0].vertices[2].vertexMapCount, 0);
}

// ---- Hostile files ----------------------------------------------------------------------

TEST_F(LwoReaderTest, IndicesOutsideTheLayerFailTheFile)
{
    // In most cases one index is just past its range, such as point 4 of a quad or tag 1 of one
    // tag. The two second-chunk cases stay below the layer's total or near it, but must fail
    // because indices count from the latest points chunk: with one point there, local index 1
    // means 4 + 1 = 5 of only five points. The last two cases end a chunk in the middle of an
    // entry.
    const struct
    {
        const char* name;
        void (*write)(LwoWriter&);
    } cases[] = {
        {"polygon point", [](LwoWriter& w) { w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 4}}); }},
        {"polygon before points", [](LwoWriter& w) { w.Polygons("FACE", {{0, 1, 2}}); }},
        {"point of an empty second chunk",
         [](LwoWriter& w) { w.Points(UnitQuad()).Points({}).Polygons("FACE", {{0, 1, 2}}); }},
        {"second chunk's point",
         [](LwoWriter& w) { w.Points(UnitQuad()).Points({{0, 0, 0}}).Polygons("FACE", {{0, 1, 2}}); }},
        {"tag polygon",
         [](LwoWriter& w) {
             w.Tags({"A"}).Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{1, 0}});
         }},
        {"surface tag",
         [](LwoWriter& w) {
             w.Tags({"A"}).Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{0, 1}});
         }},
        {"part tag",
         [](LwoWriter& w) {
             w.Tags({"A"}).Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("PART", {{0, 1}});
         }},
        {"surface tag without tags",
         [](LwoWriter& w) { w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{0, 0}}); }},
        {"map point", [](LwoWriter& w) { w.Points(UnitQuad()).VertexMap("WGHT", 1, "w", {{4, {1.0f}}}); }},
        {"map polygon",
         [](LwoWriter& w) {
             w.Points(UnitQuad()).Polygons("FACE", {{0, 1, 2}}).VertexMap("TXUV", 2, "uv", {{0, {0, 0}, 1}}, true);
         }},
        {"map entry cut",
         [](LwoWriter& w) {
             w.Points(UnitQuad()).Begin("VMAP").Id("TXUV").U2(2).S0("uv").VX(0).F4(1).End();
         }},
        {"polygon cut", [](LwoWriter& w) { w.Points(UnitQuad()).Begin("POLS").Id("FACE").U2(3).VX(0).End(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LwoWriter w;
        c.write(w);
        TestSupport::ReportCapture capture;
        // One bad index fails the whole file: no partial object is returned, and a single report
        // names the file.
        EXPECT_FALSE(Read(w.Finish()));
        EXPECT_EQ(m_object, nullptr);
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].text.find("Error: LightWave object c:\\objects\\ball.lwo is damaged"), std::string::npos)
            << reports[0].text;
    }
}

TEST_F(LwoReaderTest, NotAnObjectOrNoBytesFails)
{
    TestSupport::ReportCapture capture;
    // Twelve bytes make a complete form header, but of type LWOB and not LWO2. The next input ends
    // inside the first identifier. Each failure gives one report.
    EXPECT_FALSE(Read({'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'}));
    EXPECT_FALSE(Read({'F', 'O', 'R'}));
    EXPECT_EQ(capture.Take().size(), 2u);
    // With no callback there is no way to get bytes, so the load must fail and leave the object
    // null.
    LWFileCallback = nullptr;
    EXPECT_FALSE(LoadLWO2Object("x.lwo", &m_object));
    EXPECT_EQ(m_object, nullptr);
}

TEST_F(LwoReaderTest, SizesPastTheEndAreBoundedByTheBytesLeft)
{
    LwoWriter w;
    w.Points(UnitQuad());
    std::vector<uint8_t> file = w.Finish();
    // The points chunk claims four gigabytes less a little.
    file[16] = 0xFF;
    // The form header takes 12 bytes and the chunk's identifier 4, so bytes 16 to 19 are its
    // big-endian size, now 0xFFFFFFF0. The point count must come from the 48 bytes really there,
    // 48 / 12 = 4, and not from the claimed size.
    file[17] = 0xFF;
    file[18] = 0xFF;
    file[19] = 0xF0;
    ASSERT_TRUE(Read(file));
    EXPECT_EQ(Layer().points.count, 4);
    // Only the first block of the scope was needed.
    EXPECT_EQ(m_scope.GetNumBlocks(), 1);
}

// A file of many small chunks takes memory in proportion to its size: the
// point, polygon and tag arrays grow geometrically instead of being copied
// whole for every chunk (the scope frees nothing until it ends).
TEST_F(LwoReaderTest, ManySmallChunksTakeMemoryInProportion)
{
    const int chunks = 2000;
    LwoWriter w;
    for (int i = 0; i < chunks; ++i)
    {
        // Tag indices also count from the latest tags chunk. Tag 0 in round i is thus "T" followed
        // by i, and the last polygon ends up with "ball.T1999".
        w.Begin("TAGS").S0("T" + std::to_string(i)).End();
        w.Points({{float(i), 0, 0}, {float(i), 1, 0}, {float(i), 0, 1}});
        w.Polygons("FACE", {{0, 1, 2}}).PolygonTags("SURF", {{0, 0}});
    }
    ASSERT_TRUE(Read(w.Finish()));
    const LwoLayer& layer = Layer();
    ASSERT_EQ(layer.points.count, 3 * chunks);
    ASSERT_EQ(layer.polygons.count, chunks);
    ASSERT_EQ(m_object->tags.count, chunks);
    // The last polygon names the last chunk's points, the first keeps its own.
    EXPECT_EQ(layer.polygons.polygons[chunks - 1].vertices[2].index, 3 * chunks - 1);
    EXPECT_EQ(layer.polygons.polygons[0].vertices[1].index, 1);
    // Each round adds three points, 6000 in all. Number 5998 is the middle one of the last round,
    // the one with y = 1.
    EXPECT_EQ(layer.points.points[3 * chunks - 2].position[1], 1.0f);
    EXPECT_STREQ(layer.polygons.polygons[chunks - 1].surface->name, ("ball.T" + std::to_string(chunks - 1)).c_str());
    EXPECT_STREQ(m_object->tags.tags[0], "T0");
    EXPECT_LE(m_scope.GetNumBlocks(), 8);
}

TEST_F(LwoReaderTest, EveryCutOfAFileReadsOrFailsCleanly)
{
    LwoWriter w;
    w.Tags({"A", "B"}).Layer(0, "L").Points(UnitQuad()).Polygons("FACE", {{0, 1, 2, 3}});
    w.PolygonTags("SURF", {{0, 1}}).VertexMap("RGB ", 3, "c", {{1, {1, 0, 0}}});
    w.Begin("SURF").S0("B").S0("").BeginSub("SMAN").F4(1).End().End();
    w.StillClip(1, "wood.png");
    const std::vector<uint8_t> file = w.Finish();
    TestSupport::ReportCapture capture;
    // Runs from an empty file to the whole one. The results of the cuts are ignored because a cut
    // may well leave a readable file. The read after the loop must succeed.
    for (size_t cut = 0; cut <= file.size(); ++cut)
        Read(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_TRUE(Read(file));
    EXPECT_EQ(m_object->clipCount, 1);
}

// ---- Surfaces, envelopes and clips ---------------------------------------------------------

void WriteTextureBlock(LwoWriter& w, const char* type, const std::string& ord, const char* channel,
                       bool enabled = true)
{
    // The sub-chunk named by the type is the block's header and holds the ord, channel and enabled
    // flag. Mapping, image and function data follow it as siblings inside BLOK. Other types, such
    // as GRAD, get the header and the mapping alone.
    w.BeginSub("BLOK").BeginSub(type).S0(ord).BeginSub("CHAN").Id(channel).End();
    w.BeginSub("ENAB").U2(enabled ? 1 : 0).End().End();
    w.BeginSub("TMAP").BeginSub("SIZE").F4(2).F4(3).F4(4).VX(0).End().End();
    if (std::string(type) == "IMAP")
        w.BeginSub("IMAG").VX(5).End().BeginSub("PROJ").U2(5).End().BeginSub("VMAP").S0("uvs").End();
    if (std::string(type) == "PROC")
        w.BeginSub("FUNC").S0("Grid").U1(1).U1(2).U1(3).U1(4).End();
    w.End();
}

TEST_F(LwoReaderTest, TexturesListByOrdPerChannel)
{
    LwoWriter w;
    w.Begin("SURF").S0("S").S0("");
    // The ords decide the order, not the file: 0x7F comes before 0x80 although it is written
    // later. They must compare as unsigned bytes, since 0x80 as a signed char is negative and
    // would come first. The two "\x01" image blocks would head the list if they were kept, but one
    // is disabled and the other names a channel that isn't known.
    WriteTextureBlock(w, "IMAP", "\x80", "COLR");
    WriteTextureBlock(w, "PROC", "\x7F", "COLR");
    WriteTextureBlock(w, "IMAP", "\x01", "COLR", false);
    WriteTextureBlock(w, "IMAP", "\x01", "WHAT");
    WriteTextureBlock(w, "GRAD", "\x01", "BUMP");
    w.BeginSub("BLOK").BeginSub("SHDR").S0("\x90").BeginSub("ENAB").U2(1).End().End();
    w.BeginSub("FUNC").S0("Shade").U1(9).U1(9).End().End();
    w.End();
    ASSERT_TRUE(Read(w.Finish()));
    const LwoSurface& surface = *m_object->surfaces;
    const LwoTexture* first = surface.colourTextures;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, LwoId('P', 'R', 'O', 'C'));
    EXPECT_STREQ(first->procedural.name, "Grid");
    ASSERT_EQ(first->procedural.dataSize, 4);
    // The function's data is what remains of the sub-chunk after the name and its padding.
    EXPECT_EQ(first->procedural.data[3], 4);
    EXPECT_FLOAT_EQ(first->mapping.size.value[2], 4.0f);
    const LwoTexture* second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(second->imageMap.image, 5);
    EXPECT_EQ(second->imageMap.projection, 5);
    EXPECT_STREQ(second->imageMap.uvMapName, "uvs");
    EXPECT_EQ(second->next, nullptr);
    ASSERT_NE(surface.bump.textures, nullptr);
    EXPECT_EQ(surface.bump.textures->type, LwoId('G', 'R', 'A', 'D'));
    ASSERT_EQ(surface.shaderCount, 1);
    EXPECT_STREQ(surface.shaders->name, "Shade");
    EXPECT_EQ(surface.shaders->enabled, 1);
    EXPECT_EQ(surface.shaders->dataSize, 2);
}

TEST_F(LwoReaderTest, EnvelopeKeysSortByTimeAndSpansSetShapes)
{
    LwoWriter w;
    w.Begin("ENVL").VX(1).BeginSub("TYPE").U2(2).End();
    // A span belongs to the key read just before it, even when sorting has placed that key
    // elsewhere in the list. The key at time 2 comes first in the file and ends last. The two keys
    // at time 1 keep their file order, 10 before 11.
    w.BeginSub("KEY ").F4(2).F4(20).End().BeginSub("SPAN").Id("STEP").End();
    w.BeginSub("KEY ").F4(1).F4(10).End().BeginSub("SPAN").Id("BEZ2").F4(1).F4(2).F4(3).F4(4).End();
    w.BeginSub("KEY ").F4(1).F4(11).End().BeginSub("SPAN").Id("TCB ").F4(0.5f).F4(0.25f).F4(0.125f).End();
    w.BeginSub("CHAN").S0("Noise").U2(1).U1(7).U1(8).End();
    w.End();
    ASSERT_TRUE(Read(w.Finish()));
    ASSERT_EQ(m_object->envelopeCount, 1);
    const LwoEnvelope& envelope = *m_object->envelopes;
    EXPECT_EQ(envelope.index, 1);
    EXPECT_EQ(envelope.type, 2);
    ASSERT_EQ(envelope.keyCount, 3);
    const LwoKey* k = envelope.keys;
    EXPECT_EQ(k->value, 10.0f);
    EXPECT_EQ(k->shape, 2u);
    EXPECT_EQ(k->parameters[3], 4.0f);
    k = k->next;
    EXPECT_EQ(k->value, 11.0f);
    EXPECT_EQ(k->shape, 0u);
    EXPECT_EQ(k->bias, 0.125f);
    k = k->next;
    EXPECT_EQ(k->value, 20.0f);
    EXPECT_EQ(k->shape, 4u);
    ASSERT_EQ(envelope.pluginCount, 1);
    EXPECT_STREQ(envelope.plugins->name, "Noise");
    // The 16-bit word after the name isn't part of the data, which leaves the two single bytes.
    EXPECT_EQ(envelope.plugins->dataSize, 2);
}

TEST_F(LwoReaderTest, ShortLineSetsOnlyWhatItHolds)
{
    LwoWriter w;
    // The line sub-chunk holds its flags and no size. The flags are taken, the size stays 0, and
    // the sidedness after it shows that reading resumed at the right place.
    w.Begin("SURF").S0("S").S0("").BeginSub("LINE").U2(3).End().BeginSub("SIDE").U2(3).End().End();
    ASSERT_TRUE(Read(w.Finish()));
    const LwoSurface& surface = *m_object->surfaces;
    EXPECT_EQ(surface.lineEnabled, 1);
    EXPECT_EQ(surface.lineFlags, 3);
    EXPECT_EQ(surface.lineSize, 0.0f);
    EXPECT_EQ(surface.sidedness, 3);
}

// A sub-chunk too short for its values leaves them at their defaults, and no
// read runs on into the sub-chunk after it.
TEST_F(LwoReaderTest, ShortSubChunksLeaveTheDefaults)
{
    LwoWriter w;
    w.Begin("SURF").S0("S").S0("");
    // The two bytes 0x4000 are the upper half of the float 2.0, so a value filled up with zeros
    // would show as 2.0 instead of the default 1.0. The colour below has one float of three, and
    // none of its components may change.
    w.BeginSub("DIFF").U2(0x4000).End().BeginSub("GLOS").F4(0.5f).VX(0).End();
    w.BeginSub("COLR").F4(0.25f).End().BeginSub("SIDE").End();
    // A text without its terminator ends with its sub-chunk.
    w.BeginSub("NORM").U1('a').U1('b').End().BeginSub("SMAN").F4(1.0f).End();
    w.BeginSub("BLOK").BeginSub("IMAP").S0("\x80").BeginSub("CHAN").Id("COLR").End();
    w.BeginSub("OPAC").U2(0).End().End();
    // The three floats are there but the envelope index after them isn't, so the whole size stays
    // at its default.
    w.BeginSub("TMAP").BeginSub("SIZE").F4(2).F4(3).F4(4).End().End();
    w.BeginSub("IMAG").End().BeginSub("PROJ").U2(5).End().End();
    w.End();
    // A key with a time and no value isn't added. The span after it then has no key to act on, and
    // the next key must not inherit its step shape.
    w.Begin("ENVL").VX(1).BeginSub("KEY ").F4(2).End().BeginSub("SPAN").Id("STEP").End();
    w.BeginSub("KEY ").F4(1).F4(10).End().BeginSub("TYPE").U1(3).End().End();
    w.Begin("CLIP").U4(7).BeginSub("STIL").S0("a.png").End();
    // Gamma lacks its envelope index and the time its third float, so both keep their defaults.
    // The negative flag after them is complete and must still be read.
    w.BeginSub("GAMM").F4(2.2f).End().BeginSub("TIME").F4(1).F4(2).End().BeginSub("NEGA").U2(1).End().End();
    ASSERT_TRUE(Read(w.Finish()));

    const LwoSurface& surface = *m_object->surfaces;
    EXPECT_EQ(surface.diffuse.value, 1.0f);
    EXPECT_EQ(surface.glossiness.value, 0.5f);
    EXPECT_EQ(surface.colour[0], 0.78431f);
    EXPECT_EQ(surface.sidedness, 1);
    EXPECT_STREQ(surface.normalMapName, "ab");
    EXPECT_EQ(surface.maxSmoothingAngle, 1.0f);
    const LwoTexture* texture = surface.colourTextures;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->opacity, 1.0f);
    EXPECT_EQ(texture->mapping.size.value[0], 1.0f);
    EXPECT_EQ(texture->imageMap.image, 0);
    EXPECT_EQ(texture->imageMap.projection, 5);

    const LwoEnvelope& envelope = *m_object->envelopes;
    ASSERT_EQ(envelope.keyCount, 1);
    EXPECT_EQ(envelope.keys->value, 10.0f);
    EXPECT_EQ(envelope.keys->shape, 0u);
    EXPECT_EQ(envelope.type, 0);

    const LwoClip& clip = *m_object->clips;
    EXPECT_STREQ(clip.fileName, "a.png");
    EXPECT_EQ(clip.gamma.value, 1.0f);
    EXPECT_EQ(clip.startTime, 0.0f);
    EXPECT_EQ(clip.negative, 1);
}

// A surface whose node data has an image node "Img" connected to the input
// named `input`, in an object that already has three clips.
std::vector<uint8_t> NodeFile(const std::string& input)
{
    LwoWriter w;
    // The file's own clips have the indices 1 to 3. The one embedded in the node below is
    // therefore the fourth in the list.
    w.StillClip(1, "a.png").StillClip(2, "b.png").StillClip(3, "c.png");
    w.Begin("SURF").S0("S").S0("").BeginSub("NODS").BeginSub("NNDS");
    w.BeginSub("NSRV").S0("Image").End();
    w.BeginSub("NTAG").BeginSub("NRNM").S0("Image").End().BeginSub("NNME").S0("Img").End();
    w.BeginSub("NDTA").BeginSub("IPIX").U4(0).End().BeginSub("IUVI").S0("uv").End();
    w.BeginSub("IIMG").BeginSub("CLIP").U4(0).BeginSub("STIL").S0("normal.png").End().End().End();
    w.End().End();
    w.End();
    // A connection is made by names: the node "Surface" takes into the given input the "Color"
    // output of "Img". The last name has to match the node's NNME text above, or the image would
    // have no connection.
    w.BeginSub("NCON").BeginSub("INME").S0("Surface").End().BeginSub("IINM").S0(input).End();
    w.BeginSub("IINN").S0("Img").End().BeginSub("IONM").S0("Color").End().End();
    w.End().End();
    return w.Finish();
}

TEST_F(LwoReaderTest, NodeImageConnectedToNormalBecomesANormalTexture)
{
    const struct
    {
        const char* input;
        bool normal;
    } cases[] = {{"Normal", true}, {"nORMAL", true}, {"Color", false}};
    // The input name is matched without regard to case. Connected to "Color", the embedded clip is
    // still added, but no normal texture is made.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(Read(NodeFile(c.input)));
        ASSERT_EQ(m_object->clipCount, 4);
        const LwoClip* clip = m_object->clips->next->next->next;
        // The embedded clip is stored with index 0 but gets 10003, clear of the file's own 1 to 3.
        // The normal texture must refer to it by that new index.
        EXPECT_EQ(clip->index, 10003);
        EXPECT_STREQ(clip->fileName, "normal.png");
        const LwoTexture* normal = m_object->surfaces->normalTextures;
        ASSERT_EQ(normal != nullptr, c.normal);
        if (normal)
        {
            EXPECT_EQ(normal->imageMap.image, 10003);
            EXPECT_EQ(normal->channel, LwoId('N', 'R', 'M', 'L'));
            EXPECT_STREQ(normal->imageMap.uvMapName, "uv");
        }
    }
}

// Node data nests as deep as a surface's bytes allow; the reader goes down
// a bounded number of levels and reads on after them.
TEST_F(LwoReaderTest, DeeplyNestedNodeDataIsReadSafely)
{
    LwoWriter w;
    w.Begin("SURF").S0("S").S0("").BeginSub("NODS").BeginSub("NNDS");
    w.BeginSub("NSRV").S0("Image").End().BeginSub("NTAG").BeginSub("NNME").S0("Img").End();
    // Each level costs a 6-byte header, so the nest takes 60000 bytes and still fits the 16-bit
    // size of the sub-chunks around it. A much larger depth would not.
    const int depth = 10000;
    for (int i = 0; i < depth; ++i)
        w.BeginSub("NDTA");
    for (int i = 0; i < depth; ++i)
        w.End();
    // Closes the tag, the node list and the node data. The sidedness comes after them, so its
    // value shows that the reader skipped the levels it didn't enter and went on at the right
    // byte.
    w.End().End().End().BeginSub("SIDE").U2(3).End().End();
    const std::vector<uint8_t> file = w.Finish();

    // On a thread with a small stack, as object loads may run.
    struct Job
    {
        // The type is the test's own class and not the fixture, because Read is protected and can
        // be called here only through the derived type.
        decltype(this) test;
        const std::vector<uint8_t>* file;
        bool read;
    } job{this, &file, false};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // With 256 KB for 10000 levels there would be about 26 bytes a level, less than a call needs.
    // Recursion without a bound would overflow this stack.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                      Job& j = *static_cast<Job*>(data);
                      // The allocator scope was opened on the test's thread and the load on this
                      // one allocates from it, so the current scope has to be visible across
                      // threads.
                      j.read = j.test->Read(*j.file);
                      return nullptr;
                  },
                  &job),
              0);
    // The job lives on this function's stack and its result is written by the thread, so the join
    // must come before either is used or goes away.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_TRUE(job.read);
    EXPECT_EQ(m_object->surfaces->sidedness, 3);
}

TEST_F(LwoReaderTest, ClipsKeepTheirSourceAndAdjustments)
{
    LwoWriter w;
    // The sequence holds two single bytes, the digit count first, then three 16-bit values and two
    // texts. The second text is kept as the suffix, apart from the file name.
    w.Begin("CLIP").U4(7).BeginSub("ISEQ").U1(3).U1(1).U2(1).U2(2).U2(3).S0("frame").S0(".png").End();
    // Here gamma has its envelope index and is taken. Contrast isn't in the file and keeps its
    // default of 1.
    w.BeginSub("GAMM").F4(2.2f).VX(0).End().BeginSub("IFLT").S0("Blur").U2(0).End().End();
    ASSERT_TRUE(Read(w.Finish()));
    const LwoClip& clip = *m_object->clips;
    EXPECT_EQ(clip.index, 7);
    EXPECT_EQ(clip.type, LwoId('I', 'S', 'E', 'Q'));
    EXPECT_EQ(clip.digits, 3);
    EXPECT_EQ(clip.sequenceValues[2], 3);
    EXPECT_STREQ(clip.fileName, "frame");
    EXPECT_STREQ(clip.suffix, ".png");
    EXPECT_FLOAT_EQ(clip.gamma.value, 2.2f);
    EXPECT_EQ(clip.contrast.value, 1.0f);
    EXPECT_EQ(clip.imageFilterCount, 1);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource::Test
