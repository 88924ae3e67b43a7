/*
 * Exercises the base of the particle affectors by letting it bind buffers for a small probe effect
 * and reading back what the probe saw. The fixture compiles the probe and holds a hand-made
 * particle buffer set, which MakeSet fills before a test runs. RunProbe goes through the
 * affector's own dispatch over all particles, falloff pass included, while RunMask binds a mask
 * texture and starts one thread by itself. Both put their answers into the affector velocity
 * buffer, so its four floats mean different things depending on which of them ran.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

// The affector base on the software rasteriser: the buffers it binds, the
// folded grid reaching the last slot, the falloff weights of a linked
// distance graph and the shared objects' lifetime, read back from a probe
// kernel.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;

// Writes, per slot, the falloff weight (or -1 without a weight buffer) and
// the two mask halves into the affector velocities; "MarkSlots" writes 1
// into every weight slot it reaches.
const char kAffectorProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float> RWWeightBuffer : RWWEIGHTBUFFER : register(u1);
uint MaxNumParticles : MAXNUMPARTICLES;
uint Mask0 : AFFECTOREMITTERMASK0;
uint Mask1 : AFFECTOREMITTERMASK1;
uint UseWeights : PROBEUSEWEIGHTS;

uint SlotOf(uint3 id) { return ParticleIndexOfThread(id); }

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    const uint index = SlotOf(id);
    if (index >= MaxNumParticles)
        return;
    const float weight = UseWeights != 0 ? WeightBuffer[index] : -1.0;
    RWAffectorVelocityBuffer[index] = float4(weight, asfloat(Mask0), asfloat(Mask1), PositionLifeBuffer[index].x);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSMarkSlots(uint3 id : SV_DispatchThreadID)
{
    const uint index = SlotOf(id);
    if (index >= MaxNumParticles)
        return;
    RWWeightBuffer[index] = 1.0;
}

Texture2D<float4> MaskTexture : MASKTEXTURE;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;

[numthreads(1, 1, 1)]
void CSMask(uint3 id : SV_DispatchThreadID)
{
    RWAffectorVelocityBuffer[0] = MaskTexture.Load(int3(0, 0, 0));
    for (uint r = 0; r < 4; ++r)
        RWAffectorVelocityBuffer[1 + r] = MaskTextureTransform[r];
}

technique11 Mask { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSMask())); } }
technique11 Probe { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
technique11 MarkSlots { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSMarkSlots())); } }
)";

class ParticleGPUAffectorNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // The base may already have skipped the test, and there is nothing to compile the probe
        // with in that case or without a device.
        if (IsSkipped() || NoDevice())
            return;
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        // The size leaves out the terminating zero of the string literal, which is not part of the
        // effect's source.
        ASSERT_TRUE(m_probe->CreateFromMemory("AffectorProbe.fx", kAffectorProbeEffect,
                                              sizeof(kAffectorProbeEffect) - 1, &includes, nullptr, 0))
            << m_probe->GetLastError();
        ASSERT_EQ(m_probe->GetLastError(), "");
    }
    void TearDown() override
    {
        // The leased buffers and the probe are device objects, so they are given up before the
        // base class takes the device down.
        m_buffers.Release();
        m_probe = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // A buffer for one of the set's slots, which holds it as a lease.
    D3D11::StructuredBufferLease LeaseBuffer(uint32_t count, uint32_t stride, const void* data)
    {
        D3D11::StructuredBufferLease buffer = RenderCache()->LeaseStructuredBuffer(count, stride, false, false);
        EXPECT_NE(buffer, nullptr);
        // A null box means that the whole buffer is written, so the data has to cover count times
        // stride bytes.
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
        return buffer;
    }

    // A set of `count` slots with the given x positions (y = z = 0, alive).
    void MakeSet(const std::vector<float>& xs)
    {
        const auto count = static_cast<uint32_t>(xs.size());
        std::vector<Float4> positions;
        for (float x : xs)
            positions.push_back({x, 0.0f, 0.0f, 1.0f});
        std::vector<Float4> zeros(count, Float4{0, 0, 0, 0});
        // The value -2 marks a weight that no pass has written. It differs from the probe's own -1
        // for "no weights" and from the weights themselves, which run from 0 to 1.
        std::vector<float> weights(count, -2.0f);
        // The capacity has to agree with the length of the buffers, since the probe's kernels stop
        // at the particle count they are given and not at the end of a buffer.
        m_buffers.m_capacity = count;
        m_buffers.m_positionLife = LeaseBuffer(count, sizeof(Float4), positions.data());
        m_buffers.m_affectorVelocity = LeaseBuffer(count, sizeof(Float4), zeros.data());
        m_buffers.m_weight = LeaseBuffer(count, sizeof(float), weights.data());
    }

    std::vector<Float4> RunProbe(ParticleGPUAffectorNode& affector, bool useWeights)
    {
        SetUint(*m_probe, "PROBEUSEWEIGHTS", useWeights ? 1u : 0u);
        // The technique is chosen before the call because the affector dispatches whichever one
        // the shader has current. In the result x is the weight, y and z are the mask halves, and
        // w is the particle's x position.
        EXPECT_TRUE(m_probe->SetTechnique(m_probe->GetTechniqueByName("Probe")));
        affector.DispatchOverParticles(m_buffers, m_ctx, *m_probe);
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context,
                                                         m_buffers.m_affectorVelocity->m_buffer.Get());
    }

    // The texel the mask texture holds at (0, 0) and the transform's rows.
    std::vector<Float4> RunMask(ParticleGPUAffectorNode& affector, Core::NodeInput* input)
    {
        EXPECT_TRUE(m_probe->SetTechnique(m_probe->GetTechniqueByName("Mask")));
        affector.BindMaskTexture(*m_probe, input);
        // This path does not go through the affector's dispatch over the particles, so the output
        // has to be bound by hand. The kernel writes slot 0 for the texel and slots 1 to 4 for the
        // matrix rows.
        SetWritable(*m_probe, "RWAFFECTORVELOCITYBUFFER", m_buffers.m_affectorVelocity);
        m_probe->Dispatch(m_ctx, 1, 1, 1);
        return Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context,
                                                         m_buffers.m_affectorVelocity->m_buffer.Get());
    }

    static void ExpectTransform(const std::vector<Float4>& out, const Core::Matrix& expected)
    {
        for (int r = 0; r < 4; ++r)
        {
            SCOPED_TRACE(r);
            // Slot 0 is taken by the texel, so row r of the matrix is found one slot further on.
            EXPECT_NEAR(out[1 + r].x, expected.m[r][0], 1e-5f);
            EXPECT_NEAR(out[1 + r].y, expected.m[r][1], 1e-5f);
            EXPECT_NEAR(out[1 + r].z, expected.m[r][2], 1e-5f);
            EXPECT_NEAR(out[1 + r].w, expected.m[r][3], 1e-5f);
        }
    }

    static uint32_t Bits(float value)
    {
        uint32_t bits = 0;
        // The kernel passes the integer masks through a float buffer with their bits unchanged, so
        // the bits are copied back and not converted. A mask such as 0x100 is a tiny denormal when
        // read as a float and would convert to 0.
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    Core::Ref<BaseShader> m_probe;
    ParticleBufferSet m_buffers;
    RenderContext m_ctx;
};

TEST_F(ParticleGPUAffectorNodeGLTest, BindsTheMaskAndTheBuffersOfEverySlot)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet({0.5f, 1.5f, 2.5f, 3.5f, 4.5f});
    ParticleGPUAffectorNode affector;
    ParticleGPUEmitterNode emitter;
    // Each mask word covers 32 indices. Index 40 is therefore bit 8 of the second word, which
    // gives 0x100 there and leaves the first word at 0.
    emitter.m_materialIndex = 40;
    emitter.m_flags = 1u;
    affector.m_affectedEmittersInput.AddNode(&emitter);
    const std::vector<Float4> out = RunProbe(affector, false);
    ASSERT_EQ(out.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, -1.0f);
        EXPECT_EQ(Bits(out[i].y), 0u);
        EXPECT_EQ(Bits(out[i].z), 0x100u);
        // The positions differ from slot to slot, so this shows that the position buffer was bound
        // and that each thread worked on its own slot.
        EXPECT_EQ(out[i].w, 0.5f + float(i));
    }
    // Nothing is linked to the falloff input here, so no weights may be claimed.
    EXPECT_FALSE(affector.AreFalloffWeightsValid());
}

TEST_F(ParticleGPUAffectorNodeGLTest, FoldedGridReachesTheLastSlot)
{
    if (NoDevice())
        GTEST_SKIP();
    // 65,537 groups: truncating the fold would leave the last 64 slots out.
    constexpr uint32_t kSlots = 4194368;
    std::vector<float> zeros(kSlots, 0.0f);
    m_buffers.m_capacity = kSlots;
    // The marking kernel touches only the weight buffer, so the other buffers of the set are left
    // out.
    m_buffers.m_weight = LeaseBuffer(kSlots, sizeof(float), zeros.data());
    ParticleGPUAffectorNode affector;
    m_probe->SetTechnique(m_probe->GetTechniqueByName("MarkSlots"));
    affector.DispatchOverParticles(m_buffers, m_ctx, *m_probe);
    const std::vector<float> marks =
        Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, m_buffers.m_weight->m_buffer.Get());
    // The folded grid is 32,769 by 2 groups of 64 threads. Rounded down to 32,768 it would cover
    // 4,194,304 slots and miss the last 64.
    ASSERT_EQ(marks.size(), kSlots);
    uint32_t unmarked = 0;
    // The misses are counted first, so that a failure gives one message and not millions.
    for (float mark : marks)
        unmarked += mark == 1.0f ? 0u : 1u;
    EXPECT_EQ(unmarked, 0u);
    EXPECT_EQ(marks[kSlots - 1], 1.0f);
}

TEST_F(ParticleGPUAffectorNodeGLTest, FalloffWeightsRiseFromTheGraphSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    // A unit sphere at the origin: on the surface, 0.05 and 0.2 outside,
    // and inside.
    MakeSet({1.0f, 1.05f, 1.2f, 0.0f});
    MeshingBaseRootNode root;
    MeshingPrimitiveNode sphere;
    // The probe reads the weights in the same call that produces them, so the falloff pass has to
    // run before the probe's kernel does.
    sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere.SetEndTime(100000);
    root.AddChild(&sphere);
    ParticleGPUAffectorNode affector;
    ASSERT_NE(affector.GetFalloffTemplateShader(), nullptr);
    affector.m_proceduralFalloffInput.AddNode(&root);
    const std::vector<Float4> out = RunProbe(affector, true);
    ASSERT_TRUE(affector.AreFalloffWeightsValid());
    ASSERT_NE(affector.GetFalloffShader().GetCompiledShader(), nullptr);
    ASSERT_EQ(out.size(), 4u);
    // The weight is 0 on the surface, one half at a distance of 0.05 and full at 0.2. The particle
    // at the centre has a negative distance and stays at 0.
    EXPECT_NEAR(out[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(out[1].x, 0.5f, 1e-4f);
    EXPECT_NEAR(out[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(out[3].x, 0.0f, 1e-6f);

    // The next dispatch reuses the compiled graph.
    BaseShader* compiled = affector.GetFalloffShader().GetCompiledShader();
    (void)RunProbe(affector, true);
    // The same pointer means that the unchanged graph was not compiled into a new shader.
    EXPECT_EQ(affector.GetFalloffShader().GetCompiledShader(), compiled);
    // The sphere is declared after the root and so is destroyed before it. Removing it first keeps
    // the root from holding a child that no longer exists.
    root.RemoveChild(&sphere);
}

TEST_F(ParticleGPUAffectorNodeGLTest, ALinkThatIsNoGraphRootGivesNoWeights)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet({1.05f});
    // The input takes the link, but a plain node has no distance graph to compile.
    Scenegraph::Node plain;
    ParticleGPUAffectorNode affector;
    affector.m_proceduralFalloffInput.AddNode(&plain);
    // The probe is told not to read weights, so it must answer -1 whatever the weight buffer
    // holds.
    const std::vector<Float4> out = RunProbe(affector, false);
    EXPECT_FALSE(affector.AreFalloffWeightsValid());
    EXPECT_EQ(affector.GetFalloffShader().GetCompiledShader(), nullptr);
    // No falloff pass wrote the weights.
    const std::vector<float> weights =
        Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, m_buffers.m_weight->m_buffer.Get());
    // The marker from MakeSet is still there, which proves that the buffer was left alone.
    EXPECT_EQ(weights.at(0), -2.0f);
    EXPECT_EQ(out.at(0).x, -1.0f);
}

TEST_F(ParticleGPUAffectorNodeGLTest, SharedObjectsLiveWhileAnAffectorDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* texture = nullptr;
    {
        // The inner block ends the life of both affectors together, so that the shared objects
        // lose their last user before the next affector is made.
        ParticleGPUAffectorNode first;
        ParticleGPUAffectorNode second;
        texture = first.GetDefaultMaskTexture();
        ASSERT_NE(texture, nullptr);
        // The pointers have to be equal: the second affector uses the objects of the first and
        // makes none of its own.
        EXPECT_EQ(second.GetDefaultMaskTexture(), texture);
        EXPECT_EQ(second.GetFieldGeometry(), first.GetFieldGeometry());
        EXPECT_NE(first.GetFieldGeometry(), nullptr);
        EXPECT_EQ(second.GetFalloffTemplateShader(), first.GetFalloffTemplateShader());
        ASSERT_NE(first.GetFalloffTemplateShader(), nullptr);
        EXPECT_EQ(first.GetFalloffTemplateShader()->GetLastError(), "");
        EXPECT_NE(first.GetFalloffTemplateShader()->GetTechniqueByName("GenerateFalloffWeights"), nullptr);
        const std::vector<uint8_t> texel = Read(*texture);
        ASSERT_GE(texel.size(), 4u);
        // All four channels are at full value, so a mask that falls back to this texture leaves
        // whatever it multiplies unchanged.
        EXPECT_EQ(texel[0], 0xFF);
        EXPECT_EQ(texel[1], 0xFF);
        EXPECT_EQ(texel[2], 0xFF);
        EXPECT_EQ(texel[3], 0xFF);
    }
    // The last one let everything go (the device's teardown checks that no
    // texture stays); the next affector makes the objects anew.
    ParticleGPUAffectorNode next;
    // The new texture is not compared with the old pointer, because a fresh object may well be
    // given the same address.
    EXPECT_NE(next.GetDefaultMaskTexture(), nullptr);
    EXPECT_NE(next.GetFieldGeometry(), nullptr);
    ASSERT_NE(next.GetFalloffTemplateShader(), nullptr);
    EXPECT_NE(next.GetFalloffTemplateShader()->GetTechniqueByName("GenerateFalloffWeights"), nullptr);
    // Asking for the texture twice has not added references: only the shared one remains.
    EXPECT_EQ(next.GetDefaultMaskTexture()->GetRefCount(), 1);
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

TEST_F(ParticleGPUAffectorNodeGLTest, MaskTextureFallsBackToWhiteAndIdentity)
{
    if (NoDevice())
        GTEST_SKIP();
    // RunMask writes five slots, one for the texel and four for the matrix rows, so the set needs
    // that many. The positions do not matter.
    MakeSet({0, 0, 0, 0, 0});
    ParticleGPUAffectorNode affector;
    Scenegraph::Node plain;
    Core::NodeInput input("Mask", Core::kSingleLinkInput);
    // The first round passes no input at all and the second an input linked to a node that has no
    // texture to offer. Both must end in the same fallback.
    for (bool linked : {false, true})
    {
        SCOPED_TRACE(linked);
        if (linked)
            input.AddNode(&plain);
        const std::vector<Float4> out = RunMask(affector, linked ? &input : nullptr);
        EXPECT_EQ(out[0].x, 1.0f);
        EXPECT_EQ(out[0].y, 1.0f);
        EXPECT_EQ(out[0].z, 1.0f);
        EXPECT_EQ(out[0].w, 1.0f);
        ExpectTransform(out, Core::Matrix());
    }
}

TEST_F(ParticleGPUAffectorNodeGLTest, MaskTextureOfAnImagePlaneIsAspectTimesWorld)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet({0, 0, 0, 0, 0});
    // Two texels, red then blue, stored blue-green-red-alpha.
    const uint8_t texels[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    // The row pitch is 8 bytes, two texels of four bytes each.
    ASSERT_TRUE(texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
    {
        ImagePlaneNode plane;
        // The inner block makes the plane and the affector go before the texture does.
        plane.m_defaultTexture = texture.Get();
        plane.m_worldMatrix.SetTranslation(3.0f, 0.0f, -1.0f);
        ParticleGPUAffectorNode affector;
        Core::NodeInput input("Mask", Core::kSingleLinkInput);
        input.AddNode(&plane);
        const std::vector<Float4> out = RunMask(affector, &input);
        // The kernel loads the first texel, which is red, so x is 1 and z is 0. If the stored byte
        // order were taken for red-green-blue the two would be swapped.
        EXPECT_NEAR(out[0].x, 1.0f, 1e-6f);
        EXPECT_NEAR(out[0].z, 0.0f, 1e-6f);
        // Rows are multiplied from the left, so the aspect scale acts before the world matrix and
        // the translation in the last row stays as it was set. In the reverse order the 3 would be
        // scaled with the rest.
        const Core::Matrix expected = plane.GetAspectScale(texture.Get()) * plane.m_worldMatrix;
        ExpectTransform(out, expected);
        EXPECT_EQ(out[4].x, 3.0f);
        EXPECT_EQ(out[4].z, -1.0f);
        // The plane lets go of the texture while both still exist.
        plane.m_defaultTexture = nullptr;
    }
}

TEST_F(ParticleGPUAffectorNodeGLTest, MaskTextureOfAnImage2DIsAspectTimesWorld)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet({0, 0, 0, 0, 0});
    // Two texels, blue then red, stored blue-green-red-alpha.
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    auto texture = Core::MakeRefAdopted(new D3D11::Texture());
    ASSERT_TRUE(texture->Create(2, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 8));
    {
        Image2DNode image;
        image.m_defaultTexture = texture.Get();
        image.m_worldMatrix.SetTranslation(-2.0f, 0.5f, 0.0f);
        ParticleGPUAffectorNode affector;
        Core::NodeInput input("Mask", Core::kSingleLinkInput);
        input.AddNode(&image);
        const std::vector<Float4> out = RunMask(affector, &input);
        // Blue comes first here, the reverse of the image plane's test, so a texture left over
        // from another node type would not pass.
        EXPECT_NEAR(out[0].x, 0.0f, 1e-6f);
        EXPECT_NEAR(out[0].z, 1.0f, 1e-6f);
        ExpectTransform(out, image.GetAspectScale(texture.Get()) * image.m_worldMatrix);
        // The last row holds the translation, and it has to arrive unscaled for this node type
        // too.
        EXPECT_EQ(out[4].x, -2.0f);
        EXPECT_EQ(out[4].y, 0.5f);
        image.m_defaultTexture = nullptr;
    }
}

TEST_F(ParticleGPUAffectorNodeGLTest, MaskTextureOfARenderToTextureNodeFlipsItsViewProjection)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeSet({0, 0, 0, 0, 0});
    RenderToTextureNode rtt;
    // The scale differs on each axis and a translation is added, so a swapped row or a wrong order
    // of the factors shows in the result.
    rtt.m_lastViewProjection.SetScaling(2.0f, 3.0f, 0.5f);
    rtt.m_lastViewProjection.m[3][0] = 0.25f;
    ParticleGPUAffectorNode affector;
    Core::NodeInput input("Mask", Core::kSingleLinkInput);
    input.AddNode(&rtt);
    const std::vector<Float4> out = RunMask(affector, &input);
    Core::Matrix flip;
    // Clip space has y pointing up and texture space has it pointing down. Multiplied on the
    // right, the flip acts after the projection and negates the second column of every row.
    flip.SetScaling(1.0f, -1.0f, 1.0f);
    ExpectTransform(out, rtt.m_lastViewProjection * flip);
    // Slot 2 holds the second row, where the scale of 3 has become -3.
    EXPECT_EQ(out[2].y, -3.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
