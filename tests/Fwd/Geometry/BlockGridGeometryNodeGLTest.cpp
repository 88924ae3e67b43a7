/*
 * Tests a grid of 32 x 32 blocks, four top vertices a block, followed by a second run of vertices
 * that form the base at z = 0. The first two tests check the index and uv lists without a device;
 * the rest need one and skip without it. In those, a plain grey texture stands as the output of a
 * video node linked to the grid, TakePositions comes before UpdateDisplacement, and the written
 * buffer is read back and compared with values worked out here. The submit and drawing tests leave
 * that work to the render path instead, where a pre-render job writes the heights before the
 * elements that read them are drawn.
 */
#include "Fwd/Geometry/BlockGridGeometryNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The block grid: its fixed topology, the relief its displacement writes
// against the formula computed here, which source it takes, and its frame
// export.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Test::FixedCamera;
using Test::kFrameSize;
using Test::kProjectionScale;
using BlockGrid = BlockGridGeometryNode;

// The triangles are pinned by number because the order is part of the contract: 2048 for the tops,
// then 128 for the walls of the rows, then 128 for the walls of the columns, ending at triangle
// 2303.
TEST(BlockGridGeometryNodeTest, IndexListStartsWithTheTopFacesThenTheWalls)
{
    const std::vector<uint32_t> indices = BlockGrid::BuildIndices();
    ASSERT_EQ(indices.size(), size_t(BlockGrid::kIndexCount));
    auto triangle = [&](size_t t) {
        return std::vector<uint32_t>{indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    };
    using V = std::vector<uint32_t>;
    // Block n owns the top vertices 4n to 4n + 3, where bit 0 of the corner picks the higher x and
    // bit 1 the higher y. The two triangles of a block share the diagonal from corner 0 to corner
    // 3, so triangle 2 starts block 1 at vertex 4 and triangle 2047 closes block 1023 at 4092.
    EXPECT_EQ(triangle(0), (V{0, 2, 3}));
    EXPECT_EQ(triangle(1), (V{0, 3, 1}));
    EXPECT_EQ(triangle(2), (V{4, 6, 7}));
    EXPECT_EQ(triangle(2047), (V{4092, 4095, 4093}));
    // Row 0: left wall, then right wall; row 1 starts at 128.
    EXPECT_EQ(triangle(2048), (V{4098, 2, 0}));
    // A base vertex is its top vertex plus 4096, so 4096 and 4098 lie under the corners 0 and 2 on
    // the low x side of block 0.
    EXPECT_EQ(triangle(2049), (V{4096, 4098, 0}));
    // The right wall of row 0 belongs to block 31: 31 x 4 = 124, and its corners 1 and 3 are 125
    // and 127, with 4221 and 4223 below them.
    EXPECT_EQ(triangle(2050), (V{125, 127, 4223}));
    EXPECT_EQ(triangle(2051), (V{125, 4223, 4221}));
    EXPECT_EQ(triangle(2052), (V{4226, 130, 128}));
    // Column 0: front wall, then back wall.
    EXPECT_EQ(triangle(2176), (V{0, 1, 4097}));
    EXPECT_EQ(triangle(2177), (V{0, 4097, 4096}));
    // The back wall of column 0 belongs to block 31 x 32 = 992, whose vertices start at 3968. Its
    // high y corners are 3970 and 3971, above the base vertices 8066 and 8067.
    EXPECT_EQ(triangle(2178), (V{8067, 3971, 3970}));
    EXPECT_EQ(triangle(2179), (V{8066, 8067, 3970}));
    EXPECT_EQ(triangle(2303), (V{8190, 8191, 4094}));
    for (uint32_t index : indices)
        EXPECT_LT(index, BlockGrid::kVertexCount);
}

TEST(BlockGridGeometryNodeTest, UvsAreCellCentres)
{
    const std::vector<float> uvs = BlockGrid::BuildUvs();
    ASSERT_EQ(uvs.size(), 2u * BlockGrid::kVertexCount);
    // Cell 33 is row 1, column 1; its base vertices share its centre.
    for (uint32_t t : {132u, 135u, 132u + BlockGrid::kDynamicVertexCount})
    {
        // 132 and 135 are the first and last corner of block 33, and the third vertex is a base
        // corner. The same uv on all three means that a lookup with it gives one value for the
        // block, not a slope across it: (1 + 0.5) / 32 = 0.046875.
        EXPECT_FLOAT_EQ(uvs[2 * t], 1.5f / 32.0f);
        EXPECT_FLOAT_EQ(uvs[2 * t + 1], 1.5f / 32.0f);
    }
}

// Owns the node, two video sources and the grey textures they hand out. The sources are linked to
// the node by address, so TearDown has to take the links apart before the fixture's members go.
class BlockGridGeometryNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // again here. The node then stays null, which is what TearDown tests for.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<BlockGrid>();
        m_node->SetEndTime(kLongTime);
        for (VideoProcessingBaseNode& video : m_videos)
            video.SetEndTime(kLongTime);
    }
    void TearDown() override
    {
        if (m_node)
        {
            // The order matters: the context lets go of its bindings first, then the node drops
            // its links to the videos, then the videos drop their textures, and only then are the
            // textures released. All of it comes before the base TearDown, while the device is
            // still in place.
            m_context->ClearState();
            m_node->m_videoNode.ClearNodes();
            m_node.reset();
            for (VideoProcessingBaseNode& video : m_videos)
                video.m_outputTexture = nullptr;
            m_textures.clear();
        }
        D3D11GLTest::TearDown();
    }

    // A 4 x 4 texture with the same value in all four channels, alpha included, so the place where
    // a block samples it cannot change the result. The fixture keeps the reference, and the
    // returned pointer is good until TearDown.
    D3D11::Texture* Grey(uint8_t value)
    {
        const std::vector<uint8_t> rgba(4 * 4 * 4, value);
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        // The row pitch is 4 texels x 4 bytes = 16. EXPECT is used because ASSERT cannot return
        // from a function that has a result.
        EXPECT_TRUE(texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), 16));
        return texture;
    }
    // Reads the buffer back as four floats a vertex, so element 2 is the z of top vertex 0, which
    // several tests use as their only sample.
    std::vector<float> Positions()
    {
        return Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, m_node->GetPositions()->m_buffer.Get());
    }

    // One frame of the scene into a target cleared to black; its bytes.
    std::vector<uint8_t> RenderFrame(Scene& scene)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        // The target comes from the cache and is held until UnlockRenderTarget. It is read after
        // the frame has ended but before it is popped and given back, since the cache may hand it
        // out again afterwards.
        D3D11::RenderTarget* frame = cache.GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        ctx.m_timeStep = 0.04f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        std::vector<uint8_t> pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(frame);
        return pixels;
    }

    std::unique_ptr<BlockGrid> m_node;
    VideoProcessingBaseNode m_videos[2];
    RenderContext m_ctx;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// The grid's x and y of vertex t, and whether it is a top vertex.
