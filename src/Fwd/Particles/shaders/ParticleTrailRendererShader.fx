// Trails behind particles: a ring of past points per particle kept on the
// GPU, turned each frame into segments (lines, camera-facing ribbons or
// extruded tubes), their indices written in append order or back to front
// through 4096 distance buckets, and the line and ribbon draws.
//
// Particle p owns ring slots p x L .. p x L + L - 1. A point joins the
// point before it only when both were written for the same spawn of the
// slot, so a respawned particle never connects to its predecessor's trail.
//
// A shader has eight write views while the techniques together use more, so
// views of different techniques share registers; the node sets a
// technique's views again before it runs it.

#include "ParticleShaderStructures.h"

#define SORT_NUM_CELLS 4096
#define NO_SPAWN 0xFFFFFFFF
#define FAR_DISTANCE 1000000.0
#define DISTANCE_SCALE 256.0
#define FADE_IN_RATE 30.0

struct TrailVertex
{
    uint m_colour;
    uint m_spawnIndex;
};

struct TrailInfo
{
    uint m_lastSpawnPos;
    uint m_lastSpawnIndex;
    float m_lastSpawnTime;
    uint m_pad;
};

struct TrailOutputVertex
{
    float3 m_position;
    uint m_colour;
    uint2 m_side;
};

struct TrailSortKey
{
    float m_distance;
    uint m_idx;
    uint m_subIndex;
    uint m_baseIndex;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifePrevBuffer : POSITIONLIFEPREVBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

StructuredBuffer<TrailVertex> TrailVertexBuffer : TRAILVERTEXBUFFER;
StructuredBuffer<float4> TrailVertexPositionBuffer : TRAILVERTEXPOSITIONBUFFER;
StructuredBuffer<TrailInfo> TrailInfoBuffer : TRAILINFOBUFFER;
StructuredBuffer<uint> MinMaxDistanceBuffer : MINMAXDISTANCEBUFFER;
StructuredBuffer<TrailSortKey> SortKeyBuffer : SORTKEYBUFFER;
StructuredBuffer<uint> OutputIndexCountBuffer : OUTPUTINDEXCOUNTBUFFER;
StructuredBuffer<uint> SortCellCountBuffer : SORTCELLCOUNTBUFFER;
StructuredBuffer<TrailOutputVertex> OutputVertexBuffer : OUTPUTVERTEXBUFFER;

// Ring update.
RWStructuredBuffer<float4> RWTrailVertexPositionBuffer : RWTRAILVERTEXPOSITIONBUFFER : register(u0);
RWStructuredBuffer<TrailVertex> RWTrailVertexBuffer : RWTRAILVERTEXBUFFER : register(u1);
RWStructuredBuffer<TrailInfo> RWTrailInfoBuffer : RWTRAILINFOBUFFER : register(u2);
// Segment generation.
RWStructuredBuffer<TrailOutputVertex> RWOutputVertexBuffer : RWOUTPUTVERTEXBUFFER : register(u0);
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<TrailSortKey> RWSortKeyBuffer : RWSORTKEYBUFFER : register(u1);
RWStructuredBuffer<uint> RWMinMaxDistanceBuffer : RWMINMAXDISTANCEBUFFER : register(u2);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u3);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u4);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u5);
// Index assignment.
RWByteAddressBuffer RWOutputIndexBuffer : RWOUTPUTINDEXBUFFER : register(u0);
RWStructuredBuffer<uint> RWOutputIndexStructuredBuffer : RWOUTPUTINDEXSTRUCTUREDBUFFER : register(u1);
RWStructuredBuffer<uint> RWSortCellCountBuffer : RWSORTCELLCOUNTBUFFER : register(u2);
RWStructuredBuffer<uint> RWOutputIndexCountBuffer : RWOUTPUTINDEXCOUNTBUFFER : register(u3);

float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float3 CameraPosition : CAMERAPOSITION;

