/*
 * Runs the drop shadow, image projection, planar reflection and baked lightmap nodes on the test
 * device and compares what they produce with values worked out on the CPU. The fixture supplies a
 * render manager, a context and a 32 x 32 float target. A drawing test lets the node submit its
 * work, runs the resulting element, job or pass itself, and reads the target back. ExpectPixels
 * then asks a callback for each pixel's colour, where an empty answer skips a pixel too close to
 * an edge to call. Jobs and elements can point at a test's local nodes, so the frame is reset and
 * the state cleared before the leases and the manager go.
 */
#include "Fwd/Cameras/ApplyBakedLightmapNode.h"
#include "Fwd/Cameras/PlanarReflectionNode.h"
#include "Fwd/Cameras/ProjectImageNode.h"
#include "Fwd/Geometry/DropShadowImageNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldAffectorNode.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Resource/BakedLightmapAnimation.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Testing::Rgba;

constexpr uint32_t kSize = 32;
constexpr float kPi = 3.14159265358979f;
// The context and the projections use the same two planes, and the wall's depth value in the
// projection test is derived from them.
constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;

Core::Vector4 Transform(const Core::Matrix& m, const Core::Vector3& p)
{
    // Row vector times matrix with w taken as 1. The result isn't divided, so callers that need a
    // position divide by w themselves.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
}

// A world point's pixel position (x right, y down) in a kSize target.
Core::Vector2 ToPixel(const Core::Matrix& viewProjection, const Core::Vector3& p)
{
    const Core::Vector4 c = Transform(viewProjection, p);
    // Clip y points up and pixel rows run down, hence the flipped sign: (0.5, 0.5) at w = 1 lands
    // at pixel (24, 8).
    return {(c.x / c.w * 0.5f + 0.5f) * kSize, (0.5f - c.y / c.w * 0.5f) * kSize};
}

// Signed distance of the point from the edge a->b, positive on the left.
float EdgeSide(const Core::Vector2& a, const Core::Vector2& b, const Core::Vector2& p)
{
    const float ex = b.x - a.x, ey = b.y - a.y;
    // The cross product divided by the edge's length is a distance in pixels: a = (0, 0), b = (2,
    // 0), p = (1, 3) gives 6 / 2 = 3. The two ends must differ, or the length is zero.
    return (ex * (p.y - a.y) - ey * (p.x - a.x)) / std::sqrt(ex * ex + ey * ey);
}

class UtilityNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // Without a device the manager stays null, and TearDown takes that as the sign that there
        // is nothing to release.
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_manager->ResetFrame();
        // A float format lets the tests compare shader results without 8-bit rounding.
        m_target = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_target, nullptr);
        m_target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // The order matters: first the frame drops its jobs and elements, then the context
            // unbinds its resources, then the leases go back. All of that has to happen before the
            // base class's TearDown.
            m_manager->ResetFrame();
            m_context->ClearState();
            m_layer.m_colourTarget.Reset();
            m_layer.m_depthStencil.Reset();
            m_depth.Reset();
            m_target.Reset();
            m_textures.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    D3D11::Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        // The fixture owns the texture until TearDown, and the caller gets a plain pointer.
        // Growing the vector moves the references, not the textures, so earlier pointers stay
        // good. rgba must hold width x height x 4 bytes.
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), width * 4));
        return texture;
    }

    std::vector<Rgba> ReadTarget() { return Testing::ToPixels(Read(*m_target->m_texture), kSize * kSize); }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    D3D11::RenderTargetLease m_target;
    D3D11::DepthStencilLease m_depth;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// ---- Drop shadow ------------------------------------------------------------------