void ExpectedXY(uint32_t t, float& x, float& y)
{
    // The remainder folds a base vertex onto the top vertex above it; the rest of the number is
    // the block and its low two bits are the corner. Vertex 4223 gives k = 127, block 31, corner
    // 3, and so x = 2 x 32 / 32 - 1 = 1 and y = 2 x 1 / 32 - 1 = -0.9375.
    const uint32_t k = t % BlockGrid::kDynamicVertexCount;
    const uint32_t cell = k >> 2;
    x = 2.0f * float(cell % 32 + (k & 1)) / 32.0f - 1.0f;
    y = 2.0f * float(cell / 32 + ((k >> 1) & 1)) / 32.0f - 1.0f;
}

// Brightness moves the tops towards negative z by the grey value as a fraction of 255.
TEST_F(BlockGridGeometryNodeGLTest, BrightnessLiftsTheTopsAndTheBasesStayAtZero)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetGeneratorShader(), nullptr);
    // Checked first with the shader's own error text, so that a failed compile shows as such and
    // not as wrong positions.
    ASSERT_NE(m_node->GetGeneratorShader()->GetTechniqueByName("ApplyDisplacement"), nullptr)
        << m_node->GetGeneratorShader()->GetLastError();
    m_node->m_videoNode.AddNode(&m_videos[0]);
    struct Case
    {
        uint8_t grey;
        float z;
    };
    // 51 / 255 = 0.2 checks that the response is linear between the two ends.
    for (const Case& c : {Case{0, 0.0f}, Case{255, -1.0f}, Case{51, -0.2f}})
    {
        SCOPED_TRACE(int(c.grey));
        m_videos[0].m_outputTexture = Grey(c.grey);
        ASSERT_TRUE(m_node->TakePositions());
        ASSERT_TRUE(m_node->UpdateDisplacement(m_ctx));
        const std::vector<float> p = Positions();
        ASSERT_EQ(p.size(), 4u * BlockGrid::kVertexCount);
        int mismatches = 0;
        for (uint32_t t = 0; t < BlockGrid::kVertexCount; ++t)
        {
            float x, y;
            ExpectedXY(t, x, y);
            const float z = t < BlockGrid::kDynamicVertexCount ? c.z : 0.0f;
            const bool same = std::abs(p[4 * t] - x) < 1e-6f && std::abs(p[4 * t + 1] - y) < 1e-6f &&
                              std::abs(p[4 * t + 2] - z) < 1e-5f && p[4 * t + 3] == 1.0f;
            // The count rises only for a vertex that differs, and just the first three are
            // printed, so a wrong formula does not flood the log with thousands of lines.
            if (!same && ++mismatches < 4)
                ADD_FAILURE() << "vertex " << t << ": " << p[4 * t] << " " << p[4 * t + 1] << " " << p[4 * t + 2];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(BlockGridGeometryNodeGLTest, WithoutSourceThePositionsAreNotWritten)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(m_node->TakePositions());
    // Fills the buffer with a known bit pattern, about 3.4e38 as a float and far from anything the
    // grid writes, so that a single written element would show.
    m_node->GetPositions()->ClearUAVUint(0x7F7F7F7Fu);
    EXPECT_FALSE(m_node->UpdateDisplacement(m_ctx));
    // A linked source outside its time range gives nothing either.
    m_videos[0].m_outputTexture = Grey(255);
    // The source has a texture and is linked, so its time range is the one thing left to rule it
    // out: it ends at 0 and the frame is at 10.
    m_videos[0].SetEndTime(0);
    m_node->m_videoNode.AddNode(&m_videos[0]);
    m_ctx.m_time = 10.0f;
    EXPECT_FALSE(m_node->UpdateDisplacement(m_ctx));
    const std::vector<float> p = Positions();
    // Compared as bits, since the question is whether the memory was touched and not what number
    // it holds.
    const auto* words = reinterpret_cast<const uint32_t*>(p.data());
    for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(words[i], 0x7F7F7F7Fu) << i;
}

// Both sources are linked throughout, black first and white second. Switching off the second has
// to bring back the first (z = 0), not leave the grid without a source.
TEST_F(BlockGridGeometryNodeGLTest, TheLastActiveSourceWins)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_videos[0].m_outputTexture = Grey(0);
    m_videos[1].m_outputTexture = Grey(255);
    m_node->m_videoNode.AddNode(&m_videos[0]);
    m_node->m_videoNode.AddNode(&m_videos[1]);
    struct Case
    {
        bool secondEnabled;
        float z;
    };
    for (const Case& c : {Case{true, -1.0f}, Case{false, 0.0f}})
    {
        m_videos[1].m_enabled = c.secondEnabled;
        ASSERT_TRUE(m_node->TakePositions());
        ASSERT_TRUE(m_node->UpdateDisplacement(m_ctx));
        EXPECT_NEAR(Positions()[2], c.z, 1e-5f);
    }
}

