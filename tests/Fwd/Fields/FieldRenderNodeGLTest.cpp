#include "Fwd/Fields/FieldRenderNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveCollisionAffectorNode.h"
#include "Fwd/Fields/FieldShadowNode.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"

// The field renderer below field roots on the software rasteriser: what it
// queues, the technique and geometry each kind of field draws with, its
// 2D pictures and a ray-marched volume against the formulas worked out
// here.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;
using Testing::Rgba;

constexpr uint32_t kRenderSide = 8;
constexpr int32_t kFieldTransparentPass = 1;

std::vector<uint16_t> RenderHalves(const std::vector<float>& values)
{
    std::vector<uint16_t> halves;
    for (float v : values)
        halves.push_back(Core::FloatToHalf(v));
    return halves;
}

class FieldRenderNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_root = std::make_unique<FieldNode>();
        m_renderer = std::make_unique<FieldRenderNode>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_root.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_renderer.get())})
            node->SetEndTime(100000);
        m_root->AddChild(m_renderer.get());
        m_root->m_gridWidth = int32_t(kRenderSide);
        m_root->m_gridHeight = int32_t(kRenderSide);
        m_renderer->m_visible.m_currentValue = 1.0f;
        m_renderer->m_alpha.m_currentValue = 1.0f;
        m_renderer->m_brightness.m_currentValue = 1.0f;
        m_renderer->m_blendMode = 0;
        m_ctx.m_timeStep = 0.0f;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            m_manager->ResetFrame();
            if (m_root)
                m_root->ClearChildren();
            m_renderer.reset();
            m_root.reset();
            m_manager.reset();
        }
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    // The renderer's element of the frame, or null when it queued none.
    EffectRenderElement* Submit()
    {
        m_manager->ResetFrame();
        m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    // Fills the root's colour field (after a first step made it) and steps
    // again, as a paused frame does.
    void StepWith(FieldNode& root, const std::vector<float>& values, uint32_t bytesPerCell)
    {
        root.UpdateField(m_ctx, m_manager.get());
        const std::vector<uint16_t> halves = RenderHalves(values);
        if (root.Is3D())
        {
            ASSERT_TRUE(root.m_colourVolume);
            const auto& desc = root.m_colourVolume->m_desc;
            m_context->UpdateSubresource(root.m_colourVolume->m_texture.Get(), 0, nullptr, halves.data(),
                                         desc.width * bytesPerCell, desc.width * desc.height * bytesPerCell);
        }
        else
        {
            ASSERT_TRUE(root.m_colourTarget2D);
            m_context->UpdateSubresource(root.m_colourTarget2D->m_texture->m_texture.Get(), 0, nullptr,
                                         halves.data(), root.m_gridWidth * bytesPerCell, 0);
        }
        root.UpdateField(m_ctx, m_manager.get());
    }

    std::vector<Rgba> Draw(EffectRenderElement& element, uint32_t side, const Rgba& clear)
    {
        D3D11::RenderTargetLease target = RenderCache()->LeaseRenderTarget(side, side, Format::R32G32B32A32_Float, 1);
        EXPECT_TRUE(target);
        if (!target)
            return {};
        target->Clear(clear.r, clear.g, clear.b, clear.a);
        D3D11::RenderTarget* const targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element.Draw(m_ctx, m_manager.get(), kFieldTransparentPass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*target->m_texture), size_t(side) * side);
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<FieldNode> m_root;
    std::unique_ptr<FieldRenderNode> m_renderer;
    RenderContext m_ctx;
};

// "Visible" at or below 0.01 queues nothing, the engine default included;
// above it one element.
TEST_F(FieldRenderNodeGLTest, OnlyARendererVisibleAboveAHundredthQueuesItsElement)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float visible;
        int elements;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{0.01f, 0}, Case{0.011f, 1}, Case{1.0f, 1}})
    {
        SCOPED_TRACE(c.visible);
        m_renderer->m_visible.m_currentValue = c.visible;
        Submit();
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), c.elements);
    }
    FieldRenderNode fresh;
    EXPECT_EQ(fresh.m_visible.m_currentValue, 0.0f);
}

