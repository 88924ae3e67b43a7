/*
 * Runs the image and mapping displacement nodes on a device, reads the displacement buffer back
 * and compares it with offsets worked out on the CPU. The fixture supplies a one-texel image on a
 * plane and uploads the particles; a test then links its node, calls DisplaceParticles and checks
 * the dispatch count along with the results. Slots 0 to 31 belong to the affected emitter, so the
 * remaining slots show whether the emitter mask was respected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Shading/ParticleGPUDisplacementNodes.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Effects/EffectRuntime.h"

// The displacement nodes on the software rasteriser: what each sends its
// effect, the offsets against our formulas, and nothing written outside
// the affected emitter's displacement entries.

namespace Halvenmark::Fwd {
namespace {

using Test::Colour4;
using Test::ReadParam;
using Test::SetEnvelope;
using ImageNode = ParticleGPUImageDisplacementNode;
using MappingNode = ParticleGPUMappingDisplacementNode;

// Compares bytes, not values, so a matrix has to come back exactly: 0.0 and -0.0 would count as
// different.
bool SameMatrix(const Core::Matrix& a, const Core::Matrix& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// An effect of the user's that declares what the built-in one does not
// and leaves it in the first entry.
constexpr const char* kRandomnessProbe = R"(
float DirectionRandomness : DIRECTIONRANDOMNESS;
RWStructuredBuffer<uint2> RWDisplacementBuffer : RWDISPLACEMENTBUFFER;
[numthreads(64, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (id.x == 0)
        RWDisplacementBuffer[0] = uint2(asuint(DirectionRandomness), 0);
}
technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); }
}
)";
BaseShader* g_probeSlot = nullptr;

class ParticleDisplacementGLTest : public Test::ParticleShadingGLTest
{
protected:
    static constexpr int32_t kLongTime = 100000;

    void SetUp() override
    {
        ParticleShadingGLTest::SetUp();
        // A skip or early return in the base SetUp leaves only that function, so this one has to
        // test for it again before touching the device.
        if (IsSkipped() || NoDevice())
            return;
        // One texel (r, g, b, a) = (0.2, 0.4, 0.6, 1), stored
        // blue-green-red-alpha.
        const uint8_t texel[4] = {153, 102, 51, 255};
        m_texture = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(m_texture->Create(1, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texel, 4));
        m_plane.m_defaultTexture = m_texture.Get();
        m_plane.m_endTime = kLongTime;
        UploadParticles();
    }

    void TearDown() override
    {
        // The plane lets go of the texture before the fixture's own reference is dropped, and both
        // happen before the base class tears down.
        m_plane.m_defaultTexture = nullptr;
        m_texture = nullptr;
        ParticleShadingGLTest::TearDown();
    }

    std::vector<Colour4> ReadDisplacement()
    {
        const std::vector<uint32_t> words = ReadBuffer<uint32_t>(m_buffers->m_displacement);
        std::vector<Colour4> out;
        // A particle takes two words holding four half floats, so words 6 and 7 are the offset of
        // slot 3.
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            out.push_back(Fwd::Test::UnpackHalf4(words[i], words[i + 1]));
        return out;
    }

    // Every particle buffer but the displacements, the shading colours
    // among them.
    std::vector<std::vector<uint32_t>> ParticleBuffers()
    {
        std::vector<std::vector<uint32_t>> all = Snapshot();
        // Relies on Snapshot putting the displacements last. With another order this would drop
        // the wrong buffer, and the before and after comparison would fail on the displacements
        // themselves.
        all.pop_back();
        all.push_back(ReadBuffer<uint32_t>(m_buffers->m_shadedColour));
        return all;
    }

    // The affected half holds `expected`, the other half stays at zero.
    void ExpectOffsets(const std::vector<Colour4>& offsets, const std::vector<Colour4>& expected, float tolerance)
    {
        ASSERT_EQ(offsets.size(), size_t(kSlots));
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            SCOPED_TRACE(i);
            // Slots from 32 on must be exactly zero. The conditional also keeps expected, which
            // callers fill with 32 entries, from being read past its end.
            ExpectColour(offsets[i], i < 32 ? expected[i] : Colour4{0, 0, 0, 0}, i < 32 ? tolerance : 0.0f);
        }
    }

    ImagePlaneNode m_plane;
    Core::Ref<D3D11::Texture> m_texture;
};

TEST_F(ParticleDisplacementGLTest, ImageDisplacementWritesOnlyTheAffectedOffsets)
{
    if (NoDevice())
        GTEST_SKIP();
    // 0.0598 + 0.2348 + 0.0684 = 0.363 for the fixture's texel.
    const float luminance = 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f;
    struct Case
    {
        const char* name;
        uint32_t colourMode;
        uint32_t blendMode;
        float amount;
        Colour4 offset;
    };
    // A single colour fills the image, so one offset serves the whole affected half. RGB at half
    // strength gives 0.5 x (0.2, 0.4, 0.6). The biased mode maps c to 2c - 1, giving (-0.6, -0.2,
    // 0.2), and subtracting that from zero flips the signs. Luminance and alpha push along z
    // alone, and a flat image has no slope to bump.
    const Case cases[] = {
        // Multiplying the cleared buffer sets the offset.
        {"luminance, multiply", ImageNode::kLuminance, ImageNode::kMultiply, 1.0f, {0, 0, luminance, 0}},
        {"RGB, blend, half", ImageNode::kRGB, ImageNode::kBlend, 0.5f, {0.1f, 0.2f, 0.3f, 0}},
        {"RGB biased, subtract", ImageNode::kRGBBiased, ImageNode::kSubtract, 1.0f, {0.6f, 0.2f, -0.2f, 0}},
        {"alpha, add", ImageNode::kAlpha, ImageNode::kAdd, 1.0f, {0, 0, 1, 0}},
        {"bump of a flat image", ImageNode::kBumpXY, ImageNode::kBlend, 1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts the case from fresh buffers; otherwise add and subtract would build on the
        // offsets of the case before.
        UploadParticles();
        const auto before = ParticleBuffers();
        ImageNode node;
        node.m_affectedEmittersInput.AddNode(&m_affected);
        node.m_imageNodeInput.AddNode(&m_plane);
        node.m_displaceColourMode = c.colourMode;
        node.m_colourBlendMode = c.blendMode;
        SetEnvelope(node.m_blendAmount, c.amount);
        const Core::Matrix world = m_ctx.m_worldMatrix;
        node.DisplaceParticles(m_ctx, *m_buffers);
        EXPECT_EQ(node.GetDispatchCount(), 1u);
        EXPECT_TRUE(SameMatrix(m_ctx.m_worldMatrix, world));
        ExpectOffsets(ReadDisplacement(), std::vector<Colour4>(32, c.offset), 2e-3f);
        EXPECT_EQ(ParticleBuffers(), before);
    }
}

TEST_F(ParticleDisplacementGLTest, ImageDisplacementNeedsATextureOnImageNode)
{
    if (NoDevice())
        GTEST_SKIP();
    ImageNode node;
    // A texture set directly on the node is not enough while no image node is linked.
    node.m_imageTexture = m_texture.Get();
    node.DisplaceParticles(m_ctx, *m_buffers);
    // The opposite case: an image node is linked but has no texture. Neither call may dispatch, so
    // the count stays at zero.
    ImagePlaneNode empty;
    empty.m_endTime = kLongTime;
    node.m_imageNodeInput.AddNode(&empty);
    node.DisplaceParticles(m_ctx, *m_buffers);
    EXPECT_EQ(node.GetDispatchCount(), 0u);
    ExpectOffsets(ReadDisplacement(), std::vector<Colour4>(32, Colour4{0, 0, 0, 0}), 0.0f);
}

TEST_F(ParticleDisplacementGLTest, TheImageTransformUndoesTheImagesUvTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    ImageNode node;
    node.m_imageNodeInput.AddNode(&m_plane);
    m_plane.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    node.DisplaceParticles(m_ctx, *m_buffers);
    ASSERT_EQ(node.GetDispatchCount(), 1u);
    const auto m = ReadParam<Core::Matrix>(*node.GetDefaultShader(), "IMAGETRANSFORM");
    // The plane is scaled by 2, so the matrix sent to the effect must be the inverse, with 1 / 2 =
    // 0.5 on the diagonal.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(m.m[r][r], 0.5f, 1e-6f) << r;
    EXPECT_NEAR(m.m[3][3], 1.0f, 1e-6f);
    m_plane.m_worldMatrix.SetIdentity();
}

TEST_F(ParticleDisplacementGLTest, DirectionRandomnessReachesOnlyAnEffectThatDeclaresIt)
{
    if (NoDevice())
        GTEST_SKIP();
    ImageNode node;
    node.m_imageNodeInput.AddNode(&m_plane);
    SetEnvelope(node.m_directionRandomness, 0.75f);
    ASSERT_NE(node.GetDefaultShader(), nullptr);
    // The built-in effect has no such parameter, and the node must cope with the missing semantic
    // and still dispatch.
    EXPECT_EQ(node.GetDefaultShader()->GetParamBySemantic("DIRECTIONRANDOMNESS"), nullptr);
    node.DisplaceParticles(m_ctx, *m_buffers);
    EXPECT_EQ(node.m_activeShader, node.GetDefaultShader());

    Core::Ref<BaseShader> probe = TakeSharedComputeEffect(g_probeSlot, "DisplacementProbe", kRandomnessProbe, nullptr);
    ASSERT_NE(probe->GetTechniqueByName("GenerateAffectorColours"), nullptr);
    // An effect set here is used in place of the default one. It needs a technique with the name
    // checked above, which is why the probe borrows GenerateAffectorColours.
    node.m_activeShader = probe.Get();
    node.DisplaceParticles(m_ctx, *m_buffers);
    EXPECT_EQ(node.GetDispatchCount(), 2u);
    EXPECT_FLOAT_EQ(ReadParam<float>(*probe, "DIRECTIONRANDOMNESS"), 0.75f);
    float written = 0.0f;
    // The probe stored the float's bits with asuint, so the word is copied back into a float
    // rather than converted; 0.75 arrives as 0x3F400000.
    const uint32_t word = ReadBuffer<uint32_t>(m_buffers->m_displacement)[0];
    std::memcpy(&written, &word, sizeof(written));
    EXPECT_FLOAT_EQ(written, 0.75f);
    // The node's pointer is cleared before the probe is dropped, so the node does not keep an
    // effect that may be gone.
    node.m_activeShader = nullptr;
    DropSharedComputeEffect(probe, g_probeSlot);
}

TEST_F(ParticleDisplacementGLTest, TheMappingFollowsTheNodeAndRestoresTheContext)
{
    if (NoDevice())
        GTEST_SKIP();
    MappingNode node;
    node.m_affectedEmittersInput.AddNode(&m_affected);
    const Core::Matrix systemWorld = m_ctx.m_worldMatrix;
    // "Mapping Scale Y" is 0 until the document binds it, so every particle
    // lands on the sphere's equator; the node's parent moves it along x.
    for (const float moveX : {0.0f, 0.5f})
    {
        SCOPED_TRACE(moveX);
        UploadParticles();
        const auto before = ParticleBuffers();
        node.m_worldMatrix.SetTranslation(moveX, 0.0f, 0.0f);
        node.DisplaceParticles(m_ctx, *m_buffers);
        EXPECT_TRUE(SameMatrix(m_ctx.m_worldMatrix, systemWorld));
        // The context has its old matrix back by now, so the effect's own parameter is what shows
        // that the node's transform was used for the dispatch.
        EXPECT_TRUE(SameMatrix(ReadParam<Core::Matrix>(*node.GetDefaultShader(), "WORLD"), node.m_worldMatrix));
        std::vector<Colour4> expected;
        for (uint32_t i = 0; i < 32; ++i)
        {
            const Fwd::Test::Float4& p = m_particles[i].position;
            // One unit of x from the node is half a turn around a unit sphere centred on it. For
            // p.x = 0.5 and no move, the longitude is pi / 2, the target (1, 0, 0) and the x
            // offset 0.5. With the node at 0.5 the longitude is 0, the target (0.5, 0, 1) and the
            // x offset 0.
            const float longitude = (p.x - moveX) * 3.14159265f;
            expected.push_back({std::sin(longitude) + moveX - p.x, -p.y, std::cos(longitude) - p.z, 0.0f});
        }
        ExpectOffsets(ReadDisplacement(), expected, 2e-3f);
        EXPECT_EQ(ParticleBuffers(), before);
    }
    EXPECT_EQ(node.GetDispatchCount(), 2u);
}

TEST_F(ParticleDisplacementGLTest, EveryMappingShapeReachesItsSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    MappingNode node;
    // Spreads the particles over the height of the shape; at the default of 0 the sphere would be
    // tested on its equator alone.
    SetEnvelope(node.m_mappingScaleY, 1.0f);
    SetEnvelope(node.m_blendAmount, 0.5f);
    for (uint32_t shape : {MappingNode::kSpherical, MappingNode::kCylindrical, MappingNode::kCubic})
    {
        SCOPED_TRACE(shape);
        UploadParticles();
        node.m_mappingShape = shape;
        node.DisplaceParticles(m_ctx, *m_buffers);
        const std::vector<Colour4> offsets = ReadDisplacement();
        // No emitter is linked, so the mask covers all emitters and both halves of the slots are
        // displaced.
        for (uint32_t i = 0; i < kSlots; ++i)
        {
            const Fwd::Test::Float4& p = m_particles[i].position;
            // Halfway there: twice the offset lands on the shape.
            const float x = p.x + 2.0f * offsets[i][0], y = p.y + 2.0f * offsets[i][1], z = p.z + 2.0f * offsets[i][2];
            // Measures the distance that is 1 on the shape in question: from the centre for the
            // sphere, from the y axis for the cylinder, and the largest coordinate for the cube,
            // where (1, 0.3, -0.5) lies on a face.
            const float onSurface = shape == MappingNode::kSpherical     ? std::sqrt(x * x + y * y + z * z)
                                    : shape == MappingNode::kCylindrical ? std::sqrt(x * x + z * z)
                                                                         : std::max({std::fabs(x), std::fabs(y),
                                                                                     std::fabs(z)});
            // Doubling the offset doubles its half-float rounding error too, and the tolerance has
            // to leave room for that.
            EXPECT_NEAR(onSurface, 1.0f, 4e-3f) << i;
            if (shape == MappingNode::kCylindrical)
            {
                // The cylinder moves particles sideways, so their height must be kept.
                EXPECT_NEAR(y, p.y, 2e-3f) << i;
            }
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
