// Motion estimation and motion-driven resampling of the vision utilities.
// Included at the end of the main vision effect, whose inputs, samplers,
// filter values, hash and pass macro they use.
//
// Flows are in pixels of their level (x right, y down): the motion of the
// content from the previous frame (PREVPYRAMIDTEXTURE) to the current one
// (PYRAMIDTEXTURE); both images are read at their red channel.
//
// Per-pixel rules:
// - "OpticalFlowTrack0" and "OpticalFlowTrack" (Lucas-Kanade): p is the
//   pixel's position truncated to whole pixels. Over the 9 x 9 window of
//   offsets -4..4, central differences of the previous image (half the
//   difference of the two neighbours) build G = (sum gx^2, sum gx gy;
//   sum gx gy, sum gy^2); |det G| < 0.00001 keeps the starting flow. Else
//   up to 10 updates d = G^-1 sum g (P(p + o) - I(p + v + o)), both images
//   sampled bilinearly at position / level size, each component of d held
//   to -4..4, v += d, ending after an update below 0.001 both ways.
//   "OpticalFlowTrack0" starts from 0; "OpticalFlowTrack" reads the coarser
//   flow c at p / 2 and starts from 2c, the coarser motion in this level's
//   pixels. The output is the start plus the updates.
// - "OpticalFlowSimple0": g = the sum of both images' half differences two
//   pixels apart, n = g / sqrt(|g|^2 + 0.01), m = max(|I - P| - 0.1, 0),
//   flow = m n. "OpticalFlowSimple" adds n m a onto the coarser flow c read
//   at the pixel's texture coordinate, a = min(saturate(3 c.n) + 0.5, 1):
//   the change counts fully where it agrees with the coarser motion.
// - "BlendOpticalFlow": new flow n, previous q; b = q + OPTICALFLOWBLEND
//   (n - q), k = saturate(1 - THRESHOLD) + saturate(10 THRESHOLD q.n),
//   output n + k (b - n).
// - "GetVelocityAngleMagnitude": red atan2(f.y, f.x) x 0.160849 (0 for no
//   motion), green |f| x RESULTSCALE. "GetVelocityMagnitudes": |f| x
//   RESULTSCALE in red, green and blue, alpha 1.
// - "MotionVectorEstimate": one group of 8 x 8 threads per block. For the
//   offsets -15, -13, ..., 15 each way (rows outer) every thread adds
//   256 x the red, green and blue distance between the previous frame at
//   its pixel + offset and the current frame at its pixel, truncated, to a
//   group sum; the count beside it starts at 1 and takes one per thread.
//   The lowest sum / count wins (the first found on ties) and the block's
//   texel gets minus the winning offset. Pixels outside a frame read as 0.
// - "Retime": 30 steps from the pixel's texture coordinate t, each adding
//   1/30 of the previous frame at t and moving t by -ALPHA / 30 x (f - 0.5)
//   / flow size, f the flow at t.
// - "MotionBlur": f = the flow at the pixel, shortened to 8 pixels, in
//   texture units, times 0.75 + 0.3 h, h the hash of uint(y x 8192 + x) +
//   BASERANDOMVALUE at the pixel centre; (frame + sum over k = 1..30 of
//   0.99^k frame(t - k f ALPHA / 30)) x 0.0373557, the weights' inverse sum.

Texture2D PyramidTexture : PYRAMIDTEXTURE;
Texture2D PrevPyramidTexture : PREVPYRAMIDTEXTURE;
int OpticalFlowLevel : OPTICALFLOWLEVEL = 0;
float OpticalFlowScaling : OPTICALFLOWSCALING = 1.0;
float OpticalFlowBlend : OPTICALFLOWBLEND = 0.0;
RWTexture2D<float2> RWMotionVectorTexture : RWMOTIONVECTORTEXTURE <string Format = "R16G16_FLOAT";>;