TEST_F(UtilityNodesGLTest, DropShadowLiesWhereTheCpuProjectsItsCornersOntoTheGround)
{
    if (NoDevice())
        GTEST_SKIP();
    // Seen from straight above, orthographically.
    m_ctx.m_view.LookAt(Core::Vector3(0.0f, 0.0f, 0.0f), Core::Vector3(0.0f, 20.0f, 0.0f),
                        Core::Vector3(0.0f, 0.0f, 1.0f));
    // 16 world units over 32 pixels make 2 pixels per unit, and the ground lies 20 below the
    // camera, between the planes at 1 and 40.
    Core::MatrixOrthographic(m_ctx.m_projection, 16.0f, 16.0f, 1.0f, 40.0f);
    m_ctx.UpdateViewProjection();

    // A point light above and to one side of an upright quad.
    LightNode light;
    light.m_lightType = Scenegraph::LightNode::Omni;
    light.m_worldMatrix.SetIdentity();
    light.m_worldMatrix.SetTranslation(-1.0f, 6.0f, -3.0f);
    DropShadowImageNode node;
    node.m_lightInput.AddNode(&light);
    // With the translation below, the quad spans x from -1.5 to 1.5 and y from 1 to 3 at z = 1,
    // wholly below the light at y = 6.
    node.m_worldMatrix.SetScaling(1.5f, 1.0f, 1.0f);
    node.m_worldMatrix.m[3][1] = 2.0f;
    node.m_worldMatrix.m[3][2] = 1.0f;
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.8f};
    std::memcpy(node.m_colour, colour, sizeof colour);
    // A single texel makes the sample the same across the whole shadow, so the inside can be
    // checked against one colour.
    const uint8_t texel[4] = {153, 76, 230, 128};
    node.m_texture = MakeTexture(1, 1, {texel[0], texel[1], texel[2], texel[3]});

    // Submitting only queues an effect element; the test draws it by hand below.
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
    RenderElement* element = m_manager->m_effectElements[0];
    // The transparent pass draws over the layer's inverted alpha: an empty
    // layer holds transmittance 1 there.
    m_target->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    D3D11::RenderTarget* const targets[1] = {m_target};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    element->Draw(m_ctx, m_manager.get(), 1);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

    // The CPU's corners on y = 0, in the order of the quad's outline.
    const Core::Vector3 lightAt(-1.0f, 6.0f, -3.0f);
    // Neighbouring entries share an edge, since the checks below walk from corner i to corner i +
    // 1.
    const Core::Vector3 quad[4] = {{-1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}};
    Core::Vector2 corners[4];
    for (int i = 0; i < 4; ++i)
    {
        const Core::Vector4 w4 = Transform(node.m_worldMatrix, quad[i]);
        Core::Vector3 w(w4.x, w4.y, w4.z);
        Core::Vector3 d = w - lightAt;
        d.Normalise();
        // Follows the light's ray down to y = 0. Corner (-1, 1, 0) stands at (-1.5, 3, 1) in the
        // world; the ray from the light runs along (-0.5, -3, 4) and meets the ground at (-2, 0,
        // 5). This needs the light above the corner.
        w = w + d * (w.y / std::fabs(d.y));
        EXPECT_NEAR(w.y, 0.0f, 1e-4f);
        corners[i] = ToPixel(m_ctx.m_viewProjection, w);
    }
    const float texelAlpha = texel[3] / 255.0f;
    const float mean = 0.3333f * (texel[0] + texel[1] + texel[2]) / 255.0f;
    // 0.502 x 0.6 x 0.8, about 0.241: the texel's alpha times its mean colour times the node's
    // alpha.
    const float alpha = texelAlpha * mean * colour[3];
    // The colour is multiplied by alpha over an empty layer, and the alpha channel keeps the
    // remaining transmittance, about 0.759.
    const Rgba inside{colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, 1.0f - alpha};
    const Rgba outside{0.0f, 0.0f, 0.0f, 1.0f};
    // The winding the edges run in on screen decides which side is in.
    const float winding = EdgeSide(corners[0], corners[1], corners[2]) > 0.0f ? 1.0f : -1.0f;
    int insideCount = 0;
    const int checked = Testing::ExpectPixels(
        ReadTarget(), kSize,
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            const Core::Vector2 p(float(x) + 0.5f, float(y) + 0.5f);
            // The smallest of the four signed distances is positive only for a point inside all
            // the edges, which holds for a convex outline such as this.
            float nearest = 1e9f;
            for (int i = 0; i < 4; ++i)
                nearest = std::min(nearest, winding * EdgeSide(corners[i], corners[(i + 1) % 4], p));
            if (std::fabs(nearest) < 0.75f)
                return std::nullopt;
            insideCount += nearest > 0.0f ? 1 : 0;
            return nearest > 0.0f ? inside : outside;
        },
        0.01f);
    // Without these two counts the test could pass by skipping nearly everything or by never
    // seeing the shadow.
    EXPECT_GT(checked, int(kSize * kSize / 2));
    EXPECT_GT(insideCount, 20);
    // The shared quad goes with the node once the context no longer binds it.
    m_context->ClearState();
}

// ---- Project image ----------------------------------------------------------------

