#include "Fwd/Fields/FieldShadowNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/HalfToFloat.h"

// Field shadows below a field root on the software rasteriser: the 2D
// columns and their blend modes, the 3D lines along each axis, the formats
// the node shades, what its submission queues and keeps, and the values it
// binds into any effect.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

std::vector<uint16_t> ShadowHalves(const std::vector<float>& values)
{
    std::vector<uint16_t> halves;
    for (float v : values)
        halves.push_back(Core::FloatToHalf(v));
    return halves;
}

class FieldShadowNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_root = std::make_unique<FieldNode>();
        m_shadow = std::make_unique<FieldShadowNode>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_root.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_shadow.get())})
            node->SetEndTime(100000);
        m_root->AddChild(m_shadow.get());
        // Paused: the frame copies the field and shades the copy only.
        m_ctx.m_timeStep = 0.0f;
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_shadow.reset();
        m_root.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    std::vector<float> ReadHalves(D3D11::Texture* texture)
    {
        std::vector<float> values;
        if (!texture)
            return values;
        const std::vector<uint8_t> bytes = Read(*texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    std::vector<float> ReadVolume(D3D11::VolumeTexture* volume)
    {
        std::vector<float> values;
        if (!volume)
            return values;
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }

    // A 2D RGBA root of the size whose colour field holds `rgba`, stepped
    // once more so the copy is shaded.
    void Run2D(uint32_t width, uint32_t height, const std::vector<float>& rgba)
    {
        m_root->m_gridWidth = int32_t(width);
        m_root->m_gridHeight = int32_t(height);
        m_root->UpdateField(m_ctx, nullptr);
        ASSERT_TRUE(m_root->m_colourTarget2D);
        const std::vector<uint16_t> halves = ShadowHalves(rgba);
        m_context->UpdateSubresource(m_root->m_colourTarget2D->m_texture->m_texture.Get(), 0, nullptr, halves.data(),
                                     width * 8, 0);
        m_root->UpdateField(m_ctx, nullptr);
    }

    // A 3D root of the size and mode whose colour volume holds `cells`.
    void Run3D(uint32_t w, uint32_t h, uint32_t d, int32_t mode, const std::vector<float>& cells,
               uint32_t channels)
    {
        m_root->m_gridWidth = int32_t(w);
        m_root->m_gridHeight = int32_t(h);
        m_root->m_gridDepth = int32_t(d);
        m_root->m_densityFieldMode = mode;
        m_root->UpdateField(m_ctx, nullptr);
        ASSERT_TRUE(m_root->m_colourVolume);
        const std::vector<uint16_t> halves = ShadowHalves(cells);
        m_context->UpdateSubresource(m_root->m_colourVolume->m_texture.Get(), 0, nullptr, halves.data(),
                                     w * channels * 2, w * h * channels * 2);
        m_root->UpdateField(m_ctx, nullptr);
    }

    std::unique_ptr<FieldNode> m_root;
    std::unique_ptr<FieldShadowNode> m_shadow;
    RenderContext m_ctx;
};

// A 1 x 4 column with alphas 0, 0, 1, 0 from the top: the cells above the
// dense one are dark, it and the cell below it lit. Scatter 10 passes
// nothing on, so only the cell just above is dark.
TEST_F(FieldShadowNodeGLTest, A2DColumnShadowsTheCellsAboveItsDenseCell)
{
    if (NoDevice())
        GTEST_SKIP();
    m_shadow->m_shadowDensity.m_currentValue = 1.0f;
    struct Case
    {
        float scatter;
        float light[4];
    };
    for (const Case& c : {Case{0.0f, {0, 0, 1, 1}}, Case{10.0f, {1, 0, 1, 1}}})
    {
        SCOPED_TRACE(c.scatter);
        m_shadow->m_scatterAmount.m_currentValue = c.scatter;
        Run2D(1, 4, {0.3f, 0.3f, 0.3f, 0.0f, 0.3f, 0.3f, 0.3f, 0.0f, 0.3f, 0.3f, 0.3f, 1.0f, 0.3f, 0.3f, 0.3f, 0.0f});
        const std::vector<float> out = ReadHalves(m_root->GetOutputTexture());
        ASSERT_EQ(out.size(), 16u);
        for (int row = 0; row < 4; ++row)
        {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(out[row * 4 + ch], c.light[row]) << "row " << row;
            EXPECT_EQ(out[row * 4 + 3], row == 2 ? 1.0f : 0.0f) << "alpha kept, row " << row;
        }
        EXPECT_EQ(m_shadow->GetShadowVolume(), nullptr);
    }
}

// The five modes on a cell under half a shadow (light 0.5), blend 0.5.
TEST_F(FieldShadowNodeGLTest, The2DBlendModesMixTheColourWithTheLight)
{
    if (NoDevice())
        GTEST_SKIP();
    m_shadow->m_shadowDensity.m_currentValue = 1.0f;
    m_shadow->m_scatterAmount.m_currentValue = 0.0f;
    m_shadow->m_blendAmount.m_currentValue = 0.5f;
    struct Case
    {
        int32_t mode;
        float want[3];
    };
    const Case cases[] = {
        {0, {0.5f, 0.5f, 0.5f}},   {1, {0.35f, 0.45f, 0.55f}}, {2, {0.45f, 0.65f, 0.85f}},
        {3, {0.0f, 0.15f, 0.35f}}, {4, {0.15f, 0.3f, 0.45f}},  {7, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_shadow->m_blendMode = c.mode;
        Run2D(1, 2, {0.2f, 0.4f, 0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 0.5f});
        const std::vector<float> out = ReadHalves(m_root->GetOutputTexture());
        ASSERT_EQ(out.size(), 8u);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[ch], c.want[ch], 2e-3f) << "channel " << ch;
        EXPECT_NEAR(out[3], 0.8f, 1e-3f);
    }
}

// A uniform density field of 32 x 64 x 16: every line along the light axis
// is walked, the shadow of a cell being the number of cells before it; the
// copy leaves as an RGBA colour field of exp(-shadow x density).
TEST_F(FieldShadowNodeGLTest, A3DDensityFieldIsShadowedAlongEveryLineOfItsLightAxis)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 32, h = 64, d = 16;
    m_shadow->m_shadowDensity.m_currentValue = 0.05f;
    m_shadow->m_scatterAmount.m_currentValue = 0.0f;
    struct Case
    {
        int32_t direction;
        const char* walk;
    };
    for (const Case& c : {Case{FieldShadowNode::kPlusX, "x up"}, Case{FieldShadowNode::kMinusY, "y down"},
                          Case{FieldShadowNode::kPlusZ, "z up"}})
    {
        SCOPED_TRACE(c.walk);
        m_shadow->m_lightDirection = c.direction;
        Run3D(w, h, d, FieldNode::kDensities, std::vector<float>(size_t(w) * h * d, 1.0f), 1);
        ASSERT_NE(m_root->m_outputVolume.Get(), nullptr);
        EXPECT_EQ(m_root->m_outputVolume->m_desc.format, Format::R16G16B16A16_Float);
        const std::vector<float> out = ReadVolume(m_root->m_outputVolume.Get());
        ASSERT_EQ(out.size(), size_t(w) * h * d * 4);
        int wrong = 0;
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const float before = c.direction == FieldShadowNode::kPlusX   ? float(x)
                                         : c.direction == FieldShadowNode::kPlusZ ? float(z)
                                                                                  : float(h - 1 - y);
                    const float want = std::exp(-before * 0.05f);
                    const float* cell = &out[((size_t(z) * h + y) * w + x) * 4];
                    if (std::fabs(cell[0] - want) > 3e-3f || std::fabs(cell[2] - want) > 3e-3f || cell[3] != 1.0f)
                        ++wrong;
                }
        EXPECT_EQ(wrong, 0);
        // The renderer and the layer read this frame's shadow volume.
        ASSERT_NE(m_shadow->GetShadowVolume(), nullptr);
        EXPECT_EQ(m_shadow->GetShadowVolume()->m_desc.format, Format::R16_Float);
    }
}