// The technique of every kind of field, first rule first; ray marching
// has no velocity or level-set form, so those draw slices.
TEST_F(FieldRenderNodeGLTest, EachKindOfFieldDrawsWithItsTechnique)
{
    struct Case3D
    {
        bool velocities, levelSet, shadowed, density, raymarch;
        const char* technique;
        bool raymarched;
    };
    const Case3D cases3D[] = {
        {true, true, true, true, false, "RenderFieldVelocities3D", false},
        {false, true, true, true, false, "RenderLevelSet3D", false},
        {false, false, true, false, false, "RenderFieldDensityTemperatureShadow3D", false},
        {false, false, false, true, false, "RenderDensityField3D", false},
        {false, false, false, false, false, "RenderField3D", false},
        {true, false, false, false, true, "RenderFieldVelocities3D", false},
        {false, true, false, true, true, "RenderLevelSet3D", false},
        {false, false, true, true, true, "RaymarchDensityField3DShadows", true},
        {false, false, false, true, true, "RaymarchDensityField3D", true},
        {false, false, false, false, true, "RaymarchField3D", true},
    };
    for (const Case3D& c : cases3D)
    {
        const FieldRenderNode::DrawChoice choice =
            FieldRenderNode::Choose3D(c.velocities, c.levelSet, c.shadowed, c.density, c.raymarch);
        EXPECT_EQ(std::string(choice.technique), c.technique);
        EXPECT_EQ(choice.raymarched, c.raymarched) << c.technique;
    }
    struct Case2D
    {
        bool volumetric;
        int32_t slices;
        bool velocities, levelSet;
        const char* technique;
    };
    const Case2D cases2D[] = {
        {true, 16, true, true, "RenderFieldVolumetric"}, {true, 1, false, false, "RenderField2D"},
        {true, 1, true, false, "RenderFieldVelocities2D"}, {false, 16, false, true, "RenderFieldLevelSet2D"},
        {false, 16, true, true, "RenderFieldVelocities2D"}, {false, 16, false, false, "RenderField2D"},
    };
    for (const Case2D& c : cases2D)
        EXPECT_EQ(std::string(FieldRenderNode::Choose2D(c.volumetric, c.slices, c.velocities, c.levelSet)),
                  c.technique);
}

// A 3D field draws one slice along its largest dimension, whatever "Num
// Slices" says; ray marched it draws the unit cube without the depth
// target, except where the fallback draws slices. A 2D field is one quad,
// the volumetric view a stack of "Num Slices". Without a field, or with an
// effect that lacks the technique, nothing is drawn.
TEST_F(FieldRenderNodeGLTest, GeometryFollowsTheFieldsSizeAndTheDrawKind)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::VolumeTextureLease volume =
        RenderCache()->LeaseVolumeTexture(64, 128, 32, Format::R16_Float, Format::R16_Float, 1, false);
    ASSERT_TRUE(volume);
    BaseGeometry* slices = m_renderer->m_sliceGeometry.Get();
    struct Case
    {
        int32_t raymarch, velocities;
        bool cube;
    };
    for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{1, 1, false}})
    {
        SCOPED_TRACE(c.raymarch * 10 + c.velocities);
        m_renderer->m_raymarch = c.raymarch;
        m_renderer->m_showVelocities = c.velocities;
        m_renderer->m_numSlices = 3;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        m_renderer->Render3D(m_ctx, m_manager.get(), volume.Get(), nullptr, false);
        EXPECT_TRUE(m_renderer->PrepareDraw(m_ctx, *element, m_manager.get(), m_renderer->m_activeShader));
        EXPECT_EQ(m_renderer->m_numSlices, 128);
        EXPECT_EQ(slices->m_primitiveCount, 256u);
        EXPECT_EQ(slices->m_vertexCount, 768u);
        EXPECT_EQ(element->m_geometry, c.cube ? m_renderer->m_cubeGeometry.Get() : slices);
        EXPECT_EQ(element->m_noDepth, c.cube ? 1 : 0);
    }
    m_renderer->m_raymarch = 0;
    m_renderer->m_showVelocities = 0;

    D3D11::RenderTargetLease field = RenderCache()->LeaseRenderTarget(4, 4, Format::R16G16B16A16_Float, 1);
    ASSERT_TRUE(field);
    m_renderer->m_volumetric = 1;
    for (int32_t count : {1, 16})
    {
        SCOPED_TRACE(count);
        m_renderer->m_numSlices = count;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        m_renderer->Render2D(m_ctx, m_manager.get(), field->m_texture.Get(), nullptr, false);
        EXPECT_TRUE(m_renderer->PrepareDraw(m_ctx, *element, m_manager.get(), m_renderer->m_activeShader));
        EXPECT_EQ(slices->m_primitiveCount, 2u * uint32_t(count));
        EXPECT_EQ(slices->m_vertexCount, 6u * uint32_t(count));
    }
    // Nothing handed over: nothing drawn.
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(m_renderer->PrepareDraw(m_ctx, *element, m_manager.get(), m_renderer->m_activeShader));

    // A replacement effect without the field's technique draws nothing,
    // rather than whatever technique it last drew with.
    Core::Ref<BaseShader> bare = Core::MakeRefAdopted(new BaseShader());
    const std::string text = "float4 VS(uint id : SV_VertexID) : SV_Position { return float4(0, 0, 0, 1); }\n"
                             "float4 PS() : SV_Target { return float4(1, 1, 1, 1); }\n"
                             "technique11 Unrelated { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS()));\n"
                             "  SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    ShaderInclude includes;
    ASSERT_TRUE(bare->CreateFromMemory("BareField", text.c_str(), text.size(), &includes, nullptr, 0))
        << bare->GetLastError();
    ASSERT_TRUE(SelectTechnique(*bare, "Unrelated"));
    m_renderer->m_volumetric = 0;
    m_renderer->m_activeShader = bare.Get();
    element = Submit();
    ASSERT_NE(element, nullptr);
    m_renderer->Render2D(m_ctx, m_manager.get(), field->m_texture.Get(), nullptr, false);
    EXPECT_FALSE(m_renderer->PrepareDraw(m_ctx, *element, m_manager.get(), bare.Get()));
    m_manager->ResetFrame();
    m_renderer->m_activeShader = nullptr;
}

