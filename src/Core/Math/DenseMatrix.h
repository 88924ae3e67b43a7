#pragma once

namespace NEWMAT {
class GeneralMatrix;
}

namespace Halvenmark::Core {

// Handle over a general-size double-precision matrix of the dense-matrix
// library, with float element access and 0-based indices. It owns either a
// rectangular matrix or a diagonal one (the singular values of a
// decomposition), or nothing after Release.
//
// Out-of-range indices and library failures are reported and answered with 0
// or false; nothing is thrown to the caller.
class DenseMatrix
{
public:
    // An empty (0 x 0) rectangular matrix.
    DenseMatrix();
    // A rectangular matrix of that size, all elements 0.
    DenseMatrix(int rows, int columns);
    ~DenseMatrix();

    DenseMatrix(const DenseMatrix&) = delete;
    DenseMatrix& operator=(const DenseMatrix&) = delete;
    DenseMatrix(DenseMatrix&& other) noexcept;
    DenseMatrix& operator=(DenseMatrix&& other) noexcept;

    // An empty diagonal matrix, to receive singular values.
    static DenseMatrix CreateDiagonal();

    // Deletes the owned matrix; a second call does nothing.
    void Release();

    bool IsValid() const { return m_matrix != nullptr; }
    bool IsDiagonal() const { return m_diagonal; }

    // On a diagonal matrix only diagonal elements can be set; the others read 0.
    void Set(int row, int column, float value);
    float Get(int row, int column) const;

    int GetRows() const;
    int GetColumns() const;

    // Element i of a diagonal matrix.
    float GetDiagonal(int i) const;

private:
    friend bool SingularValueDecomposition(const DenseMatrix& a, DenseMatrix& d, DenseMatrix& u, DenseMatrix& v);

    bool IsInside(int row, int column) const;

    NEWMAT::GeneralMatrix* m_matrix = nullptr;
    bool m_diagonal = false;
};

// A = U * D * V^T. D (a diagonal handle) receives the singular values, U the
// left and V the right singular vectors as columns; all three are resized.
// A needs at least as many rows as columns. Returns false, with a report, on
// wrong handle kinds or a failure of the library.
[[nodiscard]] bool SingularValueDecomposition(const DenseMatrix& a, DenseMatrix& d, DenseMatrix& u, DenseMatrix& v);

} // namespace Halvenmark::Core
