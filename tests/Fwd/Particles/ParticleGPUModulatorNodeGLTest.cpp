/*
 * Runs particles through a small compute kernel on a D3D11 device and compares what it writes with
 * values worked out on the CPU. The fixture compiles the kernel and makes a four-texel image once
 * per test. A test then sets up modulator nodes, links them to an input and calls Run, which
 * uploads the particles, binds the modulator through an affector, dispatches and reads one Float4
 * per particle. The kernel object is shared by the Run calls of a test, so bindings can carry over
 * from one call to the next, and one test relies on that.
 */
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// The particle modulator as an affector's effect sees it: the record and
// texture it binds, evaluated by the shared header's function in a probe
// kernel and read back.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

// Per slot: the texture coordinate the record maps the particle to, the
// evaluation's red channel, the enabled flag and the record's blend amount.
const char kModulatorProbeEffect[] = R"(
#include "ModulatorFunctions.h"
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
uint MaxNumParticles : MAXNUMPARTICLES;
Modulator AmountModulator : VELOCITYAMOUNTMODULATOR;
Texture2D AmountModulatorTexture : VELOCITYAMOUNTMODULATORTEXTURE;
bool AmountModulatorEnabled : VELOCITYAMOUNTMODULATORENABLED;

[numthreads(64, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    const uint index = id.x;
    if (index >= MaxNumParticles)
        return;
    const float4 pl = PositionLifeBuffer[index];
    const float4 vt = VelocityTimeBuffer[index];
    const float4 s = mul(ModulatorSource(AmountModulator, pl.xyz, vt.xyz, pl.w, vt.w), AmountModulator.m_transform);
    const float2 uv = ModulatorTexCoord(AmountModulator.m_mappingType, s.xyz);
    const float4 c = EvaluateParticleModulator(AmountModulator, AmountModulatorTexture, pl.xyz, vt.xyz, pl.w, vt.w);
    RWAffectorVelocityBuffer[index] =
        float4(uv, c.r, AmountModulatorEnabled ? AmountModulator.m_blendAmount : -1.0);
}

technique11 Probe { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// These must match the semantics declared in the probe's source, since the binding finds the
// record, the texture and the flag by them.
constexpr const char* kRecord = "VELOCITYAMOUNTMODULATOR";
constexpr const char* kTexture = "VELOCITYAMOUNTMODULATORTEXTURE";
constexpr const char* kEnabled = "VELOCITYAMOUNTMODULATORENABLED";

// One particle's inputs.
struct Particle
{
    // The kernel takes the position from xyz and the life from w; velocityTime likewise holds the
    // velocity in xyz and the time in w.
    Float4 positionLife;
    Float4 velocityTime;
};

class ParticleGPUModulatorNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because it decides whether there is a device. Returning early
        // leaves the probe, texture and plane null, which is why the tests check NoDevice() again
        // and TearDown copes with a missing plane.
        D3D11::Test::D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        // The size leaves out the terminating zero that sizeof counts for the array.
        ASSERT_TRUE(m_probe->CreateFromMemory("ModulatorProbe.fx", kModulatorProbeEffect,
                                              sizeof(kModulatorProbeEffect) - 1, &includes, nullptr, 0))
            << m_probe->GetLastError();
        ASSERT_EQ(m_probe->GetLastError(), "");
        ASSERT_TRUE(m_probe->SetTechnique(m_probe->GetTechniqueByName("Probe")));
        // Four texels along u, red 0, 64, 128, 255: linear filtering between
        // neighbours tells a wrapped coordinate from a clamped one.
        const uint8_t texels[16] = {0, 0, 0, 255, 0, 0, 64, 255, 0, 0, 128, 255, 0, 0, 255, 255};
        // The format stores blue first, so the third byte of each texel is its red. Four texels of
        // four bytes make up the 16 bytes passed.
        m_texture = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(m_texture->Create(4, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 16));
        m_plane = std::make_unique<ImagePlaneNode>();
        m_plane->m_defaultTexture = m_texture.Get();
        m_plane->SetEndTime(100000);
    }
    void TearDown() override
    {
        // The buffers belong to the cache and m_own merely lists them, so they are unlocked, not
        // deleted, and this happens while the base class still has the cache. The plane drops its
        // pointer to the texture before the texture reference is released, and the base class is
        // torn down last.
        if (D3D11::RenderTargetCache* cache = RenderCache())
        {
            for (D3D11::StructuredBuffer* buffer : m_own)
                cache->UnlockEntry(cache->m_structuredBuffers, buffer);
        }
        m_own.clear();
        if (m_plane)
            m_plane->m_defaultTexture = nullptr;
        m_plane.reset();
        m_texture = nullptr;
        m_probe = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Takes a buffer of count Float4 values from the cache, fills it from data and notes it for
    // unlocking in TearDown. The data must hold at least count values.
    D3D11::StructuredBuffer* MakeBuffer(uint32_t count, const void* data)
    {
        D3D11::StructuredBuffer* buffer = RenderCache()->GetStructuredBuffer(count, sizeof(Float4), false, false);
        EXPECT_NE(buffer, nullptr);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        m_own.push_back(buffer);
        return buffer;
    }

    // Binds through the affector base, as an affector's effect gets it,
    // and reads the probe's answer per particle.
    std::vector<Float4> Run(Core::NodeInput& modulators, const std::vector<Particle>& particles, bool* enabled)
    {
        const auto count = static_cast<uint32_t>(particles.size());
        // The output starts as zeros, so an element the kernel doesn't write reads back as zero
        // and not as leftovers from an earlier use of the buffer.
        std::vector<Float4> positions, velocities, zeros(count, Float4{0, 0, 0, 0});
        for (const Particle& p : particles)
        {
            positions.push_back(p.positionLife);
            velocities.push_back(p.velocityTime);
        }
        SetReadable(*m_probe, "POSITIONLIFEBUFFER", MakeBuffer(count, positions.data()));
        SetReadable(*m_probe, "VELOCITYTIMEBUFFER", MakeBuffer(count, velocities.data()));
        D3D11::StructuredBuffer* out = MakeBuffer(count, zeros.data());
        SetWritable(*m_probe, "RWAFFECTORVELOCITYBUFFER", out);
        SetUint(*m_probe, "MAXNUMPARTICLES", count);
        ParticleGPUAffectorNode affector;
        const bool bound = affector.BindModulator(&modulators, m_ctx, *m_probe, kRecord, kTexture, kEnabled);
        if (enabled)
            *enabled = bound;
        // One group of 64 threads covers at most 64 particles; any beyond that would keep their
        // zeros.
        m_probe->Dispatch(m_ctx, 1, 1, 1);
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, out->m_buffer.Get());
    }

    Core::Ref<BaseShader> m_probe;
    Core::Ref<D3D11::Texture> m_texture;
    std::unique_ptr<ImagePlaneNode> m_plane;
    // Buffers from every Run call of a test gather here, three per call, and stay locked until
    // TearDown.
    std::vector<D3D11::StructuredBuffer*> m_own;
    RenderContext m_ctx;
};

