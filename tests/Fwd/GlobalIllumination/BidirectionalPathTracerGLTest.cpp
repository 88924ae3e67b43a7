#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracerReference.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Core/Math/Sobol.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/LightDescription.h"

// The tracer on the software rasteriser over tiny octrees (a floor, a box
// on it): the weight each mode adds per trace, the hemisphere counts against
// a CPU march of the same octree, skipped and empty inputs, and the light
// paths with and without a light.

namespace Halvenmark::Fwd {
namespace {

using World = std::array<float, 9>;

// Mid-cell, so that the floor fills one layer of cells: grid y = 64.5 / 256.
constexpr float kFloorY = -0.49609375f;
constexpr float kFloorGridY = (kFloorY + 1.0f) * 0.5f;
constexpr uint32_t kEmpty = BidirectionalPathTracer::kEmptyLocation;
constexpr uint32_t kScale = BidirectionalPathTracer::kFixedPointScale;

using Vec = Fwd::Test::Float3;

// Two triangles of the quad a, b, c, d, wound so that their face normal
// points along `outward`.
void AddQuad(std::vector<World>& out, Vec a, Vec b, Vec c, Vec d, Vec outward)
{
    if (Fwd::Test::Dot3(Fwd::Test::Cross3(b - a, c - a), outward) < 0.0f)
        std::swap(b, d);
    for (const std::array<Vec, 3>& t : {std::array<Vec, 3>{a, b, c}, std::array<Vec, 3>{a, c, d}})
        out.push_back({t[0].x, t[0].y, t[0].z, t[1].x, t[1].y, t[1].z, t[2].x, t[2].y, t[2].z});
}

std::vector<World> Floor()
{
    std::vector<World> out;
    const float e = 0.9f, y = kFloorY;
    AddQuad(out, {-e, y, -e}, {-e, y, e}, {e, y, e}, {e, y, -e}, {0.0f, 1.0f, 0.0f});
    return out;
}

// The floor and a box standing on it over world x, z in -0.2..0.2, up to
// y = 0.1; the box has no bottom.
std::vector<World> FloorAndBox()
{
    std::vector<World> out = Floor();
    const float l = -0.2f, r = 0.2f, b = kFloorY, t = 0.1f;
    AddQuad(out, {l, t, l}, {r, t, l}, {r, t, r}, {l, t, r}, {0, 1, 0});
    AddQuad(out, {l, b, l}, {l, t, l}, {l, t, r}, {l, b, r}, {-1, 0, 0});
    AddQuad(out, {r, b, l}, {r, t, l}, {r, t, r}, {r, b, r}, {1, 0, 0});
    AddQuad(out, {l, b, l}, {r, b, l}, {r, t, l}, {l, t, l}, {0, 0, -1});
    AddQuad(out, {l, b, r}, {r, b, r}, {r, t, r}, {l, t, r}, {0, 0, 1});
    return out;
}

class BidirectionalPathTracerGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_input.AddNode(&m_object.m_shape);
        m_octree = std::make_unique<TriangleOctree>();
        m_tracer = std::make_unique<BidirectionalPathTracer>();
    }

