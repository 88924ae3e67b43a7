#include "Fwd/GlobalIllumination/FinalGatheringNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/RaytracerSeed.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Scene.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The final gathering node on the software rasteriser: the order of its
// passes as an effect of the tests' own records them, the history it binds
// on its first and second executions, the grid display, the built-in
// effect's techniques and the particles the built-in effect splats into
// the particle volume.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::FinalGatheringGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFrameSize = 16;

// Pass codes the recording effect writes, one entry a pass, in the order
// the passes ran; a bounce adds its index.
enum Code : uint32_t
{
    kDirect = 100,
    kBounce = 200,
    kCopyBuffer = 300,
    kComposite = 400,
    kBlurX = 500,
    kBlurY = 600,
    kCopyParticles = 700,
    kTrace = 800,
    kCopyRay = 900,
    kCopyToScreen = 1000,
    kVisualiseGrid = 1100,
};

// Slots past the pass list.
constexpr uint32_t kLogEntries = 256;
constexpr uint32_t kAtlasWidthSlot = 256;
constexpr uint32_t kAtlasHeightSlot = 257;
constexpr uint32_t kPreviousDepthSlot = 258;
constexpr uint32_t kGridPrimitivesSlot = 259;
constexpr uint32_t kReprojectionSlot = 260;
constexpr uint32_t kLogSize = 280;

// Every technique the node names, each writing its code from one pixel or
// thread. The grid display covers the screen with its first and with its
// 3,145,728th triangle only, and keeps the highest primitive number drawn.
const char kRecordingEffect[] = R"(
RWStructuredBuffer<uint> PassLog : RWPASSLOG : register(u7);
uint BounceIndex : BOUNCEINDEX;
float4x4 ReprojectViewProjection : REPROJECTVIEWPROJECTION;
Texture2D<float> PreviousDepthBuffer : PREVIOUSDEPTHBUFFER;
Texture2D<float4> AtlasBuffer : ATLASBUFFER;

DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

void Record(uint code)
{
    uint slot;
    InterlockedAdd(PassLog[0], 1, slot);
    if (slot < 255)
        PassLog[1 + slot] = code;
}

float4 QuadVS(float3 position : POSITION) : SV_Position { return float4(position.xy, 0.5, 1.0); }

#define RECORDING_PS(name, code) \
    float4 name(float4 position : SV_Position) : SV_Target \
    { \
        if (position.x < 1.0 && position.y < 1.0) \
            Record(code); \
        return float4(0.0, 0.0, 0.0, 0.0); \
    }

RECORDING_PS(CopyBufferPS, 300)
RECORDING_PS(CompositePS, 400)
RECORDING_PS(BlurXPS, 500)
RECORDING_PS(BlurYPS, 600)
RECORDING_PS(CopyRayPS, 900)
RECORDING_PS(CopyToScreenPS, 1000)

