// Contour points and the edges that connect them.
//
// The contour point buffer holds CONTOUR_POINT_CAPACITY float2 pixel centres
// behind a hidden counter, cleared to all ones first. Appends past the
// capacity still count but write nothing and give the pixel no index, so
// every reader bounds itself by min(counter, capacity): COUNTERBUFFER word 0
// holds the counter. The point index target (SEGMENTATIONINDEXTEXTURE here)
// holds each point pixel's list index, all ones elsewhere.
//
// Edges: CONTOUR_EDGE_SLOTS slots per point in the edge buffer (cleared to
// all ones), the number of links in the edge count buffer (cleared to 0).
// Linking and simplification write slot 0 only; the drawing reads up to the
// first CONTOUR_EDGE_SLOTS.

#define CONTOUR_POINT_CAPACITY 524288
#define CONTOUR_EDGE_SLOTS 8
#define CONTOUR_SIMPLIFY_STEPS 16
#define CONTOUR_SIMPLIFY_PASSES 16
#define CONTOUR_NONE 0xFFFFFFFF

ByteAddressBuffer ContourCounterBuffer : COUNTERBUFFER;
RWStructuredBuffer<uint> RWContourDispatchBuffer : RWDISPATCHBUFFER;
RWStructuredBuffer<uint> RWContourEdgeCountBuffer : RWEDGECOUNTBUFFER;
RWStructuredBuffer<uint> RWContourEdgeBuffer : RWEDGEBUFFER;
StructuredBuffer<uint> ContourEdgeCountBuffer : EDGECOUNTBUFFER;
StructuredBuffer<uint> ContourEdgeBuffer : EDGEBUFFER;

// Above, right, lower right, upper right: the first of these that is a point
// is the one a point links to.
static const int2 ConnectOffsets[4] = {int2(0, -1), int2(1, 0), int2(1, 1), int2(1, -1)};

uint ContourPointCount()
{
    return min(ContourCounterBuffer.Load(0), (uint)CONTOUR_POINT_CAPACITY);
}

uint GetAllPointsPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 c = floor(input.position.xy) + 0.5;
    if (!(c.x > 0.0 && c.x < float(w) - 1.0 && c.y > 0.0 && c.y < float(h) - 1.0))
        return CONTOUR_NONE;
    if (!(InputTexture.Load(int3(int2(c), 0)).r > FilterThreshold))
        return CONTOUR_NONE;
    const uint i = RWCornerBuffer.IncrementCounter();
    if (i >= CONTOUR_POINT_CAPACITY)
        return CONTOUR_NONE;
    RWCornerBuffer[i] = c;
    return i;
}

// One thread: (ceil(count / 64), 1, 1).
[numthreads(1, 1, 1)]
void GenerateDispatchCallCS()
{
    const uint count = ContourCounterBuffer.Load(0);
    RWContourDispatchBuffer[0] = (count >> 6) + ((count & 63) != 0 ? 1 : 0);
    RWContourDispatchBuffer[1] = 1;
    RWContourDispatchBuffer[2] = 1;
}

[numthreads(64, 1, 1)]
void ConnectPointsOnContoursCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= ContourPointCount())
        return;
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    const int2 p = int2(CornerBuffer[i]);
    for (int n = 0; n < 4; ++n)
    {
        const int2 q = p + ConnectOffsets[n];
        // Loads outside the target read 0, which is a valid index.
        if (any(q < int2(0, 0)) || q.x >= int(w) || q.y >= int(h))
            continue;
        const uint j = SegmentationIndexTexture.Load(int3(q, 0));
        if (j >= CONTOUR_POINT_CAPACITY)
            continue;
        uint c;
        InterlockedAdd(RWContourEdgeCountBuffer[i], 1u, c);
        if (c < CONTOUR_EDGE_SLOTS)
            RWContourEdgeBuffer[i * CONTOUR_EDGE_SLOTS + c] = j;
        return;
    }
}

