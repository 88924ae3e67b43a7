#include "Fwd/GlobalIllumination/ProbeLightingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// Probe lighting on the software rasteriser. One probe sits inside a shell
// of points, one point a texel of its 8 x 8 map, each facing the probe and
// lit red, over a layer that is a wall facing the camera at z 0.8, half of
// it a reflective material and half a plain one.

namespace Halvenmark::Fwd {
namespace {

using namespace Test;

constexpr uint32_t kMapSize = 8;
constexpr uint32_t kLayerSize = 16;
constexpr float kWallZ = 0.8f;
constexpr float kShellRadius = 0.3f;

// The world (= grid) coordinate the effect decodes from a 16-bit grid
// coordinate: q x 2 / 65535 - 1, exact in single precision for q = 32768.
float DecodeGrid(uint32_t q)
{
    return float(q) * float(2.0 / 65535.0) - 1.0f;
}

uint32_t EncodeGrid(float g)
{
    return uint32_t(std::lround((g + 1.0f) * 0.5f * 65535.0f));
}

// The probe's x is a grid coordinate exactly, so that a point straight
// below or above it in x decodes to the very same x.
const Core::Vector3 kProbe(DecodeGrid(32768), 0.0f, 0.4f);
constexpr uint32_t kReflective = 1;
constexpr uint32_t kPlain = 2;
constexpr float kAlbedo = 0.5f;
constexpr uint32_t kRed565 = 0xF800;
constexpr uint16_t kHalfOne = 0x3C00;

// The direction whose octahedral code is `code`.
Core::Vector3 DecodeOctahedral(float x, float y)
{
    float z = 1.0f - std::fabs(x) - std::fabs(y);
    if (z < 0.0f)
    {
        const float fx = (1.0f - std::fabs(y)) * (x < 0.0f ? -1.0f : 1.0f);
        const float fy = (1.0f - std::fabs(x)) * (y < 0.0f ? -1.0f : 1.0f);
        x = fx;
        y = fy;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    return Core::Vector3(x / length, y / length, z / length);
}

Core::Vector3 TexelDirection(uint32_t tx, uint32_t ty)
{
    return DecodeOctahedral((float(tx) + 0.5f) / float(kMapSize) * 2.0f - 1.0f,
                            (float(ty) + 0.5f) / float(kMapSize) * 2.0f - 1.0f);
}

uint32_t Normal10(const Core::Vector3& n)
{
    auto q = [](float v) { return uint32_t(std::lround((v + 1.0f) * 0.5f * 1023.0f)); };
    return q(n.x) | (q(n.y) << 10) | (q(n.z) << 20);
}

// A point of the cache's record layout at a world position (the grid is
// the world's [-1, 1] cube), white, with its light result.
struct CachePoint
{
    Core::Vector3 position, normal;
    uint16_t red, green, blue = 0;
};

class ProbeLightingGLTest : public DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<ProbeLightingNode>();
        m_cache = std::make_unique<PointCacheNode>();
        m_probe = std::make_unique<Scenegraph::Node>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_node.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_cache.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_probe.get())})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(100000);
        }
        m_probe->m_worldMatrix.SetIdentity();
        m_probe->m_worldMatrix.m[3][0] = kProbe.x;
        m_probe->m_worldMatrix.m[3][1] = kProbe.y;
        m_probe->m_worldMatrix.m[3][2] = kProbe.z;
        m_node->AddChild(m_probe.get());
        m_node->m_pointCacheInput.AddNode(m_cache.get());
        m_node->m_probeMapSize = kMapSize;
        ASSERT_NE(m_node->m_shader, nullptr) << "the built-in effect";
        MakeMaterials();
    }

    void ReleaseNodes() override
    {
        m_context->ClearState();
        if (m_node)
        {
            m_node->ClearChildren();
            m_node->m_pointCacheInput.ClearNodes();
            m_node->ResetState();
        }
        m_node.reset();
        m_cache.reset();
        m_probe.reset();
        m_points = m_lights = m_count = nullptr;
        s_manager->m_materialBuffer = nullptr;
        m_materials = nullptr;
    }

    void MakeMaterials()
    {
        ShaderStructures::MaterialProperties m[3] = {};
        for (auto& record : m)
        {
            record.m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
            record.m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            record.m_specularity = 1.0f;
        }
        m[kReflective].m_flag |= ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(3, sizeof(ShaderStructures::MaterialProperties), false, false, m));
        s_manager->m_materialBuffer = m_materials;
    }

    // The cache's published buffers from the test's points.
    void PublishPoints(const std::vector<CachePoint>& points)
    {
        std::vector<PBGIPoint> records;
        std::vector<uint32_t> lights;
        for (const CachePoint& p : points)
        {
            PBGIPoint r = {};
            r.m_position[0] = EncodeGrid(p.position.x) | (EncodeGrid(p.position.y) << 16);
            r.m_position[1] = EncodeGrid(p.position.z);
            r.m_colour = 1023u | (1023u << 10) | (1023u << 20);
            r.m_normal = Normal10(p.normal);
            records.push_back(r);
            // Red and green in the first word, blue in the second's low
            // half, as the point cache writes its light results.
            lights.push_back(uint32_t(p.red) | (uint32_t(p.green) << 16));
            lights.push_back(p.blue);
        }
        const uint32_t counts[4] = {uint32_t(points.size()), 0, 0, 0};
        m_points = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        m_lights = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        m_count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_points->Create(uint32_t(records.size()), sizeof(PBGIPoint), false, false, records.data()));
        ASSERT_TRUE(m_lights->Create(uint32_t(points.size()), 8, false, false, lights.data()));
        ASSERT_TRUE(m_count->Create(4, 4, false, false, counts));
        m_cache->m_gridToWorld.SetIdentity();
        m_cache->m_pointBuffer = m_points.Get();
        m_cache->m_lightResultBuffer = m_lights.Get();
        m_cache->m_surfacePointCountBuffer = m_count.Get();
    }

    // One red point a texel of the probe's map, facing it; and two green
    // points nearer than the shell that must not be drawn: one in the
    // plane x = 0 of the lower half, which codes onto the square's rim
    // (0, 1), and one facing away.
    std::vector<CachePoint> RedShell() const
    {
        std::vector<CachePoint> points = Shell(kHalfOne, 0, 0);
        const Core::Vector3 rim(0.0f, 0.05f, -0.15f);
        const float length = std::sqrt(rim.y * rim.y + rim.z * rim.z);
        points.push_back({kProbe + rim, rim * (-1.0f / length), 0, kHalfOne});
        const Core::Vector3 away = TexelDirection(2, 5);
        points.push_back({kProbe + away * (kShellRadius * 0.5f), away, 0, kHalfOne});
        return points;
    }

    // One point a texel of the probe's map at the shell's radius, facing
    // the probe, in the light of the three halves.
    std::vector<CachePoint> Shell(uint16_t red, uint16_t green, uint16_t blue) const
    {
        std::vector<CachePoint> points;
        for (uint32_t ty = 0; ty < kMapSize; ++ty)
            for (uint32_t tx = 0; tx < kMapSize; ++tx)
            {
                const Core::Vector3 d = TexelDirection(tx, ty);
                points.push_back({kProbe + d * kShellRadius, d * -1.0f, red, green, blue});
            }
        return points;
    }

    std::vector<uint8_t> ReadSlice(D3D11::TextureArray& array, uint32_t slice)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, array.m_texture.Get(),
                                                    slice * array.m_desc.mipLevels);
    }

    // A wall at z 0.8 facing the camera: the left half `left`, the right
    // half `right` as material. With several samples a pixel, two pixels
    // of three move each sample's depth a little its own way, so that its
    // samples are shaded apart and the tiles' lists run to uneven lengths.
    GBuffer Wall(uint32_t left, uint32_t right, uint32_t samples = 1) const
    {
        GBuffer g;
        g.width = g.height = kLayerSize;
        g.samples = samples;
        g.texels.assign(size_t(kLayerSize) * kLayerSize * samples * 16, 0.0f);
        const float q = kFar / (kFar - kNear);
        for (uint32_t y = 0; y < kLayerSize; ++y)
            for (uint32_t x = 0; x < kLayerSize; ++x)
                for (uint32_t s = 0; s < samples; ++s)
                {
                    float* t = g.At(x, y, s);
                    t[0] = t[1] = t[2] = kAlbedo;
                    t[3] = 1.0f;
                    const bool apart = (x + 2 * y) % 3 != 0;
                    t[6] = -1.0f;
                    t[7] = float(x < kLayerSize / 2 ? left : right);
                    t[8] = 1.0f;
                    t[11] = Unorm8(0.5f);
                    t[12] = Unorm24(q - kNear * q / kWallZ + (apart ? 0.001f * float(s) : 0.0f));
                }
        return g;
    }

    Core::Ref<D3D11::StructuredBuffer> m_materials;
    Core::Ref<D3D11::StructuredBuffer> m_points, m_lights, m_count;
    std::unique_ptr<ProbeLightingNode> m_node;
    std::unique_ptr<PointCacheNode> m_cache;
    std::unique_ptr<Scenegraph::Node> m_probe;
};

