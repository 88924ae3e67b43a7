// The vortex affector: what lies within AFFECTORRADIUS of the node's Z axis
// turns around that axis (counter-clockwise seen from +Z) at a speed that
// falls linearly to 0 at the radius, with an outward share along the radial
// direction and a random cone around the result. Particles gain it as a
// displacement of velocity x time step in the affector velocity buffer,
// trail points move by it, and field passes add it to a field's velocity
// target.

#include "ParticleShaderStructures.h"
#define AFFECTOR_MASK
#define AFFECTOR_STANDARD_BUFFERS
#include "ParticleAffectorFunctions.h"

float AffectorRadius : AFFECTORRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float VortexAngleScale : VORTEXANGLESCALE;
float Randomness : RANDOMNESS;
float OutwardVelocityBlendAmount : OUTWARDVELOCITYBLENDAMOUNT;

// ---- The velocity at a point ---------------------------------------------------

// `direction` turned by a random angle of at most the spread.
float3 Spread(float3 direction, int seed)
{
    if (VelocitySpread <= 0.0)
        return direction;
    const float cosTheta = lerp(1.0, cos(min(VelocitySpread, 3.14159265)), NormalisedRand(seed));
    const float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    const float phi = 6.28318531 * NormalisedRand(seed + 0x3A51);
    const float3 helper = abs(direction.z) < 0.9 ? float3(0.0, 0.0, 1.0) : float3(1.0, 0.0, 0.0);
    const float3 u = normalize(cross(helper, direction));
    const float3 v = cross(direction, u);
    return direction * cosTheta + (u * cos(phi) + v * sin(phi)) * sinTheta;
}

// The swirl at `position` (in the space WORLD maps into), before the
// per-particle scales; zero outside the radius and on the axis.
float3 VortexVelocity(float3 position, int seed)
{
    if (!(AffectorRadius > 0.0))
        return float3(0.0, 0.0, 0.0);
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    const float d = length(local.xy);
    if (d >= AffectorRadius || d <= 1e-6)
        return float3(0.0, 0.0, 0.0);
    const float falloff = 1.0 - d / AffectorRadius;
    const float2 radial = local.xy / d;
    const float3 aroundLocal = float3(-radial.y, radial.x, 0.0) * VortexAngleScale;
    const float3 outwardLocal = float3(radial, 0.0) * OutwardVelocityBlendAmount;
    const float3 swirl = mul(aroundLocal + outwardLocal, (float3x3)World);
    const float speed = length(swirl);
    if (speed <= 1e-9)
        return float3(0.0, 0.0, 0.0);
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    // The node's scale turns the direction but does not change the speed.
    const float size = length(aroundLocal + outwardLocal);
    return Spread(swirl / speed, seed) * (size * VelocityScale * falloff * random);
}

float3 AffectorVelocityAt(float3 position, int seed)
{
    return VortexVelocity(position, seed);
}

#define AFFECTOR_FIELD_3D
#include "ParticleAffectorKernels.h"
