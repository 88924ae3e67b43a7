// The SPH affector: particles interact with their neighbours as a fluid.
// They are sorted into a cube of GRIDSIZE cells spanning 0 to 1 of the grid
// frame (WORLDTOGRIDTRANSFORM), either by a histopyramid drawn level by
// level or by a counting sort of three dispatches, and then
//  - "UpdateVelocities" evaluates a density-relaxation fluid over the
//    particles of the 27 cells around each particle and writes new
//    velocities (after integration);
//  - "CollectNearestNeighbours2" lists up to 32 nearest neighbours within
//    CELLSIZE, which "CalculateInterParticleForces" turns into forces added
//    to the affector velocities (before integration) and the position-based
//    passes into a density constraint solved on the positions (after
//    integration).
//
// Distances are in the particles' space; CELLSIZE is the interaction
// radius h (the document's cell size over the area scale) and AREASCALE
// brings a change computed in units of h back to the particles' space.
// Every loop over a cell's particles is bounded by kMaxCellParticles, and a
// particle outside the grid is neither sorted nor moved.

#include "ParticleShaderStructures.h"
#include "ParticleAffectorFunctions.h"

#define MAX_NEIGHBOURS 32
#define MAX_CELL_PARTICLES 255
#define NO_PARTICLE 0xFFFFFFFF
#define CELL_GROUP_SIZE 4

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;

Texture3D<float4> GridPositionBuffer : GRIDPOSITIONBUFFER;
Texture3D<float4> GridVelocityBuffer : GRIDVELOCITYBUFFER;
Texture3D<uint> CellCountBuffer : CELLCOUNTBUFFER;
Texture3D<uint> PrevCellCountBuffer : PREVCELLCOUNTBUFFER;
Texture3D<uint> CellOffsetTexture : CELLOFFSETTEXTURE;
StructuredBuffer<uint> CellOccupyCountBuffer : CELLOCCUPYCOUNTBUFFER;
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
StructuredBuffer<uint> NeighbourhoodIndexBuffer : NEIGHBOURHOODINDEXBUFFER;
StructuredBuffer<float> DensityBuffer : DENSITYBUFFER;
StructuredBuffer<float4> NewPositionLifeBuffer : NEWPOSITIONLIFEBUFFER;

// Eight unordered-access registers for eleven buffers: the ones no kernel
// writes together share, and each is bound again right before its kernel.
RWStructuredBuffer<uint> RWCellOccupyCountBuffer : RWCELLOCCUPYCOUNTBUFFER : register(u0);
RWStructuredBuffer<uint> RWCellIndexBuffer : RWCELLINDEXBUFFER : register(u1);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u2);
RWTexture3D<uint> RWCellCountTexture : RWCELLCOUNTTEXTURE : register(u3);
RWTexture3D<uint> RWCellOffsetTexture : RWCELLOFFSETTEXTURE : register(u4);
RWStructuredBuffer<uint> RWNeighbourhoodIndexBuffer : RWNEIGHBOURHOODINDEXBUFFER : register(u5);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u6);
RWStructuredBuffer<float> RWDensityBuffer : RWDENSITYBUFFER : register(u2);
RWStructuredBuffer<float4> RWNewPositionLifeBuffer : RWNEWPOSITIONLIFEBUFFER : register(u3);
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u4);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u7);

float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float3 GridSize : GRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
uint LevelCountMask : LEVELCOUNTMASK;
float CellSize : CELLSIZE;
float InvCellSize : INVCELLSIZE;
float Viscosity : VISCOSITY;
float SurfaceTension : SURFACETENSION;
float3 Gravity : GRAVITY;
float MaxForce : MAXFORCE;
float Dampening : DAMPENING;
float PressureScale : PRESSURESCALE;
float RestDensity : RESTDENSITY;
float AreaScale : AREASCALE;
float IterationStep : ITERATIONSTEP;
float TimeDelta : TIMEDELTA;
float3 VelocityScaleVector : VELOCITYSCALEVECTOR;
uint MaxNumParticles : MAXNUMPARTICLES;

