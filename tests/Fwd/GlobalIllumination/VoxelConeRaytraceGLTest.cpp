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
#include "Core/Image/FloatToHalf.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/ScreenSpaceLighting/ActiveTileDispatch.h"
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"

// The voxel cone node on the software rasteriser: the parameters it binds,
// the trees it builds from voxel volumes (against CPU references of the
// level-0 rules and the tent-filtered pair reductions) and the lighting
// calls' contract.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Node = VoxelConeRaytraceNode;
using Test::GBuffer;
using Test::kFar;
using Test::kNear;
using Test::Unorm24;
using Test::Unorm8;

// A CPU march of one cone through a tree that holds `value` everywhere,
// step for step as the passes take it.
std::array<float, 4> UniformMarch(const std::array<float, 4>& value, float aperture, float t0, uint32_t steps,
                                  float random, float minVoxel, float invMaxDistance)
{
    float t = t0;
    std::array<float, 4> sum = {0, 0, 0, 0};
    for (uint32_t i = 0; i < steps; ++i)
    {
        const float diameter = std::clamp(t * aperture, minVoxel, Node::kMaxVoxelDiameter);
        const float level = std::log2(diameter / minVoxel);
        t += diameter * (1.0f + random * level * diameter);
        const float reach = std::clamp(t * invMaxDistance, 0.0f, 1.0f);
        const float falloff = 1.0f - reach * reach;
        const float keep = 1.0f - sum[3];
        for (int c = 0; c < 4; ++c)
            sum[size_t(c)] += falloff * value[size_t(c)] * keep;
    }
    return sum;
}

