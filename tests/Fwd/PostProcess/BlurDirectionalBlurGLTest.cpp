#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/Blur/BlurPostProcessNode.h"
#include "Fwd/PostProcess/Blur/DirectionalBlurNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/ShaderInclude.h"

// The binomial blur and the directional blur on the software rasteriser:
// one smoothing of a white image against its darkened border, the
// iteration count seen through a counting effect, and the directional
// blur's line against a CPU reference, with and without its linked images.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::BlurDirectionalBlurGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;
template <typename T>
using Live = Fwd::Test::Live<T>;

constexpr Texel kBlack = {0, 0, 0, 0};
constexpr Texel kWhite = {1, 1, 1, 1};

// Every smoothing iteration adds 1 to the image, and the output shows the
// last smoothed image: the result is the number of iterations run.
const char kCountingEffect[] = R"(
#include "PostProcessCommon.h"
Texture2D<float4> BlurResultBuffer : BLURRESULTBUFFER;
float4 AddOnePS(PostProcessVertexOut i) : SV_Target { return PostProcessInput(i.position) + 1.0; }
float4 CopyPS(PostProcessVertexOut i) : SV_Target { return PostProcessInput(i.position); }
float4 ShowPS(PostProcessVertexOut i) : SV_Target { return BlurResultBuffer.Load(int3(int2(i.position.xy), 0)); }
#define PROBE_PASS(ps) pass P0 { SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
    SetPixelShader(CompileShader(ps_5_0, ps())); }
technique11 BlurSmoothX { PROBE_PASS(AddOnePS) }
technique11 BlurSmoothY { PROBE_PASS(CopyPS) }
technique11 BlurOutputToScreen { PROBE_PASS(ShowPS) }
)";

// A pattern with no two neighbours alike, alpha varying too.
Image Pattern(uint32_t width, uint32_t height)
{
    Image image(width, height, kBlack);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.Set(x, y,
                      {float((x * 7 + y * 3) % 11) / 10.0f, float((x * 5 + y * 9) % 13) / 12.0f,
                       float((x + y * 4) % 7) / 6.0f, 0.25f + 0.05f * float((x + y) % 4)});
    return image;
}

// The directional blur's line on the CPU: 50 bilinear reads from the pixel
// onwards, transparent black beyond the image. `length` and `angle` give
// the line at each pixel.
template <typename LineAt>
Image DirectionalReference(const Image& input, LineAt lineAt)
{
    Image out(input.width, input.height, kBlack);
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const BilinearSampling::Vec2 uv{(x + 0.5) / input.width, (y + 0.5) / input.height};
            double length = 0.0, theta = 0.0;
            lineAt(x, y, length, theta);
            Texel sum{};
            for (int k = 0; k < 50; ++k)
            {
                const BilinearSampling::Vec2 at{uv.x + k * length * 0.02 * std::cos(theta),
                                                uv.y + k * length * 0.02 * std::sin(theta)};
                // The border read: texels beyond the image are black, so
                // the read is the clamped read of the image padded with a
                // black frame.
                const double fx = at.x * input.width - 0.5, fy = at.y * input.height - 0.5;
                const double x0 = std::floor(fx), y0 = std::floor(fy);
                const double ax = fx - x0, ay = fy - y0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                    {
                        const double tx = x0 + dx, ty = y0 + dy;
                        if (tx < 0 || ty < 0 || tx >= input.width || ty >= input.height)
                            continue;
                        const double w = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
                        const Texel t = input.At(uint32_t(tx), uint32_t(ty));
                        for (int c = 0; c < 4; ++c)
                            sum[c] += float(w * t[c]);
                    }
            }
            for (float& c : sum)
                c /= 50.0f;
            out.Set(x, y, sum);
        }
    return out;
}

