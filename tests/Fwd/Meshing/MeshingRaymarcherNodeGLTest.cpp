#include "Fwd/Meshing/MeshingRaymarcherNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MarchingCubesMeshingNodeTestSupport.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

// The ray-marcher root on the software rasteriser: where its jobs go, the
// pre-pass target it holds, and the G-buffer and transparent passes its
// element draws, compared with rays cast against the sphere on the CPU.
namespace Halvenmark::Fwd::RaymarcherGLTests {

using MeshingRootTest::McRecordingNode;
using Platform::Gpu::Format;

// A perspective camera 3 units down -z from the origin, looking at it.
constexpr float kCameraDistance = 3.0f;
constexpr float kFieldOfView = 1.0471976f; // 60 degrees
constexpr uint32_t kSize = 64;
// What the G-buffer targets hold before the pass: the test's own marks.
constexpr float kClear[4] = {0.25f, 0.5f, 0.75f, 0.125f};

// The sphere of radius 0.5 is the template's own fallback field, here made
// by the graph.
class MeshingRaymarcherNodeGLTest : public Test::SphereRootGLTest<MeshingRaymarcherNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 64;
        Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, kCameraDistance);
        Core::MatrixPerspectiveFov(m_ctx.m_projection, kFieldOfView, 1.0f, 0.1f, 100.0f);
        m_ctx.UpdateViewProjection();
        m_renderDevice->SetViewport(0, 0, kSize, kSize);
    }
    void TearDown() override
    {
        // The context still binds the shared quad's buffers from the last
        // draw; unbound, the quad's wrappers hold its last references.
        if (m_context)
            m_context->ClearState();
        ReleaseRoot();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    void RunPreJobs()
    {
        RunJobs(m_manager->m_preRenderJobs, m_ctx, m_manager.get());
        if (RenderPass* pass = m_manager->FindRenderPass(-5))
            RunJobs(pass->m_preJobs, m_ctx, m_manager.get());
    }

    // The last submission's element of the pass: the transparent one for the
    // main pass, the opaque one for every other.
    EffectRenderElement* ElementFor(int32_t passId)
    {
        for (int32_t i = m_manager->m_effectElements.GetCount() - 1; i >= 0; --i)
        {
            auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[i]);
            if (element->IsTransparent() == (passId == 1))
                return element;
        }
        return nullptr;
    }

    // The element's draw of one pass into `count` targets that hold the
    // test's marks (and the depth buffer when given), read back as floats,
    // target after target.
    std::vector<std::vector<float>> DrawPass(int32_t passId, uint32_t count, D3D11::DepthStencil* depth = nullptr)
    {
        std::vector<D3D11::RenderTargetLease> leases(count);
        std::vector<D3D11::RenderTarget*> targets(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            leases[i] = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
            EXPECT_TRUE(leases[i]);
            if (!leases[i])
                return {};
            targets[i] = leases[i].Get();
            targets[i]->Clear(kClear[0], kClear[1], kClear[2], kClear[3]);
        }
        EffectRenderElement* element = ElementFor(passId);
        EXPECT_NE(element, nullptr);
        if (!element)
            return {};
        D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
        EXPECT_TRUE(stack.Push(targets.data(), count, depth, false));
        Platform::Gpu::Viewport viewport;
        viewport.width = viewport.height = float(kSize);
        viewport.maxDepth = 1.0f;
        stack.SetViewport(viewport);
        stack.Apply();
        // As the pass loop draws an element: its submission's state first.
        element->RestoreState(m_ctx, m_manager.get());
        EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), passId, nullptr));
        stack.Pop();
        std::vector<std::vector<float>> out;
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::vector<uint8_t> bytes = Read(*leases[i]->m_texture);
            std::vector<float> texels(bytes.size() / 4);
            std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
            out.push_back(std::move(texels));
        }
        return out;
    }

    // The sphere of radius 0.5 hit by the ray of the pixel as the passes
    // cast it (integer pixel coordinates, y up): the world normal at the
    // hit, and how far inside the silhouette the ray passes (negative
    // outside), in world units at the sphere.
    struct Hit
    {
        Core::Vector3 normal;
        Core::Vector3 position;
        float inside = 0.0f;
    };
    static Hit CastAtSphere(uint32_t x, uint32_t y)
    {
        const float t = std::tan(kFieldOfView * 0.5f);
        const float sx = float(x) / float(kSize) * 2.0f - 1.0f, sy = 1.0f - float(y) / float(kSize) * 2.0f;
        Core::Vector3 d(sx * t, sy * t, 1.0f);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = Core::Vector3(d.x / len, d.y / len, d.z / len);
        const Core::Vector3 o(0.0f, 0.0f, -kCameraDistance);
        // |o + s d|^2 = 0.25
        const float b = o.x * d.x + o.y * d.y + o.z * d.z;
        const float c = o.x * o.x + o.y * o.y + o.z * o.z - 0.25f;
        const float closest = std::sqrt(std::max(0.0f, c + 0.25f - b * b));
        Hit hit;
        hit.inside = 0.5f - closest;
        if (b * b - c > 0.0f)
        {
            const float s = -b - std::sqrt(b * b - c);
            hit.position = Core::Vector3(o.x + s * d.x, o.y + s * d.y, o.z + s * d.z);
            hit.normal = Core::Vector3(hit.position.x * 2.0f, hit.position.y * 2.0f, hit.position.z * 2.0f);
        }
        return hit;
    }
};

