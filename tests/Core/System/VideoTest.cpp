/*
 * Builds a Video through stub overrides that return nothing and checks the values its public
 * fields hold straight after construction.
 */
#include "Core/System/Video.h"

#include <gtest/gtest.h>

namespace Halvenmark::Core {
namespace {

class BlankVideo : public Video
{
public:
    bool SetFrame(float, float, float, bool) override { return false; }
    const void* GetFrameData(int32_t) override { return nullptr; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
};

TEST(VideoTest, NewMovieHasNoFramesNoSizeNoRateAndNoCurrentFrame)
{
    BlankVideo video;
    EXPECT_EQ(video.m_numFrames, 0);
    EXPECT_EQ(video.m_width, 0);
    EXPECT_EQ(video.m_height, 0);
    EXPECT_EQ(video.m_frameRate, 0.0f);
    // Minus one marks that no frame is current yet, since 0 would already name the first frame.
    EXPECT_EQ(video.m_currentFrame, -1);
}

} // namespace
} // namespace Halvenmark::Core