float4 SliceVS(uint id : SV_VertexID) : SV_Position
{
    const float2 corners[6] = {float2(-1, 1), float2(-1, -1), float2(1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    return id < 6 ? float4(corners[id], 0.5, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
}
RECORDING_PS(CopyParticlesPS, 700)

float4 GridVS(uint id : SV_VertexID) : SV_Position
{
    const uint triangleIndex = id / 3;
    const float2 corners[3] = {float2(-1, 1), float2(3, 1), float2(-1, -3)};
    return triangleIndex == 0 || triangleIndex >= 3145727 ? float4(corners[id % 3], 0.5, 1.0)
                                                          : float4(0.0, 0.0, 0.0, 0.0);
}

float4 GridPS(float4 position : SV_Position, uint primitive : SV_PrimitiveID) : SV_Target
{
    if (position.x < 1.0 && position.y < 1.0)
    {
        InterlockedMax(PassLog[259], primitive + 1);
        if (primitive == 0)
            Record(1100);
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

[numthreads(8, 8, 1)]
void DirectCS(uint3 id : SV_DispatchThreadID)
{
    if (all(id == 0))
    {
        Record(100);
        uint w, h;
        AtlasBuffer.GetDimensions(w, h);
        PassLog[256] = w;
        PassLog[257] = h;
    }
}

[numthreads(8, 8, 1)]
void BounceCS(uint3 id : SV_DispatchThreadID)
{
    if (all(id == 0))
        Record(200 + BounceIndex);
}

[numthreads(8, 8, 1)]
void TraceCS(uint3 id : SV_DispatchThreadID)
{
    if (all(id == 0))
    {
        Record(800);
        PassLog[258] = asuint(PreviousDepthBuffer.Load(int3(0, 0, 0)));
        [unroll] for (int r = 0; r < 4; ++r)
            [unroll] for (int c = 0; c < 4; ++c)
                PassLog[260 + 4 * r + c] = asuint(ReprojectViewProjection[r][c]);
    }
}

#define QUAD(ps) { pass P0 { SetVertexShader(CompileShader(vs_5_0, QuadVS())); SetGeometryShader(NULL); \
    SetPixelShader(CompileShader(ps_5_0, ps())); SetDepthStencilState(NoDepth, 0); SetRasterizerState(NoCull); } }

technique11 CopyBufferToTexture QUAD(CopyBufferPS)
technique11 CopyCompositedLighting QUAD(CompositePS)
technique11 SeparableBlurX QUAD(BlurXPS)
technique11 SeparableBlurY QUAD(BlurYPS)
technique11 CopyRayTarget QUAD(CopyRayPS)
technique11 CopyToScreen QUAD(CopyToScreenPS)
technique11 CopyParticleVolume { pass P0 { SetVertexShader(CompileShader(vs_5_0, SliceVS())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_5_0, CopyParticlesPS())); SetDepthStencilState(NoDepth, 0); SetRasterizerState(NoCull); } }
technique11 VisualiseGrid { pass P0 { SetVertexShader(CompileShader(vs_5_0, GridVS())); SetGeometryShader(NULL);
    SetPixelShader(CompileShader(ps_5_0, GridPS())); SetDepthStencilState(NoDepth, 0); SetRasterizerState(NoCull); } }
technique11 DirectIlluminatePointCache { pass P0 { SetComputeShader(CompileShader(cs_5_0, DirectCS())); } }
technique11 BounceIlluminatePointCache { pass P0 { SetComputeShader(CompileShader(cs_5_0, BounceCS())); } }
technique11 RaytraceGBuffer { pass P0 { SetComputeShader(CompileShader(cs_5_0, TraceCS())); } }
)";

// The effect without the techniques named.
std::string Without(std::initializer_list<const char*> techniques)
{
    std::string text = kRecordingEffect;
    for (const char* technique : techniques)
    {
        const std::string key = std::string("technique11 ") + technique + " ";
        const size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos) << technique;
        if (at != std::string::npos)
            text.replace(at, std::strlen("technique11"), "// technique11");
    }
    return text;
}

float FloatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

class FinalGatheringNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_layer.AllocateDepth(m_layer.m_depthStencil, kFrameSize, kFrameSize, 1, nullptr);
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kFrameSize, kFrameSize, Format::R16G16B16A16_Float, 1,
                               nullptr);
        m_log = MakeWritableBuffer(kLogSize, 4);
        m_node = std::make_unique<FinalGatheringNode>();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            BaseGeometry::UnbindAll();
            m_context->ClearState();
            m_node.reset();
            m_effect.Reset();
            m_log.Reset();
            m_system.reset();
            m_manager.ResetFrame();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
            m_layer.m_depthStencil.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    bool MakeEffect(const std::string& text)
    {
        // The context may still hold the last effect's layouts.
        BaseGeometry::UnbindAll();
        m_effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        const bool made = m_effect->CreateFromMemory("FinalGatheringRecorder", text.c_str(), text.size(), &includes,
                                                     nullptr, 0);
        EXPECT_TRUE(made) << m_effect->GetLastError();
        SetWritable(*m_effect, "RWPASSLOG", m_log.Get());
        m_node->m_shader = m_effect.Get();
        return made;
    }

    // One execution's log: the pass codes in order, then the slots.
    std::vector<uint32_t> Execute()
    {
        m_log->ClearUAVUint(0);
        m_node->Execute(m_ctx, &m_manager);
        std::vector<uint32_t> words =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_log->m_buffer.Get());
        words.resize(kLogSize);
        m_slots.assign(words.begin() + kLogEntries, words.end());
        const uint32_t count = std::min(words[0], kLogEntries - 1);
        return std::vector<uint32_t>(words.begin() + 1, words.begin() + 1 + count);
    }
    uint32_t Slot(uint32_t slot) const { return m_slots[slot - kLogEntries]; }

    // A particle system whose buffers hold the given positions-and-lives,
    // velocities-and-times and colours (four halves a particle).
    struct Particle
    {
        float position[4];
        float time;
        float colour[4];
    };
    ParticleGPUNode& MakeSystem(const std::vector<Particle>& particles)
    {
        m_system = std::make_unique<ParticleGPUNode>();
        m_system->CreateRenderJobs(uint32_t(particles.size()));
        ParticleBufferSet& buffers = m_system->m_preRenderJob->m_buffers;
        EXPECT_TRUE(buffers.Create(uint32_t(particles.size())));
        // The slots past the given particles are dead: no life, no colour.
        const size_t capacity = std::max<size_t>(buffers.m_capacity, particles.size());
        std::vector<float> positions(capacity * 4, 0.0f), times(capacity * 4, 0.0f);
        std::vector<uint16_t> colours(capacity * 4, 0);
        for (size_t i = 0; i < particles.size(); ++i)
        {
            const Particle& p = particles[i];
            std::copy(p.position, p.position + 4, positions.begin() + long(4 * i));
            times[4 * i + 3] = p.time;
            for (size_t c = 0; c < 4; ++c)
                colours[4 * i + c] = uint16_t(Core::FloatToHalf(p.colour[c]));
        }
        m_context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, times.data(), 0, 0);
        m_context->UpdateSubresource(buffers.m_colour->m_buffer.Get(), 0, nullptr, colours.data(), 0, 0);
        return *m_system;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    Core::Ref<D3D11::StructuredBuffer> m_log;
    Core::Ref<BaseShader> m_effect;
    std::unique_ptr<ParticleGPUNode> m_system;
    std::unique_ptr<FinalGatheringNode> m_node;
    std::vector<uint32_t> m_slots;
};

std::vector<uint32_t> Bounce(uint32_t index, bool blur)
{
    std::vector<uint32_t> passes{kBounce + index, kCopyBuffer};
    if (blur)
        passes.insert(passes.end(), {kBlurX, kBlurY, kBlurX, kBlurY});
    passes.push_back(kComposite);
    return passes;
}

// The direct light, the bounces with their blurs before their composites,
// the trace and the copies, as the effect saw them; a missing technique
// skips its own passes only.
TEST_F(FinalGatheringNodeGLTest, PassesRunInOrderWithEachBouncesBlurBeforeItsComposite)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> missing;
        int32_t bounces;
        bool bounce, blur;
    };
    const Case cases[] = {
        {"two bounces", {}, 2, true, true},
        {"no bounce technique", {"BounceIlluminatePointCache"}, 2, false, true},
        {"no blur", {"SeparableBlurY"}, 1, true, false},
        {"no bounces", {}, 0, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeEffect(Without(c.missing)));
        m_node->m_numBounces = c.bounces;
        std::vector<uint32_t> expected{kDirect, kCopyBuffer, kComposite};
        for (int32_t i = 1; c.bounce && i <= c.bounces; ++i)
        {
            const std::vector<uint32_t> bounce = Bounce(uint32_t(i), c.blur);
            expected.insert(expected.end(), bounce.begin(), bounce.end());
        }
        expected.insert(expected.end(), {kTrace, kCopyRay, kCopyToScreen, kVisualiseGrid});
        EXPECT_EQ(Execute(), expected);
        // An empty grid packs no atlas: the illumination targets are the
        // smallest there are.
        EXPECT_EQ(Slot(kAtlasWidthSlot), 16u);
        EXPECT_EQ(Slot(kAtlasHeightSlot), 16u);
    }
}

