#include "Fwd/GlobalIllumination/MeshLightNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightDescription.h"

// The generated lights on the software rasteriser: every record the GPU
// writes against a CPU reference built from the same corners, vertices or
// particles and the node's own light.

namespace Halvenmark::Fwd {
namespace {

using ShaderStructures::DeferredLight;

struct V3
{
    float x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Len(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A matrix as the kernels state it, row by row.
struct Rows
{
    float m[4][4];
};

// The record's matrices are stored transposed (the shaders read them column
// by column): row r of the stated matrix is column r of the stored words.
Rows Stated(const Core::Matrix& stored)
{
    float words[16];
    std::memcpy(words, &stored, sizeof(words));
    Rows out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = words[c * 4 + r];
    return out;
}

Rows Frame(V3 x, V3 y, V3 z, V3 o)
{
    return {{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {o.x, o.y, o.z, 1}}};
}

Rows InverseFrame(V3 x, V3 y, V3 z, V3 o)
{
    return {{{x.x, x.y, x.z, -Dot(x, o)}, {y.x, y.y, y.z, -Dot(y, o)}, {z.x, z.y, z.z, -Dot(z, o)}, {0, 0, 0, 1}}};
}

void ExpectRows(const Core::Matrix& stored, const Rows& expected, const char* what)
{
    const Rows got = Stated(stored);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], expected.m[r][c], 1e-5f) << what << " row " << r << " column " << c;
}

void ExpectV3(const Core::Vector3& got, V3 expected, const char* what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
}

// What a generated record keeps of the node's own light.
void ExpectCopiedFields(const DeferredLight& got, const DeferredLight& own)
{
    EXPECT_EQ(got.m_lightType, own.m_lightType);
    EXPECT_EQ(got.m_flags, own.m_flags);
    EXPECT_EQ(got.m_attenuationInner, own.m_attenuationInner);
    EXPECT_EQ(got.m_attenuationOuter, own.m_attenuationOuter);
    EXPECT_EQ(got.m_falloffPower, own.m_falloffPower);
    EXPECT_EQ(got.m_affectedObjectsMask, own.m_affectedObjectsMask);
    EXPECT_EQ(std::memcmp(&got.m_shadowTransform, &own.m_shadowTransform, sizeof(own.m_shadowTransform)), 0);
    EXPECT_EQ(std::memcmp(&got.m_viewProjectionTransform, &own.m_viewProjectionTransform,
                          sizeof(own.m_viewProjectionTransform)),
              0);
}

// The area light the kernel makes of a triangle or quad, white corners.
void ExpectAreaLight(const DeferredLight& got, const DeferredLight& own, const std::vector<V3>& corners)
{
    V3 sum{0, 0, 0};
    for (V3 c : corners)
        sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    // The kernel averages with the factors it states: a triangle's three
    // white corners sum to 3 x 0.33333.
    const float share = corners.size() == 4 ? 0.25f : 0.33333f;
    const V3 centre = Scale(sum, share);
    const float white = share * float(corners.size());
    const V3 e0 = Sub(corners[1], corners[0]), e1 = Sub(corners[2], corners[1]);
    const V3 x = Scale(e0, 1.0f / Len(e0)), y = Scale(e1, 1.0f / Len(e1));
    V3 z = Cross(x, y);
    z = Scale(z, 1.0f / Len(z));
    ExpectRows(got.m_worldTransform, Frame(x, y, z, centre), "world");
    ExpectRows(got.m_viewToLocalTransform, InverseFrame(x, y, z, centre), "view to local");
    ExpectRows(got.m_viewTransform, InverseFrame(x, y, z, centre), "view");
    ExpectV3(got.m_position, centre, "position");
    ExpectV3(got.m_direction, z, "direction");
    ExpectV3(got.m_areaLightScale, {Len(e0) * 0.5f, Len(e1) * 0.5f, 1.0f}, "scale");
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((&got.m_colour.x)[i], white * (&own.m_colour.x)[i], 1e-5f) << "colour " << i;
    ExpectCopiedFields(got, own);
}

class MeshLightNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        ASSERT_TRUE(m_manager->GetDeferredRenderer()->EnsureResources());
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = 1.0f;
        m_record.m_lightType = LightNode::kMeshAreaLight;
        m_record.m_colour[0] = 0.5f;
        m_record.m_colour[1] = 0.25f;
        m_record.m_colour[2] = 1.0f;
        m_record.m_colour[3] = 1.0f;
        m_record.m_innerAttenuation = 2.0f;
        m_record.m_attenuation = 10.0f;
        m_record.UpdateDirection();
    }

