// The point affector: what lies near a cloud of points (another system's
// live particles, or a mesh's vertices) moves towards the nearest of them,
// found through the nearest-point grid over the cloud's bounds. The speed
// falls off with the distance d to that point as 1 / (1 + (d / falloff
// distance) ^ power); a negative amount pushes away. Beyond AFFECTORRADIUS
// from the nearest point nothing moves (a radius that is not positive sets
// no limit). Particles gain it as a displacement of velocity x time step in
// the affector velocity buffer, trail points move by it, and field passes
// add it to a field's velocity target.
//
// Space: the points and the positions acted on are compared as they stand;
// WORLD is the affector's local matrix.

#include "ParticleShaderStructures.h"
#define AFFECTOR_MASK
#define AFFECTOR_STANDARD_BUFFERS
#include "ParticleAffectorFunctions.h"

#define NO_POINT 0xFFFFFFFF

struct ActivePoint
{
    float3 m_position;
    float m_padding;
    float4 m_colour;
};

StructuredBuffer<ActivePoint> ActivePointBuffer : ACTIVEPOINTBUFFER;
StructuredBuffer<uint> ActivePointCountBuffer : ACTIVEPOINTCOUNTBUFFER;
StructuredBuffer<float4> BoundsBuffer : BOUNDSBUFFER;
Texture3D<uint> CellBuffer : CELLBUFFER;

uint GridSize : GRIDSIZE;
float PointFalloffInvDistance : POINTFALLOFFINVDISTANCE;
float PointFalloffPower : POINTFALLOFFPOWER;
float AffectorRadius : AFFECTORRADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;

// ---- The velocity at a point ---------------------------------------------------

// The index of the point the grid names for the cell of `position`
// (positions outside the bounds take the nearest edge cell); NO_POINT when
// the cloud is empty.
uint NearestPointIndex(float3 position)
{
    const uint count = ActivePointCountBuffer[0];
    if (count == 0 || GridSize == 0)
        return NO_POINT;
    const float3 lo = BoundsBuffer[0].xyz;
    const float3 size = max(BoundsBuffer[1].xyz - lo, 1e-6);
    const int3 cell = clamp(int3(floor((position - lo) / size * float(GridSize))), 0, int(GridSize) - 1);
    const uint index = CellBuffer.Load(int4(cell, 0));
    return index < count ? index : NO_POINT;
}

float3 PointVelocity(float3 position, int seed)
{
    const uint index = NearestPointIndex(position);
    if (index == NO_POINT)
        return float3(0.0, 0.0, 0.0);
    const float3 toPoint = ActivePointBuffer[index].m_position - position;
    const float d = length(toPoint);
    if (d <= 1e-6 || (AffectorRadius > 0.0 && d >= AffectorRadius))
        return float3(0.0, 0.0, 0.0);
    const float falloff = 1.0 / (1.0 + pow(d * PointFalloffInvDistance, PointFalloffPower));
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    return toPoint / d * (VelocityScale * falloff * random);
}

float3 AffectorVelocityAt(float3 position, int seed)
{
    return PointVelocity(position, seed);
}

#define AFFECTOR_FIELD_3D
#include "ParticleAffectorKernels.h"