// The first linked point of p, or none.
uint FirstContourLink(uint p)
{
    if (p >= CONTOUR_POINT_CAPACITY || RWContourEdgeCountBuffer[p] == 0)
        return CONTOUR_NONE;
    const uint q = RWContourEdgeBuffer[p * CONTOUR_EDGE_SLOTS];
    return q < CONTOUR_POINT_CAPACITY ? q : CONTOUR_NONE;
}

// Pass b: thread t starts at point 16 t + b. The dispatch covers every
// point with one thread, so most threads start past the count and do nothing.
[numthreads(64, 1, 1)]
void SimplifyEdgesOnContoursCS(uint3 id : SV_DispatchThreadID)
{
    const uint s = id.x * CONTOUR_SIMPLIFY_PASSES + uint(BaseRandomValue);
    if (id.x >= CONTOUR_POINT_CAPACITY / CONTOUR_SIMPLIFY_PASSES || s >= ContourPointCount())
        return;
    const float2 start = CornerBuffer[s];
    uint cur = s;
    for (int step = 0; step < CONTOUR_SIMPLIFY_STEPS; ++step)
    {
        const uint q1 = FirstContourLink(cur);
        if (q1 == CONTOUR_NONE)
            return;
        const uint q2 = FirstContourLink(q1);
        if (q2 == CONTOUR_NONE)
            return;
        const float2 d1 = normalize(CornerBuffer[q1] - start);
        const float2 d2 = normalize(CornerBuffer[q2] - start);
        if (dot(d1, d2) > 0.9)
        {
            RWContourEdgeCountBuffer[q1] = 0;
            RWContourEdgeBuffer[cur * CONTOUR_EDGE_SLOTS] = q2;
            cur = q2;
        }
        else
        {
            cur = q1;
        }
    }
}

struct ContourPointVertex
{
    uint id : CONTOURPOINTINDEX;
};

// The lines are streamed as feature-point vertices, score carrying the
// horizontal texture coordinate: the effect compiler hands every Append of
// the file to the stream of the geometry stage it compiles, so all of this
// effect's geometry stages must stream one vertex type.

ContourPointVertex VisualiseContourEdgesVS(uint id : SV_VertexID)
{
    ContourPointVertex o;
    o.id = id;
    return o;
}

float4 ContourClipPosition(float2 p, float2 size)
{
    return float4(2.0 * p.x / size.x - 1.0, -(2.0 * p.y / size.y - 1.0), 0.0, 1.0);
}

[maxvertexcount(16)]
void VisualiseContourEdgesGS(point ContourPointVertex input[1], inout LineStream<FeaturePointVertex> stream)
{
    const uint i = input[0].id;
    if (i >= CONTOUR_POINT_CAPACITY)
        return;
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 size = float2(w, h);
    const float2 a = CornerBuffer[i];
    const uint links = min(ContourEdgeCountBuffer[i], (uint)CONTOUR_EDGE_SLOTS);
    FeaturePointVertex v;
    v.valid = 1u;
    for (uint k = 0; k < links; ++k)
    {
        const uint j = ContourEdgeBuffer[i * CONTOUR_EDGE_SLOTS + k];
        if (j < CONTOUR_POINT_CAPACITY)
        {
            const float2 b = CornerBuffer[j];
            v.position = ContourClipPosition(a, size);
            v.score = a.x / size.x;
            stream.Append(v);
            v.position = ContourClipPosition(b, size);
            v.score = b.x / size.x;
            stream.Append(v);
            stream.RestartStrip();
        }
    }
}

float4 VisualiseContourEdgesPS(FeaturePointVertex input) : SV_Target
{
    return PointColour + saturate(input.score) * (float4(1.0, 0.0, 0.0, 1.0) - PointColour);
}

technique11 GetAllPoints { FULL_SCREEN_PASS(GetAllPointsPS, NoBlend) }
technique11 GenerateDispatchCall { CORNER_COMPUTE(GenerateDispatchCallCS) }
technique11 ConnectPointsOnContours { CORNER_COMPUTE(ConnectPointsOnContoursCS) }
technique11 SimplifyEdgesOnContours { CORNER_COMPUTE(SimplifyEdgesOnContoursCS) }
technique11 VisualiseContourEdges
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseContourEdgesVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualiseContourEdgesGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualiseContourEdgesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