BlendState NoBlend { BlendEnable[0] = FALSE; };

// ---- Cells ------------------------------------------------------------------------

int GridResolution() { return int(GridSize.x); }

// The cell of a point; false outside the grid.
bool CellOf(float3 position, out int3 cell)
{
    const float3 grid = mul(float4(position, 1.0), WorldToGridTransform).xyz;
    cell = int3(floor(grid * GridSize));
    const int r = GridResolution();
    return all(grid >= 0.0) && all(cell >= 0) && all(cell < int3(r, r, r));
}

uint CellLinearIndex(int3 cell)
{
    const int r = GridResolution();
    return uint(cell.x + r * (cell.y + r * cell.z));
}

// A live particle of an affected emitter, inside the grid.
bool SortedParticle(uint index, out float4 positionLife, out int3 cell)
{
    cell = int3(0, 0, 0);
    positionLife = float4(0.0, 0.0, 0.0, 0.0);
    if (index >= MaxNumParticles)
        return false;
    positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return false;
    if (!AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return false;
    return CellOf(positionLife.xyz, cell);
}

// How strongly a particle takes the change: its life curve times its
// falloff weight.
float ParticleScale(uint index, float4 positionLife)
{
    float scale = LifeCurve(ParticleAge(positionLife, VelocityTimeBuffer[index]));
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    return scale;
}

float3 ClampLength(float3 value, float limit)
{
    const float length2 = dot(value, value);
    if (length2 > limit * limit && length2 > 0.0)
        return value * (limit * rsqrt(length2));
    return value;
}

// ---- Histopyramid: slice and point draws -------------------------------------

struct SliceVertex
{
    float4 position : SV_Position;
    uint slice : TEXCOORD0;
};

struct SlicePixel
{
    float4 position : SV_Position;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// Six vertices a slice: two triangles over the whole target, the vertex
// number choosing the slice.
SliceVertex SliceVS(uint vertexId : SV_VertexID)
{
    const uint corner = vertexId % 6;
    const float x = (corner == 1 || corner == 4 || corner == 5) ? 1.0 : 0.0;
    const float y = (corner == 2 || corner == 3 || corner == 5) ? 1.0 : 0.0;
    SliceVertex o;
    o.position = float4(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.5, 1.0);
    o.slice = vertexId / 6;
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceVertex input[3], inout TriangleStream<SlicePixel> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        SlicePixel o;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}

int3 PixelCell(SlicePixel i)
{
    return int3(int(i.position.x), int(i.position.y), int(i.slice));
}

struct ParticlePixel
{
    float4 position : SV_Position;
    nointerpolation float4 particlePosition : TEXCOORD0;
    nointerpolation float4 velocity : TEXCOORD1;
    nointerpolation uint particle : TEXCOORD3;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// One point a particle slot, on the centre of its cell's pixel in its
// cell's slice; slots not sorted are placed outside the target and
// clipped. The vertex stage routes the point to its slice itself: the
// HLSL front end fails on a second geometry stage in one effect, and this
// effect's one is the slices'.
ParticlePixel ParticlePointVS(uint vertexId : SV_VertexID)
{
    ParticlePixel o;
    float4 positionLife;
    int3 cell;
    const bool sorted = SortedParticle(vertexId, positionLife, cell);
    const int r = GridResolution();
    const float2 uv = (float2(cell.xy) + 0.5) / float(r);
    o.position = sorted ? float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0) : float4(-4.0, -4.0, 0.5, 1.0);
    o.particlePosition = float4(positionLife.xyz, 1.0);
    o.velocity = sorted ? float4(VelocityTimeBuffer[vertexId].xyz, 0.0) : float4(0.0, 0.0, 0.0, 0.0);
    o.slice = uint(cell.z);
    o.particle = vertexId;
    return o;
}

struct GridTargets
{
    float4 position : SV_Target0;
    float4 velocity : SV_Target1;
};

// Summed by additive blending: the positions with the count in w, and the
// velocities.
GridTargets RenderParticlesToGridPS(ParticlePixel i)
{
    GridTargets o;
    o.position = i.particlePosition;
    o.velocity = i.velocity;
    return o;
}

// The finest level: each cell's particle count, capped so that a cell's
// list stays bounded.
uint CellCountsPS(SlicePixel i) : SV_Target
{
    const float count = GridPositionBuffer.Load(int4(PixelCell(i), 0)).w;
    return min(uint(count + 0.5), uint(MAX_CELL_PARTICLES));
}

int3 ChildOffset(uint k)
{
    return int3(int(k & 1), int((k >> 1) & 1), int((k >> 2) & 1));
}

// A coarser level: the sum of the 2 x 2 x 2 cells below, each read through
// LEVELCOUNTMASK (the cap of the finest level's counts).
uint CountDownPS(SlicePixel i) : SV_Target
{
    const int3 cell = PixelCell(i);
    uint sum = 0;
    for (uint k = 0; k < 8; ++k)
        sum += min(CellCountBuffer.Load(int4(cell * 2 + ChildOffset(k), 0)), LevelCountMask);
    return sum;
}

// A finer level's offsets: the parent's first slot plus the counts of the
// siblings before the cell in the order x, then y, then z within the
// parent's block (the finest counts are capped where they are written, so
// the sums above them are the capped ones). Level 0 then holds every
// cell's first slot.
uint CountUpPS(SlicePixel i) : SV_Target
{
    const int3 cell = PixelCell(i);
    const int3 parent = cell >> 1;
    const int3 within = cell - parent * 2;
    const uint order = uint(within.x + within.y * 2 + within.z * 4);
    uint offset = PrevCellCountBuffer.Load(int4(parent, 0));
    for (uint k = 0; k < order; ++k)
        offset += CellCountBuffer.Load(int4(parent * 2 + ChildOffset(k), 0));
    return offset;
}

// ---- Neighbour walks ------------------------------------------------------------

// The range of a cell's particles in the cell-index list.
void CellRange(int3 cell, out uint first, out uint count)
{
    first = CellOffsetTexture.Load(int4(cell, 0));
    count = min(CellCountBuffer.Load(int4(cell, 0)), uint(MAX_CELL_PARTICLES));
}

bool InGrid(int3 cell)
{
    const int r = GridResolution();
    return all(cell >= 0) && all(cell < int3(r, r, r));
}

// ---- SPH (after integration) ----------------------------------------------------

// Density relaxation over the 27 cells around the particle: a density and
// a near density from the neighbours within h, a pressure pushing apart
// above the rest density, a near pressure keeping particles from clumping,
// cohesion by the surface tension and viscosity damping the approach
// speed. The new velocity adds the change and gravity, times the life
// curve, and the frame's dampening.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_UpdateVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 velocityTime = VelocityTimeBuffer[index];
    float4 positionLife;
    int3 cell;
    if (!SortedParticle(index, positionLife, cell))
    {
        RWVelocityTimeBuffer[index] = velocityTime;
        return;
    }
    // Loop invariants read once: the walk below is the affector's cost.
    const float h2 = CellSize * CellSize;
    const float invH = InvCellSize;
    const uint capacity = MaxNumParticles;
    float density = 0.0, nearDensity = 0.0;
    float3 push = float3(0.0, 0.0, 0.0), nearPush = float3(0.0, 0.0, 0.0);
    float3 cohesion = float3(0.0, 0.0, 0.0), viscous = float3(0.0, 0.0, 0.0);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int3 neighbourCell = cell + int3(dx, dy, dz);
                if (!InGrid(neighbourCell))
                    continue;
                uint first, count;
                CellRange(neighbourCell, first, count);
                const uint last = min(first + count, capacity);
                for (uint slot = first; slot < last; ++slot)
                {
                    const uint other = CellIndexBuffer[slot];
                    if (other == index || other >= capacity)
                        continue;
                    const float3 d = positionLife.xyz - PositionLifeBuffer[other].xyz;
                    const float r2 = dot(d, d);
                    if (r2 >= h2 || r2 <= 1e-12)
                        continue;
                    const float invR = rsqrt(r2);
                    const float q = 1.0 - r2 * invR * invH;
                    const float3 away = d * invR;
                    density += q * q;
                    nearDensity += q * q * q;
                    push += away * q;
                    nearPush += away * q * q;
                    cohesion -= away * q * (1.0 - q);
                    const float approach = dot(VelocityTimeBuffer[other].xyz - velocityTime.xyz, away);
                    viscous += away * (q * approach);
                }
            }
    const float pressure = PressureScale * (density - RestDensity);
    const float nearPressure = PressureScale * nearDensity;
    float3 acceleration = (push * pressure + nearPush * nearPressure) * AreaScale;
    acceleration += cohesion * SurfaceTension + viscous * Viscosity;
    acceleration = ClampLength(acceleration, MaxForce);
    float3 velocity = velocityTime.xyz + (acceleration + Gravity) * (TimeDelta * ParticleScale(index, positionLife));
    velocity *= 1.0 - saturate(Dampening);
    velocity *= VelocityScaleVector;
    RWVelocityTimeBuffer[index] = float4(velocity, velocityTime.w);
}