float PixelRandom(uint32_t x, uint32_t y, uint32_t width)
{
    return float(ScreenSpaceHash((y * width + x) << 5)) / 2147483648.0f;
}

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
    void ReleaseNodes() override
    {
        m_context->ClearState();
        EndLightingFrame();
        m_node.reset();
        s_manager->m_materialBuffer = nullptr;
        m_materials = nullptr;
    }

    // What the frame's reset does to the lighting list.
    void EndLightingFrame()
    {
        for (LightingRenderJob* job : s_manager->m_lightingJobs)
        {
            job->ReleaseUsageRef();
            job->m_layers.Clear();
        }
        s_manager->m_lightingJobs.Clear();
    }

    // Material 0 receives voxel light, 1 is fully metallic, 2 receives
    // none, 3 reflects.
    void MakeMaterials()
    {
        ShaderStructures::MaterialProperties m[4] = {};
        m[0].m_flag = m[1].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
        m[1].m_metallicness = 1.0f;
        m[3].m_flag = ShaderStructures::MATERIAL_FLAG_LIT | ShaderStructures::MATERIAL_FLAG_REFLECTIONS;
        m[3].m_specularity = 1.0f;
        for (auto& record : m)
            record.m_specularColour[0] = record.m_specularColour[1] = record.m_specularColour[2] = 1.0f;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(4, sizeof(ShaderStructures::MaterialProperties), false, false, m));
        s_manager->m_materialBuffer = m_materials;
    }

    // Every pixel a surface of the normal and the pixel's material (column
    // x takes material `materials[x % count]`).
    GBuffer SurfaceGBuffer(const float (&normal)[3], std::initializer_list<uint32_t> materials)
    {
        GBuffer g;
        g.width = g.height = kLayer;
        g.samples = 1;
        g.texels.assign(size_t(kLayer) * kLayer * 16, 0.0f);
        const float q = kFar / (kFar - kNear);
        const std::vector<uint32_t> list(materials);
        for (uint32_t y = 0; y < kLayer; ++y)
            for (uint32_t x = 0; x < kLayer; ++x)
            {
                float* t = g.At(x, y, 0);
                for (int c = 0; c < 3; ++c)
                {
                    t[c] = Unorm8(kAlbedo[c]);
                    t[4 + c] = normal[c];
                    t[8 + c] = Unorm8(0.5f);
                }
                t[3] = 1.0f;
                t[7] = float(list[x % list.size()]);
                t[11] = Unorm8(0.5f);
                t[12] = Unorm24(q - kNear * q / 4.0f);
            }
        return g;
    }

    // Every world position of the layer lands within a hundredth of the
    // grid's centre, so that the cones march through the trees' inside.
    void CentreTheGrid()
    {
        Core::Matrix scale, move;
        Core::MatrixScaling(scale, 0.001f, 0.001f, 0.001f);
        Core::MatrixTranslation(move, 0.5f, 0.5f, 0.5f);
        m_node->m_gridTransform = scale * move;
    }

    // Six colour trees of six levels; tree c is `values[c]` in every texel
    // of every level.
    void UniformColourTrees(const std::array<std::array<float, 4>, 6>& values)
    {
        D3D11::RenderTargetCache* cache = RenderCache(m_ctx);
        for (uint32_t c = 0; c < Node::kColourTrees; ++c)
        {
            m_node->m_colourTrees[c] = cache->LeaseVolumeTexture(kN, kN, kN, Format::R16G16B16A16_Float,
                                                                 Format::R16G16B16A16_Float, Node::kTreeLevels, true);
            ASSERT_TRUE(m_node->m_colourTrees[c]);
            uint16_t texel[4];
            for (int k = 0; k < 4; ++k)
                texel[k] = Core::FloatToHalf(values[c][size_t(k)]);
            for (uint32_t level = 0; level < Node::kTreeLevels; ++level)
            {
                const uint32_t side = kN >> level;
                std::vector<uint16_t> halves(size_t(side) * side * side * 4);
                for (size_t i = 0; i < halves.size(); ++i)
                    halves[i] = texel[i % 4];
                m_context->UpdateSubresource(m_node->m_colourTrees[c]->m_texture.Get(), level, nullptr,
                                             halves.data(), side * 8, side * side * 8);
            }
        }
    }

    // An occlusion tree that blocks nothing.
    void EmptyOcclusionTree()
    {
        m_node->m_occlusionTree = RenderCache(m_ctx)->LeaseVolumeTexture(
            kN, kN, kN, Format::R11G11B10_Float, Format::R11G11B10_Float, Node::kTreeLevels, true);
        ASSERT_TRUE(m_node->m_occlusionTree);
        for (uint32_t level = 0; level < Node::kTreeLevels; ++level)
        {
            const uint32_t side = kN >> level;
            const std::vector<uint32_t> zero(size_t(side) * side * side, 0u);
            m_context->UpdateSubresource(m_node->m_occlusionTree->m_texture.Get(), level, nullptr, zero.data(),
                                         side * 4, side * side * 4);
        }
    }

    // The light each lit sample of the layer holds, by pixel.
    std::vector<std::array<float, 4>> LayerLight()
    {
        std::vector<std::array<float, 4>> light(size_t(kLayer) * kLayer, {-1, -1, -1, -1});
        ForEachLitSample([&](uint32_t x, uint32_t y, const float (&l)[4]) {
            light[size_t(y) * kLayer + x] = {l[0], l[1], l[2], l[3]};
        });
        return light;
    }

    static constexpr uint32_t kLayer = 8;
    static constexpr float kAlbedo[3] = {0.5f, 0.6f, 0.7f};
    static constexpr float kStart[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    Core::Ref<D3D11::StructuredBuffer> m_materials;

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
        if (tree.m_desc.format == Format::R8G8B8A8_Unorm)
        {
            if (bytes.size() < size_t(count) * 4)
                return {};
            for (uint32_t i = 0; i < count; ++i)
                for (int c = 0; c < 4; ++c)
                    texels[i].v[c] = float(bytes[size_t(i) * 4 + size_t(c)]) / 255.0f;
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

// The diffuse bounce of a surface facing +y: the dispatch of the tree
// behind it (tracing along -Y) adds nothing, cones of a dot at or below
// 0.05 with the tracing axis are skipped, a fully metallic sample and a
// material without voxel light get nothing.
TEST_F(VoxelConeRaytraceGLTest, DiffuseConesAddTheTreesTheyTravelTowards)
{
    if (NoDevice())
        return;
    MakeMaterials();
    BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0, 1, 2}), kStart);
    CentreTheGrid();
    m_node->m_mode = Node::kDiffuseBounce;
    const std::array<float, 4> lit = {0.8f, 0.4f, 0.2f, 0.5f};
    struct Case
    {
        uint32_t tree;
        bool adds;
    };
    // Tree 0 is traced along +X: only the side cones leaning to +x reach it.
    // Tree 3 along -Y: every cone leaves the surface upwards.
    for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}})
    {
        SCOPED_TRACE(c.tree);
        std::array<std::array<float, 4>, 6> values = {};
        values[c.tree] = lit;
        UniformColourTrees(values);
        BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0, 1, 2}), kStart);
        m_node->EvaluateLayerLighting(m_ctx, s_manager, &m_layer);
        EXPECT_EQ(m_node->m_lastLightingPasses, Node::kDiffusePass);
        const std::vector<std::array<float, 4>> light = LayerLight();
        Core::Vector4 cones[Node::kConeCount];
        Node::ConeVectors(cones);
        const Core::Vector3 axis = Node::DiffuseAxisVector(c.tree);
        const float minVoxel = Node::MinVoxelDiameter(kN);
        for (uint32_t y = 0; y < kLayer; ++y)
            for (uint32_t x = 0; x < kLayer; ++x)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y);
                const std::array<float, 4>& got = light[size_t(y) * kLayer + x];
                EXPECT_NEAR(got[3], kStart[3], 1e-3f);
                std::array<float, 3> sum = {0, 0, 0};
                if (x % 3 == 0)
                {
                    // n = +y: t1 = +x, t2 = -z.
                    for (const Core::Vector4& cone : cones)
                    {
                        const float d[3] = {cone.x, cone.y, -cone.z};
                        const float a = std::max(axis.x * d[0] + axis.y * d[1] + axis.z * d[2], 0.0f);
                        if (a <= 0.05f)
                            continue;
                        const float aperture = std::clamp((2.0f - a) * 0.6f, 0.0f, 1.0f);
                        const std::array<float, 4> march = UniformMarch(
                            lit, aperture, aperture * 2.0f * minVoxel, 12, PixelRandom(x, y, kLayer), minVoxel, 1.0f);
                        for (int k = 0; k < 3; ++k)
                            sum[size_t(k)] += march[size_t(k)] * std::min(4.0f * a, 1.0f);
                    }
                }
                for (int k = 0; k < 3; ++k)
                {
                    const float want = kStart[k] + sum[size_t(k)] * Unorm8(kAlbedo[k]) * 0.1f;
                    EXPECT_NEAR(got[size_t(k)], want, 2e-3f + 2e-3f * want) << "channel " << k;
                }
                if (x % 3 == 0 && c.adds)
                {
                    EXPECT_GT(got[0], kStart[0] + 0.01f);
                }
            }
    }
}

