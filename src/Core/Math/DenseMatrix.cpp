/*
 * Wraps a heap-allocated NEWMAT matrix in an owning handle and runs the library's singular value
 * decomposition on such handles. m_matrix is held by base pointer, and m_diagonal records whether
 * the object behind it is diagonal or rectangular, which decides the cast and the way elements are
 * addressed. Element access checks the range first, so a bad index yields 0 or a dropped write.
 * The sized constructor and the decomposition turn exceptions from their library calls into logged
 * errors.
 */
#include "Core/Math/DenseMatrix.h"

#include "Base/LogMessage.h"

#include <newmat/newmatap.h>

#include <new>
#include <utility>

namespace Halvenmark::Core {

namespace {

// The cast is unchecked: it is valid only while the owning handle's m_diagonal is false.
NEWMAT::Matrix* AsRectangular(NEWMAT::GeneralMatrix* matrix)
{
    return static_cast<NEWMAT::Matrix*>(matrix);
}

NEWMAT::DiagonalMatrix* AsDiagonal(NEWMAT::GeneralMatrix* matrix)
{
    return static_cast<NEWMAT::DiagonalMatrix*>(matrix);
}

// The library keeps the text of its last exception in a static buffer.
const char* LibraryMessage()
{
    const char* text = RBD_COMMON::BaseException::what();
    return text ? text : "unknown error";
}

} // namespace

DenseMatrix::DenseMatrix() : m_matrix(new NEWMAT::Matrix()) {}

DenseMatrix::DenseMatrix(int rows, int columns)
{
    HM_ASSERT(rows >= 0 && columns >= 0) << "DenseMatrix: negative size " << rows << " x " << columns;
    // One negative size empties both dimensions, so -1 x 4 becomes 0 x 0.
    if (rows < 0 || columns < 0)
        rows = columns = 0;
    try
    {
        auto* matrix = new NEWMAT::Matrix(rows, columns);
        // Zeroed so that an element a caller forgets to set is not garbage.
        *matrix = 0.0;
        m_matrix = matrix;
    }
    catch (const std::bad_alloc&)
    {
        // Caught apart from the rest because LibraryMessage knows only the library's own
        // exceptions. The handle falls back to a 0 x 0 matrix, so IsInside then refuses every
        // index.
        HM_ERROR() << "DenseMatrix: unable to allocate " << rows << " x " << columns;
        m_matrix = new NEWMAT::Matrix();
    }
    catch (...)
    {
        HM_ERROR() << "DenseMatrix: " << LibraryMessage();
        m_matrix = new NEWMAT::Matrix();
    }
}

DenseMatrix::~DenseMatrix()
{
    Release();
}

// The source is left with a null matrix, which reads as 0 x 0 and can still be destroyed or
// assigned to.
DenseMatrix::DenseMatrix(DenseMatrix&& other) noexcept
    : m_matrix(std::exchange(other.m_matrix, nullptr))
    , m_diagonal(other.m_diagonal)
{
}

DenseMatrix& DenseMatrix::operator=(DenseMatrix&& other) noexcept
{
    // Without this test a self-move would delete the matrix and leave the handle null.
    if (this != &other)
    {
        Release();
        m_matrix = std::exchange(other.m_matrix, nullptr);
        m_diagonal = other.m_diagonal;
    }
    return *this;
}

DenseMatrix DenseMatrix::CreateDiagonal()
{
    DenseMatrix handle;
    // The default constructor has already allocated a rectangular matrix, which would leak if the
    // pointer were simply overwritten.
    handle.Release();
    handle.m_matrix = new NEWMAT::DiagonalMatrix();
    handle.m_diagonal = true;
    return handle;
}

void DenseMatrix::Release()
{
    delete m_matrix;
    m_matrix = nullptr;
}

int DenseMatrix::GetRows() const
{
    return m_matrix ? m_matrix->Nrows() : 0;
}

int DenseMatrix::GetColumns() const
{
    return m_matrix ? m_matrix->Ncols() : 0;
}

// Indices count from 0. A null matrix has no rows, so this check also keeps the accessors from
// dereferencing it.
bool DenseMatrix::IsInside(int row, int column) const
{
    return row >= 0 && row < GetRows() && column >= 0 && column < GetColumns();
}

void DenseMatrix::Set(int row, int column, float value)
{
    HM_ASSERT(IsInside(row, column)) << "DenseMatrix.Set: element (" << row << ", " << column
                                     << ") outside a " << GetRows() << " x " << GetColumns() << " matrix";
    if (!IsInside(row, column))
        return;
    // Only the diagonal is stored, so the element is addressed by one index. Writing (0, 1) is
    // dropped, and Get returns 0 there.
    if (m_diagonal)
    {
        HM_ASSERT(row == column) << "DenseMatrix.Set: off-diagonal element of a diagonal matrix";
        if (row == column)
            AsDiagonal(m_matrix)->element(row) = value;
        return;
    }
    AsRectangular(m_matrix)->element(row, column) = value;
}

float DenseMatrix::Get(int row, int column) const
{
    HM_ASSERT(IsInside(row, column)) << "DenseMatrix.Get: element (" << row << ", " << column
                                     << ") outside a " << GetRows() << " x " << GetColumns() << " matrix";
    if (!IsInside(row, column))
        return 0.0f;
    if (m_diagonal)
        return row == column ? static_cast<float>(AsDiagonal(m_matrix)->element(row)) : 0.0f;
    return static_cast<float>(AsRectangular(m_matrix)->element(row, column));
}

float DenseMatrix::GetDiagonal(int i) const
{
    HM_ASSERT(m_diagonal) << "DenseMatrix.GetDiagonal: not a diagonal matrix";
    HM_ASSERT(IsInside(i, i)) << "DenseMatrix.GetDiagonal: element " << i << " outside a " << GetRows()
                              << " x " << GetColumns() << " matrix";
    if (!m_diagonal || !IsInside(i, i))
        return 0.0f;
    return static_cast<float>(AsDiagonal(m_matrix)->element(i));
}

bool SingularValueDecomposition(const DenseMatrix& a, DenseMatrix& d, DenseMatrix& u, DenseMatrix& v)
{
    // The unchecked casts below depend on these kinds, so a mismatch has to return before them.
    const bool kinds = a.IsValid() && !a.IsDiagonal() && d.IsValid() && d.IsDiagonal() && u.IsValid() &&
                       !u.IsDiagonal() && v.IsValid() && !v.IsDiagonal();
    HM_ASSERT(kinds) << "SingularValueDecomposition: needs rectangular A, U, V and a diagonal D";
    if (!kinds)
        return false;
    HM_ASSERT(a.GetRows() >= a.GetColumns())
        << "SingularValueDecomposition: " << a.GetRows() << " rows for " << a.GetColumns() << " columns";
    if (a.GetRows() < a.GetColumns())
        return false;
    try
    {
        // The library sizes the outputs itself, so D, U and V may start empty: a 5 x 3 A gives a 5
        // x 3 U, three values in D and a 3 x 3 V, with A = U * D * transpose(V).
        NEWMAT::SVD(*AsRectangular(a.m_matrix), *AsDiagonal(d.m_matrix), *AsRectangular(u.m_matrix),
                    *AsRectangular(v.m_matrix), true, true);
    }
    catch (const std::bad_alloc&)
    {
        HM_ERROR() << "SingularValueDecomposition: out of memory";
        return false;
    }
    catch (...)
    {
        HM_ERROR() << "SingularValueDecomposition: " << LibraryMessage();
        return false;
    }
    return true;
}

} // namespace Halvenmark::Core
