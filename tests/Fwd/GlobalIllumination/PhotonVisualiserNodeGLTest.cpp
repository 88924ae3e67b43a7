#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightDescription.h"

// The photon visualiser's passes on the software rasteriser over a floor
// quad lit by one omni light: 16 photons of 4 paths each, checked against a
// CPU reference that draws the same hashes and meets the same floor; then
// the lines those records give as they grow and fade, the cut of a fade of
// no duration, and re-tracing with Continuous Raycasting.

namespace Halvenmark::Fwd {
namespace {

using World = std::array<float, 9>;

constexpr float kFloorY = -0.49609375f;
constexpr float kFloorHalf = 0.9f;
constexpr uint32_t kPhotons = 16;
constexpr uint32_t kPaths = 4;
constexpr uint32_t kBounces = 4;
constexpr float kLightY = 0.3f;
constexpr float kStartTime = 1.0f;

float SignedHash(uint32_t n)
{
    uint32_t h = (n << 13) ^ n;
    h = (h * (h * h * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return float(h) * (1.0f / 1073741824.0f) - 1.0f;
}

// What the CPU expects of emission s of an omni light at (0, kLightY, 0).
struct ExpectedEmission
{
    bool hitsFloor = false;
    // Too close to the floor's edge to call.
    bool borderline = false;
    float hit[3] = {};
    float length = 0.0f;
};

ExpectedEmission Expect(uint32_t s)
{
    float d[3] = {SignedHash(s + 17u), SignedHash(s + 191u), SignedHash(s + 1337u)};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& c : d)
        c /= n;
    ExpectedEmission e;
    if (d[1] >= 0.0f)
        return e;
    const float t = (kFloorY - kLightY) / d[1];
    const float x = d[0] * t, z = d[2] * t;
    e.borderline = std::fabs(std::fabs(x) - kFloorHalf) < 0.02f || std::fabs(std::fabs(z) - kFloorHalf) < 0.02f;
    e.hitsFloor = std::fabs(x) <= kFloorHalf && std::fabs(z) <= kFloorHalf;
    e.hit[0] = x;
    e.hit[1] = kFloorY;
    e.hit[2] = z;
    e.length = t;
    return e;
}

// The line rule of the line pass, with the safe forms for a front that does
// not move, a segment of no length and a fade of no duration.
PhotonLine ExpectedLine(const PhotonHitNode& h, float time, float growRate, float fadeStart, float fadeRate)
{
    const float age = std::max(0.0f, time - h.m_emissionTime);
    float span[3];
    for (int c = 0; c < 3; ++c)
        span[c] = h.m_hitPosition[c] - h.m_originPosition[c];
    const float length = std::sqrt(span[0] * span[0] + span[1] * span[1] + span[2] * span[2]);
    auto saturate = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    float grown = 0.0f, fade = 1.0f;
    if (growRate > 0.0f)
    {
        grown = length > 0.0f ? saturate((age * growRate - h.m_lengthStart) / length) : 1.0f;
        const float since = age - (h.m_lengthStart + length) / growRate - fadeStart;
        if (fadeRate > 0.0f)
        {
            const float f = 1.0f - saturate(since / fadeRate);
            fade = f * f;
        }
        else
        {
            fade = since >= 0.0f ? 0.0f : 1.0f;
        }
    }
    PhotonLine line{};
    for (int c = 0; c < 3; ++c)
    {
        line.m_originPosition[c] = h.m_originPosition[c];
        line.m_hitPosition[c] = h.m_originPosition[c] + span[c] * grown;
    }
    for (int c = 0; c < 4; ++c)
    {
        line.m_startColour[c] = h.m_startColour[c] * (c == 3 ? fade : 1.0f);
        line.m_endColour[c] = h.m_endColour[c] * (c == 3 ? fade : 1.0f);
    }
    if (line.m_startColour[3] < 0.0001f && line.m_endColour[3] < 0.00001f)
        for (int c = 0; c < 3; ++c)
            line.m_hitPosition[c] = line.m_originPosition[c];
    return line;
}

// The floor quad the photons meet, two triangles at kFloorY.
std::vector<World> FloorTriangles()
{
    const float e = kFloorHalf, y = kFloorY;
    return {World{-e, y, -e, e, y, e, -e, y, e}, World{-e, y, -e, e, y, -e, e, y, e}};
}

// The scene's one light: an omni light at (0, kLightY, 0) of `node`.
Scenegraph::LightDescription OmniLightAbove(Scenegraph::BaseNode* node)
{
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    light.m_transform.SetIdentity();
    light.m_transform.m[3][1] = kLightY;
    light.UpdateDirection();
    light.m_lightNode = node;
    return light;
}

// Materials of roughness 0, so that every bounce is a mirror.
Core::Ref<D3D11::StructuredBuffer> SmoothMaterials()
{
    constexpr uint32_t kMaterials = 256;
    std::vector<ShaderStructures::MaterialProperties> materials(kMaterials);
    return Fwd::Test::MakeFilledBuffer(kMaterials, sizeof(ShaderStructures::MaterialProperties), materials.data());
}

class PhotonVisualiserNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_input.AddNode(&m_object.m_shape);
        m_octree = std::make_unique<TriangleOctree>();
        m_object.SetTriangles(FloorTriangles());
        m_ctx.m_worldMatrix.SetIdentity();
        ASSERT_TRUE(m_octree->Generate(m_ctx, &m_input, true, false));
        m_materials = SmoothMaterials();
        m_ctx.m_lightList.Add(OmniLightAbove(&m_lightNode));
    }

