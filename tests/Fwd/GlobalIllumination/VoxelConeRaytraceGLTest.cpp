#include "Fwd/GlobalIllumination/VoxelConeRaytraceNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Resource/HalfToFloat.h"

// The voxel cone node on the software rasteriser: the parameters it binds,
// the trees it builds from voxel volumes (against CPU references of the
// level-0 rules and the tent-filtered pair reductions) and the lighting
// calls' contract.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Node = VoxelConeRaytraceNode;

constexpr uint32_t kN = 64;

uint32_t Word(uint32_t x, uint32_t y, uint32_t z, uint32_t a)
{
    return x | (y << 8) | (z << 16) | (a << 24);
}

// One 11- or 10-bit unsigned float: 5 exponent bits over `mantissa` bits.
float SmallFloat(uint32_t bits, uint32_t mantissaBits)
{
    const uint32_t exponent = bits >> mantissaBits, mantissa = bits & ((1u << mantissaBits) - 1u);
    const float m = float(mantissa) / float(1u << mantissaBits);
    if (exponent == 0)
        return std::ldexp(m, -14);
    return std::ldexp(1.0f + m, int(exponent) - 15);
}

struct Texel
{
    float v[4] = {};
};

class VoxelConeRaytraceGLTest : public Test::DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<Node>();
        ASSERT_NE(m_node->m_activeShader, nullptr);
        m_node->m_gridResolution = kN;
        m_node->m_activeShader->SetFloatParam("DISTANCEBOOST", 1.0f);
    }
    void ReleaseNodes() override { m_node.reset(); }

    D3D11::VolumeTextureLease WordVolume(const std::vector<uint32_t>& words)
    {
        D3D11::VolumeTextureLease volume =
            RenderCache(m_ctx)->LeaseVolumeTexture(kN, kN, kN, Format::R32_Uint, Format::R32_Uint, 1, true);
        if (volume)
            m_context->UpdateSubresource(volume->m_texture.Get(), 0, nullptr, words.data(), kN * 4, kN * kN * 4);
        return volume;
    }

    // Level `level` of a tree, texel by texel.
    std::vector<Texel> ReadLevel(D3D11::VolumeTexture& tree, uint32_t level)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, tree.m_texture.Get(), level);
        const uint32_t side = kN >> level, count = side * side * side;
        std::vector<Texel> texels(count);
        if (tree.m_desc.format == Format::R11G11B10_Float)
        {
            if (bytes.size() < size_t(count) * 4)
                return {};
            for (uint32_t i = 0; i < count; ++i)
            {
                uint32_t packed = 0;
                std::memcpy(&packed, &bytes[size_t(i) * 4], 4);
                texels[i].v[0] = SmallFloat(packed & 0x7FF, 6);
                texels[i].v[1] = SmallFloat((packed >> 11) & 0x7FF, 6);
                texels[i].v[2] = SmallFloat(packed >> 22, 5);
                texels[i].v[3] = 1.0f;
            }
            return texels;
        }
        if (bytes.size() < size_t(count) * 8)
            return {};
        for (uint32_t i = 0; i < count; ++i)
        {
            uint16_t halves[4];
            std::memcpy(halves, &bytes[size_t(i) * 8], 8);
            for (int c = 0; c < 4; ++c)
                texels[i].v[c] = HalvenmarkResource::HalfToFloat(halves[c]);
        }
        return texels;
    }

    static size_t Index(uint32_t x, uint32_t y, uint32_t z, uint32_t side)
    {
        return (size_t(z) * side + y) * side + x;
    }

    static void ExpectNear(const Texel& got, const Texel& want, float relative, int channels)
    {
        for (int c = 0; c < channels; ++c)
            EXPECT_NEAR(got.v[c], want.v[c], 2e-3f + relative * std::fabs(want.v[c])) << "channel " << c;
    }

    std::unique_ptr<Node> m_node;
};

// A quad in the plane z = 20 across x and y 10..41 whose words carry the
// given normal bytes, with coverage stepping through its columns.
std::vector<uint32_t> QuadWords(uint32_t nx, uint32_t ny, uint32_t nz, const uint32_t (&coverage)[4])
{
    std::vector<uint32_t> words(size_t(kN) * kN * kN, 0u);
    for (uint32_t y = 10; y < 42; ++y)
        for (uint32_t x = 10; x < 42; ++x)
            words[(size_t(20) * kN + y) * kN + x] = Word(nx, ny, nz, coverage[x % 4]);
    return words;
}

