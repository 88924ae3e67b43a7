// The mesh attractor: each particle finds its nearest surface point in the
// collision database of the linked objects (the triangles listed in the
// cells round the particle's cell, the closest-point volume's coarse levels
// when those cells list none, a scan of the first triangles beyond the
// volume's reach) and, within AFFECTORRADIUS of it, is pulled
// towards it at VELOCITYSCALE. RANDOMNESS moves the target towards a
// random point of the same triangle, by 1 - BARYRANDOMNESS of the way at
// most. STICKINESS is the time over which a particle in reach takes on the
// surface's own velocity (1,000,000: never). The pull, scaled by WEIGHT and
// the life curve, is combined with the affector velocity by
// AFFECTORBLENDMODE: 0 adds, 1 blends towards it by the weight, 2 keeps
// the longer of the two.
//
// Space: the database is in world space, like the particles.

#include "CollisionTriangles.h"
#include "ParticleShaderStructures.h"

static const float kBoundsScale = 1000.0;
static const float kNothingFound = 1000000.0;
static const uint kTriangleIndexCapacity = 0x100000;
// A particle nearer than this to its target is at the surface.
static const float kAtSurface = 0.0001;
// A particle far from every listed triangle searches this many at most.
static const uint kMaxScannedTriangles = 4096;

StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
StructuredBuffer<int> ObjectBoundsBuffer : OBJECTBOUNDSBUFFER;
Texture3D<uint2> TriangleOffsetCountBuffer : TRIANGLEOFFSETCOUNTBUFFER;
Texture3D<float4> ClosestPointBuffer : CLOSESTPOINTBUFFER;
uint LevelSize : LEVELSIZE;
uint NumTriangles : NUMTRIANGLES;

// The first linked object's own mesh; the alpha test of its texture runs
// only with a threshold of 0 or more.
StructuredBuffer<float4> MeshVertexBuffer : MESHVERTEXBUFFER;
StructuredBuffer<float2> MeshUVBuffer : MESHUVBUFFER;
StructuredBuffer<uint> MeshTriangleBuffer : MESHTRIANGLEBUFFER;
uint MeshTriangleCount : MESHTRIANGLECOUNT;
float4x4 MeshWorld : MESHWORLD;
Texture2D MeshTexture : MESHTEXTURE;
float MeshTextureAlphaThreshold : MESHTEXTUREALPHATHRESHOLD;
SamplerState MeshTextureSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u1);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 View : VIEW;
float CurrentTime : CURRENTTIME;
float TimeDelta : TIMEDELTA;
float AffectorRadius : AFFECTORRADIUS;
float Randomness : RANDOMNESS;
float BaryRandomness : BARYRANDOMNESS;
float VelocityScale : VELOCITYSCALE;
float Weight : WEIGHT;
float Stickiness : STICKINESS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
int AffectorBlendMode : AFFECTORBLENDMODE;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
uint MaxNumParticles : MAXNUMPARTICLES;

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

// The nearest surface point of the triangles listed round p's cell (p
// clamped into the grid), with its triangle; false when they list none.
bool NearestListed(float3 p, out float3 nearest, out uint found)
{
    nearest = p;
    found = 0;
    const float3 lo = float3(ObjectBoundsBuffer[0], ObjectBoundsBuffer[1], ObjectBoundsBuffer[2]) / kBoundsScale;
    const float3 hi = -float3(ObjectBoundsBuffer[3], ObjectBoundsBuffer[4], ObjectBoundsBuffer[5]) / kBoundsScale;
    const int top = int(LevelSize) - 1;
    const int3 cell = clamp(int3(floor((p - lo) / max(hi - lo, 1e-6) * float(LevelSize))), 0, top);
    float best = 3.4e38;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int3 c = cell + int3(dx, dy, dz);
                if (any(c < 0) || any(c > top))
                    continue;
                const uint2 entry = TriangleOffsetCountBuffer.Load(int4(c, 0));
                for (uint k = 0; k < entry.y; ++k)
                {
                    const uint slot = entry.x + k;
                    if (slot >= kTriangleIndexCapacity)
                        break;
                    const uint listed = TriangleIndexBuffer[slot];
                    if (listed >= NumTriangles)
                        continue;
                    const CollisionTriangle t = TriBuffer[listed];
                    const float3 q = ClosestPointOnTriangle(p, t.V0, t.V1, t.V2);
                    const float3 d = q - p;
                    if (dot(d, d) < best)
                    {
                        best = dot(d, d);
                        nearest = q;
                        found = listed;
                    }
                }
            }
    if (best < 3.4e38)
        return true;
    // Far from every listed triangle: a coarser level of the closest-point
    // volume that offers a point for the particle's cell.
    for (int level = 1; level <= 2; ++level)
    {
        const int size = int(LevelSize) >> level;
        const int3 coarse = clamp(int3(floor((p - lo) / max(hi - lo, 1e-6) * float(size))), 0, size - 1);
        const float4 offered = ClosestPointBuffer.Load(int4(coarse, level));
        if (offered.x < kNothingFound && uint(offered.w) < NumTriangles)
        {
            found = uint(offered.w);
            const CollisionTriangle t = TriBuffer[found];
            nearest = ClosestPointOnTriangle(p, t.V0, t.V1, t.V2);
            return true;
        }
    }
    // Out beyond the volume's reach: the nearest of the first triangles.
    const uint scanned = min(NumTriangles, kMaxScannedTriangles);
    for (uint i = 0; i < scanned; ++i)
    {
        const CollisionTriangle t = TriBuffer[i];
        const float3 q = ClosestPointOnTriangle(p, t.V0, t.V1, t.V2);
        const float3 d = q - p;
        if (dot(d, d) < best)
        {
            best = dot(d, d);
            nearest = q;
            found = i;
        }
    }
    return best < 3.4e38;
}

