/*
 * Runs frames of point-based light gathering over a small G-buffer layer and reads the GPU
 * textures and buffers back to check them. SetUp links a cache node to the GI node and uploads a
 * plane of points through UsePoints; a test that calls Frame calls BuildWall first. Results come
 * back through ReadHalfTexture and HistoryRecords, while InjectHistory hands the node made-up
 * records for the next Frame to project. The sample index, history and textures live in the node
 * and carry over between frames until ResetState. Without a device SetUp stops before making the
 * node, so each test skips before it touches m_node.
 */
#include "Fwd/GlobalIllumination/PointBasedGINode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/PointBasedGITestCache.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The Point Based GI node over a 64 x 48 deferred layer on the software
// rasteriser: a wall at z = 4 facing the camera, lit by a hand-made point
// cache whose points lie on a plane in front of it, facing the wall. The
// grid spans 8 units around z = 3.

namespace Halvenmark::Fwd {
namespace {

using Test::HandMadeCache;
using Test::SampleRecord;
using Test::TestPoint;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr float kWallZ = 4.0f;
// World units per grid unit. Grid coordinates run from -1 to 1, so in z the grid covers 3 - 4 = -1
// to 3 + 4 = 7, and the wall at 4 lies at grid z (4 - 3) / 4 = 0.25, in front of points that sit
// at 0.03.
constexpr float kGridScale = 4.0f;
constexpr float kGridCentreZ = 3.0f;
// Each channel is half the one before and none are equal, so the colour check can expect the
// ratios 0.5 and 0.25 and would notice swapped channels.
const float kPointLight[3] = {0.5f, 0.25f, 0.125f};

// One texel of a four-channel half-float texture, widened to floats for comparison.
struct Half4
{
    float v[4];
};

// The wall's point under the centre of a pixel.
Core::Vector3 WallPoint(uint32_t px, uint32_t py, float z = kWallZ)
{
    // Undoes the projection, whose scales are 1.2 in x and 1.6 in y, at the pixel's centre. Pixel
    // (9, 9) gives ndcX = 9.5 / 64 * 2 - 1 = -0.703125, so at z = 4 the wall's x is -0.703125 * 4
    // / 1.2 = -2.34375. The y axis is flipped because pixel rows count downwards.
    const float ndcX = (float(px) + 0.5f) / float(kWidth) * 2.0f - 1.0f;
    const float ndcY = 1.0f - (float(py) + 0.5f) / float(kHeight) * 2.0f;
    return Core::Vector3(ndcX * z / 1.2f, ndcY * z / 1.6f, z);
}

class PointBasedGINodeGLTest : public Fwd::Test::DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        // m_node stays null from here on without a device, which is why ReleaseNodes checks its
        // pointers and the tests skip first.
        if (NoDevice())
            return;
        m_node = std::make_unique<PointBasedGINode>();
        ASSERT_NE(m_node->m_shader, nullptr);
        // With tiles of 8 the full raster is 128 * 8 = 1024 texels wide, the width the raster
        // tests below compare with, and the first frame's regular samples fall on pixels whose
        // coordinates are multiples of 8.
        m_node->m_tileSize = 8;
        m_node->m_gridResolution = Fwd::Test::kGrid;
        m_node->m_refineCapacity = 1u << 20;
        m_node->m_maxSampleDistance.m_currentValue = 2.0f;
        m_cacheNode = std::make_unique<PointCacheNode>();
        // Translation sits in the last row, so a grid point is a row vector on the left: grid z
        // 0.03 becomes 0.03 * 4 + 3 = 3.12. The inverse is computed from this matrix so that the
        // two cannot disagree.
        m_cacheNode->m_gridToWorld = Core::Matrix(kGridScale, 0, 0, 0, 0, kGridScale, 0, 0, 0, 0, kGridScale, 0, 0, 0,
                                                  kGridCentreZ, 1);
        Core::MatrixInverse(m_cacheNode->m_worldToGrid, nullptr, m_cacheNode->m_gridToWorld);
        m_node->m_pointCacheInput.AddNode(m_cacheNode.get());
        UsePoints(PlaneOfPoints());
    }

