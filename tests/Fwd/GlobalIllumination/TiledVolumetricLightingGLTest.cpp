#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Cameras/PanoramaCameraNode.h"
#include "TestSupport/LinearClampSampling.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd::Test {
namespace {

using Accumulator = VolumetricLightingAccumulator;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
// 24 slices over 9 units: three blocks of 3 units each. With 6 block rows
// and 3 block layers, the cull dispatch's groups of 4 reach past the grid
// in y and z.
constexpr uint32_t kSlices = 24;
constexpr float kMaxDepth = 9.0f;
// The left half of the layer is a wall at this view depth; the right half
// shows nothing.
constexpr float kWallZ = 2.0f;
constexpr uint32_t kWallColumns = 32;

struct Vec3
{
    double x = 0, y = 0, z = 0;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Times(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double Dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec3 a) { return std::sqrt(Dot3(a, a)); }
Vec3 Grey(double v) { return {v, v, v}; }
double Saturate(double v) { return std::clamp(v, 0.0, 1.0); }

struct Vec4d
{
    double x = 0, y = 0, z = 0, w = 0;
};

// p (w = 1) through a matrix, as the shaders' row vectors take it.
Vec4d Through(Vec3 p, const Core::Matrix& m)
{
    const double v[4] = {p.x, p.y, p.z, 1.0};
    double out[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[j] += v[i] * m.m[i][j];
    return {out[0], out[1], out[2], out[3]};
}

// The bilinear filter of a w x h texture at (u, v): clamped to the edge
// texels, or with a border of 0.
double Bilinear(double u, double v, int w, int h, const std::function<double(int, int)>& texel, bool border)
{
    const double x = u * w - 0.5, y = v * h - 0.5;
    const int i0 = int(std::floor(x)), j0 = int(std::floor(y));
    const double fx = x - i0, fy = y - j0;
    const auto fetch = [&](int i, int j) {
        if (border && (i < 0 || j < 0 || i >= w || j >= h))
            return 0.0;
        return texel(std::clamp(i, 0, w - 1), std::clamp(j, 0, h - 1));
    };
    return (1 - fy) * ((1 - fx) * fetch(i0, j0) + fx * fetch(i0 + 1, j0)) +
           fy * ((1 - fx) * fetch(i0, j0 + 1) + fx * fetch(i0 + 1, j0 + 1));
}

// The shader random numbers' integer hash, in -1..1.
double HashSigned(uint32_t seed)
{
    const uint32_t x = seed ^ (seed << 13);
    const uint32_t r = (x * (x * x * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
    return double(r) / 1073741824.0 - 1.0;
}

// The moments the deferred renderer writes for an occluder at normalised
// distance d from the light: (p, p^2, n, n^2), p = exp(c+ d), n = -exp(-c- d).
std::array<double, 4> EvsmMoments(double d)
{
    const double p = std::exp(double(DeferredRenderer::kEvsmExponents[0]) * d);
    const double n = -std::exp(-double(DeferredRenderer::kEvsmExponents[1]) * d);
    return {p, p * p, n, n * n};
}

// A filtered texel over two occluders, at d0 and d1, half each.
std::array<double, 4> EvsmEdge(double d0, double d1)
{
    const std::array<double, 4> a = EvsmMoments(d0), b = EvsmMoments(d1);
    return {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2]), 0.5 * (a[3] + b[3])};
}

// The deferred lighting's test of a receiver at normalised distance d:
// the smaller of the two warps' Chebyshev bounds, with the light-bleeding
// floor cut off and the receiver drawn a little towards the light.
double EvsmTest(const std::array<double, 4>& m, double d)
{
    const auto chebyshev = [](double m1, double m2, double t) {
        if (t <= m1)
            return 1.0;
        const double variance = std::max(m2 - m1 * m1, 1e-6 * m1 * m1 + 1e-12);
        return Saturate((variance / (variance + (t - m1) * (t - m1)) - 0.2) / 0.8);
    };
    const std::array<double, 4> w = EvsmMoments(Saturate(d) - 0.001);
    return std::min(chebyshev(m[0], m[1], w[0]), chebyshev(m[2], m[3], w[2]));
}

// The projected and shadow textures of the checks: 16 x 16, red rising
// with u and green with v through the texel centres, so that a bilinear
// read inside them gives the coordinates back.
constexpr int kMapSide = 16;
double Ramp(int i) { return (i + 0.5) / kMapSide; }

bool IsWall(uint32_t x) { return x < kWallColumns; }

float WallDepth()
{
    const float q = kFar / (kFar - kNear);
    return Unorm24(q - kNear * q / kWallZ);
}

// A `width` x 48 layer whose columns of width `period` show the wall in
// their first `wall` pixels and nothing in the rest.
GBuffer WallAndSky(uint32_t samples = 1, uint32_t width = kWidth, uint32_t period = kWidth,
                   uint32_t wall = kWallColumns)
{
    GBuffer g;
    g.width = width;
    g.height = kHeight;
    g.samples = samples;
    g.texels.assign(size_t(width) * kHeight * samples * 16, 0.0f);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t s = 0; s < samples; ++s)
            {
                float* t = g.At(x, y, s);
                t[0] = t[1] = t[2] = t[3] = 1.0f;
                t[6] = -1.0f;
                t[8] = t[9] = t[10] = 0.04f;
                t[11] = 0.5f;
                t[12] = x % period < wall ? WallDepth() : 1.0f;
            }
    return g;
}

class TiledVolumetricLightingGLTest : public DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        const float start[4] = {0, 0, 0, 0};
        BuildLayer(WallAndSky(), start);
        m_node = std::make_unique<TiledVolumetricLightingNode>();
        Accumulator& a = m_node->m_accumulator;
        ASSERT_NE(a.m_sharedShader.Get(), nullptr);
        a.m_numDepthSlices = kSlices;
        a.m_maxDepth = kMaxDepth;
        a.m_smokiness = 0.0f;
        a.m_sampleDensity = 1.0f;
        m_light.m_light.m_lightType = 1;
        m_light.m_light.m_position = Core::Vector3(0.4f, 0.2f, 3.0f);
        m_light.m_light.m_attenuation = 12.0f;
        const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        std::memcpy(m_light.m_light.m_colour, colour, sizeof(colour));
        m_light.m_light.m_scatteringIntensity = 1.0f;
        s_manager->GetDeferredRenderer()->BuildDeferredLight(m_record, m_light.m_light, m_ctx);
    }

    void ReleaseNodes() override
    {
        m_node.reset();
    }

    Accumulator& Volumetric() { return m_node->m_accumulator; }
    const Accumulator& Volumetric() const { return m_node->m_accumulator; }

    // ---- the CPU's integration ------------------------------------------------