// The groups of one accumulation: 8 x 8 lines a group over the two axes
// across the light.
TEST_F(FieldShadowNodeGLTest, AccumulationGroupsCoverTheTwoAxesAcrossTheLight)
{
    struct Case
    {
        int32_t axis;
        uint32_t x, y;
    };
    for (const Case& c : {Case{0, 8, 2}, Case{1, 4, 2}, Case{2, 4, 8}})
    {
        uint32_t groups[3] = {};
        FieldShadowNode::LineGroups(32, 64, 16, c.axis, groups);
        EXPECT_EQ(groups[0], c.x) << c.axis;
        EXPECT_EQ(groups[1], c.y) << c.axis;
        EXPECT_EQ(groups[2], 1u) << c.axis;
    }
}

// Colour fields keep their format and shade by the tint's first channel;
// formats the node has no technique for pass unshaded.
TEST_F(FieldShadowNodeGLTest, A3DColourFieldIsShadedAndOtherFormatsPassUnchanged)
{
    if (NoDevice())
        GTEST_SKIP();
    m_shadow->m_shadowDensity.m_currentValue = 1.0f;
    m_shadow->m_scatterAmount.m_currentValue = 0.0f;
    m_shadow->m_lightDirection = FieldShadowNode::kPlusX;
    m_shadow->m_blendMode = 4; // multiply
    // Two cells along x: the second lies behind an alpha of 0.5.
    Run3D(2, 1, 2, FieldNode::kColours, {0.4f, 0.6f, 0.8f, 0.5f, 0.4f, 0.6f, 0.8f, 1.0f,
                                         0.4f, 0.6f, 0.8f, 0.5f, 0.4f, 0.6f, 0.8f, 1.0f}, 4);
    ASSERT_NE(m_root->m_outputVolume.Get(), nullptr);
    EXPECT_EQ(m_root->m_outputVolume->m_desc.format, Format::R16G16B16A16_Float);
    const std::vector<float> out = ReadVolume(m_root->m_outputVolume.Get());
    ASSERT_EQ(out.size(), 16u);
    const float l = std::exp(-0.5f);
    for (int cell = 0; cell < 4; ++cell)
    {
        const float light = (cell % 2) ? l : 1.0f;
        EXPECT_NEAR(out[cell * 4 + 0], 0.4f * light, 2e-3f) << cell;
        EXPECT_NEAR(out[cell * 4 + 2], 0.8f * light, 2e-3f) << cell;
        EXPECT_NEAR(out[cell * 4 + 3], (cell % 2) ? 1.0f : 0.5f, 1e-3f) << cell;
    }

    D3D11::VolumeTextureLease odd =
        RenderCache()->LeaseVolumeTexture(4, 4, 4, Format::R32G32B32A32_Float, Format::R32G32B32A32_Float, 1, false);
    ASSERT_TRUE(odd);
    D3D11::VolumeTexture* const before = odd.Get();
    D3D11::VolumeTextureLease velocity;
    m_shadow->Affect3D(m_ctx, odd, velocity, false);
    EXPECT_EQ(odd.Get(), before);
}

