#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingVoronoiNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Scene.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The Voronoi cell node on the software rasteriser: the shared random
// volume read back against its table, the point volume a root's preparation
// generates read back against the kernel worked on the CPU, their lifetimes,
// and what the binding row hands the shader on each path, a played particle
// system's buffer included.

namespace Halvenmark::Fwd {
namespace VoronoiGLTesting {

using Format = Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kVoronoiSide = MeshingVoronoiNode::kVolumeSide;
constexpr size_t kVoronoiBytes = size_t(MeshingVoronoiNode::kVolumeTexels) * 4;
constexpr uint32_t kVoronoiFrameSize = 32;
constexpr uint32_t kVoronoiProbeRows = 72;

// Selects a technique the point generator does not have.
const char* const kNoKernelEffect = R"(Texture3D<float4> RandomTexture : RANDOMTEXTURE;
RWTexture3D<float4> RWOutputBuffer : RWOUTPUTBUFFER <string Format = "R8G8B8A8_UNORM";>;
[numthreads(4, 4, 4)] void CS(uint3 id : SV_DispatchThreadID) { RWOutputBuffer[id] = RandomTexture.Load(int4(id, 0)); }
technique11 CopyPoints { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

const char* const kVoronoiTemplate = R"(RWStructuredBuffer<float4> VoronoiTemplateOut : VORONOITEMPLATEOUT;
[numthreads(1, 1, 1)] void CS() { VoronoiTemplateOut[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0)), 0, 0, 0); }
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The variables of the particle path under the names the test gives the
// entry's slots; the kernel copies the site buffer out and uses them all.
const char* const kParticleProbe = R"(RWStructuredBuffer<float4> VoronoiProbeOut : VORONOIPROBEOUT;
StructuredBuffer<float4> Voronoi0Buffer;
float4x4 Voronoi0Transform;
uint Voronoi0NumParticles;
uint Voronoi0ParticleIndex;
uint VoronoiEnabled0;
[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID)
{
    VoronoiProbeOut[id.x] = Voronoi0Buffer[id.x];
    if (id.x == 0)
        VoronoiProbeOut[64] = float4(Voronoi0NumParticles, Voronoi0ParticleIndex, VoronoiEnabled0, Voronoi0Transform[0][0]);
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The point-volume path: the volume's size and its first texel.
const char* const kVolumeProbe = R"(RWStructuredBuffer<float4> VoronoiProbeOut : VORONOIPROBEOUT;
Texture3D<float4> Voronoi0Buffer;
float4x4 Voronoi0Transform;
uint Voronoi0NumParticles;
uint Voronoi0ParticleIndex;
uint VoronoiEnabled0;
[numthreads(1, 1, 1)] void CS()
{
    uint w, h, d;
    Voronoi0Buffer.GetDimensions(w, h, d);
    VoronoiProbeOut[0] = float4(w, h, d, 0);
    VoronoiProbeOut[1] = Voronoi0Buffer.Load(int4(0, 0, 0, 0));
    VoronoiProbeOut[2] = float4(Voronoi0NumParticles, Voronoi0ParticleIndex, VoronoiEnabled0, Voronoi0Transform[0][0]);
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

template <typename T>
struct Live : T
{
    Live() { this->m_endTime = kLongTime; }
};

// The point kernel on the CPU: the texel's three coordinates in 0..1.
Core::Vector3 ReferenceVoronoiPoint(const uint8_t* random)
{
    const float r = float(random[0]) / 255.0f, g = float(random[1]) / 255.0f, b = float(random[2]) / 255.0f;
    const float cosTheta = 2.0f * g - 1.0f;
    const float theta = std::acos(cosTheta);
    const float rho = std::pow(b, 1.0f / 3.0f);
    const float phi = 2.0f * 3.14159265358979f * r;
    const Core::Vector3 p(rho * std::sin(theta) * std::cos(phi), rho * std::sin(theta) * std::sin(phi),
                          rho * cosTheta);
    return Core::Vector3(p.x * 0.5f + 0.5f, p.y * 0.5f + 0.5f, p.z * 0.5f + 0.5f);
}

int ByteDifference(uint8_t got, float want)
{
    return std::abs(int(got) - int(std::lround(want * 255.0f)));
}

class MeshingVoronoiNodeGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void TearDown() override
    {
        if (m_renderDevice)
            m_context->ClearState();
        m_probe = nullptr;
        m_template = nullptr;
        m_out = nullptr;
        m_effect = nullptr;
        FwdDeviceGLTest::TearDown();
    }

    std::vector<uint8_t> ReadVoronoiVolume(D3D11::VolumeTexture* volume)
    {
        if (!volume)
        {
            ADD_FAILURE() << "no volume";
            return {};
        }
        std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        EXPECT_EQ(bytes.size(), kVoronoiBytes);
        return bytes;
    }
    D3D11::VolumeTexture* SharedRandomVolume()
    {
        return RenderServices::Current()->FindShared<D3D11::VolumeTexture>(MeshingVoronoiNode::kRandomVolumeKey);
    }

    // A probe effect, a template and an output buffer for the binding rows.
    void MakeProbe(const char* text)
    {
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_probe->CreateFromMemory("VoronoiProbe.fx", text, std::strlen(text) + 1, nullptr, nullptr, 0))
            << m_probe->GetLastError();
        m_template = GeneratedProceduralShader::CreateTemplate("VoronoiTemplate", kVoronoiTemplate);
        ASSERT_NE(m_template, nullptr);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_out->Create(kVoronoiProbeRows, 16, false, true, nullptr));
        // Values the binding must leave alone where it binds nothing.
        Core::Matrix sentinel;
        sentinel.m[0][0] = 42.0f;
        m_probe->GetParamByName("Voronoi0Transform")->Set(sentinel);
        m_probe->GetParamByName("Voronoi0NumParticles")->Set(uint32_t(77));
    }
    // A table that the compile of an empty graph confirmed, holding the
    // node's entry as the kind stores it, its slots named by the test.
    void AddVoronoiEntry(GeneratedProceduralShader& generated, MeshingVoronoiNode& node)
    {
        Scenegraph::Node root;
        generated.CompileForInput(m_template.Get(), &root, false, true);
        ProceduralParamEntry entry;
        entry.m_kind = kProceduralVoronoi;
        entry.m_node = &node;
        kVoronoiShapeCode.store(node, entry);
        entry.m_names[0] = "Voronoi0Transform";
        entry.m_names[3] = "Voronoi0Buffer";
        entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = "Voronoi0CSGBlendWeight";
        entry.m_names[ProceduralParamEntry::kColourSlot] = "Voronoi0Colour";
        entry.m_names[12] = "Voronoi0ParticleIndex";
        entry.m_names[13] = "Voronoi0NumParticles";
        entry.m_names[ProceduralParamEntry::kEnabledSlot] = "VoronoiEnabled0";
        generated.m_params.Add(entry);
    }
    template <typename T>
    T VoronoiValue(const char* name)
    {
        T value{};
        D3D11::ShaderParam* param = m_probe->GetParamByName(name);
        EXPECT_NE(param, nullptr) << name;
        if (param)
        {
            EXPECT_TRUE(m_probe->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << name;
        }
        return value;
    }
    std::vector<Core::Vector4> RunProbe(uint32_t threads)
    {
        D3D11::ShaderParam* out = m_probe->GetParamBySemantic("VORONOIPROBEOUT");
        if (!out)
        {
            ADD_FAILURE() << "the probe's output is missing";
            return {};
        }
        out->Set(m_out->m_unorderedAccessView.Get());
        m_probe->SetTechnique(m_probe->GetTechnique(0));
        m_probe->Dispatch(m_ctx, threads, 1, 1);
        return Platform::Gpu::Test::ReadBufferAs<Core::Vector4>(m_device, m_context, m_out->m_buffer.Get());
    }

    RenderContext m_ctx;
    Core::Ref<BaseShader> m_probe;
    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    Core::Ref<BaseShader> m_effect;
};

// The first node makes the volume from the table, uploaded as RGBA8 texels
// with red in the word's low byte; a second node shares it, and it goes when
// the last node goes, with the class's effect. Without an effect nothing is
// generated.
TEST_F(MeshingVoronoiNodeGLTest, TheSharedRandomVolumeHoldsTheTableAndGoesWithTheLastNode)
{
    if (NoDevice())
        GTEST_SKIP();
    auto first = std::make_unique<MeshingVoronoiNode>();
    ASSERT_NE(first->GetRandomVolume(), nullptr);
    EXPECT_EQ(SharedRandomVolume(), first->GetRandomVolume());
    ASSERT_NE(first->GetDefaultShader(), nullptr);
    EXPECT_NE(first->GetDefaultShader()->GetTechniqueByName("GeneratePoints"), nullptr)
        << first->GetDefaultShader()->GetLastError();
    const D3D11::VolumeTexture* volume = first->GetRandomVolume();
    EXPECT_EQ(volume->m_desc.width, kVoronoiSide);
    EXPECT_EQ(volume->m_desc.height, kVoronoiSide);
    EXPECT_EQ(volume->m_desc.depth, kVoronoiSide);
    EXPECT_EQ(volume->m_desc.format, Format::R8G8B8A8_Unorm);

    {
        const std::vector<uint8_t> texels = ReadVoronoiVolume(first->GetRandomVolume());
        ASSERT_EQ(texels.size(), kVoronoiBytes);
        const uint8_t firstTexel[4] = {0x53, 0x95, 0x44, 0x09};
        EXPECT_EQ(std::memcmp(texels.data(), firstTexel, 4), 0);
        const uint32_t words[4] = {0x09449553u, 0x20B1B623u, 0x71CABD6Fu, 0x0CF6A810u};
        EXPECT_EQ(std::memcmp(texels.data(), words, sizeof(words)), 0);
        const std::vector<uint32_t> table = MeshingVoronoiNode::RandomTable();
        EXPECT_EQ(std::memcmp(texels.data(), table.data(), kVoronoiBytes), 0);
    }

    auto second = std::make_unique<MeshingVoronoiNode>();
    EXPECT_EQ(second->GetRandomVolume(), first->GetRandomVolume());
    EXPECT_EQ(second->GetDefaultShader(), first->GetDefaultShader());
    {
        // A node left without any effect makes no point volume.
        MeshingVoronoiNode withoutEffect;
        withoutEffect.m_defaultShader.Reset();
        withoutEffect.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
        EXPECT_EQ(withoutEffect.m_pointVolume.Get(), nullptr);
        EXPECT_EQ(withoutEffect.GetRandomVolume(), first->GetRandomVolume());
    }
    first.reset();
    EXPECT_NE(SharedRandomVolume(), nullptr);
    EXPECT_NE(RenderServices::Current()->FindShared<BaseShader>(MeshingVoronoiNode::kEffectName), nullptr);
    second.reset();
    EXPECT_EQ(SharedRandomVolume(), nullptr);
    EXPECT_EQ(RenderServices::Current()->FindShared<BaseShader>(MeshingVoronoiNode::kEffectName), nullptr);
}

// A root's evaluation prepares the node: every texel of the point volume is
// a point of the unit ball in 0..1 with the random alpha, a sample of texels
// matches the kernel worked on the CPU, and the volume is made once, kept
// through the release and equal to the one a second node generates.
TEST_F(MeshingVoronoiNodeGLTest, TheRootsPreparationGeneratesUnitBallPointsOnceAndKeepsThem)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingBaseRootNode root;
    Live<MeshingVoronoiNode> node;
    root.AddChild(&node);
    MeshingBaseRootNode::GridDescription grid;
    grid.m_width = grid.m_height = grid.m_depth = 16;
    {
        MeshingBaseRootNode::GraphEvaluation evaluation(root, m_ctx, root.GetGraphRoot(), grid);
    }
    D3D11::VolumeTexture* points = node.m_pointVolume.Get();
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->m_desc.width, kVoronoiSide);
    EXPECT_EQ(points->m_desc.depth, kVoronoiSide);
    EXPECT_EQ(points->m_desc.format, Format::R8G8B8A8_Unorm);
    root.ReleaseChildrenGPUData();
    EXPECT_EQ(node.m_pointVolume.Get(), points);
    {
        MeshingBaseRootNode::GraphEvaluation again(root, m_ctx, root.GetGraphRoot(), grid);
    }
    EXPECT_EQ(node.m_pointVolume.Get(), points);

    const std::vector<uint8_t> texels = ReadVoronoiVolume(points);
    const std::vector<uint8_t> random = ReadVoronoiVolume(node.GetRandomVolume());
    ASSERT_EQ(texels.size(), kVoronoiBytes);
    ASSERT_EQ(random.size(), kVoronoiBytes);
    size_t outside = 0, alphaChanged = 0;
    float longest = 0.0f;
    for (size_t i = 0; i < kVoronoiBytes; i += 4)
    {
        const float x = float(texels[i]) / 127.5f - 1.0f, y = float(texels[i + 1]) / 127.5f - 1.0f,
                    z = float(texels[i + 2]) / 127.5f - 1.0f;
        const float length = std::sqrt(x * x + y * y + z * z);
        longest = std::max(longest, length);
        // Each stored component is within half a step of the point's.
        outside += length > 1.0f + 0.01f ? 1 : 0;
        alphaChanged += texels[i + 3] != random[i + 3] ? 1 : 0;
    }
    EXPECT_EQ(outside, 0u) << "longest " << longest;
    EXPECT_GT(longest, 0.95f);
    EXPECT_EQ(alphaChanged, 0u);
    size_t mismatched = 0, sampled = 0;
    for (size_t texel = 0; texel < MeshingVoronoiNode::kVolumeTexels; texel += texel < 64 ? 1 : 4099)
    {
        const Core::Vector3 want = ReferenceVoronoiPoint(&random[texel * 4]);
        const uint8_t* got = &texels[texel * 4];
        ++sampled;
        if (ByteDifference(got[0], want.x) > 1 || ByteDifference(got[1], want.y) > 1 ||
            ByteDifference(got[2], want.z) > 1)
        {
            if (++mismatched < 5)
                ADD_FAILURE() << "texel " << texel << ": " << int(got[0]) << " " << int(got[1]) << " "
                              << int(got[2]) << " against " << want.x * 255.0f << " " << want.y * 255.0f << " "
                              << want.z * 255.0f;
        }
    }
    EXPECT_EQ(mismatched, 0u) << "of " << sampled;

    // The random volume never changes, so a second node's points are the
    // first's.
    Live<MeshingVoronoiNode> second;
    EXPECT_EQ(second.GetRandomVolume(), node.GetRandomVolume());
    second.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
    ASSERT_NE(second.m_pointVolume.Get(), nullptr);
    EXPECT_NE(second.m_pointVolume.Get(), points);
    const std::vector<uint8_t> secondTexels = ReadVoronoiVolume(second.m_pointVolume.Get());
    ASSERT_EQ(secondTexels.size(), kVoronoiBytes);
    EXPECT_EQ(std::memcmp(secondTexels.data(), texels.data(), kVoronoiBytes), 0);
    root.RemoveChild(&node);
}