    void TearDown() override
    {
        m_tracer.reset();
        if (m_octree)
        {
            m_octree->ReleaseBuffers();
            m_octree.reset();
        }
        m_rays = nullptr;
        m_count = nullptr;
        m_input.ClearNodes();
        m_object.Clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    bool Build(const std::vector<World>& world)
    {
        m_object.SetTriangles(world);
        m_ctx.m_worldMatrix.SetIdentity();
        return m_octree->Generate(m_ctx, &m_input, true, false);
    }

    std::vector<TriangleData> Triangles()
    {
        if (!m_octree->m_triangleBuffer)
            return {};
        std::vector<TriangleData> all = Platform::Gpu::Test::ReadBufferAs<TriangleData>(
            m_device, m_context, m_octree->m_triangleBuffer->m_buffer.Get());
        all.resize(m_octree->m_triangleCount);
        return all;
    }

    // The floor triangle under grid (x, z).
    uint32_t FloorTriangleAt(float x, float z)
    {
        const std::vector<TriangleData> triangles = Triangles();
        for (uint32_t i = 0; i < triangles.size(); ++i)
        {
            const TriangleData& t = triangles[i];
            if (std::fabs(t.m_v0[1] - kFloorGridY) > 1e-5f || std::fabs(t.m_v1[1] - kFloorGridY) > 1e-5f)
                continue;
            auto side = [x, z](const float* a, const float* b) {
                return (b[0] - a[0]) * (z - a[2]) - (b[2] - a[2]) * (x - a[0]);
            };
            const float s0 = side(t.m_v0, t.m_v1), s1 = side(t.m_v1, t.m_v2), s2 = side(t.m_v2, t.m_v0);
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
                return i;
        }
        return BidirectionalPathTracer::kNoTriangle;
    }

    // Start rays up from the floor at grid (x, z), output slot = index.
    std::vector<BidirRay> FloorRays(const std::vector<std::array<float, 2>>& spots, float lift = 0.0f)
    {
        std::vector<BidirRay> rays;
        for (const auto& spot : spots)
        {
            BidirRay ray{};
            ray.m_position[0] = spot[0];
            ray.m_position[1] = kFloorGridY + lift;
            ray.m_position[2] = spot[1];
            ray.m_outputLocation = uint32_t(rays.size());
            ray.m_direction[1] = 1.0f;
            ray.m_triangleIndex = FloorTriangleAt(spot[0], spot[1]);
            for (float& c : ray.m_colour)
                c = 1.0f;
            for (uint32_t& w : ray.m_reprojectIndices)
                w = 0xFFFFFFFFu;
            rays.push_back(ray);
        }
        return rays;
    }

    void SetRays(const std::vector<BidirRay>& rays, uint32_t validCount)
    {
        m_rays = Fwd::Test::MakeFilledBuffer(uint32_t(rays.size()), sizeof(BidirRay), rays.data());
        m_count = Fwd::Test::MakeFilledBuffer(1, 4, &validCount);
    }

    void Trace(int32_t mode, int times = 1)
    {
        m_tracer->m_lightingMode = mode;
        for (int i = 0; i < times; ++i)
            m_tracer->Trace(m_ctx, nullptr, m_octree.get(), nullptr, m_rays.Get(), m_count.Get(), nullptr, 1.0f);
    }

    std::vector<BidirOutputElement> Output()
    {
        std::vector<BidirOutputElement> out;
        EXPECT_TRUE(m_tracer->ReadOutput(out));
        return out;
    }

    Fwd::Test::OctreeImage ReadOctree() { return Fwd::Test::ReadOctreeImage(m_device, m_context, *m_octree); }

    Fwd::Test::TestTriangleShape m_object;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    RenderContext m_ctx;
    std::unique_ptr<TriangleOctree> m_octree;
    std::unique_ptr<BidirectionalPathTracer> m_tracer;
    Core::Ref<D3D11::StructuredBuffer> m_rays;
    Core::Ref<D3D11::StructuredBuffer> m_count;
};

const std::vector<std::array<float, 2>> kBesideTheBox = {
    {0.62f, 0.5f}, {0.38f, 0.45f}, {0.5f, 0.63f}, {0.55f, 0.37f}, {0.66f, 0.66f}, {0.3f, 0.3f},
    {0.75f, 0.5f}, {0.42f, 0.71f}, {0.2f, 0.52f}, {0.61f, 0.39f}, {0.8f, 0.8f},  {0.5f, 0.9f},
    {0.35f, 0.62f}, {0.64f, 0.58f}, {0.47f, 0.34f}, {0.9f, 0.15f},
};

// Ambient occlusion adds N per trace (N clamped to 1..64), final gathering
// N + 1 and skybox paths 1; with no lit cells and no sky their colour is 0.
TEST_F(BidirectionalPathTracerGLTest, EachModeAddsItsWeightPerTrace)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox), uint32_t(kBesideTheBox.size()));
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t rays;
        uint32_t weight;
        bool black;
    };
    const Case cases[] = {
        {"ambient occlusion", 1, 8, 8, false},   {"one ray at least", 1, 0, 1, false},
        {"64 rays at most", 1, 100, 64, false},  {"final gathering", 3, 8, 9, true},
        {"skybox paths", 4, 8, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_tracer->ResetOutput(m_ctx);
        m_tracer->m_numAmbientOcclusionRaysPerPixel = c.rays;
        Trace(c.mode, 2);
        EXPECT_EQ(m_tracer->m_frameCounter, 3u);
        EXPECT_EQ(m_tracer->m_iterationIndex, 2u);
        const std::vector<BidirOutputElement> out = Output();
        ASSERT_EQ(out.size(), kBesideTheBox.size());
        for (const BidirOutputElement& e : out)
        {
            EXPECT_EQ(e.m_weight, 2 * c.weight * kScale);
            EXPECT_EQ(e.m_red, e.m_green);
            EXPECT_EQ(e.m_red, e.m_blue);
            EXPECT_LE(e.m_red, e.m_weight);
            if (c.black)
            {
                EXPECT_EQ(e.m_red, 0u);
            }
        }
    }
}

