#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

// The volume generator on the software rasteriser, over a graph of one
// sphere of radius 0.5 in the box -1..1 at 4 cells a side (64 voxels): the
// three density levels against the field computed here, the border rule,
// the shadow slots its lights fill, the values it binds, the passes a
// hidden volume skips and the grid it refuses.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kCells = 4;
constexpr uint32_t kLayerSize = 32;
constexpr float kAlphaScale = 20.0f;

float Saturate(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// The sphere's distance at the centre of cell i of a grid of n cells a side.
float SphereDistance(uint32_t x, uint32_t y, uint32_t z, uint32_t n, float radius)
{
    auto centre = [n](uint32_t i) { return (float(i) + 0.5f) / float(n) * 2.0f - 1.0f; };
    const float px = centre(x), py = centre(y), pz = centre(z);
    return std::sqrt(px * px + py * py + pz * pz) - radius;
}

// How a level classifies a cell, and the value it stores; `ambiguous` when
// the distance lies so near a threshold that rounding may go either way.
struct Classified
{
    bool listed = false;
    bool ambiguous = false;
    float value = 0.0f;
};

Classified Classify(float d, float r, bool border, float full, float empty)
{
    auto alpha = [](float x) { return Saturate(-x * kAlphaScale); };
    const float a0 = alpha(d - r), a1 = alpha(d + r);
    Classified c;
    const bool isFull = std::min(a0, a1) > full && !border;
    const bool isEmpty = std::max(a0, a1) < empty;
    c.listed = !(isFull || isEmpty);
    c.value = c.listed ? std::clamp((a0 + a1) * 0.5f, 0.01f, 0.99f) : (d < 0.0f ? 1.0f : 0.0f);
    const float margin = 2e-3f;
    c.ambiguous = std::fabs(d - r) < margin || std::fabs(d + r) < margin ||
                  std::fabs(-(d - r) * kAlphaScale - 1.0f) < margin * kAlphaScale ||
                  std::fabs(-(d + r) * kAlphaScale - 1.0f) < margin * kAlphaScale;
    return c;
}

bool OnBorder(uint32_t x, uint32_t y, uint32_t z, uint32_t n)
{
    return x == 0 || y == 0 || z == 0 || x + 1 == n || y + 1 == n || z + 1 == n;
}

class MeshingVolumetricGeneratorNodeGLTest : public Test::SphereRootGLTest<MeshingVolumetricGeneratorNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_gridCells[0] = m_node->m_gridCells[1] = m_node->m_gridCells[2] = kCells;
        m_node->m_depthAlphaScale.m_currentValue = kAlphaScale;
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        if (m_node)
            m_node->m_lightsInput.ClearNodes();
        ReleaseRoot();
        m_layer.ReleaseTargets();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void SubmitFrame()
    {
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(&m_layer);
        m_manager->GetOrCreateRenderPass(1);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    // A frame's generation and release, as the frame runs them.
    void Frame()
    {
        SubmitFrame();
        m_node->GenerateVolume(m_ctx);
        m_node->m_postRender->Execute(m_ctx, m_manager.get());
    }

    // A volume's mip as floats (half or unorm bytes).
    std::vector<float> ReadMip(D3D11::VolumeTexture& volume, uint32_t mip, bool half)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), mip);
        std::vector<float> values;
        if (half)
        {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            {
                uint16_t h;
                std::memcpy(&h, &bytes[i], 2);
                values.push_back(HalvenmarkResource::HalfToFloat(h));
            }
        }
        else
        {
            for (uint8_t b : bytes)
                values.push_back(float(b) / 255.0f);
        }
        return values;
    }

    std::vector<uint32_t> DispatchArguments()
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                           m_node->GetDispatchArguments()->GetArgumentBuffer());
    }

    uint32_t ListedCount()
    {
        const std::vector<uint32_t> words =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_node->GetCountCopy()->m_buffer.Get());
        return words.empty() ? 0u : words[0];
    }

    BaseShader* Compiled() { return m_node->m_generatedShader.GetCompiledShader(); }

    void LinkLight(Scenegraph::LightNode& light)
    {
        m_node->m_lightsInput.AddNode(&light);
    }

    void AddRecord(Scenegraph::BaseNode* owner, float red)
    {
        Scenegraph::LightDescription record;
        record.m_owner = owner;
        record.m_colour[0] = red;
        record.m_colour[1] = 0.5f;
        record.m_colour[2] = 0.25f;
        record.m_colour[3] = 1.0f;
        m_ctx.m_lightList.Add(record);
    }

    RenderLayer m_layer;
};

