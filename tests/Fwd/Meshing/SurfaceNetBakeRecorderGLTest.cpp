/*
 * Drives SurfaceNetBakeRecorder from both ends: a test takes buffers from GetCaptureBuffer, fills
 * them by hand or through the mesher, and compares the frames or the baked record that come out. A
 * buffer has to be filled before the ring comes round to it, because the fifth request returns the
 * first buffer again and its contents are read by then. ReadBackAll fetches what the ring still
 * holds, so it must run before the frames or the record are complete. Each test skips itself when
 * there is no device.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/MarchingCubesMeshingNodeBake.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Meshing/SurfaceNetBakeRecorder.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/BakedSurfaceNet.h"

// The bake's read-back ring on the software rasteriser: captures come back
// in capture order whichever slot held them, only the slots used are read,
// and the frames pack into the words of a baked meshing animation.
namespace Halvenmark::Fwd {
namespace {

using SurfaceNetBakeRecorderGLTest = MeshTest::MarchingCubesFixture;

// The entry of a cell in capture k: the mask in the low byte under bits the
// read-back must drop.
uint32_t RingEntry(uint32_t capture, uint32_t cell)
{
    // Capture 1, cell 0 gives 0xA5C30025. The factor 37 shifts every cell from one capture to the
    // next, so two swapped frames already differ at cell 0.
    return 0xA5C30000u | ((capture * 37u + cell) & 0xFFu);
}

void FillCapture(Platform::Gpu::DeviceContext* context, D3D11::StructuredBuffer* buffer, uint32_t capture)
{
    // Sized from the buffer itself, so the upload with no destination box covers exactly the whole
    // buffer.
    std::vector<uint32_t> entries(buffer->m_elementCount);
    for (uint32_t cell = 0; cell < entries.size(); ++cell)
        entries[cell] = RingEntry(capture, cell);
    context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, entries.data(), 0, 0);
}

void ExpectFramesInCaptureOrder(const SurfaceNetBakeRecorder& recorder, uint32_t captures, uint32_t cells)
{
    // The size is asserted first because the loop indexes the frames. A failed assertion leaves
    // only this helper, and the calling test carries on.
    ASSERT_EQ(recorder.GetFrames().size(), captures);
    for (uint32_t k = 0; k < captures; ++k)
    {
        const std::vector<uint8_t>& frame = recorder.GetFrames()[k];
        ASSERT_EQ(frame.size(), cells);
        for (uint32_t cell = 0; cell < cells; ++cell)
            ASSERT_EQ(frame[cell], RingEntry(k, cell) & 0xFFu) << "capture " << k << " cell " << cell;
    }
}

TEST_F(SurfaceNetBakeRecorderGLTest, CapturesComeBackInCaptureOrderAndOnlyUsedSlotsAreRead)
{
    if (NoDevice())
        GTEST_SKIP();
    // Three different extents give 24 cells, so a frame has 24 bytes, one for each entry.
    const uint32_t w = 4, h = 3, d = 2, cells = w * h * d;
    struct Row
    {
        uint32_t captures;
        // Read-backs the ring forces before the final read.
        uint32_t readDuringCapture;
    };
    // With four slots, a read is forced for each capture after the fourth: 6 captures force 2 and
    // 11 force 7, while 3 or 4 force none.
    for (const Row& row : {Row{3, 0}, Row{4, 0}, Row{6, 2}, Row{11, 7}})
    {
        SCOPED_TRACE(row.captures);
        // A new recorder for each row starts the counts and the ring from nothing.
        SurfaceNetBakeRecorder recorder;
        std::vector<D3D11::StructuredBuffer*> slots;
        for (uint32_t k = 0; k < row.captures; ++k)
        {
            D3D11::StructuredBuffer* buffer = recorder.GetCaptureBuffer(w, h, d);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(buffer->m_elementCount, cells);
            FillCapture(m_context, buffer, k);
            slots.push_back(buffer);
        }
        EXPECT_EQ(recorder.GetCaptureCount(), row.captures);
        EXPECT_EQ(recorder.GetReadBackCount(), row.readDuringCapture);
        // Four buffers in turn: capture k reuses the buffer of capture k - 4.
        for (uint32_t k = 4; k < row.captures; ++k)
            EXPECT_EQ(slots[k], slots[k - 4]);
        recorder.ReadBackAll();
        // The final read adds only what was pending: 7 + 4 = 11 for the last row, and 3 for the
        // first, where the fourth slot was never used.
        EXPECT_EQ(recorder.GetReadBackCount(), row.captures);
        ExpectFramesInCaptureOrder(recorder, row.captures, cells);
        // Nothing is pending any more.
        recorder.ReadBackAll();
        EXPECT_EQ(recorder.GetFrames().size(), row.captures);
    }
}

TEST_F(SurfaceNetBakeRecorderGLTest, GridsThatDoNotFitOrChangeAreRefusedAndClearStartsAgain)
{
    if (NoDevice())
        GTEST_SKIP();
    SurfaceNetBakeRecorder recorder;
    // A packed cell has eight bits for each coordinate. A size of 257 would already need
    // coordinate 256, which takes a ninth bit and would run into the next field.
    EXPECT_EQ(recorder.GetCaptureBuffer(300, 32, 32), nullptr);
    EXPECT_EQ(recorder.GetCaptureBuffer(32, 257, 32), nullptr);
    EXPECT_EQ(recorder.GetCaptureBuffer(32, 32, 0), nullptr);
    // A refused request counts as no capture and does not fix the grid, so the 4 x 4 x 4 request
    // below is still free to set it.
    EXPECT_EQ(recorder.GetCaptureCount(), 0u);
    ASSERT_NE(recorder.GetCaptureBuffer(4, 4, 4), nullptr);
    EXPECT_EQ(recorder.GetCaptureBuffer(8, 4, 4), nullptr) << "every frame has the grid of the first";
    EXPECT_EQ(recorder.GetCaptureCount(), 1u);
    recorder.Clear();
    EXPECT_EQ(recorder.GetCaptureCount(), 0u);
    EXPECT_TRUE(recorder.GetFrames().empty());
    D3D11::StructuredBuffer* larger = recorder.GetCaptureBuffer(8, 4, 4);
    ASSERT_NE(larger, nullptr);
    // 8 * 4 * 4 = 128 entries against 64 before, so after Clear neither the old grid nor a buffer
    // of the old size is kept.
    EXPECT_EQ(larger->m_elementCount, 128u);
    recorder.ReadBackAll();
    EXPECT_EQ(recorder.GetFrames().size(), 1u);
}

// The masks the mesher writes for a sphere, through the ring and the
// packer, are the reference masks of the same volume.
TEST_F(SurfaceNetBakeRecorderGLTest, TheMeshersMasksPackIntoTheRecord)
{
    if (NoDevice())
        GTEST_SKIP();
    const MeshReference::ReferenceVolume v = MeshReference::SphereVolume(16);
    Core::Ref<D3D11::VolumeTexture> volume = Upload(v);
    MarchingCubes mesher;
    SurfaceNetBakeRecorder recorder;
    // The same volume is captured twice, so both frames must hold the same cells and only their
    // offsets in the record differ.
    for (int32_t k = 0; k < 2; ++k)
        mesher.GenerateSurfaceNetMasks(m_ctx, 0.0f, recorder.GetCaptureBuffer(16, 16, 16), volume.Get());
    // Two captures do not fill the ring, so without this call neither would have been read when
    // the record is built.
    recorder.ReadBackAll();
    HalvenmarkResource::BakedSurfaceNet record;
    ASSERT_TRUE(recorder.BuildBakedRecord(record, 15));

    std::vector<uint32_t> expected;
    // The record is compared element by element, so this nesting is part of the expectation: x
    // runs fastest, then y, then z.
    for (int32_t z = 0; z < 16; ++z)
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
            {
                const uint32_t mask = MeshReference::SurfaceNetMask(v, x, y, z, 0.0f);
                // A mask of 0 or 255 has all its corners on one side of the surface, so the cell
                // is not stored. Cell (3, 5, 7) with mask 0x0F would be stored as 0x0F070503.
                if (mask != 0 && mask != 255)
                    expected.push_back(uint32_t(x) | uint32_t(y) << 8 | uint32_t(z) << 16 | mask << 24);
            }
    // Guards against the comparisons below passing on an almost empty list.
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(record.m_numFrames, 2);
    EXPECT_EQ(record.m_framesPerSecond, 15);
    EXPECT_EQ(record.m_sizeX, 16);
    EXPECT_EQ(record.m_sizeY, 16);
    EXPECT_EQ(record.m_sizeZ, 16);
    EXPECT_EQ(size_t(record.m_maxCellsPerFrame), expected.size());
    ASSERT_EQ(record.m_frames.size(), 2u);
    const int32_t n = int32_t(expected.size());
    EXPECT_EQ(record.m_frames[0].m_first, 0);
    EXPECT_EQ(record.m_frames[0].m_count, n);
    EXPECT_EQ(record.m_frames[1].m_first, n);
    EXPECT_EQ(record.m_frames[1].m_count, n);
    // Asserted, because the iterators below step n cells into the list.
    ASSERT_EQ(record.m_cells.size(), 2u * size_t(n));
    EXPECT_EQ(std::vector<uint32_t>(record.m_cells.begin(), record.m_cells.begin() + n), expected);
    EXPECT_EQ(std::vector<uint32_t>(record.m_cells.begin() + n, record.m_cells.end()), expected);
    EXPECT_EQ(record.m_cellShades, std::vector<uint8_t>(2u * size_t(n), 255));
    EXPECT_TRUE(record.IsFrameValid(0));
    EXPECT_TRUE(record.IsFrameValid(1));
}

// A node that keeps no field for feedback gives the bake nothing.
TEST_F(SurfaceNetBakeRecorderGLTest, ANodeWithoutAPreviousFieldCapturesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    MarchingCubesMeshingNode node;
    SurfaceNetBakeRecorder recorder;
    // The capture count of 0 shows that the node is turned down without a buffer being taken from
    // the ring.
    EXPECT_FALSE(CaptureBakeFrame(node, m_ctx, recorder));
    EXPECT_EQ(recorder.GetCaptureCount(), 0u);
    HalvenmarkResource::BakedSurfaceNet record;
    // Building from no frames still succeeds and gives an empty record.
    ASSERT_TRUE(recorder.BuildBakedRecord(record, 15));
    EXPECT_EQ(record.m_numFrames, 0);
    EXPECT_TRUE(record.m_cells.empty());
}

} // namespace
} // namespace Halvenmark::Fwd