    void TearDown() override
    {
        m_node.reset();
        m_materials = nullptr;
        if (m_octree)
        {
            m_octree->ReleaseBuffers();
            m_octree.reset();
        }
        m_ctx.m_lightList.Clear();
        m_input.ClearNodes();
        m_object.Clear();
        D3D11::Test::D3D11GLTest::TearDown();
    }

    PhotonVisualiserNode& MakeNode(uint32_t maxPhotons = kPhotons)
    {
        m_node = std::make_unique<PhotonVisualiserNode>();
        m_node->m_maxNumPhotons = maxPhotons;
        m_node->m_maxNumBounces = kBounces;
        m_node->m_numPathsPerRay = kPaths;
        m_node->m_lightNodesInput.AddNode(&m_lightNode);
        m_node->m_emissionActive.m_currentValue = 1.0f;
        m_node->m_emissionRate.m_currentValue = float(kPhotons);
        m_node->m_roughnessScale.m_currentValue = 1.0f;
        m_node->m_growRate.m_currentValue = 1.0f;
        m_node->m_fadeStartTime.m_currentValue = 0.5f;
        m_node->m_fadeDuration.m_currentValue = 0.25f;
        return *m_node;
    }

    // One iteration at `time`, a frame of one second.
    void Iterate(float time)
    {
        m_ctx.m_time = time;
        m_ctx.m_timeStep = 1.0f;
        m_node->m_shader->SetParam("MATERIALPARAMETERSBUFFER", m_materials.Get());
        m_node->TracePhotons(m_ctx, *m_octree);
    }

    uint32_t HitCount()
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                           m_node->m_photonHitCountBuffer->m_buffer.Get())[0];
    }

    std::vector<PhotonHitNode> Hits()
    {
        std::vector<PhotonHitNode> all = Platform::Gpu::Test::ReadBufferAs<PhotonHitNode>(
            m_device, m_context, m_node->m_photonHitBuffer->m_buffer.Get());
        all.resize(std::min<size_t>(all.size(), HitCount()));
        return all;
    }

    std::vector<PhotonLine> Lines()
    {
        if (!m_node->m_photonLineBuffer)
            return {};
        return Platform::Gpu::Test::ReadBufferAs<PhotonLine>(m_device, m_context,
                                                             m_node->m_photonLineBuffer->m_buffer.Get());
    }

    Fwd::Test::TestTriangleShape m_object;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    RenderContext m_ctx;
    Scenegraph::Node m_lightNode;
    std::unique_ptr<TriangleOctree> m_octree;
    std::unique_ptr<PhotonVisualiserNode> m_node;
    Core::Ref<D3D11::StructuredBuffer> m_materials;
};

