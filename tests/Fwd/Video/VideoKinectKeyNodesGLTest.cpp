#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/VideoKinectColourKeyNode.h"
#include "Fwd/Video/VideoKinectLuminanceDepthNode.h"
#include "Fwd/Video/DepthChainGLTest.h"

// The depth keys over flat images on the software rasteriser: which depth
// each reads, what reaches the effect, what comes out.

namespace Halvenmark::Fwd::Test {
namespace {

// The depth scale of the keys' planes: (x 32000 + 3200) / 32768.
float KeyLimit(float plane)
{
    return (plane * 32000.0f + 3200.0f) / 32768.0f;
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

class VideoKinectKeyNodesGLTest : public DepthChainGLTest
{
};

TEST_F(VideoKinectKeyNodesGLTest, ColourKeyListsItsInputsAndAsksTheirNodesForOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& key = Make<VideoKinectColourKeyNode>();
    const std::vector<std::string> inputs = InputNames(key);
    ASSERT_GE(inputs.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(inputs.begin(), inputs.begin() + 5),
              (std::vector<std::string>{"Depth Source", "Depth Edges", "Colour Edges", "Effect Mask", "Alpha Image"}));
    EXPECT_EQ(EnvelopeNames(key),
              (std::vector<std::string>{"Image Width", "Image Height", "Near Plane", "Far Plane", "Falloff"}));

    DepthChainShowingNode* linked[3] = {&Make<DepthChainShowingNode>(), &Make<DepthChainShowingNode>(),
                                        &Make<DepthChainShowingNode>()};
    key.m_depthSourceInput.AddNode(linked[0]);
    key.m_depthEdgesInput.AddNode(linked[1]);
    key.m_colourEdgesInput.AddNode(linked[2]);
    key.SubmitRenderJobs(m_ctx, m_manager.get());
    for (DepthChainShowingNode* node : linked)
        EXPECT_EQ(node->m_outputNeeded, 1);
    // The scene runs the chains of the nodes it reads first.
    Scenegraph::BaseNode* read[4] = {};
    ASSERT_EQ(key.GetVideoProcessingInputs(read, 4), 2);
    EXPECT_EQ(read[0], linked[0]);
    EXPECT_EQ(read[1], linked[2]);
}

// The planes reach the effect; "Falloff" does not. With use-alpha the key is
// not grown and the depth key holds the depth clamped to the planes, so the
// value read back tells which depth was keyed.
TEST_F(VideoKinectKeyNodesGLTest, ColourKeyBindsThePlanesButNotTheFalloff)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& key = Make<VideoKinectColourKeyNode>();
    key.m_nearPlane.m_currentValue = 0.25f;
    key.m_farPlane.m_currentValue = 0.75f;
    key.m_falloff.m_currentValue = 7.0f;
    key.m_useAlpha = 1;
    BaseShader* shader = key.m_visionUtils.GetShader();
    ASSERT_NE(shader, nullptr);
    shader->SetParam("RESULTSCALE", 123.0f);

    D3D11::RenderTarget* colour = Flat(4, 2, Format::R8G8B8A8_Unorm, 1.0f, 0.0f, 0.0f, 1.0f);
    D3D11::RenderTarget* depth = Flat(4, 2, Format::R32_Float, 0.1f);
    D3D11::RenderTarget* outColour = nullptr;
    D3D11::RenderTarget* outSecondary = nullptr;
    key.ProcessInputs(m_ctx, outColour, outSecondary, colour, depth);
    ASSERT_NE(outColour, nullptr);
    ASSERT_NE(outSecondary, nullptr);
    EXPECT_FLOAT_EQ(BoundValue<float>(key.m_visionUtils, "THRESHOLD"), 0.25f);
    EXPECT_FLOAT_EQ(BoundValue<float>(key.m_visionUtils, "EDGETHRESHOLD"), 0.75f);
    EXPECT_FLOAT_EQ(BoundValue<float>(key.m_visionUtils, "RESULTSCALE"), 123.0f);
    EXPECT_EQ(BoundValue<int32_t>(key.m_visionUtils, "USEALPHACHANNEL"), 1);
    EXPECT_EQ(outSecondary->m_desc.format, Format::R32_Float);
    EXPECT_NEAR(FloatOf(outSecondary, 3, 1), KeyLimit(0.25f), 1e-5f);
    EXPECT_EQ(TexelOf(outColour, 2, 1), 0xFF0000FFu);
    GiveBack(outColour);
    GiveBack(outSecondary);
}

// Mode 1 writes the key as a mask: white where the depth lies between the
// planes (0.5), black where it does not (0.05).
TEST_F(VideoKinectKeyNodesGLTest, ColourKeyTakesTheLinkedDepthElseTheChainsInProcessInputsAndOnlyTheLinkInProcess)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool viaProcess;
        float chainDepth;   // below 0: no chain secondary
        float linkOutput;    // kNoLink, kLinkWithoutImage, or the link's output depth
        float linkSecondary; // below 0: the link has no secondary copy
        uint32_t expected;   // 0: nothing keyed
    };
    constexpr float kNoLink = -1.0f;
    constexpr float kLinkWithoutImage = -2.0f;
    const Case cases[] = {
        {"chain depth inside", false, 0.5f, kNoLink, -1.0f, kWhite},
        {"chain depth outside", false, 0.05f, kNoLink, -1.0f, kBlack},
        {"link's secondary wins", false, 0.5f, 0.5f, 0.05f, kBlack},
        {"link's output without secondary", false, 0.5f, 0.05f, -1.0f, kBlack},
        {"link without an image keeps the chain's", false, 0.5f, kLinkWithoutImage, -1.0f, kWhite},
        {"Process without a link keys nothing", true, 0.5f, kNoLink, -1.0f, 0},
        {"Process reads the link's output only", true, 0.5f, 0.05f, 0.5f, kBlack},
        {"Process with the link's output inside", true, 0.05f, 0.5f, 0.05f, kWhite},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& key = Make<VideoKinectColourKeyNode>();
        key.m_nearPlane.m_currentValue = 0.0f;
        key.m_farPlane.m_currentValue = 1.0f;
        key.m_mode = 1;
        if (c.linkOutput >= 0.0f)
            key.m_depthSourceInput.AddNode(&Showing(4, 2, c.linkOutput, c.linkSecondary));
        else if (c.linkOutput == kLinkWithoutImage)
            key.m_depthSourceInput.AddNode(&Make<DepthChainShowingNode>());
        D3D11::RenderTarget* colour = Flat(4, 2, Format::R8G8B8A8_Unorm, 0.2f, 0.4f, 0.6f, 1.0f);
        D3D11::RenderTarget* depth = c.chainDepth >= 0.0f ? Flat(4, 2, Format::R32_Float, c.chainDepth) : nullptr;
        const int32_t lockedBefore = LockedTargets();
        D3D11::RenderTarget* outColour = nullptr;
        D3D11::RenderTarget* outSecondary = nullptr;
        if (c.viaProcess)
            key.Process(m_ctx, outColour, colour);
        else
            key.ProcessInputs(m_ctx, outColour, outSecondary, colour, depth);
        if (c.expected == 0)
        {
            EXPECT_EQ(outColour, nullptr);
        }
        else
        {
            ASSERT_NE(outColour, nullptr);
            EXPECT_EQ(TexelOf(outColour, 1, 1), c.expected);
        }
        // The depth key is handed on by ProcessInputs and given back by
        // Process.
        EXPECT_EQ(outSecondary != nullptr, !c.viaProcess && c.expected != 0);
        EXPECT_EQ(LockedTargets(), lockedBefore + (outColour ? 1 : 0) + (outSecondary ? 1 : 0));
        GiveBack(outColour);
        GiveBack(outSecondary);
    }
}