    Vec3 Reconstruct(double u, double v, double depth) const
    {
        const double clip[4] = {u * 2.0 - 1.0, 1.0 - v * 2.0, depth, 1.0};
        const Core::Matrix& m = m_ctx.m_inverseViewProjection;
        double w[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                w[j] += clip[i] * m.m[i][j];
        return {w[0] / w[3], w[1] / w[3], w[2] / w[3]};
    }

    double AttenuationAt(Vec3 p) const
    {
        const Vec3 light{m_record.m_position.x, m_record.m_position.y, m_record.m_position.z};
        const Vec3 d = p - light;
        return Accumulator::Attenuation(float(Dot3(d, d)), m_record.m_attenuationOuter);
    }

    // What one technique integrates: the sample count of a segment (ends a
    // and b), the light at a sample (its point, u along the segment, the
    // segment's ends and the sample's noise seed) and the medium's density
    // at a pixel and slice (uniform when empty).
    struct March
    {
        std::function<uint32_t(Vec3 a, Vec3 b)> samples;
        std::function<Vec3(Vec3 p, double u, Vec3 a, Vec3 b, uint32_t seed)> light;
        std::function<double(uint32_t x, uint32_t y, double slice)> smoke;
        // Where a point of the ray lies in the world (the ray's own point
        // unless a view moves it).
        std::function<Vec3(Vec3 q)> place;
    };

    // The view a pixel is marched in: its cell's width, and the wall's
    // columns at the cell's left.
    struct Cell
    {
        uint32_t width;
        uint32_t wall;
    };

    // The fixed-point words one pixel gathers from every block in front of
    // its surface, channel by channel.
    std::array<uint64_t, 3> MarchWords(uint32_t x, uint32_t y, const March& march) const
    {
        return MarchWords(x, y, march, Cell{kWidth, kWallColumns});
    }
    std::array<uint64_t, 3> MarchWords(uint32_t x, uint32_t y, const March& march, Cell cell) const
    {
        const double u = (x % cell.width + 0.5) / cell.width, v = (y + 0.5) / kHeight;
        const Vec3 far = Reconstruct(u, v, 0.5);
        const Vec3 dir = far * (1.0 / std::sqrt(Dot3(far, far)));
        const double d = x % cell.width < cell.wall ? Dot3(Reconstruct(u, v, WallDepth()), dir) : 1e30;
        const auto place = [&march](Vec3 q) { return march.place ? march.place(q) : q; };
        const double len = 8.0 * kMaxDepth / kSlices;
        std::array<uint64_t, 3> words{};
        for (uint32_t bz = 0; bz < kSlices / 8; ++bz)
        {
            const double t0 = 8.0 * bz / kSlices * kMaxDepth;
            if (!(t0 < d))
                continue;
            const Vec3 a = place(dir * t0), b = place(dir * (t0 + len));
            const uint32_t k = std::max(march.samples(a, b), 1u);
            Vec3 sum;
            for (uint32_t i = 0; i <= k; ++i)
            {
                const double f = double(i) / k, t = t0 + f * len;
                const double clip = std::clamp((d - t) / (len / k), 0.0, 1.0);
                const double smoke = march.smoke ? march.smoke(x, y, 8.0 * bz + 8.0 * f) : 1.0;
                const uint32_t seed = x + 2048u * y + (bz << 25) + i;
                sum = sum + march.light(place(dir * t), f, a, b, seed) * (clip * smoke);
            }
            const Vec3 colour{m_record.m_colour.x, m_record.m_colour.y, m_record.m_colour.z};
            const Vec3 block = Times(sum, colour) * (8.0 / (k + 1) * m_record.m_scatterAmount);
            const double channels[3] = {block.x, block.y, block.z};
            for (int c = 0; c < 3; ++c)
                words[c] += uint64_t(std::max(channels[c], 0.0) * Accumulator::kFixedPointScale);
        }
        return words;
    }

    // The unshadowed point light's march (or the shadowed forms' count).
    March PointMarch(bool shadowed = false) const
    {
        return {[this, shadowed](Vec3 a, Vec3 b) {
                    const double most = std::max(AttenuationAt(a), AttenuationAt(b));
                    return Accumulator::PointSampleCount(float(most), Volumetric().m_sampleDensity, shadowed);
                },
                [this](Vec3 p, double, Vec3, Vec3, uint32_t) { return Grey(AttenuationAt(p)); },
                {},
                {}};
    }

    std::array<uint64_t, 3> ReferenceWords(uint32_t x, uint32_t y) const { return MarchWords(x, y, PointMarch()); }

    // Every pixel's words against the march, within 1%.
    void ExpectBufferMatches(const March& march)
    {
        const Accumulator& a = Volumetric();
        ASSERT_NE(a.m_accumulationBuffer, nullptr);
        const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
        ASSERT_GE(words.size(), size_t(Accumulator::AccumulationElements(kWidth, kHeight)) * 4);
        int failures = 0;
        uint64_t total = 0;
        for (uint32_t y = 0; y < kHeight && failures < 5; ++y)
            for (uint32_t x = 0; x < kWidth && failures < 5; ++x)
            {
                const std::array<uint64_t, 3> expected = MarchWords(x, y, march);
                const size_t index = (size_t(y) * Accumulator::TargetWidth(kWidth) + x) * 4;
                for (int c = 0; c < 3; ++c)
                {
                    total += expected[c];
                    const double tolerance = 0.01 * double(expected[c]) + 4.0;
                    if (std::fabs(double(words[index + c]) - double(expected[c])) > tolerance)
                    {
                        ++failures;
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << words[index + c]
                                      << " against " << expected[c];
                    }
                }
            }
        EXPECT_GT(total, 0u) << "the check integrates no light";
    }

    // The share of a form's light that its shadow lets through, over the
    // whole layer (red words).
    double LitShare(const March& shadowed, const March& open) const
    {
        double through = 0.0, all = 0.0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                through += double(MarchWords(x, y, shadowed)[0]);
                all += double(MarchWords(x, y, open)[0]);
            }
        return all > 0.0 ? through / all : 0.0;
    }

    // The light record the passes get, after a change to the light.
    void RebuildRecord() { s_manager->GetDeferredRenderer()->BuildDeferredLight(m_record, m_light.m_light, m_ctx); }

    Vec3 LightPosition() const { return {m_record.m_position.x, m_record.m_position.y, m_record.m_position.z}; }

    double SpotCosine(Vec3 p) const
    {
        const Vec3 d = p - LightPosition();
        const double len = Length(d);
        const Vec3 axis{m_record.m_direction.x, m_record.m_direction.y, m_record.m_direction.z};
        return len > 0.0 ? Dot3(d * (1.0 / len), axis) : 1.0;
    }

    double ConeFactor(Vec3 p) const
    {
        const double inner = m_record.m_coneAngleCosInner, outer = m_record.m_coneAngleCosOuter;
        if (!(outer > 0.0))
            return 1.0;
        const double range = outer - inner;
        const double s = Saturate(range != 0.0 ? (Saturate(SpotCosine(p)) - inner) / range : 0.0);
        return 1.0 - s * s * (3.0 - 2.0 * s);
    }

    // The spot techniques' march, the light at a sample times `extra`.
    March SpotMarch(bool plain, std::function<Vec3(Vec3 p, uint32_t seed)> extra) const
    {
        return {[this, plain](Vec3 a, Vec3 b) {
                    const double before = std::floor(40.0 * std::min(std::fabs(SpotCosine(b) - SpotCosine(a)), 1.0));
                    return Accumulator::SampleCount(float(before), plain ? 4.0f : 8.0f, Volumetric().m_sampleDensity,
                                                    2.0f);
                },
                [this, extra](Vec3 p, double u, Vec3 a, Vec3 b, uint32_t seed) {
                    const double along = AttenuationAt(a) + (AttenuationAt(b) - AttenuationAt(a)) * u;
                    const Vec3 light = Grey(along * ConeFactor(p));
                    return extra ? Times(light, extra(p, seed)) : light;
                },
                {},
                {}};
    }

    // The area light: the sample in the light's frame, its nearest point
    // on the rectangle.
    Vec3 AreaLocal(Vec3 p) const
    {
        Core::Matrix toLocal;
        toLocal.Invert(m_light.m_light.m_transform, false);
        const Vec4d local = Through(p, toLocal);
        return {local.x, local.y, local.z};
    }
    Vec3 NearestOnRectangle(Vec3 local) const
    {
        const double sx = m_record.m_areaLightScale.x, sy = m_record.m_areaLightScale.y;
        return {std::clamp(local.x, -sx, sx), std::clamp(local.y, -sy, sy), 0.0};
    }

