#include "Fwd/Meshing/MeshingProceduralShadingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MeshingRootGLTestSupport.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

// The procedural shading root on the software rasteriser: where its jobs
// go, and a layer's G-buffer of a plane through a sphere of radius 0.5
// re-shaded by the shading job, compared with the sphere on the CPU.
namespace Halvenmark::Fwd::ProceduralShadingGLTests {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 64;
// An orthographic camera 5 units down -z, its image spanning -2..2.
constexpr float kHalfWidth = 2.0f;
constexpr float kClearColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
// Facing the camera, material index 3.
constexpr float kClearNormal[4] = {0.0f, 0.0f, -1.0f, 3.0f};

class MeshingProceduralShadingNodeGLTest : public Test::SphereRootGLTest<MeshingProceduralShadingNode>
{
protected:
    void SetUp() override
    {
        SphereRootGLTest::SetUp();
        if (NoDevice())
            return;
        Core::MatrixTranslation(m_ctx.m_view, 0.0f, 0.0f, 5.0f);
        Core::MatrixOrthographic(m_ctx.m_projection, 2.0f * kHalfWidth, 2.0f * kHalfWidth, 1.0f, 10.0f);
        m_ctx.UpdateViewProjection();
    }
    void TearDown() override
    {
        // The context still binds the shared quad's buffers from the last
        // draw; unbound, the quad's wrappers hold its last references.
        if (m_context)
            m_context->ClearState();
        if (m_manager)
            m_manager->m_renderLayers.Clear();
        m_layer.reset();
        ReleaseRoot();
        m_manager.reset();
        FwdDeviceGLTest::TearDown();
    }