// Nothing stands above an open floor: every hemisphere ray is unoccluded.
TEST_F(BidirectionalPathTracerGLTest, OpenFloorIsUnoccludedForEverySample)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(Floor()));
    SetRays(FloorRays(kBesideTheBox), uint32_t(kBesideTheBox.size()));
    Trace(1, 3);
    for (const BidirOutputElement& e : Output())
    {
        EXPECT_EQ(e.m_weight, 3 * 8 * kScale);
        EXPECT_EQ(e.m_red, e.m_weight);
    }
}

// Beside the box the count of each start ray is the CPU march's over the
// same read-back octree, with the same hashes and the same texture. The
// draws follow each ray's output slot, so the list in reverse order gives
// every slot the same count.
TEST_F(BidirectionalPathTracerGLTest, AmbientOcclusionMatchesTheCpuMarch)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    const std::vector<BidirRay> inOrder = FloorRays(kBesideTheBox);
    m_tracer->m_numAmbientOcclusionRaysPerPixel = 16;
    const uint32_t seed = BidirectionalPathTracer::BaseRandomSeed(2);
    for (bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        std::vector<BidirRay> rays = inOrder;
        if (reversed)
            std::reverse(rays.begin(), rays.end());
        SetRays(rays, uint32_t(rays.size()));
        m_tracer->ResetOutput(m_ctx);
        Trace(1);
        const std::vector<BidirOutputElement> out = Output();
        const Fwd::Test::OctreeImage image = ReadOctree();
        const Fwd::Test::HemisphereReference reference(image);
        uint32_t occluded = 0;
        for (const BidirRay& ray : rays)
        {
            SCOPED_TRACE(ray.m_outputLocation);
            const uint32_t expected = reference.Unoccluded(ray, seed, 16);
            occluded += 16 - expected;
            const BidirOutputElement& e = out[ray.m_outputLocation];
            EXPECT_EQ(e.m_weight, 16 * kScale);
            // A ray that grazes an edge may fall either way on the two devices.
            EXPECT_NEAR(double(e.m_red) / kScale, double(expected), 1.0);
        }
        EXPECT_GT(occluded, 8u) << "the box shades its neighbours";
    }
}

// Start rays whose slot is empty add nothing in the hemisphere modes; the
// others land in their own slots.
TEST_F(BidirectionalPathTracerGLTest, EmptyOutputLocationsAddNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    std::vector<BidirRay> rays = FloorRays({{0.62f, 0.5f}, {0.3f, 0.3f}, {0.66f, 0.66f}, {0.8f, 0.2f}});
    rays[1].m_outputLocation = kEmpty;
    rays[3].m_outputLocation = kEmpty;
    SetRays(rays, 4);
    for (int32_t mode : {1, 3})
    {
        SCOPED_TRACE(mode);
        m_tracer->ResetOutput(m_ctx);
        Trace(mode);
        const std::vector<BidirOutputElement> out = Output();
        ASSERT_EQ(out.size(), 4u);
        EXPECT_GT(out[0].m_weight, 0u);
        EXPECT_GT(out[2].m_weight, 0u);
        for (uint32_t i : {1u, 3u})
            EXPECT_EQ(out[i].m_weight + out[i].m_red + out[i].m_green + out[i].m_blue, 0u);
    }
}

// A ray count of 0 writes a dispatch of no groups, and every mode leaves
// the cleared output as it is; the trace still counts.
TEST_F(BidirectionalPathTracerGLTest, ZeroRaysDispatchZeroGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox), 0);
    for (int32_t mode : {0, 1, 3, 4})
    {
        SCOPED_TRACE(mode);
        m_tracer->ResetOutput(m_ctx);
        Trace(mode);
        EXPECT_EQ(m_tracer->m_iterationIndex, 1u);
        const std::vector<uint32_t> arguments = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, m_tracer->m_dispatchArguments->GetWritableBuffer()->m_buffer.Get());
        EXPECT_EQ(arguments, (std::vector<uint32_t>{0, 1, 1, 0}));
        for (const BidirOutputElement& e : Output())
            EXPECT_EQ(e.m_weight + e.m_red + e.m_green + e.m_blue, 0u);
    }
    // 17 rays take one group more than 16.
    SetRays(FloorRays(kBesideTheBox), 17);
    Trace(1);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(
                  m_device, m_context, m_tracer->m_dispatchArguments->GetWritableBuffer()->m_buffer.Get())[0],
              1u);
}