    void ReleaseNodes() override
    {
        // The shader is reached through m_node, so its views are unbound while the node still
        // exists and before m_uploaded, which supplied the point data, is dropped.
        if (m_node && m_node->m_shader)
            for (const char* semantic : {"POINTBUFFER", "LIGHTRESULTBUFFER", "HIERARCHYTEXTURE", "CELLOFFSETCOUNTBUFFER",
                                         "POINTCOUNTBUFFER"})
                m_node->m_shader->SetParam(semantic, static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
        m_node.reset();
        // Forget takes the cache node by reference and must therefore run before that node is
        // reset. The check covers a SetUp that returned early.
        if (m_cacheNode)
            Fwd::Test::UploadedPointCache::Forget(*m_cacheNode);
        m_cacheNode.reset();
        m_uploaded.reset();
    }

    // One point a cell on the grid plane z = 0.03 (world z 3.12), facing
    // the wall, all of one light.
    static std::vector<TestPoint> PlaneOfPoints()
    {
        std::vector<TestPoint> points;
        // One point per cell centre: x = 0 gives 0.5 / 16 - 1 = -0.96875 and x = 31 gives 0.96875.
        // The divisor 16 is half of the 32-cell grid and has to change together with kGrid.
        for (uint32_t y = 0; y < Fwd::Test::kGrid; ++y)
            for (uint32_t x = 0; x < Fwd::Test::kGrid; ++x)
                points.push_back({{(float(x) + 0.5f) / 16.0f - 1.0f, (float(y) + 0.5f) / 16.0f - 1.0f, 0.03f},
                                  {0.0f, 0.0f, 1.0f},
                                  {kPointLight[0], kPointLight[1], kPointLight[2]}});
        return points;
    }

    void UsePoints(const std::vector<TestPoint>& points)
    {
        // The assignment below destroys the previous upload, which had been published to this
        // node, so Forget has to come first.
        Fwd::Test::UploadedPointCache::Forget(*m_cacheNode);
        m_uploaded = std::make_unique<Fwd::Test::UploadedPointCache>(HandMadeCache(points), *m_context);
        m_uploaded->Publish(*m_cacheNode);
    }

    // The wall, with normal `normal` (material 1) except where `unmaterialled`.
    void BuildWall(const float (&normal)[3] = {0.0f, 0.0f, -1.0f}, int unmaterialledX = -1, int unmaterialledY = -1)
    {
        const Fwd::Test::GBuffer g =
            Fwd::Test::MakeWallGBuffer(kWidth, kHeight, kWallZ, normal, unmaterialledX, unmaterialledY);
        const float start[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        BuildLayer(g, start);
    }

    // Runs the job directly rather than through SubmitRenderJobs, so tests that use it need no
    // "Objects" link.
    void Frame() { m_node->ExecuteRenderJob(m_ctx, s_manager); }

    std::vector<Half4> ReadHalfTexture(D3D11::Texture* texture)
    {
        // Callers index the result as y * kWidth + x, which relies on rows packed without padding
        // at 8 bytes a texel, four 16-bit halves each.
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(m_device, m_context,
                                                                                texture->m_texture.Get(), 0);
        std::vector<Half4> texels(bytes.size() / 8);
        for (size_t i = 0; i < texels.size(); ++i)
            for (int c = 0; c < 4; ++c)
            {
                uint16_t half;
                // Copied bytewise because a byte buffer may not simply be read through a uint16_t
                // pointer.
                std::memcpy(&half, bytes.data() + i * 8 + c * 2, 2);
                texels[i].v[c] = Fwd::Test::HalfToFloat(half);
            }
        return texels;
    }

    // Age 0 is the newest frame. A frame that is not held gives an empty list, so a caller that
    // expects records has to check for that itself.
    std::vector<SampleRecord> HistoryRecords(uint32_t age)
    {
        D3D11::StructuredBuffer* data = m_node->GetHistoryData(age);
        D3D11::StructuredBuffer* count = m_node->GetHistoryCount(age);
        if (!data || !count)
            return {};
        const std::vector<uint32_t> counts =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get());
        std::vector<SampleRecord> records =
            Platform::Gpu::Test::ReadBufferAs<SampleRecord>(m_device, m_context, data->m_buffer.Get());
        // The first counter says how many records were written; the buffer can be larger, and its
        // tail is no data. Taking the smaller of the two also keeps a count beyond the buffer's
        // size from growing the list with zeroed records.
        records.resize(std::min<size_t>(counts[0], records.size()));
        return records;
    }

    // A frame's worth of sample records as history, newest last in the call
    // order.
    void InjectHistory(const std::vector<SampleRecord>& records)
    {
        D3D11::RenderTargetCache* cache = s_renderDevice->m_renderTargetCache.Get();
        D3D11::StructuredBufferLease data =
            cache->LeaseStructuredBuffer(uint32_t(records.size()), sizeof(SampleRecord), false, false);
        D3D11::StructuredBufferLease count = cache->LeaseStructuredBuffer(4, 4, false, false);
        ASSERT_TRUE(data && count);
        m_context->UpdateSubresource(data->m_buffer.Get(), 0, nullptr, records.data(), 0, 0);
        // Same layout as HistoryRecords reads: the record count in the first of four uints.
        const uint32_t counts[4] = {uint32_t(records.size()), 0, 0, 0};
        m_context->UpdateSubresource(count->m_buffer.Get(), 0, nullptr, counts, 0, 0);
        // Both uploads must be done by now, since the moves hand the leases to the node and leave
        // nothing here to write through.
        m_node->PushHistory(std::move(data), std::move(count));
    }

    // The result is grey, with 1 in its fourth channel, which the projection tests expect to find
    // again in the result texture. Position and normal have to match the wall for the record to be
    // projected; fields not set here stay zero.
    static SampleRecord Record(uint32_t px, uint32_t py, float result, const Core::Vector3& position,
                               const float (&normal)[3] = {0.0f, 0.0f, -1.0f})
    {
        SampleRecord r{};
        r.m_result[0] = result;
        r.m_result[1] = result;
        r.m_result[2] = result;
        r.m_result[3] = 1.0f;
        r.m_position[0] = position.x;
        r.m_position[1] = position.y;
        r.m_position[2] = position.z;
        for (int a = 0; a < 3; ++a)
            r.m_normal[a] = normal[a];
        r.m_pixel[0] = int32_t(px);
        r.m_pixel[1] = int32_t(py);
        return r;
    }

    // Left to the destructor, these would go in reverse order, upload first and GI node last.
    // ReleaseNodes resets them by hand so that the GI node goes before the cache node it is linked
    // to, and the upload goes last.
    std::unique_ptr<PointBasedGINode> m_node;
    std::unique_ptr<PointCacheNode> m_cacheNode;
    std::unique_ptr<Fwd::Test::UploadedPointCache> m_uploaded;
};

// A macro and not a function, because GTEST_SKIP returns from the function it is written in, which
// has to be the test body.
#define SKIP_WITHOUT_DEVICE()                                                                                          \
    if (NoDevice())                                                                                                    \
    GTEST_SKIP()

// Pixel (8, 8) is the corner of a tile and would be a regular sample of the first frame. Finding
// (16, 8), the same corner one tile on, shows that the missing material is what left it out.
TEST_F(PointBasedGINodeGLTest, APixelWithoutMaterialIsNoSampleButWritesItsPlane)
{
    SKIP_WITHOUT_DEVICE();
    BuildWall({0.0f, 0.0f, -1.0f}, 8, 8);
    Frame();
    const std::vector<SampleRecord> records = HistoryRecords(0);
    ASSERT_FALSE(records.empty());
    bool unmaterialled = false, neighbour = false;
    for (const SampleRecord& r : records)
    {
        unmaterialled |= r.m_pixel[0] == 8 && r.m_pixel[1] == 8;
        neighbour |= r.m_pixel[0] == 16 && r.m_pixel[1] == 8;
    }
    EXPECT_FALSE(unmaterialled);
    EXPECT_TRUE(neighbour);
    const std::vector<Half4> planes = ReadHalfTexture(m_node->GetPrevPositionTexture());
    const Half4& plane = planes[8 * kWidth + 8];
    // The texel holds the normal in xyz and the dot product of normal and position in w: (0, 0,
    // -1) with any wall point at z = 4 gives -4. Halves are about 0.0039 apart from 4 upwards,
    // hence the wider tolerance on w.
    EXPECT_NEAR(plane.v[0], 0.0f, 1e-3f);
    EXPECT_NEAR(plane.v[2], -1.0f, 1e-3f);
    EXPECT_NEAR(plane.v[3], -kWallZ, 4e-3f);
}

// History records at pixel (9, 9), which is no sample of this frame: a
// record that moved by 0.01 or more, or whose normal turned to a dot of 0.9
// or less, is not projected.
TEST_F(PointBasedGINodeGLTest, AHistorySampleThatMovedOrTurnedIsNotProjected)
{
    SKIP_WITHOUT_DEVICE();
    // The suffixes stand for dots of 0.90 and 0.91, not for degrees. A normal (sin, 0, -cos) has a
    // dot of exactly cos with the wall's (0, 0, -1), and sin = sqrt(1 - cos * cos) keeps it at
    // unit length.
    const float cos90 = 0.9f, sin90 = std::sqrt(1.0f - 0.81f);
    const float cos91 = 0.91f, sin91 = std::sqrt(1.0f - 0.91f * 0.91f);
    const struct
    {
        const char* name;
        float moved;
        float normal[3];
        bool projected;
    } cases[] = {
        {"in place", 0.0f, {0.0f, 0.0f, -1.0f}, true},
        {"moved 0.0095", 0.0095f, {0.0f, 0.0f, -1.0f}, true},
        {"moved 0.0101", 0.0101f, {0.0f, 0.0f, -1.0f}, false},
        {"turned to 0.91", 0.0f, {sin91, 0.0f, -cos91}, true},
        {"turned to 0.9", 0.0f, {sin90, 0.0f, -cos90}, false},
    };
    BuildWall();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each frame adds to the history, so without a reset a record from an earlier case could
        // still be projected at (9, 9) and hide a rejection.
        m_node->ResetState();
        Core::Vector3 p = WallPoint(9, 9);
        p.z += c.moved;
        InjectHistory({Record(9, 9, 3.0f, p, c.normal)});
        Frame();
        const Half4 at = ReadHalfTexture(m_node->GetAoResultTexture())[9 * kWidth + 9];
        // Exact comparison works because 3, 1 and 0 are all representable as halves. A rejected
        // record leaves the texel at zero in every channel checked.
        EXPECT_EQ(at.v[0], c.projected ? 3.0f : 0.0f);
        EXPECT_EQ(at.v[3], c.projected ? 1.0f : 0.0f);
    }
}

