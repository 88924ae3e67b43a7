// The graph of a value over time, kept and drawn on the GPU: the history
// of 16,384 samples is shifted by one at each push (the head is the newest
// sample), then every frame a strip of quads (linear) or a fan of triangles
// around the centre (radial) is generated from it with atomic appends, and
// the line and triangle index buffers are filled from the winged edges and
// polygons that the generation appended.
//
// Every store is bounded by the capacity of the buffer it goes into: a
// counter may run past a capacity, the elements past it are not written.
// A history entry never written holds all bits set: a NaN value at time -1.

#define HISTORY_SIZE 16384
#define VERTEX_CAPACITY 65536
#define POLYGON_CAPACITY 16384
#define POLYGON_INDEX_CAPACITY 65536
#define EDGE_CAPACITY 16384
#define LINE_CAPACITY 16384
#define TRIANGLE_CAPACITY 32768
#define TWO_PI 6.28319

struct GraphStruct
{
    float m_value;
    int m_time;
};

float NewValue : NEWVALUE;
int NewTime : NEWTIME;
float MaxValue : MAXVALUE;
float MinValue : MINVALUE;
uint GraphBufferSize : GRAPHBUFFERSIZE;
int GraphAddMode : GRAPHADDMODE;
float AmplitudeScale : AMPLITUDESCALE;
float MaxDisplayTime : MAXDISPLAYTIME;
float4 BottomColour : BOTTOMCOLOUR;
uint UseColourRampTexture : USECOLOURRAMPTEXTURE;
Texture2D ColourRampTexture : COLOURRAMPTEXTURE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

StructuredBuffer<GraphStruct> GraphBuffer : GRAPHBUFFER;
StructuredBuffer<uint4> WingedEdgeBuffer : WINGEDEDGEBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint2> PolygonOffsetCountBuffer : POLYGONOFFSETCOUNTBUFFER;

RWStructuredBuffer<GraphStruct> RWGraphBuffer : RWGRAPHBUFFER : register(u0);
RWStructuredBuffer<uint> RWGraphCounterBuffer : RWGRAPHCOUNTERBUFFER : register(u1);

RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u2);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u3);
RWStructuredBuffer<uint> RWVertexCountBuffer : RWVERTEXCOUNTBUFFER : register(u4);
RWStructuredBuffer<uint2> RWPolygonOffsetCountBuffer : RWPOLYGONOFFSETCOUNTBUFFER : register(u5);
RWStructuredBuffer<uint> RWPolygonIndexBuffer : RWPOLYGONINDEXBUFFER : register(u6);
RWStructuredBuffer<uint4> RWWingedEdgeBuffer : RWWINGEDEDGEBUFFER : register(u7);

RWByteAddressBuffer RWIndexBuffer : RWINDEXBUFFER : register(u0);

[numthreads(64, 1, 1)]
void CSUpdateGraphBufferHead(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= HISTORY_SIZE)
        return;
    if (i == 0)
    {
        GraphStruct sample;
        sample.m_value = NewValue;
        sample.m_time = NewTime;
        RWGraphBuffer[0] = sample;
        uint previous;
        InterlockedAdd(RWGraphCounterBuffer[0], 1u, previous);
    }
    else
        RWGraphBuffer[i] = GraphBuffer[i - 1];
}

// Writes the sample at the push count modulo the buffer size, keeping every
// other entry; nothing new without a usable size. The count is left to the
// head technique, so no thread reads it while another moves it.
[numthreads(64, 1, 1)]
void CSUpdateGraphBufferTail(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= HISTORY_SIZE)
        return;
    const uint size = min(GraphBufferSize, (uint)HISTORY_SIZE);
    if (size != 0 && i == RWGraphCounterBuffer[0] % size)
    {
        GraphStruct sample;
        sample.m_value = NewValue;
        sample.m_time = NewTime;
        RWGraphBuffer[i] = sample;
    }
    else
        RWGraphBuffer[i] = GraphBuffer[i];
}