// Direct lighting has no techniques in the built-in effect: a trace in that
// mode adds nothing to what the sum holds.
TEST_F(BidirectionalPathTracerGLTest, DirectLightingLeavesTheOutputUnchanged)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox), uint32_t(kBesideTheBox.size()));
    Trace(1);
    std::vector<BidirOutputElement> before = Output();
    Trace(2, 2);
    std::vector<BidirOutputElement> after = Output();
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(BidirOutputElement)), 0);
    EXPECT_EQ(m_tracer->m_iterationIndex, 3u);
}

// A null octree, or one never built, leaves every counter and takes no
// output buffer.
TEST_F(BidirectionalPathTracerGLTest, NullOrUnbuiltOctreeDoesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_tracer->m_sharedShader.Get(), nullptr);
    SetRays(FloorRays({{0.5f, 0.5f}}), 1);
    TriangleOctree unbuilt;
    for (TriangleOctree* octree : {static_cast<TriangleOctree*>(nullptr), &unbuilt})
        for (int32_t mode : {0, 1, 3, 4})
        {
            m_tracer->m_lightingMode = mode;
            m_tracer->Trace(m_ctx, nullptr, octree, nullptr, m_rays.Get(), m_count.Get(), nullptr, 1.0f);
            EXPECT_EQ(m_tracer->m_frameCounter, 1u);
            EXPECT_EQ(m_tracer->m_iterationIndex, 0u);
            EXPECT_EQ(m_tracer->GetOutputElementCount(), 0u);
        }
}

// Without a light there is no light slot: the light passes are skipped and
// eye paths only count their hits (0 to 2 a trace); with an omni light above
// the scene the filed light paths reach some eye paths, grey on the white
// default material.
TEST_F(BidirectionalPathTracerGLTest, EyePathsGatherOnlyWhatLightsFiled)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox, 0.001f), uint32_t(kBesideTheBox.size()));
    Trace(0, 2);
    uint32_t hits = 0;
    for (const BidirOutputElement& e : Output())
    {
        EXPECT_EQ(e.m_red + e.m_green + e.m_blue, 0u);
        EXPECT_EQ(e.m_weight % kScale, 0u);
        EXPECT_LE(e.m_weight, 2 * 2 * kScale);
        hits += e.m_weight / kScale;
    }
    EXPECT_GT(hits, 0u) << "paths beside the box meet it";

    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    light.m_position = Core::Vector3(0.0f, 0.8f, 0.0f);
    // Bright, since a light path lands in a voxel only now and then.
    for (float& c : light.m_colour)
        c = 100.0f;
    m_ctx.m_lightList.Add(light);
    m_tracer->ResetOutput(m_ctx);
    // The light paths take their draws in the order the device's threads
    // reach the shared counter, so about a third of the traces file none
    // that an eye path meets; twelve all dark are next to impossible.
    Trace(0, 12);
    uint64_t red = 0;
    for (const BidirOutputElement& e : Output())
    {
        EXPECT_LE(e.m_weight, 12 * 2 * kScale);
        EXPECT_EQ(e.m_red, e.m_green) << "a white light on white surfaces";
        red += e.m_red;
    }
    EXPECT_GT(red, 0u);
    m_ctx.m_lightList.Clear();
}

// One start ray at a time, so that its draws from the shared counter come
// in order: the surfaces each eye path meets are those of the CPU march with
// the same draws, the camera placed so that a specular first bounce mirrors
// a known view.
TEST_F(BidirectionalPathTracerGLTest, EyePathHitsMatchTheCpuMarch)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.5f, 1.5f);
    const Fwd::Test::Float3 eye{0.5f, 0.75f, 1.25f};
    const Fwd::Test::OctreeImage image = ReadOctree();
    const Fwd::Test::EyePathReference reference(image);
    const std::vector<BidirRay> rays = FloorRays(kBesideTheBox, 0.001f);
    uint32_t matches = 0, hits = 0;
    for (const BidirRay& ray : rays)
    {
        BidirRay alone = ray;
        alone.m_outputLocation = 0;
        SetRays({alone}, 1);
        m_tracer->ResetOutput(m_ctx);
        Trace(0);
        const uint32_t gpu = Output()[0].m_weight / kScale;
        const uint32_t cpu = reference.Hits(alone, eye);
        EXPECT_LE(gpu, 2u);
        matches += gpu == cpu ? 1u : 0u;
        hits += cpu;
    }
    // A path that grazes an edge may part ways on the two devices.
    EXPECT_GE(matches, uint32_t(rays.size()) - 2);
    // Every ray leaves in the same first direction (the same draws); the
    // ones on the far side of the box from it meet the box.
    EXPECT_GE(hits, 2u);
}

