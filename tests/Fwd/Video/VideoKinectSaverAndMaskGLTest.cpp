#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/DepthChainGLTest.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Video/VideoKinectSaverNode.h"
#include "Fwd/Video/VideoKinectSurfaceMaskNode.h"

// The depth-camera saver's read-back copies and the surface mask on the
// software rasteriser.

namespace Halvenmark::Fwd::Test {
namespace {

class VideoKinectSaverGLTest : public DepthChainGLTest
{
};

// Each step runs the saver on a colour and a depth image; a read-back is
// made again exactly when its own image's size or format changed, and
// holds that image afterwards.
TEST_F(VideoKinectSaverGLTest, ReadBacksFollowTheirOwnImagesSizeAndFormat)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Step
    {
        const char* name;
        uint32_t colourWidth, colourHeight;
        Format colourFormat;
        uint32_t depthWidth;
        bool colourRemade, depthRemade;
    };
    const Step steps[] = {
        {"first frame", 4, 2, Format::R8G8B8A8_Unorm, 4, true, true},
        {"same images", 4, 2, Format::R8G8B8A8_Unorm, 4, false, false},
        {"colour resolution", 8, 3, Format::R8G8B8A8_Unorm, 4, true, false},
        {"colour format", 8, 3, Format::R16G16B16A16_Float, 4, true, false},
        {"depth resolution", 8, 3, Format::R16G16B16A16_Float, 6, false, true},
    };
    auto& saver = Make<VideoKinectSaverNode>();
    float value = 0.0f;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        value += 0.125f;
        D3D11::RenderTarget* colour = Flat(s.colourWidth, s.colourHeight, s.colourFormat, value, 0.5f, 0.25f, 1.0f);
        D3D11::RenderTarget* depth = Flat(s.depthWidth, 2, Format::R32_Float, value);
        D3D11::Texture* colourBefore = saver.m_colourReadBack.Get();
        D3D11::Texture* depthBefore = saver.m_depthReadBack.Get();
        // Held so that a texture made again cannot reuse the old address.
        const Core::Ref<D3D11::Texture> keepColour = saver.m_colourReadBack;
        const Core::Ref<D3D11::Texture> keepDepth = saver.m_depthReadBack;
        D3D11::RenderTarget* outColour = nullptr;
        D3D11::RenderTarget* outSecondary = nullptr;
        saver.ProcessInputs(m_ctx, outColour, outSecondary, colour, depth);
        // Nothing of its own: the chain's images pass on.
        EXPECT_EQ(outColour, nullptr);
        EXPECT_EQ(outSecondary, nullptr);
        ASSERT_NE(saver.m_colourReadBack.Get(), nullptr);
        ASSERT_NE(saver.m_depthReadBack.Get(), nullptr);
        EXPECT_EQ(saver.m_colourReadBack.Get() != colourBefore, s.colourRemade);
        EXPECT_EQ(saver.m_depthReadBack.Get() != depthBefore, s.depthRemade);
        EXPECT_EQ(saver.m_colourReadBack->m_desc.format, s.colourFormat);
        EXPECT_EQ(saver.m_colourReadBack->m_desc.width, s.colourWidth);
        EXPECT_EQ(saver.m_depthReadBack->m_desc.width, s.depthWidth);
        EXPECT_EQ(Read(*saver.m_colourReadBack), Read(*colour->m_texture));
        EXPECT_EQ(Read(*saver.m_depthReadBack), Read(*depth->m_texture));
    }
}