// The pre-render job runs before the frame and the release ends the main
// pass; a second submission queues nothing more.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, JobsGoBeforeTheFrameAndAfterTheMainPass)
{
    if (NoDevice())
        GTEST_SKIP();
    SubmitFrame();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
    RenderPass* main = m_manager->FindRenderPass(1);
    ASSERT_EQ(main->m_postJobs.GetCount(), 1);
    EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
    EXPECT_NE(Compiled(), nullptr);
    EXPECT_NE(m_node->GetRenderShader(), nullptr);
}

// Mip 4 holds the base cells, mip 2 the children of the listed base cells
// and mip 0 the voxels of the listed children, each as the level's rule
// gives it for the sphere; uniform cells hold exactly 0 or 1, refined ones
// 0.01 .. 0.99.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, DensityMipsHoldTheThreeLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    D3D11::VolumeTexture* density = m_node->GetDensityVolume();
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(density->m_desc.width, 64u);
    EXPECT_EQ(density->m_desc.mipLevels, 5u);

    // Level 0: 4 cells a side, radius |(0.3, 0.3, 0.3)|.
    const std::vector<float> mip4 = ReadMip(*density, 4, true);
    ASSERT_EQ(mip4.size(), 64u);
    const float r0 = std::sqrt(3.0f) * 0.3f;
    std::vector<bool> listedBase(64);
    uint32_t baseListed = 0;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const size_t i = (z * 4 + y) * 4 + x;
                const Classified c =
                    Classify(SphereDistance(x, y, z, 4, 0.5f), r0, OnBorder(x, y, z, 4), 0.99995f, 0.00005f);
                ASSERT_FALSE(c.ambiguous);
                SCOPED_TRACE(testing::Message() << "base cell " << x << "," << y << "," << z);
                EXPECT_NEAR(mip4[i], c.value, 2e-3f);
                if (c.listed)
                    EXPECT_TRUE(mip4[i] >= 0.0099f && mip4[i] <= 0.9901f);
                else
                    EXPECT_TRUE(mip4[i] == 0.0f || mip4[i] == 1.0f);
                listedBase[i] = c.listed;
                baseListed += c.listed ? 1 : 0;
            }
    EXPECT_GT(baseListed, 0u);

    // Level 1: 16 a side, radius |(0.075, 0.075, 0.075)|; children of
    // unlisted base cells are never written and hold the cleared 0.
    const std::vector<float> mip2 = ReadMip(*density, 2, true);
    ASSERT_EQ(mip2.size(), 16u * 16u * 16u);
    const float r1 = std::sqrt(3.0f) * 0.075f;
    uint32_t surelyListed = 0, maybeListed = 0;
    std::vector<int> listedChild(16 * 16 * 16, 0);
    for (uint32_t z = 0; z < 16; ++z)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                const size_t i = (z * 16 + y) * 16 + x;
                const size_t parent = ((z / 4) * 4 + y / 4) * 4 + x / 4;
                if (!listedBase[parent])
                {
                    EXPECT_EQ(mip2[i], 0.0f);
                    continue;
                }
                const Classified c =
                    Classify(SphereDistance(x, y, z, 16, 0.5f), r1, OnBorder(x, y, z, 16), 0.9999f, 0.00001f);
                maybeListed += c.listed || c.ambiguous ? 1 : 0;
                if (c.ambiguous)
                    continue;
                surelyListed += c.listed ? 1 : 0;
                listedChild[i] = c.listed ? 1 : -1;
                SCOPED_TRACE(testing::Message() << "child " << x << "," << y << "," << z);
                EXPECT_NEAR(mip2[i], c.value, 2e-3f);
            }
    // The level-1 list the level-2 pass was dispatched for.
    const uint32_t listed = ListedCount();
    EXPECT_GE(listed, surelyListed);
    EXPECT_LE(listed, maybeListed);
    const std::vector<uint32_t> args = DispatchArguments();
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], listed);
    EXPECT_EQ(args[1], 1u);

    // Level 2: every voxel of a surely listed child holds alpha(d).
    const std::vector<float> mip0 = ReadMip(*density, 0, true);
    ASSERT_EQ(mip0.size(), 64u * 64u * 64u);
    uint32_t checked = 0;
    for (uint32_t z = 0; z < 64; ++z)
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
            {
                if (listedChild[((z / 4) * 16 + y / 4) * 16 + x / 4] != 1)
                    continue;
                const float expected = Saturate(-SphereDistance(x, y, z, 64, 0.5f) * kAlphaScale);
                ASSERT_NEAR(mip0[(size_t(z) * 64 + y) * 64 + x], expected, 3e-3f)
                    << "voxel " << x << "," << y << "," << z;
                ++checked;
            }
    EXPECT_GT(checked, 0u);
}