// ---- Counting sort ---------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_CountParticlesInCells(uint3 id : SV_DispatchThreadID)
{
    float4 positionLife;
    int3 cell;
    if (SortedParticle(ParticleIndexOfThread(id), positionLife, cell))
        InterlockedAdd(RWCellOccupyCountBuffer[CellLinearIndex(cell)], 1);
}

// Every cell takes its range from one running counter: the ranges tile the
// list without gaps, in an order the counter decides.
[numthreads(CELL_GROUP_SIZE, CELL_GROUP_SIZE, CELL_GROUP_SIZE)]
void CS_GenerateCellOffsetsCounts(uint3 id : SV_DispatchThreadID)
{
    const int3 cell = int3(id);
    if (!InGrid(cell))
        return;
    const uint count = CellOccupyCountBuffer[CellLinearIndex(cell)];
    uint offset = 0;
    if (count > 0)
        InterlockedAdd(RWCounterBuffer[0], count, offset);
    RWCellCountTexture[id] = count;
    RWCellOffsetTexture[id] = offset;
}

// Each sorted particle takes the next slot of its cell's range; particles
// past a capped count are not listed. The histopyramid path runs this as
// "FillCellIndices" with its offsets, the counting sort as
// "AssignParticlesToCells". A compute pass rather than a point draw: drawn
// as points on the software rasteriser, the fragment-stage counter ran
// past a cell's count, and every cell of two or more particles lost its
// later ones.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_AssignParticlesToCells(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    float4 positionLife;
    int3 cell;
    if (!SortedParticle(index, positionLife, cell))
        return;
    uint slot;
    InterlockedAdd(RWCellOccupyCountBuffer[CellLinearIndex(cell)], 1, slot);
    uint first, count;
    CellRange(cell, first, count);
    if (slot < count && first + slot < MaxNumParticles)
        RWCellIndexBuffer[first + slot] = index;
}

