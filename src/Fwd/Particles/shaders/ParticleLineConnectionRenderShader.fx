// Lines between near particles of one system, kept on the GPU from frame to
// frame: the particles taking part are listed, the connections of the last
// frame are carried over while both particles live with the same spawn
// counts and the connection's lifetime lasts, and new partners are searched
// over all listed particles or through a 64 x 64 x 64 locality grid. The
// lines are culled against the view and drawn indirectly.
//
// Connection slot (uint4): x owner (the lower index), y partner, z the
// remaining lifetime (low half) and the initial lifetime (high half), w the
// owner's and the partner's spawn counts (low 16 bits each) when connected.

#include "CameraProjectionHelpers.h"
#include "ParticleShaderStructures.h"

#define GRID_SIZE 64
#define MAX_LINES_PER_PARTICLE 16
// A particle holding this many connections searches no further without the
// grid, and the brute-force search looks at no more candidates than this.
#define BRUTE_FORCE_KEPT_LIMIT 8
#define BRUTE_FORCE_CANDIDATES 1000
#define NO_PARTNER 0xffffffff

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

// Writable tables share the eight slots: each pass uses its own few.
AppendStructuredBuffer<uint> RWParticleIndexBuffer : RWPARTICLEINDEXBUFFER : register(u0);
StructuredBuffer<uint> ParticleIndexBuffer : PARTICLEINDEXBUFFER;
ByteAddressBuffer ParticleIndexCountBuffer : PARTICLEINDEXCOUNTBUFFER;
StructuredBuffer<uint4> LineIndexBuffer : LINEINDEXBUFFER;
RWStructuredBuffer<uint4> RWLineIndexBuffer : RWLINEINDEXBUFFER : register(u4);
StructuredBuffer<uint2> LineParticleCountBuffer : LINEPARTICLECOUNTBUFFER;
RWStructuredBuffer<uint2> RWLineParticleCountBuffer : RWLINEPARTICLECOUNTBUFFER : register(u5);
RWStructuredBuffer<uint> RWLineCountBuffer : RWLINECOUNTBUFFER : register(u6);
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u1);
RWStructuredBuffer<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER : register(u0);
StructuredBuffer<uint2> CellOffsetCountBuffer : CELLOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint2> RWCellOffsetCountBuffer : RWCELLOFFSETCOUNTBUFFER : register(u2);
// Per place of a cell: the particle's displaced position (as bits) and its
// index, so that a search reads each cell's candidates as one run instead
// of gathering their positions particle by particle.
StructuredBuffer<uint4> CellPointBuffer : CELLPOINTBUFFER;
RWStructuredBuffer<uint4> RWCellPointBuffer : RWCELLPOINTBUFFER : register(u3);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u1);
StructuredBuffer<uint> CulledIndexBuffer : CULLEDINDEXBUFFER;
AppendStructuredBuffer<uint> RWCulledIndexBuffer : RWCULLEDINDEXBUFFER : register(u7);
// The layer's depth: a plain texture, or sample 0 of a multisampled one.
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
uint DepthBufferIsMS : DEPTHBUFFERISMS;

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float4x4 Projection2 : PROJECTION2;
float4x4 CellTransform : CELLTRANSFORM;
float2 ViewportSize : VIEWPORTSIZE;

