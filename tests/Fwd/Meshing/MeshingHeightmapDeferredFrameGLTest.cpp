#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/TestNodes.h"

// The heightmap generator root in a whole deferred frame on the software
// rasteriser: the scene's frame generates the maps, draws the terrain into
// the G-buffer pass, lights the layer and copies it onto the bound target.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kFrameSize = 32;
constexpr float kViewHalfWidth = 2.0f;

// Looks straight down from 5 units above the origin, orthographically over
// 4 units: image x is world x, image up is world +z.
class TopCamera : public Scenegraph::BaseCameraNode
{
public:
    TopCamera() { m_endTime = kLongTime; }
    void BuildProjection(float) override
    {
        m_view.SetIdentity();
        m_view.m[1][1] = 0.0f;
        m_view.m[1][2] = -1.0f;
        m_view.m[2][1] = 1.0f;
        m_view.m[2][2] = 0.0f;
        m_view.m[3][2] = 5.0f;
        Core::MatrixOrthographic(m_projection, 2.0f * kViewHalfWidth, 2.0f * kViewHalfWidth, 1.0f, 10.0f);
    }
};

// An omni light 3 units above the origin that reaches the whole terrain,
// with some ambient light.
class OverheadLight : public Scenegraph::LightNode
{
public:
    OverheadLight() { m_endTime = kLongTime; }
    void FillLightRecord(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager*,
                         Scenegraph::LightDescription& record) override
    {
        record = Scenegraph::LightDescription();
        record.m_lightType = 1;
        record.m_position = Core::Vector3(0.0f, 3.0f, 0.0f);
        record.m_transform.SetTranslation(0.0f, 3.0f, 0.0f);
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f}, ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        std::copy(colour, colour + 4, record.m_colour);
        std::copy(ambient, ambient + 4, record.m_ambientColour);
        record.m_innerAttenuation = 5.0f;
        record.m_attenuation = 10.0f;
        record.m_falloffPower = 1.0f;
        record.m_farDistance = 21.0f;
        record.m_lightNode = this;
        record.m_owner = this;
    }
};

class MeshingHeightmapDeferredFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
};

// The terrain of the sphere of radius 0.5 spans -1..1 in x and z; seen from
// above under the light it covers the middle half of the frame, lit, over
// the black background, which stays black around it, frame after frame.
TEST_F(MeshingHeightmapDeferredFrameGLTest, TheTerrainShowsInTheLitFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        Scene scene;
        TopCamera camera;
        OverheadLight light;
        MeshingHeightmapGeneratorNode root;
        MeshingPrimitiveNode sphere;
        root.SetEndTime(kLongTime);
        root.m_width = root.m_height = 64;
        // One triangle a patch: the terrain's shape is the maps', not the
        // tessellation's.
        root.m_maxTessellation.m_value = 1.0f;
        sphere.SetEndTime(kLongTime);
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = MeshingBaseNode::kUnion;
        for (int32_t axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            sphere.m_transform[axis].m_value = 0.5f;
        root.AddChild(&sphere);
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&light);
        scene.m_root.AddChild(&root);
        scene.RebuildTransformPaths();
        scene.m_options.m_deferredRendering = true;
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_clearColour = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        for (const float time : {1.0f, 1.5f})
        {
            SCOPED_TRACE(time);
            ctx.m_time = time;
            frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
            const std::vector<uint8_t> pixels = Read(*frame->m_texture);
            ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
            // The terrain's square, a pixel inside its edges, and the frame
            // beyond it, a pixel outside.
            const uint32_t lo = kFrameSize / 4, hi = kFrameSize - kFrameSize / 4;
            size_t lit = 0, inside = 0, strays = 0;
            for (uint32_t y = 0; y < kFrameSize; ++y)
                for (uint32_t x = 0; x < kFrameSize; ++x)
                {
                    const uint8_t* p = &pixels[4 * (size_t(y) * kFrameSize + x)];
                    const bool shows = std::max({p[0], p[1], p[2]}) > 24;
                    if (x > lo && x + 1 < hi && y > lo && y + 1 < hi)
                    {
                        ++inside;
                        lit += shows ? 1 : 0;
                    }
                    else if (x + 1 < lo || x > hi || y + 1 < lo || y > hi)
                        strays += shows ? 1 : 0;
                }
            EXPECT_EQ(lit, inside) << "every pixel over the terrain is lit";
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