// An effect without the kernel still leaves a volume, kept and not made
// again; without a particle source the binding takes it with the node's
// world-to-node transform, and without either only the enabled flag.
TEST_F(MeshingVoronoiNodeGLTest, WithoutParticlesTheBindingTakesTheKeptPointVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeProbe(kVolumeProbe);
    ASSERT_NO_FATAL_FAILURE();
    Live<MeshingVoronoiNode> node;
    node.m_particleIndex = 3;
    node.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    node.m_worldMatrix.m[3][0] = 1.0f;
    GeneratedProceduralShader generated;
    AddVoronoiEntry(generated, node);
    EXPECT_EQ(generated.GetParams()[0].m_optionB, 0);

    // Neither source: the enabled flag alone.
    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(VoronoiValue<uint32_t>("VoronoiEnabled0"), 1u);
    EXPECT_EQ(VoronoiValue<Core::Matrix>("Voronoi0Transform").m[0][0], 42.0f);

    m_effect = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(m_effect->CreateFromMemory("NoKernel.fx", kNoKernelEffect, std::strlen(kNoKernelEffect) + 1, nullptr,
                                           nullptr, 0))
        << m_effect->GetLastError();
    node.m_shader = m_effect.Get();
    node.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
    D3D11::VolumeTexture* points = node.m_pointVolume.Get();
    ASSERT_NE(points, nullptr);
    node.ReleaseGPUData();
    node.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
    EXPECT_EQ(node.m_pointVolume.Get(), points);

    generated.BindParams(m_ctx, m_probe.Get(), false);
    Core::Matrix worldToNode;
    worldToNode.Invert(node.m_worldMatrix, false);
    const Core::Matrix bound = VoronoiValue<Core::Matrix>("Voronoi0Transform");
    EXPECT_FLOAT_EQ(worldToNode.m[0][0], 0.5f);
    EXPECT_TRUE(bound == worldToNode || [&] {
        Core::Matrix transposed;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transposed.m[r][c] = bound.m[c][r];
        return transposed == worldToNode;
    }());
    // The particle values are the particle path's alone.
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0NumParticles"), 77u);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0ParticleIndex"), 0u);
    const std::vector<Core::Vector4> rows = RunProbe(1);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].x, float(kVoronoiSide));
    EXPECT_EQ(rows[0].y, float(kVoronoiSide));
    EXPECT_EQ(rows[0].z, float(kVoronoiSide));
    EXPECT_EQ(rows[2].z, 1.0f);

    // Outside its time range the node is disabled.
    node.SetStartTime(100000);
    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(VoronoiValue<uint32_t>("VoronoiEnabled0"), 0u);
}