// With the G-buffer pass the pre-job goes there and the post job to the
// main pass, once a frame however often the node is submitted; without
// them the pre-job runs before the frame's passes and nothing releases. A
// 640 x 360 viewport makes an 80 x 45 single-channel float target that the
// node holds until the next pre-pass or a reset.
TEST_F(MeshingRaymarcherNodeGLTest, JobsGoToTheirPassesOnceAndThePrePassTargetIsAnEighth)
{
    if (NoDevice())
        GTEST_SKIP();
    McRecordingNode recorder;
    Activate(recorder);
    MeshingRootTest::McChildLink link(*m_node, recorder);
    m_renderDevice->SetViewport(0, 0, 640, 360);

    Submit(true, true);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    RenderPass* gbuffer = m_manager->FindRenderPass(-5);
    RenderPass* main = m_manager->FindRenderPass(1);
    ASSERT_TRUE(gbuffer && main);
    ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
    EXPECT_EQ(gbuffer->m_preJobs[0], m_node->m_preRender.Get());
    ASSERT_EQ(main->m_postJobs.GetCount(), 1);
    EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
    EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
    // Each traversal adds an opaque element for the G-buffer pass and a
    // transparent one that takes part in the main pass only.
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 4);
    for (const int32_t pass : {-5, 1})
    {
        SCOPED_TRACE(pass);
        EffectRenderElement* element = ElementFor(pass);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->m_frustumTest, 0);
        EXPECT_EQ(element->m_effectShader, m_node->m_generatedShader.GetCompiledShader());
        EXPECT_EQ(element->m_callbackData, m_node.get());
    }
    EffectRenderElement* shell = ElementFor(1);
    ASSERT_EQ(shell->m_passTechniqueCount, 1);
    EXPECT_EQ(shell->m_passTechniques[0].m_passId, 1);
    EXPECT_NE(shell->m_passTechniques[0].m_technique, nullptr);
    EXPECT_EQ(ElementFor(-5)->m_passTechniqueCount, 0);

    RunPreJobs();
    D3D11::RenderTarget* target = m_node->GetPreRayTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_desc.width, 80u);
    EXPECT_EQ(target->m_desc.height, 45u);
    EXPECT_EQ(target->m_desc.format, Format::R32_Float);
    // The graph's children prepared over the bounding grid, centred.
    ASSERT_EQ(recorder.m_prepared.size(), 1u);
    const McRecordingNode::Preparation& prepared = recorder.m_prepared[0];
    EXPECT_TRUE(MeshingRootTest::SameMatrix(prepared.m_gridTransform, m_node->ComputeGridTransform()));
    const int32_t args[5] = {64, 64, 64, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(prepared.m_args[i], args[i]) << i;
    RunJobs(main->m_postJobs, m_ctx, m_manager.get());
    EXPECT_EQ(recorder.m_released, 1);

    // Without the passes: the pre-job before them, no release job.
    Submit(false, false);
    ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 0);

    m_node->ResetState();
    EXPECT_EQ(m_node->GetPreRayTarget(), nullptr);
}

