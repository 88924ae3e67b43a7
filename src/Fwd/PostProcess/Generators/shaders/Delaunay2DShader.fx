// The Voronoi 2D tessellation: particles sorted by age become mesh vertices
// in the bounding box's [-1, 1] square, and one thread group triangulates
// them by incremental Bowyer-Watson insertion. Nothing returns to the CPU:
// the triangle count reaches the draw through indirect arguments.

#define DELAUNAY_GROUP_SIZE 64
#define DELAUNAY_NO_INDEX 0xFFFFFFFF
#define DELAUNAY_INVALID_POSITION 10000.0
// Slots of the triangle and edge buffers.
#define DELAUNAY_MAX_TRIANGLES 131072
#define DELAUNAY_MAX_EDGES 131072
// Regions of the scratch list, and what one insertion may remember of each.
#define DELAUNAY_REGION_SIZE 32768
#define DELAUNAY_CAVITY_REGION 0
#define DELAUNAY_FREE_TRIANGLE_REGION 32768
#define DELAUNAY_FREE_EDGE_REGION 65536
#define DELAUNAY_BOUNDARY_REGION 98304
#define DELAUNAY_MAX_VERTEX_EDGES 32768
// What the index buffer holds: 262,144 bytes of three indices a triangle.
#define DELAUNAY_MAX_OUTPUT_TRIANGLES 21845
// Alive flags; a cavity triangle stays pending until its insertion commits.
#define DELAUNAY_FREE 0
#define DELAUNAY_ALIVE 1
#define DELAUNAY_PENDING 2
#define DELAUNAY_EPSILON 1e-6
#define DELAUNAY_RADIUS_SCALE 1.00000095
#define DELAUNAY_MIN_SEPARATION 0.0045
#define DELAUNAY_KEY_RANGE 131072.0
#define DELAUNAY_FIRST_PASS 1
#define DELAUNAY_LAST_PASS 2

struct KeyValue
{
    uint key;
    uint value;
};

struct DelaunayTriangle
{
    uint3 vertices;
    uint3 edges;
    float2 centre;
    float radiusSquared;
    uint alive;
};

struct DelaunayEdge
{
    uint vertex0;
    uint vertex1;
    uint firstEntry;
    uint cavityCount;
};

struct DelaunayVertexEdge
{
    uint vertex;
    uint edge;
    uint representative;
    uint newEdge;
};

struct ParticleMaterial
{
    float4 colour;
    float diffuse;
    float emissiveness;
    float glossiness;
    float particleSize;
    float fadeInTime;
    float fadeOutTime;
    float emitterLife;
    float fadePower;
};

StructuredBuffer<float4> ParticlePositionBuffer : PARTICLEPOSITIONBUFFER;
StructuredBuffer<float4> ParticleVelocityBuffer : PARTICLEVELOCITYBUFFER;
StructuredBuffer<uint2> ParticleColourBuffer : PARTICLECOLOURBUFFER;
StructuredBuffer<uint4> ParticlePropertyBuffer : PARTICLEPROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

// Each stage's writable buffers take the first registers: the slots are
// counted per pass, not over the whole effect.
StructuredBuffer<KeyValue> KeyValueBuffer : KEYVALUEBUFFER;
RWStructuredBuffer<KeyValue> RWKeyValueBuffer : RWKEYVALUEBUFFER : register(u0);

StructuredBuffer<float4> DelaunayPointBuffer : DELAUNAYPOINTBUFFER;
RWStructuredBuffer<float4> RWDelaunayPointBuffer : RWDELAUNAYPOINTBUFFER : register(u0);
RWStructuredBuffer<float4> RWDelaunayNormalBuffer : RWDELAUNAYNORMALBUFFER : register(u1);
RWStructuredBuffer<float4> RWDelaunayColourBuffer : RWDELAUNAYCOLOURBUFFER : register(u2);
RWStructuredBuffer<uint> RWDelaunayPointIndexBuffer : RWDELAUNAYPOINTINDEXBUFFER : register(u3);

