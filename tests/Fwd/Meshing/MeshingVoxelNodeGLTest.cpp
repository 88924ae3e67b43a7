#include "Fwd/Meshing/MeshingVoxelNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"
#include "Fwd/GlobalIllumination/VoxelSliceEffect.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightDescription.h"

// The voxel root on the software rasteriser, driven as a frame drives it:
// job submission, then the jobs from the lists they were queued in. The
// graph is a sphere of radius 0.5 at the origin, seen from 3 units away.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 64;
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;
constexpr float kCameraDistance = 1.5f;

void SetEnvelope(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.Update(0.0f);
}

// The depth-buffer value of a surface at a view depth.
float DepthOfViewDepth(float viewDepth)
{
    return kFar / (kFar - kNear) - kNear * kFar / ((kFar - kNear) * viewDepth);
}

// Every slice texel becomes (0.25, 0.5, 0.75, 1): the test's own step,
// standing in for the curl-noise flow.
const char* const kReplacingStage = "float4 StepPS(StepPixel i) : SV_Target { return float4(0.25, 0.5, 0.75, 1.0); }";

// A curl-noise step whose pass writes what `pixelStage` computes.
Core::Ref<BaseShader> CompileStep(const char* pixelStage)
{
    const std::string text = Testing::VoxelSliceEffect(pixelStage, "VoxelCurlNoise");
    auto shader = Core::MakeRefAdopted(new BaseShader);
    EXPECT_TRUE(shader->CreateFromMemory("step.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
        << shader->GetLastError();
    return shader;
}

struct Rgba8
{
    uint8_t r, g, b, a;
    bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class MeshingVoxelNodeGLTest : public Test::SphereRootGLTest<MeshingVoxelNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 16;
        // The document's defaults.
        SetEnvelope(m_node->m_shadowAbsorb, 1.0f);
        SetEnvelope(m_node->m_aoDistance, 0.6f);
        SetEnvelope(m_node->m_aoAmount, 0.7f);
        SetEnvelope(m_node->m_lightingBrightness, 1.0f);
        SetEnvelope(m_node->m_distanceAlphaScale, 0.1f);
        SetEnvelope(m_node->m_visible, 1.0f);
        m_node->m_hemisphereColour0 = Core::Vector4(0.5f, 0.5f, 0.5f, 1.0f);
        m_node->m_hemisphereColour1 = Core::Vector4(0.4f, 0.4f, 0.4f, 1.0f);

        // A perspective camera on -z looking at the origin.
        Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, kCameraDistance);
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 3.14159265f / 3.0f, 1.0f, kNear, kFar);
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_ctx.UpdateViewProjection();
        m_renderDevice->m_viewport = Platform::Gpu::Viewport{0, 0, float(kSize), float(kSize), 0, 1};

        D3D11::RenderTargetCache& cache = Cache();
        m_layer.m_depthStencil = cache.LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        m_layer.m_normalTarget = cache.LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
        m_layer.m_bakedShadowTarget = cache.LeaseRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        m_layer.m_compositionBuffer = cache.LeaseRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_TRUE(m_layer.m_depthStencil && m_layer.m_normalTarget && m_layer.m_bakedShadowTarget &&
                    m_layer.m_compositionBuffer);
        // Nothing drawn: the far plane everywhere.
        m_layer.m_depthStencil->Clear(1.0f);
        m_layer.m_normalTarget->Clear(0.5f, 0.5f, 1.0f, 0.0f);
        m_layer.m_bakedShadowTarget->Clear(1.0f, 1.0f, 1.0f, 1.0f);
        m_layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    }

    void TearDown() override
    {
        // The context lets go of the last draw's buffers and views first,
        // so each wrapper holds the last reference when it goes.
        if (m_context)
            m_context->ClearState();
        if (m_node)
            for (Scenegraph::BaseNode* child : m_extraChildren)
                m_node->RemoveChild(child);
        ReleaseRoot();
        m_affector.reset();
        m_secondAffector.reset();
        if (m_manager)
            m_manager->m_renderLayers.Clear();
        m_manager.reset();
        m_layer.ReleaseTargets();
        m_layer.m_depthStencil.Reset();
        m_layer.m_normalTarget.Reset();
        m_layer.m_bakedShadowTarget.Reset();
        m_layer.m_compositionBuffer.Reset();
        FwdDeviceGLTest::TearDown();
    }

    // The layer is listed without a registration, so that the frame's end
    // leaves its targets (the test's) alone.
    void Submit(bool gbufferPass = true, bool mainPass = true)
    {
        m_manager->m_renderLayers.Clear();
        m_manager->ResetFrame();
        m_manager->m_renderLayers.Add(&m_layer);
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(-5);
        if (mainPass)
            m_manager->GetOrCreateRenderPass(1);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    void Run(const Core::Array<RenderJob*>& jobs) { SphereRootGLTest::RunJobs(jobs, m_ctx, m_manager.get()); }

    // The queued jobs in frame order.
    void RunJobs()
    {
        Run(m_manager->m_preRenderJobs);
        RenderPass* gbuffer = m_manager->FindRenderPass(-5);
        RenderPass* main = m_manager->FindRenderPass(1);
        if (gbuffer)
            Run(gbuffer->m_preJobs);
        if (gbuffer)
            Run(gbuffer->m_postJobs);
        if (main)
            Run(main->m_preJobs);
        if (main)
            Run(main->m_postJobs);
        Run(m_manager->m_postRenderJobs);
    }

    void Frame()
    {
        Submit();
        RunJobs();
    }

    // The root's position volume as floats, four a texel; empty without one.
    std::vector<float> PositionValues()
    {
        D3D11::VolumeTexture* volume = m_node->GetVoxelState().m_positionVolume.Get();
        if (!volume)
            return {};
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), bytes.size());
        std::vector<float> values(halves.size());
        for (size_t i = 0; i < halves.size(); ++i)
            values[i] = Testing::HalfToFloat(halves[i]);
        return values;
    }

    BaseShader& Compiled()
    {
        BaseShader* shader = m_node->m_generatedShader.GetCompiledShader();
        EXPECT_NE(shader, nullptr);
        return *shader;
    }

    template <typename T>
    T ReadParam(const char* semantic)
    {
        T value{};
        BaseShader& shader = Compiled();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << semantic;
        }
        return value;
    }

    std::vector<Rgba8> ReadRgba8(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<Rgba8> pixels(bytes.size() / 4);
        std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
        return pixels;
    }

    // Where the ray through a pixel passes the origin, in units of the
    // sphere's radius: below 1 the ray meets the sphere.
    static float RayMissRatio(uint32_t x, uint32_t y)
    {
        const float tanHalf = std::tan(3.14159265f / 6.0f);
        const float sx = (float(x) / float(kSize) * 2.0f - 1.0f) * tanHalf;
        const float sy = (1.0f - float(y) / float(kSize) * 2.0f) * tanHalf;
        // Distance from the origin to the ray from (0, 0, -3) along (sx, sy, 1).
        const float len = std::sqrt(sx * sx + sy * sy + 1.0f);
        const float along = kCameraDistance / len;
        const float closest = std::sqrt(std::max(kCameraDistance * kCameraDistance - along * along, 0.0f));
        return closest / 0.5f;
    }

    std::vector<Scenegraph::BaseNode*> m_extraChildren;
    std::unique_ptr<VoxelCurlNoiseAffectorNode> m_affector;
    std::unique_ptr<VoxelCurlNoiseAffectorNode> m_secondAffector;
    RenderLayer m_layer;
};