// One step of an 8-bit colour channel, used as the unit for tolerances on sampled values.
constexpr float kTexel = 1.0f / 255.0f;

// A node's time window opens at 0 and is empty until given an end.
template <typename Node>
Node& Live(Node& node)
{
    node.SetEndTime(100000);
    return node;
}

// Red of the four-texel image, linearly filtered with wrapping.
float SampleRed(float u)
{
    const float red[4] = {0.0f, 64.0f / 255.0f, 128.0f / 255.0f, 1.0f};
    // Texel centres sit at (i + 0.5) / 4, hence the half-texel shift. For u = 0.75, x is 2.5, so
    // texels 2 and 3 are mixed equally: (128 + 255) / 2 / 255, about 0.751.
    float x = u * 4.0f - 0.5f;
    const float base = std::floor(x);
    const float f = x - base;
    // In C++ the remainder of a negative number is negative or zero, so 4 is added before the
    // second remainder. For u = 0, x is -0.5 and base is -1, which gives texel 3, with texel 0 as
    // its neighbour.
    const int i0 = ((int(base) % 4) + 4) % 4;
    const int i1 = (i0 + 1) % 4;
    return red[i0] * (1.0f - f) + red[i1] * f;
}

TEST_F(ParticleGPUModulatorNodeGLTest, RecordMapsEachSourceThroughTheNodesTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        uint32_t source;
        uint32_t mapping;
        Core::Vector3 translation;
        Particle particle;
        float u, v;
    };
    // The planar mappings take -1..1 to 0..1: x = 0.5 gives 0.5 * 0.5 + 0.5 = 0.75 and x = 3 gives
    // 2, with no clamping. The moved node sits at x = 1, so a particle at 1.5 is at 0.5 relative
    // to it and maps to 0.75 again. The velocity, life and time cases put the position at 5 so
    // that reading the wrong source shows up. Life and time drive u alone and leave v at 0.5.
    const Case cases[] = {
        {"planar XY", 0, 0, {0, 0, 0}, {{0.5f, -0.5f, 7.0f, 1.0f}, {}}, 0.75f, 0.25f},
        {"beyond the square", 0, 0, {0, 0, 0}, {{3.0f, 0.0f, 0.0f, 1.0f}, {}}, 2.0f, 0.5f},
        {"moved node", 0, 0, {1, 0, 0}, {{1.5f, -0.5f, 0.0f, 1.0f}, {}}, 0.75f, 0.25f},
        {"planar XZ", 0, 1, {0, 0, 0}, {{0.5f, 9.0f, -0.5f, 1.0f}, {}}, 0.75f, 0.25f},
        {"velocity", 1, 0, {0, 0, 0}, {{5, 5, 5, 1}, {-0.5f, 0.5f, 0.0f, 0.0f}}, 0.25f, 0.75f},
        {"life", 2, 0, {0, 0, 0}, {{5, 5, 5, 0.5f}, {}}, 0.75f, 0.5f},
        {"time", 3, 0, {0, 0, 0}, {{5, 5, 5, 0.5f}, {0, 0, 0, -0.5f}}, 0.25f, 0.5f},
        {"spherical, on +z", 0, 2, {0, 0, 0}, {{0.0f, 0.0f, 1.0f, 1.0f}, {}}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleGPUModulatorNode modulator;
        modulator.m_sourceType = c.source;
        modulator.m_mappingType = c.mapping;
        modulator.m_worldMatrix.SetTranslation(c.translation.x, c.translation.y, c.translation.z);
        modulator.m_sourceImageInput.AddNode(m_plane.get());
        Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
        input.AddNode(&Live(modulator));
        bool enabled = false;
        const std::vector<Float4> out = Run(input, {c.particle}, &enabled);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(enabled);
        EXPECT_NEAR(out[0].x, c.u, 1e-5f);
        EXPECT_NEAR(out[0].y, c.v, 1e-5f);
        EXPECT_NEAR(out[0].z, SampleRed(c.u), 2.0f * kTexel);
        // The blend amount is left at its default here, and at 1 the result is the plain sample,
        // which the check on z depends on.
        EXPECT_EQ(out[0].w, 1.0f);
    }
}

