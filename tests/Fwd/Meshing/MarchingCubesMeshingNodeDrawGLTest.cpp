#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MarchingCubesMeshingNodeTestSupport.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"

// The marching-cubes meshing root's mesh on the software rasteriser: drawn
// into the G-buffer by its element, shattered by a Voronoi child, morphed
// toward linked objects' fields.
namespace Halvenmark::Fwd {
namespace {

using namespace MeshingRootTest;

float McHalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const uint32_t exponent = (h >> 10) & 31u;
    const uint32_t mantissa = h & 1023u;
    if (exponent == 0)
    {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    const uint32_t bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

class MeshingRootDrawGLTest : public MarchingCubesMeshingNodeGLTest
{
protected:
    static constexpr uint32_t kSize = 32;

    D3D11::RenderTargetCache& Cache() { return *RenderServices::Current()->Cache(); }

    // An orthographic camera looking down +z at the grid's centre from
    // 5 units away; the image spans -1..1 in x and y.
    void LookAtTheGrid()
    {
        Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
        Core::MatrixOrthographic(m_ctx.m_projection, 2.0f, 2.0f, 1.0f, 10.0f);
        m_ctx.UpdateViewProjection();
    }

    // The G-buffer's colour target after the element drew in pass -5.
    std::vector<Core::Vector4> DrawGBuffer()
    {
        D3D11::RenderTargetLease gbuffer[4];
        D3D11::RenderTarget* targets[4];
        for (int i = 0; i < 4; ++i)
        {
            gbuffer[i] = Cache().LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
            EXPECT_TRUE(gbuffer[i]);
            if (!gbuffer[i])
                return {};
            targets[i] = gbuffer[i].Get();
            targets[i]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        }
        D3D11::DepthStencilLease depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        EXPECT_TRUE(depth);
        if (!depth)
            return {};
        depth->Clear(1.0f);
        EffectRenderElement* element = LastElement();
        EXPECT_NE(element, nullptr);
        if (!element)
            return {};
        D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
        EXPECT_TRUE(stack.Push(targets, 4, depth.Get(), false));
        stack.Apply();
        LookAtTheGrid();
        EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), -5, nullptr));
        stack.Pop();
        const std::vector<uint8_t> bytes = Read(*gbuffer[0]->m_texture);
        std::vector<Core::Vector4> pixels(kSize * kSize);
        for (size_t i = 0; i < pixels.size() && 8 * i + 7 < bytes.size(); ++i)
        {
            uint16_t h[4];
            std::memcpy(h, &bytes[8 * i], 8);
            pixels[i] = Core::Vector4(McHalfToFloat(h[0]), McHalfToFloat(h[1]), McHalfToFloat(h[2]), McHalfToFloat(h[3]));
        }
        return pixels;
    }
};