// Every texel keeps its red shell point: the closeness of 0.3 units above
// RGB565 red. The nearer green points, one on the square's rim and one
// turned away, leave no trace. The atlases have the sizes of S and 2S.
TEST_F(ProbeLightingGLTest, TheSplatKeepsTheNearestFacingPointOfEveryDirection)
{
    if (NoDevice())
        GTEST_SKIP();
    PublishPoints(RedShell());
    m_node->m_probeMapJob->Execute(m_ctx, s_manager);
    ASSERT_NE(m_node->m_probeDepthMapAtlas, nullptr);
    ASSERT_NE(m_node->m_probeMapAtlas, nullptr);
    ASSERT_NE(m_node->m_probeDiffuseMapAtlas, nullptr);
    EXPECT_EQ(m_node->m_probeDepthMapAtlas->m_desc.width, kMapSize);
    EXPECT_EQ(m_node->m_probeMapAtlas->m_desc.width, 2 * kMapSize);
    EXPECT_EQ(m_node->m_probeDiffuseMapAtlas->m_desc.height, 2 * kMapSize);
    EXPECT_EQ(m_node->m_probeMapAtlas->m_desc.arraySize, 1u);
    EXPECT_TRUE(m_node->m_lastWindow.m_clearAll);
    EXPECT_EQ(m_node->m_mapsGenerated, 1u);

    const std::vector<uint8_t> bytes = ReadSlice(*m_node->m_probeDepthMapAtlas, 0);
    ASSERT_EQ(bytes.size(), size_t(kMapSize) * kMapSize * 4);
    // A new size remakes all three: S = 128 gives 128 x 128 depth maps and
    // 256 x 256 bordered ones.
    m_node->m_probeMapSize = 128;
    ASSERT_TRUE(m_node->EnsureAtlases(m_ctx));
    EXPECT_EQ(m_node->m_probeDepthMapAtlas->m_desc.width, 128u);
    EXPECT_EQ(m_node->m_probeDepthMapAtlas->m_desc.height, 128u);
    EXPECT_EQ(m_node->m_probeMapAtlas->m_desc.width, 256u);
    EXPECT_EQ(m_node->m_probeDiffuseMapAtlas->m_desc.height, 256u);
    const uint32_t closeness = ProbeLightingNode::DepthMapTexel(kShellRadius, 0) >> 16;
    for (uint32_t i = 0; i < kMapSize * kMapSize; ++i)
    {
        SCOPED_TRACE(i);
        uint32_t texel = 0;
        std::memcpy(&texel, bytes.data() + size_t(i) * 4, 4);
        EXPECT_EQ(texel & 0xFFFFu, kRed565);
        // The grid's 16-bit positions move the distance by a few 1e-5.
        EXPECT_NEAR(double(texel >> 16), double(closeness), 2.0);
    }
}

