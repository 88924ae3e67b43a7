/*
 * Does 4x4 matrix arithmetic in double precision for the import's transforms. Float matrices are
 * widened on the way in and narrowed only on the way out, so chained products and inverses round
 * in double. Each operation returns a new value and leaves its operands unchanged.
 */
#include "Resource/FBX/FbxSource.h"

#include <cmath>

namespace Halvenmark::HalvenmarkFBX {

FbxAffine FbxAffine::Translation(double x, double y, double z)
{
    FbxAffine result;
    result.m[12] = x;
    result.m[13] = y;
    result.m[14] = z;
    return result;
}

FbxAffine FbxAffine::FromMatrix(const Core::Matrix& matrix)
{
    FbxAffine result;
    const float* data = matrix.Data();
    for (int i = 0; i < 16; ++i)
        result.m[i] = data[i];
    return result;
}

FbxAffine FbxAffine::operator*(const FbxAffine& other) const
{
    FbxAffine result;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += m[r * 4 + k] * other.m[k * 4 + c];
            result.m[r * 4 + c] = sum;
        }
    }
    return result;
}

FbxAffine FbxAffine::Inverse() const
{
    // Gauss-Jordan elimination with partial pivoting on [m | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
        }
    }
    for (int column = 0; column < 4; ++column)
    {
        // Dividing by the largest entry left in the column limits rounding error and gets past a
        // zero on the diagonal, which a plain swap of two axes has.
        int pivot = column;
        for (int r = column + 1; r < 4; ++r)
        {
            if (std::fabs(a[r][column]) > std::fabs(a[pivot][column]))
                pivot = r;
        }
        if (std::fabs(a[pivot][column]) < 1e-300)
            return FbxAffine();
        if (pivot != column)
        {
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[column][c]);
        }
        // Taken first, because the loop overwrites a[column][column] with 1.
        const double scale = 1.0 / a[column][column];
        for (int c = 0; c < 8; ++c)
            a[column][c] *= scale;
        for (int r = 0; r < 4; ++r)
        {
            if (r == column || a[r][column] == 0.0)
                continue;
            const double factor = a[r][column];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[column][c];
        }
    }
    // The left half is now the identity and the right half the inverse: for a translation by 5
    // along x, row 3 lost 5 times row 0, which leaves -5 in element 12.
    FbxAffine result;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            result.m[r * 4 + c] = a[r][c + 4];
    }
    return result;
}

Core::Matrix FbxAffine::ToMatrix() const
{
    Core::Matrix result;
    float* data = result.Data();
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<float>(m[i]);
    return result;
}

} // namespace Halvenmark::HalvenmarkFBX