// With the G-buffer pass, the pre-render and shadow jobs go around it and
// the render and post jobs after the main pass; without it the pre-render
// job runs early and the render job opens the main pass. A second
// traversal in the same frame queues nothing more.
TEST_F(MeshingVoxelNodeGLTest, JobsAreQueuedOncePerFrameIntoTheirPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        bool gbuffer;
        bool main;
    };
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}})
    {
        SCOPED_TRACE(testing::Message() << "gbuffer " << c.gbuffer << " main " << c.main);
        Submit(c.gbuffer, c.main);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        RenderPass* gbuffer = m_manager->FindRenderPass(-5);
        RenderPass* main = m_manager->FindRenderPass(1);
        if (c.gbuffer)
        {
            ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
            EXPECT_EQ(gbuffer->m_preJobs[0], m_node->m_preRender.Get());
            ASSERT_EQ(gbuffer->m_postJobs.GetCount(), 1);
            EXPECT_EQ(gbuffer->m_postJobs[0], m_node->m_shadowJob.Get());
            EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
            if (c.main)
            {
                EXPECT_EQ(main->m_preJobs.GetCount(), 0);
                ASSERT_EQ(main->m_postJobs.GetCount(), 2);
                EXPECT_EQ(main->m_postJobs[0], m_node->m_renderJob.Get());
                EXPECT_EQ(main->m_postJobs[1], m_node->m_postRender.Get());
            }
        }
        else
        {
            ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
            EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
            if (c.main)
            {
                ASSERT_EQ(main->m_preJobs.GetCount(), 1);
                EXPECT_EQ(main->m_preJobs[0], m_node->m_renderJob.Get());
                ASSERT_EQ(main->m_postJobs.GetCount(), 1);
                EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
            }
        }
        EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);
    }
    // An inactive node queues nothing.
    m_node->SetActiveFlag(false);
    Submit();
    EXPECT_EQ(m_manager->FindRenderPass(-5)->m_preJobs.GetCount(), 0);
}