RWStructuredBuffer<DelaunayTriangle> RWTriangleBuffer : RWTRIANGLEBUFFER : register(u0);
RWStructuredBuffer<DelaunayEdge> RWEdgeBuffer : RWEDGEBUFFER : register(u1);
RWByteAddressBuffer RWIndexBuffer : RWINDEXBUFFER : register(u2);
RWStructuredBuffer<uint> RWTempUintBuffer : RWTEMPUINTBUFFER : register(u3);
RWStructuredBuffer<DelaunayVertexEdge> RWTempUint4Buffer : RWTEMPUINT4BUFFER : register(u4);
RWStructuredBuffer<uint> RWIndexDrawCallBuffer : RWINDEXDRAWCALLBUFFER : register(u5);
RWStructuredBuffer<uint> RWDispatchBuffer : RWDISPATCHBUFFER : register(u6);
// Triangle and edge slots used, between the passes of one triangulation.
RWStructuredBuffer<uint> RWDelaunayState : RWDELAUNAYSTATEBUFFER : register(u7);

Texture2D OpticalFlowTexture : OPTICALFLOWTEXTURE;

float4x4 BoundsTransform : BOUNDSTRANSFORM;
float4x4 InvBoundsTransform : INVBOUNDSTRANSFORM;
uint NumParticles : NUMPARTICLES;
float EdgeLengthThreshold : EDGELENGTHTHRESHOLD;
float OpticalFlowAmount : OPTICALFLOWAMOUNT;
uint NumCloneInstances : NUMCLONEINSTANCES;
// The entries [first, last) one triangulation pass inserts, and whether it
// is the first or the last pass.
uint DelaunayFirstEntry : DELAUNAYFIRSTENTRY;
uint DelaunayLastEntry : DELAUNAYLASTENTRY;
uint DelaunayPassFlags : DELAUNAYPASSFLAGS;

SamplerState DelaunayLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// ------------------------------------------------------------ Particles

// Four halves as the particle system packs them: red and blue in the first
// word, green and alpha in the second, each the low half first.
float4 UnpackParticleColour(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xFFFF), f16tof32(packed.y & 0xFFFF), f16tof32(packed.x >> 16),
                  f16tof32(packed.y >> 16));
}

float4 ParticleColour(uint k)
{
    const uint material = ParticlePropertyBuffer[k].x & 255;
    return UnpackParticleColour(ParticleColourBuffer[k]) * ParticleMaterialBuffer[material].colour;
}

// Older particles (more of their life spent) sort later.
[numthreads(DELAUNAY_GROUP_SIZE, 1, 1)]
void CSPreSortDelaunayPoints(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumParticles)
        return;
    const float life = ParticlePositionBuffer[id.x].w;
    const float total = ParticleVelocityBuffer[id.x].w;
    KeyValue record;
    record.key = uint(saturate(life / total) * DELAUNAY_KEY_RANGE);
    record.value = id.x;
    RWKeyValueBuffer[id.x] = record;
}

// The corners of a triangle that holds the whole [-1, 1] square with room.
static const float4 kSuperTriangle[3] = {
    float4(-2.15685534, -1.00100005, 0.0, 1.0),
    float4(2.15685534, -1.00100005, 0.0, 1.0),
    float4(0.0, 2.73478293, 0.0, 1.0),
};

// A particle is a vertex unless it is dead or an earlier record's live
// particle lies too close to it.
bool IsSeparated(uint i, float4 p)
{
    for (uint j = 0; j < i; ++j)
    {
        const float4 q = ParticlePositionBuffer[KeyValueBuffer[j].value];
        if (q.w > 0.0 && distance(q.xy, p.xy) < DELAUNAY_MIN_SEPARATION)
            return false;
    }
    return true;
}

