/*
 * Renders synthetic G-buffers and point lists through DeferredRenderer on a test GPU device, reads
 * the light back and compares it sample by sample with a CPU evaluation of the same lights.
 * BuildLayer fills the layer's targets and generates its tile lists; GatherLights then sorts the
 * context's light list into the renderer's own lists, and EvaluateLightTiles, or
 * GenerateLightingBuffer for point lists, does the lighting. ReadLighting and SurfaceAt turn the
 * tile lists and the G-buffer into matching samples, for which Expected computes the wanted
 * colour. Device, manager and fill shader are shared by the suite, while context and layer belong
 * to one test, so TearDown must detach them from the manager. Without a device the tests skip
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <utility>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/SkyLightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/LightingRenderJob.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using ShaderStructures::DeferredLight;
using namespace Test;

// A raw copy of a GPU buffer, read as typed values at byte offsets. The callers spell out the
// strides: 56 bytes for a tile, 16 for a job, 8 for a lighting value and 4 for a packed sample.
struct Readback
{
    std::vector<uint8_t> bytes;
    template <typename T>
    T Get(size_t offset) const
    {
        // Copying the bytes out lets any offset be read without regard to the alignment of T. T
        // has to be trivially copyable, and offset + sizeof(T) must lie within bytes, since there
        // is no range check.
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
};

// A lighting job that notes the layers it is called for.
class RecordingLightingJob : public LightingRenderJob
{
public:
    void ApplyLighting(RenderContext&, RenderManager*, RenderLayer* layer) override { m_litLayers.push_back(layer); }
    // The point-list path calls this one, so m_buffers and m_modes grow together here, while
    // ApplyLighting adds to m_litLayers alone. The stored pointers are only compared by the tests
    // and own nothing.
    void EvaluateBufferLighting(D3D11::StructuredBuffer* buffer, RenderContext&, RenderManager*,
                               D3D11::StructuredBuffer*, D3D11::StructuredBuffer*, RenderLayer* layer,
                               int32_t mode) override
    {
        m_buffers.push_back(buffer);
        m_litLayers.push_back(layer);
        m_modes.push_back(mode);
    }
    std::vector<RenderLayer*> m_litLayers;
    std::vector<D3D11::StructuredBuffer*> m_buffers;
    std::vector<int32_t> m_modes;
};

// Holds one device, manager and fill shader for all tests and a new context and layer for each. A
// test builds the layer, fills m_ctx.m_lightList, gathers, evaluates and reads back; the helpers
// below cover those steps and the CPU side of the comparison.
class DeferredLightingGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        // Returning here leaves the statics null. SetUp and the test bodies ask NoDevice() before
        // they touch them, so a machine without a GPU skips the tests; a device that exists but
        // can't be opened fails at SetUp's check of s_manager instead.
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        DeferredRenderer* renderer = s_manager->GetDeferredRenderer();
        renderer->EnsureResources();
        // Selects the default lighting effect as the active one. EnsureResources has to come
        // first, because m_defaultLightingShader is read here.
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        s_fill = new BaseShader();
        // The outcome is kept in a static instead of being asserted, so SetUp can fail each test
        // with the shader's own error text.
        s_fillCreated = s_fill->CreateFromMemory("DeferredLightingTestFill.fx", kGBufferFillEffect, std::strlen(kGBufferFillEffect),
                                                 nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        // Teardown runs from the users to what they use: the fill shader and the manager go first,
        // then the device's resources, then the device. The null checks matter when SetUpTestSuite
        // returned early.
        if (s_fill)
            s_fill->Release();
        s_fill = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        // With no device the statics were never created, so the assertions below would fail where
        // the test should be skipped. Returning doesn't stop the test body, which is why each test
        // repeats the check with GTEST_SKIP.
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated) << s_fill->GetLastError();
        m_renderer = s_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer->m_defaultLightingShader, nullptr);
        ASSERT_NE(m_renderer->m_defaultLightingShader->GetEffect(), nullptr) << "the lighting effect did not compile";
        m_ctx.m_renderManager = s_manager;
        // The rim test takes the direction to the eye as minus the surface position, which holds
        // only for an eye at the origin. A different default view here would have to be carried
        // into that formula.
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Projection();
        // Has to follow both assignments: SurfaceAt reads the m_inverseViewProjection derived from
        // them, and a stale inverse would put the CPU's surfaces somewhere else than the GPU's.
        m_ctx.UpdateViewProjection();
        m_layer.m_deferred = true;
        // The manager outlives the test but now holds a pointer to this fixture's layer; TearDown
        // removes it before the layer is destroyed.
        s_manager->m_renderLayers.Add(&m_layer);
    }

    void TearDown() override
    {
        // The manager is null when there was no device or it couldn't be opened; then there is
        // nothing to detach.
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            s_manager->m_lightingJobs.Clear();
            m_ctx.m_lightList.Clear();
            // Gathering from the emptied list replaces the renderer's own lists. Their entries may
            // still point to sky lights or light nodes that were locals of the finished test, and
            // the shared renderer would carry them into the next one.
            m_renderer->GatherLights(m_ctx);
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        GpuGLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *s_renderDevice->m_renderTargetCache; }

    std::vector<uint8_t> ReadBuffer(Platform::Gpu::Buffer* buffer)
    {
        // The full qualification is needed, since inside the class the plain name finds this
        // method first.
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer);
    }

    // The layer's G-buffer at the size and sample count, filled from `g`,
    // and its tile lists.
    void BuildLayer(const GBuffer& g)
    {
        // Old targets and tile lists are dropped first, so a test can call this once per case with
        // another size or sample count and get buffers that fit.
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        // A failing ASSERT leaves only this helper, not the test that called it. Callers therefore
        // look at HasFatalFailure() before they use the layer.
        ASSERT_TRUE(FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
        // Reads the G-buffer just filled, so it can't move above FillGBuffer. It yields the tile
        // count, tile info, packed samples and lighting buffer that ReadLighting walks.
        m_renderer->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_lightingMsaaBuffer, nullptr);
        ASSERT_NE(m_layer.m_tileCountBuffer, nullptr);
    }

    // The cache's job buffer for a layer of that many tiles, filled with a
    // mark and left idle, so the evaluation takes it: the jobs appended are
    // then the entries before the first mark (the rim pass, which reuses
    // the buffer after the lights, appends none over this G-buffer).
    D3D11::StructuredBuffer* PrimeJobBuffer(uint32_t tiles)
    {
        // The evaluation receives this very buffer only if it asks the cache for the same element
        // count, stride and flags. The count is that of 8 by 8 pixel tiles: a 24 by 16 layer needs
        // 3 * 2 = 6, a 64 by 48 layer 8 * 6 = 48.
        D3D11::StructuredBuffer* buffer = Cache().GetStructuredBuffer(tiles, 16, true, false);
        if (buffer)
        {
            buffer->ClearUAVUint(kJobMark);
            // Hands the buffer back to the cache while the caller keeps the raw pointer for the
            // later readback. Left locked, it would count as in use and the evaluation would be
            // given another buffer, leaving this one full of marks.
            Cache().UnlockEntry(Cache().m_structuredBuffers, buffer);
        }
        return buffer;
    }

    // The (tile, light mask) pairs appended into a primed job buffer.
    std::vector<std::pair<uint32_t, uint32_t>> AppendedJobs(D3D11::StructuredBuffer* buffer)
    {
        const Readback jobs{ReadBuffer(buffer->m_buffer.Get())};
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t j = 0; j < buffer->m_elementCount; ++j)
        {
            // An entry is 16 bytes, with the tile index in the first word and the light mask in
            // the second. The first index that still holds the mark ends the list, and a full
            // buffer ends it at m_elementCount.
            const uint32_t tile = jobs.Get<uint32_t>(size_t(j) * 16);
            if (tile == kJobMark)
                break;
            out.emplace_back(tile, jobs.Get<uint32_t>(size_t(j) * 16 + 4));
        }
        return out;
    }

    // Can't be mistaken for a tile index, as the layers here have a few dozen tiles at most.
    static constexpr uint32_t kJobMark = 0xFFFFFFFFu;

    // The surface of a G-buffer sample as the lighting reconstructs it.
    Surface SurfaceAt(const GBuffer& g, uint32_t x, uint32_t y, uint32_t s) const
    {
        // The floats of a G-buffer sample used here are albedo at 0 to 2, normal at 4 to 6,
        // specular at 8 to 10, roughness at 11 and depth at 12. Other tests also write the
        // material index at 7 and the object code at 13.
        const float* t = g.At(x, y, s);
        // The half moves to the pixel's centre, and every sample of a pixel uses that same point.
        // In a layer 16 wide, x = 0 gives u = 0.03125 and a clip x of -0.9375; y = 0 gives a clip
        // y of +0.9375, because rows run downwards while clip space runs upwards.
        const float u = (float(x) + 0.5f) / float(g.width);
        const float v = (float(y) + 0.5f) / float(g.height);
        const float clip[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, t[12], 1.0f};
        const Core::Matrix& inverse = m_ctx.m_inverseViewProjection;
        // The matrix convention is that of row vectors: the clip position multiplies from the left
        // and the translation sits in row 3. The division by world[3] then undoes the perspective.
        float world[4];
        for (int c = 0; c < 4; ++c)
            world[c] = clip[0] * inverse.m[0][c] + clip[1] * inverse.m[1][c] + clip[2] * inverse.m[2][c] +
                       clip[3] * inverse.m[3][c];
        Surface surface;
        surface.position = {world[0] / world[3], world[1] / world[3], world[2] / world[3]};
        // Normalised again because the stored components need not have unit length, while the
        // formulas expect a unit normal.
        surface.normal = Normalise({t[4], t[5], t[6]});
        surface.albedo = {t[0], t[1], t[2]};
        surface.specular = {t[8], t[9], t[10]};
        surface.roughness = t[11];
        return surface;
    }

    // Every shading sample of the layer's lists: its pixel, its sample and
    // the light the GPU added there.
    struct LitSample
    {
        uint32_t x, y, s;
        F3 light;
    };
    std::vector<LitSample> ReadLighting()
    {
        const Readback count{ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get())};
        const Readback tiles{ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get())};
        const Readback samples{ReadBuffer(m_layer.m_tileMsaaCounts->m_buffer.Get())};
        const Readback lighting{ReadBuffer(m_layer.m_lightingMsaaBuffer->m_buffer.Get())};
        std::vector<LitSample> out;
        // Only the first word is the number of listed tiles. The tile buffer may have room for
        // more, and what lies past the count says nothing about this layer.
        const uint32_t listed = count.Get<uint32_t>(0);
        for (uint32_t t = 0; t < listed; ++t)
        {
            const auto tile = tiles.Get<DeferredRenderer::DeferredTileInfo>(size_t(t) * 56);
            for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
            {
                // Samples of all tiles share one list, in which each tile owns the m_samplesCount
                // entries from m_samplesOffset. The lighting buffer is indexed the same way, so
                // one index finds both the packed sample and its light.
                const uint32_t index = tile.m_samplesOffset + j;
                const uint32_t packed = samples.Get<uint32_t>(size_t(index) * 4);
                // The low 6 bits number the pixel within its 8 by 8 tile, row by row, and bits 8
                // to 11 hold the sample. A value of 0x20B means pixel 11, thus 3 to the right and
                // 1 down from the tile's corner, and sample 2.
                const uint32_t pixel = packed & 63u;
                LitSample lit;
                lit.x = tile.m_tilePixelPosition[0] + pixel % 8;
                lit.y = tile.m_tilePixelPosition[1] + pixel / 8;
                lit.s = (packed >> 8) & 15u;
                const uint32_t lo = lighting.Get<uint32_t>(size_t(index) * 8);
                const uint32_t hi = lighting.Get<uint32_t>(size_t(index) * 8 + 4);
                // Light is stored as 16-bit floats in 8 bytes: red in the low half of the first
                // word, green in its high half, blue in the low half of the second. The remaining
                // half isn't compared.
                lit.light = {HalfToFloat(uint16_t(lo)), HalfToFloat(uint16_t(lo >> 16)), HalfToFloat(uint16_t(hi))};
                out.push_back(lit);
            }
        }
        return out;
    }

    // The tolerance is relative plus a small absolute part. For a wanted 2.0 it is 0.002001, which
    // leaves room for half-float rounding of roughly 0.0005 of the value; for a wanted 0 only
    // 0.000001 remains, so an unlit sample must really be dark.
    static void ExpectClose(F3 got, F3 want)
    {
        const float g[3] = {got.x, got.y, got.z}, w[3] = {want.x, want.y, want.z};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(g[c], w[c], std::fabs(w[c]) * 1e-3f + 1e-6f) << "channel " << c;
    }

    // Converts a light with the renderer's own BuildDeferredLight. A wrong value from that
    // conversion would thus enter the expected side as well; the comparisons exercise the shading,
    // not the conversion.
    DeferredLight Record(const Scenegraph::LightDescription& light)
    {
        DeferredLight record{};
        m_renderer->BuildDeferredLight(record, light, m_ctx);
        return record;
    }

    // Made once for the suite and null if there is no device. State that a test leaves in them is
    // seen by the next test, so tests undo their own changes, such as a material buffer or queued
    // jobs.
    static D3D11::RenderDevice* s_renderDevice;
    static RenderManager* s_manager;
    static BaseShader* s_fill;
    static bool s_fillCreated;

    // Valid only after SetUp got past its checks. The renderer belongs to the manager, while the
    // context and layer below are new for each test.
    DeferredRenderer* m_renderer = nullptr;
    RenderContext m_ctx;
    RenderLayer m_layer;
};

D3D11::RenderDevice* DeferredLightingGLTest::s_renderDevice = nullptr;
RenderManager* DeferredLightingGLTest::s_manager = nullptr;
BaseShader* DeferredLightingGLTest::s_fill = nullptr;
bool DeferredLightingGLTest::s_fillCreated = false;

// The base of the local lights: spot and area lights start from it and change the type. The
// surface is lit out to `outer`, with `inner` as the near end of the falloff.
Scenegraph::LightDescription OmniLight(F3 position, F3 colour, float inner, float outer)
{
    Scenegraph::LightDescription light;
    light.m_lightType = 1;
    // The position is kept twice, in the field and in the transform. Whoever moves a light later
    // has to change both, as the second area light of the generated-list test does.
    light.m_position = Core::Vector3(position.x, position.y, position.z);
    light.m_transform.SetTranslation(position.x, position.y, position.z);
    light.m_colour[0] = colour.x;
    light.m_colour[1] = colour.y;
    light.m_colour[2] = colour.z;
    light.m_innerAttenuation = inner;
    light.m_attenuation = outer;
    light.m_falloffPower = 1.5f;
    return light;
}

Scenegraph::LightDescription SpotLight()
{
    Scenegraph::LightDescription light = OmniLight({0.2f, -0.1f, 0.5f}, {3.0f, 2.5f, 2.0f}, 1.0f, 12.0f);
    light.m_lightType = 2;
    light.m_direction = Core::Vector3(0.05f, 0.02f, 1.0f);
    light.m_coneAngle = 0.9f;
    light.m_innerConeAngle = 0.4f;
    light.m_penumbraFalloffPower = 1.3f;
    return light;
}

Scenegraph::LightDescription AreaLightAbove()
{
    Scenegraph::LightDescription light = OmniLight({0.0f, 1.0f, 4.0f}, {2.0f, 2.0f, 1.5f}, 0.5f, 9.0f);
    light.m_lightType = 3;
    Core::Matrix rotation;
    rotation.SetRotationX(1.2f);
    // Assigning the whole matrix overwrites the translation that OmniLight had put there, so it
    // must be set again afterwards. In the other order the light would lose its position.
    light.m_transform = rotation;
    light.m_transform.SetTranslation(0.0f, 1.0f, 4.0f);
    light.m_scale = Core::Vector3(0.6f, 0.3f, 1.0f);
    return light;
}

// Has a direction and colour but no position or range; those fields keep their defaults, and
// Expected doesn't read them for this type.
Scenegraph::LightDescription Directional()
{
    Scenegraph::LightDescription light;
    light.m_lightType = 0;
    light.m_direction = Core::Vector3(0.3f, -0.5f, 1.0f);
    light.m_colour[0] = 1.0f;
    light.m_colour[1] = 0.8f;
    light.m_colour[2] = 0.6f;
    return light;
}

// The expected light of one sample from the gathered lights.
F3 Expected(const Surface& surface, const std::vector<Scenegraph::LightDescription>& lights,
            const std::vector<DeferredLight>& records)
{
    // Light is additive, so the sum must start at zero and the order of the lights matters only
    // for rounding. `lights` and `records` run in parallel: there has to be a record at every
    // index, even for a directional light whose record isn't used.
    F3 sum;
    for (size_t i = 0; i < lights.size(); ++i)
    {
        // Type 0 is built straight from the description, type 3 goes to the area formula and
        // everything else to the point and spot one. A sky light of type 9 would end there too, so
        // it must not be passed in. Object masks aren't considered; the restricted-light test
        // decides that itself.
        switch (lights[i].m_lightType)
        {
        case 0:
        {
            ShaderStructures::DirectionalLight d{};
            d.m_colour = Core::Vector4(lights[i].m_colour[0], lights[i].m_colour[1], lights[i].m_colour[2], 0);
            d.m_direction = lights[i].m_direction;
            sum = sum + DirectionalLight(d, surface, {});
            break;
        }
        case 3: sum = sum + AreaLight(records[i], surface, {}); break;
        default: sum = sum + PointSpotLight(records[i], surface, {}); break;
        }
    }
    return sum;
}

// One row of the table: the layer's size in pixels, its samples per pixel and the lights that are
// evaluated together.
struct LightingCase
{
    const char* name;
    uint32_t width, height, samples;
    std::vector<Scenegraph::LightDescription> lights;
};

TEST_F(DeferredLightingGLTest, LightingOfEverySampleMatchesTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightDescription inverseSquare = OmniLight({-0.5f, 0.4f, 3.5f}, {4.0f, 3.0f, 2.0f}, 0.0f, 6.0f);
    inverseSquare.m_falloffMode = 1;
    // Each light type stands alone first, so a failure names the formula at fault, and the last
    // row checks that their passes add up. The sizes are multiples of the 8-pixel tile: 40 by 24
    // gives 5 by 3 tiles.
    const LightingCase cases[] = {
        {"omni", 16, 16, 1, {OmniLight({0.5f, 0.3f, 3.0f}, {2.0f, 1.5f, 1.0f}, 1.0f, 8.0f)}},
        {"omni, 4 samples", 24, 16, 4, {OmniLight({0.5f, 0.3f, 3.0f}, {2.0f, 1.5f, 1.0f}, 1.0f, 8.0f)}},
        {"omni, inverse square", 16, 16, 1, {inverseSquare}},
        {"spot", 40, 24, 1, {SpotLight()}},
        {"area, 4 samples", 16, 16, 4, {AreaLightAbove()}},
        {"directional", 64, 64, 1, {Directional()}},
        {"all together", 24, 24, 4, {OmniLight({0.5f, 0.3f, 3.0f}, {2.0f, 1.5f, 1.0f}, 1.0f, 8.0f), SpotLight(),
                                     AreaLightAbove(), Directional()}},
    };
    for (const LightingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GBuffer g = MakeGBuffer(c.width, c.height, c.samples);
        BuildLayer(g);
        if (HasFatalFailure())
            return;
        m_ctx.m_lightList.Clear();
        std::vector<DeferredLight> records;
        for (const Scenegraph::LightDescription& light : c.lights)
        {
            m_ctx.m_lightList.Add(light);
            // Pushed for every light, whatever its type, so that records[i] belongs to c.lights[i]
            // in Expected.
            records.push_back(Record(light));
        }
        // The renderer evaluates its gathered lists, not m_lightList itself. Without this call it
        // would light the layer with the lights of the previous case.
        m_renderer->GatherLights(m_ctx);
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);

        const std::vector<LitSample> lit = ReadLighting();
        std::set<uint32_t> pixels;
        for (const LitSample& sample : lit)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y << " sample " << sample.s);
            // Checked before the coordinates are used: an x past the width would read another
            // pixel's G-buffer entry in SurfaceAt and would count as another pixel in the set.
            ASSERT_LT(sample.x, g.width);
            ASSERT_LT(sample.y, g.height);
            pixels.insert(sample.y * g.width + sample.x);
            ExpectClose(sample.light, Expected(SurfaceAt(g, sample.x, sample.y, sample.s), c.lights, records));
            // Stops at the first wrong sample. One faulty pass would otherwise report thousands of
            // them.
            if (HasFailure())
                return;
        }
        // The loop above judges only samples that the lists contain, so a missing tile would go
        // unnoticed; this count catches it. Coverage is taken from sample 0, where a depth below 1
        // means a surface, and the set counts a pixel once however many samples it has.
        uint32_t covered = 0;
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x)
                covered += g.At(x, y, 0)[12] < 1.0f ? 1 : 0;
        EXPECT_EQ(pixels.size(), covered) << "every pixel with a surface is lit";
    }
}


TEST_F(DeferredLightingGLTest, SkyLightOfEverySampleMatchesTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    const GBuffer g = MakeGBuffer(16, 16, 4);
    BuildLayer(g);
    if (HasFatalFailure())
        return;
    const uint8_t skyTexel[4] = {102, 153, 230, 255};
    // The texel as the shader sees it after the conversion from 8-bit: 0.4, 0.6 and about 0.902.
    // With one colour for the whole cube, the expected value doesn't depend on the direction in
    // which the cube is sampled.
    const F3 skyColour{102.0f / 255.0f, 153.0f / 255.0f, 230.0f / 255.0f};
    auto cube = Core::MakeRefAdopted(new D3D11::TextureArray());
    ASSERT_TRUE(cube->CreateDefaultCube(skyTexel, Format::R8G8B8A8_Unorm));
    SkyLightNode sky;
    // The unconnected sky's own cube.
    sky.m_defaultEnvironmentMap = cube.Get();
    // The plain sky pass runs only for a sky with a shadow atlas; a cleared
    // depth target stands for one here.
    D3D11::DepthStencil* atlas =
        s_renderDevice->m_renderTargetCache->GetDepthStencil(16, 16, Format::D24_Unorm_S8_Uint, 1);
    ASSERT_NE(atlas, nullptr);
    // Depth 1 is the far end, so nothing in the atlas lies in front of a surface and the expected
    // light needs no shadow term.
    atlas->Clear(1.0f);
    sky.m_shadowMapAtlas = atlas;
    sky.m_shadowMapSize = 4;
    // Brightness and vertical weight go into the CPU formula below as the literals 1.7 and 0.6;
    // both places must change together.
    sky.m_brightness.m_currentValue = 1.7f;
    sky.m_domeVerticalWeight.m_currentValue = 0.6f;
    Scenegraph::LightDescription light;
    light.m_lightType = 9;
    light.m_owner = &sky;
    m_ctx.m_lightList.Add(light);
    m_renderer->GatherLights(m_ctx);
    // Shows that type 9 with a sky node as owner landed in the sky list. Otherwise the comparison
    // below would fail without telling why.
    ASSERT_EQ(m_renderer->m_skyLights.GetCount(), 1);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);

    const std::vector<LitSample> lit = ReadLighting();
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(lit.empty());
    for (const LitSample& sample : lit)
    {
        SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y << " sample " << sample.s);
        const Surface surface = SurfaceAt(g, sample.x, sample.y, sample.s);
        ExpectClose(sample.light, SkyLight(skyColour, 1.7f, 0.6f, surface,
                                           surface.normal));
        if (HasFailure())
            return;
    }
}

// The object code of the baked-lighting target's w: the object's bit plus
// 1, negative for an unlit material, 0 for no object named.
float ObjectCode(int32_t bit, bool lit) { return bit < 0 ? 0.0f : (lit ? 1.0f : -1.0f) * float(bit + 1); }

TEST_F(DeferredLightingGLTest, ARestrictedLightLightsOnlyItsObjectsPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // Columns 0-7 drawn by object 0 (lit material), 8-15 by object 33
    // (bit 1, unlit material), the first row by no named object.
    GBuffer g = MakeGBuffer(16, 16, 4);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            for (uint32_t s = 0; s < g.samples; ++s)
                g.At(x, y, s)[13] = y == 0 ? ObjectCode(-1, true) : x < 8 ? ObjectCode(0, true) : ObjectCode(33 % 32, false);
    // Mirrors the pattern written into the G-buffer above, with 33 % 32 = 1 for the right half. If
    // one changes, the other has to follow.
    const auto bitOf = [&](uint32_t x, uint32_t y) { return y == 0 ? -1 : x < 8 ? 0 : 1; };
    BuildLayer(g);
    if (HasFatalFailure())
        return;

    struct Case
    {
        const char* name;
        Scenegraph::LightDescription light;
        uint32_t mask;
    };
    Scenegraph::LightDescription notObject0 = OmniLight({0.5f, 0.3f, 3.0f}, {2.0f, 1.5f, 1.0f}, 1.0f, 8.0f);
    // The flags name the objects to leave out, and the mask wanted in the record is their
    // complement. Excluding bit 0 (1) gives 0xFFFFFFFE, excluding both bits (3) gives 0xFFFFFFFC,
    // and excluding all but bit 1 gives 2.
    notObject0.m_rendererFlags[1] = 1; // its excluded objects
    Scenegraph::LightDescription notObject1 = AreaLightAbove();
    notObject1.m_rendererFlags[1] = 2;
    Scenegraph::LightDescription neither = OmniLight({-0.5f, 0.3f, 3.5f}, {1.0f, 2.0f, 1.5f}, 1.0f, 8.0f);
    neither.m_rendererFlags[1] = 3;
    // A directional light leaves out what its record excludes as the
    // others do (its buffer is written at every layer's evaluation).
    Scenegraph::LightDescription onlyObject1 = Directional();
    onlyObject1.m_rendererFlags[1] = int32_t(~2u);
    const Case cases[] = {{"omni without object 0", notObject0, ~1u},
                          {"area without object 1", notObject1, ~2u},
                          {"omni without either (only the unnamed row)", neither, ~3u},
                          {"directional only on object 1", onlyObject1, 2u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(c.light);
        m_renderer->GatherLights(m_ctx);
        // The layer is built anew for each case, so the lists and lighting read below belong to
        // this light alone.
        BuildLayer(g);
        if (HasFatalFailure())
            return;
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        const std::vector<DeferredLight> records = {Record(c.light)};
        EXPECT_EQ(records[0].m_affectedObjectsMask, c.mask);
        uint32_t lit = 0;
        for (const LitSample& sample : ReadLighting())
        {
            SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y << " sample " << sample.s);
            const int bit = bitOf(sample.x, sample.y);
            // The test for a negative bit comes first because shifting by a negative count is
            // undefined. It also means that the unnamed first row is reached under every mask:
            // with mask 2 the light falls on columns 8 to 15 and on the whole of row 0.
            const bool reached = bit < 0 || ((c.mask >> bit) & 1u) != 0;
            const F3 want = reached ? Expected(SurfaceAt(g, sample.x, sample.y, sample.s), {c.light}, records) : F3{};
            ExpectClose(sample.light, want);
            // Counts lit samples so that a light which reaches nothing at all can't pass where
            // darkness happens to be expected.
            lit += sample.light.x > 0.0f ? 1 : 0;
            if (HasFailure())
                return;
        }
        EXPECT_GT(lit, 0u);
    }
}

TEST_F(DeferredLightingGLTest, RimLightReachesTheTilesOfRimLitMaterialsOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    // Frame material 1 asks for rim light; it draws columns 0-5, which lie
    // in the first tile column of the three.
    ShaderStructures::MaterialProperties materials[2] = {};
    // Both materials are lit and only the second adds the rim flag, so the tile flags checked
    // below differ in that one bit.
    materials[1].m_flag = ShaderStructures::MATERIAL_FLAG_RIMLIGHTING | ShaderStructures::MATERIAL_FLAG_LIT;
    materials[1].m_rimColour = Core::Vector4(0.9f, 0.5f, 0.25f, 1.0f);
    materials[1].m_rimLightingIntensity = 1.5f;
    materials[1].m_rimLightingFalloff = 2.0f;
    materials[0].m_flag = ShaderStructures::MATERIAL_FLAG_LIT;
    auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(table->Create(2, sizeof(ShaderStructures::MaterialProperties), false, false, materials));
    // Must be set before BuildLayer, whose tile lists take their material flags from this table,
    // and must stay until the evaluation has run.
    s_manager->m_materialBuffer = table;
    GBuffer g = MakeGBuffer(24, 16, 1);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            g.At(x, y, 0)[7] = 1.0f;
    BuildLayer(g);
    // The light list is empty here, so whatever light appears comes from the rim pass.
    m_renderer->GatherLights(m_ctx);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    // Reset ahead of the failure check, since the manager is shared and would otherwise keep the
    // table beyond this test when BuildLayer failed.
    s_manager->m_materialBuffer = nullptr;
    if (HasFatalFailure())
        return;

    const Readback count{ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get())};
    const Readback tiles{ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get())};
    for (uint32_t t = 0; t < count.Get<uint32_t>(0); ++t)
    {
        const auto tile = tiles.Get<DeferredRenderer::DeferredTileInfo>(size_t(t) * 56);
        // A tile carries the combined flags of the materials found in it. The tile column at x = 0
        // holds both materials and so gets both flags; the columns at 8 and 16 hold only the lit
        // one.
        const uint32_t want = ShaderStructures::MATERIAL_FLAG_LIT |
                              (tile.m_tilePixelPosition[0] == 0 ? ShaderStructures::MATERIAL_FLAG_RIMLIGHTING : 0u);
        EXPECT_EQ(tile.m_materialFlags, want) << "tile at " << tile.m_tilePixelPosition[0] << ", "
                                              << tile.m_tilePixelPosition[1];
    }
    uint32_t rimLit = 0;
    for (const LitSample& sample : ReadLighting())
    {
        SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y);
        const Surface s = SurfaceAt(g, sample.x, sample.y, 0);
        F3 want;
        if (sample.x < 6)
        {
            // Rim light is strongest where the surface turns away from the eye. With facing = 0.5,
            // (1 - 0.5)^2 * 1.5 = 0.375, which gives 0.3375 in red. The eye is at the origin,
            // hence the negated position.
            const float facing = Saturate(Dot(s.normal, Normalise(s.position * -1.0f)));
            want = F3{0.9f, 0.5f, 0.25f} * (1.5f * std::pow(Saturate(1.0f - facing), 2.0f));
            ++rimLit;
        }
        ExpectClose(sample.light, want);
        if (HasFailure())
            return;
    }
    EXPECT_GT(rimLit, 0u);
}

// The whole way from a G-buffer to the frame: tile lists, tiled lighting,
// the tile-classified composite, the resolve and the output copy, read back
// from the frame against the lighting formula plus the ambient term.
TEST_F(DeferredLightingGLTest, OneLightReachesTheFrameAsTheFormulaGives)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightDescription light = OmniLight({0.4f, -0.2f, 3.0f}, {0.5f, 0.4f, 0.3f}, 0.5f, 6.0f);
    // Ambient light doesn't show in Expected; it is added per sample as albedo * ambient when the
    // wanted pixel is computed below. The constant after these lines must hold the same three
    // values.
    light.m_ambientColour[0] = 0.10f;
    light.m_ambientColour[1] = 0.05f;
    light.m_ambientColour[2] = 0.02f;
    const F3 ambient{0.10f, 0.05f, 0.02f};
    for (const uint32_t samples : {1u, 4u})
    {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const GBuffer g = MakeGBuffer(16, 16, samples);
        BuildLayer(g);
        if (HasFatalFailure())
            return;
        // BuildLayer doesn't make this target. It has the sample count of the G-buffer, so that
        // every sample is composited by itself before the resolve.
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, g.width, g.height, Format::R16G16B16A16_Float, samples,
                               nullptr);
        ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
        D3D11::RenderTarget* frame = Cache().GetRenderTarget(g.width, g.height, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        // Alpha starts at 0, so the 255 asserted for each pixel shows that the copy really wrote
        // it.
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(light);
        s_manager->m_gammaConversionPending = true;

        // The order is that of the data: the composite needs the lighting, the resolve needs the
        // composited samples and the copy needs the resolved image. Each step reads what the one
        // before has written.
        m_renderer->GatherLights(m_ctx);
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        m_renderer->Composite(m_ctx, false);
        m_renderer->ResolveMSAA(m_ctx, s_manager);
        // CopyToScreen takes no target as an argument and draws to what is on top of the stack, so
        // the frame is pushed for this one call and popped again.
        ASSERT_TRUE(s_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        m_renderer->CopyToScreen(m_ctx);
        ASSERT_TRUE(s_renderDevice->m_renderTargetStack.Pop());
        const std::vector<uint8_t> pixels = Platform::Gpu::Test::ReadSubresource(
            m_device, m_context, frame->m_texture->m_texture.Get(), 0);
        // Only after the readback, because an unlocked target may be handed out by the cache and
        // drawn over.
        Cache().UnlockRenderTarget(frame);
        // Makes sure of 4 bytes a pixel without row padding, which the indexing below assumes:
        // pixel (2, 1) of a frame 16 wide starts at byte (16 + 2) * 4 = 72.
        ASSERT_EQ(pixels.size(), size_t(g.width) * g.height * 4);

        const std::vector<DeferredLight> records = {Record(light)};
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x)
            {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                // The resolve averages the samples; a sample without a
                // surface keeps its G-buffer colour.
                F3 sum;
                for (uint32_t s = 0; s < samples; ++s)
                {
                    const float* t = g.At(x, y, s);
                    const F3 albedo{t[0], t[1], t[2]};
                    sum = sum + (t[12] < 1.0f ? Expected(SurfaceAt(g, x, y, s), {light}, records) + albedo * ambient
                                              : albedo);
                }
                // Averaged first and clamped afterwards, as the resolve works on float values and
                // only the 8-bit frame limits the range. Samples of 1.6, 0.4, 0.2 and 0.2 give
                // 0.6; clamping each first would give 0.45.
                const F3 want = sum * (1.0f / float(samples));
                const float channels[3] = {want.x, want.y, want.z};
                // A byte of the frame can hold steps of 1/255 only, so one and a half steps are
                // allowed for rounding along the way.
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(pixels[(size_t(y) * g.width + x) * 4 + c] / 255.0f, Saturate(channels[c]), 1.5f / 255.0f)
                        << "channel " << c;
                ASSERT_EQ(pixels[(size_t(y) * g.width + x) * 4 + 3], 255);
            }
    }
}

// A light node of type 7 or 8 brings its own list of generated lights (a
// counter tells how many are valid): each of them lights the layer as an
// ordinary omni or area light would.
TEST_F(DeferredLightingGLTest, GeneratedLightListsLightLikeTheirLights)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t type;
        std::vector<Scenegraph::LightDescription> generated;
    };
    Scenegraph::LightDescription otherArea = AreaLightAbove();
    // Field and transform are moved together, as both hold the position.
    otherArea.m_transform.SetTranslation(-0.8f, -0.5f, 4.5f);
    otherArea.m_position = Core::Vector3(-0.8f, -0.5f, 4.5f);
    const Case cases[] = {
        {"points from vertices", 7,
         {OmniLight({0.5f, 0.3f, 3.0f}, {1.0f, 0.5f, 0.2f}, 0.5f, 3.0f), SpotLight(),
          OmniLight({-1.0f, -0.6f, 4.0f}, {0.3f, 0.6f, 0.9f}, 0.5f, 2.0f)}},
        {"areas from polygons", 8, {AreaLightAbove(), otherArea}},
    };
    const GBuffer g = MakeGBuffer(24, 16, 1);
    Scenegraph::LightNode node;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildLayer(g);
        if (HasFatalFailure())
            return;
        // One record more than the counter admits: it must stay dark.
        std::vector<DeferredLight> records;
        for (const Scenegraph::LightDescription& light : c.generated)
            records.push_back(Record(light));
        // Its colour of 50 would swamp every other light, so even one sample that took it in would
        // fail clearly.
        records.push_back(Record(OmniLight({0.0f, 0.0f, 4.0f}, {50.0f, 50.0f, 50.0f}, 5.0f, 9.0f)));
        auto lights = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(lights->Create(uint32_t(records.size()), sizeof(DeferredLight), false, false, records.data()));
        // The counter is the first of four words. The first case uploads 4 records but admits 3,
        // the second uploads 3 and admits 2.
        const uint32_t countWords[4] = {uint32_t(c.generated.size()), 0, 0, 0};
        auto count = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(count->Create(4, 4, false, false, countWords));

        Scenegraph::LightDescription owner;
        owner.m_lightType = c.type;
        // The renderer asserts on an entry of this list that has no light node and skips it, so
        // the owner needs one even though the node itself stays at its defaults.
        owner.m_lightNode = &node;
        m_ctx.m_lightList.Clear();
        m_ctx.m_lightList.Add(owner);
        m_renderer->GatherLights(m_ctx);
        ASSERT_EQ(m_renderer->m_shadowLights.GetCount(), 1);
        // Can only be done between gathering, which creates the entry, and evaluating, which reads
        // the buffers.
        m_renderer->m_shadowLights[0].m_gpuLightBuffer.Borrow(lights.Get());
        m_renderer->m_shadowLights[0].m_gpuLightCountBuffer.Borrow(count.Get());
        m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        // The entry lives in the shared renderer, while both buffers belong to references that end
        // with this loop pass; it must let go of them first.
        m_renderer->m_shadowLights[0].m_gpuLightBuffer.Reset();
        m_renderer->m_shadowLights[0].m_gpuLightCountBuffer.Reset();

        // Drops the extra record again, so that records and c.generated have the same length and
        // order for Expected.
        records.pop_back();
        uint32_t lit = 0;
        for (const LitSample& sample : ReadLighting())
        {
            SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y);
            ExpectClose(sample.light, Expected(SurfaceAt(g, sample.x, sample.y, 0), c.generated, records));
            lit += sample.light.x > 0.0f ? 1 : 0;
            if (HasFailure())
                return;
        }
        EXPECT_GT(lit, 0u);
    }
}

// Lights everywhere on the screen, each reaching the surfaces near it.
std::vector<Scenegraph::LightDescription> ScatteredOmnis(int count)
{
    std::vector<Scenegraph::LightDescription> lights;
    for (int i = 0; i < count; ++i)
    {
        // Six lights a row, x from -2.0 to 2.0 in steps of 0.8 and a new row every 0.6. Light 32
        // sits at column 2, row 5, thus at (-0.4, 1.4). Red grows by 0.01 a light, which tells
        // apart lights of one column that share their x.
        const float x = float(i % 6) * 0.8f - 2.0f, y = float(i / 6) * 0.6f - 1.6f;
        lights.push_back(OmniLight({x, y, 4.0f}, {0.1f + 0.01f * float(i), 0.2f, 0.3f}, 0.5f, 3.0f));
    }
    return lights;
}

TEST_F(DeferredLightingGLTest, ThirtyThreeOmnisAreUploadedAsThirtyTwoThenOne)
{
    if (NoDevice())
        GTEST_SKIP();
    const GBuffer g = MakeGBuffer(32, 24, 1);
    BuildLayer(g);
    if (HasFatalFailure())
        return;
    const std::vector<Scenegraph::LightDescription> lights = ScatteredOmnis(33);
    std::vector<DeferredLight> records;
    for (const Scenegraph::LightDescription& light : lights)
    {
        m_ctx.m_lightList.Add(light);
        records.push_back(Record(light));
    }
    m_renderer->GatherLights(m_ctx);
    ASSERT_EQ(m_renderer->m_pointSpotLights.GetCount(), 33);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);

    // The buffer holds the last upload: one record, the 33rd light.
    const Readback last{ReadBuffer(m_renderer->m_pointSpotLightBuffer->GetBuffer())};
    // Read at the byte offsets of a single DeferredLight, since the first record starts at the
    // beginning of the buffer.
    EXPECT_EQ(last.Get<uint32_t>(offsetof(ShaderStructures::DeferredLightBuffer, m_numLights)), 1u);
    EXPECT_EQ(last.Get<float>(offsetof(DeferredLight, m_position)), records[32].m_position.x);
    // The position alone wouldn't prove which light this is, as other lights of its column have
    // the same x; the red of 0.42 belongs to light 32 alone.
    EXPECT_EQ(last.Get<float>(offsetof(DeferredLight, m_colour)), records[32].m_colour.x);
    // Every light of both uploads reached the samples.
    for (const LitSample& sample : ReadLighting())
    {
        SCOPED_TRACE(testing::Message() << "pixel " << sample.x << ", " << sample.y);
        // The sum covers all 33 lights, so a second batch that replaced the light of the first,
        // instead of adding to it, would show here.
        ExpectClose(sample.light, Expected(SurfaceAt(g, sample.x, sample.y, sample.s), lights, records));
        if (HasFailure())
            return;
    }
}

TEST_F(DeferredLightingGLTest, ABatchTheLayerRejectsIsUploadedButNotEvaluated)
{
    if (NoDevice())
        GTEST_SKIP();
    const GBuffer g = MakeGBuffer(24, 16, 1);
    BuildLayer(g);
    if (HasFatalFailure())
        return;
    Scenegraph::LightDescription light = OmniLight({0.0f, 0.0f, 4.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 9.0f);
    m_ctx.m_lightList.Add(light);
    m_ctx.m_lightList.Add(light);
    m_renderer->GatherLights(m_ctx);
    // Lights without a node are all excluded by a null entry.
    m_layer.m_excludedLights.Add(nullptr);
    // Primed right before the evaluation, so that no other request to the cache comes between. The
    // layer of 24 by 16 pixels has 3 * 2 tiles.
    D3D11::StructuredBuffer* jobs = PrimeJobBuffer(3 * 2);
    ASSERT_NE(jobs, nullptr);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    m_layer.m_excludedLights.Clear();

    const Readback uploaded{ReadBuffer(m_renderer->m_pointSpotLightBuffer->GetBuffer())};
    // Both lights are counted although the layer takes neither, so the upload happens before the
    // layer's exclusions are applied.
    EXPECT_EQ(uploaded.Get<uint32_t>(offsetof(ShaderStructures::DeferredLightBuffer, m_numLights)), 2u);
    EXPECT_TRUE(AppendedJobs(jobs).empty()) << "no visible pass ran";
    for (const LitSample& sample : ReadLighting())
        ASSERT_EQ(sample.light.x + sample.light.y + sample.light.z, 0.0f);
}

TEST_F(DeferredLightingGLTest, ALightAppendsAJobForExactlyTheTilesItReaches)
{
    if (NoDevice())
        GTEST_SKIP();
    const GBuffer g = MakeGBuffer(64, 48, 1);
    BuildLayer(g);
    if (HasFatalFailure())
        return;
    // A small light near the upper left of the view.
    m_ctx.m_lightList.Add(OmniLight({-2.5f, 1.8f, 4.5f}, {1.0f, 1.0f, 1.0f}, 0.2f, 1.0f));
    m_renderer->GatherLights(m_ctx);
    D3D11::StructuredBuffer* jobBuffer = PrimeJobBuffer(8 * 6);
    // A null buffer would mean that the cache gave none out, and AppendedJobs would read through
    // it.
    ASSERT_NE(jobBuffer, nullptr);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);

    // The tiles whose bounds the light's sphere touches, from the lists.
    const Readback count{ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get())};
    const Readback tiles{ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get())};
    std::set<uint32_t> reached;
    for (uint32_t t = 0; t < count.Get<uint32_t>(0); ++t)
    {
        const auto tile = tiles.Get<DeferredRenderer::DeferredTileInfo>(size_t(t) * 56);
        float d2 = 0.0f;
        const float centre[3] = {-2.5f, 1.8f, 4.5f};
        for (int c = 0; c < 3; ++c)
        {
            // The point of the box nearest to the centre is found by clamping each axis; inside
            // the box the distance is 0. A box that starts at x = -2.0 lies 0.5 from the centre's
            // -2.5 and adds 0.25 to the squared distance.
            const float nearest = std::clamp(centre[c], tile.m_worldMinPos[c], tile.m_worldMaxPos[c]);
            d2 += (centre[c] - nearest) * (centre[c] - nearest);
        }
        // Compared with the squared radius, which is 1 for the light's outer attenuation of 1. The
        // radius and centre repeat the values of the light added above and have to change with it.
        if (d2 <= 1.0f)
            reached.insert(t);
    }
    // The light must reach some tiles but not all of them; otherwise a pass that appended every
    // tile, or none, would satisfy the comparison.
    ASSERT_FALSE(reached.empty());
    ASSERT_LT(reached.size(), size_t(count.Get<uint32_t>(0)));

    std::set<uint32_t> appended;
    const std::vector<std::pair<uint32_t, uint32_t>> jobs = AppendedJobs(jobBuffer);
    for (const auto& [tile, mask] : jobs)
    {
        appended.insert(tile);
        EXPECT_EQ(mask, 1u) << "the reaching light's bit";
    }
    // The set drops repeated tiles, so the number of jobs is compared as well; a tile appended
    // twice would be lit twice.
    EXPECT_EQ(jobs.size(), reached.size()) << "one job a tile";
    EXPECT_EQ(appended, reached);
}

TEST_F(DeferredLightingGLTest, LightingJobsAreCalledForTheLayersTheyList)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildLayer(MakeGBuffer(8, 8, 1));
    if (HasFatalFailure())
        return;
    // Gets no targets and isn't registered with the manager. It serves as the layer nobody lights
    // and, further down, as one without a G-buffer.
    RenderLayer other;
    auto everyLayer = Core::MakeRefAdopted(new RecordingLightingJob());
    auto thisLayer = Core::MakeRefAdopted(new RecordingLightingJob());
    auto otherLayer = Core::MakeRefAdopted(new RecordingLightingJob());
    // A job with an empty layer list applies to all layers, which is what everyLayer relies on;
    // the other two name one layer each.
    thisLayer->m_layers.Add(&m_layer);
    otherLayer->m_layers.Add(&other);
    // Queued twice in a frame, a job is still lit once.
    for (RecordingLightingJob* job : {everyLayer.Get(), thisLayer.Get(), otherLayer.Get(), everyLayer.Get()})
        s_manager->AddLightingJob(job);
    ASSERT_EQ(s_manager->m_lightingJobs.GetCount(), 3);
    m_renderer->GatherLights(m_ctx);
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
    EXPECT_EQ(everyLayer->m_litLayers, std::vector<RenderLayer*>{&m_layer});
    EXPECT_EQ(thisLayer->m_litLayers, std::vector<RenderLayer*>{&m_layer});
    EXPECT_TRUE(otherLayer->m_litLayers.empty());

    // A layer without a G-buffer is not lit, and its jobs are not called.
    everyLayer->m_litLayers.clear();
    m_renderer->EvaluateLightTiles(m_ctx, s_manager, &other);
    EXPECT_TRUE(everyLayer->m_litLayers.empty());
    // AddLightingJob takes a usage reference on each job it queues, so it is given back here. The
    // loop has to run before Clear(), which empties the list it walks.
    for (LightingRenderJob* job : s_manager->m_lightingJobs)
        job->ReleaseUsageRef();
    s_manager->m_lightingJobs.Clear();
}

uint32_t PackHalves(float a, float b)
{
    // The first value takes the low 16 bits, the second the high ones: PackHalves(1.0f, 0.5f) is
    // 0x38003C00.
    return uint32_t(Core::FloatToHalf(a)) | (uint32_t(Core::FloatToHalf(b)) << 16);
}

// The same points twice, index by index: `points` in the layout the GPU reads and `surfaces` for
// the CPU formula.
struct PointList
{
    std::vector<DeferredRenderer::DeferredGBufferSample> points;
    std::vector<Surface> surfaces;
};

PointList MakePoints(uint32_t count)
{
    PointList list;
    Lcg random;
    for (uint32_t i = 0; i < count; ++i)
    {
        DeferredRenderer::DeferredGBufferSample p{};
        Surface s;
        // Points lie 3 to 6 units in front of the eye, and their normals lean by at most 0.5
        // towards the sides around -z, so they face back to it. Values in braces are evaluated
        // from left to right, which fixes the order of the random draws.
        s.position = {random.Range(-2.0f, 2.0f), random.Range(-2.0f, 2.0f), random.Range(3.0f, 6.0f)};
        s.normal = Normalise({random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f), -1.0f});
        // Colours are rounded before they go into the surface, and the same rounded values are
        // packed below, so both sides start from equal numbers.
        s.albedo = {Quantised(random.Range(0.2f, 0.9f)), Quantised(random.Range(0.2f, 0.9f)),
                    Quantised(random.Range(0.2f, 0.9f))};
        s.specular = {Quantised(0.04f), Quantised(0.05f), Quantised(0.06f)};
        s.roughness = Quantised(random.Range(0.3f, 0.9f));
        const float position[3] = {s.position.x, s.position.y, s.position.z};
        const float normal[3] = {s.normal.x, s.normal.y, s.normal.z};
        std::memcpy(p.m_worldPosition, position, sizeof(position));
        std::memcpy(p.m_worldNormal, normal, sizeof(normal));
        p.m_diffuseColour[0] = PackHalves(s.albedo.x, s.albedo.y);
        p.m_diffuseColour[1] = PackHalves(s.albedo.z, 1.0f);
        p.m_specularColour[0] = PackHalves(s.specular.x, s.specular.y);
        // Roughness rides in the upper half of the last specular word, next to the blue channel.
        p.m_specularColour[1] = PackHalves(s.specular.z, s.roughness);
        list.points.push_back(p);
        list.surfaces.push_back(s);
    }
    return list;
}

TEST_F(DeferredLightingGLTest, PointListsAreLitInGroupsOf256Points)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_renderer->m_csBuffersShader, nullptr);
    ASSERT_NE(m_renderer->m_csBuffersShader->GetEffect(), nullptr) << "the point-list effect did not compile";
    // The ambient colour is on the omni light only. The point-list path adds it to the lighting
    // buffer itself, so the expected value below has an albedo * ambient term that the tile tests
    // don't need.
    Scenegraph::LightDescription omni = OmniLight({0.5f, -0.5f, 3.5f}, {2.0f, 1.0f, 0.5f}, 0.5f, 4.0f);
    omni.m_ambientColour[0] = 0.1f;
    omni.m_ambientColour[1] = 0.2f;
    omni.m_ambientColour[2] = 0.3f;
    const std::vector<Scenegraph::LightDescription> lights = {omni, Directional()};
    for (const Scenegraph::LightDescription& light : lights)
        m_ctx.m_lightList.Add(light);
    m_renderer->GatherLights(m_ctx);
    const std::vector<DeferredLight> records = {Record(omni), Record(Directional())};

    // 300 points need a second group for the last 44, while 256 fill one exactly; an extra, empty
    // group would be the typical mistake at that limit.
    for (const auto& [points, groups] : {std::pair<uint32_t, uint32_t>{300, 2}, {256, 1}})
    {
        SCOPED_TRACE(points);
        const PointList list = MakePoints(points);
        auto gbuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(gbuffer->Create(points, 48, false, false, list.points.data()));
        const uint32_t countWords[4] = {points, 0, 0, 0};
        auto gcount = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(gcount->Create(4, 4, false, false, countWords));
        // Two words, or 8 bytes, for each point. Starting at zero, the buffer afterwards holds
        // nothing but the light of this call.
        const std::vector<uint32_t> zeros(size_t(points) * 2, 0u);
        auto lighting = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(lighting->Create(points, 8, false, true, zeros.data()));
        auto job = Core::MakeRefAdopted(new RecordingLightingJob());
        // Added to the list directly and not through AddLightingJob, so there is no usage
        // reference to give back. The list is cleared after the call because the job itself ends
        // with this loop pass.
        s_manager->m_lightingJobs.Add(job.Get());

        m_renderer->GenerateLightingBuffer(lighting.Get(), m_ctx, s_manager, gbuffer.Get(), gcount.Get(), &m_layer, 0);
        s_manager->m_lightingJobs.Clear();

        ASSERT_NE(m_layer.m_tileCountBuffer, nullptr);
        // The layer was never built from a G-buffer here; its tile count buffer comes from the
        // point-list call and counts groups of points.
        EXPECT_EQ(Readback{ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get())}.Get<uint32_t>(0), groups);
        EXPECT_EQ(job->m_buffers, std::vector<D3D11::StructuredBuffer*>{lighting.Get()});
        EXPECT_EQ(job->m_modes, std::vector<int32_t>{0});
        const Readback lit{ReadBuffer(lighting->m_buffer.Get())};
        for (uint32_t i = 0; i < points; ++i)
        {
            SCOPED_TRACE(i);
            const Surface& s = list.surfaces[i];
            const F3 want = Expected(s, lights, records) + F3{0.1f, 0.2f, 0.3f} * s.albedo;
            const uint32_t lo = lit.Get<uint32_t>(size_t(i) * 8), hi = lit.Get<uint32_t>(size_t(i) * 8 + 4);
            ExpectClose({HalfToFloat(uint16_t(lo)), HalfToFloat(uint16_t(lo >> 16)), HalfToFloat(uint16_t(hi))}, want);
            if (HasFailure())
                return;
        }
    }
}

// Point-cache points: grid coordinates placed by the inverse of the view the
// caller lights them from, a diffuse colour and a normal of 10 bits each.
TEST_F(DeferredLightingGLTest, PointCachePointsAreLitWhereTheirGridPlacesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_renderer->m_csBuffersShader, nullptr);
    const std::vector<Scenegraph::LightDescription> lights = {
        OmniLight({0.5f, -0.5f, 3.5f}, {2.0f, 1.0f, 0.5f}, 0.5f, 4.0f), Directional()};
    for (const Scenegraph::LightDescription& light : lights)
        m_ctx.m_lightList.Add(light);
    // Gathered and recorded under the ordinary view, before it is exchanged for the grid's, so the
    // lights stay where the world places them.
    m_renderer->GatherLights(m_ctx);
    const std::vector<DeferredLight> records = {Record(lights[0]), Record(Directional())};

    // Grid space [-1, 1]^3 to x, y in [-4, 4] and z in [0, 8].
    Core::Matrix gridToWorld;
    // Scaling by 4 and moving by 4 along z takes grid z = -1 to 0 and z = 1 to 8. The offset goes
    // into row 3, as row vectors are used.
    gridToWorld.SetScaling(4.0f, 4.0f, 4.0f);
    gridToWorld.m[3][2] = 4.0f;
    Core::Matrix worldToGrid;
    Core::MatrixInverse(worldToGrid, nullptr, gridToWorld);
    // Maps -1..1 to 0..65535 and cuts off the fraction: 0 becomes 32767, which decodes to about
    // -0.000015 and not to 0. The clamp keeps positions outside the grid from wrapping round.
    const auto quantise = [](float g) { return uint32_t(std::clamp((g + 1.0f) * 0.5f, 0.0f, 1.0f) * 65535.0f); };
    const auto decode = [](uint32_t q) { return float(q) * (2.0f / 65535.0f) - 1.0f; };
    const auto pack = [](F3 v) {
        // Ten bits for each channel, cut off as well: 0.5 becomes 511, which unpacks to 0.4995.
        const auto c = [](float x) { return uint32_t(std::clamp(x, 0.0f, 1.0f) * 1023.0f); };
        return c(v.x) | (c(v.y) << 10) | (c(v.z) << 20);
    };
    const auto unpack = [](uint32_t w, int shift) { return float((w >> shift) & 1023) / 1023.0f; };

    const uint32_t points = 300;
    const PointList list = MakePoints(points);
    std::vector<uint32_t> words;
    std::vector<Surface> surfaces;
    for (const Surface& source : list.surfaces)
    {
        const uint32_t qx = quantise(source.position.x / 4.0f);
        const uint32_t qy = quantise(source.position.y / 4.0f);
        // Undoes the offset before the scale, the reverse of gridToWorld. The z range of 3 to 6
        // becomes -0.25 to 0.5, well inside the grid.
        const uint32_t qz = quantise((source.position.z - 4.0f) / 4.0f);
        const uint32_t normal = pack(source.normal * 0.5f + F3{0.5f, 0.5f, 0.5f});
        const uint32_t colour = pack(source.albedo);
        // Four words make up the 16 bytes of a point: x and y together, z, then colour and normal.
        words.insert(words.end(), {qx | (qy << 16), qz, colour, normal});
        Surface s;
        // The surface is built from the decoded words and not from the source point. The GPU sees
        // only the rounded values, and the rounding alone could exceed the tolerance of
        // ExpectClose.
        s.position = {decode(qx) * 4.0f, decode(qy) * 4.0f, decode(qz) * 4.0f + 4.0f};
        s.normal = Normalise(F3{unpack(normal, 0), unpack(normal, 10), unpack(normal, 20)} * 2.0f -
                             F3{1.0f, 1.0f, 1.0f});
        s.albedo = {unpack(colour, 0), unpack(colour, 10), unpack(colour, 20)};
        // The format has no room for specular colour or roughness, so the expected surface is
        // fully rough and without highlights.
        s.specular = {0.0f, 0.0f, 0.0f};
        s.roughness = 1.0f;
        surfaces.push_back(s);
    }
    auto gbuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(gbuffer->Create(points, 16, false, false, words.data()));
    const uint32_t countWords[4] = {points, 0, 0, 0};
    auto gcount = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(gcount->Create(4, 4, false, false, countWords));
    const std::vector<uint32_t> zeros(size_t(points) * 2, 0u);
    auto lighting = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(lighting->Create(points, 8, false, true, zeros.data()));

    const Core::Matrix view = m_ctx.m_view;
    // The point positions are placed by the inverse of the context's view, so the world-to-grid
    // matrix stands in for it during this call. UpdateViewProjection has to follow each change, or
    // the derived matrices would still belong to the other view.
    m_ctx.m_view = worldToGrid;
    m_ctx.UpdateViewProjection();
    m_renderer->GenerateLightingBuffer(lighting.Get(), m_ctx, s_manager, gbuffer.Get(), gcount.Get(), &m_layer, 1);
    m_ctx.m_view = view;
    m_ctx.UpdateViewProjection();

    ASSERT_NE(m_layer.m_tileCountBuffer, nullptr);
    EXPECT_EQ(Readback{ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get())}.Get<uint32_t>(0), 2u);
    const Readback lit{ReadBuffer(lighting->m_buffer.Get())};
    int lighted = 0;
    for (uint32_t i = 0; i < points; ++i)
    {
        SCOPED_TRACE(i);
        const F3 want = Expected(surfaces[i], lights, records);
        // Counts the expected light, not the GPU's. At least 151 of the 300 points must be
        // noticeably lit, so the comparison can't pass on black against black.
        lighted += want.x + want.y + want.z > 0.05f ? 1 : 0;
        const uint32_t lo = lit.Get<uint32_t>(size_t(i) * 8), hi = lit.Get<uint32_t>(size_t(i) * 8 + 4);
        ExpectClose({HalfToFloat(uint16_t(lo)), HalfToFloat(uint16_t(lo >> 16)), HalfToFloat(uint16_t(hi))}, want);
        if (HasFailure())
            return;
    }
    EXPECT_GT(lighted, int(points / 2));
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// A sky entry whose owner is no sky light and a shadow-list entry without a
// light node are skipped with an assertion under the renderer's name, at the
// line of that check in the path that met them: tiles or point lists.
TEST_F(DeferredLightingGLTest, MalformedLightEntriesReportTheirPathsLines)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_renderer->m_csBuffersShader, nullptr);
    BuildLayer(MakeGBuffer(16, 16, 1));
    if (HasFatalFailure())
        return;
    const uint32_t points = 256;
    const PointList list = MakePoints(points);
    auto gbuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(gbuffer->Create(points, 48, false, false, list.points.data()));
    const uint32_t countWords[4] = {points, 0, 0, 0};
    auto gcount = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(gcount->Create(4, 4, false, false, countWords));
    const std::vector<uint32_t> zeros(size_t(points) * 2, 0u);
    auto lighting = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(lighting->Create(points, 8, false, true, zeros.data()));

    Scenegraph::LightNode notASky;
    DeferredRenderer::LightEntry sky;
    sky.m_light.m_lightType = 9;
    // An ordinary light node as the owner fails the check for a sky light node, which is the first
    // of the two faults wanted.
    sky.m_light.m_owner = &notASky;
    DeferredRenderer::LightEntry shadowed;
    // Only m_lightNode is left unset, so this entry stops at the check for the node.
    shadowed.m_light.m_lightType = 1;
    shadowed.m_light.m_shadowed = 1;
    m_renderer->GatherLights(m_ctx);
    // Added after GatherLights, which rebuilds these lists and would throw the entries away.
    m_renderer->m_skyLights.Add(sky);
    m_renderer->m_shadowLights.Add(shadowed);

    struct Case
    {
        bool tiles;
        int skyLine;
        int shadowLine;
    };
    for (const Case& test : {Case{true, 2553, 2729}, Case{false, 3580, 3685}})
    {
        SCOPED_TRACE(test.tiles ? "tiles" : "point lists");
        // Created inside the loop, so each path's reports are collected on their own.
        TestSupport::ReportCapture reports;
        if (test.tiles)
            m_renderer->EvaluateLightTiles(m_ctx, s_manager, &m_layer);
        else
            m_renderer->GenerateLightingBuffer(lighting.Get(), m_ctx, s_manager, gbuffer.Get(), gcount.Get(),
                                               &m_layer, 0);
        std::vector<std::tuple<std::string, int, std::string>> asserted;
        for (const TestSupport::CapturedReport& report : reports.Take())
            if (report.severity == Core::Assert)
                asserted.emplace_back(report.file, report.line, report.condition);
        const std::vector<std::tuple<std::string, int, std::string>> want = {
            {"DeferredRenderer", test.skyLine, "light.m_node && light.m_node->IsAKindOf(SkyLightNode::m_nodeTypeId)"},
            {"DeferredRenderer", test.shadowLine, "lightNode != 0"}};
        // Compares the whole sequence: exactly these two assertions, the sky's before the shadow
        // light's. A path that reported twice, or left the entry unchecked, would fail.
        EXPECT_EQ(asserted, want);
    }
    // The sky entry points to a local node and the renderer outlives this test, so both lists are
    // emptied before the node goes.
    m_renderer->m_skyLights.Clear();
    m_renderer->m_shadowLights.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