// Ambient occlusion under no environment: the white cube lights every
// unblocked cone, so an empty tree adds exactly Brightness in mode 0 and
// the albedo in mode 1; a material without voxel light gets none.
TEST_F(VoxelConeRaytraceGLTest, OcclusionOfAnEmptyTreeAddsTheWhiteEnvironment)
{
    if (NoDevice())
        return;
    MakeMaterials();
    CentreTheGrid();
    EmptyOcclusionTree();
    for (int32_t mode : {Node::kAmbientOcclusion, Node::kAmbientOcclusionColour})
    {
        SCOPED_TRACE(mode);
        m_node->m_mode = mode;
        BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0, 2}), kStart);
        m_node->EvaluateLayerLighting(m_ctx, s_manager, &m_layer);
        EXPECT_EQ(m_node->m_lastLightingPasses, Node::kOcclusionPass);
        const std::vector<std::array<float, 4>> light = LayerLight();
        for (uint32_t y = 0; y < kLayer; ++y)
            for (uint32_t x = 0; x < kLayer; ++x)
                for (int k = 0; k < 4; ++k)
                {
                    const float added = k == 3 || x % 2 == 1 ? 0.0f : (mode == 0 ? 1.0f : Unorm8(kAlbedo[k]));
                    EXPECT_NEAR(light[size_t(y) * kLayer + x][size_t(k)], kStart[k] + added, 2e-3f)
                        << x << ", " << y << " channel " << k;
                }
    }
}

// The octant lists hold A entries each: the 16 samples of a quarter of the
// layer reflect into one octant, and with A = 6 the ten past the end are
// dropped, the next octant's list and the guard after the last stay as
// they were, and the counters still count every sample.
TEST_F(VoxelConeRaytraceGLTest, AFullOctantDropsItsExtraEntriesAndLeavesTheNextList)
{
    if (NoDevice())
        return;
    MakeMaterials();
    CentreTheGrid();
    BuildLayer(SurfaceGBuffer({0.0f, 0.0f, -1.0f}, {3}), kStart);
    m_node->m_mode = Node::kReflection;
    m_node->SetShaderParameters(m_ctx, s_manager);
    constexpr uint32_t kPerOctant = 6, kGuard = 64, kSentinel = 0xDEADBEEFu;
    const std::vector<uint32_t> sentinel(Node::kOctants * kPerOctant + kGuard, kSentinel);
    auto workload = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto counters = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(workload->Create(uint32_t(sentinel.size()), 4, false, true, sentinel.data()));
    ASSERT_TRUE(counters->Create(Node::kOctants, 4, false, true, nullptr));
    m_node->PreprocessGlossyRays(m_ctx, m_layer, kPerOctant, *workload, *counters);
    const std::vector<uint8_t> countBytes = ReadBuffer(counters->m_buffer.Get());
    const std::vector<uint8_t> entryBytes = ReadBuffer(workload->m_buffer.Get());
    std::vector<uint32_t> count(Node::kOctants), entries(sentinel.size());
    std::memcpy(count.data(), countBytes.data(), count.size() * 4);
    std::memcpy(entries.data(), entryBytes.data(), entries.size() * 4);
    for (uint32_t k = 0; k < Node::kOctants; ++k)
    {
        SCOPED_TRACE(k);
        // The reflection keeps the view's x and y and turns back in z.
        EXPECT_EQ(count[k], k >= 4 ? 16u : 0u);
        for (uint32_t i = 0; i < kPerOctant; ++i)
        {
            const uint32_t entry = entries[k * kPerOctant + i];
            if (k < 4)
            {
                EXPECT_EQ(entry, kSentinel);
                continue;
            }
            ASSERT_NE(entry, kSentinel);
            const uint32_t sample = entry >> 22, px = sample % 8, py = sample / 8;
            EXPECT_EQ(entry & 0x3FFFFFu, 0u) << "the layer's only tile";
            // Bit 0: the reflection's x is negative (left half), bit 1: its
            // y is negative (the lower rows, y up in the view).
            EXPECT_EQ((k & 1u) != 0, px < 4) << sample;
            EXPECT_EQ((k & 2u) != 0, py >= 4) << sample;
        }
    }
    for (uint32_t i = Node::kOctants * kPerOctant; i < entries.size(); ++i)
        EXPECT_EQ(entries[i], kSentinel) << i;
}

