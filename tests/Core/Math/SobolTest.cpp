/*
 * Pins the Sobol sampler to exact values, since the sequence is pure integer arithmetic until its
 * last step. An index picks generator columns by its set bits, the picked columns are XORed, the
 * scramble is XORed on top and the pattern becomes a float in 0 to 1. The tests follow that path:
 * first points, raw columns, stratification, scrambling, indices above 32 bits and finally a
 * dimension outside the table.
 */
#include "Core/Math/Sobol.h"

#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Halvenmark::Sobol {
namespace {

// Recovers the 32-bit pattern behind a sample, for example 0.75 gives 0xC0000000. The product is
// taken in double, where scaling by 2^32 is exact. The input must stay below 1, because 1.0 would
// give 2^32, which does not fit the result.
uint32_t Bits(float f)
{
    return static_cast<uint32_t>(static_cast<double>(f) * 4294967296.0);
}

TEST(SobolTest, FirstPointsAreTheSameInEveryDimension)
{
    for (unsigned d = 0; d < Matrices::num_dimensions; ++d)
    {
        SCOPED_TRACE(d);
        // Index 0 selects no column, so the result is the bare scramble, here 0. Index 1 selects
        // column 0 alone, which is 0x80000000 or 0.5.
        ASSERT_EQ(Sample(0, d, 0), 0.0f);
        ASSERT_EQ(Sample(1, d, 0), 0.5f);
    }
    EXPECT_EQ(Sample(2, 0, 0), 0.25f);
    EXPECT_EQ(Sample(3, 0, 0), 0.75f);
    // Dimension 1 is the classic second dimension.
    EXPECT_EQ(Sample(2, 1, 0), 0.75f);
    // Index 3 has bits 0 and 1 set: 0x80000000 ^ 0xC0000000 = 0x40000000, which is 0.25. In
    // dimension 0 the second column is 0x40000000, so the same index gives 0.75.
    EXPECT_EQ(Sample(3, 1, 0), 0.25f);
}

TEST(SobolTest, ColumnsFollowTheDirectionNumberRecurrence)
{
    struct Case
    {
        unsigned dimension;
        uint32_t first[4];
        uint32_t column32;
        uint32_t column51;
    };
    const Case cases[] = {
        {0, {0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u}, 0u, 0u},
        {1, {0x80000000u, 0xC0000000u, 0xA0000000u, 0xF0000000u}, 0x80000000u, 0xF000F000u},
        {2, {0x80000000u, 0xC0000000u, 0x60000000u, 0x90000000u}, 0x68808000u, 0x90000000u},
        {5, {0x80000000u, 0x40000000u, 0x60000000u, 0x30000000u}, 0x60800000u, 0x548B2430u},
        {1023, {0x80000000u, 0x40000000u, 0xA0000000u, 0xB0000000u}, 0xC09CFA24u, 0x1397876Eu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dimension);
        const uint32_t* columns = Matrices::GetColumns(c.dimension);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(columns[k], c.first[k]);
        EXPECT_EQ(columns[32], c.column32);
        EXPECT_EQ(columns[51], c.column51);
    }
    // In dimension 0 column k is the single bit 31 - k, so a sample is the index with its bits
    // reversed. The loop ends at 32, where the shift count would turn negative.
    const uint32_t* reversal = Matrices::GetColumns(0);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(reversal[k], 1u << (31 - k));
}

TEST(SobolTest, EveryDimensionStratifiesItsFirstPoints)
{
    // The first 2^m points of any dimension fall one into each interval of
    // width 2^-m; a wrong direction number breaks this.
    constexpr unsigned kPoints = 1024;
    for (unsigned d = 0; d < Matrices::num_dimensions; ++d)
    {
        std::vector<bool> seen(kPoints, false);
        for (unsigned i = 0; i < kPoints; ++i)
        {
            // Truncation gives the interval number. With 1024 points in 1024 cells, no repeat
            // means no gap. The range check comes first because the cell indexes the vector.
            const unsigned cell = static_cast<unsigned>(Sample(i, d, 0) * kPoints);
            ASSERT_LT(cell, kPoints) << "dimension " << d;
            ASSERT_FALSE(seen[cell]) << "dimension " << d << " index " << i;
            seen[cell] = true;
        }
    }
}

TEST(SobolTest, ScrambleXorsTheBitPattern)
{
    const uint32_t scrambles[] = {0x12345600u, 0xFFFFFF00u, 0x00000100u};
    for (uint32_t s : scrambles)
    {
        for (uint64_t i : {1ull, 2ull, 3ull, 37ull, 1000ull})
        {
            for (unsigned d : {0u, 3u, 700u})
            {
                // Neither these scrambles nor the first 1024 points have
                // bits below bit 8, so the float conversion is exact.
                const uint32_t plain = Bits(Sample(i, d, 0));
                ASSERT_EQ(Bits(Sample(i, d, s)), plain ^ s);
            }
        }
    }
    // A pattern close to 2^32 becomes exactly 1.
    EXPECT_EQ(Sample(0, 0, 0xFFFFFFFFu), 1.0f);
}

TEST(SobolTest, LargeIndicesUseTheHighColumns)
{
    EXPECT_EQ(Sample(1ull << 32, 0, 0), 0.0f);
    EXPECT_EQ(Sample(1ull << 32, 1, 0), 0.5f);
    // Column 32 of dimension 1 is 0x80000000, the same as column 0, so the two cancel to 0.
    EXPECT_EQ(Sample((1ull << 32) | 1ull, 1, 0), 0.0f);
    // Bits past the last column contribute nothing.
    EXPECT_EQ(Sample(~0ull, 1, 0), Sample((1ull << 52) - 1, 1, 0));
}

TEST(SobolTest, DimensionOutsideTheTableIsReported)
{
    TestSupport::ReportCapture capture;
    EXPECT_EQ(Sample(5, Matrices::num_dimensions, 0), 0.0f);
    EXPECT_EQ(Sample(5, 0xFFFFFFFFu, 0), 0.0f);
    // Taken before the GetColumns call below, so the count covers the two Sample calls alone.
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].condition, "dimension < Sobol::Matrices::num_dimensions");
    EXPECT_NE(reports[0].file.find("Math\\Sobol"), std::string::npos);
    EXPECT_EQ(Matrices::GetColumns(Matrices::num_dimensions), nullptr);
}

} // namespace
} // namespace Halvenmark::Sobol
