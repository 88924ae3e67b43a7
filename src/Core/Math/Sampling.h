#pragma once

#include "Core/Math/Vector.h"

#include <cstdint>

namespace Halvenmark::Core {

// Sample sets for the GPU ray tracers. Every draw hashes the caller's
// counter and advances it, so the same counter value always gives the same
// set. A count of 0 (or below) writes nothing.

// A Latin-hypercube set in x and y: each row and each column of the
// count x count grid holds exactly one sample, at the lower corner of its
// cell. z is left as it was.
void StratifiedSamples2D(int count, Vector3* samples, uint32_t& counter);

// count unit directions with z >= 0, density proportional to z.
void CosineHemisphereSamples(Vector3* samples, int count, uint32_t& counter);

// count unit directions spread uniformly over the sphere.
void UniformSphereSamples(Vector3* samples, int count, uint32_t& counter);

// One direction of the upper hemisphere with z uniform in [0, 1) (uniform
// over the hemisphere's area); the counter advances by 2.
void RandomHemisphereDirection(Vector3& out, uint32_t& counter);

// count hash-random unit vectors (counter starting at 1), then iterations
// of pushing the closest pair apart. Relaxation needs two points; with
// fewer, only the starting points are written.
void RelaxSpherePoints(Vector3* points, int count, int iterations);

// The same on the upper hemisphere: z stays at or above 0.
void RelaxHemispherePoints(Vector3* points, int count, int iterations);

// The sample sets of the sky light. The strata k / n (k = 0 .. n - 1) on
// both axes, then each point's x swapped with the x of point
// truncate(n x h / 2^32) and its y with the y of another such point, h the
// hash of the seed, which advances by one per draw.
void GenerateLatinHypercubeSamples2D(int count, Vector2* points, uint32_t* seed);
// Latin-hypercube points (u, v) to (cos(2 pi v) sqrt(1 - u),
// sin(2 pi v) sqrt(1 - u), sqrt(u)): cosine-weighted about +z.
void GenerateCosineHemisphereDirections(Vector3* directions, int count, uint32_t seed);
// Latin-hypercube points (u, v) to z = 2u - 1 and the circle of radius
// sqrt(1 - z^2) at angle 2 pi v: uniform over the sphere.
void GenerateSphereDirections(Vector3* directions, int count, uint32_t seed);

} // namespace Halvenmark::Core