TEST_F(PhotonVisualiserNodeGLTest, PathsMeetTheFloorAsTheCpuReferenceDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    ASSERT_NE(node.m_shader, nullptr);
    Iterate(kStartTime);
    EXPECT_EQ(node.m_lastEmissionCount, kPhotons);
    EXPECT_EQ(node.m_lastTraceLimit, kPhotons * kPaths);
    EXPECT_EQ(node.m_photonOutputOffset, 0u) << "16 photons fill the buffer and the offset wraps";

    std::map<uint32_t, std::vector<PhotonHitNode>> byEmission;
    for (const PhotonHitNode& h : Hits())
        byEmission[h.m_pad / kPaths].push_back(h);
    uint32_t expectedRecords = 0, floorHits = 0;
    for (uint32_t s = 0; s < kPhotons; ++s)
    {
        SCOPED_TRACE(s);
        const ExpectedEmission e = Expect(s);
        const std::vector<PhotonHitNode>& records = byEmission[s];
        uint32_t firstSegments = 0;
        for (const PhotonHitNode& h : records)
        {
            EXPECT_EQ(h.m_pad, s * kPaths);
            EXPECT_FLOAT_EQ(h.m_emissionTime, kStartTime);
            if (h.m_lengthStart == 0.0f)
                ++firstSegments;
        }
        // However many paths an emission spawns, its first segment is
        // recorded once.
        EXPECT_EQ(firstSegments, 1u);
        if (e.borderline)
        {
            expectedRecords += uint32_t(records.size());
            continue;
        }
        if (!e.hitsFloor)
        {
            // Up and away: one record to the grid's edge, at full colour.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_FLOAT_EQ(records[0].m_startColour[0], 1.0f);
            EXPECT_FLOAT_EQ(records[0].m_endColour[3], 1.0f);
            ++expectedRecords;
            continue;
        }
        ++floorHits;
        // The shared first segment, then each path's mirror bounce off the
        // floor up to the grid's edge.
        ASSERT_EQ(records.size(), 1u + kPaths);
        expectedRecords += 1 + kPaths;
        for (const PhotonHitNode& h : records)
        {
            if (h.m_lengthStart == 0.0f)
            {
                EXPECT_NEAR(h.m_originPosition[1], kLightY, 1e-4f);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(h.m_hitPosition[c], e.hit[c], 2e-4f) << c;
                for (int c = 0; c < 4; ++c)
                {
                    EXPECT_FLOAT_EQ(h.m_startColour[c], 1.0f);
                    EXPECT_FLOAT_EQ(h.m_endColour[c], 0.9f);
                }
                EXPECT_NEAR(h.m_hitNormal[1], 1.0f, 1e-5f) << "the face normal turned against the ray";
            }
            else
            {
                EXPECT_NEAR(h.m_lengthStart, e.length, 2e-4f);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(h.m_originPosition[c], e.hit[c], 2e-4f) << c;
                // After the first hit the colour drops to 0.45, alpha to 0.9.
                for (int c = 0; c < 3; ++c)
                {
                    EXPECT_NEAR(h.m_startColour[c], 0.45f, 1e-6f);
                    EXPECT_NEAR(h.m_endColour[c], 0.45f, 1e-6f);
                }
                EXPECT_NEAR(h.m_startColour[3], 0.9f, 1e-6f);
                EXPECT_GT(h.m_hitPosition[1], kFloorY) << "the mirror bounce goes up";
            }
        }
    }
    EXPECT_GT(floorHits, 0u);
    EXPECT_EQ(HitCount(), expectedRecords);
}

TEST_F(PhotonVisualiserNodeGLTest, EmissionRunsOnlyAboveHalfActive)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::pair<float, uint32_t> cases[] = {{0.0f, 0u}, {0.5f, 0u}, {0.51f, kPhotons}, {1.0f, kPhotons}};
    for (const auto& [active, emitted] : cases)
    {
        SCOPED_TRACE(active);
        PhotonVisualiserNode& node = MakeNode();
        node.m_emissionActive.m_currentValue = active;
        Iterate(kStartTime);
        EXPECT_EQ(node.m_lastEmissionCount, emitted);
        EXPECT_EQ(HitCount() > 0, emitted > 0);
        // The buffers are made and cleared either way.
        EXPECT_TRUE(node.m_photonLineBuffer);
    }
}

