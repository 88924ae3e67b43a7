/*
 * Builds sets of sample points and directions that are reproducible because each draw is a
 * RandomHash of a counter. The stratified sets start as a diagonal of evenly spaced values,
 * shuffle x and y separately, and are then mapped to a hemisphere or sphere. The relaxed sets
 * start from hashed directions and repeatedly push the closest pair apart. Functions taking a
 * counter by reference leave it past the draws they used, so consecutive calls continue the
 * sequence.
 */
#include "Core/Math/Sampling.h"

#include "Core/Math/MathUtils.h"
#include "Core/Math/Random.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Halvenmark::Core {

namespace {

constexpr float kTwoToMinus32 = 2.3283064e-10f;

// H(counter) / 2^32, advancing the counter.
float NextUnit(uint32_t& counter)
{
    return static_cast<float>(RandomHash(counter++)) * kTwoToMinus32;
}

// floor(count * u) for u in [0, 1]. Hashes within 128 of 2^32 round to 1.0
// in float, which would name the cell one past the end.
int CellOf(int count, float u)
{
    const int cell = static_cast<int>(static_cast<float>(count) * u);
    return cell < count ? cell : count - 1;
}

// The closest pair (a < b); on equal distances the first pair found wins.
std::pair<int, int> ClosestPair(const Vector3* points, int count)
{
    // Callers pass at least two points, since the default pair (0, 1) is returned even when no
    // pair was compared.
    std::pair<int, int> best(0, 1);
    float bestDistance = kFloatMax;
    bool found = false;
    for (int a = 0; a < count; ++a)
    {
        for (int b = a + 1; b < count; ++b)
        {
            const float d = (points[b] - points[a]).Length();
            if (!found || d < bestDistance)
            {
                best = {a, b};
                bestDistance = d;
                found = true;
            }
        }
    }
    return best;
}

// Moves a and b apart along their difference d (taken before the move):
// b = a + grow d, a = a - shrink d.
void PushApart(Vector3& a, Vector3& b, float shrink, float grow)
{
    const Vector3 d = b - a;
    // b is written first because it needs the old a. With shrink = e and grow = 1 + e both points
    // move by e d, so the gap grows by the factor 1 + 2e.
    b = a + d * grow;
    a = a - d * shrink;
}

} // namespace

void StratifiedSamples2D(int count, Vector3* samples, uint32_t& counter)
{
    if (count <= 0 || !samples)
        return;
    // The strata are accumulated, not multiplied, so their rounding is that
    // of a running sum.
    const float step = 1.0f / static_cast<float>(count);
    float s = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        samples[i].x = s;
        samples[i].y = s;
        s += step;
    }
    // Swapping within one axis only reorders its values, so every stratum is still used once. Each
    // pass draws for x before y, advancing the counter by 2 count in all.
    for (int j = 0; j < count; ++j)
    {
        std::swap(samples[j].x, samples[CellOf(count, NextUnit(counter))].x);
        std::swap(samples[j].y, samples[CellOf(count, NextUnit(counter))].y);
    }
}

void CosineHemisphereSamples(Vector3* samples, int count, uint32_t& counter)
{
    if (count <= 0 || !samples)
        return;
    StratifiedSamples2D(count, samples, counter);
    for (int i = 0; i < count; ++i)
    {
        // Both inputs are read before the slot is overwritten with the direction. u = 0.75 gives z
        // = 0.866 and r = 0.5; the squares u and 1 - u add up to 1, so no normalising is needed.
        const float u = samples[i].x;
        const float phi = kTwoPi * samples[i].y;
        const float r = Sqrt(1.0f - u);
        samples[i] = Vector3(Cos(phi) * r, Sin(phi) * r, Sqrt(u));
    }
}

void UniformSphereSamples(Vector3* samples, int count, uint32_t& counter)
{
    if (count <= 0 || !samples)
        return;
    StratifiedSamples2D(count, samples, counter);
    for (int i = 0; i < count; ++i)
    {
        // Equal steps in z cut equal areas from a sphere. Four samples give z = -1, -0.5, 0 and
        // 0.5: the lower pole is hit, the upper is not.
        const float z = 2.0f * samples[i].x - 1.0f;
        const float r = Sqrt(1.0f - z * z);
        const float phi = kTwoPi * samples[i].y;
        samples[i] = Vector3(Cos(phi) * r, Sin(phi) * r, z);
    }
}

