/*
 * Checks the sample table that FillPoissonSamples writes, then the constant buffer made for it,
 * first without a device and then with one. The order of the records depends on the seed, so the
 * table tests work back from a record's position to its grid cell and judge it by that cell, not
 * by its index.
 */
#include "Fwd/Render/PoissonSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

// The grid cell a record came from: its centre, scaled as the table is.
struct Cell
{
    int column = -1, row = -1;
};

Cell CellOf(const float* record)
{
    const float s = std::sqrt(2.0f);
    Cell cell;
    // Undoes the 1/sqrt(2) scale and maps -1..1 to 0..8. Column 3 has its centre at -0.125 before
    // scaling, which gives 3.5 and floors to 3. A jitter of up to 0.1 shifts this by at most 0.4,
    // so a record cannot slip into the next cell.
    cell.column = static_cast<int>(std::floor((record[0] * s + 1.0f) * 4.0f));
    cell.row = static_cast<int>(std::floor((record[1] * s + 1.0f) * 4.0f));
    return cell;
}

// Every record lies within 0.1/sqrt(2) of its cell's scaled centre, carries
// its own length and length/sqrt(1.8), and each cell holds exactly one
// record: the table is a shuffle of the jittered grid.
TEST(PoissonSamplesTest, AShuffleOfTheJitteredGridWithLengths)
{
    for (uint32_t seed : {1u, 2u, 12345u})
    {
        float samples[kPoissonSampleCount][4];
        FillPoissonSamples(samples, seed);
        std::vector<int> seen(kPoissonSampleCount, 0);
        int inPlace = 0;
        for (uint32_t k = 0; k < kPoissonSampleCount; ++k)
        {
            const float* r = samples[k];
            const Cell cell = CellOf(r);
            // These must be ASSERTs: the cell indexes `seen` below, and a value out of range would
            // write outside it.
            ASSERT_GE(cell.column, 0) << k;
            ASSERT_LT(cell.column, 8) << k;
            ASSERT_GE(cell.row, 0) << k;
            ASSERT_LT(cell.row, 8) << k;
            ++seen[size_t(cell.row * 8 + cell.column)];
            inPlace += cell.row * 8 + cell.column == int(k);
            const float centreX = ((float(cell.column) + 0.5f) * 0.25f - 1.0f) / std::sqrt(2.0f);
            const float centreY = ((float(cell.row) + 0.5f) * 0.25f - 1.0f) / std::sqrt(2.0f);
            const float limit = 0.1f / std::sqrt(2.0f) + 1e-6f;
            EXPECT_LE(std::fabs(r[0] - centreX), limit) << k;
            EXPECT_LE(std::fabs(r[1] - centreY), limit) << k;
            const float length = std::sqrt(r[0] * r[0] + r[1] * r[1]);
            EXPECT_NEAR(r[2], length, 1e-6f) << k;
            EXPECT_NEAR(r[3], length / std::sqrt(1.8f), 1e-6f) << k;
        }
        for (uint32_t cell = 0; cell < kPoissonSampleCount; ++cell)
            EXPECT_EQ(seen[cell], 1) << "cell " << cell << ", seed " << seed;
        // An unshuffled table would leave every record in place, while a random order leaves about
        // one on average, so 16 leaves ample room for chance.
        EXPECT_LT(inPlace, 16) << "seed " << seed << " barely shuffles";
    }
}

// The jitter is IntegerHash's: cell (c, r) is moved by the hashes of
// n = 2 (8r + c) and n + 1, the same for every shuffle.
TEST(PoissonSamplesTest, JitterComesFromTheIntegerHashOfTheCell)
{
    float samples[kPoissonSampleCount][4];
    FillPoissonSamples(samples, 7);
    for (uint32_t k = 0; k < kPoissonSampleCount; ++k)
    {
        const Cell cell = CellOf(samples[k]);
        // Two hash inputs per cell, so no two cells share one: column 3, row 1 is cell 11 and uses
        // 22 and 23.
        const uint32_t n = uint32_t(cell.row * 8 + cell.column) * 2;
        // Dividing by 2^32 brings the hash to 0..1, then to -0.1..0.1; a hash of 2^31 gives no
        // shift.
        const float jx = float(IntegerHash(n)) / 4294967296.0f * 0.2f - 0.1f;
        const float jy = float(IntegerHash(n + 1)) / 4294967296.0f * 0.2f - 0.1f;
        EXPECT_NEAR(samples[k][0], ((float(cell.column) + 0.5f) * 0.25f - 1.0f + jx) / std::sqrt(2.0f), 1e-6f);
        EXPECT_NEAR(samples[k][1], ((float(cell.row) + 0.5f) * 0.25f - 1.0f + jy) / std::sqrt(2.0f), 1e-6f);
    }
}

TEST(PoissonSamplesTest, OneSeedOneTableAndSeedsDifferInOrderOnly)
{
    float a[kPoissonSampleCount][4], b[kPoissonSampleCount][4], c[kPoissonSampleCount][4];
    FillPoissonSamples(a, 1);
    FillPoissonSamples(b, 1);
    FillPoissonSamples(c, 2);
    EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_NE(std::memcmp(a, c, sizeof(a)), 0);
}

TEST(PoissonSamplesTest, WithoutADeviceNoBufferAndAReport)
{
    // Must exist before the call, so that the report is caught.
    TestSupport::ReportCapture capture;
    EXPECT_EQ(CreatePoissonSamplesBuffer(), nullptr);
    EXPECT_GT(capture.Count(), 0u);
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the device test needs its own fixture
// name.
class PoissonSamplesGLTest : public D3D11::Test::D3D11GLTest
{
};

TEST_F(PoissonSamplesGLTest, CreatesAConstantBufferOf1024Bytes)
{
    Core::Ref<D3D11::ConstantBuffer> buffer = CreatePoissonSamplesBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    EXPECT_GE(buffer->GetSize(), kPoissonSampleBufferSize);
    // 64 records of four 4-byte floats.
    EXPECT_EQ(kPoissonSampleBufferSize, 1024u);
}

} // namespace
} // namespace Halvenmark::Fwd