TEST_F(PhotonVisualiserNodeGLTest, NewCountsStartThePhotonsAgainInBuffersOfTheirSize)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    Iterate(kStartTime);
    ASSERT_GT(HitCount(), 0u);
    node.m_emissionActive.m_currentValue = 0.0f;
    node.m_maxNumPhotons = 2 * kPhotons;
    node.m_maxNumBounces = 2;
    Iterate(kStartTime + 1.0f);
    EXPECT_EQ(HitCount(), 0u) << "the old records went with their buffer";
    const size_t capacity = Platform::Gpu::Test::ReadBufferAs<PhotonHitNode>(
                                m_device, m_context, node.m_photonHitBuffer->m_buffer.Get())
                                .size();
    EXPECT_GE(capacity, size_t(2 * kPhotons * 2));
    EXPECT_GE(Lines().size(), size_t(2 * kPhotons * 2));
}

TEST_F(PhotonVisualiserNodeGLTest, LinesGrowAlongTheirSegmentsAndFadeAway)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    Iterate(kStartTime);
    const std::vector<PhotonHitNode> hits = Hits();
    ASSERT_FALSE(hits.empty());
    node.m_emissionActive.m_currentValue = 0.0f;
    struct Case
    {
        float age, growRate, fadeStart, fadeRate;
    };
    const Case cases[] = {{0.1f, 1.0f, 0.5f, 0.25f}, {0.8f, 1.0f, 0.5f, 0.25f}, {1.6f, 1.0f, 0.5f, 0.25f},
                          {3.0f, 1.0f, 0.5f, 0.25f}, {6.0f, 1.0f, 0.5f, 0.25f}, {1.2f, 1.0f, 0.0f, 0.0f},
                          {2.0f, 2.0f, 0.1f, 0.0f},  {1.0f, 0.0f, 0.5f, 0.25f}, {1.0f, -1.0f, 0.5f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.age << " " << c.growRate << " " << c.fadeRate);
        node.m_growRate.m_currentValue = c.growRate;
        node.m_fadeStartTime.m_currentValue = c.fadeStart;
        node.m_fadeDuration.m_currentValue = c.fadeRate;
        Iterate(kStartTime + c.age);
        // Nothing new is emitted or traced: the records stay as they were.
        EXPECT_EQ(node.m_lastEmissionCount, 0u);
        ASSERT_EQ(HitCount(), hits.size());
        const std::vector<PhotonLine> lines = Lines();
        ASSERT_GE(lines.size(), hits.size());
        for (size_t k = 0; k < hits.size(); ++k)
        {
            const PhotonLine want = ExpectedLine(hits[k], kStartTime + c.age, c.growRate, c.fadeStart, c.fadeRate);
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_TRUE(std::isfinite(lines[k].m_hitPosition[i])) << k;
                EXPECT_NEAR(lines[k].m_hitPosition[i], want.m_hitPosition[i], 2e-4f) << k;
            }
            EXPECT_NEAR(lines[k].m_startColour[3], want.m_startColour[3], 1e-4f) << k;
            EXPECT_NEAR(lines[k].m_endColour[3], want.m_endColour[3], 1e-4f) << k;
        }
        // Lines past the records stay zero.
        for (size_t k = hits.size(); k < lines.size(); ++k)
            EXPECT_EQ(lines[k].m_endColour[3], 0.0f);
    }
}

TEST_F(PhotonVisualiserNodeGLTest, AFirstSegmentIsWholeWhenTheFrontReachesItsEndAndGoneAfterTheFade)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    Iterate(kStartTime);
    const std::vector<PhotonHitNode> hits = Hits();
    size_t k = 0;
    while (k < hits.size() && !(hits[k].m_lengthStart == 0.0f && hits[k].m_hitPosition[1] < kFloorY + 1e-3f))
        ++k;
    ASSERT_LT(k, hits.size()) << "one first segment ends on the floor";
    const PhotonHitNode& h = hits[k];
    float length = 0.0f;
    for (int c = 0; c < 3; ++c)
        length += (h.m_hitPosition[c] - h.m_originPosition[c]) * (h.m_hitPosition[c] - h.m_originPosition[c]);
    length = std::sqrt(length);
    node.m_emissionActive.m_currentValue = 0.0f;
    node.m_growRate.m_currentValue = 2.0f;
    // Reached: the whole segment at full alpha.
    Iterate(kStartTime + length / 2.0f + 1e-4f);
    PhotonLine line = Lines()[k];
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(line.m_hitPosition[c], h.m_hitPosition[c], 2e-4f) << c;
    EXPECT_NEAR(line.m_startColour[3], 1.0f, 1e-3f);
    // Fade Start Time 0.5, Fade Duration 0.25: gone, shrunk to its origin.
    Iterate(kStartTime + length / 2.0f + 0.5f + 0.25f + 1e-3f);
    line = Lines()[k];
    EXPECT_EQ(line.m_startColour[3], 0.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(line.m_hitPosition[c], line.m_originPosition[c]) << c;
}

