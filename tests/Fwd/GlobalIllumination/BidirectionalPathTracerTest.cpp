#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/DeferredLightBuffer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Graph/RandomHashRange.h"
#include "Scenegraph/Objects/LightDescription.h"

// The tracer's CPU side: the hash and the values derived from it, the
// random textures rebuilt from the hash as written out here, the light
// records in grid space, and a tracer without a device.

namespace Halvenmark::Fwd {
namespace {

// The hash spelled out step by step, XOR for XOR.
uint32_t SpelledOutHash(uint32_t n)
{
    uint32_t e = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    e = e ^ (e << 6) ^ (e >> 26);
    e = e * 0x9E3779B9u;
    return e + ((e << 5) ^ (e >> 12));
}

float Jitter(uint32_t n, float a, float b)
{
    return float(SpelledOutHash(n)) * (b - a) * 2.3283064e-10f + a;
}

TEST(BidirectionalPathTracerTest, HashIsTheModifiersAndSeedsTheTraces)
{
    for (uint32_t n : {0u, 1u, 2u, 3u, 1000u, 0xBC602Fu, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(BidirectionalPathTracer::Hash(n), SpelledOutHash(n));
        uint32_t counter = n;
        EXPECT_EQ(Scenegraph::RandomRange(&counter, -0.1f, 0.1f), Jitter(n, -0.1f, 0.1f)) << "one hash for both";
        EXPECT_EQ(counter, n + 1);
    }
    // The first trace runs with frame counter 2.
    EXPECT_EQ(BidirectionalPathTracer::BaseRandomSeed(2), 129637u);
    EXPECT_EQ(SpelledOutHash(2) % 151051u, 129637u);
}

TEST(BidirectionalPathTracerTest, RaysPerPixelAreClampedToOneToSixtyFour)
{
    const std::pair<int32_t, uint32_t> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {8, 8}, {64, 64}, {65, 64}, {100, 64}};
    for (const auto& [rays, expected] : cases)
        EXPECT_EQ(BidirectionalPathTracer::ClampedRaysPerPixel(rays), expected) << rays;
}

// Row i, column j, two draws a texel from a counter starting at 1: one
// jittered 4 x 4 stratification of [-1, 1]^2, repeated.
TEST(BidirectionalPathTracerTest, RandomDirectionTextureIsTheJitteredStratification)
{
    const std::vector<float> texels = BidirectionalPathTracer::RandomDirectionTexels();
    ASSERT_EQ(texels.size(), 16u * 16u * 4u);
    uint32_t n = 1;
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t j = 0; j < 16; ++j, n += 2)
        {
            const float x = (Jitter(n, -0.1f, 0.1f) + (float(j & 3) + 0.5f) * 0.25f) * 2.0f - 1.0f;
            const float y = (Jitter(n + 1, -0.1f, 0.1f) + (float(i & 3) + 0.5f) * 0.25f) * 2.0f - 1.0f;
            const float* t = &texels[(i * 16 + j) * 4];
            SCOPED_TRACE(testing::Message() << i << "," << j);
            EXPECT_EQ(t[0], x);
            EXPECT_EQ(t[1], y);
            EXPECT_FLOAT_EQ(t[2], 1.0f - std::sqrt(x * x + y * y));
            EXPECT_EQ(t[3], 0.0f);
            EXPECT_LT(std::fabs(x), 1.0f);
        }
}

TEST(BidirectionalPathTracerTest, RaySpreadTextureIsTheShuffledJitteredGrid)
{
    std::vector<float> expected;
    uint32_t n = 1;
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k, n += 2)
        {
            expected.push_back((Jitter(n, -0.05f, 0.05f) + (float(k) + 0.5f) / 8.0f) * 2.0f - 1.0f);
            expected.push_back((Jitter(n + 1, -0.05f, 0.05f) + (float(i) + 0.5f) / 8.0f) * 2.0f - 1.0f);
        }
    const std::vector<float> unshuffled = expected;
    for (uint32_t round = 0; round < 4; ++round)
        for (uint32_t s = 0; s < 64; ++s)
        {
            const uint32_t other = SpelledOutHash(n++) & 63u;
            std::swap(expected[s * 2], expected[other * 2]);
            std::swap(expected[s * 2 + 1], expected[other * 2 + 1]);
        }
    EXPECT_EQ(BidirectionalPathTracer::RaySpreadTexels(), expected);
    EXPECT_NE(expected, unshuffled);
}

Core::Matrix IdentityBoxWorldToGrid()
{
    TriangleOctree octree;
    octree.SetGridTransform(Core::Matrix());
    return octree.m_worldToGridTransform;
}

