/*
 * Draws the outline, grid and 3D gradient effects over a small hand-filled G-buffer and reads the
 * results back texel by texel. A test fills the layer's targets, makes a node, runs it directly or
 * through its queued job, and then looks at the target the effect has put into the layer. Because
 * that output takes the place of the input, the G-buffer has to be filled again before the next
 * case. Manager, context and layer are shared through the fixture, which also keeps the nodes
 * alive until the device context has been cleared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Generators/Gradient3DPostProcessNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/PostProcess/Generators/GridPostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/OutlinePostProcessNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::GBufferOverlayGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

// Expected columns in the outline tests are written out for this width: the two objects meet at
// kWidth / 2, between columns 31 and 32.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
// Four 32-bit floats match Texel's 16 bytes, so texels are copied in and out with memcpy, and
// values such as 0.8 suffer no 8-bit rounding.
constexpr Format kFormat = Format::R32G32B32A32_Float;

// A camera of two side-by-side views.
class TwoViewCamera : public Scenegraph::BaseCameraNode
{
public:
    int32_t GetViewCount() override { return 2; }
};

// A frame's element of one object, for the "Affected Objects" masks.
class ObjectElement : public RenderElement
{
public:
    // m_node is inherited, so it has to be assigned in the body; an initialiser list can only name
    // the class's own members and bases.
    ObjectElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// Holds one manager, context and layer wired together as a frame would have them. The Fill and
// Make helpers write into m_layer, the effects reach it through m_ctx, and RedColumns and
// GridFactors read it back.
class GBufferOverlayGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning from here does not by itself keep the test body from running, so each test
        // asks NoDevice() again before it touches the layer.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        // The outline leaves the frame alone when this is off, so it has to be set before an
        // outline can draw.
        m_manager.m_deferredRendering = true;
        m_ctx.m_currentRenderLayer = &m_layer;
        m_ctx.m_nearClip = 0.5f;
        m_ctx.m_farClip = 100.0f;
    }
    void TearDown() override
    {
        // Without a device there is nothing to release. With one, everything holding device
        // resources is let go here, before the base class's TearDown, because the fixture's
        // members are destroyed only after it.
        if (m_renderDevice)
        {
            // The elements added by the tests are locals of the test bodies and are already
            // destroyed, so their addresses leave the list first.
            m_manager.m_elements.Clear();
            m_manager.ResetFrame();
            // Unbinds the pipeline before the nodes go, as the shared geometry's layouts may still
            // be bound from the last draw.
            m_context->ClearState();
            m_outlines.clear();
            m_grids.clear();
            m_gradients.clear();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A float target of the test's size with texel (x, y) = fill(x, y).
    void Fill(D3D11::RenderTargetLease& slot, const std::function<Texel(uint32_t, uint32_t)>& fill)
    {
        // The slot is an out parameter because ASSERT_NE needs a function returning void. A failed
        // assertion leaves only Fill, not the test that called it.
        slot = Cache().LeaseRenderTarget(kWidth, kHeight, kFormat, 1);
        ASSERT_NE(slot.Get(), nullptr);
        std::vector<float> texels(size_t(kWidth) * kHeight * 4);
        // Row by row, four floats a texel: (3, 2) starts at float (2 * 64 + 3) * 4 = 524. The
        // array returned by fill is a temporary, which lives until the memcpy that reads it has
        // finished.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                std::memcpy(&texels[(size_t(y) * kWidth + x) * 4], fill(x, y).data(), sizeof(Texel));
        // The row pitch is 64 * 16 = 1024 bytes, the tightly packed layout built above.
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kWidth * sizeof(Texel), 0);
    }

    // Expects tightly packed rows of the test's size and format. The copy is bounded by the
    // shorter side, so a short read leaves the remaining texels at zero instead of reading past
    // the end.
    std::vector<Texel> ReadAll(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<Texel> out(size_t(kWidth) * kHeight);
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    // The outline's G-buffer: object 1 on the left half, 2 on the right,
    // flat normals, material 0, equal depths; the image grey 0.5.
    void MakeOutlineGBuffer()
    {
        Fill(m_layer.m_compositionBuffer, [](uint32_t, uint32_t) { return Texel{0.5f, 0.5f, 0.5f, 1.0f}; });
        Fill(m_layer.m_colourTarget, [](uint32_t, uint32_t) { return Texel{0.8f, 0.8f, 0.8f, 1.0f}; });
        Fill(m_layer.m_normalTarget, [](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 1.0f, 0.0f}; });
        // Object code: index mod 32 plus 1.
        Fill(m_layer.m_bakedLightingTarget,
             [](uint32_t x, uint32_t) { return Texel{0.0f, 0.0f, 0.0f, x < kWidth / 2 ? 2.0f : 3.0f}; });
        // One clear gives every pixel the same depth, so depth adds no edge of its own to the
        // image.
        m_layer.m_depthStencil = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
        RenderLayer::ClearDepth(m_layer.m_depthStencil.Get());
    }

    // Gives an opaque red line, one pixel wide, driven by object borders; tests change single
    // values afterwards. The vector holds pointers, so a returned reference stays valid when later
    // nodes make it grow.
    OutlinePostProcessNode& MakeOutline()
    {
        // Every node of a test lives until the context no longer binds the
        // shared geometry's layouts.
        m_outlines.push_back(std::make_unique<OutlinePostProcessNode>());
        OutlinePostProcessNode& node = *m_outlines.back();
        node.m_colourR.m_currentValue = 1.0f;
        node.m_colourA.m_currentValue = 1.0f;
        node.m_objectAmount.m_currentValue = 1.0f;
        node.m_lineWidth.m_currentValue = 1.0f;
        return node;
    }

    // The columns of row `y` that turned red (the rest must be the grey
    // input).
    std::vector<uint32_t> RedColumns(uint32_t y = 7)
    {
        const std::vector<Texel> texels = ReadAll(*m_layer.m_compositionBuffer);
        std::vector<uint32_t> red;
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Texel& t = texels[size_t(y) * kWidth + x];
            // A pixel must be either fully red or untouched. A half-blended line, say red 0.75,
            // fails the grey check instead of being counted.
            if (t[0] > 0.99f && t[1] < 0.01f)
                red.push_back(x);
            else
                EXPECT_NEAR(t[0], 0.5f, 1e-5f) << "x " << x;
            EXPECT_NEAR(t[3], 1.0f, 1e-5f) << "alpha is kept, x " << x;
        }
        return red;
    }

    // The grid's G-buffer: colour (0.8, 0.6, 0.4, 1), object 1 on the left
    // half and 2 on the right, each sample at world position `at`.
    void MakeGridGBuffer(const std::function<Texel(uint32_t, uint32_t)>& at)
    {
        Fill(m_layer.m_colourTarget, [](uint32_t, uint32_t) { return kGridColour; });
        Fill(m_layer.m_normalTarget, [](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 1.0f, 0.0f}; });
        Fill(m_layer.m_bakedLightingTarget,
             [](uint32_t x, uint32_t) { return Texel{0.0f, 0.0f, 0.0f, x < kWidth / 2 ? 2.0f : 3.0f}; });
        // Dropping the position target makes the effects work from depth, so a caller passing null
        // must supply a depth buffer itself.
        if (at)
            Fill(m_layer.m_worldPositionTarget, at);
        else
            m_layer.m_worldPositionTarget.Reset();
    }

    // Contrast and width are passed on raw, out-of-range values included, so the tests can see how
    // the effect limits them.
    GridPostProcessNode& MakeGrid(float lineWidth, float contrast)
    {
        m_grids.push_back(std::make_unique<GridPostProcessNode>());
        GridPostProcessNode& node = *m_grids.back();
        node.m_lineWidth.m_currentValue = lineWidth;
        node.m_contrast.m_currentValue = contrast;
        return node;
    }

    // The factor the grid applied at (x, y), from the red channel; every
    // channel must show the same one.
    std::vector<float> GridFactors()
    {
        const std::vector<Texel> texels = ReadAll(*m_layer.m_colourTarget);
        std::vector<float> factors;
        for (const Texel& t : texels)
        {
            // The effect multiplies the colour, so dividing by the input gives the factor back: a
            // red of 0.4 over 0.8 is 0.5. This holds only for a target that MakeGridGBuffer filled
            // before a single grid pass.
            const float f = t[0] / kGridColour[0];
            EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]));
            EXPECT_NEAR(t[1], kGridColour[1] * f, 1e-5f);
            EXPECT_NEAR(t[3], 1.0f, 1e-6f);
            factors.push_back(f);
        }
        return factors;
    }

    // Red must not be zero, since GridFactors divides by it. The three colours differ so that
    // swapped channels would show, and they lie on both sides of 0.5, which makes the gradient's
    // max and min cases pick different inputs per channel.
    static constexpr Texel kGridColour{0.8f, 0.6f, 0.4f, 1.0f};

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    std::vector<std::unique_ptr<OutlinePostProcessNode>> m_outlines;
    std::vector<std::unique_ptr<GridPostProcessNode>> m_grids;
    std::vector<std::unique_ptr<Gradient3DPostProcessNode>> m_gradients;

    // Linear, 0 to 10, black to white, multiply at full amount, placed at
    // the origin; the view is the identity.
    Gradient3DPostProcessNode& MakeGradient()
    {
        // Distance mode, blend mode and the two colours are left at the node's defaults; only the
        // values the tests calculate with are set here.
        m_gradients.push_back(std::make_unique<Gradient3DPostProcessNode>());
        Gradient3DPostProcessNode& node = *m_gradients.back();
        node.m_worldMatrix.SetIdentity();
        node.m_innerRange.m_currentValue = 0.0f;
        node.m_outerRange.m_currentValue = 10.0f;
        node.m_falloffPower.m_currentValue = 1.0f;
        node.m_blendAmount.m_currentValue = 1.0f;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        // The combined matrix is derived from the two above, so it has to be updated after they
        // change.
        m_ctx.UpdateViewProjection();
        return node;
    }
};

// Runs several line widths over the object border at column 32 and checks the top, a middle and
// the bottom row, so that pixels whose vertical neighbours would fall outside the image are
// covered too.
TEST_F(GBufferOverlayGLTest, OutlineMarksOnlyPixelsWhoseNeighboursStraddleTheObjectBorder)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float lineWidth;
        std::vector<uint32_t> red;
    };
    // Width L compares L >> 1 back and the rest forward; below 1 acts as 1.
    const Case cases[] = {
        {0.3f, {31}},
        {1.0f, {31}},
        {4.0f, {30, 31, 32, 33}},
        {5.0f, {29, 30, 31, 32, 33}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lineWidth);
        MakeOutlineGBuffer();
        OutlinePostProcessNode& node = MakeOutline();
        node.m_lineWidth.m_currentValue = c.lineWidth;
        // "Blend Amount" does not act.
        node.m_blendAmount.m_currentValue = 0.0f;
        // Kept only to compare addresses. The pass samples the old target while it draws, so its
        // output has to be another one.
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        node.Execute(m_ctx, &m_manager);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), before) << "the output replaces the composition target";
        EXPECT_EQ(RedColumns(), c.red);
        EXPECT_EQ(RedColumns(0), c.red);
        EXPECT_EQ(RedColumns(kHeight - 1), c.red);
    }
}

// Either a zero object weight or a zero line alpha is enough to suppress the line. Width 4 is used
// because it would otherwise redden four columns.
TEST_F(GBufferOverlayGLTest, OutlineWithoutWeightOrColourAlphaChangesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int variant = 0; variant < 2; ++variant)
    {
        SCOPED_TRACE(variant);
        MakeOutlineGBuffer();
        OutlinePostProcessNode& node = MakeOutline();
        node.m_lineWidth.m_currentValue = 4.0f;
        if (variant == 0)
            node.m_objectAmount.m_currentValue = 0.0f;
        else
            node.m_colourA.m_currentValue = 0.0f;
        node.Execute(m_ctx, &m_manager);
        EXPECT_TRUE(RedColumns().empty());
    }
}

// With two views of 32 columns each, the objects meet exactly where the tiles do. The same width
// in a single view reddens columns 30 to 33; here no sample may cross from one tile into the
// other.
TEST_F(GBufferOverlayGLTest, OutlineNeighboursStayInsideTheirViewTile)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeOutlineGBuffer();
    TwoViewCamera camera;
    m_ctx.m_camera = &camera;
    OutlinePostProcessNode& node = MakeOutline();
    node.m_lineWidth.m_currentValue = 4.0f;
    node.Execute(m_ctx, &m_manager);
    // The object border is the border of the two views.
    EXPECT_TRUE(RedColumns().empty());
    // The camera is a local while the context belongs to the fixture, so the pointer is taken back
    // before the camera goes out of scope.
    m_ctx.m_camera = nullptr;
}

// Choosing only the right object keeps its half of the line, columns 32 and 33, and drops 30 and
// 31, which belong to the left one. What counts is the object of the pixel being drawn, not that
// of the neighbour it is compared with.
TEST_F(GBufferOverlayGLTest, OutlineMaskKeepsUnchosenObjectsUnlined)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeOutlineGBuffer();
    Scenegraph::Node left, right, unrelated;
    // Index 300 lies beyond the 32 bits of a mask. Its node is not chosen, so it must not add a
    // bit.
    ObjectElement leftElement(&left, 1), rightElement(&right, 2), farElement(&unrelated, 300);
    m_manager.m_elements.Add(&leftElement);
    m_manager.m_elements.Add(&rightElement);
    m_manager.m_elements.Add(&farElement);
    OutlinePostProcessNode& node = MakeOutline();
    node.m_lineWidth.m_currentValue = 4.0f;
    node.m_affectedObjects.AddNode(&right);
    // Object index 2 sets bit 2. The G-buffer stores 3 for it, one more than the bit number.
    EXPECT_EQ(node.ComputeObjectMask(m_manager), 1 << 2);
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(RedColumns(), (std::vector<uint32_t>{32, 33}));
    node.m_affectedObjects.ClearNodes();
    // An empty choice means every object, so all bits are set.
    EXPECT_EQ(node.ComputeObjectMask(m_manager), -1);
}

TEST_F(GBufferOverlayGLTest, OutlineFindsNormalMaterialAndDepthEdges)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<void(OutlinePostProcessNode&)> weight;
    };
    // Each case changes one input at column 32 and turns on only the matching weight. At width 1
    // just column 31 looks across the change, so both cases expect the same single column.
    const Case cases[] = {
        {"normal turns at x 32",
         [&] {
             Fill(m_layer.m_normalTarget, [](uint32_t x, uint32_t) {
                 return x < kWidth / 2 ? Texel{0.0f, 0.0f, 1.0f, 0.0f} : Texel{1.0f, 0.0f, 0.0f, 0.0f};
             });
         },
         [](OutlinePostProcessNode& n) {
             n.m_normalAmount.m_currentValue = 1.0f;
             n.m_normalThreshold.m_currentValue = 0.0f;
         }},
        {"material 3 on the right",
         [&] {
             Fill(m_layer.m_normalTarget, [](uint32_t x, uint32_t) {
                 return Texel{0.0f, 0.0f, 1.0f, x < kWidth / 2 ? 0.0f : 3.0f};
             });
         },
         [](OutlinePostProcessNode& n) { n.m_materialAmount.m_currentValue = 1.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeOutlineGBuffer();
        // One object everywhere: only the case's difference makes edges.
        Fill(m_layer.m_bakedLightingTarget, [](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 0.0f, 2.0f}; });
        // Must follow MakeOutlineGBuffer, which would overwrite the changed normals or materials.
        c.change();
        OutlinePostProcessNode& node = MakeOutline();
        node.m_objectAmount.m_currentValue = 0.0f;
        c.weight(node);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(RedColumns(), (std::vector<uint32_t>{31}));
    }
}

// Covers two separate reasons to skip: deferred rendering turned off, and a missing normal target
// while it is on. The composition target staying the same object shows that no pass replaced it.
TEST_F(GBufferOverlayGLTest, OutlineLeavesTheFrameWithoutGBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeOutlineGBuffer();
    OutlinePostProcessNode& node = MakeOutline();
    m_manager.m_deferredRendering = false;
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    m_manager.m_deferredRendering = true;
    m_layer.m_normalTarget.Reset();
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
}

// The grid factor of a world position, as the effect computes it.
float ReferenceGridFactor(const float p[3], float w, float contrast)
{
    float m = 1.0f;
    if (w > 0.0f)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Subtracting the floor gives a fraction from 0 up to 1 for negative positions too:
            // -4.02 has floor -5 and fraction 0.98.
            const float g = p[i] - std::floor(p[i]);
            // q is 1 on a whole-numbered plane and 0 halfway between two.
            const float q = std::fabs(2.0f * g - 1.0f);
            // The darkest axis wins. With w = 0.1, position 3.02 gives q = 0.96 and (0.9 - 0.96) *
            // 100 = -6, clamped to 0, a full line; 0.5 gives q = 0 and 90, clamped to 1, no line.
            // The slope 10 / w fades the edge over w / 10 in q, and the w > 0 test above guards
            // the division.
            m = std::min(m, std::clamp(((1.0f - w) - q) * 10.0f / w, 0.0f, 1.0f));
        }
    }
    // Both terms are clamped separately. On a line, where m is 0, contrast 0.5 leaves 0.5,
    // contrast 2 leaves 0 and contrast -1 leaves 1; off the lines the sum is 1 for these
    // contrasts.
    return m * std::clamp(contrast, 0.0f, 1.0f) + std::clamp(1.0f - contrast, 0.0f, 1.0f);
}

TEST_F(GBufferOverlayGLTest, GridDarkensSurfacesNearWholeNumberedPlanesByItsContrast)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Texel at;
        float width, contrast, factor;
    };
    const Case cases[] = {
        {"contrast 0 changes nothing", {3.02f, 0.5f, 0.5f, 1.0f}, 0.1f, 0.0f, 1.0f},
        {"contrast 1 makes lines black", {3.02f, 0.5f, 0.5f, 1.0f}, 0.1f, 1.0f, 0.0f},
        {"contrast 2 acts as 1", {3.02f, 0.5f, 0.5f, 1.0f}, 0.1f, 2.0f, 0.0f},
        {"contrast -1 acts as 0", {3.02f, 0.5f, 0.5f, 1.0f}, 0.1f, -1.0f, 1.0f},
        {"on a line at half contrast", {0.5f, -4.02f, 0.5f, 1.0f}, 0.1f, 0.5f, 0.5f},
        {"halfway between lines", {0.5f, 0.5f, 7.5f, 1.0f}, 0.1f, 0.5f, 1.0f},
        {"width 0 draws no line, even on a plane", {1.0f, 2.0f, 3.0f, 1.0f}, 0.0f, 1.0f, 1.0f},
        {"negative width draws no line", {1.0f, 2.0f, 3.0f, 1.0f}, -0.5f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every texel gets the same position, so one expected factor holds for the whole target.
        MakeGridGBuffer([&](uint32_t, uint32_t) { return c.at; });
        GridPostProcessNode& node = MakeGrid(c.width, c.contrast);
        D3D11::RenderTarget* const before = m_layer.m_colourTarget.Get();
        node.Execute(m_ctx, &m_manager);
        ASSERT_NE(m_layer.m_colourTarget.Get(), before) << "the output replaces the G-buffer colour target";
        for (float f : GridFactors())
            ASSERT_NEAR(f, c.factor, 1e-4f);
    }
}

TEST_F(GBufferOverlayGLTest, GridCellsFollowTheGridTransformAndReconstructedPositions)
{
    if (NoDevice())
        GTEST_SKIP();
    // Whole-numbered world positions lie on lines without a transform; a
    // transform scaled by 2 puts them halfway between.
    MakeGridGBuffer([](uint32_t, uint32_t) { return Texel{1.0f, 1.0f, 1.0f, 1.0f}; });
    GridPostProcessNode& plain = MakeGrid(0.1f, 1.0f);
    plain.Execute(m_ctx, &m_manager);
    for (float f : GridFactors())
        ASSERT_NEAR(f, 0.0f, 1e-4f);

    MakeGridGBuffer([](uint32_t, uint32_t) { return Texel{1.0f, 1.0f, 1.0f, 1.0f}; });
    Scenegraph::Node placement;
    // The grid uses the inverse of this matrix: world position 1 becomes 0.5 in grid space, off
    // the lines. Applying the matrix itself would give 2, again on a line, and the test would
    // notice.
    placement.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    GridPostProcessNode& scaled = MakeGrid(0.1f, 1.0f);
    scaled.m_gridTransform.AddNode(&placement);
    scaled.Execute(m_ctx, &m_manager);
    for (float f : GridFactors())
        ASSERT_NEAR(f, 1.0f, 1e-4f);

    // Without a position target the position comes back from the depth
    // through the inverse view-projection.
    MakeGridGBuffer(nullptr);
    m_layer.m_depthStencil = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
    ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
    m_layer.m_depthStencil->Clear(0.25f);
    m_ctx.m_view.SetIdentity();
    // The inverse stretches clip space to x in -3 to 3 and y in -1.5 to 1.5 and leaves depth as z,
    // so several grid planes cross the image.
    m_ctx.m_projection.SetScaling(1.0f / 3.0f, 1.0f / 1.5f, 1.0f);
    m_ctx.UpdateViewProjection();
    GridPostProcessNode& reconstructed = MakeGrid(0.3f, 0.75f);
    reconstructed.Execute(m_ctx, &m_manager);
    const std::vector<float> factors = GridFactors();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // Pixel centres map to clip space with y pointing up. Column 0 gives (0.5 / 64 * 2 -
            // 1) * 3, about -2.95. z stays at 0.25, where q is 0.5 and width 0.3 draws no line, so
            // the pattern comes from x and y.
            const float p[3] = {((float(x) + 0.5f) / kWidth * 2.0f - 1.0f) * 3.0f,
                                (1.0f - (float(y) + 0.5f) / kHeight * 2.0f) * 1.5f, 0.25f};
            // The tolerance is wider than elsewhere because position errors from the matrix
            // inverse are magnified by the steep line edges.
            ASSERT_NEAR(factors[size_t(y) * kWidth + x], ReferenceGridFactor(p, 0.3f, 0.75f), 2e-3f)
                << x << ", " << y;
        }
}

TEST_F(GBufferOverlayGLTest, GridKeepsTheColourOfSurfacesOutsideItsObjects)
{
    if (NoDevice())
        GTEST_SKIP();
    // x = 2 lies on a plane, so without the mask the whole image would turn black at contrast 1.
    MakeGridGBuffer([](uint32_t, uint32_t) { return Texel{2.0f, 0.5f, 0.5f, 1.0f}; });
    Scenegraph::Node left, right;
    ObjectElement leftElement(&left, 1), rightElement(&right, 2);
    m_manager.m_elements.Add(&leftElement);
    m_manager.m_elements.Add(&rightElement);
    GridPostProcessNode& node = MakeGrid(0.1f, 1.0f);
    node.m_affectedObjects.AddNode(&left);
    node.Execute(m_ctx, &m_manager);
    const std::vector<float> factors = GridFactors();
    for (uint32_t x = 0; x < kWidth; ++x)
        EXPECT_NEAR(factors[x], x < kWidth / 2 ? 0.0f : 1.0f, 1e-4f) << x;
}

// The built-in effects carry, beside each general technique, versions with
// the layer's facts compiled in; a layer picks its version, and both draw
// the same pixels.
TEST_F(GBufferOverlayGLTest, SpecialisedTechniquesDrawWhatTheGeneralOneDraws)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node left, right;
    ObjectElement leftElement(&left, 1), rightElement(&right, 2);
    m_manager.m_elements.Add(&leftElement);
    m_manager.m_elements.Add(&rightElement);
    // The general technique is drawn by hand below, outside any node, so the test needs its own
    // full-screen triangle.
    Core::Ref<BaseGeometry> triangle(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
    ASSERT_TRUE(triangle);
    struct Case
    {
        bool positionBuffer;
        bool masked;
        int32_t flags;
    };
    for (const Case& c : {Case{true, false, 0}, Case{false, false, kOverlayDepthPositions},
                          Case{true, true, kOverlayMasked}, Case{false, true, kOverlayDepthPositions | kOverlayMasked}})
    {
        SCOPED_TRACE(c.flags);
        // Positions run over about three cells in x and y, while z = 0.3 stays clear of a line,
        // giving a mix of lined and plain texels.
        const auto at = [](uint32_t x, uint32_t y) { return Texel{0.05f * float(x), 0.1f * float(y), 0.3f, 1.0f}; };
        MakeGridGBuffer(c.positionBuffer ? std::function<Texel(uint32_t, uint32_t)>(at) : nullptr);
        m_layer.m_depthStencil = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
        m_layer.m_depthStencil->Clear(0.25f);
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetScaling(0.2f, 0.3f, 1.0f);
        m_ctx.UpdateViewProjection();
        GridPostProcessNode& node = MakeGrid(0.3f, 0.75f);
        if (c.masked)
            node.m_affectedObjects.AddNode(&left);
        // The node draws first: this picks the specialised version and leaves width, contrast and
        // object mask in the shader for the second draw.
        node.Execute(m_ctx, &m_manager);
        ASSERT_NE(node.m_shader, nullptr);
        BaseShader& shader = *node.m_shader;
        const std::string specialised = "Grid_" + std::to_string(c.flags);
        ASSERT_EQ(FindOverlayTechnique(shader, "Grid", c.flags), shader.GetTechniqueByName(specialised.c_str()));
        // With the multisample flag added, the lookup falls back to the general technique. The
        // draw below adds the same flag to force it.
        ASSERT_EQ(FindOverlayTechnique(shader, "Grid", c.flags | kOverlayMultisample),
                  shader.GetTechniqueByName("Grid"));
        const std::vector<Texel> fast = ReadAll(*m_layer.m_colourTarget);

        // The general technique over the same G-buffer, its parameters as the
        // node left them.
        MakeGridGBuffer(c.positionBuffer ? std::function<Texel(uint32_t, uint32_t)>(at) : nullptr);
        D3D11::RenderTarget* target = m_layer.m_colourTarget.Get();
        // The call is needed for its effect as well as its result: it binds the refilled layer
        // before the draw. It reports where positions come from but not the mask, which belongs to
        // the node, so the test adds that flag.
        EXPECT_EQ(BindOverlayLayer(shader, m_ctx, m_layer, *target) | (c.masked ? kOverlayMasked : 0), c.flags);
        ASSERT_TRUE(DrawOverlayPass(shader, m_ctx, "Grid", c.flags | kOverlayMultisample, triangle.Get(), target));
        const std::vector<Texel> general = ReadAll(*target);
        Cache().UnlockRenderTarget(target);
        size_t lined = 0;
        for (size_t i = 0; i < fast.size(); ++i)
        {
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(fast[i][k], general[i][k], 1e-6f) << "texel " << i;
            lined += fast[i][0] < kGridColour[0] - 1e-3f ? 1 : 0;
        }
        // Two untouched images would also match, so at least one texel must have been darkened.
        EXPECT_GT(lined, 0u) << "the case draws some lines";
    }
    // The triangle is a local and is released before TearDown runs, so the context must stop using
    // it here.
    m_context->ClearState();
}

TEST_F(GBufferOverlayGLTest, GridQueuesItsJobAfterTheGBufferPassOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    GridPostProcessNode& node = MakeGrid(0.1f, 0.5f);
    // The G-buffer pass has not been created yet, so this submission has nowhere to queue the job.
    // The count of one after the next submission confirms that it left nothing behind.
    node.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 0) << "never in the layer's chain";

    RenderPass* pass = m_manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    // A value unlike the expected one, to show that submitting sets the order to 1000 itself.
    node.m_postOperation->m_order = 7;
    node.SubmitRenderJobs(m_ctx, &m_manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], node.m_postOperation.Get());
    EXPECT_EQ(pass->m_postJobs[0]->GetOrder(), 1000);
    EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 0);

    // Run through its job, the grid rewrites the G-buffer colour.
    MakeGridGBuffer([](uint32_t, uint32_t) { return Texel{0.02f, 0.5f, 0.5f, 1.0f}; });
    // x = 0.02 is on a line at width 0.1, so half contrast leaves a factor of 0.5.
    D3D11::RenderTarget* const before = m_layer.m_colourTarget.Get();
    pass->m_postJobs[0]->Execute(m_ctx, &m_manager);
    EXPECT_NE(m_layer.m_colourTarget.Get(), before);
    for (float f : GridFactors())
        ASSERT_NEAR(f, 0.5f, 1e-4f);
}

TEST_F(GBufferOverlayGLTest, GradientRangesAndFalloffAreKeptUsable)
{
    if (NoDevice())
        GTEST_SKIP();
    Gradient3DPostProcessNode& node = MakeGradient();
    node.m_innerRange.m_currentValue = 4.0f;
    node.m_outerRange.m_currentValue = 3.0f;
    EXPECT_FLOAT_EQ(node.InnerRangeParameter(), 4.0f);
    // An outer range below the inner one is moved to 0.001 beyond it, so 4 and 3 become 4 and
    // 4.001.
    EXPECT_FLOAT_EQ(node.OuterRangeParameter(), 4.001f);
    node.m_innerRange.m_currentValue = -2.0f;
    node.m_outerRange.m_currentValue = -5.0f;
    EXPECT_FLOAT_EQ(node.InnerRangeParameter(), 0.0f);
    // Two negative ranges both end at 0, with no gap added between them.
    EXPECT_FLOAT_EQ(node.OuterRangeParameter(), 0.0f);
    node.m_falloffPower.m_currentValue = 0.0f;
    // A falloff of 0 is raised to a tiny positive power, while ordinary values such as 2.5 pass
    // unchanged.
    EXPECT_FLOAT_EQ(node.FalloffParameter(), 0.000001f);
    node.m_falloffPower.m_currentValue = 2.5f;
    EXPECT_FLOAT_EQ(node.FalloffParameter(), 2.5f);
}

TEST_F(GBufferOverlayGLTest, GradientBlendsIntoTheSurfaceColourByDistance)
{
    if (NoDevice())
        GTEST_SKIP();
    const float c[3] = {kGridColour[0], kGridColour[1], kGridColour[2]};
    struct Case
    {
        const char* name;
        int32_t blendMode, mode;
        float amount;
        Texel at;
        bool linearSpace;
        std::function<float(float)> want;
    };
    // About 0.218. In linear-space lighting the power applies to the blended gradient value;
    // converting only black and white, which map to themselves, would still give 0.5.
    const float lifted = std::pow(0.5f, 2.2f);
    // Range 0 to 10 makes distance 5 a gradient value of 0.5. Linear distance is taken along z
    // without its sign, so -5 gives 0.5 as well; radial distance of (3, 0, 4) is also 5. Amount
    // scales the effect: subtracting at 0.5 takes off 0.25.
    const Case cases[] = {
        {"multiply halves", 0, 0, 1.0f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return v * 0.5f; }},
        {"multiply at amount 0", 0, 0, 0.0f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return v; }},
        {"mode 7 changes nothing", 7, 0, 1.0f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return v; }},
        {"add", 1, 0, 1.0f, {0.0f, 0.0f, -5.0f, 1.0f}, false, [](float v) { return v + 0.5f; }},
        {"subtract at half amount", 2, 0, 0.5f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return v - 0.25f; }},
        {"max", 3, 0, 1.0f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return std::max(v, 0.5f); }},
        {"min", 4, 0, 1.0f, {0.0f, 0.0f, 5.0f, 1.0f}, false, [](float v) { return std::min(v, 0.5f); }},
        {"radial distance", 0, 1, 1.0f, {3.0f, 0.0f, 4.0f, 1.0f}, false, [](float v) { return v * 0.5f; }},
        {"linear ignores x and y", 0, 0, 1.0f, {30.0f, 7.0f, 5.0f, 1.0f}, false, [](float v) { return v * 0.5f; }},
        {"linear-space lighting", 0, 0, 1.0f, {0.0f, 0.0f, 5.0f, 1.0f}, true,
         [lifted](float v) { return v * lifted; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        MakeGridGBuffer([&](uint32_t, uint32_t) { return k.at; });
        m_manager.m_linearSpaceLighting = k.linearSpace;
        Gradient3DPostProcessNode& node = MakeGradient();
        node.m_blendMode = k.blendMode;
        node.m_mode = k.mode;
        node.m_blendAmount.m_currentValue = k.amount;
        D3D11::RenderTarget* const before = m_layer.m_colourTarget.Get();
        node.ApplyGradient(m_ctx, &m_manager);
        ASSERT_NE(m_layer.m_colourTarget.Get(), before);
        const std::vector<Texel> texels = ReadAll(*m_layer.m_colourTarget);
        // Positions and colours are uniform, so any texel would do.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(texels[100][i], k.want(c[i]), 1e-4f) << "channel " << i;
        EXPECT_NEAR(texels[100][3], 1.0f, 1e-6f);
    }
    m_manager.m_linearSpaceLighting = false;
}

TEST_F(GBufferOverlayGLTest, GradientApplyModeChoosesTargetAndJobOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderPass* pass = m_manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(pass, nullptr);
    struct Case
    {
        int32_t applyMode;
        int32_t order;
    };
    // Mode 0 changes the G-buffer colour at order 1000 and mode 1 the composition image at 35000.
    // Mode 2 keeps the job's own order, 77, and changes neither target.
    for (const Case& k : {Case{0, 1000}, Case{1, 35000}, Case{2, 77}})
    {
        SCOPED_TRACE(k.applyMode);
        MakeGridGBuffer([](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 5.0f, 1.0f}; });
        // Holds the same colour as the G-buffer, so modes 0 and 1 share one expected value.
        Fill(m_layer.m_compositionBuffer, [](uint32_t, uint32_t) { return kGridColour; });
        Gradient3DPostProcessNode& node = MakeGradient();
        node.m_applyMode = k.applyMode;
        node.m_job->m_order = 77;
        // The pass outlives each case, so the previous case's job has to go before the count can
        // be one.
        pass->ReleaseJobs();
        node.SubmitRenderJobs(m_ctx, &m_manager);
        ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
        EXPECT_EQ(pass->m_postJobs[0]->GetOrder(), k.order);
        D3D11::RenderTarget* const colour = m_layer.m_colourTarget.Get();
        D3D11::RenderTarget* const composition = m_layer.m_compositionBuffer.Get();
        pass->m_postJobs[0]->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_colourTarget.Get() != colour, k.applyMode == 0);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get() != composition, k.applyMode == 1);
        D3D11::RenderTarget* changed = k.applyMode == 1 ? m_layer.m_compositionBuffer.Get() : m_layer.m_colourTarget.Get();
        // Distance 5 halves red from 0.8 to 0.4. For mode 2 the colour target is read, which must
        // still hold 0.8.
        EXPECT_NEAR(ReadAll(*changed)[5][0], k.applyMode <= 1 ? 0.4f : 0.8f, 1e-4f);
    }
    pass->ReleaseJobs();
}

} // namespace
} // namespace Halvenmark::Fwd::GBufferOverlayGLTests
