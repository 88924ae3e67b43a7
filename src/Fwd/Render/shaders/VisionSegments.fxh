// Segment labelling, matching to the previous frame, segment depths and
// static bodies.
//
// Labels are 32-bit, SEGMENT_NONE for none. The label table
// (RWSEGMENTATIONINDEXBUFFER) is a union-find parent table of
// SEGMENT_LABEL_CAPACITY entries behind a hidden counter: entry L holds the
// smallest label L has been joined to. A pixel whose counter value lands
// past the table takes no label, so a large foreground never writes beyond
// it. Every other per-label buffer has as many entries as the table; the
// map and the static bodies hold SEGMENT_MAX_MATCHED entries, and the passes
// that write them run over at most that many segments.
//
// The write views of the pixel passes sit after the one render target
// (u1 to u3); the compute-only ones take the registers above.
//
// Rays: pixel (u, v) of a 1920 x 1080 frame maps to X = u / 960 - 1,
// Y = v / 540 - 1; the view ray (X sx, -Y sy, 1) (s the inverse projection
// scale), turned into the world by the view's inverse, meets the ground
// y = 0.

#include "../ShaderSharedStructures.h"

#define SEGMENT_LABEL_CAPACITY 131072
#define SEGMENT_MAX_MATCHED 1024
#define SEGMENT_NONE 0xFFFFFFFF
#define SEGMENT_BORDER_NEAR 10
#define SEGMENT_BORDER_FAR 12
#define SEGMENT_MIN_EXTENT 8
#define SEGMENT_MATCH_MARGIN 8
#define SEGMENT_MATCH_VOTES 4

struct SegmentBounds
{
    uint notMinX;
    uint notMinY;
    uint maxX;
    uint maxY;
};

RWStructuredBuffer<uint> RWSegmentationIndexBuffer : RWSEGMENTATIONINDEXBUFFER : register(u1);
RWStructuredBuffer<uint> RWSegmentationMaskBuffer : RWSEGMENTATIONMASKBUFFER : register(u2);
RWStructuredBuffer<SegmentBounds> RWSegmentationBoundsBuffer : RWSEGMENTATIONBOUNDSBUFFER : register(u3);
RWStructuredBuffer<uint> RWSegmentCountBuffer : RWSEGMENTCOUNTBUFFER : register(u4);
RWStructuredBuffer<uint> RWSegmentRemapIndexBuffer : RWSEGMENTREMAPINDEXBUFFER : register(u5);
RWStructuredBuffer<GPUStaticRigidBody> RWStaticRigidBodyBuffer : RWSTATICRIGIDBODYBUFFER : register(u6);
RWStructuredBuffer<uint> RWDispatchIndirectBuffer : RWDISPATCHINDIRECTBUFFER : register(u7);
StructuredBuffer<uint> SegmentationIndexBuffer : SEGMENTATIONINDEXBUFFER;
StructuredBuffer<SegmentBounds> SegmentationBoundsBuffer : SEGMENTATIONBOUNDSBUFFER;
StructuredBuffer<SegmentBounds> PreviousSegmentationBoundsBuffer : PREVIOUSSEGMENTATIONBOUNDSBUFFER;
StructuredBuffer<uint> SegmentRemapIndexBuffer : SEGMENTREMAPINDEXBUFFER;
StructuredBuffer<uint> SegmentToPreviousMapBuffer : SEGMENTTOPREVIOUSMAPBUFFER;
StructuredBuffer<uint> SourceCountBuffer : SOURCECOUNTBUFFER;
StructuredBuffer<GPUStaticRigidBody> StaticRigidBodyBuffer : STATICRIGIDBODYBUFFER;

float4x4 SegmentView : VIEW;
float4x4 SegmentViewInverse : VIEWINVERSE;
float2 SegmentInverseProjectionScale : INVERSEPROJECTIONSCALE;
float3 SegmentCameraPosition : CAMERAPOSITION;

bool SegmentMaskSet(int2 p)
{
    return InputTexture.Load(int3(p, 0)).r >= 0.5;
}