// A bilinear read of a 2 x 2 texture with wrapping, as the sampler does.
Rgba SampleWrapped(const float texels[4][4], float u, float v)
{
    // Texel centres lie at 0.25 and 0.75. u = 0.25 gives x = 0, so the first column alone; u = 0
    // gives -0.5, an equal blend of the first column and, by wrapping, the second.
    const float x = u * 2.0f - 0.5f, y = v * 2.0f - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    auto at = [&](int ix, int iy) {
        // The remainder of a negative number is negative in C++, so 2 is added before the second
        // remainder: -1 becomes 1.
        ix = ((ix % 2) + 2) % 2;
        iy = ((iy % 2) + 2) % 2;
        return texels[iy * 2 + ix];
    };
    float out[4];
    for (int c = 0; c < 4; ++c)
    {
        const float top = at(int(fx), int(fy))[c] * (1 - ax) + at(int(fx) + 1, int(fy))[c] * ax;
        const float bottom = at(int(fx), int(fy) + 1)[c] * (1 - ax) + at(int(fx) + 1, int(fy) + 1)[c] * ax;
        out[c] = top * (1 - ay) + bottom * ay;
    }
    return {out[0], out[1], out[2], out[3]};
}

TEST_F(UtilityNodesGLTest, ProjectImageMapsTheImageOntoTheDepthPlane)
{
    if (NoDevice())
        GTEST_SKIP();
    // With the view at identity, view space and world space coincide; 90 degrees at aspect 1 then
    // shows -5 to 5 on a wall at depth 5.
    m_ctx.m_view.SetIdentity();
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, kNear, kFar);
    m_ctx.UpdateViewProjection();

    // The scene is a wall at view depth 5 across the whole view.
    constexpr float kWall = 5.0f;
    m_depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
    ASSERT_NE(m_depth, nullptr);
    // The value the perspective projection gives at depth 5: 100 / 99.9 - 10 / (99.9 x 5), about
    // 0.981. Clearing to it stands in for drawing a wall.
    const float depth = kFar / (kFar - kNear) - kNear * kFar / ((kFar - kNear) * kWall);
    m_depth->Clear(depth);
    // The fixture keeps the leases; the layer only points at its targets.
    m_layer.m_colourTarget = D3D11::RenderTargetLease::Unpooled(m_target);
    m_layer.m_depthStencil = D3D11::DepthStencilLease::Unpooled(m_depth);
    m_manager->AddRenderLayer(&m_layer);
    ASSERT_NE(m_manager->GetOrCreateRenderPass(ProjectImageNode::kProjectionPass), nullptr);

    // Red and green in the top row, blue and white in the bottom one, so a flip on either axis
    // changes the picture.
    const std::vector<uint8_t> bytes = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    float texels[4][4];
    for (int i = 0; i < 16; ++i)
        texels[i / 4][i % 4] = bytes[i] / 255.0f;
    ProjectImageNode node;
    node.m_imageTexture = MakeTexture(2, 2, bytes);
    node.m_blendFunction = 0;
    // The image covers x from -2.5 to 3.5 and y from -2 to 2 on the wall. The view is larger, so
    // pixels beyond the image are tested as well.
    node.m_worldMatrix.SetScaling(3.0f, 2.0f, 1.0f);
    node.m_worldMatrix.m[3][0] = 0.5f;
    node.m_worldMatrix.m[3][2] = kWall;
    node.SetActiveFlag(true);
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    RenderPass* pass = m_manager->FindRenderPass(ProjectImageNode::kProjectionPass);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    // Runs the node's job alone; the pass itself isn't rendered.
    pass->m_postJobs[0]->Execute(m_ctx, m_manager.get());
    const std::vector<Rgba> pixels = ReadTarget();
    // The frame lets go of its job, and of the layer's targets, which the
    // fixture gives back itself.
    m_layer.m_colourTarget.Reset();
    m_layer.m_depthStencil.Reset();
    m_manager->ResetFrame();

    // Half the view's extent at depth 1, here 1 on both axes; multiplying by the wall's depth
    // gives world units.
    const float scaleX = 1.0f / m_ctx.m_projection.m[0][0], scaleY = 1.0f / m_ctx.m_projection.m[1][1];
    const int checked = Testing::ExpectPixels(
        pixels, kSize,
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            // Positions start from the pixel's index, not its centre. Half a pixel more would move
            // u by about 0.026 and a blended colour by up to about 0.05, beyond the tolerance of
            // 0.02.
            const float nx = float(x) / kSize * 2.0f - 1.0f, ny = float(y) / kSize * 2.0f - 1.0f;
            const float wx = nx * scaleX * kWall, wy = -ny * scaleY * kWall;
            // Undoes the node's translation and scale, which puts the image between -1 and 1 on
            // both axes.
            const float a = (wx - 0.5f) / 3.0f, b = wy / 2.0f;
            // Pixels beyond the image take its border: at x = 0, wx is -5 and a about -1.83, so u
            // becomes 0.
            const float u = std::clamp(a * 0.5f + 0.5f, 0.0f, 1.0f);
            const float v = 1.0f - std::clamp(b * 0.5f + 0.5f, 0.0f, 1.0f);
            Rgba want = SampleWrapped(texels, u, v);
            // A layer's alpha is composed, not replaced: the target's (0)
            // times one minus the image's.
            want.a = 0.0f;
            return want;
        },
        0.02f);
    // The callback gives a colour for each pixel, so the whole target must have been compared.
    EXPECT_EQ(checked, int(kSize * kSize));
    // The shared quad goes with the node once the context no longer binds it.
    m_context->ClearState();
}

