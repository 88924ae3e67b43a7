// The mesh emitter: new particles on the triangles of linked geometry with
// a density that follows their area (optionally a weight map), at its
// vertices or along its edges, read from the geometry's current deformed
// buffers; masks by viewing angle, by a screen-space image and by surface
// colour; and the pull that brings living particles back to their spawn
// point as the mesh moves. Every draw is keyed on the particle slot, so a
// slot maps to the same spawn point while the mesh and the counts stay.

#include "ParticleEmission.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

// The polygon tables of the frame.
RWStructuredBuffer<uint> RWTriangleTicketBuffer : RWTRIANGLETICKETBUFFER : register(u1);
RWStructuredBuffer<uint> RWTicketTotalBuffer : RWTICKETTOTALBUFFER : register(u2);
RWStructuredBuffer<uint2> RWPolygonOffsetCountBuffer : RWPOLYGONPARTICLEOFFSETCOUNTBUFFER : register(u3);
StructuredBuffer<uint> TriangleTicketBuffer : TRIANGLETICKETBUFFER;
// (running offset, tickets) per triangle, and after the last table entry
// (total tickets, triangles covered).
StructuredBuffer<uint2> PolygonOffsetCountBuffer : POLYGONPARTICLEOFFSETCOUNTBUFFER;
// Per bucket of the ticket range, the triangle holding the bucket's first
// ticket; one entry more closes the last bucket.
RWStructuredBuffer<uint> RWTicketBucketBuffer : RWTICKETBUCKETBUFFER : register(u4);
StructuredBuffer<uint> TicketBucketBuffer : TICKETBUCKETBUFFER;

// The geometry as it is now.
StructuredBuffer<float4> DeformedVertexBuffer : DEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> DeformedVertexNormalBuffer : DEFORMEDVERTEXNORMALBUFFER;
StructuredBuffer<float4> DeformedNormalBuffer : DEFORMEDNORMALBUFFER;
StructuredBuffer<float2> DeformedUvBuffer : DEFORMEDUVBUFFER;
StructuredBuffer<float2> DeformedVertexUvBuffer : DEFORMEDVERTEXUVBUFFER;
StructuredBuffer<uint> DeformedColourBuffer : DEFORMEDCOLOURBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
StructuredBuffer<uint4> WingedEdgeBuffer : WINGEDEDGEBUFFER;
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
StructuredBuffer<uint> PolyCountBuffer : POLYCOUNTBUFFER;
StructuredBuffer<uint> EdgeCountBuffer : EDGECOUNTBUFFER;
StructuredBuffer<uint2> WeightMapCountOffsetBuffer : WEIGHTMAPCOUNTOFFSETBUFFER;
StructuredBuffer<uint2> WeightMapIndexValueBuffer : WEIGHTMAPINDEXVALUEBUFFER;

float4x4 View : VIEW;
float4x4 MeshWorld : MESHWORLD;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float EmissionRate : EMISSIONRATE;
float InitialVelocityAmount : INITIALVELOCITYAMOUNT;
float InitialNormalVelocity : INITIALNORMALVELOCITY;
uint PolyUseFraction : POLYUSEFRACTION;
float4 IncidenceCoeffs : INCIDENCEANGLEEMISSIONCOEFFS;
float EmitDistanceFromSurface : EMITDISTANCEFROMSURFACE;
uint Deterministic : DETERMINISTIC;
uint EmitOnEdges : EMITONEDGES;
uint UseMeshColours : USEMESHCOLOURS;
uint RandomiseOrder : RANDOMISEORDER;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
Texture2D MaskTexture : MASKTEXTURE;
float EmissionAlphaThreshold : EMISSIONALPHATHRESHOLD;
int EmissionPixelCullMode : EMISSIONPIXELCULLMODE;
uint WeightMapIndex : WEIGHTMAPINDEX;
uint UseWeightMap : USEWEIGHTMAP;
uint NumMeshVertices : NUMMESHVERTICES;
uint NumPolygons : NUMPOLYGONS;
uint NumEdges : NUMEDGES;
uint RandomPrime : RANDOMPRIME;
uint UseVertexUvIndices : USEVERTEXUVINDICES;
// Entries of the offset table before its closing (total, covered) entry.
uint PolygonTableSize : POLYGONTABLESIZE;
Texture2D MeshColourTexture : MESHCOLOURTEXTURE;
float MeshColourTextureWeight : MESHCOLOURTEXTUREWEIGHT;
uint UseVertexColours : USEVERTEXCOLOURS;
float4 MeshMaterialColour : MESHMATERIALCOLOUR;
float ParentTransformWeight : PARENTTRANSFORMWEIGHT;
float ParentTransformRandomness : PARENTTRANSFORMRANDOMNESS;
float4 ParentTransformLifeCoeffs : PARENTTRANSFORMLIFECOEFFS;
float TimeDelta : TIMEDELTA;
uint NumParticles : NUMPARTICLES;