// Inside the sphere's silhouette the G-buffer holds white, the sphere's
// normal (at the disc's centre toward the camera), the object's code and
// the hit's depth;
// outside it the pass leaves every target as it was. The transparent pass
// draws its shell over the sphere; no other pass draws. With "Visible" at 0
// neither pass draws, while the pre-pass still runs.
TEST_F(MeshingRaymarcherNodeGLTest, GBufferHoldsTheSpheresNormalInsideItsSilhouetteOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const float visible : {1.0f, 0.0f})
    {
        SCOPED_TRACE(testing::Message() << "visible " << visible);
        m_node->m_visible.m_currentValue = visible;
        Submit(true, true);
        ASSERT_NE(ElementFor(-5), nullptr);
        const int32_t objectIndex = ElementFor(-5)->GetObjectIndex();
        EXPECT_EQ(m_ctx.m_objectIndex, objectIndex + 1);
        RunPreJobs();
        ASSERT_NE(m_node->GetPreRayTarget(), nullptr);
        D3D11::DepthStencilLease depthBuffer = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_TRUE(depthBuffer);
        depthBuffer->Clear(1.0f);
        const std::vector<std::vector<float>> gbuffer = DrawPass(-5, 4, depthBuffer.Get());
        ASSERT_EQ(gbuffer.size(), 4u);
        const std::vector<uint8_t> depthBytes = Read(*depthBuffer->m_texture);
        ASSERT_EQ(depthBytes.size(), size_t(kSize) * kSize * 4);
        std::vector<float> depth(size_t(kSize) * kSize);
        std::memcpy(depth.data(), depthBytes.data(), depthBytes.size());
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const Hit hit = CastAtSphere(x, y);
                const size_t at = 4 * (size_t(y) * kSize + x);
                if (visible > 0.5f && hit.inside > 0.05f)
                {
                    ++inside;
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(gbuffer[0][at + c], 1.0f) << x << "," << y;
                    ASSERT_NEAR(gbuffer[1][at + 0], hit.normal.x, 0.03f) << x << "," << y;
                    ASSERT_NEAR(gbuffer[1][at + 1], hit.normal.y, 0.03f) << x << "," << y;
                    ASSERT_NEAR(gbuffer[1][at + 2], hit.normal.z, 0.03f) << x << "," << y;
                    ASSERT_EQ(gbuffer[3][at + 3], float((objectIndex & 31) + 1)) << x << "," << y;
                    // The hit's depth, for the lighting to find the surface.
                    const Core::Matrix& vp = m_ctx.m_viewProjection;
                    const Core::Vector3& p = hit.position;
                    float clip[4];
                    for (int c = 0; c < 4; ++c)
                        clip[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
                    ASSERT_NEAR(depth[at / 4], clip[2] / clip[3], 1e-3f) << x << "," << y;
                }
                else if (visible < 0.5f || hit.inside < -0.02f)
                {
                    ++outside;
                    for (const std::vector<float>& target : gbuffer)
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(target[at + c], kClear[c]) << x << "," << y;
                    ASSERT_EQ(depth[at / 4], 1.0f) << x << "," << y;
                }
            }
        if (visible > 0.5f)
        {
            EXPECT_GT(inside, 150);
            const size_t centre = 4 * (size_t(kSize / 2) * kSize + kSize / 2);
            EXPECT_LT(gbuffer[1][centre + 2], -0.99f) << "the disc's centre faces the camera";
        }
        EXPECT_GT(outside, 3000);

        // The shell covers part of the disc and leaves the far corners' colour;
        // its alpha replaces the target's, 0 where the shell is empty.
        const std::vector<std::vector<float>> shell = DrawPass(1, 1);
        ASSERT_EQ(shell.size(), 1u);
        int shaded = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const size_t at = 4 * (size_t(y) * kSize + x);
                bool changed = false;
                for (int c = 0; c < 3; ++c)
                    changed = changed || std::fabs(shell[0][at + c] - kClear[c]) > 1e-3f;
                shaded += changed ? 1 : 0;
            }
        if (visible > 0.5f)
            EXPECT_GT(shaded, 20);
        else
            EXPECT_EQ(shaded, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shell[0][c], kClear[c]) << "the corner pixel's ray passes far from the shell";
        EXPECT_EQ(shell[0][3], visible > 0.5f ? 0.0f : kClear[3]);

        // The forward, shadow and capture passes get nothing either way.
        for (const int32_t pass : {0, -6, 3})
        {
            SCOPED_TRACE(testing::Message() << "pass " << pass);
            const std::vector<std::vector<float>> untouched = DrawPass(pass, 1);
            ASSERT_EQ(untouched.size(), 1u);
            for (size_t i = 0; i < untouched[0].size(); ++i)
                ASSERT_EQ(untouched[0][i], kClear[i % 4]) << i / 4;
        }
    }
}

