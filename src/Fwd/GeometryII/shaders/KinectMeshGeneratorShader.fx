// The depth-image mesh: one vertex per valid cell of the image grid, faces
// over neighbouring cells, per-vertex neighbour lists, smoothing, normals and
// the compaction that keeps only the vertices the faces use and writes the
// draw indices.
//
// Grid passes run 8 x 8 threads over the cells; list passes 64 threads over
// elements, dispatched from arguments "GenerateDispatchArgs" wrote, and they
// also run the threads just past the count (face lists hold faces of four
// NO_VERTEX there). Writable buffers share the eight slots: each pass
// uses distinct ones. Every buffer access is bounded here: a read past a
// buffer's end gives zero (a face: none) and a write past it is dropped,
// while appends past the end still count.

#define NO_VERTEX 0xFFFFFFFF
#define GRID_GROUP 8
#define LIST_GROUP 64

float MeshResolutionScale : MESHRESOLUTIONSCALE;
float PivotDistance : PIVOTDISTANCE;
float MaxEdgeLength : MAXEDGELENGTH;
float VertexRandomisation : VERTEXRANDOMISATION;
float4 ConstantColour : CONSTANTCOLOUR;
float ConstantColourAmount : CONSTANTCOLOURAMOUNT;
int FlatDepth : FLATDEPTH;
int FilterDepthsEnabled : FILTERDEPTHSENABLED;
int InvertMask : INVERTMASK;
int UseMaskTexture : USEMASKTEXTURE;
uint ImageWidth : IMAGEWIDTH;
uint ImageHeight : IMAGEHEIGHT;
uint MaxCount : MAXCOUNT;
float4x4 ImageTextureTransform : IMAGETEXTURETRANSFORM;
float4x4 World : WORLD;
float4x4 ProjectImageInverseTransform : PROJECTIMAGEINVERSETRANSFORM;
float ProjectImageAlpha : PROJECTIMAGEALPHA;
int ProjectImageBlendMode : PROJECTIMAGEBLENDMODE;
float ExtrudeDistance : EXTRUDEDISTANCE;
int ExtrudePoints : EXTRUDEPOINTS;
float4 ExtrudeColour : EXTRUDECOLOUR;
float MinExtrudePolyArea : MINEXTRUDEPOLYAREA;
float4x4 ExtrudeTransform : EXTRUDETRANSFORM;
float CurrentTime : CURRENTTIME;
float ZOffset : ZOFFSET;
float FadeOutRate : FADEOUTRATE;

StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
StructuredBuffer<float2> UvBuffer : UVBUFFER;
RWStructuredBuffer<float2> RWUvBuffer : RWUVBUFFER : register(u1);
StructuredBuffer<uint> MeshColourBuffer : MESHCOLOURBUFFER;
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u2);
StructuredBuffer<uint> IndexMapBuffer : INDEXMAPBUFFER;
RWStructuredBuffer<uint> RWIndexMapBuffer : RWINDEXMAPBUFFER : register(u3);
StructuredBuffer<uint4> MeshIndexBuffer : MESHINDEXBUFFER;
RWStructuredBuffer<uint4> RWIndexBuffer : RWINDEXBUFFER : register(u4);
RWStructuredBuffer<uint4> RWMeshIndexBuffer : RWMESHINDEXBUFFER : register(u4);
StructuredBuffer<uint> EdgeCounterBuffer : EDGECOUNTERBUFFER;
RWStructuredBuffer<uint> RWEdgeCounterBuffer : RWEDGECOUNTERBUFFER : register(u5);
StructuredBuffer<uint2> EdgeOffsetCountBuffer : EDGEOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint2> RWEdgeOffsetCountBuffer : RWEDGEOFFSETCOUNTBUFFER : register(u6);
StructuredBuffer<uint2> EdgeBuffer : EDGEBUFFER;
RWStructuredBuffer<uint2> RWEdgeBuffer : RWEDGEBUFFER : register(u7);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);
StructuredBuffer<uint> UsedVertexBuffer : USEDVERTEXBUFFER;
RWStructuredBuffer<uint> RWUsedVertexBuffer : RWUSEDVERTEXBUFFER : register(u4);
StructuredBuffer<uint> CountBuffer : COUNTBUFFER;
StructuredBuffer<uint> VertexOffsetBuffer : VERTEXOFFSETBUFFER;
RWStructuredBuffer<uint> RWCountBuffer : RWCOUNTBUFFER : register(u3);
RWStructuredBuffer<uint> RWLineCountBuffer : RWLINECOUNTBUFFER : register(u1);
RWStructuredBuffer<uint> RWDispatchArgsBuffer : RWARGSBUFFER : register(u5);
RWByteAddressBuffer RWRenderIndexBuffer : RWRENDERINDEXBUFFER : register(u2);
RWByteAddressBuffer RWLineIndexBuffer : RWLINEINDEXBUFFER : register(u0);
RWStructuredBuffer<uint> RWRenderIndexStructuredBuffer : RWRENDERINDEXSTRUCTUREDBUFFER : register(u5);
RWStructuredBuffer<uint2> RWPolygonOffsetCountBuffer : RWPOLYGONOFFSETCOUNTBUFFER : register(u6);
RWStructuredBuffer<uint> RWPolygonIndexBuffer : RWPOLYGONINDEXBUFFER : register(u7);

Texture2D<float4> ImageTexture : IMAGETEXTURE;
Texture2D<float4> MaskTexture : MASKTEXTURE;
Texture2D<float4> DepthImageTexture : DEPTHIMAGETEXTURE;
Texture2D<float4> FakeDepthTexture : FAKEDEPTHTEXTURE;
Texture2D<float4> GeometryTexture : GEOMETRYTEXTURE;
Texture2D<float4> ProjectImage : PROJECTIMAGE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