// Up to 32 nearest particles within h, in no particular order; the rest of
// the particle's list keeps NO_PARTICLE.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_CollectNearestNeighbours2(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    float4 positionLife;
    int3 cell;
    if (!SortedParticle(index, positionLife, cell))
        return;
    uint found[MAX_NEIGHBOURS];
    float distance2[MAX_NEIGHBOURS];
    uint count = 0, farthest = 0;
    const float h2 = CellSize * CellSize;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int3 neighbourCell = cell + int3(dx, dy, dz);
                if (!InGrid(neighbourCell))
                    continue;
                uint first, cellCount;
                CellRange(neighbourCell, first, cellCount);
                for (uint k = 0; k < cellCount; ++k)
                {
                    const uint other = first + k < MaxNumParticles ? CellIndexBuffer[first + k] : NO_PARTICLE;
                    if (other == index || other >= MaxNumParticles)
                        continue;
                    const float3 d = positionLife.xyz - PositionLifeBuffer[other].xyz;
                    const float r2 = dot(d, d);
                    if (r2 >= h2)
                        continue;
                    if (count < MAX_NEIGHBOURS)
                    {
                        found[count] = other;
                        distance2[count] = r2;
                        if (r2 > distance2[farthest])
                            farthest = count;
                        ++count;
                        continue;
                    }
                    if (r2 >= distance2[farthest])
                        continue;
                    found[farthest] = other;
                    distance2[farthest] = r2;
                    for (uint m = 0; m < MAX_NEIGHBOURS; ++m)
                        if (distance2[m] > distance2[farthest])
                            farthest = m;
                }
            }
    for (uint n = 0; n < count; ++n)
        RWNeighbourhoodIndexBuffer[index * MAX_NEIGHBOURS + n] = found[n];
}