// A list of surface samples: modes 0, 1 and 4 leave it as it was; the
// diffuse modes damp every slot by 0.95 in each of the six dispatches, so
// that with empty trees a slot ends at 0.95^6 of what it held, and a lit
// tree adds its bounce before the dispatches after it.
TEST_F(VoxelConeRaytraceGLTest, PointBuffersAreDampedAndOnlyTheDiffuseModesTouchThem)
{
    if (NoDevice())
        return;
    MakeMaterials();
    CentreTheGrid();
    BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0}), kStart);
    constexpr uint32_t kSamples = 3;
    DeferredRenderer::DeferredGBufferSample records[kSamples] = {};
    for (uint32_t i = 0; i < kSamples; ++i)
    {
        records[i].m_worldPosition[0] = float(i);
        records[i].m_worldNormal[1] = 1.0f;
        records[i].m_materialIndex = i == 2 ? 1u : 0u;
        records[i].m_diffuseColour[0] = Core::FloatToHalf(0.5f) | (uint32_t(Core::FloatToHalf(0.25f)) << 16);
        records[i].m_diffuseColour[1] = Core::FloatToHalf(1.0f);
        // The last sample is fully metallic and fully specular: it takes no
        // bounce, only the damping.
        if (i == 2)
            records[i].m_specularColour[0] = uint32_t(Core::FloatToHalf(1.0f)) << 16;
    }
    const uint32_t start[2] = {Core::FloatToHalf(1.0f) | (uint32_t(Core::FloatToHalf(2.0f)) << 16),
                               Core::FloatToHalf(4.0f) | (uint32_t(Core::FloatToHalf(0.5f)) << 16)};
    std::vector<uint32_t> startWords;
    for (uint32_t i = 0; i < kSamples; ++i)
        startWords.insert(startWords.end(), {start[0], start[1]});
    auto samples = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(samples->Create(kSamples, sizeof(records[0]), false, false, records));
    const uint32_t countWords[4] = {kSamples, 0, 0, 0};
    ASSERT_TRUE(count->Create(4, 4, false, false, countWords));
    const auto readSlots = [&](D3D11::StructuredBuffer& buffer) {
        const std::vector<uint8_t> bytes = ReadBuffer(buffer.m_buffer.Get());
        std::vector<std::array<float, 4>> slots(kSamples);
        for (uint32_t i = 0; i < kSamples; ++i)
        {
            uint16_t halves[4];
            std::memcpy(halves, bytes.data() + size_t(i) * 8, 8);
            slots[i] = {HalvenmarkResource::HalfToFloat(halves[0]), HalvenmarkResource::HalfToFloat(halves[1]),
                        HalvenmarkResource::HalfToFloat(halves[2]), HalvenmarkResource::HalfToFloat(halves[3])};
        }
        return slots;
    };
    const float stored[4] = {1.0f, 2.0f, 4.0f, 0.5f};
    const std::array<float, 4> lit = {0.8f, 0.4f, 0.2f, 0.5f};
    struct Case
    {
        int32_t mode;
        int32_t litTree; // -1: empty trees
    };
    for (const Case c : {Case{Node::kAmbientOcclusion, 2}, Case{Node::kAmbientOcclusionColour, 2},
                         Case{Node::kReflection, 2}, Case{Node::kDiffuseBounce, -1},
                         Case{Node::kDiffuseAndReflection, 2}})
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " tree " << c.litTree);
        m_node->m_mode = c.mode;
        std::array<std::array<float, 4>, 6> values = {};
        if (c.litTree >= 0)
            values[size_t(c.litTree)] = lit;
        UniformColourTrees(values);
        auto lighting = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(lighting->Create(kSamples, 8, false, true, startWords.data()));
        m_node->EvaluateBufferLighting(lighting.Get(), m_ctx, s_manager, samples.Get(), count.Get(), &m_layer, 0);
        const bool diffuse = c.mode == Node::kDiffuseBounce || c.mode == Node::kDiffuseAndReflection;
        EXPECT_EQ(m_node->m_lastLightingPasses, diffuse ? Node::kBufferDiffusePass : 0u);
        const std::vector<std::array<float, 4>> slots = readSlots(*lighting);
        const float damping = diffuse ? 0.7350919f : 1.0f;
        for (uint32_t i = 0; i < kSamples; ++i)
        {
            SCOPED_TRACE(i);
            // The single cone along n = +y meets tree 2 (traced along +Y)
            // at its third dispatch, which damps it with the slot, and the
            // three after it damp it again.
            std::array<float, 4> bounce = {0, 0, 0, 0};
            if (diffuse && c.litTree == 2 && i != 2)
            {
                const float minVoxel = Node::MinVoxelDiameter(kN);
                const float random = float(ScreenSpaceHash(i)) / 2147483648.0f;
                bounce = UniformMarch(lit, 0.6f, 0.6f * 2.0f * minVoxel, 12, random, minVoxel, 1.0f);
            }
            const float albedo[3] = {0.5f, 0.25f, 1.0f};
            for (int k = 0; k < 4; ++k)
            {
                const float added = k < 3 ? bounce[size_t(k)] * albedo[k] * 0.81450625f : 0.0f;
                const float want = k < 3 ? stored[k] * damping + added : stored[k];
                EXPECT_NEAR(slots[i][size_t(k)], want, 3e-3f * want + 1e-3f) << "channel " << k;
            }
        }
    }
}

// A buffer pass that records the views it is dispatched with: the view
// count and the x translation of view 1's inverse, in the first slot.
constexpr const char kViewRecordingEffect[] = R"(
uint ViewCount : NUMMULTIVIEWPORTS;
float4x4 ViewInverses[12] : MULTIVIEWINVERSETRANSFORMS;
RWStructuredBuffer<uint2> Lighting : RWLIGHTINGMSAABUFFER;
[numthreads(1, 1, 1)] void RecordViewsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x == 0)
        Lighting[0] = uint2(ViewCount, asuint(ViewInverses[1][3][0]));
}
technique11 TraceDiffuseRayBuffer { pass P0 { SetComputeShader(CompileShader(cs_5_0, RecordViewsCS())); } }
)";