// Nothing before the first execution: no previous targets are bound and the
// reprojection is the identity. The second execution reads the first's
// depth (cleared to 10000) through the first's view and projection.
TEST_F(FinalGatheringNodeGLTest, TheFirstExecutionHasNoHistoryAndTheSecondReprojectsTheFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(MakeEffect(kRecordingEffect));
    EXPECT_EQ(m_node->m_normalTarget.Get(), nullptr);
    EXPECT_EQ(m_node->m_depthTarget.Get(), nullptr);
    EXPECT_EQ(m_node->m_rayTarget.Get(), nullptr);
    Core::Matrix view, projection;
    view.m[3][0] = 2.0f;
    view.m[3][2] = 5.0f;
    projection.m[0][0] = 1.5f;
    projection.m[1][1] = 2.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][3] = 0.0f;
    m_ctx.m_view = view;
    m_ctx.m_projection = projection;
    m_ctx.UpdateViewProjection();

    // Lights reach the records every execution: a node that is no light
    // takes none, and the fifth light finds no room.
    Scenegraph::LightNode lights[5];
    Scenegraph::Node notALight;
    m_node->m_lightsInput.AddNode(&notALight);
    for (Scenegraph::LightNode& light : lights)
        m_node->m_lightsInput.AddNode(&light);
    lights[4].m_brightness.m_currentValue = 9.0f;

    const Core::Matrix identity;
    const Core::Matrix viewProjection = view * projection;
    for (int execution = 0; execution < 2; ++execution)
    {
        SCOPED_TRACE(execution);
        (void)Execute();
        EXPECT_EQ(FloatOf(Slot(kPreviousDepthSlot)), execution == 0 ? 0.0f : FinalGatheringNode::kClearedDepth);
        const Core::Matrix& reprojection = execution == 0 ? identity : viewProjection;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(FloatOf(Slot(kReprojectionSlot + 4 * r + c)), reprojection.m[r][c]) << r << c;
        ASSERT_NE(m_node->m_normalTarget.Get(), nullptr);
        ASSERT_NE(m_node->m_depthTarget.Get(), nullptr);
        ASSERT_NE(m_node->m_rayTarget.Get(), nullptr);
        EXPECT_EQ(m_node->m_depthTarget->m_desc.width, kFrameSize);
        EXPECT_EQ(m_node->m_areaLights.m_numAreaLights, 4u);
        for (const ShaderStructures::AreaLight& record : m_node->m_areaLights.m_arealights)
            EXPECT_EQ(record.m_colour.w, 1.0f);
    }
    m_node->m_lightsInput.ClearNodes();
}

// A user effect's grid display draws twelve triangles a cell of the grid:
// 3,145,728 at "Grid Size" 64. The built-in effect has no display.
TEST_F(FinalGatheringNodeGLTest, AUserGridDisplayDrawsTwelveTrianglesACellAndTheBuiltInEffectHasNone)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(MakeEffect(kRecordingEffect));
    m_node->m_gridResolution = 64;
    const std::vector<uint32_t> passes = Execute();
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back(), uint32_t(kVisualiseGrid));
    EXPECT_EQ(Slot(kGridPrimitivesSlot), 3145728u);
    EXPECT_EQ(m_node->m_gridGeometry->m_primitiveCount, 3145728u);
    EXPECT_EQ(m_node->m_gridGeometry->m_vertexCount, 3u * 3145728u);

    // Without a "Shader" the submission takes the built-in effect.
    m_node.reset();
    m_node = std::make_unique<FinalGatheringNode>();
    m_node->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_NE(m_node->m_shader, nullptr);
    for (const char* technique :
         {"CopyToScreen", "CopyRayTarget", "RenderParticlesToVolume", "RenderBoundingBoxes", "CopyBufferToTexture",
          "CopyCompositedLighting", "SeparableBlurX", "SeparableBlurY", "CopyParticleVolume",
          "RenderTrianglePointPositions", "RenderTriangles", "DirectIlluminatePointCache",
          "BounceIlluminatePointCache", "RaytraceGBuffer"})
        EXPECT_NE(m_node->m_shader->GetTechniqueByName(technique), nullptr) << technique;
    EXPECT_EQ(m_node->m_shader->GetTechniqueByName("VisualiseGrid"), nullptr);
    // A whole execution of the built-in passes, particles and a bounce
    // included.
    m_node->m_numBounces = 1;
    m_node->m_particleNodesInput.AddNode(&MakeSystem({{{0.5f, 0.5f, 0.5f, 1.0f}, 2.0f, {1, 1, 1, 1}}}));
    m_node->Execute(m_ctx, &m_manager);
    m_node->m_particleNodesInput.ClearNodes();
    EXPECT_EQ(m_node->m_gridGeometry->m_primitiveCount, 0u);
    EXPECT_EQ(m_node->m_sliceGeometry->m_vertexCount, 6u * FinalGatheringNode::kVolumeSize);
    ASSERT_NE(m_node->m_outputBuffer.Get(), nullptr);
    EXPECT_EQ(m_node->m_outputBuffer->m_elementCount, kFrameSize * kFrameSize);
}