TEST_F(PointBasedGINodeGLTest, TheNewestHistoryWinsAndThisFramesOwnResultsWinOverAll)
{
    SKIP_WITHOUT_DEVICE();
    BuildWall();
    const Core::Vector3 p = WallPoint(9, 9), own = WallPoint(8, 8);
    // Pushed first and so the oldest. The 100 at (8, 8) is far above any light the points carry,
    // which makes it easy to tell from the frame's own result.
    InjectHistory({Record(9, 9, 1.0f, p), Record(8, 8, 100.0f, own)});
    InjectHistory({Record(9, 9, 2.0f, p)});
    InjectHistory({Record(9, 9, 4.0f, p)});
    Frame();
    const std::vector<Half4> results = ReadHalfTexture(m_node->GetAoResultTexture());
    // Exactly 4 means the newest record replaced the others; a mean of 1, 2 and 4 would be about
    // 2.33.
    EXPECT_EQ(results[9 * kWidth + 9].v[0], 4.0f);
    // (8, 8) is a regular sample of the frame (offset 0): its own result
    // replaced the history's.
    EXPECT_EQ(results[8 * kWidth + 8].v[3], 1.0f);
    // Below 50 rules out the injected 100, and above 0 rules out a texel that was merely cleared.
    EXPECT_LT(results[8 * kWidth + 8].v[0], 50.0f);
    EXPECT_GT(results[8 * kWidth + 8].v[0], 0.0f);
}