SamplerState LinearWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

// ---------------------------------------------------------------------------
// Bounded buffer access.

uint LoadIndexMap(int i)
{
    uint n, s;
    IndexMapBuffer.GetDimensions(n, s);
    return (i >= 0 && uint(i) < n) ? IndexMapBuffer[i] : 0u;
}

uint LoadRWIndexMap(uint i)
{
    uint n, s;
    RWIndexMapBuffer.GetDimensions(n, s);
    return i < n ? RWIndexMapBuffer[i] : 0u;
}

void StoreRWIndexMap(uint i, uint value)
{
    uint n, s;
    RWIndexMapBuffer.GetDimensions(n, s);
    if (i < n)
        RWIndexMapBuffer[i] = value;
}

float4 LoadPosition(uint i)
{
    uint n, s;
    PositionBuffer.GetDimensions(n, s);
    return i < n ? PositionBuffer[i] : float4(0, 0, 0, 0);
}

float2 LoadUv(uint i)
{
    uint n, s;
    UvBuffer.GetDimensions(n, s);
    return i < n ? UvBuffer[i] : float2(0, 0);
}

uint LoadMeshColour(uint i)
{
    uint n, s;
    MeshColourBuffer.GetDimensions(n, s);
    return i < n ? MeshColourBuffer[i] : 0u;
}

// A face past the list's end is no face.
uint4 LoadFace(uint i)
{
    uint n, s;
    MeshIndexBuffer.GetDimensions(n, s);
    return i < n ? MeshIndexBuffer[i] : uint4(NO_VERTEX, NO_VERTEX, NO_VERTEX, NO_VERTEX);
}

uint2 LoadEdgeOffsetCount(uint i)
{
    uint n, s;
    EdgeOffsetCountBuffer.GetDimensions(n, s);
    return i < n ? EdgeOffsetCountBuffer[i] : uint2(0, 0);
}

uint2 LoadEdge(uint i)
{
    uint n, s;
    EdgeBuffer.GetDimensions(n, s);
    return i < n ? EdgeBuffer[i] : uint2(0, 0);
}

uint VertexCapacityOfMap()
{
    uint n, s;
    RWIndexMapBuffer.GetDimensions(n, s);
    return n;
}

uint VertexCapacity()
{
    uint n, s;
    RWPositionBuffer.GetDimensions(n, s);
    return n;
}

bool HasIndex(uint i) { return i != NO_VERTEX; }

bool IsFace(uint4 f)
{
    return HasIndex(f.x) || HasIndex(f.y) || HasIndex(f.z) || HasIndex(f.w);
}

// ---------------------------------------------------------------------------
// Shared helpers.