// ---- Inter-particle forces (before integration) -------------------------------

// Repulsion growing towards contact, cohesion by the surface tension and
// viscosity damping the approach speed, added as a velocity change to the
// affector velocities.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_CalculateInterParticleForces(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    float4 positionLife;
    int3 cell;
    if (!SortedParticle(index, positionLife, cell))
        return;
    const float4 velocityTime = VelocityTimeBuffer[index];
    const float h = CellSize;
    float3 acceleration = float3(0.0, 0.0, 0.0);
    for (uint n = 0; n < MAX_NEIGHBOURS; ++n)
    {
        const uint other = NeighbourhoodIndexBuffer[index * MAX_NEIGHBOURS + n];
        if (other >= MaxNumParticles)
            break;
        const float3 d = positionLife.xyz - PositionLifeBuffer[other].xyz;
        const float r2 = dot(d, d);
        if (r2 >= h * h || r2 <= 1e-12)
            continue;
        const float r = sqrt(r2);
        const float q = 1.0 - r / h;
        const float3 away = d / r;
        acceleration += away * (PressureScale * q * q * AreaScale);
        acceleration -= away * (SurfaceTension * q * (1.0 - q));
        acceleration -= away * (Viscosity * q * dot(VelocityTimeBuffer[other].xyz - velocityTime.xyz, -away));
    }
    acceleration = ClampLength(acceleration, MaxForce) + Gravity;
    float3 change = acceleration * (TimeDelta * ParticleScale(index, positionLife));
    change -= velocityTime.xyz * saturate(Dampening);
    RWAffectorVelocityBuffer[index] += float4(change * VelocityScaleVector, 0.0);
}

// ---- Position-based fluid (after integration) ---------------------------------

// W(q) = (1 - q^2)^3 of q = r / h, and its gradient with respect to the
// particle's position.
float DensityKernel(float r2, float h2)
{
    const float s = 1.0 - r2 / h2;
    return s * s * s;
}

float3 DensityGradient(float3 d, float r, float h)
{
    const float q = r / h;
    const float s = 1.0 - q * q;
    return d / r * (-6.0 * q * s * s / h);
}

// The constraint's multiplier: a particle denser than the rest density
// (only then) is pushed to spread out.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_CalculatePositionBasedFluidDensity(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    const float h = CellSize;
    const float rest = max(RestDensity, 1e-5);
    float density = 0.0, gradientSum2 = 0.0;
    float3 gradient = float3(0.0, 0.0, 0.0);
    for (uint n = 0; n < MAX_NEIGHBOURS; ++n)
    {
        const uint other = NeighbourhoodIndexBuffer[index * MAX_NEIGHBOURS + n];
        if (other >= MaxNumParticles)
            break;
        const float3 d = positionLife.xyz - PositionLifeBuffer[other].xyz;
        const float r2 = dot(d, d);
        if (r2 >= h * h || r2 <= 1e-12)
            continue;
        density += DensityKernel(r2, h * h);
        const float3 g = DensityGradient(d, sqrt(r2), h) / rest;
        gradient += g;
        gradientSum2 += dot(g, g);
    }
    const float constraint = max(density / rest - 1.0, 0.0);
    RWDensityBuffer[index] = -constraint / (dot(gradient, gradient) + gradientSum2 + 1e-4 * InvCellSize * InvCellSize);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyPositionBasedFluidIteration(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    const float h = CellSize;
    const float rest = max(RestDensity, 1e-5);
    const float lambda = DensityBuffer[index];
    float3 shift = float3(0.0, 0.0, 0.0);
    for (uint n = 0; n < MAX_NEIGHBOURS; ++n)
    {
        const uint other = NeighbourhoodIndexBuffer[index * MAX_NEIGHBOURS + n];
        if (other >= MaxNumParticles)
            break;
        const float3 d = positionLife.xyz - PositionLifeBuffer[other].xyz;
        const float r2 = dot(d, d);
        if (r2 >= h * h || r2 <= 1e-12)
            continue;
        shift += DensityGradient(d, sqrt(r2), h) * ((lambda + DensityBuffer[other]) / rest);
    }
    shift = ClampLength(shift * IterationStep, 0.5 * h) * VelocityScaleVector;
    RWNewPositionLifeBuffer[index] = float4(positionLife.xyz + shift, positionLife.w);
}

// The solved positions replace the particles', and their velocities become
// the motion over the step from the positions before integration, both
// blended by the life curve and dampened by the frame's dampening.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_UpdatePositionBasedFluidVelocity(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 current = RWPositionLifeBuffer[index];
    if (current.w <= 0.0 || !AffectsEmitter(PropertyBuffer[index].m_materialIndex))
        return;
    const float4 velocityTime = RWVelocityTimeBuffer[index];
    const float4 solved = NewPositionLifeBuffer[index];
    const float age = ParticleAge(current, velocityTime);
    float scale = saturate(LifeCurve(age));
    if (FalloffWeightsValid != 0)
        scale *= saturate(WeightBuffer[index]);
    const float3 position = lerp(current.xyz, solved.xyz, scale);
    float3 velocity = velocityTime.xyz;
    if (TimeDelta > 0.0)
        velocity = lerp(velocity, (position - PreviousPositionLifeBuffer[index].xyz) / TimeDelta, scale);
    velocity *= 1.0 - saturate(Dampening);
    RWPositionLifeBuffer[index] = float4(position, current.w);
    RWVelocityTimeBuffer[index] = float4(velocity * VelocityScaleVector, velocityTime.w);
}

// ---- Techniques ------------------------------------------------------------------

technique11 RenderParticlesToGrid
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ParticlePointVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderParticlesToGridPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderHistopyramidCellCountsCS50
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, CellCountsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 HistopyramidCountDown
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, CountDownPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 HistopyramidCountUp
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, CountUpPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 FillCellIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_AssignParticlesToCells())); }
}

technique11 UpdateVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_UpdateVelocities())); }
}

technique11 CountParticlesInCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_CountParticlesInCells())); }
}

technique11 GenerateCellOffsetsCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateCellOffsetsCounts())); }
}

technique11 AssignParticlesToCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_AssignParticlesToCells())); }
}

technique11 CollectNearestNeighbours2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_CollectNearestNeighbours2())); }
}

technique11 CalculateInterParticleForces
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_CalculateInterParticleForces())); }
}

technique11 CalculatePositionBasedFluidDensity
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_CalculatePositionBasedFluidDensity())); }
}

technique11 ApplyPositionBasedFluidIteration
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyPositionBasedFluidIteration())); }
}

technique11 UpdatePositionBasedFluidVelocity
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_UpdatePositionBasedFluidVelocity())); }
}