// A sphere of radius 3 fills the box: the inner base cells are uniform (1)
// but the border cells are refined (0.99) so that the cut at the box is
// sampled finely. Moved out of the box the sphere leaves every cell
// uniform and empty, and no child is listed.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, BorderCellsAreRefinedUnlessFullyOutside)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float offset;
        float inner;
        float border;
    };
    for (const Case& c : {Case{"filling", 0.0f, 1.0f, 0.99f}, Case{"outside", 10.0f, 0.0f, 0.0f}})
    {
        SCOPED_TRACE(c.name);
        Core::MatrixScaling(m_sphere->m_worldMatrix, 3.0f, 3.0f, 3.0f);
        m_sphere->m_worldMatrix.m[3][0] = c.offset;
        Frame();
        ASSERT_NE(m_node->GetDensityVolume(), nullptr);
        const std::vector<float> mip4 = ReadMip(*m_node->GetDensityVolume(), 4, true);
        ASSERT_EQ(mip4.size(), 64u);
        for (uint32_t z = 0; z < 4; ++z)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    const float expected = OnBorder(x, y, z, 4) ? c.border : c.inner;
                    EXPECT_NEAR(mip4[(z * 4 + y) * 4 + x], expected, 1e-3f) << x << "," << y << "," << z;
                }
        if (c.offset != 0.0f)
        {
            EXPECT_EQ(ListedCount(), 0u);
        }
    }
}

// "Depth Alpha Scale" of 0.001 or less binds 0.001; "Shadow Scatter"
// gives the decay 1 - scatter / 10 within 0.001 .. 1.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, AlphaScaleAndShadowDecayAreBoundInRange)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode light;
    LinkLight(light);
    AddRecord(&light, 1.0f);
    struct Case
    {
        float depthAlphaScale;
        float alphaScale;
        float scatter;
        float decay;
    };
    for (const Case& c : {Case{0.0f, 0.001f, 20.0f, 0.001f}, Case{7.0f, 7.0f, -1.0f, 1.0f},
                          Case{-2.0f, 0.001f, 0.3f, 0.97f}})
    {
        SCOPED_TRACE(c.depthAlphaScale);
        m_node->m_depthAlphaScale.m_currentValue = c.depthAlphaScale;
        m_node->m_shadowScatter.m_currentValue = c.scatter;
        Frame();
        ASSERT_NE(Compiled(), nullptr);
        EXPECT_FLOAT_EQ(Fwd::Test::ReadParam<float>(*Compiled(), "ALPHADISTANCESCALE"), c.alphaScale);
        EXPECT_FLOAT_EQ(Fwd::Test::ReadParam<float>(*m_node->GetRenderShader(), "SHADOWDECAY"), c.decay);
    }
}