// The shadow volume lives for one frame; the lighting job is queued, and
// the layer listed once, only with "Apply To Solid Objects".
TEST_F(FieldShadowNodeGLTest, SubmissionDropsTheShadowVolumeAndQueuesTheApplyJobOnlyWhenAsked)
{
    if (NoDevice())
        GTEST_SKIP();
    Run3D(4, 4, 4, FieldNode::kDensities, std::vector<float>(64, 0.5f), 1);
    ASSERT_NE(m_shadow->GetShadowVolume(), nullptr);
    RenderManager manager;
    manager.ResetFrame();
    RenderLayer layer;
    m_ctx.m_currentRenderLayer = &layer;
    m_shadow->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(m_shadow->GetShadowVolume(), nullptr);
    EXPECT_EQ(manager.m_lightingJobs.GetCount(), 0);

    m_shadow->m_applyToSolidObjects = 1;
    m_shadow->SubmitRenderJobs(m_ctx, &manager);
    m_shadow->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_lightingJobs.GetCount(), 1);
    EXPECT_EQ(manager.m_lightingJobs[0], m_shadow->m_applyJob.Get());
    EXPECT_EQ(m_shadow->m_applyJob->GetOrder(), 25000);
    EXPECT_EQ(m_shadow->m_applyJob->m_node, static_cast<Scenegraph::BaseNode*>(m_shadow.get()));
    ASSERT_EQ(m_shadow->m_applyJob->m_layers.GetCount(), 1);
    EXPECT_EQ(m_shadow->m_applyJob->m_layers[0], &layer);
    manager.ResetFrame();
    m_ctx.m_currentRenderLayer = nullptr;
}

