// The kernels of the particles-as-primitives meshing node: the orientation
// every particle turns towards its motion, and the grid of cells that lists,
// per cell, the particles whose shapes can reach it. The generated distance
// code then tests only the particles of the sample point's cell.

uint MaxNumParticles : MAXNUMPARTICLES;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldToGrid : WORLDTOGRID;
float4x4 GridToWorld : GRIDTOWORLD;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float InvParticleSize : INVPARTICLESIZE;
float ParticleSize : PARTICLESIZE;
float PotentialCutoff : POTENTIALCUTOFF;
int GridDimension : GRIDDIMENSION;
int OutputPotentials : OUTPUTPOTENTIALS;
int UseColours : USECOLOURS;
float MaxRotationRate : MAXROTATIONRATE;
float GridWorldScale : GRIDWORLDSCALE;
float GridWorldBias : GRIDWORLDBIAS;
// Groups of one row of the orientation pass: a pass too long for one
// dispatch dimension folds into rows.
uint RotationGroupsPerRow : ROTATIONGROUPSPERROW;
// Entries the particle and rotation lists hold.
uint ListCapacity : LISTCAPACITY;

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<uint4> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<float4> ParticleMotionBuffer : PARTICLEMOTIONBUFFER;
RWStructuredBuffer<float3> RWParticleRotationBuffer : RWPARTICLEROTATIONBUFFER;
StructuredBuffer<float3> ParticleRotationBuffer : PARTICLEROTATIONBUFFER;
RWStructuredBuffer<float4> RWParticleListBuffer : RWPARTICLELISTBUFFER;
RWStructuredBuffer<float4> RWParticleRotationListBuffer : RWPARTICLEROTATIONLISTBUFFER;
RWStructuredBuffer<uint> RWListCountBuffer : RWLISTCOUNTBUFFER;
RWTexture3D<uint2> RWCellBuffer : RWCELLBUFFER;

static const float kSphereTwoPi = 6.28318530718;
// Below this length a particle does not move and keeps its angles.
static const float kSphereMinMotion = 0.001;
// Where a cell lists no particle at all: far outside every volume.
static const float kSphereFarAway = 100000.0;
static const uint kSphereNoParticle = 0xFFFF;
static const uint kSphereInitialKey = 0x7F00FFFF;

[numthreads(64, 1, 1)]
void CS_UpdateRotations(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint i = (group.y * RotationGroupsPerRow + group.x) * 64 + thread;
    if (i >= MaxNumParticles)
        return;
    float3 motion = ParticleMotionBuffer[i].xyz;
    float len = length(motion);
    if (len <= kSphereMinMotion)
        return;
    float3 m = motion / len;
    float3 target = float3(asin(clamp(m.y, -1.0, 1.0)), atan2(m.z, m.x), 0.0);
    float3 current = RWParticleRotationBuffer[i];
    // The difference wrapped into (-pi, pi]: the fractional part of
    // (d + 2pi) / 2pi with the quotient's sign, less a turn past a half.
    float3 q = (target - current + kSphereTwoPi) / kSphereTwoPi;
    float3 f = q - trunc(q);
    float3 turn = f * kSphereTwoPi - float3(f.x > 0.5 ? kSphereTwoPi : 0.0, f.y > 0.5 ? kSphereTwoPi : 0.0,
                                           f.z > 0.5 ? kSphereTwoPi : 0.0);
    turn = clamp(turn, -MaxRotationRate, MaxRotationRate);
    RWParticleRotationBuffer[i] = current + turn;
}

groupshared uint gs_sphereNearestKey;
groupshared uint gs_sphereListLength;
groupshared uint gs_sphereListStart;

// The turn of angle a about one axis.
float4 SphereAxisQuat(float3 axis, float a)
{
    return float4(axis * sin(a * 0.5), cos(a * 0.5));
}

// The product a * b of two quaternions (x, y, z, w).
float4 SphereQuatMul(float4 a, float4 b)
{
    return float4(cross(a.xyz, b.xyz) + a.xyz * b.w + b.xyz * a.w, a.w * b.w - dot(a.xyz, b.xyz));
}