// The frame path: one pre-render job a frame, the polygons and the block
// outlines as two material elements reading this frame's positions, and
// nothing drawn without a source.
TEST_F(BlockGridGeometryNodeGLTest, SubmitQueuesTheJobAndTheElementsOfTheFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    // With no source linked the job is still queued, but no element is, so the grid stays out of
    // the picture.
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
    // The manager collects across calls, so it is reset before each new submit to let the counts
    // start from zero.
    manager.ResetFrame();

    m_videos[0].m_outputTexture = Grey(255);
    m_node->m_videoNode.AddNode(&m_videos[0]);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 2);
    const auto* polygons = static_cast<const EffectRenderElement*>(manager.m_effectElements[0]);
    const auto* lines = static_cast<const EffectRenderElement*>(manager.m_effectElements[1]);
    EXPECT_EQ(polygons->m_geometry, m_node->GetTriangleGeometry());
    EXPECT_EQ(polygons->m_techniqueName, nullptr);
    EXPECT_EQ(lines->m_geometry, m_node->GetLinesGeometry());
    EXPECT_STREQ(lines->m_techniqueName, "LinesDefault");
    EXPECT_EQ(polygons->m_state.m_deformContext.m_deformedVertices, m_node->GetPositions());
    // The geometry must point at the buffer of this frame, the same one the job writes, or the
    // polygons would show other heights than the outlines.
    EXPECT_EQ(m_node->m_geometry.m_vertexBuffers[0], m_node->GetPositions());
    // The count in this field is one of indices, three a triangle, not of triangles.
    EXPECT_EQ(m_node->m_geometry.m_primitiveCount, BlockGrid::kIndexCount);
    // Submitting only queues the displacement; the heights are in the buffer once the pre-render
    // operations have run.
    manager.RenderPreRenderOperations(m_ctx);
    EXPECT_NEAR(Positions()[2], -1.0f, 1e-5f);
    manager.ResetFrame();

    m_node->m_showLines = 0;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 1);
    manager.ResetFrame();
}