    March AreaMarch(std::function<Vec3(Vec3 local, Vec3 nearest)> texture) const
    {
        return {[this](Vec3 a, Vec3 b) {
                    const Vec3 la = AreaLocal(a), lb = AreaLocal(b);
                    const double r = std::min(Length(la - NearestOnRectangle(la)), Length(lb - NearestOnRectangle(lb)));
                    return Accumulator::SampleCount(float(std::floor(40.0 * std::max(1.0 - 0.1 * r, 0.0))), 4.0f,
                                                    Volumetric().m_sampleDensity, 2.0f);
                },
                [this, texture](Vec3 p, double, Vec3, Vec3, uint32_t) {
                    const Vec3 local = AreaLocal(p), c = NearestOnRectangle(local);
                    const Vec3 toLight = c - local;
                    const double q = Dot3(toLight, toLight);
                    const double cosine = q > 0.0 ? toLight.z / std::sqrt(q) : 1.0;
                    double light = Accumulator::Attenuation(float(q), m_record.m_attenuationOuter) * cosine * cosine;
                    if (m_record.m_flags & 256u)
                        light *= Saturate(5.0 * local.z);
                    return texture ? Times(Grey(light), texture(local, c)) : Grey(light);
                },
                {},
                {}};
    }

    // A 16 x 16 texture of four floats a texel: the ramps in red and
    // green, a quarter in blue.
    D3D11::TextureLease RampTexture()
    {
        using Platform::Gpu::Format;
        D3D11::TextureLease texture = RenderCache(m_ctx)->LeaseTexture(
            kMapSide, kMapSide, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, false, Format::Unknown);
        std::vector<float> texels;
        for (int j = 0; j < kMapSide; ++j)
            for (int i = 0; i < kMapSide; ++i)
                texels.insert(texels.end(), {float(Ramp(i)), float(Ramp(j)), 0.25f, 1.0f});
        if (texture)
            m_context->UpdateSubresource(texture->m_texture.Get(), 0, nullptr, texels.data(), kMapSide * 16, 0);
        return texture;
    }

    // A one-channel 16 x 16 shadow map whose depth is the ramp in u.
    D3D11::TextureLease ShadowTexture()
    {
        using Platform::Gpu::Format;
        D3D11::TextureLease texture =
            RenderCache(m_ctx)->LeaseTexture(kMapSide, kMapSide, Format::R32_Float, Format::R32_Float, 1, false,
                                             Format::Unknown);
        std::vector<float> texels;
        for (int j = 0; j < kMapSide; ++j)
            for (int i = 0; i < kMapSide; ++i)
                texels.push_back(float(Ramp(i)));
        if (texture)
            m_context->UpdateSubresource(texture->m_texture.Get(), 0, nullptr, texels.data(), kMapSide * 4, 0);
        return texture;
    }

    // A 16 x 16 variance map in the deferred renderer's four moments, column
    // i holding `column(i)`.
    D3D11::TextureLease VarianceTexture(const std::function<std::array<double, 4>(int)>& column)
    {
        using Platform::Gpu::Format;
        D3D11::TextureLease texture = RenderCache(m_ctx)->LeaseTexture(
            kMapSide, kMapSide, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, false, Format::Unknown);
        std::vector<float> texels;
        for (int j = 0; j < kMapSide; ++j)
            for (int i = 0; i < kMapSide; ++i)
                for (double m : column(i))
                    texels.push_back(float(m));
        if (texture)
            m_context->UpdateSubresource(texture->m_texture.Get(), 0, nullptr, texels.data(), kMapSide * 16, 0);
        return texture;
    }

    // A cube of six 16 x 16 faces holding `texel` (one or four floats) everywhere.
    D3D11::TextureArrayLease UniformCube(const std::vector<float>& texel)
    {
        using Platform::Gpu::Format;
        const Format format = texel.size() == 4 ? Format::R32G32B32A32_Float : Format::R32_Float;
        D3D11::TextureArrayLease cube =
            RenderCache(m_ctx)->LeaseTextureArray(kMapSide, kMapSide, 6, format, format, true, 1, false, 0, 0);
        std::vector<float> texels;
        for (int i = 0; i < kMapSide * kMapSide; ++i)
            texels.insert(texels.end(), texel.begin(), texel.end());
        for (uint32_t face = 0; cube && face < 6; ++face)
            m_context->UpdateSubresource(cube->m_texture.Get(), face, nullptr, texels.data(),
                                         uint32_t(kMapSide * texel.size() * 4), 0);
        return cube;
    }

    // ---- read-backs ------------------------------------------------------------

    std::vector<uint32_t> Words(Platform::Gpu::Buffer* buffer)
    {
        const std::vector<uint8_t> bytes = ReadBuffer(buffer);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // The entries a block list holds, up to its counter.
    std::vector<uint32_t> ListedBlocks(D3D11::StructuredBuffer& list)
    {
        D3D11::RawBufferLease count =
            RenderCache(m_ctx)->LeaseRawBuffer(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes);
        m_context->CopyStructureCount(count->m_buffer.Get(), 0, list.m_unorderedAccessView.Get());
        const uint32_t listed = Words(count->m_buffer.Get())[0];
        std::vector<uint32_t> entries = Words(list.m_buffer.Get());
        entries.resize(std::min<size_t>(listed, entries.size()));
        return entries;
    }

    std::unique_ptr<TiledVolumetricLightingNode> m_node;
    DeferredRenderer::LightEntry m_light;
    ShaderStructures::DeferredLight m_record{};
};

// One unshadowed point light in a uniform medium: every pixel's fixed-point
// sum matches the CPU's march of the same blocks, the sky's pixels march
// all the way to the maximum depth and the wall's stop at the wall.
TEST_F(TiledVolumetricLightingGLTest, APointLightMatchesTheCpuIntegration)
{
    if (NoDevice())
        GTEST_SKIP();
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    ASSERT_NE(a.m_accumulationBuffer, nullptr);
    EXPECT_EQ(a.m_targetWidth, kWidth);
    EXPECT_EQ(a.m_targetHeight, kHeight);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
    ASSERT_GE(words.size(), size_t(Accumulator::AccumulationElements(kWidth, kHeight)) * 4);
    double wallMax = 0.0, skyMin = 1e30;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const std::array<uint64_t, 3> expected = ReferenceWords(x, y);
            const size_t index = (size_t(y) * Accumulator::TargetWidth(kWidth) + x) * 4;
            for (int c = 0; c < 3; ++c)
            {
                const double tolerance = 0.01 * double(expected[c]) + 4.0;
                ASSERT_NEAR(double(words[index + c]), double(expected[c]), tolerance)
                    << "pixel " << x << ", " << y << " channel " << c;
            }
            EXPECT_EQ(words[index + 3], 0u);
            (IsWall(x) ? wallMax : skyMin) = IsWall(x) ? std::max(wallMax, double(words[index]))
                                                       : std::min(skyMin, double(words[index]));
        }
    // The sky gathers the light of all three blocks, the wall (at 2 units)
    // less than one.
    EXPECT_GT(skyMin, wallMax);
    a.ReleaseFrameResources();
}