uint NewSegmentLabel()
{
    const uint n = RWSegmentationIndexBuffer.IncrementCounter();
    if (n >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    RWSegmentationIndexBuffer[n] = n;
    return n;
}

// Both sides of ?: are evaluated, so a label is only taken inside an if.
uint GenerateSegments0PS(FullScreenOut input) : SV_Target
{
    if (!SegmentMaskSet(int2(input.position.xy)))
        return SEGMENT_NONE;
    return NewSegmentLabel();
}

uint GenerateSegmentsPS(FullScreenOut input) : SV_Target
{
    const int2 p = int2(input.position.xy);
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    if (!SegmentMaskSet(p))
        return SEGMENT_NONE;
    if (p.x < SEGMENT_BORDER_NEAR || p.y < SEGMENT_BORDER_NEAR || p.x > int(w) - SEGMENT_BORDER_FAR ||
        p.y > int(h) - SEGMENT_BORDER_FAR)
        return SEGMENT_NONE;
    uint m = SEGMENT_NONE;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (q.x < 0 || q.y < 0 || q.x >= int(w) || q.y >= int(h))
                continue;
            const uint label = SegmentationIndexTexture.Load(int3(q, 0));
            if (label < SEGMENT_LABEL_CAPACITY)
                m = min(m, RWSegmentationIndexBuffer[label]);
        }
    if (m == SEGMENT_NONE)
        return NewSegmentLabel();
    const uint own = SegmentationIndexTexture.Load(int3(p, 0));
    if (own < SEGMENT_LABEL_CAPACITY)
        InterlockedMin(RWSegmentationIndexBuffer[own], m);
    return m;
}

// The root of each labelled pixel, counting the pixels of every root.
uint GetActiveSegmentsPS(FullScreenOut input) : SV_Target
{
    const uint label = SegmentationIndexTexture.Load(int3(int2(input.position.xy), 0));
    if (label >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    const uint root = RWSegmentationIndexBuffer[label];
    if (root >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    InterlockedAdd(RWSegmentationMaskBuffer[root], 1u);
    return root;
}

// Numbers the used roots 0 to n - 1 in no fixed order.
[numthreads(64, 1, 1)]
void DetermineActiveSegmentsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= SEGMENT_LABEL_CAPACITY || RWSegmentationMaskBuffer[i] == 0)
        return;
    uint number;
    InterlockedAdd(RWSegmentCountBuffer[0], 1u, number);
    RWSegmentationIndexBuffer[i] = number;
}

uint FinaliseSegmentationDataPS(FullScreenOut input) : SV_Target
{
    const uint2 p = uint2(input.position.xy);
    const uint root = SegmentationIndexTexture.Load(int3(p, 0));
    if (root >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    const uint number = RWSegmentationIndexBuffer[root];
    if (number >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    InterlockedMax(RWSegmentationBoundsBuffer[number].notMinX, ~p.x);
    InterlockedMax(RWSegmentationBoundsBuffer[number].notMinY, ~p.y);
    InterlockedMax(RWSegmentationBoundsBuffer[number].maxX, p.x);
    InterlockedMax(RWSegmentationBoundsBuffer[number].maxY, p.y);
    return number;
}

// Keeps the segments wider and higher than SEGMENT_MIN_EXTENT pixels; a
// number without pixels has all-zero bounds and an extent of 1.
[numthreads(64, 1, 1)]
void CleanUpSegmentsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= SEGMENT_LABEL_CAPACITY)
        return;
    const SegmentBounds b = SegmentationBoundsBuffer[i];
    const uint extentX = b.maxX + b.notMinX + 1;
    const uint extentY = b.maxY + b.notMinY + 1;
    if (extentX > SEGMENT_MIN_EXTENT && extentY > SEGMENT_MIN_EXTENT)
    {
        uint kept;
        InterlockedAdd(RWSegmentCountBuffer[0], 1u, kept);
        RWSegmentationBoundsBuffer[kept] = b;
        RWSegmentRemapIndexBuffer[i] = kept;
    }
    else
    {
        RWSegmentRemapIndexBuffer[i] = SEGMENT_NONE;
    }
}

uint CleanUpSegmentIndicesPS(FullScreenOut input) : SV_Target
{
    const uint number = SegmentationIndexTexture.Load(int3(int2(input.position.xy), 0));
    if (number >= SEGMENT_LABEL_CAPACITY)
        return SEGMENT_NONE;
    return SegmentRemapIndexBuffer[number];
}

// The label most of a 2 x 2 block shares; the first one met wins ties.
uint DownsampleSegmentIndexBufferPS(FullScreenOut input) : SV_Target
{
    const int2 c = int2(input.position.xy) * 2;
    uint labels[4];
    labels[0] = SegmentationIndexTexture.Load(int3(c, 0));
    labels[1] = SegmentationIndexTexture.Load(int3(c + int2(1, 0), 0));
    labels[2] = SegmentationIndexTexture.Load(int3(c + int2(0, 1), 0));
    labels[3] = SegmentationIndexTexture.Load(int3(c + int2(1, 1), 0));
    uint best = labels[0];
    int bestScore = -1;
    for (int k = 0; k < 4; ++k)
    {
        int score = 0;
        if (labels[k] != SEGMENT_NONE)
            for (int j = 0; j < 4; ++j)
                score += (j != k && labels[j] == labels[k]) ? 1 : 0;
        if (score > bestScore)
        {
            best = labels[k];
            bestScore = score;
        }
    }
    return best;
}

uint SegmentsToVisit()
{
    return min(SourceCountBuffer[0], (uint)SEGMENT_MAX_MATCHED);
}