uint PackColour(float4 c)
{
    const uint4 b = (uint4)(saturate(c) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float2 SafeNormalize(float2 v)
{
    const float l = length(v);
    return l > 1e-12 ? v / l : float2(0.0, 0.0);
}

float2 Perp(float2 u) { return float2(-u.y, u.x); }

// A normal from two summed perpendiculars; straight up when they cancel.
float4 EdgeNormal(float2 a, float2 b)
{
    const float2 n = a + 0.3 * b;
    const float l = length(n);
    return float4(l > 1e-12 ? n / l : float2(0.0, 1.0), 0.0, 1.0);
}

float4 TopColour(float rampCoordinate, float fade)
{
    float4 c = float4(1.0, 1.0, 1.0, 1.0);
    if (UseColourRampTexture != 0)
        c = ColourRampTexture.SampleLevel(LinearClampSampler, float2(rampCoordinate, 0.0), 0);
    c.a *= fade;
    return c;
}

float4 FadedBottom(float fade)
{
    float4 c = BottomColour;
    c.a *= fade;
    return c;
}

float Seconds(int hundredths) { return (float)hundredths / 100.0; }

float LinearPosition(GraphStruct s)
{
    const float p = GraphAddMode == 0 ? -Seconds(NewTime - s.m_time) / MaxDisplayTime
                                      : max(Seconds(s.m_time), 0.0) / MaxDisplayTime;
    return p - floor(p);
}

float AgeFade(int time) { return clamp(0.1 * (float)(NewTime - time), 0.0, 1.0); }

// The neighbour of a segment end for its normal: the sample beyond it when
// that one was written, else the end itself.
float NeighbourValue(uint k, float fallback)
{
    if (k >= HISTORY_SIZE)
        return fallback;
    const GraphStruct s = GraphBuffer[k];
    return s.m_time >= 0 ? s.m_value : fallback;
}

// Reserves one polygon with its index range and one winged edge; false
// when any of them would lie past its buffer.
bool AppendPolygon(uint corners, out uint polygon)
{
    polygon = RWPolygonOffsetCountBuffer.IncrementCounter();
    if (polygon >= POLYGON_CAPACITY || corners * polygon + corners > POLYGON_INDEX_CAPACITY)
        return false;
    RWPolygonOffsetCountBuffer[polygon] = uint2(corners * polygon, corners);
    return true;
}

void AppendEdge(uint a, uint b, uint polygon)
{
    const uint edge = RWWingedEdgeBuffer.IncrementCounter();
    if (edge < EDGE_CAPACITY)
        RWWingedEdgeBuffer[edge] = uint4(a, b, polygon, polygon);
}

[numthreads(64, 1, 1)]
void CSGenerateGeometryLinear(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i + 1 >= HISTORY_SIZE)
        return;
    const GraphStruct s0 = GraphBuffer[i];
    const GraphStruct s1 = GraphBuffer[i + 1];
    if (s0.m_time < 0 || s1.m_time < 0)
        return;
    const float D = MaxDisplayTime;
    const float W = Seconds(NewTime) - D - 0.1;
    const float t0 = Seconds(s0.m_time), t1 = Seconds(s1.m_time);
    const float x0 = LinearPosition(s0), x1 = LinearPosition(s1);
    if (!(t0 > W) || !(t1 >= W) || !(x0 >= x1))
        return;

    const float inRange0 = (s0.m_value >= MinValue && s0.m_value <= MaxValue) ? 1.0 : 0.0;
    const float inRange1 = (s1.m_value >= MinValue && s1.m_value <= MaxValue) ? 1.0 : 0.0;
    const float f0 = min(10.0 * (t0 - W), AgeFade(s0.m_time)) * inRange0;
    const float f1 = min(t1 - W, AgeFade(s1.m_time)) * inRange1;

    uint b;
    InterlockedAdd(RWVertexCountBuffer[0], 4u, b);
    if (b + 4 > VERTEX_CAPACITY)
        return;
    uint polygon;
    if (!AppendPolygon(4, polygon))
        return;

    const float A = AmplitudeScale;
    const float X0 = 2.0 * x0 - 1.0, X1 = 2.0 * x1 - 1.0;
    const float2 top0 = float2(X0, s0.m_value * A), top1 = float2(X1, s1.m_value * A);
    const float2 before = float2(2.0 * (2.0 * x0 - x1) - 1.0, (i > 0 ? NeighbourValue(i - 1, s0.m_value) : s0.m_value) * A);
    const float2 after = float2(2.0 * (2.0 * x1 - x0) - 1.0, NeighbourValue(i + 2, s1.m_value) * A);
    const float2 d = SafeNormalize(top1 - top0);
    const float2 dPrev = SafeNormalize(top0 - before);
    const float2 dNext = SafeNormalize(after - top1);
    const float4 n0 = EdgeNormal(Perp(d), Perp(dPrev));
    const float4 n1 = EdgeNormal(Perp(d), Perp(dNext));

    RWPositionBuffer[b] = float4(top0, 0.0, 1.0);
    RWPositionBuffer[b + 1] = float4(top1, 0.0, 1.0);
    RWPositionBuffer[b + 2] = float4(X0, 0.0, 0.0, 1.0);
    RWPositionBuffer[b + 3] = float4(X1, 0.0, 0.0, 1.0);
    RWNormalBuffer[b] = n0;
    RWNormalBuffer[b + 1] = n1;
    RWNormalBuffer[b + 2] = n0;
    RWNormalBuffer[b + 3] = n1;
    RWUVBuffer[b] = float2(x0, s0.m_value);
    RWUVBuffer[b + 1] = float2(x1, s1.m_value);
    RWUVBuffer[b + 2] = float2(x0, 0.0);
    RWUVBuffer[b + 3] = float2(x1, 0.0);
    RWColourBuffer[b] = PackColour(TopColour(abs(s0.m_value), f0));
    RWColourBuffer[b + 1] = PackColour(TopColour(abs(s1.m_value), f1));
    RWColourBuffer[b + 2] = PackColour(FadedBottom(f0));
    RWColourBuffer[b + 3] = PackColour(FadedBottom(f1));

    // Front-facing either side of the baseline.
    const uint o = 4 * polygon;
    if (s0.m_value > 0.0)
    {
        RWPolygonIndexBuffer[o] = b + 2;
        RWPolygonIndexBuffer[o + 1] = b + 3;
        RWPolygonIndexBuffer[o + 2] = b + 1;
        RWPolygonIndexBuffer[o + 3] = b;
    }
    else
    {
        RWPolygonIndexBuffer[o] = b;
        RWPolygonIndexBuffer[o + 1] = b + 1;
        RWPolygonIndexBuffer[o + 2] = b + 3;
        RWPolygonIndexBuffer[o + 3] = b + 2;
    }
    AppendEdge(b, b + 1, polygon);
}

float RadialAngle(GraphStruct s)
{
    const float seconds = GraphAddMode == 0 ? Seconds(NewTime - s.m_time) : Seconds(s.m_time);
    return TWO_PI * seconds / MaxDisplayTime;
}

[numthreads(64, 1, 1)]
void CSGenerateGeometryRadial(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i == 0)
        RWColourBuffer[0] = PackColour(BottomColour);
    if (i + 1 >= HISTORY_SIZE)
        return;
    const GraphStruct s0 = GraphBuffer[i];
    const GraphStruct s1 = GraphBuffer[i + 1];
    // The older end must have been written too, or its NaN would reach
    // the positions.
    if (s0.m_time < 0 || s1.m_time < 0)
        return;
    const float D = MaxDisplayTime;
    const float W = Seconds(NewTime) - D - 0.1;
    const float t0 = Seconds(s0.m_time);
    if (!(t0 >= W))
        return;
    const float f0 = min(5.0 * (t0 - W), AgeFade(s0.m_time));
    const float f1 = min(t0 - W, AgeFade(s1.m_time));

    uint b;
    InterlockedAdd(RWVertexCountBuffer[0], 2u, b);
    if (b + 3 > VERTEX_CAPACITY)
        return;
    uint polygon;
    if (!AppendPolygon(3, polygon))
        return;

    const float A = AmplitudeScale;
    const float a0 = RadialAngle(s0), a1 = RadialAngle(s1);
    const float r0 = 1.0 + s0.m_value * A, r1 = 1.0 + s1.m_value * A;
    const float2 p0 = float2(r0 * sin(a0), r0 * cos(a0));
    const float2 p1 = float2(r1 * sin(a1), r1 * cos(a1));
    const float2 d = SafeNormalize(p1 - p0);
    const float4 n = float4(d.y, d.x, -1.0, 1.0);

    RWPositionBuffer[b + 1] = float4(p0, 0.0, 1.0);
    RWPositionBuffer[b + 2] = float4(p1, 0.0, 1.0);
    RWNormalBuffer[b + 1] = n;
    RWNormalBuffer[b + 2] = n;
    RWUVBuffer[b + 1] = float2(a0 / TWO_PI, s0.m_value);
    RWUVBuffer[b + 2] = float2(a1 / TWO_PI, s1.m_value);
    RWColourBuffer[b + 1] = PackColour(TopColour(s0.m_value, f0));
    RWColourBuffer[b + 2] = PackColour(TopColour(s1.m_value, f1));

    const uint o = 3 * polygon;
    RWPolygonIndexBuffer[o] = b + 1;
    RWPolygonIndexBuffer[o + 1] = b + 2;
    RWPolygonIndexBuffer[o + 2] = 0;
    AppendEdge(b + 1, b + 2, polygon);
}