TEST_F(PhotonVisualiserNodeGLTest, ContinuousRaycastingRebuildsTheHitListEveryIteration)
{
    if (NoDevice())
        GTEST_SKIP();
    // Room for two rounds of emissions.
    for (uint32_t continuous : {0u, 1u})
    {
        SCOPED_TRACE(continuous);
        PhotonVisualiserNode& node = MakeNode(2 * kPhotons);
        node.m_continuousRaycasting = continuous;
        Iterate(kStartTime);
        const uint32_t first = HitCount();
        ASSERT_GT(first, 0u);
        // A round without emission: re-tracing finds the same records again,
        // appending keeps the old ones.
        node.m_emissionActive.m_currentValue = 0.0f;
        Iterate(kStartTime + 1.0f);
        EXPECT_EQ(HitCount(), first);
        EXPECT_EQ(node.m_lastTraceLimit, continuous ? kPhotons * kPaths : 0u);
        // A second round of 16 emissions (other hashes): appended to the
        // list, or traced together with the first round from scratch.
        node.m_emissionActive.m_currentValue = 1.0f;
        Iterate(kStartTime + 2.0f);
        EXPECT_EQ(node.m_lastTraceLimit, continuous ? 2 * kPhotons * kPaths : kPhotons * kPaths);
        const uint32_t both = HitCount();
        EXPECT_GT(both, first);
        node.m_emissionActive.m_currentValue = 0.0f;
        Iterate(kStartTime + 3.0f);
        EXPECT_EQ(HitCount(), both);
    }
}

TEST_F(PhotonVisualiserNodeGLTest, AResetReturnsEveryBufferAndTheNextIterationIsFresh)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    Iterate(kStartTime);
    ASSERT_TRUE(node.m_photonHitBuffer);
    ASSERT_TRUE(node.m_photonLineBuffer);
    node.ResetState();
    EXPECT_FALSE(node.m_photonCounterBuffer);
    EXPECT_FALSE(node.m_photonEmissionBuffer);
    EXPECT_FALSE(node.m_photonHitBuffer);
    EXPECT_FALSE(node.m_photonHitCountBuffer);
    EXPECT_FALSE(node.m_photonLineBuffer);
    // Fresh: 0.35 s of pre-roll emits three back-dated steps of 0.1 s and
    // then the frame.
    node.m_preRollTime.m_currentValue = 0.35f;
    node.m_emissionRate.m_currentValue = 10.0f;
    Iterate(kStartTime);
    // At 10 a second: one photon from each step and 10 from the frame's
    // second, within the 16 the buffer holds.
    EXPECT_EQ(node.m_lastEmissionCount, 13u);
    std::vector<float> times;
    for (const PhotonHitNode& h : Hits())
        if (h.m_lengthStart == 0.0f)
            times.push_back(h.m_emissionTime);
    ASSERT_EQ(times.size(), 13u);
    std::sort(times.begin(), times.end());
    EXPECT_NEAR(times[0], -0.35f, 1e-6f);
    EXPECT_NEAR(times[1], -0.25f, 1e-6f);
    EXPECT_NEAR(times[2], -0.15f, 1e-6f);
    EXPECT_FLOAT_EQ(times[3], kStartTime);
}

