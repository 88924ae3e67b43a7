// Geometry made of the particles themselves: every particle is linked to up
// to four near neighbours found through a coarse screen grid, links live
// for a set time and fade with the particles' remaining life, linked pairs
// become lines and mutually linked triples triangles. Everything is built
// here, pass by pass, into a vertex set, a triangle corner list and a line
// index list that the material pipeline draws.
//
// Screen keys: the particle slot in the low 21 bits, the depth term in bits
// 21-30 and bit 31 always set, so that a taking-part particle never leaves
// the empty value 0 behind (slot 0 at depth term 0 would).

#include "ParticleShaderStructures.h"

#define NO_LINK 0xffffffff
#define KEY_SLOT_MASK 0x1fffff
#define KEY_TAKEN 0x80000000
#define MAX_KEY_SLOTS 2097152
#define MAX_DEPTH_TERM 1023
#define POLAR_SIZE 256
#define CELL_TEXELS 8
#define CELL_GRID 32
#define MAX_PLACES 6291456
#define NO_DISTANCE 10000000.0

struct EdgeEntry
{
    uint m_partner;
    float m_life;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifePrevBuffer : POSITIONLIFEPREVBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

// The 256 x 256 screen table and the 32 x 32 cell table, row by row.
RWStructuredBuffer<uint> RWPolarIndexTexture : RWPOLARINDEXTEXTURE : register(u0);
StructuredBuffer<uint> PolarIndexTexture : POLARINDEXTEXTURE;
RWStructuredBuffer<uint> RWReducedIndexBuffer : RWREDUCEDINDEXBUFFER : register(u1);
StructuredBuffer<uint> ReducedIndexBuffer : REDUCEDINDEXBUFFER;
RWStructuredBuffer<uint2> RWIndexOffsetCountBuffer : RWINDEXOFFSETCOUNTBUFFER : register(u2);
StructuredBuffer<uint2> IndexOffsetCountBuffer : INDEXOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u3);

RWStructuredBuffer<uint4> RWConnectedParticlesBuffer : RWCONNECTEDPARTICLESBUFFER : register(u0);
StructuredBuffer<uint4> ConnectedParticlesBuffer : CONNECTEDPARTICLESBUFFER;
StructuredBuffer<uint4> NewConnectedParticlesBuffer : NEWCONNECTEDPARTICLESBUFFER;
RWStructuredBuffer<float> RWConnectionAgesBuffer : RWCONNECTIONAGESBUFFER : register(u1);
StructuredBuffer<float> ConnectionAgesBuffer : CONNECTIONAGESBUFFER;
RWStructuredBuffer<uint> RWConnectionCountsBuffer : RWCONNECTIONCOUNTSBUFFER : register(u2);
StructuredBuffer<uint> ConnectionCountsBuffer : CONNECTIONCOUNTSBUFFER;
RWStructuredBuffer<uint> RWConnectionOffsetsBuffer : RWCONNECTIONOFFSETSBUFFER : register(u4);
StructuredBuffer<uint> ConnectionOffsetsBuffer : CONNECTIONOFFSETSBUFFER;
RWStructuredBuffer<EdgeEntry> RWEdgeConnectionBuffer : RWEDGECONNECTIONBUFFER : register(u5);
StructuredBuffer<EdgeEntry> EdgeConnectionBuffer : EDGECONNECTIONBUFFER;
RWStructuredBuffer<uint> RWUsedParticleCountsBuffer : RWUSEDPARTICLECOUNTSBUFFER : register(u6);
StructuredBuffer<uint> UsedParticleCountsBuffer : USEDPARTICLECOUNTSBUFFER;

RWStructuredBuffer<uint> RWIndexBuffer : RWINDEXBUFFER : register(u0);
StructuredBuffer<uint> GeneratedIndexBuffer : GENERATEDINDEXBUFFER;
RWStructuredBuffer<uint> RWPrimitiveCountBuffer : RWPRIMITIVECOUNTBUFFER : register(u1);
RWStructuredBuffer<float> RWPrimitiveAlphaBuffer : RWPRIMITIVEALPHABUFFER : register(u3);
StructuredBuffer<float> PrimitiveAlphaBuffer : PRIMITIVEALPHABUFFER;

RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u2);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u3);
RWStructuredBuffer<uint> RWRemapIndexBuffer : RWREMAPINDEXBUFFER : register(u4);
StructuredBuffer<uint> RemapIndexBuffer : REMAPINDEXBUFFER;
RWByteAddressBuffer RWRenderIndexBuffer : RWRENDERINDEXBUFFER : register(u5);
// The vertex colours as the last two passes read them (the system's
// particle colours hold COLOURBUFFER), and the corner or line-end colours
// they write.
StructuredBuffer<uint> VertexColourBuffer : VERTEXCOLOURBUFFER;
RWStructuredBuffer<uint> RWPrimitiveColourBuffer : RWPRIMITIVECOLOURBUFFER : register(u7);
// The line and triangle counts, read by the passes that follow them.
StructuredBuffer<uint> PrimitiveCountBuffer : PRIMITIVECOUNTBUFFER;

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;

float MinEdgeLength : MINEDGELENGTH;
float MaxEdgeLength : MAXEDGELENGTH = 1.0;
float ConnectionLifetime : CONNECTIONLIFETIME;
float ParticleUseAmount : PARTICLEUSEAMOUNT = 1.0;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float TimeDelta : TIMEDELTA;
uint UseParticleColours : USEPARTICLECOLOURS = 1;
float PolarResolution : POLARRESOLUTION = 256.0;
uint PolarResolutionInt : POLARRESOLUTIONINT = 256;
uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;
// Zero on a first generation: the previous link tables read as zeros.
uint HasPreviousConnections : HASPREVIOUSCONNECTIONS;

// ------------------------------------------------------------ Particles

float RemainingLife(uint i)
{
    return PositionLifeBuffer[i].w;
}

bool IsAlive(uint i)
{
    const float total = VelocityTimeBuffer[i].w;
    return saturate(total != 0.0 ? PositionLifeBuffer[i].w / total : 0.0) > 0.0;
}

bool InRenderedMask(uint i)
{
    const uint emitter = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (emitter < 32)
        return ((RenderedEmitterMask0 >> emitter) & 1u) != 0u;
    if (emitter < 64)
        return ((RenderedEmitterMask1 >> (emitter - 32)) & 1u) != 0u;
    return false;
}

float3 WorldPositionOf(uint i)
{
    return PositionLifeBuffer[i].xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
}

float4 ShadedColourOf(uint i)
{
    return UnpackHalf4(ShadedColourBuffer[i]);
}

// The order the material pipeline reads deform colours in: alpha in the
// high byte, then red, green and blue.
uint PackColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return (b.a << 24) | (b.r << 16) | (b.g << 8) | b.b;
}

float4 UnpackColour(uint packed)
{
    return float4((packed >> 16) & 255u, (packed >> 8) & 255u, packed & 255u, packed >> 24) / 255.0;
}

// Reserves `places` entries of a list bounded by MAX_PLACES; a reservation
// that does not fit is given back, so the counter ends at the places handed
// out and never names entries past the list.
bool ReservePlaces(uint places, out uint place)
{
    InterlockedAdd(RWPrimitiveCountBuffer[0], places, place);
    if (place + places <= MAX_PLACES)
        return true;
    InterlockedAdd(RWPrimitiveCountBuffer[0], uint(-int(places)));
    return false;
}

uint ParticleThread(uint3 id)
{
    return ParticleIndexOfThread(id);
}

// ------------------------------------------------------ Screen-space keys