// The sphere of radius 0.5 fills its projected disc with the material's
// colour and leaves the clear value outside, to within a cell. A grid of
// 100 cells (not a multiple of 16) meshes no stray surface: its coarse pass
// reaches the last coarse cells even when the cache's volume held other
// values.
TEST_F(MeshingRootDrawGLTest, GBufferHoldsTheMaterialColourInsideTheSpheresDisc)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_material.m_colourR.m_currentValue = 0.25f;
    m_node->m_material.m_colourG.m_currentValue = 0.5f;
    m_node->m_material.m_colourB.m_currentValue = 0.75f;
    for (uint32_t grid : {32u, 100u})
    {
        SCOPED_TRACE(grid);
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = grid;
        {
            // The coarse volume the node will borrow, left inside the
            // surface everywhere.
            D3D11::VolumeTextureLease stale =
                Cache().LeaseVolumeTexture(grid >> 2, grid >> 2, grid >> 2, Format::R32_Float, Format::R32_Float, 1, true);
            ASSERT_TRUE(stale);
            stale->ClearUAVFloat(-1.0f);
        }
        Submit();
        const Core::Vector4 colour = m_ctx.m_surface.m_colour;
        RunPreJobs();
        const std::vector<Core::Vector4> pixels = DrawGBuffer();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        RunPostJobs();
        // A cell of the enlarged grid, and half a pixel's diagonal.
        const float margin = 2.0f * (1.0f + 2.0f / float(grid)) / float(grid) + 1.5f / float(kSize);
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float wx = (float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f;
                const float wy = 1.0f - (float(y) + 0.5f) / float(kSize) * 2.0f;
                const float r = std::sqrt(wx * wx + wy * wy);
                const Core::Vector4& p = pixels[y * kSize + x];
                if (r < 0.5f - margin)
                {
                    ++inside;
                    ASSERT_NEAR(p.x, colour.x, 2e-3f) << x << "," << y;
                    ASSERT_NEAR(p.y, colour.y, 2e-3f) << x << "," << y;
                    ASSERT_NEAR(p.z, colour.z, 2e-3f) << x << "," << y;
                    ASSERT_EQ(p.w, 1.0f) << x << "," << y;
                }
                else if (r > 0.5f + margin)
                {
                    ++outside;
                    ASSERT_EQ(p.w, 0.0f) << x << "," << y;
                    ASSERT_EQ(p.x, 0.0f) << x << "," << y;
                }
            }
        EXPECT_GT(inside, 100);
        EXPECT_GT(outside, 400);
    }
    EXPECT_NEAR(m_ctx.m_surface.m_colour.x, 0.25f, 1e-6f);
}

// A Voronoi child over a system of three particles meshes each cell once
// into the accumulator; later frames draw it without generating, until the
// node's local time starts again.
TEST_F(MeshingRootDrawGLTest, VoronoiChildShattersOnceIntoTheAccumulator)
{
    if (NoDevice())
        GTEST_SKIP();
    const float sites[12] = {-0.3f, 0.0f, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f, 1.0f, 0.0f, 0.3f, 0.0f, 1.0f};
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(positions->Create(3, 16, false, false, sites));
    ParticleGPUNode system;
    Activate(system);
    system.CreateRenderJobs(3);
    system.m_preRenderJob->m_buffers.m_positionLife = D3D11::StructuredBufferLease::Unpooled(positions.Get());
    system.m_preRenderJob->m_buffers.m_capacity = 3;
    ASSERT_EQ(system.GetParticleCount(), 3u);
    MeshingVoronoiNode voronoi;
    Activate(voronoi);
    voronoi.m_csgMode = MeshingBaseNode::kIntersection;
    voronoi.m_particleInput.AddNode(&system);
    McChildLink link(*m_node, voronoi);

    // Each cell's mesh on its own, as the shatter makes them.
    Submit();
    uint32_t expected = 0;
    for (uint32_t j = 0; j < 3; ++j)
    {
        voronoi.m_particleIndex = j;
        m_node->GetMesher().ReleaseBuffers();
        m_node->GenerateMesh(m_ctx, m_node->GetMesher());
        expected += VertexCount(m_node->GetMesher());
    }
    ASSERT_GT(expected, 0u);

    const uint32_t generations = m_node->GetGenerationCount();
    RunPreJobs();
    RunPostJobs();
    EXPECT_TRUE(m_node->IsShatterDone());
    EXPECT_EQ(m_node->GetGenerationCount(), generations + 3);
    EXPECT_EQ(VertexCount(m_node->GetShatterAccumulator()), expected);

    // Shattered: nothing is generated, the accumulator stays.
    Frame();
    EXPECT_EQ(m_node->GetGenerationCount(), generations + 3);
    EXPECT_EQ(VertexCount(m_node->GetShatterAccumulator()), expected);

    // Back at the start of the node's time: a new shatter.
    m_ctx.m_time = m_ctx.m_sceneTime = 0.01f;
    Frame();
    EXPECT_EQ(m_node->GetGenerationCount(), generations + 6);
    EXPECT_TRUE(m_node->IsShatterDone());
}