// Every tracer shares one effect and one uniform random texture (the Sobol
// points of dimension 2, row-major); the last tracer to go releases both.
TEST_F(BidirectionalPathTracerGLTest, TracersShareTheEffectAndTheSobolTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    auto second = std::make_unique<BidirectionalPathTracer>();
    EXPECT_EQ(second->m_sharedShader.Get(), m_tracer->m_sharedShader.Get());
    ASSERT_NE(m_tracer->m_uniformRandomTexture.Get(), nullptr);
    EXPECT_EQ(second->m_uniformRandomTexture.Get(), m_tracer->m_uniformRandomTexture.Get());
    const std::vector<uint8_t> bytes = Read(*m_tracer->m_uniformRandomTexture.Get());
    ASSERT_EQ(bytes.size(), size_t(2048) * 2048 * 4);
    for (uint32_t t : {0u, 1u, 2u, 3u, 2047u, 2048u, 123457u, 4194303u})
    {
        float texel = 0.0f;
        std::memcpy(&texel, &bytes[size_t(t) * 4], 4);
        EXPECT_EQ(texel, Sobol::Sample(t, 2, 0)) << t;
    }
    const BaseShader* effect = m_tracer->m_sharedShader.Get();
    second->ReleaseResources();
    EXPECT_EQ(second->m_sharedShader.Get(), nullptr);
    EXPECT_EQ(m_tracer->m_sharedShader.Get(), effect) << "still held by the first";
    m_tracer.reset();
    second.reset();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->FindShared<BaseShader>("BidirectionalPathTracer/effect"), nullptr);
    EXPECT_EQ(services->FindShared<D3D11::Texture>("BidirectionalPathTracer/uniformRandomTexture"), nullptr);
}

// Final gathering reads the octree node's lit cells: with every cell lit one
// grey and every cell normal pointing down, each ray that meets a cell adds
// the grey times the cosine between its direction and that normal, as the
// CPU march finds them.
TEST_F(BidirectionalPathTracerGLTest, FinalGatheringMatchesTheCpuMarch)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    const std::vector<BidirRay> rays = FloorRays(kBesideTheBox);
    SetRays(rays, uint32_t(rays.size()));
    auto node = std::make_unique<TriangleOctreeNode>();
    auto lit = Core::MakeRefAdopted(new D3D11::RenderTarget);
    auto normals = Core::MakeRefAdopted(new D3D11::RenderTarget);
    const uint32_t w = TriangleOctree::kCellTextureWidth, h = TriangleOctree::kCellTextureHeight;
    ASSERT_TRUE(lit->Create(w, h, Platform::Gpu::Format::R32G32B32A32_Float, 1));
    ASSERT_TRUE(normals->Create(w, h, Platform::Gpu::Format::R32G32B32A32_Float, 1));
    lit->Clear(0.5f, 0.5f, 0.5f, 1.0f);
    // Stored as n / 2 + 1/2: the normal (0, -1, 0).
    normals->Clear(0.5f, 0.0f, 0.5f, 0.0f);
    node->m_lightCacheLayer.m_compositionBuffer = D3D11::RenderTargetLease::Unpooled(lit.Get());
    node->m_lightCacheLayer.m_normalTarget = D3D11::RenderTargetLease::Unpooled(normals.Get());
    m_tracer->m_lightingMode = 3;
    m_tracer->m_numAmbientOcclusionRaysPerPixel = 16;
    m_tracer->Trace(m_ctx, nullptr, m_octree.get(), node.get(), m_rays.Get(), m_count.Get(), nullptr, 1.0f);
    const std::vector<BidirOutputElement> out = Output();
    const Fwd::Test::OctreeImage image = ReadOctree();
    const Fwd::Test::HemisphereReference reference(image);
    const uint32_t seed = BidirectionalPathTracer::BaseRandomSeed(2);
    float total = 0.0f;
    for (uint32_t i = 0; i < rays.size(); ++i)
    {
        SCOPED_TRACE(i);
        const float expected = 0.5f * reference.Gathered(rays[i], i, seed, 0, 16, Fwd::Test::Float3{0.0f, -1.0f, 0.0f});
        total += expected;
        EXPECT_EQ(out[i].m_weight, 17 * kScale);
        EXPECT_EQ(out[i].m_red, out[i].m_green);
        // Each ray adds its own truncated share; one ray may fall the other
        // way on an edge.
        EXPECT_NEAR(double(out[i].m_red) / kScale, double(expected), 0.55);
    }
    EXPECT_GT(total, 1.0f) << "the box is met";
    node->m_lightCacheLayer.m_compositionBuffer.Detach();
    node->m_lightCacheLayer.m_normalTarget.Detach();
}