[numthreads(64, 1, 1)]
void CSGenerateLineIndexBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= LINE_CAPACITY)
        return;
    RWIndexBuffer.Store2(8 * i, WingedEdgeBuffer[i].xy);
}

[numthreads(64, 1, 1)]
void CSGenerateTriangleIndexBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= POLYGON_CAPACITY)
        return;
    const uint2 oc = PolygonOffsetCountBuffer[i];
    const uint o = oc.x, c = oc.y;
    if (c < 3 || o + c > POLYGON_INDEX_CAPACITY)
        return;
    for (uint k = 2; k < c; ++k)
    {
        const uint t = i * (c - 2) + k - 2;
        if (t >= TRIANGLE_CAPACITY)
            return;
        RWIndexBuffer.Store3(12 * t,
                             uint3(PolygonIndexBuffer[o], PolygonIndexBuffer[o + k - 1], PolygonIndexBuffer[o + k]));
    }
}

technique11 UpdateGraphBufferHead
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateGraphBufferHead())); }
}

technique11 UpdateGraphBufferTail
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateGraphBufferTail())); }
}

technique11 GenerateGeometryLinear
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometryLinear())); }
}

technique11 GenerateGeometryRadial
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometryRadial())); }
}

technique11 GenerateLineIndexBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateLineIndexBuffer())); }
}

technique11 GenerateTriangleIndexBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTriangleIndexBuffer())); }
}