float ParticleAlpha : PARTICLEALPHA = 1.0;
float LineThickness : LINETHICKNESS = 1.0;
float DofAmount : DOFAMOUNT;
float DistanceThreshold : DISTANCETHRESHOLD = 0.2;
float MinDistanceThreshold : MINDISTANCETHRESHOLD;
float RenderDepthBias : RENDERDEPTHBIAS;
float FractionToUse : FRACTIONTOUSE = 1.0;
float3 MaxAxisDifference : MAXAXISDIFFERENCE = float3(100000.0, 100000.0, 100000.0);
float LineConnectionLifetime : LINECONNECTIONLIFETIME = 1.0;
float3 AffectedCentrePosition : AFFECTEDCENTREPOSITION;
float AffectedRadius : AFFECTEDRADIUS = 100000.0;
uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint MaxLinesPerParticle : MAXLINESPERPARTICLE = 16;
float TimeDelta : TIMEDELTA;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurFocusRange : BLURFOCUSRANGE;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float BlurInFocusRange : BLURINFOCUSRANGE;
float DofBlurPixelSize : DOFBLURPIXELSIZE;
uint NumParticles : NUMPARTICLES;
// Slots of the line table being written and of the previous frame's, and
// whether there is a previous frame's at all.
uint LineSlots : LINESLOTS;
uint PreviousLineSlots : PREVIOUSLINESLOTS;
uint HasPreviousLines : HASPREVIOUSLINES;

BlendState CurrentBlendState;
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState SmoothLines { CullMode = NONE; AntialiasedLineEnable = TRUE; };
RasterizerState NoCull { CullMode = NONE; };

// ------------------------------------------------------------ Particles

float3 DisplacedPosition(uint i)
{
    return PositionLifeBuffer[i].xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
}