// The lighting of a sample buffer runs on the views of the layer it
// serves, not on those the context was left on, and gives the context's
// views and camera back afterwards.
TEST_F(VoxelConeRaytraceGLTest, BufferLightingSeesTheLayersViewsAndGivesTheContextsBack)
{
    if (NoDevice())
        return;
    MakeMaterials();
    BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0}), kStart);
    UniformColourTrees({});
    auto recorder = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(recorder->CreateFromMemory("ViewRecordingEffect.fx", kViewRecordingEffect,
                                           std::strlen(kViewRecordingEffect), nullptr, nullptr, 0))
        << recorder->GetLastError();
    m_node->m_activeShader = recorder.Get();
    m_node->m_mode = Node::kDiffuseBounce;
    const auto viewSet = [](int32_t count, float x) {
        CameraViewSet views;
        views.m_viewCount = count;
        views.m_inverseViews[1].SetTranslation(x, 0.0f, 0.0f);
        return views;
    };
    m_ctx.m_viewSet = viewSet(2, 5.0f);
    m_layer.m_viewSet = viewSet(3, 7.0f);
    const Core::Matrix view = m_ctx.m_view, projection = m_ctx.m_projection;

    DeferredRenderer::DeferredGBufferSample record = {};
    auto samples = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    auto lighting = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    const uint32_t countWords[4] = {1, 0, 0, 0}, slot[2] = {0, 0};
    ASSERT_TRUE(samples->Create(1, sizeof(record), false, false, &record));
    ASSERT_TRUE(count->Create(4, 4, false, false, countWords));
    ASSERT_TRUE(lighting->Create(1, 8, false, true, slot));
    m_node->EvaluateBufferLighting(lighting.Get(), m_ctx, s_manager, samples.Get(), count.Get(), &m_layer, 0);
    EXPECT_EQ(m_node->m_lastLightingPasses, Node::kBufferDiffusePass);

    const std::vector<uint8_t> bytes = ReadBuffer(lighting->m_buffer.Get());
    ASSERT_GE(bytes.size(), 8u);
    uint32_t seen[2];
    std::memcpy(seen, bytes.data(), 8);
    float seenX;
    std::memcpy(&seenX, &seen[1], 4);
    EXPECT_EQ(seen[0], 3u);
    EXPECT_FLOAT_EQ(seenX, 7.0f);
    EXPECT_EQ(m_ctx.m_viewSet.m_viewCount, 2);
    EXPECT_FLOAT_EQ(m_ctx.m_viewSet.m_inverseViews[1].m[3][0], 5.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(m_ctx.m_view.m[r][c], view.m[r][c]);
            EXPECT_FLOAT_EQ(m_ctx.m_projection.m[r][c], projection.m[r][c]);
        }
    m_node->m_activeShader = m_node->m_sharedShader.Get();
    m_ctx.m_viewSet = CameraViewSet();
    m_layer.m_viewSet = CameraViewSet();
}

// The lighting job serves only the layers that submitted the node this
// frame: the deferred renderer's evaluation of another layer leaves that
// layer's light as it was.
TEST_F(VoxelConeRaytraceGLTest, ALayerThatDidNotSubmitTheNodeGetsNoVoxelLight)
{
    if (NoDevice())
        return;
    MakeMaterials();
    CentreTheGrid();
    EmptyOcclusionTree();
    m_node->m_mode = Node::kAmbientOcclusion;
    m_node->SetActiveFlag(true);
    DeferredRenderer* renderer = s_manager->GetDeferredRenderer();
    // Takes up the renderer's lighting effect, as queuing a frame does.
    renderer->QueueRenderJobs(s_manager);
    const auto evaluate = [&](RenderLayer* submitting) {
        EndLightingFrame();
        BuildLayer(SurfaceGBuffer({0.0f, 1.0f, 0.0f}, {0}), kStart);
        m_ctx.m_currentRenderLayer = submitting;
        m_node->SubmitRenderJobs(m_ctx, s_manager);
        m_ctx.m_currentRenderLayer = &m_layer;
        renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        return LayerLight();
    };
    RenderLayer other;
    const std::vector<std::array<float, 4>> elsewhere = evaluate(&other);
    ASSERT_EQ(s_manager->m_lightingJobs.GetCount(), 1);
    EXPECT_FALSE(m_node->m_lightingJob->AppliesToLayer(&m_layer));
    EXPECT_EQ(m_node->m_lastLightingPasses, 0u);
    const std::vector<std::array<float, 4>> here = evaluate(&m_layer);
    EXPECT_TRUE(m_node->m_lightingJob->AppliesToLayer(&m_layer));
    EXPECT_EQ(m_node->m_lastLightingPasses, Node::kOcclusionPass);
    for (size_t i = 0; i < here.size(); ++i)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(elsewhere[i][size_t(k)], kStart[k], 2e-3f) << i;
            EXPECT_NEAR(here[i][size_t(k)], elsewhere[i][size_t(k)] + 1.0f, 4e-3f) << i;
        }
}