// Under the plane of equal points every sample gathers about the same
// light; every lit sample of the wall receives its neighbourhood's results,
// within 2%.
TEST_F(PointBasedGINodeGLTest, AFlatWallUnderUniformPointsTakesTheInterpolatedLightOfItsSamples)
{
    SKIP_WITHOUT_DEVICE();
    BuildWall();
    Frame();
    const std::vector<Half4> results = ReadHalfTexture(m_node->GetAoResultTexture());
    uint32_t lit = 0, checked = 0;
    ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {0.0f, 0.0f, 0.0f};
        bool any = false;
        // A window of one tile either way reaches a regular sample from every pixel: the last
        // column, 63, still finds the one at 56. That is why every pixel is expected to be lit
        // below.
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -8; dx <= 8; ++dx)
            {
                const int rx = int(x) + dx, ry = int(y) + dy;
                if (rx < 0 || ry < 0 || rx >= int(kWidth) || ry >= int(kHeight))
                    continue;
                const Half4& r = results[size_t(ry) * kWidth + rx];
                // A fourth channel of about 0 marks a texel without a result, whose black must not
                // pull the lower bound down.
                if (r.v[3] <= 0.001f)
                    continue;
                any = true;
                for (int c = 0; c < 3; ++c)
                {
                    lo[c] = std::min(lo[c], r.v[c]);
                    hi[c] = std::max(hi[c], r.v[c]);
                }
            }
        ++checked;
        if (!any)
        {
            EXPECT_EQ(light[0], 0.0f) << x << "," << y;
            // Leaves the lambda for this sample only; the walk goes on, and the pixel counts as
            // checked but not as lit.
            return;
        }
        ++lit;
        for (int c = 0; c < 3; ++c)
        {
            // The 2% is relative slack, and the added 1e-4 keeps the bounds usable where a channel
            // is close to zero.
            EXPECT_GE(light[c], lo[c] * 0.98f - 1e-4f) << x << "," << y << " channel " << c;
            EXPECT_LE(light[c], hi[c] * 1.02f + 1e-4f) << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(light[3], 0.0f);
    });
    EXPECT_EQ(checked, kWidth * kHeight);
    EXPECT_EQ(lit, checked);
    // The gathered light has the points' colour.
    const Half4& centre = results[24 * kWidth + 32];
    ASSERT_GT(centre.v[0], 0.0f);
    EXPECT_NEAR(centre.v[1] / centre.v[0], kPointLight[1] / kPointLight[0], 0.02f);
    EXPECT_NEAR(centre.v[2] / centre.v[0], kPointLight[2] / kPointLight[0], 0.02f);
}