float4 EmissionColour : EMISSIONCOLOUR;
uint EmissionColourMode : EMISSIONCOLOURMODE;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define AREA_TICKET_SCALE 1000.0
#define SUM_THREADS 256
#define MAX_SEARCH_ROUNDS 40
#define LOG2_TICKET_BUCKETS 12
#define TICKET_BUCKETS 4096
// The mask passes a polygon or edge particle above this value, a vertex
// particle above the higher one.
#define MASK_THRESHOLD 0.1
#define VERTEX_MASK_THRESHOLD 0.5

float R(int n)
{
    return NormalisedRand(n);
}

// The hash of IRand before its final mask.
uint RawHash(int n)
{
    n = (n << 13) ^ n;
    return uint(n * (n * n * 15731 + 789221) + 1376312589);
}

float3 SafeNormalize(float3 v)
{
    return dot(v, v) > 0.0 ? normalize(v) : v;
}

// Counts of the geometry: the GPU's when it has one, else the CPU's.
uint VertexCount()
{
    const uint n = VertexCountBuffer[0];
    return n != 0 ? n : NumMeshVertices;
}

uint PolygonCount()
{
    const uint n = PolyCountBuffer[0];
    return n != 0 ? n : NumPolygons;
}

uint EdgeCount()
{
    const uint n = EdgeCountBuffer[0];
    return n != 0 ? n : NumEdges;
}

// Reads bounded by the buffers' sizes: a missing stream is bound to a
// one-element stand-in, and stored indices may outrun a resized mesh.
float4 VertexAt(uint v)
{
    uint count, stride;
    DeformedVertexBuffer.GetDimensions(count, stride);
    return v < count ? DeformedVertexBuffer[v] : float4(0.0, 0.0, 0.0, -1.0);
}

float3 NormalAt(uint v)
{
    uint count, stride;
    DeformedNormalBuffer.GetDimensions(count, stride);
    return v < count ? DeformedNormalBuffer[v].xyz : float3(0.0, 0.0, 0.0);
}

float3 VertexNormalAt(uint v)
{
    uint count, stride;
    DeformedVertexNormalBuffer.GetDimensions(count, stride);
    return v < count ? DeformedVertexNormalBuffer[v].xyz : float3(0.0, 0.0, 0.0);
}

uint ColourAt(uint v)
{
    uint count, stride;
    DeformedColourBuffer.GetDimensions(count, stride);
    return v < count ? DeformedColourBuffer[v] : 0xffffffff;
}

// Red in the low byte, alpha in the high one.
float4 UnpackColour(uint c)
{
    return float4(float(c & 0xff), float((c >> 8) & 0xff), float((c >> 16) & 0xff), float(c >> 24)) / 255.0;
}

float4 VertexColour(uint v)
{
    return UseVertexColours != 0 ? UnpackColour(ColourAt(v)) : float4(1.0, 1.0, 1.0, 1.0);
}

float2 CornerUv(uint corner)
{
    uint count, stride;
    DeformedUvBuffer.GetDimensions(count, stride);
    return corner < count ? DeformedUvBuffer[corner] : float2(0.0, 0.0);
}

float2 VertexUv(uint v)
{
    uint count, stride;
    DeformedVertexUvBuffer.GetDimensions(count, stride);
    return v < count ? DeformedVertexUvBuffer[v] : float2(0.0, 0.0);
}

float4 TextureTint(float2 uv)
{
    if (MeshColourTextureWeight <= 0.0)
        return float4(1.0, 1.0, 1.0, 1.0);
    return lerp(float4(1.0, 1.0, 1.0, 1.0), MeshColourTexture.SampleLevel(LinearWrap, uv, 0),
                MeshColourTextureWeight);
}