// "View Voxels" adds one element of c^3 cubes (36 vertices and 12
// triangles each) for level m, c = N >> m, drawn by "VisualiseOctree" and
// never culled against the view.
TEST_F(VoxelConeRaytraceGLTest, TheVoxelViewDrawsACubeForEveryVoxelOfItsLevel)
{
    if (NoDevice())
        return;
    ASSERT_NE(m_node->m_activeShader->GetTechniqueByName("VisualiseOctree"), nullptr);
    m_node->SetActiveFlag(true);
    for (const uint32_t level : {0u, 3u, 5u})
    {
        SCOPED_TRACE(level);
        EndLightingFrame();
        s_manager->m_elements.Clear();
        m_node->m_viewVoxels = 1;
        m_node->m_showMipLevel = level;
        m_node->m_showAxis = 7;
        m_node->SubmitRenderJobs(m_ctx, s_manager);
        EffectRenderElement* shown = nullptr;
        for (RenderElement* element : s_manager->m_effectElements)
            if (element && element->m_node == m_node.get())
                shown = static_cast<EffectRenderElement*>(element);
        ASSERT_NE(shown, nullptr);
        const uint64_t side = kN >> level, cubes = side * side * side;
        ASSERT_EQ(shown->m_geometry, m_node->m_voxelGeometry.Get());
        EXPECT_EQ(shown->m_geometry->m_vertexCount, 36u * cubes);
        EXPECT_EQ(shown->m_geometry->m_primitiveCount, 12u * cubes);
        EXPECT_EQ(shown->m_geometry->m_topology, 4u);
        EXPECT_STREQ(shown->m_techniqueName, "VisualiseOctree");
        EXPECT_EQ(shown->m_frustumTest, 0);
        EXPECT_EQ(shown->m_variantValue, 2);
        std::vector<std::pair<std::string, int32_t>> parameters;
        for (const RenderElementParameter& parameter : shown->m_parameters)
            parameters.emplace_back(parameter.m_semantic, parameter.m_int);
        EXPECT_EQ(parameters, (std::vector<std::pair<std::string, int32_t>>{{"DEBUGMIPLEVEL", int32_t(level)},
                                                                             {"DEBUGAXIS", 7}}));
        for (RenderElement* element : s_manager->m_effectElements)
            if (element && element->m_node == m_node.get())
                element->m_node = nullptr;
    }
}

// An environment map node whose cube the test makes.
class TestEnvironmentMap : public EnvironmentMapNode
{
public:
    D3D11::TextureArray* GetEnvironmentCubemap() const override { return m_testCube; }
    D3D11::TextureArray* m_testCube = nullptr;
};

// The reflection of empty trees is the environment alone, read at level 9
// times the roughness: a cube whose levels are red at 0, blue at 9 and
// green between shows red for roughness 0 and blue for roughness 1.
TEST_F(VoxelConeRaytraceGLTest, ReflectionsReadTheEnvironmentAtTheLevelOfTheirRoughness)
{
    if (NoDevice())
        return;
    MakeMaterials();
    CentreTheGrid();
    UniformColourTrees({});
    constexpr uint32_t kLevels = 10, kSide = 1u << (kLevels - 1);
    D3D11::TextureArrayLease cube = RenderCache(m_ctx)->LeaseTextureArray(
        kSide, kSide, 6, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, true, kLevels, false, 0, 0);
    ASSERT_TRUE(cube);
    ASSERT_EQ(cube->m_desc.mipLevels, kLevels);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < kLevels; ++level)
        {
            const uint32_t side = kSide >> level;
            const uint32_t colour = level == 0 ? 0xFF0000FFu : (level == kLevels - 1 ? 0xFFFF0000u : 0xFF00FF00u);
            const std::vector<uint32_t> texels(size_t(side) * side, colour);
            m_context->UpdateSubresource(cube->m_texture.Get(), face * kLevels + level, nullptr, texels.data(),
                                         side * 4, 0);
        }
    TestEnvironmentMap environment;
    environment.m_testCube = cube.Get();
    m_node->m_environmentMapInput.AddNode(&environment);
    m_node->m_mode = Node::kReflection;
    GBuffer g = SurfaceGBuffer({0.0f, 0.0f, -1.0f}, {3});
    for (uint32_t y = 0; y < kLayer; ++y)
        for (uint32_t x = 0; x < kLayer; ++x)
            g.At(x, y, 0)[11] = float(x % 2);
    BuildLayer(g, kStart);
    m_node->EvaluateLayerLighting(m_ctx, s_manager, &m_layer);
    m_node->m_environmentMapInput.ClearNodes();
    EXPECT_EQ(m_node->m_lastLightingPasses, Node::kGlossyPass);
    const std::vector<std::array<float, 4>> light = LayerLight();
    for (uint32_t y = 0; y < kLayer; ++y)
        for (uint32_t x = 0; x < kLayer; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const float want[3] = {x % 2 == 0 ? 1.0f : 0.0f, 0.0f, x % 2 == 1 ? 1.0f : 0.0f};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(light[size_t(y) * kLayer + x][size_t(k)], kStart[k] + want[k], 4e-3f) << "channel " << k;
        }
}

// ---- trees from a point cache ------------------------------------------------------------

// A point of the cache: the voxel it falls into on the 64^3 grid (the
// cache's grid is the trees' grid), its normal, material, colour and light.
struct SplatPoint
{
    uint32_t voxel[3];
    float normal[3];
    uint32_t material;
    uint32_t colour[3];
    float light[3];
};

uint32_t PackTen(const float (&n)[3])
{
    uint32_t packed = 0;
    for (int c = 0; c < 3; ++c)
        packed |= uint32_t(std::clamp(n[c] * 0.5f + 0.5f, 0.0f, 1.0f) * 1023.0f) << (10 * c);
    return packed;
}

Core::Vector3 UnpackTen(uint32_t packed)
{
    float n[3];
    for (int c = 0; c < 3; ++c)
        n[c] = float((packed >> (10 * c)) & 0x3FF) * (2.0f / 1023.0f) - 1.0f;
    return Core::Vector3(n[0], n[1], n[2]);
}

