#include "Fwd/Fields/FieldImageAffectorNode.h"
#include "Fwd/Fields/FieldImageEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// The image emitter and the image affector below a real field root, run
// by the root's own step on the software rasteriser: fields read back and
// compared with the image sampled here as the effects sample it.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;

constexpr uint32_t kImageFieldSize = 16;

// An image of float texels, row 0 first (texture coordinate y = 0).
struct TestImage
{
    uint32_t w = 0, h = 0;
    std::vector<Cell> texels;

    const Cell& At(int x, int y) const
    {
        x = std::clamp(x, 0, int(w) - 1);
        y = std::clamp(y, 0, int(h) - 1);
        return texels[size_t(y) * w + size_t(x)];
    }
    // A clamped bilinear read at texture coordinate (tx, ty).
    Cell Sample(float tx, float ty) const
    {
        const float u = std::clamp(tx, 0.0f, 1.0f) * float(w) - 0.5f;
        const float v = std::clamp(ty, 0.0f, 1.0f) * float(h) - 0.5f;
        const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
        const float fx = u - float(x0), fy = v - float(y0);
        Cell out;
        const auto add = [&](const Cell& c, float weight) {
            out.r += c.r * weight;
            out.g += c.g * weight;
            out.b += c.b * weight;
            out.a += c.a * weight;
        };
        add(At(x0, y0), (1 - fx) * (1 - fy));
        add(At(x0 + 1, y0), fx * (1 - fy));
        add(At(x0, y0 + 1), (1 - fx) * fy);
        add(At(x0 + 1, y0 + 1), fx * fy);
        return out;
    }
};

// Red and green on the first row, blue and half-clear white on the second.
TestImage CornerImage()
{
    return {2, 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}}};
}

TestImage FlatImage(const Cell& colour, uint32_t size = 2)
{
    return {size, size, std::vector<Cell>(size_t(size) * size, colour)};
}