// A vertex's weight for the chosen map: the last of its entries for the map,
// 0 without one, clamped to [0, 1].
float VertexWeight(uint v)
{
    const uint2 range = WeightMapCountOffsetBuffer[v];
    float w = 0.0;
    for (uint e = 0; e < range.x; ++e)
    {
        const uint2 entry = WeightMapIndexValueBuffer[range.y + e];
        if (entry.x == WeightMapIndex - 1)
            w = asfloat(entry.y);
    }
    return saturate(w);
}

float Bezier(float4 c, float g)
{
    const float h = 1.0 - g;
    return c.x * h * h * h + 3.0 * c.y * g * h * h + 3.0 * c.z * g * g * h + c.w * g * g * g;
}

// 1 when the surface faces the camera at an angle the coefficients accept.
float IncidenceGate(float3 n)
{
    const float3 v = mul(n, (float3x3)View);
    const float len = length(v);
    const float g = len > 0.0 ? max(1.0 - abs(v.z / len), 0.0) : 0.0;
    return saturate(Bezier(IncidenceCoeffs, g)) > 0.5 ? 1.0 : 0.0;
}

float3 Jitter(int s)
{
    return float3(2.0 * R(97 * s + 37) - 1.0, 2.0 * R(197 * s + 1091) - 1.0, 2.0 * R(297 * s + 98711) - 1.0) *
           Randomness;
}

float LifeOf(int s)
{
    return Life * (1.0 - LifeRandomness) + R(s + 1268736) * Life * LifeRandomness;
}

// The luminance-times-alpha of the mask at a point, looked up in the
// mask's space (the screen without a mask transform of its own).
float MaskValue(float3 q)
{
    const float4 m = mul(float4(q, 1.0), MaskTextureTransform);
    if (m.w == 0.0)
        return 0.0;
    const float2 uv = float2(m.x / m.w * 0.5 + 0.5, 1.0 - (m.y / m.w * 0.5 + 0.5));
    const float4 c = MaskTexture.SampleLevel(LinearClamp, uv, 0);
    return (c.r + c.g + c.b) * 0.333 * c.a;
}

float CullValue(float4 colour)
{
    const float L = EmissionPixelCullMode > 1 ? (colour.r + colour.g + colour.b) * 0.33333 : 1.0;
    return EmissionPixelCullMode == 1 || EmissionPixelCullMode == 3 ? colour.a * L : L;
}

bool PixelCulled(float4 colour)
{
    return EmissionPixelCullMode != 0 && CullValue(colour) < EmissionAlphaThreshold;
}

float4 SelectedColour(int s, uint c)
{
    if (EmissionColourMode == 0)
        return EmissionColour;
    const float u = EmissionColourMode == 3 ? (Deterministic != 0 ? R(s) : R(int(c))) : EmissionColourParameter;
    return EmissionColourTexture.SampleLevel(LinearWrap, float2(u, 0.5), 0);
}

// The emission thread of a dispatch folded as the counting pass sized it.
uint EmissionThreadOf(uint3 id)
{
    return id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
}

// The free slot thread t writes and its emission number; false when t is
// past this emission's count or the slot is alive.
bool TakeSlot(uint t, out uint slot, out uint c)
{
    slot = 0;
    c = 0;
    const uint k = CounterBuffer[0];
    if (t >= k)
        return false;
    slot = RespawnListBuffer[CounterBuffer[1] + t];
    if (RWPositionLifeBuffer[slot].w > 0.0)
        return false;
    c = RWEmissionCounterBuffer[0] - k + t;
    return true;
}

void WriteParticle(uint slot, uint index, float3 q, float l, float3 velocity, float3 n, float4 colour)
{
    RWPositionLifeBuffer[slot] = float4(q, l);
    RWEmissionPositionBuffer[slot] = float4(q, l);
    RWVelocityTimeBuffer[slot] = float4(velocity, l);
    ParticlePropertiesElement p;
    p.m_materialIndex = ParticleMaterialIndex;
    p.m_lineIndex = index;
    p.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    p.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = p;
    RWColourBuffer[slot] = PackHalf4(colour);
    RWParticleNormalBuffer[slot] = PackHalf4(float4(n, 1.0));
}