[numthreads(DELAUNAY_GROUP_SIZE, 1, 1)]
void CSGenerateDelaunayPoints(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i == 0)
    {
        for (uint c = 0; c < 3; ++c)
        {
            RWDelaunayPointBuffer[c] = kSuperTriangle[c];
            RWDelaunayColourBuffer[c] = float4(0, 0, 0, 0);
            RWDelaunayNormalBuffer[c] = float4(0, 0, -1, 0);
            RWDelaunayPointIndexBuffer[c] = DELAUNAY_NO_INDEX;
        }
    }
    if (i >= NumParticles)
        return;
    const uint k = KeyValueBuffer[i].value;
    const float4 p = ParticlePositionBuffer[k];
    const bool valid = p.w > 0.0 && IsSeparated(i, p);
    float4 vertex = float4(DELAUNAY_INVALID_POSITION, DELAUNAY_INVALID_POSITION, 0.0, p.w);
    if (valid)
        vertex = float4(mul(float4(p.xyz, 1.0), InvBoundsTransform).xyz, p.w);
    RWDelaunayPointBuffer[i + 3] = vertex;
    RWDelaunayColourBuffer[i + 3] = ParticleColour(k);
    RWDelaunayNormalBuffer[i + 3] = float4(0, 0, -1, 0);
    RWDelaunayPointIndexBuffer[i + 3] = valid ? k : DELAUNAY_NO_INDEX;
}

// A vertex stays on its particle while the particle ages; a younger
// particle in its slot (one reborn) lets it go, invisible.
bool FollowParticle(uint e, out uint k)
{
    k = RWDelaunayPointIndexBuffer[e];
    if (k == DELAUNAY_NO_INDEX)
        return false;
    const float life = ParticlePositionBuffer[k].w;
    if (RWDelaunayPointBuffer[e].w >= life)
        return true;
    RWDelaunayPointIndexBuffer[e] = DELAUNAY_NO_INDEX;
    RWDelaunayColourBuffer[e].a = 0.0;
    return false;
}

[numthreads(DELAUNAY_GROUP_SIZE, 1, 1)]
void CSUpdateDelaunayPoints(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumParticles)
        return;
    const uint e = id.x + 3;
    uint k;
    if (!FollowParticle(e, k))
        return;
    const float4 p = ParticlePositionBuffer[k];
    RWDelaunayPointBuffer[e] = float4(mul(float4(p.xyz, 1.0), InvBoundsTransform).xyz, p.w);
    RWDelaunayColourBuffer[e] = ParticleColour(k);
}

[numthreads(DELAUNAY_GROUP_SIZE, 1, 1)]
void CSUpdateDelaunayPointsWithOpticalFlow(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumParticles)
        return;
    const uint e = id.x + 3;
    uint k;
    if (FollowParticle(e, k))
    {
        const float4 p = ParticlePositionBuffer[k];
        RWDelaunayPointBuffer[e].w = p.w;
        RWDelaunayColourBuffer[e] = ParticleColour(k);
    }
    float width, height;
    OpticalFlowTexture.GetDimensions(width, height);
    const float2 size = float2(max(width, 1.0), max(height, 1.0));
    const float4 stored = RWDelaunayPointBuffer[e];
    const float2 world = mul(float4(stored.xyz, 1.0), BoundsTransform).xy;
    float2 q = float2((world.x * 0.5 + 0.5) * size.x, (-world.y * 0.5 + 0.5) * size.y);
    for (uint step = 0; step < 10; ++step)
        q += (OpticalFlowTexture.SampleLevel(DelaunayLinearClamp, q / size, 0).xy - 0.5) * OpticalFlowAmount * 0.1;
    float2 moved = 2.0 * q / size - 1.0;
    moved.y = -moved.y;
    RWDelaunayPointBuffer[e].xyz = mul(float4(moved, 0.0, 1.0), InvBoundsTransform).xyz;
}

// ------------------------------------------------------- Triangulation