// ---- Planar reflection ------------------------------------------------------------

// What the camera's ray meets first: nothing, the red quad, or the mirror
// (and then whether the ray it reflects into meets the red quad).
enum class Seen
{
    // The values index the mirror test's counts array of four, so they have to run from 0 without
    // gaps.
    Nothing,
    Red,
    MirrorShowingRed,
    MirrorShowingClear
};

// Used for the node's scale and for the CPU's hit test alike, so the two planes stay the same
// size.
constexpr float kMirrorHalf = 4.0f;

// The red quad: z = 1, |x| <= 1, 0.5 <= y <= 2.
bool HitsRed(const Core::Vector3& o, const Core::Vector3& d, float& t)
{
    // A ray parallel to the plane misses and leaves t unwritten, so callers must look at the
    // answer before they use t.
    if (std::fabs(d.z) < 1e-6f)
        return false;
    t = (1.0f - o.z) / d.z;
    const Core::Vector3 p = o + d * t;
    // The lower bound on t drops hits behind the origin. The direction need not be unit length:
    // from (0, 3, -4) along (0, -2, 5), t is 1 and the point (0, 1, 1) hits.
    return t > 1e-4f && std::fabs(p.x) <= 1.0f && p.y >= 0.5f && p.y <= 2.0f;
}

bool HitsMirror(const Core::Vector3& o, const Core::Vector3& d, float& t)
{
    if (std::fabs(d.y) < 1e-6f)
        return false;
    // The mirror lies in the plane y = 0, so t follows from the heights alone.
    t = -o.y / d.y;
    const Core::Vector3 p = o + d * t;
    return t > 1e-4f && std::fabs(p.x) <= kMirrorHalf && std::fabs(p.z) <= kMirrorHalf;
}

Seen Trace(const Core::Matrix& inverseViewProjection, const Core::Vector3& eye, float px, float py)
{
    const float cx = px / kSize * 2.0f - 1.0f, cy = 1.0f - py / kSize * 2.0f;
    // Unprojects the pixel at the far plane; the ray then runs from the eye through that point.
    const Core::Vector4 far4 = Transform(inverseViewProjection, {cx, cy, 1.0f});
    Core::Vector3 d = Core::Vector3(far4.x / far4.w, far4.y / far4.w, far4.z / far4.w) - eye;
    d.Normalise();
    float tRed = 0.0f, tMirror = 0.0f;
    const bool red = HitsRed(eye, d, tRed);
    const bool mirror = HitsMirror(eye, d, tMirror);
    // When both are hit, the nearer one is what the depth test leaves visible.
    if (red && (!mirror || tRed < tMirror))
        return Seen::Red;
    if (!mirror)
        return Seen::Nothing;
    const Core::Vector3 at = eye + d * tMirror;
    // For a horizontal mirror, reflecting means negating y. From the eye (0, 3, -4) along (0, -3,
    // 4) the mirror is met at (0, 0, 0), and (0, 3, 4) from there meets z = 1 at y = 0.75, on the
    // red quad.
    const Core::Vector3 reflected(d.x, -d.y, d.z);
    float t = 0.0f;
    return HitsRed(at, reflected, t) ? Seen::MirrorShowingRed : Seen::MirrorShowingClear;
}

