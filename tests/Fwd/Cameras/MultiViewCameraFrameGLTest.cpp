// The multi-view cameras in the frame the player renders: the scene picks
// the camera, the camera fills the view set, the main layer's targets take
// the atlas size, and the renderer's resolve step (forward and deferred)
// calls the camera's resolve, whose image is what reaches the bound target.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Math/MathUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/CylindricalCameraNode.h"
#include "Fwd/Cameras/OutputPixelUv.h"
#include "Fwd/Cameras/FishEyeCameraNode.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using Core::kPi;
using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Test::Uv;

// The views are squares of this many pixels, laid out four to a row in the atlas; the output image
// is 64 x 32.
constexpr uint32_t kView = 32;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// The red of view n's square: 30 steps apart, so a mean of two is neither.
uint8_t PaintedSquareRed(uint32_t square)
{
    // The stereo atlas has twelve squares, so the cast wraps from square 8 on: 270 becomes 14 and
    // 360 becomes 104. The twelve values still differ by at least 14, well over the tolerance of 1
    // used when comparing.
    return uint8_t(30 * (square + 1));
}

// Paints every view square of the main layer's atlas with its red just
// before the transparent pass, as if the views had drawn it; the resolve
// after it sees nothing else. Records the atlas size it found.
class PaintAtlasJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager*) override
    {
        D3D11::RenderTarget* atlas =
            ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_compositionBuffer.Get() : nullptr;
        // Without a current layer the first layer's buffer is used, which is the main layer's.
        if (!atlas && ctx.m_renderManager && ctx.m_renderManager->m_renderLayers.GetCount() > 0)
            atlas = ctx.m_renderManager->m_renderLayers[0]->m_compositionBuffer;
        // Returning here leaves the recorded size as it was, 0 for a new job, so the test's size
        // check fails instead of the missing paint passing unnoticed.
        if (!atlas || atlas->m_desc.format != Format::R8G8B8A8_Unorm)
            return;
        m_width = atlas->m_desc.width;
        m_height = atlas->m_desc.height;
        std::vector<uint8_t> texels(size_t(m_width) * m_height * 4);
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
            {
                uint8_t* t = &texels[(size_t(y) * m_width + x) * 4];
                // Squares are numbered along the rows, four to a row: the texel (40, 70) lies in
                // column 1 of row 2, which is square 9.
                t[0] = PaintedSquareRed((y / kView) * 4 + x / kView);
                t[1] = 0;
                t[2] = 0;
                t[3] = 255;
            }
        // The null box replaces the whole texture; each row of the source is width * 4 bytes with
        // no padding.
        D3D11::g_renderDevice->GetContext()->UpdateSubresource(atlas->m_texture->m_texture.Get(), 0, nullptr,
                                                              texels.data(), m_width * 4, 0);
    }
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// Brings the paint job into the frame through the scene graph, so it is queued during normal
// submission like the work of any other node.
class PaintingNode : public Scenegraph::Node
{
public:
    PaintingNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        // The cast relies on the scene passing the forward renderer's own manager. As a pre-job of
        // the transparent pass, the paint lands after the earlier passes and before the resolve
        // reads the atlas.
        if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(RenderPassId::kTransparent))
            pass->AddPreJob(m_job.Get());
    }
    // Held by the node, so the recorded size can still be read once the frame is over.
    Core::Ref<PaintAtlasJob> m_job = Core::MakeRefAdopted(new PaintAtlasJob());
};

Uv PixelUv(uint32_t px, uint32_t py)
{
    return Test::PixelUv(px, py, kWidth, kHeight);
}

// Picks the cube face by the largest component, numbered +x, -x, +y, -y, +z, -z from 0 to 5: (0.5,
// -0.8, 0.3) gives 3. On a tie x goes before y and y before z.
int MajorFace(float x, float y, float z)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az)
        return x > 0 ? 0 : 1;
    if (ay >= az)
        return y > 0 ? 2 : 3;
    return z > 0 ? 4 : 5;
}

// The face of a cube direction function when every direction within a
// pixel agrees and lies off the face's edges.
std::optional<uint32_t> CertainFace(uint32_t px, uint32_t py,
                                    const std::function<void(Uv, float&, float&, float&)>& direction)
{
    std::optional<int> face;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            Uv p = PixelUv(px, py);
            // The nine samples reach 1.2 pixels out, past the pixel's own border, so a pixel whose
            // filtered colour could mix two squares is left out as well.
            p.u += 1.2f * float(dx) / float(kWidth);
            p.v += 1.2f * float(dy) / float(kHeight);
            float x, y, z;
            direction(p, x, y, z);
            const int f = MajorFace(x, y, z);
            if (face && *face != f)
                return std::nullopt;
            face = f;
        }
    // The first sample always sets the face, so the value is present here.
    return uint32_t(*face);
}

