/*
 * Projects coloured light samples onto nine spherical harmonic coefficients and evaluates such a
 * set as diffuse light. SHAddSample accumulates RGBA sets, four floats per coefficient, while
 * SHEvaluateIrradiance reads RGB sets, three per coefficient, against basis values the caller
 * supplies for the wanted direction.
 */
#include "Core/Math/SphericalHarmonics.h"

#include "Core/Math/MathUtils.h"

namespace Halvenmark::Core {

namespace {

constexpr float kY0 = 0.2820948f;
constexpr float kY1 = 0.48860252f;
constexpr float kY2Mixed = 1.0925485f;
constexpr float kY6Square = 0.9461747f;
constexpr float kY6Constant = 0.31539157f;
constexpr float kY8 = 0.54627424f;

constexpr float kFixedSampleWeight = 2.956793f;

// The band of each coefficient.
constexpr int kBandOf[kSHCoefficientCount] = {0, 1, 1, 1, 2, 2, 2, 2, 2};

const float* BandFactors()
{
    static const float factors[3] = {1.0f, 0.6666667f, 0.25f};
    return factors;
}

} // namespace

void SHBasis4(float x, float y, float z, float* out)
{
    out[0] = kY0;
    out[1] = -kY1 * y;
    out[2] = kY1 * z;
    out[3] = -kY1 * x;
}

void SHBasis9(float x, float y, float z, float* out)
{
    SHBasis4(x, y, z, out);
    out[4] = kY2Mixed * x * y;
    out[5] = -kY2Mixed * y * z;
    // Y(6) averages to zero over the sphere, because z * z averages 1/3 and kY6Square is three
    // times kY6Constant. Along +z it is 0.631.
    out[6] = kY6Square * z * z - kY6Constant;
    out[7] = -kY2Mixed * x * z;
    out[8] = kY8 * (x * x - y * y);
}

void SHAddSample(float* coefficients, const Vector3& direction, const Colour& colour, float weight)
{
    float basis[kSHCoefficientCount];
    SHBasis9(direction.x, direction.y, direction.z, basis);
    for (int k = 0; k < kSHCoefficientCount; ++k)
    {
        float* c = coefficients + 4 * k;
        // Adds to what the array already holds, so it must be cleared before the first sample.
        c[0] += colour.r * basis[k] * weight;
        c[1] += colour.g * basis[k] * weight;
        c[2] += colour.b * basis[k] * weight;
        c[3] += colour.a * basis[k] * weight;
    }
}

void SHAddSampleFixedWeight(float* coefficients, const Vector3& direction, const Colour& colour)
{
    SHAddSample(coefficients, direction, colour, kFixedSampleWeight);
}

void SHEvaluateIrradiance(Vector3& out, const float* coefficients, const float* basis)
{
    const float* factors = BandFactors();
    out = Vector3(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < kSHCoefficientCount; ++k)
    {
        // The factors are those of the cosine lobe divided by pi: uniform light of value 1 has
        // coefficient 0 near 3.545, which times kY0 returns 1.
        const float scale = factors[kBandOf[k]] * basis[k];
        const float* c = coefficients + 3 * k;
        out += Vector3(c[0], c[1], c[2]) * scale;
    }
}

float SHBandScale(int index)
{
    if (index <= 2)
        return 0.75f;
    if (index <= 4)
        return 1.0625f;
    return 0.96875f;
}

float SHOddScale(int a)
{
    // a must be 0 or above to keep the root's argument positive; a = 1 gives x = 3 and about
    // 18.42.
    const float x = static_cast<float>(2 * a + 1);
    return 2.0f * x * Sqrt(x * kPi);
}

} // namespace Halvenmark::Core
