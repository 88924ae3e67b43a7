/*
 * Gives LwoBuilder small particle arrays and checks the bytes it writes, then has the LightWave
 * reader parse a saved frame. The U4, F4 and Id helpers decode big-endian values at fixed offsets,
 * so a change to the layout of one chunk shifts the offsets of those after it. The Buffer tests
 * drive the chunk stack directly, where every BeginChunk must be matched by an EndChunk. The
 * reading test goes through the global LWFileCallback, which serves whatever g_bytes points to.
 */
#include "Resource/LightWave/LwoBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Resource/LightWave/LWLibAllocator.h"
#include "Resource/LightWave/LwoReader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// Particle frames as LWO2 point clouds: the chunk layout byte by byte, and
// the object reader opening what the builder wrote.

namespace Halvenmark::HalvenmarkResource {
namespace {

// LWFileCallback is a plain function with no context argument, so the buffer reaches it through
// this global. It must outlive the load, and while it is null no file is served.
const std::vector<uint8_t>* g_bytes = nullptr;

bool FileFromMemory(const char*, int32_t request, void** data, uint64_t* size)
{
    // Nothing is freed on release, because the vector behind g_bytes owns the storage that the
    // read request handed out.
    if (request == kLwoReleaseFile)
        return true;
    if (request != kLwoReadFile || !g_bytes)
        return false;
    *data = const_cast<uint8_t*>(g_bytes->data());
    *size = g_bytes->size();
    return true;
}

uint32_t U4(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before the shift, so a high bit in the first byte does not run into the
    // sign of an int. The bytes 00 00 00 14 give 20.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
float F4(const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t bits = U4(b, at);
    float value;
    // The bits are copied, not read through a cast pointer, which would break the aliasing rules.
    // The bytes 3F 80 00 00 give 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
std::string Id(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

TEST(LwoBuilderTest, AFrameWithNoLiveParticleKeepsEveryChunkEmpty)
{
    // The fourth float of each particle decides whether it is live: 0 and -1 both leave it out.
    const float positions[] = {1, 2, 3, 0.0f, 4, 5, 6, -1.0f};
    const uint16_t colours[8] = {};
    LwoBuilder builder;
    EXPECT_TRUE(builder.AddParticleLayer(positions, colours, 2, 0));
    builder.Finish();
    const std::vector<uint8_t>& b = builder.GetBytes();
    // The FORM header with its type, then LAYR, PNTS, BBOX, POLS and VMAP, each with its 8-byte
    // header: 122 bytes in all. The FORM size leaves out its own first 8, so it is 114.
    ASSERT_EQ(b.size(), 12u + 28u + 8u + 32u + 12u + 30u);
    EXPECT_EQ(Id(b, 0), "FORM");
    EXPECT_EQ(U4(b, 4), b.size() - 8);
    EXPECT_EQ(Id(b, 8), "LWO2");
    // "LAYR": 20 data bytes, the empty name as two zeros, parent 0xFFFF.
    EXPECT_EQ(Id(b, 12), "LAYR");
    EXPECT_EQ(U4(b, 16), 20u);
    EXPECT_EQ(b[32], 0);
    EXPECT_EQ(b[33], 0);
    EXPECT_EQ(b[38], 0xFF);
    EXPECT_EQ(b[39], 0xFF);
    EXPECT_EQ(Id(b, 40), "PNTS");
    EXPECT_EQ(U4(b, 44), 0u);
    EXPECT_EQ(Id(b, 48), "BBOX");
    EXPECT_EQ(U4(b, 52), 24u);
    for (int i = 0; i < 3; ++i)
    {
        // The bounds start inside out, minimum at the largest float and maximum at its negative,
        // so that any first point replaces both. With no live particle they are written like that.
        EXPECT_EQ(F4(b, 56 + i * 4), std::numeric_limits<float>::max());
        EXPECT_EQ(F4(b, 68 + i * 4), -std::numeric_limits<float>::max());
    }
    EXPECT_EQ(Id(b, 80), "POLS");
    EXPECT_EQ(U4(b, 84), 4u);
    EXPECT_EQ(Id(b, 88), "FACE");
    // "VMAP": type, dimension and the 15-character name in 16 bytes, no pad.
    EXPECT_EQ(Id(b, 92), "VMAP");
    EXPECT_EQ(U4(b, 96), 22u);
    EXPECT_EQ(Id(b, 100), "RGB ");
    // The name starts after the 4-byte type and the 2-byte dimension, at 100 + 6. Its 15
    // characters end at 120, so byte 121 is the terminator, and 4 + 2 + 16 makes the size of 22.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 106), "ParticleColours");
    EXPECT_EQ(b[121], 0);
}

TEST(LwoBuilderTest, PointIndicesAndColoursAreWrittenAsTheFormatWants)
{
    LwoBuilder::Buffer buffer;
    // 0xFEFF is the largest index that fits in two bytes, since a first byte of 0xFF marks the
    // four-byte form. 70000 is 0x11170, written as FF 01 11 70.
    buffer.WriteVX(0xFEFF);
    buffer.WriteVX(70000);
    EXPECT_EQ(buffer.m_bytes, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0x01, 0x11, 0x70}));

    // Colours on a 0..255 scale: 510 clamps to 1, 128 is 128/255.
    const float positions[] = {0, 0, 0, 1.0f};
    const uint16_t colours[] = {510, 0, 128, 255};
    LwoBuilder builder;
    builder.AddParticleLayer(positions, colours, 1, 0);
    builder.Finish();
    const std::vector<uint8_t>& b = builder.GetBytes();
    ASSERT_GE(b.size(), 14u);
    // The last entry: point 0, then red, green and blue.
    EXPECT_EQ(b[b.size() - 14], 0);
    EXPECT_EQ(b[b.size() - 13], 0);
    EXPECT_EQ(F4(b, b.size() - 12), 1.0f);
    EXPECT_EQ(F4(b, b.size() - 8), 0.0f);
    // Blue is the last value in the file: the fourth colour component, 255 here, is not written.
    EXPECT_FLOAT_EQ(F4(b, b.size() - 4), 128.0f / 255.0f);

    // Closing with nothing open is reported and changes nothing.
    TestSupport::ReportCapture reports;
    LwoBuilder::Buffer lone;
    lone.EndChunk();
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "m_chunkStack.size() > 0");
    EXPECT_EQ(taken[0].text, "LwoBuilder");
    EXPECT_TRUE(lone.m_bytes.empty());
}

// Chunk sizes are patched when a chunk closes: 4-byte sizes for chunks,
// 2-byte ones for sub-chunks, an odd size padded by a byte it does not
// count, and texts padded to an even length.
TEST(LwoBuilderTest, ChunksAndTextsTakeTheirSizesAndPads)
{
    const struct
    {
        const char* name;
        void (*write)(LwoBuilder::Buffer&);
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty text", [](LwoBuilder::Buffer& b) { b.WriteS0(""); }, {0, 0}},
        {"absent text", [](LwoBuilder::Buffer& b) { b.WriteS0(nullptr); }, {0, 0}},
        {"odd text", [](LwoBuilder::Buffer& b) { b.WriteS0("a"); }, {'a', 0}},
        {"even text", [](LwoBuilder::Buffer& b) { b.WriteS0("ab"); }, {'a', 'b', 0, 0}},
        {"index 0xFF00", [](LwoBuilder::Buffer& b) { b.WriteVX(0xFF00); }, {0xFF, 0x00, 0xFF, 0x00}},
        {"odd chunk",
         [](LwoBuilder::Buffer& b) {
             b.BeginChunk(LwoBuilder::Id("ABCD"));
             b.WriteS0("a");
             b.m_bytes.push_back(7);
             b.EndChunk();
         },
         {'A', 'B', 'C', 'D', 0, 0, 0, 3, 'a', 0, 7, 0}},
        {"sub-chunk in a chunk",
         [](LwoBuilder::Buffer& b) {
             b.BeginChunk(LwoBuilder::Id("FORM"));
             // The inner chunk closes first, so the outer size counts its whole length: 4 bytes of
             // id, 2 of size and 2 of data make 8.
             b.BeginChunk(LwoBuilder::Id("SUBC"), true);
             b.WriteU2(0x0102);
             b.EndChunk();
             b.EndChunk();
         },
         {'F', 'O', 'R', 'M', 0, 0, 0, 8, 'S', 'U', 'B', 'C', 0, 2, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture reports;
        LwoBuilder::Buffer buffer;
        c.write(buffer);
        EXPECT_EQ(buffer.m_bytes, c.bytes);
        EXPECT_TRUE(buffer.m_chunkStack.empty());
        EXPECT_EQ(reports.Count(), 0u);
    }

    // A header overwritten while its chunk was open is reported; the size is
    // patched all the same.
    TestSupport::ReportCapture reports;
    LwoBuilder::Buffer buffer;
    buffer.BeginChunk(LwoBuilder::Id("ABCD"));
    // EndChunk compares the id in the bytes with the one on its stack, and this makes them differ.
    buffer.m_bytes[0] = 'X';
    buffer.WriteU2(5);
    buffer.EndChunk();
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "checkId == stack.m_chunkId");
    EXPECT_EQ(U4(buffer.m_bytes, 4), 2u);
    EXPECT_TRUE(buffer.m_chunkStack.empty());
}

TEST(LwoBuilderTest, TheObjectReaderOpensTheLiveParticles)
{
    // The middle particle has a life of 0 and is dropped, so the third one becomes point 1 and its
    // colour the second map entry.
    const float positions[] = {1, 2, 3, 0.5f, 9, 9, 9, 0.0f, -4, 5, -6, 1.0f};
    const uint16_t colours[] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 51, 255, 255};
    LwoBuilder builder;
    builder.AddParticleLayer(positions, colours, 3, 0);
    builder.Finish();
    TestSupport::TempFolder folder;
    const std::string path = folder / "frame.lwo";
    ASSERT_TRUE(builder.Save(path));
    const std::string saved = TestSupport::TempFolder::Read(path);
    std::vector<uint8_t> bytes(saved.begin(), saved.end());
    EXPECT_EQ(bytes, builder.GetBytes());

    LWLibAllocator scope;
    g_bytes = &bytes;
    LWFileCallback = FileFromMemory;
    LwoObject* object = nullptr;
    const bool read = LoadLWO2Object("frame.lwo", &object);
    // Both globals are reset before the first assertion on the result: a failed ASSERT leaves the
    // test at once and would otherwise keep them pointing at a destroyed vector.
    LWFileCallback = nullptr;
    g_bytes = nullptr;
    ASSERT_TRUE(read);
    ASSERT_NE(object->layers, nullptr);
    const LwoLayer& layer = *object->layers;
    ASSERT_EQ(layer.points.count, 2);
    EXPECT_EQ(layer.points.points[1].position[0], -4.0f);
    EXPECT_EQ(layer.points.points[1].position[2], -6.0f);
    // Every live particle gets a polygon of its own.
    EXPECT_EQ(layer.polygons.count, 2);
    // The box stores the three minimums and then the three maximums: index 0 is the lowest x, -4,
    // and index 4 the highest y, 5.
    EXPECT_EQ(layer.boundingBox[0], -4.0f);
    EXPECT_EQ(layer.boundingBox[4], 5.0f);
    ASSERT_EQ(layer.vertexMapCount, 1);
    EXPECT_STREQ(layer.vertexMaps->name, "ParticleColours");
    EXPECT_EQ(layer.vertexMaps->dimension, 3);
    ASSERT_EQ(layer.vertexMaps->entryCount, 2);
    EXPECT_EQ(layer.vertexMaps->values[0], 1.0f);
    // Entries lie three values apart, so index 4 is the green of the second point: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(layer.vertexMaps->values[4], 0.2f);
    FreeLwoObject(object);

    // A folder that does not exist: false, and nothing is made.
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(builder.Save(folder / "missing/frame.lwo"));
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