// The cull pass keeps, for the wall's tiles, only the blocks up to one
// block behind the wall, every block of the sky's tiles, and nothing past
// the grid although its groups reach there.
TEST_F(TiledVolumetricLightingGLTest, TheCullKeepsTheBlocksInFrontOfTheSurfaceAndNoneOutsideTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    D3D11::StructuredBufferLease list = a.CullBlocks(m_ctx, "CullPointLight");
    ASSERT_NE(list, nullptr);
    const std::vector<uint32_t> entries = ListedBlocks(*list);
    const Accumulator::Grid grid = Accumulator::BlockGrid(kWidth, kHeight, kSlices);
    ASSERT_EQ(grid, (Accumulator::Grid{8, 6, 3}));
    std::set<uint32_t> expected;
    for (uint32_t bz = 0; bz < grid.z; ++bz)
        for (uint32_t by = 0; by < grid.y; ++by)
            for (uint32_t bx = 0; bx < grid.x; ++bx)
            {
                // The wall lies inside block 0 (0 to 3 units): block 1 is
                // the margin, block 2 lies wholly behind it.
                const bool wallTile = bx * 8 < kWallColumns;
                if (!wallTile || bz <= 1)
                    expected.insert(Accumulator::PackBlock(bx, by, bz));
            }
    std::set<uint32_t> listed(entries.begin(), entries.end());
    EXPECT_EQ(listed.size(), entries.size()) << "a block listed twice";
    for (uint32_t entry : listed)
    {
        const uint32_t bx = entry & 0xfffu, by = (entry >> 12) & 0xfffu, bz = entry >> 24;
        EXPECT_TRUE(bx < grid.x && by < grid.y && bz < grid.z) << bx << ", " << by << ", " << bz;
    }
    EXPECT_EQ(listed, expected);
    a.ReleaseFrameResources();
}

// A layer of two views side by side, each seeing the light from its own
// eye (the second moved aside and turned): every view's cell of the buffer
// holds what a one-view layer of that view gathers, blocks, rays and cull
// taken from its own view, and the two cells differ.
TEST_F(TiledVolumetricLightingGLTest, EachViewOfATwoViewLayerGathersItsOwnLight)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kViewWidth = kWidth / 2, kViewWall = kViewWidth / 2;
    Core::Matrix views[2];
    Core::Matrix move, turn;
    move.SetTranslation(-1.5f, 0.3f, 0.5f);
    turn.SetRotationY(0.35f);
    views[1] = move * turn;
    Accumulator& a = Volumetric();
    // Each view alone, on a layer of one view's size.
    std::vector<uint32_t> single[2];
    for (int i = 0; i < 2; ++i)
    {
        m_ctx.m_view = views[i];
        m_ctx.UpdateViewProjection();
        const float start[4] = {0, 0, 0, 0};
        BuildLayer(WallAndSky(1, kViewWidth, kViewWidth, kViewWall), start);
        a.BeginLayer(m_ctx, nullptr, &m_layer);
        ASSERT_EQ(a.m_views.count, 1u);
        a.AccumulateLight(m_ctx, nullptr, m_light);
        single[i] = Words(a.m_accumulationBuffer->m_buffer.Get());
        a.ReleaseFrameResources();
    }
    // Both views in one layer; the context's own view is neither.
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 40.0f);
    m_ctx.UpdateViewProjection();
    const float start[4] = {0, 0, 0, 0};
    BuildLayer(WallAndSky(1, kWidth, kViewWidth, kViewWall), start);
    CameraViewSet& set = m_layer.m_viewSet;
    set.m_viewCount = 2;
    set.m_tileWidth = int32_t(kViewWidth);
    set.m_tileHeight = int32_t(kHeight);
    for (int i = 0; i < 2; ++i)
    {
        set.m_views[i] = views[i];
        set.m_inverseViews[i].Invert(views[i], false);
        set.m_projections[i] = Projection();
        set.m_viewProjections[i] = views[i] * Projection();
        set.m_viewports[i] = ViewRect{float(i * kViewWidth), 0.0f, float(kViewWidth), float(kHeight), 0.0f, 1.0f};
    }
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    ASSERT_EQ(a.m_views.count, 2u);
    EXPECT_EQ(a.m_views.width, kViewWidth);
    EXPECT_EQ(a.m_views.height, kHeight);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    const std::vector<uint32_t> both = Words(a.m_accumulationBuffer->m_buffer.Get());
    a.ReleaseFrameResources();
    m_layer.m_viewSet = CameraViewSet();
    m_ctx.m_viewSet = CameraViewSet();

    uint32_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kViewWidth; ++x)
        {
            const size_t alone = (size_t(y) * kViewWidth + x) * 4;
            for (uint32_t i = 0; i < 2; ++i)
            {
                const size_t together = (size_t(y) * kWidth + i * kViewWidth + x) * 4;
                for (int c = 0; c < 3; ++c)
                {
                    const double want = single[i][alone + c];
                    ASSERT_NEAR(double(both[together + c]), want, 0.002 * want + 4.0)
                        << "view " << i << " pixel " << x << ", " << y << " channel " << c;
                }
            }
            const double first = single[0][alone], second = single[1][alone];
            differing += std::fabs(first - second) > 0.05 * std::max(first, second) ? 1u : 0u;
        }
    EXPECT_GT(differing, kViewWidth * kHeight / 4) << "the two views see the light alike";
}

// The spot light of the checks: above the view and ahead, shining down and
// a little forward, with a cone narrow enough to leave part of the view
// dark. Its own projection is an orthographic box about the view, so that
// the cull keeps every block and the checks see the techniques alone.
void MakeSpot(Scenegraph::LightDescription& light)
{
    light.m_lightType = 2;
    light.m_position = Core::Vector3(0.3f, 1.8f, 4.0f);
    light.m_direction = Core::Vector3(0.1f, -1.0f, 0.15f);
    light.m_coneAngle = 1.6f;
    light.m_innerConeAngle = 0.7f;
    light.m_attenuation = 12.0f;
    light.m_view = Core::Matrix();
    light.m_projection = Core::Matrix(0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0.025f, 0, 0, 0, 0.5f, 1);
    light.m_farDistance = 40.0f;
    // World to shadow-map coordinates: u and v across the view, depth a
    // tenth of z.
    light.m_extraMatrix = Core::Matrix(0.08f, 0, 0, 0, 0, 0.08f, 0, 0, 0, 0, 0.1f, 0, 0.5f, 0.5f, 0.05f, 1);
    light.m_projectionTextureMatrix = Core::Matrix(0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 1);
    light.m_projectionMapAmount = 0.75f;
    light.m_shadowed = true;
}

// The area light of the checks: a 1.6 x 1 rectangle tilted about x, ahead
// of the view.
void MakeArea(Scenegraph::LightDescription& light, bool singleSided)
{
    light.m_lightType = 3;
    Core::Matrix tilt, place;
    tilt.SetRotationX(0.5f);
    place.SetTranslation(0.4f, 0.5f, 4.5f);
    light.m_transform = tilt * place;
    light.m_position = Core::Vector3(0.4f, 0.5f, 4.5f);
    light.m_scale = Core::Vector3(0.8f, 0.5f, 1.0f);
    light.m_attenuation = 10.0f;
    light.m_singleSided = singleSided;
}