// A 2D colour field over a target of its size: the blend state is entry
// min(mode, 11) of the mesh blend table (0 replace, 2 additive, 11
// subtracts the target).
TEST_F(FieldRenderNodeGLTest, A2DFieldDrawsWithTheBlendEntryOfItsMode)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<float> cells;
    for (uint32_t i = 0; i < kRenderSide * kRenderSide; ++i)
        cells.insert(cells.end(), {0.5f, 0.25f, 0.75f, 0.5f});
    struct Case
    {
        int32_t mode;
        float want[3];
    };
    const Rgba clear{0.1f, 0.1f, 0.1f, 1.0f};
    for (const Case& c : {Case{0, {0.5f, 0.25f, 0.75f}}, Case{2, {0.35f, 0.225f, 0.475f}},
                          Case{11, {0.15f, 0.025f, 0.275f}}, Case{20, {0.15f, 0.025f, 0.275f}}})
    {
        SCOPED_TRACE(c.mode);
        m_renderer->m_blendMode = c.mode;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        StepWith(*m_root, cells, 8);
        const std::vector<Rgba> pixels = Draw(*element, kRenderSide, clear);
        Testing::ExpectPixels(
            pixels, kRenderSide,
            [&](uint32_t, uint32_t) -> std::optional<Rgba> {
                return Rgba{c.want[0], c.want[1], c.want[2], pixels[0].a};
            },
            2e-3f);
    }
}

// A level set shows inside distances in red and outside ones in blue, a
// hundred times the distance, at full alpha: the transparent pass leaves
// the target's remaining cover, its alpha times 1 - 1.
TEST_F(FieldRenderNodeGLTest, A2DLevelSetShowsItsDistancesInRedAndBlue)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float d;
        Rgba want;
    };
    for (const Case& c : {Case{-0.005f, {0.5f, 0.0f, 0.0f, 0.0f}}, Case{0.003f, {0.0f, 0.0f, 0.3f, 0.0f}},
                          Case{-0.5f, {1.0f, 0.0f, 0.0f, 0.0f}}})
    {
        SCOPED_TRACE(c.d);
        D3D11::RenderTargetLease levelSet =
            RenderCache()->LeaseRenderTarget(kRenderSide, kRenderSide, Format::R16_Float, 1);
        ASSERT_TRUE(levelSet);
        levelSet->Clear(c.d, c.d, c.d, c.d);
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        m_renderer->Render2D(m_ctx, m_manager.get(), levelSet->m_texture.Get(), nullptr, true);
        const std::vector<Rgba> pixels = Draw(*element, kRenderSide, Rgba{0, 0, 0, 1});
        Testing::ExpectPixels(pixels, kRenderSide, [&](uint32_t, uint32_t) { return std::optional<Rgba>(c.want); },
                              2e-3f);
    }
}

// "Field Source" draws another root's results although the parent root
// hands the renderer nothing; a 3D source without output affectors made no
// output volume, so nothing is drawn from it.
TEST_F(FieldRenderNodeGLTest, AFieldSourceDrawsAnotherRootsOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_root->ClearChildren();
    FieldNode source;
    source.SetEndTime(100000);
    source.m_gridWidth = int32_t(kRenderSide);
    source.m_gridHeight = int32_t(kRenderSide);
    std::vector<float> cells;
    for (uint32_t i = 0; i < kRenderSide * kRenderSide; ++i)
        cells.insert(cells.end(), {0.2f, 0.4f, 0.6f, 1.0f});
    StepWith(source, cells, 8);
    m_renderer->m_fieldSourceInput.AddNode(&source);
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    // Opaque cells leave the transparent pass's cover at 0.
    const std::vector<Rgba> pixels = Draw(*element, kRenderSide, Rgba{0, 0, 0, 1});
    Testing::ExpectPixels(pixels, kRenderSide,
                          [&](uint32_t, uint32_t) { return std::optional<Rgba>(Rgba{0.2f, 0.4f, 0.6f, 0.0f}); },
                          2e-3f);

    source.m_gridDepth = 4;
    source.m_densityFieldMode = FieldNode::kDensities;
    source.UpdateField(m_ctx, nullptr);
    ASSERT_NE(source.GetResultVolume(), nullptr);
    element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(m_renderer->PrepareDraw(m_ctx, *element, m_manager.get(), m_renderer->m_activeShader));
    m_renderer->m_fieldSourceInput.ClearNodes();
}