TEST_F(UtilityNodesGLTest, MirrorShowsTheRedQuadAtItsMirroredPlaceFadedFromWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Vector3 eye(0.0f, 3.0f, -4.0f);
    m_ctx.m_view.LookAt(Core::Vector3(0.0f, 0.0f, 0.5f), eye, Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, kNear, kFar);
    m_ctx.UpdateViewProjection();
    // This is what the reflection holds where its ray meets nothing.
    m_ctx.m_clearColour = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    // The mirror keeps 0.75 of the reflection and takes 0.25 of white, so red shows as (1, 0.25,
    // 0.25) and black as (0.25, 0.25, 0.25).
    constexpr float kBlend = 0.75f;

    PlanarReflectionNode mirror;
    mirror.SetActiveFlag(true);
    mirror.m_worldMatrix.SetScaling(kMirrorHalf, 1.0f, kMirrorHalf);
    mirror.m_targetWidth = kSize;
    mirror.m_targetHeight = kSize;
    mirror.m_reflectionBlendAmount.m_currentValue = kBlend;
    mirror.SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_NE(mirror.GetReflectionTarget(), nullptr);

    // The red quad draws with the mirror's effect in its flat-colour
    // technique.
    BaseShader* shader = mirror.CurrentShader();
    ASSERT_NE(shader, nullptr);
    Scenegraph::Node redNode;
    Core::Ref<BaseGeometry> quad(CreateQuadGeometry(false, false, false), Core::AdoptRef);
    // A quad from -1 to 1 scaled by 0.75 and lifted by 1.25 spans y from 0.5 to 2 at z = 1, the
    // very bounds that HitsRed uses.
    m_ctx.m_worldMatrix.SetScaling(1.0f, 0.75f, 1.0f);
    m_ctx.m_worldMatrix.m[3][1] = 1.25f;
    m_ctx.m_worldMatrix.m[3][2] = 1.0f;
    m_ctx.UpdateWorldMatrices();
    EffectRenderElement* red = m_manager->AddEffectRenderElement(m_ctx, quad.Get(), shader);
    ASSERT_NE(red, nullptr);
    red->m_node = &redNode;
    red->m_techniqueName = "RenderEditor";
    red->m_transparent = 0;
    red->m_frustumTest = 0;
    red->AddFloat4Parameter("REFLECTCOLOUR", Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f));

    m_manager->PrepareFrame(m_ctx);
    // The reflection has to be rendered before the main pass samples it, and the mirror must have
    // left its reflection state again by the next line.
    m_manager->RenderPreRenderOperations(m_ctx);
    EXPECT_FALSE(mirror.IsRenderingReflection());

    m_depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D24_Unorm_S8_Uint, 1);
    ASSERT_NE(m_depth, nullptr);
    // Cleared to the far plane, so the nearer of quad and mirror wins at each pixel, as Trace
    // assumes.
    m_depth->Clear(1.0f);
    D3D11::RenderTarget* const targets[1] = {m_target};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, m_depth, false));
    m_manager->RenderDrawcallsForRenderPass(m_ctx, 0);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

    const Rgba kRed{1.0f, 0.0f, 0.0f, 1.0f};
    const Rgba kRedInMirror{1.0f, 1.0f - kBlend, 1.0f - kBlend, 1.0f};
    const Rgba kClearInMirror{1.0f - kBlend, 1.0f - kBlend, 1.0f - kBlend, 1.0f};
    // Where nothing is hit the target keeps the zeros that SetUp cleared it to, not the context's
    // opaque black.
    const Rgba kNothing{0.0f, 0.0f, 0.0f, 0.0f};
    int counts[4] = {};
    const Core::Matrix inverse = m_ctx.m_inverseViewProjection;
    const int checked = Testing::ExpectPixels(
        ReadTarget(), kSize,
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const Seen seen = Trace(inverse, eye, cx, cy);
            // Near an outline the rasteriser or the filter may go either way.
            for (const float dx : {-0.6f, 0.6f})
                for (const float dy : {-0.6f, 0.6f})
                    if (Trace(inverse, eye, cx + dx, cy + dy) != seen)
                        return std::nullopt;
            ++counts[int(seen)];
            switch (seen)
            {
            case Seen::Red: return kRed;
            case Seen::MirrorShowingRed: return kRedInMirror;
            case Seen::MirrorShowingClear: return kClearInMirror;
            default: return kNothing;
            }
        },
        0.02f);
    EXPECT_GT(checked, int(kSize * kSize / 2));
    // Each of the three visible outcomes has to be seen, or the comparison would say little about
    // the mirror.
    EXPECT_GT(counts[int(Seen::Red)], 5);
    EXPECT_GT(counts[int(Seen::MirrorShowingRed)], 5);
    EXPECT_GT(counts[int(Seen::MirrorShowingClear)], 5);
    // The frame's element points at redNode, a local, so it has to go before the test returns.
    m_manager->ResetFrame();
    m_context->ClearState();
}

// Distance from p to the segment a-b.
float SegmentDistance(const Core::Vector2& a, const Core::Vector2& b, const Core::Vector2& p)
{
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float length2 = ex * ex + ey * ey;
    // The clamp holds the nearest point between the ends: from (6, 0) to the segment (0, 0)-(4,
    // 0), t is cut from 1.5 to 1 and the distance is 2. A segment of no length gives the distance
    // to its one point, which the corner check below relies on.
    const float t = length2 > 0.0f ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / length2, 0.0f, 1.0f) : 0.0f;
    const float dx = a.x + ex * t - p.x, dy = a.y + ey * t - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

