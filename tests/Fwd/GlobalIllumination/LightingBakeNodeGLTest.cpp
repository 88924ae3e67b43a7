#include "Fwd/GlobalIllumination/LightingBakeNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Meshing/BakedSurfaceNetNode.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The baked lighting generator's map steps on the software rasteriser: the
// start rays of a camera map drawn by the test, and the emit, fill, blend,
// halving and preview of sums the test writes where the tracer keeps them.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

struct Texel
{
    float r, g, b, a;
};

class LightingBakeNodeGLTest : public Test::FrameNodeGLTest<LightingBakeNode>
{
protected:
    void SetUp() override
    {
        FrameNodeGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_services = RenderServices::Current();
    }

    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        m_buffers.clear();
        m_node.reset();
        m_manager.reset();
        FrameNodeGLTest::TearDown();
    }

    void SetSize(uint32_t width, uint32_t height)
    {
        m_node->m_lightmapWidth = width;
        m_node->m_lightmapHeight = height;
    }

    D3D11::StructuredBuffer* MakeBuffer(const void* data, uint32_t count, uint32_t size)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // Ray slot t names texel t when `covered(t)`; every texel's sum is
    // (red, 0, 0) over one unit of weight.
    template <typename Covered>
    void Emit(float red, Covered covered)
    {
        const uint32_t count = m_node->m_lightmapWidth * m_node->m_lightmapHeight;
        std::vector<BidirRay> rays(count);
        std::memset(rays.data(), 0xFF, rays.size() * sizeof(BidirRay));
        uint32_t next = 0;
        for (uint32_t t = 0; t < count; ++t)
            if (covered(t))
                rays[next++].m_outputLocation = t;
        std::vector<BidirOutputElement> sums(count, BidirOutputElement{uint32_t(red * 256.0f), 0, 0, 256});
        m_node->EmitLightmap(m_ctx, MakeBuffer(sums.data(), count, sizeof(BidirOutputElement)),
                             MakeBuffer(rays.data(), count, sizeof(BidirRay)));
    }

    std::vector<uint8_t> Bytes()
    {
        std::vector<uint8_t> bytes(m_node->m_lightmapWidth * m_node->m_lightmapHeight, 0xAB);
        EXPECT_TRUE(
            m_node->CopyLightmapToMemory(bytes.data(), m_node->m_lightmapWidth, m_node->m_lightmapHeight, nullptr));
        return bytes;
    }

    std::vector<Texel> ReadTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<Texel> texels(bytes.size() / sizeof(Texel));
        std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(Texel));
        return texels;
    }

    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

// The bake job runs before the G-buffer pass (or before the frame without
// it), the apply job after it and the preview after pass 1, once a frame.
TEST_F(LightingBakeNodeGLTest, TheJobsJoinTheirListsOnceAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_node->m_renderJob->GetOrder(), 7000000);
    EXPECT_EQ(m_node->m_applyJob->GetOrder(), 12000);
    EXPECT_EQ(m_node->m_previewJob->GetOrder(), 45000);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_renderJob.Get());
    m_manager->ResetFrame();
    RenderPass* gBuffer = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    RenderPass* main = m_manager->GetOrCreateRenderPass(RenderPassId::kTransparent);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(gBuffer->m_preJobs.GetCount(), 1);
    EXPECT_EQ(gBuffer->m_preJobs[0], m_node->m_renderJob.Get());
    ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1);
    EXPECT_EQ(gBuffer->m_postJobs[0], m_node->m_applyJob.Get());
    ASSERT_EQ(main->m_postJobs.GetCount(), 1);
    EXPECT_EQ(main->m_postJobs[0], m_node->m_previewJob.Get());
    m_manager->ResetFrame();
}

// The 8-bit map holds half the red channel: 2 and above saturate.
TEST_F(LightingBakeNodeGLTest, TheEightBitMapHoldsHalfTheRedChannel)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(4, 4);
    const struct
    {
        float red;
        uint8_t stored;
    } cases[] = {{2.0f, 255}, {3.0f, 255}, {0.5f, 64}, {1.0f, 128}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.red);
        Emit(c.red, [](uint32_t) { return true; });
        for (uint8_t byte : Bytes())
            ASSERT_EQ(byte, c.stored);
    }
}