// A played particle system with an emitter as the site source: before its
// simulation job exists only the index and the enabled flag are bound;
// after a few frames the shader reads the system's position/life buffer and
// its capacity, while the point-volume transform stays untouched, also once
// the node has made its point volume.
TEST_F(MeshingVoronoiNodeGLTest, AParticleSourceBindsItsPositionBufferOnceItsJobExists)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeProbe(kParticleProbe);
    ASSERT_NO_FATAL_FAILURE();
    auto scene = std::make_unique<Scene>();
    Fwd::Test::StraightCamera camera;
    ParticleGPUNode system;
    ParticleGPUPrimitiveEmitterNode emitter;
    for (Scenegraph::BaseNode* n : std::vector<Scenegraph::BaseNode*>{&scene->m_root, &camera, &system, &emitter})
        n->SetEndTime(kLongTime);
    emitter.m_emitterType = ParticleGPUPrimitiveEmitterNode::kPoint;
    emitter.m_maxParticleCount.m_value = 4.0f;
    emitter.m_emissionRate.m_value = 600.0f;
    emitter.m_life.m_value = 100.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    emitter.m_transform[Scenegraph::Node::PositionX].m_value = 0.25f;
    scene->m_root.AddChild(&camera);
    scene->m_root.AddChild(&system);
    system.AddChild(&emitter);

    Live<MeshingVoronoiNode> node;
    node.m_particleInput.AddNode(&system);
    node.m_particleIndex = 5;
    GeneratedProceduralShader generated;
    AddVoronoiEntry(generated, node);
    EXPECT_EQ(generated.GetParams()[0].m_optionB, 1);

    ASSERT_EQ(system.m_preRenderJob.Get(), nullptr);
    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0NumParticles"), 77u);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0ParticleIndex"), 5u);
    EXPECT_EQ(VoronoiValue<uint32_t>("VoronoiEnabled0"), 1u);

    system.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(8));
    D3D11::RenderTargetLease frame =
        RenderCache()->LeaseRenderTarget(kVoronoiFrameSize, kVoronoiFrameSize, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTarget* target = frame.Get();
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
    scene->RebuildTransformPaths();
    RenderContext frameCtx;
    for (int i = 0; i < 3; ++i)
    {
        frameCtx.m_outputWidth = frameCtx.m_outputHeight = kVoronoiFrameSize;
        frameCtx.m_prevTime = 1.0f + float(i) / 60.0f;
        frameCtx.m_time = 1.0f + float(i + 1) / 60.0f;
        frameCtx.m_timeStep = 1.0f / 60.0f;
        scene->RenderScene(frameCtx, false);
        scene->EndFrame(frameCtx);
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
    ASSERT_TRUE(buffers.m_positionLife);
    const uint32_t capacity = buffers.m_capacity;
    ASSERT_GT(capacity, 0u);
    ASSERT_LE(capacity, 64u);

    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0NumParticles"), capacity);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0ParticleIndex"), 5u);
    EXPECT_EQ(VoronoiValue<Core::Matrix>("Voronoi0Transform").m[0][0], 42.0f);
    const std::vector<Core::Vector4> particles = Platform::Gpu::Test::ReadBufferAs<Core::Vector4>(
        m_device, m_context, buffers.m_positionLife->m_buffer.Get());
    ASSERT_GE(particles.size(), size_t(capacity));
    const std::vector<Core::Vector4> rows = RunProbe(capacity);
    ASSERT_GE(rows.size(), size_t(65));
    uint32_t alive = 0;
    for (uint32_t i = 0; i < capacity; ++i)
    {
        EXPECT_EQ(rows[i].x, particles[i].x) << i;
        EXPECT_EQ(rows[i].w, particles[i].w) << i;
        alive += particles[i].w > 0.0f ? 1 : 0;
    }
    EXPECT_GT(alive, 0u);
    EXPECT_EQ(rows[64].x, float(capacity));
    EXPECT_EQ(rows[64].y, 5.0f);
    EXPECT_EQ(rows[64].z, 1.0f);

    // A linked node still makes its point volume, which the binding then
    // passes over.
    m_effect = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(m_effect->CreateFromMemory("NoKernel.fx", kNoKernelEffect, std::strlen(kNoKernelEffect) + 1, nullptr,
                                           nullptr, 0))
        << m_effect->GetLastError();
    node.m_shader = m_effect.Get();
    node.PrepareGPUData(m_ctx, Core::Matrix(), 16, 16, 16, 0, 1);
    EXPECT_NE(node.m_pointVolume.Get(), nullptr);
    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(VoronoiValue<Core::Matrix>("Voronoi0Transform").m[0][0], 42.0f);
    EXPECT_EQ(VoronoiValue<uint32_t>("Voronoi0NumParticles"), capacity);

    node.m_particleInput.ClearNodes();
    system.RemoveChild(&emitter);
    scene->m_root.ClearChildren();
    frame.Reset();
}

} // namespace VoronoiGLTesting
} // namespace Halvenmark::Fwd