class VoxelConePointCacheGLTest : public VoxelConeRaytraceGLTest
{
protected:
    // Points 1 and 2 share a voxel; point 3 lies past the count.
    static constexpr SplatPoint kPoints[4] = {
        {{10, 20, 30}, {0.0f, 0.0f, 1.0f}, 3, {0, 0, 0}, {0.4f, 0.6f, 0.8f}},
        {{40, 40, 40}, {-1.0f, 0.0f, 0.0f}, 1, {1023, 0, 511}, {0.1f, 0.2f, 0.3f}},
        {{40, 40, 40}, {0.0f, 1.0f, 0.0f}, 0, {1023, 1023, 1023}, {0.9f, 0.0f, 0.05f}},
        {{5, 5, 5}, {0.0f, 1.0f, 0.0f}, 0, {0, 0, 0}, {1.0f, 1.0f, 1.0f}},
    };
    static constexpr uint32_t kCounted = 3;
    static constexpr float kLuminosity = 0.5f;

    void MakeCache()
    {
        ShaderStructures::MaterialProperties m[4] = {};
        m[1].m_luminosity = kLuminosity;
        m_materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_materials->Create(4, sizeof(ShaderStructures::MaterialProperties), false, false, m));
        s_manager->m_materialBuffer = m_materials;
        std::vector<uint32_t> records, lights;
        for (const SplatPoint& p : kPoints)
        {
            uint32_t q[3];
            for (int c = 0; c < 3; ++c)
            {
                // The centre of the voxel, in the cache's 16-bit grid units.
                const float g = (float(p.voxel[c]) + 0.5f) / float(kN);
                q[c] = uint32_t(std::lround(g * 65535.0f));
            }
            records.push_back(q[0] | (q[1] << 16));
            records.push_back(q[2] | (p.material << 16));
            records.push_back(p.colour[0] | (p.colour[1] << 10) | (p.colour[2] << 20));
            records.push_back(PackTen(p.normal));
            // Red and green in the first word, blue in the second's low half,
            // as the cache writes its light results.
            lights.push_back(uint32_t(Core::FloatToHalf(p.light[0])) | (uint32_t(Core::FloatToHalf(p.light[1])) << 16));
            lights.push_back(Core::FloatToHalf(p.light[2]));
        }
        const uint32_t counts[4] = {kCounted, 0, 0, 0};
        m_points = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        m_lights = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        m_count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_points->Create(4, 16, false, false, records.data()));
        ASSERT_TRUE(m_lights->Create(4, 8, false, false, lights.data()));
        ASSERT_TRUE(m_count->Create(4, 4, false, false, counts));
        m_cache = std::make_unique<PointCacheNode>();
        m_cache->m_endTime = Scenegraph::Testing::kLongTime;
        m_cache->m_gridToWorld.SetIdentity();
        m_cache->m_worldToGrid.SetIdentity();
        m_cache->m_pointBuffer = m_points.Get();
        m_cache->m_lightResultBuffer = m_lights.Get();
        m_cache->m_surfacePointCountBuffer = m_count.Get();
        m_cache->m_pointCountBuffer = m_count.Get();
    }

    void ReleaseNodes() override
    {
        m_ctx.m_pointCacheNodes.Clear();
        if (m_cache)
        {
            // The buffers are the test's own; the node must not give them back.
            m_cache->m_pointBuffer = m_cache->m_lightResultBuffer = nullptr;
            m_cache->m_surfacePointCountBuffer = m_cache->m_pointCountBuffer = nullptr;
            m_cache->m_hierarchyTexture = nullptr;
        }
        VoxelConeRaytraceGLTest::ReleaseNodes();
        m_cache.reset();
    }

    // What a voxel of tree c holds: the per-channel maximum over the
    // counted points in it of (emission + light, 1) x their weight.
    static Texel Expected(const uint32_t (&voxel)[3], uint32_t tree, bool emitting)
    {
        Texel want;
        for (uint32_t i = 0; i < kCounted; ++i)
        {
            const SplatPoint& p = kPoints[i];
            if (!std::equal(std::begin(voxel), std::end(voxel), std::begin(p.voxel)))
                continue;
            const float w = Node::PointSplatWeight(UnpackTen(PackTen(p.normal)), tree);
            const float emission = emitting && p.material == 1 ? kLuminosity : 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                const float light = float(p.colour[c]) / 1023.0f * emission + p.light[c];
                want.v[c] = std::max(want.v[c], light * w);
            }
            want.v[3] = std::max(want.v[3], w);
        }
        return want;
    }

    Core::Ref<D3D11::StructuredBuffer> m_points, m_lights, m_count;
    std::unique_ptr<PointCacheNode> m_cache;
};