// Every accumulation form against the CPU's march of the same blocks: the
// spot light plain, with a projected texture, with a shadow map (with and
// without noise on its lookups) and with a variance map; the area light
// two- and one-sided and with a projected texture; the point light with a
// depth cube and with a variance cube; and the point light through
// generated smoke. The variance maps hold the four moments the deferred
// renderer writes, and the march tests them as the deferred lighting does.
TEST_F(TiledVolumetricLightingGLTest, EveryAccumulationFormMatchesTheCpuIntegration)
{
    if (NoDevice())
        GTEST_SKIP();
    Accumulator& a = Volumetric();
    const Scenegraph::LightDescription point = m_light.m_light;
    D3D11::TextureLease ramp = RampTexture();
    D3D11::TextureLease shadowMap = ShadowTexture();
    // The spot's variance map as the deferred renderer makes it: column i
    // filters two occluders whose distances (over the light's far distance)
    // rise with u, so the shadow's edge crosses the marched volume.
    const auto spotOccluders = [](int i) { return EvsmEdge(0.03 + 0.06 * Ramp(i), 0.045 + 0.06 * Ramp(i)); };
    D3D11::TextureLease varianceMap = VarianceTexture(spotOccluders);
    // The depth cube's faces hold the perspective depth of an occluder 2.5
    // units along each face's axis.
    const double cubeFar = DeferredRenderer::PointShadowFarPlane(point.m_attenuation), cubeNear = 0.002;
    const double cubeA = cubeFar / (cubeFar - cubeNear);
    const float cubeDepth = float(cubeA - cubeNear * cubeA / 2.5);
    D3D11::TextureArrayLease depthCube = UniformCube({cubeDepth});
    // The variance cube filters occluders 1 and 2.5 units from the light,
    // half each, over the far plane the cube was drawn with.
    const std::array<double, 4> cubeMoments = EvsmEdge(1.0 / cubeFar, 2.5 / cubeFar);
    D3D11::TextureArrayLease varianceCube = UniformCube(
        {float(cubeMoments[0]), float(cubeMoments[1]), float(cubeMoments[2]), float(cubeMoments[3])});
    ASSERT_TRUE(ramp && shadowMap && varianceMap && depthCube && varianceCube);

    const auto rampAt = [](double u, double v, bool border) {
        const auto red = [](int i, int) { return Ramp(i); };
        const auto green = [](int, int j) { return Ramp(j); };
        return Vec3{Bilinear(u, v, kMapSide, kMapSide, red, border), Bilinear(u, v, kMapSide, kMapSide, green, border),
                    Bilinear(u, v, kMapSide, kMapSide, [](int, int) { return 0.25; }, border)};
    };
    const auto spotProjection = [this, rampAt](Vec3 p, uint32_t) {
        const Vec4d t = Through(p, m_light.m_light.m_projectionTextureMatrix);
        const double w = std::fabs(t.w) > 1e-6 ? t.w : 1e-6;
        const Vec3 texel = rampAt(t.x / w, t.y / w, false);
        const double amount = m_light.m_light.m_projectionMapAmount;
        return Grey(1.0 - amount) + texel * amount;
    };
    const auto shadowCoordinates = [this](Vec3 p, Vec3& uvz) {
        const Vec4d t = Through(p, m_light.m_light.m_extraMatrix);
        if (!(t.w > 0.0))
            return false;
        uvz = {t.x / t.w, t.y / t.w, t.z / t.w};
        return true;
    };
    const auto spotShadow = [this, shadowCoordinates](Vec3 p, uint32_t seed) {
        Vec3 uvz;
        if (!shadowCoordinates(p, uvz))
            return Grey(1.0);
        const double noise = 0.1 * Volumetric().m_shadowNoise;
        uvz.x += noise * HashSigned(seed * 13u + 1231u);
        uvz.y += noise * HashSigned(seed * 717u + 6239u);
        if (uvz.x < 0.0 || uvz.y < 0.0 || uvz.x > 1.0 || uvz.y > 1.0)
            return Grey(1.0);
        const double depth = Bilinear(uvz.x, uvz.y, kMapSide, kMapSide, [](int i, int) { return Ramp(i); }, false);
        return Grey(uvz.z <= depth ? 1.0 : 0.0);
    };
    const auto spotVariance = [this, shadowCoordinates, spotOccluders](Vec3 p, uint32_t) {
        Vec3 uvz;
        if (!shadowCoordinates(p, uvz) || uvz.x < 0.0 || uvz.y < 0.0 || uvz.x > 1.0 || uvz.y > 1.0)
            return Grey(1.0);
        std::array<double, 4> moments{};
        for (int c = 0; c < 4; ++c)
            moments[c] = Bilinear(uvz.x, uvz.y, kMapSide, kMapSide,
                                  [&](int i, int) { return double(float(spotOccluders(i)[c])); }, false);
        // The receiver's distance from the light over the light's far
        // distance, whatever the light's projection.
        return Grey(EvsmTest(moments, Length(p - LightPosition()) / m_light.m_light.m_farDistance));
    };
    // The occluder's distance comes back from the depth as the passes take
    // it, in single precision: the difference of two depths near 1 loses
    // digits, and samples within that of the occluder would otherwise fall
    // on the other side of it here.
    const auto pointShadowed = [this, cubeDepth](Vec3 p, double, Vec3, Vec3, uint32_t) {
        const Vec3 l = p - LightPosition();
        const float major = float(std::max({std::fabs(l.x), std::fabs(l.y), std::fabs(l.z)}));
        const float f = DeferredRenderer::PointShadowFarPlane(m_light.m_light.m_attenuation), n = 0.002f;
        const float a = f / (f - n);
        const float occluder = -n * a / std::min(cubeDepth - a, -1e-7f);
        return Grey(AttenuationAt(p) * (major * 0.99f - 0.002f <= occluder ? 1.0 : 0.0));
    };
    const auto pointVariance = [this, cubeMoments, cubeFar](Vec3 p, double, Vec3, Vec3, uint32_t) {
        std::array<double, 4> stored{};
        for (int c = 0; c < 4; ++c)
            stored[c] = float(cubeMoments[c]);
        return Grey(AttenuationAt(p) * EvsmTest(stored, Length(p - LightPosition()) / cubeFar));
    };
    const auto areaTexture = [rampAt](Vec3, Vec3 c) {
        return rampAt(c.x / 0.8 * 0.5 + 0.5, c.y / 0.5 * -0.5 + 0.5, true);
    };

    enum class Call
    {
        kUnshadowed,
        kSpotShadow,
        kSpotVariance,
        kPointShadow,
        kPointVariance,
    };
    struct Case
    {
        const char* name;
        std::function<void(Scenegraph::LightDescription&)> make;
        Call call;
        std::function<March()> march;
        float shadowNoise = 0.0f;
        float smokiness = 0.0f;
    };
    const Case cases[] = {
        {"spot", MakeSpot, Call::kUnshadowed, [&] { return SpotMarch(true, {}); }},
        {"spot projecting a texture",
         [&](Scenegraph::LightDescription& l) {
             MakeSpot(l);
             l.m_projectionTexture = ramp.Get();
         },
         Call::kUnshadowed, [&] { return SpotMarch(false, spotProjection); }},
        {"spot with a shadow map", MakeSpot, Call::kSpotShadow, [&] { return SpotMarch(false, spotShadow); }},
        {"spot with a jittered shadow map", MakeSpot, Call::kSpotShadow, [&] { return SpotMarch(false, spotShadow); },
         2.0f},
        {"spot with a shadow map projecting a texture",
         [&](Scenegraph::LightDescription& l) {
             MakeSpot(l);
             l.m_projectionTexture = ramp.Get();
         },
         Call::kSpotShadow,
         [&] {
             return SpotMarch(false, [&](Vec3 p, uint32_t seed) {
                 return Times(spotShadow(p, seed), spotProjection(p, seed));
             });
         }},
        {"spot with a variance map", MakeSpot, Call::kSpotVariance, [&] { return SpotMarch(false, spotVariance); }},
        {"area", [](Scenegraph::LightDescription& l) { MakeArea(l, false); }, Call::kUnshadowed,
         [&] { return AreaMarch({}); }},
        {"one-sided area", [](Scenegraph::LightDescription& l) { MakeArea(l, true); }, Call::kUnshadowed,
         [&] { return AreaMarch({}); }},
        {"area projecting a texture",
         [&](Scenegraph::LightDescription& l) {
             MakeArea(l, false);
             l.m_projectionTexture = ramp.Get();
         },
         Call::kUnshadowed, [&] { return AreaMarch(areaTexture); }},
        {"point with a depth cube", [](Scenegraph::LightDescription&) {}, Call::kPointShadow,
         [&] {
             March m = PointMarch(true);
             m.light = pointShadowed;
             return m;
         }},
        {"point with a variance cube", [](Scenegraph::LightDescription&) {}, Call::kPointVariance,
         [&] {
             March m = PointMarch(true);
             m.light = pointVariance;
             return m;
         }},
        {"point through generated smoke", [](Scenegraph::LightDescription&) {}, Call::kUnshadowed,
         [&] { return PointMarch(); }, 0.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_light.m_light = point;
        c.make(m_light.m_light);
        RebuildRecord();
        a.m_shadowNoise = c.shadowNoise;
        a.m_smokiness = c.smokiness;
        a.BeginLayer(m_ctx, nullptr, &m_layer);
        ASSERT_NE(a.m_smokinessTexture, nullptr);
        switch (c.call)
        {
        case Call::kUnshadowed: a.AccumulateLight(m_ctx, nullptr, m_light); break;
        case Call::kSpotShadow: a.AccumulateSpotLightShadowed(m_ctx, nullptr, m_light, shadowMap.Get(), nullptr); break;
        case Call::kSpotVariance:
            a.AccumulateSpotLightShadowed(m_ctx, nullptr, m_light, nullptr, varianceMap.Get());
            break;
        case Call::kPointShadow:
            a.AccumulatePointLightShadowed(m_ctx, nullptr, m_light, depthCube.Get(), nullptr);
            break;
        case Call::kPointVariance:
            a.AccumulatePointLightShadowed(m_ctx, nullptr, m_light, nullptr, varianceCube.Get());
            break;
        }
        March march = c.march();
        std::vector<float> smoke;
        if (c.smokiness > 0.0f)
        {
            // The generated volume, read back and filtered as the passes
            // sample it.
            const auto& desc = a.m_smokinessTexture->m_desc;
            const std::vector<uint8_t> texels =
                Platform::Gpu::Test::ReadSubresource(m_device, m_context, a.m_smokinessTexture->m_texture.Get(), 0);
            ASSERT_EQ(texels.size(), size_t(desc.width) * desc.height * desc.depth * 2);
            for (size_t i = 0; i < texels.size(); i += 2)
            {
                uint16_t half;
                std::memcpy(&half, texels.data() + i, 2);
                smoke.push_back(HalfToFloat(half));
            }
            const uint32_t w = desc.width, h = desc.height, depth = desc.depth;
            march.smoke = [&smoke, w, h, depth](uint32_t x, uint32_t y, double slice) {
                return double(TestSupport::SampleTrilinear(smoke, w, h, depth, float(x) / kWidth, float(y) / kHeight,
                                                           float(slice / kSlices), [](float v) { return v; }));
            };
            const auto [lowest, highest] = std::minmax_element(smoke.begin(), smoke.end());
            EXPECT_LT(*lowest, *highest) << "the smoke varies";
        }
        ExpectBufferMatches(march);
        if (c.call == Call::kSpotVariance || c.call == Call::kPointVariance)
        {
            // The maps' occluders shadow a good part of the light but not
            // all of it, so a reading of other moments cannot pass.
            const double share =
                LitShare(march, c.call == Call::kSpotVariance ? SpotMarch(false, {}) : PointMarch(true));
            EXPECT_GT(share, 0.1);
            EXPECT_LT(share, 0.9);
        }
        a.ReleaseFrameResources();
    }
    a.m_shadowNoise = 0.0f;
    a.m_smokiness = 0.0f;
    m_light.m_light = point;
    RebuildRecord();
}

// The two eyes of a 360-degree stereo camera share their view matrices;
// the second sees every point moved sideways by the camera's eye offset.
// Its cell of the buffer holds the march through the points it shows
// moved back by that offset, the first eye's cell the plain march, and the
// two differ.
TEST_F(TiledVolumetricLightingGLTest, TheSecondEyeOfA360StereoCameraTakesBackItsOffset)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kViewWidth = kWidth / 2;
    Scenegraph::PanoramaCameraNode camera;
    camera.m_interoccularDistance.m_currentValue = 0.4f;
    camera.m_convergenceDistance.m_currentValue = 5.0f;
    camera.m_maxNearSeparation.m_currentValue = 1.0f;
    m_ctx.m_camera = &camera;
    const float start[4] = {0, 0, 0, 0};
    BuildLayer(WallAndSky(1, kWidth, kViewWidth, kViewWidth / 2), start);
    CameraViewSet& set = m_layer.m_viewSet;
    set.m_viewCount = 2;
    set.m_wrapViews = 1;
    set.m_tileWidth = int32_t(kViewWidth);
    set.m_tileHeight = int32_t(kHeight);
    for (int i = 0; i < 2; ++i)
    {
        set.m_projections[i] = Projection();
        set.m_viewProjections[i] = Projection();
        set.m_eyeIndices[i] = i;
    }
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    EXPECT_EQ(a.m_views.modes[0].y, 0.0f);
    EXPECT_EQ(a.m_views.modes[1].y, 1.0f);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
    a.ReleaseFrameResources();
    m_ctx.m_camera = nullptr;
    m_layer.m_viewSet = CameraViewSet();
    m_ctx.m_viewSet = CameraViewSet();

    March secondEye = PointMarch();
    secondEye.place = [](Vec3 q) {
        const double d = Length(q);
        // cross(q / d, y) = (-q.z, 0, q.x) / d, lying in the horizontal plane.
        const Vec3 lateral = Vec3{-q.z, 0.0, q.x} * (1.0 / std::max(std::hypot(q.x, q.z), 1e-12));
        const double s = std::clamp((5.0 - d) * 0.1, -1.0, 1.0);
        return q - lateral * (0.4 * s);
    };
    const Cell cell{kViewWidth, kViewWidth / 2};
    uint32_t differing = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kViewWidth; ++x)
        {
            const std::array<uint64_t, 3> first = MarchWords(x, y, PointMarch(), cell);
            const std::array<uint64_t, 3> second = MarchWords(x, y, secondEye, cell);
            for (int c = 0; c < 3; ++c)
            {
                const size_t left = (size_t(y) * kWidth + x) * 4 + c, right = left + kViewWidth * 4;
                ASSERT_NEAR(double(words[left]), double(first[c]), 0.01 * double(first[c]) + 4.0)
                    << "first eye, pixel " << x << ", " << y << " channel " << c;
                ASSERT_NEAR(double(words[right]), double(second[c]), 0.01 * double(second[c]) + 4.0)
                    << "second eye, pixel " << x << ", " << y << " channel " << c;
            }
            differing += std::fabs(double(first[0]) - double(second[0])) > 0.02 * double(first[0]) ? 1u : 0u;
        }
    EXPECT_GT(differing, kViewWidth * kHeight / 4) << "the second eye sees what the first sees";
}

