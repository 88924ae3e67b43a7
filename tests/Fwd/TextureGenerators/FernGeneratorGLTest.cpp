#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/TextureGenerators/FernGeneratorNode.h"
#include "GeneratorGLTestSupport.h"

// Ferns grown by the compute pass and drawn from the append counter on the
// software rasteriser: where the strokes lie, how they grow with the time,
// how many records the ferns append, and the settings that draw nothing.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

constexpr uint32_t kFernSide = 64;
// Every segment is born and fully grown by then.
constexpr float kGrownTime = 100.0f;

class FernGeneratorGLTest : public GeneratorGLTest
{
protected:
    void ReleaseNodes() override
    {
        m_fern.reset();
        for (auto& control : m_controls)
            control->ClearChildren();
        m_tips.clear();
        m_controls.clear();
    }

    FernGeneratorNode& Fern()
    {
        if (!m_fern)
        {
            m_fern = std::make_unique<LiveGenerator<FernGeneratorNode>>();
            m_fern->m_width = m_fern->m_height = int32_t(kFernSide);
            m_fern->m_blendMode = 1;
            m_fern->m_lineWidth.m_currentValue = 8.0f;
            m_fern->m_lengthRandomness.m_currentValue = 0.5f;
            m_fern->m_childLengthScale.m_currentValue = 0.4f;
            m_fern->m_bend.m_currentValue = 0.5f;
        }
        return *m_fern;
    }
    // A control node at (x, y) with the identity orientation, linked to the
    // fern; with a tip, a child at the tip's position.
    Scenegraph::Node& Plant(float x, float y, const float* tip = nullptr)
    {
        m_controls.push_back(std::make_unique<Scenegraph::Node>());
        Scenegraph::Node& control = *m_controls.back();
        control.m_worldMatrix.m[3][0] = x;
        control.m_worldMatrix.m[3][1] = y;
        if (tip)
        {
            m_tips.push_back(std::make_unique<Scenegraph::Node>());
            m_tips.back()->m_worldMatrix.m[3][0] = tip[0];
            m_tips.back()->m_worldMatrix.m[3][1] = tip[1];
            control.AddChild(m_tips.back().get());
        }
        Fern().m_controlNodes.AddNode(&control);
        return control;
    }
    Image Generated(float time)
    {
        m_ctx.m_time = time;
        m_ctx.m_sceneTime = time;
        Fern().m_settingsChanged = true;
        Fern().Generate(m_ctx);
        D3D11::RenderTarget* target = Fern().GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // The records of the last generation, from the draw arguments the append
    // counter wrote.
    uint32_t Records()
    {
        if (!Fern().m_drawArgs || !Fern().m_drawArgs->GetWritableBuffer())
            return 0;
        D3D11::StructuredBuffer* arguments = Fern().m_drawArgs->GetWritableBuffer();
        const auto* words = static_cast<const uint32_t*>(arguments->LockDebugBuffer());
        EXPECT_NE(words, nullptr);
        const uint32_t vertices = words ? words[0] : 0;
        const uint32_t instances = words ? words[1] : 0;
        if (words)
            arguments->m_debugBuffer->Unlock();
        EXPECT_EQ(vertices % FernGeneratorNode::kVerticesPerRecord, 0u);
        EXPECT_TRUE(vertices == 0 || instances == 1) << instances;
        return vertices / FernGeneratorNode::kVerticesPerRecord;
    }
    static double Sum(const Image& image)
    {
        double sum = 0.0;
        for (const Pixel& p : image.pixels)
            sum += p[0];
        return sum;
    }
    static bool AllFinite(const Image& image)
    {
        for (const Pixel& p : image.pixels)
            for (float c : p)
                if (!std::isfinite(c))
                    return false;
        return true;
    }

    std::unique_ptr<FernGeneratorNode> m_fern;
    std::vector<std::unique_ptr<Scenegraph::Node>> m_controls;
    std::vector<std::unique_ptr<Scenegraph::Node>> m_tips;
};

// Rows and columns of the lit pixels.
struct LitBounds
{
    int32_t minRow = 1 << 30, maxRow = -1, minColumn = 1 << 30, maxColumn = -1, lit = 0;
};
LitBounds BoundsOf(const Image& image)
{
    LitBounds bounds;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (image.At(x, y)[0] > 0.01f)
            {
                ++bounds.lit;
                bounds.minRow = std::min(bounds.minRow, int32_t(y));
                bounds.maxRow = std::max(bounds.maxRow, int32_t(y));
                bounds.minColumn = std::min(bounds.minColumn, int32_t(x));
                bounds.maxColumn = std::max(bounds.maxColumn, int32_t(x));
            }
    return bounds;
}
int32_t RowOf(float clipY) { return int32_t(std::lround((1.0f - clipY) * 0.5f * float(kFernSide))); }

TEST_F(FernGeneratorGLTest, StemRunsFromTheControlNodeToItsTip)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float base[2];
        bool hasTip;
        float tip[2];
    };
    // Without a child the tip is the node's own point (0, 1, 0): the top
    // edge for a node at the centre.
    const Case cases[] = {
        {"centre to the top edge", {0.0f, 0.0f}, false, {0.0f, 1.0f}},
        {"to the child", {0.0f, -0.5f}, true, {0.0f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_context->ClearState();
        ReleaseNodes();
        // Branches and leaflets collapse onto their starts: the stem alone.
        Fern().m_childLengthScale.m_currentValue = 0.0f;
        Plant(c.base[0], c.base[1], c.hasTip ? c.tip : nullptr);
        const Image image = Generated(kGrownTime);
        EXPECT_EQ(Records(), FernGeneratorNode::kRecordsPerFern);
        const LitBounds bounds = BoundsOf(image);
        ASSERT_GT(bounds.lit, 0);
        EXPECT_LE(std::abs(bounds.minRow - RowOf(c.tip[1])), 3);
        EXPECT_LE(std::abs(bounds.maxRow + 1 - RowOf(c.base[1])), 1);
        // Base jitter of at most 0.05 plus the widest half-width (0.32).
        const float reach = (0.05f + 0.32f) * 0.5f * float(kFernSide) + 1.0f;
        EXPECT_GE(float(bounds.minColumn), 32.0f - reach);
        EXPECT_LE(float(bounds.maxColumn), 31.0f + reach);
    }
}

TEST_F(FernGeneratorGLTest, GrowsWithTimeAndShrinksWhenTimeGoesBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Fern().m_lineWidth.m_currentValue = 2.0f;
    Plant(0.0f, -0.8f);
    EXPECT_EQ(Sum(Generated(0.0f)), 0.0);
    const double early = Sum(Generated(8.0f));
    const double later = Sum(Generated(14.0f));
    const double grown = Sum(Generated(30.0f));
    EXPECT_GT(early, 0.0);
    EXPECT_GT(later, early);
    EXPECT_GT(grown, later);
    EXPECT_NEAR(Sum(Generated(8.0f)), early, 1e-3 * early);
}

TEST_F(FernGeneratorGLTest, ThirtyThreeConnectionsPlantThirtyTwoFerns)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t i = 0; i < 33; ++i)
        Plant(-0.9f + 0.05f * float(i), -0.9f);
    ASSERT_EQ(Fern().m_controlNodes.GetNumNodes(), 33);
    const Image image = Generated(kGrownTime);
    EXPECT_EQ(Records(), 452608u);
    EXPECT_GT(Sum(image), 0.0);
    // Overlapping strokes add up beyond 1 in every channel.
    bool above = false;
    for (const Pixel& p : image.pixels)
        above = above || (p[0] > 1.0f && p[1] > 1.0f && p[2] > 1.0f && p[3] > 1.0f);
    EXPECT_TRUE(above);
}