// Connections that are no particle system make no particle volume, and no
// volume step copies one; a particle system does.
TEST_F(FinalGatheringNodeGLTest, OnlyParticleSystemsMakeAParticleVolumeForTheVolumeSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_TRUE(MakeEffect(kRecordingEffect));
    m_node->m_numBounces = 1;
    Scenegraph::Node notASystem;
    m_node->m_particleNodesInput.AddNode(&notASystem);
    std::vector<uint32_t> passes = Execute();
    EXPECT_EQ(std::count(passes.begin(), passes.end(), uint32_t(kCopyParticles)), 0);
    m_node->SplatParticles(m_ctx, *m_effect, Cache());
    EXPECT_EQ(m_node->m_particleVolume.Get(), nullptr);

    m_node->m_particleNodesInput.AddNode(&MakeSystem({{{0.5f, 0.5f, 0.5f, 1.0f}, 2.0f, {1, 1, 1, 1}}}));
    passes = Execute();
    // One copy in the bounce's volume step and one in the final one.
    EXPECT_EQ(std::count(passes.begin(), passes.end(), uint32_t(kCopyParticles)), 2);
    EXPECT_EQ(m_node->m_particleVolume.Get(), nullptr) << "the volume lives for one execution";
    m_node->m_particleNodesInput.ClearNodes();
}

// The built-in splat: a particle at grid (0.5, 0.5, 0.5) lands in slice 32
// at texel (32, 32) with a tenth of its colour and its alpha faded by its
// life (1 at half its life, 0.5 at a tenth); particles outside the grid's
// depth are dropped.
TEST_F(FinalGatheringNodeGLTest, TheBuiltInEffectSplatsParticlesIntoTheirSliceFadedByTheirLife)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_NE(m_node->m_shader, nullptr);
    m_node->m_particleNodesInput.AddNode(&MakeSystem({
        {{0.5f, 0.5f, 0.5f, 1.0f}, 2.0f, {1.0f, 0.5f, 0.25f, 0.8f}},   // life fraction 0.5
        {{0.25f, 0.75f, 0.5f, 0.1f}, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}},  // 0.1
        {{0.5f, 0.5f, 1.2f, 1.0f}, 2.0f, {1.0f, 1.0f, 1.0f, 1.0f}},    // beyond the far side
        {{0.5f, 0.5f, -0.1f, 1.0f}, 2.0f, {1.0f, 1.0f, 1.0f, 1.0f}},   // before the near side
    }));
    m_node->SplatParticles(m_ctx, *m_node->m_shader, Cache());
    ASSERT_NE(m_node->m_particleVolume.Get(), nullptr);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(
        m_device, m_context, m_node->m_particleVolume->m_texture.Get(), 0);
    constexpr uint32_t n = FinalGatheringNode::kVolumeSize;
    ASSERT_EQ(bytes.size(), size_t(n) * n * n * 8);
    auto texel = [&](uint32_t x, uint32_t y, uint32_t z) {
        uint16_t h[4];
        std::memcpy(h, &bytes[((size_t(z) * n + y) * n + x) * 8], sizeof(h));
        return std::vector<float>{Fwd::Testing::HalfToFloat(h[0]), Fwd::Testing::HalfToFloat(h[1]),
                                  Fwd::Testing::HalfToFloat(h[2]), Fwd::Testing::HalfToFloat(h[3])};
    };
    const std::vector<float> first = texel(32, 32, 32), second = texel(16, 48, 32);
    const float expected[2][4] = {{0.1f, 0.05f, 0.025f, 0.8f}, {0.1f, 0.1f, 0.1f, 0.5f}};
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(first[size_t(c)], expected[0][c], 1e-3f) << c;
        EXPECT_NEAR(second[size_t(c)], expected[1][c], 1e-3f) << c;
    }
    // Nothing anywhere else.
    float elsewhere = 0.0f;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                if (!(z == 32 && ((x == 32 && y == 32) || (x == 16 && y == 48))))
                    for (float v : texel(x, y, z))
                        elsewhere += v;
    EXPECT_EQ(elsewhere, 0.0f);
    m_node->m_particleVolume.Reset();
    m_node->m_particleNodesInput.ClearNodes();
}

