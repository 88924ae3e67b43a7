// High-definition ambient occlusion over a deferred layer's lighting
// samples. Around every shading sample a fixed ring of 20 offsets, scaled
// with the viewport, places pairs of depth taps on opposite sides of the
// pixel; a pair occludes when both of its taps lie in front of the centre
// by more than the accept radius and less than the reject radius, so
// creases and hollows darken while flat and convex surfaces do not. Each
// pair counts twice: once with the plain depths and once with every depth
// pushed along its normal's view z, which catches creases between surfaces
// of one depth but different facing. An edge weight from the normals around
// the pixel scales the sum, and the lit colour is multiplied by what is
// left open.

#include "DeferredLightingFunctions.h"

StructuredBuffer<DeferredTileInfo> TileInfos : DEFERREDTILEINFOBUFFER;
Texture2D<uint> TileIndex : TILEINDEXTEXTURE;
StructuredBuffer<uint> TileSamples : TILEMSAACOUNTSBUFFER;
RWStructuredBuffer<uint2> LightingOut : RWLIGHTINGMSAABUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
uint LayerSamples : RENDERLAYERNUMMULTISAMPLES;
float2 LayerSize : RENDERLAYERSIZE;
// (f / (f - n), -n f / (f - n), n, f) of the camera's clip distances.
float4 CameraBackProject : CAMERABACKPROJECT;
float4x4 View : VIEW;

// Passed for substitute effects; the built-in pass darkens every object.
uint AffectingObjectMask : AFFECTINGOBJECTMASK = 0xffffffff;
float NormalScale : HDAONORMALSCALE = 1.0;
float RejectRadius : HDAOREJECTRADIUS = 5.0;
float AcceptRadius : HDAOACCEPTRADIUS = 0.0;
float Intensity : HDAOINTENSITY = 1.0;
float AcceptAngle : HDAOACCEPTANGLE = 10.0;

#define HDAO_RING_TAPS 20
#define HDAO_EDGE_PAIRS 4
// Scales the sum of 20 rings x 4 pairs x 2 passes so that a deep crease
// reaches full occlusion.
#define HDAO_OCCLUSION_SCALE 0.0133673456
// The viewport that the ring's offsets are given for.
#define HDAO_RING_VIEWPORT float2(512.0, 384.0)

static const int2 kEdgeOffsets[HDAO_EDGE_PAIRS] = {int2(1, 8), int2(8, -1), int2(5, 4), int2(4, -4)};

static const float2 kRing[HDAO_RING_TAPS] = {
    float2(1, -1), float2(0, 1),  float2(0, 3),  float2(2, 1),  float2(3, -1), float2(1, -3), float2(1, -5),
    float2(3, -3), float2(5, -1), float2(4, 1),  float2(2, 3),  float2(0, 5),  float2(0, 7),  float2(2, 5),
    float2(4, 3),  float2(6, 1),  float2(7, -1), float2(5, -3), float2(3, -5), float2(1, -7)};

// The weight of each of the four tap pairs of a ring offset: nearer taps
// weigh more.
static const float4 kRingWeights[HDAO_RING_TAPS] = {
    float4(1, 0.5, 0.44721, 0.70711),
    float4(0.5, 0.44721, 0.70711, 1),
    float4(0.3, 0.29104, 0.37947, 0.4),
    float4(0.42426, 0.33282, 0.37947, 0.53666),
    float4(0.4, 0.3, 0.29104, 0.37947),
    float4(0.53666, 0.42426, 0.33282, 0.37947),
    float4(0.3153, 0.29069, 0.2414, 0.25495),
    float4(0.36056, 0.29069, 0.26, 0.30641),
    float4(0.26, 0.21667, 0.21372, 0.25495),
    float4(0.29069, 0.2414, 0.25495, 0.3153),
    float4(0.29069, 0.26, 0.30641, 0.36056),
    float4(0.21667, 0.21372, 0.25495, 0.26),
    float4(0.175, 0.17365, 0.19799, 0.2),
    float4(0.22136, 0.2087, 0.2401, 0.25997),
    float4(0.24749, 0.21864, 0.2401, 0.28),
    float4(0.22136, 0.1923, 0.19799, 0.23016),
    float4(0.2, 0.175, 0.17365, 0.19799),
    float4(0.25997, 0.22136, 0.2087, 0.2401),
    float4(0.28, 0.24749, 0.21864, 0.2401),
    float4(0.23016, 0.22136, 0.1923, 0.19799)};

// The sub-pixel corners of the four pairs: tap A of pair k sits at A plus
// the first offset, tap B at B plus the second.
static const int2 kPairOffsetsA[4] = {int2(0, 1), int2(1, 1), int2(1, 0), int2(0, 0)};
static const int2 kPairOffsetsB[4] = {int2(1, 0), int2(0, 0), int2(0, 1), int2(1, 1)};

int2 Viewport()
{
    return int2(LayerSize);
}

bool Inside(int2 p)
{
    return all(p >= int2(0, 0)) && all(p < Viewport());
}

// Every read below takes `ms`, whether the layer is multisampled: the
// single-sample technique passes a constant, so that a device which runs
// both sides of a branch (a software rasteriser does) fetches only what the
// layer has.

// A tap outside the target reads depth 0 and a zero normal.
float LoadDepth(int2 p, uint s, bool ms)
{
    if (!Inside(p))
        return 0.0;
    return ms ? DepthBufferMS.Load(p, s) : DepthBuffer.Load(int3(p, 0));
}

float3 LoadNormal(int2 p, uint s, bool ms)
{
    return ms ? NormalBufferMS.Load(p, s).xyz : NormalBuffer.Load(int3(p, 0)).xyz;
}