// The field position of a 2D cell: y up, the first row at the top.
float ImageCellX(uint32_t x, uint32_t n)
{
    return (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
}
float ImageCellY(uint32_t y, uint32_t n)
{
    return 1.0f - (float(y) + 0.5f) / float(n) * 2.0f;
}

class FieldImageGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_timeStep = 0.25f;
        m_root->m_gridWidth = int32_t(kImageFieldSize);
        m_root->m_gridHeight = int32_t(kImageFieldSize);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_ctx.m_renderManager = nullptr;
        m_textures.clear();
        m_manager.reset();
        FieldOutputGLTest::TearDown();
    }

    D3D11::Texture* Upload(const TestImage& image)
    {
        std::vector<float> values;
        for (const Cell& c : image.texels)
            values.insert(values.end(), {c.r, c.g, c.b, c.a});
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(
            texture->Create(image.w, image.h, 1, Format::R32G32B32A32_Float, false, values.data(), image.w * 16));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // The node's local matrix from its own position and scale, as the
    // scene's update forms it below the root.
    void Place(Scenegraph::Node& node, float scale, float x = 0.0f, float y = 0.0f)
    {
        node.m_transform[Scenegraph::Node::PositionX].m_currentValue = x;
        node.m_transform[Scenegraph::Node::PositionY].m_currentValue = y;
        for (int axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            node.m_transform[axis].m_currentValue = scale;
        node.CalculateLocalTransform(m_root.get());
    }
    // What an emitter of the image at the local matrix writes over a
    // cleared grid with "Solid": the image at 0.5 (p x inverse(local)).xy
    // + 0.5, its alpha times the amount.
    static Cells ExpectedEmission(const TestImage& image, const Core::Matrix& local, float amount, uint32_t depth = 1)
    {
        Core::Matrix inverse;
        inverse.Invert(local, false);
        Cells want(kImageFieldSize, kImageFieldSize, depth);
        want.Fill([&](uint32_t x, uint32_t y, uint32_t) {
            const float px = ImageCellX(x, kImageFieldSize), py = ImageCellY(y, kImageFieldSize);
            const float tx = 0.5f * (px * inverse.m[0][0] + py * inverse.m[1][0] + inverse.m[3][0]) + 0.5f;
            const float ty = 0.5f * (px * inverse.m[0][1] + py * inverse.m[1][1] + inverse.m[3][1]) + 0.5f;
            Cell c = image.Sample(tx, ty);
            c.a *= amount;
            return c;
        });
        return want;
    }
    // A frame of the root: its affectors, advection and emitters.
    void Step() { m_root->UpdateField(m_ctx, m_manager.get()); }

    std::unique_ptr<RenderManager> m_manager;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// ---- Image emitter ----------------------------------------------------------------

// With its identity transform the emitter covers the field once, the
// image's first row on the field's last row; scaled by 2 the image shows
// twice as large and moved it moves with the node.
TEST_F(FieldImageGLTest, TheImageEmitterCoversThe2DFieldUpsideDownAndFollowsTheNodesTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldImageEmitterNode emitter;
    Below(emitter);
    const TestImage image = CornerImage();
    emitter.m_fallbackTexture = Upload(image);
    emitter.m_blendMode = 0;
    emitter.m_amount.m_currentValue = 0.5f;
    struct Case
    {
        float scale, x, y;
    };
    for (const Case& c : {Case{1.0f, 0.0f, 0.0f}, Case{2.0f, 0.0f, 0.0f}, Case{0.5f, 0.25f, -0.5f}})
    {
        SCOPED_TRACE(c.scale);
        Place(emitter, c.scale, c.x, c.y);
        m_root->m_resetPending = 1;
        Step();
        const Cells got = Download(m_root->m_colourTarget2D.Get());
        ExpectCellsNear(got, ExpectedEmission(image, emitter.m_localTransform, 0.5f), 0.01f, "emitted");
        if (c.scale == 1.0f)
        {
            // The last row starts red (the image's first texel), the first
            // row blue (the first texel of its second row).
            EXPECT_NEAR(got.At(0, kImageFieldSize - 1, 0).r, 1.0f, 0.01f);
            EXPECT_NEAR(got.At(0, 0, 0).b, 1.0f, 0.01f);
            EXPECT_NEAR(got.At(kImageFieldSize - 1, 0, 0).a, 0.25f, 0.01f);
        }
    }
    EXPECT_EQ(emitter.m_emitCount, 1);
}

// In 3D every slice of the volume receives the same image.
TEST_F(FieldImageGLTest, EverySliceOfA3DFieldReceivesTheSameImage)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldImageEmitterNode emitter;
    Below(emitter);
    const TestImage image = CornerImage();
    emitter.m_fallbackTexture = Upload(image);
    emitter.m_blendMode = 0;
    emitter.m_amount.m_currentValue = 1.0f;
    Place(emitter, 1.5f, 0.1f, 0.0f);
    m_root->m_gridDepth = int32_t(kImageFieldSize);
    Step();
    ASSERT_NE(m_root->m_colourVolume, nullptr);
    ExpectCellsNear(Download(m_root->m_colourVolume.Get()),
                    ExpectedEmission(image, emitter.m_localTransform, 1.0f, kImageFieldSize), 0.01f, "slices");
}

// "Emit Once" emits on the first step only, and again after the root
// reset its fields; the fade of the steps between clears what was emitted.
TEST_F(FieldImageGLTest, AnEmitOnceImageEmitterEmitsOnceAndAgainAfterAReset)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldImageEmitterNode emitter;
    Below(emitter);
    const TestImage image = FlatImage({0.25f, 0.5f, 0.75f, 1.0f});
    emitter.m_fallbackTexture = Upload(image);
    emitter.m_blendMode = 0;
    emitter.m_amount.m_currentValue = 1.0f;
    emitter.m_emitOnce = 1;
    Place(emitter, 1.0f);
    m_root->m_colourFade.m_currentValue = 100.0f;
    const Cells full = ExpectedEmission(image, emitter.m_localTransform, 1.0f);
    const Cells empty(kImageFieldSize, kImageFieldSize, 1);
    struct Case
    {
        bool reset;
        const Cells* want;
        int32_t count;
    };
    for (const Case& c : {Case{false, &full, 1}, Case{false, &empty, 1}, Case{true, &full, 1}, Case{false, &empty, 1}})
    {
        if (c.reset)
            m_root->ResetState();
        Step();
        ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), *c.want, 0.01f, c.reset ? "reset" : "step");
        EXPECT_EQ(emitter.m_emitCount, c.count);
    }
}

