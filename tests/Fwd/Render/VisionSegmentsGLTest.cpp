/*
 * Feeds small masks, or hand-built segment records, through the GPU segment stages and compares
 * what comes back with boxes and numbers worked out on the CPU. A record carries the data along:
 * GenerateSegments fills its labels, bounds and count, MatchSegments adds a map to the segments of
 * a previous record, and body generation reads both records. Matching therefore comes before
 * making bodies that follow a previous frame. The stages take their buffers from one shared cache,
 * so several tests also count its locked entries to see that records give back what they took.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Segment labelling, matching and static bodies on the software rasteriser:
// masks of a few blobs, read back as labels, bounds, counts, maps, dispatch
// arguments and bodies.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using SegmentRecord = VisionProcessingUtils::SegmentationResult;

constexpr uint32_t kMaskSide = 64;
// Serves two purposes in the readback: a pixel that belongs to no segment, and a map entry without
// a previous segment.
constexpr uint32_t kNone = VisionProcessingUtils::kNoSegment;

// A pixel rectangle with all four edges inside it, so a box from 20 to 29 is ten pixels wide.
struct SegmentBox
{
    int32_t left, top, right, bottom; // inclusive
    // Orders by left edge first, then top. Segment numbers come in no promised order, so tests
    // sort the bounds with this before comparing them with the expected list.
    bool operator<(const SegmentBox& o) const
    {
        return std::tie(left, top, right, bottom) < std::tie(o.left, o.top, o.right, o.bottom);
    }
    bool operator==(const SegmentBox& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// What a record holds, read off the GPU.
struct SegmentReadback
{
    // Stays 0 when the record lacks a buffer, because Read then returns early.
    uint32_t count = 0;
    std::vector<uint32_t> labels;   // one per pixel
    // In segment number order: bounds[s] belongs to the pixels labelled s.
    std::vector<SegmentBox> bounds; // the first `count` records
    // Indexed by the current segment's number; the value is the matching segment's number in the
    // previous record, or kNone.
    std::vector<uint32_t> map;      // empty without a map
};

class VisionSegmentsGLTest : public VisionUtilsGLTest
{
protected:
    // An RGBA8 mask, white inside the boxes.
    D3D11::Texture* Mask(uint32_t width, uint32_t height, const std::vector<SegmentBox>& boxes)
    {
        // Background texels are opaque black, so inside and outside differ in colour but not in
        // alpha. Boxes are not clipped below and must lie within the mask.
        std::vector<uint32_t> texels(size_t(width) * height, 0xFF000000u);
        for (const SegmentBox& b : boxes)
            for (int32_t y = b.top; y <= b.bottom; ++y)
                for (int32_t x = b.left; x <= b.right; ++x)
                    texels[size_t(y) * width + x] = 0xFFFFFFFFu;
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // The fixture's list holds a reference, which keeps the raw pointer returned here valid
        // after the local one goes.
        m_textures.push_back(texture);
        return texture.Get();
    }
    template <typename T>
    std::vector<T> ReadAs(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    // Reads the indirect arguments last written through m_utils; word 0 is the number of thread
    // groups in x. Read it straight after the stage under test, as a later stage may use the same
    // buffer.
    std::vector<uint32_t> Dispatch() { return ReadAs<uint32_t>(m_utils->GetArgumentBuffer()->GetWritableBuffer()); }
    // Copies a record's GPU contents to the CPU without changing the record. Being named Read, it
    // hides any Read of the base class inside this fixture.
    SegmentReadback Read(const SegmentRecord& record)
    {
        SegmentReadback out;
        EXPECT_TRUE(record.m_indexTarget && record.m_boundsBuffer && record.m_countBuffer);
        // The expectation above records a failure but does not stop, and ASSERT macros cannot be
        // used in a function that returns a value. This return is what keeps the null handles from
        // being followed.
        if (!record.m_indexTarget || !record.m_boundsBuffer || !record.m_countBuffer)
            return out;
        out.count = ReadAs<uint32_t>(record.m_countBuffer).at(0);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, record.m_indexTarget->m_texture->m_texture.Get(), 0);
        out.labels.resize(bytes.size() / 4);
        std::memcpy(out.labels.data(), bytes.data(), out.labels.size() * 4);
        // Each bounds record is four words: complemented left, complemented top, right, bottom.
        // Complementing turns the smallest left into the largest word, so all four grow as a box
        // grows and zero means empty. A left edge of 12 is stored as 0xFFFFFFF3, and inverting it
        // gives 12 again.
        const std::vector<uint32_t> words = ReadAs<uint32_t>(record.m_boundsBuffer);
        // The second condition stops at the end of the buffer should the count claim more records
        // than it holds.
        for (uint32_t i = 0; i < out.count && size_t(i) * 4 + 3 < words.size(); ++i)
            out.bounds.push_back({int32_t(~words[i * 4]), int32_t(~words[i * 4 + 1]), int32_t(words[i * 4 + 2]),
                                  int32_t(words[i * 4 + 3])});
        // A record has no map until MatchSegments has run on it, so the vector stays empty after
        // plain segmentation.
        if (record.m_mapBuffer)
            out.map = ReadAs<uint32_t>(record.m_mapBuffer);
        return out;
    }
    // The record keeps its buffers after the readback, so the caller can go on to match it or pass
    // it as the previous frame.
    SegmentReadback Segment(SegmentRecord& record, const std::vector<SegmentBox>& boxes,
                            uint32_t width = kMaskSide, uint32_t height = kMaskSide)
    {
        m_utils->GenerateSegments(record, Mask(width, height, boxes), m_ctx);
        return Read(record);
    }
    // Counts cached structured buffers now in use. Tests compare this with an earlier count, so
    // buffers locked by other owners do not matter.
    int32_t LockedBuffers()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
            locked += Cache().m_structuredBuffers[i]->IsLocked();
        return locked;
    }
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // Finds the cache entry by its resource pointer. A buffer the cache does not hold counts as
    // not locked.
    bool IsLocked(D3D11::StructuredBuffer* buffer)
    {
        for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
            if (Cache().m_structuredBuffers[i]->resource == static_cast<Core::RefCounter*>(buffer))
                return Cache().m_structuredBuffers[i]->IsLocked();
        return false;
    }
};

// Zero segments must still leave well-defined outputs: a full-length map with no matches, zero
// groups to dispatch and a buffer of zeroed bodies.
TEST_F(VisionSegmentsGLTest, EmptyMaskGivesNoSegmentsGroupsOrMatches)
{
    SegmentRecord previous;
    Segment(previous, {});
    SegmentRecord record;
    const SegmentReadback r = Segment(record, {});
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(std::all_of(r.labels.begin(), r.labels.end(), [](uint32_t v) { return v == kNone; }));

    m_utils->MatchSegments(record, &previous, m_ctx);
    EXPECT_EQ(Dispatch().at(0), 0u);
    const std::vector<uint32_t> map = Read(record).map;
    ASSERT_EQ(map.size(), VisionProcessingUtils::kMaxMatchedSegments);
    EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint32_t v) { return v == kNone; }));

    // The previous record has no body buffer of its own here, and the call must still return a
    // lease.
    D3D11::StructuredBufferLease bodies = m_utils->GenerateGPUStaticBodiesFromSegments(record, &previous, m_ctx);
    ASSERT_TRUE(bodies);
    EXPECT_EQ(Dispatch().at(0), 0u);
    const std::vector<uint32_t> words = ReadAs<uint32_t>(bodies);
    // One body takes twelve 32-bit words, 48 bytes.
    EXPECT_EQ(words.size(), size_t(VisionProcessingUtils::kMaxMatchedSegments) * 12);
    // No group runs, so no body is written. The zeros must already be in the buffer rather than
    // whatever an earlier user of a pooled one left.
    EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](uint32_t v) { return v == 0; }));
}

// The cut falls between nine and ten pixels. With inclusive edges a side of 9 spans 20 to 28, a
// difference of 8, and is dropped; a side of 10 spans 20 to 29, a difference of 9, and stays.
TEST_F(VisionSegmentsGLTest, SegmentsNarrowerThanNinePixelsAreDropped)
{
    struct Case
    {
        int32_t side;
        uint32_t count;
    };
    const Case cases[] = {{9, 0}, {10, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        const SegmentBox box{20, 22, 20 + c.side - 1, 22 + c.side - 1};
        SegmentRecord record;
        const SegmentReadback r = Segment(record, {box});
        EXPECT_EQ(r.count, c.count);
        if (c.count == 1)
        {
            EXPECT_EQ(r.bounds.at(0), box);
        }
        // Probes one pixel in from the top left corner, at (21, 23). A dropped segment must lose
        // its pixel labels too, not just its place in the count; otherwise those pixels would name
        // a record that does not exist.
        const uint32_t inside = r.labels.at(size_t(box.top + 1) * kMaskSide + box.left + 1);
        EXPECT_EQ(inside, c.count == 1 ? 0u : kNone);
    }
}

TEST_F(VisionSegmentsGLTest, BlobOnTheBorderLosesTheOuterBand)
{
    // Columns 0 to 9 lie in the border band; the rest of the blob stays.
    SegmentRecord record;
    // The blob is 20 columns wide, and losing ten leaves columns 10 to 19. That is ten by ten
    // pixels, just enough to pass the size limit, so a narrower blob here would vanish altogether.
    const SegmentReadback r = Segment(record, {{0, 20, 19, 29}});
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.bounds.at(0), (SegmentBox{10, 20, 19, 29}));
    EXPECT_EQ(r.labels.at(size_t(25) * kMaskSide + 5), kNone);
    EXPECT_EQ(r.labels.at(size_t(25) * kMaskSide + 10), 0u);
}

TEST_F(VisionSegmentsGLTest, TwoBlobsGiveTwoSegmentsWithExactBounds)
{
    // Listed in ascending order of left edge, so the sorted bounds can be compared with this list
    // as it stands.
    const std::vector<SegmentBox> boxes = {{12, 14, 21, 23}, {34, 30, 45, 39}};
    SegmentRecord record;
    const SegmentReadback r = Segment(record, boxes);
    ASSERT_EQ(r.count, 2u);
    std::vector<SegmentBox> sorted = r.bounds;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, boxes);
    // Every pixel of a blob carries the number whose bounds are the blob's.
    for (uint32_t s = 0; s < 2; ++s)
    {
        const SegmentBox& b = r.bounds[s];
        for (int32_t y = b.top; y <= b.bottom; ++y)
            for (int32_t x = b.left; x <= b.right; ++x)
                ASSERT_EQ(r.labels[size_t(y) * kMaskSide + x], s) << x << ", " << y;
    }
    // The blobs cover 10 x 10 = 100 and 12 x 10 = 120 pixels, leaving 3876 of 4096 unlabelled.
    // This catches stray labels outside the boxes, which the loop above does not visit.
    const size_t background = std::count(r.labels.begin(), r.labels.end(), kNone);
    EXPECT_EQ(background, size_t(kMaskSide) * kMaskSide - 100 - 120);
}

TEST_F(VisionSegmentsGLTest, ManyBlobsOfAFullFrameEachGiveOneSegment)
{
    // 20 x 10 blobs of 10 x 10 pixels, one in the middle of each 96 x 108
    // cell: nine joining passes reach across every blob whatever order its
    // labels were taken in, wherever the rasteriser splits the frame.
    std::vector<SegmentBox> boxes;
    for (int32_t row = 0; row < 10; ++row)
        for (int32_t column = 0; column < 20; ++column)
        {
            // The offsets centre a ten-pixel blob: 43 + 10 + 43 = 96 across and 49 + 10 + 49 = 108
            // down. The outermost blobs thus stay well clear of the border band.
            const int32_t left = column * 96 + 43;
            const int32_t top = row * 108 + 49;
            boxes.push_back({left, top, left + 9, top + 9});
        }
    SegmentRecord record;
    const SegmentReadback r = Segment(record, boxes, 1920, 1080);
    EXPECT_EQ(r.count, 200u);
    std::vector<SegmentBox> sorted = r.bounds;
    std::sort(sorted.begin(), sorted.end());
    // The boxes were built row by row, while the comparison goes by left edge first, so both lists
    // need sorting.
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(sorted, boxes);
}

// Stresses the capacity limits with a frame that is all foreground. The exact number of segments
// is left open; what matters is that labels, matches and bodies stay within their tables.
TEST_F(VisionSegmentsGLTest, FullFrameForegroundStaysInsideTheTables)
{
    constexpr uint32_t kWidth = 1920;
    constexpr uint32_t kHeight = 1080;
    const int32_t buffersBefore = Cache().m_structuredBuffers.GetCount();
    SegmentRecord previous;
    SegmentRecord record;
    Segment(previous, {{0, 0, kWidth - 1, kHeight - 1}}, kWidth, kHeight);
    const SegmentReadback r = Segment(record, {{0, 0, kWidth - 1, kHeight - 1}}, kWidth, kHeight);
    EXPECT_GT(r.count, 0u);
    EXPECT_LE(r.count, VisionProcessingUtils::kSegmentLabelCapacity);
    // A label is an index into the bounds records, so it must be below the count or mark no
    // segment.
    EXPECT_TRUE(std::all_of(r.labels.begin(), r.labels.end(), [&](uint32_t v) { return v == kNone || v < r.count; }));

    m_utils->MatchSegments(record, &previous, m_ctx);
    const uint32_t groups = Dispatch().at(0);
    // One group handles 64 segments, rounded up: 64 segments give 127 / 64 = 1 group, 65 give 128
    // / 64 = 2. Segments beyond the match limit get no group.
    EXPECT_EQ(groups, (std::min(r.count, VisionProcessingUtils::kMaxMatchedSegments) + 63) / 64);
    EXPECT_LE(groups, VisionProcessingUtils::kMaxMatchedSegments / 64);
    // Stored in the previous record before the next call, so the current frame has bodies to
    // follow and the record owns the lease.
    previous.m_staticBodyBuffer = m_utils->GenerateGPUStaticBodiesFromSegments(previous, nullptr, m_ctx);
    D3D11::StructuredBufferLease bodies = m_utils->GenerateGPUStaticBodiesFromSegments(record, &previous, m_ctx);
    ASSERT_TRUE(bodies);
    EXPECT_EQ(bodies->m_elementCount, VisionProcessingUtils::kMaxMatchedSegments);
    const std::vector<ShaderStructures::GPUStaticRigidBody> written =
        ReadAs<ShaderStructures::GPUStaticRigidBody>(bodies);
    // A written body is told from an untouched, zeroed one by the height of its centre.
    const size_t made = std::count_if(written.begin(), written.end(),
                                      [](const ShaderStructures::GPUStaticRigidBody& b) { return b.m_boundsCentre.y != 0.0f; });
    EXPECT_EQ(made, std::min<size_t>(r.count, VisionProcessingUtils::kMaxMatchedSegments));
    // No buffer grew to hold more labels than the table has.
    for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
        EXPECT_LE(static_cast<D3D11::StructuredBuffer*>(Cache().m_structuredBuffers[i]->resource)->m_elementCount,
                  VisionProcessingUtils::kSegmentLabelCapacity);
    EXPECT_GE(Cache().m_structuredBuffers.GetCount(), buffersBefore);
}

TEST_F(VisionSegmentsGLTest, SameBlobsAFrameLaterMapToTheirPreviousSegments)
{
    const std::vector<SegmentBox> first = {{12, 14, 21, 23}, {34, 30, 45, 39}};
    // The first blob moves by (2, 1) and the second by (-1, 2), so each still overlaps its old
    // place and is far from the other.
    const std::vector<SegmentBox> later = {{14, 15, 23, 24}, {33, 32, 44, 41}};
    SegmentRecord previous;
    const SegmentReadback p = Segment(previous, first);
    SegmentRecord record;
    Segment(record, later);
    m_utils->MatchSegments(record, &previous, m_ctx);
    const SegmentReadback r = Read(record);
    ASSERT_EQ(p.count, 2u);
    ASSERT_EQ(r.count, 2u);
    ASSERT_EQ(r.map.size(), VisionProcessingUtils::kMaxMatchedSegments);
    for (uint32_t s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        const uint32_t matched = r.map[s];
        // Also rules out kNone, which would index far outside the previous bounds below.
        ASSERT_LT(matched, 2u);
        // The matched previous segment is the same blob: the one on the same side.
        EXPECT_EQ(p.bounds[matched].left < 30, r.bounds[s].left < 30);
    }
    // Two segments exist, so the entries from 2 onwards have nothing to match.
    EXPECT_TRUE(std::all_of(r.map.begin() + 2, r.map.end(), [](uint32_t v) { return v == kNone; }));

    // Without a previous record every entry stays unmatched.
    m_utils->MatchSegments(record, nullptr, m_ctx);
    // Read again because the second call renews the record's map; entries 0 and 1, matched a
    // moment ago, must now be empty as well.
    const std::vector<uint32_t> unmatched = Read(record).map;
    EXPECT_TRUE(std::all_of(unmatched.begin(), unmatched.end(), [](uint32_t v) { return v == kNone; }));
}

// Matching a record again must release the map it already holds, or each repeat would keep one
// more buffer locked.
TEST_F(VisionSegmentsGLTest, MatchingTwiceGivesTheFirstMapBack)
{
    SegmentRecord previous;
    Segment(previous, {{12, 14, 21, 23}});
    SegmentRecord record;
    Segment(record, {{12, 14, 21, 23}});
    m_utils->MatchSegments(record, &previous, m_ctx);
    // A raw pointer, so it adds no hold of its own on the buffer and can still be looked up after
    // the record has moved on.
    D3D11::StructuredBuffer* first = record.m_mapBuffer;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsLocked(first));
    const int32_t locked = LockedBuffers();
    m_utils->MatchSegments(record, &previous, m_ctx);
    ASSERT_TRUE(record.m_mapBuffer);
    EXPECT_EQ(LockedBuffers(), locked);
    // The cache may hand out the same buffer again, which then rightly stays locked. Only if
    // another one was chosen must the first be free.
    if (record.m_mapBuffer.Get() != first)
    {
        EXPECT_FALSE(IsLocked(first));
    }
}

TEST_F(VisionSegmentsGLTest, ReleaseGivesEverythingBackAndAnEmptyRecordNothing)
{
    const int32_t buffers = LockedBuffers();
    const int32_t targets = LockedTargets();
    SegmentRecord empty;
    empty.Release();
    EXPECT_EQ(LockedBuffers(), buffers);

    SegmentRecord record;
    Segment(record, {{12, 14, 21, 23}});
    // A previous record without any buffers is accepted, and the map and the bodies are still
    // made.
    m_utils->MatchSegments(record, &empty, m_ctx);
    record.m_staticBodyBuffer = m_utils->GenerateGPUStaticBodiesFromSegments(record, &empty, m_ctx);
    // The four buffers are the bounds, the count, the map and the static bodies; the one target
    // holds the labels.
    EXPECT_EQ(LockedBuffers(), buffers + 4);
    EXPECT_EQ(LockedTargets(), targets + 1);
    record.Release();
    EXPECT_EQ(LockedBuffers(), buffers);
    EXPECT_EQ(LockedTargets(), targets);
    // The handles must be empty too, since the cache is now free to lend those buffers to someone
    // else.
    EXPECT_FALSE(record.m_indexTarget || record.m_boundsBuffer || record.m_countBuffer || record.m_mapBuffer ||
                 record.m_staticBodyBuffer);
}

// Writes segment records by hand instead of segmenting a mask, so a test can pick bounds in a
// 1080-line frame and the previous match directly.
class VisionStaticBodiesGLTest : public VisionSegmentsGLTest
{
protected:
    // A record of one segment with the bounds given, the count 1 and no
    // previous segment.
    SegmentRecord OneSegment(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY, uint32_t previous)
    {
        SegmentRecord record;
        // The same encoding that Read undoes: the minimums complemented, the maximums as they are.
        // The record gets no label target, so Read would report a failure for it.
        const uint32_t bounds[4] = {~minX, ~minY, maxX, maxY};
        const uint32_t count[4] = {1, 0, 0, 0};
        std::vector<uint32_t> map(VisionProcessingUtils::kMaxMatchedSegments, kNone);
        // Pass kNone for a segment seen for the first time, or the number of the segment it
        // continues. All other entries stay unmatched.
        map[0] = previous;
        // These buffers are made here and not taken from the cache, so they do not come from its
        // pool; m_buffers holds a reference to each.
        record.m_boundsBuffer = D3D11::StructuredBufferLease::Unpooled(Buffer(1, 16, bounds));
        record.m_countBuffer = D3D11::StructuredBufferLease::Unpooled(Buffer(4, 4, count));
        record.m_mapBuffer = D3D11::StructuredBufferLease::Unpooled(Buffer(uint32_t(map.size()), 4, map.data()));
        return record;
    }
    // Returns a raw pointer that stays valid until TearDown empties m_buffers.
    D3D11::StructuredBuffer* Buffer(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }
    // A camera at (0, 1, 0) looking along +z with an inverse projection
    // scale of (1, 1).
    void PlaceCamera()
    {
        // The view, its inverse and the camera position describe one camera and must be changed
        // together: the view moves the world down by the 1 unit that the inverse moves the camera
        // up.
        m_ctx.m_inverseView.SetTranslation(0.0f, 1.0f, 0.0f);
        m_ctx.m_view.SetTranslation(0.0f, -1.0f, 0.0f);
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 1.0f, 0.0f);
        m_ctx.m_projection.SetIdentity();
    }
    void TearDown() override
    {
        // Drops the buffers first, before the base class takes down what they were created with.
        m_buffers.clear();
        VisionSegmentsGLTest::TearDown();
    }
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

TEST_F(VisionStaticBodiesGLTest, BodyStandsBetweenTheBottomCornerRays)
{
    PlaceCamera();
    // Across a 1920-pixel frame, columns 720 and 1200 lie at 720 / 960 - 1 = -0.25 and 1200 / 960
    // - 1 = 0.25. The bottom row, 1080, meets the ground at depth 1 / (1080 / 540 - 1) = 1. The
    // body is therefore centred on x = 0 at z = 1 with a half width of 0.25.
    SegmentRecord first = OneSegment(720, 900, 1200, 1080, kNone);
    first.m_staticBodyBuffer = m_utils->GenerateGPUStaticBodiesFromSegments(first, nullptr, m_ctx);
    ASSERT_TRUE(first.m_staticBodyBuffer);
    const ShaderStructures::GPUStaticRigidBody a =
        ReadAs<ShaderStructures::GPUStaticRigidBody>(first.m_staticBodyBuffer).at(0);
    EXPECT_NEAR(a.m_boundsCentre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(a.m_boundsCentre.y, 0.3f, 1e-5f);
    EXPECT_NEAR(a.m_boundsCentre.z, 1.0f, 1e-5f);
    // A new body starts from size zero and goes a tenth of the way at once: 0.1 x 0.25 = 0.025 in
    // x and 0.1 x 0.3 = 0.03 in y. The centre is not eased.
    EXPECT_NEAR(a.m_boundsSize.x, 0.025f, 1e-5f);
    EXPECT_NEAR(a.m_boundsSize.y, 0.03f, 1e-5f);
    EXPECT_NEAR(a.m_boundsSize.z, 0.0f, 1e-5f);
    // Without a previous body the previous depth equals the body's own, so it does not appear to
    // have come from the origin.
    EXPECT_NEAR(a.m_previousBoundsCentre.z, 1.0f, 1e-5f);
    EXPECT_EQ(a.m_id, 0u);
    EXPECT_EQ(a.m_previousIndex, kNone);

    // The next frame follows the body: its size eases a tenth of the way on.
    SegmentRecord second = OneSegment(720, 900, 1200, 1080, 0);
    // The map sends segment 0 to previous segment 0, whose body lies in the buffer stored in the
    // first record above.
    D3D11::StructuredBufferLease next = m_utils->GenerateGPUStaticBodiesFromSegments(second, &first, m_ctx);
    ASSERT_TRUE(next);
    const ShaderStructures::GPUStaticRigidBody b = ReadAs<ShaderStructures::GPUStaticRigidBody>(next).at(0);
    // Works out to 0.0475 in x and, on the next line, 0.057 in y. Restarting from zero would give
    // 0.025 and 0.03 again.
    EXPECT_NEAR(b.m_boundsSize.x, 0.025f + 0.1f * (0.25f - 0.025f), 1e-5f);
    EXPECT_NEAR(b.m_boundsSize.y, 0.03f + 0.1f * (0.3f - 0.03f), 1e-5f);
    EXPECT_NEAR(b.m_previousBoundsCentre.z, 1.0f, 1e-5f);
    EXPECT_EQ(b.m_previousIndex, 0u);
}

TEST_F(VisionStaticBodiesGLTest, SegmentDepthIsTheGroundDepthUnderTheFoot)
{
    // Level with the ground and looking along +z, the camera sees row v of
    // a 1080-line frame meet the ground at depth 1 / (v / 540 - 1) (behind
    // it, as every row of a 64-pixel mask lies above the horizon).
    PlaceCamera();
    const SegmentBox box{12, 14, 21, 23};
    SegmentRecord record;
    D3D11::Texture* mask = Mask(kMaskSide, kMaskSide, {box});
    m_utils->GenerateSegments(record, mask, m_ctx);
    D3D11::RenderTargetLease depth = m_utils->GenerateSegmentDepthBuffer(record, mask, m_ctx);
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->m_texture->m_desc.width, kMaskSide);
    EXPECT_EQ(uint32_t(depth->m_texture->m_desc.format), 41u);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, depth->m_texture->m_texture.Get(), 0);
    std::vector<float> depths(bytes.size() / 4);
    std::memcpy(depths.data(), bytes.data(), depths.size() * 4);
    // Row 23 gives 540 / (23 - 540) = -1.0445 and row 24 gives -1.0465. Neighbouring rows differ
    // by about 0.002, so the tolerance of 1e-4 below tells them apart.
    auto groundDepth = [](int32_t v) { return 1.0f / (float(v) / 540.0f - 1.0f); };
    struct Probe
    {
        // The pixel to read, and the row whose ground depth it should hold. The probe at (16, 24)
        // sits just below the blob's last row, 23, and so checks that the foot's depth does not
        // spill past the edge.
        int32_t x, y, row;
    };
    // Inside the blob every pixel takes its foot's row (23); outside, its own.
    const Probe probes[] = {{12, 14, 23}, {21, 23, 23}, {16, 18, 23}, {5, 5, 5}, {40, 50, 50}, {16, 24, 24}};
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        EXPECT_NEAR(depths.at(size_t(p.y) * kMaskSide + p.x), groundDepth(p.row), 1e-4f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