TEST(BlurPostProcessTest, IterationsAreTheIntegerPartOfPositiveValuesUpTo10000)
{
    const struct
    {
        float asked;
        int32_t run;
    } cases[] = {{0.9f, 0},     {1.9f, 1},       {1.0f, 1},
                 {0.0f, 0},     {-3.0f, 0},      {20000.0f, 10000},
                 {9999.5f, 9999}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(BlurPostProcessNode::IterationCount(c.asked), c.run) << c.asked;
    EXPECT_STREQ(DirectionalBlurNode::TechniqueFor(false, false), "BlurConstant");
    EXPECT_STREQ(DirectionalBlurNode::TechniqueFor(true, false), "BlurVariableLength");
    EXPECT_STREQ(DirectionalBlurNode::TechniqueFor(false, true), "BlurVariableAngle");
    EXPECT_STREQ(DirectionalBlurNode::TechniqueFor(true, true), "BlurVariableLengthAngle");
}

TEST(BlurPostProcessTest, EnvelopesAndInputsComeInTheirOrder)
{
    BlurPostProcessNode blur;
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(blur.GetEnvelopes(envelopes, 8), 3);
    EXPECT_EQ(envelopes[0], &blur.m_active);
    EXPECT_EQ(envelopes[2], &blur.m_iterations);
    EXPECT_FLOAT_EQ(blur.m_iterations.m_currentValue, 1.0f);

    DirectionalBlurNode directional;
    ASSERT_EQ(directional.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[2], &directional.m_blurLength);
    EXPECT_EQ(envelopes[3], &directional.m_angle);
    EXPECT_FLOAT_EQ(directional.m_blurLength.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(directional.m_angle.m_currentValue, 0.0f);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(directional.GetInputs(inputs, 8), 2);
    EXPECT_EQ(inputs[0], &directional.m_blurLengthImage);
    EXPECT_EQ(inputs[1], &directional.m_angleImage);
}

class BlurDirectionalBlurGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_blur.reset();
        m_directional.reset();
        m_source.reset();
        m_sourceTexture.Reset();
        m_counting.Reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_blur = std::make_unique<BlurPostProcessNode>();
        m_blur->m_blendModeColour = kBlendSolid;
        m_blur->m_blendModeAlpha = kBlendSolid;
        m_directional = std::make_unique<DirectionalBlurNode>();
        m_directional->m_blendModeColour = kBlendSolid;
        m_directional->m_blendModeAlpha = kBlendSolid;
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "only the layer's image stays locked";
        return ReadLayer();
    }

    BaseShader* Counting()
    {
        if (!m_counting)
        {
            m_counting = Core::MakeRefAdopted(new BaseShader());
            ShaderInclude includes;
            const std::string source = kCountingEffect;
            EXPECT_TRUE(
                m_counting->CreateFromMemory("BlurCounting.fx", source.data(), source.size(), &includes, nullptr, 0))
                << m_counting->GetLastError();
        }
        return m_counting.Get();
    }

    // An image source of one texture, linked to `input`.
    void Link(ImageNodeInput& input, const Image& image)
    {
        m_sourceTexture = MakeTexture(image);
        m_source = std::make_unique<Live<ColourTextureRampNode>>();
        m_source->m_colourImage = m_sourceTexture.Get();
        input.AddNode(m_source.get());
    }

    std::unique_ptr<BlurPostProcessNode> m_blur;
    std::unique_ptr<DirectionalBlurNode> m_directional;
    std::unique_ptr<Live<ColourTextureRampNode>> m_source;
    Core::Ref<D3D11::Texture> m_sourceTexture;
    Core::Ref<BaseShader> m_counting;
};

// Texels beyond the image count as black: the outer rows and columns keep
// 11/16, the next ones 15/16, the corner (11/16)².
TEST_F(BlurDirectionalBlurGLTest, OneBlurOfWhiteDarkensTheTwoOuterRowsAndColumns)
{
    if (NoDevice())
        GTEST_SKIP();
    const auto weight = [](uint32_t i) {
        const uint32_t fromEdge = std::min(i, 15u - i);
        return fromEdge == 0 ? 11.0f / 16.0f : fromEdge == 1 ? 15.0f / 16.0f : 1.0f;
    };
    Image want(16, 16, kBlack);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const float v = weight(x) * weight(y);
            want.Set(x, y, {v, v, v, v});
        }
    const Image got = Run(*m_blur, Image(16, 16, kWhite));
    ExpectImagesNear(got, want, 1e-6f);
    EXPECT_FLOAT_EQ(got.At(0, 0)[0], 121.0f / 256.0f);
}

