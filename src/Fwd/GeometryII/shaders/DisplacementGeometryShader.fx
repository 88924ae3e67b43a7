// Slices a mesh into bands: the slicing coordinate of a point is the y of
// the point in slicing space (the cut transform) times the slice scale; the
// band of an integer level L runs from L - T to L. Every band of a polygon
// is pushed out along the polygon's normal with the slicing axis removed;
// creases between polygons get wedges that close the gap; the rest of the
// surface (the cuts) is drawn only when asked.
//
// Output vertices and triangles are appended through counters 0 and 1;
// writes past the buffers are dropped while the counters keep counting, and
// the index count is clamped to what the index buffer holds. List passes run
// 64 threads a group, their groups folded into x <= 65,535 and y.

#define SLICE_GROUP 64
#define NO_INDEX 0xFFFFFFFF
#define MAX_CORNERS 8
#define MAX_LEVELS 4096

uint NumEdges : NUMEDGES;
uint NumPolygons : NUMPOLYGONS;
uint DispatchGroupsX : DISPATCHGROUPSX;
int CutsVisible : CUTSVISIBLE;
float4x4 CutTransform : CUTTRANSFORM;
float4x4 CutInverseTransform : CUTINVERSETRANSFORM;
float ExtrudeAmount : EXTRUDEAMOUNT;
float SliceThickness : SLICETHICKNESS;
float SliceScale : SLICESCALE;
float MappingImageThreshold : MAPPINGIMAGETHRESHOLD;
float MappingImageRamp : MAPPINGIMAGERAMP;

StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<uint4> EdgeBuffer : EDGEBUFFER;
StructuredBuffer<uint2> PolygonListBuffer : POLYGONLISTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u1);
RWByteAddressBuffer RWIndexBuffer : RWINDEXBUFFER : register(u2);
RWStructuredBuffer<uint> RWIndexCounterBuffer : RWINDEXCOUNTERBUFFER : register(u3);

uint ThreadIndex(uint3 group, uint3 local)
{
    return (group.y * DispatchGroupsX + group.x) * SLICE_GROUP + local.x;
}

float3 SourcePosition(uint i)
{
    uint n, s;
    PositionBuffer.GetDimensions(n, s);
    return i < n ? PositionBuffer[i].xyz : float3(0.0, 0.0, 0.0);
}

float SliceCoordinate(float3 p)
{
    return mul(float4(p, 1.0), CutTransform).y * SliceScale;
}

float Thickness()
{
    return clamp(SliceThickness, 0.0001, 0.9999);
}

// The mapping weight at a point: the mapping value through the image
// threshold and ramp. The value is 1: no image or noise source kind exists
// to sample yet, so every binding is the neutral one.
float MappingWeight(float3 p)
{
    const float m = 1.0;
    const float threshold = min(MappingImageThreshold, 0.9999);
    return pow(max(m - threshold, 0.0) / (1.0 - threshold), max(MappingImageRamp, 0.0001));
}

float3 SafeNormalise(float3 v)
{
    const float l = dot(v, v);
    return l > 0.0 ? v * rsqrt(l) : float3(0.0, 0.0, 0.0);
}

// The face normal with the slicing axis removed, in the mesh's space.
float3 ExtrusionDirection(float3 a, float3 b, float3 c)
{
    const float3 n = SafeNormalise(cross(SafeNormalise(b - a), SafeNormalise(c - a)));
    float3 d = mul(n, (float3x3)CutTransform);
    d.y = 0.0;
    return mul(d, (float3x3)CutInverseTransform);
}

float3 Extruded(float3 p, float3 d)
{
    return p + MappingWeight(p) * d * ExtrudeAmount;
}

uint AddVertex(float3 p)
{
    uint slot;
    InterlockedAdd(RWCounterBuffer[0], 1u, slot);
    uint n, s;
    RWPositionBuffer.GetDimensions(n, s);
    if (slot < n)
        RWPositionBuffer[slot] = float4(p, 1.0);
    return slot;
}

uint ReserveTriangles(uint count)
{
    uint first;
    InterlockedAdd(RWCounterBuffer[1], count, first);
    return first;
}

void WriteTriangle(uint t, uint a, uint b, uint c)
{
    uint bytes;
    RWIndexBuffer.GetDimensions(bytes);
    if (12 * t + 12 <= bytes)
    {
        RWIndexBuffer.Store(12 * t, a);
        RWIndexBuffer.Store(12 * t + 4, b);
        RWIndexBuffer.Store(12 * t + 8, c);
    }
}

// ---------------------------------------------------------------------------

