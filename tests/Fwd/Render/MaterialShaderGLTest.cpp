/*
 * Draws small pictures with the main material shader on a real device and compares the pixels with
 * values worked out on the CPU. The fixture prepares a render context with identity matrices and
 * one triangle; a test adjusts the surface, picks a shader with `Variant`, creates and binds
 * targets, draws and reads back. The context holds raw pointers to buffers, so the fixture keeps
 * the owning references until `TearDown` has cleared the context. Tests compare exactly where the
 * result is fixed and allow a margin where filtering or rounding takes part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Materials/GradientShadingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderStructures.h"
#include "Fwd/Shader.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using namespace ShaderStructures;

// Pixel (x, y) is element y * 16 + x of a readback, and row 0 is the top of the picture.
constexpr uint32_t kTargetSide = 16;

// Draws with the main material shader the way the element draws do: the
// geometry is pulled from the deform context's buffers by vertex id, the
// material comes from the context's surface, and the lights from the
// forward-light buffer bound by name. Variants compile once per process:
// later tests take them from the blob cache.
class MaterialShaderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // One instance serves the whole suite, while `TearDown` drops its variants after each test.
    static void SetUpTestSuite() { s_instance = new DefaultShaderInstance; }
    static void TearDownTestSuite()
    {
        delete s_instance;
        s_instance = nullptr;
    }

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here does not skip the test body, which is why each test checks `NoDevice`
        // again before it uses anything set up below.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_worldMatrix.SetIdentity();
        m_ctx.m_prevWorldMatrix.SetIdentity();
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        // The derived matrices are computed from the ones just set, so these two calls have to
        // follow the identities.
        m_ctx.UpdateViewProjection();
        m_ctx.UpdateWorldMatrices();
        m_ctx.m_surface.m_colour = Core::Vector4(1, 1, 1, 1);
        // One triangle over the whole target, facing the camera.
        SetTriangle({-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f});
        // Four floats a normal, matching the 16-byte stride of the buffer. They point along -z,
        // towards a camera on the negative side.
        const float normals[] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
        m_normals = Buffer(3, 16, normals);
        m_ctx.m_objectDeformContext.m_normals = m_normals.Get();
        // The geometry has counts but no streams, as the shader fetches its vertices itself.
        m_geometry = Core::MakeRefAdopted(new BaseGeometry);
        m_geometry->m_vertexCount = 3;
        m_geometry->m_primitiveCount = 1;
    }
    void TearDown() override
    {
        // Unbinds everything from the device context before the buffers and targets it may still
        // refer to are released. The pointer is null when `SetUp` found no device.
        if (m_context)
            m_context->ClearState();
        // The render context's raw pointers go before the references that keep their buffers
        // alive.
        m_ctx.m_objectDeformContext.Reset();
        m_ctx.m_cloneInstance = CloneInstanceBuffers();
        m_geometry = nullptr;
        m_positions = nullptr;
        m_normals = nullptr;
        m_kept.clear();
        m_targets.clear();
        // Variants are dropped while the device still exists, hence before the base class tears it
        // down.
        if (s_instance)
            s_instance->Get().ClearVariants();
        D3D11GLTest::TearDown();
    }

    Core::Ref<D3D11::StructuredBuffer> Buffer(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        // Keeps a reference until `TearDown`, so a raw pointer already stored in the render
        // context stays valid when a test replaces its own reference.
        m_kept.push_back(buffer);
        return buffer;
    }

    void SetTriangle(const std::vector<float>& positions)
    {
        // Four floats a point, as object layers write them.
        std::vector<float> points;
        // Takes whole points of three values; a remainder of one or two at the end is ignored.
        for (size_t i = 0; i + 2 < positions.size(); i += 3)
            points.insert(points.end(), {positions[i], positions[i + 1], positions[i + 2], 0.005f});
        // Calling this again simply points the context at the new buffer. The previous one lives
        // on in `m_kept`.
        m_positions = Buffer(uint32_t(points.size() / 4), 16, points.data());
        m_ctx.m_objectDeformContext.m_undeformedVertices = m_positions.Get();
    }

    // The variant of a key, its shader set to the technique of a pass.
    BaseShader* Variant(const ShaderVariantKey& key, int passId)
    {
        // Every failure on the way gives null, so callers assert on the result before drawing.
        ShaderVariant* variant = s_instance->Get().GetVariant(key);
        if (!variant || !variant->m_shader)
            return nullptr;
        D3D11::ShaderTechnique* technique = variant->GetTechniqueForPass(passId);
        // The technique is set on each call because the shader belongs to the variant and may
        // still carry the technique of another pass.
        if (!technique || !variant->m_shader->SetTechnique(technique))
            return nullptr;
        return variant->m_shader.Get();
    }

    D3D11::RenderTarget* Target(Format format)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(kTargetSide, kTargetSide, format, 1));
        // Clearing to zero, alpha included, lets a test tell an untouched pixel from one the draw
        // wrote.
        const float clear[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        m_targets.push_back(target);
        return target.Get();
    }

    void Bind(const std::vector<D3D11::RenderTarget*>& targets)
    {
        std::vector<Platform::Gpu::RenderTargetView*> views;
        for (D3D11::RenderTarget* target : targets)
            views.push_back(target->m_renderTargetView.Get());
        // No depth view is bound, so nothing is rejected by depth.
        m_context->OMSetRenderTargets(uint32_t(views.size()), views.data(), nullptr);
        Platform::Gpu::Viewport viewport{0, 0, float(kTargetSide), float(kTargetSide), 0, 1};
        m_context->RSSetViewports(1, &viewport);
        // The render device keeps its own copy of the viewport, which is set to match the one on
        // the context.
        m_renderDevice->m_viewport = viewport;
    }

    // A lit, specular surface seen from (0, 0, -5).
    void UseLitSurface(float alpha)
    {
        m_ctx.m_surface.m_colour = Core::Vector4(0.8f, 0.6f, 0.4f, alpha);
        m_ctx.m_surface.m_lit = 1;
        m_ctx.m_surface.m_specularity = 0.5f;
        m_ctx.m_surface.m_roughness = 0.4f;
        m_ctx.m_cameraPosition = Core::Vector3(0, 0, -5);
    }

    // Faint ambient light and one directional light from above and behind.
    static ForwardLightingConstantBufferStruct AmbientAndOneDirectionalLight()
    {
        ForwardLightingConstantBufferStruct lights{};
        lights.m_ambientColour = Core::Vector4(0.05f, 0.04f, 0.03f, 1.0f);
        lights.m_numDirectionalLights = 1;
        lights.m_directionalLights[0].m_colour = Core::Vector4(1.0f, 0.9f, 0.5f, 1.0f);
        // Already of unit length, as 0.64 + 0.36 = 1. Against a normal of (0, 0, -1) the light
        // arrives at a cosine of 0.6.
        lights.m_directionalLights[0].m_direction = Core::Vector3(0.0f, -0.8f, 0.6f);
        // All bits set, so the light reaches an object whatever its index.
        lights.m_directionalLights[0].m_affectedObjectsMask = 0xFFFFFFFFu;
        return lights;
    }

    // Returns null if the buffer cannot be created. The whole structure is copied, including the
    // unused light slots that the callers zeroed.
    static Core::Ref<D3D11::ConstantBuffer> LightBuffer(const ForwardLightingConstantBufferStruct& lights)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
        if (!buffer->Create(sizeof(lights)))
            return nullptr;
        std::memcpy(buffer->Lock(), &lights, sizeof(lights));
        buffer->Unlock();
        return buffer;
    }

    // The bytes of a new R32G32B32A32 target after the triangle is drawn into it with `shader`.
    std::vector<uint8_t> DrawnFloats(BaseShader* shader)
    {
        // A new target for every draw, so pictures compared with each other share no earlier
        // contents.
        D3D11::RenderTarget* target = Target(Format::R32G32B32A32_Float);
        Bind({target});
        EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
        return Read(*target->m_texture);
    }

    template <typename T>
    std::vector<T> ReadAs(D3D11::RenderTarget& target)
    {
        // Copies the raw bytes into values of `T` without converting them; `T` must match the
        // target's format, or be chosen to look at its bits.
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // Made once for the suite and null outside it, so `TearDown` tests it before use.
    static DefaultShaderInstance* s_instance;
    RenderContext m_ctx;
    // Owns the vertices that the deform context refers to by raw pointer.
    Core::Ref<D3D11::StructuredBuffer> m_positions;
    Core::Ref<D3D11::StructuredBuffer> m_normals;
    Core::Ref<BaseGeometry> m_geometry;
    // Every buffer made by `Buffer`, including those a test has since replaced.
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_kept;
    // Owns the targets whose raw pointers `Target` hands out; they stay valid until `TearDown`.
    std::vector<Core::Ref<D3D11::RenderTarget>> m_targets;
};

DefaultShaderInstance* MaterialShaderGLTest::s_instance = nullptr;

// Clamps to 0..1, scales and rounds to the nearest step, as an eight-bit target stores a value:
// 0.6 gives 153 and 1.5 gives 255.
uint8_t Unorm8(float value)
{
    return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
}

TEST_F(MaterialShaderGLTest, AnUnlitMaterialDrawsItsColourExactly)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_surface.m_colour = Core::Vector4(0.2f, 0.4f, 0.6f, 1.0f);
    // Geometry without normals still draws: an unlit colour needs none.
    m_ctx.m_objectDeformContext.m_normals = nullptr;
    BaseShader* shader = Variant({}, 0);
    ASSERT_NE(shader, nullptr);
    D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
    Bind({target});
    EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
    // Red is the lowest byte of each word. The steps 51, 102, 153 and 255 are 0x33, 0x66, 0x99 and
    // 0xFF, which read together as 0xFF996633.
    const std::vector<uint32_t> pixels = ReadAs<uint32_t>(*target);
    // Looks at pixels 0, 131 and 255: the first corner, one near the middle and the last corner.
    for (uint32_t pixel : {0u, kTargetSide * kTargetSide / 2 + 3, kTargetSide * kTargetSide - 1})
        EXPECT_EQ(pixels[pixel], 0xFF996633u) << "pixel " << pixel;
}

// A surface that carries a shading subtree's text selects the variant that
// includes it, and the element draw binds the subtree's variables: here a
// gradient across world x replaces the colour's rgb.
TEST_F(MaterialShaderGLTest, ASurfaceCarryingShadingCodeDrawsWithItsNodes)
{
    if (NoDevice())
        GTEST_SKIP();
    GradientShadingNode gradient;
    gradient.m_outputChannel = ShadingBaseNode::kColourRgb;
    gradient.m_minPosition.m_currentValue = -1.0f;
    gradient.m_maxPosition.m_currentValue = 1.0f;
    // Must run before the surface takes its pointer to the text, since generating fills the string
    // that pointer refers to.
    ASSERT_TRUE(gradient.GenerateCode());
    m_ctx.m_surface.m_colour = Core::Vector4(0.2f, 0.4f, 0.6f, 1.0f);
    m_ctx.m_surface.m_shadingCode = gradient.m_generatedCode.c_str();
    m_ctx.m_surface.m_shadingNode = &gradient;
    RenderManager manager;
    // All the optional switches are off, so the shading-nodes bit can only come from the surface's
    // code.
    const ShaderVariantKey key = Shader::BuildSelectKey(m_ctx, manager, false, false, false, 0, 0, 0, 0, false, false,
                                                        false, false, false, false);
    EXPECT_NE(key.m_featureMask & kFeatureShadingNodes, 0u);
    EXPECT_EQ(key.m_proceduralCode, gradient.m_generatedCode);
    BaseShader* shader = Variant(key, 0);
    ASSERT_NE(shader, nullptr);
    D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
    Bind({target});
    // Follows `Variant`, because it binds values to the parameters of the chosen shader. Without
    // it the gradient's own variables would not be set.
    ElementDraw::BindRenderState(m_ctx, manager, *shader, ElementDraw::DrawKind::kMesh, RenderPassId::kForwardColour);
    EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
    const std::vector<uint32_t> pixels = ReadAs<uint32_t>(*target);
    for (uint32_t x = 0; x < kTargetSide; ++x)
    {
        // World x runs from -1 to 1 across the target.
        const uint32_t g = Unorm8((float(x) + 0.5f) / float(kTargetSide));
        // Any row would do, as the gradient varies along x alone. Column 0 has its centre at 0.5 /
        // 16, giving 8, and column 15 at 15.5 / 16, giving 247.
        const uint32_t pixel = pixels[kTargetSide * 5 + x];
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(double((pixel >> (8 * c)) & 255u), double(g), 1.0) << x << " channel " << c;
    }
    // Both pointers lead into the local `gradient`, so they are cleared before it goes out of
    // scope.
    m_ctx.m_surface.m_shadingCode = nullptr;
    m_ctx.m_surface.m_shadingNode = nullptr;
}

// Tessellated draws take three-point patches; the split triangles cover
// what the triangle covers.
TEST_F(MaterialShaderGLTest, ATessellatedDrawCoversItsTriangle)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kThreePointPatches = 35;
    m_ctx.m_surface.m_colour = Core::Vector4(0.2f, 0.4f, 0.6f, 1.0f);
    // Tessellation stages accept only patches, so the triangle list topology has to be replaced
    // for this draw.
    m_geometry->m_topology = kThreePointPatches;
    // This triangle covers just the lower-left half of the target, unlike the fixture's, so the
    // test can also see a pixel that must stay empty.
    SetTriangle({-1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f});
    m_ctx.m_objectDeformContext.m_maxTessellationFactor = 8.0f;
    BaseShader* shader = Variant({kFeatureTessellation, 0, 0, {}}, 0);
    ASSERT_NE(shader, nullptr);
    D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
    Bind({target});
    EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
    const std::vector<uint32_t> pixels = ReadAs<uint32_t>(*target);
    // Row 14, column 1 is near the lower-left corner. Row 1, column 14 is near the upper right,
    // across the edge that runs from top left to bottom right.
    EXPECT_EQ(pixels[(kTargetSide - 2) * kTargetSide + 1], 0xFF996633u) << "inside, near the right angle";
    EXPECT_EQ(pixels[1 * kTargetSide + kTargetSide - 2], 0u) << "beyond the long side";
}

TEST_F(MaterialShaderGLTest, OneDirectionalLightGivesLambertsCosine)
{
    if (NoDevice())
        GTEST_SKIP();
    const float albedo[3] = {0.8f, 0.6f, 0.4f};
    const float light[3] = {1.0f, 0.9f, 0.5f};
    // The light shines down and away from the camera onto a surface facing
    // the camera (normal -z): N.L = 0.6.
    const Core::Vector3 direction(0.0f, -0.8f, 0.6f);
    m_ctx.m_surface.m_colour = Core::Vector4(albedo[0], albedo[1], albedo[2], 1.0f);
    m_ctx.m_surface.m_lit = 1;
    m_ctx.m_surface.m_specularity = 0.0f; // matte: diffuse light only
    m_ctx.m_cameraPosition = Core::Vector3(0, 0, -5);

    ForwardLightingConstantBufferStruct lights{};
    lights.m_numDirectionalLights = 1;
    lights.m_directionalLights[0].m_colour = Core::Vector4(light[0], light[1], light[2], 1.0f);
    lights.m_directionalLights[0].m_direction = direction;
    lights.m_directionalLights[0].m_affectedObjectsMask = 0xFFFFFFFFu;
    auto lightBuffer = Core::MakeRefAdopted(new D3D11::ConstantBuffer);
    ASSERT_TRUE(lightBuffer->Create(sizeof(lights)));
    std::memcpy(lightBuffer->Lock(), &lights, sizeof(lights));
    lightBuffer->Unlock();

    BaseShader* shader = Variant({kFeatureUseLighting, 0, 0, {}}, 0);
    ASSERT_NE(shader, nullptr);
    // The buffer is found by its name in the effect and must be set before the draw, or the shader
    // has no light to add.
    D3D11::ShaderParam* buffer = shader->GetParamByName("ForwardRenderLightBuffer");
    ASSERT_NE(buffer, nullptr);
    buffer->Set(lightBuffer.Get());
    D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
    Bind({target});
    EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));

    const float nDotL = 0.6f;
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    for (uint32_t channel = 0; channel < 3; ++channel)
    {
        // Red is 0.8 * 1.0 * 0.6 = 0.48, which stores as 122; green comes to 83 and blue to 31.
        // There is no division by pi in the expected value.
        const int expected = Unorm8(albedo[channel] * light[channel] * nDotL);
        EXPECT_NEAR(int(pixels[(5 * kTargetSide + 7) * 4 + channel]), expected, 2) << "channel " << channel;
    }
    // Lighting must leave the opaque alpha alone, so this channel is compared exactly.
    EXPECT_EQ(pixels[(5 * kTargetSide + 7) * 4 + 3], 255);
}

// A frame with only directional and point lights draws with the variant
// that leaves every other kind out: its pixels are those of the whole
// lighting code, bit for bit.
TEST_F(MaterialShaderGLTest, AVariantWithoutTheAbsentLightKindsDrawsTheSamePixels)
{
    if (NoDevice())
        GTEST_SKIP();
    UseLitSurface(1.0f);
    ForwardLightingConstantBufferStruct lights = AmbientAndOneDirectionalLight();
    lights.m_numPointLights = 1;
    // The triangle lies at z = 0.5, so this light hangs on the camera's side of it, and the outer
    // radius of 10 takes in the whole visible surface.
    lights.m_pointLights[0].m_position = Core::Vector3(0.3f, 0.2f, -1.0f);
    lights.m_pointLights[0].m_colour = Core::Vector4(0.2f, 0.5f, 0.9f, 1.0f);
    lights.m_pointLights[0].m_attenuationInner = 0.0f;
    lights.m_pointLights[0].m_attenuationOuter = 10.0f;
    lights.m_pointLights[0].m_falloffPower = 1.0f;
    lights.m_pointLights[0].m_affectedObjectsMask = 0xFFFFFFFFu;
    const Core::Ref<D3D11::ConstantBuffer> lightBuffer = LightBuffer(lights);
    ASSERT_NE(lightBuffer, nullptr);
    const uint32_t omissions = RenderManager::ForwardLightOmissions(lights);
    // Every omission bit is expected except those of the two kinds present, so a new kind of light
    // in the mask is covered as well.
    EXPECT_EQ(omissions, ShaderVariantKey::kForwardLightOmissionsMask & ~(ShaderVariantKey::kNoDirectionalLightsExtra |
                                                                          ShaderVariantKey::kNoPointLightsExtra));

    std::vector<uint8_t> drawn[2];
    // Index 0 draws with the complete lighting code and index 1 with the reduced variant;
    // everything else stays the same.
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE(which);
        BaseShader* shader = Variant({kFeatureUseLighting, 0, which == 0 ? 0u : omissions, {}}, 0);
        ASSERT_NE(shader, nullptr);
        D3D11::ShaderParam* buffer = shader->GetParamByName("ForwardRenderLightBuffer");
        ASSERT_NE(buffer, nullptr);
        buffer->Set(lightBuffer.Get());
        // A float target keeps differences that rounding to eight bits would hide.
        drawn[which] = DrawnFloats(shader);
    }
    // 16 by 16 pixels of 16 bytes make 4096. Checking the size first stops two empty readbacks
    // from passing as equal pictures.
    ASSERT_EQ(drawn[0].size(), size_t(kTargetSide) * kTargetSide * 16);
    EXPECT_EQ(drawn[0], drawn[1]);
    // Both lights reach the pixels: the picture is not the ambient light alone.
    float red = 0.0f;
    std::memcpy(&red, &drawn[0][(5 * kTargetSide + 7) * 16], sizeof red);
    // Ambient light alone gives red 0.8 * 0.05 = 0.04, so a value above 0.14 needs the other
    // lights.
    EXPECT_GT(red, 0.8f * 0.05f + 0.1f);
}

// A draw without a baked lightmap (its channel count 0) gives the same
// floats in the variant that reads none as in the one that can read one,
// lit and unlit; only a context holding a lightmap selects the latter.
TEST_F(MaterialShaderGLTest, AVariantWithoutTheLightmapDrawsTheSamePixels)
{
    if (NoDevice())
        GTEST_SKIP();
    UseLitSurface(0.7f);
    m_ctx.m_surface.m_bakedDiffuseIntensity = 0.75f;
    const Core::Ref<D3D11::ConstantBuffer> lightBuffer = LightBuffer(AmbientAndOneDirectionalLight());
    ASSERT_NE(lightBuffer, nullptr);

    // The second pass leaves lighting out of the key while the surface still asks to be lit.
    for (const uint32_t features : {uint32_t(kFeatureUseLighting), 0u})
    {
        SCOPED_TRACE(features);
        std::vector<uint8_t> drawn[2];
        for (int which = 0; which < 2; ++which)
        {
            BaseShader* shader =
                Variant({features, 0, which == 0 ? ShaderVariantKey::kBakedLightmapExtra : 0u, {}}, 0);
            ASSERT_NE(shader, nullptr);
            // Parameters are looked up conditionally in this test, because a reduced variant need
            // not have them.
            if (D3D11::ShaderParam* buffer = shader->GetParamByName("ForwardRenderLightBuffer"))
                buffer->Set(lightBuffer.Get());
            // The cast selects the texture overload of `Set`; a bare null would not say which
            // pointer type is meant.
            if (D3D11::ShaderParam* map = shader->GetParamBySemantic("BAKEDLIGHTMAP"))
                map->Set(static_cast<D3D11::Texture*>(nullptr));
            if (D3D11::ShaderParam* channels = shader->GetParamBySemantic("BAKEDLIGHTMAPCHANNELS"))
                channels->Set(uint32_t{0});
            drawn[which] = DrawnFloats(shader);
        }
        ASSERT_EQ(drawn[0].size(), size_t(kTargetSide) * kTargetSide * 16);
        EXPECT_EQ(drawn[0], drawn[1]);
        float red = 0.0f;
        std::memcpy(&red, &drawn[0][(5 * kTargetSide + 7) * 16], sizeof red);
        // The target was cleared to zero, so two draws that both covered nothing would match too.
        // This rules that out.
        EXPECT_GT(red, 0.1f) << "the triangle was drawn";
    }

    RenderManager manager;
    // Captures by reference, so each call builds a key from the context as it is at that moment.
    const auto key = [&] {
        return Shader::BuildSelectKey(m_ctx, manager, false, false, true, 0, 0, 0, 0, false, false, false, false,
                                      false, false);
    };
    EXPECT_EQ(key().m_extra & ShaderVariantKey::kBakedLightmapExtra, 0u);
    // Never given any contents: selecting the key depends on the pointer being set, and nothing is
    // drawn with it.
    D3D11::Texture lightmap;
    m_ctx.m_lightmapTexture = &lightmap;
    EXPECT_EQ(key().m_extra & ShaderVariantKey::kBakedLightmapExtra, ShaderVariantKey::kBakedLightmapExtra);
    // The texture is a local, so the context must let go of it before the test ends.
    m_ctx.m_lightmapTexture = nullptr;
}

// A lit material as a frame with lights records it (the lighting variant),
// and as a frame with nothing to light with does (the variant without
// lighting): unlit, its whole colour as emission, as the forward pass draws
// it then.
TEST_F(MaterialShaderGLTest, TheGBufferPassWritesEveryTargetOfItsRecord)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_surface.m_colour = Core::Vector4(0.25f, 0.5f, 0.75f, 0.5f);
    m_ctx.m_surface.m_specularColour = Core::Vector4(1.0f, 0.5f, 0.25f, 1.0f);
    // Its square, 0.25, scales the specular colour (1, 0.5, 0.25) to the (0.25, 0.125, 0.0625)
    // expected in the third target.
    m_ctx.m_surface.m_specularity = 0.5f; // the record holds its square
    m_ctx.m_surface.m_roughness = 0.375f;
    m_ctx.m_surface.m_emissiveness = 2.0f;
    m_ctx.m_surface.m_lit = 1;
    m_ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = 7;
    // Bit 1 of the lights' object masks.
    m_ctx.m_objectIndex = 33;

    struct Case
    {
        const char* what;
        uint32_t features;
        // The last target's four values. With an emissiveness of 2, the lit case records the
        // colour times 2 - 1 and the unlit case the colour times 2. Object 33 falls on bit 33 mod
        // 32 = 1, so the code is 1 + 1 = 2, negated when unlit.
        float baked[4];
    };
    const Case cases[] = {
        {"lighting: emission beyond full brightness, and the object's bit plus 1 (positive: lit)",
         kFeatureUseLighting,
         {0.25f, 0.5f, 0.75f, 2.0f}},
        {"no lighting: the whole colour times the luminosity, and the code negative (unlit)",
         0,
         {0.5f, 1.0f, 1.5f, -2.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BaseShader* shader = Variant({c.features, 0, 0, {}}, -5);
        ASSERT_NE(shader, nullptr);
        std::vector<D3D11::RenderTarget*> targets;
        // The order matters: target i receives output i of the pass and is compared with entry i
        // of the table below. New targets for each case keep the first case's values out of the
        // second.
        for (int i = 0; i < 4; ++i)
            targets.push_back(Target(Format::R32G32B32A32_Float));
        Bind(targets);
        EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));

        struct Expected
        {
            const char* what;
            float value[4];
        };
        const Expected expected[4] = {
            {"colour", {0.25f, 0.5f, 0.75f, 0.5f}},
            {"normal and material index", {0.0f, 0.0f, -1.0f, 7.0f}},
            {"specular and roughness", {0.25f, 0.125f, 0.0625f, 0.375f}},
            {"baked lighting", {c.baked[0], c.baked[1], c.baked[2], c.baked[3]}},
        };
        // A single pixel, element 105, is enough here because the surface is uniform over the
        // target.
        const uint32_t pixel = 6 * kTargetSide + 9;
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(expected[i].what);
            const std::vector<float> values = ReadAs<float>(*targets[i]);
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(values[pixel * 4 + channel], expected[i].value[channel], 1e-5f) << "channel " << channel;
        }
    }
}

TEST_F(MaterialShaderGLTest, PickingWritesTheNodesAddress)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both halves are non-zero and differ, so swapped or dropped words would show.
    const uint64_t address = 0x00007F3A12345678ull;
    m_ctx.m_currentNode = reinterpret_cast<Scenegraph::BaseNode*>(uintptr_t(address));
    BaseShader* shader = Variant({}, -25);
    ASSERT_NE(shader, nullptr);
    // The format is float, yet the comparison is made on bits. The high word 0x00007F3A is a
    // denormal when seen as a float, so any step that flushed denormals to zero would lose it.
    D3D11::RenderTarget* target = Target(Format::R32G32_Float);
    Bind({target});
    EXPECT_TRUE(m_geometry->Draw(m_ctx, shader));
    const std::vector<uint32_t> words = ReadAs<uint32_t>(*target);
    const uint32_t pixel = 3 * kTargetSide + 12;
    // The low 32 bits are expected in the red channel and the high 32 bits in the green one.
    EXPECT_EQ(words[pixel * 2], uint32_t(address));
    EXPECT_EQ(words[pixel * 2 + 1], uint32_t(address >> 32));
}

TEST_F(MaterialShaderGLTest, EveryViewportOfAMultiViewDrawGetsTheDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_surface.m_colour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    // The second view moves the triangle up by a quarter of the target, so
    // each viewport shows the view it was given.
    m_ctx.m_viewSet.m_viewCount = 2;
    m_ctx.m_viewSet.m_viewProjections[0].SetIdentity();
    m_ctx.m_viewSet.m_viewProjections[1].SetIdentity();
    // Translation sits in the last row. Half a unit in a clip range two units tall moves the copy
    // up by 4 of the 16 rows.
    m_ctx.m_viewSet.m_viewProjections[1].m[3][1] = 0.5f;
    SetTriangle({-1, -1, 0.5f, -1, 0, 0.5f, 1, -1, 0.5f});
    BaseShader* shader = Variant({0, 0, 2, {}}, 0);
    ASSERT_NE(shader, nullptr);
    D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
    Bind({target});
    const Platform::Gpu::Viewport halves[2] = {{0, 0, kTargetSide / 2, kTargetSide, 0, 1},
                                               {kTargetSide / 2, 0, kTargetSide / 2, kTargetSide, 0, 1}};
    // Has to follow `Bind`, which sets a single viewport over the whole target.
    m_context->RSSetViewports(2, halves);
    // Two instances for two views, matching the view count in the context and in the variant's
    // key.
    EXPECT_TRUE(m_geometry->DrawInstanced(m_ctx, shader, nullptr, 2));

    // The triangle fills the lower-left half of each viewport's lower half;
    // the second view's copy sits a quarter higher.
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    auto red = [&](uint32_t x, uint32_t y) { return pixels[(y * kTargetSide + x) * 4]; };
    // The first copy fills rows 8 to 15 at most, so row 14 is inside and row 5 is above it. The
    // raised copy spans rows 4 to 11, so row 6 is inside and row 14 is below it.
    EXPECT_EQ(red(1, kTargetSide - 2), 255) << "first viewport";
    EXPECT_EQ(red(1, 5), 0) << "first viewport, above its copy";
    EXPECT_EQ(red(kTargetSide / 2 + 1, 6), 255) << "second viewport, raised";
    EXPECT_EQ(red(kTargetSide / 2 + 1, kTargetSide - 2), 0) << "second viewport, below its copy";
}

// Two surfaces blended by the select texture: black on its left texel,
// white on its right, sampled at the position in the falloff node's space
// plus 0.5. The weight of the second surface is the texel's distance above
// the threshold times the sharpness, centred on 0.5; with a falloff it
// fades to nothing one unit from the falloff node. Each pixel is compared
// with that formula, bounded for the filter's eight-bit weights.
TEST_F(MaterialShaderGLTest, TheSecondSurfaceShowsWhereTheSelectTextureChoosesIt)
{
    if (NoDevice())
        GTEST_SKIP();
    const float a[3] = {0.2f, 0.4f, 0.6f};
    const float b[3] = {0.8f, 0.2f, 0.4f};
    auto select = Core::MakeRefAdopted(new D3D11::Texture);
    // Two opaque RGBA texels in a single row, which makes the row pitch 8 bytes.
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    ASSERT_TRUE(select->Create(2, 1, 1, Format::R8G8B8A8_Unorm, false, texels, 8));
    struct Case
    {
        const char* name;
        float threshold;
        float sharpness;
        float shiftX;
        int32_t falloff;
        float power;
    };
    const Case cases[] = {
        {"sharp", 0.5f, 10.0f, 0.0f, 0, 1.0f},
        {"soft with a low threshold", 0.3f, 1.0f, 0.0f, 0, 1.0f},
        {"the falloff transform moves the texture", 0.5f, 10.0f, 0.5f, 0, 1.0f},
        {"a falloff fades the second surface", 0.5f, 10.0f, 0.0f, 1, 2.0f},
    };
    // One variant serves all the cases, since threshold, sharpness, falloff and transform are
    // values in the object's state rather than parts of the key.
    BaseShader* shader = Variant({kFeatureSelectMultipleMaterials, 0, 0, {}}, 0);
    ASSERT_NE(shader, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ctx.m_surface.m_colour = Core::Vector4(a[0], a[1], a[2], 1.0f);
        m_ctx.m_surface2.m_colour = Core::Vector4(b[0], b[1], b[2], 1.0f);
        m_ctx.m_materialSelectTexture = select.Get();
        // x moves by the shift, depth is flattened so distances are in the
        // target's plane.
        Core::Matrix falloff;
        falloff.m[2][2] = 0.0f;
        falloff.m[3][0] = c.shiftX;
        // Writes the matrix row by row into 16 consecutive state words, so its translation ends up
        // in words 12 to 14.
        for (int i = 0; i < 16; ++i)
            m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kFalloffTransform + i, falloff.m[i / 4][i % 4]);
        m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kThreshold, c.threshold);
        m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kHardness, c.sharpness);
        m_ctx.m_objectRenderState.SetFloat(ObjectStateWord::kFalloffPower, c.power);
        // Stored as an integer, unlike its neighbours, which `SetFloat` writes as floats.
        m_ctx.m_objectRenderState.m_words[ObjectStateWord::kFalloffMode] = uint32_t(c.falloff);
        D3D11::RenderTarget* target = Target(Format::R8G8B8A8_Unorm);
        Bind({target});
        ASSERT_TRUE(m_geometry->Draw(m_ctx, shader));
        const std::vector<uint8_t> pixels = Read(*target->m_texture);

        // Count the pixels where the formula gives purely the first or purely the second surface.
        int sawA = 0, sawB = 0;
        for (uint32_t py = 0; py < kTargetSide; ++py)
            for (uint32_t px = 0; px < kTargetSide; ++px)
            {
                // Maps the pixel centre to -1..1 and applies the case's shift: column 0 gives
                // -0.9375. In y the sign flips, because rows run downwards.
                const float x = (px + 0.5f) * 2.0f / kTargetSide - 1.0f + c.shiftX;
                const float y = 1.0f - (py + 0.5f) * 2.0f / kTargetSide;
                // Distance is measured in the flattened space of the falloff node: full weight at
                // its origin, none from one unit outwards, shaped by the power.
                const float fade =
                    c.falloff ? std::pow(std::clamp(1.0f - std::hypot(x, y), 0.0f, 1.0f), c.power) : 1.0f;
                // The filtered texel, and the bounds its eight-bit weights
                // allow.
                const float texel = std::clamp((x + 0.5f - 0.25f) * 2.0f, 0.0f, 1.0f);
                // With threshold 0.5 and sharpness 10, a texel of 0.45 gives 0, 0.5 gives 0.5 and
                // 0.55 gives 1. With 0.3 and 1, even a black texel gives 0.2, so the soft case has
                // no pixel of the first surface alone.
                auto weight = [&](float t) {
                    return std::clamp((std::clamp(t, 0.0f, 1.0f) - c.threshold) * c.sharpness + 0.5f, 0.0f, 1.0f) *
                           fade;
                };
                // Evaluates the weight a little to either side of the exact texel. A steep
                // sharpness multiplies the filter's small error, so a fixed margin on the final
                // colour would not do.
                const float w0 = weight(texel - 1.0f / 128.0f), w1 = weight(texel + 1.0f / 128.0f);
                sawA += weight(texel) == 0.0f ? 1 : 0;
                sawB += weight(texel) == 1.0f ? 1 : 0;
                for (int ch = 0; ch < 3; ++ch)
                {
                    // Minimum and maximum are both needed because the blend may lower a channel:
                    // green runs from 0.4 down to 0.2.
                    const float lo = std::min(a[ch] + (b[ch] - a[ch]) * w0, a[ch] + (b[ch] - a[ch]) * w1);
                    const float hi = std::max(a[ch] + (b[ch] - a[ch]) * w0, a[ch] + (b[ch] - a[ch]) * w1);
                    const int value = pixels[(py * kTargetSide + px) * 4 + ch];
                    // One further step on each side allows for rounding in the target. The
                    // assertion ends the test at the first wrong pixel instead of reporting
                    // hundreds.
                    ASSERT_GE(value, std::floor(lo * 255.0f) - 1) << "pixel " << px << ", " << py << " channel " << ch;
                    ASSERT_LE(value, std::ceil(hi * 255.0f) + 1) << "pixel " << px << ", " << py << " channel " << ch;
                }
            }
        // A sharp blend shows each surface unmixed somewhere (the falloff
        // leaves no pixel fully the second's).
        if (c.sharpness >= 10.0f)
        {
            EXPECT_GT(sawA, 0);
            // With the falloff, full weight exists only at the origin, and no pixel centre lies
            // there: the nearest are at 0.0625 in x and y.
            EXPECT_EQ(sawB > 0, c.falloff == 0);
        }
    }
    m_ctx.m_materialSelectTexture = nullptr;
}

TEST_F(MaterialShaderGLTest, ClonesLandOnTheirProjectedPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // 64 by 64 gives 4096 pixels, more than the clones need, so each can have one to itself.
    constexpr uint32_t kTarget = 64;
    constexpr uint32_t kClones = 1000;
    // A triangle around the origin, smaller than a pixel but covering the
    // centre of the pixel its clone moves it onto.
    const float h = 0.6f / kTarget;
    // In pixels, the triangle reaches from -0.3 to 0.6 around its origin. It covers the centre it
    // is moved onto, while the neighbouring centres are a whole pixel away.
    SetTriangle({-h, -h, 0.5f, -h, 2 * h, 0.5f, 2 * h, -h, 0.5f});
    struct CloneMatrix
    {
        float rows[4][4];
    };
    std::vector<CloneMatrix> transforms(kClones);
    std::vector<float> colours(kClones * 4);
    std::vector<uint32_t> expectedPixel(kClones);
    // The multiplier is odd and 4096 is a power of two, so indices below 4096 land on distinct
    // pixels even though the product wraps in 32 bits.
    for (uint32_t i = 0; i < kClones; ++i)
    {
        // Every clone on its own pixel, scattered over the target.
        const uint32_t pixel = (i * 2654435761u) % (kTarget * kTarget);
        uint32_t x = pixel % kTarget, y = pixel / kTarget;
        expectedPixel[i] = pixel;
        CloneMatrix& m = transforms[i];
        std::memset(&m, 0, sizeof m);
        m.rows[0][0] = m.rows[1][1] = m.rows[2][2] = m.rows[3][3] = 1.0f;
        // Moves the clone to its pixel's centre, with the translation in the last row: pixel 0
        // gives x = -0.984375 and y = 0.984375.
        m.rows[3][0] = (x + 0.5f) * 2.0f / kTarget - 1.0f;
        m.rows[3][1] = 1.0f - (y + 0.5f) * 2.0f / kTarget;
        // Red and green spell out the clone's index, so clone 999 is drawn as 231 and 3. Blue is
        // full on every clone and marks a pixel as drawn.
        colours[i * 4 + 0] = float(i & 255) / 255.0f;
        colours[i * 4 + 1] = float(i >> 8) / 255.0f;
        colours[i * 4 + 2] = 1.0f;
        colours[i * 4 + 3] = 1.0f;
    }
    auto transformBuffer = Buffer(kClones, sizeof(CloneMatrix), transforms.data());
    auto colourBuffer = Buffer(kClones, 16, colours.data());
    m_ctx.m_cloneInstance.m_transform.SetIdentity();
    m_ctx.m_cloneInstance.m_transformBuffer = transformBuffer.Get();
    // The same buffer serves for normals too; this variant has no lighting, so they do not affect
    // the colour.
    m_ctx.m_cloneInstance.m_inverseTransposeBuffer = transformBuffer.Get();
    m_ctx.m_cloneInstance.m_colourBuffer = colourBuffer.Get();

    BaseShader* shader = Variant({kFeatureInstancedTransform | kFeatureInstancedColour, 0, 0, {}}, 0);
    ASSERT_NE(shader, nullptr);
    // Made by hand because `Target` and `Bind` are fixed to the smaller side. It joins `m_targets`
    // so that it lives until the device context is cleared.
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(target->Create(kTarget, kTarget, Format::R8G8B8A8_Unorm, 1));
    m_targets.push_back(target);
    const float clear[4] = {0, 0, 0, 0};
    m_context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
    Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    m_context->OMSetRenderTargets(1, views, nullptr);
    Platform::Gpu::Viewport viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    m_context->RSSetViewports(1, &viewport);
    EXPECT_TRUE(m_geometry->DrawInstanced(m_ctx, shader, nullptr, kClones));

    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    uint32_t misplaced = 0;
    uint32_t covered = 0;
    for (uint32_t i = 0; i < kClones; ++i)
    {
        const uint8_t* p = &pixels[expectedPixel[i] * 4];
        // Checks that each expected pixel carries its own clone's index, so two clones that
        // changed places count as two errors.
        misplaced += (p[0] != (i & 255) || p[1] != (i >> 8) || p[2] != 255) ? 1 : 0;
    }
    // Counts drawn pixels over the whole target. The loop above cannot notice a clone that also
    // spills onto a neighbour, but the total would then exceed 1000.
    for (size_t k = 0; k < pixels.size(); k += 4)
        covered += pixels[k + 2] == 255 ? 1 : 0;
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(covered, kClones) << "a clone drew outside its pixel";
}

} // namespace
} // namespace Halvenmark::Fwd