// What the shadow parameters come to in an effect that reads them: the
// tint inverted with blue twice, the scatter factor clamped.
TEST_F(FieldShadowNodeGLTest, TheShadowParametersReachAnyEffectThatDeclaresThem)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string text =
        "float4 TintColour : TINTCOLOUR;\n"
        "float ScatterAmount : SCATTERAMOUNT;\n"
        "float ShadowDensity : SHADOWDENSITY;\n"
        "RWTexture2D<float4> Probe : RWSHADOWPROBE;\n"
        "[numthreads(1, 1, 1)] void CS() { Probe[uint2(0, 0)] = TintColour;\n"
        "  Probe[uint2(1, 0)] = float4(ScatterAmount, ShadowDensity, 0, 0); }\n"
        "technique11 Probe { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    Core::Ref<BaseShader> probe = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude includes;
    ASSERT_TRUE(probe->CreateFromMemory("ShadowProbe", text.c_str(), text.size(), &includes, nullptr, 0))
        << probe->GetLastError();
    D3D11::TextureLease out = RenderCache()->LeaseTexture(2, 1, Format::R32G32B32A32_Float,
                                                          Format::R32G32B32A32_Float, 1, true,
                                                          Format::R32G32B32A32_Float);
    ASSERT_TRUE(out);
    m_shadow->m_tintColour[0] = 0.25f;
    m_shadow->m_tintColour[1] = 0.5f;
    m_shadow->m_tintColour[2] = 0.125f;
    m_shadow->m_tintColour[3] = 0.9f;
    m_shadow->m_shadowDensity.m_currentValue = 3.0f;
    struct Case
    {
        float scatter, factor;
    };
    for (const Case& c : {Case{-1.0f, 1.0f}, Case{0.2f, 0.98f}, Case{10.0f, 0.0f}, Case{25.0f, 0.0f}})
    {
        SCOPED_TRACE(c.scatter);
        m_shadow->m_scatterAmount.m_currentValue = c.scatter;
        m_shadow->BindShadowParameters(m_ctx, probe.Get());
        probe->SetWritable("RWSHADOWPROBE", out.Get());
        ASSERT_TRUE(SelectTechnique(*probe, "Probe"));
        probe->Dispatch(m_ctx, 1, 1, 1);
        probe->SetWritable("RWSHADOWPROBE", static_cast<D3D11::Texture*>(nullptr));
        const std::vector<uint8_t> bytes = Read(*out);
        ASSERT_EQ(bytes.size(), 32u);
        float v[8];
        std::memcpy(v, bytes.data(), sizeof(v));
        EXPECT_FLOAT_EQ(v[0], 0.75f);
        EXPECT_FLOAT_EQ(v[1], 0.5f);
        EXPECT_FLOAT_EQ(v[2], 0.875f);
        EXPECT_FLOAT_EQ(v[3], 0.875f);
        EXPECT_NEAR(v[4], c.factor, 1e-6f);
        EXPECT_FLOAT_EQ(v[5], 3.0f);
    }
}