TEST_F(VideoKinectSaverGLTest, WithoutASecondaryImageNothingIsCopied)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& saver = Make<VideoKinectSaverNode>();
    D3D11::RenderTarget* colour = Flat(4, 2, Format::R8G8B8A8_Unorm, 1.0f);
    D3D11::RenderTarget* outColour = nullptr;
    D3D11::RenderTarget* outSecondary = nullptr;
    saver.ProcessInputs(m_ctx, outColour, outSecondary, colour, nullptr);
    EXPECT_EQ(saver.m_colourReadBack.Get(), nullptr);
    EXPECT_EQ(saver.m_depthReadBack.Get(), nullptr);
    EXPECT_EQ(outColour, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::Test

namespace Halvenmark::Fwd::Test {
namespace {

// The surface mask over a flat depth of 0.5 facing the camera.
class VideoKinectSurfaceMaskGLTest : public DepthChainGLTest
{
protected:
    // Runs the mask once; answers its colour (locked, the caller gives it
    // back) and checks that it hands on no secondary image.
    D3D11::RenderTarget* Mask(VideoKinectSurfaceMaskNode& mask, bool withDepth = true)
    {
        D3D11::RenderTarget* colour = Flat(8, 4, Format::R16G16B16A16_Float, 0.25f, 0.5f, 0.75f, 1.0f);
        D3D11::RenderTarget* depth = withDepth ? Flat(8, 4, Format::R32_Float, 0.5f) : nullptr;
        D3D11::RenderTarget* outColour = nullptr;
        D3D11::RenderTarget* outSecondary = nullptr;
        mask.ProcessInputs(m_ctx, outColour, outSecondary, colour, depth);
        EXPECT_EQ(outSecondary, nullptr);
        return outColour;
    }
    static Core::Matrix StoredMatrix(VisionProcessingUtils& utils)
    {
        // The effect keeps matrices column by column: transposed back here.
        const Core::Matrix stored = BoundValue<Core::Matrix>(utils, "VIDEOTRANSFORM");
        Core::Matrix bound;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                bound.m[r][c] = stored.m[c][r];
        return bound;
    }
};

TEST_F(VideoKinectSurfaceMaskGLTest, ListsTheBoundingBoxFirstAndItsThreeEnvelopes)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& mask = Make<VideoKinectSurfaceMaskNode>();
    const std::vector<std::string> inputs = InputNames(mask);
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(inputs.begin(), inputs.begin() + 3),
              (std::vector<std::string>{"Bounding Box", "Effect Mask", "Alpha Image"}));
    EXPECT_EQ(EnvelopeNames(mask), (std::vector<std::string>{"Image Width", "Image Height", "Surface Heading",
                                                               "Surface Pitch", "Falloff"}));
    EXPECT_EQ(mask.m_falloff.m_currentValue, 1.0f);
    // Any kind of node may give the box.
    EXPECT_TRUE(mask.m_boundingBoxInput.AllowsNodeType(211));
}

TEST_F(VideoKinectSurfaceMaskGLTest, FalloffBecomesTheResultScaleKeptFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float falloff, scale;
    } cases[] = {{0.0f, 100.0f}, {-3.0f, 100.0f}, {0.005f, 100.0f}, {0.5f, 2.0f}, {1.0f, 1.0f}, {2.0f, 0.5f}};
    auto& mask = Make<VideoKinectSurfaceMaskNode>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.falloff);
        mask.m_falloff.m_currentValue = c.falloff;
        D3D11::RenderTarget* colour = Mask(mask);
        ASSERT_NE(colour, nullptr);
        EXPECT_FLOAT_EQ(BoundValue<float>(mask.m_visionUtils, "RESULTSCALE"), c.scale);
        GiveBack(colour);
    }
}

