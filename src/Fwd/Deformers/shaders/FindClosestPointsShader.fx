// The nearest-point grid: the live particles (or a mesh's vertices) are
// gathered into one dense list of 32-byte points, their bounds reduced, and
// every cell of a cube grid over those bounds told the index of the point
// nearest its centre (0xFFFFFFFF while there is none). Every index read from
// a buffer is held to that buffer's length.

#define GROUP_SIZE 64
#define NO_POINT 0xFFFFFFFF
#define BIG 3.0e38

struct ActivePoint
{
    float3 m_position;
    float m_padding;
    float4 m_colour;
};

float4x4 PointTransform : POINTTRANSFORM;
uint NumParticles : NUMPARTICLES;
uint NumPoints : NUMPOINTS;
uint UseColours : USECOLOURS;
uint GridDimension : GRIDDIMENSION;
uint DispatchGroupCount : DISPATCHGROUPCOUNT;

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
StructuredBuffer<float4> VertexColourBuffer : VERTEXCOLOURBUFFER;
StructuredBuffer<ActivePoint> ActivePointBuffer : ACTIVEPOINTBUFFER;
StructuredBuffer<uint> ActivePointCountBuffer : ACTIVEPOINTCOUNTBUFFER;
StructuredBuffer<float4> BoundsBuffer : BOUNDSBUFFER;

RWStructuredBuffer<ActivePoint> RWActivePointBuffer : RWACTIVEPOINTBUFFER : register(u0);
RWStructuredBuffer<uint> RWActivePointCountBuffer : RWACTIVEPOINTCOUNTBUFFER : register(u1);
RWStructuredBuffer<float4> RWBoundsBuffer : RWBOUNDSBUFFER : register(u2);
RWTexture3D<uint> RWCellGrid : RWCELLGRID : register(u3);

groupshared float3 g_min[GROUP_SIZE];
groupshared float3 g_max[GROUP_SIZE];

uint IndexOfThread(uint3 id)
{
    return id.y * DispatchGroupCount * GROUP_SIZE + id.x;
}

// Four half floats in two words: red | blue << 16, green | alpha << 16.
float4 UnpackColour(uint2 c)
{
    return float4(f16tof32(c.x & 0xFFFF), f16tof32(c.y & 0xFFFF), f16tof32(c.x >> 16), f16tof32(c.y >> 16));
}

void Append(float3 p, float4 colour, uint capacity)
{
    uint slot;
    InterlockedAdd(RWActivePointCountBuffer[0], 1, slot);
    if (slot >= capacity)
        return;
    ActivePoint entry;
    entry.m_position = p;
    entry.m_padding = 0.0;
    entry.m_colour = colour;
    RWActivePointBuffer[slot] = entry;
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGatherActiveParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = IndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float4 p = PositionLifeBuffer[i];
    if (p.w <= 0.0)
        return;
    Append(p.xyz, UnpackColour(ColourBuffer[i]), NumParticles);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGatherActiveVertices(uint3 id : SV_DispatchThreadID)
{
    const uint i = IndexOfThread(id);
    if (i >= NumPoints)
        return;
    const float3 p = mul(float4(VertexBuffer[i].xyz, 1.0), PointTransform).xyz;
    Append(p, UseColours != 0 ? VertexColourBuffer[i] : float4(1.0, 1.0, 1.0, 1.0), NumPoints);
}

uint ActiveCount()
{
    return min(ActivePointCountBuffer[0], NumPoints);
}

// One group: each thread folds its stride of the points, then the group
// folds its threads; an empty list has the bounds of the origin.
[numthreads(GROUP_SIZE, 1, 1)]
void CSProcessBounds(uint3 gtid : SV_GroupThreadID)
{
    const uint t = gtid.x;
    const uint count = ActiveCount();
    float3 lo = float3(BIG, BIG, BIG);
    float3 hi = -lo;
    for (uint k = t; k < count; k += GROUP_SIZE)
    {
        const float3 p = ActivePointBuffer[k].m_position;
        lo = min(lo, p);
        hi = max(hi, p);
    }
    g_min[t] = lo;
    g_max[t] = hi;
    GroupMemoryBarrierWithGroupSync();
    for (uint s = GROUP_SIZE / 2; s > 0; s >>= 1)
    {
        if (t < s)
        {
            g_min[t] = min(g_min[t], g_min[t + s]);
            g_max[t] = max(g_max[t], g_max[t + s]);
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (t == 0)
    {
        const bool empty = count == 0;
        RWBoundsBuffer[0] = float4(empty ? float3(0.0, 0.0, 0.0) : g_min[0], 0.0);
        RWBoundsBuffer[1] = float4(empty ? float3(0.0, 0.0, 0.0) : g_max[0], 0.0);
    }
}

// The point nearest each cell's centre; ties go to the lower index.
[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateCellPoints(uint3 id : SV_DispatchThreadID)
{
    const uint c = IndexOfThread(id);
    const uint n = GridDimension;
    if (c >= n * n * n)
        return;
    const uint3 cell = uint3(c % n, (c / n) % n, c / (n * n));
    const float3 lo = BoundsBuffer[0].xyz;
    const float3 size = BoundsBuffer[1].xyz - lo;
    const float3 centre = lo + (float3(cell) + 0.5) / float(n) * size;
    const uint count = ActiveCount();
    uint best = NO_POINT;
    float bestDistance = BIG;
    for (uint k = 0; k < count; ++k)
    {
        const float3 d = ActivePointBuffer[k].m_position - centre;
        const float distance = dot(d, d);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = k;
        }
    }
    RWCellGrid[cell] = best;
}

technique11 GatherActiveParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGatherActiveParticles())); }
}

technique11 GatherActiveVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGatherActiveVertices())); }
}

technique11 ProcessBounds
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProcessBounds())); }
}

technique11 GenerateCellPoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellPoints())); }
}