// Texels without a ray take the weighted mean of the covered texels within
// two texels (weight 0 at two texels diagonally), else stay empty.
TEST_F(LightingBakeNodeGLTest, CleanupFillsUncoveredTexelsFromCoveredNeighbours)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(8, 8);
    Emit(1.0f, [](uint32_t t) { return t == 2 * 8 + 2; });
    const std::vector<uint8_t> bytes = Bytes();
    const struct
    {
        uint32_t x, y;
        uint8_t stored;
    } cases[] = {{2, 2, 128}, {4, 2, 128}, {3, 3, 128}, {1, 0, 128}, {4, 3, 128},
                 {4, 4, 0},   {0, 0, 0},   {5, 2, 0},   {2, 5, 0},   {7, 7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(bytes[c.y * 8 + c.x], c.stored) << c.x << "," << c.y;
}

// "Previous Frame Blend" 1 keeps the previous value of every texel that
// gets a ray; at 0.0001 s or earlier the blend weight is 0.
TEST_F(LightingBakeNodeGLTest, PreviousFrameBlendKeepsOldTexelsAfterTheFirstInstant)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(8, 8);
    m_node->m_previousFrameBlend.m_currentValue = 1.0f;
    const struct
    {
        float time;
        float expected;
    } cases[] = {{1.0f, 1.0f}, {0.0001f, 0.25f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        m_ctx.m_time = c.time;
        Emit(1.0f, [](uint32_t) { return true; });
        Emit(0.25f, [](uint32_t) { return true; });
        ASSERT_TRUE(m_node->m_currentLightmap);
        for (const Texel& texel : ReadTexels(*m_node->m_currentLightmap))
            ASSERT_FLOAT_EQ(texel.r, c.expected);
    }
}

// A map is copied at its own size only.
TEST_F(LightingBakeNodeGLTest, CopyToMemoryAnswersFalseForAnotherSizeOrMode)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(8, 4);
    std::vector<uint8_t> bytes(64, 0);
    Core::Matrix matrix;
    EXPECT_FALSE(m_node->CopyLightmapToMemory(bytes.data(), 8, 4, &matrix)) << "no map yet";
    Emit(1.0f, [](uint32_t) { return true; });
    EXPECT_TRUE(m_node->CopyLightmapToMemory(bytes.data(), 8, 4, &matrix));
    EXPECT_FALSE(m_node->CopyLightmapToMemory(bytes.data(), 8, 8, &matrix));
    EXPECT_FALSE(m_node->CopyLightmapToMemory(bytes.data(), 4, 4, &matrix));
    m_node->m_mode = LightingBakeNode::kVertexColours;
    EXPECT_FALSE(m_node->CopyLightmapToMemory(bytes.data(), 8, 4, &matrix));
}

// The preview fills the rectangle from the centre to 0.8 of the way to the
// top-right corner: pixels x 320-575, y 36-179 of a 640 x 360 target.
TEST_F(LightingBakeNodeGLTest, ThePreviewCoversTheUpperRightQuarterFromTheCentre)
{
    if (NoDevice())
        GTEST_SKIP();
    const LightingBakeNode::PixelRect rect = LightingBakeNode::PreviewRect(640, 360);
    EXPECT_EQ(rect.m_left, 320);
    EXPECT_EQ(rect.m_right, 575);
    EXPECT_EQ(rect.m_top, 36);
    EXPECT_EQ(rect.m_bottom, 179);

    SetSize(4, 4);
    Emit(1.0f, [](uint32_t) { return true; });
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(640, 360, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(target);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    RenderLayer::ClearTarget(target.Get(), clear);
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    ASSERT_TRUE(stack.Apply());
    m_node->DrawPreview(m_ctx);
    ASSERT_TRUE(stack.Pop());
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    ASSERT_EQ(pixels.size(), 640u * 360u * 4u);
    int wrong = 0;
    for (int32_t y = 0; y < 360; ++y)
        for (int32_t x = 0; x < 640; ++x)
        {
            const bool inside = x >= rect.m_left && x <= rect.m_right && y >= rect.m_top && y <= rect.m_bottom;
            wrong += (pixels[(size_t(y) * 640 + x) * 4] == 128) != inside;
        }
    EXPECT_EQ(wrong, 0);
}

// A 20 x 20 camera map whose every pixel shows a surface inside the grid
// gets 400 rays, and its map covers all 400 texels.
TEST_F(LightingBakeNodeGLTest, ACameraMapCoversEveryTexel)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(20, 20);
    TriangleOctree octree;
    // The grid spans -500..500 on every axis.
    Core::Matrix scale, offset;
    Core::MatrixScaling(scale, 0.001f, 0.001f, 0.001f);
    Core::MatrixTranslation(offset, 0.5f, 0.5f, 0.5f);
    octree.m_worldToGridTransform = scale * offset;
    m_ctx.m_view.SetIdentity();
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.0f, 1.0f, 1.0f, 100.0f);
    m_ctx.m_nearClip = 1.0f;
    m_ctx.m_farClip = 100.0f;
    m_ctx.UpdateViewProjection();

    D3D11::TextureLease depth = Cache().LeaseTexture(20, 20, Format::R32_Float, Format::R32_Float, 1, false,
                                                     Format::Unknown);
    D3D11::TextureLease normal = Cache().LeaseTexture(20, 20, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float,
                                                      1, false, Format::Unknown);
    ASSERT_TRUE(depth && normal);
    const std::vector<float> depths(400, 0.5f);
    const std::vector<Texel> normals(400, Texel{0.5f, 0.5f, 0.0f, 1.0f});
    m_context->UpdateSubresource(depth->m_texture.Get(), 0, nullptr, depths.data(), 20 * 4, 0);
    m_context->UpdateSubresource(normal->m_texture.Get(), 0, nullptr, normals.data(), 20 * 16, 0);
    D3D11::StructuredBufferLease rays = m_node->AppendCameraMapRays(m_ctx, normal.Get(), normal.Get(), depth.Get(), octree);
    ASSERT_TRUE(rays);
    D3D11::StructuredBufferLease count = Cache().LeaseStructuredBuffer(1, 4, false, false);
    rays->CopyCountToBuffer(count.Get());
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0], 400u);

    std::vector<BidirOutputElement> sums(400, BidirOutputElement{128, 0, 0, 256});
    m_node->EmitLightmap(m_ctx, MakeBuffer(sums.data(), 400, sizeof(BidirOutputElement)), rays.Get());
    ASSERT_TRUE(m_node->m_currentLightmap);
    int covered = 0;
    for (const Texel& texel : ReadTexels(*m_node->m_currentLightmap))
        covered += texel.a == 1.0f && texel.r == 0.5f;
    EXPECT_EQ(covered, 400);
}