// One thread per segment, the segments limited to SEGMENT_MAX_MATCHED.
[numthreads(1, 1, 1)]
void GenerateDispatchIndirectBufferCS()
{
    const uint count = SegmentsToVisit();
    RWDispatchIndirectBuffer[0] = (count >> 6) + ((count & 63) != 0 ? 1 : 0);
    RWDispatchIndirectBuffer[1] = 1;
    RWDispatchIndirectBuffer[2] = 1;
    RWDispatchIndirectBuffer[3] = 0;
}

float3 SegmentGroundPoint(float u, float v)
{
    const float X = u / 960.0 - 1.0;
    const float Y = v / 540.0 - 1.0;
    const float3 viewRay = normalize(float3(X * SegmentInverseProjectionScale.x, -Y * SegmentInverseProjectionScale.y, 1.0));
    const float3 direction = mul(viewRay, (float3x3)SegmentViewInverse);
    const float t = -SegmentCameraPosition.y / direction.y;
    return SegmentCameraPosition + t * direction;
}

float GenerateSegmentDepthBufferPS(FullScreenOut input) : SV_Target
{
    const uint2 p = uint2(input.position.xy);
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    uint2 foot = p;
    const uint s = (p.x < w && p.y < h) ? SegmentationIndexTexture.Load(int3(p, 0)) : SEGMENT_NONE;
    if (s < SEGMENT_LABEL_CAPACITY)
    {
        const SegmentBounds b = SegmentationBoundsBuffer[s];
        foot = uint2(((~b.notMinX) + b.maxX) / 2, b.maxY);
    }
    // The view-space depth of the ground point.
    return mul(float4(SegmentGroundPoint(float(foot.x), float(foot.y)), 1.0), SegmentView).z;
}

[numthreads(64, 1, 1)]
void GenerateGPUStaticBodiesFromSegmentsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= SegmentsToVisit())
        return;
    const SegmentBounds b = SegmentationBoundsBuffer[i];
    const float3 a = SegmentGroundPoint(float(~b.notMinX), float(b.maxY));
    const float3 c2 = SegmentGroundPoint(float(b.maxX), float(b.maxY));
    const float3 centre = float3((a.x + c2.x) * 0.5, 0.3, (a.z + c2.z) * 0.5);
    const float3 halfSize = float3(abs(c2.x - a.x) * 0.5, 0.3, abs(c2.z - a.z) * 0.5);
    // A previous segment past the previous frame's bodies has none to follow.
    uint previous = SegmentToPreviousMapBuffer[i];
    if (previous >= SEGMENT_MAX_MATCHED)
        previous = SEGMENT_NONE;
    GPUStaticRigidBody body = (GPUStaticRigidBody)0;
    if (previous != SEGMENT_NONE)
    {
        const GPUStaticRigidBody q = StaticRigidBodyBuffer[previous];
        body.m_boundsSize = q.m_boundsSize + 0.1 * (halfSize - q.m_boundsSize);
        body.m_previousBoundsCentre =
            centre - (0.95 * (q.m_boundsCentre - q.m_previousBoundsCentre) + 0.05 * (centre - q.m_boundsCentre));
    }
    else
    {
        body.m_boundsSize = 0.1 * halfSize;
        body.m_previousBoundsCentre = centre;
    }
    body.m_boundsCentre = centre;
    body.m_id = i;
    body.m_previousIndex = previous;
    RWStaticRigidBodyBuffer[i] = body;
}

technique11 GenerateSegments0 { FULL_SCREEN_PASS(GenerateSegments0PS, NoBlend) }
technique11 GenerateSegments { FULL_SCREEN_PASS(GenerateSegmentsPS, NoBlend) }
technique11 GetActiveSegments { FULL_SCREEN_PASS(GetActiveSegmentsPS, NoBlend) }
technique11 DetermineActiveSegments { CORNER_COMPUTE(DetermineActiveSegmentsCS) }
technique11 FinaliseSegmentationData { FULL_SCREEN_PASS(FinaliseSegmentationDataPS, NoBlend) }
technique11 CleanUpSegments { CORNER_COMPUTE(CleanUpSegmentsCS) }
technique11 CleanUpSegmentIndices { FULL_SCREEN_PASS(CleanUpSegmentIndicesPS, NoBlend) }
technique11 DownsampleSegmentIndexBuffer { FULL_SCREEN_PASS(DownsampleSegmentIndexBufferPS, NoBlend) }
technique11 GenerateDispatchIndirectBuffer { CORNER_COMPUTE(GenerateDispatchIndirectBufferCS) }
technique11 GenerateSegmentDepthBuffer { FULL_SCREEN_PASS(GenerateSegmentDepthBufferPS, NoBlend) }
technique11 GenerateGPUStaticBodiesFromSegments { CORNER_COMPUTE(GenerateGPUStaticBodiesFromSegmentsCS) }