TEST_F(VoxelConeRaytraceGLTest, ParametersHoldTheStepCountAndTheEnvironments)
{
    if (NoDevice())
        return;
    const uint32_t cases[][2] = {{5, 10}, {900, 256}, {90, 90}};
    for (const auto& c : cases)
    {
        m_node->m_glossyConeMaxSteps = c[0];
        m_node->SetShaderParameters(m_ctx, s_manager);
        EXPECT_EQ(m_node->m_glossyConeMaxSteps, c[1]) << c[0];
    }
    // Without a linked environment the occlusion sees the white cube and
    // the reflection sees none.
    ASSERT_NE(m_node->m_whiteCubeMap.Get(), nullptr);
    EXPECT_EQ(m_node->OcclusionEnvironment(), m_node->m_whiteCubeMap.Get());
    EXPECT_EQ(m_node->ReflectionEnvironment(), nullptr);
    // "Show Axis" 7 shows colour tree 1.
    D3D11::RenderTargetCache* cache = RenderCache(m_ctx);
    for (D3D11::VolumeTextureLease& tree : m_node->m_colourTrees)
        tree = cache->LeaseVolumeTexture(4, 4, 4, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, true);
    m_node->m_showAxis = 7;
    EXPECT_EQ(m_node->ShownTree(), m_node->m_colourTrees[1].Get());
    m_node->ResetState();
    EXPECT_FALSE(m_node->HasTrees());
}

TEST_F(VoxelConeRaytraceGLTest, OcclusionTreeOfAQuadFollowsTheNormalAndTheCoverage)
{
    if (NoDevice())
        return;
    // Normal bytes of (0.2, -0.3, 0.9) roughly; coverage 25 gives nothing.
    const uint32_t coverage[4] = {255, 25, 128, 60};
    const uint32_t nb[3] = {153, 89, 242};
    D3D11::VolumeTextureLease normals = WordVolume(QuadWords(nb[0], nb[1], nb[2], coverage));
    ASSERT_TRUE(normals);
    D3D11::VolumeTextureLease tree = m_node->GenerateOcclusionTree(m_ctx, *normals);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->m_desc.format, Format::R11G11B10_Float);
    EXPECT_EQ(tree->m_desc.mipLevels, Node::kTreeLevels);
    const std::vector<Texel> level0 = ReadLevel(*tree, 0);
    ASSERT_EQ(level0.size(), size_t(kN) * kN * kN);
    float n[3] = {float(nb[0]) - 128.0f, float(nb[1]) - 128.0f, float(nb[2]) - 128.0f};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& c : n)
        c /= length;
    for (uint32_t x : {9u, 10u, 11u, 12u, 13u, 41u, 42u})
    {
        SCOPED_TRACE(x);
        const bool inside = x >= 10 && x < 42;
        const float a = inside ? float(coverage[x % 4]) : 0.0f;
        const float weight = inside ? std::clamp(2.0f * (a / 255.0f - 0.1f), 0.0f, 1.0f) : 0.0f;
        Texel want;
        for (int c = 0; c < 3; ++c)
            want.v[c] = n[c] * n[c] * weight;
        ExpectNear(level0[Index(x, 20, 20, kN)], want, 0.035f, 3);
        ExpectNear(level0[Index(x, 20, 21, kN)], Texel{}, 0.0f, 3);
    }
    EXPECT_EQ(level0[Index(13, 30, 20, kN)].v[2], 0.0f) << "a coverage byte of 25 blocks nothing";

    // Level 1 from the level the GPU wrote: per axis the maximum of the
    // pair along it, summed over the 3 x 3 tent across it.
    const std::vector<Texel> level1 = ReadLevel(*tree, 1);
    ASSERT_EQ(level1.size(), size_t(kN / 2) * (kN / 2) * (kN / 2));
    const auto lower = [&](int x, int y, int z, int k) {
        if (x < 0 || y < 0 || z < 0 || x >= int(kN) || y >= int(kN) || z >= int(kN))
            return 0.0f;
        return level0[Index(uint32_t(x), uint32_t(y), uint32_t(z), kN)].v[k];
    };
    for (uint32_t z : {9u, 10u, 11u})
        for (uint32_t y : {4u, 5u, 12u, 20u, 21u})
            for (uint32_t x : {4u, 5u, 6u, 13u, 20u, 21u})
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
                Texel want;
                for (int k = 0; k < 3; ++k)
                    for (int i = -1; i <= 1; ++i)
                        for (int j = -1; j <= 1; ++j)
                        {
                            int p[3] = {int(x) * 2, int(y) * 2, int(z) * 2};
                            const int a0 = (k + 1) % 3, a1 = (k + 2) % 3;
                            // The other two axes in increasing order.
                            const int first = std::min(a0, a1), second = std::max(a0, a1);
                            p[first] += i;
                            p[second] += j;
                            int q[3] = {p[0], p[1], p[2]};
                            q[k] += 1;
                            const float w = (i == 0 ? 0.5f : 0.25f) * (j == 0 ? 0.5f : 0.25f);
                            want.v[k] += w * std::max(lower(p[0], p[1], p[2], k), lower(q[0], q[1], q[2], k));
                        }
                ExpectNear(level1[Index(x, y, z, kN / 2)], want, 0.035f, 3);
            }
}

