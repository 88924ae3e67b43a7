#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Resource/HalfToFloat.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(HalfToFloatTest, WidensEveryClassOfHalfExactly)
{
    struct Case
    {
        uint16_t half;
        uint32_t bits;
    } cases[] = {
        {0x3C00, 0x3F800000u}, // 1
        {0x8000, 0x80000000u}, // -0
        {0x0000, 0x00000000u},
        {0x7C00, 0x7F800000u}, // infinity
        {0xFC00, 0xFF800000u},
        // Every NaN becomes the one with mantissa 1, its sign kept.
        {0x7E00, 0x7F800001u},
        {0x7C01, 0x7F800001u},
        {0xFFFF, 0xFF800001u},
        {0x0001, 0x33800000u}, // 2^-24, the smallest subnormal
        {0x83FF, Bits(-1023.0f * std::ldexp(1.0f, -24))},
        {0x0400, 0x38800000u}, // 2^-14, the smallest normal
        {0x3C01, 0x3F802000u}, // 1 + 2^-10
        {0x7BFF, Bits(65504.0f)},
        {0xC000, Bits(-2.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.half);
        EXPECT_EQ(Bits(HalfToFloat(c.half)), c.bits);
    }
}

TEST(ChunkMatrixTest, AxesFollowFromThePointsAndCoincidentPointsGiveATranslation)
{
    // A at (1, 2, 3), B along x, C along y. The rows are t, w and n of
    // n = u x v, w = v x n, t = n x w: the same frame builds the bind points
    // and plays them back, so its handedness cancels out.
    const float aligned[9] = {1, 2, 3, 4, 2, 3, 1, 7, 3};
    Core::Matrix m;
    MatrixFromThreePoints(m, aligned);
    const Core::Matrix expected(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(m.m[row][column], expected.m[row][column], 1e-6f) << row << " " << column;

    const float coincident[9] = {5, 6, 7, 5, 6, 7, 0, 0, 0};
    Core::Matrix t;
    MatrixFromThreePoints(t, coincident);
    Core::Matrix translation;
    translation.SetTranslation(5, 6, 7);
    EXPECT_EQ(t, translation);
}

TEST(PointCacheRecordsTest, CountsThatTheDataDoesNotCoverAreInconsistent)
{
    MDDFile* file = new MDDFile();
    file->m_numFrames = 2;
    file->m_numPoints = 2;
    file->m_points.assign(12, 0.0f);
    EXPECT_EQ(file->GetPositionCount(), 4u);
    file->m_points.resize(11);
    EXPECT_EQ(file->GetPositionCount(), 0u);
    file->m_numPoints = -1;
    EXPECT_EQ(file->GetPositionCount(), 0u);
    file->Release();

    MDDChunkAnimation* animation = new MDDChunkAnimation();
    animation->m_numFrames = 1;
    animation->m_numChunks = 2;
    animation->m_numPoints = 2;
    animation->m_bindPoints.assign(6, 0.0f);
    animation->m_chunkIndices = {0, 1};
    animation->m_chunkPoints.assign(18, 0.0f);
    EXPECT_TRUE(animation->IsConsistent());
    // A point of a chunk the cache does not have.
    animation->m_chunkIndices = {0, 2};
    EXPECT_FALSE(animation->IsConsistent());
    animation->m_chunkIndices = {0, 1};
    animation->m_chunkPoints.resize(17);
    EXPECT_FALSE(animation->IsConsistent());
    animation->Release();
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