// The mesh's mean distance from the grid's centre, in world units.
float MeanRadius(const MarchingCubesMeshingNode& node, const GpuMesh& mesh)
{
    double sum = 0.0;
    for (const Vertex& v : mesh.vertices)
    {
        Core::Vector3 w;
        Core::Vector3TransformPoint(w, Core::Vector3(v[0], v[1], v[2]), node.GetGridTransform());
        sum += std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    }
    return mesh.vertices.empty() ? 0.0f : float(sum / double(mesh.vertices.size()));
}

// A linked object's layer is morphed toward through the field the layer
// stores, else through the cache's 64-cell field of the layer; a node
// without an object is passed over.
TEST_F(MeshingRootDrawGLTest, MorphTargetsUseTheLayersOwnFieldElseTheCache)
{
    if (NoDevice())
        GTEST_SKIP();
    using HalvenmarkResource::Object;
    Frame();
    const float unmorphed = MeanRadius(*m_node, ReadMesh(m_node->GetMesher()));
    ASSERT_NEAR(unmorphed, 0.5f, 0.05f);

    // A field of a sphere of radius 0.8 over the cube -1..1 of the layer.
    constexpr int32_t n = 32;
    MeshReference::ReferenceVolume sphere(n, n, n);
    for (int32_t z = 0; z < n; ++z)
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
            {
                const float u[3] = {(x + 0.5f) / n - 0.5f, (y + 0.5f) / n - 0.5f, (z + 0.5f) / n - 0.5f};
                sphere.Cell(x, y, z) = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) - 0.4f;
            }
    Core::Ref<D3D11::VolumeTexture> volume = Upload(sphere);
    ObjectSDFVolume stored;
    stored.m_distanceField = D3D11::VolumeTextureLease::Unpooled(volume.Get());
    Core::MatrixScaling(stored.m_sdfTransform, 0.5f, 0.5f, 0.5f);
    stored.m_sdfTransform.m[3][0] = stored.m_sdfTransform.m[3][1] = stored.m_sdfTransform.m[3][2] = 0.5f;

    auto ownObject = Core::MakeRefAdopted(new Object);
    auto* ownLayer = static_cast<ObjectLayer*>(ownObject->AddLayer(std::make_unique<ObjectLayer>()));
    ownLayer->m_storedSDF = &stored;
    Object* ownSlot = ownObject.Get();
    HalvenmarkResource::ObjectNode withField;
    Activate(withField);
    withField.SetObject(&ownSlot);
    withField.m_layerIndex = 1;
    ASSERT_EQ(withField.GetActiveLayer(), ownLayer);
    HalvenmarkResource::ObjectNode empty;
    Activate(empty);
    m_node->m_morphTargetInput.AddNode(&empty);
    m_node->m_morphTargetInput.AddNode(&withField);

    Frame();
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 0);
    const float morphed = MeanRadius(*m_node, ReadMesh(m_node->GetMesher()));
    EXPECT_GT(morphed, 0.7f);
    EXPECT_LT(morphed, 0.85f);

    // Without a field of its own the layer's field comes from the cache.
    auto cachedObject = Core::MakeRefAdopted(new Object);
    auto* cachedLayer = static_cast<ObjectLayer*>(cachedObject->AddLayer(std::make_unique<ObjectLayer>()));
    cachedLayer->m_boundsMin = Core::Vector3(-1.0f, -1.0f, -1.0f);
    cachedLayer->m_boundsMax = Core::Vector3(1.0f, 1.0f, 1.0f);
    Object* cachedSlot = cachedObject.Get();
    HalvenmarkResource::ObjectNode withoutField;
    Activate(withoutField);
    withoutField.SetObject(&cachedSlot);
    withoutField.m_layerIndex = 1;
    m_node->m_morphTargetInput.RemoveNode(&withField);
    m_node->m_morphTargetInput.AddNode(&withoutField);
    Frame();
    ASSERT_EQ(ObjectSDFCache::GetEntryCount(), 1);
    ObjectSDFVolume* cached = ObjectSDFCache::FindOrCreate(cachedLayer, 64, 64, 64);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(ObjectSDFCache::GetEntryCount(), 1);
    EXPECT_EQ(cached->m_width, 64u);
    m_node->m_morphTargetInput.ClearNodes();
    ObjectSDFCache::Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