// The circle through three points, its squared radius enlarged a little so
// that a point exactly on it counts as inside; nearly horizontal sides take
// the perpendicular bisector of the other side.
void Circumcircle(float2 p1, float2 p2, float2 p3, out float2 centre, out float radiusSquared)
{
    const float d12 = p2.y - p1.y;
    const float d23 = p3.y - p2.y;
    const bool flat12 = -DELAUNAY_EPSILON < d12 && d12 < DELAUNAY_EPSILON;
    const bool flat23 = -DELAUNAY_EPSILON < d23 && d23 < DELAUNAY_EPSILON;
    const float2 mid12 = (p1 + p2) * 0.5;
    const float2 mid23 = (p2 + p3) * 0.5;
    float2 from = p1;
    if (flat12 && flat23)
    {
        float lo, hi;
        if (p1.x < p2.x)
        {
            lo = p1.x;
            hi = max(p2.x, p3.x);
        }
        else
        {
            lo = min(p1.x, p3.x);
            hi = p2.x;
        }
        centre = float2((lo + hi) * 0.5, p1.y);
        from = float2(lo, p1.y);
    }
    else if (flat12)
    {
        const float m2 = -(p3.x - p2.x) / d23;
        centre.x = (p1.x + p2.x) * 0.5;
        centre.y = m2 * (centre.x - mid23.x) + mid23.y;
    }
    else if (flat23)
    {
        const float m1 = -(p2.x - p1.x) / d12;
        centre.x = (p2.x + p3.x) * 0.5;
        centre.y = m1 * (centre.x - mid12.x) + mid12.y;
    }
    else
    {
        const float m1 = -(p2.x - p1.x) / d12;
        const float m2 = -(p3.x - p2.x) / d23;
        centre.x = (m1 * mid12.x - m2 * mid23.x + mid23.y - mid12.y) / (m1 - m2);
        centre.y = m1 * (centre.x - mid12.x) + mid12.y;
    }
    const float2 r = from - centre;
    radiusSquared = (r.x * r.x + r.y * r.y) * DELAUNAY_RADIUS_SCALE;
}

groupshared uint gs_trianglesUsed;
groupshared uint gs_edgesUsed;
groupshared uint gs_cavityCount;
groupshared uint gs_freeTriangles;
groupshared uint gs_freeEdges;
groupshared uint gs_outputTriangles;
groupshared uint gs_vertexEdges;
groupshared uint gs_freeTrianglesTaken;
groupshared uint gs_freeEdgesTaken;
groupshared uint gs_commit;

DelaunayTriangle MakeTriangle(uint a, uint b, uint c, uint3 edges)
{
    DelaunayTriangle t;
    t.vertices = uint3(a, b, c);
    t.edges = edges;
    Circumcircle(DelaunayPointBuffer[a].xy, DelaunayPointBuffer[b].xy, DelaunayPointBuffer[c].xy, t.centre,
                 t.radiusSquared);
    t.alive = DELAUNAY_ALIVE;
    return t;
}

DelaunayEdge MakeEdge(uint v0, uint v1)
{
    DelaunayEdge e;
    e.vertex0 = v0;
    e.vertex1 = v1;
    e.firstEntry = 0;
    e.cavityCount = 0;
    return e;
}

bool IsInsertable(float4 p)
{
    return p.w > 0.0 && -1.0 < p.x && p.x < 1.0 && -1.0 < p.y && p.y < 1.0;
}

// Every alive triangle whose circle holds the point joins the cavity
// (pending until the insertion commits); free slots are remembered for the
// new triangles.
void FindCavity(uint t, float2 p)
{
    for (uint j = t; j < gs_trianglesUsed; j += DELAUNAY_GROUP_SIZE)
    {
        const DelaunayTriangle tri = RWTriangleBuffer[j];
        if (tri.alive == DELAUNAY_ALIVE)
        {
            const float2 d = p - tri.centre;
            if (d.x * d.x + d.y * d.y < tri.radiusSquared)
            {
                RWTriangleBuffer[j].alive = DELAUNAY_PENDING;
                uint slot;
                InterlockedAdd(gs_cavityCount, 1, slot);
                if (slot < DELAUNAY_REGION_SIZE)
                    RWTempUintBuffer[DELAUNAY_CAVITY_REGION + slot] = j;
                for (uint k = 0; k < 3; ++k)
                    InterlockedAdd(RWEdgeBuffer[tri.edges[k]].cavityCount, 1);
            }
        }
        else if (tri.alive == DELAUNAY_FREE)
        {
            uint slot;
            InterlockedAdd(gs_freeTriangles, 1, slot);
            if (slot < DELAUNAY_REGION_SIZE)
                RWTempUintBuffer[DELAUNAY_FREE_TRIANGLE_REGION + slot] = j;
        }
    }
}

