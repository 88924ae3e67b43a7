/*
 * Runs the emitter's capture job and the root's pre-render job by hand, then reads the particle
 * buffers back and checks them on the CPU. The fixture holds one 8 x 8 layer, registered with the
 * render manager, which is where the capture looks for its source. Most tests clear that layer
 * with Draw, call EmitOnce and examine the live positions or the packed colours. Order matters
 * throughout: a capture counts only if it comes after the last reset and before the step that
 * emits. Layers and nodes local to a test are unlinked again before they go out of scope.
 */
#include "Fwd/Particles/Emitters/ParticleGPUScreenEmitterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"

// The screen emitter on the software rasteriser: a render layer's buffers,
// cleared by the test to known colours and depths, are captured by the
// emitter's job and emitted from on the next step; positions are checked
// against the back-projection of the pixel centres with the current camera.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Float4;

constexpr uint32_t kSize = 8;

// Decodes a 16-bit half float. The 10 mantissa bits gain their implicit leading 1 (1024) unless
// the exponent is 0, and the power of two makes up for treating them as an integer: 0x3800 has
// exponent 14 and mantissa 0, so 1024 x 2^-11 = 0.5.
float Half(uint32_t h)
{
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                      : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
    return (h & 0x8000) ? -value : value;
}
constexpr float kNear = 1.0f;
constexpr float kFar = 11.0f;

// The view depth a stored depth gives between the clip planes.
float ViewDepth(float d)
{
    // With the planes at 1 and 11 this is -1.1 / (d - 1.1): depth 0 gives 1, depth 1 gives 11, and
    // the 0.5 most tests draw gives 1.8333.
    const float range = kFar - kNear;
    return (-kNear * kFar / range) / (d - kFar / range);
}

class ParticleScreenEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Leaves m_root null, which TearDown takes as the sign that there is nothing to undo.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUScreenEmitterNode>();
        m_root->SetEndTime(kLongTime);
        m_emitter->SetEndTime(kLongTime);
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        m_root->CreateRenderJobs(64);
        // The tests execute this job directly and never submit the root's jobs, so the update
        // shader is assigned here.
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // Values go straight into m_currentValue, as no envelope is updated in these tests. The
        // limit equals the 64 slots of the system, so a successful emission fills every slot, and
        // a life of 100 keeps the particles alive well past the 0.1 step.
        m_emitter->m_maxParticleCount.m_currentValue = 64.0f;
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_emitter->m_randomness.m_currentValue = 0.0f;
        m_emitter->m_life.m_currentValue = 100.0f;
        m_ctx.m_timeStep = 0.1f;
        m_ctx.m_outputWidth = kSize;
        m_ctx.m_outputHeight = kSize;
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        // Different scales for x and y, so that swapped axes would show: at view depth z the
        // picture spans z / 2 to either side and z / 4 up and down. ExpectOnPixelCentres uses the
        // same two factors.
        m_ctx.m_projection.m[0][0] = 2.0f;
        m_ctx.m_projection.m[1][1] = 4.0f;
        m_ctx.UpdateViewProjection();
        m_ctx.m_renderManager = &m_manager;
        m_manager.m_deferredRendering = true;
        // Set before the targets are made, because Draw clears the layer's own depth buffer.
        m_layer.m_ownDepthBuffer = true;
        m_layer.PrepareTargets(m_ctx);
        m_manager.m_renderLayers.Add(&m_layer);
    }

    void TearDown() override
    {
        if (m_root)
        {
            // The emitter is unlinked before it is destroyed, so the root never holds a pointer to
            // a dead child; the manager likewise forgets the layer before its targets go.
            m_root->RemoveChild(m_emitter.get());
            m_emitter.reset();
            m_root.reset();
            m_manager.m_renderLayers.Clear();
            m_layer.ReleaseTargets();
        }
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // The layer as a frame left it: one colour, one normal, one depth.
    void Draw(RenderLayer& layer, float depth, float red = 1.0f)
    {
        layer.m_compositionBuffer->Clear(red, 0.25f, 0.0f, 1.0f);
        // Normals are stored as n x 0.5 + 0.5, so this clear stands for (0, 1, 0), straight up.
        layer.m_normalTarget->Clear(0.5f, 1.0f, 0.5f, 1.0f);
        layer.m_depthStencil->Clear(depth);
    }

    // Passes the manager along because the job finds its source layer there, unless the emitter is
    // linked to a layer node.
    void Capture() { m_emitter->GetRenderJob()->Execute(m_ctx, &m_manager); }

    // A fresh system, the layer captured after that frame, and the next
    // step, which emits from the capture.
    std::vector<Float4> EmitOnce(bool capture = true)
    {
        // The reset comes first: it empties the system and also makes any earlier capture
        // unusable. The step at time 0 starts the fresh system, and the one at 0.1, one m_timeStep
        // later, emits from what was captured in between.
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        if (capture)
            Capture();
        m_root->m_preRenderJob->m_localTime = 0.1f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        return Live();
    }

    // Reads all slots and keeps those with life left in w; free slots have none. An empty result
    // therefore means that nothing was emitted.
    std::vector<Float4> Live()
    {
        const auto all = Platform::Gpu::Test::ReadBufferAs<Float4>(
            m_device, m_context, m_root->m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get());
        std::vector<Float4> live;
        for (const Float4& p : all)
            if (p.w > 0.0f)
                live.push_back(p);
        return live;
    }

    // Every position is the back-projection of some pixel centre at the
    // view depth, then moved by the camera's inverse translation.
    void ExpectOnPixelCentres(const std::vector<Float4>& live, float depth, float dz)
    {
        const float zv = ViewDepth(depth);
        for (const Float4& p : live)
        {
            EXPECT_NEAR(p.z, zv + dz, 1e-3f);
            // Undoes the projection. At depth 0.5 zv is 1.8333, so x = -0.8021 gives -0.875 in
            // clip space, u = 0.0625 and px = 0, the first column. Clip y points up and rows count
            // down, hence the flipped sign in v. The camera shift dz touches z alone, so x and y
            // are still divided by the unshifted zv.
            const float u = (p.x / (0.5f * zv) + 1.0f) * 0.5f;
            const float v = (1.0f - p.y / (0.25f * zv)) * 0.5f;
            const float px = u * kSize - 0.5f, py = v * kSize - 0.5f;
            EXPECT_NEAR(px, std::round(px), 1e-3f);
            EXPECT_NEAR(py, std::round(py), 1e-3f);
            EXPECT_GE(std::round(px), 0.0f);
            EXPECT_LT(std::round(px), float(kSize));
            EXPECT_GE(std::round(py), 0.0f);
            EXPECT_LT(std::round(py), float(kSize));
        }
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUScreenEmitterNode> m_emitter;
    RenderManager m_manager;
    RenderLayer m_layer;
    RenderContext m_ctx;
};

TEST_F(ParticleScreenEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    // An empty error text is checked before the techniques, so a compile failure is reported as
    // itself and not as missing names.
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"CopyToColourDepth", "IncrementEmissionCounter", "CountParticlesPerPixel",
                             "GenerateImageCellCounts", "GenerateLevelCellCounts", "EmitParticles"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
    EXPECT_EQ(m_emitter->GetRenderJob()->GetOrder(), 150000);
}

TEST_F(ParticleScreenEmitterGLTest, WithoutDeferredRenderingNothingIsCapturedOrEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    Draw(m_layer, 0.5f);
    m_manager.m_deferredRendering = false;
    EXPECT_TRUE(EmitOnce().empty());
    EXPECT_EQ(m_emitter->GetColourCapture(), nullptr);
    // Switched on, the next capture feeds the following emission.
    m_manager.m_deferredRendering = true;
    EXPECT_EQ(EmitOnce().size(), 64u);
    EXPECT_NE(m_emitter->GetColourCapture(), nullptr);
    // Without a capture since the reset nothing is emitted.
    EXPECT_TRUE(EmitOnce(false).empty());
}

TEST_F(ParticleScreenEmitterGLTest, FarPlanePixelsAreNeverChosenAndNoneQualifyingEmitsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // Depth 1 is the far plane, view depth 11: a pixel where nothing was drawn.
    Draw(m_layer, 1.0f);
    EXPECT_TRUE(EmitOnce().empty());
    // Drawn but below the threshold.
    m_emitter->m_pixelCullMode = 1;
    // The drawn colour is (1, 0.25, 0, 1). Red and alpha both exceed 0.9, yet no pixel may
    // qualify, so the value compared in this mode cannot be either of them alone.
    m_emitter->m_alphaThreshold.m_currentValue = 0.9f;
    Draw(m_layer, 0.5f);
    EXPECT_TRUE(EmitOnce().empty());
}

TEST_F(ParticleScreenEmitterGLTest, PositionsAreTheDrawnSurfaceSeenByTheCurrentCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    Draw(m_layer, 0.5f);
    std::vector<Float4> live = EmitOnce();
    ASSERT_EQ(live.size(), 64u);
    ExpectOnPixelCentres(live, 0.5f, 0.0f);
    // The camera moved back by 3 since the capture: positions follow it.
    Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, -3.0f);
    // The combined matrices derive from m_view and m_projection, so they are refreshed after each
    // change to either.
    m_ctx.UpdateViewProjection();
    live = EmitOnce();
    ASSERT_EQ(live.size(), 64u);
    // A view translation of -3 is +3 in its inverse, so z is expected at 1.8333 + 3 = 4.8333.
    ExpectOnPixelCentres(live, 0.5f, 3.0f);
}