// The pre-render job sets the common parameters: the bounds and the ray
// length from the "Bounding Box" node or without one, the threshold from
// the grid and the occlusion distance raised to its floor.
TEST_F(MeshingVoxelNodeGLTest, CommonParametersFollowTheBoxTheGridAndTheEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node box;
    Core::MatrixScaling(box.m_worldMatrix, 2.0f, 2.0f, 2.0f);
    struct Case
    {
        bool linked;
        uint32_t grid;
        float aoDistance;
        float boundAo;
        float maxRay;
        float fog;
        float boundsMax;
        float threshold;
    };
    const Case cases[] = {
        {false, 128, 0.001f, 0.005f, 13.0f, 12.0f, 10000.0f, 0.0270633f},
        {false, 64, 0.6f, 0.6f, 13.0f, 12.0f, 10000.0f, 0.0541266f},
        // The far face of the cube scaled by 2 lies 2 units beyond the origin.
        {true, 16, 0.005f, 0.005f, kCameraDistance + 2.0f, 12.0f, 2.0f, 0.2165064f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " grid " << c.grid);
        if (c.linked)
            m_node->m_boundingBoxInput.AddNode(&box);
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = c.grid;
        SetEnvelope(m_node->m_aoDistance, c.aoDistance);
        Frame();
        EXPECT_FLOAT_EQ(ReadParam<float>("MAXRAYDISTANCE"), c.maxRay);
        EXPECT_FLOAT_EQ(ReadParam<float>("FOGSTARTDISTANCE"), c.fog);
        EXPECT_FLOAT_EQ(ReadParam<float>("AODISTANCE"), c.boundAo);
        EXPECT_NEAR(ReadParam<float>("MINIMUMDISTANCETHRESHOLD"), c.threshold, 1e-6f);
        const Core::Vector3 lo = ReadParam<Core::Vector3>("VOXELBOUNDSMIN");
        const Core::Vector3 hi = ReadParam<Core::Vector3>("VOXELBOUNDSMAX");
        EXPECT_FLOAT_EQ(lo.x, -c.boundsMax);
        EXPECT_FLOAT_EQ(hi.z, c.boundsMax);
        EXPECT_EQ(ReadParam<int32_t>("GRIDWIDTH"), int32_t(c.grid));
        EXPECT_FLOAT_EQ(ReadParam<float>("AOAMOUNT"), 0.7f);
        if (c.linked)
            m_node->m_boundingBoxInput.RemoveNode(&box);
    }
}

