/*
 * Each test builds a node, uploads particles, calls ShadeParticles and then reads back the
 * effect's parameters, the shaded colours or both. Expected colours are worked out again on the
 * CPU, so a mismatch points to the node's parameters or to its shader. The first 32 slots are the
 * affected ones and are held to the formulas, while ExpectOnlyAffectedChanged guards the rest. The
 * two fixtures differ in what they feed the node: a two-texel image on a plane, or a light buffer
 * with a view and normals. Buffers must be filled before Snapshot, and Snapshot must come before
 * the dispatch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Effects/EffectRuntime.h"

// Image and lighting shading on the software rasteriser: what each node
// sends its effect, the colours against our formulas, and nothing changed
// outside the affected emitter's shading colours.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;
using Test::ReadParam;
using Test::SetEnvelope;
using ImageShading = ParticleGPUImageShadingNode;
using LightingNode = ParticleGPULightingShadingNode;
using ShaderStructures::ForwardLightingConstantBufferStruct;

// The semantics of the variables an effect can write.
std::vector<std::string> WritableSemantics(const BaseShader& shader)
{
    using Platform::Effects::ObjectKind;
    std::vector<std::string> out;
    for (const auto& variable : shader.GetEffect()->GetEffect().description.variables)
    {
        const ObjectKind kind = variable.type.object;
        // The range test relies on the read-write kinds lying side by side in ObjectKind, from
        // RWTexture1D to RWByteAddressBuffer. A writable kind placed outside that span would be
        // missed here.
        if (kind >= ObjectKind::RWTexture1D && kind <= ObjectKind::RWByteAddressBuffer)
            out.push_back(variable.semantic);
    }
    return out;
}

class ParticleImageLightingShadingGLTest : public Test::ParticleShadingGLTest
{
protected:
    // A shading colour of its own for every affected slot, white for the
    // others; what the device holds, in half floats.
    std::vector<Colour4> Prefill()
    {
        // Two words hold one slot, since four half floats take 64 bits.
        std::vector<uint32_t> words(kSlots * 2);
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            // k runs from 0 at slot 0 to 1 at slot 31, so the colours run from (0.2, 0.8, 0.5,
            // 0.25) to (0.8, 0.3, 0.5, 0.75). Neighbouring slots differ, which exposes a shader
            // that reads the wrong slot.
            const float k = float(i % 32) / 31.0f;
            const Colour4 colour = i < 32 ? Colour4{0.2f + 0.6f * k, 0.8f - 0.5f * k, 0.5f, 0.25f + 0.5f * k}
                                          : Colour4{1, 1, 1, 1};
            ShaderStructures::PackHalf4(colour.data(), &words[i * 2]);
        }
        Upload(m_buffers->m_shadedColour, words);
        // Reading back matters because a value such as 0.2 has no exact half float. Formulas fed
        // with the returned colours start from the same rounded numbers as the shader.
        return ReadShaded();
    }

    // Kept as raw words, so a comparison before and after shading is exact to the bit.
    std::vector<uint32_t> ReadNormals() { return ReadBuffer<uint32_t>(m_buffers->m_normal); }

    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }
};

// ---- Image shading -----------------------------------------------------------

class ParticleImageShadingGLTest : public ParticleImageLightingShadingGLTest
{
protected:
    void SetUp() override
    {
        ParticleImageLightingShadingGLTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so the derived one has to
        // stop by itself before it touches the device.
        if (IsSkipped() || NoDevice())
            return;
        // Two texels, opaque red then half-transparent blue, stored
        // blue-green-red-alpha.
        const uint8_t texels[8] = {0, 0, 255, 255, 255, 0, 0, 128};
        m_texture = Core::MakeRefAdopted(new D3D11::Texture());
        // The last argument is the row pitch: two texels of four bytes make 8.
        ASSERT_TRUE(m_texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
        m_plane.m_defaultTexture = m_texture.Get();
        // The plane must be live at the context's time, or it could be passed over for a reason
        // the tests do not mean to check.
        m_plane.m_endTime = kLongTime;
    }

    void TearDown() override
    {
        // The plane lets go of the texture before the fixture drops its reference, and both happen
        // before the base class tears down.
        m_plane.m_defaultTexture = nullptr;
        m_texture = nullptr;
        ParticleImageLightingShadingGLTest::TearDown();
    }

    // The image at u (v is constant over a one-texel-high image), filtered
    // between the two texel centres.
    static Colour4 ImageAt(float u)
    {
        // The texel centres lie at u 0.25 and 0.75, where t is 0 and 1. Halfway, u 0.5 gives t 0.5
        // and the colour (0.5, 0, 0.5, 0.75). The clamp holds the end texels beyond the centres,
        // which is also what clamp wrapping expects for u outside 0 to 1.
        const float t = std::clamp(u * 2.0f - 0.5f, 0.0f, 1.0f);
        return {1.0f - t, 0.0f, t, Lerp(1.0f, 128.0f / 255.0f, t)};
    }

    // The first row's u with the node's local matrix scaled by `scale`.
    float UOf(uint32_t slot, float scale) const { return m_particles[slot].position.x / scale * 0.5f + 0.5f; }

    // A time window that holds the context's time.
    static constexpr int32_t kLongTime = 100000;

    // As a fixture member the plane outlives the nodes that the test bodies create and connect to
    // it.
    ImagePlaneNode m_plane;
    Core::Ref<D3D11::Texture> m_texture;
};

TEST_F(ParticleImageShadingGLTest, TheImageTransformUndoesTheUvTransformAndTheNodesPlacement)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float uvScale;
        float moveX;
        float expectedScale;
        float expectedX;
    };
    // The expected values are those of the inverse: a uv scale of 2 must arrive as 0.5, and a move
    // of 1 along x as -1. Each case changes one of the two inputs, so an error can be traced to
    // it.
    const Case cases[] = {{"uv scale 2", 2.0f, 0.0f, 0.5f, 0.0f}, {"moved by 1 along x", 1.0f, 1.0f, 1.0f, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImageShading node;
        ASSERT_NE(node.GetDefaultShader(), nullptr);
        node.m_imageNode.AddNode(&m_plane);
        m_plane.m_worldMatrix.SetScaling(c.uvScale, c.uvScale, c.uvScale);
        node.m_localTransform.SetTranslation(c.moveX, 0.0f, 0.0f);
        UploadParticles();
        // The context's world matrix is compared byte for byte after the call, because the node
        // must leave it as it found it for whoever draws next.
        const Core::Matrix world = m_ctx.m_worldMatrix;
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        EXPECT_EQ(node.GetDispatchCount(), 1u);
        EXPECT_EQ(std::memcmp(&m_ctx.m_worldMatrix, &world, sizeof(world)), 0);
        const auto m = ReadParam<Core::Matrix>(*node.GetDefaultShader(), "IMAGETRANSFORM");
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[r][r], c.expectedScale, 1e-6f) << r;
        // The translation is read from the fourth row, as the matrices are laid out for row
        // vectors.
        EXPECT_NEAR(m.m[3][0], c.expectedX, 1e-6f);
        EXPECT_NEAR(m.m[3][1], 0.0f, 1e-6f);
        EXPECT_NEAR(m.m[3][3], 1.0f, 1e-6f);
        // The plane is shared by the cases, so its scale is undone before the next one.
        m_plane.m_worldMatrix.SetIdentity();
    }
}

TEST_F(ParticleImageShadingGLTest, WithoutATextureOnImageNodeNothingIsDispatched)
{
    if (NoDevice())
        GTEST_SKIP();
    // The "Image" resource alone does not shade.
    ImageShading node;
    Link(node);
    node.m_imageResourceTexture = m_texture.Get();
    UploadParticles();
    // The colours vary by slot, so even a dispatch that escaped the counter would be likely to
    // show in the exact comparison below.
    const std::vector<Colour4> before = Prefill();
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    // The second attempt has a plane connected but no texture on it. Its end time covers the
    // context's time, so the absent texture is what is tested and not an expired plane.
    ImagePlaneNode empty;
    empty.m_endTime = kLongTime;
    node.m_imageNode.AddNode(&empty);
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(node.GetDispatchCount(), 0u);
    EXPECT_EQ(ReadShaded(), before);
    // Pass 0 never shades.
    node.m_imageNode.AddNode(&m_plane);
    // The textured plane is connected by now, and the count must still be zero for this pass.
    node.ShadeParticles(m_ctx, *m_buffers, 0);
    EXPECT_EQ(node.GetDispatchCount(), 0u);
}

TEST_F(ParticleImageShadingGLTest, EveryWrapModeSamplesWhereItsFormulaSays)
{
    if (NoDevice())
        GTEST_SKIP();
    // Scaled to a quarter, the node spreads the row over u from -1.3 to 1.8.
    const float scale = 0.25f;
    // The loop counts on the wrap modes being consecutive, with kClamp first and kClip last. A
    // mode added after kClip would go untested.
    for (uint32_t mode = ImageShading::kClamp; mode <= ImageShading::kClip; ++mode)
    {
        SCOPED_TRACE(mode);
        ImageShading node;
        Link(node);
        node.m_imageNode.AddNode(&m_plane);
        node.m_localTransform.SetScaling(scale, scale, scale);
        node.m_wrapModeX = mode;
        UploadParticles();
        const auto before = Snapshot();
        const std::vector<uint32_t> normals = ReadNormals();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        EXPECT_EQ(ReadParam<uint32_t>(*node.GetDefaultShader(), "WRAPMODEX"), mode);
        // Only the x mode is set, so y must still be sent as 0. This catches a node that sends one
        // mode for both axes.
        EXPECT_EQ(ReadParam<uint32_t>(*node.GetDefaultShader(), "WRAPMODEY"), 0u);
        const std::vector<Colour4> shaded = ReadShaded();
        for (uint32_t i = 0; i < 32; ++i)
        {
            // Repeat jumps at whole numbers: u 0.999 samples the blue end and 1.001 the red end. A
            // tiny rounding difference would flip the colour, so slots within 0.02 of a whole u
            // are left out in all modes.
            const float u = UOf(i, scale);
            // Tile edges round either way.
            if (std::fabs(u - std::round(u)) < 0.02f)
                continue;
            SCOPED_TRACE(testing::Message() << "slot " << i << " u " << u);
            const bool outside = u < 0.0f || u > 1.0f;
            Colour4 expected{};
            if (mode == ImageShading::kRepeat)
                expected = ImageAt(u - std::floor(u));
            else if (mode == ImageShading::kMirror)
            {
                // The pattern repeats every 2 in u. For u 1.3 the tile value is 1.3, mirrored to
                // 0.7; for u -0.3 the floor is -1, which gives 1.7 and then 0.3.
                const float tile = (u * 0.5f - std::floor(u * 0.5f)) * 2.0f;
                expected = ImageAt(tile > 1.0f ? 2.0f - tile : tile);
            }
            else if (mode == ImageShading::kBorder && outside)
                expected = {0, 0, 0, 0};
            else if (mode == ImageShading::kClip && outside)
                expected = {1, 1, 1, 1};
            else
                expected = ImageAt(u);
            ExpectColour(shaded[i], expected, 1.5e-2f);
        }
        ExpectOnlyAffectedChanged(shaded, before);
        EXPECT_EQ(ReadNormals(), normals);
    }
}

TEST_F(ParticleImageShadingGLTest, EveryBlendModeFollowsItsFormula)
{
    if (NoDevice())
        GTEST_SKIP();
    const float amount = 0.5f;
    // This range, too, needs consecutive enumerators, from kMultiply to kBlendWithAlpha.
    for (uint32_t mode = ImageShading::kMultiply; mode <= ImageShading::kBlendWithAlpha; ++mode)
    {
        SCOPED_TRACE(mode);
        ImageShading node;
        Link(node);
        node.m_imageNode.AddNode(&m_plane);
        node.m_colourBlendMode = mode;
        SetEnvelope(node.m_blendAmount, amount);
        UploadParticles();
        const std::vector<Colour4> s = Prefill();
        // Taken after Prefill, so the later comparison is against the colours the dispatch really
        // started from.
        const auto before = Snapshot();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        EXPECT_EQ(ReadParam<uint32_t>(*node.GetDefaultShader(), "COLOURBLENDMODE"), mode);
        EXPECT_EQ(ReadParam<float>(*node.GetDefaultShader(), "COLOURBLENDAMOUNT"), amount);
        const std::vector<Colour4> shaded = ReadShaded();
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            const Colour4 c = ImageAt(UOf(i, 1.0f));
            Colour4 r = s[i];
            for (int ch = 0; ch < 4; ++ch)
            {
                // Alpha follows its own rule: multiply and blend change it, while add, subtract
                // and blend-with-alpha keep the particle's value.
                const bool alpha = ch == 3;
                switch (mode)
                {
                case ImageShading::kMultiply: r[ch] = s[i][ch] * c[ch]; break;
                case ImageShading::kAdd: r[ch] = alpha ? s[i][ch] : s[i][ch] + c[ch]; break;
                case ImageShading::kSubtract: r[ch] = alpha ? s[i][ch] : std::max(s[i][ch] - c[ch], 0.0f); break;
                case ImageShading::kBlend: r[ch] = c[ch]; break;
                // This is kBlendWithAlpha, where the image's alpha is the weight. With blue 0.5
                // under the blue texel, alpha 128/255 gives about 0.75, and the amount of 0.5 then
                // brings it to about 0.63.
                default: r[ch] = alpha ? s[i][ch] : Lerp(s[i][ch], c[ch], c[3]); break;
                }
            }
            Colour4 expected{};
            // The amount mixes the untouched colour with the blended one, after the mode's
            // formula. For blue 0.5 and image blue 1, subtract gives 0 and the expected value is
            // 0.25; add gives 1.5 and the expected value is 1.
            for (int ch = 0; ch < 4; ++ch)
                expected[ch] = Lerp(s[i][ch], r[ch], amount);
            ExpectColour(shaded[i], expected, 1.5e-2f);
        }
        ExpectOnlyAffectedChanged(shaded, before);
    }
}

// ---- Lighting shading --------------------------------------------------------

class ParticleLightingShadingGLTest : public ParticleImageLightingShadingGLTest
{
protected:
    void SetUp() override
    {
        ParticleImageLightingShadingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // The eye 5 in front of the particles, looking along +z.
        m_ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
        // The combined matrices derive from the view, so they are refreshed after it changes.
        m_ctx.UpdateViewProjection();
        // SetLights locks this buffer, so it has to exist before a test body runs.
        ASSERT_TRUE(m_manager->CreateForwardLightingBuffers());
    }

    // With `omitAbsent` the node shades with the variant without the light
    // kinds the set has none of, else with the whole effect.
    void SetLights(const ForwardLightingConstantBufferStruct& lights, bool omitAbsent = true)
    {
        std::memcpy(m_manager->m_forwardLightBuffer->Lock(), &lights, sizeof(lights));
        m_manager->m_forwardLightBuffer->Unlock();
        // The omissions are worked out from the same set that was just copied. A value kept from
        // an earlier case could leave out a light kind that the new set has.
        m_manager->m_forwardLightOmissions = omitAbsent ? RenderManager::ForwardLightOmissions(lights) : 0u;
    }

    // Every particle's normal faces the eye.
    void UploadNormals()
    {
        std::vector<uint32_t> words(kSlots * 2);
        // The eye is at z -5, so a normal facing it points along -z.
        const float normal[4] = {0.0f, 0.0f, -1.0f, 0.0f};
        for (uint32_t i = 0; i < kSlots; ++i)
            ShaderStructures::PackHalf4(normal, &words[i * 2]);
        Upload(m_buffers->m_normal, words);
    }
};

TEST_F(ParticleLightingShadingGLTest, OnlyTheShadingColoursAreWritableAndTheAngleIsSentInRadians)
{
    if (NoDevice())
        GTEST_SKIP();
    LightingNode node;
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    // Comparing the whole list also proves that the effect cannot write the normals or another
    // particle buffer.
    EXPECT_EQ(WritableSemantics(*node.GetDefaultShader()), std::vector<std::string>{"RWSHADEDCOLOURBUFFER"});
    Link(node);
    UploadParticles();
    SetEnvelope(node.m_facingDirectionAmount, 0.25f);
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    BaseShader& shader = *node.GetDefaultShader();
    // The range has not been set yet, so this pins the node's default of 90 degrees, sent as half
    // of pi. The later value of 1 degree must arrive as pi / 180.
    EXPECT_EQ(ReadParam<float>(shader, "FACINGANGLERANGE"), 1.5707964f);
    EXPECT_EQ(ReadParam<float>(shader, "USENORMALAMOUNT"), 0.25f);
    EXPECT_EQ(ReadParam<float>(shader, "COLOURBLENDAMOUNT"), 1.0f);
    SetEnvelope(node.m_facingAngleRange, 1.0f);
    node.ShadeParticles(m_ctx, *m_buffers, 1);
    EXPECT_EQ(ReadParam<float>(shader, "FACINGANGLERANGE"), 0.017453292f);
}

TEST_F(ParticleLightingShadingGLTest, AmbientLightBlendsByEveryMode)
{
    if (NoDevice())
        GTEST_SKIP();
    // Zeroed apart from the ambient colour, the set has no directional lights, so the expected
    // light is simply that colour.
    ForwardLightingConstantBufferStruct lights{};
    lights.m_ambientColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    SetLights(lights);
    const float l[3] = {0.25f, 0.5f, 0.75f};
    const float amount = 0.5f;
    for (uint32_t mode = LightingNode::kMultiply; mode <= LightingNode::kScaleAlpha; ++mode)
    {
        SCOPED_TRACE(mode);
        LightingNode node;
        Link(node);
        node.m_colourBlendMode = mode;
        SetEnvelope(node.m_blendAmount, amount);
        UploadParticles();
        UploadNormals();
        const std::vector<Colour4> s = Prefill();
        const auto before = Snapshot();
        const std::vector<uint32_t> normals = ReadNormals();
        node.ShadeParticles(m_ctx, *m_buffers, 1);
        const std::vector<Colour4> shaded = ReadShaded();
        // With these lights the luminance is about 0.465. Under kScaleAlpha, slot 0's alpha of
        // 0.25 becomes about 0.116, and the amount of 0.5 leaves about 0.183.
        const float luminance = 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
        for (uint32_t i = 0; i < 32; ++i)
        {
            SCOPED_TRACE(i);
            Colour4 r = s[i];
            // The loop stops before alpha: unlike the image node's multiply and blend, these modes
            // leave it alone, and kScaleAlpha changes nothing else.
            for (int ch = 0; ch < 3; ++ch)
            {
                switch (mode)
                {
                case LightingNode::kMultiply: r[ch] = s[i][ch] * l[ch]; break;
                case LightingNode::kAdd: r[ch] = s[i][ch] + l[ch]; break;
                case LightingNode::kSubtract: r[ch] = std::max(s[i][ch] - l[ch], 0.0f); break;
                case LightingNode::kBlend: r[ch] = l[ch]; break;
                default: break;
                }
            }
            if (mode == LightingNode::kScaleAlpha)
                r[3] = s[i][3] * luminance;
            Colour4 expected{};
            for (int ch = 0; ch < 4; ++ch)
                expected[ch] = Lerp(s[i][ch], r[ch], amount);
            ExpectColour(shaded[i], expected, 4e-3f);
        }
        ExpectOnlyAffectedChanged(shaded, before);
        EXPECT_EQ(ReadNormals(), normals);
    }
}

TEST_F(ParticleLightingShadingGLTest, FacingTurnsTheSphereIntoASurfaceOfTheGivenAngleRange)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float facingAmount;
        float rangeDegrees;
        float lightAngleDegrees; // between the particles' normal and the light
        float expected;
    };
    // Our weight: lerp(1, saturate((cos a - cos R) / (1 - cos R)), amount).
    const Case cases[] = {
        {0.0f, 90.0f, 60.0f, 1.0f},  {1.0f, 90.0f, 60.0f, 0.5f},  {0.5f, 90.0f, 60.0f, 0.75f},
        {1.0f, 180.0f, 120.0f, 0.25f}, {1.0f, 30.0f, 60.0f, 0.0f}, {0.0f, 90.0f, 150.0f, 1.0f},
    };
    // Both runs share one table of expected values, so the variant must shade just as the whole
    // effect does.
    for (const bool omitAbsent : {true, false})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.facingAmount << " / " << c.rangeDegrees << " / " << c.lightAngleDegrees
                                            << (omitAbsent ? " (variant)" : " (whole effect)"));
            const double angle = double(c.lightAngleDegrees) * 3.14159265358979 / 180.0;
            ForwardLightingConstantBufferStruct lights{};
            lights.m_numDirectionalLights = 1;
            lights.m_directionalLights[0].m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            // Travelling away from the eye, tilted down by the angle.
            lights.m_directionalLights[0].m_direction =
                Core::Vector3(0.0f, -float(std::sin(angle)), float(std::cos(angle)));
            // The first case expects full light with this mask, so a mask of zero must not shut
            // the particles out.
            lights.m_directionalLights[0].m_affectedObjectsMask = 0u;
            SetLights(lights, omitAbsent);
            LightingNode node;
            Link(node);
            SetEnvelope(node.m_facingDirectionAmount, c.facingAmount);
            SetEnvelope(node.m_facingAngleRange, c.rangeDegrees);
            UploadParticles();
            UploadNormals();
            // The variant of a frame with directional light only is an effect
            // of its own.
            EXPECT_EQ(node.ChooseLightingShader(m_ctx) != node.GetDefaultShader(), omitAbsent);
            node.ShadeParticles(m_ctx, *m_buffers, 1);
            const std::vector<Colour4> shaded = ReadShaded();
            for (uint32_t i = 0; i < 32; ++i)
            {
                SCOPED_TRACE(i);
                // The light is white, so the weight itself shows in red, green and blue, while
                // alpha must stay at 1.
                ExpectColour(shaded[i], {c.expected, c.expected, c.expected, 1.0f}, 4e-3f);
            }
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