TEST_F(VideoKinectKeyNodesGLTest, LuminanceDepthListsItsInputsAndEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& luminance = Make<VideoKinectLuminanceDepthNode>();
    const std::vector<std::string> inputs = InputNames(luminance);
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(inputs.begin(), inputs.begin() + 3),
              (std::vector<std::string>{"Depth Source", "Effect Mask", "Alpha Image"}));
    EXPECT_EQ(EnvelopeNames(luminance),
              (std::vector<std::string>{"Image Width", "Image Height", "Near Plane", "Far Plane", "Falloff"}));
    // An image input: it takes a video node, asks it for its output and
    // names it for the scene's ordering.
    auto& source = Make<DepthChainShowingNode>();
    EXPECT_TRUE(luminance.m_depthSourceInput.AllowsNodeType(source.GetNodeTypeId()));
    luminance.m_depthSourceInput.AddNode(&source);
    luminance.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(source.m_outputNeeded, 1);
    Scenegraph::BaseNode* read[4] = {};
    ASSERT_EQ(luminance.GetVideoProcessingInputs(read, 4), 1);
    EXPECT_EQ(read[0], &source);
}

// Planes 0 and 1 with "Falloff" 1: depth 0.5 is (0.5 - 0.0977) / 0.9766 of
// the way, 105 of 255; 0.05 lies before the near plane and is black.
TEST_F(VideoKinectKeyNodesGLTest, LuminanceDepthReadsTheLinkedDepthElseTheChainsAsAnRGBA8Image)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t grey = uint32_t(std::lround((0.5f - KeyLimit(0.0f)) / (KeyLimit(1.0f) - KeyLimit(0.0f)) * 255.0f));
    struct Case
    {
        const char* name;
        bool viaProcess;
        float chainDepth;
        float linkOutput;    // below 0: no link
        float linkSecondary; // below 0: no secondary copy
        uint32_t expected;   // the red of the result
    };
    const Case cases[] = {
        {"chain depth", false, 0.5f, -1.0f, -1.0f, grey},
        {"link's secondary wins", false, 0.5f, 0.5f, 0.05f, 0},
        {"link's output without secondary", false, 0.05f, 0.5f, -1.0f, grey},
        {"Process without a link reads no depth", true, 0.5f, -1.0f, -1.0f, 0},
        {"Process takes the link's secondary", true, 0.05f, 0.05f, 0.5f, grey},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& luminance = Make<VideoKinectLuminanceDepthNode>();
        luminance.m_nearPlane.m_currentValue = 0.0f;
        luminance.m_farPlane.m_currentValue = 1.0f;
        luminance.m_falloff.m_currentValue = 1.0f;
        if (c.linkOutput >= 0.0f)
            luminance.m_depthSourceInput.AddNode(&Showing(4, 2, c.linkOutput, c.linkSecondary));
        D3D11::RenderTarget* colour = Flat(4, 2, Format::R16G16B16A16_Float, 0.2f, 0.4f, 0.6f, 1.0f);
        D3D11::RenderTarget* depth = Flat(4, 2, Format::R32_Float, c.chainDepth);
        D3D11::RenderTarget* outColour = nullptr;
        D3D11::RenderTarget* outSecondary = nullptr;
        if (c.viaProcess)
            luminance.Process(m_ctx, outColour, colour);
        else
            luminance.ProcessInputs(m_ctx, outColour, outSecondary, colour, depth);
        ASSERT_NE(outColour, nullptr);
        EXPECT_EQ(outSecondary, nullptr);
        EXPECT_EQ(outColour->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(outColour->m_desc.width, 4u);
        const uint32_t texel = TexelOf(outColour, 3, 1);
        EXPECT_NEAR(double(texel & 0xFF), double(c.expected), 1.0);
        EXPECT_EQ(texel >> 24, 0xFFu);
        GiveBack(outColour);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::Test
