/*
 * Runs the G-buffer output node on known surfaces and compares the image it leaves with values
 * worked out on the CPU. The first fixture uploads hand-made targets into a layer, executes a node
 * of one channel and reads the composition buffer back. The second draws real triangles through a
 * deferred scene and reads the final frame, which ties the identifiers to what the G-buffer pass
 * stores. Executing a node replaces the layer's image, so tests refill the targets before they
 * reuse a layer. The last test needs no device and pins the colour table and technique names on
 * which the image tests rely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/ImageProcessing/OutputGBufferPostProcessNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Scene.h"
#include "Fwd/Shader.h"
#include "D3D11/StructuredBuffer.h"
#include "Base/Ref.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/TestNodes.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::OutputGBufferGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

// One size serves the uploads, the read-back and the expected images. It is even, so the two-view
// test can split it into tiles of 16 columns.
constexpr uint32_t kSize = 32;
// Float channels hold the fixture's raw values, such as -100 in a position or -30 in an object
// code, without clamping or 8-bit rounding.
constexpr Format kFormat = Format::R32G32B32A32_Float;
// Used both as the far clip distance and as object A's depth, so A's normalised distance comes out
// at 1 when the eye is straight in front of it.
constexpr float kFar = 100.0f;

// Two objects on an empty background: A over columns 4..13, B over 18..27,
// both over rows 4..27. Each keeps its own colour, normal, specular colour
// and world position, and its identifiers where the deferred G-buffer pass
// puts them: the surface alpha in the colour alpha, the raw material index
// in the normal alpha, the object code (negative when unlit) in the
// baked-lighting alpha. B is unlit and only half opaque; its material
// index 42 starts the false colours' table again one step darker.
enum class Object
{
    kNone,
    kA,
    kB
};

// Upper bounds are exclusive: column 13 is still A, columns 14 to 17 are background and column 18
// starts B.
Object ObjectAt(uint32_t x, uint32_t y)
{
    if (y < 4 || y >= 28)
        return Object::kNone;
    if (x >= 4 && x < 14)
        return Object::kA;
    if (x >= 18 && x < 28)
        return Object::kB;
    return Object::kNone;
}

struct Surface
{
    Texel colour;
    Texel normal;
    Texel specular;
    Texel position;
    Texel baked;
};

// Single source for both the uploaded targets and the expected images, so a changed value here
// moves both sides together. Worked numbers in the tests' comments, such as the distance of 13,
// depend on it too.
Surface SurfaceAt(uint32_t x, uint32_t y)
{
    switch (ObjectAt(x, y))
    {
    case Object::kA:
        // The normal decodes as stored * 2 - 1 to (0, 0, 1). The position follows the pixel, so
        // reading a neighbouring texel would change the result.
        return {{0.8f, 0.6f, 0.4f, 1.0f},
                {0.5f, 0.5f, 1.0f, 5.0f},
                {0.1f, 0.2f, 0.3f, 1.0f},
                {float(x), float(y), -kFar, 1.0f},
                {0.0f, 0.0f, 0.0f, 3.0f}};
    case Object::kB:
        // The normal decodes to (1, 0, 0), at right angles to A's, and the position is the same
        // for all of B's pixels.
        return {{0.2f, 0.3f, 0.9f, 0.5f},
                {1.0f, 0.5f, 0.5f, 42.0f},
                {0.7f, 0.6f, 0.5f, 1.0f},
                {3.0f, 4.0f, -12.0f, 1.0f},
                {0.0f, 0.0f, 0.0f, -30.0f}};
    default:
        // Everything is zero except the position's w. The zero colour alpha is what marks the
        // texel as empty for Coverage.
        return {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
                {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    }
}

// Turns opacity into a yes or no: B's alpha of 0.5 counts as fully covered, and only the
// background's 0 gives 0.
float Coverage(uint32_t x, uint32_t y)
{
    return SurfaceAt(x, y).colour[3] > 0.0f ? 1.0f : 0.0f;
}

// Holds one layer with a complete G-buffer, a second layer owned by the render-to-texture node,
// and the node under test. Tests change the layer or the context, call Execute and check which
// composition buffer was replaced and with what.
class OutputGBufferGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here leaves the layer without targets, which is why the tests check NoDevice
        // before they touch it.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_manager.m_deferredRendering = true;
        m_ctx.m_currentRenderLayer = &m_layer;
        m_ctx.m_nearClip = 0.5f;
        m_ctx.m_farClip = kFar;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        // Has to follow the two matrices, since it derives the combined one from them. Tests that
        // change the view or projection call it again.
        m_ctx.UpdateViewProjection();
        MakeGBuffer(m_layer);
    }
    void TearDown() override
    {
        // Without a device nothing was leased, so there is nothing to give back.
        if (m_renderDevice)
        {
            // Unbinds everything first, so that no target is still bound to the context when its
            // lease is released.
            m_context->ClearState();
            m_node.reset();
            // The second layer has targets only after the linked-layer test, but both are released
            // here, while the device that owns the cache still exists.
            for (RenderLayer* layer : {&m_layer, static_cast<RenderLayer*>(&m_texture.GetRenderLayer())})
            {
                layer->ReleaseTargets();
                layer->m_compositionBuffer.Reset();
            }
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Leases a fresh target into the slot and uploads one texel per pixel. A failed lease ends
    // only this helper, not the test that called it, because ASSERT returns from the function it
    // stands in.
    void Fill(D3D11::RenderTargetLease& slot, const std::function<Texel(uint32_t, uint32_t)>& fill)
    {
        slot = Cache().LeaseRenderTarget(kSize, kSize, kFormat, 1);
        ASSERT_NE(slot.Get(), nullptr);
        std::vector<float> texels(size_t(kSize) * kSize * 4);
        // Rows are packed without padding: texel (x, y) starts at float (y * 32 + x) * 4, and one
        // row is 32 * 16 = 512 bytes, the pitch passed to the upload.
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                std::memcpy(&texels[(size_t(y) * kSize + x) * 4], fill(x, y).data(), sizeof(Texel));
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kSize * sizeof(Texel), 0);
    }

    // The two objects' G-buffer; the layer's image a grey that no channel
    // gives.
    void MakeGBuffer(RenderLayer& layer)
    {
        // This constant shows through when a node writes nothing, so the tests for unchanged
        // images compare against exactly these four numbers.
        Fill(layer.m_compositionBuffer, [](uint32_t, uint32_t) { return Texel{0.25f, 0.5f, 0.75f, 0.5f}; });
        Fill(layer.m_colourTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).colour; });
        Fill(layer.m_normalTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).normal; });
        Fill(layer.m_specularTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).specular; });
        Fill(layer.m_worldPositionTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).position; });
        Fill(layer.m_bakedLightingTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).baked; });
        layer.m_depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_NE(layer.m_depthStencil.Get(), nullptr);
        // Gives the depth a defined content; the test that rebuilds positions from depth clears it
        // again to a value of its own.
        RenderLayer::ClearDepth(layer.m_depthStencil.Get());
    }

    // Replaces the node of an earlier call, so a reference returned before is no longer valid
    // afterwards.
    OutputGBufferPostProcessNode& MakeNode(int32_t channel)
    {
        m_node = std::make_unique<OutputGBufferPostProcessNode>();
        m_node->m_channel = channel;
        return *m_node;
    }

    std::vector<Testing::Rgba> ReadAll(D3D11::RenderTarget& target)
    {
        return Testing::ToPixels(Read(*target.m_texture), size_t(kSize) * kSize);
    }

    // Every pixel of the layer's image against the expected texel.
    void ExpectImage(RenderLayer& layer, const std::function<Texel(uint32_t, uint32_t)>& want, float tolerance)
    {
        (void)Testing::ExpectPixels(
            ReadAll(*layer.m_compositionBuffer), kSize,
            [&](uint32_t x, uint32_t y) {
                const Texel w = want(x, y);
                // The optional always holds a value here, so no pixel is left out of the
                // comparison.
                return std::optional<Testing::Rgba>(Testing::Rgba{w[0], w[1], w[2], w[3]});
            },
            tolerance);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    RenderToTextureNode m_texture;
    std::unique_ptr<OutputGBufferPostProcessNode> m_node;
};

TEST_F(OutputGBufferGLTest, NothingLinkedReplacesTheOwnLayersImageByTheChannel)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t channel;
        std::function<Texel(uint32_t, uint32_t)> want;
    };
    // Coverage takes the place of the stored alpha. The normal target's alpha holds the material
    // index, 5 or 42, and that must not appear in the output.
    auto rgbWith = [](const Texel& t, float a) { return Texel{t[0], t[1], t[2], a}; };
    const Case cases[] = {
        {0, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).normal, Coverage(x, y)); }},
        {2, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).colour, Coverage(x, y)); }},
        {3, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).specular, Coverage(x, y)); }},
        {5, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).position, Coverage(x, y)); }},
        // White over geometry, black elsewhere, opaque.
        {6,
         [](uint32_t x, uint32_t y) {
             const float c = Coverage(x, y);
             return Texel{c, c, c, 1.0f};
         }},
        // The object code without its unlit sign, the raw material index,
        // each shown as id / 256.
        {7,
         [](uint32_t x, uint32_t y) {
             // A's code 3 gives 3 / 256 = 0.01171875, and B's -30 gives 30 / 256 = 0.1171875. The
             // background's 0 stays black.
             const float id = OutputGBufferPostProcessNode::ObjectIdentifier(SurfaceAt(x, y).baked[3]);
             return Texel{id, id, id, 1.0f};
         }},
        {8,
         [](uint32_t x, uint32_t y) {
             // A shows 5 / 256 = 0.01953125 and B 42 / 256 = 0.1640625, taken from the alpha of
             // the normal target.
             const float id = OutputGBufferPostProcessNode::MaterialIdentifier(SurfaceAt(x, y).normal[3]);
             return Texel{id, id, id, 1.0f};
         }},
        {9,
         [](uint32_t x, uint32_t y) {
             // The expected colour comes from the CPU version of the rule, so this compares shader
             // and CPU; fixed table values are checked in FalseColourTableAndTechniques.
             const std::array<float, 3> c = OutputGBufferPostProcessNode::FalseColour(
                 OutputGBufferPostProcessNode::ObjectIdentifier(SurfaceAt(x, y).baked[3]));
             return Texel{c[0], c[1], c[2], 1.0f};
         }},
        {10,
         [](uint32_t x, uint32_t y) {
             const std::array<float, 3> c = OutputGBufferPostProcessNode::FalseColour(
                 OutputGBufferPostProcessNode::MaterialIdentifier(SurfaceAt(x, y).normal[3]));
             return Texel{c[0], c[1], c[2], 1.0f};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        // The previous channel's output has become the layer's image, so the G-buffer and the grey
        // are laid down anew for each case.
        MakeGBuffer(m_layer);
        // Taken after the refill, because MakeGBuffer itself puts a new target in this slot.
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        MakeNode(c.channel).Execute(m_ctx, &m_manager);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), before) << "a new target becomes the image";
        ExpectImage(m_layer, c.want, 1e-5f);
    }
}

TEST_F(OutputGBufferGLTest, DistanceChannelsMeasureFromTheEye)
{
    if (NoDevice())
        GTEST_SKIP();
    // Object A lies on the far plane's distance straight ahead of an eye at
    // (x, y, 0); B at (3, 4, -12) is 13 away from the origin.
    auto distance = [](uint32_t x, uint32_t y, const Core::Vector3& eye) {
        // The CPU reference uses the full three-dimensional length from the eye, not the depth
        // along the view axis.
        const Texel p = SurfaceAt(x, y).position;
        const float d[3] = {p[0] - eye.x, p[1] - eye.y, p[2] - eye.z};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    for (int32_t channel : {4, 11})
    {
        SCOPED_TRACE(channel);
        // Channel 11 is channel 4 divided by the far clip distance, so B's 13 becomes 0.13.
        const float scale = channel == 11 ? 1.0f / kFar : 1.0f;
        MakeGBuffer(m_layer);
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        MakeNode(channel).Execute(m_ctx, &m_manager);
        ExpectImage(
            m_layer,
            [&](uint32_t x, uint32_t y) {
                const float d = distance(x, y, Core::Vector3(0.0f, 0.0f, 0.0f)) * scale;
                return Texel{d, d, d, Coverage(x, y)};
            },
            1e-4f);
    }
    // Normalised, a surface at the far distance is 1 and one beyond it more
    // than 1 (no clamp).
    MakeGBuffer(m_layer);
    // Puts the eye straight in front of pixel (8, 10), whose stored position is (8, 10, -100).
    m_ctx.m_cameraPosition = Core::Vector3(8.0f, 10.0f, 0.0f);
    MakeNode(11).Execute(m_ctx, &m_manager);
    const std::vector<Testing::Rgba> got = ReadAll(*m_layer.m_compositionBuffer);
    // Pixel (8, 10) is exactly 100 away and gives 1. Pixel (4, 10) is sqrt(4 * 4 + 100 * 100),
    // about 100.08, and gives about 1.0008.
    EXPECT_NEAR(got[10 * kSize + 8].r, 1.0f, 1e-5f);
    EXPECT_GT(got[10 * kSize + 4].r, 1.0f);
}

TEST_F(OutputGBufferGLTest, WithoutAPositionBufferTheDepthIsTakenBackThroughTheView)
{
    if (NoDevice())
        GTEST_SKIP();
    // With this target gone, the node has to rebuild the position from the depth buffer and the
    // matrices.
    m_layer.m_worldPositionTarget.Reset();
    // One depth for the whole image, so only the pixel's place on the screen changes the distance.
    m_layer.m_depthStencil->Clear(0.25f);
    // Uneven x and y scales make a swapped or forgotten axis visible; undoing them multiplies by 3
    // and 1.5. z keeps its scale, so the rebuilt z is the depth itself.
    m_ctx.m_projection.SetScaling(1.0f / 3.0f, 1.0f / 1.5f, 1.0f);
    m_ctx.UpdateViewProjection();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
    MakeNode(4).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [](uint32_t x, uint32_t y) {
            // Pixel centres map to clip space, with y turned over because row 0 is the top. Pixel
            // (0, 0) gives x = -0.96875 * 3 = -2.90625 and y = 0.96875 * 1.5 = 1.453125, hence a
            // distance of about 3.259.
            const float px = ((float(x) + 0.5f) / kSize * 2.0f - 1.0f) * 3.0f;
            const float py = (1.0f - (float(y) + 0.5f) / kSize * 2.0f) * 1.5f;
            const float d = std::sqrt(px * px + py * py + 0.25f * 0.25f);
            return Texel{d, d, d, Coverage(x, y)};
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, CameraSpaceNormalsTurnWithTheView)
{
    if (NoDevice())
        GTEST_SKIP();
    // A quarter turn about y, applied to row vectors as the view matrix is;
    // the background's stored 0 stands for the normal (-1, -1, -1).
    Core::Matrix view;
    view.SetRotationY(1.5707963267948966f);
    m_ctx.m_view = view;
    // The view was assigned directly, so the combined matrix must be brought up to date before the
    // node runs.
    m_ctx.UpdateViewProjection();
    MakeNode(1).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            const Texel stored = SurfaceAt(x, y).normal;
            float n[3] = {stored[0] * 2.0f - 1.0f, stored[1] * 2.0f - 1.0f, stored[2] * 2.0f - 1.0f};
            // Never zero for these surfaces: the objects' normals have length 1 and the
            // background's (-1, -1, -1) has sqrt(3), so the division below is sound.
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            Texel out{0.0f, 0.0f, 0.0f, Coverage(x, y)};
            for (int c = 0; c < 3; ++c)
                n[c] /= len;
            // Multiplies the row vector by the upper 3x3 part only, since a direction takes no
            // translation, and packs the result back into 0..1. The turn leaves y alone, so the
            // background's -0.577 there shows as about 0.211.
            for (int c = 0; c < 3; ++c)
                out[c] = (n[0] * view.m[0][c] + n[1] * view.m[1][c] + n[2] * view.m[2][c]) * 0.5f + 0.5f;
            return out;
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, EachViewTileMeasuresFromItsOwnEyeAndTurnsByItsOwnView)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two views side by side, 16 columns each: the left eye at the origin
    // with the identity view, the right one at (2, 0, 0) turned a quarter
    // about y.
    CameraViewSet& views = m_layer.m_viewSet;
    // From here on the layer's view set supplies the eye and matrices per tile. The fixture's
    // context still holds its single identity view, which would give wrong values in the right
    // tile.
    views.m_viewCount = 2;
    views.m_tileWidth = int32_t(kSize / 2);
    views.m_tileHeight = int32_t(kSize);
    const Core::Vector3 eyes[2] = {Core::Vector3(0.0f, 0.0f, 0.0f), Core::Vector3(2.0f, 0.0f, 0.0f)};
    // The combined matrices stay identity even for the turned view; the expected images depend
    // only on the eye positions and m_views.
    for (int v = 0; v < 2; ++v)
    {
        views.m_eyePositions[v] = Core::Vector4(eyes[v], 1.0f);
        views.m_projections[v].SetIdentity();
        views.m_viewProjections[v].SetIdentity();
    }
    views.m_views[0].SetIdentity();
    views.m_views[1].SetRotationY(1.5707963267948966f);
    MakeNode(4).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            const Texel p = SurfaceAt(x, y).position;
            // A lies wholly in the left tile and B in the right one. From (2, 0, 0) B is sqrt(1 +
            // 16 + 144), about 12.69 away, where the left eye would give 13.
            const Core::Vector3& eye = eyes[x < kSize / 2 ? 0 : 1];
            const float d = (Core::Vector3(p[0], p[1], p[2]) - eye).Length();
            return Texel{d, d, d, Coverage(x, y)};
        },
        1e-4f);

    // Restores the image and targets for the second channel; the view set is not touched by it and
    // stays in force.
    MakeGBuffer(m_layer);
    MakeNode(1).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            // Choosing the matrix by tile leaves A's normal unturned and turns B's, so using one
            // view for the whole image would fail on one of them.
            const Core::Matrix& view = views.m_views[x < kSize / 2 ? 0 : 1];
            const Texel stored = SurfaceAt(x, y).normal;
            Core::Vector3 n(stored[0] * 2.0f - 1.0f, stored[1] * 2.0f - 1.0f, stored[2] * 2.0f - 1.0f);
            n = n / n.Length();
            Texel out{0.0f, 0.0f, 0.0f, Coverage(x, y)};
            for (int c = 0; c < 3; ++c)
                out[c] = (n.x * view.m[0][c] + n.y * view.m[1][c] + n.z * view.m[2][c]) * 0.5f + 0.5f;
            return out;
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, FalseColoursFollowTheIdentifier)
{
    if (NoDevice())
        GTEST_SKIP();
    // One object code per column: 0 .. 31, unlit (negative) in the odd
    // rows, which changes nothing; the CPU rule is checked against the
    // table's values in the CPU test.
    Fill(m_layer.m_bakedLightingTarget,
         [](uint32_t x, uint32_t y) { return Texel{0.0f, 0.0f, 0.0f, y % 2 ? -float(x) : float(x)}; });
    MakeNode(9).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [](uint32_t x, uint32_t) {
            // The expected colour ignores the row, so the odd rows with their negative codes must
            // match the even ones. In column 0 the negated code is -0, which still counts as code
            // 0.
            const std::array<float, 3> c = OutputGBufferPostProcessNode::FalseColour(float(x) / 256.0f);
            return Texel{c[0], c[1], c[2], 1.0f};
        },
        1e-5f);

    // A layer that keeps no object codes shows no object.
    MakeGBuffer(m_layer);
    // Removed after the refill, which would otherwise put the target back. The other targets stay,
    // so geometry is still covered while the result is black and opaque.
    m_layer.m_bakedLightingTarget.Reset();
    MakeNode(7).Execute(m_ctx, &m_manager);
    ExpectImage(m_layer, [](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 0.0f, 1.0f}; }, 0.0f);
}

// Goes through three states of the link in turn: outside its time window, active, and disabled.
// Each step checks both layers, the one that must change and the one that must not.
TEST_F(OutputGBufferGLTest, ALinkedRenderToTextureLayerIsTheOneWritten)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer& other = m_texture.GetRenderLayer();
    MakeGBuffer(other);
    D3D11::RenderTarget* const own = m_layer.m_compositionBuffer.Get();
    // Both pointers are taken after the fills, so a later difference can only come from the node.
    D3D11::RenderTarget* const before = other.m_compositionBuffer.Get();
    OutputGBufferPostProcessNode& node = MakeNode(6);
    node.m_renderLayer.AddNode(&m_texture);
    // Outside its time window the link gives no layer either.
    m_texture.m_endTime = 0;
    // With the end time at 0 the link yields nothing, and the node falls back to the layer of the
    // context.
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(other.m_compositionBuffer.Get(), before);
    ASSERT_NE(m_layer.m_compositionBuffer.Get(), own);
    // The fallback has just replaced the own layer's image, so it is refilled and its pointer
    // taken again before the link becomes active.
    MakeGBuffer(m_layer);
    D3D11::RenderTarget* const ownAgain = m_layer.m_compositionBuffer.Get();

    // Moves the end of the window far out; the same node now finds the linked layer without being
    // rebuilt.
    m_texture.m_endTime = 1000000;
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), ownAgain) << "the chain's own layer is left alone";
    ASSERT_NE(other.m_compositionBuffer.Get(), before);
    ExpectImage(
        other,
        [](uint32_t x, uint32_t y) {
            const float c = Coverage(x, y);
            return Texel{c, c, c, 1.0f};
        },
        1e-5f);

    // A disabled link gives no layer: the own layer is written.
    m_texture.m_enabled = 0;
    // The active step replaced this image, so the comparison needs the new pointer rather than the
    // earlier one.
    D3D11::RenderTarget* const written = other.m_compositionBuffer.Get();
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(other.m_compositionBuffer.Get(), written);
    EXPECT_NE(m_layer.m_compositionBuffer.Get(), ownAgain);
    m_texture.m_enabled = 1;
}

TEST_F(OutputGBufferGLTest, AnUnknownChannelOrAnInactiveNodeChangesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t channel;
        float active;
    };
    // Channels 12 and -1 lie just outside the valid 0 to 11. The third case has a valid channel,
    // but an active value of 0.05 still counts as inactive although it is not zero.
    const Case cases[] = {{12, 1.0f}, {-1, 1.0f}, {6, 0.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        OutputGBufferPostProcessNode& node = MakeNode(c.channel);
        node.m_active.m_currentValue = c.active;
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        // No tolerance, since nothing may have been written. For the same reason the loop needs no
        // refill between cases.
        ExpectImage(m_layer, [](uint32_t, uint32_t) { return Texel{0.25f, 0.5f, 0.75f, 0.5f}; }, 0.0f);
    }
}

// ---- A frame the deferred renderer draws ------------------------------------

constexpr uint32_t kFrameSize = 64;
// Shared end time of the root, the triangles and the output node, so that all of them are active
// at the time the frame is drawn.
constexpr int32_t kFrameTime = Scenegraph::Testing::kLongTime;

// World x and y are clip x and y: the CPU knows where each triangle lands.
class IdentityCamera : public Scenegraph::Testing::TestCamera
{
public:
    // Sets the view along with the projection, so the camera's own placement has no effect, and
    // the float it is given goes unused.
    void BuildProjection(float) override
    {
        m_view = Core::Matrix();
        m_projection = Core::Matrix();
    }
};

// One triangle of a mesh with a material of its own, submitted with an
// object index of its own and, when it has normals, lit as objects are.
struct FrameObject
{
    // Owns what a triangle needs while frames are drawn. The scene nodes only refer to it, so it
    // has to outlive them.
    std::unique_ptr<Mesh> mesh;
    Core::Ref<HalvenmarkResource::Material> material;
    Core::Ref<HalvenmarkResource::SubMaterial> sub;
    Core::Ref<D3D11::StructuredBuffer> corners;
    // Stays null for an unlit object, and the submitting node tests it to decide whether to set
    // the flags.
    Core::Ref<D3D11::StructuredBuffer> normals;
    int32_t objectIndex = 0;
};

// Submits one object's mesh by writing its buffers, surface and index into the shared context,
// then putting back what was there. Without that, nodes visited later would inherit this object's
// state.
class TriangleNode : public Scenegraph::Node
{
public:
    explicit TriangleNode(FrameObject& object) : m_object(object) { m_endTime = kFrameTime; }

    void SubmitRenderJobs(Scenegraph::RenderContext& base, Scenegraph::BaseRenderManager* rm) override
    {
        auto& ctx = static_cast<RenderContext&>(base);
        // Deformed and undeformed vertices are the same buffer, so the triangle counts as not
        // deformed.
        ctx.m_objectDeformContext.m_deformedVertices = m_object.corners.Get();
        ctx.m_objectDeformContext.m_undeformedVertices = m_object.corners.Get();
        ctx.m_objectDeformContext.m_normals = m_object.normals.Get();
        const HalvenmarkResource::SurfaceProperties savedSurface = ctx.m_surface;
        const int32_t savedIndex = ctx.m_objectIndex;
        // A reference, not a copy: setting and restoring it writes straight into the context's
        // state words.
        uint32_t& flags = ctx.m_objectRenderState.m_words[ElementObjectState::kFlagsWord0];
        const uint32_t savedFlags = flags;
        ctx.m_surface = m_object.sub->m_surface;
        ctx.m_objectIndex = m_object.objectIndex;
        if (m_object.normals)
            flags |= 0x0101u;
        // Counts only accepted submissions. RenderFrame expects exactly 1, so both a refused mesh
        // and a second visit in the same frame are noticed.
        m_submitted += static_cast<RenderManager*>(rm)->AddMeshRenderElement(ctx, m_object.mesh.get()) ? 1 : 0;
        flags = savedFlags;
        ctx.m_objectIndex = savedIndex;
        ctx.m_surface = savedSurface;
        // The buffer pointers are cleared rather than restored, so the context keeps no pointer
        // into this object.
        ctx.m_objectDeformContext.Reset();
    }

    FrameObject& m_object;
    // Starts at 0 for each frame, because RenderFrame makes new nodes every time.
    int m_submitted = 0;
};

// Draws complete scenes into an 8-bit target that stays on the device's target stack for the whole
// test. Objects are added once and kept, and each RenderFrame call builds a new scene around them.
class OutputGBufferFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_handler = Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
        m_frame = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kFrameSize, kFrameSize,
                                                                         Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(m_frame.Get(), nullptr);
        D3D11::RenderTarget* frame = m_frame.Get();
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        // Set only after the push has succeeded, because a failed ASSERT above leaves SetUp early
        // and TearDown must pop no more than was pushed.
        m_pushed = true;
    }
    void TearDown() override
    {
        if (m_pushed)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        }
        // The lease, the meshes and their buffers go before the base class tears the device down.
        m_frame.Reset();
        m_objects.clear();
        m_handler = nullptr;
        D3D11GLTest::TearDown();
    }

    // A triangle with corners (x, y) in clip space at depth 0.5, clockwise
    // as the camera sees it, in a material of the colour.
    FrameObject& AddObject(Shader& shader, const std::vector<float>& xy, const Core::Vector4& colour, bool lit,
                           int32_t objectIndex)
    {
        // Allocated on its own, so the returned reference and those held by the nodes stay valid
        // when m_objects grows.
        auto object = std::make_unique<FrameObject>();
        object->mesh = std::make_unique<Mesh>();
        Mesh& mesh = *object->mesh;
        HalvenmarkResource::SubdivisionLevel* level = m_handler->CreateSubdivisionLevel(&mesh);
        mesh.m_levels.Add(level);
        std::vector<float> points, corners, normals;
        for (int i = 0; i < 3; ++i)
        {
            // The same corners are built twice: as three floats for the mesh geometry, and with w
            // = 1 for the structured buffer, whose elements are 16 bytes.
            points.insert(points.end(), {xy[size_t(i) * 2], xy[size_t(i) * 2 + 1], 0.5f});
            corners.insert(corners.end(), {xy[size_t(i) * 2], xy[size_t(i) * 2 + 1], 0.5f, 1.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, -1.0f, 0.0f});
        }
        level->m_geometries.Add(m_handler->MakeTriangles(mesh, *level, points, {0, 1, 2}, 1));
        // Comes after the geometry was added to the level, since the resources are built from it.
        mesh.CreateGPUResources();
        mesh.BuildSourceIndexBuffers();
        // A fixed box that contains every corner used here: x and y lie within -1..1 and z is 0.5.
        for (int i = 0; i < 3; ++i)
        {
            mesh.m_boundsMin[i] = -1.0f;
            mesh.m_boundsMax[i] = 1.0f;
        }
        object->corners = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(object->corners->Create(3, 16, false, false, corners.data()));
        if (lit)
        {
            object->normals = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
            EXPECT_TRUE(object->normals->Create(3, 16, false, false, normals.data()));
        }
        // The sub-material's surface is used twice, for the submission and later to find the
        // object's material record, so both must see the same values.
        object->sub = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial());
        object->sub->m_surface.m_colour = colour;
        object->sub->m_surface.m_lit = lit ? 1 : 0;
        object->material = Core::MakeRefAdopted(new HalvenmarkResource::Material());
        object->material->AddSubMaterial(object->sub.Get());
        object->material->SetShader(&shader);
        mesh.m_material = object->material.Get();
        object->objectIndex = objectIndex;
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    // One deferred frame of the objects with an "Output GBuffer" node of the
    // channel in the main layer's chain; the frame read back, and the
    // index of each object's material record in the frame.
    std::vector<uint8_t> RenderFrame(int32_t channel, std::vector<int32_t>& materialIndices)
    {
        // Declared before the camera and nodes, so it is destroyed after them. The root is given
        // the addresses of these locals, which is why its children are cleared before the function
        // returns.
        Scene scene;
        IdentityCamera camera;
        OutputGBufferPostProcessNode output;
        output.m_channel = channel;
        output.SetEndTime(kFrameTime);
        std::vector<std::unique_ptr<TriangleNode>> nodes;
        scene.m_root.SetEndTime(kFrameTime);
        scene.m_root.AddChild(&camera);
        for (auto& object : m_objects)
        {
            nodes.push_back(std::make_unique<TriangleNode>(*object));
            scene.m_root.AddChild(nodes.back().get());
        }
        // Added after the triangles and in the same chain, so that the main layer is the one it
        // writes.
        scene.m_root.AddChild(&output);
        // Needed once the tree is complete, because children added later would not be part of the
        // paths.
        scene.RebuildTransformPaths();
        scene.m_options.m_deferredRendering = true;
        scene.m_options.m_clearEnabled = true;

        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        m_frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        scene.RenderScene(ctx, false);
        materialIndices.clear();
        // Looks the records up after the frame is drawn and before it is ended, while the manager
        // still holds this frame's materials.
        if (RenderManager* manager = scene.GetRenderManager())
        {
            for (auto& object : m_objects)
            {
                // Builds a record from the surface and takes the first equal one. The search stops
                // at the first hit and leaves -1 if there is none, which the caller rejects.
                RenderMaterialRecord record;
                record.SetFromSurface(object->sub->m_surface);
                int32_t found = -1;
                for (int32_t i = 0; i < manager->m_materialRecords.GetCount() && found < 0; ++i)
                    found = manager->m_materialRecords[i].Equals(record) ? i : -1;
                materialIndices.push_back(found);
            }
        }
        scene.EndFrame(ctx);
        for (auto& node : nodes)
            EXPECT_EQ(node->m_submitted, 1);
        // Detaches the camera, triangles and output node while they still exist, so the scene's
        // destructor finds no child that is already gone.
        scene.m_root.ClearChildren();
        return Read(*m_frame->m_texture);
    }

    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> m_handler;
    std::vector<std::unique_ptr<FrameObject>> m_objects;
    D3D11::RenderTargetLease m_frame;
    bool m_pushed = false;
};

// Two objects of different materials and object indices, the left one
// unlit and the right one lit, drawn by the deferred renderer: the
// identifier channels show each object's code and material index as the
// G-buffer pass stored them.
TEST_F(OutputGBufferFrameGLTest, IdentifiersOfARenderedFrameTellTheObjectsApart)
{
    if (NoDevice())
        GTEST_SKIP();
    DefaultShaderInstance instance;
    // Object indices 4 and 41 give the codes 5 and 10 (index mod 32 + 1).
    AddObject(instance.Get(), {-1.0f, -1.0f, -1.0f, 1.0f, -0.2f, -1.0f}, Core::Vector4(0.2f, 0.6f, 1.0f, 1.0f), false,
              4);
    AddObject(instance.Get(), {0.2f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f}, Core::Vector4(1.0f, 0.4f, 0.2f, 1.0f), true,
              41);
    // Written without sign: the unlit left object is stored with a negative code, but the
    // identifier drops the sign. 41 mod 32 + 1 = 10.
    const float codes[2] = {5.0f, 10.0f};
    // Pixels well inside each triangle, and one of the background.
    const uint32_t inside[2][2] = {{6, 52}, {58, 52}};
    // Pixel (32, 4) is near clip (0.016, 0.859). At that height the left triangle ends near x =
    // -0.944 and the right one starts near 0.944, so neither covers it.
    const uint32_t background[2] = {32, 4};

    struct Case
    {
        int32_t channel;
        bool falseColour;
        bool material;
    };
    const Case cases[] = {{7, false, false}, {8, false, true}, {9, true, false}, {10, true, true}};
    // One list per object, filled only by the false-colour cases: entry 0 comes from channel 9 and
    // entry 1 from channel 10.
    std::vector<std::array<float, 3>> seen[2];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        std::vector<int32_t> materials;
        // Each channel renders its own frame, so the material indices are looked up again instead
        // of being carried over.
        const std::vector<uint8_t> pixels = RenderFrame(c.channel, materials);
        ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
        ASSERT_EQ(materials.size(), 2u);
        EXPECT_GE(materials[0], 0);
        EXPECT_GE(materials[1], 0);
        // The surfaces differ in colour and lighting, so they must not share a record; otherwise
        // the material channels could not tell the objects apart.
        EXPECT_NE(materials[0], materials[1]);
        auto pixel = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = &pixels[(size_t(y) * kFrameSize + x) * 4];
            return std::array<float, 3>{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
        };
        auto shown = [&](float objectCode, float materialIndex) {
            // Applies the same CPU rules as the layer tests, here to codes and indices that the
            // renderer produced itself.
            const float id = c.material ? OutputGBufferPostProcessNode::MaterialIdentifier(materialIndex)
                                        : OutputGBufferPostProcessNode::ObjectIdentifier(objectCode);
            return c.falseColour ? OutputGBufferPostProcessNode::FalseColour(id) : std::array<float, 3>{id, id, id};
        };
        for (int o = 0; o < 2; ++o)
        {
            SCOPED_TRACE(o);
            const std::array<float, 3> got = pixel(inside[o][0], inside[o][1]);
            const std::array<float, 3> want = shown(codes[o], float(materials[size_t(o)]));
            // Allows for rounding to 8 bits: 5 / 256 is stored as 5 and read back as 5 / 255. The
            // codes 5 and 10 differ by about 0.0195, well above this tolerance of about 0.0059.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(got[ch], want[ch], 1.5f / 255.0f) << "channel " << ch;
            if (c.falseColour)
                seen[o].push_back(got);
        }
        // Nothing drawn: code 0 and material index 0.
        const std::array<float, 3> empty = shown(0.0f, 0.0f);
        // The frame was cleared to black, but false colour paints identifier 0 red, so channels 9
        // and 10 expect a red background.
        const std::array<float, 3> got = pixel(background[0], background[1]);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], empty[ch], 1.5f / 255.0f) << "background channel " << ch;
    }
    // In false colours the two objects differ by both identifiers.
    ASSERT_EQ(seen[0].size(), 2u);
    // Both sizes are asserted before the lists are indexed below.
    ASSERT_EQ(seen[1].size(), 2u);
    EXPECT_NE(seen[0][0], seen[1][0]);
    EXPECT_NE(seen[0][1], seen[1][1]);
}

TEST(OutputGBufferTest, FalseColourTableAndTechniques)
{
    struct Case
    {
        uint32_t id;
        std::array<float, 3> colour;
    };
    // The first colour in the six orders (2 and 4 alike); 42 starts the
    // table again one darkening step down.
    const Case cases[] = {
        {0, {1, 0, 0}},   {1, {0, 0, 1}},   {2, {0, 1, 0}},       {3, {0, 0, 1}},
        {4, {0, 1, 0}},   {5, {1, 0, 0}},   {6, {1, 0.5f, 0}},    {42, {0.88f, 0, 0}},
        {13, {0.25f, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // The function takes the identifier already divided by 256, as the image channels show it.
        // Id 13 is 2 * 6 + 1, the third colour in the second order, and 42 is 7 * 6, where the
        // seven colours are used up.
        const std::array<float, 3> got = OutputGBufferPostProcessNode::FalseColour(float(c.id) / 256.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.colour[i], 1e-6f);
    }
    // An unlit object's code shows as its lit one; material indices as
    // they are stored.
    EXPECT_FLOAT_EQ(OutputGBufferPostProcessNode::ObjectIdentifier(-30.0f), 30.0f / 256.0f);
    EXPECT_FLOAT_EQ(OutputGBufferPostProcessNode::ObjectIdentifier(3.0f), 3.0f / 256.0f);
    EXPECT_FLOAT_EQ(OutputGBufferPostProcessNode::ObjectIdentifier(0.0f), 0.0f);
    // Unlike object codes, material indices carry no sign to remove, so only the division applies.
    EXPECT_FLOAT_EQ(OutputGBufferPostProcessNode::MaterialIdentifier(42.0f), 42.0f / 256.0f);
    EXPECT_STREQ(OutputGBufferPostProcessNode::TechniqueOf(0), "CopyWorldNormal");
    EXPECT_STREQ(OutputGBufferPostProcessNode::TechniqueOf(11), "CopyNormalisedDepth");
    // A null name marks a channel without a technique; these are the same two values for which the
    // layer test expects an unchanged image.
    EXPECT_EQ(OutputGBufferPostProcessNode::TechniqueOf(12), nullptr);
    EXPECT_EQ(OutputGBufferPostProcessNode::TechniqueOf(-1), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::OutputGBufferGLTests