// Three probes at two renders a frame: each frame clears and splats the
// two of its window, wrapping past the last probe, and the third keeps
// what it held. The shell's colour changes every frame to tell them apart.
TEST_F(ProbeLightingGLTest, ARefreshWindowSplatsItsProbesAndKeepsTheOthers)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::unique_ptr<Scenegraph::Node>> more;
    for (int i = 0; i < 2; ++i)
    {
        more.push_back(std::make_unique<Scenegraph::Node>());
        more.back()->SetActiveFlag(true);
        more.back()->SetEndTime(100000);
        more.back()->m_worldMatrix = m_probe->m_worldMatrix;
        m_node->AddChild(more.back().get());
    }
    m_node->m_rendersPerFrame = 2;
    constexpr uint32_t kGreen565 = 0x07E0, kBlue565 = 0x001F;
    struct Frame
    {
        uint16_t red, green, blue;
        uint32_t slices[3];
    };
    for (const Frame& frame : {Frame{kHalfOne, 0, 0, {kRed565, kRed565, 0}},
                               Frame{0, kHalfOne, 0, {kGreen565, kRed565, kGreen565}},
                               Frame{0, 0, kHalfOne, {kGreen565, kBlue565, kBlue565}}})
    {
        SCOPED_TRACE(frame.slices[0]);
        PublishPoints(Shell(frame.red, frame.green, frame.blue));
        m_node->m_probeMapJob->Execute(m_ctx, s_manager);
        ASSERT_NE(m_node->m_probeDepthMapAtlas, nullptr);
        EXPECT_FALSE(m_node->m_lastWindow.m_clearAll);
        EXPECT_EQ(m_node->m_lastWindow.m_count, 2u);
        for (uint32_t slice = 0; slice < 3; ++slice)
        {
            const std::vector<uint8_t> bytes = ReadSlice(*m_node->m_probeDepthMapAtlas, slice);
            for (uint32_t i = 0; i < kMapSize * kMapSize; ++i)
            {
                uint32_t texel = 0;
                std::memcpy(&texel, bytes.data() + size_t(i) * 4, 4);
                ASSERT_EQ(texel & 0xFFFFu, frame.slices[slice]) << "slice " << slice << " texel " << i;
                ASSERT_EQ(texel == 0, frame.slices[slice] == 0) << "slice " << slice << " texel " << i;
            }
        }
    }
    m_node->ClearChildren();
}