// A whole bake frame of a camera map over a linked octree node: the linked
// camera's view and projection are kept for the map, the frame traces and
// leaves an 8-bit map of the property size; with nothing drawn no texel is
// covered.
TEST_F(LightingBakeNodeGLTest, ABakeFrameOfACameraMapKeepsTheCameraAndLeavesAMap)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(16, 8);
    TriangleOctreeNode octreeNode;
    octreeNode.GetTriangleOctree()->m_worldToGridTransform.SetIdentity();
    m_node->m_triangleOctreeInput.AddNode(&octreeNode);
    Scenegraph::BaseCameraNode camera;
    Activate(camera);
    m_node->m_cameraInput.AddNode(&camera);
    m_node->m_numRefinementPasses = 3;
    m_node->ExecuteRenderJob(m_ctx, m_manager.get());
    EXPECT_EQ(m_node->m_bakedFrames, 1u);
    ASSERT_TRUE(m_node->m_bakedLightmap);
    EXPECT_EQ(m_node->m_bakedLightmap->m_desc.width, 16u);
    EXPECT_EQ(m_node->m_bakedLightmap->m_desc.height, 8u);
    std::vector<uint8_t> bytes(16 * 8, 0xAB);
    Core::Matrix matrix;
    ASSERT_TRUE(m_node->CopyLightmapToMemory(bytes.data(), 16, 8, &matrix));
    for (uint8_t byte : bytes)
        ASSERT_EQ(byte, 0);
    const Core::Matrix expected = camera.m_view * camera.m_projection;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(matrix.m[r][c], expected.m[r][c]);
    // The next frame gives the old map back before it bakes.
    m_node->m_mode = LightingBakeNode::kVertexColours;
    m_node->ExecuteRenderJob(m_ctx, m_manager.get());
    EXPECT_FALSE(m_node->m_bakedLightmap);
    m_node->m_triangleOctreeInput.ClearNodes();
    m_node->m_cameraInput.ClearNodes();
}