// One side of every cavity triangle: a side that two cavity triangles
// share lies inside and its slot is freed; a side of one bounds the cavity
// and gets two vertex-edge entries, one for each end.
void FindBoundary(uint t, uint side)
{
    const uint cavity = min(gs_cavityCount, DELAUNAY_REGION_SIZE);
    for (uint c = t; c < cavity; c += DELAUNAY_GROUP_SIZE)
    {
        const uint j = RWTempUintBuffer[DELAUNAY_CAVITY_REGION + c];
        const uint e = RWTriangleBuffer[j].edges[side];
        uint held;
        InterlockedCompareExchange(RWEdgeBuffer[e].cavityCount, 2, 0, held);
        if (held == 1)
        {
            uint k;
            InterlockedAdd(gs_vertexEdges, 2, k);
            if (k < DELAUNAY_MAX_VERTEX_EDGES - 1)
            {
                const DelaunayEdge edge = RWEdgeBuffer[e];
                DelaunayVertexEdge entry;
                entry.vertex = edge.vertex0;
                entry.edge = e;
                entry.representative = k;
                entry.newEdge = DELAUNAY_NO_INDEX;
                RWTempUint4Buffer[k] = entry;
                entry.vertex = edge.vertex1;
                entry.representative = k + 1;
                RWTempUint4Buffer[k + 1] = entry;
                RWEdgeBuffer[e].firstEntry = k;
                RWTempUintBuffer[DELAUNAY_BOUNDARY_REGION + k / 2] = e;
            }
        }
        else if (held == 2)
        {
            uint slot;
            InterlockedAdd(gs_freeEdges, 1, slot);
            if (slot < DELAUNAY_REGION_SIZE)
                RWTempUintBuffer[DELAUNAY_FREE_EDGE_REGION + slot] = e;
        }
    }
}

// An insertion goes ahead only when everything it needs fits: the cavity
// and boundary lists, and a triangle and an edge slot for every boundary
// side. Otherwise the point stays out of the mesh.
bool InsertionFits()
{
    if (gs_cavityCount == 0 || gs_cavityCount > DELAUNAY_REGION_SIZE || gs_vertexEdges > DELAUNAY_MAX_VERTEX_EDGES)
        return false;
    const uint boundary = gs_vertexEdges / 2;
    const uint freeTriangles = min(gs_freeTriangles, DELAUNAY_REGION_SIZE);
    const uint freeEdges = min(gs_freeEdges, DELAUNAY_REGION_SIZE);
    return boundary <= freeTriangles + (DELAUNAY_MAX_TRIANGLES - gs_trianglesUsed) &&
           boundary <= freeEdges + (DELAUNAY_MAX_EDGES - gs_edgesUsed);
}

// Puts the cavity back as it was: its triangles alive, their sides' counts 0.
void RestoreCavity(uint t)
{
    for (uint j = t; j < gs_trianglesUsed; j += DELAUNAY_GROUP_SIZE)
    {
        if (RWTriangleBuffer[j].alive != DELAUNAY_PENDING)
            continue;
        RWTriangleBuffer[j].alive = DELAUNAY_ALIVE;
        const uint3 edges = RWTriangleBuffer[j].edges;
        for (uint k = 0; k < 3; ++k)
            RWEdgeBuffer[edges[k]].cavityCount = 0;
    }
}

// The two entries of a boundary vertex (every vertex of the cavity's
// boundary ends two of its sides) share the first one's new edge.
void JoinSharedVertices(uint t)
{
    const uint count = gs_vertexEdges;
    for (uint s = 0; s + 1 < count; ++s)
    {
        const DelaunayVertexEdge first = RWTempUint4Buffer[s];
        if (first.representative == s)
        {
            for (uint r = s + 1 + t; r < count; r += DELAUNAY_GROUP_SIZE)
            {
                if (RWTempUint4Buffer[r].vertex == first.vertex)
                    RWTempUint4Buffer[r].representative = first.representative;
            }
        }
        AllMemoryBarrierWithGroupSync();
    }
}

