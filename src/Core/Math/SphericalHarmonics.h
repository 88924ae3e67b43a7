#pragma once

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Core {

// Real spherical harmonics of bands 0 to 2 for CPU-side lighting probes.
// Directions are unit vectors. Coefficient sets are flat float arrays:
// RGBA sets hold 9 x 4 floats, RGB sets 9 x 3, in coefficient order.

constexpr int kSHCoefficientCount = 9;

// Basis values Y(0)..Y(3) (bands 0 and 1).
void SHBasis4(float x, float y, float z, float* out);

// Basis values Y(0)..Y(8) (bands 0 to 2).
void SHBasis9(float x, float y, float z, float* out);

// coefficient k += colour * Y(k) * weight, for each of r, g, b and a.
void SHAddSample(float* coefficients, const Vector3& direction, const Colour& colour, float weight);

// SHAddSample with the weight of one of a fixed set of probe samples.
void SHAddSampleFixedWeight(float* coefficients, const Vector3& direction, const Colour& colour);

// Diffuse irradiance: the sum over k of band factor(k) * coefficient k * Y(k),
// with the band factors 1, 2/3 and 1/4.
void SHEvaluateIrradiance(Vector3& out, const float* coefficients, const float* basis);

// 0.75 for an index up to 2, 1.0625 for 3 and 4, 0.96875 from 5 on.
float SHBandScale(int index);

// With x = 2a + 1: 2x sqrt(x pi).
float SHOddScale(int a);

} // namespace Halvenmark::Core