// The UV map lays a linked object out by its second UV set: a quad that
// covers the unit square gives every texel of an 8 x 8 map a ray from the
// surface point that texel stands for.
TEST_F(LightingBakeNodeGLTest, AUvMapGivesEveryTexelItsSurfacePoint)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(8, 8);
    m_node->m_mode = LightingBakeNode::kUvMap;
    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler =
        Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    Fwd::Test::QuadObject quad(*handler, true);
    ObjectNode object;
    Activate(object);
    object.SetObject(&quad.slot);
    object.SetLayerIndex(1);
    m_node->m_objectsInput.AddNode(&object);
    // World p lies at grid (p + 1) / 2.
    TriangleOctree octree;
    Core::Matrix scale, offset;
    Core::MatrixScaling(scale, 0.5f, 0.5f, 0.5f);
    Core::MatrixTranslation(offset, 0.5f, 0.5f, 0.5f);
    octree.m_worldToGridTransform = scale * offset;
    D3D11::StructuredBufferLease rays = m_node->GenerateLightMapRays(m_ctx, m_manager.get(), octree);
    m_node->m_objectsInput.ClearNodes();
    ASSERT_TRUE(rays);
    D3D11::StructuredBufferLease count = Cache().LeaseStructuredBuffer(1, 4, false, false);
    rays->CopyCountToBuffer(count.Get());
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0], 64u);
    const std::vector<BidirRay> written =
        Platform::Gpu::Test::ReadBufferAs<BidirRay>(m_device, m_context, rays->m_buffer.Get());
    std::vector<int> seen(64, 0);
    for (const BidirRay& ray : written)
    {
        if (ray.m_outputLocation == kEmpty)
            continue;
        ASSERT_LT(ray.m_outputLocation, 64u);
        ++seen[ray.m_outputLocation];
        const float u = (float(ray.m_outputLocation % 8) + 0.5f) / 8.0f;
        const float v = (float(ray.m_outputLocation / 8) + 0.5f) / 8.0f;
        const float x = (2.0f * u - 1.0f) * Fwd::Test::kQuadHalf, y = (1.0f - 2.0f * v) * Fwd::Test::kQuadHalf;
        EXPECT_NEAR(ray.m_position[0], (x + 1.0f) * 0.5f, 1e-3f) << ray.m_outputLocation;
        EXPECT_NEAR(ray.m_position[1], (y + 1.0f) * 0.5f, 1e-3f) << ray.m_outputLocation;
        EXPECT_NEAR(ray.m_position[2], (Fwd::Test::kQuadDepth - 0.005f + 1.0f) * 0.5f, 1e-3f);
        EXPECT_NEAR(ray.m_direction[2], -1.0f, 1e-3f);
    }
    for (uint32_t texel = 0; texel < 64; ++texel)
        EXPECT_EQ(seen[texel], 1) << texel;
}

// A UV map goes to the mesh elements of the linked objects (and of nodes
// made for them) as their baked lighting; other elements keep theirs.
TEST_F(LightingBakeNodeGLTest, AUvMapIsGivenToTheLinkedObjectsElements)
{
    if (NoDevice())
        GTEST_SKIP();
    SetSize(4, 4);
    m_node->m_mode = LightingBakeNode::kUvMap;
    Scenegraph::Node linked, generated, other;
    generated.m_sourceNode = &linked;
    MeshRenderElement mine, made, theirs;
    mine.m_node = &linked;
    made.m_node = &generated;
    theirs.m_node = &other;
    for (MeshRenderElement* element : {&mine, &made, &theirs})
        m_manager->m_elements.Add(element);
    m_node->m_objectsInput.AddNode(&linked);
    std::vector<BidirRay> rays(16);
    std::memset(rays.data(), 0xFF, rays.size() * sizeof(BidirRay));
    std::vector<BidirOutputElement> sums(16, BidirOutputElement{256, 0, 0, 256});
    m_node->ApplyLightMap(m_ctx, m_manager.get(), MakeBuffer(sums.data(), 16, sizeof(BidirOutputElement)),
                          MakeBuffer(rays.data(), 16, sizeof(BidirRay)));
    m_node->m_objectsInput.ClearNodes();
    m_manager->m_elements.Clear();
    ASSERT_TRUE(m_node->m_bakedLightmap);
    EXPECT_EQ(mine.m_state.m_lightmapTexture, m_node->m_bakedLightmap.Get());
    EXPECT_EQ(made.m_state.m_lightmapTexture, m_node->m_bakedLightmap.Get());
    EXPECT_EQ(theirs.m_state.m_lightmapTexture, nullptr);
}

// Two vertex sources of 5 and 7 vertices append rays into slots 0-4 and
// 5-11: each vertex's ray names the slot after the sources before it.
TEST_F(LightingBakeNodeGLTest, VertexRaysOfTwoSourcesNameSlotsOfTheirOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    TriangleOctree octree;
    octree.m_worldToGridTransform.SetIdentity();
    std::vector<std::array<float, 4>> first, second, up;
    for (uint32_t v = 0; v < 5; ++v)
        first.push_back({0.1f + 0.1f * float(v), 0.2f, 0.3f, 1.0f});
    for (uint32_t v = 0; v < 7; ++v)
        second.push_back({0.15f + 0.1f * float(v), 0.6f, 0.7f, 1.0f});
    up.assign(7, {0.0f, 1.0f, 0.0f, 0.0f});
    D3D11::StructuredBufferLease rays = Cache().LeaseStructuredBuffer(12, sizeof(BidirRay), true, false);
    ASSERT_TRUE(rays);
    rays->ClearUAVUint(kEmpty);
    rays->ResetCounter();
    Core::Matrix world;
    world.SetIdentity();
    m_node->AppendVertexRays(m_ctx, *rays, MakeBuffer(first.data(), 5, 16), MakeBuffer(up.data(), 5, 16), world, 0, 5,
                             octree);
    m_node->AppendVertexRays(m_ctx, *rays, MakeBuffer(second.data(), 7, 16), MakeBuffer(up.data(), 7, 16), world, 5,
                             7, octree);
    const std::vector<BidirRay> written =
        Platform::Gpu::Test::ReadBufferAs<BidirRay>(m_device, m_context, rays->m_buffer.Get());
    ASSERT_EQ(written.size(), 12u);
    std::vector<int> seen(12, 0);
    for (const BidirRay& ray : written)
    {
        ASSERT_LT(ray.m_outputLocation, 12u);
        ++seen[ray.m_outputLocation];
        const uint32_t slot = ray.m_outputLocation;
        const std::array<float, 4>& p = slot < 5 ? first[slot] : second[slot - 5];
        // The start point sits 0.001 + 0.001 above the vertex along +y.
        EXPECT_NEAR(ray.m_position[0], p[0], 1e-5f) << slot;
        EXPECT_NEAR(ray.m_position[1], p[1] + 0.002f, 1e-5f) << slot;
        EXPECT_NEAR(ray.m_direction[1], 1.0f, 1e-5f) << slot;
        EXPECT_EQ(ray.m_triangleIndex, kEmpty);
        EXPECT_EQ(ray.m_reprojectIndices[0], kEmpty);
    }
    for (uint32_t slot = 0; slot < 12; ++slot)
        EXPECT_EQ(seen[slot], 1) << slot;
}

// Each vertex source reads its own run of output slots, so two sources of
// 5 and 7 vertices keep their own bytes.
TEST(LightingBakeVertexResults, TwoSourcesGetTheirOwnBytes)
{
    BakedSurfaceNetNode first, second;
    Scenegraph::Node object;
    const std::vector<LightingBakeNode::VertexSpan> spans = {{&first, 0, 5}, {&second, 5, 7}, {&object, 12, 0}};
    std::vector<BidirOutputElement> sums(12);
    for (uint32_t k = 0; k < 12; ++k)
        sums[k] = {k < 5 ? 64u : 192u, 0, 0, 256};
    sums[3] = {300, 0, 0, 0};  // no weight: the red sum alone, clamped
    std::vector<uint8_t> bytes;
    LightingBakeNode::ReadVertexBytes(sums.data(), uint32_t(sums.size()), spans, bytes);
    ASSERT_EQ(bytes.size(), 12u);
    const uint8_t expected[12] = {63, 63, 63, 255, 63, 191, 191, 191, 191, 191, 191, 191};
    for (uint32_t k = 0; k < 12; ++k)
        EXPECT_EQ(bytes[k], expected[k]) << k;
    // Each node holds its own bytes and where they sit in the shared array.
    EXPECT_EQ(first.GetBakedLighting(), std::vector<uint8_t>(expected, expected + 5));
    EXPECT_EQ(first.GetBakedLightingOffset(), 0u);
    EXPECT_EQ(second.GetBakedLighting(), std::vector<uint8_t>(expected + 5, expected + 12));
    EXPECT_EQ(second.GetBakedLightingOffset(), 5u);
}

TEST(LightingBakeValues, SizesAndPassesAreClamped)
{
    const struct
    {
        int32_t given;
        uint32_t side, passes;
    } cases[] = {{2, 4, 2}, {0, 4, 1}, {5000, 4096, 500}, {600, 600, 500}, {-3, 4, 1}, {1024, 1024, 500}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(LightingBakeNode::ClampLightmapSide(c.given), c.side) << c.given;
        EXPECT_EQ(LightingBakeNode::ClampRefinementPasses(c.given), c.passes) << c.given;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
