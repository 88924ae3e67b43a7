// The hot math paths beside plain loops of the same arithmetic on raw
// floats: the records and their operations should cost nothing extra.
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace Halvenmark::Core;

// Each library benchmark and its plain twin share these counts, so their items per second compare
// directly. They come to 1024 matrices, 1,048,576 points and 16,384 boxes.
constexpr int kMatrixCount = 1024;
constexpr int kPointCount = 1 << 20;
constexpr int kBoxCount = 1 << 14;

Matrix SampleMatrix(int i)
{
    Matrix m;
    m.SetRotationXYZ(0.01f * static_cast<float>(i), 0.3f, -0.2f);
    // Row 3 holds the translation, since points are multiplied as row vectors. This element is
    // index 12 of the flat data, so SampleMatrix(7) rotates by 0.07 about X and moves points by 7
    // along x.
    m.m[3][0] = static_cast<float>(i);
    return m;
}

std::vector<Matrix> MakeMatrices()
{
    std::vector<Matrix> matrices;
    for (int i = 0; i < kMatrixCount; ++i)
        matrices.push_back(SampleMatrix(i));
    return matrices;
}

std::vector<Vector3> MakePoints()
{
    std::vector<Vector3> points(kPointCount);
    // The three different moduli vary the coordinates while keeping them small whole numbers:
    // point 100 is (3, 11, 17).
    for (int i = 0; i < kPointCount; ++i)
        points[i] = Vector3(static_cast<float>(i % 97), static_cast<float>(i % 89), static_cast<float>(i % 83));
    return points;
}