// Two linked lights with five records between them, interleaved in the
// list with one of an unlinked light: the slots take the first linked
// light's three, then the second's first; the fifth is dropped. With any
// slot the base colour is 0.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, TheFirstFourLinkedLightRecordsCastShadows)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode first, second, unlinked;
    LinkLight(first);
    LinkLight(second);
    AddRecord(&second, 0.1f);
    AddRecord(&first, 0.2f);
    AddRecord(&unlinked, 0.3f);
    AddRecord(&second, 0.4f);
    AddRecord(&first, 0.5f);
    AddRecord(&first, 0.6f);
    Frame();
    EXPECT_EQ(m_node->GetUsedShadowSlots(), 4);
    BaseShader& render = *m_node->GetRenderShader();
    const float reds[4] = {0.2f, 0.5f, 0.6f, 0.1f};
    const char* colours[4] = {"ACCUMULATEDSHADOWCOLOUR0", "ACCUMULATEDSHADOWCOLOUR1", "ACCUMULATEDSHADOWCOLOUR2",
                              "ACCUMULATEDSHADOWCOLOUR3"};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const Core::Vector4 colour = Fwd::Test::ReadParam<Core::Vector4>(render, colours[k]);
        EXPECT_FLOAT_EQ(colour.x, reds[k]);
        EXPECT_FLOAT_EQ(colour.y, 0.5f);
    }
    const Core::Vector4 base = Fwd::Test::ReadParam<Core::Vector4>(render, "LIGHTINGBASECOLOUR");
    EXPECT_EQ(base.x, 0.0f);
    EXPECT_EQ(base.w, 0.0f);
}

// Without a light the lit volume is the base colour white with the
// density as alpha: a corner cell is clear, the inner cells half dense.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, WithoutLightsTheLitVolumeIsWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    EXPECT_EQ(m_node->GetUsedShadowSlots(), 0);
    const Core::Vector4 base = Fwd::Test::ReadParam<Core::Vector4>(*m_node->GetRenderShader(), "LIGHTINGBASECOLOUR");
    EXPECT_EQ(base.x, 1.0f);
    EXPECT_EQ(base.y, 1.0f);
    EXPECT_EQ(base.z, 1.0f);
    EXPECT_EQ(base.w, 1.0f);
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);
    const std::vector<float> lit = ReadMip(*m_node->GetShadowVolume(), 4, false);
    const std::vector<float> density = ReadMip(*m_node->GetDensityVolume(), 4, true);
    ASSERT_EQ(lit.size(), 4u * 64u);
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(lit[4 * i], 1.0f);
        EXPECT_EQ(lit[4 * i + 1], 1.0f);
        EXPECT_EQ(lit[4 * i + 2], 1.0f);
        EXPECT_NEAR(lit[4 * i + 3], density[i], 1.0f / 255.0f + 1e-3f);
    }
}

// A light along +z behind the sphere (its records shine along the light's
// z): the lit volume in front of the sphere (high z) is darker than the
// side the light reaches first.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, TheSphereShadowsWhatLiesBeyondIt)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode light;
    LinkLight(light);
    Scenegraph::LightDescription record;
    record.m_owner = &light;
    record.m_colour[0] = record.m_colour[1] = record.m_colour[2] = record.m_colour[3] = 1.0f;
    m_ctx.m_lightList.Add(record);
    m_node->m_shadowAbsorb.m_currentValue = 8.0f;
    m_node->m_shadowTintColour = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    Frame();
    ASSERT_EQ(m_node->GetUsedShadowSlots(), 1);
    ASSERT_NE(m_node->GetShadowVolume(), nullptr);
    const std::vector<float> lit = ReadMip(*m_node->GetShadowVolume(), 2, false);
    ASSERT_EQ(lit.size(), 4u * 16u * 16u * 16u);
    auto red = [&](uint32_t x, uint32_t y, uint32_t z) { return lit[4 * ((size_t(z) * 16 + y) * 16 + x)]; };
    // Children of listed base cells on the axis through the sphere's centre,
    // before and beyond it.
    EXPECT_GT(red(8, 8, 5), red(8, 8, 11) + 0.2f);
}