// The position volume is made once, holds each texel's grid position, and
// is made again when time starts over or the node is reset.
TEST_F(MeshingVoxelNodeGLTest, ThePositionVolumeIsMadeOnceAndRemadeAtTheStart)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_gridWidth = 4;
    m_node->m_gridHeight = 2;
    m_node->m_gridDepth = 3;
    Frame();
    ASSERT_EQ(m_node->GetPositionVolumeCount(), 1u);
    D3D11::VolumeTexture* volume = m_node->GetVoxelState().m_positionVolume.Get();
    ASSERT_NE(volume, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    ASSERT_EQ(bytes.size(), size_t(4 * 2 * 3 * 8));
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    for (uint32_t z = 0; z < 3; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                SCOPED_TRACE(testing::Message() << x << ", " << y << ", " << z);
                const uint16_t* texel = &halves[((z * 2 + y) * 4 + x) * 4];
                EXPECT_FLOAT_EQ(Testing::HalfToFloat(texel[0]), float(x) / 4.0f);
                EXPECT_FLOAT_EQ(Testing::HalfToFloat(texel[1]), float(y) / 2.0f);
                EXPECT_NEAR(Testing::HalfToFloat(texel[2]), float(z) / 3.0f, 1e-3f);
                EXPECT_FLOAT_EQ(Testing::HalfToFloat(texel[3]), 1.0f);
            }

    struct Step
    {
        float time;
        bool reset;
        uint32_t made;
    };
    // Later frames keep it; a frame below 0.05 s and a reset start over.
    for (const Step& s : {Step{1.5f, false, 1u}, Step{0.02f, false, 2u}, Step{0.5f, false, 2u},
                          Step{0.6f, true, 3u}})
    {
        SCOPED_TRACE(testing::Message() << "time " << s.time << " reset " << s.reset);
        if (s.reset)
        {
            m_node->ResetState();
            EXPECT_EQ(m_node->GetVoxelState().m_positionVolume.Get(), nullptr);
            EXPECT_EQ(m_node->GetVoxelState().m_output.Get(), nullptr);
        }
        m_ctx.m_time = m_ctx.m_sceneTime = s.time;
        Frame();
        EXPECT_EQ(m_node->GetPositionVolumeCount(), s.made);
    }
}

// A curl-noise child replaces the position volume with the one its step
// draws; the root binds the replacement.
TEST_F(MeshingVoxelNodeGLTest, ACurlNoiseChildReplacesThePositionVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> step = CompileStep(kReplacingStage);
    m_affector = std::make_unique<VoxelCurlNoiseAffectorNode>();
    VoxelCurlNoiseAffectorNode& affector = *m_affector;
    Activate(affector);
    affector.m_shader = step.Get();
    m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 4;
    m_node->AddChild(&affector);
    m_extraChildren.push_back(&affector);
    Frame();
    EXPECT_EQ(affector.m_voxelData, static_cast<MeshingVoxelData*>(&m_node->GetVoxelState()));
    EXPECT_EQ(m_node->GetPositionVolumeCount(), 1u);
    const std::vector<float> positions = PositionValues();
    ASSERT_EQ(positions.size(), size_t(4 * 4 * 4 * 4));
    for (size_t i = 0; i < positions.size(); i += 4)
    {
        ASSERT_FLOAT_EQ(positions[i], 0.25f) << i;
        ASSERT_FLOAT_EQ(positions[i + 2], 0.75f) << i;
    }
}

