/*
 * Lights chosen pixels of small images, turns them into contour points and links with
 * ConnectPointsOnContours, and checks the result on the CPU. Connect runs the operation, copies
 * the point, count and edge buffers, the counter and the dispatch arguments into a
 * ContourTestResult, and then unlocks the three buffers. A test that goes on to draw with them
 * asks Connect to keep them and unlocks them itself. Tests find a point by its pixel and follow
 * links by list index, so they don't depend on the order in which points enter the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Math/Colour.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

// Contour points and their edges on the software rasteriser, read back
// through the point buffer's hidden counter and the indirect arguments.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// The last row and column never give points, so at most 15 x 15 pixels of such an image do.
constexpr uint32_t kContourSide = 16;
// All ones serves three ends: At's answer for a pixel without a point, the cleared words of the
// point buffer and an empty edge slot.
constexpr uint32_t kContourNoPoint = 0xFFFFFFFFu;

// Filled by copying pairs of 32-bit words, so it must stay two floats and nothing else.
struct ContourTestPoint
{
    float x, y;
};

// Everything the operation hands back, read off the GPU.
struct ContourTestResult
{
    // Points found, not points stored: it goes on counting past the end of the point buffer, so
    // limit it by points.size() before indexing.
    uint32_t counter = 0;
    // Thread group counts in x, y and z.
    uint32_t dispatch[3] = {};
    std::vector<ContourTestPoint> points; // every entry of the point buffer
    // The same buffer as raw words. Cleared entries are NaN as floats and can be recognised only
    // by their bits.
    std::vector<uint32_t> pointWords;
    // Links leaving each point, indexed like points.
    std::vector<uint32_t> counts;
    // List indices of the linked points. Point i owns kContourEdgeSlots entries in a row, starting
    // at i * kContourEdgeSlots.
    std::vector<uint32_t> edges;

    // The list index of the point at pixel (x, y); kContourNoPoint when none.
    uint32_t At(int32_t x, int32_t y) const
    {
        // Entries past the counter are only cleared memory, and a counter past the capacity would
        // lead outside the vector.
        const size_t n = std::min<size_t>(counter, points.size());
        // Points lie at pixel centres, so pixel (5, 5) is stored as (5.5, 5.5). Halves are exact
        // in a float, so comparing with == is sound.
        for (size_t i = 0; i < n; ++i)
            if (points[i].x == float(x) + 0.5f && points[i].y == float(y) + 0.5f)
                return uint32_t(i);
        return kContourNoPoint;
    }
    uint32_t FirstLink(uint32_t i) const
    {
        // The count decides whether there is a link; the slot is read only when it isn't 0. An
        // index of kContourNoPoint makes at() throw.
        return counts.at(i) == 0 ? kContourNoPoint : edges.at(size_t(i) * VisionProcessingUtils::kContourEdgeSlots);
    }
};

// Owns the operations under test and the images. The buffers an operation returns belong to the
// render device's cache and have to be unlocked after use.
class VisionContoursGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The test bodies repeat this check, because returning from SetUp does not by itself skip
        // them.
        if (IsSkipped() || NoDevice())
            return;
        m_utils = std::make_unique<VisionProcessingUtils>();
        ASSERT_NE(m_utils->GetShader(), nullptr);
    }
    void TearDown() override
    {
        m_textures.clear();
        if (m_renderDevice)
        {
            // Unbinds everything from the context before the utilities and their resources go,
            // while the device still exists. The base fixture's TearDown has to come last.
            m_context->ClearState();
            m_utils.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Lit pixels become opaque white and the others opaque black, so a threshold from 0 up to, but
    // not including, 1 tells them apart. m_textures holds the reference to the result.
    D3D11::Texture* Image(uint32_t width, uint32_t height, const std::function<bool(int32_t, int32_t)>& lit)
    {
        std::vector<float> texels;
        texels.reserve(size_t(width) * height * 4);
        for (int32_t y = 0; y < int32_t(height); ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
            {
                const float v = lit(x, y) ? 1.0f : 0.0f;
                texels.insert(texels.end(), {v, v, v, 1.0f});
            }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Counts the cache's render targets still in use. Tests compare the number before and after a
    // call, so entries locked by others don't matter.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // The same for structured buffers, where a difference after Connect means that a buffer was
    // not given back.
    int32_t LockedBuffers()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
            locked += Cache().m_structuredBuffers[i]->IsLocked();
        return locked;
    }
    template <typename T>
    std::vector<T> ReadAs(D3D11::StructuredBuffer* buffer)
    {
        // Only copies: the buffer stays locked until Connect or the test unlocks it.
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }
    // Runs the operation on the image and reads back what it made; the
    // buffers go back to the cache unless kept for the caller.
    ContourTestResult Connect(D3D11::Texture* image, float threshold = 0.5f,
                          D3D11::StructuredBuffer** kept = nullptr)
    {
        ContourTestResult result;
        D3D11::StructuredBuffer* edges = nullptr;
        D3D11::StructuredBuffer* counts = nullptr;
        D3D11::StructuredBuffer* points = m_utils->ConnectPointsOnContours(edges, counts, image, threshold, m_ctx);
        EXPECT_NE(points, nullptr);
        EXPECT_NE(edges, nullptr);
        EXPECT_NE(counts, nullptr);
        // The failures are already recorded; an empty result goes back, with a counter of 0, so At
        // finds nothing in it.
        if (!points || !edges || !counts)
            return result;
        // A structured buffer's hidden counter can't be read directly. It is copied into the first
        // word of a small buffer from the cache, which is unlocked right after the read.
        D3D11::RawBuffer* count = Cache().GetRawBuffer(16);
        points->CopyCountTo(count);
        result.counter = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get()).at(0);
        Cache().UnlockEntry(Cache().m_rawBuffers, count);
        // The arguments live in a buffer reached through m_utils, not in one of the three results,
        // so they are copied before another call can change them.
        const std::vector<uint32_t> dispatch =
            ReadAs<uint32_t>(m_utils->GetArgumentBuffer()->GetWritableBuffer());
        std::copy_n(dispatch.begin(), 3, result.dispatch);
        result.pointWords = ReadAs<uint32_t>(points);
        result.points.resize(result.pointWords.size() / 2);
        // Copying the bytes turns the words into floats without breaking the aliasing rules. Both
        // vectors cover the same memory size, two words per point.
        std::memcpy(result.points.data(), result.pointWords.data(), result.points.size() * sizeof(ContourTestPoint));
        result.counts = ReadAs<uint32_t>(counts);
        result.edges = ReadAs<uint32_t>(edges);
        // kept needs room for three pointers, in the order points, edges, counts. From here on the
        // caller has to unlock them.
        if (kept)
        {
            kept[0] = points;
            kept[1] = edges;
            kept[2] = counts;
            return result;
        }
        for (D3D11::StructuredBuffer* b : {points, edges, counts})
            Cache().UnlockEntry(Cache().m_structuredBuffers, b);
        return result;
    }

    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
    RenderContext m_ctx;
};

TEST_F(VisionContoursGLTest, AnImageWithoutContourPixelsGivesNoPointsAndNoEdges)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Taken before the call, so the checks after it show whether the operation left any of its own
    // working resources locked.
    const int32_t targets = LockedTargets();
    const int32_t buffers = LockedBuffers();
    const ContourTestResult r = Connect(Image(kContourSide, kContourSide, [](int32_t, int32_t) { return false; }));
    EXPECT_EQ(LockedTargets(), targets);
    EXPECT_EQ(LockedBuffers(), buffers);
    EXPECT_EQ(r.counter, 0u);
    // No points give zero groups, so the indirect dispatch does nothing; y and z stay 1.
    EXPECT_EQ(r.dispatch[0], 0u);
    EXPECT_EQ(r.dispatch[1], 1u);
    EXPECT_EQ(r.dispatch[2], 1u);
    EXPECT_EQ(r.pointWords.size(), size_t(VisionProcessingUtils::kContourPointCapacity) * 2);
    // Checks the whole capacity, so entries left over from an earlier use of a cached buffer would
    // show up too.
    EXPECT_EQ(std::count(r.pointWords.begin(), r.pointWords.end(), kContourNoPoint), ptrdiff_t(r.pointWords.size()));
    EXPECT_EQ(std::count(r.counts.begin(), r.counts.end(), 0u), ptrdiff_t(r.counts.size()));
    EXPECT_EQ(r.edges.size(), r.counts.size() * VisionProcessingUtils::kContourEdgeSlots);
    EXPECT_EQ(std::count(r.edges.begin(), r.edges.end(), kContourNoPoint), ptrdiff_t(r.edges.size()));
}

TEST_F(VisionContoursGLTest, DispatchArgumentsCoverThePointsInGroupsOfSixtyFour)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t lit;
        uint32_t groups;
    };
    // Groups are the points divided by 64, rounded up: (64 + 63) / 64 = 1, (65 + 63) / 64 = 2 and
    // (130 + 63) / 64 = 3.
    for (const Case c : {Case{1, 1u}, Case{64, 1u}, Case{65, 2u}, Case{130, 3u}})
    {
        SCOPED_TRACE(c.lit);
        // The first c.lit pixels of the 14 x 14 interior, row by row.
        const ContourTestResult r = Connect(Image(kContourSide, kContourSide, [&c](int32_t x, int32_t y) {
            // With 65 lit pixels, rows 1 to 4 are full, which makes 56, and row 5 is lit from x =
            // 1 to 9. Staying in the interior makes each lit pixel a point.
            return x >= 1 && x <= 14 && y >= 1 && y <= 14 && (y - 1) * 14 + (x - 1) < c.lit;
        }));
        EXPECT_EQ(r.counter, uint32_t(c.lit));
        EXPECT_EQ(r.dispatch[0], c.groups);
        EXPECT_EQ(r.dispatch[1], 1u);
        EXPECT_EQ(r.dispatch[2], 1u);
    }
}

TEST_F(VisionContoursGLTest, PixelsAtOrBelowTheThresholdAndOnTheFarBorderAreNoPoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Every pixel lit: the last row and column are left out.
    const ContourTestResult all = Connect(Image(kContourSide, kContourSide, [](int32_t, int32_t) { return true; }));
    // 15 * 15 = 225 points. The first row and column count, unlike the last ones.
    EXPECT_EQ(all.counter, (kContourSide - 1) * (kContourSide - 1));
    EXPECT_EQ(all.At(int32_t(kContourSide) - 1, 3), kContourNoPoint);
    EXPECT_EQ(all.At(3, int32_t(kContourSide) - 1), kContourNoPoint);
    // (14, 14) is the last pixel that can still be a point.
    EXPECT_NE(all.At(int32_t(kContourSide) - 2, int32_t(kContourSide) - 2), kContourNoPoint);
    // Red of exactly the threshold is not above it.
    const ContourTestResult none = Connect(Image(kContourSide, kContourSide, [](int32_t, int32_t) { return true; }), 1.0f);
    EXPECT_EQ(none.counter, 0u);
}

TEST_F(VisionContoursGLTest, SixteenSimplificationPassesRunInOrder)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    (void)Connect(Image(kContourSide, kContourSide, [](int32_t x, int32_t y) { return y == 8 && x >= 2 && x <= 12; }));
    // The list is the CPU's record of the passes; the shader parameter below shows that the pass
    // number reached the effect as well.
    const std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(m_utils->m_contourSimplifyPasses, expected);
    BaseShader& shader = *m_utils->GetShader();
    D3D11::ShaderParam* param = shader.GetParamBySemantic("BASERANDOMVALUE");
    ASSERT_NE(param, nullptr);
    // Starts at a value no pass uses, so a read that wrote nothing can't look like the last pass.
    int32_t last = -1;
    ASSERT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &last, sizeof(last)));
    EXPECT_EQ(last, 15);
}

TEST_F(VisionContoursGLTest, ThreePointsInARowKeepOnlyTheLinkFromFirstToThird)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const ContourTestResult r = Connect(Image(kContourSide, kContourSide, [](int32_t x, int32_t y) { return y == 8 && x >= 4 && x <= 6; }));
    ASSERT_EQ(r.counter, 3u);
    const uint32_t first = r.At(4, 8);
    const uint32_t middle = r.At(5, 8);
    const uint32_t third = r.At(6, 8);
    ASSERT_NE(first, kContourNoPoint);
    ASSERT_NE(middle, kContourNoPoint);
    ASSERT_NE(third, kContourNoPoint);
    // Each point first links to its right neighbour, 4 to 5 and 5 to 6. Simplification joins the
    // two links into one from 4 to 6 and leaves the middle point without any. The third point has
    // no neighbour to link to.
    EXPECT_EQ(r.counts[first], 1u);
    EXPECT_EQ(r.FirstLink(first), third);
    EXPECT_EQ(r.counts[middle], 0u);
    EXPECT_EQ(r.counts[third], 0u);
}

TEST_F(VisionContoursGLTest, APointLinksToItsFirstNeighbourAboveRightLowerRightUpperRight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Offset
    {
        int32_t dx, dy;
    };
    struct Case
    {
        const char* name;
        std::vector<Offset> neighbours; // of the point at (5, 5)
        Offset linked;                  // {0, 0}: no link
    };
    // The order of preference is above, right, lower right, upper right. Left and below are never
    // linked from here: those neighbours reach (5, 5) through their own right and above links.
    const std::vector<Case> cases = {
        {"right and lower right", {{1, 0}, {1, 1}}, {1, 0}},
        {"up and right", {{0, -1}, {1, 0}}, {0, -1}},
        {"lower right and upper right", {{1, 1}, {1, -1}}, {1, 1}},
        {"upper right only", {{1, -1}}, {1, -1}},
        {"left and below only", {{-1, 0}, {0, 1}}, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ContourTestResult r = Connect(Image(kContourSide, kContourSide, [&c](int32_t x, int32_t y) {
            // The point itself is lit in every case, hence the + 1 in the expected counter.
            if (x == 5 && y == 5)
                return true;
            return std::any_of(c.neighbours.begin(), c.neighbours.end(),
                               [x, y](Offset o) { return x == 5 + o.dx && y == 5 + o.dy; });
        }));
        ASSERT_EQ(r.counter, uint32_t(c.neighbours.size() + 1));
        const uint32_t p = r.At(5, 5);
        ASSERT_NE(p, kContourNoPoint);
        if (c.linked.dx == 0 && c.linked.dy == 0)
        {
            EXPECT_EQ(r.counts[p], 0u);
            continue;
        }
        // One link even when two neighbours qualify: the search stops at the first.
        EXPECT_EQ(r.counts[p], 1u);
        EXPECT_EQ(r.FirstLink(p), r.At(5 + c.linked.dx, 5 + c.linked.dy));
    }
}

// An image lit everywhere: more points than the simplification's sixteen
// passes can start from in one dispatch, and, on the larger image, more
// than the point buffer holds. Words past the valid points stay as cleared
// and no link leads outside the list.
TEST_F(VisionContoursGLTest, AFullFrameContourStaysInsideItsBuffers)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height;
    };
    for (const Case c : {Case{256, 256}, Case{800, 700}})
    {
        SCOPED_TRACE(c.width);
        const ContourTestResult r = Connect(Image(c.width, c.height, [](int32_t, int32_t) { return true; }));
        // 255 * 255 = 65025 points for the smaller image and 799 * 699 = 558501 for the larger.
        const uint32_t found = (c.width - 1) * (c.height - 1);
        EXPECT_EQ(r.counter, found);
        // The group count follows the uncapped number of points: (65025 + 63) / 64 = 1017.
        EXPECT_EQ(r.dispatch[0], (found + 63) / 64);
        // Only this many entries can hold points; the rest must look as cleared.
        const uint32_t valid = std::min(found, VisionProcessingUtils::kContourPointCapacity);
        ASSERT_EQ(r.counts.size(), size_t(VisionProcessingUtils::kContourPointCapacity));
        // Failures are tallied and checked once after the loop, as a check per entry could flood
        // the log with messages.
        int32_t badPoints = 0, badCounts = 0, badLinks = 0, guardWords = 0;
        for (uint32_t i = 0; i < VisionProcessingUtils::kContourPointCapacity; ++i)
        {
            const bool inside = i < valid;
            // No pixel centre lies below 0.5. Written as a negated >=, the test also counts a NaN,
            // such as a cleared entry, as bad.
            badPoints += inside ? !(r.points[i].x >= 0.5f && r.points[i].y >= 0.5f)
                                : r.pointWords[2 * i] != kContourNoPoint || r.pointWords[2 * i + 1] != kContourNoPoint;
            badCounts += inside ? r.counts[i] > 1 : r.counts[i] != 0;
            for (uint32_t k = 0; k < VisionProcessingUtils::kContourEdgeSlots; ++k)
            {
                const uint32_t e = r.edges[size_t(i) * VisionProcessingUtils::kContourEdgeSlots + k];
                // A valid point may use its first slot only. Its other slots, and all slots of
                // entries past the valid points, must keep the cleared value.
                if (!inside || k > 0)
                    guardWords += e != kContourNoPoint;
                else if (e != kContourNoPoint)
                    badLinks += e >= valid;
            }
        }
        EXPECT_EQ(badPoints, 0);
        EXPECT_EQ(badCounts, 0);
        EXPECT_EQ(badLinks, 0);
        EXPECT_EQ(guardWords, 0);
    }
}

TEST_F(VisionContoursGLTest, LinesShadeFromThePointColourAtTheLeftToRedAtTheRight)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A one-pixel line across row 8 and a second, broken one across row 3.
    D3D11::Texture* image = Image(kContourSide, kContourSide, [](int32_t x, int32_t y) {
        // Row 3 is lit at x = 2, 4, 5, 7, 8, 10 and 11, so it has single pixels and pairs with
        // gaps between them.
        return (y == 8 && x <= 14) || (y == 3 && x >= 2 && x <= 12 && x % 3 != 0);
    });
    D3D11::StructuredBuffer* kept[3] = {};
    const ContourTestResult r = Connect(image, 0.5f, kept);
    ASSERT_NE(kept[0], nullptr);
    D3D11::RenderTarget* target = Cache().GetRenderTarget(kContourSide, kContourSide, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(target, nullptr);
    // Clearing to 0 lets any texel that isn't 0 count as drawn, since the lines are opaque.
    target->ClearARGB(0u);
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
    // The lines go to whatever target is on the stack, so it is pushed before drawing and popped
    // before the texture is read.
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    const Core::Colour blue(0.0f, 0.0f, 1.0f, 1.0f);
    m_utils->VisualiseContourEdges(m_ctx, kept[0], kept[1], kept[2], image, blue);
    if (stack.Pop())
        (void)stack.Apply();
    const std::vector<uint8_t> pixels = D3D11GLTest::Read(*target->m_texture);
    int32_t drawn = 0;
    for (uint32_t y = 0; y < kContourSide; ++y)
        for (uint32_t x = 0; x < kContourSide; ++x)
        {
            const uint32_t texel = Platform::Gpu::Test::TexelRGBA8(pixels, kContourSide, x, y);
            if (texel == 0u)
                continue;
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_TRUE(y == 8 || y == 3);
            ++drawn;
            // The colour depends on the pixel centre's position across the image. At x = 4 it is
            // 4.5 / 16 = 0.28, so red is 0.28 and blue 0.72.
            const float u = (float(x) + 0.5f) / float(kContourSide);
            // Red is the lowest byte of the texel and alpha the highest. The tolerance of 0.04 is
            // about ten of the 255 steps.
            EXPECT_NEAR(float(texel & 0xFF) / 255.0f, u, 0.04f);
            EXPECT_EQ((texel >> 8) & 0xFF, 0u);
            EXPECT_NEAR(float((texel >> 16) & 0xFF) / 255.0f, 1.0f - u, 0.04f);
            EXPECT_EQ(texel >> 24, 0xFFu);
        }
    // The long line is drawn end to end, whatever the simplification left.
    for (uint32_t x = 1; x < 14; ++x)
        EXPECT_NE(Platform::Gpu::Test::TexelRGBA8(pixels, kContourSide, x, 8), 0u) << x;
    // The gaps of the broken line (x = 3, 6, 9, 12 unlit) stay empty.
    for (uint32_t x : {3u, 6u, 9u})
        EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(pixels, kContourSide, x, 3), 0u) << x;
    // The long line accounts for 13 pixels in the loop above, so at least one more has to be
    // drawn.
    EXPECT_GT(drawn, 13);
    (void)r;
    // Connect left these locked because kept was passed.
    for (D3D11::StructuredBuffer* b : kept)
        Cache().UnlockEntry(Cache().m_structuredBuffers, b);
    Cache().UnlockRenderTarget(target);
}

TEST_F(VisionContoursGLTest, WithoutAnImageNothingIsMadeAndTheOutsStayUntouched)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // A marker that is neither null nor a real buffer. It is only compared, never dereferenced,
    // and shows any write to the out parameters, even one of null.
    D3D11::StructuredBuffer* edges = reinterpret_cast<D3D11::StructuredBuffer*>(uintptr_t(8));
    D3D11::StructuredBuffer* counts = edges;
    EXPECT_EQ(m_utils->ConnectPointsOnContours(edges, counts, nullptr, 0.5f, m_ctx), nullptr);
    EXPECT_EQ(edges, reinterpret_cast<D3D11::StructuredBuffer*>(uintptr_t(8)));
    EXPECT_EQ(counts, edges);
}

} // namespace
} // namespace Halvenmark::Fwd
