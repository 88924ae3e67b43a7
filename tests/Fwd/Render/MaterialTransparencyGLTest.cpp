/*
 * Draws transparent quads with the material shader on a D3D11 device, reads the targets back and
 * compares them with blends, counts and depths worked out on the CPU. In the blending and lighting
 * tests, NewLayer prepares a layer over the background, DrawPass or DrawQuads runs a pass between
 * the layer's Begin and End, and the deferred renderer then resolves the surfaces into the
 * composition buffer. Drawing the pixel counts and building the offset texture before the surface
 * pass decides which transparency form holds the surfaces, so the order of these calls matters.
 * The deep opaque test uses no layer and pushes its own target. The tests share one shader
 * instance, while the manager and context belong to a single test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderStructures.h"
#include "Fwd/Render/TransparentQuads.h"
#include "Fwd/Shader.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Pass ids serve two lookups: Variant picks the shader's technique by them, and the layer's Begin
// and End take the same value, so both sides must agree on what an id means.
constexpr int32_t kPassPixelCounts = -9;
// Fills either form: the sample lists if the layer was counted beforehand, the alpha fragments if
// not.
constexpr int32_t kPassAlphaOIT = -23;
constexpr int32_t kPassDeepOpaqueShadow = -22;
using Test::Covers;
using Test::kBackground;
using Test::kOrders;
using Test::kQuads;
using Test::kTargetSize;
using Test::Quad;
using Testing::Rgba;

// The quads over the pixel blended far to near over the background. The
// sample lists lay their coverage over the background's alpha; the alpha
// fragments add theirs.
Rgba BackToFront(uint32_t x, uint32_t y, bool addAlpha)
{
    std::vector<const Quad*> over;
    for (const Quad& q : kQuads)
        if (Covers(q, x, y))
            over.push_back(&q);
    // Greater depth is farther, so the farthest quad is blended first whatever order kQuads has.
    // std::sort does not keep the order of equal depths, so overlapping quads need distinct depths
    // for a defined result.
    std::sort(over.begin(), over.end(), [](const Quad* a, const Quad* b) { return a->depth > b->depth; });
    Rgba sum{0, 0, 0, 0};
    for (const Quad* q : over)
    {
        const Rgba& c = q->colour;
        // The sum is premultiplied by alpha. Red 1 at alpha 0.5 gives red 0.5, alpha 0.5; a nearer
        // quad with red 0 at alpha 0.5 then leaves red 0.25, alpha 0.75.
        sum = {c.r * c.a + sum.r * (1 - c.a), c.g * c.a + sum.g * (1 - c.a), c.b * c.a + sum.b * (1 - c.a),
               c.a + sum.a * (1 - c.a)};
    }
    // The share of the background still seen through all the quads; 1 where none covers the pixel,
    // which leaves the background's colour unchanged.
    const float keep = 1 - sum.a;
    // With a summed alpha of 0.75 over a background alpha of 0.5, laying over gives 0.75 + 0.5 *
    // 0.25 = 0.875, while adding gives 1.25, which the minimum below cuts to 1 as an 8-bit target
    // would.
    const float alpha = addAlpha ? sum.a + kBackground.a : sum.a + kBackground.a * keep;
    return {sum.r + kBackground.r * keep, sum.g + kBackground.g * keep, sum.b + kBackground.b * keep,
            std::min(alpha, 1.0f)};
}

// The transparent surfaces of a layer drawn with the material shader
// through the layer's own pass set-up, then handed to the deferred
// renderer's two transparency forms.
class MaterialTransparencyGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // One instance serves the whole suite; TearDown drops its variants after each test, so a test
    // starts without those of the one before.
    static void SetUpTestSuite() { s_instance = new DefaultShaderInstance; }
    static void TearDownTestSuite()
    {
        delete s_instance;
        s_instance = nullptr;
    }

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Leaves the manager null, which is why TearDown checks its pointers before using them.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->GetDeferredRenderer()->EnsureResources();
        m_renderer = m_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer->GetCurrentLightingShader(), nullptr);
        ASSERT_NE(m_renderer->GetCurrentCompositingShader(), nullptr);
        m_ctx.m_renderManager = m_manager.get();
        // With every matrix the identity, the positions SetQuad writes are already clip-space
        // positions, and a quad's depth reaches the depth test unchanged.
        m_ctx.m_worldMatrix.SetIdentity();
        m_ctx.m_prevWorldMatrix.SetIdentity();
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        m_ctx.UpdateWorldMatrices();
        m_ctx.m_outputWidth = kTargetSize;
        m_ctx.m_outputHeight = kTargetSize;
        m_geometry = Core::MakeRefAdopted(new BaseGeometry);
        // Matches the six points, two triangles, that SetQuad writes. No vertex data is attached
        // here; the points come from the structured buffer in the deform context.
        m_geometry->m_vertexCount = 6;
        m_geometry->m_primitiveCount = 2;
    }

    void TearDown() override
    {
        // The manager's list holds a plain pointer to the layer, so it is emptied before the layer
        // is destroyed. The layer in turn gives up its targets while the manager still exists.
        if (m_manager)
            m_manager->m_renderLayers.Clear();
        // Null in the deep opaque test, which makes no layer.
        if (m_layer)
            m_layer->ReleaseTargets();
        m_layer.reset();
        // The context is cleared of the buffers' addresses before m_positions drops its references
        // to them.
        m_ctx.m_objectDeformContext.Reset();
        m_ctx.m_currentRenderLayer = nullptr;
        m_geometry = nullptr;
        m_positions.clear();
        m_manager.reset();
        // Done before the base fixture's TearDown, so that nothing held by the shared instance's
        // variants outlives the test.
        if (s_instance)
            s_instance->Get().ClearVariants();
        D3D11GLTest::TearDown();
    }

    // Finds the variant for the feature bits and makes the pass's technique current on its shader.
    // Fatal gtest assertions only compile in functions returning void, so a missing variant,
    // shader or technique comes back as null and the callers assert on it. The pointer is borrowed
    // from the variant.
    BaseShader* Variant(int passId, uint32_t features = 0)
    {
        ShaderVariant* variant = s_instance->Get().GetVariant({features, 0, 0, {}});
        if (!variant || !variant->m_shader)
            return nullptr;
        D3D11::ShaderTechnique* technique = variant->GetTechniqueForPass(passId);
        if (!technique || !variant->m_shader->SetTechnique(technique))
            return nullptr;
        return variant->m_shader.Get();
    }

    // Two triangles over the quad's pixels at its depth, four floats a
    // point as object layers write them.
    void SetQuad(const Quad& q, uint32_t targetSize = kTargetSize)
    {
        const float n = float(targetSize);
        // Quad edges are pixel edges: 0 maps to -1 and targetSize to 1, so an edge at half the
        // target lands on 0. The y axis is flipped below because pixel rows run down while clip
        // space runs up.
        const float x0 = q.x0 * 2.0f / n - 1.0f, x1 = q.x1 * 2.0f / n - 1.0f;
        const float y0 = 1.0f - q.y0 * 2.0f / n, y1 = 1.0f - q.y1 * 2.0f / n;
        const float z = q.depth;
        // Both triangles run clockwise on screen, Direct3D's default front face, and share the
        // diagonal from top right to bottom left, so a pixel on it is drawn once. That matters for
        // the counts.
        const float points[] = {x0, y0, z, 0, x1, y0, z, 0, x0, y1, z, 0, x1, y0, z, 0, x1, y1, z, 0, x0, y1, z, 0};
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // Six elements of 16 bytes, the 24 floats above.
        ASSERT_TRUE(buffer->Create(6, 16, false, false, points));
        // Holds a reference until TearDown, since the context is given only the bare pointer below
        // and each quad makes a new buffer.
        m_positions.push_back(buffer);
        m_ctx.m_objectDeformContext.m_undeformedVertices = buffer.Get();
        m_ctx.m_surface.m_colour = Core::Vector4(q.colour.r, q.colour.g, q.colour.b, q.colour.a);
    }

    // Draws the quads in the given order in one of the layer's passes.
    void DrawPass(int32_t passId, const std::array<int, 3>& order)
    {
        std::vector<Quad> quads;
        for (int index : order)
            quads.push_back(kQuads[index]);
        DrawQuads(passId, quads);
    }

    // Runs one whole pass over the layer NewLayer made. Vertices and colour are replaced in the
    // context before each draw, so the quads reach the shader in list order; other surface
    // settings and the normals stay as the test left them.
    void DrawQuads(int32_t passId, const std::vector<Quad>& quads, uint32_t features = 0,
                   D3D11::ConstantBuffer* lights = nullptr)
    {
        BaseShader* shader = Variant(passId, features);
        ASSERT_NE(shader, nullptr) << "pass " << passId;
        // A light buffer needs features that give the variant a light parameter; without one the
        // lookup returns null and the assertion stops the draw.
        if (lights)
        {
            D3D11::ShaderParam* buffer = shader->GetParamByName("ForwardRenderLightBuffer");
            ASSERT_NE(buffer, nullptr);
            buffer->Set(lights);
        }
        m_layer->Begin(m_ctx, m_manager.get(), passId, 0);
        for (const Quad& q : quads)
        {
            SetQuad(q);
            EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
        }
        m_layer->End(m_ctx, m_manager.get(), passId);
    }

    // A fresh registered layer of the target's size over the background.
    void NewLayer()
    {
        // Unregisters the old layer before the assignment below destroys it, or the manager's list
        // would keep a dangling pointer.
        if (m_layer)
        {
            m_manager->m_renderLayers.Clear();
            m_layer->ReleaseTargets();
        }
        m_layer = std::make_unique<RenderLayer>();
        m_layer->m_deferred = true;
        m_layer->m_ownDepthBuffer = true;
        // Size, depth ownership and registration are settled before PrepareTargets, and the clears
        // come after it, when the targets exist.
        m_layer->m_width = kTargetSize;
        m_layer->m_height = kTargetSize;
        m_manager->m_renderLayers.Add(m_layer.get());
        m_ctx.m_currentRenderLayer = m_layer.get();
        m_layer->PrepareTargets(m_ctx);
        ASSERT_NE(m_layer->m_compositionBuffer, nullptr);
        // Nothing opaque in front: the alpha resolve tests fragments against
        // the layer's depth.
        ASSERT_NE(m_layer->m_depthStencil, nullptr);
        m_layer->m_depthStencil->Clear(1.0f);
        m_layer->m_compositionBuffer->Clear(kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    }

    void ExpectBlend(bool addAlpha)
    {
        // Four bytes a pixel, rows packed without padding, as the size check confirms before
        // anything is indexed.
        const std::vector<uint8_t> pixels = Read(*m_layer->m_compositionBuffer->m_texture);
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize * 4u);
        for (uint32_t y = 0; y < kTargetSize; ++y)
            for (uint32_t x = 0; x < kTargetSize; ++x)
            {
                const Rgba want = BackToFront(x, y, addAlpha);
                const float channels[4] = {want.r, want.g, want.b, want.a};
                // Two steps of 255 are allowed for rounding when several blends pass through
                // low-precision targets.
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(pixels[(y * kTargetSize + x) * 4 + c], channels[c] * 255.0f, 2.0f)
                        << "pixel " << x << ", " << y << " channel " << c;
            }
    }

    // Raw because it lives from SetUpTestSuite to TearDownTestSuite, beyond any one fixture
    // object.
    static DefaultShaderInstance* s_instance;
    std::unique_ptr<RenderManager> m_manager;
    // Borrowed from m_manager and valid only while that lives.
    DeferredRenderer* m_renderer = nullptr;
    std::unique_ptr<RenderLayer> m_layer;
    RenderContext m_ctx;
    Core::Ref<BaseGeometry> m_geometry;
    // Keeps alive the buffers whose plain pointers the context uses, normals as well as positions.
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_positions;
};

DefaultShaderInstance* MaterialTransparencyGLTest::s_instance = nullptr;

// Counted first, a layer's surfaces go into its sample lists and only
// there: the alpha resolve leaves such a layer alone. Not counted, they go
// into its alpha fragments, which the sample-list composite never sees.
TEST_F(MaterialTransparencyGLTest, ThreeQuadsBlendBackToFrontInEveryOrderInBothForms)
{
    // SetUp only returns when there is no device, without skipping, so the body is still entered
    // and has to skip for itself.
    if (NoDevice())
        GTEST_SKIP();
    for (bool sampleLists : {true, false})
        for (const std::array<int, 3>& order : kOrders)
        {
            SCOPED_TRACE(testing::Message() << (sampleLists ? "sample lists" : "alpha fragments") << ", order "
                                            << order[0] << order[1] << order[2]);
            NewLayer();
            if (sampleLists)
            {
                // Drawn in one fixed order whatever the surface order, because a count does not
                // depend on order.
                DrawPass(kPassPixelCounts, {2, 1, 0});
                // Has to follow the count pass and precede the surface pass: it turns the counts
                // into the offset texture that the sample lists are laid out by.
                m_renderer->GenerateOITOffsetCountTexture(m_ctx, m_manager.get());
                ASSERT_NE(m_layer->m_oitOffsetCountTexture, nullptr);
            }
            DrawPass(kPassAlphaOIT, order);
            // All three steps run in both forms, so the test also shows that the step belonging to
            // the other form adds nothing to the picture.
            m_renderer->SortOITSamples(m_ctx, m_layer.get());
            m_renderer->CompositeOIT(m_ctx, m_layer.get());
            m_renderer->ResolveAlphaOIT(m_ctx, m_manager.get());
            // Every target pushed by the passes and resolves must have been popped again.
            EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
            // The two forms differ only in alpha: the sample lists lay it over, the fragments add
            // it.
            ExpectBlend(!sampleLists);
        }
}

// Transparent surfaces are lit as the transparent pass lights them, by the
// frame's forward lights, before either form keeps them: a matte surface
// facing the camera under a directional light at N.L = 0.6 gives albedo x
// light x 0.6, laid over the background at its alpha.
TEST_F(MaterialTransparencyGLTest, TransparentSamplesAreLitByTheFramesLightsInBothForms)
{
    if (NoDevice())
        GTEST_SKIP();
    const float albedo[3] = {0.8f, 0.6f, 0.4f};
    const float light[3] = {1.0f, 0.9f, 0.5f};
    const float alpha = 0.5f;
    m_ctx.m_surface.m_lit = 1;
    // No highlight, so the result depends on the diffuse term alone and can be written as a plain
    // product.
    m_ctx.m_surface.m_specularity = 0.0f;
    m_ctx.m_cameraPosition = Core::Vector3(0, 0, -5);
    // Six normals of (0, 0, -1), one for each vertex, padded to four floats. They face the camera,
    // which stands at z = -5.
    const float normals[24] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    auto normalBuffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(normalBuffer->Create(6, 16, false, false, normals));
    m_positions.push_back(normalBuffer);
    m_ctx.m_objectDeformContext.m_normals = normalBuffer.Get();

    ShaderStructures::ForwardLightingConstantBufferStruct lights{};
    lights.m_numDirectionalLights = 1;
    lights.m_directionalLights[0].m_colour = Core::Vector4(light[0], light[1], light[2], 1.0f);
    // The direction the light travels, of unit length. Reversed it is (0, 0.8, -0.6), and its dot
    // product with (0, 0, -1) is the 0.6 expected below.
    lights.m_directionalLights[0].m_direction = Core::Vector3(0.0f, -0.8f, 0.6f);
    // All mask bits set, so the light applies whatever mask bit the surface carries.
    lights.m_directionalLights[0].m_affectedObjectsMask = 0xFFFFFFFFu;
    auto lightBuffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(lightBuffer->Create(sizeof(lights)));
    std::memcpy(lightBuffer->Lock(), &lights, sizeof(lights));
    lightBuffer->Unlock();

    // One quad over the whole target, so every pixel should have the same colour.
    const std::vector<Quad> quad = {
        {0, 0, int(kTargetSize), int(kTargetSize), {albedo[0], albedo[1], albedo[2], alpha}, 0.5f}};
    for (bool sampleLists : {true, false})
    {
        SCOPED_TRACE(sampleLists ? "sample lists" : "alpha fragments");
        NewLayer();
        if (sampleLists)
        {
            // The count pass uses the same features and lights as the surface pass, so both draw
            // with the same variant.
            DrawQuads(kPassPixelCounts, quad, kFeatureUseLighting, lightBuffer.Get());
            m_renderer->GenerateOITOffsetCountTexture(m_ctx, m_manager.get());
        }
        DrawQuads(kPassAlphaOIT, quad, kFeatureUseLighting, lightBuffer.Get());
        m_renderer->SortOITSamples(m_ctx, m_layer.get());
        m_renderer->CompositeOIT(m_ctx, m_layer.get());
        m_renderer->ResolveAlphaOIT(m_ctx, m_manager.get());
        const std::vector<uint8_t> pixels = Read(*m_layer->m_compositionBuffer->m_texture);
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize * 4u);
        const float background[3] = {kBackground.r, kBackground.g, kBackground.b};
        // The first pixel, column 7 of row 5, and the last. Only colour is compared, since alpha
        // differs between the forms.
        for (uint32_t pixel : {0u, 5 * kTargetSize + 7, kTargetSize * kTargetSize - 1})
            for (int c = 0; c < 3; ++c)
            {
                // For red this is 0.8 * 1.0 * 0.6 = 0.48, of which half, 0.24, is added to half of
                // the background's red.
                const float lit = albedo[c] * light[c] * 0.6f;
                EXPECT_NEAR(pixels[pixel * 4 + c], (lit * alpha + background[c] * (1 - alpha)) * 255.0f, 2.0f)
                    << "pixel " << pixel << " channel " << c;
            }
    }
}

// Every transparent fragment adds one to its pixel's count.
TEST_F(MaterialTransparencyGLTest, ThePixelCountPassCountsEveryFragment)
{
    if (NoDevice())
        GTEST_SKIP();
    NewLayer();
    DrawPass(kPassPixelCounts, {0, 1, 2});
    ASSERT_NE(m_layer->m_oitCountBuffer, nullptr);
    const std::vector<uint8_t> bytes = Read(*m_layer->m_oitCountBuffer->m_texture);
    // Two bytes a pixel: the count is one half-precision float.
    ASSERT_EQ(bytes.size(), kTargetSize * kTargetSize * 2u);
    for (uint32_t y = 0; y < kTargetSize; ++y)
        for (uint32_t x = 0; x < kTargetSize; ++x)
        {
            uint16_t half;
            std::memcpy(&half, bytes.data() + (y * kTargetSize + x) * 2, sizeof half);
            int covering = 0;
            for (const Quad& q : kQuads)
                covering += Covers(q, x, y) ? 1 : 0;
            // 1, 2 and 3 as halves.
            const uint16_t want[4] = {0x0000, 0x3C00, 0x4000, 0x4200};
            // Small whole numbers are exact as halves, so the bits can be compared directly. The
            // table ends at 3, so no more than three quads may cover a pixel.
            ASSERT_EQ(half, want[covering]) << "pixel " << x << ", " << y;
        }
}

// The deep opaque map starts at 0 and ends with the nearest caster's depth
// under every texel it covers, kept as the bits of 1 - depth; the map has
// twice the edge of the pass's target.
TEST_F(MaterialTransparencyGLTest, TheDeepOpaquePassKeepsTheNearestDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    // Half the map's edge, so each target pixel stands over a 2 by 2 block of map texels.
    constexpr uint32_t kTarget = kTargetSize / 2;
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* viewDepth = cache.GetRenderTarget(kTarget, kTarget, Format::R32G32B32A32_Float, 1);
    D3D11::Texture* map =
        cache.GetTexture(kTargetSize, kTargetSize, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
    ASSERT_TRUE(viewDepth && map);
    // Zero bits are also the float 0, the nearness of depth 1, so an untouched texel reads as
    // having no caster.
    map->ClearUAVUint(0);
    BaseShader* shader = Variant(kPassDeepOpaqueShadow);
    ASSERT_NE(shader, nullptr);
    m_ctx.m_deepOpaqueShadowMap = map;
    // This pass is drawn without a layer, so the target is pushed and popped by hand, with no
    // depth buffer to reject the far quad's fragments.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&viewDepth, 1, nullptr, false));
    // In the target's pixels: the far quad over the top half, the near one
    // over the left half; the bottom right quarter stays empty.
    constexpr int kHalf = int(kTarget / 2);
    const Quad quads[2] = {{0, 0, int(kTarget), kHalf, {1, 1, 1, 1}, 0.75f},
                           {0, 0, kHalf, int(kTarget), {1, 1, 1, 1}, 0.25f}};
    for (const Quad& q : quads)
    {
        SetQuad(q, kTarget);
        EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
    }
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    m_ctx.m_deepOpaqueShadowMap = nullptr;

    const std::vector<uint8_t> bytes = Read(*map);
    ASSERT_EQ(bytes.size(), kTargetSize * kTargetSize * 4u);
    for (uint32_t y = 0; y < kTargetSize; ++y)
        for (uint32_t x = 0; x < kTargetSize; ++x)
        {
            // Under target pixel (x / 2, y / 2).
            const bool nearCovers = x / 2 < uint32_t(kHalf);
            const bool farCovers = y / 2 < uint32_t(kHalf);
            float want = 0.0f;
            // The near case is tested second and overwrites this one, so the top left quarter,
            // covered by both quads, expects 0.75.
            if (farCovers)
                want = 1.0f - 0.75f;
            if (nearCovers)
                want = 1.0f - 0.25f;
            uint32_t bits;
            // The map holds integers whose bits are those of a float. Non-negative floats sort in
            // the same order as their bits read as unsigned integers, so the larger integer is the
            // nearer caster.
            std::memcpy(&bits, bytes.data() + (y * kTargetSize + x) * 4, sizeof bits);
            float nearness;
            std::memcpy(&nearness, &bits, sizeof nearness);
            ASSERT_NEAR(nearness, want, 1e-6f) << "texel " << x << ", " << y;
        }

    // The deep volume reads the map back: a slice is lit where the nearest
    // occluder under its texel lies at or beyond the slice's depth.
    D3D11::VolumeTextureLease volume = m_renderer->GenerateDeepShadowVolume(m_ctx, map, viewDepth->m_texture.Get());
    ASSERT_NE(volume, nullptr);
    constexpr uint32_t kSlices = 128;
    const std::vector<uint8_t> levels =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    // One byte a texel; the size also fixes the volume at 128 slices over the target's edge, not
    // the map's.
    ASSERT_EQ(levels.size(), kTarget * kTarget * kSlices);
    for (uint32_t slice = 0; slice < kSlices; slice += 5)
        for (uint32_t y = 0; y < kTarget; ++y)
            for (uint32_t x = 0; x < kTarget; ++x)
            {
                const float occluder = x < uint32_t(kHalf) ? 0.25f : y < uint32_t(kHalf) ? 0.75f : 1.0f;
                // A slice is judged at its centre. Under the occluder at 0.25, slice 30 lies at
                // 30.5 / 128 = 0.238 and is lit, while slice 35 lies at 0.277 and is dark. With no
                // caster the occluder is 1 and every slice is lit.
                const bool lit = occluder >= (float(slice) + 0.5f) / float(kSlices);
                ASSERT_EQ(levels[(slice * kTarget + y) * kTarget + x], lit ? 255 : 0)
                    << "texel " << x << ", " << y << " slice " << slice;
            }
    // The target and the map are borrowed from the cache and stay locked until given back here,
    // after the volume's lease has been returned.
    volume.Reset();
    cache.UnlockRenderTarget(viewDepth);
    cache.UnlockEntry(cache.m_textures, map);
}

} // namespace
} // namespace Halvenmark::Fwd