TEST_F(PhotonVisualiserNodeGLTest, ASegmentOfNoLengthAndAFadeOfNoDurationGiveFiniteLines)
{
    if (NoDevice())
        GTEST_SKIP();
    PhotonVisualiserNode& node = MakeNode();
    Iterate(kStartTime);
    // Two records written over the traced ones: a segment of no length
    // half-way along its path, and an ordinary one.
    PhotonHitNode records[2] = {};
    for (PhotonHitNode& h : records)
    {
        h.m_emissionTime = kStartTime;
        for (int c = 0; c < 4; ++c)
            h.m_startColour[c] = h.m_endColour[c] = 1.0f;
    }
    records[0].m_originPosition[0] = records[0].m_hitPosition[0] = 0.25f;
    records[0].m_lengthStart = 0.5f;
    records[1].m_hitPosition[0] = 1.0f;
    // Uploads cover whole buffers, so the records go into a copy of the
    // buffer's full length.
    std::vector<PhotonHitNode> all = Platform::Gpu::Test::ReadBufferAs<PhotonHitNode>(
        m_device, m_context, node.m_photonHitBuffer->m_buffer.Get());
    ASSERT_GE(all.size(), 2u);
    all[0] = records[0];
    all[1] = records[1];
    m_context->UpdateSubresource(node.m_photonHitBuffer->m_buffer.Get(), 0, nullptr, all.data(), 0, 0);
    std::vector<uint32_t> count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, node.m_photonHitCountBuffer->m_buffer.Get());
    ASSERT_FALSE(count.empty());
    count[0] = 2;
    m_context->UpdateSubresource(node.m_photonHitCountBuffer->m_buffer.Get(), 0, nullptr, count.data(), 0, 0);
    node.m_emissionActive.m_currentValue = 0.0f;
    struct Case
    {
        float age, growRate, fadeRate;
    };
    const Case cases[] = {{0.2f, 1.0f, 0.0f}, {0.6f, 1.0f, 0.0f}, {2.0f, 1.0f, 0.0f},
                          {0.6f, 0.0f, 0.0f}, {0.6f, 1.0f, 0.25f}, {0.6f, -2.0f, 0.25f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.age << " " << c.growRate << " " << c.fadeRate);
        node.m_growRate.m_currentValue = c.growRate;
        node.m_fadeStartTime.m_currentValue = 0.5f;
        node.m_fadeDuration.m_currentValue = c.fadeRate;
        Iterate(kStartTime + c.age);
        ASSERT_EQ(HitCount(), 2u);
        const std::vector<PhotonLine> lines = Lines();
        ASSERT_GE(lines.size(), 2u);
        for (int k = 0; k < 2; ++k)
        {
            const PhotonLine want = ExpectedLine(records[k], kStartTime + c.age, c.growRate, 0.5f, c.fadeRate);
            for (int i = 0; i < 3; ++i)
            {
                ASSERT_TRUE(std::isfinite(lines[k].m_hitPosition[i])) << k;
                EXPECT_NEAR(lines[k].m_hitPosition[i], want.m_hitPosition[i], 1e-5f) << k;
            }
            for (int i = 0; i < 4; ++i)
            {
                ASSERT_TRUE(std::isfinite(lines[k].m_startColour[i])) << k;
                EXPECT_NEAR(lines[k].m_startColour[i], want.m_startColour[i], 1e-5f) << k;
            }
        }
    }
    // The cut: a fade of no duration leaves full alpha just before the fade
    // start and none from it on (the segment of no length reached its end
    // at age 0.5, so its fade starts at 1.0).
    node.m_growRate.m_currentValue = 1.0f;
    node.m_fadeDuration.m_currentValue = 0.0f;
    Iterate(kStartTime + 0.99f);
    EXPECT_EQ(Lines()[0].m_startColour[3], 1.0f);
    Iterate(kStartTime + 1.01f);
    EXPECT_EQ(Lines()[0].m_startColour[3], 0.0f);
}

