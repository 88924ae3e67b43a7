/*
 * Checks that FillDiscSamples spreads its points over a jittered 8 x 8 grid and gives the same
 * points on each call, then that CreateDiscSampleConstantBuffer returns null with a report when
 * there is no device and a large enough buffer when there is one.
 */
#include "Fwd/Render/DiscSamples.h"

#include <gtest/gtest.h>

#include <cmath>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

TEST(DiscSamplesTest, EachSampleLiesInItsOwnGridCellScaledAndRepeats)
{
    float samples[kDiscSampleCount][4];
    FillDiscSamples(samples);
    // The grid spans -1 to 1, so its corners lie sqrt 2 from the centre; this scale brings them
    // onto the unit circle.
    const float scale = 1.0f / std::sqrt(2.0f);
    bool anyOffCentre = false;
    for (uint32_t k = 0; k < kDiscSampleCount; ++k)
    {
        // Undo the scale: the sample lies in its cell of the 8 x 8 grid.
        const float x = samples[k][0] / scale;
        const float y = samples[k][1] / scale;
        // Sample 10 is column 2, row 1: its cell starts at (-0.5, -0.75) and is 0.25 wide.
        const float cellX = -1.0f + static_cast<float>(k % 8) * 0.25f;
        const float cellY = -1.0f + static_cast<float>(k / 8) * 0.25f;
        EXPECT_GE(x, cellX - 1e-5f) << k;
        EXPECT_LE(x, cellX + 0.25f + 1e-5f) << k;
        EXPECT_GE(y, cellY - 1e-5f) << k;
        EXPECT_LE(y, cellY + 0.25f + 1e-5f) << k;
        EXPECT_EQ(samples[k][2], 0.0f);
        EXPECT_EQ(samples[k][3], 0.0f);
        anyOffCentre |= std::fabs(x - (cellX + 0.125f)) > 1e-3f;
    }
    EXPECT_TRUE(anyOffCentre) << "the grid is not jittered";

    // The match is exact, so the jitter has to be repeatable.
    float again[kDiscSampleCount][4];
    FillDiscSamples(again);
    for (uint32_t k = 0; k < kDiscSampleCount; ++k)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(again[k][c], samples[k][c]);
}

TEST(DiscSamplesTest, WithoutADeviceNoBufferAndAReport)
{
    TestSupport::ReportCapture capture;
    EXPECT_EQ(CreateDiscSampleConstantBuffer(), nullptr);
    EXPECT_GT(capture.Count(), 0u);
}

class DiscSamplesGLTest : public D3D11::Test::D3D11GLTest
{
};

TEST_F(DiscSamplesGLTest, CreatesAConstantBufferOfAtLeast1024Bytes)
{
    Core::Ref<D3D11::ConstantBuffer> buffer = CreateDiscSampleConstantBuffer();
    // Stops here on null, before the buffer is dereferenced.
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    EXPECT_GE(buffer->GetSize(), kDiscSampleBufferSize);
    EXPECT_EQ(kDiscSampleBufferSize, 1024u);
}

} // namespace
} // namespace Halvenmark::Fwd