#define FLOW_WINDOW_RADIUS 4
#define FLOW_WINDOW_SIDE 9
#define FLOW_WINDOW_TAPS 81
#define FLOW_ITERATIONS 10
#define FLOW_MAX_STEP 4.0
#define FLOW_CONVERGED 0.001
#define FLOW_MIN_DETERMINANT 0.00001
#define FLOW_ANGLE_SCALE 0.160849
#define MOTION_BLUR_MAX_PIXELS 8.0
#define MOTION_BLUR_TAPS 30
#define MOTION_BLUR_FALLOFF 0.99
#define MOTION_BLUR_NORMALISE 0.0373557
#define RETIME_STEPS 30
#define MOTION_SEARCH_RADIUS 15

float PrevLevelAt(int2 q, int2 size)
{
    return PrevPyramidTexture.Load(int3(clamp(q, int2(0, 0), size - 1), 0)).r;
}

float CurrentLevelAt(int2 q, int2 size)
{
    return PyramidTexture.Load(int3(clamp(q, int2(0, 0), size - 1), 0)).r;
}

int2 FlowLevelSize()
{
    uint w, h;
    PrevPyramidTexture.GetDimensions(w, h);
    return int2(w, h);
}

float2 CoarserFlowSize()
{
    uint w, h;
    CurrentDeltaTexture.GetDimensions(w, h);
    return float2(w, h);
}

float2 LucasKanade(int2 p, float2 start)
{
    const int2 size = FlowLevelSize();
    const float2 invSize = 1.0 / float2(size);
    float2 gradient[FLOW_WINDOW_TAPS];
    float previous[FLOW_WINDOW_TAPS];
    float gxx = 0.0, gxy = 0.0, gyy = 0.0;
    for (int k = 0; k < FLOW_WINDOW_TAPS; ++k)
    {
        const int2 q = p + int2(k % FLOW_WINDOW_SIDE, k / FLOW_WINDOW_SIDE) - FLOW_WINDOW_RADIUS;
        const float2 g = 0.5 * float2(PrevLevelAt(q + int2(1, 0), size) - PrevLevelAt(q - int2(1, 0), size),
                                      PrevLevelAt(q + int2(0, 1), size) - PrevLevelAt(q - int2(0, 1), size));
        gradient[k] = g;
        previous[k] = PrevPyramidTexture.SampleLevel(LinearClampSampler, float2(q) * invSize, 0).r;
        gxx += g.x * g.x;
        gxy += g.x * g.y;
        gyy += g.y * g.y;
    }
    const float det = gxx * gyy - gxy * gxy;
    if (abs(det) < FLOW_MIN_DETERMINANT)
        return start;
    const float2x2 inverse = float2x2(gyy, -gxy, -gxy, gxx) / det;
    float2 v = start;
    for (int iteration = 0; iteration < FLOW_ITERATIONS; ++iteration)
    {
        float2 b = 0.0;
        for (int k = 0; k < FLOW_WINDOW_TAPS; ++k)
        {
            const float2 q = float2(p + int2(k % FLOW_WINDOW_SIDE, k / FLOW_WINDOW_SIDE) - FLOW_WINDOW_RADIUS) + v;
            const float current = PyramidTexture.SampleLevel(LinearClampSampler, q * invSize, 0).r;
            b += gradient[k] * (previous[k] - current);
        }
        const float2 d = clamp(mul(inverse, b), -FLOW_MAX_STEP, FLOW_MAX_STEP);
        v += d;
        if (all(abs(d) < FLOW_CONVERGED))
            break;
    }
    return v;
}

float4 OpticalFlowTrack0PS(FullScreenOut i) : SV_Target
{
    return float4(LucasKanade(int2(i.position.xy), float2(0.0, 0.0)), 0.0, 0.0);
}

float4 OpticalFlowTrackPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float2 coarser =
        CurrentDeltaTexture.SampleLevel(LinearClampSampler, float2(p) * 0.5 / CoarserFlowSize(), 0).xy;
    return float4(LucasKanade(p, coarser * 2.0), 0.0, 0.0);
}