    void TearDown() override
    {
        m_area.reset();
        m_point.reset();
        m_buffers.clear();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    template <typename T>
    D3D11::StructuredBuffer* Upload(const std::vector<T>& data)
    {
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(data.size()), sizeof(T), false, false, data.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    // A mesh of the given corners; `polygons` as (first index, corner
    // count) pairs over `indices`, or a triangle list without them.
    ObjectGeometryDesc Mesh(const std::vector<V3>& vertices, const std::vector<uint32_t>& indices,
                            const std::vector<uint32_t>& polygons = {})
    {
        std::vector<float> positions;
        for (V3 v : vertices)
            positions.insert(positions.end(), {v.x, v.y, v.z, 1.0f});
        ObjectGeometryDesc desc;
        desc.m_vertexCount = uint32_t(vertices.size());
        desc.m_buffers[ObjectGeometryDesc::kPositionSlot] = UploadFloat4(positions);
        desc.m_buffers[ObjectGeometryDesc::kIndexSlot] = Upload(indices);
        desc.m_triangleCount = uint32_t(indices.size() / 3);
        if (!polygons.empty())
        {
            desc.m_polygonCount = uint32_t(polygons.size() / 2);
            desc.m_polygonListBuffer = UploadPairs(polygons);
            desc.m_polygonIndexBuffer = desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        }
        return desc;
    }

    D3D11::StructuredBuffer* UploadFloat4(const std::vector<float>& words)
    {
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(words.size() / 4), 16, false, false, words.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    D3D11::StructuredBuffer* UploadPairs(const std::vector<uint32_t>& words)
    {
        Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(words.size() / 2), 8, false, false, words.data()));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }

    DeferredLight OwnLight()
    {
        DeferredLight own{};
        m_manager->GetDeferredRenderer()->BuildDeferredLight(own, m_record, m_ctx);
        return own;
    }

    // The stored records and the counter of a generated list.
    uint32_t Count(D3D11::StructuredBuffer& lights)
    {
        D3D11::StructuredBufferLease count = Cache().LeaseStructuredBuffer(4, 4, false, false);
        lights.CopyCountToBuffer(count.Get());
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0];
    }

    std::vector<DeferredLight> Records(D3D11::StructuredBuffer& lights, uint32_t count)
    {
        std::vector<DeferredLight> all =
            Platform::Gpu::Test::ReadBufferAs<DeferredLight>(m_device, m_context, lights.m_buffer.Get());
        all.resize(std::min<size_t>(count, all.size()));
        return all;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    Scenegraph::LightDescription m_record;
    std::unique_ptr<MeshAreaLightNode> m_area = std::make_unique<MeshAreaLightNode>();
    std::unique_ptr<MeshPointLightNode> m_point = std::make_unique<MeshPointLightNode>();
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

// The quad of the edge case, the two faces of a triangle list, a 5-corner
// polygon and a triangle whose first edge has no length: only the quad and
// the triangles make lights, each the CPU's rectangle.
TEST_F(MeshLightNodesGLTest, PolygonsOfThreeOrFourCornersBecomeTheirRectangles)
{
    if (NoDevice())
        return;
    const std::vector<V3> v = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {5, 5, 5}, {5, 6, 5}, {4, 4, 4}};
    // Quad 0-3; pentagon over 0-4; degenerate triangle (0, 0, 2); triangle 4-6.
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 0, 1, 2, 3, 4, 0, 0, 2, 4, 5, 6};
    const std::vector<uint32_t> polygons = {0, 4, 4, 5, 9, 3, 12, 3};
    const ObjectGeometryDesc desc = Mesh(v, indices, polygons);
    D3D11::StructuredBufferLease lights = m_area->GenerateLightsForMesh(m_ctx, m_record, desc);
    ASSERT_TRUE(lights);
    const uint32_t count = Count(*lights);
    ASSERT_EQ(count, 2u);
    std::vector<DeferredLight> records = Records(*lights, count);
    // The counter's order is not defined: the quad's light is the one at
    // (1, 0.5, 0).
    if (std::fabs(records[0].m_position.x - 1.0f) > 1e-4f)
        std::swap(records[0], records[1]);
    const DeferredLight own = OwnLight();
    {
        SCOPED_TRACE("quad");
        ExpectAreaLight(records[0], own, {v[0], v[1], v[2], v[3]});
        ExpectV3(records[0].m_position, {1.0f, 0.5f, 0.0f}, "quad centre");
        ExpectV3(records[0].m_areaLightScale, {1.0f, 0.5f, 1.0f}, "quad scale");
    }
    {
        SCOPED_TRACE("triangle");
        ExpectAreaLight(records[1], own, {v[4], v[5], v[6]});
    }
}