TEST_F(UtilityNodesGLTest, MirrorOverlayOutlinesItsPlaneInItsEditorColour)
{
    if (NoDevice())
        GTEST_SKIP();
    // Seen head on along +z through an orthographic camera that shows
    // -1.25..1.25.
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
    // 32 pixels over 2.5 units make 12.8 a unit, so the outline from -1 to 1 runs from pixel 3.2
    // to 28.8.
    Core::MatrixOrthographic(m_ctx.m_projection, 2.5f, 2.5f, kNear, kFar);
    m_ctx.UpdateViewProjection();
    D3D11::RenderTarget* const targets[1] = {m_target};

    struct Case
    {
        const char* name;
        float turnAboutX;
        // The outline's corners in the world, in order around it.
        Core::Vector3 corners[4];
    };
    const Case cases[] = {
        // Unturned, the plane is edge on: its near and far edges are one
        // line, drawn twice.
        {"edge on", 0.0f, {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}},
        // Turned to face the camera, the whole square shows.
        {"facing", -0.5f * kPi, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases have the target in common, so the last case's lines must go first.
        m_target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        PlanarReflectionNode mirror;
        // The mirror is unscaled, so its corners lie at -1 and 1. The quarter turn carries local z
        // onto world y: (-1, 0, -1) goes to (-1, -1, 0).
        mirror.m_worldMatrix.SetRotationX(c.turnAboutX);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        mirror.RenderBoundingBox(m_ctx);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());

        const auto& draws = mirror.GetBoundingBoxRenderer().GetDraws();
        ASSERT_EQ(draws.GetCount(), 1);
        EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kGridLines);

        Core::Vector2 pixels[4];
        for (int i = 0; i < 4; ++i)
            pixels[i] = ToPixel(m_ctx.m_viewProjection, c.corners[i]);
        // Without a layer depth the overlay writes its colour as it is,
        // (0.6, 0.6, 0.9) at alpha 0.4, however many edges cover a pixel.
        const Rgba kOutline{0.6f, 0.6f, 0.9f, 0.4f};
        const Rgba kClear{0.0f, 0.0f, 0.0f, 0.0f};
        int lit = 0;
        const std::vector<Rgba> read = ReadTarget();
        Testing::ExpectPixels(
            read, kSize,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const Core::Vector2 p(float(x) + 0.5f, float(y) + 0.5f);
                float nearest = 1e9f, nearestCorner = 1e9f;
                for (int i = 0; i < 4; ++i)
                {
                    nearest = std::min(nearest, SegmentDistance(pixels[i], pixels[(i + 1) % 4], p));
                    nearestCorner = std::min(nearestCorner, SegmentDistance(pixels[i], pixels[i], p));
                }
                // More than a pixel away from all four edges nothing may be drawn.
                if (nearest > 1.0f)
                    return kClear;
                // Where lines meet or overlap a pixel may be drawn twice.
                if (nearestCorner < 1.5f || read[y * kSize + x].a == 0.0f)
                    return std::nullopt;
                // Counts only pixels that are near an edge and were drawn. Those near an edge but
                // left empty are skipped above, so this count is what catches a missing outline.
                ++lit;
                return kOutline;
            },
            0.01f);
        // Edge on, the single line leaves about 22 columns clear of its corners, so 20 asks for
        // nearly all of it.
        EXPECT_GT(lit, 20);
    }
    m_context->ClearState();
}

// Children of a mirror that process its reflection: each notes its turn
// and the target it was handed.
struct ChildLog
{
    // The two lists don't run in step: the video node notes its turn but no target, so three turns
    // go with two targets.
    std::vector<std::string> m_turns;
    std::vector<D3D11::RenderTarget*> m_seen;
};

// An affector of output copies that paints its result into a target of its
// own; the mirror runs it on its image as a field without velocities.
class PaintingAffector : public FieldAffectorNode
{
public:
    PaintingAffector(ChildLog& log, bool affectsImages, D3D11::RenderTargetCache& cache)
        : m_log(log), m_affectsImages(affectsImages), m_cache(cache)
    {
    }
    // An affector that answers false here must be passed over by the mirror; the test adds one of
    // each kind.
    bool AffectsOutputOnly() const override { return m_affectsImages; }
    void Affect2D(RenderContext&, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                  bool) override
    {
        m_log.m_turns.push_back("field");
        m_log.m_seen.push_back(field);
        m_sawVelocity = velocity.Get() != nullptr;
        // The description is read through the old image, so it has to be used before field is
        // replaced below.
        const Platform::Gpu::Texture2DDesc& desc = field->m_desc;
        D3D11::RenderTargetLease result = m_cache.LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
        // Green differs from the post effects' colours, so the final texels show whether a later
        // child painted over this result.
        result->Clear(0.0f, 1.0f, 0.0f, 1.0f);
        // Noted before the move, which leaves result empty.
        m_result = result;
        // Replacing the caller's lease hands the new image on and lets go of the rendered one; the
        // test checks later that the cache has it back.
        field = std::move(result);
    }
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease&, bool) override {}
    ChildLog& m_log;
    bool m_affectsImages;
    D3D11::RenderTargetCache& m_cache;
    D3D11::RenderTarget* m_result = nullptr;
    bool m_sawVelocity = false;
};