// A light out of reach of every block lists none, and the accumulation
// then adds nothing.
TEST_F(TiledVolumetricLightingGLTest, ALightOutOfReachListsNoBlockAndAddsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_light.m_light.m_position = Core::Vector3(0.0f, 0.0f, -40.0f);
    m_light.m_light.m_attenuation = 2.0f;
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    D3D11::StructuredBufferLease list = a.CullBlocks(m_ctx, "CullPointLight");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(ListedBlocks(*list).empty());
    const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
    EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == 0; }));
    a.ReleaseFrameResources();
}

// Lights that must not scatter, and shadowed point lights without shadow
// cubes, add nothing.
TEST_F(TiledVolumetricLightingGLTest, ExcludedAndCubelessShadowedLightsAddNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::BaseNode lightNode;
    m_light.m_light.m_lightNode = &lightNode;
    m_node->m_excludedLightsInput.AddNode(&lightNode);
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    m_node->m_excludedLightsInput.ClearNodes();
    a.AccumulatePointLightShadowed(m_ctx, nullptr, m_light, nullptr, nullptr);
    const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
    EXPECT_TRUE(std::all_of(words.begin(), words.end(), [](uint32_t w) { return w == 0; }));
    a.ReleaseFrameResources();
}

// A uniform medium takes a 4 x 4 x 4 volume of 1.0; smoke a quarter of the
// layer by at least 64 slices of generated noise within 0..1.
TEST_F(TiledVolumetricLightingGLTest, TheSmokinessVolumeFollowsTheSmokiness)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float smokiness;
        Accumulator::Grid size;
    } cases[] = {{0.0005f, {4, 4, 4}}, {0.5f, {kWidth / 4, kHeight / 4, 64}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.smokiness);
        Accumulator& a = Volumetric();
        a.m_smokiness = c.smokiness;
        a.BeginLayer(m_ctx, nullptr, &m_layer);
        ASSERT_NE(a.m_smokinessTexture, nullptr);
        const auto& desc = a.m_smokinessTexture->m_desc;
        EXPECT_EQ((Accumulator::Grid{desc.width, desc.height, desc.depth}), c.size);
        const std::vector<uint8_t> texels =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, a.m_smokinessTexture->m_texture.Get(), 0);
        ASSERT_EQ(texels.size(), size_t(c.size.x) * c.size.y * c.size.z * 2);
        float lowest = 1.0f, highest = 0.0f;
        for (size_t i = 0; i < texels.size(); i += 2)
        {
            uint16_t half;
            std::memcpy(&half, texels.data() + i, 2);
            lowest = std::min(lowest, HalfToFloat(half));
            highest = std::max(highest, HalfToFloat(half));
        }
        EXPECT_GE(lowest, 0.0f);
        EXPECT_LE(highest, 1.0f);
        if (c.smokiness < 0.001f)
            EXPECT_EQ(lowest, 1.0f);
        else
            EXPECT_LT(lowest, highest) << "generated smoke varies";
        a.ReleaseFrameResources();
    }
}