// Skybox paths end in the sky whatever they meet: on white diffuse surfaces
// the throughput stays 1, so each trace adds the sky's colour and weight 1.
TEST_F(BidirectionalPathTracerGLTest, SkyboxPathsAddTheSkyTheyEndIn)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox, 0.001f), uint32_t(kBesideTheBox.size()));
    auto sky = Core::MakeRefAdopted(new D3D11::TextureArray);
    // R, G, B, A bytes: red 128/255, green 64/255, blue 32/255.
    const uint32_t texel = 0xFF204080u;
    ASSERT_TRUE(sky->CreateDefaultCube(&texel, Platform::Gpu::Format::R8G8B8A8_Unorm));
    m_tracer->m_lightingMode = 4;
    for (int i = 0; i < 2; ++i)
        m_tracer->Trace(m_ctx, nullptr, m_octree.get(), nullptr, m_rays.Get(), m_count.Get(), sky.Get(), 1.0f);
    for (const BidirOutputElement& e : Output())
    {
        EXPECT_EQ(e.m_red, 2 * uint32_t(128.0f / 255.0f * 256.0f));
        EXPECT_EQ(e.m_green, 2 * uint32_t(64.0f / 255.0f * 256.0f));
        EXPECT_EQ(e.m_blue, 2 * uint32_t(32.0f / 255.0f * 256.0f));
        EXPECT_EQ(e.m_weight, 2 * kScale);
    }
}

// Every buffer a trace takes goes back to the render-target cache, so from
// the third trace on no mode makes a new entry.
TEST_F(BidirectionalPathTracerGLTest, CacheStopsGrowingFromTheThirdTrace)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(FloorAndBox()));
    SetRays(FloorRays(kBesideTheBox, 0.001f), uint32_t(kBesideTheBox.size()));
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    light.m_position = Core::Vector3(0.0f, 0.8f, 0.0f);
    m_ctx.m_lightList.Add(light);
    D3D11::RenderTargetCache* cache = RenderServices::Current()->Cache();
    auto entries = [cache] {
        int32_t count = 0;
        for (const D3D11::RenderTargetCache::CacheEntryList* pool :
             {&cache->m_renderTargets, &cache->m_textures, &cache->m_volumeTextures, &cache->m_textureArrays,
              &cache->m_structuredBuffers, &cache->m_rawBuffers})
            count += pool->GetCount();
        return count;
    };
    for (int32_t mode : {0, 1, 3, 4})
    {
        SCOPED_TRACE(mode);
        Trace(mode, 2);
        const int32_t warm = entries();
        Trace(mode, 3);
        EXPECT_EQ(entries(), warm);
    }
    m_ctx.m_lightList.Clear();
}

// A reset starts a new sum at frame 1; the next trace takes a fresh output
// buffer of the start-ray buffer's size, cleared.
TEST_F(BidirectionalPathTracerGLTest, ResetStartsANewSum)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(Build(Floor()));
    SetRays(FloorRays(kBesideTheBox), 4);
    Trace(1, 3);
    EXPECT_EQ(m_tracer->GetOutputElementCount(), kBesideTheBox.size());
    EXPECT_EQ(Output()[0].m_weight, 3 * 8 * kScale);
    m_tracer->ResetOutput(m_ctx);
    EXPECT_EQ(m_tracer->m_frameCounter, 1u);
    EXPECT_EQ(m_tracer->m_iterationIndex, 0u);
    EXPECT_EQ(m_tracer->GetOutputElementCount(), 0u);
    Trace(1);
    const std::vector<BidirOutputElement> out = Output();
    EXPECT_EQ(out[0].m_weight, 8 * kScale);
    EXPECT_EQ(out[5].m_weight, 0u) << "past the valid rays";
}

} // namespace
} // namespace Halvenmark::Fwd