class NotingVideoNode : public VideoProcessingBaseNode
{
public:
    explicit NotingVideoNode(ChildLog& log) : m_log(log) {}
    using VideoProcessingBaseNode::Update;
    // Leaves the targets it is handed alone, so the next child gets the affector's result.
    void Update(RenderContext&, D3D11::RenderTarget*&, D3D11::RenderTarget*&, D3D11::Texture*, int32_t) override
    {
        m_log.m_turns.push_back("video");
    }
    ChildLog& m_log;
};

// A post effect that works in place: it paints the image it is handed.
class PaintingPostProcess : public BasePostProcessNode
{
public:
    // Keeps the pointer to the name and copies the colour; the names passed in are string
    // literals, so they outlive the node.
    PaintingPostProcess(ChildLog& log, const char* name, const float colour[4]) : m_log(log), m_name(name)
    {
        std::copy(colour, colour + 4, m_colour);
    }
    using BasePostProcessNode::Render;
    void Render(D3D11::RenderTarget*& slot, RenderContext&) override
    {
        m_log.m_turns.push_back(m_name);
        m_log.m_seen.push_back(slot);
        // Clears the image without exchanging slot, so the mirror's target remains the one the
        // affector made.
        slot->Clear(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    }
    ChildLog& m_log;
    const char* m_name;
    float m_colour[4];
};

TEST_F(UtilityNodesGLTest, MirrorChildrenProcessItsReflectionInChildOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_sceneTime = 1.0f;
    ChildLog log;
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    PaintingAffector passive(log, false, Cache());
    PaintingAffector affector(log, true, Cache());
    NotingVideoNode video(log);
    PaintingPostProcess later(log, "later post", red);
    PaintingPostProcess post(log, "post", blue);
    Scenegraph::BaseNode* const children[] = {&passive, &affector, &video, &later, &post};
    PlanarReflectionNode mirror;
    for (Scenegraph::BaseNode* child : children)
    {
        child->SetActiveFlag(true);
        // Times here count hundredths of a second, as the 500 for 5 s below shows, so 1000 keeps a
        // child running until 10 s.
        child->m_endTime = 1000;
        mirror.AddChild(child);
    }
    // Only from 5 s on: skipped at 1 s.
    later.m_startTime = 500;
    mirror.SetActiveFlag(true);
    mirror.m_targetWidth = 8;
    mirror.m_targetHeight = 4;
    mirror.SubmitRenderJobs(m_ctx, m_manager.get());
    // Taken before the children run, because the affector then puts its own image in this one's
    // place.
    D3D11::RenderTarget* const rendered = mirror.GetReflectionTarget();
    ASSERT_NE(rendered, nullptr);
    mirror.RenderReflection(m_ctx, m_manager.get());

    // The passive affector and the post effect that starts later leave no entry.
    EXPECT_EQ(log.m_turns, (std::vector<std::string>{"field", "video", "post"}));
    // The affector took the rendered image; the post effect its result.
    ASSERT_EQ(log.m_seen.size(), 2u);
    EXPECT_EQ(log.m_seen[0], rendered);
    EXPECT_EQ(log.m_seen[1], affector.m_result);
    EXPECT_EQ(mirror.GetReflectionTarget(), affector.m_result);
    const std::vector<uint8_t> texels = Read(*mirror.GetReflectionTarget()->m_texture);
    // 8 x 4 texels of 4 bytes: the affector's result took over the size and format of the rendered
    // image.
    ASSERT_EQ(texels.size(), 8u * 4u * 4u);
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<uint8_t>(texels.begin() + i, texels.begin() + i + 4),
                  (std::vector<uint8_t>{0, 0, 255, 255}))
            << i / 4;