// The fade over a particle's life: 0 at its birth and its death, 1 while
// its remaining share of life lies between 0.2 and 0.8.
float SphereLifeScale(float life, float time)
{
    float t = time > 0.0 ? saturate(life / time) : 1.0;
    float a = t > 0.8 ? 5.0 * (1.0 - t) : (t < 0.2 ? 5.0 * t : 1.0);
    return a * a * (3.0 - 2.0 * a);
}

[numthreads(64, 1, 1)]
void CS_GenerateCellPoints(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    if (thread == 0)
    {
        gs_sphereNearestKey = kSphereInitialKey;
        gs_sphereListLength = 0;
        gs_sphereListStart = 0xFFFFFFFF;
    }
    GroupMemoryBarrierWithGroupSync();

    float n = float(GridDimension);
    float3 corner = float3(group) / n * GridWorldScale + GridWorldBias;
    float3 cornerWorld = mul(float4(corner, 1.0), GridToWorld).xyz;
    float3 diagonal = mul(float3(1.0, 1.0, 1.0) / n * GridWorldScale, (float3x3)GridToWorld);
    float d = length(diagonal);
    float reach = d + ParticleSize;

    uint members = 0;
    float nearest = 1e30;
    uint nearestIndex = kSphereNoParticle;
    for (uint i = thread; i < MaxNumParticles; i += 64)
    {
        float4 p = PositionLifeBuffer[i];
        if (p.w > 0.0)
        {
            float e = length(p.xyz - cornerWorld) - reach;
            if (e < d)
                ++members;
            if (e < nearest)
            {
                nearest = e;
                nearestIndex = i;
            }
        }
    }
    if (nearestIndex != kSphereNoParticle)
    {
        uint distanceKey = uint(clamp(nearest, 0.0, 100.0) * 4096.0) & 0xFFFF;
        uint key = (distanceKey << 16) | (nearestIndex & 0xFFFF);
        InterlockedMin(gs_sphereNearestKey, key);
    }
    uint reserved = 0;
    if (members > 0)
        InterlockedAdd(gs_sphereListLength, members, reserved);
    GroupMemoryBarrierWithGroupSync();

    if (thread == 0)
    {
        uint listLength = gs_sphereListLength;
        uint count = max(listLength, 1);
        uint start = 0;
        InterlockedAdd(RWListCountBuffer[0], count, start);
        gs_sphereListStart = start;
        // A list that would run past the end keeps only what fits, so the
        // generated loop never reads beyond it.
        uint kept = start < ListCapacity ? min(count, ListCapacity - start) : 0;
        RWCellBuffer[group] = uint2(start, kept);
        if (listLength == 0 && start < ListCapacity)
        {
            uint index = gs_sphereNearestKey & 0xFFFF;
            float3 position = float3(kSphereFarAway, kSphereFarAway, kSphereFarAway);
            if (index != kSphereNoParticle)
                position = PositionLifeBuffer[index].xyz;
            RWParticleListBuffer[start] = float4(position, ParticleSize);
            RWParticleRotationListBuffer[start] = float4(0.0, 0.0, 1.0, 0.0);
        }
    }
    GroupMemoryBarrierWithGroupSync();

    if (members == 0)
        return;
    uint slot = gs_sphereListStart + reserved;
    for (uint j = thread; j < MaxNumParticles; j += 64)
    {
        float4 p = PositionLifeBuffer[j];
        if (p.w <= 0.0)
            continue;
        float e = length(p.xyz - cornerWorld) - reach;
        if (e >= d)
            continue;
        if (slot < ListCapacity)
        {
            float3 angles = ParticleRotationBuffer[j];
            float4 q = SphereQuatMul(SphereQuatMul(SphereAxisQuat(float3(0.0, 1.0, 0.0), angles.y),
                                                   SphereAxisQuat(float3(1.0, 0.0, 0.0), angles.x)),
                                     SphereAxisQuat(float3(0.0, 0.0, 1.0), angles.z));
            float scale = SphereLifeScale(p.w, VelocityTimeBuffer[j].w);
            RWParticleListBuffer[slot] = float4(p.xyz, scale * ParticleSize);
            RWParticleRotationListBuffer[slot] = q;
        }
        ++slot;
    }
}

technique11 UpdateRotations { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_UpdateRotations())); } }
technique11 GenerateCellPoints { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateCellPoints())); } }