// The editor's box: the built-in effect draws the unit box moved by the
// first "Grid Bounds" node as white lines, and the context's world matrix
// is left as it was.
TEST_F(FinalGatheringNodeGLTest, TheGizmoDrawsTheGridBoundsAsAWhiteWireBox)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node bounds;
    bounds.m_worldMatrix.m[0][0] = bounds.m_worldMatrix.m[1][1] = bounds.m_worldMatrix.m[2][2] = 0.5f;
    m_node->m_gridBoundsInput.AddNode(&bounds);
    // View and projection leave x and y as they are and put the box's depth
    // inside 0..1.
    m_ctx.m_view.SetIdentity();
    m_ctx.m_projection.SetIdentity();
    m_ctx.m_projection.m[2][2] = 0.5f;
    m_ctx.m_projection.m[3][2] = 0.5f;
    m_ctx.UpdateViewProjection();
    Core::Matrix world;
    world.m[3][0] = 3.0f;
    m_ctx.m_worldMatrix = world;
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(target);
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    D3D11::RenderTargetStack& stack = m_renderDevice->m_renderTargetStack;
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    Platform::Gpu::Viewport viewport;
    viewport.width = viewport.height = float(kFrameSize);
    viewport.maxDepth = 1.0f;
    (void)stack.SetViewport(viewport);
    (void)stack.Apply();
    m_node->RenderGizmo(m_ctx);
    EXPECT_TRUE(stack.Pop());
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 3.0f);
    const std::vector<uint8_t> pixels =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, target->m_texture->m_texture.Get(), 0);
    ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
    auto at = [&](uint32_t x, uint32_t y) { return pixels[(size_t(y) * kFrameSize + x) * 4]; };
    // The box spans pixels 4 to 12: its left and top edges are lit, the
    // border outside it is not.
    uint32_t lit = 0;
    for (uint32_t y = 5; y < 11; ++y)
        lit += at(4, y) == 255 || at(3, y) == 255 ? 1u : 0u;
    EXPECT_EQ(lit, 6u) << "the left edge";
    for (uint32_t i = 0; i < kFrameSize; ++i)
    {
        EXPECT_EQ(at(i, 0), 0) << i;
        EXPECT_EQ(at(0, i), 0) << i;
        EXPECT_EQ(at(i, kFrameSize - 1), 0) << i;
    }
    m_node->m_gridBoundsInput.ClearNodes();
}