// A live linked source wins over the fallback; one outside its time is
// passed over. With neither, (0, 0, 0, 0) goes through the blend: "Solid"
// blackens the colours an earlier emitter wrote and adds no alpha.
TEST_F(FieldImageGLTest, TheImageEmitterReadsItsLiveSourceElseItsFallbackElseZeros)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldImageEmitterNode first, second;
    Below(first);
    ImagePlaneNode plane, latePlane;
    plane.SetEndTime(100000);
    latePlane.SetEndTime(100000);
    latePlane.m_startTime = 500;
    const TestImage linked = FlatImage({0.0f, 1.0f, 0.0f, 1.0f});
    const TestImage fallback = FlatImage({1.0f, 0.0f, 0.0f, 0.5f});
    plane.m_defaultTexture = Upload(linked);
    latePlane.m_defaultTexture = Upload(FlatImage({0.0f, 0.0f, 1.0f, 1.0f}));
    for (FieldImageEmitterNode* e : {&first, &second})
    {
        e->m_blendMode = 0;
        e->m_amount.m_currentValue = 1.0f;
        Place(*e, 1.0f);
    }
    first.m_fallbackTexture = Upload(fallback);
    first.m_imageInput.AddNode(&plane);
    first.m_imageInput.AddNode(&latePlane);
    Step();
    ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), ExpectedEmission(linked, first.m_localTransform, 1.0f),
                    0.01f, "linked");

    first.m_imageInput.RemoveNode(&plane);
    m_root->m_resetPending = 1;
    Step();
    Cells want = ExpectedEmission(fallback, first.m_localTransform, 1.0f);
    ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), want, 0.01f, "fallback");

    Below(second);
    m_root->m_resetPending = 1;
    Step();
    for (Cell& c : want.cells)
        c.r = c.g = c.b = 0.0f;
    ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), want, 0.01f, "fallback, then nothing");
    first.m_imageInput.ClearNodes();
}

// ---- Image affector ---------------------------------------------------------------

class FieldImageAffectorGLTest : public FieldImageGLTest
{
protected:
    void SetUp() override
    {
        FieldImageGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_affector = std::make_unique<FieldImageAffectorNode>();
        Below(*m_affector);
        Place(*m_affector, 1.0f);
        m_affector->m_amount.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_affector.reset();
        FieldImageGLTest::TearDown();
    }
    // The velocity field after a step that started from a uniform velocity.
    Cells AffectUniform(float vx, float vy)
    {
        m_root->m_resetPending = 1;
        Step();
        Cells start(kImageFieldSize, kImageFieldSize, 1);
        start.Fill([&](uint32_t, uint32_t, uint32_t) { return Cell{vx, vy, 0, 0}; });
        FieldOutputGLTest::Upload(m_root->m_velocityTarget2D.Get(), start);
        Step();
        return Download(m_root->m_velocityTarget2D.Get());
    }
    static Cells Uniform(float vx, float vy)
    {
        Cells cells(kImageFieldSize, kImageFieldSize, 1);
        cells.Fill([&](uint32_t, uint32_t, uint32_t) { return Cell{vx, vy, 0, 0}; });
        return cells;
    }