// The resolve: every pixel of the first accumulation texture holds its
// fixed-point sum over the scale.
TEST_F(TiledVolumetricLightingGLTest, TheResolveTurnsTheFixedPointSumsIntoLight)
{
    if (NoDevice())
        GTEST_SKIP();
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    a.AccumulatePass(m_ctx);
    ASSERT_NE(a.m_accumulationTextures[0], nullptr);
    const std::vector<uint8_t> resolved = Platform::Gpu::Test::ReadSubresource(
        m_device, m_context, a.m_accumulationTextures[0]->m_texture->m_texture.Get(), 0);
    for (uint32_t y = 0; y < kHeight; y += 5)
        for (uint32_t x = 0; x < kWidth; x += 3)
        {
            const std::array<uint64_t, 3> words = ReferenceWords(x, y);
            for (int c = 0; c < 4; ++c)
            {
                uint16_t half;
                std::memcpy(&half, resolved.data() + (size_t(y) * kWidth + x) * 8 + c * 2, 2);
                const float expected = c < 3 ? float(words[c]) / Accumulator::kFixedPointScale : 1.0f;
                ASSERT_NEAR(HalfToFloat(half), expected, 0.002f * expected + 1e-3f) << x << ", " << y << ", " << c;
            }
        }
    a.ReleaseFrameResources();
}

// The composite: every pixel of the composition buffer gains its filtered
// light times one slice's length (gamma encoded), or loses it with a
// negative strength, its alpha kept; the frame's targets go back.
TEST_F(TiledVolumetricLightingGLTest, TheCompositeAddsOrSubtractsTheFilteredLight)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const float u : {1.0f, -1.0f})
    {
        SCOPED_TRACE(u);
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kWidth, kHeight,
                               Platform::Gpu::Format::R32G32B32A32_Float, 1, nullptr);
        ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
        const float base[4] = {0.5f, 0.5f, 0.5f, 0.25f};
        RenderLayer::ClearTarget(m_layer.m_compositionBuffer.Get(), base);
        Accumulator& a = Volumetric();
        a.BeginLayer(m_ctx, nullptr, &m_layer);
        a.AccumulateLight(m_ctx, nullptr, m_light);
        a.Composite(u, m_ctx, s_manager);
        EXPECT_EQ(a.m_accumulationBuffer, nullptr);
        EXPECT_EQ(a.m_accumulationTextures[0], nullptr);
        const std::vector<uint8_t> out = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0);
        const float amount = Accumulator::UniformAmount(u, kMaxDepth, kSlices);
        // Pixels inside each half, where all five taps share the centre's
        // depth: the centre counts fully, each neighbour a quarter.
        for (const uint32_t x : {10u, 29u, 50u})
            for (const uint32_t y : {1u, 20u, 46u})
            {
                const int32_t taps[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                float filtered[3] = {};
                for (int t = 0; t < 5; ++t)
                {
                    const std::array<uint64_t, 3> words = ReferenceWords(x + taps[t][0], y + taps[t][1]);
                    for (int c = 0; c < 3; ++c)
                        filtered[c] += (t == 0 ? 0.5f : 0.125f) * float(words[c]) / Accumulator::kFixedPointScale;
                }
                float pixel[4];
                std::memcpy(pixel, out.data() + (size_t(y) * kWidth + x) * 16, 16);
                for (int c = 0; c < 3; ++c)
                {
                    const float added = std::pow(filtered[c] * amount, 1.0f / 2.2f);
                    const float expected = u < 0 ? base[c] - added : base[c] + added;
                    EXPECT_NEAR(pixel[c], expected, 0.01f * added + 2e-3f)
                        << "pixel " << x << ", " << y << " channel " << c;
                }
                EXPECT_FLOAT_EQ(pixel[3], base[3]);
            }
        m_layer.m_compositionBuffer.Reset();
    }
}