uint TakeEdgeSlot()
{
    uint taken;
    InterlockedAdd(gs_freeEdgesTaken, 1, taken);
    if (taken < min(gs_freeEdges, DELAUNAY_REGION_SIZE))
        return RWTempUintBuffer[DELAUNAY_FREE_EDGE_REGION + taken];
    uint slot;
    InterlockedAdd(gs_edgesUsed, 1, slot);
    return slot;
}

uint TakeTriangleSlot()
{
    uint taken;
    InterlockedAdd(gs_freeTrianglesTaken, 1, taken);
    if (taken < min(gs_freeTriangles, DELAUNAY_REGION_SIZE))
        return RWTempUintBuffer[DELAUNAY_FREE_TRIANGLE_REGION + taken];
    uint slot;
    InterlockedAdd(gs_trianglesUsed, 1, slot);
    return slot;
}

void MakeNewEdges(uint t, uint i)
{
    for (uint k = t; k < gs_vertexEdges; k += DELAUNAY_GROUP_SIZE)
    {
        const DelaunayVertexEdge entry = RWTempUint4Buffer[k];
        if (entry.representative != k)
            continue;
        const uint slot = TakeEdgeSlot();
        RWEdgeBuffer[slot] = MakeEdge(min(i, entry.vertex), max(i, entry.vertex));
        RWTempUint4Buffer[k].newEdge = slot;
    }
}

void MakeNewTriangles(uint t, uint i)
{
    const uint boundary = gs_vertexEdges / 2;
    for (uint b = t; b < boundary; b += DELAUNAY_GROUP_SIZE)
    {
        const uint e = RWTempUintBuffer[DELAUNAY_BOUNDARY_REGION + b];
        const DelaunayEdge edge = RWEdgeBuffer[e];
        const uint k = edge.firstEntry;
        const uint toB = RWTempUint4Buffer[RWTempUint4Buffer[k + 1].representative].newEdge;
        const uint toA = RWTempUint4Buffer[RWTempUint4Buffer[k].representative].newEdge;
        const uint slot = TakeTriangleSlot();
        RWTriangleBuffer[slot] = MakeTriangle(edge.vertex0, edge.vertex1, i, uint3(e, toB, toA));
        RWEdgeBuffer[e].cavityCount = 0;
    }
}

// The cavity's triangles are given up once the new ones stand.
void FreeCavity(uint t)
{
    for (uint c = t; c < gs_cavityCount; c += DELAUNAY_GROUP_SIZE)
        RWTriangleBuffer[RWTempUintBuffer[DELAUNAY_CAVITY_REGION + c]].alive = DELAUNAY_FREE;
}

void InsertPoint(uint t, uint i)
{
    const float2 p = DelaunayPointBuffer[i].xy;
    if (t == 0)
    {
        gs_cavityCount = 0;
        gs_freeTriangles = 0;
        gs_freeEdges = 0;
        gs_vertexEdges = 0;
        gs_freeTrianglesTaken = 0;
        gs_freeEdgesTaken = 0;
    }
    AllMemoryBarrierWithGroupSync();
    FindCavity(t, p);
    AllMemoryBarrierWithGroupSync();
    for (uint side = 0; side < 3; ++side)
    {
        FindBoundary(t, side);
        AllMemoryBarrierWithGroupSync();
    }
    if (t == 0)
        gs_commit = InsertionFits() ? 1 : 0;
    AllMemoryBarrierWithGroupSync();
    if (gs_commit == 0)
    {
        RestoreCavity(t);
        AllMemoryBarrierWithGroupSync();
        return;
    }
    JoinSharedVertices(t);
    MakeNewEdges(t, i);
    AllMemoryBarrierWithGroupSync();
    FreeCavity(t);
    AllMemoryBarrierWithGroupSync();
    MakeNewTriangles(t, i);
    AllMemoryBarrierWithGroupSync();
}

float LengthSquared(float3 a, float3 b)
{
    const float3 d = a - b;
    return dot(d, d);
}