uint SpawnCountOf(uint i)
{
    return PropertyBuffer[i].m_spawnCount & 0xffff;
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

// ------------------------------------------------- Passes over the list

uint SelectedCount()
{
    return ParticleIndexCountBuffer.Load(0);
}

// The x groups of a pass over `count` entries: past 65535 they fold into y,
// halving x and doubling y, as the dispatch arguments were written.
uint FoldedGroupsX(uint count)
{
    uint x = (count + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    while (x > 65535)
        x = (x + 1) / 2;
    return x;
}

uint SelectedThread(uint3 id, uint count)
{
    return id.y * FoldedGroupsX(count) * PARTICLE_GROUP_SIZE + id.x;
}

// ------------------------------------------------------------ Selection

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateActiveParticleList(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    if (!(PositionLifeBuffer[i].w > TimeDelta) || !InRenderedMask(i))
        return;
    if (!(float(i % 256) < 256.0 * FractionToUse))
        return;
    if (!(length(DisplacedPosition(i) - AffectedCentrePosition) < DistanceThreshold + AffectedRadius))
        return;
    RWParticleIndexBuffer.Append(i);
}

[numthreads(1, 1, 1)]
void CSGenerateDispatchCall()
{
    const uint count = SelectedCount();
    uint x = (count + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    uint y = 1;
    while (x > 65535)
    {
        x = (x + 1) / 2;
        y *= 2;
    }
    RWDrawCallBuffer[0] = x;
    RWDrawCallBuffer[1] = y;
    RWDrawCallBuffer[2] = 1;
}

// ---------------------------------------------------------------- Grid

// Positions outside the grid's cube wrap around.
int3 CellOf(float3 p)
{
    const float3 c = mul(float4(p, 1.0), CellTransform).xyz * 0.5 + 0.5;
    return int3(c * GRID_SIZE + 0.45) & (GRID_SIZE - 1);
}

uint CellIndex(int3 c)
{
    return uint(c.x + GRID_SIZE * c.y + GRID_SIZE * GRID_SIZE * c.z);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCountCellParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    InterlockedAdd(RWCellCountBuffer[CellIndex(CellOf(DisplacedPosition(ParticleIndexBuffer[t])))], 1);
}

// Cells take their ranges in whatever order the threads reach the counter.
// Each cell's count goes back to 0 here, ready for the filling pass to
// count places again, so the grid needs no second clear.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateCellOffsets(uint3 id : SV_DispatchThreadID)
{
    const uint cell = id.x;
    if (cell >= GRID_SIZE * GRID_SIZE * GRID_SIZE)
        return;
    const uint count = RWCellCountBuffer[cell];
    uint first = 0;
    if (count > 0)
    {
        InterlockedAdd(RWCounterBuffer[0], count, first);
        RWCellCountBuffer[cell] = 0;
    }
    RWCellOffsetCountBuffer[cell] = uint2(count, count > 0 ? first : 0);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateParticleCellBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    const uint a = ParticleIndexBuffer[t];
    const float3 p = DisplacedPosition(a);
    const uint cell = CellIndex(CellOf(p));
    uint place = 0;
    InterlockedAdd(RWCellCountBuffer[cell], 1, place);
    const uint2 range = CellOffsetCountBuffer[cell];
    if (place < range.x)
        RWCellPointBuffer[range.y + place] = uint4(asuint(p), a);
}

// ---------------------------------------------------------- Connections

// Carries over the connections a owned last frame that still hold.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateLineConnections(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    const uint a = ParticleIndexBuffer[t];
    uint start = 0;
    InterlockedAdd(RWLineCountBuffer[0], MaxLinesPerParticle, start);
    uint kept = 0;
    if (HasPreviousLines != 0)
    {
        const uint2 previous = LineParticleCountBuffer[a];
        const uint spawnA = SpawnCountOf(a);
        for (uint k = 0; k < previous.y && kept < MaxLinesPerParticle; ++k)
        {
            const uint slot = previous.x + k;
            if (slot >= PreviousLineSlots)
                break;
            uint4 connection = LineIndexBuffer[slot];
            const uint b = connection.y;
            const float remaining = f16tof32(connection.z & 0xffff) - TimeDelta;
            if (!(remaining > 0.0) || connection.x != a || b >= NumParticles)
                continue;
            if (!(PositionLifeBuffer[b].w > TimeDelta))
                continue;
            if ((connection.w & 0xffff) != spawnA || (connection.w >> 16) != SpawnCountOf(b))
                continue;
            connection.z = f32tof16(remaining) | (connection.z & 0xffff0000);
            if (start + kept < LineSlots)
                RWLineIndexBuffer[start + kept] = connection;
            ++kept;
        }
    }
    RWLineParticleCountBuffer[a] = uint2(start, kept);
}

// The search state of the thread's particle a, private to the thread; kept
// out of function arguments so that no call copies it.
static uint s_a;
static uint s_thread;
static uint s_start;
static uint s_n;
static float3 s_position;
static float s_life;
static uint s_spawn;
static uint s_partners[MAX_LINES_PER_PARTICLE];

// Branch-free: every lane compares all slots, with no early exits to mask.
bool IsPartner(uint b)
{
    uint hits = 0;
    [unroll] for (uint k = 0; k < MAX_LINES_PER_PARTICLE; ++k)
        hits |= s_partners[k] == b ? 1u : 0u;
    return hits != 0;
}

// Whether b may become a's partner at all, before its position is read.
bool IsCandidate(uint b)
{
    return s_a < b && b < NumParticles && !IsPartner(b);
}

// Makes candidate b, displaced to pb, a's partner when it is near enough.
void TryConnect(uint b, float3 pb)
{
    const float3 d = s_position - pb;
    const float len = length(d);
    if (!(MinDistanceThreshold < len && len < DistanceThreshold))
        return;
    if (any(abs(d) >= MaxAxisDifference))
        return;
    const float f = 0.7 + float(IRand(int(s_thread * MaxLinesPerParticle + s_n))) * 1.39698e-10;
    const float lifetime = min(min(f * LineConnectionLifetime, s_life), PositionLifeBuffer[b].w);
    const float initial = max(lifetime, TimeDelta);
    const uint slot = s_start + s_n;
    if (slot < LineSlots)
        RWLineIndexBuffer[slot] =
            uint4(s_a, b, f32tof16(lifetime) | (f32tof16(initial) << 16), s_spawn | (SpawnCountOf(b) << 16));
    if (s_n < MAX_LINES_PER_PARTICLE)
        s_partners[s_n] = b;
    ++s_n;
}

void BeginSearch(uint t)
{
    s_a = ParticleIndexBuffer[t];
    s_thread = t;
    const uint2 entry = RWLineParticleCountBuffer[s_a];
    s_start = entry.x;
    s_n = entry.y;
    s_position = DisplacedPosition(s_a);
    s_life = PositionLifeBuffer[s_a].w;
    s_spawn = SpawnCountOf(s_a);
    [unroll] for (uint k = 0; k < MAX_LINES_PER_PARTICLE; ++k)
    {
        s_partners[k] = NO_PARTNER;
        if (k < s_n && s_start + k < LineSlots)
            s_partners[k] = RWLineIndexBuffer[s_start + k].y;
    }
}

void EndSearch()
{
    RWLineParticleCountBuffer[s_a] = uint2(s_start, min(s_n, MaxLinesPerParticle));
}

// The cell itself first, then its faces, edges and corners: (0, 0, 0),
// (0, 0, -1), (0, -1, 0), (0, 1, 0), (0, 0, 1), (-1, 0, 0), (1, 0, 0),
// (0, -1, -1), (0, 1, -1), (-1, 0, -1), (1, 0, -1), (-1, -1, 0), (1, -1, 0),
// (-1, 1, 0), (1, 1, 0), (0, -1, 1), (-1, 0, 1), (1, 0, 1), (0, 1, 1), then
// the eight corners with x fastest. Each offset is packed in six bits (x, y
// and z plus one, two bits each), five to a word: a table indexed by the
// loop would be copied into every thread's private memory.
#define NEIGHBOUR_CELLS 27
int3 NeighbourCell(uint c)
{
    const uint word = c < 5 ? 0x25651155u
                    : c < 10 ? 0x4241594u
                    : c < 15 ? 0x1a612406u
                    : c < 20 ? 0xa66921u
                    : c < 25 ? 0x2280a202u
                             : 0xaa8u;
    const uint code = word >> (6 * (c % 5));
    return int3(int(code & 3), int((code >> 2) & 3), int((code >> 4) & 3)) - 1;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateLines(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    BeginSearch(t);
    const int3 home = CellOf(s_position);
    for (uint c = 0; c < NEIGHBOUR_CELLS && s_n < MaxLinesPerParticle; ++c)
    {
        const uint2 range = CellOffsetCountBuffer[CellIndex((home + NeighbourCell(c)) & (GRID_SIZE - 1))];
        for (uint k = 0; k < range.x && s_n < MaxLinesPerParticle; ++k)
        {
            const uint4 entry = CellPointBuffer[range.y + k];
            if (IsCandidate(entry.w))
                TryConnect(entry.w, asfloat(entry.xyz));
        }
    }
    EndSearch();
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateLinesNoGrid(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    BeginSearch(t);
    if (s_n < BRUTE_FORCE_KEPT_LIMIT)
    {
        const uint candidates = min(count, BRUTE_FORCE_CANDIDATES);
        for (uint k = 0; k < candidates && s_n < MaxLinesPerParticle; ++k)
        {
            const uint b = ParticleIndexBuffer[k];
            if (IsCandidate(b))
                TryConnect(b, DisplacedPosition(b));
        }
    }
    EndSearch();
}

// ------------------------------------------------------------- Drawing

// Depth-of-field blur of a point at view depth z: none nearer than the
// focus plane, else growing past the in-focus range.
float DofBlur(float z)
{
    const float depth = abs(z);
    if (depth < BlurFocusPlaneDepth)
        return 0.0;
    return saturate((abs(depth - BlurFocusPlaneDepth) - BlurInFocusRange) * BlurInvFocusRange);
}

float LineWidth(float z)
{
    return max(LineThickness / 180.0, 1.0 / 1440.0) + DofBlur(z) * DofBlurPixelSize * DofAmount / 1800.0;
}

// Across the line and the view ray, so quads face the camera.
float3 AcrossLine(float3 a, float3 b)
{
    const float3 along = b - a;
    float3 across = cross(along, (a + b) * 0.5);
    if (dot(across, across) < 1e-20)
        across = float3(-along.y, along.x, 0.0);
    const float len = length(across);
    return len > 0.0 ? across / len : float3(0.0, 1.0, 0.0);
}

uint OutCode(float4 clip)
{
    clip.z -= RenderDepthBias;
    uint code = 0;
    code |= clip.x <= -clip.w ? 1u : 0u;
    code |= clip.y <= -clip.w ? 2u : 0u;
    code |= clip.z <= 0.0 ? 4u : 0u;
    code |= clip.x >= clip.w ? 8u : 0u;
    code |= clip.y >= clip.w ? 16u : 0u;
    code |= clip.z >= clip.w ? 32u : 0u;
    return code;
}

// Lists each connection whose quad may be seen by either projection.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCullParticles(uint3 id : SV_DispatchThreadID)
{
    const uint count = SelectedCount();
    const uint t = SelectedThread(id, count);
    if (t >= count)
        return;
    const uint a = ParticleIndexBuffer[t];
    const uint2 entry = LineParticleCountBuffer[a];
    const uint lines = min(entry.y, MaxLinesPerParticle);
    for (uint k = 0; k < lines; ++k)
    {
        const uint slot = entry.x + k;
        if (slot >= LineSlots)
            break;
        const uint4 connection = LineIndexBuffer[slot];
        const float3 va = mul(float4(DisplacedPosition(connection.x), 1.0), WorldView).xyz;
        const float3 vb = mul(float4(DisplacedPosition(connection.y), 1.0), WorldView).xyz;
        const float3 across = AcrossLine(va, vb);
        uint commonCodes = 0xffffffff;
        [unroll] for (uint corner = 0; corner < 4; ++corner)
        {
            const float3 centre = corner < 2 ? va : vb;
            const float side = (corner & 1u) != 0u ? 1.0 : -1.0;
            const float4 p = float4(centre + across * side * LineWidth(centre.z), 1.0);
            commonCodes &= OutCode(mul(p, Projection));
            commonCodes &= OutCode(mul(p, Projection2));
        }
        if (commonCodes == 0)
            RWCulledIndexBuffer.Append(slot);
    }
}

struct ConnectionVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float side : TEXCOORD0;
    float4 endClip : TEXCOORD1;
};

// In over the fade-in share of the life, out over the last share, with a
// smoothstep on the result.
float LifeFade(float life, float lifespan, ParticleMaterial material)
{
    const float t = 1.0 - saturate(life / lifespan);
    float f = 1.0;
    if (t < material.m_fadeInTime)
        f = t / material.m_fadeInTime;
    else if (t > material.m_fadeOutTime)
        f = 1.0 - (t - material.m_fadeOutTime) / (1.0 - material.m_fadeOutTime);
    f = saturate(f);
    return f * f * (3.0 - 2.0 * f);
}

// The colour of an end from its own particle, faded with the distance
// between the two.
float4 EndColour(uint i, float distance)
{
    const float life = PositionLifeBuffer[i].w;
    const uint material = min(PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
    const ParticleMaterial m = ParticleMaterialBuffer[material];
    float4 colour = m.m_colour * UnpackHalf4(ShadedColourBuffer[i]);
    colour.a *= LifeFade(life, VelocityTimeBuffer[i].w, m) * ParticleAlpha;
    if (life < 0.0)
        colour.a = 0.0;
    colour = max(colour, 0.0);
    colour.a *= saturate(1.0 - distance / (DistanceThreshold + 0.0001));
    return colour;
}

float4 ProjectEnd(float3 view)
{
    float4 clip = mul(float4(view, 1.0), Projection);
    clip.z -= RenderDepthBias;
    return clip;
}

// An end in view space, moved for the second eye of a panorama camera.
float3 ViewEnd(uint i)
{
    float3 view = mul(float4(DisplacedPosition(i), 1.0), WorldView).xyz;
    EvaluateInteroccular360(view);
    return view;
}

ConnectionVertex RenderLinesVS(uint v : SV_VertexID)
{
    const uint4 connection = LineIndexBuffer[CulledIndexBuffer[v / 2]];
    const uint i = (v & 1u) == 0u ? connection.x : connection.y;
    ConnectionVertex o;
    o.position = ProjectEnd(ViewEnd(i));
    o.colour = EndColour(i, length(PositionLifeBuffer[connection.x].xyz - PositionLifeBuffer[connection.y].xyz));
    o.side = 0.0;
    o.endClip = o.position;
    return o;
}

// Two triangles a connection: the partner's end for corners 0, 2, 3, the
// owner's for 1, 4, 5; side -1 for corners 0, 1, 4, +1 for 2, 3, 5.
ConnectionVertex RenderThickLinesVS(uint v : SV_VertexID)
{
    const uint4 connection = LineIndexBuffer[CulledIndexBuffer[v / 6]];
    const uint corner = v % 6;
    const float side = (corner == 0 || corner == 1 || corner == 4) ? -1.0 : 1.0;
    const bool ownerEnd = corner == 1 || corner == 4 || corner == 5;
    const uint i = ownerEnd ? connection.x : connection.y;
    const float3 pa = DisplacedPosition(connection.x);
    const float3 pb = DisplacedPosition(connection.y);
    const float3 va = ViewEnd(connection.x);
    const float3 vb = ViewEnd(connection.y);
    const float3 centre = ownerEnd ? va : vb;
    const float blur = DofBlur(centre.z);
    ConnectionVertex o;
    o.endClip = ProjectEnd(centre);
    o.position = ProjectEnd(centre + AcrossLine(va, vb) * side * 0.5 * LineWidth(centre.z));
    o.colour = EndColour(i, length(pa - pb));
    o.colour.a /= 1.0 + 4.0 * blur * DofAmount;
    o.side = side;
    return o;
}

float4 RenderLinesPS(ConnectionVertex v) : SV_Target
{
    return float4(v.colour.rgb, min(v.colour.a, 1.0));
}

float4 RenderThickLinesPS(ConnectionVertex v) : SV_Target
{
    float4 colour = v.colour;
    colour.a *= max(0.0, 1.0 - v.side * v.side);
    return colour;
}

// Fades the quad out where it comes near the scene behind it.
float4 RenderThickLinesSoftZPS(ConnectionVertex v) : SV_Target
{
    float4 colour = RenderThickLinesPS(v);
    const float2 ndc = v.endClip.xy / v.endClip.w;
    const int2 pixel = int2((ndc * float2(0.5, -0.5) + 0.5) * ViewportSize);
    const float scene = DepthBufferIsMS != 0 ? DepthBufferMS.Load(pixel, 0) : DepthBuffer.Load(int3(pixel, 0));
    colour.a *= saturate((scene - v.position.z) * 10000.0);
    return colour;
}

#define LINE_COMPUTE_TECHNIQUE(name)                                                                              \
    technique11 name                                                                                              \
    {                                                                                                             \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                         \
    }

LINE_COMPUTE_TECHNIQUE(GenerateActiveParticleList)
LINE_COMPUTE_TECHNIQUE(GenerateDispatchCall)
LINE_COMPUTE_TECHNIQUE(CountCellParticles)
LINE_COMPUTE_TECHNIQUE(GenerateCellOffsets)
LINE_COMPUTE_TECHNIQUE(GenerateParticleCellBuffer)
LINE_COMPUTE_TECHNIQUE(UpdateLineConnections)
LINE_COMPUTE_TECHNIQUE(GenerateLines)
LINE_COMPUTE_TECHNIQUE(GenerateLinesNoGrid)
LINE_COMPUTE_TECHNIQUE(CullParticles)

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(SmoothLines);
    }
}

technique11 RenderThickLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderThickLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderThickLinesPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderThickLinesSoftZ
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderThickLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderThickLinesSoftZPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