// ---- Polygon tables ----------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCalculatePolygonAreas(uint3 id : SV_DispatchThreadID)
{
    const uint t = id.x;
    if (t >= PolygonCount())
        return;
    const uint i0 = TriangleIndexBuffer[3 * t], i1 = TriangleIndexBuffer[3 * t + 1], i2 = TriangleIndexBuffer[3 * t + 2];
    float area = 0.0;
    if (i0 != i1 && i1 != i2 && i0 != i2)
    {
        const float3 p0 = VertexAt(i0).xyz;
        const float3 c = cross(VertexAt(i1).xyz - p0, VertexAt(i2).xyz - p0);
        area = 0.5 * (abs(c.x) + abs(c.y) + abs(c.z));
        if (UseWeightMap != 0)
            area *= (VertexWeight(i0) + VertexWeight(i1) + VertexWeight(i2)) / 6.0;
    }
    uint tickets = uint(area * AREA_TICKET_SCALE);
    if (area > 0.0 && tickets == 0)
        tickets = 1;
    RWTriangleTicketBuffer[t] = tickets;
    uint previous;
    InterlockedAdd(RWTicketTotalBuffer[0], tickets, previous);
}

groupshared uint SharedSums[SUM_THREADS];

// One group: each thread sums its run of triangles, thread 0 turns the sums
// into running offsets, each thread then writes its run. The runs grow with
// the mesh, so every triangle is covered however many there are.
[numthreads(SUM_THREADS, 1, 1)]
void CSSumPolygonAreas(uint3 id : SV_GroupThreadID)
{
    const uint j = id.x;
    const uint T = min(PolygonCount(), PolygonTableSize);
    const uint run = (T + SUM_THREADS - 1) / SUM_THREADS;
    const uint first = j * run;
    const uint last = min(first + run, T);
    uint sum = 0;
    for (uint t = first; t < last; ++t)
        sum += TriangleTicketBuffer[t];
    SharedSums[j] = sum;
    GroupMemoryBarrierWithGroupSync();
    if (j == 0)
    {
        uint running = 0;
        for (uint k = 0; k < SUM_THREADS; ++k)
        {
            const uint value = SharedSums[k];
            SharedSums[k] = running;
            running += value;
        }
        RWPolygonOffsetCountBuffer[PolygonTableSize] = uint2(running, T);
    }
    GroupMemoryBarrierWithGroupSync();
    uint offset = SharedSums[j];
    for (uint t2 = first; t2 < last; ++t2)
    {
        const uint tickets = TriangleTicketBuffer[t2];
        RWPolygonOffsetCountBuffer[t2] = uint2(offset, tickets);
        offset += tickets;
    }
}

// ---- Where a slot spawns ---------------------------------------------------------