// Two curl-noise children step in child order within one frame, the second
// reading the volume the first wrote: the first sets every position to 5,
// the second doubles what it reads and adds 1, so only that order leaves 11.
TEST_F(MeshingVoxelNodeGLTest, CurlNoiseChildrenStepInChildOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> setting = CompileStep("float4 StepPS(StepPixel i) : SV_Target { return float4(5, 5, 5, 1); }");
    Core::Ref<BaseShader> doubling = CompileStep(
        "Texture3D<float4> Positions : VOXELPOSITIONTEXTURE;\n"
        "float4 StepPS(StepPixel i) : SV_Target\n"
        "{ return Positions.Load(int4(int2(i.position.xy), int(i.slice), 0)) * 2.0 + 1.0; }");
    m_affector = std::make_unique<VoxelCurlNoiseAffectorNode>();
    m_secondAffector = std::make_unique<VoxelCurlNoiseAffectorNode>();
    VoxelCurlNoiseAffectorNode* children[] = {m_affector.get(), m_secondAffector.get()};
    BaseShader* effects[] = {setting.Get(), doubling.Get()};
    for (int i = 0; i < 2; ++i)
    {
        Activate(*children[i]);
        children[i]->m_shader = effects[i];
        m_node->AddChild(children[i]);
        m_extraChildren.push_back(children[i]);
    }
    m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 4;
    Frame();
    for (VoxelCurlNoiseAffectorNode* child : children)
        EXPECT_EQ(child->m_voxelData, static_cast<MeshingVoxelData*>(&m_node->GetVoxelState()));
    const std::vector<float> positions = PositionValues();
    ASSERT_EQ(positions.size(), size_t(4 * 4 * 4 * 4));
    for (size_t i = 0; i < positions.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_FLOAT_EQ(positions[i + c], 11.0f) << i;
    for (VoxelCurlNoiseAffectorNode* child : children)
        child->m_shader = nullptr;
}

// The composite over a black lit image: pixels whose rays cross the sphere
// well inside its silhouette are lit by the volume, pixels whose rays miss
// it keep the layer's value exactly. Half-size rendering draws the same
// picture from a sample target of half the size.
TEST_F(MeshingVoxelNodeGLTest, TheCompositeCoversTheSilhouetteAndLeavesTheRestOfTheLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    for (uint8_t half : {uint8_t(0), uint8_t(1)})
    {
        SCOPED_TRACE(testing::Message() << "half size " << int(half));
        m_node->m_halfSizeRender = half;
        m_layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        D3D11::RenderTarget* before = m_layer.m_compositionBuffer.Get();
        Frame();
        D3D11::RenderTarget* after = m_layer.m_compositionBuffer.Get();
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->m_desc.width, kSize);
        D3D11::RenderTarget* output = m_node->GetVoxelState().m_output.Get();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->m_desc.width, half ? kSize / 2 : kSize);
        EXPECT_EQ(output->m_desc.height, half ? kSize / 2 : kSize);
        EXPECT_EQ(output->m_desc.format, Format::R8G8B8A8_Unorm);

        const std::vector<Rgba8> pixels = ReadRgba8(*after);
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        int covered = 0, untouched = 0;
        // Half size blurs the edge by a sample pixel.
        const float inner = half ? 0.5f : 0.7f;
        const float outer = half ? 1.6f : 1.25f;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float ratio = RayMissRatio(x, y);
                const Rgba8& p = pixels[y * kSize + x];
                if (ratio < inner)
                {
                    ++covered;
                    EXPECT_GT(int(p.r) + p.g + p.b, 30) << x << "," << y;
                    EXPECT_EQ(p.a, 255) << x << "," << y;
                }
                else if (ratio > outer)
                {
                    ++untouched;
                    EXPECT_TRUE((p == Rgba8{0, 0, 0, 255})) << x << "," << y << " " << int(p.r) << " " << int(p.a);
                }
            }
        EXPECT_GT(covered, 10);
        EXPECT_GT(untouched, 300);
    }
}