    // The rendered image went back to the cache; the result stays the
    // mirror's until its next frame.
    auto locked = [&](D3D11::RenderTarget* target) {
        // Finds the cache's entry by the address of its resource. A target the cache doesn't list
        // counts as unlocked.
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            if (Cache().m_renderTargets[i]->resource == static_cast<Core::RefCounter*>(target))
                return Cache().m_renderTargets[i]->IsLocked();
        return false;
    };
    EXPECT_FALSE(affector.m_sawVelocity);
    EXPECT_FALSE(locked(rendered));
    EXPECT_TRUE(locked(affector.m_result));
    // Submitting again starts the mirror's next frame and gives up the old result. From here on
    // the pointer is only compared, not followed.
    mirror.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_FALSE(locked(affector.m_result));
    mirror.ClearChildren();
    m_manager->ResetFrame();
}

// ---- Apply baked lightmap ---------------------------------------------------------

TEST_F(UtilityNodesGLTest, LightmapAnimationFramesFillATextureRemadeOnlyOnASizeChange)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two uniform frames, 40 then 200, the second moved by (1, 2, 3): the
    // grain darkens a pixel by 191/256 to 254/256, so the two never meet.
    HalvenmarkResource::BakedLightmapAnimation animation;
    // Records the animation afresh at the given size. At 10 frames a second, frame 1 lasts from
    // 0.1 to 0.2 s, so 0.15 s falls in its middle.
    auto frames = [&](uint32_t width, uint32_t height) {
        animation.BeginRecording(width, height, 10);
        for (uint8_t level : {uint8_t(40), uint8_t(200)})
        {
            const std::vector<uint8_t> image(size_t(width) * height, level);
            Core::Matrix transform;
            if (level == 200)
                transform.SetTranslation(1.0f, 2.0f, 3.0f);
            animation.AddFrame(image.data(), &transform);
        }
        animation.Finalise();
    };
    auto showsFrame1 = [](const std::vector<uint8_t>& texels, size_t count) {
        if (texels.size() != count)
            return false;
        // For level 200 the bounds are 149 and 198, while frame 0's level of 40 cannot exceed 39,
        // so a stale frame is always told apart.
        for (uint8_t t : texels)
            if (t < (200 * 191) >> 8 || t > (200 * 254) >> 8)
                return false;
        return true;
    };
    ApplyBakedLightmapNode node;
    node.m_lightmapAnimation = &animation;

    frames(16, 16);
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    D3D11::Texture* first = node.GetLightmapTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_desc.format, Format::R8_Unorm);
    EXPECT_EQ(node.GetLightmapTransform().m[3][0], 0.5f) << "frame 0: only the offset";
    m_ctx.m_time = 0.15f;  // frame 1
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(node.GetLightmapTexture(), first);
    // 16 x 16 texels of one byte each; the same texture object now holds the second frame.
    EXPECT_TRUE(showsFrame1(Read(*first), 256));
    // The frame's transform, then (0.5, -0.5, 1) and (0.5, 0.5, 0).
    const Core::Matrix& projection = node.GetLightmapTransform();
    EXPECT_FLOAT_EQ(projection.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(projection.m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(projection.m[2][2], 1.0f);
    // The frame's translation goes through the scale and then the offset: 1 x 0.5 + 0.5 = 1, 2 x
    // -0.5 + 0.5 = -0.5 and 3 x 1 + 0 = 3.
    EXPECT_FLOAT_EQ(projection.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(projection.m[3][1], -0.5f);
    EXPECT_FLOAT_EQ(projection.m[3][2], 3.0f);

    frames(32, 16);
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    D3D11::Texture* second = node.GetLightmapTexture();
    ASSERT_NE(second, nullptr);
    // The width shows the change of size; a new texture could take the address of a freed one, so
    // comparing pointers would prove nothing.
    EXPECT_EQ(second->m_desc.width, 32u);
    EXPECT_TRUE(showsFrame1(Read(*second), 512));
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    // With the size unchanged a further submit must keep the texture.
    EXPECT_EQ(node.GetLightmapTexture(), second);

    // A frame without texels makes no texture.
    frames(0, 2);
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(node.GetLightmapTexture(), nullptr);
    EXPECT_EQ(node.GetAnimationTexture(), nullptr);

    // A render-to-texture link wins over the animation.
    frames(16, 16);
    RenderToTextureNode target;
    // The target has rendered nothing, so its fallback texture is what the link delivers.
    target.m_fallbackTexture = MakeTexture(1, 1, {1, 2, 3, 4});
    node.m_lightmapTextureInput.AddNode(&target);
    node.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(node.GetLightmapTexture(), target.m_fallbackTexture);
    // target was declared after node and is destroyed first, so the link to it has to be cut while
    // both exist.
    node.m_lightmapTextureInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