uint HashInt(int value)
{
    uint n = uint(value);
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

float SignedHash(int n)
{
    return float(HashInt(n)) * (1.0 / 1073741824.0) - 1.0;
}

uint PackColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float3 MixToConstant(float3 rgb)
{
    return saturate(rgb + (ConstantColour.rgb - rgb) * ConstantColourAmount);
}

// The texel under a normalised point, clamped to the image. The point is
// snapped to 1/256 of a texel first, as fixed-point texture addressing does,
// so that a grid point on a texel corner finds the same texel whichever way
// its last bit was rounded.
float4 PointSample(Texture2D<float4> image, float2 t)
{
    uint w, h;
    image.GetDimensions(w, h);
    if (w == 0 || h == 0)
        return float4(0, 0, 0, 0);
    const float2 snapped = floor(t * float2(w, h) * 256.0 + 0.5) / 256.0;
    const int2 texel = clamp(int2(floor(snapped)), int2(0, 0), int2(w - 1, h - 1));
    return image.Load(int3(texel, 0));
}

// Keeps the new vertex of a cell unless the cell holds a nearer one; writes
// it at the cell's index, or at a new one.
void WriteCellVertex(uint cell, float3 p, float2 uv, uint colour)
{
    uint k = LoadRWIndexMap(cell);
    if (k == NO_VERTEX)
        k = RWPositionBuffer.IncrementCounter();
    if (k >= VertexCapacity())
        return;
    RWPositionBuffer[k] = float4(p, 1.0);
    RWUvBuffer[k] = uv;
    RWColourBuffer[k] = colour;
    StoreRWIndexMap(cell, k);
}

bool CellHasNearer(uint cell, float z)
{
    const uint k = LoadRWIndexMap(cell);
    return k != NO_VERTEX && k < VertexCapacity() && RWPositionBuffer[k].z < z;
}

// ---------------------------------------------------------------------------
// Vertex generation.

[numthreads(GRID_GROUP, GRID_GROUP, 1)]
void CSGenerateVerticesKinect(uint3 id : SV_DispatchThreadID)
{
    const float2 grid = float2(ImageWidth, ImageHeight);
    const int2 c = int2(float2(id.xy) * MeshResolutionScale);
    const float2 uv = float2(c) / grid;
    const float4 q = mul(float4(2.0 * uv - 1.0, 0.0, 1.0), ImageTextureTransform);
    const float2 t = q.xy * 0.5 + 0.5;
    const float2 texel = 1.0 / grid;

    float m = 0.0;
    if (UseMaskTexture != 0)
        m = MaskTexture.SampleLevel(LinearClampSampler, t, 0).r;
    else if (all(t >= 0.0) && all(t <= 1.0))
    {
        m = PointSample(ImageTexture, t).a;
        m = min(m, PointSample(ImageTexture, t + texel * float2(1, 0)).a);
        m = min(m, PointSample(ImageTexture, t + texel * float2(0, 1)).a);
        m = min(m, PointSample(ImageTexture, t + texel * float2(1, 1)).a);
        m = min(m, PointSample(ImageTexture, t + texel * float2(-1, -1)).a);
        m = min(m, PointSample(ImageTexture, t + texel * float2(0, -1)).a);
        m = min(m, PointSample(ImageTexture, t + texel * float2(-1, 0)).a);
    }

    float d = PointSample(DepthImageTexture, t).r;
    if (FilterDepthsEnabled != 0)
    {
        float lo = d, hi = d;
        for (int j = -3; j <= 3; ++j)
            for (int i = -3; i <= 3; ++i)
            {
                const float s = DepthImageTexture.SampleLevel(LinearClampSampler, t + texel * float2(i, j), 0).r;
                lo = min(lo, s);
                hi = max(hi, s);
            }
        d = m > 0.005 ? min(d, lo) : max(d, (lo + hi) * 0.5);
    }

    const float depth = InvertMask != 0 ? 0.6 : d;
    float3 p;
    p.x = (1.0 - 2.0 * uv.x) * depth * 9.2562151;
    p.y = (1.0 - 2.0 * uv.y) * depth * 6.94216108;
    p.z = depth * 20.4793758 - PivotDistance;
    if (FlatDepth != 0)
        p.z *= 0.02;

    // A thread outside the grid has no cell of its own.
    if (id.x >= ImageWidth || id.y >= ImageHeight)
        return;
    const uint cell = id.y * ImageWidth + id.x;
    if (CellHasNearer(cell, p.z))
        return;

    float valid = d < 0.0001 ? 0.0 : m;
    if (InvertMask != 0)
        valid = 1.0 - valid;
    if (!(valid > 0.8) || c.x >= int(ImageWidth) || c.y >= int(ImageHeight))
        return;

    const float3 rgb = MixToConstant(ImageTexture.SampleLevel(LinearClampSampler, t, 0).rgb);
    const uint colour = PackColour(float4(rgb, saturate(valid * 0.5)));
    p.x += SignedHash(c.x + 2048 * c.y) * 0.1 * VertexRandomisation;
    p.y += SignedHash(c.y + 2048 * c.x + 13) * 0.1 * VertexRandomisation;
    WriteCellVertex(cell, p, uv, colour);
}

[numthreads(GRID_GROUP, GRID_GROUP, 1)]
void CSGenerateVertices2D(uint3 id : SV_DispatchThreadID)
{
    uint wi, hi;
    ImageTexture.GetDimensions(wi, hi);
    wi = wi == 0 ? 640 : wi;
    hi = hi == 0 ? 480 : hi;
    const int2 c = int2(float2(id.xy) * MeshResolutionScale);
    const float2 uv = float2(c) / float2(wi, hi);

    uint mw, mh;
    MaskTexture.GetDimensions(mw, mh);
    const bool maskTexel = mw > 0 && mh > 0 && c.x >= 0 && c.y >= 0 && c.x < int(mw) && c.y < int(mh);
    const bool inside = maskTexel && MaskTexture.Load(int3(c, 0)).r > 0.1;
    const float luminance = FakeDepthTexture.SampleLevel(LinearClampSampler, uv, 0).r;
    float3 p;
    p.x = 10.0 * (2.0 * uv.x - 1.0);
    p.y = 10.0 * (1.0 - 2.0 * uv.y);
    p.z = inside ? 10.0 * (1.0 - 0.4 * luminance) : 100.0;

    if (id.x >= wi || id.y >= hi)
        return;
    const uint cell = id.y * wi + id.x;
    if (CellHasNearer(cell, p.z))
        return;
    if (c.x >= int(wi) || c.y >= int(hi) || !inside)
        return;

    const float4 image = ImageTexture.Load(int3(c, 0));
    const uint colour = PackColour(float4(MixToConstant(image.rgb), 0.5));
    WriteCellVertex(cell, p, uv, colour);
}

// Four bytes of one geometry-image texel, alpha lowest, as a float.
float GeometryFloat(uint x, uint row)
{
    // Rounded: a stored byte b reads back as b / 255, which times 255 may
    // fall just short of b.
    const uint4 b = uint4(GeometryTexture.Load(int3(x, row, 0)) * 255.0 + 0.5);
    return asfloat(b.a | (b.r << 8) | (b.g << 16) | (b.b << 24));
}

[numthreads(GRID_GROUP, GRID_GROUP, 1)]
void CSGenerateVerticesGeometryImage(uint3 id : SV_DispatchThreadID)
{
    const uint x = id.x, y = id.y;
    if (x >= ImageWidth || y >= ImageHeight)
        return;
    const uint top = 3 * ImageHeight;
    float3 p = float3(GeometryFloat(x, top - 1 - 3 * y), GeometryFloat(x, top - 2 - 3 * y),
                      GeometryFloat(x, top - 3 - 3 * y));
    if (!(all(p > -4000.0) && all(p < 4000.0)))
        return;
    const float2 uv = float2(x, y) / float2(ImageWidth, ImageHeight);
    p.x += SignedHash(int(x + 2048 * y)) * 0.1 * VertexRandomisation;
    p.y += SignedHash(int(y + 2048 * x + 13)) * 0.1 * VertexRandomisation;
    const float3 rgb = saturate(1.0 + (ConstantColour.rgb - 1.0) * ConstantColourAmount);
    const uint3 b = uint3(rgb * 255.0);
    const uint colour = b.x | (b.y << 8) | (b.z << 16) | (127u << 24);
    const uint k = RWPositionBuffer.IncrementCounter();
    if (k >= VertexCapacity())
        return;
    RWPositionBuffer[k] = float4(p, 1.0);
    RWUvBuffer[k] = uv;
    RWColourBuffer[k] = colour;
    StoreRWIndexMap(y * ImageWidth + x, k);
}

// A cell whose flattened neighbours include an empty one pins its vertex;
// an index before the map's start reads as present.
[numthreads(GRID_GROUP, GRID_GROUP, 1)]
void CSPinVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x + 1 >= ImageWidth || id.y + 1 >= ImageHeight)
        return;
    const int p = int(id.y * ImageWidth + id.x);
    const uint k = LoadIndexMap(p);
    if (k == NO_VERTEX || k >= VertexCapacity())
        return;
    const int w = int(ImageWidth);
    if (LoadIndexMap(p - 1) == NO_VERTEX || LoadIndexMap(p + 1) == NO_VERTEX ||
        LoadIndexMap(p - w) == NO_VERTEX || LoadIndexMap(p + w) == NO_VERTEX)
        RWPositionBuffer[k].w = 0.0;
}