// The normal of a sample in the 0..1 encoding the weights are tuned for:
// the G-buffer holds the signed world normal, so it is turned into view
// space (whose z the depth displacement follows) and mapped to 0..1.
float3 EncodedViewNormal(int2 p, uint s, bool ms)
{
    if (!Inside(p))
        return float3(0, 0, 0);
    return mul(float4(LoadNormal(p, s, ms), 0.0), View).xyz * 0.5 + 0.5;
}

// How far a sample's depth is pushed along its normal: (2 e.z - 1) times
// the scale, e the encoded view normal; only the view z is needed.
float Push(int2 p, uint s, bool ms)
{
    float viewZ = Inside(p) ? dot(LoadNormal(p, s, ms), float3(View[0][2], View[1][2], View[2][2])) : -1.0;
    return viewZ * NormalScale;
}

float LinearDepth(float d)
{
    return CameraBackProject.y / (d - CameraBackProject.x);
}

// w: 0.5 plus a quarter of the sum over the four normal pairs around the
// pixel, each adding 1 - |dot| / 4 unless its dot exceeds the accept angle.
float EdgeWeight(int2 pixel, bool ms)
{
    int2 last = Viewport() - 1;
    float sum = 0.0;
    [unroll] for (uint k = 0; k < HDAO_EDGE_PAIRS; ++k)
    {
        float3 a = EncodedViewNormal(clamp(pixel + kEdgeOffsets[k], int2(0, 0), last), 0, ms);
        float3 b = EncodedViewNormal(clamp(pixel - kEdgeOffsets[k] - int2(1, 1), int2(0, 0), last), 0, ms);
        float d = dot(a, b);
        sum += d > AcceptAngle ? 0.0 : 1.0 - abs(d) / 4.0;
    }
    return sum / 4.0 + 0.5;
}

float Counts(float centre, float tap)
{
    float difference = centre - tap;
    return AcceptRadius < difference && difference < RejectRadius ? 1.0 : 0.0;
}

// The tap's linear depth, and that depth pushed along its normal.
float2 Tap(int2 p, bool ms)
{
    float z = LinearDepth(LoadDepth(p, 0, ms));
    return float2(z, z + Push(p, 0, ms));
}

float Occlusion(int2 pixel, uint s, float w, bool ms)
{
    float z0 = LinearDepth(LoadDepth(pixel, s, ms));
    float z0Pushed = z0 + Push(pixel, s, ms);
    float2 scale = LayerSize / HDAO_RING_VIEWPORT;
    float sum = 0.0;
    // Unrolled, so that the tables are read as constants rather than as
    // arrays indexed at run time.
    [unroll] for (uint i = 0; i < HDAO_RING_TAPS; ++i)
    {
        float2 offset = kRing[i] * scale;
        // int() truncates toward zero, as whole pixels are taken.
        int2 a = int2(float2(pixel) + offset + 1.0);
        int2 b = int2(float2(pixel) - offset);
        [unroll] for (uint k = 0; k < 4; ++k)
        {
            float2 tapA = Tap(a + kPairOffsetsA[k], ms);
            float2 tapB = Tap(b + kPairOffsetsB[k], ms);
            float weight = kRingWeights[i][k] * w;
            sum += Counts(z0, tapA.x) * Counts(z0, tapB.x) * weight;
            sum += Counts(z0Pushed, tapA.y) * Counts(z0Pushed, tapB.y) * weight;
        }
    }
    return saturate(sum * Intensity * HDAO_OCCLUSION_SCALE);
}

// The occlusion of one entry of a tile's sample list, applied to its
// lighting.
void ApplyToEntry(DeferredTileInfo tile, uint index, bool ms)
{
    uint packed = TileSamples[index];
    uint inTile = TileSamplePixel(packed);
    int2 pixel = int2(tile.m_tilePixelPosition + uint2(inTile % DEFERRED_TILE_SIZE, inTile / DEFERRED_TILE_SIZE));
    uint s = TileSampleIndex(packed);
    float w = EdgeWeight(pixel, ms);
    float occlusion = w > 0.5 ? Occlusion(pixel, s, w, ms) : 0.0;
    float4 lighting = UnpackLightingSample(LightingOut[index]);
    lighting.rgb *= 1.0 - occlusion;
    lighting.w = 0.0;
    LightingOut[index] = PackLightingSample(lighting);
}

// One group a screen tile; each of its 64 threads takes an equal run of the
// tile's shading samples. A layer of one sample a pixel lists at most 64
// entries a tile, one a thread.
void ApplyHDAO(uint3 group, uint thread, bool ms)
{
    uint listed = TileIndex.Load(int3(group.xy, 0));
    if (listed == DEFERRED_TILE_NOT_LISTED)
        return;
    DeferredTileInfo tile = TileInfos[listed];
    if (!ms)
    {
        if (thread < tile.m_samplesCount)
            ApplyToEntry(tile, tile.m_samplesOffset + thread, ms);
        return;
    }
    uint share = (tile.m_samplesCount + DEFERRED_TILE_PIXELS - 1) / DEFERRED_TILE_PIXELS;
    uint first = thread * share;
    for (uint j = first; j < first + share && j < tile.m_samplesCount; ++j)
        ApplyToEntry(tile, tile.m_samplesOffset + j, ms);
}

[numthreads(8, 8, 1)]
void ApplyHDAOCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    ApplyHDAO(group, thread, LayerSamples > 1u);
}

[numthreads(8, 8, 1)]
void ApplyHDAOSingleSampleCS(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    ApplyHDAO(group, thread, false);
}

technique11 ApplyHDAO
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyHDAOCS())); }
}

// The same pass for a layer of one sample a pixel.
technique11 ApplyHDAO_1
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ApplyHDAOSingleSampleCS())); }
}
