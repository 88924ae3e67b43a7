/*
 * Replays on the CPU the rays a trace shoots, from an octree copied once out of GPU memory.
 * ReadOctreeImage fills an OctreeImage, which HemisphereReference and EyePathReference then march
 * through by reference. Each step finds the voxel with BrickAt, crosses it whole if it is empty,
 * and otherwise finds the fine cell with CellTexelAt, tests it and moves on with
 * AdvanceToBoundary. Hemisphere rays derive their random numbers from a slot or thread index plus
 * the trace seed, so they can be evaluated in any order. Eye paths draw from a running counter, so
 * there the order of the draws is part of the result.
 */
#pragma once

// A CPU rendition of the path tracer's hemisphere passes over a read-back
// triangle octree: the effect's integer hash, its randomised directions, its
// march step by step, and the ambient occlusion count of each start ray, for
// comparison with what the GPU adds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/BidirectionalPathTracer.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd::Test {

struct Float3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator*(Float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot3(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross3(Float3 a, Float3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero: the reciprocal would be infinite and the product NaN. Lobe checks
// for that case before it normalises the view.
inline Float3 Normalise3(Float3 a) { return a * (1.0f / std::sqrt(Dot3(a, a))); }

// The effect's lattice hash, 31 bits, wrapping 32-bit arithmetic.
inline int32_t IRand(int32_t n)
{
    // Unsigned, because the products below are meant to wrap and signed overflow is undefined.
    uint32_t u = static_cast<uint32_t>(n);
    u = (u << 13) ^ u;
    // The mask clears the sign bit, so the result is never negative. For n = 0 every product
    // vanishes and the hash is the last constant, 1376312589.
    return static_cast<int32_t>((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}

// The range is 0 to 1 with both ends included: as a float the divisor rounds to 2147483648, and
// the largest hashes round up to that same value.
inline float NormalisedRand(int32_t n) { return float(IRand(n)) * (1.0f / 2147483647.0f); }

inline void AxisBasis(Float3 axis, Float3& u, Float3& v)
{
    // The helper axis must not be parallel to `axis`, or the cross product would be zero. A unit
    // axis with |x| above 0.3 cannot be the y axis, and one below it cannot be the x axis. For (0,
    // 1, 0) the helper is x, which gives u = (0, 0, 1) and v = (1, 0, 0).
    const Float3 a = std::fabs(axis.x) > 0.3f ? Float3{0.0f, 1.0f, 0.0f} : Float3{1.0f, 0.0f, 0.0f};
    u = Normalise3(Cross3(a, axis));
    v = Normalise3(Cross3(axis, u));
}

// Tilts a unit direction by a random angle whose squared sine is uniform in 0..spread. A spread of
// 0.1 keeps the cosine at or above sqrt(0.9), about 0.949, a tilt of at most some 18 degrees. The
// same seed gives the same direction, and `cosine` hands the tilt back to callers that build
// further rays around the result.
inline Float3 RandomisedDirection(Float3 direction, float spread, int32_t seed, float* cosine = nullptr)
{
    const float phi = NormalisedRand(seed + 17) * 6.21f;
    const float r2 = NormalisedRand(seed + 191) * spread;
    const float r = std::sqrt(r2);
    Float3 u, v;
    AxisBasis(direction, u, v);
    const float c = std::sqrt(1.0f - r2);
    if (cosine)
        *cosine = c;
    return Normalise3(u * (std::cos(phi) * r) + v * (std::sin(phi) * r) + direction * c);
}

// The octree as the GPU holds it, read back.
struct OctreeImage
{
    // An entry is either kEmptyBrick or the brick's origin in the cell textures, with the column
    // in the low 16 bits and the row in the high 16.
    std::vector<uint32_t> bricks;  // per voxel, x fastest
    // Index of the cell's first word in `lists`; it has a meaning only where the count at the same
    // texel is above 0.
    std::vector<uint32_t> offsets; // cell textures, 4096 wide
    std::vector<uint32_t> counts;
    // Triangle indices, one run of `counts` words per occupied cell. A triangle that spans several
    // cells can appear in several runs.
    std::vector<uint32_t> lists;
    std::vector<TriangleData> triangles;
    uint32_t resolution = TriangleOctree::kGridSize;
    uint32_t brickSize = TriangleOctree::kBrickSize;
};

// The octree's voxels, cell textures, lists (up to the last word a cell
// names) and triangles, read back from the GPU.
inline OctreeImage ReadOctreeImage(Platform::Gpu::Device* device, Platform::Gpu::DeviceContext* context,
                                   const TriangleOctree& octree)
{
    OctreeImage image;
    auto texels = [&](Platform::Gpu::Resource* resource) {
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadSubresource(device, context, resource, 0);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    };
    image.bricks = texels(octree.m_brickIndexTexture->m_texture.Get());
    image.offsets = texels(octree.m_cellTriangleOffsetTexture->m_texture.Get());
    image.counts = texels(octree.m_cellTriangleCountTexture->m_texture.Get());
    // The end of the furthest run, not the sum of the counts. Cells with (offset 10, count 3) and
    // (offset 4, count 2) give 13. Empty cells are passed over, since their offset names no run.
    uint32_t used = 0;
    for (size_t i = 0; i < image.counts.size(); ++i)
        if (image.counts[i] > 0)
            used = std::max(used, image.offsets[i] + image.counts[i]);
    image.lists = ReadLeadingWords(context, octree.m_cellTriangleIndexBuffer.Get(), used);
    if (octree.m_triangleBuffer)
    {
        image.triangles =
            Platform::Gpu::Test::ReadBufferAs<TriangleData>(device, context, octree.m_triangleBuffer->m_buffer.Get());
        // The buffer can hold more elements than the octree has triangles; cutting the tail makes
        // the checked lookups in the marches throw on an index past the last real one.
        image.triangles.resize(octree.m_triangleCount);
    }
    // One axis stands for all three: BrickAt and the marches treat the grid as a cube.
    image.resolution = octree.m_voxelResolution[0];
    return image;
}

// ---- the march, step by step as the effect takes it ---------------------------

inline bool InsideGrid(Float3 p)
{
    // Both ends count as inside, so a coordinate of exactly 1 still reaches BrickAt, which clamps
    // it. A NaN fails every comparison and ends the march.
    return p.x >= 0.0f && p.y >= 0.0f && p.z >= 0.0f && p.x <= 1.0f && p.y <= 1.0f && p.z <= 1.0f;
}

// Past the next boundary of the cell p is in, `cells` to the unit.
inline void AdvanceToBoundary(Float3& p, Float3 d, float cells)
{
    auto frac = [](float x) { return x - std::floor(x); };
    float f[3] = {frac(p.x * cells), frac(p.y * cells), frac(p.z * cells)};
    const float dd[3] = {d.x, d.y, d.z};
    float step = 1e30f;
    for (int a = 0; a < 3; ++a)
    {
        // f becomes the distance, in cells, to the boundary ahead: the rest of the cell when
        // moving up the axis, the part already covered when moving down.
        if (dd[a] > 0.0f)
            f[a] = 1.0f - f[a];
        // The small addend keeps an axis with no motion from dividing by zero, and also leaves the
        // step slightly short.
        step = std::min(step, f[a] / (cells * (std::fabs(dd[a]) + 0.0001f)));
    }
    // The extra length carries the point over the boundary, so that the next lookup sees the
    // neighbouring cell. With 4 cells, x = 0.3 and direction +x, the step is 0.8 / 4.0004 =
    // 0.19998 and the point lands at 0.50003, just past 0.5.
    p = p + d * (step + 0.00005f);
}

inline uint32_t BrickAt(const OctreeImage& octree, Float3 p)
{
    const uint32_t r = octree.resolution;
    // The clamp puts c = 1 into the last voxel. A negative c has no defined conversion to
    // unsigned, so callers test InsideGrid first.
    auto axis = [r](float c) { return std::min(uint32_t(c * float(r)), r - 1); };
    return octree.bricks[(size_t(axis(p.z)) * r + axis(p.y)) * r + axis(p.x)];
}

// The cell-texture texel of the fine cell at p in the brick at `origin`.
inline size_t CellTexelAt(const OctreeImage& octree, Float3 p, uint32_t origin)
{
    const float cells = float(octree.resolution * octree.brickSize);
    // Works as a remainder only while the brick size is a power of two.
    const uint32_t mask = octree.brickSize - 1;
    const uint32_t cx = uint32_t(p.x * cells) & mask, cy = uint32_t(p.y * cells) & mask,
                   cz = uint32_t(p.z * cells) & mask;
    // The z slices of a brick lie side by side, 4 texels apart, and y runs down the rows. With
    // origin 0x00020008 and cell (1, 3, 2), the row is 2 + 3 = 5 and the column 8 + 1 + 8 = 17.
    return size_t((origin >> 16) + cy) * TriangleOctree::kCellTextureWidth + (origin & 0xFFFFu) + cx + 4 * cz;
}

// The effect's two-sided edge test.
inline bool IntersectTriangle(Float3 o, Float3 d, const TriangleData& tri, float& t, float& u, float& v)
{
    const Float3 v0{tri.m_v0[0], tri.m_v0[1], tri.m_v0[2]}, v1{tri.m_v1[0], tri.m_v1[1], tri.m_v1[2]},
        v2{tri.m_v2[0], tri.m_v2[1], tri.m_v2[2]};
    const Float3 e1 = v1 - v0, e2 = v2 - v0, p = Cross3(d, e2);
    const float det = Dot3(e1, p);
    // A ray parallel to the plane, or a triangle without area, has no usable inverse; t, u and v
    // are then left unwritten.
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inverse = 1.0f / det;
    const Float3 s = o - v0;
    u = Dot3(s, p) * inverse;
    const Float3 q = Cross3(s, e1);
    v = Dot3(d, q) * inverse;
    t = Dot3(e2, q) * inverse;
    // t counts from the `o` passed in, which in the marches is the current point and not the start
    // of the ray. u weighs the second corner and v the third.
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f && t >= 0.0f;
}

class HemisphereReference
{
public:
    // Keeps a reference to the image, so the image has to outlive this object.
    explicit HemisphereReference(const OctreeImage& octree)
        : m_octree(octree), m_directions(BidirectionalPathTracer::RandomDirectionTexels())
    {
    }

    // The unoccluded rays out of `rays` of a start ray in a trace whose seed
    // is `seed`; its draws follow its output slot.
    uint32_t Unoccluded(const BidirRay& ray, uint32_t seed, uint32_t rays) const
    {
        // Drawing by output slot rather than by position in the list makes the count independent
        // of the order of the start rays.
        const uint32_t key = ray.m_outputLocation;
        const int32_t s = int32_t(key + seed);
        const Float3 normal{ray.m_direction[0], ray.m_direction[1], ray.m_direction[2]};
        float cosine = 0.0f;
        const Float3 axis = RandomisedDirection(normal, 0.1f, 7 * s, &cosine);
        Float3 u, v;
        AxisBasis(axis, u, v);
        const uint32_t group = key / 64, q = key % 64;
        const uint32_t h = uint32_t(IRand(int32_t(group + seed))) & 127u;
        // Places the slot in an 8 by 8 tile, then shifts the tile by the seed and by a hash shared
        // by its group of 64. Slot 70 is in group 1 with q = 6, so it starts from column 6, row 0.
        const uint32_t x0 = (q & 7u) + (seed & 15u) + h, y0 = (q >> 3) + (seed >> 4) + h;
        const Float3 origin{ray.m_position[0], ray.m_position[1], ray.m_position[2]};
        uint32_t open = 0;
        for (uint32_t k = 0; k < rays; ++k)
        {
            // Walks the 16 by 16 direction table diagonally, wrapping at its edges. As 3 and 16
            // share no factor, 16 rays in a row read 16 different texels and ray 16 is back at the
            // first.
            const size_t texel = size_t(((y0 + 3 * k) & 15u) * 16 + ((x0 + 3 * k) & 15u)) * 4;
            Float3 dir = Normalise3(u * m_directions[texel] + v * m_directions[texel + 1] + axis * cosine);
            // A second tilt with a seed of its own per ray, so rays that share a texel still part.
            dir = RandomisedDirection(dir, 0.05f, 7 * s + int32_t(k) + 1);
            if (!Occluded(origin, dir, ray.m_triangleIndex))
                ++open;
        }
        return open;
    }

    // The final gather of start ray `thread` in iteration `iteration` over
    // lit cells of one colour `lit` whose normals all point along `normal`:
    // the sum over its rays that meet a cell of saturate(normal . -dir).
    float Gathered(const BidirRay& ray, uint32_t thread, uint32_t seed, uint32_t iteration, uint32_t rays,
                   Float3 normal) const
    {
        const int32_t s = int32_t(thread + seed);
        const Float3 n{ray.m_direction[0], ray.m_direction[1], ray.m_direction[2]};
        float cosine = 0.0f;
        const Float3 axis = RandomisedDirection(n, 0.1f, 7 * s, &cosine);
        Float3 u, v;
        AxisBasis(axis, u, v);
        // Unlike Unoccluded, the table offset moves with the iteration and not with the seed.
        // Iteration 1 shifts by 819, which is 3 columns and 51 rows, or 3 rows after wrapping.
        const uint32_t q = thread % 64, shift = 819u * iteration;
        const uint32_t x0 = (q & 7u) + (shift & 15u), y0 = (q >> 3) + (shift >> 4);
        // Starts a little way along the tilted axis, whereas Unoccluded starts on the surface
        // itself.
        const Float3 origin = Float3{ray.m_position[0], ray.m_position[1], ray.m_position[2]} + axis * 0.005f;
        float sum = 0.0f;
        for (uint32_t k = 0; k < rays; ++k)
        {
            const size_t texel = size_t(((y0 + 3 * k) & 15u) * 16 + ((x0 + 3 * k) & 15u)) * 4;
            const Float3 dir = Normalise3(u * m_directions[texel] + v * m_directions[texel + 1] + axis * cosine);
            if (MeetsCell(origin, dir, ray.m_triangleIndex))
                sum += std::clamp(-Dot3(normal, dir), 0.0f, 1.0f);
        }
        return sum;
    }

private:
    bool HitsFrontFace(Float3 o, Float3 d, const TriangleData& tri) const
    {
        const Float3 v0{tri.m_v0[0], tri.m_v0[1], tri.m_v0[2]}, v1{tri.m_v1[0], tri.m_v1[1], tri.m_v1[2]},
            v2{tri.m_v2[0], tri.m_v2[1], tri.m_v2[2]};
        // A direction along or across the face normal meets the back or the edge of the triangle,
        // which does not occlude.
        if (Dot3(Cross3(v1 - v0, v2 - v0), d) >= 0.0f)
            return false;
        float t, u, v;
        return IntersectTriangle(o, d, tri, t, u, v);
    }

    // Any triangle but the start one in the first steps, then any occupied
    // cell up to step 60.
    bool MeetsCell(Float3 p, Float3 d, uint32_t skip) const
    {
        const float voxels = float(m_octree.resolution), cells = voxels * float(m_octree.brickSize);
        uint32_t step = 0;
        // Exact tests come first because the start surface occupies the cells around the origin;
        // going by occupancy there would report a hit at once. Crossing an empty voxel also uses
        // up a step.
        for (; step < 8 && InsideGrid(p); ++step)
        {
            const uint32_t brick = BrickAt(m_octree, p);
            if (brick == TriangleOctree::kEmptyBrick)
            {
                AdvanceToBoundary(p, d, voxels);
                continue;
            }
            const size_t texel = CellTexelAt(m_octree, p, brick);
            for (uint32_t i = 0; i < m_octree.counts[texel]; ++i)
            {
                const uint32_t index = m_octree.lists.at(m_octree.offsets[texel] + i);
                float t, u, v;
                if (index != skip && IntersectTriangle(p, d, m_octree.triangles.at(index), t, u, v))
                    return true;
            }
            AdvanceToBoundary(p, d, cells);
        }
        // `step` carries on from the first loop, so 60 bounds the whole march. A ray that has left
        // the grid skips this loop too.
        for (; step < 60 && InsideGrid(p); ++step)
        {
            const uint32_t brick = BrickAt(m_octree, p);
            if (brick == TriangleOctree::kEmptyBrick)
            {
                AdvanceToBoundary(p, d, voxels);
                continue;
            }
            if (m_octree.counts[CellTexelAt(m_octree, p, brick)] > 0)
                return true;
            AdvanceToBoundary(p, d, cells);
        }
        return false;
    }

    // Marches as MeetsCell does, but back faces let the ray through in the exact steps and the
    // budget ends at 50.
    bool Occluded(Float3 p, Float3 d, uint32_t skip) const
    {
        const float voxels = float(m_octree.resolution), cells = voxels * float(m_octree.brickSize);
        uint32_t step = 0;
        for (; step < 8 && InsideGrid(p); ++step)
        {
            const uint32_t brick = BrickAt(m_octree, p);
            if (brick == TriangleOctree::kEmptyBrick)
            {
                AdvanceToBoundary(p, d, voxels);
                continue;
            }
            const size_t texel = CellTexelAt(m_octree, p, brick);
            for (uint32_t i = 0; i < m_octree.counts[texel]; ++i)
            {
                const uint32_t index = m_octree.lists.at(m_octree.offsets[texel] + i);
                if (index != skip && HitsFrontFace(p, d, m_octree.triangles.at(index)))
                    return true;
            }
            AdvanceToBoundary(p, d, cells);
        }
        for (; step < 50 && InsideGrid(p); ++step)
        {
            const uint32_t brick = BrickAt(m_octree, p);
            if (brick == TriangleOctree::kEmptyBrick)
            {
                AdvanceToBoundary(p, d, voxels);
                continue;
            }
            if (m_octree.counts[CellTexelAt(m_octree, p, brick)] > 0)
                return true;
            AdvanceToBoundary(p, d, cells);
        }
        return false;
    }

    const OctreeImage& m_octree;
    // Four floats per texel, of which the first two are used, as offsets along u and v.
    std::vector<float> m_directions;
};

// The number of surfaces an eye path of one start ray meets (0 to 2) when
// no light path was filed: the ray runs alone, so its draws from the shared
// counter are the counter's values 0, 1, 2, ... in order. Every surface
// takes the built-in white diffuse material.
class EyePathReference
{
public:
    explicit EyePathReference(const OctreeImage& octree) : m_octree(octree) {}

    // `eye`: the camera in grid space.
    uint32_t Hits(const BidirRay& ray, Float3 eye) const
    {
        uint32_t counter = 0;
        Float3 p{ray.m_position[0], ray.m_position[1], ray.m_position[2]};
        const Float3 n{ray.m_direction[0], ray.m_direction[1], ray.m_direction[2]};
        Float3 d = Lobe(p - eye, n, counter, true);
        // `steps` is not reset between bounces: both segments share MarchToHit's budget of 250.
        uint32_t last = ray.m_triangleIndex, steps = 0, hits = 0;
        for (; hits < 2; ++hits)
        {
            float t = 0.0f, u = 0.0f, v = 0.0f;
            uint32_t triangle = 0;
            if (!MarchToHit(p, d, last, steps, t, u, v, triangle))
                break;
            const TriangleData& tri = m_octree.triangles[triangle];
            Float3 normal = Normalise3(Unpack(tri.m_normal0) + (Unpack(tri.m_normal1) - Unpack(tri.m_normal0)) * u +
                                       (Unpack(tri.m_normal2) - Unpack(tri.m_normal0)) * v);
            // Turns the normal to the side the ray came from, so the next lobe leaves the surface
            // on that side.
            if (Dot3(normal, d * -1.0f) < 0.0f)
                normal = normal * -1.0f;
            // Needs the incoming direction, so it comes before Lobe overwrites d. MarchToHit has
            // moved p forward, and t counts from that moved point.
            const Float3 h = p + d * t;
            d = Lobe(d, normal, counter, false);
            // Lifts the next segment off the surface; `last` also keeps it from meeting the same
            // triangle again.
            p = h + normal * 0.009f;
            last = triangle;
        }
        return hits;
    }

private:
    // Counter 0 hashes to 1376312589, a draw of about 0.641, so the first lobe of a path is
    // diffuse.
    static float Draw(uint32_t& counter) { return float(IRand(int32_t(counter++))) * (1.0f / 2147483648.0f); }
    static Float3 Unpack(uint32_t packed)
    {
        // Maps byte 0 to -1 and 255 to 1, x in the lowest byte; the top byte is ignored. No byte
        // gives exactly 0 (127 and 128 give about -0.004 and 0.004), so the result is only nearly
        // of unit length.
        return Float3{float(packed & 0xFFu), float((packed >> 8) & 0xFFu), float((packed >> 16) & 0xFFu)} *
                   (2.0f / 255.0f) -
               Float3{1.0f, 1.0f, 1.0f};
    }

    // Diffuse unless the draw is at most 0.04; the specular lobe of the
    // fully rough material draws two more numbers.
    // The first bounce mirrors the view `d` (camera to start point) about
    // the normal turned to the camera.
    static Float3 Lobe(Float3 d, Float3 n, uint32_t& counter, bool first)
    {
        // Either branch takes two more draws, so a call always moves the counter by 3. Each draw
        // has its own statement, which fixes the order.
        if (0.04f < Draw(counter))
        {
            const float phi = Draw(counter) * 2.0f * 3.14159203f;
            // A uniform squared sine spreads the directions in proportion to their cosine with n.
            const float r2 = Draw(counter);
            const float r = std::sqrt(r2);
            Float3 u, v;
            AxisBasis(n, u, v);
            return Normalise3(u * (std::cos(phi) * r) + v * (std::sin(phi) * r) + n * std::sqrt(1.0f - r2));
        }
        if (first)
        {
            // With the camera exactly at the start point there is no view; looking straight down
            // the normal then mirrors to n itself.
            d = Dot3(d, d) > 0.0f ? Normalise3(d) : n * -1.0f;
            if (Dot3(n, d * -1.0f) < 0.0f)
                n = n * -1.0f;
        }
        const Float3 r = d - n * (2.0f * Dot3(d, n));
        const Float3 a = std::fabs(r.y) < 0.9f ? Float3{0.0f, 1.0f, 0.0f} : Float3{1.0f, 0.0f, 0.0f};
        const Float3 u = Normalise3(Cross3(a, r));
        const Float3 v = Normalise3(Cross3(r, u));
        const float xi = Draw(counter);
        // The denominator comes to about 1, so the squared cosine is practically xi: a draw of
        // 0.25 gives a cosine of 0.5, 60 degrees off the mirror direction.
        const float cos2 = xi / std::max(xi + (1.0f - xi), 1e-20f);
        const float quadrantDraw = Draw(counter) * 4.0f;
        const float phi = quadrantDraw * (0.5f * 3.14159203f);
        const float cosTheta = std::sqrt(std::clamp(cos2, 0.0f, 1.0f));
        const float sinTheta = std::sqrt(std::clamp(1.0f - cos2, 0.0f, 1.0f));
        return Normalise3(r * cosTheta + u * (sinTheta * std::cos(phi)) + v * (sinTheta * std::sin(phi)));
    }

    // Finds the nearest triangle listed in the first cell that yields a hit. p and steps are
    // changed in place for the caller, while t, u, v and triangle are written only when a hit is
    // found. There is no occupancy shortcut as in the hemisphere marches, since the caller needs
    // the triangle itself.
    bool MarchToHit(Float3& p, Float3 d, uint32_t skip, uint32_t& steps, float& t, float& u, float& v,
                    uint32_t& triangle) const
    {
        const float voxels = float(m_octree.resolution), cells = voxels * float(m_octree.brickSize);
        while (steps < 250 && InsideGrid(p))
        {
            ++steps;
            const uint32_t brick = BrickAt(m_octree, p);
            if (brick == TriangleOctree::kEmptyBrick)
            {
                AdvanceToBoundary(p, d, voxels);
                continue;
            }
            const size_t texel = CellTexelAt(m_octree, p, brick);
            float best = 100000000.0f;
            bool found = false;
            for (uint32_t i = 0; i < m_octree.counts[texel]; ++i)
            {
                const uint32_t index = m_octree.lists.at(m_octree.offsets[texel] + i);
                float ti, ui, vi;
                // The strict comparison keeps the first listed of two equally near triangles.
                if (index != skip && IntersectTriangle(p, d, m_octree.triangles.at(index), ti, ui, vi) && ti < best)
                {
                    best = ti;
                    t = ti;
                    u = ui;
                    v = vi;
                    triangle = index;
                    found = true;
                }
            }
            if (found)
                return true;
            AdvanceToBoundary(p, d, cells);
        }
        return false;
    }

    const OctreeImage& m_octree;
};

} // namespace Halvenmark::Fwd::Test
