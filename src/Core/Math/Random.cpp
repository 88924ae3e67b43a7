/*
 * Produces random numbers in two separate ways. Random steps one process-wide state, and
 * RandomFloat, RandomInt and RandomGaussian draw from it, so their results depend on the order of
 * calls. RandomHash and the functions built on it keep no state: the caller's counter or seed
 * alone decides the value.
 */
#include "Core/Math/Random.h"

#include "Core/Math/MathUtils.h"

#include <cmath>
#include <cstdint>

namespace Halvenmark::Core {

namespace {

// The process's one sequence, and RandomGaussian's second value, held until
// the next call.
struct RandomSequence
{
    uint32_t state = 1;
    bool gaussianEmpty = true;
    float gaussianCached = 0.0f;
};

RandomSequence& Sequence()
{
    static RandomSequence sequence;
    return sequence;
}

constexpr float kRandomMax = 32767.0f;

} // namespace

void SeedRandom(uint32_t seed)
{
    Sequence().state = seed;
}

int Random()
{
    uint32_t& state = Sequence().state;
    // The product and sum wrap modulo 2^32, as unsigned arithmetic does. From state 1 the new
    // state is 2745024, and its bits 16 to 30 give 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

float RandomFloat(float min, float max)
{
    const float r = static_cast<float>(Random());
    return min + (r / kRandomMax) * (max - min);
}

int RandomInt(int min, int max)
{
    // Drawn before the width is tested, so an empty range advances the sequence as well.
    const int r = Random();
    // The width is taken in 64 bits: the full int range would overflow.
    const int64_t width = static_cast<int64_t>(max) - static_cast<int64_t>(min) + 1;
    if (width <= 0)
        return min;
    return static_cast<int>(static_cast<int64_t>(min) + r % width);
}

float RandomGaussian()
{
    RandomSequence& sequence = Sequence();
    if (!sequence.gaussianEmpty)
    {
        sequence.gaussianEmpty = true;
        return sequence.gaussianCached;
    }
    sequence.gaussianEmpty = false;

    float u = 0.0f;
    float v = 0.0f;
    float q = 0.0f;
    // q = 0 would give 0 / 0; the draws cannot produce it, but the polar
    // method is only defined inside the open unit disc.
    do
    {
        u = 2.0f * (static_cast<float>(Random()) / kRandomMax) - 1.0f;
        v = 2.0f * (static_cast<float>(Random()) / kRandomMax) - 1.0f;
        q = u * u + v * v;
    } while (q >= 1.0f || q == 0.0f);

    // Scales the accepted point to two independent normal values: u = v = 0.5 gives q = 0.5 and f
    // near 1.665, so 0.833 is returned and 0.833 cached.
    const float f = std::sqrt(-2.0f * std::log(q) / q);
    sequence.gaussianCached = v * f;
    return u * f;
}

uint32_t RandomHash(uint32_t n)
{
    uint32_t h = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    h ^= (h << 6) | (h >> 26);
    h *= 0x9E3779B9u;
    h += (h >> 12) ^ (h << 5);
    return h;
}

float RandomHashRange(uint32_t seed, float min, float max)
{
    constexpr float kTwoToMinus32 = 2.3283064e-10f;
    return min + (max - min) * static_cast<float>(RandomHash(seed)) * kTwoToMinus32;
}

Vector4 RandomHashVector4(uint32_t& counter, float lo, float hi)
{
    Vector4 v;
    for (int i = 0; i < 4; ++i)
        v[i] = RandomHashRange(counter++, lo, hi);
    return v;
}

Vector3 RandomUnitVector3(uint32_t& counter)
{
    Vector3 v;
    float lengthSquared = 0.0f;
    do
    {
        // Fixed offsets, with the counter advanced afterwards, tie each hash to its component; C++
        // leaves the evaluation order of arguments open, so increments inside them could swap
        // components.
        v = Vector3(SignedHashFloat(counter), SignedHashFloat(counter + 1), SignedHashFloat(counter + 2));
        counter += 3;
        lengthSquared = v.LengthSquared();
    } while (lengthSquared > 1.0f || lengthSquared == 0.0f);
    return v / Sqrt(lengthSquared);
}

Vector4 RandomUnitVector4(uint32_t& counter)
{
    Vector4 v;
    float lengthSquared = 0.0f;
    do
    {
        v = RandomHashVector4(counter, -1.0f, 1.0f);
        lengthSquared = Vector4Dot(v, v);
    } while (lengthSquared > 1.0f || lengthSquared == 0.0f);
    const float length = Sqrt(lengthSquared);
    return Vector4(v.x / length, v.y / length, v.z / length, v.w / length);
}

} // namespace Halvenmark::Core