// The built-in direct-light program on one covered atlas texel at the
// origin facing +z, under one light straight above it: the light's ramp
// runs from the inner to the outer distance, and when the outer distance
// is not beyond the inner one the light simply ends at the outer distance
// (no division by a zero or negative span).
TEST_F(FinalGatheringNodeGLTest, TheBuiltInLightRampEndsAtTheOuterDistanceWhenThereIsNoSpan)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_NE(m_node->m_shader, nullptr);
    BaseShader& shader = *m_node->m_shader;
    D3D11::RenderTargetLease atlas = Cache().LeaseRenderTarget(16, 16, Format::R32G32B32A32_Float, 1);
    D3D11::StructuredBufferLease triangles = Cache().LeaseStructuredBuffer(1, sizeof(ShaderStructures::RaytracerTriangle),
                                                                           false, false);
    D3D11::StructuredBufferLease points = Cache().LeaseStructuredBuffer(256, 32, false, false);
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    ASSERT_TRUE(atlas && triangles && points && lights->Create(FinalGatheringNode::kAreaLightBufferBytes));
    std::vector<float> texels(16 * 16 * 4, 0.0f);
    texels[3] = 1.0f; // texel (0, 0): u = v = 0 on triangle 0, covered
    m_context->UpdateSubresource(atlas->m_texture->m_texture.Get(), 0, nullptr, texels.data(), 16 * 16, 0);
    ShaderStructures::RaytracerTriangle triangle{};
    triangle.m_edge0 = Core::Vector3(1.0f, 0.0f, 0.0f);
    triangle.m_edge1 = Core::Vector3(0.0f, 1.0f, 0.0f);
    triangle.m_normal = Core::Vector3(0.0f, 0.0f, 1.0f);
    triangle.m_bvhLeafIndex = 0xFFFFFFFFu;
    m_context->UpdateSubresource(triangles->m_buffer.Get(), 0, nullptr, &triangle, 0, 0);

    struct Case
    {
        float inner, outer, distance, lit;
    };
    const Case cases[] = {
        {1.0f, 3.0f, 2.0f, 0.5f},       // half way along the ramp
        {1.0f, 3.0f, 0.5f, 1.0f},       // inside the inner distance
        {3.0f, 2.0f, 1.0f, 1.0f},       // outer before inner: lit up to the outer distance
        {3.0f, 2.0f, 2.5f, 0.0f},       // and dark beyond it
        {1.0e-4f, 1.0e-4f, 1.0f, 0.0f}, // both raised to the minimum
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " " << c.outer << " " << c.distance);
        ShaderStructures::AreaLightBuffer records{};
        records.m_numAreaLights = 1;
        ShaderStructures::AreaLight& light = records.m_arealights[0];
        light.m_colour = Core::Vector4(2.0f, 1.0f, 0.5f, 1.0f);
        light.m_position = Core::Vector4(0.0f, 0.0f, c.distance, 1.0f);
        light.m_attenuationInner = c.inner;
        light.m_attenuationOuter = c.outer;
        light.m_shapeBlend = 1.0f;
        ASSERT_TRUE(lights->WriteMapped([&](void* data) { std::memcpy(data, &records, sizeof(records)); }));
        shader.SetParamByName("AreaLightConstantBuffer", lights.Get());
        SetTexture(shader, "ATLASBUFFER", atlas->m_texture.Get());
        SetReadable(shader, "TRIANGLEBUFFER", triangles.Get());
        SetUint(shader, "BASERANDOMSEED", 0);
        SetUint(shader, "GRIDRESOLUTION", 0);
        SetFloat(shader, "DIRECTLIGHTRAYRANDOMBIAS", 0.0f);
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", points.Get());
        ASSERT_TRUE(SelectTechnique(shader, "DirectIlluminatePointCache"));
        shader.Dispatch(m_ctx, 2, 2, 1);
        SetWritable(shader, "RWPOINTILLUMINATIONBUFFER", nullptr);
        const std::vector<float> lit =
            Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, points->m_buffer.Get());
        ASSERT_GE(lit.size(), 8u);
        EXPECT_NEAR(lit[0], 2.0f * c.lit, 1e-4f);
        EXPECT_NEAR(lit[1], 1.0f * c.lit, 1e-4f);
        EXPECT_NEAR(lit[2], 0.5f * c.lit, 1e-4f);
        EXPECT_EQ(lit[3], 1.0f);
        EXPECT_EQ(lit[4] + lit[5] + lit[6], 0.0f) << "the back faces away";
        // Texels without coverage stay dark.
        EXPECT_EQ(lit[8] + lit[9] + lit[10] + lit[11], 0.0f);
    }
    SetTexture(shader, "ATLASBUFFER", nullptr);
    SetReadable(shader, "TRIANGLEBUFFER", nullptr);
}