Scenegraph::LightDescription Light(int32_t type)
{
    Scenegraph::LightDescription light;
    light.m_lightType = type;
    light.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    light.m_direction = Core::Vector3(0.0f, 0.0f, 4.0f);
    light.m_scale = Core::Vector3(0.5f, 1.0f, 2.0f);
    light.m_setting = 1;
    for (int c = 0; c < 4; ++c)
        light.m_colour[c] = 0.25f * float(c + 1);
    return light;
}

void ExpectVector(const Core::Vector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

// In the box -1..1 grid space is (p + 1) / 2: points move and halve,
// directions only halve (then unit length again), and the area extents turn
// half a revolution about y before the light's world matrix and the halving.
TEST(BidirectionalPathTracerTest, LightRecordsAreInGridSpace)
{
    const Core::Matrix worldToGrid = IdentityBoxWorldToGrid();
    struct Case
    {
        int32_t type;
        uint32_t shape;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}})
    {
        SCOPED_TRACE(c.type);
        ShaderStructures::DeferredLight record{};
        DeferredLightRecords::FillDeferredLight(record, Light(c.type), worldToGrid);
        ExpectVector(record.m_position, 1.0f, 1.5f, 2.0f);
        ExpectVector(record.m_direction, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(record.m_lightType, uint32_t(c.type)) << "the light's own type code";
        EXPECT_EQ(record.m_areaLightType, c.shape);
        EXPECT_EQ(record.m_colour.x, 0.25f);
        EXPECT_EQ(record.m_colour.w, 1.0f);
        ExpectVector(record.m_areaLightScale, -0.25f, 0.5f, -1.0f);
    }

    // The light's own rotation turns the extents too: a quarter turn about
    // z after the half turn about y.
    Scenegraph::LightDescription turned = Light(3);
    turned.m_transform.SetRotationZ(1.57079632679f);
    ShaderStructures::DeferredLight record{};
    DeferredLightRecords::FillDeferredLight(record, turned, worldToGrid);
    ExpectVector(record.m_areaLightScale, -0.5f, -0.25f, -1.0f);

    // A direction of length 0 stays as it is.
    Scenegraph::LightDescription still = Light(2);
    still.m_direction = Core::Vector3(0.0f, 0.0f, 0.0f);
    DeferredLightRecords::FillDeferredLight(record, still, worldToGrid);
    ExpectVector(record.m_direction, 0.0f, 0.0f, 0.0f);
}

TEST(BidirectionalPathTracerTest, LightBufferKeepsTheFirst128TracedLights)
{
    Core::Array<Scenegraph::LightDescription> lights;
    // Directional, omni-ambient and sky lights are not traced.
    for (int32_t type : {0, 4, 9})
        lights.Add(Light(type));
    for (int i = 0; i < 129; ++i)
    {
        Scenegraph::LightDescription light = Light(1 + i % 3);
        light.m_position = Core::Vector3(float(i), 0.0f, 0.0f);
        lights.Add(light);
    }
    auto buffer = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    EXPECT_EQ(DeferredLightRecords::FillDeferredLightBuffer(*buffer, lights, Core::Matrix()), 128u);
    EXPECT_EQ(buffer->m_numLights, 128u);
    for (uint32_t i = 0; i < 128; ++i)
    {
        EXPECT_EQ(buffer->m_lights[i].m_position.x, float(i));
        EXPECT_EQ(buffer->m_lights[i].m_lightType, 1 + i % 3);
    }
    EXPECT_EQ(sizeof(*buffer), size_t(BidirectionalPathTracer::kLightBufferBytes));
}

// Without a device the tracer holds nothing and a trace changes nothing.
TEST(BidirectionalPathTracerTest, ATraceWithoutOctreeOrDeviceMovesNoCounter)
{
    BidirectionalPathTracer tracer;
    EXPECT_EQ(tracer.m_frameCounter, 1u);
    EXPECT_EQ(tracer.m_iterationIndex, 0u);
    EXPECT_EQ(tracer.m_lightingMode, 0);
    EXPECT_EQ(tracer.m_numAmbientOcclusionRaysPerPixel, 8);
    RenderContext ctx;
    TriangleOctree unbuilt;
    for (TriangleOctree* octree : {static_cast<TriangleOctree*>(nullptr), &unbuilt})
    {
        tracer.Trace(ctx, nullptr, octree, nullptr, nullptr, nullptr, nullptr, 1.0f);
        EXPECT_EQ(tracer.m_frameCounter, 1u);
        EXPECT_EQ(tracer.m_iterationIndex, 0u);
        EXPECT_EQ(tracer.GetOutputElementCount(), 0u);
    }
    std::vector<BidirOutputElement> out{BidirOutputElement{}};
    EXPECT_FALSE(tracer.ReadOutput(out));
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace Halvenmark::Fwd