// ---------------------------------------------------------------------------
// Faces.

bool GoodSide(uint a, uint b)
{
    return HasIndex(a) && HasIndex(b) && distance(LoadPosition(a).xyz, LoadPosition(b).xyz) < MaxEdgeLength;
}

bool Shows(uint i)
{
    return HasIndex(i) && (LoadMeshColour(i) >> 24) > 0;
}

[numthreads(GRID_GROUP, GRID_GROUP, 1)]
void CSGenerateIndices(uint3 id : SV_DispatchThreadID)
{
    if (id.x + 1 >= ImageWidth || id.y + 1 >= ImageHeight)
        return;
    const int row = int(id.y * ImageWidth), next = int((id.y + 1) * ImageWidth);
    const uint i0 = LoadIndexMap(row + int(id.x)), i1 = LoadIndexMap(row + int(id.x) + 1);
    const uint i2 = LoadIndexMap(next + int(id.x) + 1), i3 = LoadIndexMap(next + int(id.x));
    if (!(Shows(i0) || Shows(i1) || Shows(i2) || Shows(i3)))
        return;
    const bool a = GoodSide(i0, i1), b = GoodSide(i1, i2), c = GoodSide(i2, i3), d = GoodSide(i3, i0);
    uint4 face;
    if (a && b && c && d)
        face = uint4(i0, i1, i2, i3);
    else if (a && d)
        face = uint4(i0, i1, i3, NO_VERTEX);
    else if (a && b)
        face = uint4(i0, i1, i2, NO_VERTEX);
    else if (c && d)
        face = uint4(i0, i2, i3, NO_VERTEX);
    else
        return;
    const uint slot = RWIndexBuffer.IncrementCounter();
    uint n, s;
    RWIndexBuffer.GetDimensions(n, s);
    if (slot < n)
        RWIndexBuffer[slot] = face;
}

[numthreads(1, 1, 1)]
void CSGenerateDispatchArgs()
{
    uint n, s;
    CountBuffer.GetDimensions(n, s);
    const uint count = min(n > 0 ? CountBuffer[0] : 0u, MaxCount);
    RWDispatchArgsBuffer[0] = (count + LIST_GROUP - 1) / LIST_GROUP;
    RWDispatchArgsBuffer[1] = 1;
    RWDispatchArgsBuffer[2] = 1;
}

// ---------------------------------------------------------------------------
// Neighbour lists.