// Triangles that touch no corner of the enclosing triangle and have no
// side longer than the threshold, as many as the index buffer holds.
void WriteOutput(uint t)
{
    for (uint j = t; j < gs_trianglesUsed; j += DELAUNAY_GROUP_SIZE)
    {
        const DelaunayTriangle tri = RWTriangleBuffer[j];
        if (tri.alive != DELAUNAY_ALIVE || any(tri.vertices < 3))
            continue;
        const float3 a = DelaunayPointBuffer[tri.vertices.x].xyz;
        const float3 b = DelaunayPointBuffer[tri.vertices.y].xyz;
        const float3 c = DelaunayPointBuffer[tri.vertices.z].xyz;
        if (LengthSquared(a, b) >= EdgeLengthThreshold || LengthSquared(b, c) >= EdgeLengthThreshold ||
            LengthSquared(c, a) >= EdgeLengthThreshold)
            continue;
        uint k;
        InterlockedAdd(gs_outputTriangles, 1, k);
        if (k < DELAUNAY_MAX_OUTPUT_TRIANGLES)
            RWIndexBuffer.Store3(k * 12, tri.vertices);
    }
}

// The triangulation runs as a series of passes over consecutive ranges of
// entries, each a bounded amount of work; the slot counts carry over from
// one pass to the next in the state buffer. The first pass lays down the
// enclosing triangle, the last writes the output and the arguments.
[numthreads(DELAUNAY_GROUP_SIZE, 1, 1)]
void CSGenerateDelaunay(uint t : SV_GroupIndex)
{
    if (t == 0)
    {
        if ((DelaunayPassFlags & DELAUNAY_FIRST_PASS) != 0)
        {
            gs_trianglesUsed = 1;
            gs_edgesUsed = 3;
            RWEdgeBuffer[0] = MakeEdge(0, 1);
            RWEdgeBuffer[1] = MakeEdge(1, 2);
            RWEdgeBuffer[2] = MakeEdge(2, 0);
            RWTriangleBuffer[0] = MakeTriangle(0, 1, 2, uint3(0, 1, 2));
        }
        else
        {
            gs_trianglesUsed = RWDelaunayState[0];
            gs_edgesUsed = RWDelaunayState[1];
        }
        gs_outputTriangles = 0;
    }
    AllMemoryBarrierWithGroupSync();
    const uint last = min(DelaunayLastEntry, NumParticles + 3);
    for (uint i = max(DelaunayFirstEntry, 3); i < last; ++i)
    {
        if (IsInsertable(DelaunayPointBuffer[i]))
            InsertPoint(t, i);
    }
    if (t == 0)
    {
        RWDelaunayState[0] = gs_trianglesUsed;
        RWDelaunayState[1] = gs_edgesUsed;
    }
    if ((DelaunayPassFlags & DELAUNAY_LAST_PASS) == 0)
        return;
    WriteOutput(t);
    AllMemoryBarrierWithGroupSync();
    if (t == 0)
    {
        const uint count = min(gs_outputTriangles, DELAUNAY_MAX_OUTPUT_TRIANGLES);
        RWIndexDrawCallBuffer[0] = count * 3;
        RWIndexDrawCallBuffer[1] = max(NumCloneInstances, 1);
        RWIndexDrawCallBuffer[2] = 0;
        RWIndexDrawCallBuffer[3] = 0;
        RWIndexDrawCallBuffer[4] = 0;
        RWDispatchBuffer[0] = (count + DELAUNAY_GROUP_SIZE - 1) / DELAUNAY_GROUP_SIZE;
        RWDispatchBuffer[1] = 1;
        RWDispatchBuffer[2] = 1;
    }
}

technique11 PreSortDelaunayPoints
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CSPreSortDelaunayPoints())); }
}

technique11 GenerateDelaunayPoints
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDelaunayPoints())); }
}

technique11 UpdateDelaunayPoints
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateDelaunayPoints())); }
}

technique11 UpdateDelaunayPointsWithOpticalFlow
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateDelaunayPointsWithOpticalFlow())); }
}

technique11 GenerateDelaunay
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDelaunay())); }
}