// Heading and pitch 0 face the camera along z; other angles turn the unit
// z axis and keep it a unit vector.
TEST_F(VideoKinectSurfaceMaskGLTest, HeadingAndPitchTurnTheUnitZAxis)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float heading, pitch;
        Core::Vector3 direction;
    } cases[] = {
        {0.0f, 0.0f, Core::Vector3(0.0f, 0.0f, 1.0f)},
        {90.0f, 0.0f, Core::Vector3(1.0f, 0.0f, 0.0f)},
        {0.0f, 90.0f, Core::Vector3(0.0f, -1.0f, 0.0f)},
        {180.0f, 0.0f, Core::Vector3(0.0f, 0.0f, -1.0f)},
    };
    auto& mask = Make<VideoKinectSurfaceMaskNode>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.heading << ", " << c.pitch);
        const Core::Vector3 d = VideoKinectSurfaceMaskNode::SurfaceDirection(c.heading, c.pitch);
        EXPECT_NEAR(d.x, c.direction.x, 1e-6f);
        EXPECT_NEAR(d.y, c.direction.y, 1e-6f);
        EXPECT_NEAR(d.z, c.direction.z, 1e-6f);
        mask.m_surfaceHeading.m_currentValue = c.heading;
        mask.m_surfacePitch.m_currentValue = c.pitch;
        D3D11::RenderTarget* colour = Mask(mask);
        ASSERT_NE(colour, nullptr);
        const auto bound = BoundValue<std::array<float, 3>>(mask.m_visionUtils, "SURFACEDIR");
        EXPECT_NEAR(bound[0], c.direction.x, 1e-6f);
        EXPECT_NEAR(bound[1], c.direction.y, 1e-6f);
        EXPECT_NEAR(bound[2], c.direction.z, 1e-6f);
        GiveBack(colour);
    }
}

// Without a link the box is 1000 on every axis: the flat surface inside it
// facing the camera keeps the colour opaque, of the colour's size and
// format. A linked node's world matrix takes its place.
TEST_F(VideoKinectSurfaceMaskGLTest, TheBoxIsAThousandWideUnlessANodeGivesIt)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& mask = Make<VideoKinectSurfaceMaskNode>();
    D3D11::RenderTarget* colour = Mask(mask);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->m_desc.format, Format::R16G16B16A16_Float);
    EXPECT_EQ(colour->m_desc.width, 8u);
    Core::Matrix bound = StoredMatrix(mask.m_visionUtils);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(bound.m[r][c], r != c ? 0.0f : r == 3 ? 1.0f : 0.001f) << r << ", " << c;
    const auto inverseSize = BoundValue<std::array<float, 2>>(mask.m_visionUtils, "INVTEXTURESIZE");
    EXPECT_FLOAT_EQ(inverseSize[0], 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(inverseSize[1], 1.0f / 4.0f);
    std::vector<uint8_t> texels = Read(*colour->m_texture);
    uint16_t alpha = 0;
    std::memcpy(&alpha, texels.data() + (2 * 8 + 3) * 8 + 6, 2);
    EXPECT_EQ(alpha, 0x3C00u) << "half-float 1";
    GiveBack(colour);

    // A box a tenth wide, moved 3 along x: the surface lies outside it.
    auto& box = Make<DepthChainShowingNode>();
    box.m_worldMatrix.SetIdentity();
    box.m_worldMatrix.m[0][0] = box.m_worldMatrix.m[1][1] = box.m_worldMatrix.m[2][2] = 0.1f;
    box.m_worldMatrix.m[3][0] = 3.0f;
    mask.m_boundingBoxInput.AddNode(&box);
    colour = Mask(mask);
    ASSERT_NE(colour, nullptr);
    bound = StoredMatrix(mask.m_visionUtils);
    EXPECT_FLOAT_EQ(bound.m[0][0], 10.0f);
    EXPECT_FLOAT_EQ(bound.m[3][0], -30.0f);
    texels = Read(*colour->m_texture);
    std::memcpy(&alpha, texels.data() + (2 * 8 + 3) * 8 + 6, 2);
    EXPECT_EQ(alpha, 0u);
    GiveBack(colour);
}

TEST_F(VideoKinectSurfaceMaskGLTest, WithoutADepthImageNothingIsProduced)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& mask = Make<VideoKinectSurfaceMaskNode>();
    const int32_t locked = LockedTargets();
    EXPECT_EQ(Mask(mask, false), nullptr);
    EXPECT_EQ(LockedTargets(), locked + 1) << "only the test's own colour";
}

} // namespace
} // namespace Halvenmark::Fwd::Test