[numthreads(SLICE_GROUP, 1, 1)]
void CSCopyVertices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint i = ThreadIndex(group, local);
    uint v, s;
    PositionBuffer.GetDimensions(v, s);
    // Every thread up to the end of the last group counts, so new vertices
    // start at a whole group.
    if (i >= ((v + SLICE_GROUP - 1) / SLICE_GROUP) * SLICE_GROUP)
        return;
    uint slot;
    InterlockedAdd(RWCounterBuffer[0], 1u, slot);
    uint n;
    RWPositionBuffer.GetDimensions(n, s);
    if (i < v && i < n)
        RWPositionBuffer[i] = PositionBuffer[i];
}

// A polygon as a run of corners: output vertex indices and positions.
struct SlicePolygon
{
    uint count;
    uint index[MAX_CORNERS];
    float3 p[MAX_CORNERS];
};

void AddCorner(inout SlicePolygon poly, uint index, float3 p)
{
    if (poly.count < MAX_CORNERS)
    {
        poly.index[poly.count] = index;
        poly.p[poly.count] = p;
        poly.count += 1;
    }
}

// Splits `poly` at slicing coordinate `level` into the part above and the
// part below; a crossing edge adds one new vertex, shared by both parts.
void SplitAt(SlicePolygon poly, float level, out SlicePolygon above, out SlicePolygon below)
{
    above.count = 0;
    below.count = 0;
    for (uint k = 0; k < MAX_CORNERS; ++k)
    {
        above.index[k] = NO_INDEX;
        below.index[k] = NO_INDEX;
        above.p[k] = float3(0.0, 0.0, 0.0);
        below.p[k] = float3(0.0, 0.0, 0.0);
    }
    for (uint i = 0; i < poly.count; ++i)
    {
        const uint j = (i + 1) % poly.count;
        const float si = SliceCoordinate(poly.p[i]) - level;
        const float sj = SliceCoordinate(poly.p[j]) - level;
        if (si >= 0.0)
            AddCorner(above, poly.index[i], poly.p[i]);
        if (si <= 0.0)
            AddCorner(below, poly.index[i], poly.p[i]);
        if ((si < 0.0 && sj > 0.0) || (si > 0.0 && sj < 0.0))
        {
            const float3 q = poly.p[i] + (poly.p[j] - poly.p[i]) * (si / (si - sj));
            const uint v = AddVertex(q);
            AddCorner(above, v, q);
            AddCorner(below, v, q);
        }
    }
}

void AddFan(SlicePolygon poly)
{
    if (poly.count < 3)
        return;
    const uint first = ReserveTriangles(poly.count - 2);
    for (uint j = 2; j < poly.count; ++j)
        WriteTriangle(first + j - 2, poly.index[0], poly.index[j - 1], poly.index[j]);
}

// The band pushed out: a copy of every corner, the fan over the copies and
// two triangles a side between the corners and the copies.
void AddBand(SlicePolygon band, float3 d)
{
    if (band.count < 3)
        return;
    uint copies[MAX_CORNERS];
    for (uint k = 0; k < MAX_CORNERS; ++k)
        copies[k] = NO_INDEX;
    for (uint i = 0; i < band.count; ++i)
        copies[i] = AddVertex(Extruded(band.p[i], d));
    const uint c = band.count;
    const uint first = ReserveTriangles(3 * c - 2);
    for (uint j = 2; j < c; ++j)
        WriteTriangle(first + j - 2, copies[0], copies[j - 1], copies[j]);
    for (uint s = 0; s < c; ++s)
    {
        const uint n = (s + 1) % c;
        const uint t = first + (c - 2) + 2 * s;
        WriteTriangle(t, band.index[s], band.index[n], copies[n]);
        WriteTriangle(t + 1, band.index[s], copies[n], copies[s]);
    }
}