TEST_F(FernGeneratorGLTest, StemWithoutLengthLeavesOnlyItsFernOut)
{
    if (NoDevice())
        GTEST_SKIP();
    const float sameXY[2] = {0.3f, 0.2f};
    Plant(0.3f, 0.2f, sameXY);
    Plant(-0.5f, -0.5f);
    const Image image = Generated(kGrownTime);
    EXPECT_EQ(Records(), FernGeneratorNode::kRecordsPerFern);
    EXPECT_TRUE(AllFinite(image));
    EXPECT_GT(Sum(image), 0.0);
}

TEST_F(FernGeneratorGLTest, SettingsThatDrawNothingOrTheSame)
{
    if (NoDevice())
        GTEST_SKIP();
    // No control node: no groups, no records, the cleared image.
    EXPECT_EQ(Sum(Generated(kGrownTime)), 0.0);
    EXPECT_EQ(Records(), 0u);

    Plant(0.0f, -0.5f);
    Fern().m_bend.m_currentValue = 0.5f;
    const Image bent = Generated(kGrownTime);
    Fern().m_bend.m_currentValue = -0.5f;
    const Image bentBack = Generated(kGrownTime);
    ASSERT_EQ(bent.pixels.size(), bentBack.pixels.size());
    EXPECT_GT(Sum(bent), 0.0);
    for (size_t i = 0; i < bent.pixels.size(); ++i)
        ASSERT_EQ(bent.pixels[i], bentBack.pixels[i]) << i;

    // "Length" is handed on and read by no pass.
    Fern().m_length.m_currentValue = 7.0f;
    EXPECT_EQ(Sum(Generated(kGrownTime)), Sum(bent));

    Fern().m_lineWidth.m_currentValue = 0.0f;
    EXPECT_EQ(Sum(Generated(kGrownTime)), 0.0);
    EXPECT_EQ(Records(), FernGeneratorNode::kRecordsPerFern);
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