// More qualifying polygons than the list holds: the list is full, its
// counter went on counting, and the count the deferred renderer copies for
// its light passes reads the list's 256.
TEST_F(MeshLightNodesGLTest, ThreeHundredPolygonsGiveACountReadAs256)
{
    if (NoDevice())
        return;
    std::vector<V3> v;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 300; ++i)
    {
        const float x = float(i);
        v.insert(v.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}});
        indices.insert(indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    D3D11::StructuredBufferLease lights = m_area->GenerateLightsForMesh(m_ctx, m_record, Mesh(v, indices));
    ASSERT_TRUE(lights);
    EXPECT_EQ(Count(*lights), 300u);
    D3D11::StructuredBufferLease count = Cache().LeaseStructuredBuffer(4, 4, false, false);
    lights->CopyCountToBuffer(count.Get());
    m_manager->GetDeferredRenderer()->ClampLightListCount(m_ctx, count.Get(), lights->m_elementCount);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0], 256u);
    for (const DeferredLight& light : Records(*lights, 256))
        EXPECT_NEAR(light.m_areaLightScale.y, 0.5f, 1e-5f);
}

// Vertex colours on: every vertex but the black one becomes a point light
// at its world position, coloured by its vertex colour times the light's.
TEST_F(MeshLightNodesGLTest, VerticesBecomePointLightsExceptBlackOnes)
{
    if (NoDevice())
        return;
    const std::vector<V3> v = {{0, 0, 0}, {1, 2, 3}, {-1, 0, 4}};
    ObjectGeometryDesc desc = Mesh(v, {0, 1, 2});
    // Red on the first vertex, black on the second, white on the third.
    desc.m_buffers[ObjectGeometryDesc::kFirstRoleSlot + ObjectDeformContext::kColourRole - 1] =
        Upload(std::vector<uint32_t>{0xFF0000FFu, 0xFF000000u, 0xFFFFFFFFu});
    desc.m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    m_record.m_lightType = LightNode::kMeshPointLight;
    D3D11::StructuredBufferLease lights = m_point->GenerateLightsForMesh(m_ctx, m_record, desc);
    ASSERT_TRUE(lights);
    const uint32_t count = Count(*lights);
    ASSERT_EQ(count, 2u);
    std::vector<DeferredLight> records = Records(*lights, count);
    if (records[0].m_position.x > 10.5f)
        std::swap(records[0], records[1]);
    const DeferredLight own = OwnLight();
    const V3 expected[2] = {{10, 0, 0}, {9, 0, 4}};
    const float colours[2][4] = {{1, 0, 0, 1}, {1, 1, 1, 1}};
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        const V3 p = expected[k];
        ExpectRows(records[k].m_worldTransform, Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p), "world");
        ExpectRows(records[k].m_viewTransform, InverseFrame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p), "view");
        ExpectV3(records[k].m_position, p, "position");
        ExpectV3(records[k].m_direction, {0, 0, 1}, "direction");
        ExpectV3(records[k].m_areaLightScale, {0, 0, 0}, "scale");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR((&records[k].m_colour.x)[i], colours[k][i] * (&own.m_colour.x)[i], 1e-5f);
        ExpectCopiedFields(records[k], own);
    }
}

uint32_t Half(float value)
{
    // The halves the tests use: 0, 0.5, 1 and 2.
    if (value == 0.0f)
        return 0;
    int exponent = 0;
    const float mantissa = std::frexp(value, &exponent);
    return uint32_t((exponent + 14) << 10) | uint32_t((mantissa * 2.0f - 1.0f) * 1024.0f);
}