// The last triangle in lo .. hi whose offset is not above the ticket.
uint SearchTriangle(uint ticket, uint lo, uint hi)
{
    for (uint round = 0; round < MAX_SEARCH_ROUNDS && lo != hi; ++round)
    {
        const uint mid = (lo + hi + 1) / 2;
        if (PolygonOffsetCountBuffer[mid].x <= ticket)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Tickets per bucket as a shift: the smallest that puts the last ticket in
// a bucket below TICKET_BUCKETS.
uint TicketShift(uint total)
{
    return uint(max(0, int(firstbithigh(total - 1)) - LOG2_TICKET_BUCKETS + 1));
}

// Each bucket's first ticket searched once, so that an emission thread
// searches only between its bucket's two entries: the full search over a
// large mesh misses the cache at every level for randomly spread tickets.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSBucketPolygonTickets(uint3 id : SV_DispatchThreadID)
{
    const uint k = id.x;
    if (k > TICKET_BUCKETS)
        return;
    const uint2 header = PolygonOffsetCountBuffer[PolygonTableSize];
    const uint total = header.x, T = header.y;
    uint found = 0;
    if (T != 0 && total != 0)
    {
        const uint shift = TicketShift(total);
        found = k <= ((total - 1) >> shift) ? SearchTriangle(k << shift, 0, T - 1) : T - 1;
    }
    RWTicketBucketBuffer[k] = found;
}

// The triangle holding the slot's ticket: tickets run 0 .. total - 1, and
// the triangle is the last whose offset is not above the ticket, which is
// never one without tickets. With `buckets` (a literal: the general
// technique, which has no binding left for the buckets, searches all) the
// search starts between the ticket's bucket entry and the next one, which
// hold the answer since it grows with the ticket.
uint TriangleOfSlot(int s, uint T, uint total, bool buckets)
{
    const float u = frac(float(uint(s) % max(PolyUseFraction, 1u)) / float(max(MaxSpawnCount, 1))) * float(total);
    const uint r = RandomiseOrder != 0 ? (RawHash(s) >> 1) & 0x3fffffff : 0;
    const uint ticket = (uint(u) + r) % total;
    uint lo = 0, hi = T - 1;
    if (buckets)
    {
        // k stays below TICKET_BUCKETS, so both entries lie in the table.
        const uint k = ticket >> TicketShift(total);
        lo = TicketBucketBuffer[k];
        hi = TicketBucketBuffer[k + 1];
    }
    return SearchTriangle(ticket, lo, hi);
}

// Barycentric draws that follow the weights over the triangle: the densest
// corner is m, the others a and b.
float2 WeightedBarycentric(float b1, float b2, float w0, float w1, float w2)
{
    const bool w1Max = w1 > w0 && w1 > w2;
    const bool w0Max = !w1Max && w0 > w1 && w0 > w2;
    float m, a, b;
    if (w1Max)
    {
        m = w1; a = w2; b = w0;
    }
    else if (w0Max)
    {
        m = w0; a = w1; b = w2;
    }
    else
    {
        m = w2; a = w1; b = w0;
    }
    const bool f1 = w1Max || w0Max;
    const float hiW = max(a, b), loW = min(a, b);
    const bool f2 = a < b ? !w1Max : w1Max;
    const float A = (hiW - m) / 2.0 + (loW - m);
    const float root = m * m + (4.0 / 3.0) * A * sqrt(b2) * (A / 3.0 + m);
    float t;
    if (root < 0.0 || abs(A / 3.0) < 1e-7)
        t = m != 0.0 ? sqrt(b2) * (A / 3.0 + m) / m : sqrt(b2);
    else
        t = (sqrt(root) - m) / (2.0 * A / 3.0);
    const float wt = m + (loW - m) * t;
    const float d = t * (hiW - loW);
    const float K = b1 * t * (t * d / 2.0 + wt);
    const float root2 = wt * wt + 2.0 * K * d;
    float u;
    if (root2 < 0.0 || abs(d / 2.0) < 1e-7)
        u = wt != 0.0 ? K / wt : 0.0;
    else
        u = (sqrt(root2) - wt) / d;
    const float rr = f1 ? u - t + 1.0 : t;
    return float2(f2 ? rr - u : u, 1.0 - rr);
}

float2 FoldedBarycentric(int s)
{
    float b1 = R(s), b2 = R(3 * s + 17);
    if (b1 + b2 > 1.0)
    {
        b1 = 1.0 - b1;
        b2 = 1.0 - b2;
    }
    return float2(b1, b2);
}

float3 PointOnTriangle(float3 p0, float3 p1, float3 p2, float2 b)
{
    if (EmitOnEdges != 0)
    {
        const float e = b.x;
        if (e < 1.0 / 3.0)
            return p0 + saturate(3.0 * e) * (p1 - p0);
        if (e < 2.0 / 3.0)
            return p1 + saturate(3.0 * (e - 1.0 / 3.0)) * (p2 - p1);
        return p2 + saturate(3.0 * (e - 2.0 / 3.0)) * (p0 - p2);
    }
    return p0 + b.x * (p1 - p0) + b.y * (p2 - p0);
}

uint3 TriangleCorners(uint t)
{
    return uint3(TriangleIndexBuffer[3 * t], TriangleIndexBuffer[3 * t + 1], TriangleIndexBuffer[3 * t + 2]);
}

float3 WorldPoint(float3 p)
{
    return mul(float4(p, 1.0), MeshWorld).xyz;
}

float3 WorldNormal(float3 n)
{
    return SafeNormalize(mul(n, (float3x3)MeshWorld));
}

// ---- Emission ----------------------------------------------------------------

// The value a mask of plain white gives at a point: what MaskValue reads
// from the white stand-in bound when no mask is linked, without the fetch.
float WhiteMaskValue(float3 q)
{
    const float4 m = mul(float4(q, 1.0), MaskTextureTransform);
    if (m.w == 0.0)
        return 0.0;
    const float4 c = float4(1.0, 1.0, 1.0, 1.0);
    return (c.r + c.g + c.b) * 0.333 * c.a;
}

// The polygon emission. `general` is a literal at each entry point: the
// plain entry is the one the emitter picks when no weight map, vertex
// colours, mesh texture, colour texture or mask is bound, and it leaves
// out the reads and fetches those would need (and searches through the
// ticket buckets). llvmpipe runs both sides of
// a branch, so a branch on a constant still pays for its untaken side; the
// literal lets the compiler drop it. Both entries write the same values.
void EmitOnPolygons(uint3 id, bool general)
{
    uint slot, c;
    if (!TakeSlot(EmissionThreadOf(id), slot, c))
        return;
    const uint2 header = PolygonOffsetCountBuffer[PolygonTableSize];
    const uint total = header.x, T = header.y;
    if (T == 0 || total == 0)
        return;
    const int s = int(slot);
    const uint tri = TriangleOfSlot(s, T, total, !general);
    const uint3 v = TriangleCorners(tri);
    const float3 p0 = VertexAt(v.x).xyz, p1 = VertexAt(v.y).xyz, p2 = VertexAt(v.z).xyz;
    float2 b;
    if (!general)
        b = FoldedBarycentric(s);
    else if (UseWeightMap != 0 && EmitOnEdges == 0)
        b = WeightedBarycentric(R(s), R(3 * s + 17), VertexWeight(v.x), VertexWeight(v.y), VertexWeight(v.z));
    else if (EmitOnEdges == 0)
        b = FoldedBarycentric(s);
    else
        b = float2(R(s), R(3 * s + 17));
    const float3 onTriangle = general ? PointOnTriangle(p0, p1, p2, b) : p0 + b.x * (p1 - p0) + b.y * (p2 - p0);
    const float3 W = WorldPoint(onTriangle);
    const float3 W0 = WorldPoint(p0), W1 = WorldPoint(p1), W2 = WorldPoint(p2);
    const float3 n = SafeNormalize(cross(SafeNormalize(W1 - W0), SafeNormalize(W2 - W0)));
    const float gate = IncidenceGate(n);
    const float3 q = W + n * EmitDistanceFromSurface + Jitter(s);

    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    if (UseMeshColours != 0)
    {
        const float b0 = 1.0 - b.x - b.y;
        const float4 white = float4(1.0, 1.0, 1.0, 1.0);
        const float4 vc = general ? VertexColour(v.x) * b0 + VertexColour(v.y) * b.x + VertexColour(v.z) * b.y
                                  : white * b0 + white * b.x + white * b.y;
        float4 tint = white;
        if (general)
        {
            const float2 uv = CornerUv(3 * tri) * b0 + CornerUv(3 * tri + 1) * b.x + CornerUv(3 * tri + 2) * b.y;
            tint = TextureTint(uv);
        }
        colour = tint * vc * MeshMaterialColour;
    }
    float l = LifeOf(s) * gate;
    const float mask = general ? MaskValue(q) : WhiteMaskValue(q);
    l *= mask > MASK_THRESHOLD ? 1.0 : 0.0;
    if (PixelCulled(colour))
        l = 0.0;
    colour *= general ? SelectedColour(s, c) : EmissionColour;
    colour.a *= mask;
    WriteParticle(slot, tri, q, l, n * InitialNormalVelocity, n, colour);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshEmitterParticles(uint3 id : SV_DispatchThreadID)
{
    EmitOnPolygons(id, true);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshEmitterParticlesPlain(uint3 id : SV_DispatchThreadID)
{
    EmitOnPolygons(id, false);
}

// The permutation of the indices below the prime: squares modulo a prime
// that is 3 modulo 4 visit each residue once over the two halves.
uint PermuteIndex(uint k)
{
    const uint P = RandomPrime;
    if (P == 0 || k >= P)
        return k;
    // k^2 mod P in 32-bit steps: P and k stay below 2^21.
    const uint high = ((k * (k >> 11)) % P) * 2048;
    const uint sq = ((high % P) + (k * (k & 2047)) % P) % P;
    return k <= P / 2 ? sq : P - sq;
}

// A direction around n, denser toward it.
float3 DirectionAround(float3 n, int id)
{
    const float phi = 6.21 * R(id + 17);
    const float u = R(id + 191);
    const float3 axis = abs(n.x) > 0.3 ? float3(0.0, 0.0, 1.0) : float3(0.0, 1.0, 0.0);
    const float3 t1 = normalize(cross(axis, n));
    const float3 t2 = cross(n, t1);
    return normalize(sqrt(u) * (cos(phi) * t1 + sin(phi) * t2) + sqrt(1.0 - u) * n);
}

float3 VertexNormal(uint k)
{
    const float3 n = VertexNormalAt(k);
    return length(n) < 0.001 ? float3(1.0, 0.0, 0.0) : normalize(n);
}

float4 VertexModeColour(uint k)
{
    float4 colour = VertexColour(k);
    if (UseMeshColours != 0)
        colour *= TextureTint(VertexUv(k)) * MeshMaterialColour;
    return colour;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshVertexEmitterParticles(uint3 id : SV_DispatchThreadID)
{
    uint slot, c;
    if (!TakeSlot(EmissionThreadOf(id), slot, c))
        return;
    const uint V = VertexCount();
    const int s = int(slot);
    const uint n0 = Deterministic != 0 ? slot : c;
    const uint k = RespawnEnabled != 0 && V != 0 ? n0 % V : n0;
    if (k >= V)
        return;
    const uint vertex = RandomiseOrder != 0 ? PermuteIndex(k) % V : k;
    const float4 position = VertexAt(vertex);
    if (position.w < 0.0)
        return;
    const float3 n = WorldNormal(VertexNormal(vertex));
    const float4 colour = VertexModeColour(vertex) * SelectedColour(s, c);
    const float3 q = WorldPoint(position.xyz) + n * EmitDistanceFromSurface + Jitter(s);
    float l = LifeOf(s) * IncidenceGate(n);
    l *= MaskValue(q) > VERTEX_MASK_THRESHOLD ? 1.0 : 0.0;
    const float3 velocity =
        InitialNormalVelocity > 0.0 ? DirectionAround(n, int(n0)) * InitialNormalVelocity : n * InitialNormalVelocity;
    WriteParticle(slot, vertex, q, l, velocity, n, colour);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshEdgeEmitterParticles(uint3 id : SV_DispatchThreadID)
{
    uint slot, c;
    if (!TakeSlot(EmissionThreadOf(id), slot, c))
        return;
    const uint E = EdgeCount();
    const int s = int(slot);
    const uint edge = E != 0 ? uint(R(s) * float(E)) % E : 0;
    if (E == 0)
        return;
    const uint4 e = WingedEdgeBuffer[edge];
    const float t = R(13 * s + 3);
    const float3 P = lerp(VertexAt(e.x).xyz, VertexAt(e.y).xyz, t);
    const float3 n = WorldNormal(NormalAt(e.x));
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    if (UseMeshColours != 0)
    {
        const float4 vc = lerp(VertexColour(e.x), VertexColour(e.y), t);
        colour = TextureTint(lerp(VertexUv(e.x), VertexUv(e.y), t)) * vc * MeshMaterialColour;
    }
    const float3 q = WorldPoint(P) + n * EmitDistanceFromSurface + Jitter(s);
    float l = LifeOf(s) * IncidenceGate(n);
    const float mask = MaskValue(q);
    l *= mask > MASK_THRESHOLD ? 1.0 : 0.0;
    if (PixelCulled(colour))
        l = 0.0;
    colour *= SelectedColour(s, c);
    colour.a *= mask;
    WriteParticle(slot, edge, q, l, n * InitialNormalVelocity, n, colour);
}

// ---- Following the mesh ----------------------------------------------------------

#define MODE_POLYGON 0
#define MODE_VERTEX 1
#define MODE_EDGE 2

// The slot's spawn point now, and the normal there.
float3 FollowTarget(int mode, uint i, uint index, out float3 n)
{
    const int s = int(i);
    float3 W;
    if (mode == MODE_POLYGON)
    {
        const uint3 v = TriangleCorners(index);
        const float3 p0 = VertexAt(v.x).xyz, p1 = VertexAt(v.y).xyz,
                     p2 = VertexAt(v.z).xyz;
        const float2 b = EmitOnEdges != 0 ? float2(R(s), R(3 * s + 17)) : FoldedBarycentric(s);
        W = WorldPoint(PointOnTriangle(p0, p1, p2, b));
        n = WorldNormal(cross(p1 - p0, p2 - p0));
    }
    else if (mode == MODE_VERTEX)
    {
        W = WorldPoint(VertexAt(index).xyz);
        n = WorldNormal(NormalAt(index));
    }
    else
    {
        const uint4 e = WingedEdgeBuffer[index];
        const float t = R(13 * s + 3);
        W = WorldPoint(lerp(VertexAt(e.x).xyz, VertexAt(e.y).xyz, t));
        n = NormalAt(e.x);
    }
    return W + n * EmitDistanceFromSurface + Jitter(s);
}

void FollowMesh(int mode, uint i)
{
    if (i >= NumParticles)
        return;
    ParticlePropertiesElement p = RWPropertyBuffer[i];
    if ((p.m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    float3 n;
    const float3 target = FollowTarget(mode, i, p.m_lineIndex, n);
    const float4 positionLife = PositionLifeBuffer[i];
    float4 velocity = RWVelocityTimeBuffer[i];
    const float3 d = target - positionLife.xyz;
    const float L = length(d);
    const float a = 1.0 - saturate(velocity.w > 0.0 ? positionLife.w / velocity.w : 0.0);
    const float rho = 1.0 + saturate(ParentTransformRandomness) * (R(137 * int(i) + 123) - 1.0);
    const float f = L > 0.0 ? Bezier(ParentTransformLifeCoeffs, a) * rho * ParentTransformWeight : 0.0;
    const float3 toward = L > 0.0 ? d / L : float3(0.0, 0.0, 0.0);
    float3 pull = mode == MODE_VERTEX ? d : toward * min(L, TimeDelta * 5.0);
    if ((p.m_materialIndex & PARTICLE_INITIAL_VELOCITY_SET) == 0)
    {
        if (mode == MODE_POLYGON)
            velocity.xyz = d * InitialVelocityAmount * 30.0 + n * InitialNormalVelocity;
        else if (mode == MODE_VERTEX)
            velocity.xyz += d * InitialVelocityAmount / 30.0 + n * InitialNormalVelocity;
        else
            velocity.xyz = toward * InitialVelocityAmount / 30.0 + n * InitialNormalVelocity;
        RWVelocityTimeBuffer[i] = velocity;
        p.m_materialIndex |= PARTICLE_INITIAL_VELOCITY_SET;
        pull *= 1.0 + InitialVelocityAmount;
    }
    const float4 affector = RWAffectorVelocityBuffer[i];
    if (mode != MODE_POLYGON || f > 0.0)
        RWAffectorVelocityBuffer[i] = float4(affector.xyz + saturate(f) * (pull - affector.xyz), affector.w);
    if (f > 0.99)
        p.m_materialIndex |= PARTICLE_HOLD_TO_PARENT;
    else
        p.m_materialIndex &= ~uint(PARTICLE_HOLD_TO_PARENT);
    RWPropertyBuffer[i] = p;
    if (mode == MODE_VERTEX && UseMeshColours != 0 && EmissionColourMode == 0)
        RWColourBuffer[i] = PackHalf4(VertexColour(p.m_lineIndex));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowMesh(MODE_POLYGON, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshVertexAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowMesh(MODE_VERTEX, ParticleIndexOfThread(id));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshEdgeAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    FollowMesh(MODE_EDGE, ParticleIndexOfThread(id));
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 CalculatePolygonAreas
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCalculatePolygonAreas())); }
}

technique11 SumPolygonAreas
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSumPolygonAreas())); }
}

technique11 BucketPolygonTickets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSBucketPolygonTickets())); }
}

technique11 GenerateMeshEmitterParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshEmitterParticles())); }
}

technique11 GenerateMeshEmitterParticlesPlain
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshEmitterParticlesPlain())); }
}

technique11 GenerateMeshVertexEmitterParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshVertexEmitterParticles())); }
}

technique11 GenerateMeshEdgeEmitterParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshEdgeEmitterParticles())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}

technique11 GenerateMeshVertexAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshVertexAffectorVelocities())); }
}

technique11 GenerateMeshEdgeAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshEdgeAffectorVelocities())); }
}