TEST_F(BlockGridGeometryNodeGLTest, FrameExportWritesTheDisplacedMesh)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::string path = testing::TempDir() + "block_grid_frame.obj";
    // Removes what an earlier run may have left, so that the file read below can only come from
    // this export.
    std::remove(path.c_str());
    // Nothing has been taken or displaced yet, so there is no frame to export and the call has to
    // report it.
    EXPECT_FALSE(m_node->ExportFrameToObj(path));
    m_videos[0].m_outputTexture = Grey(255);
    m_node->m_videoNode.AddNode(&m_videos[0]);
    ASSERT_TRUE(m_node->TakePositions());
    ASSERT_TRUE(m_node->UpdateDisplacement(m_ctx));
    ASSERT_TRUE(m_node->ExportFrameToObj(path));
    std::ifstream file(path);
    std::string line;
    int vertices = 0, faces = 0;
    std::string firstVertex;
    while (std::getline(file, line))
    {
        // The blank after the letter keeps other records that begin with v, such as vt and vn, out
        // of the count. The increment sits behind the prefix test, so only vertex lines advance it
        // and the first one is kept.
        if (line.rfind("v ", 0) == 0 && vertices++ == 0)
            firstVertex = line;
        faces += line.rfind("f ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(vertices, int(BlockGrid::kVertexCount));
    EXPECT_EQ(faces, int(BlockGrid::kTriangleCount));
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(firstVertex.c_str(), "v %f %f %f", &x, &y, &z), 3) << firstVertex;
    // The first vertex is corner 0 of block 0, at x = y = -1, and white lifts it to z = -1.
    EXPECT_FLOAT_EQ(x, -1.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
    EXPECT_FLOAT_EQ(z, -1.0f);
    std::remove(path.c_str());
}

// The editor's bounds: nothing before the grid's geometry exists, then
// the lines geometry's extent (the -1..1 square in x and y) as a box of
// edges under the node's world matrix.
TEST_F(BlockGridGeometryNodeGLTest, BoundsShowAsABoxOfTheLinesGeometry)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_worldMatrix.SetTranslation(0.0f, 3.0f, 0.0f);
    m_node->RenderBoundingBox(m_ctx);
    EXPECT_EQ(m_node->GetBoundingBoxRenderer().GetDraws().GetCount(), 0);
    ASSERT_TRUE(m_node->TakePositions());
    m_node->RenderBoundingBox(m_ctx);
    const auto& draws = m_node->GetBoundingBoxRenderer().GetDraws();
    ASSERT_EQ(draws.GetCount(), 1);
    EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kBoxLines);
    Core::Vector3 corner;
    Core::Vector3TransformPoint(corner, Core::Vector3(-1.0f, 1.0f, 0.0f), draws[0].m_world);
    EXPECT_FLOAT_EQ(corner.x, -1.0f);
    // The upper edge y = 1 plus the node's shift of 3 gives 4; x has no shift and stays at -1.
    EXPECT_FLOAT_EQ(corner.y, 4.0f);
}