float ParticleAlpha : PARTICLEALPHA;
float LineSoftness : LINESOFTNESS;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float Luminance : LUMINANCE;
uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1;
uint MaxNumParticles : MAXNUMPARTICLES;
float TrailDecayDelta : TRAILDECAYDELTA;
float CurrentTrailFrame : CURRENTTRAILFRAME;
uint SortEnabled : SORTENABLED;
float TimeSpacing : TIMESPACING;
float FractionToUse : FRACTIONTOUSE;
float ThicknessRandomness : THICKNESSRANDOMNESS;
uint PremultiplyAlpha : PREMULTIPLYALPHA;
uint MaxTrailLength : MAXTRAILLENGTH;
uint SortNumCells : SORTNUMCELLS;
uint NumRadialSegments : NUMRADIALSEGMENTS;
float LineThickness : LINETHICKNESS;
uint TrailFadeMode : TRAILFADEMODE;
float MaxTrailDistance : MAXTRAILDISTANCE;
float MaxTrailAge : MAXTRAILAGE;
float TrailFadeRange : TRAILFADERANGE;
uint AddTrailPoints : ADDTRAILPOINTS;
uint NumIndicesPerPrimitive : NUMINDICESPERPRIMITIVE;
// Never set: any movement at all lets a point be appended.
float DistanceThreshold : DISTANCETHRESHOLD;

BlendState CurrentBlendState;
RasterizerState TrailRaster { CullMode = NONE; };
DepthStencilState TrailDepth { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };

// --------------------------------------------------------------- Helpers

uint PackRGBA8(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0 + 0.5);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float4 UnpackRGBA8(uint c)
{
    return float4(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >> 24) * (1.0 / 255.0);
}

uint2 PackSide(float3 side)
{
    return uint2(f32tof16(side.x) | (f32tof16(side.y) << 16), f32tof16(side.z));
}

float3 UnpackSide(uint2 packed)
{
    return float3(f16tof32(packed.x & 0xffff), f16tof32(packed.x >> 16), f16tof32(packed.y & 0xffff));
}

// In [-1, 0): the hash over 2^31, less one.
float TrailRand(int n)
{
    return float(IRand(n)) * (1.0 / 2147483648.0) - 1.0;
}