// A pixel's ray marches from its block's pre-pass distance: the template
// alone (the fallback sphere) gives at the disc's centre block the distance
// from the camera to the sphere's front, to within the pre-pass's stopping
// tolerance; a block whose ray misses keeps the point of its nearest pass.
TEST_F(MeshingRaymarcherNodeGLTest, ThePrePassOfTheTemplateAloneStopsAtTheFallbackSphere)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* shader = m_node->m_defaultShader.Get();
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(SelectTechnique(*shader, "EvaluatePreRay"));
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(kSize / 8, kSize / 8, Format::R32_Float, 1);
    ASSERT_TRUE(target);
    target->Clear(-1.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    Platform::Gpu::Viewport viewport;
    viewport.width = viewport.height = float(kSize / 8);
    viewport.maxDepth = 1.0f;
    stack.SetViewport(viewport);
    stack.Apply();
    m_ctx.m_worldMatrix.SetIdentity();
    m_ctx.UpdateWorldMatrices();
    ASSERT_TRUE(MeshingBaseRootNode::GetSharedQuad()->Draw(m_ctx, shader));
    stack.Pop();
    const std::vector<uint8_t> bytes = Read(*target->m_texture);
    ASSERT_EQ(bytes.size(), size_t(kSize / 8) * (kSize / 8) * 4);
    std::vector<float> distances(bytes.size() / 4);
    std::memcpy(distances.data(), bytes.data(), bytes.size());
    // Block (3, 3) casts through pixel (32, 32), the screen's centre.
    const float centre = distances[3 * (kSize / 8) + 3];
    EXPECT_NEAR(centre, kCameraDistance - 0.5f, 0.05f * (kCameraDistance - 0.5f) * 2.0f);
    EXPECT_LE(centre, kCameraDistance - 0.5f + 1e-3f) << "the march stops short of the surface, never past it";
    // A corner block's ray, through pixel (8, 8), misses: the block keeps
    // where it came nearest the sphere, within a step (half the gap) of the
    // ray's closest approach, not where its steps ran out far beyond.
    const float t = std::tan(kFieldOfView * 0.5f) * 0.75f;
    const float cosine = 1.0f / std::sqrt(1.0f + 2.0f * t * t);
    const float closest = kCameraDistance * std::sqrt(1.0f - cosine * cosine);
    EXPECT_NEAR(distances[0], kCameraDistance * cosine, 0.5f * (closest - 0.5f) + 1e-3f);
}

} // namespace Halvenmark::Fwd::RaymarcherGLTests