// "Visible" below 0.001 draws nothing in the passes 0, 1, 3, -6 and -5,
// though the volume is generated; it draws in another pass, and in every
// pass when visible.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, AHiddenVolumeIsGeneratedButNotDrawnInTheOrdinaryPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f, 1.0f, 0.5f, 20.0f);
    m_ctx.UpdateViewProjection();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -5.0f);
    struct Case
    {
        float visible;
        int32_t pass;
        bool drawn;
    };
    const Case cases[] = {{0.0f, 0, false}, {0.0f, 1, false}, {0.0f, 3, false}, {0.0f, -6, false},
                          {0.0f, -5, false}, {0.0f, 2, true},  {0.0009f, 1, false}, {1.0f, 1, true},
                          {1.0f, -5, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible << " pass " << c.pass);
        m_node->m_visible.m_currentValue = c.visible;
        Frame();
        ASSERT_NE(m_node->GetDensityVolume(), nullptr);
        // The frame's start lets the layer's targets go.
        if (!m_layer.m_compositionBuffer)
            m_layer.AllocateTarget(m_layer.m_compositionBuffer, kLayerSize, kLayerSize, Format::R8G8B8A8_Unorm, 1,
                                   nullptr);
        if (!m_layer.m_depthStencil)
            m_layer.AllocateDepth(m_layer.m_depthStencil, kLayerSize, kLayerSize, 4, nullptr);
        ASSERT_TRUE(m_layer.m_compositionBuffer);
        ASSERT_TRUE(m_layer.m_depthStencil);
        m_layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        RenderLayer::ClearDepth(m_layer.m_depthStencil.Get());
        EXPECT_FALSE(MeshingVolumetricGeneratorNode::DrawVolumeCallback(m_node.get(), nullptr, m_ctx, m_manager.get(),
                                                                         c.pass, nullptr));
        const std::vector<uint8_t> pixels = Read(*m_layer.m_compositionBuffer->m_texture);
        const uint8_t* centre = &pixels[4 * (size_t(kLayerSize / 2) * kLayerSize + kLayerSize / 2)];
        const uint8_t* corner = &pixels[4 * (size_t(1) * kLayerSize + 1)];
        EXPECT_EQ(corner[3], 0);
        if (c.drawn)
            EXPECT_GT(centre[3], 100);
        else
            EXPECT_EQ(centre[3], 0);
    }
}

// A grid past what the device makes is refused before the last volume goes
// back: the last volume stays, the refusal is reported once over two
// frames, and a fitting grid generates again.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, AnOversizedGridKeepsTheLastVolumeAndIsReportedOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    D3D11::VolumeTexture* last = m_node->GetDensityVolume();
    ASSERT_NE(last, nullptr);
    m_node->m_gridCells[0] = m_node->m_gridCells[1] = m_node->m_gridCells[2] = 1000;
    TestSupport::ReportCapture capture;
    Frame();
    Frame();
    const auto reports = capture.Take();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(m_node->GetDensityVolume(), last);
    EXPECT_NE(m_node->GetShadowVolume(), nullptr);
    m_node->m_gridCells[0] = m_node->m_gridCells[1] = m_node->m_gridCells[2] = 2;
    Frame();
    ASSERT_NE(m_node->GetDensityVolume(), nullptr);
    EXPECT_EQ(m_node->GetDensityVolume()->m_desc.width, 64u) << "clamped to 4 cells";
}

// Reset gives every generated volume and list back.
TEST_F(MeshingVolumetricGeneratorNodeGLTest, ResetStateReturnsTheVolumesAndLists)
{
    if (NoDevice())
        GTEST_SKIP();
    Frame();
    ASSERT_NE(m_node->GetDensityVolume(), nullptr);
    ASSERT_NE(m_node->GetLevelCells(1), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->GetDensityVolume(), nullptr);
    EXPECT_EQ(m_node->GetShadowVolume(), nullptr);
    EXPECT_EQ(m_node->GetLevelCells(0), nullptr);
    EXPECT_EQ(m_node->GetLevelCells(1), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
