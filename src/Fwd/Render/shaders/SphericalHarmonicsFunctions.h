// Real spherical harmonics up to five bands (order 5, 25 coefficients),
// orthonormal over the sphere, with the Condon-Shortley phase. Coefficient
// l * (l + 1) + m holds band l, index m in [-l, l]; negative m are the sine
// terms. An order n uses the first n * n coefficients; arrays are always
// sized for order 5 and the unused tail is zero.
#ifndef HALVENMARK_SPHERICAL_HARMONICS_FUNCTIONS_H
#define HALVENMARK_SPHERICAL_HARMONICS_FUNCTIONS_H

static const int kSHMaxOrder = 5;
static const int kSHMaxCoefficients = 25;
static const float kSHPi = 3.14159265358979;

// Convolution of each band with the clamped cosine: what turns incoming
// radiance into irradiance about a normal.
static const float kSHCosineLobe[5] = {3.14159265358979, 2.09439510239320, 0.78539816339745, 0.0,
                                       -0.13089969389958};

// sqrt((2l + 1) / (4 pi) * (l - m)! / (l + m)!) for m >= 0.
float SHNormalisation(int l, int m)
{
    float ratio = 1.0;
    for (int k = l - m + 1; k <= l + m; ++k)
        ratio /= float(k);
    return sqrt((2.0 * float(l) + 1.0) / (4.0 * kSHPi) * ratio);
}

// The basis in direction dir (unit length) for the first order bands.
void SHEvaluate(float3 dir, int order, out float sh[25])
{
    for (int i = 0; i < kSHMaxCoefficients; ++i)
        sh[i] = 0.0;
    order = clamp(order, 1, kSHMaxOrder);
    // (x + iy)^m, the azimuthal part times sin(theta)^m.
    float2 power = float2(1.0, 0.0);
    // The associated Legendre function P(m, m) divided by sin(theta)^m.
    float pmm = 1.0;
    for (int m = 0; m < order; ++m)
    {
        if (m > 0)
        {
            power = float2(power.x * dir.x - power.y * dir.y, power.x * dir.y + power.y * dir.x);
            pmm *= -(2.0 * float(m) - 1.0);
        }
        float previous = 0.0;
        float current = pmm;
        for (int l = m; l < order; ++l)
        {
            if (l == m + 1)
            {
                previous = current;
                current = dir.z * (2.0 * float(m) + 1.0) * pmm;
            }
            else if (l > m + 1)
            {
                float next = ((2.0 * float(l) - 1.0) * dir.z * current - float(l + m - 1) * previous) / float(l - m);
                previous = current;
                current = next;
            }
            float k = SHNormalisation(l, m) * current;
            int centre = l * (l + 1);
            if (m == 0)
            {
                sh[centre] = k;
            }
            else
            {
                sh[centre + m] = 1.41421356237 * k * power.x;
                sh[centre - m] = 1.41421356237 * k * power.y;
            }
        }
    }
}

// The first three bands, unrolled: the common case of light probes.
void SHEvaluateOrder3(float3 d, out float sh[9])
{
    sh[0] = 0.28209479177;
    sh[1] = -0.48860251190 * d.y;
    sh[2] = 0.48860251190 * d.z;
    sh[3] = -0.48860251190 * d.x;
    sh[4] = 1.09254843059 * d.x * d.y;
    sh[5] = -1.09254843059 * d.y * d.z;
    sh[6] = 0.31539156525 * (3.0 * d.z * d.z - 1.0);
    sh[7] = -1.09254843059 * d.x * d.z;
    sh[8] = 0.54627421529 * (d.x * d.x - d.y * d.y);
}

// The function the coefficients describe, read in direction dir.
float3 SHReconstruct(float3 coefficients[25], float3 dir, int order)
{
    float basis[25];
    SHEvaluate(dir, order, basis);
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int i = 0; i < kSHMaxCoefficients; ++i)
        sum += coefficients[i] * basis[i];
    return sum;
}

// Irradiance about the unit normal from radiance coefficients.
float3 SHIrradiance(float3 coefficients[25], float3 normal, int order)
{
    float basis[25];
    SHEvaluate(normal, order, basis);
    float3 sum = float3(0.0, 0.0, 0.0);
    for (int l = 0; l < kSHMaxOrder; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            int i = l * (l + 1) + m;
            sum += coefficients[i] * (basis[i] * kSHCosineLobe[l]);
        }
    }
    return sum;
}

// Adds a directional light to radiance coefficients: light arriving from
// dir (unit, pointing towards the light) with the given colour, so that the
// irradiance of a surface facing the light rises by about colour.
void SHAddDirectionalLight(inout float3 coefficients[25], float3 dir, float3 colour, int order)
{
    float basis[25];
    SHEvaluate(dir, order, basis);
    for (int i = 0; i < kSHMaxCoefficients; ++i)
        coefficients[i] += colour * basis[i];
}

// Adds light of constant radiance from the cone of the given half angle
// (radians) about dir: the cap's zonal coefficients rotated to dir, which
// come to 2 pi times the integral of the Legendre polynomial over the cap.
void SHAddConeLight(inout float3 coefficients[25], float3 dir, float halfAngle, float3 radiance, int order)
{
    float basis[25];
    SHEvaluate(dir, order, basis);
    float c = cos(halfAngle);
    float s2 = 1.0 - c * c;
    float cap[5];
    cap[0] = 1.0 - c;
    cap[1] = 0.5 * s2;
    cap[2] = 0.5 * c * s2;
    cap[3] = 0.125 * s2 * (5.0 * c * c - 1.0);
    cap[4] = 0.125 * c * s2 * (7.0 * c * c - 3.0);
    for (int l = 0; l < kSHMaxOrder; ++l)
    {
        for (int m = -l; m <= l; ++m)
        {
            int i = l * (l + 1) + m;
            coefficients[i] += radiance * (basis[i] * 2.0 * kSHPi * cap[l]);
        }
    }
}

// Projects one sample of a function (value seen in direction dir, with the
// solid angle it stands for) into the coefficients.
void SHAddSample(inout float3 coefficients[25], float3 dir, float3 value, float solidAngle, int order)
{
    float basis[25];
    SHEvaluate(dir, order, basis);
    for (int i = 0; i < kSHMaxCoefficients; ++i)
        coefficients[i] += value * (basis[i] * solidAngle);
}

#endif