// The shadow job darkens the baked-shadow buffer on a plane through the
// sphere's centre where the light's march crosses the sphere (the light
// runs along +x without lights), and only there. With "Render To Screen"
// off the composite stays as it was; with "Render Shadows" off the buffer
// stays too.
TEST_F(MeshingVoxelNodeGLTest, ShadowsReachTheBakedShadowBufferWithoutTheComposite)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint8_t renderToScreen;
        uint8_t renderShadows;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{1, 1}})
    {
        SCOPED_TRACE(testing::Message() << "to screen " << int(c.renderToScreen) << " shadows "
                                        << int(c.renderShadows));
        m_node->m_renderToScreen = c.renderToScreen;
        m_node->m_renderShadows = c.renderShadows;
        m_layer.m_depthStencil->Clear(DepthOfViewDepth(kCameraDistance));
        m_layer.m_bakedShadowTarget->Clear(1.0f, 1.0f, 1.0f, 1.0f);
        D3D11::RenderTarget* composite = m_layer.m_compositionBuffer.Get();
        D3D11::RenderTarget* baked = m_layer.m_bakedShadowTarget.Get();
        SetEnvelope(m_node->m_shadowAbsorb, 1.0f);
        Frame();
        EXPECT_EQ(m_layer.m_compositionBuffer.Get() == composite, c.renderToScreen == 0);
        EXPECT_EQ(m_layer.m_bakedShadowTarget.Get() == baked, c.renderShadows == 0);
        // The shadow job bound its parameters even when it drew nothing: the
        // screen size, which no other job sets without "Render To Screen".
        const Core::Vector2 screen = ReadParam<Core::Vector2>("VOXELSCREENSIZE");
        EXPECT_EQ(screen.x, float(kSize));
        EXPECT_EQ(screen.y, float(kSize));
        EXPECT_FLOAT_EQ(ReadParam<float>("SHADOWABSORB"), 1.0f);

        const std::vector<Rgba8> shadow = ReadRgba8(*m_layer.m_bakedShadowTarget);
        ASSERT_EQ(shadow.size(), size_t(kSize) * kSize);
        int darkened = 0, lit = 0;
        const float tanHalf = std::tan(3.14159265f / 6.0f);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                // The surface point on the plane z = 0.
                const float wx = (float(x) / float(kSize) * 2.0f - 1.0f) * tanHalf * kCameraDistance;
                const float wy = (1.0f - float(y) / float(kSize) * 2.0f) * tanHalf * kCameraDistance;
                const Rgba8& p = shadow[y * kSize + x];
                if (c.renderShadows && wx < -0.1f && std::fabs(wy) < 0.15f)
                {
                    ++darkened;
                    EXPECT_LT(p.r, 250) << x << "," << y;
                }
                else if (!c.renderShadows || wx > 0.6f || std::fabs(wy) > 0.6f)
                {
                    ++lit;
                    EXPECT_EQ(p.r, 255) << x << "," << y;
                }
            }
        EXPECT_GT(lit, 100);
        if (c.renderShadows)
        {
            EXPECT_GT(darkened, 4);
        }
    }
}

// With "Apply Baked Shadows" and "Render To Screen" on, the buffer as it
// was before the shadow job stays with the node for the composite until the
// post-render job gives it back; otherwise nothing is kept.
TEST_F(MeshingVoxelNodeGLTest, TheUnshadowedBufferIsKeptForTheCompositeUntilThePostJob)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint8_t apply;
        uint8_t toScreen;
        bool kept;
    };
    for (const Case& c : {Case{1, 1, true}, Case{1, 0, false}, Case{0, 1, false}})
    {
        SCOPED_TRACE(testing::Message() << "apply " << int(c.apply) << " to screen " << int(c.toScreen));
        m_node->m_applyBakedShadows = c.apply;
        m_node->m_renderToScreen = c.toScreen;
        Submit();
        D3D11::RenderTarget* before = m_layer.m_bakedShadowTarget.Get();
        Run(m_manager->FindRenderPass(-5)->m_preJobs);
        Run(m_manager->FindRenderPass(-5)->m_postJobs);
        EXPECT_NE(m_layer.m_bakedShadowTarget.Get(), before);
        EXPECT_EQ(m_node->GetKeptBakedShadow(), c.kept ? before : nullptr);
        Run(m_manager->FindRenderPass(1)->m_postJobs);
        EXPECT_EQ(m_node->GetKeptBakedShadow(), nullptr);
        EXPECT_EQ(ReadParam<int32_t>("APPLYBAKEDSHADOWS"), int32_t(c.apply));
    }
}

