/*
 * Renders node thumbnails into a 100 x 100 target and checks pixels read back from it. The fixture
 * supplies a 2:1 red texture, the target and the pixel checks. A test puts the texture on the
 * engine node or leaves it out, binds the target, calls DrawThumbnail and reads the target back,
 * in that order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/Texture.h"
#include "FwdFX/Geometry/FwdImage2DNode.h"
#include "FwdFX/Geometry/FwdImagePlaneNode.h"

// The image wrappers' thumbnails: the image the engine node shows,
// letter-boxed on a dark fill, and nothing without one.

namespace Halvenmark::FwdFX {
namespace {

using Platform::Gpu::Format;

class ImageNodeThumbnailGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    // A 200 x 100 red texture.
    Core::Ref<D3D11::Texture> WideRed()
    {
        std::vector<uint8_t> pixels(200 * 100 * 4, 0);
        // Sets red and alpha in each four-byte pixel; green and blue stay 0.
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = pixels[i + 3] = 255;
        Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(200, 100, 1, Format::R8G8B8A8_Unorm, false, pixels.data(), 200 * 4));
        return texture;
    }
    void BindThumbnailTarget()
    {
        BindTarget(100, 100);
        m_renderDevice->GetDrawContext()->SetScreenRect(0, 0, 100, 100);
    }
    // Rows 25 to 74 red, the rows above and below the fill of 0.1.
    void ExpectLetterboxed()
    {
        ReadTarget();
        // A 200 x 100 image fits 100 x 100 at half size, as 100 x 50, which leaves 25 rows above
        // and below. The fill of 0.1 is 25.5 of 255, so the tolerance takes 25 as well as 26.
        for (uint32_t y : {0u, 24u, 75u, 99u})
            EXPECT_NEAR(Channel(50, y, 0), 26, 1) << y;
        for (uint32_t y : {25u, 50u, 74u})
            EXPECT_EQ(Channel(50, y, 0), 255) << y;
    }
};

TEST_F(ImageNodeThumbnailGLTest, PlaneAndImage2DShowTheirImageLetterboxed)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> wide = WideRed();
    Core::Ref<FwdImagePlaneNode> plane = Core::MakeRefAdopted(new FwdImagePlaneNode());
    // Set directly on the engine node, so the test needs no document or image resource.
    plane->GetNode().m_defaultTexture = wide.Get();
    BindThumbnailTarget();
    plane->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ExpectLetterboxed();

    Core::Ref<FwdImage2DNode> image = Core::MakeRefAdopted(new FwdImage2DNode());
    image->GetNode().m_defaultTexture = wide.Get();
    BindThumbnailTarget();
    image->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ExpectLetterboxed();
}

TEST_F(ImageNodeThumbnailGLTest, WithoutAnImageNothingIsDrawn)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdImagePlaneNode> plane = Core::MakeRefAdopted(new FwdImagePlaneNode());
    Core::Ref<FwdImage2DNode> image = Core::MakeRefAdopted(new FwdImage2DNode());
    BindThumbnailTarget();
    plane->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    image->DrawThumbnail(FXBase::Rect{0, 0, 100, 100});
    ReadTarget();
    // Both nodes drew into the same target, so a lit pixel from either one fails here. Even the
    // dark fill must be missing.
    EXPECT_EQ(LitCount(), 0u);
    EXPECT_EQ(Channel(50, 50, 1), 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
