/*
 * Computes on the CPU a 64 x 64 x 64 distance field of blobs whose radii pulse with time. A hash
 * of each cell's number places three points in every cell of 4 voxels a side, and a voxel's value
 * is the least distance to the surface of a nearby blob, negative inside one. Cells and distances
 * both wrap round, so the field tiles. PyroclasticVoxel works out one voxel from scratch, while
 * PyroclasticField first tables all points and then fills the whole grid. Nothing is kept between
 * calls.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A CPU copy of the pyroclastic cell kernel, in the same single-precision
// steps, for the tests to compare the GPU's field with.
namespace Halvenmark::Fwd::Test {

constexpr int32_t kPyroclasticGrid = 64;
// 16 cells a side. The count must stay a power of two, because neighbours wrap with &
// (kPyroclasticCells - 1): -1 & 15 is 15 and 16 & 15 is 0.
constexpr int32_t kPyroclasticCells = kPyroclasticGrid / 4;

// In unsigned words, where wrapping round is defined.
inline uint32_t PyroclasticHash(uint32_t n)
{
    const uint32_t m = (n << 13) ^ n;
    // Clearing the top bit keeps the result below 2^31, so the callers' cast to int32_t cannot
    // turn it negative.
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

struct PyroclasticPoint
{
    float q[3]; // in voxels
    float phase;
};

inline PyroclasticPoint PyroclasticFeaturePoint(int32_t cx, int32_t cy, int32_t cz, int32_t k)
{
    const int32_t n = cx + cy * kPyroclasticCells + cz * kPyroclasticCells * kPyroclasticCells;
    // Cell (1, 2, 0) has n = 33 and its point k = 1 has i = 100, which hashes 400 to 402 for the
    // position and 403 for the phase. No two points share an input.
    const uint32_t i = uint32_t(3 * n + k);
    PyroclasticPoint p{};
    const int32_t c[3] = {cx, cy, cz};
    // A hash below 2^31 divided by 2^29 is an offset of 0 to 4 voxels from the cell's corner.
    for (int a = 0; a < 3; ++a)
        p.q[a] = 4.0f * float(c[a]) + float(int32_t(PyroclasticHash(4 * i + uint32_t(a)))) / 536870912.0f;
    // Dividing by 2^32 gives a phase from 0 to 0.5.
    p.phase = float(int32_t(PyroclasticHash(4 * i + 3))) / 4294967296.0f;
    return p;
}

// The value of one voxel for a blob size (in volume units) and an
// animation phase t = rate x time.
inline float PyroclasticVoxel(int32_t x, int32_t y, int32_t z, float blobSize, float t)
{
    const float inv = 1.0f / float(kPyroclasticGrid);
    const float p[3] = {float(x) * inv, float(y) * inv, float(z) * inv};
    const int32_t g[3] = {x / 4, y / 4, z / 4};
    // Far above any wrapped distance, which is at most about 0.87.
    float d = 100000.0f;
    for (int oz = -1; oz <= 1; ++oz)
        for (int oy = -1; oy <= 1; ++oy)
            for (int ox = -1; ox <= 1; ++ox)
            {
                const int32_t o[3] = {ox, oy, oz};
                int32_t c[3];
                for (int a = 0; a < 3; ++a)
                    c[a] = (g[a] + o[a]) & (kPyroclasticCells - 1);
                for (int k = 0; k < 3; ++k)
                {
                    const PyroclasticPoint point = PyroclasticFeaturePoint(c[0], c[1], c[2], k);
                    float len2 = 0.0f;
                    for (int a = 0; a < 3; ++a)
                    {
                        float delta = p[a] - point.q[a] * inv;
                        // Takes the shorter way round: voxel 0 and a point at voxel 63 differ by
                        // -63/64, and subtracting floor(-0.484375) = -1 leaves 1/64.
                        delta -= std::floor(delta + 0.5f);
                        len2 += delta * delta;
                    }
                    d = std::min(d, std::sqrt(len2) - blobSize * std::fabs(std::sin(point.phase + t)));
                }
            }
    return d;
}

// The whole field, x fastest: the same steps as PyroclasticVoxel, with
// every point and radius worked out once.
inline std::vector<float> PyroclasticField(float blobSize, float t)
{
    constexpr int32_t kPoints = kPyroclasticCells * kPyroclasticCells * kPyroclasticCells * 3;
    const float inv = 1.0f / float(kPyroclasticGrid);
    std::vector<float> points(size_t(kPoints) * 4);
    for (int32_t n = 0; n < kPoints / 3; ++n)
        for (int32_t k = 0; k < 3; ++k)
        {
            const PyroclasticPoint point = PyroclasticFeaturePoint(
                n % kPyroclasticCells, (n / kPyroclasticCells) % kPyroclasticCells,
                n / (kPyroclasticCells * kPyroclasticCells), k);
            // Four floats a point: the position in volume units, then the radius at this t.
            float* out = &points[size_t(3 * n + k) * 4];
            for (int a = 0; a < 3; ++a)
                out[a] = point.q[a] * inv;
            out[3] = blobSize * std::fabs(std::sin(point.phase + t));
        }
    std::vector<float> field(size_t(kPyroclasticGrid) * kPyroclasticGrid * kPyroclasticGrid);
    size_t i = 0;
    for (int32_t z = 0; z < kPyroclasticGrid; ++z)
        for (int32_t y = 0; y < kPyroclasticGrid; ++y)
            for (int32_t x = 0; x < kPyroclasticGrid; ++x)
            {
                const float p[3] = {float(x) * inv, float(y) * inv, float(z) * inv};
                const int32_t g[3] = {x / 4, y / 4, z / 4};
                float d = 100000.0f;
                for (int oz = -1; oz <= 1; ++oz)
                    for (int oy = -1; oy <= 1; ++oy)
                        for (int ox = -1; ox <= 1; ++ox)
                        {
                            const int32_t cx = (g[0] + ox) & (kPyroclasticCells - 1);
                            const int32_t cy = (g[1] + oy) & (kPyroclasticCells - 1);
                            const int32_t cz = (g[2] + oz) & (kPyroclasticCells - 1);
                            // Must number the cells as PyroclasticFeaturePoint does, so that 3 * n
                            // + k finds the point stored above.
                            const int32_t n = cx + cy * kPyroclasticCells + cz * kPyroclasticCells * kPyroclasticCells;
                            for (int k = 0; k < 3; ++k)
                            {
                                const float* q = &points[size_t(3 * n + k) * 4];
                                float len2 = 0.0f;
                                for (int a = 0; a < 3; ++a)
                                {
                                    float delta = p[a] - q[a];
                                    delta -= std::floor(delta + 0.5f);
                                    len2 += delta * delta;
                                }
                                d = std::min(d, std::sqrt(len2) - q[3]);
                            }
                        }
                field[i++] = d;
            }
    return field;
}

} // namespace Halvenmark::Fwd::Test
