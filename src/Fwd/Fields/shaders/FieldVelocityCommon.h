// What the velocity and turbulence affectors share: the lattice hash, the
// falloff around the affector and the carrying of a direction into field
// space. The including effect declares World, WorldInverse,
// AffectorRadius, AffectorInnerRadius, Randomness, VelocityScale and
// TimeDelta first.

static const float kVelocityHashScale31 = 4.656612873077393e-10; // 2^-31
static const float kVelocityHashScale30 = 9.313225746154785e-10; // 2^-30

// The lattice hash in wrapping 32-bit arithmetic, in [0, 2^31).
uint VelocityHash(int n)
{
    n = (n << 13) ^ n;
    return uint(n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffffu;
}

// A grid position carried into the affector's space.
float3 VelocityAffectorPoint(float3 p) { return mul(float4(p, 1.0), WorldInverse).xyz; }

// Full inside the inner radius, none beyond the outer one. Shape 1 measures
// from the affector's x axis, 2 from its xy plane, any other from its
// centre.
float VelocityFalloff(float3 q, uint shape)
{
    float d = length(q);
    if (shape == 1)
        d = sqrt(q.y * q.y + q.z * q.z);
    else if (shape == 2)
        d = abs(q.z);
    return saturate(1.0 - (d - AffectorInnerRadius) / (AffectorRadius - AffectorInnerRadius));
}

// A direction of the affector's space in field space, of unit length; a
// zero direction stays zero.
float3 VelocityCarry(float3 direction)
{
    const float3 d = mul(float4(direction, 0.0), World).xyz;
    const float len2 = dot(d, d);
    return len2 > 0.0 ? d * rsqrt(len2) : float3(0.0, 0.0, 0.0);
}

// Away from the centre, or towards it; zero at the centre itself.
float3 VelocityRadial(float3 q, bool attract)
{
    const float len = length(q);
    if (len <= 0.0001)
        return float3(0.0, 0.0, 0.0);
    return (attract ? -q : q) / len;
}

// The cell's random factor, in (1 - randomness, 1].
float VelocityRandomFactor(int index)
{
    return 1.0 + Randomness * (float(VelocityHash(index)) * kVelocityHashScale31 - 1.0);
}

// One of 1000 buckets of the position's angle about the grid's z axis.
int VelocityAngleBucket(float3 p)
{
    return int(1000.0 * (atan2(p.y, p.x) * 0.159235671 + 0.5));
}

// A 2D cell's index from its pixel position: 2048 a row, so a wider field
// repeats its pattern every 2048 columns a row down.
int VelocityCellIndex2D(float4 position)
{
    const uint2 cell = uint2(position.xy);
    return int(2048u * cell.y + cell.x + 1024u);
}