TEST_F(VoxelConePointCacheGLTest, APointSplatGivesEveryTreeAtLeastAFewHundredthsOfTheLight)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeCache();
    // The tree build binds no material table: before any lighting call
    // the points give only their light result; afterwards the table that
    // call bound adds their emission.
    struct Case
    {
        bool lit;
        int32_t antialias, sixteenBit;
        Format format;
    };
    const Case cases[] = {{false, 0, 0, Format::R8G8B8A8_Unorm},
                          {true, 0, 0, Format::R8G8B8A8_Unorm},
                          {true, 1, 0, Format::R8G8B8A8_Unorm},
                          {true, 0, 1, Format::R16G16B16A16_Float}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "lit " << k.lit << ", antialias " << k.antialias << ", sixteen-bit "
                                        << k.sixteenBit);
        if (k.lit)
            m_node->SetShaderParameters(m_ctx, s_manager);
        m_node->ResetState();
        m_node->m_antialiasPointCache = k.antialias;
        m_node->m_sixteenBitPointVoxels = k.sixteenBit;
        ASSERT_TRUE(m_node->GenerateColourTreesFromPointCache(m_ctx, *m_cache, kN));
        for (uint32_t c = 0; c < Node::kColourTrees; ++c)
        {
            SCOPED_TRACE(testing::Message() << "tree " << c);
            ASSERT_TRUE(m_node->m_colourTrees[c]);
            EXPECT_EQ(m_node->m_colourTrees[c]->m_desc.format, k.format);
            const std::vector<Texel> level0 = ReadLevel(*m_node->m_colourTrees[c], 0);
            ASSERT_EQ(level0.size(), size_t(kN) * kN * kN);
            for (uint32_t i = 0; i < kCounted; ++i)
            {
                const uint32_t(&v)[3] = kPoints[i].voxel;
                const Texel& got = level0[Index(v[0], v[1], v[2], kN)];
                ExpectNear(got, Expected(v, c, k.lit), 0.01f, 4);
                EXPECT_GE(got.v[3], 0.05f - 2e-3f);
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_GE(got.v[ch], 0.05f * kPoints[i].light[ch] - 2e-3f);
            }
            // The point past the count splats nothing.
            EXPECT_EQ(level0[Index(5, 5, 5, kN)].v[3], 0.0f);
            // Point 0 faces +z: no copies along z; the antialiased form
            // copies it a voxel to each side in x and y at 0.35 x f.
            const Texel& side = level0[Index(11, 20, 30, kN)];
            const Texel& below = level0[Index(10, 20, 29, kN)];
            EXPECT_EQ(below.v[3], 0.0f);
            const Core::Vector3 n = UnpackTen(PackTen(kPoints[0].normal));
            const float f = std::sqrt(1.0f - std::fabs(n.x));
            const float expected = k.antialias ? Node::PointSplatWeight(n, c) * 0.35f * f : 0.0f;
            EXPECT_NEAR(side.v[3], expected, 4e-3f);
            EXPECT_NEAR(level0[Index(10, 19, 30, kN)].v[3], expected, 4e-3f);
            // The mips are built over the splat.
            const std::vector<Texel> level1 = ReadLevel(*m_node->m_colourTrees[c], 1);
            ASSERT_EQ(level1.size(), size_t(kN / 2) * (kN / 2) * (kN / 2));
            EXPECT_GT(level1[Index(5, 10, 15, kN / 2)].v[3], 0.0f);
        }
    }
}

TEST_F(VoxelConePointCacheGLTest, TheListedCacheReplacesTheObjectsAndGivesTheOcclusionTreeItsHierarchy)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeCache();
    EXPECT_EQ(m_node->FindPointCacheNode(nullptr), nullptr);
    EXPECT_EQ(m_node->FindPointCacheNode(&m_ctx), nullptr);
    m_ctx.m_pointCacheNodes.Add(m_cache.get());
    ASSERT_EQ(m_node->FindPointCacheNode(&m_ctx), m_cache.get());

    // Colour trees from the listed cache, with no object linked and none
    // buffered: the splat is all there is.
    m_node->m_mode = Node::kDiffuseBounce;
    m_node->GenerateVoxelTrees(m_ctx, s_manager);
    ASSERT_TRUE(m_node->m_colourTrees[0]);
    EXPECT_GT(ReadLevel(*m_node->m_colourTrees[0], 0)[Index(10, 20, 30, kN)].v[3], 0.0f);

    // A cache that has published no points gives no trees; the next run
    // tries again.
    m_cache->m_pointBuffer = nullptr;
    m_node->ResetState();
    EXPECT_FALSE(m_node->GenerateColourTreesFromPointCache(m_ctx, *m_cache, kN));
    EXPECT_FALSE(m_node->m_colourTrees[0]);
    m_node->m_mode = Node::kAmbientOcclusion;
    m_node->GenerateVoxelTrees(m_ctx, s_manager);
    EXPECT_FALSE(m_node->m_occlusionTree);
    m_cache->m_pointBuffer = m_points.Get();

    // The occlusion tree has the hierarchy's size; a cell names its point,
    // 0 and indices past the count name none.
    std::vector<uint32_t> cells(size_t(kN) * kN * kN, 0u);
    cells[Index(40, 40, 40, kN)] = 1;
    cells[Index(41, 40, 40, kN)] = 2;
    cells[Index(5, 5, 5, kN)] = 3;
    cells[Index(10, 20, 30, kN)] = 0;
    D3D11::VolumeTextureLease hierarchy = WordVolume(cells);
    ASSERT_TRUE(hierarchy);
    m_cache->m_hierarchyTexture = hierarchy.Get();
    m_node->GenerateVoxelTrees(m_ctx, s_manager);
    ASSERT_TRUE(m_node->m_occlusionTree);
    EXPECT_EQ(m_node->m_occlusionTree->m_desc.width, kN);
    const std::vector<Texel> level0 = ReadLevel(*m_node->m_occlusionTree, 0);
    ASSERT_EQ(level0.size(), size_t(kN) * kN * kN);
    for (uint32_t i = 1; i <= 2; ++i)
    {
        Core::Vector3 n = UnpackTen(PackTen(kPoints[i].normal));
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        Texel want;
        want.v[0] = n.x * n.x / (length * length);
        want.v[1] = n.y * n.y / (length * length);
        want.v[2] = n.z * n.z / (length * length);
        ExpectNear(level0[Index(39 + i, 40, 40, kN)], want, 0.01f, 3);
    }
    for (const Texel& empty : {level0[Index(5, 5, 5, kN)], level0[Index(10, 20, 30, kN)]})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(empty.v[c], 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