void RandomHemisphereDirection(Vector3& out, uint32_t& counter)
{
    const float z = RandomHashRange(counter, 0.0f, 1.0f);
    const float azimuth = RandomHashRange(counter + 1, -1.0f, 1.0f) * kPi;
    counter += 2;
    const float r = Sqrt(1.0f - z * z);
    out = Vector3(Cos(azimuth) * r, Sin(azimuth) * r, z);
}

void RelaxSpherePoints(Vector3* points, int count, int iterations)
{
    if (count <= 0 || !points)
        return;
    for (int i = 0; i < count; ++i)
    {
        const uint32_t c = 1u + 3u * static_cast<uint32_t>(i);
        points[i] = Vector3(SignedHashFloat(c), SignedHashFloat(c + 1), SignedHashFloat(c + 2));
        points[i].Normalise();
    }
    if (count < 2)
        return;

    // The step shrinks as the points get denser.
    const float e = (3.14f / Sqrt(static_cast<float>(count))) * 0.5f;
    // For 100 points e is 0.157, which widens the closest gap by a factor of 1.314 before both
    // points are normalised back onto the sphere.
    const float f = 1.0f + e;
    for (int it = 0; it < iterations; ++it)
    {
        const auto [a, b] = ClosestPair(points, count);
        PushApart(points[a], points[b], e, f);
        points[a].Normalise();
        points[b].Normalise();
    }
}

void RelaxHemispherePoints(Vector3* points, int count, int iterations)
{
    if (count <= 0 || !points)
        return;
    for (int i = 0; i < count; ++i)
    {
        const uint32_t c = 1u + 3u * static_cast<uint32_t>(i);
        points[i] = Vector3(SignedHashFloat(c), SignedHashFloat(c + 1),
                            static_cast<float>(RandomHash(c + 2)) * kTwoToMinus32);
        points[i].Normalise();
    }
    if (count < 2)
        return;

    const float e = 0.01f;
    const float f = 1.01f;
    for (int it = 0; it < iterations; ++it)
    {
        const auto [a, b] = ClosestPair(points, count);
        PushApart(points[a], points[b], e, f);
        // Points pushed below the horizon are put back onto it.
        if (points[a].z <= 0.0f)
            points[a].z = 0.0f;
        if (points[b].z <= 0.0f)
            points[b].z = 0.0f;
        // Normalising comes after the clamp, since setting z to 0 changes the vector's length.
        points[a].Normalise();
        points[b].Normalise();
    }
}

void GenerateLatinHypercubeSamples2D(int count, Vector2* points, uint32_t* seed)
{
    if (count <= 0 || !points || !seed)
        return;
    const float n = static_cast<float>(count);
    for (int k = 0; k < count; ++k)
    {
        points[k].x = static_cast<float>(k) / n;
        points[k].y = points[k].x;
    }
    // The index is taken in integers, so that no hash names the point one
    // past the end.
    auto pick = [count, seed] {
        // The 64-bit product keeps the multiplication exact: count 10 and hash 2^31 give 5, and
        // the largest hash gives 9.
        return static_cast<int>((static_cast<uint64_t>(count) * RandomHash((*seed)++)) >> 32);
    };
    for (int j = 0; j < count; ++j)
    {
        std::swap(points[j].x, points[pick()].x);
        std::swap(points[j].y, points[pick()].y);
    }
}

void GenerateCosineHemisphereDirections(Vector3* directions, int count, uint32_t seed)
{
    if (count <= 0 || !directions)
        return;
    std::vector<Vector2> points(static_cast<size_t>(count));
    // seed is this function's own copy, so the caller's value stays unchanged and equal seeds give
    // equal sets.
    GenerateLatinHypercubeSamples2D(count, points.data(), &seed);
    for (int i = 0; i < count; ++i)
    {
        const float u = points[i].x;
        const float angle = 2.0f * kPi * points[i].y;
        const float r = std::sqrt(1.0f - u);
        directions[i] = Vector3(std::cos(angle) * r, std::sin(angle) * r, std::sqrt(u));
    }
}

void GenerateSphereDirections(Vector3* directions, int count, uint32_t seed)
{
    if (count <= 0 || !directions)
        return;
    std::vector<Vector2> points(static_cast<size_t>(count));
    GenerateLatinHypercubeSamples2D(count, points.data(), &seed);
    for (int i = 0; i < count; ++i)
    {
        const float z = 2.0f * points[i].x - 1.0f;
        const float angle = 2.0f * kPi * points[i].y;
        // std::sqrt of a negative value is NaN, so the argument is held at 0 or above.
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        directions[i] = Vector3(std::cos(angle) * r, std::sin(angle) * r, z);
    }
}

} // namespace Halvenmark::Core