TEST_F(VoxelConeRaytraceGLTest, ColourTreesHoldTheSurfacesFacingThem)
{
    if (NoDevice())
        return;
    // Columns of the quad lean their normals from +z towards +x by steps,
    // so that their dot with +X runs through 0, 0.1, 0.25 and 0.6.
    const float lean[4] = {0.0f, 0.1f, 0.25f, 0.6f};
    std::vector<uint32_t> normalWords(size_t(kN) * kN * kN, 0u), colourWords(size_t(kN) * kN * kN, 0u);
    float normals[4][3];
    for (int i = 0; i < 4; ++i)
    {
        const float nx = lean[i], nz = std::sqrt(1.0f - nx * nx);
        const uint32_t bytes[3] = {uint32_t((nx * 0.5f + 0.5f) * 255.0f), uint32_t(0.5f * 255.0f),
                                   uint32_t((nz * 0.5f + 0.5f) * 255.0f)};
        float n[3];
        float length = 0.0f;
        for (int c = 0; c < 3; ++c)
        {
            n[c] = float(bytes[c]) * 2.0f / 255.0f - 1.0f;
            length += n[c] * n[c];
        }
        for (int c = 0; c < 3; ++c)
            normals[i][c] = n[c] / std::sqrt(length);
        for (uint32_t y = 10; y < 42; ++y)
            for (uint32_t x = 10; x < 42; ++x)
                if (x % 4 == uint32_t(i))
                    normalWords[Index(x, y, 20, kN)] = Word(bytes[0], bytes[1], bytes[2], 200);
    }
    for (uint32_t y = 10; y < 42; ++y)
        for (uint32_t x = 10; x < 42; ++x)
            colourWords[Index(x, y, 20, kN)] = Word(200, 100, 50, 200);
    D3D11::VolumeTextureLease normal = WordVolume(normalWords), colour = WordVolume(colourWords);
    ASSERT_TRUE(normal && colour);
    ASSERT_TRUE(m_node->GenerateColourTrees(m_ctx, *normal, *colour, kN));
    for (uint32_t c = 0; c < Node::kColourTrees; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_TRUE(m_node->m_colourTrees[c]);
        const std::vector<Texel> level0 = ReadLevel(*m_node->m_colourTrees[c], 0);
        ASSERT_EQ(level0.size(), size_t(kN) * kN * kN);
        const Core::Vector3 axis = Node::TreeDirection(c);
        for (uint32_t x = 12; x < 16; ++x)
        {
            const float* n = normals[x % 4];
            const float d = n[0] * axis.x + n[1] * axis.y + n[2] * axis.z;
            const float w = std::clamp(4.0f * d, 0.0f, 1.0f);
            const Texel want{{200.0f / 255.0f * w, 100.0f / 255.0f * w, 50.0f / 255.0f * w, w}};
            ExpectNear(level0[Index(x, 30, 20, kN)], want, 0.004f, 4);
            if (d <= 0.0f)
            {
                EXPECT_EQ(level0[Index(x, 30, 20, kN)].v[3], 0.0f) << "no weight without facing the tree";
            }
            if (d >= 0.25f)
            {
                EXPECT_EQ(level0[Index(x, 30, 20, kN)].v[3], 1.0f) << "full weight from a dot of 0.25";
            }
        }
        EXPECT_EQ(level0[Index(30, 30, 21, kN)].v[3], 0.0f);
    }

    // Level 1 of the plus-Z tree: the front child of a pair (its upper one)
    // covers the back one by its alpha, and the pairs are tent-filtered.
    const std::vector<Texel> level0 = ReadLevel(*m_node->m_colourTrees[5], 0);
    const std::vector<Texel> level1 = ReadLevel(*m_node->m_colourTrees[5], 1);
    ASSERT_EQ(level1.size(), size_t(kN / 2) * (kN / 2) * (kN / 2));
    const auto lower = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= int(kN) || y >= int(kN) || z >= int(kN))
            return Texel{};
        return level0[Index(uint32_t(x), uint32_t(y), uint32_t(z), kN)];
    };
    for (uint32_t z : {9u, 10u})
        for (uint32_t y : {4u, 5u, 12u, 20u, 21u})
            for (uint32_t x : {4u, 5u, 6u, 13u, 20u, 21u})
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
                Texel want;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j)
                    {
                        const int px = int(x) * 2 + i, py = int(y) * 2 + j, pz = int(z) * 2;
                        const Texel front = lower(px, py, pz), back = lower(px, py, pz + 1);
                        const float a = std::max(front.v[3], back.v[3]);
                        const float w = (i == 0 ? 0.5f : 0.25f) * (j == 0 ? 0.5f : 0.25f);
                        for (int ch = 0; ch < 3; ++ch)
                            want.v[ch] += (back.v[ch] + (front.v[ch] - back.v[ch]) * front.v[3]) * a * w;
                        want.v[3] += a * w;
                    }
                ExpectNear(level1[Index(x, y, z, kN / 2)], want, 0.004f, 4);
            }
}

} // namespace
} // namespace Halvenmark::Fwd