TEST_F(ParticleScreenEmitterGLTest, ColoursAndNormalsComeFromTheCapture)
{
    if (NoDevice())
        GTEST_SKIP();
    Draw(m_layer, 0.5f, 0.5f);
    EmitOnce();
    // Two words per particle, red and blue in the first, green and alpha in the second. Words 0
    // and 1 are thus slot 0, which is live because the emission fills all slots.
    const auto colours = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_root->m_preRenderJob->m_buffers.m_colour->m_buffer.Get());
    const auto normals = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_root->m_preRenderJob->m_buffers.m_normal->m_buffer.Get());
    // The colour (0.5, 0.25, 0, 1) and the normal (0, 1, 0, 1), within the
    // 8 bits a clear and the normal capture keep.
    const float colour[4] = {Half(colours[0] & 0xFFFF), Half(colours[1] & 0xFFFF), Half(colours[0] >> 16),
                             Half(colours[1] >> 16)};
    const float expected[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    const float normal[4] = {Half(normals[0] & 0xFFFF), Half(normals[1] & 0xFFFF), Half(normals[0] >> 16),
                             Half(normals[1] >> 16)};
    const float up[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int c = 0; c < 4; ++c)
    {
        // In 8 bits 0.5 becomes 128 / 255 = 0.50196, about 0.002 off. For the normal that error
        // doubles on decoding to about 0.004, hence the wider tolerance there.
        EXPECT_NEAR(colour[c], expected[c], 4e-3f) << c;
        EXPECT_NEAR(normal[c], up[c], 1e-2f) << c;
    }
}

TEST_F(ParticleScreenEmitterGLTest, TheCaptureJobRunsAfterTheMainPassElseBeforeRendering)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderJob* job = m_emitter->GetRenderJob();
    // No main pass: among the pre-render jobs, once a frame.
    m_emitter->SubmitRenderJobs(m_ctx, &m_manager);
    // The second submission in the same frame must not queue the job again.
    m_emitter->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_EQ(m_manager.m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager.m_preRenderJobs[0], job);
    m_manager.m_preRenderJobs.Clear();
    // Clearing the list alone is not enough: the job carries its own use count, which is put back
    // to 0 so that it can be queued afresh.
    job->m_usageRefCount = 0;
    // With a main pass: after it.
    RenderPass* pass = m_manager.GetOrCreateRenderPass(1);
    ASSERT_NE(pass, nullptr);
    m_emitter->SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], job);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    pass->m_postJobs.Clear();
    job->m_usageRefCount = 0;
}