// The surface texture's alpha at the mesh point nearest q; 1 without a
// usable mesh.
float SurfaceAlpha(float3 q)
{
    if (MeshTextureAlphaThreshold < 0.0 || MeshTriangleCount == 0)
        return 1.0;
    float best = 3.4e38;
    float2 uv = float2(0.0, 0.0);
    const uint count = min(MeshTriangleCount, 4096u);
    for (uint i = 0; i < count; ++i)
    {
        const uint i0 = MeshTriangleBuffer[i * 3];
        const uint i1 = MeshTriangleBuffer[i * 3 + 1];
        const uint i2 = MeshTriangleBuffer[i * 3 + 2];
        const float3 a = mul(float4(MeshVertexBuffer[i0].xyz, 1.0), MeshWorld).xyz;
        const float3 b = mul(float4(MeshVertexBuffer[i1].xyz, 1.0), MeshWorld).xyz;
        const float3 c = mul(float4(MeshVertexBuffer[i2].xyz, 1.0), MeshWorld).xyz;
        const float3 s = ClosestPointOnTriangle(q, a, b, c);
        const float3 d = s - q;
        if (dot(d, d) < best)
        {
            best = dot(d, d);
            // Barycentric weights of s in abc.
            const float3 v0 = b - a, v1 = c - a, v2 = s - a;
            const float d00 = dot(v0, v0), d01 = dot(v0, v1), d11 = dot(v1, v1);
            const float d20 = dot(v2, v0), d21 = dot(v2, v1);
            const float den = max(d00 * d11 - d01 * d01, 1e-12);
            const float v = (d11 * d20 - d01 * d21) / den;
            const float w = (d00 * d21 - d01 * d20) / den;
            uv = MeshUVBuffer[i0] * (1.0 - v - w) + MeshUVBuffer[i1] * v + MeshUVBuffer[i2] * w;
        }
    }
    return MeshTexture.SampleLevel(MeshTextureSampler, uv, 0).a;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles || NumTriangles == 0)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    float3 nearest;
    uint found;
    if (!NearestListed(positionLife.xyz, nearest, found))
        return;
    const CollisionTriangle t = TriBuffer[found];
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    float a = NormalisedRand(seed);
    float b = NormalisedRand(seed + 1);
    if (a + b > 1.0)
    {
        a = 1.0 - a;
        b = 1.0 - b;
    }
    const float3 scattered = t.V0 + (t.V1 - t.V0) * a + (t.V2 - t.V0) * b;
    const float3 target =
        lerp(nearest, scattered, saturate(Randomness) * saturate(1.0 - BaryRandomness));
    if (SurfaceAlpha(target) <= MeshTextureAlphaThreshold)
        return;
    const float3 toSurface = target - positionLife.xyz;
    const float distance = length(toSurface);
    if (distance > max(AffectorRadius, 0.0))
        return;
    float4 velocityTime = RWVelocityTimeBuffer[index];
    const float age = velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
    const float strength = max(Weight, 0.0) * LifeCurve(age);
    // No further than the surface in one step.
    const float speed = TimeDelta > 0.0 ? min(max(VelocityScale, 0.0), distance / TimeDelta) : 0.0;
    const float3 pull = distance > kAtSurface ? toSurface / distance * speed * TimeDelta : float3(0.0, 0.0, 0.0);
    const float4 current = RWAffectorVelocityBuffer[index];
    float3 combined;
    if (AffectorBlendMode == 1)
        combined = lerp(current.xyz, pull, saturate(strength));
    else if (AffectorBlendMode == 2)
        combined = dot(pull * strength, pull * strength) > dot(current.xyz, current.xyz) ? pull * strength : current.xyz;
    else
        combined = current.xyz + pull * strength;
    RWAffectorVelocityBuffer[index] = float4(combined, current.w);
    // The surface holds what it reaches: the particle's own velocity goes
    // over to the surface's over the stickiness time.
    const float hold = saturate(TimeDelta / max(Stickiness, 1e-6)) * saturate(strength);
    velocityTime.xyz = lerp(velocityTime.xyz, t.Velocity, hold);
    RWVelocityTimeBuffer[index] = velocityTime;
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