[numthreads(SLICE_GROUP, 1, 1)]
void CSSubdividePolygons(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint polygon = ThreadIndex(group, local);
    uint listCount, s;
    PolygonListBuffer.GetDimensions(listCount, s);
    if (polygon >= NumPolygons || polygon >= listCount)
        return;
    const uint2 entry = PolygonListBuffer[polygon];
    // Only triangles and quads are sliced; larger polygons produce nothing.
    if (entry.y < 3 || entry.y > 4)
        return;
    uint indexCount;
    PolygonIndexBuffer.GetDimensions(indexCount, s);
    SlicePolygon remaining;
    remaining.count = 0;
    for (uint k = 0; k < MAX_CORNERS; ++k)
    {
        remaining.index[k] = NO_INDEX;
        remaining.p[k] = float3(0.0, 0.0, 0.0);
    }
    float lo = 3.0e38, hi = -3.0e38;
    for (uint c = 0; c < entry.y; ++c)
    {
        const uint at = entry.x + c;
        const uint v = at < indexCount ? PolygonIndexBuffer[at] : 0u;
        const float3 p = SourcePosition(v);
        AddCorner(remaining, v, p);
        const float sc = SliceCoordinate(p);
        lo = min(lo, sc);
        hi = max(hi, sc);
    }
    const float3 d = ExtrusionDirection(remaining.p[0], remaining.p[1], remaining.p[2]);
    const float t = Thickness();
    const int top = int(ceil(hi));
    const int levels = min(int(hi - lo) + 1, MAX_LEVELS);
    for (int L = top + 1; L >= top - levels; --L)
    {
        SlicePolygon above, below, band, rest;
        SplitAt(remaining, float(L), above, below);
        if (CutsVisible != 0)
            AddFan(above);
        SplitAt(below, float(L) - t, band, rest);
        AddBand(band, d);
        remaining = rest;
    }
    if (CutsVisible != 0)
        AddFan(remaining);
}

// The position on an edge where its slicing coordinate reaches `level`,
// clamped to the edge.
float3 OnEdge(float3 a, float3 b, float sa, float sb, float level)
{
    const float t = sb != sa ? saturate((level - sa) / (sb - sa)) : 0.0;
    return a + (b - a) * t;
}

// The far corner of a wing: the vertex index with its direction flag.
float3 WingDirection(float3 a, float3 b, uint wing)
{
    const float3 w = SourcePosition(wing & 0x7FFFFFFFu);
    // A face running the edge backwards sees it from b to a.
    return (wing & 0x80000000u) != 0 ? ExtrusionDirection(b, a, w) : ExtrusionDirection(a, b, w);
}

[numthreads(SLICE_GROUP, 1, 1)]
void CSSubdivideEdges(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint e = ThreadIndex(group, local);
    uint edgeCount, s;
    EdgeBuffer.GetDimensions(edgeCount, s);
    if (e >= NumEdges || e >= edgeCount)
        return;
    const uint4 edge = EdgeBuffer[e];
    if (edge.z == NO_INDEX || edge.w == NO_INDEX)
        return;
    const float3 a = SourcePosition(edge.x);
    const float3 b = SourcePosition(edge.y);
    const float sa = SliceCoordinate(a), sb = SliceCoordinate(b);
    const float lo = min(sa, sb), hi = max(sa, sb);
    const float3 d0 = WingDirection(a, b, edge.z);
    const float3 d1 = WingDirection(a, b, edge.w);
    const bool crease = dot(d0, d1) < 0.995;
    const float t = Thickness();
    const int first = int(floor(hi)) + 2;
    const int last = int(floor(hi)) - min(int(hi - lo), MAX_LEVELS);
    for (int L = first; L >= last; --L)
    {
        const float level = float(L);
        if (!(hi >= level - t && level >= lo))
            continue;
        uint base;
        InterlockedAdd(RWCounterBuffer[0], 6u, base);
        if (!crease)
            continue;
        const float3 top = OnEdge(a, b, sa, sb, level);
        const float3 bottom = OnEdge(a, b, sa, sb, level - t);
        const float3 points[6] = {top, bottom, Extruded(top, d0), Extruded(top, d1), Extruded(bottom, d0),
                                  Extruded(bottom, d1)};
        uint n;
        RWPositionBuffer.GetDimensions(n, s);
        for (uint k = 0; k < 6; ++k)
            if (base + k < n)
                RWPositionBuffer[base + k] = float4(points[k], 1.0);
        const uint tri = ReserveTriangles(4);
        WriteTriangle(tri, base, base + 2, base + 3);
        WriteTriangle(tri + 1, base + 1, base + 5, base + 4);
        WriteTriangle(tri + 2, base + 2, base + 4, base + 5);
        WriteTriangle(tri + 3, base + 2, base + 5, base + 3);
    }
}

[numthreads(1, 1, 1)]
void CSGenerateIndexCount()
{
    uint n, s;
    CounterBuffer.GetDimensions(n, s);
    const uint triangles = n > 1 ? CounterBuffer[1] : 0u;
    uint bytes;
    RWIndexBuffer.GetDimensions(bytes);
    // The draw never reaches past the triangles the buffer holds.
    RWIndexCounterBuffer[0] = min(triangles, bytes / 12) * 3;
}

#define COMPUTE_TECHNIQUE(name) \
    technique11 name { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMPUTE_TECHNIQUE(CopyVertices)
COMPUTE_TECHNIQUE(SubdivideEdges)
COMPUTE_TECHNIQUE(SubdividePolygons)
COMPUTE_TECHNIQUE(GenerateIndexCount)