    std::unique_ptr<FieldImageAffectorNode> m_affector;
};

// The velocity (0.5, -0.25) under each form: mode 1 with "Use As Bump Map"
// on a flat image blends towards zero by "Amount"; mode 4 scales by
// 1 + A (w - 1); the additive mode adds A w weighted by the image's alpha.
// Without any image the effect reads zeros, moving the velocity towards 0.
TEST_F(FieldImageAffectorGLTest, EachBlendFormMovesScalesOrAddsToTheVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* what;
        int32_t mode;
        int32_t bump;
        float amount;
        Cell image;
        float wantX, wantY;
    };
    for (const Case& c : {Case{"towards a flat bump map", 1, 1, 0.25f, {0.3f, 0.6f, 0.9f, 1.0f}, 0.375f, -0.1875f},
                          Case{"towards the image", 1, 0, 0.5f, {-0.5f, 0.25f, 0.0f, 1.0f}, 0.0f, 0.0f},
                          Case{"scaled", 4, 0, 0.5f, {2.0f, 0.5f, 0.0f, 1.0f}, 0.75f, -0.1875f},
                          Case{"not scaled at amount 0", 4, 0, 0.0f, {2.0f, 0.5f, 0.0f, 1.0f}, 0.5f, -0.25f},
                          Case{"added", 2, 0, 1.0f, {0.4f, 0.2f, 0.0f, 0.5f}, 0.7f, -0.15f},
                          Case{"towards zero without an image", 1, 0, 0.5f, {}, 0.25f, -0.125f}})
    {
        SCOPED_TRACE(c.what);
        m_affector->m_blendMode = c.mode;
        m_affector->m_useAsBumpMap = c.bump;
        m_affector->m_amount.m_currentValue = c.amount;
        const bool noImage = c.image.a == 0.0f;
        m_affector->m_fallbackTexture = noImage ? nullptr : Upload(FlatImage(c.image));
        ExpectCellsNear(AffectUniform(0.5f, -0.25f), Uniform(c.wantX, c.wantY), 0.003f, c.what);
    }
}

// As a bump map, brightness rising along the image's x and y gives a
// velocity along +x and +y (the image's y is the field's up): the
// difference two texels either side.
TEST_F(FieldImageAffectorGLTest, ABumpMapGivesTheBrightnessDifferenceTwoTexelsEitherSide)
{
    if (NoDevice())
        GTEST_SKIP();
    TestImage ramp{8, 8, {}};
    for (uint32_t j = 0; j < 8; ++j)
        for (uint32_t i = 0; i < 8; ++i)
        {
            const float l = 0.1f * float(i) + 0.05f * float(j);
            ramp.texels.push_back({l, l, l, 1.0f});
        }
    m_affector->m_fallbackTexture = Upload(ramp);
    m_affector->m_useAsBumpMap = 1;
    m_affector->m_blendMode = 1;
    const Cells got = AffectUniform(0.0f, 0.0f);
    // Cells whose reads stay off the clamped edges: t within 0.3125..0.6875.
    for (uint32_t y = 6; y <= 9; ++y)
        for (uint32_t x = 6; x <= 9; ++x)
        {
            EXPECT_NEAR(got.At(x, y, 0).r, 0.4f * 0.9999f, 0.004f) << x << ", " << y;
            EXPECT_NEAR(got.At(x, y, 0).g, 0.2f * 0.9999f, 0.004f) << x << ", " << y;
        }
}