uint PolarCoordinate(float v)
{
    return uint(max((v * 0.25 + 0.5) * PolarResolution, 0.0)) % PolarResolutionInt;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSOutputPolarIndices(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    // A key holds 21 bits of slot: higher slots would alias lower ones.
    if (i >= NumParticles || i >= MAX_KEY_SLOTS)
        return;
    if (!(float(i & 255u) < ParticleUseAmount * 256.0) || !IsAlive(i) || !InRenderedMask(i) ||
        !(ShadedColourOf(i).a > 0.0))
        return;
    const float3 local = mul(float4(WorldPositionOf(i), 1.0), WorldInverse).xyz;
    const float4 clip = mul(float4(local, 1.0), WorldViewProjection);
    const float3 p = clip.xyz / clip.w;
    const uint column = PolarCoordinate(p.x);
    const uint row = PolarCoordinate(p.y);
    const uint depth = min(uint(max(p.z * 0.5 + 0.5, 0.0)), MAX_DEPTH_TERM);
    const uint key = KEY_TAKEN | (depth << 21) | i;
    InterlockedMax(RWPolarIndexTexture[row * POLAR_SIZE + column], key);
}

groupshared uint gs_cellCount;
groupshared uint gs_cellOffset;

// One group a cell: its keys are packed into one range of the key list.
[numthreads(CELL_TEXELS, CELL_TEXELS, 1)]
void CSReducePolarIndices(uint3 group : SV_GroupID, uint3 inGroup : SV_GroupThreadID, uint groupIndex : SV_GroupIndex)
{
    if (groupIndex == 0)
        gs_cellCount = 0;
    GroupMemoryBarrierWithGroupSync();
    const uint2 texel = group.xy * CELL_TEXELS + inGroup.xy;
    const uint key = PolarIndexTexture[texel.y * POLAR_SIZE + texel.x];
    uint place = 0;
    if (key != 0)
        InterlockedAdd(gs_cellCount, 1, place);
    GroupMemoryBarrierWithGroupSync();
    if (groupIndex == 0)
    {
        uint offset;
        InterlockedAdd(RWCounterBuffer[0], gs_cellCount, offset);
        gs_cellOffset = offset;
        RWIndexOffsetCountBuffer[group.y * CELL_GRID + group.x] = uint2(offset, gs_cellCount);
    }
    GroupMemoryBarrierWithGroupSync();
    if (key != 0)
        RWReducedIndexBuffer[gs_cellOffset + place] = key;
}

// ------------------------------------------------------------ Neighbours

// Keeps the four nearest in ascending distance; an equal distance does not
// displace an earlier candidate.
void KeepNearest(uint candidate, float d, inout uint kept[4], inout float distances[4])
{
    [unroll] for (int k = 0; k < 4; ++k)
    {
        if (d < distances[k])
        {
            [unroll] for (int m = 3; m > k; --m)
            {
                kept[m] = kept[m - 1];
                distances[m] = distances[m - 1];
            }
            kept[k] = candidate;
            distances[k] = d;
            return;
        }
    }
}

// The searched block: cell rows -1 .. +2 by cell columns 0 .. +4 around the
// texel's own cell, row by row, wrapping at the grid's edge.
[numthreads(CELL_TEXELS, CELL_TEXELS, 1)]
void CSGenerateConnections(uint3 id : SV_DispatchThreadID)
{
    const uint key = PolarIndexTexture[id.y * POLAR_SIZE + id.x];
    if (key == 0)
        return;
    const uint p = key & KEY_SLOT_MASK;
    if (p >= NumParticles)
        return;
    const float3 P = PositionLifeBuffer[p].xyz;
    const int2 cell = int2(id.xy / CELL_TEXELS);
    uint kept[4] = {NO_LINK, NO_LINK, NO_LINK, NO_LINK};
    float distances[4] = {NO_DISTANCE, NO_DISTANCE, NO_DISTANCE, NO_DISTANCE};
    for (int dr = -1; dr <= 2; ++dr)
    {
        for (int dc = 0; dc <= 4; ++dc)
        {
            const uint2 c = uint2((cell.x + dc + CELL_GRID) % CELL_GRID, (cell.y + dr + CELL_GRID) % CELL_GRID);
            const uint2 range = IndexOffsetCountBuffer[c.y * CELL_GRID + c.x];
            for (uint k = 0; k < range.y; ++k)
            {
                const uint candidateKey = ReducedIndexBuffer[range.x + k];
                const uint q = candidateKey & KEY_SLOT_MASK;
                if (candidateKey == 0 || q == p || q >= NumParticles)
                    continue;
                const float d = length(PositionLifeBuffer[q].xyz - P);
                if (d > MinEdgeLength && d < MaxEdgeLength)
                    KeepNearest(q, d, kept, distances);
            }
        }
    }
    RWConnectedParticlesBuffer[p] = uint4(kept[0], kept[1], kept[2], kept[3]);
}

// ------------------------------------------------------------ Link state

void CountLink(uint i, uint j)
{
    InterlockedAdd(RWConnectionCountsBuffer[j < i ? j : i], 1);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateConnections(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    if (i >= NumParticles)
        return;
    const uint4 previous = HasPreviousConnections != 0 ? ConnectedParticlesBuffer[i] : uint4(0, 0, 0, 0);
    float age = (HasPreviousConnections != 0 ? ConnectionAgesBuffer[i] : 0.0) - TimeDelta;
    uint4 links = previous;
    if (age <= 0.0 || RemainingLife(i) < 0.0)
    {
        links = NewConnectedParticlesBuffer[i];
        age = links.x != NO_LINK ? ConnectionLifetime : 0.0;
    }
    float shortest = RemainingLife(i);
    [unroll] for (int k = 0; k < 4; ++k)
        if (links[k] != NO_LINK && links[k] < NumParticles)
            shortest = min(shortest, RemainingLife(links[k]));
    age = min(age, shortest);
    RWConnectedParticlesBuffer[i] = links;
    RWConnectionAgesBuffer[i] = age;
    [unroll] for (int m = 0; m < 4; ++m)
        if (links[m] != NO_LINK && links[m] < NumParticles)
            CountLink(i, links[m]);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSAllocateEdgeBuffers(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    if (i >= NumParticles)
        return;
    uint offset;
    InterlockedAdd(RWCounterBuffer[0], ConnectionCountsBuffer[i], offset);
    RWConnectionOffsetsBuffer[i] = offset;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGatherEdges(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    if (i >= NumParticles || !(ConnectionAgesBuffer[i] > 0.0))
        return;
    const uint4 links = ConnectedParticlesBuffer[i];
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const uint j = links[k];
        if (j == NO_LINK || j >= NumParticles)
            continue;
        const uint lower = min(i, j);
        EdgeEntry entry;
        entry.m_partner = max(i, j);
        entry.m_life = min(RemainingLife(j), RemainingLife(i));
        uint fill;
        InterlockedAdd(RWConnectionCountsBuffer[lower], 1, fill);
        RWEdgeConnectionBuffer[ConnectionOffsetsBuffer[lower] + fill] = entry;
    }
}

// ------------------------------------------------- Lines and triangles

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateConnectedLines(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    if (i >= NumParticles)
        return;
    const uint offset = ConnectionOffsetsBuffer[i];
    const uint count = ConnectionCountsBuffer[i];
    for (uint k = 0; k < count; ++k)
    {
        const EdgeEntry e = EdgeConnectionBuffer[offset + k];
        if (!(i < e.m_partner) || e.m_partner >= NumParticles)
            continue;
        uint place;
        if (!ReservePlaces(2, place))
            continue;
        RWIndexBuffer[place] = i;
        RWIndexBuffer[place + 1] = e.m_partner;
        RWPrimitiveAlphaBuffer[place / 2] = saturate(3.0 * e.m_life);
        InterlockedAdd(RWUsedParticleCountsBuffer[i], 1);
        InterlockedAdd(RWUsedParticleCountsBuffer[e.m_partner], 1);
    }
}

bool SliceHolds(uint owner, uint partner)
{
    const uint offset = ConnectionOffsetsBuffer[owner];
    const uint count = ConnectionCountsBuffer[owner];
    for (uint k = 0; k < count; ++k)
        if (EdgeConnectionBuffer[offset + k].m_partner == partner)
            return true;
    return false;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateConnectedTriangles(uint3 id : SV_DispatchThreadID)
{
    const uint a = ParticleThread(id);
    if (a >= NumParticles)
        return;
    const uint offset = ConnectionOffsetsBuffer[a];
    const uint count = ConnectionCountsBuffer[a];
    for (uint k = 0; k < count; ++k)
    {
        const EdgeEntry ab = EdgeConnectionBuffer[offset + k];
        if (!(a < ab.m_partner) || ab.m_partner >= NumParticles)
            continue;
        for (uint m = 0; m < count; ++m)
        {
            const EdgeEntry ac = EdgeConnectionBuffer[offset + m];
            if (m == k || ac.m_partner == ab.m_partner || ac.m_partner >= NumParticles)
                continue;
            if (!SliceHolds(ab.m_partner, ac.m_partner))
                continue;
            uint place;
            if (!ReservePlaces(3, place))
                continue;
            RWIndexBuffer[place] = a;
            RWIndexBuffer[place + 1] = ab.m_partner;
            RWIndexBuffer[place + 2] = ac.m_partner;
            RWPrimitiveAlphaBuffer[place / 3] = saturate(3.0 * min(ab.m_life, ac.m_life));
            InterlockedAdd(RWUsedParticleCountsBuffer[a], 1);
            InterlockedAdd(RWUsedParticleCountsBuffer[ab.m_partner], 1);
            InterlockedAdd(RWUsedParticleCountsBuffer[ac.m_partner], 1);
        }
    }
}

// -------------------------------------------------------------- Vertices

uint LuminanceHash(uint x)
{
    const uint n = (x << 13) ^ x;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateVertices(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleThread(id);
    if (i >= NumParticles || UsedParticleCountsBuffer[i] == 0)
        return;
    const uint slot = RWPositionBuffer.IncrementCounter();
    const float3 world = WorldPositionOf(i);
    RWPositionBuffer[slot] = float4(world, 1.0);
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    if (UseParticleColours != 0)
    {
        colour = ShadedColourOf(i);
        if (!IsAlive(i) || !InRenderedMask(i))
            colour.a = 0.0;
    }
    const float luminance = 1.0 + LuminanceRandomness * (float(LuminanceHash(i)) / 2147483648.0 - 1.0);
    colour.rgb = saturate(colour.rgb * luminance);
    colour.a = saturate(colour.a);
    RWColourBuffer[slot] = PackColour(colour);
    const float3 q = mul(float4(world, 1.0), WorldInverse).xyz;
    const float radius = length(q);
    // The centre itself has no direction: it maps to the middle row.
    const float v = radius > 0.0 ? asin(clamp(q.y / radius, -1.0, 1.0)) * 0.32894737 + 0.5 : 0.5;
    RWUVBuffer[slot] = float2(atan2(q.z, q.x) * 0.15918498 + 0.5, v);
    RWNormalBuffer[slot] = float4(0.0, 1.0, 0.0, 0.0);
    RWRemapIndexBuffer[i] = slot;
}

uint PrimitiveCount()
{
    return min(PrimitiveCountBuffer[0], (uint)MAX_PLACES);
}

uint PrimitiveThread(uint3 id)
{
    return id.x;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateLineIndices(uint3 id : SV_DispatchThreadID)
{
    const uint l = PrimitiveThread(id);
    if (l >= PrimitiveCount() / 2)
        return;
    const float alpha = PrimitiveAlphaBuffer[l];
    [unroll] for (uint e = 0; e < 2; ++e)
    {
        const uint place = 2 * l + e;
        const uint vertex = RemapIndexBuffer[GeneratedIndexBuffer[place]];
        RWRenderIndexBuffer.Store(place * 4, vertex);
        float4 colour = UnpackColour(VertexColourBuffer[vertex]);
        colour.a = min(colour.a, alpha);
        RWPrimitiveColourBuffer[place] = PackColour(colour);
    }
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateIndices(uint3 id : SV_DispatchThreadID)
{
    const uint t = PrimitiveThread(id);
    if (t >= PrimitiveCount() / 3)
        return;
    uint corners[3];
    [unroll] for (uint c = 0; c < 3; ++c)
        corners[c] = RemapIndexBuffer[GeneratedIndexBuffer[3 * t + c]];
    if (corners[0] == NO_LINK || corners[1] == NO_LINK || corners[2] == NO_LINK)
    {
        // A corner without a vertex leaves a triangle of no area.
        [unroll] for (uint z = 0; z < 3; ++z)
            RWIndexBuffer[3 * t + z] = 0;
        return;
    }
    const float3 A = PositionBuffer[corners[0]].xyz;
    const float3 B = PositionBuffer[corners[1]].xyz;
    const float3 C = PositionBuffer[corners[2]].xyz;
    const float3 side = cross(normalize(B - A), normalize(C - A));
    // Corners on one line span no plane: such a face gets the vertices' up
    // normal rather than a normal of no direction.
    float3 n = dot(side, side) > 1e-12 ? normalize(side) : float3(0.0, 1.0, 0.0);
    const float3 centre = mul(float4((A + B + C) / 3.0, 1.0), WorldInverse).xyz;
    const float3 normalHere = mul(float4(n, 0.0), WorldInverse).xyz;
    // Every face turns away from the renderer's origin.
    if (dot(normalHere, centre) < 0.0)
    {
        n = -n;
        const uint swap = corners[1];
        corners[1] = corners[2];
        corners[2] = swap;
    }
    const float alpha = PrimitiveAlphaBuffer[t];
    [unroll] for (uint k = 0; k < 3; ++k)
    {
        const uint place = 3 * t + k;
        RWIndexBuffer[place] = corners[k];
        RWNormalBuffer[place] = float4(n, 0.0);
        float4 colour = UnpackColour(VertexColourBuffer[corners[k]]);
        colour.a = min(colour.a, alpha);
        RWPrimitiveColourBuffer[place] = PackColour(colour);
    }
}

#define MESH_WRAP_TECHNIQUE(name)                                                                                  \
    technique11 name                                                                                              \
    {                                                                                                             \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                         \
    }

MESH_WRAP_TECHNIQUE(OutputPolarIndices)
MESH_WRAP_TECHNIQUE(ReducePolarIndices)
MESH_WRAP_TECHNIQUE(GenerateConnections)
MESH_WRAP_TECHNIQUE(UpdateConnections)
MESH_WRAP_TECHNIQUE(AllocateEdgeBuffers)
MESH_WRAP_TECHNIQUE(GatherEdges)
MESH_WRAP_TECHNIQUE(GenerateConnectedLines)
MESH_WRAP_TECHNIQUE(GenerateConnectedTriangles)
MESH_WRAP_TECHNIQUE(GenerateVertices)
MESH_WRAP_TECHNIQUE(GenerateLineIndices)
MESH_WRAP_TECHNIQUE(GenerateIndices)