// The brightness change m and the unit gradient n of both images.
void SimpleFlowTerms(int2 p, out float2 n, out float m)
{
    const int2 size = FlowLevelSize();
    const int2 dx = int2(2, 0);
    const int2 dy = int2(0, 2);
    const float2 g =
        0.5 * float2(CurrentLevelAt(p + dx, size) - CurrentLevelAt(p - dx, size),
                     CurrentLevelAt(p + dy, size) - CurrentLevelAt(p - dy, size)) +
        0.5 * float2(PrevLevelAt(p + dx, size) - PrevLevelAt(p - dx, size),
                     PrevLevelAt(p + dy, size) - PrevLevelAt(p - dy, size));
    n = g / sqrt(dot(g, g) + 0.01);
    m = max(abs(CurrentLevelAt(p, size) - PrevLevelAt(p, size)) - 0.1, 0.0);
}

float4 OpticalFlowSimple0PS(FullScreenOut i) : SV_Target
{
    float2 n;
    float m;
    SimpleFlowTerms(int2(i.position.xy), n, m);
    return float4(m * n, 0.0, 0.0);
}

float4 OpticalFlowSimplePS(FullScreenOut i) : SV_Target
{
    float2 n;
    float m;
    SimpleFlowTerms(int2(i.position.xy), n, m);
    const float2 c = CurrentDeltaTexture.SampleLevel(LinearClampSampler, i.uv, 0).xy;
    const float a = min(saturate(3.0 * dot(c, n)) + 0.5, 1.0);
    return float4(c + n * m * a, 0.0, 0.0);
}

float4 BlendOpticalFlowPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    uint w, h;
    PrevPyramidTexture.GetDimensions(w, h);
    const float2 n = PyramidTexture.Load(int3(p, 0)).xy;
    const float2 q = PrevPyramidTexture.Load(int3(clamp(p, int2(0, 0), int2(w, h) - 1), 0)).xy;
    const float2 b = q + OpticalFlowBlend * (n - q);
    const float k = saturate(1.0 - FilterThreshold) + saturate(10.0 * FilterThreshold * dot(q, n));
    return float4(n + k * (b - n), 0.0, 0.0);
}

float4 GetVelocityAngleMagnitudePS(FullScreenOut i) : SV_Target
{
    const float2 f = CurrentDeltaTexture.SampleLevel(LinearClampSampler, i.uv, 0).xy;
    const float angle = any(f != 0.0) ? atan2(f.y, f.x) * FLOW_ANGLE_SCALE : 0.0;
    // Rounded to the nearest half here: the software rasteriser truncates
    // when it writes floats into a half target, which would turn the
    // direction down by up to a step.
    const float2 halves = f16tof32(f32tof16(float2(angle, length(f) * FilterResultScale)));
    return float4(halves, 0.0, 1.0);
}

float4 GetVelocityMagnitudesPS(FullScreenOut i) : SV_Target
{
    const float2 f = CurrentDeltaTexture.SampleLevel(LinearClampSampler, i.uv, 0).xy;
    const float speed = length(f) * FilterResultScale;
    return float4(speed, speed, speed, 1.0);
}

float4 RetimePS(FullScreenOut i) : SV_Target
{
    const float2 flowSize = CoarserFlowSize();
    float2 t = i.uv;
    float4 sum = 0.0;
    for (int k = 0; k < RETIME_STEPS; ++k)
    {
        sum += PrevPyramidTexture.SampleLevel(LinearClampSampler, t, 0) / RETIME_STEPS;
        const float2 f = CurrentDeltaTexture.SampleLevel(LinearClampSampler, t, 0).xy;
        t -= Alpha / RETIME_STEPS * (f - 0.5) / flowSize;
    }
    return sum;
}