// One camera with the atlas size it should ask for and a function giving the square each output
// pixel should show. An empty result means the pixel is too close to an edge to predict and is not
// compared.
struct Case
{
    const char* what;
    std::function<std::unique_ptr<Scenegraph::CameraNode>()> make;
    uint32_t atlasWidth, atlasHeight;
    std::function<std::optional<uint32_t>(uint32_t, uint32_t)> expectedSquare;
};

std::vector<Case> Cases()
{
    auto panorama = [](int32_t stereo) {
        // The inner lambda copies the flag, because it runs long after the outer call has
        // returned.
        return [stereo] {
            auto camera = std::make_unique<PanoramaCameraNode>();
            camera->m_cubeFaceResolution = int32_t(kView);
            camera->m_stereoscopic = stereo;
            return std::unique_ptr<Scenegraph::CameraNode>(std::move(camera));
        };
    };
    auto equirectangular = [](Uv p, float& x, float& y, float& z) {
        // Longitude runs from -pi to pi across the image and latitude from -pi/2 to pi/2 along v.
        // The image centre gives (0, 0, 1), face 4; a quarter of the way across, the longitude is
        // -pi/2 and x is 1, face 0.
        const float lambda = kPi * (2.0f * p.u - 1.0f), phi = 0.5f * kPi * (2.0f * p.v - 1.0f);
        x = -std::sin(lambda) * std::cos(phi);
        z = std::cos(lambda) * std::cos(phi);
        y = std::sin(phi);
    };
    auto fisheye = [](Uv p, float& x, float& y, float& z) {
        const float a = 2.0f * p.u - 1.0f, b = 2.0f * p.v - 1.0f;
        // The angle from the axis grows evenly with the distance from the centre: 0 there and 90
        // degrees at a distance of 1. The corners, at 1.41, reach about 127 degrees and so look
        // backwards.
        const float alpha = std::sqrt(a * a + b * b) * kPi * 0.5f, theta = std::atan2(b, a);
        x = std::sin(alpha) * std::cos(theta);
        y = std::sin(alpha) * std::sin(theta);
        z = std::cos(alpha);
    };
    return {
        {"VR 360, mono", panorama(0), 4 * kView, 2 * kView,
         [=](uint32_t px, uint32_t py) { return CertainFace(px, py, equirectangular); }},
        {"VR 360, stereo top / bottom", panorama(1), 4 * kView, 3 * kView,
         [=](uint32_t px, uint32_t py) -> std::optional<uint32_t> {
             // Each eye draws into its half; the second eye reads squares 6 on.
             const uint32_t eye = py / (kHeight / 2);
             // Stretches a row of the half image to the full height. Row 20 is in the second half,
             // so it is eye 1, and its row 4 maps to row 9.
             const uint32_t y = (py % (kHeight / 2)) * 2 + 1;
             const std::optional<uint32_t> face = CertainFace(px, y, equirectangular);
             // One output row covers two rows of the full-height image, so the neighbours above
             // and below have to be clear of face edges too.
             if (!face || !CertainFace(px, y - 1, equirectangular) || !CertainFace(px, y + 1, equirectangular))
                 return std::nullopt;
             // Face 4 of the second eye is square 10, painted with the wrapped red 74.
             return eye * 6 + *face;
         }},
        {"Fisheye",
         [] {
             auto camera = std::make_unique<FishEyeCameraNode>();
             camera->m_cubeFaceResolution = int32_t(kView);
             return std::unique_ptr<Scenegraph::CameraNode>(std::move(camera));
         },
         4 * kView, 2 * kView, [=](uint32_t px, uint32_t py) { return CertainFace(px, py, fisheye); }},
        {"Cylindrical",
         [] {
             auto camera = std::make_unique<CylindricalCameraNode>();
             camera->SetCubeFaceResolution(int32_t(kView));
             return std::unique_ptr<Scenegraph::CameraNode>(std::move(camera));
         },
         4 * kView, kView,
         [](uint32_t px, uint32_t py) -> std::optional<uint32_t> {
             // The column alone decides the square, since the four views stand in one row around
             // the axis.
             const float lambda = (2.0f * PixelUv(px, py).u - 1.0f) * kPi;
             const float x = std::sin(lambda), z = std::cos(lambda);
             const bool side = std::fabs(z) < std::fabs(x);
             // The position across the view's face, from -1 to 1 with the edges at 45 degrees.
             // Columns beyond 0.85 are skipped because filtering there could reach the next
             // square.
             const float t = side ? z / x : -x / z;
             if (std::fabs(t) > 0.85f)
                 return std::nullopt;
             // The image centre has longitude 0 and looks along positive z, which is square 2; a
             // quarter turn to positive x is square 1.
             return side ? (x > 0 ? 1u : 3u) : (z > 0 ? 2u : 0u);
         }},
    };
}

class MultiViewCameraFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Taken targets and cube arrays (of six faces); the deferred renderer's
    // own arrays are its business.
    int LockedEntries()
    {
        // Compared after each frame to show that the cameras gave back what they took from the
        // cache.
        int locked = 0;
        for (D3D11::RenderTargetCache::CacheEntryList* pool : {&Cache().m_renderTargets, &Cache().m_depthStencils})
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                locked += (*pool)[i]->IsLocked() ? 1 : 0;
        const D3D11::RenderTargetCache::CacheEntryList& arrays = Cache().m_textureArrays;
        for (int32_t i = 0; i < arrays.GetCount(); ++i)
            locked += arrays[i]->IsLocked() && arrays[i]->keyDepth == 6 ? 1 : 0;
        return locked;
    }
};

TEST_F(MultiViewCameraFrameGLTest, TheFramesResolveStepDrawsTheCamerasImageFromItsAtlas)
{
    if (NoDevice())
        GTEST_SKIP();
    // Stays taken for the whole test, which is the one locked entry expected after each frame; the
    // unlock at the end pairs with it.
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    // Makes this the bound target beneath whatever the frame pushes, so the final image ends up in
    // it.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
    for (const Case& c : Cases())
    {
        for (bool deferred : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (deferred ? ", deferred" : ", forward"));
            {
                // Declared before the scene, so the camera outlives it. The scene graph gets only
                // a raw pointer.
                std::unique_ptr<Scenegraph::CameraNode> camera = c.make();
                camera->m_endTime = kLongTime;
                Scene scene;
                PaintingNode painter;
                RenderContext ctx;
                scene.m_root.SetEndTime(kLongTime);
                scene.m_root.AddChild(camera.get());
                scene.m_root.AddChild(&painter);
                // Has to follow the AddChild calls, so that the paths cover the camera and the
                // painter.
                scene.RebuildTransformPaths();
                scene.m_options.m_deferredRendering = deferred;
                ctx.m_outputWidth = kWidth;
                ctx.m_outputHeight = kHeight;
                ctx.m_time = 1.0f;
                // No square is painted with a red of 0, so neither an undrawn pixel nor one left
                // from the previous run can pass.
                frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
                scene.RenderScene(ctx, false);
                // Known only after RenderScene, because the job records the size while the frame
                // is running.
                EXPECT_EQ(painter.m_job->m_width, c.atlasWidth) << "the views' atlas";
                EXPECT_EQ(painter.m_job->m_height, c.atlasHeight);
                scene.EndFrame(ctx);

                const std::vector<uint8_t> pixels = Read(*frame->m_texture);
                ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
                int checked = 0;
                for (uint32_t py = 0; py < kHeight; ++py)
                    for (uint32_t px = 0; px < kWidth; ++px)
                        if (const std::optional<uint32_t> square = c.expectedSquare(px, py))
                        {
                            ASSERT_NEAR(pixels[(size_t(py) * kWidth + px) * 4], PaintedSquareRed(*square), 1)
                                << "pixel (" << px << ", " << py << ")";
                            ++checked;
                        }
                // Guards against a prediction that skips nearly everything: more than 682 of the
                // 2048 pixels must have been compared.
                EXPECT_GT(checked, int(kWidth * kHeight / 3));
                // The painter is destroyed before the scene, so both children are detached while
                // they still exist.
                scene.m_root.ClearChildren();
                // The context lets go of the scene's geometry before it goes.
                m_context->ClearState();
                // Clearing the state also unbound the frame, so the stack binds it again for the
                // next run.
                ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Apply());
            }
            EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 1u);
            // Checked outside the inner block, when the scene and camera are gone and have had
            // their chance to release targets.
            EXPECT_EQ(LockedEntries(), 1) << "only the bound frame stays taken";
        }
    }
    m_context->ClearState();
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
}

} // namespace
} // namespace Halvenmark::Fwd