    // A layer whose G-buffer holds the plane z = 0 in the test's colour and
    // normal, every pixel drawn by object 0.
    void MakeLayer()
    {
        m_layer = std::make_unique<RenderLayer>();
        for (D3D11::RenderTargetLease* slot :
             {&m_layer->m_colourTarget, &m_layer->m_normalTarget, &m_layer->m_bakedLightingTarget})
        {
            *slot = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
            ASSERT_TRUE(*slot);
        }
        m_layer->m_colourTarget->Clear(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
        m_layer->m_normalTarget->Clear(kClearNormal[0], kClearNormal[1], kClearNormal[2], kClearNormal[3]);
        // The object code of object 0: its bit plus one.
        m_layer->m_bakedLightingTarget->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        m_layer->m_depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_TRUE(m_layer->m_depthStencil);
        // The depth of the world origin's plane: the clip z of the origin.
        const Core::Matrix& vp = m_ctx.m_viewProjection;
        m_layer->m_depthStencil->Clear(vp.m[3][2] / vp.m[3][3]);
    }

    std::vector<float> ReadFloats(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    // The pixel centre's point on the plane z = 0.
    static void PlanePoint(uint32_t x, uint32_t y, float& wx, float& wy)
    {
        wx = ((float(x) + 0.5f) / float(kSize) * 2.0f - 1.0f) * kHalfWidth;
        wy = (1.0f - (float(y) + 0.5f) / float(kSize) * 2.0f) * kHalfWidth;
    }

    std::unique_ptr<RenderLayer> m_layer;
};

// With the G-buffer pass the pre-job runs before it and the shading job
// after it, and the release after the main pass; a second submission in
// the frame queues nothing more. Without the G-buffer pass only the
// pre-job runs, before the frame's passes.
TEST_F(MeshingProceduralShadingNodeGLTest, JobsGoToTheirPassesOnceAFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    Submit(true, true);
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    RenderPass* gbuffer = m_manager->FindRenderPass(-5);
    RenderPass* main = m_manager->FindRenderPass(1);
    ASSERT_TRUE(gbuffer && main);
    ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
    EXPECT_EQ(gbuffer->m_preJobs[0], m_node->m_preRender.Get());
    ASSERT_EQ(gbuffer->m_postJobs.GetCount(), 1);
    EXPECT_EQ(gbuffer->m_postJobs[0], m_node->m_shadingRender.Get());
    ASSERT_EQ(main->m_postJobs.GetCount(), 1);
    EXPECT_EQ(main->m_postJobs[0], m_node->m_postRender.Get());
    EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
    // The root draws nothing of its own.
    EXPECT_EQ(m_manager->m_effectElements.GetCount(), 0);

    Submit(false, true);
    ASSERT_EQ(m_manager->m_preRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_preRenderJobs[0], m_node->m_preRender.Get());
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 0);
    ASSERT_EQ(m_manager->FindRenderPass(1)->m_postJobs.GetCount(), 1);
}

struct ShadingCase
{
    const char* what;
    bool applyToColour;
    bool applyToNormal;
    float innerFade;
    float outerFade;
    // The frame element of the linked node, its object id; no link when
    // negative, a link without elements when -1000.
    int32_t linkedElementId;
    // Whether the pass re-shades the disc (else the layer stays as it was).
    bool shades;
    // Whether the layer's targets are replaced by the pass's.
    bool swaps;
};

// Inside the sphere's disc the colour turns to the field's (white) times
// the effect colour, red, and the normal to the sphere's; beyond the outer
// fade distance from it nothing changes, and nothing is ever NaN. Equal
// fade distances give a hard edge. Both apply flags off, or a mask that
// leaves the layer's object out, leave its G-buffer as it was.
TEST_F(MeshingProceduralShadingNodeGLTest, ColoursAndNormalsTurnTowardTheFieldInsideItsFade)
{
    if (NoDevice())
        GTEST_SKIP();
    const ShadingCase cases[] = {
        {"colour and normal", true, true, 0.0f, 1.0f, -2, true, true},
        {"colour only, equal fade distances", true, false, 0.3f, 0.3f, -2, true, true},
        {"both flags off", false, false, 0.0f, 1.0f, -2, false, false},
        {"a linked node without elements", true, true, 0.0f, 1.0f, -1000, false, false},
        {"a linked node of object 5 over object 0's pixels", true, true, 0.0f, 1.0f, 5, false, true},
        {"a linked node of object 32, bit 0", true, true, 0.0f, 1.0f, 32, true, true},
    };
    Scenegraph::Node linked;
    for (const ShadingCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeLayer();
        m_node->m_applyToColour = c.applyToColour;
        m_node->m_applyToNormal = c.applyToNormal;
        m_node->m_innerFadeDistance.m_currentValue = c.innerFade;
        m_node->m_outerFadeDistance.m_currentValue = c.outerFade;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(m_node->m_effectColour, red, sizeof(red));
        m_node->m_affectedObjectsInput.ClearNodes();
        EffectRenderElement element;
        element.m_node = &linked;
        element.m_state.m_transformHead.m_objectIndex = c.linkedElementId;
        if (c.linkedElementId != -2)
            m_node->m_affectedObjectsInput.AddNode(&linked);

        D3D11::RenderTarget* colourBefore = m_layer->m_colourTarget.Get();
        D3D11::RenderTarget* normalBefore = m_layer->m_normalTarget.Get();
        Submit(true, true);
        RenderPass* gbuffer = m_manager->FindRenderPass(-5);
        ASSERT_NE(gbuffer, nullptr);
        RunJobs(gbuffer->m_preJobs, m_ctx, m_manager.get());
        if (c.linkedElementId >= 0)
            m_manager->m_elements.Add(&element);
        m_manager->m_renderLayers.Add(m_layer.get());
        RunJobs(gbuffer->m_postJobs, m_ctx, m_manager.get());
        m_manager->m_renderLayers.Clear();
        m_manager->m_elements.Clear();

        EXPECT_EQ(m_layer->m_colourTarget.Get() != colourBefore, c.swaps);
        EXPECT_EQ(m_layer->m_normalTarget.Get() != normalBefore, c.swaps);
        const std::vector<float> colour = ReadFloats(*m_layer->m_colourTarget);
        const std::vector<float> normal = ReadFloats(*m_layer->m_normalTarget);
        ASSERT_EQ(colour.size(), size_t(kSize) * kSize * 4);
        ASSERT_EQ(normal.size(), colour.size());
        int inside = 0, outside = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const size_t at = 4 * (size_t(y) * kSize + x);
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(std::isfinite(colour[at + k]) && std::isfinite(normal[at + k])) << x << "," << y;
                float wx, wy;
                PlanePoint(x, y, wx, wy);
                const float r = std::sqrt(wx * wx + wy * wy);
                // The alpha and the material index stay in every case.
                ASSERT_EQ(colour[at + 3], kClearColour[3]) << x << "," << y;
                ASSERT_EQ(normal[at + 3], kClearNormal[3]) << x << "," << y;
                if (c.shades && r < 0.45f)
                {
                    ++inside;
                    const float expected[3] = {c.applyToColour ? 1.0f : kClearColour[0],
                                               c.applyToColour ? 0.0f : kClearColour[1],
                                               c.applyToColour ? 0.0f : kClearColour[2]};
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(colour[at + k], expected[k], 0.02f) << x << "," << y;
                    // The sphere's normal where the view ray meets its front.
                    const float front[3] = {wx / 0.5f, wy / 0.5f, -std::sqrt(std::max(0.0f, 0.25f - r * r)) / 0.5f};
                    for (int k = 0; k < 3; ++k)
                    {
                        ASSERT_NEAR(normal[at + k], c.applyToNormal ? front[k] : kClearNormal[k], 0.03f)
                            << x << "," << y;
                    }
                }
                else if (!c.shades || r > 0.5f + c.outerFade + 0.1f)
                {
                    ++outside;
                    for (int k = 0; k < 3; ++k)
                    {
                        ASSERT_EQ(colour[at + k], kClearColour[k]) << x << "," << y;
                        ASSERT_EQ(normal[at + k], kClearNormal[k]) << x << "," << y;
                    }
                }
            }
        if (c.shades)
        {
            EXPECT_GT(inside, 100);
        }
        EXPECT_GT(outside, 300);
        m_node->m_affectedObjectsInput.ClearNodes();
        m_layer.reset();
    }
}

} // namespace Halvenmark::Fwd::ProceduralShadingGLTests