TEST_F(PointBasedGINodeGLTest, AResetClearsTheHistoryAndTheCycleAndKeepsTheRaster)
{
    SKIP_WITHOUT_DEVICE();
    BuildWall();
    Frame();
    Frame();
    EXPECT_EQ(m_node->m_sampleIndexOffset, 2u);
    EXPECT_NE(m_node->GetHistoryData(1), nullptr);
    ASSERT_NE(m_node->GetRasterTexture(), nullptr);
    EXPECT_EQ(m_node->GetRasterTexture()->m_desc.width, 1024u);
    // Taken before the reset, so the last check shows that the very same raster is kept rather
    // than an equal one leased again.
    D3D11::Texture* raster = m_node->GetRasterTexture();
    m_node->ResetState();
    EXPECT_EQ(m_node->m_sampleIndexOffset, 0u);
    for (uint32_t age = 0; age < PointBasedGINode::kHistoryFrames; ++age)
    {
        EXPECT_EQ(m_node->GetHistoryData(age), nullptr);
        EXPECT_EQ(m_node->GetHistoryCount(age), nullptr);
    }
    EXPECT_EQ(m_node->GetAoResultTexture(), nullptr);
    EXPECT_EQ(m_node->GetPrevPositionTexture(), nullptr);
    EXPECT_EQ(m_node->GetRasterTexture(), raster);
}