uint32_t PackHalves(float low, float high)
{
    return Half(low) | (Half(high) << 16);
}

// Particles: a live coloured one becomes a light coloured by its colour
// times its alpha; one with life 0 and a black one make none.
TEST_F(MeshLightNodesGLTest, LiveColouredParticlesBecomePointLights)
{
    if (NoDevice())
        return;
    const std::vector<float> positions = {1, 2, 3, 0.5f, 4, 5, 6, 0.0f, 7, 8, 9, 1.0f};
    // (r, g, b, a) = (1, 0.5, 2, 0.5), (1, 1, 1, 1), black.
    const std::vector<uint32_t> colours = {PackHalves(1.0f, 2.0f), PackHalves(0.5f, 0.5f), PackHalves(1.0f, 1.0f),
                                           PackHalves(1.0f, 1.0f), 0u, PackHalves(0.0f, 1.0f)};
    Core::Matrix world;
    world.SetTranslation(0.0f, 0.0f, -1.0f);
    m_record.m_lightType = LightNode::kMeshPointLight;
    D3D11::StructuredBufferLease lights =
        m_point->GenerateLightsForParticles(m_ctx, m_record, UploadFloat4(positions), UploadPairs(colours), 3, world);
    ASSERT_TRUE(lights);
    const uint32_t count = Count(*lights);
    ASSERT_EQ(count, 1u);
    const DeferredLight light = Records(*lights, 1)[0];
    const DeferredLight own = OwnLight();
    ExpectV3(light.m_position, {1, 2, 2}, "position");
    const float expected[4] = {0.5f, 0.25f, 1.0f, 0.25f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((&light.m_colour.x)[i], expected[i] * (&own.m_colour.x)[i], 1e-5f);
}

// The player's road: a real object node linked on "Object Node", resolved
// by the node itself. The quad object keeps no polygon list, so its two
// triangles make two lights.
TEST_F(MeshLightNodesGLTest, ALinkedObjectNodeResolvesToItsTriangles)
{
    if (NoDevice())
        return;
    Fwd::Test::QuadObjectNode quad;
    m_area->m_sourceInput.AddNode(&quad.object);
    quad.object.SubmitRenderJobs(m_ctx, m_manager.get());
    D3D11::StructuredBufferLease lights = m_area->GenerateLights(m_ctx, m_record);
    m_area->m_sourceInput.RemoveNode(&quad.object);
    ASSERT_TRUE(lights);
    const uint32_t count = Count(*lights);
    ASSERT_EQ(count, 2u);
    std::vector<DeferredLight> records = Records(*lights, count);
    const DeferredLight own = OwnLight();
    const float h = Fwd::Test::kQuadHalf, d = Fwd::Test::kQuadDepth;
    const std::vector<V3> corners = {{-h, -h, d}, {-h, h, d}, {h, h, d}, {h, -h, d}};
    if (records[0].m_position.x > 0.0f)
        std::swap(records[0], records[1]);
    ExpectAreaLight(records[0], own, {corners[0], corners[1], corners[2]});
    ExpectAreaLight(records[1], own, {corners[0], corners[2], corners[3]});
}

// The deferred renderer's own road for a record of type 8: it asks the
// light for its list and keeps the list with its copied count.
TEST_F(MeshLightNodesGLTest, TheDeferredRendererKeepsTheListAndItsCount)
{
    if (NoDevice())
        return;
    Fwd::Test::QuadObjectNode quad;
    m_area->m_sourceInput.AddNode(&quad.object);
    DeferredRenderer::LightEntry entry;
    entry.m_light = m_record;
    entry.m_light.m_lightNode = m_area.get();
    m_manager->GetDeferredRenderer()->RenderLightList(m_ctx, entry, false);
    m_area->m_sourceInput.RemoveNode(&quad.object);
    ASSERT_NE(entry.m_gpuLightBuffer.Get(), nullptr);
    ASSERT_NE(entry.m_gpuLightCountBuffer.Get(), nullptr);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          entry.m_gpuLightCountBuffer.Get()->m_buffer.Get())[0],
              2u);
    entry.ResetResources();
}

} // namespace
} // namespace Halvenmark::Fwd