// The node as a frame drives it: submitted into the render manager's
// lists, its job run from there, the octree and lights found through its
// links.
class PhotonVisualiserFrameGLTest : public Test::FrameNodeGLTest<PhotonVisualiserNode>
{
protected:
    void SetUp() override
    {
        FrameNodeGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_services = RenderServices::Current();
        m_input.AddNode(&m_object.m_shape);
        m_object.SetTriangles(FloorTriangles());
        m_ctx.m_worldMatrix.SetIdentity();
        m_octreeNode = std::make_unique<TriangleOctreeNode>();
        ASSERT_TRUE(m_octreeNode->GetTriangleOctree()->Generate(m_ctx, &m_input, true, false));
        m_manager->m_materialBuffer = SmoothMaterials();
        m_ctx.m_lightList.Add(OmniLightAbove(&m_lightNode));
        m_ctx.m_timeStep = 1.0f;
        m_node->m_lightNodesInput.AddNode(&m_lightNode);
        m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());
        m_node->m_emissionActive.m_currentValue = 1.0f;
        m_node->m_emissionRate.m_currentValue = 8.0f;
        m_node->m_maxNumPhotons = kPhotons;
        m_node->m_numPathsPerRay = kPaths;
    }

    void TearDown() override
    {
        if (m_manager)
        {
            m_manager->EndFrame();
            m_manager->m_renderLayers.Clear();
            m_manager->m_materialBuffer = nullptr;
        }
        m_node.reset();
        if (m_octreeNode)
            m_octreeNode->GetTriangleOctree()->ReleaseBuffers();
        m_octreeNode.reset();
        m_ctx.m_lightList.Clear();
        m_input.ClearNodes();
        m_object.Clear();
        m_manager.reset();
        FrameNodeGLTest::TearDown();
    }

    // One frame at `time`: submission, the job lists it queued in run, the
    // lists let go.
    void Frame(float time)
    {
        m_ctx.m_time = m_ctx.m_sceneTime = time;
        // The frame's end lets go of the layers and passes; each frame
        // brings them again.
        if (m_manager->m_renderLayers.GetCount() == 0)
            m_manager->m_renderLayers.Add(&m_layer);
        if (m_withScenePass)
            (void)m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        if (RenderPass* pass = m_manager->FindRenderPass(RenderPassId::kGBuffer))
            RunJobs(pass->m_preJobs, m_ctx, m_manager.get());
        RunJobs(m_manager->m_preRenderJobs, m_ctx, m_manager.get());
        m_manager->EndFrame();
    }

    Fwd::Test::TestTriangleShape m_object;
    ObjectNodeInput m_input{"Object Nodes", Core::kManyLinkInput};
    Scenegraph::Node m_lightNode;
    RenderLayer m_layer;
    bool m_withScenePass = false;
    std::unique_ptr<TriangleOctreeNode> m_octreeNode;
};

TEST_F(PhotonVisualiserFrameGLTest, AFrameTracesThroughTheLinkedOctreeAndTheTimelineStartResets)
{
    if (NoDevice())
        GTEST_SKIP();
    // Without the scene pass the job waits among the pre-render jobs.
    Frame(1.0f);
    EXPECT_EQ(m_node->m_lastEmissionCount, 8u);
    ASSERT_TRUE(m_node->m_photonLineBuffer);
    m_withScenePass = true;
    Frame(2.0f);
    EXPECT_EQ(m_node->m_lastEmissionCount, 8u);
    EXPECT_EQ(m_node->m_photonOutputOffset, 0u);
    ASSERT_TRUE(m_node->m_photonHitBuffer);
    // The timeline starts again: every buffer goes back before the frame
    // traces afresh.
    m_node->m_emissionActive.m_currentValue = 0.0f;
    m_node->m_emissionAccumulator = 0.5f;
    Frame(0.04f);
    EXPECT_EQ(m_node->m_emissionAccumulator, 0.0f);
    EXPECT_EQ(m_node->m_photonOutputOffset, 0u);
    EXPECT_EQ(m_node->m_lastEmissionCount, 0u);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                          m_node->m_photonHitCountBuffer->m_buffer.Get())[0],
              0u);
    // 0.05 s is past the start: the accumulator keeps what it owes.
    m_node->m_emissionAccumulator = 0.5f;
    Frame(0.05f);
    EXPECT_EQ(m_node->m_emissionAccumulator, 0.5f);
}

TEST_F(PhotonVisualiserFrameGLTest, WithoutAnOctreeLinkOrALightTheIterationDoesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int missing = 0; missing < 2; ++missing)
    {
        SCOPED_TRACE(missing);
        if (missing == 0)
            m_node->m_triangleOctreeInput.ClearNodes();
        else
        {
            m_node->m_triangleOctreeInput.AddNode(m_octreeNode.get());
            m_node->m_lightNodesInput.ClearNodes();
        }
        Frame(1.0f);
        EXPECT_FALSE(m_node->m_photonHitBuffer);
        EXPECT_FALSE(m_node->m_photonLineBuffer);
        EXPECT_EQ(m_node->m_emissionAccumulator, 0.0f);
    }
    // A link to another kind of node is no octree.
    m_node->m_lightNodesInput.AddNode(&m_lightNode);
    m_node->m_triangleOctreeInput.ClearNodes();
    m_node->m_triangleOctreeInput.AddNode(&m_lightNode);
    Frame(1.0f);
    EXPECT_FALSE(m_node->m_photonHitBuffer);
}

} // namespace
} // namespace Halvenmark::Fwd
