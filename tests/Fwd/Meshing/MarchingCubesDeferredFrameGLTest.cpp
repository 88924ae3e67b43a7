#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The marching-cubes meshing root in a whole frame on the software
// rasteriser, forward and deferred: the scene's frame generates the mesh,
// draws it (into the G-buffer when deferred) and copies the layer onto the
// bound target.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kMcFrameSize = 32;

// Looks down +z at the origin from 5 units away, orthographically over
// 2 units: image x is world x, image up is world +y.
class McFrontCamera : public Scenegraph::BaseCameraNode
{
public:
    McFrontCamera() { m_endTime = kLongTime; }
    void BuildProjection(float) override
    {
        Core::MatrixTranslation(m_view, 0.0f, 0.0f, 5.0f);
        Core::MatrixOrthographic(m_projection, 2.0f, 2.0f, 1.0f, 10.0f);
    }
};

class MarchingCubesDeferredFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
};

// An unlit red sphere of radius 0.5 fills its disc in the middle of the
// frame and leaves the black background around it, forward and deferred,
// frame after frame (the later frames draw the mesh the first generated
// or generate it again).
TEST_F(MarchingCubesDeferredFrameGLTest, TheUnlitSphereShowsInForwardAndDeferredFrames)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kMcFrameSize, kMcFrameSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        Scene scene;
        McFrontCamera camera;
        MarchingCubesMeshingNode root;
        MeshingPrimitiveNode sphere;
        root.SetEndTime(kLongTime);
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = 32;
        root.m_material.m_lit = 0;
        root.m_material.m_colourR.m_value = 1.0f;
        root.m_material.m_colourG.m_value = 0.0f;
        root.m_material.m_colourB.m_value = 0.0f;
        sphere.SetEndTime(kLongTime);
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = MeshingBaseNode::kUnion;
        for (int32_t axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            sphere.m_transform[axis].m_value = 0.5f;
        root.AddChild(&sphere);
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&root);
        scene.RebuildTransformPaths();
        scene.m_options.m_deferredRendering = deferred;
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_clearColour = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        RenderContext ctx;
        ctx.m_outputWidth = kMcFrameSize;
        ctx.m_outputHeight = kMcFrameSize;
        for (const float time : {1.0f, 1.5f})
        {
            SCOPED_TRACE(time);
            ctx.m_time = time;
            frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
            const std::vector<uint8_t> pixels = Read(*frame->m_texture);
            ASSERT_EQ(pixels.size(), size_t(kMcFrameSize) * kMcFrameSize * 4);
            // The disc of radius 0.5 is 8 pixels; a pixel and a half inside
            // and outside its edge leave room for the grid's cells.
            size_t red = 0, inside = 0, strays = 0;
            for (uint32_t y = 0; y < kMcFrameSize; ++y)
                for (uint32_t x = 0; x < kMcFrameSize; ++x)
                {
                    const uint8_t* p = &pixels[4 * (size_t(y) * kMcFrameSize + x)];
                    const float dx = float(x) + 0.5f - 0.5f * kMcFrameSize, dy = float(y) + 0.5f - 0.5f * kMcFrameSize;
                    const float r = std::sqrt(dx * dx + dy * dy);
                    if (r < 6.5f)
                    {
                        ++inside;
                        red += (p[0] > 200 && p[1] < 40 && p[2] < 40) ? 1 : 0;
                    }
                    else if (r > 9.5f)
                        strays += std::max({p[0], p[1], p[2]}) > 24 ? 1 : 0;
                }
            EXPECT_GT(inside, 100u);
            EXPECT_EQ(red, inside) << "every pixel inside the disc is the material's red";
            EXPECT_EQ(strays, 0u) << "the background around it stays black";
        }
        // The context still binds the last draws' buffers and views;
        // unbound, each wrapper holds the last reference when it goes.
        m_context->ClearState();
        scene.m_root.ClearChildren();
        root.RemoveChild(&sphere);
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
}

} // namespace
} // namespace Halvenmark::Fwd