// The template compiled alone marches its fallback field, the sphere of
// radius 0.5 at the origin: the pre-pass ray through the centre stops at
// its near side (within the search's last step), rays that miss it report
// nothing met.
TEST_F(MeshingVoxelNodeGLTest, TheTemplateAloneMarchesTheFallbackSphere)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* shader = m_node->m_defaultShader.Get();
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetTechniqueByName("RenderRaymarchPrepass"), nullptr);
    shader->SetParam("VOXELBOUNDSMIN", Core::Vector3(-10000.0f, -10000.0f, -10000.0f));
    shader->SetParam("VOXELBOUNDSMAX", Core::Vector3(10000.0f, 10000.0f, 10000.0f));
    SetFloat(*shader, "MAXRAYDISTANCE", 13.0f);
    shader->SetParam("VOXELSCREENSIZE", Core::Vector2(float(kSize), float(kSize)));
    constexpr uint32_t kPrepass = kSize / 4;
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(kPrepass, kPrepass, Format::R32_Float, 1);
    ASSERT_TRUE(target);
    ASSERT_TRUE(DeferredOutputSteps::PushTarget(target.Get()));
    EXPECT_TRUE(DeferredOutputSteps::DrawWithTechnique(m_ctx, shader, MeshingBaseRootNode::GetSharedQuad(),
                                                       "RenderRaymarchPrepass"));
    DeferredOutputSteps::PopTarget();
    const std::vector<uint8_t> bytes = Read(*target->m_texture);
    ASSERT_EQ(bytes.size(), size_t(kPrepass) * kPrepass * 4);
    std::vector<float> exits(kPrepass * kPrepass);
    std::memcpy(exits.data(), bytes.data(), bytes.size());
    // Pre-pass pixel (x, y) casts the ray through full-size pixel (4x, 4y).
    const float centre = exits[(kPrepass / 2) * kPrepass + kPrepass / 2];
    EXPECT_GT(centre, kCameraDistance - 0.5f - 0.02f);
    EXPECT_LE(centre, kCameraDistance - 0.5f + 1e-4f);
    EXPECT_EQ(exits[0], 10000.0f);
    EXPECT_EQ(exits[kPrepass - 1], 10000.0f);
    for (uint32_t y = 0; y < kPrepass; ++y)
        for (uint32_t x = 0; x < kPrepass; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const float ratio = RayMissRatio(4 * x, 4 * y);
            const float exit = exits[y * kPrepass + x];
            if (ratio > 1.05f)
            {
                EXPECT_EQ(exit, 10000.0f);
            }
            else if (ratio < 0.95f)
            {
                EXPECT_LT(exit, kCameraDistance);
            }
        }
}

// The first light of the context gives the light's position, direction and
// colours, and its projected texture while it has one; without lights the
// position and direction fall back and the colours keep what they held.
TEST_F(MeshingVoxelNodeGLTest, TheLightRecordComesFromTheFirstLight)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightDescription light;
    light.m_position = Core::Vector3(1.0f, 2.0f, 3.0f);
    light.m_direction = Core::Vector3(0.0f, -1.0f, 0.0f);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float reverse[4] = {0.125f, 0.0f, 0.0f, 1.0f};
    std::copy(colour, colour + 4, light.m_colour);
    std::copy(reverse, reverse + 4, light.m_thirdColour);
    light.m_projectionMapAmount = 0.375f;
    struct Case
    {
        bool lit;
        bool projected;
        Core::Vector3 direction;
        int32_t enabled;
    };
    const Case cases[] = {{true, true, {0.0f, -1.0f, 0.0f}, 1},
                          {true, false, {0.0f, -1.0f, 0.0f}, 0},
                          {false, false, {1.0f, 0.0f, 0.0f}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lit " << c.lit << " projected " << c.projected);
        light.m_projectionTexture = c.projected ? m_layer.m_normalTarget->m_texture.Get() : nullptr;
        m_ctx.m_lightList.Clear();
        if (c.lit)
            m_ctx.m_lightList.Add(light);
        Frame();
        const Core::Vector3 direction = ReadParam<Core::Vector3>("VOXELLIGHTDIRECTION");
        EXPECT_EQ(direction.x, c.direction.x);
        EXPECT_EQ(direction.y, c.direction.y);
        const Core::Vector3 position = ReadParam<Core::Vector3>("VOXELLIGHTPOS");
        EXPECT_EQ(position.x, c.lit ? 1.0f : 0.0f);
        EXPECT_EQ(position.z, c.lit ? 3.0f : 0.0f);
        // Unlit, the colours are those of the lit frames before.
        const Core::Vector4 lightColour = ReadParam<Core::Vector4>("LIGHTCOLOUR");
        EXPECT_EQ(lightColour.y, 0.5f);
        EXPECT_EQ(ReadParam<Core::Vector4>("LIGHTREVERSECOLOUR").x, 0.125f);
        EXPECT_EQ(ReadParam<int32_t>("PROJECTEDTEXTUREENABLED"), c.enabled);
        if (c.projected)
        {
            EXPECT_FLOAT_EQ(ReadParam<float>("TEXTUREPROJECTIONAMOUNT"), 0.375f);
        }
    }
    m_ctx.m_lightList.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