// An active debug node rasterises one sample at its place, looking along
// its local +z, into a raster of one tile; the points in front of it fill
// texels.
TEST_F(PointBasedGINodeGLTest, AnActiveDebugNodeRasterisesOneSampleAtItsPlace)
{
    SKIP_WITHOUT_DEVICE();
    BuildWall();
    // The debug node is given an end time of 100000, and the frame's time of 1 lies before it, so
    // the active flag alone decides.
    m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
    Scenegraph::Node debugNode;
    debugNode.SetActiveFlag(true);
    debugNode.SetEndTime(100000.0f);
    // At the wall, looking back at the camera (local +z turned to -z).
    debugNode.m_worldMatrix = Core::Matrix(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, kWallZ, 1);
    m_node->m_debugSampleInput.AddNode(&debugNode);
    Frame();
    ASSERT_NE(m_node->GetRasterTexture(), nullptr);
    EXPECT_EQ(m_node->GetRasterTexture()->m_desc.width, 8u);
    EXPECT_EQ(m_node->GetRasterTexture()->m_desc.height, 8u);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, m_node->GetRasterTexture()->m_texture.Get(), 0);
    uint32_t seen = 0;
    for (size_t i = 0; i < bytes.size() / 4; ++i)
    {
        uint32_t texel;
        std::memcpy(&texel, bytes.data() + i * 4, 4);
        // The bits under kNothing hold the index of what was drawn, and all of them set means an
        // empty texel. The bits above them are masked off first, so they cannot make an empty
        // texel look filled.
        seen += (texel & Fwd::Test::kNothing) != Fwd::Test::kNothing;
    }
    EXPECT_EQ(seen, 64u);

    // Inactive, it leaves no raster.
    debugNode.SetActiveFlag(false);
    // The one-tile raster is not kept: with the debug node inactive the ordinary passes run again
    // and leave their 1024-wide raster.
    Frame();
    EXPECT_EQ(m_node->GetRasterTexture()->m_desc.width, 1024u) << "the last pass's raster stays";
    // debugNode lives on this function's stack while m_node lasts until ReleaseNodes, so the link
    // has to be cut here.
    m_node->m_debugSampleInput.RemoveNode(&debugNode);
}

// The submission: nothing without an "Objects" link; with one, the job
// after the scene pass and the views asked for, the raster view only while
// the debug sample's node is active.
TEST_F(PointBasedGINodeGLTest, SubmissionNeedsObjectsAndShowsTheRasterOnlyForAnActiveDebugNode)
{
    SKIP_WITHOUT_DEVICE();
    RenderManager manager;
    manager.ResetFrame();
    RenderPass* pass = manager.GetOrCreateRenderPass(PointBasedGINode::kScenePassId);
    ASSERT_NE(pass, nullptr);
    m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
    Scenegraph::Node debugNode;
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_node.get()),
                                       static_cast<Scenegraph::BaseNode*>(&debugNode)})
    {
        node->SetActiveFlag(true);
        node->SetEndTime(100000.0f);
    }
    m_node->m_debugSampleInput.AddNode(&debugNode);
    m_node->m_showDebug = 1;
    // Counts only effect elements whose technique draws the raster. Elements of other kinds fail
    // the cast, and a null technique name is tested before a string is made from it.
    auto rasterViews = [&] {
        int32_t views = 0;
        for (RenderElement* element : manager.m_effectElements)
            if (auto* effect = dynamic_cast<EffectRenderElement*>(element))
                views += effect->m_techniqueName && std::string(effect->m_techniqueName) == "RenderRasterTexture";
        return views;
    };

    // The debug views are on and the debug node is active, so the missing "Objects" link alone
    // explains why nothing is submitted.
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);

    Scenegraph::Node object;
    m_node->m_objectsInput.AddNode(&object);
    debugNode.SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_node->m_renderJob.Get());
    EXPECT_EQ(rasterViews(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 1) << "the point view";

    manager.ResetFrame();
    // The reset starts a new frame, so the pass is fetched again instead of reusing the earlier
    // pointer.
    pass = manager.GetOrCreateRenderPass(PointBasedGINode::kScenePassId);
    debugNode.SetActiveFlag(true);
    m_node->m_debugRenderLevel = 3;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(rasterViews(), 1);
    // Debug level 3 draws level 2, whose side is 32 >> 2 = 8 cells, so the geometry holds 512
    // cells of kCellVertices each.
    EXPECT_EQ(m_node->m_cellGeometry->m_vertexCount, 8u * 8u * 8u * PointBasedGINode::kCellVertices)
        << "level 2 of a 32-cell grid";
    manager.ResetFrame();
    // Both linked nodes are locals of this test and have to be unlinked before they go out of
    // scope.
    m_node->m_objectsInput.RemoveNode(&object);
    m_node->m_debugSampleInput.RemoveNode(&debugNode);
}

} // namespace
} // namespace Halvenmark::Fwd
