/*
 * Checks a float matrix sized at run time and the singular value decomposition built on it. The
 * first tests cover element access, release and the reporting of bad indices. The later ones fill
 * a matrix, decompose it into u, d and v, and judge the factors by rebuilding the input, by the
 * dot products of their columns, or by reading a solution vector out of v.
 */
#include "Core/Math/DenseMatrix.h"

#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvenmark::Core {
namespace {

TEST(DenseMatrixTest, SetGetAndSizes)
{
    DenseMatrix empty;
    EXPECT_EQ(empty.GetRows(), 0);
    EXPECT_EQ(empty.GetColumns(), 0);

    DenseMatrix m(3, 2);
    EXPECT_EQ(m.GetRows(), 3);
    EXPECT_EQ(m.GetColumns(), 2);
    // Elements read as zero before the first Set; the decomposition tests below rely on this when
    // they fill only some rows.
    EXPECT_EQ(m.Get(2, 1), 0.0f);
    m.Set(2, 1, 0.1f);
    EXPECT_EQ(m.Get(2, 1), 0.1f);
    m.Set(0, 0, -7.5f);
    EXPECT_EQ(m.Get(0, 0), -7.5f);
}

TEST(DenseMatrixTest, OutOfRangeAccessIsReportedNotThrown)
{
    // Three bad accesses follow, row 2 and columns -1 and 2 of a 2 x 2 matrix. Each adds one
    // report, and the refused Get returns 0.
    TestSupport::ReportCapture capture;
    DenseMatrix m(2, 2);
    m.Set(2, 0, 1.0f);
    m.Set(0, -1, 1.0f);
    EXPECT_EQ(m.Get(0, 2), 0.0f);
    EXPECT_EQ(capture.Count(), 3u);
    EXPECT_TRUE(capture.Contains("DenseMatrix.Set: element (2, 0) outside a 2 x 2 matrix"));

    // One negative dimension empties the whole matrix, so the valid 4 is dropped too.
    DenseMatrix negative(-1, 4);
    EXPECT_EQ(negative.GetRows(), 0);
    EXPECT_EQ(negative.GetColumns(), 0);
}

TEST(DenseMatrixTest, ReleaseTwiceDoesNothingTheSecondTime)
{
    DenseMatrix m(4, 4);
    m.Release();
    EXPECT_FALSE(m.IsValid());
    m.Release();
    EXPECT_FALSE(m.IsValid());
    EXPECT_EQ(m.GetRows(), 0);

    // Capturing starts after both releases, so the count of 1 belongs to the Get alone.
    TestSupport::ReportCapture capture;
    EXPECT_EQ(m.Get(0, 0), 0.0f);
    EXPECT_EQ(capture.Count(), 1u);
}

// Gives element (r, c) of u * d * transpose(v). The factor v is not stored transposed, hence
// v.Get(c, k) with the column index first. Summing in double keeps the test's own rounding well
// below the tolerance.
float Reconstructed(const DenseMatrix& u, const DenseMatrix& d, const DenseMatrix& v, int r, int c)
{
    double sum = 0.0;
    for (int k = 0; k < d.GetRows(); ++k)
        sum += static_cast<double>(u.Get(r, k)) * d.GetDiagonal(k) * v.Get(c, k);
    return static_cast<float>(sum);
}

// Compares transpose(m) * m with the identity, one element at a time. Only columns are tested: a 4
// x 3 factor cannot have four orthonormal rows.
void ExpectOrthonormalColumns(const DenseMatrix& m)
{
    for (int i = 0; i < m.GetColumns(); ++i)
        for (int j = 0; j < m.GetColumns(); ++j)
        {
            double dot = 0.0;
            for (int r = 0; r < m.GetRows(); ++r)
                dot += static_cast<double>(m.Get(r, i)) * m.Get(r, j);
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-5) << "columns " << i << ", " << j;
        }
}