bool EmitterRendered(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((RenderedEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((RenderedEmitterMask1 >> (index - 32)) & 1) != 0;
    return false;
}

bool Selected(uint index)
{
    return float(index % 256) < 256.0 * FractionToUse;
}

// Ring slots of the particle, counted back from the newest.
uint RingBack(uint k, uint ringLength)
{
    return (k + ringLength - 1) % ringLength;
}

// ----------------------------------------------------------- Ring update

void AppendPoint(uint index, uint base, uint n, uint spawn, float3 p, uint colour)
{
    const uint next = n + 1;
    const uint slot = base + next % MaxTrailLength;
    RWTrailVertexPositionBuffer[slot] = float4(p, CurrentTrailFrame);
    TrailVertex vertex;
    vertex.m_colour = colour;
    vertex.m_spawnIndex = spawn;
    RWTrailVertexBuffer[slot] = vertex;
    TrailInfo info;
    info.m_lastSpawnPos = next;
    info.m_lastSpawnIndex = spawn;
    info.m_lastSpawnTime = CurrentTrailFrame;
    info.m_pad = 0;
    RWTrailInfoBuffer[index] = info;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateTrail(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (positionLife.w < 0.0 || !EmitterRendered(properties.m_materialIndex) || !Selected(index))
        return;
    const float3 p = positionLife.xyz + UnpackHalf4(DisplacementBuffer[index]).xyz;
    const float4 shaded = UnpackHalf4(ShadedColourBuffer[index]);
    const float4 colour = shaded * (1.0 + LuminanceRandomness * TrailRand(int(index))) * Luminance;
    const uint packed = PackRGBA8(colour * 0.25);

    const TrailInfo info = RWTrailInfoBuffer[index];
    const uint base = index * MaxTrailLength;
    const uint spawn = properties.m_spawnCount;
    if (spawn != info.m_lastSpawnIndex)
    {
        AppendPoint(index, base, info.m_lastSpawnPos, spawn, p, packed);
        return;
    }
    const uint newest = base + info.m_lastSpawnPos % MaxTrailLength;
    const float3 last = RWTrailVertexPositionBuffer[newest].xyz;
    if (distance(last, p) > DistanceThreshold &&
        (info.m_lastSpawnTime + TimeSpacing < CurrentTrailFrame || info.m_lastSpawnPos < 2))
    {
        AppendPoint(index, base, info.m_lastSpawnPos, spawn, p, packed);
        return;
    }
    // Too soon or not moved: the newest point follows the particle.
    RWTrailVertexPositionBuffer[newest] = float4(p, CurrentTrailFrame);
    TrailVertex vertex = RWTrailVertexBuffer[newest];
    vertex.m_colour = packed;
    RWTrailVertexBuffer[newest] = vertex;
}

// ----------------------------------------------------- Segment generation

struct TrailPoint
{
    float3 world;
    float4 colour;
    float age;
    float time;
    uint spawn;
};

TrailPoint LoadPoint(uint slot)
{
    TrailPoint pt;
    const float4 stored = TrailVertexPositionBuffer[slot];
    const TrailVertex vertex = TrailVertexBuffer[slot];
    pt.world = mul(float4(stored.xyz, 1.0), World).xyz;
    pt.colour = UnpackRGBA8(vertex.m_colour) * 4.0;
    pt.time = stored.w;
    pt.age = max(CurrentTrailFrame - stored.w, 0.0);
    pt.spawn = vertex.m_spawnIndex;
    return pt;
}

float DecayedAlpha(TrailPoint pt)
{
    // A zero decay keeps nothing of an aged point; an age of 0 keeps all.
    return pt.age > 0.0 ? pt.colour.a * pow(max(TrailDecayDelta, 0.0), pt.age) : pt.colour.a;
}

float LengthFade(float lengthSoFar)
{
    return saturate((MaxTrailDistance - lengthSoFar - TrailFadeRange) / TrailFadeRange);
}

float AgeFade(float age)
{
    return saturate((MaxTrailAge - age - TrailFadeRange) / TrailFadeRange);
}

float LineAlpha(TrailPoint pt, float lengthSoFar)
{
    float alpha = DecayedAlpha(pt);
    if (TrailFadeMode == 1)
        alpha = LengthFade(lengthSoFar);
    else if (TrailFadeMode == 2)
        alpha = AgeFade(pt.age);
    return alpha * saturate(pt.age * FADE_IN_RATE);
}

bool Joins(TrailPoint newer, TrailPoint older)
{
    return older.spawn == newer.spawn && older.spawn != NO_SPAWN && newer.time >= older.time;
}

void KeepDistance(float d)
{
    if (d < FAR_DISTANCE)
    {
        const uint scaled = uint(d * DISTANCE_SCALE);
        InterlockedMax(RWMinMaxDistanceBuffer[0], ~scaled);
        InterlockedMax(RWMinMaxDistanceBuffer[1], scaled);
    }
}

void AppendKey(float d, uint newerRing, uint base)
{
    const uint key = RWSortKeyBuffer.IncrementCounter();
    TrailSortKey sortKey;
    sortKey.m_distance = d;
    sortKey.m_idx = key;
    sortKey.m_subIndex = newerRing;
    sortKey.m_baseIndex = base;
    RWSortKeyBuffer[key] = sortKey;
}

bool TakesPartInSegments(uint index)
{
    return index < MaxNumParticles && EmitterRendered(PropertyBuffer[index].m_materialIndex) && Selected(index);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateTrailLines(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!TakesPartInSegments(index))
        return;
    const uint ringLength = MaxTrailLength;
    const uint base = index * ringLength;
    const float size = ParticleMaterialBuffer[PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK]
                           .m_particleSize;
    const float thickness = (1.0 + ThicknessRandomness * TrailRand(int(13 * index + 69))) * size;

    uint k = TrailInfoBuffer[index].m_lastSpawnPos % ringLength;
    TrailPoint newer = LoadPoint(base + k);
    float newerAlpha = LineAlpha(newer, 0.0);
    float lengthSoFar = 0.0;
    bool previousJoined = false;
    float3 side = float3(0.0, 0.0, 0.0);
    for (uint visit = 0; visit < ringLength; ++visit)
    {
        const uint newerRing = k;
        k = RingBack(k, ringLength);
        const TrailPoint pt = LoadPoint(base + k);
        const bool joins = Joins(newer, pt);
        const float fadeLength = lengthSoFar;
        float alpha = LineAlpha(pt, fadeLength);
        const float d = distance(pt.world, CameraPosition);
        if (joins)
        {
            const float3 direction = pt.world - newer.world;
            const float3 across = cross(direction, pt.world - CameraPosition);
            if (dot(across, across) > 0.0)
                side = normalize(across);
            if (previousJoined)
                lengthSoFar += length(direction);
            if (alpha > 0.0 && newerAlpha > 0.0)
                AppendKey(d, newerRing, base);
        }
        TrailOutputVertex output;
        output.m_position = pt.world;
        output.m_colour = PackRGBA8(float4(saturate(pt.colour.rgb), saturate(alpha)));
        output.m_side = PackSide(side * thickness);
        RWOutputVertexBuffer[base + k] = output;
        KeepDistance(d);
        previousJoined = joins;
        newer = pt;
        newerAlpha = alpha;
    }
}

// Tubes and flat ribbons: a frame (side, up) carried along the trail, R
// ring vertices a point.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateTrailExtrudedLines(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (!TakesPartInSegments(index))
        return;
    const uint ringLength = MaxTrailLength;
    const uint rings = NumRadialSegments;
    const uint base = index * ringLength;
    const float size = ParticleMaterialBuffer[PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK]
                           .m_particleSize;
    const float thickness = (1.0 + ThicknessRandomness * TrailRand(int(13 * index + 69))) * size;

    uint k = TrailInfoBuffer[index].m_lastSpawnPos % ringLength;
    TrailPoint newer = LoadPoint(base + k);
    float newerAlpha = 0.0;
    {
        const float a = saturate(newer.age * FADE_IN_RATE);
        newerAlpha = a * DecayedAlpha(newer);
    }
    float lengthSoFar = 0.0;
    bool previousJoined = false;
    bool firstSegment = true;
    float3 up = float3(0.0, 1.0, 0.0);
    float3 side = float3(1.0, 0.0, 0.0);
    for (uint visit = 0; visit < ringLength; ++visit)
    {
        const uint newerRing = k;
        k = RingBack(k, ringLength);
        const TrailPoint pt = LoadPoint(base + k);
        const bool joins = Joins(newer, pt);
        const float fadeLength = lengthSoFar;
        const float a = saturate(pt.age * FADE_IN_RATE);
        const float decayed = DecayedAlpha(pt);
        float alpha = a * decayed;
        float radius = a * a * decayed;
        if (TrailFadeMode == 1)
        {
            const float l = LengthFade(fadeLength);
            alpha = l * a * decayed;
            radius = l * a;
        }
        else if (TrailFadeMode == 2)
        {
            const float g = AgeFade(pt.age);
            alpha = g * a * decayed;
            radius = g * a;
        }
        const float d = distance(pt.world, CameraPosition);
        if (joins)
        {
            const float3 direction = pt.world - newer.world;
            if (dot(direction, direction) > 0.0)
            {
                const float3 dn = normalize(direction);
                float3 reference = up;
                if (firstSegment && abs(dot(dn, up)) > 0.99)
                    reference = float3(dn.y, dn.z, dn.x);
                const float3 across = cross(dn, reference);
                if (dot(across, across) > 0.0)
                {
                    side = normalize(across);
                    up = normalize(cross(side, dn));
                }
            }
            firstSegment = false;
            if (previousJoined)
                lengthSoFar += length(direction);
            if (alpha > 0.0 && newerAlpha > 0.0)
                AppendKey(d, newerRing, base);
        }
        const float extent = LineThickness * radius * saturate(alpha) * thickness;
        const uint colour = PackRGBA8(float4(min(pt.colour.rgb, 1.0), saturate(alpha)));
        for (uint r = 0; r < rings; ++r)
        {
            const float angle = float(r) * 6.28318530718 / float(rings);
            const float3 radial = side * sin(angle) + up * cos(angle);
            const uint slot = (base + k) * rings + r;
            RWPositionBuffer[slot] = float4(pt.world + radial * extent, 1.0);
            const float3 normal = rings == 2 ? side : normalize(radial);
            RWNormalBuffer[slot] = float4(normal, 0.0);
            RWColourBuffer[slot] = colour;
            RWUVBuffer[slot] = float2(float(r) / float(rings), float(visit) / float(ringLength));
        }
        KeepDistance(d);
        previousJoined = joins;
        newer = pt;
        newerAlpha = alpha;
    }
}

// ------------------------------------------------------ Index assignment

uint SegmentCount()
{
    return OutputIndexCountBuffer[0];
}

uint BucketOf(float d)
{
    const float lo = float(~MinMaxDistanceBuffer[0]) / DISTANCE_SCALE - 0.1;
    const float hi = float(MinMaxDistanceBuffer[1]) / DISTANCE_SCALE + 0.1;
    const float t = saturate(1.0 - (d - lo) / (hi - lo));
    return min(uint(t * float(SORT_NUM_CELLS - 1)), SORT_NUM_CELLS - 1);
}

void WriteIndex(uint at, uint value)
{
    RWOutputIndexBuffer.Store(at * 4, value);
    RWOutputIndexStructuredBuffer[at] = value;
}

void WriteSegment(uint position, TrailSortKey key, uint form)
{
    const uint ringLength = MaxTrailLength;
    const uint a = key.m_baseIndex + key.m_subIndex;
    const uint b = key.m_baseIndex + (key.m_subIndex + ringLength - 1) % ringLength;
    if (form == 0)
    {
        WriteIndex(position * 2, a);
        WriteIndex(position * 2 + 1, b);
    }
    else if (form == 1)
    {
        const uint at = position * 6;
        WriteIndex(at, 2 * a);
        WriteIndex(at + 1, 2 * a + 1);
        WriteIndex(at + 2, 2 * b);
        WriteIndex(at + 3, 2 * b);
        WriteIndex(at + 4, 2 * a + 1);
        WriteIndex(at + 5, 2 * b + 1);
    }
    else
    {
        const uint rings = NumRadialSegments;
        for (uint r = 0; r < rings; ++r)
        {
            const uint r2 = (r + 1) % rings;
            const uint at = (position * rings + r) * 6;
            WriteIndex(at, a * rings + r);
            WriteIndex(at + 1, a * rings + r2);
            WriteIndex(at + 2, b * rings + r);
            WriteIndex(at + 3, b * rings + r);
            WriteIndex(at + 4, a * rings + r2);
            WriteIndex(at + 5, b * rings + r2);
        }
    }
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCountSortElements(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= SegmentCount())
        return;
    InterlockedAdd(RWSortCellCountBuffer[BucketOf(SortKeyBuffer[id.x].m_distance)], 1);
}

groupshared uint gs_chunkSums[PARTICLE_GROUP_SIZE];

// One group: each thread sums 64 buckets, then every bucket gets the sum of
// the buckets before it.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCountSortBuckets(uint local : SV_GroupIndex)
{
    const uint chunk = SORT_NUM_CELLS / PARTICLE_GROUP_SIZE;
    const uint first = local * chunk;
    uint sum = 0;
    for (uint i = 0; i < chunk; ++i)
        sum += SortCellCountBuffer[first + i];
    gs_chunkSums[local] = sum;
    GroupMemoryBarrierWithGroupSync();
    uint offset = 0;
    for (uint c = 0; c < local; ++c)
        offset += gs_chunkSums[c];
    for (uint j = 0; j < chunk; ++j)
    {
        RWSortCellCountBuffer[first + j] = offset;
        offset += SortCellCountBuffer[first + j];
    }
}

void AssignSorted(uint key, uint form)
{
    if (key >= SegmentCount())
        return;
    const TrailSortKey sortKey = SortKeyBuffer[key];
    const uint bucket = BucketOf(sortKey.m_distance);
    uint place;
    InterlockedAdd(RWSortCellCountBuffer[bucket], 1, place);
    WriteSegment(SortCellCountBuffer[bucket] + place, sortKey, form);
}

void AssignUnsorted(uint key, uint form)
{
    if (key >= SegmentCount())
        return;
    WriteSegment(key, SortKeyBuffer[key], form);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignSortedLines(uint3 id : SV_DispatchThreadID) { AssignSorted(id.x, 0); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignSortedLineQuads(uint3 id : SV_DispatchThreadID) { AssignSorted(id.x, 1); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignSortedExtrudedLines(uint3 id : SV_DispatchThreadID) { AssignSorted(id.x, 2); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignUnsortedLines(uint3 id : SV_DispatchThreadID) { AssignUnsorted(id.x, 0); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignUnsortedLineQuads(uint3 id : SV_DispatchThreadID) { AssignUnsorted(id.x, 1); }
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)] void CSAssignUnsortedExtrudedLines(uint3 id : SV_DispatchThreadID) { AssignUnsorted(id.x, 2); }

[numthreads(1, 1, 1)]
void CSGenerateExtrudedIndexCount()
{
    RWOutputIndexCountBuffer[0] = SegmentCount() * NumRadialSegments * 6;
}

// --------------------------------------------------------------- Drawing

struct TrailVSOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float across : TEXCOORD0;
};

float4 Project(float3 world)
{
    return mul(mul(float4(world, 1.0), View), Projection);
}

float4 VertexColour(uint packed)
{
    float4 colour = UnpackRGBA8(packed);
    colour.a *= ParticleAlpha;
    return colour;
}

TrailVSOut RenderLinesVS(uint vertex : SV_VertexID)
{
    const TrailOutputVertex v = OutputVertexBuffer[vertex];
    TrailVSOut o;
    o.position = Project(v.m_position);
    o.colour = VertexColour(v.m_colour);
    o.across = 0.0;
    return o;
}

// Two vertices a point, the odd one on the far side.
TrailVSOut RenderRibbonVS(uint vertex : SV_VertexID)
{
    const TrailOutputVertex v = OutputVertexBuffer[vertex / 2];
    const float sign = (vertex & 1) != 0 ? -1.0 : 1.0;
    TrailVSOut o;
    o.position = Project(v.m_position + sign * UnpackSide(v.m_side) * LineThickness / 360.0);
    o.colour = VertexColour(v.m_colour);
    o.across = sign;
    return o;
}

float4 Output(float4 colour, bool premultiply)
{
    return premultiply ? float4(colour.rgb * colour.a, 1.0) : colour;
}

float4 RenderLinesPS(TrailVSOut i) : SV_Target
{
    return Output(i.colour, PremultiplyAlpha != 0);
}

float4 RenderThickLinesPS(TrailVSOut i) : SV_Target
{
    float4 colour = i.colour;
    colour.a *= pow(saturate(1.0 - abs(i.across)), LineSoftness);
    return Output(colour, PremultiplyAlpha != 0);
}

float4 RenderThickLinesSimplifiedPS(TrailVSOut i) : SV_Target
{
    float4 colour = i.colour;
    colour.a *= max(0.0, 1.0 - i.across * i.across);
    return colour;
}

// ------------------------------------------------------------ Techniques

technique11 UpdateTrail
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateTrail())); }
}
technique11 GenerateTrailLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTrailLines())); }
}
technique11 GenerateTrailExtrudedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTrailExtrudedLines())); }
}
technique11 CountSortElements
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountSortElements())); }
}
technique11 CountSortBuckets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountSortBuckets())); }
}
technique11 AssignSortedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignSortedLines())); }
}
technique11 AssignSortedLineQuads
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignSortedLineQuads())); }
}
technique11 AssignSortedExtrudedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignSortedExtrudedLines())); }
}
technique11 AssignUnsortedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignUnsortedLines())); }
}
technique11 AssignUnsortedLineQuads
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignUnsortedLineQuads())); }
}
technique11 AssignUnsortedExtrudedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignUnsortedExtrudedLines())); }
}
technique11 GenerateExtrudedIndexCount
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateExtrudedIndexCount())); }
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(TrailRaster);
        SetDepthStencilState(TrailDepth, 0);
    }
}

technique11 RenderThickLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderRibbonVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderThickLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(TrailRaster);
        SetDepthStencilState(TrailDepth, 0);
    }
}

technique11 RenderThickLinesSimplified
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderRibbonVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderThickLinesSimplifiedPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(TrailRaster);
        SetDepthStencilState(TrailDepth, 0);
    }
}