// On a multisampled layer, a sample whose depth matches none of the five
// taps' takes its own pixel's light alone (every weight is 0 there); the
// other samples take the filtered light.
TEST_F(TiledVolumetricLightingGLTest, ASampleUnlikeAllFiveTapsTakesItsOwnPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSamples = 4, kX = 40, kY = 20;
    GBuffer g = WallAndSky(kSamples);
    g.At(kX, kY, 1)[12] = WallDepth();
    const float start[4] = {0, 0, 0, 0};
    BuildLayer(g, start);
    const auto format = Platform::Gpu::Format::R32G32B32A32_Float;
    m_layer.AllocateTarget(m_layer.m_compositionBuffer, kWidth, kHeight, format, kSamples, nullptr);
    ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
    const float base[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    RenderLayer::ClearTarget(m_layer.m_compositionBuffer.Get(), base);
    Accumulator& a = Volumetric();
    a.BeginLayer(m_ctx, nullptr, &m_layer);
    a.AccumulateLight(m_ctx, nullptr, m_light);
    a.Composite(1.0f, m_ctx, s_manager);
    D3D11::RenderTargetLease resolved = RenderCache(m_ctx)->LeaseRenderTarget(kWidth, kHeight, format, 1);
    ASSERT_NE(resolved, nullptr);
    m_context->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0,
                                  m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, format);
    const std::vector<uint8_t> out =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, resolved->m_texture->m_texture.Get(), 0);
    const float amount = Accumulator::UniformAmount(1.0f, kMaxDepth, kSlices);
    const int32_t taps[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    float pixel[4];
    std::memcpy(pixel, out.data() + (size_t(kY) * kWidth + kX) * 16, 16);
    for (int c = 0; c < 3; ++c)
    {
        float filtered = 0.0f;
        for (int t = 0; t < 5; ++t)
            filtered += (t == 0 ? 0.5f : 0.125f) *
                        float(ReferenceWords(kX + taps[t][0], kY + taps[t][1])[c]) / Accumulator::kFixedPointScale;
        const float own = float(ReferenceWords(kX, kY)[c]) / Accumulator::kFixedPointScale;
        const float added = (3.0f * std::pow(filtered * amount, 1.0f / 2.2f) + std::pow(own * amount, 1.0f / 2.2f)) / 4.0f;
        ASSERT_TRUE(std::isfinite(pixel[c])) << "channel " << c;
        EXPECT_NEAR(pixel[c], base[c] + added, 0.01f * added + 2e-3f) << "channel " << c;
    }
    m_layer.m_compositionBuffer.Reset();
}

// The deferred renderer's light evaluation feeds the layer's registered
// accumulator every scattering light: the unshadowed point light adds its
// light, a shadowed one without shadow cubes and a light that does not
// scatter add nothing.
TEST_F(TiledVolumetricLightingGLTest, TheLightEvaluationFeedsTheRegisteredAccumulator)
{
    if (NoDevice())
        GTEST_SKIP();
    DeferredRenderer& renderer = *s_manager->GetDeferredRenderer();
    m_layer.SetVolumetricLighting(&Volumetric());
    Scenegraph::LightDescription still = m_light.m_light;
    still.m_scatteringIntensity = 0.0f;
    m_ctx.m_lightList.Clear();
    m_ctx.m_lightList.Add(m_light.m_light);
    m_ctx.m_lightList.Add(still);
    renderer.GatherLights(m_ctx);
    ASSERT_EQ(renderer.m_pointSpotLights.GetCount(), 2);
    renderer.m_shadowLights.Add(m_light);
    // The effect a deferred frame's queuing picks.
    BaseShader* const queued = renderer.m_lightingShader;
    renderer.m_lightingShader = renderer.m_defaultLightingShader;
    renderer.EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    renderer.m_lightingShader = queued;
    renderer.m_shadowLights.Clear();
    m_ctx.m_lightList.Clear();
    renderer.GatherLights(m_ctx);
    Accumulator& a = Volumetric();
    ASSERT_NE(a.m_accumulationBuffer, nullptr);
    const std::vector<uint32_t> words = Words(a.m_accumulationBuffer->m_buffer.Get());
    for (const uint32_t x : {5u, 40u})
    {
        const std::array<uint64_t, 3> expected = ReferenceWords(x, 7);
        const size_t index = (size_t(7) * Accumulator::TargetWidth(kWidth) + x) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(double(words[index + c]), double(expected[c]), 0.01 * double(expected[c]) + 4.0) << x;
    }
    a.ReleaseFrameResources();
}

// The renderer's own screen-space scattering leaves out, on a layer with
// an accumulator, the lights the accumulator integrates.
TEST_F(TiledVolumetricLightingGLTest, TheRenderersScatteringLeavesOutTheAccumulatorsLights)
{
    if (NoDevice())
        GTEST_SKIP();
    DeferredRenderer& renderer = *s_manager->GetDeferredRenderer();
    Scenegraph::BaseNode claimed, other;
    DeferredRenderer::LightEntry second;
    second.m_light = m_light.m_light;
    m_light.m_light.m_lightNode = &claimed;
    second.m_light.m_lightNode = &other;
    renderer.m_scatteringLights.Add(m_light);
    renderer.m_scatteringLights.Add(second);
    m_node->m_affectingLightsInput.AddNode(&claimed);
    ShaderStructures::DeferredLightBuffer chunk{};
    EXPECT_EQ(renderer.BuildScatteringChunk(chunk, m_ctx, &m_layer, 0), 2u);
    m_layer.SetVolumetricLighting(&Volumetric());
    EXPECT_EQ(renderer.BuildScatteringChunk(chunk, m_ctx, &m_layer, 0), 1u);
    EXPECT_FLOAT_EQ(chunk.m_lights[0].m_position.z, m_light.m_light.m_position.z);
    renderer.m_scatteringLights.Clear();
    m_layer.SetVolumetricLighting(nullptr);
}

// Submission: queued before pass 1 with the slices held and stored back,
// one composite element, and the accumulator registered on the current
// layer until the frame ends.
TEST_F(TiledVolumetricLightingGLTest, SubmittingRegistersTheAccumulatorForOneFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // The frame's layer list holds the layer once, as a registration would.
    s_manager->m_renderLayers.Clear();
    s_manager->ResetFrame();
    s_manager->m_renderLayers.Add(&m_layer);
    m_layer.m_usageRefCount = 1;
    RenderPass* scene = s_manager->GetOrCreateRenderPass(TiledVolumetricLightingNode::kScenePassId);
    RenderPass* composite = s_manager->GetOrCreateRenderPass(TiledVolumetricLightingNode::kCompositePassId);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(composite, nullptr);
    m_node->SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, s_manager);
    EXPECT_EQ(m_layer.GetVolumetricLighting(), nullptr);
    EXPECT_EQ(composite->m_preJobs.GetCount(), 0);

    m_node->SetActiveFlag(true);
    m_node->SetEndTime(1.0e9f);
    m_node->m_numDepthSlices = 600;
    m_node->m_sampleDensity.m_currentValue = -1.0f;
    m_node->SubmitRenderJobs(m_ctx, s_manager);
    EXPECT_EQ(m_node->m_numDepthSlices, 512);
    EXPECT_EQ(m_node->m_accumulator.m_numDepthSlices, 512u);
    EXPECT_FLOAT_EQ(m_node->m_accumulator.m_sampleDensity, 0.0f);
    ASSERT_EQ(composite->m_preJobs.GetCount(), 1);
    EXPECT_EQ(composite->m_preJobs[0], m_node->m_job.Get());
    EXPECT_EQ(m_layer.GetVolumetricLighting(), &m_node->m_accumulator);
    bool found = false;
    for (RenderElement* element : s_manager->m_effectElements)
    {
        auto* effect = dynamic_cast<EffectRenderElement*>(element);
        if (effect && effect->m_callbackData == m_node.get())
        {
            found = true;
            EXPECT_EQ(effect->m_callback, &TiledVolumetricLightingNode::CompositeTiledVolumetricLighting);
            EXPECT_EQ(effect->m_frustumTest, 0);
        }
    }
    EXPECT_TRUE(found);
    // Without an accumulation texture this frame the callback draws nothing.
    EXPECT_FALSE(TiledVolumetricLightingNode::CompositeTiledVolumetricLighting(m_node.get(), nullptr, m_ctx,
                                                                               s_manager, 1, nullptr));
    EXPECT_FALSE(TiledVolumetricLightingNode::CompositeTiledVolumetricLighting(nullptr, nullptr, m_ctx, s_manager, 1,
                                                                               nullptr));
    s_manager->ResetFrame();
    EXPECT_EQ(m_layer.GetVolumetricLighting(), nullptr);
    s_manager->m_renderLayers.Add(&m_layer);
}

} // namespace
} // namespace Halvenmark::Fwd::Test