// "Apply To Solid Objects" on the tile lists of a deferred layer of four
// samples a pixel: every lit sample, and only once, is darkened by the
// shadow at its world position in the node's box (x spans -2..2, the
// shadow rising by one a cell along +x); samples beyond the box take the
// shadow of its nearest edge; empty samples keep their light.
TEST_F(FieldShadowNodeGLTest, TheApplyJobDarkensEachLitSampleOfTheLayerByTheShadowAtItsPosition)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    DeferredRenderer* renderer = manager.GetDeferredRenderer();
    ASSERT_TRUE(renderer->EnsureResources());
    Core::Ref<BaseShader> fill = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(fill->CreateFromMemory("ShadowLayerFill.fx", Fwd::Test::kGBufferFillEffect,
                                       std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
        << fill->GetLastError();
    m_ctx.m_renderManager = &manager;
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_projection = Fwd::Test::Projection();
    m_ctx.UpdateViewProjection();
    RenderLayer layer;
    layer.m_deferred = true;
    manager.ResetFrame();
    manager.m_renderLayers.Add(&layer);

    constexpr uint32_t n = 8;
    m_shadow->m_applyToSolidObjects = 1;
    m_shadow->m_lightDirection = FieldShadowNode::kPlusX;
    m_shadow->m_scatterAmount.m_currentValue = 0.0f;
    m_shadow->m_shadowDensity.m_currentValue = 0.1f;
    m_shadow->m_worldMatrix.SetScaling(2.0f, 10.0f, 10.0f);
    m_shadow->m_worldMatrix.m[3][2] = 5.0f;
    m_ctx.m_currentRenderLayer = &layer;
    // The traversal first, then the field's step, then the lighting.
    m_shadow->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_lightingJobs.GetCount(), 1);
    Run3D(n, n, n, FieldNode::kDensities, std::vector<float>(n * n * n, 1.0f), 1);
    ASSERT_NE(m_shadow->GetShadowVolume(), nullptr);

    const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(16, 16, 4);
    ASSERT_TRUE(Fwd::Test::FillGBuffer(g, layer, *fill, *m_renderDevice));
    renderer->GenerateTileMSAAList(m_ctx, &layer);
    ASSERT_NE(layer.m_lightingMsaaBuffer, nullptr);
    // Every sample starts with a light of 1 in all four halves.
    layer.m_lightingMsaaBuffer->ClearUAVUint(0x3C003C00u);
    // The lighting stage calls each listed job for the layer once its lights
    // are in.
    for (LightingRenderJob* job : manager.m_lightingJobs)
        if (job->AppliesToLayer(&layer))
            job->ApplyLighting(m_ctx, &manager, &layer);

    auto readBuffer = [&](D3D11::StructuredBuffer* buffer) {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer->m_buffer.Get());
    };
    const std::vector<uint8_t> count = Platform::Gpu::Test::ReadBuffer(m_device, m_context,
                                                                        layer.m_tileCountBuffer->m_buffer.Get());
    const std::vector<uint8_t> tiles = readBuffer(layer.m_tileInfoBuffer);
    const std::vector<uint8_t> samples = readBuffer(layer.m_tileMsaaCounts);
    const std::vector<uint8_t> lighting = readBuffer(layer.m_lightingMsaaBuffer);
    uint32_t listed = 0;
    std::memcpy(&listed, count.data(), 4);
    ASSERT_GT(listed, 0u);
    int inside = 0, beyond = 0, checked = 0, wrong = 0;
    for (uint32_t t = 0; t < listed; ++t)
    {
        DeferredRenderer::DeferredTileInfo tile;
        std::memcpy(&tile, tiles.data() + size_t(t) * sizeof(tile), sizeof(tile));
        for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
        {
            const uint32_t index = tile.m_samplesOffset + j;
            uint32_t packed, lo, hi;
            std::memcpy(&packed, samples.data() + size_t(index) * 4, 4);
            std::memcpy(&lo, lighting.data() + size_t(index) * 8, 4);
            std::memcpy(&hi, lighting.data() + size_t(index) * 8 + 4, 4);
            const uint32_t x = tile.m_tilePixelPosition[0] + (packed & 63u) % 8;
            const uint32_t y = tile.m_tilePixelPosition[1] + (packed & 63u) / 8;
            const uint32_t sample = (packed >> 8) & 15u;
            const float depth = g.At(x, y, sample)[12];
            float want = 1.0f;
            if (depth < 1.0f)
            {
                const float u = (float(x) + 0.5f) / float(g.width), v = (float(y) + 0.5f) / float(g.height);
                const float clip[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, depth, 1.0f};
                const Core::Matrix& inverse = m_ctx.m_inverseViewProjection;
                float world[4];
                for (int c = 0; c < 4; ++c)
                    world[c] = clip[0] * inverse.m[0][c] + clip[1] * inverse.m[1][c] +
                               clip[2] * inverse.m[2][c] + clip[3] * inverse.m[3][c];
                const float local = world[0] / world[3] / 2.0f;
                (std::fabs(local) < 1.0f ? inside : beyond)++;
                const float shadow = std::clamp((local * 0.5f + 0.5f) * float(n) - 0.5f, 0.0f, float(n - 1));
                want = std::exp(-shadow * 0.1f);
            }
            const float got[4] = {HalvenmarkResource::HalfToFloat(uint16_t(lo)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(lo >> 16)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(hi)),
                                  HalvenmarkResource::HalfToFloat(uint16_t(hi >> 16))};
            ++checked;
            if (std::fabs(got[0] - want) > 3e-3f || std::fabs(got[1] - want) > 3e-3f ||
                std::fabs(got[2] - want) > 3e-3f || got[3] != 1.0f)
            {
                if (++wrong <= 5)
                    ADD_FAILURE() << "sample " << index << " at " << x << ", " << y << " is " << got[0]
                                  << ", want " << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 0);
    EXPECT_GT(inside, 0);
    EXPECT_GT(beyond, 0);

    manager.m_lightingJobs.Clear();
    manager.m_renderLayers.Clear();
    m_ctx.m_currentRenderLayer = nullptr;
    m_ctx.m_renderManager = nullptr;
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}

} // namespace
} // namespace Halvenmark::Fwd
