#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Which neighbour an empty pixel of the flood fill takes its colour from
// when several are filled: left, then right, then up, then down; a
// neighbour outside the image counts as empty.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFloodRed = 0xFF0000FFu;  // opaque red as RGBA8 reads back
constexpr uint32_t kFloodBlue = 0xFFFF0000u; // opaque blue

class VisionFloodOrderGLTest : public VisionUtilsGLTest
{
protected:
    VisionFloodOrderGLTest() : VisionUtilsGLTest(true) {}
    D3D11::Texture* Image8(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // The fill of the seeds after the passes, row by row.
    std::vector<uint32_t> Fill(uint32_t width, uint32_t height, const std::vector<uint32_t>& seeds, uint32_t passes)
    {
        D3D11::Texture* input = Image8(width, height, seeds);
        D3D11::Texture* noEdges = Image8(width, height, std::vector<uint32_t>(size_t(width) * height, 0xFF000000u));
        D3D11::RenderTarget* fill = m_utils->FloodFill(input, noEdges, passes, m_ctx, 0.5f);
        std::vector<uint32_t> texels;
        EXPECT_NE(fill, nullptr);
        if (!fill)
            return texels;
        const std::vector<uint8_t> bytes = Read(*fill->m_texture);
        texels.resize(size_t(width) * height);
        EXPECT_EQ(bytes.size(), texels.size() * 4);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        m_renderDevice->m_renderTargetCache->UnlockRenderTarget(fill);
        return texels;
    }
};

TEST_F(VisionFloodOrderGLTest, AnEmptyPixelTakesLeftThenRightThenUpThenDown)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t R = kFloodRed, B = kFloodBlue, O = 0u;
    struct Case
    {
        const char* name;
        uint32_t width, height, passes;
        std::vector<uint32_t> seeds, expected;
    };
    const Case cases[] = {
        // The middle pixel is reached from both sides in the second pass.
        {"left before right", 5, 1, 2, {R, O, O, O, B}, {R, R, R, B, B}},
        {"up before down", 1, 5, 2, {R, O, O, O, B}, {R, R, R, B, B}},
        // The bottom right pixel has red to its left and blue above it; the
        // top left pixel has blue to its right and red below it; neither
        // has a neighbour on the image's outer sides.
        {"left before up, right before down", 2, 2, 1, {O, B, R, O}, {B, B, R, R}},
        {"nothing past one pass", 4, 1, 1, {R, O, O, O}, {R, R, O, O}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fill(c.width, c.height, c.seeds, c.passes), c.expected);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