// u = 2 lands where u = 0 does: halfway between the last texel and the
// first, which only wrapping gives.
TEST_F(ParticleGPUModulatorNodeGLTest, CoordinatesWrapAcrossTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUModulatorNode modulator;
    modulator.m_sourceImageInput.AddNode(m_plane.get());
    Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
    input.AddNode(&Live(modulator));
    // The two particles map to u = 2 and u = 0. With clamping they would read 1 and 0 instead of
    // both reading 0.5.
    const std::vector<Float4> out = Run(input, {{{3.0f, 0.0f, 0.0f, 1.0f}, {}}, {{-1.0f, 0.0f, 0.0f, 1.0f}, {}}}, nullptr);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].z, 0.5f, 2.0f * kTexel);
    EXPECT_NEAR(out[1].z, out[0].z, kTexel);
}

TEST_F(ParticleGPUModulatorNodeGLTest, BlendAmountMovesTheResultTowardsOne)
{
    if (NoDevice())
        GTEST_SKIP();
    // The particle samples the first texel pair's midpoint, red 32 / 255.
    const float sample = SampleRed(0.25f);
    for (float blend : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(blend);
        ParticleGPUModulatorNode modulator;
        modulator.m_blendAmount.m_currentValue = blend;
        modulator.m_sourceImageInput.AddNode(m_plane.get());
        Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
        input.AddNode(&Live(modulator));
        const std::vector<Float4> out = Run(input, {{{-0.5f, 0.0f, 0.0f, 1.0f}, {}}}, nullptr);
        // A blend of 0 gives 1 whatever the image holds, and 1 gives the sample itself. At 0.5 the
        // sample of 0.125 becomes about 0.563.
        EXPECT_NEAR(out[0].z, 1.0f + (sample - 1.0f) * blend, 2.0f * kTexel);
        EXPECT_EQ(out[0].w, blend);
    }
}

