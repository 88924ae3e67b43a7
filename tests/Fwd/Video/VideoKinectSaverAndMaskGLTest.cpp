#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Video/DepthChainGLTest.h"
#include "Fwd/Video/VideoKinectSaverNode.h"

// The depth-camera saver's read-back copies on the software rasteriser.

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