TEST(DenseMatrixTest, DecompositionReconstructsWithOrthonormalFactors)
{
    const float values[4][3] = {{2, -1, 0}, {1, 3, 0.5f}, {0, 1, 4}, {-2, 0.25f, 1}};
    DenseMatrix a(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            a.Set(r, c, values[r][c]);
    // The d argument has to be a diagonal handle, since an ordinary matrix is refused. The empty u
    // and v receive their sizes from the call.
    DenseMatrix d = DenseMatrix::CreateDiagonal(), u, v;
    ASSERT_TRUE(SingularValueDecomposition(a, d, u, v));
    ASSERT_EQ(d.GetRows(), 3);
    ASSERT_EQ(v.GetRows(), 3);
    ASSERT_EQ(v.GetColumns(), 3);
    ASSERT_EQ(u.GetRows(), 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Reconstructed(u, d, v, r, c), values[r][c], 1e-5f) << r << ", " << c;
    ExpectOrthonormalColumns(u);
    ExpectOrthonormalColumns(v);
    // Singular values must not be negative. Their order is not checked, so the tests below search
    // for the largest or smallest.
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(d.GetDiagonal(i), 0.0f);
}

TEST(DenseMatrixTest, RankOneSquareMatrixDecomposes)
{
    // Only row 4 is filled, so the rank is 1 and eight of the nine singular values are zero. The
    // columns of v that belong to them must still come out orthonormal.
    DenseMatrix a(9, 9);
    for (int c = 0; c < 9; ++c)
        a.Set(4, c, static_cast<float>(c + 1));
    DenseMatrix d = DenseMatrix::CreateDiagonal(), u, v;
    ASSERT_TRUE(SingularValueDecomposition(a, d, u, v));
    EXPECT_EQ(v.GetRows(), 9);
    EXPECT_EQ(v.GetColumns(), 9);
    ExpectOrthonormalColumns(v);
    float largest = 0.0f;
    for (int i = 0; i < 9; ++i)
        largest = std::max(largest, d.GetDiagonal(i));
    EXPECT_NEAR(largest, std::sqrt(285.0f), 1e-4f); // |(1..9)|
}

TEST(DenseMatrixTest, HomographyOfPureTranslationIsRecovered)
{
    // x' = x + 2, y' = y - 1 from four correspondences.
    const float points[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Four points give eight equations for nine unknowns, but an 8 x 9 matrix would be refused as
    // wide. The ninth row stays zero, which makes the matrix square without adding a constraint.
    DenseMatrix a(9, 9);
    for (int i = 0; i < 4; ++i)
    {
        const float x = points[i][0], y = points[i][1], xp = x + 2.0f, yp = y - 1.0f;
        // Each point gives two equations that are linear in h. For (1, 0), xp is 3 and row0 is {1,
        // 0, 1, 0, 0, 0, -3, 0, -3}; multiplied by the expected h it gives 1 + 2 - 3 = 0.
        const float row0[9] = {x, y, 1, 0, 0, 0, -xp * x, -xp * y, -xp};
        const float row1[9] = {0, 0, 0, x, y, 1, -yp * x, -yp * y, -yp};
        for (int c = 0; c < 9; ++c)
        {
            a.Set(2 * i, c, row0[c]);
            a.Set(2 * i + 1, c, row1[c]);
        }
    }
    DenseMatrix d = DenseMatrix::CreateDiagonal(), u, v;
    ASSERT_TRUE(SingularValueDecomposition(a, d, u, v));

    // The right singular vector of the smallest singular value.
    int smallest = 0;
    for (int i = 1; i < 9; ++i)
        if (d.GetDiagonal(i) < d.GetDiagonal(smallest))
            smallest = i;
    // The solution is known only up to scale and sign, so dividing by its last element brings h[8]
    // to 1.
    float h[9];
    for (int r = 0; r < 9; ++r)
        h[r] = v.Get(r, smallest) / v.Get(8, smallest);
    const float expected[9] = {1, 0, 2, 0, 1, -1, 0, 0, 1};
    for (int r = 0; r < 9; ++r)
        EXPECT_NEAR(h[r], expected[r], 1e-4f) << r;
}

TEST(DenseMatrixTest, DecompositionRefusesWideMatricesAndWrongKinds)
{
    TestSupport::ReportCapture capture;
    DenseMatrix wide(2, 3);
    DenseMatrix d = DenseMatrix::CreateDiagonal(), u, v;
    EXPECT_FALSE(SingularValueDecomposition(wide, d, u, v));
    EXPECT_TRUE(capture.Contains("SingularValueDecomposition: 2 rows for 3 columns"));

    DenseMatrix square(3, 3), notDiagonal;
    EXPECT_FALSE(SingularValueDecomposition(square, notDiagonal, u, v));
    // The count includes the report from the wide matrix, so the wrong kind of d added exactly
    // one.
    EXPECT_EQ(capture.Count(), 2u);

    // Diagonal handles take only diagonal elements.
    d.Set(0, 0, 1.0f); // empty: outside
    EXPECT_EQ(d.Get(0, 0), 0.0f);
}

} // namespace
} // namespace Halvenmark::Core