void AddToCounter(uint i, uint amount, out uint previous)
{
    previous = 0;
    uint n, s;
    RWEdgeCounterBuffer.GetDimensions(n, s);
    if (i < n)
        InterlockedAdd(RWEdgeCounterBuffer[i], amount, previous);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCountFaceEdges(uint3 id : SV_DispatchThreadID)
{
    const uint4 f = LoadFace(id.x);
    if (!IsFace(f))
        return;
    uint previous;
    AddToCounter(f.x, 2, previous);
    AddToCounter(f.y, 2, previous);
    AddToCounter(f.z, 2, previous);
    if (HasIndex(f.w))
        AddToCounter(f.w, 2, previous);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSGenerateEdgeOffsets(uint3 id : SV_DispatchThreadID)
{
    uint n, s;
    EdgeCounterBuffer.GetDimensions(n, s);
    const uint count = id.x < n ? EdgeCounterBuffer[id.x] : 0u;
    uint offset;
    AddToCounter(0, count, offset);
    RWEdgeOffsetCountBuffer.GetDimensions(n, s);
    if (id.x < n)
        RWEdgeOffsetCountBuffer[id.x] = uint2(count, offset);
}

void WriteEdgePair(uint v, uint first, uint second)
{
    if (!HasIndex(v))
        return;
    uint slot;
    AddToCounter(v, 2, slot);
    slot += LoadEdgeOffsetCount(v).y;
    uint n, s;
    RWEdgeBuffer.GetDimensions(n, s);
    if (slot < n)
        RWEdgeBuffer[slot] = uint2(v, first);
    if (slot + 1 < n)
        RWEdgeBuffer[slot + 1] = uint2(v, second);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSAssignFaceEdges(uint3 id : SV_DispatchThreadID)
{
    const uint4 f = LoadFace(id.x);
    if (!IsFace(f))
        return;
    if (HasIndex(f.w))
    {
        WriteEdgePair(f.x, f.y, f.w);
        WriteEdgePair(f.y, f.x, f.z);
        WriteEdgePair(f.z, f.y, f.w);
        WriteEdgePair(f.w, f.x, f.z);
    }
    else
    {
        WriteEdgePair(f.x, f.y, f.z);
        WriteEdgePair(f.y, f.x, f.z);
        WriteEdgePair(f.z, f.x, f.y);
    }
}

[numthreads(LIST_GROUP, 1, 1)]
void CSRemoveDuplicateEdges(uint3 id : SV_DispatchThreadID)
{
    uint n, s, edges, es;
    RWEdgeOffsetCountBuffer.GetDimensions(n, s);
    RWEdgeBuffer.GetDimensions(edges, es);
    if (id.x >= n)
        return;
    const uint2 block = RWEdgeOffsetCountBuffer[id.x];
    if (block.x == 0)
        return;
    const uint offset = block.y;
    uint kept = 1;
    for (uint i = 1; i < block.x && offset + i < edges; ++i)
    {
        const uint2 entry = RWEdgeBuffer[offset + i];
        bool seen = false;
        for (uint j = 0; j < kept && !seen; ++j)
            seen = RWEdgeBuffer[offset + j].y == entry.y;
        if (seen)
            continue;
        RWEdgeBuffer[offset + kept] = entry;
        ++kept;
    }
    if (kept != block.x)
        RWEdgeOffsetCountBuffer[id.x] = uint2(kept, offset);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSSmoothVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= VertexCapacity())
        return;
    const float4 p = LoadPosition(id.x);
    const uint2 block = LoadEdgeOffsetCount(id.x);
    float3 sum = p.xyz;
    for (uint i = 0; i < block.x; ++i)
        sum += LoadPosition(LoadEdge(block.y + i).y).xyz;
    RWPositionBuffer[id.x] = float4(sum / float(block.x + 1), p.w);
}

// ---------------------------------------------------------------------------
// Normals.

void StoreNormal(uint i, float4 value)
{
    uint n, s;
    RWNormalBuffer.GetDimensions(n, s);
    if (i < n)
        RWNormalBuffer[i] = value;
}

[numthreads(LIST_GROUP, 1, 1)]
void CSClearNormals(uint3 id : SV_DispatchThreadID)
{
    StoreNormal(id.x, float4(0, 0, 0, 0));
}

[numthreads(LIST_GROUP, 1, 1)]
void CSGenerateNormals(uint3 id : SV_DispatchThreadID)
{
    const uint4 f = LoadFace(id.x);
    if (!IsFace(f))
        return;
    const uint e = HasIndex(f.w) ? f.w : f.z;
    const float3 a = LoadPosition(f.x).xyz;
    const float4 n = float4(normalize(cross(LoadPosition(e).xyz - a, LoadPosition(f.y).xyz - a)), 0.0);
    if (HasIndex(f.x))
        StoreNormal(f.x, n);
    if (HasIndex(f.y))
        StoreNormal(f.y, n);
    if (HasIndex(f.z))
        StoreNormal(f.z, n);
    if (HasIndex(f.w))
        StoreNormal(f.w, n);
}

// ---------------------------------------------------------------------------
// Compaction.

void StoreUsed(uint i, uint value)
{
    uint n, s;
    RWUsedVertexBuffer.GetDimensions(n, s);
    if (i < n)
        RWUsedVertexBuffer[i] = value;
}

[numthreads(LIST_GROUP, 1, 1)]
void CSClearUsedVertices(uint3 id : SV_DispatchThreadID)
{
    StoreUsed(id.x, 0);
    StoreRWIndexMap(id.x, NO_VERTEX);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSFindUsedVertices(uint3 id : SV_DispatchThreadID)
{
    const uint4 f = LoadFace(id.x);
    if (HasIndex(f.x))
        StoreUsed(f.x, 1);
    if (HasIndex(f.y))
        StoreUsed(f.y, 1);
    if (HasIndex(f.z))
        StoreUsed(f.z, 1);
    if (HasIndex(f.w))
        StoreUsed(f.w, 1);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCollectUsedVertices(uint3 id : SV_DispatchThreadID)
{
    uint n, s;
    UsedVertexBuffer.GetDimensions(n, s);
    if (id.x >= n || UsedVertexBuffer[id.x] == 0)
        return;
    const uint j = RWIndexMapBuffer.IncrementCounter();
    StoreRWIndexMap(id.x, j);
    if (j >= VertexCapacity())
        return;
    RWPositionBuffer[j] = LoadPosition(id.x);
    uint un, us;
    RWUvBuffer.GetDimensions(un, us);
    if (j < un)
        RWUvBuffer[j] = LoadUv(id.x);
    RWColourBuffer.GetDimensions(un, us);
    if (j < un)
        RWColourBuffer[j] = LoadMeshColour(id.x);
}

uint Remapped(uint i)
{
    return HasIndex(i) ? LoadIndexMap(int(i)) : NO_VERTEX;
}

void StoreRenderTriangle(uint slot, uint3 t)
{
    uint bytes, n, s;
    RWRenderIndexBuffer.GetDimensions(bytes);
    RWRenderIndexStructuredBuffer.GetDimensions(n, s);
    for (uint k = 0; k < 3; ++k)
    {
        if ((slot + k) * 4 + 4 <= bytes)
            RWRenderIndexBuffer.Store((slot + k) * 4, t[k]);
        if (slot + k < n)
            RWRenderIndexStructuredBuffer[slot + k] = t[k];
    }
}

void StoreLine(uint slot, uint2 l)
{
    uint bytes;
    RWLineIndexBuffer.GetDimensions(bytes);
    if (slot * 4 + 8 <= bytes)
        RWLineIndexBuffer.Store2(slot * 4, l);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSRemapIndices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    const uint4 f = LoadFace(i);
    const uint4 m = uint4(Remapped(f.x), Remapped(f.y), Remapped(f.z), Remapped(f.w));
    uint n, s;
    RWIndexBuffer.GetDimensions(n, s);
    if (i < n)
        RWIndexBuffer[i] = m;

    const bool t1 = HasIndex(m.x) && HasIndex(m.y) && HasIndex(m.z);
    const bool t2 = HasIndex(m.x) && HasIndex(m.z) && HasIndex(m.w);
    const bool l1 = HasIndex(m.x) && HasIndex(m.y);
    const bool l2 = HasIndex(m.x) && (HasIndex(m.z) || HasIndex(m.w));
    const uint triangles = (t1 ? 1u : 0u) + (t2 ? 1u : 0u);
    const uint lines = (l1 ? 1u : 0u) + (l2 ? 1u : 0u);
    uint renderSlot = 0, lineSlot = 0;
    if (triangles > 0)
        InterlockedAdd(RWCountBuffer[0], 3 * triangles, renderSlot);
    if (lines > 0)
        InterlockedAdd(RWLineCountBuffer[0], 2 * lines, lineSlot);

    RWPolygonOffsetCountBuffer.GetDimensions(n, s);
    if (i < n)
        RWPolygonOffsetCountBuffer[i] = uint2(4 * i, triangles == 2 ? 4u : (triangles == 1 ? 3u : 0u));
    RWPolygonIndexBuffer.GetDimensions(n, s);
    for (uint k = 0; k < 4; ++k)
        if (4 * i + k < n)
            RWPolygonIndexBuffer[4 * i + k] = m[k];

    if (t1)
    {
        StoreRenderTriangle(renderSlot, uint3(m.y, m.x, m.z));
        renderSlot += 3;
    }
    if (t2)
        StoreRenderTriangle(renderSlot, uint3(m.w, m.z, m.x));
    if (l1)
    {
        StoreLine(lineSlot, uint2(m.x, m.y));
        lineSlot += 2;
    }
    if (l2)
        StoreLine(lineSlot, uint2(m.x, HasIndex(m.w) ? m.w : m.z));
}

// ---------------------------------------------------------------------------
// Projected images.

// Where a mesh point falls in the projected image: through the world into
// the plane's space, whose square from -1 to 1 covers the image, v down.
float2 ProjectedUv(float3 p)
{
    const float4 world = mul(float4(p, 1.0), World);
    const float4 q = mul(float4(world.xyz, 1.0), ProjectImageInverseTransform);
    return float2(q.x * 0.5 + 0.5, 1.0 - (q.y * 0.5 + 0.5));
}

[numthreads(LIST_GROUP, 1, 1)]
void CSProjectImageCutHoles(uint3 id : SV_DispatchThreadID)
{
    const uint4 f = LoadFace(id.x);
    if (!IsFace(f))
        return;
    const float4 pa = LoadPosition(f.x);
    const float4 pd = HasIndex(f.w) ? LoadPosition(f.w) : pa;
    const float3 centre = (pa.xyz + LoadPosition(f.y).xyz + LoadPosition(f.z).xyz + pd.xyz) * 0.25;
    const float4 image = ProjectImage.SampleLevel(LinearWrapSampler, ProjectedUv(centre), 0);
    const float value = (image.r * image.a + image.g * image.a + image.b * image.a) * 0.3333;
    if (!(value > ProjectImageAlpha))
        return;
    const uint slot = RWIndexBuffer.IncrementCounter();
    uint n, s;
    RWIndexBuffer.GetDimensions(n, s);
    if (slot < n)
        RWIndexBuffer[slot] = f;
}

[numthreads(LIST_GROUP, 1, 1)]
void CSProjectImageColours(uint3 id : SV_DispatchThreadID)
{
    uint n, s;
    RWColourBuffer.GetDimensions(n, s);
    if (id.x >= n)
        return;
    const float3 p = ProjectImage.SampleLevel(LinearClampSampler, ProjectedUv(LoadPosition(id.x).xyz), 0).rgb;
    const uint packed = RWColourBuffer[id.x];
    float3 c = float3(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF) / 255.0;
    const float a = ProjectImageAlpha;
    if (ProjectImageBlendMode == 0)
        c = c + (p - c) * a;
    else if (ProjectImageBlendMode == 1)
        c = c + p * a;
    else if (ProjectImageBlendMode == 2)
        c = c - p * a;
    else if (ProjectImageBlendMode == 3)
        c = c + (c * p - c) * a;
    const uint3 b = uint3(saturate(c) * 255.0);
    RWColourBuffer[id.x] = b.x | (b.y << 8) | (b.z << 16) | (packed & 0xFF000000u);
}

// ---------------------------------------------------------------------------
// Collapse.

float ValueNoise(float3 p)
{
    const float3 cell = floor(p);
    const float3 f = p - cell;
    const float3 w = f * f * (3.0 - 2.0 * f);
    const int n = int(cell.x) + 57 * int(cell.y) + 113 * int(cell.z);
    const float a = lerp(lerp(float(HashInt(n)), float(HashInt(n + 1)), w.x),
                         lerp(float(HashInt(n + 57)), float(HashInt(n + 58)), w.x), w.y);
    const float b = lerp(lerp(float(HashInt(n + 113)), float(HashInt(n + 114)), w.x),
                         lerp(float(HashInt(n + 170)), float(HashInt(n + 171)), w.x), w.y);
    return 1.0 - lerp(a, b, w.z) * (1.0 / 1073741824.0);
}

// Removes the entries of vertex i's block whose neighbour is free and hands
// that neighbour the smaller of its centre and `centre`.
void AbsorbNeighbours(uint i, uint centre)
{
    uint edges, es, maps, ms;
    RWEdgeBuffer.GetDimensions(edges, es);
    RWIndexMapBuffer.GetDimensions(maps, ms);
    const uint2 block = LoadEdgeOffsetCount(i);
    for (uint k = 0; k < block.x; ++k)
    {
        const uint slot = block.y + k;
        if (slot >= edges)
            break;
        const uint2 entry = RWEdgeBuffer[slot];
        if (entry.x == NO_VERTEX)
            continue;
        const uint t = entry.y;
        if (!(LoadPosition(t).w > 0.5) || t >= maps)
            continue;
        RWEdgeBuffer[slot] = uint2(NO_VERTEX, NO_VERTEX);
        uint previous;
        InterlockedMin(RWIndexMapBuffer[t], centre, previous);
    }
}

void CollapseCentre(uint i, float value)
{
    if (!(value > 0.45))
        return;
    StoreRWIndexMap(i, i);
    AbsorbNeighbours(i, i);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCollapseVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= VertexCapacityOfMap())
        return;
    const float2 uv = LoadUv(id.x);
    CollapseCentre(id.x, ValueNoise(float3(16.0 * uv, 0.5)));
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCollapseVerticesImage(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= VertexCapacityOfMap())
        return;
    const float4 image = ProjectImage.SampleLevel(LinearWrapSampler, ProjectedUv(LoadPosition(id.x).xyz), 0);
    CollapseCentre(id.x, (image.r + image.g + image.b) * 0.33333 * image.a);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCollapseVerticesRemapEdges(uint3 id : SV_DispatchThreadID)
{
    const uint m = LoadRWIndexMap(id.x);
    if (id.x >= VertexCapacityOfMap() || m == NO_VERTEX)
        return;
    AbsorbNeighbours(id.x, m);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCollapseVerticesRemapFaces(uint3 id : SV_DispatchThreadID)
{
    uint n, s;
    RWMeshIndexBuffer.GetDimensions(n, s);
    if (id.x >= n)
        return;
    uint4 f = RWMeshIndexBuffer[id.x];
    for (uint k = 0; k < 4; ++k)
    {
        if (!HasIndex(f[k]))
            continue;
        const uint m = LoadIndexMap(int(f[k]));
        if (HasIndex(m))
            f[k] = m;
    }
    RWMeshIndexBuffer[id.x] = f;
}

// ---------------------------------------------------------------------------
// Extrusion.

void AppendFace(uint4 f)
{
    const uint slot = RWIndexBuffer.IncrementCounter();
    uint n, s;
    RWIndexBuffer.GetDimensions(n, s);
    if (slot < n)
        RWIndexBuffer[slot] = f;
}

void StoreExtrudedVertex(uint v, float4 p, float2 uv, uint colour)
{
    if (v >= VertexCapacity())
        return;
    RWPositionBuffer[v] = p;
    uint n, s;
    RWUvBuffer.GetDimensions(n, s);
    if (v < n)
        RWUvBuffer[v] = uv;
    RWColourBuffer.GetDimensions(n, s);
    if (v < n)
        RWColourBuffer[v] = colour;
}

float2 LoadRWUv(uint i)
{
    uint n, s;
    RWUvBuffer.GetDimensions(n, s);
    return i < n ? RWUvBuffer[i] : float2(0, 0);
}

float4 LoadRWPosition(uint i)
{
    return i < VertexCapacity() ? RWPositionBuffer[i] : float4(0, 0, 0, 0);
}

void ExtrudeFace(uint4 f, bool useImage)
{
    if (!IsFace(f))
        return;
    const bool isTriangle = !HasIndex(f.w);
    if (isTriangle && ExtrudePoints == 0)
    {
        AppendFace(f);
        return;
    }
    const float4 pa = LoadRWPosition(f.x), pb = LoadRWPosition(f.y), pc = LoadRWPosition(f.z);
    const float4 pd = isTriangle ? pa : LoadRWPosition(f.w);
    const float2 s = LoadRWUv(f.x) + LoadRWUv(f.y) + LoadRWUv(f.z) + (isTriangle ? LoadRWUv(f.x) : LoadRWUv(f.w));
    const float sideLength = max(distance(pa.xyz, pb.xyz), distance(pa.xyz, pc.xyz));
    const float4 centre = (pa + pb + pc + pd) * 0.25;
    float k;
    bool extruded;
    if (useImage)
    {
        const float4 image = ProjectImage.SampleLevel(LinearWrapSampler, ProjectedUv(centre.xyz), 0);
        k = (image.r + image.g + image.b) * 0.33333 * image.a;
        extruded = k > 0.49 && MinExtrudePolyArea < sideLength && sideLength > 0.0001;
    }
    else
    {
        const float k1 = ValueNoise(float3(20.0 * s, CurrentTime));
        const float k2 = ValueNoise(float3(5.0 * s + 0.2, CurrentTime));
        k = k1 * saturate(abs(k2) * 1.5);
        extruded = k > 0.49 && MinExtrudePolyArea < sideLength;
    }
    if (!extruded)
    {
        AppendFace(f);
        return;
    }
    const float4 o = float4(ExtrudeTransform[2].xyz * ExtrudeDistance * (k - 0.4), 0.0);
    const uint colour = PackColour(ExtrudeColour);
    if (ExtrudePoints != 0)
    {
        uint v;
        InterlockedAdd(RWCountBuffer[0], 1u, v);
        StoreExtrudedVertex(v, centre + o, s * 0.25, colour);
        AppendFace(uint4(v, f.x, f.y, NO_VERTEX));
        AppendFace(uint4(v, f.y, f.z, NO_VERTEX));
        if (isTriangle)
            AppendFace(uint4(v, f.z, f.x, NO_VERTEX));
        else
        {
            AppendFace(uint4(v, f.z, f.w, NO_VERTEX));
            AppendFace(uint4(v, f.w, f.x, NO_VERTEX));
        }
        return;
    }
    uint e0;
    InterlockedAdd(RWCountBuffer[0], 4u, e0);
    StoreExtrudedVertex(e0, pa + o, LoadRWUv(f.x), colour);
    StoreExtrudedVertex(e0 + 1, pb + o, LoadRWUv(f.y), colour);
    StoreExtrudedVertex(e0 + 2, pc + o, LoadRWUv(f.z), colour);
    StoreExtrudedVertex(e0 + 3, pd + o, LoadRWUv(f.w), colour);
    AppendFace(uint4(e0, e0 + 1, e0 + 2, e0 + 3));
    AppendFace(uint4(e0, e0 + 1, f.y, f.x));
    AppendFace(uint4(e0 + 1, e0 + 2, f.z, f.y));
    AppendFace(uint4(e0 + 2, e0 + 3, f.w, f.z));
    AppendFace(uint4(e0 + 3, e0, f.x, f.w));
}

[numthreads(LIST_GROUP, 1, 1)]
void CSExtrudeFaces(uint3 id : SV_DispatchThreadID)
{
    ExtrudeFace(LoadFace(id.x), false);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSExtrudeFacesImage(uint3 id : SV_DispatchThreadID)
{
    ExtrudeFace(LoadFace(id.x), true);
}

// ---------------------------------------------------------------------------
// Clones: copies of the mesh gathered into a trail that fades and moves on.

#define CLONE_CAPACITY 262144

uint FirstWord(StructuredBuffer<uint> b)
{
    uint n, s;
    b.GetDimensions(n, s);
    return n > 0 ? b[0] : 0u;
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCopyMeshVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= FirstWord(CountBuffer))
        return;
    const uint j = id.x + FirstWord(VertexOffsetBuffer);
    if (j >= VertexCapacity())
        return;
    float4 p = LoadPosition(id.x);
    p.z += ZOffset;
    RWPositionBuffer[j] = p;
    const uint c = LoadMeshColour(id.x);
    const float3 rgb = saturate(float3(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) / 255.0 * FadeOutRate);
    const uint3 b = uint3(rgb * 255.0);
    uint n, s;
    RWColourBuffer.GetDimensions(n, s);
    if (j < n)
        RWColourBuffer[j] = b.x | (b.y << 8) | (b.z << 16) | (c & 0xFF000000u);
}

[numthreads(LIST_GROUP, 1, 1)]
void CSCopyMeshFaces(uint3 id : SV_DispatchThreadID)
{
    uint4 f = LoadFace(id.x);
    if (!IsFace(f))
        return;
    const uint offset = FirstWord(VertexOffsetBuffer);
    for (uint k = 0; k < 4; ++k)
        if (HasIndex(f[k]))
            f[k] += offset;
    if (f.x < CLONE_CAPACITY && f.y < CLONE_CAPACITY && f.z < CLONE_CAPACITY &&
        (!HasIndex(f.w) || f.w < CLONE_CAPACITY))
        AppendFace(f);
}

[numthreads(1, 1, 1)]
void CSGenerateCloneVertexCount()
{
    RWCountBuffer[0] = FirstWord(CountBuffer) + FirstWord(VertexOffsetBuffer);
}

#define COMPUTE_TECHNIQUE(name) \
    technique11 name { pass p0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMPUTE_TECHNIQUE(GenerateVerticesKinect)
COMPUTE_TECHNIQUE(GenerateVertices2D)
COMPUTE_TECHNIQUE(GenerateVerticesGeometryImage)
COMPUTE_TECHNIQUE(PinVertices)
COMPUTE_TECHNIQUE(GenerateIndices)
COMPUTE_TECHNIQUE(GenerateDispatchArgs)
COMPUTE_TECHNIQUE(CountFaceEdges)
COMPUTE_TECHNIQUE(GenerateEdgeOffsets)
COMPUTE_TECHNIQUE(AssignFaceEdges)
COMPUTE_TECHNIQUE(RemoveDuplicateEdges)
COMPUTE_TECHNIQUE(SmoothVertices)
COMPUTE_TECHNIQUE(ClearNormals)
COMPUTE_TECHNIQUE(GenerateNormals)
COMPUTE_TECHNIQUE(ClearUsedVertices)
COMPUTE_TECHNIQUE(FindUsedVertices)
COMPUTE_TECHNIQUE(CollectUsedVertices)
COMPUTE_TECHNIQUE(RemapIndices)
COMPUTE_TECHNIQUE(ProjectImageCutHoles)
COMPUTE_TECHNIQUE(ProjectImageColours)
COMPUTE_TECHNIQUE(CollapseVertices)
COMPUTE_TECHNIQUE(CollapseVerticesImage)
COMPUTE_TECHNIQUE(CollapseVerticesRemapEdges)
COMPUTE_TECHNIQUE(CollapseVerticesRemapFaces)
COMPUTE_TECHNIQUE(ExtrudeFaces)
COMPUTE_TECHNIQUE(ExtrudeFacesImage)
COMPUTE_TECHNIQUE(CopyMeshVertices)
COMPUTE_TECHNIQUE(CopyMeshFaces)
COMPUTE_TECHNIQUE(GenerateCloneVertexCount)