// Of the links live now the last that gives a texture is used: a flow
// node gives its flow, or nothing rather than its colour image; a link
// outside its time is passed over; layers and field roots give their
// images.
TEST_F(FieldImageAffectorGLTest, TheLastLiveLinkThatGivesATextureIsUsed)
{
    if (NoDevice())
        GTEST_SKIP();
    ImagePlaneNode early, later, notYet;
    VideoOpticalFlowNode flow;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&early, &later, &notYet, &flow})
        node->SetEndTime(100000);
    notYet.m_startTime = 500;
    early.m_defaultTexture = Upload(FlatImage({0.1f, 0.1f, 0, 1}));
    later.m_defaultTexture = Upload(FlatImage({0.2f, -0.3f, 0, 1}));
    notYet.m_defaultTexture = Upload(FlatImage({0.9f, 0.9f, 0, 1}));
    flow.m_outputTexture = Upload(FlatImage({0.7f, 0.7f, 0, 1}));
    m_affector->m_fallbackTexture = Upload(FlatImage({0.5f, 0.5f, 0, 1}));
    for (Core::BaseNode* node : std::vector<Core::BaseNode*>{&early, &later, &notYet, &flow})
        m_affector->m_imageInput.AddNode(node);
    ExpectCellsNear(AffectUniform(0.0f, 0.0f), Uniform(0.2f, -0.3f), 0.002f, "the later plane");

    flow.m_flowTexture = Upload(FlatImage({-0.4f, 0.6f, 0, 1}));
    ExpectCellsNear(AffectUniform(0.0f, 0.0f), Uniform(-0.4f, 0.6f), 0.002f, "the flow");
    EXPECT_EQ(m_affector->ResolveImage(m_ctx), flow.m_flowTexture);

    // A render-to-texture layer without its target yet gives its fallback;
    // a field root its output copy.
    RenderToTextureNode layer;
    FieldNode other;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&layer, &other})
        node->SetEndTime(100000);
    layer.m_fallbackTexture = Upload(FlatImage({0.3f, 0.1f, 0, 1}));
    m_affector->m_imageInput.AddNode(&layer);
    EXPECT_EQ(m_affector->ResolveImage(m_ctx), layer.m_fallbackTexture);
    other.m_gridWidth = other.m_gridHeight = 4;
    other.UpdateField(m_ctx, m_manager.get());
    ASSERT_NE(other.GetOutputTexture(), nullptr);
    m_affector->m_imageInput.AddNode(&other);
    EXPECT_EQ(m_affector->ResolveImage(m_ctx), other.GetOutputTexture());
    other.ResetState();

    m_affector->m_imageInput.ClearNodes();
    ExpectCellsNear(AffectUniform(0.0f, 0.0f), Uniform(0.5f, 0.5f), 0.002f, "the fallback");
}

// Submission asks the linked video-processing nodes live now for their
// output this frame; others are left alone.
TEST_F(FieldImageAffectorGLTest, SubmissionRequestsTheOutputOfLiveVideoLinks)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoProcessingBaseNode live, notYet;
    ImagePlaneNode plane;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&live, &notYet, &plane})
    {
        node->SetEndTime(100000);
        m_affector->m_imageInput.AddNode(node);
    }
    notYet.m_startTime = 500;
    m_affector->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(live.m_outputNeeded, 1);
    EXPECT_EQ(notYet.m_outputNeeded, 0);
    m_affector->m_imageInput.ClearNodes();
}

// Below a 3D root the affector changes nothing.
TEST_F(FieldImageAffectorGLTest, TheImageAffectorLeaves3DFieldsAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    m_affector->m_fallbackTexture = Upload(FlatImage({0.9f, 0.9f, 0.9f, 1}));
    m_root->m_gridDepth = 8;
    m_root->m_gridWidth = 8;
    m_root->m_gridHeight = 8;
    Step();
    ASSERT_NE(m_root->m_velocityVolume, nullptr);
    Cells start(8, 8, 8);
    start.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{0.125f * float(x), -0.125f * float(y), 0.25f * float(z % 3), 0.5f};
    });
    FieldOutputGLTest::Upload(m_root->m_velocityVolume.Get(), start);
    Step();
    ExpectCellsNear(Download(m_root->m_velocityVolume.Get()), start, 0.0f, "velocities");
}

} // namespace
} // namespace Halvenmark::Fwd