// A larger frame takes a new output buffer of its size, cleared; the same
// size keeps the buffer.
TEST_F(FinalGatheringNodeGLTest, AFrameOfAnotherSizeTakesAFreshClearedOutputBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::StructuredBuffer* first = m_node->EnsureOutputBuffer(Cache(), 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_node->EnsureOutputBuffer(Cache(), 64), first);
    auto expectCleared = [&](D3D11::StructuredBuffer* buffer, uint32_t elements) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->m_elementCount, elements);
        const std::vector<float> words =
            Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, buffer->m_buffer.Get());
        ASSERT_EQ(words.size(), size_t(elements) * 4);
        EXPECT_EQ(std::count(words.begin(), words.end(), 0.0f), long(words.size()));
    };
    // Written by a frame, then replaced by a larger frame's and taken back
    // at the first size: every time a new size comes, the buffer starts
    // from zero.
    std::vector<float> written(64 * 4, 7.0f);
    m_context->UpdateSubresource(first->m_buffer.Get(), 0, nullptr, written.data(), 0, 0);
    expectCleared(m_node->EnsureOutputBuffer(Cache(), 256), 256);
    expectCleared(m_node->EnsureOutputBuffer(Cache(), 64), 64);
}

// The node in a scene frame, as the player runs it: its job runs before the
// transparent pass, the scene grid gathers the linked quad object with the
// build effect of the grid tests and packs its 10 x 200 lightmap, and the
// illumination targets are widened to 16 x 200.
class FinalGatheringSceneGLTest : public Fwd::Test::FwdDeviceGLTest
{
};

TEST_F(FinalGatheringSceneGLTest, ASceneFrameRunsTheNodeOverTheGridsAtlasWidenedToSixteen)
{
    if (NoDevice())
        GTEST_SKIP();
    ShaderInclude includes;
    auto gridEffect = Core::MakeRefAdopted(new BaseShader());
    const std::string gridText = RaytracerTesting::kGridBuildTestEffect;
    ASSERT_TRUE(gridEffect->CreateFromMemory("GridBuildTestEffect", gridText.c_str(), gridText.size(), &includes,
                                             nullptr, 0))
        << gridEffect->GetLastError();
    auto recorder = Core::MakeRefAdopted(new BaseShader());
    const std::string text = kRecordingEffect;
    ASSERT_TRUE(recorder->CreateFromMemory("FinalGatheringRecorder", text.c_str(), text.size(), &includes, nullptr, 0))
        << recorder->GetLastError();
    Core::Ref<D3D11::StructuredBuffer> log = MakeWritableBuffer(kLogSize, 4);
    ASSERT_TRUE(log);
    log->ClearUAVUint(0);
    SetWritable(*recorder, "RWPASSLOG", log.Get());

    // The nodes outlive the scene, whose frame lists hold their jobs.
    Fwd::Test::QuadObjectNode quad;
    quad.object.m_lightmapWidth = 10;
    quad.object.m_lightmapHeight = 200;
    FinalGatheringNode node;
    node.m_endTime = Scenegraph::Testing::kLongTime;
    node.m_shader = recorder.Get();
    node.m_gridShader = gridEffect.Get();
    node.m_objectsInput.AddNode(&quad.object);
    {
        Scene scene;
        Fwd::Test::RenderQuadSceneFrame(*m_renderDevice, scene, quad, {&node});
    }
    EXPECT_EQ(node.m_randomSeed, RaytracerSeed::Next(1)) << "the job ran once";
    EXPECT_EQ(node.m_sceneGrid.m_numTriangles, 2u);
    EXPECT_EQ(node.m_sceneGrid.m_atlasWidth, 10u);
    EXPECT_EQ(node.m_sceneGrid.m_atlasHeight, 200u);
    EXPECT_EQ(node.m_triangleGeometry->m_primitiveCount, 2u);
    EXPECT_EQ(node.m_triangleGeometry->m_vertexCount, 6u);
    const std::vector<uint32_t> words =
        Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, log->m_buffer.Get());
    ASSERT_GE(words.size(), size_t(kLogSize));
    ASSERT_GE(words[0], 1u);
    EXPECT_EQ(words[1], uint32_t(kDirect));
    EXPECT_EQ(words[kAtlasWidthSlot], 16u);
    EXPECT_EQ(words[kAtlasHeightSlot], 200u);
    node.m_objectsInput.ClearNodes();
    node.m_sceneGrid.ReleaseBuild();
    BaseGeometry::UnbindAll();
}

} // namespace
} // namespace Halvenmark::Fwd::FinalGatheringGLTests