// On a layer of four samples a pixel each tile's list runs past 64 entries
// to lengths that are no multiple of 64; the 64 threads take it in equal
// runs and the last runs stop at its end, so every entry of a reflective
// sample takes the probe's light once, and no other.
TEST_F(ProbeLightingGLTest, EveryEntryOfAMultisampledTileTakesTheLightOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    PublishPoints(RedShell());
    BuildLayer(Wall(kReflective, kPlain, 4), {0.0f, 0.0f, 0.0f, 0.0f});
    m_node->m_probeMapJob->Execute(m_ctx, s_manager);
    m_node->m_renderJob->Execute(m_ctx, s_manager);
    const float expected = 1.0f + Quantised(kAlbedo);
    uint32_t entries = 0, reflective = 0;
    ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        ++entries;
        if (x < kLayerSize / 2)
        {
            ++reflective;
            EXPECT_NEAR(light[0], expected, 0.01f);
        }
        else
        {
            EXPECT_EQ(light[0], 0.0f);
        }
    });
    // More entries than pixels: the moved pixels' samples are apart.
    EXPECT_GT(entries, kLayerSize * kLayerSize * 2);
    EXPECT_GT(reflective, 0u);
}

// The bordered map and its blur on the GPU against the CPU: a depth map of
// assorted colours is unpacked through the mirrored borders, and each
// diffuse texel is the sin-weighted window of S texels of the bordered map
// across, then down (zero outside, within the 16-bit steps).
TEST_F(ProbeLightingGLTest, BordersAndBlursMatchTheirCpuReference)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t s = kMapSize, side = 2 * kMapSize;
    m_node->m_numProbes = 1;
    ASSERT_TRUE(m_node->EnsureAtlases(m_ctx));
    std::vector<uint32_t> map(size_t(s) * s);
    Lcg random;
    for (uint32_t& texel : map)
        texel = (uint32_t(random.Range(1.0f, 65535.0f)) << 16) | uint32_t(random.Range(0.0f, 65535.0f));
    m_context->UpdateSubresource(m_node->m_probeDepthMapAtlas->m_texture.Get(), 0, nullptr, map.data(), s * 4, 0);
    BaseShader& shader = *m_node->m_shader;
    shader.SetUIntParam("PROBEMAPSIZE", s);
    shader.SetUIntParam("NUMPROBES", 1u);
    m_node->BindAtlases(shader);
    m_node->ResolveAndBlur(m_ctx, shader);

    const std::vector<uint8_t> bordered = ReadSlice(*m_node->m_probeMapAtlas, 0);
    const std::vector<uint8_t> diffuseBytes = ReadSlice(*m_node->m_probeDiffuseMapAtlas, 0);
    ASSERT_EQ(bordered.size(), size_t(side) * side * 4);
    ASSERT_EQ(diffuseBytes.size(), size_t(side) * side * 8);
    std::vector<double> unpacked(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            uint32_t sx = 0, sy = 0;
            ProbeLightingNode::BorderSource(x, y, s, sx, sy);
            const uint32_t word = map[size_t(sy) * s + sx];
            const uint32_t expected[4] = {uint32_t(std::lround(((word >> 11) & 31) / 31.0 * 255.0)),
                                          uint32_t(std::lround(((word >> 5) & 63) / 63.0 * 255.0)),
                                          uint32_t(std::lround((word & 31) / 31.0 * 255.0)), 0};
            for (int c = 0; c < 4; ++c)
            {
                const uint8_t got = bordered[(size_t(y) * side + x) * 4 + c];
                EXPECT_NEAR(double(got), double(expected[c]), 1.0) << c;
                unpacked[(size_t(y) * side + x) * 4 + c] = got / 255.0;
            }
        }

    // The window of S taps weighted sin(pi k / S), from S/2 before the
    // texel; S = 8 makes the blurs cover the whole 16 x 16 map.
    double weights[s];
    double total = 0.0;
    for (uint32_t k = 0; k < s; ++k)
        total += weights[k] = std::sin(3.14159265358979 * k / s);
    auto blur = [&](const std::vector<double>& source, bool across) {
        std::vector<double> out(source.size(), 0.0);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (uint32_t k = 0; k < s; ++k)
                {
                    const int at = int(across ? x : y) - int(s / 2) + int(k);
                    if (at < 0 || at >= int(side))
                        continue;
                    const size_t from = across ? size_t(y) * side + size_t(at) : size_t(at) * side + x;
                    for (int c = 0; c < 4; ++c)
                        out[(size_t(y) * side + x) * 4 + c] += weights[k] / total * source[from * 4 + c];
                }
        return out;
    };
    const std::vector<double> diffuse = blur(blur(unpacked, true), false);
    for (size_t i = 0; i < diffuse.size(); ++i)
    {
        uint16_t got = 0;
        std::memcpy(&got, diffuseBytes.data() + i * 2, 2);
        // The first blur is stored in 16 bits, then a dither below one step.
        ASSERT_NEAR(got / 65535.0, diffuse[i], 3.0 / 65535.0) << i;
    }
}

