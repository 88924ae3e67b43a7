// The engine scene's frame as a whole, in both paths: a test node submits a
// mesh drawn by the main material shader into a render layer that blends at
// half over the scene's background, and an overlay layer renders its own
// pass through a camera of its own. Frames are rendered with RenderScene
// into a bound 64 x 64 target and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Layers/OverlayLayerNode.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Fwd/Shader.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Test::MeshTestHandler;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kSize = 64;
// Exactly representable in eight bits a channel.
const Core::Vector4 kBackground(51.0f / 255.0f, 51.0f / 255.0f, 51.0f / 255.0f, 1.0f);
const Core::Vector4 kMaterialColour(51.0f / 255.0f, 153.0f / 255.0f, 255.0f / 255.0f, 1.0f);

// A camera whose view and projection are the identity: world x and y are the
// clip-space position, so the CPU knows every pixel's point.
class IdentityCamera : public Scenegraph::Testing::TestCamera
{
public:
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
        ++m_buildCount;
    }
};

// A triangle over the left part of the frame: its corners in clip space.
const float kCorners[] = {-1, -1, 0.5f, 1, -1, 3, 0.5f, 1, 1, -1, 0.5f, 1};
const float kPoints[] = {-1, -1, 0.5f, -1, 3, 0.5f, 1, -1, 0.5f};
// The same points as the position buffers hold them, four floats each.
const float kPositions[] = {-1, -1, 0.5f, 0.005f, -1, 3, 0.5f, 0.005f, 1, -1, 0.5f, 0.005f};

// Whether the pixel's centre lies inside the triangle, or within a pixel of
// its slanted edge (where rasterisation may go either way).
enum class Cover
{
    Inside,
    Outside,
    Edge,
};

Cover Covered(uint32_t x, uint32_t y)
{
    const float cx = (float(x) + 0.5f) / kSize * 2.0f - 1.0f;
    const float cy = 1.0f - (float(y) + 0.5f) / kSize * 2.0f;
    // The edge from (-1, 3) to (1, -1): 2x + y = 1; inside where it is less.
    const float d = (2.0f * cx + cy - 1.0f) / std::sqrt(5.0f);
    const float pixel = 2.0f / kSize;
    if (std::fabs(d) <= 1.5f * pixel)
        return Cover::Edge;
    return d < 0.0f ? Cover::Inside : Cover::Outside;
}

// Submits one mesh element drawn by the main material shader, from the
// corners above, into whatever layer is current.
class MeshNode : public Scenegraph::Node
{
public:
    MeshNode() { m_endTime = kLongTime; }

    void SubmitRenderJobs(Scenegraph::RenderContext& base, Scenegraph::BaseRenderManager* rm) override
    {
        auto& ctx = static_cast<RenderContext&>(base);
        ctx.m_objectDeformContext.m_deformedVertices = m_corners;
        ctx.m_objectDeformContext.m_undeformedVertices = m_points;
        ctx.m_surface.m_colour = kMaterialColour;
        if (m_mesh)
            m_elements += static_cast<RenderManager*>(rm)->AddMeshRenderElement(ctx, m_mesh) ? 1 : 0;
        ctx.m_objectDeformContext.Reset();
    }

    Mesh* m_mesh = nullptr;
    D3D11::StructuredBuffer* m_corners = nullptr;
    D3D11::StructuredBuffer* m_points = nullptr;
    int m_elements = 0;
};

// Runs a check while the frame's pre-render jobs run.
class CheckJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager* rm) override
    {
        if (m_check)
            m_check(ctx, *rm);
    }
    std::function<void(RenderContext&, RenderManager&)> m_check;
};

class CheckingNode : public Scenegraph::Node
{
public:
    CheckingNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<CheckJob> m_job = Core::MakeRefAdopted(new CheckJob());
};

class SceneEndToEndGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_corners = Structured(3, 16, kCorners);
        m_points = Structured(3, 16, kPositions);
        m_frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(m_frame, nullptr);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&m_frame, 1, nullptr, false));
    }
    void TearDown() override
    {
        if (m_frame)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            Cache().UnlockRenderTarget(m_frame);
            m_frame = nullptr;
        }
        if (m_material)
            m_material->Release();
        if (m_sub)
            m_sub->Release();
        m_mesh.reset();
        m_corners = nullptr;
        m_points = nullptr;
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    Core::Ref<D3D11::StructuredBuffer> Structured(uint32_t count, uint32_t size, const void* data)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(count, size, false, false, data));
        return buffer;
    }

    // One level, one triangle, a material of one unlit sub-material in the
    // material colour, drawn by the shader.
    Mesh* BuildMesh(Shader& shader)
    {
        m_mesh = std::make_unique<Mesh>();
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(m_mesh.get());
        m_mesh->m_levels.Add(level);
        level->m_geometries.Add(
            m_handler->MakeTriangles(*m_mesh, *level, std::vector<float>(kPoints, kPoints + 9), {0, 1, 2}, 1));
        m_mesh->CreateGPUResources();
        m_mesh->BuildSourceIndexBuffers();
        for (int i = 0; i < 3; ++i)
        {
            m_mesh->m_boundsMin[i] = -1.0f;
            m_mesh->m_boundsMax[i] = 3.0f;
        }
        m_sub = new HalvenmarkResource::SubMaterial();
        m_sub->m_surface.m_colour = kMaterialColour;
        m_material = new HalvenmarkResource::Material();
        m_material->AddSubMaterial(m_sub);
        m_material->SetShader(&shader);
        m_mesh->m_material = m_material;
        return m_mesh.get();
    }

    std::vector<uint8_t> ReadFrame() { return Read(*m_frame->m_texture); }

    Core::Ref<MeshTestHandler> m_handler;
    Core::Ref<D3D11::StructuredBuffer> m_corners;
    Core::Ref<D3D11::StructuredBuffer> m_points;
    std::unique_ptr<Mesh> m_mesh;
    HalvenmarkResource::Material* m_material = nullptr;
    HalvenmarkResource::SubMaterial* m_sub = nullptr;
    D3D11::RenderTarget* m_frame = nullptr;
};

// A render layer at blend mode 1 ("Blend") and alpha 0.5 holding the mesh,
// over the scene's main layer, which clears to the background; an overlay
// layer with a camera and a null node of its own beside it.
TEST_F(SceneEndToEndGLTest, ARenderLayerBlendsAtHalfAndAnOverlayRendersThroughItsCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    Mesh* mesh = BuildMesh(instance.Get());

    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        Scene scene;
        IdentityCamera camera;
        RenderLayerNode layerNode;
        MeshNode meshNode;
        OverlayLayerNode overlay;
        IdentityCamera overlayCamera;
        Scenegraph::Node overlayChild;
        overlayChild.SetEndTime(kLongTime);
        CheckingNode checker;
        meshNode.m_mesh = mesh;
        meshNode.m_corners = m_corners.Get();
        meshNode.m_points = m_points.Get();
        for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{&layerNode, &overlay})
            node->SetEndTime(kLongTime);
        layerNode.m_blendMode = 1;
        layerNode.m_alpha.SetValue(0.5f);
        layerNode.AddChild(&meshNode);
        overlay.AddChild(&overlayCamera);
        overlay.AddChild(&overlayChild);
        scene.m_root.SetEndTime(kLongTime);
        for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{
                 &camera, &layerNode, &overlay, &checker})
            scene.m_root.AddChild(node);
        scene.RebuildTransformPaths();
        scene.m_deferredRendering = deferred;
        scene.m_clearEnabled = true;
        scene.m_clearColour = kBackground;

        // While the frame runs: the main layer and the render layer take part
        // in composition, the overlay's pass is the first above 15 and looks
        // through the overlay's camera.
        int checks = 0;
        checker.m_job->m_check = [&](RenderContext&, RenderManager& rm) {
            ++checks;
            RenderPass* pass = rm.FindRenderPass(RenderPassId::kFirstOverlay);
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->m_camera, &overlayCamera);
            EXPECT_FALSE(pass->m_allLayers);
            int composed = 0;
            for (RenderLayer* layer : rm.m_renderLayers)
                composed += layer->m_allLayers ? 1 : 0;
            EXPECT_EQ(composed, 2);
        };

        RenderContext ctx;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_time = 1.0f;
        m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(meshNode.m_elements, 1);

        const std::vector<uint8_t> pixels = ReadFrame();
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
        // Blend at half: c * 0.5 + what lies under * 0.5.
        uint8_t half[3];
        for (int c = 0; c < 3; ++c)
            half[c] = uint8_t(std::lround((kMaterialColour[c] * 0.5f + kBackground[c] * 0.5f) * 255.0f));
        const uint8_t background = 51;
        size_t inside = 0, outside = 0, wrong = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const Cover cover = Covered(x, y);
                if (cover == Cover::Edge)
                    continue;
                const uint8_t* p = &pixels[(size_t(y) * kSize + x) * 4];
                for (int c = 0; c < 3; ++c)
                {
                    const int expected = cover == Cover::Inside ? half[c] : background;
                    if (std::abs(int(p[c]) - expected) > 3 && ++wrong <= 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << " is " << int(p[c])
                                      << ", expected " << expected;
                }
                (cover == Cover::Inside ? inside : outside) += 1;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(inside, 500u);
        EXPECT_GT(outside, 500u);
        scene.m_root.ClearChildren();
        layerNode.ClearChildren();
        overlay.ClearChildren();
    }
}

} // namespace
} // namespace Halvenmark::Fwd