float4 MotionBlurPS(FullScreenOut i) : SV_Target
{
    const int2 size = InputSize();
    float2 f = CurrentDeltaTexture.SampleLevel(LinearClampSampler, i.uv, 0).xy;
    const float pixels = length(f);
    if (pixels > MOTION_BLUR_MAX_PIXELS)
        f *= MOTION_BLUR_MAX_PIXELS / pixels;
    const int n = int(uint(i.position.y * 8192.0 + i.position.x)) + BaseRandomValue;
    f = f / float2(size) * (0.75 + 0.3 * CornerHash(n));
    float4 sum = InputTexture.SampleLevel(LinearClampSampler, i.uv, 0);
    float weight = 1.0;
    for (int k = 1; k <= MOTION_BLUR_TAPS; ++k)
    {
        weight *= MOTION_BLUR_FALLOFF;
        sum += weight * InputTexture.SampleLevel(LinearClampSampler, i.uv - k * f * Alpha / MOTION_BLUR_TAPS, 0);
    }
    return sum * MOTION_BLUR_NORMALISE;
}

// ---- Block motion vectors ----------------------------------------------------------

// Each thread's distance for the candidate; thread 0 adds them up, so the
// sum is exact and needs no atomics.
groupshared uint g_motionDistances[64];

float3 MotionFrameAt(Texture2D frame, int2 q)
{
    uint w, h;
    frame.GetDimensions(w, h);
    if (q.x < 0 || q.y < 0 || q.x >= int(w) || q.y >= int(h))
        return float3(0.0, 0.0, 0.0);
    return frame.Load(int3(q, 0)).rgb;
}

[numthreads(8, 8, 1)]
void MotionVectorEstimateCS(uint3 group : SV_GroupID, uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
    const int2 p = int2(id.xy);
    const float3 current = MotionFrameAt(InputTexture, p);
    // The count starts at 1 and every thread adds one.
    const float count = 65.0;
    float best = 1000000000.0;
    int2 bestOffset = int2(0, 0);
    for (int dy = -MOTION_SEARCH_RADIUS; dy <= MOTION_SEARCH_RADIUS; dy += 2)
    {
        for (int dx = -MOTION_SEARCH_RADIUS; dx <= MOTION_SEARCH_RADIUS; dx += 2)
        {
            const float3 d = abs(MotionFrameAt(PrevPyramidTexture, p + int2(dx, dy)) - current);
            g_motionDistances[index] = uint(256.0 * (d.r + d.g + d.b));
            GroupMemoryBarrierWithGroupSync();
            if (index == 0)
            {
                uint sum = 0;
                for (int t = 0; t < 64; ++t)
                    sum += g_motionDistances[t];
                const float score = float(sum) / count;
                if (score < best)
                {
                    best = score;
                    bestOffset = int2(dx, dy);
                }
            }
            GroupMemoryBarrierWithGroupSync();
        }
    }
    if (index == 0)
        RWMotionVectorTexture[group.xy] = -float2(bestOffset);
}

technique11 OpticalFlowTrack0 { FULL_SCREEN_PASS(OpticalFlowTrack0PS, NoBlend) }
technique11 OpticalFlowTrack { FULL_SCREEN_PASS(OpticalFlowTrackPS, NoBlend) }
technique11 OpticalFlowSimple0 { FULL_SCREEN_PASS(OpticalFlowSimple0PS, NoBlend) }
technique11 OpticalFlowSimple { FULL_SCREEN_PASS(OpticalFlowSimplePS, NoBlend) }
technique11 BlendOpticalFlow { FULL_SCREEN_PASS(BlendOpticalFlowPS, NoBlend) }
technique11 GetVelocityAngleMagnitude { FULL_SCREEN_PASS(GetVelocityAngleMagnitudePS, NoBlend) }
technique11 GetVelocityMagnitudes { FULL_SCREEN_PASS(GetVelocityMagnitudesPS, NoBlend) }
technique11 Retime { FULL_SCREEN_PASS(RetimePS, NoBlend) }
technique11 MotionBlur { FULL_SCREEN_PASS(MotionBlurPS, NoBlend) }
technique11 MotionVectorEstimate { pass P0 { SetComputeShader(CompileShader(cs_5_0, MotionVectorEstimateCS())); } }