// One probe in a red shell: the reflective half of the wall takes the red
// reflection (the specular colour times the map) and the albedo times the
// red diffuse map; the plain half takes nothing, and no probe, no light.
TEST_F(ProbeLightingGLTest, OneProbeOverARedCacheAddsRedToReflectiveSamplesOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    PublishPoints(RedShell());
    auto gains = [&]() {
        BuildLayer(Wall(kReflective, kPlain), {0.0f, 0.0f, 0.0f, 0.0f});
        std::vector<F3> out(size_t(kLayerSize) * kLayerSize, F3{-1.0f, -1.0f, -1.0f});
        if (HasFatalFailure())
            return out;
        m_node->m_probeMapJob->Execute(m_ctx, s_manager);
        m_node->m_renderJob->Execute(m_ctx, s_manager);
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&light)[4]) {
            out[size_t(y) * kLayerSize + x] = {light[0], light[1], light[2]};
        });
        return out;
    };
    // Every direction of the map is red, and the blur of an all-red map
    // stays whole around its centre, where the wall's normal looks.
    const float expected = 1.0f + Quantised(kAlbedo);
    const std::vector<F3> lit = gains();
    for (uint32_t y = 0; y < kLayerSize; ++y)
        for (uint32_t x = 0; x < kLayerSize; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const F3 gain = lit[size_t(y) * kLayerSize + x];
            if (x < kLayerSize / 2)
            {
                EXPECT_NEAR(gain.x, expected, 0.01f);
                EXPECT_NEAR(gain.y, 0.0f, 0.001f);
                EXPECT_NEAR(gain.z, 0.0f, 0.001f);
            }
            else
            {
                EXPECT_EQ(gain.x, 0.0f);
                EXPECT_EQ(gain.y, 0.0f);
                EXPECT_EQ(gain.z, 0.0f);
            }
        }

    m_probe->SetActiveFlag(false);
    for (const F3& gain : gains())
        EXPECT_EQ(gain.x, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