void MatrixMultiply(benchmark::State& state)
{
    const std::vector<Matrix> a = MakeMatrices();
    std::vector<Matrix> out(kMatrixCount);
    const Matrix b = SampleMatrix(7);
    for (auto _ : state)
    {
        // Results go to a separate array, so the inputs are the same on every pass.
        for (int i = 0; i < kMatrixCount; ++i)
            out[i] = a[i] * b;
        // Publishing the pointer and then clobbering memory forces the stores to happen; without
        // the pair the compiler could drop the work as unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(MatrixMultiply);

void MatrixMultiplyPlain(benchmark::State& state)
{
    const std::vector<Matrix> source = MakeMatrices();
    std::vector<float> a(kMatrixCount * 16), out(kMatrixCount * 16);
    // Matrices are packed end to end, 16 floats each, so matrix 2 starts at float 32. This is done
    // before the loop and is not timed.
    for (int i = 0; i < kMatrixCount; ++i)
        std::copy(source[i].Data(), source[i].Data() + 16, &a[i * 16]);
    const Matrix bm = SampleMatrix(7);
    // The pointer refers to storage inside bm, which must therefore stay alive through the loop.
    const float* b = bm.Data();
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixCount; ++i)
        {
            const float* x = &a[i * 16];
            float* o = &out[i * 16];
            // Each output element is a row of x times a column of b. For r = 1 and c = 2 it is
            // x[4]*b[2] + x[5]*b[6] + x[6]*b[10] + x[7]*b[14].
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    o[r * 4 + c] = x[r * 4] * b[c] + x[r * 4 + 1] * b[4 + c] + x[r * 4 + 2] * b[8 + c] +
                                   x[r * 4 + 3] * b[12 + c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(MatrixMultiplyPlain);

void TransformPoints(benchmark::State& state)
{
    const std::vector<Vector3> points = MakePoints();
    std::vector<Vector3> out(kPointCount);
    const Matrix m = SampleMatrix(3);
    for (auto _ : state)
    {
        for (int i = 0; i < kPointCount; ++i)
            Vector3TransformPoint(out[i], points[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(TransformPoints);

void TransformPointsPlain(benchmark::State& state)
{
    const std::vector<Vector3> source = MakePoints();
    std::vector<float> points(kPointCount * 3), out(kPointCount * 3);
    for (int i = 0; i < kPointCount; ++i)
    {
        points[i * 3] = source[i].x;
        points[i * 3 + 1] = source[i].y;
        points[i * 3 + 2] = source[i].z;
    }
    const Matrix mm = SampleMatrix(3);
    const float* m = mm.Data();
    for (auto _ : state)
    {
        for (int i = 0; i < kPointCount; ++i)
        {
            const float x = points[i * 3], y = points[i * 3 + 1], z = points[i * 3 + 2];
            // The point counts as a row vector with w = 1, so m[12] to m[14] are added unscaled.
            // The fourth column is not read and there is no divide by w.
            out[i * 3] = x * m[0] + y * m[4] + z * m[8] + m[12];
            out[i * 3 + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
            out[i * 3 + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(TransformPointsPlain);

std::vector<BoundingBox> MakeBoxes()
{
    std::vector<BoundingBox> boxes;
    for (int i = 0; i < kBoxCount; ++i)
    {
        // Every box measures 1 by 2 by 3; for f = 2 it runs from (2, -2, 1) to (3, 0, 4). None is
        // empty, so the plain version's early exit is tested but not taken with this data.
        const float f = static_cast<float>(i % 101);
        boxes.emplace_back(Vector3(f, -f, 0.5f * f), Vector3(f + 1.0f, 2.0f - f, 0.5f * f + 3.0f));
    }
    return boxes;
}

void TransformBoxes(benchmark::State& state)
{
    const std::vector<BoundingBox> boxes = MakeBoxes();
    std::vector<BoundingBox> out(kBoxCount);
    const Matrix m = SampleMatrix(5);
    for (auto _ : state)
    {
        for (int i = 0; i < kBoxCount; ++i)
            TransformBoundingBox(out[i], boxes[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(TransformBoxes);

// The same steps on raw floats: emptiness test, eight corners, eight
// transforms, per-axis minimum and maximum.
void TransformBoxesPlain(benchmark::State& state)
{
    const std::vector<BoundingBox> source = MakeBoxes();
    std::vector<float> boxes(kBoxCount * 6), out(kBoxCount * 6);
    for (int i = 0; i < kBoxCount; ++i)
    {
        // The flat layout is minimum x, y, z and then maximum x, y, z; the corner selection below
        // relies on a maximum lying three places after its minimum.
        const float values[6] = {source[i].min.x, source[i].min.y, source[i].min.z,
                                 source[i].max.x, source[i].max.y, source[i].max.z};
        std::copy(values, values + 6, &boxes[i * 6]);
    }
    const Matrix mm = SampleMatrix(5);
    const float* m = mm.Data();
    for (auto _ : state)
    {
        for (int i = 0; i < kBoxCount; ++i)
        {
            const float* b = &boxes[i * 6];
            float* o = &out[i * 6];
            // One sentinel component is enough to mark a box as empty. Such a box is copied
            // unchanged, because transforming its huge values would lose the markers.
            if (b[0] == kFloatMax || b[1] == kFloatMax || b[2] == kFloatMax || b[3] == -kFloatMax ||
                b[4] == -kFloatMax || b[5] == -kFloatMax)
            {
                std::copy(b, b + 6, o);
                continue;
            }
            // The range starts inside out, so the first corner replaces both ends on each axis.
            float lo[3] = {kFloatMax, kFloatMax, kFloatMax}, hi[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
            for (int corner = 0; corner < 8; ++corner)
            {
                // Bits 0, 1 and 2 of the corner number choose maximum over minimum for x, y and z.
                // Corner 5 is binary 101, so it takes b[3], b[1] and b[5].
                const float x = b[(corner & 1) ? 3 : 0], y = b[(corner & 2) ? 4 : 1], z = b[(corner & 4) ? 5 : 2];
                const float p[3] = {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                                    x * m[2] + y * m[6] + z * m[10] + m[14]};
                // Rotation can make any corner the extreme one on an axis, so all eight are
                // compared; transforming just the old minimum and maximum would give a wrong box.
                for (int axis = 0; axis < 3; ++axis)
                {
                    lo[axis] = p[axis] < lo[axis] ? p[axis] : lo[axis];
                    hi[axis] = p[axis] > hi[axis] ? p[axis] : hi[axis];
                }
            }
            std::copy(lo, lo + 3, o);
            std::copy(hi, hi + 3, o + 3);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(TransformBoxesPlain);

} // namespace