TEST_F(ParticleScreenEmitterGLTest, ALinkedLayerNodeReplacesTheFirstLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_emitter->FindSourceLayer(m_manager), &m_layer);
    RenderLayerNode node;
    m_emitter->m_renderLayer.AddNode(&node);
    EXPECT_EQ(m_emitter->FindSourceLayer(m_manager), &node.GetRenderLayer());
    // That layer has no buffers yet: nothing is captured.
    Capture();
    EXPECT_EQ(m_emitter->GetColourCapture(), nullptr);
    // The node is a local while the emitter lives until TearDown, so the link is removed here.
    m_emitter->m_renderLayer.ClearNodes();
}

TEST_F(ParticleScreenEmitterGLTest, OnePixelCaptureStillBuildsAPyramid)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer tiny;
    // The layer takes its size from the context, so this precedes PrepareTargets.
    m_ctx.m_outputWidth = 1;
    m_ctx.m_outputHeight = 1;
    tiny.m_ownDepthBuffer = true;
    tiny.PrepareTargets(m_ctx);
    Draw(tiny, 0.5f);
    m_manager.m_renderLayers[0] = &tiny;
    EXPECT_EQ(EmitOnce().size(), 64u);
    // The fixture's layer goes back before the first ASSERT that could leave the test, so the
    // manager is not left pointing at the local one.
    m_manager.m_renderLayers[0] = &m_layer;
    ASSERT_NE(m_emitter->GetColourCapture(), nullptr);
    EXPECT_EQ(m_emitter->GetColourCapture()->m_desc.width, 1u);
    m_emitter->ReleaseCaptures();
    tiny.ReleaseTargets();
}

// A multisampled layer is captured from sample 0 of its buffers: its
// particles carry the drawn colour and normal and sit on the drawn surface.
TEST_F(ParticleScreenEmitterGLTest, AMultisampledLayerIsCapturedFromItsFirstSample)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer multisampled;
    multisampled.m_multisampled = true;
    multisampled.m_ownDepthBuffer = true;
    // Both the layer's flag and the manager's are set before the targets are made. The sample
    // counts are then asserted, since with single-sampled targets the test would pass without
    // covering this case.
    m_manager.m_multisampling = true;
    multisampled.PrepareTargets(m_ctx);
    ASSERT_NE(multisampled.m_compositionBuffer, nullptr);
    ASSERT_GT(multisampled.m_compositionBuffer->m_desc.sampleDesc.count, 1u);
    ASSERT_GT(multisampled.m_normalTarget->m_desc.sampleDesc.count, 1u);
    Draw(multisampled, 0.5f, 0.5f);
    m_manager.m_renderLayers[0] = &multisampled;
    const std::vector<Float4> live = EmitOnce();
    m_manager.m_renderLayers[0] = &m_layer;
    m_manager.m_multisampling = false;
    ASSERT_EQ(live.size(), 64u);
    ASSERT_NE(m_emitter->GetColourCapture(), nullptr);
    // The capture itself is single-sampled even though its source is not.
    EXPECT_EQ(m_emitter->GetColourCapture()->m_desc.sampleDesc.count, 1u);
    ExpectOnPixelCentres(live, 0.5f, 0.0f);
    const auto colours = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_root->m_preRenderJob->m_buffers.m_colour->m_buffer.Get());
    const auto normals = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_root->m_preRenderJob->m_buffers.m_normal->m_buffer.Get());
    EXPECT_NEAR(Half(colours[0] & 0xFFFF), 0.5f, 4e-3f);
    EXPECT_NEAR(Half(colours[1] & 0xFFFF), 0.25f, 4e-3f);
    EXPECT_NEAR(Half(normals[1] & 0xFFFF), 1.0f, 1e-2f);
    m_emitter->ReleaseCaptures();
    multisampled.ReleaseTargets();
}

} // namespace
} // namespace Halvenmark::Fwd