// "Blend" at one half mixes the smoothed image halfway over the input.
TEST_F(BlurDirectionalBlurGLTest, TheBlendStepCombinesTheSmoothedImageWithTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_blur->m_blendModeColour = kBlendBlend;
    m_blur->m_blendAmount.m_currentValue = 0.5f;
    const Image got = Run(*m_blur, Image(16, 16, kWhite));
    EXPECT_NEAR(got.At(8, 0)[0], 0.5f + 0.5f * 11.0f / 16.0f, 1e-6f);
    EXPECT_NEAR(got.At(8, 8)[1], 1.0f, 1e-6f);
    // Alpha takes "Solid" at half the amount.
    EXPECT_NEAR(got.At(8, 8)[3], 0.5f, 1e-6f);
}

TEST_F(BlurDirectionalBlurGLTest, TheCountingEffectSeesTheIntegerPartOfTheIterationsUpTo10000)
{
    if (NoDevice())
        GTEST_SKIP();
    m_blur->m_shader = Counting();
    const struct
    {
        float asked;
        float run;
    } cases[] = {{1.9f, 1.0f}, {3.0f, 3.0f}, {20000.0f, 10000.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        m_blur->m_iterations.m_currentValue = c.asked;
        const Image got = Run(*m_blur, Image(1, 1, kBlack));
        EXPECT_EQ(got.At(0, 0)[0], c.run);
    }
    for (float asked : {0.9f, 0.0f, -1.0f})
    {
        SCOPED_TRACE(asked);
        m_blur->m_iterations.m_currentValue = asked;
        FillLayer(Image(1, 1, kBlack));
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_blur->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before) << "no iteration, no new image";
        EXPECT_EQ(ReadLayer().At(0, 0)[0], 0.0f);
    }
    m_blur->m_shader = nullptr;
}

TEST_F(BlurDirectionalBlurGLTest, InactiveBlursLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Pattern(8, 8);
    BasePostProcessNode* const nodes[] = {m_blur.get(), m_directional.get()};
    for (BasePostProcessNode* node : nodes)
    {
        node->m_active.m_currentValue = 0.0999f;
        ExpectImagesNear(Run(*node, input), input, 0.0f);
        node->m_active.m_currentValue = 1.0f;
        node->m_enabled = false;
        ExpectImagesNear(Run(*node, input), input, 0.0f);
        node->m_enabled = true;
    }
}

// All 50 samples fall on the pixel itself.
TEST_F(BlurDirectionalBlurGLTest, ADirectionalBlurOfLengthZeroReturnsEachPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    m_directional->m_blurLength.m_currentValue = 0.0f;
    m_directional->m_angle.m_currentValue = 37.0f;
    const Image input = Pattern(16, 8);
    ExpectImagesNear(Run(*m_directional, input), input, 1e-6f);
}

// The samples run from the pixel down the image (v grows downwards): a lone
// white pixel lights the pixels above it whose line reaches it, nothing
// below it and nothing beside it.
TEST_F(BlurDirectionalBlurGLTest, AngleNinetyReachesDownTheImageOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    Image input(16, 16, kBlack);
    input.Set(8, 8, kWhite);
    m_directional->m_angle.m_currentValue = 90.0f;
    m_directional->m_blurLength.m_currentValue = 0.25f;
    const Image got = Run(*m_directional, input);
    const Image want = DirectionalReference(input, [](uint32_t, uint32_t, double& length, double& theta) {
        length = 0.25;
        theta = 90.0 * 0.017453293;
    });
    ExpectImagesNear(got, want, 2e-3f);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            const bool reaches = x == 8 && y <= 8 && y >= 4;
            EXPECT_EQ(got.At(x, y)[0] > 0.0f, reaches) << x << ", " << y;
        }
}

