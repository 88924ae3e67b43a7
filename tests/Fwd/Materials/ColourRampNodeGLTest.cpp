/*
 * Checks on a real device that a colour ramp's envelopes reach its gradient and palette textures,
 * and that its preview is queued as a job on a render pass. The textures are compared with what
 * FillGradient and FillPalette write to memory, so the tests cover the upload and not the colour
 * formula.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

// The ramp's two textures made on the software rasteriser's device, read
// back byte for byte, and its viewport preview.

namespace Halvenmark::Fwd {
namespace {

using ColourRampNodeGLTest = D3D11::Test::D3D11GLTest;

// Each point owns four consecutive envelopes in the order x, y, z, w: the z of point 2 is number 2
// * 4 + 2 = 10.
void SetEnvelopes(ColourRampNode& ramp, uint32_t point, const Core::Vector4& colour)
{
    const float channels[4] = {colour.x, colour.y, colour.z, colour.w};
    for (uint32_t c = 0; c < 4; ++c)
        ramp.m_colourEnvelopes[point * 4 + c].m_currentValue = channels[c];
}

TEST_F(ColourRampNodeGLTest, TheTexturesHoldTheGradientAndThePaletteAndAreReused)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode ramp;
    ramp.m_colourCount = 3;
    SetEnvelopes(ramp, 0, {0.0f, 0.0f, 0.0f, 1.0f});
    SetEnvelopes(ramp, 1, {1.0f, 0.5f, 0.25f, 0.5f});
    // 2 and -1 lie outside the 0 to 1 that an 8-bit unorm channel can hold.
    SetEnvelopes(ramp, 2, {2.0f, -1.0f, 1.0f, 1.0f});
    ramp.UpdateRampTextures();
    ASSERT_NE(ramp.m_rampTexture, nullptr);
    ASSERT_NE(ramp.m_paletteTexture, nullptr);
    EXPECT_EQ(ramp.m_rampTexture->m_desc.width, 512u);
    EXPECT_EQ(ramp.m_rampTexture->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
    EXPECT_EQ(ramp.m_paletteTexture->m_desc.width, 16u);
    EXPECT_EQ(ramp.m_paletteTexture->m_desc.format, Platform::Gpu::Format::R32G32B32A32_Float);

    std::vector<uint8_t> gradient(512 * 4);
    ramp.FillGradient(gradient.data());
    EXPECT_EQ(Read(*ramp.m_rampTexture), gradient);
    // 16 texels of four floats make 64. Entry 3 begins at 3 * 4 = 12, so index 12 + 3 is its w.
    std::array<float, 64> palette{};
    ramp.FillPalette(palette.data());
    std::vector<uint8_t> paletteBytes(sizeof(palette));
    std::memcpy(paletteBytes.data(), palette.data(), sizeof(palette));
    EXPECT_EQ(Read(*ramp.m_paletteTexture), paletteBytes);
    // Entry 3 repeats entry 0.
    EXPECT_FLOAT_EQ(palette[12 + 3], 1.0f);

    // A refill rewrites the same textures.
    D3D11::Texture* rampTexture = ramp.m_rampTexture.Get();
    SetEnvelopes(ramp, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    ramp.UpdateRampTextures();
    EXPECT_EQ(ramp.m_rampTexture.Get(), rampTexture);
    // Byte 0 is the red of the first texel, which follows point 0 from 0 up to 1.
    EXPECT_EQ(Read(*ramp.m_rampTexture)[0], 255);
}

TEST_F(ColourRampNodeGLTest, APreviewingRampQueuesItsJobAfterTheMainPass)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    manager.ResetFrame();
    RenderPass* pass = manager.GetOrCreateRenderPass(ColourRampNode::kPreviewPass);
    ASSERT_NE(pass, nullptr);
    RenderContext ctx;
    ColourRampNode ramp;
    // Keeps the ramp inside its time window, so the first Update queues nothing only because the
    // preview is off.
    ramp.m_endTime = 100000;
    ramp.Update(ctx, &manager);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);

    ramp.m_previewInViewport = 1;
    ramp.Update(ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], ramp.m_previewJob.Get());
    EXPECT_EQ(pass->m_postJobs[0]->GetOrder(), 200000);
    // Outside its time the ramp queues nothing.
    ramp.m_startTime = 1000;
    ramp.Update(ctx, &manager);
    // The one job is left from the Update before; a ramp that still queued would make it two.
    EXPECT_EQ(pass->m_postJobs.GetCount(), 1);
    // Resets the frame while the ramp holding the queued job still exists, as the ramp is
    // destroyed before the manager.
    manager.ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd
