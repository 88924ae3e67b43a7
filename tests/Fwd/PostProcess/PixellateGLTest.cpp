/*
 * Draws small generated float images through a pixellate node and compares the pixels read back
 * with results worked out on the CPU. The fixture gives each test a fresh node with quantisation
 * off; a test changes settings on it, then Run uploads an image, renders it and copies the result
 * back. A test has to ask NoDevice() before it touches the node, because SetUp creates none in
 * that case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The pixellate effect on the software rasteriser: cells, quantisation and
// the CRT mask against values computed here.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::PixellateGLTests {
namespace {

using Platform::Gpu::Format;

// Floats per texel. It has to match the R32G32B32A32_Float target in Run, whose row pitch and
// read-back size are computed from it.
constexpr uint32_t kChannels = 4;

// RGBA floats on the CPU, row after row with no padding, so the texels can be uploaded and read
// back as one block.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> texels;

    // Repeats the four fill values over all texels. The width is widened to size_t before
    // multiplying, so the element count isn't computed in 32 bits.
    Image(uint32_t w, uint32_t h, std::array<float, 4> fill) : width(w), height(h), texels(size_t(w) * h * kChannels)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = fill[i % kChannels];
    }
    // Points at the red value; the other three channels follow it. At width 640, texel (2, 1)
    // starts at float (640 + 2) x 4 = 2568. The coordinates aren't checked.
    float* At(uint32_t x, uint32_t y) { return &texels[(size_t(y) * width + x) * kChannels]; }
    const float* At(uint32_t x, uint32_t y) const { return &texels[(size_t(y) * width + x) * kChannels]; }
};

class PixellateGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The base class has to run first, as its outcome decides this early return, which leaves
        // m_node null.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PixellatePostProcess>();
        // Eight rows of cells whatever the image height, so an 8-pixel-high image has one pixel a
        // cell.
        m_node->m_resolution.m_currentValue = 8.0f;
        m_node->m_quantisationSteps.m_currentValue = 32.0f;
        m_node->m_quantisationMode = PixellatePostProcess::kNoQuantisation;
    }
    void TearDown() override
    {
        // The context is null if no device came up. Clearing its state comes before the node's
        // release, so nothing of the node is still bound then, and both happen before the base
        // class tears down.
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        D3D11GLTest::TearDown();
    }

    // Failures are recorded with ADD_FAILURE and EXPECT, since gtest's ASSERT macros can't be used
    // in a function that returns a value. Without an input target, or with a read-back of the
    // wrong size, the caller gets an image of zeros.
    Image Run(const Image& image)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* input = cache.GetRenderTarget(image.width, image.height, Format::R32G32B32A32_Float, 1);
        Image out(image.width, image.height, {0.0f, 0.0f, 0.0f, 0.0f});
        if (!input)
        {
            ADD_FAILURE() << "no input target";
            return out;
        }
        // The sixth argument is the row pitch in bytes: 640 x 4 x 4 = 10240 for a 640-pixel row.
        m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, image.texels.data(),
                                     image.width * kChannels * sizeof(float), 0);
        // The engine binds the viewport size from the frame, whose size the
        // layer's image has.
        m_renderDevice->SetViewport(0, 0, image.width, image.height);
        // Render takes the slot by reference and replaces it with the target it drew to. The
        // separate input pointer makes that replacement visible to the check below.
        D3D11::RenderTarget* slot = input;
        m_node->Render(slot, m_ctx);
        EXPECT_NE(slot, input) << "the effect drew nothing";
        const std::vector<uint8_t> bytes = Read(*slot->m_texture);
        // The sizes must agree before the copy, or it would run past one of the two buffers.
        if (bytes.size() == out.texels.size() * sizeof(float))
            std::memcpy(out.texels.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        // Gives back whichever target the slot ends up holding; if nothing was drawn, that is the
        // input itself.
        cache.UnlockRenderTarget(slot);
        return out;
    }

    std::unique_ptr<PixellatePostProcess> m_node;
    RenderContext m_ctx;
};

TEST_F(PixellateGLTest, CellsShowTheColourAtTheirCentreAndTheLastColumnIsNarrower)
{
    if (NoDevice())
        GTEST_SKIP();
    // Every pixel its own colour: red and green name the column and row.
    Image image(640, 360, {0.0f, 0.0f, 0.25f, 0.5f});
    for (uint32_t y = 0; y < 360; ++y)
        for (uint32_t x = 0; x < 640; ++x)
        {
            // Multiples of 1/1024 are exact in a float and stay below 1 here. Neighbouring columns
            // differ by about 0.00098, so the tolerance of 1e-4 catches a sample taken one pixel
            // off.
            image.At(x, y)[0] = float(x) / 1024.0f;
            image.At(x, y)[1] = float(y) / 1024.0f;
        }
    // Eight rows of 45-pixel cells, 14 whole columns and a last one of 10.
    const Image out = Run(image);
    for (uint32_t y = 0; y < 360; y += 7)
        for (uint32_t x = 0; x < 640; x += 3)
        {
            // Pixel 22 is the middle of a 45-pixel cell: x = 100 lies in column 2 and shows pixel
            // 90 + 22 = 112. In the last column 630 + 22 = 652 is outside the image, so the edge
            // pixel 639 is expected.
            const uint32_t column = std::min(x / 45 * 45 + 22, 639u);
            // Needs no clamp, because 360 is exactly 8 x 45 and the last row samples 315 + 22 =
            // 337.
            const uint32_t row = y / 45 * 45 + 22;
            const float* p = out.At(x, y);
            ASSERT_NEAR(p[0], float(column) / 1024.0f, 1e-4f) << x << ", " << y;
            ASSERT_NEAR(p[1], float(row) / 1024.0f, 1e-4f) << x << ", " << y;
            ASSERT_NEAR(p[2], 0.25f, 1e-6f);
        }
}

TEST_F(PixellateGLTest, StepQuantisationFloorsToTheSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    // With the fixture's 32 steps, 0.99 x 32 = 31.68 is floored to 31, giving 0.96875. Multiples
    // of 1/32 are exact in a float, which suits the strict comparisons.
    m_node->m_quantisationMode = PixellatePostProcess::kStep;
    // 1.0 stays, 0.99 falls to 31/32, values above 1 count as 1.
    const Image out = Run(Image(8, 8, {1.0f, 0.99f, 3.0f, 1.0f}));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            ASSERT_FLOAT_EQ(out.At(x, y)[0], 1.0f);
            ASSERT_FLOAT_EQ(out.At(x, y)[1], 0.96875f);
            ASSERT_FLOAT_EQ(out.At(x, y)[2], 1.0f);
        }
}

TEST_F(PixellateGLTest, DitheredStepsAddTheCellsMatrixEntry)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_quantisationMode = PixellatePostProcess::kStepDither;
    m_node->m_quantisationSteps.m_currentValue = 4.0f;
    // One pixel a cell, so cell (x, y) takes the matrix entry (x, y) mod 8:
    // 0.3 x 4 + D / 64 reaches 2 from D = 52.
    m_node->m_resolution.m_currentValue = 16.0f;
    // Sixteen cells each way walk through the 8 by 8 matrix twice, so its wrap-around is covered
    // too.
    const Image out = Run(Image(16, 16, {0.3f, 0.3f, 0.3f, 1.0f}));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            // The table is read row by row: cell (9, 2) takes entry 2 x 8 + 1 = 17. With D = 51
            // the sum is 1.997 and floors to 1 of 4 steps, with D = 52 it is 2.0125 and floors to
            // 2.
            const uint8_t d = PixellatePostProcess::kDitherIndices[(y % 8) * 8 + x % 8];
            ASSERT_FLOAT_EQ(out.At(x, y)[0], d >= 52 ? 0.5f : 0.25f) << x << ", " << y << " D " << int(d);
        }
}

TEST_F(PixellateGLTest, CrtDotsDoubleTheChannelsUnderTheirMask)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_crtEmulation = 1;
    const uint32_t w = 160, h = 120;
    const float v = 0.4f;
    const Image out = Run(Image(w, h, {v, v, v, 0.75f}));
    // The dot count is fixed over the height and scaled by the aspect over the width: 400 x 160 /
    // 120 = 533.3. That is over three dots a pixel, so each pixel samples its dot at a different
    // phase.
    const float dotsX = 400.0f * float(w) / float(h), dotsY = 400.0f;
    const float edge = 1.69705629f * 400.0f / float(h);
    float brightest = 0.0f;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float u = (float(x) + 0.5f) / float(w), t = (float(y) + 0.5f) / float(h);
            // Horizontal shift of each channel's dots, in dot widths, so red, green and blue light
            // up at different places.
            const float q[3] = {0.0f, 0.6f, 1.2f};
            for (int c = 0; c < 3; ++c)
            {
                const float fx = u * dotsX + q[c] - std::floor(u * dotsX + q[c]);
                const float fy = t * dotsY - std::floor(t * dotsY);
                const float r = std::hypot(1.6f * fx - 0.5f, fy - 0.5f);
                // The mask falls linearly with the distance r and reaches 0 at r = 0.5. Here the
                // edge is about 5.66, so even a dot's centre gets only 1 - 5.16 / 5.66 = 0.088.
                const float m = 1.0f - std::clamp((r + edge - 0.5f) / edge, 0.0f, 1.0f);
                // Sub-dot phases make the last digits sensitive.
                ASSERT_NEAR(out.At(x, y)[c], 2.0f * m * v, 2e-3f) << x << ", " << y << " channel " << c;
                brightest = std::max(brightest, out.At(x, y)[c]);
            }
            // The input's alpha, through the engine's solid alpha mode.
            ASSERT_FLOAT_EQ(out.At(x, y)[3], 0.75f);
        }
    EXPECT_GT(brightest, 0.0f);
}

// Each mode and CRT setting draws with the effect's own pass for it; a mode
// without one takes the general pass, which reads the settings as
// parameters and leaves an unknown mode unquantised.
TEST_F(PixellateGLTest, SettingsPickTheirOwnPassAndTheGeneralPassAgrees)
{
    if (NoDevice())
        GTEST_SKIP();
    Image image(48, 24, {0.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            image.At(x, y)[0] = float(x) / 48.0f;
            image.At(x, y)[1] = float(y) / 24.0f;
            image.At(x, y)[2] = 0.37f;
        }
    for (int32_t crt : {0, 1})
    {
        m_node->m_crtEmulation = crt;
        m_node->m_quantisationMode = PixellatePostProcess::kNoQuantisation;
        // Drawn before the shader is looked at, and kept on the CPU, so the later draw can't
        // overwrite it.
        const Image own = Run(image);
        ASSERT_NE(m_node->m_shader, nullptr);
        BaseShader& shader = *m_node->m_shader;
        for (int32_t mode : {0, 1, 2})
        {
            m_node->m_quantisationMode = mode;
            const std::string name = "ApplyPixellate_" + std::to_string(mode) + "_" + std::to_string(crt);
            // Two failed lookups would compare equal below, so the technique has to be found
            // first.
            ASSERT_NE(shader.GetTechniqueByName(name.c_str()), nullptr) << name;
            EXPECT_EQ(m_node->FindTechnique(shader), shader.GetTechniqueByName(name.c_str()));
        }
        // Mode 3 has no technique of its own, which forces the general one. Its image has to match
        // the unquantised one drawn above.
        m_node->m_quantisationMode = 3;
        EXPECT_EQ(m_node->FindTechnique(shader), shader.GetTechniqueByName("ApplyPixellate"));
        const Image general = Run(image);
        for (size_t i = 0; i < own.texels.size(); ++i)
            ASSERT_NEAR(general.texels[i], own.texels[i], 1e-6f) << "crt " << crt << " value " << i;
    }
}

TEST_F(PixellateGLTest, ZeroResolutionAndStepsGiveAFiniteImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_resolution.m_currentValue = 0.0f;
    m_node->m_quantisationSteps.m_currentValue = 0.0f;
    for (int32_t mode : {PixellatePostProcess::kStep, PixellatePostProcess::kStepDither})
    {
        m_node->m_quantisationMode = mode;
        // The 16 by 8 image becomes two cells of 8 pixels, so pixel (3, 3) is in cell (0, 0). With
        // dithering its red stays 0 only while 0.6 + D / 64 is below 1, which holds up to D = 25.
        const Image out = Run(Image(16, 8, {0.6f, 0.2f, 0.9f, 1.0f}));
        for (float value : out.texels)
            ASSERT_TRUE(std::isfinite(value)) << "mode " << mode;
        // One row of cells and one step: floor(V) is 0 below 1.
        EXPECT_EQ(out.At(3, 3)[0], 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::PixellateGLTests