// Samples beyond the right edge are black, so the pixels near it darken.
TEST_F(BlurDirectionalBlurGLTest, AConstantLineMatchesTheReferenceAndDarkensAtTheEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    m_directional->m_blurLength.m_currentValue = 0.5f;
    const Image got = Run(*m_directional, Image(16, 4, kWhite));
    const Image want = DirectionalReference(Image(16, 4, kWhite), [](uint32_t, uint32_t, double& length,
                                                                      double& theta) {
        length = 0.5;
        theta = 0.0;
    });
    ExpectImagesNear(got, want, 2e-3f);
    EXPECT_NEAR(got.At(0, 1)[0], 1.0f, 1e-5f);
    EXPECT_LT(got.At(15, 1)[0], 0.1f);
}

// Where the length image's red is 0 the line has no length: the left half
// stays sharp while the right half blurs.
TEST_F(BlurDirectionalBlurGLTest, ALengthImageOfRedZeroLeavesItsRegionSharp)
{
    if (NoDevice())
        GTEST_SKIP();
    Image lengths(16, 8, kBlack);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 8; x < 16; ++x)
            lengths.Set(x, y, {1, 0, 0, 1});
    Link(m_directional->m_blurLengthImage, lengths);
    m_directional->m_blurLength.m_currentValue = 0.25f;
    const Image input = Pattern(16, 8);
    const Image got = Run(*m_directional, input);
    const Image want = DirectionalReference(input, [&](uint32_t x, uint32_t y, double& length, double& theta) {
        length = 0.25 * lengths.At(x, y)[0];
        theta = 0.0;
    });
    ExpectImagesNear(got, want, 2e-3f);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_TRUE(StylisationTesting::TexelsNear(got.At(x, y), input.At(x, y), 1e-6f)) << x << ", " << y;
}

// The angle image's red adds radians: a quarter turn on a zero angle blurs
// down the image like an angle of 90.
TEST_F(BlurDirectionalBlurGLTest, AnAngleImageAddsItsRedInRadians)
{
    if (NoDevice())
        GTEST_SKIP();
    const float quarterTurn = 90.0f * DirectionalBlurNode::kDegreesToRadians;
    Link(m_directional->m_angleImage, Image(16, 16, {quarterTurn, 0, 0, 1}));
    m_directional->m_blurLength.m_currentValue = 0.25f;
    const Image input = Pattern(16, 16);
    const Image got = Run(*m_directional, input);
    m_directional->m_angleImage.ClearNodes();
    m_directional->m_angle.m_currentValue = 90.0f;
    ExpectImagesNear(got, Run(*m_directional, input), 2e-3f);
}

// A linked source that is switched off or outside its time counts as none.
TEST_F(BlurDirectionalBlurGLTest, AnInactiveLinkedImageCountsAsNone)
{
    if (NoDevice())
        GTEST_SKIP();
    m_directional->m_blurLength.m_currentValue = 0.25f;
    const Image input = Pattern(16, 8);
    const Image constant = Run(*m_directional, input);
    Link(m_directional->m_blurLengthImage, Image(16, 8, kBlack));
    ExpectImagesNear(Run(*m_directional, input), input, 1e-6f);
    m_source->m_enabled = false;
    ExpectImagesNear(Run(*m_directional, input), constant, 0.0f);
    m_source->m_enabled = true;
    // Hundredths of a second: a window far after the frame's time.
    m_source->SetStartTime(int32_t(m_ctx.m_sceneTime * 100.0f) + 100000);
    m_source->SetEndTime(int32_t(m_ctx.m_sceneTime * 100.0f) + 200000);
    ExpectImagesNear(Run(*m_directional, input), constant, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd::BlurDirectionalBlurGLTests