// Slices of a uniform density field through the root: a field shadow node
// on "Field Shadows" shades them (half the material colour where there is
// no temperature); another affector there is passed over.
TEST_F(FieldRenderNodeGLTest, OnlyFieldShadowNodesOnFieldShadowsShadeTheSlices)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 4;
    m_root->m_gridWidth = m_root->m_gridHeight = m_root->m_gridDepth = int32_t(n);
    m_root->m_densityFieldMode = FieldNode::kDensities;
    FieldShadowNode shadow;
    FieldPrimitiveCollisionAffectorNode other;
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&shadow),
                                       static_cast<Scenegraph::BaseNode*>(&other)})
        node->SetEndTime(100000);
    struct Case
    {
        bool withShadow;
        float want;
    };
    for (const Case& c : {Case{false, 1.0f}, Case{true, 0.5f}})
    {
        SCOPED_TRACE(c.withShadow);
        m_renderer->m_fieldShadowsInput.ClearNodes();
        m_renderer->m_fieldShadowsInput.AddNode(&other);
        if (c.withShadow)
            m_renderer->m_fieldShadowsInput.AddNode(&shadow);
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        StepWith(*m_root, std::vector<float>(n * n * n, 0.75f), 2);
        if (c.withShadow)
        {
            ASSERT_NE(shadow.GetShadowVolume(), nullptr);
            EXPECT_EQ(shadow.GetShadowVolume()->m_desc.format, Format::R11G11B10_Float);
        }
        const std::vector<Rgba> pixels = Draw(*element, kRenderSide, Rgba{0, 0, 0, 1});
        // The middle of the target, away from the volume's border texels.
        // The two slices in front of the camera each keep a quarter of the
        // cover.
        Testing::ExpectPixels(
            pixels, kRenderSide,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                if (x < 2 || x > 5 || y < 2 || y > 5)
                    return std::nullopt;
                return Rgba{c.want, c.want, c.want, 0.0625f};
            },
            3e-3f);
    }
    m_renderer->m_fieldShadowsInput.ClearNodes();
}

// A uniform density-1 cube of 16 cells a side, ray marched at alpha 1 from
// in front: each sample adds 2/3 of what is left, so rays through the whole
// cube end above 0.99; pixels beside the cube keep the target's colour.
TEST_F(FieldRenderNodeGLTest, ARayMarchedUniformCubeIsOpaqueWhereRaysCrossItAndLeavesTheRestAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16, side = 32;
    m_root->m_gridWidth = m_root->m_gridHeight = m_root->m_gridDepth = int32_t(n);
    m_root->m_densityFieldMode = FieldNode::kDensities;
    m_renderer->m_raymarch = 1;
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 4.0f);
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -4.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.0471976f, 1.0f, 0.1f, 100.0f);
    m_ctx.UpdateViewProjection();
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    StepWith(*m_root, std::vector<float>(n * n * n, 1.0f), 2);
    const Rgba clear{0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<Rgba> pixels = Draw(*element, side, clear);
    ASSERT_EQ(pixels.size(), size_t(side) * side);
    // The cube's front face spans a third of tan(30 degrees) at distance 3:
    // pixels 11..20 see through its whole depth; the outer ring of eight
    // pixels sees nothing of it.
    int crossing = 0, beside = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            const Rgba& p = pixels[y * side + x];
            if (x >= 12 && x <= 19 && y >= 12 && y <= 19)
            {
                ++crossing;
                EXPECT_GT(p.a, 0.99f) << x << ", " << y;
                EXPECT_NEAR(p.r, 1.0f, 0.02f) << x << ", " << y;
            }
            else if (x < 6 || x > 25 || y < 6 || y > 25)
            {
                ++beside;
                EXPECT_EQ(p.r, clear.r) << x << ", " << y;
                EXPECT_EQ(p.a, clear.a) << x << ", " << y;
            }
        }
    EXPECT_EQ(crossing, 64);
    EXPECT_GT(beside, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