// Without an image the record still goes in, the texture is unbound and
// the affector's flag is off.
TEST_F(ParticleGPUModulatorNodeGLTest, WithoutATextureTheRecordIsWrittenAndTheFlagIsOff)
{
    if (NoDevice())
        GTEST_SKIP();
    // This first run leaves an image bound on the shared probe, so the second can show that
    // binding a node without one clears it.
    ParticleGPUModulatorNode imaged;
    imaged.m_sourceImageInput.AddNode(m_plane.get());
    Core::NodeInput first("Velocity Amount Modulator", Core::kManyLinkInput);
    first.AddNode(&Live(imaged));
    (void)Run(first, {{{0, 0, 0, 1}, {}}}, nullptr);

    ParticleGPUModulatorNode bare;
    bare.m_blendAmount.m_currentValue = 1.0f;
    bare.m_mappingType = ParticleGPUModulatorNode::kMappingPlanarXZ;
    bare.m_worldMatrix.SetTranslation(0.0f, 0.0f, 1.0f);
    Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
    input.AddNode(&Live(bare));
    bool enabled = true;
    const std::vector<Float4> out = Run(input, {{{0.5f, 0.0f, 0.5f, 1.0f}, {}}}, &enabled);
    // The local starts as true, so false here has to come from the bind.
    EXPECT_FALSE(enabled);
    // The record of this node: planar XZ, moved by -1 in z.
    EXPECT_NEAR(out[0].x, 0.75f, 1e-5f);
    EXPECT_NEAR(out[0].y, 0.25f, 1e-5f);
    // The image of the earlier bind is gone: an unbound image reads black.
    EXPECT_EQ(out[0].z, 0.0f);
    // The kernel writes -1 when the flag is off, even though the record's blend amount is 1.
    EXPECT_EQ(out[0].w, -1.0f);
}

TEST_F(ParticleGPUModulatorNodeGLTest, TheLastActiveModulatorOfSeveralWins)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUModulatorNode first, second, disabled;
    first.m_blendAmount.m_currentValue = 0.25f;
    second.m_blendAmount.m_currentValue = 0.5f;
    disabled.m_blendAmount.m_currentValue = 0.75f;
    disabled.m_enabled = false;
    for (ParticleGPUModulatorNode* m : {&first, &second, &disabled})
        m->m_sourceImageInput.AddNode(m_plane.get());
    Core::NodeInput input("Velocity Amount Modulator", Core::kManyLinkInput);
    for (ParticleGPUModulatorNode* m : {&first, &second, &disabled})
        input.AddNode(&Live(*m));
    const std::vector<Float4> out = Run(input, {{{0, 0, 0, 1}, {}}}, nullptr);
    // The three blend amounts differ, so this value tells which node was bound: 0.25 would mean
    // the first active one, 0.75 that the disabled node was not passed over.
    EXPECT_EQ(out[0].w, 0.5f);
}

} // namespace
} // namespace Halvenmark::Fwd