// The grid in front of the camera with its default material (unlit,
// emissiveness 0): its -1..1 square lit in the polygons' white, and the
// outlines alone lighting pixels only within that square.
TEST_F(BlockGridGeometryNodeGLTest, TheGridDrawsItsSquareWhereTheCameraProjectsIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_videos[0].m_outputTexture = Grey(0);
    m_node->m_videoNode.AddNode(&m_videos[0]);
    m_node->m_transform[Scenegraph::Node::PositionZ].m_value = 1.0f;
    {
        Scene scene;
        FixedCamera camera;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(m_node.get());
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        // The square's pixel edges: x and y from -1 to 1 through the camera.
        const float lo = (1.0f - kProjectionScale) * 0.5f * float(kFrameSize);
        // The camera takes -1..1 to plus and minus the projection scale, which is then mapped to
        // pixels. With a scale of 0.5 and 64 pixels, for example, the edges would be 16 and 48.
        const float hi = (1.0f + kProjectionScale) * 0.5f * float(kFrameSize);
        struct Case
        {
            const char* what;
            int32_t polygons;
            int32_t lines;
        };
        for (const Case& c : {Case{"polygons", 1, 0}, Case{"outlines", 0, 1}})
        {
            SCOPED_TRACE(c.what);
            m_node->m_showPolygons = c.polygons;
            m_node->m_showLines = c.lines;
            const std::vector<uint8_t> pixels = RenderFrame(scene);
            ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
            int inside = 0, insideLit = 0;
            for (uint32_t y = 0; y < kFrameSize; ++y)
                for (uint32_t x = 0; x < kFrameSize; ++x)
                {
                    const uint8_t* p = &pixels[(size_t(y) * kFrameSize + x) * 4];
                    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                    // Pixel centres within one pixel of an edge count as neither inside nor
                    // outside, so the rounding of the rasterizer at the border cannot fail the
                    // test.
                    const bool in = cx > lo + 1 && cx < hi - 1 && cy > lo + 1 && cy < hi - 1;
                    const bool out = cx < lo - 1 || cx > hi + 1 || cy < lo - 1 || cy > hi + 1;
                    const bool lit = p[0] + p[1] + p[2] > 0;
                    if (out)
                    {
                        EXPECT_FALSE(lit) << "pixel " << x << ", " << y << " outside the square";
                    }
                    if (!in)
                        continue;
                    ++inside;
                    insideLit += lit ? 1 : 0;
                    if (c.polygons != 0)
                    {
                        EXPECT_EQ(p[0], 255) << "pixel " << x << ", " << y;
                        EXPECT_EQ(p[1], 255) << "pixel " << x << ", " << y;
                        EXPECT_EQ(p[2], 255) << "pixel " << x << ", " << y;
                    }
                }
            // Guards the comparison below, which would also hold with no pixel inside at all.
            ASSERT_GT(inside, 100);
            if (c.polygons != 0)
            {
                EXPECT_EQ(insideLit, inside);
            }
            else
            {
                // Outlines cover only part of the square, so some lit pixels are enough here; that
                // none lies outside has been checked in the loop.
                EXPECT_GT(insideLit, 0);
            }
        }
        // The camera and the node are not owned by the scene, so they are unlinked before the
        // camera and then the scene go out of scope.
        scene.m_root.ClearChildren();
    }
    m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd
