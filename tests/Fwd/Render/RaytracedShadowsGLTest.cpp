/*
 * Renders per-light triangle lists on the GPU and reads them back to check what each texel lists.
 * A light's result is a texture of list heads plus a buffer of nodes, and each node names a
 * triangle and the next node. The device and the shadow renderer are shared by the whole suite,
 * while the render context and the octree that carries the scene are new for each test. A test
 * sets the scene, renders into a light entry, walks the copied lists and hands the entry's
 * resources back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RaytracedShadows.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {
namespace {

// Edge length of the square grid of texels. Three full quads make 786,432 appends, which is three
// times 512 * 512.
constexpr uint32_t kSize = RaytracedShadows::kResolution;
constexpr uint32_t kEnd = RaytracedShadows::kEndOfList;

// A light's lists as read back: the head of every texel and every node.
struct Lists
{
    std::vector<uint32_t> heads;
    std::vector<uint32_t> nodes; // triangle, next; two words a node

    // The triangles listed at a texel, newest first.
    std::vector<uint32_t> At(uint32_t x, uint32_t y) const
    {
        std::vector<uint32_t> out;
        // A node occupies two words, so node 5 has its triangle in word 10 and its link in word
        // 11. The walk stops after nine entries, so a list that loops back on itself still ends
        // and shows up as too long.
        for (uint32_t node = heads[y * kSize + x]; node != kEnd && out.size() <= 8; node = nodes[node * 2 + 1])
        {
            // EXPECT does not stop the function, so the break below it is what keeps a bad link
            // from indexing past the nodes.
            EXPECT_LT(node, RaytracedShadows::kListNodes);
            if (node >= RaytracedShadows::kListNodes)
                break;
            out.push_back(nodes[node * 2]);
        }
        return out;
    }
};

class RaytracedShadowsGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    static void SetUpTestSuite()
    {
        // With no GPU device, s_shadows stays null and the tests skip. If the device exists but
        // opening the render device over it fails, s_shadows is null as well, and SetUp fails the
        // test.
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_shadows = new RaytracedShadows();
    }

    static void TearDownTestSuite()
    {
        // The shadow renderer goes before the device's resources are released, and the device
        // itself goes last. Deleting a null pointer does nothing, so this also works when the
        // suite's set-up returned early.
        delete s_shadows;
        s_shadows = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_shadows, nullptr);
        ASSERT_NE(RaytracedShadows::GetSharedShader(), nullptr);
        ASSERT_NE(RaytracedShadows::GetSharedShader()->GetEffect(), nullptr) << "the list effect did not compile";
    }

    // The octree's scene: `geometry`, adopted.
    void SetScene(BaseGeometry* geometry)
    {
        // This ASSERT returns from the helper only; the calling test carries on after a failure.
        ASSERT_NE(geometry, nullptr);
        // Takes over the reference that came with the geometry, so the caller must not release it.
        m_octree.m_sceneGeometry = Core::MakeRefAdopted(geometry);
    }

    Lists Read(const DeferredRenderer::LightEntry& entry)
    {
        Lists lists;
        EXPECT_TRUE(entry.m_triangleListTexture && entry.m_triangleListBuffer);
        // Returns empty lists on failure, since a function with a result cannot use ASSERT. The
        // tests therefore check heads and nodes for emptiness before they index them.
        if (!entry.m_triangleListTexture || !entry.m_triangleListBuffer)
            return lists;
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, entry.m_triangleListTexture->m_texture.Get(), 0);
        EXPECT_EQ(bytes.size(), kSize * kSize * 4u);
        // One 32-bit head a texel, row by row, which is how At() finds texel x, y at y * kSize +
        // x.
        lists.heads.resize(bytes.size() / 4);
        std::memcpy(lists.heads.data(), bytes.data(), bytes.size());
        D3D11::StructuredBuffer* buffer = entry.m_triangleListBuffer;
        EXPECT_EQ(buffer->m_elementCount, RaytracedShadows::kListNodes);
        // The nodes are reached through the buffer's debug buffer and must be copied out before it
        // is unlocked again.
        const void* nodes = buffer->LockDebugBuffer();
        EXPECT_NE(nodes, nullptr);
        if (nodes)
        {
            lists.nodes.resize(size_t(buffer->m_elementCount) * 2);
            std::memcpy(lists.nodes.data(), nodes, lists.nodes.size() * 4);
            buffer->m_debugBuffer->Unlock();
        }
        return lists;
    }

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RaytracedShadows* s_shadows = nullptr;

    RenderContext m_ctx;
    TriangleOctree m_octree;
};

// Maps every scene depth to 0.5, so that stacked triangles tie.
Core::Matrix Flattened()
{
    // Starts as the identity. A point's depth becomes z * 0 + 0.5, while x and y pass through
    // unchanged.
    Core::Matrix m;
    m.m[2][2] = 0.0f;
    m.m[3][2] = 0.5f;
    return m;
}

TEST_F(RaytracedShadowsGLTest, TwoLightsKeepListsOfTheirOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    SetScene(CreateQuadGeometry(false, false, false));
    // The first light sees the quad over its whole grid, the second over
    // the right half only.
    Core::Matrix shifted;
    // Row 3 holds the translation, so x moves by 1: the quad's left edge goes from -1 to 0, the
    // middle of the grid, and its right half falls outside.
    shifted.m[3][0] = 1.0f;
    DeferredRenderer::LightEntry first, second;
    s_shadows->RenderTriangleLists(m_ctx, nullptr, &m_octree, Core::Matrix(), Core::Matrix(), first);
    s_shadows->RenderTriangleLists(m_ctx, nullptr, &m_octree, Core::Matrix(), shifted, second);
    ASSERT_NE(first.m_triangleListTexture, second.m_triangleListTexture);
    ASSERT_NE(first.m_triangleListBuffer, second.m_triangleListBuffer);

    // Both lists are read only after both renders, so a second light that reused the first one's
    // storage would show.
    const Lists a = Read(first);
    const Lists b = Read(second);
    ASSERT_FALSE(a.heads.empty() || b.heads.empty() || a.nodes.empty() || b.nodes.empty());
    // The strides of 7 and 5 sample the grid on both sides of the middle without walking every
    // texel.
    for (uint32_t y = 0; y < kSize; y += 7)
        for (uint32_t x = 0; x < kSize; x += 5)
        {
            SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
            // One of the quad's two triangles covers each texel centre.
            const std::vector<uint32_t> listedA = a.At(x, y);
            ASSERT_EQ(listedA.size(), 1u);
            EXPECT_LT(listedA[0], 2u);
            EXPECT_EQ(b.At(x, y).size(), x < kSize / 2 ? 0u : 1u);
        }
    RaytracedShadows::ReleaseTriangleLists(first);
    RaytracedShadows::ReleaseTriangleLists(second);
    EXPECT_EQ(first.m_triangleListTexture, nullptr);
    EXPECT_EQ(first.m_triangleListBuffer, nullptr);
}

TEST_F(RaytracedShadowsGLTest, TrianglesBehindNearerGeometryAreNotListed)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two stacked quads: triangles 0 and 1 at depth 0, triangles 2 and 3 at
    // depth 0.5 behind them.
    SetScene(CreateQuadListGeometry(2));
    Core::Matrix depthRange;
    // Depth becomes z * 0.5 + 0.5, which puts the front quad at 0.5 and the back one at 0.75. Both
    // stay inside the depth range and keep their order.
    depthRange.m[2][2] = 0.5f;
    depthRange.m[3][2] = 0.5f;
    DeferredRenderer::LightEntry entry;
    s_shadows->RenderTriangleLists(m_ctx, nullptr, &m_octree, Core::Matrix(), depthRange, entry);
    const Lists lists = Read(entry);
    ASSERT_FALSE(lists.heads.empty() || lists.nodes.empty());
    for (uint32_t y = 1; y < kSize; y += 9)
        for (uint32_t x = 3; x < kSize; x += 11)
        {
            const std::vector<uint32_t> listed = lists.At(x, y);
            ASSERT_EQ(listed.size(), 1u) << "texel " << x << ", " << y;
            // A single entry is not enough: it must be a triangle of the front quad, 0 or 1.
            EXPECT_LT(listed[0], 2u) << "texel " << x << ", " << y;
        }
    RaytracedShadows::ReleaseTriangleLists(entry);
}

TEST_F(RaytracedShadowsGLTest, AppendsPastTheLastNodeAreDropped)
{
    if (NoDevice())
        GTEST_SKIP();
    // Three full quads at one depth: 786,432 appends for 524,288 nodes.
    SetScene(CreateQuadListGeometry(3));
    DeferredRenderer::LightEntry entry;
    // The flattened depth makes the three quads tie, so none is rejected as lying behind another
    // and each texel gets three appends.
    s_shadows->RenderTriangleLists(m_ctx, nullptr, &m_octree, Core::Matrix(), Flattened(), entry);
    const Lists lists = Read(entry);
    ASSERT_FALSE(lists.heads.empty() || lists.nodes.empty());
    // Every link stays inside the buffer, and the lists hold each node once.
    size_t listed = 0;
    std::vector<bool> seen(RaytracedShadows::kListNodes, false);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            for (uint32_t node = lists.heads[y * kSize + x]; node != kEnd; node = lists.nodes[node * 2 + 1])
            {
                ASSERT_LT(node, RaytracedShadows::kListNodes) << "texel " << x << ", " << y;
                // Besides finding shared nodes, this ends the walk on a list that links back to
                // itself.
                ASSERT_FALSE(seen[node]) << "node " << node << " listed twice";
                seen[node] = true;
                ASSERT_LT(lists.nodes[node * 2], 6u);
                ++listed;
            }
    // Every node must be in use, so exactly the 262,144 appends that did not fit were dropped and
    // no list lost nodes that did.
    EXPECT_EQ(listed, RaytracedShadows::kListNodes);
    RaytracedShadows::ReleaseTriangleLists(entry);
}

TEST_F(RaytracedShadowsGLTest, ShadowLightEntriesHandTheirListsBack)
{
    if (NoDevice())
        GTEST_SKIP();
    SetScene(CreateQuadGeometry(false, false, false));
    DeferredRenderer renderer;
    DeferredRenderer::LightEntry& entry = renderer.m_shadowLights.Add(DeferredRenderer::LightEntry());
    s_shadows->RenderTriangleLists(m_ctx, nullptr, &m_octree, Core::Matrix(), Core::Matrix(), entry);
    ASSERT_NE(entry.m_triangleListBuffer, nullptr);
    // Kept aside because the release sets the entry's own pointer to null, and the pool is
    // searched for this buffer afterwards.
    D3D11::StructuredBuffer* buffer = entry.m_triangleListBuffer;
    renderer.ReleaseLightResources();
    EXPECT_EQ(entry.m_triangleListTexture, nullptr);
    EXPECT_EQ(entry.m_triangleListBuffer, nullptr);
    D3D11::RenderTargetCache& cache = *s_renderDevice->m_renderTargetCache;
    for (int32_t i = 0; i < cache.m_structuredBuffers.GetCount(); ++i)
    {
        if (cache.m_structuredBuffers[i]->resource == buffer)
        {
            // The buffer still belongs to the cache; being unlocked is what makes it available to
            // the next request.
            EXPECT_FALSE(cache.m_structuredBuffers[i]->IsLocked());
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
